// Memory DPD: the software floating-point format of the normal-equation
// solver.
//
// A value is s * m * 2^(e - 32) with m normalised to 32 significant bits.
// Addition aligns the operand of the smaller exponent to the larger one
// (an operand more than 24 binary places smaller is dropped), multiplication
// keeps the high half of the mantissa product, division divides the
// mantissas after pre-shifting the dividend by 32 places. Exponents are
// worked out in 32 bits and saturated to the 16-bit field, so that no input
// makes a shift or an exponent overflow.
#include "halphy/cal/halphy_mem_paprd_sf.h"

namespace {

constexpr halphy_mem_paprd_sfloat kSfTemplate = {0, 0, {0, 0, 0}, 1};

}  // namespace

halphy_mem_paprd_sf mem_paprd_sf_unpack(const halphy_mem_paprd_sfloat* v) {
  // The sign may sit in the mantissa, in the sign word or in both; a
  // mantissa wider than 32 bits (only from outside) is narrowed.
  const uint64_t mag = v->m < 0 ? 0 - (uint64_t)v->m : (uint64_t)v->m;
  return mem_paprd_sf_norm_mag(mag, (v->m < 0) != (v->s < 0), v->e);
}

void mem_paprd_sf_pack(halphy_mem_paprd_sfloat* out, halphy_mem_paprd_sf v) {
  *out = kSfTemplate;
  if (v.m < 0) {
    out->m = -v.m;
    out->s = -1;
  } else {
    out->m = v.m;
  }
  out->e = (int16_t)(v.m == 0 ? 0 : mem_paprd_sf_clamp_e(v.e));
}

void halphy_mem_paprd_SfFromInt(halphy_mem_paprd_sfloat* out, int64_t value) {
  mem_paprd_sf_pack(out, mem_paprd_sf_from_int(value));
}

void halphy_mem_paprd_SfAdd(halphy_mem_paprd_sfloat* out, const halphy_mem_paprd_sfloat* a,
                            const halphy_mem_paprd_sfloat* b) {
  mem_paprd_sf_pack(out, mem_paprd_sf_add(mem_paprd_sf_unpack(a), mem_paprd_sf_unpack(b)));
}

void halphy_mem_paprd_SfSub(halphy_mem_paprd_sfloat* out, const halphy_mem_paprd_sfloat* a,
                            const halphy_mem_paprd_sfloat* b) {
  mem_paprd_sf_pack(out, mem_paprd_sf_sub(mem_paprd_sf_unpack(a), mem_paprd_sf_unpack(b)));
}

void halphy_mem_paprd_SfMul(halphy_mem_paprd_sfloat* out, const halphy_mem_paprd_sfloat* a,
                            const halphy_mem_paprd_sfloat* b) {
  mem_paprd_sf_pack(out, mem_paprd_sf_mul(mem_paprd_sf_unpack(a), mem_paprd_sf_unpack(b)));
}

void halphy_mem_paprd_SfDiv(halphy_mem_paprd_sfloat* out, const halphy_mem_paprd_sfloat* a,
                            const halphy_mem_paprd_sfloat* b) {
  bool ok = true;
  mem_paprd_sf_pack(out, mem_paprd_sf_div(mem_paprd_sf_unpack(a), mem_paprd_sf_unpack(b), &ok));
}

void halphy_mem_paprd_CMul(halphy_mem_paprd_csfloat* out, const halphy_mem_paprd_csfloat* a,
                           const halphy_mem_paprd_csfloat* b) {
  const halphy_mem_paprd_csf r = mem_paprd_csf_mul(mem_paprd_csf_unpack(a), mem_paprd_csf_unpack(b));
  mem_paprd_csf_pack(out, r);
}

void halphy_mem_paprd_CMulCopy(halphy_mem_paprd_csfloat* out, halphy_mem_paprd_csfloat a,
                               halphy_mem_paprd_csfloat b) {
  halphy_mem_paprd_CMul(out, &a, &b);
}

void halphy_mem_paprd_CDiv(halphy_mem_paprd_csfloat* out, const halphy_mem_paprd_csfloat* a,
                           const halphy_mem_paprd_sfloat* b) {
  bool ok = true;
  const halphy_mem_paprd_sf d = mem_paprd_sf_unpack(b);
  const halphy_mem_paprd_csf n = mem_paprd_csf_unpack(a);
  halphy_mem_paprd_csf r;
  r.re = mem_paprd_sf_div(n.re, d, &ok);
  r.im = mem_paprd_sf_div(n.im, d, &ok);
  mem_paprd_csf_pack(out, r);
}
