// PHY-generated frame requests: the PPDU on the PHY queue, the MAC model's
// consumption and the PHY training engine; the requester waits on the
// barrier until the PPDU's completion joins it, or until the PHY queue's
// watchdog releases it; the vote of a type-3 request; refused MAC indexes.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <vector>

#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/chip/kelvra_paprd_capture.h"
#include "halphy/chip/kelvra_paprd_train.h"
#include "halphy/halphy_api.h"
#include "hw/sim_mac_sched.h"
#include "hw/sim_phy.h"
#include "hw/sim_phy_paprd.h"
#include "hwio.h"
#include "os/wlan_thread.h"
#include "sim/core/sim_core.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/datapath/tx/tx_send.h"
#include "wlan/power/wal/wal_wdcvs.h"

namespace {

namespace sched = sim::hw::mac::sched;
namespace paprd = sim::hw::phy::paprd;

class WalTxHalphy : public wal_test::WalFixture {
 public:
  void SetUp() override {
    boot(wal_test::kOneMac);
    wal_attach_cfg c = wal_test::typical_cfg();
    c.max_vdevs = 4;
    c.max_peers = 16;
    c.max_tids = 80;
    ASSERT_EQ(WAL_STATUS_OK, attach(c));
    pdev_ = table_[0];
  }
  // Starts a request on "WLAN RT" (the calibration's thread) without waiting
  // for it: it blocks on the barrier until released.
  void Request(uint32_t type, uint32_t mac) {
    req_ = {type, mac, 0, 0};
    done_ = false;
    body_ = [this] {
      rc_ = tx_send_halphy_frame_request(&req_);
      done_ = true;
    };
    cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_RT), test_boot::kRunMsgId, 0x1f, 0, &body_, nullptr);
    ASSERT_TRUE(sim::wait_idle());
  }
  wal_tx_pdev* Ctx() const { return static_cast<wal_tx_pdev*>(pdev_->tx_send); }
  wal_wdcvs_ctx* Dcvs() const { return static_cast<wal_wdcvs_ctx*>(pdev_->dcvs); }
  // Clients counted on the MAC's clock vote: all, or those of one id.
  uint32_t Clients(uint32_t id = WAL_WDCVS_CLIENT_FREE) const {
    if (id == WAL_WDCVS_CLIENT_FREE) return Dcvs()->total_clients;
    for (const wal_wdcvs_client& c : Dcvs()->clients)
      if (c.id == id) return c.count;
    return 0;
  }

  wal_pdev* pdev_ = nullptr;
  halphy_tx_frame_req req_{};
  std::function<void()> body_;
  uint32_t rc_ = 0xff;
  bool done_ = false;
};

// A type-3 request takes the vote once; the frame goes out on the PHY
// queue and its completion releases the vote and the requester with the
// frame's status (1 when its status reports it failed).
TEST_F(WalTxHalphy, RequestWaitsForTheCompletionWithTheVote) {
  ASSERT_NE(nullptr, halphy_tx_frame_request_hook);
  struct Row {
    uint32_t type, code, status, votes;
  } rows[] = {{3, 0, 0, 1}, {3, 1, 1, 1}, {1, 0, 0, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type * 100 + r.code);
    const size_t sent = sched::ppdus(0).size();
    const uint32_t ppdus = pdev_->tx_ppdus;
    ASSERT_EQ(0u, Clients()) << "no vote held before the request";
    sched::withhold(0, true);
    if (r.code) sched::inject_status(0, r.code, 0, 0);
    Request(r.type, 0);
    EXPECT_FALSE(done_) << "the requester waits";
    EXPECT_EQ(sent, sched::ppdus(0).size());
    EXPECT_EQ(r.votes, Clients(WAL_WDCVS_CLIENT_PHY_FRAME)) << "the MAC's clock vote holds client 19";
    EXPECT_EQ(1u, g_tx_send_halphy_vote[0] + (r.votes ? 0u : 1u));
    ASSERT_TRUE(sched::release_one(0)) << "the PPDU waits on its ring";
    sched::withhold(0, false);
    ASSERT_TRUE(sim::wait_idle());
    EXPECT_TRUE(done_);
    EXPECT_EQ(0u, rc_);
    EXPECT_EQ(sent + 1, sched::ppdus(0).size());
    EXPECT_EQ(ppdus + 1, pdev_->tx_ppdus) << "the pdev counts the PHY-generated PPDU";
    EXPECT_EQ(0u, Clients()) << "the completion released the vote";
    EXPECT_EQ(0u, g_tx_send_halphy_vote[0]);
    EXPECT_EQ(r.status, g_tx_send_halphy_status) << "the completion's status is kept";
    sched::clear_status(0);
  }
}

// The training-frame service sends the 13-byte request's frame as a
// PHY-generated PPDU of the phy's MAC on the PHY queue (hardware queue 3):
// 24 MPDUs of the MAC's training frame, whose first address is
// 12:34:56:78:9A:00. The MAC model consumes it while the training is
// enabled, the PHY's training engine trains and reports done; the service
// returns 0 and the training-error word holds the completion's status.
// Kind 3 takes the vote. A request refused at once (no such MAC, a table
// index or chain out of range) reports 1 there and sends nothing.
TEST_F(WalTxHalphy, TrainingFrameReachesTheEngineAndReportsThroughTheErrorWord) {
  ASSERT_EQ(&tx_send_halphy_training_frame, halphy_paprd_GetStateById(0)->xmitTrainingCb);
  constexpr uint32_t kPhyQueue = 3, kTrainEnable = 1, kDone = 1;
  hwio_write32(sim::hw::phy::kBlock + paprd::kTrainCtrl, kTrainEnable);
  struct Row {
    uint32_t kind;
    uint8_t index, chain, phy;
    uint32_t code, flush, want_error, votes;
    bool sent;
  } rows[] = {
      {3, 2, 0, 0, 0, 0, 0, 1, true},    // memory DPD, delivered
      {1, 1, 1, 0, 1, 0, 1, 0, true},    // DPD, its status failed
      {1, 1, 0, 0, 0, 32, 1, 0, false},  // flushed before the air: failed, nothing trained
      {1, 2, 0, 2, 0, 0, 1, 0, false},   // no MAC of phy 2
      {1, 15, 0, 0, 0, 0, 1, 0, false},  // table index not below 15
      {1, 0, 15, 0, 0, 0, 1, 0, false},  // chain above 14
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind << " " << int(r.index) << " " << int(r.chain) << " " << int(r.phy));
    uint8_t bytes[16] = {};
    bytes[0] = r.index;
    bytes[1] = r.chain;
    memcpy(bytes + 8, &r.kind, sizeof r.kind);
    bytes[12] = r.phy;
    const size_t sent = sched::ppdus(0).size();
    const uint32_t applied = Dcvs()->vote_hist_next, trainings = paprd::trainings();
    if (r.code) sched::inject_status(0, r.code, 0, 0);
    if (r.flush) sched::inject_flush(0, r.flush);
    halphy_paprd_SetTrainError(0xff);
    hwio_write32(sim::hw::phy::kBlock + paprd::kTrainStat, 0);
    done_ = false;
    body_ = [&] {
      rc_ = halphy_paprd_GetStateById(0)->xmitTrainingCb(bytes, 0);
      done_ = true;
    };
    cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_RT), test_boot::kRunMsgId, 0x1f, 0, &body_, nullptr);
    ASSERT_TRUE(sim::wait_idle());
    sched::clear_status(0);
    EXPECT_TRUE(done_);
    EXPECT_EQ(0u, rc_);
    EXPECT_EQ(r.want_error, halphy_paprd_GetTrainError());
    // A vote pins the MAC (the pinned vote applied) and its release applies the level's vote again.
    EXPECT_EQ((applied + 2 * r.votes) % WAL_WDCVS_VOTE_HISTORY, Dcvs()->vote_hist_next);
    EXPECT_EQ(0u, Clients());
    const std::vector<sched::Ppdu> log = sched::ppdus(0);
    ASSERT_EQ(sent + (r.sent ? 1u : 0u), log.size());
    EXPECT_EQ(trainings + (r.sent ? 1u : 0u), paprd::trainings());
    EXPECT_EQ(0, Ctx()->hwq[kPhyQueue].outstanding) << "the PHY queue is idle again";
    if (!r.sent) continue;
    const sched::Ppdu& p = log.back();
    EXPECT_EQ(kPhyQueue, p.ring);
    ASSERT_EQ(24u, p.mpdus.size());
    const uint8_t ra[6] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0x00};
    for (const sched::Mpdu& m : p.mpdus) {
      ASSERT_GE(m.frame.size(), 10u);
      EXPECT_EQ(0, memcmp(ra, m.frame.data() + 4, 6));
    }
    EXPECT_EQ(kDone, hwio_read32(sim::hw::phy::kBlock + paprd::kTrainStat) & kDone);
  }
}

// The PHY's training capture on the booted firmware: set-up of chain 1,
// index 2, then the capture sends its training frame through the phy's
// service on "WLAN RT"; the lower MAC posts it on the PHY queue, the MAC
// model consumes it, the training engine trains that entry and reports
// done, which the capture waits for; the training-error word reads 0.
TEST_F(WalTxHalphy, CaptureTrainingSendsItsFrameThroughTheLowerMac) {
  constexpr uint32_t kTrainEnable = 1, kDone = 1;
  halphy_phy_handle* phy = pdev_->phy;
  ASSERT_NE(nullptr, phy);
  halphy_paprd_state* st = halphy_paprd_GetState(phy);
  ASSERT_EQ(&tx_send_halphy_training_frame, st->xmitTrainingCb);
  const size_t sent = sched::ppdus(0).size();
  const uint32_t trainings = paprd::trainings();
  halphy_paprd_SetTrainError(0xff);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
    st->curChain = 1;
    st->curIdx = 2;
    st->curFreq = 2412;
    st->memDpdMode = 0;
    halphy_paprd_device_SetTrainingTxGain(phy, 1, 2);
    hwio_write32(sim::hw::phy::kBlock + paprd::kTrainCtrl, kTrainEnable);
    halphy_paprd_device_CaptureTraining(phy);
  }));
  EXPECT_EQ(0, sim::fatal_count());
  ASSERT_EQ(sent + 1, sched::ppdus(0).size());
  EXPECT_EQ(3u, sched::ppdus(0).back().ring);
  ASSERT_EQ(trainings + 1, paprd::trainings());
  const paprd::Training t = paprd::last_training();
  EXPECT_EQ(1u, t.kind);
  EXPECT_EQ(1u, t.chain);
  EXPECT_EQ(2u, t.index);
  EXPECT_EQ(kDone, hwio_read32(sim::hw::phy::kBlock + paprd::kTrainStat) & kDone);
  EXPECT_EQ(0u, halphy_paprd_GetTrainError());
}

// The watchdog releases a stuck requester, which asks for a pdev reset with
// reason 11; the late completion then only clears the watchdog's mark.
TEST_F(WalTxHalphy, WatchdogReleaseAndLateCompletion) {
  const uint32_t resets = pdev_->svc.reset_requests;
  sched::withhold(0, true);
  Request(3, 0);
  ASSERT_FALSE(done_);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] {
    Ctx()->phy_wait_released = 1;        // as the PHY queue's watchdog does
    _wlan_thread_barrier_wait_pair();
  }));
  EXPECT_TRUE(done_);
  EXPECT_EQ(resets + 1, pdev_->svc.reset_requests);
  EXPECT_TRUE(sim::diag_contains("wal_pdev_reset_request: pdev 0 reason 11"));
  // The reset took the MAC's rings: the PPDU never reaches the MAC model.
  EXPECT_FALSE(sched::release_one(0));
  sched::withhold(0, false);
  EXPECT_TRUE(sched::ppdus(0).empty());
  // A late completion only clears the watchdog's mark.
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_send_halphy_frame_done(pdev_, 0); }));
  EXPECT_EQ(0, Ctx()->phy_wait_released);
  EXPECT_EQ(0u, g_tx_send_halphy_vote[0]);
}

// The PHY queue's own watchdog on a stuck ring: it releases the requester,
// whose reset (reason 11) drops the PPDU the ring never took. The queue is
// idle afterwards and the watchdog's mark gone, so the next request goes
// out and completes (it used to find the queue busy and stop the firmware).
TEST_F(WalTxHalphy, WatchdogReleasedQueueTakesTheNextRequest) {
  constexpr uint32_t kPhyQueue = 3, kSelectRing = 0x1300, kStuck = 16;
  wal_txq& q = Ctx()->hwq[kPhyQueue];
  const uint32_t resets = pdev_->svc.reset_requests;
  sched::withhold(0, true);
  Request(3, 0);
  ASSERT_FALSE(done_);
  ASSERT_EQ(1, q.outstanding);
  sched::set_debug_state(0, kSelectRing + (kPhyQueue << 8), kStuck, 0);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_send_txq_watchdog_hdlr(&q.wdog_timer, &q); }));
  sched::set_debug_state(0, kSelectRing + (kPhyQueue << 8), 0, 0);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(done_);
  EXPECT_EQ(resets + 1, pdev_->svc.reset_requests);
  EXPECT_EQ(0, q.outstanding) << "the released PPDU is given back";
  EXPECT_EQ(0, Ctx()->phy_wait_released) << "no late completion can come after the reset";
  EXPECT_EQ(0u, g_tx_send_halphy_vote[0]);
  EXPECT_EQ(1u, g_tx_send_halphy_status) << "the released frame was not sent";
  sched::withhold(0, false);
  const size_t sent = sched::ppdus(0).size();
  Request(3, 0);
  EXPECT_EQ(0, sim::fatal_count());
  EXPECT_TRUE(done_);
  EXPECT_EQ(sent + 1, sched::ppdus(0).size());
  EXPECT_EQ(0u, g_tx_send_halphy_status);
  EXPECT_EQ(0, q.outstanding);
  EXPECT_EQ(0u, g_tx_send_halphy_vote[0]);
}

// A transmit abort and resume (as a pdev reset runs them, from a thread other
// than the waiting requester's) while a PHY frame waits on its ring drop the
// frame with the rings: the requester is released with the frame failed
// (status 1), the vote returned and the queue idle, instead of waiting for a
// completion that cannot come.
TEST_F(WalTxHalphy, AbortDroppingThePhyFrameReleasesTheRequester) {
  constexpr uint32_t kPhyQueue = 3;
  constexpr uint8_t kReason = 5;
  sched::withhold(0, true);
  Request(3, 0);
  ASSERT_FALSE(done_);
  ASSERT_EQ(1, Ctx()->hwq[kPhyQueue].outstanding);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] {
    tx_send_abort_tx(pdev_, kReason);
    tx_send_resume_tx(pdev_, 1, kReason);
  }));
  ASSERT_TRUE(sim::wait_idle());
  sched::withhold(0, false);
  EXPECT_TRUE(done_);
  EXPECT_EQ(1u, g_tx_send_halphy_status);
  EXPECT_EQ(0, Ctx()->hwq[kPhyQueue].outstanding);
  EXPECT_EQ(0, Ctx()->phy_wait_released);
  EXPECT_EQ(0u, g_tx_send_halphy_vote[0]);
  EXPECT_EQ(0, sim::fatal_count());
}

// A MAC index other than 0 or 1, or a MAC without a transmit path, fails at
// once: nothing is sent, no vote is taken, the requester is not held.
TEST_F(WalTxHalphy, RefusedMacIndexFailsAtOnce) {
  const size_t sent = sched::ppdus(0).size();
  for (uint32_t mac : {2u, 0xffffffffu, 1u}) {
    SCOPED_TRACE(mac);
    Request(3, mac);
    EXPECT_TRUE(done_);
    EXPECT_EQ(1u, rc_);
    EXPECT_EQ(1u, g_tx_send_halphy_status);
  }
  EXPECT_EQ(sent, sched::ppdus(0).size());
  EXPECT_EQ(0u, Clients());
}

// While the pdev is held the request finishes at once with status 1.
TEST_F(WalTxHalphy, HeldPdevFinishesTheRequest) {
  const size_t sent = sched::ppdus(0).size();
  pdev_->ps_hold_word = 1;
  Request(1, 0);
  EXPECT_TRUE(done_);
  EXPECT_EQ(1u, g_tx_send_halphy_status);
  EXPECT_EQ(sent, sched::ppdus(0).size());
  pdev_->ps_hold_word = 0;
}

}  // namespace
