// Host end of reliable multicast (wmi_host_rmc.h).
#include "wmi/wmi_host_rmc.h"

namespace wmi_host {
namespace {
constexpr uint32_t kTagMode = 0xfa, kTagPeriod = 0xfb, kTagConfig = 0xfc;
}  // namespace

std::vector<uint8_t> build_rmc_enable(uint32_t vdev, uint32_t enable) {
  return build_cmd(WMI_RMC_SET_MODE_CMDID, TlvWriter().struc(kTagMode, {vdev, enable}).bytes());
}
std::vector<uint8_t> build_rmc_set_period(uint32_t vdev, uint32_t period_ms) {
  return build_cmd(WMI_RMC_SET_ACTION_PERIOD_CMDID, TlvWriter().struc(kTagPeriod, {vdev, period_ms}).bytes());
}
std::vector<uint8_t> build_rmc_config(uint32_t vdev, const std::vector<uint32_t>& words) {
  std::vector<uint32_t> w = {vdev};
  w.insert(w.end(), words.begin(), words.end());
  w.resize(6, 0);
  return build_cmd(WMI_RMC_CONFIG_CMDID, TlvWriter().struc(kTagConfig, w).bytes());
}

}  // namespace wmi_host
