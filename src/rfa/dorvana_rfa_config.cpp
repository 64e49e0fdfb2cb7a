// RF chip configuration operations of chip 0x4007: its own identity readers
// (the default registers, own caches), its channel set-up on the one
// synthesiser block, top-control bit 15, the single chain's control bit and
// temperature sensor, and its table.
//
// The channel set-up follows the default skeleton on one chain and one
// synthesiser (0x296000): the segment order check, the band select and
// loop fields, a frequency programme of its own (LO, divider and VCO words
// chosen by revision, efuse configuration, band, frequency and the process
// bin), then the chain's channel number and start.
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "rfa/rfa_internal.h"
#include "rfa/rfa_reg.h"

CMNOS_ASSERT_FILE("dorvana_rfa_config.cpp");

namespace {
constexpr uint32_t TOP_CTRL_KEEP = 0x7FFD;
constexpr uint32_t TOP_CTRL_BIT15_SHIFT = 15;
constexpr uint32_t TOP_CFG_BIT29 = 1u << 29;
constexpr uint32_t CHAIN_CHAN = 0x4;
constexpr uint32_t CHAN_NUMBER_MASK = 0xFF;
constexpr uint32_t CHAN_BAND_BIT = 10;
constexpr uint32_t CHAN_START = 1;
// The one synthesiser block.
constexpr uint32_t SYN_BAND = 0x14;
constexpr uint32_t SYN_VCO = 0x184;
constexpr uint32_t SYN_LOOP = 0x1A0;
constexpr uint32_t SYN_AUX = 0x1A4;
constexpr uint32_t BAND_KEEP = 0x3F0003FF;
constexpr uint32_t BAND_HIGH = 0x80000000;
constexpr uint32_t BAND_LOW = 0x40000000;
constexpr uint32_t LOOP_CLEAR = 0x1FF073FF;
constexpr uint32_t LOOP_SPECIAL = 0x5A03000;
constexpr uint32_t LOOP_DEFAULT = 0x9902000;
constexpr uint32_t SYN_HIGH_MHZ = 5080;
constexpr uint32_t SYN_LOW_MHZ = 4901;
// Frequency programme registers.
// Decision inputs of the programme.
constexpr uint32_t REV_A = 0x4002;
constexpr uint32_t REV_B = 0x4007;
constexpr uint32_t EFUSE_CFG_NEW = 11;  // above, with efuse byte 24 set: the newer value set
constexpr uint32_t EFUSE_CFG_FLAG_BYTE = 24;
constexpr uint32_t FP_HIGH_MHZ = 5079;
constexpr uint32_t BIN_SLOW = 4;
WLAN_DATA uint32_t chip_id_cache = RFA_NOT_READ;
WLAN_DATA uint32_t chip_rev_cache = RFA_NOT_READ;
WLAN_DATA uint32_t temp_cache[2] = {0xFF, 0xFF};
const rfa_temp_sensors kTemp = {{RFA_CHAIN0_TEMP_01C, 0}, {RFA_CHAIN0_TEMP_020, 0}, temp_cache};

uint32_t ret0(void) { return 0; }
uint32_t noop_chan(const halphy_channel*, uint32_t, uint32_t) { return 0; }
uint32_t noop_arg(uint32_t v) { return v; }
void noop(void) {}
uint32_t xo_settle(void) { return pember_rfa_config_device_GetXOSettleTime(RFA_XO_VARIANT_DORVANA); }

void check_segment_order(const rfa_chan& c, uint32_t primary_idx) {
  if (!rfa_mode_has_seg2(c.mode)) return;
  if (primary_idx & 4) A_ASSERT(c.seg1 <= c.seg2);
  else A_ASSERT(c.seg2 <= c.seg1);
}

// The frequency programme: LO, divider and VCO words of the channel.
void frequency_programme(const rfa_chan& c, bool is5g, uint32_t flag9) {
  const uint32_t rev = dorvana_rfa_config_device_GetChipRev();
  const bool newer =
      dorvana_rfa_efuse_device_GetCfgByte() > EFUSE_CFG_NEW && dorvana_rfa_efuse_device_ReadByte(EFUSE_CFG_FLAG_BYTE);
  const uint32_t mhz = c.seg1;
  const bool high = mhz > FP_HIGH_MHZ;
  const bool slow_bin = halphy_rfa_trim_device_GetBin(0, 0) == BIN_SLOW;
  // LO drive: the two named revisions take their own, the newer efuse set a stronger one.
  const uint32_t lo = rev == REV_A ? 0x00000A0A : rev == REV_B ? 0x00000C0C : newer ? 0x00000E0E : 0x00000808;
  rfa_reg_write(RFA_FP_LO, is5g ? lo | 0x10000 : lo);
  rfa_reg_write(RFA_FP_DIV, is5g ? (high ? 0x00000003 : 0x00000002) : 0x00000001);
  // VCO words: the edge channels of the sub-bands take their own, a slow part more current.
  const bool edge = mhz == 5270 || mhz == 5300 || mhz == 5530 || mhz == 5630;
  rfa_reg_write(RFA_FP_VCO_A, (edge ? 0x00002200 : 0x00001100) | (slow_bin ? 0x4 : 0x0));
  rfa_reg_write(RFA_FP_VCO_B, is5g ? (high ? 0x00000036 : 0x00000035) : 0x00000024);
  rfa_reg_write(RFA_FP_VCO_C, newer ? 0x00000101 : 0x00000100);
  rfa_reg_rmw(RFA_SYN_4007 + SYN_BAND, BAND_KEEP, is5g ? (high || flag9 ? BAND_HIGH : BAND_LOW) : BAND_HIGH);
  rfa_reg_rmw(RFA_SYN_4007 + SYN_VCO, ~0x7E381Fu, is5g ? 0x483800u : 0x361800u);
  rfa_reg_rmw(RFA_SYN_4007 + SYN_AUX, 0xFFFE7C00u, flag9 & 1 ? 0x18000u : 0);
}

void dorvana_rfa_config_device_Config5GSynth(const halphy_channel* chan, uint32_t primary_idx, uint32_t flag9) {
  const rfa_chan c = rfa_chan_read(chan);
  check_segment_order(c, primary_idx);
  const uint32_t mhz = rfa_mode_has_seg2(c.mode) ? c.seg2 : c.seg1;
  const bool is5g = c.mhz >= RFA_2G_LIMIT_MHZ;
  if (!is5g || mhz > SYN_HIGH_MHZ)
    rfa_reg_rmw(RFA_SYN_4007 + SYN_BAND, BAND_KEEP, BAND_HIGH);
  else if (mhz >= SYN_LOW_MHZ)
    rfa_reg_rmw(RFA_SYN_4007 + SYN_BAND, BAND_KEEP, flag9 ? BAND_HIGH : BAND_LOW);
  const bool special = mhz == 5300 || mhz == 5530;
  rfa_reg_rmw(RFA_SYN_4007 + SYN_LOOP, ~(uint32_t)LOOP_CLEAR, special ? LOOP_SPECIAL : LOOP_DEFAULT);
}

void dorvana_rfa_config_device_SetChannel(const halphy_channel* chan, uint32_t chain_mask, uint32_t primary_idx,
                                          uint32_t flag9) {
  const rfa_chan c = rfa_chan_read(chan);
  check_segment_order(c, primary_idx);
  if (!(chain_mask & 1)) return;  // one chain
  uint32_t band = 0, chan1 = 0, chan2 = 0;
  halphy_rfa_config_device_GetChannelNumbers(chan, &band, &chan1, &chan2);
  WLAN_MSG(MSG_LEGACY_LOW, "rfa: set channel freq %u seg %u/%u flag %u", c.mhz, c.seg1, c.seg2, flag9);
  const bool is5g = band != 0;
  rfa_reg_write(RFA_CHAIN0_SYNTH, 0);
  frequency_programme(c, is5g, flag9);
  if (is5g) dorvana_rfa_config_device_Config5GSynth(chan, primary_idx, flag9);
  const uint32_t reg = RFA_CHAIN0_SYNTH + CHAIN_CHAN;
  rfa_reg_rmw(reg, ~(1u << CHAN_BAND_BIT), (flag9 & 1) << CHAN_BAND_BIT);
  rfa_reg_write_mode_field(reg, 1, 1);
  rfa_reg_rmw(reg, ~(uint32_t)CHAN_NUMBER_MASK, chan1 & CHAN_NUMBER_MASK);
  rfa_reg_write(RFA_CHAIN0_SYNTH, CHAN_START);
}

void dorvana_rfa_config_device_SetTopCtrlBit15(uint32_t on) {
  rfa_reg_rmw(RFA_TOP_CTRL, TOP_CTRL_KEEP, (on & 1) << TOP_CTRL_BIT15_SHIFT);
  if (on & 1) rfa_reg_rmw(RFA_TOP_CFG, ~TOP_CFG_BIT29, 0);
}
uint32_t dorvana_rfa_config_device_SetChainCtrlBit(uint32_t chain_mask, uint32_t value) {
  if (chain_mask & 1) rfa_reg_write(RFA_CHAIN0_SYNTH, value & 1);
  return chain_mask;
}
uint32_t dorvana_rfa_config_device_ReadTempSensorCodeFromRF(uint32_t chain_mask, uint32_t chain) {
  return rfa_temp_read(kTemp, chain_mask, chain);
}
}  // namespace

uint32_t dorvana_rfa_config_device_GetChipId(void) {
  if (chip_id_cache == RFA_NOT_READ) chip_id_cache = rfa_reg_read(RFA_REG_CHIP_ID) & RFA_ID_MASK;
  return chip_id_cache;
}
uint32_t dorvana_rfa_config_device_GetChipRev(void) {
  if (chip_rev_cache == RFA_NOT_READ) chip_rev_cache = rfa_reg_read(RFA_REG_CHIP_REV) & RFA_ID_MASK;
  return chip_rev_cache;
}

// Slots 12, 13 and 15 are empty on this chip.
const rf_chip_config_ops rf_chip_config_ops_4007 = {
    dorvana_rfa_config_device_SetChannel,
    dorvana_rfa_config_device_GetChipId,
    dorvana_rfa_config_device_GetChipRev,
    ret0,
    halphy_rfa_config_device_Get5GSubband,
    dorvana_rfa_config_device_SetTopCtrlBit15,
    noop_chan,
    xo_settle,
    noop_arg,
    noop,
    dorvana_rfa_config_device_SetChainCtrlBit,
    dorvana_rfa_config_device_ApplyEfuseTrims,
    nullptr,
    nullptr,
    dorvana_rfa_config_device_ReadTempSensorCodeFromRF,
    nullptr,
};
