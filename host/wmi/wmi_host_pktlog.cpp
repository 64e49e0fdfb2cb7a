// The host's end of the packet log and of the firmware status event (wmi_host_pktlog.h).
#include "wmi/wmi_host_pktlog.h"

namespace wmi_host {
namespace {
// Builds the commands that switch the packet log on and off, and decodes what comes back. Log data
// is read in two steps: parse_pktlog_msg splits a buffer into header and payload, then
// parse_pkt_info_records walks the payload of a type 10 message. Both headers are 16 bytes long,
// so they share kHdrLen. parse_fw_status stands apart and works on an already decoded event.
enum : uint32_t { kTagPktlogEnable = 201, kTagPktlogDisable = 202, kHdrLen = 16, kPktlogTypePktInfo = 10 };

// Building the value from single bytes gives little-endian order on any host and needs no
// alignment.
uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
}  // namespace

std::vector<uint8_t> build_pdev_pktlog_enable(uint32_t pdev_id, uint32_t bitmap, uint32_t mode) {
  return build_cmd(WMI_PDEV_PKTLOG_ENABLE_CMDID, TlvWriter().struc(kTagPktlogEnable, {pdev_id, bitmap, mode}).bytes());
}
std::vector<uint8_t> build_pdev_pktlog_disable(uint32_t pdev_id) {
  return build_cmd(WMI_PDEV_PKTLOG_DISABLE_CMDID, TlvWriter().struc(kTagPktlogDisable, {pdev_id}).bytes());
}

std::optional<PktlogMsg> parse_pktlog_msg(const std::vector<uint8_t>& b) {
  if (b.size() < kHdrLen) return std::nullopt;
  PktlogMsg m;
  m.flags = le16(&b[0]);
  m.missed = le16(&b[2]);
  m.log_type = b[4];
  m.mac_id = b[5] & 3;
  m.size = le16(&b[6]);
  m.timestamp = le32(&b[8]);
  m.type_word = le32(&b[12]);
  // The size must match exactly: a 40-byte buffer has to announce 24. The subtraction cannot wrap,
  // since shorter buffers were refused above.
  if (b.size() - kHdrLen != m.size) return std::nullopt;
  m.payload.assign(b.begin() + kHdrLen, b.end());
  return m;
}

std::optional<std::vector<PktInfoRecord>> parse_pkt_info_records(const PktlogMsg& m) {
  if (m.log_type != kPktlogTypePktInfo) return std::nullopt;
  std::vector<PktInfoRecord> out;
  const std::vector<uint8_t>& b = m.payload;
  size_t off = 0;
  while (off < b.size()) {
    if (b.size() - off < kHdrLen) return std::nullopt;
    const uint8_t* p = &b[off];
    PktInfoRecord r;
    r.flags = le16(p);
    r.seq = le16(p + 2);
    r.type = p[4];
    r.mac_id = p[5] & 3;
    r.len = le16(p + 6);
    r.time = le32(p + 8);
    r.tag = le32(p + 12);
    // The length is checked against the bytes left before the copy below relies on it.
    if (r.len % 4 || b.size() - off - kHdrLen < r.len) return std::nullopt;
    r.payload.assign(p + kHdrLen, p + kHdrLen + r.len);
    out.push_back(std::move(r));
    // The header alone moves the offset by 16, so a record of length 0 cannot stall the loop.
    off += kHdrLen + r.len;
  }
  // The upper half of the type word announces the record count: 0x00030000 requires three. An
  // empty payload passes only with a count of 0.
  if (out.size() != m.type_word >> 16) return std::nullopt;
  return out;
}

std::optional<FwStatus> parse_fw_status(const Event& e) {
  if (e.id != WMI_FW_STATUS_EVENTID || !e.ok || e.tlvs.empty()) return std::nullopt;
  FwStatus s{e.tlvs[0].word(0), std::nullopt};
  if (e.tlvs.size() > 1) {
    const std::vector<Tlv> recs = parse_struc_array(e.tlvs[1]);
    // A second TLV must hold exactly one record of 20 bytes, the five words copied below; without
    // that TLV, the record stays unset.
    if (recs.size() != 1 || recs[0].value.size() != 20) return std::nullopt;
    std::array<uint32_t, 5> w{};
    for (size_t i = 0; i < 5; ++i) w[i] = recs[0].word(i);
    s.record = w;
  }
  return s;
}

}  // namespace wmi_host
