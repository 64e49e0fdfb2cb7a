// RF chip channel set-up of the default family: the IEEE channel numbers of
// a channel, the per-chain synthesiser start-up, the two synthesisers' band
// set-ups, the LO distribution and buffers, the 5 GHz LO divider, and the
// early-revision sequence of chip 0x4001.
//
// SetChannel runs on every PHY reset and channel change, after the
// pre-channel efuse trims: check the caller's segment order, stop the
// chains of the mask, set the synthesiser bands (synthesiser 1 for the
// single chain or the 2.4 GHz side, synthesiser 2 for the 5 GHz side),
// route the LO, program each chain's channel number and start it. Which
// synthesiser serves the channel depends on the PHY's hardware mode: in the
// dual-MAC modes 1 and 2 chain 0 alone is served by synthesiser 1.
#include "os/cmnos_assert.h"
#include "os/wlan_log.h"
#include "rfa/rfa_internal.h"
#include "rfa/rfa_reg.h"

CMNOS_ASSERT_FILE("halphy_rfa_config_chan.cpp");

namespace {
// Per-chain synthesiser control blocks.
constexpr uint32_t CHAIN_CTRL = 0x0;
constexpr uint32_t CHAIN_CHAN = 0x4;
constexpr uint32_t CHAIN_C = 0xC;
constexpr uint32_t CHAIN_LO_BUF = 0x50;
constexpr uint32_t CHAIN_LO_DIST = 0x814;
constexpr uint32_t CHAN_START = 1;
constexpr uint32_t CHAN_NUMBER_MASK = 0xFF;
constexpr uint32_t CHAN_BAND_BIT = 10;
constexpr uint32_t CHAN_KEEP_STOP = 0x7FBFF;  // bits 0-9 and 11-18
constexpr uint32_t CHAIN_C_KEEP = 0xF;
constexpr uint32_t LO_DIST_BITS = 0x3F000000;  // bits 24-29
constexpr uint32_t LO_BUF_FIELDS = 0xF;        // bits 2-3 and 0-1
// Synthesiser 1.
constexpr uint32_t SYN1_BAND = 0x14;
constexpr uint32_t SYN1_CTRL = 0x180;
constexpr uint32_t SYN1_VCO = 0x184;
constexpr uint32_t SYN1_LOOP = 0x1A0;
constexpr uint32_t SYN1_SINGLE = 0x1A4;
constexpr uint32_t SYN1_SINGLE_KEEP = 0xFFFE7C00;
constexpr uint32_t SYN1_SINGLE_FLAG = 0x18000;
// Synthesiser 2.
constexpr uint32_t SYN2_BAND = 0x414;
constexpr uint32_t SYN2_CTRL = 0x580;
constexpr uint32_t SYN2_LOOP = 0x59C;
constexpr uint32_t SYN_CTRL_FLAG_BIT = 9;
constexpr uint32_t BAND_KEEP = 0x3F0003FF;
constexpr uint32_t BAND_HIGH = 0x80000000;
constexpr uint32_t BAND_LOW = 0x40000000;
constexpr uint32_t VCO_CLEAR = 0x7E381F;
constexpr uint32_t VCO_5G = 0x483800;
constexpr uint32_t VCO_2G = 0x361800;
constexpr uint32_t LOOP_CLEAR = 0x1FF073FF;
constexpr uint32_t LOOP_SPECIAL = 0x5A03000;
constexpr uint32_t LOOP_DEFAULT = 0x9902000;
constexpr uint32_t SYN_AUX_4002_CLEAR = 0x7FFEF8C0;
constexpr uint32_t SYN_AUX_4002_SET = 0xC0;
constexpr uint32_t SYN_AUX_4002_KEEP = 0x8001073F;
// RF top control, LO mux and the 5 GHz LO divider.
constexpr uint32_t TOP_KEEP = 0xFFFD;
constexpr uint32_t TOP_LO_SHARE = 0x2;
constexpr uint32_t LO_MUX_KEEP_HIGH = 0xC;
constexpr uint32_t LO_MUX_KEEP_LOW = 0x3;
constexpr uint32_t LO_MUX_FIELD = 0xF;
constexpr uint32_t LO_DIV_STATUS_BITS = 0x0C000000;  // bits 26-27
constexpr uint32_t LO_DIV_KEEP = 0xF3EC0000;
constexpr uint32_t LO_DIV_CLEAR = 0x313FFFF;
constexpr uint32_t LO_DIV_ON = 0x3000000;
constexpr uint32_t LO_DIV_BIT25 = 1u << 25;
constexpr uint32_t LO_DIV_BIT27 = 1u << 27;
constexpr uint32_t WIDE_ON = 0x80000000;
// Early-revision sequence of chip 0x4001.
constexpr uint32_t EARLY_REV_MAX = 0x1FF;
constexpr uint32_t SYN1_EARLY_A = 0x160;
constexpr uint32_t SYN1_LO_SEL_A = 0x80;
constexpr uint32_t SYN1_LO_SEL_B = 0x84;
constexpr uint32_t SYN2_LO_SEL_A = 0x480;
constexpr uint32_t SYN2_LO_SEL_B = 0x484;
constexpr uint32_t LO_SEL_BITS = 0x7;
constexpr uint32_t EARLY_BAND_BIT = 0x1;
constexpr uint32_t SHARED_LO_CLK_ON = 0x1;
// Board bytes of the LO routing.
constexpr uint32_t BOARD_LO_DIST = 39;
constexpr uint32_t BOARD_LO_DIST_BIT = 0x40;
constexpr uint32_t BOARD_LO_BUF = 519;
constexpr uint32_t BOARD_LO_BUF_BIT = 0x4;
constexpr uint32_t BOARD_FREQ_POINTS = 531;  // up to four breakpoints, 4800 + 5 b MHz each
constexpr uint32_t BOARD_FREQ_POINTS_MAX = 4;
constexpr uint32_t BOARD_FREQ_BITS = 535;
constexpr uint32_t BOARD_FREQ_PAST_BIT = 4;
constexpr uint32_t BOARD_FREQ_BASE = 4800;
constexpr uint32_t BOARD_FREQ_STEP = 5;
// Frequencies.
constexpr uint32_t SYN_5G_HIGH_MHZ = 5079;   // synthesiser 1 above: high band
constexpr uint32_t SYN2_5G_HIGH_MHZ = 5080;  // synthesiser 2 above: high band
constexpr uint32_t SYN2_5G_LOW_MHZ = 4901;   // synthesiser 2 below on 5 GHz: no band write
constexpr uint32_t LOOP_MHZ_A = 5300;
constexpr uint32_t LOOP_MHZ_B = 5530;
constexpr uint32_t CHAN_5G_BASE = 5000;
constexpr uint32_t CHAN_5G_WRAP = 256;
constexpr uint32_t CHAN_2G_BASE = 2407;
constexpr uint32_t CHAN_14_MHZ = 2484;
constexpr uint32_t CHAN_14 = 14;
constexpr uint32_t CHAN_STEP = 5;
constexpr uint32_t SYN_SETTLE_US = 30;
constexpr uint32_t CHAINS_BOTH = 3;

uint32_t chain_base(uint32_t ch) { return ch ? RFA_CHAIN1_SYNTH : RFA_CHAIN0_SYNTH; }
bool is_dual_mac(uint32_t hw_mode) { return hw_mode == 1 || hw_mode == 2; }

// The board's LO-buffer frequency rule: the first breakpoint above the
// frequency selects its bit of byte 535; past the last one bit 4 decides.
// The breakpoints are the leading non-zero bytes of 531-534 (none: false).
bool board_freq_rule(uint32_t mhz) {
  uint32_t i = 0;
  const uint32_t bits = rfa_board_byte(BOARD_FREQ_BITS);
  for (; i < BOARD_FREQ_POINTS_MAX; ++i) {
    const uint32_t b = rfa_board_byte(BOARD_FREQ_POINTS + i);
    if (!b) break;
    if (BOARD_FREQ_BASE + BOARD_FREQ_STEP * b > mhz) return bits >> i & 1;
  }
  return i && (bits >> BOARD_FREQ_PAST_BIT & 1);
}

// Synthesiser 1's band, VCO and loop fields for the frequency.
void syn1_band_setup(uint32_t chip, uint32_t mhz, uint32_t a, uint32_t flag9) {
  if (chip == RFA_CHIP_4002) {
    if (a) {
      const uint32_t sel = mhz > SYN_5G_HIGH_MHZ ? BAND_HIGH : flag9 ? BAND_HIGH : BAND_LOW;
      rfa_reg_rmw(RFA_SYN1 + SYN1_BAND, BAND_KEEP, sel);
      rfa_reg_rmw(RFA_SYN_AUX_4002, ~(uint32_t)SYN_AUX_4002_CLEAR, SYN_AUX_4002_SET);
    } else {
      rfa_reg_rmw(RFA_SYN1 + SYN1_BAND, BAND_KEEP, BAND_HIGH);
      rfa_reg_rmw(RFA_SYN_AUX_4002, SYN_AUX_4002_KEEP, 0);
    }
  }
  rfa_reg_rmw(RFA_SYN1 + SYN1_VCO, ~(uint32_t)VCO_CLEAR, a ? VCO_5G : VCO_2G);
  const bool special = a == 1 && (mhz == LOOP_MHZ_A || mhz == LOOP_MHZ_B);
  rfa_reg_rmw(RFA_SYN1 + SYN1_LOOP, ~(uint32_t)LOOP_CLEAR, special ? LOOP_SPECIAL : LOOP_DEFAULT);
}

// The two-segment modes' contract: primary index 4-7 has segment 1 at or
// below segment 2, 0-3 segment 2 at or below segment 1.
void check_segment_order(const rfa_chan& c, uint32_t primary_idx) {
  if (!rfa_mode_has_seg2(c.mode)) return;
  if (primary_idx & 4)
    A_ASSERT(c.seg1 <= c.seg2);
  else
    A_ASSERT(c.seg2 <= c.seg1);
}

// Per-chain channel number, mode bit and start, chain 1 first; then the
// synthesiser settle and the LO divider's hand-back.
void start_chains(uint32_t chain_mask, uint32_t chip, const rfa_chan& c, uint32_t chan1, uint32_t chan2, bool syn1_ran,
                  uint32_t flag9) {
  const bool seg2 = rfa_mode_has_seg2(c.mode);
  for (int ch = 1; ch >= 0; --ch) {
    if (!(chain_mask >> ch & 1)) continue;
    const uint32_t reg = chain_base((uint32_t)ch) + CHAIN_CHAN;
    if (chain_mask != CHAINS_BOTH) rfa_reg_rmw(reg, ~(1u << CHAN_BAND_BIT), (flag9 & 1) << CHAN_BAND_BIT);
    rfa_reg_write_mode_field(reg, 1, syn1_ran ? 1 : 0);
    const bool second = seg2 && (ch == 1 || chip == 0);
    rfa_reg_rmw(reg, ~(uint32_t)CHAN_NUMBER_MASK, (second ? chan2 : chan1) & CHAN_NUMBER_MASK);
    rfa_reg_write(chain_base((uint32_t)ch) + CHAIN_CTRL, CHAN_START);
  }
  if (syn1_ran) rfa_wait_us(SYN_SETTLE_US);
  rfa_reg_rmw(RFA_LO_DIV, LO_DIV_KEEP, 0);
  rfa_reg_rmw(RFA_LO_DIV, ~(uint32_t)LO_DIV_CLEAR, LO_DIV_BIT25);
}

// Chip 0x4001 up to revision 0x1FF: both synthesisers from separate 2.4 and
// 5 GHz value sets, the LO selection copied from synthesiser 2 to 1, the
// shared-LO clocks in the dual-MAC modes on 5 GHz, then the chains.
void early_rev_set_channel(const halphy_channel* chan, const rfa_chan& c, uint32_t chain_mask, uint32_t flag9) {
  uint32_t band = 0, chan1 = 0, chan2 = 0;
  halphy_rfa_config_device_GetChannelNumbers(chan, &band, &chan1, &chan2);
  const bool is5g = band != 0;
  WLAN_MSG(MSG_LEGACY_LOW, "rfa: early-revision set channel mask %u freq %u seg %u/%u", chain_mask, c.mhz, c.seg1,
           c.seg2);
  WLAN_MSG(MSG_LEGACY_LOW, "rfa: early-revision set channel flag %u band %u", flag9, band);
  // The early parts' band value sets (2.4 GHz, 5 GHz).
  struct band_set {
    uint32_t syn1_a, syn1_ctrl, syn1_vco, syn1_loop, syn2_sel;
  };
  static constexpr band_set kSet[2] = {
      {0x00001200, 0x00000000, VCO_2G, LOOP_DEFAULT, 0x00000001},
      {0x00002400, 0x00000200, VCO_5G, LOOP_DEFAULT, 0x00000006},
  };
  const band_set& s = kSet[band];
  rfa_reg_rmw(RFA_SYN1 + SYN1_EARLY_A, ~0x3F00u, s.syn1_a);
  rfa_reg_rmw(RFA_SYN1 + SYN1_CTRL, ~(1u << SYN_CTRL_FLAG_BIT), s.syn1_ctrl);
  rfa_reg_rmw(RFA_SYN1 + SYN1_VCO, ~(uint32_t)VCO_CLEAR, s.syn1_vco);
  rfa_reg_rmw(RFA_SYN1 + SYN1_LOOP, ~(uint32_t)LOOP_CLEAR, s.syn1_loop);
  rfa_reg_rmw(RFA_SYN2 + SYN2_LO_SEL_B, ~(uint32_t)LO_SEL_BITS, s.syn2_sel);
  rfa_reg_rmw(RFA_EARLY_BAND, ~(uint32_t)EARLY_BAND_BIT, band);
  // Synthesiser 1 follows synthesiser 2's LO selection.
  if (whal_reg_access_allowed()) {
    rfa_reg_rmw(RFA_SYN1 + SYN1_LO_SEL_A, ~(uint32_t)LO_SEL_BITS, rfa_reg_read(RFA_SYN2 + SYN2_LO_SEL_A) & LO_SEL_BITS);
    rfa_reg_rmw(RFA_SYN1 + SYN1_LO_SEL_B, ~(uint32_t)LO_SEL_BITS, rfa_reg_read(RFA_SYN2 + SYN2_LO_SEL_B) & LO_SEL_BITS);
  }
  if (is_dual_mac(rfa_hw_mode()) && is5g) {
    rfa_reg_rmw(RFA_SHARED_LO_CLK_A, ~0u, SHARED_LO_CLK_ON);
    rfa_reg_rmw(RFA_SHARED_LO_CLK_B, ~0u, SHARED_LO_CLK_ON);
  }
  start_chains(chain_mask, RFA_CHIP_4001, c, chan1, chan2, true, flag9);
}
}  // namespace

// ---- channel numbers

uintptr_t halphy_rfa_config_device_GetChannelNumbers(const halphy_channel* chan, uint32_t* band, uint32_t* chan1,
                                                     uint32_t* chan2) {
  const rfa_chan c = rfa_chan_read(chan);
  const bool is5g = c.mhz >= RFA_2G_LIMIT_MHZ;
  auto number = [is5g](uint32_t mhz, uint32_t* out) {
    if (is5g) {
      // 4.9 GHz channels wrap below 256.
      *out = mhz > CHAN_5G_BASE ? (mhz - CHAN_5G_BASE) / CHAN_STEP : CHAN_5G_WRAP - (CHAN_5G_BASE - mhz) / CHAN_STEP;
    } else if (mhz == CHAN_14_MHZ) {
      *out = CHAN_14;
    } else if (mhz > CHAN_2G_BASE) {
      *out = (mhz - CHAN_2G_BASE) / CHAN_STEP;
    }  // at or below 2407 MHz: the caller's value stays
  };
  *band = is5g ? 1 : 0;
  number(c.seg1, chan1);
  *chan2 = *chan1;
  if (rfa_mode_has_seg2(c.mode)) number(c.seg2, chan2);
  return reinterpret_cast<uintptr_t>(chan);
}

// ---- synthesiser 2

void halphy_rfa_config_device_Config5GSynth(const halphy_channel* chan, uint32_t primary_idx, uint32_t flag9) {
  const rfa_chan c = rfa_chan_read(chan);
  check_segment_order(c, primary_idx);
  const uint32_t mhz = rfa_mode_has_seg2(c.mode) ? c.seg2 : c.seg1;
  const bool is5g = c.mhz >= RFA_2G_LIMIT_MHZ;
  if (!is5g || mhz > SYN2_5G_HIGH_MHZ)
    rfa_reg_rmw(RFA_SYN2 + SYN2_BAND, BAND_KEEP, BAND_HIGH);
  else if (mhz >= SYN2_5G_LOW_MHZ)
    rfa_reg_rmw(RFA_SYN2 + SYN2_BAND, BAND_KEEP, flag9 ? BAND_HIGH : BAND_LOW);
  const bool special = mhz == LOOP_MHZ_A || mhz == LOOP_MHZ_B;
  rfa_reg_rmw(RFA_SYN2 + SYN2_LOOP, ~(uint32_t)LOOP_CLEAR, special ? LOOP_SPECIAL : LOOP_DEFAULT);
}

// ---- channel set-up

void halphy_rfa_config_device_SetChannel(const halphy_channel* chan, uint32_t chain_mask, uint32_t primary_idx,
                                         uint32_t flag9) {
  const rfa_chan c = rfa_chan_read(chan);
  const bool seg2 = rfa_mode_has_seg2(c.mode);
  // A two-segment channel whose segments contradict its primary is a broken
  // caller contract: the channel's owners refuse such a channel.
  check_segment_order(c, primary_idx);
  if (!chain_mask) return;
  const uint32_t rev = halphy_rfa_config_device_GetChipRev();
  const uint32_t chip = halphy_rfa_config_device_GetChipId();
  if (chip == 0) {
    // No identification: both chains, the wide-channel enable by mode.
    chain_mask = CHAINS_BOTH;
    rfa_reg_write(RFA_WIDE_CTRL, seg2 ? WIDE_ON : 0);
  } else if (chip == RFA_CHIP_4001 && rev <= EARLY_REV_MAX) {
    early_rev_set_channel(chan, c, chain_mask, flag9);
    return;
  }
  WLAN_MSG(MSG_LEGACY_LOW, "rfa: set channel mask %u freq %u seg %u/%u", chain_mask, c.mhz, c.seg1, c.seg2);
  WLAN_MSG(MSG_LEGACY_LOW, "rfa: set channel flag %u", flag9);
  uint32_t band = 0, chan1 = 0, chan2 = 0;
  halphy_rfa_config_device_GetChannelNumbers(chan, &band, &chan1, &chan2);
  const bool is5g = band != 0;

  // Which synthesisers serve the channel.
  const uint32_t hw_mode = rfa_hw_mode();
  const bool dual = is_dual_mac(hw_mode);
  uint32_t a;
  bool syn1, syn2;
  if (dual) {
    a = band;
    syn1 = chain_mask == 1;
    syn2 = chain_mask != 1;
  } else {
    a = seg2 ? 1 : chip == RFA_CHIP_4002 ? band : 0;
    syn1 = seg2 || chip == RFA_CHIP_4002 || !is5g;
    syn2 = is5g && chip != RFA_CHIP_4002;
  }

  // LO distribution and LO buffer, where the board asks for them.
  if (rfa_board_byte(BOARD_LO_DIST) & BOARD_LO_DIST_BIT)
    rfa_reg_rmw(RFA_CHAIN0_SYNTH + CHAIN_LO_DIST, ~(uint32_t)LO_DIST_BITS, dual && !(flag9 & 1) ? LO_DIST_BITS : 0);
  if (rfa_board_byte(BOARD_LO_BUF) & BOARD_LO_BUF_BIT) {
    const bool on = dual && chain_mask == 1 && is5g && !(flag9 & 1) && board_freq_rule(c.seg1);
    rfa_reg_rmw(RFA_CHAIN0_SYNTH + CHAIN_LO_BUF, ~(uint32_t)LO_BUF_FIELDS, on ? LO_BUF_FIELDS : 0);
  }
  WLAN_MSG(MSG_LEGACY_LOW, "rfa: set channel chains %u A %u LO share %u", chain_mask, a,
           rfa_reg_read(RFA_TOP_CTRL) & TOP_LO_SHARE ? 1u : 0u);

  // Stop the chains of the mask (the other chain too, unless it runs on its
  // own LO in dual-MAC mode 1).
  if (chain_mask == CHAINS_BOTH) {
    for (uint32_t ch = 0; ch < 2; ++ch) {
      rfa_reg_write(chain_base(ch) + CHAIN_CTRL, 0);
      rfa_reg_rmw(chain_base(ch) + CHAIN_CHAN, CHAN_KEEP_STOP, 0);
    }
  } else {
    const uint32_t named = chain_mask == 2 ? 1 : 0;
    rfa_reg_write(chain_base(named) + CHAIN_CTRL, 0);
    const bool keep_other = hw_mode == 1 && chain_mask == 1 && !(rfa_reg_read(RFA_TOP_CTRL) & TOP_LO_SHARE);
    if (!keep_other) rfa_reg_write(chain_base(1 - named) + CHAIN_CTRL, 0);
  }

  if (syn1) syn1_band_setup(chip, c.seg1, a, flag9);
  rfa_reg_rmw(RFA_LO_MUX, LO_MUX_KEEP_HIGH, 0);
  rfa_reg_rmw(RFA_LO_MUX, LO_MUX_KEEP_LOW, 0);
  rfa_reg_rmw(RFA_TOP_CTRL, TOP_KEEP, chain_mask == CHAINS_BOTH && (seg2 || chip == 0) ? TOP_LO_SHARE : 0);

  // Controls that follow the flag.
  const uint32_t flag_bit = (flag9 & 1) << SYN_CTRL_FLAG_BIT;
  if (chain_mask == 1) {
    rfa_reg_rmw(RFA_SYN1 + SYN1_SINGLE, SYN1_SINGLE_KEEP, flag9 & 1 ? SYN1_SINGLE_FLAG : 0);
    rfa_reg_rmw(RFA_SYN1 + SYN1_CTRL, ~(1u << SYN_CTRL_FLAG_BIT), flag_bit);
  } else {
    rfa_reg_rmw(RFA_SYN2 + SYN2_CTRL, ~(1u << SYN_CTRL_FLAG_BIT), flag_bit);
  }
  rfa_reg_rmw(RFA_CHAIN0_SYNTH + CHAIN_C, CHAIN_C_KEEP, 0);
  // A single chain takes its own LO code (the chain's number plus one).
  if (chain_mask != CHAINS_BOTH) rfa_reg_rmw(RFA_LO_MUX, ~(uint32_t)LO_MUX_FIELD, chain_mask);

  if (syn2) halphy_rfa_config_device_Config5GSynth(chan, primary_idx, flag9);
  if (is5g && !(rfa_reg_read(RFA_LO_DIV_STATUS) & LO_DIV_STATUS_BITS)) {
    rfa_reg_rmw(RFA_LO_DIV, LO_DIV_KEEP, LO_DIV_BIT27);
    rfa_reg_rmw(RFA_LO_DIV, ~(uint32_t)LO_DIV_CLEAR, LO_DIV_ON);
  }
  start_chains(chain_mask, chip, c, chan1, chan2, syn1, flag9);
}
