// The MLME's side of the offloaded supplicant: the key protocol, ciphers
// and AKM of a firmware-made connection chosen from what the BSS offers and
// the host allows, the supplicant's start, and its notifications.
#pragma once
#include <stdint.h>

struct wlan_vdev;
struct wlan_mlme_session;

enum : uint32_t {
  WLAN_MLME_ROAM_PARAM_AUTH_MODE = 12,
  WLAN_MLME_ROAM_PARAM_UCAST_CIPHERS = 13,
  WLAN_MLME_ROAM_PARAM_MCAST_CIPHERS = 14,
  WLAN_MLME_ROAM_PARAM_4WAY_VALUE = 28,
  WLAN_MLME_ROAM_PARAM_MGMT_CIPHERS = 30,
  WLAN_MLME_SUPP_OK = 0,
  WLAN_MLME_SUPP_NO_SESSION = 4,
  WLAN_MLME_SUPP_REFUSED = 9,
  WLAN_MLME_ELEM_ERROR = 0x80000000u,
};
// 2 (RSN), 1 (WPA) or 0 for the BSS's protocol bits (1 WPA, 2 RSN) and the host's auth mode.
uint32_t wlan_mlme_get_rsn_proto(wlan_vdev* vdev, uint32_t bss_proto);
// The cipher bit for the BSS's cipher bits: pairwise (unicast), group
// (multicast) or, with neither flag, group management.
uint32_t wlan_mlme_get_cipher_suite_type(wlan_vdev* vdev, uint32_t bss_ciphers, uint32_t unicast, uint32_t multicast);
// The AKM bit for the BSS's AKM bits; 0 when none is allowed.
uint32_t wlan_mlme_get_akm(wlan_vdev* vdev, uint32_t bss_akm, uint32_t adaptive_ft);
// The security the session's request carries: the kind (RSN, WPA or none),
// ciphers and AKM chosen from the access point's element and the host's
// roam parameters, and whether the PMK cache may be used (configuration
// flag 0x0020).
void wlan_mlme_select_security(wlan_mlme_session* s);
// Starts the supplicant for the session: 0, 4 no session, 9 refused.
uint32_t wlan_mlme_supp_connect(wlan_mlme_session* s);
void wlan_mlme_supp_conn_notify(wlan_mlme_session* s);
void wlan_mlme_supp_disconn_notify(wlan_mlme_session* s, uint32_t reason);
void wlan_mlme_supp_flush(wlan_mlme_session* s);
// The FT, CCKM or FILS elements of the session's reassociation request at
// `pos`; the position after them.
uint8_t* _wlan_mlme_add_reassoc_ie(wlan_mlme_session* s, uint8_t* pos);
// A received element the response parse does not handle itself (element id,
// or extension id for FILS): 0, or an error (bit 31).
uint32_t wlan_mlme_rx_elem_hdl(wlan_mlme_session* s, uint32_t id, const uint8_t* elem, uint32_t len);
// The supplicant's FILS keys into the session's key block: the 16-byte
// PMKID, the PMK (at most 64 bytes) and the next ERP sequence number.
void wlan_mlme_store_fils_keys(wlan_vdev* vdev, const uint8_t* peer, const uint8_t* pmk, uint32_t pmk_len,
                               const uint8_t* pmkid, uint32_t next_erp_seq);
