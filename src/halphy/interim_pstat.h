// Knobs and records of the PHY interims the cold-boot calibration set-up
// and the ranging preparation call (interim_pstat.cpp); they go when the PHY
// layer lands.
#pragma once
#include <stdint.h>

struct halphy_phy_handle;

// ---- the board data the cold-boot calibration reads -----------------------------------------
// The board's calibration feature flags (bits 25 and 26 choose the 2.4 GHz list).
uint32_t halphy_bdf_GetCalFeatureFlags(void);
// Whether the board enables band `band` (0 2.4 GHz, 1 5 GHz) for PHY `phy_id`.
bool halphy_bdf_IsBandEnabledForPhy(uint32_t band, uint32_t phy_id);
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

enum : uint32_t { INTERIM_HALPHY_RTT_PHY_REGS = 0x3000 };
struct interim_halphy_pstat_state {
  uint32_t cal_feature_flags;          // knob
  uint8_t band_disabled[2];            // knob by PHY: bit 0 2.4 GHz, bit 1 5 GHz off
  uint8_t cal_timing;                  // knob
  // Ranging device records by PHY.
  uint32_t ctrl_bit2_forced[2];        // 1 while forced
  uint32_t prepared_captures[2];
  uint32_t strongest_fix[2], strongest_chain[2];
  uint32_t capture_mode[2];            // last mode set (0xff none)
  uint32_t rearms[2];
  uint32_t regs[2][INTERIM_HALPHY_RTT_PHY_REGS / 4];   // the registers RegRead and RegWrite reach
};
extern interim_halphy_pstat_state interim_halphy_pstat;
