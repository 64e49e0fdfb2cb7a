// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

// Calls of the interim cold-boot calibration plan.
extern uint32_t interim_wal_cold_boot_cal_calls;
