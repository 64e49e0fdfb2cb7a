// The host's end of the resource-manager commands of group 0x21: the
// dynamic scheduler's switch and the per-channel air-time quotas and
// latencies.
#pragma once
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

// 0x21001: dynamic scheduling on (enable non-zero) or off; pdev id 0 every MAC.
std::vector<uint8_t> build_resmgr_dyn_sch_enable(uint32_t enable, uint32_t pdev_id);
// 0x21002 and 0x21003: {MHz, value} per channel; `announced` defaults to the list's size.
std::vector<uint8_t> build_resmgr_chan_time_quota(const std::vector<std::pair<uint32_t, uint32_t>>& chans,
                                                  std::optional<uint32_t> announced = {});
std::vector<uint8_t> build_resmgr_chan_latency(const std::vector<std::pair<uint32_t, uint32_t>>& chans,
                                               std::optional<uint32_t> announced = {});

}  // namespace wmi_host
