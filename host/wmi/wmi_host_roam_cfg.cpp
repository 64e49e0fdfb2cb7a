// Host end of the roam configuration commands (wmi_host_roam_cfg.h).
#include "wmi/wmi_host_roam_cfg.h"

namespace wmi_host {
namespace {
// Turns roam settings into command buffers and splits one event, 0x27007, back into items. A
// builder lays its arguments out as 32-bit words, appends them to a TlvWriter in the order the
// command's table fixes, and hands the bytes to build_cmd with the command id. Nothing is kept
// between calls, so the functions can be called in any order. Several arrays in one command share
// tag 0, so their position is what tells them apart, and an unused array before a used one must
// still be written empty.
constexpr uint32_t kTagScanRssi = 0x70, kTagScanPeriod = 0x71, kTagRssiChange = 0x72, kTagApProfileCmd = 0xae,
                   kTagApProfile = 0xaf, kTagScoreParam = 0x2ad, kTagChanList = 0xcd, kTagSynchDone = 0x14d,
                   kTagFilter = 0x185, kTagTrigger = 0x333, kTagElem = 0, kTagScanMode = 0x6f, kTagStartScan = 0x4d;
// The first four address bytes, lowest first: 11:22:33:44:55:66 gives 0x44332211 here and 0x6655
// from hi(). The cast on m[3] keeps a byte of 0x80 or more from being shifted into the sign bit of
// an int.
uint32_t lo(const std::array<uint8_t, 6>& m) { return m[0] | m[1] << 8 | m[2] << 16 | (uint32_t)m[3] << 24; }
uint32_t hi(const std::array<uint8_t, 6>& m) { return m[4] | m[5] << 8; }
// One two-word structure per pair, in list order and with duplicates kept. An empty list gives an
// empty array.
std::vector<std::vector<uint32_t>> pairs(const RoamReasonValues& v) {
  std::vector<std::vector<uint32_t>> out;
  for (const auto& [r, x] : v) out.push_back({r, x});
  return out;
}
std::vector<std::vector<uint32_t>> macs(const std::vector<std::array<uint8_t, 6>>& v) {
  std::vector<std::vector<uint32_t>> out;
  for (const auto& m : v) out.push_back({lo(m), hi(m)});
  return out;
}
}  // namespace

// The result is 47 words whatever the input: a shorter score list leaves the tail zero, and words
// past the 47th are dropped.
std::vector<uint32_t> score_words(const RoamApProfile& p) {
  std::vector<uint32_t> w(47, 0);
  for (size_t i = 0; i < p.score.size() && i < w.size(); ++i) w[i] = p.score[i];
  return w;
}
std::vector<uint8_t> build_roam_ap_profile(uint32_t vdev, const RoamApProfile& p, const RoamReasonValues& deltas,
                                           const RoamReasonValues& min_rssi) {
  // A negative ssid_len_word means "use the SSID's size"; zero or more is sent as it stands, so 0
  // announces an empty SSID even when bytes follow. The length is not clamped to the 32 bytes
  // copied below.
  std::vector<uint32_t> w = {p.flags, p.rssi_margin,
                             p.ssid_len_word >= 0 ? (uint32_t)p.ssid_len_word : (uint32_t)p.ssid.size()};
  uint8_t ssid[32] = {};
  for (size_t i = 0; i < p.ssid.size() && i < 32; ++i) ssid[i] = p.ssid[i];
  // Packs the zero-padded SSID into eight words, lowest byte first, so "abcd" becomes 0x64636261.
  // With three words before and six after, the profile TLV holds 17 words.
  for (int i = 0; i < 8; ++i)
    w.push_back(ssid[4 * i] | ssid[4 * i + 1] << 8 | ssid[4 * i + 2] << 16 | (uint32_t)ssid[4 * i + 3] << 24);
  w.insert(w.end(), {p.auth, p.ucast, p.mcast, p.mgmt, p.abs_thresh, p.bg_margin});
  // The deltas and the minimum RSSIs have the same tag and the same shape, so swapping the two
  // calls would silently exchange their meaning.
  return build_cmd(WMI_ROAM_AP_PROFILE_HOST, TlvWriter()
                                                 .struc(kTagApProfileCmd, {0, vdev})
                                                 .struc(kTagApProfile, w)
                                                 .struc(kTagScoreParam, score_words(p))
                                                 .array_struc(kTagElem, pairs(deltas))
                                                 .array_struc(kTagElem, pairs(min_rssi))
                                                 .bytes());
}

// Sends the fixed TLV alone. The overload taking RoamRssiThresh is the one that can append the
// optional arrays.
std::vector<uint8_t> build_roam_rssi_thresh(uint32_t vdev, uint32_t thresh, uint32_t hyst, uint32_t hi_max,
                                            uint32_t hi_delta, uint32_t hi_ub, uint32_t ofs_5g) {
  return build_cmd(WMI_ROAM_SCAN_RSSI_THRESHOLD_HOST,
                   TlvWriter().struc(kTagScanRssi, {vdev, thresh, hyst, hi_max, hi_delta, hi_ub, ofs_5g}).bytes());
}

std::vector<uint8_t> build_roam_rssi_thresh(uint32_t vdev, const RoamRssiThresh& t) {
  TlvWriter w;
  w.struc(kTagScanRssi, {vdev, t.thresh, t.hyst, t.hi_max, t.hi_delta, t.hi_ub, t.ofs_5g});
  // One slot per optional TLV, in wire order; each stays empty or holds a single structure.
  std::vector<std::vector<uint32_t>> opt[5];
  // Generic because the optional arrays differ in length (9, 2, 4, 4 and 3 words).
  auto put = [&](size_t i, const auto& a) {
    if (a) opt[i].push_back(std::vector<uint32_t>(a->begin(), a->end()));
  };
  put(0, t.pref_5g);
  put(1, t.prog_scan);
  put(2, t.dense);
  put(3, t.band);
  put(4, t.data_rssi);
  // One past the highest slot in use. With only band given (slot 3) last is 4, so three empty
  // arrays are written, then the band, and the data-RSSI array is left out. With nothing given
  // last stays 0 and the command equals the one from the overload without optional arrays.
  size_t last = 0;
  for (size_t i = 0; i < 5; ++i)
    if (!opt[i].empty()) last = i + 1;
  for (size_t i = 0; i < last; ++i) w.array_struc(kTagElem, opt[i]);
  return build_cmd(WMI_ROAM_SCAN_RSSI_THRESHOLD_HOST, w.bytes());
}

// Fields not set here keep their zero defaults, so the high-RSSI words and the 5 GHz offset go out
// as 0.
std::vector<uint8_t> build_roam_rssi_thresh_band(uint32_t vdev, uint32_t thresh, uint32_t hyst,
                                                 const std::array<uint32_t, 4>& band) {
  RoamRssiThresh t;
  t.thresh = thresh;
  t.hyst = hyst;
  t.band = band;
  return build_roam_rssi_thresh(vdev, t);
}

std::vector<uint8_t> build_roam_scan_period(uint32_t vdev, uint32_t period, uint32_t age, uint32_t inact_ms,
                                            uint32_t inact_count, uint32_t after_inact_ms, uint32_t full_ms) {
  return build_cmd(WMI_ROAM_SCAN_PERIOD_HOST,
                   TlvWriter()
                       .struc(kTagScanPeriod, {vdev, period, age, inact_ms, inact_count, after_inact_ms, full_ms})
                       .bytes());
}

// The third word is fixed at zero; it keeps the interval in the fourth.
std::vector<uint8_t> build_roam_rssi_change(uint32_t vdev, uint32_t step, uint32_t hi_interval_ms) {
  return build_cmd(WMI_ROAM_SCAN_RSSI_CHANGE_HOST,
                   TlvWriter().struc(kTagRssiChange, {vdev, step, 0, hi_interval_ms}).bytes());
}

// count_word is sent as given and is not compared with freqs.size(), so a caller wanting a
// consistent command must pass the real size.
std::vector<uint8_t> build_roam_chan_list(uint32_t vdev, uint32_t type, uint32_t count_word,
                                          const std::vector<uint32_t>& freqs, uint32_t flags) {
  return build_cmd(WMI_ROAM_CHAN_LIST_HOST,
                   TlvWriter().struc(kTagChanList, {vdev, type, count_word, flags}).array_u32(freqs).bytes());
}

// The four count words come from the caller's fields, not from the vectors, so filling block,
// ssids, pref or reject without setting its word sends a count of zero beside a filled array.
std::vector<uint8_t> build_roam_filter(uint32_t vdev, const RoamFilter& f) {
  std::vector<std::vector<uint32_t>> ssids;
  for (size_t i = 0; i < f.ssids.size(); ++i) {
    const auto& s = f.ssids[i];
    // Each entry is nine words: the length, then 32 SSID bytes padded with zeros. Entries beyond
    // the end of ssid_len_words fall back to the SSID's real size.
    std::vector<uint32_t> e = {i < f.ssid_len_words.size() ? f.ssid_len_words[i] : (uint32_t)s.size()};
    uint8_t b[32] = {};
    for (size_t k = 0; k < s.size() && k < 32; ++k) b[k] = s[k];
    for (int k = 0; k < 8; ++k) e.push_back(b[4 * k] | b[4 * k + 1] << 8 | b[4 * k + 2] << 16 | (uint32_t)b[4 * k + 3] << 24);
    ssids.push_back(e);
  }
  std::vector<std::vector<uint32_t>> tried;
  if (f.tried) tried.push_back({f.tried_words[0], f.tried_words[1], f.tried_words[2], f.tried_words[3]});
  std::vector<std::vector<uint32_t>> rejects;
  // Delays and RSSI limits are matched to addresses by index, and a missing one becomes 0. The
  // signed dBm value is sent as two's complement: -70 becomes 0xFFFFFFBA.
  for (size_t i = 0; i < f.reject.size(); ++i)
    rejects.push_back({lo(f.reject[i]), hi(f.reject[i]), i < f.reject_delay_ms.size() ? f.reject_delay_ms[i] : 0,
                       i < f.reject_rssi_dbm.size() ? (uint32_t)f.reject_rssi_dbm[i] : 0});
  return build_cmd(WMI_ROAM_FILTER_HOST,
                   TlvWriter()
                       .struc(kTagFilter, {vdev, f.op, f.flags, f.block_word, f.ssid_word, f.pref_word, f.reject_word, 0})
                       .array_fixed(macs(f.block))
                       .array_fixed(ssids)
                       .array_fixed(macs(f.pref))
                       .array_u32(f.pref_values)
                       .array_struc(kTagElem, tried)
                       .array_struc(kTagElem, rejects)
                       .bytes());
}

std::vector<uint8_t> build_roam_scan_mode(uint32_t vdev, const RoamScanMode& m) {
  // The scan TLV keeps its full 41 words: missing ones are zero and extra ones are ignored.
  std::vector<uint32_t> scan(41, 0);
  for (size_t i = 0; i < m.scan_words.size() && i < scan.size(); ++i) scan[i] = m.scan_words[i];
  std::vector<std::vector<uint32_t>> ho, i11;
  // Either array holds one structure or none. The 11i structure is 19 zero words, which with its
  // 4-byte header makes the 80 bytes.
  if (m.ho) ho.emplace_back(m.ho_words, m.ho_words + 22);
  if (m.ho_11i) i11.emplace_back(19, 0);
  TlvWriter w;
  // The mode word comes before the vdev in this TLV, the reverse of the argument order.
  w.struc(kTagScanMode, {m.mode, vdev, m.options, m.min_delay_ms, m.min_delay_reasons})
      .struc(kTagStartScan, scan)
      .array_struc(kTagElem, ho)
      .array_struc(kTagElem, i11);
  // The two empty arrays hold the fifth and sixth positions so that the length structure lands
  // seventh and the element bytes eighth. Without ie_info the command ends after the 11i array.
  if (m.ie_info) {
    const uint32_t len = m.ie_len < 0 ? (uint32_t)m.ies.size() : (uint32_t)m.ie_len;
    w.array_struc(kTagElem, {}).array_struc(kTagElem, {}).array_struc(kTagElem, {{len}}).array_bytes(m.ies);
  }
  return build_cmd(WMI_ROAM_SCAN_MODE_HOST, w.bytes());
}

std::vector<uint8_t> build_roam_trigger_reason(uint32_t vdev, uint32_t enable_bitmap) {
  return build_cmd(WMI_ROAM_TRIGGER_REASON_HOST, TlvWriter().struc(kTagTrigger, {vdev, enable_bitmap}).bytes());
}

std::vector<uint8_t> build_roam_invoke(uint32_t vdev, const RoamInvoke& c) {
  constexpr uint32_t kTagInvoke = 0x166;
  // For the three counts a negative value means the vector's size, while 0 is a real value and
  // announces no entries even if the array has some.
  const uint32_t nchan = c.num_chan < 0 ? (uint32_t)c.chans.size() : (uint32_t)c.num_chan;
  const uint32_t nbssid = c.num_bssid < 0 ? (uint32_t)c.bssids.size() : (uint32_t)c.num_bssid;
  // This local hides the helper macs() for the rest of the function, but has the same two-word
  // layout.
  std::vector<std::vector<uint32_t>> macs;
  for (const auto& m : c.bssids)
    macs.push_back({(uint32_t)m[0] | (uint32_t)m[1] << 8 | (uint32_t)m[2] << 16 | (uint32_t)m[3] << 24,
                    (uint32_t)m[4] | (uint32_t)m[5] << 8});
  const uint32_t nbuf = c.num_buf < 0 ? (uint32_t)c.frames.size() : (uint32_t)c.num_buf;
  std::vector<std::vector<uint32_t>> descs;
  std::vector<uint8_t> frames;
  for (const auto& f : c.frames) {
    // The descriptor takes the frame's length before padding, so the receiver can tell frame bytes
    // from fill.
    descs.push_back({(uint32_t)f.size(), 0});
    frames.insert(frames.end(), f.begin(), f.end());
    // Rounds the running total up to a multiple of 4. Since each frame starts aligned, this pads
    // just the last one: a 5-byte frame fills 8 bytes, its descriptor says 5, and the next starts
    // at offset 8.
    frames.resize((frames.size() + 3) & ~size_t{3}, 0);
  }
  return build_cmd(WMI_ROAM_INVOKE_HOST, TlvWriter()
                                             .struc(kTagInvoke, {vdev, c.flags, c.mode, c.ap_sel, c.delay, nchan, nbssid, nbuf, 0})
                                             .array_u32(c.chans)
                                             .array_fixed(macs)
                                             .array_fixed(descs)
                                             .array_bytes(frames)
                                             .bytes());
}

std::vector<uint8_t> build_roam_deauth_config(uint32_t vdev, uint32_t enable) {
  constexpr uint32_t kTagDeauth = 0x31d;
  return build_cmd(WMI_ROAM_DEAUTH_CONFIG_HOST, TlvWriter().struc(kTagDeauth, {vdev, enable}).bytes());
}

std::vector<uint8_t> build_roam_per_config(uint32_t vdev, const RoamPerConfig& c) {
  constexpr uint32_t kTagPer = 0x268;  // 36 bytes: header and eight words of bytes and 16-bit fields
  // Receive values go in the low half and transmit values in the high half. The default rates of
  // 540 give w3 = 0x021C021C, and the default thresholds of 60 give w5 = 0x003C003C.
  const uint32_t w2 = c.enable, w3 = c.rx_rate1 | (uint32_t)c.tx_rate1 << 16, w4 = c.rx_rate2 | (uint32_t)c.tx_rate2 << 16;
  const uint32_t w5 = c.rx_per | (uint32_t)c.tx_per << 16, w7 = c.rx_win | (uint32_t)c.tx_win << 16;
  return build_cmd(WMI_ROAM_PER_CONFIG_HOST, TlvWriter().struc(kTagPer, {vdev, w2, w3, w4, w5, c.rest_s, w7, c.option}).bytes());
}

std::vector<uint8_t> build_roam_idle_config(uint32_t vdev, uint32_t enable, uint32_t band, uint32_t spread,
                                            uint32_t min_rssi, uint32_t periods, uint32_t traffic) {
  constexpr uint32_t kTagIdle = 0x31e;  // 32 bytes
  return build_cmd(WMI_ROAM_IDLE_CONFIG_HOST,
                   TlvWriter().struc(kTagIdle, {vdev, enable, band, spread, min_rssi, periods, traffic}).bytes());
}

std::vector<uint8_t> build_roam_bss_load_config(uint32_t vdev, uint32_t period_ms, uint32_t cu_thresh, uint32_t rssi_2g,
                                                uint32_t rssi_5g) {
  constexpr uint32_t kTagBssLoad = 0x30b;  // 32 bytes: header, vdev, a reserved word, period, threshold, limits, one more
  return build_cmd(WMI_ROAM_BSS_LOAD_CONFIG_HOST,
                   TlvWriter().struc(kTagBssLoad, {vdev, 0, period_ms, cu_thresh, rssi_2g, rssi_5g, 0}).bytes());
}

// data_len is written unchecked against item.size(), so the two can be made to differ.
std::vector<uint8_t> build_roam_cu_query(uint32_t vdev, uint32_t data_len, const std::vector<uint8_t>& item) {
  constexpr uint32_t kTagCuQuery = 0x332;
  return build_cmd(WMI_ROAM_CU_QUERY_HOST, TlvWriter().struc(kTagCuQuery, {vdev, data_len, 0, 0}).array_bytes(item).bytes());
}

// The byte order differs from the parameter order: type and length lead. Sub-type 2 with argument
// 5 gives 01 00 04 00 02 00 05 00. Another len changes only the length field; the item stays 8
// bytes.
std::vector<uint8_t> roam_cu_item(uint16_t sub, uint16_t arg, uint16_t type, uint16_t len) {
  return {(uint8_t)type, (uint8_t)(type >> 8), (uint8_t)len, (uint8_t)(len >> 8),
          (uint8_t)sub,  (uint8_t)(sub >> 8),  (uint8_t)arg, (uint8_t)(arg >> 8)};
}

std::optional<std::vector<CuItem>> parse_roam_cu_event(const Event& e, std::string* why) {
  // Every failure leaves through here. The reason is stored only if the caller passed a string,
  // and that string is left untouched on success.
  auto bad = [&](const std::string& s) -> std::optional<std::vector<CuItem>> {
    if (why) *why = s;
    return std::nullopt;
  };
  constexpr uint32_t kTagCuEvent = 0x34f, kTagBytes = 0x11;
  // An error already recorded in the event is reported in preference to the id mismatch.
  if (e.id != WMI_ROAM_CU_EVENTID_HOST || !e.error.empty()) return bad(e.error.empty() ? "not 0x27007" : e.error);
  // The order matters: the TLV count is tested before either TLV is indexed, and the 8-byte size
  // before the two header words are read below.
  if (e.tlvs.size() != 2 || e.tlvs[0].tag != kTagCuEvent || e.tlvs[0].value.size() != 8 || e.tlvs[1].tag != kTagBytes)
    return bad("not TLV 0x34f (8) and a byte array");
  const std::vector<uint8_t>& b = e.tlvs[1].value;
  if (e.tlvs[0].word(0) != b.size() || e.tlvs[0].word(1) != 0) return bad("header words disagree with the array");
  std::vector<CuItem> out;
  // The step is made at the end of the body because items vary in size. An empty array skips the
  // loop and yields an empty list, which is a success and not nullopt.
  for (size_t i = 0; i < b.size();) {
    // Trailing bytes too few for a header fail the whole event: in a 10-byte array a first item of
    // length 4 takes 8 bytes, and the 2 left over are rejected. Items already collected are
    // discarded.
    if (i + 4 > b.size()) return bad("item header beyond the array");
    const uint16_t type = (uint16_t)(b[i] | b[i + 1] << 8), len = (uint16_t)(b[i + 2] | b[i + 3] << 8);
    // Must come before the copy, since the length is taken from the event and can be as large as
    // 65535.
    if (i + 4 + len > b.size()) return bad("item value beyond the array");
    out.push_back({type, std::vector<uint8_t>(b.begin() + (long)i + 4, b.begin() + (long)(i + 4 + len))});
    // Items follow each other without padding. The 4 header bytes guarantee progress even when an
    // item's length is zero.
    i += 4 + len;
  }
  return out;
}

// The locals lo and hi hide the helpers of the same names and pack the address the same way. Two
// empty byte arrays always follow the fixed TLV.
std::vector<uint8_t> build_roam_preauth_status(uint32_t vdev, uint32_t status, const std::array<uint8_t, 6>& b) {
  constexpr uint32_t kTagPreauthStatus = 0x335;
  const uint32_t lo = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
  const uint32_t hi = (uint32_t)b[4] | (uint32_t)b[5] << 8;
  return build_cmd(WMI_ROAM_PREAUTH_STATUS_HOST,
                   TlvWriter().struc(kTagPreauthStatus, {vdev, status, lo, hi}).array_bytes({}).array_bytes({}).bytes());
}

std::vector<uint8_t> build_roam_synch_complete(uint32_t vdev) {
  return build_cmd(WMI_ROAM_SYNCH_COMPLETE_HOST, TlvWriter().struc(kTagSynchDone, {vdev}).bytes());
}

// The reply is event 0xb00a, read by parse_roam_scan_channel_list. Commands and events are
// numbered separately: command 0xb00a is the roam invoke.
std::vector<uint8_t> build_roam_get_scan_channel_list(uint32_t vdev) {
  constexpr uint32_t kTag = 0x366;
  return build_cmd(WMI_ROAM_GET_SCAN_CHANNEL_LIST_HOST, TlvWriter().struc(kTag, {vdev}).bytes());
}

// The reply, event 0xb005, is read by parse_roam_scan_stats.
std::vector<uint8_t> build_roam_get_scan_stats(uint32_t vdev) {
  constexpr uint32_t kId = 0xb012, kTag = 0x2e1;
  return build_cmd(kId, TlvWriter().struc(kTag, {vdev}).bytes());
}

std::vector<uint8_t> build_roam_scan_cmd(uint32_t vdev, uint32_t command) {
  constexpr uint32_t kTag = 0x10a;
  return build_cmd(WMI_ROAM_SCAN_CMD_HOST, TlvWriter().struc(kTag, {vdev, command}).bytes());
}

// The vdev is word 1, so words[0] lands in word 2, the flags. The fixed-size array keeps the TLV
// at eight words.
std::vector<uint8_t> build_roam_btm_config(uint32_t vdev, const std::array<uint32_t, 7>& words) {
  constexpr uint32_t kTag = 0x2a8;
  std::vector<uint32_t> w = {vdev};
  w.insert(w.end(), words.begin(), words.end());
  return build_cmd(WMI_ROAM_BTM_CONFIG_HOST, TlvWriter().struc(kTag, w).bytes());
}

}  // namespace wmi_host
