// The chip's board-data components.
//
// At board-data initialisation the chip fix-ups edit the image for this SoC
// and RF companion (and refresh the checksum after each edit, so that later
// readers find a valid image), fill the thermal calibration record from the
// RF chip's efuse and settle on one phy in hardware mode 0.
//
// On every channel set the spur mitigation has the board's per-channel
// values programmed (halphyBdfComponentSetBoardValues), in this order: the
// modal register override, the external attenuators, the gain-table rows,
// the temperature-dependent NF-window offsets applied to the band's register
// record, the closed-loop power control offsets, the constant register
// tables, the 2.4 GHz window registers, the SAR registers and one 3-bit field.
//
// PHY x is the register at the phy's PHY block plus x; window x the register
// at window offset x. Every access asks the access guard first: a refused
// write is skipped, a refused read yields 0xdeadbeef (then masked and used as
// read). Each write is followed by the 1-microsecond settle wait.
#include "halphy/chip/kelvra_bdf.h"

#include <initializer_list>

#include "halphy/cal/halphy_cal.h"
#include "halphy/device/comDev_bdf.h"
#include "halphy/halphy_bdf_tpc.h"
#include "halphy/halphy_regs.h"
#include "halphy/halphy_rfa.h"
#include "halphy/halphy_whal.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"
#include "rfa/rfa_api.h"

// Prepares the board image once and then turns it into register writes. The fix-ups edit the image
// in place, so they have to run before the channel-set code and the getters read it; they also
// fill this record with a reference code and temperature per chain and one slope. Each channel set
// then picks bytes by band, frequency, width and chain temperature and merges them into the phy's
// registers. The SAR part serves both ways of limiting power: it programs limit registers on some
// chips and lowers a requested power value for callers.
WLAN_BSS halphy_bdf_therm_cal_t halphy_bdf_therm_cal;
// One flag per phy, set once the constant tables were written, so that later channel sets can skip
// that long series of writes unless forced.
WLAN_BSS uint32_t halphy_bdf_gain_tables_programmed[HALPHY_MAX_PHYS];

namespace {

constexpr char kFile[] = "kelvra_bdf";

// ---- board image offsets
enum : uint32_t {
  BDF_HW_MODE_DISABLE = 32,       // u32: bit n disables hardware mode n
  BDF_COMMON_FLAGS_0 = 36,        // bit 5: configuration-mode bytes valid
  BDF_COMMON_FLAGS_1 = 37,        // bit 0: NF-window offsets; bit 1: NF gate of the window registers
  BDF_COMMON_FLAGS_2 = 38,        // bit 0: CLPC offsets; bit 4: cleared by a fix-up; bit 7: byte 494 valid
  BDF_COMMON_FLAGS_3 = 39,        // bit 3: window 0x801B0/0x801B4 fix-up
  BDF_RF_CFG_BYTE = 62,
  BDF_GAIN_TABLE_SEL = 63,
  BDF_MISC_FLAGS = 92,            // bit 7: 2.4 GHz window registers
  BDF_RFBUS_FIXUP = 487,
  BDF_PHY_FIELD_488 = 488,
  BDF_BYTE_494 = 494,
  // Phy 0's section starts at 1040 and phy 1's at 1184. The chain masks at 1056 lie inside phy 0's
  // section.
  BDF_PHY_SECTION = 1040,         // per phy, 144 bytes
  BDF_PHY_SECTION_BYTES = 144,
  BDF_PHY0_CHAIN_MASKS = 1056,    // 4 x u16
  BDF_ATTEN_A = 1336,
  BDF_ATTEN_B = 1344,
  BDF_ATTEN_C_20 = 1352,
  BDF_ATTEN_C_40 = 1360,
  BDF_ATTEN_C_80 = 1368,
  BDF_WIN_2A1004_VALUES = 1867,   // 2.4 GHz modal +43..+45
  BDF_GAIN_WORD = 2856,           // u16
  BDF_GAIN_NIBBLE = 2858,
  BDF_GAIN_ROW_A = 2859,
  BDF_GAIN_ROW_B = 2860,
  BDF_EDPD_ENABLE_5G = 4374,
  BDF_5G_FULL_PIERS = 6136,
  BDF_5G_FULL_PIERS_LEN = 32,
  BDF_CLPC_BINS_2G = 9792,
  BDF_CLPC_BASE_2G = 9796,
  BDF_CLPC_T20_2G = 9804,
  BDF_CLPC_T40_2G = 9812,
  BDF_CLPC_GAIN_2G = 9820,
  BDF_CLPC_BINS_5G = 9824,
  BDF_CLPC_BASE_5G = 9832,
  BDF_CLPC_T20_5G = 9848,
  BDF_CLPC_T40_5G = 9856,
  BDF_CLPC_T80 = 9864,
  BDF_CLPC_GAIN_5G = 9872,
  BDF_REG_RECORD_2G = 10040,
  BDF_REG_RECORD_5G = 10048,
  // Indexed in 5 MHz steps from 2412 MHz but read from 2422 MHz up, so the first byte used is
  // 10056. Byte 10054 itself is entry 6 of the 5 GHz register record.
  BDF_HT40_OFFSET_2G = 10054,
  BDF_NF_DELTA_LO = 10070,
  BDF_NF_DELTA_HI = 10071,
  BDF_NF_OFFSETS = 10072,         // 2.4 GHz low, high, 5 GHz low, high
  BDF_CHAN_VALUE_2G = 10078,      // 2412 to 2472 MHz
  // Modal section offsets.
  MODAL_MIN_CCA = 12,             // u16, low 9 bits
  MODAL_BYTE_17 = 17,
  MODAL_CFG_MODE_1 = 18,
  MODAL_CFG_MODE_2 = 19,
  MODAL_BYTE_20 = 20,
  MODAL_ATTEN_D = 37,
  MODAL_REG_OVERRIDE = 57,        // enable, then four values
  MODAL_2G = 1824,
  MODAL_5G = 2080,
  // Per-phy section offsets.
  PHY_SEC_BANDS = 0,              // bit 0: 5 GHz enabled
  PHY_SEC_GAIN_ROWS = 1,          // bit 5
  PHY_SEC_ATTEN = 2,              // bit 1: 2.4 GHz column, bit 2: 5 GHz columns
  PHY_SEC_MIN_CCA = 9,            // bit 2
};
// Binary 1110: bits 1-3 disable hardware modes 1 to 3, and the clear bit 0 leaves mode 0.
constexpr uint32_t kHwModeMaskOnePhy = 0xe;  // only hardware mode 0 allowed
constexpr uint16_t kOneChain = 1;

// Phy-mode sets.
constexpr uint32_t kModes5g = 0xc751, kModes20 = 0x93f, kModes40 = 0x12c0, kModes80 = 0x2400;
// The range test comes first because a shift by 32 or more is undefined. The band and width sets
// are independent: mode 9 is in kModes5g and in kModes40, while modes 14 and 15 are 5 GHz modes
// that belong to no width set.
bool mode_in(uint32_t mode, uint32_t set) { return mode < 32 && ((set >> mode) & 1); }

// RF chip ids and variants named here.
enum : uint32_t {
  RF_CHIP_4002 = 0x4002,
  RF_CHIP_4007 = 0x4007,
  RF_REV_FAMILY = 0x4000,
  RF_REV_4320 = 0x4320,
  VARIANT_4 = 4,
  VARIANT_5 = 5,
  VARIANT_2G_ONLY = 6,
  VARIANT_EDPD_OFF = 8,
  VARIANT_NO_DBS = 11,
  HW_VERSION_EDPD_OFF = 0x4006,
};
// The SoC hardware versions (bits 16-31) with SAR registers.
constexpr uint16_t kSarChips[] = {0x4003, 0x4005, 0x4006, 0x4009, 0x400b, 0x400c, 0x400d, 0x400e};

// The gain-table rows; rows 0 and 2 are all zero.
constexpr uint8_t kGainRows[HALPHY_GAIN_ROWS][HALPHY_GAIN_ROW_BYTES] = {
    {},
    {73, 0, 0, 0, 78, 78, 0, 0, 78, 82, 87, 0, 78, 82, 87, 64, 46, 55, 50, 87, 87,
     106, 91, 104, 83, 103, 103, 103, 84, 102, 101, 87, 87, 87, 87},
    {},
    {100, 0, 0, 0, 103, 103, 0, 0, 103, 112, 116, 0, 103, 112, 116, 54, 65, 80, 70, 116, 116,
     84, 73, 83, 68, 85, 85, 85, 70, 84, 83, 72, 72, 72, 72},
};
// How a 35-byte row is split: bytes 0-15 go out as four registers of four, bytes 16-18 as one
// register of three, bytes 19-20 share a register with the other row, and bytes 21-34 fill one
// field in each of 14 registers.
constexpr uint32_t kGainRowFields = 16, kGainRowTriple = 16, kGainRowShared = 19, kGainRowPairs = 21;
constexpr uint32_t kGainPairRegs = 14;

// The constant register tables, selections 1 and 2.
constexpr uint32_t kConstTables[2][HALPHY_GAIN_TABLE_WORDS] = {
    {
    0x79E7DF, 0x7DE79E, 0x8DDF9D, 0x5DD79C, 0x6DCF9B, 0x3DC79A, 0x4DBF99, 0x1DB798,
    0x2DAF97, 0xFDA796, 0x0D9F95, 0xDD9794, 0xED8F93, 0xBD8792, 0xCD7F91, 0x9D7790,
    0xAD6F8F, 0x7D678E, 0x8D5F8D, 0x5D578C, 0x6D4F8B, 0x3D478A, 0x4D3F89, 0x1D3788,
    0x2D2F87, 0xFD2786, 0x0D1F85, 0xDD1784, 0xED0F83, 0xBD0782, 0xCCFF81, 0x9CF780,
    0xACEF7F, 0x7CE77E, 0x8CDF7D, 0x5CD77C, 0x6CCF7B, 0x3CC77A, 0x4CBF79, 0x1CB778,
    0x2CAF77, 0xFCA776, 0x0C9F75, 0xDC9774, 0xEC8F73, 0xBC8772, 0xCC7F71, 0x9C7770,
    0xAC6F6F, 0x7C676E, 0x8C5F6D, 0x5C576C, 0x6C4F6B, 0x3C476A, 0x4C3F69, 0x1C3768,
    0x2C2F67, 0xFC2766, 0x0C1F65, 0xDC1764, 0xEC0F63, 0xBC0762, 0xCBFF61, 0x9BF760,
    0xABEF5F, 0x7BE75E, 0x8BDF5D, 0x5BD75C, 0x6BCF5B, 0x3BC75A, 0x4BBF59, 0x1BB758,
    0x2BAF57, 0xFBA756, 0x0B9F55, 0xDB9754, 0xEB8F53, 0xBB8752, 0xCB7F51, 0x9B7750,
    0xAB6F4F, 0x7B674E, 0x8B5F4D, 0x5B574C, 0x6B4F4B, 0x3B474A, 0x4B3F49, 0x1B3748,
    },
    {
    0x863924, 0x7E0821, 0x8E0020, 0x5DF81F, 0x6DF01E, 0x3DE81D, 0x4DE01C, 0x1DD81B,
    0x2DD01A, 0xFDC819, 0x0DC018, 0xDDB817, 0xEDB016, 0xBDA815, 0xCDA014, 0x9D9813,
    0xAD9012, 0x7D8811, 0x8D8010, 0x5D780F, 0x6D700E, 0x3D680D, 0x4D600C, 0x1D580B,
    0x2D500A, 0xFD4809, 0x0D4008, 0xDD3807, 0xED3006, 0xBD2805, 0xCD2004, 0x9D1803,
    0xAD1002, 0x7D0801, 0x8D0000, 0x5CFBFF, 0x6CF3FE, 0x3CEBFD, 0x4CE3FC, 0x1CDBFB,
    0x2CD3FA, 0xFCCBF9, 0x0CC3F8, 0xDCBBF7, 0xECB3F6, 0xBCABF5, 0xCCA3F4, 0x9C9BF3,
    0xAC93F2, 0x7C8BF1, 0x8C83F0, 0x5C7BEF, 0x6C73EE, 0x3C6BED, 0x4C63EC, 0x1C5BEB,
    0x2C53EA, 0xFC4BE9, 0x0C43E8, 0xDC3BE7, 0xEC33E6, 0xBC2BE5, 0xCC23E4, 0x9C1BE3,
    0xAC13E2, 0x7C0BE1, 0x8C03E0, 0x5BFBDF, 0x6BF3DE, 0x3BEBDD, 0x4BE3DC, 0x1BDBDB,
    0x2BD3DA, 0xFBCBD9, 0x0BC3D8, 0xDBBBD7, 0xEBB3D6, 0xBBABD5, 0xCBA3D4, 0x9B9BD3,
    0xAB93D2, 0x7B8BD1, 0x8B83D0, 0x5B7BCF, 0x6B73CE, 0x3B6BCD, 0x4B63CC, 0x1B5BCB,
    },
};
constexpr uint32_t kConstTableSel1 = 1, kConstTableSel2 = 2, kConstTableSelRaw = 135;

// Four 7-bit fields in bytes 0-3 (three when `n` is 3).
uint32_t fields7(const uint8_t* b, uint32_t n) {
  uint32_t v = 0;
  // Each byte gets its own 8-bit lane with the top bit cleared. The row bytes 78, 78, 0, 0 give
  // 0x4E4E.
  for (uint32_t i = 0; i < n; ++i) v |= (uint32_t)(b[i] & 0x7f) << (8 * i);
  return v;
}
// Four bytes, byte 0 first (each taken mod 256).
uint32_t bytes4(uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3) {
  // The masks let callers pass sums and negative numbers cast to unsigned: -3 becomes the byte
  // 0xFD and does not spill into its neighbours.
  return (b0 & 0xff) | (b1 & 0xff) << 8 | (b2 & 0xff) << 16 | (b3 & 0xff) << 24;
}

// Casts the const away because the fix-ups edit the very buffer that other readers use. The result
// is null while no board data is loaded.
uint8_t* image() { return const_cast<uint8_t*>(halphy_bdf_ctx.board_data); }
uint8_t* phy_section(uint8_t* img, uint32_t phy_id) { return img + BDF_PHY_SECTION + BDF_PHY_SECTION_BYTES * (phy_id & 1); }
uint32_t hw_version() { return whal_rd(SOC_HW_VERSION_REG); }
int8_t s8(uint8_t b) { return (int8_t)b; }
int32_t clamp_s8(int32_t v) { return v < -128 ? -128 : v > 127 ? 127 : v; }
// The CTL domain group of the band (the group byte's upper nibble).
uint32_t ctl_domain_group(bool is_2g) { return (uint32_t)halphy_bdf_GetCtlGroupByte(is_2g ? 1 : 0) >> 4; }
constexpr uint32_t kCtlGroupA = 0x3, kCtlGroupB = 0x4;

}  // namespace

// The file's fatal check.
[[noreturn]] static void halphyBdfComponentAssertFail(const char* function, uint32_t line) {
  // As this does not return, callers can use the modal pointer right after their null check.
  cmnos_assert(kFile, function, line);
}

// ---- chip fix-ups

static void halphyBdfComponentSetBoardFlag27Regs(void) {
  // Both registers get the same edit: bits outside kKeep are cleared, then bits 0-2 are set.
  constexpr uint32_t kKeep = 0x83370330, kSet = 7;
  for (uint32_t reg : {WIN_FLAG27_A, WIN_FLAG27_B}) whal_wr(reg, (whal_rd(reg) & kKeep) | kSet);
}

static void halphyBdfComponentInitRfFromBoard(const uint8_t* img) {
  // The efuse image is loaded between the two RF operations, and before the fix-ups read the
  // thermal references through the same table. Without a board image Op8 gets 0.
  halphy_rfa_config_Op12(0);
  if (halphy_rfa_efuse_ops && halphy_rfa_efuse_ops->load_image) halphy_rfa_efuse_ops->load_image();
  halphy_rfa_config_Op8(img ? img[BDF_RF_CFG_BYTE] : 0);
}

// Phy 0 keeps 2.4 GHz only: no 5 GHz piers, only hardware mode 0.
static void halphyBdfComponentRestrictTo2G(uint8_t* img) {
  // Edits the image alone; the caller must refresh the checksum afterwards.
  for (uint32_t i = 0; i < BDF_5G_FULL_PIERS_LEN; ++i) img[BDF_5G_FULL_PIERS + i] = 0xff;
  wlan_put_le32(img + BDF_HW_MODE_DISABLE, kHwModeMaskOnePhy);
  img[BDF_PHY_SECTION + PHY_SEC_BANDS] &= (uint8_t)~1u;
}

// Works with or without a board image: the edits are skipped when it is null, while the RF set-up,
// the thermal record and the choice of hardware mode still take place. A new edit needs its own
// checksum refresh, and belongs ahead of the code that reads the bytes it changes.
void halphyBdfComponentChipFixups(void) {
  uint8_t* img = image();
  const uint32_t variant = halphy_rfa_efuse_GetChipVariant(0);
  if (img && (img[BDF_COMMON_FLAGS_3] & 0x08)) halphyBdfComponentSetBoardFlag27Regs();

  // ORing in 0x4000 lets a revision match with or without that bit: both 0x0320 and 0x4320 compare
  // equal to 0x4320.
  if (img && SOC_HW_VERSION_CHIP.get(hw_version()) == HW_VERSION_EDPD_OFF &&
      (halphy_rfa_config_device_GetChipRev() | RF_REV_FAMILY) == RF_REV_4320 && variant == VARIANT_EDPD_OFF) {
    img[BDF_COMMON_FLAGS_2] &= (uint8_t)~0x10u;
    img[BDF_EDPD_ENABLE_5G] = 0;
    halphy_bdf_UpdateChecksum();
    WLAN_MSG(MSG_LEGACY_HIGH, "BDF fix-up: CommonBoardFlags 0x%x edpdEnable5G %d", wlan_get_le32(img + 36),
             img[BDF_EDPD_ENABLE_5G]);
  }

  halphyBdfComponentInitRfFromBoard(img);

  if (img && variant == VARIANT_NO_DBS) {
    WLAN_MSG(MSG_LEGACY_HIGH, "########## BDF BDF MASK before %x", wlan_get_le32(img + BDF_HW_MODE_DISABLE));
    // Bit 1 disables hardware mode 1 and leaves the other modes alone. The write for a test phy
    // count below 2 further down replaces the whole word with 0xe, which includes this bit, so the
    // edit matters by itself when a test keeps two phys.
    img[BDF_HW_MODE_DISABLE] |= 0x2;
    halphy_bdf_UpdateChecksum();
    WLAN_MSG(MSG_LEGACY_HIGH, "########## BDF BDF MASK after %x", wlan_get_le32(img + BDF_HW_MODE_DISABLE));
  }

  if (img && platform_chip_4005_rev_check()) {
    WLAN_MSG(MSG_LEGACY_HIGH, "BDF fix-up: single-MAC SoC, one chain on phy 0");
    // All four 16-bit masks of phy 0 become 1, which leaves chain 0.
    for (uint32_t i = 0; i < 4; ++i) wlan_put_le16(img + BDF_PHY0_CHAIN_MASKS + 2 * i, kOneChain);
    wlan_put_le32(img + BDF_HW_MODE_DISABLE, kHwModeMaskOnePhy);
    halphy_bdf_UpdateChecksum();
  }

  // A test of the two-MAC flows (the test-only phy count of 2) keeps the
  // board's hardware modes; the product settles on hardware mode 0.
  WLAN_MSG(MSG_LEGACY_HIGH, "HW_SUPPORT_1PHY_2x2:  Enabling NON DBS PHY 0 mode only");
  if (img && halphy_test_phy_count < 2) {
    wlan_put_le32(img + BDF_HW_MODE_DISABLE, kHwModeMaskOnePhy);
    halphy_bdf_UpdateChecksum();
  }

  if (halphy_rfa_config_device_GetChipId() == RF_CHIP_4007) {
    if (variant == VARIANT_2G_ONLY) {
      WLAN_MSG(MSG_LEGACY_HIGH, "BDF fix-up: RF chip 0x4007 variant %d (2.4 GHz only)", variant);
      if (img) {
        halphyBdfComponentRestrictTo2G(img);
        halphy_bdf_UpdateChecksum();
      }
    } else if (variant == VARIANT_5 || variant == VARIANT_4) {
      WLAN_MSG(MSG_LEGACY_HIGH, "BDF fix-up: RF chip 0x4007 variant %d", variant);
    }
  }

  // The thermal references of both chains; the record's slope is chain 1's.
  uint8_t slope = 0;
  // Tells a slope read as 0 from no reading at all: without a thermal_ref operation the record
  // keeps its previous slope.
  bool any = false;
  const rf_chip_efuse_ops* efuse = halphy_rfa_efuse_ops;
  for (uint8_t chain = 0; chain < 2 && efuse && efuse->thermal_ref; ++chain) {
    uint8_t code = 0, temperature = 0, s = 0;
    efuse->thermal_ref(chain, &code, &temperature, &s);
    WLAN_MSG(MSG_LEGACY_HIGH, "Therm cal: chain %d code %d temperature %d", chain, code, temperature);
    WLAN_MSG(MSG_LEGACY_HIGH, "Therm cal: chain %d slope %d", chain, s);
    halphy_bdf_therm_cal.chain[chain].ref_code = code;
    halphy_bdf_therm_cal.chain[chain].ref_temp = temperature;
    slope = s;
    any = true;
  }
  if (any) {
    halphy_bdf_therm_cal.slope = slope;
    WLAN_MSG(MSG_LEGACY_HIGH, "Therm cal: slope %d", slope);
  }

  WLAN_MSG(MSG_LEGACY_HIGH, "BDF fix-up: one phy, hardware mode 0");
  halphy_lock_hwmode();
  // The lock covers the count alone; it is released before the mode is set.
  halphy_phy_list.phy_count = halphy_test_phy_count ? halphy_test_phy_count : 1;  // a test may keep both
  halphy_unlock_hwmode();
  halphy_SetHwMode(0);

  if (img && img[BDF_RFBUS_FIXUP]) {
    WLAN_MSG(MSG_LEGACY_HIGH, "BDF fix-up: RF bus registers (board byte 487 %d)", img[BDF_RFBUS_FIXUP]);
    // Keeps bits 0 and 2-7 and sets bit 1, while everything above bit 7 is written 0. A register
    // holding 0x01 becomes 0x03.
    constexpr uint32_t kKeep = 0xfd, kSet = 2;
    for (uint32_t reg : {HWMODE_CTRL_REG, WIN_RFBUS_B}) whal_wr(reg, (whal_rd(reg) & kKeep) | kSet);
  } else {
    WLAN_MSG(MSG_LEGACY_HIGH, "BDF fix-up: no RF bus register fix-up");
  }
}

// ---- thermal sensor

uint8_t halphy_bdf_device_ReadThermCode(halphy_phy_handle* phy, uint32_t chain) {
  // A refused read would return 0xdeadbeef, whose bits 20-27 are 0xea. That would pass for a
  // measured code of 234, so the refusal is reported with its own value instead.
  if (!whal_reg_access_allowed()) return HALPHY_THERM_CODE_BLOCKED;
  constexpr uint32_t kShift = 20, kMask = 0xff;
  return (uint8_t)(whal_rd((phy->phy_regs + (chain == 0 ? PHY_TPC_STAT_5 : PHY_THERM_CHAIN1))) >> kShift & kMask);
}

// ---- per-channel board values

// A: the modal register override, for CTL domain group 3 only.
static void halphyBdfComponentSetModalRegOverride(halphy_phy_handle* phy, const uint8_t* ov, bool flag) {
  // ov[0] is the enable byte and ov[1] to ov[4] are the values. Without the enable, or in another
  // CTL domain group, both registers stay as they are.
  if (!flag || !ov[0]) return;
  WLAN_PRINTF(MSG_LEGACY_HIGH, "BDF modal register override: %d %d %d %d", ov[1], ov[2], ov[3], ov[4]);
  const uint32_t a = phy->phy_regs + PHY_NF_CCA;
  // The mask clears bits 12-19 and 29-31 before the new value goes in. The second register is
  // built from the three remaining values without a read, so its other bits become 0.
  whal_wr(a, (whal_rd(a) & 0x1ff00fffu) | PHY_NF_CCA_OVERRIDE.make(ov[1]));
  whal_wr(phy->phy_regs + PHY_REG_OVERRIDE_B,
          PHY_REG_OVERRIDE_B_0.make(ov[2]) | PHY_REG_OVERRIDE_B_1.make(ov[3]) | PHY_REG_OVERRIDE_B_2.make(ov[4]));
}

// B: the external attenuators of each chain, by band, sub-band and width.
static void halphyBdfComponentSetExternalAttenCtrl(halphy_phy_handle* phy, const halphy_channel* chan) {
  const bool is_2g = !mode_in(chan->phy_mode, kModes5g);
  const uint8_t* modal = halphy_bdf_GetModalHeader(phy, is_2g ? 1 : 0);
  if (!modal) halphyBdfComponentAssertFail("halphyBdfComponentSetExternalAttenCtrl", 283);
  const uint8_t* img = image();
  const uint8_t sel = phy_section(const_cast<uint8_t*>(img), phy->phy_id)[PHY_SEC_ATTEN];
  // Each chain has four bytes per table: column 0 for 2.4 GHz and columns 1-3 for the 5 GHz
  // sub-bands. A 5500 MHz channel of 80 MHz width takes column 2 of the 1368 table, which for
  // chain 1 is byte 1368 + 4 + 2 = 1374. If the phy's section enables neither case, no attenuator
  // register is touched.
  uint32_t col = 0, c_row = BDF_ATTEN_C_20;
  if ((sel & 0x2) && is_2g) {
    col = 0;
  } else if (sel & 0x4) {
    constexpr uint32_t kLowTop = 5320, kMidTop = 5700;
    col = chan->mhz <= kLowTop ? 1 : chan->mhz <= kMidTop ? 2 : 3;
    c_row = mode_in(chan->phy_mode, kModes80) ? BDF_ATTEN_C_80 : mode_in(chan->phy_mode, kModes40) ? BDF_ATTEN_C_40 : BDF_ATTEN_C_20;
  } else {
    return;
  }
  const uint32_t cap = halphy_reset_GetTxChainMaskCap(phy);
  for (uint32_t c = 0; c < 2; ++c) {
    if (!(cap & (1u << c))) continue;
    const uint32_t a = img[BDF_ATTEN_A + 4 * c + col], b = img[BDF_ATTEN_B + 4 * c + col];
    const uint32_t cc = img[c_row + 4 * c + col], d = modal[MODAL_ATTEN_D + c];
    const uint32_t group = phy->phy_regs + (c ? RXGAIN_TBL_CHAIN1 : RXGAIN_TBL);
    whal_wr(group + PHY_GROUP_ATTEN, PHY_GROUP_ATTEN_A.make(a) | PHY_GROUP_ATTEN_B.make(b) | PHY_GROUP_ATTEN_D.make(d));
    const uint32_t r = group + PHY_GROUP_ATTEN_C;
    // The low 17 bits of this register belong to something else and are kept.
    whal_wr(r, (whal_rd(r) & 0x1ffff) | PHY_GROUP_ATTEN_C_VALUE.make(cc));
  }
}

// C: the gain-table rows chosen by the board.
static void halphyBdfComponentSetGainTableRows(halphy_phy_handle* phy) {
  const uint8_t* img = image();
  int32_t sa = s8(img[BDF_GAIN_ROW_A]), sb = s8(img[BDF_GAIN_ROW_B]);
  // The selector bytes are read as signed, so 0xFF is -1. A value outside the table falls back to
  // row 0, which is all zeros, and the registers are still written.
  if (sa < 0 || sa >= (int32_t)HALPHY_GAIN_ROWS) sa = 0;
  if (sb < 0 || sb >= (int32_t)HALPHY_GAIN_ROWS) sb = 0;
  const uint8_t* ra = kGainRows[sa];
  const uint8_t* rb = kGainRows[sb];
  const uint32_t base = phy->phy_regs;
  whal_wr(base + PHY_GAIN_WORD, (whal_rd(base + PHY_GAIN_WORD) & 0x4000007) | PHY_GAIN_WORD_BOARD.make(wlan_get_le16(img + BDF_GAIN_WORD)));
  whal_wr(base + PHY_GAIN_NIBBLE, (whal_rd(base + PHY_GAIN_NIBBLE) & 0x10) | (img[BDF_GAIN_NIBBLE] & 0xf));
  for (uint32_t k = 0; k < kGainRowFields; k += 4) {
    whal_wr(base + PHY_GAIN_ROW_A + k, fields7(ra + k, 4));
    whal_wr(base + PHY_GAIN_ROW_B + k, fields7(rb + k, 4));
  }
  whal_wr(base + PHY_GAIN_ROW_A3, fields7(ra + kGainRowTriple, 3));
  whal_wr(base + PHY_GAIN_ROW_B3, fields7(rb + kGainRowTriple, 3));
  // Row A's two bytes fill the low half and row B's the high half. Rows 1 and 3 give 87, 87, 116,
  // 116, which is 0x74745757.
  const uint8_t shared[4] = {ra[kGainRowShared], ra[kGainRowShared + 1], rb[kGainRowShared], rb[kGainRowShared + 1]};
  whal_wr(base + PHY_GAIN_SHARED, fields7(shared, 4));
  for (uint32_t i = 0; i < kGainPairRegs; ++i) {
    const uint32_t r = base + PHY_GAIN_PAIRS + 4 * i;
    // The low byte of each register is kept; row B's and row A's entries go into the fields above
    // it.
    whal_wr(r, (whal_rd(r) & 0xff) | PHY_GAIN_PAIRS_B.make(rb[kGainRowPairs + i]) | PHY_GAIN_PAIRS_A.make(ra[kGainRowPairs + i]));
  }
}

// D: the closed-loop power control offsets of each chain at the current
// channel's frequency bin.
static void halphyBdfComponentUpdateClpcPowerOffset(halphy_phy_handle* phy) {
  const uint8_t* img = image();
  // Takes the phy's recorded current channel, not the channel passed to SetBoardValues, so that
  // record must be up to date by now.
  const halphy_channel& cur = halphy_phy_state[phy->phy_id & 1].cur_chan;
  const bool is_2g = !mode_in(cur.phy_mode, kModes5g);
  constexpr uint32_t kBase2g = 2300, kBase5g = 4800, kStep5g = 5;
  // The bin makes a frequency comparable with the one-byte entries of the image: 2437 MHz gives
  // 137, and 5500 MHz gives (5500 - 4800) / 5 = 140.
  const int32_t bin = is_2g ? (int32_t)cur.mhz - (int32_t)kBase2g : ((int32_t)cur.mhz - (int32_t)kBase5g) / (int32_t)kStep5g;
  const uint32_t gain_reg = phy->phy_regs + PHY_TPC_2;
  constexpr uint32_t kGainShift = 14, kGainMask = 0xffu << kGainShift;
  whal_wr(gain_reg, (whal_rd(gain_reg) & ~kGainMask) | ((uint32_t)img[is_2g ? BDF_CLPC_GAIN_2G : BDF_CLPC_GAIN_5G] << kGainShift & kGainMask));

  const uint8_t* bins = img + (is_2g ? BDF_CLPC_BINS_2G : BDF_CLPC_BINS_5G);
  const uint32_t n = is_2g ? 4 : 8;
  int32_t base[2] = {0, 0};
  constexpr uint8_t kEmpty = 0xff;
  if (bins[0] == 0 || bins[0] == kEmpty) {
    WLAN_MSG(MSG_LEGACY_HIGH, "CLPC: no frequency bins, base offsets 0");
  } else {
    // The entry equal to the bin, else the last one below it; a 0 or 0xFF
    // entry ends the list.
    uint32_t idx = 0;
    // Relies on the entries rising. With 112, 137, 162, 0 and channel 2447 MHz (bin 147), the loop
    // stops at 162 with idx 1, so the base pair is read from byte 9798. A bin below the first
    // entry uses entry 0.
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t e = bins[i];
      if (e == 0 || e == kEmpty) break;
      if ((int32_t)e > bin) break;
      idx = i;
      if ((int32_t)e == bin) break;
    }
    const uint8_t* b = img + (is_2g ? BDF_CLPC_BASE_2G : BDF_CLPC_BASE_5G) + 2 * idx;
    base[0] = s8(b[0]);
    base[1] = s8(b[1]);
  }
  uint32_t table = 0;
  if (mode_in(cur.phy_mode, kModes20)) table = is_2g ? BDF_CLPC_T20_2G : BDF_CLPC_T20_5G;
  else if (mode_in(cur.phy_mode, kModes40)) table = is_2g ? BDF_CLPC_T40_2G : BDF_CLPC_T40_5G;
  else if (mode_in(cur.phy_mode, kModes80)) table = BDF_CLPC_T80;
  // A mode without a width set ends here: the gain field above has been written, but the per-chain
  // offsets keep their old values.
  if (!table) return;
  const uint8_t* t = img + table;
  const uint32_t cap = halphy_reset_GetTxChainMaskCap(phy);
  for (uint32_t c = 0; c < 2; ++c) {
    if (!(cap & (1u << c))) continue;
    // The table holds three pairs, one byte per chain in each. The sums are clamped, not wrapped,
    // because they are stored as signed bytes: 100 + 40 gives 127 instead of -116. In the register
    // the base is the lowest byte, followed by d, b and a.
    const int32_t a = clamp_s8(s8(t[c]) + base[c]), b = clamp_s8(s8(t[2 + c]) + base[c]);
    const int32_t d = clamp_s8(s8(t[4 + c]) + base[c]);
    WLAN_PRINTF(MSG_LEGACY_HIGH, "CLPC: chain %d a %d b %d d %d base %d", c, a, b, d, base[c]);
    whal_wr((phy->phy_regs + (c ? PHY_CLPC_CHAIN1 : PHY_CLPC_CHAIN0)), bytes4((uint32_t)base[c], (uint32_t)d, (uint32_t)b, (uint32_t)a));
  }
}

// E: the 2.4 GHz window registers, by the NF gate or by channel.
static void halphyBdfComponentSet2gWindowRegs(const halphy_channel* chan, int32_t delta0) {
  const uint8_t* img = image();
  constexpr uint32_t kFieldKeep = 0xffffff03;
  // Taken when chain 0's temperature delta lies below the low bound. On an RF chip other than
  // 0x4002 this case leaves the registers alone and does not fall through to the channel values.
  if ((img[BDF_COMMON_FLAGS_1] & 0x2) && s8(img[BDF_NF_DELTA_LO]) > delta0) {
    if (halphy_rfa_config_device_GetChipId() != RF_CHIP_4002) return;
    // Two steps: the first write keeps bits 2-21 and sets the upper part, the second replaces bits
    // 12-21 and clears bits 0-1. Together they leave the old bits 2-11 plus 0x3cdf000.
    whal_wr(WIN_2G_A, (whal_rd(WIN_2G_A) & 0x3ffffc) | 0x3c00000);
    whal_wr(WIN_2G_A, (whal_rd(WIN_2G_A) & 0xffc00ffc) | 0xdf000);
    whal_wr(WIN_2G_B, whal_rd(WIN_2G_B) & kFieldKeep);
    return;
  }
  constexpr uint32_t kLowTop = 2427, kMidTop = 2447;
  // 2437 MHz falls in the middle range, so j is 1 and the value comes from byte 1868.
  const uint32_t j = chan->mhz <= kLowTop ? 0 : chan->mhz <= kMidTop ? 1 : 2;
  const uint32_t v = img[BDF_WIN_2A1004_VALUES + j];
  whal_wr(WIN_2G_B, (whal_rd(WIN_2G_B) & kFieldKeep) | WIN_2G_B_VALUE.make(v));
}

// Needs a loaded board image. The band and most choices follow `chan`, but the 40 MHz extra and
// the CLPC and SAR steps read the phy's recorded current channel, so that record must already
// describe the channel being set. `force` affects the constant tables alone.
void halphyBdfComponentSetBoardValues(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t force) {
  const bool is_2g = !mode_in(chan->phy_mode, kModes5g);
  const uint8_t* modal = halphy_bdf_GetModalHeader(phy, is_2g ? 1 : 0);
  if (!modal) halphyBdfComponentAssertFail("halphyBdfComponentSetBoardValues", 1280);
  uint8_t* img = image();
  const uint8_t* phy_sec = phy_section(img, phy->phy_id);
  const uint32_t base = phy->phy_regs;

  halphyBdfComponentSetModalRegOverride(phy, modal + MODAL_REG_OVERRIDE, ctl_domain_group(is_2g) == kCtlGroupA);
  halphyBdfComponentSetExternalAttenCtrl(phy, chan);
  if (phy_sec[PHY_SEC_GAIN_ROWS] & 0x20) halphyBdfComponentSetGainTableRows(phy);

  // Temperature deltas of the transmit chains.
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(phy->phy_id, &tx, &rx);
  // A chain outside the transmit mask keeps delta 0. Chain 0's value is used again near the end
  // for the 2.4 GHz window registers.
  int32_t delta[2] = {0, 0};
  for (uint32_t c = 0; c < 2; ++c)
    if (tx & (1u << c)) delta[c] = (int16_t)halphy_caldb_GetChainTempDelta(c);

  // NF-window offsets: below the window the low offset, above it the high one.
  uint32_t off[2] = {0, 0}, e = 0;
  if (img[BDF_COMMON_FLAGS_1] & 0x1) {
    halphy_reset_GetChainMasks(phy->phy_id, &tx, &rx);
    const int32_t lo = s8(img[BDF_NF_DELTA_LO]), hi = s8(img[BDF_NF_DELTA_HI]);
    const uint32_t low_off = img[BDF_NF_OFFSETS + (is_2g ? 0 : 2)], high_off = img[BDF_NF_OFFSETS + (is_2g ? 1 : 3)];
    // Both bounds belong to the window. With bounds -20 and 30, a delta of -25 gives the low
    // offset, 30 gives 0 and 31 gives the high one. The offsets are raw bytes added modulo 256
    // later, so 0xFE lowers a value by 2.
    auto pick = [&](int32_t d) { return d < lo ? low_off : d > hi ? high_off : 0u; };
    for (uint32_t c = 0; c < 2; ++c)
      if (tx & (1u << c)) off[c] = pick(delta[c]);
    // The 2.4 GHz control register has one value for both chains, so it needs one offset. With
    // both chains on, the average delta decides: -30 and -16 average to -23, which takes the low
    // offset under a bound of -20 although chain 1 alone would take none.
    if (is_2g) {
      if (tx == 1) e = off[0];
      else if (tx == 2) e = off[1];
      else if (tx == 3) e = pick((delta[0] + delta[1]) / 2);
    }
  }

  const uint8_t* rec = img + (is_2g ? BDF_REG_RECORD_2G : BDF_REG_RECORD_5G);
  // The 40 MHz extra of the current channel (2422 to 2462 MHz).
  const halphy_channel& cur = halphy_phy_state[phy->phy_id & 1].cur_chan;
  constexpr uint32_t kChan1 = 2412, kChanStep = 5, kHt40Low = 2422, kHt40High = 2462, kChanLast = 2472;
  // An extra for 40 MHz channels; it stays 0 for other widths and frequencies. At 2437 MHz the
  // index is 5, which is byte 10059.
  int32_t x = 0;
  if (mode_in(cur.phy_mode, kModes40) && cur.mhz >= kHt40Low && cur.mhz <= kHt40High)
    x = s8(img[BDF_HT40_OFFSET_2G + (cur.mhz - kChan1) / kChanStep]);

  if (is_2g) {
    constexpr uint32_t kOther = 13, kShift = 20, kMask = 0xffu << kShift;
    // 2437 MHz gives index 5. A frequency off the 5 MHz grid or outside 2412-2472 MHz, such as
    // 2484, gives 13 and uses the record's first byte instead. On the grid, a zero channel value
    // together with a zero offset leaves the register as it was.
    const uint32_t k = chan->mhz >= kChan1 && chan->mhz <= kChanLast && (chan->mhz - kChan1) % kChanStep == 0
                           ? (chan->mhz - kChan1) / kChanStep
                           : kOther;
    const uint32_t r = base + PHY_TPC_CTRL;
    if (k < kOther) {
      const uint32_t v = img[BDF_CHAN_VALUE_2G + k];
      if (v || e) whal_wr(r, (whal_rd(r) & ~kMask) | ((v + e) & 0xff) << kShift);
    } else {
      whal_wr(r, (whal_rd(r) & ~kMask) | ((rec[0] + e) & 0xff) << kShift);
    }
  }

  const uint32_t cap = halphy_reset_GetTxChainMaskCap(phy);
  for (uint32_t c = 0; c < 2; ++c) {
    if (!(cap & (1u << c))) continue;
    const uint32_t o = off[c];
    // The record's bytes are shared by both chains; what differs is the chain's own offset o. The
    // 40 MHz extra goes into byte 1 alone, and the fifth entry fills bytes 2 and 3. The second
    // register is built the same way from entries 2, 4 and 6.
    whal_wr((base + (c ? PHY_REC_CHAIN1_A : PHY_REC_CHAIN0_A)), bytes4(rec[1] + o, (uint32_t)(rec[3] + x) + o, rec[5] + o, rec[5] + o));
    whal_wr((base + (c ? PHY_REC_CHAIN1_B : PHY_REC_CHAIN0_B)), bytes4(rec[2] + o, (uint32_t)(rec[4] + x) + o, rec[6] + o, rec[6] + o));
  }

  if (img[BDF_COMMON_FLAGS_2] & 0x1) halphyBdfComponentUpdateClpcPowerOffset(phy);

  // The constant register tables: board byte 63 selects, values above 135
  // hold the selection of each band in a nibble.
  uint32_t sel = img[BDF_GAIN_TABLE_SEL];
  // Such a byte is 136 + low nibble + 16 * high nibble, with the low nibble for 2.4 GHz and the
  // high one for 5 GHz. For 154 the 2.4 GHz result is 162 % 16 = 2, and the 5 GHz result is (274 /
  // 16) % 16 = 1.
  if (sel > kConstTableSelRaw) sel = is_2g ? (sel + 8) % 16 : ((sel + 120) / 16) % 16;
  if (sel == kConstTableSel1 || sel == kConstTableSel2) {
    uint32_t& programmed = halphy_bdf_gain_tables_programmed[phy->phy_id & 1];
    // The low 16 bits of `force` count: 0x10000 does not cause the tables to be written again.
    if ((force & 0xffff) || !programmed) {
      programmed = 1;
      const uint32_t* t = kConstTables[sel - 1];
      for (uint32_t i = 0; i < HALPHY_GAIN_TABLE_WORDS; ++i) {
        whal_wr(base + PHY_CONST_TABLE_A + 4 * i, t[i]);
        whal_wr(base + PHY_CONST_TABLE_B + 4 * i, t[i]);
      }
    }
  }

  if ((img[BDF_MISC_FLAGS] & 0x80) && is_2g) halphyBdfComponentSet2gWindowRegs(chan, delta[0]);

  const uint32_t ver = SOC_HW_VERSION_CHIP.get(hw_version());
  for (uint16_t v : kSarChips)
    if (ver == v) {
      halphyBdfComponentApplySarLimits(phy, is_2g ? 1 : 0);
      break;
    }

  // A zero byte means that the board has no value, and the register keeps its field.
  if (const uint32_t f = img[BDF_PHY_FIELD_488]) {
    const uint32_t r = base + PHY_CH14_CTRL;
    whal_wr(r, (whal_rd(r) & 0x7e3f) | PHY_CH14_CTRL_BOARD.make(f));
  }
}

// ---- timed field clear, minimum CCA threshold and the board-byte getters

void halphyBdfComponentTimedFieldClear(halphy_phy_handle* phy, uint32_t status_mask, uint16_t* counter) {
  // A state machine advanced once per call, whose state is the caller's counter; 0 means idle. A
  // nonzero status clears the field and starts the count, and the same call already moves it to 2.
  // While it counts, new triggers are ignored. The counter reaches 102 after 100 further calls,
  // and the call after that restores the field to 16 and returns to idle. Bit 0 of status_mask
  // takes precedence over bit 1.
  constexpr uint32_t kStatusMask = 0x1ffffff, kField = 0x3f, kFieldValue = 16, kLast = 101;
  const uint32_t r = phy->phy_regs + PHY_TPC_17;
  bool trigger = false;
  if (status_mask & 1) trigger = (whal_rd(phy->phy_regs + PHY_TPC_FB_12) & kStatusMask) != 0;
  else if (status_mask & 2) trigger = (whal_rd(phy->phy_regs + PHY_TIMED_STATUS1) & kStatusMask) != 0;
  if (trigger && *counter == 0) {
    whal_wr(r, whal_rd(r) & ~kField);
    *counter = 1;
  }
  if (*counter >= 1 && *counter <= kLast) {
    ++*counter;
  } else if (*counter > kLast) {
    whal_wr(r, (whal_rd(r) & ~kField) | kFieldValue);
    *counter = 0;
  }
}

void halphyBdfComponentSetMinCCAPwrThr(halphy_phy_handle* phy, uint32_t is_2g) {
  const uint8_t* modal = halphy_bdf_GetModalHeader(phy, is_2g);
  if (!modal) halphyBdfComponentAssertFail("halphyBdfComponentSetMinCCAPwrThr", 1504);
  if (!(phy_section(image(), phy->phy_id)[PHY_SEC_MIN_CCA] & 0x4)) return;
  constexpr uint32_t kKeep = 0xffffe00, kThrMask = 0x1ff, kChain0Enable = 0x200, kLow10 = 0x3ff;
  const uint32_t group = ctl_domain_group(is_2g != 0);
  const uint32_t thr = wlan_get_le16(modal + MODAL_MIN_CCA) & kThrMask;
  for (uint32_t c = 0; c < 2; ++c) {
    const uint32_t reg = phy->phy_regs + (c ? RXGAIN_TBL_CHAIN1 : RXGAIN_TBL) + PHY_GROUP_MIN_CCA;
    const uint32_t r = whal_rd(reg) & kKeep;
    // A threshold of 0x1A5 gives chain 0 the low bits 0x3A5, with bit 9 set as its enable; chain 1
    // gets 0x1A5 and keeps its bit 9. In other domain groups the threshold is cleared on both
    // chains, and chain 0 also loses the enable bit.
    if (group == kCtlGroupA || group == kCtlGroupB) whal_wr(reg, r | thr | (c ? 0u : kChain0Enable));
    else whal_wr(reg, c ? r : r & ~kLow10);
  }
}

namespace {
// One flag vouches for all the modal bytes read by the getters below. When it is clear, or there
// is no image, each getter returns its own default.
bool cfg_bytes_valid(const uint8_t* img) { return img && (img[BDF_COMMON_FLAGS_0] & 0x20); }
const uint8_t* modal_of(const uint8_t* img, uint32_t is_2g) { return img + (is_2g ? MODAL_2G : MODAL_5G); }
}  // namespace

uint8_t halphy_bdf_device_GetCfgModeByte(uint32_t is_2g) {
  const uint8_t* img = image();
  // The fallback depends on the band: 0 for 2.4 GHz and 1 for 5 GHz.
  if (!cfg_bytes_valid(img)) return is_2g ? 0 : 1;
  return modal_of(img, is_2g)[MODAL_CFG_MODE_1];
}

uint8_t halphy_bdf_device_GetCfgModeByte2(uint32_t is_2g) {
  const uint8_t* img = image();
  if (!cfg_bytes_valid(img)) return is_2g ? 0 : 1;
  return modal_of(img, is_2g)[MODAL_CFG_MODE_2];
}

uint8_t halphyBdfComponentGetModalByte17(void) {
  const uint8_t* img = image();
  if (!cfg_bytes_valid(img)) return 0;
  // Combines both bands, so a bit set in either modal section is reported.
  return modal_of(img, 1)[MODAL_BYTE_17] | modal_of(img, 0)[MODAL_BYTE_17];
}

uint8_t halphyBdfComponentGetModalByte20(uint32_t is_2g) {
  const uint8_t* img = image();
  if (!cfg_bytes_valid(img)) return 0;
  return modal_of(img, is_2g)[MODAL_BYTE_20];
}

uint32_t halphyBdfComponentGetByte494(uint8_t* out) {
  const uint8_t* img = image();
  constexpr uint8_t kEnabled = 128;
  // Comparing with 128 tests bit 7 of the flag byte. On a 0 return *out is left unchanged, so
  // callers must look at the result first.
  if (!img || !out || img[BDF_COMMON_FLAGS_2] < kEnabled) return 0;
  *out = img[BDF_BYTE_494];
  return 1;
}

// ---- SAR limits

namespace {
enum : uint32_t {
  SAR_DEFAULTS_2G = 11355,  // enable bit, chain 0 limit, chain 1 limit
  SAR_DEFAULTS_5G = 11849,
  SAR_FLAG_PRIO = 1u << 1,
};
// The hardware version word the MAC's initialisation read (the register
// before the MAC registered it).
bool sar_chip(void) {
  const uint32_t ver = SOC_HW_VERSION_CHIP.get(
      g_halphy_whal_ops && g_halphy_whal_ops->hw_version ? g_halphy_whal_ops->hw_version() : hw_version());
  for (uint16_t v : kSarChips)
    if (ver == v) return true;
  return false;
}
// Without an image this gives 0, the same as a version 0 image.
uint8_t sar_version(void) { return image() ? image()[HALPHY_BDF_SAR_VERSION_OFFSET] : 0; }
uint8_t sar_flags(void) { return image() ? image()[HALPHY_BDF_SAR_FLAGS_OFFSET] : 0; }
// Slot 52 of the chain's SAR index (the device's slot always fills `out`).
void sar_limits(uint32_t chain, uint8_t out[3]) {
  halphy_bdf_device_GetSarLimits(halphy_bdf_sar_index[chain & 1], chain & 1, out, halphy_bdf_host_sar_limits);
}
// The version-1 row of the chain's SAR index; null for an index without a row.
const uint8_t* sar1_row(uint32_t chain, bool is_2g) {
  // The index is checked against the number of usable rows, 4 unless flag bit 0 allows the full
  // table. This also rejects 0xFE, the index of a disabled chain.
  const uint32_t rows = (sar_flags() & 1) ? (uint32_t)HALPHY_BDF_SAR1_ROWS : 4u;
  const uint32_t i = halphy_bdf_sar_index[chain & 1];
  if (chain > 1 || i >= rows) return nullptr;
  return is_2g ? halphy_bdf_sar1_rows_2g[i] : halphy_bdf_sar1_rows_5g[i];
}
uint8_t min3(uint8_t a, uint8_t b, uint8_t c) {
  const uint8_t m = a < b ? a : b;
  return m < c ? m : c;
}
}  // namespace

void halphyBdfComponentApplySarLimits(halphy_phy_handle* phy, uint32_t is_2g) {
  if (!phy || !image() || !sar_chip()) return;
  // One enabled chain is enough to take this path for both. SetChainSarReg then decides for each
  // transmit chain and falls back to the board default for the one that is not enabled.
  if (halphy_bdf_sar_enabled[0] || halphy_bdf_sar_enabled[1]) {
    uint32_t tx = 0, rx = 0;
    halphy_reset_GetChainMasks(phy->phy_id, &tx, &rx);
    const halphy_channel* ch = &halphy_phy_state[phy->phy_id & 1].cur_chan;
    for (uint32_t c = 0; c < 2; ++c)
      if ((tx >> c) & 1) halphyBdfComponentSetChainSarReg(phy, c, is_2g, ch);
    return;
  }
  const uint8_t* d = image() + (is_2g ? SAR_DEFAULTS_2G : SAR_DEFAULTS_5G);
  const uint32_t r = phy->phy_regs + PHY_SAR;
  // The three board bytes go out one field at a time, both limits before the enable, so the enable
  // does not take effect ahead of its limits.
  whal_wr(r, (whal_rd(r) & (PHY_SAR_BITS & ~PHY_SAR_CHAIN0.mask())) | PHY_SAR_CHAIN0.make(d[1]));
  whal_wr(r, (whal_rd(r) & (PHY_SAR_BITS & ~PHY_SAR_CHAIN1.mask())) | PHY_SAR_CHAIN1.make(d[2]));
  whal_wr(r, (whal_rd(r) & (PHY_SAR_BITS & ~PHY_SAR_EN.mask())) | PHY_SAR_EN.make(d[0]));
}

void halphyBdfComponentSetChainSarReg(halphy_phy_handle* phy, uint32_t chain, uint32_t is_2g, const halphy_channel* ch) {
  // SAR register chips, chains 0 and 1; phy 1 has no chain 1 and needs hardware mode 1 or above.
  if (!phy || !image() || !sar_chip() || chain > 1) return;
  if (phy->phy_id == 1 && (chain == 1 || halphy_phy_list.hw_mode == 0)) return;
  // The PHY block.
  if (!phy->phy_regs) {
    WLAN_MSG(MSG_LEGACY_ERROR, "PhyBase Register of phyid %d is NULL. shouldn't access register and hence returning",
             phy->phy_id);
    return;
  }
  // The chain's limit.
  uint8_t lim[3];
  sar_limits(chain, lim);
  // The limit has three sources. Version 1 with the priority flag uses the chain's row. Version 0
  // takes the lower of the two 2.4 GHz limits, or the 5 GHz one. All else uses the board default,
  // where 0 stands for no limit. A result above 62 is then replaced by the no-limit value: 70 does
  // not get truncated into a small limit.
  int32_t l;
  if (halphy_bdf_sar_enabled[chain] && sar_version() == 1 && (sar_flags() & SAR_FLAG_PRIO)) {
    l = halphyBdfComponentGetPerChainPrioSarLimit(is_2g, chain, ch, phy->phy_id);
  } else if (halphy_bdf_sar_enabled[chain] && sar_version() == 0) {
    l = is_2g ? (lim[0] < lim[1] ? lim[0] : lim[1]) : lim[2];
  } else {
    l = image()[(is_2g ? SAR_DEFAULTS_2G : SAR_DEFAULTS_5G) + 1 + chain];
    if (l == 0) l = HALPHY_BDF_NO_LIMIT;
  }
  // Program it.
  if (l > 62) l = HALPHY_BDF_NO_LIMIT;
  const uint32_t r = phy->phy_regs + PHY_SAR;
  if (chain == 0) whal_wr(r, (whal_rd(r) & (PHY_SAR_BITS & ~PHY_SAR_CHAIN0.mask())) | PHY_SAR_LIMIT0.make((uint32_t)l));
  else whal_wr(r, (whal_rd(r) & (PHY_SAR_BITS & ~PHY_SAR_CHAIN1.mask())) | PHY_SAR_LIMIT1.make((uint32_t)l));
  // Set after the limit. Unlike the default path in ApplySarLimits, this does not consult the
  // board's enable byte.
  whal_wr(r, (whal_rd(r) & (PHY_SAR_BITS & ~PHY_SAR_EN.mask())) | PHY_SAR_EN.mask());
  WLAN_MSG(MSG_LEGACY_HIGH, "halphyBdfComponentSetChainSarReg: phy %d chain %d limit %d", phy->phy_id, chain, l);
}

int8_t halphyBdfComponentGetPerChainPrioSarLimit(uint32_t is_2g, uint32_t chain, const halphy_channel* ch, uint32_t phy) {
  const uint32_t mode = ch ? ch->phy_mode : 0;
  const uint32_t rec_mode = halphy_cur_phy_mode[phy % HALPHY_MAX_PHYS];
  WLAN_MSG(MSG_LEGACY_LOW, "Get per chain priority SAR limit Chain: %d PhyMode : %d ORIGINAL_PHY_MODE_DETECT %d ", chain,
           mode, rec_mode);
  // Until the version 1 tables have been evaluated, their rows hold nothing usable.
  if (!halphy_bdf_sar_v1_evaluated) return HALPHY_BDF_NO_LIMIT;
  // An index without a row (0xFE while disabled) or a chain above 1 has no limit.
  const uint8_t* row = sar1_row(chain, is_2g != 0);
  if (!row) return HALPHY_BDF_NO_LIMIT;
  // A row consists of groups of three bytes: chain 0 alone, chain 1 alone, both chains. Group 2
  // for chain 1 is byte 3 * 2 + 1 = 7. This method reads the single-chain bytes, as it sets one
  // chain's register.
  auto g = [&](uint32_t n) { return row[3 * n + chain]; };
  uint8_t v;
  // The register holds one limit for whatever rate is sent, so the strictest group the mode can
  // use wins: mode 5 with group limits 20 and 16 gives 16. A recorded mode of 2 selects group 0
  // whatever the channel says, and a mode not listed takes the lowest of all three groups.
  if (is_2g) {
    if (mode == 2 || rec_mode == 2) v = g(0);
    else if (mode == 3) v = g(1);
    else if (mode == 1 || mode == 5 || mode == 11) v = g(0) < g(1) ? g(0) : g(1);
    else v = min3(g(0), g(1), g(2));
  } else {
    // At 5 GHz there are four groups. Each step up in the list adds more of them to the minimum,
    // and a mode not listed is held to the lowest of all four. A null channel counts as mode 0 and
    // takes group 0.
    if (mode == 0 || mode == 4 || mode == 8) v = g(0);
    else if (mode == 6 || mode == 9) v = g(0) < g(1) ? g(0) : g(1);
    else if (mode == 10) v = min3(g(0), g(1), g(2));
    else {
      const uint8_t m = min3(g(0), g(1), g(2));
      v = m < g(3) ? m : g(3);
    }
  }
  return (int8_t)v;
}

int32_t halphy_bdf_AddSARLimitTPC(int32_t t, uint32_t r, uint32_t is_2g, uint32_t chains) {
  if (halphy_bdf_tpc_debug) WLAN_MSG(MSG_LEGACY_LOW, "SAR halphy_bdf_AddSARLimitTPC tpc = %d\n ", t);
  int32_t hi = 0, lo = HALPHY_BDF_NO_LIMIT;
  for (uint32_t c = 0; c < 2; ++c) {
    if (!((chains >> c) & 1)) continue;
    uint8_t lim[3];
    sar_limits(c, lim);
    // At 2.4 GHz rates 0-3 use the first limit and higher rates the second; 5 GHz has one limit
    // for all rates.
    const int32_t v = is_2g ? lim[r > 3 ? 1 : 0] : lim[2];
    if (v > hi) hi = v;
    if (v < lo) lo = v;
  }
  // Chips with SAR registers have each chain's own limit programmed, so the higher one caps the
  // requested power; other chips must respect the lower one for all chains. With limits 14 and 18
  // and t = 20, the result is 18 on the former and 14 on the latter.
  const int32_t chosen = sar_chip() ? hi : lo;
  const int32_t res = t < chosen ? t : chosen;
  if (halphy_bdf_tpc_debug)
    WLAN_MSG(MSG_LEGACY_LOW, "SAR halphy_bdf_AddSARLimitTPC tpc_sar_max = %d,  tpc_sar_min %d tpc = %d", hi, lo,
             res < hi ? res : hi);
  return res;
}

uint32_t halphyBdfComponentGetSar1RowLimit(uint32_t g, uint32_t chains, uint32_t is_2g) {
  if (is_2g && g > 2) {
    WLAN_MSG(MSG_LEGACY_ERROR, "abnorm,  idx = 0x%x", g);
    return 0;
  }
  if (g > 3 || chains < 1 || chains > 3) return 0;
  // `chains` is a chain mask: 1 and 2 pick the single-chain bytes and 3 the byte for both. Group 1
  // with both chains gives column 2 + 3 = 5, read from each chain's own row, and the lower value
  // counts. A chain without a row adds no limit.
  const uint32_t col = (chains - 1) + 3 * g;
  if (chains == 1 || chains == 2) {
    const uint8_t* row = sar1_row(chains - 1, is_2g != 0);
    return row ? row[col] : (uint32_t)HALPHY_BDF_NO_LIMIT;
  }
  const uint8_t* a = sar1_row(0, is_2g != 0);
  const uint8_t* b = sar1_row(1, is_2g != 0);
  const uint32_t va = a ? a[col] : (uint32_t)HALPHY_BDF_NO_LIMIT, vb = b ? b[col] : (uint32_t)HALPHY_BDF_NO_LIMIT;
  return va < vb ? va : vb;
}

int32_t halphyBdfComponentAddSar1LimitTPC(int32_t t, uint32_t r, uint32_t is_2g, uint32_t chains) {
  if (chains < 1 || chains > 3) return 0;
  // With both chains in use, both must be enabled before the limit applies; otherwise the
  // requested power passes unchanged.
  const bool on = chains == 3 ? halphy_bdf_sar_enabled[0] && halphy_bdf_sar_enabled[1]
                              : halphy_bdf_sar_enabled[chains == 1 ? 0 : 1] != 0;
  if (!on) return t;
  // Maps the rate index to a row group; a rate outside the ranges stays in group 0. The same rate
  // can fall in different groups by band: rate 30 is group 2 at 2.4 GHz but group 1 at 5 GHz.
  uint32_t g = 0;
  if (is_2g) {
    if ((r >= 4 && r <= 27) || (r >= 44 && r <= 63)) g = 1;
    else if ((r >= 28 && r <= 43) || (r >= 64 && r <= 83)) g = 2;
  } else {
    if ((r >= 28 && r <= 43) || (r >= 64 && r <= 83)) g = 1;
    else if (r >= 84 && r <= 103) g = 2;
    else if (r >= 104 && r <= 123) g = 3;
  }
  const int32_t l = (int32_t)halphyBdfComponentGetSar1RowLimit(g, chains, is_2g);
  return t < l ? t : l;
}

int32_t halphy_bdf_device_AddSarLimitTPC(int32_t t, uint32_t r, uint32_t is_2g, uint32_t chains) {
  // The image's SAR version picks the method. An unknown version leaves the power as requested.
  switch (sar_version()) {
    case 0: return halphy_bdf_AddSARLimitTPC(t, r, is_2g, chains);
    case 1: return halphyBdfComponentAddSar1LimitTPC(t, r, is_2g, chains);
    default: return t;
  }
}
