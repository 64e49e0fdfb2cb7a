// The host's end of the ANQP offload, written from the protocol: the
// credential command (0x18003: a 352-byte structure of tag 0x186 with the
// slot id, the NAI realm at bytes 12-267, sixteen 5-byte roaming-consortium
// identifiers at 268-347 and the PLMN at 348-350) and the match report
// (0x18004: tag 0x187 with 88 bytes, then a byte array holding the frame
// body and the matching ANQP element).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

enum : uint32_t { WMI_ANQP_OFFLOAD_CONFIG_CMDID = 0x18003, WMI_ANQP_OFFLOAD_REPORT_EVENTID = 0x18004,
                  kAnqpSlotDisable = 0xffffffffu };

struct AnqpCredentials {
  uint32_t slot_id = 0;
  std::string realm;
  std::vector<std::vector<uint8_t>> ois;   // up to 16, each up to 5 bytes
  std::array<uint8_t, 3> plmn{};
};
std::vector<uint8_t> build_anqp_offload_config(const AnqpCredentials& c);

struct AnqpReport {
  uint32_t vdev_index = 0, tsf_word = 0;
  std::vector<uint8_t> ssid;
  std::array<uint8_t, 6> bssid{};
  uint32_t mhz = 0;
  int32_t rssi = 0;
  uint32_t bintval = 0, capability = 0;
  std::vector<uint8_t> body;      // the frame body
  std::vector<uint8_t> element;   // the matching ANQP element (header included)
};
std::optional<AnqpReport> parse_anqp_report(const Event& e);

}  // namespace wmi_host
