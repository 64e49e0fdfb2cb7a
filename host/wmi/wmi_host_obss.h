// The host's end of the OBSS scan offload, written from the protocol:
// enable (0x2a001: a 56-byte structure of tag 269, then the channel
// numbers, a byte array and a u32 array) and disable (0x2a002: tag 270,
// the vdev id).
#pragma once
#include <cstdint>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

enum : uint32_t { WMI_OBSS_SCAN_ENABLE_CMDID = 0x2a001, WMI_OBSS_SCAN_DISABLE_CMDID = 0x2a002 };

struct ObssEnable {
  uint32_t vdev_id = 0;
  uint32_t scan_type = 1;            // 0 passive, else active
  uint32_t dwell_passive = 110, dwell_active = 20;
  uint32_t interval_s = 30;
  uint32_t values[4] = {0, 10, 0, 0};  // words 6-9 (word 7: twice the probe spacing)
  uint32_t intolerant = 0;
  uint32_t op_class = 81;
  std::vector<uint8_t> channels = {1, 6, 11};
  uint32_t channel_count = ~0u;      // word 12; ~0: channels.size()
};
std::vector<uint8_t> build_obss_enable(const ObssEnable& e);
std::vector<uint8_t> build_obss_disable(uint32_t vdev_id);

}  // namespace wmi_host
