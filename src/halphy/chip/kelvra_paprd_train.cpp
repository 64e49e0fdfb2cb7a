// PAPRD training set-up, chip layer.
//
// Before a training frame goes out the PHY is put into training mode: the
// control block of every chain that takes part is armed, the training
// engine (always in phy 0's block) gets its configuration, its levels and
// its 25-step transmit gain ladder, the RF loopback from the PA output into
// the receiver is selected, and the transmit gain of the chain and table
// index to be trained is forced through the training gain entry. The
// parameter records are filled once per phy from the board data; fields the
// board leaves 0 take their defaults.
//
// Every access asks the register guard first: a refused read gives
// 0xdeadbeef (put through the caller's mask), a refused write is skipped,
// and each performed write is followed by the 1-us wait unless the no-wait
// flag is set.
#include "halphy/chip/kelvra_paprd_train.h"

#include <string.h>

#include "halphy/cal/cal_utility_rxiq_dpd_cal.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_cal_regs.h"
#include "halphy/chip/kelvra_paprd.h"
#include "halphy/chip/kelvra_phy.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "halphy/halphy_regs.h"
#include "halphy/halphy_rfa.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"
#include "rfa/rfa_api.h"

// The DAC gain chosen by the last SetTrainingTxGain call, narrowed to 16 signed bits. The same
// value goes into the state's curDacGain and into the training gain entry, so the three agree.
WLAN_BSS int16_t forced_dac_gain;

CMNOS_ASSERT_FILE("kelvra_paprd");

namespace {

enum : uint32_t {
  // Values.
  CTRL_ALWAYS_CLEAR = 0x70000000,   // bits 28-30 of the training control, cleared by every write
  TRAIN_CFG3_CLEAR = 0xff000000,    // bits 24-31 of configuration 3, cleared by every write
  INIT_VAL = 113010,
  INIT_MAX = 0x3ffff,
  RF_CHIP_4002 = 0x4002,
  RF_CHIP_4007 = 0x4007,
  RF_CHIP_4019 = 0x4019,
  BAND_2G = 0,
  BAND_5G = 1,
  CFG_MODE_1 = 1,
  LADDER_STEPS = 25,
  // Byte offset in the board image of chain 0's list of excluded channels. Chain 1's list follows
  // directly, at 4272 + 32 = 4304.
  EXCLUDE_LIST = 4272,
  EXCLUDE_LEN = 32,
  PHY_SECTION_PER_POS = 10,          // byte 10, bit 3: per-position DAC gains
  PER_POS_BIT = 1u << 3,
  DEFAULT_DAC = 8,
  SOC_FAMILY_MASK = 0xffff0000,
  SOC_40010000 = 0x40010000,
  SOC_40030000 = 0x40030000,
  BLOCKED_GAIN_WORD = 0xbeef,
  BW_INVALID = 3,
};

void set_bit(uintptr_t blk, uint32_t off, uint32_t b) { whal_wr_keep(blk + off, 0xffffffffu, 1u << b); }
void clr_bit(uintptr_t blk, uint32_t off, uint32_t b) { whal_wr_keep(blk + off, ~(1u << b), 0); }
// The training control register: bits 28-30 go with every write.
void ctrl_field(uint32_t lo, uint32_t hi, uint32_t value, uint32_t also_clear = 0) {
  // The sixth argument is the mask of bits to keep, hence the inversion. An also_clear of 1 << 18,
  // for example, gives the keep mask 0x8ffbffff, so bit 18 falls together with bits 28-30.
  kelvra_paprd_field(kelvra_paprd_phy0_block(), PAPRD_TRAIN_CTRL, lo, hi, value, ~(CTRL_ALWAYS_CLEAR | also_clear));
}
void ctrl_bit(uint32_t b, uint32_t value) { ctrl_field(b, b, value ? 1 : 0); }

uint32_t rf_chip() { return halphy_rfa_config_device_GetChipId(); }
bool is4019() { return rf_chip() == RF_CHIP_4019; }
// The band of the channel under training (slot 29; 2, no band, while the
// slot is empty).
uint32_t band_of(const halphy_paprd_state* s) {
  const halphy_paprd_ops_t* ops = g_halphy_paprd_ops;
  // The no-band value is neither 2 GHz nor 5 GHz. Callers that test for "not BAND_2G" then take
  // the 5 GHz side, and those that test for BAND_5G take the 2 GHz side.
  return ops && ops->GetBandFromFreq ? ops->GetBandFromFreq(s->curFreq) : HALPHY_PAPRD_BAND_INVALID;
}
uint32_t cfg_mode(uint32_t band) { return halphy_bdf_GetModalCfgMode(band == BAND_2G ? 1 : 0); }
bool board_flag() { return halphy_bdf_IsPaprdBoardFlagSet(0, 0) != 0; }
uint32_t pos_of(const halphy_paprd_state* s) { return halphy_paprd_pos(s->curChain, s->curIdx); }
uint8_t phy_id_of(const halphy_phy_handle* phy) { return halphy_paprd_PhyId(phy); }

// Zero counts as "not set", so a board cannot ask for a literal 0 in a field that passes through
// here.
template <class T>
void default_if_zero(T& f, T v) {
  if (f == 0) f = v;
}

// The 25-step ladder's byte columns, three sets.
struct ladder_set {
  // The initializers below are positional, so the member order c, b, a, d must match them.
  // LoadTrainingGainTable puts c into bits 0-3 of a step, b and a combined into bits 4-7, and d
  // from bit 8 up.
  uint8_t c[LADDER_STEPS], b[LADDER_STEPS], a[LADDER_STEPS], d[LADDER_STEPS];
};
// Set 0 serves RF chip 0x4019, set 1 the other chips, and set 2 configuration mode 1 without the
// board flag. Set 2 fills eight steps and leaves the other 17 at zero. The d column is zero
// throughout, so that part of a step comes from the step value added at load time.
constexpr ladder_set kLadder[3] = {
    {{0, 1, 2, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 3, 4, 5, 0, 1, 2, 3, 4, 5, 3},
     {0, 0, 0, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3},
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2},
     {}},
    {{0, 1, 2, 3, 4, 5, 0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
     {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
     {}},
    {{5, 6, 7, 8, 9, 10, 11, 12},
     {2, 2, 2, 2, 2, 2, 2, 2},
     {1, 1, 1, 1, 1, 1, 1, 1},
     {}},
};

// The loopback register sequence by (band 2 GHz?, chain, cfg 1?).
uint32_t loopback_seq_index(uint32_t band, uint32_t chain, bool cfg1) {
  if (band == BAND_2G) return chain ? (cfg1 ? 41 : 37) : (cfg1 ? 38 : 36);
  return chain ? (cfg1 ? 33 : 27) : (cfg1 ? 29 : 26);
}

}  // namespace

// ---- parameters ------------------------------------------------------------------------------

void halphy_paprd_device_InitParams(halphy_phy_handle* phy) {
  // The caller must hold the phy lock, because the parameter records are cleared and refilled in
  // place.
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  halphy_paprd_state* s = halphy_paprd_GetState(phy);
  halphy_paprd_params* p = halphy_paprd_GetParams(phy);
  halphy_paprd_params2* p2 = halphy_paprd_GetParams2(phy);
  s->trainPollDelayUs = 500;
  // Cleared before the board hooks run: where a hook is missing, its fields stay 0 and take the
  // defaults below. The enable flags have no default, so without board data both bands stay
  // disabled.
  memset(p, 0, sizeof *p);
  memset(p2, 0, sizeof *p2);
  const halphy_bdf_ops_t* ops = g_halphy_bdf_ops;
  if (ops && ops->GetDpdBoardParams) ops->GetDpdBoardParams(phy, reinterpret_cast<uint8_t*>(p));
  if (ops && ops->GetPaprdBoardParams) ops->GetPaprdBoardParams(phy, reinterpret_cast<uint8_t*>(p2));
  s->enable5g = p->dpdEnable5g;
  s->enable2g = p->dpdEnable2g;
  const bool chip4019 = is4019();
  default_if_zero<uint8_t>(p->trainLevelCfg, 40);
  // The default depends on the chip only in bit 30. SetupChains masks bit 31 off when it writes
  // these values to the configuration registers.
  for (uint32_t& v : p->cfgRegVal) default_if_zero<uint32_t>(v, chip4019 ? 0x7fffffffu : 0x3fffffffu);
  default_if_zero<uint8_t>(p->qualityLimitAux, 20);
  default_if_zero<int8_t>(p->trainLevel2g, chip4019 ? -13 : -12);
  default_if_zero<int8_t>(p->trainLevel5g, chip4019 ? -15 : -14);
  for (uint32_t i = 0; i < 4; ++i) {
    default_if_zero<int8_t>(p->warmDacGain2g[i], -40);
    default_if_zero<int8_t>(p->warmDacGain5g[i], -40);
  }
  for (uint32_t i = 0; i < 3; ++i) {
    default_if_zero<int8_t>(p->memTapSpacing2g[i], 1);
    default_if_zero<int8_t>(p->memTapSpacing5g[i], 1);
  }
  for (uint32_t i = 0; i < 2; ++i) {
    default_if_zero<uint32_t>(p->memKernelMask2g[i], 0x5ffffff);
    default_if_zero<uint32_t>(p->memKernelMask5g[i], 0x5ffffff);
    default_if_zero<uint8_t>(p->memRxIqMask2g[i], 3);
    default_if_zero<uint8_t>(p->memRxIqMask5g[i], 3);
  }
  default_if_zero<uint8_t>(p->qualityLimit, 120);
  default_if_zero<uint8_t>(p->trainParam2g[0], 63);
  default_if_zero<uint8_t>(p->trainParam5g[0], 63);
  default_if_zero<uint8_t>(p->ampCutPct2g, 25);
  default_if_zero<uint8_t>(p->phaseCutPct2g, 15);
  default_if_zero<uint8_t>(p->ampCutPct5g, 15);
  default_if_zero<uint8_t>(p->phaseCutPct5g, 15);
  default_if_zero<uint8_t>(p->maxCalAttempts, 3);
  default_if_zero<uint8_t>(p->warmTrainings, 1);
  default_if_zero<int8_t>(p->nmseLimit2g, -20);
  default_if_zero<int8_t>(p->nmseLimit5g, -20);
  s->useFixedBins = 1;
  s->hwSearchSqTiming = 1;
  s->enable = 0;
  // Set unconditionally, so unlike the defaults above it replaces whatever the board data gave.
  p->memMaxAttempts = 6;
  // A band counts as enabled when either plain DPD or memory DPD is enabled for it. This has to
  // follow the plain assignments above, which would otherwise overwrite the merged flag.
  s->enable2g |= p->memDpdEnable2g;
  s->enable5g |= p->memDpdEnable5g;
  s->rxGainAdjusted = 0;
  s->rxGainAdjIdx = 0;
  s->rxGainAdjCount = 0;
  WLAN_MSG(MSG_LEGACY_HIGH, "halphy_paprd_device_InitParams: enable2g %d enable5g %d", s->enable2g, s->enable5g);
}

// ---- chains -----------------------------------------------------------------------------------

uint32_t halphy_paprd_device_IsChannelExcluded(uint32_t phy_id, uint32_t chain) {
  // The IEEE number of the phy's current channel (its first segment).
  uint32_t band = 0, chan = 0, chan2 = 0;
  halphy_rfa_config_Op13(&halphy_phy_state[phy_id % HALPHY_MAX_PHYS].cur_chan, &band, &chan, &chan2);
  // The list applies only in factory test mode and to chains 0 and 1. In all other cases, and when
  // there is no board image, the answer is 0, not excluded.
  if (plat_get_driver_mode() != PLAT_DRIVER_MODE_FTM || chain > 1) return 0;
  const uint8_t* img = halphy_bdf_image();
  if (!img) return 0;
  const uint8_t* list = img + EXCLUDE_LIST + EXCLUDE_LEN * chain;
  // A zero byte ends the list early, while a list that uses all 32 bytes needs no terminator.
  // Entries are single bytes compared with the full channel number.
  for (uint32_t i = 0; i < EXCLUDE_LEN && list[i]; ++i) {
    if (list[i] != chan) continue;
    WLAN_MSG(MSG_LEGACY_HIGH, "PAPRD: channel %d excluded on chain %d (entry %d)", chan, chain, i);
    return 1;
  }
  return 0;
}

void halphy_paprd_device_SetupChains(halphy_phy_handle* phy, uint32_t, uint32_t) {
  halphy_paprd_state* s = halphy_paprd_GetState(phy);
  const halphy_paprd_params* p = halphy_paprd_GetParams(phy);
  const uintptr_t blk = kelvra_paprd_block_of(phy);
  const uint32_t cfg_regs[4] = {PAPRD_B0_CFG0, PAPRD_B0_CFG1, PAPRD_B0_CFG2, PAPRD_B0_CFG3};
  for (uint32_t k = 0; k < 4; ++k) {
    (void)whal_rd(blk + cfg_regs[k]);
    whal_wr(blk + cfg_regs[k], p->cfgRegVal[k] & 0x7fffffffu);
  }
  // Arm the control block of every chain that takes part and has trained
  // tables in either channel slot, unless its channel is excluded.
  for (uint32_t c = 0; c < HALPHY_PAPRD_CHAINS; ++c) {
    if (!(s->chainMask >> c & 1)) continue;
    // A chain without a trained table in slot 0 or slot 1 is left alone, so its control block is
    // not armed with nothing to apply.
    if (!s->trainedBits[0][c] && !s->trainedBits[1][c]) continue;
    if (halphy_paprd_device_IsChannelExcluded(phy_id_of(phy), c) == 1) continue;
    const uintptr_t cb = blk + PHY_CHAIN1_DELTA * c;
    // Five steps bring CTRL1 to 0xff whatever it held before: bit 0 is set, then bit 1, then bits
    // 2-7, then bits 8-13 are cleared, and last bit 29. The first keep mask already drops bits
    // 14-28, 30 and 31.
    whal_wr_keep(cb + PAPRD_B0_CTRL1, 0x20003ffe, 1);
    whal_wr_keep(cb + PAPRD_B0_CTRL1, 0x20003ffd, 2);
    whal_wr_keep(cb + PAPRD_B0_CTRL1, 0x20003f03, 0xfc);
    whal_wr_keep(cb + PAPRD_B0_CTRL1, 0x200000ff, 0);
    whal_wr_keep(cb + PAPRD_B0_CTRL1, 0x3fff, 0);
    // Sets bit 0 and clears bit 1. The gain indices of tables 0-5 start at bit 2 and must survive,
    // since they belong to the tables already trained.
    whal_wr_keep(cb + PAPRD_B0_CTRL0, ~3u, 1);
    // Clears bits 27-31 only, which keeps the PA configurations of the eight tables in bits 0-23
    // and the mode field in bits 24-26.
    whal_wr_keep(cb + PAPRD_B0_CTRL2, 0x07ffffff, 0);
  }
  // The rest applies to single-table operation with fixed gain mode 4 only. It forces one gain on
  // every chain in the mask, including chains that were skipped above.
  if (!s->singleTable || s->fixedGainMode != 4) return;
  // On chips other than 0x4019 the PA configuration is derived from the band and replaces the
  // stored one. RF chip 0x4019 uses the stored value as it is.
  if (!is4019()) s->fixedPaCfg = band_of(s) != BAND_2G ? 3 : 0;
  set_bit(blk, PHY_TPC_CTRL, 7);
  set_bit(blk, PHY_TPC_CTRL, 6);
  set_bit(blk, PHY_TPC_CTRL, 8);
  for (uint32_t c = 0; c < HALPHY_PAPRD_CHAINS; ++c) {
    if (!(s->chainMask >> c & 1)) continue;
    const uintptr_t cb = blk + PHY_CHAIN1_DELTA * c;
    whal_wr(cb + PHY_TPC_GAIN_OVERRIDE, 0);
    kelvra_paprd_field(cb, PHY_TPC_FORCED_GAIN, 10, 14, s->fixedGainIdx);
    // The cast gives the 8-bit two's complement form that fits bits 15-22, so a gain of -8 is
    // written as 0xf8.
    kelvra_paprd_field(cb, PHY_TPC_FORCED_GAIN, 15, 22, (uint8_t)s->fixedDacGain);
    kelvra_paprd_field(cb, PHY_TPC_FORCED_GAIN, 23, 25, s->fixedPaCfg);
  }
}

// ---- the training engine ------------------------------------------------------------------------

void halphy_paprd_device_ConfigTraining(halphy_phy_handle* phy) {
  halphy_paprd_state* s = halphy_paprd_GetState(phy);
  halphy_paprd_params* p = halphy_paprd_GetParams(phy);
  const uintptr_t b0 = kelvra_paprd_phy0_block();
  const bool chip4019 = is4019();
  const uint32_t band = band_of(s);
  const uint32_t cfg = cfg_mode(band);
  whal_wr(b0 + PAPRD_TRAIN_MODE, chip4019 ? 0 : 16);
  ctrl_bit(11, 1);
  // Written in either case, so a bit left over from an earlier run is cleared when one of the
  // conditions fails.
  ctrl_bit(8, !chip4019 && cfg != CFG_MODE_1 && dpdRxiq_cal_done && band == BAND_5G && !s->memDpdMode);
  ctrl_bit(31, 1);
  ctrl_bit(0, 1);
  ctrl_bit(27, 1);
  ctrl_bit(10, 0);
  ctrl_bit(9, 0);
  // Configuration mode 1 is tested before the chip, so it gives 0 on RF chip 0x4019 too. With the
  // board flag set, SetTrainingRxGain replaces this value, and it therefore has to run after this
  // function.
  whal_wr(b0 + PAPRD_TRAIN_RX_GAIN, cfg == CFG_MODE_1 ? 0 : chip4019 ? 10 : 8);
  // The keep masks of these CFG1 writes cover bits 6-29 at most, so each write also clears bits
  // 0-5 and 30-31. A new field added here needs a mask that spares the fields written before it.
  kelvra_paprd_field(b0, PAPRD_TRAIN_CFG1, 24, 26, 7, kelvra_paprd_bits(6, 23) | kelvra_paprd_bits(28, 29));
  kelvra_paprd_field(b0, PAPRD_TRAIN_CFG1, 20, 22, 7, kelvra_paprd_bits(6, 19) | kelvra_paprd_bits(24, 29));
  kelvra_paprd_field(b0, PAPRD_TRAIN_CFG1, 17, 19, 7, kelvra_paprd_bits(6, 16) | kelvra_paprd_bits(20, 29));
  if (!chip4019) {
    const uint32_t soc = whal_reg_read_offset(SOC_HW_VERSION_REG);
    uint32_t v;
    if ((soc & SOC_FAMILY_MASK) == SOC_40010000 || halphy_device_IsSocDevGroupA()) {
      v = 15;
    } else {
      // The subtraction is unsigned and the low 16 bits drop out: 0x40051234 gives 2 and so 15,
      // and 0x40060000 gives 3 and so 18. A version below 0x40030000 wraps to a large number and
      // takes the default, 31.
      const uint32_t k = (soc - SOC_40030000) >> 16;
      switch (k) {
        case 0: case 3: case 4: case 6: case 8: case 9: case 10: case 11: v = 18; break;
        case 2: v = 15; break;
        default: v = 31; break;
      }
    }
    kelvra_paprd_field(b0, PAPRD_TRAIN_CFG1, 12, 16, v, kelvra_paprd_bits(6, 11) | kelvra_paprd_bits(17, 29));
  }
  kelvra_paprd_field(b0, PAPRD_TRAIN_CFG1, 29, 29, 1, kelvra_paprd_bits(6, 28));
  // Bits 0-5 of 0xf40 are zero. The later CFG1 write for RF chip 0x4019, whose mask drops those
  // bits, therefore does not damage this field.
  kelvra_paprd_field(b0, PAPRD_TRAIN_CFG1, 0, 11, 0xf40, kelvra_paprd_bits(12, 29));
  kelvra_paprd_field(b0, PAPRD_TRAIN_CFG2, 12, 15, 0);
  // This mask drops bits 26-31, so their own field must be written afterwards. Other chips get it
  // a few lines below, while on RF chip 0x4019 it stays 0 until LoadTrainingGainTable writes 0x18.
  kelvra_paprd_field(b0, PAPRD_TRAIN_CFG2, 16, 25, 150, kelvra_paprd_bits(0, 15));
  (void)whal_rd(b0 + PAPRD_TRAIN_CFG2);
  if (chip4019)
    kelvra_paprd_field(b0, PAPRD_TRAIN_CFG1, 12, 16, 10, kelvra_paprd_bits(6, 11) | kelvra_paprd_bits(17, 29));
  else
    kelvra_paprd_field(b0, PAPRD_TRAIN_CFG2, 26, 31, cfg == CFG_MODE_1 ? 7 : 0x18);
  const uint32_t keep3 = ~TRAIN_CFG3_CLEAR;
  // Together the five field writes leave bits 0-17 of CFG3 at 0x3d444, or at 0x29444 on RF chip
  // 0x4019, where the top field is 10 instead of 15.
  kelvra_paprd_field(b0, PAPRD_TRAIN_CFG3, 14, 17, chip4019 ? 10 : 15, keep3);
  kelvra_paprd_field(b0, PAPRD_TRAIN_CFG3, 4, 8, 4, keep3);
  kelvra_paprd_field(b0, PAPRD_TRAIN_CFG3, 9, 13, 10, keep3);
  kelvra_paprd_field(b0, PAPRD_TRAIN_CFG3, 0, 1, 0, keep3);
  kelvra_paprd_field(b0, PAPRD_TRAIN_CFG3, 2, 3, 1, keep3);
  kelvra_paprd_field(b0, PAPRD_TRAIN_CFG4, 0, 0, chip4019 ? 0 : 1, kelvra_paprd_bits(1, 13));
  // InitParams sets hwSearchSqTiming to 1, so the hardware search is the normal case. There only
  // bit 18 is cleared, and the index in bits 19-23 keeps its old value because bit 18 no longer
  // selects it.
  if (s->hwSearchSqTiming == 0) {
    kelvra_paprd_field(b0, PAPRD_TRAIN_CFG3, 18, 18, 1, keep3);
    kelvra_paprd_field(b0, PAPRD_TRAIN_CFG3, 19, 23, chip4019 ? 0x18 : 0x01, keep3);
    WLAN_MSG(MSG_LEGACY_HIGH, "Disable HW search timing : forceSqEnable , hw_search_sq_timing %d sq_idx %d",
             s->hwSearchSqTiming, 1);
  } else {
    kelvra_paprd_field(b0, PAPRD_TRAIN_CFG3, 18, 18, 0, keep3);
  }
  set_bit(b0, PHY_TPC_CTRL, 19);
  halphy_paprd_device_ConfigTrainingLevels(phy);
  const uint32_t bw = whal_rd(b0 + PHY_CLK) & 3;
  p->trainPwrCfg = chip4019 ? 5 : band != BAND_2G ? 3 : 4;
  kelvra_paprd_field(b0, PHY_CHAN_FLAGS2, 23, 25, p->trainPwrCfg, ~(1u << 4 | kelvra_paprd_bits(26, 31)));
  kelvra_paprd_field(b0, PAPRD_B0_CTRL2, 24, 26, 1);
  if (!chip4019) kelvra_paprd_field(b0, PAPRD_B0_CTRL2 + PHY_CHAIN1_DELTA, 24, 26, 1);
  // Repeats the table index in all eight 4-bit fields of the word, so index 3 gives 0x33333333.
  // Index 0 or an index above 7 gives 0.
  const uint32_t w = s->curIdx >= 1 && s->curIdx <= 7 ? 0x11111111u * s->curIdx : 0;
  for (uint32_t i = 0; i < 4; ++i) whal_wr(b0 + PAPRD_TABLE_IDX_0 + 4 * i, w);
  // Also reached when register access is refused, because the filler 0xdeadbeef ends in binary 11.
  // The return skips only the activation toggle below; the settings above have been issued by
  // then.
  if (bw == BW_INVALID) {
    WLAN_MSG(MSG_LEGACY_ERROR, "Invalid bandWidth %d", bw);
    return;
  }
  // The memory-DPD bandwidth set-up belongs to the memory-DPD training and
  // is run by it.
  if (chip4019 && whal_reg_access_allowed()) {
    // The activation bit is cleared and set again (bit 1 kept), no wait.
    const uint32_t v = whal_reg_read((uint32_t)(b0 + PHY_ACTIVATION));
    hwio_write32(wlan_hwio_base + (uint32_t)(b0 + PHY_ACTIVATION), v & 2);
    hwio_write32(wlan_hwio_base + (uint32_t)(b0 + PHY_ACTIVATION), (v & 2) | 1);
  }
}

void halphy_paprd_device_ConfigTrainingLevels(halphy_phy_handle* phy) {
  const halphy_paprd_state* s = halphy_paprd_GetState(phy);
  const halphy_paprd_params* p = halphy_paprd_GetParams(phy);
  const uintptr_t b0 = kelvra_paprd_phy0_block();
  // Anything but 5 GHz, including no band, takes the 2 GHz level.
  const int32_t lvl = band_of(s) == BAND_5G ? p->trainLevel5g : p->trainLevel2g;
  ctrl_field(1, 7, p->trainLevelCfg, 1u << 10 | 1u << 18);
  kelvra_paprd_field(b0, PAPRD_LEVEL_AUX, 8, 15, 0x1e);
  (void)whal_rd(b0 + PAPRD_TRAIN_LEVEL_B);
  const uint32_t l = (uint32_t)lvl;
  whal_wr(b0 + PAPRD_TRAIN_LEVEL_B,
          PAPRD_TRAIN_LEVEL_B_0.make(l) | PAPRD_TRAIN_LEVEL_B_1.make(l) | PAPRD_TRAIN_LEVEL_B_2.make(l));
  (void)whal_rd(b0 + PAPRD_TRAIN_LEVEL_A);
  // The level goes unchanged into the three fields of register B, while register A brackets it by
  // one step. A level of -12 gives -11 in the upper field and -13 in both lower fields.
  const uint32_t up = (uint32_t)(lvl + 1), dn = (uint32_t)(lvl - 1);
  whal_wr(b0 + PAPRD_TRAIN_LEVEL_A, (is4019() ? 0x2a000000u : 0x0a000000u) | PAPRD_TRAIN_LEVEL_A_UP.make(up) |
                                        PAPRD_TRAIN_LEVEL_A_DOWN.make(dn) | PAPRD_TRAIN_LEVEL_A_DOWN2.make(dn));
}

void halphy_paprd_device_LoadTrainingGainTable(halphy_phy_handle* phy) {
  const halphy_paprd_state* s = halphy_paprd_GetState(phy);
  const uintptr_t b0 = kelvra_paprd_phy0_block();
  const bool chip4019 = is4019();
  const uint32_t band = band_of(s);
  const uint32_t cfg = cfg_mode(band);
  // Configuration mode 1 without the board flag wins over the chip choice, so RF chip 0x4019 can
  // also end up with set 2.
  const ladder_set& set = cfg == CFG_MODE_1 && !board_flag() ? kLadder[2] : chip4019 ? kLadder[0] : kLadder[1];
  const uint32_t step = chip4019 ? 0 : cfg == CFG_MODE_1 ? 1 : band == BAND_2G ? 1 : 0;
  uint32_t entry[LADDER_STEPS];
  for (uint32_t i = 0; i < LADDER_STEPS; ++i) {
    const uint32_t d = (set.d[i] + step) & 0xff;
    const uint32_t g = chip4019 ? set.b[i] + 5u * set.a[i] : set.b[i] == 4 ? set.a[i] + 12u : set.b[i] + 4u * set.a[i];
    // The shift binds tighter than the OR, so this is c, plus d from bit 8, plus g from bit 4. The
    // last step of set 1 on 2 GHz has c 12, b 2, a 1 and d 1, so g is 6 and the entry is 0x16c.
    // With these sets g is at most 13, so the addition cannot carry into d.
    entry[i] = ((set.c[i] | d << 8) + (g << 4)) & 0xfff;
  }
  if (chip4019) kelvra_paprd_field(b0, PAPRD_TRAIN_CFG2, 26, 31, 0x18);
  // Two steps share a register, the even one in bits 0-11 and the odd one in bits 12-23. Steps
  // 0-17 fill the nine A registers and steps 18-23 the first three B registers. Step 24 is left
  // over and goes alone into the fourth.
  for (uint32_t k = 0; k < 12; ++k) {
    const uint32_t reg = k < 9 ? PAPRD_LADDER_A + 4 * k : PAPRD_LADDER_B + 4 * (k - 9);
    kelvra_paprd_field(b0, reg, 0, 11, entry[2 * k], kelvra_paprd_bits(0, 23));
    kelvra_paprd_field(b0, reg, 12, 23, entry[2 * k + 1], kelvra_paprd_bits(0, 23));
  }
  kelvra_paprd_field(b0, PAPRD_LADDER_B + 12, 0, 11, entry[24], kelvra_paprd_bits(0, 23));
}

void halphy_paprd_device_SetTrainingRxGain(halphy_phy_handle* phy) {
  const halphy_paprd_state* s = halphy_paprd_GetState(phy);
  // Without the board flag the receive gain and control bit 9 stay as ConfigTraining left them.
  if (!board_flag()) return;
  ctrl_field(9, 9, s->rxGainAdjusted & 1, 1u << 18);
  whal_wr(kelvra_paprd_phy0_block() + PAPRD_TRAIN_RX_GAIN, (uint32_t)(int32_t)s->lbRxGain[pos_of(s)]);
}

void halphy_paprd_device_InitTrainingRegs(halphy_phy_handle* phy) {
  const halphy_paprd_state* s = halphy_paprd_GetState(phy);
  const uintptr_t b0 = kelvra_paprd_phy0_block();
  // Chain 0's nine registers: the last one takes the maximum.
  const uint32_t v0[9] = {INIT_VAL, INIT_MAX, INIT_MAX, INIT_VAL, INIT_VAL, INIT_VAL, INIT_VAL, INIT_VAL, INIT_MAX};
  for (uint32_t i = 0; i < 9; ++i) {
    (void)whal_rd(b0 + PAPRD_B0_INIT_REGS + 4 * i);
    whal_wr(b0 + PAPRD_B0_INIT_REGS + 4 * i, v0[i]);
  }
  // Chain 1's registers are in the phy's own block, not in phy 0's, and are written only when the
  // chain takes part. Unlike chain 0, its last register takes the ordinary value.
  if (s->chainMask >> 1 & 1) {
    const uintptr_t blk = kelvra_paprd_block_of(phy);
    const uint32_t v1[9] = {INIT_VAL, INIT_MAX, INIT_MAX, INIT_VAL, INIT_VAL, INIT_VAL, INIT_VAL, INIT_VAL, INIT_VAL};
    for (uint32_t i = 0; i < 9; ++i) {
      (void)whal_rd(blk + PAPRD_B1_INIT_REGS + 4 * i);
      whal_wr(blk + PAPRD_B1_INIT_REGS + 4 * i, v1[i]);
    }
  }
  (void)whal_rd(b0 + PAPRD_INIT_DONE);
  // Written after the values of both chains are in place; keep it last.
  whal_wr(b0 + PAPRD_INIT_DONE, 1);
}

void halphy_paprd_device_SetTrainingPathEnable(halphy_phy_handle* phy, uint32_t flag) {
  const uintptr_t blk = kelvra_paprd_block_of(phy);
  if (!flag) {
    // Only the enable bit is cleared. The configuration field stays in the register and is
    // rewritten at the next enable.
    clr_bit(blk, PAPRD_TRAIN_PATH, 0);
    return;
  }
  set_bit(blk, PAPRD_TRAIN_PATH, 0);
  const uint32_t cfg = halphy_paprd_GetParams2(phy)->trainPathCfg;
  whal_wr(blk + PAPRD_TRAIN_PATH, PAPRD_TRAIN_PATH_CFG.put(whal_rd(blk + PAPRD_TRAIN_PATH), cfg));
}

void halphy_paprd_device_ConfigLoopbackFields(halphy_phy_handle* phy, uint32_t value) {
  if (value != 1) {
    WLAN_MSG(MSG_LEGACY_HIGH, "halphy_paprd_device_ConfigLoopbackFields: value %d, nothing written", value);
    return;
  }
  // Field f sits at bits 2f and 2f + 1, so the six values make 0xa95 in bits 0-11. The keep mask
  // preserves bits 12-15 and clears the upper half of the register.
  const uint32_t vals[6] = {1, 1, 1, 2, 2, 2};
  auto six = [&](uintptr_t blk, uint32_t reg) {
    for (uint32_t f = 0; f < 6; ++f) kelvra_paprd_field(blk, reg, 2 * f, 2 * f + 1, vals[f], kelvra_paprd_bits(0, 15));
  };
  six(kelvra_paprd_phy0_block(), PAPRD_B0_LB_FIELDS);
  if (!is4019()) six(kelvra_paprd_block_of(phy), PAPRD_B1_LB_FIELDS);
}

void halphy_paprd_device_SelectLoopbackSeq(halphy_phy_handle* phy) {
  const halphy_paprd_state* s = halphy_paprd_GetState(phy);
  const uintptr_t b0 = kelvra_paprd_phy0_block();
  // RF chip 0x4019 uses sequence 0 for every band and returns early, without the PHY being
  // switched inactive around it.
  if (is4019()) {
    whal_wr_keep(b0 + PAPRD_TRAIN_CFG4, 0x1fff, 0);
    halphy_rfa_regseq_Op0(0);
    kelvra_paprd_field(b0, PHY_TPC_2, 1, 6, 24);
    kelvra_paprd_field(b0, PHY_TPC_2, 7, 12, 24);
    return;
  }
  const uint32_t band = band_of(s), chain = s->curChain, chip = rf_chip();
  uint32_t index = loopback_seq_index(band, chain, cfg_mode(band) == CFG_MODE_1);
  const uint32_t mode = halphy_phy_state[phy_id_of(phy)].cur_chan.phy_mode;
  // Overrides the index chosen above, also in configuration mode 1: for these chips and PHY modes,
  // chain 0 outside 2 GHz takes sequence 25 instead of 26 or 29.
  if (band != BAND_2G && chain == 0 && (chip == RF_CHIP_4002 || chip == RF_CHIP_4007 || mode == 14 || mode == 15))
    index = 25;
  const uint32_t blk = (uint32_t)kelvra_paprd_block_of(phy);
  // The PHY is held inactive while the RF sequence runs and for 10 us after it, and only then
  // switched back on. Keep this order, so that the PHY does not run on a half-changed loopback
  // path.
  halphy_reset_device_SetPhyActive(blk, 0);
  halphy_rfa_regseq_Op0(index);
  cmnos_delay_us(10);
  halphy_reset_device_SetPhyActive(blk, 1);
}

// ---- transmit gain -----------------------------------------------------------------------------

void halphy_paprd_device_GetTxGainIdx(halphy_phy_handle* phy, uint32_t tag, uint32_t, uint16_t* gainIdx,
                                      uint16_t* paCfg) {
  const halphy_paprd_state* s = halphy_paprd_GetState(phy);
  const uint8_t fcs = halphy_phy_state[phy_id_of(phy)].fcs_table;
  const uint32_t t = fcs < 2 && s->curChain < 2 ? CAL_AUX_GLUT[fcs][s->curChain] : 0;
  // Only the low two bits of the index select the word, so indices 4-7 read the same gain words as
  // 0-3. Index 6, for example, reads at offset 16. An fcs table or chain above 1 falls back to
  // offset 0.
  const uint32_t reg = PHY_TPC_2 + t + 8 * (s->curIdx & 3);
  // A refused read yields 0xbeef, the low half of the usual filler, and the gain index and PA
  // configuration are then decoded from that.
  const uint32_t v = whal_reg_access_allowed() ? whal_reg_read((uint32_t)(kelvra_paprd_phy0_block() + reg)) : BLOCKED_GAIN_WORD;
  uint16_t g = (uint16_t)PHY_TX_GAIN_WORD_IDX.get(v), pa = (uint16_t)PHY_TX_GAIN_WORD_PA.get(v);
  if (s->singleTable) {
    g = s->fixedGainIdx;
    pa = is4019() ? s->fixedPaCfg : (cfg_mode(band_of(s)) == CFG_MODE_1 ? 3 : 0);
  }
  if (halphy_paprd_GetParams(phy)->debugDump)
    WLAN_PRINTF(MSG_LEGACY_HIGH, "PAPRD gain idx: tag %u idx %u reg 0x%x gain %u pa_cfg %u", tag, s->curIdx, reg, g,
                pa);
  if (gainIdx) *gainIdx = g;
  if (paCfg) *paCfg = pa;
}

void halphy_paprd_device_SetTrainingTxGain(halphy_phy_handle* phy, uint32_t, uint32_t) {
  halphy_paprd_state* s = halphy_paprd_GetState(phy);
  const halphy_paprd_params* p = halphy_paprd_GetParams(phy);
  const halphy_paprd_ops_t* ops = g_halphy_paprd_ops;
  if (ops && ops->GetTableIdxRange) {
    uint8_t first = 0, last = 0;
    ops->GetTableIdxRange(phy, &first, &last);
  }
  // Called before the gain is chosen, so that whatever it changes in the state, such as the warm
  // flag, already counts for this frame.
  if (ops && ops->CheckWarmTraining) ops->CheckWarmTraining(phy);
  uint16_t gain = 0, pa = 0;
  halphy_paprd_device_GetTxGainIdx(phy, 12, 0, &gain, &pa);
  const uint32_t pos = s->curIdx & 3, band = band_of(s);
  const uint8_t* section = halphy_bdf_image() ? halphy_bdf_phy_section(phy_id_of(phy)) : nullptr;
  const bool per_pos = section && (section[PHY_SECTION_PER_POS] & PER_POS_BIT);
  int32_t g;
  // Without per-position gains, 5 GHz uses 0 at position 0 and 8 elsewhere. Other bands use the
  // memory-DPD gain of the position in a memory-DPD run and 8 otherwise. A missing board image
  // leads here as well.
  if (!per_pos) {
    if (band == BAND_5G)
      g = pos == 0 ? 0 : (int32_t)DEFAULT_DAC;
    else
      g = s->memDpdMode ? (int32_t)p->memDacGain2g[pos] : (int32_t)DEFAULT_DAC;
  } else if (s->memDpdMode) {
    const int32_t base = band == BAND_5G ? p->memDacGain5g[pos] : p->memDacGain2g[pos];
    // The limit always caps a memory-DPD gain. The plain DPD gain below is capped only when
    // dacAdaptOnWarm is set.
    g = base < s->dacGainLimit ? base : s->dacGainLimit;
  } else {
    const int32_t base = band == BAND_5G ? p->dacGain5g[pos] : p->dacGain2g[pos];
    g = p->dacAdaptOnWarm && s->dacGainLimit < base ? s->dacGainLimit : base;
  }
  // From here on later overrides win: a recalibration gain replaces the board's choice, the warm
  // gain replaces both, and the fixed gain of a single-table 5 GHz run on RF chip 0x4019 replaces
  // all of them.
  if (s->reCalLower || s->reCalHigher) {
    g = s->newDacGain;
    WLAN_MSG(MSG_LEGACY_HIGH, "Adaptive Cal - Updated DAC Gain : %d", g);
  }
  if (s->warmFlag) g = band == BAND_5G ? p->warmDacGain5g[pos] : p->warmDacGain2g[pos];
  if (is4019() && s->singleTable && band == BAND_5G) g = s->fixedDacGain;
  forced_dac_gain = (int16_t)g;
  s->curDacGain = forced_dac_gain;
  WLAN_MSG(MSG_LEGACY_HIGH, " gain idx %d forced_dac_gain %d pa_cfg %d", gain, forced_dac_gain, pa);
  const uintptr_t b0 = kelvra_paprd_phy0_block();
  whal_wr(b0 + (PAPRD_TRAIN_GAIN_ENTRY + PAPRD_TRAIN_GAIN_CHAIN * (s->curChain & 1) + 4 * (s->curIdx & 7)),
          PHY_TX_GAIN_WORD_IDX.make((uint32_t)gain) | PHY_TX_GAIN_WORD_PA.make(pa) |
              PHY_TX_GAIN_WORD_DAC.make((uint32_t)forced_dac_gain));
  // Clears the forced-gain controls in phy 0's block, among them bits that SetupChains and
  // ForceTxGain set, so that the training gain entry written above can take effect.
  clr_bit(b0, PHY_TPC_CTRL, 8);
  clr_bit(b0, PHY_TPC_CTRL, 6);
  clr_bit(b0, PHY_TPC_CTRL, 7);
  clr_bit(b0, PHY_TPC_CTRL, 28);
  ctrl_field(10, 10, 0, 1u << 18);
  // Sets bit 27 and clears bits 28-31. The next write keeps bits 0-27, so bit 27 survives while
  // the table index goes into bits 3-5.
  whal_wr_keep(b0 + PHY_TPC_INIT_PWR_CFG, 0x07ffffff, 0x08000000);
  kelvra_paprd_field(b0, PHY_TPC_INIT_PWR_CFG, 3, 5, s->curIdx, kelvra_paprd_bits(0, 27));
}

void halphy_paprd_device_ForceTxGain(halphy_phy_handle* phy, uint8_t dacGain, uint32_t gainIdx, uint32_t tag,
                                     uint32_t chain) {
  const uintptr_t blk = kelvra_paprd_block_of(phy);
  set_bit(blk, PHY_TPC_CTRL, 9);
  kelvra_paprd_field(blk, PHY_TPC_CTRL, 10, 11, 2);
  set_bit(blk, PHY_TPC_CTRL, 6);
  set_bit(blk, PHY_TPC_CTRL, 7);
  if (chain > 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_paprd_device_ForceTxGain: invalid chain %d", chain);
  } else {
    const uint32_t reg = chain ? PHY_TPC_FORCED_GAIN + PHY_CHAIN1_DELTA : PHY_TPC_FORCED_GAIN;
    // The DAC gain write clears bits 27-31 as well, while the gain index write after it leaves the
    // rest of the register as it is.
    kelvra_paprd_field(blk, reg, 15, 22, dacGain, kelvra_paprd_bits(0, 26));
    kelvra_paprd_field(blk, reg, 10, 14, gainIdx);
  }
  set_bit(blk, PHY_TPC_CTRL, 28);
  // Cut to the five bits that the forced gain field holds. The table entry read with it serves the
  // log only.
  const uint32_t g = gainIdx & 0x1f;
  const uint32_t e = whal_rd(blk + PHY_TPC_GAIN_TABLE + 4 * g);
  WLAN_PRINTF(MSG_LEGACY_HIGH, "PAPRD forced gain: tag %u gain idx %u entry %u %u %u", tag, g, PHY_TPC_GAIN_ENTRY_LO.get(e),
              PHY_TPC_GAIN_ENTRY_MID.get(e), PHY_TPC_GAIN_ENTRY_HI.get(e));
}

// ---- the operation table ---------------------------------------------------------------------------

// Slots 0, 6, 12, 13, 16, 21, 28, 30, 31, 33, 34 and 36.
void halphy_paprd_device_BindTrainOps(halphy_paprd_ops_t* ops, halphy_paprd_chip_ops*) {
  // Only the entries below are assigned and the rest of the table is left alone, so this can be
  // combined with the other binders, such as the one that sets WriteMemDpdCoeffs, in either order.
  if (!ops) return;
  ops->SetupChains = halphy_paprd_device_SetupChains;
  ops->ForceTxGain = halphy_paprd_device_ForceTxGain;
  ops->SetTrainingTxGain = halphy_paprd_device_SetTrainingTxGain;
  ops->GetTxGainIdx = halphy_paprd_device_GetTxGainIdx;
  ops->ConfigTraining = halphy_paprd_device_ConfigTraining;
  ops->ConfigTrainingLevels = halphy_paprd_device_ConfigTrainingLevels;
  ops->InitParams = halphy_paprd_device_InitParams;
  ops->LoadTrainingGainTable = halphy_paprd_device_LoadTrainingGainTable;
  ops->SetTrainingRxGain = halphy_paprd_device_SetTrainingRxGain;
  ops->InitTrainingRegs = halphy_paprd_device_InitTrainingRegs;
  ops->SetTrainingPathEnable = halphy_paprd_device_SetTrainingPathEnable;
  ops->ConfigLoopbackFields = halphy_paprd_device_ConfigLoopbackFields;
}
