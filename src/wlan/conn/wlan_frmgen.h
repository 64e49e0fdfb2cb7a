// Key management of connection management that the device's key commands use.
#pragma once
#include <stdint.h>

// ---- key management ----------------------------------------------------------------
// A key for a peer as the vdev command gives it (addresses in transmission order).
enum : uint32_t { WLAN_KEYMGMT_KEY_MAX = 64, WLAN_KEYMGMT_REFUSED = 11 };
struct wlan_keymgmt_key {
  uint32_t vdev_id;
  uint8_t peer_mac[6];
  uint32_t key_index;
  uint32_t key_flags;      // bit 0: group key
  uint32_t cipher;
  uint64_t rsc;
  uint32_t key_len, tx_mic_len, rx_mic_len;
  uint8_t key[WLAN_KEYMGMT_KEY_MAX];
};
// Installs the key in the key table; 0, or a key-management status
// (WLAN_KEYMGMT_REFUSED: the entry was not made).
int _keymgmt_add_peer_entry(const wlan_keymgmt_key* key);
