// HTT receive ring configuration and refill.
//
// The host posts empty receive buffers in a ring in its own memory and
// advances a write index there; it describes the ring once (H2T type 2).
// The firmware keeps a shadow ring of half the host ring's length in its own
// memory, copies newly posted buffer addresses into it in batches with the
// HIF memory copy, and hands addresses from it to the lower MAC whenever its
// host-buffer receive ring needs buffers.
//
// The configuration is checked, not trusted: it must be 48 bytes, the first
// one, for one ring whose length is a power of two of at least 2. The
// host's write index is read through a copy that is waited for (a copy that
// does not complete keeps the old index), and an index above the ring
// length is refused with the old one kept. A zero address in the host ring
// is skipped instead of being handed to the lower MAC.
//
// The memory-copy engine (engine 6) is set up here at the first ring
// configuration: without the IP-accelerator offload nothing else sets it up.
#include <stddef.h>
#include <string.h>

#include "hostif/ce/hif.h"
#include "hostif/htt/htt_api.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_timer.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/wal_soc_dp.h"
#include "wal/datapath/datarx/data_rx_module.h"
#include "wal/datapath/rx/wal_rx_ring.h"
#include "wal/datapath/rx/zn_wal_rx_offload.h"

CMNOS_ASSERT_FILE("htt_tgt_rx");

// The lines the assert reasons report, named by the check.
enum : uint32_t {
  LINE_COPY_NOT_RUNNING = 454,  // a shadow-ring copy completion without a copy in flight
  LINE_COPY_TOO_BIG = 456,      // a copy or fill level beyond the shadow ring
  LINE_FILLED_BEYOND = 462,     // a fill level beyond the shadow ring after the copy
  LINE_SLOTS_UNBALANCED = 463,  // filled and free slots that do not add up to the ring
  LINE_GIVEN_BEYOND = 935,      // free slots or fill level beyond the ring after a hand-over
  LINE_GIVEN_UNBALANCED = 937,  // free and filled slots beyond the ring after a hand-over
};

namespace {
constexpr uint32_t HTT_RX_IDX_BUF_BYTES = 64;
constexpr uint32_t HTT_RX_COPY_FLAGS = 8;
constexpr uint32_t HTT_RX_MIN_BATCH = 128;
constexpr uint32_t HTT_RX_IDLE_RETRY_US = 2000;
constexpr uint32_t HTT_RX_IDLE_ARM_FREE = 127;
constexpr uint32_t HTT_RX_FLAG_COPY = 0x100;
constexpr uint32_t HTT_RX_FLAG_FIRST_FILL = 0x200;
constexpr uint32_t HTT_RX_DBG_DONE = 1;
constexpr uint32_t HTT_RX_DBG_START = 2;
constexpr uint32_t HTT_RX_DBG_BUSY = 3;
constexpr uint32_t HTT_RX_DBG_NOTHING = 4;
constexpr uint32_t HTT_PDEV_EVENT_BEFORE = 0x200;
constexpr uint32_t HTT_PDEV_EVENT_AFTER = 0x400;
constexpr uint32_t HTT_RX_ADDR_BYTES = 8;
// Word 6 bits 10-15 -> component mask bits.
constexpr uint8_t htt_rx_component_bit[6] = {2, 3, 0, 1, 4, 5};
// Enable bit i of word 6 -> descriptor part.
constexpr uint8_t htt_rx_part_of_enable[WAL_RX_DESC_PARTS] = {8, 9, 6, 7, 4, 5, 2, 3, 0, 1};

struct htt_tgt_rx_ring_ctxt {
  uint64_t host_ring;
  uint64_t host_idx_addr;
  uint32_t len;
  uint32_t buf_size;
  uint32_t mask;
  uint32_t host_rd;
  uint32_t host_wr;
  uint8_t* idx_buf;
  uint64_t* shadow;
  uint32_t shadow_size;
  uint32_t shadow_mask;
  uint16_t shadow_rd;
  uint16_t shadow_wr;
  uint16_t free_slots;
  uint16_t filled;
  uint16_t in_copy;
  uint16_t flags;
  uint16_t copy_first;
  HIF_CE_memcpy_record copy_rec;
  HIF_CE_memcpy_record idx_rec;
  cmnos_timer timer;
  uint32_t copied;
  uint32_t stop;
  uint32_t skipped_zero;
  uint32_t idx_refused;
  uint8_t parts[WAL_RX_DESC_PARTS + 1];
  uint16_t offsets[WAL_RX_DESC_PARTS];
  uint8_t components;
};
}  // namespace

WLAN_BSS static htt_tgt_rx_ring_ctxt* htt_rx_ring;
WLAN_BSS static uint32_t htt_rx_refill_ctx;

namespace {
void htt_rx_dbg(uint32_t kind, uint32_t count) {
  const htt_tgt_rx_ring_ctxt* r = htt_rx_ring;
  wal_soc_dp_state* soc = wal_soc_dp();
  wal_soc_rx_ring_dbg& d = soc->rx_ring_dbg[soc->rx_ring_dbg_next % WAL_SOC_RX_RING_DBG_RECS];
  soc->rx_ring_dbg_next++;
  d.kind = (uint16_t)kind;
  d.shadow_rd = r->shadow_rd;
  d.shadow_wr = r->shadow_wr;
  d.host_rd = (uint16_t)r->host_rd;
  d.host_wr = (uint16_t)r->host_wr;
  d.free_slots = r->free_slots;
  d.filled = r->filled;
  d.count = count;
}

uint64_t htt_phys_of(const void* p) { return convert_virt_to_phys((uintptr_t)p); }

bool htt_is_pow2(uint32_t v) { return v >= 2 && (v & (v - 1)) == 0; }

void htt_rx_idx_done(void*, uint32_t, void*) {}

// Reads the host's write index; the old one stays when the copy did not
// complete or the value is out of range.
void htt_tgt_rx_host_idx_read(void) {
  htt_tgt_rx_ring_ctxt* r = htt_rx_ring;
  A_ASSERT(r && r->idx_buf);
  r->idx_rec.fn = htt_rx_idx_done;
  r->idx_rec.arg = r;
  if (g_hif_ops.memcpy(htt_phys_of(r->idx_buf), r->host_idx_addr, 4, HIF_MEMCPY_FLAG_WAIT, &r->idx_rec) != 0 ||
      !r->idx_rec.done) {
    WLAN_MSG(MSG_LEGACY_ERROR, "HTT rx: copy of the host write index did not complete, %u kept", r->host_wr);
    return;
  }
  const uint32_t v = wlan_get_le32(r->idx_buf);
  if (v > r->len) {
    ++r->idx_refused;
    WLAN_MSG(MSG_LEGACY_ERROR, "HTT rx: host write index %u above ring length %u refused, %u kept", v, r->len,
             r->host_wr);
    return;
  }
  r->host_wr = v;
}

void htt_tgt_rx_populate_shadow_remote_ring(uint32_t fresh);

void htt_tgt_rx_refill_timer_cb(cmnos_timer*, void*) { htt_tgt_rx_populate_shadow_remote_ring(0); }

void htt_tgt_rx_shadow_ring_refill_comp(void* arg, uint32_t, void*) {
  htt_tgt_rx_ring_ctxt* r = (htt_tgt_rx_ring_ctxt*)arg;
  A_ASSERT_LINE(r && (r->flags & HTT_RX_FLAG_COPY) && r->in_copy, LINE_COPY_NOT_RUNNING);
  A_ASSERT_LINE(r->in_copy <= r->shadow_size && r->filled <= r->shadow_size, LINE_COPY_TOO_BIG);
  // Zero addresses are counted here and skipped when the lower MAC asks.
  for (uint32_t i = 0; i < r->in_copy; ++i)
    if (r->shadow[(r->copy_first + i) & r->shadow_mask] == 0) ++r->skipped_zero;
  r->filled = (uint16_t)(r->filled + r->in_copy);
  r->flags = (uint16_t)(r->flags & ~HTT_RX_FLAG_COPY);
  r->copied += r->in_copy;
  A_ASSERT_LINE(r->filled <= r->shadow_size, LINE_FILLED_BEYOND);
  A_ASSERT_LINE((uint32_t)r->filled + r->free_slots == r->shadow_size, LINE_SLOTS_UNBALANCED);
  htt_rx_dbg(HTT_RX_DBG_DONE, r->in_copy);
  r->in_copy = 0;
  if (r->flags & HTT_RX_FLAG_FIRST_FILL) {
    r->flags = (uint16_t)(r->flags & ~HTT_RX_FLAG_FIRST_FILL);
    for (uint32_t mac = 0; mac < wal_soc_get_pdev_count(); ++mac)
      wal_rx_ring_setup(wal_soc_get_pdev_handle(mac), WAL_RX_RING_REMOTE, r->buf_size, 0, r->parts, r->offsets,
                        r->len / 4 - 1);
  }
  htt_tgt_rx_populate_shadow_remote_ring(1);
}

void htt_tgt_rx_populate_shadow_remote_ring(uint32_t fresh) {
  htt_tgt_rx_ring_ctxt* r = htt_rx_ring;
  cmnos_timer_disarm(&r->timer);
  if (r->stop) return;
  A_ASSERT(r->free_slots <= r->shadow_size && r->shadow_wr < r->shadow_size);
  if (r->flags & HTT_RX_FLAG_COPY) {
    htt_rx_dbg(HTT_RX_DBG_BUSY, r->in_copy);
    return;
  }
  if (!fresh) htt_tgt_rx_host_idx_read();
  const uint32_t avail = (r->host_wr - r->host_rd) & r->mask;
  if (avail == 0) {
    htt_rx_dbg(HTT_RX_DBG_NOTHING, 0xffffffffu);
    if (r->free_slots > HTT_RX_IDLE_ARM_FREE) cmnos_timer_arm(&r->timer, HTT_RX_IDLE_RETRY_US, 0);
    return;
  }
  if (fresh) {
    cmnos_timer_arm(&r->timer, 0, 0);
    return;
  }
  uint32_t n = avail < r->free_slots ? avail : r->free_slots;
  if (n == 0) return;
  if (r->filled && n < HTT_RX_MIN_BATCH) return;
  htt_rx_dbg(HTT_RX_DBG_START, n);
  if (r->shadow_wr + n > r->shadow_size) n = r->shadow_size - r->shadow_wr;
  const uint32_t host_first = r->host_rd;
  r->flags |= HTT_RX_FLAG_COPY;
  r->in_copy = (uint16_t)n;
  r->host_rd = (r->host_rd + n) & r->mask;
  r->free_slots = (uint16_t)(r->free_slots - n);
  r->copy_first = r->shadow_wr;
  r->shadow_wr = (uint16_t)((r->shadow_wr + n) & r->shadow_mask);
  uint64_t* dst = &r->shadow[r->copy_first];
  r->copy_rec.fn = htt_tgt_rx_shadow_ring_refill_comp;
  r->copy_rec.arg = r;
  // The copy is waited for: no thread takes the memory-copy engine's
  // interrupt, so the completion runs inside the call (or, after a time-out,
  // whenever the engine is next serviced; the copy stays in flight till then).
  int rc;
  if (host_first + n > r->len) {
    // The host entries wrap: up to the ring end first, then the rest from its start.
    const uint32_t first = r->len - host_first;
    rc = g_hif_ops.memcpy(htt_phys_of(dst), r->host_ring + (uint64_t)HTT_RX_ADDR_BYTES * host_first,
                          first * HTT_RX_ADDR_BYTES, HTT_RX_COPY_FLAGS, nullptr);
    if (rc == 0)
      rc = g_hif_ops.memcpy(htt_phys_of(dst + first), r->host_ring, (n - first) * HTT_RX_ADDR_BYTES,
                            HTT_RX_COPY_FLAGS | HIF_MEMCPY_FLAG_WAIT, &r->copy_rec);
  } else {
    rc = g_hif_ops.memcpy(htt_phys_of(dst), r->host_ring + (uint64_t)HTT_RX_ADDR_BYTES * host_first,
                          n * HTT_RX_ADDR_BYTES, HTT_RX_COPY_FLAGS | HIF_MEMCPY_FLAG_WAIT, &r->copy_rec);
  }
  if (rc != 0) WLAN_MSG(MSG_LEGACY_ERROR, "HTT rx: copy of %u host ring entries not completed yet", n);
}


// The power-state events of the pdev of MAC `arg`: the event bit, the new
// state in word 2 of the record.
void htt_tgt_rx_handle_pdev_event(void*, wal_pdev_event* ev, void* arg) {
  htt_tgt_rx_ring_ctxt* r = htt_rx_ring;
  const uint32_t mac = (uint32_t)(uintptr_t)arg;
  if (!r || !ev || mac >= wal_soc_get_pdev_count()) return;
  const uint32_t kind = ev->type, new_state = ev->data[1];
  if (kind == HTT_PDEV_EVENT_AFTER) {
    if (new_state == 2) {
      r->flags = (uint16_t)(r->flags & ~(1u << mac));
      htt_tgt_rx_populate_shadow_remote_ring(0);
    }
  } else if (kind == HTT_PDEV_EVENT_BEFORE) {
    if (new_state == 1 || new_state == 3) {
      r->flags = (uint16_t)(r->flags | (1u << mac));
      const uint32_t all = (1u << wal_soc_get_pdev_count()) - 1;
      if ((r->flags & all) == all && !(r->flags & HTT_RX_FLAG_FIRST_FILL)) cmnos_timer_disarm(&r->timer);
    }
  }
}

// Reasons a ring configuration is refused (logged with one value).
constexpr uint32_t HTT_RX_REFUSE_LEN = 1;        // message length
constexpr uint32_t HTT_RX_REFUSE_AGAIN = 2;      // the ring is configured already
constexpr uint32_t HTT_RX_REFUSE_RINGS = 3;      // ring count
constexpr uint32_t HTT_RX_REFUSE_RING_LEN = 4;   // ring length (a power of two of at least 2)
constexpr uint32_t HTT_RX_REFUSE_INIT_IDX = 5;   // initial write index above the ring length
constexpr uint32_t HTT_RX_REFUSE_NO_COPY = 6;    // no memory-copy engine

void htt_rx_refuse(uint32_t why, uint32_t a) {
  ++g_htt_tgt_ctxt->refused;
  WLAN_MSG(MSG_LEGACY_ERROR, "HTT rx: ring configuration refused, reason %u (%u)", why, a);
}
}  // namespace

uint32_t htt_tgt_rx_host_buff_refill_req(void*, uint64_t* out, uint32_t wanted, uint32_t* got, void*) {
  htt_tgt_rx_ring_ctxt* r = htt_rx_ring;
  if (got) *got = 0;
  if (!r || wanted == 0) return 0;
  // Data-stall debug mode 3: the host's buffers are held back.
  for (uint32_t mac = 0; g_wal_soc && mac < g_wal_soc->num_macs && mac < WAL_SOC_MAX_PDEVS; ++mac)
    if (const wal_pdev* p = g_wal_soc->pdev[mac]; p && p->data_stall.mode == WAL_DATA_STALL_MODE_NO_REFILL) return 0;
  if (r->filled == 0) {
    WLAN_MSG(MSG_LEGACY_LOW, "HTT rx: shadow ring empty (rd %u wr %u), copy started", r->shadow_rd, r->shadow_wr);
    htt_tgt_rx_populate_shadow_remote_ring(0);
    return 0;
  }
  A_ASSERT(r->filled <= r->shadow_size && r->shadow_rd < r->shadow_size);
  const uint32_t m = r->filled < wanted ? r->filled : wanted;
  uint32_t given = 0;
  for (uint32_t i = 0; i < m; ++i) {
    uint64_t& a = r->shadow[r->shadow_rd];
    if (a != 0) out[given++] = a;
    a = 0;
    r->shadow_rd = (uint16_t)((r->shadow_rd + 1) & r->shadow_mask);
  }
  __atomic_fetch_add(&wal_soc_dp()->host_buf_count, given, __ATOMIC_RELAXED);
  r->free_slots = (uint16_t)(r->free_slots + m);
  r->filled = (uint16_t)(r->filled - m);
  A_ASSERT_LINE(r->free_slots <= r->shadow_size && r->filled <= r->shadow_size, LINE_GIVEN_BEYOND);
  A_ASSERT_LINE((uint32_t)r->free_slots + r->filled <= r->shadow_size, LINE_GIVEN_UNBALANCED);
  htt_tgt_rx_populate_shadow_remote_ring(0);
  if (got) *got = given;
  return given;
}

void htt_tgt_rx_ring_config(uint8_t* msg, uint32_t len) {
  if (!msg || len != HTT_RX_RING_CFG_BYTES) return htt_rx_refuse(HTT_RX_REFUSE_LEN, len);
  if (htt_rx_ring) return htt_rx_refuse(HTT_RX_REFUSE_AGAIN, 0);
  const uint32_t w0 = wlan_get_le32(msg), w5 = wlan_get_le32(msg + HTT_RX_RING_CFG_OFF_W5),
                 w6 = wlan_get_le32(msg + HTT_RX_RING_CFG_OFF_W6);
  if (HTT_RX_RING_CFG_NUM_RINGS.get(w0) != 1) return htt_rx_refuse(HTT_RX_REFUSE_RINGS, HTT_RX_RING_CFG_NUM_RINGS.get(w0));
  const uint32_t ring_len = HTT_RX_RING_CFG_LEN.get(w5);
  if (!htt_is_pow2(ring_len)) return htt_rx_refuse(HTT_RX_REFUSE_RING_LEN, ring_len);
  const uint32_t init_idx = HTT_RX_RING_CFG_INIT_IDX.get(w6);
  if (init_idx > ring_len) return htt_rx_refuse(HTT_RX_REFUSE_INIT_IDX, init_idx);
  if (!g_hif_ops.memcpy || !g_hif_ops.memcpy_setup) return htt_rx_refuse(HTT_RX_REFUSE_NO_COPY, 0);
  g_hif_ops.memcpy_setup();

  auto* r = (htt_tgt_rx_ring_ctxt*)A_ALLOCRAM(sizeof(htt_tgt_rx_ring_ctxt));
  memset(r, 0, sizeof *r);
  const cmnos_allocram_arena* large = cmnos_allocram_get_arena(CMNOS_ARENA_LARGE);
  const uint32_t arena = large && large->current ? CMNOS_ARENA_LARGE : CMNOS_ARENA_GENERAL;
  const uint32_t s = ring_len / 2;
  auto* idx = (uint8_t*)cmnos_allocram_base(arena, 2 * HTT_RX_IDX_BUF_BYTES);
  r->idx_buf = (uint8_t*)(((uintptr_t)idx + HTT_RX_IDX_BUF_BYTES - 1) & ~(uintptr_t)(HTT_RX_IDX_BUF_BYTES - 1));
  r->shadow = (uint64_t*)cmnos_allocram_base(arena, s * sizeof(uint64_t));
  memset(r->shadow, 0, s * sizeof(uint64_t));
  r->host_idx_addr = wlan_get_le64(msg + HTT_RX_RING_CFG_OFF_IDX_LO);
  r->host_ring = wlan_get_le64(msg + HTT_RX_RING_CFG_OFF_RING_LO);
  r->len = ring_len;
  r->mask = ring_len - 1;
  r->buf_size = HTT_RX_RING_CFG_BUF_SIZE.get(w5);
  r->host_wr = init_idx;
  uint32_t np = 0;
  const uint32_t en = HTT_RX_RING_CFG_ENABLES.get(w6);
  for (uint32_t i = 0; i < WAL_RX_DESC_PARTS; ++i)
    if (en & (1u << i)) r->parts[np++] = htt_rx_part_of_enable[i];
  r->parts[np] = 0xff;
  // Words 7 to 11: offsets of parts (8, 9), (6, 7), (4, 5), (2, 3), (0, 1).
  for (uint32_t w = 0; w < 5; ++w) {
    const uint32_t v = wlan_get_le32(msg + HTT_RX_RING_CFG_OFF_OFFSETS + 4 * w);
    const uint32_t part = 8 - 2 * w;
    r->offsets[part] = (uint16_t)v;
    r->offsets[part + 1] = (uint16_t)(v >> 16);
  }
  const uint32_t comp = HTT_RX_RING_CFG_COMPONENTS.get(w6);
  for (uint32_t i = 0; i < 6; ++i)
    if (comp & (1u << i)) r->components = (uint8_t)(r->components | 1u << htt_rx_component_bit[i]);
  // The shadow ring.
  r->shadow_size = s;
  r->shadow_mask = s - 1;
  r->free_slots = (uint16_t)s;
  r->flags = HTT_RX_FLAG_FIRST_FILL;
  r->stop = 0;
  cmnos_timer_setfn(&r->timer, htt_tgt_rx_refill_timer_cb, r);
  htt_rx_ring = r;
  for (uint32_t mac = 0; mac < wal_soc_get_pdev_count(); ++mac)
    wal_pdev_register_event_handler(wal_soc_get_pdev_handle(mac), htt_tgt_rx_handle_pdev_event, (void*)(uintptr_t)mac,
                                    HTT_PDEV_EVENT_BEFORE | HTT_PDEV_EVENT_AFTER);
  WLAN_MSG(MSG_LEGACY_HIGH, "HTT rx: host ring of %u entries, shadow ring of %u", ring_len, s);
  htt_tgt_rx_populate_shadow_remote_ring(0);
}

void htt_tgt_rx_stop(void) {
  if (!htt_rx_ring) return;
  htt_rx_ring->stop = 1;
  cmnos_timer_disarm(&htt_rx_ring->timer);
}

void htt_tgt_rx_ring_dump(void) {
  const htt_tgt_rx_ring_ctxt* r = htt_rx_ring;
  if (!r) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "shadow_ring: rd-%d,wr-%d,f_s=%d", r->shadow_rd, r->shadow_wr, r->free_slots);
  WLAN_MSG(MSG_LEGACY_HIGH, "shadow_ring: b_a=%d,r_i_p=%d,r_b_c=%d", r->filled, (r->flags & HTT_RX_FLAG_COPY) ? 1 : 0,
           r->in_copy);
  WLAN_MSG(MSG_LEGACY_HIGH, "host_rx_ring(rd-%d, wr-%d) num_host_buf_copied_to_shd_ring(%d)\n", r->host_rd, r->host_wr,
           r->copied);
}

htt_tgt_rx_ring_state htt_tgt_rx_ring_state_get(void) {
  htt_tgt_rx_ring_state s = {};
  if (const htt_tgt_rx_ring_ctxt* r = htt_rx_ring) {
    s.configured = 1;
    s.shadow_size = r->shadow_size;
    s.filled = r->filled;
    s.free_slots = r->free_slots;
    s.host_rd = r->host_rd;
    s.host_wr = r->host_wr;
    s.copied = r->copied;
    s.skipped_zero = r->skipped_zero;
    s.idx_refused = r->idx_refused;
    s.copy_in_flight = (r->flags & HTT_RX_FLAG_COPY) ? 1 : 0;
  }
  return s;
}

// The receive offload's copies of remote-ring frames go through the host
// interface's memory copy; its completion record has the interface's layout.
static_assert(sizeof(rx_offload_copy_cmpl) == sizeof(HIF_CE_memcpy_record) &&
                  offsetof(rx_offload_copy_cmpl, fn) == offsetof(HIF_CE_memcpy_record, fn) &&
                  offsetof(rx_offload_copy_cmpl, arg) == offsetof(HIF_CE_memcpy_record, arg) &&
                  offsetof(rx_offload_copy_cmpl, done) == offsetof(HIF_CE_memcpy_record, done),
              "the offload's copy record is the host interface's");
// The copy is waited for, as the host index's is: the engine is serviced
// from this thread until the copy completes, so the offload's completion
// runs here before the call returns. Without the wait nothing services the
// engine between copies and the completion never comes.
int htt_tgt_rx_offload_hifcpy(uint64_t dst, uint64_t src, uint32_t len, uint32_t flags, rx_offload_copy_cmpl* rec) {
  if (!g_hif_ops.memcpy) return -1;
  return g_hif_ops.memcpy(dst, src, len, flags | HIF_MEMCPY_FLAG_WAIT, reinterpret_cast<HIF_CE_memcpy_record*>(rec));
}

void htt_tgt_rx_init(void) {
  rx_offload_register_hifcpy(htt_tgt_rx_offload_hifcpy);
  htt_tgt_hif_svc_h2t_msg_cb_set(HTT_H2T_MSG_TYPE_RX_RING_CFG, htt_tgt_rx_ring_config);
  wal_rx_register_refill_provider(WAL_RX_BUF_SOURCE_HOST, htt_tgt_rx_host_buff_refill_req, &htt_rx_refill_ctx, nullptr);
  wal_soc_dp()->htt_rx_stop = htt_tgt_rx_stop;
}
