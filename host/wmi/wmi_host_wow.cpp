// Host end of the wake-on-WLAN management-frame filter (wmi_host_wow.h).
#include "wmi/wmi_host_wow.h"

namespace wmi_host {
namespace {
constexpr uint32_t kTagActionWakeFilter = 0x3a7, kTagD0Wow = 325, kTagWakeEvents = 0x87, kTagWowEnable = 0x86,
                   kTagHostWakeup = 0x89, kTagPdevReset = 623;
}  // namespace

std::vector<uint8_t> build_wow_action_wake_filter(uint32_t vdev, uint32_t op, const std::array<uint32_t, 8>& categories,
                                                  const std::optional<std::vector<uint32_t>>& actions) {
  std::vector<uint32_t> words = {vdev, op};
  words.insert(words.end(), categories.begin(), categories.end());
  TlvWriter w;
  w.struc(kTagActionWakeFilter, words);
  if (actions) w.array_u32(*actions);
  return build_cmd(WMI_WOW_ACTION_WAKE_FILTER_CMDID, w.bytes());
}

std::vector<uint8_t> build_d0_wow(uint32_t flags) {
  TlvWriter w;
  w.struc(kTagD0Wow, {flags});
  return build_cmd(WMI_D0_WOW_ENABLE_DISABLE_CMDID, w.bytes());
}

std::vector<uint8_t> build_wow_wake_events(uint32_t vdev, uint32_t enable, const std::array<uint32_t, 4>& bitmap) {
  std::vector<uint32_t> words = {vdev, enable};
  words.insert(words.end(), bitmap.begin(), bitmap.end());
  TlvWriter w;
  w.struc(kTagWakeEvents, words);
  return build_cmd(WMI_WOW_ENABLE_DISABLE_WAKE_EVENT_CMDID, w.bytes());
}

std::vector<uint8_t> build_wow_enable(uint32_t pause_cfg, uint32_t flags) {
  TlvWriter w;
  w.struc(kTagWowEnable, {0, pause_cfg, flags});
  return build_cmd(WMI_WOW_ENABLE_CMDID, w.bytes());
}

std::vector<uint8_t> build_wow_host_wakeup() {
  TlvWriter w;
  w.struc(kTagHostWakeup, {0});
  return build_cmd(WMI_WOW_HOSTWAKEUP_FROM_SLEEP_CMDID, w.bytes());
}

std::optional<uint32_t> parse_pdev_reset_4015(const Event& e) {
  if (e.id != WMI_PDEV_RESET_4015_EVENTID || e.tlvs.empty() || e.tlvs[0].tag != kTagPdevReset ||
      e.tlvs[0].value.size() != 20)
    return std::nullopt;
  const auto& v = e.tlvs[0].value;
  return (uint32_t)v[0] | (uint32_t)v[1] << 8 | (uint32_t)v[2] << 16 | (uint32_t)v[3] << 24;
}

std::optional<WowWakeup> parse_wow_wakeup(const Event& e) {
  // fixed record, packet-info array, packet bytes, empty array, GTK records
  if (e.id != WMI_WOW_WAKEUP_HOST_EVENTID || e.tlvs.size() != 5 || e.tlvs[0].tag != 49 ||
      e.tlvs[0].value.size() != 20 || e.tlvs[1].tag != 18 || e.tlvs[2].tag != 17 || e.tlvs[3].tag != 18 ||
      !e.tlvs[3].value.empty() || e.tlvs[4].tag != 18 || e.tlvs[4].value.size() % 148 != 0)
    return std::nullopt;
  WowWakeup w;
  w.vdev = e.tlvs[0].word(0);
  w.reason = e.tlvs[0].word(2);
  w.len_field = e.tlvs[0].word(3);
  for (const Tlv& t : e.tlvs) w.wire_len += 4 + static_cast<uint32_t>(t.value.size());
  const Tlv& info = e.tlvs[1];
  if (!info.value.empty()) {
    if (info.value.size() != 16) return std::nullopt;
    const uint32_t hdr = info.word(0);
    if ((hdr >> 16) != 50 || (hdr & 0xffff) != 12) return std::nullopt;
    w.has_pkt_info = true;
    w.pkt_info_extra = info.word(2);
    w.pkt_info_len = info.word(3);
  }
  const Tlv& pkt = e.tlvs[2];
  w.pkt_array_len = static_cast<uint32_t>(pkt.value.size());
  if (!pkt.value.empty()) {
    const uint32_t n = pkt.word(0);
    if (n + 4 > pkt.value.size()) return std::nullopt;
    w.packet.assign(pkt.value.begin() + 4, pkt.value.begin() + 4 + n);
  }
  w.gtk_records = static_cast<uint32_t>(e.tlvs[4].value.size() / 148);
  return w;
}

bool is_d0_wow_disable_ack(const Event& e) {
  return e.id == WMI_D0_WOW_DISABLE_ACK_EVENTID && e.ok && !e.tlvs.empty() && e.tlvs[0].tag == 326;
}

}  // namespace wmi_host
