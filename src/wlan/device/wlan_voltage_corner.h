// Voltage-corner vote of the MACs.
#pragma once
#include <stdint.h>

struct wlan_pdev;

enum : uint32_t { WLAN_VOLTAGE_CORNER_NONE = 255 };

// Votes the MAC's voltage corner for `code` (WLAN_VOLTAGE_CORNER_NONE: no corner).
void wlan_pdev_vote_voltage_corner(wlan_pdev* pdev, uint32_t code);
