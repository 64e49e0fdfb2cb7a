#include "wmi/wmi_host_extscan.h"

#include <cstring>

namespace wmi_host {
namespace {
enum : uint32_t {
  kTagStart = 303, kTagStop = 304, kTagChange = 305, kTagBssidHot = 307, kTagGetCached = 308, kTagGetChange = 309,
  kTagCaps = 311, kTagSsidHot = 392, kTagMotion = 433, kTagOp = 312, kTagStatus = 313, kTagDesc = 315, kTagSight = 316,
  kTagCached = 317, kTagChangeEv = 318, kTagChangeEntry = 319, kTagBucket = 330, kTagChan = 331, kTagEntry = 332,
};
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint32_t mac_lo(const Mac& m) { return m[0] | m[1] << 8 | m[2] << 16 | (uint32_t)m[3] << 24; }
uint32_t mac_hi(const Mac& m) { return m[4] | m[5] << 8; }
Mac mac_of(uint32_t lo, uint32_t hi) {
  return {(uint8_t)lo, (uint8_t)(lo >> 8), (uint8_t)(lo >> 16), (uint8_t)(lo >> 24), (uint8_t)hi, (uint8_t)(hi >> 8)};
}
std::vector<uint32_t> ssid_words(const std::string& s, bool len_first) {
  uint8_t b[32] = {};
  std::memcpy(b, s.data(), s.size() < 32 ? s.size() : 32);
  std::vector<uint32_t> w;
  if (len_first) w.push_back((uint32_t)s.size());
  for (int i = 0; i < 8; ++i) w.push_back(le32(b + 4 * i));
  return w;
}
}  // namespace

std::vector<uint8_t> build_extscan_start(const XbkStart& s) {
  std::vector<uint32_t> w(32, 0);
  auto at = [&](size_t byte) -> uint32_t& { return w[byte / 4 - 1]; };
  at(4) = s.request_id;
  at(8) = s.requester_id;
  at(12) = s.vdev_id;
  at(16) = s.table_id;
  at(20) = s.base_ms;
  at(32) = s.cfg_flags;
  at(36) = s.report_flags;
  at(40) = s.priority;
  at(44) = s.max_results;
  at(52) = s.threshold_pct;
  at(56) = s.dwell_active;
  at(64) = s.dwell_passive;
  at(72) = s.min_rest;
  at(76) = s.max_rest;
  at(84) = s.repeat_probe;
  at(88) = s.probe_spacing;
  at(92) = s.idle;
  at(96) = s.max_scan_ms;
  at(100) = s.probe_delay;
  at(104) = s.scan_ctrl;
  at(108) = s.burst;
  at(112) = s.announced_bssids.value_or((uint32_t)s.bssids.size());
  at(116) = s.announced_ssids.value_or((uint32_t)s.ssids.size());
  at(124) = s.announced_buckets.value_or((uint32_t)s.buckets.size());
  at(128) = s.report_n;
  std::vector<std::vector<uint32_t>> ssids, bssids, buckets, chans;
  for (const std::string& n : s.ssids) ssids.push_back(ssid_words(n, true));
  for (const Mac& m : s.bssids) bssids.push_back({mac_lo(m), mac_hi(m)});
  for (const XbkBucket& b : s.buckets) {
    std::vector<uint32_t> e(15, 0);
    e[0] = b.id, e[1] = b.report_flags, e[2] = b.fwd_flags, e[3] = b.result_flags, e[4] = b.band;
    e[10] = b.announced_chans.value_or((uint32_t)b.channels.size());
    e[11] = b.period_ms, e[12] = b.max_period_ms, e[13] = b.exponent, e[14] = b.steps;
    buckets.push_back(e);
    for (uint32_t c : b.channels) chans.push_back({c, 0, 0, 0});
  }
  return build_cmd(0x2c001, TlvWriter()
                                .struc(kTagStart, w)
                                .array_fixed(ssids)
                                .array_fixed(bssids)
                                .array_bytes({})
                                .array_struc(kTagBucket, buckets)
                                .array_struc(kTagChan, chans)
                                .bytes());
}

std::vector<uint8_t> build_extscan_stop(uint32_t request_id, uint32_t requester_id, uint32_t vdev_id, uint32_t table_id) {
  return build_cmd(0x2c002, TlvWriter().struc(kTagStop, {request_id, requester_id, vdev_id, table_id}).bytes());
}

std::vector<uint8_t> build_extscan_bssid_hotlist(uint32_t request_id, uint32_t mode, uint32_t total, uint32_t first,
                                                 uint32_t lost_threshold, const std::vector<XbkHotlistBssid>& e,
                                                 std::optional<uint32_t> announced) {
  std::vector<std::vector<uint32_t>> recs;
  for (const auto& x : e) recs.push_back({mac_lo(x.bssid), mac_hi(x.bssid), (uint32_t)(x.rssi_thresh & 0xff), 0, 0});
  return build_cmd(0x2c004, TlvWriter()
                                .struc(kTagBssidHot, {request_id, 2, 3, 4, mode, total, first,
                                                      announced.value_or((uint32_t)e.size()), lost_threshold})
                                .array_struc(kTagEntry, recs)
                                .bytes());
}

std::vector<uint8_t> build_extscan_ssid_hotlist(uint32_t request_id, uint32_t mode, uint32_t total, uint32_t first,
                                                uint32_t lost_threshold, const std::vector<XbkHotlistSsid>& e) {
  std::vector<std::vector<uint32_t>> recs;
  for (const auto& x : e) {
    std::vector<uint32_t> r = ssid_words(x.ssid, true);
    r.push_back(x.band);
    r.push_back((uint32_t)x.low);
    r.push_back((uint32_t)x.high);
    recs.push_back(r);
  }
  return build_cmd(0x2c009, TlvWriter()
                                .struc(kTagSsidHot, {request_id, 2, 3, 4, mode, total, first, (uint32_t)e.size(),
                                                     lost_threshold})
                                .array_struc(kTagEntry, recs)
                                .bytes());
}

std::vector<uint8_t> build_extscan_change(uint32_t request_id, uint32_t mode, uint32_t bound2, uint32_t n,
                                          uint32_t lost_threshold, uint32_t min_changed, uint32_t total, uint32_t first,
                                          const std::vector<XbkChangeEntry>& e) {
  std::vector<std::vector<uint32_t>> recs;
  for (const auto& x : e) recs.push_back({mac_lo(x.bssid), mac_hi(x.bssid), x.mhz, (uint32_t)x.high, (uint32_t)x.low});
  return build_cmd(0x2c003, TlvWriter()
                                .struc(kTagChange, {request_id, 2, 3, 4, mode, bound2, n, lost_threshold, min_changed,
                                                    total, first, (uint32_t)e.size()})
                                .array_struc(kTagEntry, recs)
                                .bytes());
}

std::vector<uint8_t> build_extscan_get_cached(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t flags) {
  return build_cmd(0x2c005, TlvWriter().struc(kTagGetCached, {w1, w2, w3, w4, 0, flags}).bytes());
}
std::vector<uint8_t> build_extscan_get_change(uint32_t w1, uint32_t w2, uint32_t w3) {
  return build_cmd(0x2c006, TlvWriter().struc(kTagGetChange, {w1, w2, w3, 0}).bytes());
}
std::vector<uint8_t> build_extscan_ignored(uint32_t request_id) {
  return build_cmd(0x2c007, TlvWriter()
                                .struc(310, {request_id, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                                .array_struc(kTagEntry, {})
                                .array_struc(kTagEntry, {})
                                .array_struc(kTagEntry, {})
                                .bytes());
}
std::vector<uint8_t> build_extscan_get_caps(uint32_t request_id, uint32_t requester_id) {
  return build_cmd(0x2c008, TlvWriter().struc(kTagCaps, {request_id, requester_id}).bytes());
}
std::vector<uint8_t> build_extscan_motion(uint32_t vdev_id, uint32_t enable, uint32_t divisor) {
  return build_cmd(0x2c00a, TlvWriter().struc(kTagMotion, {vdev_id, enable, divisor}).bytes());
}

std::optional<XbkStatus> parse_extscan_status(const Event& e) {
  if (e.id != 0x2c001 || e.tlvs.empty() || e.tlvs[0].tag != kTagStatus || e.tlvs[0].value.size() != 28)
    return std::nullopt;
  const Tlv& t = e.tlvs[0];
  return XbkStatus{t.word(0), t.word(1), t.word(3), t.word(4), t.word(5), t.word(6)};
}

std::optional<XbkOperation> parse_extscan_operation(const Event& e) {
  if (e.id != 0x2c002 || e.tlvs.size() < 2 || e.tlvs[0].tag != kTagOp || e.tlvs[0].value.size() != 24) return std::nullopt;
  const Tlv& t = e.tlvs[0];
  XbkOperation o{t.word(0), t.word(1), t.word(2), t.word(3), t.word(4), {}};
  const Tlv& a = e.tlvs[1];
  if (a.value.size() / 4 != t.word(5)) return std::nullopt;
  for (size_t i = 0; i < a.value.size() / 4; ++i) o.buckets.push_back(a.word(i));
  return o;
}

std::optional<XbkCached> parse_extscan_cached(const Event& e) {
  if (e.id != 0x2c004 || e.tlvs.size() != 4 || e.tlvs[0].tag != kTagCached || e.tlvs[0].value.size() != 48)
    return std::nullopt;
  const Tlv& f = e.tlvs[0];
  const uint32_t k = f.word(10);
  const std::vector<Tlv> desc = parse_struc_array(e.tlvs[1]), sight = parse_struc_array(e.tlvs[2]);
  if (desc.size() != k || sight.size() != k) return std::nullopt;
  XbkCached c{f.word(8), f.word(9), {}};
  for (uint32_t i = 0; i < k; ++i) {
    const Tlv& d = desc[i];
    const Tlv& s = sight[i];
    if (d.tag != kTagDesc || d.value.size() != 80 || s.tag != kTagSight || s.value.size() != 20) return std::nullopt;
    XbkBss b{};
    b.bssid = mac_of(d.word(0), d.word(1));
    const uint32_t n = d.word(2) <= 32 ? d.word(2) : 0;
    b.ssid.assign((const char*)d.value.data() + 12, n);
    b.mhz = d.word(11);
    b.time_ms = d.word(14);
    b.rssi = (int8_t)s.word(0);
    b.cycle = s.word(2);
    b.bucket_mask = s.word(4);
    c.bss.push_back(b);
  }
  return c;
}

std::optional<XbkBss> parse_extscan_hotlist(const Event& e) {
  if ((e.id != 0x2c006 && e.id != 0x2c008) || e.tlvs.size() != 2 || e.tlvs[0].value.size() != 28) return std::nullopt;
  const std::vector<Tlv> d = parse_struc_array(e.tlvs[1]);
  if (d.size() != 1 || d[0].tag != kTagDesc || d[0].value.size() != 80) return std::nullopt;
  XbkBss b{};
  b.bssid = mac_of(d[0].word(0), d[0].word(1));
  const uint32_t n = d[0].word(2) <= 32 ? d[0].word(2) : 0;
  b.ssid.assign((const char*)d[0].value.data() + 12, n);
  b.mhz = d[0].word(11);
  b.time_ms = d[0].word(14);
  b.flags = d[0].word(15);
  return b;
}

std::optional<XbkChange> parse_extscan_change(const Event& e) {
  if (e.id != 0x2c005 || e.tlvs.size() != 3 || e.tlvs[0].tag != kTagChangeEv || e.tlvs[0].value.size() != 44)
    return std::nullopt;
  const Tlv& f = e.tlvs[0];
  XbkChange c{f.word(7), f.word(8), f.word(9), {}};
  const std::vector<Tlv> ent = parse_struc_array(e.tlvs[1]);
  if (ent.size() != f.word(10)) return std::nullopt;
  size_t at = 0;
  for (const Tlv& t : ent) {
    if (t.tag != kTagChangeEntry || t.value.size() != 36) return std::nullopt;
    XbkChange::Entry x{mac_of(t.word(0), t.word(1)), t.word(5), t.word(6), t.word(7), t.word(8), {}};
    const uint32_t ns = x.nsamples < 8 ? x.nsamples : 8;
    for (uint32_t s = 0; s < ns && at < e.tlvs[2].value.size(); ++s) x.samples.push_back(e.tlvs[2].value[at++]);
    c.entries.push_back(x);
  }
  return c;
}

}  // namespace wmi_host
