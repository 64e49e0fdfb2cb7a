// The baseband chip's reset-side device operations.
//
// A channel is brought onto the PHY in this order by the reset sequence:
// the PHY mode sequence runs when the phy mode changed (PHY inactive,
// active, inactive, the clock-generator reset, the PHY and MAC restart
// pulses), the RF chip is tuned with the chains the channel uses, and the
// PHY is activated. Around it sit the primary-channel and bandwidth-class
// fields, the half/quarter-rate flags, the chain masks, the chain receive
// override used while the channel is changed, the NF/CCA thresholds (from
// the board, or measured), the result-table select and the SoC's receive
// set-up.
//
// Every access asks the register-access guard: a refused read-modify-write
// does nothing, a refused read gives the fixed value each operation states.
#include <string.h>

#include <initializer_list>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_cal_regs.h"
#include "halphy/chip/kelvra_phy.h"
#include "halphy/halphy_bdf.h"
#include "halphy/halphy_regs.h"
#include "halphy/halphy_rfa.h"
#include "halphy/halphy_whal.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"
#include "rfa/rfa_api.h"
#include "tovu.h"

CMNOS_ASSERT_FILE("kelvra_reset");

WLAN_BSS uint8_t halphy_chain_rx_cfg_saved[HALPHY_MAX_PHYS][2][2];
WLAN_BSS uint32_t halphy_rx_override_saved[HALPHY_MAX_PHYS];

namespace {

enum : uint32_t {
  PHY_ACTIVE = 1u << 0,
  PHY_RESTART = 1u << 1,
  PHY_BW_CLASS_MASK = 0x3,
  PHY_BW_DYN_BIT = 1u << 6,
  PHY_BW_PRI_SET_1 = 1u << 7,
  PHY_BW_PRI_SET_2 = 1u << 8,
  PHY_BW_PRI_SHIFT = 2,
  PHY_BW_PRI_MASK = 0x7u << PHY_BW_PRI_SHIFT,
  PHY_BW_NOT_KEPT = 1u << 12 | 1u << 17,
  PHY_RX_OVERRIDE_VALUE = 0x8200003f,
  PHY_RX_OVERRIDE_KEEP = 0x400007c0,
  PHY_CHAIN_RX_CFG_MASK = 0x3f,
  PHY_CHAIN_RX_KEEP = 0x7fu << 12 | 0x1fu << 24,   // bits 12-18 and 24-28
  PHY_NF_BUSY = 1u << 1,
  PHY_NF_LOW_MASK = 0xfff,
  PHY_NF_START_VALUE = 0xfb0,
  PHY_CCA_VALUE_MASK = 0x1ff,
  PHY_TABLE_SEL2_CLEAR = 1u << 18 | 0xfu << 28,
  // window register fields
  CLKGEN_KEEP = 0x1fu | 0x1fu << 8 | 0x3u << 16,
  // MAC block offset of the restart pulse
  MAC_RESTART_BIT = 1u << 3,
  MAC_RESTART_KEEP = 0x17,
  // SoC identity
  SOC_FAMILY_4 = 4,
  // modes and flags
  PHY_MODE_NONE = 16,
  MODES_5G = 0xc751,
  CHAN_FLAG_HALF = 1u << 0,
  CHAN_FLAG_QUARTER = 1u << 1,
  CHAN_FLAG_REQ = 1u << 9,
  TCMD_NF_MEASURE = 1u << 2,
  TCMD_LONG_POLL = 1u << 3,
  CAL_FLAG_NF_MEASURE = 1u << 11,
  NF_SIGN_BIT = 1u << 8,
  NF_POLL_TICKS = 100,
  NF_POLL_TICKS_LONG = 4000,
  NF_POLL_TRIES_SLOW = 1500,
  NF_POLL_TRIES = 10000,
  NF_POLL_GAP_US = 100,
  NF_MEASURED_BLOCKED = (uint32_t)-22,
};

uint32_t soc_version() { return whal_rd(SOC_HW_VERSION_REG); }
bool soc_family4_device_in(std::initializer_list<uint32_t> devices) {
  const uint32_t v = soc_version();
  if (SOC_HW_VERSION_FAMILY.get(v) != SOC_FAMILY_4) return false;
  const uint32_t dev = SOC_HW_VERSION_DEVICE.get(v);
  for (uint32_t d : devices)
    if (dev == d) return true;
  return false;
}
uint32_t chip_id() { return halphy_rfa_config_device_GetChipId(); }
bool is_5g(uint32_t mode) { return mode < 32 && (MODES_5G >> mode & 1); }
halphy_phy_state_t& state_of(const halphy_phy_handle* phy) { return halphy_phy_state[phy->phy_id & 1]; }
uint32_t phy_block(const halphy_phy_handle* phy) { return phy->phy_regs; }
// The chains (bits) of a mask, at most two.
bool has_chain(uint32_t mask, uint32_t c) { return mask >> c & 1; }
constexpr uint32_t kNfReg[2] = {PHY_NF_CCA, PHY_NF_CCA + PHY_CHAIN1_DELTA};
// The chain's receive configuration: the attenuation word of its receive gain group.
constexpr uint32_t kChainRxReg(uint32_t c) { return (c ? RXGAIN_TBL_CHAIN1 : RXGAIN_TBL) + PHY_GROUP_ATTEN; }
constexpr uint32_t kChainStatusReg[2] = {PHY_TPC_CHAIN_STATUS, PHY_TPC_CHAIN_STATUS + PHY_CHAIN1_DELTA};

void set_soc_chain_bits(uint32_t reg) {
  // bits 3, 1, 2 and 0 in that order
  for (uint32_t b : {3u, 1u, 2u, 0u}) whal_wr_keep(reg, ~0u, 1u << b);
}

}  // namespace

// ---- activation, restart, clock-generator reset, mode sequence ----------------------------

void halphy_reset_device_SetPhyActive(uint32_t phy_regs, uint32_t on) {
  const uint32_t r = whal_reg_access_allowed() ? whal_reg_read(wlan_hwio_base + phy_regs + PHY_ACTIVATION) : PHY_RESTART;
  whal_wr(phy_regs + PHY_ACTIVATION, (r & PHY_RESTART) | (on & PHY_ACTIVE));
  tovu_busywait(20);
}

void halphy_reset_device_PulsePhyRestart(halphy_phy_handle* phy) {
  const uint32_t reg = phy_block(phy) + PHY_ACTIVATION;
  whal_wr_keep(reg, PHY_ACTIVE, PHY_RESTART);
  tovu_busywait(1);
  whal_wr_keep(reg, PHY_ACTIVE, 0);
  tovu_busywait(1);
}

void halphy_reset_device_ClkGenSwReset(halphy_phy_handle* phy) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  if (phy->phy_id > 1) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "ClkGenSwReset: soc 0x%x phyId %u", soc_version(), phy->phy_id);
  const uint32_t b = phy->phy_id ? 8 : 0;
  // Each step keeps the clock bits of both phys but the one it changes.
  const struct {
    uint32_t bit;
    bool set;
    uint32_t wait_us;
  } steps[] = {{b + 1, true, 10}, {b + 2, true, 10}, {b + 2, false, 50}, {b, true, 100}};
  for (const auto& s : steps) {
    whal_wr_keep(PMM_CLK_STATUS, CLKGEN_KEEP & ~(1u << s.bit), s.set ? 1u << s.bit : 0u);
    tovu_busywait(s.wait_us);
  }
}

void halphy_reset_device_RunModeSequence(halphy_phy_handle* phy, const halphy_channel* chan) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  halphy_phy_state_t& s = state_of(phy);
  if (s.mode_chan.phy_mode == chan->phy_mode && !(chan->flags & (CHAN_FLAG_HALF | CHAN_FLAG_QUARTER))) return;
  s.mode_chan = *chan;
  halphy_reset_device_SetPhyActive(phy->phy_regs, 0);
  halphy_reset_device_SetPhyActive(phy->phy_regs, 1);
  halphy_reset_device_SetPhyActive(phy->phy_regs, 0);
  halphy_reset_device_ClkGenSwReset(phy);
  halphy_reset_device_PulsePhyRestart(phy);
  // The MAC's restart pulse; the bit stays set while the MAC is in low
  // power with its receive disabled.
  whal_mac_ctx* mac = phy->mac_ctx;
  const uint32_t mac_reg = halphy_whal_mac_regs(mac) + MAC_RX_PCU_CTRL;
  whal_wr_keep(mac_reg, MAC_RESTART_KEEP, MAC_RESTART_BIT);
  tovu_busywait(1);
  if (!(halphy_whal_wmac_get_lp_flag(mac) && halphy_whal_rx_disabled(mac))) whal_wr_keep(mac_reg, MAC_RESTART_KEEP & ~MAC_RESTART_BIT, 0);
  halphy_reset_device_SetPhyActive(phy->phy_regs, 1);
  halphy_reset_device_SetPhyActive(phy->phy_regs, 0);
}

// ---- device channel set -----------------------------------------------------------------------

void halphy_reset_device_SetChannel(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t reset_flags) {
  (void)reset_flags;
  halphy_reset_device_RunModeSequence(phy, chan);
  if (chan->flags & CHAN_FLAG_REQ) {
    uint32_t tx = 0, rx = 0;
    halphy_reset_GetChainMasks(phy->phy_id, &tx, &rx);
    halphy_rfa_SetChannel(chan, rx, halphy_reset_GetPrimaryChanIdx(chan), 1);
    halphy_lock_phy(phy->phy_id);
    halphy_reset_device_ProgChainRxCfg(phy, rx, 1);
    halphy_unlock_phy(phy->phy_id);
  } else {
    halphy_rfa_SetChannel(chan, halphy_reset_GetTxChainMaskCap(phy), halphy_reset_GetPrimaryChanIdx(chan), 0);
  }
  whal_wr_keep(phy_block(phy) + PHY_ACTIVATION, PHY_RESTART, PHY_ACTIVE);
}

// ---- primary channel, bandwidth class, channel flags ------------------------------------------

void halphy_reset_device_SetPrimaryChan(halphy_phy_handle* phy, const halphy_channel* chan) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  if (chip_id() == 0) return;
  const uint32_t reg = phy_block(phy) + PHY_CLK;
  whal_wr_keep(reg, ~(PHY_BW_PRI_SET_1 | PHY_BW_NOT_KEPT), PHY_BW_PRI_SET_1);
  whal_wr_keep(reg, ~(PHY_BW_PRI_SET_2 | PHY_BW_NOT_KEPT), PHY_BW_PRI_SET_2);
  whal_wr_keep(reg, ~(PHY_BW_PRI_MASK | PHY_BW_NOT_KEPT), halphy_reset_GetPrimaryChanIdx(chan) << PHY_BW_PRI_SHIFT & PHY_BW_PRI_MASK);
}

void halphy_reset_device_SetBwClass(halphy_phy_handle* phy, uint32_t bw_class) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  static constexpr uint8_t kField[] = {0, 1, 2, 3, 3, 0, 0};
  const uint32_t field = bw_class < sizeof kField ? kField[bw_class] : 0u;
  const uint32_t reg = phy_block(phy) + PHY_CLK;
  whal_wr_keep(reg, ~(PHY_BW_CLASS_MASK | PHY_BW_NOT_KEPT), field);
  whal_wr_keep(reg, ~PHY_BW_DYN_BIT, bw_class == 3 || bw_class == 4 ? (uint32_t)PHY_BW_DYN_BIT : 0u);
}

void halphy_reset_device_ProgChanFlags(halphy_phy_handle* phy, const halphy_channel* chan) {
  const uint32_t half = chan->flags & CHAN_FLAG_HALF ? 1u : 0u, quarter = chan->flags & CHAN_FLAG_QUARTER ? 1u : 0u;
  const uint32_t b = phy_block(phy);
  whal_wr_keep(b + PHY_CHAN_FLAGS, 0x7fc46, PHY_CHAN_FLAGS_HALF.make(half));
  whal_wr_keep(b + PHY_CHAN_FLAGS, 0x7fc26, PHY_CHAN_FLAGS_QUARTER.make(quarter));
  whal_wr_keep(b + PHY_CHAN_FLAGS2, 0x7ffffe2f, PHY_CHAN_FLAGS2_QUARTER_A.make(quarter));
  whal_wr_keep(b + PHY_CHAN_FLAGS2, 0x7fffffcf, PHY_CHAN_FLAGS2_QUARTER_B.make(quarter));
}

// ---- chain masks and the chain receive override -----------------------------------------------

void halphy_reset_device_SetRxChainMask(halphy_phy_handle* phy, uint32_t rx_mask) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  const uint32_t b = phy_block(phy);
  const uint32_t r = whal_reg_access_allowed() ? whal_reg_read(wlan_hwio_base + b + PHY_RX_CHAIN_SEL) : 32u;
  whal_wr(b + PHY_RX_CHAIN_SEL, (r & 0x30) | (rx_mask & 7));
  whal_wr(b + PHY_RX_MASK2, rx_mask);
}

void halphy_reset_device_ApplyChainMask(halphy_phy_handle* phy) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(phy->phy_id, &tx, &rx);
  const uint32_t chip = chip_id();
  if (chip != RFA_CHIP_4002 && chip != RFA_CHIP_4007) {
    halphy_reset_device_SetRxChainMask(phy, rx);
  } else {
    if (!halphy_device_IsSocDevGroupA()) whal_wr_keep(phy_block(phy) + PHY_RX_CHAIN_SEL, 7, 0x20);
    halphy_reset_device_SetRxChainMask(phy, soc_family4_device_in({1}) ? 3u : 1u);
  }
  state_of(phy).chainmask_changed = 0;
}

void halphy_reset_device_ProgChainRxCfg(halphy_phy_handle* phy, uint32_t mask, uint32_t override) {
  halphy_phy_state_t& s = state_of(phy);
  const uint32_t id = phy->phy_id & 1;
  const uint32_t band = s.cur_chan.mhz < 3000 ? 0u : 1u;  // 0 2 GHz
  const uint32_t b = phy_block(phy);
  if (!override) {
    halphy_rfa_config_Op6(&s.cur_chan, mask, halphy_bdf_GetModalCfgMode2(band == 0));
    whal_wr(b + PHY_RX_OVERRIDE, halphy_rx_override_saved[id]);
    for (uint32_t c = 0; c < 2; ++c)
      if (has_chain(mask, c)) whal_wr_keep(b + kChainRxReg(c), PHY_CHAIN_RX_KEEP, halphy_chain_rx_cfg_saved[id][band][c]);
    return;
  }
  halphy_rfa_config_Op6(&s.cur_chan, mask, 0);
  if (whal_reg_access_allowed()) halphy_rx_override_saved[id] = whal_reg_read(wlan_hwio_base + b + PHY_RX_OVERRIDE) & ~PHY_RX_OVERRIDE_KEEP;
  whal_wr(b + PHY_RX_OVERRIDE, PHY_RX_OVERRIDE_VALUE);
  if (whal_reg_access_allowed()) {
    halphy_chain_rx_cfg_saved[id][band][0] = (uint8_t)(whal_reg_read(wlan_hwio_base + b + kChainRxReg(0)) & PHY_CHAIN_RX_CFG_MASK);
    if (phy->phy_id == 0)
      halphy_chain_rx_cfg_saved[id][band][1] = (uint8_t)(whal_reg_read(wlan_hwio_base + b + kChainRxReg(1)) & PHY_CHAIN_RX_CFG_MASK);
  }
  for (uint32_t c = 0; c < 2; ++c)
    if (has_chain(mask, c)) whal_wr_keep(b + kChainRxReg(c), PHY_CHAIN_RX_KEEP, 0);
}

// ---- noise floor, chain status, NF/CCA thresholds ---------------------------------------------

namespace {
int16_t nf_field(uint32_t r) {
  const uint32_t v = r >> 20 & 0x1ff;
  return (int16_t)(v & NF_SIGN_BIT ? (int32_t)v - 0x200 : (int32_t)v);
}
uint32_t band_rx_cap(const halphy_phy_state_t& s) {
  return is_5g(s.cur_chan.phy_mode) ? s.dev_caps.rx_chainmask_5g : s.dev_caps.rx_chainmask_2g;
}
uint32_t band_tx_cap(const halphy_phy_state_t& s) {
  return is_5g(s.cur_chan.phy_mode) ? s.dev_caps.tx_chainmask_5g : s.dev_caps.tx_chainmask_2g;
}
uint32_t bit_count(uint32_t v) { return (uint32_t)__builtin_popcount(v); }
WLAN_DATA uint32_t halphy_packed_chain_status[HALPHY_MAX_PHYS] = {HALPHY_PACKED_STATUS_INIT, HALPHY_PACKED_STATUS_INIT};
}  // namespace

int16_t halphy_phy_device_GetChainNoiseFloor(halphy_phy_handle* phy, uint32_t chain) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  if (!whal_reg_access_allowed()) return (int16_t)HALPHY_NF_BLOCKED;
  return nf_field(whal_reg_read(wlan_hwio_base + phy_block(phy) + kNfReg[chain ? 1 : 0]));
}
int16_t halphy_phy_device_GetNoiseFloor(halphy_phy_handle* phy) { return halphy_phy_device_GetChainNoiseFloor(phy, 0); }

uint32_t halphy_device_GetPackedChainStatus(uint32_t phy_id, uint32_t phy_regs) {
  uint32_t& word = halphy_packed_chain_status[phy_id & 1];
  const uint32_t chains = bit_count(band_tx_cap(halphy_phy_state[phy_id & 1]));
  for (uint32_t i = 0; i < chains && i < 2; ++i) {
    const uint32_t byte = whal_reg_access_allowed() ? whal_reg_read(wlan_hwio_base + phy_regs + kChainStatusReg[i]) & 0xff : 239u;
    if (byte) word = (word & ~(0xffu << (8 * i))) | byte << (8 * i);
  }
  return word;
}

void halphy_reset_device_SetCcaThreshold(halphy_phy_handle* phy, uint32_t mask, const int16_t values[2]) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  const uint32_t b = phy_block(phy);
  for (uint32_t c = 0; c < 2; ++c)
    if (has_chain(mask, c) && values[c]) whal_wr_keep(b + kNfReg[c], ~(uint32_t)PHY_CCA_VALUE_MASK, (uint32_t)values[c] & PHY_CCA_VALUE_MASK);
  whal_wr_keep(b + MEAS_START, 0x7d0fff, 0);
  whal_wr_keep(b + MEAS_START, ~0u, 2);
  whal_wr_keep(b + MEAS_START, ~0u, 3);
}

void halphy_reset_device_ProgramNfCcaThreshold(halphy_phy_handle* phy) {
  halphy_phy_state_t& s = state_of(phy);
  if ((s.tcmd_word & TCMD_NF_MEASURE) || (halphy_bdf_GetCalFeatureFlags(0) & CAL_FLAG_NF_MEASURE)) {
    halphy_reset_device_MeasureNf(phy);
    return;
  }
  int16_t v[2] = {0, 0};
  halphy_bdf_GetNFMaxCCAPwr(phy, v);
  const bool five = is_5g(s.cur_chan.phy_mode);
  const uint32_t cap = band_rx_cap(s);
  const uint32_t mask = cap == 1 ? 1u : cap;
  int32_t adjust = 0;
  for (uint32_t c = 0; c < 2; ++c) {
    if (!has_chain(mask, c) || !v[c]) continue;
    const int32_t diff = halphy_caldb_GetChainTempDelta(c);
    if (diff <= 10 && (five || diff <= 0)) adjust = diff > 0 ? 2 : five ? 4 : 2;
    v[c] = (int16_t)(v[c] + adjust);
    WLAN_MSG(MSG_LEGACY_HIGH, "ProgramNfCcaThreshold: chain %u diff %d value %d", c, diff, v[c]);
  }
  halphy_reset_device_SetCcaThreshold(phy, mask, v);
}

uint32_t halphy_device_WaitRegBit1Clear(uint32_t phy_id, uint32_t reg) {
  const halphy_phy_state_t& s = halphy_phy_state[phy_id & 1];
  const uint64_t deadline = cmnos_timetick_raw() + ((s.tcmd_word & TCMD_LONG_POLL) ? NF_POLL_TICKS_LONG : NF_POLL_TICKS);
  const bool slow = soc_family4_device_in({3, 6, 9, 11, 12, 13, 14});
  const uint32_t tries = slow ? NF_POLL_TRIES_SLOW : NF_POLL_TRIES;
  const uint32_t addr = halphy_phy_list.phys[phy_id & 1].phy_regs + reg;
  for (uint32_t i = 0; i < tries; ++i) {
    // A refused read counts as still busy.
    const uint32_t r = whal_rd(addr);
    if (!(r & PHY_NF_BUSY)) {
      if (slow) tovu_busywait(NF_POLL_GAP_US);
      return 1;
    }
    // Without the hardware timer the time reads 0 and the tries bound the wait.
    if (cmnos_timetick_raw() > deadline) break;
    if (slow) tovu_busywait(NF_POLL_GAP_US);
  }
  return 0;
}

void halphy_reset_device_MeasureNf(halphy_phy_handle* phy) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  halphy_phy_state_t& s = state_of(phy);
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(phy->phy_id, &tx, &rx);
  const uint32_t b = phy_block(phy);
  if (whal_reg_access_allowed() && (whal_reg_read(wlan_hwio_base + b + MEAS_START) & PHY_NF_BUSY)) whal_wr_keep(b + MEAS_START, 0x7f8ffd, 0);
  for (uint32_t c = 0; c < 2; ++c)
    if (has_chain(rx, c)) whal_wr_keep(b + kNfReg[c], ~(uint32_t)PHY_NF_LOW_MASK, PHY_NF_START_VALUE);
  whal_wr_keep(b + MEAS_START, 0x7d0ff8, 0x8003);
  halphy_lock_phy(phy->phy_id);
  const uint32_t done = halphy_device_WaitRegBit1Clear(phy->phy_id, MEAS_START);
  halphy_unlock_phy(phy->phy_id);
  if (!done) {
    WLAN_MSG(MSG_LEGACY_ERROR, "MeasureNf: time-out at %u, reg 0x%x", s.cur_chan.band_center_freq1, MEAS_START);
    return;
  }
  // The chains read fill the slots in order; a lone chain 1 is read into
  // chain 0's slot and copied to its own.
  int16_t v[2] = {0, 0};
  uint32_t slot = 0;
  for (uint32_t c = 0; c < 2; ++c) {
    if (!has_chain(rx, c)) continue;
    v[slot] = whal_reg_access_allowed() ? nf_field(whal_reg_read(wlan_hwio_base + b + kNfReg[c])) : (int16_t)(int32_t)NF_MEASURED_BLOCKED;
    WLAN_MSG(MSG_LEGACY_HIGH, "MeasureNf: chain %u nf %d", c, v[slot]);
    ++slot;
  }
  if (rx == 2) v[1] = v[0];
  for (int16_t& x : v) x = (int16_t)(x * 2);
  halphy_reset_device_SetCcaThreshold(phy, rx, v);
  tovu_busywait(100);
  WLAN_MSG(MSG_LEGACY_HIGH, "MeasureNf: programmed %d %d", halphy_phy_device_GetChainNoiseFloor(phy, 0),
           halphy_phy_device_GetChainNoiseFloor(phy, 1));
}

// ---- result-table select, mode bits, receive control, SoC receive set-up ----------------------

void halphy_reset_device_ConfigPhyModeFlag(halphy_phy_handle* phy) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  const halphy_phy_state_t& s = state_of(phy);
  const uint32_t t = s.fcs_table & 1, cap = band_rx_cap(s);
  WLAN_MSG(MSG_LEGACY_HIGH, "ConfigPhyModeFlag: phy %u fcsTable %u rxCap %u", phy->phy_id, t, cap);
  const uint32_t b = phy_block(phy);
  whal_wr_field(b + PHY_TABLE_SEL, PHY_TABLE_SEL_FCS_TABLE, t);
  whal_wr_keep(b + PHY_TABLE_SEL2, ~PHY_TABLE_SEL2_CLEAR, PHY_TABLE_SEL2_FCS_TABLE.make(t));
  const uint32_t chip = chip_id();
  if (chip == RFA_CHIP_4019) {
    whal_wr_keep(RFA_CHAIN0_LOOP_BIT, 3, RF_TABLE_SEL_4019_FCS_TABLE.make(t));
  } else if (chip == RFA_CHIP_4007) {
    whal_wr_keep(RFA_CHAIN0_CTRL, 0xfff, RF_TABLE_SEL_CHAIN_FCS_TABLE.make(t));
  } else {
    const uint32_t sel = RF_TABLE_SEL_CHAIN_FCS_TABLE.make(t);
    if (has_chain(cap, 0)) whal_wr_keep(RFA_CHAIN0_CTRL, 0x7efff, sel);
    if (has_chain(cap, 1)) whal_wr_keep(RFA_CHAIN1_CTRL, 0x7efff, sel);
  }
}

uint32_t halphy_reset_device_GetPhyModeBits(halphy_phy_handle* phy) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  if (!whal_reg_access_allowed()) return HALPHY_PHY_MODE_BITS_BLOCKED;
  return whal_reg_read(wlan_hwio_base + phy_block(phy) + PHY_CLK) & PHY_BW_CLASS_MASK;
}

void halphy_reset_device_SetRxCtrlBit27(uint32_t phy_id, uint32_t phy_regs, uint32_t value) {
  whal_wr_keep(phy_regs + PHY_RX_CTRL, 0x77ffffff, PHY_RX_CTRL_BIT27.make(value));
  halphy_phy_state[phy_id & 1].rx_ctrl_bit27 = (uint8_t)value;
}

void halphy_reset_device_ProgSocRxCfg(halphy_phy_handle* phy) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  const uint32_t reg = phy_block(phy) + PHY_SOC_RX;
  if (soc_family4_device_in({6, 9, 12, 13})) {
    whal_wr_keep(reg, ~0xffu, 4);
  } else if (soc_family4_device_in({14, 11})) {
    whal_wr_keep(reg, ~0xffu, 5);
    set_soc_chain_bits(SOC_CHAIN_REG_0);
    set_soc_chain_bits(SOC_CHAIN_REG_1);
  } else if (halphy_device_IsSocDevice7()) {
    whal_wr_keep(reg, ~0xffu, 4);
  } else if (soc_family4_device_in({105, 103})) {
    whal_wr_keep(reg, ~0xffu, 6);
  }
}

void halphy_reset_device_ProgRxCtrlBit(halphy_phy_handle* phy) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  if (phy->phy_id == 1 || soc_family4_device_in({0, 1})) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "ProgRxCtrlBit: phy %u", phy->phy_id);
  whal_wr_keep(phy_block(phy) + PHY_RX_CTRL_BIT, 0xf, PHY_RX_CTRL_BIT_BIT4.mask());
}

// ---- RF chip 0x4019 channel registers ----------------------------------------------------------

namespace {
struct win_pair {
  uint32_t offset, value;
};
constexpr win_pair k4019Fixed[] = {{0x2f01c4, 3},      {0x2c2008, 0x20000}, {0x2c200c, 0x8004000}, {0x2c2010, 0},
                                   {0x2c2014, 0x5000}, {0x2c2018, 0},       {0x80168, 0x10008}};
// The front-end lists and set-up values are the RF chip's data, not
// supplied with this build: the pairs here keep the lists' lengths and
// write, at the front-end block from 0x2A4000 (5 GHz) or 0x2A4400 (2 GHz),
// a value naming the band and the pair.
template <uint32_t N>
struct fe_list {
  win_pair p[N];
};
template <uint32_t N>
constexpr fe_list<N> make_fe_list(uint32_t base, uint32_t band) {
  fe_list<N> l{};
  for (uint32_t i = 0; i < N; ++i) l.p[i] = {base + 4 * i, 0x4019u << 16 | band << 12 | i};
  return l;
}
constexpr fe_list<HALPHY_4019_FE_PAIRS_5G> k4019Fe5g = make_fe_list<HALPHY_4019_FE_PAIRS_5G>(0x2a4000, 1);
constexpr fe_list<HALPHY_4019_FE_PAIRS_2G> k4019Fe2g = make_fe_list<HALPHY_4019_FE_PAIRS_2G>(0x2a4400, 0);
// The front-end set-up registers, with their value per band {2 GHz, 5 GHz}.
constexpr struct {
  uint32_t offset, value[2];
} k4019FeSetup[] = {{0x2a0004, {0x0, 0x1}},       {0x2a0008, {0x10, 0x11}},     {0x2a000c, {0x20, 0x21}},
                    {0x294860, {0x30, 0x31}},     {0x294118, {0x40, 0x41}},     {0x2941cc, {0x50, 0x51}},
                    {0x2a0084, {0x60, 0x61}},     {0x2a0088, {0x70, 0x71}},     {0x2a0484, {0x80, 0x81}}};
}  // namespace

void halphy_reset_device_ProgChannel4019(const halphy_channel* chan) {
  if (chip_id() != RFA_CHIP_4019) return;
  for (const win_pair& w : k4019Fixed) whal_wr(w.offset, w.value);
  whal_wr_keep(RF_4019_CHAN_WORD_A, ~(RF_4019_CHAN_A_SEL.mask() | RF_4019_CHAN_A_CODE.mask()), RF_4019_CHAN_A_SEL.mask());
  whal_wr_keep(RF_4019_CHAN_WORD_B, ~0xf07ff83u, 0x8067d00u & 0xf07ff83u);
  const uint32_t band = is_5g(chan->phy_mode) ? 1 : 0;
  if (band) {
    for (const win_pair& w : k4019Fe5g.p) whal_wr(w.offset, w.value);
  } else {
    for (const win_pair& w : k4019Fe2g.p) whal_wr(w.offset, w.value);
  }
  for (const auto& r : k4019FeSetup) whal_wr(r.offset, r.value[band]);
}
