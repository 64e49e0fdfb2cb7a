// The factory test's waveform player: writes a table of complex samples
// into the PHY test memory and plays it out through the chains of a mask
// until stopped. No software state: the run bit tells whether it plays.
#include <string.h>

#include "halphy/cal/halphy_cal_regs.h"
#include "halphy/chip/kelvra_smrecorder.h"
#include "halphy/halphy_regs.h"
#include "halphy/halphy_whal.h"
#include "os/cmnos_assert.h"
#include "hwio.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"
#include "tovu.h"

CMNOS_ASSERT_FILE("kelvra_playback");

namespace {
enum : uint32_t {
  PAIR_PLAY = 0x3effaf,
  PAIR_PRE = 0x3e3faf,
  HW_VER_PRE = 0x40060000,
  RFBUS_REG10_CMD = 20,  // register 10 in bits 1-8, bit 0 clear
  RFBUS_PLAY = 1312,
  RFBUS_IDLE = 800,
  MODE_PLAY = 11,
  MODE_IDLE = 15,
};
constexpr uint32_t CTRL_B15 = PHYDBG_CTRL1_B15.mask();
constexpr uint32_t CTRL3_B27 = PHYDBG_CTRL3_B27.mask();
constexpr uint32_t RUN = PHYDBG_CTRL3_START.mask();  // the player runs while set
constexpr uint32_t MEM_CLEAR = PHY_MEM_CTRL_EN.mask() | PHY_MEM_CTRL_B7.mask();

void ctrl_enable(const halphy_phy_handle* phy) { whal_rmw(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL1, CTRL_B15, PHYDBG_CTRL1_EN.mask()); }
void ctrl_mode(const halphy_phy_handle* phy, uint32_t mode) { whal_rmw(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL1, PHYDBG_CTRL1_MODE.mask() | CTRL_B15, PHYDBG_CTRL1_MODE.make(mode)); }
void pair(uint32_t v) {
  whal_wr(SOC_CHAIN_REG_0, v);
  whal_wr(SOC_CHAIN_REG_1, v);
}
// RF-bus register 10 := v on the chains of the mask (chain 0 first).
void rfbus_reg10(uint16_t chain_mask, uint32_t v) {
  for (uint32_t c = 0; c < 2; ++c) {
    if (!(chain_mask >> c & 1)) continue;
    const uint32_t b = c ? RF_BUS_CH1 : RF_BUS_CH0;
    whal_wr(b + BUS_INDEX_REG, RFBUS_REG10_CMD);
    whal_wr(b + BUS_VALUE_REG, v);
    whal_wr(b + BUS_GO_REG, 1);
  }
}
uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
}  // namespace

uint32_t halphy_playback_capacity(const halphy_phy_handle* phy) {
  return phy && phy->phy_id == 0 ? HALPHY_PLAYBACK_ENTRIES_PHY0 : HALPHY_PLAYBACK_ENTRIES_PHY1;
}

void halphy_playback_device_Setup(halphy_phy_handle* phy, uint8_t a, uint8_t b, uint16_t count) {
  ctrl_enable(phy);
  ctrl_mode(phy, MODE_PLAY);
  (void)whal_rd(phy->phy_regs + PHY_PLAYBACK_CFG);
  whal_wr(phy->phy_regs + PHY_PLAYBACK_CFG, 5);
  whal_rmw(phy->phy_regs + PHYDBG_PARAMS, PHYDBG_PARAMS_TOP.mask(), 0);
  whal_rmw(phy->phy_regs + PHYDBG_PARAMS, PHYDBG_PARAMS_A.mask() | PHYDBG_PARAMS_B30.mask(), PHYDBG_PARAMS_A.make(a));
  whal_rmw(phy->phy_regs + PHYDBG_PARAMS, PHYDBG_PARAMS_B.mask(), PHYDBG_PARAMS_B.make(b));
  whal_rmw(phy->phy_regs + PHYDBG_PARAMS, PHYDBG_PARAMS_COUNT.mask() | PHYDBG_PARAMS_B30.mask(), PHYDBG_PARAMS_COUNT.make(count));
  whal_rmw(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL3, PHYDBG_CTRL3_F9.mask() | CTRL3_B27, 0);
  whal_rmw(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL1, ~0x7fffu, 0x60000);
  whal_rmw(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL1, CTRL_B15, PHYDBG_CTRL1_B5.mask());
  whal_rmw(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL1, PHYDBG_CTRL1_TRIGGER.mask() | CTRL_B15, PHYDBG_CTRL1_TRIGGER.make(1));
}

void halphy_playback_device_LoadTable(halphy_phy_handle* phy, uint16_t chain_mask, uint16_t count,
                                      const uint8_t* table) {
  WLAN_MSG(MSG_LEGACY_HIGH, "playback load: chain mask 0x%x count %u", chain_mask, count);
  whal_rmw(phy->phy_regs + PHY_MEM_CTRL_A, MEM_CLEAR, 0);
  whal_rmw(phy->phy_regs + PHY_MEM_CTRL_B, MEM_CLEAR, 0);
  ctrl_enable(phy);
  const uint32_t cap = halphy_playback_capacity(phy);
  const uint32_t n = table ? (count < cap ? count : cap) : 0;
  whal_wr(phy->phy_regs + PHYDBG_ADDR, 0);
  for (uint32_t i = 0; i < cap; ++i) {
    whal_wr(phy->phy_regs + PHYDBG_DATA, 0);
    whal_wr(phy->phy_regs + PHYDBG_DATA, 0);
  }
  whal_wr(phy->phy_regs + PHYDBG_ADDR, 0);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = table + HALPHY_PLAYBACK_ENTRY_BYTES * i;
    whal_wr(phy->phy_regs + PHYDBG_DATA, PHYDBG_DATA_HI.make(le16(e + 2)) | PHYDBG_DATA_LO.make(le16(e)));
    whal_wr(phy->phy_regs + PHYDBG_DATA, le16(e + 4));
  }
  whal_wr(phy->phy_regs + PHYDBG_ADDR, 0);
  WLAN_MSG(MSG_LEGACY_HIGH, "playback load done: %u entries", n);
}

void halphy_playback_device_Start(halphy_phy_handle* phy, uint16_t chain_mask) {
  ctrl_enable(phy);
  ctrl_mode(phy, MODE_PLAY);
  ctrl_enable(phy);
  if (halphy_whal_hw_version() == HW_VER_PRE) {
    pair(PAIR_PRE);
    tovu_busywait(10);
  }
  pair(PAIR_PLAY);
  rfbus_reg10(chain_mask, RFBUS_PLAY);
  whal_rmw(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL3, CTRL3_B27, RUN);
}

void halphy_playback_device_Stop(halphy_phy_handle* phy, uint16_t chain_mask) {
  WLAN_MSG(MSG_LEGACY_HIGH, "playback stop: chain mask 0x%x", chain_mask);
  whal_rmw(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL3, RUN | CTRL3_B27, 0);
  pair(0);
  rfbus_reg10(chain_mask, RFBUS_IDLE);
  whal_rmw(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL1, PHYDBG_CTRL1_EN.mask() | CTRL_B15, 0);
  ctrl_mode(phy, MODE_IDLE);
}

void halphy_playback_device_TcmdCtrl(halphy_phy_handle* phy, uint8_t op, uint8_t flags, uint8_t a, uint8_t b,
                                     uint16_t chain_mask, uint16_t count, const uint8_t* table) {
  if (!phy) return;
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  WLAN_MSG(MSG_LEGACY_HIGH, "playback ctrl: phy %u op %u flags 0x%x", phy->phy_id, op, flags);
  WLAN_MSG(MSG_LEGACY_HIGH, "playback ctrl: a %u b %u chain mask 0x%x", a, b, chain_mask);
  WLAN_MSG(MSG_LEGACY_HIGH, "playback ctrl: count %u", count);
  switch (op) {
    case 0:
      if (!whal_reg_access_allowed() || (whal_rd(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL3) & RUN)) halphy_playback_device_Stop(phy, chain_mask);
      halphy_playback_device_Setup(phy, a, b, count);
      halphy_playback_device_LoadTable(phy, chain_mask, count, table);
      if (flags & 2) halphy_playback_device_Start(phy, chain_mask);
      break;
    case 1:
      halphy_playback_device_Setup(phy, a, b, count);
      halphy_playback_device_Start(phy, chain_mask);
      break;
    case 2: halphy_playback_device_Stop(phy, chain_mask); break;
    default: break;
  }
}
