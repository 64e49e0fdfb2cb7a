// Knobs and counters of the interim definitions of this folder (interim.cpp)
// that tests read or set; they go with the definitions when the RF chip
// drivers land.
#pragma once
#include <stdint.h>

// Chip id that the interim chip-id read reports (tests set it; 0 until set).
extern uint32_t interim_rfa_chip_id;
// Antenna-switch logs the MAC resets asked for.
extern uint32_t interim_rfa_ant_switch_logs;
// RF chip resets (configuration operation 15).
extern uint32_t interim_rfa_chip_resets;
// Chip revision that the interim revision read reports (tests set it; 0 until set).
extern uint32_t interim_rfa_chip_rev;
