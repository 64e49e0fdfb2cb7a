// Interim definitions of roaming, until it lands.
#include <string.h>

#include "os/wlan_data.h"
#include "wlan/roam/interim.h"
#include "wlan/roam/roam_api.h"

WLAN_BSS uint32_t interim_roam_deauth_subtype;
WLAN_BSS uint32_t interim_roam_deauth_reason;
WLAN_BSS uint8_t interim_roam_listed_bssid[6];
WLAN_BSS uint32_t interim_roam_listed_set;

// Stands in for the management header fill: the 24 bytes, null addresses left alone.
void wlan_mgmt_hdr_init(uint8_t* h, uint16_t seq_ctrl, uint8_t fc0, uint8_t fc1, const uint8_t* a1,
                        const uint8_t* a2, const uint8_t* a3) {
  h[0] = fc0;
  h[1] = fc1;
  h[2] = h[3] = 0;
  if (a1) memcpy(h + 4, a1, 6);
  if (a2) memcpy(h + 10, a2, 6);
  if (a3) {
    memcpy(h + 16, a3, 6);
    h[22] = (uint8_t)seq_ctrl;
    h[23] = (uint8_t)(seq_ctrl >> 8);
  }
}
// Stands in for the BTM query's candidate list: no candidates.
void wlan_roam_fill_neighbor_report_ies(void*, uint32_t* len, uint8_t*) { *len = 0; }

// Stands in for the deauthentication roam trigger: recorded, not taken.
int wlan_roam_handle_deauth_disassoc(wlan_vdev*, uint32_t, uint32_t subtype, uint32_t reason, const uint8_t*,
                                     uint32_t) {
  interim_roam_deauth_subtype = subtype;
  interim_roam_deauth_reason = reason;
  return 0;
}
// Stands in for the roam BSSID filter list: the one BSSID a test names.
int wlan_roam_is_bssid_listed(wlan_vdev*, const uint8_t* bssid) {
  return interim_roam_listed_set && bssid && memcmp(bssid, interim_roam_listed_bssid, 6) == 0 ? 1 : 0;
}

// ---- roaming's own-beacon element handler ----

WLAN_BSS uint32_t interim_roam_beacon_ie_calls;
// Stands in for roam processing of the own AP's elements: counted.
void wlan_roam_vdev_beacon_ie_handler(wlan_vdev*, const uint8_t*, uint32_t) { ++interim_roam_beacon_ie_calls; }

// ---- the roam event to the host ----

WLAN_BSS uint32_t interim_roam_events_to_host;
WLAN_BSS uint32_t interim_roam_last_reason;
WLAN_BSS interim_roam_event interim_roam_event_log[INTERIM_ROAM_EVENT_LOG];

// Stands in for the roam event: counted, its reason kept, the first events logged.
void _wlan_roam_event_to_host_with_notif_params(uint32_t vdev_id, uint32_t reason, uint32_t notif, uint32_t param) {
  if (interim_roam_events_to_host < INTERIM_ROAM_EVENT_LOG)
    interim_roam_event_log[interim_roam_events_to_host] = {vdev_id, reason, notif, param};
  ++interim_roam_events_to_host;
  interim_roam_last_reason = reason;
}

// ---- the handoff's inputs from other threads ----

WLAN_BSS interim_roam_ho_msg interim_roam_ho_last_msg;
// Stand in for the handoff's subnet result and sync pause: the last call recorded.
void wlan_roam_ho_subnet_result(uint32_t vdev_id, uint32_t result) {
  interim_roam_ho_last_msg = {1, vdev_id, result, interim_roam_ho_last_msg.count + 1};
}
void wlan_roam_ho_sync_pause(uint32_t vdev_id, uint32_t condition) {
  interim_roam_ho_last_msg = {0, vdev_id, condition, interim_roam_ho_last_msg.count + 1};
}
