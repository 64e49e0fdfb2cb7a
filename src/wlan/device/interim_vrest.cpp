// Interim definitions of the device layer's other share (the access
// point's peer hooks, the channel-request set-up, the MAC re-evaluation)
// that the vdev code reaches, until they land.
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wlan/device/interim.h"
#include "wlan/device/obj/wlan_vdev.h"

WLAN_BSS interim_wlan_vdev_hooks interim_wlan_vdev_hook_calls;
// Stands in for the access point's idle hook: counted.
void wlan_vdev_ap_idle_hook(wlan_vdev* v) { ++interim_wlan_vdev_hook_calls.ap_idle[v->id & 15]; }
