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

// ---- the cold-boot calibration's timing record -----------------------------------------------
enum : uint32_t {
  HALPHY_CAL_TIMING_WORDS = 37 + 5 + 1,   // per calibrated channel, per step, total (us)
};
// The calibration subsystem's timing record (HALPHY_CAL_TIMING_WORDS words).
uint32_t* halphy_cal_timing_record(void);
// Copies the record of fixed source channels into target channels that have none.
void halphy_caldb_CopyMissingEntries(void);
// PA predistortion: off on one PHY; a band's parameter of PHY `phy_index`.
void halphy_paprd_device_DisablePaprd(halphy_phy_handle* phy);
void halphy_paprd_SetBandParam(uint32_t phy_index, uint32_t band, uint32_t value);

// ---- what the PHY attach calls of calibration ---------------------------------------------------
// The database header's `curTemp` of `chain` minus its `tempOffset`; 0 while
// no database is shared or for a chain other than 0 and 1.
int16_t halphy_caldb_GetChainTempDelta(uint32_t chain);
// PA predistortion attach: the operation table and both phys' states.
void halphy_paprd_Attach(void);
// The PA-predistortion parameters of a phy from the board data (PHY device
// operation 28), once per phy at the MAC's initialisation, under the phy lock.
void halphy_paprd_device_InitParams(halphy_phy_handle* phy);

#include "halphy/cal/halphy_caldb.h"
