#include "wmi/wmi_host_resmgr.h"

namespace wmi_host {
namespace {

enum : uint32_t { kTagDynSch = 0x3f0, kTagQuota = 0x3f1, kTagLatency = 0x3f2 };

std::vector<uint8_t> chan_list(uint32_t id, uint32_t tag, const std::vector<std::pair<uint32_t, uint32_t>>& chans,
                               std::optional<uint32_t> announced) {
  std::vector<std::vector<uint32_t>> elems;
  for (auto [mhz, value] : chans) elems.push_back({mhz, value});
  return build_cmd(id, TlvWriter().struc(tag, {announced.value_or((uint32_t)chans.size())}).array_fixed(elems).bytes());
}

}  // namespace

std::vector<uint8_t> build_resmgr_dyn_sch_enable(uint32_t enable, uint32_t pdev_id) {
  return build_cmd(WMI_RESMGR_DYN_SCH_ENABLE_CMDID, TlvWriter().struc(kTagDynSch, {enable, pdev_id}).bytes());
}
std::vector<uint8_t> build_resmgr_chan_time_quota(const std::vector<std::pair<uint32_t, uint32_t>>& chans,
                                                  std::optional<uint32_t> announced) {
  return chan_list(WMI_RESMGR_SET_CHAN_TIME_QUOTA_CMDID, kTagQuota, chans, announced);
}
std::vector<uint8_t> build_resmgr_chan_latency(const std::vector<std::pair<uint32_t, uint32_t>>& chans,
                                               std::optional<uint32_t> announced) {
  return chan_list(WMI_RESMGR_SET_CHAN_LATENCY_CMDID, kTagLatency, chans, announced);
}

}  // namespace wmi_host
