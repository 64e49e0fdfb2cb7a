// Neighbour awareness networking: what the device initialisation calls.
#pragma once

struct wlan_dev;

// The NAN module's device set-up (its global blocks; in driver mode 1 only the first).
void NAN_Init(wlan_dev* dev);
