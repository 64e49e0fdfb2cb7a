// The transmit scheduler on an attached pdev: round robin per queue under
// the outstanding limit of 2, delayed scheduling, stop requesters, thread
// message 20's reasons, immediate dispatch, the retry timer, deadlines, and
// the two inconsistent states it must survive (a TID counting frames
// without a descriptor, a full message ring). The picks go through the
// sequence builder and the PPDU construction to the MAC model, which holds
// them: each pick stays outstanding until the test completes it. The picks
// are read from the pdev's scheduler and sequence histories.
#include <gtest/gtest.h>

#include "hw/sim_mac_sched.h"

#include <atomic>
#include <functional>
#include <initializer_list>
#include <sched.h>
#include <vector>

#include "core/sim_core.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "tests/wal/datapath/tx/tx_pick_log.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "whal/whal_wmac_recipes.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

const uint8_t kApMac[6] = {0x02, 0x0e, 0, 0, 0, 0x01};
const uint8_t kSta[6] = {0x02, 0x0e, 0, 0, 0, 0x21};

class TxSched : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
    pdev_ = table_[0];
    sc_ = static_cast<tx_sched_ctx*>(pdev_->tx_sched);
    ASSERT_NE(nullptr, sc_);
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      ASSERT_EQ(0, wal_vdev_attach(pdev_, &ap_, kApMac, WAL_VDEV_TYPE_AP, 0, 0, 0));
      ASSERT_EQ(0, wal_peer_alloc(ap_, &sta_, kSta, nullptr, nullptr, WAL_PEER_TYPE_4, nullptr));
    }));
    ASSERT_TRUE(sim::wait_idle());
    log_.Start(static_cast<const wal_tx_pdev*>(pdev_->tx_send));
    // The MAC holds every command until the test completes it.
    sim::hw::mac::sched::withhold(0, true);
  }
  void TearDown() override {
    sim::hw::mac::sched::withhold(0, false);
    tx_sched_enable_delay_sched(0);
  }
  // A TID of the station with `frames` queued frames.
  wal_peer_tid* Tid(uint32_t tid, int16_t frames) {
    wal_peer_tid* t = nullptr;
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { EXPECT_EQ(0, zn_wal_peer_alloc_tid(sta_, tid, &t, 0)); }));
    EXPECT_TRUE(sim::wait_idle());
    if (t) Frames(t, frames);
    tids_.push_back(t);
    return t;
  }
  // Makes the TID's queue hold `frames` frames of 100 bytes: descriptors of
  // "WLAN BE" appended or taken off its head (the scheduler is not told).
  static void Frames(wal_peer_tid* t, int16_t frames) {
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] {
      wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
      cmnos_rmutex_lock(&t->lock);
      while (t->queued > frames && t->q_head) {
        wal_tx_desc* d = wal_tx_desc_at(pool, t->q_head);
        t->q_head = d->word[12];
        if (!t->q_head) t->q_tail = &t->q_head;
        --t->queued;
        --t->pending_descs;
        --t->desc_count;
        tx_send_free_wal_tx_desc(pool, d, WAL_TX_THREAD_BE);
      }
      while (t->queued < frames) {
        wal_tx_desc* d = tx_send_alloc_wal_tx_desc(pool, WAL_TX_THREAD_BE);
        if (!d) break;
        d->word[0] = 0;  // one MSDU
        d->word[4] = 0;
        d->word[11] = 100u << 16;
        d->word[12] = 0;
        *t->q_tail = d->index;
        t->q_tail = &d->word[12];
        ++t->queued;
        ++t->pending_descs;
        ++t->desc_count;
      }
      cmnos_rmutex_unlock(&t->lock);
    }));
  }
  static bool OnTx(std::function<void()> body) { return test_boot::run_on(WLAN_THREAD_TAC0, std::move(body)); }
  tx_sched_queue* Q(uint32_t cls) { return &sc_->queue[cls]; }
  // The TIDs picked so far, oldest first; their count; the scheduling
  // record of pick `i` (counted from the set-up) and of the last pick, as
  // the scheduler filled it.
  std::vector<wal_peer_tid*> Picks() { return log_.tids(tids_); }
  uint32_t PickCount() { return log_.count(); }
  tx_sched_cmd CmdOf(uint32_t i) { return log_.cmd(i); }
  tx_sched_cmd LastCmd() { return log_.last_cmd(); }
  // The MAC sends the oldest command posted; its completion retires the
  // sequence on the transmit thread (and may pick again).
  bool Complete() {
    log_.Sync();
    const bool done = sim::hw::mac::sched::release_one(0);
    EXPECT_TRUE(sim::wait_idle());
    log_.Sync();
    return done;
  }
  // Completes every outstanding sequence; the TIDs given count no frames
  // meanwhile (else each completion picks them again), then get theirs back.
  void CompleteAll(std::initializer_list<wal_peer_tid*> tids) {
    std::vector<uint16_t> kept;
    for (wal_peer_tid* t : tids) {
      kept.push_back(t->queued);
      Frames(t, 0);
    }
    while (Complete()) {
    }
    size_t i = 0;
    for (wal_peer_tid* t : tids) Frames(t, (int16_t)kept[i++]);
  }
  static std::vector<wal_peer_tid*> List(tx_sched_queue* q) {
    std::vector<wal_peer_tid*> v;
    for (wal_peer_tid* t = q->head; t; t = t->sched_next) v.push_back(t);
    return v;
  }
  // The records of a history ring from its `from`th on, oldest first, and a
  // record's little-endian words.
  static std::vector<const uint8_t*> Since(const tx_hist_ring* ring, uint32_t from) {
    std::vector<const uint8_t*> v;
    for (uint32_t n = from; n < ring->next; ++n)
      if (const uint8_t* r = tx_hist_ring_recent(ring, ring->next - 1 - n)) v.push_back(r);
    return v;
  }
  static uint32_t Le32(const uint8_t* b) {
    return (uint32_t)b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24;
  }
  static bool Paused(const wal_peer_tid* t) { return (t->sched_flags & TX_SCHED_TID_PAUSED) != 0; }
  static bool OnList(const wal_peer_tid* t) { return (t->sched_flags & TX_SCHED_TID_ON_LIST) != 0; }

  wal_pdev* pdev_ = nullptr;
  tx_sched_ctx* sc_ = nullptr;
  wal_vdev* ap_ = nullptr;
  wal_peer* sta_ = nullptr;
  std::vector<wal_peer_tid*> tids_;
  tx_test::TxPickLog log_;
};

// Three TIDs of the best-effort queue: two sequences go out, a full queue
// returns at once, each completion picks the TID whose turn it is, and a
// TID with two sequences in flight is passed over but keeps its place.
TEST_F(TxSched, RoundRobinUnderTheOutstandingLimit) {
  wal_peer_tid* a = Tid(0, 20);
  wal_peer_tid* b = Tid(3, 20);
  wal_peer_tid* c = Tid(16, 20);
  tx_sched_queue* q = Q(1);
  uint32_t rc = 0xff, again = 0xff;
  ASSERT_TRUE(OnTx([&] {
    for (wal_peer_tid* t : {a, b, c}) tx_sch_evt_proc_insert(t);
    rc = tx_sch_run_sched(q);
    again = tx_sch_run_sched(q);
  }));
  EXPECT_EQ(0u, rc);
  EXPECT_EQ(0u, again) << "limit reached: nothing more";
  EXPECT_EQ((std::vector<wal_peer_tid*>{a, b}), Picks());
  EXPECT_EQ(2u, q->outstanding);
  EXPECT_EQ(2u, tx_send_get_num_pending_in_hwq(pdev_));
  EXPECT_EQ(1, a->cnt8);
  EXPECT_EQ((std::vector<wal_peer_tid*>{c, a, b}), List(q)) << "the picked TIDs go last";
  ASSERT_TRUE(Complete());   // a: c's turn
  ASSERT_TRUE(Complete());   // b: a's turn
  EXPECT_EQ((std::vector<wal_peer_tid*>{a, b, c, a}), Picks());
  EXPECT_EQ((std::vector<wal_peer_tid*>{b, c, a}), List(q));
  b->cnt8 = 2;               // two in flight: passed over
  ASSERT_TRUE(Complete());   // c
  EXPECT_EQ((std::vector<wal_peer_tid*>{a, b, c, a, c}), Picks());
  EXPECT_EQ((std::vector<wal_peer_tid*>{a, b, c}), List(q)) << "b keeps its place before c";
  b->cnt8 = 0;
  // TIDs without frames leave the list; a trigger puts one back at the tail.
  CompleteAll({a, b, c});
  for (wal_peer_tid* t : {a, b, c}) Frames(t, 0);
  ASSERT_TRUE(OnTx([&] { tx_sch_run_sched(q); }));
  EXPECT_TRUE(List(q).empty());
  EXPECT_FALSE(OnList(a));
  EXPECT_EQ(0u, q->outstanding);
  Frames(b, 3);
  ASSERT_TRUE(OnTx([&] { tx_sched_trigger(b); }));
  EXPECT_EQ(b, Picks().back());
  EXPECT_EQ((std::vector<wal_peer_tid*>{b}), List(q));
  EXPECT_EQ(0, sim::fatal_count());
}

// Delayed scheduling with TID delay 2: an aggregating TID with few frames
// on BK waits two wait-queue ticks (1000 µs each); with 64 frames, or on
// VI, it is served at once; a TID marked never-delay is served at once.
TEST_F(TxSched, DelayedSchedulingHoldsSmallAggregatesOnBkAndBe) {
  struct Row {
    const char* name;
    uint32_t tid;
    int16_t frames;
    uint32_t extra_flags;
    uint32_t picks_at[3];   // picks after the trigger, one tick, two ticks
  };
  const Row rows[] = {
      {"BK, 10 frames", 1, 10, 0, {0, 0, 2}},
      {"BK, 64 frames", 1, 64, 0, {2, 2, 2}},
      {"BE, 63 frames", 0, 63, 0, {0, 0, 1}},  // TID 0 sends alone: one sequence at a time
      {"VI, 10 frames", 5, 10, 0, {2, 2, 2}},
      {"BK, never delayed", 1, 10, TX_SCHED_TID_NO_DELAY, {2, 2, 2}},
  };
  tx_sched_enable_delay_sched(2);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    wal_peer_tid* t = Tid(r.tid, r.frames);
    t->sched_flags |= TX_SCHED_TID_AGGR | r.extra_flags;
    const uint32_t before = PickCount();
    uint32_t held = 0xff;
    ASSERT_TRUE(OnTx([&] { held = tx_sched_trigger(t); }));
    EXPECT_EQ(r.picks_at[0] ? 0u : 1u, held);
    EXPECT_EQ(r.picks_at[0], PickCount() - before);
    for (uint32_t tick = 1; tick <= 2; ++tick) {
      sim::clock_advance_us(TX_SCHED_WAITQ_US);
      ASSERT_TRUE(sim::wait_idle());
      EXPECT_EQ(r.picks_at[tick], PickCount() - before) << "tick " << tick;
    }
    Frames(t, 0);
    CompleteAll({});
    t->sched_flags &= ~(TX_SCHED_TID_AGGR | r.extra_flags);
    t->delay_cnt = 0;
    ASSERT_TRUE(OnTx([&] { tx_sch_run_sched(tx_sched_queue_of(t)); }));
    sim::clock_advance_us(TX_SCHED_WAITQ_US);
    ASSERT_TRUE(sim::wait_idle());
    EXPECT_EQ(0u, tx_sched_queue_of(t)->wait_state) << "the wait-queue timer stops once nobody waits";
  }
  EXPECT_EQ(0, sim::fatal_count());
}

// Two stop requesters: the queues stay stopped until both resumed; the
// last resume runs the queues in index order.
TEST_F(TxSched, QueuesStopUntilEveryRequesterResumed) {
  wal_peer_tid* bk = Tid(1, 5);
  wal_peer_tid* vi = Tid(5, 5);
  uint32_t rc[4] = {};
  ASSERT_TRUE(OnTx([&] {
    tx_sched_stop_queues(pdev_, TX_SCHED_ALL_CLASSES, TX_SCHED_STOP_ABORT);
    tx_sched_stop_queues(pdev_, TX_SCHED_ALL_CLASSES, TX_SCHED_STOP_COEX);
    rc[0] = tx_sched_trigger(vi);
    rc[1] = tx_sched_trigger(bk);
    rc[2] = tx_sched_resume_queues(pdev_, TX_SCHED_ALL_CLASSES, TX_SCHED_STOP_ABORT);
  }));
  EXPECT_EQ(3u, rc[0]);
  EXPECT_EQ(3u, rc[1]);
  EXPECT_EQ(0u, rc[2]);
  EXPECT_TRUE(Picks().empty());
  EXPECT_NE(0u, Q(0)->flags & TX_SCHED_Q_STOPPED) << "requester 3 still holds them";
  EXPECT_EQ(1u << TX_SCHED_STOP_COEX, sc_->stop_mask);
  EXPECT_TRUE(OnList(bk) && OnList(vi));
  ASSERT_TRUE(OnTx([&] { rc[3] = tx_sched_resume_queues(pdev_, TX_SCHED_ALL_CLASSES, TX_SCHED_STOP_COEX); }));
  EXPECT_EQ(0u, rc[3]);
  // Each TID has room for two sequences: BK (class 0) first, then VI (class 2).
  EXPECT_EQ((std::vector<wal_peer_tid*>{bk, bk, vi, vi}), Picks());
  for (uint32_t i = 0; i < TX_SEND_LOGICAL_QUEUES; ++i) EXPECT_EQ(0u, Q(i)->flags & TX_SCHED_Q_STOPPED) << i;
  EXPECT_EQ(0u, sc_->stop_mask);
  // Requester 0 (the status ring) stops the data classes only, and the
  // resume message (reason 8) releases them.
  ASSERT_TRUE(OnTx([&] { tx_sched_stop_queues(pdev_, TX_SCHED_DATA_CLASSES, TX_SCHED_STOP_STATUS_RING); }));
  EXPECT_NE(0u, Q(0)->flags & TX_SCHED_Q_STOPPED);
  EXPECT_EQ(0u, Q(4)->flags & TX_SCHED_Q_STOPPED) << "class 4 is not a data class";
  tx_sched_post_resume_msg(pdev_);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0u, Q(0)->flags & TX_SCHED_Q_STOPPED);
  EXPECT_EQ(0u, sc_->stop_mask);
  EXPECT_EQ(0, sim::fatal_count());
}

// The scheduler's history: each event of a queue appends a 32-byte record
// to the queue's ring: the event counter (rising across rings), the
// operation (0 resume, 1 pause, 2 run, 3 done, 7 stop, 8 queue resume),
// the caller, its caller, the TID, the queue's outstanding, limit, flags and
// wait-timer bytes, then two words (for stop and resume the class mask and
// the requester). The ring keeps the last 32 records.
TEST_F(TxSched, HistoryRecordsTheQueueEvents) {
  struct Rec {
    uint32_t seq, op, tid;
    uint8_t outstanding, limit;
    uint32_t w1, w2;
  };
  auto le32 = Le32;
  auto* ctx = static_cast<wal_tx_pdev*>(pdev_->tx_send);
  const tx_hist_ring* ring = &ctx->sched_hist[2];
  auto since = [&](uint32_t from) {
    std::vector<Rec> v;
    for (const uint8_t* r : Since(ring, from))
      v.push_back({le32(r), le32(r + 4), le32(r + 16), r[20], r[21], le32(r + 24), le32(r + 28)});
    return v;
  };
  wal_peer_tid* vi = Tid(5, 5);
  const uint32_t tid_word = (uint32_t)(uintptr_t)vi;
  const uint32_t start = ring->next;
  ASSERT_TRUE(OnTx([&] {
    tx_sched_pause_tid(vi);
    tx_sch_evt_proc_register(vi);
    tx_sched_stop_queues(pdev_, 1u << 2, TX_SCHED_STOP_COEX);
    tx_sched_resume_queues(pdev_, 1u << 2, TX_SCHED_STOP_COEX);
  }));
  const std::vector<Rec> recs = since(start);
  std::vector<uint32_t> ops;
  for (const Rec& r : recs) ops.push_back(r.op);
  EXPECT_EQ((std::vector<uint32_t>{1, 0, 2, 2, 7, 8}), ops);
  for (size_t i = 1; i < recs.size(); ++i) EXPECT_LT(recs[i - 1].seq, recs[i].seq) << i;
  ASSERT_EQ(6u, recs.size());
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(tid_word, recs[i].tid) << i;
  EXPECT_EQ(1u, recs[2].outstanding) << "after the first pick";
  EXPECT_EQ(2u, recs[3].outstanding);
  EXPECT_EQ(2u, recs[3].limit);
  EXPECT_EQ(0u, recs[4].tid) << "a queue event has no TID";
  EXPECT_EQ(1u << 2, recs[4].w1);
  EXPECT_EQ((uint32_t)TX_SCHED_STOP_COEX, recs[4].w2);
  EXPECT_EQ((uint32_t)TX_SCHED_STOP_COEX, recs[5].w2);
  // Completions append "done" records; a ring wraps after 32 records and
  // keeps the newest.
  Frames(vi, 0);
  CompleteAll({});
  EXPECT_EQ(3u, since(ring->next - 1).back().op);
  const uint32_t before = ring->next;
  for (uint32_t i = 0; i < 40; ++i)
    ASSERT_TRUE(OnTx([&] { tx_sched_stop_queues(pdev_, 1u << 2, TX_SCHED_STOP_COEX); tx_sched_resume_queues(pdev_, 1u << 2, TX_SCHED_STOP_COEX); }));
  EXPECT_EQ(before + 80, ring->next);
  EXPECT_EQ(nullptr, tx_hist_ring_recent(ring, 32));
  ASSERT_NE(nullptr, tx_hist_ring_recent(ring, 31));
  EXPECT_EQ(7u, le32(tx_hist_ring_recent(ring, 31) + 4)) << "the oldest kept: a stop";
  EXPECT_EQ(8u, le32(tx_hist_ring_recent(ring, 0) + 4));
  EXPECT_EQ(0, sim::fatal_count());
}

// The sequence history of a queue: each event of a sequence appends a
// 120-byte record with the event counter, the event, the caller word, the
// sequence, its posted commands, its next link, the queue's posted list and
// running sequence, the second word (marked 0xABCD0000 with a sequence and
// sub-sequence), the queue's state, and, with a sub-sequence, the
// sequence's counters and its scheduling record. Two picks of a BK TID: the
// first is allocated (1) and posted (9), the second allocated and queued
// behind it (10); the first one's completion ends it (16) and takes it off
// the queue's list (19); the next queued sequence is then posted (24),
// which gives no sub-sequence.
TEST_F(TxSched, SequenceHistoryFollowsTheQueuesSequences) {
  struct Rec {
    uint32_t counter, event, seq, cmds, w2, head, cur;
    uint16_t ppdu_limit, send_n;
    uint32_t byte_limit;
    uint8_t users;
    bool tail_zero;  // bytes 76-119
  };
  auto le32 = Le32;
  auto le16 = [](const uint8_t* b) { return (uint16_t)(b[0] | b[1] << 8); };
  auto* ctx = static_cast<wal_tx_pdev*>(pdev_->tx_send);
  const tx_hist_ring* ring = &ctx->seq_hist[0];
  auto since = [&](uint32_t from) {
    std::vector<Rec> v;
    for (const uint8_t* r : Since(ring, from)) {
      bool zero = true;
      for (uint32_t i = 76; i < 120; ++i) zero = zero && r[i] == 0;
      v.push_back({le32(r), le32(r + 4), le32(r + 16), le32(r + 20), le32(r + 40), le32(r + 28), le32(r + 36),
                   le16(r + 108), le16(r + 110), le32(r + 96), r[95], zero});
    }
    return v;
  };
  auto find = [](const std::vector<Rec>& v, uint32_t event, size_t from = 0) {
    for (size_t i = from; i < v.size(); ++i)
      if (v[i].event == event) return i;
    return v.size();
  };
  wal_peer_tid* bk = Tid(1, 5);
  uint32_t start = ring->next;
  ASSERT_TRUE(OnTx([&] { tx_sched_trigger(bk); }));
  std::vector<Rec> recs = since(start);
  ASSERT_LE(2u, recs.size());
  ASSERT_LE(recs.size(), 32u) << "all kept";
  for (size_t i = 1; i < recs.size(); ++i) EXPECT_LT(recs[i - 1].counter, recs[i].counter) << i;
  const Rec first = recs.front();
  EXPECT_EQ(1u, first.event);
  ASSERT_NE(0u, first.seq);
  EXPECT_EQ(10u, first.ppdu_limit) << "the scheduling record as the scheduler filled it";
  EXPECT_EQ(0xffffu, first.send_n);
  EXPECT_EQ(0xfffffu, first.byte_limit);
  EXPECT_EQ(1u, first.users);
  const size_t posted = find(recs, 9);
  ASSERT_LT(posted, recs.size());
  EXPECT_EQ(first.seq, recs[posted].seq);
  EXPECT_NE(0u, recs[posted].cmds) << "its commands posted";
  EXPECT_EQ(0xABCD0000u, recs[posted].w2);
  EXPECT_EQ(first.seq, recs[posted].cur) << "the queue runs it";
  EXPECT_LT(find(recs, 33), posted) << "its first post before";
  const size_t second = find(recs, 1, posted);
  ASSERT_LT(second, recs.size());
  EXPECT_NE(first.seq, recs[second].seq);
  EXPECT_EQ(10u, recs.back().event) << "the second waits";
  EXPECT_EQ(recs[second].seq, recs.back().seq);
  EXPECT_EQ(first.seq, recs.back().head) << "behind the first";
  // The first one's completion.
  start = ring->next;
  ASSERT_TRUE(Complete());
  recs = since(start);
  ASSERT_LE(recs.size(), 32u);
  const size_t done = find(recs, 16);
  const size_t off = find(recs, 19, done);
  ASSERT_LT(off, recs.size());
  EXPECT_EQ(first.seq, recs[done].seq);
  EXPECT_EQ(first.seq, recs[off].seq);
  EXPECT_NE(first.seq, recs[off].head) << "off the queue's list";
  const size_t next = find(recs, 24, off);
  ASSERT_LT(next, recs.size());
  EXPECT_TRUE(recs[next].tail_zero) << "no sub-sequence: no counters, no scheduling record";
  EXPECT_EQ(0u, recs[next].cmds);
  EXPECT_EQ(0u, recs[next].w2) << "unmarked";
  // Without a queue nothing is written.
  const uint32_t n = ring->next;
  ASSERT_TRUE(OnTx([&] { tx_send_seq_hist_record(nullptr, nullptr, nullptr, 1, 0, 0); }));
  EXPECT_EQ(n, ring->next);
  Frames(bk, 0);
  CompleteAll({});
  EXPECT_EQ(0, sim::fatal_count());
}

// Thread message 20 posted from "WLAN BE": what each reason does to a TID
// with frames.
TEST_F(TxSched, MessageReasons) {
  struct Row {
    uint32_t reason;
    bool paused_before, on_list_before;
    bool paused_after, on_list_after;
    uint32_t picks;
  };
  const Row rows[] = {
      {1, false, true, true, false, 0},    // pause: off the list
      {0, true, false, false, true, 1},    // resume and schedule: a sequence goes out
      {2, false, false, false, true, 1},   // trigger
      {2, true, false, true, false, 0},    // a paused TID ignores a trigger
      {3, false, false, false, true, 0},   // insert without a run
      {4, false, false, false, false, 0},
      {5, true, false, true, false, 0},
  };
  wal_peer_tid* t = Tid(0, 8);
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "reason " << r.reason << (r.paused_before ? " paused" : ""));
    ASSERT_TRUE(OnTx([&] {
      tx_sched_add_tid(t);   // off the list
      t->sched_flags &= ~TX_SCHED_TID_PAUSED;
      if (r.paused_before) tx_sched_pause_tid(t);
      if (r.on_list_before) tx_sch_evt_proc_insert(t);
    }));
    const uint32_t before = PickCount();
    const uint16_t posts = tx_sched_post_count();
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { tx_sched_post_sched_msg(t, r.reason); }));
    EXPECT_EQ((uint16_t)(posts + 1), tx_sched_post_count());
    EXPECT_EQ(r.paused_after, Paused(t));
    EXPECT_EQ(r.on_list_after, OnList(t));
    EXPECT_EQ(r.picks, PickCount() - before);
    CompleteAll({t});
  }
  // A paused TID carries its pause time; the resume clears it.
  ASSERT_TRUE(OnTx([&] { tx_sched_pause_tid(t); }));
  EXPECT_NE(0u, t->pause_ts_ms);
  EXPECT_EQ(0u, t->sched_flags & TX_SCHED_TID_ON_LIST);
  ASSERT_TRUE(OnTx([&] { tx_sch_evt_proc_register(t); }));
  EXPECT_EQ(0u, t->pause_ts_ms);
  EXPECT_EQ(0, sim::fatal_count());
}

// Reasons 6, 7 and above 8, and a body of the wrong size, are the firmware's
// own inconsistencies: fatal.
TEST_F(TxSched, BadMessagesAreFatal) {
  wal_peer_tid* t = Tid(0, 0);
  const struct {
    uint32_t reason;
    uint16_t len;
  } kCases[] = {{6, sizeof(tx_sched_msg)}, {7, sizeof(tx_sched_msg)}, {9, sizeof(tx_sched_msg)}, {2, 8}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.reason << " / " << c.len);
    const int before = sim::fatal_count();
    tx_sched_msg m = {t, c.reason};
    ASSERT_TRUE(test_boot::run_in_thread([&] { tx_sched_msg_handler(nullptr, &m, c.len); }, "msg20"));
    EXPECT_EQ(before + 1, sim::fatal_count());
  }
}

// Deadlines from the vdev: a paused TID of the BSS peer marked for the
// vdev's deadline takes the beacon deadline, with kind 1 or 0 by the
// vdev's flag; with no lifetime given, a local frame of the host's
// management path takes the management-frame deadline, the action frames
// of category 21 action 2 and category 7 action 1 live 100000 µs, and any
// other frame has none (kind 2).
TEST_F(TxSched, DeadlinesFromTheVdev) {
  ap_->beacon_deadline = 0x123456789ull;
  ap_->mgmt_deadline = 0x987654321ull;
  wal_peer* bss = ap_->bss_peer;
  ap_->bss_peer = sta_;
  wal_peer_tid* t = Tid(0, 30);
  t->sched_flags |= TX_SCHED_TID_VDEV_DEADLINE;
  for (uint8_t flag : {1, 0}) {
    SCOPED_TRACE(flag);
    ap_->deadline_kind_flag = flag;
    const uint32_t before = PickCount();
    ASSERT_TRUE(OnTx([&] {
      tx_sched_pause_tid(t);
      zn_wal_tx_sched_dispatch_conn_immed(t, 4, 0x12);
    }));
    ASSERT_LT(before, PickCount());
    EXPECT_EQ(0x123456789ull, LastCmd().deadline);
    EXPECT_EQ((uint32_t)flag, LastCmd().deadline_kind);
    Frames(t, 0);
    CompleteAll({});
    Frames(t, 30);
    ASSERT_TRUE(OnTx([&] { t->send_n_count = 0; t->send_n_reason = 0; }));
  }
  ASSERT_TRUE(OnTx([&] { tx_sch_evt_proc_register(t); }));
  Frames(t, 0);
  CompleteAll({});
  ap_->bss_peer = bss;
  // Local frames first on the management TID, the lifetime query answering 0.
  sc_->lifetime_cb = [](wal_peer*, uint8_t) { return 0u; };
  wal_peer_tid* mgmt = Tid(17, 5);
  wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  wal_local_frag_desc* l = nullptr;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { l = tx_send_alloc_local_frag_desc(pool); }));
  ASSERT_NE(nullptr, l);
  struct Row {
    uint8_t fc0, category, action, host;
    uint64_t life;  // 0: the deadline given below
    uint64_t deadline;
    uint32_t kind;
  } rows[] = {
      {0xd0, 21, 2, 0, 100000, 0, 2}, {0xd0, 7, 1, 0, 100000, 0, 2},
      {0xd0, 7, 2, 0, 0, 0, 2},       {0xb0, 0, 0, 0, 0, 0, 2},
      {0xb0, 0, 0, 1, 0, 0x987654321ull, 1},
  };
  ap_->deadline_kind_flag = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << (int)r.fc0 << " " << (int)r.category << " " << (int)r.action
                                    << " " << (int)r.host);
    uint8_t frame[26] = {r.fc0};
    frame[24] = r.category;
    frame[25] = r.action;
    l->frame = frame;
    l->len_word = (uint32_t)sizeof frame << 16;
    l->by_ref = r.host;
    ASSERT_NE(0u, mgmt->q_head);
    wal_tx_desc* head = wal_tx_desc_at(pool, mgmt->q_head);
    head->word[4] |= WAL_TX_DESC_W4_LOCAL;
    wal_tx_desc_set_msdu_id(head, (uint16_t)tx_send_desc_index(pool, l));
    const uint64_t at = whal_wmac_get_cur_time64(pdev_->mac_ctx, WHAL_WMAC_SEL_GLOBAL);
    const uint32_t before = PickCount();
    EXPECT_TRUE(OnTx([&] { tx_sched_trigger(mgmt); }));
    ASSERT_LT(before, PickCount());
    const tx_sched_cmd c = CmdOf(before);
    head->word[4] &= ~(uint32_t)WAL_TX_DESC_W4_LOCAL;  // completes as the test's other frames
    CompleteAll({mgmt});
    if (r.life) {
      EXPECT_GE(c.deadline, at + r.life);
      EXPECT_LT(c.deadline, at + r.life + 50000);
    } else {
      EXPECT_EQ(r.deadline, c.deadline);
    }
    EXPECT_EQ(r.kind, c.deadline_kind);
  }
  l->frame = nullptr;
  l->by_ref = 0;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { tx_send_free_local_frag_desc(pool, l); }));
  sc_->lifetime_cb = nullptr;
  EXPECT_EQ(0, sim::fatal_count());
}

// A paused TID given a send-N credit of 300 gets 255 with the reason's
// bit 15 and is served with a PPDU limit of 1; an unpaused pick gets the
// default limit of 10 and no send-N limit.
TEST_F(TxSched, ImmediateDispatchOfAPausedTid) {
  wal_peer_tid* t = Tid(0, 30);
  ASSERT_TRUE(OnTx([&] {
    tx_sched_pause_tid(t);
    zn_wal_tx_sched_dispatch_conn_immed(t, 300, 0x12);
  }));
  EXPECT_EQ(255u, t->send_n_count);
  EXPECT_EQ(0x8012u, (uint16_t)t->send_n_reason);
  EXPECT_EQ(255u, Q(1)->immed_granted);
  // Served at once (TID 0 sends one sequence at a time: its sub-sequence
  // keeps a second pick back while the first is in flight).
  ASSERT_EQ((std::vector<wal_peer_tid*>{t}), Picks());
  EXPECT_EQ(1u, LastCmd().ppdu_limit);
  EXPECT_EQ(255u, LastCmd().send_n_count);
  EXPECT_EQ(0x8012u, LastCmd().send_n_reason);
  EXPECT_EQ(1u, LastCmd().n_users);
  EXPECT_EQ(0xfffffu, LastCmd().byte_limit);
  EXPECT_TRUE(Paused(t));
  Frames(t, 0);   // the credit would be served again on each completion
  CompleteAll({});
  Frames(t, 30);
  // Still paused: a trigger message is ignored.
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { tx_sched_post_sched_msg(t, 2); }));
  EXPECT_EQ(1u, PickCount());
  // Resumed: the default limits.
  ASSERT_TRUE(OnTx([&] { tx_sch_evt_proc_register(t); }));
  ASSERT_EQ(2u, PickCount());
  EXPECT_EQ(10u, LastCmd().ppdu_limit);
  EXPECT_EQ(0xffffu, LastCmd().send_n_count);
  EXPECT_EQ(0u, LastCmd().send_n_reason);
  EXPECT_EQ(0, sim::fatal_count());
}

// Picks dropped by the sequence builder leave a queue with nothing
// outstanding to the retry timer (2000 µs), which runs it again.
TEST_F(TxSched, RetryTimerRunsAQueueWhosePicksWereDropped) {
  wal_peer_tid* t = Tid(1, 10);  // BK: a TID that may have two sequences in flight
  // A TID without a window position gives the sequence builder no MPDU:
  // it drops each pick.
  const uint8_t win = t->win_size;
  t->win_size = 0;
  ASSERT_TRUE(OnTx([&] { tx_sched_trigger(t); }));
  EXPECT_NE(0u, sc_->dropped_picks);
  EXPECT_EQ(0u, Q(0)->outstanding);
  EXPECT_EQ(1u << 0, sc_->retry_mask);
  EXPECT_TRUE(OnList(t)) << "a dropped pick keeps its TID";
  t->win_size = win;
  const uint32_t before = PickCount();
  sim::clock_advance_us(TX_SCHED_RETRY_US);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, sc_->retry_ticks);
  EXPECT_EQ(0u, sc_->retry_mask);
  EXPECT_EQ(before + 2, PickCount()) << "two sequences of the TID";
  EXPECT_EQ(2u, Q(0)->outstanding);
  sim::clock_advance_us(2 * TX_SCHED_RETRY_US);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, sc_->retry_ticks) << "disarmed once no queue waits";
  EXPECT_EQ(0, sim::fatal_count());
}

// Deadlines: none without a lifetime query; with one, data TIDs are capped
// at 50000 µs from the MAC's global counter, others take the lifetime, a
// zero answer means the defaults (none for a data frame; for a local
// frame first on a management TID, its frame control's), and a TID's
// deadline hold word keeps its stored deadline.
TEST_F(TxSched, DeadlinesFromTheLifetimeQuery) {
  static uint32_t life;
  wal_peer_tid* data = Tid(0, 5);
  wal_peer_tid* mgmt = Tid(17, 5);
  // The scheduling record of the TID's next pick.
  const auto pick = [&](wal_peer_tid* t) {
    const uint32_t before = PickCount();
    EXPECT_TRUE(OnTx([&] { tx_sched_trigger(t); }));
    EXPECT_LT(before, PickCount());
    const tx_sched_cmd c = CmdOf(before);
    CompleteAll({data, mgmt});
    return c;
  };
  tx_sched_cmd c = pick(data);
  EXPECT_EQ(0u, c.deadline);
  EXPECT_EQ(2u, c.deadline_kind);
  sc_->lifetime_cb = [](wal_peer*, uint8_t kind) { return kind == 0xff ? life : 0u; };
  const uint64_t now = whal_wmac_get_cur_time64(pdev_->mac_ctx, WHAL_WMAC_SEL_GLOBAL);
  life = 70000;
  c = pick(data);
  EXPECT_GE(c.deadline, now + 50000);
  EXPECT_LT(c.deadline, now + 70000) << "a data TID is capped";
  EXPECT_EQ(2u, c.deadline_kind);
  c = pick(mgmt);
  EXPECT_GE(c.deadline, now + 70000);
  {
    // A local null frame first on the management TID: the query is asked
    // about its frame control (0x48), whose default lifetime is 100000.
    static const uint8_t kNull[24] = {0x48, 0x01};
    wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
    wal_local_frag_desc* l = nullptr;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { l = tx_send_alloc_local_frag_desc(pool); }));
    ASSERT_NE(nullptr, l);
    l->frame = kNull;
    l->len_word = (uint32_t)sizeof kNull << 16;
    ASSERT_NE(0u, mgmt->q_head);
    wal_tx_desc* head = wal_tx_desc_at(pool, mgmt->q_head);
    head->word[4] |= WAL_TX_DESC_W4_LOCAL;
    wal_tx_desc_set_msdu_id(head, (uint16_t)tx_send_desc_index(pool, l));
    const uint64_t at = whal_wmac_get_cur_time64(pdev_->mac_ctx, WHAL_WMAC_SEL_GLOBAL);
    const uint32_t before = PickCount();
    EXPECT_TRUE(OnTx([&] { tx_sched_trigger(mgmt); }));
    ASSERT_LT(before, PickCount());
    c = CmdOf(before);
    head->word[4] &= ~(uint32_t)WAL_TX_DESC_W4_LOCAL;  // completes as the test's other frames
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { tx_send_free_local_frag_desc(pool, l); }));
    CompleteAll({data, mgmt});
    EXPECT_GE(c.deadline, at + 100000);
    EXPECT_LT(c.deadline, at + 100000 + 50000);
  }
  data->deadline_hold = 1;
  const uint64_t stored = data->deadline;
  c = pick(data);
  EXPECT_EQ(stored, c.deadline) << "held";
  data->deadline_hold = 0;
  life = 0;
  c = pick(data);
  EXPECT_EQ(0u, c.deadline) << "no default for a data frame";
  sc_->lifetime_cb = nullptr;
  EXPECT_EQ(0, sim::fatal_count());
}

// A TID that counts frames but has no descriptor queued leaves the list
// (counted) instead of being picked again and again.
TEST_F(TxSched, TidCountingFramesWithoutADescriptorLeavesTheList) {
  wal_peer_tid* bad = Tid(0, 5);
  wal_peer_tid* good = Tid(3, 5);
  Frames(bad, 0);
  bad->queued = 5;  // counted, no descriptor queued
  uint32_t rc = 0xff;
  ASSERT_TRUE(OnTx([&] {
    tx_sch_evt_proc_insert(bad);
    tx_sch_evt_proc_insert(good);
    rc = tx_sch_run_sched(Q(1));
  }));
  EXPECT_EQ(0u, rc);
  EXPECT_EQ((std::vector<wal_peer_tid*>{good, good}), Picks()) << "no endless walk over the bad one";
  EXPECT_FALSE(OnList(bad));
  EXPECT_EQ(1u, sc_->no_desc_drops);
  EXPECT_EQ((std::vector<wal_peer_tid*>{good}), List(Q(1)));
  EXPECT_EQ(0, sim::fatal_count());
}

// A full ring on "WLAN TAC0": a wake-up that cannot be posted is kept on
// the TID, a second one for it is not posted, and the transmit thread's
// next message runs it; nothing is lost and nothing is fatal.
TEST_F(TxSched, FullRingKeepsTheWakeUpForTheNextRun) {
  wal_peer_tid* t = Tid(0, 5);
  wal_peer_tid* other = Tid(3, 5);
  // Hold "WLAN TAC0" busy so that its ring fills.
  static std::atomic<int> started, release;
  started = 0;
  release = 0;
  static std::function<void()> body;
  body = [] {
    started = 1;
    while (!release) sched_yield();
  };
  cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_TAC0), test_boot::kRunMsgId, 0x1f, 0, &body, nullptr);
  while (!started) sched_yield();
  uint32_t nops = 0;
  while (sc_->posts_failed == 0 && nops < 100000) {
    tx_sched_post_sched_msg(other, TX_SCHED_REASON_NOP4);
    ++nops;
  }
  ASSERT_EQ(1u, sc_->posts_failed) << "the ring filled after " << nops << " posts";
  tx_sched_post_sched_msg(t, TX_SCHED_REASON_TRIGGER);
  EXPECT_EQ(2u, sc_->posts_failed);
  EXPECT_NE(0u, t->sched_post & TX_SCHED_POST_WAKE_MISSED);
  const uint16_t posts = tx_sched_post_count();
  tx_sched_post_sched_msg(t, TX_SCHED_REASON_TRIGGER);
  EXPECT_EQ(posts, tx_sched_post_count()) << "not posted again";
  EXPECT_EQ(1u, sc_->wakes_merged);
  EXPECT_TRUE(Picks().empty());
  // The transmit thread's next message (the first queued one) finds the
  // kept wake-up and serves the TID.
  release = 1;
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ((std::vector<wal_peer_tid*>{t}), Picks());
  EXPECT_EQ(0u, t->sched_post);
  // A new wake-up is posted again.
  const uint16_t after = tx_sched_post_count();
  tx_sched_post_sched_msg(t, TX_SCHED_REASON_TRIGGER);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ((uint16_t)(after + 1), tx_sched_post_count());
  EXPECT_EQ(0, sim::fatal_count());
}

// The migration's pause check: every data TID paused and off its list, or
// waiting for the peer layer, or idle; a running one is found.
TEST_F(TxSched, PeersAllPausedFindsARunningDataTid) {
  wal_peer_tid* t = Tid(0, 4);
  wal_peer_tid* m = Tid(17, 4);
  EXPECT_EQ(1u, tx_sched_peers_all_paused(nullptr)) << "no peer";
  ASSERT_TRUE(OnTx([&] { tx_sch_evt_proc_insert(t); }));
  EXPECT_EQ(0u, tx_sched_peers_all_paused(sta_));
  ASSERT_TRUE(OnTx([&] { tx_sched_hold_tid(t); }));
  EXPECT_TRUE(Paused(t));
  EXPECT_FALSE(OnList(t));
  EXPECT_EQ(1u, tx_sched_peers_all_paused(sta_)) << "TID 17 is not a data TID";
  (void)m;
  ASSERT_TRUE(OnTx([&] { tx_sch_evt_proc_register(t); }));
  EXPECT_EQ(0u, tx_sched_peers_all_paused(sta_));
  t->list_flags |= WAL_TID_LIST_WAITING;
  EXPECT_EQ(1u, tx_sched_peers_all_paused(sta_));
  t->list_flags &= ~WAL_TID_LIST_WAITING;
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
