// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "hostif/wmi/wmi_svc.h"
#include "wlan/device/wlan_vdev.h"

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

// ---- vdevs and peers as the device-wide commands read them ---------------------------
// The views the interim vdev layer reports, by slot (a slot with a null
// vdev pointer is free); tests fill them.
extern wlan_vdev_pdev_view interim_wlan_vdev_views[16];
// Per slot: 1 while the vdev's peers are paused; pause and release calls.
extern uint8_t interim_wlan_vdev_peers_paused[16];
extern uint32_t interim_wlan_vdev_pause_calls, interim_wlan_vdev_release_calls;

// ---- upper-MAC modules the device commands forward to ------------------------------
// Connection management: PMK cache, IE blob, and the 0x1d01a command.
void wlan_mlme_update_pmk_cache_cmd(void* tlvs, uint32_t len);
void wlan_mlme_set_ie_blob_cmd(void* tlvs, uint32_t len);
void wlan_mlme_pdev_cmd(uint32_t cmd_id, void* tlvs, uint32_t len);
// Power save: the access-point detection configuration (entries of 12 bytes).
void wlan_ps_wmi_pdev_set_rap_config(uint32_t pdev_id, const uint8_t* entries, uint32_t count);
// Statistics: the request and the per-vdev commands; link-statistics parameters.
void wlan_stats_wmi_request(void* tlvs, uint32_t len);
void wlan_stats_vdev_cmd(uint32_t cmd_id, uint32_t vdev_id, void* tlvs, uint32_t len);
void wlan_link_stats_set_param(uint32_t param, uint32_t value);
// Scan: the device time parameter; the number of channels of its supported list.
uint32_t wlan_scan_supported_channels(void);
extern uint32_t interim_wlan_scan_channels;
void wlan_scan_set_pdev_time_param(uint32_t value);
// Station quiet period of a vdev (times in microseconds).
void wlan_quiet_ie_sta_set_quiet(wlan_vdev* vdev, uint32_t period_us, uint32_t duration_us, uint32_t offset_us,
                                 uint32_t count);
// The memory-statistics timer: disarmed and marked suspended (1) or resumed (0).
void wlan_mem_stats_suspend(uint32_t suspend);
// The diagnostic buffer mode: held (1) across a suspend, released (0).
void wlan_diag_buf_mode_hold(uint32_t hold);
// The traffic monitor: a client's throughput callback once a second.
typedef void (*wlan_traffic_mon_cb)(void* arg, uint32_t red_id, uint32_t rx_status, uint32_t rx_xput,
                                    uint32_t tx_status, uint32_t tx_xput);
int wlan_traffic_mon_register_client(uint32_t client_id, wlan_traffic_mon_cb cb, void* arg);
void wlan_traffic_mon_deregister_client(uint32_t client_id);

// What the interim forwards saw: calls by kind, the last values.
struct interim_wlan_fwd_state {
  uint32_t pmk, ie_blob, mlme, rap, rap_entries, stats_req, stats_vdev, quiet;
  uint32_t link_param[256];
  uint32_t scan_time;
  uint32_t quiet_args[4];
  uint32_t mem_stats_suspended;
  uint32_t diag_held;
  wlan_traffic_mon_cb tm_cb;      // the registered client 42 (null none)
  void* tm_arg;
  uint32_t tm_client;
};
extern interim_wlan_fwd_state interim_wlan_fwd;
