// Frame builders of connection management that the local-frame path uses.
// Each writes one 802.11 frame into `out` (at most `room` bytes) and
// returns its length, or 0 when it does not fit. Addresses are in
// transmission order; multi-byte fields are little-endian on the air.
#pragma once
#include <stdint.h>

// Deauthentication (deauth non-zero) or disassociation with a reason code.
uint32_t wlan_frmgen_get_deauth_disassoc(uint8_t* out, uint32_t room, const uint8_t* da, const uint8_t* sa,
                                         const uint8_t* bssid, uint32_t deauth, uint16_t reason);
// QoS null frame with HT control to the BSS (to-DS), power-management bit `pm`.
uint32_t wlan_frmgen_get_nullfunc_with_htctrl(uint8_t* out, uint32_t room, const uint8_t* bssid, const uint8_t* sa,
                                              uint32_t pm, uint32_t tid);
// CTS-to-self: the receiver is the sender; `duration_word` low 16 bits the duration.
uint32_t wlan_frmgen_get_cts2self(uint8_t* out, uint32_t room, const uint8_t* self, uint32_t duration_word);
// Block-ack action frames: the kinds and the parameters the builder takes.
enum : uint32_t { WLAN_FRMGEN_BA_ADDBA_REQ = 0, WLAN_FRMGEN_BA_ADDBA_RSP = 1, WLAN_FRMGEN_BA_DELBA = 2 };
struct wlan_frmgen_ba_params {
  uint16_t param_set;   // block-ack parameter set (DELBA parameter set for a DELBA)
  uint16_t second;      // request: starting sequence control; response: status; DELBA: reason
  uint8_t ext_caps;     // ADDBA extension capability bits
  uint8_t flags;        // bit 0: include the ADDBA Extension element (requests)
};
enum : uint8_t { WLAN_FRMGEN_BA_F_EXT = 0x1 };
// ADDBA request (33 or 36 bytes), ADDBA response (33) or DELBA (30) of
// `kind` with dialog `token`; 0 for another kind or when it does not fit.
uint32_t wlan_frmgen_get_action_ba(uint8_t* out, uint32_t room, const uint8_t* da, const uint8_t* sa,
                                   const uint8_t* bssid, uint32_t kind, uint8_t token,
                                   const wlan_frmgen_ba_params* params);
// VHT operating-mode notification (the operating-mode byte).
uint32_t wlan_frmgen_get_vht_opmode_notif(uint8_t* out, uint32_t room, const uint8_t* da, const uint8_t* sa,
                                          const uint8_t* bssid, uint8_t opmode);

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
// The PMF offload of the vdev: its cipher, then the group management key
// (`len` bytes, the receive counter). 0, or -1 without a PMF context.
int wlan_pmf_offload_install_igtk(uint32_t vdev_id, uint32_t cipher, uint32_t key_index, const uint8_t* key,
                                  uint32_t len, uint64_t rsc);
// FILS discovery public action frame of an access point: broadcast, from
// `sa` (also the BSSID), with the short SSID and the beacon interval (TU).
uint32_t wlan_frmgen_get_action_fils_discovery(uint8_t* out, uint32_t room, const uint8_t* sa, uint32_t short_ssid,
                                               uint16_t bintval_tu);

// A probe request to `da` from `sa` for `bssid` with the wildcard SSID.
uint32_t wlan_frmgen_get_probe_req(uint8_t* out, uint32_t room, const uint8_t* da, const uint8_t* sa,
                                   const uint8_t* bssid);
