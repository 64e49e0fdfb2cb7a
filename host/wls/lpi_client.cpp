#include "wls/lpi_client.h"

#include "wmi/wmi_host.h"

namespace host::wls {
namespace {

constexpr uint32_t kRelayCmd = 0x2b001, kScanCmd = 0x2b002, kStopCmd = 0x2b003;
constexpr uint32_t kTagRelay = 296, kTagScan = 297, kTagStop = 298, kTagResults = 299, kTagStatus = 337;
constexpr uint32_t kResultsMsg = 0x102b001, kStatusMsg = 0x102b002;

uint32_t le32(const std::vector<uint8_t>& b, size_t off) {
  return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | (uint32_t)b[off + 3] << 24;
}
// The message id as the header carries it (route bits 24-25 kept).
uint32_t msg_id(const std::vector<uint8_t>& m) { return le32(m, 0) & 0x03ffffff; }

// Bytes of each field of a record (bit 11 is 4 or 16 and read apart; bits
// 25-27 and 31 select nothing).
uint32_t field_bytes(uint32_t bit) {
  switch (bit) {
    case 0: case 8: return 8;
    case 2: return 36;
    case 24: return 12;
    case 30: return 16;
    case 25: case 26: case 27: case 31: return 0;
    default: return 4;
  }
}

}  // namespace

std::vector<uint8_t> build_lpi_relay(uint32_t enable, uint32_t mask) {
  return wmi_host::build_cmd(kRelayCmd, wmi_host::TlvWriter().struc(kTagRelay, {enable, 0, mask}).bytes());
}

std::vector<uint8_t> build_lpi_scan(const LpiScan& s) {
  std::vector<uint32_t> w(21, 0);
  w[0] = s.scan_id, w[1] = s.requester_id, w[2] = s.vdev_id, w[3] = s.mask, w[4] = s.priority;
  w[5] = s.dwell_active, w[6] = s.dwell_passive, w[12] = s.max_scan_time, w[14] = s.flags;
  w[16] = s.announced_chans.value_or((uint32_t)s.channels.size());
  w[17] = s.bssids, w[18] = s.ssids, w[19] = s.ie_len;
  std::vector<std::vector<uint32_t>> ssids(s.ssids, std::vector<uint32_t>(9, 0));
  std::vector<std::vector<uint32_t>> bssids(s.bssids, std::vector<uint32_t>{0x0000bb02u, 0});
  return wmi_host::build_cmd(kScanCmd, wmi_host::TlvWriter()
                                           .struc(kTagScan, w)
                                           .array_u32(s.channels)
                                           .array_fixed(ssids)
                                           .array_fixed(bssids)
                                           .array_bytes(std::vector<uint8_t>(s.ie_len, 0xdd))
                                           .bytes());
}

std::vector<uint8_t> build_lpi_stop(uint32_t scan_id, uint32_t requester_id, uint32_t vdev_id) {
  return wmi_host::build_cmd(kStopCmd, wmi_host::TlvWriter().struc(kTagStop, {0, scan_id, requester_id, vdev_id}).bytes());
}

const std::vector<uint8_t>* LpiResults::field(size_t rec, uint32_t bit) const {
  if (rec >= records.size()) return nullptr;
  for (const auto& [b, bytes] : records[rec])
    if (b == bit) return &bytes;
  return nullptr;
}

uint32_t LpiResults::word(size_t rec, uint32_t bit, uint32_t i) const {
  const auto* f = field(rec, bit);
  return f && f->size() >= 4 * (i + 1) ? le32(*f, 4 * i) : 0;
}

std::optional<LpiResults> parse_lpi_results(const std::vector<uint8_t>& m) {
  // Header, TLV 299 (12 bytes), byte-array TLV, channel count.
  if (m.size() < 4 + 16 + 4 + 4 || msg_id(m) != kResultsMsg) return std::nullopt;
  const uint32_t t0 = le32(m, 4);
  if ((t0 >> 16) != kTagResults || (t0 & 0xffff) != 12) return std::nullopt;
  LpiResults r;
  r.request_id = le32(m, 8);
  r.mask = le32(m, 12);
  const uint32_t data = le32(m, 16);
  if (m.size() != 4 + 20 + (size_t)data || (le32(m, 20) & 0xffff) != data || data < 4) return std::nullopt;
  size_t off = 24;
  const uint32_t n = le32(m, off);
  off += 4;
  if ((size_t)n * 4 > m.size() - off) return std::nullopt;
  for (uint32_t i = 0; i < n; ++i, off += 4) r.channels.push_back(le32(m, off));
  while (off < m.size()) {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> rec;
    for (uint32_t bit = 0; bit < 32; ++bit) {
      if (!(r.mask >> bit & 1u)) continue;
      uint32_t len = field_bytes(bit);
      if (bit == 11) {
        if (m.size() - off < 4) return std::nullopt;
        len = le32(m, off) ? 16 : 4;
      }
      if (m.size() - off < len) return std::nullopt;
      if (len) rec.emplace_back(bit, std::vector<uint8_t>(m.begin() + off, m.begin() + off + len));
      off += len;
    }
    if (rec.empty()) return std::nullopt;
    r.records.push_back(std::move(rec));
  }
  return r;
}

std::optional<LpiStatus> parse_lpi_status(const std::vector<uint8_t>& m) {
  if (m.size() != 4 + 12 || msg_id(m) != kStatusMsg) return std::nullopt;
  const uint32_t t0 = le32(m, 4);
  if ((t0 >> 16) != kTagStatus || (t0 & 0xffff) != 8) return std::nullopt;
  return LpiStatus{le32(m, 8), le32(m, 12)};
}

}  // namespace host::wls
