// WMAC power parameters, the power bookkeeping, the queries of other
// modules, the keep-awake votes, the watchdog and sleep-failure handling
// and the power thread messages; the set-up of the lower MAC's power
// management (wal_wmac_pm.h).
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread_msg.h"
#include "os/whal_reg_write.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "whal/lputils.h"
#include "os/whal_reg.h"
#include "whal/whal_beacon.h"
#include "whal/whal_main.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_power_config_seq.h"
#include "whal/whal_wmac_recipes.h"
#include "wlan/power/wal/wal_css.h"
#include "wlan/power/wal/wal_css_sm.h"
#include "wlan/power/wal/wal_spm.h"
#include "wlan/power/wal/wal_wdcvs.h"
#include "wlan/power/wal/wal_wmac_pm.h"

// Takes power settings and events from other modules and passes them to the hardware layer, the
// WDCVS and SPM calls and the arbiter. wal_pm_init sets up the shared objects once, and
// wal_pm_mac_attach_notifications then ties each MAC's context to its interrupts and notification
// slots. Parameter changes go through wal_pm_set_param, and several of them continue into
// wal_pm_power_bookkeeping, which may merge them into the SPM record of the MAC. The sleep-failure
// path reuses the host-sleep readiness query and escalates as failures add up.
CMNOS_ASSERT_FILE("wal_pm_param.cpp");

namespace {

constexpr uint32_t kParamFirst = 1, kParamLast = 11;
constexpr uint32_t kCssClientKeepAwake = 4;
constexpr uint32_t kWakeTimeReg[WAL_PM_MACS] = {0x80314, 0x80318};
constexpr uint32_t kReadyMinBiUs = 30720;
constexpr uint32_t kSleepFailKickout = 7;
constexpr uint32_t kSleepFailWow = 9;
constexpr uint32_t kSlotSleepFail0 = 12;
constexpr uint32_t kFreqHigh = 4900, kFreqLow = 3000;

constexpr whal_reg_pd_ops kRegGuard = {wal_css_reg_access_allowed};
// The calls of the power sequences up into the PHY state recorder.
constexpr whal_pm_ops kWhalPm = {wal_pm_smrecorder_dump, wal_pm_smrecorder_control};

// Gives null for an id out of range, before the root exists and for a MAC with no pdev attached,
// so callers need only the one check.
wal_pm_mac_ctxt* by_mac(uint32_t mac_id) {
  return g_wal_pm_root && mac_id < WAL_PM_MACS && g_wal_pm_root->mac[mac_id].pdev ? &g_wal_pm_root->mac[mac_id] : nullptr;
}
// Before the SoC object exists this reports the largest number of MACs.
uint32_t soc_pdevs(void) { return g_wal_soc ? g_wal_soc->num_macs : WAL_PM_MACS; }

// Thread message 7: leave the hardware-DTIM awake state.
void exit_hw_dtim_awake_msg(void*, uint32_t, uint64_t, void* pdev, void*) {
  wal_pdev* p = static_cast<wal_pdev*>(pdev);
  if (!wal_pm_mac_ctxt_of(p)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_pm: message 7 without a power context, dropped");
    return;
  }
  WLAN_MSG(MSG_LEGACY_MED, "wal_pm: mac %u leaves HW_DTIM_AWAKE", p->pdev_id);
  wal_pm_wmac_request_exit_hw_dtim_awake(p);
}

uint32_t bottoms_up_intr(wal_pdev* pdev) {
  wal_pm_wmac_mac_bottoms_up_interrupt(pdev);
  return 0;
}

// Both limits belong to class 0: 4900 gives 0, 4901 gives 2 and 2412 gives 1.
uint32_t latency_class_of_freq(uint32_t freq) {
  if (freq > kFreqHigh) return 2;
  if (freq >= kFreqLow) return 0;
  return 1;
}

}  // namespace

// ---- set-up ------------------------------------------------------------------------------

void wal_pm_init(void) {
  // The domains may already have been created elsewhere, so they are set up only when absent.
  if (!g_lputils_domains) lputils_callback_util_init();
  wal_css_sm_init();
  // Asserts on a second creation, so wal_pm_init can run only once.
  wal_pm_arbiter_create_ctxt();
  wal_pm_sm_init();
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_PM_MSG_EXIT_HW_DTIM_AWAKE, exit_hw_dtim_awake_msg);
  wlan_thread_msg_handler_register_var_len_buf(WAL_PM_MSG_POWER_THREAD, wal_pm_power_thread_msg_handler);
  whal_reg_pd_register(&kRegGuard);
  wal_css_thread_pd_register();
  whal_pm_ops_register(&kWhalPm);
}

// Core-domain slots 6 and 7: the wake interrupt of the MAC was seen.
void wal_pm_wake_irq_seen(void* arg, uint32_t slot) {
  wal_pm_mac_ctxt* pm = static_cast<wal_pm_mac_ctxt*>(arg);
  WLAN_MSG(MSG_LEGACY_MED, "wal_pm: mac %u wake interrupt seen (slot %u)", pm->mac_slot - 1, slot);
  pm->wake_irq_seen = 1;
}
// Core-domain slots 15 and 16: the host's state changed.
void wal_pm_host_state_changed(void* arg, uint32_t) {
  wal_pm_mac_ctxt* pm = static_cast<wal_pm_mac_ctxt*>(arg);
  // Nothing to reset, so the log stays quiet for host changes without failures.
  if (!pm->sleep_fail_cnt) return;
  WLAN_MSG(MSG_LEGACY_MED, "wal_pm: mac %u sleep failures %u reset", pm->mac_slot - 1, pm->sleep_fail_cnt);
  pm->sleep_fail_cnt = 0;
}

void wal_pm_mac_attach_notifications(wal_pdev* pdev, wal_pm_mac_ctxt* pm) {
  // mac_slot counts from 1, while the notification slots are numbered from MAC 0. MAC 0 uses slots
  // 6, 12 and 15, and MAC 1 uses 7, 13 and 16.
  const uint32_t mac = pm->mac_slot - 1;
  wal_pdev_set_intr_callback(pdev, WAL_PM_INTR_BOTTOMS_UP, bottoms_up_intr);
  wal_pdev_set_intr_callback(pdev, WAL_PM_INTR_LOG, wal_pm_intr_handler);
  // Enabled after both callbacks are set, so neither interrupt can arrive without its handler. The
  // context registered below is handed back as a raw pointer and has to stay valid as long as the
  // slots are registered.
  whalEnableInterrupts(pdev->mac_ctx, WAL_PM_INTR_BOTTOMS_UP | WAL_PM_INTR_LOG);
  wal_sr_wakeup_notify_register(6 + mac, wal_pm_wake_irq_seen, pm);
  wal_sr_wakeup_notify_register(kSlotSleepFail0 + mac, wal_pm_sleep_failure_notify, pm);
  wal_sr_wakeup_notify_register(15 + mac, wal_pm_host_state_changed, pm);
}

// ---- parameters ------------------------------------------------------------------------------

int wal_pm_set_param(wal_pdev* pdev, uint32_t param, uint32_t value) {
  wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(pdev);
  if (!pm) {
    // No MAC, or a MAC attached without its power management.
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_pm_set_param: parameter %u without a power context, refused", param);
    return -1;
  }
  A_ASSERT(pm->mac_slot == 1 || pm->mac_slot == 2);
  // A bad parameter number asserts, whereas a missing power context is an expected case and is
  // only refused above.
  A_ASSERT(param >= kParamFirst && param <= kParamLast);
  switch (param) {
    case 1:
      // Column 4 needs more than one MAC; on a single-MAC SoC it becomes 3.
      if (value == 4 && soc_pdevs() <= 1) value = 3;
      wal_wdcvs_set_column(pdev, value);
      return 0;
    case 2:
    case 5:
      // Accepted without effect: the caller sees 0, as for success.
      WLAN_MSG(MSG_LEGACY_MED, "wal_pm_set_param: parameter %u not supported", param);
      return 0;
    case 3: {
      // The merge comes first, and a nonzero result leaves the WDCVS row as it was. The caller
      // then gets 3, whatever the result was.
      const uint32_t rc = wal_pm_power_bookkeeping(pdev, 3, value);
      if (rc) return 3;
      wal_wdcvs_set_row(pdev, value);
      return 0;
    }
    case 4:
    case 6:
    case 7:
    case 8: return (int)wal_pm_power_bookkeeping(pdev, param, value);
    case 9: pm->imps_enabled = value; return 0;
    case 10: pm->chain_sel_enabled = value != 0; return 0;
    case 11:
      // Zero keeps the current threshold.
      if (value) pm->chain_sel_thresh = (uint8_t)value;
      return 0;
    default: return 0;
  }
}

// Codes 3, 6 and 7 fill an update and merge it, and the result of that merge is returned. Codes 4
// and 8 write a hardware parameter directly and return 0, also when sleep_opts_locked blocks the
// write.
uint32_t wal_pm_power_bookkeeping(wal_pdev* pdev, uint32_t code, uint32_t value) {
  wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(pdev);
  if (!pm) return 0;
  // Starts with each has_ field clear, so the merge can tell which values a code supplies.
  wal_spm_mac_update u{};
  switch (code) {
    case 3:
      if (value < 1 || value > 5) {
        WLAN_MSG(MSG_LEGACY_MED, "wal_pm: mode index %u not merged", value);
        return 0;
      }
      pm->mode_index = value;
      u.has_mode = 1;
      u.mode = value;
      break;
    case 4:
      // The value counts from 1 and the hardware option from 0: value 1 selects option 0.
      if (!pm->sleep_opts_locked) whal_wmac_set_param(pdev->mac_ctx, WHAL_WMAC_PARAM_SLEEP_OPTION, value - 1);
      return 0;
    case 8:
      if (!pm->sleep_opts_locked) whal_wmac_set_param(pdev->mac_ctx, WHAL_WMAC_PARAM_FULL_CHAIN_FORCED, value);
      return 0;
    case 6:
      u.has_latency = 1;
      u.latency = latency_class_of_freq(pdev->cur_chan.mhz);
      u.has_kind = 1;
      // Read back from the hardware layer, so it is the DTIM type that wal_pm_request last chose
      // or one set elsewhere since.
      u.kind = whal_wmac_get_mac_ctxt(pdev->mac_ctx)->dtim_type;
      u.has_time = 1;
      u.time = whalGetBeaconInterval(pdev->mac_ctx, 0);
      wal_wdcvs_pause(pdev, 0);
      break;
    case 7:
      u.has_latency = 1;
      // Here value is a state of the power state machine. IMPS gives class 1 on any channel; other
      // states give 2 above 4900 MHz and 1 otherwise, so class 0 does not occur with this code.
      u.latency = value == WAL_PM_MAC_STATE_IMPS ? 1 : (pdev->cur_chan.mhz > kFreqHigh ? 2 : 1);
      wal_wdcvs_pause(pdev, value == WAL_PM_MAC_STATE_ACTIVE);
      break;
    default: WLAN_MSG(MSG_LEGACY_MED, "wal_pm: bookkeeping code %u ignored", code); return 0;
  }
  return wal_spm_mac_merge(pm->mac_slot, &u);
}

// ---- queries ---------------------------------------------------------------------------------

uint32_t wal_pm_get_mac_pm_flag(uint32_t mac_id) {
  wal_pm_mac_ctxt* pm = by_mac(mac_id);
  if (!pm) return 0;
  const uint32_t lp = g_whal_wmac_lp_flags[mac_id];
  // Either of the two low bits or a forced value of 1 sets the flag: 0x2 gives 1, while 0x4 alone
  // gives 0. A result of 1 keeps a lone station out of hardware DTIM in the arbiter.
  pm->mac_pm_flag = (lp & 3u) || pm->forced == 1 ? 1 : 0;
  if (pm->mac_pm_flag) WLAN_MSG(MSG_LEGACY_LOW, "wal_pm: mac %u MAC-PM flag set (0x%x)", mac_id, lp);
  return pm->mac_pm_flag;
}

uint32_t wal_pm_get_mac_wakeup_latency(uint32_t kind) {
  // Kind 0 is the hardware latency and any other kind the software one; try_hw_dtim adds the two.
  return whal_wmac_get_wakeup_latency(kind == 0 ? WAL_PM_LATENCY_ID_HW : WAL_PM_LATENCY_ID_SW);
}

bool wal_pm_mac_in_short_awake(uint32_t mac_id) {
  wal_pm_mac_ctxt* pm = by_mac(mac_id);
  if (!pm) return false;
  // Read by the receive path on its own thread.
  const uint32_t s = sm_inst_current(sm_inst_load(&pm->sm_inst));
  return s == WAL_PM_MAC_STATE_HW_DTIM_AWAKE || s == WAL_PM_MAC_STATE_PARTIAL_AWAKE;
}

// True only for one or two up vdevs, all of them stations. Unlike the arbiter's count, this one
// includes NDI vdevs, so an NDI vdev that is up makes the MAC not ready.
bool wal_pm_pdev_ready_for_host_sleep(wal_pdev* pdev) {
  wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(pdev);
  if (!pm || pm->sleep_inhibit || !pm->imps_enabled || !pm->vote_trace) return false;
  uint32_t up = 0, sta = 0;
  for (const wal_vdev* v = pdev->vdev_head; v; v = v->next_on_pdev) {
    if (!(v->flags & WAL_VDEV_F_UP)) continue;
    ++up;
    if (v->type != WAL_VDEV_TYPE_STA) continue;
    ++sta;
    if ((v->pm_state_byte & 0x40) || v->pm_bcn_status < 128) return false;
  }
  if (pdev->pm_pending_items > 1 || pdev->pm_forced == 1) return false;
  if (up == 1 && sta == 1) {
    const uint32_t bi = whalGetBeaconInterval(pdev->mac_ctx, 0);
    // Both ends are allowed: 30 time units (30720 µs) passes and 20 (20480 µs) does not. With two
    // stations the interval is not checked.
    return bi >= kReadyMinBiUs && bi <= WAL_PM_HW_DTIM_MAX_BI_US;
  }
  return up == 2 && sta == 2;
}

bool wal_pm_all_macs_ready_for_host_sleep(void) {
  if (!g_wal_soc || !g_wal_spm_ctxt) return false;
  // Empty pdev slots are skipped and do not block the host's sleep.
  for (uint32_t i = 0; i < WAL_SOC_MAX_PDEVS; ++i)
    if (g_wal_soc->pdev[i] && !wal_pm_pdev_ready_for_host_sleep(g_wal_soc->pdev[i])) return false;
  return true;
}

void wal_pm_keep_awake_set(uint32_t mac_id, uint32_t value, uint32_t kind) {
  wal_pm_mac_ctxt* pm = by_mac(mac_id);
  if (!pm || kind > 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_pm_keep_awake_set: mac %u kind %u refused", mac_id, kind);
    return;
  }
  pm->keep_awake[kind] = value;
  // The decision is made over the MACs together, so one MAC clearing its value does not drop the
  // vote while another still has 1. Values other than 1 count as no vote.
  bool any = false;
  for (uint32_t i = 0; i < WAL_PM_MACS; ++i)
    if (by_mac(i) && by_mac(i)->keep_awake[kind] == 1) any = true;
  if (kind == 0) {
    // Kind 0 is only published as a global flag; kind 1 takes or drops the CSS lock below.
    g_wal_pm_keep_awake = any ? 1 : 0;
    return;
  }
  if (any)
    wal_css_acquire_lock(kCssClientKeepAwake);
  else
    wal_css_release_lock(kCssClientKeepAwake);
}

void wal_pm_vdev_lp_flag_update(wal_vdev* vdev, uint32_t on) {
  if (!vdev || !vdev->pdev) return;
  if (on)
    whal_wmac_set_flags(vdev->pdev->mac_ctx, 1u << 1);
  else
    whal_wmac_clear_flags(vdev->pdev->mac_ctx, 1u << 1);
}

void wal_pm_clear_target_sw_wakeup_time(uint32_t mac_id) {
  wal_pm_mac_ctxt* pm = by_mac(mac_id);
  if (!pm) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_pm: no MAC %u for the wake-up target", mac_id);
    return;
  }
  pm->sw_wake_kind = WAL_PM_SW_WAKE_KIND_NONE;
  pm->sw_wake_valid = 0;
}

uint32_t wal_pm_mac_wakeup_time(wal_pdev* pdev) {
  const uint32_t mac = pdev->pdev_id & 1;
  uint32_t t = whal_wmac_get_wakeup_latency(WHAL_WMAC_TRANSITION_CONFIGURED);
  // A MAC that is not awake needs the time from its register on top of the configured transition.
  if (whal_wmac_get_state(pdev->mac_ctx) != WHAL_WMAC_STATE_AWAKE) t += whal_rd(kWakeTimeReg[mac]);
  WLAN_MSG(MSG_LEGACY_MED, "wal_pm: mac %u wake time %u us", mac, t);
  return t;
}

// ---- interrupts ------------------------------------------------------------------------------

uint32_t wal_pm_intr_handler(wal_pdev* pdev) {
  WLAN_MSG(MSG_LEGACY_MED, "wal_pm: mac %u power interrupt 0x40000000", pdev ? pdev->pdev_id : 0xff);
  return 0;
}

uint32_t wal_pm_wdog_intr_hdlr(wal_pdev* pdev) {
  wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(pdev);
  if (!pm || !whal_wmac_wdog_pending(pdev->mac_ctx)) return 0;
  // Holds the MAC awake while its counters and timers are read. Requester 4 counts, so the release
  // below gives back only this hold and leaves those of others in place.
  wal_pm_request(pdev, WAL_PM_REQ_HOLD, WAL_PM_ARB_REQ_ID_WAL_CLIENT, __func__, __LINE__, 1);
  WLAN_LOG("wal_pm: mac %u watchdog global 0x%llx tsf 0x%llx", pdev->pdev_id,
           (unsigned long long)whalGetGlobalCount(pdev->mac_ctx), (unsigned long long)whalGetTsf(pdev->mac_ctx, 0));
  (void)whal_wmac_log_timers(pdev->mac_ctx, 0);
  // Delivered before the release, so the MAC is still held while the event is handled.
  wal_pdev_deliver_sta_vdev_event_0x400(pdev);
  wal_pm_request(pdev, WAL_PM_REQ_RELEASE, WAL_PM_ARB_REQ_ID_WAL_CLIENT, __func__, __LINE__, 1);
  ++pm->wdog_events;
  return 0;
}

void wal_pm_sleep_failure_notify(void* context, uint32_t slot) {
  wal_pm_mac_ctxt* pm = static_cast<wal_pm_mac_ctxt*>(context);
  wal_pdev* pdev = pm->pdev;
  WLAN_MSG(MSG_LEGACY_MED, "wal_pm: mac %u held the domain during a sleep-failure check", pm->mac_slot - 1);
  // Only a failure while the MAC was ready for host sleep counts; otherwise staying awake is
  // expected. The checks below still run with the old count.
  if (wal_pm_pdev_ready_for_host_sleep(pdev)) ++pm->sleep_fail_cnt;
  // Repeated on each notification from the seventh counted failure on.
  if (pm->sleep_fail_cnt >= kSleepFailKickout) (void)wal_pm_vdev_null_per_kickout_check(pdev);
  if (pm->sleep_fail_cnt >= kSleepFailWow) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_pm: mac %u %u sleep failures", pm->mac_slot - 1, pm->sleep_fail_cnt);
    // The first time the count reaches 9 this check gets a chance. If it returns true the count is
    // kept, so the next notification passes straight on to the dump.
    if (!pm->wow_null_checked) {
      pm->wow_null_checked = 1;
      if (wal_pm_wow_null_per_check(pdev)) return;
    }
    wal_pm_vote_registry_dump();
    // Cleared before the handler is called, so the escalation starts over from zero.
    pm->sleep_fail_cnt = 0;
    // Slot 13 belongs to MAC 1 and is reported as 3; MAC 0 is reported as 2.
    if (g_wal_css_ctxt && g_wal_css_ctxt->sleep_fail_detect) wal_css_handle_sleep_failure(slot == 13 ? 3 : 2);
  }
}
