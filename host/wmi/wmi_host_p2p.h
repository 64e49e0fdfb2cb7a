// Host end of P2P: builders of the P2P element word 0xd005, opportunistic
// power save 0xd009 and the group owner's notice of absence 0x1f002; the
// parser of the NoA event 0xd002 and of the NoA block that the event and
// each group owner's record of the beacon alert carry.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

inline std::vector<uint8_t> build_p2p_set_vendor_ie(uint32_t match_word, uint32_t attr_word) {
  return build_cmd(WMI_P2P_SET_VENDOR_IE_DATA_CMDID, TlvWriter().struc(129, {match_word, attr_word}).bytes());
}
// Word 2: bit 0 enable, bits 1-7 the CTWindow in TU.
inline std::vector<uint8_t> build_p2p_set_oppps(uint32_t vdev, uint32_t enable, uint32_t ctwindow_tu) {
  return build_cmd(WMI_P2P_SET_OPPPS_PARAM_CMDID,
                   TlvWriter().struc(214, {vdev, (enable & 1) | (ctwindow_tu & 0x7f) << 1}).bytes());
}
struct HostNoaDesc {
  uint32_t type_count;
  uint32_t duration_us, interval_us;
  uint32_t start_us;  // after the vdev's TBTT reference
};
// `claimed` is the descriptor count word (the array's size unless given).
inline std::vector<uint8_t> build_p2p_set_noa(uint32_t vdev, uint32_t enable, const std::vector<HostNoaDesc>& d,
                                              uint32_t claimed = ~0u) {
  std::vector<std::vector<uint32_t>> elems;
  for (const HostNoaDesc& x : d) elems.push_back({x.type_count, x.duration_us, x.interval_us, x.start_us});
  const uint32_t n = claimed != ~0u ? claimed : (uint32_t)d.size();
  return build_cmd(WMI_P2P_GO_SET_NOA_CMDID, TlvWriter().struc(215, {vdev, enable, n}).array_struc(0, elems).bytes());
}

// The listen offload: start 0xd00a (channel MHz, duration and period ms,
// count 0 without end; the device types, 8 bytes each, and the probe-response
// template; the length words as sent unless given) and stop 0xd00b.
struct ListenOffload {
  uint32_t vdev = 0, ctrl = 0, channel = 2412, duration = 100, period = 200, count = 0;
  std::vector<uint8_t> dev_types, tmpl;
  uint32_t types_len = ~0u, tmpl_len = ~0u;
};
inline std::vector<uint8_t> build_p2p_lo_start(const ListenOffload& l) {
  const uint32_t tl = l.types_len != ~0u ? l.types_len : (uint32_t)l.dev_types.size();
  const uint32_t ml = l.tmpl_len != ~0u ? l.tmpl_len : (uint32_t)l.tmpl.size();
  return build_cmd(WMI_P2P_LISTEN_OFFLOAD_START_CMDID,
                   TlvWriter()
                       .struc(0x222, {l.vdev, l.ctrl, l.channel, l.duration, l.period, l.count, tl, ml})
                       .array_bytes(l.dev_types)
                       .array_bytes(l.tmpl)
                       .bytes());
}
inline std::vector<uint8_t> build_p2p_lo_stop(uint32_t vdev) {
  return build_cmd(WMI_P2P_LISTEN_OFFLOAD_STOP_CMDID, TlvWriter().struc(0x223, {vdev}).bytes());
}
// 0xd003: the vdev and the reason (0 count reached, 1 stopped by the host, 2
// invalid parameters, 3 refused or aborted).
struct ListenStopped {
  uint32_t vdev = 0, reason = 0;
};
inline std::optional<ListenStopped> parse_p2p_lo_stopped(const Event& e) {
  if (e.id != WMI_P2P_LISTEN_OFFLOAD_STOPPED_EVENTID || !e.ok || e.tlvs.empty()) return std::nullopt;
  return ListenStopped{e.tlvs[0].word(0), e.tlvs[0].word(1)};
}

// The 96-byte NoA block, read from the bytes after its TLV header.
struct NoaBlock {
  bool new_noa = false;
  uint8_t index = 0;
  bool opp_ps = false;
  uint8_t ctwindow = 0;
  struct Desc {
    uint32_t count, duration, interval, start_tsf;
  };
  std::vector<Desc> desc;
  bool all_zero = true;
};
inline NoaBlock parse_noa_block(const std::vector<uint8_t>& v) {  // v: value bytes after the header
  NoaBlock b;
  for (uint8_t x : v) b.all_zero = b.all_zero && x == 0;
  if (v.size() < 4) return b;
  b.new_noa = v[0] & 1;
  b.index = v[1];
  b.opp_ps = v[2] & 1;
  b.ctwindow = v[2] >> 1;
  const uint32_t n = v[3] <= 4 ? v[3] : 4;
  for (uint32_t i = 0; i < n && 4 + 20 * i + 20 <= v.size(); ++i) {
    const uint8_t* p = v.data() + 4 + 20 * i;
    b.desc.push_back({rd32(p + 4), rd32(p + 8), rd32(p + 12), rd32(p + 16)});
  }
  return b;
}
struct NoaEvent {
  uint32_t vdev = 0;
  NoaBlock noa;
};
inline std::optional<NoaEvent> parse_p2p_noa_event(const Event& e) {
  if (e.id != WMI_P2P_NOA_EVENTID || !e.ok || e.tlvs.size() < 2 || e.tlvs[1].tag != 0x45) return std::nullopt;
  return NoaEvent{e.tlvs[0].word(0), parse_noa_block(e.tlvs[1].value)};
}

}  // namespace wmi_host
