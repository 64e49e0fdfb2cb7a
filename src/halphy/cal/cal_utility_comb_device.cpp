// Combined calibration: per-gain IQ and TX-LO estimation of one hardware
// measurement, and the seven-tap fit of a chain's per-tone corrections.
#include "halphy/cal/cal_utility_comb_device.h"

#include <string.h>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_cal_sm_int.h"
#include "halphy/cal/halphy_caldb.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg_write.h"

using calfx::fdiv;
using calfx::mag;
using calfx::rdiv;

WLAN_BSS combCal_gain_result combCal_gain_results[COMBCAL_MAX_GAINS];
WLAN_BSS combCal_estimate combCal_estimates[COMBCAL_MAX_GAINS];
WLAN_BSS uint8_t combCal_err_latch;
WLAN_BSS uint8_t combCal_latch_enable;

WLAN_DATA const int16_t combCal_sin_tbl[66] = {
    0,    101,  201,  301,  401,  501,  601,  700,  799,  897,  995,  1092, 1189, 1285,
    1380, 1474, 1567, 1660, 1751, 1842, 1931, 2019, 2106, 2191, 2276, 2359, 2440, 2520,
    2598, 2675, 2751, 2824, 2896, 2967, 3035, 3102, 3166, 3229, 3290, 3349, 3406, 3461,
    3513, 3564, 3612, 3659, 3703, 3745, 3784, 3822, 3857, 3889, 3920, 3948, 3973, 3996,
    4017, 4036, 4052, 4065, 4076, 4085, 4091, 4095, 4096, 0};

namespace {

constexpr uint32_t kPhy0Block = 0x300000;
constexpr uint32_t kCalCtrlChain0 = 0x1900;
constexpr uint32_t kCalCtrlDeltaReg = 0x870;  // bits 18-26: the switch delta D
constexpr uint32_t kDeltaShift = 18;
constexpr uint32_t kDeltaMask = 0x1ff;
constexpr int64_t kDeltaRefused = 427;
constexpr uint32_t kPhyClk = 0x46300;
constexpr uint32_t kPhyClkSel = 0x14;  // bits 0-1: sample clock select
constexpr uint32_t kClkRefused = 3;
constexpr uint32_t kRegRefused = 0xdeadbeef;
constexpr uint32_t kRfChip4019 = 0x4019;
constexpr uint32_t kBoardTxloReplace = 39;  // bit 0: replace out-of-range TX-LO values
constexpr int32_t kQ12 = 4096;
constexpr int32_t kUnity16 = 65536;
constexpr int32_t kSinQuarter = 64;  // table index of 90 degrees
constexpr int64_t kMaxClock = 480;
constexpr int64_t kMaxClockScaled = 4800000;
constexpr int32_t kFftN = 32;
constexpr int32_t kFftSteps = 256;  // sine-table steps in a full turn
constexpr int32_t kMaxF0 = 8;       // the spectrum holds its ramps for tone bins 0..8

// Indexes of the 12 words: setting j holds (I2-Q2, I2+Q2, IQ) at 3j.
constexpr uint32_t kDiff = 0, kSum = 1, kCross = 2;

int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
int64_t mul64(int64_t a, int64_t b) {  // wrapping product: measurement words may be anything
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Floor division by 2^sh: an arithmetic right shift is exactly fdiv by a power of two.
constexpr int64_t fdiv_pow2(int64_t v, uint32_t sh) { return v >> sh; }
constexpr uint32_t kQ15Shift = 15, kQ14Shift = 14, kQ12Shift = 12;

// matvec with d = 2^sh.
void matvec_pow2(const int32_t a[2][2], int32_t v[2], uint32_t sh) {
  const int32_t o0 = static_cast<int32_t>(fdiv_pow2(static_cast<int32_t>(static_cast<uint32_t>(a[0][0]) * static_cast<uint32_t>(v[0]) +
                                                                         static_cast<uint32_t>(a[0][1]) * static_cast<uint32_t>(v[1])), sh));
  const int32_t o1 = static_cast<int32_t>(fdiv_pow2(static_cast<int32_t>(static_cast<uint32_t>(a[1][0]) * static_cast<uint32_t>(v[0]) +
                                                                         static_cast<uint32_t>(a[1][1]) * static_cast<uint32_t>(v[1])), sh));
  v[0] = o0;
  v[1] = o1;
}

uint32_t reg_read(uint32_t off) { return whal_reg_read_offset(kPhy0Block + off); }

int64_t switch_delta() {
  const uint32_t v = reg_read(kCalCtrlChain0 + kCalCtrlDeltaReg);
  if (v == kRegRefused) return kDeltaRefused;
  return (v >> kDeltaShift) & kDeltaMask;
}

struct solve_state {
  combCal_estimate prev;
  int32_t k;  // previous sine-table search index
};

// The IQ estimates of one valid gain; c1 and s1 are kept for the TX-LO rotation.
void solve_iq(const combCal_gain_result& g, int64_t delta, combCal_estimate* e, int32_t* c1o, int32_t* s1o) {
  int64_t a[4], b[4];
  for (uint32_t j = 0; j < 4; ++j) {
    const int64_t x = combCal_scale_meas(g.meas_params[3 * j + kDiff], g.meas_params_exp[3 * j + kDiff]);
    const int64_t p = combCal_scale_meas(g.meas_params[3 * j + kSum], g.meas_params_exp[3 * j + kSum]);
    const int64_t y = combCal_scale_meas(g.meas_params[3 * j + kCross], g.meas_params_exp[3 * j + kCross]);
    a[j] = fdiv(x << 15, p);
    b[j] = fdiv(y << 15, p);
  }
  const int32_t d0 = wrap32(fdiv(a[0] - a[1], delta));
  const int32_t d1 = wrap32(fdiv(b[1] - b[0], delta));
  const int32_t d2 = wrap32(fdiv(a[2] - a[3], delta));
  const int32_t d3 = wrap32(fdiv(b[3] - b[2], delta));
  int64_t m1 = mag(d1, d0), m2 = mag(d3, d2);
  if (m1 == 0) m1 = 1;
  if (m2 == 0) m2 = 1;
  const int64_t c1 = fdiv(static_cast<int64_t>(d0) << 14, m1);  // |c| stays within 17,000
  const int64_t s1 = fdiv(static_cast<int64_t>(d1) << 14, m1);
  const int64_t c2 = fdiv(static_cast<int64_t>(d2) << 14, m2);
  const int64_t s2 = fdiv(static_cast<int64_t>(d3) << 14, m2);
  int64_t den = fdiv_pow2(-(int64_t{1} << 29) + 2 * (c1 * c2 + s1 * s2), kQ14Shift);
  if (den == 0) den = 1;
  const int64_t h = fdiv_pow2(den, 1);
  const int64_t gg = fdiv_pow2(c2 * s1 - c1 * s2, kQ14Shift);
  // The 16 coefficients take seven distinct values (x << 15) / den:
  // e0 = e6 = s2 - s1, e8 = e14 = s1 - s2, e2 = e12 = c1 - c2, e4 = e10 = c2 - c1,
  // e3 = e13 = g, e5 = e11 = -g, and h for e1, e7, e9 and e15.
  const int64_t e_ds = fdiv((s2 - s1) << 15, den), e_nds = fdiv((s1 - s2) << 15, den);
  const int64_t e_dc = fdiv((c1 - c2) << 15, den), e_ndc = fdiv((c2 - c1) << 15, den);
  const int64_t e_g = fdiv(gg << 15, den), e_ng = fdiv((-gg) << 15, den);
  const int64_t e_h = fdiv(h << 15, den);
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
}

void deskew(int32_t m, int32_t p, int32_t va[2], int32_t vb[2]) {
  const int32_t r[2][2] = {{wrap32(int64_t{kUnity16} - m), wrap32(-int64_t{p})},
                           {wrap32(-int64_t{p}), wrap32(int64_t{kUnity16} + m)}};
  matvec_pow2(r, va, kQ15Shift);
  matvec_pow2(r, vb, kQ15Shift);
}

// One TX-LO component: −(w·sum / den), truncating.
int32_t txlo_component(int32_t w, int32_t sum, int32_t den, bool single_precision) {
  const int32_t num = wrap32(mul64(w, sum));
  if (single_precision) {
    float q = den == 0 ? 1.0f : static_cast<float>(num) / static_cast<float>(den);
    // |num| < 2^31 and |den| >= 1: the quotient fits in 32 bits
    return wrap32(-static_cast<int64_t>(q));
  }
  // 64-bit quotient: INT32_MIN / −1 must not trap.
  return wrap32(-(static_cast<int64_t>(num) / (den == 0 ? 1 : den)));
}

void solve_lo(const combCal_gain_result& g, uint32_t gain, int32_t c1, int32_t s1, int32_t limit,
              solve_state* st, combCal_estimate* e) {
  int32_t va[2] = {g.dc[0], g.dc[1]}, vb[2] = {g.dc[2], g.dc[3]};
  deskew(e->mag_rx, e->phs_rx, va, vb);
  // Rotation by the TX phase estimate.
  const int32_t q = static_cast<int32_t>((c1 < 0 ? -static_cast<int64_t>(c1) : c1) >> 2);
  if (q > 0) {
    // The smallest k in 1..64 with S[k] >= q (the table rises), 65 for none.
    int32_t lo = 1, hi = kSinQuarter + 1;
    while (lo < hi) {
      const int32_t mid = (lo + hi) >> 1;
      if (combCal_sin_tbl[mid] >= q) hi = mid;
      else lo = mid + 1;
    }
    st->k = lo;  // kSinQuarter + 1 when no entry reaches q
  }
  const int32_t n = st->k >> 1;
  const int32_t sn = combCal_sin_tbl[n], cs = combCal_sin_tbl[kSinQuarter - n];
  int32_t ra, rb;
  if (c1 > 0) {
    ra = s1 > 0 ? sn : cs;
    rb = s1 > 0 ? cs : sn;
  } else {
    ra = s1 > 0 ? sn : cs;
    rb = s1 > 0 ? -cs : -sn;
  }
  const int64_t side = mul64(int64_t{va[1]} - vb[1], ra) + mul64(int64_t{va[0]} - vb[0], rb);
  if (side < 0) {
    ra = -ra;
    rb = -rb;
  }
  const int32_t rot[2][2] = {{rb, ra}, {-ra, rb}};
  matvec_pow2(rot, va, kQ12Shift);
  matvec_pow2(rot, vb, kQ12Shift);
  deskew(e->mag_tx, e->phs_tx, va, vb);

  const bool sp = halphy_cal_rf_chip() == kRfChip4019;
  const int32_t den = wrap32(int64_t{va[0]} - vb[0]);
  const int32_t sum0 = wrap32(int64_t{va[0]} + vb[0]), sum1 = wrap32(int64_t{va[1]} + vb[1]);
  int32_t iq[2] = {txlo_component(g.cl_dac_tx_val, sum0, den, sp), txlo_component(g.cl_dac_tx_val, sum1, den, sp)};
  const bool replace = (halphy_cal_board_byte(kBoardTxloReplace) & 1) != 0;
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
    WLAN_LOG("gain_idx=%2d, ref_cl_corr[0]=%5d, ref_cl_corr[1]=%5d\n", gain, iq[0], iq[1]);
}

}  // namespace

int32_t combCal_scale_meas(int32_t mantissa, int32_t exponent) {
  // The shift is the exponent minus 12 as a signed 7-bit value.
  int32_t s = static_cast<int32_t>((static_cast<uint32_t>(exponent) - 12u) & 0x7f);
  if (s & 0x40) s -= 0x80;
  if (s >= 0) return s >= 32 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(mantissa) << s);
  if (-s >= 32) return mantissa < 0 ? -1 : 0;
  return mantissa >> -s;
}

void combCal_solve_iq_lo(const combCal_gain_result* res, uint32_t gain_count, uint8_t lo_phase, int32_t limit,
                         combCal_estimate* out) {
  if (gain_count > COMBCAL_MAX_GAINS) gain_count = COMBCAL_MAX_GAINS;
  solve_state st{};
  const int64_t delta = switch_delta();
  for (uint32_t k = 0; k < gain_count; ++k) {
    combCal_estimate e = st.prev;
    if (res[k].valid) {
      int32_t c1 = 0, s1 = 0;
      solve_iq(res[k], delta, &e, &c1, &s1);
      if (lo_phase) solve_lo(res[k], k, c1, s1, limit, &st, &e);
    }
    out[k] = e;
    st.prev = e;
  }
}

// ---- hardware measurement read-out --------------------------------------------------------------------

namespace {

// Register groups of phy 0 per table index phy * 2 + chain; phy 1's entries
// are empty, an index above 3 selects entry 0.
constexpr uint32_t kCalCtrl[4] = {0x1900, 0x8800, 0, 0};
constexpr uint32_t kMeasResult[4] = {0x40500, 0x47400, 0, 0};
constexpr uint32_t kBackoffReg = 0x878;  // bits 24-25: the DC pilot backoff code
constexpr uint32_t kBackoffRefused = 2;
constexpr uint32_t kFlushReg = 0x864;
constexpr uint32_t kStatusChain0 = 0x888, kStatusChain1 = 0x868;
constexpr uint32_t kResultSelReg = 0xd8;  // bit 3: second result word
constexpr uint32_t kResultSelBit = 1u << 3;
constexpr uint32_t kMantissa = 0xa00, kExpPhy0 = 512, kExpPhy1 = 256, kDcWords = 192;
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

int32_t sext(uint32_t v, uint32_t bits) {
  const uint32_t m = 1u << (bits - 1);
  return static_cast<int32_t>((v & ((1u << bits) - 1)) ^ m) - static_cast<int32_t>(m);
}

void result_select(uint32_t phy_group, bool second) {
  const uint32_t off = kMeasResult[phy_group] + kResultSelReg;
  const uint32_t v = reg_read(off);
  if (v == kRegRefused) return;  // a refused read: the write is skipped too
  whal_reg_write_plain(kPhy0Block + off, second ? (v | kResultSelBit) : (v & ~kResultSelBit));
}

}  // namespace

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

uint32_t combCal_read_hw_meas(uint32_t phy_id, uint32_t chain, uint32_t k, uint8_t lo_phase,
                              combCal_gain_result* out) {
  if (k >= COMBCAL_MAX_GAINS) return 0;
  uint32_t t = phy_id * 2 + chain, p = phy_id * 2;
  if (t > 3) t = 0;
  if (p > 3) p = 0;
  const uint32_t bo = reg_read(kCalCtrl[p] + kBackoffReg);
  const uint32_t v = bo == kRegRefused ? kBackoffRefused : (bo >> 24) & 3;
  (void)reg_read(kCalCtrl[t] + kFlushReg);
  const uint32_t status = reg_read(kCalCtrl[t] + (chain == 0 ? kStatusChain0 : kStatusChain1));
  const uint32_t err = (status >> (2 * k)) & 3;
  if (err != 0) {
    WLAN_LOG("HW measurement failing: gain_idx %d error_code %d", k, err);
    if ((err & 1) && combCal_latch_enable) combCal_err_latch |= static_cast<uint8_t>(err);
    return 0;
  }
  const uint32_t mant = kMeasResult[t] + kMantissa + 12 * k;
  const uint32_t expo = kMeasResult[t] + kMantissa + (phy_id == 1 ? kExpPhy1 : kExpPhy0) + 12 * k;
  for (uint32_t r = 0; r < 3; ++r) {
    result_select(p, false);
    const uint32_t a = reg_read(mant + 4 * r);
    const uint32_t e = reg_read(expo + 4 * r);
    result_select(p, true);
    const uint32_t b = reg_read(mant + 4 * r);
    const uint32_t m[4] = {a & 0xfff, (a >> 12) & 0xfff, (a >> 24) | ((b & 0xf) << 8), (b >> 4) & 0xfff};
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t idx = 4 * r + i;
      out->meas_params[idx] = idx % 3 == kSum ? static_cast<int32_t>(m[i]) : sext(m[i], 12);
      out->meas_params_exp[idx] = kExpBase - static_cast<int32_t>((e >> (8 * i)) & 0xff);
    }
  }
  if (lo_phase) {
    const uint32_t dc = kMeasResult[t] + kMantissa + kDcWords + 4 * k;
    result_select(p, false);
    const uint32_t d1 = reg_read(dc);
    result_select(p, true);
    const uint32_t d2 = reg_read(dc);
    const uint32_t range = (d2 >> 8) & 1;
    const int32_t g = sext(d2 >> 10, 6);
    const uint32_t f[4] = {d1 & 0x3ff, (d1 >> 10) & 0x3ff, (d1 >> 20) & 0x3ff, (d1 >> 30) | ((d2 & 0xff) << 2)};
    for (uint32_t i = 0; i < 4; ++i) out->dc[i] = static_cast<int32_t>(static_cast<uint32_t>(sext(f[i], 10)) << range);
    out->cl_dac_tx_val = combCal_cl_dac_tx_val(g, v);
  }
  return 1;
}

// ---- seven-tap fit ------------------------------------------------------------------------------------

namespace {

// cos and sin of s steps of a 256-step turn, s in 0..128, from the sine table.
void twiddle(int32_t s, int32_t* c, int32_t* sn) {
  if (s <= kSinQuarter) {
    *c = combCal_sin_tbl[kSinQuarter - s];
    *sn = combCal_sin_tbl[s];
  } else {
    *c = -combCal_sin_tbl[s - kSinQuarter];
    *sn = combCal_sin_tbl[2 * kSinQuarter - s];
  }
}

// The 5-bit reversal of 0..31.
constexpr uint8_t kRev5[32] = {0, 16, 8, 24, 4, 20, 12, 28, 2, 18, 10, 26, 6, 22, 14, 30,
                               1, 17, 9,  25, 5, 21, 13, 29, 3, 19, 11, 27, 7, 23, 15, 31};

int64_t sample_clock_scaled(uint32_t bw_class) {
  const uint32_t v = reg_read(kPhyClk + kPhyClkSel);
  const uint32_t a = v == kRegRefused ? kClkRefused : (v & 3);
  const int64_t c = (int64_t{3} << a) * (int64_t{20} << (bw_class & 3));
  return c > kMaxClock ? kMaxClockScaled : c * 10000;
}

template <uint32_t Slots>
void fit_dir(const int16_t tones[4], uint32_t bw_class, combCal_fit_dir<Slots>* d) {
  const int64_t cs = sample_clock_scaled(bw_class);
  const int64_t d1 = rdiv((int64_t{tones[0]} - tones[3]) * 100000, cs);
  const int64_t d2 = rdiv((int64_t{tones[3]} - tones[2]) * 100000, cs);
  int64_t f0 = rdiv(int64_t{tones[0]} * 100000, cs);
  // The spectrum's ramps fit only for tone bins 0..8 (every tone list does).
  if (f0 < 0) f0 = 0;
  if (f0 > kMaxF0) f0 = kMaxF0;
  const int32_t f = static_cast<int32_t>(f0);
  for (uint32_t s = 0; s < Slots; ++s) {
    const int64_t m0 = d->mag[0][s], m1 = d->mag[1][s], m2 = d->mag[2][s], m3 = d->mag[3][s];
    const int64_t p0 = d->phs[0][s], p1 = d->phs[1][s], p2 = d->phs[2][s], p3 = d->phs[3][s];
    const int64_t m_avg = rdiv(m0 + m3, 2);
    const int64_t p_avg = rdiv(p0 + p3, 2);
    const int64_t p_slope = rdiv(p3 - p0, d1);
    const int64_t m_curv = rdiv(rdiv(m1 + m2, 2) - m_avg, d2);
    const int64_t p_step = rdiv(rdiv(p0 - p1, d2) + rdiv(p2 - p3, d2), 2);
    int32_t x[64] = {};
    int32_t* im = x + kFftN;
    for (int32_t j = 1; j <= f; ++j) x[j] = x[kFftN - j] = wrap32(m_avg);
    for (int32_t j = 1; j <= 7; ++j) x[f + j] = x[kFftN - f - j] = wrap32(m_avg + j * m_curv);
    for (int32_t j = 8 + f; j <= 16; ++j) x[j] = wrap32(m_avg + 7 * m_curv);
    for (int32_t j = 17; j <= 25 - f; ++j) x[j] = wrap32(m_avg + 7 * m_curv);
    for (int32_t j = 1; j <= f; ++j) {
      im[j] = wrap32(-p_slope * j);
      im[kFftN - j] = wrap32(p_slope * j);
    }
    for (int32_t j = 1; j <= f; ++j) {
      im[16 - j] = wrap32(-p_slope * j);
      im[16 + j] = wrap32(p_slope * j);
    }
    if (f < kMaxF0) {
      const int64_t pv = im[f];
      for (int32_t i = 0; i <= 7 - f; ++i) {
        im[f + 1 + i] = im[15 - f - i] = wrap32(pv - p_step * (i + 1));
        im[f + 17 + i] = im[31 - f - i] = wrap32(p_step * (i + 1) - pv);
      }
    }
    int32_t re_o[32], im_o[32];
    combCal_ifft32(x, re_o, im_o);
    static constexpr uint8_t kTapBins[COMBCAL_TAPS] = {3, 2, 1, 0, 31, 30, 29};
    for (uint32_t t = 0; t < COMBCAL_TAPS; ++t) {
      d->mag_taps[s][t] = wrap32(rdiv(re_o[kTapBins[t]], 32));
      d->phs_taps[s][t] = wrap32(rdiv(im_o[kTapBins[t]], 32));
    }
    d->phs_taps[s][3] = wrap32(p_avg);  // the centre phase tap is the plain average
  }
}

}  // namespace

void combCal_ifft32(const int32_t in[64], int32_t re[32], int32_t im[32]) {
  int64_t xr[kFftN], xi[kFftN];
  for (uint32_t i = 0; i < kFftN; ++i) {
    xr[i] = in[kRev5[i]];
    xi[i] = -static_cast<int64_t>(in[kFftN + kRev5[i]]);
  }
  // The 16 twiddles of the 32-point turn, W^j = cos − i·sin of 8j steps.
  int32_t tc[kFftN / 2], ts[kFftN / 2];
  for (int32_t j = 0; j < kFftN / 2; ++j) twiddle(kFftSteps / kFftN * j, &tc[j], &ts[j]);
  for (int32_t m = 2; m <= kFftN; m <<= 1) {
    const int32_t h = m >> 1, stride = kFftN / m;
    for (int32_t base = 0; base < kFftN; base += m) {
      for (int32_t j = 0; j < h; ++j) {
        const int32_t c = tc[j * stride], s = ts[j * stride];
        const int32_t u = base + j, v = u + h;
        int64_t tr, ti;
        if (s == 0 && c == kQ12) {  // W = 1: the product is x[v] << 12 exactly
          tr = xr[v] * kQ12;
          ti = xi[v] * kQ12;
        } else {
          // (c − i·s)·x[v], formed in 64 bits against x[u] << 12.
          tr = mul64(c, xr[v]) + mul64(s, xi[v]);
          ti = mul64(c, xi[v]) - mul64(s, xr[v]);
        }
        const int64_t ur = xr[u] * kQ12, ui = xi[u] * kQ12;
        xr[u] = (ur + tr) >> 12;
        xi[u] = (ui + ti) >> 12;
        xr[v] = (ur - tr) >> 12;
        xi[v] = (ui - ti) >> 12;
      }
    }
  }
  for (uint32_t i = 0; i < kFftN; ++i) {
    re[i] = wrap32(xr[i]);
    im[i] = wrap32(xi[i]);
  }
}

void combCal_fit_tx_taps(combCal_fit_chain* c) { fit_dir(c->tones, c->bw_class, &c->tx); }
void combCal_fit_rx_taps(combCal_fit_chain* c) { fit_dir(c->tones, c->bw_class, &c->rx); }
