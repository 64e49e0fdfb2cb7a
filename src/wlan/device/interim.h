// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "hostif/wmi/wmi_svc.h"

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
