// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "wlan/roam/roam_api.h"


// ---- what the BSS-transition and neighbor-report offloads ask of roaming
// The interim answers from these tables and records each call; a test
// fills the lists and completes a started roam through `done`.
struct interim_roam_btm_state {
  uint8_t scanned[8][6], scanned_chan[8];
  uint32_t scanned_count;
  uint8_t cands[8][6], cands_chan[8];
  uint32_t cands_count;
  uint8_t better[8][6];
  uint32_t better_count;
  uint8_t best[6];
  uint32_t has_best;
  uint8_t chan_map[8];
  uint32_t chan_map_count, chan_map_calls;
  uint8_t rejected[6];
  uint32_t rejected_expiry, rejected_reason, rejected_calls;
  uint32_t invoke_status;               // answered to each invoke (0 started)
  uint32_t invoke_calls, invoke_kind, invoke_count, invoke_chan_count, invoke_flags, invoke_allow;
  uint8_t invoke_bssids[8][6], invoke_chans[8];
  void (*done)(void* arg, uint32_t status);
  void* done_arg;
  uint32_t query_pending, btm_mark;
  // The neighbor-report offload's calls.
  uint32_t history_has_cur, history_adds;
  uint32_t ap_nbr_rpt;                  // the AP advertises neighbor reports
};
extern interim_roam_btm_state interim_roam_btm;
