// Interim: the station power save's channel-load notice, until station
// power save lands.
#include "os/wlan_data.h"
#include "wlan/power/power_api.h"

WLAN_BSS interim_ps_chan_load_state interim_ps_chan_load;

// Stands in for the notice: counts it.
void wlan_ps_sta_chan_load_notice(wlan_vdev* vdev, uint32_t) {
  ++interim_ps_chan_load.notices;
  interim_ps_chan_load.last = vdev;
}
