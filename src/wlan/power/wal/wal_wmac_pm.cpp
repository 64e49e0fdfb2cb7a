// The WMAC power state machine (wal_wmac_pm.h).
//
// Events come from wal_pm_request and from the two timers on the pdev's
// thread. Entries call the MAC sleep and wake recipes and hold or release the
// MAC's wake client of the core power domain: HW_DTIM and IMPS release it,
// leaving them acquires it again. Every entry ends with the power-mode
// bookkeeping (code 6 from HW_DTIM, 7 from the others).
#include "wlan/power/wal/wal_wmac_pm.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/wlan_thread.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "whal/whal_beacon.h"
#include "whal/whal_main.h"
#include "whal/whal_power_config_seq.h"
#include "whal/whal_regs.h"
#include "whal/whal_reset.h"
#include "whal/whal_wmac_recipes.h"
#include "wlan/power/wal/wal_css_sm.h"
#include "wlan/power/wal/wal_sw_dtim.h"
#include "wlan/power/wal/wal_wdcvs.h"
#include "wlan/power/wal/whal_css_recipe.h"

CMNOS_ASSERT_FILE("wal_wmac_pm.cpp");

WLAN_BSS wal_pm_root* g_wal_pm_root;
WLAN_BSS const wal_pm_ops* g_wal_pm_ops;
WLAN_BSS uint8_t g_wal_pm_keep_awake;

void wal_pm_ops_register(const wal_pm_ops* ops) { g_wal_pm_ops = ops; }

namespace {

WLAN_BSS uint32_t g_imps_timer_used;
WLAN_BSS uint32_t g_reeval_timer_used;

constexpr const char* kStateNames[WAL_PM_MAC_STATES] = {
    nullptr,
    "WAL_PM_MAC_STATE_ACTIVE",
    "WAL_PM_MAC_STATE_HW_DTIM",
    "WAL_PM_MAC_STATE_HW_DTIM_AWAKE",
    "WAL_PM_MAC_STATE_SW_DTIM",
    nullptr,
    "WAL_PM_MAC_STATE_IMPS",
    "WAL_PM_MAC_STATE_PARTIAL_AWAKE",
};

constexpr uint32_t kSwTargetLeadUs = 35000;
constexpr uint32_t kReevalRetryMs = 5;
constexpr uint32_t kImpsRetryMs = 1;
constexpr uint32_t kBiUnitUs = 102400;
constexpr uint32_t kBcnWindowBaseUs = 100;
constexpr uint32_t kBcnWindowStepUs = 400;
constexpr uint32_t kBcnWindowNine = 9;
constexpr uint32_t kBcnWindowNineExtraUs = 200;
constexpr uint32_t kPendingIntrReg = 0x11010;
constexpr uint32_t kPendingIntrBit = 1u << 15;
constexpr uint32_t kRssiNone = 127;
constexpr uint32_t kRxModeNormal = 1;
constexpr uint32_t kRxModeImps = 2;
constexpr uint32_t kRxModeSleep = 3;
constexpr uint32_t kRecorderStop = 0;
constexpr uint32_t kThreadIntrBit[WAL_PM_MACS] = {0x40, 0x80};
// Timers a message 66 op 5 carries.
constexpr uint32_t kTimerReeval = 0, kTimerImps = 1, kTimerHistory = 2, kTimerOfPdev = 3;

wal_pm_mac_ctxt* ctx_of(void* c) { return static_cast<wal_pm_mac_ctxt*>(c); }
whal_mac_ctx* mac_of(const wal_pm_mac_ctxt* pm) { return pm->pdev->mac_ctx; }
uint32_t mac_id_of(const wal_pm_mac_ctxt* pm) { return pm->mac_slot - 1; }
uint32_t current(const wal_pm_mac_ctxt* pm) { return sm_inst_current(pm->sm_inst); }
uint32_t previous(const wal_pm_mac_ctxt* pm) { return sm_inst_previous(pm->sm_inst); }

wal_vdev* first_up_sta(wal_pdev* pdev) {
  for (wal_vdev* v = pdev->vdev_head; v; v = v->next_on_pdev)
    if (v->type == WAL_VDEV_TYPE_STA && (v->flags & WAL_VDEV_F_UP)) return v;
  return nullptr;
}
wal_peer* first_up_sta_bss_peer(wal_pdev* pdev) {
  wal_vdev* v = first_up_sta(pdev);
  return v ? v->bss_peer : nullptr;
}

// ---- timers on the pdev's thread -------------------------------------------------------

// True when the caller may touch the pdev's timers in place: it runs on the
// pdev's thread, or no WLAN thread runs the caller.
bool on_pdev_thread(const wal_pdev* pdev) {
  if (cmnos_thread_started_count() == 0) return true;
  cmnos_thread_ctxt* self = cmnos_thread_self();
  if (!self) return true;
  cmnos_thread_ctxt* th = wlan_thread_get(pdev->pause_thread);
  return !th || th == self;
}

struct power_thread_msg {
  void* object;
  uint32_t op;
  uint32_t arg;
  uint32_t timer_op;
  uint32_t period_ms;
};

void forward_timer(wal_pm_mac_ctxt* pm, uint32_t timer, uint32_t op, uint32_t period_ms) {
  cmnos_thread_ctxt* th = wlan_thread_get(pm->pdev->pause_thread);
  auto* m = static_cast<power_thread_msg*>(cmnos_thread_msg_buf_alloc(th, WAL_PM_MSG_POWER_THREAD, sizeof(power_thread_msg)));
  const power_thread_msg msg = {pm, WAL_PM_THREAD_OP_TIMER, timer, op, period_ms};
  memcpy(m, &msg, sizeof msg);
  cmnos_thread_msg_buf_send(th);
}

// The used flags are set by votes on any thread and read on the pdev's:
// changed and read atomically.
bool timer_used(const uint32_t* used) { return __atomic_load_n(used, __ATOMIC_RELAXED) != 0; }
void set_timer_used(uint32_t* used) { __atomic_store_n(used, 1u, __ATOMIC_RELAXED); }

void timer_apply(cmnos_timer* t, uint32_t* used, uint32_t op, uint32_t period_ms) {
  if (op == WAL_PM_TIMER_DISARM) {
    if (timer_used(used)) cmnos_timer_disarm(t);
    return;
  }
  set_timer_used(used);
  cmnos_timer_disarm(t);
  cmnos_timer_arm(t, (uint64_t)period_ms * 1000, 0);
}

// ---- entries and exits ---------------------------------------------------------------------

void entry_begin(wal_pm_mac_ctxt* pm, uint32_t state) {
  pm->entry_ms = cmnos_get_time_ms();
  pm->entry_us = cmnos_get_time_us64();
  ++pm->state_cnt[state];
  const uint8_t ev[2] = {(uint8_t)pm->mac_slot, (uint8_t)state};
  wdiag_event_payload(WAL_PM_DIAG_EVENT_ENTRY, sizeof ev, ev);
}
void entry_end(wal_pm_mac_ctxt* pm, uint32_t state) {
  (void)wal_pm_power_bookkeeping(pm->pdev, state == WAL_PM_MAC_STATE_HW_DTIM ? 6 : 7, state);
  WLAN_LOG("Mac_Id: %d Old state: %s New state: %s recipe_duration: %lu", mac_id_of(pm),
           wal_pm_sm_state_name(previous(pm)), wal_pm_sm_state_name(state),
           (unsigned long)(cmnos_get_time_us64() - pm->entry_us));
}
void account_exit(wal_pm_mac_ctxt* pm) {
  const uint32_t s = current(pm);
  if (s < WAL_PM_MAC_STATES) pm->state_ms[s] += cmnos_get_time_ms() - pm->entry_ms;
}

// Restore after hardware DTIM; the restore's result (0: failed).
uint32_t restore_after_hw_dtim(wal_pm_mac_ctxt* pm) {
  wal_pdev* pdev = pm->pdev;
  whal_mac_ctx* mac = mac_of(pm);
  const uint32_t r = whal_wmac_hw_dtim_sleep(mac, WHAL_WMAC_HW_DTIM_RESTORE);
  wal_pm_rx_resume(pdev, kRxModeSleep);
  const uint32_t missed = whalGetBmissCountReg(mac->mac_regs) & 0xffff;
  pm->cum_bmiss += missed;
  whalSetBmissCountReg(mac, pm->saved_bmiss + missed);
  const uint32_t chk = whal_power_debug_dump_wake_regs(mac);
  if (chk == WAL_PM_WAKE_CHECK_FAIL_A || chk == WAL_PM_WAKE_CHECK_FAIL_B) {
    WLAN_ERR("wal_pm: mac %u wake check failed (%u), resetting the MAC", mac_id_of(pm), chk);
    (void)wal_pm_rx_suspend(pdev, kRxModeSleep);
    ++pm->wake_fail[chk - WAL_PM_WAKE_CHECK_FAIL_A];
    wal_pm_mac_reset(pdev);
    wal_pm_rx_resume(pdev, kRxModeNormal);
  }
  return r;
}

void wake_from_hw_dtim(wal_pm_mac_ctxt* pm) {
  whal_wmac_wake_notify(mac_of(pm));
  whal_wmac_h2s_grant_check(mac_of(pm));
}

// Finishes the wake of a short-awake state: exit the sleep, transmit again,
// tell the BSS peer the MAC is awake.
void finish_wake(wal_pm_mac_ctxt* pm, uint32_t after_doze) {
  whal_wmac_exit_sleep(mac_of(pm), after_doze);
  wal_pm_tx_resume(pm->pdev);
  wal_pm_peer_pm_state_update(first_up_sta_bss_peer(pm->pdev), 0);
}

void active_entry(void* c) {
  wal_pm_mac_ctxt* pm = ctx_of(c);
  wal_pdev* pdev = pm->pdev;
  entry_begin(pm, WAL_PM_MAC_STATE_ACTIVE);
  switch (previous(pm)) {
    case WAL_PM_MAC_STATE_HW_DTIM_AWAKE: finish_wake(pm, 1); break;
    case WAL_PM_MAC_STATE_PARTIAL_AWAKE: finish_wake(pm, pdev->pm_exit_flag ? 1 : 0); break;
    case WAL_PM_MAC_STATE_SW_DTIM: wal_pm_sw_dtim_control(pdev, 0); break;
    case WAL_PM_MAC_STATE_IMPS:
      A_ASSERT(whal_wmac_hw_dtim_sleep(mac_of(pm), WHAL_WMAC_HW_DTIM_RESTORE) != 0);
      whal_wmac_exit_sleep(mac_of(pm), pdev->pm_exit_flag ? 1 : 0);
      wal_pm_tx_resume(pdev);
      wal_pm_rx_resume(pdev, kRxModeImps);
      if (pdev->pm_beaconing) wal_pm_imps_exit_timers(pdev);
      break;
    default: break;
  }
  entry_end(pm, WAL_PM_MAC_STATE_ACTIVE);
}

// The DTIM receive chain of the first up station from its chains' average RSSI.
void select_dtim_chain(wal_pm_mac_ctxt* pm) {
  wal_vdev* v = first_up_sta(pm->pdev);
  if (!v) return;
  int8_t rssi[2];
  wal_pm_vdev_avg_rssi(v, rssi);
  int32_t strong = -1, weak = -1;
  uint32_t strong_chain = 0;
  for (uint32_t i = 0; i < 2; ++i) {
    if (rssi[i] == -1) continue;  // no samples
    if (strong < 0 || rssi[i] > strong) {
      strong = rssi[i];
      strong_chain = i;
    }
    if (weak < 0 || rssi[i] < weak) weak = rssi[i];
  }
  if (strong > 0 && weak < (int32_t)kRssiNone && strong - weak >= (int32_t)pm->chain_sel_thresh)
    whal_wmac_set_param(mac_of(pm), WHAL_WMAC_PARAM_CHAIN_MODE_OVERRIDE, 1u << strong_chain);
}

void program_bcn_window(wal_pm_mac_ctxt* pm) {
  const auto& t = pm->pdev->pm_bcn_timing;
  uint32_t window = t.fixed_window, value = 0;
  if (t.enable) {
    const uint32_t n = whalGetBeaconInterval(mac_of(pm), 0) / kBiUnitUs;
    window = t.base;
    if (n >= 2 && n <= 21) {
      window += kBcnWindowBaseUs + (n - 1) * kBcnWindowStepUs;
      if (n == kBcnWindowNine) window += kBcnWindowNineExtraUs;
    }
    window &= 0xffff;
    value = t.value;
  }
  whal_wmac_set_hw_dtim_bcn_window(mac_of(pm), window, value);
}

void hw_dtim_entry(void* c) {
  wal_pm_mac_ctxt* pm = ctx_of(c);
  whal_mac_ctx* mac = mac_of(pm);
  entry_begin(pm, WAL_PM_MAC_STATE_HW_DTIM);
  wal_pm_wmac_reeval_timer_control(pm, WAL_PM_TIMER_DISARM, 0);
  pm->saved_bmiss = whalGetBmissCountReg(mac->mac_regs) & 0xffff;
  whalSetBmissCountReg(mac, 0);
  wal_css_release_lock(pm->css_client);
  const uint32_t prev = previous(pm);
  if (prev == WAL_PM_MAC_STATE_HW_DTIM_AWAKE || prev == WAL_PM_MAC_STATE_PARTIAL_AWAKE) {
    A_ASSERT(whal_wmac_fw_assisted_sleep(mac, 0) == 0);
  } else if (prev == WAL_PM_MAC_STATE_ACTIVE) {
    if (pm->chain_sel_enabled) select_dtim_chain(pm);
    program_bcn_window(pm);
    wal_pm_peer_pm_state_update(first_up_sta_bss_peer(pm->pdev), 1);
    A_ASSERT(whal_wmac_fw_assisted_sleep(mac, 1) == 0);
  } else {
    WLAN_MSG(MSG_LEGACY_MED, "wal_pm: mac %u hardware DTIM from state %u", mac_id_of(pm), prev);
  }
  wlan_thread_priority_restore();
  entry_end(pm, WAL_PM_MAC_STATE_HW_DTIM);
}
void hw_dtim_exit(void* c) {
  wal_pm_mac_ctxt* pm = ctx_of(c);
  account_exit(pm);
  wal_css_acquire_lock(pm->css_client);
}

void hw_dtim_awake_entry(void* c) {
  wal_pm_mac_ctxt* pm = ctx_of(c);
  entry_begin(pm, WAL_PM_MAC_STATE_HW_DTIM_AWAKE);
  if (previous(pm) == WAL_PM_MAC_STATE_HW_DTIM) {
    wake_from_hw_dtim(pm);
    (void)restore_after_hw_dtim(pm);
  }
  entry_end(pm, WAL_PM_MAC_STATE_HW_DTIM_AWAKE);
}
void hw_dtim_awake_exit(void* c) {
  wal_pm_mac_ctxt* pm = ctx_of(c);
  account_exit(pm);
  wal_pm_wmac_request_exit_hw_dtim_awake(pm->pdev);
}

void sw_dtim_entry(void* c) {
  wal_pm_mac_ctxt* pm = ctx_of(c);
  entry_begin(pm, WAL_PM_MAC_STATE_SW_DTIM);
  wal_pm_sw_dtim_control(pm->pdev, 1);
  entry_end(pm, WAL_PM_MAC_STATE_SW_DTIM);
}

void imps_entry(void* c) {
  wal_pm_mac_ctxt* pm = ctx_of(c);
  whal_mac_ctx* mac = mac_of(pm);
  entry_begin(pm, WAL_PM_MAC_STATE_IMPS);
  if (pm->pdev->pm_beaconing) whal_wr(mac->mac_regs + MAC_TIMER_CTRL, whal_rd(mac->mac_regs + MAC_TIMER_CTRL) &
                                              ~(MAC_TIMER_CTRL_ALERT_EN.mask() | MAC_TIMER_CTRL_SELF_CLEAR.mask()));
  A_ASSERT(whal_wmac_fw_assisted_sleep(mac, previous(pm) == WAL_PM_MAC_STATE_PARTIAL_AWAKE ? 0 : 1) == 0);
  wal_css_release_lock(pm->css_client);
  entry_end(pm, WAL_PM_MAC_STATE_IMPS);
}
void imps_exit(void* c) {
  wal_pm_mac_ctxt* pm = ctx_of(c);
  account_exit(pm);
  wal_css_acquire_lock(pm->css_client);
}

void partial_awake_entry(void* c) {
  wal_pm_mac_ctxt* pm = ctx_of(c);
  whal_mac_ctx* mac = mac_of(pm);
  entry_begin(pm, WAL_PM_MAC_STATE_PARTIAL_AWAKE);
  const uint32_t prev = previous(pm);
  if (prev == WAL_PM_MAC_STATE_IMPS) {
    (void)whal_wmac_hw_dtim_sleep(mac, WHAL_WMAC_HW_DTIM_RESTORE);
    wal_pm_rx_resume(pm->pdev, kRxModeSleep);
  } else if (prev == WAL_PM_MAC_STATE_HW_DTIM) {
    wake_from_hw_dtim(pm);
    if (restore_after_hw_dtim(pm) == 0 && (whal_rd(mac->mac_regs + kPendingIntrReg) & kPendingIntrBit))
      wal_pm_wmac_mac_bottoms_up_interrupt(pm->pdev);
  }
  entry_end(pm, WAL_PM_MAC_STATE_PARTIAL_AWAKE);
}

void plain_exit(void* c) { account_exit(ctx_of(c)); }

// One row of the transition table: the target of each event (0 unhandled,
// 0xff a fatal assert, the current state: handled and stays).
struct transitions {
  uint8_t ev3, ev4, ev5, ev6, ev9, ev10;
};
constexpr uint8_t kFatal = 0xff;
constexpr transitions kTable[WAL_PM_MAC_STATES] = {
    {},
    /* ACTIVE */ {WAL_PM_MAC_STATE_SW_DTIM, WAL_PM_MAC_STATE_ACTIVE, WAL_PM_MAC_STATE_HW_DTIM, 0, WAL_PM_MAC_STATE_IMPS, 0},
    /* HW_DTIM */ {0, kFatal, 0, WAL_PM_MAC_STATE_HW_DTIM_AWAKE, 0, WAL_PM_MAC_STATE_PARTIAL_AWAKE},
    /* HW_DTIM_AWAKE */ {0, WAL_PM_MAC_STATE_ACTIVE, WAL_PM_MAC_STATE_HW_DTIM, 0, 0, WAL_PM_MAC_STATE_PARTIAL_AWAKE},
    /* SW_DTIM */ {0, WAL_PM_MAC_STATE_ACTIVE, 0, 0, 0, 0},
    {},
    /* IMPS */ {0, WAL_PM_MAC_STATE_ACTIVE, 0, 0, 0, WAL_PM_MAC_STATE_PARTIAL_AWAKE},
    /* PARTIAL_AWAKE */
    {0, WAL_PM_MAC_STATE_ACTIVE, WAL_PM_MAC_STATE_HW_DTIM, WAL_PM_MAC_STATE_HW_DTIM_AWAKE, WAL_PM_MAC_STATE_IMPS, 0},
};

uint8_t target_of(uint32_t state, uint32_t event) {
  if (state >= WAL_PM_MAC_STATES) return 0;
  const transitions& t = kTable[state];
  switch (event) {
    case WAL_PM_EVENT_SW_DTIM: return t.ev3;
    case WAL_PM_EVENT_WAKE: return t.ev4;
    case WAL_PM_EVENT_HW_DTIM: return t.ev5;
    case WAL_PM_EVENT_HW_DTIM_CLIENT_AWAKE: return t.ev6;
    case WAL_PM_EVENT_IMPS: return t.ev9;
    case WAL_PM_EVENT_PARTIAL_AWAKE: return t.ev10;
    default: return 0;
  }
}

int pm_event(void* c, uint16_t event, uint16_t, void*) {
  wal_pm_mac_ctxt* pm = ctx_of(c);
  const uint32_t state = current(pm);
  const uint8_t ev[4] = {(uint8_t)pm->mac_slot, (uint8_t)state, (uint8_t)event, 0};
  wdiag_event_payload(WAL_PM_DIAG_EVENT_SM, sizeof ev, ev);
  const uint8_t to = target_of(state, event);
  if (to == kFatal) {
    WLAN_ERR("wal_pm: mac %u event %u in %s", mac_id_of(pm), event, wal_pm_sm_state_name(state));
    A_ASSERT(0);  // a wake from hardware DTIM goes through HW_DTIM_AWAKE first
  }
  if (to == 0) return 0;
  if (to != state) sm_transition_to(g_wal_pm_root->sm, &pm->sm_inst, pm, to);
  return 1;
}

constexpr sm_state_row kStates[WAL_PM_MAC_STATES] = {
    {WAL_PM_MAC_STATE_INIT, nullptr, nullptr, pm_event},
    {WAL_PM_MAC_STATE_ACTIVE, active_entry, plain_exit, pm_event},
    {WAL_PM_MAC_STATE_HW_DTIM, hw_dtim_entry, hw_dtim_exit, pm_event},
    {WAL_PM_MAC_STATE_HW_DTIM_AWAKE, hw_dtim_awake_entry, hw_dtim_awake_exit, pm_event},
    {WAL_PM_MAC_STATE_SW_DTIM, sw_dtim_entry, plain_exit, pm_event},
    {WAL_PM_MAC_STATE_UNUSED, nullptr, nullptr, pm_event},
    {WAL_PM_MAC_STATE_IMPS, imps_entry, imps_exit, pm_event},
    {WAL_PM_MAC_STATE_PARTIAL_AWAKE, partial_awake_entry, plain_exit, pm_event},
};
constexpr sm_desc kDesc = {WAL_PM_MAC_STATE_ACTIVE, WAL_PM_MAC_STATES, kStates};

// The engine's trace record carries the MAC id.
void pm_trace_ctx(void* c, sm_trace_rec* rec) {
  if (c && rec) rec->extra = mac_id_of(ctx_of(c));
}

bool arbiter_holds(const wal_pm_mac_ctxt* pm) {
  const uint32_t id = mac_id_of(pm);
  return g_wal_pm_arbiter_ctxt && g_wal_pm_arbiter_ctxt->mac[id].holders != nullptr;
}

// ---- timers --------------------------------------------------------------------------------

bool tbtt_in_window(wal_pm_mac_ctxt* pm) {
  whal_mac_ctx* mac = mac_of(pm);
  const uint64_t tbtt = whalGetNextTbtt(mac, 0), tsf = whalGetTsf(mac, 0);
  const uint64_t bi = whalGetBeaconInterval(mac, 0);
  if (tbtt >= tsf && tbtt <= tsf + 2 * bi) return true;
  ++pm->tbtt_fail_cnt;
  WLAN_ERR("wal_pm: mac %u TBTT check failed tsf 0x%llx tbtt 0x%llx bi %llu", mac_id_of(pm), (unsigned long long)tsf,
           (unsigned long long)tbtt, (unsigned long long)bi);
  return false;
}

void reeval_timer_fn(cmnos_timer*, void* arg) {
  wal_pm_mac_ctxt* pm = ctx_of(arg);
  ++pm->reeval_cnt;
  // A holder that came in since the timer was armed keeps the MAC awake.
  if (arbiter_holds(pm)) return;
  if (!tbtt_in_window(pm)) {
    wal_pm_wmac_reeval_timer_control(pm, WAL_PM_TIMER_DISARM, 0);
    wal_pdev_deliver_sta_vdev_event_0x400(pm->pdev);
    return;
  }
  wal_pm_wmac_reeval_timer_control(pm, WAL_PM_TIMER_DISARM, 0);
  wlan_thread_preempt_disable_check((uintptr_t)__builtin_return_address(0));
  uint64_t left = 0;
  if (wal_pm_wmac_get_target_sw_wakeup_time(pm->pdev, &left) && left < kSwTargetLeadUs) {
    wal_pm_wmac_reeval_timer_control(pm, WAL_PM_TIMER_ARM, (uint32_t)(left / 1000) + kReevalRetryMs);
  } else if (wal_pm_wmac_validate_sleep_entry(pm->pdev) == WAL_PM_SLEEP_GO) {
    wal_pm_sm_dispatch(pm, WAL_PM_EVENT_HW_DTIM);
    return;  // the entry restores the priority
  } else {
    wal_pm_wmac_reeval_timer_control(pm, WAL_PM_TIMER_ARM, kReevalRetryMs);
  }
  wlan_thread_priority_restore();
}

void imps_timer_fn(cmnos_timer*, void* arg) {
  wal_pm_mac_ctxt* pm = ctx_of(arg);
  wal_pm_imps_timer_control(pm->pdev, WAL_PM_TIMER_DISARM, 0);
  if (arbiter_holds(pm)) return;
  uint64_t left = 0;
  if (wal_pm_wmac_get_target_sw_wakeup_time(pm->pdev, &left) && left < kSwTargetLeadUs) {
    wal_pm_imps_timer_control(pm->pdev, WAL_PM_TIMER_ARM, (uint32_t)(left / 1000) + kImpsRetryMs);
  } else if (wal_pm_wmac_validate_imps_entry(pm->pdev) == WAL_PM_SLEEP_GO) {
    wal_pm_sm_dispatch(pm, WAL_PM_EVENT_IMPS);
  } else {
    wal_pm_imps_timer_control(pm->pdev, WAL_PM_TIMER_ARM, kImpsRetryMs);
  }
}

// Reception suspended for sleep: a code that needs a MAC reset resets it
// and (code 6) resumes and refuses, or resumes and suspends again, which
// must then stop normally. Returns the code of the first suspend, or 6.
uint32_t suspend_rx_for_sleep(wal_pdev* pdev, bool need_reset) {
  // 2 (reception already idle) stops as normally as 1.
  const uint32_t code = wal_pm_rx_suspend(pdev, kRxModeSleep);
  A_ASSERT(code <= 6 && code != 0);
  const bool reset = need_reset || code == 3 || code == 4 || code == 6;
  if (!reset) return code;
  wal_pm_mac_reset(pdev);
  if (code == 6) return WAL_PM_SLEEP_REFUSED;
  wal_pm_rx_resume(pdev, kRxModeSleep);
  const uint32_t again = wal_pm_rx_suspend(pdev, kRxModeSleep);
  A_ASSERT(again == 1 || again == 2);
  return code;
}

}  // namespace

// ---- set-up ----------------------------------------------------------------------------------

void wal_pm_sm_init(void) {
  A_ASSERT(g_wal_pm_root == nullptr);
  auto* root = (wal_pm_root*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wal_pm_root));
  A_ASSERT(root != nullptr);
  memset((void*)root, 0, sizeof *root);
  root->sm = sm_shared_create_by_arena(8, 0, WAL_PM_SM_ID, &kDesc, nullptr, pm_trace_ctx);
  for (uint32_t i = 0; i < WAL_PM_MACS; ++i) {
    wal_pm_mac_ctxt* pm = &root->mac[i];
    pm->mac_slot = i + 1;
    sm_instance_init(root->sm, &pm->sm_inst);
    pm->entry_ms = cmnos_get_time_ms();
    pm->sw_wake_kind = WAL_PM_SW_WAKE_KIND_NONE;
  }
  for (uint32_t i = 0; i < WAL_PM_VOTE_NODES; ++i) {
    root->vote_pool[i].next = root->vote_free;
    root->vote_free = &root->vote_pool[i];
  }
  g_imps_timer_used = g_reeval_timer_used = 0;
  g_wal_pm_root = root;
}

wal_pm_mac_ctxt* wal_pm_mac_ctxt_of(const wal_pdev* pdev) { return pdev ? pdev->pm : nullptr; }

uint32_t wal_pm_mac_state(const wal_pdev* pdev) {
  const wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(pdev);
  return pm ? current(pm) : (uint32_t)WAL_PM_MAC_STATE_INIT;
}

const char* wal_pm_sm_state_name(uint32_t state) {
  return state < WAL_PM_MAC_STATES && kStateNames[state] ? kStateNames[state] : "Invalid state";
}

void wal_pm_sm_dispatch(wal_pm_mac_ctxt* pm, uint32_t event) {
  sm_dispatch(g_wal_pm_root->sm, &pm->sm_inst, pm, (uint16_t)event, 0, nullptr);
}

// ---- timers ----------------------------------------------------------------------------------

void wal_pm_imps_timer_control(wal_pdev* pdev, uint32_t op, uint32_t period_ms) {
  wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(pdev);
  A_ASSERT(pm != nullptr);
  if (op == WAL_PM_TIMER_DISARM && !timer_used(&g_imps_timer_used)) return;
  if (!on_pdev_thread(pdev)) {
    if (op == WAL_PM_TIMER_ARM) set_timer_used(&g_imps_timer_used);
    forward_timer(pm, kTimerImps, op, period_ms);
    return;
  }
  timer_apply(&pm->imps_timer, &g_imps_timer_used, op, period_ms);
}

void wal_pm_wmac_reeval_timer_control(wal_pm_mac_ctxt* pm, uint32_t op, uint32_t period_ms) {
  A_ASSERT(pm != nullptr);
  if (op == WAL_PM_TIMER_DISARM && !timer_used(&g_reeval_timer_used)) return;
  if (!on_pdev_thread(pm->pdev)) {
    if (op == WAL_PM_TIMER_ARM) set_timer_used(&g_reeval_timer_used);
    forward_timer(pm, kTimerReeval, op, period_ms);
    return;
  }
  timer_apply(&pm->reeval_timer, &g_reeval_timer_used, op, period_ms);
}

// ---- software wake-up target -------------------------------------------------------------

namespace {
uint32_t base_slot(uint32_t base) {
  switch (base) {
    case 0: return 0;
    case 3: return 1;
    case 6: return 2;
    case 7: return 3;
    default: A_ASSERT(0); return 0;
  }
}
uint64_t now_of_base(whal_mac_ctx* mac, uint32_t base) {
  switch (base) {
    case 0: return whalGetTsf(mac, 0);
    case 3: return whalGetTsf(mac, 1);
    case 6: return whalGetGlobalCount(mac);
    default: return cmnos_get_time_us64();
  }
}
}  // namespace

void wal_pm_wmac_set_target_sw_wakeup_time(wal_pdev* pdev, uint32_t base, uint64_t target, uint32_t kind) {
  wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(pdev);
  if (!pm) return;
  pm->sw_wake_base = base;
  pm->sw_wake_target[base_slot(base)] = target;
  pm->sw_wake_valid = 1;
  pm->sw_wake_kind = kind;
}

uint32_t wal_pm_wmac_get_target_sw_wakeup_time(wal_pdev* pdev, uint64_t* out) {
  wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(pdev);
  if (!pm || !pm->sw_wake_valid || pm->sw_wake_kind == WAL_PM_SW_WAKE_KIND_NONE) return 0;
  const uint64_t target = pm->sw_wake_target[base_slot(pm->sw_wake_base)];
  const uint64_t now = now_of_base(pdev->mac_ctx, pm->sw_wake_base);
  if (target <= now) {
    pm->sw_wake_valid = 0;
    return 0;
  }
  if (out) *out = target - now;
  return 1;
}

// ---- sleep-entry validation ----------------------------------------------------------------

uint32_t wal_pm_wmac_validate_sleep_entry(wal_pdev* pdev) {
  wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(pdev);
  A_ASSERT(pm != nullptr);
  const uint32_t id = mac_id_of(pm);
  cmnos_thread_ctxt* self = cmnos_thread_self();
  if (self && (self->pending_bits & kThreadIntrBit[id])) return WAL_PM_SLEEP_REFUSED;
  const uint32_t state = current(pm);
  uint32_t code;
  if (state == WAL_PM_MAC_STATE_ACTIVE) {
    const uint32_t abort = wal_pm_tx_abort(pdev);
    code = suspend_rx_for_sleep(pdev, abort != 0);
    if (code == WAL_PM_SLEEP_REFUSED) {
      wal_pm_tx_resume(pdev);
      wal_pm_rx_resume(pdev, kRxModeSleep);
      return WAL_PM_SLEEP_REFUSED;
    }
    bool ok = wal_pm_tx_pending_in_hwq(pdev) == 0;
    if (ok) {
      wal_pm_smrecorder_control(id, kRecorderStop);
      ok = whal_wmac_validate_sleep(pdev->mac_ctx, 1);
    }
    if (!ok) {
      if (code == 5) wal_pm_mac_reset(pdev);
      wal_pm_tx_resume(pdev);
      wal_pm_rx_resume(pdev, kRxModeSleep);
      return WAL_PM_SLEEP_REFUSED;
    }
  } else if (state == WAL_PM_MAC_STATE_HW_DTIM_AWAKE || state == WAL_PM_MAC_STATE_PARTIAL_AWAKE) {
    code = suspend_rx_for_sleep(pdev, false);
    if (code == WAL_PM_SLEEP_REFUSED) {
      wal_pm_rx_resume(pdev, kRxModeSleep);
      return WAL_PM_SLEEP_REFUSED;
    }
    wal_pm_smrecorder_control(id, kRecorderStop);
    if (!whal_wmac_validate_sleep(pdev->mac_ctx, 0)) {
      if (code == 5) wal_pm_mac_reset(pdev);
      wal_pm_rx_resume(pdev, kRxModeSleep);
      return WAL_PM_SLEEP_REFUSED;
    }
  } else {
    WLAN_ERR("wal_pm: mac %u sleep validation in %s", id, wal_pm_sm_state_name(state));
    A_ASSERT(0);
  }
  wal_pm_cce_sleep_prep(pdev);
  whal_power_debug_dump_sleep_regs(pdev->mac_ctx);
  return WAL_PM_SLEEP_GO;
}

uint32_t wal_pm_wmac_validate_imps_entry(wal_pdev* pdev) {
  wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(pdev);
  A_ASSERT(pm != nullptr);
  const uint32_t id = mac_id_of(pm);
  cmnos_thread_ctxt* self = cmnos_thread_self();
  if (self && (self->pending_bits & kThreadIntrBit[id])) return WAL_PM_SLEEP_REFUSED;
  const uint32_t state = current(pm);
  if (state != WAL_PM_MAC_STATE_ACTIVE && state != WAL_PM_MAC_STATE_PARTIAL_AWAKE) return WAL_PM_SLEEP_GO;
  const bool active = state == WAL_PM_MAC_STATE_ACTIVE;
  const uint32_t abort = active ? wal_pm_tx_abort(pdev) : 0;
  const uint32_t code = suspend_rx_for_sleep(pdev, abort != 0);
  if (code == WAL_PM_SLEEP_REFUSED) {
    if (active) wal_pm_tx_resume(pdev);
    wal_pm_rx_resume(pdev, kRxModeSleep);
    return WAL_PM_SLEEP_REFUSED;
  }
  bool ok = !active || wal_pm_tx_pending_in_hwq(pdev) == 0;
  if (ok) {
    wal_pm_smrecorder_control(id, kRecorderStop);
    ok = whal_wmac_validate_imps(pdev->mac_ctx) != 0;
  }
  if (!ok) {
    if (code == 5) wal_pm_mac_reset(pdev);
    if (active) wal_pm_tx_resume(pdev);
    wal_pm_rx_resume(pdev, kRxModeSleep);
    return WAL_PM_SLEEP_REFUSED;
  }
  return WAL_PM_SLEEP_GO;
}

// ---- interrupts and requester 0 --------------------------------------------------------------

void wal_pm_wmac_mac_bottoms_up_interrupt(wal_pdev* pdev) {
  const uint32_t s = wal_pm_mac_state(pdev);
  if (s == WAL_PM_MAC_STATE_HW_DTIM || s == WAL_PM_MAC_STATE_PARTIAL_AWAKE)
    wal_pm_request(pdev, WAL_PM_REQ_HOLD, WAL_PM_ARB_REQ_ID_HW_DTIM_CLIENT, __func__, __LINE__, 1);
  else
    WLAN_PRINTF(MSG_LEGACY_MED, "wal_pm: mac interrupt in %s", wal_pm_sm_state_name(s));
}

void wal_pm_wmac_request_exit_hw_dtim_awake(wal_pdev* pdev) {
  if (wal_pm_mac_state(pdev) == WAL_PM_MAC_STATE_HW_DTIM_AWAKE)
    wal_pm_request(pdev, WAL_PM_REQ_RELEASE, WAL_PM_ARB_REQ_ID_HW_DTIM_CLIENT, __func__, __LINE__, 1);
  else
    WLAN_PRINTF(MSG_LEGACY_MED, "wal_pm: exit HW_DTIM_AWAKE in %s", wal_pm_sm_state_name(wal_pm_mac_state(pdev)));
}

// ---- software DTIM start and stop --------------------------------------------------------------

void wal_pm_sw_dtim_control(wal_pdev* pdev, uint32_t op) {
  wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(pdev);
  A_ASSERT(pm != nullptr);
  // A stop from another thread than the pdev's waits on the power barrier
  // until the software-DTIM machine of the MAC is awake again.
  cmnos_thread_ctxt* th = cmnos_thread_started_count() ? wlan_thread_get(pdev->pause_thread) : nullptr;
  const bool waits = op == 0 && pdev->sw_dtim && th && th != cmnos_thread_self() &&
                     g_cmnos_thread_msg_handlers[WAL_PM_MSG_SW_DTIM].kind;
  if (pdev->sw_dtim) wal_sw_dtim_post(pdev, op, nullptr, waits ? 1 : 0);
  if (op == 1) {
    whal_wmac_lp_notify(mac_id_of(pm), 0);
    wal_sw_dtim_vdev_enable_rx(pdev, 1);
    wal_wdcvs_sampling_restart(pdev, 1);
    return;
  }
  if (waits) _wlan_thread_barrier_power_wait_pair();
  wal_pm_handle_swdtim_pending_op(pdev);
  wal_sw_dtim_vdev_enable_rx(pdev, 0);
  wal_wdcvs_sampling_restart(pdev, 0);
}

void wal_pm_handle_swdtim_pending_op(wal_pdev* pdev) {
  wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(pdev);
  A_ASSERT(pm != nullptr);
  const uint32_t ops = pm->swdtim_pending & 0xf;
  pm->swdtim_pending = 0;
  WLAN_MSG(MSG_LEGACY_MED, "wal_pm: mac %u software-DTIM pending 0x%x", mac_id_of(pm), ops);
  A_ASSERT((ops & 3) != 3 && (ops & 5) != 5);
  if (ops & 1) {
    A_ASSERT(whal_wmac_hw_dtim_sleep(pdev->mac_ctx, WHAL_WMAC_HW_DTIM_RESTORE) != 0);
    whal_wmac_exit_sleep(pdev->mac_ctx, 1);
    wal_pm_tx_resume(pdev);
    wal_pm_rx_resume(pdev, kRxModeNormal);
  } else if (ops & 2) {
    if (ops & 4) wal_pm_mac_reset(pdev);
    wal_pm_rx_resume(pdev, kRxModeNormal);
    whal_wmac_exit_sleep(pdev->mac_ctx, 1);
    wal_pm_tx_resume(pdev);
  } else if (ops & 4) {
    wal_pm_mac_reset(pdev);
    wal_pm_tx_resume(pdev);
    wal_pm_rx_resume(pdev, kRxModeNormal);
  }
  if (ops & 8) whal_wmac_lp_notify(mac_id_of(pm), 4);
}

// ---- message 66 -------------------------------------------------------------------------------

void wal_pm_power_thread_msg_handler(void*, void* buf, uint16_t len) {
  power_thread_msg m{};
  if (!buf || len < sizeof(void*) + sizeof(uint32_t)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_pm: power thread message of %u bytes dropped", len);
    return;
  }
  memcpy(&m, buf, len < sizeof m ? len : sizeof m);
  switch (m.op) {
    case WAL_PM_THREAD_OP_SW_DTIM_PENDING: {
      wal_pdev* pdev = static_cast<wal_pdev*>(m.object);
      wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(pdev);
      if (!pm) return;
      WLAN_MSG(MSG_LEGACY_MED, "wal_pm: mac %u pending software-DTIM ops 0x%x", mac_id_of(pm), pm->swdtim_pending);
      if (pm->swdtim_pending & 4) {
        wal_pm_request(pdev, WAL_PM_REQ_HOLD, WAL_PM_ARB_REQ_ID_WAL_CLIENT, __func__, __LINE__, 1);
        wal_pm_request(pdev, WAL_PM_REQ_RELEASE, WAL_PM_ARB_REQ_ID_WAL_CLIENT, __func__, __LINE__, 1);
      }
      return;
    }
    case WAL_PM_THREAD_OP_VDEV: return;
    case WAL_PM_THREAD_OP_TIMER: {
      if (len < sizeof m) return;
      if (m.arg == kTimerOfPdev) {
        // The sender's own timer, sent by wal_pm_pdev_timer_control.
        auto* t = static_cast<cmnos_timer*>(m.object);
        cmnos_timer_disarm(t);
        if (m.timer_op == WAL_PM_TIMER_ARM) cmnos_timer_arm(t, (uint64_t)m.period_ms * 1000, 0);
        return;
      }
      wal_pm_mac_ctxt* pm = static_cast<wal_pm_mac_ctxt*>(m.object);
      if (!g_wal_pm_root || pm < &g_wal_pm_root->mac[0] || pm > &g_wal_pm_root->mac[WAL_PM_MACS - 1]) return;
      if (m.arg == kTimerImps)
        timer_apply(&pm->imps_timer, &g_imps_timer_used, m.timer_op, m.period_ms);
      else if (m.arg == kTimerReeval)
        timer_apply(&pm->reeval_timer, &g_reeval_timer_used, m.timer_op, m.period_ms);
      else if (m.arg == kTimerHistory && g_wal_pm_arbiter_ctxt)
        wal_pm_arbiter_history_timer(mac_id_of(pm), m.timer_op);
      return;
    }
    default: WLAN_MSG(MSG_LEGACY_MED, "wal_pm: power thread op %u ignored", m.op); return;
  }
}

void wal_pm_pdev_timer_control(wal_pdev* pdev, cmnos_timer* timer, uint32_t op, uint32_t period_ms) {
  A_ASSERT(pdev != nullptr && timer != nullptr);
  if (on_pdev_thread(pdev)) {
    cmnos_timer_disarm(timer);
    if (op == WAL_PM_TIMER_ARM) cmnos_timer_arm(timer, (uint64_t)period_ms * 1000, 0);
    return;
  }
  cmnos_thread_ctxt* th = wlan_thread_get(pdev->pause_thread);
  auto* m = static_cast<power_thread_msg*>(cmnos_thread_msg_buf_alloc(th, WAL_PM_MSG_POWER_THREAD, sizeof(power_thread_msg)));
  const power_thread_msg msg = {timer, WAL_PM_THREAD_OP_TIMER, kTimerOfPdev, op, period_ms};
  memcpy(m, &msg, sizeof msg);
  cmnos_thread_msg_buf_send(th);
}

void wal_pm_forward_history_timer(wal_pdev* pdev, uint32_t op) {
  wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(pdev);
  if (!pm) return;
  if (on_pdev_thread(pdev))
    wal_pm_arbiter_history_timer(mac_id_of(pm), op);
  else
    forward_timer(pm, kTimerHistory, op, WAL_PM_ARB_HISTORY_MS);
}

// ---- the MAC attach ------------------------------------------------------------------------------

void wal_pm_mac_attach(wal_pdev* pdev, uint32_t mac_id) {
  A_ASSERT(pdev != nullptr && mac_id < WAL_PM_MACS);
  if (!g_wal_pm_root || !g_wal_pm_arbiter_ctxt) {
    // A lower MAC started without its power management (wal_pm_init): the
    // MAC stays awake and its power requests are ignored.
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_pm: mac %u attached without power management", mac_id);
    return;
  }
  wal_pm_mac_ctxt* pm = &g_wal_pm_root->mac[mac_id];
  pm->pdev = pdev;
  pdev->pm = pm;
  wal_pm_arbiter_mac_attach(pdev, mac_id, pm);
  // The MAC's wake client of the core power domain, enabled and held.
  pm->css_client = mac_id;
  if (g_wal_css_ctxt) {
    g_wal_css_ctxt->clients[mac_id].flags |= WAL_CSS_CLIENT_FLAG_ENABLED | WAL_CSS_CLIENT_FLAG_COUNTED;
    wal_css_acquire_lock(mac_id);
  }
  cmnos_timer_setfn(&pm->reeval_timer, reeval_timer_fn, pm);
  cmnos_timer_setfn(&pm->imps_timer, imps_timer_fn, pm);
  pm->chain_sel_enabled = 1;
  pm->chain_sel_thresh = 3;
  pm->vote_trace = 1;
  pm->mode_index = 5;
  // The MAC's activity-monitor thresholds, programmed and kept for the
  // monitor's later programming.
  static constexpr uint32_t kActivityThresholds[4] = {1000, 1400, 1800, 2000};
  whal_css_activity_thresholds_set(mac_id, kActivityThresholds);
  wal_pm_mac_attach_notifications(pdev, pm);
  wal_pm_request(pdev, WAL_PM_REQ_HOLD, WAL_PM_ARB_REQ_ID_WLAN_PM_ARB, __func__, __LINE__, 1);
}
