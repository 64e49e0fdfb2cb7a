// Sensor-report relay: what the module initialisation calls.
#pragma once

struct wlan_dev;

// The relay's context, its service and its command table (devices with a vdev).
void wlan_mawc_init(wlan_dev* dev);
