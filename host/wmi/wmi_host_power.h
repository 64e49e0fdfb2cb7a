// The host's end of the power-management and latency commands, written from
// the protocol.
#pragma once
#include <cstdint>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

// 0x3c001: the latency the host wants for a vdev (level 0 to 3, two 16-bit
// values, flags); the fixed structure is 32 bytes with its header.
std::vector<uint8_t> build_wlm_config(uint32_t vdev, uint32_t level, uint32_t value1, uint32_t value2,
                                      uint32_t flags);

}  // namespace wmi_host
