// Interim home-channel calibration block, until calibration scheduling lands.
#pragma once
#include <stdint.h>

struct wlan_vdev;
// Lifts the home-channel calibration block of the vdev.
void wlan_vdev_unblock_home_chan_cal(wlan_vdev* vdev);
// Records of the interim definition (interim_fin31.cpp).
extern uint32_t interim_home_chan_cal_unblocks;
