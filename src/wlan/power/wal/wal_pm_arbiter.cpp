// WAL power requests and the requester arbiter (wal_pm_arbiter.h).
//
// A request records the vote of one requester in the MAC's record, resolves
// the record (holders list empty: sleep; else awake) and hands the outcome
// to the WMAC power state machine: while someone holds, the machine is
// woken (event 4, after event 6 from hardware DTIM), moved to the
// hardware-DTIM awake state (6) or to partial awake (10); when none holds,
// the vdevs on the MAC choose hardware DTIM (a lone station), IMPS (no vdev,
// or a lone access point in state 3) or software DTIM (only stations).
#include "wlan/power/wal/wal_pm_arbiter.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "whal/whal_beacon.h"
#include "whal/whal_wmac_recipes.h"
#include "wlan/power/wal/wal_wmac_pm.h"

// Keeps each MAC's votes and turns every change into a power decision. A vote that is not deferred
// moves its requester between the two lists of the MAC record, and the lists then lead to
// resolve_awake or resolve_sleep, which send state machine events or arm timers. The context has
// to be created first, then each MAC attached, and only then can votes be recorded. The history
// sampler and the vote registry trace the same votes for debugging and do not influence the
// outcome.
CMNOS_ASSERT_FILE("wal_pm_arbiter.cpp");

WLAN_BSS wal_pm_arbiter_ctxt* g_wal_pm_arbiter_ctxt;
WLAN_BSS wal_pm_upper_debug_fn g_wal_pm_upper_debug;
WLAN_BSS wal_pm_upper_dump_fn g_wal_pm_upper_dump;

void wal_pm_arbiter_register_debug_hooks(wal_pm_upper_debug_fn debug, wal_pm_upper_dump_fn dump_holders) {
  g_wal_pm_upper_debug = debug;
  g_wal_pm_upper_dump = dump_holders;
}
wal_pm_upper_debug_fn wal_pm_arbiter_upper_debug_hook(void) { return g_wal_pm_upper_debug; }
wal_pm_upper_dump_fn wal_pm_arbiter_upper_dump_hook(void) { return g_wal_pm_upper_dump; }

namespace {

// Indexed by requester id, so the order has to follow the WAL_PM_ARB_REQ_ID values.
constexpr const char* kRequesterNames[WAL_PM_ARB_REQUESTERS] = {
    "WAL_PM_ARB_REQ_ID_HW_DTIM_CLIENT",       "WAL_PM_ARB_REQ_ID_SW_DTIM_CLIENT", "WAL_PM_ARB_REQ_ID_PARTIAL_AWAKE_CLIENT",
    "WAL_PM_ARB_REQ_ID_WLAN_PM_ARB",          "WAL_PM_ARB_REQ_ID_WAL_CLIENT",     "WAL_PM_ARB_REQ_ID_WOW_CLIENT",
};
constexpr uint32_t kVdevStateImps = 3;  // an access point's state word that allows IMPS
constexpr uint32_t kReevalActiveMs = 2;
constexpr uint32_t kReevalRetryMs = 5;
constexpr uint32_t kImpsMs = 1;

// Walks the links rather than the nodes, so removing the head needs no special case.
void unlink(wal_pm_requester** head, wal_pm_requester* r) {
  for (wal_pm_requester** p = head; *p; p = &(*p)->next)
    if (*p == r) {
      *p = r->next;
      r->next = nullptr;
      return;
    }
  A_ASSERT(0);  // a requester is always on one of its MAC's lists
}
void push(wal_pm_requester** head, wal_pm_requester* r) {
  r->next = *head;
  *head = r;
}

// The flag, the mask bit and the list describe one fact and change together. Requester 4, for
// example, sets mask bit 0x10. The requester must be on the others list, or unlink asserts.
void become_holder(wal_pm_arb_mac* m, wal_pm_requester* r) {
  r->flags |= WAL_PM_REQ_FLAG_HOLDING;
  __atomic_fetch_or(&m->holder_mask, 1u << r->id, __ATOMIC_RELAXED);
  unlink(&m->others, r);
  push(&m->holders, r);
}
void stop_holding(wal_pm_arb_mac* m, wal_pm_requester* r) {
  r->flags &= ~WAL_PM_REQ_FLAG_HOLDING;
  __atomic_fetch_and(&m->holder_mask, ~(1u << r->id), __ATOMIC_RELAXED);
  unlink(&m->holders, r);
  push(&m->others, r);
}

// The history timer runs on the pdev's thread like the machine's timers,
// while votes come from any thread: the armed bit and the holder mask, which
// that timer reads, are changed and read atomically.
bool hist_armed(const wal_pm_arb_mac* m) {
  return (__atomic_load_n(&m->flags, __ATOMIC_RELAXED) & WAL_PM_ARB_FLAG_HIST_ARMED) != 0;
}
void hist_arm(wal_pm_arb_mac* m) {
  if (hist_armed(m)) return;
  // The bit is set before the request goes to the pdev's thread, because
  // wal_pm_arbiter_history_timer arms nothing while the bit is clear.
  __atomic_fetch_or(&m->flags, WAL_PM_ARB_FLAG_HIST_ARMED, __ATOMIC_RELAXED);
  wal_pm_forward_history_timer(m->pdev, 1);
}
void hist_disarm(wal_pm_arb_mac* m) {
  if (!hist_armed(m)) return;
  // Clearing the bit first keeps a timeout that runs before the forwarded disarm from arming the
  // timer again.
  __atomic_fetch_and(&m->flags, ~(uint32_t)WAL_PM_ARB_FLAG_HIST_ARMED, __ATOMIC_RELAXED);
  wal_pm_forward_history_timer(m->pdev, 0);
}

// Records the vote; false when a simple requester's vote is redundant.
void record_vote(wal_pm_arb_mac* m, wal_pm_requester* r, uint32_t op) {
  // A counting requester holds exactly while its two counts differ. Two holds and two releases
  // give 1/0, 2/0, 2/1 and 2/2: the first hold makes it a holder and only the last release ends
  // that.
  if (r->flags & WAL_PM_REQ_FLAG_COUNTING) {
    if (op == WAL_PM_REQ_HOLD) {
      // Tested before the increment: equal counts mean that this is the first outstanding hold.
      if (r->acquire_cnt == r->release_cnt) become_holder(m, r);
      ++r->acquire_cnt;
    } else {
      A_ASSERT(r->acquire_cnt != r->release_cnt);  // a release without a hold
      ++r->release_cnt;
      if (r->acquire_cnt == r->release_cnt) stop_holding(m, r);
    }
    return;
  }
  const bool holding = r->flags & WAL_PM_REQ_FLAG_HOLDING;
  // A redundant vote of a simple requester changes neither counts nor lists, yet wal_pm_request
  // still resolves the record afterwards.
  if (op == WAL_PM_REQ_HOLD && holding) {
    WLAN_PRINTF(MSG_LEGACY_MED, "wal_pm_request: %s already holds", r->name);
    return;
  }
  if (op == WAL_PM_REQ_RELEASE && !holding) {
    WLAN_PRINTF(MSG_LEGACY_MED, "wal_pm_request: %s does not hold", r->name);
    return;
  }
  if (op == WAL_PM_REQ_HOLD) {
    ++r->acquire_cnt;
    become_holder(m, r);
  } else {
    ++r->release_cnt;
    stop_holding(m, r);
  }
}

struct vdev_counts {
  uint32_t up, sta, ap_imps;
  uint8_t sta_dtim_policy;
};
// Counts only vdevs that are up and not NDI, so a station beside an NDI vdev still counts as
// alone. The DTIM policy is that of the last station on the list and speaks for the MAC only when
// there is a single station.
vdev_counts count_vdevs(const wal_pdev* pdev) {
  vdev_counts c{};
  for (const wal_vdev* v = pdev->vdev_head; v; v = v->next_on_pdev) {
    if (!(v->flags & WAL_VDEV_F_UP) || v->type == WAL_VDEV_TYPE_NDI) continue;
    ++c.up;
    if (v->type == WAL_VDEV_TYPE_STA) {
      ++c.sta;
      c.sta_dtim_policy = v->dtim_policy;
    }
    if (v->type == WAL_VDEV_TYPE_AP && v->flags == kVdevStateImps) ++c.ap_imps;
  }
  return c;
}

// The shift binds tighter than the mask: a holder mask of 0x12 is true for requesters 1 and 4.
bool holds(const wal_pm_arb_mac* m, uint32_t id) { return __atomic_load_n(&m->holder_mask, __ATOMIC_RELAXED) >> id & 1u; }

// Outcome while someone holds the MAC awake.
void resolve_awake(wal_pm_mac_ctxt* pm, const wal_pm_arb_mac* m) {
  // A retry left over from an earlier sleep attempt no longer applies once somebody holds the MAC.
  wal_pm_wmac_reeval_timer_control(pm, WAL_PM_TIMER_DISARM, 0);
  const uint32_t state = sm_inst_current(pm->sm_inst);
  // Requesters 3, 4 and 5 outrank requester 0, which outranks requester 2. When requester 1 is the
  // only holder, no event is sent and the state stays.
  if (holds(m, WAL_PM_ARB_REQ_ID_WLAN_PM_ARB) || holds(m, WAL_PM_ARB_REQ_ID_WAL_CLIENT) ||
      holds(m, WAL_PM_ARB_REQ_ID_WOW_CLIENT)) {
    if (state == WAL_PM_MAC_STATE_HW_DTIM) wal_pm_sm_dispatch(pm, WAL_PM_EVENT_HW_DTIM_CLIENT_AWAKE);
    wal_pm_sm_dispatch(pm, WAL_PM_EVENT_WAKE);
  } else if (holds(m, WAL_PM_ARB_REQ_ID_HW_DTIM_CLIENT)) {
    wal_pm_sm_dispatch(pm, WAL_PM_EVENT_HW_DTIM_CLIENT_AWAKE);
  } else if (holds(m, WAL_PM_ARB_REQ_ID_PARTIAL_AWAKE_CLIENT)) {
    wal_pm_sm_dispatch(pm, WAL_PM_EVENT_PARTIAL_AWAKE);
  }
}

// Hardware-DTIM candidate: one up station and no MAC-PM flag.
void try_hw_dtim(wal_pm_mac_ctxt* pm, const vdev_counts& c) {
  wal_pdev* pdev = pm->pdev;
  if (pm->sleep_inhibit) return;
  // In microseconds. The limit 0x1FE000 is 2088960, so a common interval of 100 time units of 1024
  // µs (102400) passes.
  const uint32_t bi = whalGetBeaconInterval(pdev->mac_ctx, 0);
  if (bi > WAL_PM_HW_DTIM_MAX_BI_US) {
    WLAN_MSG(MSG_LEGACY_MED, "wal_pm: mac %u beacon interval %u too long for hardware DTIM", pdev->pdev_id, bi);
    return;
  }
  // This path is taken with exactly one station, so the policy checked here is that station's own.
  A_ASSERT(c.sta_dtim_policy == 0);
  whal_wmac_set_param(pdev->mac_ctx, WHAL_WMAC_PARAM_DTIM_TYPE, WHAL_WMAC_DTIM_TYPE_3);
  const uint32_t state = sm_inst_current(pm->sm_inst);
  // Neither ACTIVE nor PARTIAL_AWAKE enters hardware DTIM directly. The re-evaluation timer picks
  // the attempt up later, after 2 ms from ACTIVE and with no delay from PARTIAL_AWAKE.
  if (state == WAL_PM_MAC_STATE_ACTIVE) {
    wal_pm_wmac_reeval_timer_control(pm, WAL_PM_TIMER_ARM, kReevalActiveMs);
    return;
  }
  if (state == WAL_PM_MAC_STATE_PARTIAL_AWAKE) {
    wal_pm_wmac_reeval_timer_control(pm, WAL_PM_TIMER_ARM, 0);
    return;
  }
  // Preemption stays off from the wake-up time check to the entry, so the measured margin is not
  // used up by another thread. Each exit below has to restore the priority, here or through the
  // state machine entry.
  wlan_thread_preempt_disable_check((uintptr_t)__builtin_return_address(0));
  uint64_t left = 0;
  // Sleeping pays off only if both latencies fit before the next software wake-up target.
  const uint32_t lead = wal_pm_get_mac_wakeup_latency(0) + wal_pm_get_mac_wakeup_latency(1);
  if (wal_pm_wmac_get_target_sw_wakeup_time(pdev, &left) && left < lead) {
    // The retry lands after the target has passed: with 1500 µs left it is armed for 1 + 5 = 6 ms.
    wal_pm_wmac_reeval_timer_control(pm, WAL_PM_TIMER_ARM, (uint32_t)(left / 1000) + kReevalRetryMs);
    wlan_thread_priority_restore();
    return;
  }
  if (wal_pm_wmac_validate_sleep_entry(pdev) == WAL_PM_SLEEP_GO) {
    wal_pm_sm_dispatch(pm, WAL_PM_EVENT_HW_DTIM);  // the entry restores the priority
    return;
  }
  wal_pm_wmac_reeval_timer_control(pm, WAL_PM_TIMER_ARM, kReevalRetryMs);
  wlan_thread_priority_restore();
}

// Outcome when none holds: the sleep the vdevs on the MAC allow.
void resolve_sleep(wal_pm_mac_ctxt* pm, uint32_t mac_pm_flag) {
  wal_pdev* pdev = pm->pdev;
  const vdev_counts c = count_vdevs(pdev);
  // The order of the branches matters. A lone station whose MAC-PM flag is 1 fails this test and
  // falls through to software DTIM, since c.up equals c.sta.
  if (c.up == 1 && c.sta == 1 && mac_pm_flag != 1) {
    try_hw_dtim(pm, c);
  } else if (c.up == 0 || (c.up == 1 && c.ap_imps == 1)) {
    // With IMPS disabled the MAC keeps its present state and no timer is armed.
    if (!pm->imps_enabled) return;
    whal_wmac_set_param(pdev->mac_ctx, WHAL_WMAC_PARAM_DTIM_TYPE, WHAL_WMAC_DTIM_IMPS);
    // From partial awake the IMPS timer gets no delay, otherwise 1 ms.
    const bool partial = sm_inst_current(pm->sm_inst) == WAL_PM_MAC_STATE_PARTIAL_AWAKE;
    wal_pm_imps_timer_control(pdev, WAL_PM_TIMER_ARM, partial ? 0 : kImpsMs);
  } else if (c.up == c.sta) {
    // The MAC is woken first, so that the DTIM type changes before the software-DTIM event is sent
    // and not during an earlier sleep.
    wal_pm_sm_dispatch(pm, WAL_PM_EVENT_WAKE);
    whal_wmac_set_param(pdev->mac_ctx, WHAL_WMAC_PARAM_DTIM_TYPE, WHAL_WMAC_DTIM_TYPE_2);
    wal_pm_sm_dispatch(pm, WAL_PM_EVENT_SW_DTIM);
  }
  // Any other mix of vdevs: the state stays.
}

// Takes a node from the free list shared by the MACs. Returns null when the power root does not
// exist yet or the list is empty.
wal_pm_vote_node* vote_alloc(void) {
  wal_pm_root* root = g_wal_pm_root;
  if (!root || !root->vote_free) return nullptr;
  wal_pm_vote_node* n = root->vote_free;
  root->vote_free = n->next;
  memset(n, 0, sizeof *n);
  return n;
}
void vote_free(wal_pm_vote_node* n) {
  n->next = g_wal_pm_root->vote_free;
  g_wal_pm_root->vote_free = n;
}

// Nodes are keyed by requester and caller, and the caller is compared as a pointer, not as text.
// The node keeps that pointer, so the string has to outlive the hold; literals and __func__ do.
void vote_registry_update(wal_pm_mac_ctxt* pm, uint32_t op, uint32_t id, const char* caller) {
  wal_pm_vote_node** p = &pm->votes;
  for (; *p; p = &(*p)->next)
    if ((*p)->requester == id && (*p)->caller == caller) break;
  if (op == WAL_PM_REQ_HOLD) {
    if (*p) {
      ++(*p)->hold_cnt;
      return;
    }
    wal_pm_vote_node* n = vote_alloc();
    // Running out of nodes loses only the trace, as the vote itself has already been applied.
    if (!n) {
      WLAN_PRINTF(MSG_LEGACY_MED, "wal_pm: vote registry full, %s not traced", caller ? caller : "?");
      return;
    }
    *n = {pm->votes, 1, id, 1, caller};
    pm->votes = n;
    return;
  }
  // A release can find no node, for example when its hold came before tracing was on or found the
  // registry full.
  if (!*p) {
    WLAN_LOG(" %s SOC is already in sleep \n", caller ? caller : "?");
    return;
  }
  wal_pm_vote_node* n = *p;
  if (n->hold_cnt) --n->hold_cnt;
  if (n->hold_cnt) return;
  // MAC 1's nodes stay on a single-pdev SoC.
  if (pm->mac_slot == 2 && g_wal_soc && g_wal_soc->num_macs <= 1) return;
  *p = n->next;
  // Unlinking had to come first, because vote_free overwrites the node's next pointer with the
  // free list.
  vote_free(n);
}

}  // namespace

void wal_pm_arbiter_create_ctxt(void) {
  A_ASSERT(g_wal_pm_arbiter_ctxt == nullptr);
  auto* c = (wal_pm_arbiter_ctxt*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wal_pm_arbiter_ctxt));
  A_ASSERT(c != nullptr);
  // A zeroed record has both lists empty, which lets the list assert in wal_pm_request catch a MAC
  // that was never attached.
  memset((void*)c, 0, sizeof *c);
  g_wal_pm_arbiter_ctxt = c;
}

void wal_pm_arbiter_mac_attach(wal_pdev* pdev, uint32_t mac_id, wal_pm_mac_ctxt* pm) {
  A_ASSERT(g_wal_pm_arbiter_ctxt != nullptr && mac_id < WAL_PM_ARB_MACS && pm != nullptr);
  wal_pm_arb_mac* m = &g_wal_pm_arbiter_ctxt->mac[mac_id];
  // This also wipes the timer and pool_used, so the timer set-up and the pool filling have to
  // follow it.
  memset((void*)m, 0, sizeof *m);
  m->pdev = pdev;
  m->flags = WAL_PM_ARB_FLAG_ATTACHED;
  cmnos_timer_setfn(&m->hist_timer, wal_pm_arbiter_debug_timeout, m);
  for (uint32_t id = 0; id < WAL_PM_ARB_REQUESTERS; ++id) {
    wal_pm_requester* r = &m->pool[m->pool_used++];
    r->pdev = pdev;
    r->id = id;
    r->name = kRequesterNames[id];
    push(&m->others, r);
    pm->requesters[id] = r;
  }
  pm->requesters[WAL_PM_ARB_REQ_ID_WAL_CLIENT]->flags |= WAL_PM_REQ_FLAG_COUNTING;
}

wal_pm_requester* wal_pm_get_requester_from_id(wal_pm_mac_ctxt* pm, uint32_t id) {
  A_ASSERT(pm != nullptr && id < WAL_PM_ARB_REQUESTERS);
  return pm->requesters[id];
}

bool wal_pm_arbiter_is_requester_sleep(wal_pdev* pdev, const wal_pm_requester* r) {
  A_ASSERT(r != nullptr && r->pdev == pdev);
  return !(r->flags & WAL_PM_REQ_FLAG_HOLDING);
}

// Works in a fixed order: report the vote, defer it if allowed, record it, resolve the record,
// then trace it. A deferred vote returns early and touches neither the lists nor the registry.
void wal_pm_request(wal_pdev* pdev, uint32_t op, uint32_t id, const char* caller, uint32_t line, uint32_t apply) {
  A_ASSERT(op == WAL_PM_REQ_HOLD || op == WAL_PM_REQ_RELEASE);
  A_ASSERT(id < WAL_PM_ARB_REQUESTERS);
  wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(pdev);
  if (!pm) {
    WLAN_PRINTF(MSG_LEGACY_MED, "wal_pm_request: no power context (%s), ignored", caller ? caller : "?");
    return;
  }
  wal_pm_requester* r = wal_pm_get_requester_from_id(pm, id);
  const uint32_t mac = pdev->pdev_id;
  const uint8_t ev[3] = {(uint8_t)pm->mac_slot, (uint8_t)id, (uint8_t)op};
  wdiag_event_payload(WAL_PM_DIAG_EVENT_REQUEST, sizeof ev, ev);
  WLAN_PRINTF(MSG_LEGACY_LOW, "state_change_request: by:%s, mac:%d, state:%d, function:%s, line:%d", r->name, (int)mac, (int)op,
           caller ? caller : "?", line);
  // Votes that may wait while the MAC is briefly awake between beacons.
  if (!apply) {
    // A deferred hold exists only in deferred_cnt. The next release with apply 0 takes the count
    // back down instead of reaching the arbiter, so the pair leaves the record unchanged.
    if (op == WAL_PM_REQ_HOLD && sm_inst_current(sm_inst_load(&pm->sm_inst)) == WAL_PM_MAC_STATE_HW_DTIM_AWAKE) {
      ++r->deferred_cnt;
      return;
    }
    if (op == WAL_PM_REQ_RELEASE && r->deferred_cnt > 0) {
      --r->deferred_cnt;
      return;
    }
  }
  A_ASSERT(mac < WAL_PM_ARB_MACS);
  wal_pm_arb_mac* m = &g_wal_pm_arbiter_ctxt->mac[mac];
  if (op == WAL_PM_REQ_HOLD) hist_arm(m);
  record_vote(m, r, op);
  // Each attached requester is on one of the two lists, so both being empty means the record was
  // never set up.
  A_ASSERT(m->holders || m->others);
  const uint32_t resolved = m->holders ? WAL_PM_ARB_STATE_AWAKE : WAL_PM_ARB_STATE_SLEEP;
  if (resolved == WAL_PM_ARB_STATE_SLEEP) hist_disarm(m);
  // Any pending IMPS entry was decided on older votes. It is cancelled before resolving, and
  // resolve_sleep arms it again if IMPS still fits.
  wal_pm_imps_timer_control(pdev, WAL_PM_TIMER_DISARM, 0);
  const uint32_t flag = wal_pm_get_mac_pm_flag(mac);
  if (resolved == WAL_PM_ARB_STATE_AWAKE)
    resolve_awake(pm, m);
  else
    resolve_sleep(pm, flag);
  if (pm->vote_trace) vote_registry_update(pm, op, id, caller);
}

void wal_soc_fast_wake_request(uint32_t op) {
  wal_soc* soc = g_wal_soc;
  if (!soc) return;
  // Requester 4 counts, so each hold made here needs its own release on every pdev.
  for (uint32_t i = 0; i < WAL_SOC_MAX_PDEVS; ++i)
    if (soc->pdev[i]) wal_pm_request(soc->pdev[i], op, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "wal_soc_fast_wake_request", __LINE__, 1);
}

void wal_pm_arbiter_debug_timeout(cmnos_timer* timer, void* arg) {
  auto* m = (wal_pm_arb_mac*)arg;
  wal_pm_arb_hist_entry& e = m->hist[m->hist_idx];
  e = {};
  e.holders = __atomic_load_n(&m->holder_mask, __ATOMIC_RELAXED);
  e.time_ms = cmnos_get_time_ms();
  // The history is a ring: after index 449 it returns to 0. At 200 ms per sample, 450 entries
  // cover 90 seconds.
  m->hist_idx = m->hist_idx + 1 >= WAL_PM_ARB_HISTORY ? 0 : m->hist_idx + 1;
  // The timer is armed for one shot at a time, so sampling ends by itself once the bit is clear.
  if (hist_armed(m))
    cmnos_timer_arm(timer, (uint64_t)WAL_PM_ARB_HISTORY_MS * 1000, 0);
}

void wal_pm_arbiter_history_timer(uint32_t mac_id, uint32_t op) {
  A_ASSERT(g_wal_pm_arbiter_ctxt != nullptr && mac_id < WAL_PM_ARB_MACS);
  wal_pm_arb_mac* m = &g_wal_pm_arbiter_ctxt->mac[mac_id];
  cmnos_timer_disarm(&m->hist_timer);
  // The bit is read again because the request was forwarded from another thread, and the last
  // holder may have released since then.
  if (op && hist_armed(m))
    cmnos_timer_arm(&m->hist_timer, (uint64_t)WAL_PM_ARB_HISTORY_MS * 1000, 0);
}

wal_pm_vote_node* wal_pm_vote_registry_head(uint32_t mac_id) {
  return g_wal_pm_root && mac_id < WAL_PM_MACS ? g_wal_pm_root->mac[mac_id].votes : nullptr;
}

void wal_pm_vote_registry_dump(void) {
  for (uint32_t mac = 0; mac < WAL_PM_MACS; ++mac)
    for (const wal_pm_vote_node* n = wal_pm_vote_registry_head(mac); n; n = n->next) {
      if (n->state != 1) continue;
      if (mac == 0)
        WLAN_LOG("wal_pm_lock_stats holding by WAL(MAC#0) func_requested :%s\n", n->caller ? n->caller : "?");
      else
        WLAN_LOG("wal_pm_lock_stats holding by WAL(MAC#1) func_requested :%s\n", n->caller ? n->caller : "?");
    }
}
