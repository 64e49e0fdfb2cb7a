// The power amplifier behind the PHY model's predistortion training engine,
// and the capture it produces: header-only, so that a test can compute the
// bins (and from them the tables the firmware should derive) with the same
// arithmetic as the engine.
//
// The training frame drives the PA with a ramp of `samples` digital input
// amplitudes x = x_max * k / samples (k = 0 .. samples - 1). The DAC gain
// (1/8 dB steps) scales x into the PA's drive a; the PA answers with the
// output amplitude F(a) (Rapp: g a / (1 + (g a / sat)^(2p))^(1/(2p))) and the
// phase shift phi(a) = phase_max a^2 / (a^2 + knee^2) radians; the loopback
// receiver at RX gain r dB sees y = F(a) * 10^((r - rx_ref) / 20), rounded.
//
// The engine sorts the samples into 63 bins by y, 8 units per bin: bin i
// (1 to 63) takes 8i - 4 <= y < 8i + 4. Per bin it accumulates the sample
// count (13 bits), the offsets y - (8i - 4) (15 bits), the phase differences
// -phi(a) in table phase units (4096 per turn; 25-bit two's complement) and
// the input amplitudes x (25 bits); each field saturates at its width. Bin
// word 1 is count | offsets << 13, word 2 the phase sum, word 3 the input sum.
// Index 0 of the 64 words is not a bin and stays 0.
//
// The quality sums of bins 11, 23, 35 and 47 accumulate the spread of each
// sample, `spread` input units: count * spread.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace sim::hw::phy::paprd {

constexpr uint32_t kBins = 64;                 // bin words per array (bin 0 unused)
constexpr uint32_t kQualityBins[4] = {11, 23, 35, 47};
constexpr uint32_t kCountBits = 13, kOffsetBits = 15, kSumBits = 25;
constexpr double kPhaseUnitsPerTurn = 4096.0;
constexpr double kPi = 3.14159265358979323846;

struct PaCurve {
  double gain = 0.25;        // small-signal gain, output per drive unit
  double sat = 480.0;        // output saturation (loopback units at rx_ref)
  double p = 2.0;            // Rapp smoothness
  double phase_max = 0.35;   // AM/PM at full compression, radians
  double knee = 1400.0;      // drive amplitude of half the phase shift
  bool linear = false;       // no compression and no phase: F(a) = g a

  double am(double a) const {
    if (linear) return gain * a;
    const double v = gain * a;
    return v / std::pow(1.0 + std::pow(v / sat, 2.0 * p), 1.0 / (2.0 * p));
  }
  double pm(double a) const {
    if (linear) return 0.0;
    return phase_max * a * a / (a * a + knee * knee);
  }
};

struct TrainSetup {
  int32_t dac_gain = 0;      // 1/8 dB
  int32_t rx_gain = 8;       // dB
  int32_t rx_ref = 8;        // dB at which the loopback sees F(a) as it is
  uint32_t x_max = 2000;
  uint32_t samples = 16384;
  uint32_t spread = 40;      // per-sample spread in the quality sums
};

struct Capture {
  std::array<uint32_t, kBins> w1{}, w2{}, w3{};
  std::array<uint32_t, 4> quality{};  // bins 11, 23, 35, 47
  double peak_y = 0;                  // largest loopback amplitude of the frame
};

constexpr uint32_t field_max(uint32_t bits) { return (1u << bits) - 1u; }

inline double drive(const TrainSetup& s, double x) { return x * std::pow(10.0, s.dac_gain / 160.0); }
inline double rx_scale(const TrainSetup& s) { return std::pow(10.0, (s.rx_gain - s.rx_ref) / 20.0); }

// The capture of one training frame.
inline Capture capture(const PaCurve& pa, const TrainSetup& s) {
  Capture c;
  uint64_t count[kBins] = {}, off[kBins] = {}, in[kBins] = {};
  int64_t ph[kBins] = {};
  const double scale = rx_scale(s);
  for (uint32_t k = 0; k < s.samples; ++k) {
    const double x = (double)s.x_max * k / s.samples;
    const double a = drive(s, x);
    const double y = std::floor(pa.am(a) * scale + 0.5);
    if (y > c.peak_y) c.peak_y = y;
    const int64_t bin = ((int64_t)y + 4) / 8;
    if (bin < 1 || bin >= (int64_t)kBins) continue;
    ++count[bin];
    off[bin] += (uint64_t)((int64_t)y - (8 * bin - 4));
    in[bin] += (uint64_t)std::floor(x + 0.5);
    ph[bin] += (int64_t)std::floor(-pa.pm(a) * kPhaseUnitsPerTurn / (2 * kPi) + 0.5);
  }
  const int64_t ph_max = (int64_t)field_max(kSumBits - 1), ph_min = -ph_max - 1;
  for (uint32_t i = 1; i < kBins; ++i) {
    const uint32_t n = (uint32_t)std::min<uint64_t>(count[i], field_max(kCountBits));
    const uint32_t o = (uint32_t)std::min<uint64_t>(off[i], field_max(kOffsetBits));
    const int64_t p = std::max(ph_min, std::min(ph_max, ph[i]));
    c.w1[i] = n | o << kCountBits;
    c.w2[i] = (uint32_t)p & field_max(kSumBits);
    c.w3[i] = (uint32_t)std::min<uint64_t>(in[i], field_max(kSumBits));
  }
  for (uint32_t q = 0; q < 4; ++q) {
    const uint64_t n = c.w1[kQualityBins[q]] & field_max(kCountBits);
    c.quality[q] = (uint32_t)std::min<uint64_t>(n * s.spread, field_max(kSumBits));
  }
  return c;
}

// The AGC2 power of a frame whose largest loopback amplitude is `peak_y`:
// 20 log10(peak_y / 1606) dB rounded (bin 63's top, 508, is -10 dB), at most
// -1 and at least -128 (an empty loopback).
inline int32_t agc2_power(double peak_y) {
  if (peak_y < 1) return -128;
  const int32_t p = (int32_t)std::floor(20.0 * std::log10(peak_y / 1606.0) + 0.5);
  return p > -1 ? -1 : p < -128 ? -128 : p;
}

}  // namespace sim::hw::phy::paprd
