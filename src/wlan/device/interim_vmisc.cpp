// Interim definition of the beacon-miss module's 11b marking that the
// own-beacon path reaches, until it lands.
#include "os/wlan_data.h"
#include "wlan/device/wlan_bmiss.h"

WLAN_BSS uint32_t interim_wlan_bmiss_11b_marks;
// Stands in for the 11b flag of the beacon-miss context: counted.
void wlan_bmiss_mark_11b_beacon(uint32_t, wlan_vdev*) { ++interim_wlan_bmiss_11b_marks; }
