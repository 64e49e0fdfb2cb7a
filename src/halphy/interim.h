// Knobs and records of the interim definitions of this folder (interim.cpp)
// that tests read or set; they go with the definitions when their owner is
// built.
#pragma once
#include <stdint.h>

#include "halphy/halphy_api.h"

// ---- Transmit power, noise immunity, statistics, chip parameters and notifications

struct interim_halphy_pdevsvc_state {
  uint32_t phy_switch[2];
  uint32_t stat[2][32];          // knob: what the statistic getter answers by PHY and id
  uint16_t state_value[2];       // knob
};
extern interim_halphy_pdevsvc_state interim_halphy_pdevsvc;



