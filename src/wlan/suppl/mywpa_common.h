// The supplicant's key arithmetic: key lengths per AKM and cipher, the PTK
// layout of a session, the PTK derivation of the 4-way handshake, the
// EAPOL-Key MIC per key descriptor version, the conversions between cipher
// bits, suite selectors and WMI cipher numbers, and the RSN element parser.
#pragma once
#include <stdint.h>

#include "wlan/conn/suppl_if.h"

// Suite selectors as 32-bit values: OUI in the high three bytes, type low.
constexpr uint32_t wpa_selector(uint32_t oui, uint32_t type) { return oui << 8 | type; }
enum : uint32_t { WPA_OUI_IEEE = 0x000fac, WPA_OUI_CCKM = 0x004096 };

uint32_t wpa_akm_kck_len(uint32_t akm);
uint32_t wpa_akm_kek_len(uint32_t akm);
uint32_t wpa_cipher_key_len(uint32_t cipher);
// Lays out the session's PTK buffer by its AKM and pairwise cipher; returns
// the PTK length (KCK + KEK + TK).
uint32_t suppl_ptk_layout(suppl_session* s);

// PTK of the 4-way handshake into `ptk` (KCK + KEK + TK bytes by AKM and cipher).
void wpa_pmk_to_ptk(const uint8_t* pmk, uint32_t pmk_len, const uint8_t* addr1, const uint8_t* addr2,
                    const uint8_t* nonce1, const uint8_t* nonce2, uint8_t* ptk, uint32_t akm, uint32_t cipher);
// EAPOL-Key MIC of `data` (MIC field zero) by descriptor version; 0, or -1
// when the version and AKM name no algorithm (nothing written).
int wpa_eapol_key_mic(const uint8_t* kck, uint32_t ver, const uint8_t* data, uint32_t len, uint8_t* mic,
                      uint32_t akm);

uint32_t wpa_cipher_to_selector(uint32_t cipher);
uint32_t wpa_selector_to_cipher(uint32_t sel);
uint32_t wpa_selector_to_akm(uint32_t sel);
uint32_t wpa_cipher_to_wmi_cighper(uint32_t cipher);
uint32_t wpa_key_desc_version(uint32_t akm, uint32_t pairwise, uint32_t group);

struct wpa_ie_data {
  uint32_t proto;
  uint32_t pairwise_cipher;
  uint32_t group_cipher;
  uint32_t key_mgmt;
  uint32_t capabilities;
  uint32_t num_pmkid;
  const uint8_t* pmkid;
  uint32_t mgmt_group_cipher;
};
// 0, or a negative code naming the first malformed field.
int wpa_parse_rsn_ie(const uint8_t* ie, uint32_t len, wpa_ie_data* out);
// Number of whole elements at the start of the buffer.
uint32_t wpa_count_elements(const uint8_t* buf, uint32_t len);

// ---- CCKM ----
// Builds the CCKM request element with the next request number (only with
// the CCKM AKM; otherwise the element stays empty).
void cckm_build_req_ie(suppl_session* s, uint64_t timestamp);
// The PTK from the BTK, a request number (4 bytes as on the air) and the BSSID.
void cckm_ptk_derive(suppl_session* s, const uint8_t* rn, const uint8_t* bssid);
// 0; -2 not a CCKM element; -3 bad lengths or MIC; -1 bad group key.
int cckm_process_resp_ie(suppl_session* s, const uint8_t* ie, uint32_t len, const uint8_t* bssid);
