// The interim beacon builder of the upper MAC (interim_swba.cpp): what it
// sent; it goes with the definitions when the beacon module lands.
#pragma once
#include <stdint.h>

enum : uint32_t { INTERIM_SWBA_BEACON_BYTES = 38 };
struct interim_swba_builder_state {
  uint32_t alerts;          // beacon alerts (pdev event 0x800) handled
  uint32_t built;           // beacons built and handed to the lower MAC
  uint32_t refused;         // of which the lower MAC did not send
};
extern interim_swba_builder_state interim_swba_builder;
