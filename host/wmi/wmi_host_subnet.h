// The host's end of subnet-change detection after a roam, written from the
// protocol: 0xb00c, one 52-byte structure of tag 0x192 (vdev id, flags bit 0
// IPv4 and bit 1 IPv6, the gateway's MAC address in two words, its IPv4 and
// IPv6 addresses, the probe count, the probe interval in ms and one further
// word), then an empty array of 8-byte fixed structures.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

enum : uint32_t { WMI_ROAM_SUBNET_CHANGE_CONFIG_CMDID_HOST = 0xb00c };

struct SubnetDetectCfg {
  uint32_t vdev_id = 0;
  uint32_t flags = 0;                   // bit 0 IPv4, bit 1 IPv6; neither frees the vdev's record
  std::array<uint8_t, 6> gw_mac{};
  std::array<uint8_t, 4> gw_ipv4{};     // network order
  std::array<uint8_t, 16> gw_ipv6{};
  uint32_t probe_count = 0;
  uint32_t probe_interval_ms = 0;
  uint32_t extra = 0;
};
std::vector<uint8_t> build_roam_subnet_change_config(const SubnetDetectCfg& c);

}  // namespace wmi_host
