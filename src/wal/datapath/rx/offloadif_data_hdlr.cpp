// Offload inspection of remote-ring frames.
//
// The host interface's remote delivery hands every frame of the remote
// ring to offloadif_remote_data_handler with its 28-byte delivery record.
// When the status says the offload manager wants to see the frame first,
// the manager's status-buffer handler decides: deliver (0, 1) or inspect
// (3). An inspected frame is queued, then copied from host memory into the
// copy heap by the HTT receive path's host-memory copy; at the copy's
// completion the manager's data handler decides again: consumed (2: the
// host buffer goes into the buffer-return record, for the remote ring to
// take back) or delivered to the host (0, 1, 3) through data receive.
//
// Nothing the host or the air sends stops the walk: a frame without a wait
// entry, or whose copy the copy service refused, goes on uninspected and is
// counted; a consumed frame that finds the buffer-return record full keeps
// its host buffer in a short held list until the ring takes buffers back;
// a delivery that finds no delivery element returns its host buffer to the
// ring (the frame is dropped, counted).
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/kheap.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/datapath/rx/wal_rx_ring.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wal/datapath/rx/zn_wal_rx_offload.h"

CMNOS_ASSERT_FILE("offloadif_data_hdlr");

WLAN_BSS static rx_offload_hifcpy_fn rx_offload_hifcpy;

namespace {
enum : uint32_t {
  W3 = 3, W4 = 4, W5 = 5, W6 = 6, W1 = 1, W2 = 2,
  CODE_KIND_1 = 0x110000,
  CODE_KIND_0 = 0x120000,
  CODE_BIT_MARK = 17,
};

uint32_t rec_word(const uint8_t* rec, uint32_t w) { return wlan_get_le32(rec + 4 * w); }
void rec_put(uint8_t* rec, uint32_t w, uint32_t v) { wlan_put_le32(rec + 4 * w, v); }
uint64_t rec_host_addr(const uint8_t* rec) { return ((uint64_t)rec_word(rec, W2) << 32) | rec_word(rec, W1); }

bool pdev_index_ok(uint32_t idx) { return g_wal_soc && idx < g_wal_soc->num_macs && g_wal_soc->pdev[idx]; }

// Word offset of the frame in a buffer of the pdev's remote ring.
uint32_t frame_offset_bytes(uint32_t pdev_idx) {
  if (!pdev_index_ok(pdev_idx)) return 0;
  wal_rx_ctxt* rx = wal_rx_ctxt_of(g_wal_soc->pdev[pdev_idx]);
  const uint16_t* offs = rx ? rx->rings[WAL_RX_RING_REMOTE].comp_offsets : nullptr;
  return offs ? 4u * offs[RX_OFFLOAD_FRAME_COMPONENT] : 0;
}

// Puts a host buffer into the first empty slot of the buffer-return record.
bool refill_put(rx_offload_refill* r, uint64_t addr) {
  for (uint32_t i = 0; i < r->count; ++i) {
    rx_offload_refill_slot& s = r->slots[i];
    if (s.state != RX_OFFLOAD_SLOT_EMPTY) continue;
    s.addr_lo = (uint32_t)addr;
    s.addr_hi = (uint32_t)(addr >> 32);
    s.state = RX_OFFLOAD_SLOT_FULL;
    r->flags |= RX_OFFLOAD_REFILL_HELD;
    return true;
  }
  return false;
}

// Gives a host buffer back to the remote ring: into the buffer-return
// record, else into the held list until slots free.
void return_host_buf(rx_offload_ctxt* c, uint64_t addr) {
  if (refill_put(c->refill, addr)) return;
  if (c->held_count < RX_OFFLOAD_HELD_MAX) {
    c->held[c->held_count++] = addr;
    ++c->held_consumed;
    WLAN_MSG(MSG_LEGACY_ERROR, "offload: buffer-return record full, host buffer held (%u held)", c->held_count, 0, 0);
    return;
  }
  // Both full: the ring has not asked for buffers in 512 + 64 returns.
  ++c->held_lost;
  WLAN_MSG(MSG_LEGACY_ERROR, "offload: buffer-return record and held list full, host buffer %x:%x not returned",
           (uint32_t)(addr >> 32), (uint32_t)addr, 0);
}

// Delivers a decided frame to the host; without a delivery element the
// frame is dropped and its host buffer returned to the ring.
void deliver(rx_offload_ctxt* c, uint8_t* rec, uint32_t decision, uint32_t code) {
  rec_put(rec, W4, RX_OFFLOAD_W4_CODE.put(rec_word(rec, W4), code & 1));
  uint32_t w6 = RX_OFFLOAD_W6_DECISION.put(rec_word(rec, W6), RX_OFFLOAD_DELIVER_1);
  w6 = RX_OFFLOAD_W6_MARKED.put(w6, decision == RX_OFFLOAD_INSPECT ? 1 : 0);
  rec_put(rec, W6, w6);
  const rx_offload_datarx_ops* ops = rx_offload_datarx();
  if (ops && ops->deliver_msdu && ops->deliver_msdu(rec) == 0) return;
  ++c->deliver_dropped;
  WLAN_MSG(MSG_LEGACY_ERROR, "offload: no delivery element, frame dropped and its buffer returned", 0, 0, 0);
  return_host_buf(c, rec_host_addr(rec));
}

// A block of `len` bytes at an 8-byte boundary of a ring-heap allocation
// (null when none fits); heap_free takes it back.
constexpr uint32_t HEAP_ALIGN = 8;
template <typename T>
T* heap_take(kheap* heap, uint32_t len) {
  auto* raw = static_cast<uint8_t*>(kheap_alloc(heap, len + HEAP_ALIGN - 4));
  if (!raw) return nullptr;
  const uint32_t off = (uint32_t)((HEAP_ALIGN - ((uintptr_t)raw & (HEAP_ALIGN - 1))) & (HEAP_ALIGN - 1));
  T* p = reinterpret_cast<T*>(raw + off);
  p->heap_off = (uint8_t)off;
  return p;
}
template <typename T>
void heap_free(kheap* heap, T* p) {
  kheap_free(heap, reinterpret_cast<uint8_t*>(p) - p->heap_off);
}

void copy_done(rx_offload_ctxt* c, rx_offload_copy_buf* cb) {
  heap_free(c->copy_heap, cb);
  if (c->copies_in_flight) --c->copies_in_flight;
  if (!c->busy) offloadif_hifcpy_process_waitqueue();
}
}  // namespace

void rx_offload_register_hifcpy(rx_offload_hifcpy_fn fn) { rx_offload_hifcpy = fn; }

void offloadif_remote_data_handler(uint8_t* rec, const uint32_t* status) {
  rx_offload_ctxt* c = g_rx_offload_ctxt;
  if (!rec || !status) return;
  rec_put(rec, W6, RX_OFFLOAD_W6_QUEUED.put(rec_word(rec, W6), 0));
  if (!c || !c->data_handler || !RX_OFFLOAD_ST1_STATUSBUF.get(status[1])) return;
  // The frame's status first: the pdev index comes from the ring's record.
  const uint32_t w3 = rec_word(rec, W3), w4 = rec_word(rec, W4);
  const uint32_t pdev_idx = RX_OFFLOAD_W3_PDEV.get(w3);
  if (!pdev_index_ok(pdev_idx)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "offloadif_remote_data_handler: pdev index %u refused, frame goes on", pdev_idx, 0, 0);
    return;
  }
  uint32_t code = RX_OFFLOAD_ST1_KIND.get(status[1]) ? CODE_KIND_1 : CODE_KIND_0;
  uint32_t decision = RX_OFFLOAD_DELIVER;
  // The frame lies in host memory: the manager decides from the status
  // alone whether it needs the copy (decision 3).
  if (c->statusbuf_handler)
    decision = c->statusbuf_handler(RX_OFFLOAD_W4_VAL5.get(w4), RX_OFFLOAD_W4_VAL16.get(w4), RX_OFFLOAD_W4_TID.get(w4),
                                    nullptr, 0, RX_OFFLOAD_W3_MSDU_LEN.get(w3), &code);
  WLAN_MSG(MSG_LEGACY_LOW, "offloadif_remote_data_handler: decision %u code %u", decision, code & 1, 0);
  if (decision > RX_OFFLOAD_INSPECT || decision == RX_OFFLOAD_CONSUMED) {
    // Nothing is consumed unseen: the frame goes its normal way.
    WLAN_MSG(MSG_LEGACY_ERROR, "offloadif_remote_data_handler: decision %u refused, frame goes on", decision, 0, 0);
    decision = RX_OFFLOAD_DELIVER;
  }
  rec_put(rec, W4, RX_OFFLOAD_W4_CODE.put(w4, code & 1));
  uint32_t w6 = RX_OFFLOAD_W6_DECISION.put(rec_word(rec, W6), decision);
  w6 = RX_OFFLOAD_W6_MARKED.put(w6, (code >> CODE_BIT_MARK) & 1);
  rec_put(rec, W6, w6);
  if (decision == RX_OFFLOAD_DELIVER || decision == RX_OFFLOAD_DELIVER_1) return;
  A_ASSERT(decision == RX_OFFLOAD_INSPECT);
  // Queue the copy.
  auto* e = heap_take<rx_offload_wait_entry>(c->queue_heap, sizeof(rx_offload_wait_entry));
  if (!e) {
    ++c->no_wait_entry;
    WLAN_MSG(MSG_LEGACY_ERROR, "offloadif_remote_data_handler: no wait entry (%u queued), frame goes on", c->queued, 0,
             0);
    rec_put(rec, W6, RX_OFFLOAD_W6_DECISION.put(rec_word(rec, W6), 0));
    return;
  }
  e->next = nullptr;
  memcpy(e->record, rec, RX_OFFLOAD_REC_BYTES);
  *c->wait_tail = e;
  c->wait_tail = &e->next;
  ++c->queued;
  offloadif_hifcpy_process_waitqueue();
  rec_put(rec, W6, RX_OFFLOAD_W6_QUEUED.put(rec_word(rec, W6), 1));
}

void offloadif_hifcpy_process_waitqueue(void) {
  rx_offload_ctxt* c = g_rx_offload_ctxt;
  if (!c || !c->data_handler) return;
  c->busy = 1;
  while (rx_offload_wait_entry* e = c->wait_head) {
    uint32_t len = RX_OFFLOAD_W3_MSDU_LEN.get(rec_word(e->record, W3));
    if (len > RX_OFFLOAD_MAX_COPY) len = RX_OFFLOAD_MAX_COPY;
    auto* cb = heap_take<rx_offload_copy_buf>(c->copy_heap, (uint32_t)offsetof(rx_offload_copy_buf, frame) + len + 1);
    if (!cb) {
      // Left queued until a copy in flight completes and frees its space.
      ++c->no_copy_space;
      WLAN_MSG(MSG_LEGACY_MED, "offload: no copy space, %u queued %u in flight", c->queued, c->copies_in_flight, 0);
      break;
    }
    memcpy(cb->record, e->record, RX_OFFLOAD_REC_BYTES);
    cb->cmpl = {offloadif_hifcpy_cb, cb, nullptr, 0};
    cb->len = (uint16_t)len;
    ++c->copies_in_flight;
    c->wait_head = e->next;
    if (!c->wait_head) c->wait_tail = &c->wait_head;
    --c->queued;
    heap_free(c->queue_heap, e);
    const uint32_t pdev_idx = RX_OFFLOAD_W3_PDEV.get(rec_word(cb->record, W3));
    const uint64_t src = rec_host_addr(cb->record) + frame_offset_bytes(pdev_idx);
    const uint64_t dst = convert_virt_to_phys((uintptr_t)cb->frame);
    const int rc = rx_offload_hifcpy ? rx_offload_hifcpy(dst, src, len, 0, &cb->cmpl) : -1;
    if (rc != 0) {
      // The copy service refused (host memory out of reach, no copy engine):
      // the frame goes on to the host uninspected.
      ++c->copy_refused;
      WLAN_MSG(MSG_LEGACY_ERROR, "offload: copy of %u bytes refused (%d), frame delivered uninspected", len, rc, 0);
      deliver(c, cb->record, RX_OFFLOAD_DELIVER_1, 0);
      heap_free(c->copy_heap, cb);
      --c->copies_in_flight;
    }
  }
  c->busy = 0;
}

void offloadif_hifcpy_cb(void* arg, uint32_t, void*) {
  rx_offload_ctxt* c = g_rx_offload_ctxt;
  auto* cb = static_cast<rx_offload_copy_buf*>(arg);
  if (!c || !cb) return;
  const uint32_t w4 = rec_word(cb->record, W4);
  uint32_t code = 0;
  // The offload manager's hook: (vdev id, TID, peer id, frame, length, status word).
  const uint32_t decision = c->data_handler ? c->data_handler(RX_OFFLOAD_W4_VAL5.get(w4), RX_OFFLOAD_W4_TID.get(w4),
                                                              RX_OFFLOAD_W4_VAL16.get(w4), cb->frame, cb->len, &code)
                                            : RX_OFFLOAD_DELIVER_1;
  A_ASSERT(decision <= RX_OFFLOAD_INSPECT);
  if (decision == RX_OFFLOAD_CONSUMED)
    return_host_buf(c, rec_host_addr(cb->record));
  else
    deliver(c, cb->record, decision, code);
  copy_done(c, cb);
}

// Moves held host buffers into slots the ring's refill request emptied.
void rx_offload_refill_take_held(void) {
  rx_offload_ctxt* c = g_rx_offload_ctxt;
  if (!c || !c->refill) return;
  uint32_t k = 0;
  while (k < c->held_count && refill_put(c->refill, c->held[k])) ++k;
  if (!k) return;
  memmove(c->held, c->held + k, (c->held_count - k) * sizeof c->held[0]);
  c->held_count -= k;
}
