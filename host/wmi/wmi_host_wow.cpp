// Host end of the wake-on-WLAN management-frame filter (wmi_host_wow.h).
#include "wmi/wmi_host_wow.h"

namespace wmi_host {
namespace {
constexpr uint32_t kTagActionWakeFilter = 0x3a7, kTagD0Wow = 325;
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

bool is_d0_wow_disable_ack(const Event& e) {
  return e.id == WMI_D0_WOW_DISABLE_ACK_EVENTID && e.ok && !e.tlvs.empty() && e.tlvs[0].tag == 326;
}

}  // namespace wmi_host
