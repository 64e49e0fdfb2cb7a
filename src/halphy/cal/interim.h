// Knobs and records of the interim definitions of this folder (interim.cpp)
// that tests read or set; they go with the definitions when PHY
// calibration lands.
#pragma once
#include <stdint.h>

#include "halphy/cal/halphy_cal.h"

// ---- Calibration state machine

struct interim_halphy_cal_chan_state {
  uint32_t runs, last_ctx;    // state-machine runs and the context they saw
};
extern interim_halphy_cal_chan_state interim_halphy_cal_chan;

// ---- Cold-boot calibration, range calibrations and calibration database

enum : uint32_t { INTERIM_HALPHY_CAL_FILES = 6 };
struct interim_halphy_cal_pstat_state {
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

// ---- Memory DPD as the database sees it

struct interim_halphy_cal_mdpd_state {
  uint32_t suppressed;        // knob: memory DPD not run on this platform
  uint32_t abort;             // knob: the phy's memory-DPD abort flag
  uint32_t max_attempts;      // knob: the memory-DPD attempt limit
  uint32_t busy;              // knob: the thread works on (busy_mhz, busy_bw)
  uint16_t busy_mhz;
  uint32_t busy_bw;
};
extern interim_halphy_cal_mdpd_state interim_halphy_cal_mdpd;
