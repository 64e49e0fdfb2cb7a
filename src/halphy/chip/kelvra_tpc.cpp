// The chip's TPC registers of one phy: the per-channel TPC configuration,
// the PHY_TPC_GLUT, PHY_TPC_PLUT and PHY_TPC_ALUT writes, the detector DC offset and PDADC capture,
// forced transmit gain, and the closed-loop power control (CLPC) life
// cycle. CLPC is switched off before each PHY_TPC_GLUT update (errors that
// converged on the previous channel are averaged out of the PHY_TPC_GLUT and
// stored in the calibration database) and on after it: it runs until the
// hardware reports it settled and every transmit chain has counted more
// than seven valid power measurements, unless the database already holds
// valid errors for the channel's rfsub. Every access asks the register
// guard: a refused read gives 0xdeadbeef, a refused write is skipped.
#include <string.h>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_cal_regs.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/halphy_bdf.h"
#include "halphy/halphy_regs.h"
#include "halphy/halphy_rfa.h"
#include "halphy/halphy_tpc.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"
#include "rfa/rfa_api.h"

// Turns power-control decisions into register writes for one phy at a time and keeps the loop
// state those decisions depend on. Callers reach most of it through the ops table below, and the
// phy handle selects both the register base and a slot in halphy_tpc_clpc. ClpcControl(1) arms the
// loop and remembers the channel, GetPktClpcCfg polls it packet by packet and marks chains as
// converged, and ClpcControl(0) averages and stores the errors of those chains. FindClpcError
// later hands stored errors back by frequency. Board-data bytes and RF-chip callbacks steer many
// branches, and a missing image or callback falls back to zero or to skipping the step.
CMNOS_ASSERT_FILE("kelvra_tpc");

// Initialised by position, so the order must follow the declaration of halphy_tpc_chip_ops_t.
// Several entries share one signature (CalPdadcDcOffset, ResetPdadcDcOffset, CheckGainMiss and
// DumpTpcStatus all take just the phy handle), so swapping two of them would still compile. The
// Nop slots can be called; the nullptr slots must be tested first.
WLAN_DATA const halphy_tpc_chip_ops_t halphy_tpc_chip_ops = {
    halphy_tpc_device_SetChannelConfig,
    halphy_tpc_device_CalPdadcDcOffset,
    halphy_tpc_device_ClearGLUT,
    halphy_tpc_device_SetDcOffsetCancellationGain,
    halphy_tpc_device_ResetPdadcDcOffset,
    {halphy_tpc_device_Nop, halphy_tpc_device_Nop, halphy_tpc_device_Nop, halphy_tpc_device_Nop},
    halphy_tpc_device_PdadcRead,
    halphy_tpc_device_TpcCalOnChannel,
    {nullptr, nullptr, nullptr},
    halphy_tpc_device_GetPdetPdadc,
    halphy_tpc_device_SetPowerCalTable,
    halphy_tpc_device_DumpTpcStatus,
    halphy_tpc_device_SetForcedTxGain,
    halphy_tpc_device_ProgGLUT,
    halphy_tpc_device_ProgPLUT,
    halphy_tpc_device_ProgALUT,
    halphy_tpc_device_GetGainPaCfg,
    halphy_tpc_device_CheckGainMiss,
    halphy_tpc_device_GetPktClpcCfg,
    halphy_tpc_device_GetChainPowerDelta,
    halphy_tpc_device_ClpcControl,
    halphy_tpc_device_IsClpcSettled,
    halphy_tpc_device_MarkClpcErrorsStale,
    halphy_tpc_device_FindClpcError,
    halphy_tpc_device_GetTxPowerReading,
};

// Loop state indexed by p_of(phy). It starts zeroed, so before the first ClpcControl(1) the
// remembered channel has no flags set and SaveClpcErrors returns at once.
WLAN_BSS halphy_tpc_clpc_state halphy_tpc_clpc[HALPHY_MAX_PHYS];
// 1 while a gain-miss hold is in force, as set by CheckGainMiss and cleared by
// SetGainMissHold(phy, 0). It is a single word, not one per phy.
WLAN_BSS uint32_t halphy_tpc_gain_miss_hold;
// Counts GetPktClpcCfg calls for the debug log and returns to zero when CLPC is switched off.
WLAN_BSS uint32_t halphy_tpc_pkt_count;

namespace {

// The CLPC state byte is written by the transmit path and read by the CLPC
// timer on another thread: it is loaded and stored whole.
uint8_t clpc_state(const halphy_tpc_clpc_state& c) { return __atomic_load_n(&c.state, __ATOMIC_RELAXED); }
// Relaxed order covers just this byte: it does not publish conv, converged or conv_mhz to another
// thread.
void set_clpc_state(halphy_tpc_clpc_state& c, uint8_t v) { __atomic_store_n(&c.state, v, __ATOMIC_RELAXED); }

enum : uint32_t {
  GLUT_CHAIN1_IDX = 40,
  PLUT_WORDS = 64,
  ALUT_WORDS = 16,
  SAVE_ENTRIES = 7,
  // What a refused read looks like after sext10: the low ten bits of 0xdeadbeef are 0x2ef = 751,
  // and 751 - 1024 = -273.
  SAVE_BLOCKED = (uint32_t)-273,
  // Low byte of the refused-read value: 0xef = 239.
  PDADC_BLOCKED = 239,
  // The comparison is strict, so a chain needs at least 8 events.
  CONVERGED_EVENTS = 7,
  GAIN_MISS_LIMIT = 10,
  READ_TRIES = 5,
  // Value of the two low bits of PHY_TPC_TWO_WAY, and of the state byte, that means the loop has
  // settled.
  STATE_SETTLED = 2,
  BRD_FLAGS38 = 38,
  BRD_FLAGS39 = 39,
  BRD_GTX_MAX = 493,
  BRD_408 = 408,
  PHY_SECTION = 1040,
  PHY_SECTION_BYTES = 144,
  MODAL_2G = 1824,
  MODAL_5G = 2080,
  MODAL_GTX = 52,
  RF_CHIP_4001 = 0x4001,
  MHZ_2G_LAST = 2484,
  CLPC_STATUS_SLOT = 2,  // the status words of chains 0 and 1 follow the detector ones
  // Byte offsets within a database record: status words sit at 32 * slot (0 and 32 for the
  // detector, 64 and 96 for CLPC), detector results at 128 and 132, and CLPC errors at 136 and
  // 140. Moving one of these also affects records already stored.
  CLPC_ERR_OFF = 136,
  PDET_VAL_OFF = 128,
  CLPC_RFSUB_MAX = CALDB_CLPC_RFSUBS - 1,
  ASSERT_DC_GAIN = 415,
  ASSERT_PDET = 427,
  ASSERT_PDADC_READ = 743,
};

void halphy_tpc_device_Delay1us() { halphy_device_Delay1us(); }
// The file's assert (a fatal error naming kelvra_tpc, the function and the line).
void kelvra_tpc_assert_fail(const char* fn, uint32_t line) { cmnos_assert(cmnos_assert_file_, fn, line); }
// The modulo keeps the index inside the per-phy arrays whatever phy_id holds.
uint32_t p_of(const halphy_phy_handle* phy) { return phy->phy_id % HALPHY_MAX_PHYS; }
void halphy_tpc_device_RegWriteAt(uintptr_t off, uint32_t v) {
  whal_wr(off, v);
}
void halphy_tpc_device_RegWrite(const halphy_phy_handle* phy, uint32_t off, uint32_t v) {
  halphy_tpc_device_RegWriteAt(phy->phy_regs + off, v);
}
void halphy_tpc_device_RegWriteField(const halphy_phy_handle* phy, uint32_t off, uint32_t lo, uint32_t width,
                                     uint32_t v) {
  whal_wr_bits(phy->phy_regs + off, lo, width, v);
}
// Any nonzero v writes 1, so callers can pass flags and negated flags directly.
void bit(const halphy_phy_handle* phy, uint32_t off, uint32_t b, uint32_t v) {
  halphy_tpc_device_RegWriteField(phy, off, b, 1, v ? 1 : 0);
}

// Gives 0 when there is no board image or the offset lies past its end, so a feature bit tested
// for 1 reads as off. Tests for a clear bit go the other way.
uint8_t b8(uint32_t off) {
  const uint8_t* img = halphy_bdf_image();
  return img && off < HALPHY_BOARD_DATA_BYTES ? img[off] : 0;
}
bool is_2g_mhz(uint32_t mhz) { return mhz <= MHZ_2G_LAST; }
// The mask lists the phy modes that are not 2 GHz: 0, 4, 6, 8, 9, 10, 14 and 15. Everything else,
// including values of 32 and above, counts as 2 GHz; the range test also keeps the shift count
// valid.
bool is_2g_mode(uint32_t mode) { return !(mode < 32 && (0xc751u >> mode & 1)); }
// Board byte at the band's modal section plus 52: 1876 for 2 GHz, 2132 otherwise. Zero and nonzero
// are told apart in most places, while ClpcControl looks for the value 2.
uint8_t gtx_cfg(uint32_t is2g) { return b8((is2g ? MODAL_2G : MODAL_5G) + MODAL_GTX); }
// Asks the reset code for the masks, which is not the same source as the tx_chainmask that
// GetPktClpcCfg uses.
uint32_t tx_mask_of(uint32_t p) {
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(p, &tx, &rx);
  return tx;
}
// Chain 1 registers mirror those of chain 0 at a fixed distance, so adding this to a chain 0
// offset addresses either chain.
uint32_t chain_off(uint32_t c) { return c ? (uint32_t)PHY_CHAIN1_DELTA : 0u; }
// All three conditions must hold. The mask drops the low revision digit, so 0x320 to 0x32f all
// match, and board byte 39 must have bit 4 set.
bool rev_320_exception(void) {
  return halphy_rfa_config_device_GetChipId() == RF_CHIP_4001 &&
         (halphy_rfa_config_device_GetChipRev() & 0xff0) == 0x320 && (b8(BRD_FLAGS39) >> 4 & 1);
}
// The RF chip's TPC group as bound at attach (an empty one before).
const rf_chip_tpc_ops& rf_tpc(void) {
  // The empty group has null callbacks, which is why each caller tests the pointer before the
  // call.
  static const rf_chip_tpc_ops kNone{};
  return halphy_rfa_tpc_ops ? *halphy_rfa_tpc_ops : kNone;
}

// The CLPC record of an rfsub (null without a database or past the records).
uint8_t* clpc_rec(uint32_t rfsub) {
  // The bound check is what keeps the index inside halphy_caldb->clpc; callers must still handle
  // null.
  return halphy_caldb && rfsub <= CLPC_RFSUB_MAX ? halphy_caldb->clpc[rfsub].b : nullptr;
}
// Reads through the database accessor while set_clpc_status writes the record bytes directly, so
// both depend on the same slot layout. In this code 1 means valid, 2 means stale but usable, and 0
// means nothing stored.
uint32_t clpc_status(uint32_t rfsub, uint32_t chain) {
  return halphy_get_caldb_clpc_error_status(rfsub, CLPC_STATUS_SLOT + (chain & 1));
}
void set_clpc_status(uint32_t rfsub, uint32_t chain, uint32_t v) {
  // Without a record the write is dropped silently, so a later clpc_status call is the way to
  // learn whether it was kept.
  if (uint8_t* r = clpc_rec(rfsub)) memcpy(r + 32 * (CLPC_STATUS_SLOT + (chain & 1)), &v, sizeof v);
}
// Returns 0 when there is no record, which looks the same as a stored error of 0; check
// clpc_status first.
int16_t clpc_error(uint32_t rfsub, uint32_t chain) {
  int16_t v = 0;
  if (const uint8_t* r = clpc_rec(rfsub)) memcpy(&v, r + CLPC_ERR_OFF + 4 * (chain & 1), sizeof v);
  return v;
}
void set_clpc_error(uint32_t rfsub, uint32_t chain, int16_t v) {
  if (uint8_t* r = clpc_rec(rfsub)) memcpy(r + CLPC_ERR_OFF + 4 * (chain & 1), &v, sizeof v);
}
// Moves bit 9 up to the sign bit and shifts back arithmetically: 0x3fd becomes -3 and 0x005 stays
// 5. Higher bits of v are discarded, so callers need not mask.
int32_t sext10(uint32_t v) { return (int32_t)(v << 22) >> 22; }
// The PHY_TPC_GLUT entry index of a start address, checked for phy 1.
bool glut_index_ok(const halphy_phy_handle* phy, uint32_t s_addr, const char* fn) {
  // The index counts 32-bit words from the start of the first table, not two-word entries. Phy 1
  // must stay below word 40, where the chain 1 words begin; other phys pass unchecked. The signed
  // subtraction lets an address before the table show up as a negative index.
  const int32_t idx = ((int32_t)s_addr - (int32_t)CAL_AUX_GLUT[0][0]) / 4;
  if (phy->phy_id == 1 && (idx < 0 || idx >= (int32_t)GLUT_CHAIN1_IDX)) {
    WLAN_ERR("Error: halphy_tpc_device_%s: Invalid addrIdx %d (addrIdxStartChain1 %d) for phy %d... return", fn, idx,
             GLUT_CHAIN1_IDX, phy->phy_id);
    return false;
  }
  return true;
}
// Drops both bits and then raises them, giving a fresh rising edge even if an earlier capture left
// them high. Both are still high on return; CalPdadcDcOffset lowers them itself.
void capture_pulse(const halphy_phy_handle* phy) {
  bit(phy, PHY_TPC_CAPTURE, 28, 0);
  bit(phy, PHY_TPC_CTRL, 29, 0);
  bit(phy, PHY_TPC_CAPTURE, 28, 1);
  bit(phy, PHY_TPC_CTRL, 29, 1);
}
void read_pdadc(const halphy_phy_handle* phy, uint8_t out[2]) {
  capture_pulse(phy);
  // Waits about ten microseconds after the trigger before the feedback registers are read.
  for (uint32_t i = 0; i < 10; ++i) halphy_tpc_device_Delay1us();
  for (uint32_t c = 0; c < 2; ++c)
    out[c] = whal_reg_access_allowed() ? (uint8_t)(whal_rd(phy->phy_regs + PHY_TPC_FB_12 + chain_off(c)) & 0xff) : (uint8_t)PDADC_BLOCKED;
}

}  // namespace

// Fills table slots that get called without a null test but need no work on this chip.
void halphy_tpc_device_Nop(void) {}

// Gathers board options into a flag word for the RF chip's detector path, then sets the PHY side
// for the CLPC mode. Modes other than 0, 1 and 2 leave the PHY_TPC_CFG gain field as it was.
void halphy_tpc_device_SetChannelConfig(halphy_phy_handle* phy, uint32_t mhz, uint32_t tx_mask, uint32_t is2g,
                                        uint32_t clpc_mode) {
  const uint32_t p = p_of(phy);
  const uint8_t pb10 = b8(PHY_SECTION + PHY_SECTION_BYTES * p + 10);
  // Inverted sense: flag bit 0 is set when the board bit is clear, so a missing board image sets
  // it too.
  uint32_t flags = (pb10 >> 2 & 1) ? 0 : 1;
  if (b8(BRD_408) >> 2 & 1) {
    bit(phy, PHY_TPC_20, 17, 1);
    flags += 2;
  } else {
    bit(phy, PHY_TPC_20, 17, 0);
  }
  halphy_tpc_device_RegWriteField(phy, PHY_TPC_20, 22, 10, 0);
  if (halphy_rfa_config_device_GetChipId() == RFA_CHIP_4019) {
    const uint8_t b64 = b8(PHY_SECTION + PHY_SECTION_BYTES * p + 64);
    // Brings the band's board bit down to flag bit 2: bit 7 above 3999 MHz, bit 3 below. With b64
    // = 0x80, 5180 MHz gives 0x80 >> 5 = 4, while 2437 MHz gives 0x40 & 4 = 0.
    flags |= ((mhz > 3999 ? b64 >> 5 : b64 >> 1) & 4);
  }
  if (auto op = rf_tpc().config_pdet_path) op(mhz, clpc_mode, tx_mask, flags);
  if (clpc_mode == 1) {
    halphy_tpc_device_RegWriteField(phy, PHY_TPC_CFG, 6, 8, 0x80);
  } else if (clpc_mode == 2) {
    halphy_tpc_device_RegWriteField(phy, PHY_TPC_CFG, 6, 8, 0);
  } else if (clpc_mode == 0) {
    // Mode 0 also clears two override fields and, on the 4019, bit 31 of PHY_TPC_CTRL.
    // SetForcedTxGain sets that bit when enabling and does not clear it when disabling, so it is
    // undone here.
    halphy_tpc_device_RegWriteField(phy, PHY_TPC_GAIN_OVERRIDE, 11, 5, 0);
    halphy_tpc_device_RegWriteField(phy, PHY_TPC_GAIN_OVERRIDE, 27, 5, 0);
    halphy_tpc_device_RegWriteField(phy, PHY_TPC_CFG, 6, 8, 0x80);
    if (halphy_rfa_config_device_GetChipId() == RFA_CHIP_4019) bit(phy, PHY_TPC_CTRL, 31, 0);
  }
  // Bit 18 is set for any chain mask other than both chains, except in mode 0 with a nonzero gtx
  // byte for the band.
  const bool set18 = tx_mask != 3 && !(clpc_mode == 0 && gtx_cfg(is2g) != 0);
  bit(phy, PHY_TPC_CFG, 18, set18);
}

// Zeroes both words of each entry from s_addr on. The cached record of what is programmed must be
// forgotten as well, or it would no longer describe the hardware.
void halphy_tpc_device_ClearGLUT(halphy_phy_handle* phy, uint32_t s_addr) {
  if (!glut_index_ok(phy, s_addr, "ClearGLUT")) return;
  halphy_tpc_ForgetChannelTables(phy->phy_id);
  for (uint32_t k = 0; k < 2 * HALPHY_TPC_GLUT_ENTRIES; ++k)
    halphy_tpc_device_RegWrite(phy, CAL_AUX + s_addr + 4 * k, 0);
}

// Programs one two-word entry at s_addr. Inputs wider than their fields are cut, not clamped, so
// callers must keep them in range; negative gains and errors are stored in two's complement.
void halphy_tpc_device_ProgGLUT(halphy_phy_handle* phy, uint32_t s_addr, uint32_t power, int32_t dac_gain,
                                uint32_t gain, uint32_t pa_cfg, uint32_t min_dg, uint32_t max_dg, int32_t clpc_err) {
  if (!glut_index_ok(phy, s_addr, "ProgGLUT")) return;
  halphy_tpc_ForgetChannelTables(phy->phy_id);
  // Bits 0-9 hold the CLPC error, 10-17 the power and 18-25 the DAC gain. Power 80, DAC gain -4
  // and error -3 give 0x3f143fd. SaveClpcErrors reads the error back from this word.
  const uint32_t w0 = ((uint32_t)dac_gain & 255) << 18 | (power & 255) << 10 | ((uint32_t)clpc_err & 0x3ff);
  // Bits 0-2 hold the PA configuration, 3-7 the gain index, 8-15 the minimum and 16-23 the maximum
  // digital gain.
  const uint32_t w1 = (pa_cfg & 7) | (gain & 31) << 3 | (min_dg & 255) << 8 | (max_dg & 255) << 16;
  halphy_tpc_device_RegWrite(phy, CAL_AUX + s_addr, w0);
  halphy_tpc_device_RegWrite(phy, CAL_AUX + s_addr + 4, w1);
  if (tpc_dbg_log_flag) {
    const int32_t idx = ((int32_t)s_addr - (int32_t)CAL_AUX_GLUT[0][0]) / 4;
    WLAN_PRINTF(MSG_LEGACY_HIGH, "addrIdx %d reg32 0x%x", idx, w0);
    WLAN_PRINTF(MSG_LEGACY_HIGH, "addrIdx %d reg32 0x%x", idx + 1, w1);
  }
}

// Hashes the tables now selected by fcs_table, so equal contents give equal signatures. GLUT words
// are all covered, but PLUT and ALUT contribute just their first and last words, so a change in
// the middle of those leaves the result the same. Phy 0 covers two chains, other phys one.
uint32_t halphy_tpc_device_TableSignature(halphy_phy_handle* phy) {
  const uint32_t fcs = halphy_phy_state[p_of(phy)].fcs_table & 1;
  uint32_t h = 0;
  for (uint32_t c = 0; c < (phy->phy_id == 0 ? 2u : 1u); ++c) {
    for (uint32_t k = 0; k < 2 * HALPHY_TPC_GLUT_ENTRIES; ++k) h = h * 31 + whal_rd(phy->phy_regs + CAL_AUX + CAL_AUX_GLUT[fcs][c] + 4 * k);
    const uint32_t plut = PHY_TPC_PLUT + 0x100 * fcs + 0x200 * c, alut = PHY_TPC_ALUT + 0x40 * fcs + 0x80 * c;
    h = h * 31 + whal_rd(phy->phy_regs + plut);
    h = h * 31 + whal_rd(phy->phy_regs + plut + 4 * (PLUT_WORDS - 1));
    h = h * 31 + whal_rd(phy->phy_regs + alut);
    h = h * 31 + whal_rd(phy->phy_regs + alut + 4 * (ALUT_WORDS - 1));
  }
  return h;
}

// Loads 64 words from table, which must hold 256 bytes. Phy 1 has one chain, so chain 1 is refused
// there.
void halphy_tpc_device_ProgPLUT(halphy_phy_handle* phy, uint32_t, uint32_t chain, const uint8_t* table) {
  if ((phy->phy_id == 1 && chain == 1) || chain > 1) {
    WLAN_ERR("Error: halphy_tpc_device_ProgPLUT: Invalid chain %d for phyId %d....exiting", chain, phy->phy_id);
    return;
  }
  halphy_tpc_ForgetChannelTables(phy->phy_id);
  // Each table takes 0x100 bytes (64 words), with two fcs copies per chain; copy 1 of chain 1
  // therefore starts at PHY_TPC_PLUT + 0x300.
  const uint32_t base = PHY_TPC_PLUT + 0x100 * (halphy_phy_state[p_of(phy)].fcs_table & 1) + 0x200 * chain;
  for (uint32_t k = 0; k < PLUT_WORDS; ++k) {
    const uint8_t* b = table + 4 * k;
    // Packs four table bytes with the lowest index in the lowest bits, independent of the host's
    // byte order.
    const uint32_t w = b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24;
    halphy_tpc_device_RegWrite(phy, base + 4 * k, w);
    if (tpc_dbg_log_flag) WLAN_PRINTF(MSG_LEGACY_HIGH, "%x", w);
  }
}

// Writes 16 words of two entries each, so values and indices must both hold 32 elements. In mode 2
// the words are zero, but debug logging still reads the arrays, so they must be valid in that mode
// too.
void halphy_tpc_device_ProgALUT(halphy_phy_handle* phy, uint32_t, const int16_t* values, const uint8_t* indices,
                                uint32_t chain, uint32_t clpc_mode) {
  if ((phy->phy_id == 1 && chain == 1) || chain > 1) {
    WLAN_ERR("Error: halphy_tpc_device_ProgALUT: Invalid chain %d for phyId %d....exiting", chain, phy->phy_id);
    return;
  }
  halphy_tpc_ForgetChannelTables(phy->phy_id);
  // A copy takes 0x40 bytes (16 words), and the two fcs copies make the chain step 0x80.
  const uint32_t base = PHY_TPC_ALUT + 0x40 * (halphy_phy_state[p_of(phy)].fcs_table & 1) + 0x80 * chain;
  for (uint32_t k = 0; k < ALUT_WORDS; ++k) {
    uint32_t w = 0;
    // Each entry is 8 bits of value and 5 bits of index, the second starting at bit 13. Values 5
    // and -1 with indices 3 and 4 pack to 0x9fe305.
    if (clpc_mode != 2)
      w = ((uint32_t)values[2 * k] & 0xff) | (indices[2 * k] & 31u) << 8 | ((uint32_t)values[2 * k + 1] & 0xff) << 13 |
          (indices[2 * k + 1] & 31u) << 21;
    halphy_tpc_device_RegWrite(phy, base + 4 * k, w);
    if (tpc_dbg_log_flag) {
      WLAN_PRINTF(MSG_LEGACY_HIGH, "%d %d", values[2 * k], indices[2 * k]);
      WLAN_PRINTF(MSG_LEGACY_HIGH, "%d %d", values[2 * k + 1], indices[2 * k + 1]);
    }
  }
}

// Looks up the band's gain table and returns the top three bits of the word through out, which may
// be null. The index wraps at 32, and the return value is 1 in every case.
uint32_t halphy_tpc_device_GetGainPaCfg(halphy_phy_handle* phy, uint32_t is2g, uint32_t gain, uint8_t* out) {
  const uint32_t w = whal_rd(phy->phy_regs + ((is2g ? PHY_TPC_GAIN_TABLE_2G : PHY_TPC_GAIN_TABLE) + 4 * (gain & 31)));
  if (out) *out = (uint8_t)(w >> 29);
  if (tpc_dbg_log_flag) WLAN_PRINTF(MSG_LEGACY_HIGH, "GetGainPaCfg: gain %d paCfg %d", gain, w >> 29);
  return 1;
}

// ---- detector DC offset and PDADC capture ---------------------------------------------

void halphy_tpc_device_ResetPdadcDcOffset(halphy_phy_handle* phy) {
  bit(phy, PHY_TPC_2, 27, 0);
  halphy_tpc_device_RegWriteField(phy, PHY_TPC_PDET_DC, 24, 8, 0);
  halphy_tpc_device_RegWriteField(phy, PHY_TPC_PDET_DC + PHY_CHAIN1_DELTA, 24, 8, 0);
  bit(phy, PHY_TPC_CAPTURE, 11, 1);
}
// Captures the detector output and stores its low byte as the DC offset of each chain. The reset
// comes first so that the previous offsets are zero during the new capture.
void halphy_tpc_device_CalPdadcDcOffset(halphy_phy_handle* phy) {
  halphy_tpc_device_ResetPdadcDcOffset(phy);
  // Keeps bit 9, sets the low field and clears the rest. The guard is asked first so that the
  // refused-read value is not merged into the register.
  if (whal_reg_access_allowed()) halphy_tpc_device_RegWrite(phy, PHY_TPC_PDET_SETUP, 
                                                             (whal_rd(phy->phy_regs + PHY_TPC_PDET_SETUP) & PHY_TPC_PDET_SETUP_BIT9.mask()) |
                                                                 PHY_TPC_PDET_SETUP_LOW.mask());
  bit(phy, PHY_TPC_PDET_SETUP, 9, 1);
  capture_pulse(phy);
  (void)whal_rd(phy->phy_regs + PHY_TPC_CAPTURE_READ);
  // Lowers both trigger bits that capture_pulse left high, before the captured values are copied.
  bit(phy, PHY_TPC_CAPTURE, 28, 0);
  bit(phy, PHY_TPC_CTRL, 29, 0);
  for (uint32_t c = 0; c < 2; ++c)
    halphy_tpc_device_RegWriteField(phy, PHY_TPC_PDET_DC + chain_off(c), 24, 8, whal_rd(phy->phy_regs + PHY_TPC_FB_12 + chain_off(c)) & 0xff);
}
// Nothing is programmed here; the call just insists on a chain count of 2.
void halphy_tpc_device_SetDcOffsetCancellationGain(halphy_phy_handle*, uint32_t chains) {
  if (chains != 2) kelvra_tpc_assert_fail(__func__, ASSERT_DC_GAIN);
}
void halphy_tpc_device_PdadcRead(halphy_phy_handle* phy, uint8_t out[2], uint32_t chains) {
  if (chains != 2) kelvra_tpc_assert_fail(__func__, ASSERT_PDADC_READ);
  halphy_tpc_device_RegWriteField(phy, PHY_TPC_PDET_SETUP, 4, 5, 0x1f);
  // This capture's result is not read: read_pdadc triggers another one, and out comes from that.
  capture_pulse(phy);
  read_pdadc(phy, out);
}
void halphy_tpc_device_GetPdetPdadc(halphy_phy_handle* phy, uint32_t, uint8_t out[2], uint32_t chains) {
  if (chains != 2) kelvra_tpc_assert_fail(__func__, ASSERT_PDET);
  halphy_tpc_device_RegWriteField(phy, PHY_TPC_PDET_SETUP, 4, 5, 0x1f);
  capture_pulse(phy);
  read_pdadc(phy, out);
}

// ---- TPC calibration and forced gain ------------------------------------------------------

uint32_t halphy_tpc_device_GetRfsubForFreq(uint32_t mhz, uint32_t* rfsub) {
  // Rejects 0, which an unset channel would give, as well as frequencies above 6000 MHz. On any
  // failure *rfsub keeps its old value.
  if (mhz < 1 || mhz > 6000) return 0;
  uint32_t band = 0, dfs = 0, r = CALDB_NOT_FOUND;
  halphy_caldb_FindRfsubSel0(0, (uint16_t)mhz, &r, &band, &dfs);
  if (r > CLPC_RFSUB_MAX) return 0;
  *rfsub = r;
  return 1;
}

// Decides for each chain whether to measure the detector or reuse the stored result, then takes
// the transmitter out of forced gain and stops the RF loop. The closing steps run even if neither
// mask has a chain in it.
void halphy_tpc_device_TpcCalOnChannel(halphy_phy_handle* phy, uint32_t) {
  const uint32_t p = p_of(phy);
  const halphy_channel& ch = halphy_phy_state[p].cur_chan;
  const uint32_t is2g = is_2g_mode(ch.phy_mode);
  if (halphy_bdf_GetModalCfgMode(is2g) >> 1 & 1) {
    bit(phy, PHY_TPC_CTRL, 19, 1);
    halphy_tpc_device_RegWriteField(phy, PHY_TPC_CTRL, 16, 3, 7);
    halphy_tpc_device_RegWriteField(phy, PHY_TPC_CTRL, 13, 3, 0);
    halphy_tpc_device_RegWriteField(phy, PHY_TPC_CTRL, 0, 6, 31);
  }
  const uint32_t bw = halphy_caldb_BwClass(ch.phy_mode);
  uint32_t rfsub = CALDB_NOT_FOUND, band = 0, dfs = 0;
  // Uses the bandwidth class of the channel, whereas GetRfsubForFreq passes 0, so the detector
  // data and the CLPC error of one channel are looked up with different arguments.
  halphy_caldb_FindRfsubSel0(bw, ch.band_center_freq1, &rfsub, &band, &dfs);
  if (rfsub > CLPC_RFSUB_MAX) {
    WLAN_MSG(MSG_LEGACY_HIGH, "TpcCalOnChannel: rfsub %d out of range, using 0", rfsub);
    rfsub = 0;
  }
  const uint32_t tx = tx_mask_of(p) & 3;
  uint32_t measure = 0, restore = 0;
  const uint32_t hw = halphy_phy_list.hw_mode;
  // Stored results are bypassed in calling context 0, and in FTM mode when feature bit 31 is clear
  // and the hardware mode is neither 1 nor 2.
  if (halphy_cal_calling_context == 0 ||
      (plat_get_driver_mode() == PLAT_DRIVER_MODE_FTM && !(halphy_bdf_GetCalFeatureFlags(0) >> 31 & 1) && hw != 1 &&
       hw != 2)) {
    measure = tx;
    WLAN_MSG(MSG_LEGACY_MED, "TpcCalOnChannel: measuring every transmit chain 0x%x", tx);
  } else {
    for (uint32_t c = 0; c < 2; ++c) {
      if (!(tx >> c & 1)) continue;
      // Status 1 restores and 0 measures; with any other status the chain is left alone.
      const uint32_t st = halphy_get_caldb_clpc_error_status(rfsub, c);
      if (st == 1) restore |= 1u << c;
      else if (st == 0) measure |= 1u << c;
    }
  }
  uint8_t* rec = clpc_rec(rfsub);
  if (measure) {
    WLAN_MSG(MSG_LEGACY_MED, "TpcCalOnChannel: measure mask 0x%x", measure);
    if (auto op3 = rf_tpc().enable_hw_pdet_cal) op3(measure);
    for (uint32_t c = 0; c < 2; ++c) {
      if (!(measure >> c & 1)) continue;
      // Status stays 0 unless a result was read and stored, so a failed measurement is tried again
      // on a later call instead of being restored.
      uint32_t st = 0;
      uint32_t result = 0;
      if (auto op4 = rf_tpc().read_pdet_cal_result; op4 && rec && op4(c, &result)) {
        memcpy(rec + PDET_VAL_OFF + 4 * c, &result, sizeof result);
        st = 1;
      }
      if (rec) memcpy(rec + 32 * c, &st, sizeof st);
      WLAN_MSG(MSG_LEGACY_MED, "TpcCalOnChannel: chain %d status %d rfsub %d bw %d", c, st, rfsub, bw);
    }
  }
  if (restore) {
    uint32_t saved[2] = {};
    // Copies both chains' values, while the restore mask tells the callback which of them apply.
    if (rec) memcpy(saved, rec + PDET_VAL_OFF, sizeof saved);
    if (auto op5 = rf_tpc().apply_pdet_cal_result; op5 && rec) op5(restore, saved);
    WLAN_MSG(MSG_LEGACY_MED, "TpcCalOnChannel: restored mask 0x%x", restore);
  }
  // Enable is 0 here, so the gain arguments are irrelevant and forcing is simply switched off.
  halphy_tpc_SetForcedTxGain(phy, tx, 0, 0, 0, 0);
  if (halphy_rfa_config_device_GetChipId() == RFA_CHIP_4019) bit(phy, PHY_TPC_CTRL, 9, 0);
  if (auto op2 = rf_tpc().stop_loop) op2();
}

// Bits 6 and 7 switch forcing on or off; the gain fields are written just for enabled chains in
// chain_mask. Disabling leaves the old field values in place. The return value is chain_mask
// unchanged.
uint32_t halphy_tpc_device_SetForcedTxGain(halphy_phy_handle* phy, uint32_t chain_mask, uint32_t gain,
                                           uint32_t dac_gain, uint32_t pa_cfg, uint32_t enable) {
  bit(phy, PHY_TPC_CTRL, 6, enable);
  bit(phy, PHY_TPC_CTRL, 7, enable);
  bit(phy, PHY_TPC_CTRL, 8, 0);
  if (enable) {
    for (uint32_t c = 0; c < 2; ++c) {
      if (!(chain_mask >> c & 1)) continue;
      halphy_tpc_device_RegWrite(phy, PHY_TPC_GAIN_OVERRIDE + chain_off(c), 0);
      halphy_tpc_device_RegWriteField(phy, PHY_TPC_FORCED_GAIN + chain_off(c), 10, 5, gain);
      halphy_tpc_device_RegWriteField(phy, PHY_TPC_FORCED_GAIN + chain_off(c), 15, 8, dac_gain);
      halphy_tpc_device_RegWriteField(phy, PHY_TPC_FORCED_GAIN + chain_off(c), 23, 3, pa_cfg);
    }
    if (halphy_rfa_config_device_GetChipId() == RFA_CHIP_4019) bit(phy, PHY_TPC_CTRL, 31, 1);
  }
  return chain_mask;
}

// ---- gain miss ---------------------------------------------------------------------------

void halphy_tpc_device_SetGainMissHold(halphy_phy_handle* phy, uint32_t on) {
  bit(phy, PHY_TPC_17, 30, on);
  bit(phy, PHY_TPC_17, 28, !on);
  bit(phy, PHY_TPC_17, 19, !on);
  bit(phy, PHY_TPC_17, 18, 1);
  halphy_tpc_device_RegWrite(phy, PHY_TPC_TWO_WAY, 0);
  set_clpc_state(halphy_tpc_clpc[p_of(phy)], 0);
  if (!on) {
    halphy_tpc_gain_miss_hold = 0;
    WLAN_PRINTF(MSG_LEGACY_MED, "TPC: gain-miss hold released on phy %d", phy->phy_id);
  }
}

// A hold lasts until the next call: it is released first, then the counters are judged afresh and
// may start a new one. The release must come first because it clears the flag set below.
void halphy_tpc_device_CheckGainMiss(halphy_phy_handle* phy) {
  if (halphy_tpc_gain_miss_hold == 1) halphy_tpc_device_SetGainMissHold(phy, 0);
  const uint32_t tx = tx_mask_of(p_of(phy));
  uint32_t cnt[2][3] = {};
  bool over = false;
  for (uint32_t c = 0; c < 2; ++c) {
    if (!(tx >> c & 1)) continue;
    const uint32_t w = whal_rd(phy->phy_regs + PHY_TPC_STAT_1 + chain_off(c));
    for (uint32_t k = 0; k < 3; ++k) {
      // Three 8-bit counters share the word. 0x000b0302 gives 2, 3 and 11, and 11 exceeds the
      // limit of 10.
      cnt[c][k] = w >> (8 * k) & 0xff;
      if (cnt[c][k] > GAIN_MISS_LIMIT) over = true;
    }
  }
  if (!over) return;
  halphy_tpc_gain_miss_hold = 1;
  WLAN_PRINTF(MSG_LEGACY_HIGH, "TPC: gain miss on phy %d: %d %d %d / %d %d %d", phy->phy_id, cnt[0][0], cnt[0][1],
           cnt[0][2], cnt[1][0], cnt[1][1], cnt[1][2]);
  halphy_tpc_device_SetGainMissHold(phy, 1);
}

// ---- the per-packet decision ---------------------------------------------------------------

void halphy_tpc_device_GetPktClpcCfg(halphy_phy_handle* phy, uint32_t* pkt_mask, uint32_t* clpc_en, int32_t tpc,
                                     uint32_t rate_class) {
  const uint32_t p = p_of(phy);
  halphy_tpc_clpc_state& s = halphy_tpc_clpc[p];
  const halphy_channel& ch = halphy_phy_state[p].cur_chan;
  // The phy's own transmit mask: packets are not sent in calibration mode,
  // where the reset's masks would take the band's chains.
  const uint32_t tx = halphy_phy_state[p].tx_chainmask & 3;
  // The board byte wins if nonzero; otherwise the default is 20 on the 4007 and 0 elsewhere. The
  // limits of active chains can then raise it.
  int32_t max_gtx = b8(BRD_GTX_MAX) ? b8(BRD_GTX_MAX) : halphy_rfa_config_device_GetChipId() == RFA_CHIP_4007 ? 20 : 0;
  for (uint32_t c = 0; c < 2; ++c)
    if ((tx >> c & 1) && halphy_tpc_gtx_max_pwr[p][c] > max_gtx) max_gtx = halphy_tpc_gtx_max_pwr[p][c];
  ++halphy_tpc_pkt_count;
  *clpc_en = 1;
  const uint32_t is2g = is_2g_mode(ch.phy_mode);
  const uint32_t mode = halphy_tpc_device_GetClpcMode(p, ch.phy_mode);
  if (tpc_dbg_log_flag)
    WLAN_PRINTF(MSG_LEGACY_HIGH,
             "TPC_DBG:: pkt_count = %d, bmode %d, clpcmode = %d, halphyGtxIsEnable(bmode) = %d, (tpc < maxGtxPwr) = %d",
             halphy_tpc_pkt_count, is2g, mode, gtx_cfg(is2g), tpc < max_gtx);
  // Low-power packets go out without CLPC and return before the status poll, so they add no
  // events. With a limit of 20 and rate class 2 the threshold is 32: tpc 31 returns here, 32 goes
  // on.
  if (mode == 0 && gtx_cfg(is2g) != 0 && tpc < max_gtx + (rate_class > 3 ? 0 : 12)) {
    *clpc_en = 0;
    return;
  }
  if (clpc_state(s) != STATE_SETTLED) {
    const uint32_t w = whal_rd(phy->phy_regs + PHY_TPC_TWO_WAY);
    // A refused read is stored as 3, which is not the settled value, so polling goes on with the
    // next packet.
    set_clpc_state(s, (uint8_t)(whal_reg_access_allowed() ? (w & 3) : 3));
    for (uint32_t c = 0; c < 2; ++c) {
      if (!(tx >> c & 1)) continue;
      const uint32_t st = whal_rd(phy->phy_regs + PHY_TPC_STAT_5 + chain_off(c));
      const bool valid = st >> 18 & 1;
      const uint8_t wsi = (uint8_t)(st >> 10);
      const int16_t err = (int16_t)sext10(st);
      if (tpc_dbg_log_flag)
        WLAN_PRINTF(MSG_LEGACY_HIGH, "TPC_DBG:: chain %d valid %d wsi %d err %d state %d", c, valid, wsi, err, clpc_state(s));
      // Counts a reading marked valid, or a nonzero power reading when it or the error differs
      // from the last one. A repeated, unmarked reading is therefore not counted twice.
      if (valid || (wsi != 0 && (wsi != s.conv[c].wsi || err != s.conv[c].err))) ++s.conv[c].events;
      s.conv[c].wsi = wsi;
      s.conv[c].err = err;
    }
    if (clpc_state(s) == STATE_SETTLED) {
      WLAN_PRINTF(MSG_LEGACY_MED, "TPC: CLPC settled on phy %d", phy->phy_id);
      for (uint32_t c = 0; c < 2; ++c) {
        if (!(tx >> c & 1)) continue;
        const int8_t ev = (int8_t)s.conv[c].events;
        // Counts from 128 to 255 turn negative as int8_t, so the second test accepts them as well.
        // Eight events pass, seven do not.
        if (ev > (int8_t)CONVERGED_EVENTS || ev < 0) {
          s.converged[c] = 1;
          // SaveClpcErrors compares this frequency with the remembered channel, so errors
          // converged elsewhere are not stored under the wrong rfsub.
          s.conv_mhz[c] = ch.band_center_freq1;
        }
        WLAN_PRINTF(MSG_LEGACY_MED, "TPC: chain %d events %d converged %d", c, s.conv[c].events, s.converged[c]);
      }
    } else if (tx == 3) {
      // While a two-chain phy is still settling, channels with flag bit 3 send on both chains so
      // that both are measured; on other channels the packet goes without CLPC.
      if (ch.flags >> 3 & 1) *pkt_mask = 3;
      else *clpc_en = 0;
    }
  }
  // After settling, a two-chain phy uses CLPC just for packets sent on both chains; mask 1 or 2
  // turns it off unless the chip revision exception applies.
  if (clpc_state(s) == STATE_SETTLED && tx == 3 && *pkt_mask != 3 && !rev_320_exception()) *clpc_en = 0;
  if (tpc_dbg_log_flag)
    WLAN_PRINTF(MSG_LEGACY_HIGH, "TPC_DBG:: phyId %d, clpc_en %d, rtrn pktChMask %d, clpcStatus %d, chanChMask %d",
             phy->phy_id, *clpc_en, *pkt_mask, clpc_state(s), tx);
}

// Indexes the table by chains - 1, so 3 chains give 10. A count outside 1 to 4 is logged and
// returns 0, the same as one chain.
uint32_t halphy_tpc_device_GetChainPowerDelta(uint32_t chains) {
  static constexpr uint8_t kDelta[4] = {0, 6, 10, 12};
  if (chains < 1 || chains > 4) {
    WLAN_PRINTF(MSG_LEGACY_HIGH, "Num of Chains: %d is not expected argument", chains);
    return 0;
  }
  return kDelta[chains - 1];
}

// ---- CLPC off and on, stored errors ----------------------------------------------------------

void halphy_tpc_device_SetClpcErrCommon(halphy_phy_handle* phy, uint32_t on) {
  bit(phy, PHY_TPC_17, 18, on);
  bit(phy, PHY_TPC_17, 19, on);
}

// Resets the convergence history of the chains in chain_mask and leaves the others untouched.
void halphy_tpc_device_ClearClpcCounters(halphy_phy_handle* phy, uint32_t chain_mask) {
  halphy_tpc_clpc_state& s = halphy_tpc_clpc[p_of(phy)];
  for (uint32_t c = 0; c < 2; ++c) {
    if (!(chain_mask >> c & 1)) continue;
    s.conv[c] = {};
    s.converged[c] = 0;
    s.conv_mhz[c] = 0;
  }
}

// Stores the mean GLUT error of each converged chain for the channel in rec. It must run while the
// GLUT still holds that channel's errors. Channels without flag bit 3 or without a usable rfsub
// are skipped.
void halphy_tpc_device_SaveClpcErrors(halphy_phy_handle* phy, const halphy_channel* rec) {
  uint32_t rfsub = 0;
  if (!(rec->flags >> 3 & 1) || !halphy_tpc_device_GetRfsubForFreq(rec->band_center_freq1, &rfsub)) return;
  halphy_tpc_clpc_state& s = halphy_tpc_clpc[p_of(phy)];
  const uint32_t chains = phy->phy_id == 0 ? 2 : 1;
  uint32_t saved = 0;
  for (uint32_t c = 0; c < chains; ++c) {
    // The chain must have converged on this very channel. If the loop was declared settled from
    // the database, polling was skipped and there is nothing new to store.
    if (s.conv_mhz[c] != rec->band_center_freq1 || s.converged[c] != 1) continue;
    int32_t v[SAVE_ENTRIES], sum = 0;
    for (uint32_t k = 0; k < SAVE_ENTRIES; ++k) {
      // Entries are two words long, hence the step of 8 bytes; the error sits in the low ten bits
      // of the first word.
      const uint32_t off = (c ? PHY_TPC_GLUT_CHAIN1 : PHY_TPC_GLUT) + 8 * k;
      v[k] = whal_reg_access_allowed() ? sext10(whal_rd(phy->phy_regs + off)) : (int32_t)SAVE_BLOCKED;
      sum += v[k];
    }
    // Integer division rounds toward zero: a sum of -20 over 7 entries gives -2.
    const int16_t err = (int16_t)(sum / (int32_t)SAVE_ENTRIES);
    set_clpc_error(rfsub, c, err);
    set_clpc_status(rfsub, c, 1);
    WLAN_PRINTF(MSG_LEGACY_MED, "TPC: chain %d CLPC error %d saved for rfsub %d", c, err, rfsub);
    WLAN_PRINTF(MSG_LEGACY_MED, "TPC: %d %d %d %d %d %d %d", v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
    saved |= 1u << c;
  }
  // Clears just the chains that were stored, so the same convergence is not saved a second time.
  halphy_tpc_device_ClearClpcCounters(phy, saved);
}

// Switches the loop off (0) or on (1); for other values just the board override below has an
// effect.
void halphy_tpc_device_ClpcControl(halphy_phy_handle* phy, uint32_t on) {
  const uint32_t p = p_of(phy);
  halphy_tpc_clpc_state& s = halphy_tpc_clpc[p];
  const halphy_channel& ch = halphy_phy_state[p].cur_chan;
  const uint32_t is2g = is_2g_mode(ch.phy_mode);
  if (on == 1 && gtx_cfg(is2g) == 2) {
    halphy_tpc_device_RegWriteField(phy, PHY_TPC_INIT_PWR_CFG, 0, 3, 5);
    halphy_tpc_device_RegWriteField(phy, PHY_TPC_INIT_PWR_CFG, 6, 3, 5);
    halphy_tpc_device_RegWriteField(phy, PHY_TPC_INIT_PWR_CFG, 9, 3, 0);
    halphy_tpc_device_RegWriteField(phy, PHY_TPC_INIT_PWR_CFG, 12, 3, 0);
  }
  // The board can disable CLPC altogether. This returns for both on and off, so errors are not
  // saved and the state byte does not change.
  if (b8(BRD_FLAGS38) >> 1 & 1) {
    bit(phy, PHY_TPC_17, 18, 0);
    return;
  }
  if (on == 0) {
    halphy_tpc_pkt_count = 0;
    // Uses the channel remembered when CLPC was switched on, not cur_chan, which may have moved on
    // since. Saving comes before the restarts and the register resets below.
    halphy_tpc_device_SaveClpcErrors(phy, &s.chan);
    if (auto op7 = rf_tpc().apply_band_temp_cfg) op7(phy, halphy_reset_GetBandTxChainMask(p));
    halphy_reset_device_PulsePhyRestart(phy);
    halphy_reset_device_PulsePhyRestart(phy);
    halphy_tpc_device_RegWriteField(phy, PHY_TPC_INIT_PWR_CFG, 0, 3, 1);
    halphy_tpc_device_SetClpcErrCommon(phy, 0);
    halphy_tpc_device_RegWriteField(phy, PHY_TPC_17, 20, 8, 0x1e);
    return;
  }
  if (on != 1) return;
  const uint32_t tx = tx_mask_of(p) & 3;
  bool settled = false;
  // In FTM mode stored errors are ignored and the loop runs every time.
  if (plat_get_driver_mode() != PLAT_DRIVER_MODE_FTM) {
    uint32_t rfsub = 0;
    if (!(ch.flags >> 3 & 1) || !halphy_tpc_device_GetRfsubForFreq(ch.band_center_freq1, &rfsub)) {
      settled = true;
    } else {
      settled = true;
      // One active chain without status 1 is enough to run the loop again. Stale errors (status 2)
      // therefore trigger a new measurement, although FindClpcError still accepts them.
      for (uint32_t c = 0; c < 2; ++c)
        if ((tx >> c & 1) && clpc_status(rfsub, c) != 1) settled = false;
    }
  }
  if (settled) {
    // Marking the loop settled stops GetPktClpcCfg from polling; the error bits of PHY_TPC_17 are
    // not switched on in this case.
    set_clpc_state(s, STATE_SETTLED);
  } else {
    WLAN_PRINTF(MSG_LEGACY_MED, "TPC: CLPC on for phy %d at %d MHz", phy->phy_id, ch.band_center_freq1);
    halphy_tpc_device_SetClpcErrCommon(phy, 1);
    set_clpc_state(s, 0);
    halphy_tpc_device_ClearClpcCounters(phy, tx);
  }
  halphy_tpc_device_RegWrite(phy, PHY_TPC_TWO_WAY, 0);
  // Kept for the next switch-off, which needs to know the channel these errors belong to.
  s.chan = ch;
}

// In hardware modes 1 and 2 both phys must have settled, whichever handle is passed; otherwise
// just the phy's own state counts.
uint32_t halphy_tpc_device_IsClpcSettled(halphy_phy_handle* phy) {
  const uint32_t hw = halphy_phy_list.hw_mode;
  if (hw == 1 || hw == 2)
    return clpc_state(halphy_tpc_clpc[0]) == STATE_SETTLED && clpc_state(halphy_tpc_clpc[1]) == STATE_SETTLED ? 1 : 0;
  return clpc_state(halphy_tpc_clpc[p_of(phy)]) == STATE_SETTLED ? 1 : 0;
}

// Downgrades valid errors to stale: the value remains available as a starting point, but
// ClpcControl(1) measures again. Entries with status 0 or 2 stay as they are.
void halphy_tpc_device_MarkClpcErrorsStale(halphy_phy_handle* phy, const uint16_t chan_pair[2]) {
  // The removed link channel's centre is the pair's second word.
  uint32_t rfsub = 0;
  if (!phy || !chan_pair || !halphy_tpc_device_GetRfsubForFreq(chan_pair[1], &rfsub)) return;
  const uint32_t tx = tx_mask_of(p_of(phy)) & 3;
  for (uint32_t c = 0; c < 2; ++c)
    if ((tx >> c & 1) && clpc_status(rfsub, c) == 1) set_clpc_status(rfsub, c, 2);
}

// Finds a stored error for a frequency, first in its own rfsub and then in the nearest one of the
// band. A return of 0 means none was found, with *out left at 0.
uint32_t halphy_tpc_device_FindClpcError(halphy_phy_handle*, uint32_t mhz, uint32_t chain, int16_t* out) {
  *out = 0;
  uint32_t rfsub = 0;
  if (chain > 1 || !halphy_tpc_device_GetRfsubForFreq(mhz, &rfsub)) return 0;
  auto usable = [&](uint32_t r) {
    const uint32_t st = clpc_status(r, chain);
    return st == 1 || st == 2;
  };
  if (usable(rfsub)) {
    *out = clpc_error(rfsub, chain);
    WLAN_PRINTF(MSG_LEGACY_MED, "TPC: chain %d CLPC error %d of rfsub %d", chain, *out, rfsub);
    return 1;
  }
  uint8_t first = 0, last = 0;
  halphy_caldb_GetRfsubRange(is_2g_mhz(mhz), 0, &first, &last);
  // Guards the unsigned subtractions below and keeps the search inside the database records.
  if (last < first || rfsub < first || rfsub > last || last > CLPC_RFSUB_MAX) return 0;
  // Distance to the farther band edge. With first 4, last 9 and rfsub 6 it is 3, and the search
  // order is 5, 7, 4, 8, 9: nearest first, and the lower one on a tie.
  const uint32_t span = rfsub - first > last - rfsub ? rfsub - first : last - rfsub;
  for (uint32_t d = 1; d <= span; ++d) {
    const uint32_t cand[2] = {rfsub - d, rfsub + d};
    // rfsub - d may wrap below zero; such a candidate fails this test and is not looked up.
    const bool ok[2] = {rfsub >= first + d, rfsub + d <= last};
    for (uint32_t i = 0; i < 2; ++i) {
      if (!ok[i] || !usable(cand[i])) continue;
      *out = clpc_error(cand[i], chain);
      WLAN_PRINTF(MSG_LEGACY_MED, "TPC: chain %d CLPC error %d of neighbour rfsub %d", chain, *out, cand[i]);
      return 1;
    }
  }
  return 0;
}

// Mode 3 reads each active chain from the PHY, while modes 1 and 2 put a single RF chip reading in
// both slots. The return value is 0 in all cases, so it carries no success information.
uint32_t halphy_tpc_device_GetTxPowerReading(halphy_phy_handle* phy, uint32_t mode, uint8_t out[2]) {
  if (mode == 3) {
    const uint32_t tx = tx_mask_of(p_of(phy)) & 3;
    for (uint32_t c = 0; c < 2; ++c) {
      if (!(tx >> c & 1)) continue;
      for (uint32_t t = 0; t < READ_TRIES; ++t) {
        const uint32_t w = whal_rd(phy->phy_regs + PHY_TPC_STAT_5 + chain_off(c));
        // Needs valid bit 18 and a nonzero power byte: 0x4a000 gives 40. After five failed tries
        // out[c] keeps the caller's value, so initialise it beforehand.
        if ((w >> 18 & 1) && (w >> 10 & 0xff)) {
          out[c] = (uint8_t)(w >> 10);
          break;
        }
        WLAN_PRINTF(MSG_LEGACY_MED, "TPC: chain %d power reading %d not valid (0x%x)", c, t, w);
      }
    }
  } else if (mode == 1 || mode == 2) {
    uint8_t v = 0;
    if (auto op8 = rf_tpc().get_tpc_status) v = (uint8_t)op8();
    out[0] = out[1] = v;
  }
  return 0;
}

// Logs the state of each active chain, the shared registers and the RF command counters. It is not
// purely passive, since it updates wsi_invalid.
void halphy_tpc_device_DumpTpcStatus(halphy_phy_handle* phy) {
  const uint32_t p = p_of(phy);
  const uint32_t tx = tx_mask_of(p) & 3;
  halphy_tpc_clpc_state& s = halphy_tpc_clpc[p];
  WLAN_PRINTF(MSG_LEGACY_HIGH, "TPC_DBG:: phy %d txMask %d hwMode %d pkt %d", phy->phy_id, tx, halphy_phy_list.hw_mode,
           halphy_tpc_pkt_count + 1);
  for (uint32_t c = 0; c < 2; ++c) {
    if (!(tx >> c & 1)) continue;
    const uint32_t s1 = whal_rd(phy->phy_regs + PHY_TPC_STAT_1 + chain_off(c)), s3 = whal_rd(phy->phy_regs + PHY_TPC_STAT_3 + chain_off(c));
    const uint32_t s5 = whal_rd(phy->phy_regs + PHY_TPC_STAT_5 + chain_off(c)), fb = whal_rd(phy->phy_regs + PHY_TPC_FB_12 + chain_off(c));
    // Counts consecutive dumps without a valid power reading. A valid one resets the count, and a
    // word whose low 29 bits are all zero leaves it unchanged.
    if (s5 & 0x1fffffff) s.wsi_invalid[c] = (s5 >> 18 & 1) ? 0 : s.wsi_invalid[c] + 1;
    WLAN_PRINTF(MSG_LEGACY_HIGH, "TPC_DBG:: chain %d GAIN_MISS_LOW %d GAIN_MISS_HIGH %d GAIN_MISS_MID %d", c, s1 & 0xff,
             s1 >> 8 & 0xff, s1 >> 16 & 0xff);
    WLAN_PRINTF(MSG_LEGACY_HIGH, "TPC_DBG:: LATEST_DAC_GAIN %d LATEST_CLPC_ERR %d LATEST_GLUT_SET %d MEAS_PWR_OUT %d",
             s3 & 0xff, sext10(s3 >> 8), s3 >> 18 & 7, s3 >> 21 & 0x1ff);
    WLAN_PRINTF(MSG_LEGACY_HIGH,
             "TPC_DBG:: LATEST_ACCUMULATED_CLPC_ERR %d LATEST_WSI_PWR %d LATEST_WSI_PWR_VALID %d invalid %d",
             sext10(s5), s5 >> 10 & 0xff, s5 >> 18 & 1, s.wsi_invalid[c]);
    WLAN_PRINTF(MSG_LEGACY_HIGH, "TPC_DBG:: PDACC_AVG_OUT %d LATEST_DC_VALUE %d FULL_PKT_AVG_OUT %d", fb & 0xff,
             fb >> 8 & 0x1ff, fb >> 17 & 0xff);
  }
  WLAN_PRINTF(MSG_LEGACY_HIGH, "TPC_DBG:: CAL_AUX 0x%x PHY_TPC_2 0x%x PHY_TPC_STAT_4 0x%x TPC_20 0x%x PHY_TPC_17 0x%x", whal_rd(phy->phy_regs + CAL_AUX),
           whal_rd(phy->phy_regs + PHY_TPC_2), whal_rd(phy->phy_regs + PHY_TPC_STAT_4), whal_rd(phy->phy_regs + PHY_TPC_20), whal_rd(phy->phy_regs + PHY_TPC_17));
  const uint32_t init = whal_rd(phy->phy_regs + PHY_TPC_INIT_PWR_CFG);
  (void)whal_rd(phy->phy_regs + PHY_TPC_INIT_PWR_CFG);
  (void)whal_rd(phy->phy_regs + PHY_TPC_INIT_PWR_CFG);
  WLAN_PRINTF(MSG_LEGACY_HIGH, "TPC_DBG:: PHY_TPC_INIT_PWR_CFG 0x%x TPC_TWO_WAY_CONTROLS 0x%x PHY_TABLE_SEL 0x%x", init,
           whal_rd(phy->phy_regs + PHY_TPC_TWO_WAY), whal_rd(phy->phy_regs + PHY_TABLE_SEL));
  for (uint32_t c = 0; c < 2; ++c) {
    if (!(tx >> c & 1)) continue;
    const uint32_t o = c ? RF_BUS_CH1 - RF_BUS_CH0 : 0u;
    // RF registers are reached by absolute address rather than through phy_regs, so the guard is
    // asked for each one. The counter is the low half of the word.
    const uint32_t a = whal_reg_access_allowed() ? whal_reg_read(RF_CMD_TXGAIN + o) & 0xffff : WHAL_REG_BLOCKED_READ & 0xffff;
    const uint32_t b = whal_reg_access_allowed() ? whal_reg_read(RF_CMD_TPCSTOP + o) & 0xffff : WHAL_REG_BLOCKED_READ & 0xffff;
    const uint32_t d = whal_reg_access_allowed() ? whal_reg_read(RF_CMD_TPCRB + o) & 0xffff : WHAL_REG_BLOCKED_READ & 0xffff;
    WLAN_PRINTF(MSG_LEGACY_HIGH, "TPC_DBG:: chain %d CMD_COUNT_TXGAIN %d CMD_COUNT_TPCSTOP %d CMD_COUNT_TPCRB %d", c, a,
             b, d);
  }
  if (auto op9 = rf_tpc().log_tpc_status) op9(tx);
}
