// Host side of the endpoint-ping protocol (see ep_ping_host.h).
#include "htc/ep_ping_host.h"

#include <cstring>

namespace host::htc {

namespace {
void put16(Bytes& b, size_t off, uint16_t v) {
  b[off] = (uint8_t)v;
  b[off + 1] = (uint8_t)(v >> 8);
}
void put32(Bytes& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; i++) b[off + i] = (uint8_t)(v >> (8 * i));
}
uint16_t get16(const Bytes& b, size_t off) { return (uint16_t)(b[off] | b[off + 1] << 8); }
uint32_t get32(const Bytes& b, size_t off) {
  return (uint32_t)b[off] | (uint32_t)b[off + 1] << 8 | (uint32_t)b[off + 2] << 16 | (uint32_t)b[off + 3] << 24;
}
}  // namespace

// Bitwise, independent of the firmware's table-driven form.
uint16_t crc16_xmodem(const uint8_t* data, size_t len, uint16_t crc) {
  // Each byte enters at the top of the register, most significant bit first. For the single byte
  // 0x01 from crc 0, the register starts at 0x0100, seven shifts make it 0x8000, and the eighth
  // drops that bit and leaves 0x1021.
  for (size_t i = 0; i < len; i++) {
    crc ^= (uint16_t)(data[i] << 8);
    for (int b = 0; b < 8; b++) crc = (crc & 0x8000) ? (uint16_t)((crc << 1) ^ 0x1021) : (uint16_t)(crc << 1);
  }
  return crc;
}

Bytes ping_encode(PingHdr h, const Bytes& payload, bool with_crc) {
  Bytes m(kPingHdrLen + payload.size(), 0);
  m[8] = h.dest_svc;
  m[9] = h.sent_svc;
  m[10] = h.recv_svc;
  m[11] = h.target_svc;
  std::memcpy(&m[12], h.magic, 4);
  put16(m, 32, h.cfg_bytes_out);
  put32(m, 36, h.seq);
  put16(m, 40, h.cmd);
  // h is a copy, so the caller's flags do not change. Without with_crc, bit 0 and payload_crc go
  // out as given, even when they disagree with the payload.
  if (with_crc) h.flags |= 1;
  m[42] = h.flags;
  put16(m, 44, h.burst_count);
  put16(m, 46, h.burst_size);
  put16(m, 48, h.burst_flags);
  put16(m, 50, h.burst_bytes);
  put32(m, 52, h.stat_rx);
  put32(m, 56, h.stat_err);
  put16(m, 60, (uint16_t)payload.size());
  put16(m, 62, with_crc ? crc16_xmodem(payload.data(), payload.size()) : h.payload_crc);
  put16(m, 64, h.hdr_crc);
  // With an empty payload m ends at kPingHdrLen, so indexing that element would be out of range.
  if (!payload.empty()) std::memcpy(&m[kPingHdrLen], payload.data(), payload.size());
  return m;
}

std::optional<PingHdr> ping_decode(const Bytes& m) {
  // Length is the one thing checked; magic, payload_len and both CRCs are handed back as received.
  if (m.size() < kPingHdrLen) return std::nullopt;
  PingHdr h;
  h.dest_svc = m[8];
  h.sent_svc = m[9];
  h.recv_svc = m[10];
  h.target_svc = m[11];
  std::memcpy(h.magic, &m[12], 4);
  h.cfg_bytes_out = get16(m, 32);
  h.seq = get32(m, 36);
  h.cmd = get16(m, 40);
  h.flags = m[42];
  h.burst_count = get16(m, 44);
  h.burst_size = get16(m, 46);
  h.burst_flags = get16(m, 48);
  h.burst_bytes = get16(m, 50);
  h.stat_rx = get32(m, 52);
  h.stat_err = get32(m, 56);
  h.payload_len = get16(m, 60);
  h.payload_crc = get16(m, 62);
  h.hdr_crc = get16(m, 64);
  return h;
}

// The range covers payload_crc at 62 but stops before hdr_crc at 64, so the stored value does not
// affect the result. A short message gives 0, which is also a possible CRC.
uint16_t ping_hdr_crc(const Bytes& m) { return m.size() < kPingHdrLen ? 0 : crc16_xmodem(&m[11], 64 - 11); }

}  // namespace host::htc
