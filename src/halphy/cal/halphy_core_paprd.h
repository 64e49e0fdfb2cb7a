// PA predistortion (PAPRD, also DPD): the per-phy state and parameter
// records, the operation table through which the calibration run, the table
// computation and the chip PAPRD layer call each other, and the core's
// bookkeeping of a training run (next chain and table index, warm-up
// trainings, the evaluation of one memoryless training, loopback retries).
//
// The table's operations named halphy_paprd_device_* belong to the chip
// PAPRD layer above this library; it fills their slots (and the chip record
// below) from its own bind call at the PHY attach. An empty slot is skipped
// and gives the neutral value (0, nothing written).
#pragma once
#include <stddef.h>
#include <stdint.h>

struct halphy_phy_handle;

enum : uint32_t {
  HALPHY_PAPRD_PHYS = 2,
  HALPHY_PAPRD_CHAINS = 2,
  HALPHY_PAPRD_SLOTS = 2,              // channel slots
  HALPHY_PAPRD_TABLE_IDX = 8,          // table indices 0 to 7
  HALPHY_PAPRD_TABLE_IDX_NONE = 8,     // "no untrained index"
  HALPHY_PAPRD_POSITIONS = 4,          // table index AND 3
  HALPHY_PAPRD_TABLE_ENTRIES = 64,
  HALPHY_PAPRD_BINS = 63,              // capture bins 1 to 63
  HALPHY_PAPRD_CAPTURE_WORDS = 64,     // one array of the capture buffer
  HALPHY_PAPRD_CAPTURE_ARRAYS = 4,
  HALPHY_PAPRD_OPS = 44,
  HALPHY_PAPRD_TYPE_DPD = 13,
  HALPHY_PAPRD_TYPE_MEM_DPD = 14,
  HALPHY_PAPRD_BAND_2G = 0,
  HALPHY_PAPRD_BAND_5G = 1,
  HALPHY_PAPRD_BAND_INVALID = 2,
  HALPHY_PAPRD_CUR_SLOT_NONE = 0xFF,
  HALPHY_PAPRD_NO_QUALITY = 100000,    // lastQuality when nothing was accepted
  HALPHY_PAPRD_QUALITY_OVERDRIVEN = 999,
  HALPHY_PAPRD_LB_RX_GAIN_UNSET = 99,
  HALPHY_PAPRD_LB_RETRY_LIMIT = 5,     // counted loopback retries of a run
  HALPHY_PAPRD_RETRIES = 5,            // training retries of a run
  HALPHY_PAPRD_RETRIES_BOARD_FLAG = 13,
  HALPHY_PAPRD_DAC_RETRY_LIMIT = 2,
  HALPHY_PAPRD_PARAMS_BYTES = 188,
  HALPHY_PAPRD_PARAMS2_BYTES = 184,
  HALPHY_PAPRD_LAST_IDX_NONE = 0xFF,   // initial value of the warm check's index byte
};

// Calibration state machine states (smState).
enum : uint32_t {
  PAPRD_CAL_SM_SETUP = 0,
  PAPRD_CAL_SM_SEND_TRAINING = 2,
  PAPRD_CAL_SM_CAPTURE = 3,
  PAPRD_CAL_SM_TEARDOWN_TRAINING = 4,
  PAPRD_CAL_SM_IDLE = 5,
  PAPRD_CAL_SM_DONE = 6,
};

// The lower MAC's training-frame transmit service: (the 13-byte training
// request, byte 12 the phy id; 0) -> 0 once the frame's completion was
// signalled.
enum : uint32_t { HALPHY_PAPRD_TRAIN_REQ_BYTES = 13, HALPHY_PAPRD_TRAIN_REQ_PHY = 12 };
typedef uint32_t (*halphy_paprd_xmit_training_fn)(void* request, uint32_t arg);

// The per-phy PAPRD state (one record per phy, zeroed and initialised at attach).
struct halphy_paprd_state {
  uint32_t enable;                      // enable value of the current band; 0 off
  uint32_t enable2g, enable5g;
  halphy_paprd_xmit_training_fn xmitTrainingCb;
  uint16_t slotFreq[HALPHY_PAPRD_SLOTS];  // MHz; both 0: no channel slot configured
  uint8_t curSlot;                      // 0xFF after initialisation
  uint16_t curFreq;
  uint32_t smState;                     // PAPRD_CAL_SM_*
  uint32_t tableGain[HALPHY_PAPRD_SLOTS][HALPHY_PAPRD_CHAINS][HALPHY_PAPRD_TABLE_IDX];
  uint32_t table[HALPHY_PAPRD_SLOTS][HALPHY_PAPRD_CHAINS][HALPHY_PAPRD_TABLE_ENTRIES];
  uint32_t runTime;                     // ms: start of a run, then its duration
  uint16_t trainPollDelayUs;
  uint16_t chainMask;
  uint8_t curChain, curIdx;
  uint32_t lastGain[HALPHY_PAPRD_SLOTS][HALPHY_PAPRD_CHAINS];
  uint8_t trainByteA[HALPHY_PAPRD_SLOTS][HALPHY_PAPRD_CHAINS];
  uint8_t trainByteB[HALPHY_PAPRD_SLOTS][HALPHY_PAPRD_CHAINS];
  uint8_t slotAux[HALPHY_PAPRD_SLOTS];
  uint32_t tableDone[HALPHY_PAPRD_SLOTS];
  uint8_t resultA, resultB;             // training result bytes, copied when accepted; nothing sets them
  uint32_t lastQuality;                 // 100000 when none
  uint32_t slotComplete[HALPHY_PAPRD_SLOTS];
  uint8_t trainedBits[HALPHY_PAPRD_SLOTS][HALPHY_PAPRD_CHAINS];  // bit = table index
  uint8_t slotRestart[HALPHY_PAPRD_SLOTS];
  uint8_t packedResult[HALPHY_PAPRD_SLOTS][HALPHY_PAPRD_CHAINS];
  uint16_t trainFrames;
  uint32_t gainFail;
  uint32_t hwSearchSqTiming;
  int8_t fixedGainMode;
  uint8_t fixedGainIdx;
  uint8_t fixedPaCfg;
  int8_t fixedDacGain;
  uint32_t singleTable;                 // only table index 0 is trained
  uint32_t lbFailPending;
  uint8_t retryCount;
  uint32_t runEnded;
  uint8_t lbFailBits[HALPHY_PAPRD_SLOTS][HALPHY_PAPRD_CHAINS];
  uint32_t useFixedBins;
  uint8_t trainFlags[HALPHY_PAPRD_CHAINS][HALPHY_PAPRD_TABLE_IDX];
  uint8_t warmCount, warmMax;
  uint32_t warmFlag;
  uint16_t quality[HALPHY_PAPRD_CHAINS * HALPHY_PAPRD_POSITIONS];  // chain x 4 + (index AND 3)
  int16_t dcI, dcQ;
  int16_t agc2Pwr;
  uint8_t sqIdx;
  uint8_t rxGainRead;
  uint8_t maxIdx;
  uint32_t ssGain[HALPHY_PAPRD_CHAINS * HALPHY_PAPRD_POSITIONS];
  uint32_t savedCtrl[4];
  uint8_t lbRetryCount, lbRetryActive;
  uint32_t trainFailed;
  uint8_t chainResult[HALPHY_PAPRD_CHAINS];
  uint32_t rxGainAdjusted;
  int8_t lbRxGain[HALPHY_PAPRD_CHAINS * HALPHY_PAPRD_POSITIONS];  // 99: not yet set
  uint8_t rxGainAdjIdx, rxGainAdjCount;
  uint32_t paprdType;                   // 13 or 14
  uint8_t memDpdMode;
  uint8_t threadScheduled;
  uint8_t memlessRestoredBits[HALPHY_PAPRD_CHAINS];
  uint32_t memlessRestored;
  int8_t dacGainLimit;
  int16_t newDacGain;
  int16_t curDacGain;
  uint32_t reCalLower, reCalHigher;
  uint8_t dacRetryCount;
  uint32_t dacRetryPending;
  uint32_t memCapErrors;
  uint32_t memDpdAbort;
};

// The per-phy PAPRD parameter record, 188 bytes, filled from the board data
// (board-data operation 20) by the chip layer's parameter initialisation;
// fields still 0 then take their defaults.
struct halphy_paprd_params {
  uint8_t trainLevelCfg;
  uint8_t trainPwrCfg;
  uint8_t qualityLimit;                 // default 120
  uint8_t qualityLimitAux;              // the byte after qualityLimit, default 20
  uint8_t trainParam2g[2], trainParam5g[2];  // defaults 63, 0
  uint8_t ampCutPct2g, phaseCutPct2g;   // defaults 25, 15
  uint8_t ampCutPct5g, phaseCutPct5g;   // defaults 15, 15
  uint8_t logFlags;
  uint8_t maxCalAttempts;               // default 3
  uint8_t warmTrainings;                // default 1
  uint8_t memMaxAttempts;               // always 6
  uint32_t cfgRegVal[4];
  uint32_t dpdEnable2g, dpdEnable5g;
  uint32_t debugDump;
  int8_t dacGain2g[4], dacGain5g[4];
  int8_t trainLevel2g, trainLevel5g;
  int8_t warmDacGain2g[4], warmDacGain5g[4];
  uint8_t pad0[2];
  uint32_t memDpdEnable2g, memDpdEnable5g;
  int8_t memTapSpacing2g[3], memTapSpacing5g[3];
  uint8_t pad1[2];
  uint32_t memKernelMask2g[2], memKernelMask5g[2];
  uint8_t memRxIqMask2g[2], memRxIqMask5g[2];
  uint8_t memQualityLimit2g, memQualityLimit5g;
  int8_t nmseLimit2g, nmseLimit5g;      // default -20
  uint8_t memSelfEql2g[2], memSelfEql5g[2];
  int8_t memPostDpdScaling2g[2], memPostDpdScaling5g[2];
  int8_t memDacGain2g[4], memDacGain5g[4];
  uint8_t dacAdaptOnWarm;
  uint8_t dacAdapt2g, dacAdapt5g;
  int8_t maxComprA2g, maxComprA5g;
  int8_t maxComprB2g, maxComprB5g;
  int8_t minComprB2g, minComprB5g;
  int8_t maxDacGainA2g, maxDacGainA5g, maxDacGainB2g, maxDacGainB5g;
  uint8_t reserved[55];
};
static_assert(sizeof(halphy_paprd_params) == HALPHY_PAPRD_PARAMS_BYTES, "the PAPRD parameter record is 188 bytes");
static_assert(offsetof(halphy_paprd_params, cfgRegVal) == 16 && offsetof(halphy_paprd_params, memDpdEnable2g) == 64 &&
                  offsetof(halphy_paprd_params, memKernelMask2g) == 80,
              "the word fields of the PAPRD parameter record are aligned");

// The second per-phy parameter record, 184 bytes (board-data operation 13):
// the training-path word and five pairs of mode parameter groups (2 GHz
// modes 0 and 1, 5 GHz modes 0, 1 and 2).
enum : uint32_t { HALPHY_PAPRD_MODE_PAIRS = 5, HALPHY_PAPRD_MODE_GROUP_BYTES = 18 };
struct halphy_paprd_params2 {
  uint32_t trainPathCfg;
  uint8_t modeGroup[HALPHY_PAPRD_MODE_PAIRS][2][HALPHY_PAPRD_MODE_GROUP_BYTES];
};
static_assert(sizeof(halphy_paprd_params2) == HALPHY_PAPRD_PARAMS2_BYTES, "the second PAPRD record is 184 bytes");

// Loopback diagnostics of a run: 2 x 4 records (chain, then index AND 3).
struct halphy_paprd_loopback_info {
  uint32_t failed;
  uint8_t rxGain;
  uint8_t maxIdx;
  uint8_t rxGainStepDb;
  uint8_t sqIdx;
  uint16_t quality;
  uint16_t dcI;
  uint16_t dcQ;
  uint16_t agc2Pwr;
};

// ---- the operation table (44 slots) ----------------------------------------------------------
struct halphy_paprd_ops_t {
  void (*SetupChains)(halphy_phy_handle* phy, uint32_t p0, uint32_t p1);                          // 0
  uint32_t (*XmitTrainingFrame)(halphy_phy_handle* phy);                                           // 1
  uint32_t (*WaitTrainingDone)(halphy_phy_handle* phy, uint32_t elapsed);                          // 2
  uint32_t (*EvalTraining)(halphy_phy_handle* phy);                                                // 3
  void (*Empty4)(void);                                                                            // 4
  void (*StopTraining)(halphy_phy_handle* phy);                                                    // 5
  void (*ForceTxGain)(halphy_phy_handle* phy, uint8_t dacGain, uint32_t gainIdx, uint32_t tag,
                      uint32_t chain);                                                             // 6
  void (*CaptureTraining)(halphy_phy_handle* phy);                                                 // 7
  uint32_t (*FitTable)(halphy_phy_handle* phy, uint32_t ignored, uint32_t* x, uint32_t* y, int32_t* theta,
                       uint8_t* valid, int16_t* phaseOut, int16_t maxIdx, uint8_t ampPct, uint8_t phasePct,
                       uint32_t* gainOut, uint32_t* tableOut);                                     // 8
  void (*SelectNextTable)(halphy_phy_handle* phy);                                                 // 9
  void (*SetupTraining)(halphy_phy_handle* phy, uint32_t arg);                                     // 10
  void (*WriteMemDpdCoeffs)(halphy_phy_handle* phy, uint32_t chain, uint32_t gainWord, uint32_t gainIdx,
                            uint32_t paCfg, uint32_t unused);                                      // 11
  void (*SetTrainingTxGain)(halphy_phy_handle* phy, uint32_t chain, uint32_t tableIdx);            // 12
  void (*GetTxGainIdx)(halphy_phy_handle* phy, uint32_t tag, uint32_t ignored, uint16_t* gainIdx,
                       uint16_t* paCfg);                                                           // 13
  void (*ComputeBinStats)(halphy_phy_handle* phy, const uint32_t* words1, const uint32_t* words2,
                          const uint32_t* words3, uint32_t threshold, uint32_t* xOut, uint32_t* yOut,
                          int32_t* thetaOut, uint8_t* validOut, int16_t* maxIdx);                  // 14
  uint32_t (*IsSlotComplete)(halphy_phy_handle* phy);                                              // 15
  void (*ConfigTraining)(halphy_phy_handle* phy);                                                  // 16
  void (*ReadCaptureBins)(halphy_phy_handle* phy, uint32_t* words1, uint32_t* words2, uint32_t* words3);  // 17
  uint16_t (*GetTrainingQuality)(halphy_phy_handle* phy, const uint32_t* words1, const uint32_t* words2,
                                 const uint32_t* words3);                                          // 18
  uint32_t (*ComputeTable)(halphy_phy_handle* phy, uint32_t* buffer, uint32_t* gainOut);           // 19
  uint8_t (*PackTrainResult)(halphy_phy_handle* phy, uint32_t chain);                              // 20
  void (*ConfigTrainingLevels)(halphy_phy_handle* phy);                                            // 21
  uint8_t (*FindUntrainedIdx)(halphy_phy_handle* phy, uint32_t chain, uint32_t first, uint32_t last);  // 22
  void (*GetTableIdxRange)(halphy_phy_handle* phy, uint8_t* first, uint8_t* last);                 // 23
  void (*ComputeSmallSignalGain)(halphy_phy_handle* phy, const uint32_t* x, const uint32_t* y,
                                 int16_t* maxIdx, uint32_t* gainOut, uint32_t* out8);              // 24
  int32_t (*RoundDiv)(int32_t num, int32_t den);                                                   // 25
  void (*InitPhyState)(halphy_paprd_state* state);                                                 // 26
  uint32_t (*ReturnZero27)(void);                                                                  // 27
  void (*InitParams)(halphy_phy_handle* phy);                                                      // 28
  uint32_t (*GetBandFromFreq)(uint32_t freq);                                                      // 29
  void (*LoadTrainingGainTable)(halphy_phy_handle* phy);                                           // 30
  void (*SetTrainingRxGain)(halphy_phy_handle* phy);                                               // 31
  void (*Empty32)(void);                                                                           // 32
  void (*InitTrainingRegs)(halphy_phy_handle* phy);                                                // 33
  void (*SetTrainingPathEnable)(halphy_phy_handle* phy, uint32_t flag);                            // 34
  void (*ReceiveModeParams)(halphy_phy_handle* phy, const uint8_t* groupA, const uint8_t* groupB); // 35
  void (*ConfigLoopbackFields)(halphy_phy_handle* phy, uint32_t value);                            // 36
  void (*ApplyModeParams)(halphy_phy_handle* phy);                                                 // 37
  uint32_t (*StartChannelSlot)(halphy_phy_handle* phy, uint16_t freq);                             // 38
  void (*ApplyBandTrainParams)(halphy_phy_handle* phy, uint32_t ignored);                          // 39
  uint32_t (*RestartChannelSlot)(halphy_phy_handle* phy, uint16_t freq);                           // 40
  uint32_t (*CheckWarmTraining)(halphy_phy_handle* phy);                                           // 41
  uint32_t (*ResetRun)(halphy_phy_handle* phy);                                                    // 42
  uint32_t (*GetChainResults)(halphy_phy_handle* phy, uint8_t result[2]);                          // 43
};
static_assert(sizeof(halphy_paprd_ops_t) == HALPHY_PAPRD_OPS * sizeof(void*), "the PAPRD table has 44 slots");
// The one table (core slots filled; the chip layer fills its own) and the
// pointer every PAPRD function reads, set by halphy_paprd_Attach.
extern halphy_paprd_ops_t halphy_paprd_ops;
extern halphy_paprd_ops_t* g_halphy_paprd_ops;

// ---- what the core needs of the PHY layer and the chip PAPRD layer above ---------------------
// Registered by the chip layer at the PHY attach (halphy_paprd_register_chip_ops;
// null clears). Each wrapper names its neutral value when nothing is registered.
struct halphy_paprd_chip_ops {
  void (*lock_phy)(uint8_t phy_id);
  void (*unlock_phy)(uint8_t phy_id);
  // True while the calling thread holds the phy lock (halphy_phy_lock_held).
  bool (*lock_held)(uint8_t phy_id);
  // The PHY mode bits of the phy (halphy_reset_device_GetPhyModeBits).
  uint32_t (*phy_mode_bits)(halphy_phy_handle* phy);
  // The board's PAPRD flag (halphy_bdf_IsPaprdBoardFlagSet).
  uint32_t (*paprd_board_flag)(void);
  // The chip layer's control-register operations.
  uint32_t (*CheckPaprdState)(halphy_phy_handle* phy);
  void (*ResetPaprdCtrl)(halphy_phy_handle* phy);
  void (*DisablePaprd)(halphy_phy_handle* phy);
  void (*DumpCtrlRegs)(halphy_phy_handle* phy);
  uint8_t (*GetTableIdx)(halphy_phy_handle* phy, uint32_t chain);
  void (*SetBbWatchdog)(halphy_phy_handle* phy, uint32_t disable);
};
void halphy_paprd_register_chip_ops(const halphy_paprd_chip_ops* ops);
extern const halphy_paprd_chip_ops* g_halphy_paprd_chip_ops;
// Wrappers: nothing registered: no lock, mode bits 0, board flag 0, state
// check 2 (PAPRD does not apply), nothing written, table bits 0.
void halphy_paprd_chip_lock(const halphy_phy_handle* phy);
void halphy_paprd_chip_unlock(const halphy_phy_handle* phy);
// True while the calling thread holds the phy lock; true as well while no
// chip record is registered (then there is no lock to hold).
bool halphy_paprd_chip_lock_held(const halphy_phy_handle* phy);
uint32_t halphy_paprd_chip_phy_mode_bits(halphy_phy_handle* phy);
uint32_t halphy_paprd_chip_board_flag(void);
uint32_t halphy_paprd_chip_CheckPaprdState(halphy_phy_handle* phy);
void halphy_paprd_chip_ResetPaprdCtrl(halphy_phy_handle* phy);
void halphy_paprd_chip_DisablePaprd(halphy_phy_handle* phy);
void halphy_paprd_chip_DumpCtrlRegs(halphy_phy_handle* phy);
uint8_t halphy_paprd_chip_GetTableIdx(halphy_phy_handle* phy, uint32_t chain);
void halphy_paprd_chip_SetBbWatchdog(halphy_phy_handle* phy, uint32_t disable);

// ---- per-phy records --------------------------------------------------------------------------
extern halphy_paprd_state halphy_paprd_states[HALPHY_PAPRD_PHYS];
extern halphy_paprd_params halphy_paprd_param_recs[HALPHY_PAPRD_PHYS];
extern halphy_paprd_params2 halphy_paprd_param2_recs[HALPHY_PAPRD_PHYS];
extern halphy_paprd_loopback_info halphy_paprd_loopback[HALPHY_PAPRD_CHAINS * HALPHY_PAPRD_POSITIONS];
// The table index of the last warm check, shared by both phys (0xFF initially).
extern uint8_t halphy_paprd_last_warm_idx;
// The training-error word: the completion status of the last training
// frame, written by the lower MAC's transmit completion; non-zero: failed.
extern uint32_t halphy_paprd_train_error;
uint32_t halphy_paprd_GetTrainError(void);
void halphy_paprd_SetTrainError(uint32_t value);

// The phy id of a handle (its first byte; a null handle or an id above 1
// gives phy 0) and the records of a phy.
uint8_t halphy_paprd_PhyId(const halphy_phy_handle* phy);
halphy_paprd_state* halphy_paprd_GetState(const halphy_phy_handle* phy);
halphy_paprd_state* halphy_paprd_GetStateById(uint32_t phy_id);
halphy_paprd_params* halphy_paprd_GetParams(const halphy_phy_handle* phy);
halphy_paprd_params* halphy_paprd_GetParamsById(uint32_t phy_id);
halphy_paprd_params2* halphy_paprd_GetParams2(const halphy_phy_handle* phy);
halphy_paprd_params2* halphy_paprd_GetParams2ById(uint32_t phy_id);
// The debug fields of a phy's parameters (the `debugDump` word and the
// `logFlags` byte), which the PHY debug command saves and sets.
void halphy_paprd_GetDebugParams(uint32_t phy_id, uint32_t* debug_dump, uint8_t* log_flags);
void halphy_paprd_SetDebugParams(uint32_t phy_id, uint32_t debug_dump, uint8_t log_flags);
// Index of (chain, table index) in the per-chain arrays of four entries.
inline uint32_t halphy_paprd_pos(uint32_t chain, uint32_t idx) {
  return (chain & 1) * HALPHY_PAPRD_POSITIONS + (idx & (HALPHY_PAPRD_POSITIONS - 1));
}

// ---- the core's operations ------------------------------------------------------------------
// Attach: installs the table, zeroes both states and initialises them.
void halphy_paprd_Attach(void);
void halphy_paprd_InitPhyState(halphy_paprd_state* state);
// 0 for 2412-2484 MHz, 1 for 4915-5890 MHz, else 2 (logged).
uint32_t halphy_paprd_GetBandFromFreq(uint32_t freq);
// floor(num / den + 1/2) for a positive den; 0 for den 0.
int32_t halphy_paprd_RoundDiv(int32_t num, int32_t den);
void halphy_paprd_GetTableIdxRange(halphy_phy_handle* phy, uint8_t* first, uint8_t* last);
uint8_t halphy_paprd_FindUntrainedIdx(halphy_phy_handle* phy, uint32_t chain, uint32_t first, uint32_t last);
void halphy_paprd_SelectNextTable(halphy_phy_handle* phy);
uint32_t halphy_paprd_IsSlotComplete(halphy_phy_handle* phy);
uint32_t halphy_paprd_CheckWarmTraining(halphy_phy_handle* phy);
uint32_t halphy_paprd_EvalTraining(halphy_phy_handle* phy);
uint8_t halphy_paprd_PackTrainResult(halphy_phy_handle* phy, uint32_t chain);
uint32_t halphy_paprd_ResetRun(halphy_phy_handle* phy);
uint32_t halphy_paprd_GetChainResults(halphy_phy_handle* phy, uint8_t result[2]);
uint32_t halphy_paprd_StartChannelSlot(halphy_phy_handle* phy, uint16_t freq);
uint32_t halphy_paprd_RestartChannelSlot(halphy_phy_handle* phy, uint16_t freq);
void halphy_paprd_ApplyBandTrainParams(halphy_phy_handle* phy, uint32_t ignored);
void halphy_paprd_ApplyModeParams(halphy_phy_handle* phy);
// Counts a loopback retry after an accepted training (ends the retry pass after five).
void halphy_paprd_CountLoopbackRetry(halphy_phy_handle* phy);
void halphyDpdUpdateLoopBackInfo(uint32_t phy_id, uint32_t chain);
void halphyDpdMarkLoopBackFailure(uint32_t phy_id);
// A per-band enable value from the WAL (band 0 -> enable2g, else enable5g).
void halphy_paprd_SetBandParam(uint32_t phy_id, uint32_t freq, uint32_t value);
// The enable value of DPD (13) or memory DPD (14) for the band of the phy's channel.
uint32_t halphy_paprd_IsEnabledForBand(uint32_t phy_id, uint32_t type);
uint32_t halphy_paprd_IsMemDpdSuppressed(void);
uint32_t halphy_paprd_GetMaxRetries(void);
// The memory-DPD abort flag and attempt limit of the phy's state and parameters.
uint32_t halphy_paprd_GetMemDpdAbort(const halphy_phy_handle* phy);
uint32_t halphy_paprd_GetMemMaxAttempts(const halphy_phy_handle* phy);

// The attempt count of chain `chain`'s current caldb entry of `type` (13 or
// 14); 0 without an entry.
uint32_t halphy_paprd_GetCalAttempts(uint32_t phy_id, uint32_t type, uint32_t chain);
// The valid-table byte of the chain's current memory-DPD caldb entry.
uint32_t halphy_paprd_GetMemDpdValidBits(uint32_t phy_id, uint32_t chain);

// ---- operations of the table computation and the calibration run -----------------------------
// The RX gain step S(n) = round(20 log10(45 / n)) in dB (S(0) = S(1) = 33;
// n above 63 reads S(63)).
int8_t halphy_paprd_RxGainStepDb(uint32_t n);
uint32_t halphy_paprd_ComputeTable(halphy_phy_handle* phy, uint32_t* buffer, uint32_t* gainOut);
void halphy_paprd_ComputeBinStats(halphy_phy_handle* phy, const uint32_t* words1, const uint32_t* words2,
                                  const uint32_t* words3, uint32_t threshold, uint32_t* xOut, uint32_t* yOut,
                                  int32_t* thetaOut, uint8_t* validOut, int16_t* maxIdx);
uint32_t halphy_paprd_FitTable(halphy_phy_handle* phy, uint32_t ignored, uint32_t* x, uint32_t* y, int32_t* theta,
                               uint8_t* valid, int16_t* phaseOut, int16_t maxIdx, uint8_t ampPct, uint8_t phasePct,
                               uint32_t* gainOut, uint32_t* tableOut);
void halphy_paprd_ComputeSmallSignalGain(halphy_phy_handle* phy, const uint32_t* x, const uint32_t* y,
                                         int16_t* maxIdx, uint32_t* gainOut, uint32_t* out8);
// The loopback RX gain correction for `n` valid bins (force: also when the
// bins would not ask for one); 0 while the PAPRD board flag is clear.
uint32_t halphy_paprd_AdjustLoopbackRxGain(halphy_phy_handle* phy, uint8_t n, bool force);
// The setup step of the calibration state machine.
void halphy_paprd_SetupTraining(halphy_phy_handle* phy, uint32_t arg);
// The calibration state machine's one run from smState back to idle (the
// caller holds the phy lock); used by the channel slots.
void halphy_paprd_StartMemDpdCal(halphy_phy_handle* phy);

// The memory-DPD evaluation of one training (memory DPD): 1 evaluated
// (or handed to the memory-DPD thread), 0 failed.
uint32_t halphy_paprd_EvalMemDpdTraining(halphy_phy_handle* phy);
