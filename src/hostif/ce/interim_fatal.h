// What the interim copy-engine ring programming saw (interim_fatal.cpp);
// it goes with the definition when its owner lands.
#pragma once
#include <stdint.h>

struct interim_ce_ring_state {
  uint32_t programs;
  uint32_t last[10];
};
extern interim_ce_ring_state interim_ce_ring;
