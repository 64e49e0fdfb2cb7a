// Thermal manager: what the stack start and the module initialisation call.
#pragma once

struct wlan_dev;
struct wlan_pdev;

// The device part (stack start): the context, the temperature hook, the
// services and the thermal table.
void wlan_thermal_init(wlan_dev* dev);
// The per-MAC part (module initialisation): requester, handlers, timers, defaults.
void wlan_thermal_pdev_init(wlan_pdev* pdev);
