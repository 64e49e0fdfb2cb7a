// Records of the calibration interims the cold-boot calibration set-up
// calls (interim_pstat.cpp); they go when the calibration subsystem lands.
#pragma once
#include <stdint.h>

#include "halphy/cal/halphy_cal.h"

enum : uint32_t { INTERIM_HALPHY_CAL_RANGE_CALLS = 8, INTERIM_HALPHY_CAL_FILES = 6 };
struct interim_halphy_cal_pstat_state {
  uint32_t range_calls;
  uint32_t range_args[INTERIM_HALPHY_CAL_RANGE_CALLS][3];
  uint32_t copy_missing_calls;
  uint32_t file_bytes[INTERIM_HALPHY_CAL_FILES];   // sizes of the calibration files fetched
  uint32_t cal_us;             // knob: the time each cold-boot calibration takes
};
extern interim_halphy_cal_pstat_state interim_halphy_cal_pstat;
