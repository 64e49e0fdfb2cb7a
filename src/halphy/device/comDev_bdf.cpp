// Board-data device operations.
//
// Initialisation runs once, from the MAC hardware abstraction's bring-up,
// after the image checksum passed: the chip fix-ups, the MAC address (board,
// platform or time-derived), the per-hardware-mode chip parameters edited by
// the board's disable mask, chip and band capabilities, the per-phy chain
// masks from the phy sections, then the rate-control, identification and CCK
// blocker records. Everything else here is reached through the operation
// table: the register override list of a channel, the OTP calibration piers,
// the regulatory capability record and tables, and the small getters.
#include "halphy/device/comDev_bdf.h"

#include "halphy/chip/kelvra_bdf.h"

#include <string.h>

#include "halphy/cal/halphy_cal.h"
#include "halphy/halphy_regs.h"
#include "halphy/halphy_rfa.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg_write.h"
#include "rfa/rfa_api.h"

// Turns the raw board image into edits of the chip parameter tables and a few derived records, and
// answers queries by reading fixed byte offsets of that image. BdfInit drives the first part: it
// picks the MAC address, edits the modes, narrows each phy's chain masks and then fills the static
// records that the later getters copy out, so it has to run before them. The image itself is
// shared, writable state: LoadOtpCalPiers and SetCalFeatureFlags change it in place, and later
// reads see the new bytes. Callers reach the functions through halphy_bdf_ops, filled at the end.
CMNOS_ASSERT_FILE("comDev_bdf");

// Filled by build_rate_ctrl during BdfInit. GetRateCtrlCfg copies it out whole, and GtxIsEnable
// also reads its byte 31, so both depend on initialisation having completed.
WLAN_BSS uint8_t halphy_bdf_rate_ctrl_cfg[HALPHY_BDF_RATE_CTRL_BYTES];
WLAN_BSS halphy_bdf_hw_info_t halphy_bdf_hw_info;
WLAN_BSS halphy_bdf_cck_blocker_t halphy_bdf_cck_blocker;
// Slots 0 and 1 are filled from the downloaded regulatory data, slots 2 and 3 from the board
// image. GetRegulatoryTables resets all four to 0xff first, so 0xff marks a source that was not
// used.
WLAN_BSS uint8_t halphy_bdf_reg_table_flags[4];
WLAN_BSS uint8_t halphy_bdf_host_gain_table[2][HALPHY_BDF_HOST_GAIN_TABLE_BYTES];

namespace {
enum : uint32_t {
  BDF_INIT_ASSERT_LINE = 409,
  MODAL_ASSERT_LINE = 85,
  RF_CHIP_0x4002 = 0x4002,
  RF_CHIP_0x4007 = 0x4007,
  RF_CHIP_0x4019 = 0x4019,
  MODES = 4,
  // A mode record is an 8-byte header followed by two 52-byte phy blocks: 8 + 2 * 52 = 112.
  // block() relies on this sum, so the three constants have to change together.
  MODE_BYTES = 112,
  BLOCK_HDR = 8,
  BLOCK_BYTES = 52,
  // The four masks are 16-bit fields given as byte offsets within a phy block, whereas the
  // BLK_WORD constant below is an index of 32-bit words: word 8 starts at byte 32, right after the
  // last mask.
  BLK_MASK_TX_2G = 24,
  BLK_MASK_RX_2G = 26,
  BLK_MASK_TX_5G = 28,
  BLK_MASK_RX_5G = 30,
  BLK_WORD_BAND_CAPS = 8,
  FEATURE_BIT4 = 1u << 4,
  // Board bytes of the derived records.
  RC_442 = 442, RC_443 = 443, RC_444 = 444, RC_445 = 445, RC_447 = 447, RC_448 = 448, RC_449 = 449,
  RC_450 = 450, RC_454 = 454, RC_OVERRIDE = 483,
  CCK_OBS_TIME = 523, CCK_ENABLE = 527, CCK_BCN_WAIT = 528, CCK_SEQUENCE = 529, CCK_FIXED = 540,
  CCK_FIXED_BCN_WAIT = 5, CCK_FIXED_SEQUENCE = 5, CCK_FIXED_OBS_TIME = 100,
  // Register overrides.
  OVR_PHASE_BIT = 31,
  // Condition bits 0 to 17 of an override record. The number of them that are set is also the
  // number of values stored in the record.
  OVR_COND_BITS = 18,
  // OTP piers.
  OTP_ROW_2G = 4, OTP_ROW_5G = 8, OTP_INVALID = 0xffffffffu,
  // Regulatory tables.
  DL_REG_FLAG = 18272, DL_REG_FLAG_A = 18273, DL_REG_FLAG_B = 18274,
  DL_COUNT_A = 660, DL_COUNT_B = 450, BDF_COUNT_A = 220, BDF_COUNT_B = 150,
};
constexpr uint32_t kHwVersionsEdited[] = {0x4003, 0x4006, 0x4009, 0x400b, 0x400c, 0x400d, 0x400e};
constexpr uint32_t kHwVersion4005 = 0x4005;
// Offsets in the order of the slots of out->table, not in ascending order: slot 4 lies before slot
// 3 in both lists. The two lists describe the same six tables in the two sources, so they have to
// stay parallel.
constexpr uint32_t kDlTables[6] = {2, 9242, 11042, 14192, 11492, 14912};
constexpr uint32_t kBdfTables[6] = {19160, 22240, 22840, 23890, 22990, 24130};
constexpr uint16_t kModeTableA[8] = {2, 1, 5, 7, 255, 0, 0, 0};
constexpr uint16_t kModeTableB[6] = {0, 255, 6, 8, 9, 0};
// Source and destination offsets pair up by index. The sources are consecutive 18-byte blocks, but
// the output order differs: the third source block, at 3640, goes to 76, while the fifth, at 3676,
// goes to 40.
constexpr uint32_t kPaprdSrc[10] = {3604, 3622, 3640, 3658, 3676, 3694, 3712, 3730, 3748, 3766};
constexpr uint32_t kPaprdDst[10] = {4, 22, 76, 94, 40, 58, 112, 130, 148, 166};
constexpr uint32_t kPaprdWord = 3516, kPaprdBlock = 18;

// The getters mostly dereference this without a test, so the board image has to be in place before
// they are called.
const uint8_t* img(void) { return halphy_bdf_ctx.board_data; }
uint8_t* img_rw(void) { return halphy_bdf_ctx.board_data; }
const uint8_t* modal(uint32_t is2g) { return img() + (is2g ? HALPHY_BDF_MODAL_2G_OFFSET : HALPHY_BDF_MODAL_5G_OFFSET); }
// A null phy selects the section of phy 0.
const uint8_t* section(const halphy_phy_handle* phy) { return halphy_bdf_phy_section(phy ? phy->phy_id : 0); }
uint32_t le32(uint32_t off) { return wlan_get_le32(img() + off); }
uint16_t le16(uint32_t off) { return wlan_get_le16(img() + off); }

// Bit n of a mask stands for phy_mode n. The range test comes first, so a mode of 16 or more
// belongs to no set and never reaches the shift.
bool in_set(uint32_t mode, uint32_t mask) { return mode < 16 && ((mask >> mode) & 1); }
// The 5 GHz and 2.4 GHz sets share no bit, and mode 2 is in neither. The width sets cut across
// them: 0x12c0 holds modes 6, 7, 9 and 12, of which 6 and 9 are 5 GHz, and 7 and 12 are 2.4 GHz.
constexpr uint32_t kModes5g = 0xc751, kModes2g = 0x38aa, kModes40 = 0x12c0, kModes80 = 0x2400,
                   kModes160 = 0xc000;
// The bandwidth class: 6 half rate, 5 quarter rate, else 0 20 MHz, 1 40, 2 80, 3 160 and 80+80.
uint32_t bw_class(const halphy_channel* c) {
  // The rate flags are tested before the mode, so a half or quarter rate channel never reports a
  // width from its phy_mode. If both flags are set, half rate wins.
  if (c->flags & 1) return 6;
  if (c->flags & 2) return 5;
  if (in_set(c->phy_mode, kModes40)) return 1;
  if (in_set(c->phy_mode, kModes80)) return 2;
  if (in_set(c->phy_mode, kModes160)) return 3;
  return 0;
}
uint32_t hw_version_upper(void) { return whal_reg_read_offset(SOC_HW_VERSION_REG) >> 16; }
// Clearing the lowest set bit leaves zero only for a single-bit value: 2 passes, while 0 and 3
// fail.
bool one_bit(uint32_t v) { return v && !(v & (v - 1)); }
uint32_t bits(uint32_t v) { return (uint32_t)__builtin_popcount(v); }

uint32_t blk_word(const uint8_t* b, uint32_t n) { return wlan_get_le32(b + 4 * n); }
void put_blk_word(uint8_t* b, uint32_t n, uint32_t v) { wlan_put_le32(b + 4 * n, v); }
// For mode 1 and phy 1 the block starts at byte 8 + 112 + 52 = 172 of the table. Neither index is
// checked here, so callers keep mode below 4 and phy at 0 or 1.
uint8_t* block(uint8_t* table, uint32_t mode, uint32_t phy) { return table + BLOCK_HDR + mode * MODE_BYTES + phy * BLOCK_BYTES; }

bool version_edited(uint32_t upper) {
  for (uint32_t v : kHwVersionsEdited)
    if (v == upper) return true;
  return false;
}

// Step 3: the board address, the platform's, or three board bytes with two time-derived ones.
void mac_address(uint8_t mac[6]) {
  memcpy(mac, img() + HALPHY_BDF_MAC_OFFSET, 6);
  if (img()[HALPHY_BDF_MAC_VALID_OFFSET]) {
    uint8_t plat[CMNOS_PLAT_MAC_ADDR_BYTES];
    cmnos_plat_mac_addr(plat);
    static constexpr uint8_t kZero[6] = {};
    if (memcmp(plat, kZero, 6) != 0) memcpy(mac, plat, 6);
    return;
  }
  // Bytes 1 to 3 stay as read from the board. A zero first byte keeps the multicast and locally
  // administered bits clear, and the last two bytes each take the low eight bits of the
  // millisecond clock.
  mac[0] = 0;
  mac[5] = (uint8_t)cmnos_get_time_ms();
  mac[4] = (uint8_t)cmnos_get_time_ms();
}

// Steps 5-7: the hardware modes the board disables, and the chip's fields by SoC and RF chip.
void edit_modes(void) {
  uint8_t* def = halphy_reset_ChipParamTableRw(0);
  const uint32_t upper = hw_version_upper();
  const uint32_t disabled = halphy_bdf_GetHwModeDisableMask();
  for (uint32_t m = 0; m < MODES; ++m) {
    // Disabling a mode clears only the first five bytes of its header; its two phy blocks keep
    // their contents. A disable mask of 0x5, for example, clears the headers of modes 0 and 2.
    if (disabled & (1u << m)) {
      wlan_put_le32(def + m * MODE_BYTES, 0);
      def[m * MODE_BYTES + 4] = 0;
    }
    // Mode 0 is left out: on the listed hardware versions only modes 1 to 3 get word 0 of their
    // phy 1 block set to 1.
    if (version_edited(upper) && m != 0) put_blk_word(block(def, m, 1), 0, 1);
  }
  if (halphy_rfa_config_device_GetChipId() == RF_CHIP_0x4007 && halphy_rfa_efuse_GetChipVariant(0) == 6) {
    const uint8_t b = halphy_bdf_phy_section(0)[HALPHY_BDF_SEC_BAND];
    // The result equals the two low bits of the band byte: 0x33 gives 3, 0x12 gives 2, and a byte
    // with neither bit gives 0.
    const uint32_t caps = (b & 1) ? ((b & 2) ? 3u : 1u) : (b & 2u);
    if (halphy_device_IsSocDevGroupA()) {
      put_blk_word(block(halphy_reset_ChipParamTableRw(1), 0, 0), BLK_WORD_BAND_CAPS, caps);
    } else {
      // Pairs of mode and phy: modes 1 and 2 are edited for both phys, mode 0 for phy 0 only and
      // mode 3 for phy 1 only.
      const uint8_t which[][2] = {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 1}};
      for (const auto& w : which) put_blk_word(block(def, w[0], w[1]), BLK_WORD_BAND_CAPS, caps);
    }
  }
  if (upper == kHwVersion4005) WLAN_MSG(MSG_LEGACY_HIGH, "halphy_bdf_device_BdfInit: hardware version 0x%x", upper);
  // Word 9 of the first block is forced to 2, whatever it held. edit_phy later brings values 3 and
  // 4 of the same word down to 2 in the blocks it visits.
  if (upper == kHwVersion4005 || version_edited(upper)) put_blk_word(block(def, 0, 0), 9, 2);
}

// Step 8 for one phy; false when its section enables no band.
bool edit_phy(halphy_phy_handle* phy) {
  const uint8_t* s = section(phy);
  const uint8_t b = s[HALPHY_BDF_SEC_BAND];
  if (!(b & (HALPHY_BDF_BAND_5G | HALPHY_BDF_BAND_2G))) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_bdf_device_BdfInit: phy %u has no band in the board data", phy->phy_id);
    return false;
  }
  const uint32_t chip = halphy_rfa_config_device_GetChipId(), variant = halphy_rfa_efuse_GetChipVariant(0);
  // Both conditions end in clearing the same feature bit. They are kept apart only for the log
  // message, where the group A case takes precedence.
  const bool clear_bit4_a = chip == RF_CHIP_0x4002 && variant == 3 && halphy_device_IsSocDevGroupA();
  const bool clear_bit4_b = (chip == RF_CHIP_0x4007 && (variant == 5 || variant == 6)) || chip == RF_CHIP_0x4019;
  // Group A parts keep their parameters in table 1, others in table 0. The low bit of the phy id
  // then picks the block inside each mode.
  uint8_t* table = halphy_reset_ChipParamTableRw(halphy_device_IsSocDevGroupA() ? 1 : 0);
  const uint32_t mask_off[4] = {BLK_MASK_TX_2G, BLK_MASK_RX_2G, BLK_MASK_TX_5G, BLK_MASK_RX_5G};
  const uint32_t sec_off[4] = {HALPHY_BDF_SEC_TX_MASK_2G, HALPHY_BDF_SEC_RX_MASK_2G, HALPHY_BDF_SEC_TX_MASK_5G,
                               HALPHY_BDF_SEC_RX_MASK_5G};
  for (uint32_t m = 0; m < MODES; ++m) {
    uint8_t* blk = block(table, m, phy->phy_id & 1);
    // The board can only take chains away: the section's mask is cut to two chains and ANDed into
    // the table. A table mask of 3 with a section mask of 1 becomes 1, and a table mask of 1 with
    // a section mask of 2 becomes 0. Running this again does not bring back a cleared chain.
    for (uint32_t i = 0; i < 4; ++i)
      wlan_put_le16(blk + mask_off[i], (uint16_t)(wlan_get_le16(blk + mask_off[i]) & (s[sec_off[i]] & 3)));
    uint32_t features = blk_word(blk, 10);
    WLAN_MSG(MSG_LEGACY_HIGH, "halphy_bdf_device_BdfInit: mode %u phy %u features 0x%x", m, phy->phy_id, features);
    if (clear_bit4_a) {
      WLAN_MSG(MSG_LEGACY_HIGH, "halphy_bdf_device_BdfInit: feature bit 4 off (group A)");
      features &= ~FEATURE_BIT4;
    } else if (clear_bit4_b) {
      WLAN_MSG(MSG_LEGACY_HIGH, "halphy_bdf_device_BdfInit: feature bit 4 off (RF chip 0x%x)", chip);
      features &= ~FEATURE_BIT4;
    }
    put_blk_word(blk, 10, features);
    // This reads the masks just narrowed above, so it has to follow that loop. Both bands must be
    // left with exactly one transmit chain; a mask of 0 or 3 in either band keeps words 2, 3 and 4
    // as they are. Otherwise word 4 loses its bits 0 and 2.
    if (one_bit(wlan_get_le16(blk + BLK_MASK_TX_2G)) && one_bit(wlan_get_le16(blk + BLK_MASK_TX_5G))) {
      WLAN_MSG(MSG_LEGACY_HIGH, "halphy_bdf_device_BdfInit: mode %u phy %u one transmit chain", m, phy->phy_id);
      put_blk_word(blk, 3, 0);
      put_blk_word(blk, 2, 1);
      put_blk_word(blk, 4, blk_word(blk, 4) & ~5u);
    }
    const uint32_t w9 = blk_word(blk, 9);
    if (w9 == 3 || w9 == 4) put_blk_word(blk, 9, 2);
  }
  // The capability setup comes after all four modes are edited and runs under the lock of this
  // phy.
  halphy_lock_phy(phy->phy_id);
  halphy_reset_device_InitDevCaps(phy);
  halphy_unlock_phy(phy->phy_id);
  return true;
}

// Step 9: the rate-control configuration record.
void build_rate_ctrl(void) {
  uint8_t* r = halphy_bdf_rate_ctrl_cfg;
  memset(r, 0, HALPHY_BDF_RATE_CTRL_BYTES);
  wlan_put_le32(r + 0, img()[RC_443]);
  wlan_put_le32(r + 4, img()[RC_448]);
  wlan_put_le32(r + 8, img()[RC_449]);
  wlan_put_le32(r + 12, le32(RC_450));
  wlan_put_le32(r + 16, le32(RC_454));
  const uint8_t b442 = img()[RC_442], b444 = img()[RC_444];
  // A non-zero override word replaces r[23], r[25], r[26] and r[31] together, including the fields
  // that are zero in it. With x = 0x1013, r[23] is 3, r[25] is 2, r[26] is 2 and r[31] is 0. Bytes
  // r[22] and r[24] keep the values from byte 442.
  const uint32_t x = le32(RC_OVERRIDE);
  r[20] = b444 >> 4;
  r[21] = (b444 >> 1) & 7;
  r[22] = (b442 >> 1) & 7;
  r[23] = x ? (uint8_t)(x & 7) : (uint8_t)((b442 >> 1) & 7);
  r[24] = b442 >> 4;
  r[25] = x ? (uint8_t)(x >> 3) : (uint8_t)(b442 >> 4);
  r[26] = x ? (uint8_t)(x >> 11) : (uint8_t)(b442 >> 4);
  r[27] = img()[RC_445] & 0xf;
  r[28] = b442 & 1;
  r[29] = img()[RC_447];
  r[30] = 0;
  // Bits 19 and 20 of the override word end up as bits 0 and 1 here, which GtxIsEnable reads as
  // its 2.4 GHz and 5 GHz switches. Without an override word both are off.
  r[31] = x ? (uint8_t)((x >> 19) & 3) : 0;
  WLAN_MSG(MSG_LEGACY_HIGH, "halphy_bdf_device_BdfInit: rate control 0x%x 0x%x 0x%x", r[23], r[25], r[26]);
  WLAN_MSG(MSG_LEGACY_HIGH, "halphy_bdf_device_BdfInit: rate control byte 31 0x%x", r[31]);
}

// Steps 10-11: the identification and CCK blocker records.
void build_ids(void) {
  halphy_bdf_hw_info = {img()[HALPHY_BDF_VERSION_OFFSET], img()[HALPHY_BDF_REF_DESIGN_OFFSET],
                        img()[HALPHY_BDF_CUSTOMER_OFFSET], img()[HALPHY_BDF_PROJECT_OFFSET],
                        img()[HALPHY_BDF_BOARD_REV_OFFSET]};
  const halphy_bdf_hw_info_t& h = halphy_bdf_hw_info;
  WLAN_PRINTF(MSG_LEGACY_HIGH,
              "hw_bdf_info: bdf_version %x ref_design_id %x customer_id %x project_id %x board_data_rev %x \n",
              h.bdf_version, h.ref_design_id, h.customer_id, h.project_id, h.board_data_rev);
  halphy_bdf_cck_blocker_t& c = halphy_bdf_cck_blocker;
  c = {};
  c.cckBlockerCfgEnable = img()[CCK_ENABLE];
  // The enable byte comes from the board either way. Only the two counts and the observation time
  // switch between the constants 5, 5 and 100 and the board's own values.
  if (img()[CCK_FIXED]) {
    c.numBcnWait = CCK_FIXED_BCN_WAIT;
    c.numSequence = CCK_FIXED_SEQUENCE;
    c.totalObsTime = CCK_FIXED_OBS_TIME;
  } else {
    c.numBcnWait = img()[CCK_BCN_WAIT];
    c.numSequence = img()[CCK_SEQUENCE];
    c.totalObsTime = le32(CCK_OBS_TIME);
  }
  WLAN_PRINTF(MSG_LEGACY_HIGH, "cckBlockerCfgEnable 0x%x, numBcnWait 0x%x, numSequence 0x%x, totalObsTime 0x%x",
              c.cckBlockerCfgEnable, c.numBcnWait, c.numSequence, c.totalObsTime);
}

// ---- temperature ------------------------------------------------------------------------------

namespace {
enum : uint32_t {
  TEMP_MODE = 2,
  TEMP_ASSERT_LINE = 2528,
  TEMP_UNCALIBRATED = 25,        // degrees C reported for a chain without calibration
  TEMP_REF_MIN = 21,
  TEMP_OFFSET = 40,              // the reference temperatures are degrees C plus 40
  TEMP_CODE_SCALE = 128,
};
// Calling contexts in which the sensor is read through the RF chip.
bool rf_sensor_context(uint32_t ctx) { return ctx == 0 || ctx == 1 || ctx == 4 || ctx == 5; }
}  // namespace

// Writes one value for each chain in the transmit mask and leaves the out entry of a chain outside
// it unchanged. A temperature below zero is stored as its 16-bit two's complement, so -5 reads as
// 65531 unless the caller converts it to a signed type.
void halphy_bdf_device_GetCurrentTempInDegC(halphy_phy_handle* phy, uint16_t out[2], uint32_t mode) {
  // Mode 2 is the only one accepted.
  A_ASSERT_LINE(mode == TEMP_MODE, TEMP_ASSERT_LINE);
  uint32_t mask = 0;
  if (phy) {
    uint32_t rx = 0;
    halphy_reset_GetChainMasks(phy->phy_id, &mask, &rx);
  } else {
    const uint32_t id = halphy_rfa_config_device_GetChipId();
    // Without a phy there is no chain mask to ask for, so it follows the RF chip: these three ids
    // measure chain 0 only, others measure both.
    mask = id == RFA_CHIP_4002 || id == RFA_CHIP_4007 || id == RFA_CHIP_4019 ? 1u : 3u;
  }
  const halphy_bdf_therm_cal_t& t = halphy_bdf_therm_cal;
  for (uint32_t c = 0; c < 2; ++c) {
    if (!(mask >> c & 1)) continue;
    // The slope test also protects the division below. An uncalibrated chain reports 25 without
    // the sensor being read.
    if (t.chain[c].ref_temp < TEMP_REF_MIN || t.slope == 0) {
      WLAN_MSG(MSG_LEGACY_HIGH, "GetCurrentTempInDegC: chain %u not calibrated (ref %u slope %u)", c, t.chain[c].ref_temp,
               t.slope);
      out[c] = TEMP_UNCALIBRATED;
      continue;
    }
    // The short-circuit matters: with a null phy the read always goes through the RF chip, because
    // the other path needs the phy. Only the low eight bits of the RF result are used.
    const uint32_t code = !phy || rf_sensor_context(halphy_cal_calling_context)
                              ? halphy_rfa_config_Op14(mask, c) & 0xff
                              : halphy_bdf_device_ReadThermCode(phy, c);
    halphy_caldb_StampTime(c);
    // The difference is multiplied by 128 before the division, or small steps would be lost. With
    // ref_temp 65, ref_code 100, slope 200 and code 103, 3 * 128 / 200 truncates to 1, giving 65 +
    // 1 - 40 = 26 degrees. The signed casts let a code below the reference lower the result.
    const int32_t deg = (int32_t)t.chain[c].ref_temp + ((int32_t)code - (int32_t)t.chain[c].ref_code) * (int32_t)TEMP_CODE_SCALE /
                                                           (int32_t)t.slope - (int32_t)TEMP_OFFSET;
    out[c] = (uint16_t)deg;
  }
}

// ---- the small getters ----------------------------------------------------------------------
void halphy_bdf_device_Nop(void) {}
uint32_t halphy_bdf_device_GetZero(void) { return 0; }
uint32_t halphy_bdf_device_GetMiscFlags(void) { return le32(HALPHY_BDF_MISC_FLAGS_OFFSET); }
// Moves bit 3 of board byte 38 to bit 19 of the result; both arguments are ignored.
uint32_t halphy_bdf_device_GetPaprdFlag(uint32_t, uint32_t) { return (img()[38] & (1u << 3)) ? 0x80000u : 0u; }
// The sixth parameter is not written. All other output pointers are stored through without a test,
// so they have to be valid.
void halphy_bdf_device_GetPhyBoardBytes(halphy_phy_handle* phy, uint8_t* o1, uint8_t* o2, uint8_t* o3, uint8_t* o4, uint32_t* o5, void*,
                      uint8_t* o7) {
  const uint8_t* s = section(phy);
  *o1 = s[0];
  *o2 = s[1];
  *o3 = s[2];
  *o4 = s[3];
  *o5 = le32(HALPHY_BDF_MISC_FLAGS_OFFSET);
  *o7 = s[HALPHY_BDF_SEC_OPTIONS];
}
void halphy_bdf_device_GetHeaderByte13(uint8_t* out) { *out = img()[HALPHY_BDF_HEADER_BYTE13_OFFSET]; }
// The word is stored even when the buffer is then turned down for being null or shorter than 16
// bytes. Callers may therefore update the word alone.
void halphy_bdf_device_SetHostGainTables(uint32_t len, const uint8_t* buf, uint32_t word) {
  halphy_bdf_ctx.host_gain_word = word;
  if (len <= 15 || !buf) return;
  // Each half goes into a table of its own: a half longer than the table is cut.
  uint32_t half = len / 2;
  // The second half starts at buf + half, not at buf + n, so a cut first half does not shift it. A
  // half shorter than the table leaves the table's tail as it was, and the last byte of an odd
  // length is dropped.
  const uint32_t n = half < HALPHY_BDF_HOST_GAIN_TABLE_BYTES ? half : HALPHY_BDF_HOST_GAIN_TABLE_BYTES;
  memcpy(halphy_bdf_host_gain_table[0], buf, n);
  memcpy(halphy_bdf_host_gain_table[1], buf + half, n);
}
void halphy_bdf_device_GetModalGainBits(halphy_phy_handle*, const halphy_channel* chan, uint8_t* a, uint8_t* b) {
  // A null channel falls to the 5 GHz header. The byte packs two 3-bit values: 0x53 gives 5 in a
  // and 3 in b.
  const uint8_t v = modal(chan && in_set(chan->phy_mode, kModes2g))[33];
  *a = (v >> 4) & 7;
  *b = v & 7;
}
// Fills 184 bytes of out without gaps: four bytes first, then ten blocks of 18 in the order set by
// the two offset tables.
void halphy_bdf_device_GetPaprdBoardParams(halphy_phy_handle*, uint8_t* out) {
  memcpy(out, img() + kPaprdWord, 4);
  for (uint32_t i = 0; i < 10; ++i) memcpy(out + kPaprdDst[i], img() + kPaprdSrc[i], kPaprdBlock);
}
uint32_t halphy_bdf_device_GetThermInterval(halphy_phy_handle*, uint32_t is2g) {
  const uint8_t v = modal(is2g)[26];
  // A zero in the board selects the default of 40. The low temperature variant below does the same
  // with 45.
  return v ? v : 40u;
}
uint32_t halphy_bdf_device_GetThermIntervalLowTemp(halphy_phy_handle*, uint32_t is2g) {
  const uint8_t v = modal(is2g)[27];
  return v ? v : 45u;
}
const uint8_t* halphy_bdf_device_GetModalHeader(halphy_phy_handle*, uint32_t is2g) { return img() ? modal(is2g) : nullptr; }
// Programs nothing; it only asserts that a modal header exists for the band.
void halphyBdfComponentSetAntennaSwitch(halphy_phy_handle* phy, uint32_t is2g) {
  A_ASSERT_LINE(halphy_bdf_GetModalHeader(phy, is2g) != nullptr, MODAL_ASSERT_LINE);
}
const uint8_t* halphy_bdf_device_GetSpurBoardSection(void) { return img() + 1444; }
const uint16_t* halphy_bdf_device_GetModeTableA(void) { return kModeTableA; }
const uint16_t* halphy_bdf_device_GetModeTableB(void) { return kModeTableB; }
void halphy_bdf_device_GetPhyRegLimits(halphy_phy_handle* phy, uint16_t* a, uint16_t* b) {
  const uint8_t* s = section(phy);
  // The whole byte is compared, not just the band bit, so only a value of exactly 2 selects the
  // 2.4 GHz masks.
  const bool only2g = s[HALPHY_BDF_SEC_BAND] == 2;
  *a = wlan_get_le16(s + (only2g ? HALPHY_BDF_SEC_TX_MASK_2G : HALPHY_BDF_SEC_TX_MASK_5G));
  *b = wlan_get_le16(s + (only2g ? HALPHY_BDF_SEC_RX_MASK_2G : HALPHY_BDF_SEC_RX_MASK_5G));
}
uint8_t halphy_bdf_device_GetTxPowerOffsetByte(void) { return img()[halphy_bdf_ctx.chan_is_2g ? 9540 : 9708]; }
// Returns the offset byte divided by four and rounded down, 14 giving 3. It needs both the enable
// byte next to it and bit 3 of the common flags; if either is off the result is 0.
uint8_t halphy_bdf_device_GetTxPowerOffsetQuarter(uint32_t is2g) {
  const uint32_t base = is2g ? 9540 : 9708;
  if (!img()[base + 1] || !(img()[HALPHY_BDF_COMMON_FLAGS_OFFSET] & (1u << 3))) return 0;
  return img()[base] >> 2;
}
uint32_t halphy_bdf_device_IsLowPowerMode(void) { return img()[516] ? 1u : 0u; }
uint8_t halphy_bdf_device_GetPhyByte66(halphy_phy_handle* phy) { return section(phy)[HALPHY_BDF_SEC_BYTE66]; }
uint32_t halphy_bdf_device_GetCalFeatureFlags(uint32_t) { return le32(HALPHY_BDF_CAL_FEATURE_OFFSET); }
void halphy_bdf_device_GetBdfVersion(uint8_t* out) { *out = img()[HALPHY_BDF_VERSION_OFFSET]; }
void halphy_bdf_device_GetFeatureFlagBytes(uint8_t* a, uint8_t* b) {
  *a = img()[HALPHY_BDF_FEATURE_BYTES_OFFSET];
  *b = img()[HALPHY_BDF_FEATURE_BYTES_OFFSET + 1];
}
uint32_t halphy_bdf_device_GetHwModeDisableMask(void) { return le32(HALPHY_BDF_HWMODE_DISABLE_OFFSET); }
// The two flags of byte 499 as words, then the board's u16 fields in the
// record's order (bytes 500 and 501 land at +10 and +11).
void halphy_bdf_device_GetSpurCfg(uint8_t out[HALPHY_BDF_SPUR_CFG_BYTES]) {
  const uint8_t f = img()[499];
  const uint32_t src[8] = {502, 500, 510, 512, 514, 504, 506, 508};
  wlan_put_le32(out, f & 1u);
  wlan_put_le32(out + 4, (f >> 1) & 1u);
  for (uint32_t i = 0; i < 8; ++i) wlan_put_le16(out + 8 + 2 * i, le16(src[i]));
}
uint8_t halphy_bdf_device_GetModalTpcByte(uint32_t is2g, uint32_t n) { return n < 4 ? modal(is2g)[39 + n] : 0; }
// Overwrites the word in the image held in memory, so GetCalFeatureFlags returns the new value
// from then on.
void halphy_bdf_device_SetCalFeatureFlags(uint32_t value) { wlan_put_le32(img_rw() + HALPHY_BDF_CAL_FEATURE_OFFSET, value); }
uint8_t halphy_bdf_device_GetBoardByteAt56(uint32_t n) { return n < 6 ? img()[56 + n] : 0; }
uint32_t halphy_bdf_device_GetCalCtrlWord(uint32_t) { return le16(10068); }
void halphy_bdf_device_GetModalByte49(int8_t* out, uint32_t is2g) { *out = (int8_t)modal(is2g)[49]; }
// Compares the chains in use with the widest receive mask of the two phy sections for the current
// band. If that mask is 3 and only chain 1 receives (rx is 2), the result is modal byte 51; for
// chain 0 alone it is byte 50.
void halphy_bdf_device_GetChainSwapCfg(halphy_phy_handle* phy, uint8_t* out) {
  const uint32_t id = phy ? phy->phy_id & 1 : 0;
  const bool is2g = in_set(halphy_phy_state[id].cur_chan.phy_mode, kModes2g);
  const uint32_t off = is2g ? HALPHY_BDF_SEC_RX_MASK_2G : HALPHY_BDF_SEC_RX_MASK_5G;
  const uint16_t m0 = wlan_get_le16(halphy_bdf_phy_section(0) + off), m1 = wlan_get_le16(halphy_bdf_phy_section(1) + off);
  const uint32_t m = m0 > m1 ? m0 : m1;
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(id, &tx, &rx);
  // Nothing is swapped when the board has a single receive chain or all of its chains are in use,
  // and the result is 0. Inside this branch, an rx other than 1 or 2 leaves *out as the caller set
  // it, so it should be preset.
  if (bits(m) > 1 && rx != m) {
    if (rx == 1) *out = modal(is2g)[50];
    else if (rx == 2) *out = modal(is2g)[51];
    return;
  }
  *out = 0;
}
void halphy_bdf_device_GetRateCtrlCfg(uint8_t* out, uint32_t) { memcpy(out, halphy_bdf_rate_ctrl_cfg, HALPHY_BDF_RATE_CTRL_BYTES); }
void halphy_bdf_device_GetHwBdfInfo(uint8_t* out) {
  if (out) memcpy(out, &halphy_bdf_hw_info, HALPHY_BDF_HW_INFO_BYTES);
}
uint32_t halphy_bdf_device_GtxIsEnable(uint32_t is2g, uint32_t) {
  // A non-zero modal byte 52 switches it on for the band by itself. Otherwise the rate-control
  // record decides, bit 0 for 2.4 GHz and bit 1 for 5 GHz.
  if (modal(is2g)[52]) return 1;
  return (halphy_bdf_rate_ctrl_cfg[31] >> (is2g ? 0 : 1)) & 1;
}
uint8_t halphy_bdf_device_GetModalIniTableSel(uint32_t is2g) { return modal(is2g)[52]; }
// Copies the 12 bytes in either case and reports through the return value whether any of them is
// non-zero. An all-zero block counts as not configured.
uint32_t txbf(uint32_t off, uint8_t out[12]) {
  memcpy(out, img() + off, 12);
  if (!le32(off) && !le32(off + 4) && !le32(off + 8)) {
    WLAN_MSG(MSG_LEGACY_HIGH, "halphy_bdf_device_GetTxbfCfg: no configuration at %u", off);
    return 0;
  }
  return 1;
}
uint32_t halphy_bdf_device_GetTxbfCfg(uint8_t out[12]) { return txbf(458, out); }
uint32_t halphy_bdf_device_GetTxbfCfg470(uint8_t out[12]) { return txbf(470, out); }
int8_t halphy_bdf_device_GetModalFemCtrl(uint32_t is2g, uint32_t n) { return n < 5 ? (int8_t)modal(is2g)[34 + n] : 0; }
uint32_t halphy_bdf_device_IsBurstTxopEnabled(void) { return le32(2996) ? 1u : 0u; }
// The output order is not the board order: the words at 3008 and 3012 come first, then 3004 and
// 3000. GetBurstTxopCfg2 has the same layout 16 bytes further on.
void halphy_bdf_device_GetBurstTxopCfg(uint32_t out[4]) {
  out[0] = le32(3008);
  out[1] = le32(3012);
  out[2] = le32(3004);
  out[3] = le32(3000);
}
void halphy_bdf_device_GetBurstTxopCfg2(uint32_t out[4]) {
  out[0] = le32(3024);
  out[1] = le32(3028);
  out[2] = le32(3020);
  out[3] = le32(3016);
}
void halphy_bdf_device_GetByte482(uint8_t* out) { *out = img()[482]; }
const uint8_t* halphy_bdf_device_GetRegTableFlags(void) { return halphy_bdf_reg_table_flags; }
// The extended mode byte goes into the high half: a band byte of 0x13 with an extended byte of
// 0x05 gives 0x0513.
uint16_t halphy_bdf_device_GetPhyBandRegWord(halphy_phy_handle* phy) {
  const uint8_t* s = section(phy);
  return (uint16_t)(s[HALPHY_BDF_SEC_EXT_MODES] << 8 | s[HALPHY_BDF_SEC_BAND]);
}
void halphy_bdf_device_GetModalU16At77(uint32_t is2g, uint16_t* out) { *out = wlan_get_le16(modal(is2g) + 77); }
void halphy_bdf_device_GetAntSwitchEnable(uint8_t* out) { *out = img()[489]; }
void halphy_bdf_device_GetByte490(uint8_t* out) { *out = img()[490]; }
void halphy_bdf_device_GetByte491(uint8_t* out) { *out = img()[491]; }
uint32_t halphy_bdf_device_GetFtmCfgByte(uint32_t, uint32_t) { return img()[492]; }
uint32_t halphy_bdf_device_GetCalEnableBit(uint32_t n, uint32_t, uint32_t) { return n <= 4 ? (img()[496] >> n) & 1 : 0; }
// Needs the same bit set in bytes 496 and 497, so byte 497 can only narrow what the first one
// enables. An index above 4 gives 0.
uint32_t halphy_bdf_device_GetCalEnableBit2(uint32_t n) {
  if (!halphy_bdf_GetCalEnableBit(n, 0, 0)) return 0;
  return n <= 4 ? (img()[497] >> n) & 1 : 0;
}
void halphy_bdf_device_GetCckBlockerCfg(uint8_t out[8]) { memcpy(out, &halphy_bdf_cck_blocker, HALPHY_BDF_CCK_BLOCKER_BYTES); }

// Register overrides: does condition bit `bit` hold on `c`?
bool override_holds(uint32_t bit, const halphy_channel* c) {
  const uint32_t mode = c->phy_mode, f = c->mhz, cls = bw_class(c);
  const bool g5 = in_set(mode, kModes5g), g2 = in_set(mode, kModes2g);
  switch (bit) {
    case 0: return true;
    case 1: return g2;
    case 2: return g5;
    // Half and quarter rate channels have class 6 or 5, so they match the plain band bits 1 and 2
    // but none of the 20 or 40 MHz ones.
    case 3: return g2 && cls == 0;
    case 4: return g2 && cls == 1;
    case 5: return g5 && cls == 0;
    case 6: return g5 && cls == 1;
    case 7: return g5 && (mode == 10 || mode == 13);
    case 8: return mode == 14 || mode == 15;
    // The sub-bands are closed at the top and open at the bottom: 5202 belongs to bit 12 and 5203
    // to bit 13. The frequencies 5056, 5057, 5783 and 5784 match no sub-band.
    case 11: return g5 && f <= 5055;
    case 12: return g5 && f > 5057 && f <= 5202;
    case 13: return g5 && f > 5202 && f <= 5347;
    case 14: return g5 && f > 5347 && f <= 5492;
    case 15: return g5 && f > 5492 && f <= 5637;
    case 16: return g5 && f > 5637 && f <= 5782;
    case 17: return g5 && f > 5784;
    default: return false;   // 9, 10: never
  }
}
}  // namespace

// ---- initialisation -------------------------------------------------------------------------

uint32_t halphy_bdf_device_BdfInit(uint8_t mac[6]) {
  A_ASSERT_LINE(img() != nullptr, BDF_INIT_ASSERT_LINE);
  halphyBdfComponentChipFixups();
  mac_address(mac);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 6; ++i) sum += mac[i];
  // Six bytes can add up to 6 * 255 = 1530 only if each is 0xff, so the sum alone identifies the
  // all-ones address.
  if (sum == 6u * 0xff) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_bdf_device_BdfInit: the MAC address is all ones");
    return 0;
  }
  edit_modes();
  // The count is limited to the size of the phy array, so a larger reported count cannot push the
  // loop past its end.
  const uint32_t n = halphy_phy_list.phy_count < HALPHY_MAX_PHYS ? (uint32_t)halphy_phy_list.phy_count : (uint32_t)HALPHY_MAX_PHYS;
  for (uint32_t i = 0; i < n; ++i)
    if (!edit_phy(&halphy_phy_list.phys[i])) return 0;
  build_rate_ctrl();
  build_ids();
  return 1;
}

// ---- register overrides -------------------------------------------------------------------

void halphy_bdf_device_ApplyRegOverrides(const halphy_channel* chan, uint32_t phase, halphy_phy_handle* phy) {
  if (!img() || !chan) return;
  const uint8_t* list = img() + HALPHY_BDF_REG_OVERRIDE_OFFSET;
  const uint32_t id = phy ? phy->phy_id & 1 : 0;
  for (uint32_t w = 0; w <= HALPHY_BDF_OVERRIDE_MAX_INDEX;) {
    const uint32_t offset = wlan_get_le32(list + 4 * w);
    if (!offset) break;
    const uint32_t cond = wlan_get_le32(list + 4 * (w + 2));
    const uint32_t conds = cond & ((1u << OVR_COND_BITS) - 1);
    // Bit 31 of the condition word names the phase a record belongs to. A record of the other
    // phase is not applied, but its length is still stepped over below.
    if (((cond >> OVR_PHASE_BIT) & 1) == (phase & 1)) {
      // Counts the set condition bits passed so far, which is the index of the value that goes
      // with the current one. With bits 1 and 2 set, a 5 GHz channel fails bit 1, moves k to 1 and
      // takes the second value, at word w + 4.
      uint32_t k = 0;
      for (uint32_t bit = 0; bit < OVR_COND_BITS; ++bit) {
        if (!(conds & (1u << bit))) continue;
        if (override_holds(bit, chan)) {
          const uint32_t value = wlan_get_le32(list + 4 * (w + 3 + k));
          // A record that falls into the register block of the other phy is refused, so running
          // the list for one phy leaves the other's registers alone. A null phy counts as phy 0.
          const bool other = id == 0 ? (offset >= WIN_PHY1_BLOCK && offset <= WIN_PHY1_BLOCK + PHY_BLOCK_LAST)
                                     : (offset >= WIN_PHY0_BLOCK && offset <= WIN_PHY0_BLOCK + PHY_BLOCK_LAST);
          if (other) {
            WLAN_MSG(MSG_LEGACY_ERROR, "halphy_bdf_device_ApplyRegOverrides: 0x%x is the other phy's", offset);
          } else if (offset >= HWIO_WINDOW_SIZE || (offset & 3)) {
            // The offset comes from the board file: only aligned words of the mapped window are written.
            WLAN_MSG(MSG_LEGACY_ERROR, "halphy_bdf_device_ApplyRegOverrides: offset 0x%x refused", offset);
          } else {
            whal_reg_write(offset, value, WHAL_REG_KIND_PLAIN);
          }
          // The first condition that holds settles the record, even when its write was refused;
          // later conditions are not tried.
          break;
        }
        ++k;
      }
    }
    // Three fixed words plus one per condition bit: a record with two bits set is five words long.
    // This step has to be taken for skipped records too, or the next offset would be read from the
    // middle of a record.
    w += 3 + bits(conds);
  }
}

// ---- OTP calibration piers ----------------------------------------------------------------

void halphy_bdf_device_LoadOtpCalPiers(uint32_t i) {
  if (!img() || i >= HALPHY_MAX_PHYS) return;
  const uint32_t code = halphy_bdf_GetPhyBandSupport(halphy_phy_list.phys[i].phy_id);
  struct band {
    uint32_t want, otp_band, row, dst;
  };
  // Board and OTP number the bands differently: board bit 2 goes with OTP band 1 and 4-byte rows,
  // board bit 1 with OTP band 0 and 8-byte rows.
  const band bands[2] = {{2, 1, OTP_ROW_2G, HALPHY_BDF_OTP_ROWS_2G_OFFSET}, {1, 0, OTP_ROW_5G, HALPHY_BDF_OTP_ROWS_5G_OFFSET}};
  for (const band& b : bands) {
    if (!(code & b.want)) continue;
    const uint32_t addr = halphy_rfa_efuse_FindOtpCalSlot(b.otp_band, 0);
    // An address of zero or all ones means there is no slot to read, and the rows that came with
    // the board image stay in use for that band.
    if (addr == 0 || addr == OTP_INVALID) continue;
    for (uint32_t k = 0; k < HALPHY_BDF_OTP_ROWS * b.row; ++k)
      img_rw()[b.dst + k] = (uint8_t)halphy_rfa_efuse_ReadByte(addr + k);
  }
}

// ---- regulatory capability record and tables -----------------------------------------------

void halphy_bdf_device_GetHalRegCapabilities(halphy_phy_handle* phy, uint32_t* rec) {
  const uint8_t* s = section(phy);
  const uint8_t f = s[HALPHY_BDF_SEC_BAND], g = s[HALPHY_BDF_SEC_EXT_MODES];
  const bool no5g = halphy_rfa_config_device_GetChipId() == RF_CHIP_0x4007 && halphy_rfa_efuse_GetChipVariant(0) == 6;
  // The added constants share no bits, so each addition acts as an OR. With f = 0x13 and g = 0 the
  // result is 0x1001 + 0xc = 0x100d.
  uint32_t modes = 0;
  if (f & 1) {
    modes = (f & (1u << 4)) ? 0x1001u : 0x1u;
    if (g & 1) modes += 0x20000;
    if (f & (1u << 2)) modes += 0x18000;
    if (g & (1u << 2)) modes += 0xc0000;
    if (g & (1u << 4)) modes += 0x100000;
    if (g & (1u << 5)) modes += 0x9000000;
  }
  if (f & 2) {
    modes += (f & (1u << 5)) ? 0x80cu : 0xcu;
    if (f & (1u << 3)) modes += 0x6000;
  }
  rec[1] = le16(HALPHY_BDF_REGDMN_OFFSET);
  rec[2] = le16(HALPHY_BDF_EXT_REGDMN_OFFSET) | 0x3fu;
  rec[3] = 7;
  rec[4] = 0xbc0;
  rec[5] = modes;
  rec[6] = 2312;
  rec[7] = 2732;
  // On this chip variant the upper frequency range is reported as 0 to 0. The mode bits above are
  // not changed by it.
  rec[8] = no5g ? 0 : 4912;
  rec[9] = no5g ? 0 : 6100;
}

// Prefers the downloaded data and falls back to the board image; either source counts only if its
// flag byte is non-zero. The table entries point into the chosen buffer and are not copies, so
// they are good only as long as that buffer is. When neither source qualifies, it returns 0 with
// the flag cleared and out unchanged.
uint32_t halphy_bdf_device_GetRegulatoryTables(uint8_t* flag, halphy_bdf_reg_tables* out) {
  memset(halphy_bdf_reg_table_flags, 0xff, sizeof halphy_bdf_reg_table_flags);
  const uint8_t* dl = halphy_bdf_ctx.reg_download;
  if (halphy_bdf_GetCtlBdfLen() && dl && dl[DL_REG_FLAG]) {
    *flag = dl[DL_REG_FLAG];
    WLAN_MSG(MSG_LEGACY_HIGH, "regFlag = %d", *flag);
    for (uint32_t i = 0; i < 6; ++i) out->table[i] = dl + kDlTables[i];
    // The counts belong to the source: 660 and 450 here against 220 and 150 for the board image,
    // so callers have to use the returned counts and not fixed ones.
    out->count[0] = DL_COUNT_A;
    out->count[1] = DL_COUNT_B;
    halphy_bdf_reg_table_flags[0] = dl[DL_REG_FLAG_A];
    halphy_bdf_reg_table_flags[1] = dl[DL_REG_FLAG_B];
    return 1;
  }
  if (img() && img()[HALPHY_BDF_REG_FLAG_OFFSET]) {
    *flag = img()[HALPHY_BDF_REG_FLAG_OFFSET];
    for (uint32_t i = 0; i < 6; ++i) out->table[i] = img() + kBdfTables[i];
    out->count[0] = BDF_COUNT_A;
    out->count[1] = BDF_COUNT_B;
    halphy_bdf_reg_table_flags[2] = img()[HALPHY_BDF_REG_FLAG_OFFSET + 1];
    halphy_bdf_reg_table_flags[3] = img()[HALPHY_BDF_REG_FLAG_OFFSET + 2];
    return 1;
  }
  *flag = 0;
  return 0;
}

// ---- the operation table --------------------------------------------------------------------

const halphy_bdf_ops_t halphy_bdf_ops = [] {
  // Value initialisation leaves any slot that is not assigned below as a null pointer.
  halphy_bdf_ops_t t{};
  t.BdfInit = halphy_bdf_device_BdfInit;
  t.SetAntennaSwitch = halphyBdfComponentSetAntennaSwitch;
  t.Nop3 = halphy_bdf_device_Nop;
  t.GetZero = halphy_bdf_device_GetZero;
  t.GetCurrentTempInDegC = halphy_bdf_device_GetCurrentTempInDegC;
  t.GetMiscFlags = halphy_bdf_device_GetMiscFlags;
  t.GetPaprdFlag = halphy_bdf_device_GetPaprdFlag;
  t.GetPhyBoardBytes = halphy_bdf_device_GetPhyBoardBytes;
  t.GetHeaderByte13 = halphy_bdf_device_GetHeaderByte13;
  t.GetHalRegCapabilities = halphy_bdf_device_GetHalRegCapabilities;
  t.SetHostGainTables = halphy_bdf_device_SetHostGainTables;
  t.GetModalGainBits = halphy_bdf_device_GetModalGainBits;
  t.GetPaprdBoardParams = halphy_bdf_device_GetPaprdBoardParams;
  t.GetThermInterval = halphy_bdf_device_GetThermInterval;
  t.GetThermIntervalLowTemp = halphy_bdf_device_GetThermIntervalLowTemp;
  t.GetModalHeader = halphy_bdf_device_GetModalHeader;
  t.GetSpurBoardSection = halphy_bdf_device_GetSpurBoardSection;
  t.GetModeTableA = halphy_bdf_device_GetModeTableA;
  t.GetModeTableB = halphy_bdf_device_GetModeTableB;
  t.GetPhyRegLimits = halphy_bdf_device_GetPhyRegLimits;
  t.GetTxPowerOffsetByte = halphy_bdf_device_GetTxPowerOffsetByte;
  t.GetTxPowerOffsetQuarter = halphy_bdf_device_GetTxPowerOffsetQuarter;
  t.Nop31 = halphy_bdf_device_Nop;
  t.IsLowPowerMode = halphy_bdf_device_IsLowPowerMode;
  t.GetPhyByte66 = halphy_bdf_device_GetPhyByte66;
  t.GetCalFeatureFlags = halphy_bdf_device_GetCalFeatureFlags;
  t.GetBdfVersion = halphy_bdf_device_GetBdfVersion;
  t.ApplyRegOverrides = halphy_bdf_device_ApplyRegOverrides;
  t.GetFeatureFlagBytes = halphy_bdf_device_GetFeatureFlagBytes;
  t.GetHwModeDisableMask = halphy_bdf_device_GetHwModeDisableMask;
  t.GetSpurCfg = halphy_bdf_device_GetSpurCfg;
  t.GetModalTpcByte = halphy_bdf_device_GetModalTpcByte;
  t.SetCalFeatureFlags = halphy_bdf_device_SetCalFeatureFlags;
  t.GetBoardByteAt56 = halphy_bdf_device_GetBoardByteAt56;
  t.GetCalCtrlWord = halphy_bdf_device_GetCalCtrlWord;
  t.GetModalByte49 = halphy_bdf_device_GetModalByte49;
  t.GetChainSwapCfg = halphy_bdf_device_GetChainSwapCfg;
  t.GetRateCtrlCfg = halphy_bdf_device_GetRateCtrlCfg;
  t.GetHwBdfInfo = halphy_bdf_device_GetHwBdfInfo;
  t.GtxIsEnable = halphy_bdf_device_GtxIsEnable;
  t.GetModalIniTableSel = halphy_bdf_device_GetModalIniTableSel;
  // The two beamforming slots share one signature and differ only in the board offset they read,
  // 458 here and 470 in the next, so exchanging them would still compile.
  t.GetTxbfCfg65 = halphy_bdf_device_GetTxbfCfg;
  t.GetTxbfCfg66 = halphy_bdf_device_GetTxbfCfg470;
  t.GetModalFemCtrl = halphy_bdf_device_GetModalFemCtrl;
  t.IsBurstTxopEnabled = halphy_bdf_device_IsBurstTxopEnabled;
  t.GetBurstTxopCfg69 = halphy_bdf_device_GetBurstTxopCfg;
  t.GetBurstTxopCfg70 = halphy_bdf_device_GetBurstTxopCfg2;
  t.GetByte482 = halphy_bdf_device_GetByte482;
  t.GetRegTableFlags = halphy_bdf_device_GetRegTableFlags;
  t.GetPhyBandRegWord = halphy_bdf_device_GetPhyBandRegWord;
  t.GetModalU16At77 = halphy_bdf_device_GetModalU16At77;
  t.GetAntSwitchEnable = halphy_bdf_device_GetAntSwitchEnable;
  t.GetByte490 = halphy_bdf_device_GetByte490;
  t.GetByte491 = halphy_bdf_device_GetByte491;
  t.LoadOtpCalPiers = halphy_bdf_device_LoadOtpCalPiers;
  t.GetFtmCfgByte = halphy_bdf_device_GetFtmCfgByte;
  t.GetCalEnableBit = halphy_bdf_device_GetCalEnableBit;
  t.GetCalEnableBit2 = halphy_bdf_device_GetCalEnableBit2;
  t.GetRegulatoryTables = halphy_bdf_device_GetRegulatoryTables;
  t.GetCckBlockerCfg = halphy_bdf_device_GetCckBlockerCfg;
  t.SetPerChainSarLimit = halphy_bdf_device_SetPerChainSarLimit;
  t.SetTransmitPower = halphy_bdf_device_SetTransmitPower;
  t.GetTempPowerAdjust = halphy_bdf_device_GetTempPowerAdjust;
  t.GetRateGroupOffset = halphy_bdf_device_GetRateGroupOffset;
  t.SetPhyPowerCap = halphy_bdf_device_SetPhyPowerCap;
  t.GetSarLimits = halphy_bdf_device_GetSarLimits;
  t.GetRTTChainDelta = halphy_bdf_device_GetRTTChainDelta;
  t.ApplySarLimits = halphyBdfComponentApplySarLimits;
  t.SetChainSarReg = halphyBdfComponentSetChainSarReg;
  t.AddSarLimitTPC = halphy_bdf_device_AddSarLimitTPC;
  t.GetPerChainPrioSarLimit = halphyBdfComponentGetPerChainPrioSarLimit;
  t.GetChanRxCalChains = halphy_bdf_device_GetChanRxCalChains;
  t.GetChanRxCalEntries = halphy_bdf_device_GetChanRxCalEntries;
  t.FindChanRxCalIndex = halphy_bdf_device_FindChanRxCalIndex;
  t.GetChanRssiOffset = halphy_bdf_device_GetChanRssiOffset;
  t.GetRssiOffset = halphy_bdf_device_GetRssiOffset;
  t.GetNFMaxCCAPwr = halphy_bdf_device_GetNFMaxCCAPwr;
  return t;
}();
