// Transmit power control operations of the default family: the TPC loop
// set-up and detector path, the loop stop, the hardware power-detector
// calibration (two passes) with its reference from the efuse offset, the
// calibration result read and its programming per chain, the TPC kick, the
// band/temperature step and the status read and log. The shared steps
// serve the other variants' tables with their registers.
#include "halphy/cal/halphy_caldb.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "rfa/rfa_internal.h"
#include "rfa/rfa_reg.h"
#include "rfa/rfa_tpc.h"

// Setup and ConfigPdetPath hand this description to the shared steps, which take the register
// addresses, the chains present and the optional writes from it rather than testing for a variant
// themselves.
const rfa_tpc_variant rfa_tpc_default = {RFA_TPC_BLOCK, 0, 3, true, true};

namespace {

constexpr uint32_t T = RFA_TPC_BLOCK;

enum : uint32_t {
  // Revision 0x4320 matches, for example: shifted right by 4 and cut to 8 bits it gives 0x32. Bits
  // 0-3 and those above 11 do not count.
  kRev4001Field = 0x32,  // revision bits 4-11 of the 0x4001 control sequence
  kBoardByte39 = 39,     // bit 4: that sequence
  kBoardByte38 = 38,     // bit 6: the fixed 0x2A1008/0x2A100C pair
  kBoardByte1903 = 1903, // the band/temperature threshold
  kBandTempCold = 0x0701BFFC,
  kBandTempHot = 0x0F4DBFFC,
  kBandTempBoard08 = 0x0F4DF3FC,
  kBandTempBoard0C = 0x0F41A879,
  kLogGain0 = 0x08,  // chain 0 detector gain byte and bit 8 (chain 1: +0x0C)
  kLogGain1 = 0x0C,
};

// Detector path field values: one set for modes 0 and 2, one for the others.
struct path_set {
  // path_writer shifts these values into place without masking them, so each must fit its field:
  // f84a three bits, f84b two, f40a five, f40b three, and the selects three.
  uint32_t f84a, f84b, f40a, f40b, sel0, sel1;
};
constexpr path_set kPathModes02 = {3, 1, 0x10, 2, 2, 3};
constexpr path_set kPathOther = {2, 0, 0x08, 1, 1, 1};

// Null until the upper layer registers. Each wrapper below tests both this pointer and its own
// hook, and answers 0 or does nothing when either is absent.
WLAN_BSS const rfa_tpc_up_ops* g_tpc_up;

// The shared path writer of one chain: two masked writes of +0x84, two of
// +0x40 (where the variant has path fields there), then the chain's path
// select in +0x80; in mode 2 chain 1's detector enables.
void path_writer(const rfa_tpc_variant& v, uint32_t chain, uint32_t mode) {
  const path_set& p = mode == 0 || mode == 2 ? kPathModes02 : kPathOther;
  // Chain 0 has bits 5-9 of the +0x84 word and chain 1 bits 15-19; in the +0x40 word they have the
  // low and the next byte. The five bits below each +0x84 group belong to rfa_tpc_config_path.
  const uint32_t b = v.block, s84 = chain ? 15 : 5, s40 = chain ? 8 : 0;
  rfa_reg_rmw(b + kTpcPath84, ~(7u << s84), p.f84a << s84);
  rfa_reg_rmw(b + kTpcPath84, ~(3u << (s84 + 3)), p.f84b << (s84 + 3));
  if (v.path40) {
    rfa_reg_rmw(b + kTpcPath40, ~(0x1Fu << s40), p.f40a << s40);
    rfa_reg_rmw(b + kTpcPath40, ~(7u << (s40 + 5)), p.f40b << (s40 + 5));
  }
  // The selects are bits 28-30 for chain 1 and 24-26 for chain 0. Bit 31 is left out of the mask
  // because rfa_tpc_setup owns it.
  if (chain)
    rfa_reg_rmw(b + kTpcCtrl, ~(7u << 28), p.sel1 << 28);
  else
    rfa_reg_rmw(b + kTpcCtrl, ~(7u << 24), p.sel0 << 24);
  if (chain && mode == 2) rfa_reg_rmw(b + kTpcDet130, 0x100FF, 0x20000);
}

}  // namespace

// Keeps the pointer and copies nothing, so the table must stay alive while registered.
void halphy_rfa_tpc_up_register(const rfa_tpc_up_ops* ops) { g_tpc_up = ops; }
// Reads through the pointer on each call, so a change of the debug flag takes effect at once.
uint32_t rfa_tpc_debug(void) { return g_tpc_up && g_tpc_up->debug ? *g_tpc_up->debug : 0; }
void rfa_tpc_chan(const halphy_phy_handle* phy, uint32_t* mhz, uint32_t* phy_mode) {
  *mhz = 0;
  *phy_mode = 0;
  // Both outputs are zero by now, so callers get defined values even without hooks.
  if (!g_tpc_up) return;
  if (g_tpc_up->phy_mode) *phy_mode = g_tpc_up->phy_mode(phy);
  if (g_tpc_up->phy_mhz) *mhz = g_tpc_up->phy_mhz(phy);
}
// Without a hook the answer is 0, which is the value on which ApplyBandTempCfg goes ahead.
uint32_t rfa_tpc_modal_cfg_mode(uint32_t is2g) {
  return g_tpc_up && g_tpc_up->modal_cfg_mode ? g_tpc_up->modal_cfg_mode(is2g) : 0;
}
uint32_t rfa_tpc_dev_op21(halphy_phy_handle* phy, uint32_t is2g, uint32_t gain, uint8_t* out) {
  return g_tpc_up && g_tpc_up->dev_op21 ? g_tpc_up->dev_op21(phy, is2g, gain, out) : 0;
}
void rfa_tpc_bus_indirect(uint32_t index, uint32_t value, uint32_t chain) {
  if (g_tpc_up && g_tpc_up->bus_indirect) g_tpc_up->bus_indirect(index, value, chain);
}

// ---- shared steps

void rfa_tpc_setup(const rfa_tpc_variant& v, uint32_t mode, uint32_t chain_mask) {
  const uint32_t b = v.block, g = v.block + v.group;
  // Chains the variant lacks are dropped here, so the chain writes below cannot reach them. m2 is
  // 0 or 1 and is shifted into place as a bit.
  const uint32_t mask = chain_mask & v.chains, m2 = mode == 2;
  if (mask & 1) rfa_reg_rmw(g + kTpcPa, ~0x800u, m2 << 11);
  if (mask & 2) rfa_reg_rmw(b + kTpcDet130, 0x600FF, m2 ? 0x10000 : 0);
  rfa_reg_rmw(g + kTpcLoop104, 0xFFFF, 0x790000);
  rfa_reg_rmw(g + kTpcLoop118, 0x3FFFFFC0, 31);
  rfa_reg_rmw(g + kTpcLoop114, ~0x3Fu, 1);
  // Together with the next two lines this sets the low bits of the word to 0x16A1. None of the
  // three masks covers bit 11, so the mode bit written above stays.
  rfa_reg_rmw(g + kTpcPa, ~0x7000u, 1u << 12);
  rfa_reg_rmw(g + kTpcPa, ~0xFFu, 0xA1);
  rfa_reg_rmw(g + kTpcPa, ~0x700u, 6u << 8);
  // The chip and the revision are tested first, so the board byte is read only on a matching part.
  if (v.chip_rule_4001 && halphy_rfa_config_device_GetChipId() == RFA_CHIP_4001 &&
      (halphy_rfa_config_device_GetChipRev() >> 4 & 0xFF) == kRev4001Field && (rfa_board_byte(kBoardByte39) >> 4 & 1)) {
    // Bit 31 is cleared in this sequence even when both chains are requested; bits 27, 23 and 22
    // are then set one write at a time.
    rfa_reg_rmw(b + kTpcCtrl, ~(1u << 31), 0);
    rfa_reg_rmw(b + kTpcCtrl, ~0u, 1u << 27);
    rfa_reg_rmw(b + kTpcCtrl, ~0u, 1u << 23);
    rfa_reg_rmw(b + kTpcCtrl, ~0u, 1u << 22);
  } else {
    // Bit 31 is set only when both chains are asked for and the variant has both. LogTpcStatus
    // prints it as the dual value.
    rfa_reg_rmw(b + kTpcCtrl, ~(1u << 31), (chain_mask & 3) == 3 && v.chains == 3 ? 1u << 31 : 0);
  }
  // Outside mode 2 the detector enables are cleared and the function ends, leaving the path
  // selects and the gain word as they were.
  if (!m2) {
    if (mask & 1) rfa_reg_rmw(g + kTpcDet10C, ~0x60000u, 0);
    if (mask & 2) rfa_reg_rmw(b + kTpcDet130, 0x100FF, 0);
    return;
  }
  if (mask & 1) {
    // Select 2 for chain 0, and 3 for chain 1 below, are the values path_writer uses for modes 0
    // and 2.
    rfa_reg_rmw(b + kTpcCtrl, ~(7u << 24), 2u << 24);
    rfa_reg_rmw(g + kTpcDet10C, ~0x60000u, 1u << 17);
  }
  if (mask & 2) {
    rfa_reg_rmw(b + kTpcCtrl, ~(7u << 28), 3u << 28);
    rfa_reg_rmw(b + kTpcDet130, 0x100FF, 0x20000);
  }
  // Clears bits 4-9 and puts 2 into bits 22-24.
  rfa_reg_rmw(b + kTpcGainAC, ~0x1C003F0u, 0x800000);
}

void rfa_tpc_config_path(const rfa_tpc_variant& v, uint32_t mhz, uint32_t mode, uint32_t chain_mask, uint32_t flags) {
  const uint32_t b = v.block, g = v.block + v.group, mask = chain_mask & v.chains;
  // Above 3999 MHz the value is 1; below it is 4 unless flag bit 0 asks for 1. So 5180 gives 1,
  // 2412 with no flags gives 4, and an unknown frequency of 0 also gives 4.
  const uint32_t a = mhz > 3999 ? 1 : (flags & 1) ? 1 : 4;
  if (mask & 1) {
    rfa_reg_rmw(b + kTpcPath84, ~0x1Fu, a);
    path_writer(v, 0, mode);
  }
  if (mask & 2) {
    rfa_reg_rmw(b + kTpcPath84, ~0x7C00u, a << 10);
    path_writer(v, 1, mode);
  }
  if (mode == 2) {
    // Chain 1 needs no such step, because path_writer already sets its enable in mode 2.
    if (mask & 1) {
      rfa_reg_rmw(g + kTpcPa, ~0x800u, 0x800);
      rfa_reg_rmw(g + kTpcDet10C, ~0x60000u, 1u << 17);
    }
    rfa_reg_rmw(b + kTpcGainAC, ~0x1C003F0u, 1u << 23);
  }
  // Flag bit 1 moves the accumulator selection from one word to the other; both are written each
  // time so that no earlier setting remains.
  if (flags & 2) {
    rfa_reg_write(b + kTpcAcc88, 0xFFFFFFFF);
    rfa_reg_write(b + kTpcAcc8C, 0);
  } else {
    rfa_reg_write(b + kTpcAcc88, 0);
    rfa_reg_write(b + kTpcAcc8C, 0xFFF);
  }
}

uint32_t rfa_tpc_pdet_ref(bool trims, uint32_t ko, uint32_t none, uint32_t* valid) {
  if (!trims) {
    WLAN_MSG(MSG_LEGACY_LOW, "rfa: tpc no detector offset in efuse");
    *valid = 0;
    return none;
  }
  // Sign-extends a 7-bit value by moving its bit 6 to the top and shifting back: 0x7D becomes -3.
  const int32_t s = (int32_t)((ko & 0x7F) << 25) >> 25;
  WLAN_MSG(MSG_LEGACY_LOW, "rfa: tpc detector offset ko = %d", s);
  *valid = 1;
  // Only a negative offset moves the reference: -3 gives the base plus 6, while 5 leaves the base
  // unchanged.
  return (uint32_t)((int32_t)kTpcRefBase - (2 * s < 0 ? 2 * s : 0));
}

// Starts one calibration pass and waits for the hardware to clear the poll bits. It returns true
// once they read zero and false, after logging the caller's text, when the polls run out.
bool rfa_tpc_cal_pass(uint32_t block, uint32_t req, uint32_t poll, const char* fail) {
  rfa_reg_rmw(block + kTpcCtrl, ~0u, 1u << 7);
  // Bits of req outside kTpcReqBits are dropped, and request bits from an earlier pass are
  // replaced rather than added to.
  rfa_reg_rmw(block + kTpcCtrl, ~kTpcReqBits, req & kTpcReqBits);
  rfa_wait_us(kTpcFirstWaitUs);
  for (uint32_t i = 0; i < kTpcPolls; ++i) {
    // The first poll follows the initial wait directly, so the longest wait is that one plus
    // kTpcPolls - 1 poll intervals.
    if (i) rfa_wait_us(kTpcPollWaitUs);
    // While register access is refused the pass counts as unfinished and the polling goes on.
    if (whal_reg_access_allowed() && !(rfa_reg_read(block + kTpcCtrl) & poll)) return true;
  }
  WLAN_ERR("%s", fail);
  return false;
}

uint32_t rfa_tpc_read_result(uint32_t reg, uint32_t mask, uint32_t* result) {
  if (!result) return 0;
  if (!whal_reg_access_allowed()) {
    WLAN_MSG(MSG_LEGACY_ERROR, "rfa: tpc calibration result not readable (access refused)");
    return 0;
  }
  const uint32_t w = rfa_reg_read(reg);
  // With no valid bit set the result is left unwritten, so a caller must look at the return value
  // before using it.
  if (!(w & kTpcResultValid)) return 0;
  *result = w & mask;
  return 1;
}

// Packs chain 0's codes into the lower part of two words shared with chain 1, whose bits the masks
// keep. Each code gets a set bit directly above it.
void rfa_tpc_apply_chain0(uint32_t reg_dac1, uint32_t reg_dac2, uint32_t r0) {
  // The low code comes from bits 5-11 and the high one from bits 21-27. Codes 3 and 5 give 0x8583.
  rfa_reg_rmw(reg_dac1, 0xFFFF0000, ((r0 >> 5) & 0x7F) | ((r0 >> 13) & 0x7F00) | 0x8080);
  // Bits 14-25 hold chain 1's codes and stay; the 5-bit codes go to bits 0-4 and 8-12.
  rfa_reg_rmw(reg_dac2, 0x3FFC000, (r0 & 0x1F) | ((r0 >> 8) & 0x1F00) | 0x2020);
}

void rfa_tpc_log_result(uint32_t block, uint32_t r) {
  WLAN_MSG(MSG_LEGACY_LOW, "TPC_BE_CAL_RESULT_0 0x%x: TPC_CAL_VALID_HI %u RO_BE_DCOC_DAC1_HI_CAL %u", r, r >> 30 & 1,
           r >> 21 & 0x7F);
  WLAN_MSG(MSG_LEGACY_LOW, "RO_BE_DCOC_DAC2_HI_CAL %u TPC_CAL_VALID_LO_CH0 %u RO_BE_DCOC_DAC1_LO_CAL %u", r >> 16 & 0x1F,
           r >> 14 & 1, r >> 5 & 0x7F);
  WLAN_MSG(MSG_LEGACY_LOW, "RO_BE_DCOC_DAC2_LO_CAL %u PDADC %u", r & 0x1F, rfa_reg_read(block + kTpcPdadc) & 0x1FF);
}

// ---- slots

void halphy_rfa_tpc_device_Setup(uint32_t mode, uint32_t chain_mask) { rfa_tpc_setup(rfa_tpc_default, mode, chain_mask); }
void halphy_rfa_tpc_device_ConfigPdetPath(uint32_t mhz, uint32_t mode, uint32_t chain_mask, uint32_t flags) {
  rfa_tpc_config_path(rfa_tpc_default, mhz, mode, chain_mask, flags);
}
// Clears only bit 0, so the rest of the control word keeps its set-up.
void halphy_rfa_tpc_device_StopLoop(void) { rfa_reg_rmw(T + kTpcCtrl, ~1u, 0); }

// Both variants of the family's block (the default and 0x4007) with the variant's efuse byte reader.
void rfa_tpc_hw_pdet_cal(uint32_t mode, uint32_t (*efuse_byte)(uint32_t)) {
  // The detector offset counts only if bit 27 is set and registers can be read. Otherwise the
  // efuse byte is not read and the base reference is used.
  const bool trims = whal_reg_access_allowed() && (rfa_reg_read(T + kTpcPa) >> 27 & 1);
  uint32_t valid = 0;
  const uint32_t ref = rfa_tpc_pdet_ref(trims, trims ? efuse_byte(kTpcEfuseKo) : 0, kTpcRefBase, &valid);
  WLAN_MSG(MSG_LEGACY_LOW, "rfa: tpc pdet cal valid %u ref %u", valid, ref);
  // The same reference goes into two adjacent 9-bit fields.
  rfa_reg_write(T + kTpcAdcRef, ref << 9 | ref);
  // Drops the codes that ApplyPdetCalResult programmed earlier, so the passes do not start from
  // them.
  rfa_reg_write(T + kTpcProgA4, 0);
  rfa_reg_write(T + kTpcProgA0, 0);
  rfa_reg_rmw(T + kTpcDet10C, ~(1u << 27), 0);
  // The field in bits 26-27 is 2 for the first pass, 3 for the second and 0 at the end. Each write
  // also zeroes bits 0-21.
  rfa_reg_rmw(T + kTpcDac9C, 0xF3C00000, 0x8000000);
  // A timeout is logged only; the second pass and the final clearing run in either case.
  rfa_tpc_cal_pass(T, (mode & 3) << 16, kTpcReqBits, "rfa: tpc pdet cal first pass timed out");
  rfa_reg_rmw(T + kTpcDac9C, ~0xC3FFFFFu, 0xC000000);
  rfa_tpc_cal_pass(T, (mode & 3) << 16, kTpcReqBits, "rfa: tpc pdet cal second pass timed out");
  rfa_reg_rmw(T + kTpcDac9C, 0xF3C00000, 0);
  if (rfa_tpc_debug()) rfa_tpc_log_result(T, rfa_reg_read(T + kTpcResult0));
}
void halphy_rfa_tpc_device_EnableHwPdetCal(uint32_t mode) { rfa_tpc_hw_pdet_cal(mode, halphy_rfa_efuse_device_ReadByte); }

uint32_t halphy_rfa_tpc_device_ReadPdetCalResult(uint32_t chain, uint32_t* result) {
  if (chain > 1) return 0;
  // The mask keeps the codes in bits 0-11 and 16-27 plus the valid bits 14 and 30, so a caller can
  // still tell which half is valid.
  return rfa_tpc_read_result(T + (chain ? kTpcResult1 : kTpcResult0), 0x4FFF4FFF, result);
}

// The array needs both entries even when one chain is selected, because the closing message prints
// both. Valid bits are not examined here, so results should first have passed ReadPdetCalResult.
void halphy_rfa_tpc_device_ApplyPdetCalResult(uint32_t chain_mask, const uint32_t result[2]) {
  if (!result) {
    WLAN_MSG(MSG_LEGACY_ERROR, "rfa: tpc apply without results refused");
    return;
  }
  if (chain_mask & 1) rfa_tpc_apply_chain0(T + kTpcProgA4, T + kTpcProgA0, result[0]);
  if (chain_mask & 2) {
    const uint32_t r1 = result[1];
    // Same packing as chain 0 but 16 bits higher: a low code of 3 in bits 5-11 arrives as 0x30000.
    // The mask keeps chain 0's half.
    rfa_reg_rmw(T + kTpcProgA4, 0xFFFF, ((r1 << 11) & 0x7F0000) | ((r1 << 3) & 0x7F000000) | 0x80800000);
    // Chain 1's codes go to bits 14-18 and 20-24, with the bits above each, 19 and 25, set.
    rfa_reg_rmw(T + kTpcProgA0, 0x3FFF, ((r1 << 14) & 0x7C000) | ((r1 << 4) & 0x1F00000) | 0x2080000);
  }
  WLAN_MSG(MSG_LEGACY_LOW, "rfa: tpc pdet results 0x%x 0x%x -> A4 0x%x A0 0x%x", result[0], result[1],
           rfa_reg_read(T + kTpcProgA4), rfa_reg_read(T + kTpcProgA0));
}

void halphy_rfa_tpc_device_KickTpc(void) {
  if (!whal_reg_access_allowed()) return;
  const uint32_t before = rfa_reg_read(T + kTpcTrigger);
  // Flips bit 8 instead of setting it, so every kick changes the level. Bits above 17 are written
  // as zero.
  rfa_reg_write(T + kTpcTrigger, (before & 0x3FFFF) ^ 0x100);
  if (rfa_tpc_debug())
    WLAN_MSG(MSG_LEGACY_LOW, "rfa: tpc kick 0x%x -> 0x%x", before, rfa_reg_read(T + kTpcTrigger));
}

// The temperature words are written only on RFA_CHIP_4002, outside 5 GHz and with a modal mode of
// 0. The last line runs for every part.
void halphy_rfa_tpc_device_ApplyBandTempCfg(halphy_phy_handle* phy, uint32_t) {
  uint32_t mhz = 0, mode = 0;
  rfa_tpc_chan(phy, &mhz, &mode);
  if (halphy_rfa_config_device_GetChipId() == RFA_CHIP_4002 && !rfa_phy_mode_is_5g(mode) &&
      rfa_tpc_modal_cfg_mode(1) == 0) {
    const uint32_t thr = rfa_board_byte(kBoardByte1903);
    // Without calibration data the difference counts as 0, which selects the cold word for any
    // non-zero threshold.
    const int32_t diff = halphy_caldb ? (int32_t)halphy_caldb->hdr.curTemp[0] - halphy_caldb->hdr.tempOffset[0] : 0;
    WLAN_MSG(MSG_LEGACY_LOW, "rfa: tpc band/temp board byte %u temperature difference %d", thr, diff);
    // A threshold of 0 turns the choice off. With a threshold of 10, a difference of 10 picks the
    // hot word and 9 the cold one.
    if (thr) rfa_reg_write(RFA_BAND_TEMP_08, diff >= (int32_t)thr ? kBandTempHot : kBandTempCold);
    // Must follow the temperature choice, because it overwrites the same register when the board
    // asks for the fixed pair.
    if (rfa_board_byte(kBoardByte38) >> 6 & 1) {
      rfa_reg_write(RFA_BAND_TEMP_08, kBandTempBoard08);
      rfa_reg_write(RFA_BAND_TEMP_0C, kBandTempBoard0C);
    }
  }
  // Brings the bit that KickTpc flips back to 0, so the next kick raises it.
  rfa_reg_rmw(T + kTpcTrigger, ~0x100u, 0);
}

// Gives the lowest of the four status bytes; LogTpcStatus prints all four.
uint32_t halphy_rfa_tpc_device_GetTpcStatus(void) { return rfa_reg_read(T + kTpcStatus) & 0xFF; }

// The per-chain lines follow the mask, while the status and accumulator lines are printed even for
// an empty one.
void halphy_rfa_tpc_device_LogTpcStatus(uint32_t chain_mask) {
  for (uint32_t c = 0; c < 2; ++c) {
    if (!(chain_mask >> c & 1)) continue;
    const uint32_t g = rfa_reg_read(T + (c ? kLogGain1 : kLogGain0));
    const uint32_t f = rfa_reg_read(c ? RFA_TPC_LOG_FIELDS1 : RFA_TPC_LOG_FIELDS0);
    WLAN_MSG(MSG_LEGACY_HIGH, "rfa: tpc chain %u detector gain %u bit8 %u", c, g & 0xFF, g >> 8 & 1);
    WLAN_PRINTF(MSG_LEGACY_HIGH, "rfa: tpc chain %u fields %u %u %u %u %u %u", c, f & 0x1F, f >> 5 & 7, f >> 8 & 7,
             f >> 11 & 0xFF, f >> 19 & 0x1F, f >> 24 & 1);
  }
  const uint32_t st = rfa_reg_read(T + kTpcStatus), bytes = rfa_reg_read(RFA_TPC_LOG_BYTES);
  WLAN_PRINTF(MSG_LEGACY_HIGH, "rfa: tpc status %u %u %u %u dual %u", st & 0xFF, st >> 8 & 0xFF, st >> 16 & 0xFF,
           st >> 24, rfa_reg_read(T + kTpcCtrl) >> 31);
  WLAN_PRINTF(MSG_LEGACY_HIGH, "rfa: tpc RFA_TPC_LOG_BYTES %u %u %u %u acc 0x%x 0x%x", bytes & 0xFF, bytes >> 8 & 0xFF,
           bytes >> 16 & 0xFF, bytes >> 24, rfa_reg_read(T + kTpcAcc88), rfa_reg_read(T + kTpcAcc8C) & 0xFFF);
}

// Filled by position, so the order must follow the members of rf_chip_tpc_ops.
const rf_chip_tpc_ops rf_chip_tpc_ops_default = {
    halphy_rfa_tpc_device_Setup,
    halphy_rfa_tpc_device_ConfigPdetPath,
    halphy_rfa_tpc_device_StopLoop,
    halphy_rfa_tpc_device_EnableHwPdetCal,
    halphy_rfa_tpc_device_ReadPdetCalResult,
    halphy_rfa_tpc_device_ApplyPdetCalResult,
    halphy_rfa_tpc_device_KickTpc,
    halphy_rfa_tpc_device_ApplyBandTempCfg,
    halphy_rfa_tpc_device_GetTpcStatus,
    halphy_rfa_tpc_device_LogTpcStatus,
};
