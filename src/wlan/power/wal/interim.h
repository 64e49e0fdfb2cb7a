// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

// What the remaining interim definitions saw: the CCK blocker's last value
// and its configuration (a knob), by device.
struct interim_wal_pm_misc_state {
  void* pdevs[2];
  uint32_t cck_lifted[2];
  uint64_t cck_cfg[2];
};
extern interim_wal_pm_misc_state interim_wal_pm_misc;

