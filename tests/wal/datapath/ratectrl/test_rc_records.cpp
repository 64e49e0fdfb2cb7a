// Rate-control records: the vdev context's defaults, which peers keep rate
// state, a fresh node's learning state, the off-channel node (bind, reuse,
// unbind, one second node at most), the schedule swap between nodes, the
// pools giving back what is freed, and the association's parameters
// copied into the node with the host's stream and PHY-mode fields checked.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/sim_core.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"

namespace {

constexpr uint32_t kVdevs = 4, kPeers = 8;
int g_peer_tag;  // stands for the upper-MAC peer the nodes point back to

class RcRecords : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    ASSERT_EQ(0u, attach(wal_test::typical_cfg()));
    On([&] { ASSERT_EQ(0, RATE_PdevInit(nullptr, kVdevs, kPeers, 0)); });
  }
  void On(const std::function<void()>& f) {
    ASSERT_TRUE(test_boot::run_on(0, f));
    ASSERT_TRUE(sim::wait_idle());
  }
  bool Asserts(const std::function<void()>& f) {
    const int before = sim::fatal_count();
    EXPECT_TRUE(test_boot::run_in_thread(f, "rc"));
    return sim::fatal_count() == before + 1;
  }
  rate_node* Node() {
    rate_node* n = nullptr;
    On([&] { n = RATE_NodeInit(&g_peer_tag, nullptr, 2, 2); });
    return n;
  }
};

TEST_F(RcRecords, VdevContextDefaults) {
  rate_vdev_ctxt* c = nullptr;
  On([&] { c = RATE_VdevInit(&g_peer_tag, nullptr, 7, 3, 0x55); });
  ASSERT_NE(nullptr, c);
  const uint32_t masks[7] = {0xfff, 0xffff, 0xffff, 0xfffff, 0xfffff, 0xfffff, 0x3ff};
  for (uint32_t m = 0; m < 7; ++m) {
    EXPECT_EQ(masks[m], c->eff_mask[m]) << m;
    EXPECT_EQ(masks[m], c->cfg_mask[m]) << m;
  }
  EXPECT_EQ(0x80u, c->sgi_ht_mcs);
  EXPECT_EQ(0x380u, c->sgi_vht_mcs);
  EXPECT_EQ(0xffu, c->ht_limit[0]);
  EXPECT_EQ(0xffffu, c->ht_limit[1]);
  EXPECT_EQ(0x3ffu, c->vht_limit2[0]);
  EXPECT_EQ(0xfffffu, c->vht_limit2[1]);
  EXPECT_EQ(10, c->sgi_per_limit);
  EXPECT_EQ(2, c->max_nss);
  EXPECT_EQ(7, c->mgmt_rix) << "6 Mb/s OFDM";
  EXPECT_EQ(7, c->rts_rix);
  EXPECT_EQ(0, c->type) << "type 7 is not copied";
  EXPECT_EQ(3, c->subtype);
  EXPECT_EQ(0x55u, c->third);
  EXPECT_EQ(&g_peer_tag, c->vdev);
  // Freed contexts go back to the pool: the vdev count fits again and again.
  On([&] {
    RATE_vdev_ctxt_free(c);
    rate_vdev_ctxt* all[kVdevs];
    for (auto& a : all) ASSERT_NE(nullptr, a = RATE_VdevInit(nullptr, nullptr, 1, 0, 0));
    for (auto* a : all) RATE_vdev_ctxt_free(a);
  });
  EXPECT_TRUE(Asserts([] { RATE_vdev_ctxt_free(nullptr); }));
}

TEST_F(RcRecords, PeersWithoutRateState) {
  const struct {
    uint32_t peer_type, vdev_type;
    bool none;
  } rows[] = {{0x81, 1, true}, {3, 1, true}, {1, 2, true}, {1, 6, true},
              {1, 1, false}, {2, 2, false}, {0, 2, false}, {0x80, 6, false}};
  for (const auto& r : rows) {
    rate_node* n = reinterpret_cast<rate_node*>(1);
    On([&] { n = RATE_NodeInit(&g_peer_tag, nullptr, r.peer_type, r.vdev_type); });
    EXPECT_EQ(r.none, n == nullptr) << r.peer_type << "/" << r.vdev_type;
    On([&] { RATE_peer_ctxt_free(&g_peer_tag, &n); });
    EXPECT_EQ(nullptr, n);
  }
}

TEST_F(RcRecords, FreshNodeState) {
  rate_node* n = Node();
  ASSERT_NE(nullptr, n);
  ASSERT_NE(nullptr, n->rc);
  EXPECT_EQ(n, n->home);
  EXPECT_EQ(nullptr, n->second);
  EXPECT_EQ(&g_peer_tag, n->peer);
  EXPECT_EQ(-1, n->fixed_rix);
  const rc_state& s = n->rc->state;
  for (uint32_t b = 0; b < 4; ++b) {
    EXPECT_EQ(255, s.probe_rix[b]);
    EXPECT_EQ(0, s.probe_credit[b]);
    EXPECT_EQ(100, s.probe_interval[b][0]) << b;
    EXPECT_EQ(b == 3 ? 0 : 100, s.probe_interval[b][1]) << "160 MHz carries one stream";
  }
  EXPECT_EQ(255u, n->rc->max_ht_mcs);
  EXPECT_EQ(255u, n->rc->max_vht_mcs);
  EXPECT_EQ(&n->rc->state, rc_mode_to_rc_state(0, n->rc));
  EXPECT_EQ(&n->rc->state, rc_mode_to_rc_state(1, n->rc));
  EXPECT_TRUE(Asserts([n] { rc_mode_to_rc_state(2, n->rc); }));
  n->rc->state.rate_max[1][1] = 40;
  n->rc->state.rate_max[3][0] = 110;
  uint8_t out[8] = {};
  RATE_CopyPeerRateInfo(n, out);
  EXPECT_EQ(40, out[3]);
  EXPECT_EQ(110, out[6]);
}

// The unbound home node takes the first frequency; a second frequency gets
// the second node; a third asserts until one is unbound; an unbound node is
// found by no frequency and is bound again without a new allocation.
TEST_F(RcRecords, OffChannelNode) {
  rate_node* home = Node();
  ASSERT_NE(nullptr, home);
  rate_node *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  On([&] {
    a = RATE_NodeInit_OffChan(home, 5180);
    b = RATE_NodeInit_OffChan(home, 5180);
    c = RATE_NodeInit_OffChan(home, 2412);
  });
  EXPECT_EQ(home, a);
  EXPECT_EQ(home, b);
  ASSERT_NE(nullptr, c);
  EXPECT_NE(home, c);
  EXPECT_EQ(c, home->second);
  EXPECT_NE(home->rc, c->rc) << "each node learns on its own";
  EXPECT_EQ(c, RATE_NodeFindByFreq(c, 2412)) << "found from either node";
  EXPECT_EQ(0u, RATE_NodeGetRateNodeIdx(c, home));
  EXPECT_EQ(1u, RATE_NodeGetRateNodeIdx(home, c));
  EXPECT_TRUE(Asserts([home] { RATE_NodeInit_OffChan(home, 5500); }));
  rate_node* other = Node();
  EXPECT_TRUE(Asserts([home, other] { RATE_NodeGetRateNodeIdx(home, other); }));
  On([&] { RATE_NodeDeinit_OffChan(home, 2412); });
  EXPECT_EQ(nullptr, RATE_NodeFindByFreq(home, 2412));
  On([&] { d = RATE_NodeInit_OffChan(home, 5500); });
  EXPECT_EQ(c, d) << "the unbound node is reused";
  EXPECT_EQ(5500, d->node_mhz);
  EXPECT_EQ(5500, d->chan_mhz);
  // Freeing from the second node frees both.
  rate_node* cur = d;
  On([&] {
    RATE_peer_ctxt_free(&g_peer_tag, &cur);
    RATE_peer_ctxt_free(&g_peer_tag, &other);
  });
  EXPECT_EQ(nullptr, cur);
}

// Home -> second -> home leaves the WAL peer's active and saved schedules
// as they were; the saved slot always holds the other node's schedule.
TEST_F(RcRecords, SwapKeepsTheOtherNodesSchedule) {
  wal_peer w{};
  w.rc_sched_active.rix[0] = 11;
  w.rc_sched_saved[0].rix[0] = 22;
  rate_node* cur = Node();
  ASSERT_NE(nullptr, cur);
  rate_node* home = cur;
  On([&] {
    RATE_NodeInit_OffChan(cur, 5180);
    RATE_NodeInit_OffChan(cur, 2412);
    RATE_NodeSwap(&cur, &w, 2412);
  });
  EXPECT_EQ(home->second, cur);
  EXPECT_EQ(22, w.rc_sched_active.rix[0]);
  EXPECT_EQ(11, w.rc_sched_saved[0].rix[0]);
  On([&] { RATE_NodeSwap(&cur, &w, 5745); });
  EXPECT_TRUE(sim::diag_contains("RC_NODE_SWAP Ignore mhz=5745"));
  EXPECT_EQ(home->second, cur);
  On([&] { RATE_NodeSwap(&cur, &w, 5180); });
  EXPECT_EQ(home, cur);
  EXPECT_EQ(11, w.rc_sched_active.rix[0]);
  EXPECT_EQ(22, w.rc_sched_saved[0].rix[0]);
  On([&] { RATE_NodeSwap(&cur, &w, 5180); });  // already current: no exchange
  EXPECT_EQ(11, w.rc_sched_active.rix[0]);
}

// The pools hold a node and a rate state for one more than the peer count;
// freed nodes and states are given out again.
TEST_F(RcRecords, PoolsGiveBackWhatIsFreed) {
  for (int round = 0; round < 2; ++round) {
    std::vector<rate_node*> nodes;
    for (uint32_t i = 0; i < kPeers + 1; ++i) {
      rate_node* n = Node();
      ASSERT_NE(nullptr, n) << "round " << round << " node " << i;
      nodes.push_back(n);
    }
    On([&] {
      for (rate_node*& n : nodes) RATE_peer_ctxt_free(&g_peer_tag, &n);
    });
  }
}

// The association's parameters: stream counts outside 1-2 are bounded, the
// stream mask kept within them, a PHY mode above 15 refused with the node
// untouched, and the frequency taken only when given.
TEST_F(RcRecords, ParametersCopiedIntoTheNode) {
  rate_node* n = Node();
  ASSERT_NE(nullptr, n);
  struct Row {
    uint8_t ss_mask, nss, nss160, phy;
    uint16_t mhz;
    int result;
    uint8_t want_mask, want_nss, want_nss160, want_phy;
    uint16_t want_mhz;
  };
  const Row rows[] = {
      {1, 1, 0, 4, 0, 0, 1, 1, 0, 4, 0},
      {3, 2, 1, 10, 5180, 0, 3, 2, 1, 10, 5180},
      {0, 0, 0, 8, 0, 0, 1, 1, 0, 8, 5180},      // no stream: one
      {0xff, 3, 3, 9, 0, 0, 3, 2, 2, 9, 5180},   // three streams: two
      {0xff, 200, 0, 9, 0, 0, 3, 2, 0, 9, 5180},
      {2, 1, 0, 1, 0, 0, 1, 1, 0, 1, 5180},      // a mask beyond the count: the count's
      {3, 2, 0, 16, 2412, -1, 1, 1, 0, 1, 5180}, // PHY mode 16: refused
      {3, 2, 0, 0xff, 0, -1, 1, 1, 0, 1, 5180},
      {3, 2, 0, 15, 2412, 0, 3, 2, 0, 15, 2412},
  };
  for (const Row& r : rows) {
    rate_peer_params p{};
    p.peer_flags = 0x2001000;
    p.ss_mask = r.ss_mask;
    p.nss = r.nss;
    p.nss160 = r.nss160;
    p.phy_mode = r.phy;
    p.legacy_set = 0xffff;
    p.ht_mcs = 0xffff;
    p.mhz = r.mhz;
    int got = 9;
    On([&] { got = rc_node_copy_params(n, &p); });
    SCOPED_TRACE(testing::Message() << "nss " << +r.nss << " phy " << +r.phy);
    EXPECT_EQ(r.result, got);
    EXPECT_EQ(r.want_mask, n->ss_mask);
    EXPECT_EQ(r.want_nss, n->nss);
    EXPECT_EQ(r.want_nss160, n->nss160);
    EXPECT_EQ(r.want_phy, n->phy_mode);
    EXPECT_EQ(r.want_mhz, n->node_mhz);
    if (got == 0) {
      EXPECT_EQ(0xfffu, n->legacy_set) << "12 legacy rates";
      EXPECT_EQ(0xffffu, n->ht_mcs);
    }
  }
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
