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
  uint32_t igtk_installs;
  uint32_t igtk_vdev, igtk_cipher, igtk_index, igtk_len;
  uint64_t igtk_rsc;
  uint8_t igtk[WLAN_KEYMGMT_KEY_MAX];
};
extern interim_keymgmt_state interim_keymgmt;

struct interim_beacon_knobs {
  uint32_t sync_mode, listen_interval, listen_time;
};
extern interim_beacon_knobs interim_beacon;


// Records of the interim definition (interim.cpp).
struct interim_mlme_stat_rec {
  uint32_t posts, last_status;
};
extern interim_mlme_stat_rec interim_mlme_stat;
// What the supplicant posted to the MLME (interim.cpp): progress codes, key
// blocks and key material, the last of each kept.
struct interim_mlme_suppl_rec {
  uint32_t codes[32];
  uint32_t n_codes;
  uint8_t blocks[8][56];
  uint32_t n_blocks;
  uint32_t n_material, kck_len, kek_len;
  uint8_t kck[24], kek[64], replay[8];
};
extern interim_mlme_suppl_rec interim_mlme_suppl;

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

// The interim internal sequences: starts by kind (0 update, 1 delete) and peer-delete posts.
struct interim_mlme_seq_rec {
  uint32_t started[2];
  uint32_t peer_deletes;
  uint32_t sync_events, last_sync_kind;  // host synchronisation events
  uint32_t gtk_cmds, last_gtk_enable;    // internal GTK-offload commands
  uint32_t unmap_ids;                    // peer ids of internal peer-unmap responses
};
extern interim_mlme_seq_rec interim_mlme_seq;
