// Upper coexistence: what the device initialisation calls.
#pragma once

struct wlan_dev;
struct wmi_dispatch_table;

// The coexistence module's device set-up (its context, timers, requesters and callbacks).
void wlan_coex_init(wlan_dev* dev);
// The coexistence WMI table (0x29001-0x29004, 0x29006, 0x29007), run on the
// receiving thread; registered by the device initialisation.
extern wmi_dispatch_table wlan_coex_wmi_dispatch_table;
// The host's wake-on-WLAN state as coexistence follows it (0 awake, 1
// suspended, 2 wake in progress).
#include <stdint.h>
void wlan_coex_wow_state_notify(uint32_t host_state);
