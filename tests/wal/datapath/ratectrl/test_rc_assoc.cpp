// Rate-control set-up at association: valid legacy, HT and VHT masks from
// the capabilities, the starting ceilings, the lowest basic rate, the
// host's per-vdev masks with their refusals, and host parameters of any
// value leaving a valid schedule.
#include <gtest/gtest.h>

#include <cstring>

#include "core/sim_core.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

const uint8_t kVdevMac[6] = {0x02, 0x00, 0x00, 0x00, 0x04, 0x01};
constexpr uint32_t kCapHt = 1u << 12, kCap40 = 1u << 13, kCapVht = 1u << 25, kCap80 = 1u << 26;
// PHY modes.
constexpr uint8_t k11A = 0, k11B = 2, k11NA20 = 4, k11NG20 = 5, kVht80 = 10;
int g_peer;

class RcAssoc : public wal_test::WalFixture {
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
    pd->rc.max_nss = 2;
    pd->rc.tx_chainmask[0] = 1;
    pd->rc.tx_chainmask[1] = 3;
    v_->rc_mode = 0;
    w_.vdev = v_;
  }
  rate_peer_params Params(uint8_t phy, uint32_t flags, uint8_t nss, uint16_t legacy, uint16_t mhz) {
    rate_peer_params p{};
    p.peer_flags = flags;
    p.phy_mode = phy;
    p.nss = nss;
    p.ss_mask = (uint8_t)((1u << nss) - 1);
    p.legacy_set = legacy;
    p.ht_mcs = 0xffff;
    p.vht_mcs_map = 0xfffa;  // two streams of MCS 0-9
    p.mhz = mhz;
    return p;
  }
  void Update(const rate_peer_params& p) { RATE_NodeUpdate(&w_, vc_, n_, &p, 0); }
  const rc_state& st() { return n_->rc->state; }
  uint32_t mask(uint32_t mode) { return n_->rc->valid.mask[mode]; }
  wal_vdev* v_ = nullptr;
  rate_vdev_ctxt* vc_ = nullptr;
  rate_node* n_ = nullptr;
  wal_peer w_{};
};

TEST_F(RcAssoc, LegacyMasks) {
  struct Row {
    const char* what;
    uint8_t phy;
    uint32_t flags;
    uint16_t legacy, mhz;
    uint32_t want;
  } rows[] = {
      {"11NG HT20 peer with every legacy rate: 2 and 1 Mb/s only", k11NG20, kCapHt, 0xfff, 2412, 0x00c},
      {"5 GHz peer without legacy rates: 24, 12, 6 Mb/s", k11A, 0, 0, 5180, 0x0e0},
      {"11B peer: the four CCK rates", k11B, 0, 0xf, 2412, 0x00f},
      {"2.4 GHz HT peer with CCK rates only: the mandatory OFDM rates added", k11NG20, kCapHt, 0x00f, 2412, 0x0ec},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Update(Params(r.phy, r.flags, 1, r.legacy, r.mhz));
    EXPECT_EQ(r.want, mask(0));
  }
}

TEST_F(RcAssoc, VhtMapOfOneStream) {
  rate_peer_params p = Params(kVht80, kCapHt | kCap40 | kCapVht | kCap80, 1, 0xff0, 5180);
  p.vht_mcs_map = 0xfffe;  // stream 0: MCS 0-9, stream 1: none
  Update(p);
  for (uint32_t m = 3; m <= 5; ++m) {
    EXPECT_EQ(0u, mask(m) >> 10) << "mode " << m << ": no two-stream rate";
    EXPECT_EQ(0xffu, mask(m) & 0xff) << "mode " << m;
  }
  // Two streams, the second of MCS 0-7.
  p.nss = 2;
  p.ss_mask = 3;
  p.vht_mcs_map = 0xfff2;
  Update(p);
  EXPECT_EQ(0xffu, (mask(5) >> 10) & 0x3ff);
}

TEST_F(RcAssoc, StartingCeilings) {
  Update(Params(k11NA20, kCapHt, 2, 0xff0, 5180));
  EXPECT_EQ(12 + 4, st().rate_max[0][0]);  // HT20 MCS 4, one stream
  EXPECT_EQ(20 + 4, st().rate_max[0][1]);  // two streams

  Update(Params(kVht80, kCapHt | kCap40 | kCapVht | kCap80, 2, 0xff0, 5180));
  const uint8_t want[3][2] = {{49, 59}, {69, 79}, {89, 99}};  // MCS 5 at 20, 40, 80 MHz
  for (uint32_t b = 0; b < 3; ++b)
    for (uint32_t s = 0; s < 2; ++s) EXPECT_EQ(want[b][s], st().rate_max[b][s]) << b << " " << s;
  // The set-up alone (before the rate finder picks): best rates at the
  // one-stream ceilings, probes every 75 ms.
  rcSibUpdate(vc_, n_, v_);
  for (uint32_t b = 0; b < 3; ++b) {
    EXPECT_EQ(want[b][0], st().best_rate[b]);
    EXPECT_EQ(75, st().probe_interval[b][0]);
  }

  Update(Params(k11B, 0, 1, 0xf, 2412));
  EXPECT_EQ(0, st().rate_max[0][0]);  // 11 Mb/s

  // A ceiling the vdev's masks rule out moves to the fastest usable rate below.
  rc_vdev_set_rate_mask(vc_, 1, 0x0f);  // HT one-stream: MCS 0-3
  Update(Params(k11NA20, kCapHt, 1, 0xff0, 5180));
  EXPECT_EQ(12 + 3, st().rate_max[0][0]);
}

TEST_F(RcAssoc, LowestBasicRate) {
  Update(Params(k11NG20, kCapHt, 1, 0xfff, 2412));
  EXPECT_EQ(0x43, rc_get_lowest_basic_rate(vc_, n_));  // 1 Mb/s CCK
  rc_vdev_set_rate_mask(vc_, 0, 0x4);                   // the vdev allows 2 Mb/s only
  EXPECT_EQ(0x42, rc_get_lowest_basic_rate(vc_, n_));
  rc_vdev_set_rate_mask(vc_, 0, 0x10);  // 48 Mb/s: nothing in common
  EXPECT_EQ(0xff, rc_get_lowest_basic_rate(vc_, n_));
  EXPECT_EQ(0xff, rc_get_lowest_basic_rate(nullptr, n_));
  EXPECT_EQ(0x00, rc_lowest_legacy_code(vc_, nullptr));  // without node: the vdev's 48 Mb/s
  // The lowest OFDM rate of a 5 GHz node: 6 Mb/s.
  Update(Params(k11A, 0, 1, 0xff0, 5180));
  EXPECT_EQ(0x03, rc_lowest_legacy_code(vc_, n_));
  EXPECT_EQ(0x01, rc_legacy_code_by_kbps(24000));
  EXPECT_EQ(-1, rc_legacy_code_by_kbps(25000));
}

TEST_F(RcAssoc, VdevMasks) {
  // Type 4 (VHT40), two streams, mask 0x1ff: bits 10-18 from the mask, bits 0-9 kept.
  EXPECT_EQ(0, rc_vdev_set_param_mask(vc_, (4u << 24) | (2u << 16) | 0x1ff));
  EXPECT_EQ(0x7ffffu, vc_->cfg_mask[4]);
  EXPECT_EQ(0x7ffffu, vc_->eff_mask[4]);
  // HT20, one stream: the low byte.
  EXPECT_EQ(0, rc_vdev_set_param_mask(vc_, (1u << 24) | (1u << 16) | 0x0f));
  EXPECT_EQ(0xff0fu, vc_->cfg_mask[1]);
  // Stream counts other than 1 and 2 are refused and change nothing.
  for (uint32_t count : {0u, 3u, 255u}) {
    EXPECT_EQ(-1, rc_vdev_set_param_mask(vc_, (3u << 24) | (count << 16) | 0x3)) << count;
    EXPECT_EQ(0xfffffu, vc_->cfg_mask[3]);
  }
  // Types above 6 do nothing.
  EXPECT_EQ(0, rc_vdev_set_param_mask(vc_, (7u << 24) | (1u << 16)));
  // Host command 0x5014: legacy, HT and VHT limits.
  rc_vdev_set_rate_mask(vc_, 0, 0xffff);
  EXPECT_EQ(0xfffu, vc_->eff_mask[0]);
  rc_vdev_set_rate_mask(vc_, 2, 0xfffff3);
  EXPECT_EQ(0x3f3u, vc_->vht_limit[0]);
  EXPECT_EQ(0xffff3u, vc_->vht_limit[1]);
  // The stream limit: 1 and 2 only, not for vdev type 3.
  rc_vdev_set_max_nss(vc_, 2, 1);
  EXPECT_EQ(1, vc_->max_nss);
  rc_vdev_set_max_nss(vc_, 2, 3);
  rc_vdev_set_max_nss(vc_, 3, 2);
  EXPECT_EQ(1, vc_->max_nss);
}

// The management rate and the alternate protection rate.
TEST_F(RcAssoc, ManagementRate) {
  // 255 on a 5 GHz access point without a BSS node: 6 Mb/s (rix 7); 2.4 GHz: 1 Mb/s (rix 3).
  rc_vdev_set_mgmt_rate(vc_, nullptr, 255, 5180);
  EXPECT_EQ(7, vc_->mgmt_rix);
  EXPECT_EQ(7, vc_->rts_rix);
  EXPECT_EQ(255, vc_->alt_rix) << "no BSS node, no alternate";
  rc_vdev_set_mgmt_rate(vc_, nullptr, 255, 2412);
  EXPECT_EQ(3, vc_->mgmt_rix);
  // With a BSS node: its lowest basic rate; the alternate is 11 Mb/s when the node has it.
  Update(Params(k11NG20, kCapHt, 1, 0xfff, 2412));
  rc_vdev_set_mgmt_rate(vc_, n_, 255, 2412);
  EXPECT_EQ(3, vc_->mgmt_rix);
  EXPECT_EQ(0, vc_->alt_rix);
  // 5 GHz above 4900 MHz: 24 Mb/s (rix 5); 3000-4900 MHz: none.
  Update(Params(k11A, 0, 1, 0xff0, 5180));
  rc_vdev_set_mgmt_rate(vc_, n_, 0x03, 5180);
  EXPECT_EQ(7, vc_->mgmt_rix);
  EXPECT_EQ(5, vc_->alt_rix);
  rc_vdev_set_mgmt_rate(vc_, n_, 0x03, 4000);
  EXPECT_EQ(255, vc_->alt_rix);
  // A station vdev without a basic rate keeps no management rate.
  vc_->type = 1;
  rc_vdev_set_rate_mask(vc_, 0, 0x1);  // 11 Mb/s only: nothing in common with the 11A node
  rc_vdev_set_mgmt_rate(vc_, n_, 255, 5180);
  EXPECT_EQ(255, vc_->mgmt_rix);
}

TEST(RcFixedRate, FitsThePhyMode) {
  struct Row {
    uint32_t phy;
    int32_t rate, sent;
  } rows[] = {
      {2, 5, -1}, {2, 3, 3},    // 11B: CCK rates 0-3
      {0, 3, -1}, {0, 4, 4},    // 11A: OFDM 4-11
      {3, 11, 11}, {1, 0, 0},   // 11G only; 11G takes all twelve
      {5, 7, 7}, {5, 8, -1},    // HT: MCS below 8
      {10, 9, 9}, {10, 10, -1}, // VHT: MCS below 10
      {10, -5, -1},
  };
  for (const Row& r : rows) EXPECT_EQ(r.sent, rc_fixed_rate_for_phy_mode(r.phy, r.rate)) << r.phy << " " << r.rate;
  EXPECT_EQ(RC_FIXED_NO_PHY, rc_fixed_rate_for_phy_mode(16, 3)) << "a PHY mode of 16 or more sends nothing";
}

TEST_F(RcAssoc, NodeParametersRoundTrip) {
  rate_peer_params p = Params(kVht80, kCapHt | kCap40 | kCapVht | kCap80, 2, 0xff0, 5180);
  p.ht_cap = 0x6f;
  p.vht_cap = 0x1f0;
  Update(p);
  rate_peer_params back;
  rc_node_to_params(&back, n_);
  EXPECT_EQ(0, memcmp(&p, &back, sizeof p));
}

TEST_F(RcAssoc, MapStreamAboveTwoIsRefused) {
  uint64_t map[2] = {0, 0};
  mcs_map_set(1, 10, 0x3ff, 0, map);
  EXPECT_EQ(0x3ffull << 10, map[0]);
  mcs_map_set(3, 10, 0x3ff, 0, map);
  EXPECT_EQ(0x3ffull << 10, map[0]);
  EXPECT_EQ(0u, map[1]);
}

// Host parameters of any value: refused or bounded, and the schedule the
// update leaves is always one the transmit path can use.
TEST_F(RcAssoc, AnyHostParametersLeaveAValidSchedule) {
  uint32_t x = 12345;
  auto next = [&] {
    x = x * 1103515245u + 12345u;
    return x >> 8;
  };
  for (int i = 0; i < 3000; ++i) {
    rate_peer_params p;
    uint8_t raw[sizeof p];
    for (uint8_t& b : raw) b = (uint8_t)next();
    memcpy(&p, raw, sizeof p);
    if (i % 2) p.phy_mode &= 0xf;  // half of them with a PHY mode the node takes
    const uint32_t before = n_->updates;
    Update(p);
    if (p.phy_mode > 15) {
      EXPECT_EQ(before, n_->updates) << "PHY mode " << +p.phy_mode << " refused";
      continue;
    }
    const rc_sched& s = w_.rc_sched_active;
    ASSERT_GE(s.count, 1) << i;
    ASSERT_LE(s.count, 4) << i;
    for (uint32_t e = 0; e < s.count; ++e) ASSERT_LT(s.rix[e], 124) << i;
    ASSERT_GE(n_->nss, 1);
    ASSERT_LE(n_->nss, 2);
  }
}

}  // namespace
