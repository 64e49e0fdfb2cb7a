// PHY attach, handles, locks and hardware mode.
//
// The MAC hardware abstraction attaches the PHY layer once, from its own
// attach and before any reset, after registering the record through which
// the PHY reaches it (halphy_whal.h). The attach builds the objects every
// other PHY file works on: the locks, the handle list (one phy attached:
// phy 0, on the register window's PHY block), the RF-chip operation
// binding, both phy states with the capability blocks of hardware mode 0,
// and runs the one-time chip initialisation.
//
// The hardware mode (which phys and chains run on which bands) is switched
// by halphy_SetHwMode under the hardware-mode lock; each phy's capability
// block is refreshed under its own lock, so that the next reset reads the
// chain masks and bands of the new mode.
#include <stddef.h>
#include <string.h>

#include "halphy/cal/halphy_board.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/chip/kelvra_paprd.h"
#include "halphy/chip/kelvra_phy.h"
#include "halphy/chip/kelvra_rfactrl.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "halphy/halphy_regs.h"
#include "halphy/halphy_rfa.h"
#include "halphy/halphy_tpc.h"
#include "halphy/halphy_whal.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg_write.h"

CMNOS_ASSERT_FILE("halphy_attach");

WLAN_BSS halphy_phy_list_t halphy_phy_list;
WLAN_BSS halphy_phy_state_t halphy_phy_state[HALPHY_MAX_PHYS];
WLAN_BSS uintptr_t halphy_reg_base;
WLAN_BSS const halphy_whal_ops* g_halphy_whal_ops;
WLAN_PERSIST uint8_t halphy_test_phy_count;  // set by a test before the start, kept across restarts

namespace {
WLAN_BSS cmnos_rmutex_t halphy_hwmode_lock;
WLAN_BSS cmnos_rmutex_t halphy_global_lock;
WLAN_BSS cmnos_rmutex_t halphy_phy_lock[HALPHY_MAX_PHYS];
WLAN_BSS uint8_t halphy_locks_made;

enum : uint32_t {
  ATTACHED_PHYS = 1,
  DEFAULT_POWER = 63,
  DEFAULT_CHAINMASK = 3,
  AWAKE_INIT = 0xff,
  BTCOEX_LEVEL_NONE = 4,
  // The revisions whose RF chip supports the MAC's hardware feature,
  // {major, minor} of the revision word's low 16 bits.
  REV_MAJOR_SHIFT = 8,
  REV_BYTE = 0xff,
};

constexpr struct {
  uint8_t major, minor;
} kFeatureRevisions[] = {{1, 0x50}, {2, 0x24}, {3, 10}, {3, 11}, {3, 26}, {3, 27}, {3, 32}, {0x43, 0x20}};

// Capability block helpers for the two tables below.
constexpr halphy_dev_caps caps(uint32_t w4, bool w0, bool w3, uint16_t tx2, uint16_t rx2, uint16_t tx5, uint16_t rx5,
                               uint32_t bands, uint32_t t0, uint32_t t1) {
  return halphy_dev_caps{{w0 ? 1u : 0u, 1, 1, w3 ? 1u : 0u, w4, 2}, tx2, rx2, tx5, rx5, bands, {t0, t1, 0, 1}};
}
}  // namespace

// Mode 0: one phy on both chains and bands; mode 1: a 5 GHz phy 0 on chain
// 1 and a 2 GHz phy 1 on chain 0; mode 2: two 5 GHz phys; mode 3: phy 1
// alone on chain 0, both bands.
WLAN_DATA halphy_chip_param_table_t halphy_chip_param_table = {
    {0, 1},
    {
        {{caps(11, true, true, 3, 3, 3, 3, 3, 2, 0x1f), {}}, 1, 3},
        {{caps(2, true, false, 0, 0, 2, 2, 1, 2, 0x19), caps(2, false, false, 1, 1, 0, 0, 2, 1, 0x1e)}, 2, 3},
        {{caps(0, true, false, 0, 0, 2, 2, 1, 2, 0x19), caps(0, false, false, 0, 0, 1, 1, 1, 1, 0x19)}, 3, 2},
        {{{}, caps(2, false, false, 1, 1, 1, 1, 3, 1, 0x1f)}, 0, 1},
    },
};
// Group-A SoCs: mode 0 only, one chain each band.
WLAN_DATA halphy_chip_param_table_t halphy_chip_param_table_groupA = {
    {0, 1},
    {
        {{caps(10, true, false, 1, 1, 1, 1, 3, 2, 0x1f), {}}, 0, 0},
        {},
        {},
        {},
    },
};

void halphy_whal_register(const halphy_whal_ops* ops) { g_halphy_whal_ops = ops; }

// ---- locks -----------------------------------------------------------------------------------

void halphy_lock_hwmode(void) { cmnos_rmutex_lock(&halphy_hwmode_lock); }
void halphy_unlock_hwmode(void) { cmnos_rmutex_unlock(&halphy_hwmode_lock); }
void halphy_lock_global(void) { cmnos_rmutex_lock(&halphy_global_lock); }
void halphy_unlock_global(void) { cmnos_rmutex_unlock(&halphy_global_lock); }
void halphy_lock_phy(uint8_t phy_id) {
  A_ASSERT(phy_id < HALPHY_MAX_PHYS);
  cmnos_rmutex_lock(&halphy_phy_lock[phy_id]);
}
void halphy_unlock_phy(uint8_t phy_id) {
  A_ASSERT(phy_id < HALPHY_MAX_PHYS);
  cmnos_rmutex_unlock(&halphy_phy_lock[phy_id]);
}
bool halphy_global_lock_held(void) {
  return halphy_global_lock.os.depth != 0 && halphy_global_lock.os.owner == tovu_rmutex_self;
}
bool halphy_phy_lock_held(uint8_t phy_id) {
  return phy_id < HALPHY_MAX_PHYS && cmnos_rmutex_held_by_me(&halphy_phy_lock[phy_id]);
}

// ---- chip parameter table and capability blocks ------------------------------------------------

const halphy_chip_param_table_t* halphy_reset_GetChipParamTable(void) {
  return halphy_device_IsSocDevGroupA() ? &halphy_chip_param_table_groupA : &halphy_chip_param_table;
}

uint8_t* halphy_reset_ChipParamTableRw(uint32_t group_a) {
  static_assert(offsetof(halphy_chip_param_table_t, mode) == 8 && sizeof(halphy_hw_mode_rec) == 112,
                "the board-data initialisation edits the table by these offsets");
  return reinterpret_cast<uint8_t*>(group_a ? &halphy_chip_param_table_groupA : &halphy_chip_param_table);
}

void halphy_reset_device_InitDevCaps(halphy_phy_handle* phy) {
  A_ASSERT(phy != nullptr && phy->phy_id < HALPHY_MAX_PHYS);
  const uint32_t mode = halphy_phy_list.hw_mode;
  // The tables know modes 0 to 3 only; the mode switch refuses the others.
  A_ASSERT(mode < HALPHY_HW_MODES);
  halphy_phy_state[phy->phy_id].dev_caps = halphy_reset_GetChipParamTable()->mode[mode].phy[phy->phy_id];
}

void halphy_InitPhyStateDefaults(halphy_phy_state_t* s) {
  s->tx_power_limit = 0;
  s->awake = AWAKE_INIT;
  s->btcoex_intf_level = BTCOEX_LEVEL_NONE;
  s->tx_power_limit_2g = s->tx_power_limit_5g = DEFAULT_POWER;
  s->tx_power = s->home_tx_power = DEFAULT_POWER;
  s->tx_chainmask = s->rx_chainmask = DEFAULT_CHAINMASK;
  s->mode_chan = halphy_channel{};
}

namespace {
// The value word of a handed-over disarm; an arm carries its microseconds.
constexpr uint64_t kTimerMsgDisarm = ~0ull;

void halphy_timer_msg(void*, uint32_t, uint64_t val, void* timer, void*) {
  auto* t = static_cast<cmnos_timer*>(timer);
  if (val == kTimerMsgDisarm) cmnos_timer_disarm(t);
  else cmnos_timer_arm(t, val, 0);
}

// The owner's thread when it is another WLAN thread than the caller's, else
// null (the caller does the operation itself).
cmnos_thread_ctxt* halphy_timer_foreign_owner(const cmnos_timer* t) {
  const uint16_t owner = __atomic_load_n(&t->owner, __ATOMIC_ACQUIRE);
  const int32_t self = cmnos_thread_self_id();
  if (owner == CMNOS_TIMER_OWNER_NONE || self < 0 || owner == (uint32_t)self) return nullptr;
  return wlan_thread_get(owner);
}
}  // namespace

void halphy_timer_arm(cmnos_timer* timer, uint64_t us) {
  if (cmnos_thread_ctxt* owner = halphy_timer_foreign_owner(timer))
    cmnos_thread_msg_send_by_any(owner, HALPHY_THREAD_MSG_TIMER, (uint32_t)cmnos_thread_self_id(), us, timer, nullptr);
  else
    cmnos_timer_arm(timer, us, 0);
}

void halphy_timer_disarm(cmnos_timer* timer) {
  if (cmnos_thread_ctxt* owner = halphy_timer_foreign_owner(timer))
    cmnos_thread_msg_send_by_any(owner, HALPHY_THREAD_MSG_TIMER, (uint32_t)cmnos_thread_self_id(), kTimerMsgDisarm,
                                 timer, nullptr);
  else
    cmnos_timer_disarm(timer);
}

namespace {
// Both records regardless of the phy count: zeroed, the mode's capability
// block, the defaults and the periodic-check timer with the handle.
void halphy_phy_state_Init(void) {
  for (uint32_t i = 0; i < HALPHY_MAX_PHYS; ++i) {
    halphy_phy_state_t& s = halphy_phy_state[i];
    // A periodic check left running by an earlier attach stops with it.
    if (halphy_periodic_running[i]) cmnos_timer_disarm(&s.cal_check_timer);
    halphy_periodic_running[i] = 0;
    memset(&s, 0, sizeof s);
    halphy_phy_handle* phy = &halphy_phy_list.phys[i];
    phy->phy_id = (uint8_t)i;
    halphy_reset_device_InitDevCaps(phy);
    halphy_InitPhyStateDefaults(&s);
    cmnos_timer_setfn(&s.cal_check_timer, halphy_reset_PeriodicCheckTimer, phy);
  }
}

// The handle's register block: phy 0 on the window's PHY block; phy 1 is
// not attached and keeps 0.
void halphy_device_InitPhyHandle(halphy_phy_handle* phy) {
  if (phy->phy_id == 1) return;
  halphy_reg_base = wlan_hwio_base;
  phy->phy_regs = (uintptr_t)wlan_hwio_base + WIN_PHY0_BLOCK;
}

// The board-data queries of the platform: the calibration feature word as
// the board flag word and the board's two feature bytes (capability byte,
// flag byte); the board data holds no configuration flag byte (0).
void halphy_board_info_fill(halphy_board_info* out) {
  out->board_flags = halphy_bdf_GetCalFeatureFlags(0);
  uint8_t cap = 0, flag = 0;
  halphy_bdf_GetFeatureFlagBytes(&cap, &flag);
  out->cap_byte = cap;
  out->flag_byte = flag;
  out->cfg_flag_byte = 0;
}
const halphy_board_ops kHalphyBoardOps = {halphy_board_info_fill};
// What the RF chip drivers read of the PHY layer: the board data, the
// hardware mode, the SoC group, the board's front-end bytes and the PAPRD
// field writer.
const rfa_up_ops kHalphyRfaUpOps = {
    [] { return halphy_bdf_image(); },
    HALPHY_BOARD_DATA_BYTES,
    [] { return halphy_phy_list.hw_mode; },
    halphy_device_IsSocDevGroupB,
    halphy_bdf_GetModalFemCtrl,
    // Board operation 84 holds nothing in this build's table: no override byte.
    [](uint8_t*) { return false; },
    halphy_paprd_device_RegWriteModeField,
};
// What the RF chip's transmit-power operations read of the PHY layer: a
// phy's current channel (null: phy 0), the board's configuration mode, the
// chip TPC device's slot 21, the RF bus command and the TPC debug word.
const halphy_phy_state_t& rfa_tpc_phy(const halphy_phy_handle* phy) {
  return halphy_phy_state[phy && phy->phy_id < HALPHY_MAX_PHYS ? phy->phy_id : 0];
}
const rfa_tpc_up_ops kHalphyRfaTpcUpOps = {
    [](const halphy_phy_handle* phy) { return rfa_tpc_phy(phy).cur_chan.phy_mode; },
    [](const halphy_phy_handle* phy) { return (uint32_t)rfa_tpc_phy(phy).cur_chan.mhz; },
    halphy_bdf_GetModalCfgMode,
    halphy_tpc_DevOp21,
    halphy_device_BusIndirectRead,
    &tpc_dbg_log_flag,
};
}  // namespace

// ---- attach --------------------------------------------------------------------------------------

void halphy_attach(void) {
  // Locks (once per start: a mutex is linked into the platform's list).
  if (!halphy_locks_made) {
    halphy_locks_made = 1;
    cmnos_rmutex_init(&halphy_hwmode_lock);
    cmnos_rmutex_init(&halphy_global_lock);
    for (cmnos_rmutex_t& m : halphy_phy_lock) cmnos_rmutex_init(&m);
  }
  // The chip kind.
  if (!platform_chip_4005_rev_check())
    WLAN_MSG(MSG_LEGACY_HIGH, "SINGLE PHY CHIP");
  else
    WLAN_MSG(MSG_LEGACY_HIGH, "halphy_attach: single-MAC revision of the dual-phy chip");
  // One phy is attached (a test may ask for both).
  halphy_phy_list.phy_count = halphy_test_phy_count ? halphy_test_phy_count : (uint8_t)ATTACHED_PHYS;
  A_ASSERT(halphy_phy_list.phy_count <= HALPHY_MAX_PHYS);
  // RF companion-chip operation tables, after the board data they read is reachable.
  halphy_rfa_up_register(&kHalphyRfaUpOps);
  halphy_rfa_tpc_up_register(&kHalphyRfaTpcUpOps);
  halphy_rfa_AttachOps();
  // Hardware mode 0; the version read that follows is not used.
  halphy_phy_list.hw_mode = 0;
  (void)whal_reg_read_offset(SOC_HW_VERSION_REG);
  // The handles.
  for (uint32_t i = 0; i < halphy_phy_list.phy_count; ++i) {
    halphy_phy_handle& h = halphy_phy_list.phys[i];
    h.phy_id = (uint8_t)i;
    halphy_device_InitPhyHandle(&h);
    h.phy_index = i;
    h.mac_ctx = halphy_whal_mac_ctx(i);
  }
  // The board-data context starts empty (the MAC's initialisation
  // stores the image in it), reached through its pointer with this build's
  // operation table; no SAR index is chosen yet.
  halphy_bdf_ctx = {};
  g_halphy_bdf_ctx = &halphy_bdf_ctx;
  g_halphy_bdf_ops = &halphy_bdf_ops;
  halphy_bdf_sar_index[0] = halphy_bdf_sar_index[1] = HALPHY_BDF_SAR_INDEX_NONE;
  // Noise immunity, PA predistortion, the channel-14 filter records.
  halphy_ani_Attach();
  halphy_caldb_BindOps();
  halphy_paprd_device_BindOps();
  halphy_paprd_Attach();
  halphy_phy_Ch14Attach();
  // Both phy states; the hand-over of their timer operations.
  halphy_phy_state_Init();
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(HALPHY_THREAD_MSG_TIMER, halphy_timer_msg);
  // Spectral-scan records, transmit-power control; the RF-control
  // error counters and spectral configuration start at zero.
  halphy_spectral_Init();
  halphy_tpc_Install();
  memset(halphy_rfa_ctrl_err, 0, sizeof halphy_rfa_ctrl_err);
  memset(halphy_rfa_ctrl_bursts, 0, sizeof halphy_rfa_ctrl_bursts);
  // The chip, once.
  halphy_device_ChipInit();
  // The platform's board-data queries reach the board data from now on.
  halphy_board_register(&kHalphyBoardOps);
  halphy_cal_BindOps();
}

// ---- hardware mode ----------------------------------------------------------------------------

void halphy_SetHwMode(uint32_t mode) {
  if (mode >= HALPHY_HW_MODES) {
    // The factory test passes its command's mode through; the tables know 0 to 3.
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_SetHwMode: mode %u refused, kept %u", mode, halphy_phy_list.hw_mode);
    return;
  }
  halphy_lock_hwmode();
  halphy_phy_list.hw_mode = mode;
  halphy_device_ProgHwMode(mode);
  for (uint32_t i = 0; i < halphy_phy_list.phy_count; ++i) {
    halphy_lock_phy((uint8_t)i);
    halphy_reset_device_InitDevCaps(&halphy_phy_list.phys[i]);
    halphy_unlock_phy((uint8_t)i);
  }
  halphy_unlock_hwmode();
}

// ---- RF chip information ---------------------------------------------------------------------

uint32_t halphy_rfa_GetChipInfo(uint32_t* part, uint32_t* chip_id, uint32_t* rev_word) {
  if (part) *part = halphy_rfa_efuse_device_GetPartVersion();
  if (chip_id) *chip_id = halphy_rfa_config_device_GetChipId();
  uint32_t rev = 0;
  halphy_rfa_efuse_device_DetectChipVariant(&rev);
  if (rev_word) *rev_word = rev;
  return halphy_rfa_efuse_GetChipVariant(0);
}

bool halphy_rfa_IsHwFeatureSupported(void) {
  uint32_t part = 0, chip = 0, rev = 0;
  halphy_rfa_GetChipInfo(&part, &chip, &rev);
  const uint32_t major = rev >> REV_MAJOR_SHIFT & REV_BYTE, minor = rev & REV_BYTE;
  for (const auto& r : kFeatureRevisions)
    if (r.major == major && r.minor == minor) return true;
  return false;
}
