// TID flushes on a one-MAC lower MAC with the scheduler held: a peer flush
// of TIDs the peer lacks completes at once; a TID with a sequence in flight
// waits for it (scheduler flags 4 and 16); a tried-only flush takes only
// the frames transmitted once, completes them as failed and marks a
// block-ack request due; a full flush empties the queue, moves the window,
// restarts the PN and tells the peer's subscribers the queue is empty; a
// vdev flush waits for every TID of the vdev's peers; and requests beyond
// the 200 flush records wait instead of being lost.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <vector>

#include "core/sim_core.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"
#include "wal/datapath/tx/zn_wal_tx_dm.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"
#include "wal/datapath/tx/zn_wal_tx_flush.h"

namespace {

const uint8_t kApMac[6] = {0x02, 0x0f, 0, 0, 0, 0x01};
const uint8_t kSta[6] = {0x02, 0x0f, 0, 0, 0, 0x21};
constexpr uint32_t kStopper = 6;
constexpr uint32_t kRetry = 1u << 29;
constexpr uint32_t kPnMark = 1u << 28;
// Completion-pending lists by completion status.
constexpr uint32_t kFailedList = 2, kFlushedList = 1;

struct Done {
  std::atomic<uint32_t> calls{0};
  std::atomic<int32_t> thread{-2};
  std::atomic<uint32_t> kind{99};
  std::atomic<void*> obj{nullptr};
};
void OnDone(void* arg, const wal_tx_flush_compl* c, uint32_t len) {
  auto* d = static_cast<Done*>(arg);
  d->thread = cmnos_thread_self_id();
  d->kind = c->kind;
  d->obj = c->obj;
  EXPECT_EQ(sizeof(wal_tx_flush_compl), len);
  ++d->calls;
}

std::atomic<uint32_t> g_empty_events{0}, g_empty_tid{99};
void OnPeerEvent(wal_peer*, const uint32_t* rec) {
  g_empty_tid = rec[1];
  ++g_empty_events;
}

class TxFlush : public wal_test::WalFixture {
 public:
  void SetUp() override {
    boot(wal_test::kOneMac);
    wal_attach_cfg c = wal_test::typical_cfg();
    c.max_vdevs = 2;
    c.max_peers = 8;
    c.max_tids = 80;
    ASSERT_EQ(WAL_STATUS_OK, attach(c));
    pdev_ = table_[0];
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      ASSERT_EQ(0, wal_vdev_attach(pdev_, &ap_, kApMac, WAL_VDEV_TYPE_AP, 0, 0, 0));
      ASSERT_EQ(0, wal_peer_alloc(ap_, &sta_, kSta, nullptr, nullptr, WAL_PEER_TYPE_4, nullptr));
      tx_dm_assign_hcm_vdev_id((uint8_t)ap_->vdev_id);
    }));
    ASSERT_TRUE(sim::wait_idle());
    sta_->peer_flags |= 1u << 8;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_sched_stop_queues(pdev_, TX_SCHED_ALL_CLASSES, kStopper); }));
    ctx_ = static_cast<wal_tx_pdev*>(pdev_->tx_send);
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { EXPECT_EQ(0, zn_wal_peer_alloc_tid(sta_, 0, &tid_, 0)); }));
    ASSERT_NE(nullptr, tid_);
    ASSERT_EQ(0u, tx_send_set_tid_ba_window(sta_, 0, 100, 64, 1, 0));
  }
  void TearDown() override {
    // No self-generated frame buffers here: a due block-ack request is not sent.
    test_boot::run_on(WLAN_THREAD_TAC0, [&] {
      if (tid_) tid_->sched_flags &= ~TX_SEND_TID_F_BAR_DUE;
      tx_sched_resume_queues(pdev_, TX_SCHED_ALL_CLASSES, kStopper);
    });
  }
  void Queue(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      wal_tx_msdu_record r{};
      r.host_word_a = 0xa0000000u + next_id_;
      r.msdu_len = 100;
      r.encap = WAL_TX_ENCAP_ETH2;
      r.id_word = (uint16_t)next_id_++;
      r.frame_ctl = 0x0208;
      r.ether_type = 0x0800;
      ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] {
        wal_tx_request req{};
        req.msdu = &r;
        zn_wal_tx_q_enque(sta_, tid_, &req, 0);
      }));
    }
  }
  std::vector<wal_tx_desc*> Mpdus() const {
    std::vector<wal_tx_desc*> v;
    const wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
    for (uint32_t i = tid_->q_head; i; i = wal_tx_desc_at(pool, i)->word[12]) v.push_back(wal_tx_desc_at(pool, i));
    return v;
  }
  std::vector<uint16_t> QueuedIds() const {
    std::vector<uint16_t> v;
    for (const wal_tx_desc* d : Mpdus()) v.push_back(wal_tx_desc_msdu_id(d));
    return v;
  }
  std::vector<uint16_t> PendingIds(uint32_t l) const {
    std::vector<uint16_t> v;
    const wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
    for (const wal_tx_desc* d = ctx_->comp_pending[l].head; d;) {
      v.push_back(wal_tx_desc_msdu_id(d));
      const uint32_t n = d->word[0] & WAL_TX_DESC_W0_NEXT_MASK;
      d = n ? wal_tx_desc_at(pool, n) : nullptr;
    }
    return v;
  }
  // Asks for a flush of the TID from "WLAN BE" and waits until every
  // thread is idle.
  void FlushTid(uint32_t tried_only, Done* done) {
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { tx_send_flush_tid(pdev_, tid_, tried_only, 0, OnDone, done); }));
    ASSERT_TRUE(sim::wait_idle());
  }
  // The TID's sequence completes and the scheduler runs the flush it
  // deferred (the full flush from "WLAN TAC0"), then every thread is idle.
  void SequenceDoneRunsTheDeferredFlush() {
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] {
      tid_->cnt8 = 0;
      tid_->sched_flags &= ~((1u << 4) | (1u << 16));
      tx_send_flush_tid(pdev_, tid_, 0, 0, nullptr, nullptr);
    }));
    ASSERT_TRUE(sim::wait_idle());
  }

  wal_pdev* pdev_ = nullptr;
  wal_tx_pdev* ctx_ = nullptr;
  wal_vdev* ap_ = nullptr;
  wal_peer* sta_ = nullptr;
  wal_peer_tid* tid_ = nullptr;
  uint32_t next_id_ = 1;
};

// A peer flush whose mask names only TIDs the peer lacks completes at once,
// on the asking thread, with the peer as its object.
TEST_F(TxFlush, PeerFlushOfTidsThePeerLacksCompletesAtOnce) {
  Queue(2);
  Done d;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_peer_flush_tids(sta_, 1u << 5, 0, OnDone, &d); }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, d.calls.load());
  EXPECT_EQ(WLAN_THREAD_RT, d.thread.load());
  EXPECT_EQ(1u, d.kind.load());
  EXPECT_EQ(sta_, d.obj.load());
  EXPECT_EQ(2u, QueuedIds().size()) << "TID 0 is not touched";
}

// A TID with a sequence in flight is not flushed: its scheduler flags gain
// bits 4 and 16 and the request waits; the flush runs when the scheduler
// asks again after the sequence, and the request completes then.
TEST_F(TxFlush, TidWithASequenceInFlightWaitsForIt) {
  Queue(3);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tid_->cnt8 = 1; }));
  Done d;
  FlushTid(0, &d);
  EXPECT_EQ(0u, d.calls.load());
  EXPECT_EQ((1u << 4) | (1u << 16), tid_->sched_flags & ((1u << 4) | (1u << 16)));
  EXPECT_EQ(3u, QueuedIds().size());
  // The sequence completes: the scheduler's deferred full flush.
  SequenceDoneRunsTheDeferredFlush();
  EXPECT_EQ(1u, d.calls.load());
  EXPECT_EQ(WLAN_THREAD_BE, d.thread.load());
  EXPECT_EQ(0u, d.kind.load());
  EXPECT_EQ(tid_, d.obj.load());
  EXPECT_TRUE(QueuedIds().empty());
  EXPECT_EQ((std::vector<uint16_t>{1, 2, 3}), PendingIds(kFlushedList));
}

// Tried-only flushes: only the leading frames transmitted once leave (as
// failed), the window moves past them; with no such frame nothing moves and
// the window stays; a data TID gets a block-ack request due either way.
TEST_F(TxFlush, TriedOnlyTakesTheTransmittedHeadFrames) {
  struct Row {
    const char* what;
    uint32_t retried;  // leading frames marked retried
    std::vector<uint16_t> left, failed;
    uint16_t win_start;
    uint32_t wakes;  // scheduler posts once the failed frames are purged
  } rows[] = {
      {"head frame never sent", 0, {1, 2, 3, 4}, {}, 100, 0},
      {"two frames retried", 2, {3, 4}, {1, 2}, 102, 1},
  };
  uint16_t win = 100;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const uint16_t first = (uint16_t)next_id_;
    Queue(4);
    for (uint32_t i = 0; i < r.retried; ++i) Mpdus()[i]->word[4] |= kRetry;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tid_->sched_flags &= ~TX_SEND_TID_F_BAR_DUE; }));
    const size_t failed_before = PendingIds(kFailedList).size();
    const uint16_t posts = tx_sched_post_count();
    Done d;
    FlushTid(1, &d);
    EXPECT_EQ(1u, d.calls.load());
    // The frames left behind the cut get the scheduler's wake-up from the
    // TID's thread once the failed ones are purged.
    EXPECT_EQ(r.wakes, (uint16_t)(tx_sched_post_count() - posts));
    std::vector<uint16_t> left, failed;
    for (uint16_t id : r.left) left.push_back((uint16_t)(first - 1 + id));
    for (uint16_t id : r.failed) failed.push_back((uint16_t)(first - 1 + id));
    EXPECT_EQ(left, QueuedIds());
    EXPECT_EQ(left.size(), tid_->queued);
    const std::vector<uint16_t> now = PendingIds(kFailedList);
    EXPECT_EQ(failed, std::vector<uint16_t>(now.begin() + (long)failed_before, now.end()));
    EXPECT_EQ((uint16_t)(win + r.win_start - 100), tid_->win_start);
    EXPECT_NE(0u, tid_->sched_flags & TX_SEND_TID_F_BAR_DUE);
    // The rest goes in a full flush before the next row (the window moves
    // past the frames flushed).
    FlushTid(0, &d);
    ASSERT_TRUE(QueuedIds().empty());
    win = tid_->win_start;
  }
}

// With the PN option the frames left at the head lose their PN marks and
// the TID's PN restarts.
TEST_F(TxFlush, TriedOnlyWithPnOptionClearsTheMarksLeft) {
  Queue(3);
  const auto m = Mpdus();
  m[0]->word[4] |= kPnMark | kRetry;
  m[1]->word[4] |= kPnMark;
  tid_->fpn_lo = tid_->lpn_lo = 40;
  Done d;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
    wal_peer_flush_tids(sta_, 1u << 0, WAL_TX_FLUSH_OPT_TRIED_ONLY | WAL_TX_FLUSH_OPT_CLEAR_PN, OnDone, &d);
  }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, d.calls.load());
  EXPECT_EQ((std::vector<uint16_t>{2, 3}), QueuedIds());
  EXPECT_EQ(0u, m[1]->word[4] & kPnMark);
  EXPECT_EQ(1u, tid_->fpn_lo);
  EXPECT_EQ(1u, tid_->lpn_lo);
}

// A full flush empties the queue (every frame on the flushed list, once),
// moves the window past the frames, restarts the PN and delivers peer data
// event 8 for the TID.
TEST_F(TxFlush, FullFlushEmptiesTheQueueAndTellsTheSubscribers) {
  Queue(5);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] {
    EXPECT_EQ(0u, wal_register_data_event_notif(sta_, nullptr, OnPeerEvent, 8));
  }));
  ASSERT_TRUE(sim::wait_idle());
  tid_->fpn_lo = tid_->lpn_lo = 9;
  const uint32_t events = g_empty_events;
  Done d;
  FlushTid(0, &d);
  EXPECT_EQ(1u, d.calls.load());
  EXPECT_TRUE(QueuedIds().empty());
  EXPECT_EQ(0u, tid_->queued);
  EXPECT_EQ(0u, tid_->pending_descs) << "every frame completed on the TID's thread";
  EXPECT_EQ((std::vector<uint16_t>{1, 2, 3, 4, 5}), PendingIds(kFlushedList));
  EXPECT_EQ(105u, tid_->win_start);
  EXPECT_EQ(1u, tid_->fpn_lo);
  EXPECT_EQ(events + 1, g_empty_events.load());
  EXPECT_EQ(0u, g_empty_tid.load());
}

// A vdev flush completes once every TID of the vdev's peers on the handling
// thread is flushed; one whose vdev has no such peer completes at once.
TEST_F(TxFlush, VdevFlushWaitsForEveryTidOfItsPeers) {
  Queue(2);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tid_->cnt8 = 1; }));
  wal_vdev* lone = nullptr;
  const uint8_t mac2[6] = {0x02, 0x0f, 0, 0, 0, 0x02};
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
    ASSERT_EQ(0, wal_vdev_attach(pdev_, &lone, mac2, WAL_VDEV_TYPE_STA, 1, 0, 0));
  }));
  ASSERT_TRUE(sim::wait_idle());
  const auto post = [&](wal_vdev* v, Done* d) {
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      wal_tx_flush_req r{};
      r.kind = WAL_TX_FLUSH_KIND_VDEV;
      r.obj = v;
      r.requester = WLAN_THREAD_RT;
      r.cb = OnDone;
      r.arg = d;
      cmnos_thread_ctxt* th = wlan_thread_get(pdev_->pause_thread);
      memcpy(cmnos_thread_msg_buf_alloc(th, WAL_TX_FLUSH_TIDS_MSG, sizeof r), &r, sizeof r);
      cmnos_thread_msg_buf_send(th);
    }));
    ASSERT_TRUE(sim::wait_idle());
  };
  Done alone, busy;
  post(lone, &alone);
  EXPECT_EQ(1u, alone.calls.load()) << "no peer with a TID: at once";
  post(ap_, &busy);
  EXPECT_EQ(0u, busy.calls.load()) << "TID 0 has a sequence in flight";
  SequenceDoneRunsTheDeferredFlush();
  EXPECT_EQ(1u, busy.calls.load());
  EXPECT_EQ(2u, busy.kind.load());
  EXPECT_TRUE(QueuedIds().empty());
}

// More requests than the 200 flush records: the others are kept and served
// as records come back; every requester gets its completion once.
TEST_F(TxFlush, RequestsBeyondTheRecordsWaitAndAllComplete) {
  Queue(1);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tid_->cnt8 = 1; }));
  constexpr uint32_t kRequests = 230;
  std::vector<Done> done(kRequests);
  // One at a time, from two threads: the completions then fit the two
  // requesters' message rings.
  for (uint32_t i = 0; i < kRequests; ++i) {
    const uint32_t thread = i % 2 ? WLAN_THREAD_BE : WLAN_THREAD_RT;
    ASSERT_TRUE(test_boot::run_on(thread, [&] { tx_send_flush_tid(pdev_, tid_, 0, 0, OnDone, &done[i]); }));
    ASSERT_TRUE(sim::wait_idle());
  }
  for (const Done& d : done) ASSERT_EQ(0u, d.calls.load());
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] {
    tid_->cnt8 = 0;
    tid_->sched_flags &= ~((1u << 4) | (1u << 16));
    zn_wal_tx_send_flush_tid(pdev_, tid_, 0, 0, 0);
  }));
  ASSERT_TRUE(sim::wait_idle());
  uint32_t once = 0;
  for (const Done& d : done) once += d.calls.load() == 1 ? 1 : 0;
  EXPECT_EQ(kRequests, once);
  EXPECT_TRUE(QueuedIds().empty());
}

}  // namespace

namespace {
// The expiry comparison modulo 4096 (stamps and the clock in 4-ms units):
// reached and at most 2500 units ago is expired; ahead, or further back, is
// not; a stamp of 0 never expires; across the stamp's wrap the same holds.
TEST(TxExpiry, StampComparedModulo4096) {
  struct Row {
    uint32_t stamp, now_units;
    uint32_t expired;
  } rows[] = {
      {0, 100, 0},          {101, 100, 0},        {101, 101, 1},        {101, 2601, 1},
      {101, 2602, 0},       {4001, 4000, 0},      {4001, 4096 + 10, 1}, {4001, 4096 + 2405, 1},
      {4001, 4096 + 2406, 0}, {3, 4095, 0},       {3, 4096 * 3 + 3, 1},
  };
  for (const Row& r : rows)
    EXPECT_EQ(r.expired, tx_send_expiry_passed(r.stamp, r.now_units * 4)) << r.stamp << " at " << r.now_units;
}
}  // namespace

// The expiry flush drops the head MPDUs whose lifetime has passed (to the
// flushed list); an MPDU without a stamp stops it; a TID with a PPDU in
// flight is not flushed but marked (flag bit 14).
TEST_F(TxFlush, ExpiryFlushDropsTheExpiredHead) {
  pdev_->tx_lifetime = 25;   // 100 ms
  Queue(2);
  pdev_->tx_lifetime = 0;
  Queue(1);                  // no stamp
  pdev_->tx_lifetime = 25;
  Queue(1);
  sim::clock_advance_us(150 * 1000);
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] {
    tid_->ppdus_in_flight = 1;
    tx_send_flush_expired(pdev_, tid_);
    EXPECT_NE(0u, tid_->sched_flags & (1u << 14));
    EXPECT_EQ(4u, tid_->queued);
    tid_->ppdus_in_flight = 0;
    tid_->sched_flags &= ~(1u << 14);
    tx_send_flush_expired(pdev_, tid_);
  }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ((std::vector<uint16_t>{3, 4}), QueuedIds()) << "the frame without a stamp stops the walk";
  EXPECT_EQ((std::vector<uint16_t>{1, 2}), PendingIds(kFlushedList));
  EXPECT_EQ(2u, ctx_->expired_mpdus);
  pdev_->tx_lifetime = 0;
}

// Expired frames that had been sent with a PN give their PN slots back: two
// expired head frames holding slots 0 and 1, a third (no stamp) holding slot
// 2 stays; the window's first PN moves two slots on and slot 2 becomes its
// first held slot. Without a slot to give back the window stays.
TEST_F(TxFlush, ExpiryFlushReleasesThePnSlotsOfExpiredFrames) {
  pdev_->tx_lifetime = 25;  // 100 ms
  Queue(2);
  pdev_->tx_lifetime = 0;
  Queue(1);
  pdev_->tx_lifetime = 25;
  for (wal_tx_desc* d : Mpdus()) d->word[4] |= kRetry | kPnMark;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] {
    cmnos_rmutex_lock(&tid_->lock);
    tid_->pn_bitmap[0] = 0x7;
    tid_->fpn_lo = 1000;
    tid_->lpn_lo = 1003;
    cmnos_rmutex_unlock(&tid_->lock);
  }));
  sim::clock_advance_us(150 * 1000);
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_send_flush_expired(pdev_, tid_); }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ((std::vector<uint16_t>{3}), QueuedIds());
  EXPECT_EQ((std::vector<uint16_t>{1, 2}), PendingIds(kFlushedList));
  EXPECT_EQ(0x1u, tid_->pn_bitmap[0]) << "the frame left keeps its slot, now the first";
  EXPECT_EQ(1002u, tid_->fpn_lo);
  EXPECT_EQ(1003u, tid_->lpn_lo);
  pdev_->tx_lifetime = 0;
}

namespace {
struct FlushLog {
  uint8_t buf[256];
  std::vector<uint32_t> types, lens, flags;
};
FlushLog g_flush_log;
bool flush_log_reserve(uint8_t** out, uint32_t type, uint32_t length) {
  if (type != 10 || length > sizeof g_flush_log.buf) return false;
  *out = g_flush_log.buf;
  return true;
}
void flush_log_record(uint8_t*, uint32_t type, uint32_t length, uint32_t flags, uint32_t, uint32_t) {
  g_flush_log.types.push_back(type);
  g_flush_log.lens.push_back(length);
  g_flush_log.flags.push_back(flags);
}
const wal_tx_pkt_info_ops kFlushLogOps = {flush_log_reserve, flush_log_record};
}  // namespace

// The flush history of a TID's scheduler queue: a request deferred by a
// sequence in flight writes request (1), start (7) and deferred (8); the
// scheduler's second request flushes: request, start, window moved (9),
// done (10) and each waiting request done (4). Every record also reaches
// the packet log as a 112-byte type-10 record of subtype 12.
TEST_F(TxFlush, FlushHistoryRecordsEachStepAndReachesThePacketLog) {
  g_flush_log = {};
  wal_tx_register_pkt_info_ops(&kFlushLogOps);
  const tx_hist_ring& ring = ctx_->flush_hist[(tid_->tid_word >> 5) & 0xf];
  auto newest = [&](uint32_t back = 0) {
    return reinterpret_cast<const tx_flush_hist_rec*>(tx_hist_ring_recent(&ring, back));
  };
  auto types_since = [&](uint32_t from) {
    std::vector<uint32_t> v;
    for (uint32_t i = ring.next; i > from; --i) v.insert(v.begin(), newest(ring.next - i)->type);
    return v;
  };
  Queue(3);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tid_->cnt8 = 1; }));
  const uint32_t w0 = ring.next;
  Done d;
  FlushTid(0, &d);
  EXPECT_EQ((std::vector<uint32_t>{1, 7, 8}), types_since(w0));
  const tx_flush_hist_rec* req = newest(2);
  ASSERT_NE(nullptr, req);
  EXPECT_EQ(0u, req->tid);
  EXPECT_EQ((uint32_t)WAL_TX_FLUSH_KIND_TID, req->req[0]) << "the request's kind";
  EXPECT_EQ(3u, newest()->queued);
  const uint32_t w1 = ring.next;
  SequenceDoneRunsTheDeferredFlush();
  EXPECT_EQ(1u, d.calls.load());
  EXPECT_EQ((std::vector<uint32_t>{1, 7, 9, 10, 4, 4}), types_since(w1));
  EXPECT_EQ(0u, newest(2)->queued) << "done: the queue is empty";
  ASSERT_EQ((size_t)(ring.next - w0), g_flush_log.types.size());
  for (size_t i = 0; i < g_flush_log.types.size(); ++i) {
    EXPECT_EQ(10u, g_flush_log.types[i]);
    EXPECT_EQ(112u, g_flush_log.lens[i]);
    EXPECT_EQ(12u, g_flush_log.flags[i]);
  }
  wal_tx_register_pkt_info_ops(nullptr);
}
