// Combined TX-LO, TX-IQ and RX-IQ calibration: the fixed-point arithmetic
// the estimation shares with the DPD loopback RX-IQ calibration, the
// per-gain IQ and TX-LO estimation of one hardware measurement and the
// seven-tap fit of a chain's per-tone corrections.
#pragma once

#include <stdint.h>

// ---- fixed-point arithmetic ---------------------------------------------------------------------------
// Pure routines, inlined into the calibration loops. Every division's rounding
// is part of the calibration result.
namespace calfx {

// n / d rounded toward minus infinity; a divisor of 0 counts as 1.
inline int64_t fdiv(int64_t n, int64_t d) {
  if (d == 0) d = 1;
  if (d == -1) return static_cast<int64_t>(0 - static_cast<uint64_t>(n));  // INT64_MIN wraps, no trap
  int64_t q = n / d;
  const int64_t r = n % d;
  if (r != 0 && ((r < 0) != (d < 0))) --q;
  return q;
}

// n / d rounded to the nearest integer, exact halves toward plus infinity;
// a divisor of 0 counts as 1.
inline int64_t rdiv(int64_t n, int64_t d) {
  if (d == 0) d = 1;
  if (d == INT64_MIN) {  // no positive counterpart: round in 128 bits
    const __int128 nn = -static_cast<__int128>(n), dd = -static_cast<__int128>(d);
    const __int128 t = 2 * nn + dd, b = 2 * dd;
    return static_cast<int64_t>(t >= 0 ? t / b : -((-t + b - 1) / b));
  }
  if (d < 0) {
    n = static_cast<int64_t>(0 - static_cast<uint64_t>(n));
    d = -d;
  }
  const int64_t q = fdiv(n, d);
  const int64_t r = static_cast<int64_t>(static_cast<uint64_t>(n) - static_cast<uint64_t>(q) * static_cast<uint64_t>(d));
  return r >= d - r ? q + 1 : q;  // r in [0, d): round up from the half
}

// About 31/32 of the larger plus 3/8 of the smaller magnitude, each term
// truncated separately.
inline int64_t mag(int32_t x, int32_t y) {
  const int64_t ax = x < 0 ? -static_cast<int64_t>(x) : x;
  const int64_t ay = y < 0 ? -static_cast<int64_t>(y) : y;
  const int64_t big = ax > ay ? ax : ay;
  const int64_t small = ax > ay ? ay : ax;
  return big - (big >> 5) + (small >> 3) + (small >> 2);
}

// v := (A v) / d row by row, products and sums wrapping in 32 bits, each row
// floor-divided; row 1 uses v as it was before the call.
inline void matvec(const int32_t a[2][2], int32_t v[2], int32_t d) {
  int32_t o[2];
  for (int i = 0; i < 2; ++i) {
    const uint32_t s = static_cast<uint32_t>(a[i][0]) * static_cast<uint32_t>(v[0]) +
                       static_cast<uint32_t>(a[i][1]) * static_cast<uint32_t>(v[1]);
    o[i] = static_cast<int32_t>(fdiv(static_cast<int32_t>(s), d));
  }
  v[0] = o[0];
  v[1] = o[1];
}

}  // namespace calfx

// ---- measurement results and estimates ----------------------------------------------------------------

constexpr uint32_t COMBCAL_MAX_GAINS = 16;
constexpr uint32_t COMBCAL_MEAS_WORDS = 12;  // (I2-Q2, I2+Q2, IQ) under four switch settings
constexpr uint32_t COMBCAL_FIT_TONES = 4;
constexpr uint32_t COMBCAL_TX_SLOTS = 16;
constexpr uint32_t COMBCAL_RX_SLOTS = 25;
constexpr uint32_t COMBCAL_TAPS = 7;

// One gain index of a hardware measurement.
struct combCal_gain_result {
  int32_t meas_params[COMBCAL_MEAS_WORDS];      // mantissas
  int32_t meas_params_exp[COMBCAL_MEAS_WORDS];  // exponents (33 minus the hardware byte)
  int32_t dc[4];                                // DC words of the TX-LO measurement
  int32_t cl_dac_tx_val;                        // linear amplitude of the measured tone
  uint8_t valid;                                // 0: the hardware reported an error
};

// Estimates of one gain index (Q15), and its TX-LO correction pair.
struct combCal_estimate {
  int32_t mag_tx;
  int32_t mag_rx;
  int32_t phs_tx;
  int32_t phs_rx;
  int32_t ref_cl_corr[2];
};

// The last hardware measurement's gain results and their estimates.
extern combCal_gain_result combCal_gain_results[COMBCAL_MAX_GAINS];
extern combCal_estimate combCal_estimates[COMBCAL_MAX_GAINS];
// Error latch (bit 0: a TX-LO value out of range was replaced) and its
// enable (0 off, 1 during the last TX-LO iteration, 2 during the last IQ one).
extern uint8_t combCal_err_latch;
extern uint8_t combCal_latch_enable;

// The quarter-wave sine table, 4096 × sin(kπ/128) for k = 0..64, then a 0 word.
extern const int16_t combCal_sin_tbl[66];

// A measurement value scaled by its exponent (mantissa << (exp − 12)).
int32_t combCal_scale_meas(int32_t mantissa, int32_t exponent);

// Estimates for gain indexes 0 .. gain_count − 1 (at most 16) of `res` into
// `out`. `lo_phase` 1: the measurement ran with the DC measurement on, so the
// TX-LO correction is solved too. `limit`: the TX-LO limit (127 analog, else
// 420 or 840). Invalid gains carry the previous gain's values forward.
void combCal_solve_iq_lo(const combCal_gain_result* res, uint32_t gain_count, uint8_t lo_phase,
                         int32_t limit, combCal_estimate* out);

// ---- hardware measurement read-out --------------------------------------------------------------------

// Reads gain index k (0-15) of the last hardware measurement of (phy, chain)
// into *out: the status code, the 12 mantissas and exponents and, when
// `lo_phase` is 1, the four DC words and the tone amplitude `cl_dac_tx_val`.
// Returns 1, or 0 when the hardware reported an error for the gain (an odd
// code is OR-ed into the error latch while latching is enabled).
uint32_t combCal_read_hw_meas(uint32_t phy_id, uint32_t chain, uint32_t k, uint8_t lo_phase,
                              combCal_gain_result* out);
// The tone amplitude of tone gain g (-32..31) at backoff code v (0-3).
int32_t combCal_cl_dac_tx_val(int32_t g, uint32_t v);

// ---- seven-tap fit ------------------------------------------------------------------------------------

// 32-point inverse transform of the spectrum `in` (in[0..31] real parts,
// in[32..63] imaginary parts), unscaled: the conjugated spectrum through
// forward radix-2 butterflies (twiddles from the sine table, 4096 = 1.0).
void combCal_ifft32(const int32_t in[64], int32_t re[32], int32_t im[32]);

// Per-tone accumulated corrections of one direction of a chain, and the taps
// fitted from them, per gain slot.
template <uint32_t Slots>
struct combCal_fit_dir {
  int32_t mag[COMBCAL_FIT_TONES][Slots];
  int32_t phs[COMBCAL_FIT_TONES][Slots];
  int32_t mag_taps[Slots][COMBCAL_TAPS];
  int32_t phs_taps[Slots][COMBCAL_TAPS];
};

// The four tones of a chain and their per-slot corrections, both directions.
struct combCal_fit_chain {
  int16_t tones[COMBCAL_FIT_TONES];
  uint8_t bw_class;  // 0, 1, 2 (20, 40, 80 MHz and wider)
  combCal_fit_dir<COMBCAL_TX_SLOTS> tx;
  combCal_fit_dir<COMBCAL_RX_SLOTS> rx;
};

// Seven-tap magnitude and phase fits of every TX (16) or RX (25) slot.
void combCal_fit_tx_taps(combCal_fit_chain* c);
void combCal_fit_rx_taps(combCal_fit_chain* c);
