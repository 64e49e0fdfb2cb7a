// PHY-generated frame requests: the requester waits on the barrier until
// the completion joins it, or until the PHY queue's watchdog releases it;
// the vote of a type-3 request; refused MAC indexes.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>

#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/cal/interim.h"
#include "halphy/halphy_api.h"
#include "os/wlan_thread.h"
#include "sim/core/sim_core.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/datapath/tx/interim.h"
#include "wal/datapath/tx/tx_send.h"
#include "wlan/power/wal/interim.h"

namespace {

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
    req_ = {type, mac};
    done_ = false;
    body_ = [this] {
      rc_ = tx_send_halphy_frame_request(&req_);
      done_ = true;
    };
    cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_RT), test_boot::kRunMsgId, 0x1f, 0, &body_, nullptr);
    ASSERT_TRUE(sim::wait_idle());
  }
  wal_tx_pdev* Ctx() const { return static_cast<wal_tx_pdev*>(pdev_->tx_send); }

  wal_pdev* pdev_ = nullptr;
  halphy_tx_frame_req req_{};
  std::function<void()> body_;
  uint32_t rc_ = 0xff;
  bool done_ = false;
};

// A type-3 request takes the vote once; the frame is sent on "WLAN TAC0";
// the completion releases the vote and the requester, keeping the status of
// a failed frame.
TEST_F(WalTxHalphy, RequestWaitsForTheCompletionWithTheVote) {
  ASSERT_NE(nullptr, halphy_tx_frame_request_hook);
  struct Row {
    uint32_t type, status;
    uint32_t votes;
  } rows[] = {{3, 0, 1}, {3, 5, 1}, {1, 0, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type * 100 + r.status);
    const uint32_t sent = interim_wal_tx_send.halphy_ppdus, acq = interim_wal_wdcvs.acquires,
                   rel = interim_wal_wdcvs.releases;
    Request(r.type, 0);
    EXPECT_FALSE(done_) << "the requester waits";
    EXPECT_EQ(sent + 1, interim_wal_tx_send.halphy_ppdus);
    EXPECT_EQ(acq + r.votes, interim_wal_wdcvs.acquires);
    EXPECT_EQ(1u, g_tx_send_halphy_vote[0] + (r.votes ? 0u : 1u));
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_send_halphy_frame_done(pdev_, r.status); }));
    EXPECT_TRUE(done_);
    EXPECT_EQ(0u, rc_);
    EXPECT_EQ(rel + r.votes, interim_wal_wdcvs.releases);
    EXPECT_EQ(0u, g_tx_send_halphy_vote[0]);
    EXPECT_EQ(r.status, g_tx_send_halphy_status) << "the completion's status is kept";
  }
}

// The training-frame service sends the 13-byte request's frame as a
// PHY-generated frame of its kind on the phy's MAC: kind 3 takes the vote;
// the completion's status lands in the training-error word and the service
// returns 0; a request refused at once (no such MAC) reports 1 there.
TEST_F(WalTxHalphy, TrainingFrameServiceReportsThroughTheErrorWord) {
  ASSERT_EQ(&tx_send_halphy_training_frame, halphy_paprd_GetStateById(0)->xmitTrainingCb);
  struct Row {
    uint32_t kind;
    uint8_t phy;
    uint32_t status, want_error, votes;
    bool sent;
  } rows[] = {{3, 0, 0, 0, 1, true}, {1, 0, 6, 6, 0, true}, {1, 2, 0, 1, 0, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind * 100 + r.phy * 10 + r.status);
    uint8_t bytes[16] = {};
    bytes[0] = 2;                                   // table index
    memcpy(bytes + 8, &r.kind, sizeof r.kind);      // frame kind
    bytes[12] = r.phy;                              // phy id
    const uint32_t sent = interim_wal_tx_send.halphy_ppdus, acq = interim_wal_wdcvs.acquires;
    halphy_paprd_SetTrainError(0xff);
    done_ = false;
    body_ = [&] {
      rc_ = tx_send_halphy_training_frame(bytes, 0);
      done_ = true;
    };
    cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_RT), test_boot::kRunMsgId, 0x1f, 0, &body_, nullptr);
    ASSERT_TRUE(sim::wait_idle());
    EXPECT_EQ(sent + (r.sent ? 1u : 0u), interim_wal_tx_send.halphy_ppdus);
    EXPECT_EQ(acq + r.votes, interim_wal_wdcvs.acquires);
    if (r.sent) {
      EXPECT_FALSE(done_) << "the service waits for the completion";
      ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_send_halphy_frame_done(pdev_, r.status); }));
    }
    EXPECT_TRUE(done_);
    EXPECT_EQ(0u, rc_);
    EXPECT_EQ(r.want_error, halphy_paprd_GetTrainError());
  }
}

// The watchdog releases a stuck requester, which asks for a pdev reset with
// reason 11; the late completion then only clears the watchdog's mark.
TEST_F(WalTxHalphy, WatchdogReleaseAndLateCompletion) {
  const uint32_t resets = pdev_->svc.reset_requests;
  Request(3, 0);
  ASSERT_FALSE(done_);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] {
    Ctx()->phy_wait_released = 1;        // as the PHY queue's watchdog does
    _wlan_thread_barrier_wait_pair();
  }));
  EXPECT_TRUE(done_);
  EXPECT_EQ(resets + 1, pdev_->svc.reset_requests);
  EXPECT_TRUE(sim::diag_contains("wal_pdev_reset_request: pdev 0 reason 11"));
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_send_halphy_frame_done(pdev_, 0); }));
  EXPECT_EQ(0, Ctx()->phy_wait_released);
  EXPECT_EQ(0u, g_tx_send_halphy_vote[0]);
}

// A MAC index other than 0 or 1, or a MAC without a transmit path, fails at
// once: nothing is sent, no vote is taken, the requester is not held.
TEST_F(WalTxHalphy, RefusedMacIndexFailsAtOnce) {
  const uint32_t sent = interim_wal_tx_send.halphy_ppdus, acq = interim_wal_wdcvs.acquires;
  for (uint32_t mac : {2u, 0xffffffffu, 1u}) {
    SCOPED_TRACE(mac);
    Request(3, mac);
    EXPECT_TRUE(done_);
    EXPECT_EQ(1u, rc_);
    EXPECT_EQ(1u, g_tx_send_halphy_status);
  }
  EXPECT_EQ(sent, interim_wal_tx_send.halphy_ppdus);
  EXPECT_EQ(acq, interim_wal_wdcvs.acquires);
}

// While the pdev is held the request finishes at once with status 1.
TEST_F(WalTxHalphy, HeldPdevFinishesTheRequest) {
  const uint32_t sent = interim_wal_tx_send.halphy_ppdus;
  pdev_->ps_hold_word = 1;
  Request(1, 0);
  EXPECT_TRUE(done_);
  EXPECT_EQ(1u, g_tx_send_halphy_status);
  EXPECT_EQ(sent, interim_wal_tx_send.halphy_ppdus);
  pdev_->ps_hold_word = 0;
}

}  // namespace
