// The PHY layer as the MAC hardware abstraction and the lower MAC reach it:
// the PHY handles and their locks, the board-data context and operations
// the MAC attach runs, and the per-PHY settings of the pdev attach.
#pragma once
#include <stdint.h>

enum : uint32_t {
  HALPHY_MAX_PHYS = 2,
  HALPHY_BOARD_DATA_BYTES = 26328,   // 13164 u16 words
  HALPHY_BOARD_DATA_CHECKSUM = 0xffff,
  HALPHY_REGDB_COUNTRIES = 199,
  HALPHY_REGDB_DOMAIN_PAIRS = 75,
};

// One PHY handle: PHY id, its register block (window offset), id + 1, and
// the MAC hardware handle that drives it.
struct halphy_phy_handle {
  uint8_t phy_id;
  uint32_t regs;
  uint32_t id_plus_1;
  void* mac;
};
// The PHY handles: count, hardware-mode index (0 to 3), one handle per MAC.
struct halphy_phy_list_t {
  uint8_t count;
  uint32_t hw_mode;
  halphy_phy_handle phy[HALPHY_MAX_PHYS];
};
extern halphy_phy_list_t halphy_phy_list;
// Stores and applies the PHY's hardware (RF) mode, 0 to 3.
void halphy_SetHwMode(uint32_t mode);

// The regulatory tables: six table pointers (country, domain pair and four
// rule tables), the two counts and whether they came from the CTL board data.
struct halphy_regdb_tables_t {
  const void* table[6];
  uint16_t country_count;
  uint16_t pair_count;
  uint8_t from_ctl;
};
extern halphy_regdb_tables_t halphy_regdb_tables;

// PHY layer attach: zeroes the board-data context, installs the operation
// tables and builds halphy_phy_list.
void halphy_attach(const void* board_data);
void halphy_lock_phy(uint32_t phy_id);
void halphy_unlock_phy(uint32_t phy_id);

// The two 8-byte PHY-layer defaults from one configuration value.
void halphy_cfg_defaults_set(uint64_t value);
// PHY device operation 28: the per-PHY device initialisation.
void halphy_phy_device_init(uint32_t phy_id);
// The RF chip variant, chip id and revision word.
void halphy_rfa_GetChipInfo(uint32_t* variant, uint32_t* chip_id, uint32_t* revision);
// Whether the RF chip revision supports hardware feature `feature`.
bool halphy_rfa_IsHwFeatureSupported(uint32_t feature);
// Noise immunity of a PHY and its sleep callbacks.
void halphy_ani_Enable(uint32_t phy_id, uint32_t on);
void halphy_ani_RegisterSleepCallbacks(uint32_t phy_id, uint32_t on);
// The channel's noise-immunity (ANI) state of `mhz` on MAC `mac` as the
// device commands read it: true with the state (low 4 bits the level),
// false when the MAC has no PHY state or none for that channel.
bool halphy_ani_GetChanAniState(uint32_t mac, uint32_t mhz, uint32_t* state);
// Board-data rate power for the four arguments of the device's request.
uint32_t halphy_bdf_GetRatePower(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// The PHY crash-dump buffers.
void halphy_debug_device_DumpInit(void);
// The PHY reset device's restart pulse: sets bit 1 of the PHY activation
// register (bit 0 kept), waits, clears it.
void halphy_reset_device_PulsePhyRestart(halphy_phy_handle* phy);

// ---- transmit power, as the MAC's transmit power table reaches it ----
// The board data's transmit power of rate-table row `rix` (rt: the MAC's
// rate table): bits 0-3 of `flags` the chain mask (1, 2 or 3), bits 5-6 the
// bandwidth position; `tpc_class` the lookup's class.
int32_t halphy_bdf_GetRateTPC(halphy_phy_handle* phy, const void* rt, uint32_t rix, uint32_t flags,
                              uint32_t tpc_class);
// The maximum transmit power for the band of the current channel.
void halphy_SetBandTxPowerLimit(halphy_phy_handle* phy, uint32_t limit);
// The effective transmit and receive chain masks of PHY `phy_id`.
void halphy_reset_GetChainMasks(uint32_t phy_id, uint32_t* tx_mask, uint32_t* rx_mask);
// PHY device operation 23, the per-rate power hook of the rate series: false
// when the PHY layer has none; otherwise it may set *flag.
bool halphy_dev_rate_power_hook(halphy_phy_handle* phy, int32_t power, uint32_t rix, uint8_t* flag);
// ---- The PHY state and the reset steps the MAC reset runs ---------------------
// The PHY's channel record: the 20-byte channel the lower MAC hands down
// (primary and centre frequencies in MHz, the phy mode word, the 16-bit
// channel flags: bit 0 half rate, bit 1 quarter rate).
struct halphy_chan_rec {
  uint16_t mhz;
  uint16_t band_center_freq1;
  uint16_t band_center_freq2;
  uint16_t pad;
  uint32_t phy_mode;
  uint16_t flags;
  uint8_t max_power;
  uint8_t pad2;
  uint32_t reserved;
};
static_assert(sizeof(halphy_chan_rec) == 20, "the channel record is 20 bytes");
// The spectral-scan record the reset keeps: the 18 parameter bytes and
// whether the scan was configured and running.
struct halphy_spectral_rec {
  uint8_t params[18];
  uint8_t configured;
  uint8_t running;
};
// The lower MAC's send of a PHY-generated PPDU (pdev, the send record of
// its MAC): installed by the transmit attach under the PHY lock.
typedef uint32_t (*halphy_ppdu_send_fn)(void* pdev, void* send_rec);
// The per-PHY state the MAC hardware abstraction reads and writes.
struct halphy_phy_state_t {
  halphy_chan_rec chan;       // the current channel
  uint16_t chan_word[2];      // the two words after the channel record
  uint32_t tx_chainmask;
  uint32_t rx_chainmask;
  uint16_t chainmask_set;
  uint16_t pdev_chain_param[2];  // whalSetPdevChainParams' two values
  uint8_t pdev_chain_updated;
  uint8_t state_byte;         // whalSetPhyStateByte
  halphy_spectral_rec spectral;
  halphy_ppdu_send_fn ppdu_send;
  uint8_t imps;               // 1 while the PHY sleeps in idle power save
  uint16_t tx_power_limit_2g, tx_power_limit_5g;  // per-band transmit power limits
};
extern halphy_phy_state_t halphy_phy_state[HALPHY_MAX_PHYS];
// The global hook of the PHY-driven send (the lower MAC's handler).
extern halphy_ppdu_send_fn halphy_ppdu_send_hook;

// The reset steps (each under the PHY lock; Part order of the MAC reset).
// Copies the channel (null: keep the current one) into the PHY state and
// prepares the reset; may update *reset_cause.
void halphy_reset_UpdateResetParms(halphy_phy_handle* phy, const void* chan, uint32_t phy_arg, uint32_t flags,
                                   uint32_t* reset_cause);
void halphy_reset_ProgIniTables(halphy_phy_handle* phy, const halphy_chan_rec* chan, uint32_t reset_cause);
void halphy_reset_device_ProgChanFlags(halphy_phy_handle* phy, const halphy_chan_rec* chan);
void halphy_reset_ProgChannelSettings(halphy_phy_handle* phy, const halphy_chan_rec* chan, uint32_t flags,
                                      uint32_t reset_cause);
void halphy_reset_device_SetChannel(halphy_phy_handle* phy, const halphy_chan_rec* chan, uint32_t reset_cause);
void halphy_reset_CalibrateChannel(halphy_phy_handle* phy, uint32_t reset_cause, uint32_t phy_arg);
void halphy_ani_device_AniReset(halphy_phy_handle* phy, uint32_t flags, const halphy_chan_rec* chan,
                                uint32_t reset_cause);
// The complete PHY reset outside the MAC reset (flag 0 at sleep, 1 at wake).
uint32_t halphy_reset_DoReset(halphy_phy_handle* phy, const halphy_chan_rec* chan, uint32_t tx_mask,
                              uint32_t rx_mask, uint32_t flag);
void halphy_reset_EnableWlanAntSwitch(halphy_phy_handle* phy);
// Baseband watchdog operation 0 to 5 with its value.
void halphy_reset_device_BBConfigWDog(halphy_phy_handle* phy, uint32_t op, uint32_t value);
// Reads and clears the four baseband-watchdog status words (under the PHY lock).
void halphy_reset_device_GetBBWDogStatus(halphy_phy_handle* phy, uint32_t out[4]);
// Handles an RF-control bus error of RF-bus channel 0 or 1 (logs and clears its status).
void halphy_rfa_ctrl_device_ErrorHandler(uint32_t phy_id);
// The PHY's baseband-watchdog control registers (PHY block offsets).
enum : uint32_t { HALPHY_BB_WATCHDOG_CTRL_1 = 0x463f8, HALPHY_BB_WATCHDOG_CTRL_2 = 0x463fc };
// Spectral scan: configure, stop, start, and the parameters read back from
// the spectral registers (18 bytes).
void halphy_spectral_Configure(halphy_phy_handle* phy);
void halphy_spectral_Disable(halphy_phy_handle* phy);
void halphy_spectral_Start(halphy_phy_handle* phy);
void halphy_spectral_ReadParams(halphy_phy_handle* phy, uint8_t out[18]);
// Ranging: the receive-bandwidth code and one word of the channel dump.
uint32_t halphy_rtt_device_GetRxBw(halphy_phy_handle* phy);
uint32_t halphy_rtt_device_ReadChannelDumpChunk(halphy_phy_handle* phy, uint32_t chunk, uint32_t a, uint32_t b);

// ---- chain re-programming and board data of the channel change ------------------------
// Clears (0) or sets (1) the PHY activation bit of the PHY block at window
// offset `phy_regs`, then waits 20 microseconds.
void halphy_reset_device_SetPhyActive(uint32_t phy_regs, uint32_t on);
// Tunes the RF companion chip to `chan`.
void halphy_rfa_SetChannel(const halphy_chan_rec* chan, uint32_t tx_chain_cap, uint32_t primary_idx, uint32_t opt);
// The transmit chain-mask capability of the PHY.
uint32_t halphy_reset_GetTxChainMaskCap(halphy_phy_handle* phy);
// The index (0 to 7) of the primary 20-MHz channel within `chan`.
uint32_t halphy_reset_GetPrimaryChanIdx(const halphy_chan_rec* chan);
// Programs the per-chain receive configuration for `rx_mask`.
void halphy_reset_device_ProgChainRxCfg(halphy_phy_handle* phy, uint32_t rx_mask, uint32_t arg);
// Programs the CCA threshold from the board and calibration noise floors.
void halphy_reset_device_ProgramNfCcaThreshold(halphy_phy_handle* phy);

// 1 when register access is allowed and the power-status register shows the
// PHY clock of `phy_id` (0 or 1) enabled and not held; 0 otherwise.
uint32_t halphy_is_Pmm_Clk_Enabled(uint32_t phy_id);

// ---- spectral switches, link channels and the factory-test record -----------------
// Spectral scan reset, and the spectral control register (1 while register
// access is blocked).
void halphy_spectral_Reset(halphy_phy_handle* phy);
uint32_t halphy_spectral_ReadCtrl(halphy_phy_handle* phy);
// Sets (1) or clears (0) the spectral-scan enable bit of the PHY's spectral device.
void halphy_spectral_device_SetEnable(halphy_phy_handle* phy, uint32_t value);
// Adds (add = 1) or removes a channel (MHz) of the PHY's link-channel list.
void halphy_UpdateLinkChannel(halphy_phy_handle* phy, uint32_t channel, uint32_t add);
// The per-PHY factory-test record (76 bytes); word 0 holds the factory-test value.
struct halphy_tcmd_rec {
  uint32_t word[19];
};
static_assert(sizeof(halphy_tcmd_rec) == 76, "the factory-test record is 76 bytes");
extern halphy_tcmd_rec halphy_tcmd_recs[HALPHY_MAX_PHYS];
// ---- what the pdev parameters, statistics and helpers use of the PHY ------------------------
// Transmit power settings (bit 28 of the configuration a flag).
void halphy_SetTxPowerCfg(halphy_phy_handle* phy, uint32_t cfg);
void halphy_SetTxPowerLimit(halphy_phy_handle* phy, uint32_t limit);
// Noise-immunity settings of the device parameters: the command, the level
// and the two immunity setters (0 and 1) of pdev parameters 11 and 12.
void halphy_ani_device_Control(halphy_phy_handle* phy, uint32_t cmd);
void halphy_ani_device_SetImmunityLevel(halphy_phy_handle* phy, uint32_t level);
void halphy_ani_device_SetNoiseImmunity(halphy_phy_handle* phy, uint32_t which, uint32_t value);
// The PHY switch of pdev parameter 48.
void halphy_phy_device_SetSwitch(halphy_phy_handle* phy, uint32_t on);
// PHY statistics (ids 4, 11 and 18, kind 3) and the 16-bit PHY state value.
uint32_t halphy_phy_device_GetStat(halphy_phy_handle* phy, uint32_t id, uint32_t kind);
uint16_t halphy_phy_device_GetStateValue(halphy_phy_handle* phy);
// The PHY's operation table: slots 31 and 34 (null when absent).
typedef void (*halphy_op31_fn)(halphy_phy_handle* phy, int8_t value);
typedef uintptr_t (*halphy_op34_fn)(void* mac, uint32_t a, uint32_t b, uint32_t c);
halphy_op31_fn halphy_op_slot31(void);
halphy_op34_fn halphy_op_slot34(void);
// The chip parameter table: an 8-byte header, then four 112-byte
// hardware-mode entries {u32 mode word, u8 MAC count, pad, two 52-byte MAC
// sub-entries}.
enum : uint32_t {
  HALPHY_CHIP_PARAM_HDR_BYTES = 8,
  HALPHY_CHIP_PARAM_MODES = 4,
  HALPHY_CHIP_PARAM_MODE_BYTES = 112,
  HALPHY_CHIP_PARAM_MAC_BYTES = 52,
  HALPHY_CHIP_PARAM_BYTES = HALPHY_CHIP_PARAM_HDR_BYTES + HALPHY_CHIP_PARAM_MODES * HALPHY_CHIP_PARAM_MODE_BYTES,
};
const uint8_t* halphy_reset_GetChipParamTable(void);
// The PHY state's flag byte (bit 3: the RSSI is calibrated).
uint8_t halphy_phy_state_flags(uint32_t phy_id);
// Factory-test PHY operations (the lower MAC's dispatch holds the PHY lock):
// the transmit generator (a 16-bit value and two bytes), the test
// configuration (four bytes), the state-machine recorder's factory-test
// control, and the operations of dispatch codes 1 to 4, 6 and 7 (1 and 2
// take no argument, 3 and 6 one, 4 and 7 two).
void halphy_tcmd_device_ConfigTxGen(halphy_phy_handle* phy, uint16_t value, uint8_t b, uint8_t c);
void halphy_tcmd_device_ConfigTest(halphy_phy_handle* phy, uint8_t a, uint8_t b, uint8_t c, uint8_t d);
void halphy_smrecorder_device_TcmdCtrl(halphy_phy_handle* phy, uint32_t value);
void halphy_tcmd_device_Op(halphy_phy_handle* phy, uint32_t code, uint32_t a, uint32_t b);
// The PHY's notification target (the pdev's relay); null clears it.
typedef void (*halphy_notify_fn)(void* ctx, uint32_t arg, uint32_t value);
void halphy_set_notify_target(uint32_t phy_id, void* ctx, halphy_notify_fn fn);
// Raises a PHY notification to the target (as the PHY does on an event).
void halphy_notify(uint32_t phy_id, uint32_t arg, uint32_t value);

// ---- the board data the cold-boot calibration reads -----------------------------------------
// The board-data context's calibration-timing flag.
bool halphy_bdf_IsCalTimingEnabled(void);

// ---- the PHY's ranging device (each call under the PHY lock) ---------------------------------
void halphy_rtt_device_ForceCtrlBit2(halphy_phy_handle* phy);
void halphy_rtt_device_RestoreCtrlBit2(halphy_phy_handle* phy);
void halphy_rtt_device_PrepareCapture(halphy_phy_handle* phy);
// Fixes (fix 1) or releases the strongest receive chain at `chain`.
void halphy_rtt_device_ConfigStrongestRxChain(halphy_phy_handle* phy, uint32_t fix, uint32_t chain);
uint32_t halphy_rtt_device_RegRead(halphy_phy_handle* phy, uint32_t offset);
void halphy_rtt_device_RegWrite(halphy_phy_handle* phy, uint32_t offset, uint32_t value);
void halphy_rtt_device_SetCaptureMode(halphy_phy_handle* phy, uint32_t mode);
// Puts back bits 30 and 31 of the capture register as `saved_bits` holds them.
void halphy_rtt_device_RestoreCaptureCfg(halphy_phy_handle* phy, uint32_t saved_bits);
void halphy_rtt_device_RearmCapture(halphy_phy_handle* phy);
// Reads `len` words of part `part` of the channel dump from word `offset`.
void halphy_rtt_device_ReadChannelDump(halphy_phy_handle* phy, uint32_t* buf, uint32_t len, uint32_t part,
                                       uint32_t offset);

// ---- PHY accessibility, and what the watchdog, RF-control and accessibility
// checks need of the MAC hardware abstraction and of the platform ----------------------------
// 1 when PHY `phy_id`'s registers can be read: the core out of reset and
// awake, its MAC's power manager awake (or waking with its wake-up enabled),
// the PHY's clock enabled; 0 otherwise and while register access is refused.
uint32_t halphy_device_IsPhyAccessible(uint32_t phy_id);
// The MAC's power-manager state (15 bits) and its WMAC power state, as the
// MAC hardware abstraction gives them (whal_pmm_get_mac_state,
// whal_wmac_get_state), by MAC id.
uint32_t halphy_whal_pmm_get_mac_state(uint32_t mac_id);
uint32_t halphy_whal_wmac_get_state(uint32_t mac_id);
// The platform's WLAN SW_CTRL GPIO read (1 when `level` was read) and its
// PMIC status log (platform_read_sw_ctrl_gpio, platform_log_pmic_status).
uint32_t halphy_plat_read_sw_ctrl_gpio(uint32_t* level);
void halphy_plat_log_pmic_status(void);

// ---- what the chip's board-data components need of the PHY attach, the RF
// companion chip binding, the board-data layer and the calibration database ------------------
// The hardware-mode lock (a whole hardware-mode switch).
void halphy_lock_hwmode(void);
void halphy_unlock_hwmode(void);
// RF config operations 8 and 12 (the first argument when the slot is empty).
uint32_t halphy_rfa_config_Op8(uint32_t arg);
uint32_t halphy_rfa_config_Op12(uint32_t arg);
// The RF chip variant code (efuse operation 4; 0 when empty); `revision`
// gets the revision word.
uint32_t halphy_rfa_efuse_GetChipVariant(uint32_t* revision);
// Efuse operation 6: the chain's reference thermal sensor code, reference
// temperature (degrees C plus 40) and sensor slope; false when the chip's
// efuse table has no such operation.
bool halphy_rfa_efuse_Op6(uint8_t chain, uint8_t* code, uint8_t* temperature, uint8_t* slope);
// Efuse operation 7: makes the efuse contents available as an image; false
// when the chip's efuse table has no such operation.
bool halphy_rfa_efuse_Op7(void);
// The board-data context's CTL group byte of the band (0xE0: none); its
// upper nibble is the CTL domain group.
uint8_t halphy_bdf_GetCtlGroupByte(uint32_t is_2g);
// The calibration database's `curTemp` of `chain` minus its `tempOffset`.
int16_t halphy_caldb_GetChainTempDelta(uint32_t chain);
// ---- board data: what the board-data layer calls of the other PHY files ------------------------
// (declared here until their owners' headers exist)
// One OTP byte (efuse slot 8) and the OTP address of a band's calibration rows (efuse slot 11).
uint32_t halphy_rfa_efuse_ReadByte(uint32_t address);
uint32_t halphy_rfa_efuse_FindOtpCalSlot(uint32_t band, uint32_t arg);
// true on the SoCs of group A.
bool halphy_device_IsSocDevGroupA(void);
// Copies the phy's capability block of the current hardware mode into its state.
void halphy_reset_device_InitDevCaps(halphy_phy_handle* phy);
// The writable chip parameter tables (default, or group A) that the board-data
// initialisation edits: 4 x 112 bytes after an 8-byte header, per mode m the
// words {mode id, phy mask} at m x 112 and the phy blocks at 8 + m x 112 + 52 x phy.
uint8_t* halphy_reset_ChipParamTableRw(uint32_t group_a);
// The platform's host download record of a file type (20 bytes: data address,
// received length at byte 12, validity marker at byte 17), null when none.
const uint8_t* platform_get_download_rec(uint32_t file_type);
// The platform's 6-byte MAC address (all zeros when the host gave none).
const uint8_t* platform_get_mac_addr(void);
// ---- the phy count a test asks for ---------------------------------------------------------------
// The product attaches one phy and the chip fix-ups settle on one; a test of
// the two-MAC flows sets 2 here before the start (0: the product's count). It
// lives in the persistent area, so a restart keeps it.
extern uint8_t halphy_test_phy_count;

#include "halphy/halphy_bdf.h"
