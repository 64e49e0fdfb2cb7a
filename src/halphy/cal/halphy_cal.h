// PHY calibration: the calls the platform makes into it.
#pragma once
#include <stdint.h>

// Status word of the PHY calibration context (0 when there is none).
uint32_t halphy_cal_status_word(void);

// ---- the calibration a channel change asks for ---------------------------------------------
struct halphy_phy_handle;
enum : uint32_t { HALPHY_CAL_CTX_NORMAL = 0, HALPHY_CAL_CTX_COLD_BOOT = 3, HALPHY_CAL_CTX_IDLE = 11 };
// The calibration calling context (HALPHY_CAL_CTX_*).
extern uint32_t halphy_cal_calling_context;
// Runs the calibration state machine of `phy` in calling context `ctx`.
void halphy_cal_sm_Run(halphy_phy_handle* phy, uint32_t ctx);
// Runs the calibration state machine in the cold-boot context, then sets
// the context to idle.
void halphy_cal_ColdBootCal(halphy_phy_handle* phy);
// Writes the calibration time the 20-byte channel record needs now into
// *out (left alone when none is due).
void combCalReqTimeToCal(const void* chan, uint32_t* out);

// ---- the cold-boot calibration's database -----------------------------------------------------
enum : uint32_t {
  HALPHY_CALDB_PHYS = 2,
  HALPHY_CALDB_ENTRIES = 37,          // entries 0 to 36 (the cold-boot ranges 0-15, 16-30, 31-36)
  HALPHY_CALDB_REC_BYTES = 1040,
  HALPHY_CALDB_STATUS_TABLES = 2,
  HALPHY_CALDB_CHAN_ROWS = 47,        // channel rows of the host's status block
  HALPHY_CALDB_STATUS_TYPES = 6,
  HALPHY_CALDB_HOST_BYTES = 1128,     // {u16 [type][row]} per PHY
  HALPHY_CAL_TIMING_WORDS = 37 + 5 + 1,   // per calibrated channel, per step, total (us)
};
// The database: a record per PHY and entry with two status tables (0: not
// valid), the per-channel status bytes, the calibration timing record and
// the calibration-status block for the host (null while there is none).
struct halphy_caldb_t {
  uint8_t rec[HALPHY_CALDB_PHYS][HALPHY_CALDB_ENTRIES][HALPHY_CALDB_REC_BYTES];
  uint8_t status[HALPHY_CALDB_STATUS_TABLES][HALPHY_CALDB_PHYS][HALPHY_CALDB_ENTRIES];
  uint8_t chan_status[HALPHY_CALDB_PHYS][HALPHY_CALDB_CHAN_ROWS][HALPHY_CALDB_STATUS_TYPES];
  uint32_t* timing;
  uint8_t* host_status;
};
extern halphy_caldb_t halphy_caldb;
// The calibration subsystem's timing record (HALPHY_CAL_TIMING_WORDS words).
uint32_t* halphy_cal_timing_record(void);
// Runs the cold-boot calibration of `type` over the database entries of a
// range (`sub_band`) that are not yet done.
void halphy_cal_ColdBootCalRange(uint32_t type, uint32_t sub_band, uint32_t flag);
// Copies the record of fixed source channels into target channels that have none.
void halphy_caldb_CopyMissingEntries(void);
// PA predistortion: off on one PHY; a band's parameter of PHY `phy_index`.
void halphy_paprd_device_DisablePaprd(halphy_phy_handle* phy);
void halphy_paprd_SetBandParam(uint32_t phy_index, uint32_t band, uint32_t value);

// ---- what the PHY attach calls of calibration ---------------------------------------------------
// The calibration database memory (the platform's host-shared region 7),
// and the pointer the chip initialisation keeps it in.
void* halphy_caldb_GetMemory(void);
extern void* halphy_caldb_mem;
// The database header's `curTemp` of `chain` minus its `tempOffset`; 0 while
// no database is shared or for a chain other than 0 and 1.
int16_t halphy_caldb_GetChainTempDelta(uint32_t chain);
// Stamps `tempStampUs` of `chain` in the database header with the time now (us).
void halphy_caldb_StampTime(uint32_t chain);
// PA predistortion attach: the operation table and both phys' states.
void halphy_paprd_Attach(void);
// The PA-predistortion parameters of a phy from the board data (PHY device
// operation 28), once per phy at the MAC's initialisation, under the phy lock.
void halphy_paprd_device_InitParams(halphy_phy_handle* phy);

// ---- what the reset's calibration pass calls of calibration --------------------------------
// The database's bandwidth calibration masks and DPD valid masks (diagnostics).
void halphy_caldb_PrepareBwCalMasks(halphy_phy_handle* phy);
void halphy_caldb_InitDpdValidMask(halphy_phy_handle* phy);
// The temperature recalibration check: mode 0 cold boot, 1 mission pass, 2 periodic (no handle).
void halphy_caldb_CheckTempRecal(halphy_phy_handle* phy, uint32_t mode);
// Releases the result table bound to `freq`.
void halphy_cal_RemapTable(uint8_t phy, uint16_t freq);
// 0 when a memory-DPD attempt should be made on the current channel, 1 otherwise.
uint32_t halphy_caldb_MemDpdRetryCheck(halphy_phy_handle* phy);
// Non-zero when PA predistortion is enabled for the band query of the phy.
uint32_t halphy_paprd_IsEnabledForBand(uint32_t phy, uint32_t query);
