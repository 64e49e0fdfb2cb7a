// Interim definition of the beacon requesters that the beacon-miss recovery
// calls, until connection management lands.
#include "wlan/device/interim_vsched.h"

#include "os/wlan_data.h"
#include "wlan/device/obj/wlan_vdev.h"

WLAN_BSS interim_vsched_state interim_vsched;

// Stands in for the beacon requesters of a station: counted.
void wlan_beacon_requesters_clear(wlan_vdev*) { ++interim_vsched.bcn_requesters_cleared; }
