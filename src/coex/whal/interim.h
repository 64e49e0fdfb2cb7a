// Knobs and counters of the interim definitions of this folder; they go with
// the definitions when the owner lands.
#pragma once
#include <stdint.h>

// The MAC reset's coexistence notifications, per MAC: [end, begin].
extern uint32_t interim_coex_reset_notifies[2][2];
