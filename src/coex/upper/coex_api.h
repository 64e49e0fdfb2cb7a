// Upper coexistence: what the device initialisation calls.
#pragma once

struct wlan_dev;

// The coexistence module's device set-up (its context, timers, requesters and callbacks).
void wlan_coex_init(wlan_dev* dev);
