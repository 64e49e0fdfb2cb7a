// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

// The connection module's device commands: calls by kind.
struct interim_conn_fwd_state {
  uint32_t mlme;
};
extern interim_conn_fwd_state interim_conn_fwd;

