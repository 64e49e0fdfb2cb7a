// RF chip front-end control: the per-band pin configuration of the external
// front-end modules from the board's configuration modes, the per-chain
// front-end control values from efuse and the board's offsets, the WLAN
// antenna-switch outputs and the XFEM pin fields that hand the switch to
// WLAN, the antenna-switch diagnostic dump, and the front-end tables of the
// three variants. The spur mitigation calls both table slots on every
// channel set-up.
#include "os/wlan_log.h"
#include "rfa/rfa_internal.h"
#include "rfa/rfa_reg.h"

namespace {
constexpr uint32_t XFEM_PIN_CFG_1_SHIFT = 6;
constexpr uint32_t XFEM_PIN_CFG_1_MASK = 0x3;
constexpr uint32_t XFEM_PIN_CFG_5_MASK = 0x3;
constexpr uint32_t PIN_CFG0_KEEP = 0x3FFFFF3F;
constexpr uint32_t PIN_CFG0_WLAN = 0x80;  // XFEM_PIN_CFG_1 := 2
constexpr uint32_t PIN_CFG1_KEEP = ~0x7F000003u;
constexpr uint32_t PIN_CFG1_WLAN = 0x2;  // XFEM_PIN_CFG_5 := 2
constexpr uint32_t GPO_MASK = 0x1FF;
constexpr uint32_t GPO_CHAIN0_BIT = 1;
constexpr uint32_t GPO_CHAIN1_BIT = 5;
// Antenna-switch groups: mode in bits 0-1, output in bit 2.
constexpr uint32_t ANT_SW_MODE_MASK = 0x3;
constexpr uint32_t ANT_SW_OUT_SHIFT = 2;
// Pin configuration: chain blocks, the band's register in each.
constexpr uint32_t PIN_5G = 0x68;
constexpr uint32_t PIN_2G = 0x64;
constexpr uint32_t PIN_FIELDS = 11;
constexpr uint32_t PIN_FIELDS_MASK = 0x3FFFFF;  // bits 0-21
constexpr uint32_t PIN_5G_KEEP = 0x80000000;
constexpr uint32_t PIN_5G_ON = 0x80000000;
constexpr uint32_t PIN_2G_KEEP = 0xFFC00000;
constexpr uint32_t PIN_OVERRIDE_CLEAR = 0x30300;
// Front-end enables in the chain synthesiser block's +4 word.
constexpr uint32_t SYNTH_FE = 0x4;
constexpr uint32_t FE_2G_KEEP = 0x59FFF;
constexpr uint32_t FE_5G_KEEP = 0x27FFF;
constexpr uint32_t FE_5G_ALWAYS = 0x8000;
// Board bytes 36-39 (little-endian): bit 31 selects the special 5 GHz records.
constexpr uint32_t BOARD_FE_SPECIAL_BYTE = 39;
constexpr uint32_t BOARD_FE_SPECIAL_BIT = 0x80;
// Per-chain front-end control values.
constexpr uint32_t FEM_2G_KEEP = 0x0FFFF800;
constexpr uint32_t FEM_2G_SHIFT = 28;
constexpr uint32_t FEM_5G_KEEP = 0xF0FFF800;
constexpr uint32_t FEM_5G_SHIFT = 24;
constexpr uint32_t EFUSE_FEM_2G = 220;  // B0, B1 = 220, 221 (2.4 GHz) or 222, 223 (5 GHz)
constexpr uint32_t EFUSE_FEM_5G = 222;
constexpr uint32_t EFUSE_FEM_DORVANA = 37;
constexpr uint32_t DORVANA_CFG_MIN = 7;  // configuration byte above: the value is written
constexpr uint32_t MODE_BOTH = 1;
constexpr uint32_t MODE_CHAIN1 = 2;
constexpr uint32_t MODE_CHAIN0 = 3;

// The pin-configuration records: eleven 2-bit fields, index chain * 8 +
// band flag (1 2.4 GHz) * 4 + A2 * 2 + A1; and the special 5 GHz record.
typedef uint8_t pin_rec[PIN_FIELDS];
constexpr pin_rec kPinRec[16] = {
    {0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 2}, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 2},
    {0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 2}, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 2},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 2},
    {2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 2}, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 2},
    {0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 2}, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 2},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 2},
};
constexpr pin_rec kPinSpecial5G = {0, 3, 3, 3, 3, 0, 0, 0, 0, 0, 2};

// Whether a board configuration mode enables the chain.
uint32_t mode_enables(uint32_t mode, uint32_t chain) {
  return mode == MODE_BOTH || (mode == MODE_CHAIN1 && chain == 1) || (mode == MODE_CHAIN0 && chain == 0);
}
uint32_t pin_block(uint32_t chain) { return chain ? RFA_PIN_CHAIN1 : RFA_TOP_CTRL; }

// A chain's front-end value plus the board's signed offset; a sum that is
// not positive keeps the efuse value.
uint8_t with_board_offset(uint8_t value, uint32_t band_2g, uint32_t chain) {
  const int8_t o = rfa_modal_fem_ctrl(band_2g, chain);
  if (!o) return value;
  const int8_t sum = (int8_t)(value + o);
  WLAN_MSG(MSG_LEGACY_LOW, "rfa: front-end control of chain %u: efuse %u board offset %d", chain, value, o);
  if (sum <= 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "rfa: front-end control of chain %u would be %d: efuse value %u kept", chain, sum, value);
    return value;
  }
  return (uint8_t)sum;
}

void write_fem_ctrl(uint32_t reg, uint32_t band_2g, uint8_t c) {
  if (band_2g)
    rfa_reg_rmw(reg, FEM_2G_KEEP, (uint32_t)c << FEM_2G_SHIFT);
  else
    rfa_reg_rmw(reg, FEM_5G_KEEP, ((uint32_t)c & 0xF) << FEM_5G_SHIFT);
}

// The single chain of 0x4007: efuse byte 37 (high nibble 2.4 GHz, low 5 GHz)
// plus the board offset, written only on a part whose configuration byte is above 7.
void dorvana_rfa_fem_ctrl_device_ProgFemCtrl(uint32_t chain_mask, uint32_t band_2g, uint32_t) {
  const uint32_t b = dorvana_rfa_efuse_device_ReadByte(EFUSE_FEM_DORVANA);
  const uint8_t c = with_board_offset((uint8_t)(band_2g ? b >> 4 : b & 0xF), band_2g, 0);
  if (dorvana_rfa_config_device_GetChipId() != RFA_CHIP_4007 || dorvana_rfa_efuse_device_GetCfgByte() <= DORVANA_CFG_MIN)
    return;
  if (!(chain_mask & 1) || !c) return;
  if (band_2g)
    rfa_reg_rmw(RFA_FEM_CTRL0, ~(0xFu << FEM_2G_SHIFT), ((uint32_t)c & 0xF) << FEM_2G_SHIFT);
  else
    rfa_reg_rmw(RFA_FEM_CTRL0, ~(0xFu << FEM_5G_SHIFT), ((uint32_t)c & 0xF) << FEM_5G_SHIFT);
}

uint32_t pin_cfg_1(void) { return rfa_reg_read(AON_XFEM_PIN_CFG0) >> XFEM_PIN_CFG_1_SHIFT & XFEM_PIN_CFG_1_MASK; }
uint32_t pin_cfg_5(void) { return rfa_reg_read(AON_XFEM_PIN_CFG1) & XFEM_PIN_CFG_5_MASK; }

void noop_pin_cfg(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void noop_fem_ctrl(uint32_t, uint32_t, uint32_t) {}
}  // namespace

void halphy_rfa_fem_ctrl_device_ProgFemPinCfg(uint32_t chain_mask, uint32_t band_2g, uint32_t mode1, uint32_t mode2,
                                              uint32_t mode3, uint32_t mode4) {
  const bool is5g = !band_2g;
  const bool special_board = rfa_board_byte(BOARD_FE_SPECIAL_BYTE) & BOARD_FE_SPECIAL_BIT;
  for (uint32_t ch = 0; ch < 2; ++ch) {
    if (!(chain_mask >> ch & 1)) continue;
    const uint32_t a1 = mode_enables(mode1, ch), a2 = mode_enables(mode2, ch), a3 = mode_enables(mode3, ch);
    const uint32_t fe = (ch ? RFA_CHAIN1_SYNTH : RFA_CHAIN0_SYNTH) + SYNTH_FE;
    if (is5g)
      rfa_reg_rmw(fe, FE_5G_KEEP, FE_5G_ALWAYS | a1 << 16 | a3 << 18);
    else
      rfa_reg_rmw(fe, FE_2G_KEEP, a2 << 13 | a1 << 14 | a3 << 17);
    const bool special = is5g && !a1 && !a2 && special_board;
    const uint8_t* rec = special ? kPinSpecial5G : kPinRec[ch * 8 + (band_2g ? 4 : 0) + a2 * 2 + a1];
    WLAN_MSG(MSG_LEGACY_LOW, "rfa: front-end pins of chain %u: A1 %u A2 %u A3 %u", ch, a1, a2, a3);
    uint32_t fields = 0;
    for (uint32_t f = 0; f < PIN_FIELDS; ++f) {
      uint32_t v = rec[f];
      if (f == 1 && is5g && mode_enables(mode4, ch)) v = 0;
      fields |= (v & 3) << (2 * f);
    }
    if (is5g)
      rfa_reg_rmw(pin_block(ch) + PIN_5G, PIN_5G_KEEP, fields);
    else
      rfa_reg_rmw(pin_block(ch) + PIN_2G, PIN_2G_KEEP, fields);
  }
  // The 5 GHz word of every chain tells whether the chip is on 5 GHz.
  for (uint32_t ch = 0; ch < 2; ++ch)
    if (chain_mask >> ch & 1) rfa_reg_rmw(pin_block(ch) + PIN_5G, PIN_FIELDS_MASK, is5g ? PIN_5G_ON : 0);
  uint8_t b = 0;
  if (rfa_board_override(&b)) {
    rfa_reg_rmw(RFA_FE_PIN1, ~(uint32_t)PIN_OVERRIDE_CLEAR, ((uint32_t)b & 3) << 8 | ((uint32_t)b >> 4 & 3) << 16);
    WLAN_MSG(MSG_LEGACY_MED, "rfa: front-end pin override 0x%x", b);
  }
}

void halphy_rfa_fem_ctrl_device_ProgFemCtrl(uint32_t chain_mask, uint32_t band_2g, uint32_t mode) {
  const uint32_t base = band_2g ? EFUSE_FEM_2G : EFUSE_FEM_5G;
  const uint32_t b0 = halphy_rfa_efuse_device_ReadByte(base), b1 = halphy_rfa_efuse_device_ReadByte(base + 1);
  auto hi = [](uint32_t v) { return (uint8_t)(v >> 4 & 0xF); };
  auto lo = [](uint32_t v) { return (uint8_t)(v & 0xF); };
  uint8_t c0 = 0, c1 = 0;
  switch (mode) {
    case 0: c0 = hi(b1), c1 = lo(b1); break;
    case 1: c0 = hi(b0), c1 = lo(b0); break;
    case 2: c0 = hi(b1), c1 = lo(b0); break;
    case 3: c0 = hi(b0), c1 = lo(b1); break;
    default: break;
  }
  c0 = with_board_offset(c0, band_2g, 0);
  c1 = with_board_offset(c1, band_2g, 1);
  // Chip corrections.
  const uint32_t chip = halphy_rfa_config_device_GetChipId(), rev = halphy_rfa_config_device_GetChipRev();
  const uint32_t cfg = halphy_rfa_efuse_device_GetCfgByte();
  if (band_2g) {
    if (chip == RFA_CHIP_4002 && cfg == 7) ++c0;
    else if (chip == RFA_CHIP_4001 && rev == 0x214 && cfg <= 10) --c0;
  } else {
    if (chip == RFA_CHIP_4001 && mode == 1 && cfg <= 7) {
      if (c0 > 4) c0 -= 5;
      if (c1 > 4) c1 -= 5;
    } else if (chip == RFA_CHIP_4002 && cfg == 7) {
      --c0;
    }
  }
  if ((chain_mask & 1) && c0) write_fem_ctrl(RFA_FEM_CTRL0, band_2g, c0);
  if ((chain_mask & 2) && c1) write_fem_ctrl(RFA_FEM_CTRL1, band_2g, c1);
}

void halphy_rfa_fem_ctrl_device_EnableWlanAS(uint32_t chain_mask, uint32_t set) {
  uint32_t gpo = rfa_reg_read(AON_XFEM_GPO_CFG) & GPO_MASK;
  WLAN_MSG(MSG_LEGACY_HIGH, "halphy_rfa_fem_ctrl_device_EnableWlanAS Before setting AON_XFEM_GPO_CFG = 0x%08x \n ", gpo);
  WLAN_MSG(MSG_LEGACY_HIGH,
           "halphy_rfa_fem_ctrl_device_EnableWlanAS Before setting AON_XFEM_PIN_CFG1.XFEM_PIN_CFG_5 = 0x%08x \n ",
           pin_cfg_5());
  WLAN_MSG(MSG_LEGACY_HIGH,
           "halphy_rfa_fem_ctrl_device_EnableWlanAS Before setting AON_XFEM_PIN_CFG0.XFEM_PIN_CFG_1 = 0x%08x \n ",
           pin_cfg_1());
  static constexpr uint32_t kBit[2] = {GPO_CHAIN0_BIT, GPO_CHAIN1_BIT};
  for (uint32_t ch = 0; ch < 2; ++ch) {
    if (!(chain_mask >> ch & 1)) {
      WLAN_MSG(MSG_LEGACY_HIGH, "rfa: antenna switch of chain %u not in the mask", ch);
      continue;
    }
    gpo = set ? gpo | 1u << kBit[ch] : gpo & ~(1u << kBit[ch]);
    WLAN_MSG(MSG_LEGACY_HIGH, "rfa: antenna switch of chain %u set %u", ch, set != 0);
  }
  rfa_reg_rmw(AON_XFEM_PIN_CFG0, PIN_CFG0_KEEP, PIN_CFG0_WLAN);
  rfa_reg_rmw(AON_XFEM_PIN_CFG1, PIN_CFG1_KEEP, PIN_CFG1_WLAN);
  rfa_reg_write(AON_XFEM_GPO_CFG, gpo);
  WLAN_MSG(MSG_LEGACY_HIGH, "halphy_rfa_fem_ctrl_device_EnableWlanAS After setting AON_XFEM_GPO_CFG = 0x%08x \n ",
           rfa_reg_read(AON_XFEM_GPO_CFG) & GPO_MASK);
  WLAN_MSG(MSG_LEGACY_HIGH,
           "halphy_rfa_fem_ctrl_device_EnableWlanAS After setting AON_XFEM_PIN_CFG1.XFEM_PIN_CFG_5 = 0x%08x \n ",
           pin_cfg_5());
  WLAN_MSG(MSG_LEGACY_HIGH,
           "halphy_rfa_fem_ctrl_device_EnableWlanAS After setting AON_XFEM_PIN_CFG0.XFEM_PIN_CFG_1 = 0x%08x \n ",
           pin_cfg_1());
}

void halphy_rfa_fem_ctrl_device_LogAntSwitchMode(void) {
  const uint32_t a = rfa_reg_read(RFA_ANT_SW_A), b = rfa_reg_read(RFA_ANT_SW_B);
  // A diagnostic dump after every reset: debug-level detail.
  WLAN_MSG(MSG_LEGACY_LOW, "rfa: antenna switch modes %u %u, outputs %u %u", a & ANT_SW_MODE_MASK,
           b & ANT_SW_MODE_MASK, a >> ANT_SW_OUT_SHIFT & 1, b >> ANT_SW_OUT_SHIFT & 1);
  const uint32_t rxd = rfa_reg_read(RFA_ANT_SW_RXD), txd = rfa_reg_read(RFA_ANT_SW_TXD);
  WLAN_MSG(MSG_LEGACY_LOW, "ANT_SW:: RXD_MODE = %d, TXD_MODE = %d, RXD_OUT = %d, TXD_OUT = %d ",
           rxd & ANT_SW_MODE_MASK, txd & ANT_SW_MODE_MASK, rxd >> ANT_SW_OUT_SHIFT & 1, txd >> ANT_SW_OUT_SHIFT & 1);
}

const rf_chip_fe_ops rf_chip_fe_ops_default = {halphy_rfa_fem_ctrl_device_ProgFemPinCfg,
                                               halphy_rfa_fem_ctrl_device_ProgFemCtrl};
const rf_chip_fe_ops rf_chip_fe_ops_4007 = {noop_pin_cfg, dorvana_rfa_fem_ctrl_device_ProgFemCtrl};
const rf_chip_fe_ops rf_chip_fe_ops_4019 = {noop_pin_cfg, noop_fem_ctrl};
