// Transmit power from board data: the per-phy transmit power record, the
// CTL tables, the 160 MHz CTL store, the SAR version-1 result rows and the
// power caps that the limit evaluation (board-data op slot 14) fills, and
// the rate-power lookups that read them.
//
// All powers are signed half-dB values; 63 is "no limit".
#pragma once
#include <stdint.h>

#include "halphy/halphy_bdf.h"
#include "os/wlan_bits.h"

enum : uint32_t {
  HALPHY_BDF_RATES = 129,           // rate indices of the power record
  HALPHY_BDF_RATE_NONE = 129,       // "no rate" of the rate-index lookup
  HALPHY_BDF_RATE_POWER_BAD = 255,  // answer of the rate-power query for arguments out of range
  HALPHY_BDF_NO_LIMIT = 63,
  HALPHY_BDF_CTL_BLOCK_BYTES = 32,  // one block per transmit chain count
  HALPHY_BDF_CTL_BYTES = 64,
  HALPHY_BDF_CTL160_BYTES = 4,
  HALPHY_BDF_SAR1_ROWS = 12,
  HALPHY_BDF_SAR1_ROW_2G = 9,
  HALPHY_BDF_SAR1_ROW_5G = 12,
  HALPHY_BDF_REC_MARKER = 641,
  // Byte offsets of the transmit power record's fields.
  HALPHY_BDF_REC_TARGETS = 0,       // 129 x i16
  HALPHY_BDF_REC_CHAIN_LIMIT = 320, // 2 x i16: one chain, two chains
  HALPHY_BDF_REC_LIMIT_A = 326,
  HALPHY_BDF_REC_LIMIT_B = 334,
  HALPHY_BDF_REC_ANT_LIMIT = 350,
  HALPHY_BDF_REC_REG_POWER = 352,
  HALPHY_BDF_REC_ANT_GAIN = 354,
  HALPHY_BDF_REC_REQUESTED = 356,
  HALPHY_BDF_REC_MARK = 358,
  HALPHY_BDF_REC_CTL_GROUP = 360,
  HALPHY_BDF_REC_ENTRIES = 361,
  // Rate flags of halphy_bdf_GetRateTPC.
  HALPHY_BDF_RATE_FLAG_CHAINS = 0xf,
  HALPHY_BDF_RATE_FLAG_BW_SHIFT = 5,
  HALPHY_BDF_RATE_FLAG_CTL_MODE = 1u << 7,
  HALPHY_BDF_RATE_FLAG_HIGH_TARGET = 3u << 13,
  HALPHY_BDF_KIND_SELF_GEN_A = 10,
  HALPHY_BDF_KIND_SELF_GEN_B = 11,
};
static_assert(HALPHY_BDF_REC_ENTRIES + 1 == HALPHY_BDF_TX_POWER_REC_BYTES, "the record is 362 bytes");

// Results of the limit evaluation, per phy.
extern uint8_t halphy_bdf_ctl_table[HALPHY_MAX_PHYS][HALPHY_BDF_CTL_BYTES];
extern uint8_t halphy_bdf_ctl160[HALPHY_MAX_PHYS][HALPHY_BDF_CTL160_BYTES];
extern uint8_t halphy_bdf_phy_is_2g[HALPHY_MAX_PHYS];
extern uint8_t halphy_bdf_sar1_rows_2g[HALPHY_BDF_SAR1_ROWS][HALPHY_BDF_SAR1_ROW_2G];
extern uint8_t halphy_bdf_sar1_rows_5g[HALPHY_BDF_SAR1_ROWS][HALPHY_BDF_SAR1_ROW_5G];
// Power caps per phy: [phy][0] 5 GHz, [phy][1] 2 GHz (63 until op slot 37 sets them).
extern int8_t halphy_bdf_power_cap[HALPHY_MAX_PHYS][2];
// Set by a caller around table computations that must not see SAR caps.
extern uint8_t halphy_bdf_skip_sar;
// Debug switches of the transmit-power lookups (logging only).
extern uint32_t halphy_bdf_tpc_debug;
extern uint32_t halphy_bdf_ftm_log;

// The record's 16-bit fields.
inline int16_t halphy_bdf_rec_get(const uint8_t* rec, uint32_t off) { return (int16_t)wlan_get_le16(rec + off); }
inline void halphy_bdf_rec_put(uint8_t* rec, uint32_t off, int32_t v) { wlan_put_le16(rec + off, (uint16_t)v); }
inline uint32_t halphy_bdf_phy_slot(const halphy_phy_handle* phy) { return phy ? phy->phy_id % HALPHY_MAX_PHYS : 0; }

// The rate index of (phy mode, streams, mcs); HALPHY_BDF_RATE_NONE where the
// mode has no rate, and also for an mcs beyond the mode's table.
uint32_t halphy_bdf_GetTpcRateIndex(uint32_t mode, uint32_t streams, uint32_t mcs);
// The power of one rate of the host's query; 255 for arguments out of range.
uint32_t halphy_bdf_GetRatePower(uint32_t mode, uint32_t mcs, uint32_t streams, uint32_t m, uint32_t bandwidth,
                                 uint32_t x);
// The board's power offset of self-generated frames.
int32_t halphy_bdf_GetSelfGenOffset(uint32_t is2g, uint32_t r);
// The streams (1-4) of rate-table row `r`; 1 beyond the table.
uint32_t halphy_bdf_RateStreams(const void* rt, uint32_t r);
