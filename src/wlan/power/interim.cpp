// Interim definitions of upper-MAC power management, until it lands.
#include "wlan/power/interim.h"

#include "wlan/device/obj/wlan_vdev.h"

#include "os/wlan_data.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/power/power_api.h"

struct interim_power_ctxt {
  wlan_dev* dev;
  uint32_t count;
};
WLAN_BSS interim_power_ctxt interim_smps;

void* wlan_smps_module_init(wlan_dev* dev, uint32_t vdevs) {
  interim_smps = {dev, vdevs};
  return &interim_smps;
}
// Stand in for the green AP's per-vdev state: counted.
void wlan_egap_vdev_attach(wlan_vdev*) { ++interim_wlan_vdev_power.egap_attached; }
void wlan_egap_vdev_detach(wlan_vdev*) { --interim_wlan_vdev_power.egap_attached; }
// Stand in for the SMPS instances: one token per vdev, counted.
void* wlan_smps_sta_create_instance(void* module, wlan_vdev*) {
  ++interim_wlan_vdev_power.smps_instances;
  return module;
}
void* wlan_smps_ap_ibss_create_instance(void* module, wlan_vdev*) {
  ++interim_wlan_vdev_power.smps_instances;
  return module;
}
void wlan_smps_sta_delete_instance(void*, void* instance) {
  if (instance) --interim_wlan_vdev_power.smps_instances;
}
void wlan_smps_vdev_detach(void*, void* instance) {
  if (instance) --interim_wlan_vdev_power.smps_instances;
}
WLAN_BSS interim_wlan_vdev_power_counts interim_wlan_vdev_power;
// Stands in for the partial power-save event handler: events are ignored.
void wlan_pps_wal_pdev_evt_handler(void*, wal_pdev_event*, void*) {}
// Stands in for the partial power-save MAC set-up: nothing to set.
void wlan_pps_mac_value_set(wlan_pdev*, uint32_t) {}
// Stands in for the enhanced green-AP configuration: nothing to apply.
void wlan_egap_apply_config(wlan_dev*) {}
// Stands in for the green-AP chainmask reduction: nothing to reduce.
void wlan_egap_msg_hdlr(void*, void*, uint16_t) {}

// ---- the station power save's channel-load notice ----

WLAN_BSS interim_ps_chan_load_state interim_ps_chan_load;

// Stands in for the notice: counts it.
void wlan_ps_sta_chan_load_notice(wlan_vdev* vdev, uint32_t) {
  ++interim_ps_chan_load.notices;
  interim_ps_chan_load.last = vdev;
}

// ---- the partial-AID computation ----

// Stands in for the partial AID: the association id's low 9 bits plus the
// address's last byte, within 9 bits (0 for no address).
uint16_t wlan_pps_compute_partial_aid(wlan_vdev*, const uint8_t* mac, uint32_t aid, uint32_t) {
  return mac ? (uint16_t)((aid + mac[5]) & 0x1ff) : 0;
}

// ---- station power save as the vdev pause and the keepalive reach it ----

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

// ---- what the vdev parameters reach here ----
WLAN_BSS interim_ps_vdev_call interim_ps_vdev_last_call;
// Stands in for the module's vdev setting: records its call.
void wlan_pps_set_vdev_param(wlan_vdev* v, uint32_t x) {
  interim_ps_vdev_call& c = interim_ps_vdev_last_call;
  c.what = 1;
  c.vdev = v ? v->id : 0xff;
  c.value = x;
  ++c.count;
}
