// Host end of the wake-on-WLAN management-frame filter: the action wake
// filter of a vdev (0x13011); D0 wake-on-WLAN (0x1300a {flags}, bit 0
// enable) and its disable answer 0x13002.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

inline constexpr uint32_t WMI_WOW_ACTION_WAKE_FILTER_CMDID = 0x13011;
// {vdev, operation, category bitmap[8]} and, when given, the 256 action words.
std::vector<uint8_t> build_wow_action_wake_filter(uint32_t vdev, uint32_t op, const std::array<uint32_t, 8>& categories,
                                                  const std::optional<std::vector<uint32_t>>& actions = {});

inline constexpr uint32_t WMI_D0_WOW_ENABLE_DISABLE_CMDID = 0x1300a, WMI_D0_WOW_DISABLE_ACK_EVENTID = 0x13002;
std::vector<uint8_t> build_d0_wow(uint32_t flags);
// Whether `e` is the disable answer the host accepts.
bool is_d0_wow_disable_ack(const Event& e);

// The host's wake events of a vdev (0x13003 {vdev, enable, bitmap[4]}):
// enable sets the bitmap's events, disable clears them.
inline constexpr uint32_t WMI_WOW_ENABLE_DISABLE_WAKE_EVENT_CMDID = 0x13003;
std::vector<uint8_t> build_wow_wake_events(uint32_t vdev, uint32_t enable, const std::array<uint32_t, 4>& bitmap);

// The host suspends (0x13004 {reserved, interface pause configuration,
// flags}) and tells the firmware it is back (0x13005 {reserved}); both ids
// are named in wmi_host_ids.h.
std::vector<uint8_t> build_wow_enable(uint32_t pause_cfg = 0, uint32_t flags = 0);
std::vector<uint8_t> build_wow_host_wakeup();

// Event 0x4015 (structure tag 623, 20 bytes): its first word.
inline constexpr uint32_t WMI_PDEV_RESET_4015_EVENTID = 0x4015;
std::optional<uint32_t> parse_pdev_reset_4015(const Event& e);

// The wake-up event 0x13001 (WMI_WOW_WAKEUP_HOST_EVENTID) as the host reads it.
struct WowWakeup {
  uint32_t vdev = 0, reason = 0, len_field = 0;  // len_field: the event's "length - 24" word
  uint32_t wire_len = 0;                          // the event's bytes after the WMI header
  bool has_pkt_info = false;
  uint32_t pkt_info_extra = 0, pkt_info_len = 0;
  uint32_t pkt_array_len = 0;                     // the byte array's TLV length
  std::vector<uint8_t> packet;                    // the copied bytes (the array's length word says how many)
  uint32_t gtk_records = 0;
};
std::optional<WowWakeup> parse_wow_wakeup(const Event& e);

}  // namespace wmi_host
