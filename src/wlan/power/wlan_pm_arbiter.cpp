// The upper-MAC power-management arbiter.
//
// Each MAC has one arbiter with two lists of requesters: those holding the
// radio awake (newest first) and the others. A hold moves a requester to the
// holders list and sets its bit in the 128-bit holder bitmap; a release moves
// it back. Votes are not counted: a second hold changes nothing. After every
// change the state is resolved (1: nobody holds, 2: somebody does), the MAC's
// default power mode is re-evaluated and the state goes to the lower MAC
// through wal_phy_dev_set_power_state (WAL power requester 3). While the
// state is 2 a report timer logs each requester's awake time every five
// minutes; the statistics window restarts every hour.
#include "wlan/power/wlan_pm_arbiter.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_time.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wal/core/zn_wal_phy_dev_chainmask.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/power/wal/wal_pm_arbiter.h"
#include "wlan/power/wal/wal_wmac_pm.h"
#include "wlan/power/wlan_powersave_sta.h"

// Turns hold and release votes into list moves, then runs one chain: the state is resolved, the
// report timer follows it, the power mode is evaluated and the state is handed down. Votes come in
// through the ops table given to the resource manager or from the modem's flow-control event,
// while WAL power events and vdev notifications re-evaluate only the mode. A requester's holding
// flag, the list it sits in and its bit in the bitmap describe the same fact, so code that changes
// one has to change the others before resolving. The module init must come first, because
// requesters are drawn from the pool it sets up.
CMNOS_ASSERT_FILE("wlan_pm_arbiter");

namespace {
struct wlan_pm_arbiter_module {
  pool_ctxt* pool;
  wlan_dev* dev;
};
WLAN_BSS wlan_pm_arbiter_module* g_pm_arb_module;
WLAN_BSS wlan_pm_arbiter* g_pm_arbiters[WAL_MAX_MACS];
// Shared by all MACs, so consecutive trace records of one MAC can skip numbers.
WLAN_BSS uint16_t g_pm_trace_seq;

constexpr uint32_t POOL_FLAGS = POOL_FLAG_CLEAR | POOL_FLAG_NO_LOCK;
constexpr uint32_t FLOW_CTRL_IND_TYPE = 1;

struct table_row {
  uint8_t key, value;
};
constexpr table_row kCornerTable[] = {{255, 1}, {6, 2}, {5, 4}, {0, 5}, {1, 6}, {2, 7}, {3, 8}};
// Shifts mode 0-4 to the WAL's parameter value 1-5, so that 0 is left to mean a missing key.
constexpr table_row kModeTable[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}};
// Requester id -> power class (the lowest class among the holders is the
// MAC's power mode).
constexpr table_row kClassTable[] = {{2, 1},  {4, 0},  {5, 1},  {6, 1},  {7, 1},  {8, 0},
                                     {9, 1},  {13, 0}, {17, 2}, {18, 0}, {22, 1}, {23, 0},
                                     {33, 0}, {38, 0}, {46, 1}, {55, 0}, {69, 0}, {77, 0}};

template <size_t N>
uint32_t lookup(const table_row (&t)[N], uint32_t key) {
  // A missing key gives 0, which is also a real value in kClassTable. A requester id without a
  // row, such as 3, therefore gets class 0 and pulls the MAC to mode 0 while it holds, just as id
  // 4 does.
  for (const table_row& r : t)
    if (r.key == key) return r.value;
  return 0;
}

uint64_t now_ms() { return cmnos_get_time_ms(); }
uint32_t mac_of(const wlan_pm_arbiter* a) { return a->pdev ? a->pdev->mac_id : 0; }

// `head` must be the list that really contains `r`. With the wrong one nothing is taken out, yet
// r->next is still cleared, which cuts off the rest of the list `r` is in.
void unlink(wlan_pm_requester** head, wlan_pm_requester* r) {
  if (*head == r) {
    *head = r->next;
  } else if (wlan_pm_requester* prev = wlan_pm_arbiter_find_prev(*head, r)) {
    prev->next = r->next;
  }
  // Cleared only after the neighbour or the head has taken over the link; push sets it anew.
  r->next = nullptr;
}
void push(wlan_pm_requester** head, wlan_pm_requester* r) {
  r->next = *head;
  *head = r;
}
// Word id / 32, bit id % 32: id 69 is bit 5 of word 2 (mask 0x20). Ids must be below 128, which
// create_instance checks, or the write lands beyond the four words.
void set_bit(wlan_pm_arbiter* a, uint32_t id, bool on) {
  const uint32_t m = 1u << (id & 31);
  uint32_t& w = a->holder_bitmap[id >> 5];
  w = on ? w | m : w & ~m;
}

// Folds the time since the last update into a holder's counters.
void account(wlan_pm_requester* r, uint64_t now, uint64_t since) {
  r->cum_ms += (uint32_t)since;
  const uint64_t held = now - r->hold_start_ms;
  if (held > r->longest_ms) r->longest_ms = (uint32_t)held;
}
void log_req(const wlan_pm_arbiter* a, const wlan_pm_requester* r) {
  WLAN_MSG(MSG_LEGACY_HIGH, "pm arbiter mac %u: requester %u owner %u awake %u ms", mac_of(a), r->id, r->owner,
           r->cum_ms);
  WLAN_MSG(MSG_LEGACY_HIGH, "pm arbiter requester %u: holds %u longest %u ms", r->id, r->holds, r->longest_ms);
}

void stats_reset(wlan_pm_arbiter* a, uint64_t now) {
  a->window_start_ms = now;
  for (wlan_pm_requester* r = a->holders; r; r = r->next) {
    r->cum_ms = 0;
    // A hold that runs across the restart counts as the first hold of the new window.
    r->holds = 1;
    r->longest_ms = 0;
    // Moving the start forward keeps longest_ms within the window; otherwise a hold from the
    // previous hour would be reported as longer than the window itself.
    r->hold_start_ms = now;
  }
  for (wlan_pm_requester* r = a->others; r; r = r->next) r->cum_ms = r->holds = r->longest_ms = 0;
  a->last_update_ms = now;
}

wal_pdev* wal_of(const wlan_pm_arbiter* a) { return a->pdev ? a->pdev->wal : nullptr; }

// The report timer belongs to the thread that first armed it; a vote from
// another thread leaves it as it is (the statistics still count).
bool report_timer_mine(const wlan_pm_arbiter* a) {
  const int32_t self = cmnos_thread_self_id();
  // A caller without a thread id gets the "none" value, so it passes only while the timer has no
  // owner yet.
  const uint16_t me = self < 0 ? (uint16_t)CMNOS_TIMER_OWNER_NONE : (uint16_t)self;
  return a->report_timer.owner == CMNOS_TIMER_OWNER_NONE || a->report_timer.owner == me;
}

// A caller that names the other MAC's arbiter (its vdev changed MAC since
// the requester was made) gets the requester's own: the vote stays in the
// lists that hold it.
wlan_pm_arbiter* owning_arbiter(wlan_pm_arbiter* named, const wlan_pm_requester* r) {
  if (named != r->arbiter)
    WLAN_MSG(MSG_LEGACY_ERROR, "pm arbiter: requester %u of mac %u voted through mac %u", r->id, mac_of(r->arbiter),
             named ? mac_of(named) : 0xff);
  return r->arbiter;
}

constexpr wlan_resmgr_pm_ops kResmgrPmOps = {.create_instance = wlan_pm_arbiter_create_instance,
                                             .request = wlan_pm_arbiter_request,
                                             .delete_instance = wlan_pm_arbiter_delete_instance};
}  // namespace

uint32_t wlan_power_table_lookup(uint32_t key, uint32_t table) {
  switch (table) {
    case 0: return lookup(kCornerTable, key);
    case 1: return lookup(kModeTable, key);
    case 2: return lookup(kClassTable, key);
    default: return 0;
  }
}

wlan_pm_arbiter* wlan_pm_arbiter_of_mac(uint32_t mac) { return mac < WAL_MAX_MACS ? g_pm_arbiters[mac] : nullptr; }

wlan_pm_arbiter* wlan_pm_arbiter_create(wlan_pdev* pdev) {
  wlan_pm_arbiter* a =
      static_cast<wlan_pm_arbiter*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(*a)));
  if (!a) return nullptr;
  memset(a, 0, sizeof(*a));
  a->pdev = pdev;
  // Marks the window as not started; the first statistics update sees this and opens it.
  a->window_start_ms = WLAN_PM_ARBITER_STATS_NONE;
  a->window_ms = WLAN_PM_ARBITER_WINDOW_MS;
  a->report_ms = WLAN_PM_ARBITER_REPORT_MS;
  a->stats_enabled = 1;
  a->state = WLAN_PM_ARBITER_STATE_SLEEP;
  // Differs from the modes 0 to 4 an evaluation can give, so the first evaluation cannot be
  // skipped as "unchanged" and does reach the WAL.
  a->mode = WLAN_PM_ARBITER_MODE_INIT;
  cmnos_timer_setfn(&a->report_timer, wlan_pm_arbiter_stats_timer_cb, a);
  return a;
}

void* wlan_pm_arbiter_module_init(wlan_dev* dev, uint32_t requesters) {
  if (!dev) return nullptr;
  wlan_pm_arbiter_module* m = static_cast<wlan_pm_arbiter_module*>(
      cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(*m)));
  if (!m) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pm arbiter: no room for the module");
    return nullptr;
  }
  m->dev = dev;
  m->pool = requesters ? pool_init_proxy_base_no_assert(sizeof(wlan_pm_requester), requesters, POOL_FLAGS) : nullptr;
  if (!m->pool) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pm arbiter: no pool of %u requesters", requesters);
    return nullptr;
  }
  // Must be set before the loop below, as create_instance returns null while this pointer is null.
  g_pm_arb_module = m;
  for (uint32_t mac = 0; mac < dev->mac_count && mac < WAL_MAX_MACS; ++mac) {
    wlan_pdev* p = dev->pdev[mac];
    if (!p) continue;
    wlan_pm_arbiter* a = wlan_pm_arbiter_create(p);
    if (!a) {
      WLAN_MSG(MSG_LEGACY_ERROR, "pm arbiter: no room for the arbiter of mac %u", mac);
      return nullptr;
    }
    // Stored before the events are registered, because the flow-control handler reads the arbiter
    // from the pdev.
    p->pm_arbiter = a;
    g_pm_arbiters[mac] = a;
    // The MAC power mode starts at 4; the arbiter follows the WAL's state.
    if (wal_pdev* w = p->wal) {
      // The two handlers take different arguments: the power event gets the arbiter, the modem
      // indication gets the pdev.
      wal_pdev_register_event_handler(w, wlan_pdev_power_mode_wal_event, a, WAL_PDEV_EVT_POWER_DONE);
      wal_pdev_register_event_handler(w, wlan_pm_arbiter_wal_event_handler, p, WAL_PDEV_EVT_MODEM_IND);
    }
    // No requester exists yet, so the awake branch finds no holder and settles on mode 4, sent to
    // the WAL as 5.
    wlan_pdev_power_mode_evaluate(a, WLAN_PM_ARBITER_STATE_AWAKE);
    // The MAC-wide requesters of the device: 4, 69, the flow-control vote
    // and the link-speed vote (id 33 as well), cast at once. It allows
    // sleep: held from the start, nothing would ever let the MAC sleep.
    wlan_pm_arbiter_create_instance(a, WLAN_PM_REQ_DEVICE, WLAN_PM_ARBITER_OWNER_MAC);
    wlan_pm_arbiter_create_instance(a, WLAN_PM_REQ_DEVICE_69, WLAN_PM_ARBITER_OWNER_MAC);
    p->flow_ctrl_pm_req = wlan_pm_arbiter_create_instance(a, WLAN_PM_REQ_FLOW_CTRL, WLAN_PM_ARBITER_OWNER_MAC);
    if (void* ls = wlan_pm_arbiter_create_instance(a, WLAN_PM_REQ_FLOW_CTRL, WLAN_PM_ARBITER_OWNER_MAC))
      wlan_pm_arbiter_request(a, ls, WLAN_PM_ALLOW_SLEEP);
  }
  wlan_resmgr_pm_register(&kResmgrPmOps);
  // The lower MAC's power debug reads the holders through these.
  wal_pm_arbiter_register_debug_hooks(wlan_pm_arbiter_debug, wlan_pm_arbiter_dump_holders);
  return m;
}

// The new requester goes to the `others` list with no flag and no bitmap bit. As it does not hold,
// the resolved state cannot change and is not worked out again here.
void* wlan_pm_arbiter_create_instance(void* arb, uint32_t requester_id, uint32_t owner_id) {
  wlan_pm_arbiter* a = static_cast<wlan_pm_arbiter*>(arb);
  if (!a || !g_pm_arb_module) return nullptr;
  if (requester_id >= WLAN_PM_ARBITER_IDS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pm arbiter: requester id %u outside the holder bitmap", requester_id);
    return nullptr;
  }
  wlan_pm_requester* r = static_cast<wlan_pm_requester*>(_pool_alloc(g_pm_arb_module->pool));
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pm arbiter: no requester left for id %u", requester_id);
    return nullptr;
  }
  memset(r, 0, sizeof(*r));
  r->id = (uint8_t)requester_id;
  r->owner = (uint8_t)owner_id;
  r->last_request_ms = now_ms();
  // Only the starting class; a vdev notification may later change it for the requester in the
  // vdev's pm_req.
  r->power_class = wlan_power_table_lookup(requester_id, 2);
  r->arbiter = a;
  push(&a->others, r);
  return r;
}

// Returns null both when `r` is the head and when it is absent, so unlink tests the head first.
wlan_pm_requester* wlan_pm_arbiter_find_prev(wlan_pm_requester* head, const wlan_pm_requester* r) {
  for (wlan_pm_requester* p = head; p; p = p->next)
    if (p->next == r) return p;
  return nullptr;
}

// Asserts on a null requester or one without an arbiter. A repeated vote moves nothing but still
// writes the trace, refreshes the request time and runs the whole resolve chain.
void wlan_pm_arbiter_request(void* arb, void* req, uint32_t release) {
  wlan_pm_requester* r = static_cast<wlan_pm_requester*>(req);
  if (!r || !r->arbiter) cmnos_assert("wlan_pm_arbiter", "wlan_pm_arbiter_request", __LINE__);
  wlan_pm_arbiter* a = owning_arbiter(static_cast<wlan_pm_arbiter*>(arb), r);
  const bool hold = release == WLAN_PM_HOLD_AWAKE;
  set_bit(a, r->id, hold);
  const uint32_t mac = mac_of(a);
  WLAN_MSG(MSG_LEGACY_LOW, "pm arbiter mac %u: owner %d requester %u release %u", mac,
           r->owner == WLAN_PM_ARBITER_OWNER_MAC ? -1 : (int)r->owner, r->id, release);
  // Logged before last_request_ms is refreshed below, so this shows the time of the previous
  // request, or of the creation.
  WLAN_MSG(MSG_LEGACY_LOW, "pm arbiter requester %u: flags %x last request %u ms", r->id, r->flags,
           (uint32_t)r->last_request_ms);
  WLAN_MSG(MSG_LEGACY_LOW, "pm arbiter holders %08x %08x %08x %08x", a->holder_bitmap[0], a->holder_bitmap[1],
           a->holder_bitmap[2], a->holder_bitmap[3]);
  // The 16-bit sequence number wraps from 65535 to 0 without touching the MAC in the upper half.
  // The last word packs id and vote: id 33 allowing sleep gives 0x2101.
  const uint32_t trace[3] = {WLAN_PM_ARBITER_TRACE_WORD, (mac << 16) | g_pm_trace_seq,
                             ((uint32_t)r->id << 8) | (release & 0xff)};
  wlan_log_write_args(WLAN_PM_ARBITER_TRACE_WORD, 0, trace, 3);
  ++g_pm_trace_seq;
  const bool holding = r->flags & WLAN_PM_REQUESTER_HOLDING;
  bool moved = false;
  if (hold && !holding) {
    r->flags |= WLAN_PM_REQUESTER_HOLDING;
    unlink(&a->others, r);
    push(&a->holders, r);
    moved = true;
  } else if (!hold && holding) {
    r->flags &= ~WLAN_PM_REQUESTER_HOLDING;
    unlink(&a->holders, r);
    push(&a->others, r);
    moved = true;
  }
  r->last_request_ms = now_ms();
  wlan_pm_arbiter_update_state(a);
  // Runs after the move, so the statistics find a new holder in `holders` and a released one in
  // `others`. A repeated vote passes null, and a continuing hold is then counted as usual instead
  // of as a new one.
  if (a->stats_enabled) wlan_pm_arbiter_stats_update(a, moved ? r : nullptr, 0);
}

void wlan_pm_arbiter_delete_instance(void* arb, void* req) {
  wlan_pm_requester* r = static_cast<wlan_pm_requester*>(req);
  if (!r || !r->arbiter) cmnos_assert("wlan_pm_arbiter", "wlan_pm_arbiter_delete_instance", __LINE__);
  wlan_pm_arbiter* a = owning_arbiter(static_cast<wlan_pm_arbiter*>(arb), r);
  if (r->flags & WLAN_PM_REQUESTER_HOLDING) {
    set_bit(a, r->id, false);
    unlink(&a->holders, r);
  } else {
    unlink(&a->others, r);
  }
  r->arbiter = nullptr;
  _pool_free(g_pm_arb_module->pool, r);
  // The requester is already out of its list, so if it was the last holder the state drops to 1
  // here. `r` must not be touched after the free.
  wlan_pm_arbiter_update_state(a);
}

// Does nothing when an argument is null or both arbiters are the same, and asserts if `from` does
// not own the requester.
void wlan_pm_arbiter_move_instance(void* from, void* to, void* req) {
  wlan_pm_arbiter* a = static_cast<wlan_pm_arbiter*>(from);
  wlan_pm_arbiter* b = static_cast<wlan_pm_arbiter*>(to);
  wlan_pm_requester* r = static_cast<wlan_pm_requester*>(req);
  if (!a || !b || !r || a == b) return;
  if (r->arbiter != a) cmnos_assert("wlan_pm_arbiter", "wlan_pm_arbiter_move_instance", __LINE__);
  const bool holding = r->flags & WLAN_PM_REQUESTER_HOLDING;
  unlink(holding ? &a->holders : &a->others, r);
  if (holding) set_bit(a, r->id, false);
  r->arbiter = b;
  push(holding ? &b->holders : &b->others, r);
  if (holding) set_bit(b, r->id, true);
  // Both lists and bitmaps are complete before either side is resolved. Moving the only holder of
  // `a` takes `a` to state 1 and `b` to state 2.
  wlan_pm_arbiter_update_state(a);
  wlan_pm_arbiter_update_state(b);
}

void wlan_pm_arbiter_update_state(wlan_pm_arbiter* a) {
  if (!a) return;
  const uint32_t state = a->holders ? WLAN_PM_ARBITER_STATE_AWAKE : WLAN_PM_ARBITER_STATE_SLEEP;
  a->state = state;
  WLAN_MSG(MSG_LEGACY_LOW, "pm arbiter mac %u: state %u", mac_of(a), state);
  // Only the timer depends on these conditions; the mode and the state below are handled for a
  // vote from any thread.
  if (a->stats_enabled && !a->stats_suspended && report_timer_mine(a)) {
    // timer_armed keeps repeated votes from restarting the timer. Without it, frequent holds would
    // push the report back again and again.
    if (state == WLAN_PM_ARBITER_STATE_SLEEP && a->timer_armed) {
      cmnos_timer_disarm(&a->report_timer);
      a->timer_armed = 0;
    } else if (state == WLAN_PM_ARBITER_STATE_AWAKE && !a->timer_armed) {
      // Milliseconds times 1000: the default 300000 becomes 300000000. The cast widens before
      // multiplying, so a larger report_ms does not overflow 32 bits.
      cmnos_timer_arm(&a->report_timer, (uint64_t)a->report_ms * 1000, 0);
      a->timer_armed = 1;
    }
  }
  wlan_pdev_power_mode_evaluate(a, state);
  wlan_pm_arbiter_hand_state(a, state);
}

// The resolved state reaches the lower MAC (WAL requester 3) while a station
// of this MAC is up with power save enabled: that is when every vote that
// keeps an up link's MAC awake is cast here. When the last such station
// leaves power save the MAC is handed back awake, the state it had before.
void wlan_pm_arbiter_hand_state(wlan_pm_arbiter* a, uint32_t state) {
  wal_pdev* w = wal_of(a);
  if (!w) return;
  if (wlan_ps_sta_mac_in_power_save(mac_of(a))) {
    if (!a->handed) WLAN_MSG(MSG_LEGACY_MED, "pm arbiter mac %u: state handed to the lower MAC", mac_of(a));
    a->handed = 1;
    wal_phy_dev_set_power_state(w, state);
  } else if (a->handed) {
    a->handed = 0;
    WLAN_MSG(MSG_LEGACY_MED, "pm arbiter mac %u: no station in power save, MAC handed back awake", mac_of(a));
    wal_phy_dev_set_power_state(w, WLAN_PM_ARBITER_STATE_AWAKE);
  }
}

// Awake, the mode is the lowest class among the holders, capped at 4: holders 2 (class 1) and 17
// (class 2) give mode 1, sent as 2. In state 1 or 3 the holders are ignored, and the mode is 4
// with an active vdev on the MAC, else 3.
void wlan_pdev_power_mode_evaluate(wlan_pm_arbiter* a, uint32_t state) {
  if (!a) return;
  uint32_t mode = 4;
  if (state == WLAN_PM_ARBITER_STATE_SLEEP || state == 3) {
    mode = wlan_vdev_get_active_vdev_count_per_mac(mac_of(a)) ? 4 : 3;
  } else {
    for (const wlan_pm_requester* r = a->holders; r; r = r->next)
      if (r->power_class < mode) mode = r->power_class;
  }
  if (mode == a->mode) return;
  wal_pdev* w = wal_of(a);
  // A MAC without a WAL device counts as refused.
  const int rc = w ? wal_pm_set_param(w, WLAN_PM_WAL_PARAM_DEFAULT_MODE, wlan_power_table_lookup(mode, 1)) : -1;
  if (rc == 0) {
    // Recorded only on success, so after a refusal the next evaluation that gives the same mode
    // tries again.
    a->mode = mode;
  } else {
    WLAN_MSG(MSG_LEGACY_ERROR, "pm arbiter mac %u: power mode %u refused (%d), mode stays %u", mac_of(a), mode, rc,
             a->mode);
  }
}

void wlan_pdev_power_mode_wal_event(void*, wal_pdev_event* ev, void* arg) {
  if (!ev) return;
  // The WAL's own state is used here, not a->state, and the arbiter's resolved state stays
  // unchanged.
  wlan_pdev_power_mode_evaluate(static_cast<wlan_pm_arbiter*>(arg), ev->data[1]);
}

void wlan_pdev_power_mode_vdev_notify(wlan_vdev* v, wlan_vdev_event* ev, void*) {
  if (!v || !ev || ev->code > 15 || v->mac_id >= WAL_MAX_MACS) return;
  wlan_pm_arbiter* a = g_pm_arbiters[v->mac_id];
  if (!a) return;
  wlan_pm_requester* r = static_cast<wlan_pm_requester*>(v->pm_req);
  // Codes 9 and 14 set class 1, 10 and 15 set class 0, and 1 to 3 only cause a new evaluation. The
  // new class counts only while the requester holds: a sole holder going from class 1 to 0 takes
  // the mode from 1 to 0.
  switch (ev->code) {
    case 9: case 14:
      if (r) r->power_class = 1;
      break;
    case 10: case 15:
      if (r) r->power_class = 0;
      break;
    case 1: case 2: case 3: break;
    default: return;
  }
  // The WAL's current power state takes precedence; the arbiter's is the fallback when the MAC has
  // no WAL device.
  const wal_pdev* w = wal_of(a);
  wlan_pdev_power_mode_evaluate(a, w ? w->power_state : a->state);
}

void wlan_pps_vdev_register_notif(wlan_vdev* v) {
  if (!v) return;
  if (wlan_vdev_register_notif_handler(v, wlan_pdev_power_mode_vdev_notify, nullptr) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "pm arbiter: vdev %u power-mode notifications not registered", v->id);
}

void wlan_pm_arbiter_wal_event_handler(void* wal_pdev_obj, wal_pdev_event* ev, void* arg) {
  wlan_pdev* p = static_cast<wlan_pdev*>(arg);
  if (!ev || !p || ev->data[0] != FLOW_CTRL_IND_TYPE || ev->data[1] > 1) return;
  const uint32_t value = ev->data[1];
  // The sense is inverted, since 0 means hold: an indication of 1 holds the MAC awake and 0 allows
  // sleep.
  if (p->flow_ctrl_pm_req) wlan_pm_arbiter_request(p->pm_arbiter, p->flow_ctrl_pm_req, value ? 0 : 1);
  if (wal_pdev* w = static_cast<wal_pdev*>(wal_pdev_obj)) w->modem_fc_on = value != 0;
}

void wlan_pm_arbiter_debug(uint32_t mac, uint32_t out[4]) {
  wlan_pm_arbiter* a = wlan_pm_arbiter_of_mac(mac);
  // A MAC number out of range and a MAC without an arbiter both end here, as either lookup gives
  // null.
  if (!a) cmnos_assert("wlan_pm_arbiter", "wlan_pm_arbiter_debug", __LINE__);
  memcpy(out, a->holder_bitmap, sizeof(a->holder_bitmap));
}

void wlan_pm_arbiter_dump_holders(void) {
  for (uint32_t mac = 0; mac < WAL_MAX_MACS; ++mac) {
    const wlan_pm_arbiter* a = g_pm_arbiters[mac];
    if (!a) continue;
    for (const wlan_pm_requester* r = a->holders; r; r = r->next)
      WLAN_MSG(MSG_LEGACY_HIGH, "pm arbiter mac %u: holder %u", mac, r->id);
  }
}

// The hourly restart has no timer of its own: whichever call first finds the window over, a vote
// or the report timer, logs the totals and restarts it. `force` logs without ending the window.
void wlan_pm_arbiter_stats_update(wlan_pm_arbiter* a, wlan_pm_requester* moved, uint32_t force) {
  const uint64_t now = now_ms();
  if (a->window_start_ms == WLAN_PM_ARBITER_STATS_NONE) {
    // The first call only opens the window, so nothing is logged even with `force` set.
    stats_reset(a, now);
    return;
  }
  const uint64_t elapsed = now - a->window_start_ms;
  const bool over = elapsed >= a->window_ms;
  const bool report = over || force;
  if (report) WLAN_MSG(MSG_LEGACY_HIGH, "pm arbiter mac %u: statistics over %u ms", mac_of(a), (uint32_t)elapsed);
  const uint64_t since = now - a->last_update_ms;
  for (wlan_pm_requester* r = a->holders; r; r = r->next) {
    // A requester that has just begun to hold was not awake during the past slice, so only its
    // start time and count change.
    if (r == moved) {
      r->hold_start_ms = now;
      ++r->holds;
    } else {
      account(r, now, since);
    }
    if (report && r->cum_ms) log_req(a, r);
  }
  for (wlan_pm_requester* r = a->others; r; r = r->next) {
    // A requester just released has left the holders list, so its last slice has to be added here
    // or it would be lost.
    if (r == moved) account(r, now, since);
    if (report && r->cum_ms) log_req(a, r);
  }
  // Has to advance on each update, or the next one would add the same slice again.
  a->last_update_ms = now;
  if (over) stats_reset(a, now);
}

void wlan_pm_arbiter_stats_timer_cb(cmnos_timer*, void* arg) {
  wlan_pm_arbiter* a = static_cast<wlan_pm_arbiter*>(arg);
  // update_state clears timer_armed when the last holder goes, so a callback arriving after that
  // neither reports nor arms the timer again.
  if (!a || !a->timer_armed) return;
  wlan_pm_arbiter_stats_update(a, nullptr, 1);
  // Armed again by hand while timer_armed stays 1, so the reports go on until update_state disarms
  // the timer.
  cmnos_timer_arm(&a->report_timer, (uint64_t)a->report_ms * 1000, 0);
}
