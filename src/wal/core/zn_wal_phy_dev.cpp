// The lower MAC's physical device: its attach and its event handlers.
//
// wal_dev_attach builds one pdev per MAC, in MAC order, from arena 3: the
// identity and links to the MAC and PHY handles, the vdev bookkeeping, the
// event handlers, the two TID budgets, the threads and interrupt lines of
// its MAC, and then, in a fixed order, the per-MAC set-up of the modules
// below and beside it. It waits once, for the receive attach on "WLAN BE".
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
#include "wal/core/wal_phy_dev.h"

#include <string.h>

#include "halphy/halphy_api.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "rtt/wal_rtt_api.h"
#include "wal/core/wal_modules.h"
#include "wal/core/wal_pdev_cfg.h"
#include "wal/core/wal_peer.h"
#include "wal/core/wal_phy_dev_hw.h"
#include "wal/core/wal_phy_dev_tx.h"
#include "wal/core/wal_vdev.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wal/datapath/rx/wal_rx_ring.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_main.h"
#include "whal/whal_modules.h"
#include "wlan/power/wal/wal_css.h"

CMNOS_ASSERT_FILE("zn_wal_phy_dev");

WLAN_BSS wal_pdev* g_wal_pdev_last;
WLAN_BSS uint32_t g_wal_pdev_id_next;
WLAN_BSS uint16_t g_wal_event_trace_seq;

namespace {
enum : uint32_t {
  STATE_BIT3 = 0x08,
  STATE_BIT5 = 0x20,
  STATE_BIT7 = 0x80,
  PM_MASK = 0xfff0fff,
  POWER_STATE_NONE = 3,
  MASK_POWER_STATE = 0x600,
  MASK_PAUSE = 0x40000006,
  HW_COUNTER_BYTES = 48,
  HW_COUNTER_REC_BYTES = 32,
  INTR_MASK_MAC_ERR = 0x200,
  INTR_MASK_PM_A = 0x20000000,
  INTR_MASK_PM_B = 0x40000000,
  INTR_MASK_TBTT = 0x4000000,
  END_WORD = 255,
  EVENT_LOG_MODULE = 18,
  EVENT_LOG_ID = 0x3400,
  VDEV_EVT_THREAD_A = 0x400000,
  VDEV_EVT_THREAD_B = 0x800000,
  DATA_EVENT_DRAINED = 4,
  THREAD_BE = 1,
};

// Per-pdev threads and lines, by pdev id.
struct pdev_row {
  uint32_t pause_thread, tx_done_line, rx_line, mac_line, glue_intr_id;
};
constexpr pdev_row kPdevRows[WAL_SOC_MAX_PDEVS] = {
    {2, 2, 0, 6, 0xff00140a},
    {3, 3, 1, 7, 0xff00140b},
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
  const uint32_t word = id << 16 | g_wal_event_trace_seq++;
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

void wal_vdev_attach_notify(wal_vdev* vdev) {
  wal_event_list& l = vdev->pdev->events;
  cmnos_rmutex_lock(&l.lock);
  const uint32_t mask = l.mask;
  cmnos_rmutex_unlock(&l.lock);
  if (mask & WAL_PDEV_EVT_TX_DRAINED)
    wal_vdev_register_event_handler(vdev, wal_pdev_tx_drain_relay, nullptr, WAL_VDEV_EVT_TX_DRAINED);
  wal_vdev_pause_reset_common(vdev, 1);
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

// ---- the attach -----------------------------------------------------------------------------
void* wal_phy_dev_mem_alloc(uint32_t size) {
  void* p = cmnos_allocram_base(CMNOS_ARENA_GENERAL, size);
  memset(p, 0, size);
  return p;
}

void wal_dev_attach(wal_pdev** slot, const wal_pdev_attach_param* param, const wal_attach_cfg* cfg) {
  wal_soc* soc = g_wal_soc;
  // 1. The block with its vdev table behind it, the budgets, the handlers.
  auto* pdev = static_cast<wal_pdev*>(wal_phy_dev_mem_alloc(sizeof(wal_pdev) + cfg->max_vdevs * sizeof(wal_vdev*)));
  memcpy(pdev->mac_addr, param->mac_addr, 6);
  pdev->vdev_by_id = reinterpret_cast<wal_vdev**>(pdev + 1);
  pdev->vdev_pool = soc->vdev_pool;
  pdev->tx_flow_ctrl = soc->tx_flow_ctrl;
  pdev->max_vdevs = (uint8_t)cfg->max_vdevs;
  pdev->vdev_bitmap_words = (uint8_t)((cfg->max_vdevs + 31) / 32);
  wal_concurrency_pdev_init(pdev);
  pdev->tid_budget[0] = {(uint16_t)(cfg->max_tids - cfg->max_peers), 0};
  pdev->tid_budget[1] = {(uint16_t)cfg->max_peers, 0};
  A_ASSERT(cfg->max_tids > pdev->tid_budget[0].limit);
  pdev->state_bits |= STATE_BIT3;
  pdev->peer_pools = soc->peer_pools;
  pdev->vdev_head = pdev->vdev_tail = nullptr;
  pdev->second_list[0] = pdev->second_list[1] = nullptr;
  pdev->handler_pool = wal_soc_pool_init(sizeof(wal_pdev_event_handler), cfg->max_event_handlers, 9);
  wal_event_list_init(&pdev->events);
  // 2.
  pdev->pdev_id = g_wal_pdev_id_next++;
  A_ASSERT(pdev->pdev_id < WAL_SOC_MAX_PDEVS);
  pdev->mac_ctx = &g_whal_mac_ctx[pdev->pdev_id];
  pdev->phy = &halphy_phy_list.phy[pdev->pdev_id];
  pdev->soc = soc;
  wal_pdev_svc_attach(pdev);
  pdev->hook = wal_pdev_noop_hook;
  // 3-5.
  wal_pdev_register_event_handler(pdev, wal_bf_pdev_power_state_handler, nullptr, MASK_POWER_STATE);
  wal_channel chan = *param->chan;
  pdev->state_bits |= STATE_BIT7;
  pdev->pm_flag = 1;
  pdev->pm_mask = PM_MASK;
  whalReset(pdev->mac_ctx, &chan, 0, 1, 1);
  // 6-8. Threads and lines, the baseband watchdog on the glue interrupt.
  const pdev_row& row = kPdevRows[pdev->pdev_id];
  pdev->pause_thread = row.pause_thread;
  pdev->tx_done_line = row.tx_done_line;
  pdev->rx_line = row.rx_line;
  pdev->mac_line = row.mac_line;
  pdev->glue_intr_id = row.glue_intr_id;
  pdev->ctrl_thread = 0;
  whalEnableBBWatchdog(pdev->mac_ctx, 1);
  if (pdev->pdev_id == 0) {
    wal_hw_tracing_init(pdev);
    wal_pdev_register_event_handler(pdev, wal_hw_tracing_pdev_event_handler, nullptr, MASK_POWER_STATE);
  }
  cmnos_dsr_attach(pdev->glue_intr_id, wal_bb_wdog_dsr, pdev);
  cmnos_intr_unmask_inum(pdev->glue_intr_id);
  // 9-10.
  pdev->hw_counters = static_cast<uint32_t*>(wal_phy_dev_mem_alloc(HW_COUNTER_BYTES));
  pdev->hw_counter_rec = wal_phy_dev_mem_alloc(HW_COUNTER_REC_BYTES);
  pdev->cur_chan = chan;
  memset(pdev->chan_block, 0xff, sizeof pdev->chan_block);
  whalConfigTsf(pdev->mac_ctx, 1, 1);
  memcpy(pdev->self_addr, pdev->mac_addr, 6);
  memset(pdev->bcast_addr, 0xff, 6);
  const uint8_t zero[6] = {};
  whalSetStaIdAddr(pdev->mac_ctx, 3, zero);
  whalSetMacAddress(pdev->mac_ctx, pdev->mac_addr);
  const uint8_t ctl_pair[2] = {0xff, 0xff};
  halphy_bdf_SetCtlRegDomain(halphy_bdf_ctx.reg_domain[0], ctl_pair);
  // 11. Interrupt dispatch on the MAC line.
  wal_pdev_intr_attach(pdev);
  cmnos_dsr_attach(pdev->mac_line, wal_pdev_intr_dispatch, pdev);
  cmnos_intr_unmask_inum(pdev->mac_line);
  // 12-14.
  pdev->cfg_word19 = cfg->word19;
  memcpy(pdev->cfg_u16, cfg->pdev_u16, sizeof pdev->cfg_u16);
  wal_tx_send_attach(pdev);
  pdev->rec_10 = wal_phy_dev_mem_alloc(sizeof(uint16_t));
  *static_cast<uint16_t*>(pdev->rec_10) = 10;
  pdev->cfg_word12 = cfg->word12;
  pdev->cfg_word27 = cfg->word27;
  pdev->max_tids_lo = (uint16_t)cfg->max_tids;
  cmnos_rmutex_init(&pdev->lock[0]);
  cmnos_rmutex_init(&pdev->lock[1]);
  cmnos_rmutex_init(&pdev->migration_lock);
  pdev->mac_active = 1;
  pdev->state_bits |= STATE_BIT5;
  // 15. The receive attach on "WLAN BE"; the two threads meet at the
  // barrier (a post from "WLAN BE" itself runs at once and meets nobody).
  // A device initialisation run before the threads exist (one that only
  // sizes the modules) attaches the receive path in place.
  cmnos_thread_ctxt* be = wlan_thread_get(THREAD_BE);
  void* rx_ctx = nullptr;
  if (!be) {
    wal_rx_attach_msg_hdlr(nullptr, WAL_RX_ATTACH_MSG, 0, pdev, &rx_ctx);
  } else {
    const bool cross = cmnos_thread_self() != be;
    cmnos_thread_msg_send_by_any(be, WAL_RX_ATTACH_MSG, (uint32_t)cmnos_thread_self_id(), cross ? 1 : 0, pdev,
                                 &rx_ctx);
    if (cross) _wlan_thread_barrier_wait_pair();
  }
  cmnos_barrier_init(&pdev->barrier, 2);
  // 16-17.
  pdev->cfg_word49 = cfg->word49;
  wal_tx_sched_attach(pdev);
  wal_pdev_ast_attach(pdev, &cfg->ast_cfg);
  // 18-20.
  pdev->index_table = soc->index_table;
  pdev->vdev_handler_pool = soc->vdev_handler_pool;
  cmnos_rmutex_init(&pdev->lock[2]);
  if (cfg->tdls_vdevs) {
    pdev->tdls_pool = soc->tdls;
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_dev_attach: TDLS %u vdevs %u peers", cfg->tdls_vdevs, cfg->tdls_peers);
  }
  wal_tx_pause_pdev_attach(pdev);
  wal_pdev_register_event_handler(pdev, wal_tx_pause_pdev_event_handler, pdev, MASK_PAUSE);
  pdev->power_state_req = pdev->power_state = POWER_STATE_NONE;
  *slot = pdev;
  g_wal_pdev_last = pdev;
  // 21-22. Rate control and the statistics collector.
  wal_rc_enable_dyn_bw(pdev, 1);
  wal_rc_pdev_init_chainmask(pdev);
  const auto* ast = static_cast<const wal_ast_table*>(pdev->ast);
  A_ASSERT(ast != nullptr);
  pdev->stats_collector = wal_stats_collector_attach(pdev, ast->table_size + ast->overflow_count);
  wal_pdev_register_event_handler(pdev, wal_stats_collector_power_state_handler, nullptr, MASK_POWER_STATE);
  // 23-24. Beacon-miss statistics and their interrupts, the DCVS state.
  wal_pdev_bcn_stats_attach(pdev);
  wal_pdev_set_intr_callback(pdev, 0x100, _wal_avg_bmiss_int_handler);
  wal_pdev_set_intr_callback(pdev, INTR_MASK_TBTT, _wal_tbtt_thres_int_handler);
  pdev->dcvs = wal_dcvs_pdev_attach(pdev, pdev->pdev_id);
  wal_pdev_dcvs_thresholds_program(pdev);
  wal_wdcvs_timer_start(pdev);
  wal_wdcvs_reevaluate(pdev);
  // 25-26. Hang recovery, MIB counters, the power arbiter.
  wal_pdev_set_intr_callback(pdev, INTR_MASK_MAC_ERR, wal_dev_fatal_int_handler);
  whalEnableInterrupts(pdev->mac_ctx, INTR_MASK_MAC_ERR);
  whalSetMibCountersEnable(pdev->mac_ctx, 1);
  wal_pm_pdev_attach(pdev, pdev->pdev_id);
  wal_pdev_set_intr_callback(pdev, INTR_MASK_PM_A, wal_pm_intr_handler);
  wal_pdev_set_intr_callback(pdev, INTR_MASK_PM_B, wal_pm_intr_handler);
  whalEnableInterrupts(pdev->mac_ctx, INTR_MASK_PM_A | INTR_MASK_PM_B);
  // 27. WMAC power and retention.
  whal_wmac_pdev_attach(pdev->mac_ctx);
  whal_mac_rri_pdev_attach(pdev->mac_ctx);
  _whal_retention_mac_attach(pdev->mac_ctx);
  wal_pdev_retention_hooks_register();
  whalEnableInterrupts(pdev->mac_ctx, INTR_MASK_TBTT);
  for (uint32_t i = 0; i < 3; ++i) wal_sr_wakeup_notify_register(nullptr, pdev);
  // 28-31.
  pdev->pause_pending = soc->pause_pools;
  pdev->rtt = wal_rtt_pdev_attach(pdev);
  cmnos_timer_setfn(&pdev->temp_timer, wal_pdev_temp_timer_fn, pdev);
  wal_pdev_register_event_handler(pdev, wal_pdev_temp_power_event, nullptr, MASK_POWER_STATE);
  pdev->sw_dtim = wal_sw_dtim_pdev_attach(pdev);
  halphy_lock_phy(pdev->pdev_id);
  halphy_ani_Enable(pdev->pdev_id, 1);
  halphy_ani_RegisterSleepCallbacks(pdev->pdev_id, 1);
  halphy_unlock_phy(pdev->pdev_id);
  // 32.
  cmnos_rmutex_init(&pdev->lock[3]);
  cmnos_rmutex_init(&pdev->lock[4]);
  pdev->u16_ffff = 0xffff;
  pdev->word_one = 1;
  pdev->end_word = END_WORD;
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_dev_attach: pdev %u attached", pdev->pdev_id);
}
