// RF chip configuration operations of the default family (chips 0x4001,
// 0x4002 and any id not named elsewhere): the chip's identity, the 5 GHz
// sub-band, the top-control and per-chain control bits, the crystal settle
// time, the temperature sensors, the revision fix-up, the key-guarded
// request pulse and the LDO save/restore around a PHY reset. Also the
// temperature reading and the request pulse the other variants share.
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "rfa/rfa_internal.h"
#include "rfa/rfa_reg.h"

CMNOS_ASSERT_FILE("halphy_rfa_config.cpp");

namespace {
enum : uint32_t {
  // Sub-band upper bounds (inclusive) of halphy_rfa_config_device_Get5GSubband.
  SUBBAND_0_MAX = 5000,
  SUBBAND_1_MAX = 5200,
  SUBBAND_2_MAX = 5345,
  SUBBAND_3_MAX = 5490,
  SUBBAND_4_MAX = 5635,
  SUBBAND_5_MAX = 5780,
  SUBBAND_TOP = 6,
  // Top control register and its bit 15.
  TOP_CTRL_BIT15_KEEP = 0x7FFF,
  TOP_CTRL_BIT15_SHIFT = 15,
  // Per-chain synthesiser control blocks.
  SYNTH_CHAN_REG = 4,
  SYNTH_2G_SWITCH_BIT = 13,
  // Band switch of SetChainBandSwitch (0x294068 on chip 0x4002).
  BAND_SWITCH_KEEP = 0x800FFFFF,
  BAND_SWITCH_MODE_ODD = 0x200000,
  BAND_SWITCH_MODE_EVEN = 0x300000,
  // Board configuration modes: which chains a mode enables.
  MODE_BOTH = 1,
  MODE_CHAIN1 = 2,
  MODE_CHAIN0 = 3,
  // Crystal settle time.
  XO_SETTLE_MASK = 0xFFFF,
  XO_SETTLE_MAX = 100,
  // Revision fix-up of chip 0x4001.
  REV_FIXUP_VALUE = 0x80010000,
  // Key-guarded request register.
  PULSE_KEEP = 0xFF,
  PULSE_REQUEST = 0x20000,
  PULSE_ACK_BIT = 17,
  PULSE_POLLS_MAX = 1000,  // a chip that never acknowledges: give up and log
  // Temperature sensors.
  TEMP_CTRL_SETTINGS = 0xE000,
  TEMP_CTRL_DONE = 0x4000,
  TEMP_CTRL_START = 0x10000,
  TEMP_STATUS_MODE = 0xC00,
  TEMP_STATUS_MODE_DONE = 0x400,
  TEMP_STATUS_READY = 0x8000,
  TEMP_STATUS_READY_BOTH = 0x7FFF,  // chain 1 status above this: ready
  TEMP_CODE_SHIFT = 1,
  TEMP_CODE_MASK = 0xFF,
  TEMP_CODE_NONE = 255,
  TEMP_ROUNDS = 10,
  TEMP_ROUND_US = 30,
  TEMP_CACHE_INIT = 0xFF,
  CHAIN_MASK_BOTH = 3,
  // LDO and clock-generator registers saved around a PHY reset.
  CLKGEN_SAVE_CLEAR = 0x3F,
  LDO_OVR_SAVE_CLEAR = 0x1,
  // Clock-output control byte and the board bytes that drive it.
  CLK_OUT_DEFAULT = 81,
  CLK_OUT_ALT = 80,
  CLK_OUT_KEEP = 0x11,
  CLK_OUT_FIELD = 0xC0,
  CLK_OUT_FIELD_SHIFT = 6,
  CLK_OUT_AB = 0xF1,
  CLK_OUT_RESTORE = 0x50,
  BOARD_CLK_ALT = 38,
  BOARD_CLK_ALT_BIT = 0x10,
  BOARD_CLK_FIELD = 36,
  BOARD_CLK_FIELD_BIT = 0x40,
  HW_VARIANT_CLK_A = 1,
  HW_VARIANT_CLK_B = 21,
};

WLAN_DATA uint32_t chip_id_cache = RFA_NOT_READ;
WLAN_DATA uint32_t chip_rev_cache = RFA_NOT_READ;
WLAN_DATA uint32_t temp_cache[2] = {TEMP_CACHE_INIT, TEMP_CACHE_INIT};

// The LDO backup words and their values before any save.
struct ldo_bkp {
  uint32_t ldo_ovr_ctrl_0_bkp, ldo_config_2_bkp, ldo_config_7_bkp, clkgen_clk_en_bkp;
};
WLAN_DATA ldo_bkp halphy_rfa_ldo_bkp = {0, 0x08080808, 0x0808080A, 0x0C000000};

bool chain_in(uint32_t mask, uint32_t chain) { return mask >> chain & 1; }

// Whether a board configuration mode enables the chain.
bool mode_enables(uint32_t mode, uint32_t chain) {
  return mode == MODE_BOTH || (mode == MODE_CHAIN1 && chain == 1) || (mode == MODE_CHAIN0 && chain == 0);
}

uint32_t default_xo_settle(void) { return pember_rfa_config_device_GetXOSettleTime(RFA_XO_VARIANT_DEFAULT); }

const rfa_temp_sensors kTemp = {{RFA_CHAIN0_TEMP_020, RFA_CHAIN1_TEMP_020}, {RFA_CHAIN0_TEMP_024, RFA_CHAIN1_TEMP_024}, temp_cache};
}  // namespace

// ---- identity

uint32_t halphy_rfa_config_device_GetChipId(void) {
  if (chip_id_cache == RFA_NOT_READ) chip_id_cache = rfa_reg_read(RFA_REG_CHIP_ID) & RFA_ID_MASK;
  return chip_id_cache;
}

uint32_t halphy_rfa_config_device_GetChipRev(void) {
  if (chip_rev_cache == RFA_NOT_READ)
    chip_rev_cache = halphy_rfa_config_device_GetChipId() == RFA_CHIP_4019 ? pember_rfa_config_device_GetChipRev()
                                                                           : rfa_reg_read(RFA_REG_CHIP_REV) & RFA_ID_MASK;
  return chip_rev_cache;
}

uint32_t halphy_rfa_config_device_ReadEfuseCfg(void) {
  enum : uint32_t { EFUSE_CFG_WORD = 396 };
  if (halphy_rfa_config_device_GetChipId() == RFA_CHIP_4019) return 0;
  return halphy_rfa_efuse_device_ReadByte(EFUSE_CFG_WORD);
}

// ---- channel controls

uint32_t halphy_rfa_config_device_Get5GSubband(uint32_t mhz) {
  static constexpr uint32_t kMax[] = {SUBBAND_0_MAX, SUBBAND_1_MAX, SUBBAND_2_MAX,
                                      SUBBAND_3_MAX, SUBBAND_4_MAX, SUBBAND_5_MAX};
  for (uint32_t i = 0; i < sizeof kMax / sizeof kMax[0]; ++i)
    if (mhz <= kMax[i]) return i;
  return SUBBAND_TOP;
}

void halphy_rfa_config_device_SetTopCtrlBit15(uint32_t on) {
  rfa_reg_rmw(RFA_TOP_CTRL, TOP_CTRL_BIT15_KEEP, (on & 1) << TOP_CTRL_BIT15_SHIFT);
}

uint32_t halphy_rfa_config_device_SetChainBandSwitch(const halphy_channel* chan, uint32_t chain_mask, uint32_t mode) {
  const rfa_chan c = rfa_chan_read(chan);
  const bool is5g = c.mhz >= RFA_2G_LIMIT_MHZ;
  const uint32_t sw = halphy_rfa_config_device_GetChipId() == RFA_CHIP_4002 ? RFA_FE_PIN2 : RFA_FE_PIN4;
  for (uint32_t ch = 0; ch < 2; ++ch) {
    if (!chain_in(chain_mask, ch)) continue;
    if (is5g) {
      if (mode_enables(mode, ch))
        rfa_reg_rmw(sw, BAND_SWITCH_KEEP, (mode & 1) ? BAND_SWITCH_MODE_ODD : BAND_SWITCH_MODE_EVEN);
    } else {
      const uint32_t reg = (ch ? RFA_CHAIN1_SYNTH : RFA_CHAIN0_SYNTH) + SYNTH_CHAN_REG;
      rfa_reg_rmw(reg, ~(1u << SYNTH_2G_SWITCH_BIT), (mode & 1) << SYNTH_2G_SWITCH_BIT);
    }
  }
  return 0;
}

uint32_t halphy_rfa_config_device_SetChainCtrlBit(uint32_t chain_mask, uint32_t value) {
  for (uint32_t ch = 0; ch < 2; ++ch)
    if (chain_in(chain_mask, ch)) rfa_reg_write(ch ? RFA_CHAIN1_SYNTH : RFA_CHAIN0_SYNTH, value & 1);
  return chain_mask;
}

// ---- crystal settle time

uint32_t pember_rfa_config_device_GetXOSettleTime(uint32_t variant) {
  const uint32_t reg = variant == RFA_XO_VARIANT_PEMBER ? RFA_XO_SETTLE_PEMBER : RFA_XO_SETTLE;
  if (whal_reg_access_allowed()) {
    const uint32_t ticks = whal_reg_read(reg) & XO_SETTLE_MASK;
    if (ticks <= XO_SETTLE_MAX) return ticks;
  }
  if (variant == RFA_XO_VARIANT_PEMBER)
    WLAN_MSG(MSG_LEGACY_ERROR,
             "pember_rfa_config_device_GetXOSettleTime OUT OF BOUND XO SETTLE time returned by HW. limiting it to 100 "
             "TICKS");
  else
    WLAN_MSG(MSG_LEGACY_ERROR, "rfa: XO settle time of variant %u out of bound: limited to 100 ticks", variant);
  return XO_SETTLE_MAX;
}

// ---- clock-output control byte

// Whether the board or the SoC asks for the alternative control byte.
static bool clk_out_alt(void) {
  return (rfa_board_byte(BOARD_CLK_ALT) & BOARD_CLK_ALT_BIT) || rfa_soc_dev_group_b();
}

uint32_t halphy_rfa_config_device_ApplyBoardCtrlByte(uint32_t value) {
  uint32_t v = clk_out_alt() ? CLK_OUT_ALT : CLK_OUT_DEFAULT;
  if (rfa_board_byte(BOARD_CLK_FIELD) & BOARD_CLK_FIELD_BIT) {
    v = (v & CLK_OUT_KEEP) | ((value << CLK_OUT_FIELD_SHIFT) & CLK_OUT_FIELD);
    rfa_reg_write(RFA_CLK_OUT_CTRL, v);
  }
  const uint32_t hw_variant = cmnos_plat_hw_variant();
  if (hw_variant == HW_VARIANT_CLK_A || hw_variant == HW_VARIANT_CLK_B) {
    rfa_reg_write(RFA_CLK_OUT_CTRL, v | CLK_OUT_FIELD);
    rfa_reg_write(RFA_CLK_OUT_A, CLK_OUT_AB);
    rfa_reg_write(RFA_CLK_OUT_B, CLK_OUT_AB);
  }
  return v;
}

uint32_t halphy_rfa_config_device_RestoreBoardCtrlByte(uint32_t ignored) {
  if (clk_out_alt()) {
    WLAN_MSG(MSG_LEGACY_LOW, "rfa: clock-output control byte restored to 0x%x", (uint32_t)CLK_OUT_RESTORE);
    rfa_reg_write(RFA_CLK_OUT_CTRL, CLK_OUT_RESTORE);
  } else {
    WLAN_MSG(MSG_LEGACY_LOW, "rfa: clock-output control byte left as it is");
  }
  return ignored;
}

// ---- revision fix-up

void halphy_rfa_config_device_ApplyRevFixup(void) {
  if (halphy_rfa_config_device_GetChipId() == RFA_CHIP_4001) rfa_reg_write(RFA_REV_FIXUP, REV_FIXUP_VALUE);
}

// ---- temperature sensors

uint32_t rfa_temp_read(const rfa_temp_sensors& s, uint32_t chain_mask, uint32_t chain) {
  A_ASSERT(chain <= 1);
  const uint32_t start = cmnos_get_time_us();
  // The combined reading left chain 1's code in the cache.
  if (chain_mask == CHAIN_MASK_BOTH && chain == 1) return s.cache[1];
  auto present = [&](uint32_t ch) { return chain_in(chain_mask, ch) && s.ctrl[ch] != 0; };
  for (uint32_t ch = 0; ch < 2; ++ch) {
    if (!present(ch)) continue;
    rfa_reg_rmw(s.ctrl[ch], ~TEMP_CTRL_SETTINGS, 0);
    rfa_reg_rmw(s.status[ch], ~0u, TEMP_STATUS_MODE);
  }
  for (uint32_t ch = 0; ch < 2; ++ch) {
    if (!present(ch)) continue;
    rfa_reg_rmw(s.ctrl[ch], ~TEMP_CTRL_START, 0);
    rfa_reg_rmw(s.ctrl[ch], ~0u, TEMP_CTRL_START);
    rfa_reg_rmw(s.ctrl[ch], ~TEMP_CTRL_START, 0);
  }
  // Wait for ready; a refused read (0xDEADBEEF) counts as ready.
  bool ready = false;
  uint32_t status[2] = {0, 0};
  for (uint32_t round = 0; round < TEMP_ROUNDS && !ready; ++round) {
    rfa_wait_us(TEMP_ROUND_US);
    for (uint32_t ch = 0; ch < 2; ++ch)
      if (present(ch)) status[ch] = rfa_reg_read(s.status[ch]);
    if (chain_mask == CHAIN_MASK_BOTH && present(1))
      ready = status[1] > TEMP_STATUS_READY_BOTH && (status[0] & TEMP_STATUS_READY);
    else
      ready = present(chain) && (status[chain] & TEMP_STATUS_READY);
  }
  for (uint32_t ch = 0; ch < 2; ++ch) {
    if (!present(ch)) continue;
    s.cache[ch] = ready ? status[ch] >> TEMP_CODE_SHIFT & TEMP_CODE_MASK : (uint32_t)TEMP_CODE_NONE;
  }
  for (uint32_t ch = 0; ch < 2; ++ch) {
    if (!present(ch)) continue;
    rfa_reg_rmw(s.ctrl[ch], ~0u, TEMP_CTRL_DONE);
    rfa_reg_rmw(s.status[ch], ~TEMP_STATUS_MODE, TEMP_STATUS_MODE_DONE);
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "TEMPSEN::: read Total time (us)  :%d", cmnos_get_time_us() - start);
  return s.cache[chain];
}

uint32_t halphy_rfa_config_device_ReadTempSensorCodeFromRF(uint32_t chain_mask, uint32_t chain) {
  return rfa_temp_read(kTemp, chain_mask, chain);
}

// ---- key-guarded request pulse

void rfa_pulse(const rfa_pulse_regs& r) {
  const uint32_t value = rfa_reg_read(r.reg);
  if (value == WHAL_REG_RF_BUSY) {
    WLAN_MSG(MSG_LEGACY_ERROR, "rfa: request register 0x%x reads 0x%x: untouched", r.reg, value);
    return;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "rfa: request register 0x%x = 0x%x: request", r.reg, value);
  // Raise the request until the chip acknowledges it, then drop it until the
  // acknowledge clears; a refused access or a chip that never answers ends
  // the wait.
  for (uint32_t phase = 0; phase < 2; ++phase) {
    const uint32_t want = phase == 0 ? 1 : 0;
    const uint32_t word = (value & r.keep_clear) | (want ? r.request : 0);
    uint32_t polls = 0, now = 0;
    do {
      rfa_reg_write(r.key_reg, RFA_PULSE_UNLOCK_KEY);
      rfa_reg_write(r.reg, word);
      now = rfa_reg_read(r.reg);
    } while ((now >> r.ack_bit & 1) != want && whal_reg_access_allowed() && ++polls < PULSE_POLLS_MAX);
    if ((now >> r.ack_bit & 1) != want) {
      WLAN_MSG(MSG_LEGACY_ERROR, "rfa: request register 0x%x not acknowledged (0x%x, phase %u)", r.reg, now, phase);
      return;
    }
    WLAN_MSG(MSG_LEGACY_HIGH, "rfa: request register 0x%x = 0x%x", r.reg, now);
  }
}

void halphy_rfa_config_device_PulseCtrlBit17(void) {
  rfa_pulse({RFA_PULSE, RFA_PULSE_KEY, PULSE_KEEP, PULSE_REQUEST, PULSE_ACK_BIT});
}

// ---- LDO and clock-generator backup

void halphy_rfa_config_device_BackupRestoreLdoRegs(uint32_t restore) {
  ldo_bkp& b = halphy_rfa_ldo_bkp;
  if (!restore) {
    b.clkgen_clk_en_bkp = rfa_reg_read(RFA_CLKGEN_CLK_EN) & ~(uint32_t)CLKGEN_SAVE_CLEAR;
    b.ldo_ovr_ctrl_0_bkp = rfa_reg_read(RFA_LDO_OVR_CTRL_0) & ~(uint32_t)LDO_OVR_SAVE_CLEAR;
    b.ldo_config_2_bkp = rfa_reg_read(RFA_LDO_CONFIG_2);
    b.ldo_config_7_bkp = rfa_reg_read(RFA_LDO_CONFIG_7);
    WLAN_MSG(MSG_LEGACY_HIGH,
             "RFA bkp reg read, ldo_ovr_ctrl_0_bkp: 0x%08x, ldo_config_2_bkp: 0x%08x, ldo_config_7_bkp: 0x%08x, "
             "clkgen_clk_en_bkp: 0x%08x",
             b.ldo_ovr_ctrl_0_bkp, b.ldo_config_2_bkp, b.ldo_config_7_bkp, b.clkgen_clk_en_bkp);
    return;
  }
  rfa_reg_write(RFA_LDO_OVR_CTRL_0, b.ldo_ovr_ctrl_0_bkp);
  rfa_reg_write(RFA_LDO_CONFIG_2, b.ldo_config_2_bkp);
  rfa_reg_write(RFA_LDO_CONFIG_7, b.ldo_config_7_bkp);
  rfa_reg_write(RFA_CLKGEN_CLK_EN, b.clkgen_clk_en_bkp);
  WLAN_MSG(MSG_LEGACY_HIGH,
           "RFA bkp reg write, ldo_ovr_ctrl_0_bkp: 0x%08x, ldo_config_2_bkp: 0x%08x, ldo_config_7_bkp: 0x%08x, "
           "clkgen_clk_en_bkp: 0x%08x",
           b.ldo_ovr_ctrl_0_bkp, b.ldo_config_2_bkp, b.ldo_config_7_bkp, b.clkgen_clk_en_bkp);
}

// ---- the default family's table

const rf_chip_config_ops rf_chip_config_ops_default = {
    halphy_rfa_config_device_SetChannel,
    halphy_rfa_config_device_GetChipId,
    halphy_rfa_config_device_GetChipRev,
    halphy_rfa_config_device_ReadEfuseCfg,
    halphy_rfa_config_device_Get5GSubband,
    halphy_rfa_config_device_SetTopCtrlBit15,
    halphy_rfa_config_device_SetChainBandSwitch,
    default_xo_settle,
    halphy_rfa_config_device_ApplyBoardCtrlByte,
    halphy_rfa_config_device_ApplyRevFixup,
    halphy_rfa_config_device_SetChainCtrlBit,
    halphy_rfa_config_device_ApplyEfuseTrims,
    halphy_rfa_config_device_RestoreBoardCtrlByte,
    halphy_rfa_config_device_GetChannelNumbers,
    halphy_rfa_config_device_ReadTempSensorCodeFromRF,
    halphy_rfa_config_device_PulseCtrlBit17,
};
