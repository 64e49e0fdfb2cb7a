// Host-side clients of the WLAN and location services.
#include "wls/wls_client.h"

#include "core/sim_xri.h"

namespace host::wls {
namespace {

using host::ctrl::MsgWriter;
using host::ctrl::Tlv;
using host::ctrl::ValueReader;
using host::ctrl::ValueWriter;

// Builds TLV request bodies for two services, sends them over a connection handle, and turns
// responses and indications into plain structures. Responses go through answer_of, which keeps
// delivery, answer and result apart. The location requests funnel through LocClient::raw, while
// take() collects that service's indications and has decode_indication read them by id. The get_
// helpers leave the reader just after what they read, so they work both for a whole TLV and inside
// a larger entry. A client has to connect first, since its requests use the stored handle.
constexpr uint32_t kWlanSvc = 0x39, kLocSvc = 0x3a;

// Each stage that fails leaves the later fields at their defaults. An answer whose TLVs do not
// parse still counts as answered, but its result stays 0xffff, so ok() is false.
Answer answer_of(const sim::XriHostReqResult& r) {
  Answer a;
  a.delivered = r.delivered;
  a.answered = r.answered;
  a.cb_result = r.cb_result;
  if (!r.answered) return a;
  auto tlvs = host::ctrl::parse_tlvs(r.response);
  if (!tlvs) return a;
  a.tlvs = *tlvs;
  if (const Tlv* t = host::ctrl::find_tlv(a.tlvs, 0x02)) {
    ValueReader v(t->value);
    // The initializers run left to right, so the result is the first u16 and the error the second.
    uint16_t res = v.u16(), err = v.u16();
    if (v.done()) a.result = res, a.error = err;
  }
  return a;
}

// Takes the writer by reference and returns it, so the call can stand directly as the value
// argument of tlv().
ValueWriter& put_chan_set(ValueWriter& v, const ChanSet& c) {
  v.str_nested(c.country);
  v.count((uint32_t)c.freqs.size(), 58);
  for (uint16_t f : c.freqs) v.u16(f);
  return v;
}

// The length is checked before the resize, so a corrupt count never sizes the buffer. Bytes left
// over are not judged here; the caller's done() does that.
bool get_bss(ValueReader& v, Bss& b) {
  for (auto& x : b.bssid) x = v.u8();
  uint32_t n = v.count(32);
  if (!v.ok() || n > 32) return false;
  b.ssid.resize(n);
  for (auto& x : b.ssid) x = v.u8();
  b.c = v.u32();
  b.d = v.u32();
  return v.ok();
}
bool get_chan_set(ValueReader& v, ChanSet& c) {
  c.country = v.str_nested();
  uint32_t n = v.count(58);
  if (!v.ok() || n > 58 || c.country.size() > 3) return false;
  c.freqs.resize(n);
  for (auto& f : c.freqs) f = v.u16();
  return v.ok();
}
// An entry is seven u32, or 28 bytes, so the limit of 196 entries means at most 5488 bytes of
// words.
bool get_entries(ValueReader& v, std::vector<ReportEntry>& out) {
  uint32_t n = v.count(196);
  if (!v.ok() || n > 196) return false;
  out.resize(n);
  for (auto& e : out)
    for (auto& w : e) w = v.u32();
  return v.ok();
}

}  // namespace

// Only a value of exactly four bytes counts: a TLV holding a u16 gives nullopt, not a widened
// number.
std::optional<uint32_t> Answer::u32(uint8_t type) const {
  const Tlv* t = host::ctrl::find_tlv(tlvs, type);
  if (!t || t->value.size() != 4) return std::nullopt;
  ValueReader v(t->value);
  return v.u32();
}
std::optional<std::string> Answer::str(uint8_t type) const {
  const Tlv* t = host::ctrl::find_tlv(tlvs, type);
  if (!t) return std::nullopt;
  return std::string(t->value.begin(), t->value.end());
}

// ---- WLAN service ---------------------------------------------------------------------

bool WlanSvcClient::connect() {
  conn_ = sim::xri_host_connect(kWlanSvc, 0);
  return conn_ > 0;
}
// The handle is zeroed, so a second call does nothing, and neither does a call after a failed
// connect.
void WlanSvcClient::disconnect() {
  if (conn_ > 0) sim::xri_host_disconnect(conn_);
  conn_ = 0;
}

Answer WlanSvcClient::identity(uint32_t id, const std::string& s2, const std::string& s3, const std::string& s4,
                               const std::string& s5) {
  MsgWriter m;
  m.u32(0x01, id);
  uint8_t type = 0x02;
  for (const std::string* s : {&s2, &s3, &s4, &s5}) {
    // At most 15 characters go into 16 zeroed bytes, so the last byte is always zero. A string of
    // 20 characters is cut to its first 15.
    Bytes b(16, 0);
    for (size_t i = 0; i < s->size() && i < 15; ++i) b[i] = (uint8_t)(*s)[i];
    m.tlv_raw(type++, b);
  }
  return answer_of(sim::xri_host_request(conn_, 0x20, m.bytes()));
}

// TLVs 0x01 and 0x02 are always written, the others only when their optional is set. A set but
// empty list still writes its TLV, which differs from leaving it out.
Bytes encode_report(const WlanReport& r) {
  MsgWriter m;
  m.u8(0x01, r.t1).u8(0x02, r.t2);
  if (r.conn_state) m.tlv(0x10, ValueWriter().u8(r.conn_state->first).u32(r.conn_state->second));
  if (r.info) {
    ValueWriter v;
    // The signed b travels as its two's complement byte: -60 is sent as 0xc4.
    v.u8(r.info->a).u8((uint8_t)r.info->b);
    for (uint8_t c : r.info->country) v.u8(c);
    v.u32(r.info->c);
    for (uint8_t b : r.info->bssid) v.u8(b);
    v.count((uint32_t)r.info->ssid.size(), 32).bytes(r.info->ssid);
    m.tlv(0x11, v);
  }
  if (r.channels) m.tlv(0x12, ValueWriter().count((uint32_t)r.channels->size(), 128).bytes(*r.channels));
  if (r.entries) {
    ValueWriter v;
    v.count((uint32_t)r.entries->size(), 196);
    for (const auto& e : *r.entries)
      for (uint32_t w : e) v.u32(w);
    m.tlv(0x13, v);
  }
  return m.bytes();
}

Answer WlanSvcClient::report(const WlanReport& r) {
  return answer_of(sim::xri_host_request(conn_, 0x21, encode_report(r)));
}

Answer WlanSvcClient::raw(uint16_t id, const Bytes& body) {
  return answer_of(sim::xri_host_request(conn_, id, body));
}

// ---- location service -----------------------------------------------------------------

bool LocClient::connect() {
  conn_ = sim::xri_host_connect(kLocSvc, 0);
  return conn_ > 0;
}
void LocClient::disconnect() {
  if (conn_ > 0) sim::xri_host_disconnect(conn_);
  conn_ = 0;
}

Answer LocClient::raw(uint16_t id, const Bytes& body) { return answer_of(sim::xri_host_request(conn_, id, body)); }

Answer LocClient::get_info() { return raw(0x20, {}); }

Answer LocClient::get_report(uint32_t token, std::optional<uint32_t> selector) {
  MsgWriter m;
  m.u32(0x01, token);
  if (selector) m.u32(0x10, *selector);
  return raw(0x21, m.bytes());
}

Bytes encode_measure(const MeasureReq& r) {
  MsgWriter m;
  m.u32(0x01, r.job_id).u8(0x02, r.selector).u32(0x03, r.dwell_ms).u32(0x04, r.period_s);
  if (r.chans) {
    // A named writer is needed because put_chan_set takes a non-const reference, which a temporary
    // cannot bind to.
    ValueWriter v;
    m.tlv(0x10, put_chan_set(v, *r.chans));
  }
  if (r.ssids) {
    ValueWriter v;
    v.count((uint32_t)r.ssids->size(), 16);
    // Each SSID carries its own length inside the counted list: SSIDs of 4 and 6 bytes give count
    // 2, length 4, 4 bytes, length 6, 6 bytes.
    for (const Bytes& s : *r.ssids) v.count((uint32_t)s.size(), 32).bytes(s);
    m.tlv(0x11, v);
  }
  if (r.mode) m.u32(0x13, *r.mode);
  if (r.t14) m.u32(0x14, *r.t14);
  if (r.t15) m.u32(0x15, *r.t15);
  return m.bytes();
}

Answer LocClient::measure(const MeasureReq& r) { return raw(0x22, encode_measure(r)); }

Bytes encode_subscribe(const SubscribeReq& r) {
  MsgWriter m;
  m.u32(0x01, r.token);
  if (r.enable) m.u8(0x10, *r.enable);
  if (r.mask) m.u64(0x11, *r.mask);
  if (r.filter) m.u32(0x12, *r.filter);
  if (r.scan_value) m.u32(0x13, *r.scan_value);
  return m.bytes();
}

Answer LocClient::subscribe(const SubscribeReq& r) { return raw(0x23, encode_subscribe(r)); }

// No block sends an empty body, while an empty block sends TLV 0x10 with a count of zero.
Answer LocClient::data(const std::optional<Bytes>& block) {
  MsgWriter m;
  if (block) m.tlv(0x10, ValueWriter().count((uint32_t)block->size(), 4096).bytes(*block));
  return raw(0x27, m.bytes());
}

std::vector<Indication> LocClient::take() {
  // Messages of other kinds are passed over and not kept.
  for (auto& msg : sim::xri_host_take(conn_))
    if (msg.kind == sim::XriHostMsg::Indication) pending_.push_back(decode_indication(msg.msg_id, msg.bytes));
  std::vector<Indication> out;
  out.swap(pending_);
  return out;
}

// Fields are filled as they are read, so a failed decode can leave some of them set; check ok
// before using them. An id without a layout returns at its first TLV with ok still false.
Indication decode_indication(uint16_t id, const Bytes& body) {
  Indication ind;
  ind.id = id;
  auto tlvs = host::ctrl::parse_tlvs(body);
  if (!tlvs) return ind;
  bool ok = true;
  for (const Tlv& t : *tlvs) {
    ValueReader v(t.value);
    const uint8_t k = t.type;
    if (id == 0x21 || id == 0x24) {
      switch (k) {
        case 0x10: ind.source = v.u64(); break;
        case 0x11: ind.token = v.u32(); break;
        case 0x12: ind.t12 = v.u8(); break;
        case 0x13: ind.t13 = v.u8(); break;
        case 0x14: ind.value_a = v.u8(); break;
        case 0x15: ind.kind = v.u8(); break;
        case 0x16: ind.key = v.u32(); break;
        case 0x17: ind.slot = v.u32(); break;
        // emplace() sets the optional before decoding, so it holds a value even when get_bss
        // fails.
        case 0x18: ok &= get_bss(v, ind.wlan_bss.emplace()); break;
        case 0x19: ok &= get_bss(v, ind.scan_bss.emplace()); break;
        case 0x1a: ok &= get_chan_set(v, ind.chans.emplace()); break;
        case 0x1b: ok &= get_entries(v, ind.entries); break;
        // This continues the TLV loop and so skips the done() check below: a type not listed here
        // does not make the indication fail.
        default: continue;
      }
    } else if (id == 0x25) {
      switch (k) {
        case 0x10: ind.job_id = v.u32(); break;
        case 0x11: ok &= get_chan_set(v, ind.chans.emplace()); break;
        case 0x12: {
          uint32_t n = v.count(75);
          // The loop ends at the first failed read, so a count larger than the data adds at most
          // one incomplete entry.
          for (uint32_t i = 0; i < n && v.ok(); ++i) {
            Bss b;
            ok &= get_bss(v, b);
            // The five meas vectors run in parallel: index i is the same entry in each. Every pass
            // pushes to all of them, even after a failed read, which keeps their lengths equal.
            ind.meas.push_back(b);
            MeasFields f;
            // Nothing inside an entry is tagged, so the order of the reads is the layout. After
            // its Bss an entry takes 68 bytes: 44 up to u8d, 20 of words and 4 single bytes.
            f.u8a = v.u8();
            ind.meas_u64a.push_back(v.u64());
            f.u32a = v.u32();
            f.u32b = v.u32();
            f.u64b = v.u64();
            f.u32c = v.u32();
            f.u8b = v.u8();
            f.u8c = v.u8();
            for (int j = 0; j < 12; ++j) f.block[j] = v.u8();
            f.u8d = v.u8();
            ind.meas_fields.push_back(f);
            std::array<uint32_t, 5> w{};
            for (int j = 0; j < 5; ++j) w[j] = v.u32();
            std::array<uint8_t, 4> u8s{};
            for (int j = 0; j < 4; ++j) u8s[j] = v.u8();
            ind.meas_words.push_back(w);
            ind.meas_bytes.push_back(u8s);
          }
          break;
        }
        case 0x13: ind.final_flag = v.u8(); break;
        case 0x14: ind.completion = v.u8(); break;
        case 0x15: ind.mode = v.u32(); break;
        case 0x16: {
          uint32_t n = v.count(75);
          for (uint32_t i = 0; i < n && v.ok(); ++i) {
            ind.aux8_a.push_back(v.u16());
            // Only the leading u16 is kept. The other five bytes are read to reach the next entry,
            // 7 bytes on.
            for (int j = 0; j < 5; ++j) v.u8();
          }
          break;
        }
        case 0x17: {
          uint32_t n = v.count(75);
          for (uint32_t i = 0; i < n && v.ok(); ++i) {
            ind.aux24_a.push_back(v.u32());
            // Five words are skipped the same way, so an entry takes 24 bytes.
            for (int j = 0; j < 5; ++j) v.u32();
          }
          break;
        }
        case 0x18: ind.value = v.u32(); break;
        default: continue;
      }
    } else if (id == 0x26) {
      switch (k) {
        case 0x10: ind.reason = v.u32(); break;
        // The text is read and dropped, because unread bytes would fail the done() check.
        case 0x11: v.rest_as_string(); break;
        case 0x12: ind.job_id = v.u32(); break;
        default: continue;
      }
    } else if (id == 0x28) {
      if (k != 0x10) continue;
      uint32_t n = v.count(4096);
      for (uint32_t i = 0; i < n && v.ok(); ++i) ind.data.push_back(v.u8());
    } else {
      return ind;
    }
    ok &= v.done();
  }
  ind.ok = ok;
  return ind;
}

}  // namespace host::wls
