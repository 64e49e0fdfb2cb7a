// The association and reassociation request of an MLME session and the
// security elements it carries: the RSN or WPA element with the PMKID
// choice, and the TSPEC and RIC elements of fast transition.
#pragma once
#include <stdint.h>

#include "buf/wlan_buf.h"
#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/conn/wlan_mlme_if.h"

// Cipher and AKM bits of the security selection, as the RSN parser gives them.
enum : uint32_t {
  WLAN_MLME_CIPHER_WEP40 = 0x2, WLAN_MLME_CIPHER_WEP104 = 0x4, WLAN_MLME_CIPHER_TKIP = 0x8,
  WLAN_MLME_CIPHER_CCMP = 0x10, WLAN_MLME_CIPHER_BIP_CMAC128 = 0x20, WLAN_MLME_CIPHER_GCMP128 = 0x40,
  WLAN_MLME_CIPHER_GCMP256 = 0x100, WLAN_MLME_CIPHER_BIP_GMAC128 = 0x800, WLAN_MLME_CIPHER_BIP_GMAC256 = 0x1000,
  WLAN_MLME_CIPHER_BIP_CMAC256 = 0x2000,
  WLAN_MLME_AKM_8021X = 0x1, WLAN_MLME_AKM_PSK = 0x2, WLAN_MLME_AKM_8021X_SHA256 = 0x80,
  WLAN_MLME_AKM_PSK_SHA256 = 0x100, WLAN_MLME_AKM_CCKM = 0x4000, WLAN_MLME_AKM_SUITE_B = 0x10000,
  WLAN_MLME_AKM_SUITE_B_192 = 0x20000,
  WLAN_MLME_AKM_PMKID_ANY = 0xf00a9,   // the AKMs a PMKID is chosen for
  WLAN_MLME_ROAM_PARAM_PEER_ASSOC_OVERRIDE = 29,
};

// The suite type of a cipher or AKM bit (0 for none).
uint32_t wlan_mlme_cipher_suite_type(uint32_t cipher);
uint32_t wlan_mlme_akm_suite_type(uint32_t akm);

// Association (session flag bit 1) or reassociation request; null without a buffer or a session.
wlan_buf_desc* wlan_frmgen_get_reassoc(wlan_vdev* vdev, wlan_mlme_session* s, const uint8_t* extra,
                                       uint32_t extra_len);
// Puts at most one PMKID into the session's selection.
void wlan_frmgen_pmkid_select(wlan_mlme_session* s);
// The RSN or WPA element of the session's selection at `pos`; the position after it.
uint8_t* wlan_frmgen_rsn_ie(wlan_mlme_session* s, uint8_t* pos);
// The PMKID choice, then the element; its length byte into *len.
uint8_t* wlan_frmgen_rsn_ie_with_pmkid(wlan_mlme_session* s, uint8_t* pos, uint8_t* len);
// A TSPEC element from its source (nothing when not valid); as the WMM
// vendor element when `wmm`.
uint8_t* wlan_frmgen_tspec_ie(const wlan_frmparse_tspec* src, uint8_t* pos, uint32_t wmm);
// The RIC data of the session's two TSPEC slots into the session.
void wlan_frmgen_ric_ie(wlan_mlme_session* s);

