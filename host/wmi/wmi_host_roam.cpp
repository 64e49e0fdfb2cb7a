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
  if (e.id != WMI_ROAM_EVENTID_HOST) {
    fail(why, "not 0xb001");
    return std::nullopt;
  }
  if (!e.error.empty()) {
    fail(why, e.error);
    return std::nullopt;
  }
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
  if (e.id != WMI_ROAM_SAE_START_EVENTID_HOST || !e.error.empty()) {
    fail(why, e.error.empty() ? "not 0xb007" : e.error);
    return std::nullopt;
  }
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
  if (e.id != WMI_ROAM_PMK_REQUEST_EVENTID_HOST || !e.error.empty()) {
    fail(why, e.error.empty() ? "not 0xb008" : e.error);
    return std::nullopt;
  }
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
  if (e.id != WMI_ROAM_SCAN_CHANNEL_LIST_EVENTID_HOST || !e.error.empty()) {
    fail(why, e.error.empty() ? "not 0xb00a" : e.error);
    return std::nullopt;
  }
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
