// Board-data transmit power operations: the limit evaluation of a channel
// (range limits and targets, CTL edge limits per domain, the 160 MHz CTL
// store, the SAR version-1 result rows and the per-chain SAR registers), the
// transmit power setting, the temperature and rate-group offsets, the power
// caps, the SAR limit rows, the receive frequency group and the ranging
// delays of a measurement.
#include "halphy/device/comDev_bdf.h"

#include <string.h>

#include "halphy/cal/halphy_cal.h"
#include "halphy/chip/kelvra_bdf.h"
#include "halphy/chip/kelvra_phy.h"
#include "halphy/halphy_bdf_tpc.h"
#include "halphy/halphy_regs.h"
#include "halphy/halphy_rfa.h"
#include "halphy/halphy_tpc.h"
#include "halphy/halphy_whal.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg_write.h"

// Turns the board image, the channel and the host's settings into power limits, rate targets,
// noise figures and ranging delays. SetTransmitPower is the main path: it either runs the limit
// evaluation, which fills the phy's power record, the CTL tables and the SAR rows, or writes one
// forced power into the record. It then derives the phy's power from a few reference rates and
// shifts the record by the calibration adjustment. State is shared through halphy_bdf_ctx and
// per-phy arrays, so the band flag left by a power setting is what the temperature adjustment
// later reads. The other operations are mostly lookups at fixed offsets in the image, which has to
// be loaded first.
CMNOS_ASSERT_FILE("comDev_bdf");

namespace {
// The large values are byte offsets from the start of the board image and must match its layout.
// The offsets in kCtl2g and kCtl5g differ: they count from the start of the CTL section, wherever
// that lies.
enum : uint32_t {
  SET_TX_POWER_ASSERT_LINE = 2294,
  RANGES = 6,
  RANGE_LIST_ABSENT = 255,
  MODAL_ANT_GAIN = 32,
  POWER_OFFSET_2G = 9540,
  POWER_OFFSET_5G = 9708,
  POWER_OFFSET_FLAG = 1u << 3,  // board byte 36
  TWO_CHAIN_BACKOFF = 6,
  TARGETS_2G = 11232,
  TARGETS_5G = 11488,
  TARGETS_5G_STEP = 119,
  TARGETS_5G_MID = 5500,
  TARGETS_5G_HIGH = 5745,
  NF_WINDOW_2G = 11351,
  NF_WINDOW_5G = 11845,
  RATE_GROUP_OFFSETS_SEL = 9712,
  RATE_GROUP_OFFSETS = 9752,
  SAR_V0_ROWS = 15700,
  SAR_V0_MAX_INDEX = 4,
  SAR_V1_FLAGS_EXT = 1u << 0,
  SAR_V1_FLAGS_MAX = 1u << 1,
  SAR_V1_FLAGS_TWO_CHAIN = 1u << 2,
  SAR_V1_BINS_2G = 17554,
  SAR_V1_BINS_5G = 17558,
  SAR_V1_BINS_WIDE = 17563,
  SAR_V1_DOMAINS = 17565,
  SAR_V1_TABLES_2G = 17568,
  SAR_V1_TABLES_5G = 18144,
  CTL_SECTION = 12264,
  CTL_DL_SECTION = 12,   // byte of the CTL download where its section starts
  CTL_DL_FLAG = 5,       // byte of the CTL download: 1 when it carries a section
  CTL_SECTION_BYTES = 2628 + 6 * 6 + 6 + 6 * 6,
  CTL_DOMAIN_NONE = 14,  // CTL group 0xE0
  CTL_CLASS_SUBST = 7,
  MHZ_2G_BASE = 2300,
  MHZ_5G_BASE = 4800,
  RTT_SECTION_A = 16012,
  RTT_SECTION_B = 16844,
  RTT_2G_ADD = 60000,
  RTT_SCALE = 100,
};
// Bit m is set when phy mode m counts as 5 GHz; modes 16 and up fail the range test in is_5g_mode
// before the shift.
constexpr uint32_t kModes5g = 0xc751;
// Indexed by the number of transmit chains, 0 to 4. The caller masks the chain mask to four bits
// before counting, which keeps the index inside the table.
constexpr uint32_t kMultiChainGain[5] = {0, 0, 6, 10, 12};

uint8_t* img(void) { return halphy_bdf_ctx.board_data; }
int32_t s8(uint8_t b) { return (int8_t)b; }
int32_t imin(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t imax(int32_t a, int32_t b) { return a > b ? a : b; }
bool is_5g_mode(uint32_t m) { return m < 16 && ((kModes5g >> m) & 1); }
bool chan_is_2g(const halphy_channel* c) { return c->mhz < MHZ_5G_BASE; }
const uint8_t* modal(uint32_t is2g) { return img() + (is2g ? HALPHY_BDF_MODAL_2G_OFFSET : HALPHY_BDF_MODAL_5G_OFFSET); }
// A null phy reads the masks of phy 0, as rx_mask does.
uint32_t tx_mask(const halphy_phy_handle* phy) {
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(phy ? phy->phy_id : 0, &tx, &rx);
  return tx;
}

// ---- targets and range limits

// The target table of a 5 GHz frequency.
uint32_t targets_5g(uint32_t f) {
  // The bounds belong to the upper table: 5495 uses the first table, 5500 the second and 5745 the
  // third, 238 bytes after the first.
  if (f < TARGETS_5G_MID) return TARGETS_5G;
  if (f < TARGETS_5G_HIGH) return TARGETS_5G + TARGETS_5G_STEP;
  return TARGETS_5G + 2 * TARGETS_5G_STEP;
}

// One run copies count bytes from first_byte of the target table to rates first_rix onward, when
// the range being filled equals range. The run {2, 12, 16, 12} sends bytes 12 to 27 to rates 12 to
// 27 in range 2, while {1, 114, 1, 124} sends byte 114 to rate 124.
struct target_run {
  uint8_t range, first_byte, count, first_rix;
};
// Runs of table bytes that fill consecutive rate indices.
constexpr target_run kRuns[] = {
    {2, 12, 16, 12}, {3, 28, 16, 28}, {2, 44, 20, 44}, {3, 64, 20, 64}, {4, 84, 20, 84},
    {1, 114, 1, 124}, {3, 115, 1, 125}, {1, 116, 1, 126}, {3, 117, 1, 127}, {0, 118, 1, 128},
};
// Position is the table byte and value is the rate index, so the CCK bytes land in reverse: byte 0
// goes to rate 3.
constexpr uint8_t kCckRix[4] = {3, 2, 1, 0};
// Same scheme for the eight bytes after the CCK ones: byte 4 goes to rate 7 and byte 5 to rate 11.
constexpr uint8_t kOfdmRix[8] = {7, 11, 6, 10, 5, 9, 4, 8};

// Fills the part of the rate targets that belongs to range r. The six ranges write disjoint sets
// of rates, so a full set of targets takes one call per range.
void fill_targets(uint8_t* rec, const halphy_channel* chan, uint32_t r, bool is2g) {
  const uint8_t* im = img();
  uint16_t sub[HALPHY_SUBCHAN_CENTERS] = {};
  halphy_phy_GetSubChanCenters(chan, sub);
  // The frequency that picks the 5 GHz table follows the width of the range: the channel frequency
  // up to range 2, the 40 MHz centre for range 3 and the first segment centre above that. A wide
  // channel can therefore take its ranges from different tables.
  const uint32_t f = r <= 2 ? chan->mhz : r == 3 ? sub[3] : chan->band_center_freq1;
  const uint8_t* t = im + (is2g ? (uint32_t)TARGETS_2G : targets_5g(f));
  // Table bytes are signed, and each rate occupies two bytes in the record.
  auto put = [&](uint32_t rix, uint8_t b) { halphy_bdf_rec_put(rec, HALPHY_BDF_REC_TARGETS + 2 * rix, s8(b)); };
  if (r == 1)
    for (uint32_t i = 0; i < 4; ++i) put(kCckRix[i], t[i]);
  if (r == 0)
    for (uint32_t i = 0; i < 8; ++i) put(kOfdmRix[i], t[4 + i]);
  if (r == 5) {
    // 160 MHz: the smaller of the tables of the two 80 MHz segments.
    const uint32_t f2 = chan->band_center_freq2 ? chan->band_center_freq2 : chan->band_center_freq1;
    // With no second centre, f2 equals the first one, both pointers match and the minimum changes
    // nothing. With centres 5530 and 5775 the second and third tables are compared rate by rate.
    const uint8_t* t2 = im + (is2g ? (uint32_t)TARGETS_2G : targets_5g(f2));
    for (uint32_t i = 104; i <= 113; ++i) put(i, (uint8_t)imin(s8(t[i]), s8(t2[i])));
  }
  for (const target_run& run : kRuns)
    if (run.range == r)
      for (uint32_t i = 0; i < run.count; ++i) put(run.first_rix + i, t[run.first_byte + i]);
}

// Row 0 of a host backoff table: two bytes per CTL group.
uint32_t host_group(uint8_t ctl) {
  // The high nibble of the CTL group byte picks the column pair: 0x40 gives 1, and a nibble
  // without a case of its own shares pair 3.
  switch (ctl >> 4) {
    case 0x1: return 0;
    case 0x4: return 1;
    case 0x3: return 2;
    default: return 3;
  }
}
}  // namespace

void halphy_bdf_device_CtlRangeLimits(halphy_phy_handle* phy, const halphy_channel* chan, uint8_t* rec, uint32_t limit,
                                      uint32_t r) {
  const bool is2g = chan_is_2g(chan);
  const uint8_t* im = img();
  // The context's antenna gain can raise the board's value but not lower it, because the larger of
  // the two is used.
  const int32_t over = s8(is2g ? halphy_bdf_ctx.ant_gain_2g : halphy_bdf_ctx.ant_gain_5g);
  const int32_t g = imax(s8(modal(is2g)[MODAL_ANT_GAIN]), over);
  // Power and antenna gain from the channel are doubled here to reach the unit of the record's
  // limits.
  const int32_t reg = 2 * (int32_t)chan->max_power;
  const int32_t ant = 2 * (int32_t)chan->max_antenna_gain;
  const uint8_t ctl = halphy_bdf_GetCtlGroupByte(is2g ? 1 : 0);
  halphy_bdf_rec_put(rec, HALPHY_BDF_REC_ANT_LIMIT, ant);
  halphy_bdf_rec_put(rec, HALPHY_BDF_REC_REG_POWER, reg);
  halphy_bdf_rec_put(rec, HALPHY_BDF_REC_ANT_GAIN, g);
  rec[HALPHY_BDF_REC_CTL_GROUP] = ctl;
  rec[HALPHY_BDF_REC_ENTRIES] = 3;
  // The floor is zero unless the board flag is set; then it drops below zero by a quarter of the
  // offset byte, rounded down, so a byte of 22 gives -5.
  const int32_t lower =
      (im[HALPHY_BDF_COMMON_FLAGS_OFFSET] & POWER_OFFSET_FLAG) ? -(int32_t)(im[is2g ? POWER_OFFSET_2G : POWER_OFFSET_5G] / 4) : 0;
  const int32_t cap = halphy_bdf_power_cap[halphy_bdf_phy_slot(phy)][is2g ? 1 : 0];
  // Antenna gain above the permitted gain is taken off the regulatory power, while gain below it
  // earns nothing. With reg 60, ant 12 and g 16 the result is 56, provided limit and cap are
  // higher; the chain limits then become 56 and 50.
  const int32_t p = imin(imin((int32_t)limit, cap), reg + imin(ant - g, 0));
  const int32_t l0 = imax(lower, p), l1 = imax(lower, p - TWO_CHAIN_BACKOFF);
  halphy_bdf_rec_put(rec, HALPHY_BDF_REC_CHAIN_LIMIT, l0);
  halphy_bdf_rec_put(rec, HALPHY_BDF_REC_CHAIN_LIMIT + 2, l1);
  // The table holds two bytes per group, so group index 1 reads column 3.
  const uint32_t col = 2 * host_group(ctl) + 1;  // the two-chain column of the group
  for (uint32_t k = 0; k < 2; ++k) {
    const int32_t v = s8(halphy_bdf_host_gain_table[k][col]);
    int32_t res = l1;
    // A zero table byte means no backoff and leaves l1 as it is. Otherwise unused antenna
    // allowance absorbs part of the backoff: with l1 50, ant 12, g 8 and v 6, four of the six are
    // absorbed and the limit is 48. With ant equal to g it would be 44.
    if (v) res = imax(0, l1 + (ant > g ? imin(ant - g - v, 0) : -v));
    halphy_bdf_rec_put(rec, k ? HALPHY_BDF_REC_LIMIT_B : HALPHY_BDF_REC_LIMIT_A, res);
  }
  const uint16_t* list = is2g ? halphy_bdf_ctx.range_list_2g : halphy_bdf_ctx.range_list_5g;
  // The limits above do not depend on r and are already stored at this point. A range marked
  // absent just keeps whatever targets the record held before; a null list marks nothing absent.
  if (list && list[r] == RANGE_LIST_ABSENT) return;
  fill_targets(rec, chan, r, is2g);
}

// ---- CTL edges

namespace {
// Describes where one rate class lives in the CTL section: n_entries selector records of 6 bytes,
// n_edges frequency bytes shared by all of them, and a power matrix with one row of n_edges bytes
// per entry. The code is what a selector record must carry to belong to the class.
struct ctl_class {
  uint16_t entries, n_entries, edges, n_edges, powers, subst;  // subst 0: none
  uint8_t code;
};
// 2 GHz: CCK, OFDM, 20 MHz, 40 MHz.
constexpr ctl_class kCtl2g[4] = {
    {0, 6, 36, 14, 52, 0, 1}, {136, 21, 262, 14, 276, 0, 0}, {136, 21, 262, 14, 276, 0, 2}, {572, 12, 644, 9, 656, 0, 3}};
// 5 GHz: OFDM, 20, 40, 80, 160 MHz, 80+80 upper and lower.
constexpr ctl_class kCtl5g[7] = {{1020, 9, 1074, 29, 1104, 0, 0},   {1368, 12, 1440, 29, 1472, 0, 2},
                                 {1820, 12, 1892, 22, 1916, 0, 3},  {2180, 12, 2252, 16, 2268, 0, 4},
                                 {2628, 6, 2664, 6, 2672, 0, 6},    {2460, 6, 2502, 6, 2508, 2496, 8},
                                 {2544, 6, 2586, 6, 2592, 2580, 9}};

// The CTL section: the CTL download's when it carries one, else the board's.
const uint8_t* ctl_section(void) {
  // The returned pointer lasts no longer than the buffer it points into, and the choice is made
  // anew at each edge lookup.
  const uint8_t* dl = halphy_bdf_ctx.ctl_download;
  if (dl) {
    uint32_t size = 0;
    platform_ctl_bdf_if(&size);
    // The context points 4 bytes into the download.
    if (size >= CTL_DL_SECTION + CTL_SECTION_BYTES && dl[(uint32_t)CTL_DL_FLAG - (uint32_t)HALPHY_BDF_CTL_DL_SKIP] == 1)
      return dl + ((uint32_t)CTL_DL_SECTION - (uint32_t)HALPHY_BDF_CTL_DL_SKIP);
  }
  return img() + CTL_SECTION;
}

// Looks up the power of entry e at frequency f. Edges must be in ascending order, since the scan
// stops at the first one above f. An exact hit gives the low seven bits of its power byte. Between
// two edges the lower one applies if its bit 7 is set: for f 5200 with edges 5180 (byte 0xA8) and
// 5240 the result is 0x28, or 40. A clear bit 7, or f below the first edge, means no limit.
uint32_t edge_power(const ctl_class& c, const uint8_t* sec, uint32_t e, uint32_t f, bool is2g) {
  const uint8_t* edges = sec + c.edges;
  const uint8_t* pw = sec + c.powers + e * c.n_edges;
  auto mhz = [&](uint32_t i) -> uint32_t { return is2g ? MHZ_2G_BASE + edges[i] : MHZ_5G_BASE + 5u * edges[i]; };
  for (uint32_t i = 0; i < c.n_edges; ++i) {
    const uint32_t m = mhz(i);
    if (m == f) return pw[i] & 0x7f;
    if (m > f) {
      if (i > 0 && mhz(i - 1) < f && (pw[i - 1] & 0x80)) return pw[i - 1] & 0x7f;
      return HALPHY_BDF_NO_LIMIT;
    }
  }
  // Above the last edge, that edge's bit 7 decides whether its power carries on upward.
  if (c.n_edges && (pw[c.n_edges - 1] & 0x80)) return pw[c.n_edges - 1] & 0x7f;
  return HALPHY_BDF_NO_LIMIT;
}

// Returns the power of the first entry that matches class, chains, streams, mode and domain; later
// matches are not looked at, so entry order matters. The entry's position also selects its row of
// powers.
uint32_t domain_power(const ctl_class& c, const uint8_t* sec, uint32_t d, uint32_t chain_mask, uint32_t stream_mask,
                      uint32_t mode, uint32_t f, bool is2g) {
  for (uint32_t e = 0; e < c.n_entries; ++e) {
    const uint8_t* ent = sec + c.entries + 6 * e;
    uint32_t code = ent[0];
    // Code 7 marks an entry whose real code sits in a separate byte array. In a class without such
    // an array it stays 7, which matches no class, so the entry is skipped.
    if (code == CTL_CLASS_SUBST && c.subst) code = sec[c.subst + e];
    if (code != c.code) continue;
    // One shared bit is enough in each mask, so a single entry can serve several chain counts or
    // stream counts.
    if (!(wlan_get_le16(ent + 2) & chain_mask) || !(wlan_get_le16(ent + 4) & stream_mask)) continue;
    // Byte 1 packs the mode into bit 0 and the domain into bits 1 to 4: 0x09 is mode 1, domain 4.
    if ((ent[1] & 1) != mode || ((ent[1] >> 1) & 0xf) != d) continue;
    return edge_power(c, sec, e, f, is2g);
  }
  return HALPHY_BDF_NO_LIMIT;
}

}  // namespace

namespace {
// An absent operation table or an unset entry counts as a zero offset.
uint32_t offset_quarter(uint32_t is2g) {
  const halphy_bdf_ops_t* o = g_halphy_bdf_ops;
  return o && o->GetTxPowerOffsetQuarter ? o->GetTxPowerOffsetQuarter(is2g) : 0;
}
}  // namespace

// `slot` is a class slot of the band: 2 GHz 0-3 (CCK, OFDM, 20, 40 MHz);
// 5 GHz 0-3 (OFDM, 20, 40, 80 MHz), 4 the 160 MHz class, 5 the 80+80
// classes (`seg` 0 at the first, 1 at the second segment centre).
uint32_t halphy_bdf_device_GetCtlEdgePower(const halphy_channel* ch, uint32_t d, uint32_t chain_mask,
                                           uint32_t stream_mask, uint32_t mode, uint32_t slot, uint32_t seg) {
  const bool is2g = chan_is_2g(ch);
  uint16_t sub[HALPHY_SUBCHAN_CENTERS] = {};
  const ctl_class* c;
  uint32_t f;
  if (is2g) {
    if (slot > 3) return HALPHY_BDF_NO_LIMIT;
    c = &kCtl2g[slot];
    if (slot == 3) {
      halphy_phy_GetSubChanCenters(ch, sub);
      f = sub[3];
    } else {
      f = ch->mhz;
    }
  } else {
    switch (slot) {
      case 0: case 1: f = ch->mhz; break;
      case 2: halphy_phy_GetSubChanCenters(ch, sub); f = sub[3]; break;
      case 3: f = ch->band_center_freq1; break;
      // Uses the midpoint of the two segment centres: 5210 and 5290 look up the edge at 5250.
      case 4: f = ((uint32_t)ch->band_center_freq1 + ch->band_center_freq2) / 2; break;
      case 5: f = seg ? ch->band_center_freq2 : ch->band_center_freq1; break;
      default: return HALPHY_BDF_NO_LIMIT;
    }
    // The order of the two centres picks the 80+80 class, and the choice is the same for both
    // values of seg; seg changes just the frequency looked up.
    c = slot == 5 ? &kCtl5g[ch->band_center_freq2 > ch->band_center_freq1 ? 5 : 6] : &kCtl5g[slot];
  }
  const uint8_t* sec = ctl_section();
  static constexpr uint8_t kNoneDomains[3] = {1, 4, 3};
  uint32_t best = HALPHY_BDF_NO_LIMIT;
  // Domain 14 has no lookup of its own. It takes the strictest limit found for domains 1, 4 and 3,
  // so a channel is bounded by whichever of them is lowest.
  if (d == CTL_DOMAIN_NONE) {
    for (uint8_t dom : kNoneDomains) {
      const uint32_t v = domain_power(*c, sec, dom, chain_mask, stream_mask, mode, f, is2g);
      if (v < best) best = v;
    }
  } else {
    best = domain_power(*c, sec, d, chain_mask, stream_mask, mode, f, is2g);
  }
  // The board offset is added before the range test: 40 with an offset of 5 gives 45, whereas 60
  // with 5 gives 65 and is reported as no limit.
  const uint32_t sum = best + offset_quarter(is2g ? 1 : 0);
  return sum > 62 ? (uint32_t)HALPHY_BDF_NO_LIMIT : sum;
}

// ---- SAR version-1 result rows

namespace {
// The index of the last bin not above `bin`; 0 below the first.
uint32_t bin_index(const uint8_t* bins, uint32_t n, int32_t bin) {
  // The last match in list order wins, so the bins need to be ascending. With bins 112, 137, 162
  // and 172, a bin of 140 gives index 1.
  uint32_t b = 0;
  for (uint32_t i = 0; i < n; ++i)
    if ((int32_t)bins[i] <= bin) b = i;
  return b;
}

// Copies the SAR cells for the channel into the row array of its band. The array of the other band
// is left as it was.
void sar1_rows(const halphy_channel* ch, uint32_t domain_index, uint32_t txmask) {
  const uint8_t* im = img();
  const uint8_t flags = im[HALPHY_BDF_SAR_FLAGS_OFFSET];
  const bool is2g = chan_is_2g(ch);
  const int32_t f = ch->band_center_freq1;
  // In the extended layout the rows run through the domains, four per domain, and domain_index is
  // ignored: row 6 is domain 1, set 2. Otherwise four rows are filled for the given domain.
  const uint32_t rows = (flags & SAR_V1_FLAGS_EXT) ? (uint32_t)HALPHY_BDF_SAR1_ROWS : 4u;
  // The two-chain form needs both chains active and the board flag; one active chain falls back to
  // the first three bytes of the cell.
  const bool two = txmask == 3 && (flags & SAR_V1_FLAGS_TWO_CHAIN);
  auto fill = [&](uint8_t* out, const uint8_t* cell) {
    if (two) {
      out[0] = cell[2];
      out[1] = cell[3];
      const bool mx = flags & SAR_V1_FLAGS_MAX;
      // The third byte combines the two chain values by maximum or minimum. A cell with 40 and 36
      // in bytes 2 and 3 yields 40, 36, 40 with the flag set and 40, 36, 36 without it.
      out[2] = mx ? (cell[2] > cell[3] ? cell[2] : cell[3]) : (cell[2] < cell[3] ? cell[2] : cell[3]);
    } else {
      memcpy(out, cell, 3);
    }
  };
  if (is2g) {
    // 2 GHz bins are in 1 MHz steps from 2300. A cell is 4 bytes, a group 16 (four bins), a set 48
    // (three groups) and a domain 192 (four sets), which are the strides in the loop below.
    const uint32_t b = bin_index(im + SAR_V1_BINS_2G, 4, f - (int32_t)MHZ_2G_BASE);
    WLAN_MSG(MSG_LEGACY_LOW, "GetSAR1TableValues 2G SARFlags %d regDmn %d chainMask %d", flags, domain_index, txmask);
    for (uint32_t e = 0; e < rows; ++e) {
      const uint32_t dom = (flags & SAR_V1_FLAGS_EXT) ? e / 4 : domain_index;
      const uint32_t st = (flags & SAR_V1_FLAGS_EXT) ? e % 4 : e;
      for (uint32_t g = 0; g < 3; ++g)
        fill(halphy_bdf_sar1_rows_2g[e] + 3 * g, im + SAR_V1_TABLES_2G + dom * 192 + st * 48 + g * 16 + b * 4);
    }
  } else {
    // 5 GHz bins are in 5 MHz steps from 4800, so a centre of 5250 is bin 90.
    const int32_t bin = (f - (int32_t)MHZ_5G_BASE) / 5;
    const uint32_t b = bin_index(im + SAR_V1_BINS_5G, 5, bin);
    const uint32_t bw = bin_index(im + SAR_V1_BINS_WIDE, 2, bin);
    WLAN_MSG(MSG_LEGACY_LOW, "GetSAR1TableValues 5G SARFlags %d regDmn %d chainMask %d", flags, domain_index, txmask);
    for (uint32_t e = 0; e < rows; ++e) {
      const uint32_t dom = (flags & SAR_V1_FLAGS_EXT) ? e / 4 : domain_index;
      const uint32_t st = (flags & SAR_V1_FLAGS_EXT) ? e % 4 : e;
      // A set takes 68 bytes here: three groups of five 4-byte cells, then two cells with their
      // own bin list. The latter supply the fourth triple of the row, at output byte 9.
      const uint8_t* t = im + SAR_V1_TABLES_5G + dom * 272 + st * 68;
      for (uint32_t g = 0; g < 3; ++g) fill(halphy_bdf_sar1_rows_5g[e] + 3 * g, t + g * 20 + b * 4);
      fill(halphy_bdf_sar1_rows_5g[e] + 9, t + 60 + bw * 4);
    }
  }
  halphy_bdf_sar_v1_evaluated = 1;
}
}  // namespace

// ---- the limit evaluation

void halphy_bdf_device_SetPerChainSarLimit(halphy_phy_handle* phy, const halphy_channel* ch, uint8_t* rec,
                                           uint32_t limit) {
  // Image, channel and record are required, and nothing is changed without them. A null phy is
  // accepted.
  if (!img() || !ch || !rec) return;
  const uint32_t slot = halphy_bdf_phy_slot(phy);
  const bool is2g = chan_is_2g(ch);
  // Range limits and targets.
  for (uint32_t r = 0; r < RANGES; ++r) halphy_bdf_device_CtlRangeLimits(phy, ch, rec, limit, r);
  // Band flag, CTL table cleared.
  halphy_bdf_phy_is_2g[slot] = is2g ? 1 : 0;
  halphy_bdf_ctx.chan_is_2g = is2g ? 1 : 0;
  uint8_t* ctl = halphy_bdf_ctl_table[slot];
  // Clearing first matters: domain zero skips the lookups below, and single-stream classes leave
  // their second slot unwritten. Both would otherwise keep limits from the previous channel.
  memset(ctl, HALPHY_BDF_NO_LIMIT, HALPHY_BDF_CTL_BYTES);
  memset(halphy_bdf_ctl160[slot], HALPHY_BDF_NO_LIMIT, HALPHY_BDF_CTL160_BYTES);
  // CTL limits per chain count, mode bit, class slot and streams.
  const uint32_t d = halphy_bdf_GetCtlGroupByte(is2g ? 1 : 0) >> 4;
  if (d) {
    for (uint32_t n = 0; n < 2; ++n)
      for (uint32_t m = 0; m < 2; ++m)
        for (uint32_t cls = 0; cls < 4; ++cls) {
          // CCK and OFDM have one stream; the wider classes have two. These are classes 0 and 1 at
          // 2 GHz but just class 0 at 5 GHz.
          const uint32_t max_streams = is2g ? (cls >= 2 ? 2 : 1) : (cls >= 1 ? 2 : 1);
          // Chain index n and stream count st turn into single-bit masks, and the slot is computed
          // from all four loop values. For n 1, m 0, cls 2 and st 2 the lookup uses chain mask 2
          // and stream mask 2, and the result goes to byte 9 of the second block.
          for (uint32_t st = 1; st <= max_streams; ++st)
            ctl[HALPHY_BDF_CTL_BLOCK_BYTES * n + 16 * m + 4 * cls + (st - 1)] =
                (uint8_t)halphy_bdf_device_GetCtlEdgePower(ch, d, 1u << n, 1u << (st - 1), m, cls, 0);
        }
    if (!is2g) {
      uint8_t* st = halphy_bdf_ctl160[slot];
      const int32_t gap = (int32_t)ch->band_center_freq2 - (int32_t)ch->band_center_freq1;
      for (uint32_t m = 0; m < 2; ++m) {
        uint32_t v;
        // Centres exactly 80 MHz apart, in either order, form one contiguous 160 MHz channel with
        // its own class. Any other spacing is treated as two segments, and the lower of their
        // limits is kept.
        if (gap == 80 || gap == -80) {
          v = halphy_bdf_device_GetCtlEdgePower(ch, d, 1, 1, m, 4, 0);
        } else {
          const uint32_t a = halphy_bdf_device_GetCtlEdgePower(ch, d, 1, 1, m, 5, 0);
          const uint32_t b = halphy_bdf_device_GetCtlEdgePower(ch, d, 1, 1, m, 5, 1);
          v = a < b ? a : b;
        }
        // One lookup, made with the one-chain and one-stream masks, fills both halves of the
        // store.
        st[m] = st[2 + m] = (uint8_t)v;
      }
    }
  }
  // The SAR domain index of D.
  uint32_t di = 0;
  // The first matching domain byte wins. With d zero, or without a match, index 0 stays selected.
  for (uint32_t i = 0; i < 3; ++i)
    if (d && img()[SAR_V1_DOMAINS + i] == d) {
      di = i;
      break;
    }
  // SAR version-1 rows.
  const uint32_t txm = tx_mask(phy);
  sar1_rows(ch, di, txm);
  // Per-chain SAR registers.
  if (halphy_bdf_sar_enabled[0] || halphy_bdf_sar_enabled[1]) {
    for (uint32_t c = 0; c < 2; ++c) {
      if (!((txm >> c) & 1)) continue;
      // Registers are written just for a phy that can be accessed. For one in power down the
      // tables above are still updated, and the skipped write is logged for each active chain.
      if (halphy_device_IsPhyAccessible(phy ? phy->phy_id : 0))
        halphyBdfComponentSetChainSarReg(phy, c, is2g ? 1 : 0, ch);
      else
        WLAN_MSG(MSG_LEGACY_ERROR, "SetPerChainSARLimit failed,  phyId \xe2\x80\x8b%d in power down, will be applied on wake",
                 phy ? phy->phy_id : 0);
    }
  }
}

// ---- transmit power

namespace {
// The larger NF window offset of the band when the window is valid and one is positive.
int32_t nf_offset(bool is2g) {
  // These are the same four bytes GetTempPowerAdjust uses: two window bounds and the adjustment
  // for each side. Forced power takes the larger adjustment, so bytes -2 and 3 give 3.
  const uint8_t* w = img() + (is2g ? NF_WINDOW_2G : NF_WINDOW_5G);
  if (!(s8(w[0]) < s8(w[1]))) return 0;
  const int32_t a = s8(w[2]), b = s8(w[3]);
  if (a <= 0 && b <= 0) return 0;
  return imax(a, b);
}
}  // namespace

// Sets the phy's power for a channel. Bit 0 of flags chooses the forced path, bit 2 is stored as
// the force flag, and out receives the resulting power if it is not null. The limit path writes
// the record first, since everything after it reads or shifts those values.
void halphy_bdf_device_SetTransmitPower(halphy_phy_handle* phy, const halphy_channel* ch, uint32_t power, void* out,
                                        uint32_t flags, uint32_t forced, uint32_t, uint32_t) {
  const bool is2g = chan_is_2g(ch);
  // The band's modal section.
  if (!halphy_bdf_GetModalHeader(phy, is2g ? 1 : 0)) cmnos_assert(cmnos_assert_file_, __func__, SET_TX_POWER_ASSERT_LINE);
  const uint32_t slot = halphy_bdf_phy_slot(phy);
  uint8_t* rec = halphy_bdf_ctx.tx_power_rec[slot];
  // Cap, request, forced mode.
  const int32_t cap = halphy_bdf_power_cap[slot][is2g ? 1 : 0];
  halphy_bdf_rec_put(rec, HALPHY_BDF_REC_REQUESTED, (int32_t)power);
  halphy_bdf_rec_put(rec, HALPHY_BDF_REC_MARK, HALPHY_BDF_REC_MARKER);
  halphy_bdf_ctx.forced_tx_power = forced;
  halphy_bdf_ctx.force_flag = (flags >> 2) & 1;
  // Just the low 16 bits of the request enter the calculation.
  int32_t p = (int32_t)(uint16_t)power;
  // The limit evaluation, or one power for every rate.
  if (!(flags & 1)) {
    halphy_bdf_SetPerChainSarLimit(phy, ch, rec, power);
  } else {
    if (halphy_bdf_tpc_debug) WLAN_MSG(MSG_LEGACY_LOW, "change maxRegAllowedPower to %d for force transmit power", p);
    // Every rate's target is the forced power with the band's NF offset.
    p += nf_offset(is2g);
    // Replaces the targets of all rates, so the limits of the channel play no part in forced mode;
    // the band's power cap still bounds the reported power below.
    for (uint32_t i = 0; i < HALPHY_BDF_RATES; ++i) halphy_bdf_rec_put(rec, HALPHY_BDF_REC_TARGETS + 2 * i, p);
    WLAN_MSG(MSG_LEGACY_LOW, "halphy_bdf_device_SetTransmitPower: forced power %d", p);
    halphy_bdf_rec_put(rec, HALPHY_BDF_REC_CHAIN_LIMIT, p);
    halphy_bdf_rec_put(rec, HALPHY_BDF_REC_CHAIN_LIMIT + 2, p);
    halphy_bdf_rec_put(rec, HALPHY_BDF_REC_LIMIT_A, p);
    halphy_bdf_rec_put(rec, HALPHY_BDF_REC_LIMIT_B, p);
    // The limit evaluation normally writes this count and the band flag. The forced path skips it
    // and must set both itself, or later readers would see those of an earlier channel.
    rec[HALPHY_BDF_REC_ENTRIES] = 3;
    halphy_bdf_phy_is_2g[slot] = is2g ? 1 : 0;
  }
  // The power-calibration adjustment of the band.
  uint16_t adjust = 0;
  halphy_tpc_device_SetPowerCalTable(phy, ch, &adjust);
  // The largest power of the reference rates.
  const uint32_t txm = tx_mask(phy);
  const void* rt = halphy_whal_rate_table();
  // Rate 7 is read in both bands, rate 3 joins at 2 GHz, and rate 28 or 12 joins for the listed
  // phy modes. The largest stands for the whole phy.
  int32_t m = halphy_bdf_GetRateTPC(phy, rt, 7, txm, 0);
  if (is2g) m = imax(m, halphy_bdf_GetRateTPC(phy, rt, 3, txm, 0));
  if (ch->phy_mode == 6 || ch->phy_mode == 7) m = imax(m, halphy_bdf_GetRateTPC(phy, rt, 28, txm, 0));
  if (ch->phy_mode == 4 || ch->phy_mode == 5) m = imax(m, halphy_bdf_GetRateTPC(phy, rt, 12, txm, 0));
  // Multi-chain gain.
  const uint32_t nch = (uint32_t)__builtin_popcount(txm & 0xf);
  m += (int32_t)kMultiChainGain[nch];
  // The phy's power.
  const int32_t o = imin(imin(cap, p), m);
  if (out) wlan_put_le16(out, (uint16_t)o);
  // Power offsets of the board move every target and the chain-count limits.
  if (img()[HALPHY_BDF_COMMON_FLAGS_OFFSET] & POWER_OFFSET_FLAG) {
    // The adjustment is passed as an unsigned word but read as signed, so it can lower power too.
    // It is applied after the phy's power was computed, which therefore does not include it.
    const int32_t adj = (int16_t)adjust;
    for (uint32_t i = 0; i < HALPHY_BDF_RATES; ++i) {
      const uint32_t off = HALPHY_BDF_REC_TARGETS + 2 * i;
      const uint16_t t = (uint16_t)halphy_bdf_rec_get(rec, off);
      int32_t v = (t & 0xff) <= 128 ? (int32_t)t + adj : imax(0, (int16_t)t + adj);
      // Bits 6 and 7 show a value outside 0 to 63: a target of 60 moved by 6 is 66, or 0x42, and
      // is stored as no limit.
      if (v & 0xc0) v = HALPHY_BDF_NO_LIMIT;
      halphy_bdf_rec_put(rec, off, v);
    }
    for (uint32_t k = 0; k < 2; ++k) {
      const uint32_t off = HALPHY_BDF_REC_CHAIN_LIMIT + 2 * k;
      halphy_bdf_rec_put(rec, off, halphy_bdf_rec_get(rec, off) + adj);
    }
  }
}

// ---- temperature and rate-group offsets, power caps, SAR rows, frequency groups

int32_t halphy_bdf_device_GetTempPowerAdjust(halphy_phy_handle* phy, uint32_t chains) {
  const bool is2g = halphy_bdf_phy_is_2g[halphy_bdf_phy_slot(phy)] != 0;
  const uint8_t* w = img() + (is2g ? NF_WINDOW_2G : NF_WINDOW_5G);
  const int32_t lo = s8(w[0]), hi = s8(w[1]);
  // A window whose lower bound is not below its upper one disables the adjustment.
  if (!(lo < hi)) return 0;
  int32_t sum = 0, n = 0;
  for (uint32_t c = 0; c < 2; ++c)
    if ((chains >> c) & 1) {
      sum += halphy_caldb_GetChainTempDelta(c);
      ++n;
    }
  if (!n) return 0;
  // The mean over the selected chains is rounded toward zero: deltas of -25 and -20 give -22. With
  // a lower bound of -20 that selects the low-side adjustment; a mean equal to a bound is still
  // inside the window.
  const int32_t d = sum / n;
  if (d < lo) return s8(w[2]);
  if (d > hi) return s8(w[3]);
  return 0;
}

// Adds the board's offset for rate r to *power, which the caller must have initialised. A negative
// rate code or a null pointer changes nothing.
void halphy_bdf_device_GetRateGroupOffset(halphy_phy_handle*, const void* rt, uint32_t r, uint32_t sel, int32_t* power) {
  static constexpr uint8_t kOfdmMap[8] = {6, 4, 2, 0, 7, 5, 3, 1};
  const int32_t code = halphy_whal_rate_code(rt, r);
  if (code < 0 || !power) return;
  const uint8_t* t = img() + (sel ? RATE_GROUP_OFFSETS_SEL : RATE_GROUP_OFFSETS);
  const uint32_t k = ((uint32_t)code & 0xf) % 10;
  // Bits 6 and 7 of the rate code select the branch and the low four bits give the position. Code
  // 0x83 has pre 2 and k 3, so it reads byte 3, 13 or 23 of the table depending on the range r
  // falls in; an r outside those ranges gets no offset.
  const uint32_t pre = ((uint32_t)code >> 6) & 3;
  if (pre == 0) {
    if (k < 8) *power += s8(t[kOfdmMap[k]]);
    return;
  }
  if (pre == 1) return;
  if ((r >= 12 && r <= 27) || (r >= 44 && r <= 63)) *power += s8(t[k]);
  else if ((r >= 28 && r <= 43) || (r >= 64 && r <= 83)) *power += s8(t[10 + k]);
  else if (r >= 84 && r <= 103) *power += s8(t[20 + k]);
}

void halphy_bdf_device_SetPhyPowerCap(halphy_phy_handle* phy, uint32_t is2g, int32_t cap) {
  const uint32_t slot = halphy_bdf_phy_slot(phy);
  // The cap is stored even for a null phy. It has to be in place before the channel is
  // reprogrammed, so that the new settings can take it into account.
  halphy_bdf_power_cap[slot][is2g ? 1 : 0] = (int8_t)cap;
  if (!phy) return;
  halphy_lock_phy(phy->phy_id);
  halphy_reset_ProgChannelSettings(phy, &halphy_phy_state[phy->phy_id & 1].cur_chan, 0, 0);
  halphy_unlock_phy(phy->phy_id);
}

void halphy_bdf_device_GetSarLimits(uint32_t index, uint32_t chain, uint8_t out[3], const uint8_t host[2][4]) {
  // Board rows hold two chains of 4 bytes each, of which three are copied: index 2, chain 1 starts
  // 20 bytes into the rows.
  if (index <= SAR_V0_MAX_INDEX && chain < HALPHY_BDF_SAR_CHAINS) {
    memcpy(out, img() + SAR_V0_ROWS + 8 * index + 4 * chain, 3);
  } else if (index == HALPHY_BDF_SAR_INDEX_HOST && chain < HALPHY_BDF_SAR_CHAINS) {
    memcpy(out, host[chain], 3);
  } else {
    out[0] = out[1] = out[2] = HALPHY_BDF_NO_LIMIT;
  }
}

// Each bound belongs to its own group: 5210 is group 2, 5211 is group 3, and anything above 5780
// is group 7. One chip uses group 0 for all frequencies.
uint32_t halphy_bdf_device_GetRssiFreqGroup(uint32_t f) {
  static constexpr uint32_t kTops[7] = {4000, 5000, 5210, 5345, 5480, 5635, 5780};
  if (halphy_rfa_config_device_GetChipId() == 0x4019) return 0;
  for (uint32_t g = 0; g < 7; ++g)
    if (f <= kTops[g]) return g;
  return 7;
}

// ---- ranging delays

namespace {
// Packs a table of 16-bit delays in which each row d holds just its valid widths w, from wmin to
// wmax. In kL10, d 4 and w 2 is the second word of a row at byte 30, so it lies at byte 32.
struct rtt_layout {
  uint8_t rows;
  uint8_t wmin[10];
  uint8_t wmax[10];
  uint8_t at[10];    // byte offset of the first valid w
};
// Phy 0 (10 combinations), other phys (6), phy 0's secondary delays (8).
constexpr rtt_layout kL10 = {10, {0, 0, 0, 1, 1, 1, 2, 2, 3, 3}, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
                             {0, 8, 16, 24, 30, 36, 42, 46, 50, 52}};
constexpr rtt_layout kL6 = {6, {0, 0, 0, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {0, 4, 8, 12, 14, 16}};
constexpr rtt_layout kL8 = {8, {0, 0, 0, 1, 1, 1, 2, 2}, {2, 2, 2, 2, 2, 2, 2, 2}, {0, 6, 12, 18, 22, 26, 30, 32}};

// The delay word of (d, w); false for a combination the layout does not hold.
bool rtt_value(const rtt_layout& l, uint32_t table, uint32_t d, uint32_t w, int32_t* v) {
  *v = 0;
  // The output is zeroed before this test, so callers that ignore the result simply add nothing
  // for an invalid combination.
  if (d >= l.rows || w < l.wmin[d] || w > l.wmax[d]) return false;
  *v = (int16_t)wlan_get_le16(img() + table + l.at[d] + 2 * (w - l.wmin[d]));
  return true;
}
}  // namespace

int32_t halphy_bdf_device_GetRTTChainSelDelta(uint32_t phy, uint32_t d, uint32_t w, uint32_t rx) {
  int32_t v;
  // Phy 0 has its own, larger layout; the other phys share the smaller one. A combination outside
  // the layout returns 0 without a log line.
  if (phy == 0) rtt_value(kL10, rx ? 16732 : 16476, d, w, &v);
  else rtt_value(kL6, rx ? 16964 : 16944, d, w, &v);
  return v;
}

int32_t halphy_bdf_device_GetRTTOthersDelta(uint32_t phy, uint32_t d, uint32_t w, uint32_t rx) {
  int32_t v;
  const bool ok = phy == 0 ? rtt_value(kL8, rx ? 16624 : 16272, d, w, &v) : rtt_value(kL6, rx ? 16680 : 16660, d, w, &v);
  if (!ok) {
    if (rx) WLAN_MSG(MSG_LEGACY_ERROR, "halphy_bdf_device_GetRTTRxOthersDelta dyn_bw=%d is not valid\n", w);
    else WLAN_MSG(MSG_LEGACY_ERROR, "halphy_bdf_device_GetRTTTxOthersDelta dyn_bw=%d is not valid\n", w);
  }
  return v;
}

uint32_t halphy_bdf_device_GetRTTChainDelta(halphy_phy_handle* phy, uint32_t d, uint32_t w, uint32_t direction,
                                            uint32_t chains) {
  const uint32_t id = phy ? phy->phy_id : 0;
  const uintptr_t base = phy ? phy->phy_regs : 0;
  const uint32_t rx = direction ? 1 : 0;
  // The chain-select bit of the direction (1 while access is refused).
  uint32_t sel;
  // The two directions keep their chain-select bit in different registers: bit 0 for receive, bit
  // 31 for transmit.
  if (rx) sel = (whal_reg_read_offset((uint32_t)base + PHY_SLEEP_RX_CHAIN) >> 0) & 1;
  else sel = (whal_reg_read_offset((uint32_t)base + CAL_AUX_REG) >> 31) & 1;
  WLAN_MSG(MSG_LEGACY_LOW, "chainNum: %d txrxIdx: %d", chains, direction);
  // Base delay.
  int32_t v = 0;
  const halphy_channel& ch = halphy_phy_state[id & 1].cur_chan;
  bool ok;
  // Phy 0 has two tables of 112 bytes, split at 5489 MHz, each with a transmit half and a receive
  // half of 56 bytes. Receive at 5530 MHz reads from 16012 + 112 + 56 = 16180.
  if (id == 0)
    ok = rtt_value(kL10, RTT_SECTION_A + 112 * (ch.band_center_freq1 > 5489 ? 1 : 0) + 56 * rx, d, w, &v);
  else
    ok = rtt_value(kL6, rx ? 16864u : (uint32_t)RTT_SECTION_B, d, w, &v);
  // An invalid combination is logged but does not stop the sum: the base counts as zero and the
  // other delays are still added.
  if (!ok) WLAN_MSG(MSG_LEGACY_ERROR, "halphy_bdf_device_GetRTTChainDelta: dyn_bw %d w %d is not valid", d, w);
  int32_t total = v;
  // Chain-select delay.
  if (sel) {
    const int32_t c = halphy_bdf_device_GetRTTChainSelDelta(id, d, w, rx);
    WLAN_MSG(MSG_LEGACY_LOW, "halphy_bdf_device_GetRTTChainDelta: chain-select delta %d", c);
    total += c;
  }
  // Secondary delay of a one-chain measurement.
  if (chains == 1) {
    const int32_t c = halphy_bdf_device_GetRTTOthersDelta(id, d, w, rx);
    if (rx) WLAN_MSG(MSG_LEGACY_LOW, "halphy_bdf_device_GetRTTRxChain1Delta Rxchain1delta=%d \n", c);
    else WLAN_MSG(MSG_LEGACY_LOW, "halphy_bdf_device_GetRTTTxChain1Delta Txchain1delta=%d \n", c);
    total += c;
  }
  // Outside 5 GHz.
  if (!is_5g_mode(halphy_cur_phy_mode[id % HALPHY_MAX_PHYS])) {
    WLAN_MSG(MSG_LEGACY_LOW, "halphy_bdf_device_GetRTTChainDelta: not a 5 GHz mode, +%d", RTT_2G_ADD);
    total += RTT_2G_ADD;
  }
  // Scaling comes last, so the addition for other modes is scaled too. Delays of 120 and 5 give
  // 12500 at 5 GHz and 6012500 otherwise. A negative sum wraps in the unsigned result.
  const uint32_t res = (uint32_t)(total * (int32_t)RTT_SCALE);
  WLAN_MSG(MSG_LEGACY_LOW, "halphy_bdf_device_GetRTTChainDelta: %d", res);
  return res;
}

// ---- per-channel receive tables, RSSI offsets and NF / maximum CCA power

namespace {
// A receive table is 64 bytes: a header with the counts, four frequency bins from byte 8 and four
// entries of 12 bytes from byte 16.
enum : uint32_t {
  RX_TABLE_BYTES = 64,
  RX_TABLE_COUNT = 4,    // byte 4: entry count
  RX_TABLE_CHAINS = 5,   // byte 5: chain count
  RX_TABLE_BINS = 8,
  RX_TABLE_ENTRIES = 16,
  RX_ENTRY_BYTES = 12,
  RX_ENTRIES_PER_TABLE = 4,
  RX_INDEX_MAX_2G = 3,
  RX_INDEX_MAX_5G = 11,
  RF_CHIP_LP = 0x4019,
  RF_CHIP_ALT_NF = 0x4002,
  NF_TWO_CHAIN = 352,
  NF_ALTERNATE = 384,
  NF_ONE_CHAIN = 410,
  RSSI_OFFSETS = 400,
  SEC_RSSI_PER_CHANNEL = 1u << 6,  // per-phy section byte 9
  CHAN_FLAG_ALT_NF = 1u << 9,
  CHAN_FLAG_RSSI_ALT = 1u << 1,
  RSSI_FLOOR = 96,
};
// The table at 15876 is listed as the second one of both bands.
constexpr uint16_t kRxTables2g[2] = {15748, 15876};
constexpr uint16_t kRxTables5g[3] = {15812, 15876, 15940};

uint32_t rx_mask(const halphy_phy_handle* phy) {
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(phy ? phy->phy_id : 0, &tx, &rx);
  return rx;
}
uint32_t bin_mhz(uint8_t bin, bool is2g) { return is2g ? MHZ_2G_BASE + bin : MHZ_5G_BASE + 5u * bin; }
// The table and entry of a receive-table index.
const uint8_t* rx_entry(uint32_t index, bool is2g, const uint8_t** table) {
  const uint16_t* t = is2g ? kRxTables2g : kRxTables5g;
  const uint32_t n = is2g ? 2 : 3;
  // An index counts entries across tables, four to each: 6 is entry 2 of table 1, 40 bytes into
  // it. Indexes past the last table return null and leave *table unset.
  const uint32_t ti = index / RX_ENTRIES_PER_TABLE;
  if (ti >= n) return nullptr;
  *table = img() + t[ti];
  return *table + RX_TABLE_ENTRIES + RX_ENTRY_BYTES * (index % RX_ENTRIES_PER_TABLE);
}
const halphy_channel& cur_chan(const halphy_phy_handle* phy) { return halphy_phy_state[phy ? phy->phy_id & 1 : 0].cur_chan; }
}  // namespace

uint32_t halphy_bdf_device_FindChanRxCalIndex(halphy_phy_handle*, const halphy_channel* ch) {
  const bool is2g = chan_is_2g(ch);
  const uint16_t* t = is2g ? kRxTables2g : kRxTables5g;
  const uint32_t n = is2g ? 2 : 3;
  uint32_t pos = 0;
  for (uint32_t ti = 0; ti < n; ++ti) {
    const uint8_t* tab = img() + t[ti];
    // The stored count is held to four so that a larger one cannot run past the bins.
    const uint32_t count = tab[RX_TABLE_COUNT] < RX_ENTRIES_PER_TABLE ? tab[RX_TABLE_COUNT] : (uint32_t)RX_ENTRIES_PER_TABLE;
    for (uint32_t j = 0; j < count; ++j)
      if (bin_mhz(tab[RX_TABLE_BINS + j], is2g) <= ch->mhz) pos = RX_ENTRIES_PER_TABLE * ti + j;
  }
  // Without a match the position is 0. At 2 GHz the clamp means that a match in the second table
  // is returned as 3, the last entry of the first table.
  const uint32_t max = is2g ? RX_INDEX_MAX_2G : RX_INDEX_MAX_5G;
  return pos > max ? max : pos;
}

void halphy_bdf_device_GetChanRxCalChains(halphy_phy_handle* phy, uint8_t a[2], uint8_t b[2]) {
  const halphy_channel& ch = cur_chan(phy);
  const uint8_t* tab = nullptr;
  const uint8_t* e = rx_entry(halphy_bdf_device_FindChanRxCalIndex(phy, &ch), chan_is_2g(&ch), &tab);
  if (!e) return;
  // Outputs for chains beyond the table's count, or for a missing entry, keep the caller's values.
  const uint32_t chains = tab[RX_TABLE_CHAINS] < 2 ? tab[RX_TABLE_CHAINS] : 2u;
  for (uint32_t c = 0; c < chains; ++c) {
    a[c] = e[c];
    b[c] = e[2 + c];
  }
}

void halphy_bdf_device_GetChanRxCalEntries(halphy_phy_handle* phy, uint8_t a[4][2], uint8_t b[4][2], uint16_t freqs[4]) {
  const halphy_channel& ch = cur_chan(phy);
  const bool is2g = chan_is_2g(&ch);
  // Rounds the index down to the first entry of its table: 6 becomes 4, so entries 4 to 7 are
  // returned.
  const uint32_t first = halphy_bdf_device_FindChanRxCalIndex(phy, &ch) / RX_ENTRIES_PER_TABLE * RX_ENTRIES_PER_TABLE;
  for (uint32_t j = 0; j < RX_ENTRIES_PER_TABLE; ++j) {
    const uint8_t* tab = nullptr;
    const uint8_t* e = rx_entry(first + j, is2g, &tab);
    if (!e) return;
    freqs[j] = (uint16_t)bin_mhz(tab[RX_TABLE_BINS + j], is2g);
    a[j][0] = e[0], a[j][1] = e[1];
    b[j][0] = e[2], b[j][1] = e[3];
  }
}

uint32_t halphy_bdf_device_GetChanRssiOffset(halphy_phy_handle* phy, uint32_t chains, const halphy_channel* ch) {
  if (halphy_rfa_config_device_GetChipId() == RF_CHIP_LP || !ch) return 0;
  const uint8_t* tab = nullptr;
  const uint8_t* e = rx_entry(halphy_bdf_device_FindChanRxCalIndex(phy, ch), chan_is_2g(ch), &tab);
  if (!e) return 0;
  // A channel flag selects a second pair of chain values, 8 bytes further into the entry.
  const uint32_t off = (ch->flags & CHAN_FLAG_RSSI_ALT) ? 8 : 0;
  int32_t best = 0;
  bool any = false;
  for (uint32_t c = 0; c < 2; ++c) {
    if (!((chains >> c) & 1)) continue;
    const int32_t v = s8(e[off + c]);
    // Zero means the chain has no value and is skipped. Of the rest the smallest is used: -60 and
    // -62 give -62, and adding 96 returns 34.
    if (v && (!any || v < best)) best = v, any = true;
  }
  return any ? (uint32_t)(best + (int32_t)RSSI_FLOOR) : 0u;
}

namespace {
// The per-channel offset, out of line: the frequency-group lookup runs per
// received frame and stays without a frame of its own.
__attribute__((noinline)) int8_t rssi_offset_per_channel(halphy_phy_handle* phy, uint32_t chains) {
  return (int8_t)halphy_bdf_device_GetChanRssiOffset(phy, rx_mask(phy) & chains, &cur_chan(phy));
}
}  // namespace

void halphy_bdf_device_GetRssiOffset(halphy_phy_handle* phy, uint32_t freq, int8_t* out, uint32_t chains) {
  // An option bit of the phy's section chooses between the value of the current channel, in which
  // case freq is ignored, and the board's value for the frequency group.
  if (halphy_bdf_phy_section(phy ? phy->phy_id : 0)[HALPHY_BDF_SEC_OPTIONS] & SEC_RSSI_PER_CHANNEL)
    *out = rssi_offset_per_channel(phy, chains);
  else
    *out = (int8_t)img()[RSSI_OFFSETS + halphy_bdf_device_GetRssiFreqGroup(freq)];
}

void halphy_bdf_device_GetNFMaxCCAPwr(halphy_phy_handle* phy, int16_t out[2]) {
  // On this chip the function returns without writing, so the caller's values stay in out.
  if (halphy_rfa_config_device_GetChipId() == RF_CHIP_LP) return;
  const halphy_channel& ch = cur_chan(phy);
  const uint32_t g = halphy_bdf_device_GetRssiFreqGroup(ch.band_center_freq1);
  // Modes 14 and 15 take the second output from the group of the second segment centre; other
  // modes use one group for both.
  const uint32_t g2 = ch.phy_mode == 14 || ch.phy_mode == 15 ? halphy_bdf_device_GetRssiFreqGroup(ch.band_center_freq2) : g;
  WLAN_MSG(MSG_LEGACY_LOW, "GetNFMaxCCAPwr freqIdx %x freqIdx2 %d\n", g, g2);
  const uint32_t rx = rx_mask(phy);
  WLAN_MSG(MSG_LEGACY_LOW, "txChainMask%x rxChainMask%d\n", tx_mask(phy), rx);
  uint32_t table = NF_TWO_CHAIN;
  // The bit test holds when at most one receive chain is set. The one-chain table is then used if
  // both words of the group are non-zero; otherwise the two-chain table serves as the fallback.
  if (!(rx & (rx - 1)) && wlan_get_le16(img() + NF_ONE_CHAIN + 4 * g) && wlan_get_le16(img() + NF_ONE_CHAIN + 4 * g + 2))
    table = NF_ONE_CHAIN;
  if (ch.flags & CHAN_FLAG_ALT_NF) {
    const int16_t v = (int16_t)wlan_get_le16(img() + NF_ALTERNATE + 2 * g);
    // The alternate table has one word per group, so one output receives it and the other becomes
    // 0. Group 0 and one particular chip use the first output.
    const bool first = g == 0 || halphy_rfa_config_device_GetChipId() == RF_CHIP_ALT_NF;
    out[0] = first ? v : 0;
    out[1] = first ? 0 : v;
  } else {
    // Each group holds two signed words, the first for out[0] and the second for out[1]. With
    // groups 2 and 6 they are read at bytes 8 and 26 of the table.
    out[0] = (int16_t)wlan_get_le16(img() + table + 4 * g);
    out[1] = (int16_t)wlan_get_le16(img() + table + 4 * g2 + 2);
  }
  WLAN_MSG(MSG_LEGACY_LOW, "GetNFMaxCCAPwr maxCCApwr[0] %x  maxCCApwr %x\n", (uint16_t)out[0], (uint16_t)out[1]);
}
