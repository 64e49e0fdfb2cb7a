// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

// Calls of the interim WLAN stack start.
extern uint32_t interim_wlan_main_part1_calls;
