// Voltage-corner vote of the MACs: what the module initialisation calls.
#pragma once
#include <stdint.h>

struct wlan_dev;

// Re-evaluates and votes the voltage corner of MAC `mac` from its vdevs'
// demands (none at module initialisation).
void wlan_pdev_update_voltage_corner(wlan_dev* dev, uint32_t mac);
