// Host side of the endpoint-ping test protocol (driver mode 2): the 66-byte
// ping header that follows the HTC header, and CRC-16/XMODEM (polynomial
// 0x1021, initial value 0, no reflection, no final XOR).
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace host::htc {

using Bytes = std::vector<uint8_t>;

constexpr size_t kPingHdrLen = 66;
constexpr uint8_t kPingMagic[4] = {0xAA, 0x55, 0xCE, 0xEC};

enum PingCmd : uint16_t {
  kPingEcho = 1,
  kPingReset = 2,
  kPingStats = 3,
  kPingCheckCrc = 4,
  kPingBurst = 5,
  kPingStopEcho = 6,
};

struct PingHdr {
  uint8_t dest_svc = 0;      // 8: service index the echo goes out on
  uint8_t sent_svc = 0;      // 9
  uint8_t recv_svc = 0;      // 10
  uint8_t target_svc = 0;    // 11
  uint8_t magic[4] = {};     // 12
  uint16_t cfg_bytes_out = 0;  // 32
  uint32_t seq = 0;          // 36
  uint16_t cmd = 0;          // 40
  uint8_t flags = 0;         // 42: bit 0 payload CRC, bit 1 delay the echo
  uint16_t burst_count = 0;  // 44
  uint16_t burst_size = 0;   // 46
  uint16_t burst_flags = 0;  // 48
  uint16_t burst_bytes = 0;  // 50
  uint32_t stat_rx = 0;      // 52
  uint32_t stat_err = 0;     // 56
  uint16_t payload_len = 0;  // 60
  uint16_t payload_crc = 0;  // 62
  uint16_t hdr_crc = 0;      // 64
};

uint16_t crc16_xmodem(const uint8_t* data, size_t len, uint16_t crc = 0);

// Header + payload; payload_len is set from the payload, and with
// `with_crc` the payload CRC and flag bit 0.
Bytes ping_encode(PingHdr h, const Bytes& payload, bool with_crc = false);
// Decodes the header of a ping message (nullopt when shorter than 66 bytes).
std::optional<PingHdr> ping_decode(const Bytes& msg);
// The header CRC of bytes 11-63 of a burst message.
uint16_t ping_hdr_crc(const Bytes& msg);

}  // namespace host::htc
