// The host's end of transmit beamforming, written from the protocol: the
// command 0x1e003 (a structure of sub-command and value) and the channel
// capture event 0x1e003 (TLV header of tag 0xc2, two words, the capture
// data, padded to a multiple of 4).
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

enum : uint32_t { WMI_HOST_TXBF_CMDID = 0x1e003, WMI_HOST_TXBF_CAPTURE_EVENTID = 0x1e003 };

std::vector<uint8_t> build_txbf_cmd(uint32_t sub_command, uint32_t value);

struct TxbfCapture {
  uint32_t word0 = 0, word1 = 0;
  std::vector<uint8_t> data;   // everything after the two words, padding included
};
// From the whole message (its 4-byte WMI header first); nullopt when it is
// not a capture event or its header is not tag 0xc2 of length 12.
std::optional<TxbfCapture> parse_txbf_capture(const uint8_t* msg, size_t len);

}  // namespace wmi_host
