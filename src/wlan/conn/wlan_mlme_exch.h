// What the authentication, reassociation and deauthentication exchanges of
// an MLME session share: the transmit word of their frames and the
// negotiation of the capabilities the reassociation request carries.
#pragma once
#include <stdint.h>

#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/conn/wlan_mlme_if.h"

struct wal_pdev;

// Outcome codes of the exchange's callbacks beside the 802.11 status codes.
enum : uint32_t {
  WLAN_MLME_OUTCOME_NO_RESPONSE = 0xfffe,
  WLAN_MLME_OUTCOME_NOT_SENT = 0xfffd,
  WLAN_MLME_OUTCOME_FAILED = 0xbeef,
  // Receive handlers: the frame was for another phase (consumed, nothing done).
  WLAN_MLME_RX_OTHER_PHASE = 2,
  // Roaming hand-off statuses.
  WLAN_MLME_HO_LOST_EARLY = 5,
  WLAN_MLME_HO_LOST = 6,
};

// The legacy rate code of a management rate in 500 kbit/s units (low 7
// bits); `unmapped` when the rate has none.
uint32_t wlan_mlme_legacy_rate_code(uint32_t rate_500k, uint32_t unmapped);
// The transmit word of a session's frames on `pdev`: rate code | 0x200000 |
// chain mask << 8.
uint32_t wlan_mlme_tx_word(const wlan_mlme_session* s, wal_pdev* pdev);

// Own HT capabilities cut to what the BSS also does; dropped when either is absent.
void wlan_mlme_ht_caps_intersect(wlan_frmparse_ht_cap* own, const wlan_frmparse_ht_cap* bss);
// Own VHT capabilities cut to the BSS's capabilities and operation; dropped when any is absent.
void wlan_mlme_vht_caps_intersect(wlan_frmparse_vht_cap* own, const wlan_frmparse_vht_cap* bss,
                                  const wlan_frmparse_vht_op* op);
// Clears the 160 MHz widths of the device's VHT capability word when the
// BSS runs 160 MHz by two segments and the MAC serving `band` in the
// current hardware mode has no 160 MHz.
void wlan_mlme_vht_160_adjust(uint32_t* vht_cap_info, const wlan_frmparse_vht_op* op, uint32_t band);
// Own extended capabilities ANDed with the BSS's over the shorter length.
void wlan_mlme_ext_caps_intersect(wlan_frmparse_ext_cap* own, const wlan_frmparse_ext_cap* bss);

// A received deauthentication (0xc0) or disassociation (0xa0) of a session.
uint32_t wlan_mlme_deauth_disassoc_rx(wlan_mlme_session* s, const uint8_t* frame, uint32_t len, uint32_t subtype);
// The FILS HLP DHCP check of a response's HLP container (extension element
// 5) with `avail` body bytes from its id byte: 1 the offered address is the
// host's, 2 another (both kept in roaming's context), 0 a failed check.
uint32_t wlan_mlme_fils_hlp_check(wlan_mlme_session* s, const uint8_t* elem, uint32_t avail);
