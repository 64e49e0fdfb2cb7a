// Transmit abort and resume on an attached one-MAC pdev: requesters nest by
// their reason bits (the MAC is stopped by the first and restarted by the
// last), PPDUs that the aborted queues dropped come back to their TIDs in
// order (BK as well as BE) and the resume restarts the scheduler, a MAC
// whose queues never go idle fails the abort after its polls, one that does
// not stop at all fails it after both waits, and the reason bookkeeping
// refuses an abort held twice or a resume never asked for.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "hw/sim_mac_sched.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_seq.h"
#include "whal/whal_tracer.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

namespace sched = sim::hw::mac::sched;

const uint8_t kApMac[6] = {0x02, 0x0e, 0, 0, 0, 0x41};
const uint8_t kSta[6] = {0x02, 0x0e, 0, 0, 0, 0x42};
constexpr uint32_t kStopper = 6;       // the test's own scheduler requester
constexpr uint32_t kAbortRequester = 1;  // the scheduler requester of the abort
constexpr uint32_t kBe = 1, kBk = 0;    // scheduler queues

class TxAbort : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
    pdev_ = table_[0];
    sc_ = static_cast<tx_sched_ctx*>(pdev_->tx_sched);
    ctx_ = static_cast<wal_tx_pdev*>(pdev_->tx_send);
    ASSERT_NE(nullptr, sc_);
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      ASSERT_EQ(0, wal_vdev_attach(pdev_, &ap_, kApMac, WAL_VDEV_TYPE_AP, 0, 0, 0));
      ASSERT_EQ(0, wal_peer_alloc(ap_, &sta_, kSta, nullptr, nullptr, WAL_PEER_TYPE_4, nullptr));
    }));
    ASSERT_TRUE(sim::wait_idle());
  }
  void TearDown() override {
    sched::withhold(0, false);
    sched::withhold_abort(0, false);
    sched::set_hang(0, false);
  }
  // A TID of the station with `frames` frames of 100 bytes on its queue
  // (descriptors of "WLAN BE"; the scheduler is not told).
  wal_peer_tid* Tid(uint32_t tid, uint16_t frames, std::vector<uint32_t>* order = nullptr) {
    wal_peer_tid* t = nullptr;
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] {
      EXPECT_EQ(0, zn_wal_peer_alloc_tid(sta_, tid, &t, 0));
      if (!t) return;
      wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
      cmnos_rmutex_lock(&t->lock);
      while (t->queued < frames) {
        wal_tx_desc* d = tx_send_alloc_wal_tx_desc(pool, WAL_TX_THREAD_BE);
        if (!d) break;
        d->word[0] = 0;
        d->word[4] = 0;
        d->word[11] = 100u << 16;
        d->word[12] = 0;
        *t->q_tail = d->index;
        t->q_tail = &d->word[12];
        ++t->queued;
        ++t->pending_descs;
        ++t->desc_count;
      }
      if (order) *order = Queued(t);
      cmnos_rmutex_unlock(&t->lock);
    }));
    EXPECT_TRUE(sim::wait_idle());
    return t;
  }
  // The descriptor indices on the TID's queue, head first.
  static std::vector<uint32_t> Queued(const wal_peer_tid* t) {
    std::vector<uint32_t> v;
    const wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
    for (uint32_t i = t->q_head; i; i = wal_tx_desc_at(pool, i)->word[12]) v.push_back(i);
    return v;
  }
  static bool OnTx(std::function<void()> body) { return test_boot::run_on(WLAN_THREAD_TAC0, std::move(body)); }
  // Abort and resume as a requester on "WLAN RT" asks for them.
  uint32_t Abort(uint8_t reason) {
    uint32_t r = 99;
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { r = tx_send_abort_tx(pdev_, reason); }));
    EXPECT_TRUE(sim::wait_idle());
    return r;
  }
  uint32_t Resume(uint8_t reason) {
    uint32_t r = 99;
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { r = tx_send_resume_tx(pdev_, 1, reason); }));
    EXPECT_TRUE(sim::wait_idle());
    return r;
  }
  // `body` stops the firmware in `where` (on a thread of its own, which the
  // assert parks).
  static void ExpectFatal(std::function<void()> body, const char* where) {
    const int before = sim::fatal_count();
    ASSERT_TRUE(test_boot::run_in_thread(std::move(body), "abort"));
    ASSERT_EQ(before + 1, sim::fatal_count());
    const std::string fmt = sim::fatal_records().back().fmt;
    EXPECT_NE(std::string::npos, fmt.find(std::string("zn_wal_tx_send:") + where)) << fmt;
  }
  bool Stopped(uint32_t requester) const { return (sc_->stop_mask >> requester & 1) != 0; }
  wal_txq* Txq(uint32_t q) const { return sc_->queue[q].txq; }

  wal_pdev* pdev_ = nullptr;
  tx_sched_ctx* sc_ = nullptr;
  wal_tx_pdev* ctx_ = nullptr;
  wal_vdev* ap_ = nullptr;
  wal_peer* sta_ = nullptr;
};

// Reason 3, then 5: the MAC is stopped once; resuming 3 leaves transmission
// stopped (0), resuming 5 restarts it (1).
TEST_F(TxAbort, ReasonsNestAndOnlyTheLastResumeRestarts) {
  const uint32_t aborts = ctx_->abort_count, resumes = ctx_->resume_count;
  EXPECT_EQ(1u, Abort(3));
  EXPECT_EQ(1u, ctx_->cmpl.aborted);
  EXPECT_TRUE(Stopped(kAbortRequester));
  EXPECT_EQ(1u, Abort(5));
  EXPECT_EQ((1u << 3) | (1u << 5), ctx_->abort_mask);
  EXPECT_EQ(aborts + 1, ctx_->abort_count) << "the second reason does not stop the MAC again";
  EXPECT_EQ(0u, Resume(3));
  EXPECT_EQ(1u, ctx_->cmpl.aborted) << "reason 5 still holds it";
  EXPECT_TRUE(Stopped(kAbortRequester));
  EXPECT_EQ(resumes, ctx_->resume_count);
  EXPECT_EQ(1u, Resume(5));
  EXPECT_EQ(0u, ctx_->abort_mask);
  EXPECT_EQ(0u, ctx_->cmpl.aborted);
  EXPECT_FALSE(Stopped(kAbortRequester));
  EXPECT_EQ(resumes + 1, ctx_->resume_count);
  EXPECT_EQ(0, sim::fatal_count());
}

// PPDUs on the BE and the BK queue that the MAC had not sent when the abort
// came: the abort marks their sequences and the MAC drops the commands; the
// resume brings every frame back to its TID in its old order, retires the
// sequences and restarts the scheduler, which sends them again.
TEST_F(TxAbort, DroppedPpdusComeBackInOrderAndTheResumeRestartsTheScheduler) {
  sched::withhold(0, true);  // the MAC sends nothing yet
  std::vector<uint32_t> be_order, bk_order;
  wal_peer_tid* be = Tid(0, 20, &be_order);
  wal_peer_tid* bk = Tid(1, 20, &bk_order);
  ASSERT_NE(nullptr, be);
  ASSERT_NE(nullptr, bk);
  ASSERT_EQ(20u, be_order.size());
  ASSERT_EQ(20u, bk_order.size());
  ASSERT_TRUE(OnTx([&] {
    tx_sch_evt_proc_insert(be);
    tx_sch_evt_proc_insert(bk);
    tx_sch_run_sched(&sc_->queue[kBe]);
    tx_sch_run_sched(&sc_->queue[kBk]);
  }));
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_LT(be->queued, 20) << "BE frames are in flight";
  ASSERT_LT(bk->queued, 20) << "BK frames are in flight";
  ASSERT_NE(nullptr, Txq(kBe)->seq_head);
  ASSERT_NE(nullptr, Txq(kBk)->seq_head);

  const uint32_t requeued = ctx_->ppdus_requeued;
  EXPECT_EQ(1u, Abort(3));
  for (uint32_t q : {kBe, kBk}) {
    SCOPED_TRACE(q);
    const auto* s = static_cast<const tx_send_seq*>(Txq(q)->seq_head);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ((uint32_t)TX_SEQ_ABORT_TX, s->abort_state);
  }
  // The test's own requester keeps the scheduler from sending again, so the
  // frames are seen back on their queues.
  ASSERT_TRUE(OnTx([&] { tx_sched_stop_queues(pdev_, TX_SCHED_ALL_CLASSES, kStopper); }));
  EXPECT_EQ(1u, Resume(3));
  EXPECT_LE(requeued + 2, ctx_->ppdus_requeued) << "a PPDU of each queue at least";
  EXPECT_EQ(be_order, Queued(be));
  EXPECT_EQ(bk_order, Queued(bk));
  for (wal_peer_tid* t : {be, bk}) {
    EXPECT_EQ(20, t->queued);
    EXPECT_EQ(0, t->ppdus_in_flight);
    EXPECT_EQ(0, t->cnt8) << "no sequence holds the TID";
  }
  for (uint32_t q : {kBe, kBk}) {
    EXPECT_EQ(nullptr, Txq(q)->seq_head) << q;
    EXPECT_EQ(0, Txq(q)->outstanding) << q;
  }
  EXPECT_FALSE(Stopped(kAbortRequester));

  // The scheduler runs again: both TIDs go out, and every frame is sent.
  ASSERT_TRUE(OnTx([&] { tx_sched_resume_queues(pdev_, TX_SCHED_ALL_CLASSES, kStopper); }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_LT(be->queued, 20);
  EXPECT_LT(bk->queued, 20);
  for (int i = 0; i < 200 && sched::release_one(0); ++i) ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0, be->queued);
  EXPECT_EQ(0, bk->queued);
  EXPECT_EQ(0, sim::fatal_count());
}

// A scheduler whose queues never report idle: the abort polls and gives up
// (0) with both register values logged; the pdev stays aborted until the
// resume. A MAC that does not take the abort at all fails both waits and
// logs the tracer event once.
TEST_F(TxAbort, AMacThatDoesNotStopFailsTheAbort) {
  auto now_us = [] { return sim::ticks_to_us(sim::clock_ticks()); };
  sched::set_hang(0, true);
  sim::diag_clear();
  uint64_t t0 = now_us();
  EXPECT_EQ(0u, Abort(3));
  EXPECT_LE(t0 + 20 * 100, now_us()) << "twenty polls 100 us apart";
  EXPECT_TRUE(sim::diag_contains("tx_send_abort_tx_internal: MAC not idle, queue status 0x0 idle"));
  EXPECT_EQ(1u, ctx_->cmpl.aborted);
  EXPECT_EQ(1u, Resume(3));
  sched::set_hang(0, false);
  EXPECT_EQ(1u, Abort(3));
  EXPECT_EQ(1u, Resume(3));

  sched::withhold_abort(0, true);
  sim::diag_clear();
  EXPECT_EQ(0u, ctx_->abort_failed);
  t0 = now_us();
  EXPECT_EQ(0u, Abort(4));
  EXPECT_LE(t0 + 3000 + 20000, now_us()) << "the short wait, then the long one";
  EXPECT_TRUE(sim::diag_contains("tx_send_abort_tx_internal: pdev 0 MAC did not stop"));
  EXPECT_EQ(1u, ctx_->abort_failed);
  EXPECT_EQ(3u, whal_tracer_last_sw_event[0]);
  EXPECT_EQ(1u, Resume(4));
  EXPECT_EQ(0u, ctx_->cmpl.aborted);
  EXPECT_EQ(0, sim::fatal_count());
}

// The reason bookkeeping belongs to the firmware: an abort for a reason that
// holds it already, or a resume for one that never aborted, stops it.
TEST_F(TxAbort, AnAbortForAReasonThatHoldsItIsFatal) {
  EXPECT_EQ(1u, Abort(2));
  ExpectFatal([&] { tx_send_abort_tx_internal(pdev_, 2); }, "tx_send_abort_tx_internal");
  EXPECT_EQ(1u, Resume(2));
}
TEST_F(TxAbort, AResumeForAReasonNeverAbortedIsFatal) {
  EXPECT_EQ(1u, Abort(3));
  ExpectFatal([&] { tx_send_resume_tx_internal(pdev_, 2); }, "tx_send_resume_tx_internal");
  EXPECT_EQ(1u, Resume(3));
}

}  // namespace
