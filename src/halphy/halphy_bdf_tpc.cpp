// Transmit power of one rate from the results of the last limit evaluation:
// target, temperature adjustment, memory-DPD backoff, chain-count limit,
// CTL limit, SAR cap, forced reduction and the self-generated frame offset.
// Also the host's rate-power query and the rate-index map it uses.
#include "halphy/halphy_bdf_tpc.h"

#include "halphy/cal/halphy_cal.h"
#include "halphy/halphy_tpc.h"
#include "halphy/halphy_whal.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("halphy_bdf");

WLAN_BSS uint8_t halphy_bdf_ctl_table[HALPHY_MAX_PHYS][HALPHY_BDF_CTL_BYTES];
WLAN_BSS uint8_t halphy_bdf_ctl160[HALPHY_MAX_PHYS][HALPHY_BDF_CTL160_BYTES];
WLAN_BSS uint8_t halphy_bdf_phy_is_2g[HALPHY_MAX_PHYS];
WLAN_BSS uint8_t halphy_bdf_sar1_rows_2g[HALPHY_BDF_SAR1_ROWS][HALPHY_BDF_SAR1_ROW_2G];
WLAN_BSS uint8_t halphy_bdf_sar1_rows_5g[HALPHY_BDF_SAR1_ROWS][HALPHY_BDF_SAR1_ROW_5G];
WLAN_DATA int8_t halphy_bdf_power_cap[HALPHY_MAX_PHYS][2] = {{63, 63}, {63, 63}};
WLAN_BSS uint8_t halphy_bdf_skip_sar;
WLAN_BSS uint32_t halphy_bdf_tpc_debug;
WLAN_BSS uint32_t halphy_bdf_ftm_log;

namespace {
enum : uint32_t {
  GET_RATE_TPC_ASSERT_LINE = 783,
  RATE_CCK_LAST = 3,
  RATE_LEGACY_LAST = 11,
  MODES_LEGACY_LAST = 3,
  MODE_BASE_FIRST = 4,
  MODE_BASE_LAST = 15,
  MCS_LEGACY_COUNT = 12,
  MAX_QUERY_MODE = 16,
  MAX_QUERY_MCS = 12,
  MAX_QUERY_STREAMS = 2,
  PAPRD_MEM_DPD = 14,
  MODAL_MEM_DPD_BACKOFF = 81,
  SELF_GEN_CCK_2G = 11852,
  SELF_GEN_OFDM_2G = 11853,
  SELF_GEN_5G = 11854,
  RATE_CODE_OFFSET = 24,  // the hardware rate code in a 40-byte rate-table row
  RATE_ROW_BYTES = 40,
  RATE_STREAMS_SHIFT = 4,
  RATE_STREAMS_MASK = 3,
  CTL_MODE_HALF = 16,
};
constexpr uint8_t kLegacyRix[MCS_LEGACY_COUNT] = {3, 2, 1, 0, 7, 11, 6, 10, 5, 9, 4, 8};
constexpr uint8_t kBase1[MODE_BASE_LAST - MODE_BASE_FIRST + 1] = {12, 12, 28, 28, 44, 64, 84, 44, 64, 84, 129, 129};
constexpr uint8_t kBase2[MODE_BASE_LAST - MODE_BASE_FIRST + 1] = {20, 20, 36, 36, 54, 74, 94, 54, 74, 94, 129, 129};
constexpr uint8_t kForcedSteps[4] = {3, 6, 9, 31};

int32_t s8(uint8_t b) { return (int8_t)b; }
constexpr uint8_t kChainCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
uint32_t chain_count(uint32_t mask) { return kChainCount[mask & HALPHY_BDF_RATE_FLAG_CHAINS]; }

// The CTL limit of rate r (63 when the rate class has none).
int32_t ctl_limit(uint32_t slot, uint32_t r, uint32_t flags, uint32_t n, uint32_t s, bool is2g, int32_t t) {
  const uint8_t* blk = halphy_bdf_ctl_table[slot] + HALPHY_BDF_CTL_BLOCK_BYTES * (n - 1);
  const uint32_t half = (flags & HALPHY_BDF_RATE_FLAG_CTL_MODE) && s == 1 ? (uint32_t)CTL_MODE_HALF : 0u;
  const uint32_t bw = (flags >> HALPHY_BDF_RATE_FLAG_BW_SHIFT) & 3;
  auto at = [&](uint32_t cls) -> int32_t { return blk[half + 4 * cls + (s - 1)]; };
  if (r <= RATE_LEGACY_LAST) {
    if (bw == 2) {
      // Slot 3 at stream position s; kept inside the slot.
      const uint32_t i = 12 + s;
      return blk[half + (i > 15 ? 15 : i)];
    }
    if (bw == 1) return at(is2g ? 3 : 2);
    if (!is2g) return at(0);
    return at(r > RATE_CCK_LAST ? 1 : 0);
  }
  if ((r >= 12 && r <= 27) || (r >= 44 && r <= 63)) return at(is2g ? 2 : 1);
  if ((r >= 28 && r <= 43) || (r >= 64 && r <= 83)) return at(is2g ? 3 : 2);
  if (r >= 84 && r <= 103) return at(3);
  if (r >= 104 && r <= 113) {
    const uint8_t* st = halphy_bdf_ctl160[slot];
    const uint32_t m = (flags & HALPHY_BDF_RATE_FLAG_CTL_MODE) ? 1 : 0;
    return st[m] < st[2 + m] ? st[m] : st[2 + m];
  }
  return t;
}
}  // namespace

uint32_t halphy_bdf_RateStreams(const void* rt, uint32_t r) {
  const int32_t code = halphy_whal_rate_code(rt, r);
  if (code < 0) return 1;
  return (((uint32_t)code >> RATE_STREAMS_SHIFT) & RATE_STREAMS_MASK) + 1;
}

int32_t halphy_bdf_GetSelfGenOffset(uint32_t is2g, uint32_t r) {
  const uint8_t* img = halphy_bdf_image();
  if (!img) return 0;
  int32_t off;
  if (!is2g) off = s8(img[SELF_GEN_5G]);
  else if (r <= RATE_CCK_LAST) off = s8(img[SELF_GEN_CCK_2G]);
  else if (r <= RATE_LEGACY_LAST) off = s8(img[SELF_GEN_OFDM_2G]);
  else off = 0;
  if (halphy_bdf_tpc_debug)
    WLAN_MSG(MSG_LEGACY_LOW, "halphy_bdf_GetSelfGenOffset is2GHz %d rtIdx %d TPC_OFFSET %d", is2g, r, off);
  return off;
}

int32_t halphy_bdf_GetRateTPC(halphy_phy_handle* phy, const void* rt, uint32_t r, uint32_t flags, uint32_t kind) {
  const uint32_t slot = halphy_bdf_phy_slot(phy);
  const bool is2g = halphy_bdf_phy_is_2g[slot] != 0;
  // Without board data (a start on built-in values) no rate has a limit.
  if (!halphy_bdf_image() || !g_halphy_bdf_ops) return HALPHY_BDF_NO_LIMIT;
  // The band's modal section must exist.
  if (!halphy_bdf_GetModalHeader(phy, is2g ? 1 : 0)) cmnos_assert("halphy_bdf", "halphy_bdf_GetRateTPC", GET_RATE_TPC_ASSERT_LINE);
  if (r >= HALPHY_BDF_RATES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_bdf_GetRateTPC: rate index %d has no target", r);
    return 0;
  }
  // Chains and streams. The record holds limits for one and two chains:
  // a mask with more chains takes the two-chain ones.
  const uint32_t chains = flags & HALPHY_BDF_RATE_FLAG_CHAINS;
  uint32_t n = chain_count(chains);
  if (n == 0) n = 1;
  const uint32_t nl = n > 2 ? 2 : n;
  const uint32_t s = halphy_bdf_RateStreams(rt, r);
  const uint8_t* rec = halphy_bdf_ctx.tx_power_rec[slot];
  // Target and temperature adjustment.
  const uint16_t tw = (uint16_t)halphy_bdf_rec_get(rec, HALPHY_BDF_REC_TARGETS + 2 * r);
  int32_t t = s8((uint8_t)((flags & HALPHY_BDF_RATE_FLAG_HIGH_TARGET) ? tw >> 8 : tw));
  t += halphy_bdf_CallOp27(phy, chains);
  // Memory-DPD backoff while the selected chains have no PAPRD result.
  if (r > RATE_CCK_LAST && halphy_paprd_IsEnabledForBand(phy ? phy->phy_id : 0, PAPRD_MEM_DPD) &&
      plat_get_driver_mode() == PLAT_DRIVER_MODE_MISSION) {
    const uint8_t nib = halphy_cal_device_GetSavedPaprdNibbles(phy ? phy->phy_id : 0, chains);
    bool covered = true;
    for (uint32_t c = 0; c < 2; ++c)
      if ((chains >> c) & 1) covered = covered && ((nib >> (4 * c)) & 0xf) != 0;
    const uint8_t* modal = halphy_bdf_GetModalHeader(phy, is2g ? 1 : 0);
    const int32_t backoff = modal[MODAL_MEM_DPD_BACKOFF];
    if (!covered && backoff <= t) t -= backoff;
  }
  // Chain-count limit.
  const int32_t cl = halphy_bdf_rec_get(rec, HALPHY_BDF_REC_CHAIN_LIMIT + 2 * (nl - 1));
  if (cl < t) t = cl;
  // CTL.
  const int32_t c = ctl_limit(slot, r, flags, nl, s, is2g, t);
  if (c < t) t = c;
  if (r <= RATE_LEGACY_LAST && t > (int32_t)HALPHY_BDF_NO_LIMIT) {
    const uint32_t bw = (flags >> HALPHY_BDF_RATE_FLAG_BW_SHIFT) & 3;
    if (bw == 1 || bw == 2) t = HALPHY_BDF_NO_LIMIT;
  }
  // SAR.
  if (!halphy_bdf_skip_sar) t = halphy_bdf_CallOp76(t, r, is2g ? 1 : 0, chains);
  // Forced reduction, not below minus the power offset byte.
  const uint32_t forced = halphy_bdf_ctx.forced_tx_power;
  int32_t f = 0;
  if (halphy_bdf_ctx.force_flag) f = 2 * (int32_t)forced;
  else if (forced >= 1 && forced <= 4) f = 2 * kForcedSteps[forced - 1];
  t -= f;
  if (t < 0) {
    // The floor is at most 0: only a negative power can reach it.
    const int32_t floor = -(int32_t)halphy_bdf_CallOp26();
    if (t < floor) t = floor;
  }
  // Debug dump.
  if (halphy_bdf_tpc_debug) {
    WLAN_MSG(MSG_LEGACY_LOW, "####Get Rate TPC pwr = %d, rateindex = %d", t, r);
    halphy_tpc_device_DumpTpcStatus(phy);
  }
  // Self-generated frames.
  if (kind == HALPHY_BDF_KIND_SELF_GEN_A || kind == HALPHY_BDF_KIND_SELF_GEN_B) {
    if (halphy_bdf_tpc_debug) WLAN_MSG(MSG_LEGACY_LOW, "halphy_bdf_GetRateTPC self gen pkt_type %d", kind);
    t += halphy_bdf_GetSelfGenOffset(is2g ? 1 : 0, r);
  }
  // The power as a 16-bit value (signed here: the callers compare powers).
  if (halphy_bdf_ftm_log) WLAN_MSG(MSG_LEGACY_HIGH, "halphy_bdf_GetRateTPC: rate %d power %d", r, t);
  return (int16_t)t;
}

uint32_t halphy_bdf_GetTpcRateIndex(uint32_t mode, uint32_t streams, uint32_t mcs) {
  uint32_t rix;
  if (mode <= MODES_LEGACY_LAST) {
    // The legacy table has 12 rates; the host's query admits mcs 12.
    rix = mcs < MCS_LEGACY_COUNT ? kLegacyRix[mcs] : (uint32_t)HALPHY_BDF_RATE_NONE;
  } else if (mode <= MODE_BASE_LAST) {
    const uint32_t base = streams == 1 ? kBase1[mode - MODE_BASE_FIRST] : streams == 2 ? kBase2[mode - MODE_BASE_FIRST] : 0;
    rix = base == HALPHY_BDF_RATE_NONE ? (uint32_t)HALPHY_BDF_RATE_NONE : base + mcs;
  } else {
    rix = HALPHY_BDF_RATE_NONE;  // no mode 16 in the base table
  }
  WLAN_MSG(MSG_LEGACY_LOW, "TpcGenTool: rate-index %d ", rix);
  return rix;
}

uint32_t halphy_bdf_GetRatePower(uint32_t mode, uint32_t mcs, uint32_t streams, uint32_t m, uint32_t bandwidth,
                                 uint32_t x) {
  if (bandwidth < 1 || bandwidth > 3 || mode > MAX_QUERY_MODE || mcs > MAX_QUERY_MCS || streams > MAX_QUERY_STREAMS ||
      (m | x) > 1)
    return HALPHY_BDF_RATE_POWER_BAD;
  const uint32_t rix = halphy_bdf_GetTpcRateIndex(mode, streams, mcs);
  if (rix >= HALPHY_BDF_RATES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_bdf_GetRatePower: mode %d streams %d mcs %d has no rate", mode, streams, mcs);
    return HALPHY_BDF_RATE_POWER_BAD;
  }
  halphy_phy_handle* phy = &halphy_phy_list.phys[0];
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(phy->phy_id, &tx, &rx);
  const uint32_t flags = (tx & HALPHY_BDF_RATE_FLAG_CHAINS) | (m ? (uint32_t)HALPHY_BDF_RATE_FLAG_CTL_MODE : 0u);
  return (uint16_t)halphy_bdf_GetRateTPC(phy, halphy_whal_rate_table(), rix, flags, 0);
}
