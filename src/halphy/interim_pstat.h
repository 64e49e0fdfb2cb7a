// Knobs and records of the PHY interims the cold-boot calibration set-up
// and the ranging preparation call (interim_pstat.cpp); they go when the PHY
// layer lands.
#pragma once
#include <stdint.h>

#include "halphy/halphy_api.h"

enum : uint32_t { INTERIM_HALPHY_RTT_PHY_REGS = 0x3000 };
struct interim_halphy_pstat_state {
  uint32_t cal_feature_flags;          // knob
  uint8_t band_disabled[2];            // knob by PHY: bit 0 2.4 GHz, bit 1 5 GHz off
  uint8_t cal_timing;                  // knob
  // Ranging device records by PHY.
  uint32_t ctrl_bit2_forced[2];        // 1 while forced
  uint32_t prepared_captures[2];
  uint32_t strongest_fix[2], strongest_chain[2];
  uint32_t capture_mode[2];            // last mode set (0xff none)
  uint32_t rearms[2];
  uint32_t regs[2][INTERIM_HALPHY_RTT_PHY_REGS / 4];   // the registers RegRead and RegWrite reach
};
extern interim_halphy_pstat_state interim_halphy_pstat;
