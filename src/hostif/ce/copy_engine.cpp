// Copy-engine rings: engine set-up, posting sends and receive buffers, and
// taking back completed entries.
//
// A ring of n entries (a power of two) keeps a software read index (the next
// entry to reap) and a write index (the next entry to post); the hardware
// keeps its own read index in a register. Free entries are
// (read - 1 - write) & (n - 1), so a ring never fills its last entry. Posting
// fills the descriptor at the write index, records the entry's context, and
// writes the advanced write index to the engine's register; reaping walks the
// software read index up to the hardware's.
#include <string.h>

#include "hostif/ce/ce_internal.h"
#include "hwio.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_misc.h"
#include "os/plat_mem_region.h"
#include "os/whal_reg_write.h"
#include "os/wlan_data.h"
#include "tovu.h"

CMNOS_ASSERT_FILE("copy_engine");

WLAN_BSS CE_state* g_ce_state[CE_COUNT];
WLAN_BSS CE_ops g_ce_ops;
WLAN_BSS const ce_plat_ops* g_ce_plat_ops;
WLAN_BSS const ce_wal_ops* g_ce_wal_ops;
WLAN_BSS uint64_t g_ce_bad_paddr;
WLAN_BSS uint64_t g_ce_bad_paddr_with_bit;
WLAN_BSS static uint32_t ce_live_count;
WLAN_BSS static uint8_t ce_first_init_done;

namespace {
// Registers named by the first 17 register slots, in slot order.
constexpr uint32_t k_ce_slot_regs[CE_REG_SLOTS_USED] = {
    CE_SR_BA_LOW, CE_SR_BA_HIGH, CE_SR_SIZE,  CE_DR_BA_LOW, CE_DR_BA_HIGH, CE_DR_SIZE,
    CE_SRC_CTRL,  CE_DST_CTRL,   CE_IE,       CE_HOST_IE,   CE_ERR_IE,     CE_SRC_WM,
    CE_DST_WM,    CE_REG_0x54,   CE_REG_0x6c, CE_SR_WR_IDX, CE_DR_WR_IDX,
};
static_assert(k_ce_slot_regs[CE_SLOT_SR_SIZE] == CE_SR_SIZE && k_ce_slot_regs[CE_SLOT_DR_SIZE] == CE_DR_SIZE,
              "size-register slots");

inline uint32_t ce_rd(const CE_state* ce, uint32_t off) { return ce_reg_rd(ce->ctrl_addr + off); }
inline void ce_wr(const CE_state* ce, uint32_t off, uint32_t v) { ce_reg_wr(ce->ctrl_addr + off, v); }

inline uint32_t ce_ring_free(const CE_ring_state* r) {
  return (ce_ring_sw_index(r) - 1 - r->write_index) & r->nentries_mask;
}

// Physical address of a buffer given by physical address: converted to its
// virtual address for the per-entry record. Firmware memory carries bit 36;
// an address without it that lies (with or without the bit) in a mapped
// region is a broken invariant. Outside every region the address is used
// unchanged (host memory) and the record keeps the no-virtual marker.
uintptr_t ce_check_paddr(uint64_t paddr) {
  uintptr_t v = convert_phys_to_virt(paddr);
  if (!(paddr & CE_FW_PHYS_BIT)) {
    if (v != PLAT_MEM_REGION_NO_VIRT || convert_phys_to_virt(paddr | CE_FW_PHYS_BIT) != PLAT_MEM_REGION_NO_VIRT) {
      g_ce_bad_paddr = paddr;
      g_ce_bad_paddr_with_bit = paddr | CE_FW_PHYS_BIT;
      A_ASSERT_FAIL();
    }
  }
  return v;
}

// Resolves the (low, high) address pair of a post into both addresses.
void ce_resolve_addr(uint32_t lo, uint32_t hi, uint32_t flags, uint64_t* paddr, uintptr_t* vaddr) {
  uint64_t a = (uint64_t)hi << 32 | lo;
  if (flags & CE_FLAG_VIRT_ADDR) {
    *vaddr = (uintptr_t)a;
    *paddr = convert_virt_to_phys((uintptr_t)a);
  } else {
    *paddr = a;
    *vaddr = ce_check_paddr(a);
  }
}

void ce_ctrl_pulse(const CE_state* ce, uint32_t bit) {
  uint32_t c = ce_rd(ce, CE_CTRL);
  ce_wr(ce, CE_CTRL, c | bit);
  ce_wr(ce, CE_CTRL, c & ~bit);
}

// A ring of the host's size: its arrays scale with the host's entry count,
// so memory that runs short refuses the ring (null) instead of asserting.
CE_ring_state* ce_ring_create(CE_state* ce, uint32_t nentries, uint32_t desc_bytes) {
  const uint32_t n = roundup_pwr2(nentries);
  auto* r = static_cast<CE_ring_state*>(A_ALLOCRAM(sizeof(CE_ring_state)));
  r->nentries = n;
  r->nentries_mask = n - 1;
  r->per_entry = static_cast<CE_ring_entry_ctx*>(
      cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, n * (uint32_t)sizeof(CE_ring_entry_ctx)));
  if (ce_is_demux(ce))
    r->owner_mask = static_cast<uint32_t*>(
        cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, n * (uint32_t)sizeof(uint32_t)));
  auto raw = (uintptr_t)cmnos_allocram_base(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_NO_ASSERT,
                                            desc_bytes * n + CE_DESC_RING_ALIGN);
  if (!r->per_entry || (ce_is_demux(ce) && !r->owner_mask) || !raw) {
    CE_ERR("CE %u: no memory for a ring of %u entries", ce->id, n);
    return nullptr;
  }
  r->base_vaddr = reinterpret_cast<uint8_t*>((raw + CE_DESC_RING_ALIGN - 1) & ~(uintptr_t)(CE_DESC_RING_ALIGN - 1));
  r->base_paddr = convert_virt_to_phys((uintptr_t)r->base_vaddr);
  return r;
}

void ce_demux_lock(CE_state* ce, bool demux) {
  if (demux) cmnos_rmutex_lock(&ce->lock);
}
void ce_demux_unlock(CE_state* ce, bool demux) {
  if (demux) cmnos_rmutex_unlock(&ce->lock);
}

// A posting thread of a demultiplexing engine whose queue is long drains it first.
void ce_demux_post_check(CE_state* ce) {
  if (ce_demux_own_count(ce) > CE_DEMUX_DRAIN_AT) CE_demux_drain_own(ce);
}

// Fills the destination descriptor at the write index with a buffer, records
// its entry (and, in demultiplexing mode, its owner) and hands the entry to
// the hardware. The caller has checked that the ring has a free entry.
__attribute__((always_inline)) inline void ce_dst_post(CE_state* ce, uint64_t paddr, const CE_ring_entry_ctx& entry,
                                                       uint32_t owner_mask) {
  CE_ring_state* r = ce->dest_ring;
  const uint32_t w = r->write_index;
  uint8_t* d = r->base_vaddr + w * CE_DST_DESC_BYTES;
  ce_dst_desc_post(d, paddr);
  tovu_mem_dcache_clean((uintptr_t)d, CE_DST_DESC_BYTES);
  r->per_entry[w] = entry;
  if (r->owner_mask) r->owner_mask[w] = owner_mask;
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  ce_ring_write_index_set(r, (w + 1) & r->nentries_mask);
  ce_wr(ce, CE_DR_WR_IDX, r->write_index);
}
}  // namespace

// ---- register access -------------------------------------------------------------

void ce_plat_register(const ce_plat_ops* ops) { g_ce_plat_ops = ops; }
void ce_wal_register(const ce_wal_ops* ops) { g_ce_wal_ops = ops; }

int ce_reg_blocked(void) { return ce_reg_access_blocked(); }
uint32_t ce_reg_read(uint32_t offset) { return ce_reg_rd(offset); }
void ce_reg_write(uint32_t offset, uint32_t value) { ce_reg_wr(offset, value); }


// ---- set-up ---------------------------------------------------------------------

uint32_t roundup_pwr2(uint32_t n) {
  uint32_t p = 1;
  for (uint32_t doublings = 0; p < n; ++doublings) {
    A_ASSERT(doublings < CE_MAX_ROUNDUP_DOUBLINGS);
    p <<= 1;
  }
  return p;
}

CE_state* CE_state_get(uint32_t ce_id) { return ce_state_of(ce_id); }
uint32_t CE_live_engines(void) { return ce_live_count; }

CE_state* _CE_init(uint32_t ce_id, const CE_attr* attr) {
  if (ce_id >= CE_COUNT) return nullptr;
  if (!ce_first_init_done) {
    ce_first_init_done = 1;
    ce_first_init();
    ce_reg_write(CE_GLOBAL_IRQ_ENABLE, CE_GLOBAL_IRQ_ENABLE_ALL);
  }
  if (!attr) return g_ce_state[ce_id];

  CE_state* ce = g_ce_state[ce_id];
  if (!ce) {
    ce = static_cast<CE_state*>(A_ALLOCRAM(sizeof(CE_state)));
    ce->id = ce_id;
    ce->attr_flags = attr->flags;
    ce->ctrl_addr = ce_reg(ce_id, 0);
    ce->state = CE_STATE_READY;
    ce->src_sz_max = (uint16_t)attr->src_sz_max;
    for (uint32_t i = 0; i < CE_REG_SLOTS_USED; ++i) ce->reg_slots[i] = ce->ctrl_addr + k_ce_slot_regs[i];
    ce->src_size_slot = CE_SLOT_SR_SIZE;
    ce->dst_size_slot = CE_SLOT_DR_SIZE;
    cmnos_rmutex_init(&ce->lock);
    g_ce_state[ce_id] = ce;
    ++ce_live_count;
    // Interrupts stay off until a callback is registered. An engine set up
    // again keeps its enables: its callbacks are still registered.
    ce_wr(ce, CE_IE, 0);
  } else {
    // A pipe set up again must keep its transfer limit.
    A_ASSERT(ce->src_sz_max == (uint16_t)attr->src_sz_max);
    if (!ce->src_ring && !ce->dest_ring) ++ce_live_count;  // set up again after a stop
  }

  if (attr->src_nentries && !ce->src_ring) {
    CE_ring_state* r = ce_ring_create(ce, attr->src_nentries, CE_SRC_DESC_BYTES);
    if (!r) return nullptr;
    ce_ctrl_pulse(ce, CE_CTRL_SR_PROG);
    ce_wr(ce, CE_SR_BA_LOW, (uint32_t)r->base_paddr);
    ce_wr(ce, CE_SR_BA_HIGH, (uint32_t)(r->base_paddr >> 32) & CE_ADDR_HIGH_MASK);
    ce_wr(ce, CE_SR_SIZE, r->nentries);
    ce_wr(ce, CE_SRC_CTRL, (ce_rd(ce, CE_SRC_CTRL) & CE_SRC_CTRL_KEEP) | (attr->src_sz_max & CE_SRC_CTRL_MAX_MASK));
    uint32_t wm = ce_rd(ce, CE_SRC_WM) & CE_WM_LOW_MASK;
    ce_wr(ce, CE_SRC_WM, wm | r->nentries);
    ce->src_ring = r;
  }
  if (attr->dest_nentries && !ce->dest_ring) {
    CE_ring_state* r = ce_ring_create(ce, attr->dest_nentries, CE_DST_DESC_BYTES);
    if (!r) return nullptr;
    ce_ctrl_pulse(ce, CE_CTRL_DR_PROG);
    ce_wr(ce, CE_DR_BA_HIGH, ce_rd(ce, CE_DR_BA_HIGH) | CE_DR_BA_HIGH_BIT5);
    ce_wr(ce, CE_DR_BA_LOW, (uint32_t)r->base_paddr);
    ce_wr(ce, CE_DR_BA_HIGH,
          (ce_rd(ce, CE_DR_BA_HIGH) & CE_DR_BA_HIGH_KEEP) | ((uint32_t)(r->base_paddr >> 32) & CE_ADDR_HIGH_MASK));
    ce_wr(ce, CE_DR_SIZE, r->nentries);
    ce_wr(ce, CE_DST_WM, r->nentries & CE_WM_LOW_MASK);
    ce->dest_ring = r;
  }
  if (ce_is_demux(ce) && !ce_demux_queues_create(ce)) return nullptr;
  return ce;
}

static void CE_stop(CE_state* ce) {
  if (!ce) return;
  bool had_rings = ce->src_ring || ce->dest_ring;
  ce->send_cb = nullptr;
  ce->send_context = nullptr;
  ce->recv_cb = nullptr;
  ce->recv_context = nullptr;
  ce->watermark_cb = nullptr;
  ce->wm_context = nullptr;
  ce_irq_enable_update(ce);
  ce->src_ring = nullptr;
  ce->dest_ring = nullptr;
  ce_wr(ce, CE_IS, CE_IS_CLEAR_ALL);
  if (had_rings && ce_live_count) --ce_live_count;
}

// ---- posting -------------------------------------------------------------------

int _CE_send(CE_state* ce, void* ctx, uint32_t addr_lo, uint32_t addr_hi, uint32_t nbytes, uint32_t transfer_id,
             uint32_t flags) {
  A_ASSERT(ce && ce->src_ring);
  uint64_t paddr;
  uintptr_t vaddr;
  ce_resolve_addr(addr_lo, addr_hi, flags, &paddr, &vaddr);

  const bool demux = ce_is_demux(ce);
  ce_demux_lock(ce, demux);
  if (demux) ce_demux_post_check(ce);
  CE_ring_state* r = ce->src_ring;
  if (ce_ring_free(r) == 0) {
    if (!demux) _CE_per_engine_handler(ce->id, nullptr);
    if (ce_ring_free(r) == 0) {
      ce_demux_unlock(ce, demux);
      return -1;
    }
  }
  const uint32_t w = r->write_index;
  uint8_t* d = r->base_vaddr + w * CE_SRC_DESC_BYTES;
  ce_src_desc f;
  f.addr = paddr;
  f.nbytes = nbytes;
  f.transfer_id = transfer_id;
  // Gather comes from the send flag alone, byte swap from the engine's attribute alone.
  f.byte_swap = (ce->attr_flags & CE_ATTR_BYTE_SWAP) != 0;
  f.gather = (flags & CE_SEND_FLAG_GATHER) != 0;
  ce_src_desc_encode(d, f);
  tovu_mem_dcache_clean((uintptr_t)d, CE_SRC_DESC_BYTES);
  r->per_entry[w] = {ctx, 0, vaddr};
  if (demux) r->owner_mask[w] = wlan_thread_self_mask();

  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  ce_ring_write_index_set(r, (w + 1) & r->nentries_mask);
  ce_wr(ce, CE_SR_WR_IDX, r->write_index);

  if (ce_ring_free(r) <= CE_HOST_NOT_DRAINING_FREE) ce_wal_host_not_draining(1);
  ce_demux_unlock(ce, demux);
  return 0;
}

static uint32_t CE_sendlist_max(void) { return CE_SENDLIST_MAX_REPORTED; }
static void CE_sendlist_init(CE_sendlist* list) { list->num_items = 0; }

void _CE_sendlist_buf_add(CE_sendlist* list, uint32_t lo, uint32_t hi, uint32_t nbytes_flags) {
  A_ASSERT(list->num_items < CE_SENDLIST_MAX);
  list->item[list->num_items++] = {0, lo, hi, nbytes_flags};
}

int _CE_sendlist_send(CE_state* ce, void* ctx, CE_sendlist* list, uint32_t transfer_id) {
  A_ASSERT(ce && ce->src_ring && list);
  const uint32_t items = list->num_items;
  A_ASSERT(items > 0 && items <= CE_SENDLIST_MAX && items < ce->src_ring->nentries);
  for (uint32_t i = 0; i < items; ++i) A_ASSERT(list->item[i].reserved == 0);

  const bool demux = ce_is_demux(ce);
  ce_demux_lock(ce, demux);
  if (ce_ring_free(ce->src_ring) < items) {
    if (!demux) _CE_per_engine_handler(ce->id, nullptr);
    if (ce_ring_free(ce->src_ring) < items) {
      ce_demux_unlock(ce, demux);
      return -1;
    }
  }
  for (uint32_t i = 0; i < items; ++i) {
    const CE_sendlist_item& it = list->item[i];
    const bool last = i + 1 == items;
    uint32_t flags = it.nbytes_flags >> 16;
    flags = last ? (flags & ~CE_SEND_FLAG_GATHER) : (flags | CE_SEND_FLAG_GATHER);
    int rc = _CE_send(ce, last ? ctx : CE_SENDLIST_ITEM_CTXT, it.addr_lo, it.addr_hi, it.nbytes_flags & 0xffff,
                      transfer_id, flags);
    A_ASSERT(rc == 0);
  }
  ce_demux_unlock(ce, demux);
  return 0;
}

int _CE_recv_buf_enqueue(CE_state* ce, void* ctx, uint32_t flags, uint32_t reserved, uint32_t lo, uint32_t hi) {
  A_ASSERT(ce && ce->dest_ring);
  uint64_t paddr;
  uintptr_t vaddr;
  ce_resolve_addr(lo, hi, flags, &paddr, &vaddr);

  const bool demux = ce_is_demux(ce);
  ce_demux_lock(ce, demux);
  if (demux) ce_demux_post_check(ce);
  if (vaddr != PLAT_MEM_REGION_NO_VIRT) {
    if (flags & CE_RECV_FLAG_CLEAN_INV) {
      uintptr_t start = vaddr & ~(uintptr_t)(CMNOS_CACHE_LINE_BYTES - 1);
      uintptr_t end = (vaddr + CE_RECV_CLEAN_INV_BYTES + CMNOS_CACHE_LINE_BYTES - 1) &
                      ~(uintptr_t)(CMNOS_CACHE_LINE_BYTES - 1);
      tovu_mem_dcache_clean(start, end - start);
      tovu_mem_dcache_inv(start, end - start);
    } else {
      tovu_mem_dcache_clean(vaddr, CE_RECV_CLEAN_BYTES);
    }
  }
  if (ce_ring_free(ce->dest_ring) == 0) {
    ce_demux_unlock(ce, demux);
    return -1;
  }
  ce_dst_post(ce, paddr, {ctx, flags & ~CE_FLAG_VIRT_ADDR, vaddr}, demux ? wlan_thread_self_mask() : 0);
  ce_demux_unlock(ce, demux);
  return 0;
}

// ---- callbacks and watermarks ------------------------------------------------------

static void CE_send_cb_register(CE_state* ce, CE_send_cb cb, void* arg) {
  ce->send_cb = cb;
  ce->send_context = arg;
  ce_irq_enable_update(ce);
}
static void CE_recv_cb_register(CE_state* ce, CE_recv_cb cb, void* arg) {
  ce->recv_cb = cb;
  ce->recv_context = arg;
  ce_irq_enable_update(ce);
}
static void CE_watermark_cb_register(CE_state* ce, CE_watermark_cb cb, void* arg) {
  ce->watermark_cb = cb;
  ce->wm_context = arg;
  ce_irq_enable_update(ce);
}

static void CE_src_watermarks_set(CE_state* ce, uint32_t high, uint32_t low) {
  uint32_t v = ce_rd(ce, CE_SRC_WM);
  v = (v & CE_WM_LOW_MASK) | high << CE_WM_HIGH_SHIFT;
  ce_wr(ce, CE_SRC_WM, v);
  ce_wr(ce, CE_SRC_WM, v | (low & CE_WM_LOW_MASK));
}
static void CE_dest_watermarks_set(CE_state* ce, uint32_t high, uint32_t low) {
  uint32_t v = ce_rd(ce, CE_DST_WM);
  v = (v & CE_WM_LOW_MASK) | high << CE_WM_HIGH_SHIFT;
  ce_wr(ce, CE_DST_WM, v);
  ce_wr(ce, CE_DST_WM, (v & ~(uint32_t)CE_WM_LOW_MASK) | (low & CE_WM_LOW_MASK));
}

// ---- ring queries and reaping ---------------------------------------------------------

static uint32_t CE_src_free_entries(CE_state* ce) { return ce->src_ring ? ce_ring_free(ce->src_ring) : 0; }
static uint32_t CE_dest_free_entries(CE_state* ce) { return ce->dest_ring ? ce_ring_free(ce->dest_ring) : 0; }
static uint32_t CE_src_pending(CE_state* ce) {
  return ce->src_ring ? ce_ring_delta(ce->src_ring->nentries_mask, ce->src_ring->sw_index, ce_hw_src_read_index(ce))
                      : 0;
}
static uint32_t CE_dest_pending(CE_state* ce) {
  return ce->dest_ring
             ? ce_ring_delta(ce->dest_ring->nentries_mask, ce->dest_ring->sw_index, ce_hw_dest_read_index(ce))
             : 0;
}

bool ce_recv_drop_empty(CE_state* ce, uint32_t hw_index) {
  CE_ring_state* r = ce->dest_ring;
  if (!r || ce_reg_blocked()) return false;
  const uint32_t i = r->sw_index;
  const uint32_t done = ce_ring_delta(r->nentries_mask, i, hw_index & r->nentries_mask);
  const uint32_t posted = ce_ring_delta(r->nentries_mask, i, ce_ring_write_index(r));
  if (done == 0 || done > posted) return false;  // not passed by the hardware (or a bad index)
  const uint8_t* d = r->base_vaddr + i * CE_DST_DESC_BYTES;
  tovu_mem_dcache_inv((uintptr_t)d, CE_DST_DESC_BYTES);
  if (ce_dst_desc_nbytes(d) != 0) return false;
  const uint64_t paddr = CE_DESC_ADDR_HI.make(CE_DST_W1_ADDR_HI.get(wlan_get_le32(d + CE_DESC_W1))) |
                         wlan_get_le32(d + CE_DESC_W0);
  const CE_ring_entry_ctx entry = r->per_entry[i];
  const uint32_t owner = r->owner_mask ? r->owner_mask[i] : 0;
  ce_ring_sw_index_set(r, (i + 1) & r->nentries_mask);
  ce->active = 1;
  ++ce->empty_count;
  CE_ERR("CE %u: zero-length host transfer dropped, buffer posted again", ce->id);
  // The entry just reaped leaves room for the buffer at the write index.
  ce_dst_post(ce, paddr, entry, owner);
  return true;
}


// ---- halt, resume, control -------------------------------------------------------------

static void CE_halt(CE_state* ce) {
  ce_wr(ce, CE_CTRL, ce_rd(ce, CE_CTRL) | CE_CTRL_HALT);
  for (uint32_t waited = 0; !ce_reg_blocked() && !(ce_rd(ce, CE_CTRL) & CE_CTRL_HALTED); waited += 10) {
    if (waited >= 10000000) {
      CE_ERR("CE %u: halt not reached", ce->id);
      return;
    }
    tovu_busywait(10);
  }
}
static void CE_resume(CE_state* ce) { ce_wr(ce, CE_CTRL, ce_rd(ce, CE_CTRL) & ~CE_CTRL_HALT); }
static void CE_ring_reset(CE_state* ce) {
  CE_halt(ce);
  ce_ctrl_pulse(ce, CE_CTRL_SR_PROG);
  ce_ctrl_pulse(ce, CE_CTRL_DR_PROG);
  CE_resume(ce);
}
static CE_state* CE_handle(CE_state* ce) { return ce; }
static void CE_global_setup(uint32_t addr_lo, uint32_t addr_hi, uint32_t len_word) {
  ce_reg_write(CE_GLOBAL_SETUP_ADDR_LOW, addr_lo);
  ce_reg_write(CE_GLOBAL_SETUP_ADDR_HIGH, addr_hi & CE_ADDR_HIGH_MASK);
  ce_reg_write(CE_GLOBAL_SETUP_LEN_MODE,
               (len_word & CE_GLOBAL_SETUP_LEN_MASK) |
                   (((len_word >> CE_GLOBAL_SETUP_MODE_SHIFT) & CE_GLOBAL_SETUP_MODE_MASK) << CE_GLOBAL_SETUP_MODE_SHIFT));
}
static uint32_t CE_irq_pending(CE_state* ce) { return ce_rd(ce, CE_IS) & CE_IS_COPY_COMPLETE; }
static void CE_clear_status(CE_state* ce) { ce_wr(ce, CE_IS, CE_IS_COPY_COMPLETE); }
static uint32_t CE_dest_read_index(CE_state* ce) { return ce_hw_dest_read_index(ce); }
static uint32_t CE_src_read_index(CE_state* ce) { return ce_hw_src_read_index(ce); }
static uint32_t CE_is_demux(CE_state* ce) { return ce_is_demux(ce) ? 1 : 0; }
static void CE_dest_ctrl_set(CE_state* ce, uint32_t a, uint32_t b) { ce_wr(ce, CE_DST_CTRL, (a & 3) | (b & 3) << 2); }
static uint32_t CE_dest_ctrl_get(CE_state* ce) { return ce_rd(ce, CE_DST_CTRL) & 3; }

// ---- the operation table ------------------------------------------------------------------

void ce_module_install(void) {
  g_ce_ops.send = _CE_send;
  g_ce_ops.send_cb_register = CE_send_cb_register;
  g_ce_ops.sendlist_max = CE_sendlist_max;
  g_ce_ops.sendlist_init = CE_sendlist_init;
  g_ce_ops.sendlist_buf_add = _CE_sendlist_buf_add;
  g_ce_ops.sendlist_send = _CE_sendlist_send;
  g_ce_ops.recv_buf_enqueue = _CE_recv_buf_enqueue;
  g_ce_ops.recv_cb_register = CE_recv_cb_register;
  g_ce_ops.watermark_cb_register = CE_watermark_cb_register;
  g_ce_ops.src_watermarks_set = CE_src_watermarks_set;
  g_ce_ops.dest_watermarks_set = CE_dest_watermarks_set;
  g_ce_ops.src_free_entries = CE_src_free_entries;
  g_ce_ops.dest_free_entries = CE_dest_free_entries;
  g_ce_ops.src_pending = CE_src_pending;
  g_ce_ops.dest_pending = CE_dest_pending;
  g_ce_ops.completed_recv_next = ce_completed_recv_next;
  g_ce_ops.completed_send_next = ce_completed_send_next;
  g_ce_ops.halt = CE_halt;
  g_ce_ops.resume = CE_resume;
  g_ce_ops.ring_reset = CE_ring_reset;
  g_ce_ops.halt_resume_all = CE_halt_resume_all;
  g_ce_ops.init = _CE_init;
  g_ce_ops.stop = CE_stop;
  g_ce_ops.handle = CE_handle;
  g_ce_ops.misc_irq_setup = CE_misc_irq_setup;
  g_ce_ops.global_setup = CE_global_setup;
  g_ce_ops.demux_handler = CE_demux_handler;
  g_ce_ops.irq_pending = CE_irq_pending;
  g_ce_ops.clear_status = CE_clear_status;
  g_ce_ops.dest_read_index = CE_dest_read_index;
  g_ce_ops.src_read_index = CE_src_read_index;
  g_ce_ops.per_engine_handler = _CE_per_engine_handler;
  g_ce_ops.reg_dump = CE_reg_dump;
  g_ce_ops.is_demux = CE_is_demux;
  g_ce_ops.demux_drain_own = CE_demux_drain_own;
  g_ce_ops.dest_ctrl_set = CE_dest_ctrl_set;
  g_ce_ops.dest_ctrl_get = CE_dest_ctrl_get;
  g_ce_ops.halt_pipe = CE_halt_pipe;
}
