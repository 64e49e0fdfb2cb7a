// Interim home-channel calibration block: the unblocks are counted.
#include "os/wlan_data.h"
#include "wlan/device/interim_fin31.h"

WLAN_BSS uint32_t interim_home_chan_cal_unblocks;

void wlan_vdev_unblock_home_chan_cal(wlan_vdev*) { ++interim_home_chan_cal_unblocks; }
