// Counters of this folder's interim definition for the hardware-mode
// switch (interim_modesw.cpp); they go when the owner lands.
#pragma once
#include <stdint.h>

extern uint32_t interim_halphy_set_hw_modes;
