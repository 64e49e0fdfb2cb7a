// WMM admission control in virtual time: an admitted medium time of 300 us
// overrun by completions of 200 us, blocked and carried into the next
// period; downgrades to a lower queue made in the block's completion and
// undone by a period with time left; completions that never count.
#include <vector>

#include "os/cmnos_thread.h"
#include "wal/core/interim_swba.h"
#include "wal/core/wal_peer.h"
#include "wal/core/wal_wmm.h"
#include "wal_test_util.h"

namespace {

class WalWmm : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
    cmnos_rmutex_init(&peer_.lock);
    Reset();
  }
  // A station vdev and its access point's peer with TIDs 0 to 7 on their
  // category's queue (video 2, voice 3); no admission context yet.
  void Reset() {
    if (wal_wmmac_ctx_of(&peer_)) {
      ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { wal_wmm_params_peer_handle_free(&peer_); }));
    }
    vdev_.type = WAL_VDEV_TYPE_STA;
    vdev_.pdev = table_[0];
    peer_.vdev = &vdev_;
    peer_.pdev = table_[0];
    for (uint32_t t = 0; t < 8; ++t) {
      tid_[t].peer = &peer_;
      tid_[t].tid_word = (uint16_t)(t | Queue(t) << WAL_TID_WORD_QUEUE_SHIFT);
      tid_[t].next = t < 7 ? &tid_[t + 1] : nullptr;
    }
    peer_.active_head = &tid_[0];
    peer_.active_tail = &tid_[7];
    cfg_ = wal_vdev_cfg_of(&vdev_);
    ASSERT_TRUE(cfg_);
    *cfg_ = {};
    interim_swba = {};
  }
  void TearDown() override { Reset(); }
  static uint32_t Queue(uint32_t tid) { return tid >= 6 ? 3 : tid >= 4 ? 2 : 1; }
  uint32_t QueueOf(uint32_t tid) const {
    return (tid_[tid].tid_word & WAL_TID_WORD_QUEUE_MASK) >> WAL_TID_WORD_QUEUE_SHIFT;
  }
  void Update(uint32_t ac, uint32_t medium, uint32_t action) {
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_wmmac_update(&peer_, ac, medium, action); }));
    ASSERT_TRUE(sim::wait_idle());
  }
  void Complete(uint32_t tid, uint32_t us, uint32_t status = 0) {
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { wal_wmmac_process_tx_complete(&tid_[tid], us, status); }));
  }
  void NextPeriod() {
    sim::clock_advance_us(WAL_WMMAC_PERIOD_US);
    ASSERT_TRUE(sim::wait_idle());
  }
  const wal_wmmac_ac_rec& Rec(uint32_t ac) { return wal_wmmac_ctx_of(&peer_)->ac[ac - WAL_WMM_AC_VI]; }
  wal_vdev vdev_{};
  wal_peer peer_{};
  wal_peer_tid tid_[8] = {};
  wal_vdev_cfg* cfg_ = nullptr;
};

// 300 us admitted, 200 us per completion: the second completion exceeds
// the category and blocks voice; the next period starts with the 100 us
// overrun, lifts the block, and the first 200 us of it exceed again.
TEST_F(WalWmm, OverrunBlocksAndCarriesIntoTheNextPeriod) {
  cfg_->acm[WAL_WMM_AC_VO] = 1;
  Update(WAL_WMM_AC_VO, 300, WAL_WMMAC_MODE_BLOCK);
  ASSERT_TRUE(wal_wmmac_ctx_of(&peer_));
  EXPECT_EQ(300u, Rec(WAL_WMM_AC_VO).admitted);
  Complete(6, 200);
  EXPECT_EQ(0u, Rec(WAL_WMM_AC_VO).exceeded);
  EXPECT_EQ(0u, interim_swba.block_enables);
  EXPECT_TRUE(tid_[6].flags & WAL_TID_F_ADMITTED);
  Complete(7, 200);
  EXPECT_EQ(1u, Rec(WAL_WMM_AC_VO).exceeded);
  EXPECT_EQ(400u, Rec(WAL_WMM_AC_VO).used);
  EXPECT_EQ(1u, interim_swba.block_enables);
  EXPECT_EQ(0xc0u, interim_swba.last_block_mask);
  EXPECT_EQ((uint32_t)WAL_WMMAC_MODULE, interim_swba.last_module);
  Complete(6, 200);  // exceeded: not counted
  EXPECT_EQ(400u, Rec(WAL_WMM_AC_VO).used);

  NextPeriod();
  EXPECT_EQ(100u, Rec(WAL_WMM_AC_VO).used) << "the overrun is carried over";
  EXPECT_EQ(0u, Rec(WAL_WMM_AC_VO).exceeded);
  EXPECT_EQ(1u, interim_swba.block_disables);
  EXPECT_EQ(0xc0u, interim_swba.last_unblock_mask);
  EXPECT_EQ(0u, wal_wmmac_ctx_of(&peer_)->blocked);
  Complete(6, 200);
  EXPECT_EQ(1u, Rec(WAL_WMM_AC_VO).exceeded);
  EXPECT_EQ(2u, interim_swba.block_enables);
}

// A downgraded category moves to its lower queue only once the block has
// completed: voice to 2 while video is not admission-mandatory, else to 1;
// video to 1. A period with time left moves it back the same way.
TEST_F(WalWmm, ADowngradeMovesTheTidsAfterTheBlock) {
  const struct {
    uint32_t ac;
    bool video_acm;
    uint32_t queue;
  } kCases[] = {{WAL_WMM_AC_VO, false, 2}, {WAL_WMM_AC_VO, true, 1}, {WAL_WMM_AC_VI, true, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "category " << c.ac << " video mandatory " << c.video_acm);
    Reset();
    cfg_->acm[WAL_WMM_AC_VO] = 1;
    cfg_->acm[WAL_WMM_AC_VI] = c.video_acm;
    const uint32_t hi = c.ac == WAL_WMM_AC_VO ? 7 : 5, own = Queue(hi);
    Update(c.ac, 300, WAL_WMMAC_MODE_DOWNGRADE);
    interim_swba.hold_blocks = 1;
    Complete(hi, 300);
    EXPECT_EQ(1u, Rec(c.ac).exceeded);
    EXPECT_EQ(own, QueueOf(hi)) << "not before the block completes";
    EXPECT_EQ(own, QueueOf(hi - 1));
    while (interim_swba_block_complete()) {
    }
    EXPECT_EQ(c.queue, QueueOf(hi));
    EXPECT_EQ(c.queue, QueueOf(hi - 1));
    EXPECT_EQ(0u, wal_wmmac_ctx_of(&peer_)->blocked) << "unblocked on the new queue";
    // Time left in the next period: back to the category's own queue.
    NextPeriod();
    EXPECT_EQ(0u, Rec(c.ac).exceeded);
    EXPECT_EQ(c.queue, QueueOf(hi)) << "moved back only after the block";
    while (interim_swba_block_complete()) {
    }
    EXPECT_EQ(own, QueueOf(hi));
    EXPECT_EQ(own, QueueOf(hi - 1));
    interim_swba.hold_blocks = 0;
  }
}

// Completions of TIDs 0 to 3, of a TID off queues 2 and 3, with a status
// above 1, or on a vdev without a mandatory category never count; the
// admitted flag follows.
TEST_F(WalWmm, CompletionsOutsideTheAdmittedTidsNeverCount) {
  cfg_->acm[WAL_WMM_AC_VO] = 1;
  Update(WAL_WMM_AC_VO, 300, WAL_WMMAC_MODE_BLOCK);
  for (uint32_t t = 0; t < 4; ++t) {
    tid_[t].flags |= WAL_TID_F_ADMITTED;
    Complete(t, 1000);
    EXPECT_FALSE(tid_[t].flags & WAL_TID_F_ADMITTED);
  }
  Complete(6, 1000, 2);
  tid_[7].tid_word = (uint16_t)(7 | 1u << WAL_TID_WORD_QUEUE_SHIFT);
  Complete(7, 1000);
  Complete(4, 1000);  // video is not admission-mandatory
  EXPECT_FALSE(tid_[4].flags & WAL_TID_F_ADMITTED);
  EXPECT_EQ(0u, Rec(WAL_WMM_AC_VO).used);
  EXPECT_EQ(0u, Rec(WAL_WMM_AC_VO).exceeded);
  cfg_->acm[WAL_WMM_AC_VO] = 0;
  tid_[6].flags |= WAL_TID_F_ADMITTED;
  Complete(6, 1000);
  EXPECT_FALSE(tid_[6].flags & WAL_TID_F_ADMITTED);
  EXPECT_EQ(0u, interim_swba.block_enables);
}

}  // namespace
