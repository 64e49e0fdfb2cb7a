// The MAC's rate table and its lookups: the 124 transmit rates the hardware
// knows (CCK, OFDM, HT at 20 and 40 MHz, VHT at 20 to 160 MHz), the rate-code
// to row mapping, the rate classes and their row ranges, and the channel
// index the PHY's noise immunity keys its records with.
//
// A hardware rate code is one byte: preamble in bits 6 and 7 (0 OFDM, 1 CCK,
// 2 HT, 3 VHT), spatial streams minus one in bits 4 and 5, legacy rate or
// MCS in bits 0 to 3. A bandwidth index is 0 = 20, 1 = 40, 2 = 80, 3 = 160 MHz.
#pragma once
#include <stdint.h>

#include "os/wlan_bits.h"

enum : uint32_t {
  WHAL_RATE_COUNT = 124,
  WHAL_RATE_CLASSES = 8,
  WHAL_RATE_CLASS_INVALID = WHAL_RATE_CLASSES,  // rt_get_rate_class: no class
  WHAL_RATE_MASK_IDX_MAX = 6,
  WHAL_RATE_BW_MAX = 3,                          // bandwidth indices 0 to 3
  WHAL_RATE_PREAMBLE_OFDM = 0,
  WHAL_RATE_PREAMBLE_CCK = 1,
  WHAL_RATE_PREAMBLE_HT = 2,
  WHAL_RATE_PREAMBLE_VHT = 3,
  WHAL_RATE_CCK_SHORT_PREAMBLE = 0x04,           // CCK: the short-preamble form of the code
};
// The row index of a code or bandwidth the table has no row for.
constexpr uint8_t WHAL_RATE_RIX_INVALID = 0xff;
// lower_rix of the lowest row of a class.
constexpr uint8_t WHAL_RATE_RIX_NONE = 0xff;

constexpr wlan_field32 WHAL_RATE_CODE_PREAMBLE = {6, 2};
constexpr wlan_field32 WHAL_RATE_CODE_STREAMS = {4, 2};  // spatial streams minus one
constexpr wlan_field32 WHAL_RATE_CODE_MCS = {0, 4};

// One row of the rate table (40 bytes, read by the PHY's board-data rate
// power lookup and the transmit paths).
struct whal_rate_entry {
  uint32_t valid_modes;        // bit m: usable in phy mode m
  uint32_t phy_class;          // rate class 0 to 7
  uint32_t stream_info;        // HT/VHT: streams in the low nibble, a kind nibble above
  uint32_t kbps;               // long guard interval
  uint32_t kbps_sgi;           // short guard interval
  uint32_t user_kbps;          // expected user throughput
  uint8_t rate_code;
  uint8_t short_preamble_bit;  // WHAL_RATE_CCK_SHORT_PREAMBLE for CCK rates with a short form
  uint8_t dot11_rate;          // CCK/OFDM: 500 kb/s units; HT: MCS 0-15; VHT: MCS 0-9
  uint8_t ctrl_rate_idx;       // control-response rate, index into 1, 2, 5.5, 11, 6, ... 54 Mb/s
  uint32_t rate_thresholds;
  uint32_t ppdu_bytes;         // HT/VHT: bytes of a 4-ms PPDU (about 0.495 x kbps)
  uint16_t bits_per_symbol;    // data bits per OFDM symbol (1 for CCK)
  uint8_t reserved;            // 100 in every row
  uint8_t lower_rix;           // next rate down in the class, WHAL_RATE_RIX_NONE for the lowest
};
static_assert(sizeof(whal_rate_entry) == 40, "a rate-table row is 40 bytes");

struct whal_rate_table_t;
using whal_rt_rix_fn = uint8_t (*)(const whal_rate_table_t* rt, uint8_t rate_code, uint32_t bw);
using whal_rt_class_fn = uint32_t (*)(uint8_t rate_code, uint32_t bw);

// The rate table: the row count, its two methods and the rows by rate index.
struct whal_rate_table_t {
  uint32_t rate_count;
  whal_rt_rix_fn get_rix_from_rate_code;
  whal_rt_class_fn get_rate_class;
  whal_rate_entry info[WHAL_RATE_COUNT];
};
extern const whal_rate_table_t whal_rate_table;

// The first row of each class, and the row rate control counts HT and VHT
// positions from (0 for CCK and OFDM).
extern const uint8_t whal_rate_class_base[WHAL_RATE_CLASSES];
extern const uint8_t whal_rate_class_first_rix[WHAL_RATE_CLASSES];
// The VHT class of each bandwidth index.
extern const uint32_t whal_rate_vht_class_by_bw[WHAL_RATE_BW_MAX + 1];

// The row of `rate_code` at bandwidth index `bw` (the short-preamble bit of
// a CCK code ignored; an HT code at 80 or 160 MHz takes the 40-MHz row).
// WHAL_RATE_RIX_INVALID for a code that no row of its class carries (an
// OFDM or CCK code outside 0x00-0x07 / 0x40-0x47, HT MCS above 7 or more
// than two streams, VHT MCS above 9 or more than two streams) and for an
// HT or VHT code with `bw` above 3: codes come from receive status and from
// host fixed rates, so every caller checks the result.
uint8_t rt_get_rix_from_rate_code(const whal_rate_table_t* rt, uint8_t rate_code, uint32_t bw);
// The rate class 0 to 7 of `rate_code` at `bw`; WHAL_RATE_CLASS_INVALID for
// a VHT code with `bw` above 3.
uint32_t rt_get_rate_class(uint8_t rate_code, uint32_t bw);
// Stores the highest and lowest row of rate-mask index `mask_idx` (0 all CCK
// and OFDM rows, 1 to 5 the HT 20, HT 40, VHT 20, VHT 40, VHT 80 classes, 6
// the one-stream VHT 160 rows) and returns the lowest. An index above 6 is
// a fatal assert.
uint8_t rt_get_rix_limits_from_mask_idx(uint8_t* highest, uint8_t* lowest, uint32_t mask_idx);
// 32 for rows of classes 3 and 5, 64 for class 6, 96 for class 7, else 0
// (also for a row outside the table).
uint32_t rt_get_rix_offset_for_mode(const whal_rate_table_t* rt, uint32_t rix);

// The channel index 0 to 41 of `freq` (MHz) under phy mode `phy_mode`: the
// 5-GHz modes (0, 4, 6, 8, 9, 10, 14, 15) map 5180-5320, 5500-5700 and
// 5745-5925 MHz to 14-21, 22-32 and 33-41 (5905 and 5925 both 41, the last
// index of the PHY's 42-entry tables) and every other frequency to 41;
// the other modes map 2412-2483 MHz to 0-14, 2484 to 13 and every other
// frequency to 40.
uint32_t whal_chan_freq_to_idx(uint16_t freq, uint32_t phy_mode);
