// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

// What the interim key-management definitions (interim.cpp) recorded;
// it goes with them when key management lands.
#include "wlan/conn/wlan_frmgen.h"
#include "wlan/conn/conn_api.h"

struct interim_keymgmt_state {
  uint32_t adds;
  wlan_keymgmt_key last;
  int add_status;            // knob: what _keymgmt_add_peer_entry returns
};
extern interim_keymgmt_state interim_keymgmt;

// The connection module's device commands: calls by kind.
struct interim_conn_fwd_state {
  uint32_t mlme;
};
extern interim_conn_fwd_state interim_conn_fwd;

