// P2P group-owner power save and notice of absence (see p2p_go_ps.h).
#include "wlan/offload/p2p/p2p_go_ps.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/conn/wlan_beacon.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/p2p/p2p_main.h"
#include "wlan/offload/wlan_beacon_tx_offload.h"
#include "wlan/power/wal/wal_wmac_pm.h"
#include "wlan/power/wlan_pm_arbiter.h"

CMNOS_ASSERT_FILE("p2p_go_ps");

namespace {

constexpr uint32_t BI_DEFAULT_TU = 100;
constexpr uint32_t NO_ABSENCE_END = 0xffffffffu;
constexpr uint32_t MAX_TIMEOUT = 0x7fffffffu;
// Words of the host's opportunistic power-save (bit 0 enable, the CTWindow
// above it) and NoA commands.
enum : uint32_t { OPPPS_W_CTWINDOW = 2, NOA_W_ENABLE = 2, NOA_W_COUNT = 3 };

inline int32_t diff(uint32_t a, uint32_t b) { return (int32_t)(a - b); }
inline uint8_t kind_of(const p2p_noa_slot* s) { return s->flags & P2P_NOA_SLOT_KIND_MASK; }
inline bool in_use(const p2p_noa_slot* s) { return s->flags > P2P_NOA_SLOT_IN_USE_ABOVE; }
inline uint32_t list_of(const p2p_noa_slot* s) { return s->flags & P2P_NOA_SLOT_LIST_MASK; }
inline uint32_t index_of(const p2p_go_ps_ctx* ps, const p2p_noa_slot* s) { return (uint32_t)(s - ps->slots); }

wlan_vdev* vdev_of(const p2p_go_ps_ctx* ps) { return ps->owner ? ps->owner->vdev : nullptr; }

uint32_t bi_us(const wlan_vdev* v) {
  uint32_t tu = v && v->chan ? v->chan->bintval : 0;
  if (!tu && v) tu = v->bintval;
  return (tu ? tu : BI_DEFAULT_TU) * P2P_TU_US;
}
uint64_t tsf64(const wlan_vdev* v) { return v && v->wal ? wal_vdev_get_tsf64(v->wal) : 0; }
// The vdev's TBTT reference in TSF: the lower MAC's next TBTT, else the next
// interval boundary of the TSF.
uint64_t tbtt_ref(const wlan_vdev* v) {
  const uint64_t tsf = tsf64(v);
  if (v && v->wal && v->wal->next_tbtt > tsf) return v->wal->next_tbtt;
  const uint64_t b = bi_us(v);
  return tsf + (b - tsf % b);
}
// The local time of the TBTT reference.
uint32_t tbtt_local(const wlan_vdev* v, uint32_t now) { return (uint32_t)(tbtt_ref(v) - tsf64(v)) + now; }

// Whether the slot has started at `t` and still has periods left there.
bool live_at(const p2p_noa_slot* s, uint32_t t) {
  if (diff(t, s->start) < 0) return false;
  if (s->count == P2P_NOA_COUNT_CONTINUOUS) return true;
  const uint32_t e = t - s->start;
  return s->count > (e + s->interval - s->duration) / s->interval;
}

bool unlink(p2p_go_ps_ctx* ps, p2p_noa_slot* slot) {
  for (p2p_noa_slot** p = &ps->lists[list_of(slot)]; *p; p = &(*p)->next)
    if (*p == slot) {
      *p = slot->next;
      slot->next = nullptr;
      return true;
    }
  return false;
}

void* arbiter_of(const wlan_vdev* v) {
  const wlan_dev* d = v ? v->dev : nullptr;
  const wlan_pdev* p = d && v->mac_id < WAL_MAX_MACS ? d->pdev[v->mac_id] : nullptr;
  return p ? p->pm_arbiter : nullptr;
}
void vote(const wlan_vdev* v, uint32_t allow_sleep) {
  void* a = arbiter_of(v);
  if (a && v->pm_req) wlan_pm_arbiter_request(a, v->pm_req, allow_sleep);
}

void send_noa_event(p2p_go_ps_ctx* ps) {
  wlan_vdev* v = vdev_of(ps);
  if (!v) return;
  wmi_event_buf* ev = _WMI_AllocEvent(3, WMI_P2P_NOA_EVENT_BYTES);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "p2p vdev %u: no event buffer for the NoA event", v->id);
    return;
  }
  wmi_tlv_writer w = {ev->payload, WMI_P2P_NOA_EVENT_BYTES};
  w.tlv(WMITLV_TAG_P2P_NOA_EVENT, 4);
  w.u32(v->id);
  const uint32_t at = w.off;
  w.tlv(WMITLV_TAG_P2P_NOA_INFO, WMI_P2P_NOA_BLOCK_BYTES - 4);
  p2p_fill_swba_noa(v, ev->payload + at);
  wmi_event_send_or_free(ev, WMI_P2P_NOA_EVENTID, WMI_P2P_NOA_EVENT_BYTES);
}

// ---- P2P_GO_PS_SM ----

void set_one_shot(p2p_go_ps_ctx* ps) { ps->one_shot_on = 1; }
void set_ctwindow(p2p_go_ps_ctx* ps) { ps->one_shot_on = 0, ps->ctwindow_on = 1; }
void set_periodic(p2p_go_ps_ctx* ps) { ps->one_shot_on = 0, ps->ctwindow_on = 0, ps->periodic_on = 1; }
void clear_all(p2p_go_ps_ctx* ps) { ps->one_shot_on = ps->ctwindow_on = ps->periodic_on = 0; }
void tbtt_mark(p2p_go_ps_ctx* ps) {
  ps->flags = (uint8_t)(ps->ctwindow ? ps->flags | P2P_GO_F_OPPPS : ps->flags & ~P2P_GO_F_OPPPS);
}
void to(p2p_go_ps_ctx* ps, uint8_t state) { sm_transition_to(ps->sm, &ps->sm_inst, ps, state); }

// The events every state handles alike; true when handled.
bool common(p2p_go_ps_ctx* ps, uint16_t ev) {
  switch (ev) {
    case P2P_GO_PS_EV_NOA_CHANGED:
      ++ps->noa_index;
      send_noa_event(ps);
      return true;
    case P2P_GO_PS_EV_OPPS_CHANGED:
      ++ps->noa_index;
      return true;
    case P2P_GO_PS_EV_ONESHOT_NOA: set_one_shot(ps); return false;
    case P2P_GO_PS_EV_CTWINDOW: set_ctwindow(ps); return true;
    case P2P_GO_PS_EV_PERIODIC_NOA: set_periodic(ps); return false;
    case P2P_GO_PS_EV_IDLE: clear_all(ps); return false;
    default: return false;
  }
}

int ev_active(void* ctx, uint16_t ev, uint16_t, void*) {
  auto* ps = static_cast<p2p_go_ps_ctx*>(ctx);
  if (common(ps, ev)) return 1;
  switch (ev) {
    case P2P_GO_PS_EV_ONESHOT_NOA:
    case P2P_GO_PS_EV_PERIODIC_NOA: to(ps, P2P_GO_PS_ST_DOZE); return 1;
    case P2P_GO_PS_EV_IDLE: return 1;
    case P2P_GO_PS_EV_TBTT:
      tbtt_mark(ps);
      to(ps, P2P_GO_PS_ST_TX_BCN);
      return 1;
    default: return 0;
  }
}

int ev_doze(void* ctx, uint16_t ev, uint16_t, void*) {
  auto* ps = static_cast<p2p_go_ps_ctx*>(ctx);
  if (common(ps, ev)) return 1;
  switch (ev) {
    case P2P_GO_PS_EV_ONESHOT_NOA:
    case P2P_GO_PS_EV_PERIODIC_NOA: return 1;
    case P2P_GO_PS_EV_IDLE:
      to(ps, (ps->flags & P2P_GO_F_OPPPS) ? P2P_GO_PS_ST_OPPPS : P2P_GO_PS_ST_ACTIVE);
      return 1;
    case P2P_GO_PS_EV_TBTT:
      tbtt_mark(ps);
      if (!ps->one_shot_on) to(ps, P2P_GO_PS_ST_TX_BCN);
      return 1;
    default: return 0;
  }
}

int ev_tx_bcn(void* ctx, uint16_t ev, uint16_t, void*) {
  auto* ps = static_cast<p2p_go_ps_ctx*>(ctx);
  if (common(ps, ev)) return 1;
  switch (ev) {
    case P2P_GO_PS_EV_ONESHOT_NOA: to(ps, P2P_GO_PS_ST_DOZE); return 1;
    case P2P_GO_PS_EV_PERIODIC_NOA:
    case P2P_GO_PS_EV_IDLE: return 1;
    case P2P_GO_PS_EV_TX_BCN_COMPLETION:
      if (ps->flags & P2P_GO_F_OPPPS)
        to(ps, ps->ctwindow_on ? P2P_GO_PS_ST_CTWIN : P2P_GO_PS_ST_OPPPS);
      else
        to(ps, (ps->one_shot_on || ps->periodic_on) ? P2P_GO_PS_ST_DOZE : P2P_GO_PS_ST_ACTIVE);
      return 1;
    default: return 0;
  }
}

int ev_ctwin(void* ctx, uint16_t ev, uint16_t, void*) {
  auto* ps = static_cast<p2p_go_ps_ctx*>(ctx);
  if (common(ps, ev)) return 1;
  switch (ev) {
    case P2P_GO_PS_EV_ONESHOT_NOA:
    case P2P_GO_PS_EV_PERIODIC_NOA: to(ps, P2P_GO_PS_ST_DOZE); return 1;
    case P2P_GO_PS_EV_IDLE: {
      wlan_vdev* v = vdev_of(ps);
      if (ps->all_clients_asleep)
        to(ps, P2P_GO_PS_ST_DOZE);
      else
        to(ps, v && wlan_vdev_get_peer_count(v) ? P2P_GO_PS_ST_OPPPS : P2P_GO_PS_ST_DOZE);
      return 1;
    }
    default: return 0;
  }
}

int ev_oppps(void* ctx, uint16_t ev, uint16_t, void*) {
  auto* ps = static_cast<p2p_go_ps_ctx*>(ctx);
  if (common(ps, ev)) return 1;
  switch (ev) {
    case P2P_GO_PS_EV_ONESHOT_NOA:
    case P2P_GO_PS_EV_PERIODIC_NOA: to(ps, P2P_GO_PS_ST_DOZE); return 1;
    case P2P_GO_PS_EV_IDLE: return 1;
    case P2P_GO_PS_EV_TBTT:
      tbtt_mark(ps);
      to(ps, P2P_GO_PS_ST_TX_BCN);
      return 1;
    case P2P_GO_PS_EV_OPPS_OK: to(ps, P2P_GO_PS_ST_DOZE); return 1;
    default: return 0;
  }
}

void pause_done(wlan_vdev* v, void* arg, uint32_t status) {
  auto* ps = static_cast<p2p_go_ps_ctx*>(arg);
  if (status != 0 || !ps) return;
  const uint32_t now = cmnos_get_time_us();
  const int32_t to_end = ps->absence_end == NO_ABSENCE_END ? INT32_MAX : diff(ps->absence_end, now);
  const int32_t to_bcn = diff(ps->wake_before_bcn, now);
  const int32_t ahead = to_end < to_bcn ? to_end : to_bcn;
  if (ps->sleep_allowed && ahead > (int32_t)P2P_GO_SLEEP_MIN_US) vote(v, WLAN_PM_ALLOW_SLEEP);
  ps->power_state = P2P_GO_PS_ASLEEP;
}

void doze_entry(void* ctx) {
  auto* ps = static_cast<p2p_go_ps_ctx*>(ctx);
  wlan_vdev* v = vdev_of(ps);
  const uint32_t now = cmnos_get_time_us();
  const uint64_t b = bi_us(v);
  ps->wake_before_bcn = now + (uint32_t)(b - tsf64(v) % b) - P2P_GO_WAKE_BEFORE_TBTT_US;
  if (diff(ps->wake_before_bcn, now) > 0 && ps->sleep_allowed && !ps->one_shot_on) {
    cmnos_timer_disarm(&ps->bcn_timer);
    cmnos_timer_arm(&ps->bcn_timer, (uint32_t)diff(ps->wake_before_bcn, now), 0);
  }
  if (v) {
    const uint32_t r = p2p_vdev_pause(v, P2P_GO_PAUSE_TIMEOUT, pause_done, ps);
    // A completion that ran at once already set the state.
    if (r != 0) ps->power_state = P2P_GO_PS_PAUSE_PENDING;
    else ps->power_state = P2P_GO_PS_ASLEEP;
    if (!ps->ctwindow) {
      const p2p_event e = {P2P_EVT_GO_DOZE_ENTER, ps->event_time};
      p2p_deliver_event(v, &e);
    }
    p2p_go_ps_log_go_state(v, 1, ps->event_time);
  }
}

void doze_exit(void* ctx) {
  auto* ps = static_cast<p2p_go_ps_ctx*>(ctx);
  wlan_vdev* v = vdev_of(ps);
  if (!v) return;
  if (ps->sleep_allowed) vote(v, WLAN_PM_HOLD_AWAKE);
  ps->power_state = P2P_GO_PS_AWAKE;
  p2p_vdev_unpause(v);
  if (!ps->ctwindow) {
    const p2p_event e = {P2P_EVT_GO_DOZE_EXIT, ps->event_time};
    p2p_deliver_event(v, &e);
  }
  p2p_go_ps_log_go_state(v, 0, ps->event_time);
}

constexpr sm_state_row kGoRows[P2P_GO_PS_ST_COUNT] = {
    {P2P_GO_PS_ST_ACTIVE, nullptr, nullptr, ev_active},
    {P2P_GO_PS_ST_DOZE, doze_entry, doze_exit, ev_doze},
    {P2P_GO_PS_ST_TX_BCN, nullptr, nullptr, ev_tx_bcn},
    {P2P_GO_PS_ST_CTWIN, nullptr, nullptr, ev_ctwin},
    {P2P_GO_PS_ST_OPPPS, nullptr, nullptr, ev_oppps},
};
constexpr sm_desc kGoDesc = {P2P_GO_PS_ST_ACTIVE, P2P_GO_PS_ST_COUNT, kGoRows};
const char* const kStateNames[P2P_GO_PS_ST_COUNT] = {"ACTIVE", "DOZE", "TX_BCN", "CTWIN", "OPPPS"};
const char* const kEventNames[P2P_GO_PS_EV_COUNT] = {"ONESHOT_NOA", "CTWINDOW",   "PERIODIC_NOA",
                                                      "IDLE",        "NOA_CHANGED", "TBTT",
                                                      "TX_BCN_COMPLETION", "OPPS_OK", "OPPS_CHANGED"};
void go_trace(uint32_t code, sm_trace_rec* rec) {
  sm_str_print("P2P_GO_PS_SM", code, rec, kStateNames, P2P_GO_PS_ST_COUNT, kEventNames, P2P_GO_PS_EV_COUNT);
}
void go_trace_ctx(void* ctx, sm_trace_rec* rec) {
  const wlan_vdev* v = vdev_of(static_cast<p2p_go_ps_ctx*>(ctx));
  if (v) rec->vdev_id = v->id;
  rec->extra = static_cast<p2p_go_ps_ctx*>(ctx)->event_time;
}

constexpr uint16_t GO_SM_MACHINE_ID = P2P_GO_DBGLOG_MODULE;
constexpr uint32_t GO_SM_DEFERRED_NODES = 8;

}  // namespace

// ---- schedule maintenance -------------------------------------------------------------

void p2p_wrap_over_start(p2p_noa_slot* s) {
  A_ASSERT(s->interval != 0);
  const uint32_t w = MAX_TIMEOUT / s->interval;
  if (s->count < P2P_NOA_COUNT_CONTINUOUS && w >= s->count) {
    s->flags &= (uint8_t)~P2P_NOA_SLOT_WRAP_PENDING;
    return;
  }
  s->flags |= P2P_NOA_SLOT_WRAP_PENDING;
  s->wrap_time = s->start + w * s->interval;
}

void p2p_go_update_noa(p2p_noa_slot* s) {
  A_ASSERT(s->interval != 0);
  if (s->count != P2P_NOA_COUNT_CONTINUOUS) s->count = (uint8_t)(s->count - (s->wrap_time - s->start) / s->interval);
  s->start = s->wrap_time;
  p2p_wrap_over_start(s);
}

uint8_t p2p_add_noa_desc(p2p_go_ps_ctx* ps, const p2p_noa_desc* d, uint8_t kind) {
  A_ASSERT(ps && d);
  if (kind == P2P_NOA_KIND_HOST)
    for (uint32_t i = 1; i < P2P_NOA_SLOTS; ++i)
      if (in_use(&ps->slots[i]) && kind_of(&ps->slots[i]) == P2P_NOA_KIND_HOST) return P2P_NOA_SLOT_NONE;
  if (kind != P2P_NOA_KIND_FREE && kind != P2P_NOA_KIND_HOST && ps->desc_count - ps->host_desc_count >= 3)
    return P2P_NOA_SLOT_NONE;
  if (d->count > 1 && d->duration > d->interval) return P2P_NOA_SLOT_NONE;
  if ((int32_t)d->interval < 0) return P2P_NOA_SLOT_NONE;
  const uint32_t interval = d->count == 1 ? d->duration : d->interval;
  // Every schedule computation divides by the interval; an absence of no
  // time would make its start the next change forever (a schedule run
  // re-armed for 0 at the same instant).
  if (interval == 0 || d->duration == 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "p2p NoA: descriptor of count %u, duration %u, interval %u refused (no time)",
             d->count, d->duration, d->interval);
    return P2P_NOA_SLOT_NONE;
  }
  uint32_t i = 1;
  while (i < P2P_NOA_SLOTS && in_use(&ps->slots[i])) ++i;
  if (i == P2P_NOA_SLOTS) return P2P_NOA_SLOT_NONE;
  p2p_noa_slot* s = &ps->slots[i];
  *s = {};
  s->start = d->start;
  s->duration = d->duration;
  s->interval = interval;
  s->count = d->count;
  const uint32_t list = d->count == 1 ? 0 : 2;
  s->flags = (uint8_t)(kind | list);
  s->next = ps->lists[list];
  ps->lists[list] = s;
  ++ps->desc_count;
  if (kind == P2P_NOA_KIND_HOST) ++ps->host_desc_count;
  p2p_go_ps_dispatch(ps, P2P_GO_PS_EV_NOA_CHANGED);
  p2p_wrap_over_start(s);
  return (uint8_t)i;
}

int p2p_del_noa_desc(p2p_go_ps_ctx* ps, uint32_t idx, uint32_t notify) {
  A_ASSERT(ps && idx < P2P_NOA_SLOTS);
  p2p_noa_slot* s = &ps->slots[idx];
  if (!unlink(ps, s)) return -1;
  if (idx > 0) {
    if (kind_of(s) == P2P_NOA_KIND_HOST && ps->host_desc_count) --ps->host_desc_count;
    if (ps->desc_count) --ps->desc_count;
  }
  *s = {};
  if (notify) p2p_go_ps_dispatch(ps, P2P_GO_PS_EV_NOA_CHANGED);
  return 0;
}

void p2p_go_reschedule(p2p_go_ps_ctx* ps, uint32_t enable, uint8_t ctwindow) {
  p2p_noa_slot* s = &ps->slots[0];
  if (enable) {
    wlan_vdev* v = vdev_of(ps);
    if (in_use(s)) unlink(ps, s);
    *s = {};
    s->count = P2P_NOA_COUNT_CONTINUOUS;
    s->start = tbtt_local(v, cmnos_get_time_us());
    s->interval = bi_us(v);
    s->duration = (uint32_t)ctwindow * P2P_TU_US;
    s->flags = (uint8_t)(P2P_NOA_KIND_HOST | 1);
    p2p_wrap_over_start(s);
    ps->lists[1] = s;
    ps->ctwindow = ctwindow;
    tbtt_mark(ps);
    p2p_go_ps_dispatch(ps, P2P_GO_PS_EV_NOA_CHANGED);
    return;
  }
  if (!ps->ctwindow) return;
  *s = {};
  ps->lists[1] = nullptr;
  ps->ctwindow = 0;
  ps->flags &= (uint8_t)~P2P_GO_F_OPPPS;
  p2p_go_ps_dispatch(ps, P2P_GO_PS_EV_NOA_CHANGED);
}

uint32_t p2p_go_decide_curr_pri(p2p_go_ps_ctx* ps, uint32_t now, uint32_t offset, uint32_t first) {
  if (first > 2) return P2P_NOA_PRI_NONE;
  const uint32_t t = now + offset;
  for (uint32_t l = first; l < P2P_NOA_LISTS; ++l)
    for (const p2p_noa_slot* s = ps->lists[l]; s; s = s->next) {
      A_ASSERT(s->interval != 0);
      if (!live_at(s, t)) continue;
      if ((int32_t)(s->duration - (t - s->start) % s->interval) > 0) return l;
    }
  return P2P_NOA_PRI_NONE;
}

uint32_t p2p_go_find_earliest_begin(uint32_t t, p2p_noa_slot* const* list, uint32_t* minimum) {
  A_ASSERT(list && minimum);
  uint32_t found = 0;
  for (const p2p_noa_slot* s = *list; s; s = s->next) {
    const uint32_t wait = diff(t, s->start) <= 0 ? s->start - t : s->interval - (t - s->start) % s->interval;
    if (wait <= *minimum) {
      *minimum = wait;
      found = 1;
    }
  }
  return found;
}

uint32_t p2p_go_find_latest_end(uint32_t t, p2p_noa_slot* const* list, uint32_t* limit) {
  A_ASSERT(list && limit);
  const uint32_t lim = *limit;
  *limit = 0;
  uint32_t n = 0;
  for (const p2p_noa_slot* s = *list; s; s = s->next) ++n;
  uint32_t acc = 0;
  // Round the list until a whole round since the last extension added nothing.
  const p2p_noa_slot* s = *list;
  for (uint32_t since = 0; s && since < n; s = s->next ? s->next : *list) {
    A_ASSERT(s->interval != 0);
    ++since;
    const uint32_t at = t + acc;
    if (!live_at(s, at)) continue;
    const uint32_t r = (at - s->start) % s->interval;
    if ((int32_t)(s->duration - r) <= 0) continue;
    acc += s->duration - r;
    since = 1;  // the extending slot itself is the round's start
    if (acc > lim) {
      *limit = lim;
      return 0;
    }
  }
  *limit = acc;
  return 1;
}

uint32_t p2p_go_find_next_event(p2p_go_ps_ctx* ps, uint32_t now, uint32_t cur, uint32_t* time) {
  uint32_t minimum = *time;
  uint32_t answer = P2P_NOA_PRI_NONE;
  for (uint32_t l = 0; l < cur && l < P2P_NOA_LISTS; ++l) {
    uint32_t m = minimum;
    if (p2p_go_find_earliest_begin(now, &ps->lists[l], &m)) {
      minimum = m;
      answer = l;
    }
  }
  *time = minimum;
  if (cur >= P2P_NOA_PRI_NONE) return answer;
  uint32_t end = minimum;
  if (!p2p_go_find_latest_end(now, &ps->lists[cur], &end)) return cur;
  if (end == minimum) return answer;
  *time = end;
  return p2p_go_decide_curr_pri(ps, now, end, cur + 1);
}

uint32_t p2p_get_max_timeout(p2p_go_ps_ctx* ps, uint32_t now) {
  uint32_t minimum = MAX_TIMEOUT;
  bool changed = false;
  for (uint32_t l = 0; l < P2P_NOA_LISTS; ++l) {
    p2p_noa_slot** link = &ps->lists[l];
    while (p2p_noa_slot* s = *link) {
      A_ASSERT(s->interval != 0);
      if ((s->flags & P2P_NOA_SLOT_WRAP_PENDING) && (s->flags & P2P_NOA_SLOT_STARTED) && diff(now, s->wrap_time) >= 0) {
        p2p_go_update_noa(s);
        s->flags &= (uint8_t)~P2P_NOA_SLOT_STARTED;
        changed = true;
      }
      if (diff(now, s->start) >= 0) s->flags |= P2P_NOA_SLOT_STARTED;
      if ((s->flags & P2P_NOA_SLOT_STARTED) && s->count != P2P_NOA_COUNT_CONTINUOUS &&
          s->count <= (now - s->start + s->interval - s->duration) / s->interval) {
        const uint32_t idx = index_of(ps, s);
        if (kind_of(s) == P2P_NOA_KIND_HOST && idx > 0) {
          if (ps->host_desc_count) --ps->host_desc_count;
          if (l == 2 && ps->owner) ps->owner->host_periodic_bitmap &= (uint8_t)~(1u << idx);
          if (!ps->host_desc_count) {
            ps->host_noa_on = 0;
            ps->flags &= (uint8_t)~P2P_GO_F_HOST_NOA;
            p2p_go_pm_release(ps);
          }
        }
        // A stale bit would later delete whatever reuses the slot.
        if (ps->owner) ps->owner->cts_bitmap &= (uint8_t)~(1u << idx);
        if (idx > 0 && ps->desc_count) --ps->desc_count;
        *link = s->next;
        *s = {};
        changed = true;
        continue;
      }
      if (s->flags & P2P_NOA_SLOT_WRAP_PENDING) {
        // A slot that has not started yet has its wrap up to 2^31 us after
        // its start, which may be further than a signed difference reaches.
        uint32_t left = s->wrap_time - now;
        if (s->flags & P2P_NOA_SLOT_STARTED) left = diff(s->wrap_time, now) > 0 ? left : 0;
        if (left < minimum) minimum = left;
      }
      link = &s->next;
    }
  }
  if (changed) p2p_go_ps_dispatch(ps, P2P_GO_PS_EV_NOA_CHANGED);
  return minimum;
}

uint32_t p2p_find_cur_one_shot_noa_end_time(wlan_vdev* vdev) {
  p2p_vdev_ctx* c = p2p_get_vdev_ctx(vdev);
  if (!c) return 0;
  uint32_t end = 0;
  bool any = false;
  for (const p2p_noa_slot* s = c->go_ps.lists[0]; s; s = s->next) {
    A_ASSERT(s->count == 1);
    const uint32_t e = s->start + s->duration;
    if (!any || diff(e, end) > 0) end = e;
    any = true;
  }
  return end;
}

// ---- the schedule run ----------------------------------------------------------------

void p2p_go_ps_dispatch(p2p_go_ps_ctx* ps, uint16_t event) {
  if (!ps->sm || event >= P2P_GO_PS_EV_COUNT) return;
  sm_dispatch(ps->sm, &ps->sm_inst, ps, event, 0, nullptr);
}

uint8_t p2p_go_ps_state(const p2p_go_ps_ctx* ps) { return sm_inst_current(ps->sm_inst); }

void p2p_go_schedule(p2p_go_ps_ctx* ps) {
  A_ASSERT(ps);
  A_ASSERT(ps->reentry == 0);
  ++ps->reentry;
  cmnos_timer_disarm(&ps->sched_timer);
  const uint32_t now = cmnos_get_time_us();
  ps->event_time = now;
  uint32_t timeout = p2p_get_max_timeout(ps, now);
  if (!ps->desc_count && !ps->ctwindow) {
    ps->event_time = 0;
    p2p_go_ps_dispatch(ps, P2P_GO_PS_EV_IDLE);
    --ps->reentry;
    return;
  }
  const uint32_t cur = p2p_go_decide_curr_pri(ps, now, 0, 0);
  const uint32_t next = p2p_go_find_next_event(ps, now, cur, &timeout);
  ps->absence_end = NO_ABSENCE_END;
  const wlan_vdev* v = vdev_of(ps);
  if ((cur == 0 || cur == 2) && (next == 1 || next == 3)) {
    if (timeout > P2P_GO_WAKE_MARGIN_US) {
      if (ps->sleep_allowed) timeout -= P2P_GO_WAKE_MARGIN_US;
      ps->absence_end = ps->event_time + timeout;
      p2p_go_ps_dispatch(ps, (uint16_t)cur);
    } else if (ps->sleep_allowed && v && wal_pm_get_mac_pm_flag(v->mac_id) == 1) {
      // Too short to sleep: the presence that follows begins now.
      p2p_go_ps_dispatch(ps, (uint16_t)next);
      uint32_t t2 = p2p_get_max_timeout(ps, now + timeout);
      if (!ps->desc_count && !ps->ctwindow) {
        p2p_go_ps_dispatch(ps, P2P_GO_PS_EV_IDLE);
        --ps->reentry;
        return;
      }
      p2p_go_find_next_event(ps, now + timeout, next, &t2);
      timeout += t2;
    } else {
      p2p_go_ps_dispatch(ps, (uint16_t)cur);
    }
  } else {
    p2p_go_ps_dispatch(ps, (uint16_t)cur);
  }
  const int32_t rem = (int32_t)(timeout - (cmnos_get_time_us() - now));
  const uint32_t remaining = rem > 0 ? (uint32_t)rem : 0;
  ps->event_time += remaining;
  cmnos_timer_arm(&ps->sched_timer, remaining, 0);
  --ps->reentry;
}

void p2p_go_timeout(cmnos_timer*, void* arg) {
  A_ASSERT(arg);
  p2p_go_schedule(static_cast<p2p_go_ps_ctx*>(arg));
}

void p2p_go_ps_beacon_timer(cmnos_timer*, void* arg) {
  A_ASSERT(arg);
  wlan_vdev* v = vdev_of(static_cast<p2p_go_ps_ctx*>(arg));
  if (v) wlan_beacon_pm_arbiter_request(v, WLAN_PM_HOLD_AWAKE);
}

void p2p_go_kick(p2p_go_ps_ctx* ps) {
  cmnos_timer_disarm(&ps->kick_timer);
  cmnos_timer_arm(&ps->kick_timer, 0, 0);
}

void p2p_go_pm_release(p2p_go_ps_ctx* ps) {
  if (ps->host_noa_on || ps->ctwindow) return;
  ps->sleep_allowed = 0;
  wlan_vdev* v = vdev_of(ps);
  if (v) vote(v, WLAN_PM_HOLD_AWAKE);
}

sm_shared* p2p_go_ps_sm_create(void) {
  return sm_shared_create_by_arena(GO_SM_DEFERRED_NODES, 0, GO_SM_MACHINE_ID, &kGoDesc, go_trace, go_trace_ctx);
}

void p2p_go_ps_init(p2p_go_ps_ctx* ps, p2p_vdev_ctx* owner, sm_shared* sm) {
  *ps = {};
  ps->owner = owner;
  ps->sm = sm;
  if (sm) sm_instance_init(sm, &ps->sm_inst);
  ps->power_state = P2P_GO_PS_AWAKE;
  ps->absence_end = NO_ABSENCE_END;
  cmnos_timer_setfn(&ps->sched_timer, p2p_go_timeout, ps);
  cmnos_timer_setfn(&ps->kick_timer, p2p_go_timeout, ps);
  cmnos_timer_setfn(&ps->bcn_timer, p2p_go_ps_beacon_timer, ps);
}

void p2p_go_ps_deinit(p2p_go_ps_ctx* ps) {
  cmnos_timer_disarm(&ps->kick_timer);
  cmnos_timer_disarm(&ps->sched_timer);
  cmnos_timer_disarm(&ps->bcn_timer);
}

// ---- what other subsystems call ------------------------------------------------------

namespace {
p2p_go_ps_ctx* go_of(const wlan_vdev* v) {
  p2p_vdev_ctx* c = p2p_get_vdev_ctx(v);
  return c && c->go_marker ? &c->go_ps : nullptr;
}
// Drops the channel-time-sharing and host absences and opportunistic power
// save, as a channel schedule or coexistence takes the GO's absences over.
void clear_for_cts(p2p_vdev_ctx* c) {
  p2p_go_ps_ctx* ps = &c->go_ps;
  for (uint32_t i = 1; i < P2P_NOA_SLOTS; ++i)
    if ((c->cts_bitmap >> i & 1) || (in_use(&ps->slots[i]) && kind_of(&ps->slots[i]) == P2P_NOA_KIND_HOST))
      p2p_del_noa_desc(ps, i, 0);
  c->cts_bitmap = 0;
  c->host_periodic_bitmap = 0;
  ps->flags &= (uint8_t)~(P2P_GO_F_OPPPS | P2P_GO_F_HOST_NOA);
  p2p_go_reschedule(ps, 0, 0);
  ps->host_noa_on = 0;
  p2p_go_pm_release(ps);
}
}  // namespace

int p2p_go_schedule_one_shot_noa(wlan_vdev* v, uint32_t duration, uint32_t* start_out, uint32_t align,
                                 uint32_t phase) {
  p2p_go_ps_ctx* ps = go_of(v);
  if (!ps) return 0;
  const uint32_t now = cmnos_get_time_us();
  const uint32_t pending = p2p_find_cur_one_shot_noa_end_time(v);
  uint32_t b = bi_us(v);
  const uint32_t t = tbtt_local(v, now);
  if (pending && diff(pending, t) >= 0) b = ((pending - t) / b + 1) * b;
  uint32_t start = t + b + P2P_ONE_SHOT_LEAD_US;
  if (start_out) *start_out = start;
  if (align) {
    const uint32_t d = start - now;
    uint32_t a = phase + ((d + 0x18fff) / P2P_ONE_SHOT_GRID_US) * P2P_ONE_SHOT_GRID_US;
    if (a - P2P_ONE_SHOT_GRID_US > d) a -= P2P_ONE_SHOT_GRID_US;
    start = now + a;
    if (start_out) *start_out = start;
  }
  const p2p_noa_desc desc = {1, duration, 0, start};
  const uint8_t slot = p2p_add_noa_desc(ps, &desc, P2P_NOA_KIND_OTHER);
  if (slot != P2P_NOA_SLOT_NONE)
    p2p_go_kick(ps);
  else
    WLAN_MSG(MSG_LEGACY_ERROR, "p2p vdev %u: one-shot absence of %u us not stored", v->id, duration);
  return 1;
}

void p2p_cli_process_noa(wlan_vdev* v, const p2p_noa_desc* desc, uint32_t count) {
  p2p_vdev_ctx* c = p2p_get_vdev_ctx(v);
  if (!c || !c->go_marker) return;
  p2p_go_ps_ctx* ps = &c->go_ps;
  if (!desc) {
    // Nothing to clear is no change to report (the vdev layer clears on
    // every set-up of a GO that shares no channel time).
    if (!c->cts_bitmap) return;
    for (uint32_t i = 1; i < P2P_NOA_SLOTS; ++i)
      if (c->cts_bitmap >> i & 1) p2p_del_noa_desc(ps, i, 0);
    c->cts_bitmap = 0;
    p2p_go_ps_dispatch(ps, P2P_GO_PS_EV_NOA_CHANGED);
    p2p_go_kick(ps);
    return;
  }
  clear_for_cts(c);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t slot = p2p_add_noa_desc(ps, &desc[i], P2P_NOA_KIND_OTHER);
    if (slot == P2P_NOA_SLOT_NONE) {
      WLAN_MSG(MSG_LEGACY_ERROR, "p2p vdev %u: channel-sharing absence %u refused", v->id, i);
      continue;
    }
    c->cts_bitmap |= (uint8_t)(1u << slot);
  }
  if (c->cts_bitmap) p2p_go_kick(ps);
}

void wlan_p2p_del_noa(wlan_vdev* v, uint32_t slot) {
  p2p_go_ps_ctx* ps = go_of(v);
  if (!ps) return;
  if (slot >= P2P_NOA_SLOTS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "p2p vdev %u: NoA slot %u out of range", v->id, slot);
    return;
  }
  p2p_del_noa_desc(ps, slot, 1);
}

uint8_t wlan_p2p_add_noa(wlan_vdev* v, const p2p_noa_desc* desc) {
  p2p_vdev_ctx* c = p2p_get_vdev_ctx(v);
  if (!c || !c->go_marker || !desc) return P2P_NOA_SLOT_NONE;
  clear_for_cts(c);
  p2p_noa_desc d = *desc;
  d.count = P2P_NOA_COUNT_CONTINUOUS;
  const uint8_t slot = p2p_add_noa_desc(&c->go_ps, &d, P2P_NOA_KIND_OTHER);
  if (slot != P2P_NOA_SLOT_NONE) {
    c->cts_bitmap |= (uint8_t)(1u << slot);
    p2p_go_kick(&c->go_ps);
  }
  return slot;
}

void p2p_go_vdev_notify(wlan_vdev* v, uint32_t ps_clients) {
  if (!v) {
    WLAN_MSG_0(MSG_LEGACY_ERROR, "p2p_go_vdev_notify: no vdev");
    return;
  }
  p2p_go_ps_ctx* ps = go_of(v);
  if (!ps) return;
  const bool all = wlan_vdev_get_peer_count(v) == ps_clients;
  if (all) p2p_go_ps_dispatch(ps, P2P_GO_PS_EV_OPPS_OK);
  ps->all_clients_asleep = all ? 1 : 0;
}

uint32_t p2p_vdev_absence_state(wlan_vdev* v) {
  const p2p_vdev_ctx* c = p2p_get_vdev_ctx(v);
  return c ? c->go_ps.ctwindow : 0;
}

uint32_t p2p_vdev_go_flags(wlan_vdev* v) {
  const p2p_go_ps_ctx* ps = go_of(v);
  return ps ? ps->flags : 0;
}

// ---- host interface ------------------------------------------------------------------

void p2p_wmi_set_oppps(wlan_vdev* v, const void* tlvs) {
  p2p_vdev_ctx* c = p2p_get_vdev_ctx(v);
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!c || !e) return;
  p2p_go_ps_ctx* ps = &c->go_ps;
  const uint32_t w = wmitlv_word(e, OPPPS_W_CTWINDOW);
  const uint32_t enable = w & 1;
  const uint8_t ctw = enable ? (uint8_t)(w >> 1 & P2P_GO_CTWINDOW_MAX) : 0;
  const uint32_t bi_tu = bi_us(v) / P2P_TU_US;
  if (enable && (ctw < P2P_GO_CTWINDOW_MIN || ctw >= bi_tu || c->cts_bitmap || c->host_periodic_bitmap)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "p2p vdev %u: opportunistic power save refused: CTWindow %u, beacon interval %u",
             v->id, ctw, bi_tu);
    WLAN_MSG(MSG_LEGACY_ERROR, "p2p vdev %u: channel-sharing slots %#x, host periodic slots %#x", v->id,
             c->cts_bitmap, c->host_periodic_bitmap);
    return;
  }
  if (ctw == ps->ctwindow) return;
  p2p_go_reschedule(ps, enable, ctw);
  if (!enable)
    p2p_go_pm_release(ps);
  else
    ps->sleep_allowed = 1;
  p2p_go_kick(ps);
}

void p2p_wmi_set_noa(wlan_vdev* v, const void* tlvs) {
  p2p_vdev_ctx* c = p2p_get_vdev_ctx(v);
  const wmitlv_array_entry* f = wmitlv_struc(tlvs, 0);
  const wmitlv_array_entry* arr = wmitlv_entry(tlvs, 1);
  if (!c || !f) return;
  p2p_go_ps_ctx* ps = &c->go_ps;
  const uint32_t enable = wmitlv_word(f, NOA_W_ENABLE);
  auto drop_host_slots = [&]() {
    bool any = false;
    for (uint32_t i = 1; i < P2P_NOA_SLOTS; ++i)
      if (in_use(&ps->slots[i]) && kind_of(&ps->slots[i]) == P2P_NOA_KIND_HOST) {
        p2p_del_noa_desc(ps, i, 0);
        any = true;
      }
    return any;
  };
  if (!enable) {
    if (!ps->host_noa_on) return;
    ps->host_noa_on = 0;
    c->host_periodic_bitmap = 0;
    ps->flags &= (uint8_t)~P2P_GO_F_HOST_NOA;
    // The host and the beacons' NoA attribute hear that the absences ended.
    if (drop_host_slots()) p2p_go_ps_dispatch(ps, P2P_GO_PS_EV_NOA_CHANGED);
    p2p_go_pm_release(ps);
    p2p_go_kick(ps);
    return;
  }
  if (c->cts_bitmap) {
    WLAN_MSG(MSG_LEGACY_ERROR, "p2p vdev %u: host NoA refused while channel-sharing slots %#x are in use", v->id,
             c->cts_bitmap);
    return;
  }
  p2p_go_reschedule(ps, 0, 0);
  ps->flags &= (uint8_t)~P2P_GO_F_OPPPS;
  drop_host_slots();
  c->host_periodic_bitmap = 0;
  ps->sleep_allowed = 1;
  ps->host_noa_on = 1;
  ps->flags |= P2P_GO_F_HOST_NOA;
  // The array holds what the host sent; word 3 is only its claim.
  const uint32_t claimed = wmitlv_word(f, NOA_W_COUNT);
  const uint32_t have = arr && arr->ptr ? arr->count : 0;
  if (claimed != have)
    WLAN_MSG(MSG_LEGACY_ERROR, "p2p vdev %u: host NoA claims %u descriptors, %u sent", v->id, claimed, have);
  const uint32_t n = claimed < have ? claimed : have;
  const uint32_t now = cmnos_get_time_us();
  const uint32_t to_tbtt = (uint32_t)(tbtt_ref(v) - tsf64(v));
  const uint8_t* base = arr && arr->ptr ? static_cast<const uint8_t*>(arr->ptr) : nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* el = base + i * WMI_P2P_NOA_DESCRIPTOR_SIZE;
    p2p_noa_desc d{};
    d.count = (uint8_t)wlan_get_le32(el + 4);
    d.duration = wlan_get_le32(el + 8);
    d.interval = wlan_get_le32(el + 12);
    d.start = now + wlan_get_le32(el + 16) + to_tbtt;
    if (d.count == 1) {
      d.interval = d.duration;
    } else {
      if (!d.interval) d.interval = bi_us(v);
      if (d.duration > d.interval) d.duration = d.interval;
    }
    const uint8_t slot = p2p_add_noa_desc(ps, &d, P2P_NOA_KIND_HOST);
    WLAN_MSG(MSG_LEGACY_HIGH, "p2p vdev %u: host NoA %u: slot %u", v->id, i, slot);
    if (slot != P2P_NOA_SLOT_NONE && d.count > 1) c->host_periodic_bitmap |= (uint8_t)(1u << slot);
  }
  p2p_go_kick(ps);
}

uint32_t p2p_go_noa_attr(wlan_vdev* v, uint8_t* out, uint32_t cap) {
  p2p_vdev_ctx* c = p2p_get_vdev_ctx(v);
  if (!c || !c->go_marker || !out) return 0;
  const p2p_go_ps_ctx* ps = &c->go_ps;
  const bool opp_ps = (ps->flags & P2P_GO_F_OPPPS) != 0;
  uint32_t n = 0;
  for (uint32_t i = 1; i < P2P_NOA_SLOTS; ++i) n += in_use(&ps->slots[i]);
  if (!opp_ps && !n) return 0;
  const uint32_t len = 2 + P2P_NOA_ATTR_DESC_BYTES * n;
  if (P2P_NOA_ATTR_HDR_BYTES + len > cap) return 0;
  out[0] = (uint8_t)p2p_get_module()->noa_attr_id;
  wlan_put_le16(out + 1, (uint16_t)len);
  out[3] = ps->noa_index;
  out[4] = opp_ps ? (uint8_t)(ps->ctwindow | 0x80) : 0;
  const uint32_t now = cmnos_get_time_us();
  const uint32_t tsf = v->wal ? wal_vdev_get_tsf32(v->wal) : 0;
  uint8_t* d = out + 5;
  for (uint32_t i = 1; i < P2P_NOA_SLOTS; ++i) {
    const p2p_noa_slot* s = &ps->slots[i];
    if (!in_use(s)) continue;
    d[0] = s->count;
    wlan_put_le32(d + 1, s->duration);
    wlan_put_le32(d + 5, s->interval);
    wlan_put_le32(d + 9, tsf + (s->start - now) - c->tsf_offset);
    d += P2P_NOA_ATTR_DESC_BYTES;
  }
  return P2P_NOA_ATTR_HDR_BYTES + len;
}

void p2p_fill_swba_noa(wlan_vdev* v, uint8_t* b) {
  memset(b + 4, 0, WMI_P2P_NOA_BLOCK_BYTES - 4);
  p2p_vdev_ctx* c = p2p_get_vdev_ctx(v);
  if (!c || !c->go_marker) return;
  const p2p_go_ps_ctx* ps = &c->go_ps;
  if (ps->noa_index == c->last_noa_index) return;
  b[4] = 1;
  b[5] = ps->noa_index;
  if (ps->flags & P2P_GO_F_OPPPS) b[6] = (uint8_t)(1 | ps->ctwindow << 1);
  const uint32_t now = cmnos_get_time_us();
  const uint32_t tsf = v->wal ? wal_vdev_get_tsf32(v->wal) : 0;
  uint32_t n = 0;
  for (uint32_t i = 1; i < P2P_NOA_SLOTS; ++i) {
    const p2p_noa_slot* s = &ps->slots[i];
    if (!in_use(s)) continue;
    uint8_t* d = b + 8 + 20 * n;
    wlan_put_le32(d + 4, s->count);
    wlan_put_le32(d + 8, s->duration);
    wlan_put_le32(d + 12, s->interval);
    wlan_put_le32(d + 16, tsf + (s->start - now) - c->tsf_offset);
    ++n;
  }
  b[7] = (uint8_t)n;
  c->last_noa_index = ps->noa_index;
}

// ---- the beacon path -------------------------------------------------------------------

void p2p_go_bcn_tx_complete_cb(void*, uint32_t code, void* ctx) {
  wlan_vdev* v = static_cast<wlan_vdev*>(ctx);
  p2p_go_ps_ctx* ps = go_of(v);
  if (!ps || code < BTO_CODE_SENT || code > BTO_CODE_STATUS3) return;
  p2p_go_ps_dispatch(ps, P2P_GO_PS_EV_TX_BCN_COMPLETION);
  if (ps->sleep_allowed) wlan_beacon_pm_arbiter_request(v, WLAN_PM_ALLOW_SLEEP);
}

void p2p_go_tbtt(p2p_go_ps_ctx* ps) { p2p_go_ps_dispatch(ps, P2P_GO_PS_EV_TBTT); }

void p2p_go_tsf_offset(p2p_go_ps_ctx* ps, uint32_t offset) {
  if (ps->owner) ps->owner->tsf_offset = offset;
  // Without a CTWindow there is no slot to re-anchor (a zero-length one
  // would only wake the schedule at every TBTT).
  if (ps->ctwindow) p2p_go_reschedule(ps, 1, ps->ctwindow);
  p2p_go_kick(ps);
}
