// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "nan/nan_api.h"

// Whether NAN counts as enabled, and the vdev layer's calls into NAN.
struct interim_nan_vdev_calls {
  uint32_t enabled;
  uint32_t disables, last_disable_reason;
  uint32_t delete_hooks;
  uint32_t nan_disables, nan_disable_args[2];
};
void NANCTRL_NANDisable(uint32_t a, uint32_t b);
extern interim_nan_vdev_calls interim_nan_vdev;

// The interim record of the notices (interim.cpp).
struct interim_nan_notice_state {
  uint32_t count;
  uint32_t last_reason;
  uint16_t last_peer;
};
extern interim_nan_notice_state interim_nan_notice;
