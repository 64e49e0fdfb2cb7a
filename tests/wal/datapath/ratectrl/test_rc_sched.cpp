// The rate schedule of a peer: one entry per bandwidth from the narrowest
// with dynamic bandwidth, a single 20-MHz entry for a 2.4-GHz HT peer on a
// legacy rate, the dynamic-bandwidth cut with its lock-out, rate probes
// ending the schedule, and RTS by profile.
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

const uint8_t kVdevMac[6] = {0x02, 0x00, 0x00, 0x00, 0x02, 0x01};
constexpr uint32_t kCapHt = 1u << 12, kCap40 = 1u << 13, kCapVht = 1u << 25, kCap80 = 1u << 26;
// First rate index of VHT20, VHT40 and VHT80 (ten MCS per stream).
constexpr uint8_t kVht[3] = {44, 64, 84};
constexpr uint16_t kBw40 = 32, kBw80 = 64, kBwBits = 0x60, kRts = 1u << 8;
constexpr uint32_t kNow = 10000;
int g_peer;

class RcSched : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    ASSERT_EQ(0u, attach(wal_test::typical_cfg()));
    ASSERT_TRUE(test_boot::run_on(0, [&] {
      ASSERT_EQ(0, wal_vdev_attach(table_[0], &v_, kVdevMac, WAL_VDEV_TYPE_AP, 0, 0, 1));
      ASSERT_EQ(0, RATE_PdevInit(nullptr, 2, 2, 0));
      vc_ = RATE_VdevInit(nullptr, nullptr, 1, 0, 0);
      n_ = RATE_NodeInit(&g_peer, nullptr, 2, 1);
    }));
    ASSERT_NE(nullptr, n_);
    pdev()->rc.dyn_bw = 1;
    pdev()->rc.max_nss = 1;
    v_->rc_mode = 0;  // no protection unless a test asks
    // A one-stream VHT80 peer, every rate valid, ceilings at MCS 9.
    n_->flags = kCapHt | kCap40 | kCapVht | kCap80;
    n_->nss = 1;
    n_->ss_mask = 1;
    n_->phy_mode = 10;
    n_->legacy_set = 0xfff;
    rc_valid_rates& v = n_->rc->valid;
    v.mask[0] = 0xfff;
    v.count[0][0] = 12;
    const uint8_t legacy_by_kbps[12] = {3, 2, 1, 7, 11, 0, 6, 5, 10, 9, 4, 8};
    memcpy(v.legacy, legacy_by_kbps, 12);
    uint8_t(*lists[3])[10] = {v.vht20, v.vht40, v.vht80};
    for (uint32_t b = 0; b < 3; ++b) {
      v.mask[3 + b] = 0xfffff;
      for (uint32_t s = 0; s < 2; ++s) {
        v.count[3 + b][s] = 10;
        for (uint32_t i = 0; i < 10; ++i) lists[b][s][i] = (uint8_t)(kVht[b] + 10 * s + i);
        st().rate_max[b][s] = (uint8_t)(kVht[b] + 10 * s + 9);
      }
    }
  }
  wal_pdev* pdev() { return table_[0]; }
  rc_state& st() { return n_->rc->state; }
  const rc_sched& Find(uint32_t now = kNow) {
    rcRateFind(pdev(), v_, &w_, vc_, n_, now);
    return w_.rc_sched_active;
  }
  wal_vdev* v_ = nullptr;
  rate_vdev_ctxt* vc_ = nullptr;
  rate_node* n_ = nullptr;
  wal_peer w_{};
};

TEST_F(RcSched, DynamicBandwidthGivesOneEntryPerBandwidth) {
  const rc_sched& s = Find();
  ASSERT_EQ(3, s.count);
  for (uint32_t b = 0; b < 3; ++b) EXPECT_EQ(kVht[b] + 9, s.rix[b]) << "MCS 9 at bandwidth " << b;
  EXPECT_EQ(0, s.flags[0] & kBwBits);
  EXPECT_EQ(kBw40, s.flags[1] & kBwBits);
  EXPECT_EQ(kBw80, s.flags[2] & kBwBits);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_GE(s.flags[i] & 3, 1) << "a chain mask";
    EXPECT_EQ(0, s.flags[i] & kRts);
  }
  EXPECT_EQ(255, s.probe_rix);
  EXPECT_EQ(255, s.rts_rix);
  EXPECT_EQ(2, s.two);
  // Without dynamic bandwidth only the widest entry.
  pdev()->rc.dyn_bw = 0;
  const rc_sched& w = Find();
  ASSERT_EQ(1, w.count);
  EXPECT_EQ(kVht[2] + 9, w.rix[0]);
  // The vdev's bandwidth limit.
  v_->rc.max_bw = 1;
  EXPECT_EQ(kVht[1] + 9, Find().rix[0]);
}

TEST_F(RcSched, TwoGigahertzHtPeerOnALegacyRateGetsOneTwentyMegahertzEntry) {
  n_->flags = kCapHt | kCap40;
  n_->phy_mode = 7;  // HT40 in 2.4 GHz
  st().rate_max[0][0] = 8;  // 54 Mb/s: a legacy ceiling
  const rc_sched& s = Find();
  ASSERT_EQ(1, s.count);
  EXPECT_EQ(0, s.flags[0] & kBwBits);
  EXPECT_EQ(8, s.rix[0]);
}

// The 40-MHz choice is the lowest usable VHT40 rate with PER 31: only the
// 20-MHz entry, bits 1 and 2 of the bandwidth-probe mask, a 100-ms lock-out.
TEST_F(RcSched, DynamicBandwidthCut) {
  memset(st().per + kVht[1], 100, 20);
  st().per[kVht[1]] = 31;
  const rc_sched& s = Find();
  ASSERT_EQ(1, s.count);
  EXPECT_EQ(kVht[0] + 9, s.rix[0]);
  EXPECT_EQ(0x6, st().bw_probe_mask);
  EXPECT_EQ(kNow + 100, st().probe_ts[1][0]);
  EXPECT_EQ(kNow + 100, st().probe_ts[2][0]);
  // Still locked out shortly after: the 20-MHz entry alone.
  memset(st().per + kVht[1], 0, 20);
  EXPECT_EQ(1, Find(kNow + 50).count);
}

// Enough credit and an expired interval probe the next rate up; the probe
// entry is the last one and carries no RTS.
TEST_F(RcSched, RateProbeEndsTheSchedule) {
  v_->rc_mode = 0x41;  // RTS, profile 4: always
  st().rate_max[0][0] = kVht[0] + 5;
  st().probe_credit[0] = 4;
  const rc_sched& s = Find();
  ASSERT_EQ(1, s.count);
  EXPECT_EQ(kVht[0] + 6, s.rix[0]) << "MCS 6 probed above MCS 5";
  EXPECT_EQ(kVht[0] + 6, s.probe_rix);
  EXPECT_EQ(0, s.flags[0] & kRts);
  EXPECT_EQ(0, st().probe_credit[0]);
  EXPECT_EQ(kNow, st().probe_ts[0][0]);
  // Credit spent: the three entries again, each with RTS at the management rate.
  const rc_sched& t = Find(kNow + 1000);
  ASSERT_EQ(3, t.count);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(kRts, t.flags[i] & kRts) << i;
  EXPECT_EQ(7, t.rts_rix) << "6 Mb/s";
  // A credit of 3 is not enough.
  st().probe_credit[0] = 3;
  EXPECT_EQ(255, Find(kNow + 2000).probe_rix);
}

TEST_F(RcSched, ProtectionProfiles) {
  const struct {
    uint8_t mode;
    uint8_t failed;
    bool rts;
  } rows[] = {{0x00, 1, false}, {0x21, 0, false}, {0x21, 1, true}, {0x31, 0, true}, {0x11, 1, false}};
  pdev()->rc.dyn_bw = 0;
  for (const auto& r : rows) {
    v_->rc_mode = r.mode;
    st().prot_failed = r.failed;
    EXPECT_EQ(r.rts, (Find().flags[0] & kRts) != 0) << std::hex << +r.mode << " failed " << +r.failed;
  }
  st().rts_bl_state = 2;  // RTS disallowed
  v_->rc_mode = 0x41;
  EXPECT_EQ(0, Find().flags[0] & kRts);
}

}  // namespace

namespace {
// The beamforming bit of an entry: only for a vdev that beamforms (bit 7,
// or bit 2 with a single-user beamformee at a VHT rate); set while a
// beamforming probe result is due (then cleared) and never with the
// machine off on a one-chain pdev; a beamformed entry loses STBC.
TEST_F(RcSched, BeamformingBit) {
  constexpr uint16_t kTxbf = 1u << 7, kStbc = 1u << 4;
  constexpr uint32_t kSuBfee = 1u << 12, kRxStbc = 1u << 8;
  constexpr uint8_t kOn = 1u << 1, kPending = 1u << 2;
  pdev()->rc.dyn_bw = 0;  // one 80-MHz entry
  const struct {
    const char* name;
    uint8_t vdev_bf;
    uint32_t vht_cap;
    uint8_t pdev_nss, flags;
    bool txbf;
    uint8_t flags_after;
  } rows[] = {
      {"vdev does not beamform", 0x00, kRxStbc, 2, kOn | kPending, false, kOn | kPending},
      {"machine off, one chain", 0x80, kRxStbc, 1, 0, false, 0},
      {"probe result due", 0x80, kRxStbc, 2, kPending, true, 0},
      {"VHT to a single-user beamformee", 0x04, kRxStbc | kSuBfee, 2, kPending, true, 0},
      {"VHT choice without a beamformee", 0x04, kRxStbc, 2, kPending, false, kPending},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    v_->rc.tx_flags = r.vdev_bf;
    n_->vht_cap = r.vht_cap;
    pdev()->rc.max_nss = r.pdev_nss;
    n_->rc->bf_flags = r.flags;
    n_->rc->bf_bw = 3;  // no beamforming probe starts on the 80-MHz entry
    const rc_sched& s = Find();
    ASSERT_EQ(1, s.count);
    EXPECT_EQ(r.txbf, (s.flags[0] & kTxbf) != 0);
    if (r.txbf) {
      EXPECT_EQ(0, s.flags[0] & kStbc);
    } else if (r.pdev_nss > 1) {
      EXPECT_EQ(kStbc, s.flags[0] & kStbc) << "a one-stream rate to an STBC receiver";
    }
    EXPECT_EQ(r.flags_after, n_->rc->bf_flags);
  }
}
}  // namespace

namespace {
// Green transmit on the 80-MHz entry (the fixture's board gives every rate
// a full power of 0): without a previous entry on the bandwidth, or with
// the pdev's status off, the power byte stays 0; the user mask's bit 30
// pins the minimum power, marked lowered (bit 7); a previous power above
// the rate's full power turns green transmit off for the entry.
TEST_F(RcSched, GreenTransmitPowerByte) {
  pdev()->rc.dyn_bw = 0;
  pdev()->rc.max_nss = 1;
  pdev()->rc.gtx_status = 1;
  n_->rc->valid.count[5][1] = 0;  // one-stream VHT80: MCS 9 is the top rate
  vc_->gtx_per_threshold = 10;
  vc_->gtx_per_margin = 5;
  vc_->gtx_tpc_step = 2;
  vc_->gtx_tpc_min = 4;
  vc_->gtx_bw_mask = 0xf;
  vc_->user_gtx_mask = 0x10a;
  for (uint32_t& m : vc_->gtx_mask) m = 0xfffff;
  const uint8_t rix = kVht[2] + 9;
  const rc_sched& first = Find();
  ASSERT_EQ(1, first.count);
  ASSERT_EQ(rix, first.rix[0]);
  EXPECT_EQ(0, first.tpc[0]) << "no previous entry: full power";
  const int32_t max = wal_rc_get_rate_tpc(pdev()->phy, nullptr, rix, (first.flags[0] & 3u) | (first.flags[0] & kBwBits));
  w_.rc_sched_active.tpc[0] = (uint8_t)(max + 4);
  EXPECT_EQ(0, Find().tpc[0]) << "the full power dropped below the last one";
  vc_->user_gtx_mask = 1u << 30;
  EXPECT_EQ(0x80 | 4, Find().tpc[0]) << "pinned to the minimum";
  vc_->user_gtx_mask = 0x10a;
  pdev()->rc.gtx_status = 0;
  EXPECT_EQ(0, Find().tpc[0]);
}
}  // namespace
