// Knobs and records of the interim definitions of this folder (interim.cpp)
// that tests read or set; they go with the definitions when PHY
// calibration lands.
#pragma once
#include <stdint.h>

#include "halphy/cal/halphy_cal.h"

// ---- Cold-boot calibration, range calibrations and calibration database

enum : uint32_t { INTERIM_HALPHY_CAL_FILES = 6 };
struct interim_halphy_cal_pstat_state {
  uint32_t copy_missing_calls;
  uint32_t file_bytes[INTERIM_HALPHY_CAL_FILES];   // sizes of the calibration files fetched
};
extern interim_halphy_cal_pstat_state interim_halphy_cal_pstat;
