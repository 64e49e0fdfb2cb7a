// Memory DPD: the working form of the soft floating-point format, inline for
// the solver's inner loops. A working value is m * 2^(e - 32) with the sign
// in m and |m| normalised to 32 significant bits (or m = 0, e = 0); the
// stored form (halphy_mem_paprd_sfloat) adds the sign word and the
// bookkeeping fields.
#pragma once
#include <stdint.h>

#include "halphy/cal/halphy_mem_paprd.h"

struct halphy_mem_paprd_sf {
  int64_t m;
  int32_t e;
};
struct halphy_mem_paprd_csf {
  halphy_mem_paprd_sf re, im;
};

// Exponents are kept where the 16-bit field holds them.
constexpr int32_t MEM_PAPRD_SF_E_MAX = 32000;
// Operands whose exponents differ by more than this are not added.
constexpr int32_t MEM_PAPRD_SF_ALIGN_MAX = 24;

inline int32_t mem_paprd_sf_clamp_e(int32_t e) {
  return e > MEM_PAPRD_SF_E_MAX ? MEM_PAPRD_SF_E_MAX : e < -MEM_PAPRD_SF_E_MAX ? -MEM_PAPRD_SF_E_MAX : e;
}

// Zero carries the smallest exponent, so that it never sets the scale of a
// sum (the stored form writes it as exponent 0).
inline halphy_mem_paprd_sf mem_paprd_sf_zero() { return {0, -MEM_PAPRD_SF_E_MAX}; }

// Normalises a magnitude of up to 64 bits with its sign.
inline halphy_mem_paprd_sf mem_paprd_sf_norm_mag(uint64_t mag, bool neg, int32_t e) {
  if (mag == 0) return mem_paprd_sf_zero();
  const int32_t bits = 64 - __builtin_clzll(mag);
  if (bits > 32) {
    mag >>= bits - 32;
  } else {
    mag <<= 32 - bits;
  }
  const int64_t m = (int64_t)mag;
  return {neg ? -m : m, mem_paprd_sf_clamp_e(e + bits - 32)};
}

inline halphy_mem_paprd_sf mem_paprd_sf_norm(int64_t m, int32_t e) {
  const bool neg = m < 0;
  return mem_paprd_sf_norm_mag(neg ? 0 - (uint64_t)m : (uint64_t)m, neg, e);
}

// From a signed 64-bit integer: e = the number of significant bits.
inline halphy_mem_paprd_sf mem_paprd_sf_from_int(int64_t v) {
  const bool neg = v < 0;
  return mem_paprd_sf_norm_mag(neg ? 0 - (uint64_t)v : (uint64_t)v, neg, 32);
}

inline halphy_mem_paprd_sf mem_paprd_sf_add(halphy_mem_paprd_sf a, halphy_mem_paprd_sf b) {
  if (b.m == 0) return a;
  if (a.m == 0) return b;
  if (a.e < b.e) {
    const halphy_mem_paprd_sf t = a;
    a = b;
    b = t;
  }
  const int32_t diff = a.e - b.e;
  if (diff > MEM_PAPRD_SF_ALIGN_MAX) return a;
  return mem_paprd_sf_norm(a.m + (b.m >> diff), a.e);
}

inline halphy_mem_paprd_sf mem_paprd_sf_neg(halphy_mem_paprd_sf a) { return {-a.m, a.e}; }

inline halphy_mem_paprd_sf mem_paprd_sf_sub(halphy_mem_paprd_sf a, halphy_mem_paprd_sf b) {
  return mem_paprd_sf_add(a, mem_paprd_sf_neg(b));
}

inline halphy_mem_paprd_sf mem_paprd_sf_mul(halphy_mem_paprd_sf a, halphy_mem_paprd_sf b) {
  if (a.m == 0 || b.m == 0) return mem_paprd_sf_zero();
  const bool neg = (a.m < 0) != (b.m < 0);
  const uint64_t ua = a.m < 0 ? 0 - (uint64_t)a.m : (uint64_t)a.m;
  const uint64_t ub = b.m < 0 ? 0 - (uint64_t)b.m : (uint64_t)b.m;
  return mem_paprd_sf_norm_mag((ua * ub) >> 32, neg, a.e + b.e);
}

// Division; a zero divisor sets *ok = false and gives 0.
inline halphy_mem_paprd_sf mem_paprd_sf_div(halphy_mem_paprd_sf a, halphy_mem_paprd_sf b, bool* ok) {
  if (b.m == 0) {
    *ok = false;
    return mem_paprd_sf_zero();
  }
  if (a.m == 0) return mem_paprd_sf_zero();
  const bool neg = (a.m < 0) != (b.m < 0);
  const uint64_t ua = a.m < 0 ? 0 - (uint64_t)a.m : (uint64_t)a.m;
  const uint64_t ub = b.m < 0 ? 0 - (uint64_t)b.m : (uint64_t)b.m;
  return mem_paprd_sf_norm_mag((ua << 32) / ub, neg, a.e - b.e);
}

inline halphy_mem_paprd_csf mem_paprd_csf_mul(halphy_mem_paprd_csf a, halphy_mem_paprd_csf b) {
  return {mem_paprd_sf_sub(mem_paprd_sf_mul(a.re, b.re), mem_paprd_sf_mul(a.im, b.im)),
          mem_paprd_sf_add(mem_paprd_sf_mul(a.re, b.im), mem_paprd_sf_mul(a.im, b.re))};
}
inline halphy_mem_paprd_csf mem_paprd_csf_conj(halphy_mem_paprd_csf a) { return {a.re, mem_paprd_sf_neg(a.im)}; }
inline halphy_mem_paprd_csf mem_paprd_csf_scale(halphy_mem_paprd_csf a, halphy_mem_paprd_sf r) {
  return {mem_paprd_sf_mul(a.re, r), mem_paprd_sf_mul(a.im, r)};
}
inline halphy_mem_paprd_csf mem_paprd_csf_sub(halphy_mem_paprd_csf a, halphy_mem_paprd_csf b) {
  return {mem_paprd_sf_sub(a.re, b.re), mem_paprd_sf_sub(a.im, b.im)};
}
inline halphy_mem_paprd_csf mem_paprd_csf_add(halphy_mem_paprd_csf a, halphy_mem_paprd_csf b) {
  return {mem_paprd_sf_add(a.re, b.re), mem_paprd_sf_add(a.im, b.im)};
}

// init - sum over k of x_k * y_k (conj(x_k) * y_k when CONJ) for complex
// working values: the products are summed, 56 bits of each, at the scale
// of the largest one (raised as larger ones come) before one rounding. x
// and y are read with strides xs and ys.
constexpr int32_t MEM_PAPRD_DOT_DROP = 8;  // a product's low bits dropped (it stays below 2^56)
inline int64_t mem_paprd_dot_term(int32_t E, const halphy_mem_paprd_sf& a, const halphy_mem_paprd_sf& b) {
  const uint32_t sh = (uint32_t)(E - (a.e + b.e));
  const int64_t p = (int64_t)(((__int128)a.m * b.m) >> MEM_PAPRD_DOT_DROP);
  return sh < 64 ? p >> sh : 0;
}
inline int64_t mem_paprd_dot_rescale(int64_t v, int32_t by) { return by < 64 ? v >> by : (v < 0 ? -1 : 0); }
template <bool CONJ>
inline halphy_mem_paprd_csf mem_paprd_csf_dot_sub(halphy_mem_paprd_csf init, const halphy_mem_paprd_csf* x,
                                                  int32_t xs, const halphy_mem_paprd_csf* y, int32_t ys,
                                                  int32_t n) {
  // A product of mantissas m1 * m2 at exponent e1 + e2 has the value
  // m1 * m2 * 2^(e1 + e2 - 64); the start value is the product of itself
  // and one (mantissa 2^32, exponent 0).
  int32_t E = (init.re.e > init.im.e ? init.re.e : init.im.e);
  const halphy_mem_paprd_sf one = {(int64_t)1 << 32, 0};
  int64_t re = mem_paprd_dot_term(E, init.re, one), im = mem_paprd_dot_term(E, init.im, one);
  for (int32_t k = 0; k < n; ++k) {
    const halphy_mem_paprd_csf& a = x[k * xs];
    const halphy_mem_paprd_csf& b = y[k * ys];
    const int32_t pe = (a.re.e > a.im.e ? a.re.e : a.im.e) + (b.re.e > b.im.e ? b.re.e : b.im.e);
    if (__builtin_expect(pe > E, 0)) {
      re = mem_paprd_dot_rescale(re, pe - E);
      im = mem_paprd_dot_rescale(im, pe - E);
      E = pe;
    }
    // x * y: (ar br - ai bi, ar bi + ai br); conj(x) * y: (ar br + ai bi, ar bi - ai br)
    const int64_t rr = mem_paprd_dot_term(E, a.re, b.re), ii = mem_paprd_dot_term(E, a.im, b.im);
    const int64_t ri = mem_paprd_dot_term(E, a.re, b.im), ir = mem_paprd_dot_term(E, a.im, b.re);
    if (CONJ) {
      re -= rr + ii;
      im -= ri - ir;
    } else {
      re -= rr - ii;
      im -= ri + ir;
    }
  }
  const int32_t e = E - 64 + MEM_PAPRD_DOT_DROP + 32;
  return {mem_paprd_sf_norm(re, e), mem_paprd_sf_norm(im, e)};
}

// Between the working and the stored form.
halphy_mem_paprd_sf mem_paprd_sf_unpack(const halphy_mem_paprd_sfloat* v);
void mem_paprd_sf_pack(halphy_mem_paprd_sfloat* out, halphy_mem_paprd_sf v);
inline halphy_mem_paprd_csf mem_paprd_csf_unpack(const halphy_mem_paprd_csfloat* v) {
  return {mem_paprd_sf_unpack(&v->re), mem_paprd_sf_unpack(&v->im)};
}
inline void mem_paprd_csf_pack(halphy_mem_paprd_csfloat* out, halphy_mem_paprd_csf v) {
  mem_paprd_sf_pack(&out->re, v.re);
  mem_paprd_sf_pack(&out->im, v.im);
}
