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
