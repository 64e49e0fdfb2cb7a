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

#include "wmi/wmi_host_ids.h"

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
  uint32_t route;               // header bits 24-25
  uint32_t hdr_high;            // header bits 26-31 (0 on the wire)
  std::vector<Tlv> tlvs;
  bool ok;                      // the host accepts it: every TLV fitted and the event follows its descriptor
  std::string error;            // why not, when !ok
  uint64_t rx_ticks = 0;        // when it reached the host (the copy engine's delivery), 0 when not known
};
// Splits a WMI event (header word first) into its top-level TLVs and checks
// it against the host's descriptor of its id (check_event).
Event parse_event(const uint8_t* msg, size_t len);
// Elements of a tag-18 array TLV (each with its own header).
std::vector<Tlv> parse_struc_array(const Tlv& arr);

// ---- event descriptors: what the host checks every event against --------------------
// As a host driver does: the TLVs of each event in order with the lengths
// of its fixed structures and the element sizes of its arrays, the counts
// that a structure announces against the arrays that carry them, and the
// header's route bits (route code 01 belongs to the WLAN-service server and
// never reaches HTC; bits 26-31 are 0). This host speaks the firmware's own
// protocol revision, so lengths are exact. An id without a descriptor is
// only split.
enum class TlvKind {
  Struc,    // tag `tag`, value length `len`
  Words,    // tag 16, value length `len` (0: any multiple of 4)
  Bytes,    // tag 17, any length, a multiple of 4 (the firmware pads it)
  Strucs,   // tag 18 of elements with tag `tag` (0: any) and value length `len`
  Fixed,    // tag 19 of `len`-byte elements
};
struct TlvDesc {
  TlvKind kind;
  uint32_t tag;
  uint32_t len;
  bool optional = false;        // may be missing (then so is every TLV after it)
};
struct EventDesc {
  uint32_t id;
  std::vector<TlvDesc> tlvs;
  // Counts announced in the event against its arrays: "" or what disagrees.
  std::string (*counts)(const Event& e);
};
const EventDesc* event_desc(uint32_t id);
// "" when the event follows its descriptor (or has none), else the first disagreement.
std::string check_event(const Event& e);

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
  uint32_t abi[6];              // the firmware's ABI version: two version words, four namespace words
  std::string abi_namespace;    // the namespace words as text ("VTR_ML")
};
std::optional<Ready> parse_ready(const Event& e);
// Service available (0x3): the services from 128 up in two bitmaps.
struct ServiceAvailable {
  uint32_t first;                 // the first service of the extension (128)
  std::vector<uint32_t> ext;      // services 128-255, 32 per word
  std::vector<uint32_t> ext2;     // services 256 and up, 32 per word
  bool has(uint32_t service) const;
};
std::optional<ServiceAvailable> parse_service_available(const Event& e);
// Second extended service ready (0x4022): 17 words, the first from the board data.
struct ServiceReadyExt2 {
  std::vector<uint32_t> words;
};
std::optional<ServiceReadyExt2> parse_service_ready_ext2(const Event& e);
// Cold-boot calibration data (0x401f): the announced length, the flags and the data.
struct CalData {
  uint32_t data_len, flags;
  std::vector<uint8_t> data;
};
std::optional<CalData> parse_cal_data(const Event& e);
// Whether service `s` (0-127) is set in the four-per-word bitmap of service ready.
bool service_ready_has(const ServiceReady& s, uint32_t service);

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
    case WMI_SERVICE_READY_EVENTID: return "SERVICE_READY";
    case WMI_READY_EVENTID: return "READY";
    case WMI_SERVICE_AVAILABLE_EVENTID: return "SERVICE_AVAILABLE";
    case WMI_PDEV_PARAM_REPORT_EVENTID: return "PDEV_PARAM_REPORT";
    case WMI_SERVICE_READY_EXT_EVENTID: return "SERVICE_READY_EXT";
    case WMI_SERVICE_READY_EXT2_EVENTID: return "SERVICE_READY_EXT2";
    case WMI_PDEV_COLD_BOOT_CAL_DATA_EVENTID: return "COLD_BOOT_CAL_DATA";
    case WMI_ECHO_EVENTID: return "ECHO";
    case WMI_PERF_STATS_EVENTID: return "PERF_STATS";
    case WMI_DEBUG_MESG_EVENTID: return "DEBUG_MESG";
    case WMI_FW_STATUS_EVENTID: return "FW_STATUS";
    case WMI_REG_RULES_EVENTID: return "REG_RULES";
    case WMI_11D_NEW_COUNTRY_EVENTID: return "11D_NEW_COUNTRY";
    case WMI_VDEV_BITMAP_EVENTID: return "TBTT_OFFSETS";
    case WMI_OFFLOAD_BCN_TX_STATUS_EVENTID: return "OFFLOAD_BCN_TX_STATUS";
    case WMI_P2P_NOA_EVENTID: return "P2P_NOA";
    case WMI_P2P_LISTEN_OFFLOAD_STOPPED_EVENTID: return "P2P_LISTEN_OFFLOAD_STOPPED";
    case WMI_TDLS_PEER_EVENTID: return "TDLS_PEER";
    case WMI_OFFLOAD_PROB_RESP_TX_STATUS_EVENTID: return "OFFLOAD_PROB_RESP_TX_STATUS";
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
// The length declared is the padded one: the firmware's TLV check steps by
// the declared length, so the next TLV header must follow it.
inline TlvWriter& TlvWriter::array_bytes(const std::vector<uint8_t>& bytes) {
  const size_t padded = (bytes.size() + 3) & ~size_t{3};
  u32(hdr(17, padded));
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
inline std::vector<uint8_t> build_echo(uint32_t value) {
  return build_cmd(WMI_ECHO_CMDID, TlvWriter().struc(149, {value}).bytes());
}
inline std::vector<uint8_t> build_recovery_test(uint32_t mode, uint32_t delay_ms) {
  return build_cmd(WMI_FORCE_FW_HANG_CMDID, TlvWriter().struc(152, {mode, delay_ms}).bytes());
}
inline std::vector<uint8_t> build_unit_test(uint32_t vdev, uint32_t module, uint32_t token, const std::vector<uint32_t>& args) {
  return build_cmd(WMI_UNIT_TEST_CMDID,
                   TlvWriter().struc(327, {vdev, module, (uint32_t)args.size(), token}).array_u32(args).bytes());
}
inline std::vector<uint8_t> build_dbglog_cfg(uint32_t type, uint32_t value, const std::vector<uint32_t>& bitmap) {
  return build_cmd(WMI_DBGLOG_CFG_CMDID, TlvWriter().struc(190, {type, value}).array_u32(bitmap).bytes());
}

inline Event parse_event(const uint8_t* msg, size_t len) {
  Event e{0, 0, 0, {}, false, {}};
  if (len < 4) {
    e.error = "shorter than its header";
    return e;
  }
  const uint32_t h = rd32(msg);
  e.id = h & 0xffffff;
  e.route = (h >> 24) & 3;
  e.hdr_high = h >> 26;
  size_t off = 4;
  while (off + 4 <= len) {
    const uint32_t th = rd32(msg + off);
    const uint32_t tl = th & 0xffff;
    if (off + 4 + tl > len) {
      e.error = "TLV " + std::to_string(e.tlvs.size()) + " runs past the message";
      return e;
    }
    e.tlvs.push_back({th >> 16, std::vector<uint8_t>(msg + off + 4, msg + off + 4 + tl)});
    off += 4 + tl;
  }
  if (off != len) {
    e.error = std::to_string(len - off) + " bytes after the last TLV";
    return e;
  }
  e.error = check_event(e);
  e.ok = e.error.empty();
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

// Descriptors of the events this host knows.
namespace detail {
inline std::string count_mismatch(const char* what, size_t announced, size_t carried) {
  return std::string(what) + ": " + std::to_string(announced) + " announced, " + std::to_string(carried) + " carried";
}
inline size_t struc_count(const Event& e, size_t i) { return i < e.tlvs.size() ? parse_struc_array(e.tlvs[i]).size() : 0; }
inline std::string sr_counts(const Event& e) {
  const Tlv& f = e.tlvs[0];
  if (struc_count(e, 3) != (f.word(18) ? 1u : 0u)) return count_mismatch("memory requests", f.word(18) ? 1 : 0, struc_count(e, 3));
  const uint32_t k = f.word(28);
  const size_t words = e.tlvs.size() > 4 ? e.tlvs[4].value.size() / 4 : 0;
  if (words != k) return count_mismatch("hardware modes", k, words);
  return "";
}
// 0x7001: the frame length against the byte array that carries it (padded to a word).
inline std::string mgmt_rx_counts(const Event& e) {
  const uint32_t n = e.tlvs[0].word(4);
  const size_t have = e.tlvs[1].value.size();
  if (have != ((n + 3) & ~3u)) return "frame length " + std::to_string(n) + " in a " + std::to_string(have) + "-byte array";
  return "";
}

// 0x4003: one report, whose length (+ 40 for its record) the fixed part
// and the record in the array both announce, against the array (padded).
inline std::string phyerr_counts(const Event& e) {
  const auto& t = e.tlvs[0];
  const auto& b = e.tlvs[1].value;
  if (t.word(0) != 1) return "reports " + std::to_string(t.word(0)) + ", not 1";
  const uint32_t n = t.word(3);
  if (n < 40 || b.size() != ((n + 3) & ~3u)) return "report length " + std::to_string(n) + " in a " + std::to_string(b.size()) + "-byte array";
  const uint32_t inner = (uint32_t)b[36] | (uint32_t)b[37] << 8 | (uint32_t)b[38] << 16 | (uint32_t)b[39] << 24;
  if (inner + 40 != n) return "the record's report length " + std::to_string(inner) + " against " + std::to_string(n);
  return "";
}

inline std::string ready_counts(const Event& e) {
  const uint32_t m = e.tlvs[0].word(10);
  const size_t carried = e.tlvs.size() > 1 ? e.tlvs[1].value.size() / 8 : 0;
  return carried == m ? "" : count_mismatch("extra MAC addresses", m, carried);
}
inline std::string ext_counts(const Event& e) {
  const uint32_t h = e.tlvs[1].word(0), n = e.tlvs[4].word(0);
  const auto modes = parse_struc_array(e.tlvs[2]);
  if (modes.size() != h) return count_mismatch("hardware modes", h, modes.size());
  size_t p = 0;
  for (const auto& m : modes) p += __builtin_popcount(m.word(1) & 3u);
  if (struc_count(e, 3) != p) return count_mismatch("PHY records", p, struc_count(e, 3));
  if (struc_count(e, 5) != n) return count_mismatch("MAC records", n, struc_count(e, 5));
  return "";
}
inline std::string pdev_counts(const Event& e) {
  return e.tlvs[0].word(24) <= 2 ? "" : "pdev id " + std::to_string(e.tlvs[0].word(24)) + " names no MAC";
}
inline std::string fw_status_counts(const Event& e) {
  return struc_count(e, 1) == 0 || e.tlvs[0].word(0) == 6 ? "" : "a status record with status " + std::to_string(e.tlvs[0].word(0));
}
inline std::string swba_counts(const Event& e) {
  return struc_count(e, 1) == e.tlvs[0].word(1) ? "" : count_mismatch("vdevs", e.tlvs[0].word(1), struc_count(e, 1));
}
inline std::string cal_data_counts(const Event& e) {
  const uint32_t n = e.tlvs[0].word(0);
  return e.tlvs[1].value.size() == n ? "" : count_mismatch("calibration bytes", n, e.tlvs[1].value.size());
}
inline std::string vdev_values_counts(const Event& e) {
  return struc_count(e, 1) == e.tlvs[0].word(0) ? "" : count_mismatch("vdev records", e.tlvs[0].word(0), struc_count(e, 1));
}

inline std::string perf_stats_counts(const Event& e) {
  return struc_count(e, 1) == e.tlvs[0].word(6) ? "" : count_mismatch("statistics entries", e.tlvs[0].word(6), struc_count(e, 1));
}

inline std::string mgmt_bundle_counts(const Event& e) {
  const size_t n = e.tlvs.empty() ? 0 : e.tlvs[0].word(0);
  for (size_t i = 1; i <= 3 && i < e.tlvs.size(); ++i)
    if (e.tlvs[i].value.size() != 4 * n) return count_mismatch("bundle words", n, e.tlvs[i].value.size() / 4);
  if (e.tlvs.size() > 5) {
    const size_t r = struc_count(e, 5);
    if (r && r != n) return count_mismatch("bundle records", n, r);
  }
  return "";
}

inline std::string peer_info_counts(const Event& e) {
  return struc_count(e, 1) == e.tlvs[0].word(0) ? "" : count_mismatch("peer records", e.tlvs[0].word(0), struc_count(e, 1));
}

// 0x1d004: the byte array holds exactly the records the header counts, and
// the two structure arrays the announced extension counts.
inline std::string fw_stats_counts(const Event& e) {
  const Tlv& h = e.tlvs[0];
  const size_t peers = h.word(3), ext = h.word(9);
  const size_t bytes = 240 * h.word(1) + 164 * h.word(2) + 12 * h.word(8) + 20 * peers + 24 * h.word(4) + 44 * ext;
  if (e.tlvs[1].value.size() != bytes) return count_mismatch("record bytes", bytes, e.tlvs[1].value.size());
  if (ext > peers) return count_mismatch("extended peer records", peers, ext);
  if (struc_count(e, 3) != e.tlvs[2].word(0)) return count_mismatch("vdev extension records", e.tlvs[2].word(0), struc_count(e, 3));
  if (!e.tlvs[4].value.empty()) return "a non-empty reserved array";
  return struc_count(e, 5) == h.word(10) ? "" : count_mismatch("second extension records", h.word(10), struc_count(e, 5));
}
inline std::string ll_peer_counts(const Event& e) {
  const size_t n = e.tlvs[0].word(1);
  if (struc_count(e, 1) != n) return count_mismatch("peers", n, struc_count(e, 1));
  return struc_count(e, 2) == 10 * n ? "" : count_mismatch("rate records", 10 * n, struc_count(e, 2));
}
inline std::string ll_radio_counts(const Event& e) {
  const auto radios = parse_struc_array(e.tlvs[1]);
  const size_t n = radios.size() == 1 ? radios[0].word(10) : 0;
  return struc_count(e, 2) == n ? "" : count_mismatch("channels", n, struc_count(e, 2));
}

inline const std::vector<EventDesc>& event_descs() {
  using K = TlvKind;
  static const std::vector<EventDesc> d = {
      {WMI_SERVICE_READY_EVENTID,
       {{K::Struc, 32, 128}, {K::Struc, 33, 56}, {K::Words, 16, 128}, {K::Strucs, 34, 16}, {K::Words, 16, 0, true}},
       sr_counts},
      {WMI_READY_EVENTID, {{K::Struc, 35, 72}, {K::Fixed, 19, 8}}, ready_counts},
      {WMI_SERVICE_AVAILABLE_EVENTID, {{K::Struc, 559, 20}, {K::Words, 16, 16}}, nullptr},
      {WMI_PDEV_PARAM_REPORT_EVENTID, {{K::Struc, 37, 100}}, pdev_counts},
      {WMI_CHAN_INFO_EVENTID, {{K::Struc, 38, 88}}, nullptr},
      {WMI_NLO_MATCH_EVENTID, {{K::Struc, 191, 4}}, nullptr},
      {WMI_NLO_SCAN_COMPLETE_EVENTID, {{K::Struc, 191, 4}}, nullptr},
      {0x2c001, {{K::Struc, 313, 28}}, nullptr},
      {0x2c002, {{K::Struc, 312, 24}, {K::Words, 16, 0}}, nullptr},
      {0x2c004, {{K::Struc, 317, 48}, {K::Strucs, 315, 80}, {K::Strucs, 316, 20}, {K::Bytes, 17, 0}}, nullptr},
      {0x2c005, {{K::Struc, 318, 44}, {K::Strucs, 319, 36}, {K::Bytes, 17, 0}}, nullptr},
      {0x2c006, {{K::Struc, 320, 28}, {K::Strucs, 315, 80}}, nullptr},
      {0x2c007, {{K::Struc, 321, 68}, {K::Strucs, 322, 24}, {K::Strucs, 323, 20}, {K::Strucs, 324, 12}}, nullptr},
      {0x2c008, {{K::Struc, 393, 28}, {K::Strucs, 315, 80}}, nullptr},
      {WMI_FW_NOTIFY_EVENTID, {{K::Struc, 230, 20}}, nullptr},
      {WMI_SERVICE_READY_EXT_EVENTID,
       {{K::Struc, 428, 76}, {K::Struc, 530, 8}, {K::Strucs, 529, 12}, {K::Strucs, 528, 236}, {K::Struc, 532, 4},
        {K::Strucs, 531, 40}, {K::Strucs, 0, 0}, {K::Strucs, 0, 0}, {K::Strucs, 656, 16}, {K::Struc, 700, 4},
        {K::Strucs, 0, 0}},
       ext_counts},
      {WMI_SERVICE_READY_EXT2_EVENTID, {{K::Struc, 820, 68}}, nullptr},
      // Device-wide events (wmi_host_pdev.h parses them).
      {WMI_PDEV_FIPS_EVENTID, {{K::Struc, 0x1e0, 12}, {K::Bytes, 17, 0}}, nullptr},
      {WMI_PDEV_STATUS_EVENTID, {{K::Struc, 0x1dc, 4}, {K::Words, 16, 8}}, nullptr},
      {WMI_PDEV_CHAIN_VALUES_EVENTID,
       {{K::Struc, 0x1db, 16}, {K::Strucs, 0x1eb, 4}, {K::Strucs, 0x1ec, 4}, {K::Strucs, 0x1ed, 4}},
       nullptr},
      {WMI_PDEV_HW_MODE_RESP_EVENTID, {{K::Struc, 0x206, 16}, {K::Strucs, 0x19c, 8, true}}, nullptr},
      {WMI_PDEV_MAC_CONFIG_RESP_EVENTID, {{K::Struc, 0x209, 8}}, nullptr},
      {WMI_PDEV_COUNTERS_EVENTID, {{K::Struc, 0x237, 24}, {K::Words, 16, 0}}, nullptr},
      {WMI_VDEV_BCN_RECEPTION_STATS_EVENTID, {{K::Struc, 0x305, 44}}, nullptr},
      {WMI_PDEV_RESUME_EVENTID, {{K::Struc, 0x167, 4}}, nullptr},
      {WMI_THERMAL_TEMPERATURE_EVENTID, {{K::Struc, 0xf5, 4}}, nullptr},
      {WMI_REG_RULES_EVENTID, {{K::Struc, 0x261, 56}, {K::Strucs, 0x260, 12}}, nullptr},
      {WMI_11D_NEW_COUNTRY_EVENTID, {{K::Struc, 0x264, 4}}, nullptr},
      // Vdev reports (wmi_host_vrest.h parses them).
      {WMI_VDEV_TSF_REPORT_EVENTID, {{K::Struc, 0x18b, 56}}, nullptr},
      {WMI_VDEV_GET_KEEPALIVE_EVENTID, {{K::Struc, 0x38, 12}}, nullptr},
      {WMI_VDEV_RSSI_CROSSING_EVENTID, {{K::Struc, 0x195, 24}}, nullptr},
      {WMI_PDEV_TIMER_EVENTID, {{K::Struc, 0x112, 4}}, nullptr},
      {WMI_PDEV_RATE_POWER_EVENTID, {{K::Struc, 0x2e6, 8}}, nullptr},
      {WMI_PDEV_ANI_LEVEL_EVENTID, {{K::Struc, 0x34e, 0}, {K::Strucs, 0x34d, 8}}, nullptr},
      {WMI_PDEV_COLD_BOOT_CAL_DATA_EVENTID, {{K::Struc, 0x318, 8}, {K::Bytes, 17, 0}}, cal_data_counts},
      {WMI_VDEV_START_RESP_EVENTID, {{K::Struc, 40, 48}}, nullptr},
      {WMI_VDEV_STOPPED_EVENTID, {{K::Struc, 41, 4}}, nullptr},
      // Beacon offload transmit status (wmi_host_bcn.h parses them).
      {WMI_OFFLOAD_BCN_TX_STATUS_EVENTID, {{K::Struc, 0xde, 8}}, nullptr},
      {WMI_P2P_NOA_EVENTID, {{K::Struc, 0xdf, 4}, {K::Struc, 0x45, 92}}, nullptr},
      {WMI_P2P_LISTEN_OFFLOAD_STOPPED_EVENTID, {{K::Struc, 0x224, 8}}, nullptr},
      {WMI_TDLS_PEER_EVENTID, {{K::Struc, 0xca, 20}}, nullptr},
      {WMI_TWT_ENABLE_COMPLETE_EVENTID, {{K::Struc, 0x2db, 8}}, nullptr},
      {WMI_TWT_DISABLE_COMPLETE_EVENTID, {{K::Struc, 0x2dc, 8}}, nullptr},
      {WMI_TWT_ADD_DIALOG_COMPLETE_EVENTID, {{K::Struc, 0x2dd, 20}}, nullptr},
      {WMI_TWT_DEL_DIALOG_COMPLETE_EVENTID, {{K::Struc, 0x2de, 20}}, nullptr},
      {WMI_TWT_PAUSE_DIALOG_COMPLETE_EVENTID, {{K::Struc, 0x2df, 20}}, nullptr},
      {WMI_TWT_RESUME_DIALOG_COMPLETE_EVENTID, {{K::Struc, 0x2e0, 20}}, nullptr},
      {WMI_OFFLOAD_PROB_RESP_TX_STATUS_EVENTID, {{K::Struc, 0x10f, 8}}, nullptr},
      {WMI_VDEV_DELETE_RESP_EVENTID, {{K::Struc, 450, 4}}, nullptr},
      {WMI_PEER_STA_KICKOUT_EVENTID, {{K::Struc, 43, 16}}, nullptr},
      {WMI_PEER_STA_PS_STATECHG_EVENTID, {{K::Struc, 472, 28}}, nullptr},
      // Peer events (wmi_host_peer.h parses them).
      {WMI_PEER_INFO_EVENTID, {{K::Struc, 0xf7, 12}, {K::Strucs, 0xf8, 20}}, peer_info_counts},
      {WMI_PEER_TX_FAIL_CNT_THR_EVENTID, {{K::Struc, 0xf9, 20}}, nullptr},
      {WMI_PEER_VALUE_EVENTID, {{K::Struc, 0x107, 20}}, nullptr},
      {WMI_PEER_ASSOC_CONF_EVENTID, {{K::Struc, 0x1b2, 16}}, nullptr},
      {WMI_PEER_DELETE_RESP_EVENTID, {{K::Struc, 0x1c3, 12}}, nullptr},
      {WMI_HOST_SWBA_EVENTID, {{K::Struc, 67, 8}, {K::Strucs, 68, 40}, {K::Strucs, 69, 92, true}}, swba_counts},
      {WMI_VDEV_BITMAP_EVENTID, {{K::Struc, 45, 4}, {K::Words, 16, 64}}, nullptr},
      {WMI_VDEV_VALUES_EVENTID, {{K::Struc, 589, 4}, {K::Strucs, 588, 16}}, vdev_values_counts},
      // Keys and management frames (wmi_host_mgmt.h parses them).
      {WMI_VDEV_INSTALL_KEY_COMPLETE_EVENTID, {{K::Struc, 0x2a, 24}}, nullptr},
      {WMI_VDEV_ENCRYPT_DECRYPT_DATA_RESP_EVENTID, {{K::Struc, 0x24a, 12}, {K::Bytes, 17, 0, true}}, nullptr},
      {WMI_LOCAL_MGMT_TX_COMPL_EVENTID, {{K::Struc, 0x329, 60}, {K::Bytes, 17, 0}}, nullptr},
      {WMI_MGMT_RX_EVENTID, {{K::Struc, 44, 68}, {K::Bytes, 17, 0}}, mgmt_rx_counts},
      {WMI_PHYERR_EVENTID, {{K::Struc, 39, 32}, {K::Bytes, 17, 0}}, phyerr_counts},
      {WMI_BF_CAPTURE_EVENTID, {{K::Struc, 193, 8}, {K::Bytes, 17, 0}}, nullptr},
      {0x13002, {{K::Struc, 326, 4}}, nullptr},
      {WMI_MGMT_TX_COMPL_EVENTID, {{K::Struc, 0x1a7, 40}, {K::Strucs, 0x329, 60, true}}, nullptr},
      {WMI_MGMT_TX_BUNDLE_COMPL_EVENTID,
       {{K::Struc, 0x228, 4}, {K::Words, 16, 0}, {K::Words, 16, 0}, {K::Words, 16, 0}, {K::Words, 16, 0},
        {K::Strucs, 0x329, 60}},
       mgmt_bundle_counts},
      {WMI_MGMT_TX_IMMEDIATE_COMPL_EVENTID, {{K::Struc, 0x282, 16}}, nullptr},
      {WMI_ECHO_EVENTID, {{K::Struc, 54, 4}}, nullptr},
      {WMI_PERF_STATS_EVENTID, {{K::Struc, 0x40, 28}, {K::Strucs, 0x41, 36}}, perf_stats_counts},
      {WMI_DEBUG_MESG_EVENTID, {{K::Bytes, 17, 0}}, nullptr},
      {WMI_FW_STATUS_EVENTID, {{K::Struc, 400, 4}, {K::Strucs, 681, 20, true}}, fw_status_counts},
      // The byte-code packet filter (wmi_host_bpf.h parses them).
      {0x36001, {{K::Struc, 0x1bd, 20}}, nullptr},
      {0x36003, {{K::Struc, 0x2cf, 16}, {K::Bytes, 17, 0}}, nullptr},
      // Statistics (wmi_host_stats.h parses them).
      {WMI_UPDATE_STATS_EVENTID,
       {{K::Struc, 0x46, 60}, {K::Bytes, 17, 0}, {K::Struc, 0x220, 4}, {K::Strucs, 0x221, 76}, {K::Strucs, 0, 0},
        {K::Strucs, 0x2f8, 40}},
       fw_stats_counts},
      {WMI_VDEV_LIST_EVENTID, {{K::Struc, 0x153, 4}, {K::Strucs, 0x154, 20}}, vdev_values_counts},
      {WMI_MIB_STATS_EVENTID, {{K::Struc, 0x113, 20}}, nullptr},
      {WMI_PER_SUMMARY_EVENTID, {{K::Struc, 0x10c, 8}, {K::Struc, 0x110, 168}}, nullptr},
      {WMI_LL_IFACE_EVENTID,
       {{K::Struc, 0x11f, 12}, {K::Strucs, 0x127, 112}, {K::Strucs, 0x126, 64}, {K::Strucs, 0x27b, 16}},
       nullptr},
      {WMI_LL_PEER_EVENTID, {{K::Struc, 0x121, 20}, {K::Strucs, 0x125, 20}, {K::Strucs, 0x124, 32}}, ll_peer_counts},
      {WMI_LL_RADIO_EVENTID, {{K::Struc, 0x120, 20}, {K::Strucs, 0x123, 308}, {K::Strucs, 0x122, 32}}, ll_radio_counts},
      {WMI_PEER_REACH_EVENTID, {{K::Struc, 0x1d6, 16}}, nullptr},
      {WMI_BIN_COUNTERS_EVENTID, {{K::Struc, 0x216, 20}, {K::Words, 16, 0}}, nullptr},
      {WMI_STATS_PEER_VALUE_EVENTID, {{K::Struc, 0x259, 24}}, nullptr},
      {WMI_VDEV_BIG_DATA_EVENTID, {{K::Struc, 0x369, 88}}, nullptr},
  };
  return d;
}

inline std::string tlv_error(size_t i, const std::string& what) { return "TLV " + std::to_string(i) + ": " + what; }

// One TLV against its descriptor entry.
inline std::string check_tlv(size_t i, const Tlv& t, const TlvDesc& d) {
  const size_t n = t.value.size();
  const auto is = [&](uint32_t tag) { return t.tag == tag ? std::string() : tlv_error(i, "tag " + std::to_string(t.tag) + ", not " + std::to_string(tag)); };
  switch (d.kind) {
    case TlvKind::Struc:
      if (auto err = is(d.tag); !err.empty()) return err;
      return n == d.len ? "" : tlv_error(i, "structure of " + std::to_string(n) + " bytes, not " + std::to_string(d.len));
    case TlvKind::Words:
      if (auto err = is(16); !err.empty()) return err;
      if (n % 4) return tlv_error(i, "word array of " + std::to_string(n) + " bytes");
      return d.len == 0 || n == d.len ? "" : tlv_error(i, "word array of " + std::to_string(n) + " bytes, not " + std::to_string(d.len));
    case TlvKind::Bytes:
      if (auto err = is(17); !err.empty()) return err;
      return n % 4 == 0 ? "" : tlv_error(i, "byte array length " + std::to_string(n) + " not padded to a word");
    case TlvKind::Fixed:
      if (auto err = is(19); !err.empty()) return err;
      return n % d.len == 0 ? "" : tlv_error(i, std::to_string(n) + " bytes are not whole " + std::to_string(d.len) + "-byte elements");
    case TlvKind::Strucs: {
      if (auto err = is(18); !err.empty()) return err;
      size_t off = 0, k = 0;
      for (; off + 4 <= n; ++k) {
        const uint32_t h = rd32(&t.value[off]);
        const uint32_t et = h >> 16, el = h & 0xffff;
        if (d.tag && et != d.tag) return tlv_error(i, "element " + std::to_string(k) + " has tag " + std::to_string(et));
        if (d.tag && el != d.len) return tlv_error(i, "element " + std::to_string(k) + " of " + std::to_string(el) + " bytes");
        if (off + 4 + el > n) return tlv_error(i, "element " + std::to_string(k) + " runs past its array");
        off += 4 + el;
      }
      return off == n ? "" : tlv_error(i, "bytes after the last element");
    }
  }
  return "";
}
}  // namespace detail

inline const EventDesc* event_desc(uint32_t id) {
  for (const auto& d : detail::event_descs())
    if (d.id == id) return &d;
  return nullptr;
}

inline std::string check_event(const Event& e) {
  if (e.hdr_high) return "header bits 26-31 set";
  if (e.route == 1) return "route code 01 (WLAN-service server) on the host interface";
  const EventDesc* d = event_desc(e.id);
  if (!d) return "";
  if (e.tlvs.size() > d->tlvs.size()) return std::to_string(e.tlvs.size() - d->tlvs.size()) + " TLVs beyond the descriptor";
  for (size_t i = 0; i < d->tlvs.size(); ++i) {
    if (i >= e.tlvs.size()) {
      if (d->tlvs[i].optional) break;
      return "TLV " + std::to_string(i) + " missing";
    }
    if (auto err = detail::check_tlv(i, e.tlvs[i], d->tlvs[i]); !err.empty()) return err;
  }
  return d->counts ? d->counts(e) : "";
}

// Parsers take only events the host accepts (parse_event's check included).
inline std::optional<ServiceReady> parse_service_ready(const Event& e) {
  if (e.id != WMI_SERVICE_READY_EVENTID || !e.ok) return std::nullopt;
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
  if (e.tlvs.size() > 4)
    for (size_t i = 0; i < e.tlvs[4].value.size() / 4; ++i) s.hw_mode_words.push_back(e.tlvs[4].word(i));
  return s;
}

inline std::optional<Ready> parse_ready(const Event& e) {
  if (e.id != WMI_READY_EVENTID || !e.ok) return std::nullopt;
  const Tlv& f = e.tlvs[0];
  Ready r{};
  const uint32_t lo = f.word(6), hi = f.word(7);
  for (int i = 0; i < 4; ++i) r.mac[i] = (uint8_t)(lo >> (8 * i));
  r.mac[4] = (uint8_t)hi;
  r.mac[5] = (uint8_t)(hi >> 8);
  r.status = f.word(8);
  r.host_peers = f.word(11);
  r.self_peers = f.word(12);
  for (size_t i = 0; i + 8 <= e.tlvs[1].value.size(); i += 8)
    r.extra_macs.emplace_back(e.tlvs[1].value.begin() + i, e.tlvs[1].value.begin() + i + 6);
  for (int i = 0; i < 6; i++) r.abi[i] = f.word(i);
  for (int i = 2; i < 6; i++)
    for (int k = 0; k < 4; ++k) {
      const char c = (char)(r.abi[i] >> (8 * k));
      if (c) r.abi_namespace.push_back(c);
    }
  return r;
}

inline bool ServiceAvailable::has(uint32_t service) const {
  if (service < first) return false;
  const uint32_t i = service - first;
  if (i < 32 * ext.size()) return ext[i / 32] >> (i % 32) & 1;
  const uint32_t j = i - 32 * (uint32_t)ext.size();
  return j < 32 * ext2.size() && (ext2[j / 32] >> (j % 32) & 1);
}

inline std::optional<ServiceAvailable> parse_service_available(const Event& e) {
  if (e.id != WMI_SERVICE_AVAILABLE_EVENTID || !e.ok) return std::nullopt;
  ServiceAvailable s{};
  s.first = e.tlvs[0].word(0);
  for (size_t i = 1; i < 5; i++) s.ext.push_back(e.tlvs[0].word(i));
  for (size_t i = 0; i < 4; i++) s.ext2.push_back(e.tlvs[1].word(i));
  return s;
}

inline std::optional<ServiceReadyExt2> parse_service_ready_ext2(const Event& e) {
  if (e.id != WMI_SERVICE_READY_EXT2_EVENTID || !e.ok) return std::nullopt;
  ServiceReadyExt2 s;
  for (size_t i = 0; i < e.tlvs[0].value.size() / 4; i++) s.words.push_back(e.tlvs[0].word(i));
  return s;
}

inline std::optional<CalData> parse_cal_data(const Event& e) {
  if (e.id != WMI_PDEV_COLD_BOOT_CAL_DATA_EVENTID || !e.ok) return std::nullopt;
  return CalData{e.tlvs[0].word(0), e.tlvs[0].word(1), e.tlvs[1].value};
}

// The TBTT offsets of one bitmap word (event 0x7003): the vdev bitmap and 16 offsets.
struct TbttOffsets {
  uint32_t bitmap = 0;
  std::vector<uint32_t> offsets;
};
inline std::optional<TbttOffsets> parse_tbtt_offsets(const Event& e) {
  if (e.id != WMI_VDEV_BITMAP_EVENTID || !e.ok || e.tlvs.size() < 2) return std::nullopt;
  TbttOffsets t;
  t.bitmap = e.tlvs[0].word(0);
  for (size_t i = 0; i < e.tlvs[1].value.size() / 4; i++) t.offsets.push_back(e.tlvs[1].word(i));
  return t;
}

// Services 0-127 go four to a word: service s is bit s % 4 of word s / 4.
inline bool service_ready_has(const ServiceReady& s, uint32_t service) {
  return service < 4 * s.service_bitmap.size() && (s.service_bitmap[service / 4] >> (service % 4) & 1);
}

inline std::string describe(const Event& e) {
  char line[256];
  const char* name = event_name(e.id);
  if (auto s = parse_service_ready(e)) {
    snprintf(line, sizeof line, "WMI %s: fw %#x %s band %u max-ss %u hw-modes %u mem-req %d", name, s->fw_version,
             s->name.c_str(), s->band_cap, s->max_ss, s->hw_modes, s->mem_req);
  } else if (auto r = parse_ready(e)) {
    snprintf(line, sizeof line, "WMI %s: status %u mac %02x:%02x:%02x:%02x:%02x:%02x extra %zu peers %u/%u abi %#x.%#x %s",
             name, r->status, r->mac[0], r->mac[1], r->mac[2], r->mac[3], r->mac[4], r->mac[5], r->extra_macs.size(),
             r->host_peers, r->self_peers, r->abi[0], r->abi[1], r->abi_namespace.c_str());
  } else if (auto c = parse_cal_data(e)) {
    snprintf(line, sizeof line, "WMI %s: %u calibration bytes, flags %#x", name, c->data_len, c->flags);
  } else if (auto x = parse_service_ready_ext2(e)) {
    snprintf(line, sizeof line, "WMI %s: board word %#x", name, x->words.empty() ? 0 : x->words[0]);
  } else if (e.id == WMI_ECHO_EVENTID && !e.tlvs.empty()) {
    snprintf(line, sizeof line, "WMI %s: value %#x", name, e.tlvs[0].word(0));
  } else if (e.id == WMI_FW_STATUS_EVENTID && !e.tlvs.empty()) {
    snprintf(line, sizeof line, "WMI %s: status %u%s", name, e.tlvs[0].word(0), e.tlvs.size() > 1 ? " +record" : "");
  } else if (e.id == WMI_SERVICE_AVAILABLE_EVENTID && e.tlvs.size() >= 2) {
    snprintf(line, sizeof line, "WMI %s: first %u bitmap %08x %08x %08x %08x", name, e.tlvs[0].word(0),
             e.tlvs[0].word(1), e.tlvs[0].word(2), e.tlvs[0].word(3), e.tlvs[0].word(4));
  } else if (e.id == WMI_SERVICE_READY_EXT_EVENTID && e.tlvs.size() >= 2) {
    snprintf(line, sizeof line, "WMI %s: hw-modes %u, %zu TLVs", name, e.tlvs[1].word(0), e.tlvs.size());
  } else if (e.id == WMI_REG_RULES_EVENTID && e.ok && e.tlvs.size() >= 2) {
    const uint32_t c = e.tlvs[0].word(2);
    auto ch = [](uint32_t b) { return b >= 0x20 && b < 0x7f ? (char)b : '.'; };
    snprintf(line, sizeof line, "WMI %s: MAC %u status %u country %c%c pair %u rules %u+%u", name, e.tlvs[0].word(1),
             e.tlvs[0].word(0), ch(c & 0xff), ch(c >> 8 & 0xff), e.tlvs[0].word(5), e.tlvs[0].word(12),
             e.tlvs[0].word(13));
  } else if (auto t = parse_tbtt_offsets(e)) {
    snprintf(line, sizeof line, "WMI %s: vdevs %#x, first offset %u", name, t->bitmap,
             t->offsets.empty() ? 0 : t->offsets[0]);
  } else if (e.id == WMI_DEBUG_MESG_EVENTID && !e.tlvs.empty()) {
    snprintf(line, sizeof line, "WMI %s: %zu log bytes", name, e.tlvs[0].value.size());
  } else {
    snprintf(line, sizeof line, "WMI %s %#x: %zu TLVs%s%s", name, e.id, e.tlvs.size(), e.ok ? "" : " (malformed: ",
             e.ok ? "" : (e.error + ")").c_str());
  }
  return line;
}

}  // namespace wmi_host
