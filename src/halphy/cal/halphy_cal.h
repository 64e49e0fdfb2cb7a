// PHY calibration: the calls the platform makes into it.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Status word of the PHY calibration context: the status of the last
// calibration table executed in this start, 0 when none was.
uint32_t halphy_cal_status_word(void);

// ---- the calibration framework ----------------------------------------------------------------
// Which calibrations run on a phy's channel, in which order, and their
// calls: per calling context a sequence of calibration types becomes a
// table of entries (generateCalSmTable), which the executor walks
// (cal_SM_Main). One pass runs at a time, on the calling thread.
struct halphy_phy_handle;
enum : uint32_t {
  HALPHY_CAL_CTX_NORMAL = 0,      // cold-boot calibration mode, normal channel pass
  HALPHY_CAL_CTX_HOME = 1,
  HALPHY_CAL_CTX_OFF_HOME = 2,
  HALPHY_CAL_CTX_COLD_BOOT = 3,   // DPD-first sequence
  HALPHY_CAL_CTX_PERIODIC = 4,
  HALPHY_CAL_CTX_WAKE = 5,
  HALPHY_CAL_CTX_SLEEP = 6,
  HALPHY_CAL_CTX_CUSTOM = 7,      // factory-test custom profile
  HALPHY_CAL_CTX_FLAG9 = 8,
  HALPHY_CAL_CTX_2484 = 9,        // the sequence of 2484 MHz in cold-boot mode
  HALPHY_CAL_CTX_IDLE = 11,
  HALPHY_CAL_CONTEXTS = 10,       // contexts with a sequence and a table
  HALPHY_CAL_MAX_TYPE = 22,
  HALPHY_CAL_SEQ_LEN = 32,
  HALPHY_CAL_TABLE_LEN = 32,
  HALPHY_CAL_SEQ_END = 0xFF,
  HALPHY_CAL_SEQ_INVALID = 0xFE,
  HALPHY_CAL_STATUS_OK = 8,       // the last calibration that ran succeeded
  HALPHY_CAL_STATUS_FAILED = 1,
  HALPHY_CAL_STATUS_NO_TABLE = 9,
  HALPHY_CALDB_SIZE = 639208,
  HALPHY_CAL_PROFILE_CHANNELS = 41,   // channel indexes 0 to 40
  HALPHY_CAL_PROFILE_ROW_BYTES = 92,  // 23 u32 per channel
  HALPHY_CAL_PROFILE_PAIRS_AT = 4048,
  HALPHY_CAL_CUSTOM_HDR_BYTES = 36,
  HALPHY_CAL_CUSTOM_SLOTS = 4,
  HALPHY_CAL_CUSTOM_SLOT_BYTES = 1008,
};
// The calibration calling context (HALPHY_CAL_CTX_*): 11 except while a pass runs.
extern uint32_t halphy_cal_calling_context;
// The calibration debug-log flag (a debug word; non-zero adds the trace logs).
extern uint32_t halphy_cal_debug_flag;

// One calibration table entry.
struct calSmEntry {
  uint8_t calType;          // 0xFF ends the table, 0xFE an invalid sequence entry
  uint8_t mode;             // 0 skip, 1 run, 2 run (context 7)
  uint32_t done_override;
  uint32_t done_default;
  uint8_t curIdx, lastIdx;
  uint8_t sel0, sel1;       // module record entry selector (entry sel0 x 2 + sel1)
  uint32_t standalone;      // 1: the run entry is called
  uint8_t active;
  uint8_t phy_id;
  uint8_t bw_class;
  uint16_t freq_mhz;
  uint16_t cal_flags;
  uint16_t cal_arg;
  uint16_t chain_mask;
  uint8_t loop_bound[4];
  uint8_t last;             // 1 on the last entry
  halphy_phy_handle* mod_handle;   // work area of the module builders
  uint32_t mod_arg1, mod_arg2;
  uint32_t work[4];
  void* pIn;
  void* pOut;
};
static_assert(offsetof(calSmEntry, sel0) == 14 && offsetof(calSmEntry, sel1) == 15,
              "the module selector bytes are bytes 14 and 15 of an entry");

// One chain's RX DC-offset correction data: four range words (RF I, RF Q,
// baseband I, baseband Q; 0 to 3), then the RF-stage tables I and Q (60
// DAC codes each) and the baseband-stage tables I and Q (64 each). A
// database record holds it from its byte 32 on.
struct rxdco_chain_data {
  uint32_t range[4];
  uint32_t rf_i[60], rf_q[60];
  uint32_t bb_i[64], bb_q[64];
};
static_assert(sizeof(rxdco_chain_data) == 1008, "the chain data fills a record after its 32-byte head");

// The RX DC-offset request the builders prepare (types 4 and 18 share one,
// 11 and 17 have one each): a 36-byte header (the factory test's custom
// profile replaces it), then the phy and channel it calibrates, the
// operation the handler asks of the dispatcher and both chains' data.
struct rxdco_cal_req {
  uint16_t chain_mask;
  uint8_t hdr2[11];
  uint8_t byte13, byte14;
  uint8_t hdr15;
  uint32_t range[2];
  uint32_t word24;
  uint32_t word28;
  uint32_t word32;
  halphy_phy_handle* phy;
  uint8_t phy_index;
  uint8_t is2g;
  uint8_t bw_class;
  uint8_t fcs_table;
  uint16_t mode16;            // the RX DC-offset calibration mode: 0, 1, 2 or 7
  uint32_t mode;
  uint8_t op;                 // 0 full, 1 read back, 2 write, 3 output on, 4 off, 5 restore
  rxdco_chain_data chain[2];
};
static_assert(offsetof(rxdco_cal_req, byte13) == 13 && offsetof(rxdco_cal_req, range) == 16 &&
                  offsetof(rxdco_cal_req, word28) == 28 && offsetof(rxdco_cal_req, phy) >= 36,
              "the request's header is its first 36 bytes");
// The RX DC-offset result record: phy, per-chain success (1: new tables
// written), the run's elapsed microseconds.
struct rxdco_cal_out {
  uint8_t phy_index;
  uint8_t success[2];
  uint32_t elapsed_us;
};
// The combined-calibration request of types 5 and 12.
struct combCalIQ {
  halphy_phy_handle* phy;
  uint8_t phy_index;
  uint8_t is2g;
  uint8_t bw_class;
  uint8_t zero0;
  uint16_t tx_chain_mask, rx_chain_mask;
  uint16_t cal_type;
  uint8_t fcs_table;
  uint8_t chan_flag9;
  uint32_t zero1;
  uint16_t run_flags;      // type 5: 0x101
  uint32_t run_cfg;        // type 5: 0x10000102
  uint32_t run_a;          // type 5: 2
  uint16_t run_mask;       // type 5: 0xFFFF
  uint32_t run_b;          // type 5: 2
  uint8_t req_byte14;
  uint8_t meas_mode;       // 1: chain 0 keeps its corrections unwritten (the second of a double run)
  uint8_t cal_seq_byte;
  uint8_t txlo_mode;       // 0 digital, 1 analog
  uint8_t done_flag;       // 1 once the run entered calibration mode
};
struct combCal_out {
  uint32_t status;
  uint32_t results[3];
};
// The input of the module types (0, 1, 2, 9, 14, 16, 19), of type 13 and of type 21.
struct halphy_cal_module_in {
  halphy_phy_handle* phy;
  uint8_t phy_index;
};

// A run entry: (first argument, pOut, type) -> 1 on success. The first
// argument is the phy handle for types 0, 1, 2, 3, 9, 13, 14, 16 and 19,
// the entry's pIn for the others.
typedef uint32_t (*halphy_cal_run_fn)(void* first, void* out, uint32_t type);
// A module record's entry (the module hooks of types 0, 1, 2, 3, 9, 16, 19).
typedef uint32_t (*halphy_cal_module_fn)(halphy_phy_handle* phy);

// What the framework reads of the PHY layer above it, registered by the
// PHY attach (halphy_cal_register_ops; null clears).
struct halphy_cal_phy_info {
  uint8_t phy_id;
  uint32_t phy_mode;        // 16: none
  uint16_t mhz;
  uint16_t band_center_freq1;
  uint16_t chan_flags;
  uint8_t fcs_table;
  uint32_t tcmd_word;
  uint32_t hw_mode;
};
struct halphy_cal_ops {
  void (*phy_info)(const halphy_phy_handle* phy, halphy_cal_phy_info* out);
  halphy_phy_handle* (*handle)(uint32_t phy_id);           // null for a phy not attached
  void (*chain_masks)(uint32_t phy_id, uint32_t* tx, uint32_t* rx);
  uint32_t (*cal_flags)(void);                              // the board calibration feature word
  uint32_t (*modal_cfg_mode)(uint32_t is2g);
  uint8_t (*board_byte)(uint32_t offset);                   // 0 without board data
  uint32_t (*rf_chip_id)(void);
  void (*ftm_notify)(uint32_t action, uint16_t mhz, uint8_t phy_id);   // null: none installed
  bool (*ftm_notify_set)(void);
  uint16_t* (*fcs_chan)(uint32_t phy_id);                   // the phy's two result-table slots
  const struct halphy_cal_dev_ops* dev;                     // null: no device operations
};
// What the converter and RF-detector calibrations need of the PHY layer and
// the RF chip, part of the PHY layer's registration. Each wrapper below
// holds the null check and names its neutral value.
struct halphy_cal_dev_ops {
  // PHY block of the handle active (1) or inactive (0).
  void (*set_phy_active)(const halphy_phy_handle* phy, uint32_t on);
  // The coexistence calibration-permission callback with (type, the phy's
  // current channel, start): -1 while none is installed, else its answer.
  int32_t (*cal_permission)(uint8_t type, const halphy_phy_handle* phy, uint32_t start);
  bool (*soc_group_a)(void);
  // The RF bus's indirect command: register `reg` := `value` on `chain`.
  void (*rf_bus_write)(uint32_t reg, uint32_t value, uint32_t chain);
  // RF-detector slots 0, 1 and 4 (band, chain) and 2 (chain).
  void (*rfdet_op)(uint32_t slot, uint32_t band, uint32_t chain);
  // RF-detector slot 3, the read-out; false (nothing written) when empty.
  bool (*rfdet_readout)(uint32_t* w0, uint32_t* w1, uint32_t* status, uint32_t band, uint32_t chain);
  // RF-detector slot 5: applies a stored value.
  void (*rfdet_apply)(uint32_t band, uint32_t value, uint32_t restore, uint32_t chain);
  // RF-detector slots 6 and 7 with their five result words.
  void (*rfdet_result)(uint32_t slot, uint32_t chain);
  // The PHY's RF-detector trim of a phy.
  void (*rfdet_trim)(uint8_t phy_id);
  // The WLAN hardware version word (family bits 24-31, device bits 16-23).
  uint32_t (*hw_version)(void);
  // The phy's MAC is in low power with its receive disabled.
  bool (*mac_lp_rx_disabled)(const halphy_phy_handle* phy);
  // Backup/restore slot 0 (chain mask, bandwidth class, 5 GHz, flag bit 9):
  // false (result untouched) when the slot is empty.
  bool (*bkp_op0)(uint16_t chain_mask, uint8_t bw_class, uint8_t is_5ghz, uint32_t flag9, uint32_t* result);
  // The RF chip's efuse configuration byte.
  uint32_t (*efuse_cfg_byte)(void);
  // The RF chip's calibration loopback of a chain.
  void (*cal_loopback)(uint32_t chain);
  // Slot `slot` of the RF chip's calibration-support operations with two
  // records; false when the slot is empty.
  bool (*cal_support)(uint32_t slot, void* a, void* b);
  // The run entry of calibration type 21, the PHY's power-detector bias
  // calibration (input: a halphy_cal_module_in, its phy index the flags).
  uint32_t (*pdadc_bias_cal)(void* in, void* out, uint32_t type);
  // Backup/restore slot 1 (a, b): its result, 2 when the slot is empty.
  uint32_t (*bkp_op1)(uint32_t a, uint32_t b);
  // The RF chip variant (efuse slot 4).
  uint32_t (*chip_variant)(void);
  // The PHY's TPC calibration module (calibration type 19) and the module
  // function of the memory-DPD record: each returns 1.
  uint32_t (*tpc_cal_module)(halphy_phy_handle* phy);
  uint32_t (*module_ready)(void);
};
void halphy_cal_register_ops(const halphy_cal_ops* ops);

// One calibration pass of `phy` in context `ctx`: 8 success, 1 a
// calibration failed, 9 no table (a context above 9, or 11, which only
// refreshes the database pointers).
uint32_t halphy_cal_sm_Run(halphy_phy_handle* phy, uint32_t ctx);
// The cold-boot pass: context 3, then idle; the pass's status.
uint32_t halphy_cal_ColdBootCal(halphy_phy_handle* phy);
// Builds the table of `ctx` (0 to 9) and executes it; null above 9.
calSmEntry* generateCalSmTable(halphy_phy_handle* phy, uint32_t ctx);
void genCalTable(halphy_phy_handle* phy, uint32_t ctx, uint32_t index, uint32_t type, calSmEntry* entry);
// Executes a table: 9 for a null table, else 8 when the last entry that
// ran succeeded and 1 otherwise.
uint32_t cal_SM_Main(halphy_phy_handle* phy, calSmEntry* table);
void ColdBootPlatformTransientStateReq(halphy_phy_handle* phy, uint32_t type, uint32_t start);
void ColdBootCalProfile(uint32_t type, uint32_t start);
void halphy_cal_InitMethodTables(void);
void halphy_cal_ApplyMode5Seq(halphy_phy_handle* phy, uint32_t ctx);
void halphy_cal_SwapSeq2484(uint8_t phy_id);
// 0 for 20 MHz phy modes, 1 for 40 MHz, 2 for any other.
uint32_t halphy_GetPhyModeBwClass(uint8_t phy_mode);
// The factory test's custom profile; false (nothing copied) for a slot
// outside 0 to HALPHY_CAL_CUSTOM_SLOTS - 1.
bool halphy_cal_SetCustomCalProfile(const uint8_t header[36], uint32_t slot, uint32_t w0, uint32_t w1, uint32_t w2,
                                    uint32_t w3, const uint8_t t0[120], const uint8_t t1[120], const uint8_t t2[128],
                                    const uint8_t t3[128]);
// The factory test's NF calibration-data set: not supported; changes
// nothing and returns 0 (unsupported).
uint32_t halphy_cal_NfCalDataSetCmd(void);
// Releases the result-table slot of `phy` bound to `freq`.
void halphy_cal_RemapTable(uint8_t phy, uint16_t freq);
// The run-time records (the tables of contexts 0 to 9, the sequences, the
// custom profile slots, the requests) for tests and the factory test.
extern calSmEntry calSmTable[HALPHY_CAL_CONTEXTS][HALPHY_CAL_TABLE_LEN];
extern uint32_t calCtxSequence[HALPHY_CAL_CONTEXTS][HALPHY_CAL_SEQ_LEN];
extern uint8_t halphy_cal_custom_slots[HALPHY_CAL_CUSTOM_SLOTS][HALPHY_CAL_CUSTOM_SLOT_BYTES];
extern rxdco_cal_req halphy_cal_rxdco_req;     // types 4 and 18
// The host-shared records, taken from the platform on first use.
extern uint8_t* CalDBToHost;
extern uint8_t* halphy_cal_profile;

// The calibrations the framework calls (their own modules).
uint32_t rxdco_sm_run(void* req, void* out, uint32_t type);
uint32_t combCal_sm_run(void* req, void* out, uint32_t type);
// The run entry of type 3: the routine in type 3's module hook word, given
// the phy handle, and its result, or 0 (a failed calibration) while the
// word is empty. The framework never generates type 3, so only a direct call
// of the method table reaches it.
uint32_t combCal_type3_hook(void* phy, void* out, uint32_t type);
// The combined calibration's module function: ready, 1.
uint32_t combCal_module_ready(void);
uint32_t halphy_cal_sm_dpd_Run(void* phy, void* out, uint32_t type);
uint32_t halphy_cal_sm_mem_dpd_Run(void* phy, void* out, uint32_t type);
uint32_t halphy_adc_CalEntry(halphy_phy_handle* phy);
uint32_t halphy_dac_CalEntry(halphy_phy_handle* phy);
uint32_t halphy_rfa_CalEntry(halphy_phy_handle* phy);
uint32_t halphy_rfdet_CalEntry(halphy_phy_handle* phy);
uint32_t halphy_rfdet_TrimEntry(halphy_phy_handle* phy);
// The RF detector calibration of the phy's band: restores a stored result,
// else measures (up to three attempts) and records every transmit chain.
void halphy_rfdet_device_RunCal(halphy_phy_handle* phy);
// The RF detector's database operations on (band 0 5 GHz / 1 2 GHz, chain);
// 0 for a chain above 1 or another op.
enum : uint32_t {
  HALPHY_CAL_TYPE_RFDET = 16,
  HALPHY_RFDET_OP_RECORD = 1,    // 1
  HALPHY_RFDET_OP_RESTORE = 2,   // 1 when restored
  HALPHY_RFDET_OP_QUERY = 4,     // 1 when valid
};
uint32_t halphy_rfdet_device_CalDbOp(uint32_t op, uint32_t band, uint32_t chain);
// The ADC calibration of a phy's channel: restore, default settings or the
// engine run (module type 0).
void run_adc_cal(halphy_phy_handle* phy);
// The default settings of ADC select 0 or 1 (another select: nothing).
void write_optmized_adc_settings(uint8_t select);
// The 14 index registers of a select into vals[0..13] (nothing while the
// select's configuration bits 8-15 are not 0).
void readback_adc_calval(uint8_t select, uint16_t* vals);
// Writes the five weights of both groups of `select` from the 28 stored
// values (`vals` is the whole array); nothing when enable is 0.
void halphy_adc_RestoreAdcVals(uint32_t enable, uint8_t select, const uint16_t* vals);
void halphy_adc_WriteAdcIndexReg(uint8_t select, uint16_t value, uint8_t index);
// The transmit DAC sequence of the hardware version (the first eight runs).
void halphy_dac_device_DoCal(void);
// The ADC restore counter and the DAC run counter (never reset while running).
extern uint32_t halphy_adc_restore_count;
extern uint8_t halphy_dac_run_count;

// ---- the cold-boot calibration's timing record -----------------------------------------------
enum : uint32_t {
  HALPHY_CAL_TIMING_WORDS = 37 + 5 + 1,   // per calibrated channel, per step, total (us)
};
// The calibration subsystem's timing record (HALPHY_CAL_TIMING_WORDS words).
uint32_t* halphy_cal_timing_record(void);
// Copies the record of fixed source channels into target channels that have none.
void halphy_caldb_CopyMissingEntries(void);

// ---- what the PHY attach calls of calibration ---------------------------------------------------
// The database header's `curTemp` of `chain` minus its `tempOffset`; 0 while
// no database is shared or for a chain other than 0 and 1.
int16_t halphy_caldb_GetChainTempDelta(uint32_t chain);
// The PA-predistortion parameters of a phy from the board data (PHY device
// operation 28), once per phy at the MAC's initialisation, under the phy lock.
void halphy_paprd_device_InitParams(halphy_phy_handle* phy);
// Memory-DPD training: the computation on the memory-DPD thread (`index` 0
// there, 1 on any other thread), and the post-processing's end for a phy.
void halphy_paprd_ProcessMemDpdTraining(uint32_t index);
// The completion's database update of request `index`: the validation's result.
uint32_t halphy_paprd_MemDpdPostProcessDone(halphy_phy_handle* phy, uint32_t index);

#include "halphy/cal/halphy_caldb.h"
#include "halphy/cal/halphy_core_paprd.h"
