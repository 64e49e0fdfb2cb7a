// Ranging and location: what the device initialisation calls.
#pragma once

struct wlan_dev;

// Creates the device's ranging context; the device keeps it.
void* wlan_rtt_enable(wlan_dev* dev);
// Ranging's command table (0x27001 and 0x27003; the stack start registers it).
struct wmi_dispatch_table;
extern wmi_dispatch_table wlan_rtt_dispatch_table;
// Cancels the vdev's ranging requests at its delete.
struct wlan_vdev;
void wlan_rtt_vdev_delete_hdl(wlan_vdev* vdev);
