// The host's end of subnet-change detection (wmi_host_subnet.h).
#include "wmi/wmi_host_subnet.h"

namespace wmi_host {
namespace {
// Four bytes in memory order as the little-endian word that carries them.
uint32_t le_word(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
}  // namespace

std::vector<uint8_t> build_roam_subnet_change_config(const SubnetDetectCfg& c) {
  std::vector<uint32_t> w = {c.vdev_id, c.flags, le_word(c.gw_mac.data()),
                             (uint32_t)c.gw_mac[4] | (uint32_t)c.gw_mac[5] << 8, le_word(c.gw_ipv4.data())};
  for (int i = 0; i < 4; ++i) w.push_back(le_word(c.gw_ipv6.data() + 4 * i));
  w.push_back(c.probe_count);
  w.push_back(c.probe_interval_ms);
  w.push_back(c.extra);
  return build_cmd(WMI_ROAM_SUBNET_CHANGE_CONFIG_CMDID_HOST, TlvWriter().struc(0x192, w).array_fixed({}).bytes());
}

}  // namespace wmi_host
