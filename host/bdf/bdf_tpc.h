// Host side of the board's transmit-power sections: the per-rate target
// tables, the CTL (conformance test limit) section, the version-1 SAR block,
// and the host's own computation of the power the firmware gives one rate
// of a channel (the answer of the rate-power query 0x1d019), from the
// limit rules the board data defines:
//
//   range limits   P = min(requested, 63, 2 x reg power + min(2 x antenna
//                  gain - board antenna gain, 0)); one chain P, two chains
//                  P - 6 (never below 0)
//   target         the rate's byte of the band's target table
//   CTL            the first CTL entry of the class, chain count, stream
//                  count, mode bit and domain; its power at an edge equal to
//                  the class frequency, or the band-edge power of the edge
//                  below it (bit 7); 63 otherwise
//   SAR            version 1: the result row of each enabled chain's SAR
//                  index, the group of the rate, the combined column
//
//   reset power    the power a reset programs for its channel: the largest
//                  of the reference rates' powers (6 Mbps; on 2 GHz also
//                  1 Mbps CCK; HT20 MCS 0 for phy modes 4 and 5, HT40 MCS 0
//                  for 6 and 7) plus the multi-chain gain (+6 for two
//                  chains), at most the power the reset asks for
//
// Written from the section layouts and those rules, independently of the
// firmware's readers; it covers what the builder writes (no temperature
// or NF windows, no power offset, no forced power, no memory DPD; on
// 2 GHz only the targets and range limits, no CTL or SAR).
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "bdf/bdf_image.h"

namespace host::bdf {

constexpr uint32_t kTarget2g = 11232, kTarget5g = 11488, kTargetBytes = 119;
constexpr uint32_t kModalAntennaGain = 32;
constexpr uint32_t kCtlSection = 12264;
constexpr uint32_t kSar2gBins = 17554, kSar5gBins = 17558, kSarWideBins = 17563, kSarDomains = 17565;
constexpr uint32_t kSar2gTables = 17568, kSar5gTables = 18144;

// The CTL classes' tables, offsets from the start of the section.
enum class CtlTable { Cck2g, Ofdm20_2g, Ht40_2g, Ofdm5g, Ht20_5g, Ht40_5g, Vht80_5g };
struct CtlLayout {
  uint32_t entries, count, edges, nedges, powers;
};
inline CtlLayout ctl_layout(CtlTable t) {
  switch (t) {
    case CtlTable::Cck2g: return {0, 6, 36, 14, 52};
    case CtlTable::Ofdm20_2g: return {136, 21, 262, 14, 276};
    case CtlTable::Ht40_2g: return {572, 12, 644, 9, 656};
    case CtlTable::Ofdm5g: return {1020, 9, 1074, 29, 1104};
    case CtlTable::Ht20_5g: return {1368, 12, 1440, 29, 1472};
    case CtlTable::Ht40_5g: return {1820, 12, 1892, 22, 1916};
    case CtlTable::Vht80_5g: return {2180, 12, 2252, 16, 2268};
  }
  return {};
}

// One CTL entry: class code, mode bit, domain, chain-count and stream-count
// masks, and its power byte per edge (bit 7: band edge; missing edges 0).
struct CtlEntry {
  uint8_t cls = 0, mode = 0, domain = 0;
  uint16_t chains = 0, streams = 0;
  std::vector<uint8_t> powers;
};
// A class table: its edges in MHz (ascending; the unused edges read 0xFF,
// above every channel) and its entries in list order.
struct CtlList {
  std::vector<uint32_t> edges_mhz;
  std::vector<CtlEntry> entries;
};

// The version-1 SAR block. Cells are {chain 0, chain 1, chain 0 with two
// chains, chain 1 with two chains}.
struct Sar1 {
  uint8_t flags = 0;
  std::array<uint32_t, 5> bins5g_mhz{};      // channel-centre bins, ascending
  std::array<uint32_t, 2> wide_mhz{};        // the 160 MHz group's bins
  std::array<uint8_t, 3> domains{};          // CTL domain of each table set
  // [domain][sub-table][group 0-2][bin 0-4] and the wide group [domain][sub-table][bin 0-1].
  std::array<std::array<std::array<std::array<std::array<uint8_t, 4>, 5>, 3>, 4>, 3> cells5g{};
  std::array<std::array<std::array<std::array<uint8_t, 4>, 2>, 4>, 3> wide5g{};
};

// The 5 GHz power-control calibration: the pier list, a GLUT record
// (eight {gain byte, power byte} entries per chain, DAC gains at 32/33) and
// a detector record (ten {detector, power} pairs per chain, x = 0 ends)
// per pier, the gain steps, the ALUT low-range offset and highest index.
constexpr uint32_t kPiers5g = 6136, kGlut5g = 6168, kPdet5g = 7448, kGainSteps5g = 9690, kAlutOffset5g = 9705,
                   kHighIndex5g = 9706;
struct TpcCal {
  std::vector<uint32_t> piers_mhz;
  std::vector<std::array<uint8_t, 40>> glut, pdet;
  std::array<uint8_t, 15> gain_steps{};
  int8_t alut_offset = 0;
  uint8_t high_index = 0;
};

// The transmit-power sections of a board: the 5 GHz ones, and the 2 GHz
// target table and antenna gain (the builder leaves the other 2 GHz
// sections empty).
struct TpcBoard {
  std::array<int8_t, kTargetBytes> target2g{};
  int8_t antenna_gain2g = 0;                                     // modal +32
  bool with_cal = false;
  TpcCal cal;
  std::array<std::array<int8_t, kTargetBytes>, 3> target5g{};   // up to 5499, 5500-5744, above 5744 MHz
  int8_t antenna_gain5g = 0;                                     // modal +32
  std::map<CtlTable, CtlList> ctl;
  bool sar1 = false;
  Sar1 sar;
};

inline uint8_t bin5g(uint32_t mhz) { return (uint8_t)((mhz - 4800) / 5); }

// Writes the sections into an image made by build() and refreshes its checksum.
inline void write_tpc(std::vector<uint8_t>& f, const TpcBoard& b) {
  for (uint32_t i = 0; i < kTargetBytes; ++i) f.at(kTarget2g + i) = (uint8_t)b.target2g[i];
  f.at(kModal2g + kModalAntennaGain) = (uint8_t)b.antenna_gain2g;
  for (uint32_t t = 0; t < 3; ++t)
    for (uint32_t i = 0; i < kTargetBytes; ++i) f.at(kTarget5g + kTargetBytes * t + i) = (uint8_t)b.target5g[t][i];
  f.at(kModal5g + kModalAntennaGain) = (uint8_t)b.antenna_gain5g;
  for (const auto& [table, list] : b.ctl) {
    const CtlLayout l = ctl_layout(table);
    const uint32_t s = kCtlSection;
    for (uint32_t j = 0; j < l.nedges; ++j)
      f.at(s + l.edges + j) = j < list.edges_mhz.size() ? bin5g(list.edges_mhz[j]) : 0xFF;
    for (uint32_t k = 0; k < list.entries.size() && k < l.count; ++k) {
      const CtlEntry& e = list.entries[k];
      const uint32_t o = s + l.entries + 6 * k;
      f.at(o) = e.cls;
      f.at(o + 1) = (uint8_t)((e.mode & 1) | (e.domain & 0xF) << 1);
      put16(f, o + 2, e.chains);
      put16(f, o + 4, e.streams);
      for (uint32_t j = 0; j < l.nedges; ++j)
        f.at(s + l.powers + l.nedges * k + j) = j < e.powers.size() ? e.powers[j] : 0;
    }
  }
  if (b.with_cal) {
    const TpcCal& c = b.cal;
    for (uint32_t i = 0; i < 32; ++i) f.at(kPiers5g + i) = i < c.piers_mhz.size() ? bin5g(c.piers_mhz[i]) : 0xFF;
    for (uint32_t i = 0; i < c.glut.size() && i < 32; ++i)
      for (uint32_t j = 0; j < 40; ++j) f.at(kGlut5g + 40 * i + j) = c.glut[i][j];
    for (uint32_t i = 0; i < c.pdet.size() && i < 32; ++i)
      for (uint32_t j = 0; j < 40; ++j) f.at(kPdet5g + 40 * i + j) = c.pdet[i][j];
    for (uint32_t i = 0; i < 15; ++i) f.at(kGainSteps5g + i) = c.gain_steps[i];
    f.at(kAlutOffset5g) = (uint8_t)c.alut_offset;
    f.at(kHighIndex5g) = c.high_index;
  }
  if (b.sar1) {
    const Sar1& q = b.sar;
    f.at(kSarVersion) = 1;
    f.at(kSarFlags) = q.flags;
    for (uint32_t i = 0; i < 5; ++i) f.at(kSar5gBins + i) = bin5g(q.bins5g_mhz[i]);
    for (uint32_t i = 0; i < 2; ++i) f.at(kSarWideBins + i) = bin5g(q.wide_mhz[i]);
    f.at(kSarDomains) = q.domains[0];
    f.at(kSarDomains + 1) = q.domains[1];
    f.at(kSarDomains + 2) = q.domains[2];
    for (uint32_t d = 0; d < 3; ++d)
      for (uint32_t s = 0; s < 4; ++s) {
        const uint32_t base = kSar5gTables + 272 * d + 68 * s;
        for (uint32_t g = 0; g < 3; ++g)
          for (uint32_t n = 0; n < 5; ++n)
            for (uint32_t c = 0; c < 4; ++c) f.at(base + 20 * g + 4 * n + c) = q.cells5g[d][s][g][n][c];
        for (uint32_t n = 0; n < 2; ++n)
          for (uint32_t c = 0; c < 4; ++c) f.at(base + 60 + 4 * n + c) = q.wide5g[d][s][n][c];
      }
  }
  refresh_checksum(f);
}

// ---- the host's rate-power computation ---------------------------------------------------

// The channel and state a rate power is computed for (5 GHz).
struct TpcChannel {
  uint32_t mhz = 5180, centre = 5180, centre40 = 5180;
  uint32_t bandwidth = 20;           // 20, 40 or 80 MHz
  uint32_t reg_power = 0;            // the channel's regulatory power byte
  uint32_t antenna_gain = 0;         // the channel's maximum antenna gain byte
  uint32_t requested = 63;           // the power the reset asks for
  uint8_t ctl_group = 0;             // the band's CTL group byte (0xE0: none given)
  uint32_t tx_chains = 3;            // transmit chain mask
  std::array<bool, 2> sar_enabled{};
  std::array<uint8_t, 2> sar_index{0xFE, 0xFE};
};

// The rate index of a phy mode, stream count and MCS; 129: no rate.
inline uint32_t rate_index(uint32_t mode, uint32_t streams, uint32_t mcs) {
  static const uint32_t legacy[12] = {3, 2, 1, 0, 7, 11, 6, 10, 5, 9, 4, 8};
  static const uint32_t one[12] = {12, 12, 28, 28, 44, 64, 84, 44, 64, 84, 129, 129};
  static const uint32_t two[12] = {20, 20, 36, 36, 54, 74, 94, 54, 74, 94, 129, 129};
  if (mode <= 3) return mcs <= 11 ? legacy[mcs] : 129;
  if (mode > 15) return 129;
  const uint32_t base = streams == 1 ? one[mode - 4] : streams == 2 ? two[mode - 4] : 0;
  return base == 129 ? 129 : base + mcs;
}

// Streams of a rate index.
inline uint32_t rate_streams(uint32_t r) {
  if ((r >= 20 && r <= 27) || (r >= 36 && r <= 43) || (r >= 54 && r <= 63) || (r >= 74 && r <= 83) ||
      (r >= 94 && r <= 103))
    return 2;
  return 1;
}

// The target byte of a rate index in a 119-byte table; -1: none there.
inline int target_byte(uint32_t r) {
  if (r <= 3) return (int)(3 - r);   // CCK: bytes 0-3 hold rates 3, 2, 1, 0
  static const uint32_t ofdm[8] = {7, 11, 6, 10, 5, 9, 4, 8};
  for (uint32_t i = 0; i < 8; ++i)
    if (ofdm[i] == r) return (int)(4 + i);
  if (r >= 12 && r <= 103) return (int)r;
  if (r == 128) return 118;
  return -1;
}

// The CTL limit of one class frequency: 0..63.
inline int32_t ctl_limit(const TpcBoard& b, CtlTable t, uint32_t cls, uint32_t f, uint32_t domain, uint32_t chains,
                         uint32_t streams, uint32_t mode) {
  const auto it = b.ctl.find(t);
  if (it == b.ctl.end()) return 63;
  const CtlList& l = it->second;
  const CtlLayout lay = ctl_layout(t);
  const CtlEntry* e = nullptr;
  for (uint32_t k = 0; k < l.entries.size() && k < lay.count; ++k) {
    const CtlEntry& c = l.entries[k];
    if (c.cls == cls && (c.chains & chains) && (c.streams & streams) && c.mode == mode && c.domain == domain) {
      e = &c;
      break;
    }
  }
  if (!e) return 63;
  std::vector<uint32_t> edges(lay.nedges);
  for (uint32_t j = 0; j < lay.nedges; ++j)
    edges[j] = j < l.edges_mhz.size() ? 4800 + 5 * bin5g(l.edges_mhz[j]) : 4800 + 5 * 255;
  const auto power = [&](uint32_t j) -> uint8_t { return j < e->powers.size() ? e->powers[j] : 0; };
  for (uint32_t j = 0; j < lay.nedges; ++j) {
    if (edges[j] == f) return power(j) & 0x7F;
    if (edges[j] > f) {
      if (j > 0 && edges[j - 1] < f && (power(j - 1) & 0x80)) return power(j - 1) & 0x7F;
      return 63;
    }
  }
  return (power(lay.nedges - 1) & 0x80) ? (power(lay.nedges - 1) & 0x7F) : 63;
}

// The version-1 SAR group value of a row (SAR index) for a chain column.
inline uint8_t sar1_value(const TpcBoard& b, const TpcChannel& c, uint32_t row, uint32_t group, uint32_t col) {
  const Sar1& q = b.sar;
  uint32_t domain = 0;
  for (uint32_t i = 0; i < 3; ++i)
    if (q.domains[i] == (uint32_t)(c.ctl_group >> 4)) {
      domain = i;
      break;
    }
  const uint32_t sub = row;   // four rows: sub-table = row, domain of the CTL group
  const uint32_t chbin = bin5g(c.centre);
  const auto bin_of = [&](const uint32_t* bins, uint32_t n) {
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i)
      if (bin5g(bins[i]) <= chbin) k = i;
    return k;
  };
  const std::array<uint8_t, 4>& cell = group < 3 ? q.cells5g[domain][sub][group][bin_of(q.bins5g_mhz.data(), 5)]
                                                 : q.wide5g[domain][sub][bin_of(q.wide_mhz.data(), 2)];
  uint8_t v[3] = {cell[0], cell[1], cell[2]};
  if (c.tx_chains == 3 && (q.flags & 4)) {
    v[0] = cell[2];
    v[1] = cell[3];
    v[2] = (q.flags & 2) ? std::max(cell[2], cell[3]) : std::min(cell[2], cell[3]);
  }
  return v[col];
}

// The power the firmware reports for rate index r of a 5 GHz channel (mode
// bit m), half dB. Covers rate indexes 4-103.
inline int32_t rate_power(const TpcBoard& b, const TpcChannel& c, uint32_t r, uint32_t m) {
  // Range limits.
  const int32_t G = b.antenna_gain5g, R = 2 * (int32_t)c.reg_power, A = 2 * (int32_t)c.antenna_gain;
  const int32_t P = std::min<int32_t>({(int32_t)c.requested, 63, R + std::min(A - G, 0)});
  const int32_t limit[2] = {std::max(0, P), std::max(0, P - 6)};
  // The target: ranges 0 and 2 by the primary, 3 by the 40 MHz centre, 4 by the centre.
  const uint32_t range_f = r >= 84 ? c.centre : (r >= 28 && r <= 43) || (r >= 64 && r <= 83) ? c.centre40 : c.mhz;
  const uint32_t tsub = range_f <= 5499 ? 0 : range_f <= 5744 ? 1 : 2;
  const int tb = target_byte(r);
  int32_t t = tb < 0 ? 0 : (uint8_t)b.target5g[tsub][(uint32_t)tb];
  const uint32_t n = (uint32_t)__builtin_popcount(c.tx_chains & 3);
  const uint32_t s = rate_streams(r);
  t = std::min(t, limit[n - 1]);
  // CTL of the rate's class.
  const uint32_t domain = c.ctl_group >> 4;
  if (domain != 0) {
    CtlTable table;
    uint32_t cls, f;
    if (r <= 11) table = CtlTable::Ofdm5g, cls = 0, f = c.mhz;
    else if ((r >= 12 && r <= 27) || (r >= 44 && r <= 63)) table = CtlTable::Ht20_5g, cls = 2, f = c.mhz;
    else if ((r >= 28 && r <= 43) || (r >= 64 && r <= 83)) table = CtlTable::Ht40_5g, cls = 3, f = c.centre40;
    else table = CtlTable::Vht80_5g, cls = 4, f = c.centre;
    const uint32_t mode = (m && s == 1) ? 1 : 0;
    int32_t v = 63;
    const uint32_t domains[3] = {1, 4, 3};
    if (domain == 14)
      for (uint32_t d : domains) v = std::min(v, ctl_limit(b, table, cls, f, d, n == 1 ? 1 : 2, 1u << (s - 1), mode));
    else
      v = ctl_limit(b, table, cls, f, domain, n == 1 ? 1 : 2, 1u << (s - 1), mode);
    if (v > 62) v = 63;
    t = std::min(t, v);
  }
  // Version-1 SAR.
  if (b.sar1) {
    const uint32_t ch = c.tx_chains & 3;
    const bool on = ch == 3 ? c.sar_enabled[0] && c.sar_enabled[1] : ch == 1 ? c.sar_enabled[0] : c.sar_enabled[1];
    if (on) {
      const uint32_t g = (r >= 28 && r <= 43) || (r >= 64 && r <= 83) ? 1
                         : r >= 84 && r <= 103                         ? 2
                         : r >= 104 && r <= 123                        ? 3
                                                                       : 0;
      const uint32_t col = ch - 1;
      int32_t v;
      if (ch == 3)
        v = std::min(sar1_value(b, c, c.sar_index[0], g, col), sar1_value(b, c, c.sar_index[1], g, col));
      else
        v = sar1_value(b, c, c.sar_index[ch == 1 ? 0 : 1], g, col);
      t = std::min(t, v);
    }
  }
  return t;
}

// The power of rate index r of a 2.4 GHz channel, half dB: the target
// limited by the range limits (no CTL or SAR).
inline int32_t rate_power_2g(const TpcBoard& b, const TpcChannel& c, uint32_t r) {
  const int32_t G = b.antenna_gain2g, R = 2 * (int32_t)c.reg_power, A = 2 * (int32_t)c.antenna_gain;
  const int32_t P = std::min<int32_t>({(int32_t)c.requested, 63, R + std::min(A - G, 0)});
  const int32_t limit[2] = {std::max(0, P), std::max(0, P - 6)};
  const int tb = target_byte(r);
  const int32_t t = tb < 0 ? 0 : (uint8_t)b.target2g[(uint32_t)tb];
  const uint32_t n = (uint32_t)__builtin_popcount(c.tx_chains & 3);
  return std::min(t, limit[n - 1]);
}

// The power a reset programs for its channel (phy mode `mode`), half dB.
inline int32_t reset_power(const TpcBoard& b, const TpcChannel& c, uint32_t mode) {
  const bool g2 = c.mhz < 4800;
  const auto at = [&](uint32_t r) { return g2 ? rate_power_2g(b, c, r) : rate_power(b, c, r, 0); };
  int32_t m = at(7);
  if (g2) m = std::max(m, at(3));
  if (mode == 6 || mode == 7) m = std::max(m, at(28));
  if (mode == 4 || mode == 5) m = std::max(m, at(12));
  if (__builtin_popcount(c.tx_chains & 3) == 2) m += 6;
  return std::min<int32_t>({63, (int32_t)c.requested, m});
}

}  // namespace host::bdf
