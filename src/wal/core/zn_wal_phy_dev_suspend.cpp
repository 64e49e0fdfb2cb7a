// Pdev suspend and resume, and the execution of an asynchronous MAC reset.
//
// Suspend pauses the pdev's transmission (a pdev pause of kind 4 on its
// pause thread, module 33), stops the beacon TIDs, aborts what the hardware
// queues hold, clears the receive filter and stops reception; a failed abort
// or receive stop turns into a MAC reset (cause 8), not into an error. Event
// 0x4000000 tells the pdev's handlers. Resume undoes this in reverse (the
// unpause is kind 5) and raises the same event with the resume flag.
//
// A reset is claimed under the pdev's reset lock (one pending reason set at
// a time, refused while resets are disabled) and executed on the pdev's
// control thread: with the MAC awake, transmission and reception stop, the
// MAC is reset, both restart, event 0x8000 goes out and the reason is
// counted.
//
// The host reaches resume through its pdev resume command: a resume of a
// pdev that is not suspended is refused with a log, never an assert.
#include "wal/core/obj/zn_wal_phy_dev_suspend.h"

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "wal/core/wal_modules.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/wal_soc_dp.h"
#include "wal/core/wal_swba.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wal/core/obj/zn_wal_phy_dev_param.h"
#include "wal/datapath/rx/wal_rx_msdu.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "whal/whal_main.h"
#include "whal/whal_recv.h"
#include "whal/whal_reset.h"
#include "whal/whal_wmac_recipes.h"
#include "wlan/power/wal/wal_pm_req.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wal/core/zn_wal_phy_dev_suspend.h"

CMNOS_ASSERT_FILE("zn_wal_phy_dev_suspend");

namespace {
enum : uint32_t {
  PM_BEGIN = 2, PM_END = 1, PM_REQUESTER = 4,
  RX_STOPPED = 1, RX_ALREADY_IDLE = 2, RX_FAILED_TOLERATED = 6,
  SUSPEND_LOG_ID = 0x3470, RESET_LOG_ID = 0x3471,
  LOG_MODULE = 18,
  PKT_RESET_BYTES = 8,
};

bool rx_ok(uint32_t r) { return r == RX_STOPPED || r == RX_ALREADY_IDLE; }
uint32_t rx_filter_now(const wal_pdev* pdev) { return g_whal_rx_cfg_shadow[pdev->mac_ctx->mac_id & 1].rx_filter_mask; }
uint32_t rx_filter_default(const wal_pdev* pdev) {
  return g_whal_rx_cfg_shadow[pdev->mac_ctx->mac_id & 1].rx_filter_default;
}
void deliver_suspend_event(wal_pdev* pdev, uint32_t requester, uint32_t reason, uint32_t resumed) {
  wal_pdev_suspend_event pl{requester, (uint8_t)reason, (uint8_t)resumed, {0, 0}};
  wal_pdev_event ev{};
  memcpy(ev.data, &pl, sizeof pl);
  zn_wal_phy_dev_deliver_event(pdev, &ev, WAL_PDEV_EVT_SUSPEND);
}
void for_each_bss_peer(wal_pdev* pdev, uint32_t stop) {
  for (wal_vdev* v = pdev->vdev_head; v; v = v->next_on_pdev)
    if (v->bss_peer) wal_peer_tid18_sched_ctrl(v->bss_peer, stop);
}
}  // namespace

bool wal_pdev_is_suspended(const wal_pdev* pdev) { return pdev && (pdev->state_bits & WAL_PDEV_STATE_SUSPENDED); }

uint32_t wal_pdev_suspend(wal_pdev* pdev, uint32_t resume_inline, uint32_t requester, uint32_t reason) {
  if (!pdev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_pdev_suspend: no pdev, refused");
    return WAL_STATUS_BAD_ARG;
  }
  // Log the request.
  const uint32_t suspended = wal_pdev_is_suspended(pdev);
  WLAN_PRINTF(MSG_LEGACY_HIGH,
              "WAL_PDEV_SUSPEND_REQ req = %d, reason = %d, is_pdev_pause = %d, force_sync = %d, resume_inline = %d",
              requester, reason, suspended, 1, resume_inline);
  wlan_log_write(SUSPEND_LOG_ID, wlan_log_ctl(LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 4), requester, reason, suspended,
                 resume_inline);
  // Already suspended: only release the antenna.
  if (suspended) {
    if (reason == WAL_PDEV_SUSPEND_REASON_ANT) {
      WLAN_MSG(MSG_LEGACY_HIGH, "releasing antenna pdev allready suspended");
      whalEnableWlanAntSwitch(pdev->mac_ctx);
    }
    return WAL_STATUS_OK;
  }
  // Mark the pdev suspended and tell its listeners.
  pdev->state_bits |= WAL_PDEV_STATE_SUSPENDED;
  deliver_suspend_event(pdev, requester, reason, 0);
  // Keep the pdev awake, stop the baseband watchdog, flush management queues.
  wal_pm_request(pdev, PM_BEGIN, PM_REQUESTER, "wal_pdev_suspend", __LINE__, 1);
  whalEnableBBWatchdog(pdev->mac_ctx, 0);
  wal_pdev_flush_vdev_mgmt_queues(pdev);
  // The pdev pause (kind 4, module 33) on the pause thread.
  wal_pdev_pause_enable(pdev);
  // Pause the BSS peers and abort transmission.
  for_each_bss_peer(pdev, 1);
  const uint32_t aborted = tx_send_abort_tx(pdev, WAL_PDEV_DATAPATH_REQUESTER);
  // Save the receive filter.
  pdev->svc.saved_rx_filter = rx_filter_now(pdev);
  // The saved filter should hold every bit of the receive path's default;
  // the host's suspend command reaches here, so a filter the receive path
  // has not programmed yet is logged, not asserted.
  if ((pdev->svc.saved_rx_filter & rx_filter_default(pdev)) != rx_filter_default(pdev))
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_pdev_suspend: pdev %u receive filter %#x lacks default bits %#x", pdev->pdev_id,
             pdev->svc.saved_rx_filter, rx_filter_default(pdev));
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_pdev_suspend: pdev %u receive filter %#x saved", pdev->pdev_id,
           pdev->svc.saved_rx_filter);
  whalSetRxFilter(pdev->mac_ctx, 0);
  // Stop reception.
  uint32_t rx = rx_suspend(pdev, WAL_PDEV_DATAPATH_REQUESTER, 1);
  // Abort or receive stop failed: reset the MAC.
  if (!aborted || !rx_ok(rx)) {
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_pdev_suspend: pdev %u abort %u receive stop %u: MAC reset", pdev->pdev_id, aborted,
             rx);
    whalReset(pdev->mac_ctx, nullptr, pdev->chan_reset_opt, 2, WAL_PDEV_RESET_SUSPEND_FAILED);
    if (!rx_ok(rx)) {
      rx = rx_suspend(pdev, WAL_PDEV_DATAPATH_REQUESTER, 1);
      if (!rx_ok(rx)) {
        WLAN_MSG(MSG_LEGACY_ERROR, "wal_pdev_suspend: pdev %u receive stop failed again (%u)", pdev->pdev_id, rx);
        A_ASSERT(rx == RX_FAILED_TOLERATED);
      }
    }
  }
  // Resume transmission and let the pdev sleep.
  tx_send_resume_tx(pdev, 0, WAL_PDEV_DATAPATH_REQUESTER);
  wal_pm_request(pdev, PM_END, PM_REQUESTER, "wal_pdev_suspend", __LINE__, 1);
  // Release the antenna for an antenna suspend.
  if (reason == WAL_PDEV_SUSPEND_REASON_ANT) {
    WLAN_MSG(MSG_LEGACY_HIGH, "releasing antenna at pdev suspend");
    whalEnableWlanAntSwitch(pdev->mac_ctx);
  }
  // No vdev may be pending.
  A_ASSERT(wal_pdev_vdevs_pending_cnt8(pdev) == 0);
  return WAL_STATUS_OK;
}

uint32_t wal_pdev_resume(wal_pdev* pdev, uint32_t requester) {
  if (!pdev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_pdev_resume: no pdev, refused");
    return WAL_STATUS_BAD_ARG;
  }
  // A resume of a pdev that is not suspended is refused.
  const uint32_t suspended = wal_pdev_is_suspended(pdev);
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_pdev_resume: pdev %u requester %u suspended %u", pdev->pdev_id, requester, suspended);
  if (!suspended) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_pdev_resume: pdev %u is not suspended, refused", pdev->pdev_id);
    return WAL_STATUS_BAD_ARG;
  }
  // Keep the pdev awake, resume reception, the watchdog and the saved filter.
  wal_pm_request(pdev, PM_BEGIN, PM_REQUESTER, "wal_pdev_resume", __LINE__, 1);
  rx_resume(pdev, WAL_PDEV_DATAPATH_REQUESTER, 0);
  whalEnableBBWatchdog(pdev->mac_ctx, 1);
  whalSetRxFilter(pdev->mac_ctx, pdev->svc.saved_rx_filter);
  // Lift the pdev pause and resume the BSS peers.
  wal_pdev_pause_disable(pdev);
  for_each_bss_peer(pdev, 0);
  // Clear the suspended state and tell the listeners.
  pdev->state_bits &= (uint8_t)~WAL_PDEV_STATE_SUSPENDED;
  wal_pm_request(pdev, PM_END, PM_REQUESTER, "wal_pdev_resume", __LINE__, 1);
  deliver_suspend_event(pdev, requester, 0, 1);
  return WAL_STATUS_OK;
}

namespace {
void reset_done(wal_pdev* pdev) {
  cmnos_rmutex_lock(&pdev->svc.reset_lock);
  pdev->svc.reset_pending = 0;
  cmnos_rmutex_unlock(&pdev->svc.reset_lock);
}
}  // namespace

void wal_pdev_reset_execute(wal_pdev* pdev, uint32_t reason) {
  A_ASSERT(pdev != nullptr);
  const uint32_t mac = pdev->mac_ctx->mac_id;
  // A MAC that sleeps is not reset.
  if (!whal_wmac_is_state_awake(pdev->mac_ctx)) {
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_pdev_reset_execute: MAC %u not awake, reset (reason %u) dropped", mac, reason);
    reset_done(pdev);
    return;
  }
  // Record the reset in the packet info.
  if (wal_soc_pkt_info_is_enabled(WAL_PKT_INFO_TYPE_CHAN)) {
    const uint32_t rec[2] = {mac, reason};
    wal_soc_pkt_info_record_copy(WAL_PKT_INFO_REC_PDEV, rec, PKT_RESET_BYTES, 0, WAL_PDEV_PKT_EV_RESET, mac);
  }
  // Close the receive filter and abort transmission.
  const uint32_t saved = rx_filter_now(pdev);
  whalSetRxFilter(pdev->mac_ctx, 0);
  const uint32_t aborted = tx_send_abort_tx(pdev, WAL_PDEV_DATAPATH_REQUESTER);
  const bool suspended = wal_pdev_is_suspended(pdev);
  const uint32_t rx = suspended ? 1 : rx_suspend(pdev, WAL_PDEV_DATAPATH_REQUESTER, 0);
  // Reset the MAC, resume reception and restore the filter.
  whalReset(pdev->mac_ctx, nullptr, pdev->chan_reset_opt, 2, WAL_PDEV_RESET_EXECUTE_CAUSE);
  if (!suspended) rx_resume(pdev, WAL_PDEV_DATAPATH_REQUESTER, 0);
  whalSetRxFilter(pdev->mac_ctx, saved);
  wal_pdev_spectral_sync(pdev);
  // Resume transmission and deliver the reset-done event.
  tx_send_resume_tx(pdev, 0, WAL_PDEV_DATAPATH_REQUESTER);
  wal_pdev_event ev{};
  zn_wal_phy_dev_deliver_event(pdev, &ev, WAL_PDEV_EVT_RESET_DONE);
  // Count the reset by reason.
  if (reason < WAL_PDEV_RESET_REASONS) ++pdev->svc.reset_count[reason];
  // Log the end of the reset.
  wlan_log_write(RESET_LOG_ID, wlan_log_ctl(LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 4), mac, rx, aborted, 1);
  WLAN_MSG(MSG_LEGACY_HIGH, "PDEV_RESET (pdev=%d): reset end-rx=%d,tx=%d", mac, rx, aborted);
  reset_done(pdev);
}
