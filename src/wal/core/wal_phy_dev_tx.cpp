// The per-MAC transmit path attach.
//
// Step 13 of the pdev attach builds the data path's transmit-send context:
//   the eleven logical queues on the MAC's hardware queues (table below) ->
//   command memory (MACs that take descriptor copies) -> record pools sized
//   from the queues' slot counts -> the transmit status ring (arena 0, 64-byte
//   aligned, programmed into the MAC) -> hardware-scheduler rings A, B, C ->
//   three self-generated-frame descriptors per queue of logical queues 0-3 ->
//   the completion DSR and MAC interrupt sources 0x2, 0x8 and 0x800 with the
//   MAC line's controller attach -> PPDU bookkeeping -> descriptor rings ->
//   the PHY-driven send record (a 1520-byte frame to 12:34:56:78:9A:0m and a
//   template descriptor, its handler installed in the PHY).
// Step 16 builds the scheduler context over the same queues and registers
// its thread message 20. Memory is taken once here, never per frame; a
// failed allocation or a missing descriptor is a fatal assert naming the
// step's routine. Nothing is rolled back.
#include "wal/core/wal_phy_dev_tx.h"

#include <string.h>

#include <initializer_list>

#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/halphy_api.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_misc.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread_msg.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "os/wlan_fw_config.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/wal_disa.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_seq.h"
#include "whal/whal_hwsch.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_main.h"
#include "os/whal_reg.h"
#include "whal/whal_regs.h"
#include "whal/whal_reset.h"
#include "whal/whal_xmit.h"
#include "wal/core/zn_wal_phy_dev.h"

CMNOS_ASSERT_FILE("tx_send");

WLAN_BSS wal_tx_pdev* g_tx_send_ctx;
WLAN_BSS tx_send_halphy_ppdu_rec* g_tx_send_halphy_ppdu[2];
WLAN_BSS uint8_t* g_tx_send_halphy_frame[2];
// The PHY-driven send records the first per-MAC table points at.
WLAN_BSS static tx_send_halphy_ppdu_rec g_tx_send_halphy_ppdu_recs[2];

namespace {
// The logical queues in set-up order with their selector and parameters.
struct txq_row {
  uint8_t lq, a, b, c;
  uint16_t d;
};
constexpr txq_row kTxqTable[TX_SEND_LOGICAL_QUEUES] = {
    {5, 3, 4, 4, 0},    {4, 9, 3, 3, 2000}, {3, 1, 3, 3, 600}, {2, 1, 2, 2, 600}, {1, 1, 1, 0, 600}, {0, 1, 0, 1, 600},
    {10, 8, 4, 6, 0},   {6, 2, 4, 3, 300},  {7, 4, 3, 3, 0},   {9, 7, 4, 4, 0},   {8, 5, 3, 3, 50},
};
// The logical queues whose hardware queues make the self-generated set.
constexpr uint8_t kSelfgenQueues[] = {0, 1, 2, 3};

// PPDU bookkeeping: element sizes of the five arrays, the counts of the
// first three (records 1 to 3, the others), the two fixed counts, and the
// records whose 208- and 112-byte elements get an 80-byte block.
constexpr uint32_t kBookElem[TX_SEND_PPDU_ARRAYS] = {32, 120, 208, 112, 24};
constexpr uint8_t kBookCountsWide[3] = {16, 32, 32};
constexpr uint8_t kBookCountsNarrow[3] = {8, 8, 8};
constexpr uint8_t kBookCountD = 12, kBookCountE = 8;
constexpr uint32_t kBookBlockBytes = 80, kBookBlockRecords = 5;
constexpr uint32_t kBookWideFirst = 1, kBookWideLast = 3;

// Descriptor rings: entries and entry size.
struct desc_ring_row {
  uint8_t entries, bytes;
};
constexpr desc_ring_row kDescRings[TX_SEND_DESC_RINGS] = {{64, 24}, {32, 36}, {16, 36}, {32, 36}, {32, 36}};

// The PHY-driven send frame and template descriptor.
constexpr uint8_t kHalphyAddr[5] = {0x12, 0x34, 0x56, 0x78, 0x9a};
constexpr uint32_t kHalphyAddrAt = 4, kHalphyMacAt = 9;
constexpr uint32_t kTmplW0Set = 1u << 22 | 7u << 16, kTmplW0Clear = 3u << 20 | 0xfu << 16;
constexpr uint32_t kTmplW1 = 0xbabababa, kTmplW2 = 0xcafefcfc, kTmplW3 = 0x0000dada, kTmplW15 = 0x12341234;
constexpr uint16_t kTmplW16Low = 0x9991;

// Assert lines of the routines the attach names.
constexpr uint32_t kLineStatusNull = 1010, kLineStatusAlign = 1012;
constexpr uint32_t kLineSelfgenNoDesc = 205, kLineSelfgenNoTxDesc = 208;
constexpr uint32_t kLineHalphyNoDesc = 58, kLineHalphyNoTxDesc = 61;

constexpr uint8_t kTxDescRingSlots = 16;  // 12 queues of 16 slots: the slot index is 8 bits
static_assert(kTxDescRingSlots * WHAL_TX_QUEUES <= 256, "a descriptor ring slot has an 8-bit index");
constexpr uint32_t kSchedTimedQueues = 2, kU16Four = 4, kSchedPpduLimit = 10;
constexpr uint32_t kPoolFlags320 = 9, kPoolDepth320 = 512, kPoolFlags1024Chip = 66, kPoolFlags1024 = 34;

void* mem3(uint32_t size) { return wal_phy_dev_mem_alloc(size); }
// A block of the DMA arena (arena 1) the MAC reads.
void* mem_dma(uint32_t size) { return cmnos_allocram_base(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_FALLBACK, size); }
// The scheduler rings and the PPDU bookkeeping arrays: large data (arena 1,
// else arena 3). On this machine the peer and vdev records are larger than
// on the target, and the general arena would not hold the largest host
// configuration besides them.
void* mem_large(uint32_t size) { return cmnos_allocram_base(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_FALLBACK, size); }
uint8_t* round4(void* p) { return reinterpret_cast<uint8_t*>(((uintptr_t)p + 3) & ~(uintptr_t)3); }

// Points transmit descriptor `d` and local descriptor `l` at `buf` (37-bit
// address, low word then the high bits with `buf_len` from bit 16), gives
// `d` the frame length and copies its first three words into the MSDU bank.
// The transmit descriptor names its local descriptor (a local frame).
void desc_point(wal_tx_pdev* ctx, wal_tx_desc* d, wal_local_frag_desc* l, const void* buf, uint32_t buf_len,
                uint32_t frame_len) {
  const uint64_t pa = convert_virt_to_phys((uintptr_t)buf);
  d->word[0] = (uint32_t)pa;
  d->word[1] = ((uint32_t)(pa >> 32) & TX_DESC_ADDR_HI_BITS) | buf_len << TX_DESC_BUF_LEN_SHIFT;
  d->word[2] = (frame_len << TX_DESC_FRAME_LEN_SHIFT) & TX_DESC_FRAME_LEN_MASK;
  d->word[4] |= WAL_TX_DESC_W4_LOCAL;
  wal_tx_desc_set_msdu_id(d, (uint16_t)tx_send_desc_index(ctx->desc_pool, l));
  wal_tx_msdu_bank_write(ctx->desc_pool, d);
  memset(l, 0, sizeof *l);
  l->paddr_lo = (uint32_t)pa;
  l->len_word = ((uint32_t)(pa >> 32) & TX_DESC_ADDR_HI_BITS) | frame_len << TX_DESC_FRAME_LEN_SHIFT;
  l->frame = static_cast<const uint8_t*>(buf);
}

// A thread-1 transmit descriptor and, unless *local already names the
// buffer's local descriptor, a reserved local descriptor; either missing is
// the routine's assert.
wal_tx_desc* take_desc(wal_tx_pdev* ctx, const char* routine, uint32_t no_desc, uint32_t no_tx_desc,
                       wal_local_frag_desc** local) {
  if (!*local) {
    *local = tx_send_pop_free_desc(ctx->desc_pool);
    if (!*local) cmnos_assert(cmnos_assert_file_, routine, no_desc);
  }
  wal_tx_desc* d = tx_send_alloc_wal_tx_desc(ctx->desc_pool, WAL_TX_THREAD_BE);
  if (!d) cmnos_assert(cmnos_assert_file_, routine, no_tx_desc);
  return d;
}

void tx_send_init_status_ring(wal_tx_pdev* ctx, whal_mac_ctx* mac, uint32_t n) {
  // The completion's hole map has a bit per entry: a larger ring is cut to it.
  if (n > TX_COMPL_MAX_ENTRIES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tx_send_init_status_ring: %u entries, %u used", n, (uint32_t)TX_COMPL_MAX_ENTRIES);
    n = TX_COMPL_MAX_ENTRIES;
  }
  const uint32_t bytes = n * WAL_TX_STATUS_ENTRY_BYTES + WAL_TX_STATUS_EXTRA_BYTES;
  auto* mem = static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_SHARED | CMNOS_ALLOCRAM_NO_ASSERT, bytes));
  if (!mem) cmnos_assert(cmnos_assert_file_, "tx_send_init_status_ring", kLineStatusNull);
  if ((uintptr_t)mem % WAL_TX_STATUS_ALIGN) cmnos_assert(cmnos_assert_file_, "tx_send_init_status_ring", kLineStatusAlign);
  tx_send_status_ring& r = ctx->status;
  r.entries = (uint16_t)n;
  r.read_idx = 0;
  r.word = 0;
  r.mem = mem;
  cmnos_rmutex_init(&r.lock);
  whal_hwsch_setup_status_ring(mac, mem, (uint8_t)n);
  cmnos_cache_clean((uintptr_t)mem, n * WAL_TX_STATUS_ENTRY_BYTES);
  const uint64_t pa = convert_virt_to_phys((uintptr_t)mem);
  whal_wr(mac->mac_regs + WHAL_HWSCH_STATUS_BASE_LO, (uint32_t)pa);
  whal_wr(mac->mac_regs + WHAL_HWSCH_STATUS_BASE_HI, (uint32_t)(pa >> 32) & TX_DESC_ADDR_HI_BITS);
  whal_wr(mac->mac_regs + WHAL_HWSCH_STATUS_SIZE, n);
}

void sched_ring_init(wal_tx_pdev* ctx, tx_send_sched_ring& r, uint32_t entries, uint32_t entry_bytes) {
  r.entries = (uint16_t)entries;
  r.idx = 0;
  r.word = 0;
  r.mem = round4(mem_large(entries * entry_bytes + 4));
  r.ctx = ctx;
}

void tx_send_selfgen_init(wal_tx_pdev* ctx) {
  for (uint8_t lq : kSelfgenQueues) {
    wal_txq& q = ctx->hwq[ctx->logical_to_hw[lq]];
    auto* rec = static_cast<tx_send_selfgen*>(mem3(sizeof(tx_send_selfgen)));
    rec->count = TX_SEND_SELFGEN_DESCS;
    q.selfgen = rec;
    for (uint32_t i = 0; i < TX_SEND_SELFGEN_DESCS; ++i) {
      wal_local_frag_desc* l = nullptr;
      wal_tx_desc* d = take_desc(ctx, "tx_send_selfgen_init", kLineSelfgenNoDesc, kLineSelfgenNoTxDesc, &l);
      rec->desc_id[i] = d->index;
      // Length fields cleared: no buffer length, no frame length.
      desc_point(ctx, d, l, mem_dma(WAL_TX_SELFGEN_FRAME_BYTES), 0, 0);
    }
  }
}

void tx_send_ppdu_book_init(wal_tx_pdev* ctx) {
  auto* books = static_cast<tx_send_ppdu_book*>(mem3(TX_SEND_PPDU_BOOKS * sizeof(tx_send_ppdu_book)));
  for (uint32_t r = 0; r < TX_SEND_PPDU_BOOKS; ++r) {
    tx_send_ppdu_book& b = books[r];
    const uint8_t* abc = (r >= kBookWideFirst && r <= kBookWideLast) ? kBookCountsWide : kBookCountsNarrow;
    const uint8_t counts[TX_SEND_PPDU_ARRAYS] = {abc[0], abc[1], abc[2], kBookCountD, kBookCountE};
    for (uint32_t k = 0; k < TX_SEND_PPDU_ARRAYS; ++k) {
      b.arr[k] = static_cast<uint8_t*>(mem_large(counts[k] * kBookElem[k]));
      b.pair[k][0] = 0;
      b.pair[k][1] = counts[k];
    }
    if (r >= kBookBlockRecords) continue;
    for (uint32_t k : {2u, 3u})
      for (uint32_t e = 0; e < counts[k]; ++e) {
        void* block = mem_large(kBookBlockBytes);
        memcpy(b.arr[k] + e * kBookElem[k], &block, sizeof block);
      }
  }
  ctx->ppdu_book = books;
}

void _tx_send_halphy_ppdu_setup(wal_tx_pdev* ctx, wal_pdev* pdev) {
  const uint32_t mac = pdev->pdev_id & 1;
  tx_send_halphy_ppdu_rec* rec = &g_tx_send_halphy_ppdu_recs[mac];
  *rec = {};
  g_tx_send_halphy_ppdu[mac] = rec;
  ctx->halphy_rec = rec;
  rec->pdev = pdev;
  rec->rec_1024 = _pool_alloc(ctx->pool_1024);
  wal_local_frag_desc* l = nullptr;
  wal_tx_desc* d = take_desc(ctx, "_tx_send_halphy_ppdu_setup", kLineHalphyNoDesc, kLineHalphyNoTxDesc, &l);
  auto* frame = static_cast<uint8_t*>(mem_dma(TX_SEND_HALPHY_FRAME_BYTES));
  g_tx_send_halphy_frame[mac] = frame;
  memcpy(frame + kHalphyAddrAt, kHalphyAddr, sizeof kHalphyAddr);
  frame[kHalphyMacAt] = (uint8_t)pdev->pdev_id;
  desc_point(ctx, d, l, frame, TX_SEND_HALPHY_FRAME_BYTES, WAL_TX_HALPHY_FRAME_LEN);
  rec->desc[0] = d;
  auto* t = static_cast<uint32_t*>(mem_dma(WAL_TX_HALPHY_TMPL_BYTES));
  memset(t, 0, WAL_TX_HALPHY_TMPL_BYTES);
  t[0] = (t[0] & ~kTmplW0Clear) | kTmplW0Set;
  t[1] = kTmplW1;
  t[2] = kTmplW2;
  t[3] = kTmplW3;
  t[15] = kTmplW15;
  t[16] = (t[16] & 0xffff0000u) | kTmplW16Low;
  rec->tmpl = t;
  const uint32_t phy = pdev->phy ? pdev->phy->phy_id : mac;
  A_ASSERT(phy < HALPHY_MAX_PHYS);
  halphy_lock_phy(phy);
  halphy_paprd_GetStateById(phy)->xmitTrainingCb = tx_send_halphy_training_frame;
  tx_send_loopback_done_hook = wal_disa_loopback_done;
  halphy_unlock_phy(phy);
  // The further descriptors carry the same buffer and share its local
  // descriptor: the reserved list (68) would not hold 24 per MAC besides
  // the self-generated frames.
  for (uint32_t i = 1; i < TX_SEND_HALPHY_DESCS; ++i) {
    wal_tx_desc* more = take_desc(ctx, "_tx_send_halphy_ppdu_setup", kLineHalphyNoDesc, kLineHalphyNoTxDesc, &l);
    desc_point(ctx, more, l, frame, TX_SEND_HALPHY_FRAME_BYTES, WAL_TX_HALPHY_FRAME_LEN);
    rec->desc[i] = more;
  }
}

uint32_t slot_total(const wal_tx_pdev* ctx) {
  uint32_t n = 0;
  for (const wal_txq& q : ctx->hwq) n += q.slots;
  return n;
}
}  // namespace

bool wal_tx_chip_flag(uint32_t v, uint32_t sub) {
  auto in = [sub](std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids)
      if (id == sub) return true;
    return false;
  };
  if ((int32_t)v <= (int32_t)0x4066ffff) return v == 0x400b0000 || v == 0x400c0000 || v == 0x400e0000;
  if (v == 0x40690000) return true;
  if (v == 0x40680000) return in({517, 486});
  if (v == 0x40670000) return in({469, 470, 471, 473, 474, 494, 417, 420, 441, 444, 445});
  return false;
}

void whalXmitAllocCmemDesc(whal_mac_ctx* mac) {
  whal_tx_state* s = whal_tx_state_of(mac);
  s->cmem_cfg = WAL_TX_CMEM_CFG;
  const uint32_t arena = (mac->mac_id ? WAL_TX_CMEM_ARENA_MAC1 : WAL_TX_CMEM_ARENA_MAC0) | CMNOS_ALLOCRAM_NO_ASSERT;
  const uint32_t sizes[2] = {WAL_TX_CMEM_BASE_BYTES, (uint32_t)s->cmem_desc_count * WAL_TX_CMEM_DESC_BYTES};
  uint8_t** slots[2] = {&s->cmem_base, &s->cmem_descs};
  for (uint32_t i = 0; i < 2; ++i) {
    if (!sizes[i]) continue;  // no descriptor blocks counted: nothing to take
    void* p = cmnos_allocram_base(arena, sizes[i]);
    if (!p) cmnos_assert(cmnos_assert_file_, "whalXmitAllocCmemDesc", __LINE__);
    *slots[i] = round4(p);
    if (mac->flags & WHAL_FLAG_CACHE_CLEAN) cmnos_cache_clean((uintptr_t)*slots[i], sizes[i]);
  }
}

void wal_tx_send_attach(wal_pdev* pdev) {
  whal_mac_ctx* mac = pdev->mac_ctx;
  // Allocate the pdev's transmit context.
  auto* ctx = static_cast<wal_tx_pdev*>(mem3(sizeof(wal_tx_pdev)));
  g_tx_send_ctx = ctx;
  pdev->tx_send = ctx;
  ctx->pdev = pdev;
  ctx->mac = mac;
  memset(ctx->logical_to_hw, TX_SEND_NO_QUEUE, sizeof ctx->logical_to_hw);
  memset(ctx->hw_to_logical, TX_SEND_NO_QUEUE, sizeof ctx->hw_to_logical);
  // Set up each transmit queue.
  for (const txq_row& r : kTxqTable) tx_send_txq_setup(ctx, r.lq, r.a, r.b, r.c, r.d);
  // Descriptor copy memory and the MAC configuration word.
  if (mac->flags & WHAL_FLAG_DESC_COPY) whalXmitAllocCmemDesc(mac);
  whalSetMacCfgWord(mac, 0);
  // The MAC's hardware-scheduler descriptor and extension rings, which the
  // PPDU construction copies each PPDU's sections into: a slot per queue
  // and PPDU in flight.
  {
    constexpr uint32_t section_bytes = kTxDescRingSlots * WHAL_TX_QUEUES * WHAL_PPDU_SECTION_BYTES;
    auto* rings = static_cast<uint8_t*>(mem_dma(section_bytes + kTxDescRingSlots * WHAL_TX_QUEUES * WHAL_PPDU_EXT_BYTES));
    A_ASSERT(rings);
    whal_tx_desc_rings_set(mac, rings, kTxDescRingSlots, rings + section_bytes, kTxDescRingSlots);
  }
  // The descriptor pools over the slot total.
  const uint32_t slots = slot_total(ctx);
  ctx->pool_320 = pool_init_proxy_base_by_arena(WAL_TX_POOL_320, slots, kPoolFlags320, kPoolDepth320,
                                                CMNOS_ARENA_GENERAL, CMNOS_ARENA_GENERAL);
  const bool chip = wal_tx_chip_flag(whal_hw_version, cmnos_plat_soc_id());
  ctx->pool_1024 = pool_init_proxy_base(WAL_TX_POOL_1024, slots, chip ? kPoolFlags1024Chip : kPoolFlags1024);
  // The SoC's descriptor pool.
  A_ASSERT(pdev->soc->tx_soc);
  ctx->desc_pool = pdev->soc->tx_soc;
  // The status ring and the completion state.
  const uint32_t n = (uint16_t)wal_get_mac_core_config_param(WAL_MAC_CFG_WORD, pdev->pdev_id);
  tx_send_init_status_ring(ctx, mac, n);
  tx_send_compl_init(ctx);
  // The scheduler's three rings.
  sched_ring_init(ctx, ctx->ring[0], n + 1, WAL_TX_RING_A_ENTRY);
  sched_ring_init(ctx, ctx->ring[1], n + 1, WAL_TX_RING_BC_ENTRY);
  sched_ring_init(ctx, ctx->ring[2], 4 * n + 1, WAL_TX_RING_BC_ENTRY);
  // Self-generated frames.
  tx_send_selfgen_init(ctx);
  // Index map, cleared bits and the completion-pending timer.
  for (uint32_t i = 0; i < sizeof ctx->idx_map; ++i) ctx->idx_map[i] = (uint8_t)(i / 8);
  memset(ctx->cleared40, 0, sizeof ctx->cleared40);
  cmnos_timer_setfn(&ctx->timer, tx_send_comp_pending_timer_hdlr, pdev);
  ctx->timer_u16 = kU16Four;
  ctx->slot_total = (uint8_t)slots;
  ctx->n_div4 = (uint8_t)(n / 4);
  ctx->n_div8 = (uint8_t)((n / 8) % 128);
  ctx->mode = (g_wal_soc && g_wal_soc->attached) ? 2 : 1;
  ctx->ctrl_word_a |= TX_SEND_CTRL_A_BIT;
  ctx->ctrl_word_b = (ctx->ctrl_word_b & ~TX_SEND_CTRL_B_TOP_MASK) | TX_SEND_CTRL_B_TOP;
  ctx->cfg_word = TX_SEND_CFG_WORD;
  // The completion interrupt and its DSR, and the hardware-scheduler callback.
  cmnos_dsr_attach(pdev->tx_done_line, tx_send_completion_thread_hdlr, pdev);
  cmnos_intr_unmask_inum(pdev->tx_done_line);
  whalEnableInterrupts(mac, WAL_TX_INTR_SRC_A | WAL_TX_INTR_SRC_HWSCH);
  wal_pdev_set_intr_callback(pdev, WAL_TX_INTR_SRC_HWSCH, tx_send_hwsch_intr_hdlr);
  cmnos_isr_attach(pdev->mac_line, 0, pdev);
  cmnos_intr_unmask_inum(pdev->mac_line);
  whalEnableInterrupts(mac, WAL_TX_INTR_SRC_MAC_LINE);
  // The PPDU records.
  tx_send_ppdu_book_init(ctx);
  // The descriptor rings.
  for (uint32_t i = 0; i < TX_SEND_DESC_RINGS; ++i) {
    tx_send_desc_ring& r = ctx->desc_ring[i];
    r.entries = static_cast<uint8_t*>(mem3(kDescRings[i].entries * kDescRings[i].bytes));
    r.index = 0;
    r.size = kDescRings[i].entries;
  }
  cmnos_timer_setfn(&ctx->coex_timer, tx_send_coex_timeout_handler, ctx);
  ctx->coex_u16 = kU16Four;
  // The PHY's PPDU set-up.
  _tx_send_halphy_ppdu_setup(ctx, pdev);
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_tx_send_attach: mac %u, %u slots, %u status entries", pdev->pdev_id, slots, n);
}

void wal_tx_sched_attach(wal_pdev* pdev) {
  auto* ctx = static_cast<wal_tx_pdev*>(pdev->tx_send);
  A_ASSERT(ctx);
  // Allocate the scheduler context.
  auto* sc = static_cast<tx_sched_ctx*>(mem3(sizeof(tx_sched_ctx)));
  memset(sc, 0, sizeof *sc);
  sc->pdev = pdev;
  // One scheduler queue per class over the class's hardware queue;
  // delayed scheduling (and its wait-queue timer) on classes 0 and 1.
  uint32_t slots = 0;
  for (uint32_t j = 0; j < TX_SEND_LOGICAL_QUEUES; ++j) {
    tx_sched_queue& q = sc->queue[j];
    q.head = nullptr;
    q.tail = &q.head;
    if (j < kSchedTimedQueues) {
      cmnos_timer_setfn(&q.waitq_timer, tx_sched_waitq_timer_cb, &q);
      q.flags |= TX_SCHED_Q_DELAY_OK;
    }
    const uint8_t hw = ctx->logical_to_hw[j];
    A_ASSERT(hw < TX_SEND_HW_QUEUES);
    q.txq = &ctx->hwq[hw];
    q.limit = q.txq->sched_slots;
    q.pdev = pdev;
    slots += q.limit;
  }
  tx_send_hist_attach(ctx);
  // A scheduling record and a sequence per outstanding sequence.
  sc->cmd_pool = pool_init_proxy_base(WAL_TX_POOL_40, slots, 0);
  ctx->pool_532 = pool_init_proxy_base(TX_SEQ_POOL_NODE_BYTES, slots, 0);
  tx_send_seq_pdev_init(ctx);
  // The retry timer and the PPDU limit.
  cmnos_timer_setfn(&sc->retry_timer, tx_sched_retry_timer_cb, sc);
  sc->ppdu_limit = kSchedPpduLimit;
  // The scheduler's and the PHY's message handlers.
  wlan_thread_msg_handler_register_var_len_buf(TX_SCHED_MSG, tx_sched_msg_handler);
  tx_send_halphy_msgs_register();
  pdev->tx_sched = sc;
}

uint64_t wal_tx_attach_bytes(uint32_t n) {
  uint64_t b = sizeof(wal_tx_pdev) + sizeof(tx_sched_ctx);
  (void)n;  // the scheduler rings are large data
  b += (uint64_t)TX_SEND_PPDU_BOOKS * sizeof(tx_send_ppdu_book);  // the arrays are large data
  for (const desc_ring_row& r : kDescRings) b += (uint64_t)r.entries * r.bytes;
  const uint64_t slots = (uint64_t)TX_SEND_QUEUE_SLOTS * TX_SEND_LOGICAL_QUEUES;
  b += slots * (WAL_TX_POOL_320 + TX_SEQ_POOL_NODE_BYTES + WAL_TX_POOL_40);
  b += 4 * sizeof(tx_send_selfgen);
  b += tx_send_compl_bytes(n);  // the completion's ISR and software status rings
  return b;
}
