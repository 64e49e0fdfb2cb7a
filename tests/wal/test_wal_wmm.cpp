// WMM admission control in virtual time: an admitted medium time of 300 us
// overrun by completions of 200 us, blocked and carried into the next
// period; downgrades to a lower queue made in the block's completion and
// undone by a period with time left; completions that never count.
#include <functional>
#include <vector>

#include "os/cmnos_thread.h"
#include "os/module_id_map.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/wal_wmm.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal_test_util.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

class WalWmm : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    wal_attach_cfg c = wal_test::typical_cfg();
    c.max_vdevs = 5;
    c.max_tids = 100;
    ASSERT_EQ(WAL_STATUS_OK, attach(c));
    NewPeer();
  }
  // A station vdev and its access point's peer with TIDs 4 to 7 on their
  // category's queue (video 2, voice 3) and 0 to 3 on queue 1.
  void NewPeer() {
    if (peer_) {
      ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { wal_wmm_params_peer_handle_free(peer_); }));
    }
    const uint8_t vmac[6] = {0x02, 0, 0, 0, 0, (uint8_t)(0x10 + n_)}, pmac[6] = {0x02, 0, 0, 0, 1, (uint8_t)n_};
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      ASSERT_EQ(0, wal_vdev_attach(table_[0], &vdev_, vmac, WAL_VDEV_TYPE_STA, n_, 0, 1));
      ASSERT_EQ(0, wal_peer_alloc(vdev_, &peer_, pmac, nullptr, nullptr, WAL_PEER_TYPE_BSS, nullptr));
      for (uint32_t t = 0; t < 8; ++t) {
        wal_peer_tid* ctx = wal_peer_get_tid_ctxt(peer_, t);
        if (!ctx) {
          ASSERT_EQ(0, zn_wal_peer_alloc_tid(peer_, t, &ctx, 1));
        }
      }
    }));
    ASSERT_TRUE(sim::wait_idle());
    ++n_;
    for (uint32_t t = 0; t < 8; ++t) {
      tid_[t] = wal_peer_get_tid_ctxt(peer_, t);
      ASSERT_TRUE(tid_[t]);
      wal_peer_tid_word_update(tid_[t], WAL_TID_WORD_QUEUE_MASK, (uint16_t)(Queue(t) << WAL_TID_WORD_QUEUE_SHIFT));
    }
    cfg_ = wal_vdev_cfg_of(vdev_);
    ASSERT_TRUE(cfg_);
    *cfg_ = {};
  }
  void TearDown() override {
    if (peer_) {
      EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { wal_wmm_params_peer_handle_free(peer_); }));
    }
  }
  static uint32_t Queue(uint32_t tid) { return tid >= 6 ? 3 : tid >= 4 ? 2 : 1; }
  uint32_t QueueOf(uint32_t tid) const {
    return (wal_peer_tid_word(tid_[tid]) & WAL_TID_WORD_QUEUE_MASK) >> WAL_TID_WORD_QUEUE_SHIFT;
  }
  bool Blocked(uint32_t tid) const { return wal_tid_pause_state(tid_[tid]) == WAL_PAUSE_ST_BLOCKED; }
  void Update(uint32_t ac, uint32_t medium, uint32_t action) {
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_wmmac_update(peer_, ac, medium, action); }));
    ASSERT_TRUE(sim::wait_idle());
  }
  // A completion on "WLAN BE"; `inside` runs right after it, before any
  // block the completion asked for has been answered.
  void Complete(uint32_t tid, uint32_t us, uint32_t status = 0, std::function<void()> inside = nullptr) {
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] {
      wal_wmmac_process_tx_complete(tid_[tid], us, status);
      if (inside) inside();
    }));
    ASSERT_TRUE(sim::wait_idle());
  }
  void NextPeriod() {
    sim::clock_advance_us(WAL_WMMAC_PERIOD_US);
    ASSERT_TRUE(sim::wait_idle());
  }
  const wal_wmmac_ac_rec& Rec(uint32_t ac) { return wal_wmmac_ctx_of(peer_)->ac[ac - WAL_WMM_AC_VI]; }
  uint32_t n_ = 0;
  wal_vdev* vdev_ = nullptr;
  wal_peer* peer_ = nullptr;
  wal_peer_tid* tid_[8] = {};
  wal_vdev_cfg* cfg_ = nullptr;
};

// 300 us admitted, 200 us per completion: the second completion exceeds
// the category and blocks voice; the next period starts with the 100 us
// overrun, lifts the block, and the first 200 us of it exceed again.
TEST_F(WalWmm, OverrunBlocksAndCarriesIntoTheNextPeriod) {
  cfg_->acm[WAL_WMM_AC_VO] = 1;
  Update(WAL_WMM_AC_VO, 300, WAL_WMMAC_MODE_BLOCK);
  ASSERT_TRUE(wal_wmmac_ctx_of(peer_));
  EXPECT_EQ(300u, Rec(WAL_WMM_AC_VO).admitted);
  Complete(6, 200);
  EXPECT_EQ(0u, Rec(WAL_WMM_AC_VO).exceeded);
  EXPECT_FALSE(Blocked(6));
  EXPECT_TRUE(tid_[6]->flags & WAL_TID_F_ADMITTED);
  Complete(7, 200);
  EXPECT_EQ(1u, Rec(WAL_WMM_AC_VO).exceeded);
  EXPECT_EQ(400u, Rec(WAL_WMM_AC_VO).used);
  EXPECT_TRUE(Blocked(6));
  EXPECT_TRUE(Blocked(7));
  EXPECT_FALSE(Blocked(5));
  EXPECT_EQ(0xc0u, wal_wmmac_ctx_of(peer_)->blocked);
  EXPECT_TRUE(tid_[6]->tx_block_bitmap & 1u << module_id_to_pause_id(WAL_WMMAC_MODULE)) << "held by module 37";
  Complete(6, 200);  // exceeded: not counted
  EXPECT_EQ(400u, Rec(WAL_WMM_AC_VO).used);

  NextPeriod();
  EXPECT_EQ(100u, Rec(WAL_WMM_AC_VO).used) << "the overrun is carried over";
  EXPECT_EQ(0u, Rec(WAL_WMM_AC_VO).exceeded);
  EXPECT_FALSE(Blocked(6));
  EXPECT_FALSE(Blocked(7));
  EXPECT_EQ(0u, wal_wmmac_ctx_of(peer_)->blocked);
  Complete(6, 200);
  EXPECT_EQ(1u, Rec(WAL_WMM_AC_VO).exceeded);
  EXPECT_TRUE(Blocked(6));
}

// The transmit completion's thread stage reports each PPDU's air time (its
// status's end minus start) with the completion status: a delivered voice
// PPDU of 250 us counts against the admitted 300 us, a second one exceeds
// it; a failed-and-given-up one (status 2) is not counted.
TEST_F(WalWmm, TransmitCompletionsCountTheirAirTime) {
  cfg_->acm[WAL_WMM_AC_VO] = 1;
  Update(WAL_WMM_AC_VO, 300, WAL_WMMAC_MODE_BLOCK);
  wal_pdev* pdev = table_[0];
  auto complete = [&](uint32_t tid, uint64_t start, uint64_t end, uint32_t status) {
    tx_send_isr_rec rec{};
    rec.ts.tx_time = start;
    rec.ts.end_time = end;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] {
      EXPECT_EQ(1u, tx_send_generate_tx_status(pdev, tid_[tid], &rec, WAL_TX_THREAD_BE, nullptr, nullptr, 0, status));
    }));
    ASSERT_TRUE(sim::wait_idle());
  };
  complete(6, 1000, 1250, TX_COMPL_ST_OK);
  EXPECT_EQ(250u, Rec(WAL_WMM_AC_VO).used);
  EXPECT_EQ(0u, Rec(WAL_WMM_AC_VO).exceeded);
  EXPECT_TRUE(tid_[6]->flags & WAL_TID_F_ADMITTED);
  complete(7, 2000, 2100, TX_COMPL_ST_FLUSHED);
  EXPECT_EQ(250u, Rec(WAL_WMM_AC_VO).used) << "status 2 is not counted";
  complete(7, 3000, 3250, TX_COMPL_ST_OK);
  EXPECT_EQ(500u, Rec(WAL_WMM_AC_VO).used);
  EXPECT_EQ(1u, Rec(WAL_WMM_AC_VO).exceeded);
  EXPECT_TRUE(Blocked(6));
  EXPECT_TRUE(Blocked(7));
  EXPECT_EQ(0, sim::fatal_count());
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
    NewPeer();
    cfg_->acm[WAL_WMM_AC_VO] = 1;
    cfg_->acm[WAL_WMM_AC_VI] = c.video_acm;
    const uint32_t hi = c.ac == WAL_WMM_AC_VO ? 7 : 5, own = Queue(hi);
    Update(c.ac, 300, WAL_WMMAC_MODE_DOWNGRADE);
    Complete(hi, 300, 0, [&] {
      EXPECT_EQ(own, QueueOf(hi)) << "not before the block completes";
      EXPECT_EQ(own, QueueOf(hi - 1));
    });
    EXPECT_EQ(1u, Rec(c.ac).exceeded);
    EXPECT_EQ(c.queue, QueueOf(hi));
    EXPECT_EQ(c.queue, QueueOf(hi - 1));
    EXPECT_EQ(0u, wal_wmmac_ctx_of(peer_)->blocked);
    EXPECT_FALSE(Blocked(hi)) << "unblocked on the new queue";
    EXPECT_FALSE(Blocked(hi - 1));
    // Time left in the next period: back to the category's own queue.
    NextPeriod();
    EXPECT_EQ(0u, Rec(c.ac).exceeded);
    EXPECT_EQ(own, QueueOf(hi));
    EXPECT_EQ(own, QueueOf(hi - 1));
    EXPECT_FALSE(Blocked(hi));
  }
}

// The category is exceeded once its used time reaches the admitted time
// (not only past it); a status of 1 counts like 0. Each row on a fresh
// peer, video in block mode with 300 us admitted.
TEST_F(WalWmm, TheUsedTimeReachingTheAdmittedTimeExceeds) {
  const struct {
    uint32_t first, second, status;
    uint8_t exceeded;
    uint32_t used;
  } rows[] = {{100, 199, 0, 0, 299}, {100, 200, 0, 1, 300}, {100, 201, 1, 1, 301}, {150, 150, 1, 1, 300}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.first << " + " << r.second << " status " << r.status);
    ASSERT_NO_FATAL_FAILURE(NewPeer());
    cfg_->acm[WAL_WMM_AC_VI] = 1;
    Update(WAL_WMM_AC_VI, 300, WAL_WMMAC_MODE_BLOCK);
    Complete(4, r.first, r.status);
    EXPECT_EQ(0u, Rec(WAL_WMM_AC_VI).exceeded);
    Complete(5, r.second, r.status);
    EXPECT_EQ(r.exceeded, Rec(WAL_WMM_AC_VI).exceeded);
    EXPECT_EQ(r.used, Rec(WAL_WMM_AC_VI).used);
    EXPECT_EQ(r.exceeded ? 0x30u : 0u, wal_wmmac_ctx_of(peer_)->blocked);
    EXPECT_EQ(r.exceeded != 0, Blocked(4));
    EXPECT_EQ(r.exceeded != 0, Blocked(5));
    EXPECT_FALSE(Blocked(6)) << "voice untouched";
    EXPECT_EQ(0u, Rec(WAL_WMM_AC_VO).used);
  }
}

// An overrun carried into the new period that still reaches the admitted
// time keeps the category exceeded and blocked for that period too.
TEST_F(WalWmm, ACarriedOverrunEqualToTheAdmittedTimeStaysExceeded) {
  cfg_->acm[WAL_WMM_AC_VO] = 1;
  Update(WAL_WMM_AC_VO, 300, WAL_WMMAC_MODE_BLOCK);
  Complete(6, 299);
  Complete(7, 301);
  EXPECT_EQ(600u, Rec(WAL_WMM_AC_VO).used);
  EXPECT_TRUE(Blocked(6));
  NextPeriod();
  EXPECT_EQ(300u, Rec(WAL_WMM_AC_VO).used);
  EXPECT_EQ(1u, Rec(WAL_WMM_AC_VO).exceeded);
  EXPECT_TRUE(Blocked(6));
  EXPECT_TRUE(Blocked(7));
  NextPeriod();
  EXPECT_EQ(0u, Rec(WAL_WMM_AC_VO).used);
  EXPECT_EQ(0u, Rec(WAL_WMM_AC_VO).exceeded);
  EXPECT_FALSE(Blocked(6));
  EXPECT_FALSE(Blocked(7));
}

// An update keeps the medium time as admitted and configured time and its
// action 0 or 1 as the mode; action 2 leaves the mode; categories 0 and 1
// are not managed and change nothing.
TEST_F(WalWmm, AnUpdateSetsTimesAndModeOfItsCategoryOnly) {
  Update(WAL_WMM_AC_VI, 1200, WAL_WMMAC_MODE_BLOCK);
  Update(WAL_WMM_AC_VO, 3400, WAL_WMMAC_MODE_DOWNGRADE);
  EXPECT_EQ(1200u, Rec(WAL_WMM_AC_VI).admitted);
  EXPECT_EQ(1200u, Rec(WAL_WMM_AC_VI).medium);
  EXPECT_EQ((uint8_t)WAL_WMMAC_MODE_BLOCK, Rec(WAL_WMM_AC_VI).mode);
  EXPECT_EQ(3400u, Rec(WAL_WMM_AC_VO).admitted);
  EXPECT_EQ(3400u, Rec(WAL_WMM_AC_VO).medium);
  EXPECT_EQ((uint8_t)WAL_WMMAC_MODE_DOWNGRADE, Rec(WAL_WMM_AC_VO).mode);
  Update(WAL_WMM_AC_VI, 560, 2);
  EXPECT_EQ(560u, Rec(WAL_WMM_AC_VI).admitted);
  EXPECT_EQ((uint8_t)WAL_WMMAC_MODE_BLOCK, Rec(WAL_WMM_AC_VI).mode);
  EXPECT_EQ(0u, wal_wmmac_ctx_of(peer_)->blocked) << "video not admission-mandatory: no block";
  for (uint32_t ac : {WAL_WMM_AC_BE, WAL_WMM_AC_BK}) {
    Update(ac, 999, WAL_WMMAC_MODE_DOWNGRADE);
    EXPECT_EQ(560u, Rec(WAL_WMM_AC_VI).admitted);
    EXPECT_EQ((uint8_t)WAL_WMMAC_MODE_BLOCK, Rec(WAL_WMM_AC_VI).mode);
    EXPECT_EQ(3400u, Rec(WAL_WMM_AC_VO).admitted);
  }
  // Action 2 in block mode on an admission-mandatory category blocks its
  // TIDs at once.
  cfg_->acm[WAL_WMM_AC_VI] = 1;
  Update(WAL_WMM_AC_VI, 700, 2);
  EXPECT_EQ(0x30u, wal_wmmac_ctx_of(peer_)->blocked);
  EXPECT_TRUE(Blocked(4));
  EXPECT_TRUE(Blocked(5));
  EXPECT_FALSE(Blocked(6));
  // A later update with action 1 lifts it.
  Update(WAL_WMM_AC_VI, 700, WAL_WMMAC_MODE_BLOCK);
  EXPECT_EQ(0u, wal_wmmac_ctx_of(peer_)->blocked);
  EXPECT_FALSE(Blocked(4));
}

// Completions of TIDs 0 to 3, of a TID off queues 2 and 3, with a status
// above 1, or on a vdev without a mandatory category never count; the
// admitted flag follows.
TEST_F(WalWmm, CompletionsOutsideTheAdmittedTidsNeverCount) {
  cfg_->acm[WAL_WMM_AC_VO] = 1;
  Update(WAL_WMM_AC_VO, 300, WAL_WMMAC_MODE_BLOCK);
  for (uint32_t t = 0; t < 4; ++t) {
    tid_[t]->flags |= WAL_TID_F_ADMITTED;
    Complete(t, 1000);
    EXPECT_FALSE(tid_[t]->flags & WAL_TID_F_ADMITTED);
  }
  Complete(6, 1000, 2);
  wal_peer_tid_word_update(tid_[7], WAL_TID_WORD_QUEUE_MASK, (uint16_t)(1u << WAL_TID_WORD_QUEUE_SHIFT));
  Complete(7, 1000);
  Complete(4, 1000);  // video is not admission-mandatory
  EXPECT_FALSE(tid_[4]->flags & WAL_TID_F_ADMITTED);
  EXPECT_EQ(0u, Rec(WAL_WMM_AC_VO).used);
  EXPECT_EQ(0u, Rec(WAL_WMM_AC_VO).exceeded);
  cfg_->acm[WAL_WMM_AC_VO] = 0;
  tid_[6]->flags |= WAL_TID_F_ADMITTED;
  Complete(6, 1000);
  EXPECT_FALSE(tid_[6]->flags & WAL_TID_F_ADMITTED);
  EXPECT_FALSE(Blocked(6));
}

// The context comes with a station's QoS peer, zeroed in mode 0, and goes
// back to the SoC's pool with the peer: more peers than contexts, made and
// deleted one after another, each get one.
TEST_F(WalWmm, TheContextComesAndGoesWithTheStationPeer) {
  for (uint32_t round = 0; round < WAL_WMMAC_PEERS + 4; ++round) {
    SCOPED_TRACE(round);
    if (round) {
      const uint8_t pmac[6] = {0x02, 0, 0, 0, 2, (uint8_t)round};
      ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
        ASSERT_EQ(0, wal_peer_alloc(vdev_, &peer_, pmac, nullptr, nullptr, WAL_PEER_TYPE_BSS, nullptr));
      }));
      ASSERT_TRUE(sim::wait_idle());
    }
    const wal_wmmac_ctx* c = wal_wmmac_ctx_of(peer_);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(peer_, c->peer);
    for (const wal_wmmac_ac_rec& r : c->ac) {
      EXPECT_EQ(0u, r.admitted);
      EXPECT_EQ(0u, r.used);
      EXPECT_EQ(WAL_WMMAC_MODE_DOWNGRADE, r.mode);
    }
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_peer_free(peer_); }));
    ASSERT_TRUE(sim::wait_idle());
    peer_ = nullptr;
  }
  EXPECT_EQ(0, sim::fatal_count());
}

// The host can make more station peers than the SoC has contexts: the
// peer past them goes without admission control, logged, and an update
// for it changes nothing.
TEST_F(WalWmm, APeerPastTheLastContextGoesWithout) {
  static wal_peer fillers[WAL_WMMAC_PEERS];
  uint32_t taken = 0;
  for (wal_peer& f : fillers) {
    f = {};
    if (wal_wmm_params_peer_handle_alloc(&f)) ++taken;
  }
  EXPECT_EQ(WAL_WMMAC_PEERS - 1, taken) << "the fixture's peer holds one";
  wal_peer* extra = nullptr;
  const uint8_t pmac[6] = {0x02, 0, 0, 0, 3, 3};
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
    ASSERT_EQ(0, wal_peer_alloc(vdev_, &extra, pmac, nullptr, nullptr, WAL_PEER_TYPE_2, nullptr));
  }));
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_NE(nullptr, extra);
  EXPECT_EQ(nullptr, wal_wmmac_ctx_of(extra));
  EXPECT_TRUE(sim::diag_contains("no admission-control context left"));
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_wmmac_update(extra, WAL_WMM_AC_VO, 300, 1); }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(nullptr, wal_wmmac_ctx_of(extra));
  EXPECT_EQ(0, sim::fatal_count());
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] {
    for (wal_peer& f : fillers) wal_wmm_params_peer_handle_free(&f);
  }));
}

}  // namespace
