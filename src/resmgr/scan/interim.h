// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

// The scan event handlers the interim registration keeps (interim.cpp).
#include "resmgr/scan/scan_api.h"

enum : uint32_t { INTERIM_SCAN_EVT_HANDLERS = 4 };
struct interim_scan_evt_handlers {
  wlan_scan_evt_handler_fn fn[INTERIM_SCAN_EVT_HANDLERS];
  void* ctx[INTERIM_SCAN_EVT_HANDLERS];
  uint32_t count;
};
extern interim_scan_evt_handlers interim_scan_evt;
// Hands `ev` to every registered handler (what the scheduler does).
void interim_scan_evt_raise(const wlan_scan_event* ev);

// The interim scheduler's running request (kind 2 value): the tests set it, 0 none.
extern uint32_t interim_scan_cur_requester;

// The scan module's supported channels (knob) and the device time parameter set.
extern uint32_t interim_wlan_scan_channels;
extern uint32_t interim_scan_pdev_time;

// The low-power scan relay's commands 0x2b001 (scan-report control) and
// 0x2b002 (measurement job) (wlan_lpi_dispatch_table, interim.cpp). A test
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
  // What arrived.
  uint32_t measure_cmds;
  uint32_t measure_words[22];   // the 0x129 structure: header and 21 words
  uint32_t measure_channels;
  uint32_t measure_ssids;
  uint32_t scan_ctrl_cmds;
  uint32_t scan_ctrl_enable;
  uint32_t scan_ctrl_value;
};
extern interim_lpscan_knobs interim_lpscan;
