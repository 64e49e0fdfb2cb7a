// A scripted peer on the air: builds 802.11 frames (data with or without
// QoS, A-MSDUs, group data, management frames, beacons with a TIM element)
// and puts them on the air of a MAC through the MAC model's receive, with
// the attention bits the MAC derives from each frame (first MPDU of the
// PPDU, group, non-QoS, management or control, injected errors). Every
// frame also goes on the MAC model's air log (the air capture), whole: an
// A-MSDU with its subframe headers as the station sent it.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hw/sim_mac_recv.h"
#include "hw/sim_mac_sched.h"

namespace host::air {

using Addr = std::array<uint8_t, 6>;

// Attention bits the MAC model's status record carries.
enum : uint32_t {
  kAttnFirstMpdu = 1u << 0,
  kAttnGroup = 1u << 2,
  kAttnNonQos = 1u << 6,
  kAttnMgmt = 1u << 8,
  kAttnCtrl = 1u << 9,
  kAttnDirected = 1u << 25,
  kAttnFcsErr = 1u << 30,
};

// 802.11 frame control, first byte: type bits 2-3, subtype bits 4-7.
constexpr uint8_t kFcBeacon = 0x80, kFcAction = 0xd0, kFcData = 0x08, kFcQosData = 0x88;
constexpr uint8_t kEidSsid = 0, kEidTim = 5;

inline void put(std::vector<uint8_t>& f, const Addr& a) { f.insert(f.end(), a.begin(), a.end()); }

// A data frame from `ta` to `ra` (from the DS when `from_ds`), QoS with
// `tid` when `qos`; `payloads` are the MSDUs (more than one: an A-MSDU of
// subframes with destination `ra`, source `ta`).
inline std::vector<uint8_t> data(const Addr& ra, const Addr& ta, const Addr& a3, bool qos, uint32_t tid,
                                 const std::vector<std::vector<uint8_t>>& payloads, uint16_t seq = 0) {
  std::vector<uint8_t> f = {qos ? kFcQosData : kFcData, 0x00, 0x00, 0x00};
  put(f, ra);
  put(f, ta);
  put(f, a3);
  f.push_back((uint8_t)(seq << 4));
  f.push_back((uint8_t)(seq >> 4));
  const bool amsdu = payloads.size() > 1;
  if (qos) {
    f.push_back((uint8_t)((tid & 0xf) | (amsdu ? 0x80 : 0)));
    f.push_back(0);
  }
  for (size_t i = 0; i < payloads.size(); ++i) {
    const std::vector<uint8_t>& p = payloads[i];
    if (amsdu) {
      put(f, ra);
      put(f, ta);
      f.push_back((uint8_t)(p.size() >> 8));
      f.push_back((uint8_t)p.size());
    }
    f.insert(f.end(), p.begin(), p.end());
    if (amsdu && i + 1 < payloads.size())
      while ((f.size() - (qos ? 26 : 24)) % 4) f.push_back(0);
  }
  return f;
}

// An LLC/SNAP payload of EtherType `type` with `body` bytes after it.
inline std::vector<uint8_t> llc(uint16_t type, size_t body, uint8_t fill = 0x5a) {
  std::vector<uint8_t> p = {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00, (uint8_t)(type >> 8), (uint8_t)type};
  p.resize(p.size() + body, fill);
  return p;
}

// A beacon of BSS `bssid` with an SSID and a TIM element (DTIM count and
// period, the group-traffic bit of its bitmap control).
inline std::vector<uint8_t> beacon(const Addr& bssid, uint8_t dtim_count, uint8_t dtim_period, bool group) {
  std::vector<uint8_t> f = {kFcBeacon, 0x00, 0x00, 0x00};
  put(f, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff});
  put(f, bssid);
  put(f, bssid);
  f.push_back(0);
  f.push_back(0);
  f.insert(f.end(), 8, 0);          // timestamp
  f.push_back(100);                 // beacon interval
  f.push_back(0);
  f.push_back(0x01);                // capabilities: ESS
  f.push_back(0x00);
  const char ssid[] = "air";
  f.push_back(kEidSsid);
  f.push_back(sizeof ssid - 1);
  f.insert(f.end(), ssid, ssid + sizeof ssid - 1);
  f.insert(f.end(), {kEidTim, 4, dtim_count, dtim_period, (uint8_t)(group ? 1 : 0), 0});
  return f;
}

// The same beacon whose TIM's partial virtual bitmap carries association
// ids `aids` (the bitmap from octet 0, offset 0 in its control field).
inline std::vector<uint8_t> beacon_tim(const Addr& bssid, uint8_t dtim_count, uint8_t dtim_period,
                                       const std::vector<uint16_t>& aids) {
  std::vector<uint8_t> f = beacon(bssid, dtim_count, dtim_period, false);
  f.resize(f.size() - 6);
  std::vector<uint8_t> pvb(1, 0);
  for (uint16_t aid : aids) {
    if (pvb.size() <= aid / 8u) pvb.resize(aid / 8u + 1, 0);
    pvb[aid / 8u] = (uint8_t)(pvb[aid / 8u] | 1u << (aid % 8u));
  }
  f.insert(f.end(), {kEidTim, (uint8_t)(3 + pvb.size()), dtim_count, dtim_period, 0});
  f.insert(f.end(), pvb.begin(), pvb.end());
  return f;
}

// An ADDBA request from `ta` to `ra` in BSS `bssid`: the block-ack action
// (category 3, action 0) with dialog token `token`, parameter set
// (immediate policy bit 1, TID bits 2-5, buffer size bits 6-15), no
// time-out, starting sequence number `ssn` (bits 4-15 of the last field).
inline std::vector<uint8_t> addba_req(const Addr& ra, const Addr& ta, const Addr& bssid, uint32_t tid, uint32_t size,
                                      uint16_t ssn, uint8_t token = 1) {
  std::vector<uint8_t> f = {kFcAction, 0x00, 0x00, 0x00};
  put(f, ra);
  put(f, ta);
  put(f, bssid);
  f.push_back(0);
  f.push_back(0);
  const uint16_t params = (uint16_t)(1u << 1 | (tid & 0xf) << 2 | (size & 0x3ff) << 6);
  const uint16_t ssc = (uint16_t)(ssn << 4);
  f.insert(f.end(), {3, 0, token, (uint8_t)params, (uint8_t)(params >> 8), 0, 0, (uint8_t)ssc, (uint8_t)(ssc >> 8)});
  return f;
}

// An ADDBA response from `ta` to `ra` in BSS `bssid`: the block-ack action
// (category 3, action 1) answering dialog token `token` with status code
// `status`, the agreed parameter set `params` and time-out `timeout`.
inline std::vector<uint8_t> addba_resp(const Addr& ra, const Addr& ta, const Addr& bssid, uint8_t token,
                                       uint16_t status, uint16_t params, uint16_t timeout = 0) {
  std::vector<uint8_t> f = {kFcAction, 0x00, 0x00, 0x00};
  put(f, ra);
  put(f, ta);
  put(f, bssid);
  f.push_back(0);
  f.push_back(0);
  f.insert(f.end(), {3, 1, token, (uint8_t)status, (uint8_t)(status >> 8), (uint8_t)params, (uint8_t)(params >> 8),
                     (uint8_t)timeout, (uint8_t)(timeout >> 8)});
  return f;
}

// A scripted access point's answers to a station: the authentication
// response (open system, transaction 2) and the (re)association response
// (`reassoc`: subtype 3, else 1) with `status`, association id `aid` and
// `ies`; the timeout-interval element (type 3: association comeback time).
inline std::vector<uint8_t> mgmt_header(uint8_t fc0, const Addr& da, const Addr& bssid) {
  std::vector<uint8_t> f = {fc0, 0x00, 0x00, 0x00};
  put(f, da);
  put(f, bssid);
  put(f, bssid);
  f.push_back(0);
  f.push_back(0);
  return f;
}
inline std::vector<uint8_t> auth_response(const Addr& sta, const Addr& bssid, uint16_t status) {
  std::vector<uint8_t> f = mgmt_header(0xb0, sta, bssid);
  f.insert(f.end(), {0, 0, 2, 0, (uint8_t)status, (uint8_t)(status >> 8)});
  return f;
}
inline std::vector<uint8_t> assoc_response(const Addr& sta, const Addr& bssid, bool reassoc, uint16_t status,
                                           uint16_t aid, const std::vector<uint8_t>& ies) {
  std::vector<uint8_t> f = mgmt_header(reassoc ? 0x30 : 0x10, sta, bssid);
  f.insert(f.end(), {0x01, 0x00, (uint8_t)status, (uint8_t)(status >> 8), (uint8_t)aid, (uint8_t)(0xc0 | aid >> 8)});
  f.insert(f.end(), ies.begin(), ies.end());
  return f;
}
inline std::vector<uint8_t> timeout_interval(uint8_t type, uint32_t value) {
  return {56, 5, type, (uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
}

// What the MAC derives from a frame for its status record.
inline sim::hw::mac::RxMsdu describe(const std::vector<uint8_t>& f, bool first_of_ppdu = true) {
  sim::hw::mac::RxMsdu m;
  const uint8_t type = f.empty() ? 0 : (f[0] >> 2) & 3;
  uint32_t attn = first_of_ppdu ? (uint32_t)kAttnFirstMpdu : 0u;
  if (f.size() >= 10 && (f[4] & 1)) attn |= kAttnGroup;
  else attn |= kAttnDirected;
  if (type == 0) attn |= kAttnMgmt | kAttnNonQos;
  if (type == 1) attn |= kAttnCtrl | kAttnNonQos;
  if (type == 2 && !(f[0] & 0x80)) attn |= kAttnNonQos;
  if (type == 2 && (f[0] & 0x80) && f.size() >= 26) m.tid = f[24] & 0xf;
  // The sequence number of sequence control (header bytes 22-23, bits 4-15).
  if (type != 1 && f.size() >= 24) m.seq = (uint32_t)(f[22] | f[23] << 8) >> 4;
  m.attn = attn;
  // A legacy OFDM PPDU at 24 Mb/s (L-SIG rate 9) with the frame's length.
  m.sig[5] = 4u << 24 | 9u | (uint32_t)(f.size() & 0xfff) << 5;
  return m;
}

// How the frame of status record `m` was on the air (`attn`: the
// attention bits it is received with).
inline sim::hw::mac::sched::AirRx on_air(const sim::hw::mac::RxMsdu& m) {
  sim::hw::mac::sched::AirRx a;
  a.l_sig = m.sig[5];
  if (m.sig[4] & 0xff) a.rssi = (uint8_t)m.sig[4];
  a.fcs_error = m.attn & kAttnFcsErr;
  a.first_of_ppdu = m.attn & kAttnFirstMpdu;
  return a;
}

// The A-MSDU MPDU the MAC splits into `parts` (the 802.11 header with the
// first MSDU, then the further MSDUs): subframes of destination, source
// (by the header's addresses), big-endian length and the MSDU, each but
// the last padded to 4 bytes.
inline std::vector<uint8_t> amsdu_mpdu(const std::vector<std::vector<uint8_t>>& parts) {
  const std::vector<uint8_t>& first = parts[0];
  const size_t hdr = first.size() >= 26 && (first[0] & 0x80) ? 26 : 24;
  if (first.size() < hdr) return first;
  const bool to_ds = first[1] & 1, from_ds = first[1] & 2;
  const uint8_t* da = &first[to_ds ? 16 : 4];
  const uint8_t* sa = &first[from_ds ? 16 : 10];
  std::vector<uint8_t> f(first.begin(), first.begin() + (long)hdr);
  for (size_t i = 0; i < parts.size(); ++i) {
    const uint8_t* msdu = parts[i].data() + (i == 0 ? hdr : 0);
    const size_t n = parts[i].size() - (i == 0 ? hdr : 0);
    while ((f.size() - hdr) % 4) f.push_back(0);
    f.insert(f.end(), da, da + 6);
    f.insert(f.end(), sa, sa + 6);
    f.push_back((uint8_t)(n >> 8));
    f.push_back((uint8_t)n);
    f.insert(f.end(), msdu, msdu + n);
  }
  return f;
}

// The peer: puts frames on the air of MAC `mac` into receive ring `ring`
// (1 the firmware's, 2 the host's); false when the MAC refused the frame.
// `ast_index` is the address-search entry the MAC finds for the peer's
// directed frames (group frames name none).
struct Peer {
  uint32_t mac = 0;
  uint32_t ast_index = 0;
  bool send(const std::vector<uint8_t>& f, uint32_t ring = 1, uint32_t extra_attn = 0) const {
    sim::hw::mac::RxMsdu m = describe(f);
    m.ring = ring;
    if (!(m.attn & kAttnGroup)) m.peer_idx = ast_index;
    m.attn |= extra_attn;
    sim::hw::mac::sched::air_send_peer(mac, f, on_air(m));
    return sim::hw::mac::rx_receive(mac, m, f.data(), (uint32_t)f.size());
  }
  // An A-MSDU as the MAC splits it: one status record per part (the first
  // holds the 802.11 header), marked first and last MSDU of the MPDU, all
  // with the first part's attention.
  bool send_msdus(const std::vector<std::vector<uint8_t>>& parts, uint32_t ring = 1) const {
    if (parts.empty()) return false;
    sim::hw::mac::RxMsdu m = describe(parts[0]);
    m.ring = ring;
    if (!(m.attn & kAttnGroup)) m.peer_idx = ast_index;
    sim::hw::mac::sched::air_send_peer(mac, amsdu_mpdu(parts), on_air(m));
    for (size_t i = 0; i < parts.size(); ++i) {
      m.first_msdu = i == 0;
      m.last_msdu = i + 1 == parts.size();
      if (!sim::hw::mac::rx_receive(mac, m, parts[i].data(), (uint32_t)parts[i].size())) return false;
      m.attn &= ~kAttnFirstMpdu;
    }
    return true;
  }
};

}  // namespace host::air
