// The chip's board-data components: the one-time chip fix-ups of the board
// image, the per-channel programming of board values into PHY registers, the
// minimum CCA power threshold, the timed field clear, the thermal sensor read
// and the getters of chip-specific board bytes (board-data operation slots
// 16, 28, 38, 39, 40, 41, 42 and 84).
#pragma once
#include <stdint.h>

#include "halphy/halphy_api.h"

enum : uint32_t {
  HALPHY_THERM_CODE_BLOCKED = 234,  // the thermal code read while register access is refused
  HALPHY_GAIN_TABLE_WORDS = 88,
  HALPHY_GAIN_ROWS = 4,
  HALPHY_GAIN_ROW_BYTES = 35,
};

// The thermal calibration record: the sensor slope, and per chain the
// reference temperature (degrees C plus 40) and reference sensor code, from
// the RF chip's efuse. Read by the board-data temperature query.
struct halphy_bdf_therm_cal_t {
  uint8_t slope;
  struct {
    uint8_t ref_temp;
    uint8_t ref_code;
  } chain[2];
};
extern halphy_bdf_therm_cal_t halphy_bdf_therm_cal;
// Per phy: 1 once the constant register tables were written for it.
extern uint32_t halphy_bdf_gain_tables_programmed[HALPHY_MAX_PHYS];

// Edits the board image once at initialisation for this chip and RF
// companion (checksum refreshed after every edit), fills the thermal
// record, and leaves one phy in hardware mode 0.
void halphyBdfComponentChipFixups(void);
// The chain's 8-bit thermal sensor code (chain 0, else chain 1); 234 while
// register access is refused.
uint8_t halphy_bdf_device_ReadThermCode(halphy_phy_handle* phy, uint32_t chain);
// Slot 16: programs the board's per-channel values of `chan` into the PHY's
// registers; the low 16 bits of `force` rewrite the constant tables.
void halphyBdfComponentSetBoardValues(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t force);
// Slot 28: the timed clear of PHY 0x4524 bits 0-5; `counter` is the caller's.
void halphyBdfComponentTimedFieldClear(halphy_phy_handle* phy, uint32_t status_mask, uint16_t* counter);
// Slot 38: the minimum CCA power threshold of both chains.
void halphyBdfComponentSetMinCCAPwrThr(halphy_phy_handle* phy, uint32_t is_2g);
// Slots 39 and 40: configuration modes 1 and 2 of the band.
uint8_t halphy_bdf_device_GetCfgModeByte(uint32_t is_2g);
uint8_t halphy_bdf_device_GetCfgModeByte2(uint32_t is_2g);
// Slots 41 and 42: modal byte +17 (both bands ORed) and +20 of the band.
uint8_t halphyBdfComponentGetModalByte17(void);
uint8_t halphyBdfComponentGetModalByte20(uint32_t is_2g);
// Slot 84: board byte 494 into `out` (1) when board byte 38 enables it, else 0.
uint32_t halphyBdfComponentGetByte494(uint8_t* out);

// SAR: slot 74 programs the SAR register of the band at channel set (the
// enabled chains' limits, else the board defaults); slot 75 one chain's
// limit; slot 76 caps a rate power by the SAR version's limits; slot 82 the
// per-chain limit of the version-1 rows (half dB, 63 none).
void halphyBdfComponentApplySarLimits(halphy_phy_handle* phy, uint32_t is_2g);
void halphyBdfComponentSetChainSarReg(halphy_phy_handle* phy, uint32_t chain, uint32_t is_2g, const halphy_channel* chan);
int32_t halphy_bdf_device_AddSarLimitTPC(int32_t t, uint32_t r, uint32_t is_2g, uint32_t chains);
int8_t halphyBdfComponentGetPerChainPrioSarLimit(uint32_t is_2g, uint32_t chain, const halphy_channel* chan, uint32_t phy);
int32_t halphy_bdf_AddSARLimitTPC(int32_t t, uint32_t r, uint32_t is_2g, uint32_t chains);
int32_t halphyBdfComponentAddSar1LimitTPC(int32_t t, uint32_t r, uint32_t is_2g, uint32_t chains);
uint32_t halphyBdfComponentGetSar1RowLimit(uint32_t g, uint32_t chains, uint32_t is_2g);
