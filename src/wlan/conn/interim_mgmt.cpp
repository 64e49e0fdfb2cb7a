// Interim definitions of connection management's frame builders
// (wlan_frmgen.h), byte-exact, and of its key table and PMF offload, until
// the frame generation and key management modules land.
#include "wlan/conn/interim_mgmt.h"

#include <string.h>

#include "os/wlan_data.h"
#include "wlan/conn/wlan_frmgen.h"

namespace {
constexpr uint32_t HDR3 = 24;  // frame control, duration, three addresses, sequence control
enum : uint8_t {
  FC0_DISASSOC = 0xa0, FC0_DEAUTH = 0xc0, FC0_ACTION = 0xd0, FC0_QOS_NULL = 0xc8, FC0_CTS = 0xc4,
  FC1_TO_DS = 0x01, FC1_PM = 0x10, FC1_ORDER = 0x80,
  CAT_BA = 3, BA_DELBA = 2, CAT_VHT = 21, VHT_OPMODE_NOTIF = 2,
};

void put16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
// The three-address header with a zero duration and sequence control.
void hdr3(uint8_t* out, uint8_t fc0, uint8_t fc1, const uint8_t* a1, const uint8_t* a2, const uint8_t* a3) {
  memset(out, 0, HDR3);
  out[0] = fc0;
  out[1] = fc1;
  memcpy(out + 4, a1, 6);
  memcpy(out + 10, a2, 6);
  memcpy(out + 16, a3, 6);
}
}  // namespace

// Stands in for the deauthentication and disassociation builder.
uint32_t wlan_frmgen_get_deauth_disassoc(uint8_t* out, uint32_t room, const uint8_t* da, const uint8_t* sa,
                                         const uint8_t* bssid, uint32_t deauth, uint16_t reason) {
  if (!out || room < HDR3 + 2) return 0;
  hdr3(out, deauth ? FC0_DEAUTH : FC0_DISASSOC, 0, da, sa, bssid);
  put16(out + HDR3, reason);
  return HDR3 + 2;
}
// Stands in for the QoS null builder: QoS control (TID), HT control zero.
uint32_t wlan_frmgen_get_nullfunc_with_htctrl(uint8_t* out, uint32_t room, const uint8_t* bssid, const uint8_t* sa,
                                              uint32_t pm, uint32_t tid) {
  if (!out || room < HDR3 + 2 + 4) return 0;
  hdr3(out, FC0_QOS_NULL, (uint8_t)(FC1_TO_DS | FC1_ORDER | (pm ? FC1_PM : 0)), bssid, sa, bssid);
  put16(out + HDR3, tid & 0xf);
  memset(out + HDR3 + 2, 0, 4);
  return HDR3 + 2 + 4;
}
// Stands in for the CTS-to-self builder.
uint32_t wlan_frmgen_get_cts2self(uint8_t* out, uint32_t room, const uint8_t* self, uint32_t duration_word) {
  if (!out || room < 10) return 0;
  out[0] = FC0_CTS;
  out[1] = 0;
  put16(out + 2, duration_word & 0xffff);
  memcpy(out + 4, self, 6);
  return 10;
}
// Stands in for the block-ack action builder: DELBA parameter set (initiator
// bit 11, TID bits 12-15) and the reason code.
uint32_t wlan_frmgen_get_action_ba(uint8_t* out, uint32_t room, const uint8_t* da, const uint8_t* sa,
                                   const uint8_t* bssid, uint32_t tid, uint32_t initiator, uint16_t reason) {
  if (!out || room < HDR3 + 6) return 0;
  hdr3(out, FC0_ACTION, 0, da, sa, bssid);
  out[HDR3] = CAT_BA;
  out[HDR3 + 1] = BA_DELBA;
  put16(out + HDR3 + 2, (initiator ? 1u << 11 : 0u) | (tid & 0xf) << 12);
  put16(out + HDR3 + 4, reason);
  return HDR3 + 6;
}
// Stands in for the VHT operating-mode notification builder.
uint32_t wlan_frmgen_get_vht_opmode_notif(uint8_t* out, uint32_t room, const uint8_t* da, const uint8_t* sa,
                                          const uint8_t* bssid, uint8_t opmode) {
  if (!out || room < HDR3 + 3) return 0;
  hdr3(out, FC0_ACTION, 0, da, sa, bssid);
  out[HDR3] = CAT_VHT;
  out[HDR3 + 1] = VHT_OPMODE_NOTIF;
  out[HDR3 + 2] = opmode;
  return HDR3 + 3;
}

// ---- key management ----------------------------------------------------------------

WLAN_BSS interim_keymgmt_state interim_keymgmt;

// Stands in for the key table: the entry is recorded; the knob's status is returned.
int _keymgmt_add_peer_entry(const wlan_keymgmt_key* key) {
  interim_keymgmt.last = *key;
  ++interim_keymgmt.adds;
  return interim_keymgmt.add_status;
}
// Stands in for the PMF offload: the key is recorded.
int wlan_pmf_offload_install_igtk(uint32_t vdev_id, uint32_t cipher, uint32_t key_index, const uint8_t* key,
                                  uint32_t len, uint64_t rsc) {
  interim_keymgmt_state& s = interim_keymgmt;
  ++s.igtk_installs;
  s.igtk_vdev = vdev_id;
  s.igtk_cipher = cipher;
  s.igtk_index = key_index;
  s.igtk_len = len;
  s.igtk_rsc = rsc;
  memcpy(s.igtk, key, len < sizeof s.igtk ? len : sizeof s.igtk);
  return 0;
}
