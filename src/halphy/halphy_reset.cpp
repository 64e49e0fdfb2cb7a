// The PHY reset sequence: the steps that the MAC reset and the WAL's
// channel change run in their fixed orders (parameter update, channel
// settings, channel calibration), the combined sleep/wake re-initialisation,
// the primary-channel and chain-mask queries, the transmit-power setters,
// the link (home) channels with their result tables, and the periodic
// calibration check of each phy.
//
// Register work is the chip's (kelvra_*) and the initial-value tables'
// (iniAg_device); everything here keeps its state in halphy_phy_state.
#include <string.h>

#include "halphy/cal/halphy_cal.h"
#include "halphy/chip/iniAg_device.h"
#include "halphy/chip/kelvra_phy.h"
#include "halphy/chip/kelvra_spurMit.h"
#include "halphy/halphy_ani.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "halphy/halphy_rfa.h"
#include "halphy/halphy_whal.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "rfa/rfa_api.h"

// One value shared by both phys. DoReset sets it to wake or sleep while it runs and puts it back
// to none at the end; GetChainMasks and the calibration pass read it in between to pick chains and
// calling context.
WLAN_BSS uint8_t halphy_reset_kind;
// A nonzero entry makes GetChainMasks work from the band's chain capability instead of the masks
// stored in the phy state.
WLAN_BSS uint32_t halphy_cal_mode_flag[HALPHY_MAX_PHYS];
WLAN_BSS uint8_t halphy_cur_phy_mode[HALPHY_MAX_PHYS];
// Guards the periodic check timer of each phy: a start while the entry is 1 returns at once, so a
// countdown already under way is not restarted.
WLAN_BSS uint8_t halphy_periodic_running[HALPHY_MAX_PHYS];
WLAN_BSS uint32_t halphy_periodic_last_ms;

namespace {

constexpr const char kResetFile[] = "halphy_reset";

enum : uint32_t {
  // The masks hold one bit per PHY mode number. 0xc751 has bits 0, 4, 6, 8, 9, 10, 14 and 15 set,
  // so mode 10 is 5 GHz. Mode 2 is in neither band mask, which is why UpdateResetParms folds it to
  // mode 1 before its band check.
  MODES_5G = 0xc751,
  MODES_2G = 0x38aa,
  MODES_20 = 0x93f,
  MODES_40 = 0x12c0,
  MODES_80 = 0x2400,
  MODES_160 = 0xc000,
  PHY_MODE_11A = 0,
  PHY_MODE_11G_ALIAS_1 = 1,
  PHY_MODE_11G_ALIAS_2 = 2,
  PHY_MODE_11G_ALIAS_3 = 3,
  PHY_MODE_4019_5G = 4,
  PHY_MODE_4019_2G = 5,
  PHY_MODE_160 = 14,
  PHY_MODE_80_80 = 15,
  // Lies just past the highest bit used in the mode masks, so this value belongs to no band and no
  // bandwidth group. Stored in mode_chan it matches no real mode.
  PHY_MODE_NONE = 16,
  CHAN_FLAG_HALF = 1u << 0,
  CHAN_FLAG_QUARTER = 1u << 1,
  CHAN_FLAG_HOME = 1u << 3,
  CHAN_FLAG_REQ = 1u << 9,
  REQUEST_FLAG_REQ = 1u << 1,
  // When this bit is set on entry to UpdateResetParms, band and bandwidth changes are reported in
  // bits 5 and 8; otherwise they go to bits 17 and 18.
  RESET_FLAG_WAL = 1u << 4,
  RESET_FLAG_BAND_WAL = 1u << 5,
  RESET_FLAG_BW_WAL = 1u << 8,
  RESET_FLAG_FAST = 0x10000,
  RESET_FLAG_BAND = 1u << 17,
  RESET_FLAG_BW = 1u << 18,
  RESET_KIND_NONE = 0,
  RESET_KIND_WAKE = 1,
  RESET_KIND_SLEEP = 2,
  BAND_CAPS_5G = 1,
  BAND_CAPS_2G = 2,
  CHIP_VARIANT_HW_MODE_FIX = 11,
  CAL_CTX_MISSION = 1,
  CAL_CTX_OFF_HOME = 2,
  CAL_CTX_PERIODIC = 4,
  CAL_CTX_WAKE = 5,
  CAL_CTX_SLEEP = 6,
  CAL_CTX_REQ = 8,
  TEMP_RECAL_COLD = 0,
  TEMP_RECAL_MISSION = 1,
  TEMP_RECAL_PERIODIC = 2,
  DPD_BAND_QUERY = 13,
  CAL_LIST_MAX = 4,
  // Ends the calibration list. It fits the 16-bit mhz field, and CAL_LIST_MAX leaves room for
  // three channels plus this end entry.
  CAL_LIST_END = 0xffff,
  PERIODIC_US = 20000000,
  PERIODIC_RATE_MS = 9999,
  SLEEP_EVENT_SLEEP = 0,
  SLEEP_EVENT_WAKE = 3,
  POWER_NO_LIMIT = 63,
  POWER_CLAMP_MAX = 127,
  TX_POWER_CFG_FLAG_SHIFT = 26,
  TX_POWER_CFG_FLAG_MASK = 4,
  TX_POWER_CFG_MASK = 0xffff,
  MHZ_5G_LIMIT_FLOOR = 4799,
  BOARD_BYTE_WAKE = 62,
  DEFAULT_NOISE_FLOOR = (uint32_t)-96,
};

// The range test comes first because shifting a 32-bit value by 32 or more is undefined in C++.
bool in_modes(uint32_t mask, uint32_t mode) { return mode < 32 && (mask >> mode & 1); }
bool is_5g(uint32_t mode) { return in_modes(MODES_5G, mode); }
// Masking the id keeps the index at 0 or 1, so phy 1 gets entry 1 and an id of 2 would land on
// entry 0.
halphy_phy_state_t& state_of(const halphy_phy_handle* phy) { return halphy_phy_state[phy->phy_id & 1]; }
bool is_4019() { return halphy_rfa_config_device_GetChipId() == RFA_CHIP_4019; }

}  // namespace

// ---- small queries ------------------------------------------------------------------------------

uint32_t halphy_reset_BwClass(const halphy_channel* c) {
  // The half and quarter flags win over the mode: a mode 10 channel with the half flag gives class
  // 6, not 2. Any mode outside the 40, 80 and 160 MHz groups falls through to 0.
  if (c->flags & CHAN_FLAG_HALF) return 6;
  if (c->flags & CHAN_FLAG_QUARTER) return 5;
  const uint32_t m = c->phy_mode;
  if (in_modes(MODES_40, m)) return 1;
  if (in_modes(MODES_80, m)) return 2;
  if (in_modes(MODES_160, m)) return 3;
  return 0;
}

// Gives the position of the primary 20 MHz channel around the centre: 0 to 3 upwards above it, 4
// to 7 upwards below it. An offset that is not listed, such as 0 on a plain 20 MHz channel, gives
// 0.
uint32_t halphy_reset_GetPrimaryChanIdx(const halphy_channel* chan) {
  const int32_t d = (int32_t)chan->mhz - (int32_t)chan->band_center_freq1;
  if (chan->phy_mode == PHY_MODE_160 || chan->phy_mode == PHY_MODE_80_80) {
    // In these two modes the offset is taken from the centre of an 80 MHz half, and 4 is added
    // when that half is the lower one. Primary 5180 with centres 5210 and 5290 has offset -30, so
    // 0 + 4 = 4, the same index the table below gives for -70 from 5250.
    const uint32_t idx = d == -10 ? 1u : d == 10 ? 2u : d == 30 ? 3u : 0u;
    return idx + (chan->band_center_freq1 < chan->band_center_freq2 ? 4u : 0u);
  }
  switch (d) {
    case 10: return 0;
    case 30: return 1;
    case 50: return 2;
    case 70: return 3;
    case -70: return 4;
    case -50: return 5;
    case -30: return 6;
    case -10: return 7;
    default: return 0;
  }
}

uint32_t halphy_reset_GetBandTxChainMask(uint32_t phy_id) {
  const halphy_phy_state_t& s = halphy_phy_state[phy_id & 1];
  // The band is that of the stored current channel, so the answer changes as soon as cur_chan
  // does. A mode in neither band mask gets the 2.4 GHz capability.
  return is_5g(s.cur_chan.phy_mode) ? s.dev_caps.tx_chainmask_5g : s.dev_caps.tx_chainmask_2g;
}
uint32_t halphy_reset_GetBandRxChainMask(uint32_t phy_id) {
  const halphy_phy_state_t& s = halphy_phy_state[phy_id & 1];
  return is_5g(s.cur_chan.phy_mode) ? s.dev_caps.rx_chainmask_5g : s.dev_caps.rx_chainmask_2g;
}

void halphy_reset_GetChainMasks(uint32_t phy_id, uint32_t* tx_mask, uint32_t* rx_mask) {
  const uint32_t id = phy_id & 1;
  const halphy_phy_state_t& s = halphy_phy_state[id];
  const uint32_t tx_cap = halphy_reset_GetBandTxChainMask(id), rx_cap = halphy_reset_GetBandRxChainMask(id);
  uint32_t tx = s.tx_chainmask, rx = s.rx_chainmask;
  // In calibration mode the chains of the band are used, except while the
  // phy goes to sleep or the channel asks for its own receive chains.
  // A phy that has no chains in the current hardware mode (the mode is the
  // host's choice) reads zero masks there rather than ending the firmware.
  if (halphy_cal_mode_flag[id] && halphy_reset_kind != RESET_KIND_SLEEP && !(s.cur_chan.flags & CHAN_FLAG_REQ)) {
    tx = tx_cap;
    rx = rx_cap;
    if (tx == 0 || rx == 0) WLAN_MSG(MSG_LEGACY_ERROR, "GetChainMasks: phy %u has no chains (tx 0x%x rx 0x%x)", id, tx, rx);
  } else if (tx == 0 || rx == 0) {
    // Outside the calibration case a zero stored mask is fatal. DoReset keeps such masks out of
    // the state by falling back to the stored pair when it is handed a zero.
    cmnos_assert(kResetFile, "halphy_reset_GetChainMasks", __LINE__);
  }
  *tx_mask = tx & tx_cap;
  *rx_mask = rx & rx_cap;
}

// The checks run from narrowest to widest: the single-chain devices answer 1 whatever the hardware
// mode, hardware mode 0 answers 3, and the remaining cases use the capability of the current band.
uint32_t halphy_reset_GetTxChainMaskCap(halphy_phy_handle* phy) {
  const uint32_t chip = halphy_rfa_config_device_GetChipId();
  if (halphy_device_IsSocDevGroupA() || chip == RFA_CHIP_4002 || chip == RFA_CHIP_4007) return 1;
  if (halphy_phy_list.hw_mode == 0) return 3;
  return halphy_reset_GetBandTxChainMask(phy->phy_id);
}

// ---- parameter update and result table ------------------------------------------------------

void halphy_reset_SelectFcsTable(uint32_t phy_id, const halphy_channel* chan, uint32_t match) {
  halphy_phy_state_t& s = halphy_phy_state[phy_id & 1];
  if (!match) {
    // A channel that is not a home channel is never recorded in fcs_chan. It borrows table 1 when
    // slot 0 is taken, so the table of the first home channel stays as it is, and uses table 0
    // otherwise.
    s.fcs_table = s.fcs_chan[0] ? 1 : 0;
    return;
  }
  const uint16_t f = chan->band_center_freq1;
  if (s.fcs_chan[0] == f) {
    s.fcs_table = 0;
  } else if (s.fcs_chan[1] == f) {
    s.fcs_table = 1;
  } else {
    // Slot 0 is filled once and then kept; later new channels replace slot 1. With slots {5210,
    // 0}, channel 5775 takes slot 1, and a following 5530 overwrites it there while 5210 stays in
    // slot 0.
    const uint8_t slot = s.fcs_chan[0] == 0 ? 0 : 1;
    s.fcs_chan[slot] = f;
    s.fcs_table = slot;
  }
}

// Brings the phy state in line with the requested channel and reports what changed through
// reset_flags. A null chan keeps the current channel, but the home flag, request flag, mode record
// and FCS table are still worked out again.
void halphy_reset_UpdateResetParms(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t request, uint32_t init,
                                   uint32_t* reset_flags, uint32_t* is_home) {
  const uint32_t id = phy->phy_id;
  halphy_lock_phy(id);
  halphy_phy_state_t& s = state_of(phy);
  // The chip variant that has each phy in its own hardware mode.
  if (halphy_rfa_efuse_GetChipVariant(0) == CHIP_VARIANT_HW_MODE_FIX) {
    const uint32_t m = halphy_phy_list.hw_mode;
    if (id == 0 && (m == 1 || m == 3)) halphy_SetHwMode(0);
    else if (id == 1 && (m == 0 || m == 1)) halphy_SetHwMode(3);
  }
  // Receive control bit 27.
  halphy_reset_device_SetRxCtrlBit27(id, (uint32_t)phy->phy_regs, s.rx_ctrl_bit27);
  // The channel of the reset.
  uint32_t flags = *reset_flags;
  // Changes gather in the local copy, because the tests of bit 4 further down need *reset_flags as
  // the caller passed it.
  if (chan) {
    if (chan->phy_mode == PHY_MODE_NONE) cmnos_assert(kResetFile, "halphy_reset_UpdateResetParms", __LINE__);
    halphy_channel c = *chan;
    // On this chip the centre is forced to the primary frequency and modes above 5 collapse into
    // one mode per band: mode 10 becomes 4 and mode 13 becomes 5. This happens before the
    // comparisons below, so they see the folded mode.
    if (is_4019()) {
      c.band_center_freq1 = c.mhz;
      c.flags &= (uint16_t)~CHAN_FLAG_REQ;
      if (c.phy_mode > PHY_MODE_4019_2G) c.phy_mode = is_5g(c.phy_mode) ? PHY_MODE_4019_5G : PHY_MODE_4019_2G;
    }
    const bool wal = *reset_flags & RESET_FLAG_WAL;
    // Both comparisons must run before cur_chan is overwritten; afterwards old and new would be
    // equal and no change would be reported.
    if (is_5g(c.phy_mode) != is_5g(s.cur_chan.phy_mode)) flags |= wal ? RESET_FLAG_BAND_WAL : RESET_FLAG_BAND;
    if (halphy_reset_BwClass(&c) != halphy_reset_BwClass(&s.cur_chan)) flags |= wal ? RESET_FLAG_BW_WAL : RESET_FLAG_BW;
    s.cur_chan = c;
  }
  // The home channel.
  halphy_channel& cur = s.cur_chan;
  uint32_t home = 0;
  // Empty link slots hold 0, so without the test for a nonzero centre a channel with centre 0
  // would match an empty slot and count as home.
  if (cur.band_center_freq1 != 0 &&
      (cur.band_center_freq1 == s.link_chan_mhz[0] || cur.band_center_freq1 == s.link_chan_mhz[1])) {
    s.home_chan_mhz = cur.band_center_freq1;
    cur.flags |= CHAN_FLAG_HOME;
    home = 1;
  } else {
    cur.flags &= (uint16_t)~CHAN_FLAG_HOME;
  }
  // The request flag (never on the 4019).
  cur.flags = (uint16_t)((cur.flags & ~CHAN_FLAG_REQ) | (request & REQUEST_FLAG_REQ ? CHAN_FLAG_REQ : 0u));
  if (is_4019()) cur.flags &= (uint16_t)~CHAN_FLAG_REQ;
  // Log and fold the 11g mode aliases.
  WLAN_MSG(MSG_LEGACY_HIGH, "halphy_reset_UpdateResetParms, chan = %d ORIGINAL_PHY_MODE_DETECT %d \n", cur.mhz,
           cur.phy_mode);
  uint32_t mode = cur.phy_mode;
  // Only the local copy is folded. The band check needs it, since mode 2 has no bit in the 2.4 GHz
  // mask and would be refused, while cur_chan keeps the mode it was given.
  if (mode == PHY_MODE_11G_ALIAS_2 || mode == PHY_MODE_11G_ALIAS_3) mode = PHY_MODE_11G_ALIAS_1;
  if (id > 1)
    WLAN_MSG(MSG_LEGACY_ERROR, "ERROR: phyId is grater than 1, phyId = 0x%x", id);
  else
    halphy_cur_phy_mode[id] = (uint8_t)mode;
  // The band capability of the phy. The hardware mode and the channel
  // come from the host, so a phy without a band in this mode, or a mode
  // outside its bands, is logged and the reset goes on rather than ending
  // the firmware.
  const uint32_t caps = s.dev_caps.band_caps;
  bool ok = false;
  // A capability of exactly 1 or 2 limits the phy to one band, any other nonzero value accepts
  // every mode, and 0 accepts none.
  if (caps == BAND_CAPS_5G) ok = in_modes(MODES_5G, mode);
  else if (caps == BAND_CAPS_2G) ok = in_modes(MODES_2G, mode);
  else if (caps != 0) ok = true;
  if (!ok)
    WLAN_MSG(MSG_LEGACY_ERROR, "UpdateResetParms: phy %u band caps %u refuse mode %u", id, caps, mode);
  // Awake, with the state defaults on an init.
  s.awake = 1;
  if (init & 1) halphy_InitPhyStateDefaults(&s);
  // A full reset (bit 4 on entry) runs the PHY mode sequence again, even on
  // the mode it last ran for.
  if (*reset_flags & RESET_FLAG_WAL) s.mode_chan.phy_mode = PHY_MODE_NONE;
  // Select the FCS table and return the flags.
  halphy_reset_SelectFcsTable(id, &cur, home);
  *reset_flags = flags;
  if (is_home) *is_home = home;
  halphy_unlock_phy(id);
}

// ---- channel settings -------------------------------------------------------------------------

void halphy_reset_ProgBwClass(halphy_phy_handle* phy, const halphy_channel* chan) {
  halphy_reset_device_SetBwClass(phy, halphy_reset_BwClass(chan));
}

// Programs the hardware for cur_chan and refreshes the recorded transmit power on the way. The phy
// lock is taken step by step here, also when the caller already holds it, as the calibration pass
// does, so each lock call needs its matching unlock.
void halphy_reset_ProgChannelSettings(halphy_phy_handle* phy, const halphy_channel* cur_chan, uint32_t init,
                                      uint32_t reset_flags) {
  const uint32_t id = phy->phy_id;
  halphy_phy_state_t& s = state_of(phy);
  halphy_lock_phy(id);
  halphy_reset_device_ConfigPhyModeFlag(phy);
  halphy_unlock_phy(id);
  halphy_reset_device_SetPrimaryChan(phy, cur_chan);
  halphy_lock_phy(id);
  halphy_reset_device_ProgChanFlags(phy, cur_chan);
  halphy_unlock_phy(id);
  halphy_reset_ProgBwClass(phy, cur_chan);
  halphy_reset_device_ApplyChainMask(phy);
  halphy_tpc_device_SetChannelTpc(phy, cur_chan, reset_flags, 1);
  halphy_lock_phy(id);
  const uint32_t limit = is_5g(cur_chan->phy_mode) ? s.tx_power_limit_5g : s.tx_power_limit_2g;
  // The smaller of the channel's own maximum and the limit of its band is used: a maximum of 20
  // with a limit of 17 gives 17.
  const uint32_t power = cur_chan->max_power < limit ? cur_chan->max_power : limit;
  halphy_bdf_SetTransmitPower(phy, cur_chan, power, &s.tx_power, 0, s.tx_power_cfg, reset_flags);
  WLAN_MSG(MSG_LEGACY_HIGH, "ProgChannelSettings: power %u limit %u tx_power %u", power, limit, s.tx_power);
  halphy_unlock_phy(id);
  halphy_spurMit_device_SetSpurMitigationOfdm_Cck(phy, cur_chan, 1);
  halphy_lock_phy(id);
  halphy_phy_ProgDeltaSlope(phy, init, cur_chan, reset_flags);
  halphy_unlock_phy(id);
}

// ---- calibration pass ---------------------------------------------------------------------------

namespace {
struct cal_entry {
  uint16_t mhz, c1, c2;
  // Nonzero means the initial tables, the channel settings and the channel itself are programmed
  // again before this entry is calibrated.
  uint8_t reprogram;
};
// A slot without a callback is skipped. The listener gets the address of the live cur_chan, not a
// copy, so it sees the channel as it stands at the time of the call.
void notify(halphy_phy_handle* phy, uint32_t slot, uint32_t reset_flags) {
  halphy_phy_state_t& s = state_of(phy);
  if (s.notify_fn[slot]) s.notify_fn[slot](phy, (uintptr_t)&s.cur_chan, reset_flags);
}
}  // namespace

// Works out the calling context, builds the list of channels, runs the calibration state machine
// on each, then returns to idle. It writes to cur_chan while it runs, so the order of the list
// matters.
void halphy_cal_device_CalibrateChannel(halphy_phy_handle* phy, uint32_t reset_flags, uint32_t is_home) {
  const uint32_t id = phy->phy_id;
  halphy_phy_state_t& s = state_of(phy);
  halphy_channel& cur = s.cur_chan;
  // Tell the listeners a calibration starts.
  notify(phy, HALPHY_NOTIFY_CAL_PRE, reset_flags);
  // The DPD valid mask in mission and factory-test mode.
  const uint8_t dm = plat_get_driver_mode();
  const bool dpd = halphy_paprd_IsEnabledForBand(id, DPD_BAND_QUERY) != 0;
  if ((dm == PLAT_DRIVER_MODE_MISSION || dm == PLAT_DRIVER_MODE_FTM) && dpd) halphy_caldb_InitDpdValidMask(phy);
  // The calling context.
  uint32_t ctx = halphy_cal_calling_context;
  const bool req = cur.flags & CHAN_FLAG_REQ;
  // In cold-boot calibration the context that was already set is kept; the factory-test and
  // mission branches replace it.
  if (dm == PLAT_DRIVER_MODE_COLD_BOOT_CAL) {
    if (ctx == HALPHY_CAL_CTX_NORMAL) halphy_caldb_CheckTempRecal(phy, TEMP_RECAL_COLD);
  } else if (dm == PLAT_DRIVER_MODE_FTM) {
    ctx = req ? CAL_CTX_REQ : CAL_CTX_MISSION;
  } else if (dm == PLAT_DRIVER_MODE_MISSION) {
    // The first match wins. A wake on a channel that is not home therefore gets the off-home
    // context, not the wake one, and a request outranks even a sleep. Home means exactly 1 here.
    if (req) ctx = CAL_CTX_REQ;
    else if (halphy_reset_kind == RESET_KIND_SLEEP) ctx = CAL_CTX_SLEEP;
    else if (is_home != 1) ctx = CAL_CTX_OFF_HOME;
    else if (halphy_reset_kind == RESET_KIND_WAKE) ctx = CAL_CTX_WAKE;
    else ctx = CAL_CTX_MISSION;
  }
  halphy_cal_calling_context = ctx;
  if (ctx == CAL_CTX_MISSION || ctx == CAL_CTX_WAKE) halphy_caldb_CheckTempRecal(phy, TEMP_RECAL_MISSION);
  // The channels to calibrate: a 160 MHz channel in hardware mode 0 is
  // calibrated on each 80 MHz half, then on itself.
  cal_entry list[CAL_LIST_MAX];
  uint32_t n = 0;
  const bool wide = cur.phy_mode == PHY_MODE_160 || cur.phy_mode == PHY_MODE_80_80;
  if (wide && halphy_phy_list.hw_mode == 0 &&
      (ctx == HALPHY_CAL_CTX_NORMAL || ctx == CAL_CTX_MISSION || ctx == CAL_CTX_WAKE)) {
    // The values are copied into the list up front because cur is rewritten inside the loop. With
    // primary 5180 and centres 5210 and 5290 the entries tune to 5210, 5290 and 5180.
    list[n++] = {cur.band_center_freq1, cur.band_center_freq1, cur.band_center_freq2, 1};
    list[n++] = {cur.band_center_freq2, cur.band_center_freq1, cur.band_center_freq2, 1};
    // The primary channel has to come last: this entry puts cur.mhz back to its starting value and
    // leaves the hardware programmed for the real channel.
    list[n++] = {cur.mhz, cur.band_center_freq1, cur.band_center_freq2, 1};
  } else {
    list[n++] = {cur.mhz, cur.band_center_freq1, cur.band_center_freq2, 0};
  }
  list[n] = {CAL_LIST_END, 0, 0, 0};
  // Copy the missing entries.
  halphy_caldb_CopyMissingEntries();
  // Calibrate each channel of the list.
  for (uint32_t i = 0; list[i].mhz != CAL_LIST_END; ++i) {
    cur.mhz = list[i].mhz;
    cur.band_center_freq1 = list[i].c1;
    cur.band_center_freq2 = list[i].c2;
    WLAN_MSG(MSG_LEGACY_HIGH, "CalibrateChannel: entry %u mhz %u", i, cur.mhz);
    if (list[i].reprogram) {
      halphy_lock_phy(id);
      halphy_reset_ProgIniTables(phy, &cur, reset_flags);
      halphy_reset_ProgChannelSettings(phy, &cur, 1, reset_flags);
      halphy_reset_device_SetChannel(phy, &cur, reset_flags);
      // Taken after ProgChannelSettings, which has just worked out tx_power for this entry.
      if (is_home) s.home_tx_power = s.tx_power;
      halphy_unlock_phy(id);
    }
    halphy_lock_phy(id);
    halphy_cal_device_EnterCalMode(phy);
    halphy_unlock_phy(id);
    // In mission mode only the plain mission context prepares the masks; wake, sleep, off-home and
    // requested runs go straight to the state machine. The DPD mask is set up again for each list
    // entry, besides the one time before the loop.
    if (dm == PLAT_DRIVER_MODE_FTM || (dm == PLAT_DRIVER_MODE_MISSION && ctx == CAL_CTX_MISSION)) {
      halphy_caldb_PrepareBwCalMasks(phy);
      if (dm == PLAT_DRIVER_MODE_MISSION && dpd) halphy_caldb_InitDpdValidMask(phy);
    }
    halphy_cal_sm_Run(phy, ctx);
    halphy_lock_phy(id);
    halphy_cal_device_ExitCalMode(phy, is_home);
    halphy_unlock_phy(id);
  }
  // Back to idle: thresholds, periodic check, and the listeners told.
  halphy_cal_calling_context = HALPHY_CAL_CTX_IDLE;
  halphy_reset_ProgramNfCcaThreshold(phy);
  // Has no effect when the check is already running. It also runs during a sleep
  // re-initialisation, which is why DoReset calls PeriodicCheckCtrl after the calibration.
  halphy_reset_StartPeriodicCheck(phy);
  notify(phy, HALPHY_NOTIFY_CAL_POST, reset_flags);
}

// Brackets the calibration with the board's register overrides, phase 0 before and phase 1 after,
// all under the global lock. Both calls see the same channel because the calibration list ends on
// the primary channel.
void halphy_reset_CalibrateChannel(halphy_phy_handle* phy, uint32_t reset_flags, uint32_t is_home) {
  halphy_lock_global();
  halphy_phy_state_t& s = state_of(phy);
  halphy_bdf_ApplyRegOverrides(phy, 0, &s.cur_chan);
  halphy_cal_device_CalibrateChannel(phy, reset_flags, is_home);
  halphy_bdf_ApplyRegOverrides(phy, 1, &s.cur_chan);
  halphy_unlock_global();
}

// ---- noise floor ----------------------------------------------------------------------------------

void halphy_reset_ProgramNfCcaThreshold(halphy_phy_handle* phy) {
  halphy_lock_global();
  halphy_reset_device_ProgramNfCcaThreshold(phy);
  halphy_unlock_global();
}
int16_t halphy_GetChainNoiseFloor(halphy_phy_handle* phy, uint32_t chain) {
  halphy_lock_global();
  const int16_t nf = halphy_phy_device_GetChainNoiseFloor(phy, chain);
  halphy_unlock_global();
  return nf;
}
int16_t halphy_GetNoiseFloor(halphy_phy_handle* phy) { return halphy_phy_device_GetNoiseFloor(phy); }
// The enum is unsigned, so -96 is stored as 0xffffffa0. Going through int32_t brings back the
// negative value before it is narrowed to 16 bits.
int16_t halphy_GetDefaultNoiseFloor(void) { return (int16_t)(int32_t)DEFAULT_NOISE_FLOOR; }

// ---- sleep and wake re-initialisation -------------------------------------------------------

void halphy_reset_DoReset(halphy_phy_handle* phy, const halphy_channel* chan, uint16_t tx_mask, uint16_t rx_mask,
                          uint32_t wake) {
  if (!phy || !chan) {
    WLAN_MSG(MSG_LEGACY_ERROR, "DoReset: no phy or channel (wake %u)", wake);
    return;
  }
  const uint32_t id = phy->phy_id;
  halphy_lock_phy(id);
  halphy_phy_state_t& s = state_of(phy);
  halphy_channel& cur = s.cur_chan;
  // Log the request.
  halphy_reset_kind = RESET_KIND_NONE;
  WLAN_MSG(MSG_LEGACY_HIGH, "DoReset: wake %u tx 0x%x rx 0x%x", wake, tx_mask, rx_mask);
  WLAN_MSG(MSG_LEGACY_HIGH, "DoReset: new %u mode %u, current %u", chan->mhz, chan->phy_mode, cur.mhz);
  // Refuse zero chain masks; note a mask change.
  bool mask_change = false;
  if (tx_mask == 0 || rx_mask == 0) {
    // A recipe without chains keeps the phy's masks.
    WLAN_MSG(MSG_LEGACY_ERROR, "DoReset: zero mask (tx 0x%x rx 0x%x) refused", tx_mask, rx_mask);
    // One zero mask is enough to drop both, so a new tx mask is never paired with an old rx mask.
    // The comparison that follows then finds no change.
    tx_mask = s.tx_chainmask;
    rx_mask = s.rx_chainmask;
  }
  if (tx_mask != s.tx_chainmask || rx_mask != s.rx_chainmask) {
    s.tx_chainmask = tx_mask;
    s.rx_chainmask = rx_mask;
    s.chainmask_changed = 1;
    mask_change = true;
  }
  // Back up or restore the LDO registers.
  halphy_rfa_config_device_BackupRestoreLdoRegs(wake);
  // The receive mask; a wake sets up the RF.
  uint32_t rx_use = rx_mask;
  if (wake) {
    halphy_rfa_config_Op12(0);
    halphy_rfa_config_Op8(halphy_bdf_image() ? halphy_bdf_image()[BOARD_BYTE_WAKE] : 0u);
    halphy_rfa_config_Op9();
    // The capability is read for the band still held in cur_chan, as the new channel is copied
    // further down. With a mask of 0x1 and a capability of 0x3 the RF is set up with 0x3, while
    // the stored rx_chainmask stays 0x1.
    const uint32_t cap = halphy_reset_GetBandRxChainMask(id);
    if (cap != rx_mask) {
      WLAN_MSG(MSG_LEGACY_HIGH, "DoReset: rx capability 0x%x replaces rx mask 0x%x", cap, rx_mask);
      mask_change = true;
      rx_use = cap;
    }
  }
  // The reset flags.
  uint32_t flags = RESET_FLAG_FAST;
  // Compared while cur still holds the old channel; the result decides on the ANI reset near the
  // end.
  if (halphy_reset_BwClass(chan) != halphy_reset_BwClass(&cur)) flags |= RESET_FLAG_BW;
  if (wake) {
    halphy_ini_ForgetApplied();
    // Must be set before the calibration below, which picks its wake or sleep context from it, and
    // before any GetChainMasks call that depends on it.
    halphy_reset_kind = RESET_KIND_WAKE;
  } else {
    halphy_reset_kind = RESET_KIND_SLEEP;
  }
  // Whether the channel and mode stay the same.
  const bool mode_changed = chan->phy_mode != cur.phy_mode;
  // Saved before cur.flags is replaced, so that a change of the request flag can still be detected
  // after the RF channel is set.
  const uint16_t old_flags = cur.flags;
  const bool same = chan->mhz == cur.mhz && chan->band_center_freq1 == cur.band_center_freq1 &&
                    chan->band_center_freq2 == cur.band_center_freq2 && !mode_changed && !mask_change;
  if (same) {
    // On an unchanged channel the tables are applied only for new flags or for a wake. A sleep
    // with identical flags skips them.
    if (chan->flags != cur.flags) {
      cur.flags = chan->flags;
      halphy_ini_ApplyChannel(phy, &cur, rx_mask, rx_use);
    } else if (wake) {
      halphy_ini_ApplyChannel(phy, &cur, rx_mask, rx_use);
    }
  } else {
    cur.mhz = chan->mhz;
    cur.band_center_freq1 = chan->band_center_freq1;
    cur.band_center_freq2 = chan->band_center_freq2;
    cur.phy_mode = chan->phy_mode;
    // The home flag is taken from the caller here, unlike in UpdateResetParms, which derives it
    // from the link channels.
    cur.flags = chan->flags;
    halphy_ini_ApplyChannel(phy, &cur, rx_mask, rx_use);
    if (mode_changed) {
      halphy_reset_device_SetPrimaryChan(phy, &cur);
      halphy_reset_ProgBwClass(phy, &cur);
    }
    if (cur.phy_mode != PHY_MODE_11G_ALIAS_2) halphy_phy_device_SetDeltaSlope(phy, &cur);
    if (mask_change) halphy_reset_device_ApplyChainMask(phy);
  }
  // On a wake, the PHY mode flag.
  if (wake) {
    halphy_lock_phy(id);
    halphy_reset_device_ConfigPhyModeFlag(phy);
    halphy_unlock_phy(id);
  } else if ((cur.flags & CHAN_FLAG_HOME) && s.fcs_table == 1) {
    // Selecting with a match moves the channel to table 0 if slot 0 holds its centre frequency or
    // is empty. Otherwise table 1 stays in use.
    halphy_reset_SelectFcsTable(id, &cur, 1);
    halphy_reset_device_ConfigPhyModeFlag(phy);
    WLAN_MSG(MSG_LEGACY_HIGH, "Attempted remap to FCS table 0, table is use now is %d", s.fcs_table);
  }
  // Antenna switch log and spur mitigation.
  halphy_rfa_fem_ctrl_device_LogAntSwitchMode();
  halphy_spurMit_device_SetSpurMitigationOfdm_Cck(phy, &cur, 1);
  // Run the mode sequence when needed.
  if (wake || (cur.flags & CHAN_FLAG_REQ) || mode_changed) {
    // Clearing the remembered mode makes the sequence run even when the phy is already in that
    // mode.
    s.mode_chan.phy_mode = PHY_MODE_NONE;
    halphy_reset_device_RunModeSequence(phy, &cur);
  }
  // A wake clears no RX DC-offset state here: the DC-offset run keeps none
  // of its own between runs (each run rewrites its working records, and
  // the calibration run clears its flags at its start).
  // Set the RF channel.
  const uint32_t req = cur.flags & CHAN_FLAG_REQ ? 1u : 0u;
  halphy_rfa_SetChannel(&cur, rx_use, halphy_reset_GetPrimaryChanIdx(&cur), req);
  // The XOR keeps just the bits that differ. Old flags 0x200 and new flags 0x208 differ only in
  // the home bit, so the receive configuration is left alone.
  if ((old_flags ^ cur.flags) & CHAN_FLAG_REQ) {
    halphy_lock_phy(id);
    halphy_reset_device_ProgChainRxCfg(phy, rx_use, req);
    halphy_unlock_phy(id);
  }
  if (flags & RESET_FLAG_BW) {
    halphy_lock_phy(id);
    halphy_ani_device_AniReset(phy, 2, &cur, flags);
    halphy_unlock_phy(id);
  }
  // Calibrate, retention, periodic check and sleep callbacks.
  halphy_reset_CalibrateChannel(phy, flags, cur.flags & CHAN_FLAG_HOME ? 1u : 0u);
  halphy_reset_device_RetentionSetChannel(phy, chan, tx_mask, (uint16_t)rx_use, wake);
  // Has to follow the calibration, which starts the periodic check by itself; on a sleep this call
  // is what can stop it again.
  halphy_reset_PeriodicCheckCtrl(phy, wake);
  halphy_ani_RegisterSleepCallbacks(phy, HALPHY_ANI_SLEEP_CB_PHY);
  // Without this, later calibrations would still be treated as part of a wake or sleep.
  halphy_reset_kind = RESET_KIND_NONE;
  halphy_unlock_phy(id);
}

// ---- transmit power ---------------------------------------------------------------------------------

namespace {
// A 16-bit limit of 0 to 127 is clamped to the no-limit value 63; larger
// values are kept as they are.
uint16_t clamp_limit(uint32_t limit) {
  const uint16_t v = (uint16_t)limit;
  return v <= POWER_CLAMP_MAX && v > POWER_NO_LIMIT ? (uint16_t)POWER_NO_LIMIT : v;
}
// Callers hold the phy lock, since this reads the limits and rewrites tx_power and possibly
// home_tx_power.
void apply_band_limit(halphy_phy_handle* phy, uint32_t use_5g) {
  halphy_phy_state_t& s = state_of(phy);
  const uint32_t limit = use_5g ? s.tx_power_limit_5g : s.tx_power_limit_2g;
  const uint32_t power = s.cur_chan.max_power < limit ? s.cur_chan.max_power : limit;
  halphy_ApplyTransmitPower(phy, &s.cur_chan, power, &s.tx_power, s.tx_power_cfg_flag, s.tx_power_cfg);
  if (s.cur_chan.mhz == s.home_chan_mhz) s.home_tx_power = s.tx_power;
  WLAN_MSG(MSG_LEGACY_HIGH, "tx power: limit %u power %u tx_power %u", limit, power, s.tx_power);
}
}  // namespace

void halphy_ApplyTransmitPower(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t power,
                               uint16_t* power_record, uint8_t cfg_flag, uint32_t cfg) {
  halphy_bdf_SetTransmitPower(phy, chan, power, power_record, cfg_flag, cfg, RESET_FLAG_FAST);
}

void halphy_SetBandTxPowerLimit(halphy_phy_handle* phy, int32_t limit) {
  halphy_lock_phy(phy->phy_id);
  halphy_phy_state_t& s = state_of(phy);
  // The band is judged by frequency here, with 4800 and up counting as 5 GHz. Only the limit of
  // that band changes; the other band keeps its own.
  const bool band_5g = s.cur_chan.mhz > MHZ_5G_LIMIT_FLOOR;
  (band_5g ? s.tx_power_limit_5g : s.tx_power_limit_2g) = clamp_limit((uint32_t)limit);
  apply_band_limit(phy, band_5g);
  halphy_unlock_phy(phy->phy_id);
}

void halphy_SetTxPowerLimit(halphy_phy_handle* phy, uint32_t limit) {
  halphy_lock_phy(phy->phy_id);
  halphy_phy_state_t& s = state_of(phy);
  s.tx_power_limit = clamp_limit(limit);
  // This limit is passed on as it is, without taking the smaller of it and the channel maximum or
  // the band limit, and with a configuration flag of 1 instead of the stored one.
  halphy_bdf_SetTransmitPower(phy, &s.cur_chan, s.tx_power_limit, &s.tx_power, 1, s.tx_power_cfg, RESET_FLAG_FAST);
  WLAN_MSG(MSG_LEGACY_HIGH, "tx power limit %u tx_power %u", s.tx_power_limit, s.tx_power);
  halphy_unlock_phy(phy->phy_id);
}

void halphy_SetTxPowerCfg(halphy_phy_handle* phy, uint32_t cfg) {
  halphy_lock_phy(phy->phy_id);
  halphy_phy_state_t& s = state_of(phy);
  // Keeps bit 28 of cfg as the value 4 or 0. For 0x10000014 the shift gives 4, so the flag is 4
  // and the configuration below is 0x14.
  s.tx_power_cfg_flag = (uint8_t)(cfg >> TX_POWER_CFG_FLAG_SHIFT & TX_POWER_CFG_FLAG_MASK);
  s.tx_power_cfg = cfg & TX_POWER_CFG_MASK;
  apply_band_limit(phy, is_5g(s.cur_chan.phy_mode));
  halphy_unlock_phy(phy->phy_id);
}

// ---- link channels ------------------------------------------------------------------------------------

void halphy_UpdateLinkChannel(halphy_phy_handle* phy, const uint16_t chan_pair[2], uint32_t add) {
  halphy_phy_state_t& s = state_of(phy);
  const uint16_t mhz = chan_pair[1];
  int32_t at = -1;
  for (int32_t i = 0; i < 2; ++i)
    if (mhz != 0 && s.link_chan_mhz[i] == mhz) at = i;
  WLAN_MSG(MSG_LEGACY_HIGH, "UpdateLinkChannel: %u add %u slot %d", mhz, add, at);
  if (add) {
    if (at >= 0 || mhz == 0) return;
    for (uint32_t i = 0; i < 2; ++i)
      if (s.link_chan_mhz[i] == 0) {
        s.link_chan_mhz[i] = mhz;
        return;
      }
    WLAN_MSG(MSG_LEGACY_ERROR, "UpdateLinkChannel: no free slot for %u", mhz);
    return;
  }
  if (at < 0) return;
  halphy_lock_phy(phy->phy_id);
  s.link_chan_mhz[at] = 0;
  // Keeps the slots packed, so slot 1 is not left in use with slot 0 empty: removing 5180 from
  // {5180, 5745} leaves {5745, 0}.
  if (s.link_chan_mhz[0] == 0 && s.link_chan_mhz[1] != 0) {
    s.link_chan_mhz[0] = s.link_chan_mhz[1];
    s.link_chan_mhz[1] = 0;
    WLAN_MSG(MSG_LEGACY_HIGH, "Remap home channel 1 to home channel 0: %d", s.link_chan_mhz[0]);
  }
  // Runs after the slots have been packed and is given the frequency that was removed.
  halphy_cal_RemapTable(phy->phy_id, mhz);
  halphy_tpc_device_MarkClpcErrorsStale(phy, chan_pair);
  halphy_unlock_phy(phy->phy_id);
}

uint32_t halphy_IsLinkChannel(uint8_t phy_id, uint16_t mhz) {
  const halphy_phy_state_t& s = halphy_phy_state[phy_id & 1];
  // Frequency 0 is ruled out first because it marks an empty slot.
  return mhz != 0 && (s.link_chan_mhz[0] == mhz || s.link_chan_mhz[1] == mhz) ? 1 : 0;
}

// ---- periodic calibration check ------------------------------------------------------------------------

void halphy_reset_StartPeriodicCheck(halphy_phy_handle* phy) {
  const uint32_t id = phy->phy_id & 1;
  if (halphy_periodic_running[id]) return;
  halphy_periodic_running[id] = 1;
  WLAN_MSG(MSG_LEGACY_HIGH, "periodic check start phy %u", id);
  halphy_phy_state_t& s = state_of(phy);
  halphy_timer_disarm(&s.cal_check_timer);
  // The first period differs by phy, 20000000 for phy 0 and 10000000 for phy 1, so the two checks
  // do not start in step. The timer handler uses the full period for both from then on.
  halphy_timer_arm(&s.cal_check_timer, PERIODIC_US / (id + 1));
  WLAN_MSG(MSG_LEGACY_HIGH, "periodic check running %u %u", halphy_periodic_running[0], halphy_periodic_running[1]);
}

void halphy_reset_StopPeriodicCheck(halphy_phy_handle* phy) {
  const uint32_t id = phy->phy_id & 1;
  WLAN_MSG(MSG_LEGACY_HIGH, "periodic check stop phy %u", id);
  halphy_timer_disarm(&state_of(phy).cal_check_timer);
  halphy_periodic_running[id] = 0;
  WLAN_MSG(MSG_LEGACY_HIGH, "periodic check running %u %u", halphy_periodic_running[0], halphy_periodic_running[1]);
}

// The TPC timers follow the switch unconditionally. The periodic check is started or stopped only
// if a query listener is registered and either it answers nonzero or the DPD retry check does.
void halphy_reset_PeriodicCheckCtrl(halphy_phy_handle* phy, uint32_t on) {
  if (on) halphy_tpc_StartTimers(phy);
  else halphy_tpc_StopTimers(phy);
  halphy_phy_state_t& s = state_of(phy);
  if (!s.notify_fn[HALPHY_NOTIFY_PERIODIC_QUERY]) return;
  uint32_t answer = 0;
  s.notify_fn[HALPHY_NOTIFY_PERIODIC_QUERY](&answer, 0, phy->phy_id);
  if (answer || halphy_caldb_MemDpdRetryCheck(phy)) {
    if (on) halphy_reset_StartPeriodicCheck(phy);
    else halphy_reset_StopPeriodicCheck(phy);
  }
}

// Asks the recalibration listener for a new calibration when one is due on a link channel, and
// otherwise falls back to the temperature check. The calling context is periodic for that time and
// idle again afterwards; cold-boot mode skips it all.
void halphy_reset_PeriodicCheck(halphy_phy_handle* phy) {
  const uint8_t dm = plat_get_driver_mode();
  if (dm == PLAT_DRIVER_MODE_COLD_BOOT_CAL) return;
  halphy_phy_state_t& s = state_of(phy);
  halphy_cal_calling_context = CAL_CTX_PERIODIC;
  bool asked = false;
  // Uses the centre frequency, the same value UpdateResetParms compares with the link channels to
  // decide on home.
  if (s.notify_fn[HALPHY_NOTIFY_RECAL] && halphy_IsLinkChannel(phy->phy_id, s.cur_chan.band_center_freq1)) {
    uint32_t due = 0;
    combCalReqTimeToCal(&s.cur_chan, &due);
    if (due) {
      WLAN_MSG(MSG_LEGACY_HIGH, "periodic check: calibration due on %u (%u)", s.cur_chan.mhz, due);
      s.notify_fn[HALPHY_NOTIFY_RECAL](s.notify_arg[HALPHY_NOTIFY_RECAL], 0, HALPHY_RECAL_CODE);
      asked = true;
    }
  }
  if (!asked) halphy_caldb_CheckTempRecal(nullptr, TEMP_RECAL_PERIODIC);
  halphy_cal_calling_context = HALPHY_CAL_CTX_IDLE;
  if (dm == PLAT_DRIVER_MODE_FTM && s.notify_fn[HALPHY_NOTIFY_PERIODIC_HOOK])
    s.notify_fn[HALPHY_NOTIFY_PERIODIC_HOOK](s.notify_arg[HALPHY_NOTIFY_PERIODIC_HOOK], 0, 0);
}

void halphy_reset_PeriodicCheckTimer(cmnos_timer* timer, void* handle) {
  (void)timer;
  WLAN_MSG(MSG_LEGACY_LOW, "periodic check timer");
  halphy_phy_handle* phy = static_cast<halphy_phy_handle*>(handle);
  if (!phy) {
    WLAN_MSG(MSG_LEGACY_ERROR, "periodic check timer without a phy");
    return;
  }
  halphy_reset_PeriodicCheck(phy);
  halphy_phy_state_t& s = state_of(phy);
  cmnos_timer_disarm(&s.cal_check_timer);
  // The timer does not repeat by itself, so each run arms the next one. Phy 1 in hardware mode 0
  // is the exception and is not armed again from here.
  if (!(phy->phy_id == 1 && halphy_phy_list.hw_mode == 0)) cmnos_timer_arm(&s.cal_check_timer, PERIODIC_US, 0);
}

void halphy_reset_RateLimitedCheck(halphy_phy_handle* phy) {
  const uint32_t now = cmnos_get_time_ms();
  // Unsigned subtraction stays correct when the millisecond counter wraps: from 0xfffffff0 to
  // 10000 it gives 10016, so the check runs. The time stamp is shared, so a check on one phy also
  // holds back the other for the same interval.
  if (now - halphy_periodic_last_ms <= PERIODIC_RATE_MS) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "rate-limited periodic check at %u ms", now);
  halphy_periodic_last_ms = now;
  halphy_reset_PeriodicCheck(phy);
}

// Handles the wake and sleep events and ignores other events or a null phy. On a wake the
// rate-limited check comes before the timers are started.
void halphy_phy_SleepNotify(void* ctx, uint32_t event, halphy_phy_handle* phy) {
  (void)ctx;
  if (!phy) return;
  if (event == SLEEP_EVENT_WAKE) {
    halphy_reset_RateLimitedCheck(phy);
    halphy_reset_PeriodicCheckCtrl(phy, 1);
    state_of(phy).awake = 1;
  } else if (event == SLEEP_EVENT_SLEEP) {
    halphy_reset_PeriodicCheckCtrl(phy, 0);
    state_of(phy).awake = 0;
  }
}

// ---- antenna switch --------------------------------------------------------------------------------------

void halphy_reset_EnableWlanAntSwitch(halphy_phy_handle* phy) {
  uint8_t enable = 0;
  halphy_bdf_GetAntSwitchEnable(&enable);
  if (!enable) return;
  // The phy is made inactive while the antenna switch is changed and active again at the end, so
  // an early return added between the two calls would leave it inactive.
  halphy_reset_device_SetPhyActive((uint32_t)phy->phy_regs, 0);
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(phy->phy_id, &tx, &rx);
  WLAN_MSG(MSG_LEGACY_HIGH, "EnableWlanAntSwitch: tx mask 0x%x", tx);
  halphy_rfa_fem_ctrl_device_EnableWlanAS(tx, 0);
  halphy_reset_device_SetPhyActive((uint32_t)phy->phy_regs, 1);
}

// ---- spectral-scan stop ----------------------------------------------------------------------------------

void halphy_spectral_StopScan(halphy_phy_handle* phy, halphy_spectral_rec* rec) {
  // A configured record still holds the scan configuration's count field.
  if (rec->configured == 1) {
    // The saved count is used before the record is marked as not configured. A second call
    // therefore skips this step and only clears the scan control again.
    halphy_spectral_device_ClearCfgBits(phy, rec->savedCfgCount);
    rec->configured = 0;
  }
  halphy_spectral_device_ClearScanCtrl((uint32_t)phy->phy_regs, 0);
}
