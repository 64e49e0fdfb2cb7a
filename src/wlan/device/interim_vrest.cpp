// Interim definitions of the device layer's other share (the beacon-RSSI
// monitor, the statistics events, the keepalive frames) that the vdev
// commands reach, until they land.
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wlan/device/interim.h"
#include "wlan/device/wlan_vdev.h"

WLAN_BSS interim_brssi_mon_state interim_brssi_mon;
WLAN_BSS uint32_t interim_wlan_big_data_events;
WLAN_BSS uint32_t interim_wlan_keepalive_expiries[16];

// Stand in for the beacon-RSSI monitor's threshold requester: one kept.
int brssi_mon_add_requester(wlan_vdev*, uint32_t, const brssi_mon_thresh_req* req, brssi_mon_thresh_cb cb,
                            void* arg) {
  interim_brssi_mon_state& m = interim_brssi_mon;
  ++m.adds;
  m.active = 1;
  m.req = *req;
  m.cb = cb;
  m.arg = arg;
  return 0;
}
void brssi_mon_remove_requester(wlan_vdev*, uint32_t) {
  interim_brssi_mon_state& m = interim_brssi_mon;
  ++m.removes;
  m.active = 0;
  m.cb = nullptr;
}
// Stands in for the big-data statistics event: counted.
void wlan_vdev_big_data_event_send(wlan_vdev*) { ++interim_wlan_big_data_events; }
// Stands in for the keepalive frames: counted by vdev id.
void wlan_vdev_keepalive_timer_fn(wlan_vdev* v) {
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u keepalive", v->id);
  ++interim_wlan_keepalive_expiries[v->id & 15];
}
WLAN_BSS uint32_t interim_brssi_mon_rssi_updates, interim_brssi_mon_last_rssi;
// Stands in for the RSSI monitor's beacon feed: the last value kept.
void brssi_mon_update_rssi(wlan_vdev*, uint32_t rssi) {
  ++interim_brssi_mon_rssi_updates;
  interim_brssi_mon_last_rssi = rssi;
}
WLAN_BSS uint32_t interim_wlan_mac_periodic_timer[2];
// Stands in for the per-MAC periodic vdev timer: its state is kept.
void wlan_vdev_mac_periodic_timer(wlan_dev*, uint32_t mac, uint32_t on) { interim_wlan_mac_periodic_timer[mac & 1] = on; }
WLAN_BSS interim_wlan_vdev_hooks interim_wlan_vdev_hook_calls;
// Stand in for the access point's peer hooks, the channel-request set-up
// and the MAC re-evaluation: counted.
void wlan_vdev_ap_peer_join_hook(wlan_vdev* v) { ++interim_wlan_vdev_hook_calls.ap_join[v->id & 15]; }
void wlan_vdev_ap_idle_hook(wlan_vdev* v) { ++interim_wlan_vdev_hook_calls.ap_idle[v->id & 15]; }
void wlan_vdev_ch_req_setup(wlan_vdev* v) { ++interim_wlan_vdev_hook_calls.ch_req_setup[v->id & 15]; }
void wlan_vdev_mac_reevaluate(uint32_t mac) { ++interim_wlan_vdev_hook_calls.mac_reeval[mac & 1]; }
