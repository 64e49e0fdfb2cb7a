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

// Nearest division by 2^sh (rdiv by a power of two): halves toward plus
// infinity; n within +-2^62, as every value the calibration forms from
// 32-bit words is.
constexpr int64_t rdiv_pow2(int64_t n, uint32_t sh) { return (n + (int64_t{1} << (sh - 1))) >> sh; }
constexpr int64_t rdiv2(int64_t n) { return rdiv_pow2(n, 1); }
constexpr int64_t rdiv32(int64_t n) { return rdiv_pow2(n, 5); }
constexpr int64_t rdiv64(int64_t n) { return rdiv_pow2(n, 6); }
constexpr int64_t rdiv128(int64_t n) { return rdiv_pow2(n, 7); }

// v := (A v) / 2^sh row by row, products and sums wrapping in 32 bits, each
// row floor-divided (an arithmetic shift); row 1 uses v as it was before the
// call.
inline void mat_pow2(const int32_t a[2][2], int32_t v[2], uint32_t sh) {
  int32_t o[2];
  for (int i = 0; i < 2; ++i) {
    const uint32_t s = static_cast<uint32_t>(a[i][0]) * static_cast<uint32_t>(v[0]) +
                       static_cast<uint32_t>(a[i][1]) * static_cast<uint32_t>(v[1]);
    o[i] = static_cast<int32_t>(s) >> sh;
  }
  v[0] = o[0];
  v[1] = o[1];
}
// The Q15 and Q12 matrix products.
inline void mat15(const int32_t a[2][2], int32_t v[2]) { mat_pow2(a, v, 15); }
inline void mat12(const int32_t a[2][2], int32_t v[2]) { mat_pow2(a, v, 12); }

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

// ---- the run's configuration and tone record ----------------------------------------------------------

struct halphy_phy_handle;
struct combCalIQ;

constexpr uint32_t COMBCAL_RX_GAINS = 25;  // RX gain indexes 0..24
constexpr uint32_t COMBCAL_CHAINS = 2;
constexpr uint32_t COMBCAL_RF_4002 = 0x4002, COMBCAL_RF_4007 = 0x4007, COMBCAL_RF_4019 = 0x4019;

// What every measurement routine reads of the run; filled before each chain.
struct combCal_run_cfg_rec {
  halphy_phy_handle* phy;
  uint8_t phy_id;
  uint8_t is_2g;
  uint8_t bw_class;
  uint8_t tx_chain_mask, rx_chain_mask, req_byte14;
  uint8_t chain;
  uint8_t lo_iters;    // TX-LO iterations of the tone (3 on a chain's first tone, else 0)
  uint8_t iq_iters;    // IQ iterations per tone
  uint8_t first_tone;
  uint8_t fcs_table;
  uint8_t chan_flag9;
  uint16_t gain_mask;  // gain indexes to measure
  uint8_t meas_mode;   // 1: chain 0 keeps its corrections unwritten
  uint8_t cal_seq_byte;
  uint8_t lo_phase;    // 1 while a TX-LO iteration runs
  uint8_t txlo_mode;   // 0 digital, 1 analog
  uint16_t tone_value;
  uint8_t meas_cfg[4];  // byte 1: gain indexes per hardware measurement
};
extern combCal_run_cfg_rec combCal_run_cfg;

// The tones of a run and their per-chain results. The result arrays are
// indexed by RX gain index while the tones run and by correction slot (0-15)
// after the RX gain table update.
struct combCal_tone_cfg_rec {
  uint8_t phy_id, is_2g, bw_class;
  uint8_t tone_count;
  int16_t tones[COMBCAL_FIT_TONES];
  uint8_t fit_tx, fit_rx;   // the tones' results are combined by the fit (4 tones)
  uint8_t tones_measured;   // set once a chain's tones ran
  uint8_t gain_step;        // RX gain index to gain-table index scale of the slot assignment
  uint8_t meas_rx_gain[COMBCAL_CHAINS][COMBCAL_MAX_GAINS];  // RX gain index of each measured gain
  int32_t tx_mag[COMBCAL_CHAINS][COMBCAL_FIT_TONES][COMBCAL_RX_GAINS];
  int32_t tx_phs[COMBCAL_CHAINS][COMBCAL_FIT_TONES][COMBCAL_RX_GAINS];
  int32_t rx_mag[COMBCAL_CHAINS][COMBCAL_FIT_TONES][COMBCAL_RX_GAINS];
  int32_t rx_phs[COMBCAL_CHAINS][COMBCAL_FIT_TONES][COMBCAL_RX_GAINS];
  int32_t lo_i[COMBCAL_CHAINS][COMBCAL_MAX_GAINS], lo_q[COMBCAL_CHAINS][COMBCAL_MAX_GAINS];  // first tone
  uint32_t boundary[COMBCAL_MAX_GAINS];
  uint8_t band_assigned[6];
};
extern combCal_tone_cfg_rec combCal_tone_cfg;

// Measurement counters of the current chain and the retry flag of the run.
extern uint32_t combCal_fail_count;
extern uint32_t combCal_meas_count;
extern uint8_t combCal_retry_flag;
// The two words recorded on entering calibration mode for the RX gain-table
// phase: bits 7-12 and 13-18 of the calibration control word, minus 64.
extern int32_t combCal_gain_limit[2];

void combCal_init_tone_cfg(void);
void combCal_enter_cal_mode(void);
void combCal_exit_cal_mode(void);
void combCal_setup_loopback(void);
void combCal_set_tone_freq(void);
void combCal_run_tone_iterations(void);
uint32_t combCal_run_hw_meas(void);
void combCal_start_hw_meas(void);
uint32_t combCal_poll_hw_meas(void);
void combCal_set_txiq_rxbb_gain_tbl(void);
void combCal_set_txiq_rxbb_gain_tbl_pember(void);
// The correction sets (bits 12-15) of the 25 RX baseband gain entries read
// for the TX measurement.
extern uint8_t combCal_rxbb_sets[COMBCAL_RX_GAINS];

// ---- correction tables --------------------------------------------------------------------------------

struct combCal_iq_record {
  halphy_phy_handle* phy;
  int32_t mag[COMBCAL_TAPS * COMBCAL_MAX_GAINS];  // tap-major: tap * 16 + gain index
  int32_t phs[COMBCAL_TAPS * COMBCAL_MAX_GAINS];
  uint8_t single_tap;
  uint8_t fcs_table;
  uint8_t chan_flag9;  // 1: RX corrections are neither written nor read
  uint8_t chain;
  uint32_t direction;  // 0 TX, 1 RX
  uint8_t phy_id;
  uint32_t restore;    // 1: the words come from the calibration database
};

struct combCal_txlo_record {
  halphy_phy_handle* phy;
  int32_t lo_i[COMBCAL_MAX_GAINS];
  int32_t lo_q[COMBCAL_MAX_GAINS];
  int32_t lo_range[COMBCAL_MAX_GAINS][2];
  uint32_t const_word;  // 64
  uint8_t txlo_mode;    // 0 digital, 1 analog
  uint8_t chain;
  uint8_t fcs_table;
  uint8_t chan_flag9;
  uint8_t phy_id;
  uint32_t restore;
};

// While non-zero every word a write routine forms is also stored into the
// chain's current combined-calibration database entry.
extern uint8_t combCal_caldb_store;
// RX gain-table index -> RX-IQ correction set (10-15).
extern uint32_t combCal_rxiq_mapping[64];
// The 25-entry gain-to-slot map as last programmed.
extern uint8_t combCal_gain_slot_map[COMBCAL_RX_GAINS];
// The last restored IQ words (7 x 16).
extern uint32_t combCal_restored_words[COMBCAL_TAPS * COMBCAL_MAX_GAINS];

void combCal_write_iq_corr(const combCal_iq_record* r);
void combCal_write_txlo_corr(const combCal_txlo_record* r);
void combCal_dump_iq_corr(const combCal_iq_record* r, combCal_iq_record* out);
void combCal_dump_txlo_corr(const combCal_txlo_record* r, combCal_txlo_record* out);
void combCal_set_tx_corr_enable(uint32_t phy_id, uint32_t on);
void combCal_set_rx_corr_enable(uint32_t phy_id, uint32_t on);
void combCal_set_txlo_enable(uint32_t phy_id, uint32_t mode, uint32_t on);
void combCal_update_rx_gain_table(combCal_tone_cfg_rec* tc);
void combCal_update_rx_gain_table_pember(combCal_tone_cfg_rec* tc);
void combCal_build_rxiq_mapping(const uint8_t list[7]);
// Programs the map from the RX gain indexes of the last measurement's gains.
void combCal_write_gain_slot_map(const uint8_t rx_gain[COMBCAL_MAX_GAINS]);
void combCal_read_gain_slot_map(uint8_t out[COMBCAL_RX_GAINS]);
void combCal_write_zero_iq(void);

// ---- the run ------------------------------------------------------------------------------------------

// One complete run on the request's phy.
void combCal_run_cal(combCalIQ* req);
// Chooses up to 16 entries {RX gain index, gain, TX index} of the RX gain
// table to measure in the RX gain-table phase; returns their count.
struct combCal_gain_entry {
  uint8_t rx_gain_idx;
  int8_t gain;
  uint8_t tx_idx;
};
uint32_t combCal_select_gains(const combCal_gain_entry in[COMBCAL_MAX_GAINS], combCal_gain_entry out[COMBCAL_MAX_GAINS]);
uint32_t combCal_select_gains_fixed(const combCal_gain_entry in[COMBCAL_MAX_GAINS],
                                    combCal_gain_entry out[COMBCAL_MAX_GAINS]);
// The 16-word gain table of the calibration block (band flag 0: +0x100,
// 1: +0x180) saved and overwritten with its alternative (restore 0), or
// written back (restore 1).
void combCal_swap_cal_gain_table(uint32_t phy_id, uint32_t band, uint32_t restore);
// Failure counts of the chains after the last run, and its attempt count.
extern uint32_t combCal_chain_failures[COMBCAL_CHAINS];
extern uint32_t combCal_attempts;
// The tone index of the tone being measured.
uint32_t combCal_tone_index(void);
void combCal_set_tone_index(uint32_t t);
