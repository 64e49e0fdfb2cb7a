// WMI event buffers and sending.
//
// Classes: 0 descriptors for the caller's own buffers (23 for ordinary use,
// one kept for 0xaa55 requests), 1 small buffers (20 x 52 payload bytes),
// 2 to 4 sharing 19 large buffers (372 payload bytes) with quotas 6, 6 and 7,
// where 3 and 4 may borrow beyond their quota while large buffers are free.
// A request that fits a small buffer is served from the small pool whatever
// class it names.
//
// Life of an event: allocated (the caller's) -> sent (the transport's,
// counted outstanding) -> completed (_WMI_SendCompleteHandler gives it back
// to its class). An event the filter refuses stays the caller's; the caller
// gives it back with _WMI_FreeEvent, which does not touch the outstanding
// count because the event was never counted (the firmware's own builders do
// so through wmi_event_send_or_free). An event for HTC while the WMI endpoint
// is still 0 (the host has not connected service 0x100) is completed unsent.
#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_ops.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("wmi_svc");

namespace {

enum : uint32_t {
  WMI_DBGLOG_MODULE = 4,
  WMI_DBGLOG_ID_EVT = 3,
  WMI_TRACE_EVT_MARK = 0x80ff8000,
  WMI_TRACE_SEQ_MARK = 0xff0000,
};
constexpr uint64_t WMI_HIST_REFUSED = ~0ull;

uint64_t wmi_now(void) {
  return wmi_plat_timestamp_on() ? cmnos_timetick_raw() : 0;
}

wmi_event_buf* wmi_take(wmi_event_buf* pool, uint32_t count, uint32_t cls, uint32_t clear_len) {
  for (uint32_t i = 0; i < count; ++i) {
    wmi_event_buf* ev = &pool[i];
    if (ev->flags & WMI_EVT_FLAG_IN_USE) continue;
    ev->flags |= WMI_EVT_FLAG_IN_USE;
    ev->cls = cls;
    ev->buf.next = nullptr;
    ev->buf.length = 0;
    if (cls != WMI_EVT_CLASS0) {
      ev->buf.data = ev->buf.block + HTC_HDR_ROOM;
      memset(ev->payload, 0, clear_len);
    } else {
      // The last user may have pointed the descriptor at a block of its
      // own; the next one starts with none, so HTC finds no room after its
      // data to write a trailer into.
      ev->buf.data = nullptr;
      ev->buf.block = nullptr;
      ev->buf.capacity = 0;
      ev->release = nullptr;
      ev->release_arg = nullptr;
    }
    ev->alloc_time = (uint32_t)wmi_now();
    return ev;
  }
  A_ASSERT_FAIL();  // the class count said one was free
}

wmi_history_entry* wmi_evt_hist(const wmi_event_buf* ev) {
  return ev->cls == WMI_EVT_CLASS0 ? &g_wmi_hist.evt0[ev->hist_idx % WMI_EVT0_HISTORY_LEN]
                                   : &g_wmi_hist.evt[ev->hist_idx % WMI_EVT_HISTORY_LEN];
}

// The event classes are shared by every thread that sends events (the
// vdevs' MAC threads and "WLAN RT", whose send completions free them): their
// counts and pools change under this lock.
// A send may complete at once on the sending thread (its completion frees
// the event under the same lock), so the lock is taken once per thread.
WLAN_BSS int g_wmi_evt_lock;
thread_local int t_wmi_evt_depth;
struct evt_guard {
  evt_guard() {
    if (t_wmi_evt_depth++ == 0)
      while (__atomic_exchange_n(&g_wmi_evt_lock, 1, __ATOMIC_ACQUIRE)) {
      }
  }
  ~evt_guard() {
    if (--t_wmi_evt_depth == 0) __atomic_store_n(&g_wmi_evt_lock, 0, __ATOMIC_RELEASE);
  }
};

// Gives one event back to its class (the inner step of every release).
void FreeEvt(wmi_event_buf* ev) {
  const evt_guard g;
  wmi_svc_ctxt* c = g_wmi_svc_ctxt;
  A_ASSERT(ev->cls < WMI_EVT_CLASSES && (ev->flags & WMI_EVT_FLAG_IN_USE));
  wmi_class_count* k = &c->cls[ev->cls];
  A_ASSERT(k->in_use > 0);
  ev->buf.next = nullptr;
  k->in_use--;
  if (ev->cls >= WMI_EVT_CLASS_LARGE_STRICT && ev < c->large + WMI_EVT_LARGE_COUNT && ev >= c->large) {
    A_ASSERT(c->free_large < c->large_count);
    c->free_large++;
  }
  ev->flags &= (uint16_t)~WMI_EVT_FLAG_IN_USE;
}

void wmi_release_class0(wmi_event_buf* ev) {
  A_ASSERT(ev->release);
  wmi_evt_release_fn fn = ev->release;
  void* arg = ev->release_arg;
  fn(arg);
}

}  // namespace

uint8_t* wmi_event_payload(wmi_event_buf* ev) { return ev->cls == WMI_EVT_CLASS0 ? ev->buf.data : ev->payload; }

void wmi_event_set_class0(wmi_event_buf* ev, uint8_t* payload, wmi_evt_release_fn release, void* arg) {
  A_ASSERT(ev && ev->cls == WMI_EVT_CLASS0 && release);
  ev->buf.data = payload;
  ev->release = release;
  ev->release_arg = arg;
}

wmi_event_buf* _WMI_AllocEvent(uint32_t cls, uint32_t len) {
  const evt_guard g;
  wmi_svc_ctxt* c = g_wmi_svc_ctxt;
  A_ASSERT(c);
  A_ASSERT(cls < WMI_EVT_CLASSES);
  if (cls >= WMI_EVT_CLASS_LARGE_STRICT) {
    uint32_t bucket = len ? (10 * len - 10) / WMI_EVT_LARGE_MAX_PAYLOAD : 0;
    if (bucket > WMI_EVT_SIZE_BUCKETS - 1) bucket = WMI_EVT_SIZE_BUCKETS - 1;
    c->size_hist[bucket]++;
  }
  if (cls >= WMI_EVT_CLASS_SMALL && len <= WMI_EVT_SMALL_MAX_PAYLOAD &&
      c->cls[WMI_EVT_CLASS_SMALL].in_use < c->cls[WMI_EVT_CLASS_SMALL].quota) {
    c->cls[WMI_EVT_CLASS_SMALL].in_use++;
    return wmi_take(c->small, WMI_EVT_SMALL_COUNT, WMI_EVT_CLASS_SMALL, len);
  }
  if (cls == WMI_EVT_CLASS_SMALL) return nullptr;
  if (cls == WMI_EVT_CLASS0) {
    if (len != WMI_EVT_CLASS0_MAGIC_LEN && c->cls[0].in_use >= WMI_EVT_CLASS0_ORDINARY) return nullptr;
  } else {
    if (len > WMI_EVT_LARGE_MAX_PAYLOAD) {
      WLAN_MSG(MSG_LEGACY_ERROR, "WMI_EVENT_ALLOC length is too large, len:%d", len);
      return nullptr;
    }
    if (c->free_large == 0) return nullptr;
  }
  wmi_class_count* k = &c->cls[cls];
  if (k->in_use >= k->quota && cls != WMI_EVT_CLASS_LARGE_3 && cls != WMI_EVT_CLASS_LARGE_4) return nullptr;
  k->in_use++;
  if (cls == WMI_EVT_CLASS0) return wmi_take(c->class0, WMI_EVT_CLASS0_COUNT, cls, 0);
  c->free_large--;
  return wmi_take(c->large, WMI_EVT_LARGE_COUNT, cls, len);
}

void _WMI_FreeEvent(wmi_event_buf* ev) {
  if (!ev) return;
  const uint32_t cls = ev->cls;
  if (cls == WMI_EVT_CLASS0 && ev->release) wmi_release_class0(ev);
  FreeEvt(ev);
  if (cls != WMI_EVT_CLASS0) wmi_dev_event_buffer_freed();
}

int _WMI_SendEvent(wmi_event_buf* ev, uint32_t id, uint32_t len, uint32_t route) {
  const evt_guard g;
  wmi_svc_ctxt* c = g_wmi_svc_ctxt;
  A_ASSERT(c && ev && (ev->flags & WMI_EVT_FLAG_IN_USE));
  if (ev->cls != WMI_EVT_CLASS0)
    A_ASSERT(len <= (ev->cls == WMI_EVT_CLASS_SMALL ? WMI_EVT_SMALL_MAX_PAYLOAD : WMI_EVT_LARGE_MAX_PAYLOAD));
  else
    A_ASSERT(ev->buf.data && ev->release);

  // History: the send time and the first payload bytes.
  const uint8_t* payload = wmi_event_payload(ev);
  const uint64_t now = wmi_now();
  wmi_history_entry* e;
  if (ev->cls == WMI_EVT_CLASS0) {
    ev->hist_idx = g_wmi_hist.evt0_idx;
    g_wmi_hist.evt0_idx = (uint8_t)((g_wmi_hist.evt0_idx + 1) % WMI_EVT0_HISTORY_LEN);
    e = &g_wmi_hist.evt0[ev->hist_idx];
  } else {
    ev->hist_idx = g_wmi_hist.evt_idx;
    g_wmi_hist.evt_idx = (uint8_t)((g_wmi_hist.evt_idx + 1) % WMI_EVT_HISTORY_LEN);
    e = &g_wmi_hist.evt[ev->hist_idx];
  }
  memset(e, 0, sizeof(*e));
  e->start_time = now;
  memcpy(e->data, payload, len < WMI_HISTORY_DATA_BYTES ? len : WMI_HISTORY_DATA_BYTES);
  e->id = id;
  ev->send_time = (uint32_t)now;

  if ((id >> WMI_EVT_ROUTE_SHIFT) != WMI_EVT_ID_WLS_ROUTE && route == WMI_ROUTE_ORDINARY) {
    int r = WMI_FILTER_SEND;
    if (wmi_wal_events_suppressed())
      r = 1;  // the host does not drain: completed without being sent
    else
      r = c->event_filter(c->event_filter_arg, id, ev, len);
    if (r == WMI_FILTER_HELD) {
      WLAN_MSG(MSG_LEGACY_MED, "WMI: event %#x held by the offload manager", id);
      e->end_time = WMI_HIST_REFUSED;
      return WMI_SEND_HELD;
    }
    if (r != WMI_FILTER_SEND) {
      c->outstanding++;
      ev->buf.next = nullptr;
      _WMI_SendCompleteHandler(c->endpoint, &ev->buf);
      e->end_time = 0;
      return WMI_SEND_COMPLETED_AT_ONCE;
    }
  }

  c->outstanding++;
  if (ev->cls == WMI_EVT_CLASS0) ev->buf.data -= WMI_HDR_LEN;
  const uint32_t hdr = wmi_evt_hdr(id);
  wlan_put_le32(ev->buf.data, hdr);
  ev->buf.length = (uint16_t)(len + WMI_HDR_LEN);
  ev->buf.next = nullptr;

  const uint32_t w1 = WMI_TRACE_EVT_MARK | (((id >> WMI_GROUP_SHIFT) & 0xff) << 7) | (id & 0x7f);
  const uint32_t w2 = WMI_TRACE_SEQ_MARK | g_wmi_hist.trace_seq;
  const uint32_t w3 = len >= 8 ? wlan_get_le32(ev->buf.data + 8) : 0;
  wlan_log_write(WMI_DBGLOG_ID_EVT, wlan_log_ctl(WMI_DBGLOG_MODULE, 1, 3), w1, w2, w3);
  WLAN_MSG(MSG_LEGACY_LOW, "%x %x %x", w1, w2, w3);
  g_wmi_hist.trace_seq++;

  const uint32_t route_code = hdr >> WMI_EVT_ROUTE_SHIFT;
  if (route_code == WMI_EVT_ID_WLS_ROUTE) {
    WLAN_MSG(MSG_LEGACY_MED, "WMI: event %#x to the WLAN-service server", id);
    int r;
    if (wmi_wls_send(ev, &r)) return r;
  } else if (route == WMI_ROUTE_CMC) {
    int r;
    if (wmi_cmc_send(ev, &r)) return r;
  } else if (c->endpoint == HTC_CTRL_EP) {
    // The host has not connected service 0x100 yet: endpoint 0 is HTC's own.
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI: event %#x before the host connected WMI, completed unsent", id);
    _WMI_SendCompleteHandler(c->endpoint, &ev->buf);
    return WMI_SEND_COMPLETED_AT_ONCE;
  } else if (g_htc_ops.send_msg) {
    return g_htc_ops.send_msg(htc_get_handle(0), c->endpoint, &ev->buf);
  }
  // No such transport in this build: the event completes unsent.
  WLAN_MSG(MSG_LEGACY_MED, "WMI: event %#x has no transport, completed", id);
  _WMI_SendCompleteHandler(c->endpoint, &ev->buf);
  return 0;
}

int wmi_event_send_or_free(wmi_event_buf* ev, uint32_t id, uint32_t len) {
  // A held event belongs to the offload manager's store from now on.
  return _WMI_SendEvent(ev, id, len, WMI_ROUTE_ORDINARY);
}

void _WMI_SendCompleteHandler(uint32_t ep, wlan_buf_desc* chain) {
  wmi_svc_ctxt* c = g_wmi_svc_ctxt;
  A_ASSERT(c);
  bool pooled = false;
  {
    // The classes change under the lock; the owners' callback below runs
    // without it (it takes their own locks, whose holders may be allocating an
    // event).
    const evt_guard g;
    while (chain) {
      wlan_buf_desc* next = chain->next;
      wmi_event_buf* ev = reinterpret_cast<wmi_event_buf*>(chain);
      A_ASSERT(c->outstanding > 0);
      c->outstanding--;
      wmi_evt_hist(ev)->end_time = wmi_now();
      if (ev->cls == WMI_EVT_CLASS0) {
        if (ev->buf.data && (wlan_get_le32(ev->buf.data) >> WMI_EVT_ROUTE_SHIFT) == WMI_EVT_ID_WLS_ROUTE)
          WLAN_MSG(MSG_LEGACY_LOW, "WMI: WLAN-service event completed");
        wmi_release_class0(ev);
      } else {
        ev->buf.data = ev->buf.block + HTC_HDR_ROOM;
        pooled = true;
      }
      FreeEvt(ev);
      chain = next;
    }
  }
  // Once the whole chain is back: an owner waiting for a buffer may send.
  if (pooled) wmi_dev_event_buffer_freed();
}
