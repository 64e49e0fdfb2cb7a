// Voltage-corner vote of the MACs (wlan_voltage_corner.cpp): the corner
// code of a vdev, the combined code of a MAC and its vote, and the vdev
// notification handler that re-votes.
#pragma once
#include <stdint.h>

#include "wlan/power/wlan_pm_arbiter.h"  // wlan_power_table_lookup

struct wlan_dev;
struct wlan_vdev;
struct wlan_vdev_event;

// Re-evaluates and votes the voltage corner of MAC `mac` from its vdevs'
// demands (none at module initialisation).
void wlan_pdev_update_voltage_corner(wlan_dev* dev, uint32_t mac);
// The corner code of a vdev (255 when not up).
uint32_t wal_get_voltage_corner_bitmap(wlan_vdev* vdev);
// The combined code of MAC `mac`, and its vote.
uint32_t wlan_pdev_get_voltage_corner(wlan_dev* dev, uint32_t mac);
void wlan_pdev_vote_voltage_corner(wlan_dev* dev, uint32_t mac, uint32_t code);
// Re-votes the vdev's MAC.
void wlan_vdev_update_voltage_corner(wlan_vdev* vdev);
// Vdev notification handler, registered by each vdev at creation.
void wlan_voltage_corner_vdev_evt_handler(wlan_vdev* vdev, wlan_vdev_event* ev, void* ctx);
