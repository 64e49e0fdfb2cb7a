// Transmit queues of a pdev after the attach: the classes' hardware
// queues, watchdogs, durations and contention values; the burst duration of
// the host (active PPDU duration, under a pdev limit, a duration of 0
// refused); the WMM update (TXOP in 32-µs units, values wider than the
// queue registers refused, the TXOP budget); the class lookup.
#include <gtest/gtest.h>

#include <string>

#include "core/sim_core.h"
#include "os/cmnos_assert.h"
#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "tests/wal/wal_test_util.h"
#include "hw/sim_mac_sched.h"
#include "wal/core/obj/wal_pdev_svc.h"
#include "whal/whal_xmit.h"

namespace {

constexpr uint32_t kNone = 0xffffffffu;

class TxQueues : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kTwoMacs);
    ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
    pdev_ = table_[0];
    ctx_ = static_cast<wal_tx_pdev*>(pdev_->tx_send);
    ASSERT_NE(nullptr, ctx_);
    vdev_.pdev = pdev_;
  }
  wal_txq& Q(uint32_t hwq) { return ctx_->hwq[hwq]; }
  whal_txq Props(uint32_t hwq) {
    whal_txq p{};
    whalGetTxQueueProps(pdev_->mac_ctx, hwq, &p);
    return p;
  }
  void Wmm(uint32_t ac, wal_wmm_ac_params p) {
    EXPECT_TRUE(test_boot::run_on(0, [&] { wal_tx_send_update_wmm_params(&vdev_, ac, &p); }));
  }
  wal_pdev* pdev_ = nullptr;
  wal_tx_pdev* ctx_ = nullptr;
  wal_vdev vdev_{};
};

// Every class on its hardware queue with the watchdog, stall limit,
// durations and contention values of its row.
TEST_F(TxQueues, ClassesTakeTheirQueuesAndParameters) {
  struct Row {
    uint32_t cls, hwq, aifsn, cw_min, cw_max, txop, dur, wdog;
  };
  const Row rows[] = {
      {0, 10, 7, 15, 1023, 0, kNone, 50},   {1, 9, 3, 15, 1023, 0, kNone, 50},   {2, 8, 2, 7, 15, 3008, 3008, 50},
      {3, 7, 2, 3, 7, 1504, 1504, 50},      {4, 6, 2, 3, 7, 1504, 1504, 500},   {5, 5, 3, 15, 1023, 0, kNone, 0},
      {7, 1, 3, 15, 1023, 0, kNone, 0},     {8, 3, 1, 2, 2, 0, kNone, 50},       {9, 2, 1, 15, 15, 0, kNone, 0},
      {10, 4, 2, 511, 511, 0, kNone, 0},
  };
  uint32_t mask = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cls);
    EXPECT_EQ(r.hwq, tx_send_get_hw_queue_num(pdev_, r.cls));
    const wal_txq& q = Q(r.hwq);
    EXPECT_EQ(ctx_, q.ctx);
    EXPECT_EQ(r.cls, q.cls);
    EXPECT_EQ(r.hwq, q.hw_num);
    EXPECT_EQ(4u, q.state);
    EXPECT_EQ(r.wdog, q.wdog_ms);
    EXPECT_EQ(r.wdog ? 300000u : kNone, q.stall_limit_us);
    EXPECT_EQ(r.dur, q.default_dur);
    EXPECT_EQ(r.cls == 7 ? 4000u : r.dur, q.active_dur) << "class 7 starts with a 40000-µs burst";
    EXPECT_EQ(0, q.outstanding);
    EXPECT_EQ(65535u, q.last_post_word);
    EXPECT_EQ(r.cls == 8 ? nullptr : &q.seq_head, q.seq_tail);
    const whal_txq p = Props(r.hwq);
    EXPECT_EQ(r.aifsn, p.aifsn);
    EXPECT_EQ(r.cw_min, p.cw_min);
    EXPECT_EQ(r.cw_max, p.cw_max);
    EXPECT_EQ(r.txop, p.caller_word2);
    mask |= 1u << r.hwq;
  }
  // Classes 6 and 7 start with a 40000-µs burst: a third of it, capped at 4000.
  EXPECT_EQ(0u, tx_send_get_hw_queue_num(pdev_, 6));
  EXPECT_EQ(4000u, Q(0).active_dur);
  EXPECT_EQ(40000u, Q(0).txop_budget);
  EXPECT_EQ(40000u, Q(1).txop_budget);
  // The per-class value and the two selector values of BE (value 1, selector 0).
  EXPECT_EQ(1u, Props(9).param_a);
  EXPECT_EQ(0u, Props(9).caller_word[0]);
  EXPECT_EQ(3u, Props(9).caller_word[1]);
  // The NAN queue of selector 6 takes the first entries.
  EXPECT_EQ(0u, Props(4).caller_word[0]);
  EXPECT_EQ(3u, Props(4).caller_word[1]);
  EXPECT_EQ(mask | 1u, ctx_->hwq_in_use);
}

// The host's burst duration per access category (BE, VI, VO; others do
// nothing), with and without a pdev PPDU duration limit.
TEST_F(TxQueues, BurstDurationSetsTheActiveDuration) {
  struct Case {
    const char* name;
    uint32_t limit, ac, d, hwq, active;
  };
  const Case cases[] = {
      {"2400 is a third", 0, 2, 2400, 8, 800},
      {"15000 is capped", 0, 3, 15000, 7, 4000},
      {"2399 without a limit: the default", 0, 2, 2399, 8, 3008},
      {"BE without a limit: unlimited", 0, 0, 1000, 9, kNone},
      {"limit below the burst", 1000, 2, 2000, 8, 1000},
      {"burst below the limit", 1000, 3, 500, 7, 500},
      {"default below the limit", 5000, 3, 2000, 7, 1504},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdev_->ppdu_dur_limit = c.limit;
    tx_send_set_active_ppdu_duration(pdev_, c.ac, c.d);
    EXPECT_EQ(c.active, Q(c.hwq).active_dur);
    EXPECT_EQ(c.d, Q(c.hwq).burst_copy);
    EXPECT_EQ(c.d, Q(c.hwq).txop_budget);
  }
  // BK (category 1) and categories above 3 have no duration setting.
  const uint32_t bk = Q(10).active_dur;
  tx_send_set_active_ppdu_duration(pdev_, 1, 2400);
  tx_send_set_active_ppdu_duration(pdev_, 5, 2400);
  EXPECT_EQ(bk, Q(10).active_dur);
  EXPECT_EQ(0u, Q(10).burst_copy);
}

// A duration of 0 takes the burst value (0 here); under a pdev limit that
// would leave no active duration: refused, the queue keeps its duration.
TEST_F(TxQueues, ZeroDurationUnderALimitIsRefused) {
  pdev_->ppdu_dur_limit = 0;
  tx_send_set_active_ppdu_duration(pdev_, 2, 3000);
  ASSERT_EQ(1000u, Q(8).active_dur);
  pdev_->ppdu_dur_limit = 2000;
  const int fatals = sim::fatal_count();
  tx_send_set_active_ppdu_duration(pdev_, 2, 0);
  EXPECT_EQ(fatals, sim::fatal_count());
  EXPECT_EQ(1000u, Q(8).active_dur);
  EXPECT_EQ(3000u, Q(8).txop_budget);
  // Without the limit the burst value 0 gives the class default.
  pdev_->ppdu_dur_limit = 0;
  tx_send_set_active_ppdu_duration(pdev_, 2, 0);
  EXPECT_EQ(3008u, Q(8).active_dur);
}

// The WMM update: TXOP 94 x 32 µs restores the VI default, TXOP 0 makes it
// unlimited; the TXOP budget is 2500 for BE, the limit otherwise, and left
// alone in burst mode; the two bytes are kept per category.
TEST_F(TxQueues, WmmUpdateProgramsTheQueue) {
  Wmm(2, {3, 7, 1, 94, 1, 0});
  whal_txq p = Props(8);
  EXPECT_EQ(3u, p.cw_min);
  EXPECT_EQ(7u, p.cw_max);
  EXPECT_EQ(1u, p.aifsn);
  EXPECT_EQ(3008u, p.caller_word2);
  EXPECT_EQ(3008u, Q(8).default_dur);
  EXPECT_EQ(3008u, Q(8).txop_budget);
  EXPECT_EQ(1u, ctx_->ac_byte_a[2]);
  Wmm(2, {3, 7, 1, 0, 0, 1});
  EXPECT_EQ(kNone, Q(8).default_dur);
  EXPECT_EQ(0u, Q(8).txop_budget);
  EXPECT_EQ(1u, ctx_->ac_byte_b[2]);
  // BE (category 0, class 1 on queue 9), then BK (category 1, queue 10).
  Wmm(0, {15, 63, 3, 10, 0, 0});
  EXPECT_EQ(2500u, Q(9).txop_budget);
  EXPECT_EQ(320u, Q(9).default_dur);
  EXPECT_EQ(63u, Props(9).cw_max);
  Wmm(1, {15, 1023, 7, 20, 0, 0});
  EXPECT_EQ(640u, Q(10).txop_budget);
  EXPECT_EQ(7u, Props(10).aifsn);
  // Burst mode keeps the budget.
  ctx_->burst_txop_word |= 1u << 30;
  Wmm(3, {1, 3, 2, 47, 0, 0});
  EXPECT_EQ(1504u, Props(7).caller_word2);
  EXPECT_EQ(0u, Q(7).txop_budget) << "the set-up budget";
}

// Values wider than the queue registers (AIFSN 8 bits, contention windows
// 10 bits) or a TXOP count beyond 16 bits are refused: nothing changes.
TEST_F(TxQueues, WmmUpdateRefusesValuesBeyondTheRegisters) {
  const whal_txq before = Props(8);
  const uint32_t def = Q(8).default_dur;
  const wal_wmm_ac_params bad[] = {
      {1024, 1023, 2, 94, 0, 0}, {3, 1024, 2, 94, 0, 0},     {3, 7, 256, 94, 0, 0},
      {3, 7, 2, 0x10000, 0, 0},  {3, 7, 2, 0x08000000, 0, 0}, {kNone, kNone, kNone, kNone, 0, 0},
  };
  for (const wal_wmm_ac_params& b : bad) {
    Wmm(2, b);
    const whal_txq p = Props(8);
    EXPECT_EQ(before.cw_min, p.cw_min);
    EXPECT_EQ(before.cw_max, p.cw_max);
    EXPECT_EQ(before.aifsn, p.aifsn);
    EXPECT_EQ(before.caller_word2, p.caller_word2);
    EXPECT_EQ(def, Q(8).default_dur);
  }
  // The widest accepted values.
  Wmm(2, {1023, 1023, 255, 0xffff, 0, 0});
  EXPECT_EQ(0xffffu * 32, Q(8).default_dur);
  EXPECT_EQ(255u, Props(8).aifsn);
}

TEST_F(TxQueues, ClassAbove10Asserts) {
  const int before = sim::fatal_count();
  EXPECT_TRUE(test_boot::run_in_thread([&] { tx_send_get_hw_queue_num(pdev_, 11); }, "txq"));
  EXPECT_EQ(before + 1, sim::fatal_count());
  EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find("tx_send_get_hw_queue_num"));
}

}  // namespace

namespace {
namespace sched = sim::hw::mac::sched;

// The queue watchdog: a ring the hang check finds running again leaves the
// pdev alone; a ring stuck in a wait state asks for a pdev reset. Run on the
// queue's transmit thread, as the timer would.
TEST_F(TxQueues, WatchdogResetsThePdevOnlyForAStuckRing) {
  constexpr uint32_t kSelectRing = 0x1300;
  struct Case {
    uint32_t hwq, low, resets;
  };
  const Case cases[] = {{10, 0, 0}, {10, 10, 1}, {9, 15, 1}, {3, 16, 1}, {7, 11, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hwq * 100 + c.low);
    sched::set_debug_state(0, kSelectRing + (c.hwq << 8), c.low, 0);
    const uint32_t before = pdev_->svc.reset_requests;
    EXPECT_TRUE(test_boot::run_on(0, [&] { tx_send_txq_watchdog_hdlr(&Q(c.hwq).wdog_timer, &Q(c.hwq)); }));
    EXPECT_EQ(before + c.resets, pdev_->svc.reset_requests);
    EXPECT_EQ(0u, ctx_->phy_wait_released);
  }
}
}  // namespace
