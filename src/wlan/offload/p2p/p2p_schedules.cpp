// The P2P client's presence schedule of its group owner (see p2p_schedules.h).
#include "wlan/offload/p2p/p2p_schedules.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_vdev.h"
#include "wal/datapath/ratectrl/wal_rc.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/p2p/p2p_main.h"

CMNOS_ASSERT_FILE("p2p_schedules");

namespace {

constexpr uint32_t BI_DEFAULT_TU = 100, TU_US = 1024, NO_PRESENCE = 0xffffffffu, NO_TIME = 0x7fffffffu;

inline int32_t diff(uint32_t a, uint32_t b) { return (int32_t)(a - b); }

p2p_vdev_ctx* ctx_of(const p2p_cli_schedule* s) { return s && s->vdev ? p2p_get_vdev_ctx(s->vdev) : nullptr; }

uint32_t bss_bi_us(const wlan_vdev* v) {
  uint32_t tu = v ? v->bintval : 0;
  if (!tu && v && v->chan) tu = v->chan->bintval;
  return (tu ? tu : BI_DEFAULT_TU) * TU_US;
}

void event(wlan_vdev* v, uint32_t type, uint32_t value) {
  const p2p_event e{type, value};
  p2p_deliver_event(v, &e);
}

// The smallest presence (interval - duration) over the periodic entries.
uint32_t shortest_presence(const p2p_cli_schedule* s) {
  uint32_t m = NO_PRESENCE;
  for (uint32_t i = 0; i < s->count; ++i) {
    const p2p_cli_entry& e = s->entries[i];
    if (e.count <= 1 || s->results[i].expired) continue;
    if (e.interval - e.duration < m) m = e.interval - e.duration;
  }
  return m;
}

// The aggregates fit the shortest presence; the listeners hear of it.
void set_aggr_limit(p2p_cli_schedule* s) {
  const uint32_t m = shortest_presence(s);
  const uint32_t lim = m >= P2P_CLI_AGGR_FULL_PRESENCE_US ? P2P_CLI_AGGR_MAX_US : (((2 * m) & 0xfffe) / 5);
  if (s->vdev->wal) wal_rc_limit_vdev_aggr_dur(s->vdev->wal, lim);
  event(s->vdev, P2P_EVT_SHORTEST_PRESENCE, m);
}

void provider_on(p2p_vdev_ctx* c) {
  if ((c->cli_sched.flags & P2P_CLI_S_WAKE_PROVIDER) || !c->vdev->wal) return;
  if (_tbd_register_tbd_callback(p2p_cli_next_wake, c->vdev->wal, P2P_CLI_WAKE_CLIENT, P2P_CLI_WAKE_MODE,
                                 TBD_FILTER_ANY)) {
    c->cli_sched.flags |= P2P_CLI_S_WAKE_PROVIDER;
    c->cli_sched.wake_key = c->vdev->wal;
  }
}
void provider_off(p2p_vdev_ctx* c) {
  if (!(c->cli_sched.flags & P2P_CLI_S_WAKE_PROVIDER)) return;
  _tbd_unregister_tbd_callback(c->cli_sched.wake_key, P2P_CLI_WAKE_CLIENT);
  c->cli_sched.wake_key = nullptr;
  c->cli_sched.flags &= ~P2P_CLI_S_WAKE_PROVIDER;
}

void release_pause(p2p_vdev_ctx* c) {
  if (c->cli_pause_kind == P2P_CLI_PAUSE_VDEV) p2p_vdev_unpause(c->vdev);
  c->cli_pause_kind = P2P_CLI_PAUSE_NONE;
}

void bmiss_on(p2p_vdev_ctx* c) {
  if (!(c->cli_sched.flags & P2P_CLI_S_BMISS_OFF)) return;
  p2p_vdev_swbmiss(c->vdev, 1, P2P_CLI_BMISS_MODULE);
  c->cli_sched.flags &= ~P2P_CLI_S_BMISS_OFF;
}

// The entry's first start after `now` (a started one moves on by whole
// intervals while periods are left); false when it has none.
bool next_start(const p2p_cli_entry& e, uint32_t now, uint32_t* out) {
  if (diff(e.start, now) > 0) {
    *out = e.start;
    return true;
  }
  const uint32_t n = (now - e.start) / e.interval + 1;
  if (e.count != 255 && n >= e.count) return false;
  *out = e.start + n * e.interval;
  return true;
}

// The earliest event time among the evaluated, live results; false without one.
bool earliest(const p2p_cli_schedule* s, uint32_t from, uint32_t* out) {
  bool any = false;
  for (uint32_t p = 0; p < s->count; ++p) {
    const p2p_cli_result& r = s->results[p];
    if (!r.evaluated || r.expired) continue;
    if (!any || diff(r.event_time, from) < diff(*out, from)) *out = r.event_time;
    any = true;
  }
  return any;
}

}  // namespace

int32_t p2p_cli_next_wake(void* key, void* ctx) {
  // The key is the client's lower-MAC vdev, the context the frame's peer.
  const wal_peer* peer = static_cast<const wal_peer*>(ctx);
  if (peer && (peer->flag_word & (1u << 23 | 1u << 20))) return 0;
  const p2p_module* m = p2p_get_module();
  for (const p2p_vdev_ctx* c : m->by_vdev) {
    if (!c || !c->vdev || !key || c->cli_sched.wake_key != key) continue;
    if (!(c->cli_sched.flags & P2P_CLI_S_WAKE_PROVIDER)) return 0;
    return (int32_t)(c->next_go_wake - cmnos_get_time_us());
  }
  return 0;
}

void p2p_cli_init(p2p_vdev_ctx* c) {
  memset(&c->cli_sched, 0, sizeof c->cli_sched);
  c->cli_sched.vdev = c->vdev;
  cmnos_timer_setfn(&c->cli_sched.timer, p2p_cli_timeout, c->vdev);
  c->cli_flags = P2P_CLI_F_ENABLED;
  c->cli_pause_kind = P2P_CLI_PAUSE_NONE;
}

void p2p_cli_deinit(p2p_vdev_ctx* c) {
  p2p_cli_go_present(&c->cli_sched);
  p2p_cli_schedule_stop(&c->cli_sched);
  provider_off(c);
  c->cli_flags = 0;
}

void p2p_cli_schedule_stop(p2p_cli_schedule* s) {
  memset(s->entries, 0, sizeof s->entries);
  memset(s->results, 0, sizeof s->results);
  memset(s->order, 0, sizeof s->order);
  s->count = 0;
  s->flags &= ~P2P_CLI_S_TIMER_ARMED;
  cmnos_timer_disarm(&s->timer);
}

void p2p_cli_build_schedule(p2p_vdev_ctx* c) {
  p2p_cli_schedule* s = &c->cli_sched;
  p2p_cli_schedule_stop(s);
  wlan_vdev* v = c->vdev;
  const p2p_noa_attr& a = c->noa_attr;
  const uint32_t now = cmnos_get_time_us();
  const uint32_t b = bss_bi_us(v);
  bool periodic = false;
  for (uint32_t i = 0; i < a.num_desc; ++i) periodic |= a.desc[i].count > 1;
  const uint32_t ctw = a.ctwindow >> 1;
  if (c->cli_flags & P2P_CLI_F_NOA_KNOWN) {
    if ((a.ctwindow & 1) && !periodic && ctw >= P2P_CLI_CTWINDOW_MIN && ctw * TU_US < b) {
      const uint64_t tsf = v->wal ? wal_vdev_get_tsf64(v->wal) : 0;
      p2p_cli_entry& e = s->entries[s->count++];
      e = {0, P2P_CLI_KIND_CTWINDOW, 255, b - ctw * TU_US, b, (uint32_t)(now - tsf % b + ctw * TU_US)};
    }
    const uint32_t tsf32 = v->wal ? wal_vdev_get_tsf32(v->wal) : 0;
    for (uint32_t i = 0; i < a.num_desc && s->count < P2P_CLI_ENTRIES; ++i) {
      const p2p_noa_attr_desc& d = a.desc[i];
      p2p_cli_entry& e = s->entries[s->count++];
      e = {0, (uint8_t)(d.count == 1 ? P2P_CLI_KIND_ONE_SHOT : P2P_CLI_KIND_PERIODIC), d.count, d.duration, d.interval,
           d.start - tsf32 + now};
    }
  }
  if (!s->count) {
    p2p_cli_go_present(s);
    return;
  }
  set_aggr_limit(s);
  bool any = false;
  uint32_t first = 0;
  for (uint32_t i = 0; i < s->count; ++i) {
    uint32_t t;
    if (next_start(s->entries[i], now, &t) && (!any || diff(t, first) < 0)) first = t, any = true;
  }
  if (any) {
    event(v, P2P_EVT_GO_PRESENT, first);
    p2p_go_ps_log_go_state(v, 0, first);
  }
  // Highest kind first.
  for (uint32_t i = 0; i < s->count; ++i) s->order[i] = {s->entries[i].kind, (uint8_t)i};
  for (uint32_t i = 1; i < s->count; ++i)
    for (uint32_t j = i; j > 0 && s->order[j - 1].kind < s->order[j].kind; --j) {
      const p2p_cli_order t = s->order[j];
      s->order[j] = s->order[j - 1];
      s->order[j - 1] = t;
    }
  p2p_calc_schedules(s, now);
}

bool p2p_find_next_event(p2p_cli_schedule* s, uint32_t t) {
  bool absent = false;
  bool recompute = false;
  for (uint32_t p = s->count; p-- > 0;) {
    p2p_cli_result& r = s->results[p];
    const p2p_cli_entry& e = s->entries[s->order[p].entry];
    A_ASSERT(e.interval);
    r.evaluated = 1;
    if (r.expired) continue;
    if (diff(e.start, t) > 0) {
      r.event_time = e.start;
      r.absent = 0;
      continue;
    }
    uint32_t base;
    if (e.count == 255) {
      base = t - (t - e.start) % e.interval;
    } else if ((t - e.start) / e.interval < e.count) {
      base = e.start + (t - e.start) / e.interval * e.interval;
    } else {
      r.expired = 1;
      r.event_time = t;
      r.absent = 0;
      recompute = true;
      continue;
    }
    r.absent = diff(t, base + e.duration) < 0;
    r.event_time = r.absent ? base + e.duration : base + e.interval;
    absent |= r.absent != 0;
  }
  if (recompute) set_aggr_limit(s);
  return absent;
}

void p2p_calc_schedules(p2p_cli_schedule* s, uint32_t now) {
  if (!s->count) {
    p2p_cli_go_present(s);
    return;
  }
  memset(s->results, 0, sizeof s->results);
  const bool absent = p2p_find_next_event(s, now);
  uint32_t check = 0;
  for (uint32_t p = 0; p < s->count; ++p)
    if (s->results[p].absent && s->entries[s->order[p].entry].kind == P2P_CLI_KIND_ONE_SHOT) check = 1;
  bool found = false;
  uint32_t t = now, change = 0;
  for (uint32_t step = 0; step < P2P_CLI_MAX_STEPS; ++step) {
    uint32_t next = t;
    if (!earliest(s, t, &next)) break;
    A_ASSERT(diff(next, t) > 0);  // every live event time lies after its evaluation
    t = next;
    if (p2p_find_next_event(s, t) != absent) {
      change = t;
      found = true;
      break;
    }
  }
  if (!found) {
    if (!absent) {
      p2p_cli_go_present(s);
      return;
    }
    // Absent with no change in sight: looked at again one beacon interval on.
    change = now + bss_bi_us(s->vdev);
    WLAN_MSG(MSG_LEGACY_MED, "p2p vdev %u: GO absent with no change ahead, evaluated again in %u us", s->vdev->id,
             change - now);
  }
  A_ASSERT(change != now);
  cmnos_timer_disarm(&s->timer);
  cmnos_timer_arm(&s->timer, change - now, 0);
  s->flags |= P2P_CLI_S_TIMER_ARMED;
  s->next_change = change;
  s->eval_time = now;
  p2p_notify_GO_state_change(s, absent ? 0 : 1, check);
}

void p2p_notify_GO_state_change(p2p_cli_schedule* s, uint32_t present, uint32_t check) {
  p2p_vdev_ctx* c = ctx_of(s);
  if (!c || (s->flags & P2P_CLI_S_CHANGING)) return;
  s->flags |= P2P_CLI_S_CHANGING;
  wlan_vdev* v = s->vdev;
  if (present == s->go_state) {
    if (present) {
      c->next_go_wake = s->next_change;
      provider_on(c);
    }
  } else {
    uint32_t type;
    if (!present) {
      // No TDLS link carries traffic past the GO here: the vdev is paused.
      if (c->cli_pause_kind == P2P_CLI_PAUSE_NONE) {
        p2p_vdev_pause(v, 0, nullptr, nullptr);
        c->cli_pause_kind = P2P_CLI_PAUSE_VDEV;
      }
      if (check && s->next_change - cmnos_get_time_us() > bss_bi_us(v) && !(s->flags & P2P_CLI_S_BMISS_OFF)) {
        p2p_vdev_swbmiss(v, 0, P2P_CLI_BMISS_MODULE);
        s->flags |= P2P_CLI_S_BMISS_OFF;
      }
      type = P2P_EVT_GO_ABSENT;
    } else {
      c->next_go_wake = s->next_change;
      provider_on(c);
      release_pause(c);
      bmiss_on(c);
      type = P2P_EVT_GO_PRESENT;
    }
    s->go_state = present;
    event(v, type, s->next_change);
    p2p_go_ps_log_go_state(v, present ? 0 : 1, s->next_change);
  }
  A_ASSERT(s->flags & P2P_CLI_S_CHANGING);
  s->flags &= ~P2P_CLI_S_CHANGING;
}

void p2p_cli_go_present(p2p_cli_schedule* s) {
  p2p_vdev_ctx* c = ctx_of(s);
  if (!c) return;
  p2p_cli_schedule_stop(s);
  c->next_go_wake = cmnos_get_time_us() + P2P_CLI_PRESENT_WAKE_US;
  provider_off(c);
  bmiss_on(c);
  s->go_state = 1;
  event(s->vdev, P2P_EVT_GO_PRESENT, 0);
  release_pause(c);
  if (s->vdev->wal) wal_rc_limit_vdev_aggr_dur(s->vdev->wal, P2P_CLI_AGGR_MAX_US);
  event(s->vdev, P2P_EVT_SHORTEST_PRESENCE, shortest_presence(s));
  p2p_go_ps_log_go_state(s->vdev, 0, NO_TIME);
}

void p2p_cli_timeout(cmnos_timer*, void* arg) {
  p2p_vdev_ctx* c = p2p_get_vdev_ctx(static_cast<wlan_vdev*>(arg));
  if (!c || !(c->cli_sched.flags & P2P_CLI_S_TIMER_ARMED)) return;
  c->cli_sched.flags &= ~P2P_CLI_S_TIMER_ARMED;
  p2p_calc_schedules(&c->cli_sched, cmnos_get_time_us());
}

void p2p_cli_power_event(p2p_vdev_ctx* c, uint32_t type, uint32_t state) {
  if (!(c->cli_flags & P2P_CLI_F_ENABLED)) return;
  if (type == P2P_WAL_EVT_PS_CHANGING && (state == 1 || state == 3)) {
    c->cli_mac_asleep = 1;
    p2p_cli_schedule_stop(&c->cli_sched);
  } else if (type == P2P_WAL_EVT_PS_CHANGED && state == 2) {
    c->cli_mac_asleep = 0;
    if (c->cli_flags & P2P_CLI_F_NOA_KNOWN) p2p_cli_build_schedule(c);
  }
}
