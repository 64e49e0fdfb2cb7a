// Small register operations of the baseband chip that other subsystems
// drive directly: the beamformee control field and group-id user
// positions, the Bluetooth-coexistence register mode and control bits, the
// coexistence receive-gain tables of a 2 GHz channel by interference
// level, and the RF bus's indirect command.
//
// Coexistence gain tables: on phy 0, with the board's flag set, a level
// 0-3 loads the level's column of the 128-entry receive-gain table and
// PHY 0x144's value for the level, and switches the coexistence gain
// control on (0x30013C, 0x294064, 0x29406C); level 0 switches it off again
// by putting back the three registers as first found. Level 4 (the
// default) writes no gain-table register.
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg_write.h"

WLAN_BSS halphy_coex_gain_save_rec halphy_coex_gain_save;

namespace {

enum : uint32_t {
  // PHY block offsets
  TXBF_CTRL = 0x5e004,
  TXBF_CTRL_CLEAR = 0x1f009bc,
  TXBF_CTRL_FIELD = 0x30,
  TXBF_CTRL_SHIFT = 4,
  GID_POS_BASE = 0x40554,
  GID_PER_REG = 16,
  GID_POS_BITS = 2,
  GID_POS_MASK = 3,
  COEX_MODE_REG = 0x405b4,
  COEX_MODE_BIT21 = 1u << 21,
  COEX_MODE_BIT30 = 1u << 30,
  COEX_MODE_BIT31 = 1u << 31,
  COEX_CTRL_REG = 0x154,
  COEX_CTRL_KEEP = 0xf,
  COEX_CTRL_A_SHIFT = 30,
  COEX_CTRL_B_SHIFT = 31,
  GAIN_LNA_REG = 0x144,
  // window offsets
  BUS_BLOCK_0 = 0x2c0000,
  BUS_BLOCK_1 = 0x2c1000,
  BUS_INDEX_REG = 0x60,
  BUS_INDEX_MASK = 0xff << 1,   // bits 1-8, bit 0 kept
  BUS_VALUE_REG = 0x64,
  BUS_VALUE_MASK = 0x0fffffff,
  BUS_GO_REG = 0x68,
  BUS_GO = 1,
  COEX_GAIN_CTRL = 0x30013c,
  COEX_GAIN_CTRL_ON = 0xd4000000,
  COEX_RF_REG_A = 0x294064,
  COEX_RF_REG_B = 0x29406c,
  COEX_RF_LOG_REG = 0x294060,
  COEX_RF_ENABLE_CLEAR = 0x300000,
  COEX_LNA_LOG_REG = 0x300144,
  GAIN_TABLE_BASE = 0x300400,
  MODES_5G = 0xc751,
};

bool allowed() { return whal_reg_access_allowed() != 0; }
uint32_t rd(uint32_t offset) { return whal_reg_read(wlan_hwio_base + offset); }
uint32_t rd_or_blocked(uint32_t offset) { return allowed() ? rd(offset) : (uint32_t)WHAL_REG_BLOCKED_READ; }
void wr(uint32_t offset, uint32_t value) { halphy_device_RegWrite((uintptr_t)wlan_hwio_base + offset, value); }
void rmw(uint32_t offset, uint32_t clear, uint32_t set) {
  if (!allowed()) return;
  wr(offset, (rd(offset) & ~clear) | set);
}

// The receive-gain table of each interference level: entry i names its
// row in the low 7 bits and its column in bits 8-9, over a common gain
// pattern (the chip's data is not ours to have).
constexpr uint32_t gain_value(uint32_t row, uint32_t level) {
  return 0x00c01000u | (3 - level) << 16 | level << 8 | row;
}
// PHY 0x144 by level: the table of boards whose second 2 GHz configuration
// byte is 1, and the table of the others.
constexpr uint32_t kLnaByLevelCfg1[HALPHY_COEX_LEVELS] = {0x00002a0a, 0x00002a1a, 0x00002a2a, 0x00002a3a};
constexpr uint32_t kLnaByLevel[HALPHY_COEX_LEVELS] = {0x00001a0a, 0x00001a1a, 0x00001a2a, 0x00001a3a};

}  // namespace

// ---- beamforming -------------------------------------------------------------------------------

void halphy_txbf_device_SetCtrlField(uint32_t phy_regs, uint32_t value) {
  rmw(phy_regs + TXBF_CTRL, TXBF_CTRL_CLEAR, value << TXBF_CTRL_SHIFT & TXBF_CTRL_FIELD);
}

void halphy_txbf_device_SetGidUserPos(uint32_t phy_regs, uint32_t gid, uint32_t pos) {
  // Group ids 0-63: sixteen 2-bit fields per register.
  if (gid >= HALPHY_TXBF_GROUP_IDS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_txbf_device_SetGidUserPos: group id %u refused", gid);
    return;
  }
  const uint32_t shift = (gid % GID_PER_REG) * GID_POS_BITS;
  rmw(phy_regs + GID_POS_BASE + 4 * (gid / GID_PER_REG), GID_POS_MASK << shift, (pos & GID_POS_MASK) << shift);
}

// ---- coexistence -------------------------------------------------------------------------------

void halphy_device_SetCoexRegMode(halphy_phy_handle* phy, uint32_t mode) {
  const uint32_t r = (uint32_t)phy->phy_regs + COEX_MODE_REG;
  const uint32_t both = COEX_MODE_BIT21 | COEX_MODE_BIT30 | COEX_MODE_BIT31;
  switch (mode) {
    case 0: rmw(r, both, 0); break;
    case 1: rmw(r, both, COEX_MODE_BIT31); break;
    case 2: rmw(r, both, COEX_MODE_BIT30); break;
    default: break;
  }
}

void halphy_device_SetCoexCtrlBits(halphy_phy_handle* phy, uint32_t a, uint32_t b) {
  const uint32_t r = (uint32_t)phy->phy_regs + COEX_CTRL_REG;
  rmw(r, ~(uint32_t)COEX_CTRL_KEEP, (a & 1) << COEX_CTRL_A_SHIFT | (b & 1) << COEX_CTRL_B_SHIFT);
}

void halphy_reset_device_ConfigCoexAgcGainTables(halphy_phy_handle* phy, uint32_t level) {
  const uint32_t id = phy->phy_id & 1;
  halphy_phy_state_t& s = halphy_phy_state[id];
  s.btcoex_intf_level = level;
  const uint32_t mode = s.cur_chan.phy_mode;
  if (mode < 32 && (MODES_5G >> mode & 1)) return;
  uint8_t use_tables = 0;
  halphy_bdf_GetCoexAgcTablesFlag(&use_tables);
  WLAN_MSG(MSG_LEGACY_MED, "BDF flag useCoexAgcTables set to :%d", use_tables);
  if (!use_tables) return;
  halphy_coex_gain_save_rec& sv = halphy_coex_gain_save;
  if (id == 0 && !sv.saved) {
    sv.gain_ctrl = rd_or_blocked(COEX_GAIN_CTRL);
    sv.rf_a = rd_or_blocked(COEX_RF_REG_A);
    sv.rf_b = rd_or_blocked(COEX_RF_REG_B);
    WLAN_MSG(MSG_LEGACY_MED, "halphy_reset_device_ConfigCoexAgcGainTables0x294060=%x , 0x294064=%x, 0x29406c=%x",
             rd_or_blocked(COEX_RF_LOG_REG), sv.rf_a, sv.rf_b);
    sv.saved = 1;
  }
  uint32_t enable = 0;
  // Levels above 3 mean no coexistence table.
  if (id == 0 && level < HALPHY_COEX_LEVELS) {
    WLAN_MSG(MSG_LEGACY_MED, "Load AGC COEX GAIN tables depends on current BTCOEX INTERFERENCE LEVEL: %d ", level);
    for (uint32_t i = 0; i < HALPHY_COEX_GAIN_ROWS; ++i) wr(GAIN_TABLE_BASE + 4 * i, gain_value(i, level));
    const bool cfg1 = halphy_bdf_GetModalCfgMode2(1) == 1;
    wr((uint32_t)phy->phy_regs + GAIN_LNA_REG, cfg1 ? kLnaByLevelCfg1[level] : kLnaByLevel[level]);
    wr(COEX_GAIN_CTRL, COEX_GAIN_CTRL_ON);
    wr(COEX_RF_REG_A, sv.rf_a & ~(uint32_t)COEX_RF_ENABLE_CLEAR);
    wr(COEX_RF_REG_B, sv.rf_b & ~(uint32_t)COEX_RF_ENABLE_CLEAR);
    enable = 1;
    if (level == 0) {
      wr(COEX_GAIN_CTRL, sv.gain_ctrl);
      wr(COEX_RF_REG_A, sv.rf_a);
      wr(COEX_RF_REG_B, sv.rf_b);
      enable = 0;
    }
  }
  WLAN_PRINTF(MSG_LEGACY_MED,
              "Configuring :currentBTCoexInterferenceLevel %d,0x294060=%x , 0x294064=%x, 0x29406c=%x,enable=%x", level,
           rd_or_blocked(COEX_RF_LOG_REG), rd_or_blocked(COEX_RF_REG_A), rd_or_blocked(COEX_RF_REG_B), enable);
  WLAN_PRINTF(MSG_LEGACY_MED,
              "Configuring :currentBTCoexInterferenceLevel %d,0x30013c=%x , 0x300144=%x, lnamode=%x,enable=%x", level,
           rd_or_blocked(COEX_GAIN_CTRL), rd_or_blocked(COEX_LNA_LOG_REG), halphy_bdf_GetModalCfgMode2(1), enable);
}

// ---- the RF bus's indirect command --------------------------------------------------------------

void halphy_device_BusIndirectRead(uint32_t index, uint32_t value, uint32_t chain) {
  if (chain > 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_device_BusIndirectRead: chain %u refused", chain);
    return;
  }
  const uint32_t b = chain ? (uint32_t)BUS_BLOCK_1 : (uint32_t)BUS_BLOCK_0;
  rmw(b + BUS_INDEX_REG, BUS_INDEX_MASK, index << 1 & BUS_INDEX_MASK);
  wr(b + BUS_VALUE_REG, value & BUS_VALUE_MASK);
  wr(b + BUS_GO_REG, BUS_GO);
}
