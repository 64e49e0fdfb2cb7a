// Host end of the multicast address filter: one address (0x1d009), a list
// of addresses (0x1d015) and the unicast match of IP multicast (0x1d012).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

inline constexpr uint32_t WMI_VDEV_SET_MCASTBCAST_FILTER_CMDID = 0x1d009, WMI_VDEV_MCAST_UNICAST_MATCH_CMDID = 0x1d012,
                          WMI_VDEV_SET_MULTIPLE_MCAST_FILTER_CMDID = 0x1d015;
using Mac = std::array<uint8_t, 6>;
// {vdev, 0, action 1 add / 2 delete, the address in words 4 and 5}.
std::vector<uint8_t> build_mcast_filter(uint32_t vdev, uint32_t action, const Mac& addr);
// {vdev, operation, count} and one 8-byte record per address; `count`
// replaces the list's size in the count word when set.
std::vector<uint8_t> build_mcast_list(uint32_t vdev, uint32_t op, const std::vector<Mac>& addrs,
                                      std::optional<uint32_t> count = {});
std::vector<uint8_t> build_mcast_unicast_match(uint32_t vdev, uint32_t on);

}  // namespace wmi_host
