// The PHY model's closed loop for the combined calibration (see sim_phy.h):
// at every measurement start it forms the engine's words from a chosen TX
// and RX IQ imbalance minus the corrections the firmware has written, so
// that the firmware's estimates are the residual imbalance and its
// iterations converge.
#include <cmath>
#include <mutex>
#include <vector>

#include "hw/hw_internal.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"

namespace sim::hw::phy {
namespace {

constexpr uint32_t kCal[2] = {0x1900, 0x8800}, kRes[2] = {0x40500, 0x47400};
constexpr uint32_t kLoopSel = 0x5500 + 0xc0;   // 1 chain 0, 2 chain 1
constexpr uint32_t kGainCount = 0x1900 + 0x874;  // bits 9-13: gains per measurement - 1
constexpr uint32_t kDelta = 0x1900 + 0x870;      // bits 18-26: the switch delta
constexpr uint32_t kSlotMap = 0x1900 + 0x850;
constexpr uint32_t kMeas[2] = {0x5500, 0xc400}, kLoDig[2] = {0x160, 0xec};  // digital TX-LO, bank 0
constexpr uint32_t kTxTaps = 0x4c0, kRxTaps = 0x140;  // 7-tap tables, bank 0
constexpr uint32_t kStatus[2] = {0x888, 0x868}, kGainList[2] = {0xa14, 0x8d4};
constexpr int32_t kSum = 2048;  // I2+Q2 of every setting: a ratio of 2^15 is 2048 words

struct CombModel {
  CombImbalance imb{};
  std::vector<int32_t> residuals;
};
CombModel& model() {
  static auto* m = new CombModel();
  return *m;
}

uint32_t rd(uint32_t off) { return peek(win(kBlock + off)); }
int32_t sext9(uint32_t v) { return static_cast<int32_t>((v & 0x1ff) ^ 0x100) - 0x100; }
int32_t abs32(int32_t v) { return v < 0 ? -v : v; }
int32_t sext11(uint32_t v) { return static_cast<int32_t>((v & 0x7ff) ^ 0x400) - 0x400; }
int32_t clamp10(double v) {
  const double r = v < 0 ? v - 0.5 : v + 0.5;
  return r > 511 ? 511 : r < -512 ? -512 : static_cast<int32_t>(r);
}
// v = R^-1 Q^-1 T^-1 x: the firmware forms T Q R v with R, T the RX and TX
// de-skews [[1 - m, -p], [-p, 1 + m]] x 2 (Q15 estimates m, p) and Q the
// rotation [[1, 1], [-1, 1]] / sqrt 2.
void solve2(const double a[2][2], const double x[2], double out[2]) {
  const double det = a[0][0] * a[1][1] - a[0][1] * a[1][0];
  out[0] = (a[1][1] * x[0] - a[0][1] * x[1]) / det;
  out[1] = (a[0][0] * x[1] - a[1][0] * x[0]) / det;
}
void invert(const double x[2], int32_t mt, int32_t pt, int32_t mr, int32_t pr, double alpha, double out[2]) {
  const double t[2][2] = {{2 * (1 - mt / 65536.0), -2 * pt / 65536.0}, {-2 * pt / 65536.0, 2 * (1 + mt / 65536.0)}};
  const double r[2][2] = {{2 * (1 - mr / 65536.0), -2 * pr / 65536.0}, {-2 * pr / 65536.0, 2 * (1 + mr / 65536.0)}};
  // The estimation's rotation [[b, a], [-a, b]] = R(alpha), a = -sin alpha,
  // b = cos alpha (2896 / 4096 each for alpha = -45 degrees).
  const double rot[2][2] = {{std::cos(alpha), -std::sin(alpha)}, {std::sin(alpha), std::cos(alpha)}};
  double y[2], z[2];
  solve2(t, x, y);
  solve2(rot, y, z);
  solve2(r, z, out);
}
// The inputs (a0, b0, a2, b2) whose estimates under the rotation terms
// (c1, s1, c2, s2) are u = (mag_tx, phs_tx, mag_rx, phs_rx): the estimation
// forms u = X x / den with den = (-2^29 + 2 (c1 c2 + s1 s2)) / 16384,
// h = den / 2, g = (c2 s1 - c1 s2) / 16384.
void inputs_for(const int32_t u[4], double c1, double s1, double c2, double s2, int32_t x[4]) {
  const double den = (-536870912.0 + 2 * (c1 * c2 + s1 * s2)) / 16384, h = den / 2, g = (c2 * s1 - c1 * s2) / 16384;
  double a[4][5] = {{s2 - s1, c2 - c1, -(s2 - s1), c1 - c2, 0},
                    {c1 - c2, s2 - s1, c2 - c1, -(s2 - s1), 0},
                    {h, -g, h, g, 0},
                    {g, h, -g, h, 0}};
  for (uint32_t i = 0; i < 4; ++i) a[i][4] = u[i] * den;
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t piv = i;
    for (uint32_t j = i + 1; j < 4; ++j)
      if (std::fabs(a[j][i]) > std::fabs(a[piv][i])) piv = j;
    for (uint32_t k = 0; k < 5; ++k) std::swap(a[i][k], a[piv][k]);
    for (uint32_t j = 0; j < 4; ++j) {
      if (j == i) continue;
      const double f = a[j][i] / a[i][i];
      for (uint32_t k = i; k < 5; ++k) a[j][k] -= f * a[i][k];
    }
  }
  for (uint32_t i = 0; i < 4; ++i) x[i] = static_cast<int32_t>(std::lround(a[i][4] / a[i][i]));
}

// A Q15 ratio as the 12-bit mantissa over kSum (truncated to the 16-unit grid).
uint32_t mant(int32_t ratio) {
  int32_t m = ratio / 16;
  if (m > 2047) m = 2047;
  if (m < -2048) m = -2048;
  return static_cast<uint32_t>(m) & 0xfff;
}

void on_start(uint32_t) {
  CombModel& m = model();
  const uint32_t c = (rd(kLoopSel) & 3) == 2 ? 1 : 0;
  const uint32_t rc = 1 - c;
  const uint32_t gains = ((rd(kGainCount) >> 9) & 31) + 1;
  uint32_t d = (rd(kDelta) >> 18) & 0x1ff;
  if (d == 0) d = 1;
  // The switch settings move a and b by 8 D (on the 16-unit grid): the
  // firmware then sees c1 = s2 = 16384, s1 = c2 = 0, and its estimates are
  // (mag_tx, phs_tx, mag_rx, phs_rx) = (da - db, da + db, sa + db, sb - da) / 2
  // for da = a2 - a0, db = b2 - b0, sa = a0 + a2, sb = b0 + b2.
  const int32_t step = static_cast<int32_t>((8 * d + 15) / 16 * 16);
  poke(win(kBlock + kCal[c] + kStatus[c]), 0);
  int32_t worst = 0;
  for (uint32_t k = 0; k < gains && k < 16; ++k) {
    const uint32_t tx = rd(kCal[c] + kTxTaps + 4 * (7 * k + 3));
    const uint32_t r = rd(kCal[c] + kGainList[c] + 4 * k) & 0x1f;
    const uint32_t s = (rd(kSlotMap + 4 * ((r > 24 ? 24 : r) / 8)) >> (4 * (r % 8))) & 15;
    const uint32_t rx = rd(kCal[rc] + kRxTaps + 4 * (7 * s + 3));
    const int32_t e_mt = m.imb.tx_mag - 64 * sext9(tx), e_pt = m.imb.tx_phs - 64 * sext9(tx >> 9);
    const int32_t e_mr = m.imb.rx_mag - 64 * sext9(rx), e_pr = m.imb.rx_phs - 64 * sext9(rx >> 9);
    for (int32_t e : {e_mt, e_pt, e_mr, e_pr}) worst = abs32(e) > worst ? abs32(e) : worst;
    // The turned shifts: whole multiples x, y of the switch delta (x, y
    // nearest to 8 cos, 8 sin), each rounded up to the 16-unit grid so that
    // the estimation's quotients by the delta are x and y exactly; the
    // angle they make is the loop's rotation.
    const double th0 = m.imb.rot_deg * M_PI / 180;
    const int32_t x = static_cast<int32_t>(std::lround(8 * std::cos(th0)));
    const int32_t y = static_cast<int32_t>(std::lround(8 * std::sin(th0)));
    const auto on_grid = [d](int32_t v) {
      const int32_t g = static_cast<int32_t>((static_cast<uint32_t>(v < 0 ? -v : v) * d + 15) / 16 * 16);
      return v < 0 ? -g : g;
    };
    const int32_t ct = m.imb.rot_deg == 0 ? step : on_grid(x), st = m.imb.rot_deg == 0 ? 0 : on_grid(y);
    const double th = m.imb.rot_deg == 0 ? 0.0 : std::atan2(static_cast<double>(y), static_cast<double>(x));
    int32_t a0, a2, b0, b2;
    if (m.imb.rot_deg == 0) {
      const int32_t da = e_mt + e_pt, db = e_pt - e_mt;
      const int32_t sa = 2 * e_mr - db, sb = 2 * e_pr + da;
      a0 = (sa - da) / 2, a2 = (sa + da) / 2, b0 = (sb - db) / 2, b2 = (sb + db) / 2;
    } else {
      const int32_t u[4] = {e_mt, e_pt, e_mr, e_pr};
      int32_t x[4];
      inputs_for(u, 16384 * std::cos(th), 16384 * std::sin(th), -16384 * std::sin(th), 16384 * std::cos(th), x);
      a0 = x[0], b0 = x[1], a2 = x[2], b2 = x[3];
    }
    // Settings 0..3 (AP off/DP off, off/on, on/off, on/on): (I2-Q2, I2+Q2, IQ) ratios.
    const int32_t a[4] = {a0, a0 - ct, a2, a2 + st}, b[4] = {b0, b0 + st, b2, b2 + ct};
    uint32_t w[12];
    for (uint32_t j = 0; j < 4; ++j) {
      w[3 * j] = mant(a[j]);
      w[3 * j + 1] = kSum;
      w[3 * j + 2] = mant(b[j]);
    }
    // TX-LO: the DC words of the gain from the leakage minus the digital
    // correction written for it, through the inverse of the firmware's
    // de-skews and its rotation (45 degrees, exact, for c1 = 16384, s1 = 0).
    {
      const uint32_t lo = rd(kMeas[c] + kLoDig[c] + 4 * k);
      const int32_t ri = m.imb.lo_i - sext11(lo >> 16), rq = m.imb.lo_q - sext11(lo >> 5);
      for (int32_t e : {ri, rq}) worst = abs32(e) > worst ? abs32(e) : worst;
      const double w = 1024 >> ((rd(kCal[0] + 0x878) >> 24) & 3);
      const double ap[2] = {w - ri, -static_cast<double>(rq)}, bp[2] = {-w - ri, -static_cast<double>(rq)};
      double va[2], vb[2];
      const double alpha = th / 2 - M_PI / 4;
      invert(ap, e_mt, e_pt, e_mr, e_pr, alpha, va);
      invert(bp, e_mt, e_pt, e_mr, e_pr, alpha, vb);
      const int32_t dc[4] = {clamp10(va[0]), clamp10(va[1]), clamp10(vb[0]), clamp10(vb[1])};
      const uint32_t d1 = (static_cast<uint32_t>(dc[0]) & 0x3ff) | (static_cast<uint32_t>(dc[1]) & 0x3ff) << 10 |
                          (static_cast<uint32_t>(dc[2]) & 0x3ff) << 20 | (static_cast<uint32_t>(dc[3]) & 0x3) << 30;
      const uint32_t d2 = (static_cast<uint32_t>(dc[3]) >> 2) & 0xff;  // range 0, tone gain 0
      set_meas_result_words(kRes[c] + 0xa00 + 192 + 4 * k, d1, d2);
    }
    const uint32_t base = kRes[c] + 0xa00 + 12 * k;
    for (uint32_t p = 0; p < 3; ++p) {
      const uint32_t* u = w + 4 * p;
      set_meas_result_words(base + 4 * p, u[0] | u[1] << 12 | (u[2] & 0xff) << 24, (u[2] >> 8) | u[3] << 4);
      poke(win(kBlock + base + 0x200 + 4 * p), 0x15151515);  // exponents 12: scale 1
    }
  }
  m.residuals.push_back(worst);
}

}  // namespace

void comb_closed_loop(const CombImbalance& imb) {
  {
    std::lock_guard<detail::BusLock> g(detail::lock());
    model().imb = imb;
    model().residuals.clear();
  }
  on_meas_start(on_start);
}

std::vector<int32_t> comb_residuals() {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return model().residuals;
}

}  // namespace sim::hw::phy
