// Memory DPD: processing of a training capture.
//
// The capture holds records of 16 bytes, each three samples of 40 bits
// (transmit I/Q and loopback I/Q, 10 bits each); records the capture never
// wrote hold filler words and are skipped. The scan drives the training's
// stage machine sample by sample:
//
//   MEMLESS_EST_FOR_SELF_EQL -> wait -> SELF_EQL_TRAINING   (self-equaliser on)
//   LB_IMPAIR_EST (DC, timing) -> RXIQ_TRAINING (RX-IQ on) -> WAIT_FOR_SETTLE
//   -> MEM_COEFF_TRAINING -> wait -> NMSE calc -> done
//
// A stage that ends with a restart makes the scan start again at the first
// record, so that every stage sees the capture from its start. The scan
// reads only the bytes of the buffer: the records start at the first
// 128-byte boundary above its start and end where the buffer ends.
#include <string.h>

#include "halphy/cal/halphy_cal_sm_int.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/cal/halphy_mem_paprd.h"
#include "halphy/cal/halphy_mem_paprd_int.h"
#include "os/wlan_log.h"
#include "os/whal_reg_write.h"

namespace {

using cplx = halphy_mem_paprd_cplx;

constexpr uint32_t kAlign = 128;
constexpr uint32_t kSkipOddHwVersion = 0x40060000;
// The counter is tested after the sample has been accumulated, and it is zero-based, so a stage
// entered at 0 uses 10001 samples (0 to 10000) before it solves.
constexpr uint32_t kStageSamples = 9999;      // estimation stages end above this count
constexpr uint32_t kMemCoefSamples = 9998;
constexpr uint32_t kNmseSamples = 10015;
// A wait stage pushes samples 0 to 16 and hands over without a rewind, so the stage after it
// starts at count 17. That is why the NMSE stage, ending at count 10016, sums exactly 10000
// samples.
constexpr uint32_t kWaitSamples = 15;
constexpr uint32_t kDcSamples = 3999;
constexpr uint32_t kSqFirst = 48, kSqSamples = 1000, kSqFirstBin = 3;
constexpr int32_t kEqlCentre = 8;             // the self-equaliser's delay
constexpr int32_t kEqlFracBits = 11;
constexpr int64_t kEqlRidge = (int64_t)1 << 40;
constexpr int32_t kCoefFieldBits = 21;        // coefficients are normalised below 2^(32 - 21)
constexpr int32_t kNmseModelShift = 11;
constexpr uint32_t kTableSteps = 11;
constexpr int32_t kAtan[kTableSteps] = {512, 302, 160, 81, 41, 20, 10, 5, 3, 1, 1};
constexpr int32_t kHalfTurn = 2048;
constexpr uint32_t kAmpMax = 4095;
// round(100 * log10((32 + i) / 32)), i = 0 to 32.
constexpr uint8_t kLog10x100[33] = {0,  1,  3,  4,  5,  6,  7,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                                    19, 19, 20, 21, 22, 23, 24, 24, 25, 26, 27, 27, 28, 29, 29, 30};

int32_t sat32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v; }
// The sum is formed in unsigned arithmetic, where overflow wraps; the same overflow on signed
// operands would be undefined behaviour. wsub and wmul follow the same rule.
int64_t wadd(int64_t a, int64_t b) { return (int64_t)((uint64_t)a + (uint64_t)b); }
int64_t wsub(int64_t a, int64_t b) { return (int64_t)((uint64_t)a - (uint64_t)b); }
int64_t wmul(int64_t a, int64_t b) { return (int64_t)((uint64_t)a * (uint64_t)b); }
int32_t shl32(int32_t v, int32_t s) { return (int32_t)((uint32_t)v << s); }
uint32_t mag32(int32_t v) { return v < 0 ? 0 - (uint32_t)v : (uint32_t)v; }
// Flipping bit 9 and subtracting 512 sign-extends the low 10 bits: 0x1FF gives 511, 0x200 gives
// -512, 0x3FF gives -1.
int32_t sext10(uint64_t v) { return (int32_t)((uint32_t)(v & 0x3FF) ^ 0x200) - 0x200; }

// Leading sign bits of a magnitude: the larger of the leading-zero counts of
// m and of NOT m (32 for 0).
int32_t lead_sign_bits(uint32_t m) {
  // __builtin_clz is undefined for 0, hence the guards on both counts. A magnitude of 0x80000000
  // has no leading zeros but one leading one, so the result is 1.
  const int32_t z = m ? __builtin_clz(m) : 32;
  const int32_t o = ~m ? __builtin_clz(~m) : 32;
  return z > o ? z : o;
}

// Approximates the envelope without a square root, as the larger part plus half the smaller: (3,
// -4) gives 4 + 1 = 5.
uint32_t env_mag(cplx v) {
  const uint32_t i = mag32(v.re), q = mag32(v.im);
  return i > q ? i + q / 2 : q + i / 2;
}

// Ends the current stage: the next stage, and a restart of the scan.
void next_stage(halphy_mem_dpd_train_ctx* c, uint32_t status, bool restart) {
  // Without a restart sample_cnt keeps running into the next stage, so the limits of that stage
  // include the samples already spent waiting.
  c->status_ = status;
  if (restart) c->restartInput = 1;
}

// ---- Self-equaliser filter

void apply_eql(halphy_mem_dpd_train_ctx* c, halphy_mem_paprd_aux& a, cplx* tx, cplx* lb) {
  // Complex FIR over the last loopback samples. The ring is written backwards, so pos is the
  // newest sample and pos + k the one k samples older. The transmit sample is replaced by the one
  // 8 samples older, which keeps the pair aligned with the filter's delay.
  const uint32_t pos = a.ringPos % HALPHY_MEM_PAPRD_EQL_TAPS;
  a.txRing[pos] = *tx;
  a.rxRing[pos] = *lb;
  int64_t re = 0, im = 0;
  for (uint32_t k = 0; k < HALPHY_MEM_PAPRD_EQL_TAPS; ++k) {
    const cplx y = a.rxRing[(pos + k) % HALPHY_MEM_PAPRD_EQL_TAPS];
    // Each coefficient word holds the real part in its low half and the imaginary part in its high
    // half, as stage_self_eql packs them.
    const int64_t hr = (int16_t)(a.coef[k] & 0xFFFF), hi = (int16_t)(a.coef[k] >> 16);
    // Saturation is applied after each tap, not once at the end, so for large inputs the result
    // depends on the order of the taps.
    re = sat32(re + (hr * y.re - hi * y.im));
    im = sat32(im + (hi * y.re + hr * y.im));
  }
  // The coefficients carry 11 fraction bits less the shift they were given.
  int32_t shift = kEqlFracBits - c->eql_nshift;
  // With eql_nshift = 3 the sum is shifted right by 8; with 13 the shift is -2 and the sum is
  // multiplied by 4 instead. The clamp keeps the shift counts below valid.
  shift = shift > 31 ? 31 : shift < -31 ? -31 : shift;
  const int64_t ore = shift >= 0 ? re >> shift : wmul(re, (int64_t)1 << -shift);
  const int64_t oim = shift >= 0 ? im >> shift : wmul(im, (int64_t)1 << -shift);
  *lb = {(int16_t)(uint16_t)(uint64_t)ore, (int16_t)(uint16_t)(uint64_t)oim};
  *tx = a.txRing[(pos + kEqlCentre) % HALPHY_MEM_PAPRD_EQL_TAPS];
  // Stepping down makes this sample index pos + 1 on the next call, so the history ages by one
  // without being moved.
  a.ringPos = pos == 0 ? HALPHY_MEM_PAPRD_EQL_TAPS - 1 : pos - 1;
}

// ---- Stage work

void stage_memless_est(halphy_mem_dpd_train_ctx* c, uint32_t t, cplx tx, cplx lb) {
  // The basis builder gets only the output array and the thread, so the sample has to be in the
  // context before the call.
  c->curTx = tx;
  cplx b[HALPHY_MEM_PAPRD_MEMLESS_TERMS];
  halphy_mem_paprd_MemlessBasis(b, t);
  // The 10-bit loopback parts are scaled by 2^15; the lowest, -512, becomes -2^24, well inside 32
  // bits.
  halphy_mem_paprd_Accumulate(b, HALPHY_MEM_PAPRD_MEMLESS_TERMS, shl32(lb.re, 15), shl32(lb.im, 15), t);
  if (c->sample_cnt <= kStageSamples) return;
  halphy_mem_paprd_FillHermitian(t);
  halphy_mem_paprd_Solve(t);
  for (uint32_t k = 0; k < HALPHY_MEM_PAPRD_MEMLESS_TERMS; ++k) {
    // The solution is copied out here because later stages solve in the same memDpdMatrix_ and
    // overwrite sol.
    c->memlessCoef[k] = {memDpdMatrix_.sol[k].re, memDpdMatrix_.sol[k].im};
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "memless_est_on_tx done and status_ goes to SELF_EQL_TRAINING\n");
  // The equations are cleared with the number of unknowns of the next stage that uses them, here
  // the equaliser taps.
  halphy_mem_paprd_ClearEquations(HALPHY_MEM_PAPRD_EQL_TAPS);
  c->memlessEstDone = 1;
  next_stage(c, MEM_DPD_WAIT_SELF_EQL, true);
}

// Least-squares fit of the equaliser: the loopback line supplies the unknowns' inputs, the delayed
// transmit sample the target. When enough samples are in, it solves, normalises and packs the
// taps, then rewinds the scan.
void stage_self_eql(halphy_mem_dpd_train_ctx* c, uint32_t t, cplx tx, cplx lb) {
  // The transmit line holds the model's outputs: the one of the sample at
  // the filter's delay is what the 17 loopback samples around it must give.
  halphy_mem_paprd_PushTxSample(tx.re, tx.im, lb.re, lb.im, t);
  const cplx y = c->txLine[kEqlCentre];
  cplx u[HALPHY_MEM_PAPRD_EQL_TAPS];
  for (uint32_t k = 0; k < HALPHY_MEM_PAPRD_EQL_TAPS; ++k) {
    u[k] = {shl32(c->rxLine[k].re, 15), shl32(c->rxLine[k].im, 15)};
  }
  halphy_mem_paprd_Accumulate(u, HALPHY_MEM_PAPRD_EQL_TAPS, shl32(y.re, 15), shl32(y.im, 15), t);
  if (c->sample_cnt <= kStageSamples) return;
  halphy_mem_paprd_matrix& w = memDpdMatrix_;
  halphy_mem_paprd_FillHermitian(t);
  // A constant added to the diagonal keeps the system solvable when the capture excites some
  // directions weakly, at the price of a small pull towards zero. Rows are
  // HALPHY_MEM_PAPRD_ORDER_MAX apart, whatever the current order w.N is.
  for (int32_t i = 0; i < w.N; ++i) {
    halphy_mem_paprd_cplx64& r = w.R[i * HALPHY_MEM_PAPRD_ORDER_MAX + i];
    r.re = wadd(r.re, kEqlRidge);
  }
  halphy_mem_paprd_Solve(t);
  // One shift is derived from the largest part of all taps, so that their ratios survive the
  // packing into 16 bits.
  uint32_t m = 0;
  for (uint32_t k = 0; k < HALPHY_MEM_PAPRD_EQL_TAPS; ++k) {
    const uint32_t a = mag32(w.sol[k].re), b = mag32(w.sol[k].im);
    if (a > m) m = a;
    if (b > m) m = b;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "coef_max_val = %d  \n", m);
  // For a largest part of 3000000 (22 bits) there are 10 leading zeros, so the shift is 21 - 10 =
  // 11 and the part becomes 1464, below 2^11.
  c->eql_nshift = kCoefFieldBits - lead_sign_bits(m);
  WLAN_MSG(MSG_LEGACY_HIGH, "eql_nshift = %d\n", c->eql_nshift);
  for (uint32_t k = 0; k < HALPHY_MEM_PAPRD_EQL_TAPS; ++k) {
    int32_t re = w.sol[k].re, im = w.sol[k].im;
    if (c->eql_nshift > 0) {
      re >>= c->eql_nshift;
      im >>= c->eql_nshift;
    }
    c->eqlCoef[k] = ((uint32_t)(uint16_t)im << 16) | (uint16_t)re;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "SELF_EQL_TRAINING done and status_ goes to LB_IMPAIR_EST\n");
  // The loopback impairment stage builds no equations, so they can be prepared here already for
  // the RX-IQ training that may follow it.
  halphy_mem_paprd_ClearEquations(c->rxiqTaps);
  c->selfEqlDone = 1;
  // Asks processDataMemDpd to copy the taps into the filter. The restart requested below ends the
  // current record first, so no sample is filtered with the old taps after selfEqlDone is set.
  c->eqlCopy = 1;
  next_stage(c, LB_IMPAIR_EST, true);
}

// Runs the DC and the timing estimate side by side on the same samples. The stage ends when each
// is finished or switched off; with both off it ends on its first sample.
void stage_lb_impair(halphy_mem_dpd_train_ctx* c, uint32_t t, cplx tx, cplx lb) {
  halphy_mem_paprd_PushRxSample(tx.re, tx.im, lb.re, lb.im, t);
  const uint32_t count = c->sample_cnt;
  if (c->dcRemove && !c->dcEstDone) {
    // Samples 0 to 3999 are summed. Sample 4000 is not added and only triggers the division, so
    // the divisor equals the number of summed samples: a sum of -8000 gives -2.
    if (count <= kDcSamples) {
      c->dcSum[0] = sat32((int64_t)c->dcSum[0] + c->rxLine[0].re);
      c->dcSum[1] = sat32((int64_t)c->dcSum[1] + c->rxLine[0].im);
    } else {
      c->dco = {c->dcSum[0] / (int32_t)count, c->dcSum[1] / (int32_t)count};
      WLAN_MSG(MSG_LEGACY_HIGH, "DCEst done with dco = %d/%d \n", c->dco.re, c->dco.im);
      c->dcEstDone = 1;
    }
  }
  if (c->sqAlign && !c->sqTimingDone && count >= kSqFirst) {
    // Samples are sorted by transmit envelope in steps of 8, with everything above the range in
    // the last bin. At the right timing, equal transmit levels give nearly equal loopback levels.
    const uint32_t a = env_mag(c->txLine[2]);
    const uint32_t bin = a / 8 > HALPHY_MEM_PAPRD_SQ_BINS - 1 ? HALPHY_MEM_PAPRD_SQ_BINS - 1 : a / 8;
    for (uint32_t k = 0; k < HALPHY_MEM_PAPRD_SQ_CAND; ++k) {
      const uint32_t b = env_mag(c->rxLine[1 + k]);
      // The first sample of a bin has no predecessor to be compared with and only sets sqLast.
      if (c->sqCount[k][bin] > 0) {
        const uint32_t last = c->sqLast[k][bin];
        c->sqErr[k][bin] += b > last ? b - last : last - b;
      }
      c->sqLast[k][bin] = b;
      ++c->sqCount[k][bin];
    }
    if (count > kSqSamples) {
      uint32_t best = 0;
      for (uint32_t k = 0; k < HALPHY_MEM_PAPRD_SQ_CAND; ++k) {
        uint32_t avg = 0;
        for (uint32_t j = kSqFirstBin; j < HALPHY_MEM_PAPRD_SQ_BINS; ++j) {
          // Dividing by the bin number makes the error relative to the signal level: an error sum
          // of 960 over 20 samples in bin 4 adds 48 / 4 = 12. Starting at bin 3 leaves out the
          // weakest levels and also keeps j from being 0.
          if (c->sqCount[k][j]) avg += (c->sqErr[k][j] / c->sqCount[k][j]) / j;
        }
        c->sqAvg[k] = avg;
        // sqAvg[k] has to be stored before this comparison, since for k = 0 it is compared with
        // itself. On a tie the lower candidate stays.
        if (avg < c->sqAvg[best]) best = k;
      }
      // Candidate k reads rxLine[1 + k] against txLine[2], so candidate 1 is the aligned pair and
      // stands for offset 0.
      c->sqOffset = (int32_t)best - 1;
      WLAN_PRINTF(MSG_LEGACY_HIGH, "SQTiming done with offset = %d and SQAvg=%d/%d/%d\n", c->sqOffset, c->sqAvg[0],
                  c->sqAvg[1], c->sqAvg[2]);
      c->sqTimingDone = 1;
    }
  }
  const bool dc = c->dcEstDone || !c->dcRemove, sq = c->sqTimingDone || !c->sqAlign;
  if (!dc || !sq) return;
  if (c->rxiqOn) {
    WLAN_MSG(MSG_LEGACY_HIGH, "status_ goes to RXIQ_TRAINING, dpdmemtrain_[thread_id].sample_cnt = %d \n", count);
    next_stage(c, RXIQ_TRAINING, true);
  } else {
    // With RX-IQ training skipped, the kernel equations must be cleared here; otherwise stage_rxiq
    // does it on its way out.
    halphy_mem_paprd_ClearEquations(c->kernelCount);
    next_stage(c, WAIT_FOR_SETTLE, true);
  }
}

void stage_rxiq(halphy_mem_dpd_train_ctx* c, uint32_t t, cplx tx, cplx lb) {
  halphy_mem_paprd_PushRxSample(tx.re, tx.im, lb.re, lb.im, t);
  // The sample on which the training reports completion still returns here; the change of stage
  // happens on the following sample.
  if (!c->rxiqDone) {
    c->rxiqDone = halphy_mem_paprd_RxIqTrain(t);
    return;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "RXIQ done and status_ goes to WAIT_FOR_SETTLE\n");
  halphy_mem_paprd_ClearEquations(c->kernelCount);
  next_stage(c, WAIT_FOR_SETTLE, true);
}

// The memoryless amplitude/phase table from kernels 0 to 4.
void memless_table(halphy_mem_dpd_train_ctx* c) {
  // Evaluates the solved polynomial at each table level and converts the result to amplitude and
  // phase with a CORDIC. Level 0 is set directly, as a zero output has no defined phase.
  c->memlessAmp[0] = 0;
  c->memlessPhase[0] = 0;
  for (int64_t j = 1; j < HALPHY_MEM_PAPRD_TABLE; ++j) {
    // x is a fraction of 2^31 and p its running power: for j = 32, x is 0.5 (2^30) and the next
    // power 0.25 (2^29). The clamp keeps p within 32 bits.
    const int64_t x = j << 25;
    int64_t p = x, sre = 0, sim = 0;
    for (uint32_t k = 0; k < HALPHY_MEM_PAPRD_MEMLESS_TERMS; ++k) {
      if (k) {
        p = (p * x) >> 31;
        if (p > INT32_MAX) p = INT32_MAX;
      }
      sre = wadd(sre, (int64_t)c->memCoefRe[k] * p);
      sim = wadd(sim, (int64_t)c->memCoefIm[k] * p);
    }
    // Shifts right by 31 in total with rounding to nearest: a sum that is 3 after the first shift
    // becomes 2.
    const int64_t yre = ((sre >> 30) + 1) >> 1, yim = ((sim >> 30) + 1) >> 1;
    // The rotation converges only in the right half plane, so the real part is folded to its
    // magnitude and the quadrant is restored afterwards. Each step turns the vector towards the
    // real axis; z collects the angle and vx ends as the length times about 1.647.
    int64_t vx = yre < 0 ? -yre : yre, vy = yim;
    int32_t z = 0;
    for (uint32_t i = 0; i < kTableSteps; ++i) {
      const int64_t nx = vy >= 0 ? vx + (vy >> i) : vx - (vy >> i);
      const int64_t ny = vy >= 0 ? vy - (vx >> i) : vy + (vx >> i);
      z += vy >= 0 ? kAtan[i] : -kAtan[i];
      vx = nx;
      vy = ny;
    }
    // 155 / 256 undoes the rotation gain, and 128 rounds: a length of 1000 leaves vx near 1647 and
    // gives 997.
    const int64_t amp = (128 + vx * 155) >> 8;
    c->memlessAmp[j] = (uint16_t)(amp > (int64_t)kAmpMax ? kAmpMax : amp < 0 ? 0 : amp);
    int32_t ph;
    // The stored phase is the negated angle. For (-100, 100) z is about 512, the angle 2048 - 512
    // = 1536, and the entry -1536, kept as a 16-bit two's complement value.
    if (yre >= 0) {
      ph = -z;
    } else {
      ph = z >= 0 ? -(kHalfTurn - z) : -(-kHalfTurn - z);
    }
    c->memlessPhase[j] = (uint16_t)ph;
  }
}

void finish_mem_coef(halphy_mem_dpd_train_ctx* c, uint32_t t) {
  // With memCoefOn off the coefficients and memCoefDone stay as they were, yet the caller still
  // moves on to the NMSE stage.
  if (c->memCoefOn != 1) return;
  halphy_mem_paprd_FillHermitian(t);
  halphy_mem_paprd_Solve(t);
  uint32_t n = 0;
  // The solution holds only the enabled kernels, packed without gaps, so n advances separately
  // from k. With kernel 1 off, sol[1] belongs to kernel 2; disabled kernels are set to 0.
  for (uint32_t k = 0; k < HALPHY_MEM_PAPRD_KERNELS; ++k) {
    if (c->kernelOn[k] && n < HALPHY_MEM_PAPRD_ORDER_MAX) {
      c->memCoefRe[k] = memDpdMatrix_.sol[n].re;
      c->memCoefIm[k] = memDpdMatrix_.sol[n].im;
      ++n;
    } else {
      c->memCoefRe[k] = 0;
      c->memCoefIm[k] = 0;
    }
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "postDpdScaling = %d \n", c->postDpdScaling);
  // A scaling of 512 is unity and 256 halves the coefficients. The last kernel is left out and
  // keeps its solved value.
  for (uint32_t k = 0; k < HALPHY_MEM_PAPRD_KERNELS - 1; ++k) {
    c->memCoefRe[k] = sat32((int64_t)c->memCoefRe[k] * c->postDpdScaling / 512);
    c->memCoefIm[k] = sat32((int64_t)c->memCoefIm[k] * c->postDpdScaling / 512);
  }
  // The table reads memCoefRe and memCoefIm, so it must be built after the scaling for its
  // amplitudes to include it.
  memless_table(c);
  uint32_t m = 0;
  for (uint32_t k = 5; k <= 25; ++k) {
    const uint32_t a = mag32(c->memCoefRe[k]), b = mag32(c->memCoefIm[k]);
    if (a > m) m = a;
    if (b > m) m = b;
  }
  // The shift may be negative: a largest part of 1000 has 22 leading zeros, giving -1, and is
  // doubled to 2000 to use the field fully. If all parts are 0 the shift is -11 and they remain 0.
  c->n_shifter = kCoefFieldBits - lead_sign_bits(m);
  WLAN_MSG(MSG_LEGACY_HIGH, "nshift = %d\n", c->n_shifter);
  for (uint32_t k = 5; k <= 25; ++k) {
    int32_t* part[2] = {&c->memCoefRe[k], &c->memCoefIm[k]};
    for (int32_t* v : part) {
      // Division truncates towards zero, unlike the right shift used for the equaliser taps: -5 /
      // 4 is -1, while -5 >> 2 is -2.
      if (c->n_shifter > 0) {
        *v = (int32_t)((int64_t)*v / ((int64_t)1 << c->n_shifter));
      } else {
        *v = sat32((int64_t)*v * ((int64_t)1 << -c->n_shifter));
      }
    }
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "memCoef B0 = %x\n",
           (((uint32_t)c->memCoefRe[25] & 0xFFF) << 12) | ((uint32_t)c->memCoefIm[25] & 0xFFF));
  WLAN_MSG(MSG_LEGACY_HIGH, "nshift = %d \n", c->n_shifter);
  c->memCoefDone = 1;
}

void stage_mem_coef(halphy_mem_dpd_train_ctx* c, uint32_t t, cplx tx, cplx lb) {
  halphy_mem_paprd_PushRxSample(tx.re, tx.im, lb.re, lb.im, t);
  cplx u[HALPHY_MEM_PAPRD_KERNELS], d;
  const uint32_t n = halphy_mem_paprd_MemBasis(c->txLine, u, &d, t);
  // MemBasis yields one input per active kernel and the target d from the transmit line; n is the
  // order of the system being summed.
  halphy_mem_paprd_Accumulate(u, n, d.re, d.im, t);
  if (c->sample_cnt <= kMemCoefSamples) return;
  finish_mem_coef(c, t);
  next_stage(c, MEM_DPD_WAIT_NMSE, true);
}

void stage_nmse(halphy_mem_dpd_train_ctx* c, uint32_t t, cplx tx, cplx lb) {
  halphy_mem_paprd_PushRxSample(tx.re, tx.im, lb.re, lb.im, t);
  cplx u[HALPHY_MEM_PAPRD_KERNELS], d;
  const uint32_t n = halphy_mem_paprd_MemBasis(c->txLine, u, &d, t);
  // The model output with the solved coefficients (in kernel order, as u).
  int64_t ore = 0, oim = 0;
  for (uint32_t k = 0; k < n; ++k) {
    // This reads the raw solution, not memCoefRe and memCoefIm, which have been scaled and shifted
    // by now. The equations must therefore stay untouched between the coefficient stage and this
    // one.
    const cplx w = memDpdMatrix_.sol[k];
    ore = wadd(ore, wsub((int64_t)w.re * u[k].re, (int64_t)w.im * u[k].im));
    oim = wadd(oim, wadd((int64_t)w.re * u[k].im, (int64_t)w.im * u[k].re));
  }
  ore >>= kNmseModelShift;
  oim >>= kNmseModelShift;
  const int64_t er = wsub(ore, d.re), ei = wsub(oim, d.im);
  // Squaring in unsigned arithmetic is correct for negative errors too, modulo 2^64: -3 still
  // gives 9.
  c->NMSE_acc += (uint64_t)er * (uint64_t)er + (uint64_t)ei * (uint64_t)ei;
  c->tx_acc += (uint64_t)((int64_t)d.re * d.re) + (uint64_t)((int64_t)d.im * d.im);
  if (c->sample_cnt <= kNmseSamples) return;
  // Both energies lose the same 31 bits, so their ratio is kept, but an error energy below 2^31
  // becomes 0.
  const uint64_t A = c->NMSE_acc >> 31, T = c->tx_acc >> 31;
  WLAN_MSG(MSG_LEGACY_HIGH, "NMSE_acc is %d \n", (uint32_t)A);
  WLAN_MSG(MSG_LEGACY_HIGH, "tx_acc is %d \n", (uint32_t)T);
  c->nmsex10 = halphy_mem_paprd_NmseX10(T, A);
  WLAN_MSG(MSG_LEGACY_HIGH, "nmsex10 is %d \n", c->nmsex10);
  next_stage(c, MEM_DPD_DONE, false);
}

// One sample through the stage of status_.
void run_stage(halphy_mem_dpd_train_ctx* c, uint32_t t, cplx tx, cplx lb) {
  const uint32_t count = c->sample_cnt;
  switch (c->status_) {
    case MEMLESS_EST_FOR_SELF_EQL:
      stage_memless_est(c, t, tx, lb);
      break;
    case MEM_DPD_WAIT_SELF_EQL:
      halphy_mem_paprd_PushTxSample(tx.re, tx.im, lb.re, lb.im, t);
      if (count > kWaitSamples) {
        WLAN_MSG(MSG_LEGACY_HIGH, "status_ goes to SELF_EQL_TRAINING \n");
        // No restart here: the delay lines have just been filled, and the next sample must
        // continue them without a gap.
        next_stage(c, SELF_EQL_TRAINING, false);
      }
      break;
    case SELF_EQL_TRAINING:
      stage_self_eql(c, t, tx, lb);
      break;
    case LB_IMPAIR_EST:
      stage_lb_impair(c, t, tx, lb);
      break;
    case RXIQ_TRAINING:
      stage_rxiq(c, t, tx, lb);
      break;
    case WAIT_FOR_SETTLE:
      halphy_mem_paprd_PushRxSample(tx.re, tx.im, lb.re, lb.im, t);
      if (count > kWaitSamples) {
        WLAN_MSG(MSG_LEGACY_HIGH, "status_ goes to MEM_COEFF_TRAINING, dpdmemtrain_[thread_id].sample_cnt = %d \n",
                 count);
        next_stage(c, MEM_COEFF_TRAINING, false);
      }
      break;
    case MEM_COEFF_TRAINING:
      stage_mem_coef(c, t, tx, lb);
      break;
    case MEM_DPD_WAIT_NMSE:
      halphy_mem_paprd_PushRxSample(tx.re, tx.im, lb.re, lb.im, t);
      if (count > kWaitSamples) {
        WLAN_MSG(MSG_LEGACY_HIGH, "status_ goes to NMSE calc, dpdmemtrain_[thread_id].sample_cnt = %d \n", count);
        next_stage(c, MEM_DPD_NMSE_CALC, false);
      }
      break;
    case MEM_DPD_NMSE_CALC:
      stage_nmse(c, t, tx, lb);
      break;
    default:
      // No such stage: the training ends here.
      WLAN_ERR("processDataMemDpd: stage %u unknown, training ends", c->status_);
      c->status_ = MEM_DPD_DONE;
      return;
  }
  // Only the sample counter is reset here. The flag stays set so that processDataMemDpd can rewind
  // the buffer, and is cleared there.
  if (c->restartInput) {
    c->sample_cnt = 0;
  } else {
    ++c->sample_cnt;
  }
}

}  // namespace

int32_t halphy_mem_paprd_NmseX10(uint64_t T, uint64_t A) {
  // No error energy at the accumulator's resolution: a real loopback always
  // carries noise, so a model without error was fitted to a degenerate
  // capture (nothing sent, placeholder words, a repeating pattern). It is
  // given 0 dB, which fails every limit, rather than the best value.
  if (A == 0) return 0;
  // A ratio of 0 or 1 skips the loop and ends at table index 0, so an error as large as the signal
  // or larger is reported as 0 dB.
  const uint64_t n = T / A;
  uint64_t v = 32 * n;
  int32_t s = 0;
  if (n > 1) {
    uint64_t before;
    // Each halving counts as 3.0 dB, and the table covers the rest. For n = 1000, v falls from
    // 32000 to 62 in nine halvings: 270 plus entry 30 (29) gives -299, or -29.9 dB.
    do {
      s += 30;
      before = v;
      v /= 2;
    } while (before > 127);
  }
  const int64_t i = (int64_t)v - 32;
  return -(s + kLog10x100[i < 0 ? 0 : i > 32 ? 32 : i]);
}

void processDataMemDpd(uint32_t thread) {
  halphy_mem_dpd_train_ctx* c = mem_paprd_ctx(thread, "processDataMemDpd");
  if (!c) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "processDataMemDpd channel %d thread_id %d", c->freq, thread);
  halphy_mem_paprd_InitAux(thread);
  halphy_mem_paprd_InitTraining(thread);
  // Cleared before the buffer check, so a run without a capture leaves both results at 0.
  c->bDone = 0;
  c->trainedSamples = 0;
  if (!c->memcap) {
    WLAN_ERR("processDataMemDpd: no capture buffer");
    return;
  }
  const uintptr_t buf = (uintptr_t)c->memcap;
  // The boundary is strictly above the start: 0x1001 gives 0x1080, and so does the already aligned
  // 0x1000, which skips a full 128 bytes.
  const uintptr_t start = (buf + kAlign) & ~(uintptr_t)(kAlign - 1);
  // The records end with the buffer: the bytes before the first boundary
  // are not part of the scan, and nothing past the buffer is read.
  const uint32_t avail = HALPHY_MEM_PAPRD_DDR_SIZE - (uint32_t)(start - buf);
  WLAN_PRINTF(MSG_LEGACY_HIGH, "processDataMemDpd:iMemDpdOp=%d, startAddr 0x%x chainSel=%d, captureMode=%d", 2,
              (uint32_t)start, 1, 1);
  WLAN_MSG(MSG_LEGACY_HIGH, "DDR_SIZE %x ", HALPHY_MEM_PAPRD_DDR_SIZE);
  // On this hardware version, with wideBw 0, every second sample is dropped. The parity runs on
  // across records of three samples, so the first record uses its samples 0 and 2 and the next one
  // only its middle sample.
  const bool skip_odd = halphy_cal_hw_version() == kSkipOddHwVersion && c->wideBw == 0;
  halphy_mem_paprd_aux& aux = memDpdAux_[thread];
  const uint8_t* base = (const uint8_t*)start;
  uint32_t offset = 0, ii = 0, done = 0;
  // Requires a whole record, so a shorter rest at the end of the buffer is never read.
  while (offset + HALPHY_MEM_PAPRD_RECORD <= avail) {
    uint32_t w[4];
    if (whal_reg_access_allowed()) {
      memcpy(w, base + offset, sizeof(w));
    } else {
      w[0] = w[1] = w[2] = w[3] = WHAL_REG_BLOCKED_READ;
    }
    // All four words must match. A skipped record advances neither ii nor sample_cnt, so the
    // stages see the samples on both sides of it as adjacent.
    if (w[0] == HALPHY_MEM_PAPRD_FILL_A && w[1] == HALPHY_MEM_PAPRD_FILL_B && w[2] == HALPHY_MEM_PAPRD_FILL_A &&
        w[3] == HALPHY_MEM_PAPRD_FILL_B) {
      offset += HALPHY_MEM_PAPRD_RECORD;
      continue;
    }
    // Three 40-bit samples are packed into 120 bits: 32 from w[0], 28 from w[1], 32 from w[2], 28
    // from w[3]. The top 4 bits of w[1] and w[3] are ignored.
    const uint64_t s[3] = {
        (uint64_t)w[0] | ((uint64_t)(w[1] & 0xFF) << 32),
        ((w[1] >> 8) & 0xFFFFF) | ((uint64_t)(w[2] & 0xFFFFF) << 20),
        (w[2] >> 20) | ((uint64_t)(w[3] & 0xFFFFFFF) << 12),
    };
    for (uint32_t k = 0; k < 3; ++k) {
      if (skip_odd && (ii & 1)) {
        ++ii;
        continue;
      }
      cplx tx = {sext10(s[k]), sext10(s[k] >> 10)};
      cplx lb = {sext10(s[k] >> 20), sext10(s[k] >> 30)};
      // Filtering comes before the stage work, so every stage after the equaliser training sees
      // equalised loopback samples and delayed transmit samples.
      if (c->enable_self_eql == 1 && c->selfEqlDone == 1) apply_eql(c, aux, &tx, &lb);
      run_stage(c, thread, tx, lb);
      ++ii;
      if (c->status_ == MEM_DPD_DONE) {
        done = 1;
        break;
      }
      // The remaining samples of this record are dropped, as the new stage starts over at the
      // first record.
      if (c->restartInput) break;
    }
    // Done before the rewind takes effect, so the first sample of the new scan is already filtered
    // with the new taps.
    if (c->eqlCopy) {
      memcpy(aux.coef, c->eqlCoef, sizeof(aux.coef));
      c->eqlCopy = 0;
    }
    if (done) break;
    if (c->restartInput) {
      WLAN_MSG(MSG_LEGACY_HIGH, "before input restart: ii=%d, sample_counter=%d", offset, ii);
      WLAN_MSG(MSG_LEGACY_HIGH, "input restart! \n");
      c->restartInput = 0;
      offset = 0;
      ii = 0;
    } else {
      offset += HALPHY_MEM_PAPRD_RECORD;
    }
  }
  // Stays 0 when the records run out before the last stage has ended.
  c->bDone = done;
  // Derived from the position in the final scan, at three samples per 16 bytes: offset 1600 gives
  // 300. Filler records and dropped odd samples are counted as well.
  c->trainedSamples = offset * 3 / HALPHY_MEM_PAPRD_RECORD;
  WLAN_MSG(MSG_LEGACY_HIGH, "DDR_SIZE 0x%x, trained %d samples, bDone = %d\n", HALPHY_MEM_PAPRD_DDR_SIZE,
           c->trainedSamples, done);
}

uint32_t halphy_paprd_device_CheckMemDpdNmse(uint32_t phy_id, uint32_t thread) {
  halphy_mem_dpd_train_ctx* c = mem_paprd_ctx(thread, "halphy_paprd_device_CheckMemDpdNmse");
  if (!c) return 0;
  const halphy_paprd_params* p = halphy_paprd_GetParamsById(phy_id);
  c->nmseLimit2g = p->nmseLimit2g;
  c->nmseLimit5g = p->nmseLimit5g;
  const int32_t limit = c->band ? p->nmseLimit5g : p->nmseLimit2g;
  // nmsex10 is in tenths of a dB and the limit in whole dB: with a limit of -25 the value must be
  // below -250, and exactly -250 fails.
  if (c->nmsex10 < 10 * limit) return 1;
  WLAN_MSG(MSG_LEGACY_HIGH, " NMSE Check failed %d %d", c->chain, c->tableIdx);
  // Failure clears the flag bit of this table in the chain's calibration entry, if there is one:
  // table 2 clears 0x04 and leaves the other bits alone.
  if (uint8_t* e = c->memEntry[c->chain == 1 ? 1 : 0]) e[CALDB_DPD_FLAGS] &= (uint8_t)~(1u << (c->tableIdx & 3));
  return 0;
}
