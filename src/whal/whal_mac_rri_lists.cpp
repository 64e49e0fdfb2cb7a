// The register retention lists: the RRI function table, its sub-table lists
// and the instruction words of every sub-table.
//
// Save-area slots (byte offsets of RRI memory):
//   0x000-0x030  MAC registers saved by software (entry 1, restored by 11)
//   0x034-0x054  MAC registers saved by the kind-4 list (entry 13, restored by 11)
//   0x064-0x070  PHY registers (entry 2, restored by 6)
//   0x074-      RF registers: classes 3 and 4 share one range (only one of
//                them is ever loaded), class 5 follows it
// Every sub-table is written once here and changed only by the patch
// operations of whal_mac_rri.cpp; everything lives in the initialised data,
// so a WLAN restart brings the first words back.
#include "os/wlan_data.h"
#include "whal/whal_mac_rri.h"
#include "whal/whal_regs.h"

namespace {

template <uint32_t N>
struct rri_words {
  uint32_t w[N ? N : 1];
};

// Appends words to a list under construction (compile time).
template <uint32_t N>
struct builder {
  rri_words<N> l{};
  uint32_t n = 0;
  constexpr void put(uint32_t x) {
    if (n < N) l.w[n] = x;
    ++n;
  }
  constexpr void write(uint32_t reg, uint32_t value) {
    put(WHAL_RRI_OP_WRITE << 24 | reg);
    put(value);
  }
  constexpr void rmw(uint32_t reg, uint32_t value, uint32_t keep) {
    put(WHAL_RRI_OP_RMW << 24 | reg);
    put(value);
    put(keep);
  }
  constexpr void copy(uint32_t from, uint32_t to) {
    put((uint32_t)WHAL_RRI_OP_COPY << 24 | from);
    put(to);
  }
  constexpr void nop(uint32_t addr, uint32_t operand) {
    put((uint32_t)WHAL_RRI_OP_NOP << 24 | addr);
    put(operand);
  }
};

// Walks the instructions: true when the words end exactly at the end of an
// instruction and every save slot named lies inside the save area.
template <uint32_t N>
constexpr bool well_formed(const rri_words<N>& l) {
  uint32_t i = 0;
  while (i < N) {
    const uint32_t op = l.w[i] >> 24, addr = l.w[i] & WHAL_RRI_ADDR_MASK;
    uint32_t len = 0;
    switch (op) {
      case WHAL_RRI_OP_WRITE: len = 2; break;
      case WHAL_RRI_OP_RMW: len = 3; break;
      case WHAL_RRI_OP_COPY:
        len = 2;
        if (i + 1 < N && addr >= WHAL_RRI_SAVE_AREA_BYTES && l.w[i + 1] >= WHAL_RRI_SAVE_AREA_BYTES) return false;
        break;
      case WHAL_RRI_OP_NOP: len = 2; break;
      default: return false;
    }
    i += len;
  }
  return i == N;
}

template <uint32_t N>
constexpr rri_words<N> done(const builder<N>& b) {
  if (b.n == N) return b.l;
  rri_words<N> bad{};
  bad.w[0] = 0xee000000;  // a miscounted list fails the checks below
  return bad;
}

constexpr uint32_t mac_block(uint32_t mac) { return mac ? WHAL_MAC1_BLOCK : WIN_MAC0_BLOCK; }
constexpr uint32_t phy_block(uint32_t mac) { return mac ? WIN_PHY1_BLOCK : WIN_PHY0_BLOCK; }

// MAC registers of the software save (slots 0 to 0x30) and of the kind-4
// list (slots 0x34 to 0x54), PHY registers (slots 0x64 to 0x70).
constexpr uint32_t kMacSave[13] = {0x108EC, 0x10804, 0x10808, 0x1080C, 0x10810, 0x10814, 0x10818,
                                   0x1081C, 0x10820, 0x10824, 0x10828, 0x1082C, 0x10830};
constexpr uint32_t kMacKind4Base = 0x10840, kMacKind4Count = 9, kMacKind4Slot = 0x34;
constexpr uint32_t kPhySave[4] = {0x001CC, 0x001C4, 0x60150, 0x4640C};
constexpr uint32_t kPhySlot = 0x64;

// ---- MAC and PHY lists (one sub-table per MAC) ----------------------------------------

constexpr rri_words<26> e1_mac_save(uint32_t mac) {
  builder<26> b;
  for (uint32_t i = 0; i < 13; ++i) b.copy(mac_block(mac) + kMacSave[i], 4 * i);
  return done(b);
}
constexpr rri_words<8> e2_phy_save(uint32_t mac) {
  builder<8> b;
  for (uint32_t i = 0; i < 4; ++i) b.copy(phy_block(mac) + kPhySave[i], kPhySlot + 4 * i);
  return done(b);
}
constexpr rri_words<28> e6_mac_restore(uint32_t mac) {
  builder<28> b;
  const uint32_t m = mac_block(mac), p = phy_block(mac);
  b.write(m + WHAL_RRI_IRQ_MASK, 0xFFFFF);
  b.nop(0x080080, 0x20190);
  b.write(m + MAC_RRI_MARKER, 0xDD10);
  b.rmw(p + SMREC_CTRL, 0x0, 0xFFFFFFFE);
  b.write(m + MAC_RRI_MARKER, 0xDD20);
  b.rmw(p + SMREC_REG_8C, 0x0, 0xFFFFFFFD);
  b.write(p + SMREC_REG_90, 0x0);
  b.write(p + SMREC_REG_94, 0x0);
  b.nop(0x080080, 0x0);
  for (uint32_t i = 0; i < 4; ++i) b.copy(kPhySlot + 4 * i, p + kPhySave[i]);
  return done(b);
}
constexpr rri_words<4> e10_mac_restore(uint32_t mac) {
  builder<4> b;
  b.write(mac_block(mac) + MAC_RRI_MARKER, 0xDF00);
  b.write(WHAL_PMM_TIMER_TRIGGER[mac ? 1 : 0], 0x1);
  return done(b);
}
constexpr rri_words<52> e11_mac_restore(uint32_t mac) {
  builder<52> b;
  const uint32_t m = mac_block(mac);
  for (uint32_t i = 0; i < 13; ++i) b.copy(4 * i, m + kMacSave[i]);
  b.write(m + MAC_RRI_MARKER, 0xDE10);
  // The interrupt masks that the power sequences refresh before a sleep.
  b.write(m + WHAL_INTR_S4_ENABLE, 0x1003);
  b.write(m + WHAL_INTR_S4B_ENABLE, 0x27);
  b.write(m + MAC_RRI_MARKER, 0xDE40);
  for (uint32_t j = 0; j < kMacKind4Count; ++j) b.copy(kMacKind4Slot + 4 * j, m + kMacKind4Base + 4 * j);
  return done(b);
}
constexpr rri_words<18> e13_mac_kind4(uint32_t mac) {
  builder<18> b;
  for (uint32_t j = 0; j < kMacKind4Count; ++j) b.copy(mac_block(mac) + kMacKind4Base + 4 * j, kMacKind4Slot + 4 * j);
  return done(b);
}

// ---- RF lists (shared by both MACs) ------------------------------------------------------

// A save sub-table: `copies` register copies (registers reg + 4 i, slots
// slot + 4 i; the first two of entry 3 save the RF controller's 0x2C0000 and
// 0x2C0058), padded with no-effect instructions.
template <uint32_t N>
constexpr rri_words<N> rf_save(uint32_t reg, uint32_t slot, uint32_t copies, bool rfactrl_first) {
  builder<N> b;
  uint32_t i = 0;
  if (rfactrl_first) {
    b.copy(RF_BUS_CH0, slot);
    b.copy(CHIP_CLK_REG, slot + 4);
    i = 2;
  }
  for (; i < copies; ++i) b.copy(reg + 4 * i, slot + 4 * i);
  while (b.n + 2 <= N) b.nop(reg, 0);
  return done(b);
}

// A restore sub-table: the copies of the matching save sub-table back into
// their registers (entry 7's first sub-table begins with the RF controller's
// set-up), the three write-only registers when `patched`, then fixed writes.
template <uint32_t N>
constexpr rri_words<N> rf_restore(uint32_t reg, uint32_t slot, uint32_t copies, bool rfactrl_first, bool patched,
                                  uint32_t fixed_reg) {
  builder<N> b;
  uint32_t i = 0;
  if (rfactrl_first) {
    b.copy(slot, RF_BUS_CH0);
    b.copy(slot + 4, CHIP_CLK_REG);
    b.rmw(RF_BUS_CH0 + BUS_INDEX_REG, 0x0, 0xFFFFFFFF);
    b.rmw(RF_BUS_CH0 + BUS_GO_REG, 0x1, 0xFFFFFFFE);
    b.nop(RF_BUS_CH0 + BUS_INDEX_REG, 0x0);
    i = 2;
  }
  for (; i < copies; ++i) b.copy(slot + 4 * i, reg + 4 * i);
  if (patched) {
    b.write(RFA_LDO_OVR_CTRL_0, 0x0);
    b.write(RFA_LDO_CONFIG_2, 0x0);
    b.write(RFA_LDO_CONFIG_7, 0x0);
  }
  for (uint32_t k = 0; b.n + 2 <= N; ++k) b.write(fixed_reg + 4 * k, 0x100 + k);
  return done(b);
}

// Read-modify-writes of RF registers (kind-4 lists), padded with one no-effect instruction.
template <uint32_t N>
constexpr rri_words<N> rf_rmw(uint32_t reg) {
  builder<N> b;
  for (uint32_t k = 0; b.n + 5 <= N; ++k) b.rmw(reg + 4 * k, 0x10u << k, ~(0x10u << k));
  b.nop(reg, 0);
  return done(b);
}

// Slots of the RF lists.
constexpr uint32_t kRfSlot = 0x74;
constexpr uint32_t kC3S0 = kRfSlot, kC3S1 = kC3S0 + 4 * 60, kC5S0 = kC3S1 + 4 * 72, kC5S1 = kC5S0 + 4 * 130;
static_assert(kC5S1 + 4 * 130 <= WHAL_RRI_SAVE_AREA_BYTES, "RF slots beyond the save area");
constexpr uint32_t kA3S0 = kRfSlot, kA3S1 = kA3S0 + 4 * 52, kA5S0 = kA3S1 + 4 * 60, kA5S1 = kA5S0 + 4 * 120;
static_assert(kA5S1 + 4 * 120 <= WHAL_RRI_SAVE_AREA_BYTES, "RF slots beyond the save area");

// The band-dependent lists of class 6.
constexpr rri_words<3> band_rmw(uint32_t value, uint32_t keep) {
  builder<3> b;
  b.rmw(RFA_TOP_CTRL, value, keep);
  return done(b);
}

#define RRI_LIST(name, n, init)                               \
  WLAN_DATA constinit rri_words<n> name = init;               \
  static_assert(well_formed(init), #name " is not a whole list")

RRI_LIST(e1_m0, 26, e1_mac_save(0));
RRI_LIST(e1_m1, 26, e1_mac_save(1));
RRI_LIST(e2_m0, 8, e2_phy_save(0));
RRI_LIST(e2_m1, 8, e2_phy_save(1));
RRI_LIST(e3_s0, 134, rf_save<134>(0x290000, kC3S0, 60, true));
RRI_LIST(e3_s1, 160, rf_save<160>(0x290400, kC3S1, 72, false));
RRI_LIST(e4_s0, 254, rf_save<254>(0x290800, kRfSlot, 120, false));
RRI_LIST(e5_s0, 284, rf_save<284>(0x291000, kC5S0, 130, false));
RRI_LIST(e5_s1, 286, rf_save<286>(0x291400, kC5S1, 130, false));
RRI_LIST(e6_m0, 28, e6_mac_restore(0));
RRI_LIST(e6_m1, 28, e6_mac_restore(1));
RRI_LIST(e7_s0, 150, (rf_restore<150>(0x290000, kC3S0, 60, true, true, 0x292000)));
RRI_LIST(e7_s1, 182, (rf_restore<182>(0x290400, kC3S1, 72, false, true, 0x292100)));
RRI_LIST(e8_s0, 276, (rf_restore<276>(0x290800, kRfSlot, 120, false, true, 0x292200)));
RRI_LIST(e8_s1, 192, (rf_restore<192>(0x290800, kRfSlot, 0, false, false, 0x292400)));
RRI_LIST(e9_s0, 284, (rf_restore<284>(0x291000, kC5S0, 130, false, false, 0x292600)));
RRI_LIST(e9_s1, 286, (rf_restore<286>(0x291400, kC5S1, 130, false, false, 0x292700)));
RRI_LIST(e10_m0, 4, e10_mac_restore(0));
RRI_LIST(e10_m1, 4, e10_mac_restore(1));
RRI_LIST(e11_m0, 52, e11_mac_restore(0));
RRI_LIST(e11_m1, 52, e11_mac_restore(1));
RRI_LIST(e13_m0, 18, e13_mac_kind4(0));
RRI_LIST(e13_m1, 18, e13_mac_kind4(1));
RRI_LIST(e16_s0, 11, rf_rmw<11>(0x293000));
RRI_LIST(e16_s1, 11, rf_rmw<11>(0x293100));
RRI_LIST(e17_s0, 14, rf_rmw<14>(0x293200));
RRI_LIST(e15_band1, 3, band_rmw(0x8000, 0xffff7fff));
RRI_LIST(e14_band2, 3, band_rmw(0x0, 0xfffffffd));
RRI_LIST(e15_band2, 3, band_rmw(0x2, 0xfffffffd));

// RF chip 0x4007's lists.
RRI_LIST(a3_s0, 104, rf_save<104>(0x298000, kA3S0, 52, true));
RRI_LIST(a3_s1, 120, rf_save<120>(0x298400, kA3S1, 60, false));
RRI_LIST(a4_s0, 200, rf_save<200>(0x298800, kRfSlot, 100, false));
RRI_LIST(a5_s0, 240, rf_save<240>(0x299000, kA5S0, 120, false));
RRI_LIST(a5_s1, 240, rf_save<240>(0x299400, kA5S1, 120, false));
RRI_LIST(a7_s0, 124, (rf_restore<124>(0x298000, kA3S0, 52, true, true, 0x29A000)));
RRI_LIST(a7_s1, 126, (rf_restore<126>(0x298400, kA3S1, 60, false, true, 0x29A100)));
RRI_LIST(a8_s0, 206, (rf_restore<206>(0x298800, kRfSlot, 100, false, true, 0x29A200)));
RRI_LIST(a9_s0, 240, (rf_restore<240>(0x299000, kA5S0, 120, false, false, 0x29A400)));
RRI_LIST(a9_s1, 240, (rf_restore<240>(0x299400, kA5S1, 120, false, false, 0x29A500)));
RRI_LIST(a16_s0, 11, rf_rmw<11>(0x29B000));
RRI_LIST(a16_s1, 11, rf_rmw<11>(0x29B100));
RRI_LIST(a17_s0, 14, rf_rmw<14>(0x29B200));
#undef RRI_LIST

// Entry 0: the list sizes of each MAC, written at attach (first three words).
WLAN_DATA uint32_t e0_m0[23];
WLAN_DATA uint32_t e0_m1[23];
// Entry 12: memory-resident words (one each, never copied into RRI memory).
WLAN_DATA uint32_t e12_s0[1];
WLAN_DATA uint32_t e12_s1[1];
// Entry 14 with band result 1: no words.
WLAN_DATA uint32_t e14_band1[1];

constexpr uint32_t hdr(uint32_t words) { return words << 16 | 0xffff; }
#define SUB(list) {hdr(sizeof(list.w) / 4), list.w}

WLAN_DATA whal_rri_subtable st0[] = {{hdr(23), e0_m0}, {hdr(23), e0_m1}};
WLAN_DATA whal_rri_subtable st1[] = {SUB(e1_m0), SUB(e1_m1)};
WLAN_DATA whal_rri_subtable st2[] = {SUB(e2_m0), SUB(e2_m1)};
WLAN_DATA whal_rri_subtable st3[] = {SUB(e3_s0), SUB(e3_s1)};
WLAN_DATA whal_rri_subtable st4[] = {SUB(e4_s0)};
WLAN_DATA whal_rri_subtable st5[] = {SUB(e5_s0), SUB(e5_s1)};
WLAN_DATA whal_rri_subtable st6[] = {SUB(e6_m0), SUB(e6_m1)};
WLAN_DATA whal_rri_subtable st7[] = {SUB(e7_s0), SUB(e7_s1)};
WLAN_DATA whal_rri_subtable st8[] = {SUB(e8_s0), SUB(e8_s1)};
WLAN_DATA whal_rri_subtable st9[] = {SUB(e9_s0), SUB(e9_s1)};
WLAN_DATA whal_rri_subtable st10[] = {SUB(e10_m0), SUB(e10_m1)};
WLAN_DATA whal_rri_subtable st11[] = {SUB(e11_m0), SUB(e11_m1)};
WLAN_DATA whal_rri_subtable st12[] = {{hdr(1), e12_s0}, {hdr(1), e12_s1}};
WLAN_DATA whal_rri_subtable st13[] = {SUB(e13_m0), SUB(e13_m1)};
WLAN_DATA whal_rri_subtable st14_band1[] = {{hdr(0), e14_band1}};
WLAN_DATA whal_rri_subtable st15_band1[] = {SUB(e15_band1)};
WLAN_DATA whal_rri_subtable st14_band2[] = {SUB(e14_band2)};
WLAN_DATA whal_rri_subtable st15_band2[] = {SUB(e15_band2)};
WLAN_DATA whal_rri_subtable st16[] = {SUB(e16_s0), SUB(e16_s1)};
WLAN_DATA whal_rri_subtable st17[] = {SUB(e17_s0)};

WLAN_DATA whal_rri_subtable at3[] = {SUB(a3_s0), SUB(a3_s1)};
WLAN_DATA whal_rri_subtable at4[] = {SUB(a4_s0)};
WLAN_DATA whal_rri_subtable at5[] = {SUB(a5_s0), SUB(a5_s1)};
WLAN_DATA whal_rri_subtable at7[] = {SUB(a7_s0), SUB(a7_s1)};
WLAN_DATA whal_rri_subtable at8[] = {SUB(a8_s0)};
WLAN_DATA whal_rri_subtable at9[] = {SUB(a9_s0), SUB(a9_s1)};
WLAN_DATA whal_rri_subtable at16[] = {SUB(a16_s0), SUB(a16_s1)};
WLAN_DATA whal_rri_subtable at17[] = {SUB(a17_s0)};
#undef SUB

}  // namespace

// {number of sub-tables, kind, 1, class, sub-table list}
WLAN_DATA whal_rri_func_entry whal_mac_rri_func_table[WHAL_RRI_FUNC_ENTRIES] = {
    {2, 0, 1, 2, st0},  {2, 1, 1, 0, st1},  {2, 1, 1, 1, st2},  {2, 1, 1, 3, st3},         {1, 1, 1, 4, st4},
    {2, 1, 1, 5, st5},  {2, 2, 1, 1, st6},  {2, 2, 1, 3, st7},  {2, 2, 1, 4, st8},         {2, 2, 1, 5, st9},
    {2, 2, 1, 2, st10}, {2, 2, 1, 0, st11}, {2, 3, 1, 3, st12}, {2, 4, 1, 0, st13},        {1, 4, 1, 6, st14_band1},
    {1, 2, 1, 6, st15_band1}, {2, 4, 1, 3, st16}, {1, 4, 1, 4, st17},
};

const whal_rri_alt_entry whal_mac_rri_alt_4007[WHAL_RRI_ALT_ENTRIES] = {
    {3, 2, at3}, {4, 1, at4}, {5, 2, at5}, {7, 2, at7}, {8, 1, at8}, {9, 2, at9}, {16, 2, at16}, {17, 1, at17},
};

whal_rri_subtable* const whal_mac_rri_band_lists[2][2] = {{st14_band1, st15_band1}, {st14_band2, st15_band2}};
