// Peer key installation and the vdev's saved keys (wlan_key_mgmt.cpp).
#pragma once
#include <stdint.h>

#include "os/pool_mgr_api.h"

struct wlan_vdev;
struct wlan_peer;

enum : uint32_t {
  WLAN_KEYMGMT_KEY_MAX = 64,        // key bytes a request carries (key and MIC keys)
  WLAN_KEYMGMT_KEY_BYTES = 32,      // the key itself, and what a saved entry keeps
  WLAN_KEYMGMT_MIC_MAX = 8,
  WLAN_KEYMGMT_KEY_INDEX_MAX = 3,
  WLAN_KEYMGMT_CTR_BYTES = 16,
  // Results of _keymgmt_add_peer_entry besides 0.
  WLAN_KEYMGMT_REFUSED = 11,        // the same group key is already installed
};
constexpr int WLAN_KEYMGMT_FAILED = -1;

// A key request as the install-key command gives it.
struct wlan_keymgmt_key {
  uint32_t key_index;      // 0-3
  uint32_t key_flags;      // low byte the key usage (0 pairwise, 1 group, 2 third); bit 0 group, bit 1 default WEP
  uint32_t cipher;         // the host's cipher code
  uint8_t rsc[WLAN_KEYMGMT_CTR_BYTES];      // receive counter, little-endian (8 bytes; 16 for WAPI)
  uint8_t wapi_tsc[WLAN_KEYMGMT_CTR_BYTES]; // WAPI transmit counter
  uint32_t key_len, tx_mic_len, rx_mic_len; // total, then the two MIC key lengths within it
  uint8_t key[WLAN_KEYMGMT_KEY_MAX];        // key, transmit MIC key, receive MIC key
};

// A saved key of a vdev (a node of the device's key-entry pool).
struct keymgmt_key_entry {
  keymgmt_key_entry* next;
  uint32_t cipher;
  uint8_t key_index;
  uint8_t usage_bitmap;    // bit 1 << key usage
  uint32_t key_len;
  uint8_t key[WLAN_KEYMGMT_KEY_BYTES];
  uint8_t peer_mac[6];
};

// The device's pool of saved-key entries (module initialisation).
void wlan_keymgmt_init(pool_ctxt* pool);
// Installs one key for `peer` of `vdev`: 0 installed (also for cipher code
// 0, which installs nothing); WLAN_KEYMGMT_REFUSED when the same group key
// is installed already (nothing done); -1 refused or failed (no peer or
// lower-MAC peer, zero length, a length, MIC length, cipher or key index
// the key types do not allow, the lower-MAC peer being deleted, no key
// object). Every refusal is logged with the vdev id.
int _keymgmt_add_peer_entry(wlan_vdev* vdev, wlan_peer* peer, const wlan_keymgmt_key* key);
// Frees every saved entry of the vdev (vdev deletion, roaming).
void _keymgmt_free_vdev_entries(wlan_vdev* vdev);
// After a roam: the saved entries before the first WEP entry take
// `new_mac`, and that WEP entry is installed again for `new_mac` through the
// install-key command, once per usage it was installed for (0, 1, 2).
void _keymgmt_reinstall_pairwise_key(wlan_vdev* vdev, const uint8_t* new_mac);
// Removes the keys of `mac` with an install-key command of cipher 0.
void _keymgmt_clear_peer_key(wlan_vdev* vdev, const uint8_t* mac);
