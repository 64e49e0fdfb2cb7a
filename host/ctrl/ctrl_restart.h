// Host side of the firmware's restart over the control service: the restart
// indication 0x39 and the acknowledgement 0x3A, written from the service's
// message layouts.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "ctrl/wlfw_client.h"

namespace host::ctrl {

struct RejuvenateInd {
  std::optional<uint8_t> cause;          // TLV 0x10
  std::optional<uint8_t> subsystem;      // TLV 0x11
  std::optional<uint16_t> line;          // TLV 0x12
  std::optional<std::string> function_name;  // TLV 0x13
};
// The fields of a restart indication; nullopt when malformed.
std::optional<RejuvenateInd> parse_rejuvenate_ind(const Indication& ind);
// The acknowledgement carries no TLVs.
Bytes build_rejuvenate_ack();

// From firmware ready: the WLAN configuration (0x23) and driver mode 0
// (0x22). Returns the failed step's name, or an empty string.
std::string ctrl_mission_start(WlfwClient& c);
// After the firmware asked for a restart (indication 0x39 taken, `ind`):
// the acknowledgement 0x3A, the firmware-ready indication that follows, and
// the mission start again. Returns the failed step's name, or an empty string.
std::string ctrl_restart_cycle(WlfwClient& c);

}  // namespace host::ctrl
