// Knobs and records of the interim definitions of this folder (interim.cpp)
// that tests read or set; they go with the definitions when PHY
// calibration lands.
#pragma once
#include <stdint.h>

#include "halphy/cal/halphy_cal.h"

// ---- Calibration state machine and time to calibrate

struct interim_halphy_cal_chan_state {
  uint32_t due_us;            // knob: what combCalReqTimeToCal writes (0: none due)
  uint32_t due_mhz;           // knob: only for this primary frequency (0: every channel)
  uint32_t runs, last_ctx;    // state-machine runs and the context they saw
  uint32_t cold_boot_runs;    // of them, the runs in the cold-boot context
};
extern interim_halphy_cal_chan_state interim_halphy_cal_chan;

// ---- Cold-boot calibration, range calibrations and calibration database

enum : uint32_t { INTERIM_HALPHY_CAL_RANGE_CALLS = 8, INTERIM_HALPHY_CAL_FILES = 6 };
struct interim_halphy_cal_pstat_state {
  uint32_t range_calls;
  uint32_t range_args[INTERIM_HALPHY_CAL_RANGE_CALLS][3];
  uint32_t copy_missing_calls;
  uint32_t file_bytes[INTERIM_HALPHY_CAL_FILES];   // sizes of the calibration files fetched
  uint32_t cal_us;             // knob: the time each cold-boot calibration takes
};
extern interim_halphy_cal_pstat_state interim_halphy_cal_pstat;

// ---- PA predistortion

struct interim_halphy_cal_paprd_state {
  uint32_t paprd_disables;
  const halphy_phy_handle* paprd_disable_phy;  // the handle of the last switch-off
  uint32_t band_param_calls, band_param[3];   // PHY index, band, value
  uint32_t seq;                               // order stamp of the calls above
  uint32_t paprd_disable_seq, band_param_seq;
};
extern interim_halphy_cal_paprd_state interim_halphy_cal_paprd;
