// The memory-DPD capture stand-in: records, filler and the sample model.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "hw/sim_phy_mdpd.h"

namespace sim::hw::mdpd {
namespace {

// Builds a synthetic loopback capture: it draws a random loopback signal, computes the transmit
// samples from it through the memory polynomial, and quantises both to signed 10-bit codes. The
// samples are packed three to a four-word record and laid over a buffer already covered with
// filler. The two capture entry points share these steps and differ only in whether the first
// record is moved to a 128-byte boundary.
constexpr double kFullScale = 512.0;

uint64_t field(int32_t v) { return (uint64_t)((uint32_t)v & 0x3FF); }
// Undoes field for one two's-complement code: 1023 gives -1 and 512 gives -512.
int32_t sext(uint64_t v) {
  const int32_t x = (int32_t)(v & 0x3FF);
  return x >= 512 ? x - 1024 : x;
}
int32_t quant(double v) {
  const long r = std::lround(v);
  return (int32_t)(r > 511 ? 511 : r < -512 ? -512 : r);
}
// Moves forward by 1 to 128 bytes; an address that is already aligned still advances a whole 128.
uint8_t* first_record(uint8_t* buf) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(buf);
  return buf + (((a + 128) & ~(uintptr_t)127) - a);
}

}  // namespace

// A sample takes 40 bits, and words 1 and 3 use only their low 28. Sample 1 is therefore split:
// its low 20 bits sit in w[1] bits 8-27, the rest in w[2] bits 0-19. unpack_record relies on the
// same split.
void pack_record(const Sample s[3], uint32_t w[4]) {
  uint64_t v[3];
  for (int k = 0; k < 3; ++k)
    v[k] = field(s[k].tx_i) | field(s[k].tx_q) << 10 | field(s[k].lb_i) << 20 | field(s[k].lb_q) << 30;
  w[0] = (uint32_t)v[0];
  w[1] = (uint32_t)(v[0] >> 32) | (uint32_t)(v[1] & 0xFFFFF) << 8;
  w[2] = (uint32_t)(v[1] >> 20) | (uint32_t)(v[2] & 0xFFF) << 20;
  w[3] = (uint32_t)(v[2] >> 12) & 0xFFFFFFF;
}

void unpack_record(const uint32_t w[4], Sample s[3]) {
  const uint64_t v[3] = {w[0] | (uint64_t)(w[1] & 0xFF) << 32,
                         (w[1] >> 8 & 0xFFFFF) | (uint64_t)(w[2] & 0xFFFFF) << 20,
                         (w[2] >> 20) | (uint64_t)(w[3] & 0xFFFFFFF) << 12};
  for (int k = 0; k < 3; ++k) s[k] = {sext(v[k]), sext(v[k] >> 10), sext(v[k] >> 20), sext(v[k] >> 30)};
}

void fill(uint8_t* buf, size_t bytes) {
  const uint32_t w[4] = {kFillA, kFillB, kFillA, kFillB};
  for (size_t o = 0; o + kRecordBytes <= bytes; o += kRecordBytes) std::memcpy(buf + o, w, sizeof(w));
}

// The returned count includes the zero padding of the last record: 4 samples fill two records and
// give 6. Samples that do not fit in room are dropped.
size_t write_samples_at(uint8_t* first, size_t room, const Sample* s, size_t samples) {
  fill(first, room);
  size_t n = 0;
  for (size_t r = 0; r < room / kRecordBytes && n < samples; ++r) {
    Sample rec[3] = {};
    for (int k = 0; k < 3; ++k) rec[k] = n + k < samples ? s[n + k] : Sample{};
    uint32_t w[4];
    pack_record(rec, w);
    std::memcpy(first + r * kRecordBytes, w, sizeof(w));
    n += 3;
  }
  return n;
}

size_t write_samples(uint8_t* buf, size_t bytes, const Sample* s, size_t samples) {
  fill(buf, bytes);
  uint8_t* p = first_record(buf);
  return write_samples_at(p, (size_t)(buf + bytes - p), s, samples);
}

namespace {

std::vector<Sample> model_samples(const Model& m, size_t samples) {
  using C = std::complex<double>;
  std::mt19937 rng(m.seed);
  std::normal_distribution<double> g(0.0, m.rms / std::sqrt(2.0));
  // The oldest tap looks back 4 * |tap_spacing| samples, so starting x at span keeps its index
  // positive; lead adds the delay and the one-sample echo.
  const int span = 4 * std::abs(m.tap_spacing) + 1;
  const int lead = span + std::abs(m.delay) + 2;
  const size_t total = samples + 2 * (size_t)lead;  // room on both sides for the delay
  std::vector<C> y(total);
  for (C& v : y) {
    v = C(g(rng), g(rng));
    if (std::abs(v) > 0.99) v *= 0.99 / std::abs(v);  // within full scale
  }
  std::vector<C> x(total);
  for (size_t t = (size_t)span; t < total; ++t) {
    const C y0 = y[t];
    const double m0 = std::abs(y0);
    C sum = 0;
    double p = 1;
    for (int k = 0; k <= 4; ++k, p *= m0) sum += m.coef[k] * y0 * p;
    for (int k = 1; k <= 4; ++k) {
      const C yk = y[t - (size_t)(k * std::abs(m.tap_spacing))];
      const double mk2 = std::norm(yk);
      sum += m.coef[5 * k] * yk + m.coef[5 * k + 1] * yk * mk2 + m.coef[5 * k + 2] * yk * (m0 * m0) +
             m.coef[5 * k + 3] * std::conj(yk) * y0 * y0 + m.coef[5 * k + 4] * y0 * mk2;
    }
    sum += m.coef[25] * y0 * y0 + m.coef[26] * std::conj(y0);
    x[t] = sum;
  }
  std::vector<Sample> out(samples);
  for (size_t n = 0; n < samples; ++n) {
    const size_t t = n + (size_t)lead;
    // A positive delay pairs the transmit sample with an earlier loopback sample.
    const size_t at = (size_t)((long)t - m.delay);
    C lb = y[at] + m.echo * y[at - 1];
    // RX IQ imbalance on the Q branch, then the DC offset.
    const double i = lb.real(), q = m.iq_gain * (std::sin(m.iq_phase) * lb.real() + std::cos(m.iq_phase) * lb.imag());
    // dc is added after scaling, so it is in output codes.
    lb = C(i, q) * kFullScale + m.dc;
    out[n] = {quant(x[t].real() * kFullScale), quant(x[t].imag() * kFullScale), quant(lb.real()), quant(lb.imag())};
  }
  return out;
}

}  // namespace

size_t write_capture(uint8_t* buf, size_t bytes, const Model& m, size_t samples) {
  const std::vector<Sample> s = model_samples(m, samples);
  return write_samples(buf, bytes, s.data(), samples);
}

size_t write_capture_at(uint8_t* first, size_t room, const Model& m, size_t samples) {
  const std::vector<Sample> s = model_samples(m, samples);
  return write_samples_at(first, room, s.data(), samples);
}

}  // namespace sim::hw::mdpd
