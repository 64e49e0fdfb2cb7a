// The board-data access layer.
//
// Bring-up (from the MAC hardware abstraction's initialisation): the
// regulatory download must pass its check when present, the CTL download is
// attached when present, the image and the two range lists go into the
// context, the image checksum must give 0xFFFF, the regulatory domains are
// copied, op slot 87 says whether the image or the download carries
// regulatory tables, op slot 0 initialises the board data and gives the MAC
// address, and the OTP calibration piers are loaded unless the board asks to
// write them to OTP. Any failure fails the start.
//
// After that the entry points serve the PHY layer and its neighbours: the
// wrappers of the operation table (an empty slot gives the neutral value,
// never an error), the band checks, the SAR index, the CTL regulatory
// domain, the RSSI conversion and the factory-test edits of the image.
#include "halphy/halphy_bdf.h"

#include <string.h>

#include "halphy/halphy_bdf_tpc.h"
#include "halphy/halphy_rfa.h"
#include "halphy/halphy_tpc.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "rfa/rfa_api.h"

// Serves board-data reads and edits from two pieces of shared state: the image pointer in
// halphy_bdf_ctx and the operation table behind g_halphy_bdf_ops. halphy_attach must run first,
// since it empties the context and binds the table; halphy_bdf_BringUp then stores the image, or
// unbinds the table when there is none. From then on a query goes through a wrapper to its table
// slot, while the band checks, the SAR code and the factory-test edits read or write the image
// bytes directly. The edits change the image in place and leave its checksum word alone until
// halphy_bdf_UpdateChecksum runs. No function here takes one of the halphy locks itself.
CMNOS_ASSERT_FILE("halphy_bdf");

// Its board_data stays null from halphy_attach until halphy_bdf_BringUp stores the image, and
// again after a start without one, so code that uses the image tests for null first.
WLAN_BSS halphy_bdf_ctx_t halphy_bdf_ctx;
WLAN_BSS halphy_bdf_ctx_t* g_halphy_bdf_ctx;
// Bound by halphy_attach and set to null by halphy_bdf_BringUp when there is no image. A later
// bring-up with an image therefore needs halphy_attach to have run again, or its BdfInit step
// fails.
WLAN_BSS const halphy_bdf_ops_t* g_halphy_bdf_ops;
// One row per chain; halphy_bdf_SetHostSarLimits fills the first three bytes of a row and leaves
// the fourth as it is.
WLAN_BSS uint8_t halphy_bdf_host_sar_limits[HALPHY_BDF_SAR_CHAINS][4];
WLAN_BSS uint32_t halphy_bdf_sar_enabled[HALPHY_BDF_SAR_CHAINS];
// Holds HALPHY_BDF_SAR_INDEX_NONE while SAR is off for the chain, which is also the state
// halphy_attach sets.
WLAN_BSS uint8_t halphy_bdf_sar_index[HALPHY_BDF_SAR_CHAINS];
// While this is 0, halphy_bdf_SetSarIndex refuses every request on board data of SAR version 1.
WLAN_BSS uint8_t halphy_bdf_sar_v1_evaluated;

namespace {
// The SAR maxima are inclusive, the pier counts are list lengths in bytes, and the OTP row values
// are the columns of one row.
enum : uint32_t {
  RF_CHIP_ALT = 0x4007,
  RF_CHIP_LP = 0x4019,
  RF_VARIANT_2G_ONLY = 6,
  FREQ_5G_MIN_REFUSED = 2500,
  FREQ_5G_BAND_LIMIT = 4800,
  SAR_V0_MAX_INDEX = 4,
  SAR_V1_MAX_INDEX = 3,
  SAR_V1_MAX_INDEX_EXT = 11,
  SAR_V1_FLAG_EXT = 1u << 0,
  RSSI_NOISE_FLOOR = 96,
  CHAN_HALF_RATE = 1u << 0,
  CHAN_QUARTER_RATE = 1u << 1,
  PIERS_SHORT_2G = 4,
  PIERS_SHORT_5G = 8,
  PIERS_FULL_2G = 14,
  PIERS_FULL_5G = 32,
  OTP_ROW_2G = 4,
  OTP_ROW_5G = 8,
};

// Reads the pointer anew at each call, so the wrappers turn neutral as soon as bring-up unbinds
// the table.
const halphy_bdf_ops_t* ops(void) { return g_halphy_bdf_ops; }
uint8_t* image(void) { return halphy_bdf_ctx.board_data; }

// Reads 2 * words bytes from p as little-endian 16-bit words; the caller must make sure that many
// exist. XOR makes the order of the words irrelevant, which lets one stored word balance all the
// others.
uint16_t xor_words(const uint8_t* p, uint32_t words) {
  uint16_t x = 0;
  for (uint32_t i = 0; i < words; ++i) x ^= wlan_get_le16(p + 2 * i);
  return x;
}

// The platform's host download record of a file type: its data, the
// length received and the validity marker.
struct dl_rec {
  const uint8_t* data;
  uint32_t len;
  uint8_t mark;
};
// A type without a platform record gives null data, length 0 and the "nothing" marker, so callers
// need no separate test for a missing record. The data pointer refers to the platform's buffer;
// nothing is copied.
dl_rec download(uint32_t type) {
  dl_rec r{nullptr, 0, HALPHY_BDF_DL_NOTHING};
  const cmnos_plat_download_rec* rec = cmnos_plat_download_record(type);
  if (!rec) return r;
  r.data = reinterpret_cast<const uint8_t*>(rec->buf);
  r.len = rec->received;
  r.mark = rec->status;
  return r;
}

// Each set bit of the mask is a 2 GHz mode: 1, 3, 5, 7, 11, 12 and 13. For mode 7, 0x38aa >> 7 is
// 0x71, whose low bit is 1, so it is 2 GHz; for mode 6 the shift gives 0xe2 and the answer is
// false. The test against 16 comes first because a shift by 32 or more would be undefined.
bool is_2g_mode(uint32_t mode) { return mode < 16 && ((0x38aau >> mode) & 1); }

// The list of a factory-test edit, or null with its length 0.
uint8_t* pier_list(uint32_t is2g, uint32_t is_short, uint32_t* len) {
  // The length is written on this path too, since callers hand in an uninitialised variable.
  if (!image()) {
    *len = 0;
    return nullptr;
  }
  if (is_short) {
    *len = is2g ? PIERS_SHORT_2G : PIERS_SHORT_5G;
    return image() + (is2g ? HALPHY_BDF_CAL_PIERS_2G_OFFSET : HALPHY_BDF_CAL_PIERS_5G_OFFSET);
  }
  *len = is2g ? PIERS_FULL_2G : PIERS_FULL_5G;
  return image() + (is2g ? HALPHY_BDF_CHAN_PIERS_2G_OFFSET : HALPHY_BDF_CHAN_PIERS_5G_OFFSET);
}
// Selector 1 picks the second list of the band; any other value, not just 0, falls back to the
// first. Callers check the index against HALPHY_BDF_LIST32_ENTRIES themselves, as no length is
// returned.
uint8_t* list32(uint32_t is2g, uint32_t selector) {
  if (!image()) return nullptr;
  if (is2g) return image() + (selector == 1 ? HALPHY_BDF_LIST32_2G_SEL1_OFFSET : HALPHY_BDF_LIST32_2G_OFFSET);
  return image() + (selector == 1 ? HALPHY_BDF_LIST32_5G_SEL1_OFFSET : HALPHY_BDF_LIST32_5G_OFFSET);
}
}  // namespace

// ---- slot wrappers ----------------------------------------------------------------------

uint32_t halphy_bdf_IsPaprdBoardFlagSet(uint32_t a, uint32_t b) {
  // The table is tested before the slot because the whole table can be unbound. The other wrappers
  // follow the same order.
  return ops() && ops()->GetPaprdFlag ? ops()->GetPaprdFlag(a, b) : 0;
}
void halphy_bdf_GetHalRegCapabilities(halphy_phy_handle* phy, uint32_t* record) {
  if (ops() && ops()->GetHalRegCapabilities) ops()->GetHalRegCapabilities(phy, record);
}
void halphy_bdf_GetCurrentTempInDegC(halphy_phy_handle* phy, uint16_t out[2]) {
  constexpr uint32_t kTempMode = 2;
  if (ops() && ops()->GetCurrentTempInDegC) ops()->GetCurrentTempInDegC(phy, out, kTempMode);
}
void halphy_bdf_SetPerChainSarLimit(halphy_phy_handle* phy, const halphy_channel* chan, uint8_t* rec,
                                    uint32_t limit) {
  if (ops() && ops()->SetPerChainSarLimit) ops()->SetPerChainSarLimit(phy, chan, rec, limit);
}
// The table's operation takes one argument more than this wrapper; it is fixed to 1 here.
void halphy_bdf_SetTransmitPower(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t power, void* out,
                                 uint32_t flags, uint32_t forced, uint32_t a) {
  if (ops() && ops()->SetTransmitPower) ops()->SetTransmitPower(phy, chan, power, out, flags, forced, a, 1);
}
const uint8_t* halphy_bdf_GetModalHeader(halphy_phy_handle* phy, uint32_t is2g) {
  return ops() && ops()->GetModalHeader ? ops()->GetModalHeader(phy, is2g) : nullptr;
}
uint32_t halphy_bdf_GetModalCfgMode(uint32_t is2g) {
  return ops() && ops()->GetModalCfgMode ? ops()->GetModalCfgMode(is2g) : 0;
}
uint32_t halphy_bdf_GetModalCfgMode2(uint32_t is2g) {
  return ops() && ops()->GetModalCfgMode2 ? ops()->GetModalCfgMode2(is2g) : 0;
}
uint32_t halphy_bdf_GetCalFeatureFlags(uint32_t word) {
  return ops() && ops()->GetCalFeatureFlags ? ops()->GetCalFeatureFlags(word) : 0;
}
uint32_t halphy_bdf_CallOp65(uint8_t out[12]) { return ops() && ops()->GetTxbfCfg65 ? ops()->GetTxbfCfg65(out) : 0; }
uint32_t halphy_bdf_CallOp66(uint8_t out[12]) { return ops() && ops()->GetTxbfCfg66 ? ops()->GetTxbfCfg66(out) : 0; }
uint32_t halphy_bdf_CallOp54(uint32_t is2g, uint32_t n) {
  return ops() && ops()->GetModalTpcByte ? ops()->GetModalTpcByte(is2g, n) : 0;
}
uint32_t halphy_bdf_CallOp56(uint32_t n) { return ops() && ops()->GetBoardByteAt56 ? ops()->GetBoardByteAt56(n) : 0; }
// Both values are cleared before the call, so an empty slot yields 0 and not whatever the caller's
// array held.
void halphy_bdf_GetNFMaxCCAPwr(halphy_phy_handle* phy, int16_t out[2]) {
  out[0] = out[1] = 0;
  if (ops() && ops()->GetNFMaxCCAPwr) ops()->GetNFMaxCCAPwr(phy, out);
}
// The slot takes its arguments in another order than the wrapper: channel, phase, phy.
void halphy_bdf_ApplyRegOverrides(halphy_phy_handle* phy, uint32_t phase, const halphy_channel* chan) {
  if (ops() && ops()->ApplyRegOverrides) ops()->ApplyRegOverrides(chan, phase, phy);
}
// With an empty slot neither byte is written, so the caller has to preset them, as
// halphy_board_info_fill does with 0.
void halphy_bdf_GetFeatureFlagBytes(uint8_t* a, uint8_t* b) {
  if (ops() && ops()->GetFeatureFlagBytes) ops()->GetFeatureFlagBytes(a, b);
}
uint32_t halphy_bdf_GetHwModeDisableMask(void) {
  return ops() && ops()->GetHwModeDisableMask ? ops()->GetHwModeDisableMask() : 0;
}
// The host's limit table is passed along so that the operation can use it beside the board's own.
// With an empty slot the three output bytes stay untouched.
void halphy_bdf_GetSarLimits(uint32_t index, uint32_t chain, uint8_t out[3]) {
  if (ops() && ops()->GetSarLimits) ops()->GetSarLimits(index, chain, out, halphy_bdf_host_sar_limits);
}
uint32_t halphy_bdf_GetCalCtrlWord(uint32_t word) {
  return ops() && ops()->GetCalCtrlWord ? ops()->GetCalCtrlWord(word) : 0;
}
uint32_t halphy_bdf_CallOp60(halphy_phy_handle* phy, uint32_t chains, const halphy_channel* chan) {
  return ops() && ops()->GetChanRssiOffset ? ops()->GetChanRssiOffset(phy, chains, chan) : 0;
}
void halphy_bdf_GetRateCtrlCfg(uint8_t* out, uint32_t word) {
  if (ops() && ops()->GetRateCtrlCfg) ops()->GetRateCtrlCfg(out, word);
  else memset(out, 0, 4);
}
uint32_t halphyGtxIsEnable(uint32_t is2g, uint32_t word) {
  return ops() && ops()->GtxIsEnable ? ops()->GtxIsEnable(is2g, word) : 0;
}
uint8_t halphy_bdf_GetModalIniTableSel(uint32_t is2g) {
  return ops() && ops()->GetModalIniTableSel ? ops()->GetModalIniTableSel(is2g) : 0;
}
int8_t halphy_bdf_GetModalFemCtrl(uint32_t is2g, uint32_t n) {
  return ops() && ops()->GetModalFemCtrl ? ops()->GetModalFemCtrl(is2g, n) : 0;
}
void halphy_bdf_GetAntSwitchEnable(uint8_t* out) {
  if (ops() && ops()->GetAntSwitchEnable) ops()->GetAntSwitchEnable(out);
  else *out = 0;
}
void halphy_bdf_GetCoexAgcTablesFlag(uint8_t* out) {
  if (ops() && ops()->GetByte491) ops()->GetByte491(out);
  else *out = 0;
}
// The return value tells whether the slot was called; on 0 the output array has not been written.
uint32_t halphy_bdf_GetSpurCfg(uint8_t out[HALPHY_BDF_SPUR_CFG_BYTES]) {
  if (!ops() || !ops()->GetSpurCfg) return 0;
  ops()->GetSpurCfg(out);
  return 1;
}
// The call carries no phy: phy 0 is passed (the limit is only logged).
void halphy_bdf_CallOp82(uint32_t is2g, uint32_t chain, const halphy_channel* chan) {
  if (ops() && ops()->GetPerChainPrioSarLimit) ops()->GetPerChainPrioSarLimit(is2g, chain, chan, 0);
}
uint8_t halphy_bdf_CallOp26(void) { return ops() && ops()->GetTxPowerOffsetByte ? ops()->GetTxPowerOffsetByte() : 0; }
int32_t halphy_bdf_CallOp27(halphy_phy_handle* phy, uint32_t chains) {
  return ops() && ops()->GetTempPowerAdjust ? ops()->GetTempPowerAdjust(phy, chains) : 0;
}
// The neutral value here is the power passed in, not 0: without the operation the power must go
// through unchanged.
int32_t halphy_bdf_CallOp76(int32_t power, uint32_t r, uint32_t is2g, uint32_t chains) {
  return ops() && ops()->AddSarLimitTPC ? ops()->AddSarLimitTPC(power, r, is2g, chains) : power;
}
void halphy_bdf_SetPhyPowerCap(halphy_phy_handle* phy, uint32_t is2g, int32_t cap) {
  if (ops() && ops()->SetPhyPowerCap) ops()->SetPhyPowerCap(phy, is2g, cap);
}
uint32_t halphy_bdf_GetRTTChainDelta(halphy_phy_handle* phy, uint32_t d, uint32_t w, uint32_t direction,
                                     uint32_t chains) {
  return ops() && ops()->GetRTTChainDelta ? ops()->GetRTTChainDelta(phy, d, w, direction, chains) : 0;
}
uint32_t halphy_bdf_GetFtmCfgByte(uint32_t a, uint32_t b) {
  return ops() && ops()->GetFtmCfgByte ? ops()->GetFtmCfgByte(a, b) : 0;
}
uint32_t halphy_bdf_GetCalEnableBit(uint32_t n, uint32_t a, uint32_t b) {
  return ops() && ops()->GetCalEnableBit ? ops()->GetCalEnableBit(n, a, b) : 0;
}
uint32_t halphy_bdf_CallOp5(void) { return ops() && ops()->GetMiscFlags ? ops()->GetMiscFlags() : 0; }
const uint16_t* halphy_bdf_CallOp23(void) { return ops() && ops()->GetModeTableA ? ops()->GetModeTableA() : nullptr; }
const uint16_t* halphy_bdf_CallOp24(void) { return ops() && ops()->GetModeTableB ? ops()->GetModeTableB() : nullptr; }
int8_t halphy_bdf_CallOp58(uint32_t is2g) {
  int8_t v = 0;
  if (ops() && ops()->GetModalByte49) ops()->GetModalByte49(&v, is2g);
  return v;
}
uint8_t halphy_bdf_CallOp59(halphy_phy_handle* phy) {
  uint8_t v = 0;
  if (ops() && ops()->GetChainSwapCfg) ops()->GetChainSwapCfg(phy, &v);
  return v;
}
// The flag is cleared even when the slot is empty, but the tables are not, so halphy_bdf_BringUp
// clears those before the call.
uint32_t halphy_bdf_CallOp87(uint8_t* flag, halphy_bdf_reg_tables* out) {
  *flag = 0;
  if (ops() && ops()->GetRegulatoryTables) return ops()->GetRegulatoryTables(flag, out);
  return 0;
}

// ---- checksum and host downloads ----------------------------------------------------------

uint32_t halphy_bdf_ChecksumOk(const uint8_t* img) {
  return img && xor_words(img, HALPHY_BDF_WORDS) == HALPHY_BOARD_DATA_CHECKSUM ? 1u : 0u;
}

// Must run after any edit of the image that should pass halphy_bdf_ChecksumOk again. The checksum
// word is zeroed first so that its old value does not count, then gets the complement of the XOR
// of the rest. If the other words XOR to 0x1234, 0xEDCB is stored, and the whole image then XORs
// to 0xFFFF. The TPC channel tables are dropped as well, because they may predate the edit.
void halphy_bdf_UpdateChecksum(void) {
  uint8_t* img = image();
  if (!img) return;
  halphy_tpc_ForgetAllChannelTables();
  wlan_put_le16(img + HALPHY_BDF_CHECKSUM_OFFSET, 0);
  wlan_put_le16(img + HALPHY_BDF_CHECKSUM_OFFSET, (uint16_t)~xor_words(img, HALPHY_BDF_WORDS));
}

// In spite of the Ctl in the name, this and halphy_bdf_VerifyCtlBdf work on the regulatory
// download; the CTL download is handled by halphy_bdf_AttachCtlBdf. The received length counts
// only when the marker says that something arrived.
uint32_t halphy_bdf_GetCtlBdfLen(void) {
  const dl_rec r = download(HALPHY_BDF_DL_TYPE_REG);
  return r.mark == HALPHY_BDF_DL_NOTHING ? 0 : r.len;
}

// The context keeps the data pointer whatever the check gives; it is the caller,
// halphy_bdf_BringUp, that stops the start on a 0.
uint32_t halphy_bdf_VerifyCtlBdf(void) {
  const dl_rec r = download(HALPHY_BDF_DL_TYPE_REG);
  halphy_bdf_ctx.reg_download = r.data;
  // The check reads 9674 words of the platform's 20480-byte download buffer,
  // whatever length the host gave.
  if (!r.data) return 0;
  return xor_words(r.data, HALPHY_BDF_REG_DL_CHECK_WORDS) == HALPHY_BOARD_DATA_CHECKSUM ? 1u : 0u;
}

// The stored pointer lies past the first HALPHY_BDF_CTL_DL_SKIP bytes. A download no longer than
// that has no payload and is treated as absent, leaving the pointer null.
void halphy_bdf_AttachCtlBdf(void) {
  uint32_t size = 0;
  const uint8_t* p = static_cast<const uint8_t*>(platform_ctl_bdf_if(&size));
  halphy_bdf_ctx.ctl_download = p && size > HALPHY_BDF_CTL_DL_SKIP ? p + HALPHY_BDF_CTL_DL_SKIP : nullptr;
}

// ---- bring-up ---------------------------------------------------------------------------------

uint32_t halphy_bdf_BringUp(uint8_t* img, uint8_t mac[6], uint8_t* reg_flag, halphy_bdf_reg_tables* tables) {
  // The host downloads.
  if (halphy_bdf_GetCtlBdfLen() && !halphy_bdf_VerifyCtlBdf()) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_bdf: the regulatory download fails its check");
    return 0;
  }
  uint32_t ctl_size = 0;
  platform_ctl_bdf_if(&ctl_size);
  if (ctl_size) halphy_bdf_AttachCtlBdf();
  // The image and the range lists; no CTL limit until the first evaluation.
  memset(halphy_bdf_ctl_table, HALPHY_BDF_NO_LIMIT, sizeof halphy_bdf_ctl_table);
  memset(halphy_bdf_ctl160, HALPHY_BDF_NO_LIMIT, sizeof halphy_bdf_ctl160);
  // Has to be stored before the later steps, because image(), and through it
  // halphy_bdf_UpdateChecksum, sees the image only by way of the context.
  halphy_bdf_ctx.board_data = img;
  halphy_tpc_ForgetAllChannelTables();
  // Both range lists are fetched while the operation table is still bound, since the path without
  // an image unbinds it just below. An empty slot leaves the list pointer null.
  halphy_bdf_ctx.range_list_2g = halphy_bdf_CallOp23();
  halphy_bdf_ctx.range_list_5g = halphy_bdf_CallOp24();
  if (!img) {
    // No image was downloaded: the start runs on built-in values. Without
    // an image no board-data operation can run, so every wrapper gives its
    // neutral value; the address is the platform's (zeros when none).
    WLAN_MSG(MSG_LEGACY_HIGH, "halphy_bdf: no board data, built-in values");
    g_halphy_bdf_ops = nullptr;
    *tables = {};
    *reg_flag = 0;
    cmnos_plat_mac_addr(mac);
    return 1;
  }
  // The checksum.
  if (!halphy_bdf_ChecksumOk(img)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_bdf: board data checksum 0x%x", xor_words(img, HALPHY_BDF_WORDS));
    return 0;
  }
  // The regulatory domains.
  halphy_bdf_ctx.reg_domain = wlan_get_le16(img + HALPHY_BDF_REGDMN_OFFSET);
  halphy_bdf_ctx.ext_reg_domain = wlan_get_le16(img + HALPHY_BDF_EXT_REGDMN_OFFSET);
  // The regulatory tables of the image or the download (flag 0: the caller's built-in ones).
  *tables = {};
  // The return value is not needed: the flag and the tables carry the result, and an empty slot
  // leaves them at 0 and cleared.
  halphy_bdf_CallOp87(reg_flag, tables);
  // Board-data initialisation.
  if (!ops() || !ops()->BdfInit || !ops()->BdfInit(mac)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_bdf: board data initialisation failed");
    return 0;
  }
  // The OTP calibration piers, unless the board writes them to OTP.
  if (!(img[HALPHY_BDF_OTP_FLAGS_OFFSET] & 1)) {
    if (ops()->LoadOtpCalPiers) {
      ops()->LoadOtpCalPiers(0);
      ops()->LoadOtpCalPiers(1);
    }
    // The image passed its check earlier, but the steps since then may have changed it, so the
    // checksum is made to match again. This also runs when the pier slot is empty.
    halphy_bdf_UpdateChecksum();
  }
  return 1;
}

// ---- band checks ------------------------------------------------------------------------------

bool halphy_bdf_IsCalTimingEnabled(void) { return halphy_bdf_ctx.cal_timing != 0; }

// The image's band bits matter only for one RF chip and variant; everything else gets true
// straight away. Band 0 is 2 GHz and band 1 is 5 GHz, and another value counts as enabled, as does
// a missing image.
bool halphy_bdf_IsBandEnabledForPhy(uint32_t band, uint32_t phy) {
  if (halphy_rfa_config_device_GetChipId() != RF_CHIP_ALT || halphy_rfa_efuse_GetChipVariant(0) != RF_VARIANT_2G_ONLY)
    return true;
  if (!image()) return true;
  const uint8_t b = halphy_bdf_phy_section(phy)[HALPHY_BDF_SEC_BAND];
  if (band == 0) return (b & HALPHY_BDF_BAND_2G) != 0;
  if (band == 1) return (b & HALPHY_BDF_BAND_5G) != 0;
  return true;
}

// A phy with 5 GHz enabled accepts any frequency. Otherwise the limit is exclusive: 2484 and even
// 2500 pass, while 5180 is logged and refused.
uint32_t halphy_bdf_IsChannelSupported(uint32_t freq, uint32_t phy) {
  if (halphy_bdf_IsBandEnabledForPhy(1, phy)) return 1;
  if (freq > FREQ_5G_MIN_REFUSED) {
    WLAN_MSG(MSG_LEGACY_ERROR,
             "FATAL ERROR. 5GHz channel( freq = %d) is attempted in DORVANB chip. Only 2GHz allowed.", freq);
    return 0;
  }
  return 1;
}

// Gives 3 for both bands, 1 for 5 GHz alone, the 2 GHz bit itself for 2 GHz alone, and 0 for
// neither. A missing image gives 0 here, whereas halphy_bdf_IsBandEnabledForPhy answers true.
uint32_t halphy_bdf_GetPhyBandSupport(uint32_t phy) {
  if (!image()) return 0;
  const uint8_t b = halphy_bdf_phy_section(phy)[HALPHY_BDF_SEC_BAND];
  if (b & HALPHY_BDF_BAND_5G) return (b & HALPHY_BDF_BAND_2G) ? 3u : 1u;
  return b & HALPHY_BDF_BAND_2G;
}

// ---- CTL regulatory domain, SAR and antenna gain ------------------------------------------

uint8_t halphy_bdf_GetCtlGroupByte(uint32_t is_2g) {
  return is_2g ? halphy_bdf_ctx.ctl_group_2g : halphy_bdf_ctx.ctl_group_5g;
}
// ctl[0] is the 5 GHz group and ctl[1] the 2 GHz group, with the unset marker turned into "none".
// The groups are stored first, then the per-chain limits of each attached phy are set anew for its
// current channel.
void halphy_bdf_SetCtlRegDomain(uint32_t regdomain, const uint8_t ctl[2]) {
  halphy_bdf_ctx.reg_domain = regdomain;
  WLAN_MSG(MSG_LEGACY_HIGH, "halphy_bdf_SetCtlRegDomain: regdomain 0x%x ctl 0x%x 0x%x", regdomain, ctl[0], ctl[1]);
  halphy_bdf_ctx.ctl_group_5g = ctl[0] == HALPHY_BDF_CTL_UNSET ? (uint8_t)HALPHY_BDF_CTL_NONE : (uint8_t)ctl[0];
  halphy_bdf_ctx.ctl_group_2g = ctl[1] == HALPHY_BDF_CTL_UNSET ? (uint8_t)HALPHY_BDF_CTL_NONE : (uint8_t)ctl[1];
  const uint32_t n = halphy_phy_list.phy_count < HALPHY_MAX_PHYS ? (uint32_t)halphy_phy_list.phy_count : (uint32_t)HALPHY_MAX_PHYS;
  for (uint32_t i = 0; i < n; ++i) {
    halphy_phy_handle* h = &halphy_phy_list.phys[i];
    const halphy_phy_state_t& s = halphy_phy_state[h->phy_id & 1];
    // The limit handed on is the smaller of the channel's maximum power and the phy's limit for
    // the band. On a 5180 MHz channel with maximum 40 and the default 5 GHz limit of 63, it is 40.
    const uint32_t band_limit = s.cur_chan.mhz >= FREQ_5G_BAND_LIMIT ? s.tx_power_limit_5g : s.tx_power_limit_2g;
    const uint32_t max_power = s.cur_chan.max_power;
    halphy_bdf_SetPerChainSarLimit(h, &s.cur_chan, halphy_bdf_ctx.tx_power_rec[i],
                                   max_power < band_limit ? max_power : band_limit);
  }
}

// Only stores the limits; they take effect when the SAR operation next receives this table. A null
// pointer or a chain out of range is ignored without a log line.
void halphy_bdf_SetHostSarLimits(const uint8_t* limits, uint32_t chain) {
  if (!limits || chain >= HALPHY_BDF_SAR_CHAINS) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "halphy_bdf_SetHostSarLimits: chain %u limits 0x%x", chain,
           (uint32_t)limits[0] | (uint32_t)limits[1] << 8 | (uint32_t)limits[2] << 16);
  memcpy(halphy_bdf_host_sar_limits[chain], limits, 3);
}

// Returns 0 for an acceptable index and -1 otherwise, also when there is no image. The range
// depends on the board's SAR version: index 5 is refused in version 0, refused in version 1 with
// the extension flag clear, and accepted in version 1 with it set.
int32_t halphy_bdf_ValidateSarIndex(uint32_t index) {
  if (!image()) return -1;
  const uint8_t version = image()[HALPHY_BDF_SAR_VERSION_OFFSET];
  const uint8_t flags = image()[HALPHY_BDF_SAR_FLAGS_OFFSET];
  if (version == 0) {
    // Only the low byte is compared with the host marker, which matches the single byte
    // halphy_bdf_SetSarIndex keeps.
    if (index <= SAR_V0_MAX_INDEX || (index & 0xff) == HALPHY_BDF_SAR_INDEX_HOST) return 0;
    WLAN_MSG(MSG_LEGACY_ERROR, "Invalid SAR Index set  Index: %d ", index);
    return -1;
  }
  if (version == 1) {
    const uint32_t max = (flags & SAR_V1_FLAG_EXT) ? SAR_V1_MAX_INDEX_EXT : SAR_V1_MAX_INDEX;
    if (index <= max) return 0;
    WLAN_MSG(MSG_LEGACY_ERROR, "Invalid SAR Index set  Index: %d SARFlags: %d", index, flags);
    return -1;
  }
  WLAN_MSG(MSG_LEGACY_ERROR, "Invalid SAR Version set : %d ", version);
  return -1;
}

uint32_t halphy_bdf_SetSarIndex(uint32_t enable, uint32_t index, uint32_t chain) {
  WLAN_MSG(MSG_LEGACY_HIGH, "halphy_bdf_SetSarIndex: enable %u index %u chain %u", enable, index, chain);
  // This check also proves that the image exists, which the next line relies on when it reads the
  // version byte. The index is validated for a disable request too, although it is not stored
  // then.
  if (halphy_bdf_ValidateSarIndex(index) == -1 || chain >= HALPHY_BDF_SAR_CHAINS) return 0;
  if (image()[HALPHY_BDF_SAR_VERSION_OFFSET] == 1 && !halphy_bdf_sar_v1_evaluated) return 0;
  halphy_bdf_sar_enabled[chain] = enable != 0;
  halphy_bdf_sar_index[chain] = (uint8_t)(enable ? index : (uint32_t)HALPHY_BDF_SAR_INDEX_NONE);
  const uint32_t n = halphy_phy_list.phy_count < HALPHY_MAX_PHYS ? (uint32_t)halphy_phy_list.phy_count : (uint32_t)HALPHY_MAX_PHYS;
  for (uint32_t i = 0; i < n; ++i) {
    halphy_phy_handle* h = &halphy_phy_list.phys[i];
    // A phy that cannot be reached is skipped, not treated as a failure: the setting is already
    // stored, and the function still returns 1.
    if (!halphy_device_IsPhyAccessible(h->phy_id)) {
      WLAN_MSG(MSG_LEGACY_ERROR, "halphy_bdf_SetSarIndex: phy %u not accessible", h->phy_id);
      continue;
    }
    const halphy_phy_state_t& s = halphy_phy_state[h->phy_id & 1];
    if (ops() && ops()->SetChainSarReg) ops()->SetChainSarReg(h, chain, is_2g_mode(s.cur_chan.phy_mode) ? 1 : 0, &s.cur_chan);
  }
  return 1;
}

// The value is kept doubled in one byte: 3 is stored as 6, and 127 is the largest value that fits,
// as 254. A nonzero band means 2 GHz here, the reverse of the numbering in
// halphy_bdf_IsBandEnabledForPhy.
void halphy_bdf_SetBandPowerOffset(uint32_t value, uint32_t band) {
  if (band) halphy_bdf_ctx.ant_gain_2g = (uint8_t)(2 * value);
  else halphy_bdf_ctx.ant_gain_5g = (uint8_t)(2 * value);
}

// ---- RSSI ---------------------------------------------------------------------------------------

int16_t halphy_bdf_RssiToDbm(halphy_phy_handle* phy, int32_t rssi, uint32_t mode, uint32_t freq, uint32_t chains) {
  // Stays 0 when the slot is empty, so the conversion then works without a board correction.
  int8_t offset = 0;
  const halphy_bdf_ops_t* o = g_halphy_bdf_ops;
  if (o && o->GetRssiOffset) o->GetRssiOffset(phy, freq, &offset, chains);
  int32_t c;
  // Only the wide modes depend on the RF chip (read there, not per 20 MHz frame).
  auto lp = [] { return halphy_rfa_config_device_GetChipId() == RF_CHIP_LP; };
  switch (mode) {
    case 6:
    case 9:  // 40 MHz, 5 GHz
      c = lp() ? 2 : 3;
      break;
    case 7:
    case 12:  // 40 MHz, 2 GHz
      c = lp() ? 1 : 3;
      break;
    case 10:
    case 13:  // 80 MHz
      c = lp() ? 5 : 6;
      break;
    default: {
      // A null phy counts as full rate, with no correction. Half rate is tested first and wins if
      // both flags are set.
      const uint16_t flags = phy ? halphy_phy_state[phy->phy_id & 1].cur_chan.flags : 0;
      c = (flags & CHAN_HALF_RATE) ? -3 : (flags & CHAN_QUARTER_RATE) ? -6 : 0;
      break;
    }
  }
  // The constant is unsigned, so the subtraction wraps in 32 bits and the cast brings the sign
  // back. With offset 0, rssi 30 and mode 10 on a chip other than RF_CHIP_LP, the sum is 36; minus
  // 96 this is 0xFFFFFFC4, returned as -60.
  return (int16_t)((int16_t)(offset + rssi + c) - RSSI_NOISE_FLOOR);
}

// ---- factory-test edits -------------------------------------------------------------------------

uint32_t halphy_bdf_SetFreqPierEntry(uint32_t is2g, uint32_t index, uint8_t value, uint32_t is_short) {
  uint32_t len;
  uint8_t* l = pier_list(is2g, is_short, &len);
  if (!l || index >= len) return 0;
  l[index] = value;
  return 1;
}

void halphy_bdf_ClearFreqPierList(uint32_t is2g, uint32_t start, uint32_t is_short) {
  uint32_t len;
  uint8_t* l = pier_list(is2g, is_short, &len);
  if (!l || start >= len) return;
  // Clears from start to the end of the list, not just one entry: on the short 2 GHz list of 4,
  // start 1 sets entries 1 to 3 to 0xff.
  memset(l + start, 0xff, len - start);
}

// The OTP calibration rows: the image holds two rows per band, so a row
// above 1 (a host byte) is refused as well as a column beyond the row.
uint32_t halphy_bdf_SetOtpCalEntry(uint32_t is2g, uint32_t column, uint32_t row, uint8_t value) {
  const uint32_t w = is2g ? OTP_ROW_2G : OTP_ROW_5G;
  if (!image() || column >= w) return 0;
  if (row >= HALPHY_BDF_OTP_ROWS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_bdf_SetOtpCalEntry: row %u refused", row);
    return 0;
  }
  // Rows lie one after another, so for 5 GHz row 1, column 3 is byte 1 * 8 + 3 = 11 of the block.
  // The checks above keep this inside the two rows.
  image()[(is2g ? HALPHY_BDF_OTP_ROWS_2G_OFFSET : HALPHY_BDF_OTP_ROWS_5G_OFFSET) + row * w + column] = value;
  return 1;
}

uint32_t halphy_bdf_ClearOtpCalRow(uint32_t is2g, uint32_t start, uint32_t row) {
  const uint32_t w = is2g ? OTP_ROW_2G : OTP_ROW_5G;
  if (!image() || start >= w) return 0;
  if (row >= HALPHY_BDF_OTP_ROWS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_bdf_ClearOtpCalRow: row %u refused", row);
    return 0;
  }
  // OTP rows are cleared to 0, whereas the pier lists use 0xff. The clear stops at the end of the
  // row: for 2 GHz, row 1 and start 2 it covers bytes 6 and 7.
  memset(image() + (is2g ? HALPHY_BDF_OTP_ROWS_2G_OFFSET : HALPHY_BDF_OTP_ROWS_5G_OFFSET) + row * w + start, 0,
         w - start);
  return 1;
}

uint32_t halphy_bdf_SetFreqList32Entry(uint32_t is2g, uint32_t index, uint8_t value, uint32_t selector) {
  uint8_t* l = list32(is2g, selector);
  if (!l || index >= HALPHY_BDF_LIST32_ENTRIES) return 0;
  l[index] = value;
  return 1;
}

void halphy_bdf_ClearFreqList32(uint32_t is2g, uint32_t start, uint32_t selector) {
  uint8_t* l = list32(is2g, selector);
  if (!l || start >= HALPHY_BDF_LIST32_ENTRIES) return;
  memset(l + start, 0xff, HALPHY_BDF_LIST32_ENTRIES - start);
}

void halphy_bdf_SetPhyBoardFields(uint32_t phy, uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint32_t word) {
  if (!image()) return;
  // This word lies outside the per-phy sections, so a call for either phy replaces it, even with
  // 0.
  wlan_put_le32(image() + HALPHY_BDF_HWMODE_DISABLE_OFFSET, word);
  uint8_t* s = image() + HALPHY_BDF_PHY_SECTION_OFFSET + HALPHY_BDF_PHY_SECTION_BYTES * (phy & 1);
  const uint16_t v[4] = {a, b, c, d};
  const uint32_t off[4] = {HALPHY_BDF_SEC_TX_MASK_2G, HALPHY_BDF_SEC_RX_MASK_2G, HALPHY_BDF_SEC_TX_MASK_5G,
                           HALPHY_BDF_SEC_RX_MASK_5G};
  // A mask of 0 means "leave the field as it is", so this function cannot set a mask to 0.
  for (uint32_t i = 0; i < 4; ++i)
    if (v[i]) wlan_put_le16(s + off[i], v[i]);
}

// Bit 0 of this byte is what halphy_bdf_BringUp tests: when it is set, the calibration piers are
// not loaded from OTP. Changing it here has no effect on piers already loaded.
void halphy_bdf_ModifyBdfOtpFlags(uint8_t value) {
  if (!image()) return;
  image()[HALPHY_BDF_OTP_FLAGS_OFFSET] = value;
  WLAN_MSG(MSG_LEGACY_HIGH, "halphy_bdf_ModifyBdfOtpFlags: WriteOnePointCalToOTPFlags 0x%x", value);
}
