// Burst TXOP per access-category class and the coexistence time-out on a
// one-MAC lower MAC: the burst value, the second and third burst words and
// the active PPDU duration of the BE, BK, VI and VO queues; BK takes no
// burst and keeps its default duration, also under a pdev duration cap.
#include <gtest/gtest.h>

#include "core/sim_core.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"

namespace {

constexpr uint32_t kBk = 0, kBe = 1, kVi = 2, kVo = 3;
constexpr uint32_t kUnlimited = 0xffffffffu;

class TxHooks : public wal_test::WalFixture {
 public:
  void SetUp() override {
    boot(wal_test::kOneMac);
    ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
    pdev_ = table_[0];
    ctx_ = static_cast<wal_tx_pdev*>(pdev_->tx_send);
  }
  wal_txq& Q(uint32_t cls) { return ctx_->hwq[tx_send_get_hw_queue_num(pdev_, cls)]; }
  wal_pdev* pdev_ = nullptr;
  wal_tx_pdev* ctx_ = nullptr;
};

TEST_F(TxHooks, BurstTxopSetsEachClassQueue) {
  struct Want {
    uint32_t burst, second, active;
  };
  struct Row {
    const char* what;
    uint32_t burst, cap;
    Want be, bk, vi, vo;
  } rows[] = {
      {"0xffff: 10000", 0xffff, 0,
       {10000, 10000, 3333}, {10000, 0, kUnlimited}, {10000, 10000, 3333}, {10000, 10000, 3333}},
      {"3000", 3000, 0, {3000, 3000, 1000}, {3000, 0, kUnlimited}, {3000, 3000, 1000}, {3000, 3000, 1000}},
      {"2399 without a cap: the defaults", 2399, 0,
       {2399, 2399, kUnlimited}, {2399, 0, kUnlimited}, {2399, 2399, 3008}, {2399, 2399, 1504}},
      {"2399 under a cap of 2000", 2399, 2000,
       {2399, 2399, 2000}, {2399, 0, 2000}, {2399, 2399, 2000}, {2399, 2399, 1504}},
      {"20000: at most 4000", 20000, 0,
       {20000, 20000, 4000}, {20000, 0, kUnlimited}, {20000, 20000, 4000}, {20000, 20000, 4000}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    pdev_->ppdu_dur_limit = r.cap;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_send_adj_burst_txop(pdev_, r.burst); }));
    const std::pair<uint32_t, Want> want[] = {{kBe, r.be}, {kBk, r.bk}, {kVi, r.vi}, {kVo, r.vo}};
    for (const auto& [cls, w] : want) {
      SCOPED_TRACE(cls);
      EXPECT_EQ(w.burst, Q(cls).burst);
      EXPECT_EQ(w.second, Q(cls).burst_copy);
      EXPECT_EQ(w.second, Q(cls).txop_budget);
      EXPECT_EQ(w.active, Q(cls).active_dur);
    }
  }
  pdev_->ppdu_dur_limit = 0;
}

// The regulatory burst hooks: on a pdev with regulatory byte 0x30 in a
// 5 GHz mode the hooks decide; a zero decision leaves every queue as it
// was, otherwise each class takes the hook's burst (BK its burst value
// only). Another regulatory byte, a 2.4 GHz mode or no hooks: the given
// burst.
struct RegHooks {
  uint32_t decision = 1, asked = 0;
  uint32_t bursts[4] = {3000, 5000, 0xffff, 1200};
};
RegHooks g_reg;
uint32_t reg_decide(wal_pdev*, uint32_t) {
  ++g_reg.asked;
  return g_reg.decision;
}
void reg_bursts(wal_pdev*, uint32_t, uint32_t out[4]) {
  for (uint32_t c = 0; c < 4; ++c) out[c] = g_reg.bursts[c];
}

TEST_F(TxHooks, RegulatoryBurstHooksChooseTheClassBursts) {
  constexpr uint32_t k11a = 0, k11g = 1;  // a 5 GHz and a 2.4 GHz phy mode
  const wal_tx_reg_burst_hooks hooks{reg_decide, reg_bursts};
  struct Row {
    const char* what;
    bool installed;
    uint8_t reg;
    uint32_t mode, decision;
    uint32_t be, bk, vi, vo;  // burst values after a burst of 3000 (2400 before)
    uint32_t be_active;
    uint32_t asked;
  } rows[] = {
      {"the hooks' bursts", true, 0x30, k11a, 1, 3000, 5000, 10000, 1200, 1000, 1},
      {"the hooks decline: unchanged", true, 0x30, k11a, 0, 2400, 2400, 2400, 2400, 800, 1},
      {"another regulatory byte", true, 0x10, k11a, 1, 3000, 3000, 3000, 3000, 1000, 0},
      {"2.4 GHz", true, 0x30, k11g, 1, 3000, 3000, 3000, 3000, 1000, 0},
      {"no hooks", false, 0x30, k11a, 1, 3000, 3000, 3000, 3000, 1000, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    g_reg = RegHooks{};
    g_reg.bursts[0] = 3000;
    g_reg.decision = r.decision;
    wal_tx_register_reg_burst_hooks(nullptr);
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_send_adj_burst_txop(pdev_, 2400); }));
    wal_tx_register_reg_burst_hooks(r.installed ? &hooks : nullptr);
    pdev_->tx_reg_byte = r.reg;
    pdev_->cur_chan.phy_mode = r.mode;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_send_adj_burst_txop(pdev_, 3000); }));
    EXPECT_EQ(r.asked, g_reg.asked);
    EXPECT_EQ(r.be, Q(kBe).burst);
    EXPECT_EQ(r.be, Q(kBe).burst_copy);
    EXPECT_EQ(r.be_active, Q(kBe).active_dur);
    EXPECT_EQ(r.bk, Q(kBk).burst);
    EXPECT_EQ(0u, Q(kBk).burst_copy) << "BK takes no burst";
    EXPECT_EQ(r.vi, Q(kVi).burst);
    EXPECT_EQ(r.vo, Q(kVo).burst);
  }
  wal_tx_register_reg_burst_hooks(nullptr);
  pdev_->tx_reg_byte = 0;
}

// The coexistence time-out lifts the coexistence stop of the scheduler.
TEST_F(TxHooks, CoexTimeoutResumesTheScheduler) {
  tx_sched_ctx* c = nullptr;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] {
    tx_sched_stop_queues(pdev_, TX_SCHED_ALL_CLASSES, TX_SCHED_STOP_COEX);
    c = tx_sched_ctx_of(pdev_);
    EXPECT_EQ(1u << TX_SCHED_STOP_COEX, c->stop_mask);
    ctx_->coex_timer_running = 1;
    tx_send_coex_timeout_handler(&ctx_->coex_timer, ctx_);
    EXPECT_EQ(0u, c->stop_mask);
  }));
  EXPECT_EQ(0u, ctx_->coex_timer_running);
  EXPECT_EQ(1u, ctx_->coex_timeouts);
  EXPECT_TRUE(sim::diag_contains("tx_send_coex_timeout_handler:Scheduler resume"));
}

// PM-bit updates are ordered by their 16-bit sequence number: an equal or
// older number is stale and changes nothing (counted, up to 50); across
// the wrap, 0x0005 after 0xFFF0 is newer and 0xFFF0 after 0x0005 is stale.
TEST_F(TxHooks, PmUpdatesFollowTheirSequenceNumbers) {
  wal_peer* peer = new wal_peer{};
  peer->pdev = pdev_;
  struct Row {
    uint16_t seq;
    uint32_t pm;
    bool applied;
    uint32_t bit_after;
  } rows[] = {
      {0x0010, 1, true, 1},  {0x0010, 0, false, 1}, {0x0009, 0, false, 1}, {0xfff0 - 0x1000, 0, true, 0},
      {0xfff0, 1, true, 1},  {0x0005, 0, true, 0},  {0xfff0, 1, false, 0}, {0x0006, 0, true, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.seq);
    const uint16_t last = peer->tx_pm_seq;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_send_update_peer_pm_state(peer, r.pm, r.seq); }));
    EXPECT_EQ(r.applied ? r.seq : last, peer->tx_pm_seq);
    EXPECT_EQ(r.bit_after, peer->flag_word >> 30 & 1);
    if (!r.applied) EXPECT_NE(0u, g_tx_pm_stale_updates);
    else EXPECT_EQ(0u, g_tx_pm_stale_updates);
  }
  for (int i = 0; i < 60; ++i)
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_send_update_peer_pm_state(peer, 1, 0x0006); }));
  EXPECT_EQ(50u, g_tx_pm_stale_updates) << "the stale count stops at 50";
  delete peer;
}

}  // namespace
