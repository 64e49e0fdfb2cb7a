// Rate-control settings of vdevs, peers and pdevs on an attached lower MAC:
// the vdev defaults, the fixed, group, non-data and self-generated rates
// with the codes refused, the aggregation duration, chain masks and the
// chain mask of a rate, dynamic bandwidth, CCK use by two requesters, the
// VHT MCS for a rate and the power-debug switches.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/sim_core.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wal/datapath/ratectrl/wal_rc.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

const uint8_t kVdevMac[6] = {0x02, 0x00, 0x00, 0x00, 0x01, 0x01};
const uint8_t kPeerMac[6] = {0x02, 0x00, 0x00, 0x00, 0x01, 0x02};

class RcParams : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    ASSERT_EQ(0u, attach(wal_test::typical_cfg()));
    On([&] {
      ASSERT_EQ(0, wal_vdev_attach(pdev(), &v_, kVdevMac, WAL_VDEV_TYPE_AP, 0, 0, 1));
      ASSERT_EQ(0, wal_peer_alloc(v_, &p_, kPeerMac, nullptr, this, WAL_PEER_TYPE_4, nullptr));
    });
  }
  wal_pdev* pdev() { return table_[0]; }
  void On(const std::function<void()>& f) {
    ASSERT_TRUE(test_boot::run_on(0, f));
    ASSERT_TRUE(sim::wait_idle());
  }
  // Runs `f` on a firmware thread of its own and answers whether it asserted.
  bool Asserts(const std::function<void()>& f) {
    const int before = sim::fatal_count();
    EXPECT_TRUE(test_boot::run_in_thread(f, "rc"));
    return sim::fatal_count() == before + 1;
  }
  wal_vdev* v_ = nullptr;
  wal_peer* p_ = nullptr;
};

TEST_F(RcParams, VdevDefaults) {
  const wal_rc_vdev_mode& r = v_->rc;
  EXPECT_EQ(0xff, v_->tx_fixed_rate);
  EXPECT_EQ(0x29, v_->rc_mode);
  EXPECT_EQ(0, r.power);
  EXPECT_EQ(1, r.tries);
  EXPECT_EQ(3, r.non_data_rate);
  EXPECT_EQ(0, r.rate_flags);
  EXPECT_EQ(4000u, r.aggr_dur_us);
  EXPECT_EQ(3, r.bcast_rate);
  EXPECT_EQ(3, r.mcast_rate);
  EXPECT_EQ(3, r.ndpa_rate);
  EXPECT_EQ(3, r.selfgen_ctrl_rate);
  EXPECT_EQ(0xffffffffu, r.reserved);
  EXPECT_EQ(0u, r.group_bw);
  EXPECT_EQ(0u, r.non_data_bw);
  EXPECT_EQ(0x100000u, r.length_threshold);
  EXPECT_EQ(0u, r.limit[0]);
  EXPECT_EQ(0u, r.limit[1]);
}

// Three or four streams and MCS 10 and above are refused and leave the
// setting; 0xff returns to rate control; a legacy code raises the legacy
// flag, an HT or VHT code gives every peer its full A-MSDU limit.
TEST_F(RcParams, FixedRate) {
  struct Row {
    uint8_t code;
    int result;
    uint8_t stored;
  };
  const Row rows[] = {
      {0x87, 0, 0x87},  // HT MCS 7
      {0xa0, -1, 0x87}, {0x8a, -1, 0x87}, {0xcf, -1, 0x87}, {0xe0, -1, 0x87},
      {0xc9, 0, 0xc9},  // VHT MCS 9
      {0xff, 0, 0xff},
  };
  for (const Row& r : rows) {
    int got = 7;
    On([&] { got = wal_rc_set_vdev_fixed_rate(v_, r.code); });
    EXPECT_EQ(r.result, got) << std::hex << +r.code;
    EXPECT_EQ(r.stored, v_->tx_fixed_rate) << std::hex << +r.code;
  }
  EXPECT_EQ(0, v_->rc.legacy_fixed);
  p_->amsdu_limit = 7935;
  p_->amsdu_eff = 1500;
  On([&] { EXPECT_EQ(0, wal_rc_set_vdev_fixed_rate(v_, 0x43)); });
  EXPECT_EQ(1, v_->rc.legacy_fixed) << "CCK";
  EXPECT_EQ(1500, p_->amsdu_eff) << "a legacy code leaves the peers alone";
  On([&] { EXPECT_EQ(0, wal_rc_set_vdev_fixed_rate(v_, 0x95)); });
  EXPECT_EQ(7935, p_->amsdu_eff);
}

// Group and non-data rates are stored as given; the self-generated control
// rate must be single-stream: a code with stream bits is refused, not fatal.
TEST_F(RcParams, GroupNonDataAndSelfGeneratedRates) {
  On([&] {
    wal_rc_set_vdev_bcast_rate(v_, 0x42);
    wal_rc_set_vdev_mcast_rate(v_, 0x01);
    wal_rc_set_vdev_non_data_rate(v_, 0x44);
    wal_rc_peer_set_non_data_rc(p_, 0x43);
  });
  EXPECT_EQ(0x42, v_->rc.bcast_rate);
  EXPECT_EQ(0x01, v_->rc.mcast_rate);
  EXPECT_EQ(0x44, v_->rc.non_data_rate);
  EXPECT_EQ(0x43, p_->non_data_rc);
  for (uint8_t code : {0x90, 0xd1, 0x23}) {
    int got = 0;
    EXPECT_FALSE(Asserts([&] { got = wal_rc_set_vdev_selfgen_ctrl_rc(v_, code); })) << std::hex << +code;
    EXPECT_EQ(-1, got);
    EXPECT_EQ(3, v_->rc.selfgen_ctrl_rate);
  }
  On([&] { EXPECT_EQ(0, wal_rc_set_vdev_selfgen_ctrl_rc(v_, 0x87)); });
  EXPECT_EQ(0x87, v_->rc.selfgen_ctrl_rate);
  EXPECT_TRUE(Asserts([] { wal_rc_peer_set_non_data_rc(nullptr, 3); }));
}

TEST_F(RcParams, AggregationDurationLimit) {
  const struct {
    uint32_t us, stored;
  } rows[] = {{127, 4000}, {128, 128}, {4001, 128}, {4000, 4000}, {0, 4000}, {1000, 1000}};
  for (const auto& r : rows) {
    On([&] { wal_rc_limit_vdev_aggr_dur(v_, r.us); });
    EXPECT_EQ(r.stored, v_->rc.aggr_dur_us) << r.us;
  }
  EXPECT_TRUE(Asserts([] { wal_rc_limit_vdev_aggr_dur(nullptr, 1000); }));
}

// Mode 0x21 derives 10 and 10 R - 20, or 2 R - 4 twice under mode word 2
// or 3; other modes clear both; with the pdev's switch off only the two
// pdev words change.
TEST_F(RcParams, ModeDerivesTheLimits) {
  pdev()->rc.ba_sw_retries = 7;
  const struct {
    uint32_t mode_word;
    uint8_t mode;
    uint32_t l0, l1;
  } rows[] = {{0, 0x21, 10, 50}, {2, 0x21, 10, 10}, {3, 0x21, 10, 10}, {1, 0x21, 10, 50}, {0, 0x29, 0, 0}};
  for (const auto& r : rows) {
    v_->rc.mode_word = r.mode_word;
    On([&] { wal_rc_vdev_set_mode(v_, r.mode); });
    EXPECT_EQ(r.mode, v_->rc_mode);
    EXPECT_EQ(r.l0, v_->rc.limit[0]) << r.mode_word;
    EXPECT_EQ(r.l1, v_->rc.limit[1]) << r.mode_word;
  }
  pdev()->rc.mode_limits = 0;
  v_->rc.mode_word = 0;
  On([&] { wal_rc_vdev_set_mode(v_, 0x21); });
  EXPECT_EQ(0u, v_->rc.limit[0]);
  EXPECT_EQ(2u, pdev()->rc.mode_words[0]);
  EXPECT_EQ(0u, pdev()->rc.mode_words[1]);
}

// 0x3 for two-stream rates gives two streams, 0x1 for one-stream rates
// afterwards one; a zero byte or a clear selector bit leaves a mask; a mask
// above 3 is refused and kept out of the rate's chain mask.
TEST_F(RcParams, ChainMasks) {
  uint32_t refused = 0;
  On([&] { refused = wal_rc_set_pdev_chainmask(pdev(), 2, 0x0300); });
  EXPECT_EQ(0u, refused);
  EXPECT_EQ(3, pdev()->rc.tx_chainmask[1]);
  EXPECT_EQ(2, pdev()->rc.max_nss);
  On([&] { wal_rc_set_pdev_chainmask(pdev(), 1, 0x0001); });
  EXPECT_EQ(1, pdev()->rc.tx_chainmask[0]);
  EXPECT_EQ(1, pdev()->rc.max_nss);
  On([&] { wal_rc_set_pdev_chainmask(pdev(), 1, 0x0200); });
  EXPECT_EQ(1, pdev()->rc.tx_chainmask[0]) << "selector bit 1 clear: byte 1 not read";
  On([&] { refused = wal_rc_set_pdev_chainmask(pdev(), 3, 0x070f); });
  EXPECT_EQ(0x070fu, refused);
  EXPECT_EQ(1, pdev()->rc.tx_chainmask[0]);
  EXPECT_EQ(3, pdev()->rc.tx_chainmask[1]);
  On([&] { refused = wal_rc_set_pdev_chainmask(pdev(), 3, 0x0f02); });
  EXPECT_EQ(0x0f00u, refused);
  EXPECT_EQ(2, pdev()->rc.tx_chainmask[0]);

  // The chains of a rate code.
  pdev()->rc.tx_chainmask[0] = 1;
  pdev()->rc.tx_chainmask[1] = 3;
  const struct {
    uint8_t cck_ovr, ofdm_ovr;
    uint32_t code, chains;
  } rows[] = {
      {0, 0, 0x43, 1}, {0, 0, 0x03, 1}, {0, 0, 0x97, 3}, {0, 0, 0xd9, 3}, {0, 0, 0xa0, 0}, {0, 0, 0xf0, 0},
      {2, 0, 0x43, 2}, {2, 0, 0x03, 1}, {0, 2, 0x03, 2}, {2, 2, 0x87, 1}, {0, 0, 0x400087, 1},
  };
  for (const auto& r : rows) {
    pdev()->rc.cck_override = r.cck_ovr;
    pdev()->rc.ofdm_override = r.ofdm_ovr;
    uint32_t a = 9, b = 9;
    On([&] {
      a = wal_rc_get_pdev_tx_chainmask_4_rc(pdev(), r.code, 1);
      b = wal_rc_get_tx_chainmask(pdev(), 1, r.code);
    });
    EXPECT_EQ(r.chains, a) << std::hex << r.code;
    EXPECT_EQ(r.chains, b) << std::hex << r.code;
  }
  EXPECT_TRUE(Asserts([] { wal_rc_get_pdev_tx_chainmask_4_rc(nullptr, 3, 1); }));
}

TEST_F(RcParams, StreamsByBandwidth) {
  const uint32_t want[4] = {2, 2, 2, 1};
  for (uint32_t bw = 0; bw < 4; ++bw) EXPECT_EQ(want[bw], wal_rc_get_num_spatial_stream_supported_by_bandwidth(bw));
  EXPECT_TRUE(Asserts([] { wal_rc_get_num_spatial_stream_supported_by_bandwidth(4); }));
}

// Attach turned dynamic bandwidth on; each change sets the global mode
// byte (4 on, 5 off); a repeat changes nothing.
TEST_F(RcParams, DynamicBandwidth) {
  EXPECT_EQ(1, pdev()->rc.dyn_bw);
  EXPECT_EQ(4, g_wal_rc_bw_mode);
  On([&] { wal_rc_enable_dyn_bw(pdev(), 0); });
  EXPECT_EQ(0, pdev()->rc.dyn_bw);
  EXPECT_EQ(5, g_wal_rc_bw_mode);
  g_wal_rc_bw_mode = 2;  // a test mode: a repeat leaves it
  On([&] { wal_rc_enable_dyn_bw(pdev(), 0); });
  EXPECT_EQ(2, g_wal_rc_bw_mode);
  On([&] { wal_rc_enable_dyn_bw(pdev(), 7); });
  EXPECT_EQ(1, pdev()->rc.dyn_bw);
  EXPECT_EQ(4, g_wal_rc_bw_mode);
  EXPECT_TRUE(Asserts([] { wal_rc_enable_dyn_bw(nullptr, 1); }));
}

// Requester 0 disables, requester 1 disables, requester 0 enables: CCK
// stays disallowed until requester 1 enables too.
TEST_F(RcParams, CckByTwoRequesters) {
  wal_rc_pdev_params& r = pdev()->rc;
  r.cck_allowed = 1;
  const struct {
    uint32_t allowed, mask, requester;
    uint32_t cck, blockers;
    uint16_t m0, m1;
  } steps[] = {
      {0, 0, 0, 0, 1, 0, 0},
      {0, 0, 1, 0, 3, 0, 0},
      {1, 0xff0, 0, 0, 2, 0xff0, 0},
      {1, 0xfff, 1, 1, 0, 0xff0, 0xfff},
  };
  for (const auto& s : steps) {
    On([&] { wal_rc_pdev_enable_disable_cck_allowed(pdev(), s.allowed, s.mask, s.requester); });
    EXPECT_EQ(s.cck, r.cck_allowed) << s.requester << " " << s.allowed;
    EXPECT_EQ(s.blockers, r.cck_blockers);
    EXPECT_EQ(s.m0, r.legacy_mask[0]);
    EXPECT_EQ(s.m1, r.legacy_mask[1]);
  }
  EXPECT_TRUE(Asserts([&] { wal_rc_pdev_enable_disable_cck_allowed(pdev(), 1, 0xfff, 2); }));
}

// VHT MCS for a rate: 20 MHz one stream runs 6.5 Mb/s at MCS 0 and 65 Mb/s
// at MCS 7, 78 at MCS 8.
TEST_F(RcParams, McsForRate) {
  const struct {
    uint32_t nss, bw, kbps, mcs;
  } rows[] = {
      {0, 0, 65000, 7}, {0, 0, 77999, 7}, {0, 0, 78000, 8}, {0, 0, 6499, 10}, {0, 0, 6500, 0},
      {0, 0, 0, 255},   {2, 0, 65000, 255}, {0, 4, 65000, 255}, {1, 0, 13000, 0},
  };
  for (const auto& r : rows) EXPECT_EQ(r.mcs, wal_rc_get_mcs_for_rate(p_, r.nss, r.bw, r.kbps)) << r.kbps;
  EXPECT_EQ(255u, wal_rc_get_mcs_for_rate(nullptr, 0, 0, 65000));
}

// Sub-command 0 keeps two bytes of the argument, 1 sets switch 0-4 (an
// argument of 5 or more is refused), 2-4 set pdev parameters on an
// existing pdev only.
TEST_F(RcParams, PowerDebug) {
  wal_rc_power_debug c{0, 0, 0x00ab00cd, 0};
  On([&] { EXPECT_EQ(0, wal_rc_power_debug_cmd(&c)); });
  EXPECT_EQ(0xab, g_wal_rc_dbg_byte[0]);
  EXPECT_EQ(0xcd, g_wal_rc_dbg_byte[1]);
  memset(g_wal_rc_dbg_switch, 0, sizeof g_wal_rc_dbg_switch);
  for (uint32_t arg : {4u, 0u}) {
    c = {0, 1, arg, 0x1234};
    On([&] { EXPECT_EQ(0, wal_rc_power_debug_cmd(&c)); });
    EXPECT_EQ(0x34u, g_wal_rc_dbg_switch[arg]);
  }
  for (uint32_t arg : {5u, 0xffffffffu}) {
    c = {0, 1, arg, 1};
    On([&] { EXPECT_EQ(-1, wal_rc_power_debug_cmd(&c)); });
  }
  c = {0, 3, 2, 1};  // pdev 1 is not attached on one MAC
  On([&] { EXPECT_EQ(-1, wal_rc_power_debug_cmd(&c)); });
  c = {0, 3, 1, 1};
  On([&] { EXPECT_EQ(0, wal_rc_power_debug_cmd(&c)); });
  c = {0, 9, 0, 0};
  On([&] { EXPECT_EQ(0, wal_rc_power_debug_cmd(&c)); });
}

}  // namespace

// The byte limit of a PPDU: d = the duration, at least 128 us; from 4 ms the
// row's own 4-ms limit; else d / 4 symbols of the row's bits, legacy rates
// capped at 2304 bytes and HT at 65535, VHT not; the last answer cached.
TEST(RcPpduLen, ByteLimits) {
  struct Row {
    uint32_t rix, dur, bytes;
  } rows[] = {
      {8, 1000, 2304},      // 54 Mb/s: 250 x 216 / 8 = 6750, capped
      {8, 4000, 2304},      // legacy rows have no 4-ms limit: the cap
      {20, 1000, 1625},     // HT20 MCS 0, two streams: 250 x 52 / 8
      {12, 4000, 3216},     // the row's 4-ms limit
      {12, 100, 104},       // 128 us: 32 x 26 / 8
      {43, 3996, 65535},    // HT40 MCS 7: 999 x 1080 / 8 = 134865, capped
      {103, 3996, 389610},  // VHT80 MCS 9: 999 x 3120 / 8, not capped
      {103, 3996, 389610},  // the cache answers the same
      {124, 1000, 0},       // no such row
  };
  for (const Row& r : rows) EXPECT_EQ(r.bytes, wal_rc_get_max_ppdu_len(nullptr, nullptr, r.rix, r.dur)) << r.rix << " " << r.dur;
}

namespace {
int32_t g_allowance;
int32_t Allowance(wal_pdev*, uint32_t) { return g_allowance; }

// When rate control chooses the chains: two-stream codes and one-stream
// masks of 2 or less keep the pdev's mask, more streams give 0, and a
// one-stream rate with mask 3 takes the chains with the most power, the
// PHY's two-chain allowance counting for mask 3.
TEST_F(RcParams, ChainMaskByPower) {
  wal_pdev* pd = pdev();
  const uint8_t ofdm6 = 0x03, vht_mcs3 = 0xc3, vht_2ss = 0xd3, vht_3ss = 0xe3;
  On([&] {
    pd->rc.rc_chainmask = 1;
    pd->rc.tx_chainmask[0] = 3;
    pd->rc.tx_chainmask[1] = 3;
    pd->rc.cck_override = pd->rc.ofdm_override = 0;
    EXPECT_EQ(3u, RATE_get_pdev_tx_chainmask(pd, vht_2ss, 0)) << "two streams: the pdev's mask";
    EXPECT_EQ(0u, RATE_get_pdev_tx_chainmask(pd, vht_3ss, 0));
    wal_rc_register_two_chain_allowance(Allowance);
    g_allowance = 1000;
    EXPECT_EQ(3u, RATE_get_pdev_tx_chainmask(pd, vht_mcs3, 0));
    EXPECT_EQ(3u, wal_rc_get_pdev_tx_chainmask_4_rc(pd, ofdm6, 1)) << "the rate query asks rate control";
    g_allowance = -1000;
    const uint32_t one = RATE_get_pdev_tx_chainmask(pd, vht_mcs3, 0);
    EXPECT_TRUE(one == 1 || one == 2) << one;
    wal_rc_register_two_chain_allowance(nullptr);
    pd->rc.tx_chainmask[0] = 2;
    EXPECT_EQ(2u, RATE_get_pdev_tx_chainmask(pd, vht_mcs3, 0)) << "a mask of 2 or less stays";
    pd->rc.rc_chainmask = 0;
  });
}
}  // namespace
