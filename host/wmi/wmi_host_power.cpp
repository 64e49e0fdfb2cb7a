#include "wmi/wmi_host_power.h"

namespace wmi_host {
namespace {
enum : uint32_t {
  kWlmConfigCmd = 0x3c001, kTagWlmConfig = 0x2aa,
  kStaPsModeCmd = 0x9001, kTagStaPsMode = 0x3c8,
  kStaPsParamCmd = 0x9002, kTagStaPsParam = 0x3c9,
  kStaUapsdAutoTrigCmd = 0x1c004, kTagStaUapsdAutoTrig = 0x3ca, kTagStaUapsdAutoTrigEntry = 0x3cb,
  kSmpsForceModeCmd = 0x22001, kTagSmpsForceMode = 0x3d4,
  kSmpsParamCmd = 0x22002, kTagSmpsParam = 0x3d5,
};
}  // namespace

std::vector<uint8_t> build_wlm_config(uint32_t vdev, uint32_t level, uint32_t value1, uint32_t value2,
                                      uint32_t flags) {
  return build_cmd(kWlmConfigCmd,
                   TlvWriter().struc(kTagWlmConfig, {vdev, level, value1, value2, flags, 0, 0}).bytes());
}

std::vector<uint8_t> build_sta_powersave_mode(uint32_t vdev, uint32_t mode) {
  return build_cmd(kStaPsModeCmd, TlvWriter().struc(kTagStaPsMode, {vdev, mode}).bytes());
}
std::vector<uint8_t> build_sta_powersave_param(uint32_t vdev, uint32_t param, uint32_t value) {
  return build_cmd(kStaPsParamCmd, TlvWriter().struc(kTagStaPsParam, {vdev, param, value}).bytes());
}
std::vector<uint8_t> build_sta_uapsd_auto_trig(uint32_t vdev, const std::vector<UapsdAutoTrigger>& entries,
                                               int64_t count) {
  std::vector<std::vector<uint32_t>> recs;
  for (const UapsdAutoTrigger& e : entries)
    recs.push_back({hdr(kTagStaUapsdAutoTrigEntry, 20), e.ac, e.user_priority, e.service_interval,
                    e.suspend_interval, e.delay_interval});
  const uint32_t n = count < 0 ? (uint32_t)entries.size() : (uint32_t)count;
  return build_cmd(kStaUapsdAutoTrigCmd,
                   TlvWriter().struc(kTagStaUapsdAutoTrig, {vdev, 0, 0, n}).array_fixed(recs).bytes());
}

std::vector<uint8_t> build_smps_force_mode(uint32_t vdev, uint32_t mode) {
  return build_cmd(kSmpsForceModeCmd, TlvWriter().struc(kTagSmpsForceMode, {vdev, mode}).bytes());
}
std::vector<uint8_t> build_smps_param(uint32_t vdev, uint32_t param, uint32_t value) {
  return build_cmd(kSmpsParamCmd, TlvWriter().struc(kTagSmpsParam, {vdev, param, value}).bytes());
}

}  // namespace wmi_host
