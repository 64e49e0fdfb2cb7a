// Transmit pause and block on the real threads: the TID pause machine's
// transitions, requests that wait for the hardware queue and are answered
// on the requester's thread, holds of several modules, masks that match no
// TID, vdev holds (module 42, no peers, reset), pdev holds and what new
// peers and vdevs inherit, a pause over 64 peers of one access point,
// send-N, the power-save prerequisites, the stuck check and refused kinds.
#include <atomic>
#include <vector>

#include "os/cmnos_thread_msg.h"
#include "os/module_id_map.h"
#include "os/pool_mgr_api.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal_test_util.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

std::vector<wal_pause_rsp> g_rsps;
std::atomic<int32_t> g_rsp_thread{-1};
void record_rsp(const wal_pause_rsp* rsp) {
  g_rsps.push_back(*rsp);
  g_rsp_thread = cmnos_thread_self_id();
}
std::vector<uint32_t> g_data_events;
void record_data_event(wal_peer*, const uint32_t* record) { g_data_events.push_back(record[1]); }

constexpr uint32_t kModA = 5, kModB = 6, kModC = 7;
constexpr uint32_t B(uint32_t t) { return 1u << t; }

class WalPause : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    g_rsps.clear();
    g_data_events.clear();
    g_wal_tx_pause_stats = {};
    boot(wal_test::kOneMac);
    wal_attach_cfg c = wal_test::typical_cfg();
    c.max_peers = 70;
    c.max_peer_keys = 150;
    c.max_tids = 300;
    c.ast_cfg.table_size = 256;
    ASSERT_EQ(WAL_STATUS_OK, attach(c));
    ap_ = attach_vdev(0, WAL_VDEV_TYPE_AP);
    ASSERT_NE(nullptr, ap_);
  }
  wal_pdev* pdev() { return table_[0]; }
  uint32_t pause_thread() { return pdev()->pause_thread; }
  wal_vdev* attach_vdev(uint32_t id, uint32_t type) {
    wal_vdev* v = nullptr;
    const uint8_t mac[6] = {0x02, 0, 0, 0, 1, (uint8_t)id};
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      EXPECT_EQ(0, wal_vdev_attach(pdev(), &v, mac, type, id, 0, 0));
    }));
    EXPECT_TRUE(sim::wait_idle());
    if (v) v->flags |= WAL_VDEV_F_UP;
    return v;
  }
  // A station of the access point (TIDs 17, 0 and 23), with its pending queue.
  wal_peer* peer(wal_vdev* v, uint32_t n, uint32_t type = WAL_PEER_TYPE_4) {
    wal_peer* p = nullptr;
    const uint8_t mac[6] = {0x02, 0, 0, 0, (uint8_t)(n >> 8), (uint8_t)n};
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      EXPECT_EQ(0, wal_peer_alloc(v, &p, mac, nullptr, nullptr, type, nullptr));
    }));
    EXPECT_TRUE(sim::wait_idle());
    EXPECT_TRUE(p && p->pause_queue);
    return p;
  }
  void on_rt(std::function<void()> fn) {
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_RT, fn));
    EXPECT_TRUE(sim::wait_idle());
  }
  void on_pause(std::function<void()> fn) {
    EXPECT_TRUE(test_boot::run_on(pause_thread(), fn));
    EXPECT_TRUE(sim::wait_idle());
  }
  // The transmit scheduler's command-done hook after the hardware queue drained.
  void drain(wal_peer_tid* t) {
    t->hwq_pending = 0;
    on_pause([t] { wal_peer_tid_sched_cmd_done(t); });
  }
  static uint8_t st(const wal_peer_tid* t) { return sm_inst_current(t->pause_sm); }
  static wal_peer_tid* tid(wal_peer* p, uint32_t n) { return wal_peer_get_tid_ctxt(p, n); }
  uint32_t nodes_in_use() {
    uint32_t n = 0;
    for (const wal_pause_pending_queue* q : {pdev()->pause_queue, ap_->pause_queue})
      for (const wal_pause_pending_node* x = q ? q->first : nullptr; x; x = x->next) ++n;
    for (wal_peer* p = ap_->peer_head; p; p = p->next)
      for (const wal_pause_pending_node* x = p->pause_queue->first; x; x = x->next) ++n;
    return n;
  }
  wal_vdev* ap_ = nullptr;
};

// The transition table, one row per state and event: the TID is put into
// the state, given its words, hardware-queue count and send budget, and
// receives the event.
struct Row {
  uint8_t from;
  int8_t pending;
  uint32_t pause, block;
  uint16_t budget;
  uint16_t event;
  uint8_t to;
};
enum : uint8_t { U = WAL_PAUSE_ST_UNPAUSED, D = WAL_PAUSE_ST_PAUSE_DRAIN, F = WAL_PAUSE_ST_PAUSE_FLUSH,
                 P = WAL_PAUSE_ST_PAUSED, S = WAL_PAUSE_ST_PAUSE_SEND_N, K = WAL_PAUSE_ST_BLOCKED };
const Row kRows[] = {
    {U, 1, 1, 0, 0, WAL_PAUSE_EV_PAUSE, D},        {U, 0, 1, 0, 0, WAL_PAUSE_EV_PAUSE, P},
    {U, 1, 1, 0, 0, WAL_PAUSE_EV_PAUSE_FLUSH, F},  {U, 0, 0, 1, 0, WAL_PAUSE_EV_BLOCK, K},
    {U, 1, 0, 1, 0, WAL_PAUSE_EV_BLOCK, D},        {U, 1, 0, 1, 0, WAL_PAUSE_EV_BLOCK_FLUSH, F},
    {U, 0, 0, 0, 0, WAL_PAUSE_EV_SEND_N, U},       {U, 0, 0, 0, 0, WAL_PAUSE_EV_HWQ_EMPTY, U},
    {D, 1, 1, 0, 0, WAL_PAUSE_EV_BLOCK, D},        {D, 1, 1, 0, 0, WAL_PAUSE_EV_PAUSE_FLUSH, F},
    {D, 1, 0, 0, 0, WAL_PAUSE_EV_UNPAUSE, U},      {D, 1, 1, 0, 0, WAL_PAUSE_EV_UNBLOCK, D},
    {D, 0, 1, 1, 0, WAL_PAUSE_EV_HWQ_EMPTY, K},    {D, 0, 1, 0, 0, WAL_PAUSE_EV_HWQ_EMPTY, P},
    {F, 0, 1, 0, 0, WAL_PAUSE_EV_HWQ_EMPTY, P},    {F, 1, 0, 0, 0, WAL_PAUSE_EV_UNBLOCK, U},
    {F, 1, 1, 0, 0, WAL_PAUSE_EV_BLOCK_FLUSH, F},  {P, 0, 1, 0, 0, WAL_PAUSE_EV_UNPAUSE, P},
    {P, 0, 0, 0, 0, WAL_PAUSE_EV_UNPAUSE, U},      {P, 0, 1, 1, 0, WAL_PAUSE_EV_BLOCK, K},
    {P, 0, 1, 0, 0, WAL_PAUSE_EV_UNBLOCK, P},      {P, 0, 1, 0, 0, WAL_PAUSE_EV_HWQ_EMPTY, P},
    {P, 0, 1, 0, 0, WAL_PAUSE_EV_SEND_N, S},       {S, 0, 1, 0, 3, WAL_PAUSE_EV_HWQ_EMPTY, S},
    {S, 0, 1, 0, 0, WAL_PAUSE_EV_HWQ_EMPTY, P},    {S, 0, 1, 1, 0, WAL_PAUSE_EV_HWQ_EMPTY, K},
    {S, 0, 0, 0, 0, WAL_PAUSE_EV_HWQ_EMPTY, U},    {S, 0, 1, 1, 2, WAL_PAUSE_EV_BLOCK, K},
    {S, 1, 1, 1, 2, WAL_PAUSE_EV_BLOCK, S},        {S, 0, 1, 0, 2, WAL_PAUSE_EV_UNPAUSE, S},
    {S, 0, 0, 0, 2, WAL_PAUSE_EV_UNPAUSE, U},      {S, 1, 0, 0, 2, WAL_PAUSE_EV_UNPAUSE, S},
    {S, 0, 1, 0, 2, WAL_PAUSE_EV_SEND_N, S},       {K, 0, 1, 1, 0, WAL_PAUSE_EV_PAUSE, K},
    {K, 0, 0, 1, 0, WAL_PAUSE_EV_UNBLOCK, K},      {K, 0, 1, 0, 0, WAL_PAUSE_EV_UNBLOCK, P},
    {K, 0, 0, 0, 0, WAL_PAUSE_EV_UNBLOCK, U},      {K, 0, 0, 1, 0, WAL_PAUSE_EV_SEND_N, K},
};

TEST_F(WalPause, TidTransitionTable) {
  wal_peer* p = peer(ap_, 1);
  wal_peer_tid* t = tid(p, 0);
  ASSERT_NE(nullptr, t);
  for (const Row& r : kRows) {
    on_pause([&] {
      wal_peer_pause_reset(p);
      t->hwq_pending = r.pending;
      t->tx_pause_bitmap = r.pause;
      t->tx_block_bitmap = r.block;
      sm_shared* sm = static_cast<sm_shared*>(pdev()->pause_sm);
      if (r.from != U) sm_transition_to(sm, &t->pause_sm, t, r.from);
      t->send_n_count = r.budget;
      uint8_t payload[8] = {2, 0, 0, 0, 0, 0, 0, 0};
      wal_tx_pause_tid_dispatch(t, r.event, sizeof payload, payload);
    });
    EXPECT_EQ(r.to, st(t)) << "from " << +r.from << " event " << r.event << " pending " << +r.pending;
    EXPECT_EQ(st(t) != U, (t->tid_word & WAL_TID_WORD_NOT_UNPAUSED) != 0);
    EXPECT_EQ(st(t) == F, (t->flags & WAL_TID_F_HW_FILTER) != 0) << "the filter is on in pause_flush only";
  }
  EXPECT_EQ(0, sim::fatal_count());
}

// A flushing pause of a TID with frames in hardware waits in pause_flush
// with the filter on; the command-done hook's notice ends it in paused and
// the requester's thread gets the response.
TEST_F(WalPause, PauseWaitsForTheHardwareQueueThenAnswersOnTheRequesterThread) {
  wal_peer* p = peer(ap_, 1);
  wal_peer_tid* t0 = tid(p, 0);
  t0->hwq_pending = 2;
  int arg = 0;
  on_rt([&] { wal_connection_pause_enable_base(p, WLAN_THREAD_RT, kModA, B(0), 1, record_rsp, &arg); });
  EXPECT_EQ(F, st(t0));
  EXPECT_TRUE(t0->flags & WAL_TID_F_HW_FILTER);
  EXPECT_TRUE(g_rsps.empty());
  EXPECT_EQ(U, st(tid(p, 17)));
  drain(t0);
  EXPECT_EQ(P, st(t0));
  ASSERT_EQ(1u, g_rsps.size());
  EXPECT_EQ(WLAN_THREAD_RT, g_rsp_thread.load());
  EXPECT_EQ(WAL_PAUSE_REQ_PEER_PAUSE, g_rsps[0].kind);
  EXPECT_EQ(p, g_rsps[0].target);
  EXPECT_EQ(&arg, g_rsps[0].arg);
  EXPECT_EQ(kModA, g_rsps[0].module);
  EXPECT_EQ(B(0), g_rsps[0].w6);
  EXPECT_EQ(0u, g_rsps[0].w7) << "no unpause mask";
  EXPECT_EQ(nullptr, g_rsps[0].w4) << "request word 4: none for a peer request";
  EXPECT_EQ(0u, p->tx_pause_status & WAL_PEER_PAUSE_ST_PAUSED) << "TIDs 17 and 23 still run";
  // All TIDs of the peer: the status follows.
  on_rt([&] { wal_connection_pause_enable(p, kModA, WAL_PAUSE_ALL_TIDS, 0); });
  EXPECT_EQ(WAL_PEER_PAUSE_ST_PAUSED, p->tx_pause_status);
  EXPECT_EQ(P, st(tid(p, 23)));
}

// Two modules hold a TID: the second causes no new state, the TID runs
// again only when both let go; a block on top ends in blocked.
TEST_F(WalPause, EveryModuleMustReleaseTheTid) {
  wal_peer* p = peer(ap_, 1);
  wal_peer_tid* t0 = tid(p, 0);
  on_rt([&] {
    wal_connection_pause_enable(p, kModA, B(0), 0);
    wal_connection_pause_enable(p, kModB, B(0), 0);
  });
  EXPECT_EQ(P, st(t0));
  const uint32_t both = t0->tx_pause_bitmap;
  on_rt([&] { wal_connection_pause_disable(p, kModA, B(0)); });
  EXPECT_EQ(P, st(t0));
  EXPECT_NE(both, t0->tx_pause_bitmap);
  on_rt([&] { wal_connection_block_enable(p, kModC, B(0), 0, record_rsp, nullptr); });
  EXPECT_EQ(K, st(t0));
  on_rt([&] { wal_connection_block_disable(p, kModC, B(0), nullptr, nullptr); });
  EXPECT_EQ(P, st(t0)) << "module B still pauses it";
  on_rt([&] { wal_connection_pause_disable(p, kModB, B(0)); });
  EXPECT_EQ(U, st(t0));
  EXPECT_EQ(0u, t0->tx_pause_bitmap | t0->tx_block_bitmap);
  EXPECT_EQ(1u, g_rsps.size()) << "only the block had a callback";
  EXPECT_EQ(2u, g_wal_tx_pause_stats.peer_pause_calls);
  EXPECT_EQ(2u, g_wal_tx_pause_stats.peer_unpause_calls);
}

// A mask of special queues only matches no TID: the status is recomputed
// from the list at once and the request completes at once.
TEST_F(WalPause, MaskOfSpecialQueuesCompletesAtOnce) {
  wal_peer* p = peer(ap_, 1);
  for (wal_peer_tid* t = p->active_head; t; t = t->next) t->hwq_pending = 1;
  on_rt([&] { wal_connection_pause_enable(p, kModA, WAL_PAUSE_ALL_TIDS, 0); });
  EXPECT_EQ(0u, p->tx_pause_status);
  for (wal_peer_tid* t = p->active_head; t; t = t->next) drain(t);
  EXPECT_EQ(WAL_PEER_PAUSE_ST_PAUSED, p->tx_pause_status);
  p->tx_pause_status = 0;
  on_rt([&] { wal_connection_pause_enable_base(p, WLAN_THREAD_RT, kModB, B(18) | B(19) | B(21) | B(22) | B(29), 0,
                                               record_rsp, nullptr); });
  EXPECT_EQ(1u, g_rsps.size());
  EXPECT_EQ(WAL_PEER_PAUSE_ST_PAUSED, p->tx_pause_status);
}

// The special queues on a peer that has them: TIDs 18, 19, 21, 22 and 29
// are never held by a peer request, their neighbours 20, 23 and 28 are; the
// all-TIDs mask leaves TID 30 too (and records the module in the peer's
// all-TID word), a mask naming 30 holds it. A TID attached later takes the
// all-TID word: 20 is paused with it, 18 and 19 run whatever it says.
TEST_F(WalPause, SpecialQueuesAreNeverHeldAndTheirNeighboursAre) {
  wal_peer* p = peer(ap_, 1);
  on_rt([&] {
    for (uint32_t n : {18u, 19u, 21u, 22u, 29u, 28u, 30u}) {
      wal_peer_tid* t = nullptr;
      ASSERT_EQ(0, zn_wal_peer_alloc_tid(p, n, &t, 0)) << n;
    }
  });
  on_rt([&] { wal_connection_pause_enable(p, kModA, WAL_PAUSE_ALL_TIDS, 0); });
  const uint32_t bit = B(module_id_to_pause_id(kModA));
  EXPECT_EQ(bit, p->tx_pause_all_bitmap);
  for (uint32_t n : {0u, 17u, 23u, 28u}) {
    EXPECT_EQ(bit, tid(p, n)->tx_pause_bitmap) << n;
    EXPECT_EQ(P, st(tid(p, n))) << n;
  }
  for (uint32_t n : {18u, 19u, 21u, 22u, 29u, 30u}) {
    EXPECT_EQ(0u, tid(p, n)->tx_pause_bitmap) << n;
    EXPECT_EQ(U, st(tid(p, n))) << n;
  }
  // A mask that names TID 30 holds it; 29 and 18 still not.
  on_rt([&] { wal_connection_pause_enable(p, kModB, B(30) | B(29) | B(18), 0); });
  EXPECT_EQ(B(module_id_to_pause_id(kModB)), tid(p, 30)->tx_pause_bitmap);
  EXPECT_EQ(P, st(tid(p, 30)));
  EXPECT_EQ(0u, tid(p, 29)->tx_pause_bitmap | tid(p, 18)->tx_pause_bitmap);
  EXPECT_EQ(0u, p->tx_pause_all_bitmap & B(module_id_to_pause_id(kModB))) << "not the all-TIDs mask";
  // TIDs attached now take the peer's all-TID word.
  on_rt([&] {
    wal_peer_tid* t = nullptr;
    ASSERT_EQ(0, zn_wal_peer_alloc_tid(p, 20, &t, 0));
  });
  EXPECT_EQ(bit, tid(p, 20)->tx_pause_bitmap);
  EXPECT_EQ(P, st(tid(p, 20)));
  // Releasing the all-TIDs hold clears the word and the TIDs it held.
  on_rt([&] { wal_connection_pause_disable(p, kModA, WAL_PAUSE_ALL_TIDS); });
  EXPECT_EQ(0u, p->tx_pause_all_bitmap);
  for (uint32_t n : {0u, 17u, 20u, 23u, 28u}) EXPECT_EQ(U, st(tid(p, n))) << n;
  EXPECT_EQ(P, st(tid(p, 30))) << "module B still holds 30";
}

// Vdev holds: module 42 covers TIDs 0 to 15, so its peers never count as
// all paused and the pause is answered when its hold goes; a vdev pause is
// answered once all peers are held; a vdev without peers answers pause and
// unpause at once.
TEST_F(WalPause, VdevHoldsAndTheirResponses) {
  wal_peer* p = peer(ap_, 1);
  on_rt([&] { wal_vdev_pause_enable(ap_, WAL_PAUSE_MODULE_DATA_TIDS, 0, record_rsp); });
  EXPECT_EQ(P, st(tid(p, 0)));
  EXPECT_EQ(U, st(tid(p, 17)));
  EXPECT_EQ(U, st(tid(p, 23)));
  EXPECT_TRUE(g_rsps.empty());
  on_rt([&] { wal_vdev_pause_disable(ap_, WAL_PAUSE_MODULE_DATA_TIDS, 0, record_rsp); });
  EXPECT_EQ(U, st(tid(p, 0)));
  ASSERT_EQ(2u, g_rsps.size());
  EXPECT_EQ(WAL_PAUSE_REQ_VDEV_PAUSE, g_rsps[0].kind);
  EXPECT_EQ(WAL_PAUSE_REQ_VDEV_UNPAUSE, g_rsps[1].kind);
  // Two modules: releasing one leaves the peers paused and is answered at once.
  on_rt([&] {
    wal_vdev_pause_enable(ap_, kModA, 0, record_rsp);
    wal_vdev_pause_enable(ap_, kModB, 0, record_rsp);
    wal_vdev_pause_disable(ap_, kModA, 0, record_rsp);
  });
  EXPECT_EQ(5u, g_rsps.size());
  EXPECT_EQ(WAL_PEER_PAUSE_ST_PAUSED, p->tx_pause_status);
  on_rt([&] { wal_vdev_pause_disable(ap_, kModB, 0, nullptr); });
  EXPECT_EQ(0u, p->tx_pause_status);
  g_rsps.clear();

  wal_vdev* empty = attach_vdev(1, WAL_VDEV_TYPE_AP);
  on_rt([&] {
    wal_vdev_pause_enable(empty, kModA, 1, record_rsp);
    wal_vdev_pause_disable(empty, kModA, 1, record_rsp);
  });
  ASSERT_EQ(2u, g_rsps.size()) << "no peers: both answered at once";
  EXPECT_EQ(WAL_PAUSE_REQ_VDEV_UNPAUSE, g_rsps[1].kind);
  EXPECT_EQ(1u, g_rsps[1].w6);
  EXPECT_EQ(nullptr, empty->pause_queue->first);
}

// A vdev pause waits for its peers' hardware queues; a reset drops it
// without a response and leaves the TIDs running.
TEST_F(WalPause, VdevResetDropsPendingRequests) {
  wal_peer* p = peer(ap_, 1);
  tid(p, 0)->hwq_pending = 1;
  on_rt([&] {
    wal_vdev_pause_enable(ap_, kModA, 0, record_rsp);
    wal_vdev_pause_enable(ap_, kModB, 1, record_rsp);
  });
  EXPECT_EQ(F, st(tid(p, 0))) << "a vdev pause flushes";
  EXPECT_EQ(B(module_id_to_pause_id(kModB)), ap_->tx_block_bitmap);
  EXPECT_TRUE(g_rsps.empty());
  EXPECT_NE(nullptr, ap_->pause_queue->first);
  on_rt([&] { wal_vdev_pause_reset(ap_); });
  EXPECT_EQ(nullptr, ap_->pause_queue->first);
  EXPECT_EQ(nullptr, p->pause_queue->first);
  EXPECT_EQ(0u, ap_->tx_pause_bitmap);
  EXPECT_EQ(0u, ap_->tx_block_bitmap);
  EXPECT_EQ(U, st(tid(p, 0)));
  drain(tid(p, 0));
  EXPECT_TRUE(g_rsps.empty());
  EXPECT_GE(g_wal_tx_pause_stats.dropped, 2u);
}

// A vdev's peer made for the other MAC keeps its pause state on that MAC's
// pause thread: the vdev's reset, run on its own pdev's thread, hands the
// peer's reset to the peer's thread (kind 12) instead of emptying the
// peer's queue beside that thread's own requests.
class WalPauseTwoMacs : public WalPause {
 protected:
  void SetUp() override {
    g_rsps.clear();
    g_wal_tx_pause_stats = {};
    boot(wal_test::kTwoMacs);
    ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
    ap_ = attach_vdev(0, WAL_VDEV_TYPE_AP);
    ASSERT_NE(nullptr, ap_);
    ASSERT_NE(nullptr, table_[1]);
  }
};

TEST_F(WalPauseTwoMacs, VdevResetHandsAPeerOfTheOtherMacToItsPauseThread) {
  ASSERT_NE(table_[0]->pause_thread, table_[1]->pause_thread);
  wal_peer* own = peer(ap_, 1);
  wal_peer* other = nullptr;
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 2};
  on_rt([&] { EXPECT_EQ(0, wal_peer_alloc(ap_, &other, mac, nullptr, nullptr, WAL_PEER_TYPE_4, table_[1])); });
  ASSERT_TRUE(other && other->pause_queue);
  tid(own, 0)->hwq_pending = tid(other, 0)->hwq_pending = 1;
  on_rt([&] { wal_vdev_pause_enable(ap_, kModA, 0, record_rsp); });
  EXPECT_NE(nullptr, other->pause_queue->first);
  const uint32_t posted = g_wal_tx_pause_stats.posted[WAL_PAUSE_REQ_PEER_RESET];
  on_rt([&] { wal_vdev_pause_reset(ap_); });
  EXPECT_EQ(posted + 1, g_wal_tx_pause_stats.posted[WAL_PAUSE_REQ_PEER_RESET])
      << "only the other MAC's peer is reset through its own thread";
  EXPECT_EQ(nullptr, own->pause_queue->first);
  EXPECT_EQ(nullptr, other->pause_queue->first);
  EXPECT_EQ(U, st(tid(own, 0)));
  EXPECT_EQ(U, st(tid(other, 0)));
  EXPECT_TRUE(g_rsps.empty());
}

// Pdev holds place module 33 on every vdev; new vdevs and peers inherit
// what their pdev and vdev hold.
TEST_F(WalPause, PdevHoldsAndInheritance) {
  wal_peer* p = peer(ap_, 1);
  on_rt([&] { wal_pdev_pause_enable(pdev()); });
  const uint32_t b33 = 1u << module_id_to_pause_id(PDEV_PAUSE_MODULE);
  EXPECT_EQ(b33, ap_->tx_block_bitmap);
  EXPECT_EQ(b33, pdev()->tx_block_bitmap);
  EXPECT_EQ(0u, pdev()->tx_pause_bitmap);
  EXPECT_EQ(K, st(tid(p, 0)));
  EXPECT_EQ(WAL_PEER_PAUSE_ST_PAUSED | WAL_PEER_PAUSE_ST_BLOCKED, p->tx_pause_status);
  wal_vdev* later = attach_vdev(1, WAL_VDEV_TYPE_AP);
  EXPECT_EQ(b33, later->tx_block_bitmap) << "a new vdev takes the pdev's hold";
  EXPECT_EQ(0u, later->tx_pause_bitmap) << "a block only";
  wal_peer* q = peer(later, 2);
  EXPECT_EQ(K, st(tid(q, 0))) << "a new peer takes its vdev's hold";
  EXPECT_EQ(K, st(tid(q, 23)));
  EXPECT_EQ(1u << module_id_to_pause_id(32), tid(q, 0)->tx_block_bitmap) << "module 32 on the peer";
  EXPECT_EQ(0u, tid(q, 0)->tx_pause_bitmap | q->tx_pause_all_bitmap);
  on_rt([&] { wal_pdev_pause_disable(pdev()); });
  EXPECT_EQ(0u, pdev()->tx_block_bitmap | pdev()->tx_pause_bitmap);
  EXPECT_EQ(0u, ap_->tx_block_bitmap | later->tx_block_bitmap);
  EXPECT_EQ(U, st(tid(p, 0)));
  EXPECT_EQ(U, st(tid(q, 0)));
  EXPECT_EQ(nullptr, pdev()->pause_queue->first);
  wal_vdev* after = attach_vdev(2, WAL_VDEV_TYPE_AP);
  EXPECT_EQ(0u, after->tx_block_bitmap | after->tx_pause_bitmap) << "nothing left to inherit";
}

// A pdev hold completes once the vdevs that are up are held: a vdev that
// is not up, whose peer still drains, is not waited for.
TEST_F(WalPause, PdevHoldWaitsOnlyForVdevsThatAreUp) {
  wal_vdev* down = attach_vdev(1, WAL_VDEV_TYPE_AP);
  wal_peer* p = peer(down, 1);
  down->flags &= ~WAL_VDEV_F_UP;
  tid(p, 0)->hwq_pending = 1;
  on_rt([&] { wal_pdev_pause_enable(pdev()); });
  EXPECT_EQ(F, st(tid(p, 0))) << "the pdev hold flushes";
  EXPECT_EQ(nullptr, pdev()->pause_queue->first) << "completed at once";
  drain(tid(p, 0));
  EXPECT_EQ(K, st(tid(p, 0)));
  on_rt([&] { wal_pdev_pause_disable(pdev()); });
  EXPECT_EQ(U, st(tid(p, 0)));
  // A peer of the vdev that is up, still draining, holds the request back.
  wal_peer* q = peer(ap_, 2);
  tid(q, 23)->hwq_pending = 1;
  on_rt([&] { wal_pdev_pause_enable(pdev()); });
  EXPECT_EQ(F, st(tid(q, 23)));
  EXPECT_NE(nullptr, pdev()->pause_queue->first) << "waits for the up vdev";
  drain(tid(q, 23));
  EXPECT_EQ(nullptr, pdev()->pause_queue->first);
  on_rt([&] { wal_pdev_pause_disable(pdev()); });
}

// A pause over the 64 stations of one access point, every TID with frames
// in hardware: a node per peer waits (more than the design's fixed 50), and
// the response comes once the last peer drained, in virtual time.
TEST_F(WalPause, PauseOfSixtyFourPeersOnOneAccessPoint) {
  std::vector<wal_peer*> peers;
  for (uint32_t i = 0; i < 64; ++i) peers.push_back(peer(ap_, 0x100 + i));
  for (wal_peer* p : peers)
    for (wal_peer_tid* t = p->active_head; t; t = t->next) t->hwq_pending = 3;
  on_rt([&] { wal_vdev_pause_enable(ap_, kModA, 0, record_rsp); });
  EXPECT_EQ(65u, nodes_in_use());
  EXPECT_TRUE(g_rsps.empty());
  for (wal_peer* p : peers) {
    sim::clock_advance_us(100);
    EXPECT_TRUE(g_rsps.empty());
    for (wal_peer_tid* t = p->active_head; t; t = t->next)
      if (t->hwq_pending) drain(t);
  }
  ASSERT_EQ(1u, g_rsps.size());
  EXPECT_EQ(WAL_PAUSE_REQ_VDEV_PAUSE, g_rsps[0].kind);
  EXPECT_EQ(0u, nodes_in_use());
  EXPECT_EQ(0, sim::fatal_count());
  for (wal_peer* p : peers) EXPECT_EQ(WAL_PEER_PAUSE_ST_PAUSED, p->tx_pause_status);
}

// Send-N of a paused TID: the budget runs while another module still
// pauses it; the spent budget and an empty queue end it in paused with
// peer data event 0x10.
TEST_F(WalPause, SendFramesOfAPausedTid) {
  wal_peer* p = peer(ap_, 1);
  wal_peer_tid* t0 = tid(p, 0);
  uint32_t reg = 0xff;  // registered on a WLAN thread: the event is delivered to it
  on_rt([&] { reg = wal_register_data_event_notif(p, nullptr, record_data_event, WAL_PEER_DATA_EV_SEND_N_DONE); });
  ASSERT_EQ(0u, reg);
  on_rt([&] {
    wal_connection_pause_enable(p, kModA, B(0), 0);
    wal_connection_pause_enable(p, kModB, B(0), 0);
    EXPECT_EQ(0, wal_connection_pause_send_frames(p, 5, 1, 0)) << "no TID 5";
    wal_connection_pause_send_frames(p, 0, 300, 0x12);
  });
  EXPECT_EQ(S, st(t0));
  EXPECT_EQ(255u, t0->send_n_count);
  EXPECT_EQ(0x8012u, (uint16_t)t0->send_n_reason);
  EXPECT_TRUE(p->pause_flags & WAL_PEER_PAUSE_F_SEND_N);
  on_rt([&] { wal_connection_pause_disable(p, kModA, B(0)); });
  EXPECT_EQ(S, st(t0)) << "module B still pauses it: the send goes on";
  drain(t0);
  EXPECT_EQ(S, st(t0)) << "budget left";
  t0->send_n_count = 0;
  drain(t0);
  EXPECT_EQ(P, st(t0));
  ASSERT_EQ(1u, g_data_events.size());
  EXPECT_EQ(0u, g_data_events[0]);
  // A peer reset ends a send under way: flag cleared, TIDs running.
  on_rt([&] { wal_connection_pause_send_frames(p, 0, 4, 0); });
  EXPECT_EQ(S, st(t0));
  EXPECT_TRUE(p->pause_flags & WAL_PEER_PAUSE_F_SEND_N);
  on_rt([&] { wal_peer_pause_reset(p); });
  EXPECT_FALSE(p->pause_flags & WAL_PEER_PAUSE_F_SEND_N);
  EXPECT_EQ(U, st(t0));
  EXPECT_EQ(0u, t0->tx_pause_bitmap | t0->tx_block_bitmap);
}

// Power-save prerequisites: module 2 holds the mask and releases the rest;
// the sequence numbers advance and a zero mask releases every TID.
TEST_F(WalPause, PowerSavePrerequisites) {
  wal_peer* p = peer(ap_, 1);
  tid(p, 0)->hwq_pending = 1;
  on_rt([&] { wal_connection_pause_ps_prereqs(p, 1, B(0) | B(17), nullptr); });
  EXPECT_EQ(F, st(tid(p, 0))) << "module 2 pauses with a flush";
  EXPECT_EQ(B(module_id_to_pause_id(2)), tid(p, 0)->tx_pause_bitmap);
  drain(tid(p, 0));
  EXPECT_EQ(P, st(tid(p, 0)));
  EXPECT_EQ(P, st(tid(p, 17)));
  EXPECT_EQ(U, st(tid(p, 23)));
  EXPECT_EQ(1u, p->ps_seq_issued);
  EXPECT_EQ(1u, p->ps_seq_applied);
  EXPECT_EQ(1u, p->ps_bits);
  on_rt([&] { wal_connection_pause_ps_prereqs(p, 0, 0, nullptr); });
  EXPECT_EQ(U, st(tid(p, 0)));
  EXPECT_EQ(U, st(tid(p, 17)));
  EXPECT_EQ(2u, p->ps_seq_applied);
  // A stale state (the sequence number of one applied before) is ignored.
  on_rt([&] { wal_peer_set_ps_state(p, 1, 1); });
  EXPECT_EQ(2u, p->ps_seq_applied);
  EXPECT_EQ(0u, p->ps_bits);
}

// Stuck check on an up station: a paused TID without frames is stamped; one
// that holds frames 10000 ms after its stamp is reported, not at 9999 ms; a
// blocked one too; one report ends a check; a station vdev that is not
// started and an access point are not looked at.
TEST_F(WalPause, StuckTidReportedAfterTenSeconds) {
  wal_vdev* sta = attach_vdev(1, WAL_VDEV_TYPE_STA);
  sta->flags |= WAL_VDEV_F_STARTED;
  wal_peer* p = peer(sta, 1, WAL_PEER_TYPE_BSS);
  wal_peer_tid* t0 = tid(p, 0);
  on_rt([&] { wal_connection_pause_enable(p, kModA, B(0), 0); });
  on_pause([&] { wal_tx_pause_stuck_check(pdev()); });
  t0->queued = 4;
  sim::clock_advance_us(9999 * 1000ull);
  on_pause([&] { wal_tx_pause_stuck_check(pdev()); });
  EXPECT_EQ(0u, pdev()->tx_pause_stuck_count);
  sim::clock_advance_us(1000);
  on_pause([&] { wal_tx_pause_stuck_check(pdev()); });
  EXPECT_EQ(1u, pdev()->tx_pause_stuck_count);
  // Two stuck TIDs (one of them blocked): one report per check.
  wal_peer_tid* t23 = nullptr;
  on_rt([&] { ASSERT_EQ(0, zn_wal_peer_alloc_tid(p, 5, &t23, 0)); });
  ASSERT_NE(nullptr, t23);
  on_rt([&] { wal_connection_block_enable(p, kModB, B(5), 0, nullptr, nullptr); });
  t0->queued = 0;
  on_pause([&] { wal_tx_pause_stuck_check(pdev()); });  // both stamped
  EXPECT_EQ(1u, pdev()->tx_pause_stuck_count);
  t0->queued = 4;
  t23->queued = 1;
  sim::clock_advance_us(10000 * 1000ull);
  on_pause([&] { wal_tx_pause_stuck_check(pdev()); });
  EXPECT_EQ(2u, pdev()->tx_pause_stuck_count);
  on_pause([&] { wal_tx_pause_stuck_check(pdev()); });
  EXPECT_EQ(3u, pdev()->tx_pause_stuck_count);
  t0->queued = 0;
  on_pause([&] { wal_tx_pause_stuck_check(pdev()); });
  EXPECT_EQ(4u, pdev()->tx_pause_stuck_count) << "the blocked TID alone";
  // The same stuck TIDs on a station vdev that is not started, or on an
  // access point: not looked at.
  sta->flags &= ~WAL_VDEV_F_STARTED;
  on_pause([&] { wal_tx_pause_stuck_check(pdev()); });
  EXPECT_EQ(4u, pdev()->tx_pause_stuck_count);
  sta->flags |= WAL_VDEV_F_STARTED;
  wal_peer* q = peer(ap_, 2);
  ap_->flags |= WAL_VDEV_F_STARTED;
  on_rt([&] { wal_connection_pause_enable(q, kModA, B(0), 0); });
  t0->queued = 0;
  t23->queued = 0;
  on_pause([&] { wal_tx_pause_stuck_check(pdev()); });  // every TID stamped
  tid(q, 0)->queued = 3;
  sim::clock_advance_us(20000 * 1000ull);
  on_pause([&] { wal_tx_pause_stuck_check(pdev()); });
  EXPECT_EQ(4u, pdev()->tx_pause_stuck_count) << "the access point's TID is not checked";
  tid(q, 0)->queued = 0;
}

// A request that reaches the pause thread after its vdev was detached (it
// was posted before the detach) is dropped there, without a response.
TEST_F(WalPause, RequestForADetachedVdevIsDropped) {
  wal_vdev* v = attach_vdev(1, WAL_VDEV_TYPE_AP);
  on_rt([&] { wal_vdev_detach(v); });
  const uint32_t dropped = g_wal_tx_pause_stats.dropped;
  on_pause([&] {
    wal_pause_req r{};
    r.kind = WAL_PAUSE_REQ_VDEV_PAUSE;
    r.requester = WLAN_THREAD_RT;
    r.cb = record_rsp;
    r.obj = v;
    r.w6 = kModA;
    wal_tx_pause_req_handler(nullptr, &r, sizeof r);
  });
  EXPECT_TRUE(g_rsps.empty());
  EXPECT_EQ(dropped + 1, g_wal_tx_pause_stats.dropped);
  EXPECT_EQ(0, sim::fatal_count());
}

// A message of an unknown kind, or too short, is logged and dropped.
TEST_F(WalPause, UnknownKindsAreDropped) {
  on_pause([] {
    wal_pause_req r{};
    r.kind = WAL_PAUSE_REQ_KINDS;
    wal_tx_pause_req_handler(nullptr, &r, sizeof r);
    wal_tx_pause_req_handler(nullptr, &r, 4);
  });
  EXPECT_EQ(1u, g_wal_tx_pause_stats.bad_kinds);
  EXPECT_EQ(0, sim::fatal_count());
}

// The TID-list tests over a peer's active list.
TEST_F(WalPause, TidListTests) {
  wal_peer* p = peer(ap_, 1);
  EXPECT_EQ(1u, wal_tid_list_is_paused(nullptr));
  EXPECT_EQ(0u, wal_tid_list_mask(nullptr));
  EXPECT_EQ(B(0) | B(17) | B(23), wal_tid_list_mask(p->active_head));
  on_rt([&] {
    wal_connection_pause_enable(p, kModA, B(0) | B(23), 0);
    wal_connection_block_enable(p, kModB, B(17), 0, nullptr, nullptr);
  });
  EXPECT_EQ(1u, wal_tid_list_is_paused(p->active_head));
  EXPECT_EQ(0u, wal_tid_list_is_blocked(p->active_head));
  EXPECT_EQ(B(0) | B(23), wal_tid_list_state3_mask(p->active_head, 0xffffffff));
  EXPECT_EQ(B(0), wal_tid_list_state3_mask(p->active_head, B(0)));
  EXPECT_EQ(B(17), wal_tid_list_state5_mask(p->active_head, 0xffffffff));
}


// Peer requests answered on the requester's thread, each with the masks it
// carried: a block that waits for the drain is answered on the entry to
// blocked (words 6 and 7: the block mask, no unblock mask); an unblock-only
// request is answered at once with the masks the other way round; both
// calls return 9. A pause mask that names TIDs 18 and 19, which no request
// holds, is answered once the TIDs it does hold are paused, and a module's
// older hold of another TID that still drains does not hold it back.
TEST_F(WalPause, PeerRequestsAnsweredWithTheirMasks) {
  wal_peer* p = peer(ap_, 1);
  on_rt([&] {
    for (uint32_t n : {18u, 19u}) {
      wal_peer_tid* t = nullptr;
      ASSERT_EQ(0, zn_wal_peer_alloc_tid(p, n, &t, 0)) << n;
    }
  });
  tid(p, 0)->hwq_pending = 2;
  int arg = 0;
  int rc_block = 0, rc_unblock = 0;
  on_rt([&] { rc_block = wal_connection_block_enable(p, kModA, B(0) | B(23), 1, record_rsp, &arg); });
  EXPECT_EQ(9, rc_block);
  EXPECT_EQ(F, st(tid(p, 0)));
  EXPECT_EQ(K, st(tid(p, 23)));
  EXPECT_TRUE(g_rsps.empty()) << "TID 0 still drains";
  drain(tid(p, 0));
  EXPECT_EQ(K, st(tid(p, 0)));
  ASSERT_EQ(1u, g_rsps.size());
  EXPECT_EQ(WAL_PAUSE_REQ_PEER_BLOCK, g_rsps[0].kind);
  EXPECT_EQ(&arg, g_rsps[0].arg);
  EXPECT_EQ(kModA, g_rsps[0].module);
  EXPECT_EQ(B(0) | B(23), g_rsps[0].w6);
  EXPECT_EQ(0u, g_rsps[0].w7);
  on_rt([&] { rc_unblock = wal_connection_block_disable(p, kModA, B(23), record_rsp, &arg); });
  EXPECT_EQ(9, rc_unblock);
  ASSERT_EQ(2u, g_rsps.size()) << "a release only is answered at once";
  EXPECT_EQ(WAL_PAUSE_REQ_PEER_BLOCK, g_rsps[1].kind);
  EXPECT_EQ(0u, g_rsps[1].w6);
  EXPECT_EQ(B(23), g_rsps[1].w7);
  EXPECT_EQ(U, st(tid(p, 23)));
  EXPECT_EQ(K, st(tid(p, 0))) << "TID 0 not in the unblock mask";
  on_rt([&] { wal_connection_block_disable(p, kModA, B(0), nullptr, nullptr); });
  EXPECT_EQ(U, st(tid(p, 0)));

  // Module B holds TID 17, which drains; its pause of 0, 18 and 19 is
  // answered once TID 0 is paused.
  tid(p, 17)->hwq_pending = 1;
  on_rt([&] { wal_connection_pause_enable(p, kModB, B(17), 0); });
  EXPECT_EQ(D, st(tid(p, 17)));
  on_rt([&] { wal_connection_pause_enable_base(p, WLAN_THREAD_RT, kModB, B(0) | B(18) | B(19), 0, record_rsp, &arg); });
  ASSERT_EQ(3u, g_rsps.size());
  EXPECT_EQ(B(0) | B(18) | B(19), g_rsps[2].w6);
  EXPECT_EQ(0u, tid(p, 18)->tx_pause_bitmap | tid(p, 19)->tx_pause_bitmap);
  // Releasing TID 0 leaves TID 17 held by the same module.
  on_rt([&] { wal_connection_pause_disable(p, kModB, B(0)); });
  EXPECT_EQ(U, st(tid(p, 0)));
  EXPECT_EQ(D, st(tid(p, 17)));
  EXPECT_EQ(B(module_id_to_pause_id(kModB)), tid(p, 17)->tx_pause_bitmap);
  drain(tid(p, 17));
  EXPECT_EQ(P, st(tid(p, 17)));
  EXPECT_EQ(nullptr, p->pause_queue->first);
}

// A mask that holds none of the peer's TIDs sets the peer's status from its
// list at once: a block of TID 18 alone leaves the blocked bit clear while
// the TIDs are only paused; an unpause of 18 alone clears the paused bit.
TEST_F(WalPause, UnmatchedMasksRecomputeTheStatusOfTheirOwnKind) {
  wal_peer* p = peer(ap_, 1);
  on_rt([&] { wal_connection_pause_enable(p, kModA, WAL_PAUSE_ALL_TIDS, 0); });
  EXPECT_EQ(WAL_PEER_PAUSE_ST_PAUSED, p->tx_pause_status);
  on_rt([&] { wal_connection_block_enable(p, kModB, B(18), 0, nullptr, nullptr); });
  EXPECT_EQ(WAL_PEER_PAUSE_ST_PAUSED, p->tx_pause_status) << "no TID blocked: bit 1 stays clear";
  p->tx_pause_status = WAL_PEER_PAUSE_ST_PAUSED | WAL_PEER_PAUSE_ST_BLOCKED;
  on_rt([&] { wal_connection_pause_disable(p, kModB, B(18)); });
  EXPECT_EQ(WAL_PEER_PAUSE_ST_BLOCKED, p->tx_pause_status) << "the unpause clears bit 0 only";
  p->tx_pause_status = WAL_PEER_PAUSE_ST_PAUSED | WAL_PEER_PAUSE_ST_BLOCKED;
  on_rt([&] { wal_connection_block_disable(p, kModB, B(18), nullptr, nullptr); });
  EXPECT_EQ(WAL_PEER_PAUSE_ST_PAUSED, p->tx_pause_status) << "the unblock clears bit 1 only";
}

// A TID attached under the peer's all-TID holds takes both words; TIDs 18
// and 19 then run whatever they say. A peer reset clears both all-TID
// words and the words of every TID except 18, 19 and 30.
TEST_F(WalPause, AttachedTidsTakeTheAllTidWordsAndResetSparesTheSpecialQueues) {
  wal_peer* p = peer(ap_, 1);
  on_rt([&] {
    wal_connection_pause_enable(p, kModA, WAL_PAUSE_ALL_TIDS, 0);
    wal_connection_block_enable(p, kModB, WAL_PAUSE_ALL_TIDS, 0, nullptr, nullptr);
  });
  const uint32_t a = B(module_id_to_pause_id(kModA)), b = B(module_id_to_pause_id(kModB));
  EXPECT_EQ(a, p->tx_pause_all_bitmap);
  EXPECT_EQ(b, p->tx_block_all_bitmap);
  on_rt([&] {
    for (uint32_t n : {19u, 20u, 30u}) {
      wal_peer_tid* t = nullptr;
      ASSERT_EQ(0, zn_wal_peer_alloc_tid(p, n, &t, 0)) << n;
    }
  });
  for (uint32_t n : {19u, 20u}) {
    EXPECT_EQ(a, tid(p, n)->tx_pause_bitmap) << n;
    EXPECT_EQ(b, tid(p, n)->tx_block_bitmap) << n;
  }
  EXPECT_EQ(U, st(tid(p, 19))) << "TID 19 runs";
  EXPECT_EQ(K, st(tid(p, 20)));
  EXPECT_EQ(K, st(tid(p, 30)));
  on_rt([&] { wal_peer_pause_reset(p); });
  EXPECT_EQ(0u, p->tx_pause_all_bitmap);
  EXPECT_EQ(0u, p->tx_block_all_bitmap);
  EXPECT_EQ(0u, p->tx_pause_status);
  for (uint32_t n : {0u, 17u, 20u, 23u}) {
    EXPECT_EQ(0u, tid(p, n)->tx_pause_bitmap | tid(p, n)->tx_block_bitmap) << n;
    EXPECT_EQ(U, st(tid(p, n))) << n;
  }
  EXPECT_EQ(a, tid(p, 19)->tx_pause_bitmap) << "TID 19 keeps its words";
  EXPECT_EQ(b, tid(p, 19)->tx_block_bitmap);
  EXPECT_EQ(a, tid(p, 30)->tx_pause_bitmap) << "TID 30 keeps its words";
  // A TID attached after the reset takes nothing.
  on_rt([&] {
    wal_peer_tid* t = nullptr;
    ASSERT_EQ(0, zn_wal_peer_alloc_tid(p, 5, &t, 0));
  });
  EXPECT_EQ(0u, tid(p, 5)->tx_pause_bitmap | tid(p, 5)->tx_block_bitmap);
  EXPECT_EQ(U, st(tid(p, 5)));
}

// A vdev unpause or unblock while the peers' own holds keep them: pending
// while every peer is blocked, and for an unpause while every peer is
// paused; answered when the peers' hold goes. A vdev unblock of peers that
// are only paused is answered at once.
TEST_F(WalPause, VdevReleaseWaitsWhileThePeersStayHeld) {
  const struct {
    const char* name;
    bool peer_block;   // the peers' own hold (module C): block or pause
    uint32_t vdev_block;
    bool at_once;
  } cases[] = {
      {"peers blocked, vdev unblock", true, 1, false},
      {"peers blocked, vdev unpause", true, 0, false},
      {"peers paused, vdev unblock", false, 1, true},
      {"peers paused, vdev unpause", false, 0, false},
  };
  wal_peer* p1 = peer(ap_, 1);
  wal_peer* p2 = peer(ap_, 2);
  const uint32_t a = B(module_id_to_pause_id(kModA));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_rsps.clear();
    on_rt([&] {
      for (wal_peer* p : {p1, p2}) {
        if (c.peer_block) wal_connection_block_enable(p, kModC, WAL_PAUSE_ALL_TIDS, 0, nullptr, nullptr);
        else wal_connection_pause_enable(p, kModC, WAL_PAUSE_ALL_TIDS, 0);
      }
      wal_vdev_pause_enable(ap_, kModA, c.vdev_block, record_rsp);
    });
    EXPECT_EQ(c.vdev_block ? a : 0u, ap_->tx_block_bitmap);
    EXPECT_EQ(c.vdev_block ? 0u : a, ap_->tx_pause_bitmap);
    ASSERT_EQ(1u, g_rsps.size()) << "the peers were held already";
    EXPECT_EQ(c.vdev_block, g_rsps[0].w6);
    on_rt([&] { wal_vdev_pause_disable(ap_, kModA, c.vdev_block, record_rsp); });
    EXPECT_EQ(0u, ap_->tx_block_bitmap | ap_->tx_pause_bitmap);
    EXPECT_EQ(c.at_once ? 2u : 1u, g_rsps.size());
    on_rt([&] {
      for (wal_peer* p : {p1, p2}) {
        if (c.peer_block) wal_connection_block_disable(p, kModC, WAL_PAUSE_ALL_TIDS, nullptr, nullptr);
        else wal_connection_pause_disable(p, kModC, WAL_PAUSE_ALL_TIDS);
      }
    });
    ASSERT_EQ(2u, g_rsps.size());
    EXPECT_EQ(WAL_PAUSE_REQ_VDEV_UNPAUSE, g_rsps[1].kind);
    EXPECT_EQ(c.vdev_block, g_rsps[1].w6);
    EXPECT_EQ(0u, p1->tx_pause_status | p2->tx_pause_status);
    EXPECT_EQ(nullptr, ap_->pause_queue->first);
  }
}

// A block of peers that are only paused is not done: a TID in send-N with
// frames in hardware stays there, so the vdev's block and the pdev's hold
// wait for its drain.
TEST_F(WalPause, BlockOfPausedPeersWaitsForTheSendInHardware) {
  for (bool pdev_level : {false, true}) {
    SCOPED_TRACE(pdev_level ? "pdev hold" : "vdev block");
    wal_vdev* v = attach_vdev(pdev_level ? 2 : 1, WAL_VDEV_TYPE_AP);
    wal_peer* p = peer(v, pdev_level ? 2 : 1);
    wal_peer_tid* t0 = tid(p, 0);
    g_rsps.clear();
    on_rt([&] {
      wal_connection_pause_enable(p, kModC, WAL_PAUSE_ALL_TIDS, 0);
      wal_connection_pause_send_frames(p, 0, 3, 0);
    });
    ASSERT_EQ(S, st(t0));
    EXPECT_EQ(WAL_PEER_PAUSE_ST_PAUSED, p->tx_pause_status);
    t0->hwq_pending = 1;
    t0->send_n_count = 0;
    on_rt([&] {
      if (pdev_level) wal_pdev_pause_enable(pdev());
      else wal_vdev_pause_enable(v, kModA, 1, record_rsp);
    });
    EXPECT_EQ(S, st(t0));
    EXPECT_EQ(K, st(tid(p, 17)));
    if (pdev_level) EXPECT_NE(nullptr, pdev()->pause_queue->first) << "the pdev hold waits";
    else EXPECT_TRUE(g_rsps.empty()) << "the vdev block waits";
    drain(t0);
    EXPECT_EQ(K, st(t0));
    EXPECT_EQ(WAL_PEER_PAUSE_ST_PAUSED | WAL_PEER_PAUSE_ST_BLOCKED, p->tx_pause_status);
    if (pdev_level) {
      EXPECT_EQ(nullptr, pdev()->pause_queue->first);
      on_rt([&] { wal_pdev_pause_disable(pdev()); });
    } else {
      ASSERT_EQ(1u, g_rsps.size());
      EXPECT_EQ(WAL_PAUSE_REQ_VDEV_PAUSE, g_rsps[0].kind);
      on_rt([&] { wal_vdev_pause_disable(v, kModA, 1, nullptr); });
    }
    on_rt([&] { wal_connection_pause_disable(p, kModC, WAL_PAUSE_ALL_TIDS); });
    EXPECT_EQ(U, st(t0));
  }
}

// The hardware pause helpers on the pdev's MAC: request words 1, 16, 32, 64
// and 256 set and clear their control bits (0x12088: bits 0, 2, 0x3040, 7
// and 9), a clear passes the low 16 bits of the word; the PAID match
// forwards enable, value and an 8-bit slot; the queue control sets a
// queue's pause bit and its 2-bit setting, and clears both.
TEST_F(WalPause, HardwarePauseHelpersWriteTheMacRegisters) {
  whal_mac_ctx* mac = pdev()->mac_ctx;
  ASSERT_NE(nullptr, mac);
  auto reg = [&](uint32_t off) { return sim::hw::peek(sim::hw::win(mac->mac_regs + off)); };
  auto put = [&](uint32_t off, uint32_t v) { sim::hw::poke(sim::hw::win(mac->mac_regs + off), v); };
  const struct {
    void (*fn)(wal_pdev*, uint32_t);
    uint32_t bits;
  } helpers[] = {
      {wal_pdev_hw_tx_pause_set, 0x1},       {wal_pdev_hw_tx_pause_bits16, 0x4},
      {wal_pdev_hw_tx_pause_bits32, 0x3040}, {wal_pdev_hw_tx_pause_bits64, 0x80},
      {wal_pdev_hw_tx_pause_bits256, 0x200},
      // Partial power save's feature setters are the same switches.
      {wal_pps_set_feature16, 0x4},          {wal_pps_set_feature32, 0x3040},
      {wal_pps_set_feature64, 0x80},         {wal_pps_set_feature256, 0x200},
  };
  for (const auto& h : helpers) {
    SCOPED_TRACE(h.bits);
    put(0x12088, 0);
    h.fn(pdev(), 1);
    EXPECT_EQ(h.bits, reg(0x12088));
    put(0x12088, 0x3ff);
    h.fn(pdev(), 0);
    EXPECT_EQ(0x3ffu & ~h.bits & ~0x20u, reg(0x12088));
  }
  put(0x12088, 0x203);
  wal_pdev_hw_tx_pause_bits(pdev(), 0x101, 0);
  EXPECT_EQ(0x2u, reg(0x12088));
  wal_pdev_hw_tx_pause_bits(pdev(), 0x102, 1);
  EXPECT_EQ(0x202u, reg(0x12088));

  put(0x1208c, 0);
  wal_pdev_set_paid_match(pdev(), 1, 0x15, 0x101);  // slot 1 once cut to 8 bits
  EXPECT_EQ((0x15u | 1u << 9) << 10, reg(0x1208c));
  wal_pdev_set_paid_match(pdev(), 0, 0x16, 1);
  EXPECT_EQ(0x16u << 10, reg(0x1208c));

  put(0x12094, 0);
  put(0x1209c, 0);
  wal_pdev_hw_txq_pause_ctrl(pdev(), 7, 3, 2);  // enable as 1
  EXPECT_EQ(1u << 3, reg(0x12094));
  EXPECT_EQ(2u << 6, reg(0x1209c));
  wal_pdev_hw_txq_pause_ctrl(pdev(), 0, 3, 2);
  EXPECT_EQ(0u, reg(0x12094));
  EXPECT_EQ(0u, reg(0x1209c)) << "the setting goes to 0 with the bit";
}

}  // namespace
