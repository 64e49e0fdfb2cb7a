#include "wmi/wmi_host_vrest.h"

#include <cstring>

#include "wmi/wmi_host_vdev.h"

namespace wmi_host {
namespace {
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
bool first_is(const Event& e, uint32_t id, uint32_t tag, size_t len) {
  return e.id == id && e.ok && !e.tlvs.empty() && e.tlvs[0].tag == tag && e.tlvs[0].value.size() >= len;
}
}  // namespace

std::vector<uint8_t> build_vdev_tsf_action(uint32_t vdev, uint32_t action) {
  return build_vdev_cmd(WMI_VDEV_TSF_TSTAMP_ACTION_CMDID, vdev, {action});
}

std::vector<uint8_t> build_vdev_set_ie(uint32_t vdev, uint32_t id, const std::vector<uint8_t>& bytes, uint32_t band,
                                       uint32_t len_override) {
  const uint32_t len = len_override != ~0u ? len_override : (uint32_t)bytes.size();
  TlvWriter w;
  w.struc(vdev_cmd_tag(WMI_VDEV_SET_IE_CMDID), {vdev, id, len, 0, band});
  w.array_bytes(bytes);
  return build_cmd(WMI_VDEV_SET_IE_CMDID, w.bytes());
}

std::vector<uint8_t> build_vdev_mwscoex_state(uint32_t vdev, uint32_t kind) {
  return build_vdev_cmd(WMI_VDEV_GET_MWSCOEX_STATE_CMDID, vdev, {kind});
}

std::vector<uint8_t> build_vdev_keepalive(uint32_t vdev, uint32_t method, uint32_t interval, bool with_addrs,
                                          const uint8_t ipv4[8], const uint8_t mac[6]) {
  TlvWriter w;
  w.struc(vdev_cmd_tag(WMI_VDEV_KEEPALIVE_CMDID), {vdev, 0, method, interval});
  if (with_addrs) {
    uint8_t rec[16] = {0};
    if (ipv4) std::memcpy(rec, ipv4, 8);
    if (mac) std::memcpy(rec + 8, mac, 6);
    w.struc(0x2f7, {le32(rec), le32(rec + 4), le32(rec + 8), le32(rec + 12)});
  }
  return build_cmd(WMI_VDEV_KEEPALIVE_CMDID, w.bytes());
}

std::vector<uint8_t> build_vdev_set_keepalive_interval(uint32_t vdev, uint32_t interval) {
  return build_vdev_cmd(WMI_VDEV_SET_KEEPALIVE_INTERVAL_CMDID, vdev, {interval});
}
std::vector<uint8_t> build_vdev_get_keepalive(uint32_t vdev) {
  return build_vdev_cmd(WMI_VDEV_GET_KEEPALIVE_CMDID, vdev);
}

std::vector<uint8_t> build_vdev_rssi_monitor(uint32_t vdev, uint32_t flags, int32_t low, int32_t high) {
  return build_vdev_cmd(WMI_VDEV_RSSI_MONITOR_CMDID, vdev, {0, flags, (uint32_t)low, 0, 0, (uint32_t)high});
}

std::vector<uint8_t> build_vdev_spectral_config(uint32_t vdev, const std::vector<uint32_t>& p) {
  std::vector<uint32_t> w(18, 0);
  for (size_t i = 0; i < p.size() && i < w.size(); ++i) w[i] = p[i];
  return build_vdev_cmd(WMI_VDEV_SPECTRAL_SCAN_CONFIGURE_CMDID, vdev, w);
}

std::optional<VdevTsfReport> parse_vdev_tsf_report(const Event& e) {
  if (!first_is(e, WMI_VDEV_TSF_REPORT_EVENTID, 0x18b, 56)) return std::nullopt;
  const Tlv& t = e.tlvs[0];
  return VdevTsfReport{t.word(0), (uint64_t)t.word(2) << 32 | t.word(1), (uint64_t)t.word(4) << 32 | t.word(3)};
}

std::optional<VdevKeepalive> parse_vdev_keepalive(const Event& e) {
  if (!first_is(e, WMI_VDEV_GET_KEEPALIVE_EVENTID, 0x38, 12)) return std::nullopt;
  return VdevKeepalive{e.tlvs[0].word(0), e.tlvs[0].word(1)};
}

std::optional<VdevRssiCrossing> parse_vdev_rssi_crossing(const Event& e) {
  if (!first_is(e, WMI_VDEV_RSSI_CROSSING_EVENTID, 0x195, 24)) return std::nullopt;
  const Tlv& t = e.tlvs[0];
  VdevRssiCrossing r{t.word(0), t.word(2), t.word(3), {}};
  const uint32_t lo = t.word(4), hi = t.word(5);
  for (int i = 0; i < 4; ++i) r.bssid[i] = (uint8_t)(lo >> (8 * i));
  r.bssid[4] = (uint8_t)hi;
  r.bssid[5] = (uint8_t)(hi >> 8);
  return r;
}

}  // namespace wmi_host
