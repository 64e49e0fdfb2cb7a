// Interim definitions of upper-MAC power management, until it lands.
#include "wlan/power/interim.h"

#include "wlan/device/obj/wlan_vdev.h"

#include "os/wlan_data.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/power/power_api.h"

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
// The arbiter's record for the resource manager, registered by its init.
constexpr wlan_resmgr_pm_ops kResmgrPmOps = {.create_instance = wlan_pm_arbiter_create_instance,
                                             .request = wlan_pm_arbiter_request,
                                             .delete_instance = wlan_pm_arbiter_delete_instance};
void* wlan_pm_arbiter_module_init(wlan_dev* dev, uint32_t requesters) {
  interim_pm_arbiter = {dev, requesters};
  wlan_resmgr_pm_register(&kResmgrPmOps);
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
bool interim_wlan_pm_holds_awake(const void* req) {
  const interim_pm_requester* r = static_cast<const interim_pm_requester*>(req);
  return r && r->used && r->awake;
}
void wlan_pm_arbiter_request(void*, void* req, uint32_t value) {
  interim_pm_requester* r = static_cast<interim_pm_requester*>(req);
  if (!r || !r->used) return;
  const uint32_t awake = value == WLAN_PM_HOLD_AWAKE;
  if (awake != r->awake) interim_wlan_pm_awake += awake ? 1 : -1;
  r->awake = awake;
}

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

// ---- station power save, the rogue-AP list and the MAC power flag ----

WLAN_BSS interim_ps_vmisc_state interim_ps_vmisc;

// Stands in for the station power-save flags: one word for every station.
void wlan_ps_sta_set_flag(wlan_vdev*, uint32_t flag, uint32_t on) {
  uint32_t& f = interim_ps_vmisc.sta_flags;
  f = on ? f | flag : f & ~flag;
}
// Stands in for the power-save re-evaluation: counted.
void wlan_ps_sta_reevaluate(wlan_vdev*) { ++interim_ps_vmisc.reevaluations; }
WLAN_BSS uint32_t interim_ps_pdev_reevals[2];
// Stands in for the station power save's pdev re-evaluation: counted per MAC.
void wlan_ps_sta_pdev_reevaluate(wlan_pdev* pdev) {
  if (pdev) ++interim_ps_pdev_reevals[pdev->mac_id & 1];
}
// Stands in for the host's rogue-AP list: what the test put there.
uint32_t wlan_ps_get_rogue_ap_list(wlan_dev*, const uint8_t** entries) {
  *entries = &interim_ps_vmisc.rogue[0][0];
  return interim_ps_vmisc.rogue_count < INTERIM_PS_ROGUE_AP_MAX ? interim_ps_vmisc.rogue_count
                                                                : INTERIM_PS_ROGUE_AP_MAX;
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
// Stands in for the station power-save parameters: parameter 9 kept.
void wlan_ps_sta_set_param(wlan_vdev*, uint32_t param, uint32_t value) {
  if (param != 9) return;
  interim_ps_sta_pause.param9 = value;
  ++interim_ps_sta_pause.param9_sets;
}
// Stands in for the connection-paused test: the knob.
uint32_t wlan_ps_sta_is_connection_paused(wlan_vdev*) { return interim_ps_sta_pause.conn_paused; }

// ---- the power-management arbiter's requester moves ----

WLAN_BSS uint32_t interim_wlan_pm_moves;

// Stands in for a requester's move between arbiters: the interim arbiter
// keeps one list for both MACs, so only the move is counted.
void wlan_pm_arbiter_move_instance(void*, void*, void* requester) {
  if (requester) ++interim_wlan_pm_moves;
}

// ---- the access-point detection configuration ----

WLAN_BSS interim_ps_rap_state interim_ps_rap;
// Stands in for the power-save module's detection configuration: counted.
void wlan_ps_wmi_pdev_set_rap_config(uint32_t, const uint8_t*, uint32_t count) {
  ++interim_ps_rap.rap;
  interim_ps_rap.rap_entries = count;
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
