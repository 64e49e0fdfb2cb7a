// Memory-DPD estimation kernels: the soft floating-point arithmetic against
// 128-bit integers and long double, the solver against a double-precision
// solve, the CORDIC magnitude against the square root, the normal-equation
// accumulation against direct sums, and the training configuration.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <complex>
#include <random>
#include <vector>

#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/cal/halphy_mem_paprd.h"

namespace {

using sfloat = halphy_mem_paprd_sfloat;
using cd = std::complex<double>;

long double value(const sfloat& v) {
  return ldexpl((long double)v.m, v.e - 32) * (long double)v.s;
}
sfloat from(int64_t v) {
  sfloat r;
  halphy_mem_paprd_SfFromInt(&r, v);
  return r;
}
unsigned bits(unsigned __int128 v) {
  unsigned n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

void reset_all() {
  memset(&memDpdConfig_, 0, sizeof(memDpdConfig_));
  memset(dpdmemtrain_, 0, sizeof(dpdmemtrain_));
  memset(&memDpdMatrix_, 0, sizeof(memDpdMatrix_));
}

// ---- soft floating point -------------------------------------------------------------------------------

TEST(MemDpdSoftFloat, ConversionKeepsThe32LeadingBitsOfTheInteger) {
  std::mt19937_64 rng(7);
  std::vector<int64_t> vals = {0, 1, -1, 2, 3, 0x7FFFFFFF, 0x80000000LL, -0x80000000LL, 0x123456789ALL,
                               INT64_MAX, INT64_MIN, INT64_MIN + 1};
  for (int i = 0; i < 400; ++i) vals.push_back((int64_t)(rng() >> (rng() % 63)) * ((rng() & 1) ? -1 : 1));
  for (int64_t v : vals) {
    SCOPED_TRACE(v);
    const sfloat f = from(v);
    const unsigned __int128 mag = v < 0 ? (unsigned __int128)(-(__int128)v) : (unsigned __int128)v;
    if (v == 0) {
      EXPECT_EQ(0, f.m);
      EXPECT_EQ(0, f.e);
      EXPECT_EQ(1, f.s);
      continue;
    }
    const unsigned n = bits(mag);
    EXPECT_EQ((int)n, f.e);
    EXPECT_EQ(v < 0 ? -1 : 1, f.s);
    const unsigned __int128 kept = n > 32 ? (mag >> (n - 32)) : (mag << (32 - n));
    EXPECT_EQ((uint64_t)kept, (uint64_t)f.m);
    EXPECT_EQ(32u, bits((unsigned __int128)f.m));
  }
}

TEST(MemDpdSoftFloat, ArithmeticMatchesLongDoubleWithin32Bits) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 3000; ++i) {
    const int64_t a = (int64_t)(rng() >> (1 + rng() % 62)) * ((rng() & 1) ? -1 : 1);
    const int64_t b = (int64_t)(rng() >> (1 + rng() % 62)) * ((rng() & 1) ? -1 : 1);
    if (a == 0 || b == 0) continue;
    const sfloat fa = from(a), fb = from(b);
    const long double la = value(fa), lb = value(fb);
    sfloat r;
    const long double tol = ldexpl(1.0L, -29);
    halphy_mem_paprd_SfMul(&r, &fa, &fb);
    EXPECT_NEAR(1.0L, value(r) / (la * lb), tol) << a << " * " << b;
    halphy_mem_paprd_SfDiv(&r, &fa, &fb);
    EXPECT_NEAR(1.0L, value(r) / (la / lb), tol) << a << " / " << b;
    // Sums within the alignment range: the error is one unit of the
    // larger operand's 32-bit mantissa at most.
    if (abs(fa.e - fb.e) <= 24) {
      const long double ulp = ldexpl(1.0L, (fa.e > fb.e ? fa.e : fb.e) - 31);
      halphy_mem_paprd_SfAdd(&r, &fa, &fb);
      EXPECT_NEAR((double)(la + lb), (double)value(r), (double)ulp) << a << " + " << b;
      halphy_mem_paprd_SfSub(&r, &fa, &fb);
      EXPECT_NEAR((double)(la - lb), (double)value(r), (double)ulp) << a << " - " << b;
    }
  }
}

TEST(MemDpdSoftFloat, AdditionDropsAnOperandMoreThan24PlacesSmaller) {
  const int64_t big = (int64_t)0xC0000001ULL << 30;   // 62 significant bits
  for (int gap : {24, 25}) {
    SCOPED_TRACE(gap);
    const int64_t small = (int64_t)0xFFFFFFFFULL << (30 - gap);  // 32 bits, `gap` places lower
    const sfloat a = from(big), b = from(small);
    ASSERT_EQ(gap, a.e - b.e);
    sfloat r;
    halphy_mem_paprd_SfAdd(&r, &a, &b);
    if (gap == 25) {
      EXPECT_EQ(a.m, r.m);
      EXPECT_EQ(a.e, r.e);
      EXPECT_EQ(a.s, r.s);
    } else {
      // aligned by 24 places: the small operand's top 8 bits still count
      EXPECT_EQ((long double)big + (long double)(0xFFULL << 30), value(r));
    }
    halphy_mem_paprd_SfSub(&r, &a, &b);
    if (gap == 25) {
      EXPECT_EQ(value(a), value(r));
    }
  }
}

TEST(MemDpdSoftFloat, ComplexProductAndQuotientAndZeroDivisor) {
  halphy_mem_paprd_csfloat a{from(3000), from(-4000)}, b{from(-12), from(5)}, r;
  halphy_mem_paprd_CMul(&r, &a, &b);
  EXPECT_NEAR(3000.0 * -12 - (-4000.0 * 5), (double)value(r.re), 1e-3);
  EXPECT_NEAR(3000.0 * 5 + -4000.0 * -12, (double)value(r.im), 1e-3);
  halphy_mem_paprd_CMulCopy(&r, a, b);
  EXPECT_NEAR(-16000.0, (double)value(r.re), 1e-3);
  const sfloat d = from(-8);
  halphy_mem_paprd_CDiv(&r, &a, &d);
  EXPECT_NEAR(-375.0, (double)value(r.re), 1e-6);
  EXPECT_NEAR(500.0, (double)value(r.im), 1e-6);
  const sfloat zero = from(0), one = from(1);
  sfloat q;
  halphy_mem_paprd_SfDiv(&q, &one, &zero);
  EXPECT_EQ(0, q.m);
  EXPECT_EQ(0.0L, value(q));
  EXPECT_EQ((uint64_t)(uint32_t)5 | (uint64_t)(uint32_t)-7 << 32, halphy_mem_paprd_Conj(5, 7));
}

// ---- solver --------------------------------------------------------------------------------------------

// Solves conj(R) w = p in double precision by Gaussian elimination.
std::vector<cd> reference_solve(std::vector<cd> M, std::vector<cd> p, int n) {
  for (int c = 0; c < n; ++c) {
    for (int r = c + 1; r < n; ++r) {
      const cd f = M[r * n + c] / M[c * n + c];
      for (int k = c; k < n; ++k) M[r * n + k] -= f * M[c * n + k];
      p[r] -= f * p[c];
    }
  }
  std::vector<cd> w(n);
  for (int r = n - 1; r >= 0; --r) {
    cd s = p[r];
    for (int k = r + 1; k < n; ++k) s -= M[r * n + k] * w[k];
    w[r] = s / M[r * n + r];
  }
  return w;
}

TEST(MemDpdSolver, MatchesADoublePrecisionSolveOfRandomHermitianSystems) {
  std::mt19937 rng(5);
  std::normal_distribution<double> g(0, 1);
  for (int n : {1, 5, 17, 26}) {
    SCOPED_TRACE(n);
    reset_all();
    halphy_mem_paprd_ClearEquations(n);
    // R = B^H B + n I, scaled to the size accumulated sums have.
    const int rows = 2 * n + 4;
    std::vector<cd> B(rows * n);
    for (cd& v : B) v = cd(g(rng), g(rng));
    const double scale = ldexp(1.0, 40);
    std::vector<cd> R(n * n);
    for (int i = 0; i < n; ++i) {
      for (int j = i; j < n; ++j) {
        cd s = 0;
        for (int r = 0; r < rows; ++r) s += std::conj(B[r * n + i]) * B[r * n + j];
        if (i == j) s = cd(s.real() + n, 0);
        const cd q(std::round(s.real() * scale), std::round(s.imag() * scale));
        R[i * n + j] = q;
        R[j * n + i] = std::conj(q);
        memDpdMatrix_.R[i * 27 + j] = {(int64_t)q.real(), (int64_t)q.imag()};
      }
    }
    std::vector<cd> wt(n), p(n), Rc(n * n);
    for (cd& v : wt) v = cd(g(rng), g(rng)) * 50.0;
    for (int i = 0; i < n * n; ++i) Rc[i] = std::conj(R[i]);
    for (int i = 0; i < n; ++i) {
      cd s = 0;
      for (int k = 0; k < n; ++k) s += Rc[i * n + k] * wt[k];
      p[i] = cd(std::round(s.real()), std::round(s.imag()));
      memDpdMatrix_.p[i] = {(int64_t)p[i].real(), (int64_t)p[i].imag()};
    }
    const std::vector<cd> w = reference_solve(Rc, p, n);
    ASSERT_EQ(1u, halphy_mem_paprd_Solve(0));
    double worst = 0;
    for (int i = 0; i < n; ++i) {
      const cd got(memDpdMatrix_.sol[i].re, memDpdMatrix_.sol[i].im);
      worst = std::max(worst, std::abs(got - w[i] * 2048.0));
    }
    // 2^11 fraction bits: within a few units of the reference.
    EXPECT_LT(worst, 4.0) << "order " << n;
  }
}

TEST(MemDpdSolver, ZeroPivotIsAFailedSolveWithAZeroSolution) {
  reset_all();
  halphy_mem_paprd_ClearEquations(3);
  memDpdMatrix_.sol[0] = {123, 456};
  // Kernel 1 never varied: its row and column are zero.
  memDpdMatrix_.R[0] = {1000000, 0};
  memDpdMatrix_.R[2 * 27 + 2] = {1000000, 0};
  memDpdMatrix_.p[0] = {5000000, 0};
  EXPECT_EQ(0u, halphy_mem_paprd_Solve(0));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(0, memDpdMatrix_.sol[i].re);
    EXPECT_EQ(0, memDpdMatrix_.sol[i].im);
  }
  // No samples at all (order 5 of zeros) fails alike.
  halphy_mem_paprd_ClearEquations(5);
  EXPECT_EQ(0u, halphy_mem_paprd_Solve(0));
}

// ---- CORDIC ---------------------------------------------------------------------------------------------

TEST(MemDpdCordic, MagnitudeOfKnownAndRandomVectors) {
  uint32_t m = 1;
  halphy_mem_paprd_CordicMag(1000, 0, &m);
  EXPECT_NEAR(997.2, m / 1048576.0, 0.3);
  halphy_mem_paprd_CordicMag(300, 400, &m);
  EXPECT_NEAR(498.3, m / 1048576.0, 0.3);
  halphy_mem_paprd_CordicMag(0, 0, &m);
  EXPECT_EQ(0u, m);
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> u(-2048, 2047);
  for (int i = 0; i < 2000; ++i) {
    const int a = u(rng), b = u(rng);
    halphy_mem_paprd_CordicMag(a, b, &m);
    const double r = std::sqrt((double)a * a + (double)b * b);
    // The gain correction 0x9B000 / 2^20 leaves about 0.3 % below the magnitude.
    EXPECT_NEAR(0.9971 * r, m / 1048576.0, 0.002 * r + 1.5) << a << "," << b;
  }
}

// ---- normal equations -----------------------------------------------------------------------------------

TEST(MemDpdEquations, AccumulationMatchesDirectSumsAndFillsTheLowerTriangle) {
  reset_all();
  constexpr int n = 7, samples = 60;
  halphy_mem_paprd_ClearEquations(n);
  std::mt19937 rng(9);
  std::uniform_int_distribution<int32_t> u(-(1 << 24), 1 << 24);
  __int128 R[n][n][2] = {}, p[n][2] = {};
  for (int s = 0; s < samples; ++s) {
    halphy_mem_paprd_cplx v[n];
    for (auto& x : v) x = {u(rng), u(rng)};
    const int32_t dr = u(rng), di = u(rng);
    halphy_mem_paprd_Accumulate(v, n, dr, di, 0);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j <= i; ++j) {
        // u_j * conj(u_i)
        R[j][i][0] += (__int128)v[j].re * v[i].re + (__int128)v[j].im * v[i].im;
        R[j][i][1] += (__int128)v[j].im * v[i].re - (__int128)v[j].re * v[i].im;
      }
      p[i][0] += (__int128)v[i].re * dr + (__int128)v[i].im * di;
      p[i][1] += (__int128)v[i].re * di - (__int128)v[i].im * dr;
    }
  }
  halphy_mem_paprd_FillHermitian(0);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ((int64_t)p[i][0], memDpdMatrix_.p[i].re);
    EXPECT_EQ((int64_t)p[i][1], memDpdMatrix_.p[i].im);
    for (int j = 0; j <= i; ++j) {
      EXPECT_EQ((int64_t)R[j][i][0], memDpdMatrix_.R[j * 27 + i].re);
      EXPECT_EQ((int64_t)R[j][i][1], memDpdMatrix_.R[j * 27 + i].im);
      EXPECT_EQ((int64_t)R[j][i][0], memDpdMatrix_.R[i * 27 + j].re);
      EXPECT_EQ(-(int64_t)R[j][i][1], memDpdMatrix_.R[i * 27 + j].im);
    }
  }
}

TEST(MemDpdEquations, LeastSquaresRecoversAKnownLinearCombination) {
  reset_all();
  halphy_mem_paprd_ClearEquations(3);
  std::mt19937 rng(21);
  std::normal_distribution<double> g(0, 1 << 22);
  const cd w[3] = {cd(1.0, 0.0), cd(-0.25, 0.125), cd(0.0625, -0.5)};
  for (int s = 0; s < 3000; ++s) {
    halphy_mem_paprd_cplx v[3];
    cd d = 0;
    for (int k = 0; k < 3; ++k) {
      v[k] = {(int32_t)g(rng), (int32_t)g(rng)};
      d += w[k] * cd(v[k].re, v[k].im);
    }
    halphy_mem_paprd_Accumulate(v, 3, (int32_t)std::lround(d.real()), (int32_t)std::lround(d.imag()), 0);
  }
  halphy_mem_paprd_FillHermitian(0);
  ASSERT_EQ(1u, halphy_mem_paprd_Solve(0));
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(w[k].real() * 2048, memDpdMatrix_.sol[k].re, 1.0) << k;
    EXPECT_NEAR(w[k].imag() * 2048, memDpdMatrix_.sol[k].im, 1.0) << k;
  }
}

// ---- configuration --------------------------------------------------------------------------------------

TEST(MemDpdConfig, KernelMasksTapDelaysAndRxIqTermsFromTheParameters) {
  reset_all();
  halphy_paprd_params& p = halphy_paprd_param_recs[0];
  memset(&p, 0, sizeof(p));
  p.memKernelMask2g[1] = 0x5FFFFFF;
  p.memTapSpacing2g[2] = 2;
  p.memTapSpacing5g[0] = 1;
  p.memRxIqMask2g[1] = 0x1F;
  p.memRxIqMask5g[0] = 0;
  p.memPostDpdScaling2g[1] = -12;
  p.memSelfEql2g[1] = 1;
  p.memKernelMask5g[0] = 0x1F;

  halphy_mem_paprd_SetConfig(0, 0, 1, 2);
  EXPECT_EQ(500, memDpdConfig_.postDpdScaling);
  halphy_mem_paprd_InitTraining(0);
  const halphy_mem_dpd_train_ctx& c = dpdmemtrain_[0];
  EXPECT_EQ(26u, c.kernelCount);
  for (int k = 0; k < 27; ++k) EXPECT_EQ(k == 25 ? 0u : 1u, c.kernelOn[k]) << k;
  const int32_t two[5] = {3, 5, 7, 9, 11};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(two[k], c.tapDelay[k]);
  EXPECT_EQ(5u, c.rxiqTaps);
  EXPECT_EQ(1u, c.rxiqOn);
  EXPECT_EQ(1u, c.status_);  // self-equalisation first
  EXPECT_EQ(5, memDpdMatrix_.N);

  halphy_mem_paprd_SetConfig(0, 1, 0, 0);
  halphy_mem_paprd_InitTraining(0);
  const int32_t one[5] = {3, 4, 5, 6, 7};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(one[k], c.tapDelay[k]);
  EXPECT_EQ(0u, c.rxiqTaps);
  EXPECT_EQ(0u, c.rxiqOn);
  EXPECT_EQ(5u, c.kernelCount);
  EXPECT_EQ(5u, c.status_);  // straight to the loopback impairments
  EXPECT_EQ(0, memDpdMatrix_.N);

  // Another band code keeps what was set.
  halphy_mem_paprd_SetConfig(0, 2, 1, 2);
  EXPECT_EQ(0x1Fu, memDpdConfig_.memKernelMask);
  // A tap spacing that reaches past the magnitude history switches its
  // taps' kernels off instead of reading out of range.
  memDpdConfig_.mem_tap_spacing = 5;  // delays 3, 8, 13, 18, 23
  memDpdConfig_.memKernelMask = 0x7FFFFFF;
  halphy_mem_paprd_InitTraining(0);
  EXPECT_EQ(27u - 10u, c.kernelCount);
  EXPECT_EQ(0u, c.kernelOn[15]);
  EXPECT_EQ(1u, c.kernelOn[14]);
}

TEST(MemDpdRxIq, IdentityCoefficientPassesTheSampleAndImageTermsAdd) {
  reset_all();
  halphy_mem_dpd_train_ctx& c = dpdmemtrain_[0];
  c.rxiq_coef.x0 = {2048, 0, 1};
  const halphy_mem_paprd_cplx y0{0, 0}, y{300, -200}, y2{0, 0};
  uint64_t r = halphy_mem_paprd_RxIqCorrect(y0, y, y2, 0);
  EXPECT_EQ(300, (int32_t)(uint32_t)r);
  EXPECT_EQ(-200, (int32_t)(uint32_t)(r >> 32));
  // An image term of 1/8: y + conj(y) / 8.
  c.rxiq_coef.conj_x0 = {256, 0, 1};
  r = halphy_mem_paprd_RxIqCorrect(y0, y, y2, 0);
  EXPECT_EQ(300 + 37, (int32_t)(uint32_t)r);          // 337.5 toward zero
  EXPECT_EQ(-200 + 25, (int32_t)(uint32_t)(r >> 32));
  // Disabled terms do not count.
  c.rxiq_coef.conj_x0.on = 0;
  r = halphy_mem_paprd_RxIqCorrect(y0, y, y2, 0);
  EXPECT_EQ(300, (int32_t)(uint32_t)r);
}

}  // namespace
