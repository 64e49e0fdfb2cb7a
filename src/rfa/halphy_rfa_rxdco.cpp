// RX DC-offset operations of the default family: the calibration path and
// mode, the DAC code overrides, the front-end set-up, the DCO engine's gain
// maps and start-up, the registers the calibration saves, the loopback
// attenuators per channel class, and the correction tables with their
// field codes.
#include "halphy/cal/cal_utility_rxdco_device.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "rfa/rfa_internal.h"
#include "rfa/rfa_reg.h"
#include "rfa/rfa_rxdco.h"

namespace {

// Both chains use the same register layout, so code forms an address as chain 0's word plus a
// stride: kChainStride for the chain control words, kMapStride for the gain maps. Map entries take
// one 32-bit word each, so the byte arrays below are widened when written.
enum : uint32_t {
  kChainStride = 0x8000,  // chain 1's chain words
  kMapStride = 0xB8,
  kMapAWords = 8,
  kMapBWords = 6,
  kMapCDWords = 16,
  // Correction tables: chain c, selector s at o = c * 0x800 + s * 0x400.
  kPositions = 5,
  // Table 1 holds 5 positions of 6 rows, 30 entries, or 60 when a record carries one extra entry
  // per place. Rows lie 32 bytes apart and positions 4 bytes apart.
  kRows = 6,
  // Table 2 holds 64 entries; rows lie 16 bytes apart and the four columns fill each row.
  kT2Rows = 16,
  kT2Cols = 4,
  kBackupCapacityMax = 256,
};

// Written by Init to the selected chains and by WriteGainMaps, for kinds 0 and 2, to both.
constexpr uint8_t kMapADefault[kMapAWords] = {2, 2, 2, 3, 4, 5, 6, 7};
constexpr uint8_t kMapBTable0[kMapBWords] = {0, 1, 2, 3, 4, 4};
constexpr uint8_t kMapBTable1[kMapBWords] = {0, 0, 1, 2, 3, 4};
// Init lays these over the kMapBTable maps on the newer parts. Start1 equals Table1, while Start0
// differs from Table0 in its last entry, 5 instead of 4.
constexpr uint8_t kMapBStart1[kMapBWords] = {0, 0, 1, 2, 3, 4};
constexpr uint8_t kMapBStart0[kMapBWords] = {0, 1, 2, 3, 4, 5};

// Selector 1 means chain 0 and every other value, 0 included, means chain 1. Pass only selectors
// here: a chain index of 0 or 1 would come out swapped.
uint32_t chain_of(uint32_t chain_sel) { return chain_sel == 1 ? 0 : 1; }
// Each chain has two adjacent words, so chain 1 with k = 1 lies 12 bytes past RFA_DCO_OVERRIDE.
uint32_t override_word(uint32_t chain, uint32_t k) { return RFA_DCO_OVERRIDE + 8 * chain + 4 * k; }

// Whole-word writes: the byte lands in bits 0-7 and the rest of the word becomes zero.
void write_map(uint32_t base, const uint8_t* bytes, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) rfa_reg_write(base + 4 * i, bytes[i]);
}

// The six-entry map B source slot 12 chose last (table 1 or table 0).
WLAN_BSS const uint8_t* g_map_b_source;

}  // namespace

// Assembles a little-endian word from four board bytes. Bits 0 and 1 are the ones tested in this
// file, each standing for a group of front-end pin registers.
uint32_t rfa_board_flag_word(void) {
  return rfa_board_byte(519) | rfa_board_byte(520) << 8 | rfa_board_byte(521) << 16 | rfa_board_byte(522) << 24;
}
// Gates both the pin writes of SetupFrontEnd and the listing of those pins in ListBackupRegs. The
// two must keep the same condition, or pins would be changed without being saved.
bool rfa_cold_boot_cal(void) { return plat_get_driver_mode() == PLAT_DRIVER_MODE_COLD_BOOT_CAL; }

// ---- control -----------------------------------------------------------------------------------

void halphy_rfa_rxdco_device_SetCalPath(uint32_t path) { rfa_reg_rmw(RFA_CAL_PATH_MODE, 0xF0, path & 0xF); }

// Mode 2 wins over sel and sets bit 5 of the word shared by both chains, so chain_sel has no
// effect there. In the other modes sel picks which of the chain's own words gets the value 2 in
// its two-bit fields. Init clears all of these fields on the newer parts.
void halphy_rfa_rxdco_device_SetCalMode(uint32_t mode, uint32_t sel, uint32_t chain_sel) {
  const uint32_t c = chain_of(chain_sel) * kChainStride;
  if (mode == 2) {
    rfa_reg_rmw(RFA_CAL_PATH_MODE, 0xDF, 0x20);
  } else if (sel == 1) {
    // The mask given to rfa_reg_rmw names the bits that survive. This step puts 2 into bits 28-29
    // and the next puts 2 into bits 26-27; both also zero bits 0-23.
    rfa_reg_rmw(RFA_CHAIN_WORD_B + c, 0xCF000000, 0x20000000);
    rfa_reg_rmw(RFA_CHAIN_WORD_B + c, 0xF3000000, 0x08000000);
  } else {
    rfa_reg_rmw(RFA_CHAIN_WORD_C + c, ~0x833u, 0x20);
  }
}

// Replaces bit 12 and keeps the others up to bit 18; bits 19-31 are written as zero. The result is
// 0 whatever the value.
uint32_t halphy_rfa_rxdco_device_SetChainBit12(uint32_t chain_sel, uint32_t value) {
  rfa_reg_rmw(RFA_CHAIN0_CTRL + chain_of(chain_sel) * kChainStride, 0x7EFFF, (value & 1) << 12);
  return 0;
}

// Takes a chain index, 0 or 1, not a selector. The pair a1 and a2 belongs to the second DAC word,
// a3 and a4 to the first, and req[9] decides which pair is used; the other pair is ignored.
void halphy_rfa_rxdco_override_chain(const uint8_t* req, uint32_t chain, uint16_t a1, uint16_t a2, uint16_t a3,
                                     uint16_t a4) {
  // Clears bits 25-31 of the engine word, including the bit 25 that Init sets last, before the
  // codes are forced.
  rfa_reg_rmw(RFA_DCO_ENGINE_1, 0x1FFFFFF, 0);
  // Sets bits 22-25 of both override words and keeps the 22 bits below.
  rfa_reg_rmw(override_word(chain, 0), 0x3FFFFF, 0x3C00000);
  rfa_reg_rmw(override_word(chain, 1), 0x3FFFFF, 0x3C00000);
  const uint32_t second = RFA_DAC_SECOND_CHAIN0 + chain * kChainStride, first = RFA_DAC_FIRST_CHAIN0 + chain * kChainStride;
  // The word the request selects is written whole; the other keeps its codes.
  const bool first_whole = req[9] != 0;
  const uint32_t whole = first_whole ? first : second;
  const uint32_t other = first_whole ? second : first;
  const uint32_t hi = first_whole ? a3 : a1, lo = first_whole ? a4 : a2;
  const uint32_t fx = first_whole ? req[14] : req[12], fy = first_whole ? req[15] : req[13];
  const uint32_t ox = first_whole ? req[12] : req[14], oy = first_whole ? req[13] : req[15];
  (void)rfa_reg_read(whole);
  // Layout: lo in bits 0-8, hi in 9-17, fy in 18-19, fx in 20-21, and bits 22-25 set. For example
  // hi = 1, lo = 2, fx = 1, fy = 2 gives 0x3D80202.
  rfa_reg_write(whole, (hi & 0x1FF) << 9 | (lo & 0x1FF) | (fx & 3) << 20 | (fy & 3) << 18 | 0x3C00000);
  // Bits 0-17, the two 9-bit codes, survive; everything above them is replaced.
  rfa_reg_rmw(other, 0x3FFFF, chain == 0 ? 0 : 0x3000000 | (ox & 3) << 20 | (oy & 3) << 18);
}

void halphy_rfa_rxdco_device_OverrideDacCodes(const uint8_t* req, uint16_t a1, uint16_t a2, uint16_t a3,
                                              uint16_t a4) {
  halphy_rfa_rxdco_override_chain(req, req[2] == 1 ? 0 : 1, a1, a2, a3, a4);
}

// Two independent steps: the chain word depends on sel and mode, while the pins are touched only
// in mode 0 during a cold-boot calibration. Flag bits 0 and 1 may both be set, and then both pin
// groups are written.
void halphy_rfa_rxdco_device_SetupFrontEnd(uint32_t chain_sel, uint32_t sel, uint32_t mode) {
  // Sets bits 0-1 and clears bit 9, leaving the rest of the chain word as it was.
  if (sel == 1 && mode != 2) rfa_reg_rmw(RFA_CHAIN_WORD_A + chain_of(chain_sel) * kChainStride, ~0x203u, 3);
  if (mode != 0 || !rfa_cold_boot_cal()) return;
  const uint32_t f = rfa_board_flag_word();
  if (f & 1) {
    rfa_reg_rmw(RFA_FE_PIN0, 0xFFFF, 0);
    rfa_reg_rmw(RFA_FE_PIN1, ~3u, 1);
    // The first write clears bits 22-31. The second clears bits 22-30 again and sets the low
    // two-bit field to 1.
    rfa_reg_rmw(RFA_FE_PIN3, 0x3FFFFF, 0);
    rfa_reg_rmw(RFA_FE_PIN3, 0x803FFFFC, 1);
  }
  if (f & 2) {
    // These pins go through the same two steps as RFA_FE_PIN3, but their low field ends at 0
    // instead of 1.
    static constexpr uint32_t kPins5g[2] = {RFA_FE_PIN2, RFA_FE_PIN4};
    for (uint32_t r : kPins5g) {
      rfa_reg_rmw(r, 0x3FFFFF, 0);
      rfa_reg_rmw(r, 0x803FFFFC, 0);
    }
  }
}

// Returns 0 only when kind 7 needs its own map B and has none. Maps go to both chains, since the
// request's chain is not consulted.
uint32_t halphy_rfa_rxdco_device_WriteGainMaps(const rfa_rxdco_gain_req* req) {
  const uint8_t* src = req->table_sel == 0 ? kMapBTable0 : kMapBTable1;
  // A table_sel above 1 stays on kMapBTable1 even for kind 7, and map_b is then not looked at.
  if (req->table_sel <= 1 && req->kind == 7) {
    src = req->map_b;
    // This return comes before the first write, so a refused request leaves every map as it was.
    if (!src) return 0;
  }
  for (uint32_t c = 0; c < 2; ++c) write_map(RFA_DCO_MAP_B + c * kMapStride, src, kMapBWords);
  // Map A gets its default for kinds 0 and 2 only. Kind 7 leaves map A alone and loads C and D
  // only when both are supplied; with one of them missing neither is written, yet the result is
  // still 1.
  if (req->kind == 0 || req->kind == 2) {
    for (uint32_t c = 0; c < 2; ++c) write_map(RFA_DCO_MAP_A + c * kMapStride, kMapADefault, kMapAWords);
  } else if (req->kind == 7 && req->map_c && req->map_d) {
    for (uint32_t c = 0; c < 2; ++c) write_map(RFA_DCO_MAP_C + c * kMapStride, req->map_c, kMapCDWords);
    for (uint32_t c = 0; c < 2; ++c) write_map(RFA_DCO_MAP_D + c * kMapStride, req->map_d, kMapCDWords);
  }
  return 1;
}

// Appends the registers after *count; an index at or past the list's
// capacity is counted but not written (the calibration refuses such a count).
void halphy_rfa_rxdco_device_ListBackupRegs(const rfa_rxdco_backup_list* list, uint8_t* count) {
  // Sized for the worst case: 6 fixed registers, 3 pins for flag bit 0 and 2 for flag bit 1. A new
  // register needs a larger array.
  uint32_t regs[11] = {RFA_TOP_024, RFA_ATTEN_LOOP1, RFA_ATTEN_COMB0, RFA_ATTEN_COMB1, RFA_CHAIN_WORD_A, RFA_CHAIN_WORD_A + kChainStride};
  uint32_t n = 6;
  // The pins are listed on pass 0 only, under the same cold-boot test and flag bits by which
  // SetupFrontEnd changes them.
  if (list->pass == 0 && rfa_cold_boot_cal()) {
    const uint32_t f = rfa_board_flag_word();
    if (f & 1) regs[n++] = RFA_FE_PIN0, regs[n++] = RFA_FE_PIN1, regs[n++] = RFA_FE_PIN3;
    if (f & 2) regs[n++] = RFA_FE_PIN2, regs[n++] = RFA_FE_PIN4;
  }
  uint8_t idx = *count;
  for (uint32_t i = 0; i < n; ++i, ++idx) {
    // A null entry array makes this a pure count. With capacity 4 and a starting count of 0, six
    // registers give four filled entries and a count of 6.
    if (!list->entry || idx >= list->capacity) continue;
    list->entry[idx][0] = regs[i];
    // Only elements 0 and 2 are filled; element 1 keeps what it held.
    list->entry[idx][2] = 0xFFFFFFFFu;
  }
  *count = idx;
}

// Works on the chains in the mask; an empty mask writes nothing. The result tells only which form
// was asked for: 1 for release, 0 for override.
uint32_t halphy_rfa_rxdco_device_SetDacOverride(uint32_t chain_mask, uint32_t release) {
  for (uint32_t c = 0; c < 2; ++c) {
    if (!(chain_mask >> c & 1)) continue;
    // Both DAC words and both override words of a chain change together, so none of them is left
    // forced after a release.
    const uint32_t words[4] = {RFA_DAC_FIRST_CHAIN0 + c * kChainStride, RFA_DAC_SECOND_CHAIN0 + c * kChainStride, override_word(c, 0),
                               override_word(c, 1)};
    for (uint32_t w : words) {
      if (release == 1) {
        // Release clears bits 22-31 and keeps the codes below them.
        rfa_reg_rmw(w, 0x3FFFFF, 0);
      } else {
        (void)rfa_reg_read(w);
        // The forced form replaces the whole word: bits 22-25 and bit 17 are set, everything else
        // is zero, and earlier codes are lost.
        rfa_reg_write(w, 0x3C20000);
      }
    }
  }
  return release == 1 ? 1 : 0;
}

// Bits 0-24 survive; bits 26-31 are zeroed along with the change of bit 25.
void halphy_rfa_rxdco_device_SetCtrlBit25(uint32_t value) { rfa_reg_rmw(RFA_DCO_ENGINE_1, 0x1FFFFFF, (value & 1) << 25); }

// Loads the maps, releases the overrides, prepares the engine words for the part and sets bit 25
// last. Only chains in the mask get maps and chain words, but the engine words are shared and are
// written even for an empty mask.
void halphy_rfa_rxdco_device_Init(uint32_t table_flag, uint32_t chain_mask) {
  g_map_b_source = table_flag ? kMapBTable1 : kMapBTable0;
  for (uint32_t c = 0; c < 2; ++c)
    if (chain_mask >> c & 1) write_map(RFA_DCO_MAP_A + c * kMapStride, kMapADefault, kMapAWords);
  for (uint32_t c = 0; c < 2; ++c)
    if (chain_mask >> c & 1) write_map(RFA_DCO_MAP_B + c * kMapStride, g_map_b_source, kMapBWords);
  // Goes through the operations table with release = 1, so codes forced earlier no longer hold
  // when the engine starts.
  rf_chip_rxdco_ops_default.set_dac_override(chain_mask, 1);
  const uint32_t id = halphy_rfa_config_device_GetChipId();
  // Bits 9-15 of the revision are non-zero from 0x200 on: 0x1FF takes the other branch and 0x200
  // takes this one. SetLoopbackAtten draws its line at the same value.
  if ((id == RFA_CHIP_4001 && (halphy_rfa_config_device_GetChipRev() >> 9 & 0x7F) != 0) || id == RFA_CHIP_4002) {
    rfa_reg_rmw(RFA_DCO_ENGINE_1, 0xFFFFFF, 0x3000000);
    rfa_reg_rmw(RFA_DCO_ENGINE_2, 0xFFFFFF, 0x1000000);
    for (uint32_t c = 0; c < 2; ++c) {
      if (!(chain_mask >> c & 1)) continue;
      // Clears bits 26-29, the two fields SetCalMode sets for sel 1. The following lines clear its
      // other chain field, the shared bit 5 and the path number in bits 0-3, so no calibration
      // mode carries over.
      rfa_reg_rmw(RFA_CHAIN_WORD_B + c * kChainStride, 0xC3000000, 0);
      rfa_reg_rmw(RFA_CHAIN_WORD_C + c * kChainStride, ~0x833u, 0);
    }
    rfa_reg_rmw(RFA_CAL_PATH_MODE, 0xD0, 0);
    // Replaces the map B written above, so on these parts the start map is what the engine sees.
    const uint8_t* start = table_flag ? kMapBStart1 : kMapBStart0;
    for (uint32_t c = 0; c < 2; ++c) {
      if (!(chain_mask >> c & 1)) continue;
      for (uint32_t i = 0; i < kMapBWords; ++i) {
        const uint32_t w = RFA_DCO_MAP_B + c * kMapStride + 4 * i;
        (void)rfa_reg_read(w);
        rfa_reg_write(w, start[i]);
      }
    }
  } else {
    // Other parts use lower bits: bit 22 of engine word 2 and bits 22-23 of engine word 1. Only
    // the low 22 bits of each word survive.
    rfa_reg_rmw(RFA_DCO_ENGINE_2, 0x3FFFFF, 0x400000);
    rfa_reg_rmw(RFA_DCO_ENGINE_1, 0x3FFFFF, 0xC00000);
  }
  // Keeps the bits 0-24 that either branch has set up and sets bit 25. It comes last so that maps
  // and released overrides are already in place.
  rfa_reg_rmw(RFA_DCO_ENGINE_1, 0x1FFFFFF, 0x2000000);
  WLAN_MSG(MSG_LEGACY_LOW, "rfa: rxdco engine started %u", 1u);
}

// Loopback attenuator codes: code A of the loopback calibration, code B of the combined one.
namespace {
// Has no row in kAttenA, so a loopback request for a class with this code writes no register.
enum : uint32_t { kNone = 0 };
struct AttenA {
  uint32_t code, r0, r1;
};
// Each non-zero code A from code_pair has exactly one row here; a code without a row would be
// skipped silently.
constexpr AttenA kAttenA[] = {
    {2527, 0xA314, 0x1750C},  {2627, 0xF314, 0x1750C},  {2933, 0xF319, 0x1F55E},  {3033, 0xA31A, 0x1F55E},
    {3627, 0x8313, 0x1750C},  {3637, 0x18313, 0x104CC}, {3833, 0x186D6, 0x1F55E}, {3841, 0x186D6, 0x1860C},
};
// Maps a channel class to both codes; the default case ensures that both outputs are set for any
// class. The part matters only for class 6 with flag 1, where RFA_CHIP_4002 gets 2527 and the
// others 2627.
void code_pair(uint32_t cls, uint32_t flag, bool is4002, uint32_t* a, uint32_t* b) {
  const bool f1 = flag == 1;
  switch (cls) {
    case 3: case 4: *a = f1 ? 3637 : 3841; *b = 230; break;
    case 6: *a = f1 ? (is4002 ? 2527 : 2627) : 2933; *b = 530; break;
    case 7: case 12: *a = f1 ? 2527 : 3033; *b = 530; break;
    case 8: case 13: *a = f1 ? 2527 : 3033; *b = 531; break;
    case 14: *a = f1 ? 3627 : 3833; *b = 530; break;
    case 15: *a = f1 ? 3627 : 3833; *b = 230; break;
    case 16: *a = kNone; *b = 99; break;
    default: *a = f1 ? 2627 : 2933; *b = 530; break;
  }
}
}  // namespace

// Reads the class from req[0], the flag from req[1] and the calibration kind from req[7]: 7 uses
// code A, 2 uses code B, others write nothing. It returns 1 on every path, so the result does not
// show whether registers changed.
uint32_t halphy_rfa_rxdco_device_SetLoopbackAtten(const uint8_t* req) {
  const uint32_t id = halphy_rfa_config_device_GetChipId();
  const bool is4002 = id == RFA_CHIP_4002;
  if (!is4002 && !(id == RFA_CHIP_4001 && halphy_rfa_config_device_GetChipRev() > 0x1FF)) return 1;
  uint32_t a, b;
  code_pair(req[0], req[1], is4002, &a, &b);
  if (req[7] == 7) {
    for (const AttenA& e : kAttenA) {
      if (e.code != a) continue;
      rfa_reg_write(RFA_TOP_024, e.r0);
      rfa_reg_write(RFA_ATTEN_LOOP1, e.r1);
    }
  } else if (req[7] == 2) {
    switch (b) {
      // This code sets only the first combined register; the second keeps its earlier value.
      case 99: rfa_reg_write(RFA_ATTEN_COMB0, 0x1A247); break;
      case 230:
        rfa_reg_write(RFA_ATTEN_COMB0, is4002 ? 0x8304 : 0x18206);
        rfa_reg_write(RFA_ATTEN_COMB1, is4002 ? 0x810C : 0x18188);
        break;
      case 530:
        rfa_reg_write(RFA_ATTEN_COMB0, is4002 ? 0xA305 : 0x1F247);
        rfa_reg_write(RFA_ATTEN_COMB1, is4002 ? 0xA14C : 0x1F1C9);
        break;
      // Reached for code 531, whose values are the same on both parts.
      default:
        rfa_reg_write(RFA_ATTEN_COMB0, 0xA305);
        rfa_reg_write(RFA_ATTEN_COMB1, 0xA34B);
        break;
    }
  }
  return 1;
}

// Combines the path write of SetCalPath with bit 0 of the top control word, of which bits 1-15
// survive.
void halphy_rfa_rxdco_device_SetCalPathLoopback(uint32_t path, uint32_t loopback) {
  rfa_reg_rmw(RFA_CAL_PATH_MODE, 0xF0, path & 0xF);
  rfa_reg_rmw(RFA_TOP_CTRL, 0xFFFE, loopback & 1);
}

// ---- correction tables --------------------------------------------------------------------------

namespace {
// A record's chain and selector, refused (false) outside 0-1, and its
// extra entries per table-1 position, refused above 1: larger values would
// take entries beyond the record's arrays.
bool rec_shape(const uint8_t* rec, uint32_t* c, uint32_t* s, uint32_t* n) {
  *c = rec[RFA_DCO_REC_CHAIN];
  *s = rec[RFA_DCO_REC_SEL];
  *n = rec[RFA_DCO_REC_SINGLE] == 1 ? 0 : rec[RFA_DCO_REC_EXTRA];
  // The outputs are already filled at this point so the message can show them, but after a false
  // result a caller must not use them for addresses.
  if (*c > 1 || *s > 1 || *n > 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "rfa: rxdco record refused (chain %u selector %u entries %u)", *c, *s, *n);
    return false;
  }
  return true;
}
// Puts the record into the byte order set_dco_fields expects: chain, selector, code x, code y.
// SetDcoFields reads just these four.
void fields_of(const uint8_t* rec, uint8_t* f) {
  f[0] = rec[RFA_DCO_REC_CHAIN];
  f[1] = rec[RFA_DCO_REC_SEL];
  f[2] = rec[RFA_DCO_REC_CODE_X];
  f[3] = rec[RFA_DCO_REC_CODE_Y];
  f[4] = 0;
  f[5] = rec[RFA_DCO_REC_TAG];
}
// One static buffer per load form; each load overwrites its own.
WLAN_BSS uint8_t g_fields_full[RFA_DCO_FIELD_BYTES], g_fields_short[RFA_DCO_FIELD_BYTES];
}  // namespace

// Writes each table-1 position's entries (bank 0 first; a lone entry to
// both banks), then table 2 column by column. The 0x4007 form keeps every
// entry in bank 0 and has no chain offset.
uint32_t rfa_rxdco_load_full(const uint8_t* rec, bool dorvana) {
  uint32_t c, s, n;
  if (!rec_shape(rec, &c, &s, &n)) return 0;
  // Chain 1 with selector 1 gives 0xC00, or 0x400 in the form without a chain offset.
  const uint32_t o = (dorvana ? 0 : c * 0x800) + s * 0x400;
  uint32_t k = 0;
  for (uint32_t p = 0; p < kPositions; ++p)
    for (uint32_t r = 0; r < kRows; ++r)
      for (uint32_t e = 0; e <= n; ++e, ++k) {
        // k counts straight through positions, rows and extras. With one extra, position 1, row 2,
        // entry 1 is k = (1 * 6 + 2) * 2 + 1 = 17. ReadDcoTable walks in the same order.
        const uint32_t v = rfa_dco_entry(rec, RFA_DCO_REC_T1_FIRST, RFA_DCO_REC_T1_SECOND, k);
        const uint32_t at = o + 32 * r + 4 * p;
        if (dorvana) {
          rfa_reg_write(RFA_DCO_T1_BANK0 + at, v);
          continue;
        }
        if (e == 0) rfa_reg_write(RFA_DCO_T1_BANK0 + at, v);
        // With n = 0 the lone entry is mirrored, so both banks hold the same value; with n = 1 the
        // second entry goes here alone.
        if (e >= 1 || n == 0) rfa_reg_write(RFA_DCO_T1_BANK1 + at, v);
      }
  // The record is ordered by column, the registers by row: column 1, row 2 is entry 18 and goes to
  // offset 0x24.
  for (uint32_t m = 0; m < kT2Cols; ++m)
    for (uint32_t i = 0; i < kT2Rows; ++i)
      rfa_reg_write(RFA_DCO_T2 + o + 16 * i + 4 * m,
                    rfa_dco_entry(rec, RFA_DCO_REC_T2_FIRST, RFA_DCO_REC_T2_SECOND, kT2Rows * m + i));
  return 1;
}

// Loads the tables first and then the field codes. A refused record returns 0 before any register
// is written.
uint32_t halphy_rfa_rxdco_device_WriteDcoTable(const uint8_t* rec) {
  if (!rfa_rxdco_load_full(rec, false)) return 0;
  fields_of(rec, g_fields_full);
  rf_chip_rxdco_ops_default.set_dco_fields(g_fields_full, 0);
  return 1;
}

uint32_t halphy_rfa_rxdco_device_WriteDcoTableShort(const uint8_t* rec) {
  uint32_t c, s, n;
  if (!rec_shape(rec, &c, &s, &n)) return 0;
  const uint32_t o = c * 0x800 + s * 0x400;
  // The first table uses its own spacing, 64 bytes per chain and 32 per selector, so chain 1 with
  // selector 1 starts at 96. The offset o serves only the second table.
  for (uint32_t t = 0; t < 2; ++t)
    rfa_reg_write(RFA_DCO_SHORT_T1 + c * 64 + s * 32 + 4 * t,
                  rfa_dco_entry(rec, RFA_DCO_REC_T1_FIRST, RFA_DCO_REC_T1_SECOND, t));
  // Four groups of four entries. Groups 0-2 lie 16 bytes apart, while group 3, entries 12-15, has
  // a separate base address.
  for (uint32_t m = 0; m < 4; ++m)
    for (uint32_t t = 0; t < 4; ++t)
      rfa_reg_write((m < 3 ? (uint32_t)RFA_DCO_SHORT_T2 + o + 16 * m : (uint32_t)RFA_DCO_SHORT_T2_LAST + o) + 4 * t,
                    rfa_dco_entry(rec, RFA_DCO_REC_T2_FIRST, RFA_DCO_REC_T2_SECOND, 4 * m + t));
  fields_of(rec, g_fields_short);
  // The variant's own field-code slot (the 0x4007 table shares this load).
  const rf_chip_rxdco_ops& self =
      halphy_rfa_config_device_GetChipId() == RFA_CHIP_4007 ? rf_chip_rxdco_ops_4007 : rf_chip_rxdco_ops_default;
  self.set_dco_fields(g_fields_short, 0);
  return 1;
}

// Field codes: a 2-bit code v as the nibble 5v (both halves of the nibble).
uint32_t halphy_rfa_rxdco_device_SetDcoFields(const uint8_t* rec, uint32_t) {
  // A chain other than 0 or 1 yields no register, and the call then returns 1 without writing.
  const uint32_t reg = rec[0] == 0 ? (uint32_t)RFA_DCO_FIELDS_0 : rec[0] == 1 ? (uint32_t)RFA_DCO_FIELDS_1 : 0u;
  if (!reg) return 1;
  // A code of 2 becomes 10, binary 1010, and 3 becomes 15. ReadDcoTable divides by 5 to get the
  // code back.
  const uint32_t x = (5u * rec[2]) & 0xF, y = (5u * rec[3]) & 0xF;
  // Selector 0 owns nibbles 0 and 2, selector 1 owns nibbles 1 and 3, and the mask protects the
  // other selector's pair. For selector 0, x = 1 and y = 2 write 0x50A.
  if (rec[1] == 0) rfa_reg_rmw(reg, 0xF0F0, y | x << 8);
  else if (rec[1] == 1) rfa_reg_rmw(reg, 0x0F0F, y << 4 | x << 12);
  return 1;
}

// Each chain in the mask fills its own block of out, at chain times RFA_DCO_RB_BLOCK, so chain 1
// alone still lands in the second block. Blocks of chains not in the mask are untouched.
uint32_t halphy_rfa_rxdco_device_ReadDcoTable(const uint8_t* req, uint8_t* out) {
  uint16_t mask;
  // Copied bytewise because the request is a byte buffer with no promise of alignment.
  memcpy(&mask, req + RFA_DCO_RB_MASK, 2);
  const uint32_t s = req[RFA_DCO_RB_SEL];
  for (uint32_t c = 0; c < 2; ++c) {
    if (!(mask >> c & 1)) continue;
    uint8_t* b = out + c * RFA_DCO_RB_BLOCK;
    // A selector above 1 fills neither tables nor codes.
    if (s <= 1) {
      const uint32_t o = c * 0x800 + s * 0x400;
      // The number of banks comes from the board configuration, not from the record last written,
      // so it must agree with the load for k to match.
      const uint32_t n = rxdco_eval_board_cfg_mode(req[RFA_DCO_RB_MODE], c, 0) ? 1 : 0;
      uint32_t k = 0;
      for (uint32_t p = 0; p < kPositions; ++p)
        for (uint32_t r = 0; r < kRows; ++r)
          for (uint32_t e = 0; e <= n; ++e, ++k) {
            const uint32_t v = rfa_reg_read((e == 0 ? RFA_DCO_T1_BANK0 : RFA_DCO_T1_BANK1) + o + 32 * r + 4 * p);
            // Splits the two 9-bit halves: 0x403 gives 2 for the first and 3 for the second.
            rfa_out_u32(b, RFA_DCO_RB_T1_FIRST + 4 * k, v >> 9 & 0x1FF);
            rfa_out_u32(b, RFA_DCO_RB_T1_SECOND + 4 * k, v & 0x1FF);
          }
      for (uint32_t m = 0; m < kT2Cols; ++m)
        for (uint32_t i = 0; i < kT2Rows; ++i) {
          const uint32_t v = rfa_reg_read(RFA_DCO_T2 + o + 16 * i + 4 * m), e = kT2Rows * m + i;
          rfa_out_u32(b, RFA_DCO_RB_T2_FIRST + 4 * e, v >> 9 & 0x1FF);
          rfa_out_u32(b, RFA_DCO_RB_T2_SECOND + 4 * e, v & 0x1FF);
        }
    }
    const uint32_t f = rfa_reg_read(c == 0 ? RFA_DCO_FIELDS_0 : RFA_DCO_FIELDS_1);
    if (s == 0) {
      // Undoes the nibble coding: 0xA / 5 = 2. A nibble that is no multiple of 5 rounds down.
      rfa_out_u32(b, RFA_DCO_RB_CODE_Y, (f & 0xF) / 5);
      rfa_out_u32(b, RFA_DCO_RB_CODE_X, (f >> 8 & 0xF) / 5);
    } else if (s == 1) {
      rfa_out_u32(b, RFA_DCO_RB_CODE_Y, (f >> 4 & 0xF) / 5);
      rfa_out_u32(b, RFA_DCO_RB_CODE_X, (f >> 12 & 0xF) / 5);
    }
  }
  return 1;
}

// The initialisers go by position, so their order must follow the members of rf_chip_rxdco_ops.
// Init and the table loads call back through this object.
const rf_chip_rxdco_ops rf_chip_rxdco_ops_default = {
    halphy_rfa_rxdco_device_SetCalPath,         halphy_rfa_rxdco_device_SetCalMode,
    halphy_rfa_rxdco_device_SetChainBit12,      halphy_rfa_rxdco_device_OverrideDacCodes,
    halphy_rfa_rxdco_device_SetupFrontEnd,      halphy_rfa_rxdco_device_WriteGainMaps,
    halphy_rfa_rxdco_device_WriteDcoTable,      halphy_rfa_rxdco_device_WriteDcoTableShort,
    halphy_rfa_rxdco_device_SetDcoFields,       halphy_rfa_rxdco_device_ListBackupRegs,
    halphy_rfa_rxdco_device_SetDacOverride,     halphy_rfa_rxdco_device_SetCtrlBit25,
    halphy_rfa_rxdco_device_Init,               halphy_rfa_rxdco_device_ReadDcoTable,
    halphy_rfa_rxdco_device_SetLoopbackAtten,   halphy_rfa_rxdco_device_SetCalPathLoopback,
};
