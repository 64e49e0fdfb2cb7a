#include "wmi/wmi_host_power.h"

namespace wmi_host {
namespace {
enum : uint32_t { kWlmConfigCmd = 0x3c001, kTagWlmConfig = 0x2aa };
}  // namespace

std::vector<uint8_t> build_wlm_config(uint32_t vdev, uint32_t level, uint32_t value1, uint32_t value2,
                                      uint32_t flags) {
  return build_cmd(kWlmConfigCmd,
                   TlvWriter().struc(kTagWlmConfig, {vdev, level, value1, value2, flags, 0, 0}).bytes());
}

}  // namespace wmi_host
