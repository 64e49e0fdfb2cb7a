// RX DC-offset calibration utilities: the PHY's DC-offset measurement engine
// run for one chain (gain words, engine programming, wait, read-out,
// checks, repetitions and their combination, range widening), the
// calibration run over the chains of a request (pre-calibration passes,
// mean and slope, final pass, fit to correction tables, table write,
// database copy, output switch, register save and restore) and the
// dispatcher of the handler's operations.
#include "halphy/cal/cal_utility_rxdco_device.h"
#include "halphy/cal/halphy_cal_regs.h"
#include "os/wlan_core_regs.h"

#include <string.h>

#include "halphy/cal/halphy_cal_sm_int.h"
#include "halphy/cal/halphy_caldb.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"
#include "tovu.h"

// Drives a hardware search for each receive chain's DC offset and turns the codes it finds into
// correction tables. rxdco_cal_dispatch selects the operation; a full one enters run_rxdco_cal,
// which takes each chain through rxdco_run_recipe, rxdco_mean_and_slope, rxdco_fit_lut and the
// table write. A recipe programs the engine in engine_run, vets the read-out in check, widens the
// ranges on failure and merges repetitions in combine. g_run, g_rep, the pass buffers and
// rxdco_flags are shared statics, so one run must end before the next starts. Chip-specific work
// goes through g_ops, registered beforehand.
WLAN_BSS rxdco_run_flags rxdco_flags;
// Each row holds an address, the saved bits and the mask of bits to save. build_reg_list fills it
// afresh for every run, so a restore belongs to the backup of the same run.
WLAN_BSS rxdco_cal_regs rxdco_saved_regs;
WLAN_BSS rxdco_readback_record rxdco_readback;

namespace {

// Null until registration. Just the pointer is kept, so the registered table has to outlive all
// later calibrations.
const halphy_cal_rxdco_ops* g_ops;

enum : uint32_t {
  // Leaves out bits 11 to 14 and everything above bit 22; bit 11 is the one engine_run later sets
  // with 0x800.
  ENGINE_KEEP = 0x7f87ff,
  // With 20 us after each read, 400 polls bound the wait for one engine start at about 8 ms.
  ENGINE_POLLS = 400,
  ENGINE_POLL_US = 20,
  BOARD_DEFAULTS_BYTE = 39,
  CHAN_FLAG9 = 1u << 9,
};

void delay_us(uint32_t us) { tovu_busywait(us); }

// Asked anew at each use, so the chip tests below hold no cached state that could go stale.
uint32_t chip() { return halphy_cal_rf_chip(); }
bool is_4019() { return chip() == RXDCO_CHIP_4019; }
bool is_4002_or_4007() { return chip() == RXDCO_CHIP_4002 || chip() == RXDCO_CHIP_4007; }
uint32_t drv() { return plat_get_driver_mode(); }

// ---- RF-chip operation wrappers (a null slot is skipped)
void op0() { if (g_ops && g_ops->op0) g_ops->op0(); }
void op1(uint32_t a, uint32_t b, uint32_t c) { if (g_ops && g_ops->op1) g_ops->op1(a, b, c); }
void op2(uint32_t a, uint32_t b) { if (g_ops && g_ops->op2) g_ops->op2(a, b); }
void op3(const uint8_t* d, const uint32_t* c) { if (g_ops && g_ops->op3) g_ops->op3(d, c); }
void op4(uint32_t a, uint32_t b, uint32_t c) { if (g_ops && g_ops->op4) g_ops->op4(a, b, c); }
void op5(const void* r) { if (g_ops && g_ops->op5) g_ops->op5(r); }
// Returns 0 when the slot is empty, and run_rxdco_cal takes that 0 as a failed table write.
uint32_t op6(const rxdco_lut_record* r) { return g_ops && g_ops->op6 ? g_ops->op6(r, 0) : 0; }
void op7(const void* r) { if (g_ops && g_ops->op7) g_ops->op7(r); }
void op8(const uint8_t* r, uint32_t first) { if (g_ops && g_ops->op8) g_ops->op8(r, first); }
void op10(uint32_t m, uint32_t mode) { if (g_ops && g_ops->op10) g_ops->op10(m, mode); }
void op11(uint32_t f) { if (g_ops && g_ops->op11) g_ops->op11(f); }
void op12(uint32_t band, uint32_t m) { if (g_ops && g_ops->op12) g_ops->op12(band, m); }
bool op13(const rxdco_cal_req* q, void* out) { return g_ops && g_ops->op13 ? g_ops->op13(q, out) : false; }
void op14(const uint8_t* r) { if (g_ops && g_ops->op14) g_ops->op14(r); }
void op15(uint32_t lb, uint32_t chain) { if (g_ops && g_ops->op15) g_ops->op15(lb, chain); }
uint32_t chip_rev() { return g_ops && g_ops->chip_rev ? g_ops->chip_rev() : 0; }
uint32_t cfg_mode2(uint32_t is2g) { return g_ops && g_ops->modal_cfg_mode2 ? g_ops->modal_cfg_mode2(is2g) : 0; }

// ---- run state (one run at a time)
struct chain_state {
  uint8_t band;
  uint8_t range[4];
  // Start codes and slopes from the pre-calibration. A slope is scaled by 32, so 32 means that
  // both passes spread equally.
  int32_t start_i, start_q, slope_i, slope_q;
  uint32_t rf_i[RXDCO_RF_ENTRIES], rf_q[RXDCO_RF_ENTRIES];
  uint32_t bb_i[RXDCO_BB_ENTRIES], bb_q[RXDCO_BB_ENTRIES];
};
// The helpers read this state instead of taking it as arguments, so phy, phy_regs, chain_mask and
// start_us have to be set before the first recipe runs.
struct run_state {
  halphy_phy_handle* phy;
  uint32_t phy_regs;
  uint8_t phy_id;
  uint8_t chain_idx, chain_bit;
  uint8_t chain_mask;
  uint8_t loopback;
  uint8_t n;
  uint8_t dtim;
  uint8_t cfg_code;
  uint8_t table;
  // Bit c is set once chain c's final or DPD pass succeeds; it later decides whether the fitted
  // tables or the defaults are written.
  uint8_t success_mask;
  // Makes run_rxdco_cal return 0 even though mid-scale tables were written and the output may be
  // on.
  uint8_t defaults_written;
  uint32_t start_us;          // the budget's origin
  chain_state ch[2];
};
WLAN_BSS run_state g_run;

// Engine storage, rewritten by every engine run.
WLAN_BSS rxdco_hw_results g_rep[3];
// Set when a repetition passed check(). combine() consults these flags before it uses a
// repetition, since a timed-out one still holds zeros.
WLAN_BSS uint8_t g_rep_ok[3];
WLAN_BSS uint32_t g_gain_words[RXDCO_MAX_GAINS];
WLAN_BSS rxdco_lut_record g_mid_record;
// Kept apart because the slope needs the RF and baseband passes side by side, and because the DPD
// pass is merged into the final one afterwards.
WLAN_BSS rxdco_hw_results g_pass_rf, g_pass_bb, g_pass_final, g_pass_dpd;
WLAN_BSS rxdco_lut_record g_lut;

// ---- gain-stage tables
struct stage_table {
  uint8_t n;
  uint8_t values;             // 5 or 6 stage values per gain
  uint8_t s[25][6];
  // Goes into a 7-bit field of the gain word, bits 19 to 25, so a value may not exceed 127.
  uint8_t t[25];
  uint8_t t2[25];             // 2.4 GHz targets where they differ (0x4019), else 0
};
// Twenty rows: six that step one stage at a time, then two sweeps of the fifth stage value, one
// for each setting of the sixth. The row order has to match the targets in `t` and the 20 rows of
// the FIT_5G_MODE1 coefficients.
constexpr stage_table make_5g_mode1() {
  stage_table x{};
  x.n = 20;
  x.values = 6;
  const uint8_t head[6][6] = {{1, 5, 3, 5, 7, 1}, {5, 1, 3, 5, 7, 1}, {5, 5, 1, 5, 7, 1},
                              {5, 5, 3, 1, 7, 1}, {5, 5, 3, 5, 1, 1}, {5, 5, 3, 5, 7, 2}};
  for (int i = 0; i < 6; ++i)
    for (int v = 0; v < 6; ++v) x.s[i][v] = head[i][v];
  // Rows 6 to 12 take the sixth value 1 and rows 13 to 19 the value 2: k = 3 fills row 8 with 5 5
  // 3 5 3 1 and row 15 with 5 5 3 5 3 2.
  for (int k = 1; k <= 7; ++k) {
    const uint8_t a[6] = {5, 5, 3, 5, (uint8_t)k, 1}, b[6] = {5, 5, 3, 5, (uint8_t)k, 2};
    for (int v = 0; v < 6; ++v) {
      x.s[5 + k][v] = a[v];
      x.s[12 + k][v] = b[v];
    }
  }
  const uint8_t t[20] = {59, 51, 51, 46, 25, 79, 25, 39, 43, 51, 55, 59, 63, 41, 55, 59, 67, 71, 75, 79};
  for (int i = 0; i < 20; ++i) x.t[i] = t[i];
  return x;
}
// Both bands share the six stage rows; just the targets differ, each 2.4 GHz one being one lower,
// such as 66 against 67.
constexpr stage_table make_4019() {
  stage_table x{};
  x.n = 6;
  x.values = 5;
  const uint8_t s[6][5] = {{1, 5, 3, 5, 8}, {8, 1, 3, 5, 8}, {8, 5, 1, 5, 8}, {8, 5, 3, 1, 8}, {8, 5, 3, 5, 1}, {8, 5, 3, 5, 8}};
  const uint8_t t5[6] = {67, 62, 62, 50, 32, 74}, t2[6] = {66, 61, 61, 49, 31, 73};
  for (int i = 0; i < 6; ++i) {
    for (int v = 0; v < 5; ++v) x.s[i][v] = s[i][v];
    x.t[i] = t5[i];
    x.t2[i] = t2[i];
  }
  return x;
}
constexpr stage_table make_5g() {
  stage_table x{};
  x.n = 11;
  x.values = 5;
  const uint8_t head[5][5] = {{1, 5, 3, 5, 1}, {16, 1, 3, 5, 1}, {16, 5, 1, 5, 1}, {16, 5, 3, 1, 1}, {16, 5, 3, 5, 1}};
  for (int i = 0; i < 5; ++i)
    for (int v = 0; v < 5; ++v) x.s[i][v] = head[i][v];
  // Row 4 already holds the fifth value 1, so the sweep starts at k = 2 in row 5 and ends at k = 7
  // in row 10.
  for (int k = 2; k <= 7; ++k) {
    const uint8_t a[5] = {16, 5, 3, 5, (uint8_t)k};
    for (int v = 0; v < 5; ++v) x.s[3 + k][v] = a[v];
  }
  const uint8_t t[11] = {26, 31, 32, 19, 43, 59, 66, 73, 76, 83, 86};
  for (int i = 0; i < 11; ++i) x.t[i] = t[i];
  return x;
}
// The rows run by rising target, so when check() copies the preceding gain's result, it comes from
// the nearest target at or below.
constexpr stage_table make_2g_mode() {
  stage_table x{};
  x.n = 13;
  x.values = 6;
  const uint8_t s[13][6] = {{5, 5, 3, 6, 1, 1}, {5, 5, 3, 6, 2, 1}, {5, 5, 3, 1, 6, 1}, {5, 5, 3, 6, 3, 1},
                            {5, 5, 3, 6, 4, 1}, {5, 1, 3, 6, 6, 1}, {5, 5, 1, 6, 6, 1}, {5, 5, 3, 6, 5, 1},
                            {1, 5, 3, 6, 6, 1}, {5, 5, 3, 6, 6, 1}, {5, 5, 3, 6, 7, 1}, {5, 5, 3, 6, 8, 1},
                            {5, 5, 3, 6, 6, 2}};
  const uint8_t t[13] = {27, 33, 37, 38, 43, 44, 44, 49, 52, 56, 61, 66, 71};
  for (int i = 0; i < 13; ++i) {
    for (int v = 0; v < 6; ++v) x.s[i][v] = s[i][v];
    x.t[i] = t[i];
  }
  return x;
}
constexpr stage_table make_2g() {
  stage_table x{};
  x.n = 8;
  x.values = 5;
  const uint8_t s[8][5] = {{1, 5, 3, 6, 1}, {16, 1, 3, 6, 1}, {16, 5, 1, 6, 1}, {16, 5, 3, 1, 1},
                           {16, 5, 3, 6, 1}, {5, 5, 3, 6, 6}, {5, 5, 3, 6, 7}, {5, 5, 3, 6, 8}};
  const uint8_t t[8] = {24, 29, 29, 22, 41, 57, 62, 67};
  for (int i = 0; i < 8; ++i) {
    for (int v = 0; v < 5; ++v) x.s[i][v] = s[i][v];
    x.t[i] = t[i];
  }
  return x;
}
// Rows 3 and 4 hold the same setting and target. Dropping one would shift the later rows against
// the 17 rows of FIT_2G_DTIM, whose coefficients are matched by position.
constexpr stage_table make_2g_dtim() {
  stage_table x{};
  x.n = 17;
  x.values = 5;
  const uint8_t s[17][5] = {{1, 5, 3, 6, 1}, {16, 1, 3, 6, 1}, {16, 5, 1, 6, 1}, {16, 5, 3, 1, 1}, {16, 5, 3, 1, 1},
                            {16, 5, 3, 4, 5}, {16, 5, 3, 5, 5}, {16, 5, 3, 6, 5}, {16, 5, 3, 4, 6}, {16, 5, 3, 5, 6},
                            {16, 5, 3, 6, 6}, {16, 5, 3, 4, 7}, {1, 1, 3, 5, 7},  {1, 1, 3, 6, 7},  {1, 1, 3, 4, 8},
                            {1, 1, 3, 5, 8},  {5, 1, 3, 6, 8}};
  const uint8_t t[17] = {24, 29, 29, 22, 22, 58, 61, 63, 65, 68, 70, 70, 44, 46, 46, 49, 55};
  for (int i = 0; i < 17; ++i) {
    for (int v = 0; v < 5; ++v) x.s[i][v] = s[i][v];
    x.t[i] = t[i];
  }
  return x;
}
constexpr stage_table kTab5gMode1 = make_5g_mode1(), kTab4019 = make_4019(), kTab5g = make_5g(),
                      kTab2gMode = make_2g_mode(), kTab2g = make_2g(), kTab2gDtim = make_2g_dtim();

// DPD gain-stage tables: e0 e1 e2 e3 (0-based).
struct dpd_gain {
  uint8_t e[4];
};
constexpr uint32_t kDpdGains = 25, kDpdGains4019 = 4;
constexpr dpd_gain kDpd4019[kDpdGains4019] = {{{0, 0, 0, 3}}, {{0, 0, 0, 5}}, {{0, 1, 0, 3}}, {{0, 1, 0, 7}}};
// Places the 25 DPD gains in 16 table slots. Where several gains share a slot, as gains 0 to 3 do
// with slot 0, the highest gain index is written last and stays.
constexpr uint8_t kDpdMap[kDpdGains] = {0, 0, 0, 0, 1, 1, 4, 4, 4, 8, 8, 8, 8, 9, 9, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15};

// DTIM is tested before the board mode and the board mode before the chip, so a board mode of 1
// picks the six-value table on any chip. fit_case_for() makes the same decisions in the same
// order; a change here needs the same change there.
const stage_table& table_for(uint32_t band, uint32_t dtim, uint32_t chain) {
  const uint32_t mode2 = rxdco_eval_board_cfg_mode(band, chain, 0);
  if (dtim) return band ? kTab2gDtim : kTab5g;
  if (!band) {
    if (mode2 == 1) return kTab5gMode1;
    return is_4019() ? kTab4019 : kTab5g;
  }
  if (mode2 != 0) return kTab2gMode;
  return is_4019() ? kTab4019 : kTab2g;
}

// The calibration-gain positions of the engine's table.
uint32_t positions(const rxdco_recipe_in* in) {
  // On chips other than 0x4019 the 25 DPD gains are loaded in two passes: first_pos 0 stops at 20
  // and covers rows 0 to 19, while a non-zero first_pos stops at 25 and covers the rest.
  if (in->loopback == RXDCO_CAL_MODE_LPBK_DPD) return is_4019() ? 4u : in->first_pos ? 25u : 20u;
  const uint32_t mode2 = rxdco_eval_board_cfg_mode(in->band, in->chain_idx, 0);
  if (in->dtim) return in->band ? 17 : 11;
  if (!in->band) return mode2 == 1 ? 20 : is_4019() ? 6 : 11;
  return mode2 != 0 ? 13 : is_4019() ? 6 : 8;
}

// Forms one gain word per DPD gain, from a short fixed list on 0x4019 and from the index on other
// chips. The output arrays other than `words` are optional and may be null.
void build_dpd_gain_list(uint32_t band, uint32_t* words, uint8_t* x_out, uint8_t* e3_out, uint8_t* first_list) {
  const bool p = is_4019();
  const uint32_t n = p ? kDpdGains4019 : kDpdGains;
  uint32_t last_e0 = 0;
  for (uint32_t i = 0; i < n; ++i) {
    dpd_gain g;
    if (p) {
      g = kDpd4019[i];
    } else {
      // (e1 e2 e3): (0 0 k) k 0..5, (1 0 k) k 0..2, (1 1 k) k 0..5, (1 2 k) k 3..12
      uint8_t e1, e2, e3;
      // The index runs through four groups of 6, 3, 6 and 10 entries, 25 in all. The last group
      // starts at 3, so i = 15 gives e3 = 3 and i = 24 gives 12.
      if (i < 6) e1 = 0, e2 = 0, e3 = (uint8_t)i;
      else if (i < 9) e1 = 1, e2 = 0, e3 = (uint8_t)(i - 6);
      else if (i < 15) e1 = 1, e2 = 1, e3 = (uint8_t)(i - 9);
      else e1 = 1, e2 = 2, e3 = (uint8_t)(i - 15 + 3);
      g = {{(uint8_t)(band ? 1 : 0), e1, e2, e3}};
    }
    // On chips other than 0x4019 a 2.4 GHz entry has e[0] = 1 and gets 1 more here, so e0 is 2; at
    // 5 GHz it is 0.
    const uint32_t e0 = g.e[0] + (!p && band ? 1u : 0u);
    uint32_t x;
    if (p) x = g.e[2] + 5u * g.e[1];
    else if (g.e[2] == 4) x = g.e[1] < 2 ? (g.e[1] | 12u) : 14u;
    else x = g.e[2] + 4u * g.e[1];
    // For i = 15 at 5 GHz, e1 = 1, e2 = 2 and e3 = 3 give x = 2 + 4 = 6 and the word 0x44000063.
    words[i] = g.e[3] | (e0 & 0xff) << 8 | (x & 0xf) << 4 | 0x44000000u;
    if (x_out) x_out[i] = (uint8_t)x;
    if (e3_out) e3_out[i] = g.e[3];
    last_e0 = e0;
  }
  if (first_list)
    for (uint32_t i = 0; i < (p ? 4u : 6u); ++i) first_list[i] = (uint8_t)last_e0;
}

// Turns a 10-bit two's-complement field into a signed value: 0x3FF becomes -1 and 0x201 becomes
// -511, while 0x200 itself stays +512.
int32_t sign10(uint32_t v) { return v > 0x200 ? (int32_t)v - 0x400 : (int32_t)v; }
// Refuses the three codes at each end of 0 to 511, where the search has run against its limit, and
// everything above 511 that the 10-bit field can hold.
bool code_ok(int32_t v) { return v >= 3 && v <= 508; }

// ---- one repetition of the engine
enum rep_result { REP_OK, REP_CHECK_FAILED, REP_TIMEOUT, REP_NOISY, REP_BUDGET };

// Applies to plain, non-DTIM calibration in mission mode, and there only to a chain whose bit
// halphy_caldb_CheckRxdcoEntries returns. In all other cases it returns false before it touches
// the time-out flag.
bool budget_exceeded(const rxdco_recipe_in* in) {
  if (drv() != PLAT_DRIVER_MODE_MISSION || in->loopback != 0 || in->dtim != 0) return false;
  const uint32_t expired = halphy_caldb_CheckRxdcoEntries(in->phy, in->chain_bit, CALDB_TYPE_RXDCO);
  if (!(expired & in->chain_bit)) return false;
  // With both chains the limit is 20 ms at 5 GHz and 10 ms at 2.4 GHz; with one chain it is half
  // of that. Time counts from the start of the whole run, so the second chain gets what the first
  // one left.
  const uint32_t budget = (2u - (in->band & 1)) * (g_run.chain_mask == 3 ? 10000u : 5000u);
  const uint32_t elapsed = cmnos_get_time_us() - g_run.start_us;
  if (elapsed > budget) {
    rxdco_flags.timeout = 1;
    WLAN_MSG(MSG_LEGACY_HIGH, "RXDCO: time budget exceeded: %u us of %u us", elapsed, budget);
    return true;
  }
  rxdco_flags.timeout = 0;
  return false;
}

// Engine programming, start and wait; false on a time-out.
bool engine_run(const rxdco_recipe_in* in, const uint8_t range[4], uint32_t length) {
  const uint32_t B = g_run.phy_regs;
  const bool p = is_4019();
  // recipe() caps the bandwidth class at 2, so any class above 0 counts as wide here.
  const bool wide = in->bw == 1 || in->bw == 2 || in->bw == 3;
  const uint32_t lb = in->loopback;
  halphy_phy_handle* phy = g_run.phy;
  // Deactivate the PHY for the set-up.
  if (p) {
    halphy_cal_set_phy_active(phy, 0);
    op0();
  } else {
    // These chips run op0 before the PHY is stopped, the reverse of the 0x4019 order above.
    whal_wr_keep(RFA_CHAIN0_CAL_84, 0x3c011f, 0);
    op0();
    halphy_cal_set_phy_active(phy, 0);
  }
  // Loopback routing
  if (lb != 0) {
    if (lb == RXDCO_CAL_MODE_LPBK_DPD || (wide && !p)) {
      op15(lb, in->chain_idx);
    } else if (lb == RXDCO_CAL_MODE_COMB) {
      if (is_4002_or_4007()) {
        op15(2, 0);
        WLAN_MSG(MSG_LEGACY_LOW, "RXDCO: loopback %u chain %u", 2u, 0u);
      } else if (p) {
        op15(2, in->chain_idx);
      } else {
        op15(2, in->chain_idx ^ 1u);
        whal_wr_keep(B + PHY_RX_CHAIN_SEL, 7, 16);
      }
    }
    op1(lb, in->band, in->chain_bit);
  }
  // Loopback path selection
  if (!p && lb != 0) {
    if (is_4002_or_4007()) {
      if (!halphy_cal_soc_group_a()) {
        whal_wr(RF_RET_REG, 0);
        whal_wr(RF_RET_REG, 0x11);
      }
    } else if (lb == RXDCO_CAL_MODE_LPBK_DPD || wide) {
      const uint32_t base = g_run.phy_id == 1 ? 0x13u : 0x11u;
      whal_wr(RF_RET_REG, base + (in->chain_bit == 2 ? 1u : 0u));
      whal_wr_keep(B + PHY_RX_CHAIN_SEL, 7, 16);
      if (in->chain_bit == 2 && g_run.phy_id == 1) whal_wr_keep(B + PHY_RX_CHAIN_SEL, 7, 16);
    }
  }
  // Clear the engine's bits.
  whal_wr_keep(B + MEAS_START, ENGINE_KEEP, 0);
  // Chain select
  uint32_t sel;
  // This field also decides where the results are read: rxdco_run_recipe reads it back and takes
  // chain 1's values from bank 1 when it is 2 and from bank 2 when it is 3.
  if (lb == RXDCO_CAL_MODE_COMB || lb == RXDCO_CAL_MODE_LPBK_DPD || wide) {
    sel = 3;
  } else if (in->dtim) {
    sel = in->chain_idx * 2u + 1;
  } else if (in->band) {
    sel = in->chain_bit;
  } else {
    uint32_t tx = 0, rx = 0;
    halphy_cal_chain_masks(g_run.phy_id, &tx, &rx);
    const uint32_t mode = halphy_cal_info(phy).phy_mode;
    // When chain 1 is the only receive chain, or both are used in phy mode 14 or 15, chain 1 is
    // selected with 3 instead of 2, which moves its results to bank 2.
    sel = (rx == 2 || (rx == 3 && (mode == 14 || mode == 15))) ? in->chain_idx * 2u + 1 : in->chain_bit;
  }
  whal_wr_keep(B + PHY_RX_CHAIN_SEL, 0x30, sel & 7);
  // Clear the loopback bits of both chains.
  whal_wr_keep(CHIP_CLK_REG, 0xfffbf, 0);
  if (!p) whal_wr_keep(CHIP_CLK_REG_CHAIN1, 0xfffbf, 0);
  // Control word and band bit.
  whal_wr_keep(B + RXGAIN_TBL, 0x3c1fff80, 0x48);
  whal_wr_field(B + PHY_TABLE_SEL, PHY_TABLE_SEL_BAND, in->band);
  // Gain words
  rxdco_build_gain_words(in, g_gain_words);
  // The calibration gain table
  const uint32_t prev_active = whal_rd(B + PHY_ACTIVATION) & 1;
  halphy_cal_set_phy_active(phy, 0);
  uint32_t P = positions(in);
  if (P > RXDCO_MAX_GAINS) P = RXDCO_MAX_GAINS;
  // The table is filled downwards from its top entry. At 2.4 GHz word 0 goes to entry 127 and word
  // 1 to entry 126; a pass with first_pos 20 puts words 20 to 24 into entries 127 to 123.
  for (uint32_t k = 0; k + in->first_pos < P; ++k) {
    uint32_t addr;
    if (in->band) addr = B + PHY_RX_GAIN_TABLE + 4 * (127 - k);
    else if (g_run.phy_id == 1 || halphy_cal_soc_group_a()) addr = B + PHY_RX_GAIN_TABLE + 4 * (255 - k);
    else addr = B + PHY_RX_GAIN_TABLE_5G + 4 * (127 - k);
    whal_wr(addr, g_gain_words[in->first_pos + k]);
    (void)whal_rd(addr);
  }
  // The gain count, then the PHY's previous activity.
  whal_wr_keep(B + RXDCO_REG_254, 0x3fff, RXDCO_254_GAINS.make(in->n_gains));
  halphy_cal_set_phy_active(phy, prev_active);
  // The engine's timing words and the pass length (doubled for the 2.4 GHz config codes 2 and 3).
  whal_wr_keep(B + RXDCO_REG_258, RXDCO_258_HI.mask(), RXDCO_258_LO.make(400));
  whal_wr_keep(B + RXDCO_REG_258, RXDCO_258_LO.mask(), RXDCO_258_HI.make(0x14));
  whal_wr_keep(B + RXDCO_REG_25C, 0x3ffffc00, 20);
  whal_wr_keep(B + RXDCO_REG_1F0, RXDCO_1F0_HI.mask(), RXDCO_1F0_LO.make(30));
  whal_wr_keep(B + RXDCO_REG_1F0, RXDCO_1F0_LO.mask(), RXDCO_1F0_HI.make(30));
  uint32_t len = length;
  if (!in->band && (in->cfg_code == 2 || in->cfg_code == 3)) len *= 2;
  whal_wr_keep(B + RXDCO_REG_1F8, RXDCO_1F8_HI.mask(), RXDCO_1F8_LEN.make(len));
  // The gain words for the calibration.
  if (p) {
    // Handed to op5 as an untyped pointer, so the order and the types of these fields are a
    // contract with the registered operation.
    struct {
      uint8_t band, loopback, phy;
      uint32_t words[RXDCO_MAX_GAINS];
    } rec = {in->band, in->loopback, in->phy, {}};
    memcpy(rec.words, g_gain_words, sizeof rec.words);
    op5(&rec);
  }
  // Mid-scale correction while measuring
  if (lb == RXDCO_CAL_MODE_LPBK_DPD) {
    struct {
      uint8_t dtim, band, cfg_value, phy, chain, rf_range_i, table;
      uint32_t l0[32], l1[32], l2[16], l3[16];
    } rec{};
    rec.dtim = in->dtim;
    rec.band = in->band;
    rec.cfg_value = in->cfg_value;
    rec.phy = in->phy;
    rec.chain = in->chain_idx;
    rec.rf_range_i = range[0];
    rec.table = in->table;
    for (uint32_t i = 0; i < 32; ++i) rec.l0[i] = rec.l1[i] = RXDCO_MID;
    for (uint32_t i = 0; i < 16; ++i) rec.l2[i] = rec.l3[i] = RXDCO_MID;
    op7(&rec);
  } else {
    // The engine has to measure the raw offset. Every table entry is therefore set to mid-scale
    // first, or an earlier correction would be subtracted from the result.
    rxdco_lut_record& m = g_mid_record;
    memset(&m, 0, sizeof m);
    m.phy = in->phy;
    m.band = in->band;
    m.chain = in->chain_idx;
    m.table = in->table;
    m.cfg_mode = (uint8_t)rxdco_eval_board_cfg_mode(in->band, in->chain_idx, 0);
    m.spare[0] = in->cfg_value;
    m.dtim = in->dtim;
    m.range[0] = range[0];
    for (uint32_t i = 0; i < RXDCO_RF_ENTRIES; ++i) m.rf_i[i] = m.rf_q[i] = RXDCO_MID;
    for (uint32_t i = 0; i < RXDCO_BB_ENTRIES; ++i) m.bb_i[i] = m.bb_q[i] = RXDCO_MID;
    op6(&m);
  }
  // The RF ranges and the engine's mode words.
  whal_wr_keep(B + RXDCO_REG_250, 0x3e0, RXDCO_250_RANGE2.make(range[2]) | RXDCO_250_RANGE0.make(range[0]) | 0x10040010u);
  whal_wr_keep(B + RXDCO_REG_25C, 0xfffff, 0x10000000);
  whal_wr_keep(B + RXDCO_REG_25C, 0x3ff003ff, 0x40000);
  whal_wr_keep(B + RXDCO_REG_1FC, 0xdfffe, 0x20000);
  whal_wr_keep(B + RXDCO_REG_260, 6, 1);
  whal_wr_keep(B + RXDCO_REG_260, 5, 2);
  if (!p) {
    whal_wr_keep(B + RXDCO_REG_7160, 6, 1);
    whal_wr_keep(B + RXDCO_REG_7160, 5, 2);
  }
  // The chip's DC-offset path, its start codes and its loopback.
  op2(in->chain_bit, in->table);
  // The two start codes, followed by two mid-scale ones. On chips other than 0x4019 each code is
  // folded around 256: 256 becomes 0, 300 becomes 44, 255 becomes 256 and 250 becomes 261.
  uint32_t codes[4] = {in->start_i, in->start_q, RXDCO_MID, RXDCO_MID};
  if (!p)
    for (uint32_t& v : codes) v = (v >> 8) & 0xff ? v - 256 : 511 - v;
  // The recipe goes out as raw bytes, so its field order matters to op3 just as much as the codes
  // do.
  op3(reinterpret_cast<const uint8_t*>(in), codes);
  op4(in->chain_bit, in->loopback, in->band);
  // The engine's settle and averaging words.
  if (p) whal_wr_keep(B + RXDCO_REG_46334, 0xffff0000, 0x8f);
  whal_wr_keep(B + RXDCO_REG_1FC, 0xe0000, 100);
  whal_wr_keep(B + RXDCO_REG_254, 0x7ff00, 120);
  whal_wr_field(B + RXDCO_REG_1F8, RXDCO_1F8_HI, 5);
  // Engine enable
  if (!p) {
    whal_wr_keep(B + MEAS_START, ENGINE_KEEP, 0);
    delay_us(20);
  }
  whal_wr_keep(B + MEAS_START, ENGINE_KEEP, 0x800);
  delay_us(p ? 50 : 20);
  // The receive chain select of 0x4001 and the loopback kind.
  if (is_4002_or_4007() && SOC_HW_VERSION_CHIP.get(halphy_cal_hw_version()) == 0x4001) whal_wr_keep(B + PHY_RX_CHAIN_SEL, 0x30, 3);
  whal_wr_keep(B + RXDCO_REG_55C8, 0x7f, RXDCO_55C8_LOOPBACK.make(p ? 1u : (uint32_t)lb));
  halphy_cal_set_phy_active(phy, p ? 1 : 0);
  // Start
  whal_wr_keep(B + MEAS_START, 0x7f8ffe, 1);
  halphy_cal_set_phy_active(phy, 1);
  if (p) delay_us(20);
  // Wait
  bool done = false;
  // Bit 0 was set to start the engine and reads 0 once it has finished. The delay sits between the
  // read and the test, so even an engine that is done at once costs 20 us.
  for (uint32_t i = 0; i < ENGINE_POLLS; ++i) {
    const uint32_t v = whal_rd(B + MEAS_START);
    delay_us(ENGINE_POLL_US);
    if (!(v & 1)) {
      done = true;
      break;
    }
  }
  // A time-out clears the start bit, lets the engine settle for 200 us and restarts the PHY
  // through its slot. Other chips than 0x4019 also get bit 18 of RXDCO_REG_1FC pulsed, so that the
  // next repetition starts from an idle engine.
  if (!done) {
    WLAN_MSG(MSG_LEGACY_ERROR, "RXDCO: engine time-out, chain %u pass length %u", in->chain_idx, length);
    whal_wr_keep(B + MEAS_START, 0x7f8ffe, 0);
    delay_us(200);
    if (g_ops && g_ops->pulse_phy_restart) g_ops->pulse_phy_restart(phy);
    if (!p) {
      whal_wr_keep(B + RXDCO_REG_1FC, 0xbfffe, 0x40000);
      delay_us(20);
      whal_wr_keep(B + RXDCO_REG_1FC, 0xbfffe, 0);
    }
  }
  // Deactivate the PHY and return the result.
  halphy_cal_set_phy_active(phy, 0);
  return done;
}

void read_bank2(uint32_t B, uint32_t n, rxdco_hw_results* r) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t rf = whal_rd(B + RXDCO_BANK2_RF + 4 * i), bb = whal_rd(B + RXDCO_BANK2_BB + 4 * i);
    r->rf_i[1][i] = (int32_t)(rf & 0x3ff);
    r->rf_q[1][i] = (int32_t)(rf >> 10 & 0x3ff);
    r->bI[1][i] = (int32_t)(bb & 0x3ff);
    r->bQ[1][i] = (int32_t)(bb >> 10 & 0x3ff);
    r->done[1][i] = bb >> 31;
  }
}

// The checks of one repetition's results of chain c.
rep_result check(const rxdco_recipe_in* in, rxdco_hw_results* r, uint32_t c) {
  // Runs on raw 10-bit values and rewrites the RF ones as signed, so it may be called just once
  // for each read-out.
  const uint32_t n = in->n_gains;
  if (in->chain_bit > 3 || n > RXDCO_MAX_GAINS) return REP_CHECK_FAILED;
  for (uint32_t i = 0; i < n; ++i) {
    r->rf_i[c][i] = sign10((uint32_t)r->rf_i[c][i]);
    r->rf_q[c][i] = sign10((uint32_t)r->rf_q[c][i]);
    // A residual beyond 200 either way counts as interference, but just in cold-boot calibration,
    // where it ends the repetitions at once. Other modes go on and judge the codes alone.
    const bool out = r->rf_i[c][i] < -200 || r->rf_i[c][i] > 200 || r->rf_q[c][i] < -200 || r->rf_q[c][i] > 200;
    if (out && drv() == PLAT_DRIVER_MODE_COLD_BOOT_CAL) {
      WLAN_MSG(MSG_LEGACY_ERROR, "RXDCO: Rxdco detected it was running in noisy env!");
      rxdco_flags.noisy = 1;
      return REP_NOISY;
    }
  }
  // On 0x4019 there is no substitution: a single gain that is unfinished or out of range fails the
  // repetition.
  if (is_4019()) {
    for (uint32_t i = 0; i < n; ++i) {
      if (r->done[c][i] != 1) {
        WLAN_MSG(MSG_LEGACY_ERROR, "\nrc = RECIPE_FAILURE!\n");
        WLAN_MSG(MSG_LEGACY_ERROR, "\nBinary search failed but not due to ODAC out of range!\n");
        return REP_CHECK_FAILED;
      }
      if (!code_ok(r->bI[c][i]) || !code_ok(r->bQ[c][i])) {
        WLAN_MSG(MSG_LEGACY_ERROR, "\nBinary search failed due to ODAC out of range!\n");
        return REP_CHECK_FAILED;
      }
    }
    return REP_OK;
  }
  // Cold-boot calibration needs every gain. Otherwise just the first half and one more must be
  // good: with 20 gains that is 11, so gains 0 to 10 are required and 11 to 19 may be filled in
  // from a neighbour.
  const uint32_t mandatory = drv() == PLAT_DRIVER_MODE_COLD_BOOT_CAL ? n : n / 2 + 1;
  for (uint32_t i = 0; i < n; ++i) {
    const bool good = r->done[c][i] == 1 && code_ok(r->bI[c][i]) && code_ok(r->bQ[c][i]);
    if (good) continue;
    if (i < mandatory) {
      WLAN_MSG(MSG_LEGACY_ERROR, "RXDCO: Binary search failed @chidx = %d, gain idx = %d!", c, i);
      return REP_CHECK_FAILED;
    }
    // `i` is at least 1 here because `mandatory` is. Since `done` is set on the copy, a run of bad
    // gains is filled one after the other from the last good one.
    if (r->done[c][i - 1] == 1) {
      r->rf_i[c][i] = r->rf_i[c][i - 1];
      r->rf_q[c][i] = r->rf_q[c][i - 1];
      r->bI[c][i] = r->bI[c][i - 1];
      r->bQ[c][i] = r->bQ[c][i - 1];
      r->done[c][i] = 1;
      rxdco_flags.substituted = 1;
      if (drv() == PLAT_DRIVER_MODE_FTM)
        WLAN_PRINTF(MSG_LEGACY_LOW,
                    "RXDCO: pIn->RF_first=%d, chidx = %d, gain idx = %d,pHwResults->bI=%d, pHwResults->bQ=%d with the "
                    "previous good gain result!",
                    in->rf_first, c, i, r->bI[c][i], r->bQ[c][i]);
      continue;
    }
    WLAN_PRINTF(MSG_LEGACY_ERROR,
                "RXDCO: pIn->RF_first=%d, Binary search failed due to ODAC out of range!chidx = %d, gain idx = "
                "%d,pHwResults->bI=%d, pHwResults->bQ=%d!",
                in->rf_first, c, i, r->bI[c][i], r->bQ[c][i]);
    return REP_CHECK_FAILED;
  }
  return REP_OK;
}

void widen(const rxdco_recipe_in* in, uint8_t range[4]) {
  const bool p = is_4019();
  if (!in->rf_first) {
    // Range 3 is the top. At that point the ranges stay as they are, and the next try differs by
    // its pass length at most.
    if (range[2] > 2) {
      WLAN_PRINTF(MSG_LEGACY_ERROR,
                  "RXDCO: BB_dcoc_range out of max range. need debug!\t ch_indx %d gain idx %d BB_dcoc_range0I = %d "
                  "BB_dcoc_range0Q = %d",
                  in->chain_idx, in->n_gains, range[2], range[3]);
      return;
    }
    ++range[2];
    ++range[3];
    // On 0x4019 the other stage is widened as well, each entry separately capped at 3.
    if (p) {
      if (range[0] < 3) ++range[0];
      if (range[1] < 3) ++range[1];
    }
  } else {
    if (range[0] > 2) {
      WLAN_PRINTF(MSG_LEGACY_ERROR,
                  "RXDCO: RF_dcoc_range out of max range. need debug!\t chidx = %d, gain idx= %d RF_dcoc_range0I %d "
                  "RF_dcoc_range0Q %d",
                  in->chain_idx, in->n_gains, range[0], range[1]);
      return;
    }
    ++range[0];
    ++range[1];
    if (p) {
      if (range[2] < 3) ++range[2];
      if (range[3] < 3) ++range[3];
    }
  }
}

void copy_gain(rxdco_hw_results* d, const rxdco_hw_results* s, uint32_t c, uint32_t i) {
  d->rf_i[c][i] = s->rf_i[c][i];
  d->rf_q[c][i] = s->rf_q[c][i];
  d->bI[c][i] = s->bI[c][i];
  d->bQ[c][i] = s->bQ[c][i];
  d->done[c][i] = s->done[c][i];
}

int32_t iabs(int32_t v) { return v < 0 ? -v : v; }

// Combines the repetitions of a pass into out; true when it gave a result.
bool combine(const rxdco_recipe_in* in, uint32_t reps, rxdco_hw_results* out, uint32_t c) {
  const uint32_t n = in->n_gains;
  // Cleared first, so a pass that gives no result leaves zeros and not the values of an earlier
  // chain or run.
  for (uint32_t i = 0; i < n; ++i) {
    out->rf_i[c][i] = out->rf_q[c][i] = out->bI[c][i] = out->bQ[c][i] = 0;
    out->done[c][i] = 0;
  }
  if (n == 0) return false;
  // The repetitions are compared at the last gain alone; the verdict there then applies to all
  // gains.
  const uint32_t last = n - 1;
  if (reps == 1) {
    if (!g_rep_ok[0]) return false;
    for (uint32_t i = 0; i < n; ++i) copy_gain(out, &g_rep[0], c, i);
    return true;
  }
  uint32_t passed = 0, idx[3] = {0, 0, 0};
  // Collects the indexes of the good repetitions: if the second one failed, idx starts with 0 and
  // 2 and `passed` is 2.
  for (uint32_t r = 0; r < 3; ++r)
    if (g_rep_ok[r]) idx[passed++] = r;
  if (passed < 2 || in->loopback != 0) return false;
  if (passed == 2) {
    const rxdco_hw_results &a = g_rep[idx[0]], &b = g_rep[idx[1]];
    // Two repetitions are averaged only when they agree within 30 codes at the last gain: 250 and
    // 262 give 256, while 250 and 290 reject the pass.
    if (iabs(a.bI[c][last] - b.bI[c][last]) > 30 || iabs(a.bQ[c][last] - b.bQ[c][last]) > 30) return false;
    for (uint32_t i = 0; i < n; ++i) {
      out->rf_i[c][i] = (a.rf_i[c][i] + b.rf_i[c][i]) / 2;
      out->rf_q[c][i] = (a.rf_q[c][i] + b.rf_q[c][i]) / 2;
      out->bI[c][i] = (a.bI[c][i] + b.bI[c][i]) / 2;
      out->bQ[c][i] = (a.bQ[c][i] + b.bQ[c][i]) / 2;
      out->done[c][i] = (a.done[c][i] + b.done[c][i]) / 2;
    }
    return true;
  }
  const uint32_t m = rxdco_median3_index(g_rep[0].bI[c][last], g_rep[1].bI[c][last], g_rep[2].bI[c][last]);
  const uint32_t q = rxdco_median3_index(g_rep[0].bQ[c][last], g_rep[1].bQ[c][last], g_rep[2].bQ[c][last]);
  for (uint32_t i = 0; i < n; ++i) {
    out->rf_i[c][i] = g_rep[m].rf_i[c][i];
    out->bI[c][i] = g_rep[m].bI[c][i];
    out->rf_q[c][i] = g_rep[q].rf_q[c][i];
    out->bQ[c][i] = g_rep[q].bQ[c][i];
    out->done[c][i] = g_rep[q].done[c][i];
  }
  return true;
}

}  // namespace

void halphy_cal_rxdco_register_ops(const halphy_cal_rxdco_ops* ops) { g_ops = ops; }
uint32_t halphy_cal_rxdco_phy_regs(const halphy_phy_handle* phy) {
  // Falls back to a fixed block offset when the slot is empty or the handle is null, so callers
  // that care about the handle must test it themselves.
  return g_ops && g_ops->phy_regs && phy ? g_ops->phy_regs(phy) : 0x300000u;
}
uint32_t halphy_cal_rxdco_mem_dpd_busy(void) { return g_ops && g_ops->mem_dpd_busy ? g_ops->mem_dpd_busy() : 0; }

// Packs two 1-based stage values into a 4-bit index. Values s1 of 1 to 4 fill 0 to 11, as in s1 =
// 1, s2 = 3 giving 8; s1 = 5 takes 12, 13 and 14 for s2 of 1, 2 and 3 or more.
uint32_t rxdco_rf_gain_index(uint32_t s1, uint32_t s2) {
  if (s1 == 5) return s2 <= 2 ? 12 + (s2 - 1) : 14;
  return (s1 - 1) + 4 * (s2 - 1);
}

// Clears the whole array first, so entries past the returned count are 0. `words` therefore needs
// room for RXDCO_MAX_GAINS entries, whatever the table size.
uint32_t rxdco_build_gain_words(const rxdco_recipe_in* in, uint32_t* words) {
  for (uint32_t i = 0; i < RXDCO_MAX_GAINS; ++i) words[i] = 0;
  if (in->loopback == RXDCO_CAL_MODE_LPBK_DPD) {
    build_dpd_gain_list(in->band, words, nullptr, nullptr, nullptr);
    return is_4019() ? kDpdGains4019 : kDpdGains;
  }
  const bool p = is_4019();
  const stage_table& t = table_for(in->band, in->dtim, in->chain_idx);
  for (uint32_t i = 0; i < t.n; ++i) {
    const uint8_t* s = t.s[i];
    // A zero in t2 means that the 2.4 GHz target equals the common one, so 0 cannot be used as a
    // target there.
    const uint32_t target = in->band && t.t2[i] ? t.t2[i] : t.t[i];
    // The table's stage values start at 1 and the hardware fields at 0, hence the many
    // subtractions. On 0x4019 the index is a plain 5-wide grid instead of the packed form.
    const uint32_t idx = p ? (s[1] - 1u) + 5u * (s[2] - 1u) : rxdco_rf_gain_index(s[1], s[2]);
    // Six-value tables take this field from their last column: 1 becomes 1 and 2 becomes 0.
    // Five-value tables use a constant for the chip.
    const uint32_t b2627 = t.values == 6 ? 2u - s[5] : (p ? 0u : 1u);
    uint32_t w = (s[0] - 1u) & 0xf;
    w |= (idx & 0xf) << 4;
    w |= ((s[3] - 1u) & 0xff) << 8;
    w |= ((s[4] - 1u) & 7) << 16;
    w |= (target & 0x7f) << 19;
    w |= (b2627 & 3) << 26;
    if (s[4] - 1u <= 2 && (p || b2627 != 0)) w |= 1u << 30;
    if (in->rf_first) w |= 1u << 31;
    // The first row of the plain 2.4 GHz table, 1 5 3 6 1 with target 24, gives 0xE0 from index
    // 14, 0x500 from stage 6, 0xC00000 from the target and bits 26 and 30: 0x44C005E0, or
    // 0xC4C005E0 in an RF-first pass.
    words[i] = w;
  }
  return t.n;
}

void rxdco_read_hw_results(uint32_t phy_regs, const rxdco_recipe_in* in, rxdco_hw_results* r, uint32_t chain) {
  const uint32_t c = chain & 1;
  // Limits the reads to the result arrays even if the caller has not clamped n_gains.
  const uint32_t n = in->n_gains < RXDCO_MAX_GAINS ? (uint32_t)in->n_gains : (uint32_t)RXDCO_MAX_GAINS;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t rf = whal_rd(phy_regs + RXDCO_BANK1_RF + 4 * i), bb = whal_rd(phy_regs + RXDCO_BANK1_BB + 4 * i);
    r->rf_i[c][i] = (int32_t)(rf & 0x3ff);
    r->rf_q[c][i] = (int32_t)(rf >> 10 & 0x3ff);
    r->bI[c][i] = (int32_t)(bb & 0x3ff);
    r->bQ[c][i] = (int32_t)(bb >> 10 & 0x3ff);
    r->done[c][i] = bb >> 31;
  }
}

// Finds the largest value twice and knocks out the winner each time, so the second winner is the
// median. For 5, 9, 7 the first round removes index 1 and the second returns index 2. With equal
// values the lower index goes first. Inputs have to lie above -9999.
uint32_t rxdco_median3_index(int32_t a, int32_t b, int32_t c) {
  int32_t v[3] = {a, b, c};
  uint32_t found = 0;
  for (uint32_t round = 0; round < 2; ++round) {
    int32_t best = -9999;
    found = 0;
    for (uint32_t i = 0; i < 3; ++i)
      if (v[i] > best) {
        best = v[i];
        found = i;
      }
    v[found] = -9999;
  }
  return found;
}

// Runs up to three passes of one or three engine repetitions and stops at the first pass that
// combine() accepts. Returns 1 on success and 0 on failure or an exhausted budget. The ranges
// reached are handed back in both cases, because the caller carries them into its next pass.
uint32_t rxdco_run_recipe(const rxdco_recipe_in* in, rxdco_recipe_out* out) {
  const uint32_t c = in->chain_idx & 1;
  const uint32_t B = g_run.phy_regs;
  uint8_t range[4];
  memcpy(range, in->range, sizeof range);
  // A private copy, so that clamping the gain count and widening the ranges leave the caller's
  // recipe as it was.
  rxdco_recipe_in cur = *in;
  if (cur.n_gains > RXDCO_MAX_GAINS) cur.n_gains = RXDCO_MAX_GAINS;
  // Repeating costs time, so mission mode, loopback and DTIM runs make do with one repetition per
  // pass.
  const uint32_t reps =
      (in->loopback == 0 && in->dtim != 1 && drv() != PLAT_DRIVER_MODE_MISSION) ? 3u : 1u;
  // Each failed pass doubles the measurement length; 0x4019 uses one long length for all three.
  static constexpr uint32_t kLength[3] = {8000, 16000, 32000};
  bool ok = false;
  uint32_t last_rep = 0;
  for (uint32_t pass = 0; pass < 3 && !ok; ++pass) {
    // Old repetitions must not leak into this pass: combine() looks at all three flags, also when
    // some repetitions were never reached. The widened ranges are not reset.
    memset(g_rep, 0, sizeof g_rep);
    memset(g_rep_ok, 0, sizeof g_rep_ok);
    const uint32_t length = is_4019() ? 80000u : kLength[pass];
    for (uint32_t r = 0; r < reps; ++r) {
      memcpy(cur.range, range, sizeof range);
      last_rep = r;
      const bool done = engine_run(&cur, range, length);
      // Tested even when the engine has finished, so a result that arrives after the limit is
      // dropped and the recipe fails without further passes.
      if (budget_exceeded(&cur)) {
        memcpy(out->range, range, sizeof range);
        out->last = &g_rep[r];
        return 0;
      }
      rep_result res = REP_TIMEOUT;
      if (done) {
        const uint32_t field = whal_rd(B + PHY_RX_CHAIN_SEL) & 7;
        // For chain 1, any field value other than 2 or 3 reads nothing; the zeros from the memset
        // have `done` at 0 and so fail check().
        if (c == 0 || field == 2) rxdco_read_hw_results(B, &cur, &g_rep[r], c);
        else if (field == 3) read_bank2(B, cur.n_gains, &g_rep[r]);
        res = check(&cur, &g_rep[r], c);
        // Ranges are widened for rejected results and not for a time-out, which says nothing about
        // the range.
        if (res == REP_CHECK_FAILED) widen(&cur, range);
      }
      g_rep_ok[r] = res == REP_OK ? 1 : 0;
      if (drv() == PLAT_DRIVER_MODE_FTM)
        for (uint32_t i = 0; i < cur.n_gains; ++i)
          WLAN_PRINTF(MSG_LEGACY_LOW, "RXDCO: rep %d gain %d rfI %d rfQ %d bI %d bQ %d done %d", r, i,
                      g_rep[r].rf_i[c][i], g_rep[r].rf_q[c][i], g_rep[r].bI[c][i], g_rep[r].bQ[c][i],
                      g_rep[r].done[c][i]);
      if (res == REP_NOISY) break;
    }
    // Without a results buffer a recipe cannot succeed, and all three passes would be run.
    ok = in->results && combine(&cur, reps, in->results, c);
    if (rxdco_flags.noisy) break;
  }
  memcpy(out->range, range, sizeof range);
  out->last = &g_rep[last_rep];
  return ok ? 1 : 0;
}

// ---- the run and its tables

uint32_t rxdco_eval_board_cfg_mode(uint32_t band, uint32_t chain, uint32_t selector) {
  // The low byte of the board value says which chains have the mode: 0 none, 1 both, 2 chain 1
  // alone and 3 chain 0 alone; any other value counts as none. The result is 0 or 1 for the chain
  // asked about.
  const uint32_t b = selector == 1 ? halphy_cal_modal_cfg_mode(band) : cfg_mode2(band);
  switch (b & 0xff) {
    case 0: return 0;
    case 1: return 1;
    case 3: return chain == 0 ? 1 : 0;
    case 2: return chain == 1 ? 1 : 0;
    default: return 0;
  }
}

void rxdco_mean_and_slope(const int32_t* a, const int32_t* b, uint32_t count, uint32_t band, uint32_t dtim,
                          int32_t* start, int32_t* slope) {
  *start = RXDCO_MID;
  *slope = 32;
  // An empty or oversized list leaves the defaults set above: start at mid-scale and slope 32.
  if (count == 0 || count > RXDCO_MAX_GAINS) return;
  int32_t A[RXDCO_MAX_GAINS], Bv[RXDCO_MAX_GAINS];
  int32_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Codes are taken relative to 256, so the sums and spreads below work on signed offsets; 256
    // is added back for the start code.
    A[i] = a[i] - 256;
    Bv[i] = b[i] - 256;
    sum += Bv[i];
  }
  int32_t mean = sum / (int32_t)count;
  if ((10 * sum) % (int32_t)count > 5) mean += 1;
  *start = mean + 256;
  // `a` comes from the baseband pass and `b` from the RF pass. Their spreads are compared just at
  // 5 GHz and for 2.4 GHz DTIM; plain 2.4 GHz keeps slope 32.
  if (!(band == 0 || (band == 1 && dtim == 1))) return;
  int32_t maxA = 0, minA = 999, maxB = 0, minB = 999;
  for (uint32_t i = 0; i < count; ++i) {
    if (A[i] > maxA) maxA = A[i];
    if (A[i] < minA) minA = A[i];
    if (Bv[i] > maxB) maxB = Bv[i];
    if (Bv[i] < minB) minB = Bv[i];
  }
  // Both spreads must exceed 10 codes and no extreme may pass 254. This also keeps the division
  // below away from 0.
  if (iabs(maxA - minA) > 10 && iabs(maxA) <= 254 && iabs(minA) <= 254 && iabs(maxB) <= 254 && iabs(minB) <= 254 &&
      iabs(maxB - minB) > 10) {
    // With baseband codes from 250 to 290 and RF codes from 260 to 280 the spreads are 40 and 20,
    // so the slope is 32 * 40 / 20 = 64, twice the neutral value. The limits of 1 and 1024 are
    // those rxdco_fit_lut applies again.
    int32_t s = 32 * (maxA - minA) / (maxB - minB);
    if (s < 1) s = 1;
    if (s > 1024) s = 1024;
    *slope = s;
  }
}

// The grid's arithmetic at s = 15: a value beyond +/-255 saturates to the
// same level at any shift s, so it is clamped first and the rest fits 32
// bits; the 511 results are a table.
namespace {
// Maps an offset onto a grid of about two codes: v = 0 gives q = 16384, n = 128 and 0, while v = 1
// gives q = 16448, n = 129 and 2552 >> 10 = 2. Inputs of 2 and -1 end at 2 and -2.
constexpr int32_t quantize_level(int32_t v) {
  const int32_t q = (v + 255) * 32768 / 510;
  const int32_t n = (q * 256 + 16384) >> 15;
  return (n * 2040 - 260608) >> 10;
}
struct quantize_table {
  int16_t v[511];
};
// Evaluated at compile time; index v + 255 makes room for -255 to 255, which is where the 511
// entries come from.
constexpr quantize_table make_quantize_table() {
  quantize_table t{};
  for (int32_t v = -255; v <= 255; ++v) t.v[v + 255] = (int16_t)quantize_level(v);
  return t;
}
constexpr quantize_table kQuantize = make_quantize_table();
}  // namespace

int32_t rxdco_quantize_offset(int32_t v) {
  // The unsigned sum folds both range tests into one: anything below -255 wraps to a huge index,
  // and the sign of v then picks the end of the table.
  uint32_t i = (uint32_t)v + 255u;
  if (i > 510) i = v < 0 ? 0u : 510u;
  return kQuantize.v[i];
}

void rxdco_quantize_offsets(int32_t* v, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) v[i] = rxdco_quantize_offset(v[i]);
}

uint32_t rxdco_write_lut(const rxdco_lut_record* rec) { return op6(rec); }

// Switches the use of the correction tables on or off, by a separate path for 0x4019 and for the
// other chips. It stops the engine's override in either case and does nothing for a phy without a
// handle.
void rxdco_set_lut_out_en(uint32_t phy, uint32_t mode, uint32_t band, uint32_t chain_mask) {
  halphy_phy_handle* h = halphy_cal_handle(phy);
  const uint32_t B = halphy_cal_rxdco_phy_regs(h);
  if (!h) {
    WLAN_MSG(MSG_LEGACY_ERROR, "RXDCO: no phy %u for the correction output", phy);
    return;
  }
  if (is_4019()) {
    whal_wr_keep(B + MEAS_START, ENGINE_KEEP, 0);
    whal_wr_keep(B + RXDCO_REG_1FC, 0xdfffe, 0x20000);
    // This chip gets the caller's mode unchanged, so the restore path's 3 reaches op10 as 3.
    op10(chain_mask, mode);
    whal_wr_keep(CHIP_CLK_REG, 0xfffbf, 0x40);
    op12(band, chain_mask);
    if (mode != 1) WLAN_MSG(MSG_LEGACY_LOW, "RXDCO: RX_DCOC_LUT_OUT_EN: %d\n", mode);
    return;
  }
  const halphy_cal_phy_info info = halphy_cal_info(h);
  // Channels with flag 9 work on one chain, whatever mask was passed: chain 0 up to 2999 MHz and
  // chain 1 above 4900 MHz. A frequency in between keeps the caller's mask.
  if (info.chan_flags & CHAN_FLAG9) {
    if (is_4002_or_4007()) chain_mask = 1;
    else if (info.mhz > 4900) chain_mask = 2;
    else if (info.mhz <= 2999) chain_mask = 1;
  }
  // Bit 0 decides, so 1 and 3 both mean on.
  if (mode & 1) {
    whal_wr_keep(B + MEAS_START, ENGINE_KEEP, 0);
    whal_wr_keep(B + RXDCO_REG_1FC, 0xdfffe, 0x20000);
    if ((chip() == RXDCO_CHIP_4001 && (chip_rev() >> 9 & 0x7f) != 0) || is_4002_or_4007()) {
      whal_wr_keep(CHIP_CLK_REG, 0xfffbf, 0x40);
      whal_wr_keep(CHIP_CLK_REG_CHAIN1, 0xfffbf, 0x40);
    }
    op12(band, chain_mask);
    return;
  }
  // With both chains selected op10 is skipped and op11 receives 0; with a single chain op10 names
  // that chain and op11 receives 1.
  if (chain_mask != 3) op10(chain_mask, 0);
  whal_wr_keep(B + MEAS_START, ENGINE_KEEP, 0);
  op11(chain_mask != 3 ? 1 : 0);
  WLAN_MSG(MSG_LEGACY_LOW, "RXDCO: correction output off, phy %u chain mask %u band %u", phy, chain_mask, band);
}

// Saves just the masked bits. An address of 0 ends the list early, so 0 cannot be a valid register
// here.
void rxdco_cal_regs_backup(void) {
  rxdco_cal_regs& l = rxdco_saved_regs;
  for (uint32_t i = 0; i < l.count && i < RXDCO_CAL_REGS_CAP; ++i) {
    if (l.entry[i][0] == 0) break;
    l.entry[i][1] = whal_rd(l.entry[i][0]) & l.entry[i][2];
  }
}

void rxdco_cal_regs_restore(void) {
  rxdco_cal_regs& l = rxdco_saved_regs;
  for (uint32_t i = 0; i < l.count && i < RXDCO_CAL_REGS_CAP; ++i) {
    const uint32_t a = l.entry[i][0];
    if (a == 0) break;
    // Puts back the saved bits and leaves the others as they are now: with mask 0x7f, a saved 0x12
    // and a current 0x1234 give 0x1212.
    whal_wr(a, l.entry[i][1] | (whal_rd(a) & ~l.entry[i][2]));
  }
  WLAN_MSG(MSG_LEGACY_LOW, "RXDCO: rxdco_cal_regs_restore done");
}

// ---- fit coefficient tables (product data)
namespace {
// The values index kFitDims and the coefficient arrays, so a new case has to be added at the same
// position in both.
enum fit_case : uint32_t {
  FIT_2G_DTIM, FIT_5G_DTIM, FIT_5G_MODE1, FIT_5G, FIT_5G_4019, FIT_2G_MODE, FIT_2G, FIT_2G_4019, FIT_CASES
};
struct fit_dims {
  uint8_t rows, j, j2, c;
};
// `rows` is the number of measured gains, `j` the number of coefficients formed from them, `j2`
// the end of those used for the RF table and `c` its number of fitted entries. Each `rows` equals
// the row count of the matching gain-stage table.
constexpr fit_dims kFitDims[FIT_CASES] = {{17, 13, 13, 30}, {11, 12, 12, 30}, {20, 14, 14, 60}, {11, 12, 12, 30},
                                          {6, 6, 12, 30},   {13, 14, 14, 60}, {8, 13, 13, 30},  {6, 6, 13, 30}};
// Rows are kept 16 coefficients and 60 entries wide (the widest case: 14, 60),
// unused columns 0, so that every case runs the same fixed-width loops.
constexpr uint32_t kM0Cols = 16, kM2Cols = RXDCO_RF_ENTRIES;
// The sizes follow the largest entries of kFitDims: 20 rows, and 14 coefficients less the 4 that
// serve the baseband table. A larger case needs larger limits here.
constexpr uint32_t kM0Max = 20 * kM0Cols, kM2Max = 10 * kM2Cols;
struct fit_data {
  int32_t m0[FIT_CASES][kM0Max];
  int32_t m1[FIT_CASES][4 * RXDCO_BB_ENTRIES];
  int32_t m2[FIT_CASES][kM2Max];
};
// Each case's coefficients: bounded so that no sum over codes of 0 to 1023
// leaves 32 bits.
constexpr fit_data make_fit_data() {
  fit_data d{};
  for (uint32_t f = 0; f < FIT_CASES; ++f) {
    const fit_dims& x = kFitDims[f];
    for (uint32_t k = 0; k < x.rows; ++k)
      for (uint32_t j = 0; j < x.j; ++j)
        d.m0[f][k * kM0Cols + j] = ((int32_t)((k * 7 + j * 13 + f * 5) % 33) - 16) * 8;
    for (uint32_t k = 0; k < 4; ++k)
      for (uint32_t i = 0; i < RXDCO_BB_ENTRIES; ++i)
        d.m1[f][k * RXDCO_BB_ENTRIES + i] = ((int32_t)((k * 11 + i * 3 + f) % 65) - 32) * 16;
    for (uint32_t k = 0; k + 4 < x.j2; ++k)
      for (uint32_t j = 0; j < x.c; ++j)
        d.m2[f][k * kM2Cols + j] = ((int32_t)((k * 5 + j * 7 + f * 3) % 17) - 8) * 4;
  }
  return d;
}
constexpr fit_data kFit = make_fit_data();

fit_case fit_case_for(uint32_t band, uint32_t dtim, uint32_t chain) {
  const uint32_t mode2 = rxdco_eval_board_cfg_mode(band, chain, 0);
  if (dtim) return band ? FIT_2G_DTIM : FIT_5G_DTIM;
  if (!band) return mode2 == 1 ? FIT_5G_MODE1 : is_4019() ? FIT_5G_4019 : FIT_5G;
  return mode2 != 0 ? FIT_2G_MODE : is_4019() ? FIT_2G_4019 : FIT_2G;
}
}  // namespace

rxdco_fit_tables rxdco_fit_tables_for(uint32_t band, uint32_t dtim, uint32_t chain) {
  const fit_case f = fit_case_for(band, dtim, chain);
  const fit_dims& x = kFitDims[f];
  return rxdco_fit_tables{kFit.m0[f], x.rows, x.j, kM0Cols, kFit.m1[f], kFit.m2[f], x.j2, x.c, kM2Cols};
}

// The coefficient tables bound every sum: codes of 0 to 1023 (after the
// offset of 256, -256 to 767), |M0| <= 128, |M1| <= 512 and |M2| <= 32 keep
// each product and sum inside 32 bits.
void rxdco_fit_lut(const rxdco_fit_record* f) {
  const rxdco_fit_tables t = rxdco_fit_tables_for(f->band, f->dtim, f->chain);
  // Gains beyond the table's rows are ignored; missing ones add nothing, as if they had measured
  // exactly 256.
  const uint32_t n = f->n < t.rows ? f->n : t.rows;
  const bool p = is_4019();
  // Four coefficients (or table entries) at a time.
  typedef int32_t v4 __attribute__((vector_size(16)));
  // First step: each coefficient is the sum over all gains of its column in m0 times the gain's
  // offset. The sums are kept four to a vector, as are the later steps.
  v4 cv[kM0Cols / 4] = {};
  for (uint32_t k = 0; k < n; ++k) {
    int32_t mk = f->measured[k];
    mk = (mk < 0 ? 0 : mk > 1023 ? 1023 : mk) - 256;
    const int32_t* row = t.m0 + k * kM0Cols;
    for (uint32_t g = 0; g < kM0Cols / 4; ++g) {
      v4 m;
      // memcpy loads the coefficients without assuming that the table is aligned to 16 bytes.
      memcpy(&m, row + 4 * g, 16);
      cv[g] += m * mk;
    }
  }
  int32_t c[kM0Cols];
  memcpy(c, cv, sizeof c);
  if (p)
    for (uint32_t j = 0; j < t.j; ++j) c[j] = c[j] >= 0 ? (c[j] + 64) >> 7 : (c[j] - 64) >> 7;
  const int32_t offset = f->offset - 256;
  {
    // Coefficients 0 to 3 are split into a signed upper part and the low 8 bits, so that neither
    // partial sum overflows: 1000 becomes 3 and 232, and -1 becomes -1 and 255.
    const int32_t h0 = c[0] >> 8, h1 = c[1] >> 8, h2 = c[2] >> 8, h3 = c[3] >> 8;
    const int32_t l0 = c[0] & 255, l1 = c[1] & 255, l2 = c[2] & 255, l3 = c[3] & 255;
    for (uint32_t i = 0; i < RXDCO_BB_ENTRIES; i += 4) {
      v4 a0, a1, a2, a3;
      memcpy(&a0, t.m1 + i, 16);
      // The offsets 64, 128 and 192 are the starts of rows 1 to 3, so they hold only while
      // RXDCO_BB_ENTRIES is 64.
      memcpy(&a1, t.m1 + 64 + i, 16);
      memcpy(&a2, t.m1 + 128 + i, 16);
      memcpy(&a3, t.m1 + 192 + i, 16);
      const v4 hi = a0 * h0 + a1 * h1 + a2 * h2 + a3 * h3;
      const v4 lo = a0 * l0 + a1 * l1 + a2 * l2 + a3 * l3;
      // hi plus lo >> 8 is the full sum divided by 256; with the rounding shift by 13 the sum is
      // divided by 2^21 in all. A value of 8192 here rounds to 1, which quantizes to 2 and is
      // stored as 258.
      const v4 v = (hi + (lo >> 8) + 4096) >> 13;
      for (uint32_t e = 0; e < 4; ++e) f->bb_out[i + e] = (uint32_t)(rxdco_quantize_offset(v[e]) + 256);
    }
  }
  const int32_t slope = f->slope < 1 ? 1 : f->slope > 1024 ? 1024 : f->slope;
  // Just 2.4 GHz DTIM scales the RF table by the slope, and that extra factor of up to 1024 is why
  // its sums are split below.
  const bool dtim2g = f->band == 1 && f->dtim == 1;
  const uint32_t groups = (t.c + 3) / 4;   // the rows' padding is 0
  v4 hi[RXDCO_RF_ENTRIES / 4] = {}, lo[RXDCO_RF_ENTRIES / 4] = {};
  // The remaining coefficients, from 4 on, build the RF table. In the 0x4019 cases m0 gives values
  // for 6 of them and leaves the rest 0, so the later rounds add nothing.
  for (uint32_t k = 4; k < t.j2; ++k) {
    const int32_t* row = t.m2 + (k - 4) * kM2Cols;
    if (dtim2g) {
      // Split at 10 bits this time, matching the shift by 10 that brings `lo` back in when the
      // result is formed.
      const int32_t ck = c[k] >> 10, cl = c[k] & 0x3ff;
      for (uint32_t g = 0; g < groups; ++g) {
        v4 m;
        memcpy(&m, row + 4 * g, 16);
        hi[g] += m * ck;
        lo[g] += m * cl;
      }
    } else {
      const int32_t ck = c[k];
      for (uint32_t g = 0; g < groups; ++g) {
        v4 m;
        memcpy(&m, row + 4 * g, 16);
        hi[g] += m * ck;
      }
    }
  }
  for (uint32_t j = 0; j < t.c; ++j) {
    const int32_t h = hi[j / 4][j % 4];
    int32_t r;
    // In the plain case the sum is divided by 2^21: 2097152 gives 256, then 384 >> 8 = 1 above the
    // offset. In the DTIM case the same sum arrives as h = 2048, and slope 32 also gives 1.
    if (dtim2g) r = offset + ((slope * h + ((slope * lo[j / 4][j % 4]) >> 10) + 1024) >> 16);
    else r = offset + ((128 + (h >> 13)) >> 8);
    f->rf_out[j] = (uint32_t)(rxdco_quantize_offset(r) + 256);
  }
  // Entries past the fitted columns become 256, mid-scale, because run_rxdco_cal has zeroed them.
  // This adds to what is there, so a second fit into the same array without clearing would be off
  // by 256.
  for (uint32_t j = t.c; j < RXDCO_RF_ENTRIES; ++j) f->rf_out[j] += 256;
}

// ---- the calibration run
namespace {
struct reg_entry {
  uint32_t addr;   // PHY block offset, or window offset when `window`
  uint32_t mask;
  bool window;
};
// One address can have several rows, each with its own bits, such as 0x4508 with 0x80000000, 0x40
// and 0x100. The restore reads the register again for every row, so the rows do not undo each
// other.
constexpr reg_entry kRegs4019[27] = {
    {0x46308, 1, false},         {0x55c4, 0x800, false},      {0x100, 0x7f, false},       {0x1fc, 0x20000, false},
    {0x2c0058, 0x40, true},      {0x294090, 0x30, true},      {0x294094, 0x30, true},     {0x55c0, 3, false},
    {0x2170, 0x8000000, false},  {0x1928, 1, false},          {0x2178, 0x80000000, false}, {0x192c, 0x40000, false},
    {0x1928, 8, false},          {0x4504, 1, false},          {0x4508, 0x80000000, false}, {0x4508, 0x40, false},
    {0x4508, 0x100, false},      {0x55c8, 0x78, false},       {0x216c, 0x80000000, false}, {0x216c, 0x780000, false},
    {0x216c, 0x3f800000, false}, {0x217c, 0x200000, false},   {0x217c, 0x7000, false},     {0x217c, 0x18000, false},
    {0x217c, 0xe0000, false},    {0x217c, 0x100000, false},   {0x3414, 1, false}};
constexpr reg_entry kRegsOther[4] = {
    {0x100, 0x7f, false}, {0x46350, 7, false}, {0x2f0050, 0x3f, true}, {0x46350, 0x30, false}};

void build_reg_list(uint32_t B, uint32_t mode) {
  rxdco_cal_regs& l = rxdco_saved_regs;
  memset(&l, 0, sizeof l);
  l.phy = g_run.phy_id;
  l.capacity = RXDCO_CAL_REGS_CAP;
  l.mode = (uint8_t)mode;
  const reg_entry* e = is_4019() ? kRegs4019 : kRegsOther;
  const uint32_t n = is_4019() ? 27 : 4;
  for (uint32_t i = 0; i < n; ++i) {
    // Window entries are used as they stand; the rest are offsets into the block of the PHY being
    // calibrated.
    l.entry[i][0] = e[i].window ? e[i].addr : B + e[i].addr;
    l.entry[i][2] = e[i].mask;
  }
  l.count = n;
  // Other chips let op9 extend the list; it gets the current count and the capacity and updates
  // the count.
  if (!is_4019() && g_ops && g_ops->op9) {
    g_ops->op9(&l.entry[0][0], &l.count, RXDCO_CAL_REGS_CAP);
  }
  if (l.count > RXDCO_CAL_REGS_CAP) cmnos_assert(__FILE__, "rxdco_cal_regs_backup", __LINE__);
  l.entry[l.count][0] = 0;
}

// Number of gains to measure for one chain. `ok` turns false for a combination that cannot be
// calibrated, DPD loopback together with DTIM or a band above 1, and the caller then fails the
// run.
uint32_t gains_for(uint32_t band, uint32_t dtim, uint32_t lb, uint32_t c, bool* ok) {
  *ok = true;
  if (lb == RXDCO_CAL_MODE_LPBK_DPD) {
    if (dtim) *ok = false;
    return is_4019() ? 4 : 25;
  }
  if (band > 1) {
    *ok = false;
    return 0;
  }
  if (is_4019()) return 6;
  if (!dtim) return band ? (rxdco_eval_board_cfg_mode(1, c, 0) != 0 ? 13 : 8) : (rxdco_eval_board_cfg_mode(0, c, 0) == 1 ? 20 : 11);
  return band ? 17 : 11;
}

void fill_mid(rxdco_lut_record& r) {
  for (uint32_t i = 0; i < RXDCO_RF_ENTRIES; ++i) r.rf_i[i] = r.rf_q[i] = RXDCO_MID;
  for (uint32_t i = 0; i < RXDCO_BB_ENTRIES; ++i) r.bb_i[i] = r.bb_q[i] = RXDCO_MID;
}
void rxdco_fill_rf_lut_default(chain_state& s) {
  for (uint32_t i = 0; i < RXDCO_RF_ENTRIES; ++i) s.rf_i[i] = s.rf_q[i] = RXDCO_MID;
}
void rxdco_fill_bb_lut_default(chain_state& s) {
  for (uint32_t i = 0; i < RXDCO_BB_ENTRIES; ++i) s.bb_i[i] = s.bb_q[i] = RXDCO_MID;
}

uint32_t budget_us(uint32_t band) { return (2u - (band & 1)) * (g_run.chain_mask == 3 ? 10000u : 5000u); }

// The abort checks after a pass; true when the chain loop ends.
bool abort_after(const rxdco_cal_req* req, uint32_t c, bool pass_ok, uint32_t* status) {
  // Over budget, a failed pass ends the chain loop and leaves *status alone, while a pass that
  // succeeded late is still used. Noise in cold-boot calibration ends the loop whatever the pass
  // gave, and clears *status.
  if (drv() == PLAT_DRIVER_MODE_MISSION && !g_run.dtim && g_run.loopback == 0 &&
      (halphy_caldb_CheckRxdcoEntries(req->phy_index, g_run.chain_mask, CALDB_TYPE_RXDCO) & (1u << c))) {
    const uint32_t elapsed = cmnos_get_time_us() - g_run.start_us, budget = budget_us(g_run.ch[c].band);
    if (elapsed > budget && !pass_ok) {
      WLAN_MSG(MSG_LEGACY_HIGH, "RXDCO: elapsed %u us over the budget %u us", elapsed, budget);
      return true;
    }
  }
  if (drv() == PLAT_DRIVER_MODE_COLD_BOOT_CAL && rxdco_flags.noisy) {
    WLAN_MSG(MSG_LEGACY_ERROR, "aborting RXDCO cal due to running in noisy env!");
    *status = 0;
    return true;
  }
  return false;
}

// Builds the common part of a recipe from the request and the chain's present state, so ranges
// widened by an earlier pass are picked up. The caller adds the results buffer and, for the final
// pass, the start codes. `kind` is 1 for the RF pass, 2 for baseband and 3 for final and DPD.
rxdco_recipe_in recipe(const rxdco_cal_req* req, uint32_t c, uint32_t n, uint32_t rf_first, uint32_t kind) {
  rxdco_recipe_in in{};
  in.phy = req->phy_index;
  in.chain_bit = (uint8_t)(1u << c);
  in.req_mask = (uint8_t)req->chain_mask;
  in.chain_idx = (uint8_t)c;
  in.mask_a = in.mask_b = g_run.chain_mask;
  in.loopback = g_run.loopback;
  in.rf_first = (uint8_t)rf_first;
  in.n_gains = (uint8_t)n;
  in.band = g_run.ch[c].band;
  in.table = g_run.table;
  memcpy(in.range, g_run.ch[c].range, 4);
  in.pass_kind = (uint8_t)kind;
  in.cfg_value = 0;
  in.dtim = g_run.dtim;
  in.bw = req->bw_class > 2 ? 2 : req->bw_class;
  in.start_i = in.start_q = RXDCO_MID;
  in.cfg_code = g_run.cfg_code;
  // Uses selector 1, the other board setting than the one that picks the gain tables, and stores
  // it inverted.
  in.board_cfg_inv = (uint8_t)(1u - rxdco_eval_board_cfg_mode(in.band, c, 1));
  return in;
}


// Mid-scale tables of both chains with ranges 1, written to the chip.
void write_mid_both(const rxdco_cal_req* req) {
  // Used when a run stopped early, so every chain in the mask is rewritten, including one that had
  // already been calibrated.
  for (uint32_t c = 0; c < 2; ++c) {
    if (!(g_run.chain_mask & (1u << c))) continue;
    rxdco_lut_record& r = g_lut;
    memset(&r, 0, sizeof r);
    r.phy = req->phy_index;
    r.band = g_run.ch[c].band;
    r.chain = (uint8_t)c;
    r.table = g_run.table;
    r.cfg_mode = (uint8_t)rxdco_eval_board_cfg_mode(r.band, c, 0);
    r.dtim = g_run.dtim;
    for (uint8_t& x : r.range) x = 1;
    fill_mid(r);
    rxdco_write_lut(&r);
  }
  g_run.defaults_written = 1;
}
}  // namespace

uint32_t run_rxdco_cal(rxdco_cal_req* req, rxdco_cal_out* out) {
  // Start time; clear the flags and the run state.
  const uint32_t t0 = cmnos_get_time_us();
  rxdco_flags.substituted = 0;
  rxdco_flags.noisy = 0;
  // Also zeroes the chains' tables, which rxdco_fit_lut counts on for the entries it does not fit.
  memset(&g_run, 0, sizeof g_run);
  g_run.start_us = t0;
  // The chip and its revision.
  const uint32_t id = chip();
  // No RF chip means nothing to calibrate, and that is reported as 1, as is a chip revision that
  // is skipped below.
  if (id == 0) return 1;
  if (req->mode16 == RXDCO_CAL_MODE_DTIM) WLAN_MSG(MSG_LEGACY_LOW, "RXDCO: DTIM calibration");
  const uint32_t rev = chip_rev();
  if (id == RXDCO_CHIP_4001 && rev <= 511) {
    WLAN_MSG(MSG_LEGACY_HIGH, "RXDCO: RF chip revision 0x%x is not calibrated", rev);
    return 1;
  }
  // The PHY handle.
  const uint32_t t1 = cmnos_get_time_us();
  // The handle in the request has priority; the index is looked up just when that handle is null.
  halphy_phy_handle* phy = req->phy ? req->phy : halphy_cal_handle(req->phy_index);
  if (!phy) {
    WLAN_MSG(MSG_LEGACY_ERROR, "RXDCO: no phy %u", req->phy_index);
    return 0;
  }
  g_run.phy = phy;
  g_run.phy_regs = halphy_cal_rxdco_phy_regs(phy);
  g_run.phy_id = req->phy_index;
  const uint32_t B = g_run.phy_regs;
  // Build the register list and back it up.
  build_reg_list(B, req->mode16);
  // The backup has to come before the first engine run, which overwrites these bits.
  rxdco_cal_regs_backup();
  // The run's chain mask, table, DTIM and loopback.
  g_run.chain_mask = (uint8_t)(req->phy_index == 1 ? 1 : (req->chain_mask & 3));
  g_run.table = req->fcs_table;
  g_run.dtim = req->mode16 == RXDCO_CAL_MODE_DTIM ? 1 : 0;
  // These numbers are later compared with RXDCO_CAL_MODE_LPBK_DPD and RXDCO_CAL_MODE_COMB, so they
  // have to stay equal to the constants.
  g_run.loopback = req->mode16 == RXDCO_CAL_MODE_LPBK_DPD ? 7 : req->mode16 == RXDCO_CAL_MODE_COMB ? 2 : 0;
  const uint32_t band = req->is2g;
  WLAN_PRINTF(MSG_LEGACY_LOW, "RXDCO: phy %d chain mask %d table %d band %d bw %d mode %d loopback %d",
              req->phy_index, g_run.chain_mask, g_run.table, band, req->bw_class, req->mode16, g_run.loopback);
  // The configuration code.
  if (req->bw_class == 3) g_run.cfg_code = 7;
  else if (g_run.dtim) g_run.cfg_code = 11;
  else if (!band) g_run.cfg_code = g_run.chain_mask == 3 ? 5 : 6;
  else g_run.cfg_code = g_run.chain_mask == 3 ? 3 : 4;
  if (band > 1) return 0;
  // The chains to calibrate and their band.
  const uint32_t first = (g_run.chain_mask & 1) ? 0 : 1;
  const uint32_t last = (is_4002_or_4007() || g_run.chain_mask == 1) ? 0 : 1;
  for (uint32_t c = first; c <= last; ++c) {
    g_run.ch[c].band = (uint8_t)band;
    for (uint32_t k = 0; k < 4; ++k) g_run.ch[c].range[k] = (uint8_t)(req->chain[c].range[k] & 0xff);
    g_run.ch[c].start_i = g_run.ch[c].start_q = RXDCO_MID;
    g_run.ch[c].slope_i = g_run.ch[c].slope_q = 32;
  }
  (void)whal_rd(B + PHY_TABLE_SEL);
  halphy_cal_set_phy_active(phy, 0);
  uint32_t status = 1;
  // Calibrate each chain in the mask.
  for (uint32_t c = first; c <= last; ++c) {
    if (!(g_run.chain_mask & (1u << c))) continue;
    chain_state& cs = g_run.ch[c];
    g_run.chain_idx = (uint8_t)c;
    g_run.chain_bit = (uint8_t)(1u << c);
    bool combo_ok = true;
    const uint32_t n = gains_for(band, g_run.dtim, g_run.loopback, c, &combo_ok);
    if (!combo_ok) {
      status = 0;
      break;
    }
    g_run.n = (uint8_t)n;
    WLAN_MSG(MSG_LEGACY_LOW, "run_rxdco_cal:setup no-of cal_gains num_gain:%d, lpbk_mode:%d, bandcode:%d, dtim:%d", n,
             g_run.loopback, band);
    // Loopback modes: the configuration record.
    if (g_run.loopback == 2 || g_run.loopback == 7) {
      const uint8_t rec[6] = {g_run.cfg_code, (uint8_t)(1u - rxdco_eval_board_cfg_mode(band, c, 1)), (uint8_t)band,
                              req->bw_class, g_run.chain_mask, g_run.loopback};
      op14(rec);
    }
    // Two-point pre-calibration
    bool precal_ok = false;
    // Two passes, RF first and then baseband, find the start code and slope for the final pass.
    // The 0x4019 chip and DPD loopback go without, as does a chain that follows a failed one.
    if (!is_4019() && (g_run.loopback == 0 || g_run.loopback == 2) && status == 1) {
      rxdco_recipe_out o{};
      rxdco_recipe_in rf = recipe(req, c, n, 1, 1);
      rf.results = &g_pass_rf;
      const uint32_t rf_ok = rxdco_run_recipe(&rf, &o);
      // Taken over even if the pass failed, so that later passes start from the range already
      // reached.
      cs.range[0] = o.range[0];
      cs.range[1] = o.range[1];
      if (!rf_ok) {
        WLAN_MSG(MSG_LEGACY_LOW, "RXDCO: RF pass failed, chain %u", c);
      } else {
        rxdco_recipe_in bb = recipe(req, c, n, 0, 2);
        memcpy(bb.range, rf.range, 4);
        bb.results = &g_pass_bb;
        const uint32_t bb_ok = rxdco_run_recipe(&bb, &o);
        cs.range[2] = o.range[2];
        cs.range[3] = o.range[3];
        if (bb_ok) {
          precal_ok = true;
          // The baseband codes go in first and the RF codes second: the start code is the mean of
          // the RF pass, and the slope is the baseband spread over the RF spread.
          rxdco_mean_and_slope(g_pass_bb.bI[c], g_pass_rf.bI[c], n, band, g_run.dtim, &cs.start_i, &cs.slope_i);
          rxdco_mean_and_slope(g_pass_bb.bQ[c], g_pass_rf.bQ[c], n, band, g_run.dtim, &cs.start_q, &cs.slope_q);
        } else {
          WLAN_MSG(MSG_LEGACY_LOW, "RXDCO: baseband pass failed, chain %u", c);
        }
      }
    }
    // Stop here when asked to abort after the pre-calibration.
    if (abort_after(req, c, precal_ok, &status)) break;
    // Without a pre-calibration, default slopes.
    if (!precal_ok && !g_run.dtim) {
      cs.slope_i = cs.slope_q = 32;
      WLAN_MSG(MSG_LEGACY_LOW, "RXDCO: chain %u slopes 32", c);
    }
    // Final pass
    bool final_ok = false;
    if (status == 1) {
      // Just a DPD run has more than 20 gains; its gains 20 to 24 are left to the DPD pass.
      rxdco_recipe_in fin = recipe(req, c, n > 20 ? 20 : n, 0, 3);
      if (is_4019()) {
        fin.range[2] = (uint8_t)req->chain[c].range[2];
        fin.range[3] = (uint8_t)req->chain[c].range[3];
      }
      if (is_4019() || g_run.loopback == 7) {
        fin.start_i = fin.start_q = RXDCO_MID;
      } else {
        // Starting at the pre-calibrated mean puts the search near its goal. If the
        // pre-calibration failed, these still hold mid-scale.
        fin.start_i = (uint32_t)cs.start_i;
        fin.start_q = (uint32_t)cs.start_q;
      }
      if (g_run.loopback == 7 && is_4019()) fin.range[0] = fin.range[1] = 0;
      fin.results = &g_pass_final;
      rxdco_recipe_out o{};
      final_ok = rxdco_run_recipe(&fin, &o) == 1;
      if (abort_after(req, c, final_ok, &status)) break;
      if (final_ok) {
        g_run.success_mask |= (uint8_t)(1u << c);
      } else {
        WLAN_MSG(MSG_LEGACY_ERROR, "RXDCO: final pass failed, chain %u", c);
        status = 0;
      }
      // The baseband ranges the final pass ended with describe the codes it measured, so these are
      // the ones to store with the table.
      cs.range[2] = o.range[2];
      cs.range[3] = o.range[3];
    }
    // DPD pass
    if (g_run.loopback == 7 && status == 1) {
      // Measures the five gains that the final pass left out; first_pos selects words 20 to 24,
      // and the results come back at indexes 0 to 4.
      rxdco_recipe_in d = recipe(req, c, 5, 0, 3);
      d.first_pos = 20;
      if (is_4019()) {
        d.range[2] = (uint8_t)req->chain[c].range[2];
        d.range[3] = (uint8_t)req->chain[c].range[3];
      }
      d.results = &g_pass_dpd;
      rxdco_recipe_out o{};
      if (rxdco_run_recipe(&d, &o)) {
        g_run.success_mask |= (uint8_t)(1u << c);
      } else {
        WLAN_MSG(MSG_LEGACY_ERROR, "RXDCO: DPD pass failed, chain %u", c);
        status = 0;
      }
      // Moves them behind the first 20, so that the table below sees one list of 25. After a
      // failed pass the copies do no harm, as status 0 keeps the table from being written.
      for (uint32_t i = 0; i < 5; ++i) {
        g_pass_final.rf_i[c][20 + i] = g_pass_dpd.rf_i[c][i];
        g_pass_final.rf_q[c][20 + i] = g_pass_dpd.rf_q[c][i];
        g_pass_final.bI[c][20 + i] = g_pass_dpd.bI[c][i];
        g_pass_final.bQ[c][20 + i] = g_pass_dpd.bQ[c][i];
        g_pass_final.done[c][20 + i] = g_pass_dpd.done[c][i];
      }
      cs.range[2] = o.range[2];
      cs.range[3] = o.range[3];
    }
    // Fit
    if (status == 1 && g_run.loopback != 7) {
      const uint32_t nf = n > 20 ? 20 : n;
      rxdco_fit_record f{};
      f.n = nf;
      f.band = band;
      f.dtim = g_run.dtim;
      f.chain = c;
      f.measured = g_pass_final.bI[c];
      // The 0x4019 chip has no pre-calibration, so its RF table is centred on 256 with the
      // smallest slope.
      f.offset = is_4019() ? 256 : cs.start_i;
      f.slope = is_4019() ? 1 : cs.slope_i;
      f.bb_out = cs.bb_i;
      f.rf_out = cs.rf_i;
      rxdco_fit_lut(&f);
      // The Q fit reuses the record; just the measured codes, the offset, the slope and the two
      // outputs change.
      f.measured = g_pass_final.bQ[c];
      f.offset = is_4019() ? 256 : cs.start_q;
      f.slope = is_4019() ? 1 : cs.slope_q;
      f.bb_out = cs.bb_q;
      f.rf_out = cs.rf_q;
      rxdco_fit_lut(&f);
    }
    if (g_run.loopback == 7) {
      // The DPD loopback table
      struct {
        uint8_t phy, chain, band, table, range[4], cfg_value, dtim;
        uint32_t l0[32], l1[32], l2[16], l3[16];
      } rec{};
      const bool p = is_4019();
      const uint32_t n_lists = p ? 32 : 2, n_base = p ? 4 : 16, n_gain = p ? 4 : 25;
      for (uint32_t i = 0; i < n_lists; ++i) rec.l0[i] = rec.l1[i] = RXDCO_MID;
      for (uint32_t g = 0; g < n_gain; ++g) {
        const uint32_t at = p ? g : kDpdMap[g];
        if (at < n_base) {
          rec.l2[at] = (uint32_t)g_pass_final.bI[c][g];
          rec.l3[at] = (uint32_t)g_pass_final.bQ[c][g];
        }
      }
      rec.phy = req->phy_index;
      rec.chain = (uint8_t)c;
      rec.band = (uint8_t)band;
      rec.table = g_run.table;
      memcpy(rec.range, cs.range, 4);
      rec.dtim = g_run.dtim;
      if (status == 1) op7(&rec);
    } else {
      // The chain's table record
      rxdco_lut_record& r = g_lut;
      memset(&r, 0, sizeof r);
      const bool ok = (g_run.success_mask >> c) & 1;
      // Bit 0 of this board byte allows mid-scale tables to be written in place of a failed
      // result.
      const bool defaults = halphy_cal_board_byte(BOARD_DEFAULTS_BYTE) & 1;
      if (ok) {
        memcpy(r.rf_i, cs.rf_i, sizeof r.rf_i);
        memcpy(r.rf_q, cs.rf_q, sizeof r.rf_q);
        memcpy(r.bb_i, cs.bb_i, sizeof r.bb_i);
        memcpy(r.bb_q, cs.bb_q, sizeof r.bb_q);
        memcpy(r.range, cs.range, 4);
        if (out) out->success[c] = 1;
        // Combined-calibration results go to the chip but not into the database; DTIM results have
        // a record type of their own.
        if (req->mode16 == RXDCO_CAL_MODE_NORMAL || req->mode16 == RXDCO_CAL_MODE_DTIM) {
          const uint32_t type = g_run.dtim ? CALDB_TYPE_RXDCO_DTIM : CALDB_TYPE_RXDCO;
          uint8_t* e = halphy_caldb_CurEntry(req->phy_index, g_run.table, c, type, 0);
          // A missing database entry is just logged; the chain still counts as calibrated and its
          // table is written.
          if (!e) {
            WLAN_MSG(MSG_LEGACY_LOW, "RXDCO: chain %u has no database entry", c);
          } else {
            rxdco_chain_data d{};
            for (uint32_t k = 0; k < 4; ++k) d.range[k] = cs.range[k];
            memcpy(d.rf_i, cs.rf_i, sizeof d.rf_i);
            memcpy(d.rf_q, cs.rf_q, sizeof d.rf_q);
            memcpy(d.bb_i, cs.bb_i, sizeof d.bb_i);
            memcpy(d.bb_q, cs.bb_q, sizeof d.bb_q);
            memcpy(e + RXDCO_REC_DATA, &d, sizeof d);
          }
        }
      } else if (defaults) {
        rxdco_fill_rf_lut_default(cs);
        rxdco_fill_bb_lut_default(cs);
        fill_mid(r);
        for (uint8_t& x : r.range) x = 1;
        g_run.defaults_written = 1;
        if (out) out->success[c] = 0;
      } else if (out) {
        out->success[c] = 0;
      }
      r.phy = req->phy_index;
      r.band = (uint8_t)band;
      r.chain = (uint8_t)c;
      r.table = g_run.table;
      r.cfg_mode = (uint8_t)rxdco_eval_board_cfg_mode(band, c, 0);
      r.dtim = g_run.dtim;
      // After a success the write decides the status. After a failure with defaults allowed, a
      // good write sets status back to 1, so the next chain is still measured and the output is
      // switched on, while defaults_written keeps the final return value at 0.
      if (status == 1) {
        status = rxdco_write_lut(&r);
      } else if (defaults) {
        status = rxdco_write_lut(&r);
        WLAN_MSG(MSG_LEGACY_ERROR, "RXDCO: CAL Failure!!!!!!!! Write default value to 256.");
      } else {
        WLAN_MSG(MSG_LEGACY_ERROR, "RXDCO: chain %u calibration failed", c);
      }
    }
  }
  // Turn the correction tables on, or off, by the result.
  const uint32_t mask = g_run.chain_mask;
  if (status == 1) {
    rxdco_set_lut_out_en(req->phy_index, 1, band, mask);
  } else if (!rxdco_flags.timeout && !rxdco_flags.noisy) {
    WLAN_MSG(MSG_LEGACY_ERROR, "RXDCO: calibration failed, correction off");
    rxdco_set_lut_out_en(req->phy_index, 0, band, mask);
  } else {
    if (rxdco_flags.noisy) WLAN_MSG(MSG_LEGACY_ERROR, "aborting RXDCO cal due to running in noisy env!");
    else WLAN_MSG(MSG_LEGACY_ERROR, "RXDCO: calibration stopped by its time budget");
    // A run stopped by noise or time may leave the chip with the measurement's settings, so
    // mid-scale tables are put in place before the output is turned on; without the board's
    // consent the output is turned off.
    if (halphy_cal_board_byte(BOARD_DEFAULTS_BYTE) & 1) {
      write_mid_both(req);
      rxdco_set_lut_out_en(req->phy_index, 1, band, mask);
      WLAN_MSG(MSG_LEGACY_HIGH, "RXDCO: Write default value to 256.");
    } else {
      rxdco_set_lut_out_en(req->phy_index, 0, band, mask);
    }
  }
  // Restore the registers with the PHY inactive.
  halphy_cal_set_phy_active(phy, 0);
  rxdco_cal_regs_restore();
  halphy_cal_set_phy_active(phy, 1);
  // Report the elapsed time and the result.
  const uint32_t elapsed = cmnos_get_time_us() - t1;
  if (out) {
    out->phy_index = req->phy_index;
    out->elapsed_us = elapsed;
  }
  if (drv() != PLAT_DRIVER_MODE_FTM) WLAN_MSG(MSG_LEGACY_LOW, "RXDCO: %u us, status %u", elapsed, status);
  rxdco_flags.noisy = 0;
  // Defaults count as a failure for the caller, even though the chip has valid tables.
  return g_run.defaults_written ? 0 : status;
}

// ---- the dispatcher
uint32_t rxdco_cal_dispatch(rxdco_cal_req* req, rxdco_cal_out* out) {
  const bool ftm = drv() == PLAT_DRIVER_MODE_FTM;
  // The factory test gets a success preset, which a full calibration replaces with its real
  // result.
  if (ftm && out) {
    out->phy_index = 1;
    out->success[0] = out->success[1] = 1;
  }
  const uint32_t mask = req->chain_mask & 3;
  const uint32_t band = req->is2g;
  const bool dtim = req->mode16 == RXDCO_CAL_MODE_DTIM;
  switch (req->op) {
    case RXDCO_OP_FULL: {
      // Ranges in the request are overwritten: normal runs start at 1 and can widen twice, while
      // DTIM starts at 3, the widest, so that widening has no effect.
      for (rxdco_chain_data& d : req->chain)
        for (uint32_t& r : d.range) r = dtim ? 3 : 1;
      const uint32_t r = run_rxdco_cal(req, out);
      if (!ftm) return r;
      // The factory test receives one verdict for both chains, replacing the separate ones that
      // the run stored.
      if (out) out->success[0] = out->success[1] = (uint8_t)r;
      // The chip's read-back fills a read-back record (a header and both
      // chains' tables), far larger than the result record: it goes into
      // the read-back record.
      op13(req, &rxdco_readback);
      WLAN_MSG(MSG_LEGACY_LOW, "RXDCO: factory-test calibration result %u", r);
      return r;
    }
    case RXDCO_OP_READ_BACK:
      op13(req, &rxdco_readback);
      return 1;
    case RXDCO_OP_WRITE:
      // Writes the tables supplied in the request as they are, without measuring or checking them,
      // and leaves the output switch to RXDCO_OP_OUT_ON.
      for (uint32_t c = 0; c < 2; ++c) {
        if (!(mask & (1u << c))) continue;
        rxdco_lut_record& r = g_lut;
        memset(&r, 0, sizeof r);
        r.phy = req->phy_index;
        r.band = (uint8_t)band;
        r.chain = (uint8_t)c;
        r.table = req->fcs_table;
        r.cfg_mode = (uint8_t)rxdco_eval_board_cfg_mode(band, c, 0);
        r.dtim = dtim ? 1 : 0;
        for (uint32_t k = 0; k < 4; ++k) r.range[k] = (uint8_t)(req->chain[c].range[k] & 0xff);
        memcpy(r.rf_i, req->chain[c].rf_i, sizeof r.rf_i);
        memcpy(r.rf_q, req->chain[c].rf_q, sizeof r.rf_q);
        memcpy(r.bb_i, req->chain[c].bb_i, sizeof r.bb_i);
        memcpy(r.bb_q, req->chain[c].bb_q, sizeof r.bb_q);
        rxdco_write_lut(&r);
      }
      return 1;
    case RXDCO_OP_OUT_ON:
      rxdco_set_lut_out_en(req->phy_index, 1, band, mask);
      return 1;
    case RXDCO_OP_RESTORE: {
      // Is 1 for the first selected chain and 0 for the next, so op8 can tell the start of a
      // restore. With mask 2 chain 1 is the first.
      uint32_t first = 1;
      for (uint32_t c = 0; c < 2; ++c) {
        if (!(mask & (1u << c))) continue;
        const uint8_t rec[6] = {(uint8_t)c, req->fcs_table, (uint8_t)(req->chain[c].range[0] & 0xff),
                                (uint8_t)(req->chain[c].range[2] & 0xff), 0, (uint8_t)band};
        op8(rec, first);
        first = 0;
      }
      rxdco_set_lut_out_en(req->phy_index, 3, band, mask);
      return 1;
    }
    // An unknown operation is handled like switching the output off, and it too returns 1.
    case RXDCO_OP_OUT_OFF:
    default:
      rxdco_set_lut_out_en(req->phy_index, 0, band, mask);
      return 1;
  }
}

