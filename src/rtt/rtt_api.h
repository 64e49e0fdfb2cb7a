// Ranging and location: what the device initialisation calls.
#pragma once

struct wlan_dev;

// Creates the device's ranging context; the device keeps it.
void* wlan_rtt_enable(wlan_dev* dev);
