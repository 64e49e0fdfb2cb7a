// RX DC-offset calibration: the measurement engine run of one chain, the
// calibration run that turns measurements into correction tables, the
// request dispatcher and the type handler the framework calls (types 4, 11,
// 17 and 18).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "halphy/cal/halphy_cal.h"

enum : uint32_t {
  RXDCO_MAX_GAINS = 25,
  RXDCO_RF_ENTRIES = 60,
  RXDCO_BB_ENTRIES = 64,
  RXDCO_CAL_REGS_CAP = 29,
  RXDCO_MID = 256,            // the DAC code of no correction
  RXDCO_CAL_MODE_NORMAL = 0,
  RXDCO_CAL_MODE_DTIM = 1,
  RXDCO_CAL_MODE_COMB = 2,
  RXDCO_CAL_MODE_LPBK_DPD = 7,
  RXDCO_OP_FULL = 0,
  RXDCO_OP_READ_BACK = 1,
  RXDCO_OP_WRITE = 2,
  RXDCO_OP_OUT_ON = 3,
  RXDCO_OP_OUT_OFF = 4,
  RXDCO_OP_RESTORE = 5,
  RXDCO_CHIP_4001 = 0x4001,
  RXDCO_CHIP_4002 = 0x4002,
  RXDCO_CHIP_4007 = 0x4007,
  RXDCO_CHIP_4019 = 0x4019,
  RXDCO_REUSE_FOREVER = 65535,
  RXDCO_REUSE_TAKEN = 60,
  // caldb RX DC-offset record fields
  RXDCO_REC_STAMPED = 4,      // u8: 1 once time-stamped
  RXDCO_REC_STAMP = 12,       // u32: microseconds
  RXDCO_REC_DATA = 32,        // rxdco_chain_data
};

// The table record handed to the RF chip's table write.
struct rxdco_lut_record {
  uint8_t phy, band, chain, table, cfg_mode, spare[2], dtim;
  uint8_t range[4];
  uint32_t rf_i[RXDCO_RF_ENTRIES], rf_q[RXDCO_RF_ENTRIES];
  uint32_t bb_i[RXDCO_BB_ENTRIES], bb_q[RXDCO_BB_ENTRIES];
};
static_assert(sizeof(rxdco_lut_record) == 1004 && offsetof(rxdco_lut_record, range) == 8,
              "a 12-byte head and the four tables");

// Per-gain results of the engine, [chain][gain].
struct rxdco_hw_results {
  int32_t rf_i[2][RXDCO_MAX_GAINS];
  int32_t rf_q[2][RXDCO_MAX_GAINS];
  int32_t bI[2][RXDCO_MAX_GAINS];
  int32_t bQ[2][RXDCO_MAX_GAINS];
  uint32_t done[2][RXDCO_MAX_GAINS];
};

// One engine run's input.
struct rxdco_recipe_in {
  uint8_t phy;
  uint8_t chain_bit;          // 1 chain 0, 2 chain 1
  uint8_t req_mask;
  uint8_t chain_idx;
  uint8_t mask_a, mask_b;
  uint8_t loopback;           // 0, 2 or 7
  uint8_t spare;
  uint8_t rf_first;
  uint8_t n_gains;            // at most 25
  uint8_t band;               // 1 2.4 GHz
  uint8_t table;
  uint8_t range[4];           // RF I, RF Q, baseband I, baseband Q
  uint8_t pass_kind;          // 1 RF, 2 baseband, 3 final
  uint8_t cfg_value;
  uint8_t dtim;
  uint8_t bw;                 // 0 to 2 (3 counts as 2)
  uint32_t start_i, start_q;
  uint8_t cfg_code;
  uint8_t first_pos;          // first calibration-gain position (DPD loopback: 20)
  uint8_t board_cfg_inv;
  rxdco_hw_results* results;
};
struct rxdco_recipe_out {
  uint8_t range[4];
  const rxdco_hw_results* last;
};

// The request of the four calibration types (built by the framework) has
// the operation code and both chains' data after its framework fields.
struct rxdco_cal_req;

// What the RX DC-offset calibration needs above the framework's records:
// the RF chip's RX DC-offset operations (a null slot is skipped; the
// wrappers below name each neutral value), its revision, the PHY restart
// pulse, the board's second configuration mode byte and the memory-DPD
// thread's busy byte. Registered by the PHY attach (null clears).
struct halphy_cal_rxdco_ops {
  uint32_t (*phy_regs)(const halphy_phy_handle* phy);   // the phy's PHY block (window offset)
  uint32_t (*chip_rev)(void);
  void (*pulse_phy_restart)(halphy_phy_handle* phy);
  uint32_t (*modal_cfg_mode2)(uint32_t is2g);
  uint32_t (*mem_dpd_busy)(void);
  void (*op0)(void);                                                   // DAC reset
  void (*op1)(uint32_t loopback, uint32_t band, uint32_t chain_bit);
  void (*op2)(uint32_t chain_bit, uint32_t table);
  void (*op3)(const uint8_t desc[16], const uint32_t codes[4]);        // run description, start codes
  void (*op4)(uint32_t chain_bit, uint32_t loopback, uint32_t band);
  void (*op5)(const void* rec);                                        // gain lists (0x4019)
  uint32_t (*op6)(const rxdco_lut_record* rec, uint32_t b);            // table write; empty: 0
  void (*op7)(const void* rec);                                        // DPD loopback lists
  void (*op8)(const uint8_t rec[6], uint32_t first);                   // ranges of a restore
  void (*op9)(uint32_t* entries, uint32_t* count, uint32_t capacity);  // appends {addr, value, mask}
  void (*op10)(uint32_t chain_mask, uint32_t mode);
  void (*op11)(uint32_t flag);
  void (*op12)(uint32_t band, uint32_t chain_mask);
  bool (*op13)(const rxdco_cal_req* req, void* out);                   // read back; false: empty
  void (*op14)(const uint8_t rec[6]);
  void (*op15)(uint32_t loopback, uint32_t chain);
};
void halphy_cal_rxdco_register_ops(const halphy_cal_rxdco_ops* ops);
// The memory-DPD thread's busy byte (0 while nothing is registered).
uint32_t halphy_cal_rxdco_mem_dpd_busy(void);
// The PHY block of a phy (phy 0's, 0x300000, while nothing is registered).
uint32_t halphy_cal_rxdco_phy_regs(const halphy_phy_handle* phy);

// The flags the engine and the run share (cleared at a run's start).
struct rxdco_run_flags {
  uint8_t timeout;
  uint8_t noisy;
  uint8_t substituted;
};
extern rxdco_run_flags rxdco_flags;
// `rxdco_force_recal_flag`: forces a normal calibration (PHY debug command).
extern uint32_t rxdco_force_recal_flag;
extern uint8_t iSrxdcoDpdCalConducted;

// The engine (one chain): 1 when a pass gave a combined result.
uint32_t rxdco_run_recipe(const rxdco_recipe_in* in, rxdco_recipe_out* out);
void rxdco_read_hw_results(uint32_t phy_regs, const rxdco_recipe_in* in, rxdco_hw_results* r, uint32_t chain);
uint32_t rxdco_median3_index(int32_t a, int32_t b, int32_t c);
uint32_t rxdco_rf_gain_index(uint32_t s1, uint32_t s2);
// The N calibration gain words of the run's case into words[0..24]; their number.
uint32_t rxdco_build_gain_words(const rxdco_recipe_in* in, uint32_t* words);

// The run and its tables.
uint32_t run_rxdco_cal(rxdco_cal_req* req, rxdco_cal_out* out);
void rxdco_set_lut_out_en(uint32_t phy, uint32_t mode, uint32_t band, uint32_t chain_mask);
uint32_t rxdco_write_lut(const rxdco_lut_record* rec);
uint32_t rxdco_eval_board_cfg_mode(uint32_t band, uint32_t chain, uint32_t selector);
void rxdco_mean_and_slope(const int32_t* a, const int32_t* b, uint32_t count, uint32_t band, uint32_t dtim,
                          int32_t* start, int32_t* slope);
int32_t rxdco_quantize_offset(int32_t v);
void rxdco_quantize_offsets(int32_t* v, uint32_t n);
struct rxdco_fit_record {
  const int32_t* measured;    // n codes (0 to 1023)
  int32_t offset;             // start code
  int32_t slope;
  uint32_t* bb_out;           // 64
  uint32_t* rf_out;           // 60
  uint32_t n;
  uint32_t band, dtim, chain;
};
void rxdco_fit_lut(const rxdco_fit_record* f);
// The fit case of (band, DTIM, chain) and its coefficient tables (product
// data): M0 rows x J, M1 4 x 64, M2 (J2 - 4) x C.
struct rxdco_fit_tables {
  const int32_t* m0;          // [rows][j], rows m0_stride apart
  uint32_t rows, j, m0_stride;
  const int32_t* m1;          // [4][64]
  const int32_t* m2;          // [j2 - 4][c], rows m2_stride apart
  uint32_t j2, c, m2_stride;
};
rxdco_fit_tables rxdco_fit_tables_for(uint32_t band, uint32_t dtim, uint32_t chain);

// Register save list.
struct rxdco_cal_regs {
  uint8_t phy, capacity, mode;
  uint32_t count;
  uint32_t entry[RXDCO_CAL_REGS_CAP + 1][3];   // {address, saved value, mask}; address 0 ends
};
extern rxdco_cal_regs rxdco_saved_regs;
void rxdco_cal_regs_backup(void);
void rxdco_cal_regs_restore(void);

// The read-back record the chip's read-back fills (operation 1).
struct rxdco_readback_record {
  uint8_t hdr[8];
  rxdco_chain_data chain[2];
};
extern rxdco_readback_record rxdco_readback;

// The dispatcher of the handler's operations.
uint32_t rxdco_cal_dispatch(rxdco_cal_req* req, rxdco_cal_out* out);
