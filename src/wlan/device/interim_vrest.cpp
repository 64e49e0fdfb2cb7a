// Interim definitions of the device layer's other share (the access
// point's peer hooks, the channel-request set-up, the MAC re-evaluation)
// that the vdev code reaches, until they land.
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wlan/device/interim.h"
#include "wlan/device/wlan_vdev.h"

WLAN_BSS interim_wlan_vdev_hooks interim_wlan_vdev_hook_calls;
// Stand in for the access point's idle hook and the MAC re-evaluation: counted.
void wlan_vdev_ap_idle_hook(wlan_vdev* v) { ++interim_wlan_vdev_hook_calls.ap_idle[v->id & 15]; }
void wlan_vdev_mac_reevaluate(uint32_t mac) { ++interim_wlan_vdev_hook_calls.mac_reeval[mac & 1]; }
