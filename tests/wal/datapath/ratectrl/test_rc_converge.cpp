// Convergence of the learning over a scripted channel: a VHT80 peer set up
// by the association, PPDUs sent at the schedule's rate through the air
// channel model, their results fed to the update hook. The rate settles on
// the fastest rate the channel carries within a bounded number of PPDUs,
// keeps it (probing, not oscillating), and follows the ceiling down and up.
#include <gtest/gtest.h>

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

const uint8_t kVdevMac[6] = {0x02, 0x00, 0x00, 0x00, 0x05, 0x01};
constexpr uint32_t kCapHt = 1u << 12, kCap40 = 1u << 13, kCapVht = 1u << 25, kCap80 = 1u << 26;
constexpr uint32_t kBw80 = 2, kMpdus = 16, kMsPerPpdu = 4;
int g_peer;
rate_node* g_node;
rate_vdev_ctxt* g_vc;
bool Lookup(wal_peer*, rate_node** n, rate_vdev_ctxt** vc) {
  *n = g_node;
  *vc = g_vc;
  return true;
}

class RcConverge : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    ASSERT_EQ(0u, attach(wal_test::typical_cfg()));
    wal_pdev* pd = table_[0];
    ASSERT_TRUE(test_boot::run_on(0, [&] {
      ASSERT_EQ(0, wal_vdev_attach(table_[0], &v_, kVdevMac, WAL_VDEV_TYPE_AP, 0, 0, 1));
      ASSERT_EQ(0, RATE_PdevInit(nullptr, 2, 2, 0, &pd, 1));
      vc_ = RATE_VdevInit(nullptr, nullptr, 2, 0, 0);
      n_ = RATE_NodeInit(&g_peer, nullptr, 2, 2);
    }));
    ASSERT_NE(nullptr, n_);
    g_node = n_;
    g_vc = vc_;
    RATE_register_peer_lookup(Lookup);
    pd->rc.max_nss = 2;
    pd->rc.tx_chainmask[0] = 1;
    pd->rc.tx_chainmask[1] = 3;
    pd->rc.dyn_bw = 0;  // one 80-MHz entry
    v_->rc_mode = 0;
    w_.vdev = v_;
    tid_.peer = &w_;
    rate_peer_params p{};
    p.peer_flags = kCapHt | kCap40 | kCapVht | kCap80;
    p.phy_mode = 10;  // VHT80
    p.nss = 2;
    p.ss_mask = 3;
    p.legacy_set = 0xff0;
    p.ht_mcs = 0xffff;
    p.vht_mcs_map = 0xfffa;
    p.mhz = 5180;
    RATE_NodeUpdate(&w_, vc_, n_, &p, 0);
    ASSERT_EQ(1, w_.rc_sched_active.count);
  }
  void TearDown() override { RATE_register_peer_lookup(nullptr); }
  // Sends one PPDU at the schedule's rate; the rate chosen (not probed).
  uint8_t Ppdu() {
    const rc_sched& s = w_.rc_sched_active;
    const uint8_t sent = s.rix[s.count - 1];
    rc_update_status st{};
    st.count = 1;
    st.rec[0] = chan_.send(sent, kBw80, kMpdus, now_);
    now_ += kMsPerPpdu;
    RATE_Update_handler(table_[0], &tid_, &st);
    ++ppdus_;
    return n_->rc->state.best_rate[kBw80];
  }
  // The VHT80 rate the channel carries with the highest expected throughput.
  static uint8_t Best(uint32_t ceiling) {
    uint8_t best = 84;
    for (uint8_t r = 84; r <= 103; ++r) {
      const whal_rate_entry& e = whal_rate_table.info[r];
      if (e.kbps <= ceiling && e.user_kbps > whal_rate_table.info[best].user_kbps) best = r;
    }
    return best;
  }
  // Within 1% of the expected throughput of `want` (one- and two-stream
  // rates of one air rate differ by less).
  static bool AsGood(uint8_t r, uint8_t want) {
    const uint32_t a = whal_rate_table.info[r].user_kbps, b = whal_rate_table.info[want].user_kbps;
    return (a > b ? a - b : b - a) * 100 <= b;
  }
  // Runs until the chosen rate is the best the channel carries for 50
  // PPDUs in a row; the PPDUs that took, or ~0 when `limit` passed.
  uint32_t Settle(uint32_t limit) {
    const uint8_t want = Best(chan_.ceiling_kbps[kBw80]);
    uint32_t run = 0;
    for (uint32_t i = 0; i < limit; ++i) {
      run = AsGood(Ppdu(), want) ? run + 1 : 0;
      if (run == 50) return i + 1;
    }
    return ~0u;
  }
  // Over `n` PPDUs: how many chose the best rate; how often the chosen air
  // rate (kb/s) changed.
  void Hold(uint32_t n, uint32_t* on_best, uint32_t* changes) {
    const uint8_t want = Best(chan_.ceiling_kbps[kBw80]);
    uint8_t last = n_->rc->state.best_rate[kBw80];
    *on_best = *changes = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t r = Ppdu();
      if (AsGood(r, want)) ++*on_best;
      if (whal_rate_table.info[r].kbps != whal_rate_table.info[last].kbps) ++*changes;
      last = r;
    }
  }
  air::RateChannel chan_;
  wal_vdev* v_ = nullptr;
  rate_vdev_ctxt* vc_ = nullptr;
  rate_node* n_ = nullptr;
  wal_peer w_{};
  wal_peer_tid tid_{};
  uint32_t now_ = 1000, ppdus_ = 0;
};

TEST_F(RcConverge, SettlesOnTheBestRateAndFollowsTheCeiling) {
  struct Step {
    uint32_t ceiling_kbps, limit;
  } steps[] = {
      {250000, 600},  // up from the starting MCS 5 to 234 Mb/s
      {120000, 300},  // the channel worsens: down to 117 Mb/s
      {400000, 1500}, // and recovers: up by probing to 390 Mb/s
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "ceiling " << s.ceiling_kbps);
    for (uint32_t& c : chan_.ceiling_kbps) c = s.ceiling_kbps;
    const uint32_t took = Settle(s.limit);
    ASSERT_NE(~0u, took) << "no convergence within " << s.limit << " PPDUs to rix " << +Best(s.ceiling_kbps)
                         << "; at rix " << +n_->rc->state.best_rate[kBw80];
    uint32_t on_best = 0, changes = 0;
    Hold(400, &on_best, &changes);
    EXPECT_GE(on_best, 360u) << "the rate leaves the best one";
    EXPECT_LE(changes, 20u) << "the choice oscillates";
  }
}

// A channel that carries nothing above 6.5 Mb/s at 80 MHz still leaves a
// valid choice: the lowest rate, not a fall-out of the mode.
TEST_F(RcConverge, BadChannelEndsAtTheLowestRate) {
  for (uint32_t& c : chan_.ceiling_kbps) c = 30000;
  ASSERT_NE(~0u, Settle(800)) << "at rix " << +n_->rc->state.best_rate[kBw80];
  EXPECT_EQ(84, n_->rc->state.best_rate[kBw80]);  // VHT80 MCS 0, one stream
}

}  // namespace
