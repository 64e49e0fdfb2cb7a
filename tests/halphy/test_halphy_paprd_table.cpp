// PA predistortion table computation: the two rule tables, the bin
// statistics of a capture, the fit of a capture that a small PA model
// produces (linear and compressing), the levels below and above the curve,
// the phase saturation and wrap, the small-signal gain, the loopback RX
// gain correction and the memory-DPD training DAC gain adaptation.
//
// The computation runs on the PAPRD operation table (rounded division, band
// of a frequency, and its own entries) with the RF chip and the board's
// PAPRD flag given by the test.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/cal/halphy_mc_paprd_table.h"
#include "halphy/halphy_api.h"
#include "hw/phy_paprd_model.h"

namespace {

// ---- the rules as the design states them ----------------------------------------------------------

// Rounded division: (8n + 4d) / 8d for n >= 0, (8n - 4d + 1) / 8d below; 0 for d = 0.
int32_t part_rdiv(int32_t n, int32_t d) {
  if (d == 0) return 0;
  const int64_t N = n, D = d;
  return (int32_t)(n >= 0 ? (8 * N + 4 * D) / (8 * D) : (8 * N - 4 * D + 1) / (8 * D));
}
uint32_t part_band(uint32_t f) {
  if ((uint16_t)(f - 2412) <= 72) return 0;
  if ((uint16_t)(f - 4915) <= 975) return 1;
  return 2;
}
int32_t part_c(int32_t x) {
  x = x < 32 ? 32 : x > 64 ? 64 : x;
  return (int32_t)lround(160.0 * log10(64.0 / x));
}
int32_t part_s(int32_t n) {
  if (n <= 1) return 33;
  if (n > 63) n = 63;
  return (int32_t)lround(20.0 * log10(45.0 / n));
}

// ---- the PA model's capture ---------------------------------------------------------------------------
//
// The PHY model's training engine keeps bin i of its capture in word i (word
// 0 is not a bin); the firmware reads the 64 bin triples of the hardware, of
// which the first 63 are bins 1 to 63. The capture buffer handed to the
// computation therefore holds bin i in word i - 1.
namespace pm = sim::hw::phy::paprd;

struct Capture {
  uint32_t cnt[64] = {};    // samples of bin i
  uint32_t w[4][64] = {};   // the capture buffer: words1, words2, words3, spare
};
Capture buffer_of(const pm::Capture& m) {
  Capture c;
  for (uint32_t i = 1; i <= 63; i++) {
    c.cnt[i] = m.w1[i] & 0x1FFF;
    c.w[0][i - 1] = m.w1[i];
    c.w[1][i - 1] = m.w2[i];
    c.w[2][i - 1] = m.w3[i];
  }
  return c;
}
// The highest bin whose count passes the threshold.
uint32_t top_valid_bin(const Capture& c, uint32_t threshold) {
  for (uint32_t i = 63; i >= 1; i--)
    if (c.cnt[i] > threshold) return i;
  return 0;
}
// The frame input whose loopback amplitude is `y` (the model's AM/AM inverted).
double input_for(const pm::PaCurve& pa, const pm::TrainSetup& s, double y) {
  double lo = 0, hi = s.x_max;
  for (int k = 0; k < 60; k++) (pa.am(pm::drive(s, (lo + hi) / 2)) * pm::rx_scale(s) < y ? lo : hi) = (lo + hi) / 2;
  return lo;
}

// ---- the rig ------------------------------------------------------------------------------------------

uint32_t g_chip = 0x4001, g_board_flag = 1, g_bkp1 = 2;
halphy_cal_dev_ops g_dev;
halphy_cal_ops g_cal;
halphy_paprd_chip_ops g_chip_ops;

class PaprdTable : public ::testing::Test {
 protected:
  void SetUp() override {
    g_chip = 0x4001;
    g_board_flag = 1;
    g_bkp1 = 2;
    g_dev = {};
    g_dev.bkp_op1 = [](uint32_t a, uint32_t b) { return a == 1 && b == 0 ? g_bkp1 : 2u; };
    g_cal = {};
    g_cal.rf_chip_id = [] { return g_chip; };
    g_cal.dev = &g_dev;
    halphy_cal_register_ops(&g_cal);
    g_chip_ops = {};
    g_chip_ops.paprd_board_flag = [] { return g_board_flag; };
    halphy_paprd_register_chip_ops(&g_chip_ops);
    // The operation table as the attach leaves it; the two shared
    // operations this computation calls are doubles from the design's rules
    // until the core fills them.
    g_halphy_paprd_ops = &halphy_paprd_ops;
    if (!halphy_paprd_ops.RoundDiv) halphy_paprd_ops.RoundDiv = part_rdiv;
    if (!halphy_paprd_ops.GetBandFromFreq) halphy_paprd_ops.GetBandFromFreq = part_band;
    halphy_paprd_ops.ComputeBinStats = halphy_paprd_ComputeBinStats;
    halphy_paprd_ops.FitTable = halphy_paprd_FitTable;
    halphy_paprd_ops.ComputeSmallSignalGain = halphy_paprd_ComputeSmallSignalGain;
    halphy_paprd_ops.ComputeTable = halphy_paprd_ComputeTable;

    phy = {};
    st = halphy_paprd_GetState(&phy);
    pp = halphy_paprd_GetParams(&phy);
    *st = {};
    *pp = {};
    st->curSlot = 0;
    st->curFreq = 2437;
    for (int8_t& g : st->lbRxGain) g = 99;
    pp->ampCutPct2g = 25, pp->phaseCutPct2g = 15;
    pp->ampCutPct5g = 15, pp->phaseCutPct5g = 15;
  }
  void TearDown() override {
    halphy_cal_register_ops(nullptr);
    halphy_paprd_register_chip_ops(nullptr);
  }
  // The amplitude of a table entry with a phase of 0 to 4095.
  static uint32_t amp_of(uint32_t e) { return e >> 12; }

  halphy_phy_handle phy;
  halphy_paprd_state* st;
  halphy_paprd_params* pp;
};

// ---- the rule tables ----------------------------------------------------------------------------------

TEST_F(PaprdTable, CompressionAndRxGainStepTablesFollowTheirRules) {
  for (int32_t x = 0; x <= 80; x++) EXPECT_EQ(part_c(x), halphy_paprd_CompressionDb((uint32_t)x)) << "x " << x;
  EXPECT_EQ(48, halphy_paprd_CompressionDb(32));
  EXPECT_EQ(0, halphy_paprd_CompressionDb(1000));
  for (int32_t n = 0; n <= 70; n++) EXPECT_EQ(part_s(n), halphy_paprd_RxGainStepDb((uint32_t)n)) << "n " << n;
  const int8_t head[7] = {33, 33, 27, 24, 21, 19, 18};
  for (uint32_t n = 0; n < 7; n++) EXPECT_EQ(head[n], halphy_paprd_RxGainStepDb(n));
  for (uint32_t n = 43; n <= 47; n++) EXPECT_EQ(0, halphy_paprd_RxGainStepDb(n));
  EXPECT_EQ(-3, halphy_paprd_RxGainStepDb(63));
}

// ---- bin statistics ------------------------------------------------------------------------------------

TEST_F(PaprdTable, BinStatisticsOfFortyValidBins) {
  // Bins 1 to 40 valid (200 samples), 41 to 50 below the threshold (100),
  // 51 to 63 empty; per sample offset 3, input 10 i, phase -i.
  uint32_t w[4][64] = {};
  uint32_t cnt[64] = {};
  for (uint32_t i = 1; i <= 63; i++) {
    cnt[i] = i <= 40 ? 200 : i <= 50 ? 100 : 0;
    w[0][i - 1] = cnt[i] | (cnt[i] * 3) << 13;
    w[1][i - 1] = (uint32_t)(-(int32_t)(cnt[i] * i)) & 0x1FFFFFF;
    w[2][i - 1] = cnt[i] * 10 * i;
  }
  int16_t maxIdx = 0;
  uint32_t* x = w[2];
  uint32_t* y = w[3];
  int32_t* theta = reinterpret_cast<int32_t*>(w[1]);
  uint8_t* valid = reinterpret_cast<uint8_t*>(w[0]);
  halphy_paprd_ComputeBinStats(&phy, w[0], w[1], w[2], 128, x, y, theta, valid, &maxIdx);
  EXPECT_EQ(40, maxIdx);
  EXPECT_EQ(40, st->maxIdx);
  EXPECT_EQ(0u, x[0]);
  EXPECT_EQ(0u, y[0]);
  EXPECT_EQ(0, theta[0]);
  EXPECT_EQ(1, valid[0]);
  for (uint32_t i = 1; i <= 63; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(i <= 40 ? 1 : 0, valid[i]);
    if (cnt[i] == 0) {
      EXPECT_EQ(0u, x[i]);
      EXPECT_EQ(0u, y[i]);
      EXPECT_EQ(0, theta[i]);
      continue;
    }
    EXPECT_EQ(10 * i, x[i]);                      // scale 64 on this chip
    EXPECT_EQ(((8 * i - 1) * 23) >> 4, y[i]);     // 912 / 39 = 23
    EXPECT_EQ(-32 * (int32_t)i, theta[i]);
  }
  EXPECT_EQ(0u, st->rxGainAdjusted);              // 39 bins: no RX gain change
}

TEST_F(PaprdTable, InputScaleOfChainZeroOnTheTwoOlderChips) {
  const struct {
    uint32_t chip, chain, freq, scale;
  } cases[] = {{0x4002, 0, 2437, 74}, {0x4007, 0, 5180, 68}, {0x4007, 1, 5180, 64}, {0x4001, 0, 2437, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chip);
    g_chip = c.chip;
    st->curChain = (uint8_t)c.chain;
    st->curFreq = (uint16_t)c.freq;
    uint32_t w[4][64] = {};
    for (uint32_t i = 1; i <= 20; i++) w[0][i - 1] = 200, w[2][i - 1] = 200 * 64 * i;
    int16_t maxIdx = 0;
    halphy_paprd_ComputeBinStats(&phy, w[0], w[1], w[2], 128, w[2], w[3], reinterpret_cast<int32_t*>(w[1]),
                                 reinterpret_cast<uint8_t*>(w[0]), &maxIdx);
    EXPECT_EQ((64 * 7 * c.scale) >> 6, w[2][7]);
  }
}

// ---- the fit of modelled captures ----------------------------------------------------------------------

TEST_F(PaprdTable, LinearPaGivesLinearTable) {
  pm::PaCurve pa;
  pa.linear = true;   // y = x / 4 up to 500: every bin well filled
  pm::TrainSetup ts;
  Capture c = buffer_of(pm::capture(pa, ts));
  const uint32_t m = top_valid_bin(c, 128) - 1;
  const uint32_t ys = 912 / m;
  uint32_t gain = 0;
  ASSERT_EQ(1u, halphy_paprd_ComputeTable(&phy, &c.w[0][0], &gain));
  // the table maps level 8i to the input whose scaled output is 8i:
  // x = 4 (16 x 8i / ys), a straight line through the origin
  const uint32_t* t = st->table[0][0];
  for (uint32_t i = 0; i < 64; i++) {
    SCOPED_TRACE(i);
    const double want = 4.0 * 16.0 * 8.0 * i / ys;
    EXPECT_NEAR(want, (double)(t[i] >> 12), 3.0);
    EXPECT_EQ(i == 4 ? 1u : 0u, t[i] & 0xFFF);   // no phase; level 4 takes (level 5 + 2) / 2
  }
  // small-signal gain: 1 + 256 (Y x ys / 16) / (4 Y)
  EXPECT_NEAR(1.0 + 256.0 * ys / 16.0 / 4.0, (double)gain, 1.0);
  EXPECT_EQ(gain, st->ssGain[0]);
  EXPECT_EQ(0u, st->gainFail);
}

TEST_F(PaprdTable, CompressingPaGivesExpandingTableWithPhaseCorrection) {
  pm::PaCurve pa;   // Rapp, saturating at 480, with AM/PM
  pm::TrainSetup ts;
  ts.x_max = 2800;
  st->curFreq = 5180;   // threshold 64, cuts of 15 %
  Capture c = buffer_of(pm::capture(pa, ts));
  const uint32_t m = top_valid_bin(c, 64) - 1;
  const uint32_t ys = 912 / m;
  // The phase reference: the first bin above the cut (rdiv(57 x 15, 100) =
  // 9) is bin 10, whose reference is the mean theta of bins 7 to 10.
  double ref = 0;
  for (uint32_t b = 7; b <= 10; b++) ref += (double)((int32_t)(c.w[1][b - 1] << 7) >> 7) / c.cnt[b] / 4;   // 25-bit sum
  uint32_t gain = 0;
  ASSERT_EQ(1u, halphy_paprd_ComputeTable(&phy, &c.w[0][0], &gain));
  const uint32_t* t = st->table[0][0];
  // Inside the curve, below the knee where one bin spans a wide input
  // range, each entry is the model's inverse at the level: the input that
  // gives the level's output, and the phase that undoes the PA's AM/PM
  // there (relative to the reference, negative values one turn up).
  for (uint32_t i = 10; 8.0 * i * 16.0 / ys < 0.75 * pa.sat; i++) {
    SCOPED_TRACE(i);
    const double x = input_for(pa, ts, 8.0 * i * 16.0 / ys);
    EXPECT_NEAR(x, (double)(t[i] >> 12), 6.0 + x * 0.01);
    double ph = -pa.pm(pm::drive(ts, x)) * 4096.0 / (2 * pm::kPi) - ref;
    if (ph < 0) ph += 4096;
    EXPECT_NEAR(ph, (double)(t[i] & 0xFFF), 4.0);
  }
  // A compressing PA needs ever more input per level: the table's slope
  // grows toward the top.
  EXPECT_GT((t[60] >> 12) - (t[50] >> 12), (t[30] >> 12) - (t[20] >> 12));
}

// ---- levels below and above the curve, phases ---------------------------------------------------------

struct Curves {
  uint32_t x[64] = {}, y[64] = {};
  int32_t theta[64] = {};
  uint8_t valid[64] = {};
  int16_t phase[64] = {};
  uint32_t table[64] = {};
  uint32_t gain = 64;
};

TEST_F(PaprdTable, LevelsBelowTheCurveUseBinsZeroAndFive) {
  Curves c;
  for (uint32_t j = 0; j < 64; j++) c.x[j] = 100 + 10 * j, c.y[j] = 20 + 8 * j, c.valid[j] = 1;
  ASSERT_EQ(1u, halphy_paprd_FitTable(&phy, 0, c.x, c.y, c.theta, c.valid, c.phase, 40, 0, 0, &c.gain, c.table));
  for (uint32_t i = 0; i <= 2; i++) {   // levels 0, 8, 16 lie below Y[0] = 20
    const int32_t want = 100 + part_rdiv(50 * (8 * (int32_t)i - 20), 40);
    EXPECT_EQ((uint32_t)want, c.table[i] >> 12) << i;
  }
}

TEST_F(PaprdTable, LevelsAboveTheCurveAreExtrapolatedFromItsTopBins) {
  const struct {
    int16_t maxIdx;
    uint32_t lo;   // the lower bin of the extrapolation
  } cases[] = {{30, 25}, {3, 0}};   // a short curve takes bin 0, never a bin before it
  for (const auto& k : cases) {
    SCOPED_TRACE(k.maxIdx);
    Curves c;
    for (uint32_t j = 0; j < 64; j++) c.x[j] = 10 * j, c.y[j] = 8 * j, c.valid[j] = 1;
    for (uint32_t j = (uint32_t)k.maxIdx + 1; j < 64; j++) c.y[j] = 0;
    ASSERT_EQ(1u, halphy_paprd_FitTable(&phy, 0, c.x, c.y, c.theta, c.valid, c.phase, k.maxIdx, 0, 0, &c.gain,
                                        c.table));
    const uint32_t hi = (uint32_t)k.maxIdx;
    for (uint32_t i = hi; i < 64; i++) {
      const int32_t t = 8 * (int32_t)i;
      const int32_t want = (int32_t)(10 * k.lo) +
                           part_rdiv((int32_t)(10 * (hi - k.lo)) * (t - (int32_t)(8 * k.lo)), (int32_t)(8 * (hi - k.lo)));
      EXPECT_EQ((uint32_t)(want > 2800 ? 2800 : want), c.table[i] >> 12) << i;
    }
  }
}

TEST_F(PaprdTable, NegativePhasesGoOneTurnUpAndSaturateAtSixThousand) {
  const struct {
    int32_t theta, stored;
  } cases[] = {{-100 * 32, 3996}, {-6500 * 32, -1904}, {7000 * 32, 6000}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.theta);
    Curves c;
    for (uint32_t j = 0; j < 64; j++) c.x[j] = 10 * j, c.y[j] = 8 * j, c.valid[j] = 1;
    for (uint32_t j = 2; j < 64; j++) c.theta[j] = k.theta;   // bin 1 (0) is the reference
    ASSERT_EQ(1u, halphy_paprd_FitTable(&phy, 0, c.x, c.y, c.theta, c.valid, c.phase, 63, 0, 0, &c.gain, c.table));
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(0, c.phase[i]);
    for (uint32_t i = 6; i < 64; i++) {
      EXPECT_EQ(k.stored, c.phase[i]) << i;
      EXPECT_EQ((10 * i << 12) + (uint32_t)k.stored, c.table[i]) << i;
    }
  }
}

TEST_F(PaprdTable, LevelFourTakesHalfOfLevelFive) {
  Curves c;
  for (uint32_t j = 0; j < 64; j++) c.x[j] = 10 * j, c.y[j] = 8 * j, c.valid[j] = 1;
  for (uint32_t j = 2; j < 64; j++) c.theta[j] = -100 * 32;
  ASSERT_EQ(1u, halphy_paprd_FitTable(&phy, 0, c.x, c.y, c.theta, c.valid, c.phase, 63, 0, 0, &c.gain, c.table));
  EXPECT_EQ((-100 + 2) / 2 + 4096, c.phase[4]);   // -49, one turn up
}

// ---- small-signal gain and failed captures -------------------------------------------------------------

TEST_F(PaprdTable, SmallSignalGainWithoutValidBinSetsGainFail) {
  Curves c;
  uint32_t out8 = 0;
  int16_t maxIdx = 0;
  halphy_paprd_ComputeSmallSignalGain(&phy, c.x, c.y, &maxIdx, &c.gain, &out8);
  EXPECT_EQ(1u, st->gainFail);
  EXPECT_EQ(64u, c.gain);   // the preset stays
  EXPECT_EQ(8u, out8);
  st->gainFail = 0;
  maxIdx = 10;              // X[5] = 0
  halphy_paprd_ComputeSmallSignalGain(&phy, c.x, c.y, &maxIdx, &c.gain, &out8);
  EXPECT_EQ(1u, st->gainFail);
  EXPECT_EQ(64u, c.gain);
  // X[5] = 100, Y[5] = 50: (100 + 50 x 256) / 100
  st->gainFail = 0;
  st->curChain = 1, st->curIdx = 6;
  c.x[5] = 100, c.y[5] = 50;
  halphy_paprd_ComputeSmallSignalGain(&phy, c.x, c.y, &maxIdx, &c.gain, &out8);
  EXPECT_EQ(0u, st->gainFail);
  EXPECT_EQ((100u + 50u * 256u) / 100u, c.gain);
  EXPECT_EQ(c.gain, st->ssGain[1 * 4 + 2]);
}

TEST_F(PaprdTable, CaptureWithoutValidBinAboveBinOneIsAFailedAttempt) {
  // 2 GHz: 100 samples per bin pass the quality count but not the validity
  // threshold of 128; then only bin 1 valid.
  for (uint32_t top : {0u, 1u}) {
    SCOPED_TRACE(top);
    uint32_t w[4][64] = {};
    for (uint32_t i = 1; i <= 63; i++) w[0][i - 1] = (i <= top ? 200 : 100) | 300 << 13, w[2][i - 1] = 100 * 40 * i;
    for (uint32_t& e : st->table[0][0]) e = 0x12345;
    uint32_t gain = 77;
    EXPECT_EQ(0u, halphy_paprd_ComputeTable(&phy, &w[0][0], &gain));
    EXPECT_EQ(77u, gain);
    for (uint32_t e : st->table[0][0]) EXPECT_EQ(0x12345u, e);
    EXPECT_EQ(1, st->maxIdx);
  }
}

// ---- loopback RX gain ------------------------------------------------------------------------------------

TEST_F(PaprdTable, RxGainDropsOnlyWithManyBinsAndAStrongLoopback) {
  st->curChain = 1, st->curIdx = 2;
  const uint32_t pos = 1 * 4 + 2;
  const struct {
    bool force;
    uint8_t n;
    int16_t agc2;
    int8_t gain, want;
    uint32_t adjusted;
  } cases[] = {
      {false, 60, -10, 10, 10, 0},                          // needs more than -9
      {false, 60, -8, 10, (int8_t)(10 + part_s(60)), 1},    // S(60) = -2
      {false, 10, -20, 5, (int8_t)(5 + part_s(10)), 1},     // few bins, weak loopback: up
      {false, 10, -10, 5, 5, 0},                            // few bins, strong loopback: kept
      {false, 10, -20, 24, 24, 0},                          // few bins, gain already above 23
      {true, 10, -10, 5, (int8_t)(5 + part_s(10)), 1},      // the failed capture's raise
      {true, 0, -10, 20, 24, 1},                            // clamped at 24
      {true, 10, -10, 99, 99, 0},                           // not yet set: left alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (int)c.n << " " << c.agc2 << " " << (int)c.gain);
    st->lbRxGain[pos] = c.gain;
    st->agc2Pwr = c.agc2;
    st->rxGainAdjCount = 3, st->rxGainAdjIdx = 7;
    EXPECT_EQ(c.adjusted, halphy_paprd_AdjustLoopbackRxGain(&phy, c.n, c.force));
    EXPECT_EQ(c.want, st->lbRxGain[pos]);
    EXPECT_EQ(c.adjusted, st->rxGainAdjusted);
    EXPECT_EQ(c.adjusted ? 4 : 0, st->rxGainAdjCount);
    EXPECT_EQ(c.adjusted ? 2 : 0, st->rxGainAdjIdx);
  }
  g_board_flag = 0;
  st->lbRxGain[pos] = 10, st->agc2Pwr = -8, st->rxGainAdjusted = 5;
  EXPECT_EQ(0u, halphy_paprd_AdjustLoopbackRxGain(&phy, 60, false));
  EXPECT_EQ(10, st->lbRxGain[pos]);
  EXPECT_EQ(5u, st->rxGainAdjusted);
}

// ---- DAC gain adaptation -----------------------------------------------------------------------------

// Curves with bin b = 2 at unit gain and bin 8 at gain x / 64 of it.
void ratio_curves(uint32_t* x, uint32_t* y, uint32_t ratio) {
  x[2] = y[2] = 1000;
  x[8] = 64000, y[8] = 1000 * ratio;
}
// The ratio x whose compression is `db`.
uint32_t ratio_for(int32_t db) {
  for (int32_t x = 64; x >= 32; x--)
    if (part_c(x) == db) return (uint32_t)x;
  return 0;
}

TEST_F(PaprdTable, FirstTrainingSetsTheDacGainLimitByCompression) {
  const struct {
    int32_t comp, step;
  } cases[] = {{3, 48}, {9, 8}, {17, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.comp);
    uint32_t x[64] = {}, y[64] = {};
    ASSERT_NE(0u, ratio_for(k.comp));
    ratio_curves(x, y, ratio_for(k.comp));
    st->curDacGain = 20;
    halphy_paprd_AdaptDacGain(0, x, y, 8, 1);
    EXPECT_EQ(20 + k.step, st->dacGainLimit);
    EXPECT_EQ(0u, st->reCalLower | st->reCalHigher);
  }
}

TEST_F(PaprdTable, HigherDacGainIsRequestedOnlyForAChangeAboveSeven) {
  st->memDpdMode = 1;
  pp->minComprB2g = 10, pp->maxComprB2g = 30;
  for (int8_t maxG : {50, 45}) {
    SCOPED_TRACE(maxG);
    uint32_t x[64] = {}, y[64] = {};
    ratio_curves(x, y, 64);   // no compression
    pp->maxDacGainB2g = maxG;
    st->curDacGain = 40;
    halphy_paprd_AdaptDacGain(0, x, y, 8, 0);
    EXPECT_EQ(maxG, st->newDacGain);
    EXPECT_EQ(maxG == 50 ? 1u : 0u, st->reCalHigher);
    EXPECT_EQ(0u, st->reCalLower);
  }
}

TEST_F(PaprdTable, LowerDacGainBacksOffToTheLastBinWithinTheLimit) {
  // set A: limit 5; bins 8 and 7 compressed by 17, bin 6 not at all
  pp->maxComprA2g = 5, pp->maxDacGainA2g = 60;
  uint32_t x[64] = {}, y[64] = {};
  const uint32_t r17 = ratio_for(17);
  x[2] = y[2] = 1000;
  for (uint32_t k : {7u, 8u}) x[k] = 64000, y[k] = 1000 * r17;
  x[6] = 64000, y[6] = 64000;
  st->curDacGain = 40;
  halphy_paprd_AdaptDacGain(0, x, y, 8, 0);
  EXPECT_EQ(40 - part_c(6 * 64 / 8), st->newDacGain);   // C(48) = 20
  EXPECT_EQ(1u, st->reCalLower);
  EXPECT_EQ(0u, st->reCalHigher);
}

TEST_F(PaprdTable, EmptyBinsMakeNoDacGainRequest) {
  pp->maxComprA2g = 5, pp->maxDacGainA2g = 60;
  const uint32_t r17 = ratio_for(17);
  {
    // the top bin empty (X = 0): no ratio, no request, no limit
    uint32_t x[64] = {}, y[64] = {};
    x[2] = y[2] = 1000;
    st->curDacGain = 40, st->dacGainLimit = 11, st->reCalLower = 1;
    halphy_paprd_AdaptDacGain(0, x, y, 8, 0);
    EXPECT_EQ(0u, st->reCalLower | st->reCalHigher);
    EXPECT_EQ(0, st->newDacGain);
    halphy_paprd_AdaptDacGain(0, x, y, 8, 1);
    EXPECT_EQ(11, st->dacGainLimit);
  }
  {
    // m = 3: the base bin is bin 0, the origin (Y = 0)
    uint32_t x[64] = {}, y[64] = {};
    x[3] = y[3] = 500;
    halphy_paprd_AdaptDacGain(0, x, y, 3, 0);
    EXPECT_EQ(0u, st->reCalLower | st->reCalHigher);
  }
  {
    // an empty bin 7 below the compressed bin 8 ends the search there
    uint32_t x[64] = {}, y[64] = {};
    x[2] = y[2] = 1000;
    x[8] = 64000, y[8] = 1000 * r17;
    x[6] = 64000, y[6] = 64000;
    halphy_paprd_AdaptDacGain(0, x, y, 8, 0);
    EXPECT_EQ(40 - part_c(7 * 64 / 8), st->newDacGain);   // C(56) = 9
    EXPECT_EQ(1u, st->reCalLower);
  }
}

TEST_F(PaprdTable, DacGainAdaptationRunsInBinStatisticsOnlyWhenAsked) {
  // an otherwise good capture; the adaptation leaves its mark in newDacGain
  pm::PaCurve pa;
  pm::TrainSetup ts;
  pp->maxComprB2g = 30, pp->minComprB2g = 10, pp->maxDacGainB2g = 60;
  pp->maxComprA2g = 10, pp->maxDacGainA2g = 60;
  const struct {
    uint8_t adapt2g, memDpd, onWarm;
    uint32_t warm;
    bool runs;
  } cases[] = {{1, 1, 0, 0, true}, {1, 0, 0, 0, false}, {0, 1, 0, 0, false}, {0, 0, 1, 1, true}, {0, 0, 1, 0, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << (int)k.adapt2g << (int)k.memDpd << (int)k.onWarm << k.warm);
    Capture c = buffer_of(pm::capture(pa, ts));
    pp->dacAdapt2g = k.adapt2g, pp->dacAdaptOnWarm = k.onWarm;
    st->memDpdMode = k.memDpd, st->warmFlag = k.warm;
    st->curDacGain = 20, st->newDacGain = -1, st->dacGainLimit = -1;
    uint32_t gain = 0;
    ASSERT_EQ(1u, halphy_paprd_ComputeTable(&phy, &c.w[0][0], &gain));
    EXPECT_EQ(k.runs, st->newDacGain != -1 || st->dacGainLimit != -1);
  }
}

}  // namespace
