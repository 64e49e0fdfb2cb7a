// Hands a received management frame to the offload manager's client walk the
// way the receive path does (no transmitter peer, MAC 0's lower-MAC pdev);
// run it on "WLAN RT". Returns the manager's verdict.
#pragma once
#include <stdint.h>

#include "wlan/device/obj/wlan_dev.h"
#include "wlan/offload/offldmgr_api.h"

inline uint32_t test_offldmgr_rx_mgmt(const uint8_t* frame, uint32_t len, uint32_t rx_mhz, uint32_t rssi) {
  offldmgr_mgmt_buf b = {const_cast<uint8_t*>(frame), len, rx_mhz, rssi, 0, 0};
  return _offldmgr_non_data_handler(nullptr, g_wlan_dev->wal_devs[0], &b, 0, 0);
}
