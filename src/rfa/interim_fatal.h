// Counter of the interim RF chip reset (interim_fatal.cpp); it goes with
// the definition when the RF chip drivers land.
#pragma once
#include <stdint.h>

extern uint32_t interim_rfa_chip_resets;
