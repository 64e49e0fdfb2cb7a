// Knobs and counters of the interim definitions of this folder (interim.cpp)
// that tests read; they go with the definitions when the chip code they stand for lands.
#pragma once
#include <stdint.h>

// RF-detector trims asked for, by phy id.
extern uint32_t interim_halphy_chip_rfdet_trims[2];
// History-memory clears asked for, by phy id.
extern uint32_t interim_halphy_chip_hist_clears[2];
