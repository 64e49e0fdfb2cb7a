// Peer data-event notifiers: the registrations refused (a thread nothing
// could deliver to among them), a second registration of the same
// callback, delivery on the notifier's own thread with its payload and
// peer filter, removal from inside a callback while the walk runs, the
// once-until-handled event, and the per-TID flags of events 0x4 and 0x8.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "os/cmnos_thread_msg.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_peer.h"
#include "wal_test_util.h"
#include "wal/core/zn_wal_peer.h"

namespace {

struct Got {
  int32_t thread;
  wal_peer* peer;
  uint32_t bit, word1, word2;
};
std::mutex g_mu;
std::vector<Got> g_got;

void record_cb(wal_peer* p, const uint32_t* rec) {
  std::lock_guard<std::mutex> g(g_mu);
  g_got.push_back({cmnos_thread_self_id(), p, rec[0], rec[1], rec[2]});
}
void other_cb(wal_peer* p, const uint32_t* rec) { record_cb(p, rec); }

std::vector<Got> take() {
  std::lock_guard<std::mutex> g(g_mu);
  std::vector<Got> out;
  out.swap(g_got);
  return out;
}

class WalPeerNotif : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    take();
    boot(wal_test::kTwoMacs);
    wal_attach_cfg c = wal_test::typical_cfg();
    c.max_data_notifiers = 4;
    ASSERT_EQ(WAL_STATUS_OK, attach(c));
    v_ = {};
    v_.pdev = table_[0];
    v_.type = WAL_VDEV_TYPE_STA;
    v_.qprop_mode = 1;
    v_.qprop_saved = 3;
    memcpy(v_.mac_addr, vmac_, 6);
    wal_event_list_init(&v_.events);
    zn_wal_vdev_notif_init(&v_);
    a_ = alloc(amac_, WAL_PEER_TYPE_BSS);
    b_ = alloc(bmac_, WAL_PEER_TYPE_2);
    ASSERT_TRUE(a_ && b_);
  }
  wal_peer* alloc(const uint8_t* mac, uint32_t type) {
    wal_peer* p = nullptr;
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { EXPECT_EQ(0, wal_peer_alloc(&v_, &p, mac, nullptr, this, type, nullptr)); }));
    return p;
  }
  uint32_t reg(uint32_t thread, wal_peer* p, wal_peer_data_event_fn cb, uint32_t mask) {
    uint32_t r = 0xff;
    EXPECT_TRUE(test_boot::run_on(thread, [&] { r = wal_register_data_event_notif(p, &v_, cb, mask); }));
    return r;
  }
  void raise(wal_peer* p, uint32_t bit, uint32_t w1 = 0, uint32_t w2 = 0) {
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {0, w1, w2};
      zn_wal_peer_deliver_event(p, rec, bit);
    }));
  }
  uint8_t tid_flags(wal_peer* p, uint32_t tid) {
    for (const wal_peer_tid* t = p->active_head; t; t = t->next)
      if ((t->tid_word & 0x1f) == tid) return t->list_flags & (WAL_TID_LIST_EV4 | WAL_TID_LIST_EV8);
    ADD_FAILURE() << "no TID " << tid;
    return 0xff;
  }
  wal_vdev v_{};
  wal_peer *a_ = nullptr, *b_ = nullptr;
  uint8_t vmac_[6] = {0x02, 0, 0, 0, 0, 0x10};
  uint8_t amac_[6] = {0x02, 0, 0, 0, 0, 0x2a};
  uint8_t bmac_[6] = {0x02, 0, 0, 0, 0, 0x2b};
};

// Refusals: nothing to register on, no WLAN thread to deliver to (the
// plain form from outside the WLAN threads, the explicit form above 8),
// and an empty pool. Thread 8 is the last one accepted.
TEST_F(WalPeerNotif, RegistrationsThatCannotBeDeliveredAreRefused) {
  uint32_t none = 0;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { none = wal_register_data_event_notif(nullptr, nullptr, record_cb, 1); }));
  EXPECT_EQ(WAL_PEER_BAD_ARG, none);
  EXPECT_EQ(WAL_PEER_BAD_ARG, wal_register_data_event_notif(a_, &v_, record_cb, 1)) << "the test's own thread";
  struct Case {
    uint32_t thread, status;
  } cases[] = {{9, WAL_PEER_BAD_ARG}, {0xffff, WAL_PEER_BAD_ARG}, {8, WAL_PEER_OK}};
  for (const Case& c : cases) {
    uint32_t r = 0xff;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT,
                                  [&] { r = wal_register_data_event_notif_with_param(a_, &v_, record_cb, 1, c.thread); }));
    EXPECT_EQ(c.status, r) << "thread " << c.thread;
  }
  const wal_data_event_notif* n = wal_data_event_notif_find(&v_, a_, record_cb);
  ASSERT_NE(nullptr, n);
  EXPECT_EQ(8u, n->thread);
  EXPECT_EQ(nullptr, v_.notif_head->next) << "the refused ones left no record";
  // Four records in the pool.
  EXPECT_EQ(WAL_PEER_OK, reg(WLAN_THREAD_RT, b_, record_cb, 1));
  EXPECT_EQ(WAL_PEER_OK, reg(WLAN_THREAD_RT, nullptr, record_cb, 1));
  EXPECT_EQ(WAL_PEER_OK, reg(WLAN_THREAD_RT, nullptr, other_cb, 1));
  EXPECT_EQ(WAL_PEER_NO_MEMORY, reg(WLAN_THREAD_RT, a_, other_cb, 1));
  // Removal: nothing named, nothing registered.
  uint32_t r1 = 0, r2 = 0;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
    r1 = wal_unregister_data_event_notif(nullptr, nullptr, record_cb);
    r2 = wal_unregister_data_event_notif(a_, &v_, other_cb);
  }));
  EXPECT_EQ(WAL_PEER_BAD_ARG, r1);
  EXPECT_EQ(WAL_PEER_BAD_ARG, r2);
}

// The same callback again keeps its record: the same mask changes nothing,
// a new one only the mask (and the peer's OR of masks).
TEST_F(WalPeerNotif, SecondRegistrationOfACallbackOnlyUpdatesItsMask) {
  ASSERT_EQ(WAL_PEER_OK, reg(WLAN_THREAD_RT, a_, record_cb, 0x40));
  const wal_data_event_notif* n = wal_data_event_notif_find(&v_, a_, record_cb);
  ASSERT_EQ(WAL_PEER_OK, reg(WLAN_THREAD_TAC0, a_, record_cb, 0x40));
  EXPECT_EQ(n, wal_data_event_notif_find(&v_, a_, record_cb));
  EXPECT_EQ((uint32_t)WLAN_THREAD_RT, n->thread);
  ASSERT_EQ(WAL_PEER_OK, reg(WLAN_THREAD_RT, a_, record_cb, 0x1000));
  EXPECT_EQ(n, v_.notif_head);
  EXPECT_EQ(nullptr, n->next);
  EXPECT_EQ(0x1000u, n->mask);
  EXPECT_EQ(0x1000u, a_->data_event_mask);
  EXPECT_EQ(0u, v_.data_event_mask);
}

// A raise on "WLAN RT" reaches each matching notifier on its own thread
// with the event's payload: the peer's own and the all-peer one, not the
// one of another peer nor one whose mask lacks the bit. A peer being
// deleted gets nothing.
TEST_F(WalPeerNotif, DeliveryRunsOnTheNotifiersThreadWithThePayload) {
  ASSERT_EQ(WAL_PEER_OK, reg(WLAN_THREAD_TAC0, a_, record_cb, WAL_PEER_DATA_EV_KICKOUT));
  ASSERT_EQ(WAL_PEER_OK, reg(WLAN_THREAD_TAC1, nullptr, other_cb, WAL_PEER_DATA_EV_KICKOUT | 0x40));
  ASSERT_EQ(WAL_PEER_OK, reg(WLAN_THREAD_BE, b_, record_cb, WAL_PEER_DATA_EV_KICKOUT));
  ASSERT_EQ(WAL_PEER_OK, reg(WLAN_THREAD_BE, a_, other_cb, 0x40));
  raise(a_, WAL_PEER_DATA_EV_KICKOUT, 23, 2);
  auto got = take();
  ASSERT_EQ(2u, got.size());
  std::sort(got.begin(), got.end(), [](const Got& x, const Got& y) { return x.thread < y.thread; });
  const int32_t want[2] = {WLAN_THREAD_TAC0, WLAN_THREAD_TAC1};
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(want[i], got[i].thread);
    EXPECT_EQ(a_, got[i].peer);
    EXPECT_EQ(WAL_PEER_DATA_EV_KICKOUT, got[i].bit);
    EXPECT_EQ(23u, got[i].word1);
    EXPECT_EQ(2u, got[i].word2) << "both payload words of event 0x10000";
  }
  a_->peer_flags |= WAL_PEER_F_DELETING;
  raise(a_, WAL_PEER_DATA_EV_KICKOUT, 1, 1);
  a_->peer_flags &= ~WAL_PEER_F_DELETING;
  EXPECT_TRUE(take().empty());
}

// A callback that removes itself while the walk runs (it runs at once, on
// the raiser's thread) leaves its record marked until the walk ends; the
// record behind it still gets the event.
std::atomic<bool> g_marked_in_walk{false};
wal_vdev* g_v = nullptr;
void remove_self(wal_peer* p, const uint32_t* rec) {
  record_cb(p, rec);
  EXPECT_EQ(WAL_PEER_OK, wal_unregister_data_event_notif(nullptr, g_v, remove_self));
  const wal_data_event_notif* n = wal_data_event_notif_find(g_v, nullptr, remove_self);
  g_marked_in_walk = n && n->remove_pending;
}
TEST_F(WalPeerNotif, ARemovalDuringTheWalkIsFreedWhenItEnds) {
  g_v = &v_;
  ASSERT_EQ(WAL_PEER_OK, reg(WLAN_THREAD_RT, nullptr, remove_self, 0x40));
  ASSERT_EQ(WAL_PEER_OK, reg(WLAN_THREAD_RT, nullptr, record_cb, 0x40));
  raise(b_, 0x40);
  EXPECT_EQ(2u, take().size());
  EXPECT_TRUE(g_marked_in_walk);
  EXPECT_EQ(nullptr, wal_data_event_notif_find(&v_, nullptr, remove_self));
  raise(b_, 0x40);
  EXPECT_EQ(1u, take().size());
}

// Event 0x20000000 is not sent again while one is still unhandled (the
// peer's pending flag); its reception clears the flag.
TEST_F(WalPeerNotif, TheOnceEventWaitsForItsReceiver) {
  constexpr uint32_t kOnce = WAL_PEER_DATA_EV_TX_DONE_ONCE, kPending = 1u << 3;
  ASSERT_EQ(WAL_PEER_OK, reg(WLAN_THREAD_TAC0, a_, record_cb, kOnce));
  a_->tx_thread_flags |= kPending;  // an earlier one not yet handled
  raise(a_, kOnce);
  EXPECT_TRUE(take().empty());
  a_->tx_thread_flags &= ~kPending;
  raise(a_, kOnce);
  EXPECT_EQ(1u, take().size());
  EXPECT_EQ(0u, a_->tx_thread_flags & kPending) << "cleared at reception";
  raise(a_, kOnce);
  EXPECT_EQ(1u, take().size());
}

// Events 0x4 and 0x8 switch the TIDs' flags: set when a peer's or the
// vdev's mask gains the bit, cleared for a peer only when neither its own
// nor the vdev's mask still has it.
TEST_F(WalPeerNotif, TidFlagsFollowThePeerAndVdevMasks) {
  constexpr uint32_t kTid = 0;  // every created peer has TID 0
  struct Step {
    const char* what;
    wal_peer* peer;  // null: all peers
    uint32_t mask;   // 0: unregister
    uint8_t a_flags, b_flags;
  };
  const Step steps[] = {
      {"a wants 0x4", a_, 0x4, WAL_TID_LIST_EV4, 0},
      {"all want 0x4 and 0x8", nullptr, 0xc, WAL_TID_LIST_EV4 | WAL_TID_LIST_EV8, WAL_TID_LIST_EV4 | WAL_TID_LIST_EV8},
      {"a's goes, the vdev's stays", a_, 0, WAL_TID_LIST_EV4 | WAL_TID_LIST_EV8, WAL_TID_LIST_EV4 | WAL_TID_LIST_EV8},
      {"a wants 0x8", a_, 0x8, WAL_TID_LIST_EV4 | WAL_TID_LIST_EV8, WAL_TID_LIST_EV4 | WAL_TID_LIST_EV8},
      {"the vdev's goes", nullptr, 0, WAL_TID_LIST_EV8, 0},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      if (s.mask)
        EXPECT_EQ(WAL_PEER_OK, wal_register_data_event_notif(s.peer, &v_, record_cb, s.mask));
      else
        EXPECT_EQ(WAL_PEER_OK, wal_unregister_data_event_notif(s.peer, &v_, record_cb));
    }));
    EXPECT_EQ(s.a_flags, tid_flags(a_, kTid)) << s.what;
    EXPECT_EQ(s.b_flags, tid_flags(b_, kTid)) << s.what;
  }
  // A TID created while a mask has the bit starts with its flag.
  wal_peer_tid* t = nullptr;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { EXPECT_EQ(0, zn_wal_peer_alloc_tid(a_, 5, &t, 1)); }));
  EXPECT_EQ(WAL_TID_LIST_EV8, tid_flags(a_, 5));
}

// The peer module's own events reach a vdev-wide notifier: 0x2 for a TID
// created, 0x4 and (nothing queued) 0x8 when the scheduler is done with it.
TEST_F(WalPeerNotif, ThePeerModuleRaisesItsTidEvents) {
  ASSERT_EQ(WAL_PEER_OK, reg(WLAN_THREAD_TAC1, nullptr, record_cb, 0xe));
  wal_peer_tid* t = nullptr;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { EXPECT_EQ(0, zn_wal_peer_alloc_tid(a_, 6, &t, 1)); }));
  auto got = take();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(WAL_PEER_DATA_EV_TID_CREATED, got[0].bit);
  EXPECT_EQ(6u, got[0].word1);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { wal_peer_tid_sched_cmd_done(t); }));
  got = take();
  ASSERT_EQ(2u, got.size());
  std::sort(got.begin(), got.end(), [](const Got& x, const Got& y) { return x.bit < y.bit; });
  EXPECT_EQ(WAL_PEER_DATA_EV_TID_DRAINED, got[0].bit);
  EXPECT_EQ(WAL_PEER_DATA_EV_TID_EMPTY, got[1].bit);
  EXPECT_EQ(6u, got[1].word1);
  EXPECT_EQ((int32_t)WLAN_THREAD_TAC1, got[1].thread);
}

}  // namespace
