// Roaming's diagnostic log records for the host's tools: the better APs a
// roam scan found (log 6455) and the learned channel map (log 6453); and the
// roam start's check of the host profile against the one of the previous
// start.
#pragma once
#include <stdint.h>

struct wlan_roam_vdev;

enum : uint32_t {
  WLAN_ROAM_DIAG_LOG_CHAN_MAP = 6453,
  WLAN_ROAM_DIAG_LOG_BETTER_AP = 6455,
  WLAN_ROAM_BETTER_AP_MAX = 16,
  WLAN_ROAM_CHAN_MAP_LOG_MAX = 8,
};

// Log 6455: 12 zero bytes, 1, the vdev's MAC id, the entry count, then up
// to 16 entries {channel number, RSSI magnitude (dB below 0 dBm), BSSID}.
struct wlan_roam_better_ap_entry {
  uint8_t chan;
  uint8_t rssi_mag;
  uint8_t bssid[6];
};
static_assert(sizeof(wlan_roam_better_ap_entry) == 8, "better-AP log entry");
struct wlan_roam_better_ap_log {
  uint8_t zero[12];
  uint8_t one;
  uint8_t mac_id;
  uint8_t count;
  wlan_roam_better_ap_entry e[WLAN_ROAM_BETTER_AP_MAX];
};
static_assert(sizeof(wlan_roam_better_ap_log) == 143, "better-AP log record");

// Log 6453: 12 zero bytes, 1, the vdev's MAC id + 1, the entry count, then up
// to 8 entries {channel number, current RSSI magnitude, 3, 0}.
struct wlan_roam_chan_map_entry {
  uint8_t chan;
  uint8_t rssi_mag;
  uint8_t three;
  uint8_t zero;
};
struct wlan_roam_chan_map_log {
  uint8_t zero[12];
  uint8_t one;
  uint8_t mac_id_plus1;
  uint8_t count;
  wlan_roam_chan_map_entry e[WLAN_ROAM_CHAN_MAP_LOG_MAX];
};
static_assert(sizeof(wlan_roam_chan_map_log) == 47, "channel-map log record");

// The host profile as a roam start saw it (SSID, authentication, ciphers,
// management-frame protection).
struct wlan_roam_profile_copy {
  uint8_t valid;
  uint8_t ssid_len;
  uint8_t ssid[32];
  uint8_t mfp;
  uint32_t authmode, ucast_cipher, mcast_cipher, mgmt_cipher;
};

// The better-AP list: emptied at a roam scan's start; an eligible candidate
// joins once (at most 16); sent at the scan's completion when it holds any.
void wlan_roam_better_ap_clear(wlan_roam_vdev* r);
void wlan_roam_better_ap_add(wlan_roam_vdev* r, uint32_t chan, uint32_t rssi, const uint8_t* bssid);
void wlan_roam_better_ap_send(wlan_roam_vdev* r);
// The channel-map log of the lowest channels in the learned channel bitmap.
void wlan_roam_chan_map_log_send(wlan_roam_vdev* r);
// At a roam start: the same profile as at the last start sends the channel
// map; another one (or the first) empties the candidate cache and list and
// the learned channels and keeps the new profile.
void wlan_roam_profile_check(wlan_roam_vdev* r);
