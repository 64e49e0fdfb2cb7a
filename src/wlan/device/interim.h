// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "hostif/wmi/wmi_svc.h"
#include "wlan/device/obj/wlan_vdev.h"

// Ranging's data command 0x27003 (wlan_rtt_dispatch_table, interim.cpp): a
// test scripts the answer, an event with route bits 01 (to the WLAN-service
// server).
struct interim_rtt_oem_knobs {
  // Echo the block as event 0x27004 {0, data} when set.
  uint32_t echo_data;
  // What arrived.
  uint32_t data_cmds;
  uint32_t data_len;
};
extern interim_rtt_oem_knobs interim_rtt_oem;


// ---- the device-wide settings the commands reach ----
// What the interim device settings saw: the diagnostic buffer mode held.
struct interim_wlan_fwd_state {
  uint32_t diag_held;
};
extern interim_wlan_fwd_state interim_wlan_fwd;
struct wlan_dev;
struct wlan_vdev;

// ---- what the pass-through commands and the parameters reach -----------------------------
// Every call records (what, vdev id, a, b) in the last-call record and counts.
struct interim_wlan_vdev_call {
  uint32_t what;
  uint32_t vdev;
  uint32_t a, b;
  uint32_t count;
};
extern interim_wlan_vdev_call interim_wlan_vdev_last_call;
enum : uint32_t {
  INTERIM_CALL_BEACON_REQUESTER = 1, INTERIM_CALL_QUIET, INTERIM_CALL_SPECTRAL_ENABLE,
  INTERIM_CALL_STATS_EVENT, INTERIM_CALL_SCAN_FILTER, INTERIM_CALL_LISTEN_INTERVAL, INTERIM_CALL_BMISS_CNT,
  INTERIM_CALL_RC_MAX_NSS, INTERIM_CALL_RC_MODE, INTERIM_CALL_PPS,
  INTERIM_CALL_SYNC_MODE, INTERIM_CALL_MGMT_RATE, INTERIM_CALL_RC_CLASS, INTERIM_CALL_BEACON_RX_CTRL,
  INTERIM_CALL_BEACON_CTRL_BIT1, INTERIM_CALL_REQ_BITMAP, INTERIM_CALL_RMC,
  INTERIM_CALL_FEATURE_TABLE, INTERIM_CALL_RC_PARAM, INTERIM_CALL_PEER_PARAM,
  INTERIM_CALL_DEV_PARAM, INTERIM_CALL_TXFAIL_NOTIF,
};

// ---- what the vdev module's pdev event handler reaches ----
// The access point's reaction to its last peer leaving (interim.cpp).
// Calls counted by vdev slot.
struct interim_wlan_vdev_hooks {
  uint32_t ap_idle[16];
};
extern interim_wlan_vdev_hooks interim_wlan_vdev_hook_calls;


