// RF chip configuration operations of chip 0x4019: its identity readers
// (own registers, full 32-bit words), its channel set-up on the single
// synthesiser, top-control bit 15 on its own register, the single chain's
// control bit and temperature sensor, its request pulse, and its table.
//
// The channel set-up keeps the LO calibration codes of a band: with the
// PHY's flag set, the first channel of a band reads the chip's two codes,
// keeps them and forces the calibration; with the flag clear the kept
// codes of the band are written back once and forgotten.
#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "rfa/rfa_internal.h"
#include "rfa/rfa_reg.h"

namespace {
constexpr uint32_t TOP_CTRL_KEEP = 0x7783F;
constexpr uint32_t TOP_CTRL_BIT15_SHIFT = 15;
constexpr uint32_t PULSE_KEEP = ~0x300u;
constexpr uint32_t PULSE_REQUEST = 0x200;
constexpr uint32_t PULSE_ACK_BIT = 9;
// Channel set-up.
constexpr uint32_t SUBBAND_WORDS = 8;
constexpr uint32_t SUBBAND_B_LOW = 0x0147B4;
constexpr uint32_t SUBBAND_A_LOW_7 = 0xFDB65C;
constexpr uint32_t SUBBAND_A_LOW_6 = 0xF9B65C;
constexpr uint32_t SUBBAND_A_LOW = 0x5DB65C;
constexpr uint32_t SUBBAND_TOP_SHIFT = 24;
constexpr uint32_t SUBBAND_MIN_MHZ = 4900;  // above: the sub-band words are written
constexpr uint32_t LO_CAL_FORCE = 0xC00;
constexpr uint32_t LO_CAL_CODE_MASK = 0x3;
constexpr uint32_t SYNTH_CHAN_SHIFT = 8;
constexpr uint32_t SYNTH_CHAN_MASK = 0xFF00;
constexpr uint32_t SYNTH_A_2G = 0x00000101;
constexpr uint32_t SYNTH_A_5G = 0x00000202;
constexpr uint32_t SYNTH_B_ON = 0x1;
constexpr uint32_t TOP_CTRL_2G_FIELDS = 0x00003000;  // set on 2.4 GHz in driver mode 1
constexpr uint32_t CHAIN_START = 1;
WLAN_DATA uint32_t chip_id_cache = RFA_NOT_READ;
WLAN_DATA uint32_t chip_rev_cache = RFA_NOT_READ;
WLAN_DATA uint32_t temp_cache[2] = {0xFF, 0xFF};
const rfa_temp_sensors kTemp = {{RFA_CHAIN0_TEMP_884, 0}, {RFA_CHAIN0_TEMP_888, 0}, temp_cache};
// The LO calibration codes kept per band (0 2.4 GHz, 1 5 GHz).
struct lo_cal_keep {
  uint8_t valid[2];
  uint8_t code_hi[2], code_lo[2];
};
WLAN_BSS lo_cal_keep pember_lo_cal;

// The sub-band of a 5 GHz frequency (1-6) and its words.
uint32_t subband_of(uint32_t mhz) {
  static constexpr uint32_t kMax[] = {5080, 5250, 5490, 5650, 5815};
  for (uint32_t i = 0; i < sizeof kMax / sizeof kMax[0]; ++i)
    if (mhz <= kMax[i]) return i + 1;
  return 6;
}
void write_subband(uint32_t mhz) {
  static constexpr uint8_t kTB[6] = {0xBF, 0x8F, 0x5F, 0x3F, 0x27, 0x17};
  static constexpr uint8_t kTA[6] = {0x31, 0x21, 0x11, 0x09, 0x05, 0x01};
  const uint32_t s = subband_of(mhz) - 1;
  for (int j = SUBBAND_WORDS - 1; j >= 0; --j) {
    const uint32_t ta = j == SUBBAND_WORDS - 1 ? kTA[s] : kTA[s] - 1u;
    const uint32_t la = j == 7 ? SUBBAND_A_LOW_7 : j == 6 ? SUBBAND_A_LOW_6 : SUBBAND_A_LOW;
    rfa_reg_write(RFA_SUBBAND_A + 4 * (uint32_t)j, ta << SUBBAND_TOP_SHIFT | la);
    rfa_reg_write(RFA_SUBBAND_B + 4 * (uint32_t)j, (uint32_t)kTB[s] << SUBBAND_TOP_SHIFT | SUBBAND_B_LOW);
  }
}

void pember_rfa_config_device_SetChannel(const halphy_channel* chan, uint32_t chain_mask, uint32_t primary_idx,
                                         uint32_t flag9) {
  (void)chain_mask;  // one chain
  (void)primary_idx;
  const rfa_chan c = rfa_chan_read(chan);
  uint32_t band = 0, chan1 = 0, chan2 = 0;
  halphy_rfa_config_device_GetChannelNumbers(chan, &band, &chan1, &chan2);
  WLAN_MSG(MSG_LEGACY_LOW, "rfa: set channel freq %u chan %u band %u flag %u", c.mhz, chan1, band, flag9);
  if (c.mhz > SUBBAND_MIN_MHZ) write_subband(c.mhz);
  rfa_reg_write(RFA_CHAIN0_CTRL, 0);
  lo_cal_keep& k = pember_lo_cal;
  const uint32_t cal_reg = band ? RFA_LO_CAL_5G : RFA_LO_CAL_2G;
  if (flag9 & 1) {
    if (!k.valid[band]) {
      // 2.4 GHz codes in bits 6-7 and 2-3, 5 GHz in bits 8-9 and 4-5.
      const uint32_t codes = rfa_reg_read(RFA_LO_CAL_CODES);
      k.code_hi[band] = (uint8_t)(codes >> (band ? 8 : 6) & LO_CAL_CODE_MASK);
      k.code_lo[band] = (uint8_t)(codes >> (band ? 4 : 2) & LO_CAL_CODE_MASK);
      k.valid[band] = 1;
      rfa_reg_write(cal_reg, LO_CAL_FORCE);
      WLAN_MSG(MSG_LEGACY_LOW, "rfa: LO calibration codes of band %u kept: %u %u", band, k.code_hi[band],
               k.code_lo[band]);
    }
  } else if (k.valid[band]) {
    rfa_reg_write(cal_reg, (uint32_t)k.code_hi[band] << 2 | k.code_lo[band]);
    k.valid[band] = 0;
  }
  rfa_reg_write(RFA_SYNTH_A_PEMBER, band ? SYNTH_A_5G : SYNTH_A_2G);
  rfa_reg_rmw(RFA_SYNTH_CHAN_PEMBER, ~(uint32_t)SYNTH_CHAN_MASK, (chan1 << SYNTH_CHAN_SHIFT) & SYNTH_CHAN_MASK);
  rfa_reg_write(RFA_SYNTH_B_PEMBER, SYNTH_B_ON);
  rfa_reg_write(RFA_CHAIN0_CTRL, CHAIN_START);
  if (plat_get_driver_mode() == 1 && !band) rfa_reg_rmw(RFA_TOP_CTRL_PEMBER, ~0u, TOP_CTRL_2G_FIELDS);
}

uint32_t ret0(void) { return 0; }
uint32_t noop_chan(const halphy_channel*, uint32_t, uint32_t) { return 0; }
uint32_t noop_arg(uint32_t v) { return v; }
void noop(void) {}
void noop_chan4(const halphy_channel*, uint32_t, uint32_t, uint32_t) {}
uint32_t xo_settle(void) { return pember_rfa_config_device_GetXOSettleTime(RFA_XO_VARIANT_PEMBER); }

void pember_rfa_config_device_SetTopCtrlBit15(uint32_t on) {
  rfa_reg_rmw(RFA_TOP_CTRL_PEMBER, TOP_CTRL_KEEP, (on & 1) << TOP_CTRL_BIT15_SHIFT);
}
uint32_t pember_rfa_config_device_SetChainCtrlBit(uint32_t chain_mask, uint32_t value) {
  if (chain_mask & 1) rfa_reg_write(RFA_CHAIN0_CTRL, value & 1);
  return chain_mask;
}
uint32_t pember_rfa_config_device_ReadTempSensorCodeFromRF(uint32_t chain_mask, uint32_t chain) {
  return rfa_temp_read(kTemp, chain_mask, chain);
}
void pember_rfa_config_device_PulseCtrlBit17(void) {
  rfa_pulse({RFA_TOP_024, RFA_TOP_020, PULSE_KEEP, PULSE_REQUEST, PULSE_ACK_BIT});
}
}  // namespace

uint32_t pember_rfa_config_device_GetChipId(void) {
  if (chip_id_cache == RFA_NOT_READ) chip_id_cache = rfa_reg_read(RFA_REG_CHIP_ID_PEMBER);
  return chip_id_cache;
}
uint32_t pember_rfa_config_device_GetChipRev(void) {
  if (chip_rev_cache == RFA_NOT_READ) chip_rev_cache = rfa_reg_read(RFA_REG_CHIP_REV_PEMBER);
  return chip_rev_cache;
}

const rf_chip_config_ops rf_chip_config_ops_4019 = {
    pember_rfa_config_device_SetChannel,
    pember_rfa_config_device_GetChipId,
    pember_rfa_config_device_GetChipRev,
    ret0,
    halphy_rfa_config_device_Get5GSubband,
    pember_rfa_config_device_SetTopCtrlBit15,
    noop_chan,
    xo_settle,
    noop_arg,
    noop,
    pember_rfa_config_device_SetChainCtrlBit,
    noop_chan4,
    noop_arg,
    halphy_rfa_config_device_GetChannelNumbers,
    pember_rfa_config_device_ReadTempSensorCodeFromRF,
    pember_rfa_config_device_PulseCtrlBit17,
};
