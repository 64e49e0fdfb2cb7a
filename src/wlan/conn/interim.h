// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

// What the interim key-management definitions (interim_mgmt.cpp) recorded;
// it goes with them when key management lands.
#include "wlan/conn/wlan_frmgen.h"

struct interim_keymgmt_state {
  uint32_t adds;
  wlan_keymgmt_key last;
  int add_status;            // knob: what _keymgmt_add_peer_entry returns
  uint32_t igtk_installs;
  uint32_t igtk_vdev, igtk_cipher, igtk_index, igtk_len;
  uint64_t igtk_rsc;
  uint8_t igtk[WLAN_KEYMGMT_KEY_MAX];
};
extern interim_keymgmt_state interim_keymgmt;
