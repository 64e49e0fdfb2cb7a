// Roaming: what the device initialisation calls.
#pragma once
#include <stdint.h>

struct wlan_vdev;

// Creates the roaming context from the two roaming limits of the resource
// configuration and the device's scan scheduler.
void* wlan_roam_module_init(uint32_t limit_a, uint32_t limit_b, void* scan_sch);
// Fills a 24-byte management header: frame control, duration 0, each given
// address, and the Sequence Control together with address 3.
void wlan_mgmt_hdr_init(uint8_t* hdr, uint16_t seq_ctrl, uint8_t fc0, uint8_t fc1, const uint8_t* a1,
                        const uint8_t* a2, const uint8_t* a3);
// Writes the candidate list of a BSS-transition query at `pos`, its length into *len.
void wlan_roam_fill_neighbor_report_ies(void* roam_ctx, uint32_t* len, uint8_t* pos);

// The roaming context of a station vdev (subtype 0, with the device's
// roaming module): the peer assoc stores flag bit 31 of the peer flags in it.
struct wlan_roam_vdev_ctx {
  uint32_t vdev_id;
  uint32_t peer_flag31;
  uint8_t fils_realm_hash[2];  // the FILS realm's hash for candidate matching (connection configuration)
  uint8_t fils_hlp_result;     // 0 none, 1 the same address, 2 another (the FILS HLP DHCP check)
};
enum : uint32_t { WLAN_ROAM_PARAM_PEER_FLAG31 = 29 };
// The vdev's context from the roaming module `roam`; null when none is left.
wlan_roam_vdev_ctx* wlan_roam_vdev_attach(void* roam, uint32_t vdev_id);
void wlan_roam_vdev_detach(wlan_roam_vdev_ctx* ctx);
// 1 when the vdev is the device's current roaming vdev, else 0.
uint32_t wlan_roam_is_active_vdev(wlan_vdev* vdev);
// Roam parameter `id` of the vdev's context (29: the stored flag bit).
uint32_t _wlan_vdev_roam_get_param(const wlan_roam_vdev_ctx* ctx, uint32_t id);
// Roam processing of the own AP's beacon elements (frame without its check sequence).
struct wlan_vdev;
void wlan_roam_vdev_beacon_ie_handler(wlan_vdev* vdev, const uint8_t* frame, uint32_t len);

// A roam event to the host (reason 2: the link is lost).
void _wlan_roam_event_to_host_with_notif_params(uint32_t vdev_id, uint32_t reason, uint32_t w1, uint32_t w2);

// The roam control flags of a vdev.
void wlan_roam_vdev_set_ctrl_flags(wlan_vdev* vdev, uint32_t flags);
