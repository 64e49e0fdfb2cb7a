// Fast BSS transition over the air: the FT key hierarchy (PMK-R0, PMK-R1,
// PTK), the FT elements of the authentication and reassociation requests
// with their MIC, and the checks of the responses.
#pragma once
#include <stdint.h>

#include "wlan/conn/suppl_if.h"

enum : uint8_t {
  WLAN_EID_RSN = 48,
  WLAN_EID_MDE = 54,
  WLAN_EID_FTE = 55,
  WLAN_EID_TIMEOUT = 56,
  WLAN_EID_RIC_DATA = 57,
  WLAN_EID_RSNXE = 244,
};
enum : uint32_t {
  FT_IES_MAX = 500,
  FT_FTE_FIXED = 82,         // MIC control, 16-byte MIC, ANonce, SNonce
  FT_FTE_FIXED_SHA384 = 90,  // with a 24-byte MIC
};

// Elements found by the parser; pointers to element bodies, lengths of bodies.
struct wpa_ft_ies {
  const uint8_t* rsn;  // whole element
  uint32_t rsn_len;
  const uint8_t* rsn_pmkid;
  uint32_t key_mgmt;
  uint32_t pairwise_cipher;
  const uint8_t* mdie;  // whole element
  uint32_t mdie_len;
  const uint8_t* ftie;  // whole element
  uint32_t ftie_len;
  uint32_t mic_len;
  uint8_t fte_elem_count;
  uint8_t fte_rsnxe_used;
  const uint8_t* fte_anonce;
  const uint8_t* fte_snonce;
  const uint8_t* r1kh_id;
  const uint8_t* r0kh_id;
  uint32_t r0kh_id_len;
  const uint8_t* gtk;
  uint32_t gtk_len;
  const uint8_t* igtk;
  uint32_t igtk_len;
  const uint8_t* tie;
  uint32_t tie_len;
  const uint8_t* ric;  // the first RIC data element and the counted ones after it
  uint32_t ric_len;
  uint32_t ric_count;
  const uint8_t* rsnxe;  // whole element
  uint32_t rsnxe_len;
};

bool wpa_ft_is_ft_akm(uint32_t akm);
bool wpa_ft_akm_sha384(uint32_t akm);
// 0, or -1 (nothing derived: SSID over 32, R0KH-ID over 48, a SHA-384 XXKey
// not of 48 bytes).
int wpa_derive_pmk_r0(suppl_session* s);
// PMK-R1, PMKR1Name and the PTK of the session from its PMK-R0, nonces and
// R1KH-ID; 0 or -1.
int wpa_ft_derive_ptk(suppl_session* s);
// Request elements into the session's element buffer; 0, or -1 (nothing built).
int wpa_ft_gen_req_ies(suppl_session* s, const uint8_t* anonce, const uint8_t* pmkid, const uint8_t* kck,
                       uint32_t kck_len, const uint8_t* target_ap, const uint8_t* ric, uint32_t ric_len,
                       const uint8_t* ap_mdie);
// MIC of the FT elements (whole elements RSNE, MDE, FTE with any MIC value;
// ric and rsnxe optional); 0, or -1.
int wpa_ft_mic(const uint8_t* kck, uint32_t kck_len, const uint8_t* sta_addr, const uint8_t* ap_addr, uint8_t seq,
               const uint8_t* rsnie, uint32_t rsnie_len, const uint8_t* mdie, uint32_t mdie_len,
               const uint8_t* ftie, uint32_t ftie_len, const uint8_t* ric, uint32_t ric_len, const uint8_t* rsnxe,
               uint32_t rsnxe_len, uint8_t* mic);
// 0 or -1; sha384 0 or 1, or -1 to take it from the RSNE's AKM.
int wpa_ft_parse_ies(const uint8_t* ies, uint32_t len, wpa_ft_ies* out, int sha384);
int wpa_ft_process_response(suppl_session* s, const uint8_t* ies, uint32_t len, const uint8_t* ric,
                            uint32_t ric_len);
int wpa_ft_validate_reassoc_resp(suppl_session* s, const uint8_t* ies, uint32_t len);
// Keeps the FT elements of a reassociation response in the session's
// element buffer; returns their length.
uint32_t _suppl_refine_11r_ie(suppl_session* s, const uint8_t* ies, uint32_t len);
