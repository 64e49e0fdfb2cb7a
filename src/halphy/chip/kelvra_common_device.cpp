// Small register operations of the baseband chip that other subsystems
// drive directly: the beamformee control field and group-id user
// positions, the Bluetooth-coexistence register mode and control bits, the
// coexistence receive-gain tables of a 2 GHz channel by interference
// level, and the RF bus's indirect command; and the PHY's debugging
// controls (kelvra_common_device.h): the host's debug command, the test
// memory's capture mode, the power-detector bias and its calibration, and
// the RF-detector trims.
//
// Coexistence gain tables: on phy 0, with the board's flag set, a level
// 0-3 loads the level's column of the 128-entry receive-gain table and
// PHY 0x144's value for the level, and switches the coexistence gain
// control on (0x30013C, 0x294064, 0x29406C); level 0 switches it off again
// by putting back the three registers as first found. Level 4 (the
// default) writes no gain-table register.
#include "halphy/chip/kelvra_common_device.h"

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/cal/cal_utility_rxdco_device.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "halphy/halphy_regs.h"
#include "halphy/halphy_tpc.h"
#include <stdio.h>

#include "hwio.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "os/plat_mem_region.h"
#include "rfa/rfa_api.h"
#include "tovu.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"

// Holds the three coexistence registers as they stood before the first gain-table write.
// halphy_reset_device_ConfigCoexAgcGainTables fills it once on phy 0, then both its switch-on and
// its switch-off values are built from it.
WLAN_BSS halphy_coex_gain_save_rec halphy_coex_gain_save;

namespace {

enum : uint32_t {
  // Wider than the two-bit field at bits 4-5: writing the field also zeroes the other bits of this
  // mask, such as bits 2, 3, 7 and 20-24.
  TXBF_CTRL_CLEAR = 0x1f009bc,
  TXBF_CTRL_FIELD = 0x30,
  TXBF_CTRL_SHIFT = 4,
  GID_PER_REG = 16,
  GID_POS_BITS = 2,
  GID_POS_MASK = 3,
  COEX_MODE_BIT21 = 1u << 21,
  COEX_MODE_BIT30 = 1u << 30,
  COEX_MODE_BIT31 = 1u << 31,
  // The low four bits are the part of the control register that survives a write. Everything above
  // them is zeroed before the two control bits go in.
  COEX_CTRL_KEEP = 0xf,
  COEX_CTRL_A_SHIFT = 30,
  COEX_CTRL_B_SHIFT = 31,
  // the RF bus's indirect access
  BUS_INDEX_MASK = 0xff << 1,   // bits 1-8 (BUS_INDEX), bit 0 kept
  BUS_VALUE_MASK = 0x0fffffff,
  BUS_GO = 1,
  COEX_GAIN_CTRL_ON = 0xd4000000,
  COEX_RF_ENABLE_CLEAR = 0x300000,
  // A bitmap indexed by phy mode: modes 0, 4, 6, 8, 9, 10, 14 and 15 count as 5 GHz. A shift by 32
  // or more is undefined in C++, so each test checks that the mode is below 32 first.
  MODES_5G = 0xc751,
};
constexpr wlan_field32 BUS_INDEX = {1, 8};  // the RF bus's indirect index


// The receive-gain table of each interference level: entry i names its
// row in the low 7 bits and its column in bits 8-9, over a common gain
// pattern (the chip's data is not ours to have).
constexpr uint32_t gain_value(uint32_t row, uint32_t level) {
  // Bits 16-17 carry the level's complement to 3. Row 5 at level 2 gives 0x00c01000 | 1 << 16 | 2
  // << 8 | 5 = 0x00c11205. The row must stay below 128 and the level below 4, or they spill into
  // neighbouring bits.
  return 0x00c01000u | (3 - level) << 16 | level << 8 | row;
}
// PHY 0x144 by level: the table of boards whose second 2 GHz configuration
// byte is 1, and the table of the others.
constexpr uint32_t kLnaByLevelCfg1[HALPHY_COEX_LEVELS] = {0x00002a0a, 0x00002a1a, 0x00002a2a, 0x00002a3a};
constexpr uint32_t kLnaByLevel[HALPHY_COEX_LEVELS] = {0x00001a0a, 0x00001a1a, 0x00001a2a, 0x00001a3a};

}  // namespace

// ---- beamforming -------------------------------------------------------------------------------

void halphy_txbf_device_SetCtrlField(uint32_t phy_regs, uint32_t value) {
  // The shift binds tighter than the mask, so bits of the value above the low two are dropped: 5
  // becomes 0x50, and 0x10 after the mask.
  whal_rmw(phy_regs + TXBF_CTRL, TXBF_CTRL_CLEAR, value << TXBF_CTRL_SHIFT & TXBF_CTRL_FIELD);
}

void halphy_txbf_device_SetGidUserPos(uint32_t phy_regs, uint32_t gid, uint32_t pos) {
  // Group ids 0-63: sixteen 2-bit fields per register.
  if (gid >= HALPHY_TXBF_GROUP_IDS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_txbf_device_SetGidUserPos: group id %u refused", gid);
    return;
  }
  // Group id 37 lands in register 37 / 16 = 2, eight bytes above the base, at shift (37 % 16) * 2
  // = 10. The range check above keeps the index within the four registers that hold ids 0-63.
  const uint32_t shift = (gid % GID_PER_REG) * GID_POS_BITS;
  whal_rmw((phy_regs + GID_POS_BASE + 4 * (gid / GID_PER_REG)), GID_POS_MASK << shift, (pos & GID_POS_MASK) << shift);
}

// ---- coexistence -------------------------------------------------------------------------------

void halphy_device_SetCoexRegMode(halphy_phy_handle* phy, uint32_t mode) {
  const uint32_t r = (uint32_t)phy->phy_regs + COEX_MODE_REG;
  // All three bits are cleared in each accepted mode, so nothing of the previous mode stays
  // behind. Modes 0 to 2 leave bit 21 clear, and any other mode leaves the register as it is.
  const uint32_t both = COEX_MODE_BIT21 | COEX_MODE_BIT30 | COEX_MODE_BIT31;
  switch (mode) {
    case 0: whal_rmw(r, both, 0); break;
    case 1: whal_rmw(r, both, COEX_MODE_BIT31); break;
    case 2: whal_rmw(r, both, COEX_MODE_BIT30); break;
    default: break;
  }
}

void halphy_device_SetCoexCtrlBits(halphy_phy_handle* phy, uint32_t a, uint32_t b) {
  const uint32_t r = (uint32_t)phy->phy_regs + COEX_CTRL_REG;
  // Just bit 0 of each argument counts, so a = 3 acts like a = 1. With both set the upper part of
  // the register becomes 0xc0000000, with the bits in between cleared.
  whal_rmw(r, ~(uint32_t)COEX_CTRL_KEEP, (a & 1) << COEX_CTRL_A_SHIFT | (b & 1) << COEX_CTRL_B_SHIFT);
}

void halphy_reset_device_ConfigCoexAgcGainTables(halphy_phy_handle* phy, uint32_t level) {
  const uint32_t id = phy->phy_id & 1;
  halphy_phy_state_t& s = halphy_phy_state[id];
  // The level is recorded before any early return, so the phy's state holds the latest request
  // even on a 5 GHz channel, on phy 1 or on a board without the tables.
  s.btcoex_intf_level = level;
  const uint32_t mode = s.cur_chan.phy_mode;
  if (mode < 32 && (MODES_5G >> mode & 1)) return;
  // Starts at 0, so the tables stay off unless the board data call sets the flag.
  uint8_t use_tables = 0;
  halphy_bdf_GetCoexAgcTablesFlag(&use_tables);
  WLAN_MSG(MSG_LEGACY_MED, "BDF flag useCoexAgcTables set to :%d", use_tables);
  if (!use_tables) return;
  halphy_coex_gain_save_rec& sv = halphy_coex_gain_save;
  // The save has to come before the writes below and happen once: a later read would pick up the
  // values this function wrote itself, and level 0 would then restore those.
  if (id == 0 && !sv.saved) {
    sv.gain_ctrl = whal_rd(COEX_GAIN_CTRL);
    sv.rf_a = whal_rd(RFA_FE_PIN1);
    sv.rf_b = whal_rd(RFA_FE_PIN3);
    WLAN_MSG(MSG_LEGACY_MED, "halphy_reset_device_ConfigCoexAgcGainTables0x294060=%x , 0x294064=%x, 0x29406c=%x",
             whal_rd(RFA_FE_PIN0), sv.rf_a, sv.rf_b);
    sv.saved = 1;
  }
  // Serves the log lines at the end; it reaches no register.
  uint32_t enable = 0;
  // Levels above 3 mean no coexistence table.
  if (id == 0 && level < HALPHY_COEX_LEVELS) {
    WLAN_MSG(MSG_LEGACY_MED, "Load AGC COEX GAIN tables depends on current BTCOEX INTERFERENCE LEVEL: %d ", level);
    for (uint32_t i = 0; i < HALPHY_COEX_GAIN_ROWS; ++i) whal_wr(GAIN_TABLE_BASE + 4 * i, gain_value(i, level));
    const bool cfg1 = halphy_bdf_GetModalCfgMode2(1) == 1;
    whal_wr((uint32_t)phy->phy_regs + GAIN_LNA_REG, cfg1 ? kLnaByLevelCfg1[level] : kLnaByLevel[level]);
    whal_wr(COEX_GAIN_CTRL, COEX_GAIN_CTRL_ON);
    // Both values derive from the saved ones with bits 20 and 21 cleared, not from the current
    // register contents, so repeated calls with different levels give the same result.
    whal_wr(RFA_FE_PIN1, sv.rf_a & ~(uint32_t)COEX_RF_ENABLE_CLEAR);
    whal_wr(RFA_FE_PIN3, sv.rf_b & ~(uint32_t)COEX_RF_ENABLE_CLEAR);
    enable = 1;
    // Level 0 has already gone through the load above: its gain column and its PHY 0x144 value
    // stay in place, and the three control registers are put back last. Restoring them any earlier
    // would let the switch-on writes win.
    if (level == 0) {
      whal_wr(COEX_GAIN_CTRL, sv.gain_ctrl);
      whal_wr(RFA_FE_PIN1, sv.rf_a);
      whal_wr(RFA_FE_PIN3, sv.rf_b);
      enable = 0;
    }
  }
  WLAN_PRINTF(MSG_LEGACY_MED,
              "Configuring :currentBTCoexInterferenceLevel %d,0x294060=%x , 0x294064=%x, 0x29406c=%x,enable=%x", level,
           whal_rd(RFA_FE_PIN0), whal_rd(RFA_FE_PIN1), whal_rd(RFA_FE_PIN3), enable);
  WLAN_PRINTF(MSG_LEGACY_MED,
              "Configuring :currentBTCoexInterferenceLevel %d,0x30013c=%x , 0x300144=%x, lnamode=%x,enable=%x", level,
           whal_rd(COEX_GAIN_CTRL), whal_rd(COEX_LNA_LOG_REG), halphy_bdf_GetModalCfgMode2(1), enable);
}

// ---- the RF bus's indirect command --------------------------------------------------------------

void halphy_device_BusIndirectRead(uint32_t index, uint32_t value, uint32_t chain) {
  // Despite the name nothing is read back here: the function writes an index, a value and the go
  // bit to the chain's bus registers. The caller fetches any result from another register, as the
  // bias calibration does.
  if (chain > 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_device_BusIndirectRead: chain %u refused", chain);
    return;
  }
  const uint32_t b = chain ? (uint32_t)RF_BUS_CH1 : (uint32_t)RF_BUS_CH0;
  // Index and value are in place before the go write. The index update keeps bit 0 and the bits
  // above 8 of its register, while the value is cut to 28 bits.
  whal_rmw(b + BUS_INDEX_REG, BUS_INDEX_MASK, BUS_INDEX.make(index));
  whal_wr(b + BUS_VALUE_REG, value & BUS_VALUE_MASK);
  whal_wr(b + BUS_GO_REG, BUS_GO);
}

// ---- the PHY debugging controls -----------------------------------------------------------------

WLAN_BSS uint32_t rxdco_dbg_log_flag;
WLAN_BSS uint32_t clpc_disable_flag;
WLAN_BSS uint32_t dpd_dbg_log_flag;
WLAN_BSS int8_t halphy_common_pdadc_cache[2];
WLAN_BSS halphy_common_debug_state halphy_common_debug;

namespace {

enum : uint32_t {
  // the test memory
  TM_BUSY_POLLS = 10,
  TM_ENTRY_WAIT_US = 100,
  TM_COUNT_SHIFT = 22,
  TM_COUNT_FLAGS_MIN = 0x400000,
  TPC_PDADC_BIT = 1u << 28,
  // the power detector and the RF-detector trims
  PDADC_BIAS_CH1_KEEP = 0x70000,
  RFDET_TRIM_CLEAR = 0xfu << 16 | 3u << 28,
  RFDET_TRIM_CLEAR_4019 = 1u << 0 | 1u << 3,
  RFDET_TRIM_DEFAULT = 0x7f,
  RF_CHIP_4007 = 0x4007,
  RF_CHIP_4019 = 0x4019,
  // board data of the bias calibration: bytes 77 and 78 of the band's modal section
  BDF_PDADC_5G = 2157,
  BDF_PDADC_2G = 1901,
  PDADC_SELECTOR_DEFAULT = 11,
  PDADC_BUS_REG = 10,
  PDADC_BUS_INDEX = 1472,
  PDADC_BUS_SELECT = 8,
  MHZ_2G_MAX = 2500,
  // The byte used in place of a register reading while register access is refused. It is non-zero,
  // and read as a signed byte it is -17.
  REFUSED_BYTE = 239,
};

void pwait(uint32_t us) { tovu_busywait(us); }

// The mask keeps the index at 0 or 1, so an id of 2 yields phy 0's handle instead of running past
// the second entry. Callers that must refuse such ids check them first, as the debug command does.
halphy_phy_handle* handle_of(uint32_t phy_id) { return &halphy_phy_list.phys[phy_id & 1]; }
// For mode 6, 0xc751 >> 6 is 0x31d, whose bit 0 is set, so it is 5 GHz. Mode 5 gives 0x63a and is
// not. Modes of 32 and more count as not 5 GHz.
bool is_5g(uint32_t mode) { return mode < 32 && (MODES_5G >> mode & 1); }
uint32_t rf_chip(void) { return halphy_rfa_config_device_GetChipId(); }

using common_debug_state = halphy_common_debug_state;
common_debug_state& g_common_debug = halphy_common_debug;

void capture_timer_cb(cmnos_timer*, void* arg) {
  halphy_common_device_CaptureDumpCb(static_cast<halphy_phy_handle*>(arg));
}

void log_wdog_ctrl(void) {
  // The values come from phy 0's registers, whichever phy the command named.
  const halphy_phy_handle* p0 = handle_of(0);
  WLAN_MSG(MSG_LEGACY_HIGH, "PHY debug: BB watchdog ctrl 1 %#x ctrl 2 %#x", whal_rd(p0->phy_regs + HALPHY_BB_WATCHDOG_CTRL_1), whal_rd(p0->phy_regs + HALPHY_BB_WATCHDOG_CTRL_2));
}

void debug_capture(halphy_phy_handle* phy, const uint32_t* w) {
  // The caller has checked for exactly five words, so w[1] to w[4] exist. The phy lock covers the
  // generator setup and is taken again for the read, because CaptureRead takes no lock of its own.
  halphy_lock_phy(phy->phy_id);
  halphy_tcmd_device_ConfigTxGen(phy, (uint16_t)(w[1] & 0xffff), (uint8_t)(w[2] & 0xff), (uint8_t)(w[3] & 0xff));
  halphy_unlock_phy(phy->phy_id);
  const uint32_t delay_ms = w[4];
  if (delay_ms == 0) {
    halphy_lock_phy(phy->phy_id);
    halphy_common_device_CaptureRead(phy, HALPHY_CAPTURE_PRINT_ALL, nullptr);
    halphy_unlock_phy(phy->phy_id);
    return;
  }
  common_debug_state& s = g_common_debug;
  // Set up once: the timer keeps the handle of the first phy that asked.
  if (!s.capture_timer_set) {
    cmnos_timer_setfn(&s.capture_timer, capture_timer_cb, phy);
    s.capture_timer_set = 1;
  }
  // Disarming first makes a new request replace a pending dump, so the delay counts from the
  // latest command.
  cmnos_timer_disarm(&s.capture_timer);
  // Milliseconds become microseconds in 64 bits: 5,000,000 ms is 5,000,000,000 us, which would not
  // fit in 32.
  cmnos_timer_arm(&s.capture_timer, (uint64_t)delay_ms * 1000u, 0);
  WLAN_MSG(MSG_LEGACY_HIGH, "PHY debug: capture dump in %u ms", delay_ms);
}

void debug_reg_read(const uint32_t* w) {
  const uint32_t off = w[1];
  // The phy is derived from the address, not from the command's phy id: offsets inside phy 1's
  // block select phy 1 and all others phy 0. That choice decides whose awake state is tested.
  const uint32_t id = off >= WIN_PHY1_BLOCK && off <= WIN_PHY1_BLOCK + PHY_BLOCK_LAST ? 1 : 0;
  const uint32_t awake = halphy_phy_state[id].awake;
  WLAN_PRINTF(MSG_LEGACY_HIGH, "phyId %d of Addr %d and PHY awake state %d", (int)id, (int)off, (int)awake);
  // A phy whose awake state is not 1 is left untouched, since the register read further down would
  // go to a block that is not up. Until then the offset is merely compared and logged.
  if (awake != 1) {
    WLAN_PRINTF(MSG_LEGACY_HIGH, "CSS Retention Check failed, cannot read address in the phy id : %d", (int)id);
    return;
  }
  // The offset comes from the host: only aligned words inside the window.
  if (off >= PLAT_MEM_REGION_WINDOW_SIZE || (off & 3)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "PHY debug: register offset %#x refused (outside the window or unaligned)", off);
    return;
  }
  WLAN_PRINTF(MSG_LEGACY_HIGH, "phyId : %d -> Addr:Value, 0x%08X:0x%08X", (int)id, off, whal_rd(off));
}

void debug_agc_hist(halphy_phy_handle* phy) {
  common_debug_state& s = g_common_debug;
  // The first use, on whichever phy, has no recording to show and so just starts the recorder.
  // Later uses dump before enabling again, because enabling clears the history.
  if (!s.agc_hist_used) {
    s.agc_hist_used = 1;
    halphy_common_device_AgcHistEnable(phy, 1);
    return;
  }
  halphy_common_device_AgcHistDump(phy, HALPHY_CAPTURE_FLAG_PRINT, nullptr);
  halphy_common_device_AgcHistEnable(phy, 1);
}

void debug_dpd(uint32_t flag) {
  common_debug_state& s = g_common_debug;
  // The values must be captured before the first SetDebugParams call below, or the saved pair
  // would be the debug setting itself. Phy 0's pair serves as the restore value for each phy.
  if (!s.paprd_saved) {
    halphy_paprd_GetDebugParams(0, &s.saved_debug_dump, &s.saved_log_flags);
    s.paprd_saved = 1;
  }
  dpd_dbg_log_flag = flag;
  WLAN_PRINTF(MSG_LEGACY_HIGH, "PHYDBG_LOGS_DPD:: dpd_dbg_log_flag 0x%x", flag);
  for (uint32_t p = 0; p < HALPHY_MAX_PHYS; ++p) {
    // A non-zero flag turns the dump on and passes its low byte as log flags: 0x105 gives 0x05. A
    // flag of 0 puts the saved pair back.
    if (flag) halphy_paprd_SetDebugParams(p, 1, (uint8_t)(flag & 0xff));
    else halphy_paprd_SetDebugParams(p, s.saved_debug_dump, s.saved_log_flags);
    // The parameters are read back so that the log shows what took effect, not what was asked for.
    uint32_t dump = 0;
    uint8_t log_flags = 0;
    halphy_paprd_GetDebugParams(p, &dump, &log_flags);
    WLAN_PRINTF(MSG_LEGACY_HIGH, "PHYDBG_LOGS_DPD:: phyId %d dpdDebugFlag: 0x%x paprdDebugMode %d", (int)p,
                (unsigned)log_flags, (int)dump);
  }
}

// The sub-commands that set a flag: their name, the invalid-arguments text
// and the text that logs the new value (null: none).
struct flag_cmd {
  // Announced before the word count is checked; null for sub-command 6, which logs no name.
  const char* name;
  // A printf format that must contain exactly two %d, because debug_flag passes the module number
  // and the sub-command.
  const char* invalid;
};
const flag_cmd* flag_cmd_of(uint32_t sub) {
  static const flag_cmd k5 = {"HALPHY_DEBUG_MM_HOST_CMD_ENABLE_PHYDBG_LOGS_TPC",
                              "Invalid # of args for reading TPC debug logs, expecting iwpriv <dev> setUnitTestCmd %d 2 %d debugflag"};
  static const flag_cmd k6 = {nullptr,
                              "Invalid # of args for Force RxDCO ReCal, expecting iwpriv <dev> setUnitTestCmd %d 2 %d debugflag"};
  static const flag_cmd k9 = {"HALPHY_DEBUG_MM_HOST_CMD_ENABLE_PHYDBG_LOGS_COMBCAL",
                              "Invalid # of args for reading combcal debug logs, expecting iwpriv <dev> setUnitTestCmd %d 2 %d debugflag"};
  static const flag_cmd k10 = {"HALPHY_DEBUG_MM_HOST_CMD_ENABLE_PHYDBG_LOGS_RXDCO",
                               "Invalid # of args for reading RXDCO cal debug logs, expecting iwpriv <dev> setUnitTestCmd %d 2 %d debugflag"};
  static const flag_cmd k11 = {"HALPHY_DEBUG_MM_HOST_CMD_ENABLE_PHYDBG_LOGS_COMB_RXDCO",
                               "Invalid # of args for reading combcal and rxdco cal debug logs, expecting iwpriv <dev> setUnitTestCmd %d 2 %d debugflag"};
  static const flag_cmd k12 = {"HALPHY_DEBUG_MM_HOST_CMD_DISABLE_CLPC ",
                               "Invalid # of args for CLPC Disable, expecting iwpriv <dev> setUnitTestCmd %d 2 %d disableflag"};
  static const flag_cmd k13 = {"HALPHY_DEBUG_MM_HOST_CMD_ENABLE_PHYDBG_LOGS_DPD",
                               "Invalid # of args for reading dpd debug logs, expecting iwpriv <dev> setUnitTestCmd %d 2 %d debugflag"};
  // These cases must match the sub-commands that halphy_common_device_DebugCmd lets through.
  // debug_flag dereferences the result without a null check, so a new sub-command needs its entry
  // here as well.
  switch (sub) {
    case 5: return &k5;
    case 6: return &k6;
    case 9: return &k9;
    case 10: return &k10;
    case 11: return &k11;
    case 12: return &k12;
    case 13: return &k13;
    default: return nullptr;
  }
}

void debug_flag(uint32_t sub, uint32_t count, const uint32_t* w) {
  const flag_cmd* c = flag_cmd_of(sub);
  if (c->name) WLAN_PRINTF(MSG_LEGACY_HIGH, "%s", c->name);
  // The flag word must be present, but further words are ignored, unlike the exact count that
  // sub-commands 0 to 4 demand.
  if (count < 2) {
    char text[160];
    snprintf(text, sizeof text, c->invalid, (int)HALPHY_DEBUG_UT_MODULE, (int)sub);
    WLAN_PRINTF(MSG_LEGACY_ERROR, "%s", text);
    return;
  }
  const uint32_t v = w[1];
  switch (sub) {
    case 5:
      tpc_dbg_log_flag = v;
      WLAN_PRINTF(MSG_LEGACY_HIGH, "tpc_dbg_log_flag %d", (int)v);
      break;
    case 6:
      rxdco_force_recal_flag = v;
      WLAN_PRINTF(MSG_LEGACY_HIGH, "Force RxDCO ReCal flag set to : %d", (int)v);
      break;
    case 9:
      combcal_dbg_log_flag = v;
      WLAN_PRINTF(MSG_LEGACY_HIGH, "combcal_dbg_log_flag %d", (int)v);
      break;
    case 10:
      rxdco_dbg_log_flag = v;
      WLAN_PRINTF(MSG_LEGACY_HIGH, "rxdco_dbg_log_flag %d", (int)v);
      break;
    case 11:
      // One word drives two flags: a value of 3 sets the combcal flag to 1 and the RXDCO flag to
      // 2, as bit 1 is not shifted down. Code testing the RXDCO flag should look for non-zero, not
      // for 1.
      combcal_dbg_log_flag = v & 1;
      rxdco_dbg_log_flag = v & 2;
      WLAN_PRINTF(MSG_LEGACY_HIGH, "combcal_dbg_log_flag %d rxdco_dbg_log_flag %d", (int)combcal_dbg_log_flag,
                  (int)rxdco_dbg_log_flag);
      break;
    case 12:
      clpc_disable_flag = v;
      WLAN_PRINTF(MSG_LEGACY_HIGH, "clpc_disable_flag %d", (int)v);
      break;
    // Sub-command 13 is the one value that arrives here, given the filter in the debug command and
    // the cases above.
    default: debug_dpd(v); break;
  }
}

// The word count sub-commands 0 to 4 take.
constexpr uint32_t kExactWords[5] = {5, 2, 1, 3, 1};

}  // namespace

void halphy_common_device_DebugCmd(uint32_t count, const uint32_t* words, uint32_t phy_id) {
  if (phy_id > 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "PHY debug: phy id %u refused", phy_id);
    return;
  }
  if (count == 0 || !words) {
    WLAN_MSG(MSG_LEGACY_ERROR, "PHY debug: no sub-command");
    return;
  }
  const uint32_t sub = words[0];
  // This filter comes before the dispatch because neither the flag table nor the word-count table
  // has an entry for these numbers. Word 1 is logged only if the count says it exists.
  if (sub == 7 || sub == 8 || sub > 13) {
    WLAN_MSG(MSG_LEGACY_ERROR, "PHY debug: sub-command %u undefined (word 1 %#x)", sub, count > 1 ? words[1] : 0);
    return;
  }
  // Sub-commands 5, 6 and 9 to 13 leave here, which keeps the index into the five-entry
  // kExactWords within bounds below.
  if (sub >= 5) {
    debug_flag(sub, count, words);
    return;
  }
  // The count includes the sub-command itself: sub-command 3 needs 3 words, its number and two
  // operands. The handlers below index the words without checks of their own and depend on this
  // test.
  if (count != kExactWords[sub]) {
    WLAN_MSG(MSG_LEGACY_ERROR, "PHY debug: invalid # of args for module %u sub-command %u (%u words)",
             (uint32_t)HALPHY_DEBUG_UT_MODULE, sub, count);
    return;
  }
  halphy_phy_handle* phy = handle_of(phy_id);
  switch (sub) {
    case 0: debug_capture(phy, words); break;
    case 1: debug_reg_read(words); break;
    case 2: debug_agc_hist(phy); break;
    case 3:
      halphy_lock_phy(phy->phy_id);
      halphy_reset_device_BBConfigWDog(phy, words[1], words[2]);
      halphy_unlock_phy(phy->phy_id);
      log_wdog_ctrl();
      break;
    default: {
      log_wdog_ctrl();
      uint32_t st[4] = {0, 0, 0, 0};
      // The lock covers just the status read into the local array; the logging follows after the
      // release.
      halphy_lock_phy(phy->phy_id);
      halphy_reset_device_GetBBWDogStatus(phy, st);
      halphy_unlock_phy(phy->phy_id);
      WLAN_PRINTF(MSG_LEGACY_HIGH, "PHY debug: BB watchdog status %#x %#x %#x %#x", st[0], st[1], st[2], st[3]);
      break;
    }
  }
}

// ---- the test memory in capture mode ------------------------------------------------------------

void halphy_common_device_CaptureStart(halphy_phy_handle* phy) {
  if (phy) whal_rmw(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL3, PHYDBG_CTRL3_B27.mask(), PHYDBG_CTRL3_BUSY.mask());
}

void halphy_common_device_CaptureStop(halphy_phy_handle* phy) {
  if (phy) whal_rmw(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL3, PHYDBG_CTRL3_BUSY.mask() | PHYDBG_CTRL3_B27.mask(), 0);
}

void halphy_common_device_CaptureConfig(halphy_phy_handle* phy, uint32_t trigger) {
  if (!phy) return;
  // Every setting is a separate read-modify-write, and those on control 1 also clear the B15 bit,
  // just as those on control 3 clear B27. A step added here should keep doing so.
  whal_rmw(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL1, PHYDBG_CTRL1_B15.mask(), PHYDBG_CTRL1_EN.mask());
  whal_rmw(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL1, PHYDBG_CTRL1_MODE.mask() | PHYDBG_CTRL1_B15.mask(), PHYDBG_CTRL1_MODE.make(7));
  whal_rmw(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL1, PHYDBG_CTRL1_B14.mask() | PHYDBG_CTRL1_B15.mask(), 0);
  // The trigger goes in through its bit field after the mode, and well before the start, so the
  // capture begins with the whole setup in place.
  whal_rmw(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL1, PHYDBG_CTRL1_TRIGGER.mask() | PHYDBG_CTRL1_B15.mask(), PHYDBG_CTRL1_TRIGGER.make(trigger));
  whal_rmw(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL3, PHYDBG_CTRL3_F4.mask() | PHYDBG_CTRL3_B27.mask(), 0);
  whal_rmw(phy->phy_regs + PHYDBG_PARAMS, PHYDBG_PARAMS_B.mask(), 0);
  whal_rmw(phy->phy_regs + PHYDBG_PARAMS, PHYDBG_PARAMS_A.mask() | PHYDBG_PARAMS_B30.mask(), 0);
  whal_rmw(phy->phy_regs + PHYDBG_PARAMS, PHYDBG_PARAMS_COUNT.mask() | PHYDBG_PARAMS_B30.mask(), 0);
  whal_rmw(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL1, PHYDBG_CTRL1_B6.mask() | PHYDBG_CTRL1_B7.mask() | PHYDBG_CTRL1_B15.mask(), 0);
  whal_rmw(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL3, PHYDBG_CTRL3_START.mask() | PHYDBG_CTRL3_B27.mask(), 0);
  // The start comes last and is the one step made under the phy lock. CaptureStart does not lock
  // by itself, and a caller already holding the lock has to consider this acquisition.
  halphy_lock_phy(phy->phy_id);
  halphy_common_device_CaptureStart(phy);
  halphy_unlock_phy(phy->phy_id);
}

void halphy_common_device_CaptureRead(halphy_phy_handle* phy, uint32_t flags, uint32_t* out) {
  if (!phy) return;
  // Starts as busy so that at least one poll runs. Refused register access also counts as busy, so
  // the function then gives up after the last poll without touching the memory controls. The
  // caller's buffer stays unwritten in that case.
  bool busy = true;
  for (uint32_t i = 1; i <= TM_BUSY_POLLS && busy; ++i) {
    WLAN_MSG(MSG_LEGACY_MED, "capture read: busy poll %u", i);
    busy = !whal_reg_access_allowed() || (whal_rd(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL3) & PHYDBG_CTRL3_BUSY.mask());
  }
  if (busy) {
    WLAN_MSG(MSG_LEGACY_ERROR, "capture read: phy %u test memory still busy after %u polls", phy->phy_id,
             (uint32_t)TM_BUSY_POLLS);
    return;
  }
  // Both memory controls lose their enable bit before the debug port is enabled and its address
  // set to 0, so that the readout starts at the first entry.
  whal_rmw(phy->phy_regs + PHY_MEM_CTRL_A, (PHY_MEM_CTRL_EN.mask() | PHY_MEM_CTRL_B7.mask()), 0);
  whal_rmw(phy->phy_regs + PHY_MEM_CTRL_B, (PHY_MEM_CTRL_EN.mask() | PHY_MEM_CTRL_B7.mask()), 0);
  whal_rmw(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL1, PHYDBG_CTRL1_B15.mask(), PHYDBG_CTRL1_EN.mask());
  whal_wr(phy->phy_regs + PHYDBG_ADDR, 0);
  // The threshold 0x400000 is 1 << 22, the smallest value with a non-zero count field.
  // HALPHY_CAPTURE_PRINT_ALL shifts down to 0x80000001 >> 22 = 512. Flags of 3 carry no count and
  // take the phy's default.
  uint32_t n = flags >= TM_COUNT_FLAGS_MIN ? flags >> TM_COUNT_SHIFT
                                           : phy->phy_id ? (uint32_t)HALPHY_CAPTURE_PHY1_ENTRIES
                                                         : (uint32_t)HALPHY_CAPTURE_MAX_ENTRIES;
  // The count comes from the caller's flags (the factory test's operand):
  // no more entries than the 4096-byte report holds.
  if (n > HALPHY_CAPTURE_MAX_ENTRIES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "capture read: %u entries asked, %u read", n, (uint32_t)HALPHY_CAPTURE_MAX_ENTRIES);
    n = HALPHY_CAPTURE_MAX_ENTRIES;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "capture read: phy %u, %u entries, flags %#x", phy->phy_id, n, flags & 0xffff);
  for (uint32_t i = 0; i < n; ++i) {
    // Both words come from the same data register, so the order of the reads matters: the first is
    // word a, the second word b. The address is not written again inside the loop.
    const uint32_t a = whal_rd(phy->phy_regs + PHYDBG_DATA), b = whal_rd(phy->phy_regs + PHYDBG_DATA);
    if ((flags & HALPHY_CAPTURE_FLAG_STORE) && out) {
      out[2 * i] = a;
      // Just the low 16 bits of the second word are stored, whereas the log line below prints it
      // whole, ahead of the first word.
      out[2 * i + 1] = b & 0xffff;
    }
    if (flags & HALPHY_CAPTURE_FLAG_PRINT) WLAN_MSG(MSG_LEGACY_HIGH, "capture %u: %#x %#x", i, b, a);
    // At 100 us an entry, a full read of 512 entries waits at least 51.2 ms. The debug command and
    // the timer callback hold the phy lock all that time.
    pwait(TM_ENTRY_WAIT_US);
  }
}

void halphy_common_device_CaptureDumpCb(halphy_phy_handle* phy) {
  if (!phy) return;
  const halphy_phy_handle* p0 = handle_of(0);
  const uint32_t start = whal_rd(p0->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL3), ctrl = whal_rd(p0->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL1);
  // Looks once and gives up if the memory is busy or access is refused. The timer is not armed
  // again here, so that dump is dropped and the host has to ask anew. CaptureRead repeats the busy
  // check under the lock.
  const bool busy = !whal_reg_access_allowed() || (start & PHYDBG_CTRL3_BUSY.mask());
  if (busy) {
    WLAN_MSG(MSG_LEGACY_HIGH, "capture dump: test memory busy, not read");
    return;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "capture dump: trigger %u", PHYDBG_CTRL1_TRIGGER.get(ctrl));
  halphy_lock_phy(phy->phy_id);
  halphy_common_device_CaptureRead(phy, HALPHY_CAPTURE_PRINT_ALL, nullptr);
  halphy_unlock_phy(phy->phy_id);
}

// ---- the power detector -----------------------------------------------------------------------

void halphy_common_device_SetPdadcBias(uint8_t bias, uint32_t chain) {
  if (chain == 1) {
    const uint32_t r = whal_rd(PDADC_BIAS_CH1);
    // The fallback is only what the log shows as the old bias while access is refused; the write
    // below is skipped then.
    const int old = whal_reg_access_allowed() ? (int)(int8_t)PDADC_BIAS_CH1_VALUE.get(r) : -17;
    WLAN_PRINTF(MSG_LEGACY_HIGH, "Set PDADC_BIAS CH1: old pdadc_bias=%d, new value=%d", old, (int)(int8_t)bias);
    // The new word is built from the value just read, so nothing is written while access is
    // refused. Bits 16-18 are kept, and all other bits outside the bias field become 0.
    if (whal_reg_access_allowed()) whal_wr(PDADC_BIAS_CH1, (r & PDADC_BIAS_CH1_KEEP) | PDADC_BIAS_CH1_VALUE.make(bias));
  } else if (chain == 0) {
    // Chain 0's register depends on the RF chip, so the chip id is looked up on each call.
    const uint32_t reg = rf_chip() == RF_CHIP_4019 ? (uint32_t)PDADC_BIAS_CH0_4019 : (uint32_t)PDADC_BIAS_CH0;
    const uint32_t r = whal_rd(reg);
    const int old = whal_reg_access_allowed() ? (int)(int8_t)PDADC_BIAS_CH0_VALUE.get(r) : -34;
    WLAN_PRINTF(MSG_LEGACY_HIGH, "Set PDADC_BIAS CH0: old pdadc_bias=%d, new value=%d", old, (int)(int8_t)bias);
    if (whal_reg_access_allowed()) whal_wr(reg, PDADC_BIAS_CH0_VALUE.put(r, bias));
  }
}

uint32_t halphy_common_device_SetPdadcClkBit(uint32_t value) {
  const uint32_t reg = rf_chip() == RF_CHIP_4019 ? (uint32_t)PDADC_CLK_4019 : (uint32_t)RFA_TRIM_B_CTRL;
  // A refused read reports 1, the same as a stopped clock, since the bit is active low.
  const uint32_t prev = whal_reg_access_allowed() ? PDADC_CLK_OFF.get(whal_reg_read(reg)) : 1;
  WLAN_MSG(MSG_LEGACY_MED, "PDADC clock: value %u (previous bit %u)", value, prev);
  // Active low: a clock value of 0 sets the bit.
  whal_wr_field(reg, PDADC_CLK_OFF, value == 0 ? 1u : 0u);
  return prev;
}

// Puts the value on chain 0's bus under index 8. The calibration calls it right after writing
// index 10, once to set the measurement up and once to undo it.
void halphy_common_device_BusSelect(uint32_t value) { halphy_device_BusIndirectRead(PDADC_BUS_SELECT, value, 0); }

void halphy_common_device_PdadcBiasCal(halphy_phy_handle* phy, uint32_t flags) {
  if (!phy) return;
  int8_t* cache = halphy_common_pdadc_cache;
  const uint64_t t0 = cmnos_get_time_us64();
  const halphy_channel& ch = halphy_phy_state[phy->phy_id & 1].cur_chan;
  WLAN_PRINTF(MSG_LEGACY_MED, "PDADC bias cal: cache %d %d phy %u freq %u flags %#x", (int)cache[0], (int)cache[1],
              (unsigned)phy->phy_id, (unsigned)ch.mhz, (unsigned)flags);
  // Bit 1 of the flags empties the cache of both bands and measures nothing; the next run without
  // it measures afresh.
  if (flags & 2) {
    cache[0] = cache[1] = 0;
    return;
  }
  const bool five = is_5g(ch.phy_mode);
  const uint8_t* img = halphy_bdf_image();
  const uint32_t at = five ? (uint32_t)BDF_PDADC_5G : (uint32_t)BDF_PDADC_2G;
  // Without a board image both bytes are 0, so the enable bit is clear and the calibration ends
  // below before any hardware access.
  const uint8_t cfg = img ? img[at] : 0, sel_byte = img ? img[at + 1] : 0;
  // A board byte of 0x53 means enabled, clock value 1 and target 5. The target is the upper four
  // bits and so lies in 0-15.
  const uint32_t enable = cfg & 1, clk = cfg >> 1 & 1, target = cfg >> 4;
  const uint32_t selector = sel_byte ? sel_byte : (uint32_t)PDADC_SELECTOR_DEFAULT;
  WLAN_PRINTF(MSG_LEGACY_MED, "PDADC bias cal: board %#x %#x target %u clock %u selector %u", (unsigned)cfg,
              (unsigned)sel_byte, (unsigned)target, (unsigned)clk, (unsigned)selector);
  if (!enable) {
    WLAN_MSG(MSG_LEGACY_MED, "PDADC bias cal: not enabled by the board");
    return;
  }
  // A reference into the cache, so the assignment after the measurement is what stores the result
  // for the band.
  int8_t& c = cache[five ? 1 : 0];
  if (c != 0) {
    WLAN_MSG(MSG_LEGACY_MED, "PDADC bias cal: cached correction %d", (uint32_t)(int32_t)c);
  } else {
    // The bias is zeroed first so that the detector is measured without an earlier correction,
    // which the result would otherwise include.
    halphy_common_device_SetPdadcBias(0, 0);
    halphy_common_device_SetPdadcClkBit(clk);
    const uint32_t is2g = ch.mhz <= MHZ_2G_MAX ? 1 : 0;
    // Selector 11 gives 11 << 14 | 0x1828 = 0x2d828, and 0x2db28 when the modal mode is 1. Bits 8
    // and 9 are clear in the base word, so the addition cannot carry.
    uint32_t v = selector << 14 | 0x1828;
    if (halphy_bdf_GetModalCfgMode(is2g) == 1) v += 0x300;
    WLAN_PRINTF(MSG_LEGACY_MED, "PDADC bias cal: %u %u %u %#x %u", (unsigned)ch.mhz, 1u, (unsigned)PDADC_BUS_INDEX,
                (unsigned)v, 0u);
    // PDADC_BUS_REG is passed as the bus index and PDADC_BUS_INDEX as the value, so 1472 is
    // written under index 10.
    halphy_device_BusIndirectRead(PDADC_BUS_REG, PDADC_BUS_INDEX, 0);
    halphy_common_device_BusSelect(v);
    // The bit is taken low and then high, a microsecond each, so there is a 0 to 1 change even if
    // an earlier run left it set. It stays set afterwards.
    whal_rmw(phy->phy_regs + PHY_TPC_CAPTURE, TPC_PDADC_BIT, 0);
    pwait(1);
    whal_rmw(phy->phy_regs + PHY_TPC_CAPTURE, TPC_PDADC_BIT, TPC_PDADC_BIT);
    pwait(1);
    // Undoes the setup before the result is fetched: index 10 goes back to 0, and the select word
    // becomes 6184 (0x1828) or 6952 (0x1b28), the same base words without a selector.
    halphy_device_BusIndirectRead(PDADC_BUS_REG, 0, 0);
    halphy_common_device_BusSelect(halphy_bdf_GetModalCfgMode(1) == 1 ? 6952 : 6184);
    const uint32_t reg = rf_chip() == RF_CHIP_4019 ? (uint32_t)PDADC_READ_4019 : (uint32_t)PDADC_READ;
    (void)whal_rd(reg);
    const uint8_t reading = whal_reg_access_allowed() ? (uint8_t)(whal_reg_read(reg) & 0xff) : (uint8_t)REFUSED_BYTE;
    WLAN_PRINTF(MSG_LEGACY_MED, "PDADC bias cal: reading %d", (int)(int8_t)reading);
    // A reading of 0 leaves the cache empty: the next run measures again.
    if (reading != 0) {
      // The subtraction wraps to a signed byte: target 5 and reading 9 give -4, and reading 0xfe,
      // which is -2, gives 7. When the reading equals the target the result is 0, which the cache
      // treats as not measured, so the next run repeats the measurement.
      c = (int8_t)(uint8_t)(target - reading);
      WLAN_PRINTF(MSG_LEGACY_MED, "PDADC bias cal: reading %d target %u cache %d %d", (int)(int8_t)reading,
                  (unsigned)target, (int)cache[0], (int)cache[1]);
    }
  }
  // Applies a cached and a fresh correction alike. With no correction, chain 0 keeps the bias of 0
  // written before the measurement.
  if (c != 0) halphy_common_device_SetPdadcBias((uint8_t)c, 0);
  WLAN_MSG(MSG_LEGACY_MED, "PDADC bias cal: %u us", (uint32_t)(cmnos_get_time_us64() - t0));
}

uint32_t halphy_common_device_PdadcBiasCalEntry(void* in, void*, uint32_t) {
  const halphy_cal_module_in* r = static_cast<const halphy_cal_module_in*>(in);
  // The record's phy_index field carries the calibration flags here, so a value with bit 1 set
  // clears the cache. A null record or handle is skipped.
  if (r && r->phy) halphy_common_device_PdadcBiasCal(r->phy, r->phy_index);
  return 1;
}

// ---- the RF-detector trims -------------------------------------------------------------------

void halphy_common_device_SetRfdetTrimDefaults(void) {
  const uint32_t chip = rf_chip();
  // Chips 0x4007 and 0x4019 have a single trim register each, the latter with its own fields and
  // clear mask. Other chips have one register per channel, and both get the defaults.
  if (chip == RF_CHIP_4007) {
    whal_wr_field(RFDET_TRIM_4007, RFDET_TRIM_A, RFDET_TRIM_DEFAULT, RFDET_TRIM_CLEAR);
    whal_wr_field(RFDET_TRIM_4007, RFDET_TRIM_B, RFDET_TRIM_DEFAULT, RFDET_TRIM_CLEAR);
  } else if (chip == RF_CHIP_4019) {
    whal_wr_field(RFDET_TRIM_4019, RFDET_TRIM_4019_A, RFDET_TRIM_DEFAULT, RFDET_TRIM_CLEAR_4019);
    whal_wr_field(RFDET_TRIM_4019, RFDET_TRIM_4019_B, RFDET_TRIM_DEFAULT, RFDET_TRIM_CLEAR_4019);
  } else {
    static constexpr uint32_t kTrimRegs[2] = {RFDET_TRIM_CH0, RFDET_TRIM_CH1};
    for (uint32_t reg : kTrimRegs) {
      whal_wr_field(reg, RFDET_TRIM_A, RFDET_TRIM_DEFAULT, RFDET_TRIM_CLEAR);
      whal_wr_field(reg, RFDET_TRIM_B, RFDET_TRIM_DEFAULT, RFDET_TRIM_CLEAR);
    }
  }
}

void halphy_common_device_SetRfdetTrim(uint8_t phy_id) {
  const uint32_t chip = rf_chip();
  // These two chips take the defaults whatever the band, and return before the trim byte is read.
  if (chip == RF_CHIP_4019 || chip == RF_CHIP_4007) {
    halphy_common_device_SetRfdetTrimDefaults();
    return;
  }
  // A refused read counts as a valid, non-zero trim.
  const uint32_t trim = whal_reg_access_allowed() ? (whal_reg_read(RFDET_TRIM_BYTE) & 0xff) : (uint32_t)REFUSED_BYTE;
  // The stored trim is for 2 GHz, and a byte of 0 means there is none; either way the defaults
  // apply.
  if (is_5g(halphy_phy_state[phy_id & 1].cur_chan.phy_mode) || trim == 0) {
    halphy_common_device_SetRfdetTrimDefaults();
    return;
  }
  // With a stored trim, both fields of channel 0 and field A of channel 1 go to 0, and field B of
  // channel 1 alone receives the trim.
  whal_wr_field(RFDET_TRIM_CH0, RFDET_TRIM_A, 0, RFDET_TRIM_CLEAR);
  whal_wr_field(RFDET_TRIM_CH0, RFDET_TRIM_B, 0, RFDET_TRIM_CLEAR);
  whal_wr_field(RFDET_TRIM_CH1, RFDET_TRIM_A, 0, RFDET_TRIM_CLEAR);
  whal_wr_field(RFDET_TRIM_CH1, RFDET_TRIM_B, trim, RFDET_TRIM_CLEAR);
}

// ---- calibration entries of this layer ---------------------------------------------------------

uint32_t halphy_common_device_TpcCalModule(halphy_phy_handle* phy) {
  // The calibration reads the handle's phy: without one nothing runs.
  if (!phy) {
    WLAN_MSG(MSG_LEGACY_ERROR, "TPC cal module: null phy handle, no calibration");
    return 1;
  }
  // The result is 1 whether or not the calibration ran, so a caller cannot tell the null-handle
  // case from the return value.
  halphy_tpc_TpcCalOnChannel(phy);
  return 1;
}

uint32_t halphy_common_device_ModuleReady(void) { return combCal_module_ready(); }

uint32_t halphy_common_device_MemDpdEnabledForBand(halphy_phy_handle* phy) {
  // A null handle reads as not enabled, so the caller gets 0 and no lookup is made.
  return phy ? halphy_paprd_IsEnabledForBand(phy->phy_id, 14) : 0;
}
