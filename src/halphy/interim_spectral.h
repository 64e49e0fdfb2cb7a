// What the interim spectral switches and link-channel updates saw
// (interim_spectral.cpp); they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

struct interim_halphy_spectral_state {
  uint32_t set_enables, last_enable;   // halphy_spectral_device_SetEnable
  uint32_t resets;
  uint32_t ctrl;                       // knob: what ReadCtrl returns
  uint32_t link_updates, last_link_chan, last_link_add;
};
extern interim_halphy_spectral_state interim_halphy_spectral;
