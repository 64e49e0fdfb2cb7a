// Host end of the multicast address filter (wmi_host_mcast.h).
#include "wmi/wmi_host_mcast.h"

#include <algorithm>

namespace wmi_host {
namespace {
constexpr uint32_t kTagOne = 0xd5, kTagList = 0x227, kTagUnicastMatch = 0x20b;
constexpr uint32_t kTagAddPattern = 0xb3, kTagDelPattern = 0x88, kTagNatt = 0xc4, kTagBitmapElem = 0xb4;
constexpr size_t kPatternBytes = 146;
uint32_t lo(const Mac& m) { return m[0] | m[1] << 8 | m[2] << 16 | (uint32_t)m[3] << 24; }
uint32_t hi(const Mac& m) { return m[4] | m[5] << 8; }
}  // namespace

std::vector<uint8_t> build_mcast_filter(uint32_t vdev, uint32_t action, const Mac& addr) {
  return build_cmd(WMI_VDEV_SET_MCASTBCAST_FILTER_CMDID,
                   TlvWriter().struc(kTagOne, {vdev, 0, action, lo(addr), hi(addr)}).bytes());
}
std::vector<uint8_t> build_mcast_list(uint32_t vdev, uint32_t op, const std::vector<Mac>& addrs,
                                      std::optional<uint32_t> count) {
  std::vector<std::vector<uint32_t>> recs;
  for (const Mac& m : addrs) recs.push_back({lo(m), hi(m)});
  const uint32_t n = count ? *count : (uint32_t)addrs.size();
  return build_cmd(WMI_VDEV_SET_MULTIPLE_MCAST_FILTER_CMDID,
                   TlvWriter().struc(kTagList, {vdev, op, n}).array_fixed(recs).bytes());
}
std::vector<uint8_t> build_mcast_unicast_match(uint32_t vdev, uint32_t on) {
  return build_cmd(WMI_VDEV_MCAST_UNICAST_MATCH_CMDID, TlvWriter().struc(kTagUnicastMatch, {vdev, on}).bytes());
}

std::vector<uint8_t> build_wow_add_pattern(const WakePattern& p) {
  std::vector<std::vector<uint32_t>> bitmaps;
  if (p.bitmap) {
    std::vector<uint8_t> raw(2 * kPatternBytes, 0);
    std::copy_n(p.pattern.begin(), std::min(p.pattern.size(), kPatternBytes), raw.begin());
    std::copy_n(p.mask.begin(), std::min(p.mask.size(), kPatternBytes), raw.begin() + kPatternBytes);
    std::vector<uint32_t> w;
    for (size_t i = 0; i < raw.size(); i += 4)
      w.push_back(raw[i] | raw[i + 1] << 8 | raw[i + 2] << 16 | (uint32_t)raw[i + 3] << 24);
    w.push_back(p.offset);
    w.push_back(p.pattern_len ? *p.pattern_len : (uint32_t)p.pattern.size());
    w.push_back(p.mask_len ? *p.mask_len : (uint32_t)p.mask.size());
    w.push_back(0);
    w.push_back(0);
    bitmaps.push_back(w);
  }
  return build_cmd(WMI_WOW_ADD_WAKE_PATTERN_CMDID, TlvWriter()
                                                       .struc(kTagAddPattern, {p.vdev, p.id, p.type})
                                                       .array_struc(kTagBitmapElem, bitmaps)
                                                       .array_struc(0, {})
                                                       .array_struc(0, {})
                                                       .array_struc(0, {})
                                                       .array_u32(p.timeouts)
                                                       .array_u32({0})
                                                       .bytes());
}
std::vector<uint8_t> build_wow_del_pattern(uint32_t vdev, uint32_t id, uint32_t type) {
  return build_cmd(WMI_WOW_DEL_WAKE_PATTERN_CMDID, TlvWriter().struc(kTagDelPattern, {vdev, id, type}).bytes());
}
std::vector<uint8_t> build_wow_natt_keepalive(uint32_t vdev, uint32_t on) {
  return build_cmd(WMI_WOW_SET_NATT_KEEPALIVE_FILTER_CMDID, TlvWriter().struc(kTagNatt, {vdev, on}).bytes());
}

}  // namespace wmi_host
