// The host's end of the channel-switch offload, written from the protocol:
// enable or disable (0x1a001: a 12-byte structure of tag 0x92, word 2 = 1
// enables), the per-vdev command (0x1a002: tag 0x93 with the vdev id, then
// a 28-byte structure of tag 0x50) and the switch event (0x1a001: one
// 80-byte structure of tag 0x3a with the frame's header words and the
// announcement elements it carried).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

enum : uint32_t { WMI_CSA_OFFLOAD_ENABLE_CMDID = 0x1a001, WMI_CSA_OFFLOAD_CHANSWITCH_CMDID = 0x1a002,
                  WMI_CSA_HANDLING_EVENTID = 0x1a001 };

std::vector<uint8_t> build_csa_offload_enable(uint32_t enable);
std::vector<uint8_t> build_csa_offload_chanswitch(uint32_t vdev_id);

struct CsaEvent {
  uint32_t fc_dur = 0;                 // frame control and duration of the frame
  std::array<uint8_t, 6> addr1{}, addr2{};
  std::array<uint8_t, 5> csa{};        // Channel Switch Announcement element
  std::array<uint8_t, 6> ecsa{};       // Extended Channel Switch Announcement (action frames: its body)
  std::array<uint8_t, 5> wbcs{};       // Wide Bandwidth Channel Switch element
  std::array<uint8_t, 4> wrapper_head{};
  uint32_t present = 0;                // bit 0 CSA, 1 ECSA, 2 wide bandwidth, 3 wrapper, 5 wrapper whole
  std::vector<uint8_t> wrapper;        // the whole wrapper element, when bit 5 is set
};
std::optional<CsaEvent> parse_csa_event(const Event& e);

}  // namespace wmi_host
