// What the frame builder files share among themselves: byte helpers, the
// frame-control values and the 24-byte header fill.
#pragma once
#include <stdint.h>
#include <string.h>

enum : uint8_t {
  WLAN_FRM_FC0_PROBE_REQ = 0x40, WLAN_FRM_FC0_DISASSOC = 0xA0, WLAN_FRM_FC0_AUTH = 0xB0,
  WLAN_FRM_FC0_DEAUTH = 0xC0, WLAN_FRM_FC0_ACTION = 0xD0, WLAN_FRM_FC1_PROTECTED = 0x40,
};
// Bit 1 of the peer's flag word: a QoS peer.
constexpr uint32_t WLAN_FRM_PEER_F_QOS = 1u << 1;

inline void wlan_frm_put16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}

// The 24-byte header: frame control, duration 0, each address that is
// given, and the Sequence Control together with address 3.
inline void wlan_frm_mgmt_hdr_init(uint8_t* h, uint16_t seq_ctrl, uint8_t fc0, uint8_t fc1, const uint8_t* a1,
                                   const uint8_t* a2, const uint8_t* a3) {
  h[0] = fc0;
  h[1] = fc1;
  h[2] = h[3] = 0;
  if (a1) memcpy(h + 4, a1, 6);
  if (a2) memcpy(h + 10, a2, 6);
  if (a3) {
    memcpy(h + 16, a3, 6);
    wlan_frm_put16(h + 22, seq_ctrl);
  }
}
