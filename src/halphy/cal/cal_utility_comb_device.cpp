// Combined calibration: per-gain IQ and TX-LO estimation of one hardware
// measurement, and the seven-tap fit of a chain's per-tone corrections.
#include "halphy/cal/cal_utility_comb_device.h"

#include <string.h>

#include <utility>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_cal_regs.h"
#include "halphy/cal/halphy_cal_sm_int.h"
#include "halphy/cal/halphy_caldb.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"

using calfx::fdiv;
using calfx::mag;
using calfx::mat12;
using calfx::mat15;
using calfx::rdiv;
using calfx::rdiv128;
using calfx::rdiv2;
using calfx::rdiv32;
using calfx::rdiv64;

// Runs the combined calibration: loopback measurements of a chain at several gains are solved for
// TX and RX IQ imbalance and TX-LO leakage, and the resulting corrections go to register tables
// and the calibration database. combCal_run_cal drives it: it fills combCal_run_cfg, enters
// calibration mode, iterates measure, solve, accumulate and write for the tones of a chain, then
// fits, checks and stores the results and leaves the mode. The steps pass data through file-level
// globals, mainly combCal_run_cfg and combCal_tone_cfg, so one run at a time can be active and the
// order of calls matters. The seven-tap fit is pure arithmetic on per-tone results and touches
// hardware only to read the clock selection.
WLAN_BSS combCal_gain_result combCal_gain_results[COMBCAL_MAX_GAINS];
// Cleared before each solve in combCal_run_tone_iterations, so gains beyond the solved count
// contribute zero to the accumulated corrections.
WLAN_BSS combCal_estimate combCal_estimates[COMBCAL_MAX_GAINS];
// Sticky error bits of a run. Bit 0 comes from a replaced TX-LO value or a hardware error code,
// bit 1 from an error code of 3. combCal_run_cal reads them to decide on a retry and clears them
// when it makes one.
WLAN_BSS uint8_t combCal_err_latch;
// Nonzero just in the last TX-LO iteration (1) and the last iteration of a tone (2). Errors in
// earlier iterations are not latched, because later iterations still correct the result.
WLAN_BSS uint8_t combCal_latch_enable;

// Quarter wave of 4096 * sin over 64 steps: entry 32 is 2896 (45 degrees) and entry 64 is 4096.
// The cosine of step i is read as entry 64 - i, so one table serves both.
WLAN_DATA constexpr int16_t combCal_sin_tbl[66] = {
    0,    101,  201,  301,  401,  501,  601,  700,  799,  897,  995,  1092, 1189, 1285,
    1380, 1474, 1567, 1660, 1751, 1842, 1931, 2019, 2106, 2191, 2276, 2359, 2440, 2520,
    2598, 2675, 2751, 2824, 2896, 2967, 3035, 3102, 3166, 3229, 3290, 3349, 3406, 3461,
    3513, 3564, 3612, 3659, 3703, 3745, 3784, 3822, 3857, 3889, 3920, 3948, 3973, 3996,
    4017, 4036, 4052, 4065, 4076, 4085, 4091, 4095, 4096, 0};

namespace {

constexpr uint32_t kDeltaShift = 18;
constexpr uint32_t kDeltaMask = 0x1ff;
// Stands in for the 9-bit field when the register read is refused, so that solve_iq still has a
// nonzero divisor.
constexpr int64_t kDeltaRefused = 427;
// A refused clock selection counts as code 3, the fastest: 3 << 3 times 20 is already 480, the
// cap, for bandwidth class 0.
constexpr uint32_t kClkRefused = 3;
// The value a refused register read returns. It must be tested before a field is cut out of the
// word, since its bits would otherwise pass as plausible settings.
constexpr uint32_t kRegRefused = 0xdeadbeef;
constexpr uint32_t kRfChip4019 = 0x4019;
constexpr uint32_t kBoardTxloReplace = 39;  // bit 0: replace out-of-range TX-LO values
// The diagonal of the deskew matrices; estimates are subtracted from it and added to it directly.
constexpr int32_t kUnity16 = 65536;
constexpr int32_t kSinQuarter = 64;  // table index of 90 degrees
constexpr int64_t kMaxClock = 480;
// The clock cap times 10000, the scale that sample_clock_scaled returns and fit_dir divides by.
constexpr int64_t kMaxClockScaled = 4800000;
constexpr int32_t kFftN = 32;
constexpr int32_t kFftSteps = 256;  // sine-table steps in a full turn
constexpr int32_t kMaxF0 = 8;       // the spectrum holds its ramps for tone bins 0..8

// Indexes of the 12 words: setting j holds (I2-Q2, I2+Q2, IQ) at 3j.
constexpr uint32_t kDiff = 0, kSum = 1, kCross = 2;

// The tone index and the iteration of the tone the run is at; the RF chip
// 0x4019 debug logs of the read-out and the estimation name them.
WLAN_BSS uint32_t g_tone_idx;
WLAN_BSS uint32_t g_iq_iter;
bool dbg4019() { return combcal_dbg_log_flag && halphy_cal_rf_chip() == kRfChip4019; }
uint32_t tab_idx() { return combCal_run_cfg.phy_id * 2u + combCal_run_cfg.chain; }

// Keeps the low 32 bits as a signed value, so 2147483648 becomes -2147483648. Going through
// unsigned types makes the wrap explicit rather than leaving it to signed overflow.
int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
int64_t mul64(int64_t a, int64_t b) {  // wrapping product: measurement words may be anything
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Floor division by 2^sh: an arithmetic right shift is exactly fdiv by a power of two.
constexpr int64_t fdiv_pow2(int64_t v, uint32_t sh) { return v >> sh; }
constexpr uint32_t kQ15Shift = 15, kQ14Shift = 14, kQ12Shift = 12;

// The divisor that scales the differences between two settings in solve_iq. It is read once per
// solve, so the gains of one call share the same value.
int64_t switch_delta() {
  const uint32_t v = whal_rd(WIN_PHY0_BLOCK + CAL_CTRL + CAL_CTRL_DELTA);
  if (v == kRegRefused) return kDeltaRefused;
  return (v >> kDeltaShift) & kDeltaMask;
}

// What one gain hands to the next within a single combCal_solve_iq_lo call: the last estimate,
// repeated for an invalid gain or an out-of-range TX-LO value, and the last angle index, reused
// when the cosine is too small to search with. Both start at zero.
struct solve_state {
  combCal_estimate prev;
  int32_t k;  // previous sine-table search index
};

// The IQ estimates of one valid gain; c1 and s1 are kept for the TX-LO rotation.
void solve_iq(const combCal_gain_result& g, uint32_t gain, int64_t delta, combCal_estimate* e, int32_t* c1o,
              int32_t* s1o) {
  const bool dbg = dbg4019();
  const uint32_t tab = tab_idx(), chain = combCal_run_cfg.chain;
  // a holds (I2-Q2)/(I2+Q2) and b holds IQ/(I2+Q2) of the four settings. Settings 0 and 1 form one
  // pair and 2 and 3 the other; the change within a pair gives a direction, and the two directions
  // define the system that splits the error into its TX and RX parts.
  int64_t a[4], b[4];
  for (uint32_t j = 0; j < 4; ++j) {
    // Mantissa and exponent are brought to one common scale first, because the ratios below mix
    // words that carry separate exponents.
    const int32_t v[3] = {combCal_scale_meas(g.meas_params[3 * j + kDiff], g.meas_params_exp[3 * j + kDiff]),
                          combCal_scale_meas(g.meas_params[3 * j + kSum], g.meas_params_exp[3 * j + kSum]),
                          combCal_scale_meas(g.meas_params[3 * j + kCross], g.meas_params_exp[3 * j + kCross])};
    if (dbg)
      for (uint32_t i = 0; i < 3; ++i)
        WLAN_LOG("g_tabIdx_Chn=%d, g_chain_idx=%d, g_tone_idx=%d, g_iq_iter=%d, dac_gain=%d, tx_gain_idx=%d, "
                 "rx_gain_idx=%d, meas_params_per_gain[%d]=%d",
                 tab, chain, g_tone_idx, g_iq_iter, 0, gain, 0, 3 * j + i, v[i]);
    const int64_t x = v[kDiff], p = v[kSum], y = v[kCross];
    // Q15 ratio: x = 100 with p = 12800 gives 256. The 64-bit shift leaves room for a full 32-bit
    // x.
    a[j] = fdiv(x << 15, p);
    b[j] = fdiv(y << 15, p);
  }
  // The cosine parts take first minus second setting, the sine parts second minus first. The
  // coefficient rows below rely on these signs, so neither can be turned round alone.
  const int32_t d0 = wrap32(fdiv(a[0] - a[1], delta));
  const int32_t d1 = wrap32(fdiv(b[1] - b[0], delta));
  const int32_t d2 = wrap32(fdiv(a[2] - a[3], delta));
  const int32_t d3 = wrap32(fdiv(b[3] - b[2], delta));
  int64_t m1 = mag(d1, d0), m2 = mag(d3, d2);
  // Two equal settings give a zero vector; dividing by 1 then makes cosine and sine 0 instead of
  // dividing by zero.
  if (m1 == 0) m1 = 1;
  if (m2 == 0) m2 = 1;
  // Scales the direction to a Q14 unit vector: d0 = 300 and d1 = 400 with a magnitude of 500 give
  // c1 = 9830 and s1 = 13107.
  const int64_t c1 = fdiv(static_cast<int64_t>(d0) << 14, m1);  // |c| stays within 17,000
  const int64_t s1 = fdiv(static_cast<int64_t>(d1) << 14, m1);
  const int64_t c2 = fdiv(static_cast<int64_t>(d2) << 14, m2);
  const int64_t s2 = fdiv(static_cast<int64_t>(d3) << 14, m2);
  // With unit vectors this is 32768 * (cos(angle between them) - 1): -32768 at a right angle and 0
  // when the two directions coincide. The system has no solution in the latter case, and the 1
  // below merely keeps the divisions defined.
  int64_t den = fdiv_pow2(-(int64_t{1} << 29) + 2 * (c1 * c2 + s1 * s2), kQ14Shift);
  if (den == 0) den = 1;
  // Half of den, so e_h comes out near 16384, which is 0.5 in Q15. For den = -32768, h is -16384
  // and e_h is exactly 16384.
  const int64_t h = fdiv_pow2(den, 1);
  // The sine of the angle between the two directions in Q14, the counterpart of the cosine inside
  // den.
  const int64_t gg = fdiv_pow2(c2 * s1 - c1 * s2, kQ14Shift);
  // The 16 coefficients take seven distinct values (x << 15) / den:
  // e0 = e6 = s2 - s1, e8 = e14 = s1 - s2, e2 = e12 = c1 - c2, e4 = e10 = c2 - c1,
  // e3 = e13 = g, e5 = e11 = -g, and h for e1, e7, e9 and e15.
  const int64_t e_ds = fdiv((s2 - s1) << 15, den), e_nds = fdiv((s1 - s2) << 15, den);
  // The negated numerators are divided separately because floor division is not symmetric: 7 / 2
  // floors to 3 and -7 / 2 to -4, so negating a finished quotient could be off by one.
  const int64_t e_dc = fdiv((c1 - c2) << 15, den), e_ndc = fdiv((c2 - c1) << 15, den);
  const int64_t e_g = fdiv(gg << 15, den), e_ng = fdiv((-gg) << 15, den);
  const int64_t e_h = fdiv(h << 15, den);
  // One row of the solution, applied to the ratios of settings 0 and 2. The sum is formed in
  // unsigned arithmetic so that an overflow from odd measurement words wraps instead of being
  // undefined.
  auto row = [&](int64_t k0, int64_t k1, int64_t k2, int64_t k3) {
    const uint64_t s = static_cast<uint64_t>(mul64(k0, a[0])) + static_cast<uint64_t>(mul64(k1, b[0])) +
                       static_cast<uint64_t>(mul64(k2, a[2])) + static_cast<uint64_t>(mul64(k3, b[2]));
    return wrap32(fdiv_pow2(static_cast<int64_t>(s), kQ15Shift));
  };
  e->mag_tx = row(e_ds, e_ndc, e_nds, e_dc);  // e0, e4, e8, e12
  e->mag_rx = row(e_h, e_ng, e_h, e_g);      // e1, e5, e9, e13
  e->phs_tx = row(e_dc, e_ds, e_ndc, e_nds);  // e2, e6, e10, e14
  e->phs_rx = row(e_g, e_h, e_ng, e_h);      // e3, e7, e11, e15
  *c1o = static_cast<int32_t>(c1);
  *s1o = static_cast<int32_t>(s1);
  if (dbg)
    WLAN_LOG("g_tabIdx_Chn=%d, g_chain_idx=%d, g_tone_idx=%d, g_iq_iter=%d, gain_idx=%d, mag_tx=%10.4f, "
             "phs_tx=%10.4f, mag_rx=%10.4f, phs_rx=%10.4f",
             tab, chain, g_tone_idx, g_iq_iter, gain, e->mag_tx / 32768.0, e->phs_tx / 32768.0, e->mag_rx / 32768.0,
             e->phs_rx / 32768.0);
}

// Multiplies both vectors in place by {{1 - m, -p}, {-p, 1 + m}}, with 65536 as the 1. An estimate
// of 328 thus shifts the two axes by about 0.5 percent in opposite directions. Both vectors get
// the same matrix, so a common scale factor cancels in the ratio taken by txlo_component.
void deskew(int32_t m, int32_t p, int32_t va[2], int32_t vb[2]) {
  const int32_t r[2][2] = {{wrap32(int64_t{kUnity16} - m), wrap32(-int64_t{p})},
                           {wrap32(-int64_t{p}), wrap32(int64_t{kUnity16} + m)}};
  mat15(r, va);
  mat15(r, vb);
}

// One TX-LO component: −(w·sum / den), truncating.
int32_t txlo_component(int32_t w, int32_t sum, int32_t den, bool single_precision) {
  // The product is cut to 32 bits before dividing, so its wrap is part of the result and both
  // division paths start from the same numerator.
  const int32_t num = wrap32(mul64(w, sum));
  if (single_precision) {
    // A zero denominator is handled differently in the two paths: here the quotient is taken as 1
    // and the result is -1, while the integer path divides by 1 and returns -num.
    float q = den == 0 ? 1.0f : static_cast<float>(num) / static_cast<float>(den);
    // |num| < 2^31 and |den| >= 1: the quotient fits in 32 bits
    return wrap32(-static_cast<int64_t>(q));
  }
  // 64-bit quotient: INT32_MIN / −1 must not trap.
  return wrap32(-(static_cast<int64_t>(num) / (den == 0 ? 1 : den)));
}

// Finds the TX-LO correction of one gain from its two DC vectors. RX skew is removed first, then
// the rotation, then TX skew, and the correction is -w * sum / difference per component. If the
// vectors are g(x + w) and g(x - w), sum over difference is x / w, so this yields -x. With w =
// 100, va[0] = 130 and vb[0] = -70, the result is -(100 * 60 / 200) = -30.
void solve_lo(const combCal_gain_result& g, uint32_t gain, int32_t c1, int32_t s1, int32_t limit,
              solve_state* st, combCal_estimate* e) {
  // Local copies, since the matrix steps work in place and the measurement record must stay as
  // read.
  int32_t va[2] = {g.dc[0], g.dc[1]}, vb[2] = {g.dc[2], g.dc[3]};
  deskew(e->mag_rx, e->phs_rx, va, vb);
  // Rotation by the TX phase estimate.
  const int32_t q = static_cast<int32_t>((c1 < 0 ? -static_cast<int64_t>(c1) : c1) >> 2);
  // q is |c1| taken from Q14 to the table's 4096 scale. When |c1| is below 4 it is 0, the search
  // is skipped and the index of the previous gain stays in use.
  if (q > 0) {
    // The smallest k in 1..64 with S[k] >= q (the table rises), 65 for none.
    int32_t lo = 1, hi = kSinQuarter + 1;
    // Binary search on the rising table: q = 2896 ends at index 32, q = 2897 at 33. q can exceed
    // 4096, because |c1| may be slightly over 16384, and the search then ends at 65.
    while (lo < hi) {
      const int32_t mid = (lo + hi) >> 1;
      if (combCal_sin_tbl[mid] >= q) hi = mid;
      else lo = mid + 1;
    }
    st->k = lo;  // kSinQuarter + 1 when no entry reaches q
  }
  // Halving the index halves the angle. Index 32 (45 degrees) gives n = 16, so sn = 1567 and cs =
  // 3784, the sine and cosine of 22.5 degrees. Index 65 also stays inside the table, with n = 32.
  const int32_t n = st->k >> 1;
  const int32_t sn = combCal_sin_tbl[n], cs = combCal_sin_tbl[kSinQuarter - n];
  int32_t ra, rb;
  // The signs of c1 and s1 pick the quadrant: s1 decides which of sine and cosine goes to which
  // term, and c1 decides the sign of rb. Zero counts as negative in both tests.
  if (c1 > 0) {
    ra = s1 > 0 ? sn : cs;
    rb = s1 > 0 ? cs : sn;
  } else {
    ra = s1 > 0 ? sn : cs;
    rb = s1 > 0 ? -cs : -sn;
  }
  // This is the first component of va - vb as the rotation below would give it. A half angle is
  // ambiguous by 180 degrees, so when the projection is negative both terms are negated, which
  // turns the difference to the positive side of axis 0.
  const int64_t side = mul64(int64_t{va[1]} - vb[1], ra) + mul64(int64_t{va[0]} - vb[0], rb);
  if (side < 0) {
    ra = -ra;
    rb = -rb;
  }
  // Built after the sign choice above, because both rows depend on the final ra and rb.
  const int32_t rot[2][2] = {{rb, ra}, {-ra, rb}};
  mat12(rot, va);
  mat12(rot, vb);
  // TX skew lies on the other side of the rotation from RX skew, so it can be removed only once
  // both vectors are rotated.
  deskew(e->mag_tx, e->phs_tx, va, vb);

  const bool sp = halphy_cal_rf_chip() == kRfChip4019;
  // Both components share this denominator: the rotation has put the difference of the two vectors
  // along axis 0.
  const int32_t den = wrap32(int64_t{va[0]} - vb[0]);
  const int32_t sum0 = wrap32(int64_t{va[0]} + vb[0]), sum1 = wrap32(int64_t{va[1]} + vb[1]);
  int32_t iq[2] = {txlo_component(g.cl_dac_tx_val, sum0, den, sp), txlo_component(g.cl_dac_tx_val, sum1, den, sp)};
  const bool replace = (halphy_cal_board_byte(kBoardTxloReplace) & 1) != 0;
  // Two policies for values beyond the limit. Without the board bit, 900 at a limit of 840 becomes
  // 840. With it, 500 at a limit of 420 is dropped for the previous gain's value, which is 0 for
  // the first gain, and the event can be latched for a retry.
  for (uint32_t i = 0; i < 2; ++i) {
    if (!replace) {
      if (iq[i] > limit) iq[i] = limit;
      if (iq[i] < -limit) iq[i] = -limit;
      continue;
    }
    if (iq[i] > limit || iq[i] < -limit) {
      iq[i] = st->prev.ref_cl_corr[i];
      if (combCal_latch_enable) combCal_err_latch |= 1;
    }
  }
  e->ref_cl_corr[0] = iq[0];
  e->ref_cl_corr[1] = iq[1];
  if (combcal_dbg_log_flag && sp)
    WLAN_LOG("g_chain_idx=%d, tone_idx=%2d, iq_iter_loop=%2d, gain_idx=%2d, ref_cl_corr[0]=%5d, ref_cl_corr[1]=%5d\n",
             combCal_run_cfg.chain, g_tone_idx, g_iq_iter, gain, iq[0], iq[1]);
}

}  // namespace

// Applies a block exponent to a 12-bit mantissa. Exponent 12 leaves it unchanged, 14 turns 100
// into 400 and 10 turns 100 into 25; right shifts round down for negative values.
int32_t combCal_scale_meas(int32_t mantissa, int32_t exponent) {
  // The shift is the exponent minus 12 as a signed 7-bit value.
  int32_t s = static_cast<int32_t>((static_cast<uint32_t>(exponent) - 12u) & 0x7f);
  // Sign extension of the 7-bit difference, giving shifts of -64 to 63.
  if (s & 0x40) s -= 0x80;
  // Shifts of 32 or more are undefined in C++, so they are answered directly: left gives 0. The
  // left shift runs on an unsigned value to keep negative mantissas well defined.
  if (s >= 0) return s >= 32 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(mantissa) << s);
  // The value an endless arithmetic right shift settles at.
  if (-s >= 32) return mantissa < 0 ? -1 : 0;
  return mantissa >> -s;
}

// Writes one estimate per gain in order, each starting as a copy of the one before. An invalid
// gain therefore repeats its predecessor, or zeros at the start. Without lo_phase the TX-LO fields
// stay at zero, since solve_iq does not touch them. Entries of out past gain_count are left alone.
void combCal_solve_iq_lo(const combCal_gain_result* res, uint32_t gain_count, uint8_t lo_phase, int32_t limit,
                         combCal_estimate* out) {
  if (gain_count > COMBCAL_MAX_GAINS) gain_count = COMBCAL_MAX_GAINS;
  solve_state st{};
  const int64_t delta = switch_delta();
  for (uint32_t k = 0; k < gain_count; ++k) {
    combCal_estimate e = st.prev;
    if (res[k].valid) {
      int32_t c1 = 0, s1 = 0;
      // solve_iq has to run first: solve_lo uses its cosine and sine and the skew estimates it has
      // just put in e.
      solve_iq(res[k], k, delta, &e, &c1, &s1);
      if (lo_phase) solve_lo(res[k], k, c1, s1, limit, &st, &e);
    }
    out[k] = e;
    st.prev = e;
  }
}

// ---- hardware measurement read-out --------------------------------------------------------------------

namespace {

// Backoff code assumed when the tone register cannot be read.
constexpr uint32_t kBackoffRefused = 2;
// Switches the result window between two banks. A measurement record is spread over both, so the
// readers flip this bit between reads of the same address.
constexpr uint32_t kResultSelBit = 1u << 3;
// Byte offsets from the mantissa base: the exponents sit 512 bytes on for PHY 0 and 256 for PHY 1,
// the DC words 192 bytes on.
constexpr uint32_t kExpPhy0 = 512, kExpPhy1 = 256, kDcWords = 192;
// The hardware exponent byte is subtracted from this. A byte of 21 gives exponent 12, which
// combCal_scale_meas treats as no shift.
constexpr int32_t kExpBase = 33;

// 1024 * 10^((n - 56) / 20), truncated, n = 0..87 (the 0x4019 chip).
constexpr int32_t kToneAmp4019[88] = {
    1,    1,    2,    2,    2,    2,    3,    3,    4,     4,     5,     5,     6,     7,     8,
    9,    10,   11,   12,   14,   16,   18,   20,   22,    25,    28,    32,    36,    40,    45,
    51,   57,   64,   72,   81,   91,   102,  114,  128,   144,   162,   182,   204,   229,   257,
    288,  323,  363,  407,  457,  513,  575,  646,  724,   813,   912,   1024,  1148,  1289,  1446,
    1622, 1820, 2043, 2292, 2572, 2886, 3238, 3633, 4076,  4574,  5132,  5758,  6461,  7249,  8133,
    9126, 10240, 11489, 12891, 14464, 16229, 18209, 20431, 22924, 25721, 28860, 32381, 36332};
constexpr int32_t kToneAmp4019Centre = 56;
// 1024 * 10^(-n / 20), rounded, n = 0..31 (the other chips).
constexpr int32_t kToneAmp[32] = {1024, 913, 813, 725, 646, 576, 513, 457, 408, 363, 324, 289, 257, 229, 204, 182,
                                  162,  145, 129, 115, 102, 91,  81,  72,  65,  58,  51,  46,  41,  36,  32,  29};

// Reads the low bits of v as two's complement and ignores what lies above them, so callers may
// pass a word merely shifted down. With 12 bits, 0xfff gives -1 and 0x800 gives -2048.
int32_t sext(uint32_t v, uint32_t bits) {
  const uint32_t m = 1u << (bits - 1);
  return static_cast<int32_t>((v & ((1u << bits) - 1)) ^ m) - static_cast<int32_t>(m);
}

// Read-modify-write of the bank bit alone; the other bits of the selection register keep their
// values.
void result_select(uint32_t phy_group, bool second) {
  const uint32_t off = MEAS_RESULT_GROUP[phy_group] + MEAS_RESULT_SEL;
  const uint32_t v = whal_rd(WIN_PHY0_BLOCK + off);
  if (v == kRegRefused) return;  // a refused read: the write is skipped too
  whal_reg_write_plain(WIN_PHY0_BLOCK + off, second ? (v | kResultSelBit) : (v & ~kResultSelBit));
}

}  // namespace

// Turns the tone gain code g and the backoff code v into an amplitude where 1024 is full scale. On
// the 0x4019 chip codes 0 to 3 mean 0, 6, 12 and 24 dB: g = 0, v = 1 gives entry 50, 513. On the
// others the sign of g is dropped and v halves the value: g = 6, v = 1 gives 513 >> 1 = 256.
int32_t combCal_cl_dac_tx_val(int32_t g, uint32_t v) {
  v &= 3;
  if (halphy_cal_rf_chip() == kRfChip4019) {
    const int32_t backoff = v == 0 ? 0 : 6 << (v - 1);
    int32_t n = g + kToneAmp4019Centre - backoff;
    if (n < 0) n = 0;  // g is 6 bits: n stays in 0..87 for every code
    if (n > 87) n = 87;
    return kToneAmp4019[n];
  }
  // |g| is 32 for g = -32, one past the table: bounded at its last entry.
  int32_t n = g < 0 ? -g : g;
  if (n > 31) n = 31;
  return kToneAmp[n] >> v;
}

// Reads one gain's record from the result registers. Returns 1 with out filled, or 0 with out
// untouched when k is out of range or the hardware reports an error for that gain. The DC fields
// and cl_dac_tx_val are filled only with lo_phase set.
uint32_t combCal_read_hw_meas(uint32_t phy_id, uint32_t chain, uint32_t k, uint8_t lo_phase,
                              combCal_gain_result* out) {
  if (k >= COMBCAL_MAX_GAINS) return 0;
  // t addresses the chain's own register group and p the group of the PHY's first chain, where the
  // tone and bank selection live. Indexes past the four groups fall back to group 0.
  uint32_t t = phy_id * 2 + chain, p = phy_id * 2;
  if (t > 3) t = 0;
  if (p > 3) p = 0;
  const uint32_t bo = whal_rd(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[p] + CAL_CTRL_TONE);
  const uint32_t v = bo == kRegRefused ? kBackoffRefused : (bo >> 24) & 3;
  (void)whal_rd(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[t] + CAL_CTRL_FLUSH);
  // The status word holds two error bits per gain, so gain 5 is found in bits 10 and 11 and
  // sixteen gains fill the word.
  const uint32_t status = whal_rd(WIN_PHY0_BLOCK + (CAL_CTRL_GROUP[t] + (chain == 0 ? CAL_CTRL_STATUS_CHAIN0 : CAL_CTRL_STATUS_CHAIN1)));
  const uint32_t err = (status >> (2 * k)) & 3;
  if (err != 0) {
    WLAN_LOG("HW measurement failing: gain_idx %d error_code %d", k, err);
    // Only codes with bit 0 set are latched, and then the whole code. Code 3 leaves the latch at
    // 3, which selects the alternative settings on a retry, while code 2 alone leaves no trace
    // here.
    if ((err & 1) && combCal_latch_enable) combCal_err_latch |= static_cast<uint8_t>(err);
    return 0;
  }
  // Three mantissa words, or 12 bytes, per gain.
  const uint32_t mant = MEAS_RESULT_GROUP[t] + MEAS_RESULT_MANTISSA + 12 * k;
  const uint32_t expo = MEAS_RESULT_GROUP[t] + MEAS_RESULT_MANTISSA + (phy_id == 1 ? kExpPhy1 : kExpPhy0) + 12 * k;
  // Each round reads four of the twelve values: 48 mantissa bits spread over the two banks and
  // four exponent bytes from the first bank. The bank must be set back to the first one at the
  // start of a round, because the previous round ended on the second.
  for (uint32_t r = 0; r < 3; ++r) {
    result_select(p, false);
    const uint32_t a = whal_rd(WIN_PHY0_BLOCK + mant + 4 * r);
    const uint32_t e = whal_rd(WIN_PHY0_BLOCK + expo + 4 * r);
    result_select(p, true);
    const uint32_t b = whal_rd(WIN_PHY0_BLOCK + mant + 4 * r);
    // The third mantissa straddles the banks, low 8 bits from a and high 4 from b. With a =
    // 0xab123456 and b = 0x7c the four are 0x456, 0x123, 0xcab and 0x007.
    const uint32_t m[4] = {a & 0xfff, (a >> 12) & 0xfff, (a >> 24) | ((b & 0xf) << 8), (b >> 4) & 0xfff};
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t idx = 4 * r + i;
      // I2+Q2 is a sum of squares and uses all 12 bits as magnitude; the other two quantities are
      // signed.
      out->meas_params[idx] = idx % 3 == kSum ? static_cast<int32_t>(m[i]) : sext(m[i], 12);
      out->meas_params_exp[idx] = kExpBase - static_cast<int32_t>((e >> (8 * i)) & 0xff);
    }
  }
  if (dbg4019()) {
    static constexpr const char* kSettings[4] = {"--->  AP off, DP off\n", "--->  AP off, DP on\n",
                                                 "--->  AP on, DP off\n", "--->  AP on, DP on\n"};
    WLAN_LOG("GAIN_IDX=%d:\n", k);
    for (uint32_t j = 0; j < 4; ++j) {
      const int32_t* m = out->meas_params + 3 * j;
      const int32_t* x = out->meas_params_exp + 3 * j;
      WLAN_LOG("%s", kSettings[j]);
      WLAN_LOG("---> ---> meas_params[I2-Q2]=\t0x%4x;\tmeas_params_exp[I2-Q2]=\t0x%4x;\n", m[0], x[0]);
      WLAN_LOG("---> ---> meas_params[I2+Q2]=\t0x%4x;\tmeas_params_exp[I2+Q2]=\t0x%4x;\n", m[1], x[1]);
      WLAN_LOG("---> ---> meas_params[I * Q]=\t0x%4x;\tmeas_params_exp[I * Q]=\t0x%4x;\n", m[2], x[2]);
    }
  }
  if (lo_phase) {
    // One word per gain, read once in each bank.
    const uint32_t dc = MEAS_RESULT_GROUP[t] + MEAS_RESULT_MANTISSA + kDcWords + 4 * k;
    result_select(p, false);
    const uint32_t d1 = whal_rd(WIN_PHY0_BLOCK + dc);
    result_select(p, true);
    const uint32_t d2 = whal_rd(WIN_PHY0_BLOCK + dc);
    // A range bit shared by the four DC values of the gain; when set they are doubled, so a field
    // of 0x3ff becomes -2 instead of -1.
    const uint32_t range = (d2 >> 8) & 1;
    const int32_t g = sext(d2 >> 10, 6);
    // Four 10-bit fields packed over 40 bits. The last takes its low 2 bits from d1 and its high 8
    // from d2.
    const uint32_t f[4] = {d1 & 0x3ff, (d1 >> 10) & 0x3ff, (d1 >> 20) & 0x3ff, (d1 >> 30) | ((d2 & 0xff) << 2)};
    for (uint32_t i = 0; i < 4; ++i) out->dc[i] = static_cast<int32_t>(static_cast<uint32_t>(sext(f[i], 10)) << range);
    // The amplitude that scales the TX-LO result in txlo_component. It needs the backoff code in
    // force during the measurement, which is why the tone register was read above.
    out->cl_dac_tx_val = combCal_cl_dac_tx_val(g, v);
    if (dbg4019())
      WLAN_LOG("tone_idx=%d, iq_iter_loop=%d, g_gain_idx=%d, cl_dac_tx_val=%d, tx_tone_gain=%d, dc_pilot_backoff=%d\n",
               g_tone_idx, g_iq_iter, k, out->cl_dac_tx_val, g, v == 0 ? 0 : 6 << (v - 1));
  }
  return 1;
}

// ---- seven-tap fit ------------------------------------------------------------------------------------

namespace {

// The transform's radix-2 network, unrolled at compile time. Stage S (1..5)
// pairs positions u and u + 2^(S-1) with the twiddle W^K, K = j·2^(5-S) for
// the pair's offset j in its block; each butterfly forms (c − i·s)·x[v] in
// 64 bits and gives x[u] + (t >> 12) and x[u] + (−t >> 12), which is
// ((x[u] << 12) ± t) >> 12 exactly. W^0 and W^8 (c or s 4096, the other 0)
// give the products exactly, so their butterflies are sums. A transform that
// needs only some outputs runs only the butterflies those outputs depend on,
// each with its arithmetic unchanged, so its outputs equal the full
// network's bit for bit. The stage values stay below 2^39 in magnitude for
// any 32-bit input and the products below 2^52: no step wraps.

// cos and sin of W^k, 8k steps of the sine table's 256-step turn, k in 0..15.
constexpr int32_t tw_cos(int32_t k) {
  // k = 4 is table step 32 and gives 2896; k = 12 is step 96, past the quarter turn, and gives
  // -2896.
  const int32_t s = kFftSteps / kFftN * k;
  return s <= kSinQuarter ? combCal_sin_tbl[kSinQuarter - s] : -combCal_sin_tbl[s - kSinQuarter];
}
// Past the quarter turn the sine is mirrored: k = 12 reads entry 128 - 96 = 32. For k up to 15 the
// index stays within the table.
constexpr int32_t tw_sin(int32_t k) {
  const int32_t s = kFftSteps / kFftN * k;
  return s <= kSinQuarter ? combCal_sin_tbl[s] : combCal_sin_tbl[2 * kSinQuarter - s];
}

// 64-bit parts, so that stages can add and multiply without wrapping; values are cut to 32 bits
// when the transform's outputs are taken.
struct cx {
  int64_t r, i;
};

// U and V say whether the upper and lower results are needed. Dropping one removes its arithmetic
// at compile time and leaves that position with its old value, so later stages must not read it.
template <int32_t K, bool U, bool V>
[[gnu::always_inline]] inline void butterfly(cx& u, cx& v) {
  // Both results use the old pair, so the inputs are copied before u is overwritten.
  const cx a = u, b = v;
  if constexpr (tw_sin(K) == 0 || tw_cos(K) == 0) {
    // W = 1 or −i: the product is exact, (b.r, b.i) or (b.i, −b.r).
    static_assert(K == 0 || K == kFftN / 4, "the exact twiddles");
    const cx t = K == 0 ? b : cx{b.i, -b.r};
    if constexpr (U) u = {a.r + t.r, a.i + t.i};
    if constexpr (V) v = {a.r - t.r, a.i - t.i};
  } else {
    constexpr int64_t c = tw_cos(K), s = tw_sin(K);
    // Equal magnitudes (W^4, W^12) share one product per part.
    cx t;
    if constexpr (c == s) t = {c * (b.r + b.i), c * (b.i - b.r)};
    else if constexpr (c == -s) t = {c * (b.r - b.i), c * (b.i + b.r)};
    else t = {c * b.r + s * b.i, c * b.i - s * b.r};
    if constexpr (U) u = {a.r + (t.r >> kQ12Shift), a.i + (t.i >> kQ12Shift)};
    // The product is negated before the shift, not after: for t = 1, -1 >> 12 is -1 while -(1 >>
    // 12) is 0. Subtracting the shifted value instead would change the low bit of many outputs.
    if constexpr (V) v = {a.r + (-t.r >> kQ12Shift), a.i + (-t.i >> kQ12Shift)};
  }
}

// need[S]: the positions whose stage-S value is used when the outputs in
// `out` are (need[0]: the inputs read).
struct fft_cone {
  uint32_t need[6];
};
// Walks from the outputs back to the inputs: a needed position depends on itself and on its
// partner h away. For output 0 alone, stage 4 needs positions 0 and 16, stage 3 needs 0, 8, 16 and
// 24, and the inputs are all 32.
constexpr fft_cone cone_of(uint32_t out) {
  fft_cone c{};
  c.need[5] = out;
  for (int32_t st = 5; st >= 1; --st) {
    const uint32_t h = 1u << (st - 1);
    uint32_t n = 0;
    for (uint32_t p = 0; p < kFftN; ++p)
      if (c.need[st] >> p & 1) n |= 1u << p | 1u << (p ^ h);
    c.need[st - 1] = n;
  }
  return c;
}

// Maps butterfly number B of a stage to its positions and twiddle. Stage 3 with B = 5 has h = 4
// and gives u = 9, v = 13 and k = 4. A butterfly neither of whose results is needed generates no
// code.
template <uint32_t Out, int32_t St, int32_t B>
[[gnu::always_inline]] inline void stage_butterfly(cx* x) {
  constexpr int32_t h = 1 << (St - 1);
  constexpr int32_t u = (B / h) * 2 * h + B % h, v = u + h;
  constexpr int32_t k = (B % h) << (5 - St);
  constexpr bool nu = cone_of(Out).need[St] >> u & 1, nv = cone_of(Out).need[St] >> v & 1;
  if constexpr (nu || nv) butterfly<k, nu, nv>(x[u], x[v]);
}
template <uint32_t Out, int32_t St, int32_t... B>
[[gnu::always_inline]] inline void stage(cx* x, std::integer_sequence<int32_t, B...>) {
  (stage_butterfly<Out, St, B>(x), ...);
}

// The 5-bit reversal of 0..31.
constexpr uint8_t kRev5[32] = {0, 16, 8, 24, 4, 20, 12, 28, 2, 18, 10, 26, 6, 22, 14, 30,
                               1, 17, 9,  25, 5, 21, 13, 29, 3, 19, 11, 27, 7, 23, 15, 31};

// The outputs in `Out` of the transform, x holding the conjugated spectrum
// in bit-reversed order (the positions the outputs need); other positions
// are left as they were.
//
// The butterflies run block by block, which keeps fewer values live at a
// time: stages 1 to 3 pair positions inside each block of 8 (butterflies
// 4q .. 4q + 3 of each stage for block q), so each block goes through its
// three stages before the next; stages 4 and 5 pair positions 8 apart, so
// the positions j, j + 8, j + 16 and j + 24 go through both (butterflies j
// and j + 8 of each) before the next j. Every butterfly reads only values
// of its own block or column, so the order gives the same values as stage
// by stage.
template <uint32_t Out, int32_t First, int32_t Q>
[[gnu::always_inline]] inline void block_stages(cx* x) {
  const auto b = std::integer_sequence<int32_t, 4 * Q, 4 * Q + 1, 4 * Q + 2, 4 * Q + 3>{};
  // A caller that has already formed the stage 1 sums starts at 2; running stage 1 again would
  // combine them twice.
  if constexpr (First <= 1) stage<Out, 1>(x, b);
  stage<Out, 2>(x, b);
  stage<Out, 3>(x, b);
}
template <uint32_t Out, int32_t J>
[[gnu::always_inline]] inline void column_stages(cx* x) {
  const auto b = std::integer_sequence<int32_t, J, J + kFftN / 4>{};
  stage<Out, 4>(x, b);
  stage<Out, 5>(x, b);
}
// The blocks must all be finished before the first column, since a column takes one position from
// each block.
template <uint32_t Out, int32_t First, int32_t... Q, int32_t... J>
[[gnu::always_inline]] inline void ifft32_order(cx* x, std::integer_sequence<int32_t, Q...>,
                                                std::integer_sequence<int32_t, J...>) {
  (block_stages<Out, First, Q>(x), ...);
  (column_stages<Out, J>(x), ...);
}
// From stage `First` on (2: x holds the outputs of stage 1).
template <uint32_t Out, int32_t First = 1>
[[gnu::always_inline]] inline void ifft32_outputs(cx x[kFftN]) {
  ifft32_order<Out, First>(x, std::make_integer_sequence<int32_t, kFftN / 8>{},
                           std::make_integer_sequence<int32_t, kFftN / 4>{});
}


// The clock times 10000, from 3 << a and 20 << bandwidth class. Code 0 with class 0 gives 60,
// returned as 600000; code 1 with class 2 reaches 480, and higher combinations are held there.
int64_t sample_clock_scaled(uint32_t bw_class) {
  const uint32_t v = whal_rd(WIN_PHY0_BLOCK + PHY_CLK_SEL);
  const uint32_t a = v == kRegRefused ? kClkRefused : (v & 3);
  const int64_t c = (int64_t{3} << a) * (int64_t{20} << (bw_class & 3));
  return c > kMaxClock ? kMaxClockScaled : c * 10000;
}

// Transform bins of the taps 0..6, and the bits of those bins.
constexpr uint8_t kTapBins[COMBCAL_TAPS] = {3, 2, 1, 0, 31, 30, 29};
// Bins 0 to 3 and 29 to 31 give 0xe000000f. As a template argument it limits the network to the
// butterflies these seven outputs need.
constexpr uint32_t tap_mask() {
  uint32_t m = 0;
  for (uint8_t b : kTapBins) m |= 1u << b;
  return m;
}

// The spectrum of a slot by bins, f0 the tone bin: real bin j and 32 − j
// (j = 1..16) hold mAvg + r·mCurv with r = j − f0 held to 0..7; with
// d = min(j, 16 − j), imaginary bins j and 16 − j (j = 1..8) hold −e_d and
// bins 32 − j and 16 + j hold e_d, e_d = min(d, f0)·pSlope + max(d − f0, 0)·pStep
// (the ramps ±pSlope·j from bins 0 and 16, continued from P = −f0·pSlope by
// pStep); bin 0 and the imaginary bin 16 are 0. Each word is taken as 32
// bits, as the transform reads it.
struct fit_shape {
  uint8_t ramp[kFftN / 2 + 1];  // r of real bin j
  uint8_t f;                    // e_d grows by pSlope up to d = f, by pStep after
};

// Precomputes what depends on the tone bin alone, so the slots of a fit share it. With f = 2 the
// ramp is 0 up to bin 2, 1 at bin 3 and stays at 7 from bin 9 on. Entry 0 is unused because bin 0
// is zero.
fit_shape shape_of(int32_t f) {
  fit_shape sh{};
  for (int32_t j = 1; j <= kFftN / 2; ++j) {
    const int32_t r = j - f;
    sh.ramp[j] = static_cast<uint8_t>(r < 0 ? 0 : r > 7 ? 7 : r);
  }
  sh.f = static_cast<uint8_t>(f);
  return sh;
}

// Stage 1 of the transform on the slot's spectrum, written straight from the
// spectrum. Stage 1 adds and subtracts positions 2b and 2b + 1, which hold
// bins k = rev(2b) (0..15) and k + 16, with the twiddle 1. As the transform
// takes them (x = (X[k], −X[32 + k])), bin k + 16 holds the real value of
// bin 16 − k and, with d = min(k, 16 − k), the imaginary value −e_d where
// bin k holds e_d as 32 bits (e_d itself unless e_d is −2^31, which it
// negates to 2^31). So position 2b gets (R_k + R_16−k, pos_d + neg_d) and
// 2b + 1 gets (R_k − R_16−k, pos_d − neg_d) with R the real bins and pos_d,
// neg_d the two imaginary words; bin 0 (0) pairs with bin 16 (R_16, 0). The
// sums are those of the butterflies, in the same 64 bits.
struct slot_stage1 {
  // Borrowed pointers: ramp belongs to the caller's fit_shape and re to a local array of
  // put_stage1, so the struct must not outlive that call.
  const uint8_t* ramp;
  const int64_t* re;                                 // re[r] = mAvg + r·mCurv as 32 bits
  // Entries 1 to 8 are filled and read; entry 0 stays unset because bin 0 has its own branch in
  // put_stage1_pair.
  int64_t zsum[kMaxF0 + 1], zdiff[kMaxF0 + 1];       // pos_d + neg_d, pos_d − neg_d
  int64_t real(int32_t j) const { return re[ramp[j]]; }
};

// Writes positions 2B and 2B + 1 for one B. Together the sixteen values of B cover the whole
// array, which is why fit_slots can leave x uninitialised.
template <int32_t B>
[[gnu::always_inline]] inline void put_stage1_pair(const slot_stage1& p, cx x[kFftN]) {
  constexpr int32_t k = kRev5[2 * B];
  static_assert(kRev5[2 * B + 1] == k + kFftN / 2, "stage 1 pairs bins k and k + 16");
  if constexpr (k == 0) {
    const int64_t r16 = p.real(kFftN / 2);
    x[2 * B] = {r16, 0};
    x[2 * B + 1] = {-r16, 0};
  } else {
    // Imaginary bins are mirrored around 8, so bins 3 and 13 both use d = 3. For k from 1 to 15, d
    // lies in 1 to 8.
    constexpr int32_t d = k < kFftN / 2 - k ? k : kFftN / 2 - k;
    const int64_t a = p.real(k), b = p.real(kFftN / 2 - k);
    x[2 * B] = {a + b, p.zsum[d]};
    x[2 * B + 1] = {a - b, p.zdiff[d]};
  }
}

// e_d as 32 bits is the running sum of its steps, each taken modulo 2^32.
template <int32_t D>
[[gnu::always_inline]] inline void put_ramp_step(slot_stage1& p, uint32_t& e, uint32_t up, uint32_t on, int32_t f) {
  // Steps must run in order of D since e accumulates. With f = 2, up = 5 and on = 3 it takes the
  // values 5, 10, 13, 16 and so on.
  e += D <= f ? up : on;
  const int64_t neg = -static_cast<int64_t>(static_cast<int32_t>(e));
  const int64_t pos = -static_cast<int64_t>(static_cast<int32_t>(0u - e));
  // For ordinary e the two words are e and -e, so the sum is 0 and the difference 2e. At e = -2^31
  // both are +2^31, and the sum becomes 2^32.
  p.zsum[D] = pos + neg;
  p.zdiff[D] = pos - neg;
}

template <int32_t... D>
[[gnu::always_inline]] inline void put_ramps(slot_stage1& p, int64_t p_slope, int64_t p_step, int32_t f,
                                             std::integer_sequence<int32_t, D...>) {
  // Reduced to 32 bits once here, so that the running sum wraps in unsigned arithmetic.
  const uint32_t up = static_cast<uint32_t>(static_cast<uint64_t>(p_slope));
  const uint32_t on = static_cast<uint32_t>(static_cast<uint64_t>(p_step));
  uint32_t e = 0;
  (put_ramp_step<D + 1>(p, e, up, on, f), ...);
}

template <int32_t... B>
[[gnu::always_inline]] inline void put_stage1(const fit_shape& sh, int64_t m_avg, int64_t m_curv, int64_t p_slope,
                                              int64_t p_step, cx x[kFftN], std::integer_sequence<int32_t, B...>) {
  int64_t re[8];
  int64_t v = m_avg;
  // v grows in 64 bits and is cut to 32 per entry. Eight entries are enough because shape_of holds
  // the ramp index at 7.
  for (int32_t r = 0; r < 8; ++r, v += m_curv) re[r] = wrap32(v);
  slot_stage1 p;
  p.ramp = sh.ramp;
  p.re = re;
  put_ramps(p, p_slope, p_step, sh.f, std::make_integer_sequence<int32_t, kMaxF0>{});
  (put_stage1_pair<B>(p, x), ...);
}

// Taps 0..6: rdiv32 of the transform's bins 3, 2, 1, 0, 31, 30, 29, each bin
// taken as 32 bits.
template <int32_t... T>
[[gnu::always_inline]] inline void put_taps(const cx x[kFftN], int32_t mag[COMBCAL_TAPS], int32_t phs[COMBCAL_TAPS],
                                            std::integer_sequence<int32_t, T...>) {
  ((mag[T] = wrap32(rdiv32(wrap32(x[kTapBins[T]].r))),
    phs[T] = wrap32(rdiv32(wrap32(x[kTapBins[T]].i)))),
   ...);
}

// The taps of `n` slots from the four tones' corrections (mag[t][s], phs[t][s]
// of tone t and slot s). One copy of the unrolled network serves both
// directions.
// rdiv by one divisor for every slot, its sign and zero check taken once:
// n / d rounded to the nearest, halves up, for |n| below 2^62.
struct fit_divisor {
  int64_t m;  // |d|, 1 for 0
  bool neg;
  explicit fit_divisor(int64_t d) : m(d == 0 ? 1 : d < 0 ? -d : d), neg(d < 0) {}
  // Rounds halves towards plus infinity for either sign: 7 / 2 gives 4 and -7 / 2 gives -3. C++
  // division truncates, so a negative remainder is first moved to the floor form; comparing r with
  // m - r avoids doubling r.
  int64_t rdiv(int64_t n) const {
    if (neg) n = -n;
    int64_t q = n / m, r = n % m;
    if (r < 0) --q, r += m;
    return r >= m - r ? q + 1 : q;
  }
};

// Models each slot by a level and a bend in magnitude and by two slopes in phase, then turns that
// spectrum into taps. In the tone order used here tones 0 and 3 are the inner pair and 1 and 2 the
// outer pair. The pointers give per-tone rows indexed by slot; n slots are read and written.
void fit_slots(const fit_shape& sh, fit_divisor d1, fit_divisor d2, uint32_t n, const int32_t* const mag[COMBCAL_FIT_TONES],
               const int32_t* const phs[COMBCAL_FIT_TONES], int32_t (*mag_taps)[COMBCAL_TAPS],
               int32_t (*phs_taps)[COMBCAL_TAPS]) {
  for (uint32_t s = 0; s < n; ++s) {
    const int64_t m0 = mag[0][s], m1 = mag[1][s], m2 = mag[2][s], m3 = mag[3][s];
    const int64_t p0 = phs[0][s], p1 = phs[1][s], p2 = phs[2][s], p3 = phs[3][s];
    // The inner pair sets the level, the outer pair the bend. With inner magnitudes 100 and 120,
    // outer 150 and 150 and d2 = 2, m_avg is 110 and m_curv 20, so for a tone bin of 2 the
    // spectrum is 110 there and 150 at bin 4, the outer tone.
    const int64_t m_avg = rdiv2(m0 + m3);
    const int64_t p_avg = rdiv2(p0 + p3);
    // Odd part of the phase. p0 = 40 and p3 = -40 with d1 = 4 give a slope of -20, so bin 2 holds
    // 40, the phase of tone 0. p_avg is kept out of the spectrum and goes straight into the centre
    // tap.
    const int64_t p_slope = d1.rdiv(p3 - p0);
    const int64_t m_curv = d2.rdiv(rdiv2(m1 + m2) - m_avg);
    const int64_t p_step = rdiv2(d2.rdiv(p0 - p1) + d2.rdiv(p2 - p3));
    cx x[kFftN];
    put_stage1(sh, m_avg, m_curv, p_slope, p_step, x, std::make_integer_sequence<int32_t, kFftN / 2>{});
    // Starts at stage 2, because put_stage1 has written the stage 1 sums rather than the spectrum
    // itself.
    ifft32_outputs<tap_mask(), 2>(x);
    put_taps(x, mag_taps[s], phs_taps[s], std::make_integer_sequence<int32_t, COMBCAL_TAPS>{});
    // Must follow put_taps, which writes the same entry from transform bin 0.
    phs_taps[s][3] = wrap32(p_avg);  // the centre phase tap is the plain average
  }
}

// Converts tone spacings to transform bins. Tones 12, 24, -24, -12 at a scaled clock of 600000
// give d1 = 4, d2 = 2 and f0 = 2. Doubling both the tones and the clock leaves these unchanged, so
// wider channels reuse the same shape until the clock reaches its cap.
template <uint32_t Slots>
void fit_dir(const int16_t tones[4], uint32_t bw_class, combCal_fit_dir<Slots>* d) {
  const int64_t cs = sample_clock_scaled(bw_class);
  const int64_t d1 = rdiv((int64_t{tones[0]} - tones[3]) * 100000, cs);
  const int64_t d2 = rdiv((int64_t{tones[3]} - tones[2]) * 100000, cs);
  int64_t f0 = rdiv(int64_t{tones[0]} * 100000, cs);
  // The spectrum's ramps fit only for tone bins 0..8 (every tone list does).
  if (f0 < 0) f0 = 0;
  // Bins above 8 would index past the zsum and zdiff tables of slot_stage1.
  if (f0 > kMaxF0) f0 = kMaxF0;
  const int32_t* const mag[COMBCAL_FIT_TONES] = {d->mag[0], d->mag[1], d->mag[2], d->mag[3]};
  const int32_t* const phs[COMBCAL_FIT_TONES] = {d->phs[0], d->phs[1], d->phs[2], d->phs[3]};
  fit_slots(shape_of(static_cast<int32_t>(f0)), fit_divisor(d1), fit_divisor(d2), Slots, mag, phs, d->mag_taps, d->phs_taps);
}

}  // namespace

// Full 32-point transform: in holds 32 real words followed by 32 imaginary ones. The input is
// conjugated and run through the forward network, so re and im are the conjugate of the inverse
// transform, without the 1/32 factor. A lone in[0] = 32 gives re = 32 and im = 0 in every
// position.
void combCal_ifft32(const int32_t in[64], int32_t re[32], int32_t im[32]) {
  cx x[kFftN];
  // The network takes its inputs in bit-reversed order. Negating in 64 bits keeps an imaginary
  // word of -2^31 exact.
  for (uint32_t p = 0; p < kFftN; ++p) x[p] = {in[kRev5[p]], -static_cast<int64_t>(in[kFftN + kRev5[p]])};
  ifft32_outputs<0xffffffffu>(x);
  for (uint32_t i = 0; i < kFftN; ++i) {
    re[i] = wrap32(x[i].r);
    im[i] = wrap32(x[i].i);
  }
}

// Needs tones, bw_class and the four per-tone rows of the direction filled in; tx and rx are
// fitted independently and may be run in either order.
void combCal_fit_tx_taps(combCal_fit_chain* c) { fit_dir(c->tones, c->bw_class, &c->tx); }
void combCal_fit_rx_taps(combCal_fit_chain* c) { fit_dir(c->tones, c->bw_class, &c->rx); }

// ---- calibration mode, loopback, tones and the hardware measurement -----------------------------------

#include "os/cmnos_assert.h"
#include "tovu.h"

// Settings shared by the steps of a run. combCal_run_cal fills it, and chain, gain_mask,
// first_tone, lo_phase and lo_iters are changed again while the run moves along.
WLAN_BSS combCal_run_cfg_rec combCal_run_cfg;
// Per-tone results, indexed by chain, tone and then RX gain index. assign_slots later places the
// values to be written in slots of these same arrays, so after it the last index means a table
// slot.
WLAN_BSS combCal_tone_cfg_rec combCal_tone_cfg;
// Failed gain reads of the chain being measured. combCal_run_cal resets it per chain and copies it
// to combCal_chain_failures for the check before storing.
WLAN_BSS uint32_t combCal_fail_count;
WLAN_BSS uint32_t combCal_meas_count;
// Set for a second attempt when the latch held 3; it changes the loop code and two auxiliary bits
// during the TX-LO iterations.
WLAN_BSS uint8_t combCal_retry_flag;
// The two ends of the gain range as read back on entering calibration mode. They may be in either
// order, which combCal_select_gains sorts out.
WLAN_BSS int32_t combCal_gain_limit[2];
WLAN_BSS uint8_t combCal_rxbb_sets[COMBCAL_RX_GAINS];
// While 1, the two write functions also copy their words into the calibration database. It is
// raised just around final writes, so that intermediate corrections from the iterations do not get
// stored.
WLAN_BSS uint8_t combCal_caldb_store;
// Correction slot, 10 to 15, of each receive gain table entry. Built by combCal_build_rxiq_mapping
// and merged into the gain table registers.
WLAN_BSS uint32_t combCal_rxiq_mapping[64];
// Correction slot of each RX gain index, the software copy of the hardware nibble map.
// combCal_run_tone_iterations uses it to put an RX result in the table position the hardware will
// read.
WLAN_BSS uint8_t combCal_gain_slot_map[COMBCAL_RX_GAINS];
WLAN_BSS uint32_t combCal_restored_words[COMBCAL_TAPS * COMBCAL_MAX_GAINS];

namespace {

// Bound for the accumulated sums, which carry 6 more fractional bits than the table coefficients;
// iq_coeff removes them.
constexpr int32_t kIqClamp = 16383;

uint32_t bits(uint32_t v, uint32_t lo, uint32_t width) { return (v >> lo) & ((1u << width) - 1); }

// Register group of a PHY and chain: PHY 1, chain 0 is group 2. Out-of-range pairs use group 0,
// which keeps the table lookups in bounds.
uint32_t tidx(uint32_t phy, uint32_t chain) {
  const uint32_t t = phy * 2 + chain;
  return t > 3 ? 0 : t;
}
uint32_t pidx(uint32_t phy) { return tidx(phy, 0); }
bool chip_is(uint32_t id) { return halphy_cal_rf_chip() == id; }
bool single_chain_chip() {
  const uint32_t c = halphy_cal_rf_chip();
  return c == COMBCAL_RF_4002 || c == COMBCAL_RF_4007 || c == COMBCAL_RF_4019;
}
int32_t clamp(int32_t v, int32_t lim) { return v > lim ? lim : v < -lim ? -lim : v; }
// The accumulated IQ value in 9-bit coefficient units: sum / 64 to nearest.
int32_t iq_coeff(int32_t acc) { return static_cast<int32_t>(rdiv64(acc)); }

// Filled by combCal_enter_cal_mode and read back by combCal_exit_cal_mode. There is one copy, so a
// second enter before the exit would save calibration settings over the original ones.
struct save_area {
  halphy_phy_handle* phy;
  uint8_t phy_id;
  uint32_t meas140_b31, cal870_b27, cal28_b0, cal2c_b18, cal28_b3, aux4_b13, aux4_b0;
  uint32_t aux8_b31, aux8_b6, aux8_b8, aux16_b23, clk50_lo, clk50_hi, meas_c0, loopsel;
};
WLAN_BSS save_area combCal_save_area;

// The run's TX-LO and IQ write records of the current tone.
WLAN_BSS combCal_txlo_record g_lo_rec;
// Kept between iterations of a tone: each write sends the whole table, including gains whose sums
// did not change this time.
WLAN_BSS combCal_iq_record g_tx_rec, g_rx_rec;
// Destination for table read-backs; its contents are overwritten by each dump.
WLAN_BSS combCal_iq_record g_dump_rec;
WLAN_BSS combCal_txlo_record g_lo_dump;
WLAN_BSS int32_t g_lo_limit;
WLAN_BSS int32_t g_acc_lo[2][COMBCAL_MAX_GAINS];
WLAN_BSS int32_t g_acc_tx[2][COMBCAL_MAX_GAINS];
WLAN_BSS int32_t g_acc_rx[2][COMBCAL_RX_GAINS];
WLAN_BSS uint8_t g_meas_rx_gain[COMBCAL_MAX_GAINS];

// Held to the array size, since the result arrays are indexed with it.
uint32_t cfg_gain_count() {
  const uint32_t n = combCal_run_cfg.meas_cfg[1];
  return n > COMBCAL_MAX_GAINS ? COMBCAL_MAX_GAINS : n;
}

// The RX gain index of each gain of the measurement gain list (bits 0-4, at most 24).
void read_meas_rx_gains(uint32_t chain, uint8_t out[COMBCAL_MAX_GAINS]) {
  // The gain lists of chain 0 and chain 1 sit at different offsets within their groups.
  const uint32_t base = CAL_CTRL_GROUP[tidx(combCal_run_cfg.phy_id, chain)] + (chain == 0 ? 0xa14 : 0x8d4);
  for (uint32_t k = 0; k < COMBCAL_MAX_GAINS; ++k) {
    const uint32_t r = whal_rd(WIN_PHY0_BLOCK + base + 4 * k) & 0x1f;
    out[k] = static_cast<uint8_t>(r > 24 ? 24 : r);
  }
}

}  // namespace

// Resets the tone record, including the results of an earlier attempt, and picks the tone list.
// Four tones allow the seven-tap fit. For bandwidth class 0 they need a board bit; without it a
// single tone is measured and the fit flags stay 0.
void combCal_init_tone_cfg(void) {
  combCal_tone_cfg_rec& t = combCal_tone_cfg;
  memset(&t, 0, sizeof t);
  t.phy_id = combCal_run_cfg.phy_id;
  t.is_2g = combCal_run_cfg.is_2g;
  t.bw_class = combCal_run_cfg.bw_class;
  t.gain_step = 2;
  // The order is inner positive, outer positive, outer negative, inner negative. fit_dir and
  // combine_chain address tones by these positions, so a new list has to follow the same order.
  static constexpr int16_t k20[4] = {12, 24, -24, -12}, k40[4] = {24, 48, -48, -24}, k80[4] = {48, 96, -96, -48};
  const int16_t* list = nullptr;
  if (t.bw_class == 0) {
    if (halphy_cal_board_byte(519) & (1u << 5)) list = k20;
  } else {
    list = t.bw_class == 1 ? k40 : k80;
  }
  if (list) {
    memcpy(t.tones, list, sizeof t.tones);
    t.tone_count = 4;
    t.fit_tx = t.fit_rx = 1;
  } else {
    t.tones[0] = 6;
    t.tone_count = 1;
  }
}

namespace {
// Reads the gain entries from `first` on out of the receive gain table at
// `tbl` (the word and its baseband set) and programs all 25 gain words of
// chain group p's calibration control.
void load_rxbb_gain_words(uint32_t p, uint32_t tbl, uint32_t first, uint16_t (&words)[COMBCAL_RX_GAINS]) {
  // Two gain entries share a register, so entry i is half i & 1 of word i / 2. Starting at first
  // leaves the caller's fixed entries in place.
  for (uint32_t i = first; i < COMBCAL_RX_GAINS; ++i) {
    const uint32_t w = RXGAIN_ENTRY[i & 1].get(whal_rd(WIN_PHY0_BLOCK + (tbl + 4 * (i / 2))));
    // The low 12 bits are the gain word, the next 4 the baseband set.
    words[i] = static_cast<uint16_t>(w & 0xfff);
    combCal_rxbb_sets[i] = static_cast<uint8_t>((w >> 12) & 0xf);
  }
  // Twelve registers take entries 0 to 23 in pairs; the 25th entry has a register of its own.
  for (uint32_t j = 0; j < 12; ++j)
    whal_wr_keep(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[p] + CAL_CTRL_GAIN_WORDS + 4 * j, CAL_CTRL_GAIN_WORD_KEEP,
                 CAL_CTRL_GAIN_WORD_LO.make(words[2 * j]) | CAL_CTRL_GAIN_WORD_HI.make(words[2 * j + 1]));
  whal_wr(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[p] + CAL_CTRL_GAIN_WORD24, words[24]);
}
}  // namespace

// Builds the 25 gain words for the measurement. In the 2 GHz case the first four are fixed words
// with set 10 and the rest come from the receive gain table; otherwise all of them come from the
// table.
void combCal_set_txiq_rxbb_gain_tbl(void) {
  const combCal_run_cfg_rec& c = combCal_run_cfg;
  const uint32_t p = pidx(c.phy_id);
  uint16_t words[COMBCAL_RX_GAINS] = {};
  uint32_t first = 0;
  if (c.is_2g) {
    static constexpr uint16_t kFixed[4] = {0, 2, 4, 19};
    for (uint32_t i = 0; i < 4; ++i) {
      words[i] = kFixed[i];
      combCal_rxbb_sets[i] = 10;
    }
    first = 4;
  }
  // The RX gain table: the alternative table when its band bit is set.
  const uint32_t size_reg = whal_rd(WIN_PHY0_BLOCK + RXGAIN_TBL_GROUP[p] + 0x44);
  // A refused read selects the regular table, since its bits would otherwise look like a band
  // flag.
  const bool alt = size_reg != kRegRefused && ((size_reg >> (c.is_2g ? 24 : 25)) & 1);
  uint32_t tbl = RXGAIN_TBL_GROUP[p] + 0x300;
  if (alt) {
    // combCal_update_rx_gain_table picks its table by the same rule. The two must agree, because
    // the gain words read here and the slot numbers written there belong to the same entries.
    const bool ga = halphy_cal_soc_group_a();
    const uint32_t off = (c.phy_id == 0 && !ga) ? 0x200 : 0x500;
    tbl = (ga ? RXGAIN_TBL_GROUP[p] : RXGAIN_TBL_GROUP[p + 1]) + off;
  }
  load_rxbb_gain_words(p, tbl, first, words);
}

// The 0x4019 variant: eight fixed words in the 2 GHz case and five otherwise, all with set 0, and
// one table per band at a fixed offset.
void combCal_set_txiq_rxbb_gain_tbl_pember(void) {
  const combCal_run_cfg_rec& c = combCal_run_cfg;
  const uint32_t p = pidx(c.phy_id);
  uint16_t words[COMBCAL_RX_GAINS] = {};
  static constexpr uint16_t kFixed[8] = {0, 2, 4, 19, 0, 2, 4, 19};
  const uint32_t first = c.is_2g ? 8 : 5;
  for (uint32_t i = 0; i < first; ++i) {
    words[i] = kFixed[i];
    combCal_rxbb_sets[i] = 0;
  }
  const uint32_t tbl = c.is_2g ? 0x400 : 0x600;
  load_rxbb_gain_words(p, tbl, first, words);
  WLAN_LOG("RXFE_REG_MAP_BB_TXIQCAL_RXBB_GAIN_TBL:  idx = 24, gain_word = 0x%8x\n", words[24]);
}

// Saves the fields that calibration changes and sets the chip up for loopback measurements. The
// PHY is made inactive before the rest, and a field is read into the save area before it is
// overwritten. combCal_exit_cal_mode must follow to undo it.
void combCal_enter_cal_mode(void) {
  const combCal_run_cfg_rec& c = combCal_run_cfg;
  save_area& s = combCal_save_area;
  const uint32_t p = pidx(c.phy_id);
  const uint32_t cal = CAL_CTRL_GROUP[p], meas = MEAS_CTRL_GROUP[p], aux = CAL_AUX_GROUP[p];
  const bool p19 = chip_is(COMBCAL_RF_4019);
  // The PHY inactive and the run configuration saved.
  s.phy = c.phy;
  s.phy_id = c.phy_id;
  halphy_cal_set_phy_active(c.phy, 0);
  (void)halphy_cal_support_op(1, &combCal_run_cfg, &combCal_save_area);
  // Saved bits and the correction routing of the measurement.
  s.meas140_b31 = MEAS_CTRL_140_B31.get(whal_rd(WIN_PHY0_BLOCK + meas + MEAS_CTRL_140));
  s.cal870_b27 = CAL_CTRL_DELTA_B27.get(whal_rd(WIN_PHY0_BLOCK + cal + CAL_CTRL_DELTA));
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_DELTA, CAL_CTRL_DELTA_BITS & ~CAL_CTRL_DELTA_B27.mask(), CAL_CTRL_DELTA_B27.mask());
  // RX correction is switched off for the measurement, so that the receiver's own error shows up
  // in the results.
  s.cal28_b0 = CAL_CTRL_RX_CORR_EN.get(whal_rd(WIN_PHY0_BLOCK + cal + CAL_CTRL_RX_CORR));
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_RX_CORR, CAL_CTRL_RX_CORR_BITS & ~CAL_CTRL_RX_CORR_EN.mask(), 0);
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE, ~(CAL_CTRL_TONE_TX_CORR.mask() | CAL_CTRL_TONE_CLEARED.mask()), CAL_CTRL_TONE_TX_CORR.mask());
  if (p19) {
    whal_wr_bits(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE, 0, 6, 0x3e, 0xc00000);
    whal_wr_bits(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE, 6, 6, 0x36);
    whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE, 0x833fffff, 0x68000000);
  }
  s.cal2c_b18 = CAL_CTRL_2C_CAL.get(whal_rd(WIN_PHY0_BLOCK + cal + CAL_CTRL_2C));
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_2C, CAL_CTRL_2C_KEPT.mask(), CAL_CTRL_2C_CAL.mask());
  s.cal28_b3 = CAL_CTRL_RX_CORR_FLAG9.get(whal_rd(WIN_PHY0_BLOCK + cal + CAL_CTRL_RX_CORR));
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_RX_CORR, CAL_CTRL_RX_CORR_BITS & ~CAL_CTRL_RX_CORR_FLAG9.mask(),
               CAL_CTRL_RX_CORR_FLAG9.make(c.chan_flag9));
  {
    const uint32_t v = whal_rd(WIN_PHY0_BLOCK + aux + CAL_AUX_4);
    s.aux4_b13 = CAL_AUX_4_B13.get(v);
    s.aux4_b0 = CAL_AUX_4_B0.get(v);
    whal_wr_keep(WIN_PHY0_BLOCK + aux + CAL_AUX_4, ~CAL_AUX_4_B0.mask(), 0);
  }
  {
    const uint32_t v = whal_rd(WIN_PHY0_BLOCK + aux + CAL_AUX_8);
    s.aux8_b31 = CAL_AUX_8_B31.get(v);
    s.aux8_b6 = CAL_AUX_8_B6.get(v);
    s.aux8_b8 = CAL_AUX_8_B8.get(v);
    // Three separate writes to one register: one sets a bit, two clear a bit, and each keeps the
    // other bits as they are.
    whal_wr_keep(WIN_PHY0_BLOCK + aux + CAL_AUX_8, ~0u, CAL_AUX_8_B31.mask());
    whal_wr_keep(WIN_PHY0_BLOCK + aux + CAL_AUX_8, ~CAL_AUX_8_B6.mask(), 0);
    whal_wr_keep(WIN_PHY0_BLOCK + aux + CAL_AUX_8, ~CAL_AUX_8_B8.mask(), 0);
  }
  s.aux16_b23 = CAL_AUX_16_F23.get(whal_rd(WIN_PHY0_BLOCK + aux + CAL_AUX_16));
  // The TXIQ receive-baseband gain table.
  if (p19) combCal_set_txiq_rxbb_gain_tbl_pember();
  else combCal_set_txiq_rxbb_gain_tbl();
  // Clock, measurement and calibration set-up.
  s.clk50_lo = PHY_RX_CHAIN_SEL_MASK.get(whal_rd(WIN_PHY0_BLOCK + PHY_RX_CHAIN_SEL));
  whal_wr_keep(WIN_PHY0_BLOCK + PHY_RX_CHAIN_SEL, 0x30, p19 ? 1 : 3);
  whal_wr_keep(WIN_PHY0_BLOCK + meas + MEAS_CTRL_C8, MEAS_CTRL_C8_BITS & ~MEAS_CTRL_C8_F3.mask(), MEAS_CTRL_C8_F3.make(p19 ? 1 : 2));
  // The field is the inverse of bit 0 of meas_cfg[2]: the value 2 has bit 0 clear and so writes 1.
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS, CAL_CTRL_MEAS_BITS & ~CAL_CTRL_MEAS_INV.mask(),
               CAL_CTRL_MEAS_INV.make((c.meas_cfg[2] & 1u) ^ 1u));
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS, CAL_CTRL_MEAS_BITS, CAL_CTRL_MEAS_B8.mask());
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS, CAL_CTRL_MEAS_BITS & ~CAL_CTRL_MEAS_F9.mask(), 0);
  // Save the clock, measurement and loop-select fields.
  s.clk50_hi = PHY_RX_CHAIN_SEL_LOOPBACK.get(whal_rd(WIN_PHY0_BLOCK + PHY_RX_CHAIN_SEL));
  // This and the two saves beside it belong to selections that combCal_setup_loopback changes per
  // chain, so they must be taken before the first tone.
  s.meas_c0 = bits(whal_rd(WIN_PHY0_BLOCK + meas + 0xc0), 0, 2);
  s.loopsel = bits(whal_rd(RF_RET_REG), 0, 6);
  if (p19) whal_wr_keep(RFA_CHAIN0_PATH_MODE, 0xf0, 1);
  // TX-LO correction form of the measurement.
  if (c.txlo_mode == 1) {
    // Mode 1 applies the TX-LO correction in the analog path and turns the digital one off; the
    // other branch does the reverse. The solver's limit in combCal_run_tone_iterations follows the
    // same mode.
    whal_wr_keep(WIN_PHY0_BLOCK + meas + MEAS_CTRL_TXLO, ~0u, MEAS_CTRL_TXLO_ANA.mask());
    whal_wr_keep(WIN_PHY0_BLOCK + meas + MEAS_CTRL_TXLO, ~(MEAS_CTRL_TXLO_DIG.mask() | MEAS_CTRL_TXLO_B31.mask()), 0);
    whal_wr_keep(WIN_PHY0_BLOCK + meas + MEAS_CTRL_TXLO, ~0u, MEAS_CTRL_TXLO_B7.mask());
    whal_wr_keep(WIN_PHY0_BLOCK + meas + MEAS_CTRL_TXLO, ~MEAS_CTRL_TXLO_B6.mask(), 0);
  } else {
    whal_wr_keep(WIN_PHY0_BLOCK + meas + MEAS_CTRL_TXLO, ~MEAS_CTRL_TXLO_ANA.mask(), 0);
    whal_wr_keep(WIN_PHY0_BLOCK + meas + MEAS_CTRL_TXLO, ~MEAS_CTRL_TXLO_B31.mask(), 0);
    whal_wr_keep(WIN_PHY0_BLOCK + meas + MEAS_CTRL_TXLO, ~0u, MEAS_CTRL_TXLO_DIG.mask());
    whal_wr_keep(WIN_PHY0_BLOCK + meas + MEAS_CTRL_TXLO, ~0u, MEAS_CTRL_TXLO_B7.mask());
    whal_wr_keep(WIN_PHY0_BLOCK + meas + MEAS_CTRL_TXLO, ~0u, MEAS_CTRL_TXLO_B6.mask());
  }
  // The LO phase and the fields of 0x86c.
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_LOOP, CAL_CTRL_LOOP_LO_PHASE, c.lo_phase, CAL_CTRL_LOOP_B0.mask());
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_LOOP, ~0u, CAL_CTRL_LOOP_B31.mask());
  // On the other chips the first limit is not written and keeps its present value, which is why
  // both limits are read back below.
  if (p19) whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_LOOP, CAL_CTRL_LOOP_LIMIT0, 0x2f, CAL_CTRL_LOOP_B0.mask());
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_LOOP, CAL_CTRL_LOOP_LIMIT1, p19 ? 0x22 : 0x21, CAL_CTRL_LOOP_B0.mask());
  {
    const uint32_t v = whal_rd(WIN_PHY0_BLOCK + cal + CAL_CTRL_LOOP);
    // The field is offset by 64: 0x2f means -17, 0x22 means -30 and 0x21 means -31.
    combCal_gain_limit[0] = static_cast<int32_t>(CAL_CTRL_LOOP_LIMIT0.get(v)) - 64;
    combCal_gain_limit[1] = static_cast<int32_t>(CAL_CTRL_LOOP_LIMIT1.get(v)) - 64;
  }
  // The auxiliary and calibration fields.
  whal_wr_bits(WIN_PHY0_BLOCK + aux + 0, 22, 4, 3);
  whal_wr_bits(WIN_PHY0_BLOCK + aux + 0, 18, 4, 5);
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_LOOP, CAL_CTRL_LOOP_F19, 5, CAL_CTRL_LOOP_B0.mask());
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_LOOP, CAL_CTRL_LOOP_F23, 0x7f, CAL_CTRL_LOOP_B0.mask());
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_DELTA, 0x1fff703f, p19 ? 0xc00 : 0xc40);
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_DELTA, 0x1ffc0fff, 0);
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_DELTA, 0x1803ffff, 0x11c0000);
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_DELTA, 0x1fff7fc0, p19 ? 0x30 : 0x20);
  whal_wr_bits(WIN_PHY0_BLOCK + cal + 0x874, 25, 3, 5);
  whal_wr_bits(WIN_PHY0_BLOCK + cal + 0x874, 4, 5, 0);
  // The hardware takes the number of gains minus one.
  whal_wr_bits(WIN_PHY0_BLOCK + cal + 0x874, 9, 5, (c.meas_cfg[1] - 1u) & 31u);
  // Tone backoff.
  const uint32_t f = uint32_t{halphy_cal_board_byte(36)} | uint32_t{halphy_cal_board_byte(37)} << 8 |
                     uint32_t{halphy_cal_board_byte(38)} << 16 | uint32_t{halphy_cal_board_byte(39)} << 24;
  const uint32_t b = halphy_cal_board_byte(498);
  // Backoff code 1 unless the board data overrides it. An override needs the band's enable bit and
  // a nonzero code in byte 498: bits 2-3 for the 5 GHz case, bits 0-1 for 2 GHz. A byte of 0x0c
  // thus gives code 3 at 5 GHz and no change at 2 GHz.
  uint32_t backoff = 1;
  if (!c.is_2g && (f >> 26 & 1) && (b >> 2 & 3)) backoff = b >> 2 & 3;
  else if (c.is_2g && (f >> 25 & 1) && (b & 3)) backoff = b & 3;
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE, CAL_CTRL_TONE_BACKOFF, backoff, CAL_CTRL_TONE_CLEARED.mask());
  // Calibration block fields at 0x87c.
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS, CAL_CTRL_MEAS_BITS, CAL_CTRL_MEAS_B21.mask());
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS, CAL_CTRL_MEAS_F12, 4, ~CAL_CTRL_MEAS_BITS);
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS, CAL_CTRL_MEAS_F15, 1, ~CAL_CTRL_MEAS_BITS);
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS, CAL_CTRL_MEAS_F17, 4, ~CAL_CTRL_MEAS_BITS);
  // Starts cleared; combCal_run_tone_iterations raises it for the TX-LO iterations and drops it
  // for the IQ ones.
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS, CAL_CTRL_MEAS_TXLO, 0, ~CAL_CTRL_MEAS_BITS);
}

// Undoes combCal_enter_cal_mode from the save area, using the PHY recorded there rather than the
// current run configuration.
void combCal_exit_cal_mode(void) {
  const save_area& s = combCal_save_area;
  const uint32_t p = pidx(s.phy_id);
  const uint32_t cal = CAL_CTRL_GROUP[p], meas = MEAS_CTRL_GROUP[p], aux = CAL_AUX_GROUP[p];
  const bool p19 = chip_is(COMBCAL_RF_4019);
  (void)halphy_cal_support_op(3, &combCal_save_area, nullptr);
  whal_wr_keep(WIN_PHY0_BLOCK + PHY_RX_CHAIN_SEL, PHY_RX_CHAIN_SEL_MASK.mask(), PHY_RX_CHAIN_SEL_LOOPBACK.make(s.clk50_hi));
  whal_wr_keep(WIN_PHY0_BLOCK + PHY_RX_CHAIN_SEL, 0x30, s.clk50_lo);
  whal_wr(WIN_PHY0_BLOCK + meas + 0xc0, s.meas_c0);
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_LOOP, ~(CAL_CTRL_LOOP_LO_PHASE.mask() | CAL_CTRL_LOOP_B0.mask()), 0);
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_LOOP, ~CAL_CTRL_LOOP_B31.mask(), 0);
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_2C, CAL_CTRL_2C_KEPT.mask(), 0);
  // RX correction is switched on whatever its state was before, so the tables just written take
  // effect.
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_RX_CORR, CAL_CTRL_RX_CORR_BITS & ~CAL_CTRL_RX_CORR_EN.mask(), CAL_CTRL_RX_CORR_EN.mask());
  whal_wr(RF_RET_REG, s.loopsel);
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_DELTA, CAL_CTRL_DELTA_BITS & ~CAL_CTRL_DELTA_B27.mask(), CAL_CTRL_DELTA_B27.make(s.cal870_b27));
  if (p19) whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_RX_CORR, CAL_CTRL_RX_CORR_BITS & ~CAL_CTRL_RX_CORR_FLAG9.mask(), 0);
  whal_wr_field(WIN_PHY0_BLOCK + aux + CAL_AUX_4, CAL_AUX_4_B0, s.aux4_b0);
  whal_wr_field(WIN_PHY0_BLOCK + aux + CAL_AUX_8, CAL_AUX_8_B31, s.aux8_b31);
  whal_wr_field(WIN_PHY0_BLOCK + aux + CAL_AUX_8, CAL_AUX_8_B6, s.aux8_b6);
  whal_wr_field(WIN_PHY0_BLOCK + aux + CAL_AUX_8, CAL_AUX_8_B8, s.aux8_b8);
  if (p19) {
    whal_wr_keep(RFA_CHAIN0_PATH_MODE, 0xf0, 0);
    whal_wr_keep(RFA_TOP_CTRL_PEMBER, 0x1f83f, 0);
  } else {
    whal_wr_keep(WIN_PHY0_BLOCK + aux + CAL_AUX_16, CAL_AUX_16_BITS & ~CAL_AUX_16_F23.mask(), CAL_AUX_16_F23.make(s.aux16_b23));
  }
  // Activated last, once routing and correction fields are back, and followed by a wait before the
  // caller goes on.
  halphy_cal_set_phy_active(s.phy, 1);
  tovu_busywait(30);
}

// Routes the current chain's transmitter back to a receiver, sets the gain mask and clears the
// correction tables. run_tones calls it for every tone, so each tone's sums start from a known
// zero correction.
void combCal_setup_loopback(void) {
  const combCal_run_cfg_rec& c = combCal_run_cfg;
  const uint32_t ch = c.chain, t = tidx(c.phy_id, ch), p = pidx(c.phy_id);
  const uint32_t meas = MEAS_CTRL_GROUP[p];
  const bool phy1 = c.phy_id == 1;
  const uint32_t chip = halphy_cal_rf_chip();
  const bool c27 = chip == COMBCAL_RF_4002 || chip == COMBCAL_RF_4007;
  const bool p19 = chip == COMBCAL_RF_4019;
  halphy_cal_loopback(ch);
  // Chips outside SoC group A need the selection written as 0 and then 17; in group A the register
  // is left alone.
  auto group_a_sel = [] {
    if (!halphy_cal_soc_group_a()) {
      whal_wr(RF_RET_REG, 0);
      whal_wr(RF_RET_REG, 17);
    }
  };
  if (ch == 1 && !c27) {
    // Chain 1 of the two-chain chips. Loopback source, gain mask register, measurement selection
    // and RF selection all depend on the PHY and must name the same path.
    whal_wr_keep(WIN_PHY0_BLOCK + PHY_RX_CHAIN_SEL, PHY_RX_CHAIN_SEL_MASK.mask(), PHY_RX_CHAIN_SEL_LOOPBACK.make(phy1 ? 1u : 2u));
    whal_wr(WIN_PHY0_BLOCK + (CAL_CTRL_GROUP[t] + (phy1 ? 0xa10 : 0x8d0)), c.gain_mask);
    whal_wr(WIN_PHY0_BLOCK + meas + 0xc0, phy1 ? 1 : 2);
    whal_wr(RF_RET_REG, phy1 ? 20 : 18);
  } else if (ch == 1) {
    whal_wr_keep(WIN_PHY0_BLOCK + PHY_RX_CHAIN_SEL, PHY_RX_CHAIN_SEL_MASK.mask(), PHY_RX_CHAIN_SEL_LOOPBACK.make(2));
    whal_wr(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[t] + 0x8d0, c.gain_mask);
    whal_wr(WIN_PHY0_BLOCK + meas + 0xc0, 2);
    group_a_sel();
  } else {
    whal_wr(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[t] + 0xa10, c.gain_mask);
    whal_wr(WIN_PHY0_BLOCK + meas + 0xc0, 1);
    whal_wr_keep(WIN_PHY0_BLOCK + PHY_RX_CHAIN_SEL, PHY_RX_CHAIN_SEL_MASK.mask(), PHY_RX_CHAIN_SEL_LOOPBACK.make(p19 ? 1u : 2u));
    if (!p19) {
      if (!c27) whal_wr(RF_RET_REG, phy1 ? 19 : 17);
      else group_a_sel();
    }
  }
  if (p19) {
    whal_wr_keep(RFA_CHAIN0_PATH_MODE, 0xf0, 1);
    whal_wr_keep(RFA_CHAIN0_CAL_84, 0xc811f, 0);
    whal_wr_keep(RFA_CHAIN0_CAL_84, 0x30811f, 0);
    whal_wr_keep(RFA_CHAIN0_CODES_88, 0x43ffff, 0x800000);
    whal_wr_keep(RFA_CHAIN0_CODES_88, 0x83ffff, 0x400000);
    whal_wr_keep(RFA_CHAIN0_CODES_88, 0xc001ff, 0);
    whal_wr_keep(RFA_CHAIN0_CODES_88, 0xc3fe00, 0);
    whal_wr_keep(RFA_CHAIN0_CAL_484, 0xc03ffff, 0);
  }
  // Zero corrections for the measurement.
  if (c.meas_mode == 1 && ch == 0) return;
  // One zeroed record is written four times, for both directions and for the seven-tap and
  // single-tap tables, since either form could hold values from earlier.
  combCal_iq_record z{};
  z.phy = c.phy;
  z.phy_id = c.phy_id;
  z.chain = static_cast<uint8_t>(ch);
  z.fcs_table = c.fcs_table;
  z.chan_flag9 = c.chan_flag9;
  for (uint32_t dir = 0; dir < 2; ++dir) {
    for (uint32_t single = 0; single < 2; ++single) {
      z.direction = dir;
      z.single_tap = static_cast<uint8_t>(single);
      combCal_write_iq_corr(&z);
    }
  }
  // Cleared only while the TX-LO phase is on, that is for the first tone. Later tones then run
  // with the leakage correction found on tone 0 still in the table.
  if (c.lo_phase == 1) {
    combCal_txlo_record lo{};
    lo.phy = c.phy;
    lo.phy_id = c.phy_id;
    lo.chain = static_cast<uint8_t>(ch);
    lo.fcs_table = c.fcs_table;
    lo.chan_flag9 = c.chan_flag9;
    lo.const_word = 64;
    lo.txlo_mode = 0;
    combCal_write_txlo_corr(&lo);
    // Outside the 0x4019 chip the analog table is cleared too, so that neither form adds an old
    // offset to the measurement.
    if (!p19) {
      lo.txlo_mode = 1;
      combCal_write_txlo_corr(&lo);
    }
  }
}

// Programs the tone generator with tone * 800000 / (clock * 10000), truncated. Tone 12 at clock 60
// gives 16, and tone -12 gives -16, written as 1008 in the 10-bit field.
void combCal_set_tone_freq(void) {
  const combCal_run_cfg_rec& c = combCal_run_cfg;
  const uint32_t p = pidx(c.phy_id);
  const uint32_t v0 = whal_rd(WIN_PHY0_BLOCK + PHY_CLK + 0), v1 = whal_rd(WIN_PHY0_BLOCK + PHY_CLK_SEL);
  const uint32_t a = v0 == kRegRefused ? 3 : (v0 & 3), b = v1 == kRegRefused ? 3 : (v1 & 3);
  // The same cap as in sample_clock_scaled, but the second shift comes from a clock register
  // instead of the bandwidth class.
  int32_t clock = 60 << (a + b);
  if (clock > 480) clock = 480;
  // tone_value is stored unsigned; the cast brings back the sign of the negative tones.
  const int32_t tone = static_cast<int16_t>(c.tone_value);
  const int32_t word = (tone * 800000) / (clock * 10000);
  whal_wr_keep(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[p] + CAL_CTRL_TONE_EXT, 0x7ff, 0);
  whal_wr_bits(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[p] + CAL_CTRL_TONE, 12, 10, static_cast<uint32_t>(word) & 0x3ff, 0xc00000);
}

// Sets the start bit while the PHY is inactive; activation then lets the engine run.
// combCal_poll_hw_meas watches the same bit.
void combCal_start_hw_meas(void) {
  const uint32_t p = pidx(combCal_run_cfg.phy_id);
  whal_wr_keep(WIN_PHY0_BLOCK + MEAS_CTRL_GROUP[p] + 0xc4, 0x7f8ffe, 1);
  halphy_cal_set_phy_active(combCal_run_cfg.phy, 1);
  tovu_busywait(20);
}

// Returns 1 once the start bit has cleared, and makes the PHY inactive again at that point. A
// refused read has bit 0 set as well, so it counts as not finished.
uint32_t combCal_poll_hw_meas(void) {
  const uint32_t p = pidx(combCal_run_cfg.phy_id);
  tovu_busywait(100);
  if (whal_rd(WIN_PHY0_BLOCK + MEAS_CTRL_GROUP[p] + 0xc4) & 1) return 0;
  halphy_cal_set_phy_active(combCal_run_cfg.phy, 0);
  return 1;
}

// Measures the configured gains once and fills combCal_gain_results. Failed gains are marked
// invalid and counted; gains outside the mask get filler. The return value reflects the last gain
// in the mask that was read, or 1 if none was.
uint32_t combCal_run_hw_meas(void) {
  const combCal_run_cfg_rec& c = combCal_run_cfg;
  memset(combCal_gain_results, 0, sizeof combCal_gain_results);
  const uint32_t p = pidx(c.phy_id);
  whal_wr_field(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[p] + CAL_CTRL_LOOP, CAL_CTRL_LOOP_LO_PHASE, c.lo_phase, CAL_CTRL_LOOP_B0.mask());
  combCal_start_hw_meas();
  // An engine that does not finish is read all the same: its status bits decide.
  bool done = combCal_poll_hw_meas() != 0;
  // Up to ten further polls with a longer pause, so a stuck engine delays the run by a bounded
  // time.
  for (uint32_t i = 0; i < 10 && !done; ++i) {
    tovu_busywait(200);
    done = combCal_poll_hw_meas() != 0;
  }
  uint32_t last = 1;
  const uint32_t n = cfg_gain_count();
  for (uint32_t k = 0; k < n; ++k) {
    combCal_gain_result& g = combCal_gain_results[k];
    if (c.gain_mask >> k & 1) {
      // Read into a local record and copied on success, so a failed read leaves no partial values
      // behind.
      combCal_gain_result r{};
      last = combCal_read_hw_meas(c.phy_id, c.chain, k, c.lo_phase, &r);
      if (last) {
        g = r;
        // With a weight of 0 the numerator in txlo_component is 0, so this mode gets no
        // digital-style correction out of the measurement.
        if (c.txlo_mode != 0) g.cl_dac_tx_val = 0;
        g.valid = 1;
      } else {
        memset(g.meas_params, 0xad, sizeof g.meas_params);
        memset(g.meas_params_exp, 0xef, sizeof g.meas_params_exp);
        g.valid = 0;
        ++combCal_fail_count;
      }
    } else {
      // The filler is chosen to pass through solve_iq harmlessly. Each word scales to -3, so the
      // ratios are 32768 and the differences 0, which gives TX estimates of 0 and RX estimates of
      // exactly 32768. The caller skips that RX value. Marking the gain invalid would repeat the
      // previous gain's estimate instead.
      memset(g.meas_params, 0xad, sizeof g.meas_params);
      memset(g.meas_params_exp, 0xef, sizeof g.meas_params_exp);
      g.valid = 1;
    }
    ++combCal_meas_count;
  }
  return last;
}

namespace {

// Zeroes the record before filling in the run's identity, so restore and single_tap are off and
// the coefficients 0 unless the caller sets them.
void prep_iq_record(combCal_iq_record* r, uint32_t chain, uint32_t dir) {
  const combCal_run_cfg_rec& c = combCal_run_cfg;
  memset(r, 0, sizeof *r);
  r->phy = c.phy;
  r->phy_id = c.phy_id;
  r->chain = static_cast<uint8_t>(chain);
  r->fcs_table = c.fcs_table;
  r->chan_flag9 = c.chan_flag9;
  r->direction = dir;
}

// The chain whose receiver sees the loopback of TX chain c.
uint32_t rx_chain_of(uint32_t c) { return single_chain_chip() ? c : 1 - c; }

}  // namespace

// Measures the current tone repeatedly, adding each estimate to a running sum and writing the sum
// back as the correction, so the next pass sees only what is left over. TX-LO passes come first
// and IQ passes after them. The sums then go to combCal_tone_cfg under the tone index, which must
// be set beforehand.
void combCal_run_tone_iterations(void) {
  combCal_run_cfg_rec& c = combCal_run_cfg;
  const uint32_t p = pidx(c.phy_id);
  const uint32_t cal = CAL_CTRL_GROUP[p], aux = CAL_AUX_GROUP[p];
  const bool p19 = chip_is(COMBCAL_RF_4019);
  // In this mode chain 0 is measured but its tables are left alone; combCal_setup_loopback and the
  // final store make the same exception.
  const bool skip_write = c.meas_mode == 1 && c.chain == 0;
  const uint32_t rxc = rx_chain_of(c.chain);
  // The measurement record and the write records.
  const int32_t dig_limit = (halphy_cal_board_byte(kBoardTxloReplace) & 1) ? 420 : 840;
  // The limit matches the table field: 127 fits the signed 8-bit analog field, 840 and 420 the
  // signed 11-bit digital one.
  g_lo_limit = c.txlo_mode ? 127 : dig_limit;
  memset(&g_lo_rec, 0, sizeof g_lo_rec);
  g_lo_rec.phy = c.phy;
  g_lo_rec.phy_id = c.phy_id;
  g_lo_rec.chain = c.chain;
  g_lo_rec.fcs_table = c.fcs_table;
  g_lo_rec.chan_flag9 = c.chan_flag9;
  g_lo_rec.txlo_mode = c.txlo_mode;
  g_lo_rec.const_word = 64;
  // The TX result belongs to the transmitting chain and the RX result to the chain that receives
  // the loopback, which differ on two-chain chips.
  prep_iq_record(&g_tx_rec, c.chain, 0);
  prep_iq_record(&g_rx_rec, rxc, 1);
  memset(g_acc_lo, 0, sizeof g_acc_lo);
  memset(g_acc_tx, 0, sizeof g_acc_tx);
  memset(g_acc_rx, 0, sizeof g_acc_rx);
  const uint32_t total = uint32_t{c.lo_iters} + c.iq_iters;
  bool first_iq = true;
  for (uint32_t i = 0; i < total; ++i) {
    g_iq_iter = i;
    combCal_latch_enable = (c.lo_iters && i == c.lo_iters - 1u) ? 1 : (i == total - 1) ? 2 : 0;
    bool lo_iter = false;
    if (c.first_tone == 0) {
      whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS, CAL_CTRL_MEAS_BITS & ~CAL_CTRL_MEAS_B6.mask(), CAL_CTRL_MEAS_B7.mask());
      c.lo_phase = 0;
    } else {
      // Leakage is corrected before IQ, so the IQ passes measure with the found TX-LO correction
      // in place.
      lo_iter = i < c.lo_iters;
      if (lo_iter) {
        c.lo_phase = 1;
        whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS, CAL_CTRL_MEAS_BITS & ~CAL_CTRL_MEAS_TXLO.mask(), CAL_CTRL_MEAS_TXLO.mask());
        // A retry outside 2 GHz lowers the loop code from 76 (68 on the 0x4019 chip) to 66, the
        // value 2 GHz uses on the other chips.
        const uint32_t code = (combCal_retry_flag && !c.is_2g) ? 66 : p19 ? 68 : c.is_2g ? 66 : 76;
        whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_LOOP, CAL_CTRL_LOOP_CODE, code);
        if (combCal_retry_flag) {
          whal_wr_keep(WIN_PHY0_BLOCK + aux + CAL_AUX_8, ~0u, CAL_AUX_8_B8.mask());
          whal_wr_keep(WIN_PHY0_BLOCK + aux + CAL_AUX_16, CAL_AUX_16_BITS & ~CAL_AUX_16_F23.mask(), CAL_AUX_16_F23.make(1));
        }
      } else {
        c.lo_phase = 0;
        whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS, ~CAL_CTRL_MEAS_TXLO.mask(), 0);
        whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_LOOP, CAL_CTRL_LOOP_CODE, p19 ? 94 : c.is_2g ? 72 : 104);
        // Undoes what the TX-LO passes of a retry switched on, so the IQ passes run with the same
        // auxiliary settings on either attempt.
        if (combCal_retry_flag) {
          whal_wr_keep(WIN_PHY0_BLOCK + aux + CAL_AUX_8, ~CAL_AUX_8_B8.mask(), 0);
          whal_wr_keep(WIN_PHY0_BLOCK + aux + CAL_AUX_16, CAL_AUX_16_BITS & ~CAL_AUX_16_F23.mask(), 0);
        }
      }
      // The switch comes one pass after the phase change: with three TX-LO passes, passes 0 to 3
      // use one setting and pass 4 on the other. The first IQ pass, which has no IQ correction
      // yet, still belongs to the earlier group.
      if (i > c.lo_iters) whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS, CAL_CTRL_MEAS_BITS & ~CAL_CTRL_MEAS_B6.mask(), CAL_CTRL_MEAS_B7.mask());
      else whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS, CAL_CTRL_MEAS_BITS & ~CAL_CTRL_MEAS_B7.mask(), CAL_CTRL_MEAS_B6.mask());
    }
    (void)combCal_run_hw_meas();
    memset(combCal_estimates, 0, sizeof combCal_estimates);
    combCal_solve_iq_lo(combCal_gain_results, cfg_gain_count(), c.lo_phase, g_lo_limit, combCal_estimates);
    if (lo_iter) {
      // Estimates are residuals and therefore add up: 120 on the first pass and -8 on the second
      // leave 112. The clamp keeps the sum within the field that combCal_write_txlo_corr packs.
      for (uint32_t k = 0; k < COMBCAL_MAX_GAINS; ++k) {
        g_acc_lo[0][k] = clamp(g_acc_lo[0][k] + combCal_estimates[k].ref_cl_corr[0], g_lo_limit);
        g_acc_lo[1][k] = clamp(g_acc_lo[1][k] + combCal_estimates[k].ref_cl_corr[1], g_lo_limit);
        g_lo_rec.lo_i[k] = g_acc_lo[0][k];
        g_lo_rec.lo_q[k] = g_acc_lo[1][k];
      }
      if (!skip_write) {
        combCal_write_txlo_corr(&g_lo_rec);
        combCal_dump_txlo_corr(&g_lo_rec, &g_lo_dump);
      }
      continue;
    }
    // An IQ iteration: the coefficient sits in the centre tap of the 7-tap form.
    constexpr uint32_t kCentre = 3 * COMBCAL_MAX_GAINS;
    // TX sums are kept per gain position, the order in which the hardware reads the TX table.
    for (uint32_t k = 0; k < COMBCAL_MAX_GAINS; ++k) {
      g_acc_tx[0][k] = clamp(g_acc_tx[0][k] + combCal_estimates[k].mag_tx, kIqClamp);
      g_acc_tx[1][k] = clamp(g_acc_tx[1][k] + combCal_estimates[k].phs_tx, kIqClamp);
      g_tx_rec.mag[kCentre + k] = iq_coeff(g_acc_tx[0][k]);
      g_tx_rec.phs[kCentre + k] = iq_coeff(g_acc_tx[1][k]);
    }
    read_meas_rx_gains(c.chain, g_meas_rx_gain);
    // Needed before the first RX write of the tone, because combCal_gain_slot_map decides below
    // where each RX value goes.
    if (first_iq) {
      combCal_write_gain_slot_map(g_meas_rx_gain);
      uint8_t back[COMBCAL_RX_GAINS];
      combCal_read_gain_slot_map(back);
      first_iq = false;
    }
    // Gains that share an RX gain index measured the same receiver setting. The first one counts,
    // since adding both residuals would correct twice.
    bool taken[COMBCAL_RX_GAINS] = {};
    for (uint32_t k = 0; k < COMBCAL_MAX_GAINS; ++k) {
      const uint32_t r = g_meas_rx_gain[k];
      const combCal_estimate& e = combCal_estimates[k];
      // An RX estimate of exactly 32768 marks a gain outside the mask, see the filler in
      // combCal_run_hw_meas. It must not claim the RX index, or a measured gain further on would
      // be ignored.
      if (taken[r] || e.mag_rx == 32768 || e.phs_rx == 32768) continue;
      taken[r] = true;
      g_acc_rx[0][r] = clamp(g_acc_rx[0][r] + e.mag_rx, kIqClamp);
      g_acc_rx[1][r] = clamp(g_acc_rx[1][r] + e.phs_rx, kIqClamp);
      // The RX table is ordered by slot, not by gain or RX index, so the value goes through the
      // map.
      const uint32_t s = combCal_gain_slot_map[r] & 15;
      g_rx_rec.mag[kCentre + s] = iq_coeff(g_acc_rx[0][r]);
      g_rx_rec.phs[kCentre + s] = iq_coeff(g_acc_rx[1][r]);
    }
    if (!skip_write) {
      combCal_write_iq_corr(&g_tx_rec);
      combCal_write_iq_corr(&g_rx_rec);
    }
    combCal_dump_iq_corr(&g_tx_rec, &g_dump_rec);
    combCal_dump_iq_corr(&g_rx_rec, &g_dump_rec);
  }
  // The tone's results, by RX gain index, for the fit and the slot assignment.
  combCal_tone_cfg_rec& tc = combCal_tone_cfg;
  // An index beyond the four tone rows falls back to row 0, to stay inside the result arrays.
  const uint32_t tone = g_tone_idx < COMBCAL_FIT_TONES ? g_tone_idx : 0;
  read_meas_rx_gains(c.chain, g_meas_rx_gain);
  bool kept[COMBCAL_RX_GAINS] = {};
  for (uint32_t k = 0; k < COMBCAL_MAX_GAINS; ++k) {
    const uint32_t r = g_meas_rx_gain[k];
    tc.meas_rx_gain[c.chain][k] = static_cast<uint8_t>(r);
    // The measured gains only, the lowest of those sharing an RX gain index.
    if (k < cfg_gain_count() && (c.gain_mask >> k & 1) && !kept[r]) {
      kept[r] = true;
      tc.tx_mag[c.chain][tone][r] = g_acc_tx[0][k];
      tc.tx_phs[c.chain][tone][r] = g_acc_tx[1][k];
    }
  }
  for (uint32_t r = 0; r < COMBCAL_RX_GAINS; ++r) {
    // Two zero sums are taken as not measured, so a result stored earlier for that index survives
    // a pass that covers other gains.
    if (g_acc_rx[0][r] == 0 && g_acc_rx[1][r] == 0) continue;
    tc.rx_mag[rxc][tone][r] = g_acc_rx[0][r];
    tc.rx_phs[rxc][tone][r] = g_acc_rx[1][r];
  }
  // Later tones run no TX-LO passes and their sums are zero; storing those would wipe the first
  // tone's result.
  if (c.first_tone) {
    for (uint32_t k = 0; k < COMBCAL_MAX_GAINS; ++k) {
      tc.lo_i[c.chain][k] = g_acc_lo[0][k];
      tc.lo_q[c.chain][k] = g_acc_lo[1][k];
    }
  }
}

uint32_t combCal_tone_index(void) { return g_tone_idx; }
void combCal_set_tone_index(uint32_t t) { g_tone_idx = t; }

// ---- correction tables ----------------------------------------------------------------------------------

namespace {


// Assembles the word byte by byte, so the database area needs no alignment and has one byte order
// on every processor.
uint32_t get_le(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void put_le(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
// Word offset of the bank inside the TX-LO tables, each bank holding sixteen gains. chan_flag9
// takes precedence over the fcs_table choice.
uint32_t lo_bank(uint8_t flag9, uint8_t fcs) { return flag9 == 1 ? 32 : fcs == 1 ? 16 : 0; }
uint32_t chain_of(uint8_t c) { return c > 1 ? 0 : c; }

// PHY inactive while tables are read back; returns the saved activation bit.
uint32_t dump_begin() {
  // Clears the active bit and keeps bit 1. After a refused read the saved state is taken as
  // active, so that dump_end leaves the PHY running.
  const uint32_t v = whal_rd(WIN_PHY0_BLOCK + PHY_ACTIVATION);
  const uint32_t saved = v == kRegRefused ? 1 : (v & 1);
  whal_wr(WIN_PHY0_BLOCK + PHY_ACTIVATION, v & 2);
  return saved;
}
// Puts back the bit that dump_begin returned. Every dump must reach this call, or the PHY stays
// inactive.
void dump_end(uint32_t saved) { whal_wr(WIN_PHY0_BLOCK + PHY_ACTIVATION, (whal_rd(WIN_PHY0_BLOCK + PHY_ACTIVATION) & 2) | saved); }

}  // namespace

// Writes one direction's IQ table, with magnitude in bits 0-8 and phase in bits 9-17. The words
// come from the record, or from the database when restore is 1. Registers hold a gain's taps side
// by side while the record holds all gains of a tap together: gain 2, tap 3 is register word 17
// and record entry 50.
void combCal_write_iq_corr(const combCal_iq_record* r) {
  const uint32_t t = tidx(r->phy_id, chain_of(r->chain));
  const uint32_t taps = r->single_tap ? 1 : COMBCAL_TAPS;
  const uint32_t dir = r->direction ? 1 : 0;
  uint8_t* area = nullptr;
  // The database is looked up only when it will be read or written. The pointers may come back
  // null, so later uses test area first.
  if (combCal_caldb_store || r->restore == 1) {
    uint8_t *rx = nullptr, *tx = nullptr, *lo = nullptr;
    halphy_caldb_GetCombCalStartAddrs(r->phy_id, chain_of(r->chain), 0, &rx, &tx, &lo);
    area = dir == 0 ? tx : rx;
  }
  // With chan_flag9 set the RX table is neither written nor stored.
  if (dir == 1 && r->chan_flag9 == 1) return;
  const uint32_t base = CAL_CTRL_GROUP[t] + CAL_CTRL_IQ_TABLE[dir][r->single_tap ? 1 : 0] + (r->fcs_table == 1 ? CAL_CTRL_FCS_BANK : 0);
  if (!area && (r->restore == 1 || combCal_caldb_store)) WLAN_MSG(MSG_LEGACY_LOW, "combCal_write_iq_corr: no database entry");
  for (uint32_t g = 0; g < COMBCAL_MAX_GAINS; ++g) {
    for (uint32_t n = 0; n < taps; ++n) {
      const uint32_t w_idx = g * taps + n;
      uint32_t w;
      if (r->restore == 1) {
        // Without a database entry a restore writes zeros, that is no correction, rather than
        // leaving old words in the table.
        w = area ? get_le(area + 4 * w_idx) : 0;
        combCal_restored_words[w_idx] = w;
      } else {
        const uint32_t i = n * COMBCAL_MAX_GAINS + g;
        // The masks cut negative values to 9-bit two's complement: magnitude -3 with phase 5 gives
        // 0xa00 | 0x1fd = 0xbfd.
        w = ((static_cast<uint32_t>(r->phs[i]) << 9) & 0x3fe00) | (static_cast<uint32_t>(r->mag[i]) & 0x1ff);
        if (combCal_caldb_store && area) put_le(area + 4 * w_idx, w);
      }
      whal_wr(WIN_PHY0_BLOCK + base + 4 * w_idx, w);
    }
  }
}

// Writes one chain's TX-LO table in the analog or digital layout chosen by txlo_mode. A restore
// copies database words unchanged, so the entry must have been stored in the same mode, which is
// why the lookup gets the mode too.
void combCal_write_txlo_corr(const combCal_txlo_record* r) {
  const uint32_t c = chain_of(r->chain), t = tidx(r->phy_id, c);
  const bool analog = r->txlo_mode == 1;
  uint8_t* area = nullptr;
  if (combCal_caldb_store || r->restore == 1) {
    uint8_t *rx = nullptr, *tx = nullptr, *lo = nullptr;
    halphy_caldb_GetCombCalStartAddrs(r->phy_id, c, analog ? 1 : 0, &rx, &tx, &lo);
    area = lo;
    if (!area) WLAN_MSG(MSG_LEGACY_LOW, "combCal_write_txlo_corr: no database entry");
  }
  const uint32_t bank = lo_bank(r->chan_flag9, r->fcs_table);
  const uint32_t base = MEAS_CTRL_GROUP[t] + (analog ? MEAS_CTRL_LO_ANA[c] : MEAS_CTRL_LO_DIG[c]);
  for (uint32_t g = 0; g < COMBCAL_MAX_GAINS; ++g) {
    uint32_t w;
    if (r->restore == 1) {
      w = area ? get_le(area + 4 * g) : 0;
    } else if (analog) {
      // Analog layout from bit 0 up: 8 bits of I, 3 of its range, 8 of Q, 3 of its range, and
      // const_word in bits 22-29.
      w = (static_cast<uint32_t>(r->lo_i[g]) & 0xff) | ((static_cast<uint32_t>(r->lo_range[g][0]) & 7) << 8) |
          ((static_cast<uint32_t>(r->lo_q[g]) & 0xff) << 11) | ((static_cast<uint32_t>(r->lo_range[g][1]) & 7) << 19) |
          ((r->const_word & 0xff) << 22);
    } else {
      w = ((static_cast<uint32_t>(r->lo_q[g]) << 5) & 0xffe0) | ((static_cast<uint32_t>(r->lo_i[g]) << 16) & 0x7ff0000);
    }
    if (r->restore != 1 && combCal_caldb_store && area) put_le(area + 4 * g, w);
    // The bank offset applies to the registers alone; the database area holds sixteen words
    // without banks.
    whal_wr(WIN_PHY0_BLOCK + base + 4 * (g + bank), w);
    if (combcal_dbg_log_flag) WLAN_LOG(analog ? "CC::: Reg_Tx_Lo (Ana): Data: %x" : "CC::: Reg_Tx_Lo (Dig): Data: %x", w);
  }
}

// Reads the table selected by r back into out, changing only its mag and phs. The PHY is held
// inactive meanwhile. out is cleared first, so a single-tap read leaves the remaining entries at
// zero.
void combCal_dump_iq_corr(const combCal_iq_record* r, combCal_iq_record* out) {
  const uint32_t saved = dump_begin();
  const uint32_t t = tidx(r->phy_id, chain_of(r->chain));
  const uint32_t taps = r->single_tap ? 1 : COMBCAL_TAPS;
  const uint32_t dir = r->direction ? 1 : 0;
  if (combcal_dbg_log_flag) WLAN_LOG("PhyId = %d, Chain = %d, LB = %d\n", r->phy_id, r->chain, r->single_tap);
  memset(out->mag, 0, sizeof out->mag);
  memset(out->phs, 0, sizeof out->phs);
  if (dir == 0 || r->chan_flag9 == 0) {
    const uint32_t base = CAL_CTRL_GROUP[t] + CAL_CTRL_IQ_TABLE[dir][r->single_tap ? 1 : 0] + (r->fcs_table == 1 ? CAL_CTRL_FCS_BANK : 0);
    for (uint32_t g = 0; g < COMBCAL_MAX_GAINS; ++g) {
      for (uint32_t n = 0; n < taps; ++n) {
        const uint32_t w = whal_rd(WIN_PHY0_BLOCK + base + 4 * (g * taps + n));
        const uint32_t i = n * COMBCAL_MAX_GAINS + g;
        // The inverse of the packing in combCal_write_iq_corr, so an in-range value written there
        // comes back unchanged.
        out->mag[i] = sext(w, 9);
        out->phs[i] = sext(w >> 9, 9);
        if (combcal_dbg_log_flag && (taps == 1 || n == 3))
          WLAN_LOG(dir ? "rxiq: idx = %d, \tmag = %d\t phs = %d\n" : "txiq: idx = %d, \tmag = %d\t phs = %d\n", g,
                   out->mag[i], out->phs[i]);
      }
    }
  }
  dump_end(saved);
}

void combCal_dump_txlo_corr(const combCal_txlo_record* r, combCal_txlo_record* out) {
  const uint32_t saved = dump_begin();
  const uint32_t c = chain_of(r->chain), t = tidx(r->phy_id, c);
  if (combcal_dbg_log_flag) WLAN_LOG("CC::: PhyId = %d, Chain = %d, loc = %d\n", r->phy_id, r->chain, r->txlo_mode);
  const uint32_t bank = lo_bank(r->chan_flag9, r->fcs_table);
  const bool analog = r->txlo_mode == 1;
  const uint32_t base = MEAS_CTRL_GROUP[t] + (analog ? MEAS_CTRL_LO_ANA[c] : MEAS_CTRL_LO_DIG[c]) + 4 * bank;
  for (uint32_t g = 0; g < COMBCAL_MAX_GAINS; ++g) {
    const uint32_t w = whal_rd(WIN_PHY0_BLOCK + base + 4 * g);
    // Analog words are read but not decoded; out keeps its contents in that mode.
    if (analog) continue;
    out->lo_i[g] = sext(w >> 16, 11);
    out->lo_q[g] = sext(w >> 5, 11);
    if (combcal_dbg_log_flag) WLAN_LOG("txlo:idx = %d, \tcl_I = %d\t cl_Q = %d\n", g, out->lo_i[g], out->lo_q[g]);
  }
  dump_end(saved);
}

void combCal_set_tx_corr_enable(uint32_t phy_id, uint32_t on) {
  whal_wr_keep(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[pidx(phy_id)] + CAL_CTRL_TONE, ~(CAL_CTRL_TONE_TX_CORR.mask() | CAL_CTRL_TONE_CLEARED.mask()),
               CAL_CTRL_TONE_TX_CORR.make(on));
  if (combcal_dbg_log_flag) WLAN_LOG("CC::: TxCorr Cal data in registers set to %d", on);
}

void combCal_set_rx_corr_enable(uint32_t phy_id, uint32_t on) {
  whal_wr_keep(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[pidx(phy_id)] + CAL_CTRL_RX_CORR, CAL_CTRL_RX_CORR_BITS & ~CAL_CTRL_RX_CORR_EN.mask(),
               CAL_CTRL_RX_CORR_EN.make(on));
  if (combcal_dbg_log_flag) WLAN_LOG("CC::: RxCorr Cal data in registers set to %d", on);
}

// Switches the stored TX-LO correction on or off. Turning one form on turns the other off, and bit
// 31 ends up clear in each case.
void combCal_set_txlo_enable(uint32_t phy_id, uint32_t mode, uint32_t on) {
  const uint32_t off = MEAS_CTRL_GROUP[pidx(phy_id)] + MEAS_CTRL_TXLO;
  if (combcal_dbg_log_flag) WLAN_LOG("CC::: TxLO Cal data in registers set to %d for mode %d (0=Dig, 1=Ana)", on, mode);
  constexpr uint32_t kAnaB31 = MEAS_CTRL_TXLO_ANA.mask() | MEAS_CTRL_TXLO_B31.mask();
  constexpr uint32_t kDigB31 = MEAS_CTRL_TXLO_DIG.mask() | MEAS_CTRL_TXLO_B31.mask();
  if (!on) {
    whal_wr_keep(WIN_PHY0_BLOCK + off, ~kAnaB31, 0);
    whal_wr_keep(WIN_PHY0_BLOCK + off, ~kDigB31, 0);
  } else if (mode == 0) {
    whal_wr_keep(WIN_PHY0_BLOCK + off, ~kAnaB31, 0);
    whal_wr_keep(WIN_PHY0_BLOCK + off, ~MEAS_CTRL_TXLO_B31.mask(), MEAS_CTRL_TXLO_DIG.mask());
  } else {
    whal_wr_keep(WIN_PHY0_BLOCK + off, ~MEAS_CTRL_TXLO_B31.mask(), MEAS_CTRL_TXLO_ANA.mask());
    whal_wr_keep(WIN_PHY0_BLOCK + off, ~kDigB31, 0);
  }
}

// Splits the 64 gain table entries into bands starting at list[0] to list[5] and gives band k slot
// 10 + k. For starts 0, 5, 10, 13, 16, 18 entries 18-63 get slot 15, 16-17 get 14, and 0-4 get 10.
// The list must rise from 0; two equal starts leave the lower band empty.
void combCal_build_rxiq_mapping(const uint8_t list[7]) {
  uint32_t upper = 64;
  for (int k = 5; k >= 0; --k) {
    const uint32_t l = list[k];
    if (l < upper) {
      for (uint32_t i = l; i < upper; ++i) combCal_rxiq_mapping[i] = 10 + static_cast<uint32_t>(k);
      upper = l;
    }
  }
}

namespace {

// Band starts per band and chip, rising from 0. The same list must go to
// combCal_build_rxiq_mapping and assign_slots, so that slot numbers and slot contents match.
constexpr uint8_t kList2g[7] = {0, 5, 10, 13, 16, 18, 63}, kList5g[7] = {0, 6, 8, 13, 17, 23, 63};
constexpr uint8_t kList2g19[7] = {0, 0, 6, 12, 34, 63, 63}, kList5g19[7] = {0, 0, 6, 12, 38, 63, 63};

// The slot assignment of one chain: measured gains, taken in order, go to
// slots 15, 14, ... by the band their gain-table index falls in.
void assign_slots(combCal_tone_cfg_rec* tc, uint32_t c, const uint8_t list[7], uint32_t o) {
  // A copy of the chain's data by RX gain index: [tone][tx mag, tx phs, rx mag, rx phs][index].
  int32_t src[COMBCAL_FIT_TONES][4][COMBCAL_RX_GAINS];
  // The arrays are indexed by RX gain on input and by slot on output. Without the copy, filling
  // slot 15 would destroy the result of RX gain 15 before it is used.
  for (uint32_t t = 0; t < COMBCAL_FIT_TONES; ++t) {
    memcpy(src[t][0], tc->tx_mag[c][t], sizeof tc->tx_mag[c][t]);
    memcpy(src[t][1], tc->tx_phs[c][t], sizeof tc->tx_phs[c][t]);
    memcpy(src[t][2], tc->rx_mag[c][t], sizeof tc->rx_mag[c][t]);
    memcpy(src[t][3], tc->rx_phs[c][t], sizeof tc->rx_phs[c][t]);
  }
  auto from = [&](uint32_t t, uint32_t which, uint32_t r) { return src[t][which][r]; };
  auto copy_in = [&](uint32_t r, uint32_t s) {
    for (uint32_t t = 0; t < COMBCAL_FIT_TONES; ++t) {
      tc->tx_mag[c][t][s] = from(t, 0, r);
      tc->tx_phs[c][t][s] = from(t, 1, r);
      tc->rx_mag[c][t][s] = from(t, 2, r);
      tc->rx_phs[c][t][s] = from(t, 3, r);
    }
  };
  // Gives a band without a measured gain the values of the slot above it. Slot 15 has none above
  // and keeps what it has.
  auto copy_slot = [&](uint32_t s) {
    if (s + 1 >= COMBCAL_MAX_GAINS) return;
    for (uint32_t t = 0; t < COMBCAL_FIT_TONES; ++t) {
      tc->tx_mag[c][t][s] = tc->tx_mag[c][t][s + 1];
      tc->tx_phs[c][t][s] = tc->tx_phs[c][t][s + 1];
      tc->rx_mag[c][t][s] = tc->rx_mag[c][t][s + 1];
      tc->rx_phs[c][t][s] = tc->rx_phs[c][t][s + 1];
    }
  };
  // b counts bands down from 5 and u counts slots down from 15 in step, so band b ends up in slot
  // 10 + b, as in combCal_build_rxiq_mapping.
  int32_t b = 5;
  uint32_t u = 0, upper = 64;
  bool assigned[6] = {};
  for (uint32_t s = 0; s < COMBCAL_MAX_GAINS; ++s) tc->boundary[s] = 0xffffffffu;
  const uint32_t step = tc->gain_step;
  for (uint32_t g = 0; g < COMBCAL_MAX_GAINS && b >= 0; ++g) {
    const uint32_t r = tc->meas_rx_gain[c][g];
    // Position of the gain in the gain table, less the fixed entries at the start. With o = 4 and
    // a step of 2, RX gain 13 gives 18, which is band 5 and slot 15; RX gain 10 gives 12, band 2
    // and slot 12.
    const int32_t x = (static_cast<int32_t>(r) - static_cast<int32_t>(o)) * static_cast<int32_t>(step);
    uint32_t v = upper;
    // Each pass moves one band down; at most six.
    for (uint32_t guard = 0; guard < 7 && b >= 0; ++guard) {
      const int32_t lb = list[b];
      const uint32_t s = u > 15 ? 0 : 15 - u;
      // The band stays current after a match, so a later gain in the same band overwrites the slot
      // and the last one wins.
      if (lb <= x && x < static_cast<int32_t>(v)) {
        if (tc->tones_measured) copy_in(r, s);
        tc->boundary[s] = static_cast<uint32_t>(x);
        assigned[b] = true;
        upper = v;
        break;
      }
      // The lowest band has been reached without a match. Setting upper to 0 makes the range empty
      // for the gains that remain.
      if (lb == 0) {
        b = 0;
        upper = 0;
        break;
      }
      bool stop = false;
      if (!assigned[b]) {
        if (tc->tones_measured) copy_slot(s);
        tc->boundary[s] = (s + 1) * step;
        // The gain lies at or above this band, so it is not looked for further down; the next gain
        // goes on with the band below.
        stop = !(x < lb);
      }
      ++u;
      v = static_cast<uint32_t>(lb);
      --b;
      if (stop) break;
    }
  }
  for (uint32_t i = 0; i < 6; ++i) tc->band_assigned[i] = assigned[i] ? 1 : 0;
}

// Writes the RX gain table registers from the mapping: entries 2i and 2i+1
// into bits 12-15 and 28-31 of register i.
void write_gain_table(uint32_t tbl, uint32_t regs, bool checked) {
  for (uint32_t i = 0; i < regs; ++i) {
    // Keeps the two 12-bit gain words and replaces the slot nibbles. Mapping values 15 and 14 for
    // entries 2i and 2i + 1 add 0xe000f000.
    const uint32_t v = ((checked ? whal_rd(WIN_PHY0_BLOCK + tbl + 4 * i) : whal_reg_read(WIN_PHY0_BLOCK + tbl + 4 * i)) & 0x0fff0fff) |
                       (combCal_rxiq_mapping[2 * i] << 12) | (combCal_rxiq_mapping[2 * i + 1] << 28);
    if (checked) whal_wr(WIN_PHY0_BLOCK + tbl + 4 * i, v);
    else hwio_write32(WIN_PHY0_BLOCK + tbl + 4 * i, v);
  }
}

}  // namespace

// Publishes the slot layout: builds the entry-to-slot mapping, moves the measured results into
// their slots and writes the slot numbers into the receive gain table. It needs the first
// measurement pass finished, and combine_chain relies on the slots it fills.
void combCal_update_rx_gain_table(combCal_tone_cfg_rec* tc) {
  if (chip_is(COMBCAL_RF_4019)) {
    combCal_update_rx_gain_table_pember(tc);
    return;
  }
  const uint32_t p = pidx(tc->phy_id);
  const bool refused = !whal_reg_access_allowed();
  const uint32_t sreg = whal_rd(WIN_PHY0_BLOCK + RXGAIN_TBL_GROUP[p] + 0x44);
  // 239 is the low byte of the refused-read value, so a refused access and its substitute agree.
  const uint32_t size = refused ? 239 : (sreg & 0xff);
  const uint8_t* list = tc->is_2g ? kList2g : kList5g;
  // Must match the number of fixed 2 GHz entries that combCal_set_txiq_rxbb_gain_tbl puts ahead of
  // the table.
  const uint32_t o = tc->is_2g ? 4 : 0;
  uint32_t tbl = RXGAIN_TBL_GROUP[p] + 0x300;
  if (!refused && ((sreg >> (tc->is_2g ? 24 : 25)) & 1)) {
    const bool ga = halphy_cal_soc_group_a();
    const uint32_t off = (tc->phy_id == 0 && !ga) ? 0x200 : 0x500;
    tbl = (ga ? RXGAIN_TBL_GROUP[p] : RXGAIN_TBL_GROUP[p + 1]) + off;
  }
  combCal_build_rxiq_mapping(list);
  const uint32_t chip = halphy_cal_rf_chip();
  const bool c27 = chip == COMBCAL_RF_4002 || chip == COMBCAL_RF_4007;
  // Done before the size checks below, so the results reach their slots even when the gain table
  // itself is not written.
  assign_slots(tc, 0, list, o);
  if (tc->phy_id == 0 && !c27) assign_slots(tc, 1, list, o);
  if (size <= 1) return;
  // A refused size read cannot be told from a real size, and no register
  // could be written anyway: the table is left alone.
  if (refused) {
    WLAN_LOG("combCal_update_rx_gain_table: register access refused, RX gain table left");
    return;
  }
  // The mapping has 64 entries and write_gain_table indexes it by table entry, so a larger size
  // must not get past this point.
  if (size > 63) {
    WLAN_LOG("mb_gain_tbl_size greater than 63, illegal memory access for array rxiq_mapping of size 64\n");
    cmnos_assert(__FILE__, __func__, __LINE__);
  }
  write_gain_table(tbl, size >> 1, true);
}

// The 0x4019 version: one chain, no fixed-entry offset, and a table address that depends on the
// band alone.
void combCal_update_rx_gain_table_pember(combCal_tone_cfg_rec* tc) {
  const uint32_t p = pidx(tc->phy_id);
  const bool refused = !whal_reg_access_allowed();
  const uint32_t size = refused ? 239 : (whal_rd(WIN_PHY0_BLOCK + RXGAIN_TBL_GROUP[p] + 0x44) & 0xff);
  const uint8_t* list = tc->is_2g ? kList2g19 : kList5g19;
  const uint32_t tbl = tc->is_2g ? 0x400 : 0x600;
  combCal_build_rxiq_mapping(list);
  assign_slots(tc, 0, list, 0);
  if (refused) {
    WLAN_LOG("combCal_update_rx_gain_table_pember: register access refused, RX gain table left");
    return;
  }
  if (size > 63) {
    WLAN_LOG("mb_gain_tbl_size greater than 63, illegal memory access for array rxiq_mapping of size 64\n");
    cmnos_assert(__FILE__, __func__, __LINE__);
  }
  // One register more than the entries need for an even size, as the chip has it.
  const uint32_t regs = 1 + (size >> 1);
  for (uint32_t i = 0; i < regs; ++i) {
    // With the extra register an entry number can reach the end of the mapping; entries past it
    // get slot 0 instead of a read out of bounds.
    const uint32_t m2 = 2 * i < 64 ? combCal_rxiq_mapping[2 * i] : 0;
    const uint32_t m1 = 2 * i + 1 < 64 ? combCal_rxiq_mapping[2 * i + 1] : 0;
    const uint32_t old = whal_reg_read(WIN_PHY0_BLOCK + tbl + 4 * i);
    const uint32_t v = (old & 0x0fff0fff) | (m2 << 12) | (m1 << 28);
    hwio_write32(WIN_PHY0_BLOCK + tbl + 4 * i, v);
    WLAN_LOG("idx = %d, gain_2 = 0x%4x, gain_1 = 0x%4x, map_2=%d, map_1=%d, mem_ptr=%d\n", i, old & 0xfff,
             (old >> 16) & 0xfff, m2, m1, tbl + 4 * i);
    WLAN_LOG("updated rx gain table: 0x%8x\n", v);
  }
}

// Gives list position k slot 15 - k and writes the map as packed nibbles, eight per register, with
// entry 24 in its own register. If two positions share an RX gain the later, lower slot wins. RX
// gains not in the list keep their former slot.
void combCal_write_gain_slot_map(const uint8_t rx_gain[COMBCAL_MAX_GAINS]) {
  for (uint32_t k = 0; k < COMBCAL_MAX_GAINS; ++k) {
    const uint32_t n = rx_gain[k] > 24 ? 24 : rx_gain[k];
    combCal_gain_slot_map[n] = static_cast<uint8_t>(15 - k);
  }
  const uint32_t cal = CAL_CTRL_GROUP[pidx(combCal_run_cfg.phy_id)];
  for (uint32_t w = 0; w < 3; ++w) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 8; ++i) v |= uint32_t{combCal_gain_slot_map[8 * w + i] & 15u} << (4 * i);
    whal_wr(WIN_PHY0_BLOCK + cal + 0x850 + 4 * w, v);
  }
  whal_wr(WIN_PHY0_BLOCK + cal + 0x85c, combCal_gain_slot_map[24]);
}

// Unpacks the nibbles from hardware into one byte per RX gain index, without touching
// combCal_gain_slot_map.
void combCal_read_gain_slot_map(uint8_t out[COMBCAL_RX_GAINS]) {
  const uint32_t cal = CAL_CTRL_GROUP[pidx(combCal_run_cfg.phy_id)];
  for (uint32_t w = 0; w < 3; ++w) {
    const uint32_t v = whal_rd(WIN_PHY0_BLOCK + cal + 0x850 + 4 * w);
    for (uint32_t i = 0; i < 8; ++i) out[8 * w + i] = static_cast<uint8_t>((v >> (4 * i)) & 15);
  }
  out[24] = static_cast<uint8_t>(whal_rd(WIN_PHY0_BLOCK + cal + 0x85c) & 15);
}

// Clears the seven-tap TX table of the chain currently set in combCal_run_cfg.
void combCal_write_zero_iq(void) {
  combCal_iq_record z{};
  prep_iq_record(&z, combCal_run_cfg.chain, 0);
  combCal_write_iq_corr(&z);
}

// ---- the run ------------------------------------------------------------------------------------------

#include "os/cmnos_plat_if.h"

// Kept per chain because the storing loop runs after all chains have been measured, when
// combCal_fail_count has moved on.
WLAN_BSS uint32_t combCal_chain_failures[COMBCAL_CHAINS];
WLAN_BSS uint32_t combCal_attempts;

namespace {

WLAN_BSS combCal_iq_record g_fin_tx, g_fin_rx, g_fin_tx1;
WLAN_BSS combCal_txlo_record g_fin_lo;
WLAN_BSS combCal_fit_chain g_fit;

// A 9-bit field as the consistency check reads it: above 256 taken minus 512.
int32_t as9(int32_t v) {
  // Unlike sext this leaves 256 positive: 300 becomes -212, while 256 stays 256.
  const int32_t f = v & 0x1ff;
  return f > 256 ? f - 512 : f;
}
bool slot_zero(const combCal_tone_cfg_rec& tc, uint32_t c, uint32_t t, uint32_t s) {
  // Four zeros stand for a slot that received no measurement, which the fill-in steps then take
  // from a neighbour.
  return tc.tx_mag[c][t][s] == 0 && tc.tx_phs[c][t][s] == 0 && tc.rx_mag[c][t][s] == 0 && tc.rx_phs[c][t][s] == 0;
}
void take_slot(combCal_tone_cfg_rec& tc, uint32_t c, uint32_t t, uint32_t to, uint32_t from) {
  tc.tx_mag[c][t][to] = tc.tx_mag[c][t][from];
  tc.tx_phs[c][t][to] = tc.tx_phs[c][t][from];
  tc.rx_mag[c][t][to] = tc.rx_mag[c][t][from];
  tc.rx_phs[c][t][to] = tc.rx_phs[c][t][from];
}

// Every tone of the current chain, as the run's chain loop measures them.
void run_tones() {
  combCal_run_cfg_rec& c = combCal_run_cfg;
  const combCal_tone_cfg_rec& tc = combCal_tone_cfg;
  // Order matters within a tone: the index selects where results are stored, the loopback clears
  // old corrections, and the frequency must be set before measuring.
  for (uint32_t t = 0; t < tc.tone_count && t < COMBCAL_FIT_TONES; ++t) {
    combCal_set_tone_index(t);
    combCal_setup_loopback();
    c.tone_value = static_cast<uint16_t>(tc.tones[t]);
    combCal_set_tone_freq();
    combCal_run_tone_iterations();
    // TX-LO leakage is measured on the first tone alone. These fields stay changed after the call,
    // so the caller sets them again for the next chain.
    if (t == 0) {
      c.first_tone = 0;
      c.lo_phase = 0;
      c.lo_iters = 0;
    }
    if (combcal_dbg_log_flag) WLAN_LOG("Tone idx = %d\n", t);
  }
}

// The chain's final records: fitted taps with four tones, the centre tap of
// tone 0 otherwise; every value scaled once more by 1/64.
void combine_chain(uint32_t ch) {
  const combCal_run_cfg_rec& c = combCal_run_cfg;
  const combCal_tone_cfg_rec& tc = combCal_tone_cfg;
  prep_iq_record(&g_fin_tx, ch, 0);
  prep_iq_record(&g_fin_rx, ch, 1);
  prep_iq_record(&g_fin_tx1, ch, 0);
  g_fin_tx1.single_tap = 1;
  // The fit needs all four tones. This one test decides for both directions.
  const bool fit = tc.tone_count == COMBCAL_FIT_TONES && tc.fit_tx;
  if (fit) {
    memcpy(g_fit.tones, tc.tones, sizeof g_fit.tones);
    g_fit.bw_class = tc.bw_class;
    for (uint32_t t = 0; t < COMBCAL_FIT_TONES; ++t) {
      for (uint32_t s = 0; s < COMBCAL_TX_SLOTS; ++s) {
        g_fit.tx.mag[t][s] = tc.tx_mag[ch][t][s];
        g_fit.tx.phs[t][s] = tc.tx_phs[ch][t][s];
      }
      for (uint32_t s = 0; s < COMBCAL_RX_SLOTS; ++s) {
        g_fit.rx.mag[t][s] = tc.rx_mag[ch][t][s];
        g_fit.rx.phs[t][s] = tc.rx_phs[ch][t][s];
      }
    }
    combCal_fit_tx_taps(&g_fit);
    combCal_fit_rx_taps(&g_fit);
    for (uint32_t s = 0; s < COMBCAL_MAX_GAINS; ++s) {
      for (uint32_t n = 0; n < COMBCAL_TAPS; ++n) {
        // Changes the layout from slot by tap to tap by gain, as the records expect, and drops the
        // 6 extra fractional bits.
        g_fin_tx.mag[n * COMBCAL_MAX_GAINS + s] = wrap32(rdiv64(g_fit.tx.mag_taps[s][n]));
        g_fin_tx.phs[n * COMBCAL_MAX_GAINS + s] = wrap32(rdiv64(g_fit.tx.phs_taps[s][n]));
        g_fin_rx.mag[n * COMBCAL_MAX_GAINS + s] = wrap32(rdiv64(g_fit.rx.mag_taps[s][n]));
        g_fin_rx.phs[n * COMBCAL_MAX_GAINS + s] = wrap32(rdiv64(g_fit.rx.phs_taps[s][n]));
      }
      // The single-tap form takes the mean of the inner tones 0 and 3; dividing by 128 averages
      // and removes the 6 fractional bits in one rounding. 1280 and 1408 give 21.
      g_fin_tx1.mag[s] = wrap32(rdiv128(int64_t{tc.tx_mag[ch][0][s]} + tc.tx_mag[ch][3][s]));
      g_fin_tx1.phs[s] = wrap32(rdiv128(int64_t{tc.tx_phs[ch][0][s]} + tc.tx_phs[ch][3][s]));
    }
  } else {
    constexpr uint32_t kCentre = 3 * COMBCAL_MAX_GAINS;
    // Without a fit the other six taps stay zero, so the filter is a plain gain and phase
    // correction.
    for (uint32_t s = 0; s < COMBCAL_MAX_GAINS; ++s) {
      g_fin_tx.mag[kCentre + s] = iq_coeff(tc.tx_mag[ch][0][s]);
      g_fin_tx.phs[kCentre + s] = iq_coeff(tc.tx_phs[ch][0][s]);
      g_fin_rx.mag[kCentre + s] = iq_coeff(tc.rx_mag[ch][0][s]);
      g_fin_rx.phs[kCentre + s] = iq_coeff(tc.rx_phs[ch][0][s]);
      g_fin_tx1.mag[s] = iq_coeff(tc.tx_mag[ch][0][s]);
      g_fin_tx1.phs[s] = iq_coeff(tc.tx_phs[ch][0][s]);
    }
  }
  memset(&g_fin_lo, 0, sizeof g_fin_lo);
  g_fin_lo.phy = c.phy;
  g_fin_lo.phy_id = c.phy_id;
  g_fin_lo.chain = static_cast<uint8_t>(ch);
  g_fin_lo.fcs_table = c.fcs_table;
  g_fin_lo.chan_flag9 = c.chan_flag9;
  g_fin_lo.txlo_mode = c.txlo_mode;
  g_fin_lo.const_word = 64;
  // Copied unscaled, since TX-LO sums are already in register units.
  for (uint32_t k = 0; k < COMBCAL_MAX_GAINS; ++k) {
    g_fin_lo.lo_i[k] = tc.lo_i[ch][k];
    g_fin_lo.lo_q[k] = tc.lo_q[ch][k];
  }
}

// Gain-to-gain steps of the centre taps of 100 or more clear the record.
bool consistent(const combCal_iq_record& r, uint32_t first) {
  constexpr uint32_t kCentre = 3 * COMBCAL_MAX_GAINS;
  for (uint32_t g = first; g < COMBCAL_MAX_GAINS; ++g) {
    const int32_t dm = as9(r.mag[kCentre + g]) - as9(r.mag[kCentre + g - 1]);
    const int32_t dp = as9(r.phs[kCentre + g]) - as9(r.phs[kCentre + g - 1]);
    if (dm >= 100 || dm <= -100 || dp >= 100 || dp <= -100) return false;
  }
  return true;
}
void clear_coeffs(combCal_iq_record* r) {
  memset(r->mag, 0, sizeof r->mag);
  memset(r->phs, 0, sizeof r->phs);
}

// Stores zero corrections in registers and database for a chain whose calibration was not
// permitted, so no result from an earlier run stays in force.
void zero_chain_with_store(uint32_t ch) {
  const combCal_run_cfg_rec& c = combCal_run_cfg;
  combCal_caldb_store = 1;
  WLAN_LOG("Disabling LO and IQ correction due to BTC CALLBACLK not  being registered ");
  combCal_txlo_record lo{};
  lo.phy = c.phy;
  lo.phy_id = c.phy_id;
  lo.chain = static_cast<uint8_t>(ch);
  lo.fcs_table = c.fcs_table;
  lo.chan_flag9 = c.chan_flag9;
  lo.txlo_mode = c.txlo_mode;
  lo.const_word = 64;
  combCal_write_txlo_corr(&lo);
  combCal_dump_txlo_corr(&lo, &g_lo_dump);
  for (uint32_t dir = 0; dir < 2; ++dir) {
    combCal_iq_record z{};
    prep_iq_record(&z, ch, dir);
    combCal_write_iq_corr(&z);
    combCal_dump_iq_corr(&z, &g_dump_rec);
  }
  combCal_caldb_store = 0;
}

// Position of the band and bandwidth in the board's enable bytes: 0 and 1 for 2 GHz, 2 to 4 for 5
// GHz with classes 0, 1 and higher.
uint32_t enable_bit_index(uint32_t is_2g, uint32_t bw) {
  if (is_2g) return bw == 1 ? 1 : 0;
  return bw == 0 ? 2 : bw == 1 ? 3 : 4;
}

}  // namespace

// The RX gain-table phase measures the entries whose gain lies within the two
// limits recorded on entering calibration mode, in list order, at most 16;
// each keeps its list position as its TX index.
uint32_t combCal_select_gains(const combCal_gain_entry in[COMBCAL_MAX_GAINS], combCal_gain_entry out[COMBCAL_MAX_GAINS]) {
  // Sorts the limits: on the 0x4019 chip the first one is -17 and the second -30.
  const int32_t lo = combCal_gain_limit[0] < combCal_gain_limit[1] ? combCal_gain_limit[0] : combCal_gain_limit[1];
  const int32_t hi = combCal_gain_limit[0] < combCal_gain_limit[1] ? combCal_gain_limit[1] : combCal_gain_limit[0];
  uint32_t n = 0;
  for (uint32_t k = 0; k < COMBCAL_MAX_GAINS; ++k) {
    // Both limits are included. The kept entries move up to the front of out, and the return value
    // says how many there are; entries after them are not written.
    if (in[k].gain < lo || in[k].gain > hi) continue;
    out[n] = in[k];
    out[n].tx_idx = static_cast<uint8_t>(k);
    ++n;
  }
  return n;
}

// With the fixed gain table (gain indexes 0-4 and 14 measured; 10-15 are
// copied from them afterwards) the same rule applies to the first five
// entries and entry 14.
uint32_t combCal_select_gains_fixed(const combCal_gain_entry in[COMBCAL_MAX_GAINS],
                                    combCal_gain_entry out[COMBCAL_MAX_GAINS]) {
  combCal_gain_entry part[COMBCAL_MAX_GAINS] = {};
  // Works on a copy, so the caller's list keeps its real gains; the excluded entries still occupy
  // their positions, which preserves tx_idx.
  for (uint32_t k = 0; k < COMBCAL_MAX_GAINS; ++k) {
    part[k] = in[k];
    if (k > 4 && k != 14) part[k].gain = INT8_MIN;  // outside every limit
  }
  return combCal_select_gains(part, out);
}

// Runs one request from start to end, with at most two attempts. An attempt measures all chains,
// assigns slots, optionally measures again at selected gains, fills gaps, and then combines,
// checks and stores each transmit chain. done_flag stays 0 when permission is denied, and it is
// set once calibration mode is entered, before the results are known.
void combCal_run_cal(combCalIQ* req) {
  combCal_run_cfg_rec& c = combCal_run_cfg;
  combCal_tone_cfg_rec& tc = combCal_tone_cfg;
  req->done_flag = 0;
  const uint32_t chip = halphy_cal_rf_chip();
  const bool p19 = chip == COMBCAL_RF_4019;
  const bool single = single_chain_chip();
  // Nonzero asks for another attempt; the retry decision at the end of the loop sets it.
  uint32_t mode = 1;
  const uint32_t n = enable_bit_index(req->is2g, req->bw_class);
  memset(&c, 0, sizeof c);
  c.phy = req->phy;
  c.phy_id = req->phy_index;
  c.is_2g = req->is2g;
  c.bw_class = req->bw_class;
  c.tx_chain_mask = static_cast<uint8_t>(req->tx_chain_mask);
  c.rx_chain_mask = static_cast<uint8_t>(req->rx_chain_mask);
  c.req_byte14 = req->req_byte14;
  c.fcs_table = req->fcs_table;
  c.chan_flag9 = req->chan_flag9;
  c.meas_mode = req->meas_mode;
  c.cal_seq_byte = req->cal_seq_byte;
  c.txlo_mode = req->txlo_mode;
  const uint32_t masks = (c.tx_chain_mask | c.rx_chain_mask) & 3u;
  // Coexistence permission.
  bool asked = false;
  if (halphy_cal_board_byte(518) != 0 && plat_get_driver_mode() == 5) {
    asked = true;
    // A negative answer means no callback is registered, 0 means refused. Both store zero
    // corrections and end the run, but only a refusal is followed by the releasing call.
    const int32_t perm = halphy_cal_permission(static_cast<uint8_t>(req->cal_type), req->phy, 1);
    WLAN_LOG(perm < 0 ? "COMB CAL BTC_CALLBACK_NULL" : perm == 0 ? "COMB CAL BTC_CALLBACK_FALSE" : "COMB CAL BTC_CALLBACK_TRUE");
    if (perm <= 0) {
      for (uint32_t ch = 0; ch < COMBCAL_CHAINS; ++ch)
        if (masks >> ch & 1) zero_chain_with_store(ch);
      if (perm == 0) (void)halphy_cal_permission(static_cast<uint8_t>(req->cal_type), req->phy, 0);
      return;
    }
  }
  combCal_attempts = 0;
  bool failed = false;
  for (uint32_t attempt = 0; attempt < 2 && mode != 0; ++attempt) {
    ++combCal_attempts;
    WLAN_LOG("CC::: Started Combined Cal (%d)", 40);
    c.lo_iters = 3;
    // Outside the 0x4019 chip this is 1, or 3 when the board enables the bit for this band and
    // bandwidth: 1 | (1 << 1).
    c.iq_iters = p19 ? 2 : static_cast<uint8_t>(1 | ((halphy_cal_board_byte(496) >> n & 1) << 1));
    c.gain_mask = 0xffff;
    c.meas_cfg[0] = 1;
    c.meas_cfg[1] = c.meas_cfg[2] = c.meas_cfg[3] = 2;
    c.lo_phase = 1;
    // Inside the attempt loop, because a retry must start with empty results.
    combCal_init_tone_cfg();
    combCal_enter_cal_mode();
    req->done_flag = 1;
    (void)halphy_cal_support_op(0, req, nullptr);
    const uint32_t chains = single ? 1 : COMBCAL_CHAINS;
    for (uint32_t ch = 0; ch < chains; ++ch) {
      // Reset per chain so that one chain's failures do not count against the other.
      combCal_fail_count = 0;
      c.chain = static_cast<uint8_t>(ch);
      // run_tones leaves the TX-LO phase switched off, so these three are set again before each
      // chain.
      c.first_tone = 1;
      c.lo_phase = 1;
      c.lo_iters = 3;
      run_tones();
      combCal_chain_failures[ch] = combCal_fail_count;
    }
    // Lets assign_slots move data; while it is 0 only the boundaries would be computed.
    tc.tones_measured = 1;
    combCal_update_rx_gain_table(&tc);
    // The RX gain-table phase.
    const bool slot86 = (halphy_cal_board_byte(496) >> n & 1) && (halphy_cal_board_byte(497) >> n & 1);
    // The second pass needs its board bit and is dropped when both board bytes 496 and 497 enable
    // this band and bandwidth.
    const bool phase = (halphy_cal_board_byte(37) >> 6 & 1) && !slot86;
    if (phase) {
      const bool fixed = chip == COMBCAL_RF_4002 && !c.is_2g;
      for (uint32_t ch = 0; ch < chains; ++ch) {
        const uint32_t cal = CAL_CTRL_GROUP[tidx(c.phy_id, ch)];
        const uint32_t list = cal + (ch == 0 ? 0xa14 : 0x8d4);
        combCal_gain_entry in[COMBCAL_MAX_GAINS] = {}, sel[COMBCAL_MAX_GAINS] = {};
        for (uint32_t k = 0; k < COMBCAL_MAX_GAINS; ++k) {
          const uint32_t w = whal_rd(WIN_PHY0_BLOCK + list + 4 * k);
          const uint32_t r = w & 0x1f;
          in[k].rx_gain_idx = static_cast<uint8_t>(r > 24 ? 24 : r);
          // The list word holds the RX gain index in bits 0-4 and a signed 7-bit gain in bits
          // 10-16.
          in[k].gain = static_cast<int8_t>(sext(w >> 10, 7));
        }
        uint32_t cnt;
        if (fixed) {
          const uint32_t p0 = CAL_CTRL_GROUP[pidx(c.phy_id)];
          whal_wr(WIN_PHY0_BLOCK + p0 + 0xa54, 0x1b40d4);
          whal_wr(WIN_PHY0_BLOCK + p0 + 0xa58, 0x384284);
          whal_wr(WIN_PHY0_BLOCK + p0 + 0xa5c, 0x484);
          whal_wr(WIN_PHY0_BLOCK + p0 + 0x850, 0x76543210);
          cnt = combCal_select_gains_fixed(in, sel);
        } else {
          cnt = combCal_select_gains(in, sel);
        }
        uint8_t rx_gain[COMBCAL_MAX_GAINS] = {};
        uint32_t mask = 0;
        for (uint32_t k = 0; k < COMBCAL_MAX_GAINS; ++k) {
          // Rebuilds the list with the selected gains first and zero words after them; bits 5-9
          // carry the original list position.
          const uint32_t w = k < cnt ? (sel[k].rx_gain_idx | uint32_t{sel[k].tx_idx & 31u} << 5 |
                                        (static_cast<uint32_t>(sel[k].gain) & 0x7f) << 10)
                                     : 0;
          if (w) mask |= 1u << (sel[k].tx_idx & 15u);
          rx_gain[k] = k < cnt ? sel[k].rx_gain_idx : 0;
          whal_wr(WIN_PHY0_BLOCK + list + 4 * k, w);
        }
        // The list in hardware has changed, so the slot map must be rebuilt from the same order.
        combCal_write_gain_slot_map(rx_gain);
        // No gain within the limits: nothing is measured for this chain and its first-pass results
        // stand.
        if (mask == 0) continue;
        c.gain_mask = static_cast<uint16_t>(mask);
        c.chain = static_cast<uint8_t>(ch);
        // This pass is IQ only; with first_tone 0 the stored TX-LO results are not overwritten.
        c.first_tone = 0;
        c.lo_phase = 0;
        c.lo_iters = 0;
        run_tones();
        // The measured gains' results, by RX gain index, into their slots.
        const uint32_t dc = single ? ch : 1 - ch;
        for (uint32_t k = 0; k < cnt; ++k) {
          const uint32_t s = sel[k].tx_idx & 15u, r = sel[k].rx_gain_idx;
          for (uint32_t t = 0; t < COMBCAL_FIT_TONES; ++t) {
            tc.tx_mag[dc][t][s] = tc.tx_mag[dc][t][r];
            tc.tx_phs[dc][t][s] = tc.tx_phs[dc][t][r];
            tc.rx_mag[dc][t][s] = tc.rx_mag[dc][t][r];
            tc.rx_phs[dc][t][s] = tc.rx_phs[dc][t][r];
          }
        }
        if (fixed) {
          for (uint32_t t = 0; t < COMBCAL_FIT_TONES; ++t) {
            for (uint32_t s = 10; s <= 14; ++s) take_slot(tc, dc, t, s, s - 10);
            take_slot(tc, dc, t, 15, 14);
          }
        }
      }
    }
    // Fill-ins.
    for (uint32_t ch = 0; ch < COMBCAL_CHAINS; ++ch) {
      for (uint32_t t = 0; t < COMBCAL_FIT_TONES; ++t) {
        // Going upwards lets one measured slot fill several: if 11 and 12 are empty, 11 takes slot
        // 10 and 12 then takes the new 11.
        if (!phase)
          for (uint32_t s = 10; s <= 14; ++s)
            if (slot_zero(tc, ch, t, s)) take_slot(tc, ch, t, s, s - 1);
        if (p19) {
          // Going downwards for the same reason, here spreading slot 13 towards slot 10.
          for (uint32_t s = 12; s >= 10; --s)
            if (slot_zero(tc, ch, t, s)) take_slot(tc, ch, t, s, s + 1);
        } else if (slot_zero(tc, ch, t, 15)) {
          take_slot(tc, ch, t, 15, 14);
        }
      }
    }
    // Combine, check and store per transmit chain.
    for (uint32_t ch = 0; ch < COMBCAL_CHAINS; ++ch) {
      // The transmit mask alone decides which chains are stored, for the RX tables as well.
      if (!(c.tx_chain_mask >> ch & 1)) continue;
      combine_chain(ch);
      if ((halphy_cal_board_byte(39) >> 5 & 1) && !consistent(g_fin_tx, 1)) {
        WLAN_LOG("CH%d: Disabling TX IQ correction due to data differences between tx gain indexes", ch);
        // Zero coefficients turn the correction off but still get stored, replacing an older
        // result.
        clear_coeffs(&g_fin_tx);
      }
      if ((halphy_cal_board_byte(519) >> 4 & 1) && !consistent(g_fin_rx, 11)) {
        WLAN_LOG("CH%d: Disabling RX IQ correction due to data differences between tx gain indexes", ch);
        clear_coeffs(&g_fin_rx);
      }
      const int32_t b495 = halphy_cal_board_byte(495);
      // More failures are tolerated when the chain's temperature delta is below the board value:
      // with a byte of 20 and a delta of 5 the limit is 32, otherwise 16.
      const uint32_t limit = (b495 != 0 && b495 > halphy_caldb_GetChainTempDelta(ch)) ? 32 : 16;
      if (combCal_chain_failures[ch] > limit) {
        WLAN_LOG("CC::: chain %d: %d failed measurements", ch, combCal_chain_failures[ch]);
        memset(g_fin_lo.lo_i, 0, sizeof g_fin_lo.lo_i);
        memset(g_fin_lo.lo_q, 0, sizeof g_fin_lo.lo_q);
        memset(g_fin_lo.lo_range, 0, sizeof g_fin_lo.lo_range);
        clear_coeffs(&g_fin_tx);
        clear_coeffs(&g_fin_rx);
        clear_coeffs(&g_fin_tx1);
        // Remembered across chains, so one bad chain is enough to ask for a second attempt of the
        // whole run.
        failed = true;
      }
      if (ch == 0 && c.meas_mode == 1) continue;
      // Raised around the final writes and lowered right after them; a retry's iterations must not
      // reach the database.
      combCal_caldb_store = 1;
      combCal_write_txlo_corr(&g_fin_lo);
      combCal_dump_txlo_corr(&g_fin_lo, &g_lo_dump);
      combCal_write_iq_corr(&g_fin_tx);
      combCal_dump_iq_corr(&g_fin_tx, &g_dump_rec);
      combCal_write_iq_corr(&g_fin_rx);
      combCal_dump_iq_corr(&g_fin_rx, &g_dump_rec);
      // The single-tap TX table is filled on the 0x4019 chip alone.
      if (p19) combCal_write_iq_corr(&g_fin_tx1);
      combCal_caldb_store = 0;
    }
    // Before the retry decision, because a further attempt enters calibration mode again and would
    // otherwise save its settings as the original ones.
    combCal_exit_cal_mode();
    WLAN_LOG("CC::: Combined Cal done");
    // Retry.
    if (((combCal_err_latch & 1) || failed) && (halphy_cal_board_byte(38) >> 2 & 1)) {
      // Must be read before the latch is cleared below. Another latch value still repeats the run,
      // but with the normal settings.
      combCal_retry_flag = combCal_err_latch == 3 ? 1 : 0;
      mode = 1;
      combCal_err_latch = 0;
      combCal_fail_count = 0;
      failed = false;
    } else {
      mode = 0;
    }
  }
  // Gives back the permission once, after the last attempt, and only if it was requested.
  if (asked) (void)halphy_cal_permission(static_cast<uint8_t>(req->cal_type), req->phy, 0);
}
