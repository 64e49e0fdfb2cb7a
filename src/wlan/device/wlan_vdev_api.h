// The device layer's vdev, peer and device calls that the vdev commands and
// the device commands make into later parts of the device layer.
#pragma once
#include <stdint.h>

struct wlan_dev;
struct wlan_vdev;

// Whether an access point's beacon or probe-response transmit is pending.
int wlan_vdev_bcn_tx_pending(wlan_vdev* vdev);
// The access point's reaction to its last peer leaving.
void wlan_vdev_ap_idle_hook(wlan_vdev* vdev);
// Lifts the home-channel calibration block of the vdev (wlan_vdev_start.cpp):
// channel flag 8, link attribute 32 with the channel, and the resource
// manager asked whether a calibration runs first. The vdev has a link.
void wlan_vdev_unblock_home_chan_cal(wlan_vdev* vdev);
// The station's periodic task of a vdev.
void wlan_vdev_sta_periodic_task(wlan_vdev* vdev, uint32_t interval, uint32_t flag);
// Sets or clears an entry of the device's feature table.
void wlan_dev_feature_table_set(wlan_dev* dev, uint32_t entry, uint32_t set);
// Sets a peer parameter on every peer of the vdev.
void wlan_peer_set_param_all(wlan_vdev* vdev, uint32_t param, uint32_t value);
// The diagnostic buffer mode: held (1) across a suspend, released (0).
void wlan_diag_buf_mode_hold(uint32_t hold);
