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
