// The WLAN core power domain's state machine, wake votes and register guard.
#include "wlan/power/wal/wal_css_sm.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/whal_reg_write.h"
#include "rfa/rfa_api.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread.h"
#include "os/wlan_thread.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "plat_timer.h"
#include "wlan/power/wal/wal_css.h"
#include "wlan/power/wal/wal_spm.h"
#include "wlan/power/wal/wal_wdcvs.h"
#include "wlan/power/wal/wal_wmac_pm.h"
#include "wlan/power/wal/whal_css_recipe.h"
#include "whal/whal_interrupt.h"

// Powers the WLAN core's domain up and down by counting client votes. An acquire in DOWN wakes the
// domain before it returns. When the last vote goes, the awake timer is armed; its handler only
// sets the expired bit, and the next release by the RT client acts on it and tries to sleep. The
// wake interrupt and its deferred routine call registered slots, one of which raises the flag that
// the entry of UP polls. wal_css_sm_init must come before votes and registrations; vote_lock
// guards the counts and the state.
CMNOS_ASSERT_FILE("wal_css_sm.cpp");

WLAN_BSS wal_css_ctxt* g_wal_css_ctxt;
WLAN_BSS uint8_t g_wal_css_sleep_enable;
WLAN_BSS uint32_t g_wal_css_pd_missing;
WLAN_BSS wal_css_stats g_wal_css_stats;
WLAN_BSS const wal_css_ops* g_wal_css_ops;

// The pointer itself is kept, so the table must outlive its use. A missing table or entry makes
// the callers use their built-in default or skip the call.
void wal_css_ops_register(const wal_css_ops* ops) { g_wal_css_ops = ops; }

int wal_css_reg_access_allowed(void) { return wal_css_reg_access_allowed_inline(); }

void wal_css_set_mode(uint32_t value) {
  wal_css_ctxt* c = g_wal_css_ctxt;
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "CSS: mode 0x%x before the power-domain context, ignored", value);
    return;
  }
  c->mode = (uint8_t)value;
  // Only the low byte counts: 0x103 stores mode 3 and flag 0.
  c->mode_flag = (value & 0xff) != 3;
  WLAN_LOG("CSS: mode %u flag %u", c->mode, c->mode_flag);
}

namespace {
// The awake-timeout word keeps the expired mark in bit 0 and the milliseconds above it: 10 ms is
// 20, and 21 once expired.
constexpr uint32_t kExpired = 1u;
constexpr uint32_t kTimeoutShift = 1;
constexpr uint32_t kTransientDown = 2;
constexpr uint32_t kTransientUp = 24;
constexpr uint32_t kTransientAny = 255;
constexpr uint32_t kStatusPowerUpDone = 1u << 8;
constexpr uint32_t kCtrlForceWakeSet = 1u << 1;
constexpr uint32_t kCtrlForceWakeReq = 1u << 2;
constexpr uint32_t kSlotWakeComplete = 3;
constexpr uint32_t kSlotWakeClear = 9;
constexpr uint32_t kSlotForceWake = 10;
constexpr uint32_t kSleepFailEvent = 0x400000;
constexpr uint32_t kMpmWakeLine = 26;
constexpr uint32_t kMpmWakeReattachUs = 20;

// The SoC variants whose power-down keeps the always-on wake line attached.
bool mpm_wake_reattach_needed(void) {
  return !cmnos_plat_soc_is_variant_a() && !cmnos_plat_soc_is_variant_b() && !cmnos_plat_soc_is_variant_c() &&
         !cmnos_plat_soc_is_variant_d();
}
// The chips whose second power-controller block is only masked.
uint32_t pwr_ctrl_blocks_flag(void) {
  const uint32_t chip = halphy_rfa_config_device_GetChipId();
  return chip == 0x4002 || chip == 0x4007 ? 1u : 0u;
}

uint32_t timeout_ms(const wal_css_ctxt* c) { return c->awake_timeout >> kTimeoutShift; }
// Keeps the expired mark, so a new period does not cancel a sleep attempt that is already due;
// clear_expired does that separately.
void set_timeout_ms(wal_css_ctxt* c, uint32_t ms) { c->awake_timeout = (ms << kTimeoutShift) | (c->awake_timeout & kExpired); }
void clear_expired(wal_css_ctxt* c) { c->awake_timeout &= ~kExpired; }

// A slot that nobody registered is skipped silently.
void call_slot(wal_css_ctxt* c, uint32_t slot) {
  if (c->slots[slot].fn) c->slots[slot].fn(c->slots[slot].arg, slot);
}

void pkt_info(uint32_t on) {
  if (g_wal_css_ops && g_wal_css_ops->pkt_info_enable_by_requester) g_wal_css_ops->pkt_info_enable_by_requester(2, on);
}
void spm_notify(uint32_t down, uint32_t host) {
  if (g_wal_css_ops && g_wal_css_ops->spm_css_notify)
    g_wal_css_ops->spm_css_notify(down, host);
  else
    _wal_spm_css_notify(down, host);
}

WLAN_BSS timer_type g_wal_css_awake_timer;

// Restarts the awake timer, at most once per three quarters of its period.
void css_arm(wal_css_ctxt* c) {
  if (!g_wal_css_sleep_enable) return;
  uint32_t t = timeout_ms(c);
  // A host state of 1 shortens the wait to 1 ms; otherwise the short-timeout setting caps it at 3
  // ms.
  if (c->host_state == 1) t = 1;
  if (c->short_timeout && t > 3) t = 3;
  const uint32_t now = cmnos_get_time_ms();
  // With t = 10 a new arming is skipped until 8 ms have passed since the last one. The unsigned
  // difference stays right when the millisecond clock wraps, and the first arming is never
  // skipped.
  if (g_wal_css_stats.arms != 0 && now - g_wal_css_stats.last_arm_ms < t - t / 4) return;
  g_wal_css_stats.last_arm_ms = now;
  g_wal_css_stats.last_armed_timeout_ms = t;
  ++g_wal_css_stats.arms;
  // The platform timer raises bit 31 of "WLAN RT" (defined when it starts).
  timer_set_64(&g_wal_css_awake_timer, t, 0, T_MSEC);
}

// Needs vote_lock held. Returns busy while sleep is off, the hardware is busy or a counted client
// has unmatched acquires. A return of 0 means only that the machine was asked: the power-off may
// have been refused, so the caller must look at the state.
uint32_t css_try_sleep(wal_css_ctxt* c) {
  if (!g_wal_css_sleep_enable) {
    WLAN_LOG("CSS: sleep disabled");
    return WAL_CSS_SLEEP_BUSY;
  }
  if (whal_css_busy()) {
    WLAN_LOG("CSS: domain busy");
    return WAL_CSS_SLEEP_BUSY;
  }
  for (uint32_t i = 0; i < WAL_CSS_CLIENTS; ++i) {
    const wal_css_client& cl = c->clients[i];
    const uint32_t need = WAL_CSS_CLIENT_FLAG_ENABLED | WAL_CSS_CLIENT_FLAG_COUNTED;
    if ((cl.flags & need) == need && cl.acquire_cnt != cl.release_cnt) {
      WLAN_LOG("CSS: client %u holds the domain", i);
      return WAL_CSS_SLEEP_BUSY;
    }
  }
  // Both are switched on before the power goes. They stay on through DOWN and are undone by the RT
  // client's next acquire, or right here when the machine is still in UP.
  pkt_info(1);
  wdiag_buf_mode_hold(1);
  sm_dispatch(c->sm, &c->sm_inst, c, WAL_CSS_EVENT_SLEEP, 0, nullptr);
  if (sm_inst_current(c->sm_inst) == WAL_CSS_STATE_UP) {
    pkt_info(0);
    wdiag_buf_mode_release(1);
  }
  return 0;
}

// Registered on entering UP and withdrawn on entering DOWN, so the two threads owe no heartbeat
// while the domain is off. A thread that is not found is skipped.
void heartbeats(bool on) {
  static const char* const kThreads[] = {"WLAN RT", "WLAN BE"};
  for (const char* name : kThreads) {
    cmnos_thread_ctxt* t = cmnos_thread_find_by_name(name);
    if (!t) continue;
    if (on)
      cmnos_dog_hb_register(t);
    else
      cmnos_dog_hb_deregister(t);
  }
}

void force_wake_fix(void) {
  const uint32_t v = whal_css_ctrl_read();
  // Only a request bit without its set bit is completed: 0x4 becomes 0x6, while 0x6 is left alone.
  if ((v & kCtrlForceWakeReq) && !(v & kCtrlForceWakeSet)) whal_css_ctrl_write(v | kCtrlForceWakeSet);
}

// ---- the machine ----

void css_up_entry(void* ctx) {
  wal_css_ctxt* c = (wal_css_ctxt*)ctx;
  const uint64_t start = cmnos_get_time_us64();
  g_wal_css_stats.up_ms = cmnos_get_time_ms();
  platform_check_wlan_rails_status_if();
  heartbeats(true);
  (void)platform_transient_state_req_if(kTransientUp, 1, kTransientAny);
  bool woke = false;
  // The wait is bounded by rounds. The flag is raised by the wake interrupt's slot 3, and the
  // acquire load here pairs with the release store there.
  for (uint32_t i = 0; i < WAL_CSS_WAKE_ROUNDS; ++i) {
    if (__atomic_load_n(&c->wake_complete, __ATOMIC_ACQUIRE) & 1u) {
      woke = true;
      break;
    }
    cmnos_delay_us(WAL_CSS_WAKE_ROUND_US);
  }
  // The flag is read once more, as it may have been raised during the last delay.
  if (!woke && !(__atomic_load_n(&c->wake_complete, __ATOMIC_ACQUIRE) & 1u)) {
    uint32_t status = 0;
    whal_css_get_wakeup_irq_status(&status);
    WLAN_ERR("CSS: wake complete missing, status 0x%x", status);
    // A missing flag alone is tolerated: when the status register shows that power-up is done, the
    // sequence goes on. Otherwise the state is dumped and register access blocked.
    if (!(status & kStatusPowerUpDone)) {
      whal_css_dump_status(100, 100);
      uint32_t level = 0;
      if (cmnos_plat_read_sw_ctrl_gpio(&level))
        WLAN_LOG("CSS: CSS GPIO WLAN_SW_CTRL_GPIO status after css_wakeup: %d\n", level);
      whal_css_power_failure_dump();
      // From here on acquires and releases return at once without counting, and the acquire that
      // started this wake asserts.
      c->reg_access_blocked = 1;
      return;
    }
  }
  A_ASSERT(whal_css_power_ctrl(1) == 0);
  // The wake request of the connectivity subsystem that the exit of DOWN raised.
  if (!g_wal_css_pd_missing)
    (void)_whal_css_wakeup_torq(0, 0);
  else if (!(whal_css_ctrl_read() & kCtrlForceWakeReq))
    (void)_whal_css_wakeup_torq(1, 0);
  ccpm_pwr_ctrl_blocks_init_if(wlan_hwio_base, pwr_ctrl_blocks_flag());
  (void)platform_transient_state_req_if(kTransientUp, 0, kTransientAny);
  WLAN_LOG("CSS: CSS_UP recipe_duration: %lu\n", (unsigned long)(cmnos_get_time_us64() - start));
  if (g_wal_css_ops && g_wal_css_ops->wdcvs_css_up_reset)
    g_wal_css_ops->wdcvs_css_up_reset();
  else
    wal_wdcvs_css_up_reset();
}
void css_up_exit(void*) { g_wal_css_stats.cum_up_ms += cmnos_get_time_ms() - g_wal_css_stats.up_ms; }
int css_up_event(void* ctx, uint16_t event, uint16_t, void*) {
  wal_css_ctxt* c = (wal_css_ctxt*)ctx;
  if (event == WAL_CSS_EVENT_WAKE) return 1;
  if (event != WAL_CSS_EVENT_SLEEP) {
    WLAN_LOG("CSS: UP ignores event %u", event);
    return 0;
  }
  // The entry of DOWN subtracts this from the clock to log how long the power-off took.
  g_wal_css_stats.down_req_us = cmnos_get_time_us64();
  (void)platform_transient_state_req_if(kTransientDown, 1, kTransientAny);
  // The power is cut before the transition, so a refusal leaves the machine in UP without running
  // its exit. css_try_sleep sees that from the state.
  if (whal_css_power_ctrl(0) == WHAL_CSS_POWER_OFF_REFUSED)
    WLAN_ERR("CSS: power-off refused, staying up");
  else
    sm_transition_to(c->sm, &c->sm_inst, c, WAL_CSS_STATE_DOWN);
  (void)platform_transient_state_req_if(kTransientDown, 0, kTransientAny);
  return 1;
}
void css_down_entry(void* ctx) {
  wal_css_ctxt* c = (wal_css_ctxt*)ctx;
  ++g_wal_css_stats.power_downs;
  g_wal_css_stats.down_ms = cmnos_get_time_ms();
  if (mpm_wake_reattach_needed()) {
    cmnos_isr_attach(kMpmWakeLine, 1, nullptr);
    cmnos_delay_us(kMpmWakeReattachUs);
    cmnos_isr_attach(kMpmWakeLine, 0, nullptr);
    cmnos_intr_unmask_inum(kMpmWakeLine);
  }
  platform_check_wlan_rails_status_if();
  // wal_sr_wakeup_dsr rewrites the same mask under this lock, so register and saved copy are
  // changed together.
  cmnos_rmutex_lock(&c->intr_lock);
  whal_css_wakeup_irq_ack(WHAL_CSS_WAKEUP_ALL);
  c->wakeup_irq_enable = WHAL_CSS_WAKEUP_ALL;
  cmnos_rmutex_unlock(&c->intr_lock);
  WLAN_LOG("CSS: CSS_DOWN recipe_duration: %lu\n",
           (unsigned long)(cmnos_get_time_us64() - g_wal_css_stats.down_req_us));
  spm_notify(1, c->host_state);
  g_wal_css_stats.down_req_us = 0;
  heartbeats(false);
}
// Leaving DOWN raises the wake request, which has to precede the entry of UP, since that waits for
// the wake to complete.
void css_down_exit(void*) {
  (void)_whal_css_wakeup_torq(g_wal_css_pd_missing, 1);
  g_wal_css_stats.cum_down_ms += cmnos_get_time_ms() - g_wal_css_stats.down_ms;
}
int css_down_event(void* ctx, uint16_t event, uint16_t, void*) {
  wal_css_ctxt* c = (wal_css_ctxt*)ctx;
  if (event == WAL_CSS_EVENT_SLEEP) return 1;
  if (event != WAL_CSS_EVENT_WAKE) {
    WLAN_LOG("CSS: DOWN ignores event %u", event);
    return 0;
  }
  // The notice and the driver's wake request go out while the machine is still in DOWN, before the
  // transition starts the power-up.
  spm_notify(0, c->host_state);
  if (g_wal_css_ops && g_wal_css_ops->drv_wake_request)
    g_wal_css_ops->drv_wake_request();
  else
    platform_drv_wake_request_if();
  sm_transition_to(c->sm, &c->sm_inst, c, WAL_CSS_STATE_UP);
  return 1;
}

constexpr sm_state_row kCssStates[] = {
    {WAL_CSS_STATE_UP, css_up_entry, css_up_exit, css_up_event},
    {WAL_CSS_STATE_DOWN, css_down_entry, css_down_exit, css_down_event},
};
constexpr sm_desc kCssDesc = {WAL_CSS_STATE_UP, 2, kCssStates};

// Slot 3 raises the flag in the interrupt and slot 9 clears it in the deferred routine, so the
// flag is down again before the next wake.
void css_wake_flag_slot(void* arg, uint32_t slot) {
  wal_css_ctxt* c = (wal_css_ctxt*)arg;
  // Raised from the wake interrupt's handler, read by the machine's thread.
  if (slot == kSlotWakeComplete)
    __atomic_store_n(&c->wake_complete, 1u, __ATOMIC_RELEASE);
  else if (slot == kSlotWakeClear)
    __atomic_store_n(&c->wake_complete, 0u, __ATOMIC_RELEASE);
  else
    WLAN_LOG("CSS: wake flag slot %u", slot);
}
}  // namespace

void wal_css_sm_init(void) {
  // The context is made once; a second call asserts.
  A_ASSERT(g_wal_css_ctxt == nullptr);
  wal_css_ctxt* c = (wal_css_ctxt*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wal_css_ctxt));
  A_ASSERT(c != nullptr);
  memset((void*)c, 0, sizeof(*c));
  whal_css_recipe_state_clear();
  for (uint32_t i = 0; i < WAL_CSS_CLIENTS; ++i) c->clients[i].number = i + 1;
  // Clients 0 and 1 start without these flags. A vote by a client that is not enabled asserts, so
  // they must be enabled before they vote.
  for (uint32_t i = 2; i < WAL_CSS_CLIENTS; ++i)
    c->clients[i].flags |= WAL_CSS_CLIENT_FLAG_ENABLED | WAL_CSS_CLIENT_FLAG_COUNTED;
  cmnos_rmutex_init(&c->vote_lock);
  cmnos_rmutex_init(&c->intr_lock);
  c->sm = sm_shared_create_by_arena(4, 0, WAL_CSS_SM_ID, &kCssDesc, nullptr, nullptr);
  sm_instance_init(c->sm, &c->sm_inst);
  c->awake_timeout = 100u << kTimeoutShift;
  // Same layout as the awake-timeout word: 10000 ms above bit 0, which here tells that the
  // sleep-failure timer is armed.
  c->sleep_fail_word = 10000u << kTimeoutShift;
  c->sleep_fail_detect = 1;
  cmnos_timer_setfn(&c->sleep_fail_timer, wal_css_sleep_failure_check, c);
  __atomic_store_n(&c->wake_complete, 0u, __ATOMIC_RELEASE);
  // Published only when locks, machine and defaults are ready. It has to come before the votes and
  // slot registrations below, which reach the context through this pointer.
  g_wal_css_ctxt = c;
  memset(&g_wal_css_stats, 0, sizeof(g_wal_css_stats));
  // Set after the clearing, because the exit of UP subtracts it to add up the time spent there.
  g_wal_css_stats.up_ms = cmnos_get_time_ms();
  const uint32_t threads = (1u << WLAN_THREAD_RT) | (1u << WLAN_THREAD_BE);
  (void)wlan_thread_notify_register(WAL_CSS_THREAD_EVENT_IDLE, 0, threads, wal_css_thread_event_handler, c);
  (void)wlan_thread_notify_register(WAL_CSS_THREAD_EVENT_WOKEN, 0, threads, wal_css_thread_event_handler, c);
  // Both threads start with a vote of their own. Their idle events release it and their woken
  // events take it again, so acquires and releases stay paired.
  wal_css_acquire_lock(WAL_CSS_CLIENT_RT);
  wal_css_acquire_lock(WAL_CSS_CLIENT_BE);
  wal_sr_wakeup_notify_register(kSlotWakeComplete, css_wake_flag_slot, c);
  wal_sr_wakeup_notify_register(kSlotWakeClear, css_wake_flag_slot, c);
  wal_sr_wakeup_notify_register(kSlotForceWake, wal_sr_wakeup_force_wake_handler, c);
  // The recipe's low-power callbacks, no wake request to the connectivity
  // subsystem, the power switch set for the platform power device.
  whal_css_recipe_callbacks_init();
  whal_css_set_wake_req(0);
  whal_css_power_switch_config(g_wal_css_pd_missing);
}

void wal_css_sleep_enable_set(void) {
  if (!g_wal_css_sleep_enable) WLAN_LOG("CSS: sleep enabled");
  g_wal_css_sleep_enable = 1;
  // Every client may have let the domain go while its sleep was still off
  // (the MACs in idle power save, the threads idle): the awake timer, which
  // no later release would start, starts now.
  wal_css_ctxt* c = g_wal_css_ctxt;
  if (!c || c->reg_access_blocked) return;
  cmnos_rmutex_lock(&c->vote_lock);
  if (c->hold_cnt == 0 && sm_inst_current(c->sm_inst) == WAL_CSS_STATE_UP) css_arm(c);
  cmnos_rmutex_unlock(&c->vote_lock);
}

// Without a context the domain is reported as UP.
uint32_t wal_css_state(void) { return g_wal_css_ctxt ? (uint32_t)sm_inst_current(g_wal_css_ctxt->sm_inst) : (uint32_t)WAL_CSS_STATE_UP; }

// When it returns normally, the domain is in UP and stays there until the matching release. The
// wake runs inside the call, with vote_lock held, so other voters wait until it has ended.
void wal_css_acquire_lock(uint32_t client) {
  A_ASSERT(client < WAL_CSS_CLIENTS);
  wal_css_ctxt* c = g_wal_css_ctxt;
  A_ASSERT(c != nullptr);
  if (c->reg_access_blocked) return;
  cmnos_rmutex_lock(&c->vote_lock);
  A_ASSERT(c->clients[client].flags & WAL_CSS_CLIENT_FLAG_ENABLED);
  ++c->clients[client].acquire_cnt;
  ++c->hold_cnt;
  A_ASSERT(c->hold_cnt >= 0);
  if (sm_inst_current(c->sm_inst) == WAL_CSS_STATE_DOWN) {
    sm_dispatch(c->sm, &c->sm_inst, c, WAL_CSS_EVENT_WAKE, 0, nullptr);
    A_ASSERT(sm_inst_current(c->sm_inst) == WAL_CSS_STATE_UP);
    // The entry of UP sets this when the power-up fails. The lock is given back before the assert
    // so that it is not left held.
    if (c->reg_access_blocked) {
      cmnos_rmutex_unlock(&c->vote_lock);
      A_ASSERT_FAIL();
      return;
    }
  }
  // Undoes what css_try_sleep switched on before the domain went down.
  if (client == WAL_CSS_CLIENT_RT && g_wal_css_sleep_enable) {
    wdiag_buf_mode_release(1);
    pkt_info(0);
  }
  cmnos_rmutex_unlock(&c->vote_lock);
}

// Drops one vote. Only the RT client can power the domain down, and only after the awake timer has
// expired; the others at most arm the timer. A release without a hold asserts.
void wal_css_release_lock(uint32_t client) {
  A_ASSERT(client < WAL_CSS_CLIENTS);
  wal_css_ctxt* c = g_wal_css_ctxt;
  A_ASSERT(c != nullptr);
  if (c->reg_access_blocked) return;
  cmnos_rmutex_lock(&c->vote_lock);
  A_ASSERT(c->clients[client].flags & WAL_CSS_CLIENT_FLAG_ENABLED);
  ++c->clients[client].release_cnt;
  A_ASSERT(c->hold_cnt > 0);
  --c->hold_cnt;
  if (client != WAL_CSS_CLIENT_RT) {
    // A release by another client sets the period to 10 ms, in place of the 100 ms the context
    // starts with.
    set_timeout_ms(c, 10);
    if (c->hold_cnt == 0) css_arm(c);
  } else if (!(c->awake_timeout & kExpired)) {
    if (c->hold_cnt == 0) css_arm(c);
  } else {
    // The expired mark is set, so this release is the one that tries to sleep.
    const uint32_t r = css_try_sleep(c);
    if (r == 0) {
      set_timeout_ms(c, 10);
      clear_expired(c);
      // Still in UP after a result of 0 means that the power-off was refused, so the timer is
      // armed for another attempt.
      if (sm_inst_current(c->sm_inst) != WAL_CSS_STATE_DOWN && c->hold_cnt == 0) css_arm(c);
    } else if (r == WAL_CSS_SLEEP_BUSY) {
      // A busy domain is given 20 ms instead of 10 before the next attempt.
      set_timeout_ms(c, 20);
      clear_expired(c);
      if (c->hold_cnt == 0) css_arm(c);
    } else {
      WLAN_LOG("CSS: sleep attempt result %u", r);
      clear_expired(c);
    }
  }
  cmnos_rmutex_unlock(&c->vote_lock);
}

// Runs on the RT thread, which still has its own vote, so it only marks the timeout. The sleep is
// tried when that thread goes idle and releases.
int wal_css_awake_timeout_handler(void*) {
  wal_css_ctxt* c = g_wal_css_ctxt;
  if (!c) return 1;
  timer_stop(&g_wal_css_awake_timer);
  A_ASSERT(cmnos_thread_self_id() == WLAN_THREAD_RT);
  c->awake_timeout |= kExpired;
  WLAN_LOG("CSS: awake timeout at %u ms", cmnos_get_time_ms());
  return 1;
}

// Turns a thread's idle and woken events into its vote: index 0 is the RT client and 1 the BE
// client. The idle event of RT also starts or stops the sleep-failure timer.
void wal_css_thread_event_handler(void*, uint32_t event, uint32_t, int32_t thread_idx) {
  A_ASSERT(thread_idx >= 0 && thread_idx <= 1);
  wal_css_ctxt* c = g_wal_css_ctxt;
  if (!c) return;
  if (event == WAL_CSS_THREAD_EVENT_IDLE) {
    if (thread_idx == 1) {
      wal_css_release_lock(WAL_CSS_CLIENT_BE);
      return;
    }
    wal_css_release_lock(WAL_CSS_CLIENT_RT);
    if (!g_wal_css_sleep_enable) return;
    const bool ready = g_wal_css_ops && g_wal_css_ops->all_macs_ready_for_host_sleep
                           ? g_wal_css_ops->all_macs_ready_for_host_sleep()
                           : !g_wal_pm_root || wal_pm_all_macs_ready_for_host_sleep();
    // The domain's state and the host's are the vote lock's: other threads
    // vote and report the host's state while "WLAN RT" goes idle.
    cmnos_rmutex_lock(&c->vote_lock);
    // The vote has just been dropped, yet the domain is still up although the host sleeps and the
    // MACs are ready: the watch for a failed sleep begins.
    if (sm_inst_current(c->sm_inst) == WAL_CSS_STATE_UP && c->host_state == 1 && ready) {
      // Bit 0 keeps later idle events from restarting a running timer, which would push its expiry
      // back again and again.
      if (!(c->sleep_fail_word & 1u)) {
        cmnos_timer_arm(&c->sleep_fail_timer, (uint64_t)(c->sleep_fail_word >> 1) * 1000, 0);
        c->sleep_fail_word |= 1u;
      }
    } else {
      if (c->sleep_fail_word & 1u) {
        (void)cmnos_timer_disarm(&c->sleep_fail_timer);
        c->sleep_fail_word &= ~1u;
      }
      // Once the conditions no longer hold, the strikes counted so far are dropped too.
      c->sleep_fail_cnt = 0;
    }
    cmnos_rmutex_unlock(&c->vote_lock);
    return;
  }
  if (event == WAL_CSS_THREAD_EVENT_WOKEN) {
    cmnos_rmutex_lock(&c->vote_lock);
    // Read before this thread takes its own vote: zero means that nobody held the domain, so the
    // wake-up source is worth logging.
    const bool unheld = c->hold_cnt == 0;
    cmnos_rmutex_unlock(&c->vote_lock);
    if (unheld) {
      uint32_t st = 0;
      whal_css_get_wakeup_irq_status(&st);
      WLAN_LOG("CSS: woken ctrl 0x%x status 0x%x", whal_css_ctrl_read(), st);
    }
    wal_css_acquire_lock(thread_idx == 0 ? WAL_CSS_CLIENT_RT : WAL_CSS_CLIENT_BE);
    force_wake_fix();
    return;
  }
  WLAN_LOG("CSS: thread event %u", event);
}

namespace {
WLAN_BSS wlan_thread_pd_ops g_wal_css_thread_pd_ops;

// "WLAN RT"'s start values: the sleep-failure timer word, the awake-timeout
// word and the sleep-failure policy.
void css_start_values(uint32_t sleep_fail_word, uint32_t awake_timeout_word, uint32_t policy) {
  wal_css_ctxt* c = g_wal_css_ctxt;
  if (!c) return;
  cmnos_rmutex_lock(&c->vote_lock);
  // Bit 0 of both words is run-time state, timer armed and timeout expired, so it is never taken
  // from the caller's values.
  c->sleep_fail_word = sleep_fail_word & ~1u;
  c->awake_timeout = awake_timeout_word & ~kExpired;
  c->sleep_fail_policy = (uint8_t)policy;
  cmnos_rmutex_unlock(&c->vote_lock);
}
uint32_t css_wake_status(void) {
  uint32_t st = 0;
  whal_css_get_wakeup_irq_status(&st);
  return st;
}
// The wake-up interrupt's callback for one status bit: the slot it names.
void css_irq_slot(uint32_t slot) {
  if (g_wal_css_ctxt) call_slot(g_wal_css_ctxt, slot);
}
}  // namespace

// Hands the thread layer addresses inside the context, so it must run after wal_css_sm_init, and
// the context must stay in place afterwards.
void wal_css_thread_pd_register(void) {
  wal_css_ctxt* c = g_wal_css_ctxt;
  A_ASSERT(c != nullptr);
  wlan_thread_pd_ops& o = g_wal_css_thread_pd_ops;
  o.reg_access_allowed = wal_css_reg_access_allowed;
  o.pd_mutex = &c->intr_lock;
  o.pd_wake_mask = &c->wakeup_irq_enable;
  o.pd_wake_mask_write = whal_css_wakeup_irq_ack;
  o.pd_wakeup = whal_css_wakeup_irq_clear;
  o.pd_values_set = css_start_values;
  o.pd_timer = &g_wal_css_awake_timer;
  o.pd_awake_timer_prepare = nullptr;  // the sleep-failure timer is set up with the context
  o.pd_wake_status_read = css_wake_status;
  o.pd_wake_irq_count = &g_wal_css_stats.irqs;
  for (auto& cb : o.pd_callback) cb = css_irq_slot;
  wlan_thread_pd_ops_register(&o);
  wlan_thread_dsr_register(WLAN_THREAD_SLOT_PD_AWAKE_TIMEOUT, wal_css_awake_timeout_handler, c);
  wlan_thread_dsr_register(WLAN_THREAD_SLOT_SR_WAKEUP_DSR, wal_sr_wakeup_dsr, c);
}

void wal_sr_wakeup_notify_register(uint32_t slot, wal_css_notify_fn fn, void* arg) {
  wal_css_ctxt* c = g_wal_css_ctxt;
  A_ASSERT(c != nullptr && slot < WAL_CSS_NOTIFY_SLOTS);
  // A slot takes one callback for good: a second registration asserts instead of replacing the
  // first.
  A_ASSERT(c->slots[slot].fn == nullptr);
  c->slots[slot].fn = fn;
  c->slots[slot].arg = arg;
}

void wal_sr_wakeup_notify_clients(uint32_t host_state) {
  wal_css_ctxt* c = g_wal_css_ctxt;
  if (!c) return;
  cmnos_rmutex_lock(&c->vote_lock);
  c->host_state = host_state;
  // The lock is released before the three slots are called, so their callbacks do not run under
  // it.
  cmnos_rmutex_unlock(&c->vote_lock);
  call_slot(c, 15);
  call_slot(c, 16);
  call_slot(c, 17);
}

namespace {
// The three tables are read by the same index. Status bit 8, power-up done, calls slot 3 in the
// interrupt and slot 9 in the deferred routine, which raise and clear the wake-complete flag; bit
// 1 leads to slot 10, the force-wake handler.
constexpr uint32_t kIrqBits[4] = {1, 6, 7, 8};
constexpr uint32_t kIrqSlots[4] = {4, 0, 1, 3};
constexpr uint32_t kDsrSlots[4] = {10, 6, 7, 9};
}  // namespace

void wal_sr_wakeup_irq_handler(void) {
  wal_css_ctxt* c = g_wal_css_ctxt;
  if (!c) return;
  ++g_wal_css_stats.irqs;
  uint32_t st = 0;
  whal_css_get_wakeup_irq_status(&st);
  uint32_t served = 0;
  for (uint32_t i = 0; i < 4; ++i)
    if (st & (1u << kIrqBits[i])) {
      call_slot(c, kIrqSlots[i]);
      served |= 1u << kIrqBits[i];
    }
  // Served sources are masked until the deferred routine has cleared them: a mask of 0x7FE with
  // status 0x100 becomes 0x6FE. Their status bits are left set for that routine to read.
  c->wakeup_irq_enable &= ~served;
  whal_css_wakeup_irq_ack(c->wakeup_irq_enable);
}

int wal_sr_wakeup_dsr(void*) {
  wal_css_ctxt* c = g_wal_css_ctxt;
  if (!c) return 1;
  cmnos_rmutex_lock(&c->intr_lock);
  ++g_wal_css_stats.dsr_runs;
  uint32_t st = 0;
  whal_css_get_wakeup_irq_status(&st);
  WLAN_LOG("CSS: wakeup dsr %u ctrl 0x%x status 0x%x", g_wal_css_stats.dsr_runs, whal_css_ctrl_read(), st);
  // The domain must have been powered up by an acquire before this routine runs.
  A_ASSERT(sm_inst_current(c->sm_inst) == WAL_CSS_STATE_UP);
  // Bit 0 has no slot; it counts as handled so that it is cleared without an error.
  uint32_t handled = st & 1u;
  for (uint32_t i = 0; i < 4; ++i)
    if (st & (1u << kIrqBits[i])) {
      handled |= 1u << kIrqBits[i];
      call_slot(c, kDsrSlots[i]);
    }
  whal_css_wakeup_irq_clear(handled);
  // Sources without a slot are reported and dumped but also cleared, so they do not stay pending.
  if (st & ~handled) {
    WLAN_ERR("CSS: unhandled wakeup sources 0x%x (%u)", st & ~handled, g_wal_css_stats.dsr_runs);
    whal_css_dump_status(2, 0);
    whal_css_wakeup_irq_clear(st & ~handled);
  }
  // Opens bits 1 to 10 again, after the clearing, so that sources already dealt with do not
  // interrupt once more.
  whal_css_wakeup_irq_ack(0x7FE);
  c->wakeup_irq_enable = 0x7FE;
  whal_css_get_wakeup_irq_status(&st);
  if (st) WLAN_LOG("CSS: wakeup status after dsr 0x%x", st);
  cmnos_rmutex_unlock(&c->intr_lock);
  return 1;
}

void wal_sr_wakeup_force_wake_handler(void*, uint32_t slot) {
  A_ASSERT(slot == kSlotForceWake);
  force_wake_fix();
}

// Runs when the sleep-failure timer expires and collects the clients that still hold the domain,
// one mask bit each. Three strikes without a reset in between call the failure policy.
void wal_css_sleep_failure_check(cmnos_timer*, void* arg) {
  wal_css_ctxt* c = (wal_css_ctxt*)arg;
  uint32_t mask = 0;
  for (uint32_t i = 0; i < WAL_CSS_CLIENTS; ++i) {
    const wal_css_client& cl = c->clients[i];
    const uint32_t need = WAL_CSS_CLIENT_FLAG_ENABLED | WAL_CSS_CLIENT_FLAG_COUNTED;
    if (i == 5 || (cl.flags & need) != need || cl.acquire_cnt == cl.release_cnt) continue;
    // The RT client may have one vote outstanding; only a second one makes it a holder.
    if (i == WAL_CSS_CLIENT_RT && cl.acquire_cnt - cl.release_cnt <= 1) continue;
    if (i == 0) call_slot(c, 12);
    if (i == 1) call_slot(c, 13);
    mask |= 1u << i;
  }
  WLAN_LOG("CSS: sleep failure check mask 0x%x", mask);
  if (c->sleep_fail_detect) {
    // An empty mask means that nobody holds the domain and it is up all the same: cause 0. A mask
    // of 1 to 3 names only clients 0 and 1 and resets the count. A higher one, such as 0x8 for
    // client 3, gives cause 1. Both causes share one count, and comparing with exactly 3 reports a
    // lasting failure once.
    if (mask == 0) {
      if (++c->sleep_fail_cnt == 3) wal_css_handle_sleep_failure(0);
    } else if (mask <= 3) {
      c->sleep_fail_cnt = 0;
    } else if (++c->sleep_fail_cnt == 3) {
      wal_css_handle_sleep_failure(1);
    }
  }
  c->sleep_fail_word &= ~1u;
  cmnos_timer_arm(&c->sleep_fail_timer, (uint64_t)(c->sleep_fail_word >> 1) * 1000, 0);
}

// Policies 0 and 2 assert, 1 delivers an event carrying the cause when the ops table has that
// entry, and 3 stops further detection. Other values do nothing.
void wal_css_handle_sleep_failure(uint32_t cause) {
  wal_css_ctxt* c = g_wal_css_ctxt;
  if (!c) return;
  switch (c->sleep_fail_policy) {
    case 0:
    case 2:
      WLAN_ERR("CSS: domain failed to sleep, cause %u", cause);
      A_ASSERT_FAIL();
      break;
    case 1:
      if (g_wal_css_ops && g_wal_css_ops->deliver_pdev_event) g_wal_css_ops->deliver_pdev_event(kSleepFailEvent, cause);
      break;
    case 3:
      c->sleep_fail_detect = 0;
      break;
    default:
      break;
  }
}

void wal_css_set_sleep_failure_policy(uint32_t value) {
  wal_css_ctxt* c = g_wal_css_ctxt;
  if (!c) return;
  c->sleep_fail_policy = (uint8_t)value;
  // Policy 3 stops the strike counting at once, without waiting for a first failure; choosing
  // another policy starts it again.
  c->sleep_fail_detect = value != 3;
}
