// Interim definitions of upper-MAC power management, until it lands.
#include "wlan/power/interim.h"
#include "wlan/power/power_api.h"

#include "os/wlan_data.h"

struct interim_power_ctxt {
  wlan_dev* dev;
  uint32_t count;
};
WLAN_BSS interim_power_ctxt interim_ps_sta, interim_pm_arbiter, interim_smps;

// Stand in for the module contexts: each holds the device and its count.
void* wlan_ps_sta_module_init(wlan_dev* dev, uint32_t vdevs) {
  interim_ps_sta = {dev, vdevs};
  return &interim_ps_sta;
}
void* wlan_pm_arbiter_module_init(wlan_dev* dev, uint32_t requesters) {
  interim_pm_arbiter = {dev, requesters};
  return &interim_pm_arbiter;
}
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

WLAN_BSS int32_t interim_wlan_pm_requesters;
WLAN_BSS int32_t interim_wlan_pm_awake;

namespace {
struct interim_pm_requester {
  uint32_t used;
  uint32_t id, owner;
  uint32_t awake;
};
WLAN_BSS interim_pm_requester interim_pm_requesters[64];
}  // namespace

// Stand in for the power-management arbiter: requesters and their votes.
void* wlan_pm_arbiter_create_instance(void*, uint32_t id, uint32_t owner) {
  for (interim_pm_requester& r : interim_pm_requesters)
    if (!r.used) {
      r = {1, id, owner, 0};
      ++interim_wlan_pm_requesters;
      return &r;
    }
  return nullptr;
}
void wlan_pm_arbiter_delete_instance(void*, void* req) {
  interim_pm_requester* r = static_cast<interim_pm_requester*>(req);
  if (!r || !r->used) return;
  if (r->awake) --interim_wlan_pm_awake;
  r->used = 0;
  --interim_wlan_pm_requesters;
}
void wlan_pm_arbiter_request(void*, void* req, uint32_t value) {
  interim_pm_requester* r = static_cast<interim_pm_requester*>(req);
  if (!r || !r->used) return;
  const uint32_t awake = value == WLAN_PM_HOLD_AWAKE;
  if (awake != r->awake) interim_wlan_pm_awake += awake ? 1 : -1;
  r->awake = awake;
}
