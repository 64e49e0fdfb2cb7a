// PAPRD tables in the calibration database.
//
// A DPD record holds the four tables of one calibration table slot
// (`fcs_table`): table index t sits at position p = t AND 3. Its control
// block always has the layout of slot 0: with `fcs_table` 1 the fields of
// tables 4 to 7 are moved to the places of tables 0 to 3 when stored, and
// put back at 4 to 7 when restored. The results block keeps the training
// readings and the small-signal gain of each position.
//
// Store: after a training run the chain's table memory, control registers
// and results go into the chain's current DPD record.
// Restore: a later visit (or a cold boot with the host's database) writes
// the tables, the gain index, PA configuration and valid bit of each index
// and the small-signal gains back; a record without a valid table ends the
// restore with 0. The memory-DPD record adds coefficient blocks and control
// data per position; its restore programs the memory-DPD fields.
//
// Register access asks the guard: a refused write is skipped, a refused
// read gives 0xdeadbeef (put through the caller's mask).
#include "halphy/cal/halphy_cal_regs.h"
#include "halphy/chip/kelvra_paprd_store.h"
#include "halphy/chip/kelvra_paprd_capture.h"

#include <string.h>

#include "halphy/cal/halphy_caldb.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/cal/halphy_mem_paprd.h"
#include "halphy/cal/halphy_paprd_run.h"
#include "halphy/chip/kelvra_paprd.h"
#include "halphy/chip/kelvra_paprd_train.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_regs.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"

// Moves calibration results between the PHY registers, the run state and the records of the
// calibration database, in both directions. The store side reads registers and state into the
// record parts, then updates attempt counts and done status and latches the entries. The restore
// side writes tables first and control fields afterwards, using the per-position valid bits kept
// with the record to choose what goes back. For memory DPD the table step also notes which indices
// fell back to a memoryless table, and the control step relies on those notes. The calibration run
// reaches these functions through one constant operations table registered at the end.
CMNOS_ASSERT_FILE("kelvra_paprd");

namespace {

enum : uint32_t {
  // Per-chain PAPRD block (chain 1 lies 0x6F00 above chain 0).
  TABLE_STRIDE = 256,
  COEF_STRIDE = 80,
  // Global registers of the PHY block.
  // Field layouts.
  CTRL0_ENABLE = 1u << 0,
  CTRL0_BIT1 = 1u << 1,
  // Bits 0 to 13 and bit 29 are all of CTRL1 that a record keeps.
  CTRL1_SAVE_MASK = 0x20003FFF,
  CTRL2_RFBMODE_MASK = 0x7u << 24,
  CTRL2_RFBMODE_ONE = 1u << 24,
  CTRL2_KEEP_HIGH = 0xFF000000,
  // This is the same bit as CTRL2_RFBMODE_ONE, so a packed slot-1 image carries mode 1.
  CTRL2_SLOT1_FLAG = 0x1000000,
  CTRL3_ZERO_BITS = 0xFC00,    // bits 10..15 are always written as 0
  CTRL3_GAIN67_MASK = 0x3FF,
  // Table t has its valid bit at 16 + t and its memory-DPD bit at 24 + t, so table 7 uses bits 23
  // and 31.
  CTRL3_VALID_SHIFT = 16,
  CTRL3_MEM_SHIFT = 24,
  CTRL3_MEM_MASK = 0xFF000000,
  // Applied after CTRL3 is shifted right by 4: the valid bits of tables 4 to 7 land at 16 to 19
  // and their memory-DPD bits at 24 to 27, while the gain fields in the low bits are dropped.
  CTRL3_SLOT1_MASK = 0x0FFF0000,
  GAIN_BITS = 5,
  GAIN_MASK = 0x1F,
  CTRL0_GAIN_SHIFT = 2,
  PA_BITS = 3,
  PA_MASK = 0x7,
  SSG_BITS = 10,
  SSG_MASK = 0x3FF,
  NSHIFT_BITS = 4,
  NSHIFT_MASK = 0xF,
  MEM_B0_GAIN_MASK = 0xFFFFFF,
  MEM_B0_ENGINE = 1u << 24,
  MEM_TAP_KEEP = 0x3FF0,       // bits 4..13
  MEM_TAP_LOW = 0x3F,
  MEM_TAP_FIXED = 0xA00,
  BW_CODE_MASK = 0x3,
  BW_CODE_INVALID = 3,
  SOC_VERSION_NARROW_TAP = 0x40060000,
  MAX_INDEX = 7,
  TYPE_DPD = 13,
  TYPE_MEMDPD = 14,
  // Twenty registers of 4 bytes fill exactly the 80 bytes of COEF_STRIDE.
  MEM_COEFS = 20,              // coefficient registers of a block
  MEM_KERNEL_FIRST = 5,        // kernels 5..25 are stored
  MEM_KERNEL_GAIN = 25,
  PACK_MASK = 0xFFF,
  PACK_SHIFT = 12,
};
// The tap spacing: bits 1-3 on the narrow-tap version and at 20 MHz, else 0-3.
constexpr wlan_field32 MEM_TAP_NARROW = {1, 3};
constexpr wlan_field32 MEM_TAP_WIDE = {0, 4};

// Hardware coefficient register j receives kernel 5 + kCoefMap[j] (each
// group of five reversed; the permutation is its own inverse).
constexpr uint8_t kCoefMap[MEM_COEFS] = {4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 14, 13, 12, 11, 10, 19, 18, 17, 16, 15};

uint32_t base(const halphy_phy_handle* phy) { return (uint32_t)phy->phy_regs; }
// Offsets are given for chain 0, and any nonzero chain number gets the one chain 1 delta. Callers
// therefore have to keep the chain number within 0 and 1 themselves.
uint32_t chain_reg(const halphy_phy_handle* phy, uint32_t chain, uint32_t off) {
  return base(phy) + off + (chain ? (uint32_t)PHY_CHAIN1_DELTA : 0u);
}

// Records are handled as plain bytes; memcpy reads a word in native byte order without asking for
// alignment or breaking the aliasing rules.
uint32_t get32(const uint8_t* p, uint32_t off) {
  uint32_t v;
  memcpy(&v, p + off, sizeof v);
  return v;
}
void put32(uint8_t* p, uint32_t off, uint32_t v) { memcpy(p + off, &v, sizeof v); }

// The first value goes to bits 12 to 23 and the second to bits 0 to 11, each cut to 12-bit two's
// complement. For example, pack12(-1, 5) gives 0xFFF005; a value beyond 12 bits loses its upper
// bits without notice.
uint32_t pack12(int32_t a, int32_t b) { return ((uint32_t)a & PACK_MASK) << PACK_SHIFT | ((uint32_t)b & PACK_MASK); }

uint8_t phy_id(const halphy_phy_handle* phy) { return phy->phy_id & 1; }
// The mask limits the slot to 0 or 1, which the database lookups and the slot tests below rely on.
uint32_t fcs_of(const halphy_phy_handle* phy) { return halphy_phy_state[phy_id(phy)].fcs_table & 1; }
// Chains of the per-chain loops: chain 1 only on phy 0.
uint32_t chains_of(const halphy_phy_handle* phy) { return phy_id(phy) == 0 ? 2u : 1u; }

// Field writers of table index t (t <= 7).
void write_ssg(const halphy_phy_handle* phy, uint32_t chain, uint32_t reg0, uint32_t t, uint32_t v) {
  // Three 10-bit fields share a register. Table 5 is in register 5 / 3 = 1 at shift 10 * 2 = 20,
  // so its gain takes bits 20 to 29.
  const uint32_t shift = SSG_BITS * (t % 3);
  whal_rmw(chain_reg(phy, chain, reg0 + 4 * (t / 3)), (uint32_t)SSG_MASK << shift, (v & SSG_MASK) << shift);
}
uint32_t read_ssg(const halphy_phy_handle* phy, uint32_t chain, uint32_t reg0, uint32_t t) {
  return whal_rd(chain_reg(phy, chain, reg0 + 4 * (t / 3))) >> (SSG_BITS * (t % 3)) & SSG_MASK;
}
// Gain index of t: CTRL0 for 0..5 (bit 0 kept, bit 1 written as 0), CTRL3
// bits 0..9 for 6 and 7 (bits 10..15 written as 0).
void write_gain_idx(const halphy_phy_handle* phy, uint32_t chain, uint32_t t, uint32_t gain) {
  gain &= GAIN_MASK;
  if (t <= 5) {
    // Table 3 sits at shift 2 + 5 * 3 = 17, bits 17 to 21; table 5 ends at bit 31, which is why
    // tables 6 and 7 need CTRL3.
    const uint32_t shift = CTRL0_GAIN_SHIFT + GAIN_BITS * t;
    whal_rmw(chain_reg(phy, chain, PAPRD_B0_CTRL0), (uint32_t)GAIN_MASK << shift | CTRL0_BIT1, gain << shift);
  } else {
    const uint32_t shift = GAIN_BITS * (t - 6);
    whal_rmw(chain_reg(phy, chain, PAPRD_B0_CTRL3), (uint32_t)GAIN_MASK << shift | CTRL3_ZERO_BITS, gain << shift);
  }
}
uint32_t gain_idx_of(uint32_t ctrl0, uint32_t ctrl3, uint32_t t) {
  return t <= 5 ? ctrl0 >> (CTRL0_GAIN_SHIFT + GAIN_BITS * t) & GAIN_MASK : ctrl3 >> (GAIN_BITS * (t - 6)) & GAIN_MASK;
}
// PA configuration of t in CTRL2 (bits 24..31 kept).
void write_pa(const halphy_phy_handle* phy, uint32_t chain, uint32_t t, uint32_t pa) {
  // Table 7 uses shift 21, so the highest field ends at bit 23 and the top byte is never reached.
  const uint32_t shift = PA_BITS * t;
  whal_rmw(chain_reg(phy, chain, PAPRD_B0_CTRL2), (uint32_t)PA_MASK << shift, (pa & PA_MASK) << shift);
}

// The slot's four small-signal gain fields of chain 0 cleared, then all
// three chain-0 registers written with 0.
void clear_ssg_slot(const halphy_phy_handle* phy) {
  // Slot 0 covers the three fields of the first register and the lowest of the second. Slot 1
  // covers the two upper fields of the second register and the two lower ones of the third. Chain
  // 1 is not touched here.
  if (fcs_of(phy) == 0) {
    whal_rmw(chain_reg(phy, 0, PAPRD_B0_SS_GAIN0), 0x3FFFFFFF, 0);
    whal_rmw(chain_reg(phy, 0, PAPRD_B0_SS_GAIN0 + 4), 0x3FF, 0);
  } else {
    whal_rmw(chain_reg(phy, 0, PAPRD_B0_SS_GAIN0 + 4), 0x3FFFFC00, 0);
    whal_rmw(chain_reg(phy, 0, PAPRD_B0_SS_GAIN0 + 8), 0xFFFFF, 0);
  }
  for (uint32_t k = 0; k < 3; ++k) whal_wr(chain_reg(phy, 0, PAPRD_B0_SS_GAIN0 + 4 * k), 0);
}
// The four global configuration registers from the parameters (bit 31 cleared).
void write_cfg_regs(const halphy_phy_handle* phy) {
  static constexpr uint32_t kCfg[4] = {PAPRD_B0_CFG0, PAPRD_B0_CFG1, PAPRD_B0_CFG2, PAPRD_B0_CFG3};
  const halphy_paprd_params* prm = halphy_paprd_GetParamsById(phy_id(phy));
  for (uint32_t k = 0; k < 4; ++k) {
    (void)whal_rd(base(phy) + kCfg[k]);
    // This is a full write and not a merge: the value read just before is discarded, so the
    // register ends up holding the parameter alone.
    whal_wr(base(phy) + kCfg[k], prm->cfgRegVal[k] & 0x7FFFFFFF);
  }
}
// PAPRD operations 23 (index range of the slot) and 29 (band of a frequency).
void range_of(halphy_phy_handle* phy, uint8_t* first, uint8_t* last) {
  *first = 0;
  *last = 3;
  // The caller's range stays at 0 to 3 when no operation is bound. Both ends are inclusive, and
  // because the operation may give other limits the loops check indices against MAX_INDEX.
  const halphy_paprd_ops_t* t = g_halphy_paprd_ops;
  if (t && t->GetTableIdxRange) t->GetTableIdxRange(phy, first, last);
}
uint32_t band_of(uint32_t freq) {
  const halphy_paprd_ops_t* t = g_halphy_paprd_ops;
  return t && t->GetBandFromFreq ? t->GetBandFromFreq(freq) : (uint32_t)HALPHY_PAPRD_BAND_INVALID;
}
uint32_t log_flags(const halphy_phy_handle* phy) { return halphy_paprd_GetParamsById(phy_id(phy))->logFlags; }

void log_ctrl(const halphy_phy_handle* phy, uint32_t chain) {
  WLAN_PRINTF(MSG_LEGACY_HIGH, " chain %d CTRL0 0x%x CTRL1 0x%x CTRL2 0x%x CTRL3 0x%x", chain,
              whal_rd(chain_reg(phy, chain, PAPRD_B0_CTRL0)), whal_rd(chain_reg(phy, chain, PAPRD_B0_CTRL1)),
              whal_rd(chain_reg(phy, chain, PAPRD_B0_CTRL2)), whal_rd(chain_reg(phy, chain, PAPRD_B0_CTRL3)));
}

}  // namespace

// Fields are taken at fixed byte offsets, four words and then three single bytes, so the stored
// layout does not depend on how the compiler pads the struct. It must stay the mirror image of
// halphy_paprd_memdpd_ctrl_put.
halphy_paprd_memdpd_ctrl halphy_paprd_memdpd_ctrl_get(const uint8_t* rec) {
  halphy_paprd_memdpd_ctrl c{};
  c.n_shifter = get32(rec, 0);
  c.nmsex10 = get32(rec, 4);
  c.sm_sig_gain_memless = get32(rec, 8);
  c.sm_sig_gain_mem = get32(rec, 12);
  c.gain = rec[16];
  c.pa = rec[17];
  c.valid_bit = rec[18];
  return c;
}
// Writes bytes 0 to 18 only; whatever follows in the record keeps its old content.
void halphy_paprd_memdpd_ctrl_put(uint8_t* rec, const halphy_paprd_memdpd_ctrl& c) {
  put32(rec, 0, c.n_shifter);
  put32(rec, 4, c.nmsex10);
  put32(rec, 8, c.sm_sig_gain_memless);
  put32(rec, 12, c.sm_sig_gain_mem);
  rec[16] = c.gain;
  rec[17] = c.pa;
  rec[18] = c.valid_bit;
}

// ---- DPD store ----------------------------------------------------------------------------------

void halphyPaprdStorePaprdCtrl(halphy_phy_handle* phy, uint32_t mask) {
  // Refreshes the control block and the results of the chains in the mask, without copying table
  // memory or touching the calibration status. A chain without a record ends the whole call, so a
  // chain after it is not stored either.
  const uint32_t id = phy_id(phy), fcs = fcs_of(phy);
  const halphy_paprd_state* s = halphy_paprd_GetStateById(id);
  for (uint32_t c = 0; c < chains_of(phy); ++c) {
    if (!(mask >> c & 1)) continue;
    uint8_t *tables = nullptr, *ctrl = nullptr, *res = nullptr;
    halphy_caldb_GetDpdEntryPtr(id, fcs, c, &tables);
    halphy_caldb_GetDpdEntryPtrSel3(id, fcs, c, &ctrl);
    halphy_caldb_GetDpdEntryPtrSel2(id, fcs, c, &res);
    if (!tables || !ctrl || !res) {
      WLAN_PRINTF(MSG_LEGACY_ERROR, "%s: no DPD record of chain %d", "halphyPaprdStorePaprdCtrl", c);
      return;
    }
    put32(ctrl, 0, whal_rd(chain_reg(phy, c, PAPRD_B0_CTRL0)) & ~CTRL0_BIT1);
    put32(ctrl, 4, whal_rd(chain_reg(phy, c, PAPRD_B0_CTRL1)) & CTRL1_SAVE_MASK);
    put32(ctrl, 8, whal_rd(chain_reg(phy, c, PAPRD_B0_CTRL2)));
    put32(ctrl, 12, whal_rd(chain_reg(phy, c, PAPRD_B0_CTRL3)) & ~CTRL3_ZERO_BITS);
    halphy_paprd_device_StoreQualityResults(phy, c, res);
    // The cast through int32_t sign-extends a negative reading, so -3 is stored as 0xFFFFFFFD and
    // reads back as a signed word. Words 0 to 3 belong to the quality values, hence the readings
    // start at word 4.
    put32(res, 4 * 4, (uint32_t)(int32_t)s->dcI);
    put32(res, 4 * 5, (uint32_t)(int32_t)s->dcQ);
    put32(res, 4 * 6, s->sqIdx);
    put32(res, 4 * 7, (uint32_t)(int32_t)s->agc2Pwr);
    put32(res, 4 * 8, s->rxGainRead);
    put32(res, 4 * 9, s->curFreq);
  }
}

// Copies the inclusive index range from table memory into the four positions of the record. Table
// 6 is read at register offset 256 * 6 but stored at byte 256 * 2 = 512. The range should stay
// within one slot, since indices 4 apart share a position and the later one would overwrite the
// earlier.
void halphy_paprd_device_CopyTablesToCaldb(halphy_phy_handle* phy, uint32_t chain, uint8_t* tables, uint32_t first,
                                           uint32_t last) {
  const uint32_t flags = log_flags(phy);
  for (uint32_t t = first; t <= last; ++t) {
    if (t > MAX_INDEX) {
      WLAN_PRINTF(MSG_LEGACY_ERROR, "CopyTablesToCaldb: table index %d out of range", t);
      continue;
    }
    const uint32_t reg = chain_reg(phy, chain, PAPRD_B0_TABLE + TABLE_STRIDE * t);
    uint8_t* dst = tables + TABLE_STRIDE * (t & 3);
    for (uint32_t i = 0; i < PAPRD_DB_TABLE_WORDS; ++i) {
      const uint32_t v = whal_rd(reg + 4 * i);
      put32(dst, 4 * i, v);
      if (flags & 1) WLAN_PRINTF(MSG_LEGACY_MED, " store table[%d] 0x%x = 0x%x", i, reg + 4 * i, v);
    }
  }
}

// Builds control word 0 in slot-0 layout from the gain indices of tables 4 to 7, which are spread
// over two registers: 4 and 5 come from CTRL0, 6 and 7 from CTRL3. Table 6, for instance, moves
// from CTRL3 bits 0 to 4 to bits 12 to 16. The enable bit is set whatever the register holds, so a
// later restore of this record takes its enable branch.
uint32_t halphy_paprd_device_PackCtrl0ForSlot1(halphy_phy_handle* phy, uint32_t chain) {
  const uint32_t c0 = whal_rd(chain_reg(phy, chain, PAPRD_B0_CTRL0)), c3 = whal_rd(chain_reg(phy, chain, PAPRD_B0_CTRL3));
  uint32_t w0 = CTRL0_ENABLE;
  for (uint32_t j = 0; j < 4; ++j) w0 |= gain_idx_of(c0, c3, 4 + j) << (CTRL0_GAIN_SHIFT + GAIN_BITS * j);
  return w0;
}

// Fills result words 0 to 3. The state keeps both chains in one array, so chain 1 starts at
// element 4.
void halphy_paprd_device_StoreQualityResults(halphy_phy_handle* phy, uint32_t chain, uint8_t* results) {
  const halphy_paprd_state* s = halphy_paprd_GetStateById(phy_id(phy));
  for (uint32_t p = 0; p < 4; ++p) put32(results, 4 * p, s->quality[chain * 4 + p]);
}
// Starts at position 1; the gain of position 0 is written by halphy_paprd_device_StorePaprdTables
// itself, so both are needed for a complete set.
void halphy_paprd_device_StoreSsGainResults(halphy_phy_handle* phy, uint32_t chain, uint8_t* results) {
  const halphy_paprd_state* s = halphy_paprd_GetStateById(phy_id(phy));
  for (uint32_t p = 1; p < 4; ++p) put32(results, 4 * (PAPRD_DB_RES_SSGAIN + p), s->ssGain[chain * 4 + p]);
}

// Log output only. The ten result words shown are the four quality values and the six readings
// behind them.
void dpd_dump_trg_ctrl(halphy_phy_handle* phy, uint32_t chain) {
  const uint32_t id = phy_id(phy), fcs = fcs_of(phy);
  uint8_t *ctrl = nullptr, *res = nullptr;
  halphy_caldb_GetDpdEntryPtrSel3(id, fcs, chain, &ctrl);
  halphy_caldb_GetDpdEntryPtrSel2(id, fcs, chain, &res);
  if (!ctrl || !res) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "%s", "dpd_dump_trg_ctrl");
    return;
  }
  for (uint32_t w = 0; w < 4; ++w)
    WLAN_PRINTF(MSG_LEGACY_MED, " dpd ctrl[%d] @%p 0x%x", w, (const void*)(ctrl + 4 * w), get32(ctrl, 4 * w));
  for (uint32_t w = 0; w < 10; ++w)
    WLAN_PRINTF(MSG_LEGACY_MED, " dpd results[%d] @%p %d", w, (const void*)(res + 4 * w), get32(res, 4 * w));
}

// Saves a finished run in three steps: copy each trained chain into its record, decide whether the
// attempts are used up, then publish the per-chain result and latch the entries. The copy happens
// only for the DPD type, while attempts and status are handled for whatever type is in the state.
// Outside this function's first log line nothing happens in memory-DPD mode.
void halphy_paprd_device_StorePaprdTables(halphy_phy_handle* phy) {
  const uint32_t id = phy_id(phy), fcs = fcs_of(phy);
  halphy_paprd_state* s = halphy_paprd_GetStateById(id);
  const halphy_paprd_params* prm = halphy_paprd_GetParamsById(id);
  const uint32_t type = s->paprdType;
  WLAN_PRINTF(MSG_LEGACY_HIGH, "paprdType %d halphy_PaprdUpdateCalDataBase chain 0 %d chain1 %d", type,
              prm->maxCalAttempts, halphy_caldb_GetDpdEntryStatus(id, 0, type),
              halphy_caldb_GetDpdEntryStatus(id, 1, type));
  if (s->memDpdMode) return;
  uint8_t result[2] = {0, 0};
  // One result byte per chain; both stay 0 when the operation is not bound.
  if (g_halphy_paprd_ops && g_halphy_paprd_ops->GetChainResults) g_halphy_paprd_ops->GetChainResults(phy, result);
  if (type == TYPE_DPD) {
    uint8_t first = 0, last = 3;
    range_of(phy, &first, &last);
    for (uint32_t c = 0; c < chains_of(phy); ++c) {
      if (!(s->chainMask >> c & 1)) continue;
      uint8_t *ctrl = nullptr, *tables = nullptr, *res = nullptr;
      halphy_caldb_GetDpdEntryPtrSel3(id, fcs, c, &ctrl);
      halphy_caldb_GetDpdEntryPtr(id, fcs, c, &tables);
      halphy_caldb_GetDpdEntryPtrSel2(id, fcs, c, &res);
      // The break leaves only the copy loop; the attempt count and the done status below are still
      // processed.
      if (!ctrl || !tables || !res) {
        WLAN_PRINTF(MSG_LEGACY_ERROR, "%s", "halphy_paprd_device_StorePaprdTables");
        break;
      }
      halphy_paprd_device_CopyTablesToCaldb(phy, c, tables, first, last);
      // CTRL2 and CTRL3 are read once, so the plain image and the slot-1 image below are made from
      // the same values.
      const uint32_t c2 = whal_rd(chain_reg(phy, c, PAPRD_B0_CTRL2)), c3 = whal_rd(chain_reg(phy, c, PAPRD_B0_CTRL3));
      put32(ctrl, 0, whal_rd(chain_reg(phy, c, PAPRD_B0_CTRL0)) & ~CTRL0_BIT1);
      put32(ctrl, 4, whal_rd(chain_reg(phy, c, PAPRD_B0_CTRL1)) & CTRL1_SAVE_MASK);
      put32(ctrl, 8, c2);
      put32(ctrl, 12, c3 & ~CTRL3_ZERO_BITS);
      // The plain images are written first and slot 1 then replaces words 0, 2 and 3. Word 1 stays
      // as it is, because CTRL1 is not handled as per-table fields here.
      if (fcs == 1) {
        // Slot-1 fields moved to the places of tables 0 to 3.
        put32(ctrl, 0, halphy_paprd_device_PackCtrl0ForSlot1(phy, c));
        // The 3-bit PA fields of tables 4 to 7 occupy bits 12 to 23; shifting by 12 puts them at
        // bits 0 to 11, where the restore looks for positions 0 to 3.
        put32(ctrl, 8, (c2 >> 12 & 0xFFF) | CTRL2_SLOT1_FLAG);
        put32(ctrl, 12, c3 >> 4 & CTRL3_SLOT1_MASK);
      }
      // The value stored here is what the restores read back: zero makes
      // halphy_paprd_device_RestorePaprdTables stop, and the memory-DPD restore tests it bit by
      // bit for each position.
      halphy_caldb_SetDpdEntryByte13(id, c, halphy_paprd_chip_GetTableIdx(phy, c), TYPE_DPD);
      put32(res, 4 * 4, (uint32_t)(int32_t)s->dcI);
      put32(res, 4 * 5, (uint32_t)(int32_t)s->dcQ);
      put32(res, 4 * 6, s->sqIdx);
      put32(res, 4 * 7, (uint32_t)(int32_t)s->agc2Pwr);
      put32(res, 4 * 8, s->rxGainRead);
      put32(res, 4 * 9, s->curFreq);
      put32(res, 4 * PAPRD_DB_RES_SSGAIN, s->ssGain[c * 4]);
      halphy_paprd_device_StoreQualityResults(phy, c, res);
      halphy_paprd_device_StoreSsGainResults(phy, c, res);
      if (prm->logFlags & 1) dpd_dump_trg_ctrl(phy, c);
    }
  }
  const uint32_t a0 = halphy_caldb_GetDpdEntryStatus(id, 0, type), a1 = halphy_caldb_GetDpdEntryStatus(id, 1, type);
  WLAN_PRINTF(MSG_LEGACY_HIGH, "paprdType %d attempts chain 0 %d chain1 %d", type, a0, a1);
  // The last allowed attempt makes the result final, whatever its quality.
  const uint32_t final_at = prm->maxCalAttempts ? prm->maxCalAttempts - 1u : 0u;
  // With a limit of 3, final_at is 2, so a count of 2 on entry marks the third and last attempt;
  // limits of 0 and 1 both make the first attempt final. One chain reaching the limit is enough to
  // end the calibration for both, and the counts are raised here only in driver mode 0.
  if (a0 >= final_at || a1 >= final_at) {
    if (plat_get_driver_mode() == 0) {
      halphy_caldb_IncDpdAttempts(id, 0, type);
      halphy_caldb_IncDpdAttempts(id, 1, type);
    }
    result[0] = result[1] = 1;
    WLAN_PRINTF(MSG_LEGACY_HIGH, "DPD CAL Complete (exhaused all attempts) , channel %d", s->curFreq);
  }
  const uint32_t mask = s->chainMask;
  // With both chains trained, each gets its own call because each has its own result byte. Status
  // is set before the entries are latched in every branch, and any other mask value, such as 0,
  // changes nothing.
  if (mask == 3) {
    halphy_caldb_SetCalDoneStatus(id, 1, &result[0], type);
    halphy_caldb_LatchCurEntries(id, 1, type);
    halphy_caldb_SetCalDoneStatus(id, 2, &result[1], type);
    halphy_caldb_LatchCurEntries(id, 2, type);
  } else if (mask == 1 || mask == 2) {
    // The mask value itself selects the byte: mask 1 takes result[0] and mask 2 takes result[1].
    halphy_caldb_SetCalDoneStatus(id, mask, &result[mask - 1], type);
    halphy_caldb_LatchCurEntries(id, mask, type);
  }
}

// ---- DPD restore --------------------------------------------------------------------------------

void halphy_paprd_device_WriteTableFromCaldb(const uint8_t* table, uint32_t offset, uint32_t logFlags) {
  // The offset is a complete register address, already including chain and table. The log reads
  // the register again instead of printing the stored word, so it shows what the hardware returns.
  for (uint32_t i = 0; i < PAPRD_DB_TABLE_WORDS; ++i) {
    whal_wr(offset + 4 * i, get32(table, 4 * i));
    if (logFlags & 2) WLAN_PRINTF(MSG_LEGACY_MED, " restore table[%d] 0x%x = 0x%x", i, offset + 4 * i, whal_rd(offset + 4 * i));
  }
}

// Reads chain 0 only, whichever chain is being restored.
void halphy_paprd_device_LogSsGains(halphy_phy_handle* phy, uint32_t fcs_table) {
  const uint32_t first = fcs_table ? 4 : 0;
  WLAN_PRINTF(MSG_LEGACY_MED, " small signal gain (slot %d) %d %d %d %d", fcs_table, read_ssg(phy, 0, PAPRD_B0_SS_GAIN0, first),
              read_ssg(phy, 0, PAPRD_B0_SS_GAIN0, first + 1), read_ssg(phy, 0, PAPRD_B0_SS_GAIN0, first + 2),
              read_ssg(phy, 0, PAPRD_B0_SS_GAIN0, first + 3));
}

// Writes the stored DPD data of the masked chains back and returns 1 when done. Configuration and
// chain-0 gain registers are written before any record is looked up, and chains are handled in
// order, so a return of 0 does not mean the hardware is unchanged: chain 0 may already be fully
// restored when chain 1 fails. With the memory-DPD type it returns 1 without touching a register,
// leaving the work to halphyPaprdMemdpdRestore.
uint32_t halphy_paprd_device_RestorePaprdTables(halphy_phy_handle* phy, uint32_t mask) {
  const uint32_t id = phy_id(phy), fcs = fcs_of(phy);
  halphy_paprd_state* s = halphy_paprd_GetStateById(id);
  if (s->paprdType == TYPE_MEMDPD) return 1;
  const uint32_t flags = log_flags(phy);
  write_cfg_regs(phy);
  uint8_t first = 0, last = 3;
  range_of(phy, &first, &last);
  clear_ssg_slot(phy);
  WLAN_PRINTF(MSG_LEGACY_HIGH, " Restore Paprd Tables %d , start %d end %d !!", id, first, last);
  for (uint32_t c = 0; c < chains_of(phy); ++c) {
    if (!(mask >> c & 1)) continue;
    const uint32_t v = halphy_caldb_GetDpdEntryByte13(id, c, TYPE_DPD);
    WLAN_PRINTF(MSG_LEGACY_HIGH, "  halphy_get_caldb_dpd_calValidBit %d, chain %d !!", v, c);
    uint8_t *tables = nullptr, *ctrl = nullptr, *res = nullptr;
    halphy_caldb_GetDpdEntryPtr(id, fcs, c, &tables);
    halphy_caldb_GetDpdEntryPtrSel3(id, fcs, c, &ctrl);
    halphy_caldb_GetDpdEntryPtrSel2(id, fcs, c, &res);
    // No record (no shared database, or a channel of no group): nothing
    // to restore, as for a record without a valid table.
    if (!tables || !ctrl || !res) {
      WLAN_PRINTF(MSG_LEGACY_ERROR, "RestorePaprdTables: no DPD record of chain %d", c);
      return 0;
    }
    // Tested before the first table write, so a chain without a valid table keeps its table
    // memory.
    if (v == 0) return 0;
    for (uint32_t t = first; t <= last && t <= MAX_INDEX; ++t)
      halphy_paprd_device_WriteTableFromCaldb(tables + TABLE_STRIDE * (t & 3),
                                              chain_reg(phy, c, PAPRD_B0_TABLE + TABLE_STRIDE * t), flags);
    const uint32_t w0 = get32(ctrl, 0), w1 = get32(ctrl, 4), w2 = get32(ctrl, 8), w3 = get32(ctrl, 12);
    if (flags & 2) {
      WLAN_PRINTF(MSG_LEGACY_MED, " stored ctrl 0x%x 0x%x 0x%x 0x%x", w0, w1, w2, w3);
      halphy_paprd_device_LogSsGains(phy, fcs);
      log_ctrl(phy, c);
    }
    uint32_t gain[4], pa[4], valid[4];
    for (uint32_t p = 0; p < 4; ++p) {
      // The block is always in slot-0 layout, so fields are extracted by position p; the loop
      // below writes them at table index t. In slot 1, position 2 is thus written to table 6.
      gain[p] = w0 >> (CTRL0_GAIN_SHIFT + GAIN_BITS * p) & GAIN_MASK;
      pa[p] = w2 >> (PA_BITS * p) & PA_MASK;
      valid[p] = w3 >> (CTRL3_VALID_SHIFT + p) & 1;
      if (flags & 2) WLAN_PRINTF(MSG_LEGACY_MED, " position %d gain %d pa %d valid %d", p, gain[p], pa[p], valid[p]);
    }
    for (uint32_t t = first; t <= last; ++t) {
      const uint32_t p = t > 3 ? t - 4 : t;
      if (t > MAX_INDEX) {
        WLAN_PRINTF(MSG_LEGACY_ERROR, "RestorePaprdTables: table index %d out of range", t);
        continue;
      }
      // The run state is refilled along with the registers, so a store that follows without new
      // training writes these same gains and quality values back.
      s->ssGain[c * 4 + p] = get32(res, 4 * (PAPRD_DB_RES_SSGAIN + p));
      s->quality[c * 4 + p] = (uint16_t)get32(res, 4 * p);
      write_ssg(phy, c, PAPRD_B0_SS_GAIN0, t, get32(res, 4 * (PAPRD_DB_RES_SSGAIN + p)));
      write_gain_idx(phy, c, t, gain[p]);
      write_pa(phy, c, t, pa[p]);
      // The memory-DPD bits of all eight tables are in the cleared mask: the tables restored here
      // are memoryless ones.
      if (valid[p]) whal_rmw(chain_reg(phy, c, PAPRD_B0_CTRL3), CTRL3_ZERO_BITS | CTRL3_MEM_MASK, 1u << (CTRL3_VALID_SHIFT + t));
    }
    // The enable and the mode field are set only if the record was stored enabled; CTRL1 is
    // written in the same branch.
    if (w0 & CTRL0_ENABLE) {
      whal_rmw(chain_reg(phy, c, PAPRD_B0_CTRL0), CTRL0_ENABLE | CTRL0_BIT1, CTRL0_ENABLE);
      whal_wr(chain_reg(phy, c, PAPRD_B0_CTRL1), w1);
      whal_rmw(chain_reg(phy, c, PAPRD_B0_CTRL2), CTRL2_RFBMODE_MASK, CTRL2_RFBMODE_ONE);
    }
    if (fcs == 0) {
      // In slot 0 the record has the register layout, so the whole words can go back. They replace
      // the field writes above and also return the fields of tables 4 to 7 to what they were at
      // the time of the store. Slot-1 words must not be written this way, as their fields sit at
      // the places of tables 0 to 3.
      whal_wr(chain_reg(phy, c, PAPRD_B0_CTRL0), w0);
      whal_wr(chain_reg(phy, c, PAPRD_B0_CTRL1), w1);
      whal_wr(chain_reg(phy, c, PAPRD_B0_CTRL2), w2);
      whal_wr(chain_reg(phy, c, PAPRD_B0_CTRL3), w3);
    } else {
      // Slot 1 keeps what the per-table loop wrote; the images serve the
      // restore-enable of a later visit.
      s->savedCtrl[0] = whal_rd(chain_reg(phy, c, PAPRD_B0_CTRL0)) & ~CTRL0_BIT1;
      // These are the same masks as in the store, so bits that are not kept in a record do not
      // enter the images either.
      s->savedCtrl[1] = whal_rd(chain_reg(phy, c, PAPRD_B0_CTRL1)) & CTRL1_SAVE_MASK;
      s->savedCtrl[2] = whal_rd(chain_reg(phy, c, PAPRD_B0_CTRL2));
      s->savedCtrl[3] = whal_rd(chain_reg(phy, c, PAPRD_B0_CTRL3)) & ~CTRL3_ZERO_BITS;
    }
    if (flags & 2) log_ctrl(phy, c);
  }
  return 1;
}

// Slot 0 takes the words from the record. Slot 1 ignores the ctrl argument and uses the savedCtrl
// images, so halphy_paprd_device_RestorePaprdTables must have filled them before.
void halphy_paprd_device_RestoreCtrlRegs(halphy_phy_handle* phy, uint32_t chain, const uint8_t* ctrl) {
  const halphy_paprd_state* s = halphy_paprd_GetStateById(phy_id(phy));
  static constexpr uint32_t kRegs[4] = {PAPRD_B0_CTRL0, PAPRD_B0_CTRL1, PAPRD_B0_CTRL2, PAPRD_B0_CTRL3};
  for (uint32_t k = 0; k < 4; ++k)
    whal_wr(chain_reg(phy, chain, kRegs[k]), fcs_of(phy) == 0 ? get32(ctrl, 4 * k) : s->savedCtrl[k]);
}

void halphy_paprd_device_DumpRestoredCtrl(halphy_phy_handle* phy, uint32_t chain) {
  if (log_flags(phy) & 4) log_ctrl(phy, chain);
}

// Writes registers only; the gains in the run state stay as they are.
void halphy_paprd_device_RestoreSsGains(halphy_phy_handle* phy, uint32_t chain, const uint8_t* results,
                                        uint32_t first, uint32_t last) {
  const uint32_t flags = log_flags(phy);
  for (uint32_t t = first; t <= last; ++t) {
    if (t > MAX_INDEX) {
      WLAN_PRINTF(MSG_LEGACY_ERROR, "RestoreSsGains: table index %d out of range", t);
      continue;
    }
    const uint32_t v = get32(results, 4 * (PAPRD_DB_RES_SSGAIN + (t & 3)));
    write_ssg(phy, chain, PAPRD_B0_SS_GAIN0, t, v);
    if (flags & 4) WLAN_PRINTF(MSG_LEGACY_MED, " chain %d table %d small signal gain %d", chain, t, v & SSG_MASK);
  }
}

// Brings back control registers, then tables, then small-signal gains for the chains of the
// state's mask. Unlike halphy_paprd_device_RestorePaprdTables it does not look at the valid bits
// and treats a missing record as an assertion failure, so call it only once records with usable
// content are known to exist.
void halphyPaprdRestoreEnable(halphy_phy_handle* phy) {
  const uint32_t id = phy_id(phy), fcs = fcs_of(phy);
  const halphy_paprd_state* s = halphy_paprd_GetStateById(id);
  uint8_t first = 0, last = 3;
  range_of(phy, &first, &last);
  for (uint32_t c = 0; c < chains_of(phy); ++c) {
    if (!(s->chainMask >> c & 1)) continue;
    uint8_t *ctrl = nullptr, *tables = nullptr, *res = nullptr;
    halphy_caldb_GetDpdEntryPtrSel3(id, fcs, c, &ctrl);
    halphy_caldb_GetDpdEntryPtr(id, fcs, c, &tables);
    halphy_caldb_GetDpdEntryPtrSel2(id, fcs, c, &res);
    if (!ctrl || !tables || !res) {
      WLAN_PRINTF(MSG_LEGACY_ERROR, "%s", "halphyPaprdRestoreEnable");
      A_ASSERT_FAIL();
    }
    halphy_paprd_device_RestoreCtrlRegs(phy, c, ctrl);
    halphy_paprd_device_DumpRestoredCtrl(phy, c);
    for (uint32_t t = first; t <= last && t <= MAX_INDEX; ++t)
      halphy_paprd_device_WriteTableFromCaldb(tables + TABLE_STRIDE * (t & 3),
                                              chain_reg(phy, c, PAPRD_B0_TABLE + TABLE_STRIDE * t), log_flags(phy));
    halphy_paprd_device_RestoreSsGains(phy, c, res, first, last);
  }
}

// ---- memory-DPD restore -------------------------------------------------------------------------

void halphyPaprdRestoreSmallSignalGain(halphy_phy_handle* phy, uint32_t chain, uint32_t index) {
  // Restores the gain of a single index from the DPD record, not from the memory-DPD one. The
  // memory-DPD control restore calls it for an index that runs on its memoryless table.
  WLAN_PRINTF(MSG_LEGACY_MED, " Restore small signal gain MemLess  chain %d table %d ", chain, index);
  if (chain > 1) return;
  uint8_t* res = nullptr;
  halphy_caldb_GetDpdEntryPtrSel2(phy_id(phy), fcs_of(phy), chain, &res);
  if (!res) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "%s", "halphyPaprdRestoreSmallSignalGain");
    A_ASSERT_FAIL();
  }
  if (index > MAX_INDEX) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "RestoreSmallSignalGain: table index %d out of range", index);
    return;
  }
  write_ssg(phy, chain, PAPRD_B0_SS_GAIN0, index, get32(res, 4 * (PAPRD_DB_RES_SSGAIN + (index & 3))) & SSG_MASK);
}

// A block is 21 words: twenty coefficients followed by one gain word. Both register groups are
// addressed by position, so tables 1 and 5 use the same coefficient registers and the slot
// restored last owns them.
void halphy_paprd_device_RestoreMemCoeffs(halphy_phy_handle* phy, uint32_t chain, uint32_t index, const uint8_t* block,
                                          uint32_t logFlags) {
  const uint32_t p = index & 3;
  const uint32_t coef = chain_reg(phy, chain, PAPRD_B0_MEM_COEFF + COEF_STRIDE * p);
  for (uint32_t j = 0; j < MEM_COEFS; ++j) {
    const uint32_t v = get32(block, 4 * j);
    whal_wr(coef + 4 * j, v);
    if (logFlags & 1) WLAN_PRINTF(MSG_LEGACY_MED, "Restore caldb coeff [%d] Value 0x%8x  ", j, v);
  }
  if (index > MAX_INDEX) return;
  // The 24-bit mask matches the two packed 12-bit halves of the stored word and keeps the engine
  // bit, bit 24, out of the value.
  const uint32_t g = get32(block, 4 * MEM_COEFS) & MEM_B0_GAIN_MASK;
  const uint32_t reg = chain_reg(phy, chain, PAPRD_B0_MEM_VOLTERRA_CTRL + 4 * p);
  // Register 0 keeps the chain's memory-DPD engine enable.
  if (p == 0) whal_rmw(reg, MEM_B0_GAIN_MASK, g);
  else whal_wr(reg, g);
  if (logFlags & 1) WLAN_PRINTF(MSG_LEGACY_MED, "Restore caldb coeff [%d] Value 0x%8x  ", MEM_COEFS, g);
}

// Programs what the tables and coefficients need to take effect: tap spacing, engine enable,
// shifters, gains, PA fields and valid bits. Within halphyPaprdMemdpdRestore it runs after the
// table loop, because the fallback decision made there is read here.
void halphy_paprd_device_memdpdReStoreControlData(halphy_phy_handle* phy, uint32_t mask) {
  const uint32_t id = phy_id(phy), fcs = fcs_of(phy);
  halphy_paprd_state* s = halphy_paprd_GetStateById(id);
  const halphy_paprd_params* prm = halphy_paprd_GetParamsById(id);
  uint8_t first = 0, last = 3;
  range_of(phy, &first, &last);
  const uint32_t band = band_of(halphy_phy_state[id].cur_chan.band_center_freq1);
  // Asking the guard first turns a refused access into the invalid code 3. The return below comes
  // before any write, so in that case all registers stay as they are, and bw is 0 to 2 when it
  // indexes the tap lists.
  const uint32_t bw = whal_reg_access_allowed() ? whal_rd(base(phy) + PHY_CLK) & BW_CODE_MASK : (uint32_t)BW_CODE_INVALID;
  if (bw == BW_CODE_INVALID) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "Invalid bandWidth %d", bw);
    return;
  }
  clear_ssg_slot(phy);
  write_cfg_regs(phy);
  // Only band 0 uses the 2g list; every other band value, including an invalid one, takes the 5g
  // list.
  const int8_t tap = band == 0 ? prm->memTapSpacing2g[bw] : prm->memTapSpacing5g[bw];
  const uint32_t tap_reg = base(phy) + PAPRD_MEM_TAP;
  const uint32_t old = whal_rd(tap_reg);
  uint32_t v;
  if (whal_rd(SOC_HW_VERSION_REG) == SOC_VERSION_NARROW_TAP || bw == 0) v = (old & MEM_TAP_KEEP) | MEM_TAP_NARROW.make((uint32_t)tap);
  else v = (old & MEM_TAP_KEEP) | MEM_TAP_WIDE.make((uint32_t)tap);
  whal_wr(tap_reg, v);
  // The second write keeps the low six bits with the new spacing and replaces the bits above them
  // by the fixed pattern. With a wide spacing of 2 and old bits 4 and 5 clear, the register ends
  // at 0xA02.
  whal_wr(tap_reg, (v & MEM_TAP_LOW) | MEM_TAP_FIXED);
  for (uint32_t c = 0; c < chains_of(phy); ++c) {
    if (!(mask >> c & 1)) continue;
    const uint32_t valid = halphy_caldb_GetDpdEntryByte13(id, c, TYPE_MEMDPD);
    WLAN_PRINTF(MSG_LEGACY_HIGH, "  halphy_get_caldb_dpd_calValidBit %d, chain %d !!", valid, c);
    uint8_t* ctrl = nullptr;
    halphy_caldb_GetMemDpdEntryPtrSel4(id, fcs, c, &ctrl);
    if (!ctrl) {
      WLAN_PRINTF(MSG_LEGACY_ERROR, "memdpdReStoreControlData: no memory-DPD record of chain %d", c);
      continue;
    }
    // Bits 25 to 31 are cleared and the engine bit is set, while the low 24 bits keep the gain
    // word that halphy_paprd_device_RestoreMemCoeffs put there earlier.
    whal_rmw(chain_reg(phy, c, PAPRD_B0_MEM_VOLTERRA_CTRL), 0xFE000000, MEM_B0_ENGINE);
    for (uint32_t t = first; t <= last; ++t) {
      if (t > MAX_INDEX) {
        WLAN_PRINTF(MSG_LEGACY_ERROR, "memdpdReStoreControlData: table index %d out of range", t);
        continue;
      }
      const uint32_t p = t & 3;
      const halphy_paprd_memdpd_ctrl r = halphy_paprd_memdpd_ctrl_get(ctrl + PAPRD_MEMDB_CTRL_BYTES * p);
      // The valid bits are kept by position, not by table index: bit 2 answers for table 2 in slot
      // 0 and for table 6 in slot 1.
      const uint32_t mem_valid = valid >> p & 1;
      WLAN_PRINTF(MSG_LEGACY_MED, "  memValid %d, chain %d tableIndex %d", mem_valid, c, t);
      const uint32_t c3 = chain_reg(phy, c, PAPRD_B0_CTRL3);
      // Starts with the verdict saved in the record; a memoryless fallback below can raise it to 1
      // but nothing lowers it.
      uint32_t flag = r.valid_bit;
      if (mem_valid) {
        // Eight 4-bit fields fill one register, table 7 ending at bit 31.
        const uint32_t shift = NSHIFT_BITS * t;
        whal_rmw(chain_reg(phy, c, PAPRD_B0_NSHIFT_MEM_0), (uint32_t)NSHIFT_MASK << shift, (r.n_shifter & NSHIFT_MASK) << shift);
        write_ssg(phy, c, PAPRD_B0_SS_GAIN0, t, r.sm_sig_gain_memless & SSG_MASK);
        write_ssg(phy, c, PAPRD_B0_MEM_SS_GAIN0, t, r.sm_sig_gain_mem & SSG_MASK);
        WLAN_PRINTF(MSG_LEGACY_MED, " nmsex10 %d ", r.nmsex10);
        WLAN_PRINTF(MSG_LEGACY_MED, "  (%d, %d)  n_shifter %d ssg_mem  %d ssg %d ", c, t,
                    whal_rd(chain_reg(phy, c, PAPRD_B0_NSHIFT_MEM_0)) >> shift & NSHIFT_MASK, read_ssg(phy, c, PAPRD_B0_MEM_SS_GAIN0, t),
                    read_ssg(phy, c, PAPRD_B0_SS_GAIN0, t));
      }
      if (r.valid_bit) whal_rmw(c3, CTRL3_ZERO_BITS, 1u << (CTRL3_MEM_SHIFT + t));
      if (!mem_valid && s->memlessRestored) {
        // The memoryless table of this index came from the DPD record.
        if (s->memlessRestoredBits[c] >> p & 1) flag = 1;
        // This has to come after the step that may set the memory-DPD bit from the record: an
        // index running on a memoryless table must end with that bit clear. Its small-signal gain
        // then comes from the DPD record as well.
        whal_rmw(c3, CTRL3_ZERO_BITS | 1u << (CTRL3_MEM_SHIFT + t), 0);
        WLAN_PRINTF(MSG_LEGACY_MED, " %d %d memory less ctrl enabled gain %d, paprd type %d valid bit %d ", c, t, r.gain,
                    whal_rd(c3) >> CTRL3_MEM_SHIFT, flag);
        halphyPaprdRestoreSmallSignalGain(phy, c, t);
      }
      WLAN_PRINTF(MSG_LEGACY_MED, "  memdpdReStoreControlData(%d, %d)  gain %d pa %d valid_bit %d !!", c, t, r.gain,
                  r.pa, flag);
      write_gain_idx(phy, c, t, r.gain);
      write_pa(phy, c, t, r.pa);
      // Set last, after the gain index and PA fields of the index are in place.
      if (flag) whal_rmw(c3, CTRL3_ZERO_BITS, 1u << (CTRL3_VALID_SHIFT + t));
    }
  }
}

// Restores the memory-DPD state of the chains in the state's mask: tables and coefficients per
// chain, then the control data for all of them in one call, and finally the latch. A chain lacking
// any part of its records is skipped in the table step, while the control step checks for its own
// block separately.
void halphyPaprdMemdpdRestore(halphy_phy_handle* phy) {
  const uint32_t id = phy_id(phy), fcs = fcs_of(phy);
  halphy_paprd_state* s = halphy_paprd_GetStateById(id);
  const uint32_t flags = log_flags(phy);
  uint8_t first = 0, last = 3;
  range_of(phy, &first, &last);
  WLAN_PRINTF(MSG_LEGACY_HIGH, "Restore Mem Paprd Tables %d , start %d end %d !!", id, first, last);
  const bool dpd_on = halphy_paprd_IsEnabledForBand(id, TYPE_DPD) != 0;
  // Chain 1 (phy 0 only) first, then chain 0.
  for (int32_t c = (int32_t)chains_of(phy) - 1; c >= 0; --c) {
    if (!(s->chainMask >> c & 1)) continue;
    uint8_t *coefs = nullptr, *mtables = nullptr, *b6 = nullptr, *b5 = nullptr, *mctrl = nullptr, *dtables = nullptr;
    halphy_caldb_GetMemDpdEntryPtr(id, fcs, (uint32_t)c, &coefs);
    halphy_caldb_GetMemDpdEntryPtrSel7(id, fcs, (uint32_t)c, &mtables);
    halphy_caldb_GetMemDpdEntryPtrSel6(id, fcs, (uint32_t)c, &b6);
    halphy_caldb_GetMemDpdEntryPtrSel5(id, fcs, (uint32_t)c, &b5);
    halphy_caldb_GetMemDpdEntryPtrSel4(id, fcs, (uint32_t)c, &mctrl);
    halphy_caldb_GetDpdEntryPtr(id, fcs, (uint32_t)c, &dtables);
    // b6 and b5 are fetched for this check only; nothing below reads them.
    if (!coefs || !mtables || !b6 || !b5 || !mctrl || !dtables) {
      // No record to restore from: the chain keeps its registers.
      WLAN_PRINTF(MSG_LEGACY_ERROR, "Error: %s Invalid legacy DPD table address", "halphyPaprdMemdpdRestore");
      continue;
    }
    const uint32_t dpd_valid = halphy_caldb_GetDpdEntryByte13(id, (uint32_t)c, TYPE_DPD);
    const uint32_t mem_valid = halphy_caldb_GetDpdEntryByte13(id, (uint32_t)c, TYPE_MEMDPD);
    if (c == 1) {
      WLAN_PRINTF(MSG_LEGACY_HIGH, "CAL VALID BIT %d, chain %d", dpd_valid, c);
      WLAN_PRINTF(MSG_LEGACY_HIGH, " Restore  chain %d  memlessDpdValid %d memValid %d", c, dpd_valid, mem_valid);
    } else {
      WLAN_PRINTF(MSG_LEGACY_HIGH, " Restore ( chain %d) memlessDpdValid %d memValid %d", c, dpd_valid, mem_valid);
    }
    for (uint32_t t = first; t <= last && t <= MAX_INDEX; ++t) {
      const uint32_t p = t & 3;
      if (flags & 2)
        WLAN_PRINTF(MSG_LEGACY_MED, " Restore (%d %d) dpdCoeffStart 0x%8x dpdStart 0x%8x dpdCtrlStart 0x%8x, dpdTrgStart 0x%8x",
                    c, t, (uint32_t)(uintptr_t)coefs, (uint32_t)(uintptr_t)mtables, (uint32_t)(uintptr_t)mctrl,
                    (uint32_t)(uintptr_t)dtables);
      const uint32_t reg = chain_reg(phy, (uint32_t)c, PAPRD_B0_TABLE + TABLE_STRIDE * t);
      // Take mem_valid 0101 and dpd_valid 1111 in binary: positions 0 and 2 get their memory-DPD
      // tables, 1 and 3 their DPD tables if DPD is enabled for the band. When neither record is
      // valid, the memory-DPD table is written all the same.
      if (!(mem_valid >> p & 1) && (dpd_valid >> p & 1) && dpd_on) {
        // No memory-DPD table here: the index runs on its memoryless DPD table.
        s->memlessRestoredBits[c] |= (uint8_t)(1u << p);
        // The flag and the chain's position bits tell the control restore which indices to switch
        // to memoryless operation.
        s->memlessRestored = 1;
        WLAN_PRINTF(MSG_LEGACY_HIGH, "chain %d memory less pa tables restored for table %d", c, t);
        halphy_paprd_device_WriteTableFromCaldb(dtables + TABLE_STRIDE * p, reg, flags);
      } else {
        halphy_paprd_device_WriteTableFromCaldb(mtables + TABLE_STRIDE * p, reg, flags);
      }
    }
    for (uint32_t t = first; t <= last; ++t) {
      const uint8_t* block = coefs + PAPRD_MEMDB_COEF_BYTES * (t & 3);
      if (flags & 2)
        WLAN_PRINTF(MSG_LEGACY_MED, " ReStore Coefficients (%d %d) dpdCoeffStart 0x%8x tmpDpdStart 0x%8x dbOffset 0x%8x", c,
                    t, (uint32_t)(uintptr_t)coefs, (uint32_t)(uintptr_t)block, PAPRD_MEMDB_COEF_BYTES * (t & 3));
      halphy_paprd_device_RestoreMemCoeffs(phy, (uint32_t)c, t, block, flags);
    }
  }
  // Must follow the loop above, both for the fallback bits and because it enables the engine over
  // gain words already written.
  halphy_paprd_device_memdpdReStoreControlData(phy, s->chainMask);
  halphy_paprd_chip_DumpCtrlRegs(phy);
  halphy_caldb_LatchCurEntries(id, s->chainMask, TYPE_MEMDPD);
}

// ---- memory-DPD store ---------------------------------------------------------------------------

halphy_paprd_memdpd_ctrl halphy_paprd_device_MakeMemCtrl(uint32_t n_shifter, uint32_t nmsex10, int8_t scaling,
                                                         int8_t nmse_limit, uint32_t gain, uint32_t pa) {
  halphy_paprd_memdpd_ctrl c{};
  // 512 + s as an unsigned divisor: the scaling offset is small (|s| < 128).
  const uint32_t div = (uint32_t)(512 + (int32_t)scaling);
  c.n_shifter = n_shifter;
  c.nmsex10 = nmsex10;
  // The divisor lies between 384 and 639, so it is never 0. Scaling 0 gives 32768 / 512 = 64 and
  // 131072 / 512 = 256; the extreme -128 gives 85 and 341, so both gains always fit their 10-bit
  // register fields.
  c.sm_sig_gain_memless = 32768u / div;
  c.sm_sig_gain_mem = 131072u / div;
  c.gain = (uint8_t)gain;
  c.pa = (uint8_t)pa;
  // The error is in tenths and is compared as a signed number against ten times the limit. With a
  // limit of -25 the threshold is -250: -251 is valid, -250 is not.
  c.valid_bit = (int32_t)nmsex10 < 10 * (int32_t)nmse_limit ? 1 : 0;
  return c;
}

// Packs one training thread's result into the table and coefficient block of the index's position.
// Null pointers or a thread number out of range make it return without writing, and the caller is
// not told.
void halphy_paprd_device_memdpdStoreTablesInto(uint8_t* coefBlocks, uint8_t* dpdStart, uint32_t thread,
                                               uint32_t index) {
  if (!coefBlocks || !dpdStart || thread >= HALPHY_MEM_PAPRD_THREADS) return;
  const halphy_mem_dpd_train_ctx& m = dpdmemtrain_[thread];
  const uint32_t p = index & 3;
  uint8_t* table = dpdStart + TABLE_STRIDE * p;
  // Entry 0 is fixed at zero, so the training arrays are used from element 1 on.
  put32(table, 0, 0);
  for (uint32_t i = 1; i < PAPRD_DB_TABLE_WORDS; ++i) put32(table, 4 * i, pack12(m.memlessAmp[i], m.memlessPhase[i]));
  uint8_t* block = coefBlocks + PAPRD_MEMDB_COEF_BYTES * p;
  for (uint32_t j = 0; j < MEM_COEFS; ++j) {
    // Register 0 gets kernel 5 + 4 = 9, register 4 gets kernel 5 and register 19 gets kernel 20.
    // The block is stored in register order, which lets the restore copy it straight through.
    const uint32_t k = MEM_KERNEL_FIRST + kCoefMap[j];
    put32(block, 4 * j, pack12(m.memCoefRe[k], m.memCoefIm[k]));
  }
  // The gain kernel goes behind the twenty coefficients as word 20, where
  // halphy_paprd_device_RestoreMemCoeffs reads it.
  put32(block, 4 * MEM_COEFS, pack12(m.memCoefRe[MEM_KERNEL_GAIN], m.memCoefIm[MEM_KERNEL_GAIN]));
}

// ---- binding ------------------------------------------------------------------------------------

namespace {
// What the calibration run below takes of this layer: the database store
// and restores, the loopback sequence of the set-up, the memory-DPD
// thread's busy byte and whether a coexistence permission callback is in.
const halphy_paprd_run_ops kRunOps = {
    halphy_paprd_device_RestorePaprdTables,
    halphyPaprdRestoreEnable,
    halphyPaprdMemdpdRestore,
    halphy_paprd_device_StorePaprdTables,
    halphyPaprdStorePaprdCtrl,
    halphy_paprd_device_SelectLoopbackSeq,
    nullptr,   // the RF chip has no register-sequence operations
    halphy_mem_dpd_busy,
    halphy_mem_dpd_schedule,
    [] { return halphy_phy_list.cal_permission_cb != nullptr; },
    halphy_paprd_device_memdpdStoreTables,
    halphy_paprd_device_memdpdStoreControlData,
    [] { return static_cast<const uint8_t*>(memcap_buf); },
};
}  // namespace

// Neither argument is used. The registered table has static storage, so the pointer handed over
// stays valid for the life of the program.
void halphy_paprd_device_BindStoreOps(halphy_paprd_ops_t*, halphy_paprd_chip_ops*) {
  halphy_paprd_run_register_ops(&kRunOps);
}
