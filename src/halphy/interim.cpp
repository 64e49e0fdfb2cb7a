// Interim definitions of the PHY layer, until it lands: each does the least
// its callers rely on and records its call for the tests (interim.h).
#include "halphy/interim.h"

#include <string.h>

#include "halphy/halphy_api.h"
#include "hwio.h"
#include "os/wlan_data.h"
#include "os/whal_reg_write.h"
#include "rfa/rfa_api.h"

// ---- PHY attach, locks, board data and device set-up

WLAN_DATA interim_halphy_knobs interim_halphy = {0};
WLAN_BSS interim_halphy_counts interim_halphy_calls;
WLAN_PERSIST uint8_t halphy_test_phy_count;
WLAN_BSS halphy_phy_list_t halphy_phy_list;

namespace {
constexpr uint32_t kPhyRegs[HALPHY_MAX_PHYS] = {0x300000, 0x380000};
}  // namespace

// Stands in for the PHY layer attach: the PHY list with one PHY, or the
// count a test asks for.
void halphy_attach(const void*) {
  ++interim_halphy_calls.attach;
  halphy_bdf_ctx = {};
  g_halphy_bdf_ctx = &halphy_bdf_ctx;
  g_halphy_bdf_ops = &halphy_bdf_ops;
  halphy_bdf_sar_index[0] = halphy_bdf_sar_index[1] = HALPHY_BDF_SAR_INDEX_NONE;
  halphy_phy_list = {};
  const uint32_t want = halphy_test_phy_count ? halphy_test_phy_count : 1u;
  const uint32_t n = want > HALPHY_MAX_PHYS ? HALPHY_MAX_PHYS : want;
  halphy_phy_list.count = (uint8_t)n;
  halphy_phy_list.hw_mode = interim_halphy.hw_mode;
  for (uint32_t i = 0; i < HALPHY_MAX_PHYS; ++i) halphy_phy_list.phy[i] = {(uint8_t)i, kPhyRegs[i], i + 1, nullptr};
}
// Stands in for the PHY locks: the callers serialise on their thread.
void halphy_lock_phy(uint32_t) {}
void halphy_unlock_phy(uint32_t) {}
// Stands in for the PHY-layer defaults: nothing to keep yet.
void halphy_cfg_defaults_set(uint64_t) {}
// Stands in for the per-PHY device initialisation: counted.
void halphy_phy_device_init(uint32_t) { ++interim_halphy_calls.device_init; }
// Stands in for the RF chip information: the RF driver's cached chip id,
// variant and revision 0.
void halphy_rfa_GetChipInfo(uint32_t* variant, uint32_t* chip_id, uint32_t* revision) {
  if (variant) *variant = 0;
  if (chip_id) *chip_id = halphy_rfa_config_device_GetChipId();
  if (revision) *revision = 0;
}
// Stands in for the RF chip feature check: unsupported.
bool halphy_rfa_IsHwFeatureSupported(uint32_t) { return false; }
// Stands in for noise immunity: counted.
void halphy_ani_Enable(uint32_t, uint32_t) { ++interim_halphy_calls.ani_enable; }
void halphy_ani_RegisterSleepCallbacks(uint32_t, uint32_t) {}
// Stands in for the PHY crash-dump buffers: counted.
void halphy_debug_device_DumpInit(void) { ++interim_halphy_calls.dump_init; }

// ---- Board-data rate power and channel noise-immunity state

// Stands in for the board-data rate power: a value derived from the arguments.
uint32_t halphy_bdf_GetRatePower(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return (a + b + c + d) & 0xff; }
// Stands in for the ANI state: level (MHz / 5) mod 8 on 5 GHz channels of
// MAC 0 with 0x10 above it (only the low 4 bits are the level), none on 2.4 GHz.
bool halphy_ani_GetChanAniState(uint32_t mac, uint32_t mhz, uint32_t* state) {
  if (mac != 0 || mhz < 5000) return false;
  *state = 0x10 | ((mhz / 5) % 8);
  return true;
}

// ---- Hardware mode

WLAN_BSS uint32_t interim_halphy_set_hw_modes;

// Stands in for the PHY's hardware mode: stored in the PHY list, counted.
void halphy_SetHwMode(uint32_t mode) {
  ++interim_halphy_set_hw_modes;
  halphy_phy_list.hw_mode = mode;
}

// ---- Reset steps, chain masks, baseband watchdog set-up, spectral scan and ranging reads

WLAN_BSS halphy_phy_state_t halphy_phy_state[HALPHY_MAX_PHYS];
WLAN_BSS interim_halphy_reset_log_t interim_halphy_reset_log;

namespace {
void record(uint32_t code, const halphy_phy_handle* phy, uint32_t a = 0, uint32_t b = 0) {
  interim_halphy_reset_log_t& l = interim_halphy_reset_log;
  if (l.count < INTERIM_HALPHY_RESET_LOG_MAX) l.call[l.count] = {code, phy ? phy->phy_id : 0xffu, a, b};
  ++l.count;
}
halphy_phy_state_t& state(const halphy_phy_handle* phy) { return halphy_phy_state[phy->phy_id & 1]; }
}  // namespace

// Stands in for the reset-parameter preparation: the channel copied, the cause kept.
void halphy_reset_UpdateResetParms(halphy_phy_handle* phy, const void* chan, uint32_t phy_arg, uint32_t flags,
                                   uint32_t* reset_cause) {
  if (chan) memcpy(&state(phy).chan, chan, sizeof(halphy_chan_rec));
  record(INTERIM_HALPHY_UPDATE_RESET_PARMS, phy, phy_arg, flags);
  (void)reset_cause;
}
// Stand in for the PHY's programming steps of the reset: recorded.
void halphy_reset_ProgIniTables(halphy_phy_handle* phy, const halphy_chan_rec*, uint32_t cause) {
  record(INTERIM_HALPHY_PROG_INI_TABLES, phy, cause);
}
void halphy_reset_device_ProgChanFlags(halphy_phy_handle* phy, const halphy_chan_rec*) {
  record(INTERIM_HALPHY_PROG_CHAN_FLAGS, phy);
}
void halphy_reset_ProgChannelSettings(halphy_phy_handle* phy, const halphy_chan_rec*, uint32_t flags, uint32_t cause) {
  record(INTERIM_HALPHY_PROG_CHANNEL_SETTINGS, phy, flags, cause);
}
void halphy_reset_device_SetChannel(halphy_phy_handle* phy, const halphy_chan_rec*, uint32_t cause) {
  record(INTERIM_HALPHY_SET_CHANNEL, phy, cause);
}
void halphy_reset_CalibrateChannel(halphy_phy_handle* phy, uint32_t cause, uint32_t arg) {
  record(INTERIM_HALPHY_CALIBRATE_CHANNEL, phy, cause, arg);
}
void halphy_ani_device_AniReset(halphy_phy_handle* phy, uint32_t flags, const halphy_chan_rec*, uint32_t cause) {
  record(INTERIM_HALPHY_ANI_RESET, phy, flags, cause);
}
// Stands in for the complete PHY reset: recorded, success.
uint32_t halphy_reset_DoReset(halphy_phy_handle* phy, const halphy_chan_rec*, uint32_t tx, uint32_t rx, uint32_t) {
  record(INTERIM_HALPHY_DO_RESET, phy, tx, rx);
  return 1;
}
// Stands in for the effective chain masks: the state's masks, both chains when unset.
void halphy_reset_GetChainMasks(uint32_t phy_id, uint32_t* tx_mask, uint32_t* rx_mask) {
  const halphy_phy_state_t& s = halphy_phy_state[phy_id & 1];
  *tx_mask = s.tx_chainmask ? s.tx_chainmask : 3;
  *rx_mask = s.rx_chainmask ? s.rx_chainmask : 3;
}
// Stands in for the antenna switch: recorded.
void halphy_reset_EnableWlanAntSwitch(halphy_phy_handle* phy) { record(INTERIM_HALPHY_ANT_SWITCH, phy); }
// Stand in for spectral scan: recorded; the parameters read back are zero.
void halphy_spectral_Configure(halphy_phy_handle* phy) { record(INTERIM_HALPHY_SPECTRAL_CONFIGURE, phy); }
void halphy_spectral_Disable(halphy_phy_handle* phy) { record(INTERIM_HALPHY_SPECTRAL_DISABLE, phy); }
void halphy_spectral_Start(halphy_phy_handle* phy) { record(INTERIM_HALPHY_SPECTRAL_START, phy); }
void halphy_spectral_ReadParams(halphy_phy_handle*, uint8_t out[18]) { memset(out, 0, 18); }
// Stand in for the ranging reads: 20 MHz and zero words.
uint32_t halphy_rtt_device_GetRxBw(halphy_phy_handle*) { return 0; }
uint32_t halphy_rtt_device_ReadChannelDumpChunk(halphy_phy_handle*, uint32_t, uint32_t, uint32_t) { return 0; }

// ---- PHY restart pulse

WLAN_BSS uint32_t interim_halphy_phy_restarts[2];

// Stands in for the PHY restart pulse: counted per PHY.
void halphy_reset_device_PulsePhyRestart(halphy_phy_handle* phy) { ++interim_halphy_phy_restarts[phy->phy_id & 1]; }

// ---- Chain re-programming steps and board-data operations 45, 59 and 63

WLAN_BSS interim_halphy_chan_state interim_halphy_chan;

// Stand in for the PHY activation, the RF tuning and the receive set-up: counted.
void halphy_reset_device_SetPhyActive(uint32_t, uint32_t on) {
  ++interim_halphy_chan.phy_active_writes;
  interim_halphy_chan.phy_active = on;
}
void halphy_rfa_SetChannel(const halphy_chan_rec*, uint32_t, uint32_t, uint32_t) { ++interim_halphy_chan.rfa_tunes; }
// Stands in for the chain capability: two chains.
uint32_t halphy_reset_GetTxChainMaskCap(halphy_phy_handle*) { return 3; }
// Stands in for the primary index: the primary's 20-MHz position below
// centre 1, counted from the lowest 20-MHz channel of the phy mode's width.
uint32_t halphy_reset_GetPrimaryChanIdx(const halphy_chan_rec* c) {
  const uint32_t width = c->phy_mode < 32 && (0x12c0u >> c->phy_mode & 1) ? 40 : c->phy_mode < 32 && (0xe400u >> c->phy_mode & 1) ? 80 : 20;
  const int32_t low = (int32_t)c->band_center_freq1 - (int32_t)width / 2 + 10;
  const int32_t idx = ((int32_t)c->mhz - low) / 20;
  return idx < 0 ? 0 : idx > 7 ? 7 : (uint32_t)idx;
}
void halphy_reset_device_ProgChainRxCfg(halphy_phy_handle*, uint32_t, uint32_t) { ++interim_halphy_chan.rx_cfgs; }
void halphy_reset_device_ProgramNfCcaThreshold(halphy_phy_handle*) { ++interim_halphy_chan.cca_programs; }

// ---- Transmit power, noise immunity, statistics, chip parameters and notifications

WLAN_BSS interim_halphy_pdevsvc_state interim_halphy_pdevsvc;
WLAN_BSS interim_halphy_notify_target interim_halphy_notify[HALPHY_MAX_PHYS];

namespace {
uint32_t phy_of(const halphy_phy_handle* phy) { return phy ? phy->phy_id % HALPHY_MAX_PHYS : 0; }

// The chip's hardware modes: mode 0 one MAC on both bands with two chains,
// mode 1 (DBS) MAC 0 on 5 GHz and MAC 1 on 2.4 GHz with one chain each;
// modes 2 and 3 absent. Table words by the 52-byte sub-entry's layout.
struct chip_mac {
  uint32_t w0, w1, w2, w3, w4, w5, w6;
  uint16_t mask_a, mask_b;   // u16 14 and 15
  uint32_t w8, w9, w10, w11, w12;
};
static_assert(sizeof(chip_mac) == HALPHY_CHIP_PARAM_MAC_BYTES, "a MAC sub-entry is 52 bytes");
constexpr chip_mac chip_mac_entry(uint32_t bands, uint16_t mask) {
  // LDPC, STBC 1 both ways, SU beamformer and beamformee with HT flag 1,
  // chain masks 2.4 GHz (word 6) and 5 GHz (u16 14, 15), the bands, 80 MHz,
  // HT and VHT, 1 sounding dimension.
  const uint16_t m2 = (bands & 2) ? mask : 0, m5 = (bands & 1) ? mask : 0;
  return chip_mac{1, 0, 1, 1, 0x3, 0, (uint32_t)m2 | (uint32_t)m2 << 16, m5, m5, bands, 2, 0x1f, 0, 0};
}
struct chip_mode {
  uint32_t mode;
  uint8_t mac_count;
  uint8_t pad[3];
  chip_mac mac[2];
};
static_assert(sizeof(chip_mode) == HALPHY_CHIP_PARAM_MODE_BYTES, "a mode entry is 112 bytes");
struct chip_table {
  uint32_t hdr[2];
  chip_mode mode[HALPHY_CHIP_PARAM_MODES];
};
static_assert(sizeof(chip_table) == HALPHY_CHIP_PARAM_BYTES, "the chip parameter table");
constexpr chip_table kChipTable = [] {
  chip_table t{};
  t.hdr[1] = 1;
  for (uint32_t m = 0; m < HALPHY_CHIP_PARAM_MODES; ++m) t.mode[m].mode = m;
  t.mode[0].mac_count = 1;
  t.mode[0].mac[0] = chip_mac_entry(0x3, 0x3);
  t.mode[1].mac_count = 2;
  t.mode[1].mac[0] = chip_mac_entry(0x1, 0x1);
  t.mode[1].mac[1] = chip_mac_entry(0x2, 0x1);
  return t;
}();
}  // namespace

// Stand in for the transmit power settings: recorded.
void halphy_SetTxPowerCfg(halphy_phy_handle* phy, uint32_t cfg) {
  interim_halphy_pdevsvc.tx_power_cfg[phy_of(phy)] = cfg;
  ++interim_halphy_pdevsvc.tx_power_cfg_calls[phy_of(phy)];
}
void halphy_SetTxPowerLimit(halphy_phy_handle* phy, uint32_t limit) {
  interim_halphy_pdevsvc.tx_power_limit[phy_of(phy)] = limit;
}
// Stand in for the noise-immunity settings: recorded.
void halphy_ani_device_Control(halphy_phy_handle* phy, uint32_t cmd) {
  interim_halphy_pdevsvc.ani_control[phy_of(phy)] = cmd;
}
void halphy_ani_device_SetImmunityLevel(halphy_phy_handle* phy, uint32_t level) {
  interim_halphy_pdevsvc.ani_level[phy_of(phy)] = level;
}
void halphy_ani_device_SetNoiseImmunity(halphy_phy_handle* phy, uint32_t which, uint32_t value) {
  interim_halphy_pdevsvc.noise_immunity[phy_of(phy)][which & 1] = value;
}
// Stands in for the PHY switch: recorded.
void halphy_phy_device_SetSwitch(halphy_phy_handle* phy, uint32_t on) { interim_halphy_pdevsvc.phy_switch[phy_of(phy)] = on; }
// Stand in for the PHY statistics: the knobs.
uint32_t halphy_phy_device_GetStat(halphy_phy_handle* phy, uint32_t id, uint32_t) {
  return interim_halphy_pdevsvc.stat[phy_of(phy)][id % 32];
}
uint16_t halphy_phy_device_GetStateValue(halphy_phy_handle* phy) { return interim_halphy_pdevsvc.state_value[phy_of(phy)]; }
// Stand in for the PHY operation table: both slots empty.
halphy_op31_fn halphy_op_slot31(void) { return nullptr; }
halphy_op34_fn halphy_op_slot34(void) { return nullptr; }
// Stands in for the chip parameter table: the two-mode table above (a knob
// may change the MAC counts).
const uint8_t* halphy_reset_GetChipParamTable(void) {
  static_assert(sizeof kChipTable == HALPHY_CHIP_PARAM_BYTES);
  WLAN_BSS static chip_table t;
  t = kChipTable;
  for (uint32_t m = 0; m < HALPHY_CHIP_PARAM_MODES; ++m)
    if (interim_halphy_pdevsvc.chip_table_mac_count[m]) t.mode[m].mac_count = interim_halphy_pdevsvc.chip_table_mac_count[m];
  return reinterpret_cast<const uint8_t*>(&t);
}
uint8_t halphy_phy_state_flags(uint32_t phy_id) { return interim_halphy_pdevsvc.state_flags[phy_id % HALPHY_MAX_PHYS]; }
// Stand in for the PHY's notification target.
void halphy_set_notify_target(uint32_t phy_id, void* ctx, halphy_notify_fn fn) {
  interim_halphy_notify[phy_id % HALPHY_MAX_PHYS] = {ctx, fn};
}
void halphy_notify(uint32_t phy_id, uint32_t arg, uint32_t value) {
  const interim_halphy_notify_target& t = interim_halphy_notify[phy_id % HALPHY_MAX_PHYS];
  if (t.fn) t.fn(t.ctx, arg, value);
}

// ---- Transmit-power services of the rate power table

WLAN_BSS interim_halphy_tpc_knobs interim_halphy_tpc;

namespace {
constexpr int32_t kDefaultRatePower = 20;
}

// Stands in for the board data's rate power: the knob's answer, else 20.
int32_t halphy_bdf_GetRateTPC(halphy_phy_handle*, const void*, uint32_t rix, uint32_t flags, uint32_t tpc_class) {
  return interim_halphy_tpc.rate_tpc ? interim_halphy_tpc.rate_tpc(rix, flags, tpc_class) : kDefaultRatePower;
}
// Stands in for the band power limit: recorded per PHY.
void halphy_SetBandTxPowerLimit(halphy_phy_handle* phy, uint32_t limit) {
  ++interim_halphy_tpc.band_limit_calls;
  if (phy) interim_halphy_tpc.band_limit[phy->phy_id & 1] = limit;
}
// Stands in for PHY device operation 23: absent.
bool halphy_dev_rate_power_hook(halphy_phy_handle*, int32_t, uint32_t, uint8_t*) { return false; }

// ---- Calibration board data and ranging device

WLAN_BSS interim_halphy_pstat_state interim_halphy_pstat;

namespace {
uint32_t phy_index(const halphy_phy_handle* phy) {
  for (uint32_t i = 0; i < HALPHY_MAX_PHYS; ++i)
    if (phy == &halphy_phy_list.phy[i]) return i;
  return 0;
}
}  // namespace

// Stands in for the board-data context's timing flag: the knob.
bool halphy_bdf_IsCalTimingEnabled(void) { return interim_halphy_pstat.cal_timing != 0; }

// Stand in for the ranging device: recorded per PHY; the capture register
// and the other PHY registers are words of the interim's own.
void halphy_rtt_device_ForceCtrlBit2(halphy_phy_handle* phy) { interim_halphy_pstat.ctrl_bit2_forced[phy_index(phy)] = 1; }
void halphy_rtt_device_RestoreCtrlBit2(halphy_phy_handle* phy) {
  interim_halphy_pstat.ctrl_bit2_forced[phy_index(phy)] = 0;
}
void halphy_rtt_device_PrepareCapture(halphy_phy_handle* phy) { ++interim_halphy_pstat.prepared_captures[phy_index(phy)]; }
void halphy_rtt_device_ConfigStrongestRxChain(halphy_phy_handle* phy, uint32_t fix, uint32_t chain) {
  interim_halphy_pstat.strongest_fix[phy_index(phy)] = fix;
  interim_halphy_pstat.strongest_chain[phy_index(phy)] = chain;
}
uint32_t halphy_rtt_device_RegRead(halphy_phy_handle* phy, uint32_t offset) {
  return offset < INTERIM_HALPHY_RTT_PHY_REGS ? interim_halphy_pstat.regs[phy_index(phy)][offset / 4] : 0;
}
void halphy_rtt_device_RegWrite(halphy_phy_handle* phy, uint32_t offset, uint32_t value) {
  if (offset < INTERIM_HALPHY_RTT_PHY_REGS) interim_halphy_pstat.regs[phy_index(phy)][offset / 4] = value;
}
void halphy_rtt_device_SetCaptureMode(halphy_phy_handle* phy, uint32_t mode) {
  interim_halphy_pstat.capture_mode[phy_index(phy)] = mode;
}
void halphy_rtt_device_RestoreCaptureCfg(halphy_phy_handle* phy, uint32_t saved_bits) {
  constexpr uint32_t kCaptureReg = 0x2280, kBits = 0xc0000000u;
  uint32_t& r = interim_halphy_pstat.regs[phy_index(phy)][kCaptureReg / 4];
  r = (r & ~kBits) | (saved_bits & kBits);
}
void halphy_rtt_device_RearmCapture(halphy_phy_handle* phy) { ++interim_halphy_pstat.rearms[phy_index(phy)]; }
void halphy_rtt_device_ReadChannelDump(halphy_phy_handle* phy, uint32_t* buf, uint32_t len, uint32_t part,
                                       uint32_t offset) {
  for (uint32_t i = 0; i < len; ++i) buf[i] = halphy_rtt_device_ReadChannelDumpChunk(phy, offset + i, part, 0);
}

// ---- Factory test

WLAN_BSS interim_halphy_rest_state interim_halphy_rest;

namespace {
void tcmd(uint32_t fn, const halphy_phy_handle* phy, uint32_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  interim_halphy_rest_state& s = interim_halphy_rest;
  ++s.tcmd_calls;
  s.tcmd_fn = fn;
  s.tcmd_phy = phy ? phy->phy_id : 0xff;
  s.tcmd_code = code;
  s.tcmd_args[0] = a;
  s.tcmd_args[1] = b;
  s.tcmd_args[2] = c;
  s.tcmd_args[3] = d;
}
}  // namespace

// Stands in for the PHY's transmit generator set-up.
void halphy_tcmd_device_ConfigTxGen(halphy_phy_handle* phy, uint16_t value, uint8_t b, uint8_t c) {
  tcmd(INTERIM_HALPHY_TCMD_TXGEN, phy, 0, value, b, c, 0);
}
// Stands in for the PHY's factory-test configuration.
void halphy_tcmd_device_ConfigTest(halphy_phy_handle* phy, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  tcmd(INTERIM_HALPHY_TCMD_TEST, phy, 8, a, b, c, d);
}
// Stands in for the state-machine recorder's factory-test control.
void halphy_smrecorder_device_TcmdCtrl(halphy_phy_handle* phy, uint32_t value) {
  tcmd(INTERIM_HALPHY_TCMD_SMREC, phy, 5, value, 0, 0, 0);
}
// Stands in for the PHY's other factory-test operations.
void halphy_tcmd_device_Op(halphy_phy_handle* phy, uint32_t code, uint32_t a, uint32_t b) {
  tcmd(INTERIM_HALPHY_TCMD_OP, phy, code, a, b, 0, 0);
}

// ---- Spectral switches, link channels and factory-test records

WLAN_BSS interim_halphy_spectral_state interim_halphy_spectral;
WLAN_BSS halphy_tcmd_rec halphy_tcmd_recs[HALPHY_MAX_PHYS];

// Stand in for the spectral device: counted, the control register is the knob.
void halphy_spectral_Reset(halphy_phy_handle*) { ++interim_halphy_spectral.resets; }
uint32_t halphy_spectral_ReadCtrl(halphy_phy_handle*) { return interim_halphy_spectral.ctrl; }
void halphy_spectral_device_SetEnable(halphy_phy_handle*, uint32_t value) {
  ++interim_halphy_spectral.set_enables;
  interim_halphy_spectral.last_enable = value;
}
// Stands in for the link-channel list: the last update kept.
void halphy_UpdateLinkChannel(halphy_phy_handle*, uint32_t channel, uint32_t add) {
  ++interim_halphy_spectral.link_updates;
  interim_halphy_spectral.last_link_chan = channel;
  interim_halphy_spectral.last_link_add = add;
}

// ---- What the accessibility and RF-control checks need of the MAC hardware
// abstraction and the platform

WLAN_DATA interim_halphy_whal_state interim_halphy_whal = {{1, 1}, 0};

// Stands in for the MAC hardware abstraction's power-manager state: the
// MAC's PMM status register (bits 0-14).
uint32_t halphy_whal_pmm_get_mac_state(uint32_t mac_id) {
  constexpr uint32_t kPmmStatus[2] = {0x2f0814, 0x2f0844}, kStateMask = 0x7fff, kBlocked = 0x3eef;
  if (mac_id > 1) return 0;
  return whal_reg_access_allowed() ? hwio_read32(wlan_hwio_base + kPmmStatus[mac_id]) & kStateMask : kBlocked;
}
// Stands in for the MAC hardware abstraction's WMAC state: the knob.
uint32_t halphy_whal_wmac_get_state(uint32_t mac_id) { return interim_halphy_whal.wmac_state[mac_id & 1]; }
// Stand in for the platform's SW_CTRL GPIO (not read) and PMIC log (counted).
uint32_t halphy_plat_read_sw_ctrl_gpio(uint32_t*) { return 0; }
void halphy_plat_log_pmic_status(void) { ++interim_halphy_whal.pmic_logs; }

// ---- What the chip's board-data components need of the PHY attach, the RF
// chip binding, the board-data layer and the calibration database

WLAN_BSS interim_halphy_chipbdf_state interim_halphy_chipbdf;

// Stand in for the hardware-mode lock: the callers serialise on their thread.
void halphy_lock_hwmode(void) {}
void halphy_unlock_hwmode(void) {}
// Stand in for RF config operations 8 and 12: counted, the empty slot's value.
uint32_t halphy_rfa_config_Op8(uint32_t arg) {
  ++interim_halphy_chipbdf.op8_calls;
  interim_halphy_chipbdf.op8_arg = arg;
  return arg;
}
uint32_t halphy_rfa_config_Op12(uint32_t arg) {
  ++interim_halphy_chipbdf.op12_calls;
  return arg;
}
// Stands in for the efuse chip variant: the knob.
uint32_t halphy_rfa_efuse_GetChipVariant(uint32_t* revision) {
  if (revision) *revision = 0;
  return interim_halphy_chipbdf.variant;
}
// Stands in for efuse operation 6: the knob's values by chain, when present.
bool halphy_rfa_efuse_Op6(uint8_t chain, uint8_t* code, uint8_t* temperature, uint8_t* slope) {
  if (!interim_halphy_chipbdf.therm_present) return false;
  const uint32_t c = chain & 1;
  *code = interim_halphy_chipbdf.therm_code[c];
  *temperature = interim_halphy_chipbdf.therm_temp[c];
  *slope = interim_halphy_chipbdf.therm_slope[c];
  return true;
}
// Stands in for efuse operation 7: absent, counted.
bool halphy_rfa_efuse_Op7(void) {
  ++interim_halphy_chipbdf.op7_calls;
  return false;
}
// Stands in for the context's CTL group bytes: the knob.
uint8_t halphy_bdf_GetCtlGroupByte(uint32_t is_2g) { return interim_halphy_chipbdf.ctl_group[is_2g ? 1 : 0]; }
// Stands in for the calibration database's temperatures: the knob.
int16_t halphy_caldb_GetChainTempDelta(uint32_t chain) { return interim_halphy_chipbdf.temp_delta[chain & 1]; }

// ---- What the board-data layer calls of the other PHY files and the platform

WLAN_BSS interim_halphy_bdf_state interim_halphy_bdf;
WLAN_BSS uint8_t interim_halphy_chip_param_tables[2][HALPHY_CHIP_PARAM_BYTES];

// Stand in for the OTP reads: the knob's calibration-row address by band
// (0: none), and each OTP byte the low byte of its address plus 1.
uint32_t halphy_rfa_efuse_FindOtpCalSlot(uint32_t band, uint32_t) { return interim_halphy_bdf.otp_slot[band & 1]; }
uint32_t halphy_rfa_efuse_ReadByte(uint32_t address) { return (address + 1) & 0xff; }
// Stands in for the SoC group test: the knob.
bool halphy_device_IsSocDevGroupA(void) { return interim_halphy_bdf.group_a != 0; }
// Stands in for the capability copy: counted per PHY.
void halphy_reset_device_InitDevCaps(halphy_phy_handle* phy) { ++interim_halphy_bdf.init_dev_caps[phy->phy_id & 1]; }
// Stands in for the writable chip parameter tables: zeroed buffers of the
// interim's own, in the chip table's layout, that a test fills.
uint8_t* halphy_reset_ChipParamTableRw(uint32_t group_a) { return interim_halphy_chip_param_tables[group_a ? 1 : 0]; }
// Stand in for the platform's download record and MAC address: the knobs.
const uint8_t* platform_get_download_rec(uint32_t file_type) {
  return file_type == HALPHY_BDF_DL_TYPE_REG && interim_halphy_bdf.reg_rec_set ? interim_halphy_bdf.reg_rec : nullptr;
}
const uint8_t* platform_get_mac_addr(void) { return interim_halphy_bdf.plat_mac; }
