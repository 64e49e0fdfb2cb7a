// Knobs and records of the interim definitions of this folder (interim.cpp)
// that tests read or set; they go with the definitions when PHY
// calibration lands.
#pragma once
#include <stdint.h>

#include "halphy/cal/halphy_cal.h"

// ---- The calibrations the framework runs

enum : uint32_t { INTERIM_HALPHY_CAL_RUN_LOG = 64 };
struct interim_halphy_cal_run_state {
  uint32_t count;                              // calibrations run
  uint8_t type[INTERIM_HALPHY_CAL_RUN_LOG];    // their types, in order
  const void* first[INTERIM_HALPHY_CAL_RUN_LOG];   // the first argument each got
  uint32_t fail_mask;                          // knob: bit t fails type t
  uint32_t busy_us;                            // knob: the time each calibration takes
  uint32_t busy_mask;                          // knob: the types that take it (0: every type)
  uint32_t per_type[32];                       // calibrations run per type (not bounded by the log)
};
extern interim_halphy_cal_run_state interim_halphy_cal_runs;
// Forgets the calibrations run so far (the knobs stay).
inline void interim_halphy_cal_runs_clear() {
  interim_halphy_cal_runs.count = 0;
  for (uint32_t& n : interim_halphy_cal_runs.per_type) n = 0;
}
// How many calibrations of `type` ran.
inline uint32_t interim_halphy_cal_ran(uint32_t type) {
  return type < 32 ? interim_halphy_cal_runs.per_type[type] : 0;
}

// ---- Cold-boot calibration, range calibrations and calibration database

enum : uint32_t { INTERIM_HALPHY_CAL_FILES = 6 };
struct interim_halphy_cal_pstat_state {
  uint32_t copy_missing_calls;
  uint32_t file_bytes[INTERIM_HALPHY_CAL_FILES];   // sizes of the calibration files fetched
};
extern interim_halphy_cal_pstat_state interim_halphy_cal_pstat;
