// Memory DPD: the estimation kernels.
//
// Samples are complex values of 10-bit signed parts. A sample v becomes a
// Q31 fraction by v << 22; a product of two Q31 values is (a * b) >> 31,
// saturated where the result must fit 32 bits; basis values are stored with
// a further shift right by 7. The receive and transmit delay lines keep the
// newest sample at index 0. The normal equations R w = p of a least-squares
// fit d ~ sum w_k u_k are accumulated in wrapping 64-bit integers and solved
// without square roots (R = A^H D A) in the soft floating-point format.
#include <string.h>

#include "halphy/cal/halphy_mem_paprd.h"
#include "halphy/cal/halphy_mem_paprd_int.h"
#include "halphy/cal/halphy_mem_paprd_sf.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

namespace {

constexpr uint32_t kRxIqStageSamples = 9999;  // the RX-IQ stage ends above this count
constexpr int32_t kQ31Shift = 22;              // 10-bit sample to Q31
constexpr int32_t kBasisShift = 7;
constexpr int32_t kMemlessOutShift = 26;
constexpr uint32_t kCordicScale = 0x9B000;    // 1 / CORDIC gain, Q20
constexpr uint32_t kCordicSteps = 9;
// The solution is returned with 11 fraction bits: the RX-IQ correction,
// the memoryless model and the NMSE model read it at that scale.
constexpr int32_t kSolutionExpAdjust = 11;
// The RX-IQ training scales its square and cube terms (formed with a shift
// right by 9 after each product, as the correction forms them) like its
// linear terms, so that the trained coefficient is the one the correction
// applies.
constexpr int32_t kRxIqPowerShift = 15;

using cplx = halphy_mem_paprd_cplx;

int32_t sat32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v; }
// Wrapping 64-bit arithmetic (the accumulators wrap by design).
int64_t wadd(int64_t a, int64_t b) { return (int64_t)((uint64_t)a + (uint64_t)b); }
int64_t wsub(int64_t a, int64_t b) { return (int64_t)((uint64_t)a - (uint64_t)b); }
int32_t q31(int32_t v) { return (int32_t)((uint32_t)v << kQ31Shift); }
// (a * b) >> 31 of two Q31 values, saturated to 32 bits.
int32_t qmul(int64_t a, int64_t b) {
  const __int128 p = (__int128)a * b;
  const __int128 q = p >> 31;
  return q > INT32_MAX ? INT32_MAX : q < INT32_MIN ? INT32_MIN : (int32_t)q;
}
// (a * b) >> 31 of a Q31 value and a magnitude below 2^32 (or two values
// whose product fits 64 bits), saturated to 32 bits.
int32_t qmul64(int64_t a, int64_t b) { return sat32((a * b) >> 31); }
// The square of a magnitude (below 2^32) as Q31, saturated.
int64_t msq(int64_t m) {
  const uint64_t q = ((uint64_t)m * (uint64_t)m) >> 31;
  return q > INT32_MAX ? INT32_MAX : (int64_t)q;
}
int32_t basis(int64_t v) { return (int32_t)(v >> kBasisShift); }
int32_t shl32(int32_t v, int32_t s) { return (int32_t)((uint32_t)v << s); }

// Saturated complex product of 16-bit parts (each addition saturated).
cplx cmul16(int32_t ar, int32_t ai, int32_t br, int32_t bi) {
  return {sat32((int64_t)ar * br - (int64_t)ai * bi), sat32((int64_t)ar * bi + (int64_t)ai * br)};
}
int32_t lo16(int32_t v) { return (int16_t)(uint16_t)(uint32_t)v; }

// y^2 from 16-bit parts, shifted right by 9 (the double product saturated).
cplx sq9(cplx y) {
  const int32_t r = lo16(y.re), i = lo16(y.im);
  const int32_t re = (int32_t)(((int64_t)r * r - (int64_t)i * i) >> 9);
  const int32_t im = sat32(((int64_t)2 * r * i) >> 9);
  return {lo16(re), lo16(im)};
}
// y^3 from 16-bit parts: y^2 * y, each product shifted right by 9.
cplx cube9(cplx y) {
  const cplx s = sq9(y);
  const int32_t r = lo16(y.re), i = lo16(y.im);
  const cplx p = cmul16(s.re, s.im, r, i);
  return {lo16(p.re >> 9), lo16(p.im >> 9)};
}
cplx conj(cplx v) { return {v.re, (int32_t)(0 - (uint32_t)v.im)}; }

void line_push(cplx* line, cplx v) {
  memmove(line + 1, line, sizeof(cplx) * (HALPHY_MEM_PAPRD_LINE - 1));
  line[0] = v;
}

}  // namespace

halphy_mem_dpd_train_ctx* mem_paprd_ctx(uint32_t thread, const char* who) {
  if (thread >= HALPHY_MEM_PAPRD_THREADS) {
    WLAN_ERR("%s: thread %u has no training context", who, thread);
    return nullptr;
  }
  return &dpdmemtrain_[thread];
}

// ---- Configuration and training initialisation

void halphy_mem_paprd_ClearEquations(uint32_t n) {
  halphy_mem_paprd_matrix& w = memDpdMatrix_;
  if (n > HALPHY_MEM_PAPRD_ORDER_MAX) {
    WLAN_ERR("halphy_mem_paprd_ClearEquations: order %u refused", n);
    n = 0;
  }
  w.N = (int8_t)n;
  memset(w.p, 0, sizeof(w.p));
  memset(w.R, 0, sizeof(w.R));
  w.count = 0;
}

void halphy_mem_paprd_InitTraining(uint32_t thread) {
  halphy_mem_dpd_train_ctx* c = mem_paprd_ctx(thread, "halphy_mem_paprd_InitTraining");
  if (!c) return;
  const halphy_mem_paprd_config& cfg = memDpdConfig_;
  // Counters, stage results, pipelines and accumulators start over; what the
  // processing is given for the request stays.
  mem_paprd_ctx_reset(c);
  c->memCoefOn = 1;
  c->dcRemove = 1;
  c->sqAlign = 1;
  c->magOn = 1;
  c->enable_self_eql = cfg.enable_self_eql;
  c->postDpdScaling = cfg.postDpdScaling;

  c->kernelCount = 0;
  for (uint32_t k = 0; k < HALPHY_MEM_PAPRD_KERNELS; ++k) {
    c->kernelOn[k] = (cfg.memKernelMask >> k) & 1;
  }
  for (uint32_t k = 0; k < HALPHY_MEM_PAPRD_TAPS; ++k) {
    c->tapDelay[k] = (int32_t)HALPHY_MEM_PAPRD_BASE_DELAY + (int32_t)k * cfg.mem_tap_spacing;
  }
  // A tap outside the magnitude history cannot be formed: its kernels are
  // switched off rather than read out of range.
  for (uint32_t k = 1; k < HALPHY_MEM_PAPRD_TAPS; ++k) {
    if (c->tapDelay[k] < 1 || c->tapDelay[k] > (int32_t)HALPHY_MEM_PAPRD_MAG_HIST) {
      WLAN_ERR("mem dpd: tap %u delay %d out of range, its kernels are off", k, c->tapDelay[k]);
      for (uint32_t j = 0; j < 5; ++j) c->kernelOn[5 * k + j] = 0;
    }
  }
  for (uint32_t k = 0; k < HALPHY_MEM_PAPRD_KERNELS; ++k) c->kernelCount += c->kernelOn[k];

  halphy_mem_paprd_rxiq_term* t[HALPHY_MEM_PAPRD_RXIQ_TERMS];
  mem_paprd_rxiq_terms(c, t);
  c->rxiqTaps = 0;
  for (uint32_t k = 0; k < HALPHY_MEM_PAPRD_RXIQ_TERMS; ++k) {
    t[k]->on = (cfg.rxIQMask >> k) & 1;
    c->rxiqTaps += t[k]->on;
  }
  c->rxiqOn = c->rxiqTaps != 0;
  WLAN_LOG("rxiq with taps = %d\n", c->rxiqTaps);

  if (c->enable_self_eql != 1) {
    c->status_ = LB_IMPAIR_EST;
    halphy_mem_paprd_ClearEquations(c->rxiqTaps);
  } else {
    halphy_mem_paprd_ClearEquations(HALPHY_MEM_PAPRD_MEMLESS_TERMS);
    c->status_ = MEMLESS_EST_FOR_SELF_EQL;
    WLAN_LOG("enable self eql training and status_ starts with MEMLESS_EST_FOR_SELF_EQL\n");
  }
}

void halphy_mem_paprd_InitAux(uint32_t thread) {
  if (!mem_paprd_ctx(thread, "halphy_mem_paprd_InitAux")) return;
  halphy_mem_paprd_aux& a = memDpdAux_[thread];
  memset(a.txRing, 0, sizeof(a.txRing));
  memset(a.rxRing, 0, sizeof(a.rxRing));
  a.ringPos = HALPHY_MEM_PAPRD_EQL_TAPS - 1;
  a.flag = 1;
  a.limit = 1000;
  a.word0 = 0;
  a.word1 = 0;
  memset(a.block, 0, sizeof(a.block));
}

// ---- Pipelines

uint64_t halphy_mem_paprd_Conj(int32_t re, int32_t im) {
  return (uint64_t)(uint32_t)re | ((uint64_t)(0 - (uint32_t)im) << 32);
}

void halphy_mem_paprd_CordicMag(int32_t a, int32_t b, uint32_t* mag) {
  int64_t x = a < 0 ? (a == INT32_MIN ? (int64_t)INT32_MAX : -(int64_t)a) : a;
  int64_t y = b;
  // First rotation by 45 degrees toward the x axis.
  {
    const int64_t s = y >= 0 ? 1 : -1;
    const int64_t ny = y - s * x, nx = x + s * y;
    x = nx;
    y = ny;
  }
  for (uint32_t k = 1; k <= kCordicSteps; ++k) {
    const int64_t s = y >= 0 ? 1 : -1;
    const int64_t rx = ((x >> (k - 1)) + 1) >> 1;
    const int64_t ry = ((y >> (k - 1)) + 1) >> 1;
    const int64_t ny = y - s * rx, nx = x + s * ry;
    x = nx;
    y = ny;
  }
  const int64_t last = ((y >> 9) + 1) >> 1;
  x += last < 0 ? -last : last;
  *mag = (uint32_t)x * kCordicScale;
}

uint64_t halphy_mem_paprd_RxIqCorrect(halphy_mem_paprd_cplx y_old, halphy_mem_paprd_cplx y_mid,
                                      halphy_mem_paprd_cplx y_new, uint32_t thread) {
  halphy_mem_dpd_train_ctx* c = mem_paprd_ctx(thread, "halphy_mem_paprd_RxIqCorrect");
  if (!c) return 0;
  const halphy_mem_paprd_rxiq_coef& q = c->rxiq_coef;
  int64_t re = 0, im = 0;
  auto add = [&](const halphy_mem_paprd_rxiq_term& t, cplx v) {
    if (!t.on) return;
    const cplx p = cmul16(lo16(t.re), lo16(t.im), v.re, v.im);
    re = sat32(re + p.re);
    im = sat32(im + p.im);
  };
  const cplx y = {lo16(y_mid.re), lo16(y_mid.im)};
  const cplx y1 = {lo16(y_old.re), lo16(y_old.im)}, ym1 = {lo16(y_new.re), lo16(y_new.im)};
  add(q.x0, y);
  add(q.conj_x0, conj(y));
  add(q.conj_x1_minus_conj_xm1, {y1.re - ym1.re, -(y1.im - ym1.im)});
  add(q.conj_x0_3rd, conj(cube9(y)));
  add(q.x0_x0, sq9(y));
  auto out = [](int64_t v) -> int32_t {
    if (v < 0) return (int32_t)-((-v) >> 11);
    return (int32_t)((v >> 11) & 0x1FFFFF);
  };
  const int32_t ore = out(re), oim = out(im);
  return (uint64_t)(uint32_t)ore | ((uint64_t)(uint32_t)oim << 32);
}

void halphy_mem_paprd_PushRxSample(int32_t x_re, int32_t x_im, int32_t y_re, int32_t y_im, uint32_t thread) {
  halphy_mem_dpd_train_ctx* c = mem_paprd_ctx(thread, "halphy_mem_paprd_PushRxSample");
  if (!c) return;
  cplx x = {x_re, x_im}, y = {y_re, y_im};
  // Timing alignment: a negative offset delays the transmit stream, a
  // positive one the received stream, by one or two samples.
  if (c->sqAlign) {
    cplx* v = c->sqOffset < 0 ? &x : &y;
    const cplx cur = *v;
    switch (c->sqOffset) {
      case -1:
      case 1:
        *v = c->sqBuf[0];
        c->sqBuf[0] = cur;
        break;
      case -2:
      case 2:
        *v = c->sqBuf[1];
        c->sqBuf[1] = c->sqBuf[0];
        c->sqBuf[0] = cur;
        break;
      default:
        break;
    }
  }
  if (c->dcRemove) {
    y.re -= c->dco.re;
    y.im -= c->dco.im;
  }
  line_push(c->txLine, x);
  line_push(c->rxLine, y);
  // RX-IQ correction of the middle of the last three samples, in place;
  // it applies once the correction has been trained.
  if (c->rxiqOn && c->rxiqDone && c->sample_cnt > 2) {
    c->rxiqSlot[2] = c->rxiqSlot[1];
    c->rxiqSlot[1] = c->rxiqSlot[0];
    c->rxiqSlot[0] = y;
    const uint64_t r = halphy_mem_paprd_RxIqCorrect(c->rxiqSlot[2], c->rxiqSlot[1], c->rxiqSlot[0], thread);
    c->rxLine[1] = {(int32_t)(uint32_t)r, (int32_t)(uint32_t)(r >> 32)};
  }
  if (c->magOn && c->sample_cnt > 5) {
    memmove(c->magHist + 1, c->magHist, sizeof(c->magHist) - sizeof(c->magHist[0]));
    halphy_mem_paprd_CordicMag(shl32(c->rxLine[1].re, 2), shl32(c->rxLine[1].im, 2), &c->magHist[0]);
  }
}

// ---- Memoryless model

void halphy_mem_paprd_MemlessBasis(halphy_mem_paprd_cplx out[HALPHY_MEM_PAPRD_MEMLESS_TERMS], uint32_t thread) {
  halphy_mem_dpd_train_ctx* c = mem_paprd_ctx(thread, "halphy_mem_paprd_MemlessBasis");
  if (!c) return;
  const cplx x = c->curTx;
  uint32_t r = 0;
  halphy_mem_paprd_CordicMag(shl32(x.re, 2), shl32(x.im, 2), &r);
  const int64_t X[2] = {q31(x.re), q31(x.im)};
  int64_t rp = INT32_MAX;  // r^0 as Q31 (1.0)
  for (uint32_t k = 0; k < HALPHY_MEM_PAPRD_MEMLESS_TERMS; ++k) {
    if (k == 0) {
      out[k] = {basis(X[0]), basis(X[1])};
    } else {
      rp = k == 1 ? (int64_t)r : qmul(rp, r);
      if (rp > INT32_MAX) rp = INT32_MAX;
      out[k] = {basis(qmul(X[0], rp)), basis(qmul(X[1], rp))};
    }
  }
}

halphy_mem_paprd_cplx halphy_mem_paprd_MemlessModel(uint32_t thread) {
  halphy_mem_dpd_train_ctx* c = mem_paprd_ctx(thread, "halphy_mem_paprd_MemlessModel");
  if (!c) return {0, 0};
  cplx b[HALPHY_MEM_PAPRD_MEMLESS_TERMS];
  halphy_mem_paprd_MemlessBasis(b, thread);
  int64_t re = 0, im = 0;
  for (uint32_t k = 0; k < HALPHY_MEM_PAPRD_MEMLESS_TERMS; ++k) {
    const halphy_mem_paprd_cplx64& w = c->memlessCoef[k];
    re = wadd(re, wsub((int64_t)((uint64_t)w.re * (uint64_t)(int64_t)b[k].re),
                       (int64_t)((uint64_t)w.im * (uint64_t)(int64_t)b[k].im)));
    im = wadd(im, wadd((int64_t)((uint64_t)w.re * (uint64_t)(int64_t)b[k].im),
                       (int64_t)((uint64_t)w.im * (uint64_t)(int64_t)b[k].re)));
  }
  return {(int32_t)(re >> kMemlessOutShift), (int32_t)(im >> kMemlessOutShift)};
}

halphy_mem_paprd_cplx halphy_mem_paprd_PushTxSample(int32_t x_re, int32_t x_im, int32_t y_re, int32_t y_im,
                                                    uint32_t thread) {
  halphy_mem_dpd_train_ctx* c = mem_paprd_ctx(thread, "halphy_mem_paprd_PushTxSample");
  if (!c) return {0, 0};
  line_push(c->txLine, {x_re, x_im});
  line_push(c->rxLine, {y_re, y_im});
  c->curTx = {x_re, x_im};
  const cplx out = halphy_mem_paprd_MemlessModel(thread);
  c->txLine[0] = out;
  return out;
}

// ---- Memory-polynomial basis

uint32_t halphy_mem_paprd_MemBasis(const halphy_mem_paprd_cplx* samples, halphy_mem_paprd_cplx* u,
                                   halphy_mem_paprd_cplx* d, uint32_t thread) {
  halphy_mem_dpd_train_ctx* c = mem_paprd_ctx(thread, "halphy_mem_paprd_MemBasis");
  if (!c) return 0;
  const cplx* rx = c->rxLine;
  int64_t S[HALPHY_MEM_PAPRD_TAPS][2] = {};
  int64_t m[HALPHY_MEM_PAPRD_TAPS] = {};
  for (uint32_t k = 0; k < HALPHY_MEM_PAPRD_TAPS; ++k) {
    const int32_t dk = c->tapDelay[k];
    if (dk < 1 || dk > (int32_t)HALPHY_MEM_PAPRD_MAG_HIST) continue;  // its kernels are off
    S[k][0] = q31(rx[dk].re);
    S[k][1] = q31(rx[dk].im);
    m[k] = c->magHist[dk - 1];
  }
  const int64_t m0_2 = msq(m[0]);
  // S0 squared as a complex Q31 value.
  const int64_t s0sq_re = sat32(((S[0][0] * S[0][0]) >> 31) - ((S[0][1] * S[0][1]) >> 31));
  const int64_t s0sq_im = sat32((2 * ((S[0][0] * S[0][1]) >> 31)));
  uint32_t n = 0;
  auto put = [&](uint32_t kernel, int64_t re, int64_t im) {
    if (c->kernelOn[kernel]) u[n++] = {basis(re), basis(im)};
  };
  put(0, S[0][0], S[0][1]);
  int64_t mp = m[0];
  for (uint32_t k = 1; k <= 4; ++k) {
    if (k > 1) mp = k == 2 ? m0_2 : qmul64(mp, m[0]);  // m0^2 is saturated: the later powers fit
    put(k, qmul64(S[0][0], mp), qmul64(S[0][1], mp));
  }
  for (uint32_t k = 1; k < HALPHY_MEM_PAPRD_TAPS; ++k) {
    const int64_t mk2 = msq(m[k]);
    const uint32_t base = 5 * k;
    put(base + 0, S[k][0], S[k][1]);
    put(base + 1, qmul64(S[k][0], mk2), qmul64(S[k][1], mk2));
    put(base + 2, qmul64(S[k][0], m0_2), qmul64(S[k][1], m0_2));
    // conj(s_k) * S0^2
    put(base + 3, sat32(((S[k][0] * s0sq_re) >> 31) + ((S[k][1] * s0sq_im) >> 31)),
        sat32(((S[k][0] * s0sq_im) >> 31) - ((S[k][1] * s0sq_re) >> 31)));
    put(base + 4, qmul64(S[0][0], mk2), qmul64(S[0][1], mk2));
  }
  put(25, s0sq_re, s0sq_im);
  put(26, S[0][0], -S[0][1]);
  const int32_t d0 = c->tapDelay[0];
  const cplx ds = samples ? samples[d0] : c->txLine[d0];
  *d = {shl32(ds.re, 15), shl32(ds.im, 15)};
  return n;
}

// ---- Normal equations

void halphy_mem_paprd_Accumulate(const halphy_mem_paprd_cplx* u, uint32_t, int32_t d_re, int32_t d_im,
                                 uint32_t thread) {
  if (!mem_paprd_ctx(thread, "halphy_mem_paprd_Accumulate")) return;
  halphy_mem_paprd_matrix& w = memDpdMatrix_;
  const int32_t n = w.N < 0 ? 0 : w.N > (int32_t)HALPHY_MEM_PAPRD_ORDER_MAX ? (int32_t)HALPHY_MEM_PAPRD_ORDER_MAX : w.N;
  int64_t ur[HALPHY_MEM_PAPRD_ORDER_MAX], ui[HALPHY_MEM_PAPRD_ORDER_MAX];
  for (int32_t i = 0; i < n; ++i) {
    ur[i] = u[i].re;
    ui[i] = u[i].im;
  }
  // Row j of the upper triangle: R[j][i] += u_j * conj(u_i) for i >= j,
  // two rows at a time (they share the loads of u_i).
  auto mac = [](halphy_mem_paprd_cplx64& r, int64_t br, int64_t bi, int64_t ar, int64_t ai) {
    r.re = wadd(r.re, wadd(br * ar, bi * ai));
    r.im = wadd(r.im, wsub(bi * ar, br * ai));
  };
  int32_t j = 0;
  for (; j + 1 < n; j += 2) {
    const int64_t b0r = ur[j], b0i = ui[j], b1r = ur[j + 1], b1i = ui[j + 1];
    halphy_mem_paprd_cplx64* __restrict row0 = &w.R[j * HALPHY_MEM_PAPRD_ORDER_MAX];
    halphy_mem_paprd_cplx64* __restrict row1 = &w.R[(j + 1) * HALPHY_MEM_PAPRD_ORDER_MAX];
    mac(row0[j], b0r, b0i, b0r, b0i);
    for (int32_t i = j + 1; i < n; ++i) {
      const int64_t ar = ur[i], ai = ui[i];
      mac(row0[i], b0r, b0i, ar, ai);
      mac(row1[i], b1r, b1i, ar, ai);
    }
  }
  if (j < n) mac(w.R[j * HALPHY_MEM_PAPRD_ORDER_MAX + j], ur[j], ui[j], ur[j], ui[j]);
  // p[i] += conj(u_i) * d
  for (int32_t i = 0; i < n; ++i) {
    const int64_t ar = u[i].re, ai = u[i].im;
    w.p[i].re = wadd(w.p[i].re, wadd(ar * d_re, ai * d_im));
    w.p[i].im = wadd(w.p[i].im, wsub(ar * d_im, ai * d_re));
  }
  ++w.count;
}

void halphy_mem_paprd_FillHermitian(uint32_t thread) {
  if (!mem_paprd_ctx(thread, "halphy_mem_paprd_FillHermitian")) return;
  halphy_mem_paprd_matrix& w = memDpdMatrix_;
  const int32_t n = w.N;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < i; ++j) {
      const halphy_mem_paprd_cplx64 up = w.R[j * HALPHY_MEM_PAPRD_ORDER_MAX + i];
      w.R[i * HALPHY_MEM_PAPRD_ORDER_MAX + j] = {up.re, wsub(0, up.im)};
    }
  }
}

// ---- RX-IQ training

uint32_t halphy_mem_paprd_RxIqTrain(uint32_t thread) {
  halphy_mem_dpd_train_ctx* c = mem_paprd_ctx(thread, "halphy_mem_paprd_RxIqTrain");
  if (!c) return 0;
  halphy_mem_paprd_rxiq_term* t[HALPHY_MEM_PAPRD_RXIQ_TERMS];
  mem_paprd_rxiq_terms(c, t);
  if (c->sample_cnt <= kRxIqStageSamples) {
    const cplx y = c->rxLine[1], y1 = c->rxLine[2], ym1 = c->rxLine[0];
    const cplx terms[HALPHY_MEM_PAPRD_RXIQ_TERMS] = {
        {shl32(y.re, 15), shl32(y.im, 15)},
        {shl32(y.re, 15), shl32(conj(y).im, 15)},
        {shl32(y1.re - ym1.re, 15), shl32(-(y1.im - ym1.im), 15)},
        {shl32(conj(cube9(y)).re, kRxIqPowerShift), shl32(conj(cube9(y)).im, kRxIqPowerShift)},
        {shl32(sq9(y).re, kRxIqPowerShift), shl32(sq9(y).im, kRxIqPowerShift)},
    };
    cplx u[HALPHY_MEM_PAPRD_RXIQ_TERMS];
    uint32_t n = 0;
    for (uint32_t k = 0; k < HALPHY_MEM_PAPRD_RXIQ_TERMS; ++k) {
      if (t[k]->on) u[n++] = terms[k];
    }
    halphy_mem_paprd_Accumulate(u, n, shl32(c->txLine[1].re, 15), shl32(c->txLine[1].im, 15), thread);
    return 0;
  }
  WLAN_LOG("rxiq done! sample_cnt = %d \n", c->sample_cnt);
  halphy_mem_paprd_FillHermitian(thread);
  halphy_mem_paprd_Solve(thread);
  WLAN_LOG("rxiq_mask = %d/%d/%d/%d/%d \n", t[0]->on, t[1]->on, t[2]->on, t[3]->on, t[4]->on);
  uint32_t n = 0;
  for (uint32_t k = 0; k < HALPHY_MEM_PAPRD_RXIQ_TERMS; ++k) {
    if (!t[k]->on) continue;
    t[k]->re = memDpdMatrix_.sol[n].re;
    t[k]->im = memDpdMatrix_.sol[n].im;
    ++n;
    const int32_t re = t[k]->re, im = t[k]->im;
    switch (k) {
      case 0: WLAN_MSG(MSG_LEGACY_HIGH, "rxiq_coef.x0 = %d/%d \n", re, im); break;
      case 1: WLAN_MSG(MSG_LEGACY_HIGH, "rxiq_coef.conj_x0  = %d/%d \n", re, im); break;
      case 2: WLAN_MSG(MSG_LEGACY_HIGH, "rxiq_coef.conj_x1_minus_conj_xm1= %d/%d \n", re, im); break;
      case 3: WLAN_MSG(MSG_LEGACY_HIGH, "rxiq_coef.conj_x0_3rd= %d/%d \n", re, im); break;
      default: WLAN_MSG(MSG_LEGACY_HIGH, "rxiq_coef.x0_x0= %d/%d \n", re, im); break;
    }
  }
  return 1;
}

// ---- Solution

namespace {

// The solver's working form of the factor and of conj(A[k][i]) * D_k.
WLAN_BSS halphy_mem_paprd_csf g_solve_A[HALPHY_MEM_PAPRD_ORDER_MAX * HALPHY_MEM_PAPRD_ORDER_MAX];
WLAN_BSS halphy_mem_paprd_csf g_solve_CD[HALPHY_MEM_PAPRD_ORDER_MAX * HALPHY_MEM_PAPRD_ORDER_MAX];

// The solution component of a soft value: the exponent adjusted by
// kSolutionExpAdjust, then the magnitude's low word with the sign.
int32_t solution_word(halphy_mem_paprd_sf v, halphy_mem_paprd_sfloat* stored) {
  if (v.m == 0) {
    mem_paprd_sf_pack(stored, v);
    return 0;
  }
  v.e = mem_paprd_sf_clamp_e(v.e + kSolutionExpAdjust);
  mem_paprd_sf_pack(stored, v);
  const bool neg = v.m < 0;
  const uint64_t m = neg ? 0 - (uint64_t)v.m : (uint64_t)v.m;
  const int32_t e = v.e;
  uint64_t mag;
  if (e > 32) {
    mag = e - 32 >= 64 ? 0 : m << (e - 32);
  } else {
    mag = 32 - e >= 64 ? 0 : (m + (uint64_t)(int64_t)(31 - e)) >> (32 - e);
  }
  const uint32_t lo = (uint32_t)mag;
  return neg ? (int32_t)(0 - lo) : (int32_t)lo;
}

}  // namespace

uint32_t halphy_mem_paprd_Solve(uint32_t thread) {
  if (!mem_paprd_ctx(thread, "halphy_mem_paprd_Solve")) return 0;
  halphy_mem_paprd_matrix& w = memDpdMatrix_;
  const int32_t n = w.N < 0 ? 0 : w.N > (int32_t)HALPHY_MEM_PAPRD_ORDER_MAX ? (int32_t)HALPHY_MEM_PAPRD_ORDER_MAX : w.N;
  constexpr int32_t S = HALPHY_MEM_PAPRD_ORDER_MAX;
  // Working copies: the factor A (upper triangle, unit diagonal), D and
  // the substitution vector; conj(A[k][i]) * D_k is kept per (k, i) so that
  // each sum over k is one dot product.
  halphy_mem_paprd_csf* A = g_solve_A;
  halphy_mem_paprd_csf* CD = g_solve_CD;
  halphy_mem_paprd_sf D[HALPHY_MEM_PAPRD_ORDER_MAX];
  halphy_mem_paprd_csf y[HALPHY_MEM_PAPRD_ORDER_MAX];
  bool ok = true;
  for (int32_t i = 0; i < n && ok; ++i) {
    // conj(A[k][i]) D_k of this column, then D_i = R[i][i] - sum over k < i
    // of |A[k][i]|^2 D_k, the real part of R[i][i] - sum of CD[k][i] A[k][i].
    for (int32_t k = 0; k < i; ++k) CD[k * S + i] = mem_paprd_csf_scale(mem_paprd_csf_conj(A[k * S + i]), D[k]);
    const halphy_mem_paprd_csf rii = {mem_paprd_sf_from_int(w.R[i * S + i].re), mem_paprd_sf_zero()};
    const halphy_mem_paprd_sf di = mem_paprd_csf_dot_sub<false>(rii, &CD[i], S, &A[i], S, i).re;
    D[i] = di;
    if (di.m == 0) {
      ok = false;
      break;
    }
    A[i * S + i] = {mem_paprd_sf_from_int(1), mem_paprd_sf_zero()};
    for (int32_t j = i + 1; j < n; ++j) {
      const halphy_mem_paprd_cplx64& r = w.R[i * S + j];
      const halphy_mem_paprd_csf rij = {mem_paprd_sf_from_int(r.re), mem_paprd_sf_from_int(r.im)};
      const halphy_mem_paprd_csf acc = mem_paprd_csf_dot_sub<false>(rij, &CD[i], S, &A[j], S, i);
      A[i * S + j] = {mem_paprd_sf_div(acc.re, di, &ok), mem_paprd_sf_div(acc.im, di, &ok)};
    }
  }
  if (!ok) {
    // A zero pivot: a kernel that never varied, or no samples at all. The
    // solve fails with a zero solution, so that the model is not used.
    WLAN_ERR("mem dpd solve: zero pivot, order %d", n);
    memset(w.sol, 0, sizeof(w.sol));
    memset(w.A, 0, sizeof(w.A));
    memset(w.D, 0, sizeof(w.D));
    memset(w.y, 0, sizeof(w.y));
    return 0;
  }
  // Forward substitution with A^T, scaling by D, back substitution with conj(A).
  for (int32_t i = 0; i < n; ++i) {
    const halphy_mem_paprd_csf pi = {mem_paprd_sf_from_int(w.p[i].re), mem_paprd_sf_from_int(w.p[i].im)};
    y[i] = mem_paprd_csf_dot_sub<false>(pi, &A[i], S, y, 1, i);
  }
  for (int32_t i = 0; i < n; ++i) y[i] = {mem_paprd_sf_div(y[i].re, D[i], &ok), mem_paprd_sf_div(y[i].im, D[i], &ok)};
  for (int32_t i = n - 2; i >= 0; --i) y[i] = mem_paprd_csf_dot_sub<true>(y[i], &A[i * S + i + 1], 1, &y[i + 1], 1, n - 1 - i);
  // The stored factor, diagonal and vector, and the solution words.
  for (int32_t i = n - 1; i >= 0; --i) {
    for (int32_t j = n - 1; j >= 0; --j) {
      const halphy_mem_paprd_csf a = j >= i ? A[i * S + j] : halphy_mem_paprd_csf{mem_paprd_sf_zero(), mem_paprd_sf_zero()};
      mem_paprd_csf_pack(&w.A[i * S + j], a);
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    mem_paprd_sf_pack(&w.D[i], D[i]);
    w.sol[i].re = solution_word(y[i].re, &w.y[i].re);
    w.sol[i].im = solution_word(y[i].im, &w.y[i].im);
  }
  return 1;
}
