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

struct interim_beacon_knobs {
  uint32_t sync_mode, listen_interval, listen_time;
};
extern interim_beacon_knobs interim_beacon;



// Calls of the interim beacon handling (interim.cpp).
struct interim_conn_vmisc_state {
  uint32_t process_ies, last_rssi, listen_interval;
};
extern interim_conn_vmisc_state interim_conn_vmisc;

// Clears of a station's beacon requesters (wlan_beacon_requesters_clear).
struct interim_vsched_state {
  uint32_t bcn_requesters_cleared;
};
extern interim_vsched_state interim_vsched;

// The connection module's device commands: calls by kind.
struct interim_conn_fwd_state {
  uint32_t mlme;
};
extern interim_conn_fwd_state interim_conn_fwd;

// ---- what the vdev parameters reach here
// Each call of the interim vdev setters below records (what, value) and counts.
struct interim_conn_vdev_call {
  uint32_t what;
  uint32_t vdev;
  uint32_t value;
  uint32_t count;
};
extern interim_conn_vdev_call interim_conn_vdev_last_call;
enum : uint32_t { INTERIM_CONN_LISTEN_INTERVAL = 1, INTERIM_CONN_SYNC_MODE, INTERIM_CONN_CTRL_BIT1 };
