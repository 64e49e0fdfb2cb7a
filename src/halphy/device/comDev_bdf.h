// The board-data device operations: initialisation of the board data and
// the records derived from it, the register override list, the OTP
// calibration piers, the regulatory capability record and tables, and the
// small getters of the board-data operation table.
#pragma once
#include <stdint.h>

#include "halphy/halphy_bdf.h"

enum : uint32_t {
  HALPHY_BDF_RATE_CTRL_BYTES = 32,
  HALPHY_BDF_HW_INFO_BYTES = 10,
  HALPHY_BDF_CCK_BLOCKER_BYTES = 8,
  HALPHY_BDF_PAPRD_PARAMS_BYTES = 184,
  HALPHY_BDF_REG_CAPS_WORDS = 10,   // the record's first word, then nine fields
  HALPHY_BDF_SPUR_CFG_WORDS = 10,
  HALPHY_BDF_OVERRIDE_MAX_INDEX = 127,
};

// The records built by the initialisation.
struct halphy_bdf_hw_info_t {
  uint16_t bdf_version, ref_design_id, customer_id, project_id, board_data_rev;
};
static_assert(sizeof(halphy_bdf_hw_info_t) == HALPHY_BDF_HW_INFO_BYTES, "the identification record is 10 bytes");
struct halphy_bdf_cck_blocker_t {
  uint8_t cckBlockerCfgEnable, numBcnWait, numSequence, spare;
  uint32_t totalObsTime;
};
static_assert(sizeof(halphy_bdf_cck_blocker_t) == HALPHY_BDF_CCK_BLOCKER_BYTES, "the CCK blocker record is 8 bytes");
extern uint8_t halphy_bdf_rate_ctrl_cfg[HALPHY_BDF_RATE_CTRL_BYTES];
extern halphy_bdf_hw_info_t halphy_bdf_hw_info;
extern halphy_bdf_cck_blocker_t halphy_bdf_cck_blocker;
// The four regulatory flag bytes set by op slot 87 (read through op slot 72).
extern uint8_t halphy_bdf_reg_table_flags[4];
// The two host gain tables of op slot 11.
enum : uint32_t { HALPHY_BDF_HOST_GAIN_TABLE_BYTES = 256 };
extern uint8_t halphy_bdf_host_gain_table[2][HALPHY_BDF_HOST_GAIN_TABLE_BYTES];

uint32_t halphy_bdf_device_BdfInit(uint8_t mac[6]);
void halphy_bdf_device_ApplyRegOverrides(const halphy_channel* chan, uint32_t phase, halphy_phy_handle* phy);
void halphy_bdf_device_LoadOtpCalPiers(uint32_t phy_index);
void halphy_bdf_device_GetHalRegCapabilities(halphy_phy_handle* phy, uint32_t* record);
uint32_t halphy_bdf_device_GetRegulatoryTables(uint8_t* flag, halphy_bdf_reg_tables* out);

// Transmit power operations (comDev_bdf_tpc.cpp).
void halphy_bdf_device_SetPerChainSarLimit(halphy_phy_handle* phy, const halphy_channel* chan, uint8_t* rec, uint32_t limit);
void halphy_bdf_device_CtlRangeLimits(halphy_phy_handle* phy, const halphy_channel* chan, uint8_t* rec, uint32_t limit,
                                      uint32_t r);
uint32_t halphy_bdf_device_GetCtlEdgePower(const halphy_channel* chan, uint32_t d, uint32_t chain_mask, uint32_t stream_mask,
                                           uint32_t mode, uint32_t slot, uint32_t seg);
void halphy_bdf_device_SetTransmitPower(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t power, void* out,
                                        uint32_t flags, uint32_t forced, uint32_t a, uint32_t c);
int32_t halphy_bdf_device_GetTempPowerAdjust(halphy_phy_handle* phy, uint32_t chains);
void halphy_bdf_device_GetRateGroupOffset(halphy_phy_handle* phy, const void* rt, uint32_t r, uint32_t sel, int32_t* power);
void halphy_bdf_device_SetPhyPowerCap(halphy_phy_handle* phy, uint32_t is2g, int32_t cap);
void halphy_bdf_device_GetSarLimits(uint32_t index, uint32_t chain, uint8_t out[3], const uint8_t host[2][4]);
uint32_t halphy_bdf_device_GetRssiFreqGroup(uint32_t f);
uint32_t halphy_bdf_device_GetRTTChainDelta(halphy_phy_handle* phy, uint32_t d, uint32_t w, uint32_t direction,
                                            uint32_t chains);
int32_t halphy_bdf_device_GetRTTChainSelDelta(uint32_t phy, uint32_t d, uint32_t w, uint32_t rx);
int32_t halphy_bdf_device_GetRTTOthersDelta(uint32_t phy, uint32_t d, uint32_t w, uint32_t rx);
uint32_t halphy_bdf_device_FindChanRxCalIndex(halphy_phy_handle* phy, const halphy_channel* chan);
void halphy_bdf_device_GetChanRxCalChains(halphy_phy_handle* phy, uint8_t a[2], uint8_t b[2]);
void halphy_bdf_device_GetChanRxCalEntries(halphy_phy_handle* phy, uint8_t a[4][2], uint8_t b[4][2], uint16_t freqs[4]);
uint32_t halphy_bdf_device_GetChanRssiOffset(halphy_phy_handle* phy, uint32_t chains, const halphy_channel* chan);
void halphy_bdf_device_GetRssiOffset(halphy_phy_handle* phy, uint32_t freq, int8_t* out, uint32_t chains);
void halphy_bdf_device_GetNFMaxCCAPwr(halphy_phy_handle* phy, int16_t out[2]);
