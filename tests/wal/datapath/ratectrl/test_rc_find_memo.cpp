// The rate finder after an update repeats its last schedule, or a
// bandwidth's last best rate, while nothing it read has changed. Two peers
// set up alike get the same random results (success, losses, retries,
// lost protection, probes aborted, time jumps, moving ceilings, host mask
// and bandwidth changes between PPDUs) and the same writers of their
// settings and node between PPDUs (a request's node update, an
// association set-up with other capabilities, the vdev's stream limit,
// parameter masks, coexistence floor and management rate, the pdev's chain
// masks); one runs the update with the kept runs, the other with every
// search done again. Their schedules and learned state must stay the same
// at every step.
#include <gtest/gtest.h>
#include <string.h>

#include "core/sim_core.h"
#include "tests/support/air_rate_channel.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "whal/whal_rate.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

const uint8_t kVdevMac[6] = {0x02, 0x00, 0x00, 0x00, 0x05, 0x03};
constexpr uint32_t kCapHt = 1u << 12, kCap40 = 1u << 13, kCapVht = 1u << 25, kCap80 = 1u << 26;
// Short guard interval in the HT capabilities (20, 40 MHz) and the VHT ones (80, 160 MHz).
constexpr uint16_t kCapSgi20 = 1u << 5, kCapSgi40 = 1u << 6;
int g_upper[2];
rate_node* g_nodes[2];
rate_vdev_ctxt* g_vcs[2];
wal_peer g_wal[2];

bool Lookup(wal_peer* wp, rate_node** n, rate_vdev_ctxt** vc) {
  const uint32_t i = wp == &g_wal[1] ? 1 : 0;
  *n = g_nodes[i];
  *vc = g_vcs[i];
  return true;
}

// The update's debug record (packet-information type 6) as last written.
uint8_t g_dbg[RC_DBG_REC_BYTES];
int DbgOn(uint32_t mask) { return (int)(mask & RC_PKT_INFO_DBG_BIT); }
bool DbgCopy(uint32_t type, const void* data, uint32_t len, uint32_t, uint32_t, uint32_t) {
  if (type == RC_PKT_INFO_DBG && len == sizeof g_dbg) memcpy(g_dbg, data, len);
  return true;
}

struct Rng {
  uint32_t s;
  uint32_t next(uint32_t n) {
    s = s * 1664525u + 1013904223u;
    return (s >> 8) % n;
  }
};

class RcFindMemo : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    ASSERT_EQ(0u, attach(wal_test::typical_cfg()));
    pd_ = table_[0];
    ASSERT_TRUE(test_boot::run_on(0, [&] {
      ASSERT_EQ(0, wal_vdev_attach(table_[0], &v_, kVdevMac, WAL_VDEV_TYPE_AP, 0, 0, 1));
      ASSERT_EQ(0, RATE_PdevInit(nullptr, 2, 4, 0, &pd_, 1));
      for (uint32_t i = 0; i < 2; ++i) {
        g_vcs[i] = RATE_VdevInit(nullptr, nullptr, 2, 0, 0);
        g_nodes[i] = RATE_NodeInit(&g_upper[i], nullptr, 2, 2);
      }
    }));
    ASSERT_TRUE(g_nodes[0] && g_nodes[1] && g_vcs[0] && g_vcs[1]);
    RATE_register_peer_lookup(Lookup);
    RATE_register_pkt_info(DbgOn, DbgCopy);
    pd_->rc.max_nss = 2;
    pd_->rc.tx_chainmask[0] = 1;
    pd_->rc.tx_chainmask[1] = 3;
    v_->rc_mode = 0;
  }
  void TearDown() override {
    g_rc_find_memo_off = 0;
    RATE_register_peer_lookup(nullptr);
    RATE_register_pkt_info(nullptr, nullptr);
  }
  void SetUpPeers(const rate_peer_params& p) {
    for (uint32_t i = 0; i < 2; ++i) {
      g_wal[i] = wal_peer{};
      g_wal[i].vdev = v_;
      tid_[i] = wal_peer_tid{};
      tid_[i].peer = &g_wal[i];
      RATE_NodeUpdate(&g_wal[i], g_vcs[i], g_nodes[i], &p, 0);
    }
  }
  // One PPDU's status, the same for both peers, at peer 0's scheduled rate.
  rc_update_status Status(Rng& r, air::RateChannel& ch, uint32_t now) {
    const rc_sched& s = g_wal[0].rc_sched_active;
    rc_update_status st{};
    st.count = r.next(8) == 0 ? 2 : 1;
    for (uint32_t k = 0; k < st.count; ++k) {
      const uint32_t e = s.count ? r.next(s.count) : 0;
      st.rec[k] = ch.send(s.rix[e], (s.flags[e] >> 5) & 3, 1 + r.next(24), now);
      if (r.next(6) == 0) st.rec[k].tries = 1 + r.next(4);
      if (r.next(20) == 0) st.rec[k].flags |= RC_RES_F_NO_PROT_RESP;
    }
    if (r.next(40) == 0) {
      st.count = 0;
      st.kind = RC_UPDATE_KIND_ABORT;
    }
    return st;
  }
  // Runs `steps` PPDUs; both peers must agree after each.
  void Run(uint32_t seed, uint32_t steps, const rate_peer_params& p) {
    SetUpPeers(p);
    Rng r{seed};
    air::RateChannel ch;
    ch.seed = seed;
    for (uint32_t& c : ch.ceiling_kbps) c = 60000 + r.next(400000);
    uint32_t now = 1000;
    uint32_t hits_possible = 0;
    for (uint32_t i = 0; i < steps; ++i) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << i);
      now += r.next(10) == 0 ? r.next(500) : 1 + r.next(8);
      if (r.next(200) == 0)
        for (uint32_t& c : ch.ceiling_kbps) c = 20000 + r.next(500000);
      if (r.next(300) == 0) {
        // The host narrows or widens a vdev's masks (both vdevs alike).
        const uint32_t type = r.next(3), mask = r.next(2) ? 0xfffff : 0x3f | r.next(0x100000);
        for (rate_vdev_ctxt* vc : g_vcs) rc_vdev_set_rate_mask(vc, type, mask);
      }
      if (r.next(400) == 0) pd_->rc.dyn_bw ^= 1;
      if (r.next(500) == 0) v_->rc.max_bw = (uint8_t)r.next(3);
      Writers(r, p);
      const rc_update_status st = Status(r, ch, now);
      uint8_t dbg[2][RC_DBG_REC_BYTES];
      g_rc_find_memo_off = 0;
      RATE_Update_handler(pd_, &tid_[0], &st);
      memcpy(dbg[0], g_dbg, sizeof g_dbg);
      g_rc_find_memo_off = 1;
      RATE_Update_handler(pd_, &tid_[1], &st);
      memcpy(dbg[1], g_dbg, sizeof g_dbg);
      // A kept run writes the update's debug record as the search would.
      ASSERT_EQ(0, memcmp(dbg[0], dbg[1], sizeof g_dbg));
      if (g_nodes[0]->rc->memo.ok) ++hits_possible;
      ASSERT_EQ(0, memcmp(&g_wal[0].rc_sched_active, &g_wal[1].rc_sched_active, sizeof(rc_sched)))
          << "rix " << +g_wal[0].rc_sched_active.rix[0] << " / " << +g_wal[1].rc_sched_active.rix[0];
      ASSERT_EQ(0, memcmp(&g_nodes[0]->rc->state, &g_nodes[1]->rc->state, sizeof(rc_state)));
      ASSERT_EQ(g_wal[0].rc_xretry_mcs, g_wal[1].rc_xretry_mcs);
    }
    // The kept runs were used, not bypassed.
    EXPECT_GT(hits_possible, steps / 4);
    // ... and every writer wrote between them.
    for (uint32_t w = 0; w < 7; ++w) EXPECT_GT(writes_[w], 0u) << "writer " << w;
  }
  // Now and then one writer of what the finder reads, other than the
  // update, for both peers alike.
  void Writers(Rng& r, const rate_peer_params& p) {
    const uint32_t which = r.next(120);
    switch (which) {
      case 0:  // a request: the node is rebuilt from its own parameters
        for (uint32_t k = 0; k < 2; ++k) RATE_NodeUpdate(&g_wal[k], g_vcs[k], g_nodes[k], nullptr, RATE_REQ_UPDATE);
        break;
      case 1: {  // an association set-up: one stream or two, MCS 0-7 or all
        rate_peer_params q = p;
        q.nss = (uint8_t)(1 + r.next(2));
        q.ss_mask = q.nss == 2 ? 3 : 1;
        if (r.next(2)) q.vht_mcs_map = 0xfff0;  // MCS 0-7 on both streams
        for (uint32_t k = 0; k < 2; ++k) RATE_NodeUpdate(&g_wal[k], g_vcs[k], g_nodes[k], &q, 0);
        break;
      }
      case 2: {  // the vdev's stream limit
        const uint32_t nss = 1 + r.next(2);
        for (rate_vdev_ctxt* vc : g_vcs) rc_vdev_set_max_nss(vc, 2, nss);
        break;
      }
      case 3: {  // a vdev parameter: a mode's mask for one stream count
        const uint32_t type = 1 + r.next(5), count = 1 + r.next(2);
        const uint32_t mask = r.next(2) ? 0xffff : 0x0f | r.next(0x400);
        for (rate_vdev_ctxt* vc : g_vcs) ASSERT_EQ(0, rc_vdev_set_param_mask(vc, type << 24 | count << 16 | mask));
        break;
      }
      case 4: {  // the coexistence request's MCS floor (0 lifts it)
        const uint32_t mcs = r.next(2) ? 0 : r.next(8);
        for (rate_vdev_ctxt* vc : g_vcs) rc_vdev_set_coex_min_mcs(vc, mcs);
        break;
      }
      case 5:  // the management rate (6 or 24 Mb/s), which the RTS rate starts from
        for (rate_vdev_ctxt* vc : g_vcs) rc_vdev_set_mgmt_rate(vc, nullptr, r.next(2) ? 0x03 : 0x00, 5180);
        break;
      case 6: {  // the pdev's chain masks: one chain or two for two-stream rates
        const uint32_t two = r.next(2) ? 3 : 1;
        wal_rc_set_pdev_chainmask(pd_, 3, 1 | two << 8);
        break;
      }
      default: return;
    }
    ++writes_[which];
  }
  uint32_t writes_[7]{};
  wal_pdev* pd_ = nullptr;
  wal_vdev* v_ = nullptr;
  wal_peer_tid tid_[2]{};
};

rate_peer_params Vht80() {
  rate_peer_params p{};
  p.peer_flags = kCapHt | kCap40 | kCapVht | kCap80;
  p.phy_mode = 10;
  p.nss = 2;
  p.ss_mask = 3;
  p.legacy_set = 0xff0;
  p.ht_mcs = 0xffff;
  p.vht_mcs_map = 0xfffa;
  p.mhz = 5180;
  return p;
}

TEST_F(RcFindMemo, KeptRunsChooseAsAFullSearchWouldVht80) {
  for (uint32_t dyn = 0; dyn < 2; ++dyn) {
    pd_->rc.dyn_bw = (uint8_t)dyn;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      v_->rc.max_bw = 2;
      for (rate_vdev_ctxt* vc : g_vcs) {
        rc_vdev_set_rate_mask(vc, 1, 0xffff);
        rc_vdev_set_rate_mask(vc, 2, 0xfffff);
      }
      // Odd seeds: a peer that takes the short guard interval at every
      // bandwidth (its PER limit is one of the sides the kept run holds to).
      rate_peer_params p = Vht80();
      if (seed & 1) {
        p.ht_cap = kCapSgi20 | kCapSgi40;
        p.vht_cap = kCapSgi20;  // 80 MHz
      }
      Run(seed * 7919 + dyn, 1500, p);
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(RcFindMemo, KeptRunsChooseAsAFullSearchWouldHtAndLegacy) {
  rate_peer_params ht{};
  ht.peer_flags = kCapHt | kCap40;
  ht.phy_mode = 7;  // HT40 2.4 GHz: legacy until the first HT probe
  ht.nss = 2;
  ht.ss_mask = 3;
  ht.legacy_set = 0xfff;
  ht.ht_mcs = 0xffff;
  ht.mhz = 2437;
  rate_peer_params leg{};
  leg.phy_mode = 1;  // 11G
  leg.nss = 1;
  leg.ss_mask = 1;
  leg.legacy_set = 0xfff;
  leg.mhz = 2412;
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    v_->rc.max_bw = 1;
    pd_->rc.dyn_bw = (uint8_t)(seed & 1);
    Run(seed * 104729, 1200, ht);
    if (HasFatalFailure()) return;
    Run(seed * 15485863, 800, leg);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
