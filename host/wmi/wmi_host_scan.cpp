/*
 * Turns the host's scan settings into command byte vectors and reads two kinds of event record
 * back into plain structs. The builders share one path: they flatten the caller's values into
 * 32-bit words, let a TlvWriter lay out a fixed structure and any arrays after it, and hand the
 * bytes to build_cmd with the command id. Where a builder takes an announced count, that number
 * goes out in place of the list's size while the list itself is sent unchanged, so the two can
 * differ on purpose. The parsers check id, tag and exact length before reading a word. No state is
 * kept between calls.
 */
#include "wmi/wmi_host_scan.h"

#include <cstring>

namespace wmi_host {
namespace {

// Two of these, kTagScanEvent and kTagChanInfo, are matched against received records; the others
// are written into commands.
enum : uint32_t {
  kTagStart = 77, kTagStop = 78, kTagChanList = 79, kTagChan = 80, kTagPrio = 0x400, kTagOui = 0x401,
  kTagScanEvent = 0x24, kTagChanInfo = 0x26, kTagOuiEntry = 0x404, kTagAdaptive = 0x402, kTagDbsScan = 0x403,
  kTagAdaptiveEntry = 0x405, kTagDbsScanEntry = 0x406,
};
constexpr size_t kFixedWords = 41;  // after the TLV header

// The cast on the top byte matters: p[3] would otherwise be shifted as a signed int, and a value
// of 0x80 or more would reach the sign bit.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint32_t bytes_word(const uint8_t* b) { return le32(b); }

}  // namespace

std::vector<uint8_t> build_start_scan(const StartScan& s) {
  std::vector<uint32_t> w(kFixedWords, 0);
  // Numbers the words from 1, so at(1) is w[0] and at(41) the last one; at(0) would index far
  // outside the vector. Words not assigned below, 37 to 41, go out as zero.
  auto at = [&](size_t word) -> uint32_t& { return w[word - 1]; };
  at(1) = s.scan_id;
  at(2) = s.requester_id;
  at(3) = s.vdev_id;
  at(4) = s.priority;
  at(5) = s.notify;
  at(6) = s.dwell_active;
  at(7) = s.dwell_passive;
  at(8) = s.min_rest;
  at(9) = s.max_rest;
  at(10) = s.repeat_probe;
  at(11) = s.probe_spacing;
  at(12) = s.idle_time;
  at(13) = s.max_scan_time;
  at(14) = s.probe_delay;
  at(15) = s.flags;
  at(16) = s.burst;
  at(17) = s.announced_chans.value_or((uint32_t)s.channels.size());
  at(18) = s.announced_bssids.value_or((uint32_t)s.bssids.size());
  at(19) = s.announced_ssids.value_or((uint32_t)s.ssids.size());
  at(20) = s.announced_ie_len.value_or((uint32_t)s.ies.size());
  at(21) = s.probe_count;
  // Address and mask each fill six bytes of an eight-byte slot. The zeroed buffer supplies the two
  // padding bytes, and the four words land in 22 to 25.
  uint8_t addr[16] = {};
  std::memcpy(addr, s.rand_addr.data(), 6);
  std::memcpy(addr + 8, s.rand_mask.data(), 6);
  for (size_t i = 0; i < 4; ++i) at(22 + i) = bytes_word(addr + 4 * i);
  for (size_t i = 0; i < 8; ++i) at(26 + i) = bytes_word(s.allowed_ie.data() + 4 * i);
  at(34) = s.announced_ouis.value_or((uint32_t)s.vendor_ouis.size());
  at(35) = s.ext_flags;
  at(36) = s.dwell_2g;
  std::vector<std::vector<uint32_t>> ssids, bssids, ouis;
  for (const std::string& n : s.ssids) {
    uint8_t rec[36] = {};
    // The length word carries the name's full size while at most 32 bytes of it are copied: a
    // 3-byte name sends 3 and 29 zero bytes after it, a 40-byte name sends 40 and its first 32
    // bytes.
    const uint32_t len = (uint32_t)n.size();
    std::memcpy(rec, &len, 4);
    std::memcpy(rec + 4, n.data(), n.size() < 32 ? n.size() : 32);
    std::vector<uint32_t> e(9);
    for (size_t i = 0; i < 9; ++i) e[i] = le32(rec + 4 * i);
    ssids.push_back(e);
  }
  for (const auto& b : s.bssids) {
    uint8_t rec[8] = {};
    std::memcpy(rec, b.data(), 6);
    // The address 00:11:22:33:44:55 becomes 0x33221100 and 0x00005544.
    bssids.push_back({le32(rec), le32(rec + 4)});
  }
  for (const auto& o : s.vendor_ouis) ouis.push_back({le32(o.data())});
  // The arrays follow the fixed structure in this order and carry no name of their own here, so
  // position tells channels, SSIDs, BSSIDs and elements apart. Empty lists are still passed to the
  // writer, which keeps the later ones in place.
  return build_cmd(WMI_START_SCAN_CMDID, TlvWriter()
                                             .struc(kTagStart, w)
                                             .array_u32(s.channels)
                                             .array_fixed(ssids)
                                             .array_fixed(bssids)
                                             .array_bytes(s.ies)
                                             .array_struc(kTagOuiEntry, ouis)
                                             .bytes());
}

std::vector<uint8_t> build_stop_scan(uint32_t scan_id, uint32_t match, uint32_t vdev_id) {
  return build_cmd(WMI_STOP_SCAN_CMDID, TlvWriter().struc(kTagStop, {0, scan_id, match, vdev_id}).bytes());
}

std::vector<uint8_t> build_scan_chan_list(const std::vector<ScanChan>& chans, uint32_t flags,
                                          std::optional<uint32_t> announced) {
  std::vector<std::vector<uint32_t>> recs;
  // A zero cf1 is replaced by the channel's own frequency, but a zero cf2 is sent as it is: {2412,
  // cf1 0, cf2 0} gives 2412, 2412, 0.
  for (const ScanChan& c : chans) recs.push_back({c.mhz, c.cf1 ? c.cf1 : c.mhz, c.cf2, c.info, c.reg1, c.reg2});
  return build_cmd(WMI_SCAN_CHAN_LIST_CMDID, TlvWriter()
                                                 .struc(kTagChanList, {announced.value_or((uint32_t)chans.size()), flags})
                                                 .array_struc(kTagChan, recs)
                                                 .bytes());
}

std::vector<uint8_t> build_scan_prio_table(uint32_t vdev_type, const std::vector<std::array<uint32_t, 5>>& rows,
                                           std::optional<uint32_t> announced) {
  std::vector<uint32_t> words;
  // The rows are joined into one flat run of words, while the header counts rows: two rows
  // announce 2 and send 10 words.
  for (const auto& r : rows) words.insert(words.end(), r.begin(), r.end());
  return build_cmd(WMI_SCAN_SCH_PRIO_TBL_CMDID,
                   TlvWriter()
                       .struc(kTagPrio, {vdev_type, announced.value_or((uint32_t)rows.size())})
                       .array_u32(words)
                       .bytes());
}

std::vector<uint8_t> build_scan_prob_req_oui(uint32_t oui, uint32_t vdev_id, uint32_t flags,
                                             const std::array<uint8_t, 32>& allowed_ie,
                                             const std::vector<std::array<uint8_t, 4>>& ouis,
                                             std::optional<uint32_t> announced) {
  // Twelve words in the end: these three, eight with the 32 allowed_ie bytes, and the entry count
  // last.
  std::vector<uint32_t> w = {oui, vdev_id, flags};
  for (size_t i = 0; i < 8; ++i) w.push_back(le32(allowed_ie.data() + 4 * i));
  w.push_back(announced.value_or((uint32_t)ouis.size()));
  std::vector<std::vector<uint32_t>> recs;
  for (const auto& o : ouis) recs.push_back({le32(o.data())});
  return build_cmd(WMI_SCAN_PROB_REQ_OUI_CMDID, TlvWriter().struc(kTagOui, w).array_struc(kTagOuiEntry, recs).bytes());
}

std::vector<uint8_t> build_scan_adaptive_dwell(uint32_t enable, std::optional<std::array<uint32_t, 4>> entry) {
  TlvWriter w;
  w.struc(kTagAdaptive, {enable});
  // Without an entry the array is left out altogether, unlike the other builders here, which write
  // an empty one.
  if (entry) w.array_struc(kTagAdaptiveEntry, {{(*entry)[0], (*entry)[1], (*entry)[2], (*entry)[3]}});
  return build_cmd(WMI_SCAN_ADAPTIVE_DWELL_CMDID, w.bytes());
}

std::vector<uint8_t> build_scan_dbs_scan(const std::vector<std::array<uint32_t, 3>>& entries,
                                         std::optional<uint32_t> announced) {
  std::vector<std::vector<uint32_t>> recs;
  for (const auto& e : entries) recs.push_back({e[0], e[1], e[2]});
  return build_cmd(WMI_SCAN_DBS_SCAN_CMDID, TlvWriter()
                                                .struc(kTagDbsScan, {announced.value_or((uint32_t)entries.size())})
                                                .array_struc(kTagDbsScanEntry, recs)
                                                .bytes());
}

std::optional<ScanEvent> parse_scan_event(const Event& e) {
  // The emptiness test has to come before tlvs[0] is touched. 28 bytes are exactly the seven words
  // read below, so a longer record is refused as well as a shorter one.
  if (e.id != WMI_SCAN_EVENTID || e.tlvs.empty() || e.tlvs[0].tag != kTagScanEvent || e.tlvs[0].value.size() != 28)
    return std::nullopt;
  const Tlv& t = e.tlvs[0];
  return ScanEvent{t.word(0), t.word(1), t.word(2), t.word(3), t.word(4), t.word(5), t.word(6)};
}

std::optional<ChanInfo> parse_chan_info(const Event& e) {
  if (e.id != WMI_CHAN_INFO_EVENTID || e.tlvs.empty() || e.tlvs[0].tag != kTagChanInfo ||
      e.tlvs[0].value.size() != 88)
    return std::nullopt;
  ChanInfo c{};
  // Shifts the index by one so that w[n] holds the record's word n counted from 1; w[0] stays
  // zero. Of the 22 words in the 88 bytes, the last eight are not kept.
  for (size_t i = 1; i < 15; ++i) c.w[i] = e.tlvs[0].word(i - 1);
  return c;
}

}  // namespace wmi_host
