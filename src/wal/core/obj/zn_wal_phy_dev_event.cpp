// Pdev and vdev events: handler registration and delivery.
//
// Events are single bits. Modules register a handler (function, argument,
// mask) on a pdev or a vdev; delivery never calls a handler while WLAN
// threads run: for each live handler whose mask has the bit, a thread
// message (16 for pdevs, 17 for vdevs) carries the payload, the handler and
// its argument to the chosen thread, whose message handler rebuilds the
// event and makes the call there. A device driven without its threads (a
// test or a fuzz target) has nobody to drain those messages: the handler
// then gets the same rebuilt event at once, on the caller's thread. A
// handler removed while a delivery walks its list is only marked, and
// freed when the walk ends. Lock order: the SoC's event lock, then the
// object's list lock; both are released around each send or call.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_peer_notif.h"

CMNOS_ASSERT_FILE("zn_wal_phy_dev_event");

WLAN_BSS uint16_t g_wal_event_trace_seq;

namespace {
enum : uint32_t {
  EVENT_LOG_MODULE = 18,
  EVENT_LOG_ID = 0x3400,
  VDEV_EVT_THREAD_A = 0x400000,
  VDEV_EVT_THREAD_B = 0x800000,
  DATA_EVENT_DRAINED = 4,
  THREAD_BE = 1,
};

// ---- handler lists -------------------------------------------------------------------
wal_pdev_event_handler* list_find(wal_event_list& l, wal_event_handler_fn fn, void* arg) {
  for (wal_pdev_event_handler* r = l.head; r; r = r->next)
    if (r->fn == fn && r->arg == arg) return r;
  return nullptr;
}
void list_unlink(wal_event_list& l, wal_pdev_event_handler* r) {
  for (wal_pdev_event_handler** pp = &l.head; *pp; pp = &(*pp)->next) {
    if (*pp != r) continue;
    *pp = r->next;
    if (l.tail == &r->next) l.tail = pp;
    return;
  }
}
uint32_t list_or(wal_event_list& l) {
  uint32_t m = 0;
  for (wal_pdev_event_handler* r = l.head; r; r = r->next) m |= r->mask;
  return m;
}
void list_free_marked(wal_event_list& l, pool_ctxt* pool) {
  wal_pdev_event_handler* r = l.head;
  while (r) {
    wal_pdev_event_handler* next = r->next;
    if (r->remove_pending) {
      list_unlink(l, r);
      _pool_free(pool, r);
    }
    r = next;
  }
}

enum kind : uint32_t { KIND_PDEV = 0, KIND_VDEV = 1 };

uint32_t list_register(wal_event_list& l, pool_ctxt* pool, wal_event_handler_fn fn, void* arg, uint32_t mask,
                       bool* changed) {
  cmnos_rmutex_lock(&l.lock);
  if (wal_pdev_event_handler* r = list_find(l, fn, arg)) {
    r->remove_pending = 0;
    *changed = r->mask != mask;
    r->mask = mask;
    cmnos_rmutex_unlock(&l.lock);
    return WAL_STATUS_OK;
  }
  cmnos_rmutex_unlock(&l.lock);
  auto* r = pool ? static_cast<wal_pdev_event_handler*>(_pool_alloc(pool)) : nullptr;
  if (!r) return WAL_STATUS_NO_MEMORY;
  *r = {};
  r->fn = fn;
  r->arg = arg;
  r->mask = mask;
  r->thread = (uint16_t)cmnos_thread_self_id();
  cmnos_rmutex_lock(&l.lock);
  *l.tail = r;
  l.tail = &r->next;
  cmnos_rmutex_unlock(&l.lock);
  *changed = true;
  return WAL_STATUS_OK;
}

uint32_t list_unregister(wal_event_list& l, pool_ctxt* pool, wal_event_handler_fn fn, void* arg, uint32_t absent) {
  cmnos_rmutex_lock(&l.lock);
  wal_pdev_event_handler* r = list_find(l, fn, arg);
  if (!r) {
    cmnos_rmutex_unlock(&l.lock);
    return absent;
  }
  if (l.deliveries_running == 0) {
    list_unlink(l, r);
    _pool_free(pool, r);
  } else {
    r->remove_pending = 1;
  }
  cmnos_rmutex_unlock(&l.lock);
  return WAL_STATUS_OK;
}

// ---- message bodies: object, bit, payload, handler, argument, packed ---------------------
constexpr uint32_t kObjBytes = sizeof(void*);
constexpr uint32_t kFnBytes = sizeof(wal_event_handler_fn);

void trace_delivery(uint32_t marker, uint32_t id, uint32_t bit) {
  const uint32_t word = id << 16 | wal_event_trace_next();
  wlan_log_write(EVENT_LOG_ID, wlan_log_ctl(EVENT_LOG_MODULE, 1, 3), marker, word, bit);
  WLAN_MSG(MSG_LEGACY_LOW, "wal event 0x%x: 0x%x bit 0x%x", marker, word, bit);
}

void send_event(cmnos_thread_ctxt* t, uint32_t msg_id, void* obj, uint32_t bit, const void* payload, uint32_t n,
                wal_event_handler_fn fn, void* arg) {
  const uint32_t size = wal_event_msg_bytes(n);
  auto* b = static_cast<uint8_t*>(cmnos_thread_msg_buf_alloc(t, msg_id, size));
  A_ASSERT(b != nullptr);
  memset(b, 0, size);
  memcpy(b, &obj, kObjBytes);
  memcpy(b + kObjBytes, &bit, 4);
  if (n) memcpy(b + kObjBytes + 4, payload, n);
  memcpy(b + kObjBytes + 4 + n, &fn, kFnBytes);
  memcpy(b + kObjBytes + 4 + n + kFnBytes, &arg, sizeof arg);
  cmnos_thread_msg_buf_send(t);
}

// Parses a message body; false when it is not one of ours.
bool parse_event(const void* buf, uint16_t len, void** obj, uint32_t* bit, const uint8_t** payload, uint32_t* n,
                 wal_event_handler_fn* fn, void** arg) {
  if (len < wal_event_msg_bytes(0)) return false;
  const auto* b = static_cast<const uint8_t*>(buf);
  *n = len - wal_event_msg_bytes(0);
  memcpy(obj, b, kObjBytes);
  memcpy(bit, b + kObjBytes, 4);
  *payload = b + kObjBytes + 4;
  memcpy(fn, b + kObjBytes + 4 + *n, kFnBytes);
  memcpy(arg, b + kObjBytes + 4 + *n + kFnBytes, sizeof *arg);
  return true;
}
}  // namespace

uint32_t wal_event_msg_bytes(uint32_t payload) { return kObjBytes + 4 + payload + kFnBytes + sizeof(void*); }

uint32_t wal_pdev_event_payload_bytes(uint32_t bit) {
  switch (bit) {
    case 0x1: case 0x20: case 0x40: case 0x80: case 0x4000: case 0x8000: case 0x100000:
      return 0;
    case 0x2: case 0x4: case 0x20000: case 0x400000: case 0x20000000:
      return 4;
    case 0x8: case 0x10: case 0x100: case 0x200: case 0x400: case 0x800: case 0x80000: case 0x4000000:
    case 0x10000000:
      return 8;
    case 0x1000:
      return 68;
    case 0x2000: case 0x10000:
      return 2;
    case 0x40000:
      return 1;
    default:
      return WAL_PDEV_EVENT_RECORD;
  }
}
bool wal_pdev_event_is_record(uint32_t bit) { return wal_pdev_event_payload_bytes(bit) == WAL_PDEV_EVENT_RECORD; }

uint32_t wal_vdev_event_payload_bytes(uint32_t bit) {
  switch (bit) {
    case 0x100: case 0x80000: case 0x100000: case 0x1000000: case 0x2000000:
      return 4;
    case 0x200000:
      return 2;
    default:
      break;
  }
  // Single bits 0x1 to 0x20000 other than 0x100 carry nothing.
  if (bit && (bit & (bit - 1)) == 0 && bit <= 0x20000) return 0;
  return WAL_VDEV_EVENT_RECORD;
}
bool wal_vdev_event_is_record(uint32_t bit) { return wal_vdev_event_payload_bytes(bit) == WAL_VDEV_EVENT_RECORD; }

void wal_event_list_init(wal_event_list* l) {
  l->head = nullptr;
  l->tail = &l->head;
  cmnos_rmutex_init(&l->lock);
  l->mask = 0;
  l->deliveries_running = 0;
  l->free_when_idle = 0;
}

// ---- pdev handlers ----------------------------------------------------------------------
uint32_t wal_pdev_register_event_handler(wal_pdev* pdev, wal_event_handler_fn fn, void* arg, uint32_t mask) {
  bool changed = false;
  const uint32_t r = list_register(pdev->events, pdev->handler_pool, fn, arg, mask, &changed);
  if (r == WAL_STATUS_OK && changed) wal_pdev_update_event_mask(pdev);
  return r;
}
uint32_t wal_pdev_unregister_event_handler(wal_pdev* pdev, wal_event_handler_fn fn, void* arg) {
  const uint32_t r = list_unregister(pdev->events, pdev->handler_pool, fn, arg, WAL_STATUS_BAD_ARG);
  if (r == WAL_STATUS_OK) wal_pdev_update_event_mask(pdev);
  return r;
}
uint32_t wal_vdev_register_event_handler(wal_vdev* vdev, wal_event_handler_fn fn, void* arg, uint32_t mask) {
  bool changed = false;
  const uint32_t r = list_register(vdev->events, vdev->pdev->vdev_handler_pool, fn, arg, mask, &changed);
  if (r == WAL_STATUS_OK && changed) wal_vdev_update_event_mask(vdev);
  return r;
}
uint32_t wal_vdev_unregister_event_handler(wal_vdev* vdev, wal_event_handler_fn fn, void* arg) {
  const uint32_t r = list_unregister(vdev->events, vdev->pdev->vdev_handler_pool, fn, arg, WAL_STATUS_NO_MEMORY);
  if (r == WAL_STATUS_OK) wal_vdev_update_event_mask(vdev);
  return r;
}

void wal_vdev_events_detach(wal_vdev* vdev) {
  wal_event_list& l = vdev->events;
  cmnos_rmutex_lock(&l.lock);
  const bool idle = l.deliveries_running == 0;
  for (wal_pdev_event_handler* r = l.head; r;) {
    wal_pdev_event_handler* next = r->next;
    if (idle) {
      list_unlink(l, r);
      _pool_free(vdev->pdev->vdev_handler_pool, r);
    } else {
      r->remove_pending = 1;
    }
    r = next;
  }
  cmnos_rmutex_unlock(&l.lock);
  wal_vdev_update_event_mask(vdev);
}

bool wal_vdev_events_release(wal_vdev* vdev) {
  wal_event_list& l = vdev->events;
  cmnos_rmutex_lock(&l.lock);
  const bool idle = l.deliveries_running == 0;
  if (!idle) l.free_when_idle = 1;
  cmnos_rmutex_unlock(&l.lock);
  return idle;
}

wal_pdev_event_handler* wal_event_handler_find(void* obj, wal_event_handler_fn fn, void* arg, uint32_t kind) {
  wal_event_list& l = kind == KIND_PDEV ? static_cast<wal_pdev*>(obj)->events : static_cast<wal_vdev*>(obj)->events;
  cmnos_rmutex_lock(&l.lock);
  wal_pdev_event_handler* r = list_find(l, fn, arg);
  cmnos_rmutex_unlock(&l.lock);
  return r;
}

void wal_pdev_update_event_mask(wal_pdev* pdev) {
  wal_event_list& l = pdev->events;
  cmnos_rmutex_lock(&l.lock);
  const uint32_t old = l.mask, now = list_or(l);
  l.mask = now;
  if ((old ^ now) == WAL_PDEV_EVT_TX_DRAINED) {
    for (wal_vdev* v = pdev->vdev_head; v; v = v->next_on_pdev) {
      if (now & WAL_PDEV_EVT_TX_DRAINED)
        wal_vdev_register_event_handler(v, wal_pdev_tx_drain_relay, nullptr, WAL_VDEV_EVT_TX_DRAINED);
      else
        wal_vdev_unregister_event_handler(v, wal_pdev_tx_drain_relay, nullptr);
    }
  }
  cmnos_rmutex_unlock(&l.lock);
}

void wal_vdev_update_event_mask(wal_vdev* vdev) {
  wal_event_list& l = vdev->events;
  cmnos_rmutex_lock(&l.lock);
  const uint32_t old = l.mask, now = list_or(l);
  l.mask = now;
  if ((old ^ now) == WAL_VDEV_EVT_TX_DRAINED) {
    if (now & WAL_VDEV_EVT_TX_DRAINED)
      wal_register_data_event_notif(nullptr, vdev, wal_vdev_tx_drain_notify, DATA_EVENT_DRAINED);
    else
      wal_unregister_data_event_notif(nullptr, vdev, wal_vdev_tx_drain_notify);
  }
  cmnos_rmutex_unlock(&l.lock);
}

// ---- delivery ---------------------------------------------------------------------------
namespace {
// Where a pdev or a vdev event goes: the object, its list and pool, the
// thread message and trace marker of its kind.
struct event_target {
  void* obj;
  wal_pdev* pdev;
  wal_event_list* list;
  pool_ctxt* pool;
  uint32_t kind;
  uint32_t id;
};
event_target pdev_target(wal_pdev* pdev) {
  return {pdev, pdev, &pdev->events, pdev->handler_pool, KIND_PDEV, pdev->pdev_id};
}
event_target vdev_target(wal_vdev* vdev) {
  return {vdev, vdev->pdev, &vdev->events, vdev->pdev->vdev_handler_pool, KIND_VDEV, vdev->vdev_id};
}

bool is_record(uint32_t kind, uint32_t bit) {
  return kind == KIND_PDEV ? wal_pdev_event_is_record(bit) : wal_vdev_event_is_record(bit);
}
uint32_t payload_bytes(uint32_t kind, uint32_t bit) {
  return kind == KIND_PDEV ? wal_pdev_event_payload_bytes(bit) : wal_vdev_event_payload_bytes(bit);
}
// The payload of a vdev event starts at its fourth data word (the first
// three name the thread and the object for the filter below).
uint32_t* payload_of(uint32_t kind, wal_pdev_event* ev) { return kind == KIND_PDEV ? ev->data : ev->data + 3; }

// The event a handler gets: rebuilt from the payload, as its thread's
// message handler does.
void rebuild_event(uint32_t kind, uint32_t bit, const uint8_t* payload, uint32_t n, wal_pdev_event* rec) {
  *rec = {};
  rec->type = bit;
  if (is_record(kind, bit))
    memcpy(rec, payload, n);
  else
    memcpy(payload_of(kind, rec), payload, n);
}

uint32_t handler_thread(const event_target& t, const wal_pdev_event_handler* r) {
  if (r->mask & WAL_EVENT_ON_BE) return THREAD_BE;
  if (t.kind == KIND_VDEV) return r->thread;
  if (r->mask & WAL_EVENT_ON_PAUSE) return t.pdev->pause_thread;
  if (r->mask & WAL_EVENT_CTRL_MASK) return t.pdev->ctrl_thread;
  return r->thread;
}

// With no WLAN thread running (a device driven from a test or a fuzz
// target) nothing would drain the messages: the handlers run in place.
bool threads_running() { return cmnos_thread_started_count() != 0 && cmnos_thread_self() != nullptr; }

// Walks the object's handlers for `bit`: each live handler whose mask has
// the bit gets the event on its thread, or at once without threads. Both
// locks are dropped around each send or call; the running count keeps a
// record removed meanwhile in place until the outermost walk ends.
void deliver(const event_target& t, wal_pdev_event* ev, uint32_t bit) {
  wal_soc* soc = t.pdev->soc;
  wal_event_list& l = *t.list;
  cmnos_rmutex_lock(&soc->event_lock);
  // The mask changes under the list lock (the mask updates hold only that).
  cmnos_rmutex_lock(&l.lock);
  if (!(l.mask & bit)) {
    cmnos_rmutex_unlock(&l.lock);
    cmnos_rmutex_unlock(&soc->event_lock);
    return;
  }
  ev->type = bit;
  ++l.deliveries_running;
  const bool in_place = !threads_running();
  const uint32_t n = payload_bytes(t.kind, bit);
  const uint8_t* payload = is_record(t.kind, bit) ? reinterpret_cast<const uint8_t*>(ev)
                                                  : reinterpret_cast<const uint8_t*>(payload_of(t.kind, ev));
  // Vdev events 0x400000 and 0x800000 go only to the handlers of the thread
  // the event names (data word 2).
  const bool named_thread = t.kind == KIND_VDEV && (bit == VDEV_EVT_THREAD_A || bit == VDEV_EVT_THREAD_B);
  const uint32_t msg_id = t.kind == KIND_PDEV ? (uint32_t)WAL_EVENT_MSG_PDEV : (uint32_t)WAL_EVENT_MSG_VDEV;
  const uint32_t marker = t.kind == KIND_PDEV ? (uint32_t)WAL_EVENT_TRACE_PDEV : (uint32_t)WAL_EVENT_TRACE_VDEV;
  for (wal_pdev_event_handler* r = l.head; r;) {
    wal_pdev_event_handler* next = r->next;
    if (!r->remove_pending && (r->mask & bit) && !(named_thread && r->thread != ev->data[2])) {
      const uint32_t thread = handler_thread(t, r);
      trace_delivery(marker, t.id, bit);
      const wal_event_handler_fn fn = r->fn;
      void* arg = r->arg;
      cmnos_rmutex_unlock(&l.lock);
      cmnos_rmutex_unlock(&soc->event_lock);
      if (in_place) {
        wal_pdev_event rec;
        rebuild_event(t.kind, bit, payload, n, &rec);
        fn(t.obj, &rec, arg);
      } else {
        send_event(wlan_thread_get(thread), msg_id, t.obj, bit, payload, n, fn, arg);
      }
      cmnos_rmutex_lock(&soc->event_lock);
      cmnos_rmutex_lock(&l.lock);
    }
    r = next;
  }
  // Marked records leave when the outermost delivery on the object ends:
  // an inner delivery (a handler that ran at once and raised again) must
  // not free a record the outer walk still holds as its successor.
  bool free_obj = false;
  if (--l.deliveries_running == 0) {
    list_free_marked(l, t.pool);
    l.mask = list_or(l);
    free_obj = t.kind == KIND_VDEV && l.free_when_idle;
  }
  cmnos_rmutex_unlock(&l.lock);
  cmnos_rmutex_unlock(&soc->event_lock);
  // A vdev detached while this walk ran: its record goes back now.
  if (free_obj) zn_wal_vdev_free_record(static_cast<wal_vdev*>(t.obj));
}

// The message handlers' common part: the event rebuilt and handed over
// while the object still listens for it.
void event_msg(uint32_t kind, const void* buf, uint16_t len) {
  void* obj;
  uint32_t bit, n;
  const uint8_t* payload;
  wal_event_handler_fn fn;
  void* arg;
  A_ASSERT(parse_event(buf, len, &obj, &bit, &payload, &n, &fn, &arg));
  wal_pdev_event rec;
  rebuild_event(kind, bit, payload, n, &rec);
  // The mask is written under the list lock on other threads: read it there,
  // call the handler without it.
  wal_event_list& l = kind == KIND_PDEV ? static_cast<wal_pdev*>(obj)->events : static_cast<wal_vdev*>(obj)->events;
  cmnos_rmutex_lock(&l.lock);
  const uint32_t mask = l.mask;
  cmnos_rmutex_unlock(&l.lock);
  if (mask & bit) fn(obj, &rec, arg);
}
}  // namespace

void zn_wal_phy_dev_deliver_event(wal_pdev* pdev, wal_pdev_event* ev, uint32_t bit) {
  deliver(pdev_target(pdev), ev, bit);
}

void zn_wal_vdev_deliver_event(wal_vdev* vdev, wal_pdev_event* ev, uint32_t bit) { deliver(vdev_target(vdev), ev, bit); }

void wal_pdev_event_msg_hdlr(void*, void* buf, uint16_t len) { event_msg(KIND_PDEV, buf, len); }

void wal_vdev_event_msg_hdlr(void*, void* buf, uint16_t len) { event_msg(KIND_VDEV, buf, len); }

// ---- the drain chain ---------------------------------------------------------------------
void wal_vdev_tx_drain_notify(wal_peer* peer, const uint32_t*) {
  wal_vdev* vdev = wal_peer_get_vdev(peer);
  if (!vdev) return;
  if (wal_vdev_peers_sum_cnt8(vdev->peer_head) != 0) return;
  wal_pdev_event ev{};
  zn_wal_vdev_deliver_event(vdev, &ev, WAL_VDEV_EVT_TX_DRAINED);
}

uint32_t wal_pdev_vdevs_pending_cnt8(wal_pdev* pdev) {
  uint8_t sum = 0;
  for (wal_vdev* v = pdev->vdev_head; v; v = v->next_on_pdev)
    sum = (uint8_t)(sum + wal_vdev_peers_pending_cnt8_on_pdev(v->peer_head, pdev));
  return sum;
}

void wal_pdev_tx_drain_relay(void* obj, wal_pdev_event*, void*) {
  wal_pdev* pdev = static_cast<wal_vdev*>(obj)->pdev;
  if (wal_pdev_vdevs_pending_cnt8(pdev) != 0) return;
  wal_pdev_event ev{};
  zn_wal_phy_dev_deliver_event(pdev, &ev, WAL_PDEV_EVT_TX_DRAINED);
}

// ---- per-chain values -----------------------------------------------------------------------
void wal_pdev_get_chain_values(wal_pdev* pdev, int32_t* a16, int32_t* b16, uint32_t* c4) {
  if (pdev && pdev->chain_values_op) pdev->chain_values_op(pdev, a16, b16, c4);
}
void wal_pdev_set_chain_values_op(wal_pdev* pdev, wal_pdev_chain_values_fn fn) {
  if (pdev) pdev->chain_values_op = fn;
}

void wal_pdev_deliver_sta_vdev_event_0x400(wal_pdev* pdev) {
  if (!pdev) return;
  for (wal_vdev* v = pdev->vdev_head; v; v = v->next_on_pdev) {
    if (v->type != WAL_VDEV_TYPE_STA || !(v->flags & WAL_VDEV_F_UP)) continue;
    wal_pdev_event ev{};
    zn_wal_vdev_deliver_event(v, &ev, 0x400);
  }
}
