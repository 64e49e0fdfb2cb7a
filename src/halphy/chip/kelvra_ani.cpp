// Adaptive noise immunity, the chip layer: the ten-level table and the
// baseband registers each level programs (operations 4, 5, 9, 14 and 15
// add a level's offsets to the values the registers held after the reset),
// the reset at every channel change, which makes the channel's word current
// and programs its level, and the two device-parameter commands (a host
// level, a CCK level, or the fixed maximum-immunity register set).
//
// Register reads ask the access guard: a refused read gives 0xdeadbeef put
// through the field's mask; a refused read-modify-write is skipped.
#include <initializer_list>

#include "halphy/halphy_ani.h"
#include "halphy/halphy_whal.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"

// Turns an immunity level into register values. A reset saves the registers' base values, makes
// one channel word current and runs ApplyOp for each operation; ApplyOp looks the level up in this
// table, adds the row's offset to the saved base, and records some of the results back in the
// word. Level commands between resets go through the same ApplyOp path, so they depend on the
// bases and the current word that a reset left in the phy's context. The row index is the level
// itself, so the order of the rows matters.
const halphy_ani_level_row halphy_ani_level_table[HALPHY_ANI_LEVELS] = {
    {0, 1, 0, 0, 0},  {2, 1, 1, 0, 0},  {4, 1, 2, 0, 0},  {6, 1, 3, 0, 0},  {8, 1, 4, 0, 0},
    {10, 1, 5, 0, 0}, {12, 1, 6, 0, 0}, {14, 1, 7, 0, 0}, {16, 0, 8, 2, 4}, {18, 0, 9, 4, 8},
};

namespace {

constexpr char kKelvraAniFile[] = "kelvra_ani";

enum : uint32_t {
  ANI_RESET_ASSERT_LINE = 404,
  ANI_CCK_ASSERT_LINE = 262,
  PHY_MODE_NONE = 16,
  // Bit n stands for phy mode n. Bits 0, 4, 6, 8, 9, 10, 14 and 15 are set, so mode 9 counts as 5
  // GHz while mode 1 counts as 2.4 GHz.
  MODES_5G = 0xc751,
  // The maximum-immunity values.
  MAX_THR4 = 20,
  MAX_THR4_LOW = 20,
  MAX_THR14 = 25,
  MAX_THR15 = 120,
  MAX_THR5 = 8,
  MAX_188 = 32,
  MAX_CCK = 0xb4,
};

// Each field is {lowest bit, width}: {12, 6} covers bits 12-17, mask 0x3f000.
constexpr wlan_field32 THR4 = {12, 6};            // PHY 0x110
constexpr wlan_field32 THR4_ZERO = {9, 3};        // written 0 with it
constexpr wlan_field32 THR4_LOW = {6, 6};         // PHY 0x1c0
constexpr wlan_field32 BIT31 = {31, 1};
// THR5_LOW, THR5_HIGH and THR14 share one register (bits 1-7, 8-14 and 16-22), so each operation
// has to replace its own bits and keep those of the others.
constexpr wlan_field32 THR5_LOW = {1, 7};         // PHY 0x40598
constexpr wlan_field32 THR5_HIGH = {8, 7};
constexpr wlan_field32 THR14 = {16, 7};
constexpr wlan_field32 TOP2 = {30, 2};            // bits 30-31, written 0
constexpr wlan_field32 ENABLE9 = {0, 1};          // PHY 0x2274
constexpr wlan_field32 TOP4 = {28, 4};            // bits 28-31, written 0
constexpr wlan_field32 THR15 = {0, 7};            // PHY 0x17c
constexpr wlan_field32 CCK_A = {16, 8}, CCK_B = {24, 8};  // PHY 0x2d0
constexpr wlan_field32 BIT0 = {0, 1};
constexpr wlan_field32 BYTE0 = {0, 8};
// Bit 1 of baseFlags; SaveBaseThr4 replaces it and keeps the other flag bits.
constexpr uint8_t BASE_FLAG_ENABLE9 = 1u << 1;

// Fields replaced with their values and `zero` cleared; skipped as a whole
// while access is refused.
struct field_value {
  wlan_field32 field;
  uint32_t value;
};
void put_fields(const halphy_phy_handle* phy, uint32_t off, uint32_t zero, std::initializer_list<field_value> f) {
  // Collects all replacements first, so that several fields change in a single register write.
  // With THR4 = 20 and THR4_ZERO cleared, keep loses bits 9-17 and set becomes 20 << 12 = 0x14000.
  // A bit named neither by `zero` nor by a field keeps its register value.
  uint32_t keep = ~zero, set = 0;
  for (const field_value& p : f) {
    keep &= ~p.field.mask();
    set = p.field.put(set, p.value);
  }
  whal_wr_keep(phy->phy_regs + off, keep, set);
}
bool is_5g(uint32_t mode) { return mode < 32 && (MODES_5G >> mode & 1); }
// Null both for a phy without a context and for one whose noise immunity is disabled, so callers
// need one test.
halphy_ani_ctx* enabled_ctx(const halphy_phy_handle* phy) {
  halphy_ani_ctx* c = halphy_ani_GetCtx(phy);
  return c && c->enabled ? c : nullptr;
}
// The id is checked before it indexes the flag array. A set flag means that all the base values
// were read at least once, because a first reset forces every save.
bool saved(const halphy_phy_handle* phy) { return phy->phy_id < HALPHY_MAX_PHYS && halphy_ani_base_saved[phy->phy_id]; }

// The fixed maximum-immunity set: `control` is the host-level command's
// variant (it also programs operations 5 and 9), else the CCK command's
// (which also programs PHY 0x2d0).
void write_max_immunity(const halphy_phy_handle* phy, bool control) {
  // These are absolute values, not offsets to the saved bases, and neither the bases nor the
  // channel word are changed here.
  if (!control) put_fields(phy, ANI_CCK_REG, 0, {{CCK_A, MAX_CCK}, {CCK_B, MAX_CCK}});
  put_fields(phy, ANI_THR4_REG, THR4_ZERO.mask(), {{THR4, MAX_THR4}});
  put_fields(phy, ANI_THR4_LOW_REG, BIT31.mask(), {{THR4_LOW, MAX_THR4_LOW}});
  put_fields(phy, ANI_MAX_BIT_REG, 0, {{BIT0, 1}});
  put_fields(phy, ANI_THR5_REG, TOP2.mask(), {{THR14, MAX_THR14}});
  whal_wr(phy->phy_regs + ANI_THR15_REG, MAX_THR15);
  if (control) {
    put_fields(phy, ANI_THR5_REG, TOP2.mask(), {{THR5_LOW, MAX_THR5}});
    put_fields(phy, ANI_ENABLE9_REG, TOP4.mask(), {{ENABLE9, 0}});
  }
  put_fields(phy, ANI_MAX_188_REG, 0, {{BYTE0, MAX_188}});
}

}  // namespace

// ---- base values --------------------------------------------------------------------------------

void halphy_ani_device_SaveBaseThr4(halphy_phy_handle* phy) {
  halphy_ani_ctx* c = halphy_ani_GetCtx(phy);
  if (!c) return;
  // Must read the registers while they hold their reset values. Saved after a level was applied,
  // the base would already contain an offset, and the next ApplyOp would add another on top.
  c->baseThr4 = (uint8_t)THR4.get(whal_rd(phy->phy_regs + ANI_THR4_REG));
  c->baseFlags = (uint8_t)((c->baseFlags & ~BASE_FLAG_ENABLE9) | (ENABLE9.get(whal_rd(phy->phy_regs + ANI_ENABLE9_REG)) ? BASE_FLAG_ENABLE9 : 0));
  const uint32_t v = whal_rd(phy->phy_regs + ANI_THR5_REG);
  c->baseThr5 = (uint8_t)THR5_LOW.get(v);
  c->baseThr14 = (uint8_t)THR14.get(v);
  WLAN_PRINTF(MSG_LEGACY_LOW, "ANI: phy %u base thr4 %u flags %u thr5 %u thr14 %u", phy->phy_id, c->baseThr4,
              c->baseFlags, c->baseThr5, c->baseThr14);
}

void halphy_ani_device_SaveBaseThr4Low(halphy_phy_handle* phy) {
  halphy_ani_ctx* c = halphy_ani_GetCtx(phy);
  if (!c) return;
  c->baseThr4Low = (uint8_t)THR4_LOW.get(whal_rd(phy->phy_regs + ANI_THR4_LOW_REG));
  WLAN_MSG(MSG_LEGACY_LOW, "ANI: phy %u base thr4 low %u", phy->phy_id, c->baseThr4Low);
}

void halphy_ani_device_SaveBaseThr15(halphy_phy_handle* phy) {
  halphy_ani_ctx* c = halphy_ani_GetCtx(phy);
  if (!c) return;
  c->baseThr15 = (uint8_t)THR15.get(whal_rd(phy->phy_regs + ANI_THR15_REG));
  WLAN_MSG(MSG_LEGACY_LOW, "ANI: phy %u base thr15 %u", phy->phy_id, c->baseThr15);
}

void halphy_ani_device_SaveCycleBaseline(halphy_phy_handle* phy) {
  halphy_ani_ctx* c = halphy_ani_GetCtx(phy);
  if (!c) return;
  uint32_t w[HALPHY_WHAL_MIB_WORDS];
  halphy_whal_mib_cycle_counts(phy->mac_ctx, w);
  // Keeps the first four counter words as the starting point for later readings. The reset takes
  // them after programming the level, so the baseline belongs to the new settings.
  c->lastWord0 = w[0];
  c->lastWord1 = w[1];
  c->lastWord2 = w[2];
  c->lastWord3 = w[3];
}

// ---- reset --------------------------------------------------------------------------------------

void halphy_ani_device_AniReset(halphy_phy_handle* phy, uint32_t flags, const halphy_channel* chan, uint32_t reason) {
  halphy_ani_ctx* c = enabled_ctx(phy);
  if (!c || !chan) return;
  // Defaults come before the word is picked and changed below, so they cannot undo the fixed level
  // or the band bit written there.
  if (flags & 1) halphy_ani_SetDefaults(c);
  if (chan->phy_mode == PHY_MODE_NONE)
    cmnos_assert(kKelvraAniFile, "halphy_ani_device_AniReset", ANI_RESET_ASSERT_LINE);
  uint32_t idx = halphy_whal_chan_freq_to_idx(chan->mhz, chan->phy_mode);
  if (idx >= HALPHY_ANI_CHANNELS) idx = HALPHY_ANI_CHANNELS - 1;  // 5925 MHz shares the last word
  uint32_t* w = &c->table[idx];
  if (halphy_ani_fixedMode) *w = HALPHY_ANI_WORD_LEVEL.put(*w, halphy_ani_fixedLevel);
  // Has to be set before the operations run: ApplyOp stores the level it programmed through this
  // pointer, and would otherwise update the previous channel's word.
  c->current = w;
  *w = HALPHY_ANI_WORD_2G.put(*w, is_5g(chan->phy_mode) ? 0 : 1);
  WLAN_PRINTF(MSG_LEGACY_MED, "ANI reset: phy %u flags %#x reason %#x chan idx %u", phy->phy_id, flags, reason, idx);
  // The reason bits tell which registers lost their offsets and must be read again. Bits 0-15
  // renew every base, bit 17 renews thr4 low and thr15, and bit 18 renews thr15 alone. So reason
  // 0x20000 skips SaveBaseThr4 but runs the other two. Without any of these bits the old bases
  // stay in use, unless none were saved yet.
  const bool never = !saved(phy);
  if ((reason & 0xffff) || never) halphy_ani_device_SaveBaseThr4(phy);
  if ((reason & 0x2ffff) || never) halphy_ani_device_SaveBaseThr4Low(phy);
  if ((reason & 0x6ffff) || never) {
    halphy_ani_device_SaveBaseThr15(phy);
    halphy_ani_base_saved[phy->phy_id] = 1;
  }
  const uint32_t level = HALPHY_ANI_WORD_LEVEL.get(*w);
  // Here the enable comes from the channel's word, while SetNoiseImmunityLevel takes it from the
  // level table.
  halphy_ani_device_ApplyOp(phy, HALPHY_ANI_OP_ENABLE9, HALPHY_ANI_WORD_OP9_ENABLE.get(*w));
  halphy_ani_device_ApplyOp(phy, HALPHY_ANI_OP_THR4, level);
  halphy_ani_device_ApplyOp(phy, HALPHY_ANI_OP_THR5, level);
  halphy_ani_device_ApplyOp(phy, HALPHY_ANI_OP_THR14, level);
  halphy_ani_device_ApplyOp(phy, HALPHY_ANI_OP_THR15, level);
  WLAN_MSG(MSG_LEGACY_MED, "ANI reset: level %u op9 %u level2 %u", level,
           level < HALPHY_ANI_LEVELS ? (uint32_t)halphy_ani_level_table[level].op9 : 0u,
           HALPHY_ANI_WORD_LEVEL2.get(*w));
  halphy_ani_device_SaveCycleBaseline(phy);
  halphy_ani_ArmCounters(phy);
}

// ---- operations and levels ----------------------------------------------------------------------

void halphy_ani_device_ApplyOp(halphy_phy_handle* phy, uint32_t op, uint32_t value) {
  halphy_ani_ctx* c = halphy_ani_GetCtx(phy);
  if (!c) return;
  uint32_t* w = c->current;
  const uint32_t L = value;
  // ENABLE9 takes a flag, not a level, so it skips the range check and gets no table row. For the
  // others the check keeps the table index in range, and a level that is too high changes nothing.
  if (op != HALPHY_ANI_OP_ENABLE9 && L > HALPHY_ANI_MAX_LEVEL) return;
  const halphy_ani_level_row* T = op != HALPHY_ANI_OP_ENABLE9 ? &halphy_ani_level_table[L] : nullptr;
  switch (op) {
    case HALPHY_ANI_OP_THR4:
      put_fields(phy, ANI_THR4_REG, THR4_ZERO.mask(), {{THR4, (uint32_t)(c->baseThr4 + T->op4)}});
      put_fields(phy, ANI_THR4_LOW_REG, BIT31.mask(), {{THR4_LOW, (uint32_t)(c->baseThr4Low + T->op4)}});
      if (w) *w = HALPHY_ANI_WORD_OP4_LEVEL.put(*w, L);
      break;
    case HALPHY_ANI_OP_THR5: {
      // The same 7-bit sum goes into both halves. It wraps past 127: base 125 plus offset 4 gives
      // 129 and programs 1.
      const uint32_t v = (uint32_t)(T->op5 + c->baseThr5) & 0x7f;
      put_fields(phy, ANI_THR5_REG, TOP2.mask(), {{THR5_HIGH, v}, {THR5_LOW, v}});
      if (w) *w = HALPHY_ANI_WORD_OP5_LEVEL.put(*w, L);
      break;
    }
    case HALPHY_ANI_OP_ENABLE9:
      put_fields(phy, ANI_ENABLE9_REG, TOP4.mask(), {{ENABLE9, value != 0}});
      if (w) *w = HALPHY_ANI_WORD_OP9_ENABLE.put(*w, value != 0);
      break;
    case HALPHY_ANI_OP_THR14:
      put_fields(phy, ANI_THR5_REG, TOP2.mask(), {{THR14, (uint32_t)(c->baseThr14 + T->op14)}});
      break;
    case HALPHY_ANI_OP_THR15:
      // Writes the whole register rather than one field, so the bits above the 7-bit sum become 0.
      whal_wr(phy->phy_regs + ANI_THR15_REG, (uint32_t)(c->baseThr15 + T->op15) & 0x7f);
      break;
    default: break;
  }
}

void halphy_ani_device_SetNoiseImmunityLevel(halphy_phy_handle* phy, uint32_t L) {
  halphy_ani_ctx* c = enabled_ctx(phy);
  // Without saved bases the offsets would be added to values that were not read from the
  // registers, so nothing is programmed before the first reset.
  if (!c || !saved(phy) || L > HALPHY_ANI_MAX_LEVEL) return;
  const uint32_t op9 = (uint32_t)halphy_ani_level_table[L].op9;
  halphy_ani_device_ApplyOp(phy, HALPHY_ANI_OP_THR14, L);
  halphy_ani_device_ApplyOp(phy, HALPHY_ANI_OP_THR15, L);
  WLAN_MSG(MSG_LEGACY_MED, "ANI: phy %u level %u op9 %u", phy->phy_id, L, op9);
  halphy_ani_device_ApplyOp(phy, HALPHY_ANI_OP_THR5, L);
  halphy_ani_device_ApplyOp(phy, HALPHY_ANI_OP_THR4, L);
  // The word remembers the last enable that was programmed, so the register is written again just
  // when the new level's flag differs.
  if (c->current && HALPHY_ANI_WORD_OP9_ENABLE.get(*c->current) != op9)
    halphy_ani_device_ApplyOp(phy, HALPHY_ANI_OP_ENABLE9, op9);
}

void halphy_ani_device_SetCckNoiseImmunityLevel(halphy_phy_handle* phy, uint32_t L) {
  halphy_ani_ctx* c = enabled_ctx(phy);
  if (!c || !saved(phy) || !c->current) return;
  // SetImmunityLevel turns away a 5 GHz word before it calls this, so on that path the assert does
  // not fire.
  if (!HALPHY_ANI_WORD_2G.get(*c->current))
    cmnos_assert(kKelvraAniFile, "halphy_ani_device_SetCckNoiseImmunityLevel", ANI_CCK_ASSERT_LINE);
  WLAN_MSG(MSG_LEGACY_MED, "ANI: phy %u CCK level %u", phy->phy_id, L);
}

// ---- device-parameter commands ------------------------------------------------------------------

void halphy_ani_device_Control(halphy_phy_handle* phy, uint32_t cmd) {
  WLAN_MSG(MSG_LEGACY_MED, "halphy_ani_device_Control: phy %u cmd %u", phy ? phy->phy_id : 0xffu, cmd);
  halphy_ani_ctx* c = halphy_ani_GetCtx(phy);
  if (!c) return;
  if (cmd == HALPHY_ANI_CMD_MAX_IMMUNITY) {
    write_max_immunity(phy, true);
    return;
  }
  if (cmd > HALPHY_ANI_MAX_LEVEL) return;
  // The fixed level is shared by all phys: a later reset of an enabled phy copies it into the
  // channel word it picks.
  if (halphy_ani_fixedMode) halphy_ani_fixedLevel = (uint8_t)cmd;
  // Before the first reset there is no current channel word: the level is
  // kept for the reset, nothing is applied.
  if (!c->current) return;
  // Outside fixed mode the word's own level stays as it was, so a later reset that picks this word
  // starts from that level, not from cmd.
  if (halphy_ani_fixedMode) *c->current = HALPHY_ANI_WORD_LEVEL.put(*c->current, cmd);
  halphy_ani_device_SetNoiseImmunityLevel(phy, cmd);
}

void halphy_ani_device_SetImmunityLevel(halphy_phy_handle* phy, uint32_t cmd) {
  halphy_ani_ctx* c = halphy_ani_GetCtx(phy);
  if (!c) return;
  if (cmd == HALPHY_ANI_CMD_MAX_IMMUNITY) {
    write_max_immunity(phy, false);
    return;
  }
  if (!c->current) {
    WLAN_MSG(MSG_LEGACY_MED, "halphy_ani_device_SetImmunityLevel: phy %u cmd %u before the first reset", phy->phy_id, cmd);
    return;
  }
  if (!HALPHY_ANI_WORD_2G.get(*c->current)) {
    WLAN_MSG(MSG_LEGACY_MED, "halphy_ani_device_SetImmunityLevel: phy %u cmd %u on 5 GHz, ignored", phy->phy_id, cmd);
    return;
  }
  WLAN_MSG(MSG_LEGACY_MED, "halphy_ani_device_SetImmunityLevel: phy %u cmd %u", phy->phy_id, cmd);
  if (cmd <= HALPHY_ANI_MAX_LEVEL) halphy_ani_device_SetCckNoiseImmunityLevel(phy, cmd);
}
