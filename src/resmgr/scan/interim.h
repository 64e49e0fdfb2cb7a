// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "resmgr/scan/scan_api.h"

// The scan manager's stand-in (interim.cpp): with `auto_run` the events of
// MAC 0's scan state machine reach the scheduler from a 0 ms timer (a
// request the handle refuses reports its start and completion there);
// without it a test feeds the events itself (wlan_scan_sch_process_event).
struct interim_scan_mgr_knobs {
  uint32_t auto_run;
  uint32_t start_status;       // what wlan_scan_mgr_scan_start returns
  uint32_t starts, stops;      // calls seen
  uint32_t last_stop_scan_id;
  uint32_t quiet;              // the quiet-restart flag
  uint32_t setting;            // the manager's setting as init got it
  uint32_t probe_oui, adaptive_cmds, alt_cmds, chan_list_cmds;
  // The last adaptive-dwell command: fixed word 1, whether an array came,
  // and the array's words 1 to 4.
  uint32_t adaptive_enable, adaptive_has_array;
  uint32_t adaptive_words[4];
  // The running request's band mark (cleared at each start), how often the
  // machine changed it, and what the recompute answers (1: the scan stops).
  uint32_t band_mark, band_mark_changes, recompute_stops;
  // Adaptive dwell's per-visit hooks: active and passive starts, probe
  // completions, ends.
  uint32_t adaptive_active, adaptive_passive, adaptive_probe_done, adaptive_ends;
};
extern interim_scan_mgr_knobs interim_scan_mgr;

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
