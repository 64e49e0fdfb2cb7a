// Interim definitions of the frame generator's calls that the vdev
// commands make, until it lands.
#include <string.h>

#include "os/wlan_data.h"
#include "wlan/conn/conn_api.h"

WLAN_BSS interim_frmgen_state interim_frmgen;

// Stands in for the frame generator's host elements: the last blob is kept.
void wlan_frmgen_set_vdev_ie(wlan_vdev*, uint32_t type, const uint8_t* ies, uint32_t len) {
  ++interim_frmgen.sets;
  interim_frmgen.type = type;
  interim_frmgen.len = len <= sizeof interim_frmgen.ies ? len : 0;
  if (interim_frmgen.len) memcpy(interim_frmgen.ies, ies, interim_frmgen.len);
}

WLAN_DATA interim_beacon_knobs interim_beacon = {0, 1, 0};
// Stand in for the beacon module's sync mode and listen interval: the knobs.
uint32_t wlan_beacon_get_sync_mode(wlan_vdev*) { return interim_beacon.sync_mode; }
uint32_t wlan_beacon_get_listen_interval(wlan_vdev*) { return interim_beacon.listen_interval; }
uint32_t wlan_beacon_get_listen_time(wlan_vdev*) { return interim_beacon.listen_time; }
