// Interim definitions of upper-MAC power management, until it lands.
#include "wlan/power/interim.h"

#include "wlan/device/obj/wlan_vdev.h"

#include "os/wlan_data.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/power/power_api.h"
#include "wlan/power/wlan_twt.h"

// Stand in for the green AP's per-vdev state: counted.
void wlan_egap_vdev_attach(wlan_vdev*) { ++interim_wlan_vdev_power.egap_attached; }
void wlan_egap_vdev_detach(wlan_vdev*) { --interim_wlan_vdev_power.egap_attached; }
WLAN_BSS interim_wlan_vdev_power_counts interim_wlan_vdev_power;
// Stands in for the partial power-save event handler: events are ignored.
void wlan_pps_wal_pdev_evt_handler(void*, wal_pdev_event*, void*) {}
// Stands in for the partial power-save MAC set-up: nothing to set.
void wlan_pps_mac_value_set(wlan_pdev*, uint32_t) {}
// Stands in for the green-AP chainmask reduction: nothing to reduce.
void wlan_egap_msg_hdlr(void*, void*, uint16_t) {}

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
// Stands in for the station TWT sessions' latency mode: nothing to adapt.
void wlan_sta_twt_set_latency_mode(wlan_vdev*, uint32_t, uint32_t) {}
// Stands in for the station TWT sessions' suspend and resume: nothing runs to suspend.
void wlan_sta_twt_suspend_twt(wlan_sta_twt_ctx*, uint32_t) {}
void wlan_sta_twt_resume_twt(wlan_sta_twt_ctx*, uint32_t) {}
