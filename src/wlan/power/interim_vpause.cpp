// Interim definitions of station power save as the vdev pause and the
// keepalive reach it, until it lands.
#include "os/wlan_data.h"
#include "wlan/power/interim_vpause.h"
#include "wlan/power/power_api.h"

WLAN_BSS interim_ps_sta_pause_state interim_ps_sta_pause;

// Stands in for the station's power-save pause: counted; answers the knob.
int wlan_ps_sta_vdev_pause(wlan_vdev*, uint32_t timeout_ms) {
  ++interim_ps_sta_pause.pauses;
  interim_ps_sta_pause.last_timeout_ms = timeout_ms;
  return interim_ps_sta_pause.pause_result;
}
// Stands in for the station's power-save resume: counted; answers the knob.
int wlan_ps_sta_vdev_unpause(wlan_vdev*) {
  ++interim_ps_sta_pause.unpauses;
  return interim_ps_sta_pause.unpause_result;
}
// Stands in for the station power-save parameters: parameter 9 kept.
void wlan_ps_sta_set_param(wlan_vdev*, uint32_t param, uint32_t value) {
  if (param != 9) return;
  interim_ps_sta_pause.param9 = value;
  ++interim_ps_sta_pause.param9_sets;
}
// Stands in for the connection-paused test: the knob.
uint32_t wlan_ps_sta_is_connection_paused(wlan_vdev*) { return interim_ps_sta_pause.conn_paused; }
