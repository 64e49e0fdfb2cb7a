// A BSS's beacon or probe-response body read into an MLME session: its
// fixed fields, elements and the vendor elements that set bits of the
// session's capability word.
#pragma once
#include <stdint.h>

#include "wlan/conn/wlan_mlme_if.h"

enum : uint32_t {
  WLAN_MLME_BSS_SHORT = 0x80000002,     // fewer than the 12 fixed bytes
  WLAN_MLME_BSS_NO_SSID_RATES = 0x80000003,
  WLAN_MLME_BSS_NO_IES = 0x80000008,    // the fixed fields alone
};

// The body from the timestamp on, `len` bytes; `qos` takes QoS Capability
// elements. The parsers' status bits ORed, or a negative status.
uint32_t wlan_frmparse_bss_ies(const uint8_t* body, uint32_t len, uint32_t qos, wlan_mlme_session* s);
// A vendor element (at its id byte) with `avail` bytes from it.
uint32_t wlan_frmparse_vendor_ies(const uint8_t* ie, uint32_t avail, wlan_mlme_session* s);
// The vendor element 00-90-4C carrying VHT: body from the OUI on, `len`
// bytes; the VHT elements it carries go where none was parsed yet.
uint32_t wlan_frmparse_vht_ie_wrapped(const uint8_t* body, uint32_t len, wlan_mlme_vendor_vht* hdr,
                                      wlan_frmparse_vht_cap* cap, wlan_frmparse_vht_op* op);
