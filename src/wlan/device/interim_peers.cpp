// Interim definitions of what the peer commands reach in the device's
// services, until they land.
#include "os/wlan_data.h"
#include "wlan/device/interim.h"

WLAN_BSS uint32_t interim_wlan_fw_stats_conn_calls[3];

// Stands in for the connection-time accounting: calls counted by code.
void wlan_fw_stats_conn_time(wlan_vdev*, void*, uint32_t code) {
  if (code < 3) ++interim_wlan_fw_stats_conn_calls[code];
}
