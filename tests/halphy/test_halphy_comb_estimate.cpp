// The combined calibration's arithmetic: the four fixed-point routines
// (edge cases and random operands against 128-bit references), the per-gain
// IQ and TX-LO estimation on hand-derived measurements, the inverse
// transform against a double-precision DFT, and the seven-tap fit.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <random>

#include "core/sim_core.h"
#include "halphy/cal/cal_utility_comb_device.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_caldb.h"
#include "hw/sim_hw.h"
#include "os/whal_reg_write.h"

namespace {

namespace hw = sim::hw;
using calfx::fdiv;
using calfx::mag;
using calfx::matvec;
using calfx::rdiv;

// ---- fixed-point routines ------------------------------------------------------------------------------

TEST(CalFixedPoint, DivisionsRoundAsSpecifiedIncludingZeroDivisors) {
  const struct {
    int64_t n, d, floor, nearest;
  } cases[] = {
      // floor division edges, with the nearest quotient of the same operands
      {7, 2, 3, 4}, {-7, 2, -4, -3}, {7, -2, -4, -3}, {-7, -2, 3, 4}, {-6, 2, -3, -3},
      {5, 0, 5, 5}, {-5, 0, -5, -5}, {0, -3, 0, 0},
      // nearest division edges: halves go toward plus infinity
      {5, 2, 2, 3}, {-5, 2, -3, -2}, {5, -2, -3, -2}, {-5, -2, 2, 3}, {1, 3, 0, 0}, {2, 3, 0, 1},
      {4, 3, 1, 1}, {-4, 3, -2, -1}, {-5, 3, -2, -2}, {5, -3, -2, -2}, {7, 1, 7, 7}, {7, 0, 7, 7},
      {-7, 0, -7, -7}, {0, 5, 0, 0},
      // extremes do not trap
      {INT64_MIN, -1, INT64_MIN, INT64_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.floor, fdiv(c.n, c.d)) << c.n << "/" << c.d;
    if (c.d != -1) {
      EXPECT_EQ(c.nearest, rdiv(c.n, c.d)) << c.n << "/" << c.d;
    }
  }
}

// floor(n / d) and floor(n / d + 1/2) in 128 bits.
int64_t floor128(__int128 n, __int128 d) {
  if (d == 0) d = 1;
  __int128 q = n / d;
  if (n % d != 0 && ((n < 0) != (d < 0))) --q;
  return static_cast<int64_t>(q);
}
int64_t nearest128(__int128 n, __int128 d) {
  if (d == 0) d = 1;
  if (d < 0) {
    n = -n;
    d = -d;
  }
  return floor128(2 * n + d, 2 * d);
}

TEST(CalFixedPoint, RandomOperandsMatchWideReferences) {
  std::mt19937_64 rng(55);
  for (int i = 0; i < 200000; ++i) {
    // Mix full-range operands with small ones, where rounding matters most.
    const int64_t n = (i & 1) ? static_cast<int64_t>(rng()) : static_cast<int64_t>(rng() % 2001) - 1000;
    int64_t d = (i & 2) ? static_cast<int64_t>(rng()) >> (rng() % 63) : static_cast<int64_t>(rng() % 41) - 20;
    if (d == -1 && n == INT64_MIN) continue;
    ASSERT_EQ(floor128(n, d), fdiv(n, d)) << n << "/" << d;
    ASSERT_EQ(nearest128(n, d), rdiv(n, d)) << n << "/" << d;
  }
  for (int i = 0; i < 50000; ++i) {
    // within +-(2^31 - 1)
    const int32_t x = static_cast<int32_t>(static_cast<int64_t>(rng() % 0xffffffffu) - INT32_MAX);
    const int32_t y = static_cast<int32_t>(static_cast<int64_t>(rng() % 0xffffffffu) - INT32_MAX);
    const __int128 ax = x < 0 ? -(__int128)x : x, ay = y < 0 ? -(__int128)y : y;
    const __int128 big = ax > ay ? ax : ay, small = ax > ay ? ay : ax;
    ASSERT_EQ(static_cast<int64_t>(big - big / 32 + small / 8 + small / 4), mag(x, y)) << x << "," << y;
    const int32_t a[2][2] = {{static_cast<int32_t>(rng()), static_cast<int32_t>(rng())},
                             {static_cast<int32_t>(rng()), static_cast<int32_t>(rng())}};
    int32_t v[2] = {static_cast<int32_t>(rng()), static_cast<int32_t>(rng())};
    const int32_t d = static_cast<int32_t>(rng() % 65536) - 32768;
    int32_t want[2];
    for (int r = 0; r < 2; ++r) {
      // the low 32 bits of the exact sum of products
      const __int128 exact = (__int128)a[r][0] * v[0] + (__int128)a[r][1] * v[1];
      const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(exact)));
      want[r] = static_cast<int32_t>(floor128(s, d));
    }
    matvec(a, v, d);
    ASSERT_EQ(want[0], v[0]);
    ASSERT_EQ(want[1], v[1]);
  }
}

TEST(CalFixedPoint, MagnitudeAndMatrixEdges) {
  EXPECT_EQ(4, mag(3, 4));
  EXPECT_EQ(134, mag(100, 100));
  EXPECT_EQ(31744, mag(-32768, 0));
  EXPECT_EQ(0, mag(0, 0));
  const int32_t id[2][2] = {{4096, 0}, {0, 4096}}, swap[2][2] = {{0, 4096}, {4096, 0}};
  int32_t v[2] = {-1234, 5678};
  matvec(id, v, 4096);
  EXPECT_EQ(-1234, v[0]);
  EXPECT_EQ(5678, v[1]);
  matvec(swap, v, 4096);  // row 1 must read v[0] as it was before the call
  EXPECT_EQ(5678, v[0]);
  EXPECT_EQ(-1234, v[1]);
}

// The shorthands and the Q15/Q12 products are shifts: they must equal the
// nearest and floor divisions by 2, 32, 64, 128 and by 32768, 4096.
TEST(CalFixedPoint, ShorthandsAndQ15Q12ProductsEqualTheirDivisions) {
  EXPECT_EQ(2, calfx::rdiv2(3));    // 1.5 gives 2
  EXPECT_EQ(-1, calfx::rdiv2(-3));  // -1.5 gives -1
  EXPECT_EQ(256, calfx::rdiv64(16383));
  EXPECT_EQ(-256, calfx::rdiv64(-16383));
  EXPECT_EQ(-1, calfx::rdiv128(-65));
  EXPECT_EQ(0, calfx::rdiv32(-16));
  std::mt19937_64 rng(77);
  for (int i = 0; i < 100000; ++i) {
    const int64_t n = (i & 1) ? static_cast<int64_t>(rng()) >> 2 : static_cast<int64_t>(rng() % 4001) - 2000;
    ASSERT_EQ(nearest128(n, 2), calfx::rdiv2(n)) << n;
    ASSERT_EQ(nearest128(n, 32), calfx::rdiv32(n)) << n;
    ASSERT_EQ(nearest128(n, 64), calfx::rdiv64(n)) << n;
    ASSERT_EQ(nearest128(n, 128), calfx::rdiv128(n)) << n;
    const int32_t a[2][2] = {{static_cast<int32_t>(rng()), static_cast<int32_t>(rng())},
                             {static_cast<int32_t>(rng()), static_cast<int32_t>(rng())}};
    const int32_t v[2] = {static_cast<int32_t>(rng()), static_cast<int32_t>(rng())};
    int32_t v15[2] = {v[0], v[1]}, v12[2] = {v[0], v[1]}, w15[2] = {v[0], v[1]}, w12[2] = {v[0], v[1]};
    calfx::mat15(a, v15);
    calfx::mat12(a, v12);
    matvec(a, w15, 32768);
    matvec(a, w12, 4096);
    ASSERT_EQ(w15[0], v15[0]);
    ASSERT_EQ(w15[1], v15[1]);
    ASSERT_EQ(w12[0], v12[0]);
    ASSERT_EQ(w12[1], v12[1]);
  }
}

// ---- estimation ----------------------------------------------------------------------------------------

uint8_t g_board39;
uint32_t g_chip;
uint8_t board_byte(uint32_t off) { return off == 39 ? g_board39 : 0; }
uint32_t rf_chip() { return g_chip; }
const halphy_cal_ops kOps = [] {
  halphy_cal_ops o{};
  o.board_byte = board_byte;
  o.rf_chip_id = rf_chip;
  return o;
}();
int refused() { return 0; }
constexpr whal_reg_pd_ops kRefused = {refused};

constexpr uint32_t kDeltaReg = 0x300000 + 0x1900 + 0x870;
constexpr uint32_t kClkReg = 0x300000 + 0x46300 + 0x14;

class CombEstimate : public ::testing::Test {
 protected:
  void SetUp() override {
    g_board39 = 0;
    g_chip = 0x4001;
    halphy_cal_register_ops(&kOps);
    combCal_err_latch = combCal_latch_enable = 0;
    hw::poke(hw::win(kDeltaReg), 1u << 18);  // switch delta D = 1
    hw::poke(hw::win(kClkReg), 0);
    memset(res_, 0, sizeof res_);
    memset(out_, 0x5a, sizeof out_);
  }
  void TearDown() override {
    halphy_cal_register_ops(nullptr);
    whal_reg_pd_register(nullptr);
  }
  // One gain whose four switch settings have (I2-Q2, IQ) = the given pairs,
  // I2+Q2 = 4096, all at exponent 12 (scale 1): a_j = 8 x_j, b_j = 8 y_j.
  static combCal_gain_result gain(const int32_t xy[4][2], const int32_t dc[4], int32_t w) {
    combCal_gain_result g{};
    for (int j = 0; j < 4; ++j) {
      g.meas_params[3 * j] = xy[j][0];
      g.meas_params[3 * j + 1] = 4096;
      g.meas_params[3 * j + 2] = xy[j][1];
    }
    for (int i = 0; i < 12; ++i) g.meas_params_exp[i] = 12;
    for (int i = 0; i < 4; ++i) g.dc[i] = dc[i];
    g.cl_dac_tx_val = w;
    g.valid = 1;
    return g;
  }
  combCal_gain_result res_[16];
  combCal_estimate out_[16];
};

// a0 = 1000, a1 = 0, b3 = 1000, everything else 0, D = 1:
// d0 = 1000, d3 = 1000, M1 = M2 = 1000 - 31 = 969, c1 = s2 = 16384000 / 969 = 16908;
// den = -2^29 / 16384 = -32768, h = -16384, g = floor(-16908^2 / 16384) = -17449;
// e_i = -x_i, so mag_tx = floor(-16908*1000/32768) = -516, phs_tx = -516,
// mag_rx = 16384*1000/32768 = 500, phs_rx = floor(17449*1000/32768) = 532.
constexpr int32_t kSkewed[4][2] = {{125, 0}, {0, 0}, {0, 0}, {0, 125}};
// Equal statistics under every switch setting: no TX imbalance, the RX
// imbalance is the statistics themselves (a = 800, b = 400).
constexpr int32_t kFlat[4][2] = {{100, 50}, {100, 50}, {100, 50}, {100, 50}};
// A balanced tone: I2-Q2 and IQ vanish, every estimate is 0.
constexpr int32_t kZero[4][2] = {};
// With zero estimates and c1 = 0 the rotation is (a, b) = (4096, 0) and both
// de-skews double the words: A = 4 (A1, -A0), B = 4 (B1, -B0).
// (20, 30) and (-10, 10): A = (120, -80), B = (40, 40), den = 80,
// I = -(100 * 160 / 80) = -200, Q = -(100 * -40 / 80) = 50.
constexpr int32_t kDc[4] = {20, 30, -10, 10};

TEST_F(CombEstimate, KnownRatiosGiveHandDerivedEstimates) {
  res_[0] = gain(kSkewed, kDc, 100);
  res_[1] = gain(kFlat, kDc, 100);
  res_[2] = gain(kZero, kDc, 100);
  combCal_solve_iq_lo(res_, 3, 0, 420, out_);
  EXPECT_EQ(-516, out_[0].mag_tx);
  EXPECT_EQ(-516, out_[0].phs_tx);
  EXPECT_EQ(500, out_[0].mag_rx);
  EXPECT_EQ(532, out_[0].phs_rx);
  // Identical measurements: all d are 0, den = -32768, h = -16384, no TX
  // estimate; the RX ones are (h (a0 + a2)) / -32768 = a0 and likewise b0.
  EXPECT_EQ(0, out_[1].mag_tx);
  EXPECT_EQ(0, out_[1].phs_tx);
  EXPECT_EQ(800, out_[1].mag_rx);
  EXPECT_EQ(400, out_[1].phs_rx);
  const combCal_estimate zero{};
  EXPECT_EQ(0, memcmp(&zero, &out_[2], sizeof zero));  // nor a TX-LO pair without the DC flag
}

TEST_F(CombEstimate, SwitchDeltaOfARefusedReadIs427) {
  // a0 = b3 = 8000, the rest 0. The RX phase follows g, which depends on D:
  // D = 1: d0 = d3 = 8000, M = 8000 - 250 = 7750, c1 = s2 = floor(8000*16384/7750) = 16912,
  //   g = floor(-16912^2 / 16384) = floor(-17457.02) = -17458, phs_rx = floor(17458*8000/32768) = 4262;
  // D = 427: d0 = d3 = floor(8000/427) = 18, M = 18, c1 = s2 = 16384, g = -16384, phs_rx = 4000.
  // The RX magnitude is h-driven, 16384*8000/32768 = 4000, either way.
  const int32_t xy[4][2] = {{1000, 0}, {0, 0}, {0, 0}, {0, 1000}};
  res_[0] = gain(xy, kDc, 0);
  combCal_solve_iq_lo(res_, 1, 0, 420, out_);
  EXPECT_EQ(4000, out_[0].mag_rx);
  EXPECT_EQ(4262, out_[0].phs_rx);
  whal_reg_pd_register(&kRefused);
  combCal_solve_iq_lo(res_, 1, 0, 420, out_);
  EXPECT_EQ(4000, out_[0].mag_rx);
  EXPECT_EQ(4000, out_[0].phs_rx);
}

TEST_F(CombEstimate, TxLoCorrectionClampsReplacesAndLatches) {
  const struct {
    uint32_t chip;
    uint8_t board39;
    int32_t limit;
    uint8_t latch_en;
    int32_t i, q;
    uint8_t latch;
  } cases[] = {
      {0x4001, 0, 420, 0, -200, 50, 0},
      {0x4019, 0, 420, 0, -200, 50, 0},  // single precision, same quotients
      {0x4001, 0, 127, 0, -127, 50, 0},  // clamped to the analog limit
      {0x4001, 1, 127, 1, 0, 50, 1},     // replaced by the previous gain's value, latched
      {0x4001, 1, 127, 0, 0, 50, 0},     // latching off
  };
  for (const auto& c : cases) {
    g_chip = c.chip;
    g_board39 = c.board39;
    combCal_err_latch = 0;
    combCal_latch_enable = c.latch_en;
    res_[0] = gain(kZero, kDc, 100);
    combCal_solve_iq_lo(res_, 1, 1, c.limit, out_);
    EXPECT_EQ(c.i, out_[0].ref_cl_corr[0]) << c.chip << " " << c.limit;
    EXPECT_EQ(c.q, out_[0].ref_cl_corr[1]) << c.chip << " " << c.limit;
    EXPECT_EQ(c.latch, combCal_err_latch) << c.chip << " " << c.limit;
  }
}

TEST_F(CombEstimate, ZeroTxLoDenominator) {
  // A1 = B1: after the rotation A0 = B0, the denominator is 0.
  // Integer path: den 1, I = -(100 * 4 * 14) = -5600 -> clamped to -420,
  // Q = -(100 * 4 * -8) = 3200 -> 420. Single precision on 0x4019: 1.0, so -1 and -1.
  const int32_t dc[4] = {5, 7, 3, 7};
  const struct {
    uint32_t chip;
    int32_t i, q;
  } cases[] = {{0x4001, -420, 420}, {0x4019, -1, -1}};
  for (const auto& c : cases) {
    g_chip = c.chip;
    res_[0] = gain(kZero, dc, 100);
    combCal_solve_iq_lo(res_, 1, 1, 420, out_);
    EXPECT_EQ(c.i, out_[0].ref_cl_corr[0]) << std::hex << c.chip;
    EXPECT_EQ(c.q, out_[0].ref_cl_corr[1]) << std::hex << c.chip;
  }
}

TEST_F(CombEstimate, InvalidGainsCarryTheLastValidEstimatesForward) {
  res_[0] = gain(kSkewed, kDc, 100);  // invalid first: starts from zero
  res_[0].valid = 0;
  res_[1] = gain(kSkewed, kDc, 100);
  res_[2] = gain(kZero, kDc, 100);
  memset(&res_[2].meas_params, 0xad, sizeof res_[2].meas_params);  // the failure pattern
  res_[2].valid = 0;
  res_[3] = gain(kZero, kDc, 100);
  combCal_solve_iq_lo(res_, 4, 1, 840, out_);
  EXPECT_EQ(0, out_[0].mag_tx);
  EXPECT_EQ(0, out_[0].ref_cl_corr[0]);
  EXPECT_EQ(-516, out_[1].mag_tx);
  EXPECT_EQ(0, memcmp(&out_[1], &out_[2], sizeof out_[1]));
  // Gain 3 has c1 = 0, so it keeps gain 1's sine search index: |16908| >> 2 =
  // 4227 is above every entry, k = 65, n = 32, sn = cs = 2896. (a, b) =
  // (2896, -2896) faces the wrong way for A = (40, 60), B = (-20, 20) and is
  // negated; the rotation gives A = (-15, 70), B = (-29, 0), doubled
  // (-30, 140) and (-58, 0): den = 28, I = -(100 * -88 / 28) = 314,
  // Q = -(100 * 140 / 28) = -500.
  EXPECT_EQ(0, out_[3].mag_tx);
  EXPECT_EQ(314, out_[3].ref_cl_corr[0]);
  EXPECT_EQ(-500, out_[3].ref_cl_corr[1]);
}

TEST_F(CombEstimate, GainCountIsBoundedToSixteen) {
  for (auto& r : res_) r = gain(kZero, kDc, 100);
  combCal_estimate big[17];
  memset(big, 0x5a, sizeof big);
  combCal_solve_iq_lo(res_, 65, 1, 420, big);
  EXPECT_EQ(-200, big[15].ref_cl_corr[0]);
  EXPECT_EQ(0x5a5a5a5a, static_cast<uint32_t>(big[16].mag_tx));  // nothing past the 16
}

TEST(CombScale, ExponentShiftsIncludingOversizedOnes) {
  const struct {
    int32_t m, e, want;
  } cases[] = {
      {3, 12, 3}, {3, 14, 12}, {-8, 10, -2}, {-1, 12 - 40, -1}, {5, 12 - 42, 0},
      {1, 12 + 40, 0},        // shifted out of 32 bits
      {-7, 12 + 64, -1},      // shift +64 wraps to -64 as a 7-bit value
      {0x7ff, 12 + 20, static_cast<int32_t>(0x7ff00000u)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, combCal_scale_meas(c.m, c.e)) << c.m << " " << c.e;
}

// ---- inverse transform and fit --------------------------------------------------------------------------

TEST(CombFft, InverseTransformMatchesADoublePrecisionDft) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 20; ++trial) {
    int32_t x[64];
    for (auto& v : x) v = static_cast<int32_t>(rng() % 8001) - 4000;
    int32_t re[32], im[32];
    combCal_ifft32(x, re, im);
    // The samples are (X[i], -X[32 + i]) through a forward transform.
    for (int n = 0; n < 32; ++n) {
      double wr = 0, wi = 0;
      for (int k = 0; k < 32; ++k) {
        const double a = -2 * M_PI * k * n / 32, zr = x[k], zi = -x[32 + k];
        wr += zr * cos(a) - zi * sin(a);
        wi += zr * sin(a) + zi * cos(a);
      }
      // Q12 twiddles and a truncation per stage: well under 0.1% of the full scale.
      EXPECT_NEAR(wr, re[n], 64) << trial << " " << n;
      EXPECT_NEAR(wi, im[n], 64) << trial << " " << n;
    }
  }
}

TEST(CombFft, FlatCorrectionsFitToACentreTap) {
  // Equal corrections on all four tones: the spectrum is M at every bin but
  // DC, so the transform is 31 M at 0 and -M elsewhere; taps divide by 32.
  // bw class 0, clock select 0: c = 60, f0 = rdiv(10 tau0, 60): 48 -> 8, 2 -> 0.
  const int16_t tone_sets[][4] = {{48, 96, -96, -48}, {2, 4, -4, -2}};
  hw::poke(hw::win(kClkReg), 0);
  for (const auto& t : tone_sets) {
    static combCal_fit_chain c;
    memset(&c, 0, sizeof c);
    memcpy(c.tones, t, sizeof c.tones);
    c.bw_class = 0;
    for (uint32_t k = 0; k < 4; ++k)
      for (uint32_t s = 0; s < COMBCAL_RX_SLOTS; ++s) {
        if (s < COMBCAL_TX_SLOTS) c.tx.mag[k][s] = 3200, c.tx.phs[k][s] = 77;
        c.rx.mag[k][s] = -6400, c.rx.phs[k][s] = -5;
      }
    combCal_fit_tx_taps(&c);
    combCal_fit_rx_taps(&c);
    const int32_t tx_mag[7] = {-100, -100, -100, 3100, -100, -100, -100};
    const int32_t tx_phs[7] = {0, 0, 0, 77, 0, 0, 0};
    const int32_t rx_mag[7] = {200, 200, 200, -6200, 200, 200, 200};
    const int32_t rx_phs[7] = {0, 0, 0, -5, 0, 0, 0};
    for (uint32_t s = 0; s < COMBCAL_TX_SLOTS; ++s)
      for (uint32_t i = 0; i < 7; ++i) {
        ASSERT_EQ(tx_mag[i], c.tx.mag_taps[s][i]) << t[0] << " slot " << s << " tap " << i;
        ASSERT_EQ(tx_phs[i], c.tx.phs_taps[s][i]) << t[0] << " slot " << s << " tap " << i;
      }
    for (uint32_t s = 0; s < COMBCAL_RX_SLOTS; ++s)
      for (uint32_t i = 0; i < 7; ++i) {
        ASSERT_EQ(rx_mag[i], c.rx.mag_taps[s][i]) << t[0] << " slot " << s << " tap " << i;
        ASSERT_EQ(rx_phs[i], c.rx.phs_taps[s][i]) << t[0] << " slot " << s << " tap " << i;
      }
  }
}

// ---- the transform and the fit against the plain radix-2 network ----------------------------------------
// The reference runs all 80 butterflies of the five stages as the transform
// is defined (each product in 64 bits against the other input shifted left
// 12, both outputs shifted right 12) and builds the fit's spectrum word by
// word; the firmware's results must equal it bit for bit, also where words
// wrap.

namespace ref {

int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

void twiddle(int32_t s, int32_t* c, int32_t* sn) {
  if (s <= 64) {
    *c = combCal_sin_tbl[64 - s];
    *sn = combCal_sin_tbl[s];
  } else {
    *c = -combCal_sin_tbl[s - 64];
    *sn = combCal_sin_tbl[128 - s];
  }
}

uint32_t rev5(uint32_t i) {
  uint32_t r = 0;
  for (uint32_t b = 0; b < 5; ++b) r |= ((i >> b) & 1) << (4 - b);
  return r;
}

void ifft32(const int32_t in[64], int32_t re[32], int32_t im[32]) {
  int64_t xr[32], xi[32];
  for (uint32_t i = 0; i < 32; ++i) {
    xr[i] = in[rev5(i)];
    xi[i] = -static_cast<int64_t>(in[32 + rev5(i)]);
  }
  for (int32_t m = 2; m <= 32; m <<= 1) {
    const int32_t h = m >> 1, stride = 32 / m;
    for (int32_t base = 0; base < 32; base += m)
      for (int32_t j = 0; j < h; ++j) {
        int32_t c, s;
        twiddle(8 * j * stride, &c, &s);
        const int32_t u = base + j, v = u + h;
        const __int128 tr = static_cast<__int128>(c) * xr[v] + static_cast<__int128>(s) * xi[v];
        const __int128 ti = static_cast<__int128>(c) * xi[v] - static_cast<__int128>(s) * xr[v];
        const __int128 ur = static_cast<__int128>(xr[u]) * 4096, ui = static_cast<__int128>(xi[u]) * 4096;
        xr[u] = static_cast<int64_t>((ur + tr) >> 12);
        xi[u] = static_cast<int64_t>((ui + ti) >> 12);
        xr[v] = static_cast<int64_t>((ur - tr) >> 12);
        xi[v] = static_cast<int64_t>((ui - ti) >> 12);
      }
  }
  for (uint32_t i = 0; i < 32; ++i) {
    re[i] = wrap32(xr[i]);
    im[i] = wrap32(xi[i]);
  }
}

// One slot of the fit, the spectrum built as the steps list it.
void fit_slot(const int16_t tau[4], uint32_t clk_sel, uint32_t bw, const int32_t m[4], const int32_t p[4],
              int32_t mag_taps[7], int32_t phs_taps[7]) {
  const int64_t c = (int64_t{3} << clk_sel) * (int64_t{20} << bw);
  const int64_t cs = c > 480 ? 4800000 : c * 10000;
  const int64_t d1 = rdiv((int64_t{tau[0]} - tau[3]) * 100000, cs);
  const int64_t d2 = rdiv((int64_t{tau[3]} - tau[2]) * 100000, cs);
  int64_t f0 = rdiv(int64_t{tau[0]} * 100000, cs);
  f0 = f0 < 0 ? 0 : f0 > 8 ? 8 : f0;
  const int32_t f = static_cast<int32_t>(f0);
  const int64_t m_avg = rdiv(int64_t{m[0]} + m[3], 2), p_avg = rdiv(int64_t{p[0]} + p[3], 2);
  const int64_t p_slope = rdiv(int64_t{p[3]} - p[0], d1);
  const int64_t m_curv = rdiv(rdiv(int64_t{m[1]} + m[2], 2) - m_avg, d2);
  const int64_t p_step = rdiv(rdiv(int64_t{p[0]} - p[1], d2) + rdiv(int64_t{p[2]} - p[3], d2), 2);
  int32_t x[64] = {};
  int32_t* xim = x + 32;
  for (int32_t j = 1; j <= f; ++j) x[j] = x[32 - j] = wrap32(m_avg);
  for (int32_t j = 1; j <= 7; ++j) x[f + j] = x[32 - f - j] = wrap32(m_avg + j * m_curv);
  for (int32_t j = 8 + f; j <= 16; ++j) x[j] = wrap32(m_avg + 7 * m_curv);
  for (int32_t j = 17; j <= 25 - f; ++j) x[j] = wrap32(m_avg + 7 * m_curv);
  for (int32_t j = 1; j <= f; ++j) {
    xim[j] = wrap32(-p_slope * j);
    xim[32 - j] = wrap32(p_slope * j);
    xim[16 - j] = wrap32(-p_slope * j);
    xim[16 + j] = wrap32(p_slope * j);
  }
  if (f < 8) {
    const int64_t pv = xim[f];
    for (int32_t i = 0; i <= 7 - f; ++i) {
      xim[f + 1 + i] = xim[15 - f - i] = wrap32(pv - p_step * (i + 1));
      xim[f + 17 + i] = xim[31 - f - i] = wrap32(p_step * (i + 1) - pv);
    }
  }
  int32_t re[32], im[32];
  ifft32(x, re, im);
  const int bins[7] = {3, 2, 1, 0, 31, 30, 29};
  for (int t = 0; t < 7; ++t) {
    mag_taps[t] = wrap32(rdiv(re[bins[t]], 32));
    phs_taps[t] = wrap32(rdiv(im[bins[t]], 32));
  }
  phs_taps[3] = wrap32(p_avg);
}

}  // namespace ref

// A random word: full range, or a calibration-sized one.
int32_t rnd_word(std::mt19937& rng, bool full) {
  return full ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % 40001) - 20000;
}

TEST(CombFft, TransformEqualsThePlainNetworkBitForBit) {
  std::mt19937 rng(55);
  for (int trial = 0; trial < 2000; ++trial) {
    int32_t x[64];
    const bool full = trial & 1;
    for (auto& v : x) v = rnd_word(rng, full);
    if (trial == 2) for (auto& v : x) v = INT32_MIN;
    if (trial == 4) for (auto& v : x) v = INT32_MAX;
    int32_t re[32], im[32], want_re[32], want_im[32];
    combCal_ifft32(x, re, im);
    ref::ifft32(x, want_re, want_im);
    for (int n = 0; n < 32; ++n) {
      ASSERT_EQ(want_re[n], re[n]) << trial << " bin " << n;
      ASSERT_EQ(want_im[n], im[n]) << trial << " bin " << n;
    }
  }
}

TEST(CombFft, FitEqualsThePlainNetworkBitForBit) {
  std::mt19937 rng(5);
  const int16_t tone_sets[][4] = {{12, 24, -24, -12}, {24, 48, -48, -24}, {48, 96, -96, -48}, {6, 6, 6, 6}, {0, 0, 0, 0}};
  static combCal_fit_chain c;
  for (int trial = 0; trial < 300; ++trial) {
    memset(&c, 0, sizeof c);
    if (trial % 6 < 5) {
      memcpy(c.tones, tone_sets[trial % 6], sizeof c.tones);
    } else {
      for (auto& t : c.tones) t = static_cast<int16_t>(rng());
    }
    c.bw_class = static_cast<uint8_t>(rng() % 4);
    uint32_t sel = rng() % 4;
    if (trial < 36) {
      // Every tone bin f0 = 0..8: tone 6 f0 at clock 60 (select 0, 20 MHz).
      c.tones[0] = static_cast<int16_t>(6 * (trial % 9));
      c.bw_class = 0;
      sel = 0;
    }
    hw::poke(hw::win(kClkReg), sel);
    const bool full = trial % 3 == 0;
    for (uint32_t t = 0; t < 4; ++t)
      for (uint32_t s = 0; s < COMBCAL_RX_SLOTS; ++s) {
        if (s < COMBCAL_TX_SLOTS) c.tx.mag[t][s] = rnd_word(rng, full), c.tx.phs[t][s] = rnd_word(rng, full);
        c.rx.mag[t][s] = rnd_word(rng, full), c.rx.phs[t][s] = rnd_word(rng, full);
      }
    combCal_fit_tx_taps(&c);
    combCal_fit_rx_taps(&c);
    auto check = [&](const auto& d, uint32_t slots, const char* dir) {
      for (uint32_t s = 0; s < slots; ++s) {
        const int32_t m[4] = {d.mag[0][s], d.mag[1][s], d.mag[2][s], d.mag[3][s]};
        const int32_t p[4] = {d.phs[0][s], d.phs[1][s], d.phs[2][s], d.phs[3][s]};
        int32_t wm[7], wp[7];
        ref::fit_slot(c.tones, sel, c.bw_class & 3, m, p, wm, wp);
        for (int t = 0; t < 7; ++t) {
          ASSERT_EQ(wm[t], d.mag_taps[s][t]) << dir << " trial " << trial << " slot " << s << " tap " << t;
          ASSERT_EQ(wp[t], d.phs_taps[s][t]) << dir << " trial " << trial << " slot " << s << " tap " << t;
        }
      }
    };
    check(c.tx, COMBCAL_TX_SLOTS, "tx");
    check(c.rx, COMBCAL_RX_SLOTS, "rx");
  }
}
}  // namespace

// ---- measurement read-out ------------------------------------------------------------------------------

namespace {

constexpr uint32_t kPhy = 0x300000;
constexpr uint32_t kCal0 = kPhy + 0x1900, kCal1 = kPhy + 0x8800;
constexpr uint32_t kRes0 = kPhy + 0x40500, kRes1 = kPhy + 0x47400;  // measurement results of chains 0 and 1

TEST_F(CombEstimate, ToneAmplitudeTablesAtTheirEnds) {
  const struct {
    uint32_t chip;
    int32_t g;
    uint32_t v;
    int32_t want;
  } cases[] = {
      // other chips: 1024 * 10^(-|g|/20) >> v; |-32| is one past the table and is bounded at 29
      {0x4001, -32, 0, 29}, {0x4001, -32, 3, 3}, {0x4001, 31, 0, 29}, {0x4001, 31, 3, 3},
      {0x4001, 0, 0, 1024}, {0x4001, 1, 0, 913}, {0x4001, -2, 3, 101},
      // 0x4019: n = g + 56 - backoff (0, 6, 12, 24 dB): 1 at n = 0, 1024 at 56, 36332 at 87
      {0x4019, -32, 3, 1}, {0x4019, 31, 0, 36332}, {0x4019, 0, 0, 1024}, {0x4019, 12, 2, 1024},
      {0x4019, 6, 1, 1024},
  };
  for (const auto& c : cases) {
    g_chip = c.chip;
    EXPECT_EQ(c.want, combCal_cl_dac_tx_val(c.g, c.v)) << std::hex << c.chip << std::dec << " g " << c.g << " v " << c.v;
  }
}

// With the combined calibration's debug flag on RF chip 0x4019 the read-out
// logs the 12 pairs and the tone amplitude, the estimation the 12 scaled
// values, the four estimates and the TX-LO pair; off that chip, or with the
// flag clear, none of them.
TEST_F(CombEstimate, DebugLogsOnChip4019) {
  auto count = [](const char* needle) {
    size_t n = 0;
    for (const sim::DiagLine& d : sim::diag_lines()) n += d.text.find(needle) != std::string::npos;
    return n;
  };
  const struct {
    uint32_t chip, flag;
    bool logs;
  } cases[] = {{0x4019, 1, true}, {0x4019, 0, false}, {0x4001, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.chip << " flag " << c.flag);
    g_chip = c.chip;
    combcal_dbg_log_flag = c.flag;
    combCal_set_tone_index(2);
    hw::poke(hw::win(kCal0 + 0x888), 0);  // gain 0 fine
    hw::poke(hw::win(kCal0 + 0x878), 0);  // backoff code 0
    for (uint32_t r = 0; r < 3; ++r) hw::poke(hw::win(kRes0 + 0xa00 + 4 * r), 0);
    hw::poke(hw::win(kRes0 + 0xa00 + 192), 0);  // tone gain 0: 1024 at n = 56
    sim::diag_clear();
    combCal_gain_result g{};
    ASSERT_EQ(1u, combCal_read_hw_meas(0, 0, 0, 1, &g));
    res_[0] = gain(kZero, kDc, 100);
    combCal_solve_iq_lo(res_, 1, 1, 420, out_);
    const size_t n = c.logs ? 1 : 0;
    EXPECT_EQ(n, count("GAIN_IDX=0:"));
    EXPECT_EQ(n, count("--->  AP off, DP off"));
    EXPECT_EQ(n, count("--->  AP on, DP on"));
    EXPECT_EQ(4 * n, count("---> ---> meas_params[I * Q]=\t0x"));
    EXPECT_EQ(n, count(", g_gain_idx=0, cl_dac_tx_val=1024, tx_tone_gain=0, dc_pilot_backoff=0"));
    EXPECT_EQ(n, count("tone_idx=2, iq_iter_loop="));
    EXPECT_EQ(12 * n, count(", dac_gain=0, tx_gain_idx=0, rx_gain_idx=0, meas_params_per_gain["));
    EXPECT_EQ(n, count("meas_params_per_gain[1]=4096"));
    EXPECT_EQ(n, count("gain_idx=0, mag_tx=    0.0000, phs_tx=    0.0000"));
    EXPECT_EQ(n, count("ref_cl_corr[0]="));
  }
  combcal_dbg_log_flag = 0;
}

TEST_F(CombEstimate, HardwareMeasurementDecodesItsWords) {
  // Status codes 2 bits per gain: gain 0 fine, gain 1 code 2, gain 2 code 1.
  hw::poke(hw::win(kCal1 + 0x868), 0x2 << 2 | 0x1 << 4);
  hw::poke(hw::win(kCal0 + 0x878), 1u << 24);  // backoff code 1
  // Gain 0 of chain 1: the same word under both selects. Word 0xa5c3b7f1:
  // fields A bits 0-11 0x7f1, bits 12-23 0xc3b, bits 24-31 0xa5 with B bits
  // 0-3 (1) 0x1a5, B bits 4-15 0xb7f; I2+Q2 (entries 1, 4, 7, 10) unsigned,
  // the rest 12-bit signed (0xc3b -> -965, 0xb7f -> -1153).
  for (uint32_t r = 0; r < 3; ++r) {
    hw::poke(hw::win(kRes1 + 0xa00 + 4 * r), 0xa5c3b7f1);
    hw::poke(hw::win(kRes1 + 0xa00 + 512 + 4 * r), 0x0021150c);  // exponent bytes 12, 21, 33, 0
  }
  // DC words: D1 = D2 = 0x0000ff07: range (bit 8) 1, tone gain bits 10-15 = 0x3f -> -1;
  // 10-bit fields 0x307 (-249), 0x03f (63), 0, and D1 bits 30-31 (0) | D2 bits 0-7 (7) << 2
  // = 28, each doubled.
  hw::poke(hw::win(kRes1 + 0xa00 + 192), 0x0000ff07);
  combCal_gain_result g{};
  combCal_latch_enable = 1;
  ASSERT_EQ(1u, combCal_read_hw_meas(0, 1, 0, 1, &g));
  const int32_t mant[12] = {2033, 3131, 421, -1153, 2033, -965, 421, 2943, 2033, -965, 421, -1153};
  const int32_t expo[4] = {33 - 12, 33 - 21, 33 - 33, 33 - 0};
  for (uint32_t i = 0; i < 12; ++i) {
    EXPECT_EQ(mant[i], g.meas_params[i]) << i;
    EXPECT_EQ(expo[i % 4], g.meas_params_exp[i]) << i;
  }
  const int32_t dc[4] = {-249 * 2, 63 * 2, 0, 28 * 2};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(dc[i], g.dc[i]) << i;
  EXPECT_EQ(913 >> 1, g.cl_dac_tx_val);  // |g| = 1, backoff code 1
  // Failing gains: an even code leaves the latch alone, an odd one is latched.
  EXPECT_EQ(0u, combCal_read_hw_meas(0, 1, 1, 0, &g));
  EXPECT_EQ(0, combCal_err_latch);
  EXPECT_EQ(0u, combCal_read_hw_meas(0, 1, 2, 0, &g));
  EXPECT_EQ(1, combCal_err_latch);
  EXPECT_EQ(0u, combCal_read_hw_meas(0, 1, 16, 0, &g));  // no gain 16
  // A refused status read is 0xdeadbeef: code 3 for gain 0.
  combCal_err_latch = 0;
  whal_reg_pd_register(&kRefused);
  EXPECT_EQ(0u, combCal_read_hw_meas(0, 0, 0, 0, &g));
  EXPECT_EQ(3, combCal_err_latch);
}

}  // namespace
