// The WLAN core power domain: its one context, the two-state machine that
// powers it down and up, the wake votes of the threads and modules (wake
// clients 0 to 5), the awake timeout, the wake-up notifications, the
// sleep-failure detection and the register-access guard.
#pragma once
#include <stdint.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_timer.h"
#include "os/sm_engine.h"

enum : uint32_t {
  WAL_CSS_SM_ID = 58,
  WAL_CSS_STATE_UP = 0,
  WAL_CSS_STATE_DOWN = 1,
  WAL_CSS_EVENT_WAKE = 2,
  WAL_CSS_EVENT_SLEEP = 3,
  WAL_CSS_CLIENTS = 6,
  WAL_CSS_CLIENT_RT = 2,
  WAL_CSS_CLIENT_BE = 3,
  WAL_CSS_CLIENT_FLAG_ENABLED = 1u << 0,
  WAL_CSS_CLIENT_FLAG_COUNTED = 1u << 1,
  WAL_CSS_NOTIFY_SLOTS = 18,
  WAL_CSS_SLEEP_BUSY = 6,
  WAL_CSS_WAKE_ROUNDS = 250,
  WAL_CSS_WAKE_ROUND_US = 200,
  WAL_CSS_THREAD_EVENT_IDLE = 4,
  WAL_CSS_THREAD_EVENT_WOKEN = 5,
};

struct wal_css_client {
  uint32_t release_cnt;
  uint32_t acquire_cnt;
  uint32_t number;  // client + 1
  uint32_t flags;
};
typedef void (*wal_css_notify_fn)(void* arg, uint32_t slot);
struct wal_css_notify_slot {
  wal_css_notify_fn fn;
  void* arg;
};

struct wal_css_ctxt {
  sm_instance sm_inst;
  sm_shared* sm;
  int32_t hold_cnt;
  wal_css_client clients[WAL_CSS_CLIENTS];
  cmnos_rmutex_t vote_lock;
  cmnos_rmutex_t intr_lock;
  uint32_t awake_timeout;  // timeout ms << 1 | expired
  uint32_t wake_complete;
  uint32_t wakeup_irq_enable;
  wal_css_notify_slot slots[WAL_CSS_NOTIFY_SLOTS];
  uint32_t host_state;
  cmnos_timer sleep_fail_timer;
  uint32_t sleep_fail_word;  // period ms << 1 | armed
  uint32_t sleep_fail_detect;
  uint8_t sleep_fail_policy;
  uint8_t sleep_fail_cnt;
  uint32_t short_timeout;
  uint32_t reg_access_blocked;
  // The mode pdev parameter 50 sets: its byte, and 1 while that byte is
  // not 3.
  uint8_t mode;
  uint32_t mode_flag;
};
extern wal_css_ctxt* g_wal_css_ctxt;

// The domain's sleep-enable flag (set 15 s after the SoC attach) and its
// statistics.
extern uint8_t g_wal_css_sleep_enable;
// The settle timer the SoC attach arms expired: the domain may sleep from now on.
void wal_css_sleep_enable_set(void);
// Hands "WLAN RT" and the wake-up interrupt (line 25) what they need of the
// domain (os/wlan_thread.h): its lock, wake-up mask, status, slots, start
// values and awake timer, and fills the awake time-out and wake-up DSR
// slots. Run by wal_pm_init after wal_css_sm_init.
void wal_css_thread_pd_register(void);
// 1 when the platform power device is missing (its attach failed): the
// connectivity subsystem is then woken through the wake-request register.
extern uint32_t g_wal_css_pd_missing;
struct wal_css_stats {
  uint32_t last_arm_ms;
  uint32_t last_armed_timeout_ms;  // the timeout the awake timer was last started with
  uint32_t arms;                   // awake-timer starts
  uint32_t up_ms, down_ms, cum_up_ms, cum_down_ms;
  uint32_t power_downs;
  uint64_t down_req_us;
  uint32_t dsr_runs, irqs;
};
extern wal_css_stats g_wal_css_stats;

// What the domain needs of the layers above it, registered by their owners.
struct wal_css_ops {
  void (*pkt_info_enable_by_requester)(uint32_t requester, uint32_t enable);
  void (*spm_css_notify)(uint32_t down, uint32_t host_state);
  bool (*all_macs_ready_for_host_sleep)(void);
  void (*wdcvs_css_up_reset)(void);
  void (*deliver_pdev_event)(uint32_t event, uint32_t cause);
  void (*drv_wake_request)(void);
};
void wal_css_ops_register(const wal_css_ops* ops);
extern const wal_css_ops* g_wal_css_ops;

// True while the WLAN core's registers may be touched: the context does not
// exist yet or no wake-up of the domain has failed.
inline int wal_css_reg_access_allowed_inline(void) {
  const wal_css_ctxt* c = g_wal_css_ctxt;
  return c == nullptr || c->reg_access_blocked == 0;
}

void wal_css_sm_init(void);
void wal_css_acquire_lock(uint32_t client);
void wal_css_release_lock(uint32_t client);
void wal_css_thread_event_handler(void* ctx, uint32_t event, uint32_t mask, int32_t thread_idx);
void wal_sr_wakeup_notify_register(uint32_t slot, wal_css_notify_fn fn, void* arg);
void wal_sr_wakeup_notify_clients(uint32_t host_state);
int wal_sr_wakeup_dsr(void* arg);
int wal_css_awake_timeout_handler(void* arg);
void wal_css_handle_sleep_failure(uint32_t cause);
void wal_sr_wakeup_force_wake_handler(void* arg, uint32_t slot);
// The wake-up interrupt (line 25): calls the slots of status bits 1, 6, 7, 8.
void wal_sr_wakeup_irq_handler(void);
// One run of the sleep-failure check (the timer's callback).
void wal_css_sleep_failure_check(cmnos_timer* timer, void* arg);
// The sleep-failure policy (0 to 3) and detection (value != 3).
void wal_css_set_sleep_failure_policy(uint32_t value);
// The current state (0 UP, 1 DOWN).
uint32_t wal_css_state(void);
