// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "hostif/wmi/wmi_svc.h"
#include "wlan/device/obj/wlan_vdev.h"

// The low-power scan relay's commands 0x2b001 (scan-report control) and
// 0x2b002 (measurement job), and ranging's data command 0x27003. A test
// scripts the answers: events with route bits 01 (to the WLAN-service
// server).
enum : uint32_t { INTERIM_LPSCAN_RESULTS_MAX = 2048 };
struct interim_lpscan_knobs {
  // 0x2b002: answer with event 0x2b001 of `results` (word 1 set to the job
  // id) when results_len is non-zero, then with event 0x2b002 {status, job
  // id} when send_status is set.
  uint32_t send_status;
  uint32_t status;
  uint32_t results_len;
  uint8_t results[INTERIM_LPSCAN_RESULTS_MAX];
  // 0x27003: echo the block as event 0x27004 {0, data} when set.
  uint32_t echo_data;
  // What arrived.
  uint32_t measure_cmds;
  uint32_t measure_words[22];   // the 0x129 structure: header and 21 words
  uint32_t measure_channels;
  uint32_t measure_ssids;
  uint32_t scan_ctrl_cmds;
  uint32_t scan_ctrl_enable;
  uint32_t scan_ctrl_value;
  uint32_t data_cmds;
  uint32_t data_len;
};
extern interim_lpscan_knobs interim_lpscan;

// Stands in for the registration of the scan relay's and ranging's command
// tables (the stack start registers it).
void interim_lpscan_register(void);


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
  INTERIM_CALL_RC_MAX_NSS, INTERIM_CALL_RC_MODE, INTERIM_CALL_PPS, INTERIM_CALL_ROAM_FLAGS, INTERIM_CALL_PPS_VALUE,
  INTERIM_CALL_SYNC_MODE, INTERIM_CALL_MGMT_RATE, INTERIM_CALL_RC_CLASS, INTERIM_CALL_BEACON_RX_CTRL,
  INTERIM_CALL_BEACON_CTRL_BIT1, INTERIM_CALL_REQ_BITMAP, INTERIM_CALL_STA_TASK, INTERIM_CALL_RMC,
  INTERIM_CALL_CHAINMASK, INTERIM_CALL_FEATURE_TABLE, INTERIM_CALL_RC_PARAM, INTERIM_CALL_PEER_PARAM,
  INTERIM_CALL_DEV_PARAM, INTERIM_CALL_TXFAIL_NOTIF,
};

// ---- what the vdev module's pdev event handler reaches ----
// The access point's reaction to its last peer leaving; the re-evaluation
// of a MAC (wlan_vdev_mac_reevaluate, interim.cpp). Calls counted by vdev
// slot (by MAC for the last).
struct interim_wlan_vdev_hooks {
  uint32_t ap_idle[16];
  uint32_t mac_reeval[2];
};
extern interim_wlan_vdev_hooks interim_wlan_vdev_hook_calls;

// Lifts of the home-channel calibration block (wlan_vdev_unblock_home_chan_cal).
extern uint32_t interim_home_chan_cal_unblocks;

// The interim beacon builder of the upper MAC: what it sent.
enum : uint32_t { INTERIM_SWBA_BEACON_BYTES = 38 };
struct interim_swba_builder_state {
  uint32_t alerts;          // beacon alerts (pdev event 0x800) handled
  uint32_t built;           // beacons built and handed to the lower MAC
  uint32_t refused;         // of which the lower MAC did not send
};
extern interim_swba_builder_state interim_swba_builder;
