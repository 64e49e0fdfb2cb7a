// pcapng capture of the host-target exchange: every HTC message in both
// directions, with the bytes as they crossed the copy engine (HTC header
// included).
//
// File: one Section Header Block, one Interface Description Block of link
// type LINKTYPE_USER0 (147, snap length 65535, microsecond timestamps), then
// one Enhanced Packet Block per message. Each packet starts with an 8-byte
// pseudo-header, then the message bytes:
//   byte 0   pseudo-header version (1)
//   byte 1   copy-engine pipe number
//   byte 2   direction: 0 host to target, 1 target to host
//   byte 3   HTC endpoint (byte 0 of the HTC header; 0xff for a message shorter than it)
//   bytes 4-7  length of the message bytes that follow, little-endian
// A dissector (for example a Lua one bound to USER0) reads the HTC header
// at offset 8 and the WMI header word at offset 16.
//
// Hooking it up: the host end of the pipes calls record() once per message
// it posts to a host-to-target ring and once per message it reaps from a
// target-to-host ring, with the pipe number and the bytes of the transfer.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace wlan_capture {

enum class Direction : uint8_t { HostToTarget = 0, TargetToHost = 1 };

constexpr uint32_t kLinkTypeUser0 = 147;
constexpr uint32_t kPseudoHeaderLen = 8;
constexpr uint8_t kPseudoHeaderVersion = 1;

class PcapngWriter {
 public:
  PcapngWriter() = default;
  ~PcapngWriter() { (void)close(); }
  PcapngWriter(const PcapngWriter&) = delete;
  PcapngWriter& operator=(const PcapngWriter&) = delete;

  // Creates the file and writes the section and interface blocks; false on
  // failure (the file cannot be created or the blocks cannot be written).
  bool open(const std::string& path);
  // Writes one message; time in microseconds (the virtual or real clock). A
  // failed write is remembered and reported by close().
  void record(uint8_t pipe, Direction dir, const uint8_t* bytes, size_t len, uint64_t time_us);
  // Closes the file; false when any write, the flush or the close failed.
  bool close();
  bool is_open() const { return f_ != nullptr; }
  uint64_t packets() const { return packets_; }

 private:
  void put32(uint32_t v);
  void put16(uint16_t v);
  void put(const void* p, size_t n);
  FILE* f_ = nullptr;
  bool failed_ = false;
  uint64_t packets_ = 0;
};

}  // namespace wlan_capture

// ---- definitions (header-only) ----
namespace wlan_capture {
namespace capture_detail {
constexpr uint32_t kShbType = 0x0a0d0d0a;
constexpr uint32_t kIdbType = 0x00000001;
constexpr uint32_t kEpbType = 0x00000006;
constexpr uint32_t kByteOrderMagic = 0x1a2b3c4d;
constexpr uint32_t kSnapLen = 65535;
}  // namespace capture_detail
using namespace capture_detail;

inline void PcapngWriter::put(const void* p, size_t n) {
  if (n && fwrite(p, 1, n, f_) != n) failed_ = true;
}
inline void PcapngWriter::put32(uint32_t v) {
  const uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
  put(b, 4);
}
inline void PcapngWriter::put16(uint16_t v) {
  const uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
  put(b, 2);
}

inline bool PcapngWriter::open(const std::string& path) {
  close();
  failed_ = false;
  packets_ = 0;
  f_ = fopen(path.c_str(), "wb");
  if (!f_) return false;
  // Section Header Block: type, length 28, magic, version 1.0, section length unknown (-1), length.
  put32(kShbType);
  put32(28);
  put32(kByteOrderMagic);
  put16(1);
  put16(0);
  put32(0xffffffff);
  put32(0xffffffff);
  put32(28);
  // Interface Description Block: link type, reserved, snap length (no options: us timestamps).
  put32(kIdbType);
  put32(20);
  put16((uint16_t)kLinkTypeUser0);
  put16(0);
  put32(kSnapLen);
  put32(20);
  if (fflush(f_) != 0) failed_ = true;
  if (failed_) {
    fclose(f_);
    f_ = nullptr;
    return false;
  }
  return true;
}

inline void PcapngWriter::record(uint8_t pipe, Direction dir, const uint8_t* bytes, size_t len, uint64_t time_us) {
  if (!f_) return;
  if (len > kSnapLen - kPseudoHeaderLen) len = kSnapLen - kPseudoHeaderLen;
  std::vector<uint8_t> pkt(kPseudoHeaderLen + len);
  pkt[0] = kPseudoHeaderVersion;
  pkt[1] = pipe;
  pkt[2] = (uint8_t)dir;
  pkt[3] = len >= 8 ? bytes[0] : 0xff;  // the HTC header is 8 bytes
  for (int i = 0; i < 4; ++i) pkt[4 + i] = (uint8_t)(len >> (8 * i));
  for (size_t i = 0; i < len; ++i) pkt[kPseudoHeaderLen + i] = bytes[i];
  const uint32_t cap = (uint32_t)pkt.size();
  const uint32_t padded = (cap + 3) & ~3u;
  const uint32_t block_len = 32 + padded;
  put32(kEpbType);
  put32(block_len);
  put32(0);  // interface 0
  put32((uint32_t)(time_us >> 32));
  put32((uint32_t)time_us);
  put32(cap);
  put32(cap);
  put(pkt.data(), pkt.size());
  static const uint8_t zeros[3] = {0, 0, 0};
  put(zeros, padded - cap);
  put32(block_len);
  ++packets_;
}

inline bool PcapngWriter::close() {
  if (!f_) return !failed_;
  if (fclose(f_) != 0) failed_ = true;
  f_ = nullptr;
  return !failed_;
}

}  // namespace wlan_capture
