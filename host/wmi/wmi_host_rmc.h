// Host end of reliable multicast: the enable (0x24001), the announce period
// (0x24002) and the configuration the device accepts and ignores (0x24003).
#pragma once
#include <cstdint>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

inline constexpr uint32_t WMI_RMC_SET_MODE_CMDID = 0x24001, WMI_RMC_SET_ACTION_PERIOD_CMDID = 0x24002,
                          WMI_RMC_CONFIG_CMDID = 0x24003;
// {vdev, enable: 1 on, 0 off}.
std::vector<uint8_t> build_rmc_enable(uint32_t vdev, uint32_t enable);
// {vdev, period in ms}.
std::vector<uint8_t> build_rmc_set_period(uint32_t vdev, uint32_t period_ms);
// {vdev, five configuration words}.
std::vector<uint8_t> build_rmc_config(uint32_t vdev, const std::vector<uint32_t>& words = {0, 0, 0, 0, 0});

}  // namespace wmi_host
