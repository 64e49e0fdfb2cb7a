// The baseband chip's per-channel timing: the delta-slope coefficients that
// scale the receiver's timing to the channel's carrier (one pair for the
// primary channel, offsets and adjustments for the primary 40 MHz and the
// second segment), the sub-channel centres they are computed from, and the
// channel-14 (2484 MHz) transmit filter, whose three filter words replace
// the registers' saved values on channel 14 only.
#include "halphy/chip/kelvra_phy.h"

#include "halphy/halphy_bdf.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"
#include "rfa/rfa_api.h"

CMNOS_ASSERT_FILE("kelvra_phy");

// Shared per-phy state: attach fills it, the enable setter changes one field, and SetCh14Filter
// and ProgDeltaSlope update the saved words under the phy lock.
WLAN_BSS halphy_phy_ch14_rec halphy_phy_ch14[HALPHY_MAX_PHYS];

namespace {

constexpr char kPhyFile[] = "kelvra_phy";

enum : uint32_t {
  DS_FREQ_MASK = 0x1fff,
  DS_OFF_VALID = 1u << 20,
  CH14_CTRL_KEEP = 0x7fef,
  CH14_ENABLE = 1u << 4,
  CH14_MHZ = 2484,
  // Numerators of the two slope coefficients, divided by a frequency in MHz; 0x5a000000 is nine
  // tenths of 0x64000000.
  DS_COEF_A = 0x64000000,
  DS_COEF_B = 0x5a000000,
  DS_MANT_MAX = 32767,
  DS_MANT_BIT = 14,
  DS_EXP_BASE = 22,
  MODE_2G_LEGACY = 2,
  MODES_80 = 0xe400,      // 80 MHz, 160 MHz and 80+80: modes 10, 13, 14, 15
  MODES_40 = 0x00c0,      // modes 6 and 7
  FLAG_HALF = 1u << 0,
  FLAG_QUARTER = 1u << 1,
};
constexpr uint32_t kCh14Saved[HALPHY_CH14_WORDS] = {PHY_CH14_0, PHY_CH14_1, PHY_CH14_2};
// Bits outside these masks are dropped when a register is saved, so they go back as zero when the
// saved word is written.
constexpr uint32_t kCh14SavedMask[HALPHY_CH14_WORDS] = {0x1f1f0f0f, 0x7f7f3f3f, 0xffffffff};
// The record's defaults: filter words of channel 14, the reset-time words.
constexpr uint32_t kCh14Filter[HALPHY_CH14_WORDS] = {0, 0x76020200, 0xe19418e9};
constexpr uint32_t kCh14ResetWords[HALPHY_CH14_WORDS] = {0, 0, 2};

// A field write: bits `mask` := (value << shift) AND mask, the rest kept;
// skipped as a whole while access is refused.
void field(uint32_t offset, uint32_t mask, uint32_t shift, uint32_t value) {
  whal_rmw(offset, mask, value << shift & mask);
}
// Mask of bits lo to hi inclusive: bits(13, 31) is 0xffffe000. The hi >= 31 case avoids a shift by
// 32, which is undefined.
constexpr uint32_t bits(uint32_t lo, uint32_t hi) { return (hi >= 31 ? ~0u : (1u << (hi + 1)) - 1) & ~((1u << lo) - 1); }
bool in_modes(uint32_t mask, uint32_t mode) { return mode < 32 && (mask >> mode & 1); }

}  // namespace

// ---- sub-channel centres and the delta slope --------------------------------------------------

void halphy_phy_GetSubChanCenters(const halphy_channel* chan, uint16_t f[HALPHY_SUBCHAN_CENTERS]) {
  f[0] = chan->band_center_freq1;
  f[1] = chan->mhz;
  // With primary 5180 and centre 5210, s is 20, giving f[3] = 5190, f[4] = 5230 and f[2] = 5200.
  if (in_modes(MODES_80, chan->phy_mode)) {
    const int32_t s = chan->band_center_freq1 > chan->mhz ? 20 : -20;
    f[3] = (uint16_t)(f[0] - s);
    f[4] = (uint16_t)(f[0] + s);
    f[2] = (uint16_t)(f[3] + (f[3] > chan->mhz ? 10 : -10));
  } else if (in_modes(MODES_40, chan->phy_mode)) {
    f[3] = f[4] = f[0];
    f[2] = (uint16_t)(f[0] + (f[0] > chan->mhz ? 10 : -10));
  } else {
    f[2] = f[3] = f[4] = f[0];
  }
}

// Normalises v by moving its highest set bit to bit 14, so v is about mantissa * 2^(8 - exponent).
// For v = 323884 the top bit is 18: mantissa 323884 >> 4 = 20242, exponent 22 - 18 = 4. Low bits
// shifted out are lost.
void halphy_phy_device_GetDeltaSlopeValues(uint32_t v, uint32_t* mantissa, uint32_t* exponent) {
  // __builtin_clz(0) is undefined, so zero must not reach it.
  if (v == 0) {
    cmnos_assert(kPhyFile, "halphy_phy_device_GetDeltaSlopeValues", __LINE__);
    *mantissa = *exponent = 0;
    return;
  }
  const uint32_t n = 31u - (uint32_t)__builtin_clz(v);
  *mantissa = n <= DS_MANT_BIT ? v << (DS_MANT_BIT - n) : v >> (n - DS_MANT_BIT);
  *exponent = DS_EXP_BASE - n;
}

void halphy_phy_device_SetDeltaSlope(halphy_phy_handle* phy, const halphy_channel* chan) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  // Divisor for half- and quarter-rate channels; half wins if both flags are set.
  const int32_t d = (chan->flags & FLAG_HALF) ? 2 : (chan->flags & FLAG_QUARTER) ? 4 : 1;
  uint16_t f[HALPHY_SUBCHAN_CENTERS];
  halphy_phy_GetSubChanCenters(chan, f);
  const int32_t c = f[0], p = f[1], p40 = f[3];
  // Without a second segment c2 equals c, which also keeps the divisions by c2 below from dividing
  // by zero.
  const int32_t c2 = chan->band_center_freq2 ? chan->band_center_freq2 : c;
  const int32_t c40 = c - (c - p40) / d;
  const int32_t u = (c - p) / d;
  // The primary's carrier with its distance from the centre shrunk by d; at full rate it is simply
  // p.
  const int32_t cp = c - u;
  // Must stay ahead of the arithmetic below, which divides by cp, c40 and c.
  if (cp <= 0 || c40 <= 0 || c <= 0) {
    // Not a channel: nothing to scale the timing to.
    WLAN_MSG(MSG_LEGACY_ERROR, "SetDeltaSlope: no centre for %u MHz", chan->mhz);
    return;
  }
  uint32_t mA, eA, mB, eB;
  halphy_phy_device_GetDeltaSlopeValues((uint32_t)(((int32_t)DS_COEF_A / d) / cp), &mA, &eA);
  halphy_phy_device_GetDeltaSlopeValues((uint32_t)(((int32_t)DS_COEF_B / d) / cp), &mB, &eB);
  // Distances from cp in 1/2048 of cp: for primary 5180 and centre 5210, o1 = 10 * 2048 / 5180 = 3
  // and o2 = o3 = 11.
  const int32_t o1 = (c40 - cp) * 2048 / cp, o2 = u * 2048 / cp, o3 = (c2 - cp) * 2048 / cp;
  // Each adjustment is the change that rescales the mantissa from cp to another centre: m * cp /
  // c40 - m, and likewise for c and c2. With mA = 20242, cp = 5180 and c40 = 5190, a1 is -39.
  const int32_t a1 = (int32_t)mA * (cp - c40) / c40, a2 = -(u * (int32_t)mA) / c, a3 = (int32_t)mA * (cp - c2) / c2;
  const int32_t b1 = (int32_t)mB * (cp - c40) / c40, b2 = -(u * (int32_t)mB) / c, b3 = (int32_t)mB * (cp - c2) / c2;
  // Halve a mantissa whose sum with an adjustment would overflow 15 bits.
  uint32_t overflow = 0;
  // Pointers, not copies, so a halving by one check is seen by later checks of the same mantissa.
  // Bit i of the logged overflow value is the entry's position here.
  struct Check {
    uint32_t* m;
    uint32_t* e;
    int32_t adj;
  } checks[] = {{&mB, &eB, b1}, {&mA, &eA, a1}, {&mB, &eB, b2}, {&mA, &eA, a2}, {&mB, &eB, b3}, {&mA, &eA, a3}};
  for (uint32_t i = 0; i < 6; ++i) {
    // A mantissa of 32700 with adjustment 100 exceeds 32767 and becomes 16350; the exponent drops
    // by one to keep the represented value.
    if ((int32_t)*checks[i].m + checks[i].adj > (int32_t)DS_MANT_MAX) {
      overflow |= 1u << i;
      --*checks[i].e;
      *checks[i].m = (*checks[i].m + 1) / 2;
    }
  }
  if (overflow) WLAN_MSG(MSG_LEGACY_HIGH, "SetDeltaSlope:: overflowCond 0x%x", overflow);
  const uint32_t b = phy->phy_regs;
  field(b + PHY_DS_FREQ, DS_FREQ_MASK, 0, chan->mhz);
  // Chip id 0 takes fixed values; the computed coefficients, adjustments and offsets are not
  // written.
  if (halphy_rfa_config_device_GetChipId() == 0) {
    field(b + PHY_DS_A, bits(13, 31), 13, 7);
    field(b + PHY_DS_B, bits(0, 24), 0, 7);
    return;
  }
  // Fifteen mantissa bits above four exponent bits fill the 19-bit field exactly.
  field(b + PHY_DS_A, bits(13, 31), 13, mA << 4 | (eA & 0xf));
  field(b + PHY_DS_B, bits(0, 18), 0, mB << 4 | (eB & 0xf));
  // Masking keeps negative adjustments in two's complement within their 9-, 9- and 13-bit fields.
  field(b + PHY_DS_ADJ_A, bits(0, 30), 0,
        ((uint32_t)a1 & 0x1ff) << 22 | ((uint32_t)a2 & 0x1ff) << 13 | ((uint32_t)a3 & 0x1fff));
  field(b + PHY_DS_ADJ_B, bits(0, 30), 0,
        ((uint32_t)b1 & 0x1ff) << 22 | ((uint32_t)b2 & 0x1ff) << 13 | ((uint32_t)b3 & 0x1fff));
  field(b + PHY_DS_OFF, bits(0, 19), 0, ((uint32_t)o1 & 0x1f) << 15 | ((uint32_t)o2 & 0x1f) << 10 | ((uint32_t)o3 & 0x3ff));
  // A separate update, made after the coefficients, adjustments and offsets are written.
  field(b + PHY_DS_OFF, DS_OFF_VALID, 0, DS_OFF_VALID);
}

// ---- channel-14 filter ------------------------------------------------------------------------

void halphy_phy_Ch14Attach(void) {
  for (halphy_phy_ch14_rec& r : halphy_phy_ch14) {
    // Clears enable and the saved words too, so attach has to run before SetCh14FilterEnable.
    r = {};
    for (uint32_t i = 0; i < HALPHY_CH14_WORDS; ++i) {
      r.filter[i] = kCh14Filter[i];
      r.reset_words[i] = kCh14ResetWords[i];
    }
  }
}

// Only stores the flag, leaving the registers alone; an out-of-range phy_id is ignored.
void halphy_phy_SetCh14FilterEnable(uint32_t phy_id, uint32_t enable) {
  if (phy_id < HALPHY_MAX_PHYS) halphy_phy_ch14[phy_id].enable = enable;
}

void halphy_phy_device_SetCh14Filter(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t reset_flags) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  halphy_phy_ch14_rec& r = halphy_phy_ch14[phy->phy_id & 1];
  const uint32_t b = phy->phy_regs;
  // Reads the registers before the writes below replace them. The caller should set bit 0 only
  // while they hold the normal words, not the channel-14 filter. If access is refused, the earlier
  // saved words stay.
  if ((reset_flags & 1) && whal_reg_access_allowed())
    for (uint32_t i = 0; i < HALPHY_CH14_WORDS; ++i) r.saved[i] = whal_reg_read(b + kCh14Saved[i]) & kCh14SavedMask[i];
  if (r.enable) {
    uint8_t saved[4 * HALPHY_CH14_WORDS] = {}, filter[4 * HALPHY_CH14_WORDS] = {};
    // Both reads must succeed before either set is replaced, so board and default words are never
    // mixed. Bytes are little-endian: 01 02 03 04 gives 0x04030201.
    if (halphy_bdf_CallOp65(saved) && halphy_bdf_CallOp66(filter)) {
      for (uint32_t i = 0; i < HALPHY_CH14_WORDS; ++i) {
        r.saved[i] = (uint32_t)saved[4 * i] | (uint32_t)saved[4 * i + 1] << 8 | (uint32_t)saved[4 * i + 2] << 16 |
                     (uint32_t)saved[4 * i + 3] << 24;
        r.filter[i] = (uint32_t)filter[4 * i] | (uint32_t)filter[4 * i + 1] << 8 | (uint32_t)filter[4 * i + 2] << 16 |
                      (uint32_t)filter[4 * i + 3] << 24;
      }
    }
    WLAN_PRINTF(MSG_LEGACY_HIGH, "SetCh14Filter: saved 0x%x 0x%x 0x%x filter 0x%x 0x%x 0x%x", r.saved[0], r.saved[1],
             r.saved[2], r.filter[0], r.filter[1], r.filter[2]);
  }
  const bool ch14 = chan->mhz == CH14_MHZ;
  // Keeps bits 0-3 and 5-14, clears the rest, and sets bit 4 on channel 14 only.
  field(b + PHY_CH14_CTRL, ~CH14_CTRL_KEEP | CH14_ENABLE, 0, ch14 ? (uint32_t)CH14_ENABLE : 0u);
  for (uint32_t i = 0; i < HALPHY_CH14_WORDS; ++i) whal_wr(b + kCh14Saved[i], ch14 ? r.filter[i] : r.saved[i]);
  // Matches revisions whose bits 4-11 are 0x10, such as 0x100 to 0x10f, on every channel.
  if (halphy_rfa_config_device_GetChipId() == 0x4001 && (halphy_rfa_config_device_GetChipRev() & 0xff0) == 0x100)
    field(b + PHY_CH14_FIX, ~0x147u, 0, 0x10);
}

void halphy_phy_ProgDeltaSlope(halphy_phy_handle* phy, uint32_t init, const halphy_channel* chan, uint32_t reset_flags) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  halphy_phy_ch14_rec& r = halphy_phy_ch14[phy->phy_id & 1];
  // Lowest priority source of the saved words: SetCh14Filter may then overwrite them from the
  // registers, and after that from the board data.
  if (init & 1)
    for (uint32_t i = 0; i < HALPHY_CH14_WORDS; ++i) r.saved[i] = r.reset_words[i];
  halphy_phy_device_SetCh14Filter(phy, chan, reset_flags);
  // Mode 2 gets the filter step but no delta slope.
  if (chan->phy_mode != MODE_2G_LEGACY) halphy_phy_device_SetDeltaSlope(phy, chan);
}
