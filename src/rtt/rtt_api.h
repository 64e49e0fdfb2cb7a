// Ranging and location: what the device initialisation calls.
#pragma once

struct wlan_dev;

// Creates the device's ranging context; the device keeps it.
void* wlan_rtt_enable(wlan_dev* dev);
// Cancels the vdev's ranging requests at its delete.
struct wlan_vdev;
void wlan_rtt_vdev_delete_hdl(wlan_vdev* vdev);
