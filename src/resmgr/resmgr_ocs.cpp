// The off-channel scheduler and its channel requests.
//
// Requests live in priority lists of their channel's allocator; a run of
// the scheduler serves the current CAT window (slot starts and ends, the
// owners' events), and once the window is done builds one proposal per
// allocator, arbitrates between them, books the channel switch to the
// winner and arms the TSF timer for the next slot boundary. Every request
// operation only changes states and flags and queues a run, so owners may
// call them from their callbacks.
#include "resmgr/resmgr_ocs.h"

#include <string.h>

#include "coex/wal/wal_coex_api.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/channel_mgr.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "resmgr/resmgr_ocm.h"
#include "resmgr/virtual_channel.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"

CMNOS_ASSERT_FILE("resmgr_ocs");

namespace {

#define OCS_FATAL(fn) cmnos_assert(cmnos_assert_file_, fn, __LINE__)

WLAN_BSS ocs_ch_req g_req_pool[RESMGR_OCS_REQS];
WLAN_BSS resmgr_ocs_chan_allocator g_alloc_pool[RESMGR_OCS_ALLOCS];
WLAN_BSS uint8_t g_req_counter;

inline bool before(uint32_t a, uint32_t b) { return (int32_t)(a - b) < 0; }
inline bool at_or_before(uint32_t a, uint32_t b) { return (int32_t)(a - b) <= 0; }
inline uint32_t later(uint32_t a, uint32_t b) { return before(a, b) ? b : a; }
inline uint32_t sooner(uint32_t a, uint32_t b) { return before(a, b) ? a : b; }

bool is_any(const resmgr_ocs_chan_allocator* a) { return a && (a->flags & RESMGR_OCS_ALLOC_F_ANY_CHAN); }
bool vc_new(const resmgr_ocs_chan_allocator* a) {
  return a && a->vc && ((a->vc->flags & WLAN_VC_F_NEW) || (a->sec_vc && (a->sec_vc->flags & WLAN_VC_F_NEW)));
}
bool has_cb_real(const ocs_ch_req* r) { return r->cb && r->chan != OCS_ANY_CHAN; }
bool strict(const ocs_ch_req* r) { return r->flags & OCS_REQ_F_STRICT; }

void trace(resmgr_ocs_ctxt* ocs, uint32_t code, uint32_t value) { resmgr_trace(code, ocs ? (uint32_t)ocs->mac_id : (uint32_t)RESMGR_TRACE_OWNER_NONE, value); }

resmgr_vcm_instance* vcm_of(resmgr_ocs_ctxt* ocs) {
  return static_cast<resmgr_vcm_instance*>(resmgr_get_mac_instance(ocs->resmgr, ocs->mac, RESMGR_INST_VCM));
}
resmgr_ocs_ctxt* other_ocs(resmgr_ocs_ctxt* ocs) {
  return ocs->ocm && ocs->mac_id < RESMGR_NUM_MACS ? static_cast<resmgr_ocs_ctxt*>(ocs->ocm->ocs[ocs->mac_id ^ 1]) : nullptr;
}

// ---- pools --------------------------------------------------------------------------------
ocs_ch_req* req_alloc() {
  for (ocs_ch_req& r : g_req_pool)
    if (r.state == OCS_REQ_FREE) {
      memset(&r, 0, sizeof r);
      r.id = g_req_counter++;
      return &r;
    }
  return nullptr;
}
void req_free(ocs_ch_req* r) { memset(r, 0, sizeof *r); }
bool req_valid(const ocs_ch_req* r) {
  if (!r) return false;
  for (const ocs_ch_req& p : g_req_pool)
    if (&p == r) return r->state != OCS_REQ_FREE;
  return false;
}

// ---- CAT timeslots ------------------------------------------------------------------------
void node_remove(ocs_cat_node* n) {
  if (!n->pprev) return;
  *n->pprev = n->next;
  if (n->next) n->next->pprev = n->pprev;
  n->next = nullptr;
  n->pprev = nullptr;
}
// Sorted by start: before the first node with a later start.
void node_insert(ocs_cat_window* w, ocs_cat_node* n) {
  if (n->pprev || n->next == n) OCS_FATAL("resmgr_ocs_insert_cat_timeslot");
  ocs_cat_node** pp = &w->head;
  while (*pp && at_or_before((*pp)->start, n->start)) {
    if ((*pp)->next == *pp) OCS_FATAL("resmgr_ocs_insert_cat_timeslot");
    pp = &(*pp)->next;
  }
  n->next = *pp;
  n->pprev = pp;
  if (*pp) (*pp)->pprev = &n->next;
  *pp = n;
}
void window_clear(ocs_cat_window* w) {
  while (w->head) node_remove(w->head);
  w->valid = 0;
}
// Moves the non-strict slots: before a switch ending at `t` the ones that
// begin before it start at t (their end t + duration, within the window);
// after a switch completed at `t` the ones that begin after it are pulled
// to t.
void adjust_timeslots(ocs_cat_window* w, uint32_t t, bool after_switch, bool any_window) {
  ocs_cat_node* moved = nullptr;
  for (ocs_cat_node* n = w->head; n;) {
    ocs_cat_node* next = n->next;
    ocs_ch_req* r = n->req;
    if (!r) OCS_FATAL("resmgr_ocs_adjust_cat_timeslots");
    if (!strict(r) && r != nullptr) {
      if (!after_switch && before(n->start, t)) {
        n->start = t;
        uint32_t e = t + r->duration;
        if (w->valid && before(w->end, e)) e = w->end;
        n->end = e;
      } else if (after_switch && before(t, n->start)) {
        const uint32_t shift = n->start - t;
        n->start = t;
        n->end = any_window ? n->end - shift : t + r->duration;
        if (!any_window && w->valid && before(w->end, n->end)) n->end = w->end;
      } else {
        n = next;
        continue;
      }
      node_remove(n);
      n->next = moved;
      moved = n;
    }
    n = next;
  }
  while (moved) {
    ocs_cat_node* n = moved;
    moved = n->next;
    n->next = nullptr;
    node_insert(w, n);
  }
}

// ---- priority lists -----------------------------------------------------------------------
void prio_unlink(ocs_ch_req* r) {
  if (r->priority > OCS_MAX_PRIORITY) OCS_FATAL("resmgr_ocs_ch_req_update");
  if (!r->prio_prev || !r->allocator) return;
  resmgr_ocs_prio_list& l = r->allocator->prio_list[r->priority];
  *r->prio_prev = r->prio_next;
  if (r->prio_next)
    r->prio_next->prio_prev = r->prio_prev;
  else
    l.tail = r->prio_prev;
  r->prio_next = nullptr;
  r->prio_prev = nullptr;
}
void prio_insert(resmgr_ocs_chan_allocator* a, ocs_ch_req* r) {
  if (r->priority > OCS_MAX_PRIORITY) OCS_FATAL("resmgr_ocs_insert_request");
  if (r->prio_prev || r->prio_next == r) OCS_FATAL("resmgr_ocs_insert_request");
  resmgr_ocs_prio_list& l = a->prio_list[r->priority];
  ocs_ch_req** pp = &l.head;
  while (*pp && at_or_before((*pp)->start, r->start)) {
    if (*pp == r || (*pp)->prio_next == *pp) OCS_FATAL("resmgr_ocs_insert_request");
    pp = &(*pp)->prio_next;
  }
  r->prio_next = *pp;
  r->prio_prev = pp;
  if (*pp)
    (*pp)->prio_prev = &r->prio_next;
  else
    l.tail = &r->prio_next;
  *pp = r;
  r->allocator = a;
}
bool alloc_empty(const resmgr_ocs_chan_allocator* a) {
  for (const resmgr_ocs_prio_list& l : a->prio_list)
    if (l.head) return false;
  return true;
}
template <typename F>
void for_each_req(resmgr_ocs_chan_allocator* a, F f) {
  for (int p = OCS_MAX_PRIORITY; p >= 0; --p)
    for (ocs_ch_req* r = a->prio_list[p].head; r;) {
      ocs_ch_req* next = r->prio_next;
      f(r);
      r = next;
    }
}

// ---- allocators ---------------------------------------------------------------------------
wlan_virtual_chan* vc_of(resmgr_ocs_ctxt* ocs, uint16_t chan, uint16_t chan2) {
  resmgr_vcm_instance* inst = vcm_of(ocs);
  if (!inst) OCS_FATAL("resmgr_ocs_find_ch_allocator");
  const resmgr_home_chan rec = {chan, chan2};
  return wlan_virtual_chan_is_chan_matched(inst, &rec);
}
wlan_virtual_chan* sec_vc_of(resmgr_ocs_ctxt* ocs, uint16_t sec_chan) {
  resmgr_ocs_ctxt* o = other_ocs(ocs);
  if (!o || !sec_chan) return nullptr;
  resmgr_vcm_instance* inst = vcm_of(o);
  if (!inst) return nullptr;
  for (wlan_virtual_chan* vc = inst->vc_head; vc; vc = vc->next)
    if (vc->chan.chan == sec_chan) return vc;
  return nullptr;
}
resmgr_ocs_chan_allocator* find_alloc_of(resmgr_ocs_ctxt* ocs, const ocs_ch_req* r) {
  for (resmgr_ocs_chan_allocator* a = ocs->alloc_head; a; a = a->next) {
    if (a->next == a) OCS_FATAL("resmgr_ocs_find_ch_allocator");
    if (r->chan == OCS_ANY_CHAN) {
      if (is_any(a)) return a;
      continue;
    }
    if (is_any(a)) continue;
    if (a->vc != vc_of(ocs, r->chan, r->chan2)) continue;
    if (!r->sec_chan ? a->sec_vc == nullptr : (a->sec_vc && a->sec_vc->chan.chan == r->sec_chan)) return a;
  }
  return nullptr;
}
// The allocator of the channel the MAC is on.
resmgr_ocs_chan_allocator* cur_chan_alloc(resmgr_ocs_ctxt* ocs) {
  if (ocs->current[0] == 0 || ocs->current[0] == OCS_ANY_CHAN) return nullptr;
  for (resmgr_ocs_chan_allocator* a = ocs->alloc_head; a; a = a->next)
    if (!is_any(a) && a->vc && a->vc->chan.chan == ocs->current[0] &&
        (!ocs->current[2] ? !a->sec_vc : (a->sec_vc && a->sec_vc->chan.chan == ocs->current[2])))
      return a;
  return nullptr;
}
void alloc_unlink_free(resmgr_ocs_ctxt* ocs, resmgr_ocs_chan_allocator* a) {
  window_clear(&a->window);
  *a->prev = a->next;
  if (a->next)
    a->next->prev = a->prev;
  else
    ocs->alloc_tail = a->prev;
  if (ocs->cur_alloc == a) ocs->cur_alloc = nullptr;
  if (ocs->next_alloc == a) ocs->next_alloc = nullptr;
  if (!is_any(a)) --ocs->allocs;
  memset(a, 0, sizeof *a);
}
void alloc_append(resmgr_ocs_ctxt* ocs, resmgr_ocs_chan_allocator* a) {
  a->next = nullptr;
  a->prev = ocs->alloc_tail;
  *ocs->alloc_tail = a;
  ocs->alloc_tail = &a->next;
  if (!is_any(a)) ++ocs->allocs;
}
// Finds or makes the request's allocator and puts the request into its
// priority list.
void chan_allocator_alloc(resmgr_ocs_ctxt* ocs, ocs_ch_req* r) {
  resmgr_ocs_chan_allocator* a = find_alloc_of(ocs, r);
  if (!a) {
    for (resmgr_ocs_chan_allocator& p : g_alloc_pool)
      if (!p.in_use) {
        a = &p;
        break;
      }
    if (!a) OCS_FATAL("resmgr_ocs_chan_allocator_alloc");
    memset(a, 0, sizeof *a);
    a->in_use = 1;
    for (resmgr_ocs_prio_list& l : a->prio_list) l.tail = &l.head;
    a->window.created = ocs->now = cmnos_get_time_us();
    a->window.alloc = a;
    if (r->chan == OCS_ANY_CHAN) {
      a->flags |= RESMGR_OCS_ALLOC_F_ANY_CHAN;
    } else {
      a->vc = vc_of(ocs, r->chan, r->chan2);
      if (!a->vc) OCS_FATAL("resmgr_ocs_chan_allocator_alloc");
      if (r->sec_chan) a->sec_vc = sec_vc_of(ocs, r->sec_chan);
    }
    alloc_append(ocs, a);
    if (is_any(a) || (a->vc->flags & WLAN_VC_F_HOME)) resmgr_ocs_recal_quota_and_latency(ocs);
  }
  prio_insert(a, r);
}

// ---- overheads ----------------------------------------------------------------------------
uint32_t ov(resmgr_ocs_ctxt* ocs, const resmgr_ocs_chan_allocator* from, const resmgr_ocs_chan_allocator* to) {
  if (!to) return 0;
  if (from == to && !vc_new(to)) return 0;
  uint32_t leave = 0, enter = 0;
  if (from && !is_any(from) && from->vc)
    leave = from->vc->leave_time + ((from->vc->flags & WLAN_VC_F_LONG_PROT) ? (uint32_t)RESMGR_OCS_LONG_PROT_US : 0u);
  if (!is_any(to)) {
    if ((!from || is_any(from)) && to == cur_chan_alloc(ocs) && !vc_new(to)) {
      enter = 0;
    } else {
      enter = ocs->switch_time;
      if (to->sec_vc) {
        resmgr_ocs_ctxt* o = other_ocs(ocs);
        enter += o ? o->switch_time : ocs->switch_time;
      }
    }
  }
  return leave + enter;
}

// ---- request parameters -------------------------------------------------------------------
void apply_params(ocs_ch_req* r, const ocs_ch_req_params* p, bool create) {
  r->flags &= (uint16_t)~(OCS_REQ_F_STRICT | OCS_REQ_F_FULL_DURATION | OCS_REQ_F_KEEP_START);
  if (p->flags & OCS_PARAM_F_STRICT) r->flags |= OCS_REQ_F_STRICT;
  if (p->flags & OCS_PARAM_F_FULL_DURATION) r->flags |= OCS_REQ_F_FULL_DURATION;
  if (p->flags & OCS_PARAM_F_KEEP_START) r->flags |= OCS_REQ_F_KEEP_START;
  if (create && (p->flags & OCS_PARAM_F_EXPIRY)) {
    r->flags |= OCS_REQ_F_EXPIRY;
    r->expiry = p->expiry;
  }
  r->start = p->start;
  r->duration = p->duration;
  r->interval = p->interval;
  r->priority = p->priority;
  r->miss_tolerance = p->miss_tolerance;
  r->burst_count = p->burst_count;
  r->burst_anchor = p->burst_count ? p->burst_anchor : 0;
  if (!create && r->interval && r->burst_count && r->burst_anchor == r->start) {
    r->flags |= OCS_REQ_F_BURST_FIRST;
    r->duration += OCS_BURST_EXTRA_US;
  } else if (create && r->interval && r->burst_count && r->burst_anchor == r->start) {
    // the first slot of a burst is longer
    r->flags |= OCS_REQ_F_BURST_FIRST;
    r->duration += OCS_BURST_EXTRA_US;
  } else {
    r->flags &= (uint16_t)~OCS_REQ_F_BURST_FIRST;
  }
  r->end = r->start + r->duration;
}

// Bit 1 tells whether the end of the request's latest slot was reported: a
// slot that begins has not had its end yet, even when an earlier end (a
// strict start that passed while queued) left the bit set, so that a stop
// in that slot still ends it with event 2.
void deliver(ocs_ch_req* r, uint32_t event) {
  if (event != OCS_EV_ON_CHAN) r->flags |= OCS_REQ_F_END_REPORTED;
  else r->flags &= (uint16_t)~OCS_REQ_F_END_REPORTED;
  if (r->cb) r->cb(r, event, r->cb_arg);
}

void reinsert(resmgr_ocs_ctxt* ocs, ocs_ch_req* r) {
  prio_unlink(r);
  resmgr_ocs_chan_allocator* a = find_alloc_of(ocs, r);
  if (!a) OCS_FATAL("resmgr_ocs_get_ch_allocator");
  prio_insert(a, r);
}

// The restart of a periodic request whose slot ended (or passed unserved).
void restart(resmgr_ocs_ctxt* ocs, ocs_ch_req* r) {
  const bool completed = r->state == OCS_REQ_DONE && !(r->state_flags & 0x80);
  const bool burst_first = r->flags & OCS_REQ_F_BURST_FIRST;
  const uint32_t now = ocs->now;
  if (r->flags & OCS_REQ_F_UPDATE_PENDING) {
    const ocs_ch_req_params p = r->params;
    prio_unlink(r);
    apply_params(r, &p, false);
    r->flags &= (uint16_t)~OCS_REQ_F_UPDATE_PENDING;
    r->flags &= (uint16_t)~OCS_REQ_F_BURST_FIRST;
    r->duration = p.duration;
    resmgr_ocs_chan_allocator* a = find_alloc_of(ocs, r);
    if (!a) chan_allocator_alloc(ocs, r);
    else prio_insert(a, r);
  } else if (r->interval && before(r->start, now)) {
    const uint32_t pdur = r->params.duration;
    if (r->priority == 2 && before(r->end, now)) {
      {
        const uint32_t gap = r->interval > pdur ? r->interval - pdur : 0;
        const uint32_t slot = r->end - r->node.start;
        uint64_t scaled = pdur ? (uint64_t)gap * slot / pdur : gap;
        if (scaled > gap) scaled = gap;
        uint32_t step = (uint32_t)scaled;
        const uint32_t min_step = ocs->switch_time + RESMGR_OCS_PRIO2_GAP_US;
        if (step < min_step) step = min_step;
        r->start = r->end + step;
      }
    } else {
      r->start += ((now - r->start) / r->interval + 1) * r->interval;
    }
    r->missed = completed ? 0 : (uint8_t)(r->missed + 1);
    if (r->burst_count && before(r->burst_anchor, now)) {
      const uint64_t burst = (uint64_t)r->interval * r->burst_count;
      if (burst) r->burst_anchor += (uint32_t)(((uint64_t)(now - r->burst_anchor) / burst + 1) * burst);
    }
    reinsert(ocs, r);
  }
  if (burst_first) {
    if (completed) r->flags |= OCS_REQ_F_BURST_PREV_DONE;
    else r->flags &= (uint16_t)~OCS_REQ_F_BURST_PREV_DONE;
  }
  if (!r->interval) {
    r->flags &= (uint16_t)~OCS_REQ_F_BURST_FIRST;
  } else if (r->burst_count && r->burst_anchor == r->start) {
    r->flags |= OCS_REQ_F_BURST_FIRST;
    r->duration = r->params.duration + OCS_BURST_EXTRA_US;
  } else {
    r->flags &= (uint16_t)~OCS_REQ_F_BURST_FIRST;
    r->duration = r->params.duration;
  }
  r->end = r->start + r->duration;
  r->state = OCS_REQ_QUEUED;
  r->flags &= (uint16_t)~OCS_REQ_F_END_REPORTED;
  trace(ocs, RESMGR_TRACE_OCS_RESTART, r->id);
  resmgr_ocs_reschedule(ocs);
}
// After an end event: a periodic request that was not stopped is finished
// when its expiry passed, or restarted.
void finish_or_restart(resmgr_ocs_ctxt* ocs, ocs_ch_req* r) {
  if (!r->interval || r->state == OCS_REQ_STOPPED || (r->state_flags & OCS_REQ_SF_DELETE_PENDING)) return;
  if ((r->flags & OCS_REQ_F_EXPIRY) && at_or_before(r->expiry, ocs->now)) {
    r->state = OCS_REQ_DONE;
    deliver(r, OCS_EV_FINISHED);
    return;
  }
  restart(ocs, r);
}

void drop_node(resmgr_ocs_ctxt* ocs, ocs_cat_node* n) {
  ocs_ch_req* r = n->req;
  node_remove(n);
  if (r == ocs->switch_req) return;
  if (r->state == OCS_REQ_SCHEDULED) {
    r->state = OCS_REQ_QUEUED;
  } else if (r->state == OCS_REQ_ON_CHAN && !(r->state_flags & OCS_REQ_SF_DELETE_PENDING)) {
    r->state = OCS_REQ_DONE;
    deliver(r, OCS_EV_SLOT_END);
    finish_or_restart(ocs, r);
  }
}

void run_timer_fn(cmnos_timer*, void* arg) {
  resmgr_ocs_ctxt* ocs = static_cast<resmgr_ocs_ctxt*>(arg);
  ocs->flags &= (uint16_t)~RESMGR_OCS_F_RUN_QUEUED;
  resmgr_ocs_schedule(ocs);
}
void tsf_timer_fn(cmnos_timer*, void* arg) { resmgr_ocs_schedule(static_cast<resmgr_ocs_ctxt*>(arg)); }

void switch_req_cb(ocs_ch_req* r, uint32_t event, uintptr_t arg);

// ---- window helpers -----------------------------------------------------------------------
bool window_has_pending(const ocs_cat_window& w, const ocs_ch_req* except) {
  for (const ocs_cat_node* n = w.head; n; n = n->next)
    if (n->req != except && (n->req->state == OCS_REQ_SCHEDULED || n->req->state == OCS_REQ_ON_CHAN)) return true;
  return false;
}
// Drops a node from its window outside the window's own walk: a slot that
// had begun ends (event 1), a booked one goes back to the queue.
void drop_node(resmgr_ocs_ctxt* ocs, ocs_cat_node* n);
// Removes every node of the window; with events each request's slot ends.
void cleanup_timeslots(resmgr_ocs_ctxt* ocs, ocs_cat_window* w, bool events) {
  while (ocs_cat_node* n = w->head) {
    ocs_ch_req* r = n->req;
    node_remove(n);
    if (!events || r == ocs->switch_req || (r->state_flags & OCS_REQ_SF_DELETE_PENDING)) {
      if (r->state == OCS_REQ_SCHEDULED || r->state == OCS_REQ_ON_CHAN) r->state = r == ocs->switch_req ? OCS_REQ_DONE : OCS_REQ_QUEUED;
      continue;
    }
    if (r->state == OCS_REQ_STOPPED) {
      if (!(r->flags & OCS_REQ_F_END_REPORTED)) deliver(r, OCS_EV_STOPPED);
      continue;
    }
    r->state = OCS_REQ_DONE;
    deliver(r, OCS_EV_SLOT_END);
    finish_or_restart(ocs, r);
  }
  w->valid = 0;
}

// The switch completion (from the channel manager, or deferred to the end
// of the run that booked it).
void apply_switch_complete(resmgr_ocs_ctxt* ocs, int32_t status) {
  resmgr_ocs_chan_allocator* cur = ocs->cur_alloc;
  if (status == 0) {
    memcpy(ocs->previous, ocs->current, sizeof ocs->current);
    memcpy(ocs->current, ocs->target, sizeof ocs->target);
    if (ocs->switch_req->node.pprev) node_remove(&ocs->switch_req->node);
    if (cur) adjust_timeslots(&cur->window, cmnos_get_time_us(), true, is_any(cur));
    ocs->switch_req->state = OCS_REQ_DONE;
  } else {
    if (ocs->switch_req->node.pprev) node_remove(&ocs->switch_req->node);
    ocs->switch_req->state = OCS_REQ_DONE;
    if (cur) cleanup_timeslots(ocs, &cur->window, true);
    ocs->flags |= RESMGR_OCS_F_RESCHED | RESMGR_OCS_F_REFRESH_CUR;
  }
  ocs->flags &= (uint16_t)~(RESMGR_OCS_F_SWITCHING | RESMGR_OCS_F_SWITCH_PENDING);
  resmgr_ocs_reschedule(ocs);
}

void switch_req_cb(ocs_ch_req* r, uint32_t event, uintptr_t arg) {
  resmgr_ocs_ctxt* ocs = reinterpret_cast<resmgr_ocs_ctxt*>(arg);
  if (event != OCS_EV_ON_CHAN || r != ocs->switch_req) return;
  ocs->flags |= RESMGR_OCS_F_SWITCHING;
  const resmgr_ocs_chan_allocator* from = cur_chan_alloc(ocs);
  const uint32_t budget = from && from->vc ? from->vc->leave_time : 0;
  const resmgr_home_chan target = {ocs->target[0], ocs->target[1]};
  channel_mgr_switch_request(ocs->chan_mgr, resmgr_ocs_switch_complete, ocs, &target, ocs->target[2], budget);
}

// ---- proposals and arbitration ------------------------------------------------------------
struct proposal {
  resmgr_ocs_chan_allocator* a;
  uint32_t start, end;
  uint8_t priority;
  uint8_t strict;
  bool valid;
};

void build_proposal(resmgr_ocs_ctxt* ocs, resmgr_ocs_chan_allocator* a, proposal* out) {
  const uint32_t now = ocs->now;
  proposal cand[OCS_PRIORITIES] = {};
  for (int p = OCS_MAX_PRIORITY; p >= 0; --p) {
    proposal& c = cand[p];
    for (ocs_ch_req* r = a->prio_list[p].head; r; r = r->prio_next) {
      if (r->state != OCS_REQ_QUEUED && r->state != OCS_REQ_SCHEDULED) continue;
      if (r->state_flags & OCS_REQ_SF_DELETE_PENDING) continue;
      if ((!strict(r) && !(r->flags & OCS_REQ_F_KEEP_START)) || at_or_before(r->start, now)) {
        if (!strict(r)) {
          r->start = now;
          r->end = now + ov(ocs, ocs->cur_alloc, a) + r->duration;
        }
      }
      if (strict(r) && before(r->start, now)) continue;  // left to the stale cleanup
      if (!c.valid) {
        c = {a, r->start, r->end, (uint8_t)p, (uint8_t)strict(r), true};
      } else if (at_or_before(r->start, c.end)) {
        c.end = later(c.end, r->end);
      } else if (r->start - c.end < ocs->switch_time + RESMGR_OCS_JOIN_GAP_US) {
        c.end = r->end;
      } else {
        break;
      }
    }
  }
  proposal best = {};
  for (int p = OCS_MAX_PRIORITY; p >= 0; --p)
    if (cand[p].valid && (!best.valid || before(cand[p].start, best.start))) best = cand[p];
  if (best.valid) {
    for (int p = OCS_MAX_PRIORITY; p >= 0; --p) {
      const proposal& c = cand[p];
      if (!c.valid || p == best.priority) continue;
      if (p > best.priority && at_or_before(best.start, c.start) && at_or_before(c.start, best.end))
        best.end = later(best.end, c.end);
    }
  }
  *out = best;
  a->flags = (uint8_t)((a->flags & ~RESMGR_OCS_ALLOC_F_PROPOSAL) | (best.valid ? RESMGR_OCS_ALLOC_F_PROPOSAL : 0));
  a->prop_start = best.start;
  a->prop_end = best.end;
  a->prop_priority = best.priority;
  a->prop_strict = best.strict;
}

// The requests of `a`'s proposal window (state 2 or 3, inside it) in a
// list walk: the highest priority of a request that overlaps [s, e].
int max_prio_in(resmgr_ocs_chan_allocator* a, uint32_t s, uint32_t e, bool full_only, ocs_ch_req** first) {
  int best = -1;
  *first = nullptr;
  for (int p = OCS_MAX_PRIORITY; p >= 0; --p)
    for (ocs_ch_req* r = a->prio_list[p].head; r; r = r->prio_next) {
      if (r->state != OCS_REQ_QUEUED && r->state != OCS_REQ_SCHEDULED) continue;
      if (!before(r->start, e) || !before(s, r->end)) continue;
      if (full_only && !(r->flags & OCS_REQ_F_FULL_DURATION)) continue;
      if (p > best) best = p;
      if (!*first || before(r->start, (*first)->start)) *first = r;
    }
  return best;
}
// The lowest priority of a request of `a` (state 2 or 3) that overlaps
// [s, e]; -1 when none does.
int min_prio_in(resmgr_ocs_chan_allocator* a, uint32_t s, uint32_t e) {
  for (int p = 0; p <= OCS_MAX_PRIORITY; ++p)
    for (ocs_ch_req* r = a->prio_list[p].head; r; r = r->prio_next) {
      if (r->state != OCS_REQ_QUEUED && r->state != OCS_REQ_SCHEDULED) continue;
      if (before(r->start, e) && before(s, r->end)) return p;
    }
  return -1;
}
// Whether a window of `w`'s allocator from w.start to `end` gives at least
// one of its requests a slot (as fill_window places them): a request that
// needs its full duration and runs past the end has none. A window with no
// slot in it is no use, and one booked on another channel would have its
// switch cancelled as soon as the run saw it empty, and booked again.
bool holds_a_slot(const proposal& w, uint32_t end) {
  for (int p = OCS_MAX_PRIORITY; p >= 0; --p)
    for (ocs_ch_req* r = w.a->prio_list[p].head; r; r = r->prio_next) {
      if (r->state != OCS_REQ_QUEUED && r->state != OCS_REQ_SCHEDULED) continue;
      if (r->state_flags & OCS_REQ_SF_DELETE_PENDING) continue;
      if (before(r->start, w.start) || !before(r->start, end)) continue;
      if (before(end, r->end) && (r->flags & OCS_REQ_F_FULL_DURATION)) continue;
      return true;
    }
  return false;
}
// Slices a against b: a's end is cut before b's first request that outranks
// one of a's requests it overlaps (or needs its full duration at equal
// priority): a background stretch gives way to another channel's timed
// window that falls inside it. Whether what remains is serviceable.
bool slice(resmgr_ocs_ctxt* ocs, proposal* a, const proposal& b, bool apply) {
  const uint32_t ovab = ov(ocs, a->a, b.a);
  uint32_t cut = a->end;
  for (int p = OCS_MAX_PRIORITY; p >= 0; --p)
    for (ocs_ch_req* r = b.a->prio_list[p].head; r; r = r->prio_next) {
      if (r->state != OCS_REQ_QUEUED && r->state != OCS_REQ_SCHEDULED) continue;
      if (before(r->start, b.start) || before(b.end, r->start)) continue;
      const uint32_t rs = r->start - ovab;
      if (!before(rs, cut) || !before(a->start, r->end)) continue;
      const int mine = min_prio_in(a->a, rs, r->end);
      if (mine < 0) continue;
      if (p > mine || (p == mine && (r->flags & OCS_REQ_F_FULL_DURATION))) cut = before(rs, a->start) ? a->start : rs;
    }
  const bool ok = ((cut - a->start) >= RESMGR_OCS_MIN_SLOT_US || (a->a == ocs->cur_alloc && !vc_new(a->a))) &&
                  holds_a_slot(*a, cut);
  if (apply) a->end = cut;
  return ok;
}
// The end of the window's last node: of the requests that would get a
// slot in the proposal (as fill_window places them, sorted by start), the
// one that starts last; its slot ends at the window end at the latest. A
// long background slot that begins earlier does not keep the window open
// beyond it, so the channel that lost the arbitration competes again once
// that last slot is over.
uint32_t last_node_end(const proposal& w) {
  const ocs_ch_req* last = nullptr;
  for (int p = OCS_MAX_PRIORITY; p >= 0; --p)
    for (ocs_ch_req* r = w.a->prio_list[p].head; r; r = r->prio_next) {
      if (r->state != OCS_REQ_QUEUED && r->state != OCS_REQ_SCHEDULED) continue;
      if (r->state_flags & OCS_REQ_SF_DELETE_PENDING) continue;
      if (before(r->start, w.start) || !before(r->start, w.end)) continue;
      if (before(w.end, r->end) && (r->flags & OCS_REQ_F_FULL_DURATION)) continue;
      // Equal starts: the node placed later (walked later) comes after.
      if (!last || at_or_before(last->start, r->start)) last = r;
    }
  if (!last) return w.start;
  return before(w.end, last->end) ? w.end : last->end;
}
// Equal start and priority: shares by quota and latency.
void share(resmgr_ocs_ctxt* ocs, proposal* w, proposal* c) {
  resmgr_ocs_chan_allocator* cur_ch = cur_chan_alloc(ocs);
  const uint32_t cur_leave = cur_ch && cur_ch->vc ? cur_ch->vc->leave_time : 0;
  auto demand = [&](const proposal& p) {
    uint32_t d = p.a->quota_time ? p.a->quota_time : p.end - p.start;
    if (p.a != cur_ch) {
      const uint32_t own = p.a->vc ? p.a->vc->leave_time : 0;
      d = (d + cur_leave > own ? d + cur_leave : own) - own;
    }
    return d;
  };
  auto budget = [&](const proposal& p) {
    int64_t b = p.a->latency;
    if (p.a != cur_ch) b -= (int64_t)(ocs->now - p.a->window.created);
    return b;
  };
  ocs_ch_req* fw;
  ocs_ch_req* fc;
  const bool sw = max_prio_in(w->a, w->start, w->end, false, &fw) >= 0 && fw && strict(fw);
  const bool sc = max_prio_in(c->a, c->start, c->end, false, &fc) >= 0 && fc && strict(fc);
  proposal* first;
  proposal* other;
  if (!sw && !sc) {
    const int64_t bw = budget(*w), bc = budget(*c);
    first = bc <= bw ? c : w;
    other = first == c ? w : c;
    const int64_t ob = first == c ? bw : bc;
    const uint32_t obud = ob < (int64_t)RESMGR_OCS_MIN_SLOT_US ? RESMGR_OCS_MIN_SLOT_US : (uint32_t)(ob > 0x7fffffff ? 0x7fffffff : ob);
    uint32_t d = demand(*first);
    if (d < RESMGR_OCS_MIN_SLOT_US) d = RESMGR_OCS_MIN_SLOT_US;
    uint32_t len = obud < d ? obud : d;
    ocs_ch_req* ff;
    if (max_prio_in(first->a, first->start, first->end, true, &ff) >= 0 && ff) len = later(first->start + len, ff->end) - first->start;
    first->end = sooner(first->end, first->start + len);
    if (before(first->end, first->start + RESMGR_OCS_MIN_SLOT_US)) first->end = first->start + RESMGR_OCS_MIN_SLOT_US;
  } else {
    // The side whose strict request comes first keeps its start; the other
    // side's window ends before it (with the switch overheads).
    first = (sw && (!sc || at_or_before(fw->start, fc->start))) ? w : c;
    other = first == w ? c : w;
    (void)other;
  }
  *w = *first;
}

// Whether c wins against the winner w (w may be changed).
void arbitrate(resmgr_ocs_ctxt* ocs, proposal* w, proposal c) {
  if (!w->valid) {
    *w = c;
    return;
  }
  const uint32_t ov_wc = ov(ocs, w->a, c.a), ov_cw = ov(ocs, c.a, w->a);
  if (before(c.start, w->start) && at_or_before(c.end + ov_cw, w->start)) {
    *w = c;
    return;
  }
  if (before(w->start, c.start) && at_or_before(w->end + ov_wc, c.start)) return;
  if (before(c.start, w->start)) {
    proposal cc = c, ww = *w;
    if (slice(ocs, &cc, *w, true)) {
      *w = cc;
      return;
    }
    if (!slice(ocs, &ww, c, false)) {
      *w = c;
      return;
    }
    return;
  }
  if (before(w->start, c.start)) {
    proposal ww = *w, cc = c;
    if (slice(ocs, &ww, c, true)) {
      *w = ww;
      return;
    }
    if (slice(ocs, &cc, *w, true)) {
      *w = cc;
      return;
    }
    w->end = last_node_end(*w);
    return;
  }
  if (w->priority != c.priority) {
    proposal hi = w->priority > c.priority ? *w : c;
    proposal lo = w->priority > c.priority ? c : *w;
    if (slice(ocs, &hi, lo, true)) {
      *w = hi;
    } else {
      lo.end = last_node_end(lo);
      *w = lo;
    }
    return;
  }
  share(ocs, w, &c);
}

// Gives the winner's requests their slots in its window.
void fill_window(resmgr_ocs_ctxt* ocs, const proposal& w, resmgr_ocs_chan_allocator* any_alloc, bool any_inside) {
  resmgr_ocs_chan_allocator* a = w.a;
  ocs_cat_window& win = a->window;
  win.valid = 1;
  win.start = w.start;
  win.end = w.end;
  win.priority = w.priority;
  win.strict = w.strict;
  for (int p = OCS_MAX_PRIORITY; p >= 0; --p)
    for (ocs_ch_req* r = a->prio_list[p].head; r; r = r->prio_next) {
      if (r->state != OCS_REQ_QUEUED && r->state != OCS_REQ_SCHEDULED) continue;
      if (r->state_flags & OCS_REQ_SF_DELETE_PENDING) continue;
      if (before(r->start, w.start) && strict(r)) continue;
      if (!before(r->start, win.end) || before(r->start, w.start)) continue;
      ocs_cat_node* n = &r->node;
      n->req = r;
      n->start = r->start;
      n->end = r->end;
      if (before(win.end, r->end)) {
        if (r->flags & OCS_REQ_F_FULL_DURATION) continue;
        n->end = win.end;
      }
      if (!n->pprev) node_insert(&win, n);
      r->state = OCS_REQ_SCHEDULED;
    }
  if (any_inside && any_alloc && any_alloc != a) {
    for (int p = OCS_MAX_PRIORITY; p >= 0; --p)
      for (ocs_ch_req* r = any_alloc->prio_list[p].head; r; r = r->prio_next) {
        if (r->state != OCS_REQ_QUEUED || (r->state_flags & OCS_REQ_SF_DELETE_PENDING)) continue;
        if (strict(r) && (before(r->start, w.start) || before(w.end, r->end))) continue;
        ocs_cat_node* n = &r->node;
        n->req = r;
        n->start = strict(r) ? r->start : w.start;
        n->end = strict(r) ? r->end : w.end;
        if (!strict(r)) {
          r->start = w.start;
          r->end = w.end;
        }
        if (!n->pprev) node_insert(&win, n);
        r->state = OCS_REQ_SCHEDULED;
      }
  }
}

// ---- the run's later steps ----------------------------------------------------------------
void cleanup_stale(resmgr_ocs_ctxt* ocs) {
  // A restart moves a request within (or between) the lists: the walk goes
  // over the requests as they were when it began, each once.
  ocs_ch_req* reqs[RESMGR_OCS_REQS];
  uint32_t n = 0;
  for (resmgr_ocs_chan_allocator* a = ocs->alloc_head; a; a = a->next)
    for_each_req(a, [&](ocs_ch_req* r) {
      if (n < RESMGR_OCS_REQS) reqs[n++] = r;
    });
  for (uint32_t i = 0; i < n; ++i)
    [&](ocs_ch_req* r) {
      if (r->state == OCS_REQ_FREE || r->ocs != ocs) return;
      if (r->state_flags & OCS_REQ_SF_DELETE_PENDING) return;
      if (r->state == OCS_REQ_STOPPED && !(r->flags & OCS_REQ_F_END_REPORTED) && !r->node.pprev) {
        deliver(r, OCS_EV_STOPPED);
      } else if (r->state == OCS_REQ_QUEUED && strict(r) && before(r->start, ocs->now)) {
        deliver(r, OCS_EV_SLOT_END);
        if (r->interval) {
          r->state = OCS_REQ_DONE;
          r->state_flags |= 0x80;  // not completed
          finish_or_restart(ocs, r);
          r->state_flags &= (uint8_t)~0x80;
        }
      } else if (r->state == OCS_REQ_QUEUED && !r->interval && (r->flags & OCS_REQ_F_EXPIRY) &&
                 at_or_before(r->expiry, ocs->now)) {
        r->state = OCS_REQ_DONE;
        deliver(r, OCS_EV_FINISHED);
      }
    }(reqs[i]);
}
void purge(resmgr_ocs_ctxt* ocs) {
  for (resmgr_ocs_chan_allocator* a = ocs->alloc_head; a; a = a->next) {
    bool any = false;
    for (ocs_cat_node* n = a->window.head; n;) {
      ocs_cat_node* next = n->next;
      if (n->req->state_flags & OCS_REQ_SF_DELETE_PENDING) {
        node_remove(n);
        any = true;
      }
      n = next;
    }
    if (any) trace(ocs, RESMGR_TRACE_OCS_PURGE, is_any(a) ? OCS_ANY_CHAN : (a->vc ? a->vc->chan.chan : 0));
  }
  for (resmgr_ocs_chan_allocator* a = ocs->alloc_head; a; a = a->next)
    for_each_req(a, [&](ocs_ch_req* r) {
      if (!(r->state_flags & OCS_REQ_SF_DELETE_PENDING)) return;
      if (r->node.pprev) node_remove(&r->node);
      prio_unlink(r);
      if (r->flags & 0x8000) {
        if (a->cb_reqs) --a->cb_reqs;
        if (ocs->cb_reqs) --ocs->cb_reqs;
      }
      req_free(r);
    });
}
void cleanup_allocators(resmgr_ocs_ctxt* ocs, bool window_done) {
  ocs->flags &= (uint16_t)~RESMGR_OCS_F_PURGE;
  bool changed = false;
  for (resmgr_ocs_chan_allocator* a = ocs->alloc_head; a;) {
    resmgr_ocs_chan_allocator* next = a->next;
    if (a != ocs->cur_alloc || window_done) {
      for (ocs_cat_node* n = a->window.head; n;) {
        ocs_cat_node* nn = n->next;
        if (n->req != ocs->switch_req) drop_node(ocs, n);
        n = nn;
      }
      if (alloc_empty(a)) {
        alloc_unlink_free(ocs, a);
        changed = true;
      }
    }
    a = next;
  }
  if (changed) resmgr_ocs_recal_quota_and_latency(ocs);
}

void arm_tsf(resmgr_ocs_ctxt* ocs) {
  cmnos_timer_disarm(&ocs->tsf_timer);
  if (ocs->flags & RESMGR_OCS_F_SWITCHING) return;
  bool have = false;
  uint32_t ev = 0;
  const uint32_t now = ocs->now;
  // While another channel or a request with a callback waits, or a
  // hardware-mode change waits for the window to drain, the slots of
  // requests without one bound the window too: otherwise a window of home
  // requests alone would never end and the waiting party never be served.
  const bool busy = (ocs->alloc_head && ocs->alloc_head->next) || ocs->cb_reqs;
  const bool bounded = busy || (ocs->ocm && ocs->ocm->hw_mode_change);
  for (resmgr_ocs_chan_allocator* a = ocs->alloc_head; a; a = a->next)
    for (ocs_cat_node* n = a->window.head; n; n = n->next) {
      const ocs_ch_req* r = n->req;
      if (!r->cb && !bounded) continue;
      uint32_t t;
      if (r->state == OCS_REQ_SCHEDULED) t = n->start;
      else if (r->state == OCS_REQ_ON_CHAN) t = n->end;
      else continue;
      if (before(t, now)) continue;
      if (!have || before(t, ev)) ev = t, have = true;
    }
  if (!have) {
    ocs->flags |= RESMGR_OCS_F_IDLE;
    ocs->tsf_armed_us = RESMGR_OCS_IDLE_TIMER_US;
    ocs->next_event = now + RESMGR_OCS_IDLE_TIMER_US;
    cmnos_timer_arm(&ocs->tsf_timer, RESMGR_OCS_IDLE_TIMER_US, 0);
    return;
  }
  ocs->next_event = ev;
  uint32_t in = ev - now;
  if (busy && in > ocs->wake_latency) {
    in -= ocs->wake_latency;
    ocs->wake_target = now + in;
  }
  ocs->tsf_armed_us = in;
  cmnos_timer_arm(&ocs->tsf_timer, in ? in : 1, 0);
}

}  // namespace

// ---- the scheduler ------------------------------------------------------------------------

void* resmgr_ocs_init(resmgr_ocm_ctxt* ocm, uint32_t mac_id, wal_pdev* mac, channel_mgr_ctxt* chan_mgr,
                      void* pm_requester) {
  if (mac_id >= RESMGR_NUM_MACS) return nullptr;
  // A new device: the pools start empty.
  if (mac_id == 0) {
    for (ocs_ch_req& r : g_req_pool) memset(&r, 0, sizeof r);
    for (resmgr_ocs_chan_allocator& a : g_alloc_pool) memset(&a, 0, sizeof a);
  }
  resmgr_ocs_ctxt* ocs = static_cast<resmgr_ocs_ctxt*>(
      cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(resmgr_ocs_ctxt)));
  // The device's module initialisation refuses the configuration (no
  // memory) instead of asserting.
  if (!ocs) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ocs: no room for the scheduler of MAC %u", mac_id);
    return nullptr;
  }
  memset(ocs, 0, sizeof *ocs);
  ocs->ocm = ocm;
  ocs->resmgr = ocm ? ocm->resmgr : resmgr_get_ctxt();
  ocs->mac = mac;
  ocs->mac_id = (uint8_t)mac_id;
  ocs->chan_mgr = chan_mgr;
  ocs->pm_requester = pm_requester;
  ocs->alloc_tail = &ocs->alloc_head;
  ocs->period = RESMGR_OCS_PERIOD_US;
  ocs->switch_time = RESMGR_OCS_SWITCH_TIME_US;
  ocs->wake_latency = RESMGR_OCS_WAKE_LATENCY_US;
  ocs->switch_req = req_alloc();
  if (!ocs->switch_req) OCS_FATAL("ocs_internal_init");
  ocs->switch_req->priority = OCS_MAX_PRIORITY;
  ocs->switch_req->state = OCS_REQ_CREATED;
  ocs->switch_req->cb = switch_req_cb;
  ocs->switch_req->cb_arg = reinterpret_cast<uintptr_t>(ocs);
  ocs->switch_req->ocs = ocs;
  ocs->switch_req->node.req = ocs->switch_req;
  cmnos_timer_setfn(&ocs->run_timer, run_timer_fn, ocs);
  cmnos_timer_setfn(&ocs->tsf_timer, tsf_timer_fn, ocs);
  return ocs;
}

void resmgr_ocs_reschedule(void* p) {
  resmgr_ocs_ctxt* ocs = static_cast<resmgr_ocs_ctxt*>(p);
  if (!ocs) return;
  ocs->flags |= RESMGR_OCS_F_RESCHED;
  if (ocs->flags & RESMGR_OCS_F_RUN_QUEUED) return;
  ocs->flags |= RESMGR_OCS_F_RUN_QUEUED;
  cmnos_timer_arm(&ocs->run_timer, 0, 0);
}

void resmgr_ocs_switch_complete(void* p, uint32_t, int32_t status) {
  resmgr_ocs_ctxt* ocs = static_cast<resmgr_ocs_ctxt*>(p);
  if (!ocs || !(ocs->flags & (RESMGR_OCS_F_SWITCHING | RESMGR_OCS_F_SWITCH_PENDING))) return;
  if (ocs->in_run) {
    ocs->switch_done = 1;
    ocs->switch_status = status;
    return;
  }
  apply_switch_complete(ocs, status);
}

resmgr_ocs_chan_allocator* resmgr_ocs_find_ch_allocator(void* p, uint16_t chan, uint16_t sec_chan) {
  resmgr_ocs_ctxt* ocs = static_cast<resmgr_ocs_ctxt*>(p);
  if (!ocs) return nullptr;
  for (resmgr_ocs_chan_allocator* a = ocs->alloc_head; a; a = a->next) {
    if (a->next == a) OCS_FATAL("resmgr_ocs_find_ch_allocator");
    if (chan == OCS_ANY_CHAN) {
      if (is_any(a)) return a;
      continue;
    }
    if (is_any(a) || !a->vc || a->vc->chan.chan != chan) continue;
    if (!sec_chan ? !a->sec_vc : (a->sec_vc && a->sec_vc->chan.chan == sec_chan)) return a;
  }
  return nullptr;
}

void resmgr_ocs_recal_quota_and_latency(resmgr_ocs_ctxt* ocs) {
  resmgr_vcm_instance* inst = vcm_of(ocs);
  if (!inst) OCS_FATAL("resmgr_ocs_recal_quota_and_latency");
  resmgr_home_chan home[RESMGR_MAX_HOME_CHANS] = {};
  const uint32_t n = wlan_virtual_chan_get_home_chans(inst, home);
  resmgr_ocs_chan_allocator* al[RESMGR_MAX_HOME_CHANS] = {};
  for (uint32_t i = 0; i < n && i < RESMGR_MAX_HOME_CHANS; ++i) {
    wlan_virtual_chan* vc = wlan_virtual_chan_is_chan_matched(inst, &home[i]);
    for (resmgr_ocs_chan_allocator* a = ocs->alloc_head; a && vc; a = a->next)
      if (a->vc == vc && !a->sec_vc) al[i] = a;
    if (!al[i]) {
      ocs->flags &= (uint16_t)~RESMGR_OCS_F_QUOTA_CHANGED;
      return;
    }
  }
  for (uint32_t i = 0; i < n && i < RESMGR_MAX_HOME_CHANS; ++i) {
    const wlan_virtual_chan* vc = al[i]->vc;
    const uint64_t pct = vc->quota_override ? vc->quota_override : vc->quota;
    al[i]->quota_time = (uint32_t)(pct * ocs->period / 100);
    al[i]->latency = vc->latency;
  }
  trace(ocs, RESMGR_TRACE_OCS_QUOTA, n);
  ocs->flags &= (uint16_t)~RESMGR_OCS_F_QUOTA_CHANGED;
  if (ocs->resmgr) {
    resmgr_notif_event ev = {};
    ev.event = RESMGR_NOTIF_QUOTA;
    ev.w1 = reinterpret_cast<uintptr_t>(ocs->mac);
    resmgr_notify_handlers(ocs->resmgr->notif_head, &ev);
  }
}

uint32_t resmgr_ocs_get_cur_chan(resmgr_ocs_ctxt* ocs, resmgr_home_chan* out) {
  if (!ocs || !ocs->cur_alloc || is_any(ocs->cur_alloc)) return 0;
  if (out) *out = {ocs->current[0], ocs->current[1]};
  return 1;
}

void resmgr_ocs_update_power_vote(void* p) {
  resmgr_ocs_ctxt* ocs = static_cast<resmgr_ocs_ctxt*>(p);
  if (!ocs) return;
  const bool quiet = !(ocs->alloc_head && ocs->alloc_head->next) && !ocs->cb_reqs;
  uint8_t vote = RESMGR_OCS_VOTE_SLEEP;
  if (quiet) {
    ocs->wake_target = 0;
  } else {
    const uint32_t to_next = ocs->next_event - ocs->now;
    vote = ocs->wake_latency < to_next ? RESMGR_OCS_VOTE_SLEEP : RESMGR_OCS_VOTE_AWAKE;
  }
  if (vote == ocs->pm_vote) return;
  ocs->pm_vote = vote;
  const wlan_dev* dev = ocs->resmgr ? ocs->resmgr->dev : nullptr;
  void* arbiter = dev && ocs->mac_id < WAL_MAX_MACS && dev->pdev[ocs->mac_id] ? dev->pdev[ocs->mac_id]->pm_arbiter : nullptr;
  if (ocs->pm_requester) wlan_resmgr_pm_request(arbiter, ocs->pm_requester, vote == RESMGR_OCS_VOTE_SLEEP ? 1u : 0u);
}

void resmgr_ocm_mark_quota_changed(resmgr_ocm_ctxt* ocm, uint32_t chan) {
  if (!ocm) return;
  const uint32_t m = resmgr_dbsmgr_chan_to_mac_id(ocm->resmgr, chan);
  resmgr_ocs_ctxt* ocs = m < RESMGR_NUM_MACS ? static_cast<resmgr_ocs_ctxt*>(ocm->ocs[m]) : nullptr;
  if (!ocs) return;
  ocs->flags |= RESMGR_OCS_F_QUOTA_CHANGED;
  resmgr_ocs_reschedule(ocs);
}

namespace {
// Every list of every allocator (the allocator list itself, the seven
// priority lists, the window's timeslots) is free of self-links and of
// missing or wrong back-links; a broken list is fatal.
void sanity_traverse(resmgr_ocs_ctxt* ocs) {
  for (resmgr_ocs_chan_allocator** pa = &ocs->alloc_head; *pa; pa = &(*pa)->next) {
    resmgr_ocs_chan_allocator* a = *pa;
    if (a->next == a || a->prev != pa) OCS_FATAL("sanity_traverse");
    for (resmgr_ocs_prio_list& l : a->prio_list)
      for (ocs_ch_req** pr = &l.head; *pr; pr = &(*pr)->prio_next)
        if ((*pr)->prio_next == *pr || (*pr)->prio_prev != pr) OCS_FATAL("sanity_traverse");
    for (ocs_cat_node** pn = &a->window.head; *pn; pn = &(*pn)->next)
      if ((*pn)->next == *pn || (*pn)->pprev != pn) OCS_FATAL("sanity_traverse");
  }
}
}  // namespace

void resmgr_ocs_schedule(resmgr_ocs_ctxt* ocs) {
  if (!ocs || ocs->in_run) return;
  ocs->in_run = 1;
  ++ocs->runs;
  trace(ocs, RESMGR_TRACE_OCS_RUN, 0xffffffffu);
  sanity_traverse(ocs);
  ocs->now = cmnos_get_time_us();
  const bool arrived = ocs->owner_arrived;
  ocs->owner_arrived = 0;
  const bool hw_change = ocs->ocm && ocs->ocm->hw_mode_change;
  bool done = false;
  resmgr_ocs_chan_allocator* cur = ocs->cur_alloc;

  // A hardware-mode change still waiting for this MAC to quiesce: the
  // reschedule that asked for it may have been taken by a run under way
  // when the change began (a requester's callback inside the run).
  const bool owes_quiesce = hw_change && ocs->mac_id < 8 && (ocs->ocm->quiesce_mask & (1u << ocs->mac_id));
  // Nothing to serve: only a requested reschedule goes on.
  if (!(ocs->flags & RESMGR_OCS_F_SWITCH_PENDING) && (!cur || !cur->window.head)) {
    if (!(ocs->flags & RESMGR_OCS_F_RESCHED) && !owes_quiesce) {
      ocs->in_run = 0;
      return;
    }
    ocs->flags &= (uint16_t)~RESMGR_OCS_F_RESCHED;
    done = true;
  } else {
    ocs_cat_window& w = cur->window;
    // Wake-up from sleep: rebuild the window from its nodes. A request
    // with an owner that was just started does the same while no owner's
    // slot is booked in the window: the standing slots without a callback
    // (a vdev's home and background time) then give way to it instead of
    // holding the radio to their ends.
    bool owner_slot = false;
    for (ocs_cat_node* n = w.head; n; n = n->next)
      if (n->req != ocs->switch_req && n->req->cb &&
          (n->req->state == OCS_REQ_SCHEDULED || n->req->state == OCS_REQ_ON_CHAN))
        owner_slot = true;
    const bool arrival = arrived && !owner_slot && !(ocs->flags & RESMGR_OCS_F_SWITCH_PENDING);
    if (((ocs->flags & RESMGR_OCS_F_IDLE) || arrival) && before(ocs->now, w.end) && w.head) {
      bool first = true;
      for (ocs_cat_node* n = w.head; n;) {
        ocs_cat_node* next = n->next;
        ocs_ch_req* r = n->req;
        if (r == ocs->switch_req || r->state == OCS_REQ_STOPPED || r->state == OCS_REQ_DONE) {
          n = next;
          first = false;
          continue;
        }
        // `first`: for an arrival, no node kept in the rebuilt window yet
        // (re-queued nodes do not open it, so a timed slot still ahead does
        // not hold the radio from the new request); else the first node.
        bool requeue = false;
        if (strict(r)) {
          if (at_or_before(n->end, ocs->now)) r->state = OCS_REQ_DONE;
          else if (at_or_before(n->start, ocs->now)) w.end = first ? n->end : later(w.end, n->end);
          else if (!first && before(n->start, w.end)) w.end = later(w.end, n->end);
          else requeue = true;
        } else {
          requeue = true;
        }
        // A slot under way goes back to the queue only when no owner was told
        // it began (a request without a callback); an owner's slot keeps its
        // end event.
        if (requeue && (r->state == OCS_REQ_SCHEDULED || (r->state == OCS_REQ_ON_CHAN && !r->cb))) {
          r->state = OCS_REQ_QUEUED;
          node_remove(n);
        } else if (r->state == OCS_REQ_SCHEDULED || r->state == OCS_REQ_ON_CHAN) {
          first = false;
        }
        if (!arrival) first = false;
        n = next;
      }
      ocs->flags &= (uint16_t)~RESMGR_OCS_F_IDLE;
      trace(ocs, RESMGR_TRACE_OCS_WAKE, 0);
    }
    // Serve the window.
    for (ocs_cat_node* n = w.head; n;) {
      ocs_cat_node* next = n->next;
      ocs_ch_req* r = n->req;
      if (r->state == OCS_REQ_SCHEDULED && at_or_before(n->start, ocs->now) &&
          (!(ocs->flags & RESMGR_OCS_F_SWITCH_PENDING) || r == ocs->switch_req)) {
        if (strict(r) && at_or_before(n->end, ocs->now)) {
          r->state = OCS_REQ_DONE;
        } else {
          r->state = OCS_REQ_ON_CHAN;
          trace(ocs, RESMGR_TRACE_OCS_ON_CHAN, r->id);
          if (r == ocs->switch_req) r->flags &= (uint16_t)~OCS_REQ_F_END_REPORTED;
          deliver(r, OCS_EV_ON_CHAN);
          if (r == ocs->switch_req) r->flags &= (uint16_t)~OCS_REQ_F_END_REPORTED;
        }
      }
      n = next;
    }
    // Is the window done?
    uint32_t mark = ocs->now;
    for (ocs_cat_node* n = w.head; n;) {
      ocs_cat_node* next = n->next;
      ocs_ch_req* r = n->req;
      if (r == ocs->switch_req) {
        if (r->state == OCS_REQ_SCHEDULED || r->state == OCS_REQ_ON_CHAN) mark = later(mark, n->end);
        n = next;
        continue;
      }
      if (r->state == OCS_REQ_ON_CHAN && at_or_before(n->end, ocs->now)) r->state = OCS_REQ_DONE;
      if (r->state == OCS_REQ_SCHEDULED || r->state == OCS_REQ_ON_CHAN) {
        mark = later(mark, n->end);
      } else {
        node_remove(n);
        if (!(r->state_flags & OCS_REQ_SF_DELETE_PENDING)) {
          trace(ocs, RESMGR_TRACE_OCS_SLOT_END, r->id);
          if (r->state == OCS_REQ_DONE) {
            deliver(r, OCS_EV_SLOT_END);
            finish_or_restart(ocs, r);
          } else if (r->state == OCS_REQ_STOPPED) {
            if (!(r->flags & OCS_REQ_F_END_REPORTED)) deliver(r, OCS_EV_STOPPED);
          } else if (r->state != OCS_REQ_QUEUED) {
            OCS_FATAL("resmgr_ocs_cat_window_done");
          }
        }
      }
      n = next;
    }
    if (before(mark, w.end)) w.end = mark;
    const bool others = window_has_pending(w, ocs->switch_req);
    if ((ocs->flags & RESMGR_OCS_F_SWITCH_PENDING) && !others) {
      if (ocs->flags & RESMGR_OCS_F_SWITCHING) {
        if (!ocs->switch_done) channel_mgr_abort(ocs->chan_mgr);
      } else {
        apply_switch_complete(ocs, -1);
      }
      done = false;
    } else if (!others && !(ocs->flags & RESMGR_OCS_F_SWITCH_PENDING)) {
      ocs->flags &= (uint16_t)~RESMGR_OCS_F_RESCHED;
      done = true;
    } else if ((ocs->flags & RESMGR_OCS_F_RESCHED) && !hw_change && ocs->alloc_head) {
      for (resmgr_ocs_chan_allocator* a = ocs->alloc_head; a; a = a->next) {
        if (a != cur) continue;
        for_each_req(a, [&](ocs_ch_req* r) {
          if (r->state != OCS_REQ_QUEUED || (r->state_flags & OCS_REQ_SF_DELETE_PENDING)) return;
          if (at_or_before(w.start, r->start) && at_or_before(r->end, w.end) && !before(r->start, ocs->now)) {
            r->node.req = r;
            r->node.start = r->start;
            r->node.end = r->end;
            node_insert(&w, &r->node);
            r->state = OCS_REQ_SCHEDULED;
          }
        });
      }
    }
  }

  cleanup_stale(ocs);
  if (ocs->flags & RESMGR_OCS_F_PURGE) purge(ocs);
  cleanup_allocators(ocs, done);

  if (done) {
    if (ocs->flags & RESMGR_OCS_F_REFRESH_CUR) {
      ocs->cur_alloc = cur_chan_alloc(ocs);
      ocs->flags &= (uint16_t)~RESMGR_OCS_F_REFRESH_CUR;
    }
    if (ocs->flags & RESMGR_OCS_F_QUOTA_CHANGED) resmgr_ocs_recal_quota_and_latency(ocs);
    if (ocs->resmgr) {
      resmgr_notif_event ev = {};
      ev.event = RESMGR_NOTIF_SCHEDULE;
      ev.w1 = reinterpret_cast<uintptr_t>(ocs->mac);
      resmgr_notify_handlers(ocs->resmgr->notif_head, &ev);
    }
    if (hw_change) {
      ocs->flags |= RESMGR_OCS_F_QUIESCED;
      done = false;
    }
  }

  if (done) {
    // Proposals, arbitration.
    proposal props[RESMGR_OCS_ALLOCS];
    uint32_t np = 0;
    for (resmgr_ocs_chan_allocator* a = ocs->alloc_head; a && np < RESMGR_OCS_ALLOCS; a = a->next) {
      proposal p;
      build_proposal(ocs, a, &p);
      if (p.valid) props[np++] = p;
    }
    for (uint32_t i = 1; i < np; ++i)
      for (uint32_t j = i; j > 0 && before(props[j].start, props[j - 1].start); --j) {
        const proposal t = props[j];
        props[j] = props[j - 1];
        props[j - 1] = t;
      }
    proposal win = {};
    proposal anyp = {};
    for (uint32_t i = 0; i < np; ++i) {
      if (is_any(props[i].a)) {
        anyp = props[i];
        continue;
      }
      arbitrate(ocs, &win, props[i]);
    }
    bool any_inside = false;
    resmgr_ocs_chan_allocator* any_alloc = anyp.valid ? anyp.a : nullptr;
    if (anyp.valid) {
      if (!win.valid) {
        win = anyp;
      } else {
        // Inside a 5 GHz window the any-channel requests are served there,
        // unless the RF companion chip is the 0x4007 variant.
        const bool high = win.a->vc && win.a->vc->chan.chan > 2999 &&
                          (!win.a->sec_vc || win.a->sec_vc->chan.chan > 2999) &&
                          !wal_coex_is_rf_chip_kind(WAL_COEX_RF_CHIP_4007);
        if (high) any_inside = true;
        else arbitrate(ocs, &win, anyp);
      }
    }
    for (resmgr_ocs_chan_allocator* a = ocs->alloc_head; a; a = a->next) {
      for (ocs_cat_node* n = a->window.head; n;) {
        ocs_cat_node* nn = n->next;
        if (n->req != ocs->switch_req) drop_node(ocs, n);
        n = nn;
      }
      a->window.valid = 0;
    }
    if (win.valid) {
      trace(ocs, RESMGR_TRACE_OCS_WINNER, win.end - win.start);
      fill_window(ocs, win, any_alloc, any_inside && !is_any(win.a));
      ocs->next_alloc = win.a;
      ocs->cur_alloc = win.a;
      resmgr_ocs_chan_allocator* c = ocs->cur_alloc;
      // No check of the virtual channel's chain masks here: a vdev the host
      // started without chain settings has none until its first chain-mask
      // update, and the switch below does not need them.
      if (!hw_change && (is_any(c) || vc_new(c) || c != cur_chan_alloc(ocs))) {
        ocs->target[0] = is_any(c) ? (uint16_t)OCS_ANY_CHAN : c->vc->chan.chan;
        ocs->target[1] = is_any(c) ? 0 : c->vc->chan.link_chan_num;
        ocs->target[2] = c->sec_vc ? c->sec_vc->chan.chan : 0;
        const bool on_target = is_any(c) && ocs->current[0] == OCS_ANY_CHAN;
        if (!on_target) {
          ocs_ch_req* s = ocs->switch_req;
          const uint32_t o = ov(ocs, cur_chan_alloc(ocs), c);
          const uint32_t st = before(c->window.start - o, ocs->now) ? ocs->now : c->window.start - o;
          s->state = OCS_REQ_SCHEDULED;
          s->start = st;
          s->end = st + o;
          s->chan = ocs->target[0];
          s->chan2 = ocs->target[1];
          s->sec_chan = ocs->target[2];
          s->node.req = s;
          s->node.start = st;
          s->node.end = s->end;
          c->window.start = st;
          adjust_timeslots(&c->window, s->end, false, is_any(c));
          if (s->node.pprev) node_remove(&s->node);
          s->node.next = c->window.head;
          s->node.pprev = &c->window.head;
          if (c->window.head) c->window.head->pprev = &s->node.next;
          c->window.head = &s->node;
          ocs->flags |= RESMGR_OCS_F_SWITCH_PENDING;
        }
      }
      // A slot due now begins in this run's follow-up.
      bool due = false;
      for (ocs_cat_node* n = c->window.head; n; n = n->next)
        if (n->req->state == OCS_REQ_SCHEDULED && at_or_before(n->start, ocs->now)) due = true;
      if (due) resmgr_ocs_reschedule(ocs);
    } else {
      ocs->cur_alloc = ocs->cur_alloc && ocs->cur_alloc->in_use ? ocs->cur_alloc : nullptr;
    }
  }

  arm_tsf(ocs);
  resmgr_ocs_update_power_vote(ocs);
  if (ocs->flags & RESMGR_OCS_F_QUIESCED) {
    // The last MAC to quiesce tells the hardware-mode manager.
    if (ocs->ocm) resmgr_ocm_ocs_quiesced(ocs->ocm, ocs->mac_id);
    ocs->flags &= (uint16_t)~RESMGR_OCS_F_QUIESCED;
  }
  ocs->in_run = 0;
  if (ocs->switch_done) {
    ocs->switch_done = 0;
    apply_switch_complete(ocs, ocs->switch_status);
  }
}

// ---- allocator moves between MACs ---------------------------------------------------------
namespace {
void move_allocs(resmgr_ocs_ctxt* from, resmgr_ocs_ctxt* to, bool band_only) {
  if (!from || !to) return;
  const bool had_cur = to->cur_alloc != nullptr;
  for (resmgr_ocs_chan_allocator* a = from->alloc_head; a;) {
    resmgr_ocs_chan_allocator* next = a->next;
    if (!band_only || is_any(a) || (a->vc && a->vc->chan.chan < 3000)) {
      *a->prev = a->next;
      if (a->next) a->next->prev = a->prev;
      else from->alloc_tail = a->prev;
      if (!is_any(a)) --from->allocs;
      alloc_append(to, a);
      from->cb_reqs = (uint8_t)(from->cb_reqs - (a->cb_reqs < from->cb_reqs ? a->cb_reqs : from->cb_reqs));
      to->cb_reqs = (uint8_t)(to->cb_reqs + a->cb_reqs);
      for_each_req(a, [&](ocs_ch_req* r) { r->ocs = to; });
      if (from->cur_alloc == a && !had_cur) {
        to->cur_alloc = a;
        to->current[0] = is_any(a) ? (uint16_t)OCS_ANY_CHAN : a->vc->chan.chan;
        to->current[1] = is_any(a) ? 0 : a->vc->chan.link_chan_num;
        to->current[2] = 0;
        if (from->previous[0] == to->current[0]) memcpy(to->previous, from->previous, sizeof to->previous);
      }
      if (from->cur_alloc == a) from->cur_alloc = nullptr;
      if (from->next_alloc == a) from->next_alloc = nullptr;
    }
    a = next;
  }
  from->cur_alloc = nullptr;
  memset(from->current, 0, sizeof from->current);
  if (from->flags & RESMGR_OCS_F_PURGE) {
    from->flags &= (uint16_t)~RESMGR_OCS_F_PURGE;
    to->flags |= RESMGR_OCS_F_PURGE;
  }
}
}  // namespace

void resmgr_ocs_transition_all_chan_allocs(void* from, void* to) {
  move_allocs(static_cast<resmgr_ocs_ctxt*>(from), static_cast<resmgr_ocs_ctxt*>(to), false);
}
void resmgr_ocs_transition_band_specific_chan_allocs(void* from, void* to) {
  move_allocs(static_cast<resmgr_ocs_ctxt*>(from), static_cast<resmgr_ocs_ctxt*>(to), true);
}

// ---- channel requests ---------------------------------------------------------------------

ocs_ch_req* resmgr_ocs_ch_req_create(resmgr_ctxt* rm, const resmgr_home_chan* chan, const ocs_ch_req_params* p,
                                     ocs_ch_req_cb cb, uintptr_t cb_arg) {
  if (!rm || !chan || !p) OCS_FATAL("resmgr_ocs_ch_req_create");
  resmgr_ocs_ctxt* ocs = static_cast<resmgr_ocs_ctxt*>(resmgr_ocm_get_ocs_ctxt(rm->ocm, chan->chan));
  if (chan->chan == OCS_ANY_CHAN ? p->tag == 0 : p->tag != 0) OCS_FATAL("ocs_internal_ch_req_create");
  if ((p->flags & OCS_PARAM_F_SEC_CHAN) && (!rm->dev || rm->dev->mac_count < 2)) OCS_FATAL("ocs_internal_ch_req_create");
  if (p->priority > OCS_MAX_PRIORITY) OCS_FATAL("ocs_internal_ch_req_create");
  ocs_ch_req* r = req_alloc();
  if (!r) {
    // Deleted requests wait for their scheduler's next pass to be freed;
    // with every slot taken that pass comes now, before the refusal.
    for (uint32_t m = 0; rm->ocm && m < RESMGR_NUM_MACS; ++m) {
      auto* o = static_cast<resmgr_ocs_ctxt*>(rm->ocm->ocs[m]);
      if (o && (o->flags & RESMGR_OCS_F_PURGE)) {
        purge(o);
        o->flags &= (uint16_t)~RESMGR_OCS_F_PURGE;
      }
    }
    r = req_alloc();
    WLAN_MSG(MSG_LEGACY_HIGH, "ocs: request pool full, deleted requests freed early (%u)", r ? 1u : 0u);
  }
  if (!r) OCS_FATAL("ocs_internal_ch_req_create");
  r->ocs = ocs;
  r->chan = chan->chan;
  r->chan2 = chan->link_chan_num;
  r->tag = p->tag;
  r->sec_chan = (p->flags & OCS_PARAM_F_SEC_CHAN) ? p->sec_chan : 0;
  r->cb = cb;
  r->cb_arg = cb_arg;
  r->params = *p;
  r->node.req = r;
  apply_params(r, p, true);
  r->state = OCS_REQ_CREATED;
  trace(ocs, RESMGR_TRACE_OCS_CREATE, r->chan);
  return r;
}

void resmgr_ocs_ch_req_start(resmgr_ctxt*, ocs_ch_req* r) {
  if (!req_valid(r)) OCS_FATAL("resmgr_ocs_ch_req_start");
  resmgr_ocs_ctxt* ocs = r->ocs;
  if (r->state == OCS_REQ_CREATED) {
    chan_allocator_alloc(ocs, r);
    if (has_cb_real(r)) {
      ++ocs->cb_reqs;
      ++r->allocator->cb_reqs;
      r->flags |= 0x8000;  // counted
    }
  } else if (r->state != OCS_REQ_STOPPED && r->state != OCS_REQ_DONE) {
    OCS_FATAL("resmgr_ocs_ch_req_start");
  }
  r->state = OCS_REQ_QUEUED;
  r->flags &= (uint16_t)~OCS_REQ_F_END_REPORTED;
  if (has_cb_real(r) && r->allocator != ocs->cur_alloc) ocs->owner_arrived = 1;
  trace(ocs, RESMGR_TRACE_OCS_START, r->id);
  resmgr_ocs_reschedule(ocs);
}

void resmgr_ocs_ch_req_stop(resmgr_ctxt*, ocs_ch_req* r) {
  if (!req_valid(r)) OCS_FATAL("resmgr_ocs_ch_req_stop");
  if (r->state == OCS_REQ_CREATED) return;
  r->state = OCS_REQ_STOPPED;
  trace(r->ocs, RESMGR_TRACE_OCS_STOP, r->id);
  resmgr_ocs_reschedule(r->ocs);
}

void resmgr_ocs_ch_req_update(resmgr_ctxt*, ocs_ch_req* r, const ocs_ch_req_params* p) {
  if (!req_valid(r) || !p) OCS_FATAL("resmgr_ocs_ch_req_update");
  if (p->priority > OCS_MAX_PRIORITY) OCS_FATAL("resmgr_ocs_ch_req_update");
  resmgr_ocs_ctxt* ocs = r->ocs;
  switch (r->state) {
    case OCS_REQ_QUEUED:
    case OCS_REQ_STOPPED:
    case OCS_REQ_DONE: {
      prio_unlink(r);
      r->params = *p;
      apply_params(r, p, false);
      chan_allocator_alloc(ocs, r);
      break;
    }
    case OCS_REQ_CREATED:
      r->params = *p;
      apply_params(r, p, false);
      break;
    case OCS_REQ_SCHEDULED:
    case OCS_REQ_ON_CHAN:
      r->params = *p;
      r->flags |= OCS_REQ_F_UPDATE_PENDING;
      break;
    default:
      OCS_FATAL("resmgr_ocs_ch_req_update");
  }
  trace(ocs, RESMGR_TRACE_OCS_UPDATE, r->id);
  resmgr_ocs_reschedule(ocs);
}

void resmgr_ocs_ch_req_delete(resmgr_ctxt*, ocs_ch_req* r) {
  if (!req_valid(r) || r->state > OCS_REQ_DONE) OCS_FATAL("resmgr_ocs_ch_req_delete");
  resmgr_ocs_ctxt* ocs = r->ocs;
  trace(ocs, RESMGR_TRACE_OCS_DELETE, r->id);
  if (r->state == OCS_REQ_QUEUED || r->state == OCS_REQ_SCHEDULED || r->state == OCS_REQ_ON_CHAN) r->state = OCS_REQ_STOPPED;
  if (r->state == OCS_REQ_CREATED) {
    req_free(r);
  } else {
    r->state_flags |= OCS_REQ_SF_DELETE_PENDING;
    ocs->flags |= RESMGR_OCS_F_PURGE;
  }
  resmgr_ocs_reschedule(ocs);
}

void resmgr_ocs_ch_req_strict_timing_update(ocs_ch_req* r) {
  if (!req_valid(r)) OCS_FATAL("resmgr_ocs_ch_req_strict_timing_update");
  r->params.flags &= (uint8_t)~OCS_PARAM_F_STRICT;
  if (r->state == OCS_REQ_SCHEDULED || r->state == OCS_REQ_ON_CHAN)
    r->flags |= OCS_REQ_F_UPDATE_PENDING;
  else
    r->flags &= (uint16_t)~OCS_REQ_F_STRICT;
}

void resmgr_ocs_ch_req_get_info(const ocs_ch_req* r, ocs_ch_req_params* out, resmgr_home_chan* chan) {
  if (!r || !out || !chan) return;
  ocs_ch_req_params p = {};
  if (r->flags & OCS_REQ_F_FULL_DURATION) p.flags |= OCS_PARAM_F_FULL_DURATION;
  if (r->flags & OCS_REQ_F_STRICT) p.flags |= OCS_PARAM_F_STRICT;
  if (r->flags & OCS_REQ_F_KEEP_START) p.flags |= OCS_PARAM_F_KEEP_START;
  if (r->flags & OCS_REQ_F_EXPIRY) p.flags |= OCS_PARAM_F_EXPIRY;
  if (r->sec_chan) {
    p.flags |= OCS_PARAM_F_SEC_CHAN;
    p.sec_chan = r->sec_chan;
  }
  p.miss_tolerance = r->miss_tolerance;
  p.priority = r->priority;
  p.burst_count = r->burst_count;
  p.tag = r->tag;
  p.start = r->start;
  p.duration = r->duration;
  p.interval = r->interval;
  p.expiry = r->expiry;
  p.burst_anchor = r->burst_anchor;
  *out = p;
  *chan = {r->chan, r->chan2};
}

uint32_t resmgr_ocs_has_active_ch_req(resmgr_ctxt* rm, const resmgr_home_chan* chan) {
  if (!rm || !chan) return 0;
  resmgr_ocs_ctxt* ocs = static_cast<resmgr_ocs_ctxt*>(resmgr_ocm_get_ocs_ctxt(rm->ocm, chan->chan));
  for (resmgr_ocs_chan_allocator* a = ocs->alloc_head; a; a = a->next)
    if (is_any(a)) return 1;
  return 0;
}
