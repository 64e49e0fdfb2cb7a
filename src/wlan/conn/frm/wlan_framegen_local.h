// What the frame builder files share among themselves: byte helpers, the
// frame-control values.
#pragma once
#include <stdint.h>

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

// The TID of an access category: {0, 1, 5, 6, 6} for categories 0..4, 0 above.
inline uint32_t wlan_frm_ac_to_tid(uint32_t ac) {
  constexpr uint8_t kAcToTid[5] = {0, 1, 5, 6, 6};
  return ac < sizeof kAcToTid ? kAcToTid[ac] : 0;
}
