// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

// Single-MAC WMAC set-ups of the interim definitions.
extern uint32_t interim_whal_single_mac_setups;

