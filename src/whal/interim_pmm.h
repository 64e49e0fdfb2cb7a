// Counters of the interim definitions in interim_pmm.cpp; they go with the
// definitions when the owners land.
#pragma once
#include <stdint.h>

struct interim_pmm_calls_t {
  uint32_t restore_values;   // whal_mac_rri_update_restore_value
  uint32_t sw_trigger[4];    // whal_mac_sw_trigger_rri by kind
  uint32_t retention_saves, retention_restores;
};
extern interim_pmm_calls_t interim_pmm_calls;
