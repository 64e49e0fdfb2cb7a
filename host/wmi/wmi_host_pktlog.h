// The host's end of the packet log and of the firmware status event,
// written from the protocol: builders of pktlog enable 0x4004 (pdev id,
// event-type bitmap, mode) and disable 0x4005; the parser of a message of
// HTC service 0x600 (the 16-byte packet-log header, then the payload) and
// of the packet-info records an aggregation buffer (log type 10) carries,
// each a 16-byte record header and its payload; the parser of firmware
// status event 0x1d013 with its optional five-word record (status 6). Every
// parser checks the lengths it is given against what the bytes hold;
// nullopt when they do not agree.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

std::vector<uint8_t> build_pdev_pktlog_enable(uint32_t pdev_id, uint32_t bitmap, uint32_t mode);  // 0x4004
std::vector<uint8_t> build_pdev_pktlog_disable(uint32_t pdev_id);                               // 0x4005

// One message of the packet-log service.
struct PktlogMsg {
  uint16_t flags, missed;
  uint8_t log_type, mac_id;       // mac_id: bits 0-1 of byte 5
  uint16_t size;
  uint32_t timestamp, type_word;
  std::vector<uint8_t> payload;   // `size` bytes
};
std::optional<PktlogMsg> parse_pktlog_msg(const std::vector<uint8_t>& bytes);

// One packet-info record of an aggregation buffer.
constexpr uint8_t kPktInfoTypePdev = 10;
struct PktInfoRecord {
  uint16_t flags, seq;
  uint8_t type, mac_id;
  uint16_t len;                   // payload bytes (a multiple of 4; type 10 includes its time stamp)
  uint32_t time, tag;
  std::vector<uint8_t> payload;
};
// The records of a type-10 message's payload, in order; the record count
// in bits 16-31 of the type word must match.
std::optional<std::vector<PktInfoRecord>> parse_pkt_info_records(const PktlogMsg& m);

// 0x1d013.
struct FwStatus {
  uint32_t status;
  std::optional<std::array<uint32_t, 5>> record;   // status 6: vdev bitmap, reason, three values
};
std::optional<FwStatus> parse_fw_status(const Event& e);

}  // namespace wmi_host
