// The scan scheduler (wlan_scan_sch.h).
#include "resmgr/scan/wlan_scan_sch.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/buf_chunk.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_bits.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_scan_mgr.h"
#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"

CMNOS_ASSERT_FILE("wlan_scan_sch");

// The band switches of the channel filter (the unit-test command sets them).
WLAN_DATA uint8_t g_scan_2g = 1, g_scan_5g = 1, g_scan_5g_active = 1, g_scan_5g_passive = 1;

namespace {

// Trace codes of the scheduler.
enum : uint32_t {
  TRACE_ADD = 0x84848001,
  TRACE_STARTED = 0x84848002,
  TRACE_FOREIGN = 0x84848003,
  TRACE_FOREIGN_EXIT = 0x84848004,
  TRACE_BSS_CHAN = 0x84848005,
  TRACE_PREEMPTED = 0x84848006,
  TRACE_RESTARTED = 0x84848007,
  TRACE_COMPLETED = 0x84848008,
  TRACE_DEQUEUED = 0x84848009,
  TRACE_SUSPENDED = 0x8484800a,
  TRACE_REM = 0x8484800b,
};
constexpr uint32_t DIAG_VISIT_LOG = 6452;
constexpr uint32_t DIAG_SCAN_COMPLETED = 2760;
constexpr uint32_t DIAG_SCAN_COMPLETED_BYTES = 22;
constexpr uint8_t VISIT_LEFT = 160;
constexpr uint32_t VISIT_HDR = 15, VISIT_ENTRY = 12;
constexpr uint32_t FREQ_2G_MAX = 2999;
constexpr uint8_t IE_VENDOR = 221, IE_EXTENSION = 255, EXT_ID_2 = 2;
constexpr uint8_t OCE_OUI[4] = {0x50, 0x6f, 0x9a, 0x16};
constexpr uint8_t OCE_ATTR_65 = 0x65, OCE_ATTR_69 = 0x69;
constexpr uint8_t VDEV_OCE_A = 1, VDEV_OCE_B = 8;

// The default priority table: slot = internal vdev type, row = vdev subtype
// (clamped to the last row), column = request priority. The rows are
// writable: WMI 0x3004 overwrites them in place.
WLAN_DATA uint32_t g_prio_rows_0[1][WLAN_SCAN_SCH_PRIORITIES] = {{40, 50, 80, 110, 140}};
WLAN_DATA uint32_t g_prio_rows_1[3][WLAN_SCAN_SCH_PRIORITIES] = {
    {30, 70, 100, 130, 150}, {0, 0, 0, 0, 0}, {30, 70, 100, 130, 150}};
WLAN_DATA uint32_t g_prio_rows_2[4][WLAN_SCAN_SCH_PRIORITIES] = {
    {30, 70, 100, 130, 150}, {30, 70, 100, 130, 150}, {0, 0, 0, 0, 0}, {30, 70, 100, 130, 150}};
WLAN_DATA uint32_t g_prio_rows_4[1][WLAN_SCAN_SCH_PRIORITIES] = {{0, 0, 100, 0, 130}};

// The global channel switches of the filter (all on) and cycle stamping (off).
WLAN_BSS uint8_t g_scan_cycle_stamps;

uint64_t stamp() { return g_scan_cycle_stamps ? (uint64_t)cmnos_get_time_us() : 0; }

void hist_req(wlan_scan_sch_ctxt* s, uint32_t scan_id, uint8_t kind) {
  if (!s->hist_req) return;
  wlan_scan_hist_req& r = s->hist_req->take();
  r.stamp = stamp();
  r.scan_id = scan_id;
  r.kind = kind;
}
void hist_pause(wlan_scan_sch_ctxt* s, uint64_t old_mask, uint8_t kind) {
  if (!s->hist_pause) return;
  wlan_scan_hist_pause& r = s->hist_pause->take();
  r.stamp = stamp();
  r.old_mask = old_mask;
  r.new_mask = s->pause_mask;
  r.kind = kind;
}

uint32_t vdev_id_of(const wlan_scan_sch_entry* e) { return e->vdev ? e->vdev->id : e->req.vdev_id; }

void free_entry(wlan_scan_sch_ctxt* s, wlan_scan_sch_entry* e) {
  if (e->ie_chunks) buf_chunk_free(s->ie_store, e->ie_chunks);
  e->ie_chunks = 0;
  if (e->mgr_block) wlan_scan_mgr_release_rec(s->mgr, e);
  _pool_free(s->pool, e);
  A_ASSERT(s->in_use > 0);
  --s->in_use;
}

void unlink_entry(wlan_scan_sch_ctxt* s, wlan_scan_sch_entry* e) {
  *e->prev = e->next;
  if (e->next)
    e->next->prev = e->prev;
  else
    s->tail = e->prev;
  e->next = nullptr;
  e->prev = nullptr;
}

// Inserts by falling scheduling value: behind equals when new, in front of
// them when a preempted or suspended request is put back.
void wlan_scan_sch_enqueue(wlan_scan_sch_ctxt* s, wlan_scan_sch_entry* e, bool put_back) {
  wlan_scan_sch_entry** link = &s->head;
  while (*link) {
    const uint32_t v = (*link)->sched_value;
    if (put_back ? v <= e->sched_value : v < e->sched_value) break;
    link = &(*link)->next;
  }
  e->next = *link;
  e->prev = link;
  if (*link)
    (*link)->prev = &e->next;
  else
    s->tail = &e->next;
  *link = e;
}

// An event record of an entry (its requester, scan id, vdev and channels).
wlan_scan_event entry_event(const wlan_scan_sch_entry* e, uint32_t type, uint32_t reason) {
  wlan_scan_event ev = {};
  ev.type = type;
  ev.reason = reason;
  ev.requester = e->requester;
  ev.requester_id = e->requester_id;
  ev.scan_id = e->scan_id;
  ev.vdev_id = vdev_id_of(e);
  ev.num_chan = e->req.num_chan;
  ev.chan_list = e->req.chan_list;
  return ev;
}

void wlan_scan_sch_deliver_event(wlan_scan_sch_ctxt* s, wlan_scan_event* ev) {
  for (uint32_t i = 0; i < s->handlers_used; ++i)
    if (s->handlers[i].fn) s->handlers[i].fn(s, ev, s->handlers[i].arg, i);
}

uint32_t trace_code(uint32_t type) {
  switch (type) {
    case WLAN_SCAN_EVT_STARTED: return TRACE_STARTED;
    case WLAN_SCAN_EVT_COMPLETED: return TRACE_COMPLETED;
    case WLAN_SCAN_EVT_BSS_CHANNEL: return TRACE_BSS_CHAN;
    case WLAN_SCAN_EVT_FOREIGN_CHANNEL: return TRACE_FOREIGN;
    case WLAN_SCAN_EVT_DEQUEUED: return TRACE_DEQUEUED;
    case WLAN_SCAN_EVT_PREEMPTED: return TRACE_PREEMPTED;
    case WLAN_SCAN_EVT_SUSPENDED: return TRACE_SUSPENDED;
    case WLAN_SCAN_EVT_RESTARTED: return TRACE_RESTARTED;
    case WLAN_SCAN_EVT_FOREIGN_CHANNEL_EXIT: return TRACE_FOREIGN_EXIT;
    default: return 0;
  }
}

void send_host_event(const wlan_scan_event* ev) {
  const bool may_use_3 = ev->type == WLAN_SCAN_EVT_STARTED || ev->type == WLAN_SCAN_EVT_COMPLETED ||
                         ev->type == WLAN_SCAN_EVT_RESTARTED;
  const uint32_t len = WMI_SCAN_EVENT_BYTES;
  wmi_event_buf* buf = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_STRICT, len);
  if (!buf && may_use_3) buf = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, len);
  if (!buf) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan sch: no event buffer for scan event 0x%x of scan 0x%x", ev->type, ev->scan_id);
    return;
  }
  wmi_tlv_writer w{wmi_event_payload(buf), len};
  w.tlv(WMI_SCAN_EVENT_TAG, len - 4);
  w.u32(ev->type);
  w.u32(ev->reason);
  w.u32(ev->chan_freq);
  w.u32(ev->requester_id);
  w.u32(ev->scan_id);
  w.u32(ev->vdev_id);
  w.u32(ev->host_word);
  wmi_event_send_or_free(buf, WMI_SCAN_EVENTID, len);
}

void wlan_scan_sch_report_event(wlan_scan_sch_ctxt* s, wlan_scan_event* ev) {
  if (wlan_vdev* v = wlan_vdev_find_vdev(s->dev, ev->vdev_id))
    if (v->oce_byte == VDEV_OCE_A || v->oce_byte == VDEV_OCE_B) wlan_scan_process_scan_results(ev);
  if (const uint32_t code = trace_code(ev->type)) resmgr_trace(code, ev->vdev_id, ev->chan_freq);
  WLAN_MSG(MSG_LEGACY_MED, "scan sch: event 0x%x reason %u scan 0x%x vdev %u", ev->type, ev->reason, ev->scan_id,
           ev->vdev_id);
  if (ev->reason == WLAN_SCAN_REASON_SILENT) return;
  const bool host = (ev->scan_id & WLAN_SCAN_ID_HOST_BITS) == WLAN_SCAN_ID_HOST_BITS;
  if (host && (ev->type & s->host_notify_mask)) send_host_event(ev);
  if (ev->type == WLAN_SCAN_EVT_COMPLETED) {
    uint8_t p[DIAG_SCAN_COMPLETED_BYTES] = {};
    wlan_put_le32(p, ev->scan_id & 0xff);
    p[4] = (uint8_t)ev->reason;
    wdiag_event_payload(DIAG_SCAN_COMPLETED, sizeof p, p);
  }
}

// ---- channel-visit records ----

uint8_t chan_number(uint32_t mhz) { return (uint8_t)wlan_freq_to_chan(mhz); }

void visit_clear(wlan_scan_sch_entry* e) {
  for (uint32_t m = 0; m < 2; ++m) {
    memset(e->visit[m], 0, WLAN_SCAN_SCH_VISIT_BYTES);
    e->visit[m][12] = 1;
    e->visit[m][13] = (uint8_t)(m + 1);
  }
}

void visit_record(wlan_scan_sch_entry* e, const wlan_scan_event* ev) {
  const uint16_t now = (uint16_t)cmnos_get_time_ms();
  switch (ev->type) {
    case WLAN_SCAN_EVT_STARTED: visit_clear(e); break;
    case WLAN_SCAN_EVT_FOREIGN_CHANNEL: {
      if (ev->mac_id > 1) break;
      uint8_t* r = e->visit[ev->mac_id];
      if (r[14] >= WLAN_SCAN_SCH_VISIT_ENTRIES) break;
      uint8_t* en = r + VISIT_HDR + VISIT_ENTRY * r[14];
      memset(en, 0, VISIT_ENTRY);
      en[0] = chan_number(ev->chan_freq);
      en[8] = 3;
      wlan_put_le16(en + 10, now);
      ++r[14];
      break;
    }
    case WLAN_SCAN_EVT_FOREIGN_CHANNEL_EXIT: {
      const uint8_t ch = chan_number(ev->chan_freq);
      for (uint8_t* r : e->visit)
        for (uint32_t i = 0; i < r[14] && i < WLAN_SCAN_SCH_VISIT_ENTRIES; ++i) {
          uint8_t* en = r + VISIT_HDR + VISIT_ENTRY * i;
          if (en[0] != ch || en[1] == VISIT_LEFT) continue;
          en[1] = VISIT_LEFT;
          wlan_put_le16(en + 10, (uint16_t)(now - wlan_get_le16(en + 10)));
        }
      break;
    }
    case WLAN_SCAN_EVT_COMPLETED:
      for (const uint8_t* r : e->visit)
        if (r[14]) wdiag_log(DIAG_VISIT_LOG, WLAN_SCAN_SCH_VISIT_BYTES, r);
      break;
    default: break;
  }
}

// ---- adding ----

bool bit_set(const uint8_t* bitmap, uint8_t id) { return (bitmap[id >> 3] >> (id & 7)) & 1; }
void bit_clear(uint8_t* bitmap, uint8_t id) { bitmap[id >> 3] &= (uint8_t)~(1u << (id & 7)); }

// Removes, in place, the elements the allowed-IE bitmap and the vendor OUI
// list do not admit; returns the new length.
uint32_t wlan_scan_sch_filter_ies(wlan_scan_req* r, uint8_t* ies, uint32_t len) {
  uint32_t in = 0, out = 0;
  while (in + 2 <= len) {
    const uint8_t id = ies[in];
    const uint32_t n = 2u + ies[in + 1];
    if (in + n > len) break;  // a cut element ends the walk
    bool keep = bit_set(r->allowed_ie, id);
    if (keep && id == IE_VENDOR) {
      keep = false;
      if (n >= 6)
        for (uint32_t k = 0; k < r->num_vendor_ouis && k < WLAN_SCAN_MAX_VENDOR_OUIS; ++k)
          if (memcmp(ies + in + 2, r->vendor_ouis[k] + 4, 4) == 0) keep = true;
    }
    if (keep) {
      memmove(ies + out, ies + in, n);
      out += n;
    }
    in += n;
  }
  return out;
}

struct ie_walk {
  wlan_scan_req* req;
  const uint8_t* base;
};

uint32_t walk_oce(const uint8_t* elem, wlan_scan_req* r) {
  const uint32_t len = elem[1];
  uint32_t off = 2 + 4;  // past the OUI and type
  while (off + 2 <= 2 + len) {
    const uint8_t attr = elem[off];
    const uint32_t alen = elem[off + 1];
    if (off + 2 + alen > 2 + len) break;
    if (attr == OCE_ATTR_69) {
      r->oce_attr69_off = (uint8_t)off;
      r->oce_attr69_n = (uint8_t)(alen / 6);
    } else if (attr == OCE_ATTR_65) {
      r->oce_attr65 = 1;
    }
    off += 2 + alen;
  }
  return 0;
}

uint32_t walk_one(const uint8_t* ie, void* ctx, int32_t remaining, uint32_t) {
  ie_walk* w = static_cast<ie_walk*>(ctx);
  wlan_scan_req* r = w->req;
  if (remaining < 2) return 0;
  const uint8_t id = ie[0];
  const uint32_t len = ie[1];
  if (id == IE_VENDOR && len >= 4 && memcmp(ie + 2, OCE_OUI, 4) == 0) {
    r->oce_ie_off = (uint16_t)(ie - w->base);
    return walk_oce(ie, r);
  }
  bit_clear(r->absent_ie, id);
  if (id == IE_EXTENSION && len >= 1 && ie[2] == EXT_ID_2) {
    r->ext_ie_off = (uint32_t)(ie + 3 - w->base);
    r->ext_ie_present |= 1;
  }
  return 0;
}

bool chan_allowed(uint32_t mhz, bool passive) {
  if (mhz <= FREQ_2G_MAX) return g_scan_2g != 0;
  if (!g_scan_5g || !wlan_scan_is_chan_supported(mhz)) return false;
  return passive ? g_scan_5g_passive != 0 : g_scan_5g_active != 0;
}

// Filters the entry's channel list; an empty list takes the first MAC's
// whole scan channel list through the same filter.
void wlan_scan_sch_filter_chan_list(wlan_scan_sch_ctxt* s, wlan_scan_sch_entry* e) {
  wlan_scan_req& r = e->req;
  const bool passive = (r.flags & WLAN_SCAN_F_PASSIVE) != 0;
  uint32_t src[WLAN_SCAN_MAX_CHANNELS];
  uint32_t n = r.num_chan;
  if (n > WLAN_SCAN_MAX_CHANNELS) n = WLAN_SCAN_MAX_CHANNELS;
  if (n)
    memcpy(src, r.chan_list, 4 * n);
  else
    n = _wlan_scan_get_support_ch(s, 0, src, WLAN_SCAN_MAX_CHANNELS);
  uint32_t out = 0;
  for (uint32_t i = 0; i < n && out < WLAN_SCAN_MAX_CHANNELS; ++i)
    if (chan_allowed(src[i], passive)) r.chan_list[out++] = src[i];
  r.num_chan = (uint16_t)out;
}

uint32_t sched_value_of(const wlan_scan_sch_ctxt* s, const wlan_vdev* v, uint32_t priority) {
  if (v->type >= WLAN_SCAN_SCH_PRIO_SLOTS) return 0;
  const wlan_scan_prio_slot& slot = s->prio[v->type];
  if (!slot.rows || !slot.row) return 0;
  const uint32_t row = v->subtype < slot.rows ? v->subtype : slot.rows - 1u;
  return slot.row[row][priority];
}

// ---- starting, preempting ----

void feed_blocked(wlan_scan_sch_ctxt* s, wlan_scan_sch_entry* e) {
  WLAN_MSG(MSG_LEGACY_HIGH, "scan sch: scan 0x%x blocked (requester %u vdev %u), not run", e->scan_id, e->requester,
           vdev_id_of(e));
  wlan_scan_event ev = entry_event(e, WLAN_SCAN_EVT_STARTED, WLAN_SCAN_REASON_FIRST_START);
  ev.synthetic = WLAN_SCAN_EVT_SYNTHETIC;
  ev.sched_value = e->sched_value;
  wal_pdev* p0 = s->dev && s->dev->mac_count ? s->dev->wal_devs[0] : nullptr;
  ev.chan_freq = p0 ? p0->cur_chan.mhz : 0;
  wlan_scan_sch_process_event(s, &ev);
  wlan_scan_event done = entry_event(e, WLAN_SCAN_EVT_COMPLETED, WLAN_SCAN_REASON_START_FAILED);
  done.synthetic = WLAN_SCAN_EVT_SYNTHETIC;
  done.chan_freq = ev.chan_freq;
  wlan_scan_sch_process_event(s, &done);
}

bool blocked(const wlan_scan_sch_ctxt* s, const wlan_scan_sch_entry* e) {
  const uint32_t m = e->requester;
  if (m < 128 && (s->block_requesters[m >> 5] >> (m & 31)) & 1) return true;
  const uint32_t v = vdev_id_of(e);
  return v < 32 && ((s->block_vdevs >> v) & 1);
}

int start_next(wlan_scan_sch_ctxt* s) {
  if (s->running) return WLAN_SCAN_E_BUSY;
  if (s->pause_mask) {
    WLAN_MSG(MSG_LEGACY_MED, "scan sch: paused (mask 0x%x%08x), nothing started", (uint32_t)(s->pause_mask >> 32),
             (uint32_t)s->pause_mask);
    return -1;
  }
  wlan_scan_sch_entry* e = s->head;
  if (!e) return WLAN_SCAN_E_NOT_FOUND;
  unlink_entry(s, e);
  s->running = e;
  if (blocked(s, e)) {
    feed_blocked(s, e);
    return 0;
  }
  return wlan_scan_mgr_scan_start(s->mgr, e);
}

void wlan_scan_sch_check_preempt(wlan_scan_sch_ctxt* s) {
  if (s->pause_mask) return;
  wlan_scan_sch_entry* r = s->running;
  if (r) {
    if (s->head && s->head->sched_value > r->sched_value && r->scan_id && !r->removing && !r->preempt_requested) {
      r->preempt_requested = 1;
      WLAN_MSG(MSG_LEGACY_MED, "scan sch: scan 0x%x preempted by 0x%x", r->scan_id, s->head->scan_id);
      (void)wlan_scan_mgr_scan_stop(s->mgr, r->requester, r->scan_id, 0);
    }
    return;
  }
  const int st = start_next(s);
  if (st != 0 && st != WLAN_SCAN_E_NOT_FOUND)
    WLAN_MSG(MSG_LEGACY_ERROR, "scan sch: start of the next request failed (%d)", st);
}

bool wlan_scan_sch_req_match(const wlan_scan_sch_entry* e, uint32_t vdev_id, uint32_t match, uint32_t scan_id) {
  switch (match >> 24) {
    case WLAN_SCAN_REM_SCAN_ID: return e->scan_id == (scan_id & 0xffffff);
    case WLAN_SCAN_REM_VDEV: return vdev_id_of(e) == vdev_id;
    case WLAN_SCAN_REM_VDEV_HOST: return vdev_id_of(e) == vdev_id && e->requester == WLAN_SCAN_REQUESTER_HOST;
    case WLAN_SCAN_REM_ALL: return true;
    default: return false;
  }
}

void wlan_scan_sch_age_timer_cb(cmnos_timer*, void* arg) {
  wlan_scan_sch_ctxt* s = static_cast<wlan_scan_sch_ctxt*>(arg);
  const uint32_t now = cmnos_get_time_ms();
  for (wlan_scan_sch_entry* e = s->head; e;) {
    wlan_scan_sch_entry* next = e->next;
    if ((int32_t)(now - e->queue_time) >= (int32_t)e->max_queue_time) {
      unlink_entry(s, e);
      WLAN_MSG(MSG_LEGACY_HIGH, "scan sch: scan 0x%x timed out in the queue after %u ms", e->scan_id,
               now - e->queue_time);
      wlan_scan_event ev = entry_event(e, WLAN_SCAN_EVT_DEQUEUED, WLAN_SCAN_REASON_TIMEDOUT);
      wlan_scan_sch_deliver_event(s, &ev);
      wlan_scan_sch_report_event(s, &ev);
      hist_req(s, e->scan_id, WLAN_SCAN_HIST_TIMEDOUT);
      free_entry(s, e);
    }
    e = next;
  }
}

void arm_age(wlan_scan_sch_ctxt* s) {
  if (s->age_armed) return;
  cmnos_timer_arm(&s->age_timer, 1000ull * s->age_ms, 1);
  s->age_armed = 1;
}
void disarm_age(wlan_scan_sch_ctxt* s) {
  if (!s->age_armed) return;
  cmnos_timer_disarm(&s->age_timer);
  s->age_armed = 0;
}

void wlan_scan_sch_post_event(wlan_scan_sch_ctxt* s, wlan_scan_event* ev) {
  wlan_scan_sch_entry* r = s->running;
  if (r && ev->scan_id == r->scan_id) {
    switch (ev->type) {
      case WLAN_SCAN_EVT_COMPLETED: {
        r->state = WLAN_SCAN_ENTRY_COMPLETED;
        hist_req(s, r->scan_id, WLAN_SCAN_HIST_COMPLETED);
        if (ev->reason != WLAN_SCAN_REASON_SILENT) wlan_scan_sch_deliver_event(s, ev);
        wlan_scan_sch_report_event(s, ev);
        s->running = nullptr;
        free_entry(s, r);
        // A cancellation for a new channel list: the list's installer
        // starts the next request once the new table is in.
        if (ev->w13 & WLAN_SCAN_EVT_W13_NO_NEXT) return;
        (void)start_next(s);
        break;
      }
      case WLAN_SCAN_EVT_PREEMPTED:
        r->state = WLAN_SCAN_ENTRY_PREEMPTED;
        if (ev->reason != WLAN_SCAN_REASON_SILENT) wlan_scan_sch_deliver_event(s, ev);
        wlan_scan_sch_report_event(s, ev);
        s->running = nullptr;
        wlan_scan_sch_enqueue(s, r, true);
        (void)start_next(s);
        break;
      case WLAN_SCAN_EVT_SUSPENDED:
        r->state = WLAN_SCAN_ENTRY_SUSPENDED;
        if (ev->reason != WLAN_SCAN_REASON_SILENT) wlan_scan_sch_deliver_event(s, ev);
        wlan_scan_sch_report_event(s, ev);
        s->running = nullptr;
        wlan_scan_sch_enqueue(s, r, true);
        break;
      default:
        if (ev->reason != WLAN_SCAN_REASON_SILENT) wlan_scan_sch_deliver_event(s, ev);
        wlan_scan_sch_report_event(s, ev);
        return;
    }
  } else {
    if (ev->reason != WLAN_SCAN_REASON_SILENT) wlan_scan_sch_deliver_event(s, ev);
    wlan_scan_sch_report_event(s, ev);
    return;
  }
  if (!s->running) {
    if (s->head) {
      const int st = start_next(s);
      if (st != 0) WLAN_MSG(MSG_LEGACY_MED, "scan sch: next request not started (%d)", st);
    } else {
      disarm_age(s);
    }
  }
}

}  // namespace

// ---- interfaces ----

int wlan_scan_sch_init(void** out, wlan_dev* dev, uint32_t mgr_setting, uint32_t handler_slots, uint32_t cfg) {
  if (!out) return WLAN_SCAN_E_BAD_REQUEST;
  auto* s = static_cast<wlan_scan_sch_ctxt*>(
      cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(wlan_scan_sch_ctxt)));
  auto* slots = static_cast<wlan_scan_handler_slot*>(cmnos_allocram_base(
      CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(wlan_scan_handler_slot) * (handler_slots ? handler_slots : 1)));
  if (!s || !slots) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan sch: no room for the scheduler context");
    return WLAN_SCAN_E_NO_RESOURCE;
  }
  memset(s, 0, sizeof *s);
  memset(slots, 0, sizeof(wlan_scan_handler_slot) * (handler_slots ? handler_slots : 1));
  s->dev = dev;
  s->handlers = slots;
  s->handler_slots = (uint16_t)handler_slots;
  s->cfg = cfg;
  s->tail = &s->head;
  s->age_ms = WLAN_SCAN_SCH_AGE_MS;
  const int st = wlan_scan_mgr_init(&s->mgr, s, dev, mgr_setting);
  if (st != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan sch: scan manager init failed (%d)", st);
    return st;
  }
  if (wlan_unit_test_register(WLAN_SCAN_UT_MODULE, wlan_scan_unit_test) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "scan sch: unit-test module %u not registered", WLAN_SCAN_UT_MODULE);
  s->hist_req = static_cast<decltype(s->hist_req)>(cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof *s->hist_req));
  s->hist_pause = static_cast<decltype(s->hist_pause)>(cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof *s->hist_pause));
  s->hist_mgr = static_cast<decltype(s->hist_mgr)>(cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof *s->hist_mgr));
  s->hist_state = static_cast<decltype(s->hist_state)>(cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof *s->hist_state));
  s->hist_event = static_cast<decltype(s->hist_event)>(cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof *s->hist_event));
  if (!s->hist_req || !s->hist_pause || !s->hist_mgr || !s->hist_state || !s->hist_event) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan sch: no room for its histories");
    return WLAN_SCAN_E_NO_RESOURCE;
  }
  memset(s->hist_req, 0, sizeof *s->hist_req);
  memset(s->hist_pause, 0, sizeof *s->hist_pause);
  memset(s->hist_mgr, 0, sizeof *s->hist_mgr);
  memset(s->hist_state, 0, sizeof *s->hist_state);
  memset(s->hist_event, 0, sizeof *s->hist_event);
  s->prio[0] = {1, g_prio_rows_0};
  s->prio[1] = {3, g_prio_rows_1};
  s->prio[2] = {4, g_prio_rows_2};
  s->prio[4] = {1, g_prio_rows_4};
  s->pool = pool_init_proxy_base_no_assert(sizeof(wlan_scan_sch_entry), WLAN_SCAN_SCH_POOL, WLAN_SCAN_SCH_POOL_OPTIONS);
  if (!s->pool) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan sch: no room for its request pool");
    return WLAN_SCAN_E_NO_RESOURCE;
  }
  cmnos_timer_setfn(&s->age_timer, wlan_scan_sch_age_timer_cb, s);
  s->ie_store = buf_chunk_create();
  *out = s;
  if (dev) dev->scan_sch = s;
  (void)_wlan_scan_sch_register_event_handler(s, wlan_scan_chan_stats_event_handler, nullptr);
  return 0;
}

wlan_scan_sch_ctxt* wlan_scan_get_ctx(wlan_dev* dev) { return dev ? dev->scan_sch : nullptr; }

int wlan_scan_sch_add(wlan_scan_sch_ctxt* s, wlan_scan_req* req, uint32_t requester, uint32_t requester_id,
                      uint32_t priority, uint32_t* scan_id) {
  if (!s || !req || !scan_id) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan sch: add without a request or scan id");
    return WLAN_SCAN_E_BAD_REQUEST;
  }
  wlan_vdev* v = wlan_vdev_find_vdev(s->dev, req->vdev_id);
  if (!v || priority >= WLAN_SCAN_SCH_PRIORITIES || req->ie_len > WLAN_SCAN_MAX_IE_LEN || (req->ie_len && !req->ie)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan sch: request refused (vdev %u priority %u ie length %u)", req->vdev_id, priority,
             req->ie_len);
    return WLAN_SCAN_E_BAD_REQUEST;
  }
  if (wlan_vdev_is_free(v) || (v->scan_flags & WLAN_VDEV_SCAN_REFUSE)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan sch: vdev %u refuses scans", req->vdev_id);
    return WLAN_SCAN_E_BAD_REQUEST;
  }
  auto* e = static_cast<wlan_scan_sch_entry*>(_pool_alloc(s->pool));
  if (!e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan sch: no free request entry (%u in use)", s->in_use);
    return WLAN_SCAN_E_NO_RESOURCE;
  }
  memset(e, 0, sizeof *e);
  ++s->in_use;
  if (*scan_id == 0) {
    *scan_id = (s->scan_id_counter & 0xfffu) | WLAN_SCAN_ID_FW_BITS;
    ++s->scan_id_counter;
  }
  // The IE bytes are filtered in a copy of their own: the requester's
  // buffer is not the scheduler's to change.
  uint8_t ies[WLAN_SCAN_MAX_IE_LEN];
  uint32_t ie_len = req->ie_len;
  if (ie_len) memcpy(ies, req->ie, ie_len);
  if ((req->flags & WLAN_SCAN_F_FILTER_IES) && ie_len) ie_len = wlan_scan_sch_filter_ies(req, ies, ie_len);
  req->ie_len = (uint16_t)ie_len;
  if (!req->dwell_active_2g) req->dwell_active_2g = req->dwell_active;
  if (requester == WLAN_SCAN_REQUESTER_ROAM) req->flags |= WLAN_SCAN_F_ROAM;
  if (v->oce_byte == VDEV_OCE_B && !(s->cfg & WLAN_SCAN_SCH_CFG_OCE_NO_REPEAT) && !(req->flags & WLAN_SCAN_F_ROAM))
    req->repeat_probe = WLAN_SCAN_OCE_REPEAT_PROBE_MS;
  req->ext_ie_off = 0;
  req->ext_ie_present = 0;
  if (ie_len) {
    memset(req->absent_ie, 0xff, sizeof req->absent_ie);
    ie_walk w = {req, ies};
    (void)wlan_frmparse_walk_ies(ies, (int32_t)ie_len, walk_one, &w);
  }
  e->queue_time = cmnos_get_time_ms();
  e->max_queue_time = req->max_scan_time;
  e->req = *req;
  e->vdev = v;
  e->requester = requester;
  e->requester_id = requester_id;
  e->priority = priority;
  e->sched_value = sched_value_of(s, v, priority);
  e->scan_id = *scan_id;
  e->state = WLAN_SCAN_ENTRY_QUEUED;
  wlan_scan_sch_filter_chan_list(s, e);
  if (!e->req.num_chan) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan sch: scan 0x%x has no channel left, refused", e->scan_id);
    hist_req(s, e->scan_id, WLAN_SCAN_HIST_NO_CHANNEL);
    free_entry(s, e);
    return WLAN_SCAN_E_BAD_REQUEST;
  }
  WLAN_MSG(MSG_LEGACY_MED, "scan sch: add scan 0x%x requester %u value %u channels %u", e->scan_id, requester,
           e->sched_value, e->req.num_chan);
  resmgr_trace(TRACE_ADD, vdev_id_of(e), e->scan_id);
  if (ie_len) {
    e->ie_chunks = buf_chunk_copy_in_data(s->ie_store, ies, ie_len);
    if (!e->ie_chunks) {
      WLAN_MSG(MSG_LEGACY_ERROR, "scan sch: no IE room for scan 0x%x (%u bytes)", e->scan_id, ie_len);
      hist_req(s, e->scan_id, WLAN_SCAN_HIST_NO_IE_ROOM);
      free_entry(s, e);
      return WLAN_SCAN_E_NO_RESOURCE;
    }
    e->ie_len = ie_len;
  }
  // The copy's IE pointer names the scheduler's store, not the requester's buffer.
  e->req.ie = nullptr;
  wlan_scan_sch_enqueue(s, e, false);
  arm_age(s);
  wlan_scan_sch_check_preempt(s);
  return WLAN_SCAN_OK;
}

uint32_t wlan_scan_sch_copy_ies(wlan_scan_sch_ctxt* s, const wlan_scan_sch_entry* e, uint8_t* dst, uint32_t cap) {
  if (!s || !e || !e->ie_chunks || !dst) return 0;
  const uint32_t chunks = (uint32_t)__builtin_popcount(e->ie_chunks);
  if (chunks * BUF_CHUNK_SIZE > cap) return 0;
  buf_chunk_copy_out_data(s->ie_store, dst, e->ie_chunks);
  return e->ie_len;
}

int wlan_scan_sch_rem(wlan_scan_sch_ctxt* s, uint32_t vdev_id, uint32_t requester, uint32_t match, uint32_t scan_id) {
  if (!s) return WLAN_SCAN_E_BAD_REQUEST;
  resmgr_trace(TRACE_REM, vdev_id, scan_id);
  bool matched = false;
  for (wlan_scan_sch_entry* e = s->head; e;) {
    wlan_scan_sch_entry* next = e->next;
    if (wlan_scan_sch_req_match(e, vdev_id, match, scan_id)) {
      matched = true;
      unlink_entry(s, e);
      e->removing = 1;
      wlan_scan_event ev = entry_event(e, WLAN_SCAN_EVT_DEQUEUED, WLAN_SCAN_REASON_REMOVED);
      wlan_scan_sch_deliver_event(s, &ev);
      wlan_scan_sch_report_event(s, &ev);
      hist_req(s, e->scan_id, WLAN_SCAN_HIST_REMOVED);
      free_entry(s, e);
    }
    e = next;
  }
  wlan_scan_sch_entry* r = s->running;
  if (r && wlan_scan_sch_req_match(r, vdev_id, match, scan_id)) {
    matched = true;
    if (r->removing) {
      WLAN_MSG(MSG_LEGACY_MED, "scan sch: scan 0x%x is already being removed", r->scan_id);
      return WLAN_SCAN_OK;
    }
    r->removing = 1;
    const int st = wlan_scan_mgr_scan_stop(s->mgr, r->requester, r->scan_id, 0);
    if (st != 0) cmnos_assert(cmnos_assert_file_, "wlan_scan_sch_rem", __LINE__);
  }
  if (!matched)
    WLAN_MSG(MSG_LEGACY_MED, "scan sch: nothing to remove (vdev %u match 0x%x scan 0x%x)", vdev_id, match, scan_id);
  if (!s->running && !s->head) disarm_age(s);
  return WLAN_SCAN_OK;
}

int wlan_scan_sch_start_next(wlan_scan_sch_ctxt* s) { return s ? start_next(s) : WLAN_SCAN_E_BAD_REQUEST; }

void wlan_scan_sch_process_event(wlan_scan_sch_ctxt* s, wlan_scan_event* ev) {
  if (!s || !ev) return;
  wlan_scan_sch_entry* r = s->running;
  if (r && ev->scan_id == r->scan_id) visit_record(r, ev);
  if (r && ev->scan_id == r->scan_id) {
    if (ev->type == WLAN_SCAN_EVT_STARTED) {
      if (r->module_paused) {
        ev->type = WLAN_SCAN_EVT_RESUMED;
        r->module_paused = 0;
      } else if (r->preempt_requested) {
        ev->type = WLAN_SCAN_EVT_RESTARTED;
        r->preempt_requested = 0;
        if (wlan_scan_mgr_quiet_flag(s->mgr) & 1) {
          ev->reason = WLAN_SCAN_REASON_SILENT;
          wlan_scan_mgr_clear_quiet_flag(s->mgr);
        }
      } else if (!r->started_once) {
        ev->reason = WLAN_SCAN_REASON_FIRST_START;
        r->started_once = 1;
      } else if (ev->type != WLAN_SCAN_EVT_RESUMED) {
        ev->type = WLAN_SCAN_EVT_RESTARTED;
      }
      r->state = WLAN_SCAN_ENTRY_STARTED;
    } else if (ev->type == WLAN_SCAN_EVT_COMPLETED) {
      if (r->removing) {
        WLAN_MSG(MSG_LEGACY_MED, "scan sch: removed scan 0x%x completed", r->scan_id);
      } else if (r->preempt_requested) {
        ev->type = WLAN_SCAN_EVT_PREEMPTED;
        ev->reason = (wlan_scan_mgr_quiet_flag(s->mgr) & 1) ? WLAN_SCAN_REASON_SILENT : WLAN_SCAN_REASON_PREEMPTED;
      } else if (r->module_paused) {
        ev->type = WLAN_SCAN_EVT_SUSPENDED;
        ev->reason = WLAN_SCAN_REASON_SUSPENDED;
      }
    }
  }
  wlan_scan_sch_post_event(s, ev);
}

int _wlan_scan_sch_register_event_handler(wlan_scan_sch_ctxt* s, wlan_scan_event_handler fn, void* arg) {
  if (!s || !fn) return WLAN_SCAN_E_BAD_REQUEST;
  (void)_wlan_scan_sch_unregister_event_handler(s, fn, arg);
  if (s->handlers_used >= s->handler_slots) {
    cmnos_assert(cmnos_assert_file_, "_wlan_scan_sch_register_event_handler", __LINE__);
    return WLAN_SCAN_E_NO_RESOURCE;
  }
  s->handlers[s->handlers_used++] = {fn, arg};
  return WLAN_SCAN_OK;
}

int _wlan_scan_sch_unregister_event_handler(wlan_scan_sch_ctxt* s, wlan_scan_event_handler fn, void* arg) {
  if (!s) return WLAN_SCAN_E_NOT_FOUND;
  for (uint32_t i = 0; i < s->handlers_used; ++i) {
    if (s->handlers[i].fn != fn || s->handlers[i].arg != arg) continue;
    s->handlers[i] = s->handlers[s->handlers_used - 1u];
    s->handlers[--s->handlers_used] = {};
    return WLAN_SCAN_OK;
  }
  return WLAN_SCAN_E_NOT_FOUND;
}

void wlan_scan_sch_pause_by_module(wlan_scan_sch_ctxt* s, uint32_t module) {
  if (!s || module > WLAN_SCAN_SCH_MAX_MODULE) return;
  if (module >= 64) {
    // The pause mask has 64 bits: such a module cannot pause scanning.
    WLAN_MSG(MSG_LEGACY_ERROR, "scan sch: pause by module %u refused (no pause bit)", module);
    return;
  }
  const uint64_t old = s->pause_mask;
  s->pause_mask |= 1ull << module;
  WLAN_MSG(MSG_LEGACY_MED, "scan sch: paused by module %u", module);
  hist_pause(s, old, 1);
  if (!old && s->running && !s->running->module_paused) {
    s->running->module_paused = 1;
    (void)wlan_scan_mgr_scan_stop(s->mgr, s->running->requester, s->running->scan_id, 0);
  }
}

void wlan_scan_sch_resume_by_module(wlan_scan_sch_ctxt* s, uint32_t module) {
  if (!s || module > WLAN_SCAN_SCH_MAX_MODULE) return;
  if (module >= 64) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan sch: resume by module %u refused (no pause bit)", module);
    return;
  }
  const uint64_t old = s->pause_mask;
  s->pause_mask &= ~(1ull << module);
  WLAN_MSG(MSG_LEGACY_MED, "scan sch: resumed by module %u", module);
  hist_pause(s, old, 2);
  if (old && !s->pause_mask) wlan_scan_sch_check_preempt(s);
}

void wlan_scan_sch_update_chan_filter(wlan_scan_sch_ctxt* s, uint32_t slot, uint32_t kind, uint32_t index,
                                      uint32_t set) {
  if (!s) return;
  if (slot >= WLAN_SCAN_SCH_CLIENT_SLOTS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan sch: channel filter of slot %u ignored", slot);
    return;
  }
  uint32_t* req = s->client_requesters[slot];
  switch (kind) {
    case WLAN_SCAN_FILTER_ALL:
      for (uint32_t i = 0; i < 4; ++i) req[i] = set ? ~0u : 0;
      s->client_vdevs[slot] = set ? ~0u : 0;
      break;
    case WLAN_SCAN_FILTER_REQUESTER:
      if (index < 128) {
        if (set)
          req[index >> 5] |= 1u << (index & 31);
        else
          req[index >> 5] &= ~(1u << (index & 31));
      }
      break;
    case WLAN_SCAN_FILTER_VDEV:
      if (index < 32) {
        if (set)
          s->client_vdevs[slot] |= 1u << index;
        else
          s->client_vdevs[slot] &= ~(1u << index);
      }
      break;
    default: break;
  }
  for (uint32_t i = 0; i < 4; ++i) s->block_requesters[i] = s->client_requesters[0][i] | s->client_requesters[1][i];
  s->block_vdevs = s->client_vdevs[0] | s->client_vdevs[1];
  WLAN_MSG(MSG_LEGACY_MED, "scan sch: blocks requesters 0x%x 0x%x 0x%x vdevs 0x%x", s->block_requesters[0],
           s->block_requesters[1], s->block_requesters[2], s->block_vdevs);
}

uint32_t wlan_scan_sch_get_num_requests(const wlan_scan_sch_ctxt* s) {
  if (!s) return 0;
  uint32_t n = s->running ? 1 : 0;
  for (const wlan_scan_sch_entry* e = s->head; e; e = e->next) ++n;
  return n;
}

uint32_t wlan_scan_sch_get_cur_scan_id(const wlan_scan_sch_ctxt* s) {
  return s && s->running ? s->running->scan_id : 0xffffu;
}

int wlan_scan_sch_cur_req_match(const wlan_scan_sch_ctxt* s, uint32_t kind, uint32_t value) {
  if (!s || !s->running) return 0;
  const wlan_scan_sch_entry* r = s->running;
  switch (kind) {
    case WLAN_SCAN_MATCH_SCAN_ID: return r->scan_id == value;
    case WLAN_SCAN_MATCH_REQUESTER: return r->requester == value;
    case WLAN_SCAN_MATCH_VDEV: return vdev_id_of(r) == value;
    case WLAN_SCAN_MATCH_ANY: return 1;
    default: return 0;
  }
}

uint32_t wlan_scan_mgr_get_cfg_word(const wlan_scan_sch_ctxt* s) {
  return s && s->mgr ? wlan_scan_mgr_setting(s->mgr) & 0xffffu : 0;
}

int wlan_scan_mac_addr_cmp(const uint8_t* a, const uint8_t* b) { return memcmp(a, b, 6); }

const wlan_scan_prio_slot* wlan_scan_sch_prio_slot(const wlan_scan_sch_ctxt* s, uint32_t slot) {
  return s && slot < WLAN_SCAN_SCH_PRIO_SLOTS ? &s->prio[slot] : nullptr;
}

void wlan_scan_sch_set_prio_rows(wlan_scan_sch_ctxt* s, uint32_t slot, const uint32_t* rows, uint32_t count) {
  if (!s || slot >= WLAN_SCAN_SCH_PRIO_SLOTS) return;
  wlan_scan_prio_slot& p = s->prio[slot];
  if (!p.rows || !p.row) return;
  if (count < p.rows) p.rows = (uint8_t)count;
  for (uint32_t r = 0; r < p.rows; ++r)
    for (uint32_t c = 0; c < WLAN_SCAN_SCH_PRIORITIES; ++c) p.row[r][c] = rows[r * WLAN_SCAN_SCH_PRIORITIES + c];
}

void wlan_scan_hist_mgr(wlan_scan_sch_ctxt* s, uint32_t a, uint32_t b, uint32_t value, uint8_t v0, uint8_t v1,
                        uint8_t v2) {
  if (!s || !s->hist_mgr) return;
  wlan_scan_hist_mgr_rec& r = s->hist_mgr->take();
  r.stamp = stamp();
  r.time_ms = cmnos_get_time_ms();
  r.value = value;
  r.ab = (uint8_t)((b & 15) | a << 4);
  r.v[0] = v0;
  r.v[1] = v1;
  r.v[2] = v2;
}

void wlan_scan_hist_sm_state(wlan_scan_sch_ctxt* s, uint32_t conds, uint8_t v0, uint8_t v1, uint32_t lo, uint32_t hi,
                             const uint8_t state[8]) {
  if (!s || !s->hist_state) return;
  wlan_scan_hist_state_rec& r = s->hist_state->take();
  r.stamp = stamp();
  r.scan_id = wlan_scan_sch_get_cur_scan_id(s);
  const wlan_scan_sch_entry* e = s->running;
  r.bits = (uint8_t)((conds & 15) | (e && e->preempt_requested ? 0x10 : 0) | (e && e->module_paused ? 0x20 : 0) |
                     (e && e->removing ? 0x40 : 0));
  r.v[0] = v0;
  r.v[1] = v1;
  r.nibbles = (uint8_t)((lo & 15) | (hi & 15) << 4);
  if (state) memcpy(r.scan_state, state, sizeof r.scan_state);
}

void wlan_scan_hist_sm_event(wlan_scan_sch_ctxt* s, const wlan_scan_hist_event_rec& rec) {
  if (!s || !s->hist_event) return;
  wlan_scan_hist_event_rec& r = s->hist_event->take();
  r = rec;
  r.stamp = stamp();
}

// ---- the channel-event dispatchers ----

namespace {
// The channel-event dispatcher of each MAC (the lower-MAC device's
// channel-event hook), one set for the device's one scheduler.
WLAN_BSS wlan_scan_chan_evt_dispatcher g_chan_evt[2];
}  // namespace

wlan_scan_chan_evt_dispatcher* wlan_scan_get_chan_evt_dispatcher(void* scan_sch, uint32_t mac) {
  auto* s = static_cast<wlan_scan_sch_ctxt*>(scan_sch);
  if (!s || !s->dev || mac >= s->dev->mac_count || mac >= 2) return nullptr;
  return &g_chan_evt[mac];
}

void wlan_scan_chan_evt_dispatch(void* ctx, const void* event) {
  auto* d = static_cast<wlan_scan_chan_evt_dispatcher*>(ctx);
  if (!d || !event) return;
  for (const wlan_scan_chan_evt_client& c : d->clients)
    if (c.fn) c.fn(c.ctx, event);
}
