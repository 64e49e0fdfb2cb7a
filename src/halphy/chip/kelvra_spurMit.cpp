// Spur mitigation of a channel.
//
// The board data lists known spurs (narrow interferers of the board) per
// band, with their frequency in 100 kHz and a signed strength. When the
// reset puts the phy on a channel, the spurs strictly inside the window
// around the band centre (100 << bandwidth class, scaled down by the
// channel's spur shift) become candidates (at most 8, in list order).
// Each filter type then keeps the candidates strong enough after its
// penalties (distance from the primary, a spur at the centre, a spur on a
// 5 MHz raster) and sorts them, and the baseband gets:
//   - the CCK spur filter (type 4, 2 GHz) for the best spur near the primary;
//   - two single-spur OFDM filters (types 0 and 1) for the best spur near
//     the primary;
//   - the two-spur OFDM filter (type 2) for the best one or two spurs,
//     referenced to the band centre;
//   - up to eight subcarrier notches (type 3).
// A spur marked notch-only in the board data leaves the filters off. After
// that (and always, also with spur mitigation off) the RF front end is set
// up for the channel: the front-end operations of the RF chip, the WLAN
// antenna switch, and on one RF chip variant the external front-end
// sub-band lines.
//
// Register access asks the guard: a refused read gives 0xdeadbeef put
// through the field's mask, a refused write or read-modify-write is
// skipped; the selection goes on.
#include "halphy/cal/halphy_cal_regs.h"
#include "halphy/chip/kelvra_spurMit.h"

#include <string.h>

#include "halphy/halphy_bdf.h"
#include "halphy/halphy_regs.h"
#include "halphy/halphy_rfa.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"
#include "rfa/rfa_api.h"
#include "tovu.h"

WLAN_BSS uint32_t halphy_spurmit_regs_initialised[HALPHY_MAX_PHYS];
WLAN_BSS uint8_t halphy_spurmit_notch_only;
WLAN_BSS uint32_t halphy_spurmit_spur_shift;

// ---- register writes (window addresses) -------------------------------------------------------------

void halphy_spurmit_device_Delay1us(void) {
  if (!whal_reg_nowait) tovu_busywait(WHAL_REG_SETTLE_US);
}
void halphy_spurmit_device_RegWriteRaw(uint32_t addr, uint32_t value) { hwio_write32(addr, value); }
void halphy_spurmit_device_RegWrite(uint32_t addr, uint32_t value) {
  halphy_spurmit_device_RegWriteRaw(addr, value);
  halphy_spurmit_device_Delay1us();
}
void halphy_spurmit_device_RegWriteChecked(uint32_t addr, uint32_t value) {
  if (!whal_reg_access_allowed()) return;
  halphy_spurmit_device_RegWrite(addr, value);
}
uint32_t halphy_spurmit_device_RegWriteMasked(uint32_t addr, uint32_t keep, uint32_t bits) {
  if (!whal_reg_access_allowed()) return (WHAL_REG_BLOCKED_READ & keep) | bits;
  const uint32_t v = (whal_reg_read(addr) & keep) | bits;
  halphy_spurmit_device_RegWriteChecked(addr, v);
  return v;
}

namespace {

constexpr char kSpurFile[] = "kelvra_spurMit";

enum : uint32_t {
  SPUR_ASSERT_LINE = 745,
  MODES_5G = 0xc751,
  // The RF front-end line configuration
  FE_VARIANT = 8,
  FE_CFG_BYTES = 24,
  // values
  NOTCH_LEVEL_A = 12,
  NOTCH_LEVEL_B = 12,
  NOTCH_LEVEL_C = 80,
};
constexpr int32_t NEAR_LIMIT = 100;      // 10 MHz in 100 kHz
constexpr int32_t CENTRE_PENALTY = 10;
constexpr int32_t RASTER_PENALTY = 10;
constexpr int32_t RASTER = 50;           // 5 MHz in 100 kHz
constexpr int32_t PENALTY_LIMIT = 109;
constexpr int32_t kDefaultThreshold[HALPHY_SPUR_FILTER_TYPES] = {-98, -98, -100, -100, -105};
constexpr int32_t kDistancePenalty[11] = {0, 0, 0, 0, 0, 1, 2, 6, 10, 16, 30};

constexpr wlan_field32 SHIFT_FIELD = {5, 2};
constexpr wlan_field32 BW_FIELD = {0, 2};
constexpr wlan_field32 EXP_FIELD = {0, 2};
constexpr wlan_field32 NOTCH_EVEN_BIN = {5, 8}, NOTCH_EVEN_LEVEL = {0, 5};
constexpr wlan_field32 NOTCH_ODD_BIN = {18, 8}, NOTCH_ODD_LEVEL = {13, 5};
constexpr wlan_field32 NOTCH_C_BIN = {10, 8}, NOTCH_C_LEVEL = {0, 10};

bool is_5g(uint32_t mode) { return mode < 32 && (MODES_5G >> mode & 1); }
int32_t abs32(int32_t v) { return v < 0 ? -v : v; }
int8_t clamp8(int32_t v) { return (int8_t)(v < -128 ? -128 : v > 127 ? 127 : v); }
// The bandwidth class of PHY 0x46300 bits 0-1, 3 read as 2.
uint32_t bw_class(const halphy_phy_handle* phy) {
  const uint32_t m = BW_FIELD.get(whal_rd(phy->phy_regs + PHY_CLK));
  return m == 3 ? 2 : m;
}

// Filter words written 0: the single-spur filter word (0x22b4), the two-spur
// filter count (0x22b8) and its phy-0 copy (0x9070).
void halphy_spurmit_device_Clear22b4(const halphy_phy_handle* phy) {
  halphy_spurmit_device_RegWriteChecked(phy->phy_regs + SPUR_FREQ_WORD, 0);
}
void halphy_spurmit_device_Clear22b8(const halphy_phy_handle* phy) {
  halphy_spurmit_device_RegWriteChecked(phy->phy_regs + SPUR_COUNT, 0);
}
void halphy_spurmit_device_Clear9070(const halphy_phy_handle* phy) {
  halphy_spurmit_device_RegWriteChecked(phy->phy_regs + SPUR_COUNT_PHY0, 0);
}

// The spur registers as a channel without spurs leaves them.
void init_spur_regs(const halphy_phy_handle* phy) {
  halphy_spurmit_device_RegWriteMasked(phy->phy_regs + MEAS_START, 0x7f8c3f, 0x100);
  halphy_spurmit_device_RegWriteChecked(phy->phy_regs + SPUR_CCK_FILTER, 0x400000fe);
  halphy_spurmit_device_RegWriteChecked(phy->phy_regs + SPUR_OFDM_CTRL, 0);
  halphy_spurmit_device_RegWriteMasked(phy->phy_regs + SPUR_MASK_CTRL, 0x3fe01ff, 0);
  halphy_spurmit_device_RegWriteMasked(phy->phy_regs + PHY_RX_OVERRIDE, 0x3ffff83f, 0);
  halphy_spurmit_device_Clear22b4(phy);
  halphy_spurmit_device_Clear22b8(phy);
  halphy_spurmit_device_RegWriteMasked(phy->phy_regs + SPUR_RX_ENABLE, ~(1u << 22 | 3u << 30), 0);
  halphy_spurmit_device_RegWriteChecked(phy->phy_regs + SPUR_FREQ_1, 0);
  halphy_spurmit_device_RegWriteChecked(phy->phy_regs + SPUR_FREQ_2, 0);
  halphy_spurmit_device_RegWriteMasked(phy->phy_regs + SPUR_RX_MASK_CTRL, 0xff0f, 0);
  halphy_spurmit_device_RegWriteMasked(phy->phy_regs + CAL_CTRL, 0x6ff1f, 0);
  halphy_spurmit_device_RegWriteMasked(phy->phy_regs + SPUR_NOTCH_ENABLE, ~0u, 1u << 24);
  if (phy->phy_id == 0) {
    halphy_spurmit_device_Clear9070(phy);
    halphy_spurmit_device_RegWriteChecked(phy->phy_regs + SPUR_FREQ_1_PHY0, 0);
    halphy_spurmit_device_RegWriteChecked(phy->phy_regs + SPUR_FREQ_2_PHY0, 0);
  }
  halphy_spurmit_device_RegWriteMasked(phy->phy_regs + SPUR_MASK_CTRL, 0x7fe0100, 0);
  halphy_spurmit_device_RegWriteMasked(phy->phy_regs + SPUR_RX_MASK_CTRL, 0xff10, 0);
  for (uint32_t r : SPUR_NOTCH_A) halphy_spurmit_device_RegWriteChecked(phy->phy_regs + r, 0);
  for (uint32_t r : SPUR_NOTCH_B) halphy_spurmit_device_RegWriteChecked(phy->phy_regs + r, 0);
  for (uint32_t r : SPUR_NOTCH_C) halphy_spurmit_device_RegWriteChecked(phy->phy_regs + r, 0);
  halphy_spurmit_device_RegWriteMasked(phy->phy_regs + PHY_RX_OVERRIDE, 0xaffff83f, 0);
  halphy_spurmit_device_RegWriteMasked(phy->phy_regs + PHY_RX_OVERRIDE, 0x9ffff83f, 0);
  halphy_spurmit_device_RegWriteMasked(phy->phy_regs + SPUR_MASK_CTRL, 0x40201ff, 0);
  halphy_spurmit_device_RegWriteMasked(phy->phy_regs + SPUR_MASK_CTRL, 0x7fc01ff, 0);
}

// The external front-end sub-band lines of RF chip variant 8 (P1 =
// 0x281448/0x28144c, P2 = 0x281450/0x281454), from the board's front-end
// configuration record.
void fe_lines(const halphy_channel* chan, uint32_t tx_mask, uint32_t rx_mask) {
  uint8_t cfg[FE_CFG_BYTES] = {};
  if (!halphy_bdf_GetSpurCfg(cfg)) return;
  const uint32_t enable = wlan_get_le32(cfg + 4);
  const uint32_t sel = (uint32_t)cfg[10] * 2 + cfg[11];
  const int32_t t1 = (int16_t)wlan_get_le16(cfg + 18), t2 = (int16_t)wlan_get_le16(cfg + 20),
                t3 = (int16_t)wlan_get_le16(cfg + 22);
  const uint32_t chains = tx_mask | rx_mask;
  // Pair of chain 0 and chain 1 by the selector (0: none).
  enum : uint32_t { NONE = 0, P1 = 1, P2 = 2 };
  uint32_t pair[2] = {NONE, NONE};
  const bool band5 = is_5g(chan->phy_mode);
  if (band5) {
    if (enable != 1) return;
    switch (sel) {
      case 0: pair[1] = P2; break;
      case 1: pair[0] = P1; pair[1] = P2; break;
      case 2: pair[0] = P2; break;
      case 3: pair[0] = P2; pair[1] = P1; break;
      default: break;
    }
  } else if (sel == 2 || sel == 3) {
    pair[0] = P2;
    pair[1] = P1;
  } else {
    pair[0] = P1;
    pair[1] = P2;
  }
  const int32_t c1 = chan->band_center_freq1;
  const int32_t m12 = t1 > t2 ? t1 : t2, m123 = m12 > t3 ? m12 : t3;
  const uint32_t b = c1 <= t1 ? 0 : c1 <= m12 ? 1 : c1 <= m123 ? 2 : 3;
  for (uint32_t c = 0; c < 2; ++c) {
    if (pair[c] == NONE || !(chains >> c & 1)) continue;
    const uint32_t ra = pair[c] == P1 ? RFA_ANT_SW_TXD : RFA_ANT_SW_A, rb = pair[c] == P1 ? RFA_ANT_SW_RXD : RFA_ANT_SW_B;
    if (band5) {
      halphy_spurmit_device_RegWriteMasked(ra, 0x1fc, 0);
      halphy_spurmit_device_RegWriteMasked(rb, 0x1fc, 0);
      // P2: 0x281450 bit 2 = b bit 1, 0x281454 bit 2 = b bit 0; P1: 0x28144c
      // bit 2 = b bit 1, 0x281448 bit 2 = b bit 0.
      const uint32_t hi_reg = pair[c] == P2 ? RFA_ANT_SW_A : RFA_ANT_SW_RXD, lo_reg = pair[c] == P2 ? RFA_ANT_SW_B : RFA_ANT_SW_TXD;
      halphy_spurmit_device_RegWriteMasked(hi_reg, 0x1f8, (b >> 1 & 1) << 2);
      halphy_spurmit_device_RegWriteMasked(lo_reg, 0x1f8, (b & 1) << 2);
    } else {
      halphy_spurmit_device_RegWriteMasked(ra, 0x1f8, 0);
      halphy_spurmit_device_RegWriteMasked(rb, 0x1f8, 0);
    }
  }
}

// The RF front end of the channel: board operation 3, the RF chip's
// front-end operations, the antenna switch and the front-end lines.
void front_end(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t tx_mask, uint32_t rx_mask) {
  const halphy_bdf_ops_t* ops = g_halphy_bdf_ops;
  if (ops && ops->Nop3) ops->Nop3();
  const uint32_t cap = halphy_reset_GetTxChainMaskCap(phy);
  const bool band5 = is_5g(chan->phy_mode);
  const uint32_t band = band5 ? 0 : 1;
  const uint8_t spur_ctrl = halphy_phy_state[phy->phy_id & 1].spur_ctrl;
  const uint32_t mode1 = halphy_bdf_GetModalCfgMode(!band5), mode2 = halphy_bdf_GetModalCfgMode2(!band5);
  // Board operations 41 and 42 hold nothing in this build's table: 0.
  const uint32_t op42 = 0, op41 = 0;
  if (halphy_rfa_fe_ops && halphy_rfa_fe_ops->config) halphy_rfa_fe_ops->config(cap, band, mode1, mode2, op42, op41);
  if (halphy_rfa_fe_ops && halphy_rfa_fe_ops->config_modal) halphy_rfa_fe_ops->config_modal(cap, band, mode1);
  uint8_t a = 0;
  halphy_bdf_GetAntSwitchEnable(&a);
  if (a) {
    const uint32_t sw = band5 ? (a & 3u) : (a >> 2 & 3u);
    if (sw) {
      uint32_t on;
      if (plat_get_driver_mode() == PLAT_DRIVER_MODE_COLD_BOOT_CAL) on = 1;
      else on = band5 && spur_ctrl == 0 ? 1 : 0;
      WLAN_MSG(MSG_LEGACY_MED, "spur mitigation: antenna switch chains %#x enable %u", sw & cap, on);
      halphy_rfa_fem_ctrl_device_EnableWlanAS(sw & cap, on);
    }
  }
  if (halphy_rfa_efuse_GetChipVariant(0) == FE_VARIANT) fe_lines(chan, tx_mask, rx_mask);
}

// Bin of a notch: the subcarrier offset of `delta` (100 kHz) in 312.5 kHz steps.
uint32_t notch_bin(int32_t delta) {
  int32_t bin = delta * 8 / 25;
  if (delta <= -4) bin -= 1;
  return (uint32_t)bin & 0xff;
}

void program_notches(halphy_phy_handle* phy, const halphy_spur_candidate* list, uint32_t count, const uint8_t* S,
                     int32_t centre) {
  halphy_spurmit_device_RegWriteMasked(phy->phy_regs + PHY_RX_OVERRIDE, ~(0x1fu << 6 | 7u << 28), 3u << 28);
  halphy_spurmit_device_RegWriteMasked(phy->phy_regs + SPUR_MASK_CTRL, 0x1ff | 1u << 26, 0x1ffu << 17);
  const uint32_t max = S[HALPHY_SPUR_S_NOTCH_MAX] ? S[HALPHY_SPUR_S_NOTCH_MAX] : (uint32_t)HALPHY_SPUR_NOTCH_ENTRIES;
  const bool board = S[HALPHY_SPUR_S_FLAGS] & HALPHY_SPUR_F_BOARD_NOTCH_LEVELS;
  const uint32_t la = board ? S[HALPHY_SPUR_S_NOTCH_A] : (uint32_t)NOTCH_LEVEL_A;
  const uint32_t lb = board ? S[HALPHY_SPUR_S_NOTCH_B] : (uint32_t)NOTCH_LEVEL_B;
  const uint32_t lc = board ? S[HALPHY_SPUR_S_NOTCH_C] : (uint32_t)NOTCH_LEVEL_C;
  for (uint32_t j = 0; j < count && j < max && j < HALPHY_SPUR_NOTCH_ENTRIES; ++j) {
    const uint32_t bin = notch_bin(list[j].freq - centre);
    const wlan_field32 fb = j % 2 ? NOTCH_ODD_BIN : NOTCH_EVEN_BIN, fl = j % 2 ? NOTCH_ODD_LEVEL : NOTCH_EVEN_LEVEL;
    if (whal_reg_access_allowed()) {
      uint32_t v = whal_reg_read(phy->phy_regs + SPUR_NOTCH_A[j / 2]);
      halphy_spurmit_device_RegWrite(phy->phy_regs + SPUR_NOTCH_A[j / 2], fl.put(fb.put(v, bin), la));
      v = whal_reg_read(phy->phy_regs + SPUR_NOTCH_B[j / 2]);
      halphy_spurmit_device_RegWrite(phy->phy_regs + SPUR_NOTCH_B[j / 2], fl.put(fb.put(v, bin), lb));
      v = whal_reg_read(phy->phy_regs + SPUR_NOTCH_C[j]);
      halphy_spurmit_device_RegWrite(phy->phy_regs + SPUR_NOTCH_C[j], NOTCH_C_LEVEL.put(NOTCH_C_BIN.put(v, bin), lc));
    }
  }
}

}  // namespace

uint32_t halphy_spurmit_device_CollectNear(const halphy_spur_candidate* in, halphy_spur_candidate* out, uint32_t n,
                                           const halphy_channel* chan) {
  uint32_t k = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (abs32(in[i].freq - 10 * (int32_t)chan->mhz) <= NEAR_LIMIT) out[k++] = in[i];
  return k;
}

void halphy_spurmit_device_SortCandidates(const uint8_t* S, halphy_spur_candidate* list, uint32_t n, int32_t reference) {
  const bool distance_only = S[HALPHY_SPUR_S_FLAGS] & HALPHY_SPUR_F_IGNORE_THRESHOLD;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    uint32_t best = i;
    for (uint32_t j = i + 1; j < n; ++j) {
      const int32_t dj = abs32(list[j].freq - reference), db = abs32(list[best].freq - reference);
      const bool better = distance_only ? dj < db
                                        : list[j].strength > list[best].strength ||
                                              (list[j].strength == list[best].strength && dj < db);
      if (better) best = j;
    }
    if (best != i) {
      const halphy_spur_candidate t = list[i];
      list[i] = list[best];
      list[best] = t;
    }
  }
}

uint32_t halphy_spurmit_device_FilterCandidates(uint32_t type, const halphy_spur_candidate* in, halphy_spur_candidate* out,
                                                const halphy_channel* chan, uint32_t n, const uint8_t* S) {
  if (type >= HALPHY_SPUR_FILTER_TYPES) return 0;
  const uint8_t flags = S[HALPHY_SPUR_S_FLAGS];
  const int32_t thr = flags & HALPHY_SPUR_F_BOARD_THRESHOLDS ? (int32_t)(int8_t)S[HALPHY_SPUR_S_THRESHOLD + type]
                                                             : kDefaultThreshold[type];
  const int32_t centre = 10 * (int32_t)chan->band_center_freq1, primary = 10 * (int32_t)chan->mhz;
  uint32_t k = 0;
  for (uint32_t i = 0; i < n && i < HALPHY_SPUR_MAX_CANDIDATES; ++i) {
    const int32_t f = in[i].freq;
    // The strength with its penalties, without wrapping below the signed byte.
    int32_t s = in[i].strength;
    if (type <= 1) {
      const int32_t d = abs32(f - primary) + 5;
      if (d <= PENALTY_LIMIT) s -= kDistancePenalty[d / 10];
      if (f == centre) s -= CENTRE_PENALTY;
    } else if (type == 2) {
      if (f == centre) s -= CENTRE_PENALTY;
      if (f % RASTER == 0) s -= RASTER_PENALTY;
    } else if (type == 4) {
      if (f == centre) s -= CENTRE_PENALTY;
    }
    const bool placed = type == 3 || f != centre || !(flags & HALPHY_SPUR_F_DROP_AT_CENTRE);
    const bool strong = s >= thr || (flags & HALPHY_SPUR_F_IGNORE_THRESHOLD);
    if (placed && strong) out[k++] = {f, clamp8(s)};
  }
  if (k) halphy_spurmit_device_SortCandidates(S, out, k, type == 2 || type == 3 ? centre : primary);
  return k;
}

uint32_t halphy_spurmit_device_FreqWord(halphy_phy_handle* phy, int32_t f, uint32_t mhz, uint32_t cck) {
  const int32_t delta = f - 10 * (int32_t)mhz;
  const uint32_t shift = halphy_spurmit_spur_shift;
  uint64_t R;
  uint32_t width;
  if (cck) {
    R = 400u >> shift;
    width = 22;
  } else {
    const uint32_t m = bw_class(phy);
    const int32_t e = (int32_t)EXP_FIELD.get(whal_rd(phy->phy_regs + PHY_OFDM_EXP)) - 1;
    uint64_t r = 400ull << m;
    r = e >= 0 ? r << e : r >> -e;
    R = r >> shift;
    width = 29;
  }
  if (!R) return 0;
  // floor(|delta| x 2^(width - 1) / R), width quotient bits.
  const uint64_t v = (((uint64_t)abs32(delta) << (width - 1)) / R) & ((1ull << width) - 1);
  return delta >= 0 ? (uint32_t)v : (uint32_t)((1ull << (width - 2)) - v);
}

void halphy_spurMit_device_SetSpurMitigationOfdm_Cck(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t enable) {
  if (!phy || !chan || phy->phy_id >= HALPHY_MAX_PHYS) return;
  const bool band5 = is_5g(chan->phy_mode);
  halphy_bdf_ctx.chan_is_2g = band5 ? 0 : 1;
  uint32_t tx_mask = 0, rx_mask = 0;
  halphy_reset_GetChainMasks(phy->phy_id, &tx_mask, &rx_mask);
  if (!enable) return front_end(phy, chan, tx_mask, rx_mask);

  // Board operation 16 (per-channel board preparation) holds nothing in
  // this build's table. The spur section is the board's.
  const halphy_bdf_ops_t* ops = g_halphy_bdf_ops;
  // Without the board layer's operations (nothing attached yet) there is no
  // board to read; a board layer without the spur section's slot is broken.
  if (ops && !ops->GetSpurBoardSection)
    cmnos_assert(kSpurFile, "halphy_spurMit_device_SetSpurMitigationOfdm_Cck", SPUR_ASSERT_LINE);
  const uint8_t* S = ops && halphy_bdf_ctx.board_data ? ops->GetSpurBoardSection() : nullptr;
  if (!S) {
    // No board image yet: there are no board spurs to mitigate.
    WLAN_MSG(MSG_LEGACY_ERROR, "spur mitigation: phy %u no board spur section, skipped", phy->phy_id);
    return front_end(phy, chan, tx_mask, rx_mask);
  }
  uint32_t& initialised = halphy_spurmit_regs_initialised[phy->phy_id];
  if (!initialised) {
    init_spur_regs(phy);
    initialised = 1;
  }
  const uint32_t list_off = band5 ? HALPHY_SPUR_S_FREQ_5G : HALPHY_SPUR_S_FREQ_2G;
  const uint32_t str_off = band5 ? HALPHY_SPUR_S_STRENGTH_5G : HALPHY_SPUR_S_STRENGTH_2G;
  const uint32_t list_len = band5 ? HALPHY_SPUR_LIST_5G : HALPHY_SPUR_LIST_2G;
  if (!wlan_get_le16(S + list_off)) return front_end(phy, chan, tx_mask, rx_mask);

  const uint32_t shift = SHIFT_FIELD.get(whal_rd(phy->phy_regs + PHY_CHAN_FLAGS));
  halphy_spurmit_spur_shift = shift;
  const uint32_t m = bw_class(phy);
  const int32_t window = (int32_t)((100u << m) >> shift);
  const int32_t centre = 10 * (int32_t)chan->band_center_freq1, primary = 10 * (int32_t)chan->mhz;
  const uint32_t notch_mask = band5 ? wlan_get_le32(S + HALPHY_SPUR_S_NOTCH_ONLY_5G) : S[HALPHY_SPUR_S_NOTCH_ONLY_2G];
  halphy_spur_candidate cand[HALPHY_SPUR_MAX_CANDIDATES];
  uint32_t n = 0;
  halphy_spurmit_notch_only = 0;
  for (uint32_t i = 0; i < list_len && n < HALPHY_SPUR_MAX_CANDIDATES; ++i) {
    const int32_t f = wlan_get_le16(S + list_off + 2 * i);
    if (!f) break;
    if (window > abs32(centre - f)) {
      cand[n++] = {f, (int8_t)S[str_off + i]};
      if (notch_mask >> i & 1) halphy_spurmit_notch_only = 1;
    }
  }
  if (plat_get_driver_mode() == PLAT_DRIVER_MODE_COLD_BOOT_CAL && m == 2) halphy_spurmit_notch_only = 0;
  if (!n) return front_end(phy, chan, tx_mask, rx_mask);
  initialised = 0;
  const bool notch_only = halphy_spurmit_notch_only != 0;
  WLAN_MSG(MSG_LEGACY_MED, "spur mitigation: phy %u %u candidates notch-only %u", phy->phy_id, n, notch_only);

  halphy_spurmit_device_RegWriteMasked(phy->phy_regs + SPUR_RX_MASK_CTRL, 0x10 | 0xff00, rx_mask & 0xf);
  halphy_spurmit_device_RegWriteMasked(phy->phy_regs + SPUR_MASK_CTRL, 0x1ff | 0x1ffu << 17, notch_only ? 0 : 1u << 26);
  halphy_spurmit_device_RegWriteMasked(phy->phy_regs + PHY_RX_OVERRIDE, ~(0x1fu << 6 | 1u << 30), 1u << 31);
  halphy_spurmit_device_RegWriteMasked(phy->phy_regs + SPUR_RX_MASK_CTRL, ~(7u << 5), 1u << 4);
  halphy_spurmit_device_RegWriteMasked(phy->phy_regs + SPUR_MASK_CTRL, 1u << 8 | 0x3ffu << 17, S[HALPHY_SPUR_S_405A4]);
  halphy_spurmit_device_RegWriteMasked(phy->phy_regs + SPUR_RX_MASK_CTRL, 0x1f, (uint32_t)S[HALPHY_SPUR_S_22B0] << 8);

  halphy_spur_candidate near[HALPHY_SPUR_MAX_CANDIDATES], kept[HALPHY_SPUR_MAX_CANDIDATES];
  const uint32_t n_near = halphy_spurmit_device_CollectNear(cand, near, n, chan);
  if (!band5) {
    halphy_spurmit_device_RegWriteMasked(phy->phy_regs + SPUR_CCK_FILTER, 1u | 0x3fffffu << 9, (uint32_t)S[HALPHY_SPUR_S_2CC] << 1);
    if (notch_only) {
      halphy_spurmit_device_RegWriteMasked(phy->phy_regs + SPUR_CCK_FILTER, ~1u, 0);
    } else if (halphy_spurmit_device_FilterCandidates(4, near, kept, chan, n_near, S)) {
      const int32_t d = kept[0].freq - primary;
      halphy_spurmit_device_RegWriteMasked(phy->phy_regs + MEAS_START, 0x7f8c3f, 0x1c0);
      const uint32_t offset = (uint32_t)(int32_t)((int64_t)d * (1 << 18) / 55);
      halphy_spurmit_device_RegWriteChecked(phy->phy_regs + SPUR_CCK_FILTER, 0x40000001u | ((offset << 9) & 0x1ffffe00u));
    }
  }
  if (!notch_only && halphy_spurmit_device_FilterCandidates(0, near, kept, chan, n_near, S)) {
    const int32_t d = kept[0].freq - primary;
    const int32_t R = (int32_t)(400u >> shift);
    const int32_t v = (d * 2048 + R / 2) / R;
    halphy_spurmit_device_RegWriteMasked(phy->phy_regs + SPUR_OFDM_CTRL, 1u << 31,
                                         ((uint32_t)v << 20 & 0x3ff00000u) | 0x40000000u);
  }
  if (!notch_only && halphy_spurmit_device_FilterCandidates(1, near, kept, chan, n_near, S)) {
    const uint32_t word = halphy_spurmit_device_FreqWord(phy, kept[0].freq, chan->mhz, 1) & 0xfffff;
    halphy_spurmit_device_RegWriteChecked(phy->phy_regs + SPUR_FREQ_WORD, word);
    halphy_spurmit_device_RegWriteMasked(phy->phy_regs + SPUR_OFDM_CTRL, 0x7ff00000u, 1u << 31);
    halphy_spurmit_device_RegWriteMasked(phy->phy_regs + MEAS_RESULT, ~(1u << 7 | 1u << 10 | 1u << 31), 0);
  }
  const uint32_t count2 = halphy_spurmit_device_FilterCandidates(2, cand, kept, chan, n, S);
  if (count2) {
    if (notch_only) {
      halphy_spurmit_device_RegWriteMasked(phy->phy_regs + SPUR_NOTCH_ENABLE, ~(1u << 24), 0);
      halphy_spurmit_device_RegWriteMasked(phy->phy_regs + CAL_CTRL, 0xff1f, band5 ? 1u << 16 : 5u << 16);
    } else {
      halphy_spurmit_device_RegWriteMasked(phy->phy_regs + CAL_CTRL, 0x6ff1f, 0);
    }
    halphy_spurmit_device_RegWriteMasked(phy->phy_regs + SPUR_RX_ENABLE, ~0u, 1u << 22);
    const uint32_t w1 = halphy_spurmit_device_FreqWord(phy, kept[0].freq, chan->band_center_freq1, 0) & 0x7ffffff;
    halphy_spurmit_device_RegWriteChecked(phy->phy_regs + SPUR_FREQ_1, w1);
    if (phy->phy_id == 0) halphy_spurmit_device_RegWriteChecked(phy->phy_regs + SPUR_FREQ_1_PHY0, w1);
    if (count2 >= 2) {
      const uint32_t w2 = halphy_spurmit_device_FreqWord(phy, kept[1].freq, chan->band_center_freq1, 0) & 0x7ffffff;
      halphy_spurmit_device_RegWriteChecked(phy->phy_regs + SPUR_FREQ_2, w2);
      halphy_spurmit_device_RegWriteChecked(phy->phy_regs + SPUR_COUNT, 2);
      if (phy->phy_id == 0) {
        halphy_spurmit_device_RegWriteChecked(phy->phy_regs + SPUR_COUNT_PHY0, 2);
        halphy_spurmit_device_RegWriteChecked(phy->phy_regs + SPUR_FREQ_2_PHY0, w2);
      }
    } else {
      halphy_spurmit_device_RegWriteChecked(phy->phy_regs + SPUR_COUNT, 1);
      if (phy->phy_id == 0) halphy_spurmit_device_RegWriteChecked(phy->phy_regs + SPUR_COUNT_PHY0, 1);
    }
  }
  const uint32_t count3 = halphy_spurmit_device_FilterCandidates(3, cand, kept, chan, n, S);
  if (count3) program_notches(phy, kept, count3, S, centre);
  front_end(phy, chan, tx_mask, rx_mask);
}
