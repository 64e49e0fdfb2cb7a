// PA predistortion table computation: the two rule tables, the bin
// statistics of a capture, the fit of a capture that the PHY model's PA
// produces (linear and compressing), the levels below and above the curve,
// the phase saturation and wrap, the small-signal gain, the loopback RX
// gain correction and the memory-DPD training DAC gain adaptation. Then the
// programming of a table into the PAPRD registers, memoryless and memory-DPD,
// with the exact words the registers end with.
//
// The computation runs on the PAPRD operation table (rounded division, band
// of a frequency, and its own entries) with the RF chip and the board's
// PAPRD flag given by the test.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/cal/halphy_mc_paprd_table.h"
#include "halphy/cal/halphy_mem_paprd.h"
#include "halphy/chip/kelvra_paprd_table.h"
#include "halphy/halphy_api.h"
#include "hw/phy_paprd_model.h"
#include "hw/sim_hw.h"
#include "os/whal_reg_write.h"
#include "tests/support/rf_chip.h"

namespace {

// ---- the rules as formulas ---------------------------------------------------------------------------------

// Rounded division: (8n + 4d) / 8d for n >= 0, (8n - 4d + 1) / 8d below; 0 for d = 0.
int32_t part_rdiv(int32_t n, int32_t d) {
  if (d == 0) return 0;
  const int64_t N = n, D = d;
  return (int32_t)(n >= 0 ? (8 * N + 4 * D) / (8 * D) : (8 * N - 4 * D + 1) / (8 * D));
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
// The PHY model's training engine keeps bin i of its capture in word i - 1,
// as the firmware reads the hardware's bin triples (the first 63 are bins 1
// to 63), and the capture buffer handed to the computation is the same.
namespace pm = sim::hw::phy::paprd;

struct Capture {
  uint32_t cnt[64] = {};    // samples of bin i
  uint32_t w[4][64] = {};   // the capture buffer: words1, words2, words3, spare
};
Capture buffer_of(const pm::Capture& m) {
  Capture c;
  for (uint32_t i = 1; i <= 63; i++) {
    c.cnt[i] = m.w1[i - 1] & 0x1FFF;
    c.w[0][i - 1] = m.w1[i - 1];
    c.w[1][i - 1] = m.w2[i - 1];
    c.w[2][i - 1] = m.w3[i - 1];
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
    // The operation table and both states as the attach leaves them.
    halphy_paprd_Attach();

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

TEST_F(PaprdTable, AmplitudeCutOfTwentyPercentOnChip4002WhenTheRfChipAsks) {
  // 5 GHz on RF chip 0x4002: the RF chip's backup/restore answer 0 puts the
  // amplitude cut at 20 %, whatever the parameter says
  g_chip = 0x4002;
  st->curFreq = 5180;
  pm::PaCurve pa;
  pm::TrainSetup ts;
  ts.x_max = 2800;
  auto table_with = [&](uint32_t bkp1, uint8_t pct) {
    g_bkp1 = bkp1;
    pp->ampCutPct5g = pct;
    Capture c = buffer_of(pm::capture(pa, ts));
    uint32_t gain = 0;
    EXPECT_EQ(1u, halphy_paprd_ComputeTable(&phy, &c.w[0][0], &gain));
    return std::vector<uint32_t>(st->table[0][0], st->table[0][0] + 64);
  };
  const std::vector<uint32_t> at20 = table_with(2, 20);
  EXPECT_EQ(at20, table_with(0, 80));
  EXPECT_NE(at20, table_with(2, 80));
  EXPECT_NE(at20, table_with(1, 80));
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

TEST_F(PaprdTable, WideRfChipExtrapolatesOverTenBinsWithTheSlopeMagnitude) {
  g_chip = 0x4019;
  {
    // below the curve: bins 0 and 10
    Curves c;
    for (uint32_t j = 0; j < 64; j++) c.x[j] = 100 + 10 * j, c.y[j] = 20 + 8 * j, c.valid[j] = 1;
    ASSERT_EQ(1u, halphy_paprd_FitTable(&phy, 0, c.x, c.y, c.theta, c.valid, c.phase, 40, 0, 0, &c.gain, c.table));
    for (uint32_t i = 0; i <= 2; i++)
      EXPECT_EQ((uint32_t)(100 + part_rdiv(100 * (8 * (int32_t)i - 20), 80)), c.table[i] >> 12) << i;
  }
  // above a short curve (top bin 6): from bin 0 (not bin -4) to bin 6, the
  // amplitude rising by |X[6] - X[0]| even where X falls; the memoryless
  // form follows the fall
  for (uint32_t chip : {0x4019u, 0x4001u}) {
    SCOPED_TRACE(chip);
    g_chip = chip;
    Curves c;
    for (uint32_t j = 0; j <= 6; j++) c.x[j] = 1000 - 10 * j, c.y[j] = 8 * j, c.valid[j] = 1;
    ASSERT_EQ(1u, halphy_paprd_FitTable(&phy, 0, c.x, c.y, c.theta, c.valid, c.phase, 6, 0, 0, &c.gain, c.table));
    const int32_t lo = chip == 0x4019 ? 0 : 1;   // six bins back: bin 1 on the other chips
    for (uint32_t i = 6; i < 64; i++) {
      const int32_t t = 8 * (int32_t)i, dx = (int32_t)c.x[6] - (int32_t)c.x[lo];
      const int32_t want = (int32_t)c.x[lo] + part_rdiv((chip == 0x4019 ? -dx : dx) * (t - 8 * lo), 48 - 8 * lo);
      EXPECT_EQ((uint32_t)want, c.table[i] >> 12) << i;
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

TEST_F(PaprdTable, TrainingWhoseCaptureHasNoValidBinIsRetried) {
  // a capture of 100 samples per bin at 2 GHz: a quality, but no bin valid
  halphy_paprd_ops.ReadCaptureBins = [](halphy_phy_handle*, uint32_t* w1, uint32_t*, uint32_t* w3) {
    for (uint32_t i = 0; i < 63; i++) w1[i] = 100 | 300u << 13, w3[i] = 100 * 40 * (i + 1);
  };
  halphy_paprd_ops.GetTrainingQuality = [](halphy_phy_handle*, const uint32_t*, const uint32_t*,
                                           const uint32_t*) -> uint16_t { return 50; };
  halphy_paprd_last_warm_idx = 0;   // index 0 had its warm-up
  st->warmMax = 0;
  st->lbRxGain[0] = 24;             // no RX gain change to repeat for
  pp->qualityLimit = 120;
  EXPECT_EQ(0u, halphy_paprd_EvalTraining(&phy));
  EXPECT_EQ(1u, st->trainFailed);
  EXPECT_EQ(0u, st->trainedBits[0][0]);
  EXPECT_EQ(0u, st->tableDone[0]);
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
    // no span at all (m = 0)
    uint32_t x[64] = {}, y[64] = {};
    x[0] = y[0] = 500;
    pp->maxComprA2g = -10;
    halphy_paprd_AdaptDacGain(0, x, y, 0, 0);
    EXPECT_EQ(0u, st->reCalLower | st->reCalHigher);
    pp->maxComprA2g = 5;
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

// ---- table programming ---------------------------------------------------------------------------------

namespace hw = sim::hw;
constexpr uint32_t kBlk = 0x300000;   // phy 0's PHY block
uint32_t reg(uint32_t off) { return hw::peek(hw::win(kBlk + off)); }
void set_reg(uint32_t off, uint32_t v) { hw::poke(hw::win(kBlk + off), v); }
uint32_t pack(int32_t a, int32_t b) { return ((uint32_t)a & 0xFFF) << 12 | ((uint32_t)b & 0xFFF); }
// Hardware coefficient register j takes kernel 5 + map[j]: groups of five reversed.
constexpr uint32_t kMap[20] = {4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 14, 13, 12, 11, 10, 19, 18, 17, 16, 15};

class PaprdProgram : public PaprdTable {
 protected:
  void SetUp() override {
    PaprdTable::SetUp();
    hw::reset();
    test_rf::set_chip(0x4001);
    whal_reg_nowait = 1;
    halphy_phy_list.phys[0] = {};
    halphy_phy_list.phys[0].phy_regs = kBlk;
    phy = halphy_phy_list.phys[0];
    halphy_phy_state[0].saved_paprd_ctrl[0] = halphy_phy_state[0].saved_paprd_ctrl[1] = 0x77;
    st->curSlot = 1;
    for (uint32_t c = 0; c < 2; c++)
      for (uint32_t i = 0; i < 64; i++) st->table[1][c][i] = 0x100000 * (c + 1) + 0x1000 * i + 0x10 + i;
    // every control and gain register starts with all bits set, so that
    // kept and cleared bits both show
    for (uint32_t b : {0u, 0x6F00u})
      for (uint32_t off : {0x2510u, 0x2518u, 0x2538u, 0x2760u, 0x2764u, 0x2768u, 0x27E0u, 0x27E4u, 0x27E8u, 0x27ECu,
                           0x27F0u, 0x27F4u, 0x27F8u, 0x27FCu})
        set_reg(b + off, 0xFFFFFFFF);
    set_reg(0x27DC, 0xFFFFFFFF);
    set_reg(0x46300, 1);   // bandwidth code 1
    pp->memTapSpacing2g[0] = 2, pp->memTapSpacing2g[1] = 5, pp->memTapSpacing2g[2] = 3;
    pp->memTapSpacing5g[0] = 6, pp->memTapSpacing5g[1] = 7, pp->memTapSpacing5g[2] = 1;
    halphy_mem_dpd_train_ctx& m = dpdmemtrain_[0];
    for (uint32_t i = 0; i < 64; i++) {
      m.memlessAmp[i] = (uint16_t)(0x100 + 3 * i);
      m.memlessPhase[i] = (uint16_t)(i % 2 ? 0xFFF0 - i : 0x20 + i);   // negative phases in the odd entries
    }
    for (uint32_t k = 0; k < 27; k++) m.memCoefRe[k] = 0x111 * (int32_t)k - 900, m.memCoefIm[k] = 50 - 7 * (int32_t)k;
    m.n_shifter = 0x1B;   // the field takes 0xB
    hw::set_access_log(true);
    hw::clear_log();
  }
  void TearDown() override {
    whal_reg_pd_register(nullptr);
    PaprdTable::TearDown();
  }
};

TEST_F(PaprdProgram, MemorylessIndexTwoOfChainOne) {
  st->curIdx = 2;
  halphy_paprd_device_WriteMemDpdCoeffs(&phy, 1, 0x5ABC, 0x3D, 0xE, 32);
  for (uint32_t i = 0; i < 64; i++) EXPECT_EQ(st->table[1][1][i], reg(0x9910 + 4 * i)) << i;   // to 0x9A0C
  EXPECT_EQ(0u, reg(0x9A10));                                          // index 3's table untouched
  EXPECT_EQ(0xC00FFFFFu | (0x2BCu << 20), reg(0x9660));                // gain word AND 0x3FF at bits 20-29
  // gain index 0x3D AND 31 = 29 at bits 12-16, bit 1 cleared; PA
  // configuration 6 at bits 6-8; valid bit 18; memory bits and 10-15 cleared
  EXPECT_EQ((0xFFFFFFFFu & ~(31u << 12) & ~2u) | 29u << 12, reg(0x9410));
  EXPECT_EQ((0xFFFFFFFFu & ~(7u << 6)) | 6u << 6, reg(0x9418));
  EXPECT_EQ(0x00FF03FFu, reg(0x9438));
  EXPECT_EQ(0u, halphy_phy_state[0].saved_paprd_ctrl[1]);
  // chain 0's registers are not touched
  EXPECT_EQ(0xFFFFFFFFu, reg(0x2538));
  EXPECT_EQ(0xFFFFFFFFu, reg(0x2760));
  // the memory tap (bandwidth 1: bits 0-3 = 5) and the chain's memory
  // engine enable are written as in any run
  EXPECT_EQ((std::vector<uint32_t>{0x3FF5, 0xA35}), hw::writes_to(hw::win(kBlk + 0x27DC)));
  EXPECT_EQ(0x01FFFFFFu, reg(0x96F0));
}

TEST_F(PaprdProgram, MemorylessIndicesOfTheSecondResultTable) {
  // fcs_table 1 trains indices 4 to 7: index 6 keeps its gain index in
  // CTRL3, index 5 in CTRL0's top field
  st->curIdx = 6;
  halphy_paprd_device_WriteMemDpdCoeffs(&phy, 0, 0x3FF, 0x12, 5, 0);
  for (uint32_t i = 0; i < 64; i++) EXPECT_EQ(st->table[1][0][i], reg(0x2810 + 256 * 6 + 4 * i)) << i;
  EXPECT_EQ(0xFFFFFFFFu, reg(0x2768));                                  // field 0 of register 2 := 0x3FF
  EXPECT_EQ((0xFFFFFFFFu & ~(7u << 18)) | 5u << 18, reg(0x2518));
  // CTRL3: gain index 0x12 at bits 0-4, valid bit 22, 10-15 and 24-31 cleared
  EXPECT_EQ((0x00FF03FFu & ~31u) | 0x12u, reg(0x2538));
  EXPECT_EQ(0xFFFFFFFFu, reg(0x2510));                                  // CTRL0 holds no field of index 6
  EXPECT_EQ(0u, halphy_phy_state[0].saved_paprd_ctrl[0]);

  st->curIdx = 5;
  set_reg(0x2538, 0);
  halphy_paprd_device_WriteMemDpdCoeffs(&phy, 0, 0x155, 0x0A, 2, 0);
  EXPECT_EQ((0xFFFFFFFFu & ~(31u << 27) & ~2u) | 0x0Au << 27, reg(0x2510));
  EXPECT_EQ(0x00200000u, reg(0x2538));                                  // valid bit 21 only
  EXPECT_EQ((0xFFFFFFFFu & ~(0x3FFu << 20)) | 0x155u << 20, reg(0x2764));
}

TEST_F(PaprdProgram, MemoryDpdIndexZeroOfChainZero) {
  st->memDpdMode = 1;
  st->curIdx = 0;
  pp->memPostDpdScaling2g[0] = 0;   // gains 32768 / 512 and 131072 / 512
  const halphy_mem_dpd_train_ctx& m = dpdmemtrain_[0];
  const uint32_t b0 = pack(m.memCoefRe[25], m.memCoefIm[25]);
  halphy_paprd_device_WriteMemDpdCoeffs(&phy, 0, 0x5ABC, 3, 1, 0);
  EXPECT_EQ(0u, reg(0x2810));   // entry 0 is 0 whatever the training produced
  EXPECT_EQ(0u, st->table[1][0][0]);
  for (uint32_t i = 1; i < 64; i++) {
    const uint32_t want = (uint32_t)(m.memlessAmp[i] & 0xFFF) << 12 | (m.memlessPhase[i] & 0xFFF);
    EXPECT_EQ(want, reg(0x2810 + 4 * i)) << i;
    EXPECT_EQ(want, st->table[1][0][i]) << i;
  }
  EXPECT_EQ(0x01000000u | b0, reg(0x27F0));                             // the engine enable stays set
  EXPECT_EQ(0xFFFFFFF0u | 0xBu, reg(0x27EC));
  for (uint32_t j = 0; j < 20; j++)
    EXPECT_EQ(pack(m.memCoefRe[5 + kMap[j]], m.memCoefIm[5 + kMap[j]]), reg(0x4280 + 4 * j)) << j;
  EXPECT_EQ((0xFFFFFFFFu & ~0x3FFu) | 64u, reg(0x2760));
  EXPECT_EQ((0xFFFFFFFFu & ~0x3FFu) | 256u, reg(0x27E0));
  EXPECT_EQ(0xFFFF03FFu, reg(0x2538));   // valid bit 16 and memory bit 24 set, the others kept
  EXPECT_EQ(0xFF, halphy_phy_state[0].saved_paprd_ctrl[0]);
}

TEST_F(PaprdProgram, MemoryDpdIndexOneOfChainOneKeepsItsOwnEntryForm) {
  st->memDpdMode = 1;
  st->curIdx = 1;
  st->curFreq = 5180;
  pp->memPostDpdScaling5g[1] = -12;   // 32768 / 500 = 65, 131072 / 500 = 262
  set_reg(0x46300, 0);                // bandwidth code 0: tap in bits 1-3
  const halphy_mem_dpd_train_ctx& m = dpdmemtrain_[0];
  const uint32_t b0 = pack(m.memCoefRe[25], m.memCoefIm[25]);
  halphy_paprd_device_WriteMemDpdCoeffs(&phy, 1, 0x5ABC, 3, 1, 0);
  EXPECT_EQ(0u, reg(0x9710 + 256));
  for (uint32_t i = 1; i < 64; i++) {
    // chain 1's entries: amplitude x 4096 + phase, both signed 16-bit
    const uint32_t want = (uint32_t)((int32_t)(int16_t)m.memlessAmp[i] * 4096 + (int16_t)m.memlessPhase[i]);
    EXPECT_EQ(want, reg(0x9710 + 256 + 4 * i)) << i;
    EXPECT_EQ(want, st->table[1][1][i]) << i;
    if (i % 2) {
      EXPECT_NE(pack((int16_t)m.memlessAmp[i], (int16_t)m.memlessPhase[i]), want) << i;
    }
  }
  EXPECT_EQ(b0, reg(0x96F4));                                           // bits 24-31 clear
  EXPECT_EQ(0x01FFFFFFu, reg(0x96F0));                                  // the chain's engine enable
  EXPECT_EQ((0xFFFFFFFFu & ~0xF0u) | 0xB0u, reg(0x96EC));
  for (uint32_t j = 0; j < 20; j++)
    EXPECT_EQ(pack(m.memCoefRe[5 + kMap[j]], m.memCoefIm[5 + kMap[j]]), reg(0xB180 + 80 + 4 * j)) << j;
  EXPECT_EQ((0xFFFFFFFFu & ~(0x3FFu << 10)) | 65u << 10, reg(0x9660));
  EXPECT_EQ((0xFFFFFFFFu & ~(0x3FFu << 10)) | 262u << 10, reg(0x96E0));
  EXPECT_EQ(0xFFFF03FFu, reg(0x9438));                                  // valid 17 and memory bit 25 set
  // tap of the 5 GHz bandwidth-0 choice, 6, in bits 1-3
  EXPECT_EQ((std::vector<uint32_t>{0x3FF0u | 6u << 1, 0xA00u | ((0x3FF0u | 6u << 1) & 0x3F)}),
            hw::writes_to(hw::win(kBlk + 0x27DC)));
}

TEST_F(PaprdProgram, MemoryDpdUpperIndicesWriteOnlyTheirGain) {
  st->memDpdMode = 1;
  pp->memPostDpdScaling2g[0] = 0, pp->memPostDpdScaling2g[1] = 0;
  for (uint32_t chain : {0u, 1u}) {
    SCOPED_TRACE(chain);
    st->curIdx = 5;
    hw::clear_log();
    halphy_paprd_device_WriteMemDpdCoeffs(&phy, chain, 0x5ABC, 3, 1, 0);
    const uint32_t b = chain ? 0x6F00 : 0;
    EXPECT_EQ((0xFFFFFFFFu & ~(0x3FFu << 20)) | 64u << 20, reg(b + 0x2764));
    for (uint32_t off : {0x27E4u, 0x27ECu, 0x27F4u})
      EXPECT_TRUE(hw::writes_to(hw::win(kBlk + b + off)).empty()) << std::hex << off;
    EXPECT_TRUE(hw::writes_to(hw::win(kBlk + b + 0x4280 + 80)).empty());
  }
  // chain 1's gain is 64 whatever the scaling
  pp->memPostDpdScaling2g[0] = pp->memPostDpdScaling2g[1] = 100;   // 32768 / 612 = 53
  for (uint32_t chain : {0u, 1u}) {
    halphy_paprd_device_WriteMemDpdCoeffs(&phy, chain, 0x5ABC, 3, 1, 0);
    EXPECT_EQ(chain ? 64u : 53u, reg((chain ? 0x6F00 : 0) + 0x2764) >> 20 & 0x3FF) << chain;
  }
}

TEST_F(PaprdProgram, NothingIsWrittenWithoutABandwidthOrRegisterAccess) {
  st->curIdx = 1;
  set_reg(0x46300, 3);
  hw::clear_log();
  halphy_paprd_device_WriteMemDpdCoeffs(&phy, 0, 0x5ABC, 3, 1, 0);
  EXPECT_TRUE(hw::writes().empty());
  EXPECT_EQ(0x77, halphy_phy_state[0].saved_paprd_ctrl[0]);
  set_reg(0x46300, 1);
  static const whal_reg_pd_ops refuse = {[] { return 0; }};
  whal_reg_pd_register(&refuse);
  hw::clear_log();
  halphy_paprd_device_WriteMemDpdCoeffs(&phy, 0, 0x5ABC, 3, 1, 0);
  EXPECT_TRUE(hw::writes().empty());
}

TEST_F(PaprdProgram, ChainBeyondOneGetsNoTableAndNoIndexFields) {
  st->curIdx = 1;
  halphy_paprd_device_WriteMemDpdCoeffs(&phy, 2, 0x5ABC, 3, 1, 0);
  for (const hw::Write& w : hw::writes()) {
    const uint32_t off = (uint32_t)(w.addr - hw::win(kBlk));
    EXPECT_TRUE(off == 0x27DC || off == 0x96F0) << std::hex << off;   // tap and chain 1's engine enable
  }
  EXPECT_EQ(0xFFFFFFFFu, reg(0x2538));
  EXPECT_EQ(0xFFFFFFFFu, reg(0x9438));
}

TEST_F(PaprdProgram, WideRfChipProgramsChainZeroWithoutMemoryDpd) {
  test_rf::set_chip(0x4019);
  st->curIdx = 3;
  halphy_paprd_device_WriteMemDpdCoeffs(&phy, 0, 0x1FF, 0x11, 4, 0);
  for (uint32_t i = 0; i < 64; i++) EXPECT_EQ(st->table[1][0][i], reg(0x2810 + 768 + 4 * i)) << i;
  EXPECT_EQ((0xFFFFFFFFu & ~0x3FFu) | 0x1FFu, reg(0x2764));
  EXPECT_EQ((0xFFFFFFFFu & ~(31u << 17) & ~2u) | 0x11u << 17, reg(0x2510));
  EXPECT_EQ((0xFFFFFFFFu & ~(7u << 9)) | 4u << 9, reg(0x2518));
  EXPECT_EQ(0x00FF03FFu, reg(0x2538));
  EXPECT_TRUE(hw::writes_to(hw::win(kBlk + 0x27DC)).empty());   // no memory register
  // a memory-DPD run: no table and no small-signal gain, but the index's
  // gain index, PA configuration and valid bit
  st->memDpdMode = 1;
  st->curIdx = 2;
  set_reg(0x2538, 0);
  hw::clear_log();
  halphy_paprd_device_WriteMemDpdCoeffs(&phy, 0, 0x1FF, 0x07, 3, 0);
  EXPECT_TRUE(hw::writes_to(hw::win(kBlk + 0x2810 + 512)).empty());
  EXPECT_TRUE(hw::writes_to(hw::win(kBlk + 0x2760)).empty());
  EXPECT_EQ(0x07u, reg(0x2510) >> 12 & 31);
  EXPECT_EQ(3u, reg(0x2518) >> 6 & 7);
  EXPECT_EQ(0x00040000u, reg(0x2538));
  // chain 1 does not exist on this chip
  hw::clear_log();
  halphy_paprd_device_WriteMemDpdCoeffs(&phy, 1, 0x1FF, 0x07, 3, 0);
  EXPECT_TRUE(hw::writes().empty());
}

}  // namespace
