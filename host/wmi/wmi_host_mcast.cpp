// Host end of the multicast address filter (wmi_host_mcast.h).
#include "wmi/wmi_host_mcast.h"

namespace wmi_host {
namespace {
constexpr uint32_t kTagOne = 0xd5, kTagList = 0x227, kTagUnicastMatch = 0x20b;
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

}  // namespace wmi_host
