// Fuzz target of the combined calibration's estimation: any measurement
// words (mantissas, exponents, DC words, tone amplitude, valid flags) of up
// to 16 gain indexes through the IQ and TX-LO estimates, on either RF chip,
// with any switch delta register, limit and board replace bit; then any
// per-tone corrections through both seven-tap fits, and the same words
// through the DPD loopback calibration's estimate. Nothing may divide by
// zero, shift by 32 or more, overflow a signed value or index out of bounds.
// Input:
//   bytes 0-15   u32 switch-delta register, u32 clock register, u8 gain
//                count, u8 DC flag, u8 bit 0 RF chip 0x4019 / bit 1 board
//                replace bit / bit 2 latch enable, u8 bandwidth class,
//                u16 limit, two spare bytes
//   bytes 16-    per gain 117 bytes: 29 i32 (12 mantissas, 12 exponents,
//                4 DC words, the tone amplitude) and the valid byte; then
//                i16 tones[4] and i32 corrections for the fits
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "halphy/cal/cal_utility_comb_device.h"
#include "halphy/cal/cal_utility_rxiq_dpd_cal.h"
#include "halphy/cal/halphy_cal.h"
#include "hw/sim_hw.h"

namespace {
constexpr uint32_t kPhyBlock = 0x300000, kDeltaReg = 0x1900 + 0x870, kClkReg = 0x46300 + 0x14;
constexpr size_t kHeader = 16, kGainBytes = 29 * 4 + 1;
uint8_t g_flags;
uint8_t board_byte(uint32_t off) { return off == 39 ? ((g_flags >> 1) & 1) : 0; }
uint32_t rf_chip() { return (g_flags & 1) ? 0x4019 : 0x4001; }
halphy_cal_ops g_ops;
combCal_gain_result g_res[COMBCAL_MAX_GAINS];
combCal_estimate g_out[COMBCAL_MAX_GAINS];
combCal_fit_chain g_chain;

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_ops.board_byte = board_byte;
  g_ops.rf_chip_id = rf_chip;
  halphy_cal_register_ops(&g_ops);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  sim::hw::poke(sim::hw::win(kPhyBlock + kDeltaReg), le32(data));
  sim::hw::poke(sim::hw::win(kPhyBlock + kClkReg), le32(data + 4));
  const uint32_t count = data[8];
  const uint8_t lo_phase = data[9];
  g_flags = data[10];
  combCal_latch_enable = (g_flags >> 2) & 1;
  const int32_t limit = data[12] | data[13] << 8;
  size_t off = kHeader;
  memset(g_res, 0, sizeof g_res);
  for (uint32_t k = 0; k < COMBCAL_MAX_GAINS && off + kGainBytes <= size; ++k, off += kGainBytes) {
    int32_t w[29];
    for (uint32_t i = 0; i < 29; ++i) w[i] = static_cast<int32_t>(le32(data + off + 4 * i));
    memcpy(g_res[k].meas_params, w, sizeof g_res[k].meas_params);
    memcpy(g_res[k].meas_params_exp, w + 12, sizeof g_res[k].meas_params_exp);
    memcpy(g_res[k].dc, w + 24, sizeof g_res[k].dc);
    g_res[k].cl_dac_tx_val = w[28];
    g_res[k].valid = data[off + 116];
  }
  combCal_solve_iq_lo(g_res, count, lo_phase, limit, g_out);
  // The DPD loopback calibration's estimate of the same words.
  for (uint32_t k = 0; k < COMBCAL_MAX_GAINS; ++k) {
    int32_t m = 0, p = 0;
    dpdRxiq_estimate_entry(g_res[k].meas_params, g_res[k].meas_params_exp, &m, &p);
  }

  memset(&g_chain, 0, sizeof g_chain);
  g_chain.bw_class = data[11];
  if (off + 8 <= size) {
    for (uint32_t t = 0; t < 4; ++t) g_chain.tones[t] = static_cast<int16_t>(data[off + 2 * t] | data[off + 2 * t + 1] << 8);
    off += 8;
  }
  int32_t* words[] = {&g_chain.tx.mag[0][0], &g_chain.tx.phs[0][0], &g_chain.rx.mag[0][0], &g_chain.rx.phs[0][0]};
  const uint32_t lens[] = {4 * COMBCAL_TX_SLOTS, 4 * COMBCAL_TX_SLOTS, 4 * COMBCAL_RX_SLOTS, 4 * COMBCAL_RX_SLOTS};
  for (uint32_t a = 0; a < 4; ++a)
    for (uint32_t i = 0; i < lens[a] && off + 4 <= size; ++i, off += 4) words[a][i] = static_cast<int32_t>(le32(data + off));
  combCal_fit_tx_taps(&g_chain);
  combCal_fit_rx_taps(&g_chain);
  return 0;
}
