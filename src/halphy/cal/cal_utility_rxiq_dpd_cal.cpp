// The DPD loopback RX-IQ calibration: per chain, the four transmit gain
// indexes of the hardware transmit gain table are measured through the RF
// loopback with four tones, the loopback receiver's IQ imbalance is
// estimated per receive gain and accumulated into the chain's single-tap
// loopback-path RX-IQ table, which is finally written in the order of the
// transmit gain indexes.
#include "halphy/cal/cal_utility_rxiq_dpd_cal.h"

#include <string.h>

#include "halphy/cal/cal_utility_comb_device.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_cal_regs.h"
#include "halphy/cal/halphy_cal_sm_int.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"
#include "tovu.h"

using calfx::fdiv;
using calfx::rdiv2;
using calfx::rdiv64;

// Set to 1 after each chain that completes and cleared when a chain's measurement fails; a failed
// gain read-back leaves it as it was.
WLAN_BSS uint8_t dpdRxiq_cal_done;
WLAN_BSS dpdRxiq_run_cfg_rec dpdRxiq_run_cfg;
// Correction table slot of each receive gain index. Only gains seen in the current chain's gain
// list are rewritten, so the others keep the slot of an earlier chain or run, or 0 if they never
// had one.
WLAN_BSS uint8_t dpdRxiq_rx_gain_slot[25];

namespace {

// The value a register read is compared with to recognise a refused access. The places that test
// for it substitute a default instead of decoding its bits.
constexpr uint32_t kRefused = 0xdeadbeef;
// Receive gain indexes run 0..24, while transmit gain indexes and table slots both run 0..15. The
// two spaces have different sizes, so an index of one must not be used for the other without the
// gain list or the slot map.
constexpr uint32_t kGains = 25, kEntries = 16, kTaps = 7, kMeasWords = 12;
constexpr uint32_t kPolls = 10;
// Symmetric limit of the accumulated corrections, in the accumulators' own units before rdiv64
// turns them into table coefficients.
constexpr int32_t kAccClamp = 16383;

// The fixed words loaded while entering calibration mode.
constexpr uint32_t dpdRxiq_cal_aux_words[8] = {0x01084000, 0x0318c842, 0x05295084, 0x0739d8c6,
                                               0x094a6108, 0x0b5ae94a, 0x0d6b718c, 0x0f7bf9ce};
constexpr uint16_t dpdRxiq_rxbb_gain_words_2g[kGains] = {256, 257, 258, 259, 260, 261, 320, 321, 322,
                                                         336, 337, 338, 339, 340, 341, 355, 356, 357,
                                                         358, 359, 360, 361, 362, 363, 364};
constexpr uint16_t dpdRxiq_rxbb_gain_words_5g[kGains] = {0,  1,  2,  3,  4,  5,   64,  65,  66,  80,  81,  82, 83,
                                                         84, 85, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108};

// A loopback-path correction table to write or read back: tap-major
// coefficients (tap x 16 + slot; this calibration uses tap 0 only).
struct dpdRxiq_iq_record {
  // Tap 0 occupies elements 0..15, which is why the read and write loops index by slot alone.
  int32_t mag[kTaps * kEntries];
  int32_t phs[kTaps * kEntries];
  uint8_t lb, corr_bank, chan_flag9, chain, phy_id;
  uint32_t enable;
};

// The register bits saved on entering calibration mode, then the RF chip's
// own saved values.
struct dpdRxiq_saved_regs_rec {
  uint8_t phy_id;
  // A field has to be captured before the entry sequence first changes its bits, so moving a save
  // below the matching write would store the calibration setting instead of the operating one.
  uint32_t meas140_b31, cal870_b27, cal28_b0, c878_lo, c878_mid, c878_hi, cal2c_b18, cal28_b3;
  uint32_t aux4_b13, aux4_b0, aux8_b31, aux8_b6, aux8_b8, clk50_lo, clk50_hi, meas_c0, loopsel, c86c_gain, c87c_lo;
  uint32_t chip_area[32];
};

// A chain's results: the accumulated corrections per receive gain index and
// the receive gain index of each transmit gain index.
struct dpdRxiq_chain_results {
  // Indexed by receive gain while a chain is measured. dpdRxiq_compact_results then overwrites
  // both arrays with lists indexed by position among the calibrated transmit gains, so the meaning
  // of the index depends on the stage of the run.
  int32_t acc_mag[kGains], acc_phs[kGains];
  uint8_t meas_rx_gain[kEntries];
};

// A chain's iterations: the newest estimates per receive gain index and the
// gains whose correction this iteration has set.
struct dpdRxiq_iter_state {
  int32_t delta_mag[kGains], delta_phs[kGains];
  uint8_t gain_updated[kGains];
};

// One measurement: the entries read (valid), their mantissas and exponents,
// and the receive gain index of each transmit gain index from the gain list.
struct dpdRxiq_meas_results {
  uint8_t valid[kEntries];
  // Filled per transmit gain index with 12 words; the value of a word is m x 2^(e - 12), as scale
  // computes it.
  int32_t m[kEntries][kMeasWords], e[kEntries][kMeasWords];
  uint8_t rx_gain[kEntries];
};

WLAN_BSS dpdRxiq_saved_regs_rec dpdRxiq_saved_regs;
WLAN_BSS dpdRxiq_iq_record dpdRxiq_iter_rec, dpdRxiq_final_rec, dpdRxiq_back_rec;
WLAN_BSS dpdRxiq_chain_results dpdRxiq_results[2];
WLAN_BSS int32_t dpdRxiq_ord_mag[2][kGains], dpdRxiq_ord_phs[2][kGains];  // ordered lists, kept across runs
WLAN_BSS dpdRxiq_iter_state dpdRxiq_iter;
WLAN_BSS dpdRxiq_meas_results dpdRxiq_meas;

// Width must stay below 32, because a shift by 32 is undefined.
uint32_t bit(uint32_t v, uint32_t lo, uint32_t width = 1) { return (v >> lo) & ((1u << width) - 1); }
// Sign-extends the low b bits and ignores the rest, so callers need not mask first. With b = 9,
// 0x1ff becomes 0xff - 0x100 = -1 and 0x100 becomes 0 - 0x100 = -256.
int32_t sext(uint32_t v, uint32_t b) {
  const uint32_t m = 1u << (b - 1);
  return static_cast<int32_t>((v & ((1u << b) - 1)) ^ m) - static_cast<int32_t>(m);
}
// Keeps the low 32 bits, so a quotient or sum too large for 32 bits wraps instead of saturating.
int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Index into the per-phy, per-chain register group tables: phy 1 chain 0 gives 2 and phy 1 chain 1
// gives 3. A combination past 3 falls back to group 0 rather than reading beyond the tables.
uint32_t tix(uint32_t phy, uint32_t chain) {
  const uint32_t t = phy * 2 + chain;
  return t > 3 ? 0 : t;
}
// P selects the chain 0 group of the run's phy, used for settings the chains share; T selects the
// group of the chain being calibrated. Both read the run record on each call, so phy_id and chain
// must be set before any register access that uses them.
uint32_t P() { return tix(dpdRxiq_run_cfg.phy_id, 0); }
uint32_t T() { return tix(dpdRxiq_run_cfg.phy_id, dpdRxiq_run_cfg.chain); }

// Both helpers preserve bit 1 and drive bit 0; the remaining bits are written as 0.
void phy_off() { whal_wr(WIN_PHY0_BLOCK + PHY_ACTIVATION, whal_rd(WIN_PHY0_BLOCK + PHY_ACTIVATION) & 2); }
void phy_on() { whal_wr(WIN_PHY0_BLOCK + PHY_ACTIVATION, (whal_rd(WIN_PHY0_BLOCK + PHY_ACTIVATION) & 2) | 1); }

// ---- correction table write and read-back

void dpdRxiq_write_iq_corr(const dpdRxiq_iq_record& r) {
  // A disabled record or one for another path is ignored silently, which lets callers pass a
  // record without testing it.
  if (!r.enable || r.lb != 1) return;
  const uint32_t t = tix(r.phy_id, r.chain);
  const uint32_t base = CAL_CTRL_GROUP[t] + 0x40 + (r.corr_bank == 1 ? CAL_CTRL_FCS_BANK : 0);
  for (uint32_t s = 0; s < kEntries; ++s)
    whal_wr(WIN_PHY0_BLOCK + base + 4 * s,
            CAL_CTRL_IQ_CORR_PHASE.make(static_cast<uint32_t>(r.phs[s])) | CAL_CTRL_IQ_CORR_MAG.make(static_cast<uint32_t>(r.mag[s])));
}

// Reads the table with the PHY deactivated and then puts back the activation bit found on entry,
// so it can be called in either state. Only the coefficients in out are written, and only for an
// enabled loopback record; its other fields keep their contents.
void dpdRxiq_read_iq_corr(const dpdRxiq_iq_record& r, dpdRxiq_iq_record* out) {
  const uint32_t v8 = whal_rd(WIN_PHY0_BLOCK + PHY_ACTIVATION);
  // If the activation register cannot be read, the PHY is assumed to have been active and is
  // switched on again at the end.
  const uint32_t saved = v8 == kRefused ? 1 : (v8 & 1);
  phy_off();
  const uint32_t t = tix(r.phy_id, r.chain);
  const bool dbg = halphy_cal_debug_flag != 0;
  if (dbg) WLAN_LOG("DPD RxIQ: PhyId = %d, Chain = %d, LB = %d\n", r.phy_id, r.chain, r.lb);
  if (r.enable && r.lb == 1) {
    const uint32_t base = CAL_CTRL_GROUP[t] + 0x40 + (r.corr_bank == 1 ? CAL_CTRL_FCS_BANK : 0);
    for (uint32_t s = 0; s < kEntries; ++s) {
      const uint32_t w = whal_rd(WIN_PHY0_BLOCK + base + 4 * s);
      // Magnitude is in bits 0..8 and phase in bits 9..17, both signed. A word of 0x3ff therefore
      // reads as magnitude -1 and phase 1.
      out->mag[s] = sext(w, 9);
      out->phs[s] = sext(w >> 9, 9);
      if (dbg) WLAN_LOG("dpd rxiq: idx = %d, mag = %d, phs = %d\n", s, out->mag[s], out->phs[s]);
    }
  }
  if (dbg) {
    WLAN_LOG("Normal path TxLO correction enabled: %d", bit(whal_rd(WIN_PHY0_BLOCK + MEAS_CTRL_GROUP[t] + 0xd8), 30));
    WLAN_LOG("Normal path TxIQ correction enabled: %d", bit(whal_rd(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[t] + CAL_CTRL_TONE), 31));
    WLAN_LOG("Normal path RxIQ correction enabled: %d", bit(whal_rd(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[t] + 0x28), 0));
    WLAN_LOG("Loopback path RxIQ correction enabled: %d", bit(whal_rd(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[t] + 0x2c), 18));
  }
  whal_wr(WIN_PHY0_BLOCK + PHY_ACTIVATION, (whal_rd(WIN_PHY0_BLOCK + PHY_ACTIVATION) & 2) | saved);
}

// A write record of `chain` for the run: loopback path, the run's bank,
// channel flag and phy, enabled, every coefficient 0.
void dpdRxiq_prep_record(dpdRxiq_iq_record* r, uint32_t chain) {
  const dpdRxiq_run_cfg_rec& c = dpdRxiq_run_cfg;
  // Callers may pass an uninitialised record, since everything is cleared before the fields are
  // set. The run's phy, bank and channel flag must already be in the run record.
  memset(r, 0, sizeof *r);
  r->lb = 1;
  r->corr_bank = c.corr_bank;
  r->chan_flag9 = c.chan_flag9;
  r->chain = static_cast<uint8_t>(chain);
  r->phy_id = c.phy_id;
  r->enable = 1;
}

// ---- fixed words

void dpdRxiq_load_cal_aux_words() {
  const dpdRxiq_run_cfg_rec& c = dpdRxiq_run_cfg;
  const uint32_t a4 = whal_rd(WIN_PHY0_BLOCK + CAL_AUX_GROUP[P()] + 4);
  // Bit 13 of the register decides which setting picks the destination bank: when set, or when the
  // read is refused, the band does; otherwise the correction bank does. A selector of 1 loads the
  // words at 0x240, any other value at 0x200.
  const uint32_t sel = (a4 == kRefused || bit(a4, 13)) ? c.is_2g : c.corr_bank;
  const uint32_t base = CAL_AUX_GROUP[P()] + (sel == 1 ? 0x240 : 0x200);
  for (uint32_t i = 0; i < 8; ++i) whal_wr(WIN_PHY0_BLOCK + base + 4 * i, dpdRxiq_cal_aux_words[i]);
}

void dpdRxiq_load_rxbb_gain_words() {
  const uint16_t* w = dpdRxiq_run_cfg.is_2g == 1 ? dpdRxiq_rxbb_gain_words_2g : dpdRxiq_rxbb_gain_words_5g;
  // Twelve registers take two words each, the even one in the low part, and the 25th word gets a
  // register of its own. For j = 1 that is words 2 and 3 at offset 4.
  for (uint32_t j = 0; j < 12; ++j)
    whal_wr(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[P()] + CAL_CTRL_GAIN_WORDS + 4 * j,
            CAL_CTRL_GAIN_WORD_LO.make(w[2 * j]) | CAL_CTRL_GAIN_WORD_HI.make(w[2 * j + 1]));
  whal_wr(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[P()] + CAL_CTRL_GAIN_WORD24, w[24]);
}

// ---- calibration mode

void dpdRxiq_enter_cal_mode() {
  // Saves the operating settings and replaces them with the calibration ones. The register groups
  // come from P(), so the run's phy must not change before dpdRxiq_exit_cal_mode, which computes
  // the same groups again.
  const dpdRxiq_run_cfg_rec& c = dpdRxiq_run_cfg;
  dpdRxiq_saved_regs_rec& s = dpdRxiq_saved_regs;
  const uint32_t cal = CAL_CTRL_GROUP[P()], meas = MEAS_CTRL_GROUP[P()], aux = CAL_AUX_GROUP[P()];
  s.phy_id = c.phy_id;
  // The PHY is deactivated before anything is reconfigured and is still inactive when this
  // function returns.
  phy_off();
  (void)halphy_cal_support_op(5, &dpdRxiq_run_cfg, &dpdRxiq_saved_regs);
  s.meas140_b31 = MEAS_CTRL_140_B31.get(whal_rd(WIN_PHY0_BLOCK + meas + MEAS_CTRL_140));
  s.cal870_b27 = CAL_CTRL_DELTA_B27.get(whal_rd(WIN_PHY0_BLOCK + cal + CAL_CTRL_DELTA));
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_DELTA, CAL_CTRL_DELTA_BITS & ~CAL_CTRL_DELTA_B27.mask(), CAL_CTRL_DELTA_B27.mask());
  s.cal28_b0 = CAL_CTRL_RX_CORR_EN.get(whal_rd(WIN_PHY0_BLOCK + cal + CAL_CTRL_RX_CORR));
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_RX_CORR, CAL_CTRL_RX_CORR_BITS & ~CAL_CTRL_RX_CORR_EN.mask(), 0);
  // The three tone fields saved next are taken from the word this call returns, so it must come
  // before the writes that replace them with 58, 42 and 18.
  const uint32_t v878 = whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE, ~(CAL_CTRL_TONE_TX_CORR.mask() | CAL_CTRL_TONE_CLEARED.mask()),
                                      CAL_CTRL_TONE_TX_CORR.mask());
  s.c878_lo = CAL_CTRL_TONE_F0.get(v878);
  s.c878_mid = CAL_CTRL_TONE_F6.get(v878);
  s.c878_hi = CAL_CTRL_TONE_F26.get(v878);
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE, CAL_CTRL_TONE_F0, 58, CAL_CTRL_TONE_CLEARED.mask());
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE, CAL_CTRL_TONE_F6, 42, CAL_CTRL_TONE_CLEARED.mask());
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE, CAL_CTRL_TONE_F26, 18, CAL_CTRL_TONE_CLEARED.mask());
  s.cal2c_b18 = CAL_CTRL_2C_CAL.get(whal_rd(WIN_PHY0_BLOCK + cal + CAL_CTRL_2C));
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_2C, CAL_CTRL_2C_KEPT.mask(), CAL_CTRL_2C_CAL.mask());
  s.cal28_b3 = CAL_CTRL_RX_CORR_FLAG9.get(whal_rd(WIN_PHY0_BLOCK + cal + CAL_CTRL_RX_CORR));
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_RX_CORR, CAL_CTRL_RX_CORR_BITS & ~CAL_CTRL_RX_CORR_FLAG9.mask(),
               CAL_CTRL_RX_CORR_FLAG9.make(c.chan_flag9));
  const uint32_t a4 = whal_rd(WIN_PHY0_BLOCK + aux + CAL_AUX_4);
  s.aux4_b13 = CAL_AUX_4_B13.get(a4);
  s.aux4_b0 = CAL_AUX_4_B0.get(a4);
  // Uses the a4 value read above for the saves, so clearing bit field B0 here does not disturb
  // them. The same pattern follows for the three fields of CAL_AUX_8.
  whal_wr_keep(WIN_PHY0_BLOCK + aux + CAL_AUX_4, ~CAL_AUX_4_B0.mask(), 0);
  const uint32_t a8 = whal_rd(WIN_PHY0_BLOCK + aux + CAL_AUX_8);
  s.aux8_b31 = CAL_AUX_8_B31.get(a8);
  whal_wr_keep(WIN_PHY0_BLOCK + aux + CAL_AUX_8, ~0u, CAL_AUX_8_B31.mask());
  s.aux8_b6 = CAL_AUX_8_B6.get(a8);
  whal_wr_keep(WIN_PHY0_BLOCK + aux + CAL_AUX_8, ~CAL_AUX_8_B6.mask(), 0);
  s.aux8_b8 = CAL_AUX_8_B8.get(a8);
  whal_wr_keep(WIN_PHY0_BLOCK + aux + CAL_AUX_8, ~CAL_AUX_8_B8.mask(), 0);
  // Runs after CAL_AUX_4 has been updated, because it reads that register again to choose its
  // bank.
  dpdRxiq_load_cal_aux_words();
  dpdRxiq_load_rxbb_gain_words();
  s.clk50_lo = PHY_RX_CHAIN_SEL_MASK.get(whal_rd(WIN_PHY0_BLOCK + PHY_RX_CHAIN_SEL));
  // Only bits 0x30 survive this write, so the chain selection had to be saved just before it; the
  // loopback field is saved further down, ahead of dpdRxiq_setup_loopback changing it.
  whal_wr_keep(WIN_PHY0_BLOCK + PHY_RX_CHAIN_SEL, 0x30, 3);
  whal_wr_keep(WIN_PHY0_BLOCK + meas + MEAS_CTRL_C8, MEAS_CTRL_C8_BITS & ~MEAS_CTRL_C8_F3.mask(), MEAS_CTRL_C8_F3.make(7));
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS, CAL_CTRL_MEAS_BITS & ~CAL_CTRL_MEAS_INV.mask(), 0);
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS, CAL_CTRL_MEAS_BITS & ~CAL_CTRL_MEAS_B8.mask(), CAL_CTRL_MEAS_B8.mask());
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS, CAL_CTRL_MEAS_BITS & ~CAL_CTRL_MEAS_F9.mask(), 0);
  s.clk50_hi = PHY_RX_CHAIN_SEL_LOOPBACK.get(whal_rd(WIN_PHY0_BLOCK + PHY_RX_CHAIN_SEL));
  // This field and the RF_RET_REG selection are not changed here. They are saved for
  // dpdRxiq_setup_loopback, which overwrites both for each chain.
  s.meas_c0 = bit(whal_rd(WIN_PHY0_BLOCK + meas + 0xc0), 0, 2);
  s.loopsel = bit(whal_reg_read_offset(RF_RET_REG), 0, 6);
  whal_wr_keep(WIN_PHY0_BLOCK + meas + MEAS_CTRL_TXLO, ~(MEAS_CTRL_TXLO_ANA.mask() | MEAS_CTRL_TXLO_B31.mask()), 0);
  whal_wr_keep(WIN_PHY0_BLOCK + meas + MEAS_CTRL_TXLO, ~MEAS_CTRL_TXLO_B31.mask(), MEAS_CTRL_TXLO_DIG.mask());
  whal_wr_keep(WIN_PHY0_BLOCK + meas + MEAS_CTRL_TXLO, ~0u, MEAS_CTRL_TXLO_B7.mask());
  whal_wr_keep(WIN_PHY0_BLOCK + meas + MEAS_CTRL_TXLO, ~0u, MEAS_CTRL_TXLO_B6.mask());
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_LOOP, ~(CAL_CTRL_LOOP_LO_PHASE.mask() | CAL_CTRL_LOOP_B0.mask()), 0);
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_LOOP, ~CAL_CTRL_LOOP_B0.mask(), CAL_CTRL_LOOP_B31.mask());
  // Must be read before the limit is set to 54, or the exit path would put 54 back as the
  // operating value.
  s.c86c_gain = CAL_CTRL_LOOP_LIMIT0.get(whal_rd(WIN_PHY0_BLOCK + cal + CAL_CTRL_LOOP));
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_LOOP, CAL_CTRL_LOOP_LIMIT0, 54, CAL_CTRL_LOOP_B0.mask());
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_LOOP, CAL_CTRL_LOOP_LIMIT1, 50, CAL_CTRL_LOOP_B0.mask());
  whal_wr_bits(WIN_PHY0_BLOCK + aux + 0, 22, 4, 3);
  whal_wr_bits(WIN_PHY0_BLOCK + aux + 0, 18, 4, 5);
  if (halphy_cal_debug_flag)
    WLAN_LOG("DPD RXIQ: Band = %d, IPA_PRESENT = %d", c.is_2g, halphy_cal_modal_cfg_mode(c.is_2g) == 0 ? 1 : 0);
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_LOOP, CAL_CTRL_LOOP_F19, 5, CAL_CTRL_LOOP_B0.mask());
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_LOOP, CAL_CTRL_LOOP_F23, 127, CAL_CTRL_LOOP_B0.mask());
  // The field writes that follow clear these bits of the register as well, matching the mask the
  // keep-style writes apply to it above.
  constexpr uint32_t k29 = ~CAL_CTRL_DELTA_BITS;
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_DELTA, CAL_CTRL_DELTA_F6, 24, k29);
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_DELTA, CAL_CTRL_DELTA_F12, 0, k29);
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_DELTA, CAL_CTRL_DELTA_F18, 71, k29);
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_DELTA, CAL_CTRL_DELTA_F0, 24, k29);
  whal_wr_bits(WIN_PHY0_BLOCK + cal + 0x874, 25, 3, 5);
  constexpr uint32_t k22 = ~CAL_CTRL_MEAS_BITS;
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS, CAL_CTRL_MEAS_B21, 1, k22);
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS, CAL_CTRL_MEAS_F12, 4, k22);
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS, CAL_CTRL_MEAS_F15, 1, k22);
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS, CAL_CTRL_MEAS_F17, 4, k22);
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS, CAL_CTRL_MEAS_TXLO, 0, k22);
  s.c87c_lo = CAL_CTRL_MEAS_F0.get(whal_rd(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS));
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS, CAL_CTRL_MEAS_F0, 7, k22);
}

// Undoes the entry sequence and must run on each path out once calibration mode has been entered.
// Some switches go to a fixed state instead: receive correction ends enabled, the calibration bit
// of CAL_CTRL_2C ends cleared, and the loopback controls are cleared.
void dpdRxiq_exit_cal_mode() {
  const dpdRxiq_saved_regs_rec& s = dpdRxiq_saved_regs;
  const uint32_t cal = CAL_CTRL_GROUP[P()], meas = MEAS_CTRL_GROUP[P()], aux = CAL_AUX_GROUP[P()];
  (void)halphy_cal_support_op(6, &dpdRxiq_saved_regs, nullptr);
  // The selection register is restored in two steps, each keeping the part the other one writes:
  // first the loopback field, then the chain mask.
  whal_wr_keep(WIN_PHY0_BLOCK + PHY_RX_CHAIN_SEL, PHY_RX_CHAIN_SEL_MASK.mask(), PHY_RX_CHAIN_SEL_LOOPBACK.make(s.clk50_hi));
  whal_wr_keep(WIN_PHY0_BLOCK + PHY_RX_CHAIN_SEL, 0x30, s.clk50_lo);
  whal_wr(WIN_PHY0_BLOCK + meas + 0xc0, s.meas_c0);
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_LOOP, ~(CAL_CTRL_LOOP_LO_PHASE.mask() | CAL_CTRL_LOOP_B0.mask()), 0);
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_LOOP, ~(CAL_CTRL_LOOP_B31.mask() | CAL_CTRL_LOOP_B0.mask()), 0);
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_2C, CAL_CTRL_2C_KEPT.mask(), 0);
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_RX_CORR, CAL_CTRL_RX_CORR_BITS & ~CAL_CTRL_RX_CORR_EN.mask(), CAL_CTRL_RX_CORR_EN.mask());
  whal_reg_write_plain(RF_RET_REG, s.loopsel);
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_DELTA, CAL_CTRL_DELTA_BITS & ~CAL_CTRL_DELTA_B27.mask(), CAL_CTRL_DELTA_B27.make(s.cal870_b27));
  whal_wr_field(WIN_PHY0_BLOCK + aux + CAL_AUX_4, CAL_AUX_4_B0, s.aux4_b0);
  whal_wr_field(WIN_PHY0_BLOCK + aux + CAL_AUX_8, CAL_AUX_8_B31, s.aux8_b31);
  whal_wr_field(WIN_PHY0_BLOCK + aux + CAL_AUX_8, CAL_AUX_8_B6, s.aux8_b6);
  whal_wr_field(WIN_PHY0_BLOCK + aux + CAL_AUX_8, CAL_AUX_8_B8, s.aux8_b8);
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE, CAL_CTRL_TONE_F0, s.c878_lo, CAL_CTRL_TONE_CLEARED.mask());
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE, CAL_CTRL_TONE_F6, s.c878_mid, CAL_CTRL_TONE_CLEARED.mask());
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE, CAL_CTRL_TONE_F26, s.c878_hi, CAL_CTRL_TONE_CLEARED.mask());
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_LOOP, CAL_CTRL_LOOP_LIMIT0, s.c86c_gain, CAL_CTRL_LOOP_B0.mask());
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_MEAS, CAL_CTRL_MEAS_BITS & ~CAL_CTRL_MEAS_F0.mask(), CAL_CTRL_MEAS_F0.make(s.c87c_lo));
  // Tones 2 to 4 were enabled by dpdRxiq_set_tone_freq and are switched off here so that they do
  // not outlast the calibration.
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE23, CAL_CTRL_TONE23_BITS & ~CAL_CTRL_TONE23_EN2.mask(), 0);
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE23, CAL_CTRL_TONE23_BITS & ~CAL_CTRL_TONE23_EN3.mask(), 0);
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE_EXT, CAL_CTRL_TONE_EXT_BITS & ~CAL_CTRL_TONE_EXT_EN4.mask(), 0);
  // Activation comes last, when the operating settings are back in place, and is followed by a
  // settling wait.
  phy_on();
  tovu_busywait(30);
}

// ---- transmit gain read-back, loopback, tones

bool dpdRxiq_rdbk_txgain_index() {
  dpdRxiq_run_cfg_rec& c = dpdRxiq_run_cfg;
  // The mask is rebuilt from zero for each chain, with one bit per transmit gain index. Two LUT
  // entries holding the same index share a bit, so the mask may have fewer than four bits set.
  c.isRunCalTx = 0;
  const uint32_t b = CAL_AUX_GLUT[c.corr_bank ? 1 : 0][c.chain == 0 ? 0 : 1];
  bool ok = true;
  for (uint32_t i = 0; i < 4; ++i) {
    phy_off();
    // The second word of gain LUT entry i.
    const uint32_t w = whal_reg_read_offset(WIN_PHY0_BLOCK + CAL_AUX + b + 4 + 8 * i);
    // The index is in bits 3..7: a word of 0x50 gives 10 and sets mask bit 0x400. A refused read
    // gives 29, which is outside 1..15, so it takes the same failure path as a bad index.
    const uint32_t v = w == kRefused ? 29 : bit(w, 3, 5);
    phy_on();
    c.tx_gain_idx[i] = static_cast<uint16_t>(v);
    if (halphy_cal_debug_flag) WLAN_LOG("\ndpdRxiq_rdbk_txgain_index: Tx gain idx rdbk from HW GLUT = %d", v);
    if (v < 1 || v > 15) {
      WLAN_MSG(MSG_LEGACY_LOW, "dpdRxiq_rdbk_txgain_index: tx gain index %d outside 1..15", v);
      // The loop goes on after a failure so that the remaining entries are still read and logged;
      // the caller then abandons the run.
      ok = false;
      continue;  // no mask bit for an index the table cannot hold
    }
    c.isRunCalTx = static_cast<uint16_t>(c.isRunCalTx | (1u << v));
  }
  if (halphy_cal_debug_flag) WLAN_LOG("dpdRxiq_rdbk_txgain_index: isRunCalTx = 0x%x", c.isRunCalTx);
  return ok;
}

// Routes the current chain through the loopback and hands the engine the mask of transmit gain
// indexes to measure. It therefore has to follow dpdRxiq_rdbk_txgain_index, which builds that
// mask.
void dpdRxiq_setup_loopback() {
  const dpdRxiq_run_cfg_rec& c = dpdRxiq_run_cfg;
  const bool phy0 = c.phy_id == 0;
  halphy_cal_loopback(c.chain);
  if (c.chain == 1) {
    whal_wr_keep(WIN_PHY0_BLOCK + PHY_RX_CHAIN_SEL, PHY_RX_CHAIN_SEL_MASK.mask(), PHY_RX_CHAIN_SEL_LOOPBACK.make(phy0 ? 2u : 1u));
    whal_wr(WIN_PHY0_BLOCK + (CAL_CTRL_GROUP[T()] + (phy0 ? 0x8d0 : 0xa10)), c.isRunCalTx);
    whal_wr(WIN_PHY0_BLOCK + MEAS_CTRL_GROUP[P()] + 0xc0, phy0 ? 2 : 1);
    // Across both branches the value is 17 + chain + 2 for a phy other than 0: 17 and 18 for the
    // two chains of phy 0, 19 and 20 for those of phy 1.
    whal_reg_write_plain(RF_RET_REG, phy0 ? 18 : 20);
  } else {
    whal_wr(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[T()] + 0xa10, c.isRunCalTx);
    whal_wr(WIN_PHY0_BLOCK + MEAS_CTRL_GROUP[P()] + 0xc0, 1);
    whal_wr_keep(WIN_PHY0_BLOCK + PHY_RX_CHAIN_SEL, PHY_RX_CHAIN_SEL_MASK.mask(), PHY_RX_CHAIN_SEL_LOOPBACK.make(2));
    whal_reg_write_plain(RF_RET_REG, phy0 ? 17 : 19);
  }
  // A record of this chain with lb and enable 0: nothing is read, the
  // chain's correction switches are logged.
  dpdRxiq_iq_record probe{};
  probe.chain = c.chain;
  probe.phy_id = c.phy_id;
  dpdRxiq_read_iq_corr(probe, &dpdRxiq_back_rec);
  // The chain's loopback-path table starts from zero corrections.
  dpdRxiq_iq_record zero;
  dpdRxiq_prep_record(&zero, c.chain);
  // Without this, coefficients left from an earlier run would already be in the table when the
  // first measurement is made, and the estimate would no longer describe the uncorrected
  // imbalance.
  dpdRxiq_write_iq_corr(zero);
}

// Turns the requested tones into frequency words relative to the current clock. Tones 2 to 4 are
// disabled first and then enabled again up to tone_count, so a smaller count leaves no old tone
// running.
void dpdRxiq_set_tone_freq() {
  const dpdRxiq_run_cfg_rec& c = dpdRxiq_run_cfg;
  const uint32_t cal = CAL_CTRL_GROUP[P()];
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE23, CAL_CTRL_TONE23_BITS & ~CAL_CTRL_TONE23_EN2.mask(), 0);
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE23, CAL_CTRL_TONE23_BITS & ~CAL_CTRL_TONE23_EN3.mask(), 0);
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE_EXT, CAL_CTRL_TONE_EXT_BITS & ~CAL_CTRL_TONE_EXT_EN4.mask(), 0);
  const uint32_t v0 = whal_rd(WIN_PHY0_BLOCK + PHY_CLK + 0), v1 = whal_rd(WIN_PHY0_BLOCK + PHY_CLK_SEL);
  // Refused reads count as the highest setting, 3, which leads to the 480 limit below.
  const uint32_t s = v0 == kRefused ? 3 : (v0 & 3), r = v1 == kRefused ? 3 : (v1 & 3);
  whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE_EXT, CAL_CTRL_TONE_EXT_BITS & ~CAL_CTRL_TONE_EXT_B11.mask(), 0);
  // With r = 1 and s = 1 this is 6 x 40 = 240. Larger settings are capped, for example r = 3 and s
  // = 3 give 24 x 160 = 3840, limited to 480.
  int32_t clock = (3 << r) * (20 << s);
  if (clock > 480) clock = 480;
  int32_t w[4];
  // Equal to tone x 80 / clock, truncated toward zero. At clock 240 the tones 21, 24, 27 and 30
  // give 7, 8, 9 and 10. The product is formed in 32 bits, so a tone value beyond 2684 in
  // magnitude would overflow it.
  for (uint32_t n = 0; n < 4; ++n) w[n] = (int32_t{c.tone_value[n]} * 800000) / (clock * 10000);
  whal_wr_field(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE, CAL_CTRL_TONE_FREQ1, static_cast<uint32_t>(w[0]), CAL_CTRL_TONE_CLEARED.mask());
  if (c.tone_count >= 2) {
    whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE23, CAL_CTRL_TONE23_BITS & ~CAL_CTRL_TONE23_EN2.mask(), CAL_CTRL_TONE23_EN2.mask());
    whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE23, CAL_CTRL_TONE23_BITS & ~CAL_CTRL_TONE23_FREQ2.mask(),
                 CAL_CTRL_TONE23_FREQ2.make(static_cast<uint32_t>(w[1])));
  }
  if (c.tone_count >= 3) {
    whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE23, CAL_CTRL_TONE23_BITS & ~CAL_CTRL_TONE23_EN3.mask(), CAL_CTRL_TONE23_EN3.mask());
    whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE23, CAL_CTRL_TONE23_BITS & ~CAL_CTRL_TONE23_FREQ3.mask(),
                 CAL_CTRL_TONE23_FREQ3.make(static_cast<uint32_t>(w[2])));
  }
  if (c.tone_count >= 4) {
    whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE_EXT, CAL_CTRL_TONE_EXT_BITS & ~CAL_CTRL_TONE_EXT_EN4.mask(), CAL_CTRL_TONE_EXT_EN4.mask());
    whal_wr_keep(WIN_PHY0_BLOCK + cal + CAL_CTRL_TONE_EXT, CAL_CTRL_TONE_EXT_BITS & ~CAL_CTRL_TONE_EXT_FREQ4.mask(),
                 CAL_CTRL_TONE_EXT_FREQ4.make(static_cast<uint32_t>(w[3])));
  }
}

// ---- measurement and estimation

// Entry k of the measurement into the measurement results; false when its
// status bits report an error.
bool dpdRxiq_read_hw_meas(uint32_t k) {
  const dpdRxiq_run_cfg_rec& c = dpdRxiq_run_cfg;
  (void)whal_rd(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[P()] + CAL_CTRL_TONE);
  (void)whal_rd(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[T()] + CAL_CTRL_FLUSH);
  const uint32_t st = whal_rd(WIN_PHY0_BLOCK + (CAL_CTRL_GROUP[T()] + (c.chain == 0 ? CAL_CTRL_STATUS_CHAIN0 : CAL_CTRL_STATUS_CHAIN1)));
  // Each entry owns two status bits, so the sixteen entries fill the word exactly; entry 5 uses
  // bits 10 and 11. On an error nothing is stored and the entry keeps the zeros set before the
  // measurement.
  if ((st >> (2 * k)) & 3) return false;
  const uint32_t mant = MEAS_RESULT_GROUP[T()] + MEAS_RESULT_MANTISSA + 12 * k;
  const uint32_t expo = mant + (c.phy_id == 0 ? 0x200 : 0x100);
  const uint32_t sel = MEAS_RESULT_GROUP[P()] + MEAS_RESULT_SEL;
  // Each pass yields four of the twelve words. The select bit switches the same address between
  // the first 32 bits and the remaining 16 of four packed 12-bit mantissas, and it must be cleared
  // again on every pass because the previous one left it set.
  for (uint32_t j = 0; j < 3; ++j) {
    whal_wr_keep(WIN_PHY0_BLOCK + sel, ~MEAS_RESULT_SEL_SECOND.mask(), 0);
    const uint32_t a = whal_rd(WIN_PHY0_BLOCK + mant + 4 * j), e = whal_rd(WIN_PHY0_BLOCK + expo + 4 * j);
    whal_wr_keep(WIN_PHY0_BLOCK + sel, ~0u, MEAS_RESULT_SEL_SECOND.mask());
    const uint32_t b = whal_rd(WIN_PHY0_BLOCK + mant + 4 * j);
    // The third mantissa straddles the two reads. With a = 0xab123456 and b = 0x789 the four are
    // 0x456, 0x123, 0x9ab and 0x078.
    const uint32_t f[4] = {a & 0xfff, (a >> 12) & 0xfff, (a >> 24) | ((b & 0xf) << 8), (b >> 4) & 0xfff};
    for (uint32_t n = 0; n < 4; ++n) {
      const uint32_t i = 4 * j + n;
      // Words 1, 4, 7 and 10 are unsigned and the others are two's complement: 0xfff is 4095 in
      // word 1 but -1 in word 0. Words 1 and 7 are the divisors in dpdRxiq_estimate_entry.
      dpdRxiq_meas.m[k][i] = (i % 3 == 1) ? static_cast<int32_t>(f[n]) : sext(f[n], 12);
      dpdRxiq_meas.e[k][i] = 33 - static_cast<int32_t>((e >> (8 * n)) & 0xff);
    }
  }
  return true;
}

// m x 2^(e - 12); shifts of 32 or more give 0 (left) or the sign (right).
int32_t scale(int32_t m, int32_t e) {
  // With m = 3 and e = 14 the result is 12; with m = -5 and e = 10 it is -2, since right shifts
  // round down. Exponents from the hardware lie between -222 and 33, so right shifts can exceed
  // the 31 bits C++ allows and need the explicit limit.
  const int64_t s = int64_t{e} - 12;
  if (s >= 0) return s >= 32 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(m) << s);
  return -s >= 32 ? (m < 0 ? -1 : 0) : (m >> -s);
}

void dpdRxiq_start_hw_meas() {
  // Bit 0 starts the engine and is the bit dpdRxiq_poll_hw_meas watches until it reads 0. The PHY
  // is activated only after the request has been written.
  whal_wr_keep(WIN_PHY0_BLOCK + MEAS_CTRL_GROUP[P()] + 0xc4, 0x7f8ffe, 1);
  phy_on();
  tovu_busywait(20);
}

// True when the engine finished within the ten polls (the PHY is then
// deactivated).
bool dpdRxiq_poll_hw_meas() {
  for (uint32_t i = 0; i < kPolls; ++i) {
    const uint32_t v = whal_rd(WIN_PHY0_BLOCK + MEAS_CTRL_GROUP[P()] + 0xc4);
    tovu_busywait(20);
    const bool done = (v & 1) == 0;
    // The PHY is stopped before the longer wait, so the results are read with it inactive. After a
    // timeout it stays active.
    if (done) phy_off();
    tovu_busywait(200);
    if (done) return true;
  }
  WLAN_LOG("dpdRxiq_poll_hw_meas: measurement not finished after 10 polls");
  return false;
}

// The magnitude and phase estimates of every transmit gain index (0 for an
// entry not read).
void dpdRxiq_estimate(int32_t em[kEntries], int32_t ep[kEntries]) {
  // An entry that was not measured, or was read with an error, yields a zero correction, which
  // leaves the accumulator of its receive gain unchanged.
  for (uint32_t k = 0; k < kEntries; ++k) {
    em[k] = ep[k] = 0;
    if (dpdRxiq_meas.valid[k]) dpdRxiq_estimate_entry(dpdRxiq_meas.m[k], dpdRxiq_meas.e[k], &em[k], &ep[k]);
  }
}

// Performs one measurement and leaves the new estimates in dpdRxiq_iter, indexed by receive gain.
// A timeout does not stop the reads and estimates, but the function then returns false.
bool dpdRxiq_run_hw_meas() {
  const dpdRxiq_run_cfg_rec& c = dpdRxiq_run_cfg;
  // Cleared first so that entries outside the mask, or failing their status check, cannot show
  // results of the previous measurement.
  memset(dpdRxiq_meas.valid, 0, sizeof dpdRxiq_meas.valid);
  memset(dpdRxiq_meas.m, 0, sizeof dpdRxiq_meas.m);
  memset(dpdRxiq_meas.e, 0, sizeof dpdRxiq_meas.e);
  dpdRxiq_start_hw_meas();
  const bool finished = dpdRxiq_poll_hw_meas();
  bool last = false;
  for (uint32_t k = 0; k < kEntries; ++k) {
    if (!(c.isRunCalTx >> k & 1)) continue;
    last = dpdRxiq_read_hw_meas(k);
    dpdRxiq_meas.valid[k] = last ? 1 : 0;
  }
  const uint32_t list = CAL_CTRL_GROUP[T()] + (c.chain == 0 ? 0xa14 : 0x8d4);
  for (uint32_t k = 0; k < kEntries; ++k) {
    const uint32_t r = whal_rd(WIN_PHY0_BLOCK + list + 4 * k) & 0x1f;
    // The 5-bit field can hold up to 31, but the receive gain arrays have 25 elements; the limit
    // to 24 keeps later indexing in bounds.
    dpdRxiq_meas.rx_gain[k] = static_cast<uint8_t>(r > 24 ? 24 : r);
  }
  int32_t em[kEntries], ep[kEntries];
  dpdRxiq_estimate(em, ep);
  // Runs downward so that the lowest transmit index writes last and wins when several share a
  // receive gain. If indexes 5 and 9 both use gain 12, the estimate of 9 is stored first and then
  // replaced by that of 5. The counter is signed so that the loop can end below 0.
  for (int k = kEntries - 1; k >= 0; --k) {
    if (!(c.isRunCalTx >> k & 1)) continue;
    const uint32_t g = dpdRxiq_meas.rx_gain[k];
    dpdRxiq_iter.delta_mag[g] = em[k];
    dpdRxiq_iter.delta_phs[g] = ep[k];
    if (halphy_cal_debug_flag) WLAN_LOG("temp=%d and tempIdx=%d", g, k);
  }
  return finished && last;
}

// ---- gain-to-slot map, iterations, ordering

void dpdRxiq_prog_gain_slot_map(const uint8_t rxg[kEntries]) {
  const dpdRxiq_run_cfg_rec& c = dpdRxiq_run_cfg;
  bool seen[kGains] = {};
  uint32_t n = 0;
  for (uint32_t k = 0; k < kEntries; ++k) {
    if (!(c.isRunCalTx >> k & 1)) continue;
    const uint32_t g = rxg[k];
    if (seen[g]) continue;
    seen[g] = true;
    // Distinct receive gains take slots from 15 downward in the order of their first transmit
    // index. Gains 20, 18, 18 and 10 get slot 15 for 20, 14 for 18 and 13 for 10.
    dpdRxiq_rx_gain_slot[g] = static_cast<uint8_t>(15 - n);
    ++n;
  }
  const uint32_t cal = CAL_CTRL_GROUP[P()];
  for (uint32_t w = 0; w < 3; ++w) {
    uint32_t v = 0;
    // Eight 4-bit slots fit in a word: gain 10 is in word 1 at bits 8..11. Gain 24 does not fit in
    // the three words and is written separately.
    for (uint32_t i = 0; i < 8; ++i) v |= uint32_t{dpdRxiq_rx_gain_slot[8 * w + i] & 15u} << (4 * i);
    whal_wr(WIN_PHY0_BLOCK + cal + 0x850 + 4 * w, v);
  }
  whal_wr(WIN_PHY0_BLOCK + cal + 0x85c, dpdRxiq_rx_gain_slot[24]);
  for (uint32_t w = 0; w < 4; ++w) (void)whal_rd(WIN_PHY0_BLOCK + cal + 0x850 + 4 * w);
}

// Takes a 64-bit sum so that adding two 32-bit values cannot overflow before the limit is applied.
int32_t acc_clamp(int64_t v) { return static_cast<int32_t>(v > kAccClamp ? kAccClamp : v < -kAccClamp ? -kAccClamp : v); }

bool dpdRxiq_run_iterations() {
  const dpdRxiq_run_cfg_rec& c = dpdRxiq_run_cfg;
  const uint32_t ch = c.chain;
  dpdRxiq_chain_results& res = dpdRxiq_results[ch];
  dpdRxiq_iter_state& it = dpdRxiq_iter;
  memset(res.acc_mag, 0, sizeof res.acc_mag);
  memset(res.acc_phs, 0, sizeof res.acc_phs);
  memset(it.gain_updated, 0, sizeof it.gain_updated);
  dpdRxiq_prep_record(&dpdRxiq_iter_rec, ch);
  // Stays false if no iteration is requested; otherwise it ends up with the result of the last
  // iteration.
  bool ok = false;
  for (uint32_t i = 0; i < c.iq_iters; ++i) {
    if (c.is_2g <= 1) whal_wr_bits(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[P()] + 0x86c, 0, 7, 108);
    constexpr uint32_t k22 = 0xffc00000u;
    if (i == 0) {
      whal_wr_bits(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[P()] + 0x87c, 7, 1, 0, k22);
      whal_wr_bits(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[P()] + 0x87c, 6, 1, 1, k22);
    } else {
      whal_wr_bits(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[P()] + 0x87c, 7, 1, 1, k22);
      whal_wr_bits(WIN_PHY0_BLOCK + CAL_CTRL_GROUP[P()] + 0x87c, 6, 1, 0, k22);
    }
    ok = dpdRxiq_run_hw_meas();
    if (i == 0) {
      // The gain list of the first iteration is kept for the chain, and the slot map must be
      // programmed from it before corrections are stored, since the slot decides which coefficient
      // a receive gain uses.
      memcpy(res.meas_rx_gain, dpdRxiq_meas.rx_gain, sizeof res.meas_rx_gain);
      dpdRxiq_prog_gain_slot_map(res.meas_rx_gain);
    }
    // The lowest transmit gain index of a shared receive gain sets its correction.
    for (uint32_t k = 0; k < kEntries; ++k) {
      if (!(c.isRunCalTx >> k & 1)) continue;
      const uint32_t g = res.meas_rx_gain[k];
      if (it.gain_updated[g]) continue;
      res.acc_mag[g] = acc_clamp(int64_t{res.acc_mag[g]} + it.delta_mag[g]);
      res.acc_phs[g] = acc_clamp(int64_t{res.acc_phs[g]} + it.delta_phs[g]);
      const uint32_t s = dpdRxiq_rx_gain_slot[g] & 15u;
      // The coefficient is derived from the accumulator, which itself keeps the finer units, so
      // rounding to table units is never fed back into the sum.
      dpdRxiq_iter_rec.mag[s] = static_cast<int32_t>(rdiv64(res.acc_mag[g]));
      dpdRxiq_iter_rec.phs[s] = static_cast<int32_t>(rdiv64(res.acc_phs[g]));
      it.gain_updated[g] = 1;
    }
    dpdRxiq_write_iq_corr(dpdRxiq_iter_rec);
    if (halphy_cal_debug_flag) WLAN_LOG("iter = %d\n", i);
    dpdRxiq_read_iq_corr(dpdRxiq_iter_rec, &dpdRxiq_back_rec);
  }
  return ok;
}

// Each chain's corrections in the order of the calibrated transmit gain
// indexes (the mask of the last chain calibrated); entries past their count
// keep what earlier runs left in the ordered lists.
void dpdRxiq_compact_results() {
  // Changes both chains' accumulators from receive gain order to list order, so it may run only
  // once per run and after the last chain has been measured. A chain that was not calibrated has
  // cleared results, so its listed entries are 0.
  const dpdRxiq_run_cfg_rec& c = dpdRxiq_run_cfg;
  for (uint32_t ch = 0; ch < 2; ++ch) {
    dpdRxiq_chain_results& res = dpdRxiq_results[ch];
    uint32_t n = 0;
    for (uint32_t k = 0; k < kEntries; ++k) {
      if (!(c.isRunCalTx >> k & 1)) continue;
      const uint32_t g = res.meas_rx_gain[k];
      // Built in a separate list because writing in place could destroy a value still needed:
      // storing list position 3 would overwrite the result of receive gain 3. Transmit indexes
      // sharing a gain each get their own copy.
      dpdRxiq_ord_mag[ch][n] = res.acc_mag[g];
      dpdRxiq_ord_phs[ch][n] = res.acc_phs[g];
      ++n;
    }
    memcpy(res.acc_mag, dpdRxiq_ord_mag[ch], sizeof res.acc_mag);
    memcpy(res.acc_phs, dpdRxiq_ord_phs[ch], sizeof res.acc_phs);
  }
}

// Chain 1 takes part only when the SoC is outside group A and the RF chip is neither of the two
// named here.
bool calibrates_chain1() {
  const uint32_t chip = halphy_cal_rf_chip();
  return !halphy_cal_soc_group_a() && chip != COMBCAL_RF_4002 && chip != COMBCAL_RF_4007;
}

}  // namespace

// Forms two independent ratios for magnitude and two for phase, in units of 1/32768, from words
// 0..2 and 6..8, and averages each pair. With x[0] = 100, x[1] = 3200, x[6] = 50 and x[7] = 3200
// the ratios are 1024 and 512, giving a magnitude of 768.
void dpdRxiq_estimate_entry(const int32_t m[12], const int32_t e[12], int32_t* mag, int32_t* phs) {
  int64_t x[12];
  for (uint32_t n = 0; n < 12; ++n) x[n] = scale(m[n], e[n]);
  const int32_t a = wrap32(fdiv(x[0] * 32768, x[1]));
  const int32_t b = wrap32(fdiv(x[2] * 32768, x[1]));
  const int32_t cc = wrap32(fdiv(x[6] * 32768, x[7]));
  const int32_t d = wrap32(fdiv(x[8] * 32768, x[7]));
  *mag = static_cast<int32_t>(rdiv2(wrap32(int64_t{a} + cc)));
  *phs = static_cast<int32_t>(rdiv2(wrap32(int64_t{b} + d)));
}

// Runs the whole calibration for one request and returns 1 on success or 0 on failure. Calibration
// mode is left on both outcomes.
uint32_t dpdRxiq_run_cal(combCalIQ* req) {
  dpdRxiq_run_cfg_rec& c = dpdRxiq_run_cfg;
  // The run's record, the bank, the tones; both chains' results cleared.
  c.phy = req->phy;
  c.phy_id = req->phy_index;
  c.is_2g = req->is2g;
  c.bw_class = req->bw_class;
  c.tx_chain_mask = static_cast<uint8_t>(req->tx_chain_mask);
  c.rx_chain_mask = static_cast<uint8_t>(req->rx_chain_mask);
  c.req_byte14 = req->req_byte14;
  c.chan_flag9 = req->chan_flag9;
  // Chain 0 is set before calibration mode is entered, so the first chain-dependent accesses do
  // not use the chain of a previous run.
  c.chain = 0;
  const uint32_t b140 = whal_rd(WIN_PHY0_BLOCK + (MEAS_CTRL_GROUP[tix(c.phy_id, 0)] + 0x140));
  // Bit 31 tells which correction bank is in use, with bank 1 assumed if the read is refused. It
  // must be known before dpdRxiq_prep_record copies it into the final record.
  c.corr_bank = static_cast<uint8_t>(b140 == kRefused ? 1 : bit(b140, 31));
  c.iq_iters = 1;
  c.tone_count = 4;
  if (c.bw_class <= 2) {
    static constexpr int16_t kTones[4] = {21, 24, 27, 30};
    memcpy(c.tone_value, kTones, sizeof kTones);
  }
  for (dpdRxiq_chain_results& r : dpdRxiq_results) {
    memset(r.acc_mag, 0, sizeof r.acc_mag);
    memset(r.acc_phs, 0, sizeof r.acc_phs);
    memset(r.meas_rx_gain, 0, sizeof r.meas_rx_gain);
  }
  dpdRxiq_prep_record(&dpdRxiq_final_rec, 0);
  dpdRxiq_enter_cal_mode();
  // Set before any measurement, so it is also 1 on runs that fail later; the return value tells
  // whether the calibration succeeded.
  req->done_flag = 1;
  (void)halphy_cal_support_op(4, req, nullptr);
  const uint32_t chains = calibrates_chain1() ? 2 : 1;
  for (uint32_t ch = 0; ch < chains; ++ch) {
    c.chain = static_cast<uint8_t>(ch);
    if (!dpdRxiq_rdbk_txgain_index()) {
      // Failure here or in the iterations returns before the final tables are written. If chain 1
      // fails, chain 0 keeps the table its own iterations wrote, laid out by the receive gain slot
      // map.
      dpdRxiq_exit_cal_mode();
      return 0;
    }
    dpdRxiq_setup_loopback();
    dpdRxiq_set_tone_freq();
    if (!dpdRxiq_run_iterations()) {
      dpdRxiq_cal_done = 0;
      dpdRxiq_exit_cal_mode();
      return 0;
    }
    dpdRxiq_cal_done = 1;
  }
  // The final tables in the order of the transmit gain indexes; chain 1
  // is left out on a group-A SoC and on a phy other than 0.
  dpdRxiq_compact_results();
  for (uint32_t ch = 0; ch < 2; ++ch) {
    if (ch == 1 && (halphy_cal_soc_group_a() || c.phy_id != 0)) continue;
    const dpdRxiq_chain_results& res = dpdRxiq_results[ch];
    dpdRxiq_final_rec.chain = static_cast<uint8_t>(ch);
    for (uint32_t i = 0; i < kEntries; ++i) {
      // After compaction, i is the position in the list of calibrated transmit gains, not a
      // receive gain or a mapped slot.
      dpdRxiq_final_rec.mag[i] = static_cast<int32_t>(rdiv64(res.acc_mag[i]));
      dpdRxiq_final_rec.phs[i] = static_cast<int32_t>(rdiv64(res.acc_phs[i]));
    }
    dpdRxiq_write_iq_corr(dpdRxiq_final_rec);
    dpdRxiq_read_iq_corr(dpdRxiq_final_rec, &dpdRxiq_back_rec);
  }
  // The tables are written while calibration mode still holds, because leaving it reactivates the
  // PHY.
  dpdRxiq_exit_cal_mode();
  WLAN_LOG("DPD RxIQ: calibration done, tx gain mask 0x%x", c.isRunCalTx);
  return 1;
}
