// Rate selection of one bandwidth: (100 - PER) x throughput picks the rate,
// PERs above 49 take an HT or VHT rate out, rateMax caps the scan, the
// stream count with the larger value wins, an empty usable mask falls back
// to the peer's lowest legacy rate, and the RTS rate follows the counters
// every 16 PPDUs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/sim_core.h"
#include "tests/wal/wal_test_util.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"

namespace {

// Rate indices: CCK 11, 5.5, 2, 1 Mb/s at 0-3; OFDM 48, 24, 12, 6, 54, 36,
// 18, 9 Mb/s at 4-11; HT20 MCS 0-7 one stream at 12-19, two streams 20-27.
constexpr uint8_t kCck1 = 3, kOfdm6 = 7, kOfdm54 = 8, kOfdm36 = 9;
constexpr uint32_t kHt20 = 1, kLegacy = 0;
int g_peer;

class RcSelect : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    ASSERT_EQ(0u, attach(wal_test::typical_cfg()));
    ASSERT_TRUE(test_boot::run_on(0, [&] {
      ASSERT_EQ(0, RATE_PdevInit(nullptr, 2, 2, 0));
      vc_ = RATE_VdevInit(nullptr, nullptr, 1, 0, 0);
      n_ = RATE_NodeInit(&g_peer, nullptr, 2, 1);
    }));
    ASSERT_NE(nullptr, vc_);
    ASSERT_NE(nullptr, n_);
    n_->nss = 2;
    n_->legacy_set = 0xfff;
    rc_valid_rates& v = n_->rc->valid;
    v.mask[kLegacy] = 0xfff;
    v.mask[kHt20] = 0xffff;
    v.count[kLegacy][0] = 12;
    const uint8_t legacy_by_kbps[12] = {3, 2, 1, 7, 11, 0, 6, 5, 10, 9, 4, 8};
    memcpy(v.legacy, legacy_by_kbps, sizeof legacy_by_kbps);
    for (uint32_t s = 0; s < 2; ++s) {
      v.count[kHt20][s] = 8;
      for (uint32_t i = 0; i < 8; ++i) v.ht20[s][i] = (uint8_t)(12 + 8 * s + i);
    }
    st().rate_max[0][0] = 19;
    st().rate_max[0][1] = 27;
  }
  rc_state& st() { return n_->rc->state; }
  uint8_t Best(uint32_t mode, uint32_t pdev_nss = 2) { return GetBestRate(vc_, n_, pdev_nss, mode).rix; }
  rate_vdev_ctxt* vc_ = nullptr;
  rate_node* n_ = nullptr;
};

TEST_F(RcSelect, HtRateByPerAndThroughput) {
  struct Row {
    const char* name;
    uint8_t nss;
    std::function<void(rc_state&)> per;
    uint8_t want;
  };
  const Row rows[] = {
      {"all clean: two-stream MCS 7", 2, [](rc_state&) {}, 27},
      {"two streams lost: one-stream MCS 7", 2, [](rc_state& s) { memset(s.per + 20, 100, 8); }, 19},
      {"one stream only", 1, [](rc_state&) {}, 19},
      // 0.6 x 65 Mb/s loses to 58.5 Mb/s.
      {"PER 40 at MCS 7", 1, [](rc_state& s) { s.per[19] = 40; }, 18},
      // PER 49 still counts: 0.51 x 65 loses to 52 Mb/s; PER 50 takes MCS 6 out.
      {"PER 49 and 50", 1, [](rc_state& s) { s.per[19] = 49; s.per[18] = 50; }, 17},
      {"every PER above 49: the lowest usable rate", 2, [](rc_state& s) { memset(s.per + 12, 50, 16); }, 12},
      {"rateMax caps the scan", 1, [](rc_state& s) { s.rate_max[0][0] = 15; }, 15},
  };
  for (const Row& r : rows) {
    memset(st().per, 0, sizeof st().per);
    st().rate_max[0][0] = 19;
    n_->nss = r.nss;
    r.per(st());
    EXPECT_EQ(r.want, Best(kHt20)) << r.name;
  }
}

// Both stream counts give a candidate, the higher value first (only MCS 7
// of each stream gets through).
TEST_F(RcSelect, CandidatesByStream) {
  memset(st().per + 12, 100, 16);
  st().per[19] = 0;
  st().per[27] = 45;  // 0.55 x 130 = 71.5 Mb/s beats 65 at one stream
  rc_best_rate b = GetBestRate(vc_, n_, 2, kHt20);
  EXPECT_EQ(2, b.count);
  EXPECT_EQ(27, b.cand[0].rix);
  EXPECT_EQ(19, b.cand[1].rix);
  EXPECT_GT(b.cand[0].value, b.cand[1].value);
  st().per[27] = 49;
  b = GetBestRate(vc_, n_, 2, kHt20);  // 0.51 x 130 = 66.3 against 65: still two streams
  EXPECT_EQ(27, b.rix);
  EXPECT_EQ(19, Best(kHt20, 1)) << "the pdev's one stream";
}

TEST_F(RcSelect, LegacyRate) {
  st().rate_max[0][0] = kOfdm54;
  EXPECT_EQ(kOfdm54, Best(kLegacy));
  st().per[kOfdm54] = 60;
  st().per[4] = 60;  // 0.4 x 54 and 0.4 x 48 lose to 36 Mb/s
  EXPECT_EQ(kOfdm36, Best(kLegacy));
  memset(st().per, 0, sizeof st().per);
  st().rate_max[0][0] = kOfdm36;  // rates above 36 Mb/s are not tried
  EXPECT_EQ(kOfdm36, Best(kLegacy));
  memset(st().per, 100, 12);
  EXPECT_EQ(kCck1, Best(kLegacy)) << "nothing gets through: the slowest rate";
}

// A host mask that shares no rate with the peer leaves the mode empty: the
// peer's lowest legacy rate is used, never an undefined one.
TEST_F(RcSelect, EmptyMaskFallsBackToTheLowestLegacyRate) {
  vc_->eff_mask[kHt20] = 0;
  EXPECT_EQ(kCck1, Best(kHt20));
  EXPECT_EQ(kCck1, rcGetLowestValidTxMcsForBW(vc_, n_, 2, kHt20));
  n_->rc->valid.mask[kLegacy] = 0;
  n_->legacy_set = 0x0f0;  // OFDM 48, 24, 12, 6 Mb/s
  EXPECT_EQ(kOfdm6, Best(kHt20));
  vc_->eff_mask[kHt20] = 0xffff;
  vc_->ht_limit2[1] = 0;  // the two-stream limit narrowed to nothing
  EXPECT_EQ(0u, rc_get_peer_valid_rc_mask(vc_, n_, 2, kHt20));
  EXPECT_EQ(0xffu, rc_get_peer_valid_rc_mask(vc_, n_, 1, kHt20)) << "one stream: its own limit";
  EXPECT_EQ(0u, rc_get_peer_valid_rc_mask(vc_, n_, 0, kHt20)) << "no chains: nothing";
  EXPECT_EQ(kOfdm6, Best(kHt20, 0));
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(RcSelect, LowestUsableRate) {
  st().rate_max[0][0] = 15;  // MCS 3
  n_->rc->valid.mask[kHt20] = 0xfffc;  // MCS 0 and 1 of one stream not valid
  EXPECT_EQ(14, rcGetLowestValidTxMcsForBW(vc_, n_, 2, kHt20));
  st().rate_max[0][0] = 13;  // MCS 1: nothing at one stream, two streams next
  EXPECT_EQ(20, rcGetLowestValidTxMcsForBW(vc_, n_, 2, kHt20));
  st().rate_max[0][0] = kOfdm54;  // a legacy ceiling bounds the MCS at 7
  EXPECT_EQ(14, rcGetLowestValidTxMcsForBW(vc_, n_, 2, kHt20));
  st().rate_max[0][0] = kOfdm36;
  EXPECT_EQ(0, rcGetLowestValidTxMcsForBW(vc_, n_, 2, kLegacy)) << "11 Mb/s is below 36";
}

// 16 PPDUs with 13 failures at the management rate choose the alternate
// rate (65 >= 64); 12 keep the management rate; 15 PPDUs change nothing.
TEST_F(RcSelect, RtsRate) {
  vc_->mgmt_rix = kOfdm6;
  vc_->alt_rix = 0;
  const struct {
    uint8_t counts[4];
    uint8_t cur, want;
    bool cleared;
  } rows[] = {
      {{16, 13, 0, 0}, kOfdm6, 0, true},
      {{16, 12, 0, 0}, kOfdm6, kOfdm6, true},
      {{15, 15, 0, 0}, kOfdm6, kOfdm6, false},
      {{0, 0, 16, 13}, 2, kOfdm6, true},
      {{0, 0, 16, 3}, 2, 0, true},
      {{16, 0, 16, 0}, kOfdm6, 255, true},
      {{0, 0, 0, 0}, kOfdm6, kOfdm6, true},
  };
  for (const auto& r : rows) {
    memcpy(vc_->rts_counts, r.counts, 4);
    vc_->rts_rix = r.cur;
    EXPECT_EQ(r.want, rc_select_rts_rix(vc_, 54000)) << +r.counts[0] << "/" << +r.counts[1];
    EXPECT_EQ(r.cleared, vc_->rts_counts[0] == 0 && vc_->rts_counts[2] == 0);
  }
  // The alternate rate faster than the data: the management rate for this
  // frame, the choice kept.
  vc_->rts_rix = 0;
  EXPECT_EQ(kOfdm6, rc_select_rts_rix(vc_, 6000));
  EXPECT_EQ(0, vc_->rts_rix);
}

}  // namespace

namespace {
// The pdev's legacy-rate restriction: off, the usable legacy mask is left
// as it is; on, both sources' masks narrow it; with nothing left the
// peer's own legacy rates are used and the no-CCK flag is raised.
TEST_F(RcSelect, LegacyRestrictionMask) {
  wal_pdev* pd = table_[0];
  struct Row {
    const char* name;
    uint32_t allowed;
    uint16_t m0, m1, node_set;
    uint32_t vdev_mask, want_mask;
    uint8_t want_rix, want_no_cck;
  } rows[] = {
      {"off", 0, 0x330, 0xfff, 0xfff, 0xfff, 0x1234, 0x77, 0},
      {"one source: 24 Mb/s and up", 1, 0x330, 0xfff, 0xfff, 0xfff, 0x330, 5, 0},
      {"both sources", 1, 0x330, 0x0f0, 0xfff, 0xfff, 0x030, 5, 0},
      {"the vdev's mask too", 1, 0xfff, 0xfff, 0xfff, 0x0f0, 0x0f0, kOfdm6, 0},
      {"nothing shared: the node's rates within the sources", 1, 0x00f, 0xfff, 0x0ff, 0xff0, 0x00f, kCck1, 1},
      {"nothing at all: the node's rates", 1, 0x00f, 0x300, 0x0f0, 0xff0, 0x0f0, kOfdm6, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    pd->rc.cck_allowed = r.allowed;
    pd->rc.legacy_mask[0] = r.m0;
    pd->rc.legacy_mask[1] = r.m1;
    n_->legacy_set = r.node_set;
    vc_->eff_mask[kLegacy] = r.vdev_mask;
    n_->no_cck = 1;
    uint32_t mask = 0x1234;
    uint8_t rix = 0x77;
    RATE_GetMinValidCckRate(pd, vc_, n_, &mask, &rix);
    EXPECT_EQ(r.want_mask, mask);
    EXPECT_EQ(r.want_rix, rix);
    EXPECT_EQ(r.want_no_cck, n_->no_cck);
  }
}
}  // namespace
