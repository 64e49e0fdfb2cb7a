// Knobs and counters of the interim baseband-watchdog status and RF-control
// error handler (interim_fatal.cpp); they go with the definitions when the
// PHY layer lands.
#pragma once
#include <stdint.h>

#include "halphy/halphy_api.h"

struct interim_halphy_wdog_state {
  uint32_t status[HALPHY_MAX_PHYS][4];   // knob: the next status words, cleared by the read
  uint32_t reads[HALPHY_MAX_PHYS];
  uint32_t rfactrl_errors[HALPHY_MAX_PHYS];
};
extern interim_halphy_wdog_state interim_halphy_wdog;
