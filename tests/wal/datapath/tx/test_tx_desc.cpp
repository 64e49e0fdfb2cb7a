// Transmit descriptors: the SoC's pool as the SoC attach carves it for 3600
// host descriptors (83 thread-0, 3692 thread-1, 175 local descriptors in
// lists of 51, 24, 32 and 68), the list operations and their count checks,
// the MSDU bank each MAC is programmed with, the 16-bit MSDU id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sim_core.h"
#include "hw/sim_mac_msdu.h"
#include "os/cmnos_assert.h"
#include "os/plat_mem_region.h"
#include "tests/wal/wal_test_util.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"

namespace {

class TxDesc : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kTwoMacs);
    wal_attach_cfg cfg = wal_test::typical_cfg();
    cfg.tx_desc_count = 3600;
    ASSERT_EQ(0u, attach(cfg));
    pool_ = g_wal_soc->tx_soc;
    ASSERT_NE(nullptr, pool_);
  }
  // Runs `body` on WLAN thread `idx`; true when it asserted there.
  static bool asserts_on(uint32_t idx, std::function<void()> body, const char* fn) {
    const int before = sim::fatal_count();
    EXPECT_TRUE(test_boot::run_on(idx, std::move(body)));
    return sim::fatal_count() == before + 1 && std::string(cmnos_assert_reason()).find(fn) != std::string::npos;
  }
  wal_tx_desc_pool* pool_ = nullptr;
};

TEST_F(TxDesc, PoolSizesForThirtySixHundredHostDescriptors) {
  EXPECT_EQ(3600u, pool_->host_desc);
  EXPECT_EQ(83u, pool_->t0_count);
  EXPECT_EQ(3692u, pool_->t1_count);
  EXPECT_EQ(3775u, pool_->total);
  EXPECT_EQ(175u, pool_->local_count);
  const uint8_t lists[4] = {51, 24, 32, 68};
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(lists[k], pool_->local_counts[k]) << k;
  // Every descriptor carries its 1-based index; thread 0's are 1-83.
  for (uint32_t i = 1; i <= 3775; ++i) ASSERT_EQ(i, wal_tx_desc_at(pool_, i)->index);
  EXPECT_EQ(1u, pool_->t0.head->index);
  EXPECT_EQ(0u, pool_->t0.in_use);
  // The pdev attaches took thread-1 descriptors (12 self-generated and 24
  // PHY-driven per MAC), so the list's head lies beyond index 84 + 71.
  EXPECT_EQ(72u, pool_->t1.in_use);
  EXPECT_EQ(84u + 72u, pool_->t1.head->index);
}

// 83 on thread 0, the 84th none; the last freed is the next taken.
TEST_F(TxDesc, ThreadZeroListExhaustsAndReusesTheLastFreed) {
  std::vector<wal_tx_desc*> taken;
  for (uint32_t i = 0; i < 83; ++i) {
    wal_tx_desc* d = tx_send_alloc_wal_tx_desc(pool_, 0);
    ASSERT_NE(nullptr, d) << i;
    EXPECT_EQ(i + 1, d->index);
    taken.push_back(d);
  }
  EXPECT_EQ(nullptr, tx_send_alloc_wal_tx_desc(pool_, 0));
  EXPECT_EQ(nullptr, tx_send_alloc_wal_tx_desc_for_discard(pool_, 0)) << "thread 0 keeps no reserve";
  tx_send_free_wal_tx_desc(pool_, taken[40], 0);
  EXPECT_EQ(82u, pool_->t0.in_use);
  EXPECT_EQ(taken[40], tx_send_alloc_wal_tx_desc(pool_, 0));
  for (wal_tx_desc* d : taken) tx_send_free_wal_tx_desc(pool_, d, 0);
  EXPECT_EQ(0u, pool_->t0.in_use);
}

// Ordinary allocations on thread 1 leave 16 descriptors to discards; a
// discard takes them, then the list is empty.
TEST_F(TxDesc, ThreadOneKeepsAReserveForDiscards) {
  std::vector<wal_tx_desc*> taken;
  while (wal_tx_desc* d = tx_send_alloc_wal_tx_desc(pool_, 1)) taken.push_back(d);
  EXPECT_EQ(3692u - 72u - 16u, taken.size());
  for (uint32_t i = 0; i < 16; ++i) {
    wal_tx_desc* d = tx_send_alloc_wal_tx_desc_for_discard(pool_, 1);
    ASSERT_NE(nullptr, d) << i;
    taken.push_back(d);
  }
  EXPECT_EQ(nullptr, tx_send_alloc_wal_tx_desc_for_discard(pool_, 1));
  EXPECT_EQ(3692u, pool_->t1.in_use);
  // One back: ordinary allocation still waits for the reserve to refill.
  tx_send_free_wal_tx_desc(pool_, taken.back(), 1);
  EXPECT_EQ(nullptr, tx_send_alloc_wal_tx_desc(pool_, 1));
  EXPECT_NE(nullptr, tx_send_alloc_wal_tx_desc_for_discard(pool_, 1));
}

// The free clears word 0, word 5 bit 0, word 11 and word 4 bits 0-18; the
// other words and the index stay.
TEST_F(TxDesc, FreeClearsTheDescriptorsFreeTimeFields) {
  wal_tx_desc* d = tx_send_alloc_wal_tx_desc(pool_, 1);
  ASSERT_NE(nullptr, d);
  const uint16_t index = d->index;
  for (uint32_t w = 0; w < 13; ++w) d->word[w] = 0xffffffffu;
  tx_send_free_wal_tx_desc(pool_, d, 1);
  ASSERT_EQ(d, tx_send_alloc_wal_tx_desc(pool_, 1));
  EXPECT_EQ(index, d->index);
  EXPECT_EQ(0xfff80000u, d->word[4]);
  EXPECT_EQ(0xfffffffeu, d->word[5]);
  EXPECT_EQ(0u, d->word[11]);
  EXPECT_EQ(0xffffffffu, d->word[3]);
  EXPECT_EQ(0xffffffffu, d->word[12]);
}

// The host's MSDU id keeps all 16 bits beside the 14 of word 3.
TEST_F(TxDesc, MsduIdKeepsSixteenBits) {
  wal_tx_desc* d = tx_send_alloc_wal_tx_desc(pool_, 1);
  ASSERT_NE(nullptr, d);
  d->word[3] = 0x2a;  // the bin index stays
  wal_tx_desc_set_msdu_id(d, 0xc123);
  EXPECT_EQ(0xc123u, wal_tx_desc_msdu_id(d));
  EXPECT_EQ(0x0123u, d->word[3] >> 18);
  EXPECT_EQ(0x2au, d->word[3] & 0x3f);
}

// (One assert per test: the first one's reason is the one kept.)
TEST_F(TxDesc, FreeToAListWithNothingInUseAsserts) {
  EXPECT_TRUE(asserts_on(WLAN_THREAD_RT, [this] {
    tx_send_free_wal_tx_desc(pool_, wal_tx_desc_at(pool_, 1), 0);
  }, "tx_send_free_wal_tx_desc"));
}

TEST_F(TxDesc, ThreadValueOtherThanZeroOrOneAsserts) {
  EXPECT_TRUE(asserts_on(WLAN_THREAD_BE, [this] { tx_send_alloc_wal_tx_desc(pool_, 2); }, "tx_send_alloc_wal_tx_desc"));
}

TEST_F(TxDesc, LostDescriptorAsserts) {
  // A list whose head is gone while fewer than all are counted in use.
  EXPECT_TRUE(asserts_on(WLAN_THREAD_RT, [this] {
    pool_->t0.head = nullptr;
    tx_send_alloc_wal_tx_desc(pool_, 0);
  }, "tx_send_alloc_wal_tx_desc"));
}

// "WLAN BE" takes the BE list (24), the other WLAN threads the general list
// (51); each frees to the list of the calling thread.
TEST_F(TxDesc, LocalDescriptorsByThread) {
  struct Case {
    uint32_t thread;
    uint32_t list;
    uint32_t count;
  };
  for (const Case c : {Case{WLAN_THREAD_BE, 1, 24}, Case{WLAN_THREAD_RT, 0, 51}}) {
    SCOPED_TRACE(c.thread);
    std::vector<wal_local_frag_desc*> taken;
    ASSERT_TRUE(test_boot::run_on(c.thread, [&] {
      while (wal_local_frag_desc* d = tx_send_alloc_local_frag_desc(pool_)) taken.push_back(d);
    }));
    EXPECT_EQ(c.count, taken.size());
    EXPECT_EQ(c.count, pool_->local[c.list].in_use);
    ASSERT_TRUE(test_boot::run_on(c.thread, [&] {
      for (wal_local_frag_desc* d : taken) tx_send_free_local_frag_desc(pool_, d);
    }));
    EXPECT_EQ(0u, pool_->local[c.list].in_use);
  }
}

TEST_F(TxDesc, ManagementAndReservedLists) {
  std::vector<wal_local_frag_desc*> taken;
  while (wal_local_frag_desc* d = tx_send_alloc_mgmt_frag_desc(pool_)) taken.push_back(d);
  EXPECT_EQ(32u, taken.size());
  tx_send_free_mgmt_frag_desc(pool_, taken[3]);
  EXPECT_EQ(taken[3], tx_send_alloc_mgmt_frag_desc(pool_));
  // The reserved list: 68, of which the two pdev attaches kept 13 each.
  EXPECT_EQ(26u, pool_->local[3].in_use);
  uint32_t left = 0;
  while (tx_send_pop_free_desc(pool_)) ++left;
  EXPECT_EQ(68u - 26u, left);
  // Local indexes run 1-175 in list order: general, BE, management, reserved.
  EXPECT_EQ(51u + 24u + 1u, tx_send_desc_index(pool_, wal_local_frag_desc_at(pool_, 76)));
}

TEST_F(TxDesc, LocalDescriptorsOutsideAWlanThreadAssert) {
  const int before = sim::fatal_count();
  EXPECT_TRUE(test_boot::run_in_thread([this] { tx_send_alloc_local_frag_desc(pool_); }, "not_wlan"));
  EXPECT_EQ(before + 1, sim::fatal_count());
  EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find("tx_send_alloc_local_frag_desc"));
}

// Each MAC's MSDU bank as the MAC model recorded it: 12-byte entries, one
// per descriptor, the base one entry before the first, so that index 1
// addresses the first entry; the bank entry copies words 0-2.
TEST_F(TxDesc, MsduBankOfEachMac) {
  const uint64_t entry1 = convert_virt_to_phys((uintptr_t)wal_tx_msdu_bank_entry(pool_, 1));
  for (uint32_t m = 0; m < 2; ++m) {
    const sim::hw::mac::MsduBank b = sim::hw::mac::msdu_bank(m);
    EXPECT_LE(1u, b.setups) << m;
    EXPECT_EQ(12u, b.entry_bytes) << m;
    EXPECT_EQ(3775u, b.count) << m;
    EXPECT_EQ(entry1 - 12, b.base) << m;
  }
  wal_tx_desc* d = tx_send_alloc_wal_tx_desc(pool_, 1);
  ASSERT_NE(nullptr, d);
  d->word[0] = 0x11, d->word[1] = 0x22, d->word[2] = 0x33;
  wal_tx_msdu_bank_write(pool_, d);
  const uint64_t at = convert_virt_to_phys((uintptr_t)wal_tx_msdu_bank_entry(pool_, d->index));
  EXPECT_EQ(entry1 + 12ull * (d->index - 1), at);
  const uint32_t want[3] = {0x11, 0x22, 0x33};
  EXPECT_EQ(0, memcmp(want, wal_tx_msdu_bank_entry(pool_, d->index), 12));
}

}  // namespace
