// The calibration database: one host-shared record (`t_caldb_file`) of the
// results of the channel-dependent calibrations per chain and channel group
// (rfsub), the temperature state of the temperature-driven recalibration,
// the cal-done bitmap and the CLPC records; the current-entry tables the
// calibrations read and write through; and the scheduling queries on it.
//
// The PHY layer sits above calibration: what the database needs of it (a
// phy's channel and chain masks, the board data, temperatures) comes through
// the record it registers with halphy_caldb_register_ops.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct halphy_phy_handle;

enum : uint32_t {
  CALDB_FILE_BYTES = 639208,
  CALDB_HEADER_BYTES = 336,
  CALDB_CHAINS = 2,
  CALDB_RFSUBS = 47,            // normal record arrays: rfsubs 0 to 46
  CALDB_SG1_RFSUBS = 12,        // search-group-1 record arrays
  CALDB_CLPC_RFSUBS = 37,
  CALDB_ALT_GROUPS = 18,        // temperature-bin tables: alternative groups 0 to 17
  CALDB_BIN_SETS = 2,           // temperature-bin index k
  CALDB_IQ_BYTES = 480,
  CALDB_RXDCO_BYTES = 1040,
  CALDB_TXLO_BYTES = 160,
  CALDB_DPD_BYTES = 1132,
  CALDB_MEMDPD_BYTES = 1588,
  CALDB_CLPC_BYTES = 144,
  CALDB_RFDET_BYTES = 72,
  CALDB_ADC_VALS = 28,
  CALDB_REGION = 7,             // the platform's host-shared region of the database
  CALDB_NOT_FOUND = 0x3FFFFFFF, // the lookups' not-found rfsub
  CALDB_REUSE_TAKEN_OVER = 60,  // reuse count of data taken over from another rfsub
  CALDB_TO_HOST_BYTES = 1128,   // CalDBToHost: six sections of 188 bytes
  CALDB_TO_HOST_SECTIONS = 6,
  CALDB_TO_HOST_SECTION_BYTES = 188,
  CALDB_TO_HOST_CHAIN_BYTES = 94,
};

struct t_caldb_Iq { uint8_t b[CALDB_IQ_BYTES]; };
struct t_caldb_RxDcoNormal { uint8_t b[CALDB_RXDCO_BYTES]; };
struct t_caldb_TxLo { uint8_t b[CALDB_TXLO_BYTES]; };
struct t_caldb_DpdMemless { uint8_t b[CALDB_DPD_BYTES]; };
struct t_caldb_DpdMemory { uint8_t b[CALDB_MEMDPD_BYTES]; };
struct t_caldb_Clpc { uint8_t b[CALDB_CLPC_BYTES]; };

// The header (336 bytes; the fields the firmware uses, per chain).
struct t_caldb_header {
  uint8_t rsvd0[24];
  uint8_t calTempBin[CALDB_CHAINS];     // 24
  uint8_t curTempBin[CALDB_CHAINS];     // 26
  uint32_t tempStampUs[CALDB_CHAINS];   // 28
  int16_t curTemp[CALDB_CHAINS];        // 36
  int16_t calTemp[CALDB_CHAINS];        // 40
  uint8_t rsvd1[4];
  int8_t tempOffset[CALDB_CHAINS];      // 48
  uint8_t tempOffsetSet[CALDB_CHAINS];  // 50
  uint8_t rsvd2[12];
  uint32_t calDoneBitmap;               // 64
  uint8_t rsvd3[CALDB_HEADER_BYTES - 68];
};

struct t_caldb_file {
  t_caldb_header hdr;
  t_caldb_Iq txiq[CALDB_CHAINS][CALDB_RFSUBS];
  t_caldb_Iq rxiq[CALDB_CHAINS][CALDB_RFSUBS];
  t_caldb_RxDcoNormal rxdco[CALDB_CHAINS][CALDB_RFSUBS];
  t_caldb_TxLo txlo[CALDB_CHAINS][CALDB_RFSUBS];
  t_caldb_DpdMemless dpd[CALDB_CHAINS][CALDB_RFSUBS];
  t_caldb_DpdMemory memdpd[CALDB_CHAINS][CALDB_RFSUBS];
  t_caldb_RxDcoNormal rxdco_dtim[CALDB_CHAINS][CALDB_RFSUBS];
  t_caldb_Iq sg1_txiq[CALDB_CHAINS][CALDB_SG1_RFSUBS];
  t_caldb_Iq sg1_rxiq[CALDB_CHAINS][CALDB_SG1_RFSUBS];
  t_caldb_RxDcoNormal sg1_rxdco[CALDB_CHAINS][CALDB_SG1_RFSUBS];
  uint8_t unused0[24960];
  t_caldb_TxLo sg1_txlo[CALDB_CHAINS][CALDB_SG1_RFSUBS];
  uint8_t rfdet[2][CALDB_RFDET_BYTES];   // band 0 (5 GHz), band 1
  uint32_t adcStatus0;
  uint8_t unused1[28];
  uint32_t adcStatus1;
  uint8_t unused2[28];
  uint16_t adcVals[CALDB_ADC_VALS];
  // The CLPC records end the record: 37 of them fill it to its 639208 bytes.
  t_caldb_Clpc clpc[CALDB_CLPC_RFSUBS];
};
static_assert(sizeof(t_caldb_header) == CALDB_HEADER_BYTES && offsetof(t_caldb_header, calTempBin) == 24 &&
                  offsetof(t_caldb_header, curTempBin) == 26 && offsetof(t_caldb_header, tempStampUs) == 28 &&
                  offsetof(t_caldb_header, curTemp) == 36 && offsetof(t_caldb_header, calTemp) == 40 &&
                  offsetof(t_caldb_header, tempOffset) == 48 && offsetof(t_caldb_header, tempOffsetSet) == 50 &&
                  offsetof(t_caldb_header, calDoneBitmap) == 64,
              "the header fields sit where the host reads them");
static_assert(sizeof(t_caldb_file) == CALDB_FILE_BYTES, "the database is 639208 bytes");
static_assert(offsetof(t_caldb_file, txiq) == 336 && offsetof(t_caldb_file, rxiq) == 45456 &&
                  offsetof(t_caldb_file, rxdco) == 90576 && offsetof(t_caldb_file, txlo) == 188336 &&
                  offsetof(t_caldb_file, dpd) == 203376 && offsetof(t_caldb_file, memdpd) == 309784 &&
                  offsetof(t_caldb_file, rxdco_dtim) == 459056 && offsetof(t_caldb_file, sg1_txiq) == 556816 &&
                  offsetof(t_caldb_file, sg1_rxiq) == 568336 && offsetof(t_caldb_file, sg1_rxdco) == 579856 &&
                  offsetof(t_caldb_file, sg1_txlo) == 629776 && offsetof(t_caldb_file, rfdet) == 633616 &&
                  offsetof(t_caldb_file, adcStatus0) == 633760 && offsetof(t_caldb_file, adcStatus1) == 633792 &&
                  offsetof(t_caldb_file, adcVals) == 633824 && offsetof(t_caldb_file, clpc) == 633880,
              "the records sit where the host reads them");

// Record fields.
enum : uint32_t {
  CALDB_REC_STATUS = 0,          // u32: 1 holds valid data
  CALDB_REC_REUSE = 8,           // RX DC offset: u32 reuse count
  CALDB_DPD_ATTEMPTS = 4,        // DPD and memory DPD: u8 attempt count
  CALDB_DPD_BYTE13 = 13,
  CALDB_DPD_FLAGS = 28,          // memory DPD: u8 flag bits
  CALDB_COMB_DATA = 32,          // RX-IQ, TX-IQ and digital TX-LO data
  CALDB_TXLO_ANALOG_DATA = 96,
};

// calDoneBitmap bits.
enum : uint32_t {
  CALDB_DONE_TXIQ = 1u << 0,
  CALDB_DONE_RXIQ = 1u << 1,
  CALDB_DONE_RXDCO = 1u << 3,
  CALDB_DONE_RXDCO_DTIM = 1u << 4,
  CALDB_DONE_TXLO = 1u << 5,
  CALDB_DONE_DPD = 1u << 9,
  CALDB_DONE_MEMDPD = 1u << 10,
  CALDB_DONE_ALL = 1u << 15,
  CALDB_DONE_ADC = 1u << 16,
};

// Calibration types the database serves.
enum : uint32_t {
  CALDB_TYPE_TXLO = 2,
  CALDB_TYPE_RXDCO = 4,
  CALDB_TYPE_COMB = 5,
  CALDB_TYPE_DPD = 13,
  CALDB_TYPE_MEMDPD = 14,
  CALDB_TYPE_RXDCO_DTIM = 18,
  CALDB_TYPE_SCHED_DPD = 20,
};

// Need status.
enum : uint8_t { CALDB_NEED_VALID = 0, CALDB_NEED_CAL = 1, CALDB_NEED_REUSE = 3 };

// What the database needs of the PHY layer above it.
struct halphy_caldb_phy_info {
  uint32_t phy_id;
  uint32_t fcs_table;
  uint32_t phy_mode;            // of the phy's current channel
  uint16_t freq1, freq2;        // its centre frequencies
  uint32_t hw_mode;
};
struct halphy_caldb_ops {
  // The phy of a handle and its current channel.
  void (*phy_info)(const halphy_phy_handle* phy, halphy_caldb_phy_info* out);
  // The transmit and receive chain masks of a phy.
  void (*chain_masks)(uint32_t phy_id, uint32_t* tx, uint32_t* rx);
  // The board calibration feature word ("hwCalMask").
  uint32_t (*cal_flags)(void);
  // Both chains' temperatures in degrees C (the handle may be null).
  void (*temps)(halphy_phy_handle* phy, uint16_t out[2]);
  // The board-data image (null: none).
  const uint8_t* (*board)(void);
  // The RF chip id.
  uint32_t (*rf_chip)(void);
  // The handle of phy `id` (null: none).
  halphy_phy_handle* (*handle)(uint32_t id);
};
void halphy_caldb_register_ops(const halphy_caldb_ops* ops);
// What the registered record tells of a phy and its channel (zeros without one).
halphy_caldb_phy_info halphy_caldb_PhyInfo(const halphy_phy_handle* phy);

// What the calibrations of other folders give the database (Parts not
// built yet answer through interims).
extern uint8_t dpdForceUseMaster;
extern uint8_t forceUseMaster;
extern uint8_t dpdDone;
extern uint8_t memDpdDone;
// The PHY debug command's combined-calibration log flag.
extern uint32_t combcal_dbg_log_flag;
uint32_t halphy_paprd_IsMemDpdSuppressed(void);
uint32_t halphy_paprd_GetMemDpdAbort(const halphy_phy_handle* phy);
uint32_t halphy_paprd_GetMemMaxAttempts(const halphy_phy_handle* phy);
// Non-zero while the memory-DPD thread works on (centre MHz, bandwidth class).
uint32_t halphy_mem_dpd_BusyFor(uint16_t mhz, uint32_t bw);

// The database (null while the platform shares none) and the host's record.
extern t_caldb_file* halphy_caldb;
extern uint8_t* CalDBToHost;

// The host-shared region 7, or null when the platform gives none as large as the database.
t_caldb_file* halphy_caldb_GetMemory(void);

// ---- rfsub lookups and remaps
void halphy_caldb_find_rfsub(uint32_t group, uint32_t bw, uint16_t mhz, uint32_t* rfsub, uint32_t* band,
                             uint32_t* isDFS);
void halphy_caldb_FindRfsubSel0(uint32_t bw, uint16_t mhz, uint32_t* rfsub, uint32_t* band, uint32_t* isDFS);
void halphy_caldb_FindRfsubSel1(uint32_t bw, uint16_t mhz, uint32_t* rfsub, uint32_t* band, uint32_t* isDFS);
void halphy_caldb_FindRfsubForChan(uint32_t group, uint32_t bw, uint16_t mhz, uint32_t* rfsub, uint32_t* band,
                                   uint32_t* isDFS);
void halphy_caldb_FindRfsubForMode(uint32_t phy_mode, uint32_t bw, uint16_t freq1, uint32_t second, uint16_t freq2,
                                   uint32_t* rfsub, uint32_t* band, uint32_t* isDFS);
void halphy_caldb_FindRfsubForChain(uint32_t phy_mode, uint32_t alone, uint32_t chain, uint32_t bw, uint16_t freq1,
                                    uint16_t freq2, uint32_t* rfsub, uint32_t* band, uint32_t* isDFS);
uint32_t reMapRfSubForAltCalTable(uint32_t type, uint32_t chain_mask, uint32_t rfsub, uint32_t chain);
uint32_t reMapRfSubForScanChFromMaster(uint32_t rfsub);
void halphy_caldb_GetRfsubRange(uint32_t is2G, uint32_t bw, uint8_t* first, uint8_t* last);
int32_t halphy_caldb_RfsubToRangeIdx(uint32_t bw, uint32_t rfsub);
int32_t halphy_caldb_RangeIdxToRfsub(uint32_t bw, uint32_t idx);
// Bandwidth class of a phy mode: 0 20 MHz (and others), 1 40 MHz, 2 80 MHz and wider.
uint32_t halphy_caldb_BwClass(uint32_t phy_mode);

// ---- entries, need and done status
void halphy_caldb_SelectEntries(const halphy_phy_handle* phy, uint32_t type);
void halphy_caldb_GetCalNeedStatus(const halphy_phy_handle* phy, uint32_t chain_mask, uint8_t* status, uint32_t type);
void halphy_caldb_SetCalDoneStatus(uint32_t phy, uint32_t chain_mask, const uint8_t* results, uint32_t type);
void halphy_caldb_LatchCurEntries(uint32_t phy, uint32_t chain_mask, uint32_t type);
// DPD and memory DPD (13, 14): forgets the two previous-entry pointers of
// the phy's current result table, so that the next visit judges anew.
void halphy_caldb_ClearPrevEntries(uint32_t phy, uint32_t type);
void halphy_caldb_SetRxdcoEntryVal(const halphy_phy_handle* phy, uint32_t chain_mask, uint32_t value);
void halphy_caldb_GetRxdcoEntryVal(uint32_t phy, uint32_t chain_mask, uint16_t* value);
uint32_t halphy_caldb_CheckRxdcoEntries(uint32_t phy, uint32_t chain_mask, uint32_t type);
void halphy_caldb_GetCombCalStartAddrs(uint32_t phy, uint32_t chain, uint32_t analog, uint8_t** rxiq, uint8_t** txiq,
                                       uint8_t** txlo);
// The current record of an entry set (tests, diagnostics): RX DC offset
// (type 4/18, one set per slot), combined result j (type 5), DPD (13), memory DPD (14).
uint8_t* halphy_caldb_CurEntry(uint32_t phy, uint32_t slot, uint32_t chain, uint32_t type, uint32_t result);

// ---- DPD and memory DPD
void halphy_caldb_GetDpdEntryPtr(uint32_t phy, uint32_t slot, uint32_t chain, uint8_t** ptr);
void halphy_caldb_GetMemDpdEntryPtr(uint32_t phy, uint32_t slot, uint32_t chain, uint8_t** ptr);
void halphy_caldb_GetDpdEntryPtrSel2(uint32_t phy, uint32_t slot, uint32_t chain, uint8_t** ptr);
void halphy_caldb_GetDpdEntryPtrSel3(uint32_t phy, uint32_t slot, uint32_t chain, uint8_t** ptr);
void halphy_caldb_GetMemDpdEntryPtrSel4(uint32_t phy, uint32_t slot, uint32_t chain, uint8_t** ptr);
void halphy_caldb_GetMemDpdEntryPtrSel5(uint32_t phy, uint32_t slot, uint32_t chain, uint8_t** ptr);
void halphy_caldb_GetMemDpdEntryPtrSel6(uint32_t phy, uint32_t slot, uint32_t chain, uint8_t** ptr);
void halphy_caldb_GetMemDpdEntryPtrSel7(uint32_t phy, uint32_t slot, uint32_t chain, uint8_t** ptr);
uint32_t halphy_caldb_GetDpdEntryStatus(uint32_t phy, uint32_t chain, uint32_t type);
uint32_t halphy_caldb_GetDpdEntryByte13(uint32_t phy, uint32_t chain, uint32_t type);
void halphy_caldb_SetDpdEntryByte13(uint32_t phy, uint32_t chain, uint32_t value, uint32_t type);
uint32_t halphy_caldb_GetMemDpdEntryFlags(uint32_t phy, uint32_t chain);
void halphy_caldb_IncDpdAttempts(uint32_t phy, uint32_t chain, uint32_t type);
void halphy_caldb_IncEntryAttempts(uint8_t* record);
void halphy_caldb_SetMemDpdEntryFlag(uint32_t phy, uint32_t chain, uint32_t bit);
void halphy_caldb_MemDpdValidateFcs(uint8_t* record, uint32_t chain, uint32_t mhz);

// ---- CLPC
uint32_t halphy_get_caldb_clpc_error_status(uint32_t rfsub, uint32_t slot);
int16_t halphy_read_caldb_clpc_error(uint32_t rfsub, uint32_t i);
void halphy_caldb_ClearClpcErrorStatus(void);

// ---- cold boot and diagnostics
// The host report of one calibration (the calibration entry's type and mode).
struct calSmEntry;
void halphy_caldb_ReportCalDoneToHost(const halphy_phy_handle* phy, const calSmEntry* entry);
void halphy_cal_ColdBootCalRange(uint32_t is2G, uint32_t bw, uint32_t kind);
// Nearest valid range index of `i` in [first, last] of `bitmap` (-1: none).
int32_t halphy_caldb_NearestValidIdx(uint32_t bitmap, int32_t i, int32_t first, int32_t last);
// The cold-boot valid bitmaps of the RX DC-offset records (after the channel list).
void halphy_caldb_FillColdBootValidMasks(void);
extern uint32_t halphy_caldb_valid_bitmap[2][3][CALDB_CHAINS];   // [normal, DTIM][range][chain]
// CalDBToHost's stored-status bytes from the records' status words (cold-boot set-up).
void halphy_caldb_CopyStoredStatusToHost(void);
void halphy_caldb_PrepareBwCalMasks(const halphy_phy_handle* phy);
void halphy_caldb_InitDpdValidMask(const halphy_phy_handle* phy);
// Resets the current-entry and temperature-bin tables (a restart of the stack; tests).
void halphy_caldb_ResetState(void);
void halphy_caldb_ResetTempState(void);

// ---- scheduling and temperature recalibration
void halphy_caldb_CheckTempRecal(halphy_phy_handle* phy, uint32_t mode);
uint32_t halphy_caldb_IsCalTypeDue(uint32_t chain_mask, uint32_t chain, uint32_t type);
uint32_t halphy_caldb_UseMasterEntry(uint32_t chain_mask, uint32_t chain, uint32_t type);
// `chan` is the 16-byte channel descriptor (mhz, centre frequencies, phy mode at 8).
uint32_t combCalReqTimeToCal(const void* chan, uint32_t* caltime);
uint32_t halphy_caldb_MemDpdRetryCheck(halphy_phy_handle* phy);
uint32_t halphy_caldb_TempBin(int32_t t);
int8_t halphy_caldb_CompensateTemp(int32_t reading, uint32_t chain);
void halphy_caldb_SetCurBin(uint32_t bin, uint32_t chain);
void halphy_caldb_StampTime(uint32_t chain);
void halphy_caldb_UpdateTemps(uint32_t mask, const uint16_t readings[2]);
void halphy_caldb_SyncChainBins(halphy_phy_handle* phy);
void halphy_caldb_LogTempState(uint32_t chain);
// The temperature-bin index k of a chain (0 or 1).
uint32_t halphy_caldb_BinIndex(uint32_t chain);
// Temperature-bin tables (firmware memory).
uint8_t* halphy_caldb_BinRecord(uint32_t type, uint32_t k, uint32_t chain, uint32_t group);
