// RF chip process bin and converter trims: the part's process corner from
// its efuse bin record becomes the bin byte (read by the PAPRD training and
// the 0x4007 channel set-up); the slow bins 3 and 4 get the LDO trims of
// the band, handed once per band to the MAC's write-only register tables;
// the efuse converter record gives the data converters' clock range and
// per-chain timing coefficients for the channel's bandwidth class. The DAC
// calibration runs slot 0 on each channel set-up.
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "rfa/rfa_internal.h"
#include "rfa/rfa_reg.h"

namespace {
// What GetBin reports until an ApplyBinTrims has read the efuse; it is the middle of the range 0
// to 4.
constexpr uint32_t BIN_INITIAL = 2;
// Efuse records of the default family and of 0x4007.
constexpr uint32_t EFUSE_BIN_FIRST = 475;
constexpr uint32_t EFUSE_BIN_LAST = 482;
// Low byte of the process value; the high byte is at 480.
constexpr uint32_t EFUSE_BIN_V = 479;
constexpr uint32_t EFUSE_CONV_FIRST = 483;
constexpr uint32_t EFUSE_CONV_LAST = 495;
// Low byte of the converter word, with the high byte at 486. A zero word marks a blank record.
constexpr uint32_t EFUSE_CONV_W = 485;
constexpr uint32_t EFUSE_CONV_T = 495;
constexpr uint32_t EFUSE_LDO_2G = 19;  // bits 4-7
constexpr uint32_t EFUSE_LDO_5G = 36;  // bits 0-3
// Both families use the same record shapes at different places: the process value starts 4 bytes
// into its record, the converter word 2 bytes in, and the T byte is the last.
constexpr uint32_t D_EFUSE_BIN_FIRST = 74;
constexpr uint32_t D_EFUSE_BIN_LAST = 81;
constexpr uint32_t D_EFUSE_BIN_V = 78;
constexpr uint32_t D_EFUSE_CONV_FIRST = 82;
constexpr uint32_t D_EFUSE_CONV_LAST = 94;
constexpr uint32_t D_EFUSE_CONV_W = 84;
constexpr uint32_t D_EFUSE_CONV_T = 94;
constexpr uint32_t CONV_T_MASK = 0x7F;
// LDO registers.
constexpr uint32_t LDO_OVR_BIT0 = 0x1;
constexpr uint32_t LDO_OVR_5G = 0x4;
constexpr uint32_t LDO_OVR_2G = 0x100;
constexpr uint32_t LDO_2G_SHIFT = 16;
constexpr uint32_t LDO_5G_SHIFT = 24;
constexpr uint32_t LDO_TRIM_MASK = 0xF;
constexpr uint32_t LDO_TRIM_STEP = 2;
// Bits 26-28, 30 and 31 survive. Bit 29 lies outside, so writing 0 clears it and LDO_5G_A_OFF sets
// it.
constexpr uint32_t LDO_5G_A_KEEP = 0xDC000000;
constexpr uint32_t LDO_5G_A_OFF = 0x20000000;
constexpr uint32_t LDO_5G_B_KEEP = 0xFF;
constexpr uint32_t REV_LDO_5G = 0x300;
constexpr uint32_t VARIANT_LDO_5G = 0x30B;
constexpr uint32_t VARIANT_CODE_MASK = 0xFFFF;
// Converter registers.
constexpr uint32_t CONV_CLK_CLEAR = 0x8FFFFF;  // bits 0-19 and 23
constexpr uint32_t CONV_CLK_ON = 1u << 16;
constexpr uint32_t CONV_G1 = 0x00;
constexpr uint32_t CONV_G2 = 0x0C;
constexpr uint32_t CONV_G3 = 0x20;
constexpr uint32_t CONV_RANGE = 0x68;
constexpr uint32_t CONV_A = 0x80;
constexpr uint32_t CONV_B = 0x84;
constexpr uint32_t CONV_C = 0x8C;
constexpr uint32_t G1_KEEP = 0x3F00;          // bits 8-13
constexpr uint32_t G1_KEEP_DORVANA = 0x3F80;  // bits 7-13
constexpr uint32_t G12_SHIFT = 14;
// The coefficients of all three groups are 9 bits wide; groups 1 and 2 sit at bit 14 and group 3
// at bit 6.
constexpr uint32_t G12_MASK = 0x1FF;
constexpr uint32_t G2_KEEP = 0x3EFF;  // bits 0-7 and 9-13
constexpr uint32_t G3_KEEP = 0x3F;
constexpr uint32_t G3_SHIFT = 6;
constexpr uint32_t RANGE_CLEAR = 0x7000003F;
constexpr uint32_t RANGE_SHIFT = 28;
constexpr uint32_t A_FIELD_CLEAR = 0xFFFFD;  // bits 0, 2-19
constexpr uint32_t A_HI_SHIFT = 12;
constexpr uint32_t A_LO_SHIFT = 3;
constexpr uint32_t A_FIELD_MASK = 0xFF;
constexpr uint32_t BC_FIELD = 0x1FF000;  // bits 12-20
constexpr uint32_t BC_SHIFT = 12;
constexpr uint32_t B_CLEAR_LOW = 0x7F;
constexpr uint32_t C_CLEAR_LOW = 0x3F;
constexpr uint32_t CONV_D_NUM = RFA_EFUSE_PROG_ENABLE_B;
constexpr uint32_t CONV_B_NUM = 0x38000;
constexpr uint32_t CONV_C_NUM = 0x20000;
constexpr uint32_t BW_CLASSES = 4;
constexpr uint32_t REV_4320 = 0x4320;
constexpr uint32_t REV_GROUP_03 = 0x03;
constexpr uint32_t REV_DORVANA_5 = 5;

// Written by both working ApplyBinTrims functions and read through GetBin.
WLAN_DATA uint8_t halphy_rfa_trim_bin = BIN_INITIAL;
// Once per band (0 2.4 GHz, 1 5 GHz): the LDO words reached the MAC.
WLAN_BSS uint8_t halphy_rfa_trim_ldo_sent[2];

// Constants of one bandwidth class: c enters the group 1 formula, and g1, g2 and g3 are the table
// values of the three groups.
struct bw_consts {
  uint32_t c;
  uint32_t g1[3], g1_4320[3], g2[5], g3[8];
};
// Indexed by the bandwidth class modulo 4. The rows must stay in the same order as those of
// kG1Dorvana.
constexpr bw_consts kBw[BW_CLASSES] = {
    {460, {0, 90, 72}, {40, 90, 72}, {96, 95, 94, 93, 92}, {111, 111, 107, 100, 93, 85, 65, 40}},
    {246, {0, 64, 33}, {94, 64, 33}, {96, 95, 93, 91, 89}, {57, 57, 56, 53, 50, 47, 41, 32}},
    {106, {50, 77, 41}, {50, 77, 41}, {48, 47, 46, 45, 44}, {28, 28, 26, 25, 23, 21, 21, 19}},
    {640, {0, 128, 115}, {255, 128, 115}, {99, 98, 97, 95, 93}, {199, 199, 196, 194, 192, 191, 189, 187}},
};
// Replaces only the group 1 values for the 0x4007 family; c and the other groups still come from
// kBw.
constexpr uint32_t kG1Dorvana[BW_CLASSES][3] = {{90, 90, 72}, {64, 64, 33}, {50, 77, 41}, {128, 128, 115}};

// Clock range by X = 13434 + 45 T: first row whose bound X exceeds.
struct range_row {
  uint32_t above, code, n;
};
// The bounds must fall from row to row, because range_of takes the first one exceeded.
constexpr range_row kRange[] = {
    {18113, 0, 2418048}, {16685, 1, 2227200}, {15371, 2, 2050944}, {14161, 3, 1889536}, {0, 4, 1734400}};
constexpr uint32_t kRangeX0 = 13434, kRangeXStep = 45;

// T = 50 gives X = 15684, which passes 15371 and selects code 2. T = 0 gives 13434 and code 4. The
// last bound is 0, so the loop finds a row for every T.
const range_row& range_of(uint32_t t) {
  const uint32_t x = kRangeX0 + kRangeXStep * t;
  for (const range_row& r : kRange)
    if (x > r.above) return r;
  return kRange[sizeof kRange / sizeof kRange[0] - 1];
}

// Reads a record's bytes through the efuse cache (the unused ones too, as
// the chip's sequence does) and gives the little-endian word at `word`.
uint32_t record_word(uint32_t (*read_byte)(uint32_t), uint32_t first, uint32_t last, uint32_t word) {
  // The word's two bytes must both lie between first and last, or the half outside would stay 0.
  // Bytes 0x34 and 0x12 give 0x1234.
  uint32_t lo = 0, hi = 0;
  for (uint32_t a = first; a <= last; ++a) {
    const uint32_t b = read_byte(a);
    if (a == word) lo = b;
    if (a == word + 1) hi = b;
  }
  return lo | hi << 8;
}

// The converter steps shared by both families: clock range, then the three
// coefficient groups and the three single words per chain.
struct conv_params {
  // w and t come from the efuse converter record, bw must be below 4, and g1 points at three
  // entries that must outlive the call.
  uint32_t chain_mask, w, t, bw;
  const uint32_t* g1;  // group 1 entries
  bool g1_first;       // the first group 1 value computed (else 0)
  uint32_t g1_keep;
  uint32_t scale;  // values multiplied by scale / 10
  bool c_replace_only;
};
// Scale 10 leaves the value alone; 11 adds a tenth and rounds down, so 95 becomes 104.
uint32_t scaled(uint32_t v, uint32_t scale) { return scale == 10 ? v : v * scale / 10; }

// Expects a non-zero w, since w is a divisor here; both callers return first for a blank record.
// Steps that write per chain skip chains absent from the mask, while the clock word is shared and
// always written.
void program_converters(const conv_params& p) {
  rfa_reg_rmw(RFA_CONV_CLK, ~(uint32_t)CONV_CLK_CLEAR, CONV_CLK_ON);
  const uint32_t d = CONV_D_NUM / p.w;
  const range_row& range = range_of(p.t);
  const bool chain[2] = {(p.chain_mask & 1) != 0, (p.chain_mask & 2) != 0};
  auto base = [](uint32_t ch) { return ch ? RFA_CONV_CHAIN1 : RFA_CONV_CHAIN0; };
  for (uint32_t ch = 0; ch < 2; ++ch)
    if (chain[ch]) rfa_reg_rmw(base(ch) + CONV_RANGE, ~(uint32_t)RANGE_CLEAR, range.code << RANGE_SHIFT);
  // r, the range's constant divided by d in whole numbers, drives group 1 and the A word. The
  // other values depend on d alone.
  const uint32_t r = range.n / d;
  const bw_consts& k = kBw[p.bw];
  uint32_t g1[3];
  // This is (c + g) * r / 128 - c, rounded by the added 64. At r = 128 it gives g itself: c = 460
  // and g = 90 lead to 11584 >> 7 = 90.
  for (uint32_t j = 0; j < 3; ++j) g1[j] = ((k.c + p.g1[j]) * r + 64 - 128 * k.c) >> 7;
  // Unless the caller asks for the first value, its field is written as zero rather than left
  // alone.
  if (!p.g1_first) g1[0] = 0;
  for (uint32_t ch = 0; ch < 2; ++ch)
    if (chain[ch])
      for (uint32_t j = 0; j < 3; ++j)
        rfa_reg_rmw(base(ch) + CONV_G1 + 4 * j, p.g1_keep, (scaled(g1[j], p.scale) & G12_MASK) << G12_SHIFT);
  for (uint32_t ch = 0; ch < 2; ++ch)
    if (chain[ch])
      for (uint32_t i = 0; i < 5; ++i) {
        // Scales the table value by 16384 / d. The shift by 17 keeps three extra bits so that
        // adding 4 before the final shift rounds to nearest: with d = 16384, 96 stays 96.
        const uint32_t v = ((k.g2[i] << 17) / d + 4) >> 3;
        rfa_reg_rmw(base(ch) + CONV_G2 + 4 * i, G2_KEEP, (scaled(v, p.scale) & G12_MASK) << G12_SHIFT);
      }
  for (uint32_t ch = 0; ch < 2; ++ch)
    if (chain[ch])
      for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t v = (((k.g3[i] << 14) / d) * 4 + 4) >> 2;
        rfa_reg_rmw(base(ch) + CONV_G3 + 4 * i, G3_KEEP, (scaled(v, p.scale) & G12_MASK) << G3_SHIFT);
      }
  // Worked out signed so that r = 0 gives -50, which the next line turns into 0; an unsigned
  // difference would wrap to a huge number.
  const int32_t a_signed = 50 * (int32_t)r - 50;
  const uint32_t a = a_signed > 0 ? (uint32_t)a_signed : 0;
  const uint32_t half = a >> 1 & A_FIELD_MASK;
  for (uint32_t ch = 0; ch < 2; ++ch) {
    if (!chain[ch]) continue;
    // The same half value fills bits 3-10 and 12-19, and bit 1 is among those kept. With r = 3, a
    // is 100 and half is 50.
    rfa_reg_rmw(base(ch) + CONV_A, ~(uint32_t)A_FIELD_CLEAR, half << A_HI_SHIFT | half << A_LO_SHIFT);
    rfa_reg_rmw(base(ch) + CONV_B, ~(uint32_t)(BC_FIELD | B_CLEAR_LOW), (CONV_B_NUM / d) << BC_SHIFT & BC_FIELD);
    // One family keeps the low 6 bits of this word and replaces only the field; the other clears
    // them as well.
    const uint32_t c_keep = p.c_replace_only ? ~(uint32_t)BC_FIELD : ~(uint32_t)(BC_FIELD | C_CLEAR_LOW);
    rfa_reg_rmw(base(ch) + CONV_C, c_keep, (CONV_C_NUM / d) << BC_SHIFT & BC_FIELD);
  }
}

// Needs exactly revision 0x300 and then the variant code from the efuse. The revision test comes
// first, so other parts skip the detection, and code starts at 0 so that it has a defined value to
// compare.
bool is_ldo_5g_part(void) {
  if (halphy_rfa_config_device_GetChipRev() != REV_LDO_5G) return false;
  uint32_t code = 0;
  halphy_rfa_efuse_device_DetectChipVariant(&code);
  return (code & VARIANT_CODE_MASK) == VARIANT_LDO_5G;
}

// This family has nothing to trim here: no register is written, the stored bin is unchanged and
// the result is success.
uint32_t pember_rfa_trim_device_ApplyBinTrims(uint16_t, uint8_t, uint8_t, uint32_t) { return 1; }
}  // namespace

// Both arguments are ignored; the answer is the bin stored last, whatever the chain or band.
uint32_t halphy_rfa_trim_device_GetBin(uint32_t, uint32_t) { return halphy_rfa_trim_bin; }

uint32_t halphy_rfa_trim_device_ApplyBinTrims(uint16_t chain_mask, uint8_t bw_class, uint8_t band5g,
                                              uint32_t ldo_flag) {
  // Process bin: the thresholds of the chip and revision, in descending order.
  const uint32_t chip = halphy_rfa_config_device_GetChipId(), rev = halphy_rfa_config_device_GetChipRev();
  // The bin is the number of thresholds at or above the value, so low values mean high bins. With
  // the first set, 1651 is bin 0, 1650 is bin 1, 900 is bin 2 and 0 is bin 4. The loop relies on
  // the descending order.
  static constexpr uint32_t kThr03[4] = {1650, 1280, 880, 650}, kThr4320[4] = {1552, 1184, 829, 628},
                            kThr4002[4] = {2090, 1650, 1200, 930}, kThrOther[4] = {1600, 1250, 810, 700};
  const uint32_t* thr = kThrOther;
  if (chip == RFA_CHIP_4001 && (rev >> 8 & 0xFF) == REV_GROUP_03)
    thr = kThr03;
  else if (chip == RFA_CHIP_4001 && rev == REV_4320)
    thr = kThr4320;
  else if (chip == RFA_CHIP_4002)
    thr = kThr4002;
  const uint32_t v = record_word(halphy_rfa_efuse_device_ReadByte, EFUSE_BIN_FIRST, EFUSE_BIN_LAST, EFUSE_BIN_V);
  uint8_t bin = 0;
  while (bin < 4 && v <= thr[bin]) ++bin;
  halphy_rfa_trim_bin = bin;
  WLAN_MSG(MSG_LEGACY_LOW, "rfa: process value %u: bin %u", v, bin);

  // LDO trims of the band: the override enable only on the slow bins.
  const uint32_t band = band5g ? 1 : 0;
  const uint32_t band_en = band ? LDO_OVR_5G : LDO_OVR_2G;
  // Runs for every bin, so a band whose override was on earlier has it turned off when the part is
  // not slow. The other band's enable bit is kept.
  rfa_reg_rmw(RFA_LDO_OVR_CTRL_0, ~(uint32_t)(LDO_OVR_BIT0 | band_en), 0);
  if (bin >= 3) {
    if (ldo_flag) {
      rfa_reg_rmw(RFA_LDO_OVR_CTRL_0, ~(uint32_t)(LDO_OVR_BIT0 | band_en), band_en);
      if (!band) {
        // The 2.4 GHz trim is the upper nibble of its byte, the 5 GHz one the lower nibble of
        // another. Both are raised by 2 and kept to four bits: 5 becomes 7.
        const uint32_t trim = ((halphy_rfa_efuse_device_ReadByte(EFUSE_LDO_2G) >> 4) + LDO_TRIM_STEP) & LDO_TRIM_MASK;
        rfa_reg_rmw(RFA_LDO_CONFIG_2, ~((uint32_t)LDO_TRIM_MASK << LDO_2G_SHIFT), trim << LDO_2G_SHIFT);
      } else {
        const uint32_t trim =
            ((halphy_rfa_efuse_device_ReadByte(EFUSE_LDO_5G) & LDO_TRIM_MASK) + LDO_TRIM_STEP) & LDO_TRIM_MASK;
        rfa_reg_rmw(RFA_LDO_CONFIG_7, ~((uint32_t)LDO_TRIM_MASK << LDO_5G_SHIFT), trim << LDO_5G_SHIFT);
        // Clears bit 29 of the first word on this one part; the branch without ldo_flag sets it
        // instead.
        if (is_ldo_5g_part()) {
          rfa_reg_rmw(RFA_LDO_5G_A, LDO_5G_A_KEEP, 0);
          rfa_reg_rmw(RFA_LDO_5G_B, LDO_5G_B_KEEP, 0);
        }
      }
      // Read back after the writes above, so the words handed to the MAC contain the new trim.
      const uint32_t ovr = rfa_reg_read(RFA_LDO_OVR_CTRL_0), cfg2 = rfa_reg_read(RFA_LDO_CONFIG_2),
                     cfg7 = rfa_reg_read(RFA_LDO_CONFIG_7);
      // The MAC's tables take the values once per band; until the MAC HAL has
      // registered they are kept for the next trims.
      if (!halphy_rfa_trim_ldo_sent[band] &&
          rfa_rri_update_write_only_config(ovr & ~(uint32_t)LDO_OVR_BIT0, cfg2, cfg7))
        halphy_rfa_trim_ldo_sent[band] = 1;
    } else {
      // Without ldo_flag a slow part keeps the override off, and nothing is handed to the MAC.
      rfa_reg_rmw(RFA_LDO_OVR_CTRL_0, ~(uint32_t)(LDO_OVR_BIT0 | band_en), 0);
      if (band && is_ldo_5g_part()) {
        rfa_reg_rmw(RFA_LDO_5G_A, LDO_5G_A_KEEP, LDO_5G_A_OFF);
        rfa_reg_rmw(RFA_LDO_5G_B, LDO_5G_B_KEEP, 0);
      }
    }
  }

  // Converter record.
  const uint32_t w = record_word(halphy_rfa_efuse_device_ReadByte, EFUSE_CONV_FIRST, EFUSE_CONV_LAST, EFUSE_CONV_W);
  const uint32_t t = halphy_rfa_efuse_device_ReadByte(EFUSE_CONV_T) & CONV_T_MASK;
  // Also keeps a zero divisor out of program_converters. The clock bit is still set, and the bin
  // and LDO steps above have already taken effect when 0 is returned.
  if (!w) {
    rfa_reg_rmw(RFA_CONV_CLK, ~(uint32_t)CONV_CLK_CLEAR, CONV_CLK_ON);
    WLAN_MSG(MSG_LEGACY_LOW, "rfa: blank converter record: no coefficients");
    return 0;
  }
  const bool rev4320 = chip == RFA_CHIP_4001 && rev == REV_4320;
  const bw_consts& k = kBw[bw_class % BW_CLASSES];
  // Scale 10 means no scaling. Only revision 0x4320 uses its own group 1 values and computes the
  // first of them.
  program_converters(
      {chain_mask, w, t, bw_class % BW_CLASSES, rev4320 ? k.g1_4320 : k.g1, rev4320, G1_KEEP, 10, false});
  return 1;
}

// The chain mask, band and LDO flag are ignored: converters are programmed for chain 0 only and no
// LDO register is touched.
uint32_t dorvana_rfa_trim_device_ApplyBinTrims(uint16_t, uint8_t bw_class, uint8_t, uint32_t) {
  const uint32_t rev = dorvana_rfa_config_device_GetChipRev();
  const bool rev5 = (rev >> 12 & 0xF) == REV_DORVANA_5;
  // Two thresholds give only bins 0, 2 and 4. The comparison is strict here, unlike the default
  // family: with the revision 5 set, 1379 is bin 0, 1378 is bin 2 and 1000 is bin 4.
  const uint32_t thr[2] = {rev5 ? 1379u : 1600u, rev5 ? 1026u : 1120u};
  const uint32_t v = record_word(dorvana_rfa_efuse_device_ReadByte, D_EFUSE_BIN_FIRST, D_EFUSE_BIN_LAST, D_EFUSE_BIN_V);
  uint32_t index = 0;
  while (index < 2 && thr[index] > v) ++index;
  halphy_rfa_trim_bin = (uint8_t)(2 * index);
  WLAN_MSG(MSG_LEGACY_LOW, "rfa: process value %u: bin %u", v, halphy_rfa_trim_bin);
  const uint32_t w =
      record_word(dorvana_rfa_efuse_device_ReadByte, D_EFUSE_CONV_FIRST, D_EFUSE_CONV_LAST, D_EFUSE_CONV_W);
  const uint32_t t = dorvana_rfa_efuse_device_ReadByte(D_EFUSE_CONV_T) & CONV_T_MASK;
  if (!w) {
    rfa_reg_rmw(RFA_CONV_CLK, ~(uint32_t)CONV_CLK_CLEAR, CONV_CLK_ON);
    return 0;
  }
  const uint32_t b = bw_class % BW_CLASSES;
  // Chain mask 1, the first group 1 value computed, and the low bits of the C word kept. Revision
  // 5 raises all coefficients by a tenth.
  program_converters({1, w, t, b, kG1Dorvana[b], true, G1_KEEP_DORVANA, rev5 ? 11u : 10u, true});
  return 1;
}

WLAN_BSS const rfa_up_ops* g_rfa_up_ops;
// Keeps the pointer only, so the table must outlive its registration; the MAC registration below
// works the same way.
void halphy_rfa_up_register(const rfa_up_ops* ops) { g_rfa_up_ops = ops; }
WLAN_BSS const rfa_mac_ops* g_rfa_mac_ops;
void halphy_rfa_mac_register(const rfa_mac_ops* ops) { g_rfa_mac_ops = ops; }

// The three tables differ only in the apply slot and share the stored bin. The apply function of
// the last table does not update it.
const rf_chip_bkp_ops rf_chip_bkp_ops_default = {halphy_rfa_trim_device_ApplyBinTrims, halphy_rfa_trim_device_GetBin};
const rf_chip_bkp_ops rf_chip_bkp_ops_4007 = {dorvana_rfa_trim_device_ApplyBinTrims, halphy_rfa_trim_device_GetBin};
const rf_chip_bkp_ops rf_chip_bkp_ops_4019 = {pember_rfa_trim_device_ApplyBinTrims, halphy_rfa_trim_device_GetBin};
