// PA predistortion table computation.
//
// One loopback capture of a PAPRD training holds, per output-amplitude bin
// (63 bins of 8 units), the sample count, the sum of the output offsets
// within the bin, the sum of the phase differences and the sum of the input
// amplitudes. The bin statistics turn the sums into three curves over the
// bins (mean input amplitude X, mean output amplitude Y, mean phase theta)
// with a valid flag per bin; the fit inverts the AM/AM and AM/PM relation
// at the output amplitudes 0, 8, ... 504 into the 64-entry table of the
// chain and table index being trained (amplitude x 4096 + phase), and
// derives the small-signal gain. On the way the bin count steers the
// loopback RX gain of the next attempt and, in memory-DPD trainings, the
// compression between a low and the top bin steers the training DAC gain.
//
// Every value read from the capture is taken apart by its field widths and
// every division guards its divisor: the capture comes from the hardware's
// loopback and may hold anything.
#include "halphy/cal/halphy_mc_paprd_table.h"

#include <string.h>

#include "halphy/cal/halphy_cal_sm_int.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

// The curves of the last fit, for tools that dump them from memory.
WLAN_BSS uint32_t halphy_paprd_dbgAmCurve[HALPHY_PAPRD_TABLE_ENTRIES];
WLAN_BSS int32_t halphy_paprd_dbgPmCurve[HALPHY_PAPRD_TABLE_ENTRIES];

namespace {

constexpr uint32_t kBins = 63;                       // capture bins 1 to 63
constexpr uint32_t kLevels = HALPHY_PAPRD_TABLE_ENTRIES;  // curve entries and output levels 0 to 63
constexpr uint32_t kBinWidth = 8;                    // output-amplitude units per bin

// Capture word fields.
constexpr uint32_t kCountMask = 0x1FFF;              // words1 bits 0-12
constexpr uint32_t kOffsetShift = 13, kOffsetMask = 0x7FFF;   // words1 bits 13-27
constexpr uint32_t kSum25Mask = 0x1FFFFFF;           // words2 and words3 bits 0-24
constexpr uint32_t kSum25Sign = 0x1000000;

constexpr uint32_t kThreshold2g = 128, kThreshold5g = 64;
constexpr uint32_t kAmpPct4002Low = 20;               // 5 GHz amplitude cut on RF chip 0x4002
constexpr uint32_t kYScaleNum = 912;                  // brings bin m near 456 = 57 x 8
constexpr uint32_t kYScaleShift = 4;
constexpr uint32_t kXScaleShift = 6, kXScaleUnity = 64, kXScale5g = 68, kXScale2g = 74;
constexpr uint32_t kCutSpan = 57;                     // bins of the span the cut percentages refer to
constexpr uint32_t kExtrapBins = 5, kExtrapBinsWide = 10;
constexpr uint32_t kAmpMax = 2800;
constexpr int32_t kPhaseMax = 6000;
constexpr int32_t kPhaseTurn = 4096;                  // a negative phase is stored one turn up
constexpr uint32_t kPhaseScale = 32;                  // theta carries the phase x 32
constexpr uint32_t kEntryAmpShift = 12;               // entry = amplitude x 4096 + phase
constexpr uint32_t kSsGainShift = 8;                  // small-signal gain ratio in 1/256
constexpr uint32_t kSsGainUnit = 8;

// RX gain adjustment limits.
constexpr int32_t kRxGainRaiseMax = 23, kRxGainMax = 24;
constexpr uint32_t kFewBins = 15, kManyBins = 59;
constexpr int32_t kAgc2RaiseMax = -18, kAgc2LowerMin = -9;

// DAC gain adaptation.
constexpr int32_t kDacHigherStepMax = 24;
constexpr int32_t kDacRequestMin = 7;                 // a change of at most this is no request

// C(x) = round(160 log10(64 / x)), x = 32 to 64: the gain ratio x/64 in 1/8 dB.
constexpr uint8_t kCompressionDb[33] = {48, 46, 44, 42, 40, 38, 36, 34, 33, 31, 29, 28, 26, 24, 23, 21, 20,
                                        19, 17, 16, 14, 13, 12, 11, 9,  8,  7,  6,  4,  3,  2,  1,  0};
constexpr uint32_t kComprMin = 32, kComprMax = 64;

// S(n) = round(20 log10(45 / n)), S(0) = S(1) = 33: the RX gain step in dB
// that brings a capture of n valid bins to about 45.
constexpr int8_t kRxGainStepDb[64] = {33, 33, 27, 24, 21, 19, 18, 16, 15, 14, 13, 12, 11, 11, 10, 10,
                                      9,  8,  8,  7,  7,  7,  6,  6,  5,  5,  5,  4,  4,  4,  4,  3,
                                      3,  3,  2,  2,  2,  2,  1,  1,  1,  1,  1,  0,  0,  0,  0,  0,
                                      -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -2, -2, -2, -3, -3, -3};

// The DAC gain limit step of a first training by compression (1/8 dB).
int32_t first_training_step(int32_t comp) {
  if (comp <= 3) return 48;
  if (comp <= 6) return 24;
  if (comp <= 8) return 16;
  if (comp <= 16) return 8;
  return 0;
}

// The 32-bit processor's wrapping arithmetic, without signed overflow.
inline int32_t wrap_sub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
inline int32_t wrap_add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t wrap_mul(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }

constexpr uint32_t kRfChip4002 = 0x4002, kRfChip4007 = 0x4007, kRfChipWide = 0x4019;

// The operation-table entries this file calls: the rounded division (an
// empty entry divides to 0), the band of a frequency (empty: no band) and
// the small-signal gain (empty: skipped).
inline int32_t rdiv(int32_t num, int32_t den) {
  const halphy_paprd_ops_t* o = g_halphy_paprd_ops;
  return o && o->RoundDiv ? o->RoundDiv(num, den) : 0;
}
inline uint32_t band_of(uint32_t freq) {
  const halphy_paprd_ops_t* o = g_halphy_paprd_ops;
  return o && o->GetBandFromFreq ? o->GetBandFromFreq(freq) : (uint32_t)HALPHY_PAPRD_BAND_INVALID;
}
inline void small_signal_gain(halphy_phy_handle* phy, const uint32_t* x, const uint32_t* y, int16_t* maxIdx,
                              uint32_t* gainOut, uint32_t* out8) {
  const halphy_paprd_ops_t* o = g_halphy_paprd_ops;
  if (o && o->ComputeSmallSignalGain) o->ComputeSmallSignalGain(phy, x, y, maxIdx, gainOut, out8);
}

// The ratio of the gain at bin k to the gain at bin b, (X[b] Y[k] 64) /
// X[k] / Y[b], as the unsigned 32-bit arithmetic of the device computes
// it; false when a divisor is 0 (an empty bin: no ratio).
bool gain_ratio(const uint32_t* x, const uint32_t* y, uint32_t b, uint32_t k, uint32_t* out) {
  if (x[k] == 0 || y[b] == 0) return false;
  *out = x[b] * y[k] * 64u / x[k] / y[b];
  return true;
}

// The 16-bit phase slot i of the fit's phase array (it follows the valid
// flags inside a word array, so it is reached bytewise).
inline void put_phase(uint8_t* phases, uint32_t i, int16_t v) { memcpy(phases + 2 * i, &v, sizeof v); }
inline int16_t get_phase(const uint8_t* phases, uint32_t i) {
  int16_t v;
  memcpy(&v, phases + 2 * i, sizeof v);
  return v;
}

// Suffix minima of Y over the valid bins: smin[j] = the smallest Y[k] of a
// valid k in j..top (UINT32_MAX when none). With it the highest valid bin
// at or below a level is found by a pointer that only moves up.
void suffix_min(const uint32_t* y, const uint8_t* valid, uint32_t top, uint32_t* smin) {
  uint32_t m = UINT32_MAX;
  for (uint32_t j = top + 1; j-- > 0;) {
    if (valid[j] && y[j] < m) m = y[j];
    smin[j] = m;
  }
}

struct fit_args {
  halphy_phy_handle* phy;
  const uint32_t* x;
  const uint32_t* y;
  int32_t* theta;
  const uint8_t* valid;
  uint8_t* phases;      // the 16-bit phase array (after the valid flags)
  uint32_t maxIdx;
  uint32_t ampPct, phasePct;
  bool wide;            // the RF chip 0x4019 form
};

// One pass of the fit at the 64 output levels: the phase (pass 0, into the
// phase array) or the amplitude (pass 1, into amp[]).
void fit_pass(const fit_args& a, const halphy_paprd_state* st, uint32_t pass, int32_t* amp) {
  const uint32_t top = a.maxIdx;
  const uint32_t* y = a.y;
  uint8_t v[kLevels];
  memcpy(v, a.valid, sizeof v);
  // The lowest bins are left out of the fit (percent of the span).
  const uint32_t pct = pass == 0 ? a.phasePct : a.ampPct;
  const uint32_t span = a.wide && !st->useFixedBins ? top : kCutSpan;
  int32_t cut = rdiv((int32_t)(span * pct), 100);
  if (cut < 0) cut = 0;
  if (cut > (int32_t)kLevels - 1) cut = kLevels - 1;
  memset(v, 0, (uint32_t)cut + 1);

  if (pass == 0 && top > 0) {
    // The phase reference: theta of the first bin still valid above the
    // cut, the mean of four bins when there are four.
    int32_t ref = 0;
    for (uint32_t k = (uint32_t)cut + 1; k <= top; k++) {
      if (!v[k]) continue;
      if (k > 3) {
        const int64_t sum = (int64_t)a.theta[k - 3] + a.theta[k - 2] + a.theta[k - 1] + a.theta[k];
        ref = (int32_t)(sum / 4);
      } else {
        ref = a.theta[k];
      }
      break;
    }
    for (uint32_t k = 1; k <= top; k++) a.theta[k] = wrap_sub(a.theta[k], ref);
  }

  uint32_t smin[kLevels];
  suffix_min(y, v, top, smin);
  uint32_t hi_ptr = 0, lo_ptr = 0;   // both only move up as the level rises
  const uint32_t extrap = a.wide ? kExtrapBinsWide : kExtrapBins;
  for (uint32_t i = 0; i < kLevels; i++) {
    const uint32_t t = kBinWidth * i;
    uint32_t lo, hi;
    if (y[0] > t) {
      // below the curve: from its first bins
      lo = 0;
      hi = extrap;
    } else if (y[top] <= t) {
      // above the curve: extrapolated from its top bins (none below bin 0)
      lo = top > extrap ? top - extrap : 0;
      hi = top;
    } else {
      // the lowest valid bin above the level and the highest valid bin at
      // or below it
      while (hi_ptr < top && !(y[hi_ptr] > t && v[hi_ptr])) hi_ptr++;
      hi = hi_ptr;
      while (lo_ptr < top && smin[lo_ptr + 1] <= t) lo_ptr++;
      lo = smin[lo_ptr] <= t ? lo_ptr : 0;
    }
    const int32_t vlo = pass == 0 ? a.theta[lo] : (int32_t)a.x[lo];
    int32_t val = vlo;
    if (y[hi] != y[lo]) {
      int32_t slope = wrap_sub(pass == 0 ? a.theta[hi] : (int32_t)a.x[hi], vlo);
      if (a.wide && pass == 1 && slope < 0) slope = wrap_sub(0, slope);
      const int32_t num = wrap_mul(slope, wrap_sub((int32_t)t, (int32_t)y[lo]));
      val = wrap_add(vlo, rdiv(num, wrap_sub((int32_t)y[hi], (int32_t)y[lo])));
    }
    if (pass == 1) {
      amp[i] = val;
    } else {
      // theta carries the phase x 32: divided back before it is kept as a
      // 16-bit phase, so that a large phase saturates below instead of
      // wrapping in 16 bits
      int32_t p = rdiv(val, (int32_t)kPhaseScale);
      if (p < INT16_MIN) p = INT16_MIN;
      if (p > INT16_MAX) p = INT16_MAX;
      put_phase(a.phases, i, (int16_t)p);
    }
  }
}

// The fit of either form. Result 1.
uint32_t fit_table(const fit_args& a, uint32_t* gainOut, uint32_t* tableOut) {
  halphy_paprd_state* st = halphy_paprd_GetState(a.phy);
  const halphy_paprd_params* pp = halphy_paprd_GetParams(a.phy);
  if (a.wide) WLAN_MSG(MSG_LEGACY_LOW, "y_est[0] = %d, y_est[max_index] = %d\n", a.y[0], a.y[a.maxIdx]);
  int16_t m16 = (int16_t)a.maxIdx;
  uint32_t unit = 0;
  small_signal_gain(a.phy, a.x, a.y, &m16, gainOut, &unit);

  int32_t amp[kLevels];
  fit_pass(a, st, 0, amp);
  fit_pass(a, st, 1, amp);

  uint32_t ampu[kLevels];
  int16_t ph[kLevels];
  int32_t p[kLevels];
  for (uint32_t i = 0; i < kLevels; i++) {
    ampu[i] = (uint32_t)amp[i] > kAmpMax ? kAmpMax : (uint32_t)amp[i];
    int32_t q = get_phase(a.phases, i);
    if (q < -kPhaseMax) q = -kPhaseMax;
    if (q > kPhaseMax) q = kPhaseMax;
    p[i] = q;
  }
  // The lowest levels carry no reliable phase: none at levels 0 to 3, and
  // level 4 half-way to level 5.
  p[0] = p[1] = p[2] = p[3] = 0;
  p[4] = (p[5] + 2) / 2;
  for (uint32_t i = 1; i < kLevels; i++)
    if (p[i] < 0) p[i] += kPhaseTurn;
  for (uint32_t i = 0; i < kLevels; i++) {
    ph[i] = (int16_t)p[i];
    put_phase(a.phases, i, ph[i]);
  }

  if (pp->debugDump) {
    if (a.wide) WLAN_MSG(MSG_LEGACY_LOW, "Start writing AMIQ curves data to file\n");
    else WLAN_MSG(MSG_LEGACY_LOW, "PAPRD: chain %d index %d amplitude and phase", st->curChain, st->curIdx);
  }
  for (uint32_t i = 0; i < kLevels; i++) {
    tableOut[i] = (ampu[i] << kEntryAmpShift) + (uint32_t)(int32_t)ph[i];
    if (a.wide) {
      if (pp->debugDump) WLAN_MSG(MSG_LEGACY_LOW, "%d\t%d\n", ampu[i], ph[i] >= 2048 ? ph[i] - kPhaseTurn : ph[i]);
      WLAN_MSG(MSG_LEGACY_LOW, "PA_in[%2d] = 0x%lx \n", i, tableOut[i]);
    } else if (pp->debugDump && i < kBins) {
      WLAN_MSG(MSG_LEGACY_LOW, "PAPRD: [%d] %d %d", i, ampu[i], ph[i]);
    }
  }
  if (pp->debugDump) {
    if (!a.wide) WLAN_MSG(MSG_LEGACY_LOW, "PAPRD: small-signal gain %d", *gainOut);
    halphy_paprd_DumpAmIqCurves(ampu, ph);
  }
  return 1;
}

uint32_t fit_entry(halphy_phy_handle* phy, uint32_t* x, uint32_t* y, int32_t* theta, uint8_t* valid,
                   int16_t* phaseOut, int16_t maxIdx, uint8_t ampPct, uint8_t phasePct, uint32_t* gainOut,
                   uint32_t* tableOut, bool wide) {
  fit_args a;
  a.phy = phy;
  a.x = x;
  a.y = y;
  a.theta = theta;
  a.valid = valid;
  a.phases = reinterpret_cast<uint8_t*>(phaseOut);
  // the curve has 64 entries: a top beyond them is taken as the last one
  a.maxIdx = maxIdx < 0 ? 0 : maxIdx > (int16_t)(kLevels - 1) ? kLevels - 1 : (uint32_t)maxIdx;
  a.ampPct = ampPct;
  a.phasePct = phasePct;
  a.wide = wide;
  return fit_table(a, gainOut, tableOut);
}

}  // namespace

uint8_t halphy_paprd_CompressionDb(uint32_t x) {
  if (x < kComprMin) x = kComprMin;
  if (x > kComprMax) x = kComprMax;
  return kCompressionDb[x - kComprMin];
}

int8_t halphy_paprd_RxGainStepDb(uint32_t n) { return kRxGainStepDb[n < kLevels ? n : kLevels - 1]; }

void halphy_paprd_DumpAmIqCurves(const uint32_t* amplitudes, const int16_t* phases) {
  for (uint32_t i = 0; i < kLevels; i++) {
    halphy_paprd_dbgAmCurve[i] = amplitudes[i];
    halphy_paprd_dbgPmCurve[i] = phases[i];
  }
}

void halphy_paprd_ComputeSmallSignalGain(halphy_phy_handle* phy, const uint32_t* x, const uint32_t* y,
                                         int16_t* maxIdx, uint32_t* gainOut, uint32_t* out8) {
  halphy_paprd_state* st = halphy_paprd_GetState(phy);
  *out8 = kSsGainUnit;
  const int32_t m = *maxIdx;
  const uint32_t h = (uint32_t)(m < 0 ? 0 : m > (int32_t)kLevels - 1 ? kLevels - 1 : m) / 2;
  if (m <= 0 || x[h] == 0) {
    st->gainFail = 1;
    return;
  }
  const uint32_t r = (x[h] + (y[h] << kSsGainShift)) / x[h];
  *gainOut = r;
  st->ssGain[halphy_paprd_pos(st->curChain, st->curIdx)] = r;
  if (halphy_paprd_GetParams(phy)->logFlags & 1)
    WLAN_MSG(MSG_LEGACY_LOW, "PAPRD: chain %d index %d small-signal gain %d", st->curChain, st->curIdx, r);
}

uint32_t halphy_paprd_AdjustLoopbackRxGain(halphy_phy_handle* phy, uint8_t n, bool force) {
  if (!halphy_paprd_chip_board_flag()) return 0;
  halphy_paprd_state* st = halphy_paprd_GetState(phy);
  const uint32_t pos = halphy_paprd_pos(st->curChain, st->curIdx);
  int32_t g = st->lbRxGain[pos];
  const int32_t step = halphy_paprd_RxGainStepDb(n);
  uint32_t adj = 0;
  bool keep = false;   // few bins but already at a high gain or power: leave it
  if (force) {
    if (g <= kRxGainRaiseMax) {
      g += step;
      adj = 1;
    }
  } else if (n <= kFewBins) {
    if (g > kRxGainRaiseMax || st->agc2Pwr > kAgc2RaiseMax) {
      keep = true;
    } else {
      g += step;
      adj = 1;
    }
  }
  // many bins with a strong loopback: one step down (S is negative there)
  if (!keep && n > kManyBins && g > 0 && st->agc2Pwr > kAgc2LowerMin) {
    g += step;
    adj = 1;
  }
  st->rxGainAdjusted = adj;
  if (adj) {
    st->lbRxGain[pos] = (int8_t)(g < 0 ? 0 : g > kRxGainMax ? kRxGainMax : g);
    st->rxGainAdjIdx = st->curIdx;
    st->rxGainAdjCount++;
  } else {
    st->rxGainAdjIdx = 0;
    st->rxGainAdjCount = 0;
  }
  WLAN_PRINTF(MSG_LEGACY_LOW, "PAPRD: loopback RX gain force %d bins %d step %d agc2 %d adjusted %d gain %d count %d",
              force, n, step, st->agc2Pwr, adj, st->lbRxGain[pos], st->rxGainAdjCount);
  return adj;
}

void halphy_paprd_AdaptDacGain(uint32_t phy_id, const uint32_t* x, const uint32_t* y, uint32_t maxIdx,
                               uint32_t firstTraining) {
  halphy_paprd_state* st = halphy_paprd_GetStateById(phy_id);
  const halphy_paprd_params* pp = halphy_paprd_GetParamsById(phy_id);
  const uint32_t m = maxIdx < kLevels ? maxIdx : kLevels - 1;
  const uint32_t b = m / 4;

  int32_t minC = 0, maxC = 0, maxG = 0;
  const uint32_t band = band_of(st->curFreq);
  if (band == HALPHY_PAPRD_BAND_2G || band == HALPHY_PAPRD_BAND_5G) {
    const bool is5 = band == HALPHY_PAPRD_BAND_5G;
    if (!st->memDpdMode) {
      minC = maxC = is5 ? pp->maxComprA5g : pp->maxComprA2g;
      maxG = is5 ? pp->maxDacGainA5g : pp->maxDacGainA2g;
    } else {
      maxC = is5 ? pp->maxComprB5g : pp->maxComprB2g;
      minC = is5 ? pp->minComprB5g : pp->minComprB2g;
      maxG = is5 ? pp->maxDacGainB5g : pp->maxDacGainB2g;
    }
  }
  st->reCalLower = st->reCalHigher = 0;

  uint32_t ratio;
  if (m == 0 || !gain_ratio(x, y, b, m, &ratio)) {
    // no span, or an empty bin at either end: no compression to judge, no
    // request
    WLAN_MSG(MSG_LEGACY_ERROR, "PAPRD: no compression from bin %d to bin %d (empty bin)", b, m);
    st->newDacGain = 0;
    return;
  }
  const int32_t comp = halphy_paprd_CompressionDb(ratio);
  WLAN_MSG(MSG_LEGACY_LOW, "compression_from_base_to_max_bin_db: %d", comp);
  const int32_t cur = st->curDacGain;
  if (firstTraining) {
    st->dacGainLimit = (int8_t)(cur + first_training_step(comp));
    WLAN_MSG(MSG_LEGACY_LOW, "mDpdTrainingDacGainLimit: %d", st->dacGainLimit);
    return;
  }
  int32_t nw = 0, lin = 0;
  uint32_t lower = 0, higher = 0, k = m;
  if (comp > maxC) {
    WLAN_MSG(MSG_LEGACY_LOW, "re_cal_with_lower_dac_gain");
    // down to the highest bin whose compression is within the limit; an
    // empty bin on the way ends the search there
    while (k > b) {
      uint32_t rk;
      if (!gain_ratio(x, y, b, k, &rk) || halphy_paprd_CompressionDb(rk) <= maxC) break;
      k--;
    }
    lin = (int32_t)(k * 64 / m);
    nw = cur - halphy_paprd_CompressionDb((uint32_t)lin);
    lower = 1;
  } else if (comp < minC && cur < maxG) {
    WLAN_MSG(MSG_LEGACY_LOW, "re_cal_with_higher_dac_gain");
    nw = cur + (maxG - cur < kDacHigherStepMax ? maxG - cur : kDacHigherStepMax);
    higher = 1;
  }
  st->newDacGain = (int16_t)nw;
  const int32_t diff = nw - cur;
  if (diff > kDacRequestMin || diff < -kDacRequestMin) {
    st->reCalLower = lower;
    st->reCalHigher = higher;
  }
  WLAN_MSG(MSG_LEGACY_LOW, "new_dac_gain: %d , curr_training_dac_gain: %d new_dac_gain_linear: %d", nw, cur, lin);
  WLAN_MSG(MSG_LEGACY_LOW, "re_cal_with_lower_dac_gain: %d re_cal_with_higher_dac_gain: %d", st->reCalLower,
           st->reCalHigher);
  WLAN_MSG(MSG_LEGACY_LOW, "new_max_bin: %d max_bin: %d", k, m);
}

void halphy_paprd_ComputeBinStats(halphy_phy_handle* phy, const uint32_t* words1, const uint32_t* words2,
                                  const uint32_t* words3, uint32_t threshold, uint32_t* xOut, uint32_t* yOut,
                                  int32_t* thetaOut, uint8_t* validOut, int16_t* maxIdx) {
  halphy_paprd_state* st = halphy_paprd_GetState(phy);
  const halphy_paprd_params* pp = halphy_paprd_GetParams(phy);
  const uint32_t chip = halphy_cal_rf_chip();
  // Unpack first: the curves may overwrite the capture words in place.
  uint32_t count[kBins], offs[kBins], in[kBins];
  int32_t phase[kBins];
  for (uint32_t i = 0; i < kBins; i++) {
    count[i] = words1[i] & kCountMask;
    offs[i] = (words1[i] >> kOffsetShift) & kOffsetMask;
    const uint32_t p = words2[i] & kSum25Mask;
    phase[i] = (int32_t)(p & kSum25Sign ? p | ~kSum25Mask : p);
    in[i] = words3[i] & kSum25Mask;
  }
  // The origin first, so that nothing below reads what entry 0 held before.
  xOut[0] = yOut[0] = 0;
  thetaOut[0] = 0;
  for (uint32_t i = 1; i <= kBins; i++) {
    const uint32_t c = count[i - 1];
    if (c == 0) {
      xOut[i] = yOut[i] = 0;
      thetaOut[i] = 0;
      continue;
    }
    xOut[i] = (uint32_t)rdiv((int32_t)in[i - 1], (int32_t)c);
    yOut[i] = (uint32_t)rdiv((int32_t)offs[i - 1], (int32_t)c) + kBinWidth * i - kBinWidth / 2;
    thetaOut[i] = rdiv(phase[i - 1] * (int32_t)kPhaseScale, (int32_t)c);
  }
  for (uint32_t i = kBins; i >= 1; i--) {
    validOut[i] = threshold < count[i - 1];
    if (validOut[i] && *maxIdx == 0) *maxIdx = (int16_t)(i - 1);
  }
  const uint32_t m = *maxIdx < 0 ? 0 : *maxIdx > (int16_t)(kBins - 1) ? kBins - 1 : (uint32_t)*maxIdx;
  if (chip != kRfChipWide) {
    halphy_paprd_AdjustLoopbackRxGain(phy, (uint8_t)m, false);
    if (m == 0) {
      // no bin above bin 1 is valid: nothing to scale the curve by (the
      // computation reports the capture as failed)
      WLAN_MSG(MSG_LEGACY_ERROR, "PAPRD: chain %d index %d: no valid bin in the capture", st->curChain, st->curIdx);
    } else {
      const uint32_t band = band_of(st->curFreq);
      const uint32_t adapt = band == HALPHY_PAPRD_BAND_2G ? pp->dacAdapt2g
                             : band == HALPHY_PAPRD_BAND_5G ? pp->dacAdapt5g
                                                            : 0;
      if ((adapt && st->memDpdMode) || (st->warmFlag && pp->dacAdaptOnWarm))
        halphy_paprd_AdaptDacGain(halphy_paprd_PhyId(phy), xOut, yOut, m, st->warmFlag);
      // output amplitude of bin m to about 456 = 57 x 8
      const uint32_t ys = kYScaleNum / m;
      for (uint32_t i = 1; i <= kBins; i++) yOut[i] = (yOut[i] * ys) >> kYScaleShift;
      uint32_t s = kXScaleUnity;
      if ((chip == kRfChip4002 || chip == kRfChip4007) && st->curChain == 0)
        s = band == HALPHY_PAPRD_BAND_5G ? kXScale5g : kXScale2g;
      for (uint32_t i = 1; i <= kBins; i++) xOut[i] = (xOut[i] * s) >> kXScaleShift;
    }
  }
  validOut[0] = 1;
  *maxIdx = (int16_t)(m + 1);
  st->maxIdx = (uint8_t)(m + 1);
  if (chip == kRfChipWide && pp->debugDump) {
    WLAN_MSG(MSG_LEGACY_LOW, "max_idx = %d (before adding bin#1) ", *maxIdx);
    WLAN_MSG(MSG_LEGACY_LOW, "-Q5-PAPRD-:\t\tX\tY\ttheta ______________________________________________X");
    for (uint32_t i = 0; i < kBins; i++)
      WLAN_PRINTF(MSG_LEGACY_LOW, "-Q5-PAPRD-[%u]:%u\t%u\t%d\t  ", i, xOut[i], yOut[i], thetaOut[i]);
  }
}

uint32_t halphy_paprd_FitTable(halphy_phy_handle* phy, uint32_t ignored, uint32_t* x, uint32_t* y, int32_t* theta,
                               uint8_t* valid, int16_t* phaseOut, int16_t maxIdx, uint8_t ampPct, uint8_t phasePct,
                               uint32_t* gainOut, uint32_t* tableOut) {
  (void)ignored;
  if (halphy_cal_rf_chip() == kRfChipWide)
    return halphy_paprd_FitTableWide(phy, x, y, theta, valid, phaseOut, maxIdx, ampPct, phasePct, gainOut, tableOut);
  return fit_entry(phy, x, y, theta, valid, phaseOut, maxIdx, ampPct, phasePct, gainOut, tableOut, false);
}

uint32_t halphy_paprd_FitTableWide(halphy_phy_handle* phy, uint32_t* x, uint32_t* y, int32_t* theta,
                                   uint8_t* valid, int16_t* phaseOut, int16_t maxIdx, uint8_t ampPct,
                                   uint8_t phasePct, uint32_t* gainOut, uint32_t* tableOut) {
  return fit_entry(phy, x, y, theta, valid, phaseOut, maxIdx, ampPct, phasePct, gainOut, tableOut, true);
}

uint32_t halphy_paprd_ComputeTable(halphy_phy_handle* phy, uint32_t* buffer, uint32_t* gainOut) {
  halphy_paprd_state* st = halphy_paprd_GetState(phy);
  const halphy_paprd_params* pp = halphy_paprd_GetParams(phy);
  const uint32_t chip = halphy_cal_rf_chip();
  uint32_t threshold, ampPct, phasePct;
  switch (band_of(st->curFreq)) {
    case HALPHY_PAPRD_BAND_2G:
      threshold = kThreshold2g;
      ampPct = pp->ampCutPct2g;
      phasePct = pp->phaseCutPct2g;
      break;
    case HALPHY_PAPRD_BAND_5G:
      threshold = kThreshold5g;
      ampPct = pp->ampCutPct5g;
      phasePct = pp->phaseCutPct5g;
      if (chip == kRfChip4002 && halphy_cal_bkp_op1(1, 0) == 0) ampPct = kAmpPct4002Low;
      break;
    default:
      WLAN_MSG(MSG_LEGACY_ERROR, "PAPRD: table computation outside both bands (%d MHz)", st->curFreq);
      threshold = kThreshold2g;
      ampPct = phasePct = 0;
      break;
  }
  if (chip == kRfChipWide) threshold = kThreshold5g;
  if (st->curSlot >= HALPHY_PAPRD_SLOTS || st->curChain >= HALPHY_PAPRD_CHAINS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "PAPRD: no table for slot %d chain %d", st->curSlot, st->curChain);
    return 0;
  }

  uint32_t* a0 = buffer;
  int32_t* a1 = reinterpret_cast<int32_t*>(buffer + HALPHY_PAPRD_CAPTURE_WORDS);
  uint32_t* a2 = buffer + 2 * HALPHY_PAPRD_CAPTURE_WORDS;
  uint32_t* a3 = buffer + 3 * HALPHY_PAPRD_CAPTURE_WORDS;
  uint8_t* valid = reinterpret_cast<uint8_t*>(a0);
  int16_t* phases = reinterpret_cast<int16_t*>(valid + kLevels);
  int16_t maxIdx = 0;
  const halphy_paprd_ops_t* o = g_halphy_paprd_ops;
  if (!o || !o->ComputeBinStats || !o->FitTable) return 0;
  o->ComputeBinStats(phy, a0, reinterpret_cast<uint32_t*>(a1), a2, threshold, a2, a3, a1, valid, &maxIdx);
  if (maxIdx <= 1) return 0;   // no bin above bin 1 valid: a failed capture
  o->FitTable(phy, 0, a2, a3, a1, valid, phases, maxIdx, (uint8_t)ampPct, (uint8_t)phasePct, gainOut,
              st->table[st->curSlot][st->curChain]);
  return 1;
}
