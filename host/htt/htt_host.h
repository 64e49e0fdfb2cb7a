// Host end of HTT: host-to-target (H2T) message builders and target-to-host
// (T2H) message parsers, written from the protocol (a little-endian first
// word whose low byte is the type), independent of the firmware's encoders.
// Header-only: tests, fuzzers and tools use it without linking the host
// library.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace htt_host {

using Bytes = std::vector<uint8_t>;

inline void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}
inline void put16(Bytes& b, uint16_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
inline uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
inline uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

// ---- H2T builders -----------------------------------------------------------------

// Version request (type 0): one word.
inline Bytes build_version_req() { return {0, 0, 0, 0}; }

// Transmit descriptor (type 1): 20 bytes, with `ext` 32 more, then the
// frame's first bytes. `trailer` sets the trailer flag; the caller appends
// the trailer at the 4-byte aligned end.
struct TxDesc {
  uint8_t pkt_type = 0;    // 0 to 7
  uint8_t vdev_id = 0;     // 6 bits
  uint8_t tid = 0;         // 0 to 16, larger: none
  bool trailer = false;
  bool flag_10 = false;    // word bit 10
  bool flag_27 = false;    // word bit 27
  uint8_t val2 = 0;        // word bits 29-30
  uint16_t frame_len = 0;
  uint16_t msdu_id = 0;
  uint32_t buf_addr = 0;
  uint32_t word = 0;
  uint16_t value16 = 0;
  bool ext = false;
  uint32_t ext_mask = 0;   // extension bytes 20-23
  uint8_t ext_b25 = 0, ext_b26 = 0, ext_b27 = 0, ext_b29 = 0;
  Bytes frame;             // the frame's first bytes carried in the message
};
inline Bytes build_tx(const TxDesc& d) {
  Bytes b;
  uint32_t w0 = 1u | (d.flag_10 ? 1u << 10 : 0) | (d.trailer ? 1u << 12 : 0) | (uint32_t)(d.pkt_type & 7) << 13 |
                (uint32_t)(d.vdev_id & 0x3f) << 16 | (uint32_t)(d.tid & 0x1f) << 22 | (d.flag_27 ? 1u << 27 : 0) |
                (d.ext ? 1u << 28 : 0) | (uint32_t)(d.val2 & 3) << 29;
  put32(b, w0);
  put16(b, d.frame_len);
  put16(b, d.msdu_id);
  put32(b, d.buf_addr);
  put32(b, d.word);
  put16(b, d.value16);
  put16(b, 0);
  if (d.ext) {
    put32(b, d.ext_mask);
    Bytes e(28, 0);
    e[1] = d.ext_b25;
    e[2] = d.ext_b26;
    e[3] = d.ext_b27;
    e[5] = d.ext_b29;
    b.insert(b.end(), e.begin(), e.end());
  }
  b.insert(b.end(), d.frame.begin(), d.frame.end());
  return b;
}
// The 8 bytes the target drops from a transmit message while its option bit 3 is clear.
inline Bytes with_tx_tail(Bytes b) {
  b.resize(b.size() + 8, 0);
  return b;
}

// Receive ring configuration (type 2): 48 bytes. The host ring is an array
// of 64-bit buffer addresses; the write-index word lies in host memory too.
struct RingCfg {
  uint8_t rings = 1;
  uint64_t idx_addr = 0;
  uint64_t ring_addr = 0;
  uint16_t ring_len = 0;
  uint16_t buf_size = 0;
  uint16_t enables = 0;     // 10 bits
  uint8_t components = 0;   // 6 bits
  uint16_t init_idx = 0;
  uint16_t offsets[10] = {};  // by part number
};
inline Bytes build_ring_cfg(const RingCfg& c) {
  Bytes b;
  put32(b, 2u | (uint32_t)c.rings << 8);
  put32(b, (uint32_t)c.idx_addr);
  put32(b, (uint32_t)(c.idx_addr >> 32));
  put32(b, (uint32_t)c.ring_addr);
  put32(b, (uint32_t)(c.ring_addr >> 32));
  put32(b, c.ring_len | (uint32_t)c.buf_size << 16);
  put32(b, (c.enables & 0x3ffu) | (uint32_t)(c.components & 0x3f) << 10 | (uint32_t)c.init_idx << 16);
  for (int part = 8; part >= 0; part -= 2) put32(b, c.offsets[part] | (uint32_t)c.offsets[part + 1] << 16);
  return b;
}

// Statistics request (type 3): 20 bytes.
inline Bytes build_stats_req(uint32_t mask, uint32_t reset, uint64_t cookie, uint32_t cfg = 0xff000000u) {
  Bytes b;
  put32(b, 3u | (mask & 0xffffff) << 8);
  put32(b, (reset & 0xffffff) << 8);
  put32(b, cfg);
  put32(b, (uint32_t)cookie);
  put32(b, (uint32_t)(cookie >> 32));
  return b;
}
// Sync (type 4): sync number in byte 1.
inline Bytes build_sync(uint8_t num) { return {4, num, 0, 0}; }
// Aggregation (type 5): A-MPDU limit in bits 8-15, second limit in bits 16-20.
inline Bytes build_aggr_cfg(uint8_t ampdu, uint8_t b_limit) {
  Bytes b;
  put32(b, 5u | (uint32_t)ampdu << 8 | (uint32_t)(b_limit & 0x1f) << 16);
  return b;
}
// Receive flow steering (type 15): enable bit 8, threshold bits 16-23.
inline Bytes build_rfs_cfg(bool enable, uint8_t threshold) {
  Bytes b;
  put32(b, 15u | (enable ? 1u << 8 : 0) | (uint32_t)threshold << 16);
  return b;
}

// ---- T2H parsers ----------------------------------------------------------------------

// Type 0: version (the word 0x37b00 carries major 3, minor 0x7b).
struct Version {
  uint8_t major, minor;
};
inline std::optional<Version> parse_version(const Bytes& m) {
  if (m.size() < 4 || m[0] != 0) return std::nullopt;
  return Version{m[2], m[1]};
}

// Type 3: peer map, 12 bytes; type 4: peer unmap, 4 bytes.
struct PeerMap {
  bool map;
  uint8_t vdev_id;
  uint16_t peer_id;
  uint8_t mac[6];
};
inline std::optional<PeerMap> parse_peer_map(const Bytes& m) {
  if (m.size() >= 12 && m[0] == 3) {
    PeerMap p{true, m[1], get16(&m[2]), {}};
    for (int i = 0; i < 6; ++i) p.mac[i] = m[4 + i];
    return p;
  }
  if (m.size() >= 4 && m[0] == 4) return PeerMap{false, m[1], get16(&m[2]), {}};
  return std::nullopt;
}

// Types 7 and 13: transmit completion, ids (and 12-byte records).
struct TxCompl {
  uint8_t type, subkind, status;
  std::vector<uint16_t> ids;
  std::vector<Bytes> records;
};
inline std::optional<TxCompl> parse_tx_compl(const Bytes& m) {
  if (m.size() < 4 || (m[0] != 7 && m[0] != 13)) return std::nullopt;
  const uint32_t w = get32(m.data());
  TxCompl c{m[0], (uint8_t)((w >> 8) & 7), (uint8_t)((w >> 11) & 0xf), {}, {}};
  const uint32_t n = (w >> 16) & 0xff;
  const size_t ids_end = 4 + 2 * (n + (n & 1));
  if (m.size() < ids_end) return std::nullopt;
  for (uint32_t i = 0; i < n; ++i) c.ids.push_back(get16(&m[4 + 2 * i]));
  if (w & (1u << 29)) {
    if (m.size() < ids_end + 12 * n) return std::nullopt;
    for (uint32_t i = 0; i < n; ++i) c.records.emplace_back(m.begin() + ids_end + 12 * i, m.begin() + ids_end + 12 * i + 12);
  }
  return c;
}

// Type 9: statistics, the cookie and one section per type.
struct StatsSection {
  uint8_t type, status;
  Bytes data;
};
struct Stats {
  uint64_t cookie;
  std::vector<StatsSection> sections;
};
inline std::optional<Stats> parse_stats(const Bytes& m) {
  if (m.size() < 12 || m[0] != 9) return std::nullopt;
  Stats s{get32(&m[4]) | (uint64_t)get32(&m[8]) << 32, {}};
  size_t off = 12;
  while (off + 4 <= m.size()) {
    const uint32_t h = get32(&m[off]);
    const uint32_t len = h >> 16;
    off += 4;
    if (off + len > m.size()) return std::nullopt;
    s.sections.push_back({(uint8_t)(h & 0x1f), (uint8_t)((h >> 5) & 3), Bytes(m.begin() + off, m.begin() + off + len)});
    off += (len + 3) & ~3u;
  }
  return s;
}

// Type 11: security indication, 28 bytes.
struct SecInd {
  uint8_t sec_type;
  bool unicast;
  uint16_t peer_id;
  uint32_t v1, v2;
  Bytes key;
};
inline std::optional<SecInd> parse_sec_ind(const Bytes& m) {
  if (m.size() < 28 || m[0] != 11) return std::nullopt;
  const uint32_t w = get32(m.data());
  return SecInd{(uint8_t)((w >> 8) & 0x7f), ((w >> 15) & 1) != 0, (uint16_t)(w >> 16), get32(&m[4]), get32(&m[8]),
                Bytes(m.begin() + 12, m.begin() + 28)};
}

// Type 18: in-order receive indication, one 12-byte record per MSDU.
struct RxMsdu {
  uint64_t paddr;
  uint16_t len;
  uint8_t flags;
  bool marked;
};
struct RxInd {
  uint8_t tid;
  bool frag;
  uint16_t peer_id;
  uint8_t vdev_id;
  uint8_t flow_byte;   // flow in bits 6-7, sequence number in bits 0-5 with flow steering
  std::vector<RxMsdu> msdus;
};
inline std::optional<RxInd> parse_rx_ind(const Bytes& m) {
  if (m.size() < 8 || m[0] != 18) return std::nullopt;
  const uint32_t w0 = get32(m.data()), w1 = get32(&m[4]);
  RxInd r{(uint8_t)((w0 >> 8) & 0x1f), ((w0 >> 14) & 1) != 0, (uint16_t)(w0 >> 16), (uint8_t)w1, (uint8_t)(w1 >> 8), {}};
  const uint32_t n = w1 >> 16;
  if (m.size() < 8 + 12 * (size_t)n) return std::nullopt;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = &m[8 + 12 * i];
    const uint32_t lf = get32(p + 8);
    r.msdus.push_back({get32(p) | (uint64_t)get32(p + 4) << 32, (uint16_t)(lf & 0x3fff), (uint8_t)(lf >> 16),
                       ((lf >> 30) & 1) != 0});
  }
  return r;
}

// Types 24 and 25: transmit flow-pool map (records of 20 bytes: flow type,
// flow id, pool id, pool size, a zero word) and unmap (one of 12: flow
// type, flow id, pool id; pool size 0 in `pools`).
struct FlowPoolRec {
  uint32_t flow_type, flow_id, pool_id, pool_size;
};
struct FlowPool {
  bool map;
  std::vector<Bytes> records;
  std::vector<FlowPoolRec> pools;
};
inline std::optional<FlowPool> parse_flow_pool(const Bytes& m) {
  if (m.size() < 4) return std::nullopt;
  if (m[0] == 24) {
    const uint32_t n = m[1];
    if (m.size() < 4 + 20 * (size_t)n) return std::nullopt;
    FlowPool f{true, {}, {}};
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* r = &m[4 + 20 * i];
      f.records.emplace_back(r, r + 20);
      f.pools.push_back({get32(r), get32(r + 4), get32(r + 8), get32(r + 12)});
    }
    return f;
  }
  if (m[0] == 25 && m.size() >= 16)
    return FlowPool{false, {Bytes(m.begin() + 4, m.begin() + 16)}, {{get32(&m[4]), get32(&m[8]), get32(&m[12]), 0}}};
  return std::nullopt;
}

// Type 37: a transmitted frame handed back, 24-byte header then the frame.
struct TxDeliver {
  uint16_t frame_len;
  Bytes frame;
};
inline std::optional<TxDeliver> parse_tx_deliver(const Bytes& m) {
  if (m.size() < 24 || m[0] != 37) return std::nullopt;
  const uint16_t len = (uint16_t)((get32(&m[20]) >> 4) & 0xffff);
  if (m.size() < 24 + (size_t)len) return std::nullopt;
  return TxDeliver{len, Bytes(m.begin() + 24, m.begin() + 24 + len)};
}

}  // namespace htt_host
