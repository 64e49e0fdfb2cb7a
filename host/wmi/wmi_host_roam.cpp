// Host end of the roam host synchronisation (wmi_host_roam.h).
#include "wmi/wmi_host_roam.h"

namespace wmi_host {
namespace {
constexpr uint32_t kTagSynch = 0x14c, kTagChan = 0x50, kTagKey = 0x15e, kTagHwMode = 0x207, kTagVdevMac = 0x19c;
constexpr uint32_t kTagFils = 0x2a0, kTagKeyExt = 0x316, kTagPmk = 0x371, kTagFrame = 0x2b0;
constexpr uint32_t kBytes = 17, kStrucs = 18, kWords = 16;

uint32_t pad4(uint32_t n) { return (n + 3) & ~3u; }
std::vector<uint8_t> slice(const std::vector<uint8_t>& v, size_t off, size_t n) {
  if (off > v.size()) return {};
  if (n > v.size() - off) n = v.size() - off;
  return std::vector<uint8_t>(v.begin() + off, v.begin() + off + n);
}
bool fail(std::string* why, const std::string& s) {
  if (why) *why = s;
  return false;
}
// The event is `id` and parsed without error; else `why` says which.
bool event_is(const Event& e, uint32_t id, std::string* why) {
  if (e.id != id) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "not 0x%x", id);
    return fail(why, buf);
  }
  return e.error.empty() || fail(why, e.error);
}
// A byte array that carries `len` bytes padded to 4, or is empty.
bool frame_array(const Tlv& t, uint32_t len, bool full, std::vector<uint8_t>* out, const char* what, std::string* why) {
  if (t.tag != kBytes) return fail(why, std::string(what) + ": not a byte array");
  const uint32_t want = full ? pad4(len) : 0;
  if (t.value.size() != want)
    return fail(why, std::string(what) + ": " + std::to_string(t.value.size()) + " bytes, " + std::to_string(want) +
                         " announced");
  *out = slice(t.value, 0, full ? len : 0);
  return true;
}
// A structure array of at most one element with tag `tag` and length `len`.
bool one_struc(const Tlv& t, uint32_t tag, uint32_t len, std::vector<uint8_t>* out, bool* present, const char* what,
               std::string* why) {
  *present = false;
  if (t.tag != kStrucs) return fail(why, std::string(what) + ": not a structure array");
  if (t.value.empty()) return true;
  const auto el = parse_struc_array(t);
  if (el.size() != 1 || el[0].tag != tag || el[0].value.size() != len || t.value.size() != len + 4)
    return fail(why, std::string(what) + ": unexpected elements");
  *out = el[0].value;
  *present = true;
  return true;
}
}  // namespace

std::optional<RoamSynch> parse_roam_synch(const Event& e, std::string* why) {
  RoamSynch r;
  auto bad = [&](const std::string& s) -> std::optional<RoamSynch> {
    fail(why, s);
    return std::nullopt;
  };
  if (e.id != WMI_ROAM_SYNCH_EVENTID_HOST) return bad("not 0xb003");
  if (!e.error.empty()) return bad(e.error);
  const auto& t = e.tlvs;
  if (t.size() < 11) return bad(std::to_string(t.size()) + " TLVs");
  if (t[0].tag != kTagSynch || t[0].value.size() != 52) return bad("fixed TLV");
  r.vdev = t[0].word(0);
  r.kind = t[0].word(1);
  r.reason = t[0].word(2);
  r.reported = t[0].word(3);
  for (int i = 0; i < 4; ++i) r.bssid[i] = (uint8_t)(t[0].word(4) >> (8 * i));
  r.bssid[4] = (uint8_t)t[0].word(5);
  r.bssid[5] = (uint8_t)(t[0].word(5) >> 8);
  r.frame_kind = t[0].word(6);
  r.bcn_len = t[0].word(7);
  r.rsp_len = t[0].word(8);
  r.req_len = t[0].word(9);
  r.tx_power = t[0].word(10);
  if (t[0].word(11) || t[0].word(12)) return bad("reserved words");
  // Full when the frame arrays carry anything; a partial event carries none.
  r.full = !t[1].value.empty() || !t[2].value.empty() || !t[6].value.empty();
  if (!r.full && (r.bcn_len || r.rsp_len || r.req_len)) return bad("partial event with frame lengths");
  if (!frame_array(t[1], r.bcn_len, r.full, &r.bcn, "beacon/probe", why)) return std::nullopt;
  if (!frame_array(t[2], r.rsp_len, r.full, &r.rsp, "response", why)) return std::nullopt;
  if (t[3].tag != kTagChan || t[3].value.size() != 24) return bad("channel TLV");
  r.mhz = t[3].word(0), r.center1 = t[3].word(1), r.center2 = t[3].word(2), r.phymode = t[3].word(3);
  if (r.phymode > 0x3f || t[3].word(4) || t[3].word(5)) return bad("channel words");
  std::vector<uint8_t> v;
  if (!one_struc(t[4], kTagKey, 40, &v, &r.short_keys, "short keys", why)) return std::nullopt;
  if (r.short_keys) r.kck16 = slice(v, 0, 16), r.kek16 = slice(v, 16, 16), r.replay = slice(v, 32, 8);
  if (t[5].tag != kWords || !t[5].value.empty()) return bad("TLV 6 not empty");
  if (!frame_array(t[6], r.req_len, r.full, &r.req, "request", why)) return std::nullopt;
  // TLV 8: the transition record's header structure, then (with started
  // vdevs) its array of vdev-to-MAC entries.
  const auto hw = parse_struc_array(t[7]);
  if (t[7].tag != kStrucs || t[7].value.size() != 20 || hw.size() != 1 || hw[0].tag != kTagHwMode)
    return bad("hardware-mode TLV");
  r.hw_old = hw[0].word(1), r.hw_new = hw[0].word(2), r.hw_vdevs = hw[0].word(3);
  size_t i = 8;
  if (r.hw_vdevs) {
    if (t.size() < 12 || t[8].tag != kStrucs) return bad("hardware-mode vdev entries missing");
    const auto macs = parse_struc_array(t[8]);
    if (macs.size() != r.hw_vdevs || t[8].value.size() != 12 * r.hw_vdevs) return bad("hardware-mode vdev entries");
    for (const auto& m : macs) {
      if (m.tag != kTagVdevMac || m.value.size() != 8) return bad("vdev-to-MAC entry");
      r.hw_vdev_macs.push_back({m.word(0), m.word(1)});
    }
    i = 9;
  }
  if (t.size() != i + 3) return bad(std::to_string(t.size()) + " TLVs");
  if (!one_struc(t[i], kTagFils, 420, &v, &r.fils, "FILS", why)) return std::nullopt;
  if (r.fils) {
    const Tlv f{kTagFils, v};
    if (f.word(0) != 1) return bad("FILS flag");
    r.fils_erp_seq = f.word(1);
    const uint32_t kek = f.word(2), pmk = f.word(19);
    if (kek > 64 || pmk > 64) return bad("FILS key lengths");
    r.fils_kek = slice(v, 12, kek);
    r.fils_pmk = slice(v, 80, pmk);
    r.fils_pmkid = slice(v, 144, 16);
  }
  if (!one_struc(t[i + 1], kTagKeyExt, 112, &r.long_key_bytes, &r.long_keys, "long keys", why)) return std::nullopt;
  const Tlv& p = t[i + 2];
  if (p.tag == 0 && p.value.empty()) {
    r.pmk = false;  // the zero word
  } else {
    if (!one_struc(p, kTagPmk, 84, &v, &r.pmk, "PMK", why)) return std::nullopt;
    if (!r.pmk) return bad("PMK TLV empty");
    const uint32_t len = Tlv{kTagPmk, v}.word(0);
    if (len > 64) return bad("PMK length");
    r.pmk_bytes = slice(v, 4, len);
    r.pmkid = slice(v, 68, 16);
  }
  return r;
}

std::optional<RoamSynchFrame> parse_roam_synch_frame(const Event& e, std::string* why) {
  RoamSynchFrame r;
  auto bad = [&](const std::string& s) -> std::optional<RoamSynchFrame> {
    fail(why, s);
    return std::nullopt;
  };
  if (e.id != WMI_ROAM_SYNCH_FRAME_EVENTID_HOST) return bad("not 0xb004");
  if (!e.error.empty()) return bad(e.error);
  const auto& t = e.tlvs;
  if (t.size() != 4) return bad(std::to_string(t.size()) + " TLVs");
  if (t[0].tag != kTagFrame || t[0].value.size() != 24) return bad("fixed TLV");
  r.vdev = t[0].word(0), r.more = t[0].word(1), r.frame_kind = t[0].word(2);
  r.bcn_len = t[0].word(3), r.rsp_len = t[0].word(4), r.req_len = t[0].word(5);
  if (!frame_array(t[1], r.bcn_len, true, &r.bcn, "beacon/probe", why)) return std::nullopt;
  if (!frame_array(t[2], r.rsp_len, true, &r.rsp, "response", why)) return std::nullopt;
  if (!frame_array(t[3], r.req_len, true, &r.req, "request", why)) return std::nullopt;
  return r;
}

}  // namespace wmi_host

namespace wmi_host {
std::optional<RoamEvent> parse_roam_event(const Event& e, std::string* why) {
  constexpr uint32_t kTagRoamEvent = 0x30;
  if (!event_is(e, WMI_ROAM_EVENTID_HOST, why)) return std::nullopt;
  if (e.tlvs.size() != 1 || e.tlvs[0].tag != kTagRoamEvent || e.tlvs[0].value.size() != 24) {
    fail(why, "not one 24-byte TLV 0x30");
    return std::nullopt;
  }
  const Tlv& t = e.tlvs[0];
  if (t.word(5) != 0) {
    fail(why, "word 6 not 0");
    return std::nullopt;
  }
  return RoamEvent{t.word(0), t.word(1), t.word(2), t.word(3), t.word(4)};
}
namespace {
std::array<uint8_t, 6> bssid_of(uint32_t lo, uint32_t hi) {
  return {(uint8_t)lo, (uint8_t)(lo >> 8), (uint8_t)(lo >> 16), (uint8_t)(lo >> 24), (uint8_t)hi, (uint8_t)(hi >> 8)};
}
}  // namespace

std::optional<RoamCandidateRequest> parse_roam_sae_start(const Event& e, std::string* why) {
  constexpr uint32_t kTag = 0x336;
  if (!event_is(e, WMI_ROAM_SAE_START_EVENTID_HOST, why)) return std::nullopt;
  if (e.tlvs.size() != 1 || e.tlvs[0].tag != kTag || e.tlvs[0].value.size() != 24) {
    fail(why, "not one 24-byte TLV 0x336");
    return std::nullopt;
  }
  const Tlv& t = e.tlvs[0];
  if (t.word(3) || t.word(4) || t.word(5) || (t.word(2) >> 16)) {
    fail(why, "reserved words not 0");
    return std::nullopt;
  }
  return RoamCandidateRequest{t.word(0), bssid_of(t.word(1), t.word(2))};
}

std::optional<RoamCandidateRequest> parse_roam_pmk_request(const Event& e, std::string* why) {
  constexpr uint32_t kTag = 0x33a, kTagArrayStruc = 0x12, kElemHdr = 0x00120008;
  if (!event_is(e, WMI_ROAM_PMK_REQUEST_EVENTID_HOST, why)) return std::nullopt;
  if (e.tlvs.size() != 2 || e.tlvs[0].tag != kTag || e.tlvs[0].value.size() != 4 || e.tlvs[1].tag != kTagArrayStruc ||
      e.tlvs[1].value.size() != 12 || e.tlvs[1].word(0) != kElemHdr) {
    fail(why, "not TLV 0x33a (4) and one 8-byte element of 0x12");
    return std::nullopt;
  }
  if (e.tlvs[1].word(2) >> 16) {
    fail(why, "BSSID word 2 beyond its 16 bits");
    return std::nullopt;
  }
  return RoamCandidateRequest{e.tlvs[0].word(0), bssid_of(e.tlvs[1].word(1), e.tlvs[1].word(2))};
}

std::optional<RoamScanChannelList> parse_roam_scan_channel_list(const Event& e, std::string* why) {
  constexpr uint32_t kTag = 0x367, kTagU32 = 0x10, kFixed = 44, kSsidMax = 32;
  if (!event_is(e, WMI_ROAM_SCAN_CHANNEL_LIST_EVENTID_HOST, why)) return std::nullopt;
  if (e.tlvs.empty() || e.tlvs.size() > 2 || e.tlvs[0].tag != kTag || e.tlvs[0].value.size() != kFixed) {
    fail(why, "not TLV 0x367 (44) and at most one array");
    return std::nullopt;
  }
  const Tlv& t = e.tlvs[0];
  RoamScanChannelList out;
  out.vdev = t.word(0);
  const uint32_t ssid_len = t.word(1);
  if (ssid_len > kSsidMax) {
    fail(why, "SSID length above 32");
    return std::nullopt;
  }
  out.ssid.assign(t.value.begin() + 8, t.value.begin() + 8 + ssid_len);
  out.reason = t.word(10);
  if (e.tlvs.size() == 2) {
    const Tlv& a = e.tlvs[1];
    if (a.tag != kTagU32 || a.value.size() % 4) {
      fail(why, "second TLV not a u32 array");
      return std::nullopt;
    }
    out.has_array = true;
    for (size_t i = 0; i < a.value.size() / 4; ++i) out.freqs.push_back(a.word(i));
  }
  return out;
}
}  // namespace wmi_host

namespace wmi_host {
namespace {
uint32_t le32_at(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
// The elements of one array TLV (tag 0x12): each {tag, length} header and
// its bytes; false when an element overruns the array or has another tag/length.
bool split_elems(const Tlv& t, uint32_t tag, uint32_t len, std::vector<std::vector<uint8_t>>* out, std::string* why) {
  constexpr uint32_t kTagArrayStruc = 0x12;
  if (t.tag != kTagArrayStruc) return fail(why, "an array is not tag 0x12");
  size_t at = 0;
  while (at < t.value.size()) {
    if (at + 4 > t.value.size()) return fail(why, "element header past the array");
    const uint32_t h = le32_at(t.value, at);
    if ((h >> 16) != tag || (h & 0xffff) != len) return fail(why, "element header 0x" + std::to_string(h));
    if (at + 4 + len > t.value.size()) return fail(why, "element past the array");
    out->emplace_back(t.value.begin() + at, t.value.begin() + at + 4 + len);
    at += 4 + len;
  }
  return true;
}
}  // namespace

std::optional<RoamStats> parse_roam_stats(const Event& e, std::string* why) {
  if (!event_is(e, WMI_ROAM_STATS_EVENTID_HOST, why)) return std::nullopt;
  if (e.tlvs.size() != 10 || e.tlvs[0].tag != 0x351 || e.tlvs[0].value.size() != 8) {
    fail(why, "not the fixed TLV 0x351 and nine arrays");
    return std::nullopt;
  }
  RoamStats s;
  s.vdev = e.tlvs[0].word(0);
  const uint32_t n = e.tlvs[0].word(1);
  static const uint32_t kTags[9] = {0x352, 0x353, 0x354, 0x355, 0x356, 0x357, 0x358, 0x362, 0x3b4};
  static const uint32_t kLens[9] = {120, 28, 8, 60, 24, 28, 4, 32, 16};
  std::vector<std::vector<uint8_t>> el[9];
  for (int i = 0; i < 9; ++i)
    if (!split_elems(e.tlvs[1 + i], kTags[i], kLens[i], &el[i], why)) return std::nullopt;
  if (el[0].size() != n || el[1].size() != n || el[4].size() != n || el[5].size() != n) {
    fail(why, "trigger, scan, result or neighbour-report elements differ from the trigger count");
    return std::nullopt;
  }
  size_t ap_at = 0;
  for (uint32_t k = 0; k < n; ++k) {
    RoamStatsRecord r;
    const auto& t = el[0][k];
    r.trigger_time = le32_at(t, 4);
    r.trigger_reason = le32_at(t, 8);
    r.sub_reason = le32_at(t, 12);
    r.rssi_mag = le32_at(t, 16);
    r.rssi_thresh = le32_at(t, 20);
    r.cu = le32_at(t, 24);
    r.deauth_type = le32_at(t, 28);
    r.deauth_reason = le32_at(t, 32);
    r.btm_mode = le32_at(t, 36);
    r.btm_disassoc = le32_at(t, 40);
    r.btm_validity = le32_at(t, 44);
    r.btm_cands = le32_at(t, 48);
    r.btm_w84 = le32_at(t, 84);
    r.btm_w88 = le32_at(t, 88);
    const auto& sc = el[1][k];
    r.scan_type = le32_at(sc, 4);
    r.next_rssi = le32_at(sc, 8);
    r.scan_chans = le32_at(sc, 12);
    r.num_ap = le32_at(sc, 16);
    r.frames_so_far = le32_at(sc, 20);
    if (ap_at + r.num_ap > el[3].size()) {
      fail(why, "the scan elements announce more APs than the array holds");
      return std::nullopt;
    }
    for (uint32_t i = 0; i < r.num_ap; ++i) {
      const auto& a = el[3][ap_at++];
      RoamStatsAp x;
      x.time = le32_at(a, 4);
      x.type = le32_at(a, 8);
      const uint32_t lo = le32_at(a, 12), hi = le32_at(a, 16);
      x.bssid = {(uint8_t)lo, (uint8_t)(lo >> 8), (uint8_t)(lo >> 16), (uint8_t)(lo >> 24), (uint8_t)hi, (uint8_t)(hi >> 8)};
      x.mhz = le32_at(a, 20);
      x.rssi_mag = le32_at(a, 24);
      x.cu = le32_at(a, 28);
      x.rssi_score = le32_at(a, 32);
      x.cong_score = le32_at(a, 36);
      x.score = le32_at(a, 40);
      x.etp = le32_at(a, 44);
      x.rej_reason = le32_at(a, 48);
      x.rej_source = le32_at(a, 52);
      x.rej_remaining = le32_at(a, 56);
      x.rej_time = le32_at(a, 60);
      r.aps.push_back(x);
    }
    const auto& res = el[4][k];
    r.result_time = le32_at(res, 4);
    r.result_status = le32_at(res, 8);
    r.fail_reason = le32_at(res, 12);
    const auto& nr = el[5][k];
    r.nr_type = le32_at(nr, 4);
    r.nr_req = le32_at(nr, 8);
    r.nr_resp = le32_at(nr, 12);
    r.nr_chans = le32_at(nr, 16);
    s.records.push_back(r);
  }
  if (ap_at != el[3].size()) {
    fail(why, "AP elements beyond the scan elements' counts");
    return std::nullopt;
  }
  for (const auto& c : el[2]) s.chan_mhz.push_back(le32_at(c, 4));
  for (const auto& c : el[6]) s.nr_chan_mhz.push_back(le32_at(c, 4));
  for (const auto& f : el[7]) s.frames.push_back({le32_at(f, 4), le32_at(f, 8), le32_at(f, 12)});
  for (const auto& x : el[8]) s.rssi.push_back({le32_at(x, 4), le32_at(x, 8), le32_at(x, 12), le32_at(x, 16)});
  return s;
}

std::optional<RoamRejectList> parse_roam_reject_list(const Event& e, std::string* why) {
  if (!event_is(e, WMI_ROAM_BLACKLIST_EVENTID_HOST, why)) return std::nullopt;
  if (e.tlvs.size() != 2 || e.tlvs[0].tag != 0x30c || e.tlvs[0].value.size() != 4) {
    fail(why, "not the fixed TLV 0x30c and one array");
    return std::nullopt;
  }
  std::vector<std::vector<uint8_t>> el;
  if (!split_elems(e.tlvs[1], 0x12, 32, &el, why)) return std::nullopt;
  RoamRejectList l;
  l.vdev = e.tlvs[0].word(0);
  for (const auto& a : el) {
    RoamRejected x;
    const uint32_t lo = le32_at(a, 4), hi = le32_at(a, 8);
    x.bssid = {(uint8_t)lo, (uint8_t)(lo >> 8), (uint8_t)(lo >> 16), (uint8_t)(lo >> 24), (uint8_t)hi, (uint8_t)(hi >> 8)};
    x.remaining_ms = le32_at(a, 12);
    x.expected_rssi = le32_at(a, 16);
    x.reason = le32_at(a, 20);
    x.source = le32_at(a, 24);
    x.added_ms = le32_at(a, 28);
    x.delay_ms = le32_at(a, 32);
    l.entries.push_back(x);
  }
  return l;
}
}  // namespace wmi_host

namespace wmi_host {
std::optional<RoamScanStats> parse_roam_scan_stats(const Event& e, std::string* why) {
  constexpr uint32_t kTagFixed = 0x2e2, kTagU32 = 0x10, kTagStruc = 0x13, kTlvs = 14;
  if (!event_is(e, WMI_ROAM_SCAN_STATS_EVENTID_HOST, why)) return std::nullopt;
  if (e.tlvs.size() != kTlvs || e.tlvs[0].tag != kTagFixed || e.tlvs[0].value.size() != 8) {
    fail(why, "not TLV 0x2e2 (8) and thirteen arrays");
    return std::nullopt;
  }
  static constexpr uint32_t kTags[kTlvs] = {kTagFixed, kTagU32, kTagStruc, kTagU32, kTagU32, kTagStruc, kTagU32,
                                            kTagStruc, kTagU32, kTagStruc, kTagStruc, kTagU32, kTagU32, kTagU32};
  for (uint32_t i = 1; i < kTlvs; ++i)
    if (e.tlvs[i].tag != kTags[i] || e.tlvs[i].value.size() % 4) {
      fail(why, "array TLV " + std::to_string(i) + " of the wrong kind");
      return std::nullopt;
    }
  RoamScanStats out;
  out.vdev = e.tlvs[0].word(0);
  const uint32_t n = e.tlvs[0].word(1);
  auto words = [&](uint32_t i) { return (uint32_t)(e.tlvs[i].value.size() / 4); };
  if (words(1) != n || words(2) != 2 * n || words(3) != n || words(5) != 2 * n || words(6) != n ||
      words(7) != 2 * n || words(8) != n || words(9) != 2 * n) {
    fail(why, "per-record arrays do not hold the record count");
    return std::nullopt;
  }
  uint32_t chans = 0, aps = 0;
  for (uint32_t k = 0; k < n; ++k) {
    chans += e.tlvs[3].word(k);
    aps += e.tlvs[8].word(k);
  }
  if (words(4) != chans || words(10) != 2 * aps || words(11) != aps || words(12) != aps || words(13) != aps) {
    fail(why, "channel or AP arrays do not hold their counts");
    return std::nullopt;
  }
  auto mac = [&](uint32_t tlv, uint32_t idx) {
    std::array<uint8_t, 6> m{};
    const uint32_t lo = e.tlvs[tlv].word(2 * idx), hi = e.tlvs[tlv].word(2 * idx + 1);
    for (int b = 0; b < 4; ++b) m[b] = (uint8_t)(lo >> (8 * b));
    m[4] = (uint8_t)hi;
    m[5] = (uint8_t)(hi >> 8);
    return m;
  };
  uint32_t c = 0, a = 0;
  for (uint32_t k = 0; k < n; ++k) {
    RoamScanStatsRecord r;
    r.trigger = e.tlvs[1].word(k);
    r.details[0] = e.tlvs[2].word(2 * k);
    r.details[1] = e.tlvs[2].word(2 * k + 1);
    for (uint32_t i = 0; i < e.tlvs[3].word(k); ++i) r.freqs.push_back(e.tlvs[4].word(c++));
    r.cur_bssid = mac(5, k);
    r.scan = e.tlvs[6].word(k);
    r.result[0] = e.tlvs[7].word(2 * k);
    r.result[1] = e.tlvs[7].word(2 * k + 1);
    r.roamed_to = mac(9, k);
    for (uint32_t i = 0; i < e.tlvs[8].word(k); ++i, ++a) {
      RoamScanStatsAp ap;
      ap.bssid = mac(10, a);
      for (uint32_t v = 0; v < 3; ++v) ap.v[v] = e.tlvs[11 + v].word(a);
      r.aps.push_back(ap);
    }
    out.records.push_back(std::move(r));
  }
  return out;
}
}  // namespace wmi_host
