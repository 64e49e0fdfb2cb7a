// The power-save module of the device and its rogue-AP list: access points
// that announce buffered frames in their TIM and never deliver them. A
// station connected to one keeps power save off. The host preloads and
// switches the list (WMI_PDEV_SET_RAP_CONFIG_CMDID); the station's wake
// history adds to it at run time.
#pragma once
#include <stdint.h>

struct wlan_dev;
struct wlan_vdev;

enum : uint32_t {
  WLAN_PS_ROGUE_AP_MAX = 20,
  WLAN_PS_ROGUE_AP_ENTRY_BYTES = 8,        // BSSID, then two bytes that are 0 in every entry that can match
  WLAN_PS_RAP_WIRE_ENTRY_BYTES = 12,       // the command's entry: TLV header word, BSSID as two words
  WLAN_PS_FLAG_FAKE_RAP_DETECTION = 0x1,
  WLAN_PS_FLAG_FORCE_RAP_INFO_EVENT = 0x2,
  // The rogue-AP information event to the host: one TLV {0, 1, BSSID as two words}.
  WMI_PDEV_RAP_INFO_EVENTID = 0x4020,
  WMITLV_TAG_STRUC_wmi_pdev_rap_info_event_fixed_param = 0x31b,
  WMI_PDEV_RAP_INFO_EVENT_LEN = 16,
};

struct wlan_ps_module {
  wlan_dev* dev;
  uint32_t rap_enabled;    // rogue-AP detection (1 at creation)
  uint32_t rap_count;      // 0 to 20
  uint8_t rap_list[WLAN_PS_ROGUE_AP_MAX][WLAN_PS_ROGUE_AP_ENTRY_BYTES];
  uint32_t flags;
};

// The device's module context, or null before the init.
wlan_ps_module* wlan_ps_get_module(void);
// Makes the power-save module context of `dev` (the station instances of
// `vdevs` vdev slots); null when the arena has no room (logged).
void* wlan_ps_sta_module_init(wlan_dev* dev, uint32_t vdevs);
// Replaces the list with `count` 12-byte command entries and sets the
// detection switch. At most the last 20 entries are kept (logged).
void wlan_ps_wmi_pdev_set_rap_config(wlan_ps_module* module, uint32_t enabled, const uint8_t* entries,
                                     uint32_t count);
// Appends a BSSID given as its two words (bytes 0-3, bytes 4-7); a full list
// drops its oldest entry first.
void wlan_ps_add_rogue_ap_by_bssid(wlan_ps_module* module, uint32_t lo, uint32_t hi);
// Flag bits 0 and 1 from bit 0 of `value` (the power-save test command).
void wlan_ps_set_fake_rap_detection(wlan_ps_module* module, uint32_t value);
void wlan_ps_set_force_rap_info_event(wlan_ps_module* module, uint32_t value);
// Compares the station's BSSID (with two zero bytes) with every entry: a
// match marks the connection rogue (host-mode bit 15 and disable reason 1),
// no match clears both. Returns 1 on a match.
uint32_t wlan_ps_check_if_rogue_ap_is_connected(wlan_vdev* vdev);
// Marks the station's connection rogue (host-mode bit 15, disable reason 1).
void wlan_ps_set_rogue_ap_connected(wlan_vdev* vdev);
// The access point advertises kpower support (host-mode bit 3); with the
// rogue-AP detection switched off it also sets or clears disable reason 1.
void wlan_ps_set_ap_kpower_capable(wlan_vdev* vdev, uint32_t capable);
// Sends the host the rogue-AP information event for `bssid` (six bytes).
void wlan_ps_send_rap_info_event(const uint8_t* bssid);
// The list as the beacon handling matches it: the count and the 8-byte
// entries (0 and null without the module).
uint32_t wlan_ps_get_rogue_ap_list(wlan_dev* dev, const uint8_t** entries);
