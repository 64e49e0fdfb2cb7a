// The baseband chip's PHY device operations: activation and restart, the
// clock-generator reset and the PHY mode sequence, the device channel set,
// the timing (delta-slope) coefficients and the channel-14 filter, primary
// channel, bandwidth class and channel flags, chain masks and the chain
// receive override, noise floor reads and the NF/CCA threshold, the
// result-table select and the SoC receive set-up. The reset sequence, the
// initial-value tables and calibration call them under the phy lock.
#pragma once
#include <stdint.h>

#include "halphy/halphy_api.h"

enum : uint32_t {
  HALPHY_SUBCHAN_CENTERS = 5,
  HALPHY_CH14_WORDS = 3,
  HALPHY_NF_BLOCKED = 490,           // the noise floor read while access is refused
  HALPHY_PHY_MODE_BITS_BLOCKED = 3,
  HALPHY_PACKED_STATUS_INIT = 0x78787b7b,
};

// The channel-14 filter record of a phy: the filter registers saved at a
// reset, the filter words written on channel 14 (2484 MHz), whether the
// board supplies both sets, and the three words the reset restores into the
// saved set when its init bit 0 is set.
struct halphy_phy_ch14_rec {
  uint32_t saved[HALPHY_CH14_WORDS];
  uint32_t filter[HALPHY_CH14_WORDS];
  uint32_t enable;
  uint32_t reset_words[HALPHY_CH14_WORDS];
};
extern halphy_phy_ch14_rec halphy_phy_ch14[HALPHY_MAX_PHYS];
// Attach: both records from their defaults.
void halphy_phy_Ch14Attach(void);
// The pdev parameter: the board's filter words are used from the next reset on.
void halphy_phy_SetCh14FilterEnable(uint32_t phy_id, uint32_t enable);

// Per-phy and band (0 2 GHz, 1 5 GHz) 6-bit receive configuration of each
// chain, and the saved copy of PHY 0x40594, kept by the receive override.
extern uint8_t halphy_chain_rx_cfg_saved[HALPHY_MAX_PHYS][2][2];
extern uint32_t halphy_rx_override_saved[HALPHY_MAX_PHYS];

// PHY activation (PHY block at window offset `phy_regs`) and restart.
void halphy_reset_device_ClkGenSwReset(halphy_phy_handle* phy);
void halphy_reset_device_RunModeSequence(halphy_phy_handle* phy, const halphy_channel* chan);
// Delta slope and the channel-14 filter (init bit 0: restore the reset-time words).
void halphy_phy_ProgDeltaSlope(halphy_phy_handle* phy, uint32_t init, const halphy_channel* chan, uint32_t reset_flags);
void halphy_phy_device_SetDeltaSlope(halphy_phy_handle* phy, const halphy_channel* chan);
// Mantissa (bit 14 the highest set bit) and exponent of a coefficient;
// v = 0 is fatal.
void halphy_phy_device_GetDeltaSlopeValues(uint32_t v, uint32_t* mantissa, uint32_t* exponent);
// f[0] centre, f[1] primary, f[2] primary 20 MHz of the primary 40 MHz, f[3]
// primary 40 MHz centre, f[4] the secondary 40 MHz centre.
void halphy_phy_GetSubChanCenters(const halphy_channel* chan, uint16_t f[HALPHY_SUBCHAN_CENTERS]);
void halphy_phy_device_SetCh14Filter(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t reset_flags);
// Primary channel, bandwidth class (HALPHY bandwidth classes 0 to 6) and the receive chain mask.
void halphy_reset_device_SetPrimaryChan(halphy_phy_handle* phy, const halphy_channel* chan);
void halphy_reset_device_SetBwClass(halphy_phy_handle* phy, uint32_t bw_class);
void halphy_reset_device_SetRxChainMask(halphy_phy_handle* phy, uint32_t rx_mask);
void halphy_reset_device_ApplyChainMask(halphy_phy_handle* phy);
// Noise floor of a chain (9-bit signed; 490 while access is refused).
int16_t halphy_phy_device_GetChainNoiseFloor(halphy_phy_handle* phy, uint32_t chain);
int16_t halphy_phy_device_GetNoiseFloor(halphy_phy_handle* phy);
uint32_t halphy_device_GetPackedChainStatus(uint32_t phy_id, uint32_t phy_regs);
// NF measurement and the CCA thresholds of the chains in `mask`.
void halphy_reset_device_MeasureNf(halphy_phy_handle* phy);
void halphy_reset_device_SetCcaThreshold(halphy_phy_handle* phy, uint32_t mask, const int16_t values[2]);
// Polls bit 1 of PHY register `reg` of phy `phy_id` until it clears: 1 done, 0 time-out.
uint32_t halphy_device_WaitRegBit1Clear(uint32_t phy_id, uint32_t reg);
// Result-table select, and the PHY mode bits (3 while access is refused).
void halphy_reset_device_ConfigPhyModeFlag(halphy_phy_handle* phy);
uint32_t halphy_reset_device_GetPhyModeBits(halphy_phy_handle* phy);
void halphy_reset_device_SetRxCtrlBit27(uint32_t phy_id, uint32_t phy_regs, uint32_t value);
void halphy_reset_device_ProgSocRxCfg(halphy_phy_handle* phy);
void halphy_reset_device_ProgRxCtrlBit(halphy_phy_handle* phy);

// RF chip 0x4019's channel registers: seven fixed window pairs, two field
// updates, the band's front-end pair list (132 pairs on 5 GHz, 141 on
// 2 GHz) and the front-end set-up of the band; nothing on other chips.
enum : uint32_t { HALPHY_4019_FE_PAIRS_5G = 132, HALPHY_4019_FE_PAIRS_2G = 141 };
void halphy_reset_device_ProgChannel4019(const halphy_channel* chan);
