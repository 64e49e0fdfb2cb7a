// The MAC's rate table and the pure lookups over it.
//
// The table is constant: each class of rates occupies contiguous rows (CCK
// 0-3, OFDM 4-11, HT 20 MHz 12-27, HT 40 MHz 28-43, then VHT at 20, 40, 80
// and 160 MHz in blocks of 20 from row 44), one stream before two. A rate
// code finds its row through its class base plus its position in the
// class; codes arrive from receive status and host fixed rates, so a code or
// bandwidth the table has no row for gives WHAL_RATE_RIX_INVALID instead of
// a row of some other class or past the table.
#include "whal/whal_rate.h"

#include "os/cmnos_assert.h"

CMNOS_ASSERT_FILE("whal_rate.c");

namespace {
enum : uint32_t {
  WHAL_RATE_HT_PER_STREAM = 8,
  WHAL_RATE_VHT_PER_STREAM = 10,
  WHAL_RATE_CCK_ROW_BITS = 0x0b,       // CCK: the code's bits that pick the row
  WHAL_RATE_OFDM_ROW_BITS = 0x0f,
  WHAL_RATE_LIMITS_ASSERT_LINE = 48,
  WHAL_CHAN_5G_MODES = 0xc751,         // phy modes 0, 4, 6, 8, 9, 10, 14, 15
  WHAL_CHAN_MODES = 16,
};

// Row limits by rate-mask index.
constexpr uint8_t kMaskLowest[WHAL_RATE_MASK_IDX_MAX + 1] = {0, 12, 28, 44, 64, 84, 104};
constexpr uint8_t kMaskHighest[WHAL_RATE_MASK_IDX_MAX + 1] = {11, 27, 43, 63, 83, 103, 113};

// The 5-GHz bands of the channel index: first and last MHz, first index.
struct chan_band {
  uint16_t first, last;
  uint32_t idx;
};
constexpr chan_band k5gBands[] = {{5180, 5320, 14}, {5500, 5700, 22}, {5745, 5925, 33}};
enum : uint32_t {
  WHAL_CHAN_5G_STEP = 20,
  WHAL_CHAN_5G_OTHER = 41,
  WHAL_CHAN_IDX_COUNT = 42,  // entries of the PHY's per-channel tables (0 to 41)
  WHAL_CHAN_2G_FIRST = 2412,
  WHAL_CHAN_2G_LAST = 2483,
  WHAL_CHAN_2G_STEP = 5,
  WHAL_CHAN_2G_CH14 = 2484,
  WHAL_CHAN_2G_CH14_IDX = 13,
  WHAL_CHAN_2G_OTHER = 40,
};
}  // namespace

const uint8_t whal_rate_class_base[WHAL_RATE_CLASSES] = {0, 4, 12, 28, 44, 64, 84, 104};
const uint8_t whal_rate_class_first_rix[WHAL_RATE_CLASSES] = {0, 0, 12, 28, 44, 64, 84, 104};
const uint32_t whal_rate_vht_class_by_bw[WHAL_RATE_BW_MAX + 1] = {4, 5, 6, 7};

// Columns: valid_modes, phy_class, stream_info, kbps, kbps_sgi, user_kbps,
// rate_code, short_preamble_bit, dot11_rate, ctrl_rate_idx, rate_thresholds,
// ppdu_bytes, bits_per_symbol, (100), lower_rix.
const whal_rate_table_t whal_rate_table = {
    WHAL_RATE_COUNT,
    rt_get_rix_from_rate_code,
    rt_get_rate_class,
    {
        {0x38a6, 0, 0x00, 11000, 11000, 8100, 0x40, 4, 22, 3, 0x0203, 0, 1, 100, 1},  // 0 CCK 11 Mb/s
        {0x38a6, 0, 0x00, 5500, 5500, 4900, 0x41, 4, 11, 2, 0x0202, 0, 1, 100, 2},  // 1 CCK 5.5 Mb/s
        {0x38a6, 0, 0x00, 2000, 2000, 1900, 0x42, 4, 4, 1, 0x0101, 0, 1, 100, 3},  // 2 CCK 2 Mb/s
        {0x38a6, 0, 0x00, 1000, 1000, 900, 0x43, 0, 2, 0, 0x0100, 0, 1, 100, 0xff},  // 3 CCK 1 Mb/s
        {0xfffb, 1, 0x00, 48000, 48000, 27400, 0x00, 0, 96, 8, 0x0314, 0, 192, 100, 9},  // 4 OFDM 48 Mb/s
        {0xfffb, 1, 0x00, 24000, 24000, 17700, 0x01, 0, 48, 8, 0x030a, 0, 96, 100, 10},  // 5 OFDM 24 Mb/s
        {0xfffb, 1, 0x00, 12000, 12000, 10100, 0x02, 0, 24, 6, 0x0104, 0, 48, 100, 11},  // 6 OFDM 12 Mb/s
        {0xfffb, 1, 0x00, 6000, 6000, 5400, 0x03, 0, 12, 4, 0x0102, 0, 24, 100, 0xff},  // 7 OFDM 6 Mb/s
        {0xfffb, 1, 0x00, 54000, 54000, 30900, 0x04, 0, 108, 8, 0x0317, 0, 216, 100, 4},  // 8 OFDM 54 Mb/s
        {0xfffb, 1, 0x00, 36000, 36000, 23700, 0x05, 0, 72, 8, 0x030e, 0, 144, 100, 5},  // 9 OFDM 36 Mb/s
        {0xfffb, 1, 0x00, 18000, 18000, 14100, 0x06, 0, 36, 6, 0x0206, 0, 72, 100, 6},  // 10 OFDM 18 Mb/s
        {0xfffb, 1, 0x00, 9000, 9000, 7800, 0x07, 0, 18, 4, 0x0103, 0, 36, 100, 7},  // 11 OFDM 9 Mb/s
        {0xfff0, 2, 0x71, 6500, 7200, 5850, 0x80, 0, 0, 4, 0x0302, 3216, 26, 100, 0xff},  // 12 HT20 MCS 0 1SS
        {0xfff0, 2, 0x71, 13000, 14400, 11700, 0x81, 0, 1, 6, 0x0304, 6432, 52, 100, 12},  // 13 HT20 MCS 1 1SS
        {0xfff0, 2, 0x71, 19500, 21700, 17650, 0x82, 0, 2, 6, 0x0306, 9652, 78, 100, 13},  // 14 HT20 MCS 2 1SS
        {0xfff0, 2, 0x71, 26000, 28900, 23490, 0x83, 0, 3, 8, 0x030a, 12868, 104, 100, 14},  // 15 HT20 MCS 3 1SS
        {0xfff0, 2, 0x71, 39000, 43300, 35410, 0x84, 0, 4, 8, 0x030e, 19304, 156, 100, 15},  // 16 HT20 MCS 4 1SS
        {0xfff0, 2, 0x71, 52000, 57800, 47050, 0x85, 0, 5, 8, 0x0314, 25740, 208, 100, 16},  // 17 HT20 MCS 5 1SS
        {0xfff0, 2, 0x71, 58500, 65000, 53120, 0x86, 0, 6, 8, 0x0317, 28956, 234, 100, 17},  // 18 HT20 MCS 6 1SS
        {0xfff0, 2, 0x71, 65000, 72200, 59130, 0x87, 0, 7, 8, 0x0319, 32172, 260, 100, 18},  // 19 HT20 MCS 7 1SS
        {0xfff0, 2, 0x52, 13000, 14400, 11620, 0x90, 0, 8, 4, 0x0302, 6432, 52, 100, 13},  // 20 HT20 MCS 0 2SS
        {0xfff0, 2, 0x52, 26000, 28900, 23400, 0x91, 0, 9, 6, 0x0304, 12868, 104, 100, 15},  // 21 HT20 MCS 1 2SS
        {0xfff0, 2, 0x52, 39000, 43300, 35270, 0x92, 0, 10, 6, 0x0306, 19304, 156, 100, 16},  // 22 HT20 MCS 2 2SS
        {0xfff0, 2, 0x52, 52000, 57800, 47000, 0x93, 0, 11, 8, 0x030a, 25740, 208, 100, 17},  // 23 HT20 MCS 3 2SS
        {0xfff0, 2, 0x52, 78000, 86700, 70750, 0x94, 0, 12, 8, 0x030e, 38608, 312, 100, 19},  // 24 HT20 MCS 4 2SS
        {0xfff0, 2, 0x52, 104000, 115600, 94450, 0x95, 0, 13, 8, 0x0314, 51480, 416, 100, 24},  // 25 HT20 MCS 5 2SS
        {0xfff0, 2, 0x52, 117000, 130000, 106130, 0x96, 0, 14, 8, 0x0317, 57912, 468, 100, 25},  // 26 HT20 MCS 6 2SS
        {0xfff0, 2, 0x52, 130000, 144400, 118140, 0x97, 0, 15, 8, 0x0319, 64348, 520, 100, 26},  // 27 HT20 MCS 7 2SS
        {0xf6c0, 3, 0x71, 13500, 15000, 12060, 0x80, 0, 0, 4, 0x0302, 6680, 54, 100, 0xff},  // 28 HT40 MCS 0 1SS
        {0xf6c0, 3, 0x71, 27000, 30000, 24260, 0x81, 0, 1, 6, 0x0304, 13364, 108, 100, 28},  // 29 HT40 MCS 1 1SS
        {0xf6c0, 3, 0x71, 40500, 45000, 36590, 0x82, 0, 2, 6, 0x0306, 20044, 162, 100, 29},  // 30 HT40 MCS 2 1SS
        {0xf6c0, 3, 0x71, 54000, 60000, 48760, 0x83, 0, 3, 8, 0x030a, 26728, 216, 100, 30},  // 31 HT40 MCS 3 1SS
        {0xf6c0, 3, 0x71, 81000, 90000, 73400, 0x84, 0, 4, 8, 0x030e, 40092, 324, 100, 31},  // 32 HT40 MCS 4 1SS
        {0xf6c0, 3, 0x71, 108000, 120000, 97970, 0x85, 0, 5, 8, 0x0314, 53460, 432, 100, 32},  // 33 HT40 MCS 5 1SS
        {0xf6c0, 3, 0x71, 121500, 135000, 110550, 0x86, 0, 6, 8, 0x0317, 60140, 486, 100, 33},  // 34 HT40 MCS 6 1SS
        {0xf6c0, 3, 0x71, 135000, 150000, 122590, 0x87, 0, 7, 8, 0x0319, 66824, 540, 100, 34},  // 35 HT40 MCS 7 1SS
        {0xf6c0, 3, 0x52, 27000, 30000, 24090, 0x90, 0, 8, 4, 0x0302, 13364, 108, 100, 28},  // 36 HT40 MCS 0 2SS
        {0xf6c0, 3, 0x52, 54000, 60000, 48550, 0x91, 0, 9, 6, 0x0304, 26728, 216, 100, 30},  // 37 HT40 MCS 1 2SS
        {0xf6c0, 3, 0x52, 81000, 90000, 73100, 0x92, 0, 10, 6, 0x0306, 40092, 324, 100, 31},  // 38 HT40 MCS 2 2SS
        {0xf6c0, 3, 0x52, 108000, 120000, 97870, 0x93, 0, 11, 8, 0x030a, 53460, 432, 100, 32},  // 39 HT40 MCS 3 2SS
        {0xf6c0, 3, 0x52, 162000, 180000, 147110, 0x94, 0, 12, 8, 0x030e, 80188, 648, 100, 35},  // 40 HT40 MCS 4 2SS
        {0xf6c0, 3, 0x52, 216000, 240000, 196340, 0x95, 0, 13, 8, 0x0314, 106920, 864, 100, 40},  // 41 HT40 MCS 5 2SS
        {0xf6c0, 3, 0x52, 243000, 270000, 220880, 0x96, 0, 14, 8, 0x0317, 120284, 972, 100, 41},  // 42 HT40 MCS 6 2SS
        {0xf6c0, 3, 0x52, 270000, 300000, 245420, 0x97, 0, 15, 8, 0x0319, 133648, 1080, 100, 42},  // 43 HT40 MCS 7 2SS
        {0xff00, 4, 0x71, 6500, 7200, 5850, 0xc0, 0, 0, 4, 0x0302, 3216, 26, 100, 0xff},  // 44 VHT20 MCS 0 1SS
        {0xff00, 4, 0x71, 13000, 14400, 11700, 0xc1, 0, 1, 6, 0x0304, 6432, 52, 100, 44},  // 45 VHT20 MCS 1 1SS
        {0xff00, 4, 0x71, 19500, 21700, 17650, 0xc2, 0, 2, 6, 0x0306, 9652, 78, 100, 45},  // 46 VHT20 MCS 2 1SS
        {0xff00, 4, 0x71, 26000, 28900, 23490, 0xc3, 0, 3, 8, 0x030a, 12868, 104, 100, 46},  // 47 VHT20 MCS 3 1SS
        {0xff00, 4, 0x71, 39000, 43300, 35410, 0xc4, 0, 4, 8, 0x030e, 19304, 156, 100, 47},  // 48 VHT20 MCS 4 1SS
        {0xff00, 4, 0x71, 52000, 57800, 47050, 0xc5, 0, 5, 8, 0x0314, 25740, 208, 100, 48},  // 49 VHT20 MCS 5 1SS
        {0xff00, 4, 0x71, 58500, 65000, 53120, 0xc6, 0, 6, 8, 0x0317, 28956, 234, 100, 49},  // 50 VHT20 MCS 6 1SS
        {0xff00, 4, 0x71, 65000, 72200, 59130, 0xc7, 0, 7, 8, 0x0319, 32172, 260, 100, 50},  // 51 VHT20 MCS 7 1SS
        {0xff00, 4, 0x71, 78000, 86700, 70820, 0xc8, 0, 8, 8, 0x0319, 38608, 312, 100, 51},  // 52 VHT20 MCS 8 1SS
        {0x0000, 4, 0x71, 86700, 96300, 78730, 0xc9, 0, 9, 8, 0x0319, 42916, 346, 100, 52},  // 53 VHT20 MCS 9 1SS
        {0xff00, 4, 0x52, 13000, 14400, 11620, 0xd0, 0, 0, 4, 0x0302, 6432, 52, 100, 45},  // 54 VHT20 MCS 0 2SS
        {0xff00, 4, 0x52, 26000, 28900, 23400, 0xd1, 0, 1, 6, 0x0304, 12868, 104, 100, 46},  // 55 VHT20 MCS 1 2SS
        {0xff00, 4, 0x52, 39000, 43300, 35270, 0xd2, 0, 2, 6, 0x0306, 19304, 156, 100, 47},  // 56 VHT20 MCS 2 2SS
        {0xff00, 4, 0x52, 52000, 57800, 47000, 0xd3, 0, 3, 8, 0x030a, 25740, 208, 100, 48},  // 57 VHT20 MCS 3 2SS
        {0xff00, 4, 0x52, 78000, 86700, 70750, 0xd4, 0, 4, 8, 0x030e, 38608, 312, 100, 51},  // 58 VHT20 MCS 4 2SS
        {0xff00, 4, 0x52, 104000, 115600, 94450, 0xd5, 0, 5, 8, 0x0314, 51480, 416, 100, 52},  // 59 VHT20 MCS 5 2SS
        {0xff00, 4, 0x52, 117000, 130000, 106130, 0xd6, 0, 6, 8, 0x0317, 57912, 468, 100, 59},  // 60 VHT20 MCS 6 2SS
        {0xff00, 4, 0x52, 130000, 144400, 118140, 0xd7, 0, 7, 8, 0x0319, 64348, 520, 100, 60},  // 61 VHT20 MCS 7 2SS
        {0xff00, 4, 0x52, 156000, 173300, 141510, 0xd8, 0, 8, 8, 0x0319, 77220, 624, 100, 61},  // 62 VHT20 MCS 8 2SS
        {0x0000, 4, 0x52, 173300, 192600, 157300, 0xd9, 0, 9, 8, 0x0319, 85780, 693, 100, 62},  // 63 VHT20 MCS 9 2SS
        {0xf600, 5, 0x71, 13500, 15000, 12060, 0xc0, 0, 0, 4, 0x0302, 6680, 54, 100, 0xff},  // 64 VHT40 MCS 0 1SS
        {0xf600, 5, 0x71, 27000, 30000, 24260, 0xc1, 0, 1, 6, 0x0304, 13364, 108, 100, 64},  // 65 VHT40 MCS 1 1SS
        {0xf600, 5, 0x71, 40500, 45000, 36590, 0xc2, 0, 2, 6, 0x0306, 20044, 162, 100, 65},  // 66 VHT40 MCS 2 1SS
        {0xf600, 5, 0x71, 54000, 60000, 48760, 0xc3, 0, 3, 8, 0x030a, 26728, 216, 100, 66},  // 67 VHT40 MCS 3 1SS
        {0xf600, 5, 0x71, 81000, 90000, 73400, 0xc4, 0, 4, 8, 0x030e, 40092, 324, 100, 67},  // 68 VHT40 MCS 4 1SS
        {0xf600, 5, 0x71, 108000, 120000, 97970, 0xc5, 0, 5, 8, 0x0314, 53460, 432, 100, 68},  // 69 VHT40 MCS 5 1SS
        {0xf600, 5, 0x71, 121500, 135000, 110550, 0xc6, 0, 6, 8, 0x0317, 60140, 486, 100, 69},  // 70 VHT40 MCS 6 1SS
        {0xf600, 5, 0x71, 135000, 150000, 122590, 0xc7, 0, 7, 8, 0x0319, 66824, 540, 100, 70},  // 71 VHT40 MCS 7 1SS
        {0xf600, 5, 0x71, 162000, 180000, 147250, 0xc8, 0, 8, 8, 0x0319, 80188, 648, 100, 71},  // 72 VHT40 MCS 8 1SS
        {0xf600, 5, 0x71, 180000, 200000, 163620, 0xc9, 0, 9, 8, 0x0319, 89100, 720, 100, 72},  // 73 VHT40 MCS 9 1SS
        {0xf600, 5, 0x52, 27000, 30000, 24090, 0xd0, 0, 0, 4, 0x0302, 13364, 108, 100, 64},  // 74 VHT40 MCS 0 2SS
        {0xf600, 5, 0x52, 54000, 60000, 48550, 0xd1, 0, 1, 6, 0x0304, 26728, 216, 100, 66},  // 75 VHT40 MCS 1 2SS
        {0xf600, 5, 0x52, 81000, 90000, 73100, 0xd2, 0, 2, 6, 0x0306, 40092, 324, 100, 67},  // 76 VHT40 MCS 2 2SS
        {0xf600, 5, 0x52, 108000, 120000, 97870, 0xd3, 0, 3, 8, 0x030a, 53460, 432, 100, 68},  // 77 VHT40 MCS 3 2SS
        {0xf600, 5, 0x52, 162000, 180000, 147110, 0xd4, 0, 4, 8, 0x030e, 80188, 648, 100, 71},  // 78 VHT40 MCS 4 2SS
        {0xf600, 5, 0x52, 216000, 240000, 196340, 0xd5, 0, 5, 8, 0x0314, 106920, 864, 100, 73},  // 79 VHT40 MCS 5 2SS
        {0xf600, 5, 0x52, 243000, 270000, 220880, 0xd6, 0, 6, 8, 0x0317, 120284, 972, 100, 79},  // 80 VHT40 MCS 6 2SS
        {0xf600, 5, 0x52, 270000, 300000, 245420, 0xd7, 0, 7, 8, 0x0319, 133648, 1080, 100, 80},  // 81 VHT40 MCS 7 2SS
        {0xf600, 5, 0x52, 324000, 360000, 294510, 0xd8, 0, 8, 8, 0x0319, 160380, 1296, 100, 81},  // 82 VHT40 MCS 8 2SS
        {0xf600, 5, 0x52, 360000, 400000, 326910, 0xd9, 0, 9, 8, 0x0319, 178200, 1440, 100, 82},  // 83 VHT40 MCS 9 2SS
        {0xe400, 6, 0x71, 29250, 32500, 26350, 0xc0, 0, 0, 4, 0x0302, 14476, 117, 100, 0xff},  // 84 VHT80 MCS 0 1SS
        {0xe400, 6, 0x71, 58500, 65000, 52960, 0xc1, 0, 1, 6, 0x0304, 28956, 234, 100, 84},  // 85 VHT80 MCS 1 1SS
        {0xe400, 6, 0x71, 87750, 97500, 79440, 0xc2, 0, 2, 6, 0x0306, 43436, 351, 100, 85},  // 86 VHT80 MCS 2 1SS
        {0xe400, 6, 0x71, 117000, 130000, 106240, 0xc3, 0, 3, 8, 0x030a, 57912, 468, 100, 86},  // 87 VHT80 MCS 3 1SS
        {0xe400, 6, 0x71, 175500, 195000, 159720, 0xc4, 0, 4, 8, 0x030e, 86872, 702, 100, 87},  // 88 VHT80 MCS 4 1SS
        {0xe400, 6, 0x71, 234000, 260000, 212790, 0xc5, 0, 5, 8, 0x0314, 115828, 936, 100, 88},  // 89 VHT80 MCS 5 1SS
        {0xe400, 6, 0x71, 263250, 292500, 239480, 0xc6, 0, 6, 8, 0x0317, 130308, 1053, 100, 89},  // 90 VHT80 MCS 6 1SS
        {0xe400, 6, 0x71, 292500, 325000, 265910, 0xc7, 0, 7, 8, 0x0319, 144784, 1170, 100, 90},  // 91 VHT80 MCS 7 1SS
        {0xe400, 6, 0x71, 351000, 390000, 319440, 0xc8, 0, 8, 8, 0x0319, 173744, 1404, 100, 91},  // 92 VHT80 MCS 8 1SS
        {0xe400, 6, 0x71, 390000, 433300, 354760, 0xc9, 0, 9, 8, 0x0319, 193048, 1560, 100, 92},  // 93 VHT80 MCS 9 1SS
        {0xe400, 6, 0x52, 58500, 65000, 52590, 0xd0, 0, 0, 4, 0x0302, 28956, 234, 100, 84},  // 94 VHT80 MCS 0 2SS
        {0xe400, 6, 0x52, 117000, 130000, 105810, 0xd1, 0, 1, 6, 0x0304, 57912, 468, 100, 86},  // 95 VHT80 MCS 1 2SS
        {0xe400, 6, 0x52, 175500, 195000, 159120, 0xd2, 0, 2, 6, 0x0306, 86872, 702, 100, 87},  // 96 VHT80 MCS 2 2SS
        {0xe400, 6, 0x52, 234000, 260000, 212590, 0xd3, 0, 3, 8, 0x030a, 115828, 936, 100, 88},  // 97 VHT80 MCS 3 2SS
        {0xe400, 6, 0x52, 351000, 390000, 319140, 0xd4, 0, 4, 8, 0x030e, 173744, 1404, 100, 91},  // 98 VHT80 MCS 4 2SS
        {0xe400, 6, 0x52, 468000, 520000, 425180, 0xd5, 0, 5, 8, 0x0314, 231660, 1872, 100, 93},  // 99 VHT80 MCS 5 2SS
        {0xe400, 6, 0x52, 526500, 585000, 478710, 0xd6, 0, 6, 8, 0x0317, 260616, 2106, 100, 99},  // 100 VHT80 MCS 6 2SS
        {0xe400, 6, 0x52, 585000, 650000, 531630, 0xd7, 0, 7, 8, 0x0319, 289572, 2340, 100, 100},  // 101 VHT80 MCS 7 2SS
        {0xe400, 6, 0x52, 702000, 780000, 632530, 0xd8, 0, 8, 8, 0x0319, 347488, 2808, 100, 101},  // 102 VHT80 MCS 8 2SS
        {0xe400, 6, 0x52, 780000, 866700, 698160, 0xd9, 0, 9, 8, 0x0319, 386100, 3120, 100, 102},  // 103 VHT80 MCS 9 2SS
        {0xc000, 7, 0x11, 58500, 65000, 53500, 0xc0, 0, 0, 4, 0x0302, 28956, 234, 100, 0xff},  // 104 VHT160 MCS 0 1SS
        {0xc000, 7, 0x11, 117000, 130000, 105290, 0xc1, 0, 1, 6, 0x0304, 57912, 468, 100, 104},  // 105 VHT160 MCS 1 1SS
        {0xc000, 7, 0x11, 175500, 195000, 157560, 0xc2, 0, 2, 6, 0x0306, 86872, 702, 100, 105},  // 106 VHT160 MCS 2 1SS
        {0xc000, 7, 0x11, 234000, 260000, 211200, 0xc3, 0, 3, 8, 0x030a, 115828, 936, 100, 106},  // 107 VHT160 MCS 3 1SS
        {0xc000, 7, 0x11, 351000, 390000, 317470, 0xc4, 0, 4, 8, 0x030e, 173744, 1404, 100, 107},  // 108 VHT160 MCS 4 1SS
        {0xc000, 7, 0x11, 468000, 520000, 419810, 0xc5, 0, 5, 8, 0x0314, 231660, 1872, 100, 108},  // 109 VHT160 MCS 5 1SS
        {0xc000, 7, 0x11, 526500, 585000, 468920, 0xc6, 0, 6, 8, 0x0317, 260616, 2106, 100, 109},  // 110 VHT160 MCS 6 1SS
        {0xc000, 7, 0x11, 585000, 650000, 517180, 0xc7, 0, 7, 8, 0x0319, 289572, 2340, 100, 110},  // 111 VHT160 MCS 7 1SS
        {0xc000, 7, 0x11, 702000, 780000, 612110, 0xc8, 0, 8, 8, 0x0319, 347488, 2808, 100, 111},  // 112 VHT160 MCS 8 1SS
        {0xc000, 7, 0x11, 780000, 866700, 673370, 0xc9, 0, 9, 8, 0x0319, 386100, 3120, 100, 112},  // 113 VHT160 MCS 9 1SS
        {0xc000, 7, 0x12, 117000, 130000, 100000, 0xd0, 0, 0, 4, 0x0302, 57912, 468, 100, 113},  // 114 VHT160 MCS 0 2SS
        {0xc000, 7, 0x12, 234000, 260000, 174000, 0xd1, 0, 1, 6, 0x0304, 115828, 936, 100, 114},  // 115 VHT160 MCS 1 2SS
        {0xc000, 7, 0x12, 351000, 390000, 233000, 0xd2, 0, 2, 6, 0x0306, 173744, 1404, 100, 115},  // 116 VHT160 MCS 2 2SS
        {0xc000, 7, 0x12, 468000, 520000, 281000, 0xd3, 0, 3, 8, 0x030a, 231660, 1872, 100, 116},  // 117 VHT160 MCS 3 2SS
        {0xc000, 7, 0x12, 702000, 780000, 353000, 0xd4, 0, 4, 8, 0x030e, 347488, 2808, 100, 117},  // 118 VHT160 MCS 4 2SS
        {0xc000, 7, 0x12, 936000, 1040000, 406000, 0xd5, 0, 5, 8, 0x0314, 463320, 3744, 100, 118},  // 119 VHT160 MCS 5 2SS
        {0xc000, 7, 0x12, 1053000, 1170000, 426700, 0xd6, 0, 6, 8, 0x0317, 521232, 4212, 100, 119},  // 120 VHT160 MCS 6 2SS
        {0xc000, 7, 0x12, 1170000, 1300000, 426700, 0xd7, 0, 7, 8, 0x0319, 579148, 4680, 100, 120},  // 121 VHT160 MCS 7 2SS
        {0xc000, 7, 0x12, 1404000, 1560000, 476300, 0xd8, 0, 8, 8, 0x0319, 694980, 5616, 100, 121},  // 122 VHT160 MCS 8 2SS
        {0xc000, 7, 0x12, 1560000, 1733300, 476300, 0xd9, 0, 9, 8, 0x0319, 772200, 6240, 100, 122},  // 123 VHT160 MCS 9 2SS
    },
};

uint32_t rt_get_rate_class(uint8_t rate_code, uint32_t bw) {
  switch (WHAL_RATE_CODE_PREAMBLE.get(rate_code)) {
    case WHAL_RATE_PREAMBLE_CCK: return 0;
    case WHAL_RATE_PREAMBLE_HT: return bw == 0 ? 2 : 3;  // any wider bandwidth counts as 40 MHz
    case WHAL_RATE_PREAMBLE_VHT: return bw <= WHAL_RATE_BW_MAX ? whal_rate_vht_class_by_bw[bw] : WHAL_RATE_CLASS_INVALID;
    default: return 1;
  }
}

uint8_t rt_get_rix_from_rate_code(const whal_rate_table_t* rt, uint8_t rate_code, uint32_t bw) {
  const uint32_t preamble = WHAL_RATE_CODE_PREAMBLE.get(rate_code);
  if ((preamble == WHAL_RATE_PREAMBLE_HT || preamble == WHAL_RATE_PREAMBLE_VHT) && bw > WHAL_RATE_BW_MAX)
    return WHAL_RATE_RIX_INVALID;
  const uint32_t cls = rt->get_rate_class(rate_code, bw);
  if (cls >= WHAL_RATE_CLASSES) return WHAL_RATE_RIX_INVALID;
  const uint32_t streams = WHAL_RATE_CODE_STREAMS.get(rate_code), mcs = WHAL_RATE_CODE_MCS.get(rate_code);
  uint32_t rix = whal_rate_class_base[cls];
  uint8_t want = rate_code;  // the code the row must carry
  switch (preamble) {
    case WHAL_RATE_PREAMBLE_OFDM: rix += rate_code & WHAL_RATE_OFDM_ROW_BITS; break;
    case WHAL_RATE_PREAMBLE_CCK:
      rix += rate_code & WHAL_RATE_CCK_ROW_BITS;
      want = (uint8_t)(rate_code & ~WHAL_RATE_CCK_SHORT_PREAMBLE);
      break;
    case WHAL_RATE_PREAMBLE_HT: rix += streams * WHAL_RATE_HT_PER_STREAM + mcs; break;
    default: rix += streams * WHAL_RATE_VHT_PER_STREAM + mcs; break;
  }
  // A row past the table, or one of another class or stream group, is no
  // row of this code.
  if (rix >= rt->rate_count || rix >= WHAL_RATE_COUNT || rt->info[rix].rate_code != want) return WHAL_RATE_RIX_INVALID;
  return (uint8_t)rix;
}

uint8_t rt_get_rix_limits_from_mask_idx(uint8_t* highest, uint8_t* lowest, uint32_t mask_idx) {
  A_ASSERT_LINE(mask_idx <= WHAL_RATE_MASK_IDX_MAX, WHAL_RATE_LIMITS_ASSERT_LINE);
  *highest = kMaskHighest[mask_idx];
  *lowest = kMaskLowest[mask_idx];
  return *lowest;
}

uint32_t rt_get_rix_offset_for_mode(const whal_rate_table_t* rt, uint32_t rix) {
  if (rix >= rt->rate_count || rix >= WHAL_RATE_COUNT) return 0;
  switch (rt->info[rix].phy_class) {
    case 3:
    case 5: return 32;
    case 6: return 64;
    case 7: return 96;
    default: return 0;
  }
}

uint32_t whal_chan_freq_to_idx(uint16_t freq, uint32_t phy_mode) {
  const bool band_5g = phy_mode < WHAL_CHAN_MODES && (WHAL_CHAN_5G_MODES >> phy_mode & 1);
  if (band_5g) {
    // The PHY's per-channel tables end at the index of the remaining 5 GHz
    // frequencies: the top of the upper band (5925 MHz would be 42) shares
    // that last record rather than reading past the table.
    for (const chan_band& b : k5gBands)
      if (freq >= b.first && freq <= b.last) {
        const uint32_t idx = b.idx + (uint32_t)(freq - b.first) / WHAL_CHAN_5G_STEP;
        return idx < WHAL_CHAN_IDX_COUNT ? idx : WHAL_CHAN_IDX_COUNT - 1;
      }
    return WHAL_CHAN_5G_OTHER;
  }
  if (freq == WHAL_CHAN_2G_CH14) return WHAL_CHAN_2G_CH14_IDX;
  if (freq >= WHAL_CHAN_2G_FIRST && freq <= WHAL_CHAN_2G_LAST) return (uint32_t)(freq - WHAL_CHAN_2G_FIRST) / WHAL_CHAN_2G_STEP;
  return WHAL_CHAN_2G_OTHER;
}
