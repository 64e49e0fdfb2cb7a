// The per-MAC transmit path attach, through the whole SoC attach: the
// logical queues on the MAC's hardware queues, pools sized from their slot
// counts, the status ring as the MAC sees it, the scheduler rings, the
// self-generated descriptors, the interrupt bindings, the PPDU bookkeeping,
// the PHY-driven send record of each MAC, the scheduler context, and the
// command memory of MACs that take descriptor copies.
#include <cstring>

#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/halphy_api.h"
#include "hw/sim_hw.h"
#include "os/cmnos_thread_msg.h"
#include "os/plat_mem_region.h"
#include "os/wlan_fw_config.h"
#include "wal/core/wal_phy_dev_tx.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal_test_util.h"
#include "whal/whal_hwsch.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_regs.h"
#include "whal/whal_xmit.h"

namespace {

// Logical queue -> hardware queue: selectors 1, 3 and 9 take the lowest
// free queue from 5 in table order, the others their fixed queue.
constexpr uint8_t kHwOfLogical[TX_SEND_LOGICAL_QUEUES] = {10, 9, 8, 7, 6, 5, 0, 1, 3, 2, 4};
constexpr uint8_t kSelectorOfLogical[TX_SEND_LOGICAL_QUEUES] = {1, 1, 1, 1, 9, 3, 2, 4, 5, 7, 8};

uint32_t mac_reg(uint32_t mac, uint32_t off) {
  return sim::hw::peek(sim::hw::win(g_whal_mac_ctx[mac].mac_regs + off));
}
bool in_region(const void* p, uint32_t region) {
  const plat_mem_region& r = g_plat_mem_region[region];
  return (uintptr_t)p >= r.virt_base && (uintptr_t)p < r.virt_base + r.size;
}

class WalTxAttach : public wal_test::WalFixture {
 protected:
  void Attach(uint32_t version) {
    boot(version);
    // MAC 0 with 64 status entries, MAC 1 with the default 32.
    g_wlan_fw_mac_config[0].word = 64;
    const cmnos_allocram_arena* a0 = cmnos_allocram_get_arena(CMNOS_ARENA_SHARED);
    arena0_before_ = a0->remaining;
    ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
    arena0_after_ = a0->remaining;
  }
  wal_tx_pdev* ctx(uint32_t m) { return static_cast<wal_tx_pdev*>(table_[m]->tx_send); }
  tx_sched_ctx* sched(uint32_t m) { return static_cast<tx_sched_ctx*>(table_[m]->tx_sched); }
  uint32_t arena0_before_ = 0, arena0_after_ = 0;
};

TEST_F(WalTxAttach, QueuesPoolsAndRingsOfEachMac) {
  Attach(wal_test::kTwoMacs);
  for (uint32_t m = 0; m < 2; ++m) {
    SCOPED_TRACE(m);
    wal_tx_pdev* c = ctx(m);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(table_[m], c->pdev);
    const whal_tx_state& ws = g_whal_tx_state[m];
    for (uint32_t lq = 0; lq < TX_SEND_LOGICAL_QUEUES; ++lq) {
      const uint8_t q = kHwOfLogical[lq];
      EXPECT_EQ(q, c->logical_to_hw[lq]) << "logical queue " << lq;
      EXPECT_EQ(lq, c->hw_to_logical[q]);
      EXPECT_EQ(kSelectorOfLogical[lq], ws.txq[q].type);
      EXPECT_EQ(2u, c->hwq[q].slots);
      EXPECT_EQ(1u, whal_hwsch_ring_active(table_[m]->mac_ctx, q)) << "command ring of queue " << (int)q;
    }
    EXPECT_EQ(0u, c->hwq[11].slots) << "queue 11 stays free";
    EXPECT_EQ(0u, whal_hwsch_ring_active(table_[m]->mac_ctx, 11));
    EXPECT_EQ(22u, c->slot_total);
    for (pool_ctxt* p : {c->pool_320, c->pool_532, sched(m)->cmd_pool}) EXPECT_EQ(22u, p->free_count);
    EXPECT_EQ(21u, c->pool_1024->free_count) << "one record went to the PHY-driven send";
    // The status ring: arena 0, 64-byte aligned, programmed into the MAC.
    const uint32_t n = m ? 32 : 64;
    // The completion tracks at most 32 entries (a bit each): 64 are cut to 32.
    const uint32_t st = 32;
    EXPECT_EQ(st, c->status.entries);
    EXPECT_TRUE(in_region(c->status.mem, PLAT_MEM_REGION_HOST_TOP));
    EXPECT_EQ(0u, (uintptr_t)c->status.mem % 64);
    const uint64_t pa = convert_virt_to_phys((uintptr_t)c->status.mem);
    EXPECT_EQ((uint32_t)pa, mac_reg(m, WHAL_HWSCH_STATUS_BASE_LO));
    EXPECT_EQ((uint32_t)(pa >> 32) & 0x1f, mac_reg(m, WHAL_HWSCH_STATUS_BASE_HI));
    EXPECT_EQ(st, mac_reg(m, WHAL_HWSCH_STATUS_SIZE));
    const whal_hwsch_ring& sr = g_whal_hwsch_ring[m][WHAL_HWSCH_STATUS_RING];
    EXPECT_EQ((uintptr_t)c->status.mem, sr.mem);
    EXPECT_EQ(1u, sr.active);
    EXPECT_EQ(0u, sr.prod_idx + sr.cons_idx);
    // Rings A, B, C.
    const uint32_t entries[3] = {n + 1, n + 1, 4 * n + 1};
    for (uint32_t r = 0; r < 3; ++r) {
      EXPECT_EQ(entries[r], c->ring[r].entries);
      EXPECT_EQ(0u, (uintptr_t)c->ring[r].mem % 4);
      EXPECT_EQ(c, c->ring[r].ctx);
    }
    EXPECT_EQ(n / 4, c->n_div4);
    EXPECT_EQ(n / 8, c->n_div8);
    EXPECT_EQ(2u, c->mode);
    EXPECT_EQ(84u, c->cfg_word);
    EXPECT_TRUE(c->ctrl_word_a & (1u << 31));
    EXPECT_EQ(1u, c->ctrl_word_b >> 30);
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(i / 8, c->idx_map[i]);
  }
  // MAC 0's status ring with 64 entries took 64 x 208 + 128 = 13440 bytes of arena 0.
  EXPECT_GE(arena0_before_ - arena0_after_, 13440u + 2 * 22 * 1024u + 32 * 208 + 128);
}

// Three descriptors per hardware queue of logical queues 0 to 3, each with
// its own 18-byte buffer, nothing for the others; the SoC's table holds the
// descriptor's first three words.
TEST_F(WalTxAttach, SelfGeneratedDescriptorsOfLogicalQueuesZeroToThree) {
  Attach(wal_test::kTwoMacs);
  wal_tx_pdev* c = ctx(0);
  const wal_tx_desc_pool* pool = c->desc_pool;
  for (uint32_t q = 0; q < TX_SEND_HW_QUEUES; ++q) {
    const bool in_set = q >= 7 && q <= 10;
    const tx_send_selfgen* s = c->hwq[q].selfgen;
    ASSERT_EQ(in_set, s != nullptr) << "queue " << q;
    if (!s) continue;
    EXPECT_EQ(3u, s->count);
    for (uint32_t i = 0; i < 3; ++i) {
      const wal_tx_desc& d = *wal_tx_desc_at(pool, s->desc_id[i]);
      EXPECT_EQ(s->desc_id[i], d.index);
      // A thread-1 descriptor: after the 83 of thread 0.
      EXPECT_GT(d.index, 83u);
      EXPECT_EQ(0u, d.word[1] >> 16) << "no buffer length";
      EXPECT_EQ(0u, d.word[2]) << "no frame length";
      EXPECT_EQ(0, memcmp(wal_tx_msdu_bank_entry(pool, d.index), d.word, 12));
      EXPECT_NE(0u, d.word[0] | (d.word[1] & 0x1f));
      // A locally generated frame, its MSDU id the index of its local descriptor.
      EXPECT_TRUE(d.word[4] & (1u << 20));
      const wal_local_frag_desc* l = wal_local_frag_desc_at(pool, wal_tx_desc_msdu_id(&d));
      EXPECT_EQ(d.word[0], l->paddr_lo);
    }
    EXPECT_NE(s->desc_id[0], s->desc_id[1]);
    EXPECT_NE(wal_tx_desc_at(pool, s->desc_id[0])->word[0], wal_tx_desc_at(pool, s->desc_id[1])->word[0])
        << "a buffer each";
  }
  // Both MACs: 4 x 3 self-generated and 24 PHY-driven transmit descriptors
  // each from the thread-1 list; local descriptors from the reserved list,
  // one per self-generated frame and one for the PHY-driven buffer.
  EXPECT_EQ(2u * (12 + 24), pool->t1.in_use);
  EXPECT_EQ(2u * (12 + 1), pool->local[3].in_use);
}

// Interrupts: the completion DSR's line, MAC sources 0x2, 0x8 and 0x800,
// the data path's handler on logical bit 0x8; the scheduler's message 20.
TEST_F(WalTxAttach, InterruptsAndTheSchedulersMessage) {
  Attach(wal_test::kTwoMacs);
  for (uint32_t m = 0; m < 2; ++m) {
    const uint32_t want = WAL_TX_INTR_SRC_A | WAL_TX_INTR_SRC_HWSCH | WAL_TX_INTR_SRC_MAC_LINE;
    EXPECT_EQ(want, g_whal_intr_state[m].enabled & want);
    EXPECT_EQ(&tx_send_hwsch_intr_hdlr, table_[m]->intr->handler[3]);
    tx_sched_ctx* s = sched(m);
    for (uint32_t j = 0; j < TX_SEND_LOGICAL_QUEUES; ++j) {
      // Delayed scheduling is allowed on BK and BE only.
      EXPECT_EQ(j < 2 ? 2u : 0u, s->queue[j].flags) << "queue " << j;
      EXPECT_EQ(&ctx(m)->hwq[kHwOfLogical[j]], s->queue[j].txq);
      EXPECT_EQ(2u, s->queue[j].limit);
      EXPECT_EQ(0u, s->queue[j].outstanding);
      EXPECT_EQ(&s->queue[j].head, s->queue[j].tail) << "an empty list";
    }
    EXPECT_EQ(10u, s->ppdu_limit);
  }
  const cmnos_thread_msg_handler& h = g_cmnos_thread_msg_handlers[TX_SCHED_MSG];
  EXPECT_EQ((uint32_t)CMNOS_THREAD_MSG_KIND_BUF, h.kind);
  EXPECT_EQ(&tx_sched_msg_handler, h.fn.buf);
}

// Records 1 to 3 count 16, 32, 32; the others 8, 8, 8; then 12 and 8.
// Only records 0 to 4 give their 208- and 112-byte elements a block.
TEST_F(WalTxAttach, PpduBookkeepingAndDescriptorRings) {
  Attach(wal_test::kTwoMacs);
  wal_tx_pdev* c = ctx(0);
  const uint32_t elem[5] = {32, 120, 208, 112, 24};
  for (uint32_t r = 0; r < TX_SEND_PPDU_BOOKS; ++r) {
    SCOPED_TRACE(r);
    const tx_send_ppdu_book& b = c->ppdu_book[r];
    const bool wide = r >= 1 && r <= 3;
    const uint8_t want[5] = {uint8_t(wide ? 16 : 8), uint8_t(wide ? 32 : 8), uint8_t(wide ? 32 : 8), 12, 8};
    for (uint32_t k = 0; k < 5; ++k) {
      EXPECT_EQ(want[k], b.pair[k][1]);
      ASSERT_NE(nullptr, b.arr[k]);
    }
    for (uint32_t k : {2u, 3u})
      for (uint32_t e = 0; e < want[k]; ++e) {
        void* block;
        memcpy(&block, b.arr[k] + e * elem[k], sizeof block);
        EXPECT_EQ(r < 5, block != nullptr) << "array " << k << " element " << e;
      }
  }
  const uint8_t sizes[5] = {64, 32, 16, 32, 32};
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(sizes[i], c->desc_ring[i].size);
    EXPECT_EQ(0u, c->desc_ring[i].index);
  }
}

// The PHY-driven send of each MAC: a 1520-byte frame to 12:34:56:78:9A:0m
// behind 24 descriptors, the template descriptor's values, the handler in
// the PHY's state and the global hook.
TEST_F(WalTxAttach, PhyDrivenSendRecordOfEachMac) {
  Attach(wal_test::kTwoMacs);
  for (uint32_t m = 0; m < 2; ++m) {
    SCOPED_TRACE(m);
    tx_send_halphy_ppdu_rec* r = g_tx_send_halphy_ppdu[m];
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(table_[m], r->pdev);
    EXPECT_NE(nullptr, r->rec_1024);
    const uint8_t* f = g_tx_send_halphy_frame[m];
    const uint8_t addr[6] = {0x12, 0x34, 0x56, 0x78, 0x9a, (uint8_t)m};
    EXPECT_EQ(0, memcmp(f + 4, addr, 6));
    const uint64_t pa = convert_virt_to_phys((uintptr_t)f);
    for (uint32_t i = 0; i < TX_SEND_HALPHY_DESCS; ++i) {
      const wal_tx_desc* d = r->desc[i];
      ASSERT_NE(nullptr, d) << i;
      EXPECT_EQ((uint32_t)pa, d->word[0]);
      EXPECT_EQ(0x5f00000u | ((uint32_t)(pa >> 32) & 0x1f), d->word[1]);
      EXPECT_EQ(1524u, (d->word[2] >> 16) & 0x3fff);
      EXPECT_EQ(0, memcmp(wal_tx_msdu_bank_entry(ctx(m)->desc_pool, d->index), d->word, 12));
    }
    const uint32_t* t = r->tmpl;
    EXPECT_EQ(1u, (t[0] >> 22) & 1);
    EXPECT_EQ(0u, (t[0] >> 20) & 3);
    EXPECT_EQ(7u, (t[0] >> 16) & 0xf);
    EXPECT_EQ(0xbabababau, t[1]);
    EXPECT_EQ(0xcafefcfcu, t[2]);
    EXPECT_EQ(0x0000dadau, t[3]);
    EXPECT_EQ(0x12341234u, t[15]);
    EXPECT_EQ(0x9991u, t[16] & 0xffff);
    EXPECT_EQ(&tx_send_halphy_training_frame, halphy_paprd_GetStateById(table_[m]->phy->phy_id)->xmitTrainingCb);
  }
}

// Command memory: only MAC handles with descriptor copies, MAC 0 from
// arena 5 and MAC 1 from arena 7.
TEST_F(WalTxAttach, CommandMemoryOnlyWithDescriptorCopies) {
  Attach(0x40030000);  // two MACs with descriptor copies
  for (uint32_t m = 0; m < 2; ++m) {
    ASSERT_TRUE(g_whal_mac_ctx[m].flags & WHAL_FLAG_DESC_COPY);
    EXPECT_EQ(513u, g_whal_tx_state[m].cmem_cfg);
    EXPECT_TRUE(in_region(g_whal_tx_state[m].cmem_base, m ? 7 : 5)) << "MAC " << m;
    EXPECT_EQ(0u, (uintptr_t)g_whal_tx_state[m].cmem_base % 4);
  }
}
TEST_F(WalTxAttach, NoCommandMemoryWithoutDescriptorCopies) {
  Attach(wal_test::kTwoMacs);
  for (uint32_t m = 0; m < 2; ++m) {
    EXPECT_EQ(0u, g_whal_tx_state[m].cmem_cfg);
    EXPECT_EQ(nullptr, g_whal_tx_state[m].cmem_base);
  }
}

// The record pool's chip flag by SoC version and sub-id (the signed
// compare puts versions with the top bit above 0x4066ffff out of the first
// list).
TEST(WalTxChipFlag, ByVersionAndSubId) {
  struct Case {
    uint32_t version, sub;
    bool flag;
  } cases[] = {
      {0x400b0000, 0, true},    {0x400c0000, 0, true},   {0x400e0000, 1, true},  {0x400d0000, 0, false},
      {0x40690000, 0, true},    {0x40680000, 517, true}, {0x40680000, 486, true}, {0x40680000, 469, false},
      {0x40670000, 469, true},  {0x40670000, 445, true}, {0x40670000, 467, false}, {0x40660000, 469, false},
      {0x80000000u, 0, false},  {0x400b0001, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.flag, wal_tx_chip_flag(c.version, c.sub)) << std::hex << c.version << " " << std::dec << c.sub;
}

}  // namespace
