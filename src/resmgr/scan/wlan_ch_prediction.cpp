// Channel prediction of the network-list offload's scans.
#include "resmgr/scan/wlan_ch_prediction.h"

#include "resmgr/scan/wlan_scan_hdl.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"

CMNOS_ASSERT_FILE("wlan_ch_prediction");

namespace {

constexpr uint8_t END = WLAN_CH_PRED_END;
constexpr uint16_t kDefaultChans[] = {2412, 2437, 2462};
constexpr uint32_t kEidDs = 3, kEidHtOp = 61;

WLAN_BSS wlan_ch_pred_ctx g_pred;

// ---- slots ----

uint8_t* rssi_prev(wlan_ch_pred_ctx* c) { return c->store->rssi[c->prev_rssi]; }
uint8_t* rssi_cur(wlan_ch_pred_ctx* c) { return c->store->rssi[c->cur_rssi]; }

void slots_all_free(wlan_ch_pred_ctx* c) {
  for (uint32_t i = 0; i < WLAN_CH_PRED_SLOTS; ++i) c->slots.next[i] = (uint8_t)(i + 1 < WLAN_CH_PRED_SLOTS ? i + 1 : END);
  c->slots.head = 0;
  c->slots.tail = (uint8_t)(WLAN_CH_PRED_SLOTS - 1);
  c->slots.count = 0;  // 256 does not fit: the count wraps, the head says whether one is left
}
void slots_empty(wlan_ch_pred_ctx* c) {
  c->slots.head = c->slots.tail = END;
  c->slots.count = 0;
}
void slot_free(wlan_ch_pred_ctx* c, uint8_t s) {
  c->slots.next[s] = END;
  if (c->slots.head == END)
    c->slots.head = s;
  else
    c->slots.next[c->slots.tail] = s;
  c->slots.tail = s;
  ++c->slots.count;
}
uint8_t slot_take(wlan_ch_pred_ctx* c) {
  const uint8_t s = c->slots.head;
  if (s == END) return END;
  c->slots.head = c->slots.next[s];
  if (c->slots.head == END) c->slots.tail = END;
  c->slots.next[s] = END;
  --c->slots.count;
  return s;
}

// ---- nodes ----

void pool_reset(wlan_ch_pred_ctx* c) {
  for (uint32_t i = 0; i < WLAN_CH_PRED_NODES; ++i)
    c->nodes[i] = {(uint8_t)(i + 1 < WLAN_CH_PRED_NODES ? i + 1 : END), 0, 0, 0, END, 0};
  c->node_free = 0;
  c->list = {END, END, 0};
  c->cur_chan[0] = c->cur_chan[1] = END;
}
uint8_t node_take(wlan_ch_pred_ctx* c, uint16_t mhz) {
  const uint8_t n = c->node_free;
  if (n == END) return END;
  c->node_free = c->nodes[n].next;
  c->nodes[n] = {END, 1, mhz, 0, END, 0};
  return n;
}
// Back to the pool, its BSS slots back to the free list.
void node_release(wlan_ch_pred_ctx* c, uint8_t n) {
  for (uint8_t s = c->nodes[n].first_slot; s != END;) {
    const uint8_t next = c->slots.next[s];
    slot_free(c, s);
    s = next;
  }
  c->nodes[n] = {c->node_free, 0, 0, 0, END, 0};
  c->node_free = n;
}
// Out of the list: the node of `mhz`, or END.
uint8_t list_remove(wlan_ch_pred_ctx* c, uint16_t mhz) {
  uint8_t prev = END;
  for (uint8_t n = c->list.head; n != END; prev = n, n = c->nodes[n].next) {
    if (c->nodes[n].mhz != mhz) continue;
    if (prev == END)
      c->list.head = c->nodes[n].next;
    else
      c->nodes[prev].next = c->nodes[n].next;
    if (c->list.tail == n) c->list.tail = prev;
    c->nodes[n].next = END;
    --c->list.count;
    return n;
  }
  return END;
}
bool list_has(const wlan_ch_pred_ctx* c, uint32_t mhz) {
  for (uint8_t n = c->list.head; n != END; n = c->nodes[n].next)
    if (c->nodes[n].mhz == mhz) return true;
  return false;
}
// Into the list by BSS count (descending; a node with count 0 goes to the tail).
void list_insert(wlan_ch_pred_ctx* c, uint8_t n) {
  wlan_ch_pred_node& x = c->nodes[n];
  uint8_t prev = END, at = c->list.head;
  if (x.bss_count)
    while (at != END && c->nodes[at].bss_count >= x.bss_count) prev = at, at = c->nodes[at].next;
  else
    prev = c->list.tail, at = END;
  x.next = at;
  if (prev == END)
    c->list.head = n;
  else
    c->nodes[prev].next = n;
  if (at == END) c->list.tail = n;
  ++c->list.count;
}

// Keeps the first N nodes with a BSS count above 0, releases the rest, and
// pads with the default channels not yet listed.
void rebuild_list(wlan_ch_pred_ctx* c) {
  uint8_t keep = 0, n = c->list.head, last = END;
  while (n != END && keep < c->n && c->nodes[n].bss_count > 0) last = n, n = c->nodes[n].next, ++keep;
  while (n != END) {
    const uint8_t next = c->nodes[n].next;
    node_release(c, n);
    n = next;
  }
  if (last == END)
    c->list = {END, END, 0};
  else {
    c->nodes[last].next = END;
    c->list.tail = last;
    c->list.count = keep;
  }
  for (uint16_t mhz : kDefaultChans) {
    if (c->list.count >= c->n) break;
    if (list_has(c, mhz)) continue;
    const uint8_t d = node_take(c, mhz);
    if (d == END) {
      WLAN_MSG(MSG_LEGACY_ERROR, "ch prediction: no node for default channel %u", mhz);
      break;
    }
    list_insert(c, d);
  }
  WLAN_MSG(MSG_LEGACY_MED, "ch prediction: list of %u channels", c->list.count);
}

// ---- events ----

void pass_on(wlan_ch_pred_ctx* c, wlan_scan_sch_ctxt* sch, wlan_scan_event* ev, uint32_t slot) {
  if (c->owner_fn) c->owner_fn(sch, ev, c->owner_arg, slot);
}
bool full_or_predicted(const wlan_ch_pred_ctx* c) {
  return (c->flags & (WLAN_CH_PRED_F_FULL | WLAN_CH_PRED_F_PREDICTED)) != 0;
}
void frames_on(wlan_ch_pred_ctx* c) {
  // Its results are the offload manager's verdicts already (1 consumed).
  (void)wlan_resmgr_register_nondata(
      WLAN_CH_PRED_CLIENT,
      [](void* ctx, wal_peer*, offldmgr_mgmt_buf* b) -> uint32_t {
        return wlan_ch_prediction_rx_frame(ctx, b->frame, b->len, b->rx_mhz, b->rssi) == 1 ? OFFLDMGR_CONSUMED
                                                                                          : OFFLDMGR_NOT_MINE;
      },
      c, WLAN_CH_PRED_FRAME_MASK);
}
void frames_off(void) { wlan_resmgr_deregister_nondata(WLAN_CH_PRED_CLIENT); }

void foreign_ch_start(wlan_ch_pred_ctx* c, uint16_t mhz) {
  uint8_t n = list_remove(c, mhz);
  if (n == END) {
    if (c->flags & WLAN_CH_PRED_F_PREDICTED) cmnos_assert(cmnos_assert_file_, "wlan_ch_prediction_foreign_ch_start", __LINE__);
    n = node_take(c, mhz);
    if (n == END) {
      WLAN_MSG(MSG_LEGACY_ERROR, "ch prediction: no node for channel %u", mhz);
      return;
    }
  }
  const uint32_t i = c->cur_chan[0] == END ? 0 : c->cur_chan[1] == END ? 1 : 2;
  if (i == 2) cmnos_assert(cmnos_assert_file_, "wlan_ch_prediction_foreign_ch_start", __LINE__);
  c->cur_chan[i] = n;
}
void foreign_ch_exit(wlan_ch_pred_ctx* c, uint16_t mhz) {
  for (uint8_t& slot : c->cur_chan)
    if (slot != END && c->nodes[slot].mhz == mhz) {
      list_insert(c, slot);
      slot = END;
      return;
    }
  WLAN_MSG(MSG_LEGACY_MED, "ch prediction: exit of channel %u not being visited", mhz);
}
// Nodes still held as visited channels go back into the list.
void return_cur_chans(wlan_ch_pred_ctx* c) {
  for (uint8_t& slot : c->cur_chan)
    if (slot != END) {
      list_insert(c, slot);
      slot = END;
    }
}

// The change between the previous and the current scan, percent; slots
// heard in neither scan are freed on the way.
uint32_t compare(wlan_ch_pred_ctx* c) {
  uint64_t d = 0, s = 0;
  uint8_t* prev = rssi_prev(c);
  uint8_t* cur = rssi_cur(c);
  for (uint8_t n = c->list.head; n != END; n = c->nodes[n].next) {
    uint8_t* link = &c->nodes[n].first_slot;
    while (*link != END) {
      const uint8_t slot = *link;
      const uint32_t p = prev[slot], q = cur[slot];
      if (!p && !q) {
        *link = c->slots.next[slot];
        slot_free(c, slot);
        continue;
      }
      if (p && q) {
        d += p * p + q * q - p * q;
        s += p * q;
        WLAN_MSG(MSG_LEGACY_LOW, "ch prediction: BSS slot %u on %u: RSSI %u then %u", slot, c->nodes[n].mhz, p, q);
      }
      link = &c->slots.next[slot];
    }
  }
  const uint32_t change = d ? (uint32_t)(100 - s * 100 / d) : 0xffffffffu;
  WLAN_MSG(MSG_LEGACY_MED, "ch prediction: change %u (threshold %u)", change, c->threshold);
  return change;
}

void end_scan(wlan_ch_pred_ctx* c) { c->flags &= (uint8_t)~WLAN_CH_PRED_F_BUSY; }

void remaining_scan_timer(cmnos_timer*, void* arg);

void start_remaining(wlan_ch_pred_ctx* c, const wlan_scan_event* ev) {
  c->kept_event = *ev;
  cmnos_timer_arm(&c->timer, 0, 0);
}

void remaining_scan_timer(cmnos_timer*, void* arg) {
  auto* c = static_cast<wlan_ch_pred_ctx*>(arg);
  if (!c || c->owner == WLAN_CH_PRED_NO_OWNER) return;
  wlan_scan_req* req = &c->work;
  int st = -1;
  uint32_t kept = 0;
  {
    *req = c->desc;
    uint32_t all[WLAN_SCAN_MAX_CHANNELS];
    const uint32_t* from = c->desc.chan_list;
    uint32_t count = c->desc.num_chan;
    if (!count) {
      count = _wlan_scan_get_support_ch(c->sch, WLAN_SCAN_SUPP_ALL, all, WLAN_SCAN_MAX_CHANNELS);
      from = all;
    }
    for (uint32_t i = 0; i < count && i < WLAN_SCAN_MAX_CHANNELS; ++i)
      if (!list_has(c, from[i])) req->chan_list[kept++] = from[i];
    req->num_chan = (uint16_t)kept;
    req->flags |= WLAN_SCAN_F_ADD_BCAST;
    c->flags &= (uint8_t)~(WLAN_CH_PRED_F_PREDICTED | WLAN_CH_PRED_F_NO_COMPARE);
    if (kept) st = wlan_scan_sch_add(c->sch, req, c->owner, c->requester_id, c->priority, &c->scan_id);
  }
  WLAN_MSG(MSG_LEGACY_MED, "ch prediction: remaining-channel scan 0x%x of %u channels: %d", c->scan_id, kept, st);
  if (st == 0) return;
  // Every channel already listed: the predicted scan was the whole scan.
  if (kept) c->full_needed = 1;
  end_scan(c);
  pass_on(c, c->sch, &c->kept_event, 0);
}

void completed(wlan_ch_pred_ctx* c, wlan_scan_sch_ctxt* sch, wlan_scan_event* ev, uint32_t slot) {
  return_cur_chans(c);
  if (c->flags & WLAN_CH_PRED_F_FULL) {
    rebuild_list(c);
    c->full_needed = 0;
    end_scan(c);
    pass_on(c, sch, ev, slot);
    return;
  }
  if (!(c->flags & WLAN_CH_PRED_F_PREDICTED)) {  // the remaining-channel scan
    rebuild_list(c);
    end_scan(c);
    pass_on(c, sch, ev, slot);
    return;
  }
  if (c->flags & WLAN_CH_PRED_F_NO_COMPARE) {
    if (c->sightings) {
      start_remaining(c, ev);
      return;
    }
    end_scan(c);
    pass_on(c, sch, ev, slot);
    return;
  }
  if (compare(c) > c->threshold) {
    start_remaining(c, ev);
    return;
  }
  end_scan(c);
  pass_on(c, sch, ev, slot);
}

}  // namespace

wlan_ch_pred_ctx* wlan_ch_prediction_ctx(void) { return &g_pred; }

int wlan_ch_prediction_init(void) {
  wlan_ch_pred_ctx* c = &g_pred;
  wlan_ch_pred_store* store = c->store;
  wlan_ch_pred_node* nodes = c->nodes;
  if (c->timer_set) cmnos_timer_disarm(&c->timer);
  memset(c, 0, sizeof *c);
  c->owner = WLAN_CH_PRED_NO_OWNER;
  // The store and pool survive a restart of the module (the arena is not
  // given back): they are taken once.
  c->store = store ? store
                   : static_cast<wlan_ch_pred_store*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT,
                                                                          sizeof(wlan_ch_pred_store)));
  c->nodes = nodes ? nodes
                   : static_cast<wlan_ch_pred_node*>(cmnos_allocram_base(
                         CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(wlan_ch_pred_node) * WLAN_CH_PRED_NODES));
  if (!c->store || !c->nodes) {
    WLAN_MSG(MSG_LEGACY_ERROR, "channel prediction: no room for its store");
    return -1;
  }
  c->prev_rssi = 0;
  c->cur_rssi = 1;
  pool_reset(c);
  slots_empty(c);
  return 0;
}

uint32_t wlan_ch_prediction_start(uint32_t owner, uint32_t n, uint32_t threshold, uint32_t period_ms,
                                  wlan_scan_sch_ctxt* sch, wlan_ch_pred_owner_fn owner_fn, void* owner_arg) {
  wlan_ch_pred_ctx* c = &g_pred;
  if (n < WLAN_CH_PRED_N_MIN || n > WLAN_CH_PRED_N_MAX || c->owner != WLAN_CH_PRED_NO_OWNER || !c->store ||
      !c->nodes) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ch prediction: start of %u refused (N %u, owner %u)", owner, n, c->owner);
    return 0;
  }
  if (_wlan_scan_sch_unregister_event_handler(sch, owner_fn, owner_arg) != WLAN_SCAN_OK) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ch prediction: start of %u refused, its handler is not registered", owner);
    return 0;
  }
  (void)_wlan_scan_sch_register_event_handler(sch, wlan_ch_prediction_handle_scan_event, c);
  c->owner = owner;
  c->n = (uint8_t)n;
  c->threshold = threshold;
  c->full_period_us = period_ms * 1000u;
  c->sch = sch;
  c->owner_fn = owner_fn;
  c->owner_arg = owner_arg;
  memset(c->store, 0, sizeof *c->store);
  slots_empty(c);
  pool_reset(c);
  c->full_needed = 1;
  c->flags = 0;
  cmnos_timer_setfn(&c->timer, remaining_scan_timer, c);
  c->timer_set = 1;
  WLAN_MSG(MSG_LEGACY_HIGH, "ch prediction: started for %u, N %u threshold %u period %u ms", owner, n, threshold,
           period_ms);
  return 1;
}

void wlan_ch_prediction_stop(void) {
  wlan_ch_pred_ctx* c = &g_pred;
  if (c->owner != WLAN_CH_PRED_OWNER_NLO) {
    WLAN_MSG(MSG_LEGACY_MED, "ch prediction: stop ignored (owner %u)", c->owner);
    return;
  }
  c->owner = WLAN_CH_PRED_NO_OWNER;
  if (c->timer_set) {
    cmnos_timer_disarm(&c->timer);
    cmnos_timer_done(&c->timer);
    c->timer_set = 0;
  }
  frames_off();
  (void)_wlan_scan_sch_register_event_handler(c->sch, c->owner_fn, c->owner_arg);
  (void)_wlan_scan_sch_unregister_event_handler(c->sch, wlan_ch_prediction_handle_scan_event, c);
  c->flags = 0;
  WLAN_MSG(MSG_LEGACY_HIGH, "ch prediction: stopped");
}

int wlan_ch_prediction_scan(wlan_scan_sch_ctxt* sch, const wlan_scan_req* req, uint32_t requester,
                            uint32_t requester_id, uint32_t priority, uint32_t* scan_id) {
  wlan_ch_pred_ctx* c = &g_pred;
  if (!sch || !req || !scan_id) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ch prediction: scan without scheduler, request or scan id");
    return -1;
  }
  if (requester != c->owner) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ch prediction: scan of %u, owner is %u", requester, c->owner);
    return -1;
  }
  if (c->flags & WLAN_CH_PRED_F_BUSY) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ch prediction: scan of %u while one runs", requester);
    return -1;
  }
  wlan_scan_req* work = &c->work;
  c->desc = *req;
  *work = *req;
  const uint64_t now = cmnos_get_time_us64();
  if (!c->full_needed && now - c->last_full_us >= c->full_period_us) c->full_needed = 1;
  if (!c->full_needed) {
    c->flags &= (uint8_t)~WLAN_CH_PRED_F_FULL;
    for (uint8_t n = c->list.head; n != END; n = c->nodes[n].next) c->nodes[n].bss_count = 0;
    uint32_t k = 0;
    if (req->num_chan) {
      for (uint32_t i = 0; i < req->num_chan && i < WLAN_SCAN_MAX_CHANNELS; ++i)
        if (list_has(c, req->chan_list[i])) work->chan_list[k++] = req->chan_list[i];
    } else {
      for (uint8_t n = c->list.head; n != END && k < WLAN_SCAN_MAX_CHANNELS; n = c->nodes[n].next)
        work->chan_list[k++] = c->nodes[n].mhz;
    }
    work->num_chan = (uint16_t)k;
    c->flags |= WLAN_CH_PRED_F_PREDICTED;
    if (!c->sightings) c->flags |= WLAN_CH_PRED_F_NO_COMPARE;
    else c->flags &= (uint8_t)~WLAN_CH_PRED_F_NO_COMPARE;
  } else {
    c->last_full_us = now;
    c->flags = WLAN_CH_PRED_F_FULL;
    pool_reset(c);
    slots_all_free(c);
  }
  return_cur_chans(c);
  c->flags |= WLAN_CH_PRED_F_BUSY;
  c->requester_id = requester_id;
  c->priority = priority;
  c->sightings = 0;
  c->desc.flags |= WLAN_SCAN_F_ADD_BCAST;
  work->flags |= WLAN_SCAN_F_ADD_BCAST;
  if (*scan_id == 0) {
    c->scan_id = ((c->scan_id + 1) & 0xffffu) | WLAN_CH_PRED_SCAN_ID_BITS;
    *scan_id = c->scan_id;
  } else {
    c->scan_id = *scan_id;
  }
  const int st = wlan_scan_sch_add(sch, work, requester, requester_id, priority, &c->scan_id);
  if (st != 0) end_scan(c);
  WLAN_MSG(MSG_LEGACY_MED, "ch prediction: scan 0x%x (flags %#x, %u channels): %d", c->scan_id, c->flags,
           work->num_chan, st);
  return st;
}

void wlan_ch_prediction_handle_scan_event(wlan_scan_sch_ctxt* sch, wlan_scan_event* ev, void* ctx, uint32_t slot) {
  auto* c = static_cast<wlan_ch_pred_ctx*>(ctx);
  if (!c) cmnos_assert(cmnos_assert_file_, "wlan_ch_prediction_handle_scan_event", __LINE__);
  if (!ev) return;
  if (ev->requester != c->owner || ev->requester_id != c->requester_id || ev->scan_id != c->scan_id ||
      !(c->flags & WLAN_CH_PRED_F_BUSY)) {
    pass_on(c, sch, ev, slot);
    return;
  }
  switch (ev->type) {
    case WLAN_SCAN_EVT_STARTED:
      if (full_or_predicted(c)) {
        const uint8_t t = c->prev_rssi;
        c->prev_rssi = c->cur_rssi;
        c->cur_rssi = t;
        memset(rssi_cur(c), 0, sizeof c->store->rssi[0]);
      }
      frames_on(c);
      if (full_or_predicted(c)) pass_on(c, sch, ev, slot);
      return;
    case WLAN_SCAN_EVT_RESTARTED:
    case WLAN_SCAN_EVT_RESUMED:
      frames_on(c);
      if (full_or_predicted(c)) pass_on(c, sch, ev, slot);
      return;
    case WLAN_SCAN_EVT_FOREIGN_CHANNEL:
      foreign_ch_start(c, (uint16_t)ev->chan_freq);
      pass_on(c, sch, ev, slot);
      return;
    case WLAN_SCAN_EVT_FOREIGN_CHANNEL_EXIT:
      foreign_ch_exit(c, (uint16_t)ev->chan_freq);
      pass_on(c, sch, ev, slot);
      return;
    case WLAN_SCAN_EVT_COMPLETED:
    case WLAN_SCAN_EVT_DEQUEUED:
    case WLAN_SCAN_EVT_START_FAILED:
      frames_off();
      if (ev->type == WLAN_SCAN_EVT_COMPLETED && ev->reason == 0) {
        completed(c, sch, ev, slot);
        return;
      }
      return_cur_chans(c);
      c->full_needed = 1;
      end_scan(c);
      pass_on(c, sch, ev, slot);
      return;
    case WLAN_SCAN_EVT_PREEMPTED:
    case WLAN_SCAN_EVT_SUSPENDED:
      frames_off();
      pass_on(c, sch, ev, slot);
      return;
    default:
      pass_on(c, sch, ev, slot);
      return;
  }
}

int wlan_ch_prediction_rx_frame(void* ctx, const uint8_t* frame, uint32_t len, uint32_t rx_mhz, uint32_t rssi) {
  auto* c = static_cast<wlan_ch_pred_ctx*>(ctx);
  if (!c || !frame || len < 24 || !(c->flags & WLAN_CH_PRED_F_BUSY)) return 1;
  const uint32_t subtype = frame[0];
  if (subtype != WLAN_FC0_BEACON && subtype != WLAN_FC0_PROBE_RESP) return 1;
  if (subtype == WLAN_FC0_PROBE_RESP) {
    wlan_vdev* v = c->sch && c->sch->dev ? wlan_vdev_find_vdev(c->sch->dev, c->desc.vdev_id) : nullptr;
    if (!v || memcmp(frame + 4, v->mac_addr, 6) != 0) {
      WLAN_MSG(MSG_LEGACY_LOW, "ch prediction: probe response not for vdev %u", c->desc.vdev_id);
      return 1;
    }
  }
  uint32_t mhz = rx_mhz;
  const uint8_t* ds = wlan_frmparse_find_ie(frame, subtype, len, kEidDs);
  const uint8_t* ht = wlan_frmparse_find_ie(frame, subtype, len, kEidHtOp);
  if (ds && ds[1] >= 1)
    mhz = (uint32_t)wlan_chan_to_freq(ds[2]);
  else if (ht && ht[1] >= 1)
    mhz = (uint32_t)wlan_chan_to_freq(ht[2]);
  uint8_t node = END;
  for (uint8_t n : c->cur_chan)
    if (n != END && c->nodes[n].mhz == mhz) node = n;
  if (node == END) {
    WLAN_MSG(MSG_LEGACY_LOW, "ch prediction: frame of channel %u not being visited", mhz);
    return 1;
  }
  const uint8_t* ta = frame + 10;
  uint8_t* cur = rssi_cur(c);
  uint8_t* link = &c->nodes[node].first_slot;
  for (; *link != END; link = &c->slots.next[*link]) {
    if (memcmp(c->store->bssid[*link], ta, 6) != 0) continue;
    if (!cur[*link]) {
      ++c->nodes[node].bss_count;
      ++c->sightings;
    }
    cur[*link] = (uint8_t)rssi;
    return 1;
  }
  const uint8_t s = slot_take(c);
  if (s == END) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ch prediction: no BSS slot left on %u", mhz);
    return 1;
  }
  memcpy(c->store->bssid[s], ta, 6);
  rssi_prev(c)[s] = 0;
  cur[s] = (uint8_t)rssi;
  *link = s;
  c->slots.next[s] = END;
  ++c->nodes[node].bss_count;
  ++c->sightings;
  return 1;
}
