// Host end of WMI: command builders and event parsers, written from the
// protocol (header word, extended ids, TLV headers tag << 16 | length,
// arrays of tags 16 to 19, structures that begin with their own header),
// independent of the firmware's encoders. Header-only: tests and tools use it
// without linking the host library.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <cstdio>
#include <vector>

namespace wmi_host {

// ---- commands --------------------------------------------------------------------
class TlvWriter {
 public:
  // A structure whose first member is its own TLV header; `words` follow it.
  TlvWriter& struc(uint32_t tag, const std::vector<uint32_t>& words);
  TlvWriter& array_u32(const std::vector<uint32_t>& words);                    // tag 16
  TlvWriter& array_bytes(const std::vector<uint8_t>& bytes);                   // tag 17
  TlvWriter& array_struc(uint32_t elem_tag, const std::vector<std::vector<uint32_t>>& elems);  // tag 18
  TlvWriter& array_fixed(const std::vector<std::vector<uint32_t>>& elems);     // tag 19
  const std::vector<uint8_t>& bytes() const { return b_; }

 private:
  void u32(uint32_t v);
  std::vector<uint8_t> b_;
};

// A WMI message: header word (ids above 24 bits go as an extended id), then the TLVs.
std::vector<uint8_t> build_cmd(uint32_t id, const std::vector<uint8_t>& tlvs);
std::vector<uint8_t> build_echo(uint32_t value);                                // 0x1d001
std::vector<uint8_t> build_recovery_test(uint32_t mode, uint32_t delay_ms);     // 0x1d008
std::vector<uint8_t> build_unit_test(uint32_t vdev, uint32_t module, uint32_t token,
                                     const std::vector<uint32_t>& args);          // 0x1f003
std::vector<uint8_t> build_dbglog_cfg(uint32_t type, uint32_t value, const std::vector<uint32_t>& bitmap);  // 0x1d003

// ---- events ------------------------------------------------------------------------
struct Tlv {
  uint32_t tag;
  std::vector<uint8_t> value;   // the bytes after the header
  uint32_t word(size_t i) const;  // value word i (0 when short)
};
struct Event {
  uint32_t id;
  uint32_t route;
  std::vector<Tlv> tlvs;
  bool ok;                      // every TLV header and length fitted the message
};
// Splits a WMI event (header word first) into its top-level TLVs.
Event parse_event(const uint8_t* msg, size_t len);
// Elements of a tag-18 array TLV (each with its own header).
std::vector<Tlv> parse_struc_array(const Tlv& arr);

struct ServiceReady {
  uint32_t fw_version, band_cap, max_ss, hw_modes;
  std::string name;
  bool mem_req;
  std::vector<uint32_t> service_bitmap;
  std::vector<uint32_t> hw_mode_words;
};
std::optional<ServiceReady> parse_service_ready(const Event& e);
struct Ready {
  uint32_t status;
  uint8_t mac[6];
  std::vector<std::vector<uint8_t>> extra_macs;
  uint32_t host_peers, self_peers;
};
std::optional<Ready> parse_ready(const Event& e);

// One readable line per event.
std::string describe(const Event& e);

}  // namespace wmi_host

// ---- definitions (header-only, so that tests and tools need no library) ----
namespace wmi_host {
namespace detail {
inline uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
inline void wr32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}
inline uint32_t hdr(uint32_t tag, uint32_t len) { return tag << 16 | (len & 0xffff); }
constexpr uint32_t kExtId = 0;

inline const char* event_name(uint32_t id) {
  switch (id) {
    case 0x1: return "SERVICE_READY";
    case 0x2: return "READY";
    case 0x3: return "SERVICE_AVAILABLE";
    case 0x4001: return "PDEV_PARAM_REPORT";
    case 0x4009: return "SERVICE_READY_EXT";
    case 0x4022: return "SERVICE_READY_EXT2";
    case 0x1d001: return "ECHO";
    case 0x1d011: return "DEBUG_MESG";
    case 0x1d013: return "FW_STATUS";
    default: return "EVENT";
  }
}
}  // namespace detail
using namespace detail;

inline uint32_t Tlv::word(size_t i) const { return 4 * i + 4 <= value.size() ? rd32(&value[4 * i]) : 0; }

inline void TlvWriter::u32(uint32_t v) { wr32(b_, v); }
inline TlvWriter& TlvWriter::struc(uint32_t tag, const std::vector<uint32_t>& words) {
  u32(hdr(tag, 4 * words.size()));
  for (uint32_t w : words) u32(w);
  return *this;
}
inline TlvWriter& TlvWriter::array_u32(const std::vector<uint32_t>& words) {
  u32(hdr(16, 4 * words.size()));
  for (uint32_t w : words) u32(w);
  return *this;
}
inline TlvWriter& TlvWriter::array_bytes(const std::vector<uint8_t>& bytes) {
  const size_t padded = (bytes.size() + 3) & ~size_t{3};
  u32(hdr(17, bytes.size()));
  b_.insert(b_.end(), bytes.begin(), bytes.end());
  b_.insert(b_.end(), padded - bytes.size(), 0);
  return *this;
}
inline TlvWriter& TlvWriter::array_struc(uint32_t elem_tag, const std::vector<std::vector<uint32_t>>& elems) {
  size_t len = 0;
  for (const auto& e : elems) len += 4 + 4 * e.size();
  u32(hdr(18, len));
  for (const auto& e : elems) struc(elem_tag, e);
  return *this;
}
inline TlvWriter& TlvWriter::array_fixed(const std::vector<std::vector<uint32_t>>& elems) {
  size_t len = 0;
  for (const auto& e : elems) len += 4 * e.size();
  u32(hdr(19, len));
  for (const auto& e : elems)
    for (uint32_t w : e) u32(w);
  return *this;
}

inline std::vector<uint8_t> build_cmd(uint32_t id, const std::vector<uint8_t>& tlvs) {
  std::vector<uint8_t> m;
  if (id > 0xffffff) {
    wr32(m, kExtId);
    wr32(m, id);
  } else {
    wr32(m, id);
  }
  m.insert(m.end(), tlvs.begin(), tlvs.end());
  return m;
}
inline std::vector<uint8_t> build_echo(uint32_t value) { return build_cmd(0x1d001, TlvWriter().struc(149, {value}).bytes()); }
inline std::vector<uint8_t> build_recovery_test(uint32_t mode, uint32_t delay_ms) {
  return build_cmd(0x1d008, TlvWriter().struc(152, {mode, delay_ms}).bytes());
}
inline std::vector<uint8_t> build_unit_test(uint32_t vdev, uint32_t module, uint32_t token, const std::vector<uint32_t>& args) {
  return build_cmd(0x1f003,
                   TlvWriter().struc(327, {vdev, module, (uint32_t)args.size(), token}).array_u32(args).bytes());
}
inline std::vector<uint8_t> build_dbglog_cfg(uint32_t type, uint32_t value, const std::vector<uint32_t>& bitmap) {
  return build_cmd(0x1d003, TlvWriter().struc(190, {type, value}).array_u32(bitmap).bytes());
}

inline Event parse_event(const uint8_t* msg, size_t len) {
  Event e{0, 0, {}, false};
  if (len < 4) return e;
  const uint32_t h = rd32(msg);
  e.id = h & 0xffffff;
  e.route = (h >> 24) & 3;
  size_t off = 4;
  while (off + 4 <= len) {
    const uint32_t th = rd32(msg + off);
    const uint32_t tl = th & 0xffff;
    if (off + 4 + tl > len) return e;
    e.tlvs.push_back({th >> 16, std::vector<uint8_t>(msg + off + 4, msg + off + 4 + tl)});
    off += 4 + tl;
  }
  e.ok = off == len;
  return e;
}

inline std::vector<Tlv> parse_struc_array(const Tlv& arr) {
  std::vector<Tlv> out;
  size_t off = 0;
  while (off + 4 <= arr.value.size()) {
    const uint32_t th = rd32(&arr.value[off]);
    const uint32_t tl = th & 0xffff;
    if (off + 4 + tl > arr.value.size()) break;
    out.push_back({th >> 16, std::vector<uint8_t>(arr.value.begin() + off + 4, arr.value.begin() + off + 4 + tl)});
    off += 4 + tl;
  }
  return out;
}

inline std::optional<ServiceReady> parse_service_ready(const Event& e) {
  if (e.id != 0x1 || e.tlvs.size() < 4 || e.tlvs[0].tag != 32 || e.tlvs[2].tag != 16) return std::nullopt;
  const Tlv& f = e.tlvs[0];
  ServiceReady s{};
  // Value word i is structure word i + 1.
  s.fw_version = f.word(0);
  for (int i = 3; i < 7; ++i)
    for (int k = 0; k < 4; ++k) {
      const char c = (char)(f.word(i) >> (8 * k));
      if (c) s.name.push_back(c);
    }
  s.band_cap = f.word(7);
  s.max_ss = f.word(9);
  s.mem_req = f.word(18) != 0;
  s.hw_modes = f.word(28);
  for (size_t i = 0; i < e.tlvs[2].value.size() / 4; ++i) s.service_bitmap.push_back(e.tlvs[2].word(i));
  if (e.tlvs.size() > 4 && e.tlvs[4].tag == 16)
    for (size_t i = 0; i < e.tlvs[4].value.size() / 4; ++i) s.hw_mode_words.push_back(e.tlvs[4].word(i));
  return s;
}

inline std::optional<Ready> parse_ready(const Event& e) {
  if (e.id != 0x2 || e.tlvs.empty() || e.tlvs[0].tag != 35) return std::nullopt;
  const Tlv& f = e.tlvs[0];
  Ready r{};
  const uint32_t lo = f.word(6), hi = f.word(7);
  for (int i = 0; i < 4; ++i) r.mac[i] = (uint8_t)(lo >> (8 * i));
  r.mac[4] = (uint8_t)hi;
  r.mac[5] = (uint8_t)(hi >> 8);
  r.status = f.word(8);
  r.host_peers = f.word(11);
  r.self_peers = f.word(12);
  if (e.tlvs.size() > 1 && e.tlvs[1].tag == 19)
    for (size_t i = 0; i + 8 <= e.tlvs[1].value.size(); i += 8)
      r.extra_macs.emplace_back(e.tlvs[1].value.begin() + i, e.tlvs[1].value.begin() + i + 6);
  return r;
}

inline std::string describe(const Event& e) {
  char line[256];
  const char* name = event_name(e.id);
  if (auto s = parse_service_ready(e)) {
    snprintf(line, sizeof line, "WMI %s: fw %#x %s band %u max-ss %u hw-modes %u mem-req %d", name, s->fw_version,
             s->name.c_str(), s->band_cap, s->max_ss, s->hw_modes, s->mem_req);
  } else if (auto r = parse_ready(e)) {
    snprintf(line, sizeof line, "WMI %s: status %u mac %02x:%02x:%02x:%02x:%02x:%02x extra %zu peers %u/%u", name,
             r->status, r->mac[0], r->mac[1], r->mac[2], r->mac[3], r->mac[4], r->mac[5], r->extra_macs.size(),
             r->host_peers, r->self_peers);
  } else if (e.id == 0x1d001 && !e.tlvs.empty()) {
    snprintf(line, sizeof line, "WMI %s: value %#x", name, e.tlvs[0].word(0));
  } else if (e.id == 0x1d013 && !e.tlvs.empty()) {
    snprintf(line, sizeof line, "WMI %s: status %u%s", name, e.tlvs[0].word(0), e.tlvs.size() > 1 ? " +record" : "");
  } else if (e.id == 0x3 && e.tlvs.size() >= 2) {
    snprintf(line, sizeof line, "WMI %s: first %u bitmap %08x %08x %08x %08x", name, e.tlvs[0].word(0),
             e.tlvs[0].word(1), e.tlvs[0].word(2), e.tlvs[0].word(3), e.tlvs[0].word(4));
  } else if (e.id == 0x4009 && e.tlvs.size() >= 2) {
    snprintf(line, sizeof line, "WMI %s: hw-modes %u, %zu TLVs", name, e.tlvs[1].word(0), e.tlvs.size());
  } else if (e.id == 0x1d011 && !e.tlvs.empty()) {
    snprintf(line, sizeof line, "WMI %s: %zu log bytes", name, e.tlvs[0].value.size());
  } else {
    snprintf(line, sizeof line, "WMI %s %#x: %zu TLVs%s", name, e.id, e.tlvs.size(), e.ok ? "" : " (malformed)");
  }
  return line;
}

}  // namespace wmi_host
