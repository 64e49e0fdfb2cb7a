// Interim definition of roaming's own-beacon element handler, until it lands.
#include "os/wlan_data.h"
#include "wlan/roam/roam_api.h"

WLAN_BSS uint32_t interim_roam_beacon_ie_calls;
// Stands in for roam processing of the own AP's elements: counted.
void wlan_roam_vdev_beacon_ie_handler(wlan_vdev*, const uint8_t*, uint32_t) { ++interim_roam_beacon_ie_calls; }
