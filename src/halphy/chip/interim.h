// Knobs and counters of the interim definitions of this folder (interim.cpp)
// that tests read; they go with the definitions when the chip's SAR code lands.
#pragma once
#include <stdint.h>

// SAR register programmings asked for, by band (0 5 GHz, 1 2.4 GHz).
extern uint32_t interim_halphy_chip_sar_applies[2];
// RF-detector trims asked for, by phy id.
extern uint32_t interim_halphy_chip_rfdet_trims[2];
