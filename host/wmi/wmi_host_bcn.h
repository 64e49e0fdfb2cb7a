// Host end of the beacon offload: builders of the beacon template 0x7003,
// the probe-response template 0x7007, the offload control 0x700b and the
// P2P beacon element 0xd003; parsers of the transmit-status events 0x7004
// and 0x7005; the access point's power-save parameter 0xe001 and the
// beacon alert's TIM words; and the templates a host driver writes (an 802.11 beacon or
// probe response with SSID, rates and TIM elements).
#pragma once
#include <cstdint>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

struct BcnTmpl {
  uint32_t vdev = 0;
  uint32_t tim_offset = 0;
  uint32_t csa_offset = 0, ecsa_offset = 0;
  std::vector<uint8_t> frame;
  uint32_t len_override = ~0u;  // sent as the template length instead of frame.size()
};
inline std::vector<uint8_t> build_bcn_tmpl(const BcnTmpl& t) {
  const uint32_t len = t.len_override != ~0u ? t.len_override : (uint32_t)t.frame.size();
  std::vector<uint32_t> fixed = {t.vdev, t.tim_offset, len, t.csa_offset, t.ecsa_offset};
  fixed.resize(13, 0);  // 56 bytes with the header
  return build_cmd(WMI_BCN_TMPL_CMDID, TlvWriter()
                                           .struc(0x67, fixed)
                                           .struc(0x69, {0, 0})
                                           .array_bytes(t.frame)
                                           .array_struc(0x0, {})
                                           .array_struc(0x0, {})
                                           .bytes());
}
inline std::vector<uint8_t> build_prb_tmpl(uint32_t vdev, const std::vector<uint8_t>& frame,
                                           uint32_t len_override = ~0u) {
  const uint32_t len = len_override != ~0u ? len_override : (uint32_t)frame.size();
  return build_cmd(WMI_PRB_TMPL_CMDID,
                   TlvWriter().struc(0x68, {vdev, len}).struc(0x69, {0, 0}).array_bytes(frame).array_struc(0, {}).bytes());
}
inline std::vector<uint8_t> build_bcn_offload_ctrl(uint32_t vdev, uint32_t op) {
  return build_cmd(WMI_BCN_OFFLOAD_CTRL_CMDID, TlvWriter().struc(0x2b4, {vdev, op}).bytes());
}
inline std::vector<uint8_t> build_p2p_go_bcn_ie(uint32_t vdev, const std::vector<uint8_t>& ie,
                                                uint32_t len_override = ~0u) {
  const uint32_t len = len_override != ~0u ? len_override : (uint32_t)ie.size();
  return build_cmd(WMI_P2P_GO_SET_BEACON_IE_CMDID, TlvWriter().struc(0x5a, {vdev, len}).array_bytes(ie).bytes());
}

// 0x7004 and 0x7005: the vdev and the lower MAC's completion status (0 sent).
struct BcnTxStatus {
  uint32_t vdev = 0;
  uint32_t status = 0;
};
inline std::optional<BcnTxStatus> parse_bcn_tx_status(const Event& e, uint32_t id) {
  if (e.id != id || !e.ok || e.tlvs.empty()) return std::nullopt;
  return BcnTxStatus{e.tlvs[0].word(0), e.tlvs[0].word(1)};
}

// A template as a host driver writes it: header (broadcast or `da`, from
// and BSSID `bssid`), timestamp, interval, capabilities, SSID (empty when
// `hide`), supported rates, DS parameter set, then (beacons) a TIM element
// of `tim_bitmap` bytes and the `extra` elements. *tim_offset gets the
// TIM element's offset.
struct TmplSpec {
  uint8_t fc0 = 0x80;
  uint8_t bssid[6] = {0x02, 0, 0, 0, 0, 0};
  std::string ssid = "offload";
  bool hide = false;
  uint16_t bintval = 100;
  uint8_t channel = 1;
  bool tim = true;
  uint8_t tim_bitmap = 1;
  std::vector<uint8_t> extra;
};
inline std::vector<uint8_t> make_tmpl(const TmplSpec& s, uint32_t* tim_offset = nullptr) {
  std::vector<uint8_t> f = {s.fc0, 0, 0, 0};
  for (int i = 0; i < 6; ++i) f.push_back(0xff);
  f.insert(f.end(), s.bssid, s.bssid + 6);
  f.insert(f.end(), s.bssid, s.bssid + 6);
  f.push_back(0);
  f.push_back(0);
  f.insert(f.end(), 8, 0);  // timestamp
  f.push_back((uint8_t)s.bintval);
  f.push_back((uint8_t)(s.bintval >> 8));
  f.push_back(0x01);  // ESS
  f.push_back(0x00);
  f.push_back(0);
  if (s.hide) {
    f.push_back(0);
  } else {
    f.push_back((uint8_t)s.ssid.size());
    f.insert(f.end(), s.ssid.begin(), s.ssid.end());
  }
  const uint8_t rates[] = {1, 8, 0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24};
  f.insert(f.end(), rates, rates + sizeof rates);
  f.push_back(3);
  f.push_back(1);
  f.push_back(s.channel);
  if (s.tim) {
    if (tim_offset) *tim_offset = (uint32_t)f.size();
    f.push_back(5);
    f.push_back((uint8_t)(3 + s.tim_bitmap));
    f.push_back(0);
    f.push_back(1);
    f.push_back(0);
    f.insert(f.end(), s.tim_bitmap, 0);
  }
  f.insert(f.end(), s.extra.begin(), s.extra.end());
  return f;
}

// What a host driver sends for an access point whose beacons the firmware
// builds: the beacon template of `bssid` and `ssid`, then the lower MAC's
// beacons on (0x700b operation 1).
inline std::vector<std::vector<uint8_t>> ap_beacon_offload_cmds(uint32_t vdev, const uint8_t bssid[6],
                                                                const std::string& ssid = "offload") {
  TmplSpec spec;
  std::copy(bssid, bssid + 6, spec.bssid);
  spec.ssid = ssid;
  BcnTmpl t;
  t.vdev = vdev;
  t.frame = make_tmpl(spec, &t.tim_offset);
  return {build_bcn_tmpl(t), build_bcn_offload_ctrl(vdev, 1)};
}

// ---- access-point power save ----
// 0xe001: a station's power-save parameter (0 U-APSD categories, 1 the
// longest service period) on access point `vdev`.
inline std::vector<uint8_t> build_ap_ps_peer_param(uint32_t vdev, const uint8_t mac[6], uint32_t param,
                                                   uint32_t value) {
  const uint32_t lo = (uint32_t)mac[0] | (uint32_t)mac[1] << 8 | (uint32_t)mac[2] << 16 | (uint32_t)mac[3] << 24;
  const uint32_t hi = (uint32_t)mac[4] | (uint32_t)mac[5] << 8;
  return build_cmd(0xe001, TlvWriter().struc(0x4e, {vdev, lo, hi, param, value}).bytes());
}

// A vdev's power-save words of the beacon alert (0x7002): whether a TIM
// state is given, the bitmap's length and bytes, group frames held for
// sleeping stations, and group traffic in them.
struct SwbaTim {
  uint32_t vdev = 0, changed = 0, len = 0, group_buffered = 0, group_traffic = 0;
  std::vector<uint8_t> bitmap;
};
inline std::vector<SwbaTim> parse_swba_tims(const Event& e) {
  std::vector<SwbaTim> out;
  if (e.id != 0x7002 || e.tlvs.size() < 2) return out;
  for (const Tlv& t : parse_struc_array(e.tlvs[1])) {
    if (t.value.size() < 40) continue;
    SwbaTim s;
    s.changed = t.word(0);
    s.len = t.word(1);
    s.bitmap.assign(t.value.begin() + 8, t.value.begin() + 24);
    s.group_buffered = t.word(6);
    s.group_traffic = t.word(7);
    s.vdev = t.word(9);
    out.push_back(s);
  }
  return out;
}

// 0x600a, a station's power-save state change: its address and new state
// (1 asleep, 0 awake); TLV 472 of 28 bytes.
struct PeerPsState {
  uint8_t mac[6] = {};
  uint32_t state = 0;
};
inline std::optional<PeerPsState> parse_peer_ps_state(const Event& e) {
  if (e.id != 0x600a || e.tlvs.empty() || e.tlvs[0].tag != 472 || e.tlvs[0].value.size() < 12) return std::nullopt;
  PeerPsState s;
  const uint32_t lo = e.tlvs[0].word(0), hi = e.tlvs[0].word(1);
  for (int i = 0; i < 4; ++i) s.mac[i] = (uint8_t)(lo >> (8 * i));
  s.mac[4] = (uint8_t)hi;
  s.mac[5] = (uint8_t)(hi >> 8);
  s.state = e.tlvs[0].word(2);
  return s;
}

// The Quiet element (id 40) of a beacon or probe response as it went out
// on the air: count, period, duration and offset (both in TU).
struct QuietIe {
  uint8_t count, period;
  uint16_t duration, offset;
};
inline std::optional<QuietIe> beacon_quiet(const std::vector<uint8_t>& f) {
  for (size_t i = 36; i + 2 <= f.size() && i + 2 + f[i + 1] <= f.size(); i += 2 + f[i + 1]) {
    if (f[i] != 40 || f[i + 1] != 6) continue;
    const uint8_t* q = f.data() + i + 2;
    return QuietIe{q[0], q[1], (uint16_t)(q[2] | q[3] << 8), (uint16_t)(q[4] | q[5] << 8)};
  }
  return std::nullopt;
}

}  // namespace wmi_host
