// The scan state machine ("SCAN SM") of each MAC's scan handle: what the
// handle's start and stop and the channel marks ask of it.
#pragma once
#include <stdint.h>

struct wlan_scan_hdl;

// Start on a MAC: dispatches REQ to the handle's machine.
void wlan_scan_sm_start_on_mac(wlan_scan_hdl* h);
// Stop on a MAC: releases a held channel request and dispatches STOP.
void wlan_scan_sm_stop_on_mac(wlan_scan_hdl* h);
// Whether the handle's machine is in FOREIGN_CHAN.
bool wlan_scan_sm_in_foreign_chan(const wlan_scan_hdl* h);
