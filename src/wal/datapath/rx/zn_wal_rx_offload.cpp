// Receive offload set-up, the buffer-return record and the recent-address
// table.
//
// While the host sleeps, the offload manager sees received data frames
// before the host does. Frames of the remote ring lie in host memory, so
// offloadif_data_hdlr.cpp copies each chosen one into firmware memory for
// the manager's decision; a frame the manager consumed leaves its host
// buffer in the buffer-return record below, which the remote ring takes
// back through provider 2 at its next refill request.
//
// Each pdev also keeps a small open-addressing table of the source
// addresses of the group-addressed frames the device sent, so that the
// receive path recognises such a frame when it comes back. An entry lives
// while it is added or found again within each aging period; aging leaves
// holes, so every lookup probes the whole table from the hash slot rather
// than only as many slots as are in use.
#include "wal/datapath/rx/zn_wal_rx_offload.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/kheap.h"
#include "os/wlan_data.h"
#include "os/wlan_fw_config.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/datapath/rx/wal_rx_msdu.h"
#include "wal/datapath/rx/zn_wal_rx.h"

CMNOS_ASSERT_FILE("zn_wal_rx_offload");

WLAN_BSS rx_offload_ctxt* g_rx_offload_ctxt;
WLAN_BSS static rx_offload_ctxt rx_offload_ctxt_rec;
WLAN_BSS static rx_offload_refill rx_offload_refill_rec;
WLAN_BSS static const rx_offload_datarx_ops* rx_offload_dr_ops;

namespace {
enum : uint32_t {
  ADDR_TABLE_HDR_BYTES = 56,
  ADDR_LO16_MASK = 0xffff,
  US_PER_MS = 1000,
};
}  // namespace

void rx_offload_register_datarx_ops(const rx_offload_datarx_ops* ops) { rx_offload_dr_ops = ops; }
const rx_offload_datarx_ops* rx_offload_datarx(void) { return rx_offload_dr_ops; }

// ---- set-up and the buffer-return record --------------------------------------------------

void rx_offload_refill_init(rx_offload_refill* refill) {
  A_ASSERT(refill);
  refill->count = RX_OFFLOAD_REFILL_SLOTS;
  refill->slots = (rx_offload_refill_slot*)cmnos_allocram_base(CMNOS_ARENA_GENERAL,
                                                                 RX_OFFLOAD_REFILL_SLOTS * RX_OFFLOAD_REFILL_SLOT_BYTES);
  for (uint32_t i = 0; i < refill->count; ++i) refill->slots[i] = {0, 0, RX_OFFLOAD_SLOT_EMPTY};
  refill->flags = 0;
  // The completion the registration offers is not kept: this provider gives
  // its buffers at once.
  wal_rx_buf_deliver_fn unused = nullptr;
  wal_rx_register_refill_provider(WAL_RX_PROVIDER_OFFLOAD, rx_offload_refill_req, refill, &unused);
}

void rx_offload_module_init(rx_offload_data_fn data_handler, rx_offload_statusbuf_fn statusbuf_handler) {
  if (!g_rx_offload_ctxt) g_rx_offload_ctxt = &rx_offload_ctxt_rec;
  rx_offload_ctxt* c = g_rx_offload_ctxt;
  if (c->data_handler || !data_handler) return;
  c->refill = &rx_offload_refill_rec;
  rx_offload_refill_init(c->refill);
  // Both heaps in the large arena: the copy engine writes the copies there,
  // and it reaches no firmware memory outside the WLAN memory windows.
  c->copy_heap = _kheap_init_ex(CMNOS_ARENA_LARGE, RX_OFFLOAD_COPY_HEAP_BYTES, 0);
  c->queue_heap = _kheap_init_ex(CMNOS_ARENA_LARGE, RX_OFFLOAD_QUEUE_HEAP_BYTES, 0);
  c->wait_head = nullptr;
  c->wait_tail = &c->wait_head;
  c->queued = 0;
  c->copies_in_flight = 0;
  c->busy = 0;
  c->statusbuf_handler = statusbuf_handler;
  c->data_handler = data_handler;
  if (rx_offload_dr_ops && rx_offload_dr_ops->register_remote_cb)
    rx_offload_dr_ops->register_remote_cb(offloadif_remote_data_handler);
  else
    WLAN_MSG(MSG_LEGACY_ERROR, "rx_offload_module_init: no data receive to register with", 0, 0, 0);
}

uint32_t rx_offload_refill_req(void* arg, uint64_t* out, uint32_t max, uint32_t* out_count, void*) {
  auto* r = static_cast<rx_offload_refill*>(arg);
  uint32_t given = 0;
  if (r && out && (r->flags & RX_OFFLOAD_REFILL_HELD)) {
    uint32_t left = 0;
    for (uint32_t i = 0; i < r->count; ++i) {
      rx_offload_refill_slot& s = r->slots[i];
      if (s.state != RX_OFFLOAD_SLOT_FULL) continue;
      if (given == max) {
        ++left;
        break;
      }
      out[given++] = ((uint64_t)s.addr_hi << 32) | s.addr_lo;
      s.state = RX_OFFLOAD_SLOT_EMPTY;
    }
    if (!left) r->flags &= (uint8_t)~RX_OFFLOAD_REFILL_HELD;
    // Buffers held while the record was full take the emptied slots.
    if (given) rx_offload_refill_take_held();
  }
  if (out_count) *out_count = given;
  return given;
}

// ---- the recent-address table ----------------------------------------------------------------

namespace {
rx_offload_addr_table* addr_table_of(wal_pdev* pdev) {
  wal_rx_ctxt* rx = pdev ? wal_rx_ctxt_of(pdev) : nullptr;
  return rx ? static_cast<rx_offload_addr_table*>(rx->offload) : nullptr;
}

uint32_t addr_hash(const rx_offload_addr_table* t, const uint8_t* a) {
  return (wlan_get_le16(a) ^ wlan_get_le16(a + 2) ^ wlan_get_le16(a + 4)) & t->mask;
}

bool addr_matches(const rx_offload_addr_slot& s, uint32_t lo, uint32_t hi16) {
  return (s.hi & RX_OFFLOAD_ADDR_VALID) && s.lo == lo && (s.hi & ADDR_LO16_MASK) == hi16;
}

// The valid slot holding the address, probing all n slots from its hash
// slot: aging leaves holes, so a stored address may sit beyond as many
// slots as are in use.
int32_t addr_lookup(const rx_offload_addr_table* t, const uint8_t* a) {
  const uint32_t lo = wlan_get_le32(a), hi16 = wlan_get_le16(a + 4);
  const uint32_t h = addr_hash(t, a);
  for (uint32_t i = 0; i < t->n; ++i) {
    const uint32_t k = (h + i) & t->mask;
    if (addr_matches(t->entries[k], lo, hi16)) return (int32_t)k;
  }
  return -1;
}
}  // namespace

void rx_offload_attach(wal_pdev* pdev) {
  wal_rx_ctxt* rx = pdev ? wal_rx_ctxt_of(pdev) : nullptr;
  if (!rx || rx->offload) return;
  const uint32_t mac = pdev->pdev_id < WLAN_FW_CFG_MACS ? pdev->pdev_id : 0;
  uint32_t n = (uint32_t)wal_get_mac_core_config_param(WAL_MAC_CFG_HALF2, mac);
  if (!n) n = RX_OFFLOAD_ADDR_DEFAULT_SLOTS;
  A_ASSERT((n & (n - 1)) == 0);
  static_assert(sizeof(rx_offload_addr_table) <= 2 * ADDR_TABLE_HDR_BYTES, "the table header stays small");
  auto* t = (rx_offload_addr_table*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(rx_offload_addr_table));
  memset(t, 0, sizeof *t);
  t->entries = (rx_offload_addr_slot*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, n * sizeof(rx_offload_addr_slot));
  memset(t->entries, 0, n * sizeof(rx_offload_addr_slot));
  t->n = n;
  t->mask = n - 1;
  const uint32_t age = (uint32_t)wal_get_mac_core_config_param(WAL_MAC_CFG_HALF3, mac);
  t->age_ms = age ? age : RX_OFFLOAD_ADDR_DEFAULT_AGE_MS;
  cmnos_timer_setfn(&t->timer, rx_offload_addr_age, t);
  rx->offload = t;
}

int32_t rx_offload_addr_find(wal_pdev* pdev, const uint8_t* addr) {
  const rx_offload_addr_table* t = addr_table_of(pdev);
  if (!t || !addr || !t->used) return -1;
  return addr_lookup(t, addr);
}

uint32_t rx_offload_addr_add(wal_pdev* pdev, const uint8_t* addr) {
  rx_offload_addr_table* t = addr_table_of(pdev);
  if (!t || !addr) return RX_OFFLOAD_ADDR_FULL;
  const int32_t found = addr_lookup(t, addr);
  if (found >= 0) {
    t->entries[found].hi |= RX_OFFLOAD_ADDR_SEEN;
    return 0;
  }
  const uint32_t h = addr_hash(t, addr);
  for (uint32_t i = 0; i < t->n; ++i) {
    rx_offload_addr_slot& s = t->entries[(h + i) & t->mask];
    if (s.hi & RX_OFFLOAD_ADDR_VALID) continue;
    s.lo = wlan_get_le32(addr);
    s.hi = wlan_get_le16(addr + 4) | RX_OFFLOAD_ADDR_VALID | RX_OFFLOAD_ADDR_SEEN;
    if (!t->used) cmnos_timer_arm(&t->timer, (uint64_t)t->age_ms * US_PER_MS, 1);
    ++t->used;
    return 0;
  }
  return RX_OFFLOAD_ADDR_FULL;
}

void rx_offload_addr_age(cmnos_timer*, void* arg) {
  auto* t = static_cast<rx_offload_addr_table*>(arg);
  if (!t) return;
  for (uint32_t i = 0; i < t->n; ++i) {
    rx_offload_addr_slot& s = t->entries[i];
    if (s.hi & RX_OFFLOAD_ADDR_SEEN) {
      s.hi &= ~RX_OFFLOAD_ADDR_SEEN;
    } else if (s.hi & RX_OFFLOAD_ADDR_VALID) {
      s.hi &= ~RX_OFFLOAD_ADDR_VALID;
      if (t->used) --t->used;
    }
  }
  if (!t->used) cmnos_timer_disarm(&t->timer);
}
