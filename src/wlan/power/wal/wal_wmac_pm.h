// The WMAC power state machine of each MAC and its configuration surface.
//
// The machine (id 57) carries out the decisions of wal_pm_request: it wakes
// the MAC, puts it into hardware DTIM sleep (the MAC wakes itself for the
// beacons), software DTIM, idle power save (IMPS) or the short partial-awake
// and DTIM-awake states by calling the MAC sleep and wake recipes. While a
// MAC sleeps it releases its wake client (0 or 1) of the core power domain.
// The re-evaluation timer defers hardware-DTIM entry, the IMPS timer IMPS
// entry. The parameters, queries, keep-awake votes, the power thread
// messages (7 and 66) and the sleep-failure notification live here too.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "os/sm_engine.h"
#include "wlan/power/wal/wal_pm_arbiter.h"

struct wal_pdev;
struct wal_vdev;
struct wal_peer;

enum : uint32_t {
  WAL_PM_SM_ID = 57,
  WAL_PM_MAC_STATES = 8,
  WAL_PM_MACS = 2,
};

enum : uint32_t {
  WAL_PM_MAC_STATE_INIT = 0,
  WAL_PM_MAC_STATE_ACTIVE = 1,
  WAL_PM_MAC_STATE_HW_DTIM = 2,
  WAL_PM_MAC_STATE_HW_DTIM_AWAKE = 3,
  WAL_PM_MAC_STATE_SW_DTIM = 4,
  WAL_PM_MAC_STATE_UNUSED = 5,
  WAL_PM_MAC_STATE_IMPS = 6,
  WAL_PM_MAC_STATE_PARTIAL_AWAKE = 7,
};

enum : uint32_t {
  WAL_PM_EVENT_SW_DTIM = 3,
  WAL_PM_EVENT_WAKE = 4,
  WAL_PM_EVENT_HW_DTIM = 5,
  WAL_PM_EVENT_HW_DTIM_CLIENT_AWAKE = 6,
  WAL_PM_EVENT_IMPS = 9,
  WAL_PM_EVENT_PARTIAL_AWAKE = 10,
};

enum : uint32_t {
  WAL_PM_TIMER_DISARM = 0,
  WAL_PM_TIMER_ARM = 1,
  WAL_PM_SLEEP_GO = 0,
  WAL_PM_SLEEP_REFUSED = 6,
  WAL_PM_SW_WAKE_KIND_NONE = 115,
  // Thread messages.
  WAL_PM_MSG_EXIT_HW_DTIM_AWAKE = 7,
  WAL_PM_MSG_SW_DTIM = 59,
  WAL_PM_MSG_POWER_THREAD = 66,
  // Ops of message 66.
  WAL_PM_THREAD_OP_SW_DTIM_PENDING = 3,
  WAL_PM_THREAD_OP_VDEV = 4,
  WAL_PM_THREAD_OP_TIMER = 5,  // a timer operation forwarded to the pdev's thread
  // Diag events: state entry {slot, state}, event {slot, state, event, 0}.
  WAL_PM_DIAG_EVENT_ENTRY = 2803,
  WAL_PM_DIAG_EVENT_SM = 2804,
  // MAC interrupts of the power module.
  WAL_PM_INTR_BOTTOMS_UP = 0x20000000,
  WAL_PM_INTR_LOG = 0x40000000,
  // The vdev event of a failed TBTT check and of a MAC watchdog event.
  WAL_PM_VDEV_EVENT_TBTT_FAIL = 0x400,
  // Latency ids of the wake-up latencies (µs).
  WAL_PM_LATENCY_ID_HW = 126,
  WAL_PM_LATENCY_ID_SW = 8064,
  // Wake-check results that need a MAC reset.
  WAL_PM_WAKE_CHECK_FAIL_A = 22,
  WAL_PM_WAKE_CHECK_FAIL_B = 23,
};

struct wal_pm_mac_ctxt {
  uint32_t mac_slot;  // MAC index + 1
  sm_instance sm_inst;
  wal_pdev* pdev;
  wal_pm_requester* requesters[WAL_PM_ARB_REQUESTERS];
  uint32_t css_client;
  cmnos_timer reeval_timer;
  cmnos_timer imps_timer;
  uint32_t reeval_cnt;
  uint32_t tbtt_fail_cnt;
  uint32_t entry_ms;
  uint64_t entry_us;
  uint32_t state_cnt[WAL_PM_MAC_STATES];
  uint32_t state_ms[WAL_PM_MAC_STATES];
  uint32_t saved_bmiss;
  uint32_t cum_bmiss;
  uint32_t wake_fail[2];  // results 22 and 23
  uint32_t sw_wake_base;  // 0 TSF 0, 3 TSF 1, 6 the global count, 7 system µs
  uint64_t sw_wake_target[4];
  uint32_t sw_wake_valid;
  uint32_t sw_wake_kind;
  uint32_t imps_enabled;
  uint32_t chain_sel_enabled;
  uint8_t chain_sel_thresh;
  uint32_t sleep_inhibit;
  uint32_t forced;
  uint32_t mac_pm_flag;
  uint32_t vote_trace;
  uint32_t swdtim_pending;
  uint32_t keep_awake[2];
  uint32_t wake_irq_seen;
  uint32_t sleep_fail_cnt;
  uint32_t wow_null_checked;
  uint32_t wdog_events;
  uint32_t sleep_opts_locked;
  uint32_t mode_index;
  wal_pm_vote_node* votes;
};

struct wal_pm_root {
  sm_shared* sm;
  wal_pm_mac_ctxt mac[WAL_PM_MACS];
  wal_pm_vote_node vote_pool[WAL_PM_VOTE_NODES];
  wal_pm_vote_node* vote_free;
};
extern wal_pm_root* g_wal_pm_root;
// The global keep-awake byte (kind 0 votes).
extern uint8_t g_wal_pm_keep_awake;

// What the machine needs of the data path and the WAL core above it,
// registered by the SoC attach.
struct wal_pm_ops {
  uint32_t (*tx_abort)(wal_pdev* pdev);
  void (*tx_resume)(wal_pdev* pdev);
  uint32_t (*tx_pending_in_hwq)(wal_pdev* pdev);
  uint32_t (*rx_suspend)(wal_pdev* pdev, uint32_t mode);
  void (*rx_resume)(wal_pdev* pdev, uint32_t mode);
  void (*cce_sleep_prep)(wal_pdev* pdev);
  void (*peer_pm_state_update)(wal_peer* peer, uint32_t sleeping);
  int8_t (*vdev_avg_rssi)(wal_vdev* vdev, int8_t out[2]);
  void (*mac_reset)(wal_pdev* pdev);
  void (*imps_exit_timers)(wal_pdev* pdev);
  uint32_t (*vdev_null_per_kickout_check)(wal_pdev* pdev);
  uint32_t (*wow_null_per_check)(wal_pdev* pdev);
};
void wal_pm_ops_register(const wal_pm_ops* ops);
extern const wal_pm_ops* g_wal_pm_ops;

// Nothing registered: transmission aborts cleanly (0).
inline uint32_t wal_pm_tx_abort(wal_pdev* pdev) {
  const wal_pm_ops* o = g_wal_pm_ops;
  return o && o->tx_abort ? o->tx_abort(pdev) : 0;
}
// Nothing registered: nothing to resume.
inline void wal_pm_tx_resume(wal_pdev* pdev) {
  const wal_pm_ops* o = g_wal_pm_ops;
  if (o && o->tx_resume) o->tx_resume(pdev);
}
// Nothing registered: no frame is pending (0).
inline uint32_t wal_pm_tx_pending_in_hwq(wal_pdev* pdev) {
  const wal_pm_ops* o = g_wal_pm_ops;
  return o && o->tx_pending_in_hwq ? o->tx_pending_in_hwq(pdev) : 0;
}
// Nothing registered: reception stopped normally (1).
inline uint32_t wal_pm_rx_suspend(wal_pdev* pdev, uint32_t mode) {
  const wal_pm_ops* o = g_wal_pm_ops;
  return o && o->rx_suspend ? o->rx_suspend(pdev, mode) : 1;
}
// Nothing registered: nothing to resume.
inline void wal_pm_rx_resume(wal_pdev* pdev, uint32_t mode) {
  const wal_pm_ops* o = g_wal_pm_ops;
  if (o && o->rx_resume) o->rx_resume(pdev, mode);
}
// Nothing registered: no classification rules to prepare.
inline void wal_pm_cce_sleep_prep(wal_pdev* pdev) {
  const wal_pm_ops* o = g_wal_pm_ops;
  if (o && o->cce_sleep_prep) o->cce_sleep_prep(pdev);
}
// Nothing registered: no search entries to update.
inline void wal_pm_peer_pm_state_update(wal_peer* peer, uint32_t sleeping) {
  const wal_pm_ops* o = g_wal_pm_ops;
  if (o && o->peer_pm_state_update && peer) o->peer_pm_state_update(peer, sleeping);
}
// Nothing registered: no samples on either chain (-1, -1).
inline void wal_pm_vdev_avg_rssi(wal_vdev* vdev, int8_t out[2]) {
  const wal_pm_ops* o = g_wal_pm_ops;
  out[0] = out[1] = -1;
  if (o && o->vdev_avg_rssi) (void)o->vdev_avg_rssi(vdev, out);
}
// Nothing registered: no reset is possible (logged by the caller).
inline void wal_pm_mac_reset(wal_pdev* pdev) {
  const wal_pm_ops* o = g_wal_pm_ops;
  if (o && o->mac_reset) o->mac_reset(pdev);
}
// Nothing registered: no TSF or beacon timers to re-load.
inline void wal_pm_imps_exit_timers(wal_pdev* pdev) {
  const wal_pm_ops* o = g_wal_pm_ops;
  if (o && o->imps_exit_timers) o->imps_exit_timers(pdev);
}
// Nothing registered: no station to kick out (0).
inline uint32_t wal_pm_vdev_null_per_kickout_check(wal_pdev* pdev) {
  const wal_pm_ops* o = g_wal_pm_ops;
  return o && o->vdev_null_per_kickout_check ? o->vdev_null_per_kickout_check(pdev) : 0;
}
// Nothing registered: the check did not act (0).
inline uint32_t wal_pm_wow_null_per_check(wal_pdev* pdev) {
  const wal_pm_ops* o = g_wal_pm_ops;
  return o && o->wow_null_per_check ? o->wow_null_per_check(pdev) : 0;
}

// ---- set-up -----------------------------------------------------------------------------
// Low-power utilities, the core power domain, the arbiter context, the
// machine and the thread messages 7 and 66; run once per start of the stack.
void wal_pm_init(void);
// The root block with the machine and both MAC contexts; a second call asserts.
void wal_pm_sm_init(void);
// The MAC attach: requesters, the core-domain client (enabled and acquired),
// both timers, the attach defaults, the MAC interrupts 0x20000000 and
// 0x40000000, the core-domain slots 6/12/15 or 7/13/16, then requester 3
// holds the MAC awake.
void wal_pm_mac_attach(wal_pdev* pdev, uint32_t mac_id);
// The power context of `pdev`'s MAC, null before its attach.
wal_pm_mac_ctxt* wal_pm_mac_ctxt_of(const wal_pdev* pdev);
// The current state of the MAC of `pdev` (WAL_PM_MAC_STATE_INIT before attach).
uint32_t wal_pm_mac_state(const wal_pdev* pdev);
const char* wal_pm_sm_state_name(uint32_t state);

// ---- the machine --------------------------------------------------------------------------
void wal_pm_sm_dispatch(wal_pm_mac_ctxt* pm, uint32_t event);
void wal_pm_imps_timer_control(wal_pdev* pdev, uint32_t op, uint32_t period_ms);
void wal_pm_wmac_reeval_timer_control(wal_pm_mac_ctxt* pm, uint32_t op, uint32_t period_ms);
// The arbiter's history timer of the MAC, on the pdev's thread (forwarded
// with message 66 from another thread).
void wal_pm_forward_history_timer(wal_pdev* pdev, uint32_t op);
// Arms (for `period_ms`) or disarms a timer that belongs to the pdev's
// thread: in place on that thread (or before the threads run), else handed
// to it with message 66.
void wal_pm_pdev_timer_control(wal_pdev* pdev, cmnos_timer* timer, uint32_t op, uint32_t period_ms);
// 1 and the remaining µs in `out` while a software wake-up target lies ahead.
uint32_t wal_pm_wmac_get_target_sw_wakeup_time(wal_pdev* pdev, uint64_t* out);
// Sets the MAC's software wake-up target (base 0, 3, 6 or 7) and kind.
void wal_pm_wmac_set_target_sw_wakeup_time(wal_pdev* pdev, uint32_t base, uint64_t target, uint32_t kind);
uint32_t wal_pm_wmac_validate_sleep_entry(wal_pdev* pdev);
uint32_t wal_pm_wmac_validate_imps_entry(wal_pdev* pdev);
void wal_pm_wmac_mac_bottoms_up_interrupt(wal_pdev* pdev);
void wal_pm_wmac_request_exit_hw_dtim_awake(wal_pdev* pdev);
void wal_pm_sw_dtim_control(wal_pdev* pdev, uint32_t op);
void wal_pm_handle_swdtim_pending_op(wal_pdev* pdev);

// ---- parameters, queries and messages ---------------------------------------------------
// Parameter `param` (1 to 11) of the MAC of `pdev`; 0, or the platform's error.
int wal_pm_set_param(wal_pdev* pdev, uint32_t param, uint32_t value);
uint32_t wal_pm_power_bookkeeping(wal_pdev* pdev, uint32_t code, uint32_t value);
// 1 when bit 0 or 1 of the MAC's low-power flag word or the forced flag is set.
uint32_t wal_pm_get_mac_pm_flag(uint32_t mac_id);
uint32_t wal_pm_get_mac_wakeup_latency(uint32_t kind);
// True in HW_DTIM_AWAKE or PARTIAL_AWAKE.
bool wal_pm_mac_in_short_awake(uint32_t mac_id);
bool wal_pm_all_macs_ready_for_host_sleep(void);
bool wal_pm_pdev_ready_for_host_sleep(wal_pdev* pdev);
void wal_pm_keep_awake_set(uint32_t mac_id, uint32_t value, uint32_t kind);
void wal_pm_vdev_lp_flag_update(wal_vdev* vdev, uint32_t on);
void wal_pm_clear_target_sw_wakeup_time(uint32_t mac_id);
uint32_t wal_pm_mac_wakeup_time(wal_pdev* pdev);
// MAC watchdog interrupt; the handler's result (0: the bit is cleared).
uint32_t wal_pm_wdog_intr_hdlr(wal_pdev* pdev);
// MAC interrupts 0x20000000 and 0x40000000 (results: 0, the bit is cleared).
uint32_t wal_pm_intr_handler(wal_pdev* pdev);
void wal_pm_sleep_failure_notify(void* context, uint32_t slot);
void wal_pm_power_thread_msg_handler(void* arg, void* buf, uint16_t len);

// The PHY state recorder of a MAC: operation 1 starts it, 2 disables it,
// any other value stops it; the dump writes its entries to diag.
void wal_pm_smrecorder_control(uint32_t mac_id, uint32_t op);
void wal_pm_smrecorder_dump(uint32_t mac_id);

// The MAC attach's interrupts and core-domain notification slots (6, 12,
// 15 for MAC 0; 7, 13, 16 for MAC 1) and their handlers.
void wal_pm_mac_attach_notifications(wal_pdev* pdev, wal_pm_mac_ctxt* pm);
void wal_pm_wake_irq_seen(void* arg, uint32_t slot);
void wal_pm_host_state_changed(void* arg, uint32_t slot);
