// The SoC's hardware-mode switch: one MAC serving both bands (mode 0) or
// two MACs side by side (modes 2 and 3).
//
//   trace, log -> same mode: done -> history 9 ->
//   per pdev: hold awake, quiesce when it ran (reset-enable word 1) ->
//   band mask to coexistence -> RF mode to the PHY ->
//   mode 0: resume pdev 1 -> per MAC of the mode: activate on its channel ->
//   release the holds -> hw_mode, history 10
//
// Activating a MAC programs the chain masks of every MAC's request into
// it and into rate control, changes its channel with the request's chain
// masks and, when the MAC ran before the switch, resumes its traffic; a
// channel marked for a calibration pass gets the cold-boot calibration.
//
// The SoC's event history is a ring of 40-byte records in the buffer the
// hardware-glue set-up made; the vdev migration writes its steps there too.
#include "wal/core/zn_wal_soc_dev_mode.h"

#include <string.h>

#include "coex/wal/wal_coex_api.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/halphy_api.h"
#include "os/cmnos_assert.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_phy_dev_chainmask.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wal/datapath/rx/wal_rx_msdu.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "whal/whal_reset.h"
#include "wlan/power/wal/wal_pm_req.h"

CMNOS_ASSERT_FILE("zn_wal_soc_dev_mode");

namespace {
enum : uint32_t {
  LOG_MODULE = 18,
  LOG_ID_TRACE = 48,
  RX_SUSPENDED = 1,
  RX_ALREADY_IDLE = 2,
  BAND_5G_SHIFT = 4,
  MODE_REJECTED = 0,
};

// MACs used by each mode (0: refused) and the PHY's RF mode of modes 0 to 3.
constexpr uint32_t kModeMacs[WAL_SOC_HW_MODE_MAX + 1] = {1, MODE_REJECTED, 2, 2, 3, 2};
constexpr uint32_t kRfMode[WAL_SOC_HW_MODE_DBS_ALT + 1] = {0, 0, 1, 2};

uint32_t bits_set(uint32_t v) { return (uint32_t)__builtin_popcount(v); }

wal_pdev* pdev_of(uint32_t i) { return g_wal_soc && i < WAL_SOC_MAX_PDEVS ? g_wal_soc->pdev[i] : nullptr; }

uint32_t pdev_id_or_none(const wal_pdev* p) { return p ? p->pdev_id : WAL_SOC_HIST_NONE; }
}  // namespace

// ---- the SoC's event history -----------------------------------------------------------

void wal_soc_hist_record(uint32_t kind, uint32_t word2, uint32_t word3, uint32_t word4, const wal_pdev* source,
                         const wal_pdev* target, uint32_t caller, uint32_t word8, uint32_t word9) {
  wal_soc* soc = g_wal_soc;
  if (!soc) return;
  wal_soc_buf_hdr& h = soc->glue_buf;
  if (!h.buf || !h.capacity) return;
  const uint32_t seq = __atomic_fetch_add(&soc->hist_count, 1, __ATOMIC_RELAXED);
  const wal_soc_hist_rec r = {seq,       kind, word2, word3, word4, pdev_id_or_none(source), pdev_id_or_none(target),
                              caller, word8, word9};
  const uint32_t slot = seq % h.capacity;
  memcpy(static_cast<uint8_t*>(h.buf) + slot * sizeof r, &r, sizeof r);
  // Records come from several threads: the slot is each one's by its
  // sequence number, the next-slot word a relaxed store.
  __atomic_store_n(&h.next, (uint16_t)((slot + 1) % h.capacity), __ATOMIC_RELAXED);
}

bool wal_soc_hist_get(uint32_t back, wal_soc_hist_rec* out) {
  const wal_soc* soc = g_wal_soc;
  if (!soc || !soc->glue_buf.buf || !soc->glue_buf.capacity) return false;
  const uint32_t count = __atomic_load_n(&soc->hist_count, __ATOMIC_RELAXED);
  if (back >= count || back >= soc->glue_buf.capacity) return false;
  const uint32_t slot = (count - 1 - back) % soc->glue_buf.capacity;
  memcpy(out, static_cast<const uint8_t*>(soc->glue_buf.buf) + slot * sizeof *out, sizeof *out);
  return true;
}

// ---- quiesce and resume ------------------------------------------------------------------

void wal_pdev_quiesce_for_mode_switch(wal_pdev* pdev) {
  A_ASSERT(pdev);
  const uint32_t aborted = tx_send_abort_tx(pdev, WAL_SOC_MODE_DP_REASON);
  const uint32_t suspended = rx_suspend(pdev, WAL_SOC_MODE_DP_REASON, 0);
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_pdev_quiesce_for_mode_switch: pdev %u abort %u suspend %u", pdev->pdev_id, aborted,
           suspended);
  if (aborted && (suspended == RX_SUSPENDED || suspended == RX_ALREADY_IDLE)) return;
  whalReset(pdev->mac_ctx, &pdev->cur_chan, 0, 2, WAL_SOC_MODE_RESET_CAUSE);
}

void wal_pdev_resume_after_mode_switch(wal_pdev* pdev, uint32_t flag, uint32_t* result) {
  A_ASSERT(pdev);
  rx_resume(pdev, WAL_SOC_MODE_DP_REASON, flag == 0 ? 1 : 0);
  const uint32_t r = tx_send_resume_tx(pdev, 1, WAL_SOC_MODE_DP_REASON);
  if (result) *result = r;
}

// ---- MAC activation ----------------------------------------------------------------------

void wal_soc_set_mac_active(const wal_channel_change_req* params, uint32_t i, uint32_t reset_flag) {
  wal_pdev* pdev = pdev_of(i);
  A_ASSERT(params && pdev);
  const wal_channel_change_req& e = params[i];
  // Chain masks: per-band receive bytes of every MAC's request.
  if (e.rx_chainmask && e.tx_chainmask) {
    uint8_t bytes[WAL_SOC_MAX_PDEVS][2] = {};
    for (uint32_t k = 0; k < WAL_SOC_MAX_PDEVS; ++k) {
      if (!pdev_of(k)) continue;
      const uint32_t rx = params[k].rx_chainmask;
      bytes[k][0] = bits_set(rx) > 0 ? (uint8_t)rx : 0;
      bytes[k][1] = bits_set(rx) > 1 ? (uint8_t)rx : 0;
      WLAN_MSG(MSG_LEGACY_HIGH, "wal_soc_set_mac_active: pdev %u band bytes 0x%x 0x%x", k, bytes[k][0], bytes[k][1]);
    }
    whalSetPdevChainParams(pdev->mac_ctx, e.rx_chainmask, e.tx_chainmask);
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_soc_set_mac_active: pdev %u rate-control chain bytes 0x%x 0x%x", i, bytes[i][0],
             bytes[i][1]);
    wal_rc_set_pdev_chainmask(pdev, WAL_RC_CHAINMASK_BANDS, (uint32_t)bytes[i][0] | (uint32_t)bytes[i][1] << 8);
  }
  // The channel, with the request's chain masks applied.
  A_ASSERT(e.channel);
  wal_channel_change_req req = e;
  req.chain_update = 1;
  pdev->reset_enable = 1;
  pdev->mac_active = 1;
  uint32_t result = wal_channel_change(pdev, &req, 0);
  const uint32_t cal_time = wal_channel_change_get_cal_time(e.channel);
  // Traffic the switch stopped.
  if (reset_flag == 1) {
    if (cal_time == 0)
      wal_pdev_resume_after_mode_switch(pdev, 1, &result);
    else
      result = tx_send_resume_tx(pdev, 1, WAL_SOC_MODE_DP_REASON);
  }
  // Log the result and handle a calibration pass.
  WLAN_PRINTF(MSG_LEGACY_HIGH, "wal_soc_set_mac_active: %u MHz pdev %u result %u flag %u", e.channel->mhz, pdev->pdev_id,
           result, reset_flag);
  if (!result) return;
  if (e.channel->flags & WAL_CHAN_F_CAL_PASS) {
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_soc_set_mac_active: cold-boot calibration on %u MHz", e.channel->mhz);
    halphy_cal_ColdBootCal(pdev->phy);
  }
  if (cal_time && reset_flag == 1) rx_resume(pdev, WAL_SOC_MODE_DP_REASON, 0);
}

// ---- the switch --------------------------------------------------------------------------

void wal_soc_switch_mode(uint32_t mode, const wal_channel_change_req* params) {
  wal_soc* soc = g_wal_soc;
  A_ASSERT(soc && params);
  const uint32_t caller = wal_soc_hist_caller(__builtin_return_address(0));
  // Trace and log the request.
  const uint32_t word = WAL_SOC_HIST_BYTE << 16 | wal_event_trace_next();
  wlan_log_write(LOG_ID_TRACE, wlan_log_ctl(LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 3), WAL_SOC_MODE_TRACE, word, mode);
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_soc_switch_mode: mode %u (now %u)", mode, soc->hw_mode);
  // The mode already in force.
  if (soc->hw_mode == mode) {
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_soc_switch_mode: mode %u already in force", mode);
    return;
  }
  // Record the switch in the history.
  wal_soc_hist_record(WAL_SOC_HIST_MODE_SWITCH, WAL_SOC_HIST_BYTE, WAL_SOC_HIST_BYTE, WAL_SOC_HIST_NONE, nullptr,
                      nullptr, caller, mode, WAL_SOC_HIST_NONE);
  // Which pdevs need a reset.
  uint32_t reset_enable[WAL_SOC_MAX_PDEVS] = {};
  for (uint32_t i = 0; i < WAL_SOC_MAX_PDEVS; ++i) {
    wal_pdev* p = soc->pdev[i];
    if (!p) continue;
    if (params[i].channel)
      WLAN_MSG(MSG_LEGACY_HIGH, "wal_soc_switch_mode: pdev %u centre %u MHz primary %u MHz", i,
               params[i].channel->band_center_freq1, params[i].channel->mhz);
    wal_pm_request(p, 2, WAL_SOC_MODE_PM_REQUESTER, "wal_soc_switch_mode", __LINE__, 1);
    reset_enable[i] = p->reset_enable;
    if (reset_enable[i] == 1) {
      wal_pdev_quiesce_for_mode_switch(p);
      p->reset_enable = 0;
    }
  }
  // The mode's MACs and the band mask.
  A_ASSERT(mode <= WAL_SOC_HW_MODE_MAX && kModeMacs[mode] != MODE_REJECTED);
  const uint32_t n = kModeMacs[mode];
  const uint32_t used = n < WAL_SOC_MAX_PDEVS ? n : WAL_SOC_MAX_PDEVS;
  uint32_t band_mask = 0;
  for (uint32_t i = 0; i < used; ++i) {
    const wal_pdev* p = soc->pdev[i];
    A_ASSERT(p && params[i].channel);
    // Bit pdev id on 2.4 GHz, four bits higher on 5 GHz (as the attach builds it).
    band_mask |= 1u << (p->pdev_id + (params[i].channel->mhz >= WAL_CHAN_5G_MIN_MHZ ? (uint32_t)BAND_5G_SHIFT : 0u));
  }
  wal_coex_soc_mode_change(mode, band_mask);
  // Set the RF mode.
  A_ASSERT(mode <= WAL_SOC_HW_MODE_DBS_ALT);
  halphy_SetHwMode(kRfMode[mode]);
  // One MAC: the second stops serving, its reception and transmission run on.
  if (mode == WAL_SOC_HW_MODE_SINGLE && soc->pdev[1]) {
    wal_pdev_resume_after_mode_switch(soc->pdev[1], 0, nullptr);
    soc->pdev[1]->mac_active = 0;
  }
  // Make each MAC active.
  for (uint32_t i = 0; i < used; ++i) wal_soc_set_mac_active(params, i, reset_enable[i]);
  // Keep the pdevs awake.
  for (uint32_t i = 0; i < WAL_SOC_MAX_PDEVS; ++i)
    if (soc->pdev[i]) wal_pm_request(soc->pdev[i], 1, WAL_SOC_MODE_PM_REQUESTER, "wal_soc_switch_mode", __LINE__, 1);
  // The new mode in force, logged and recorded.
  soc->hw_mode = mode;
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_soc_switch_mode: mode %u in force, band mask 0x%x", mode, band_mask);
  wal_soc_hist_record(WAL_SOC_HIST_MODE_DONE, WAL_SOC_HIST_BYTE, WAL_SOC_HIST_BYTE, WAL_SOC_HIST_NONE, nullptr,
                      nullptr, caller, pdev_id_or_none(soc->pdev[0]), pdev_id_or_none(soc->pdev[1]));
}
