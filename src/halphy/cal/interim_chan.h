// Knobs and records of the interim calibration calls of the channel change
// (interim_chan.cpp).
#pragma once
#include <stdint.h>

struct interim_halphy_cal_chan_state {
  uint32_t due_us;            // knob: what combCalReqTimeToCal writes (0: none due)
  uint32_t due_mhz;           // knob: only for this primary frequency (0: every channel)
  uint32_t runs, last_ctx;    // state-machine runs and the context they saw
};
extern interim_halphy_cal_chan_state interim_halphy_cal_chan;
