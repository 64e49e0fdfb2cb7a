// Roaming: what the device layer calls.
#pragma once
#include <stdint.h>

struct wlan_vdev;
struct wlan_peer;
struct wlan_roam_module;
struct wlan_roam_vdev;

// What the handoff needs of the device's peer sequences above it (the
// candidate's temporary peer), registered by the device's module
// initialisation.
struct wlan_roam_dev_ops {
  // `wlan_alloc_new_peer_on_mac` (vdev, address, peer type, MAC id): the
  // new peer, or none when refused.
  wlan_peer* (*alloc_peer_on_mac)(wlan_vdev* vdev, const uint8_t* mac, uint8_t type, uint8_t mac_id) = nullptr;
  // `wlan_free_peer` (vdev, peer): drops one reference; 0 dropped.
  int (*free_peer)(wlan_vdev* vdev, wlan_peer* peer) = nullptr;
};
void wlan_roam_dev_register(const wlan_roam_dev_ops* ops);

// The roam module for `slots` vdev slots (the device's vdev count), with the
// device context and the scan scheduler; none for 0 slots.
wlan_roam_module* wlan_roam_module_init(uint32_t slots, void* dev, void* scan_sch);
// The roam WMI tables (group 0xb000) and roaming's WMI service bit.
void wlan_roam_wmi_register(void);
// The vdev's roam context, taken at vdev create; none when every slot is taken.
wlan_roam_vdev* wlan_roam_vdev_attach(wlan_roam_module* module, wlan_vdev* vdev);
void wlan_roam_vdev_detach(wlan_roam_vdev* r);
// 1 when the vdev has a roam context in use and is the device's current roaming vdev.
uint32_t wlan_roam_is_active_vdev(wlan_vdev* vdev);
// Roam parameter `id` of a context (0 for an unknown id).
uint32_t _wlan_vdev_roam_get_param(const wlan_roam_vdev* r, uint32_t id);
// The roam control byte of a station vdev (vdev parameter); a null context is refused with a log.
void wlan_roam_vdev_set_ctrl_flags(wlan_roam_vdev* r, uint32_t ctrl_byte);

// Fills a 24-byte management header: frame control, duration 0, each given
// address, and the Sequence Control together with address 3.
void wlan_mgmt_hdr_init(uint8_t* hdr, uint16_t seq_ctrl, uint8_t fc0, uint8_t fc1, const uint8_t* a1,
                        const uint8_t* a2, const uint8_t* a3);
// Writes the candidate list of a BSS-transition query at `pos`, its length into *len.
void wlan_roam_fill_neighbor_report_ies(void* roam_ctx, uint32_t* len, uint8_t* pos);
// Roam processing of the own AP's beacon elements (frame without its check sequence).
void wlan_roam_vdev_beacon_ie_handler(wlan_vdev* vdev, const uint8_t* frame, uint32_t len);
// The roam event 0xb001 to the host (reason, notification, its parameter):
// 0, or -1 when no event could be had. Reason 2 (beacon miss) for a vdev in a
// live session goes to the handoff as status 6 instead.
int _wlan_roam_event_to_host_with_notif_params(uint32_t vdev_id, uint32_t reason, uint32_t notif, uint32_t param);
// The vdev's beacon-miss events (1 first miss, 2 final miss, 4 beacon seen again).
void wlan_roam_bmiss_notif_handler(wlan_vdev* vdev, uint32_t event);
// The MLME's and the host's hand-off status (0..7).
void wlan_roam_ho_update_status(wlan_roam_vdev* r, uint32_t status);
// A deauthentication (0xc0) or disassociation (0xa0) for roaming; non-zero when roaming takes it.
int wlan_roam_handle_deauth_disassoc(wlan_vdev* vdev, uint32_t source, uint32_t subtype, uint32_t reason,
                                     const uint8_t* frame, uint32_t len);
// Whether the BSSID is in the vdev's roam BSSID filter list.
int wlan_roam_is_bssid_listed(wlan_vdev* vdev, const uint8_t* bssid);
// The handoff's inputs from message 55: the subnet-detection result and the HTT hold condition.
void wlan_roam_ho_subnet_result(uint32_t vdev_id, uint32_t result);
void wlan_roam_ho_sync_pause(uint32_t vdev_id, uint32_t condition);
