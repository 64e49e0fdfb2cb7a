// The DPD loopback RX-IQ calibration: the single-tap loopback-path RX-IQ
// correction table of each chain, measured at the four transmit gain
// indexes the hardware transmit gain table holds.
#pragma once
#include <stdint.h>

struct combCalIQ;

// 1 after a chain's iterations succeeded, 0 after they failed.
extern uint8_t dpdRxiq_cal_done;

// One run on the request's phy: 1 when every calibrated chain succeeded and
// the tables were written, 0 when a transmit gain index was not read or a
// chain's measurement failed.
uint32_t dpdRxiq_run_cal(combCalIQ* req);

// The run's record (its leading fields have the request's layout for the RF
// chip's operations).
struct dpdRxiq_run_cfg_rec {
  void* phy;
  uint8_t phy_id, is_2g, bw_class;
  uint8_t tx_chain_mask, rx_chain_mask, req_byte14;
  uint8_t chain;
  uint8_t iq_iters;
  uint8_t corr_bank;
  uint8_t chan_flag9;
  uint16_t isRunCalTx;
  uint16_t tx_gain_idx[4];
  int16_t tone_value[4];
  uint8_t tone_count;
};
extern dpdRxiq_run_cfg_rec dpdRxiq_run_cfg;
// The table slot of each receive gain index (kept across runs where a run
// does not assign it).
extern uint8_t dpdRxiq_rx_gain_slot[25];

// Estimation of one measured entry: the 12 mantissas and exponents give the
// magnitude and phase estimates (exposed for the fuzzer and the tests).
void dpdRxiq_estimate_entry(const int32_t m[12], const int32_t e[12], int32_t* mag, int32_t* phs);
