// Host-side frames for HTT's transmit descriptor (htt_host.h's build_tx
// carries them in TxDesc::frame): each encapsulation the host uses
// (Ethernet II, 802.3 with LLC/SNAP, VLAN-tagged Ethernet, native Wi-Fi
// with three or four addresses, raw 802.11 QoS data) around each protocol
// the target's transmit classification tells apart (IPv4 TCP/UDP with a
// TOS byte, DHCP, IGMP, IPv6, ARP, EAPOL, WAI, TDLS action frames), and the
// classification metadata block a host may append. Written from the
// protocols (network byte order on the wire; the metadata block is the
// host's little-endian layout). Header-only.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace htt_host {
namespace txf {

using Bytes = std::vector<uint8_t>;
using Mac = std::array<uint8_t, 6>;

constexpr uint16_t kIpv4 = 0x0800, kArp = 0x0806, kVlan = 0x8100, kIpv6 = 0x86dd, kEapol = 0x888e, kWai = 0x88b4,
                   kTdls = 0x890d;
constexpr uint8_t kTcp = 6, kUdp = 17, kIgmp = 2;

inline void be16(Bytes& b, uint16_t v) {
  b.push_back((uint8_t)(v >> 8));
  b.push_back((uint8_t)v);
}
inline void be32(Bytes& b, uint32_t v) {
  be16(b, (uint16_t)(v >> 16));
  be16(b, (uint16_t)v);
}
inline void mac(Bytes& b, const Mac& m) { b.insert(b.end(), m.begin(), m.end()); }
inline void llc_snap(Bytes& b, uint16_t ether_type) {
  b.insert(b.end(), {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00});
  be16(b, ether_type);
}

// ---- payloads (the bytes after the ether type) -------------------------------------
// IPv4 header (20 bytes, no options) and a UDP or TCP header.
inline Bytes ipv4(uint8_t proto, uint8_t tos, uint16_t sport, uint16_t dport, uint32_t tcp_seq = 0,
                  uint32_t payload = 32) {
  Bytes b;
  const uint32_t l4 = proto == kTcp ? 20 : proto == kUdp ? 8 : 8;
  b.push_back(0x45);
  b.push_back(tos);
  be16(b, (uint16_t)(20 + l4 + payload));
  be16(b, 0x1234);  // identification
  be16(b, 0x4000);  // don't fragment
  b.push_back(64);
  b.push_back(proto);
  be16(b, 0);       // checksum (not checked by the target)
  be32(b, 0x0a000001);
  be32(b, 0x0a000002);
  if (proto == kTcp) {
    be16(b, sport);
    be16(b, dport);
    be32(b, tcp_seq);
    be32(b, 0);
    be16(b, 0x5010);
    be16(b, 0xffff);
    be32(b, 0);
  } else if (proto == kUdp) {
    be16(b, sport);
    be16(b, dport);
    be16(b, (uint16_t)(8 + payload));
    be16(b, 0);
  } else {  // IGMP membership report: type, max response time, checksum, group
    b.push_back(0x16);
    b.push_back(0);
    be16(b, 0);
    be32(b, 0xe0000001);
  }
  b.resize(b.size() + payload, 0x5a);
  return b;
}
// IPv6 header (40 bytes) with traffic class, flow label and next header.
inline Bytes ipv6(uint8_t traffic_class, uint32_t flow, uint8_t next, uint32_t payload = 32) {
  Bytes b;
  be32(b, 6u << 28 | (uint32_t)traffic_class << 20 | (flow & 0xfffff));
  be16(b, (uint16_t)payload);
  b.push_back(next);
  b.push_back(64);
  for (int i = 0; i < 32; ++i) b.push_back((uint8_t)(0x20 + i));
  b.resize(b.size() + payload, 0x5a);
  return b;
}
// ARP request.
inline Bytes arp(const Mac& sender) {
  Bytes b;
  be16(b, 1);
  be16(b, kIpv4);
  b.push_back(6);
  b.push_back(4);
  be16(b, 1);
  mac(b, sender);
  be32(b, 0x0a000001);
  mac(b, Mac{});
  be32(b, 0x0a000002);
  return b;
}
// EAPOL-Key frame header (version 2, type 3) with a short body; WAI alike.
inline Bytes eapol() { return {0x02, 0x03, 0x00, 0x5f, 0x02, 0x01, 0x0a, 0x00, 0x10}; }
// A TDLS action frame payload: payload type 2, category 12, the action,
// then (for a teardown) the reason code, little-endian.
inline Bytes tdls_action(uint8_t action, uint16_t reason = 0) {
  Bytes b = {0x02, 0x0c, action};
  if (action == 3) {
    b.push_back((uint8_t)reason);
    b.push_back((uint8_t)(reason >> 8));
  } else {
    b.insert(b.end(), {0x01, 0x00});  // dialog token and a status code
  }
  return b;
}

// ---- encapsulations ---------------------------------------------------------------------
// Ethernet II: destination, source, ether type, payload.
inline Bytes eth2(const Mac& da, const Mac& sa, uint16_t ether_type, const Bytes& payload) {
  Bytes b;
  mac(b, da);
  mac(b, sa);
  be16(b, ether_type);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
// Ethernet II with an 802.1Q tag of priority `pcp`.
inline Bytes eth2_vlan(const Mac& da, const Mac& sa, uint8_t pcp, uint16_t vid, uint16_t ether_type,
                       const Bytes& payload) {
  Bytes b;
  mac(b, da);
  mac(b, sa);
  be16(b, kVlan);
  be16(b, (uint16_t)(pcp << 13 | (vid & 0xfff)));
  be16(b, ether_type);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
// 802.3 with LLC/SNAP: the length field, then the LLC/SNAP header.
inline Bytes eth8023(const Mac& da, const Mac& sa, uint16_t ether_type, const Bytes& payload) {
  Bytes b;
  mac(b, da);
  mac(b, sa);
  be16(b, (uint16_t)(8 + payload.size()));
  llc_snap(b, ether_type);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
// Native Wi-Fi: an 802.11 data header (frame control 0x0008 with the DS
// bits given, no QoS field) with three addresses, or four when both DS bits
// are set, then LLC/SNAP.
inline Bytes nwifi(uint8_t ds_bits, const Mac& a1, const Mac& a2, const Mac& a3, uint16_t ether_type,
                   const Bytes& payload, const Mac& a4 = Mac{}) {
  Bytes b = {0x08, ds_bits, 0, 0};
  mac(b, a1);
  mac(b, a2);
  mac(b, a3);
  b.insert(b.end(), {0x10, 0x00});  // sequence control
  if ((ds_bits & 3) == 3) mac(b, a4);
  llc_snap(b, ether_type);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
// Raw 802.11 QoS data (frame control 0x0088) with TID `tid`, three addresses.
inline Bytes raw_qos(uint8_t ds_bits, const Mac& a1, const Mac& a2, const Mac& a3, uint8_t tid, uint16_t ether_type,
                     const Bytes& payload) {
  Bytes b = {0x88, ds_bits, 0, 0};
  mac(b, a1);
  mac(b, a2);
  mac(b, a3);
  b.insert(b.end(), {0x20, 0x00});
  b.insert(b.end(), {(uint8_t)(tid & 0xf), 0x00});
  llc_snap(b, ether_type);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// ---- the classification metadata -----------------------------------------------------------
// The 48-byte block a host appends at its message's 4-byte aligned end.
struct Meta {
  uint8_t type = 0;               // 0 to 4 used
  bool host_made = true;          // byte 0 bit 6 and byte 33 bit 1
  bool tos_valid = true;          // byte 0 bits 6-7
  uint16_t dest_ast = 0;          // 13 bits
  bool no_dest_ast = false;       // bit 29: a group destination
  bool search = false;            // bit 30
  bool invalid = false;           // bit 31
  uint16_t src_ast = 0;
  uint8_t src_invalid = 0;        // 2 bits
  uint8_t proto = 0;
  uint8_t tos = 0;
  uint32_t tcp_seq = 0;
  bool group = false;             // half-word 36 bit 15
  bool four_addr = false;         // byte 38 bit 7
  uint16_t sport = 0, dport = 0;
  uint16_t ether_type = 0;
};
inline Bytes meta(const Meta& m) {
  Bytes b(48, 0);
  const auto put32 = [&](size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = (uint8_t)(v >> (8 * i));
  };
  uint32_t w0 = (uint32_t)(m.type & 0xf) << 1 | (m.host_made || m.tos_valid ? 1u << 6 : 0) |
                (uint32_t)(m.dest_ast & 0x1fff) << 16 | (m.no_dest_ast ? 1u << 29 : 0) | (m.search ? 1u << 30 : 0) |
                (m.invalid ? 1u << 31 : 0);
  put32(0, w0);
  put32(4, (uint32_t)(m.src_ast & 0x1fff) | (uint32_t)(m.src_invalid & 3) << 13 | (uint32_t)m.proto << 16 |
               (uint32_t)m.tos << 24);
  put32(24, m.tcp_seq);
  if (m.host_made) b[33] |= 0x02;
  if (m.group) b[37] |= 0x80;
  if (m.four_addr) b[38] |= 0x80;
  put32(40, (uint32_t)m.sport | (uint32_t)m.dport << 16);
  b[44] = (uint8_t)m.ether_type;
  b[45] = (uint8_t)(m.ether_type >> 8);
  return b;
}

}  // namespace txf
}  // namespace htt_host
