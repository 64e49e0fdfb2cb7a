// The board-data access layer: the board-data context, the table of
// board-data operations and the generic entry points that reach the host's
// board-data image for the PHY layer and its neighbours.
//
// The image (26328 bytes, 13164 little-endian 16-bit words, no alignment
// guarantee) is downloaded by the host before the stack starts; the MAC
// hardware abstraction's initialisation stores its pointer in the context and
// runs the bring-up below. From then on everything reaches the image through
// the context's first word. Most entry points only call one slot of
// `halphy_bdf_ops` and give a neutral value when the slot is empty; the
// checksum, band checks, SAR index handling, CTL regulatory domain, RSSI
// conversion and the factory-test edits do their own work on the image.
#pragma once
#include <stdint.h>

#include "halphy/halphy_api.h"

// ---- the image's layout (byte offsets) ---------------------------------------------------
enum : uint32_t {
  HALPHY_BDF_WORDS = 13164,
  HALPHY_BDF_CHECKSUM_OFFSET = 10,
  HALPHY_BDF_VERSION_OFFSET = 12,
  HALPHY_BDF_HEADER_BYTE13_OFFSET = 13,
  HALPHY_BDF_MAC_OFFSET = 14,
  HALPHY_BDF_REGDMN_OFFSET = 20,
  HALPHY_BDF_EXT_REGDMN_OFFSET = 22,
  HALPHY_BDF_REF_DESIGN_OFFSET = 24,
  HALPHY_BDF_CUSTOMER_OFFSET = 25,
  HALPHY_BDF_PROJECT_OFFSET = 26,
  HALPHY_BDF_BOARD_REV_OFFSET = 27,
  HALPHY_BDF_MAC_VALID_OFFSET = 30,
  HALPHY_BDF_HWMODE_DISABLE_OFFSET = 32,
  HALPHY_BDF_COMMON_FLAGS_OFFSET = 36,
  HALPHY_BDF_CAL_FEATURE_OFFSET = 88,
  HALPHY_BDF_MISC_FLAGS_OFFSET = 92,
  HALPHY_BDF_RSSI_OFFSET_OFFSET = 400,
  HALPHY_BDF_FEATURE_BYTES_OFFSET = 408,
  HALPHY_BDF_PHY_SECTION_OFFSET = 1040,
  HALPHY_BDF_PHY_SECTION_BYTES = 144,
  HALPHY_BDF_MODAL_2G_OFFSET = 1824,
  HALPHY_BDF_MODAL_5G_OFFSET = 2080,
  HALPHY_BDF_CAL_PIERS_2G_OFFSET = 5576,     // 4 bytes
  HALPHY_BDF_CAL_PIERS_5G_OFFSET = 8728,     // 8 bytes
  HALPHY_BDF_CHAN_PIERS_2G_OFFSET = 4440,    // 14 bytes
  HALPHY_BDF_CHAN_PIERS_5G_OFFSET = 6136,    // 32 bytes
  HALPHY_BDF_OTP_ROWS_2G_OFFSET = 5580,      // rows of 4 bytes
  HALPHY_BDF_OTP_ROWS_5G_OFFSET = 8736,      // rows of 8 bytes
  HALPHY_BDF_OTP_ROWS = 2,                   // two OTP calibration rows per band
  HALPHY_BDF_LIST32_2G_SEL1_OFFSET = 9376,
  HALPHY_BDF_LIST32_2G_OFFSET = 9472,
  HALPHY_BDF_LIST32_5G_SEL1_OFFSET = 9544,
  HALPHY_BDF_LIST32_5G_OFFSET = 9640,
  HALPHY_BDF_LIST32_ENTRIES = 32,
  HALPHY_BDF_OTP_FLAGS_OFFSET = 10233,       // bit 0: write one-point calibration to OTP
  HALPHY_BDF_REG_OVERRIDE_OFFSET = 17032,
  HALPHY_BDF_SAR_VERSION_OFFSET = 17552,
  HALPHY_BDF_SAR_FLAGS_OFFSET = 17553,
  HALPHY_BDF_REG_TABLES_OFFSET = 19160,
  HALPHY_BDF_REG_FLAG_OFFSET = 25250,
  // Per-phy section fields.
  HALPHY_BDF_SEC_BAND = 0,        // bit 0 5 GHz, bit 1 2 GHz
  HALPHY_BDF_SEC_EXT_MODES = 8,
  HALPHY_BDF_SEC_OPTIONS = 9,
  HALPHY_BDF_SEC_TX_MASK_2G = 16,
  HALPHY_BDF_SEC_RX_MASK_2G = 18,
  HALPHY_BDF_SEC_TX_MASK_5G = 20,
  HALPHY_BDF_SEC_RX_MASK_5G = 22,
  HALPHY_BDF_SEC_BYTE66 = 66,
  HALPHY_BDF_BAND_5G = 1u << 0,
  HALPHY_BDF_BAND_2G = 1u << 1,
  // Host downloads: the regulatory download (file type 4) and the CTL download (type 5).
  HALPHY_BDF_DL_TYPE_REG = 4,
  HALPHY_BDF_DL_TYPE_CTL = 5,
  HALPHY_BDF_DL_REC_ADDR = 0,     // u32 data address (a pointer here)
  HALPHY_BDF_DL_REC_LEN = 12,     // u32 received length, fourth word
  HALPHY_BDF_DL_REC_MARK = 17,    // u8 validity marker
  HALPHY_BDF_DL_REC_BYTES = 20,
  HALPHY_BDF_DL_NOTHING = 0xff,
  HALPHY_BDF_REG_DL_MAX = 20480,
  HALPHY_BDF_REG_DL_CHECK_WORDS = 9674,
  HALPHY_BDF_CTL_DL_MAX = 3500,
  HALPHY_BDF_CTL_DL_SKIP = 4,
  // CTL groups, SAR and the rest.
  HALPHY_BDF_CTL_NONE = 0xe0,
  HALPHY_BDF_CTL_UNSET = 0xff,
  HALPHY_BDF_SAR_INDEX_NONE = 0xfe,
  HALPHY_BDF_SAR_INDEX_HOST = 0xff,
  HALPHY_BDF_SAR_CHAINS = 2,
  HALPHY_BDF_TX_POWER_REC_BYTES = 362,
  HALPHY_BDF_OPS = 89,
};

// ---- the board-data context ---------------------------------------------------------------
struct halphy_bdf_ctx_t {
  uint8_t* board_data;              // the image (set by the MAC hardware abstraction's initialisation)
  uint32_t reg_domain;              // board bytes 20-21, replaced by halphy_bdf_SetCtlRegDomain
  uint32_t ext_reg_domain;          // board bytes 22-23
  uint8_t ctl_group_5g;             // CTL group of 5 GHz channels (0xE0 none)
  uint8_t ctl_group_2g;             // CTL group of 2 GHz channels (0xE0 none)
  const uint16_t* range_list_2g;    // op slot 23's constant list
  const uint16_t* range_list_5g;    // op slot 24's constant list
  uint8_t chan_is_2g;               // 1 while the last programmed channel is a 2 GHz one
  uint8_t tx_power_rec[HALPHY_MAX_PHYS][HALPHY_BDF_TX_POWER_REC_BYTES];
  uint32_t forced_tx_power;
  uint8_t force_flag;
  uint8_t ant_gain_2g;              // twice halphy_bdf_SetBandPowerOffset's value, band != 0
  uint8_t ant_gain_5g;              // twice the value of band 0
  uint32_t host_gain_word;          // the last word given to op slot 11
  const uint8_t* reg_download;      // the host's regulatory download (file type 4)
  const uint8_t* ctl_download;      // 4 bytes into the host's CTL download (file type 5)
  uint8_t cal_timing;               // the cold-boot set-up records its durations (0: it does not)
};
extern halphy_bdf_ctx_t halphy_bdf_ctx;
// The context and the operation table as everything reaches them (set by the PHY attach).
extern halphy_bdf_ctx_t* g_halphy_bdf_ctx;
struct halphy_bdf_ops_t;
extern const halphy_bdf_ops_t* g_halphy_bdf_ops;

// SAR state: host SAR limits (two 4-byte rows, one per chain, three bytes
// used), per chain the SAR-enabled word and the SAR index byte (0xFE none),
// and whether op slot 14 has evaluated the version-1 SAR tables yet.
extern uint8_t halphy_bdf_host_sar_limits[HALPHY_BDF_SAR_CHAINS][4];
extern uint32_t halphy_bdf_sar_enabled[HALPHY_BDF_SAR_CHAINS];
extern uint8_t halphy_bdf_sar_index[HALPHY_BDF_SAR_CHAINS];
extern uint8_t halphy_bdf_sar_v1_evaluated;

// The regulatory tables of op slot 87: six table pointers and two counts.
struct halphy_bdf_reg_tables {
  const uint8_t* table[6];
  uint32_t count[2];
};

enum : uint32_t { HALPHY_BDF_SPUR_CFG_BYTES = 24 };
// ---- the board-data operation table (89 slots) ---------------------------------------------
// Slots without a name here hold nothing in this build's table.
struct halphy_bdf_ops_t {
  uint32_t (*BdfInit)(uint8_t mac[6]);                                                    // 0
  void* slot1;                                                                            // 1
  void (*SetAntennaSwitch)(halphy_phy_handle* phy, uint32_t is2g);                        // 2
  void (*Nop3)(void);                                                                     // 3
  uint32_t (*GetZero)(void);                                                              // 4
  uint32_t (*GetMiscFlags)(void);                                                         // 5
  uint32_t (*GetPaprdFlag)(uint32_t a, uint32_t b);                                       // 6
  void (*GetPhyBoardBytes)(halphy_phy_handle* phy, uint8_t* o1, uint8_t* o2, uint8_t* o3, uint8_t* o4,
                           uint32_t* o5, void* o6, uint8_t* o7);                          // 7
  void (*GetHeaderByte13)(uint8_t* out);                                                  // 8
  void (*GetHalRegCapabilities)(halphy_phy_handle* phy, uint32_t* record);                // 9
  void (*GetCurrentTempInDegC)(halphy_phy_handle* phy, uint16_t out[2], uint32_t mode);   // 10
  void (*SetHostGainTables)(uint32_t len, const uint8_t* buf, uint32_t word);             // 11
  void (*GetModalGainBits)(halphy_phy_handle* phy, const halphy_channel* chan, uint8_t* a, uint8_t* b);  // 12
  void (*GetPaprdBoardParams)(halphy_phy_handle* phy, uint8_t* out);                      // 13
  void (*SetPerChainSarLimit)(halphy_phy_handle* phy, const halphy_channel* chan, uint8_t* rec, uint32_t limit);  // 14
  void (*SetTransmitPower)(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t power, void* out,
                           uint32_t flags, uint32_t forced, uint32_t a, uint32_t c);      // 15
  void* slot16;                                                                           // 16
  uint32_t (*ThermalChannelSetup)(halphy_phy_handle* phy, const halphy_channel* chan);   // 17
  uint32_t (*GetThermInterval)(halphy_phy_handle* phy, uint32_t is2g);                    // 18
  uint32_t (*GetThermIntervalLowTemp)(halphy_phy_handle* phy, uint32_t is2g);             // 19
  void (*GetDpdBoardParams)(halphy_phy_handle* phy, uint8_t* out);                        // 20
  const uint8_t* (*GetModalHeader)(halphy_phy_handle* phy, uint32_t is2g);                // 21
  const uint8_t* (*GetSpurBoardSection)(void);                                            // 22
  const uint16_t* (*GetModeTableA)(void);                                                 // 23
  const uint16_t* (*GetModeTableB)(void);                                                 // 24
  void (*GetPhyRegLimits)(halphy_phy_handle* phy, uint16_t* a, uint16_t* b);              // 25
  uint8_t (*GetTxPowerOffsetByte)(void);                                                  // 26
  int32_t (*GetTempPowerAdjust)(halphy_phy_handle* phy, uint32_t chains);                 // 27
  void* slot28;                                                                           // 28
  void (*GetRateGroupOffset)(halphy_phy_handle* phy, const void* rt, uint32_t r, uint32_t sel, int32_t* power);  // 29
  uint8_t (*GetTxPowerOffsetQuarter)(uint32_t is2g);                                      // 30
  void (*Nop31)(void);                                                                    // 31
  uint32_t (*IsLowPowerMode)(void);                                                       // 32
  void (*GetChanRxCalChains)(halphy_phy_handle* phy, uint8_t a[2], uint8_t b[2]);        // 33
  void (*GetChanRxCalEntries)(halphy_phy_handle* phy, uint8_t a[4][2], uint8_t b[4][2], uint16_t freqs[4]);  // 34
  uint8_t (*GetPhyByte66)(halphy_phy_handle* phy);                                        // 35
  uint32_t (*FindChanRxCalIndex)(halphy_phy_handle* phy, const halphy_channel* chan);    // 36
  void (*SetPhyPowerCap)(halphy_phy_handle* phy, uint32_t is2g, int32_t cap);             // 37
  void* slot38;                                                                           // 38
  uint32_t (*GetModalCfgMode)(uint32_t is2g);                                             // 39
  uint32_t (*GetModalCfgMode2)(uint32_t is2g);                                            // 40
  void* slot41[2];                                                                        // 41-42
  uint32_t (*GetCalFeatureFlags)(uint32_t word);                                          // 43
  void (*GetBdfVersion)(uint8_t* out);                                                    // 44
  void (*ApplyRegOverrides)(const halphy_channel* chan, uint32_t phase, halphy_phy_handle* phy);  // 45
  void (*GetNFMaxCCAPwr)(halphy_phy_handle* phy, int16_t out[2]);                         // 46
  void (*StoreRxCalValue)(halphy_phy_handle* phy, uint32_t a, uint32_t b, const int16_t* values);  // 47
  void (*GetRssiOffset)(halphy_phy_handle* phy, uint32_t freq, int8_t* out, uint32_t chains);      // 48
  void (*GetFeatureFlagBytes)(uint8_t* a, uint8_t* b);                                    // 49
  uint32_t (*GetHwModeDisableMask)(void);                                                 // 50
  uint32_t (*GetRTTChainDelta)(halphy_phy_handle* phy, uint32_t d, uint32_t w, uint32_t direction,
                               uint32_t chains);                                          // 51
  void (*GetSarLimits)(uint32_t index, uint32_t chain, uint8_t out[3], const uint8_t host[2][4]);  // 52
  void (*GetSpurCfg)(uint8_t out[HALPHY_BDF_SPUR_CFG_BYTES]);                             // 53
  uint8_t (*GetModalTpcByte)(uint32_t is2g, uint32_t n);                                  // 54
  void (*SetCalFeatureFlags)(uint32_t value);                                             // 55
  uint8_t (*GetBoardByteAt56)(uint32_t n);                                                // 56
  uint32_t (*GetCalCtrlWord)(uint32_t word);                                              // 57
  void (*GetModalByte49)(int8_t* out, uint32_t is2g);                                     // 58
  void (*GetChainSwapCfg)(halphy_phy_handle* phy, uint8_t* out);                          // 59
  uint32_t (*GetChanRssiOffset)(halphy_phy_handle* phy, uint32_t chains, const halphy_channel* chan);  // 60
  void (*GetRateCtrlCfg)(uint8_t* out, uint32_t word);                                    // 61
  void (*GetHwBdfInfo)(uint8_t* out);                                                     // 62
  uint32_t (*GtxIsEnable)(uint32_t is2g, uint32_t word);                                  // 63
  uint8_t (*GetModalIniTableSel)(uint32_t is2g);                                          // 64
  uint32_t (*GetTxbfCfg65)(uint8_t out[12]);                                              // 65
  uint32_t (*GetTxbfCfg66)(uint8_t out[12]);                                              // 66
  int8_t (*GetModalFemCtrl)(uint32_t is2g, uint32_t n);                                   // 67
  uint32_t (*IsBurstTxopEnabled)(void);                                                   // 68
  void (*GetBurstTxopCfg69)(uint32_t out[4]);                                             // 69
  void (*GetBurstTxopCfg70)(uint32_t out[4]);                                             // 70
  void (*GetByte482)(uint8_t* out);                                                       // 71
  const uint8_t* (*GetRegTableFlags)(void);                                               // 72
  uint16_t (*GetPhyBandRegWord)(halphy_phy_handle* phy);                                  // 73
  void (*ApplySarLimits)(halphy_phy_handle* phy, uint32_t is2g);                          // 74
  void (*SetChainSarReg)(halphy_phy_handle* phy, uint32_t chain, uint32_t is2g, const halphy_channel* chan);  // 75
  int32_t (*AddSarLimitTPC)(int32_t power, uint32_t r, uint32_t is2g, uint32_t chains);   // 76
  void (*GetModalU16At77)(uint32_t is2g, uint16_t* out);                                  // 77
  void (*GetAntSwitchEnable)(uint8_t* out);                                               // 78
  void (*GetByte490)(uint8_t* out);                                                       // 79
  void (*GetByte491)(uint8_t* out);                                                       // 80
  void (*LoadOtpCalPiers)(uint32_t phy_index);                                            // 81
  int8_t (*GetPerChainPrioSarLimit)(uint32_t is2g, uint32_t chain, const halphy_channel* chan, uint32_t phy);  // 82
  uint32_t (*GetFtmCfgByte)(uint32_t a, uint32_t b);                                      // 83
  void* slot84;                                                                           // 84
  uint32_t (*GetCalEnableBit)(uint32_t n, uint32_t a, uint32_t b);                        // 85
  uint32_t (*GetCalEnableBit2)(uint32_t n);                                               // 86
  uint32_t (*GetRegulatoryTables)(uint8_t* flag, halphy_bdf_reg_tables* out);             // 87
  void (*GetCckBlockerCfg)(uint8_t out[8]);                                               // 88
};
static_assert(sizeof(halphy_bdf_ops_t) == HALPHY_BDF_OPS * sizeof(void*), "the table has 89 slots");
// The table of this build (the device file's operations).
extern const halphy_bdf_ops_t halphy_bdf_ops;

// ---- slot wrappers: an empty slot gives the neutral value ------------------------------------
uint32_t halphy_bdf_IsPaprdBoardFlagSet(uint32_t a, uint32_t b);
void halphy_bdf_GetHalRegCapabilities(halphy_phy_handle* phy, uint32_t* record);
void halphy_bdf_GetCurrentTempInDegC(halphy_phy_handle* phy, uint16_t out[2]);
void halphy_bdf_SetPerChainSarLimit(halphy_phy_handle* phy, const halphy_channel* chan, uint8_t* rec, uint32_t limit);
void halphy_bdf_SetTransmitPower(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t power, void* out,
                                 uint32_t flags, uint32_t forced, uint32_t a);
const uint8_t* halphy_bdf_GetModalHeader(halphy_phy_handle* phy, uint32_t is2g);
uint32_t halphy_bdf_GetModalCfgMode(uint32_t is2g);
uint32_t halphy_bdf_GetModalCfgMode2(uint32_t is2g);
uint32_t halphy_bdf_GetCalFeatureFlags(uint32_t word);
// The per-chain NF/maximum CCA power of the phy's channel; both 0 when the slot is empty.
void halphy_bdf_GetNFMaxCCAPwr(halphy_phy_handle* phy, int16_t out[2]);
void halphy_bdf_ApplyRegOverrides(halphy_phy_handle* phy, uint32_t phase, const halphy_channel* chan);
void halphy_bdf_GetFeatureFlagBytes(uint8_t* a, uint8_t* b);
uint32_t halphy_bdf_GetHwModeDisableMask(void);
void halphy_bdf_GetSarLimits(uint32_t index, uint32_t chain, uint8_t out[3]);
uint32_t halphy_bdf_GetCalCtrlWord(uint32_t word);
uint32_t halphy_bdf_CallOp60(halphy_phy_handle* phy, uint32_t chains, const halphy_channel* chan);
void halphy_bdf_GetRateCtrlCfg(uint8_t* out, uint32_t word);
uint32_t halphyGtxIsEnable(uint32_t is2g, uint32_t word);
uint8_t halphy_bdf_GetModalIniTableSel(uint32_t is2g);
int8_t halphy_bdf_GetModalFemCtrl(uint32_t is2g, uint32_t n);
void halphy_bdf_GetAntSwitchEnable(uint8_t* out);
// Slot 80: the board flag that asks for the coexistence receive-gain tables (0 when empty).
void halphy_bdf_GetCoexAgcTablesFlag(uint8_t* out);
// Slot 53, the front-end configuration record: u32 flag (byte 499 bit 0),
// u32 enable (bit 1), then the u16 at 502, bytes 500 and 501, and the u16
// at 510, 512, 514, 504, 506 and 508 (24 bytes); 0 when the slot is empty.
uint32_t halphy_bdf_GetSpurCfg(uint8_t out[HALPHY_BDF_SPUR_CFG_BYTES]);
// Slot 82 for phy 0 (the call gives no phy); the limit is logged only.
void halphy_bdf_CallOp82(uint32_t is2g, uint32_t chain, const halphy_channel* chan);
// Slots 26 (transmit power offset byte, 0), 27 (temperature power adjust,
// 0), 76 (SAR cap of a rate power, the power unchanged), 37 (power cap).
uint8_t halphy_bdf_CallOp26(void);
int32_t halphy_bdf_CallOp27(halphy_phy_handle* phy, uint32_t chains);
int32_t halphy_bdf_CallOp76(int32_t power, uint32_t r, uint32_t is2g, uint32_t chains);
void halphy_bdf_SetPhyPowerCap(halphy_phy_handle* phy, uint32_t is2g, int32_t cap);
// Slot 51: the ranging delay of a measurement (0 when empty).
uint32_t halphy_bdf_GetRTTChainDelta(halphy_phy_handle* phy, uint32_t d, uint32_t w, uint32_t direction, uint32_t chains);
uint32_t halphy_bdf_GetFtmCfgByte(uint32_t a, uint32_t b);
uint32_t halphy_bdf_GetCalEnableBit(uint32_t n, uint32_t a, uint32_t b);
// Slots the callers reach without a wrapper of their own: 5 (misc flags),
// 23 and 24 (range lists), 58 (modal byte 49, a signed chain delta), 59
// (chain configuration byte) and 87 (regulatory tables: 0 when none).
uint32_t halphy_bdf_CallOp5(void);
const uint16_t* halphy_bdf_CallOp23(void);
const uint16_t* halphy_bdf_CallOp24(void);
int8_t halphy_bdf_CallOp58(uint32_t is2g);
uint8_t halphy_bdf_CallOp59(halphy_phy_handle* phy);
uint32_t halphy_bdf_CallOp87(uint8_t* flag, halphy_bdf_reg_tables* out);
// Slots 65 and 66: twelve board bytes (three words); 0 when empty or all zero.
uint32_t halphy_bdf_CallOp65(uint8_t out[12]);
uint32_t halphy_bdf_CallOp66(uint8_t out[12]);
// Slots 54 (a modal TPC byte: the override table + 1 of a bandwidth column) and 56 (board byte 56 + n); 0 when empty.
uint32_t halphy_bdf_CallOp54(uint32_t is2g, uint32_t n);
uint32_t halphy_bdf_CallOp56(uint32_t n);

// ---- entry points with their own logic ----------------------------------------------------------
// 1 when the phy may use the channel, 0 (logged) for a 5 GHz channel on a
// phy whose 5 GHz band is disabled.
uint32_t halphy_bdf_IsChannelSupported(uint32_t freq, uint32_t phy);
// Band 0 = 2 GHz, 1 = 5 GHz, any other value 1.
bool halphy_bdf_IsBandEnabledForPhy(uint32_t band, uint32_t phy);
// Band-support code: 1 5 GHz only, 2 2 GHz only, 3 both, 0 neither.
uint32_t halphy_bdf_GetPhyBandSupport(uint32_t phy);
// Recomputes the image checksum (offset 10) so that all words XOR to 0xFFFF.
void halphy_bdf_UpdateChecksum(void);
// 1 when all 13164 words of the image XOR to 0xFFFF.
uint32_t halphy_bdf_ChecksumOk(const uint8_t* image);
// The two optional host downloads.
uint32_t halphy_bdf_GetCtlBdfLen(void);
uint32_t halphy_bdf_VerifyCtlBdf(void);
void halphy_bdf_AttachCtlBdf(void);
// The CTL regulatory domain and the CTL groups {5 GHz, 2 GHz} (0xFF kept as 0xE0).
void halphy_bdf_SetCtlRegDomain(uint32_t regdomain, const uint8_t ctl[2]);
void halphy_bdf_SetHostSarLimits(const uint8_t* limits, uint32_t chain);
int32_t halphy_bdf_ValidateSarIndex(uint32_t index);
uint32_t halphy_bdf_SetSarIndex(uint32_t enable, uint32_t index, uint32_t chain);
void halphy_bdf_SetBandPowerOffset(uint32_t value, uint32_t band);
// The RSSI of a received frame in dBm (signed 16 bits).
int16_t halphy_bdf_RssiToDbm(halphy_phy_handle* phy, int32_t rssi, uint32_t mode, uint32_t freq, uint32_t chains);
// Factory-test edits of the image (no checksum refresh).
uint32_t halphy_bdf_SetFreqPierEntry(uint32_t is2g, uint32_t index, uint8_t value, uint32_t is_short);
void halphy_bdf_ClearFreqPierList(uint32_t is2g, uint32_t start, uint32_t is_short);
uint32_t halphy_bdf_SetOtpCalEntry(uint32_t is2g, uint32_t column, uint32_t row, uint8_t value);
uint32_t halphy_bdf_ClearOtpCalRow(uint32_t is2g, uint32_t start, uint32_t row);
uint32_t halphy_bdf_SetFreqList32Entry(uint32_t is2g, uint32_t index, uint8_t value, uint32_t selector);
void halphy_bdf_ClearFreqList32(uint32_t is2g, uint32_t start, uint32_t selector);
void halphy_bdf_SetPhyBoardFields(uint32_t phy, uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint32_t word);
void halphy_bdf_ModifyBdfOtpFlags(uint8_t value);

// The board-data bring-up of the MAC hardware abstraction's initialisation:
// CTL downloads, image and range lists, checksum, regulatory domains,
// regulatory tables (out; flag 0 when the built-in tables are to be used),
// board-data initialisation (mac out) and the OTP calibration piers. 0 when
// the start must fail (logged with the reason). Without an image the start
// goes on with built-in values: no operation table, the platform's address.
uint32_t halphy_bdf_BringUp(uint8_t* image, uint8_t mac[6], uint8_t* reg_flag, halphy_bdf_reg_tables* tables);

// Small readers of the image, shared with the device file.
inline const uint8_t* halphy_bdf_image(void) { return halphy_bdf_ctx.board_data; }
inline const uint8_t* halphy_bdf_phy_section(uint32_t phy) {
  return halphy_bdf_ctx.board_data + HALPHY_BDF_PHY_SECTION_OFFSET + HALPHY_BDF_PHY_SECTION_BYTES * (phy & 1);
}
