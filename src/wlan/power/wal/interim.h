// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

// Calls of the interim power-manager updates and the last battery level.
struct interim_wal_spm_counts {
  uint32_t latency, vbatt;
  uint32_t last_vbatt;
};
extern interim_wal_spm_counts interim_wal_spm_calls;
// Per-pdev power set-ups and interrupt-handler calls of the interim definitions.
struct interim_wal_pm_counts {
  uint32_t pdev_attaches, intr_handlers;
};
extern interim_wal_pm_counts interim_wal_pm_calls;

// The interim voltage-corner votes (power-management parameter 1), by call.
struct interim_wal_pm_param_rec {
  uint32_t calls;
  uint32_t last_param;
  uint32_t last_value;
};
extern interim_wal_pm_param_rec interim_wal_pm_params;
