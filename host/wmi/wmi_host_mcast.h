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

// Wake patterns: 0x13001 {vdev, pattern id, type} and its six arrays
// (bitmap patterns, IPv4 and IPv6 sync patterns, magic patterns, timeouts,
// one word); a bitmap pattern goes as one element {pattern[146],
// mask[146], offset, pattern length, mask length, 2 reserved words}, its
// lengths those of the bytes unless given.
inline constexpr uint32_t WMI_WOW_ADD_WAKE_PATTERN_CMDID = 0x13001, WMI_WOW_DEL_WAKE_PATTERN_CMDID = 0x13002,
                          WMI_WOW_SET_NATT_KEEPALIVE_FILTER_CMDID = 0x500f;
struct WakePattern {
  uint32_t vdev = 0, id = 0, type = 0;
  bool bitmap = true;  // send the bitmap element
  std::vector<uint8_t> pattern, mask;
  uint32_t offset = 0;
  std::optional<uint32_t> pattern_len, mask_len;
  std::vector<uint32_t> timeouts;
};
std::vector<uint8_t> build_wow_add_pattern(const WakePattern& p);
std::vector<uint8_t> build_wow_del_pattern(uint32_t vdev, uint32_t id, uint32_t type);
std::vector<uint8_t> build_wow_natt_keepalive(uint32_t vdev, uint32_t on);

}  // namespace wmi_host
