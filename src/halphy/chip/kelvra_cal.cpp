// The baseband chip's calibration-mode entry and exit, the CCK-blocker
// switch, the saved PAPRD control nibbles and the sleep/wake channel
// re-programming (retention).
//
// Calibration mode runs the phy on every chain of its band with the PAPRD
// control bytes saved; leaving it puts the channel's own chains back,
// switches the unused chains off and restores the 2 GHz CCK setting.
#include <initializer_list>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_cal_regs.h"
#include "halphy/chip/kelvra_phy.h"
#include "halphy/halphy_ani.h"
#include "halphy/halphy_bdf.h"
#include "halphy/halphy_regs.h"
#include "halphy/halphy_rfa.h"
#include "halphy/halphy_whal.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"
#include "rfa/rfa_api.h"

// Nonzero makes halphy_cal_device_ExitCalMode end with the CCK enable bit clear on 2 GHz, even for
// a home channel.
WLAN_BSS uint32_t halphy_cck_blocker_war;

namespace {

constexpr char kResetFile[] = "kelvra_reset";

// The KEEP values are masks of the bits a write preserves, so a bit missing from one is cleared:
// RET_MODE_KEEP 0x37 drops bit 3 and everything above bit 5. RET_CTRL_CLEAR is the opposite,
// naming the bits to clear (6 and 17 to 23), and is therefore inverted where it is used.
enum : uint32_t {
  PAPRD_CTRL_SHIFT = 24,
  PAPRD_CTRL_BLOCKED = 222,
  CAL_AUX_KEEP = 0x7f3fffff,
  CAL_MODE_KEEP = 0x3e,
  RET_MODE_KEEP = 0x37,
  RET_MODE_SLEEP = 8,
  RET_CTRL_CLEAR = 0xfe0040,
  RET_CTRL_SLEEP = 0x20000,
  RET_REQ_BIT = 1u << 3,
  RET_REQ_KEEP2 = 0x31ff3f,
  RET_REQ_SET2 = 0x28000000,
  CCK_ENABLE = 1u << 0,
  // RF_RET_REG's loopback values
  RF_RET_RX2 = 7,
  RF_RET_RX1 = 5,
  SOC_FAMILY_4 = 4,
  // Bit n stands for phy mode n: 0xc751 has bits 0, 4, 6, 8, 9, 10, 14 and 15 set.
  MODES_5G = 0xc751,
  CHAN_FLAG_REQ = 1u << 9,
  // A beacon stronger than this before sleep raises the noise-immunity
  // level to at least the band's floor.
  RET_STRONG_BEACON_RSSI = 25,
  RET_LEVEL_FLOOR_5G = 4,
  RET_LEVEL_FLOOR_2G = 8,
};

halphy_phy_state_t& state_of(const halphy_phy_handle* phy) { return halphy_phy_state[phy->phy_id & 1]; }
// The range check comes first because shifting a 32-bit value by 32 or more is undefined; such a
// mode counts as not 5 GHz.
bool is_5g(uint32_t mode) { return mode < 32 && (MODES_5G >> mode & 1); }
bool rf_retention_chip() {
  const uint32_t chip = halphy_rfa_config_device_GetChipId();
  return chip != RFA_CHIP_4002 && chip != RFA_CHIP_4007;
}
// SoC family 4 devices 14 and 11 keep their chain bits in two window registers.
bool soc_chain_bits_device() {
  const uint32_t v = whal_reg_read_offset(SOC_HW_VERSION_REG);
  if (SOC_HW_VERSION_FAMILY.get(v) != SOC_FAMILY_4) return false;
  const uint32_t dev = SOC_HW_VERSION_DEVICE.get(v);
  return dev == 14 || dev == 11;
}
// Bits 3, 1, 2 and 0 of a chain register, in that order.
void chain_bits(uint32_t reg, bool set) {
  // Each bit gets its own read-modify-write, so the register passes through the intermediate
  // values in this order; one combined write would lose that sequence.
  for (uint32_t b : {3u, 1u, 2u, 0u}) whal_wr_keep(reg, ~(1u << b), set ? 1u << b : 0u);
}

}  // namespace

// ---- calibration mode -------------------------------------------------------------------------

void halphy_cal_device_EnterCalMode(halphy_phy_handle* phy) {
  const uint32_t id = phy->phy_id & 1;
  halphy_phy_state_t& s = state_of(phy);
  const uint32_t b = (uint32_t)phy->phy_regs;
  halphy_cal_mode_flag[id] = 1;
  // Both bytes are taken before the calibration writes below. If access is refused, 222 (0xde) is
  // stored instead, and halphy_cal_device_GetSavedPaprdNibbles later splits it like a real
  // reading.
  s.saved_paprd_ctrl[0] =
      whal_reg_access_allowed() ? (uint8_t)(whal_reg_read(wlan_hwio_base + b + PAPRD_B0_CTRL3) >> PAPRD_CTRL_SHIFT) : (uint8_t)PAPRD_CTRL_BLOCKED;
  s.saved_paprd_ctrl[1] =
      whal_reg_access_allowed() ? (uint8_t)(whal_reg_read(wlan_hwio_base + b + PAPRD_B1_CTRL3) >> PAPRD_CTRL_SHIFT) : (uint8_t)PAPRD_CTRL_BLOCKED;
  whal_wr_keep(b + CAL_CTRL_REG, ~(CAL_CTRL_REG_BIT4.mask() | CAL_CTRL_REG_BIT31.mask()), 0);
  whal_wr_keep(b + CAL_CTRL_REG, ~(CAL_CTRL_REG_BIT30.mask() | CAL_CTRL_REG_BIT31.mask()), 0);
  whal_wr_keep(b + CAL_AUX_REG, CAL_AUX_KEEP, 0);
  whal_wr_keep(b + PHY_SLEEP_RX_CHAIN, CAL_MODE_KEEP, 0);
  // The PHY is made inactive before the receive chain mask changes. This function does not itself
  // request the active state again; halphy_cal_device_ExitCalMode does so as its last step.
  halphy_reset_device_SetPhyActive(b, 0);
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(id, &tx, &rx);
  WLAN_MSG(MSG_LEGACY_HIGH, "EnterCalMode: phy %u rx mask 0x%x", id, rx);
  halphy_reset_device_SetRxChainMask(phy, rx);
}

void halphy_cal_device_ExitCalMode(halphy_phy_handle* phy, uint32_t is_home) {
  const uint32_t id = phy->phy_id & 1;
  halphy_phy_state_t& s = state_of(phy);
  const uint32_t b = (uint32_t)phy->phy_regs;
  halphy_cal_mode_flag[id] = 0;
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(id, &tx, &rx);
  halphy_reset_device_SetPhyActive(b, 0);
  halphy_reset_device_ApplyChainMask(phy);
  // Only in hardware mode 0 is a chain found in neither mask switched off. With tx 1 and rx 1,
  // chain 1 is unused and the call receives the mask 2, not the chain index.
  if (halphy_phy_list.hw_mode == 0) {
    for (uint32_t c = 0; c < 2; ++c) {
      if ((tx | rx) >> c & 1) continue;
      halphy_rfa_config_Op10(1u << c);
      WLAN_MSG(MSG_LEGACY_HIGH, "ExitCalMode: chain %u off (tx 0x%x rx 0x%x)", c, tx, rx);
    }
  }
  // Factory-test and cold-boot-calibration modes, and 5 GHz channels, leave the CCK bit untouched.
  // Otherwise it follows is_home, and the workaround must come after that write because it clears
  // the same bit.
  const uint8_t dm = plat_get_driver_mode();
  if (dm != PLAT_DRIVER_MODE_FTM && dm != PLAT_DRIVER_MODE_COLD_BOOT_CAL && !is_5g(s.cur_chan.phy_mode)) {
    whal_wr_keep(b + CCK_REG, ~CCK_ENABLE, is_home ? (uint32_t)CCK_ENABLE : 0u);
    WLAN_MSG(MSG_LEGACY_HIGH, "ExitCalMode: CCK bit %u", is_home ? 1u : 0u);
    if (halphy_cck_blocker_war) {
      halphy_device_SetCckBlocker(b, 1);
      WLAN_MSG(MSG_LEGACY_HIGH, "CCK Blocker Disabled: WAR Enabled");
    }
  }
  halphy_reset_device_SetPhyActive(b, 1);
}

void halphy_device_SetCckBlocker(uint32_t phy_regs, uint32_t disable) {
  // The argument's sense is inverted against the register: nonzero clears the enable bit, zero
  // sets it.
  whal_wr_keep(phy_regs + CCK_REG, ~CCK_ENABLE, disable ? 0u : (uint32_t)CCK_ENABLE);
}

// Packs one nibble per requested chain, chain 0 in bits 0-3 and chain 1 in bits 4-7; fcs_table 1
// selects the high nibble of each saved byte, any other value the low one. With saved bytes 0xa5
// and 0x3c and mask 3 on phy 0, table 1 gives 0x3a and the others 0xc5.
uint8_t halphy_cal_device_GetSavedPaprdNibbles(uint32_t phy_id, uint32_t mask) {
  const halphy_phy_state_t& s = halphy_phy_state[phy_id & 1];
  const bool t1 = s.fcs_table == 1;
  uint8_t v = 0;
  if (mask & 1) v |= t1 ? (uint8_t)(s.saved_paprd_ctrl[0] >> 4) : (uint8_t)(s.saved_paprd_ctrl[0] & 0xf);
  // Chain 1 contributes on phy 0 only; elsewhere the upper nibble stays 0.
  if ((mask & 2) && phy_id == 0) v |= t1 ? (uint8_t)(s.saved_paprd_ctrl[1] & 0xf0) : (uint8_t)((s.saved_paprd_ctrl[1] & 0xf) << 4);
  return v;
}

// ---- sleep/wake channel re-programming -----------------------------------------------------

void halphy_reset_device_RetentionSetChannel(halphy_phy_handle* phy, const halphy_channel* chan, uint16_t tx_mask,
                                             uint16_t rx_mask, uint32_t wake) {
  const uint32_t b = (uint32_t)phy->phy_regs;
  // Checked before any register is touched, so an unsupported frequency leaves the sleep state as
  // it was.
  if (!halphy_bdf_IsChannelSupported(chan->mhz, phy->phy_id)) {
    WLAN_MSG(MSG_LEGACY_FATAL, "FATAL ERROR. Frequency is not supported");
    cmnos_assert(kResetFile, "halphy_reset_device_RetentionSetChannel", __LINE__);
    return;
  }
  // Sleep and wake share this condition, so the register loaded on the way down is zeroed on the
  // way up.
  const bool rf_ret = rf_retention_chip() && halphy_phy_list.hw_mode == 0;
  if (!wake) {
    whal_wr_keep(b + PHY_SLEEP_RX_CHAIN, RET_MODE_KEEP, RET_MODE_SLEEP);
    whal_wr_keep(b + PHY_SLEEP_CTRL, ~RET_CTRL_CLEAR, RET_CTRL_SLEEP);
    if (rf_ret) {
      // Only a receive mask of exactly 2 selects the chain 1 value; 1 and 3 both give 5.
      const uint32_t v = rx_mask == 2 ? (uint32_t)RF_RET_RX2 : (uint32_t)RF_RET_RX1;
      whal_wr(RF_RET_REG, v);
      WLAN_MSG(MSG_LEGACY_HIGH, "Retention: sleep, RF retention 0x%x", v);
    }
    if (soc_chain_bits_device()) {
      if (tx_mask & 1) chain_bits(SOC_CHAIN_REG_0, false);
      if (tx_mask & 2) chain_bits(SOC_CHAIN_REG_1, false);
    }
  } else {
    whal_wr_keep(b + PHY_SLEEP_RX_CHAIN, RET_MODE_KEEP, 0);
    whal_wr_keep(b + PHY_SLEEP_CTRL, ~RET_CTRL_CLEAR, 0);
    if (rf_ret) {
      WLAN_MSG(MSG_LEGACY_HIGH, "Retention: wake, RF retention off");
      whal_wr(RF_RET_REG, 0);
    }
    if (soc_chain_bits_device()) {
      // Wake sets both chains whatever tx_mask says, so bits cleared under an earlier mask come
      // back too.
      chain_bits(SOC_CHAIN_REG_0, true);
      chain_bits(SOC_CHAIN_REG_1, true);
    }
    // The inactive-then-active toggle follows the clearing of the sleep bits above.
    halphy_reset_device_SetPhyActive(b, 0);
    halphy_reset_device_SetPhyActive(b, 1);
  }
  // The noise-immunity level of the channel; before sleep a strong beacon
  // (a near access point) raises it unless the host fixed the level.
  const halphy_ani_ctx* ani = halphy_ani_GetCtx(phy);
  // Without a context or a current word the level starts at 0.
  uint32_t level = ani && ani->current ? HALPHY_ANI_WORD_LEVEL.get(*ani->current) : 0;
  WLAN_MSG(MSG_LEGACY_HIGH, "Retention: noise immunity level %u wake %u", level, wake);
  if (!wake) {
    const uint32_t rssi = halphy_whal_avg_beacon_rssi(phy->mac_ctx, 0);
    WLAN_MSG(MSG_LEGACY_HIGH, "Retention: beacon rssi %u", rssi);
    // The comparison is strict, so an RSSI of 25 changes nothing. At 30, level 2 becomes 4 on 5
    // GHz or 8 on 2 GHz, while level 10 stays 10.
    if (rssi > RET_STRONG_BEACON_RSSI && halphy_ani_fixedMode == 0) {
      const uint32_t floor = is_5g(chan->phy_mode) ? (uint32_t)RET_LEVEL_FLOOR_5G : (uint32_t)RET_LEVEL_FLOOR_2G;
      if (level < floor) level = floor;
    }
    // Reached only before sleep, and only for channels carrying the flag; the wake path does not
    // undo these two writes here.
    if (chan->flags & CHAN_FLAG_REQ) {
      whal_wr_keep(b + RET_REQ_REG, 0x7ffffff7, RET_REQ_BIT);
      whal_wr_keep(b + RET_REQ_REG2, RET_REQ_KEEP2, RET_REQ_SET2);
    }
  }
  // The level is applied on both paths, under the phy lock, after the sleep or wake registers are
  // written.
  halphy_lock_phy(phy->phy_id);
  halphy_ani_device_SetNoiseImmunityLevel(phy, level);
  halphy_unlock_phy(phy->phy_id);
}
