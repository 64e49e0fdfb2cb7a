// Transmit power control from the board data: the per-channel set-up the
// reset runs after a channel is programmed, and the two CLPC timers.
//
// Per phy and transmit chain the hardware has three look-up tables:
//   - GLUT: eight {power, DAC gain, gain index, PA configuration} entries
//     from the board's GLUT record of the nearest calibration pier, with
//     the stored (or the board's default) closed-loop error;
//   - PLUT: 256 detector codes to power, interpolated linearly in
//     20 x log10 of the code between the power-detector record's pairs,
//     the record itself interpolated between the two piers around the
//     channel and moved by the chain's one-point offset;
//   - ALUT: 32 bins of target power to a gain index and a residual, from
//     the board's gain steps.
// Board data that the tables index (entry counts, pier counts, gain-index
// steps) is bounded here to the records it may reach.
#include "halphy/halphy_tpc.h"

#include <string.h>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/halphy_bdf.h"
#include "halphy/halphy_regs.h"
#include "halphy/halphy_rfa.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_timer.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "rfa/rfa_api.h"

CMNOS_ASSERT_FILE("halphy_bdf_tpc");

// The initialisers are positional, so their order must match the member order of
// halphy_tpc_board_ops_t. Callers reach these functions through g_halphy_tpc_board_ops, which
// halphy_tpc_Install sets.
WLAN_DATA const halphy_tpc_board_ops_t halphy_tpc_board_ops = {
    halphy_tpc_device_BuildPdadcPowerTable, halphy_tpc_device_BuildALUT,
    halphy_tpc_device_GlutUpdate,           halphy_tpc_device_GetOnePointTpcOffset,
    halphy_tpc_device_SetPowerCalTable,     halphy_tpc_device_IsGainMissCheckEnabled,
    halphy_tpc_device_SetChannelTpc,
};
WLAN_BSS const halphy_tpc_board_ops_t* g_halphy_tpc_board_ops;
WLAN_BSS const halphy_tpc_chip_ops_t* g_halphy_tpc_chip_ops;
WLAN_BSS uint32_t tpc_dbg_log_flag;
// Per phy and chain, written by GlutUpdate. With no gain-index mask it holds the board's limit or
// the default 20; with a mask it holds the largest (power >> 2) + 6 among the GLUT entries whose
// gain index is in the mask.
WLAN_BSS uint16_t halphy_tpc_gtx_max_pwr[HALPHY_MAX_PHYS][2];
// Indexed by band, with 1 for 2 GHz and 0 for 5 GHz. BuildALUT refreshes the band's element on
// each run.
WLAN_BSS int8_t halphy_tpc_alut_offset[2];
// Kept across calls of dpd_training_freq, which returns it whenever the current record supplies no
// new word. Zero means that no training frequency has been read yet.
WLAN_BSS uint16_t halphy_tpc_last_dpd_freq;
WLAN_BSS uint32_t halphy_tpc_last_dpd_word;
// Guards against arming twice: StartTimers skips a timer whose flag is set, and StopTimers skips
// one whose flag is clear. The timer callbacks leave the flags alone.
WLAN_BSS uint8_t halphy_tpc_timer_running[HALPHY_MAX_PHYS][2];

namespace {

WLAN_BSS cmnos_timer tpc_timer[HALPHY_MAX_PHYS][2];

// The board offsets in this enum are byte positions in the board data image and are read through
// b8 and b16. MODES_5G is a bit mask indexed by phy_mode, so modes 0, 4, 6, 8, 9, 10, 14 and 15
// count as 5 GHz.
enum : uint32_t {
  MODES_5G = 0xc751,
  TIMER_CLPC = 0,
  TIMER_GAIN_MISS = 1,
  CLPC_PERIOD_US = 50000,
  GAIN_MISS_PERIOD_US = 5000000,
  ONE_POINT_ASSERT_LINE = 237,
  // board offsets
  PHY_SECTION = 1040,
  PHY_SECTION_BYTES = 144,
  PHY_FLAGS = 10,
  PHY_CLPC_NIBBLE = 64,
  BRD_FLAGS36 = 36,
  BRD_FLAGS37 = 37,
  BRD_FLAGS39 = 39,
  BRD_GTX_MAX = 493,
  GTX_MAX_DEFAULT = 20,
  MODAL_2G = 1824,
  MODAL_5G = 2080,
  RF_CHIP_4001 = 0x4001,
  REV_MASK = 0xff0,
  REV_320 = 0x320,
  CHIP_ID_4019_MAX_DG = 48,
  MAX_DG = 80,
  MINDG_NONE = 0x80,
  CLPC_ERR_DEFAULT = 128,
  DAC_REF_DEFAULT = 8,
  ALUT_ALT_TABLE = 16,
  ALUT_LAST_INDEX = 31,
  GAIN_INDEXES = 16,
  GAIN_STEPS = 15,
};

// The band's board constants.
struct band_cfg {
  // Most members are byte offsets into the board image; n_piers, n_otp and otp_row are counts. The
  // pier list, the GLUT records and the detector records run parallel, so one pier index selects
  // the matching entry in all three.
  uint32_t piers, n_piers, glut_recs, pdet_recs, otp_piers, n_otp, otp_off, otp_row, min_mag;
  uint32_t ref_pdet, gain_steps, alut_off, hi_idx, cal_val, enables, dac_ref, gtx_mask, n_entries, modal;
};
// The initialisers follow the member order of band_cfg. The regions adjoin: 14 GLUT records of 40
// bytes from 4456 end at 5016, where the detector records begin.
constexpr band_cfg kBand2g = {4440, 14, 4456, 5016, 5576, 4, 5580, 4, 5588, 9512, 9522,
                              9537, 9538, 9540, 9541, 9542, 10188, 10231, MODAL_2G};
constexpr band_cfg kBand5g = {6136, 32, 6168, 7448, 8728, 8, 8736, 8, 8752, 9680, 9690,
                              9705, 9706, 9708, 9709, 9710, 10192, 10232, MODAL_5G};
const band_cfg& band(uint32_t is2g) { return is2g ? kBand2g : kBand5g; }

// A missing image or an offset past its end reads as 0, so the code below treats absent board data
// as cleared flags and zero values instead of checking each access.
uint8_t b8(uint32_t off) {
  const uint8_t* img = halphy_bdf_image();
  return img && off < HALPHY_BOARD_DATA_BYTES ? img[off] : 0;
}
uint16_t b16(uint32_t off) { return (uint16_t)(b8(off) | b8(off + 1) << 8); }
// Returns a whole record or the shared zero record, never a partial one, so callers may index all
// HALPHY_TPC_REC_BYTES bytes. The pointer leads into the board image and is read-only.
const uint8_t* brec(uint32_t off) {
  static const uint8_t kZero[HALPHY_TPC_REC_BYTES] = {};
  const uint8_t* img = halphy_bdf_image();
  return img && off + HALPHY_TPC_REC_BYTES <= HALPHY_BOARD_DATA_BYTES ? img + off : kZero;
}
uint8_t phy_byte(uint32_t phy_id, uint32_t n) { return b8(PHY_SECTION + PHY_SECTION_BYTES * phy_id + n); }

// The range test keeps the shift below 32 bits. Modes of 32 and up, like those missing from the
// mask, are taken as 2.4 GHz.
bool mode_is_2g(uint32_t mode) { return !(mode < 32 && (MODES_5G >> mode & 1)); }
uint32_t chain_count(const halphy_phy_handle* phy) { return phy->phy_id == 0 ? 2 : 1; }
uint32_t pid(const halphy_phy_handle* phy) { return phy->phy_id % HALPHY_MAX_PHYS; }
const uint8_t* L = halphy_tpc_LogTable;

// The list ends at the first HALPHY_TPC_PIER_END byte or at max, whichever comes first, so a list
// without an end marker still stays inside its region.
uint32_t pier_count(uint32_t off, uint32_t max) {
  uint32_t n = 0;
  while (n < max && b8(off + n) != HALPHY_TPC_PIER_END) ++n;
  return n;
}
// Encodes a frequency in the pier lists' unit: 1 MHz steps from 2300, or 5 MHz steps from 4800.
// 2437 gives 137 and 5180 gives 76. The division drops the remainder, so 5183 also gives 76, and
// the cast wraps for frequencies outside the byte's range.
uint32_t chan_byte(uint32_t f, uint32_t is2g) {
  return is2g ? (uint8_t)(f - 2300) : (uint8_t)(((int32_t)f - 4800) / 5);
}
uint32_t seg_freq(const halphy_channel* chan, uint32_t second) {
  return second ? chan->band_center_freq2 : chan->band_center_freq1;
}
// Chains the update handles: chain 1 only for the second segment (none on phy 1).
void chain_range(const halphy_phy_handle* phy, uint32_t second, uint32_t* first, uint32_t* end) {
  *first = second ? 1 : 0;
  *end = second ? (phy->phy_id == 0 ? 2 : 1) : chain_count(phy);
}

void rf_tpc0(uint32_t mode, uint32_t chain_mask) {
  const rf_chip_tpc_ops* o = halphy_rfa_tpc_ops;
  if (o && o->setup) o->setup(mode, chain_mask);
}
void rf_tpc6(void) {
  const rf_chip_tpc_ops* o = halphy_rfa_tpc_ops;
  if (o && o->kick_tpc) o->kick_tpc();
}

}  // namespace

// 160 x log10(x) - 128, rounded, limited to 0..255.
WLAN_DATA const uint8_t halphy_tpc_LogTable[256] = {
    0, 0, 0, 0, 0, 0, 0, 7, 16, 25, 32, 39, 45, 50, 55, 60,
    65, 69, 73, 77, 80, 84, 87, 90, 93, 96, 98, 101, 104, 106, 108, 111,
    113, 115, 117, 119, 121, 123, 125, 127, 128, 130, 132, 133, 135, 137, 138, 140,
    141, 142, 144, 145, 147, 148, 149, 150, 152, 153, 154, 155, 157, 158, 159, 160,
    161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176,
    176, 177, 178, 179, 180, 181, 182, 182, 183, 184, 185, 185, 186, 187, 188, 188,
    189, 190, 191, 191, 192, 193, 193, 194, 195, 195, 196, 197, 197, 198, 199, 199,
    200, 200, 201, 202, 202, 203, 204, 204, 205, 205, 206, 206, 207, 208, 208, 209,
    209, 210, 210, 211, 211, 212, 212, 213, 213, 214, 214, 215, 215, 216, 216, 217,
    217, 218, 218, 219, 219, 220, 220, 221, 221, 222, 222, 222, 223, 223, 224, 224,
    225, 225, 226, 226, 226, 227, 227, 228, 228, 228, 229, 229, 230, 230, 230, 231,
    231, 232, 232, 232, 233, 233, 234, 234, 234, 235, 235, 235, 236, 236, 237, 237,
    237, 238, 238, 238, 239, 239, 239, 240, 240, 241, 241, 241, 242, 242, 242, 243,
    243, 243, 244, 244, 244, 245, 245, 245, 246, 246, 246, 246, 247, 247, 247, 248,
    248, 248, 249, 249, 249, 250, 250, 250, 250, 251, 251, 251, 252, 252, 252, 253,
    253, 253, 253, 254, 254, 254, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,};

// ---- attach, wrappers and timers ------------------------------------------------

void halphy_tpc_Install(void) {
  // Until both pointers are set, the wrappers below do nothing or return a fallback value. Install
  // also binds each timer to its phy handle and clears the running flags, so StartTimers can arm
  // the timers afterwards.
  g_halphy_tpc_board_ops = &halphy_tpc_board_ops;
  g_halphy_tpc_chip_ops = &halphy_tpc_chip_ops;
  for (uint32_t p = 0; p < HALPHY_MAX_PHYS; ++p) {
    halphy_phy_handle* h = &halphy_phy_list.phys[p];
    cmnos_timer_setfn(&tpc_timer[p][TIMER_CLPC], [](cmnos_timer*, void* a) { halphy_tpc_ClpcTimerCb(a); }, h);
    cmnos_timer_setfn(&tpc_timer[p][TIMER_GAIN_MISS], [](cmnos_timer*, void* a) { halphy_tpc_GainMissTimerCb(a); },
                      h);
    halphy_tpc_timer_running[p][TIMER_CLPC] = halphy_tpc_timer_running[p][TIMER_GAIN_MISS] = 0;
  }
}

void halphy_tpc_GetOnePointTpcOffset(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t flags,
                                     uint32_t arg, uint32_t clpc_mode, uint32_t second) {
  const halphy_tpc_board_ops_t* o = g_halphy_tpc_board_ops;
  if (o && o->GetOnePointTpcOffset) o->GetOnePointTpcOffset(phy, chan, flags, arg, 0, clpc_mode, second);
}
void halphy_tpc_TpcCalOnChannel(halphy_phy_handle* phy) {
  const halphy_tpc_chip_ops_t* o = g_halphy_tpc_chip_ops;
  if (o && o->TpcCalOnChannel) o->TpcCalOnChannel(phy, 0);
}
uint32_t halphy_tpc_SetForcedTxGain(halphy_phy_handle* phy, uint32_t chain_mask, uint32_t gain, uint32_t dac_gain,
                                    uint32_t pa_cfg, uint32_t enable) {
  const halphy_tpc_chip_ops_t* o = g_halphy_tpc_chip_ops;
  if (o && o->SetForcedTxGain) return o->SetForcedTxGain(phy, chain_mask, gain, dac_gain, pa_cfg, enable);
  return (uint32_t)(uintptr_t)phy;
}
void halphy_tpc_ProgPLUT(halphy_phy_handle* phy, uint32_t is2g, uint32_t chain, const uint8_t* table) {
  const halphy_tpc_chip_ops_t* o = g_halphy_tpc_chip_ops;
  if (o && o->ProgPLUT) o->ProgPLUT(phy, is2g, chain, table);
}
void halphy_tpc_DevOp20(halphy_phy_handle* phy, uint32_t is2g, const int16_t* values, const uint8_t* indices,
                        uint32_t chain, uint32_t clpc_mode) {
  const halphy_tpc_chip_ops_t* o = g_halphy_tpc_chip_ops;
  if (o && o->ProgALUT) o->ProgALUT(phy, is2g, values, indices, chain, clpc_mode);
}
uint32_t halphy_tpc_DevOp21(halphy_phy_handle* phy, uint32_t is2g, uint32_t gain, uint8_t* out) {
  const halphy_tpc_chip_ops_t* o = g_halphy_tpc_chip_ops;
  return o && o->GetGainPaCfg ? o->GetGainPaCfg(phy, is2g, gain, out) : 0;
}
void halphy_tpc_ClpcControl(halphy_phy_handle* phy, uint32_t on) {
  const halphy_tpc_chip_ops_t* o = g_halphy_tpc_chip_ops;
  if (o && o->ClpcControl) o->ClpcControl(phy, on);
}

// Only phy 0 has running timers. SetChannelTpc calls this at the end of each set-up, and the
// running flag keeps a repeated channel change from restarting a period that is already under way.
void halphy_tpc_StartTimers(halphy_phy_handle* phy) {
  if (!phy || phy->phy_id != 0) return;
  static constexpr uint32_t kPeriod[2] = {CLPC_PERIOD_US, GAIN_MISS_PERIOD_US};
  for (uint32_t t = 0; t < 2; ++t) {
    if (halphy_tpc_timer_running[0][t]) continue;
    halphy_tpc_timer_running[0][t] = 1;
    WLAN_PRINTF(MSG_LEGACY_MED, "TPC: start %s timer of phy %d", t == TIMER_CLPC ? "CLPC" : "gain-miss", phy->phy_id);
    halphy_timer_disarm(&tpc_timer[0][t]);
    halphy_timer_arm(&tpc_timer[0][t], kPeriod[t]);
  }
}
void halphy_tpc_StopTimers(halphy_phy_handle* phy) {
  if (!phy || phy->phy_id != 0) return;
  for (uint32_t t = 0; t < 2; ++t) {
    if (halphy_tpc_timer_running[0][t] != 1) continue;
    halphy_tpc_timer_running[0][t] = 0;
    WLAN_PRINTF(MSG_LEGACY_MED, "TPC: stop %s timer of phy %d", t == TIMER_CLPC ? "CLPC" : "gain-miss", phy->phy_id);
    halphy_timer_disarm(&tpc_timer[0][t]);
  }
}

// A one-shot timer that re-arms itself on each run. When the chip reports the closed loop as
// settled, it kicks the RF side; the period goes on whether or not that happened.
void halphy_tpc_ClpcTimerCb(void* arg) {
  halphy_phy_handle* phy = static_cast<halphy_phy_handle*>(arg);
  const uint32_t p = pid(phy);
  cmnos_timer_disarm(&tpc_timer[p][TIMER_CLPC]);
  const halphy_tpc_chip_ops_t* o = g_halphy_tpc_chip_ops;
  if (o && o->IsClpcSettled && o->IsClpcSettled(phy) == 1) {
    // The kick is left out when three things hold together: this chip id, a revision from 0x320 to
    // 0x32f (the mask drops the low four bits) and bit 4 of board byte 39.
    const bool skip = halphy_rfa_config_device_GetChipId() == RF_CHIP_4001 &&
                      (halphy_rfa_config_device_GetChipRev() & REV_MASK) == REV_320 && (b8(BRD_FLAGS39) >> 4 & 1);
    if (!skip) rf_tpc6();
  }
  cmnos_timer_arm(&tpc_timer[p][TIMER_CLPC], CLPC_PERIOD_US, 0);
}
void halphy_tpc_GainMissTimerCb(void* arg) {
  halphy_phy_handle* phy = static_cast<halphy_phy_handle*>(arg);
  const uint32_t p = pid(phy);
  const halphy_tpc_board_ops_t* b = g_halphy_tpc_board_ops;
  // Returning before the re-arm ends the periodic check. The running flag stays set, so
  // StartTimers arms this timer again only after StopTimers has cleared the flag.
  if (!b || !b->IsGainMissCheckEnabled || b->IsGainMissCheckEnabled() == 0) return;  // off until the next start
  const halphy_tpc_chip_ops_t* o = g_halphy_tpc_chip_ops;
  if (o && o->CheckGainMiss) o->CheckGainMiss(phy);
  cmnos_timer_arm(&tpc_timer[p][TIMER_GAIN_MISS], GAIN_MISS_PERIOD_US, 0);
}

// ---- the per-channel set-up ------------------------------------------------------

uint32_t halphy_tpc_device_GetClpcMode(uint32_t phy_id, uint32_t phy_mode) {
  // One board byte per phy holds both bands: bits 0 to 2 for 2.4 GHz and bits 4 to 6 for 5 GHz.
  const uint8_t byte = phy_byte(phy_id % HALPHY_MAX_PHYS, PHY_CLPC_NIBBLE);
  const uint32_t nib = mode_is_2g(phy_mode) ? (byte & 7) : (byte >> 4 & 7);
  // Maps 4 to mode 0, 3 to mode 2 and the rest to mode 1. A board byte of 0x43 gives mode 2 on 2.4
  // GHz, where the field is 3, and mode 0 on 5 GHz, where it is 4.
  const uint32_t mode = nib == 4 ? 0 : nib == 3 ? 2 : 1;
  if (tpc_dbg_log_flag) WLAN_PRINTF(MSG_LEGACY_HIGH, "halphy_tpc_device_GetClpcMode clpcmode=%d", mode);
  return mode;
}

namespace {
// What a phy's tables were last built from. A set-up that finds the same
// channel, board, temperatures and stored CLPC errors, and the tables in
// the hardware as they were left, does not rebuild them: the fast change
// to the channel a phy is on (and a reset that finds the tables intact)
// then costs no pier interpolation. Padding is zeroed so that keys compare
// with memcmp.
struct tpc_chan_key {
  const uint8_t* board;
  // The checksum is compared along with the image pointer, so different board data loaded at the
  // same address is noticed when its checksum differs.
  uint32_t board_sum;
  uint32_t mhz, c1, c2, phy_mode;
  uint32_t skip_glut, fcs, tx;
  // The centre frequency of the phy's current channel, which is what the stored-error lookup uses.
  // It may differ from c1, the channel being set up, so both are part of the key.
  uint32_t cur_c1;
  int32_t temp[2];
  uint32_t err_found[2];
  int32_t err[2];
};
WLAN_BSS tpc_chan_key tpc_key[HALPHY_MAX_PHYS];
// Signature of the tables taken right after a rebuild. Comparing it with a fresh one shows whether
// the hardware still holds what was written.
WLAN_BSS uint32_t tpc_key_sig[HALPHY_MAX_PHYS];
WLAN_BSS uint8_t tpc_key_valid[HALPHY_MAX_PHYS];
// While this is set, ForgetChannelTables returns early. SetChannelTpc holds it during its own
// table programming, so a forget request raised from within that work has no effect.
WLAN_BSS uint8_t tpc_in_setup;

void make_key(const halphy_phy_handle* phy, const halphy_channel* chan, uint32_t flags, uint32_t tx,
              tpc_chan_key* k) {
  // Besides the padding, this clears the chain 1 elements, which the loop below does not fill on a
  // phy with one chain.
  memset(k, 0, sizeof *k);
  const uint32_t p = pid(phy);
  k->board = halphy_bdf_image();
  k->board_sum = b16(HALPHY_BDF_CHECKSUM_OFFSET);
  k->mhz = chan->mhz;
  k->c1 = chan->band_center_freq1;
  k->c2 = chan->band_center_freq2;
  k->phy_mode = chan->phy_mode;
  k->skip_glut = flags >> 19 & 1;
  k->fcs = halphy_phy_state[p].fcs_table;
  k->tx = tx;
  k->cur_c1 = halphy_phy_state[p].cur_chan.band_center_freq1;
  // The stored errors are looked up with the same arguments GlutUpdate uses, so a changed error
  // changes the key and forces a rebuild. Without the lookup op, both fields stay 0.
  const halphy_tpc_chip_ops_t* o = g_halphy_tpc_chip_ops;
  for (uint32_t c = 0; c < chain_count(phy); ++c) {
    k->temp[c] = halphy_caldb_GetChainTempDelta(c);
    int16_t e = 0;
    if (o && o->FindClpcError)
      k->err_found[c] = o->FindClpcError(const_cast<halphy_phy_handle*>(phy), k->cur_c1, c, &e);
    k->err[c] = e;
  }
}
}  // namespace

// Makes the next SetChannelTpc on this phy rebuild its tables even if the channel and board are
// unchanged.
void halphy_tpc_ForgetChannelTables(uint32_t phy_id) {
  if (tpc_in_setup) return;
  tpc_key_valid[phy_id % HALPHY_MAX_PHYS] = 0;
}
void halphy_tpc_ForgetAllChannelTables(void) {
  for (uint32_t p = 0; p < HALPHY_MAX_PHYS; ++p) tpc_key_valid[p] = 0;
}

// Decides first whether the phy's tables can stay. If not, it runs GlutUpdate and then, after the
// RF and channel configuration, GetOnePointTpcOffset for the PLUT and ALUT. The RF set-up and
// SetChannelConfig run in both cases, because the key covers only the tables.
void halphy_tpc_device_SetChannelTpc(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t flags,
                                     uint32_t arg) {
  if (!phy || !chan) return;
  const halphy_tpc_board_ops_t* b = g_halphy_tpc_board_ops;
  const halphy_tpc_chip_ops_t* o = g_halphy_tpc_chip_ops;
  const uint32_t p = pid(phy);
  const bool two_seg = chan->phy_mode == 14 || chan->phy_mode == 15;
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(p, &tx, &rx);
  tpc_chan_key key;
  make_key(phy, chan, flags, tx, &key);
  // The tests run from cheap to costly: the signature is computed only when a valid key matches
  // byte for byte.
  const bool kept = tpc_key_valid[p] && memcmp(&key, &tpc_key[p], sizeof key) == 0 &&
                    halphy_tpc_device_TableSignature(phy) == tpc_key_sig[p];
  tpc_in_setup = 1;
  uint8_t out2[2] = {}, out1 = 0;
  // The second segment's GLUT pass needs an 80+80-style mode (14 or 15) and fcs_table 0. The
  // one-point pass further down tests the mode alone.
  const bool second = two_seg && halphy_phy_state[p].fcs_table == 0;
  if (kept) {
    // The tables hold this channel's values (errors the hardware
    // accumulated in the GLUT would have changed them): CLPC is switched
    // off and on around them as a rebuild would.
    if (!(flags >> 19 & 1)) halphy_tpc_ClpcControl(phy, 0), halphy_tpc_ClpcControl(phy, 1);
    if (second) halphy_tpc_ClpcControl(phy, 0), halphy_tpc_ClpcControl(phy, 1);
  } else {
    // Bit 19 of flags suppresses the GLUT update of the first segment only; the second segment's
    // update below does not look at it.
    if (!(flags >> 19 & 1) && b && b->GlutUpdate) b->GlutUpdate(phy, chan, flags, out2, &out1, 0);
    if (second) {
      WLAN_PRINTF(MSG_LEGACY_MED, "SetChannelTpc: centre 1 %d centre 2 %d", chan->band_center_freq1,
                  chan->band_center_freq2);
      if (b && b->GlutUpdate) b->GlutUpdate(phy, chan, flags, out2, &out1, 1);
    }
  }
  // The mode is derived from the board on every call and passed on three ways: to the RF set-up,
  // to the channel configuration and to the ALUT programming.
  const uint32_t clpc_mode = halphy_tpc_device_GetClpcMode(p, chan->phy_mode);
  const uint32_t is2g = mode_is_2g(chan->phy_mode);
  rf_tpc0(clpc_mode, tx);
  if (o && o->SetChannelConfig) o->SetChannelConfig(phy, chan->band_center_freq1, tx, is2g, clpc_mode);
  if (!kept && b && b->GetOnePointTpcOffset) {
    b->GetOnePointTpcOffset(phy, chan, flags, arg, 0, clpc_mode, 0);
    if (two_seg) {
      WLAN_PRINTF(MSG_LEGACY_MED, "SetChannelTpc: one-point offset of the second segment %d", chan->band_center_freq2);
      b->GetOnePointTpcOffset(phy, chan, flags, arg, 0, clpc_mode, 1);
    }
  }
  tpc_in_setup = 0;
  // The key dates from before the rebuild, the signature from after it. The entry becomes valid
  // only if both builder ops exist, since otherwise part of the tables was not written and a later
  // call must not keep them.
  if (!kept) {
    tpc_key[p] = key;
    tpc_key_sig[p] = halphy_tpc_device_TableSignature(phy);
    tpc_key_valid[p] = b && b->GlutUpdate && b->GetOnePointTpcOffset;
  }
  halphy_tpc_StartTimers(phy);
}

// Returns 1 with low equal to high when one pier serves (a match, a channel outside the list, or
// an empty list, which yields index 0), and 0 when the channel lies between two. The list must
// ascend. With piers 10, 20 and 30, 25 gives 1 and 2, while 40 gives 2 and 2.
uint32_t halphy_tpc_FindPiers(uint8_t c, const uint8_t* piers, uint32_t n, uint32_t* low, uint32_t* high) {
  if (n == 0 || c <= piers[0]) {
    *low = *high = 0;
    return 1;
  }
  if (c >= piers[n - 1]) {
    *low = *high = n - 1;
    return 1;
  }
  if (n < 2) return 0;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    // The code is above piers[0] at this point, so the first later pier that exceeds it closes the
    // bracket.
    if (piers[i + 1] > c) {
      *low = i;
      *high = i + 1;
      return 0;
    }
    if (piers[i + 1] == c) {
      *low = *high = i + 1;
      return 1;
    }
  }
  return 0;
}

// Inverse of chan_byte for list entries: 137 gives 2437 and 76 gives 5180. The end marker is
// passed through unchanged instead of being turned into a frequency.
uint32_t halphy_tpc_PierToMHz(uint8_t b, uint32_t is2g) {
  if (b == HALPHY_TPC_PIER_END) return HALPHY_TPC_PIER_END;
  return is2g ? b + 2300u : 4800u + 5u * b;
}

namespace {
// The band's pier list copied out of the board data (255-filled past N).
uint32_t load_piers(const band_cfg& bc, uint8_t* piers) {
  // Copies all n_piers bytes but returns only the count before the end marker. The caller's buffer
  // needs 32 bytes, the length of the 5 GHz list.
  const uint32_t n = pier_count(bc.piers, bc.n_piers);
  for (uint32_t i = 0; i < bc.n_piers; ++i) piers[i] = b8(bc.piers + i);
  return n;
}
// The pier of a channel for the GLUT record: at or beyond a pier that pier,
// between two the nearer one (ties to the low one).
uint32_t nearest_pier(uint32_t f, uint32_t is2g, const uint8_t* piers, uint32_t n, uint32_t* low, uint32_t* high) {
  *low = *high = 0;
  if (halphy_tpc_FindPiers((uint8_t)chan_byte(f, is2g), piers, n, low, high)) return *low;
  const uint32_t fl = halphy_tpc_PierToMHz(piers[*low], is2g), fh = halphy_tpc_PierToMHz(piers[*high], is2g);
  // These two tests keep the unsigned differences in the last line from wrapping if f lies outside
  // the bracket. Between 5180 and 5200, 5190 is a tie and takes the low pier, while 5195 takes the
  // high one.
  if (fl >= f) return *low;
  if (f >= fh) return *high;
  return fh - f >= f - fl ? *low : *high;
}
// Picks the board's cold, hot or middle value by chain temperature; a temperature equal to a
// threshold takes the middle one.
int32_t default_clpc_error(uint32_t is2g, uint32_t chain, int32_t temp) {
  const uint32_t m = band(is2g).modal;
  const int32_t t1 = (int16_t)b16(m + 73), t2 = b16(m + 75);
  const uint16_t cold = b16(m + 65 + 2 * chain), hot = b16(m + 69 + 2 * chain), mid = b16(m + 53 + 2 * chain);
  uint16_t v = mid;
  // If the cold and hot values and both thresholds are all zero, the board has no temperature data
  // and the middle value applies throughout.
  if (!(cold == 0 && hot == 0 && t1 == 0 && t2 == 0)) {
    if (temp < t1) v = cold;
    else if (temp > t2) v = hot;
  }
  // A zero in the chosen slot gives 128, even if another slot is filled: with cold 0 and middle
  // 120, a temperature below the first threshold returns 128.
  return v == 0 ? (int32_t)CLPC_ERR_DEFAULT : (int16_t)v;
}
}  // namespace

namespace {
// Board modal configuration modes that train one chain only, and the DPD
// record's word 9 (the training frequency in its low half).
enum : uint32_t { DPD_CFG_CHAIN0 = 2, DPD_CFG_CHAIN1 = 3, DPD_REC_TRAIN_FREQ = 36 };

// The frequency the GLUT is programmed for while the band's predistortion
// tables are kept: the frequency they were trained on, which the DPD record
// of the first chosen chain holds in its word 9 and which is kept across
// channel changes; `f` when there is none or the DPD must be trained anew.
uint32_t dpd_training_freq(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t is2g, uint32_t f) {
  const uint32_t p = pid(phy);
  const halphy_paprd_params* pp = halphy_paprd_GetParamsById(p);
  if (!pp) return f;
  const uint32_t band = halphy_paprd_GetBandFromFreq(chan->band_center_freq1);
  const uint32_t on = band == HALPHY_PAPRD_BAND_2G ? pp->dpdEnable2g : band == HALPHY_PAPRD_BAND_5G ? pp->dpdEnable5g : 0;
  if (!on) return f;
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(p, &tx, &rx);
  const uint32_t cfg = halphy_bdf_GetModalCfgMode(is2g);
  // A chain mask: 1 for chain 0, 2 for chain 1, otherwise the transmit mask in use.
  const uint32_t chosen = cfg == DPD_CFG_CHAIN0 ? 1u : cfg == DPD_CFG_CHAIN1 ? 2u : tx;
  halphy_caldb_SelectEntries(phy, CALDB_TYPE_DPD);
  // Starts as "needs calibration", so a status call that leaves it untouched makes the function
  // fall back to f.
  uint8_t need = CALDB_NEED_CAL;
  halphy_caldb_GetCalNeedStatus(phy, rx | chosen, &need, CALDB_TYPE_DPD);
  if (need == CALDB_NEED_CAL) return f;
  const uint32_t fcs = halphy_phy_state[p].fcs_table;
  // Picks the lowest chosen chain. The value 2 stands for none and fails the range test below,
  // which keeps it from being used as an entry index.
  const uint32_t c = chosen & 1 ? 0u : chosen & 2 ? 1u : 2u;
  if ((need == CALDB_NEED_VALID || need == CALDB_NEED_REUSE) && fcs <= 1 && c <= 1) {
    const uint8_t* rec = halphy_caldb_CurEntry(p, fcs, c, CALDB_TYPE_DPD, 0);
    const uint32_t word = rec ? wlan_get_le32(rec + DPD_REC_TRAIN_FREQ) : 0;
    if (word) {
      halphy_tpc_last_dpd_word = word;
      // The cast keeps the low half of the word: 0x0001143c gives 0x143c, which is 5180 MHz.
      halphy_tpc_last_dpd_freq = (uint16_t)word;
      WLAN_PRINTF(MSG_LEGACY_MED, "GlutUpdate: DPD trained at %d MHz (word 0x%x)", halphy_tpc_last_dpd_freq, word);
    }
  }
  return halphy_tpc_last_dpd_freq ? halphy_tpc_last_dpd_freq : f;
}
}  // namespace

// Programs the eight-entry table of each handled chain from the record of the pier nearest to the
// channel, or to the frequency the predistortion was trained on. CLPC is off from before the first
// table write until after the last one, so each path past that point must reach the closing
// ClpcControl call.
void halphy_tpc_device_GlutUpdate(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t, uint8_t* out2,
                                  uint8_t* out1, uint32_t second) {
  if (!phy || !chan) return;
  const uint32_t p = pid(phy);
  const uint32_t is2g = mode_is_2g(chan->phy_mode);
  const band_cfg& bc = band(is2g);
  uint8_t piers[32];
  const uint32_t n = load_piers(bc, piers);
  uint32_t f = seg_freq(chan, second);
  f = dpd_training_freq(phy, chan, is2g, f);
  halphy_tpc_ClpcControl(phy, 0);
  uint32_t low = 0, high = 0;
  const uint32_t pier = nearest_pier(f, is2g, piers, n, &low, &high);
  if (tpc_dbg_log_flag) WLAN_PRINTF(MSG_LEGACY_HIGH, "GlutUpdate: freq %d pier %d (low %d high %d)", f, pier, low, high);
  const uint8_t* r = brec(bc.glut_recs + HALPHY_TPC_REC_BYTES * pier);
  // The record's layout is 16 bytes of entries per chain, then one DAC gain per chain at 32 and
  // 33, then the three bytes handed back here.
  if (out2) memcpy(out2, r + 34, 2);
  if (out1) *out1 = r[36];
  if (tpc_dbg_log_flag) WLAN_PRINTF(MSG_LEGACY_HIGH, "GlutUpdate: record bytes %d %d", r[34], r[35]);
  uint32_t c0 = 0, c_end = 0;
  chain_range(phy, second, &c0, &c_end);
  const uint32_t max_dg = halphy_rfa_config_device_GetChipId() == RFA_CHIP_4019 ? CHIP_ID_4019_MAX_DG : MAX_DG;
  // Bit n stands for gain index n. A zero enable byte clears the mask, which selects the fixed
  // power limit instead of one derived from the entries.
  const uint32_t gtx_mask = b8(bc.enables) ? b16(bc.gtx_mask) : 0;
  // The board's entry count covers one chain's eight record entries at most.
  uint32_t entries = b8(bc.n_entries);
  if (entries == 0 || entries > HALPHY_TPC_GLUT_ENTRIES) entries = HALPHY_TPC_GLUT_ENTRIES;
  const uint8_t fcs = halphy_phy_state[p].fcs_table & 1;
  const halphy_tpc_chip_ops_t* o = g_halphy_tpc_chip_ops;
  for (uint32_t c = c0; c < c_end; ++c) {
    uint32_t s_addr = CAL_AUX_GLUT[fcs][c];
    if (o && o->ClearGLUT) o->ClearGLUT(phy, s_addr);
    const int32_t temp = halphy_caldb_GetChainTempDelta(c);
    const uint32_t gtx_max = b8(BRD_GTX_MAX) ? b8(BRD_GTX_MAX) : (uint32_t)GTX_MAX_DEFAULT;
    // With a mask the maximum starts at 0 and the entry loop raises it; without one it is final
    // here.
    halphy_tpc_gtx_max_pwr[p][c] = gtx_mask == 0 ? (uint16_t)gtx_max : 0;
    int16_t stored = 0;
    int32_t clpc_err;
    // An error stored for the phy's current channel takes precedence over the board's
    // temperature-dependent default. The lookup uses the current channel in halphy_phy_state, not
    // the chan argument.
    if (o && o->FindClpcError && o->FindClpcError(phy, halphy_phy_state[p].cur_chan.band_center_freq1, c, &stored)) {
      clpc_err = stored;
    } else {
      clpc_err = default_clpc_error(is2g, c, temp);
      WLAN_PRINTF(MSG_LEGACY_MED, "GlutUpdate phyId %d chain %d: got clpcError %d from bdf", p, c, clpc_err);
    }
    const int32_t dac_gain = (int8_t)r[32 + c];
    const int32_t x = (phy_byte(p, PHY_FLAGS) >> 3 & 1) ? b8(bc.dac_ref) : (int32_t)DAC_REF_DEFAULT;
    const int32_t base = dac_gain - x;
    for (uint32_t k = 0; k < entries; ++k) {
      // Each entry is two bytes: the gain index in the upper five bits and the PA configuration in
      // the lower three, then the power. The chip op, when present, may replace the PA
      // configuration.
      const uint8_t g = r[16 * c + 2 * k], pw = r[16 * c + 2 * k + 1];
      const uint32_t gain = g >> 3;
      uint8_t pa = (uint8_t)(g & 7);
      if (!(o && o->GetGainPaCfg)) pa = (uint8_t)(g & 7);
      else halphy_tpc_DevOp21(phy, is2g, gain, &pa);
      if (gtx_mask >> gain & 1) {
        const uint16_t v = (uint16_t)((pw >> 2) + 6);
        if (v > halphy_tpc_gtx_max_pwr[p][c]) halphy_tpc_gtx_max_pwr[p][c] = v;
      }
      // The lower DAC gain limit is where this entry's power meets the next one's. With DAC gain
      // -2, reference 8, power 80 and next power 72 it is -10 - 80 + 72 = -18, passed as the byte
      // 0xee. The last entry, and one followed by a higher power, keep MINDG_NONE.
      uint32_t min_dg = MINDG_NONE;
      if (k + 1 < entries) {
        const uint8_t next = r[16 * c + 2 * (k + 1) + 1];
        if (!(next > pw)) min_dg = (uint8_t)(base - pw + next);
      }
      if (tpc_dbg_log_flag)
        WLAN_PRINTF(MSG_LEGACY_HIGH,
                 "sAddr %x, ch %d, pwr %d, dGain %d, gIdx %x, paCfg %d, minDG %d maxDG %d clpcErr %d", s_addr, c, pw,
                 dac_gain, gain, pa, min_dg, max_dg, clpc_err);
      if (o && o->ProgGLUT) o->ProgGLUT(phy, s_addr, pw, dac_gain, gain, pa, min_dg, max_dg, clpc_err);
      // Advances for each entry, so the address written always corresponds to k.
      s_addr += 8;
    }
  }
  halphy_tpc_ClpcControl(phy, 1);
}

// ---- one-point offset, PLUT and ALUT ------------------------------------------------

namespace {
// Takes the offset of the nearest calibrated pier without interpolating. A tie goes to the upper
// pier, unlike nearest_pier: between 5180 and 5220, 5200 uses 5220. A channel above the list uses
// the last pier, and an empty list gives 0.
int32_t one_point_offset(uint32_t is2g, uint32_t chain, uint32_t f) {
  const band_cfg& bc = band(is2g);
  const uint32_t m = pier_count(bc.otp_piers, bc.n_otp);
  if (m == 0) return 0;
  uint32_t idx = m - 1;
  for (uint32_t i = 0; i < m; ++i) {
    const uint32_t fi = halphy_tpc_PierToMHz(b8(bc.otp_piers + i), is2g);
    if (fi < f) continue;
    if (i == 0) idx = 0;
    else {
      const uint32_t fp = halphy_tpc_PierToMHz(b8(bc.otp_piers + i - 1), is2g);
      idx = f - fp < fi - f ? i - 1 : i;
    }
    break;
  }
  if (is2g && idx > 3) cmnos_assert(cmnos_assert_file_, "halphy_tpc_device_GetOnePointTpcOffset", ONE_POINT_ASSERT_LINE);
  int32_t off = (int8_t)b8(bc.otp_off + bc.otp_row * chain + idx);
  // Offsets smaller than the board's minimum magnitude are dropped: with a minimum of 3, -2
  // becomes 0 and -3 stays. A minimum of 0 turns the filter off.
  const int32_t min_mag = b8(bc.min_mag);
  if (min_mag && (off < 0 ? -off : off) < min_mag) off = 0;
  return off;
}
// Chain c's pairs of the low record moved by the power interpolated at f
// between the low and the high pier.
void interp_record(uint32_t is2g, uint32_t chain, uint32_t f, const uint8_t* piers, uint32_t low, uint32_t high,
                   bool on_pier, uint8_t* d) {
  const band_cfg& bc = band(is2g);
  memset(d, 0, HALPHY_TPC_REC_BYTES);
  const uint8_t* rl = brec(bc.pdet_recs + HALPHY_TPC_REC_BYTES * low) + 20 * chain;
  memcpy(d + 20 * chain, rl, 20);
  if (on_pier) return;
  const uint8_t* rh = brec(bc.pdet_recs + HALPHY_TPC_REC_BYTES * high) + 20 * chain;
  // The low record's second pair is the reference: the loop finds the power the high record gives
  // at this same code, and the difference between the two is what gets interpolated over
  // frequency.
  const int32_t x1 = rl[2], y1 = rl[3];
  int32_t yh = y1;  // no pair of the high record below x1: no correction
  for (uint32_t k = 1; k < HALPHY_TPC_PAIRS; ++k) {
    // Codes fall along a record, so the first one below x1 ends the segment to use. With pairs
    // {128, 88} and {64, 40} and x1 at 90, the power is 40 + (185 - 161) * 48 / 48 = 64.
    if (!(x1 > rh[2 * k])) continue;
    const int32_t xa = rh[2 * (k - 1)], ya = rh[2 * (k - 1) + 1], xb = rh[2 * k], yb = rh[2 * k + 1];
    if (L[xa] == L[xb]) yh = ya;
    else {
      const int32_t dd = (int8_t)(L[xa] - L[xb]);
      if (dd == 0) yh = ya;
      else if (xa < x1) yh = ya + (L[x1] - L[xa]) * (ya - yb) / dd;
      else yh = yb + (L[x1] - L[xb]) * (ya - yb) / dd;
    }
    break;
  }
  const int32_t fl = halphy_tpc_PierToMHz(piers[low], is2g), fh = halphy_tpc_PierToMHz(piers[high], is2g);
  // 64-bit: a channel far beyond its piers (the pier byte wraps) and a
  // steep high record give a product beyond 32 bits.
  const int64_t delta = fh != fl ? ((int64_t)f - fl) * (yh - y1) / (fh - fl) : 0;
  // Each pair's power moves by the same amount and the codes stay as they are. With piers at 5180
  // and 5220, a channel at 5200 and a difference of 6, the shift is 3.
  for (uint32_t j = 0; j < HALPHY_TPC_PAIRS; ++j) d[20 * chain + 2 * j + 1] = (uint8_t)(rl[2 * j + 1] + delta);
}
uint32_t clpc_nibble(uint32_t phy_id, uint32_t is2g) {
  const uint8_t byte = phy_byte(phy_id, PHY_CLPC_NIBBLE);
  return is2g ? (byte & 7) : (byte >> 4 & 7);
}
}  // namespace

// For each handled chain, the interpolated detector record feeds both tables: the PLUT with the
// one-point offset added, the ALUT without it.
void halphy_tpc_device_GetOnePointTpcOffset(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t, uint32_t,
                                            uint32_t, uint32_t clpc_mode, uint32_t second) {
  if (!phy || !chan) return;
  const uint32_t p = pid(phy);
  const uint32_t is2g = mode_is_2g(chan->phy_mode);
  const band_cfg& bc = band(is2g);
  uint8_t piers[32];
  const uint32_t n = load_piers(bc, piers);
  const uint32_t f = seg_freq(chan, second);
  int32_t off[2] = {};
  for (uint32_t c = 0; c < chain_count(phy); ++c) off[c] = one_point_offset(is2g, c, f);
  uint32_t low = 0, high = 0;
  const bool on_pier = halphy_tpc_FindPiers((uint8_t)chan_byte(f, is2g), piers, n, &low, &high) != 0;
  uint32_t c0 = 0, c_end = 0;
  chain_range(phy, second, &c0, &c_end);
  const uint32_t nib = clpc_nibble(p, is2g);
  for (uint32_t c = c0; c < c_end; ++c) {
    uint8_t d[HALPHY_TPC_REC_BYTES];
    interp_record(is2g, c, f, piers, low, high, on_pier, d);
    int32_t o = off[c];
    uint32_t mode = nib;
    // Only board setting 4 adds the efuse-based correction to the PLUT offset. BuildALUT fetches
    // the same correction itself, so it is not passed on.
    if (nib == 4) o += halphy_tpc_device_GetOtpPowerOffset(d, is2g, c);
    uint8_t t[HALPHY_TPC_PLUT_BYTES];
    halphy_tpc_device_BuildPdadcPowerTable(d, t, c, 0, o, mode);
    halphy_tpc_ProgPLUT(phy, is2g, c, t);
    int16_t values[HALPHY_TPC_ALUT_BINS];
    uint8_t indices[HALPHY_TPC_ALUT_BINS];
    halphy_tpc_device_BuildALUT(phy, d, values, indices, 0, is2g, c);
    halphy_tpc_DevOp20(phy, is2g, values, indices, c, clpc_mode);
  }
}

void halphy_tpc_device_BuildPdadcPowerTable(const uint8_t* rec, uint8_t* out, uint32_t chain, uint32_t,
                                            int32_t off, uint32_t mode) {
  const uint8_t* pr = rec + 20 * (chain & 1);
  uint32_t n = 0;
  while (n < HALPHY_TPC_PAIRS && pr[2 * n] != 0) ++n;
  uint32_t s = 0;
  bool zeroing = false;
  // Codes above the limit get the limit's power and codes below 5 get that of code 5, so the curve
  // is flat at both ends.
  const int32_t lim = mode == 3 ? 245 : 220;
  // A sum below zero wraps in the byte and is caught by the 221 threshold at low codes: at code
  // 40, power 3 with offset -8 gives 251 and so becomes 0.
  auto corrected = [&](uint32_t j) {
    int32_t y = (uint8_t)(pr[2 * j + 1] + off);
    if (y >= 221 && !((int8_t)pr[2 * j] > 49)) y = 0;
    return y;
  };
  // Runs downwards because the segment index s only moves forward through pairs of falling code,
  // and because zeroing must carry on to the lower codes.
  for (int32_t d = 255; d >= 0; --d) {
    if (zeroing) {
      out[d] = 0;
      continue;
    }
    const int32_t dp = d >= lim ? lim : (d > 5 ? d : 5);
    const uint8_t x0 = pr[2 * s], x1 = pr[2 * (s + 1)];
    const int32_t y0 = corrected(s), y1 = corrected(s + 1);
    int32_t v;
    // Equal logarithms would make the divisor below zero. An empty record also ends up here and
    // yields a flat table.
    if (L[x0] == L[x1]) {
      v = y0;
    } else if (dp < (int8_t)x0) {
      // Interpolates in the logarithm from the lower pair. With pairs {100, 80} and {50, 32}, no
      // offset and code 70, the power is 32 + (167 - 144) * 48 / 48 = 55.
      v = y1 + (L[dp] - L[x1]) * (y0 - y1) / (L[x0] - L[x1]);
      // Moves on once the code has reached the segment's lower end, as long as a further pair
      // exists. After the last pair, s stays and lower codes extend the final segment.
      if (s + 2 < n && x1 >= dp && s + 2 < HALPHY_TPC_PAIRS && pr[2 * (s + 2)] != 0) ++s;
    } else {
      v = y0 + (L[dp] - L[x0]) * (y0 - y1) / (L[x0] - L[x1]);
    }
    // Ends the curve: this code and all lower ones are written as 0.
    if (dp <= 49 && v >= 221) {
      v = 0;
      zeroing = true;
    }
    out[d] = (uint8_t)v;
  }
}

// Derives a chain's power correction from efuse measurements, and returns 0 whenever the data does
// not fit: feature bit clear, differing detector codes or an implausible slope.
int32_t halphy_tpc_device_GetOtpPowerOffset(const uint8_t* rec, uint32_t is2g, uint32_t chain) {
  const band_cfg& bc = band(is2g);
  if (!(b8(BRD_FLAGS37) >> (is2g ? 2 : 3) & 1)) return 0;
  const uint8_t* pr = rec + 20 * (chain & 1);
  // The efuse values apply only to the board's reference detector codes, so one differing non-zero
  // code drops the correction. Unused pairs with code 0 are ignored.
  for (uint32_t j = 0; j < HALPHY_TPC_PAIRS; ++j)
    if (pr[2 * j] != 0 && pr[2 * j] != b8(bc.ref_pdet + j)) return 0;
  const uint32_t groups = is2g ? 1 : 3;
  int32_t v[3] = {};
  uint8_t e[3][5] = {};
  for (uint32_t g = 0; g < groups; ++g) {
    // Five bytes per chain and group: 2.4 GHz starts at 224, 5 GHz at 234 with 10 bytes per group.
    // Chain 1 of group 2 therefore reads 259 to 263.
    const uint32_t base = is2g ? 224 + 5 * chain : 234 + 5 * chain + 10 * g;
    for (uint32_t k = 0; k < 5; ++k) e[g][k] = (uint8_t)halphy_rfa_efuse_ReadByte(base + k);
    // Equal codes (a blank efuse) leave no slope: no correction from this group.
    const int32_t div = L[e[g][1]] - L[e[g][3]];
    // Extends the line through two {power, code} measurements to log value 192, the table's entry
    // for code 100, and subtracts the fifth byte. For bytes 80, 64, 56, 32 and 90 this is 80 - 90
    // + (192 - 161) * 24 / 48 = 5.
    v[g] = div ? e[g][0] - e[g][4] + (192 - L[e[g][1]]) * (e[g][0] - e[g][2]) / div : 0;
  }
  uint32_t pick = 0;
  if (groups == 3) {
    const int32_t a = v[0], b = v[1], c = v[2];
    // Selects the median, so one outlying group cannot set the result: 4, 9 and 6 pick the third
    // group.
    pick = (a <= b) == (b <= c) ? 1 : (b <= a) == (a <= c) ? 0 : 2;
  }
  const uint8_t* ge = e[pick];
  if (L[ge[1]] == L[ge[3]]) return 0;
  // The chosen group's slope as a percentage of two log steps per power step. In the example above
  // it is 100 * 48 / 48 = 100; results outside 70 to 130 give no correction.
  int32_t s = 100 * (L[ge[1]] - L[ge[3]]);
  const int16_t div = (int16_t)(2 * (ge[0] - ge[2]));
  if (div) s = (int16_t)(s / div);
  if (s < 70 || s > 130) return 0;
  return v[pick] < -12 ? -12 : v[pick] > 12 ? 12 : v[pick];
}

// Fills the 32 target-power bins around a home index h. Bins inside the detector's range use h
// with no residual, higher bins step up in gain, lower ones step down, and those below the lowest
// index use the alternate table, numbered from 16.
void halphy_tpc_device_BuildALUT(halphy_phy_handle* phy, const uint8_t* rec, int16_t* values, uint8_t* indices,
                                 uint32_t, uint32_t is2g, uint32_t chain) {
  const band_cfg& bc = band(is2g);
  const uint32_t p = phy ? pid(phy) : 0;
  int32_t step[GAIN_STEPS];
  for (uint32_t k = 0; k < GAIN_STEPS; ++k) step[k] = b8(bc.gain_steps + k);
  const int32_t o_byte = (int8_t)b8(bc.alut_off);
  halphy_tpc_alut_offset[is2g ? 1 : 0] = (int8_t)o_byte;
  const bool mode4 = clpc_nibble(p, is2g) == 4;
  const int32_t min_idx = mode4 ? 9 : 0;
  // Limited to 15 and to the lowest index allowed, because h indexes g directly and choose
  // searches around it.
  int32_t h = b8(bc.hi_idx);
  if (h > 15) h = 15;
  if (h < min_idx) h = min_idx;
  int32_t g[GAIN_INDEXES] = {};
  // Running sum of the gain steps. On chain 0 the first step is left out, so indexes 0 and 1 have
  // the same gain. The loop after it shifts the sums so that g[h] is 0.
  for (uint32_t k = 1; k < GAIN_INDEXES; ++k) g[k] = (chain == 0 && k == 1) ? 0 : g[k - 1] + step[k - 1];
  const int32_t gh = g[h];
  for (uint32_t k = 0; k < GAIN_INDEXES; ++k) g[k] -= gh;
  const int32_t corr = mode4 ? halphy_tpc_device_GetOtpPowerOffset(rec, is2g, chain) : 0;
  const uint8_t* pr = rec + 20 * (chain & 1);
  uint32_t n = 0;
  while (n < HALPHY_TPC_PAIRS && pr[2 * n] != 0) ++n;
  const int32_t y0 = pr[1], y_last = pr[2 * (n ? n - 1 : 0) + 1];
  int16_t p_top, p_bot;
  // The bottom is never above the top. Outside the 5 GHz case of this chip it also lies at most 64
  // below it, so the home range spans at most nine bins.
  if (!is2g && halphy_rfa_config_device_GetChipId() == RFA_CHIP_4007) {
    p_top = (int16_t)(y0 + corr - 16);
    const int16_t lo = (int16_t)(y_last + corr - 128);
    p_bot = lo < p_top ? lo : p_top;
  } else {
    p_top = (int16_t)(y0 + corr - 24);
    const int16_t lo = (int16_t)(y_last + corr);
    p_bot = lo < p_top ? lo : p_top;
    if (p_bot < p_top - 64) p_bot = (int16_t)(p_top - 64);
  }
  // A bin is 8 power units wide. A first power of 120 and a last of 20 without correction give a
  // top of 96 and a bottom raised to 32, so t is 12 and b is 4.
  const int32_t t = p_top >> 3, b = p_bot >> 3;
  int32_t idx[HALPHY_TPC_ALUT_BINS], res[HALPHY_TPC_ALUT_BINS];
  for (uint32_t i = 0; i < HALPHY_TPC_ALUT_BINS; ++i) idx[i] = h, res[i] = 0;
  auto in = [](int32_t i) { return i >= 0 && i < (int32_t)HALPHY_TPC_ALUT_BINS; };
  // The index whose cumulative gain is closest above 32 j.
  auto choose = [&](int32_t j) {
    // Starts from the index that would fit if each step were 32, one bin's worth of gain, then
    // moves by at most one index to allow for uneven steps.
    int32_t k = h + j;
    if (k > 15) k = 15;
    if (k < min_idx) k = min_idx;
    if (k > min_idx && g[k - 1] > 32 * j) return k - 1;
    if (k == 15) return k;
    return g[k] < 32 * j ? k + 1 : k;
  };
  for (int32_t i = b; i <= t; ++i)
    if (in(i)) idx[i] = h, res[i] = 0;
  for (int32_t i = t + 1; i < (int32_t)HALPHY_TPC_ALUT_BINS; ++i) {
    if (i < 0) continue;
    const int32_t k = choose(i - t);
    // Beyond 480 the bin repeats its lower neighbour. That keeps the stored value at 248 or less,
    // since 128 + 480 / 4 is 248.
    if (g[k] > 480) {
      if (in(i - 1)) idx[i] = idx[i - 1], res[i] = res[i - 1];
    } else {
      idx[i] = k, res[i] = g[k];
    }
  }
  // The total gain available below the home index, which gives the number of whole bins that the
  // ordinary table can still cover downwards.
  const int32_t r = -g[min_idx];
  const int32_t below = r > 31 ? r >> 5 : 0;
  int32_t k = h;
  for (int32_t m = 1; m <= below && b - m >= 0; ++m) {
    if (k > min_idx) --k;
    if (in(b - m)) idx[b - m] = k, res[b - m] = g[k];
  }
  // First bin past the ordinary table's reach. If it is negative, all bins are already filled and
  // the loop below does not run.
  const int32_t start = b - 1 - below;
  const int32_t o = start < 0 ? 0 : o_byte;
  for (int32_t i = start < 31 ? start : 31; i >= 0; --i) {
    // The board offset moves the search by whole bins and the residual by 4 per power unit. With
    // even steps of 32 on chain 1, h 2, t 12, b 4 and offset 80, bin 1 searches at 0, takes index
    // 2 + 16 = 18 and leaves a residual of -320.
    const int32_t kk = choose(1 - t + i + (o >> 3));
    int32_t index = kk + ALUT_ALT_TABLE;
    int32_t resid = g[kk] - 4 * o;
    // The alternate table has 16 entries: stop at its last index.
    while (resid <= -481 && index < (int32_t)ALUT_LAST_INDEX) {
      ++index;
      // Each step up adds gain and so brings the residual back towards -480, where the stored
      // value would be 8.
      resid = g[index - ALUT_ALT_TABLE] - 4 * o;
    }
    idx[i] = index, res[i] = resid;
  }
  // Stores a quarter of the residual with a bias of 128, so no residual reads as 128, 64 as 144
  // and -320 as 48.
  for (uint32_t i = 0; i < HALPHY_TPC_ALUT_BINS; ++i) {
    values[i] = (int16_t)(128 + (res[i] >> 2));
    indices[i] = (uint8_t)idx[i];
  }
}

// Writes no hardware table; it only returns the board value divided by 4, or 0 unless both enable
// settings are on. A null channel is treated as 2.4 GHz.
void halphy_tpc_device_SetPowerCalTable(halphy_phy_handle*, const halphy_channel* chan, uint16_t* out) {
  WLAN_PRINTF(MSG_LEGACY_MED, "halphy_tpc_device_SetPowerCalTable: chan %d", chan ? chan->mhz : 0);
  if (!out) return;
  const uint32_t is2g = chan ? mode_is_2g(chan->phy_mode) : 1;
  const band_cfg& bc = band(is2g);
  *out = (b8(bc.enables) && (b8(BRD_FLAGS36) >> 3 & 1)) ? (uint16_t)(b8(bc.cal_val) >> 2) : 0;
}

// Without a board image this reads 0, which makes the gain-miss timer stop at its first expiry.
uint32_t halphy_tpc_device_IsGainMissCheckEnabled(void) { return b8(BRD_FLAGS37) >> 7 & 1; }
