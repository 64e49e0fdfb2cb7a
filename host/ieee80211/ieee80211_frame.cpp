// 802.11 frame decoder (ieee80211_frame.h), from IEEE Std 802.11 clause 9.
#include "ieee80211/ieee80211_frame.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace ieee80211 {
namespace {
uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
Mac mac_at(const uint8_t* p) { return {p[0], p[1], p[2], p[3], p[4], p[5]}; }

bool fail(std::string* e, const char* why) {
  if (e) *e = why;
  return false;
}

// The control frames: which address fields follow the duration.
size_t ctrl_addrs(uint8_t subtype) {
  switch (subtype) {
    case 12:  // CTS
    case 13:  // ACK
      return 1;
    default:  // PS-Poll, RTS, BlockAckReq, BlockAck, CF-End
      return 2;
  }
}

// Elements from `off` of the body to its end; an extension element (255)
// needs its extension id. In a (re)association frame (`fils`) the elements
// end at a FILS Session element: what follows is the AES-SIV protected part.
bool decode_elements(Frame& f, size_t off, std::string* e, bool fils = false) {
  const std::vector<uint8_t>& b = f.body;
  if (b.size() < off) return fail(e, "fixed fields short");
  while (off < b.size()) {
    if (b.size() - off < 2) return fail(e, "element header cut off");
    const size_t len = b[off + 1];
    if (b.size() - off - 2 < len) return fail(e, "element runs past the frame");
    Element el;
    el.id = b[off];
    const uint8_t* body = b.data() + off + 2;
    if (el.id == kEidExtension) {
      if (len < 1) return fail(e, "extension element without its id");
      el.ext_id = body[0];
      el.body.assign(body + 1, body + len);
    } else {
      el.body.assign(body, body + len);
    }
    const bool session = fils && el.id == kEidExtension && el.ext_id == kExtFilsSession;
    f.elements.push_back(std::move(el));
    off += 2 + len;
    if (session) {
      f.fils_protected.emplace(b.begin() + (std::ptrdiff_t)off, b.end());
      return true;
    }
  }
  return true;
}

bool decode_mgmt_body(Frame& f, std::string* e) {
  const std::vector<uint8_t>& b = f.body;
  if (f.protected_frame) return true;
  switch (f.subtype) {
    case kSubProbeReq:
      return decode_elements(f, 0, e);
    case kSubBeacon:
    case kSubProbeResp:
      return decode_elements(f, 12, e);  // timestamp, beacon interval, capability
    case kSubAssocReq:
      return decode_elements(f, 4, e, true);  // capability, listen interval
    case 2:                                   // reassociation request: and the current AP
      return decode_elements(f, 10, e, true);
    case kSubAssocResp:
    case 3:  // reassociation response
      if (b.size() < 6) return fail(e, "association response short");
      f.status = le16(&b[2]);
      return decode_elements(f, 6, e, true);
    case kSubAuth:
      if (b.size() < 6) return fail(e, "authentication fixed fields short");
      f.auth_alg = le16(&b[0]);
      f.auth_seq = le16(&b[2]);
      f.status = le16(&b[4]);
      return decode_elements(f, 6, e);
    case kSubDeauth:
    case kSubDisassoc:
      if (b.size() < 2) return fail(e, "reason code missing");
      f.reason = le16(b.data());
      return true;
    case kSubAction:
      if (b.size() < 2) return fail(e, "action header missing");
      f.category = b[0];
      f.action = b[1];
      if (b[0] == kCatBlockAck && b[1] == 0) {  // ADDBA request
        if (b.size() < 9) return fail(e, "ADDBA request short");
        f.dialog_token = b[2];
        f.ba_params = le16(&b[3]);
        f.ba_timeout = le16(&b[5]);
        f.ba_ssc = le16(&b[7]);
        return decode_elements(f, 9, e);
      } else if (b[0] == kCatBlockAck && b[1] == 1) {  // ADDBA response
        if (b.size() < 9) return fail(e, "ADDBA response short");
        f.dialog_token = b[2];
        f.status = le16(&b[3]);
        f.ba_params = le16(&b[5]);
        f.ba_timeout = le16(&b[7]);
        return decode_elements(f, 9, e);
      } else if (b[0] == kCatBlockAck && b[1] == 2) {  // DELBA
        if (b.size() < 6) return fail(e, "DELBA body short");
        f.delba_params = le16(&b[2]);
        f.reason = le16(&b[4]);
      } else if (b[0] == kCatVht && b[1] == 2) {  // operating mode notification
        if (b.size() < 3) return fail(e, "operating mode missing");
        f.vht_opmode = b[2];
      }
      return true;
    default:
      return true;
  }
}
}  // namespace

std::optional<Frame> decode(const uint8_t* p, size_t n, std::string* error) {
  Frame f;
  if (n < 10) return fail(error, "shorter than a control frame"), std::nullopt;
  const uint8_t fc0 = p[0], fc1 = p[1];
  f.protocol = fc0 & 3;
  if (f.protocol != 0) return fail(error, "protocol version"), std::nullopt;
  f.type = (Type)((fc0 >> 2) & 3);
  f.subtype = (uint8_t)(fc0 >> 4);
  f.to_ds = fc1 & 0x01;
  f.from_ds = fc1 & 0x02;
  f.more_frag = fc1 & 0x04;
  f.retry = fc1 & 0x08;
  f.pwr_mgt = fc1 & 0x10;
  f.more_data = fc1 & 0x20;
  f.protected_frame = fc1 & 0x40;
  f.order = fc1 & 0x80;
  f.duration_id = le16(p + 2);
  size_t off = 4;
  if (f.type == Type::Ctrl) {
    const size_t k = ctrl_addrs(f.subtype);
    if (n < off + 6 * k) return fail(error, "control frame short"), std::nullopt;
    for (size_t i = 0; i < k; ++i, off += 6) f.addrs.push_back(mac_at(p + off));
    f.body.assign(p + off, p + n);
    return f;
  }
  if (n < 24) return fail(error, "shorter than a three-address header"), std::nullopt;
  for (int i = 0; i < 3; ++i, off += 6) f.addrs.push_back(mac_at(p + off));
  f.seq_ctrl = le16(p + off);
  off += 2;
  if (f.type == Type::Data) {
    if (f.to_ds && f.from_ds) {
      if (n < off + 6) return fail(error, "fourth address missing"), std::nullopt;
      f.addrs.push_back(mac_at(p + off));
      off += 6;
    }
    if (f.subtype & 0x8) {  // QoS subtypes
      if (n < off + 2) return fail(error, "QoS control missing"), std::nullopt;
      f.qos_ctrl = le16(p + off);
      off += 2;
      if (f.order) {
        if (n < off + 4) return fail(error, "HT control missing"), std::nullopt;
        f.ht_ctrl = le32(p + off);
        off += 4;
      }
    }
  } else if (f.type == Type::Mgmt && f.order) {
    if (n < off + 4) return fail(error, "HT control missing"), std::nullopt;
    f.ht_ctrl = le32(p + off);
    off += 4;
  }
  f.body.assign(p + off, p + n);
  if (f.type == Type::Mgmt && !decode_mgmt_body(f, error)) return std::nullopt;
  return f;
}

std::string describe(const Frame& f) {
  char buf[160];
  const auto& a1 = f.addrs.empty() ? Mac{} : f.addrs[0];
  std::snprintf(buf, sizeof buf, "type %u subtype %u%s%s ra %02x:%02x:%02x:%02x:%02x:%02x body %zu",
                (unsigned)f.type, f.subtype, f.to_ds ? " to-ds" : "", f.pwr_mgt ? " pm" : "", a1[0], a1[1], a1[2],
                a1[3], a1[4], a1[5], f.body.size());
  return buf;
}

std::optional<Rsn> parse_rsn(const std::vector<uint8_t>& b) {
  Rsn r;
  size_t off = 0;
  auto have = [&](size_t k) { return off + k <= b.size(); };
  auto u16 = [&] {
    const uint16_t v = (uint16_t)(b[off] | b[off + 1] << 8);
    off += 2;
    return v;
  };
  auto suite = [&] {
    const uint32_t v = (uint32_t)b[off] << 24 | (uint32_t)b[off + 1] << 16 | (uint32_t)b[off + 2] << 8 | b[off + 3];
    off += 4;
    return v;
  };
  if (!have(2)) return std::nullopt;
  r.version = u16();
  if (!have(4)) return r;
  r.group = suite();
  for (std::vector<uint32_t>* list : {&r.pairwise, &r.akms}) {
    if (!have(2)) return r;
    const uint16_t n = u16();
    if (!have(4u * n)) return std::nullopt;
    for (uint16_t i = 0; i < n; ++i) list->push_back(suite());
  }
  if (!have(2)) return r;
  r.caps = u16();
  if (!have(2)) return r;
  const uint16_t n = u16();
  if (!have(16u * n)) return std::nullopt;
  for (uint16_t i = 0; i < n; ++i) {
    std::array<uint8_t, 16> id;
    std::copy(b.begin() + (long)off, b.begin() + (long)off + 16, id.begin());
    r.pmkids.push_back(id);
    off += 16;
  }
  if (have(4)) r.group_mgmt = suite();
  return r;
}

std::optional<Mde> parse_mde(const std::vector<uint8_t>& body) {
  if (body.size() != 3) return std::nullopt;
  return Mde{le16(&body[0]), body[2]};
}

std::optional<Fte> parse_fte(const std::vector<uint8_t>& body, size_t mic_len) {
  const size_t fixed = 2 + mic_len + 64;
  if (body.size() < fixed) return std::nullopt;
  Fte f;
  f.rsnxe_used = (body[0] & 1) != 0;
  f.element_count = body[1];
  f.mic.assign(body.begin() + 2, body.begin() + 2 + (std::ptrdiff_t)mic_len);
  f.anonce.assign(body.begin() + 2 + (std::ptrdiff_t)mic_len, body.begin() + 34 + (std::ptrdiff_t)mic_len);
  f.snonce.assign(body.begin() + 34 + (std::ptrdiff_t)mic_len, body.begin() + (std::ptrdiff_t)fixed);
  for (size_t at = fixed; at < body.size();) {
    if (body.size() - at < 2 || body.size() - at - 2 < body[at + 1]) return std::nullopt;
    const std::vector<uint8_t> v(body.begin() + (std::ptrdiff_t)at + 2,
                                 body.begin() + (std::ptrdiff_t)(at + 2 + body[at + 1]));
    switch (body[at]) {
      case 1: f.r1kh_id = v; break;
      case 2: f.gtk = v; break;
      case 3: f.r0kh_id = v; break;
      case 4: f.igtk = v; break;
      default: break;
    }
    at += 2u + body[at + 1];
  }
  return f;
}

std::optional<ErpPacket> parse_erp(const std::vector<uint8_t>& p) {
  if (p.size() < 8) return std::nullopt;
  ErpPacket e;
  e.code = p[0];
  e.length = (uint16_t)(p[2] << 8 | p[3]);
  e.type = p[4];
  e.flags = p[5];
  e.seq = (uint16_t)(p[6] << 8 | p[7]);
  if (e.length != p.size()) return std::nullopt;
  size_t at = 8;
  // TV/TLV attributes up to the cryptosuite, which leaves 16 tag bytes after it.
  while (at < p.size() && p.size() - at != 17) {
    if (p.size() - at < 2 || p.size() - at - 2 < p[at + 1]) return std::nullopt;
    if (p[at] == 1) e.keyname_nai.assign(p.begin() + (std::ptrdiff_t)at + 2, p.begin() + (std::ptrdiff_t)(at + 2 + p[at + 1]));
    at += 2u + p[at + 1];
  }
  if (p.size() - at == 17) {
    e.cryptosuite = p[at];
    e.signed_part.assign(p.begin(), p.begin() + (std::ptrdiff_t)at + 1);
    e.tag.assign(p.begin() + (std::ptrdiff_t)at + 1, p.end());
  }
  return e;
}

std::optional<CckmReq> parse_cckm_req(const std::vector<uint8_t>& b) {
  if (b.size() != 24 || b[0] != 0x00 || b[1] != 0x40 || b[2] != 0x96 || b[3] != 0x00) return std::nullopt;
  CckmReq c;
  for (int i = 7; i >= 0; --i) c.timestamp = c.timestamp << 8 | b[4 + i];
  c.rn = (uint32_t)(b[12] | b[13] << 8 | b[14] << 16 | (uint32_t)b[15] << 24);
  c.mic.assign(b.begin() + 16, b.end());
  return c;
}

namespace {
// Elements from `at` to the end; false when one runs past it.
bool read_elements(const std::vector<uint8_t>& b, size_t at, std::vector<Element>* out) {
  while (at < b.size()) {
    if (b.size() - at < 2 || b.size() - at - 2 < b[at + 1]) return false;
    Element e;
    e.id = b[at];
    e.body.assign(b.begin() + (std::ptrdiff_t)at + 2, b.begin() + (std::ptrdiff_t)(at + 2 + b[at + 1]));
    out->push_back(std::move(e));
    at += 2u + b[at + 1];
  }
  return true;
}
}  // namespace

std::optional<BtmResponse> parse_btm_response(const std::vector<uint8_t>& b) {
  if (b.size() < 5 || b[0] != 10 || b[1] != 8) return std::nullopt;
  BtmResponse r;
  r.token = b[2];
  r.status = b[3];
  r.term_delay = b[4];
  size_t at = 5;
  if (r.status == 0) {
    if (b.size() < at + 6) return std::nullopt;
    Mac m;
    std::copy(b.begin() + (std::ptrdiff_t)at, b.begin() + (std::ptrdiff_t)at + 6, m.begin());
    r.target = m;
    at += 6;
  }
  if (!read_elements(b, at, &r.elements)) return std::nullopt;
  return r;
}

std::optional<BtmQuery> parse_btm_query(const std::vector<uint8_t>& b) {
  if (b.size() < 4 || b[0] != 10 || b[1] != 6) return std::nullopt;
  BtmQuery q;
  q.token = b[2];
  q.reason = b[3];
  if (!read_elements(b, 4, &q.elements)) return std::nullopt;
  return q;
}

std::optional<NeighborReportRequest> parse_neighbor_report_request(const std::vector<uint8_t>& b) {
  if (b.size() < 3 || b[0] != 5 || b[1] != 4) return std::nullopt;
  NeighborReportRequest r;
  r.token = b[2];
  if (!read_elements(b, 3, &r.elements)) return std::nullopt;
  return r;
}

std::vector<uint8_t> p2p_attributes(const Frame& f) {
  static constexpr uint8_t kP2pOui[4] = {0x50, 0x6f, 0x9a, 0x09};
  std::vector<uint8_t> out;
  for (const Element& e : f.elements)
    if (e.id == kEidVendor && e.body.size() >= 4 && std::equal(kP2pOui, kP2pOui + 4, e.body.begin()))
      out.insert(out.end(), e.body.begin() + 4, e.body.end());
  return out;
}

std::optional<P2pNoa> parse_p2p_noa(const Frame& f) {
  const std::vector<uint8_t> a = p2p_attributes(f);
  for (size_t at = 0; at + 3 <= a.size();) {
    const size_t len = a[at + 1] | (size_t)a[at + 2] << 8;
    if (at + 3 + len > a.size()) return std::nullopt;
    if (a[at] == 12) {
      if (len < 2 || (len - 2) % 13) return std::nullopt;
      const uint8_t* b = a.data() + at + 3;
      P2pNoa n;
      n.index = b[0];
      n.opp_ps = (b[1] & 0x80) != 0;
      n.ctwindow = b[1] & 0x7f;
      auto le32 = [](const uint8_t* p) { return (uint32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24); };
      for (size_t d = 2; d < len; d += 13)
        n.desc.push_back({b[d], le32(b + d + 1), le32(b + d + 5), le32(b + d + 9)});
      return n;
    }
    at += 3 + len;
  }
  return std::nullopt;
}

}  // namespace ieee80211

