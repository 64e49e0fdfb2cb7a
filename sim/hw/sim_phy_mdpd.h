// The memory-DPD capture as the PHY debug capture writes it: a stand-in for
// tests, benchmarks and fuzzing, never used by firmware code.
//
// Records of 16 bytes hold three samples of 40 bits (transmit I and Q,
// loopback I and Q, 10-bit signed values from bit 0 up); records the capture
// does not write hold the filler words 0x0BADDA1A, 0x0BADDA0A, 0x0BADDA1A,
// 0x0BADDA0A. Records start at the first 128-byte boundary above the buffer.
//
// The sample model relates the two streams by a memory polynomial with
// known coefficients: loopback samples y are drawn (complex Gaussian), and
// the transmit samples are x(t) = sum_k c_k * phi_k(y, t) in units of full
// scale (512), with the kernels phi_k of the memory polynomial (taps at
// delays 0, s, 2s, 3s, 4s): 0 y0; 1-4 y0|y0|^k; for tap k = 1..4: yk,
// yk|yk|^2, yk|y0|^2, conj(yk) y0^2, y0|yk|^2 (kernels 5k..5k+4);
// 25 y0^2; 26 conj(y0). The loopback path then adds, in this order, an
// echo of the previous sample, an RX IQ imbalance, a DC offset and a delay
// of the loopback against the transmit stream.
#pragma once
#include <complex>
#include <cstddef>
#include <cstdint>

namespace sim::hw::mdpd {

constexpr uint32_t kFillA = 0x0BADDA1A, kFillB = 0x0BADDA0A;
constexpr size_t kRecordBytes = 16;
constexpr size_t kBufferBytes = 123904;

struct Sample {
  int32_t tx_i, tx_q, lb_i, lb_q;
};

struct Model {
  std::complex<double> coef[27] = {};  // kernel coefficients (coef[0] = 1: a linear path)
  int tap_spacing = 1;
  double rms = 0.2;                    // loopback level, in units of full scale
  std::complex<double> dc = {};        // DC offset of the loopback, in LSB
  int delay = 0;                       // loopback samples late (+) or early (-) against the transmit stream
  double iq_gain = 1.0, iq_phase = 0;  // RX IQ imbalance: Q gain and phase error (radians)
  std::complex<double> echo = {};      // the loopback path's echo one sample later
  uint32_t seed = 1;
};

// Packs three samples into the four words of a record.
void pack_record(const Sample s[3], uint32_t w[4]);
// Unpacks a record (independently of the firmware's reader).
void unpack_record(const uint32_t w[4], Sample s[3]);
// Fills `bytes` bytes at `buf` with filler records (from the buffer's start).
void fill(uint8_t* buf, size_t bytes);
// Writes `samples` samples (rounded up to whole records) of the model from
// the first 128-byte boundary above `buf`, within `bytes`; the rest of the
// buffer holds filler records. Returns the number of samples written.
size_t write_capture(uint8_t* buf, size_t bytes, const Model& m, size_t samples);
// Writes given samples the same way.
size_t write_samples(uint8_t* buf, size_t bytes, const Sample* s, size_t samples);
// As the capture path writes from its programmed bus address: records from
// `first` on (no alignment of its own) within `room` bytes, filler after.
size_t write_capture_at(uint8_t* first, size_t room, const Model& m, size_t samples);
size_t write_samples_at(uint8_t* first, size_t room, const Sample* s, size_t samples);

}  // namespace sim::hw::mdpd
