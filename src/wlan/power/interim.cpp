// Interim definitions of upper-MAC power management, until it lands.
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
// Stands in for the partial power-save event handler: events are ignored.
void wlan_pps_wal_pdev_evt_handler(void*, wal_pdev_event*, void*) {}
// Stands in for the partial power-save MAC set-up: nothing to set.
void wlan_pps_mac_value_set(wlan_pdev*, uint32_t) {}
// Stands in for the enhanced green-AP configuration: nothing to apply.
void wlan_egap_apply_config(wlan_dev*) {}
// Stands in for the green-AP chainmask reduction: nothing to reduce.
void wlan_egap_msg_hdlr(void*, void*, uint16_t) {}
