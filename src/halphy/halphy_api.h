// The PHY layer as the MAC hardware abstraction and the lower MAC reach it:
// the PHY handles and their locks, the board-data context and operations
// the MAC attach runs, and the per-PHY settings of the pdev attach.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "halphy/halphy_regs.h"
#include "os/cmnos_timer.h"

enum : uint32_t {
  HALPHY_MAX_PHYS = 2,
  HALPHY_BOARD_DATA_BYTES = 26328,   // 13164 u16 words
  HALPHY_BOARD_DATA_CHECKSUM = 0xffff,
  HALPHY_REGDB_COUNTRIES = 199,
  HALPHY_REGDB_DOMAIN_PAIRS = 75,
};

struct whal_mac_ctx;

// The channel descriptor the MAC hardware abstraction and the WAL hand down
// and each phy keeps as its current channel (copied as a whole): primary
// and centre frequencies in MHz, the phy mode (0 to 15, 16 none), the
// channel flags (bit 0 half rate, bit 1 quarter rate, bit 3 home channel)
// and the channel's maximum transmit power.
struct halphy_channel {
  uint16_t mhz;
  uint16_t band_center_freq1;
  uint16_t band_center_freq2;
  uint32_t phy_mode;
  uint16_t flags;
  uint8_t max_power;         // regulatory maximum power, dBm
  uint8_t max_antenna_gain;  // regulatory maximum antenna gain, dB
};
static_assert(sizeof(halphy_channel) == 16 && offsetof(halphy_channel, phy_mode) == 8 &&
                  offsetof(halphy_channel, flags) == 12,
              "the channel descriptor keeps the mode and flags where the WAL's channel has them");

// One PHY handle: the phy id, the address of its PHY register block (window
// base + 0x300000; 0 for phy 1, which the firmware does not attach), the
// phy id as a word, and the MAC context of the same index.
struct halphy_phy_handle {
  uint8_t phy_id;
  uintptr_t phy_regs;
  uint32_t phy_index;
  whal_mac_ctx* mac_ctx;
};
// The calibration-permission callback (calibration type, the phy's current
// channel, 1 ask / 0 release): 0 refuses. The factory-test channel notice
// (0 before / 1 after a calibration, centre frequency, phy id).
typedef uint32_t (*halphy_cal_permission_fn)(uint8_t cal_type, const halphy_channel* chan, uint32_t start);
typedef void (*halphy_cal_ftm_notify_fn)(uint32_t action, uint16_t mhz, uint8_t mac_id);
// The PHY handle list: phy count (1), hardware mode (0 to 3), the two
// calibration callbacks the WAL's SoC attach installs, one handle per phy.
struct halphy_phy_list_t {
  uint8_t phy_count;
  uint32_t hw_mode;
  halphy_cal_permission_fn cal_permission_cb;
  halphy_cal_ftm_notify_fn cal_ftm_notify_cb;
  halphy_phy_handle phys[HALPHY_MAX_PHYS];
};
extern halphy_phy_list_t halphy_phy_list;
// The register window base, copied when phy 0's handle is built.
extern uintptr_t halphy_reg_base;
// Switches the hardware mode (0 to 3; a larger mode is refused with a log):
// programs the mode registers and refreshes every phy's capability block,
// under the hardware-mode lock and then each phy's lock.
void halphy_SetHwMode(uint32_t mode);
// The PHY locks (recursive): order own phy lock, hardware-mode lock, other
// phy locks in phy order; a phy lock before the global lock.
void halphy_lock_hwmode(void);
void halphy_unlock_hwmode(void);
void halphy_lock_global(void);
void halphy_unlock_global(void);
void halphy_lock_phy(uint8_t phy_id);
void halphy_unlock_phy(uint8_t phy_id);
// True while the calling thread holds the global PHY lock (for asserts).
bool halphy_global_lock_held(void);
// True while the calling thread holds the lock of phy `phy_id` (for asserts;
// false for a phy id out of range).
bool halphy_phy_lock_held(uint8_t phy_id);

// The chip parameter table: an 8-byte header {0, 1}, then four 112-byte
// hardware-mode records, each two 52-byte per-phy capability blocks (phy 0,
// phy 1; all zero: the phy does not exist in that mode) and two words the
// WAL reads (the mode id and the phy mask).
struct halphy_dev_caps {
  uint32_t cap_word[6];
  uint16_t tx_chainmask_2g, rx_chainmask_2g, tx_chainmask_5g, rx_chainmask_5g;
  uint32_t band_caps;  // bit 0 5 GHz, bit 1 2 GHz
  uint32_t cap_word2[4];
};
static_assert(sizeof(halphy_dev_caps) == 52, "a capability block is 52 bytes");
struct halphy_hw_mode_rec {
  halphy_dev_caps phy[HALPHY_MAX_PHYS];
  uint32_t mode_id;
  uint32_t phy_mask;
};
static_assert(sizeof(halphy_hw_mode_rec) == 112, "a hardware-mode record is 112 bytes");
enum : uint32_t { HALPHY_HW_MODES = 4 };
struct halphy_chip_param_table_t {
  uint32_t hdr[2];
  halphy_hw_mode_rec mode[HALPHY_HW_MODES];
};
static_assert(sizeof(halphy_chip_param_table_t) == 8 + 4 * 112, "the chip parameter table is 456 bytes");
// The default table and the group-A table (mode 0 only). The board-data
// initialisation edits them (hardware modes the board disables, band
// support), so they are data, restored with the rest at a restart.
extern halphy_chip_param_table_t halphy_chip_param_table;
extern halphy_chip_param_table_t halphy_chip_param_table_groupA;
// The table in use: the group-A table on a group-A SoC, else the default.
const halphy_chip_param_table_t* halphy_reset_GetChipParamTable(void);
// The default (0) or group-A (1) table as the bytes the board-data
// initialisation edits: per mode m the words {mode id, phy mask} that
// precede its blocks at m x 112 (the header for mode 0), the phy blocks at
// 8 + m x 112 + 52 x phy.
uint8_t* halphy_reset_ChipParamTableRw(uint32_t group_a);
// Copies the capability block of (hw_mode, phy id) into the phy's state.
void halphy_reset_device_InitDevCaps(halphy_phy_handle* phy);
// The SoC groups the PHY tells apart by the hardware-version register.
bool halphy_device_IsSocDevGroupA(void);
bool halphy_device_IsSocDevice7(void);
// Band support of phy 0 from its board-data section: 3 both, 1 5 GHz, 2 or 0.
uint32_t halphy_device_GetPhy0BandSupport(void);
// Programs the hardware-mode registers of `mode`.
void halphy_device_ProgHwMode(uint32_t mode);
// The one-time chip initialisation of the attach.
void halphy_device_ChipInit(void);
// Guarded register write at an absolute address (1-us wait unless the
// no-wait flag), the flushing read, and the 1-us wait.
void halphy_device_RegWrite(uintptr_t addr, uint32_t value);
uintptr_t halphy_device_RegReadFlush(uint32_t offset);
void halphy_device_Delay1us(void);

// The regulatory tables: six table pointers (country, domain pair and four
// rule tables), the two counts and whether they came from the CTL board data.
struct halphy_regdb_tables_t {
  const void* table[6];
  uint16_t country_count;
  uint16_t pair_count;
  uint8_t from_ctl;
};
extern halphy_regdb_tables_t halphy_regdb_tables;

// PHY layer attach, once, from the MAC hardware abstraction's attach (after
// it registered halphy_whal_ops): locks, handles, RF-chip operation tables,
// phy states with the mode-0 capabilities, and the chip initialisation.
void halphy_attach(void);

// The two 8-byte PHY-layer defaults, each from one configuration value.
enum : uint32_t { HALPHY_CFG_DEFAULTS = 2, HALPHY_CFG_DEFAULT_BYTES = 8 };
void halphy_cfg_defaults_set(uint64_t value);
extern uint8_t halphy_cfg_defaults[HALPHY_CFG_DEFAULTS][HALPHY_CFG_DEFAULT_BYTES];
// The RF chip's part/version word, chip id and revision word (revision in
// bits 0-15, efuse configuration word in bits 16-31); returns the variant.
uint32_t halphy_rfa_GetChipInfo(uint32_t* part, uint32_t* chip_id, uint32_t* rev_word);
// Whether the RF chip's revision supports the MAC's hardware feature.
bool halphy_rfa_IsHwFeatureSupported(void);
// Board-data rate power of the host's query (phy mode, mcs, streams, CTL
// mode bit, bandwidth 1-3, reserved bit); 255 for arguments out of range.
uint32_t halphy_bdf_GetRatePower(uint32_t mode, uint32_t mcs, uint32_t streams, uint32_t m, uint32_t bandwidth,
                                 uint32_t x);
// ---- crash dumps of the PHY, RF-control, DAC and RF companion-chip registers
// Allocates and pre-fills the PHY, reserved, RF-control and DAC buffers and
// registers their crash callbacks (PHY dump, none, RF-control, DAC dump).
void halphy_debug_device_DumpInit(void);
// The general-arena bytes halphy_debug_device_DumpInit still takes (0 once
// its buffers are made), for the attach's memory estimate.
uint32_t halphy_debug_device_DumpInitBytes(void);
void halphy_debug_device_phyA_dump(void);
void halphy_debug_device_wifi_APB_2_A_rfactrl_dump(void);
void halphy_debug_device_wlan_dac_reg_dump(void);
// The RF-chip dump: its buffer, byte size and table selector (1: the table
// of RF chip 0x4007) are set up by the SoC attach, which registers it.
void halphy_debug_device_rfa_dump(void);
extern uint8_t* halphy_debug_rfa_dump_buf;
extern uint32_t halphy_debug_rfa_dump_bytes;
extern uint8_t halphy_debug_rfa_dump_sel;
// Bit 1 of phy 0's PHY 0x46308: 1 while register access is refused.
uint32_t halphy_debug_device_GetPhyHoldBit(void);
// The accessibility check of phy 0.
uint32_t halphy_debug_device_IsPhy0Accessible(void);
// Writes `value` into `n` consecutive words.
void halphy_debug_device_FillWords(uint32_t* buf, uint32_t value, uint32_t n);
// 1 when the SoC id word has family 0x40 (bits 24-31) and device number
// (bits 16-23) 9, 11, 12, 13, 14, 103, 104 or 105.
uint32_t halphy_device_IsSocDevGroupB(void);
// The PHY reset device's restart pulse: sets bit 1 of the PHY activation
// register (bit 0 kept), waits, clears it.
void halphy_reset_device_PulsePhyRestart(halphy_phy_handle* phy);

// ---- transmit power, as the MAC's transmit power table reaches it ----
// The board data's transmit power of rate-table row `rix` (rt: the MAC's
// rate table): bits 0-3 of `flags` the chain mask (1, 2 or 3), bits 5-6 the
// bandwidth position; `tpc_class` the lookup's class.
int32_t halphy_bdf_GetRateTPC(halphy_phy_handle* phy, const void* rt, uint32_t rix, uint32_t flags,
                              uint32_t tpc_class);
// The maximum transmit power for the band of the current channel (a
// 16-bit value of 0 to 127 is clamped to 63, no limit; larger ones are kept).
void halphy_SetBandTxPowerLimit(halphy_phy_handle* phy, int32_t limit);
// The effective transmit and receive chain masks of PHY `phy_id`.
void halphy_reset_GetChainMasks(uint32_t phy_id, uint32_t* tx_mask, uint32_t* rx_mask);
// Registers what the calibration framework reads of the PHY layer (attach).
void halphy_cal_BindOps(void);
// Registers what the calibration database reads of the PHY layer (attach).
void halphy_caldb_BindOps(void);
// ---- The PHY state and the reset steps the MAC reset runs ---------------------
// The spectral-scan record of a phy (one per phy id, defaults at attach):
// the scan parameters the caller programs (the WAL's spectral configure
// writes the 18 byte-wide ones), the life-cycle flags (active between
// configure and disable, started between start and reset, configured by
// configure), the count field of PHY 0x1cc saved by configure, and the
// baseband-watchdog words a running scan replaces. The 64-byte layout is
// the one the WAL's configure writes into (bytes 18 to 35).
enum : uint32_t { HALPHY_SPECTRAL_PARAM_BYTES = 18 };
struct halphy_spectral_rec {
  uint32_t param0, param1, param2, param3;
  uint16_t param4;
  uint8_t paramBytes[HALPHY_SPECTRAL_PARAM_BYTES];
  uint32_t active;
  uint32_t started;
  uint32_t savedCfgCount;
  uint32_t configured;
  uint32_t savedWdogCtrl1;
  uint32_t savedWdogCtrl2;
  uint32_t wdogSaved;
};
static_assert(sizeof(halphy_spectral_rec) == 64 && offsetof(halphy_spectral_rec, paramBytes) == 18 &&
                  offsetof(halphy_spectral_rec, active) == 36,
              "the spectral record is 64 bytes with the parameter bytes at 18");
extern halphy_spectral_rec halphy_spectral_recs[HALPHY_MAX_PHYS];
// The callback slots of a phy state, {function, argument}, that other
// subsystems write under the phy lock: 0 and 1 the factory test's
// calibration notices (handle, channel, 0 before / 1 after), 2 the WAL's
// recalibration notice (argument, 0, code), 3 the factory test's periodic
// hook, 4 the WAL's periodic-check query (answer, 0, phy id).
typedef void (*halphy_notify_fn)(void* arg, uintptr_t a, uint32_t b);
enum : uint32_t {
  HALPHY_NOTIFY_SLOTS = 5,
  HALPHY_NOTIFY_CAL_PRE = 0,
  HALPHY_NOTIFY_CAL_POST = 1,
  HALPHY_NOTIFY_RECAL = 2,
  HALPHY_NOTIFY_PERIODIC_HOOK = 3,
  HALPHY_NOTIFY_PERIODIC_QUERY = 4,
  HALPHY_RECAL_CODE = 5674,  // the recalibration notice's code
};
enum : uint32_t { HALPHY_STAT_IDS = 32 };  // PHY statistic ids 0 to 31
// The per-phy state (one record per phy id, zeroed and given the defaults at
// attach), in its users' order.
struct halphy_phy_state_t {
  halphy_channel cur_chan;        // the channel last programmed
  uint16_t home_chan_mhz;         // the link channel matched at the last reset
  uint16_t tx_power;              // default 63
  uint16_t home_tx_power;         // default 63
  cmnos_timer cal_check_timer;    // the periodic calibration check
  halphy_dev_caps dev_caps;       // the capability block of the hardware mode
  uint16_t chainmask_changed;
  uint16_t tx_power_limit;        // default 0
  halphy_notify_fn notify_fn[HALPHY_NOTIFY_SLOTS];
  void* notify_arg[HALPHY_NOTIFY_SLOTS];
  uint16_t tx_power_limit_2g, tx_power_limit_5g;  // default 63 each
  uint32_t tx_power_cfg;
  uint8_t tx_power_cfg_flag;
  uint16_t link_chan_mhz[2];      // 0: free slot
  uint8_t rx_ctrl_bit27;
  uint32_t tcmd_word;             // the factory test's word, set by the WAL
  uint8_t fcs_table;              // 0 or 1
  uint16_t fcs_chan[2];
  uint16_t tx_chainmask, rx_chainmask;  // default 3 and 3
  halphy_channel mode_chan;
  uint8_t spur_ctrl;
  uint32_t awake;                 // 0xff after initialisation
  uint8_t saved_paprd_ctrl[2];
  uint32_t btcoex_intf_level;     // 0 to 3, 4 none (default)
  // Kept here for the MAC-side users until their own records land: the
  // idle-power-save flag and the pdev's chain parameters and state byte.
  uint8_t imps;                   // 1 while the PHY sleeps in idle power save
  uint16_t pdev_chain_param[2];   // whalSetPdevChainParams' two values
  uint8_t pdev_chain_updated;
  uint8_t state_byte;             // whalSetPhyStateByte
  uint8_t flags;                  // HALPHY_STATE_FLAG_*
  // What the pdev parameters and statistics reach of the PHY: the PHY
  // switch (pdev parameter 48, 0 or 1), the PHY statistics by id and the
  // 16-bit value of the PHY state. No PHY sequence of this build counts
  // into them; they hold what was set.
  uint8_t phy_switch;
  uint32_t stats[HALPHY_STAT_IDS];
  uint16_t state_value;
};
enum : uint8_t { HALPHY_STATE_FLAG_RSSI_CALIBRATED = 1u << 3 };
// The state defaults (attach, and the reset when its caller asks).
void halphy_InitPhyStateDefaults(halphy_phy_state_t* s);
extern halphy_phy_state_t halphy_phy_state[HALPHY_MAX_PHYS];
// The PAPRD training request the PHY hands to the lower MAC's
// training-frame transmit service (installed as each phy's PAPRD
// `xmitTrainingCb`): 13 bytes, one record shared by both phys. The frame
// kind is 1 for a DPD training, 3 for a memory-DPD training (which also
// holds a clock/voltage vote while it is sent); the phy id selects the MAC.
struct halphy_paprd_train_req {
  uint8_t tableIdx;
  uint8_t chain;
  uint8_t notWritten[4];
  uint16_t zero;
  uint32_t kind;
  uint8_t phyId;
};
static_assert(offsetof(halphy_paprd_train_req, zero) == 6 && offsetof(halphy_paprd_train_req, kind) == 8 &&
                  offsetof(halphy_paprd_train_req, phyId) == 12,
              "the training request keeps its 13-byte layout");
// A request of the calibration layer for one PHY-generated frame: the
// request type (3 holds a clock/voltage vote while the frame is sent) and
// the MAC that sends it (0 or 1).
// The PPDU's stream-and-chain field and chain index follow (a training
// frame's table index and chain).
struct halphy_tx_frame_req {
  uint32_t type;
  uint32_t mac_index;
  uint8_t stream;
  uint8_t chain;
};
enum : uint32_t { HALPHY_TX_FRAME_REQ_VOTE = 3 };
// The lower MAC's services to the PHY layer, installed by its transmit
// attach: the synchronous PHY-frame request (returns when the frame is done,
// 0; non-zero when refused at once) and the memory-DPD thread's record.
typedef uint32_t (*halphy_tx_frame_request_fn)(halphy_tx_frame_req* req);
extern halphy_tx_frame_request_fn halphy_tx_frame_request_hook;
// The memory-DPD thread as the data path offers it: its busy byte (0 idle)
// and the hand-off of the filled request record to "WLAN MEM_DPD0".
struct halphy_mem_dpd_svc {
  uint32_t (*busy)(void);
  void (*schedule)(void);
};
void halphy_mem_dpd_register(const halphy_mem_dpd_svc* svc);
// The busy byte (0 while nothing is registered).
uint32_t halphy_mem_dpd_busy(void);
// Hands the request to the thread; nothing registered: refused with a log.
void halphy_mem_dpd_schedule(void);

// The reset steps, in the order the MAC reset and the WAL's channel change
// run them. The reset flags: the caller's start value (0x10 for the MAC
// reset, 0x10000 for a fast channel change) with the change bits the
// parameter update adds (band 5 / 17, bandwidth class 8 / 18); bits 0-15
// make the initial-value tables be chosen again.
// Copies the channel (null: keep the current one) into the PHY state,
// marks the home channel (*is_home) and chooses the result table; request
// bit 1 asks for the channel's own receive chains, init bit 0 for the
// phy state defaults.
void halphy_reset_UpdateResetParms(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t request,
                                   uint32_t init, uint32_t* reset_flags, uint32_t* is_home);
void halphy_reset_ProgIniTables(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t reset_flags);
void halphy_reset_device_ProgChanFlags(halphy_phy_handle* phy, const halphy_channel* chan);
void halphy_reset_ProgChannelSettings(halphy_phy_handle* phy, const halphy_channel* cur_chan, uint32_t init,
                                      uint32_t reset_flags);
void halphy_reset_device_SetChannel(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t reset_flags);
// Register overrides and the calibration pass of the current channel, under the global lock.
void halphy_reset_CalibrateChannel(halphy_phy_handle* phy, uint32_t reset_flags, uint32_t is_home);
void halphy_cal_device_CalibrateChannel(halphy_phy_handle* phy, uint32_t reset_flags, uint32_t is_home);
// Noise immunity at a reset or channel change: the channel's level programmed.
void halphy_ani_device_AniReset(halphy_phy_handle* phy, uint32_t flags, const halphy_channel* chan,
                                uint32_t reset_cause);
// The sleep-entry (wake 0) or wake (wake 1) re-initialisation of the MAC's
// sleep recipes, under the phy lock.
void halphy_reset_DoReset(halphy_phy_handle* phy, const halphy_channel* chan, uint16_t tx_mask, uint16_t rx_mask,
                          uint32_t wake);
// The result table of a channel: match 0 takes table 1 when slot 0 is
// bound; match 1 looks the channel's centre up and binds a free slot.
void halphy_reset_SelectFcsTable(uint32_t phy_id, const halphy_channel* chan, uint32_t match);
// The bandwidth class of a channel: 0 20 MHz, 1 40, 2 80, 3 160 and 80+80,
// 5 quarter rate, 6 half rate.
uint32_t halphy_reset_BwClass(const halphy_channel* chan);
void halphy_reset_ProgBwClass(halphy_phy_handle* phy, const halphy_channel* chan);
// The band's transmit and receive chain-mask capabilities of the current channel.
uint32_t halphy_reset_GetBandTxChainMask(uint32_t phy_id);
uint32_t halphy_reset_GetBandRxChainMask(uint32_t phy_id);
// 0 outside DoReset; 1 during a wake, 2 during a sleep-entry re-initialisation.
extern uint8_t halphy_reset_kind;
// Per phy: set while the phy is in calibration mode.
extern uint32_t halphy_cal_mode_flag[HALPHY_MAX_PHYS];
// Per phy: the phy mode the last parameter update stored (2 and 3 as 1).
extern uint8_t halphy_cur_phy_mode[HALPHY_MAX_PHYS];
// Per phy: whether the periodic check runs; the time (ms) of the last rate-limited check.
extern uint8_t halphy_periodic_running[HALPHY_MAX_PHYS];
extern uint32_t halphy_periodic_last_ms;
// Transmit power through the board data with 0x10000 as the reset flags.
void halphy_ApplyTransmitPower(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t power,
                               uint16_t* power_record, uint8_t cfg_flag, uint32_t cfg);
// 1 when `mhz` is one of the phy's link channels.
uint32_t halphy_IsLinkChannel(uint8_t phy_id, uint16_t mhz);
// The global-locked NF/CCA programming and noise-floor reads; -96 the default.
void halphy_reset_ProgramNfCcaThreshold(halphy_phy_handle* phy);
int16_t halphy_GetChainNoiseFloor(halphy_phy_handle* phy, uint32_t chain);
int16_t halphy_GetNoiseFloor(halphy_phy_handle* phy);
int16_t halphy_GetDefaultNoiseFloor(void);
// The periodic calibration check: start (20 s / (phy id + 1)), stop, the
// control of a sleep or wake (on), the check itself and its rate-limited
// form (at most one per 10 s), and the per-phy sleep/wake notification
// (event 3 woken, 0 going to sleep).
void halphy_reset_StartPeriodicCheck(halphy_phy_handle* phy);
void halphy_reset_StopPeriodicCheck(halphy_phy_handle* phy);
void halphy_reset_PeriodicCheckCtrl(halphy_phy_handle* phy, uint32_t on);
void halphy_reset_PeriodicCheck(halphy_phy_handle* phy);
void halphy_reset_RateLimitedCheck(halphy_phy_handle* phy);
void halphy_phy_SleepNotify(void* ctx, uint32_t event, halphy_phy_handle* phy);
// Calibration mode (every chain of the band, PAPRD control bytes saved) and
// its exit; the CCK-blocker switch and its workaround flag; the saved
// PAPRD nibbles of the chains of `mask`.
void halphy_cal_device_EnterCalMode(halphy_phy_handle* phy);
void halphy_cal_device_ExitCalMode(halphy_phy_handle* phy, uint32_t is_home);
void halphy_device_SetCckBlocker(uint32_t phy_regs, uint32_t disable);
extern uint32_t halphy_cck_blocker_war;
uint8_t halphy_cal_device_GetSavedPaprdNibbles(uint32_t phy_id, uint32_t mask);
// The sleep-entry (wake 0) and wake re-programming of the channel's retention registers.
void halphy_reset_device_RetentionSetChannel(halphy_phy_handle* phy, const halphy_channel* chan, uint16_t tx_mask,
                                             uint16_t rx_mask, uint32_t wake);
// ---- what the reset calls of transmit power control and spur mitigation
// The per-channel TPC set-up (flags bit 19 skips the gain tables), the
// CLPC timers and the stale mark of a removed link channel's CLPC errors.
void halphy_tpc_device_SetChannelTpc(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t flags, uint32_t arg);
void halphy_tpc_StartTimers(halphy_phy_handle* phy);
void halphy_tpc_StopTimers(halphy_phy_handle* phy);
void halphy_tpc_device_MarkClpcErrorsStale(halphy_phy_handle* phy, const uint16_t chan_pair[2]);
void halphy_reset_EnableWlanAntSwitch(halphy_phy_handle* phy);
// Baseband watchdog operation 0 to 5 with its value.
void halphy_reset_device_BBConfigWDog(halphy_phy_handle* phy, uint32_t op, uint32_t value);
// Reads and clears the four baseband-watchdog status words (under the PHY lock).
void halphy_reset_device_GetBBWDogStatus(halphy_phy_handle* phy, uint32_t out[4]);
// Handles an RF-control bus error of RF-bus channel 0 or 1 (logs and clears its status).
void halphy_rfa_ctrl_device_ErrorHandler(uint32_t phy_id);
// Spectral scan (each under the caller's phy lock): configure (1 without
// effect while a scan runs, else 0), disable (a running scan stopped),
// start, and the parameters read back from the spectral registers (18 bytes).
uint32_t halphy_spectral_Configure(halphy_phy_handle* phy);
void halphy_spectral_Disable(halphy_phy_handle* phy);
void halphy_spectral_Start(halphy_phy_handle* phy);
void halphy_spectral_ReadParams(halphy_phy_handle* phy, uint8_t out[HALPHY_SPECTRAL_PARAM_BYTES]);
// The defaults of a record: the five parameter words, the four flags cleared.
void halphy_spectral_GetDefaultParams(halphy_spectral_rec* rec);
// The spectral-scan stop step of the reset sequence: the saved count field
// of PHY 0x1cc restored while the record has one, then the control bits cleared.
void halphy_spectral_StopScan(halphy_phy_handle* phy, halphy_spectral_rec* rec);
// The spectral register routines (`phy_regs`: the phy's PHY block): PHY
// 0x194's control bits cleared (mode 1: bits 1-3 and 28, bit 0 kept; other
// modes: bits 0, 2, 3 and 28, bit 1 kept), and PHY 0x1cc's count field put
// back from `saved` with bits 6-7, 17-19 and 22 cleared.
void halphy_spectral_device_ClearScanCtrl(uint32_t phy_regs, uint32_t mode);
void halphy_spectral_device_ClearCfgBits(halphy_phy_handle* phy, uint32_t saved);
// The 1-us posted-write wait of the spectral registers.
void halphy_spectral_device_Delay1us(void);

// ---- chain re-programming and board data of the channel change ------------------------
// Clears (0) or sets (1) the PHY activation bit of the PHY block at window
// offset `phy_regs`, then waits 20 microseconds.
void halphy_reset_device_SetPhyActive(uint32_t phy_regs, uint32_t on);
// Tunes the RF companion chip to `chan`.
void halphy_rfa_SetChannel(const halphy_channel* chan, uint32_t tx_chain_cap, uint32_t primary_idx, uint32_t opt);
// The transmit chain-mask capability of the PHY.
uint32_t halphy_reset_GetTxChainMaskCap(halphy_phy_handle* phy);
// The index (0 to 7) of the primary 20-MHz channel within `chan`.
uint32_t halphy_reset_GetPrimaryChanIdx(const halphy_channel* chan);
// Programs the per-chain receive configuration for `rx_mask`.
void halphy_reset_device_ProgChainRxCfg(halphy_phy_handle* phy, uint32_t rx_mask, uint32_t arg);
// Programs the CCA threshold from the board and calibration noise floors.
void halphy_reset_device_ProgramNfCcaThreshold(halphy_phy_handle* phy);

// 1 when register access is allowed and the power-status register shows the
// PHY clock of `phy_id` (0 or 1) enabled and not held; 0 otherwise.
uint32_t halphy_is_Pmm_Clk_Enabled(uint32_t phy_id);

// ---- spectral switches, link channels and the factory-test record -----------------
// Spectral scan reset (the watchdog put back when a start replaced it),
// and bit 0 of the spectral control register read under the phy lock (1
// while register access is blocked).
void halphy_spectral_Reset(halphy_phy_handle* phy);
uint32_t halphy_spectral_ReadCtrl(halphy_phy_handle* phy);
// Sets (1) or clears (0) the spectral-scan enable bit (PHY 0x1c4 bit 0) of
// the PHY block at `phy_regs`.
void halphy_spectral_device_SetEnable(uint32_t phy_regs, uint32_t value);
// Adds (add = 1) or removes the channel chan_pair[1] (MHz) of the PHY's
// link-channel list; a removal releases its result table.
void halphy_UpdateLinkChannel(halphy_phy_handle* phy, const uint16_t chan_pair[2], uint32_t add);
// ---- what the pdev parameters, statistics and helpers use of the PHY ------------------------
// Transmit power settings (bit 28 of the configuration a flag).
void halphy_SetTxPowerCfg(halphy_phy_handle* phy, uint32_t cfg);
void halphy_SetTxPowerLimit(halphy_phy_handle* phy, uint32_t limit);
// Noise-immunity commands of the device parameters: a host level (0-9) or
// the maximum-immunity set (15), and the CCK level (halphy_ani.h has the rest).
void halphy_ani_device_Control(halphy_phy_handle* phy, uint32_t cmd);
void halphy_ani_device_SetImmunityLevel(halphy_phy_handle* phy, uint32_t level);
// The PHY switch of pdev parameter 48 (kept in the phy's state as 0 or 1).
void halphy_phy_device_SetSwitch(halphy_phy_handle* phy, uint32_t on);
// PHY statistics (ids 4, 11 and 18, kind 3) and the 16-bit PHY state value,
// read from the phy's state; an unknown phy or an id above 31 reads 0.
uint32_t halphy_phy_device_GetStat(halphy_phy_handle* phy, uint32_t id, uint32_t kind);
uint16_t halphy_phy_device_GetStateValue(halphy_phy_handle* phy);
// The PHY's operation table: slots 31 and 34, each optional (null when
// absent); no operation of this build fills them.
typedef void (*halphy_op31_fn)(halphy_phy_handle* phy, int8_t value);
typedef uintptr_t (*halphy_op34_fn)(void* mac, uint32_t a, uint32_t b, uint32_t c);
struct halphy_phy_ops_t {
  halphy_op31_fn op31;
  halphy_op34_fn op34;
};
extern const halphy_phy_ops_t halphy_phy_ops;
halphy_op31_fn halphy_op_slot31(void);
halphy_op34_fn halphy_op_slot34(void);

// The PHY state's flag byte (HALPHY_STATE_FLAG_*); 0 for an unknown phy.
uint8_t halphy_phy_state_flags(uint32_t phy_id);
// Factory-test PHY operations (the lower MAC's dispatch holds the PHY lock):
// the transmit generator (a 16-bit value and two bytes), the test
// configuration (four bytes) and the test waveform player; the capture and
// AGC-history operations are in chip/kelvra_common_device.h.
void halphy_tcmd_device_ConfigTxGen(halphy_phy_handle* phy, uint16_t value, uint8_t b, uint8_t c);
void halphy_tcmd_device_ConfigTest(halphy_phy_handle* phy, uint8_t a, uint8_t b, uint8_t c, uint8_t d);
// The test waveform player: op 0 loads `count` entries of `table` (I, Q,
// control word: three little-endian u16 each) and plays them when `flags`
// bit 1 is set, op 1 plays the memory as it is, op 2 stops; other ops only
// log. The caller bounds op and count (the capacity is 512 entries on phy 0,
// 256 on phy 1) and passes that many table entries.
void halphy_playback_device_TcmdCtrl(halphy_phy_handle* phy, uint8_t op, uint8_t flags, uint8_t a, uint8_t b,
                                     uint16_t chain_mask, uint16_t count, const uint8_t* table);
// ---- the board data the cold-boot calibration reads -----------------------------------------
// The board-data context's calibration-timing flag.
bool halphy_bdf_IsCalTimingEnabled(void);

// ---- the PHY's ranging device (each call under the PHY lock) ---------------------------------
// What a ranging frame saves per phy: bit 2 of the ranging control register
// (ForceCtrlBit2), and bits 30 and 31 of the capture register PHY 0x2280,
// which the MAC hardware abstraction stores when it prepares the frame and
// RestoreCaptureCfg puts back (HALPHY_RTT_CAPTURE_CFG, halphy_regs.h).
struct halphy_rtt_save_rec {
  uint32_t ctrl_bit2;
  uint32_t capture_bit30;
  uint32_t capture_bit31;
};
extern halphy_rtt_save_rec halphy_rtt_save[HALPHY_MAX_PHYS];
// PHY 0x405D8 bit 8 set (the capture re-armed); capture mode 1 sets bit 0,
// 2 clears it, any other mode clears bit 8 (`phy_regs`: the PHY block).
void halphy_rtt_device_RearmCapture(uint32_t phy_regs);
void halphy_rtt_device_SetCaptureMode(uint32_t phy_regs, uint32_t mode);
// Saves bit 2 of PHY 0x405F8 (1 while access is refused) and sets it; the
// restore puts the saved value back.
void halphy_rtt_device_ForceCtrlBit2(halphy_phy_handle* phy);
void halphy_rtt_device_RestoreCtrlBit2(uint32_t phy_id, uint32_t phy_regs);
// One word of the channel dump: word `index` of window 0x47E00 (`wide` or
// `sel` 1) or 0x40F00 (`sel` 0) with PHY 0x405D8 bit 3 := `half`; any other
// `sel` reads nothing (0xdeadbeef while access is refused).
void halphy_rtt_device_ReadChannelDumpChunk(halphy_phy_handle* phy, uint32_t* out, uint32_t sel, uint32_t wide,
                                            uint32_t index, uint32_t half);
// `count` / 2 words of half 0 into the even positions of `out`, then as many
// of half 1 into the odd ones; a count below 2 reads nothing.
void halphy_rtt_device_ReadChannelDump(halphy_phy_handle* phy, uint32_t* out, uint32_t count, uint32_t sel,
                                       uint32_t wide);
// The 3-bit receive-bandwidth code (PHY 0x46350; 7 while access is refused).
uint32_t halphy_rtt_device_GetRxBw(halphy_phy_handle* phy);
// PHY 0x2280 bits 30 and 31 := the saved capture bits.
void halphy_rtt_device_RestoreCaptureCfg(halphy_phy_handle* phy);
// Fixes (fix non-zero) the strongest receive chain at `chain`, or releases it.
void halphy_rtt_device_ConfigStrongestRxChain(halphy_phy_handle* phy, uint32_t fix, uint32_t chain);
// PHY 0x405F8: bit 6 set, bits 7-15 := 0x100, bits 16-24 := 0xff.
void halphy_rtt_device_PrepareCapture(halphy_phy_handle* phy);
// The ranging file's register write at window offset `addr`.
void halphy_rtt_device_RegWrite(uint32_t value, uint32_t addr);

// ---- beamforming, coexistence and the RF bus's indirect command -------------------------------
enum : uint32_t {
  HALPHY_TXBF_GROUP_IDS = 64,     // group ids 0-63 have a user position
  HALPHY_COEX_LEVELS = 4,         // interference levels 0-3 with a gain table; 4 none
  HALPHY_COEX_GAIN_ROWS = 128,
};
// PHY 0x5E004: bits 0x1f009bc cleared, bits 4-5 := value.
void halphy_txbf_device_SetCtrlField(uint32_t phy_regs, uint32_t value);
// The 2-bit user position of group id `gid` (a higher id is refused and logged).
void halphy_txbf_device_SetGidUserPos(uint32_t phy_regs, uint32_t gid, uint32_t pos);
// PHY 0x405B4 bit 21 cleared and bits 31/30 := 00 (mode 0), 10 (1), 01 (2); other modes nothing.
void halphy_device_SetCoexRegMode(halphy_phy_handle* phy, uint32_t mode);
// PHY 0x154: bits 0-3 kept, bit 30 := a, bit 31 := b, the rest cleared.
void halphy_device_SetCoexCtrlBits(halphy_phy_handle* phy, uint32_t a, uint32_t b);
// The three registers the coexistence gain control changes, as first found on phy 0.
struct halphy_coex_gain_save_rec {
  uint32_t gain_ctrl;   // window 0x30013C
  uint32_t rf_a;        // window 0x294064
  uint32_t rf_b;        // window 0x29406C
  uint32_t saved;
};
extern halphy_coex_gain_save_rec halphy_coex_gain_save;
// The RF bus block of `chain` (window 0x2C0000 or 0x2C1000): +0x60 bits 1-8
// := index, +0x64 := value (28 bits), +0x68 := 1. A chain above 1 is refused.
void halphy_device_BusIndirectRead(uint32_t index, uint32_t value, uint32_t chain);
// The RF-detector trims of a phy from the board data (common PHY device controls).
void halphy_common_device_SetRfdetTrim(uint8_t phy_id);

// ---- what the attach calls of the later PHY files -------------------------------------------
// Noise immunity, spectral-scan records and transmit-power control set up at attach.
void halphy_ani_Attach(void);
void halphy_spectral_Init(void);
void halphy_tpc_Install(void);
// The generic PHY sleep/wake notification (event 0 sleep, 3 woken) that the
// noise immunity's sleep registration installs for the phy's MAC.
void halphy_phy_SleepNotify(void* ctx, uint32_t event, halphy_phy_handle* phy);
// The periodic calibration check's timer expiry (argument: the phy handle).
void halphy_reset_PeriodicCheckTimer(cmnos_timer* timer, void* handle);
// The PHY's timers (periodic check, noise-immunity poll, power control)
// belong to the thread that first armed them, the one that ran the PHY's
// resets so far ("WLAN RT"). The MAC's power machine stops and restarts them
// from the MAC's own thread when it resets the PHY for sleep and wake. These
// two arm and disarm a PHY timer on the calling thread when it owns the timer
// (or nobody does yet), and otherwise hand the operation to the owner as
// thread message HALPHY_THREAD_MSG_TIMER, which carries the operations of one
// sender out in the order they were sent.
enum : uint32_t { HALPHY_THREAD_MSG_TIMER = 26 };
void halphy_timer_arm(cmnos_timer* timer, uint64_t us);
void halphy_timer_disarm(cmnos_timer* timer);
// Tests only: the phy count the attach and the chip fix-ups set instead of 1
// (0: the one phy); with 2 the fix-ups also keep the board's hardware modes.
extern uint8_t halphy_test_phy_count;

// ---- coexistence receive-gain tables of a channel (Bluetooth interference level 0-3, 4 none)
void halphy_reset_device_ConfigCoexAgcGainTables(halphy_phy_handle* phy, uint32_t level);

// ---- PHY accessibility -------------------------------------------------------------------------
// 1 when PHY `phy_id`'s registers can be read: the core out of reset and
// awake, its MAC's power manager awake (or waking with its wake-up enabled),
// the PHY's clock enabled; 0 otherwise and while register access is refused.
uint32_t halphy_device_IsPhyAccessible(uint32_t phy_id);

// ---- what the chip's board-data components need of the board-data layer ---------------------
// The board-data context's CTL group byte of the band (0xE0: none); its
// upper nibble is the CTL domain group.
uint8_t halphy_bdf_GetCtlGroupByte(uint32_t is_2g);

#include "halphy/halphy_bdf.h"