// The MAC's rate table: its classes and telling rows, the rate-code lookup
// across every class (and the codes and bandwidths it has no row for), the
// rate-mask row limits, the per-class offsets and the channel index.
#include <gtest/gtest.h>

#include "core/sim_core.h"
#include "os/cmnos_assert.h"
#include "os/os_test_util.h"
#include "whal/whal_rate.h"

namespace {

const whal_rate_table_t* rt = &whal_rate_table;

// Every class: its rows, first code of each stream group, rows per stream,
// modes, and the bandwidth index its codes are looked up with.
struct ClassRow {
  uint32_t cls, first, last;
  uint8_t code1, code2;  // first code of the one- and two-stream groups (0 none)
  uint32_t per_stream, modes, bw;
};
constexpr ClassRow kClasses[] = {
    {0, 0, 3, 0x40, 0, 4, 0x38a6, 0},     {1, 4, 11, 0x00, 0, 8, 0xfffb, 0},
    {2, 12, 27, 0x80, 0x90, 8, 0xfff0, 0}, {3, 28, 43, 0x80, 0x90, 8, 0xf6c0, 1},
    {4, 44, 63, 0xc0, 0xd0, 10, 0xff00, 0}, {5, 64, 83, 0xc0, 0xd0, 10, 0xf600, 1},
    {6, 84, 103, 0xc0, 0xd0, 10, 0xe400, 2}, {7, 104, 123, 0xc0, 0xd0, 10, 0xc000, 3},
};

TEST(WhalRate, EveryRowRoundTripsThroughItsCodeAndClass) {
  ASSERT_EQ(124u, rt->rate_count);
  EXPECT_EQ(rt_get_rix_from_rate_code, rt->get_rix_from_rate_code);
  EXPECT_EQ(rt_get_rate_class, rt->get_rate_class);
  for (const ClassRow& c : kClasses) {
    SCOPED_TRACE(testing::Message() << "class " << c.cls);
    EXPECT_EQ(c.first, whal_rate_class_base[c.cls]);
    for (uint32_t rix = c.first; rix <= c.last; ++rix) {
      const whal_rate_entry& e = rt->info[rix];
      const uint32_t pos = rix - c.first;
      const uint8_t code = c.code2 ? (uint8_t)((pos < c.per_stream ? c.code1 : c.code2) + pos % c.per_stream)
                                   : (uint8_t)(c.code1 + pos);
      EXPECT_EQ(code, e.rate_code) << rix;
      EXPECT_EQ(c.cls, e.phy_class) << rix;
      EXPECT_EQ(c.cls, rt_get_rate_class(e.rate_code, c.bw)) << rix;
      EXPECT_EQ(rix, rt_get_rix_from_rate_code(rt, e.rate_code, c.bw)) << rix;
      EXPECT_EQ(100, e.reserved) << rix;
      const bool mcs9_vht20 = c.cls == 4 && pos % 10 == 9;
      EXPECT_EQ(mcs9_vht20 ? 0u : c.modes, e.valid_modes) << rix;
      // The next rate down is another row of the same class; only the
      // class's slowest row has none.
      if (e.lower_rix == WHAL_RATE_RIX_NONE) {
        for (uint32_t other = c.first; other <= c.last; ++other) EXPECT_LE(e.kbps, rt->info[other].kbps) << rix;
      } else {
        EXPECT_GE(e.lower_rix, c.first) << rix;
        EXPECT_LE(e.lower_rix, c.last) << rix;
        EXPECT_NE(e.lower_rix, rix) << rix;
      }
      if (c.cls >= 2) {
        EXPECT_GE(e.kbps_sgi, e.kbps) << rix;
        EXPECT_NEAR(e.kbps * 0.495, (double)e.ppdu_bytes, 4.0) << rix;
      } else {
        EXPECT_EQ(e.kbps, e.kbps_sgi) << rix;
        EXPECT_EQ(0u, e.ppdu_bytes) << rix;
      }
    }
  }
}

// Every row's expected user throughput and its two threshold bytes, in row
// order as the rate table lists them.
TEST(WhalRate, EveryRowsUserThroughputAndThresholds) {
  const uint32_t user_kbps[124] = {
      8100, 4900, 1900, 900,  // class 0
      27400, 17700, 10100, 5400, 30900, 23700, 14100, 7800,  // class 1
      5850, 11700, 17650, 23490, 35410, 47050, 53120, 59130, 11620, 23400, 35270, 47000, 70750, 94450, 106130, 118140,
      12060, 24260, 36590, 48760, 73400, 97970, 110550, 122590, 24090, 48550, 73100, 97870, 147110, 196340, 220880,
      245420,
      5850, 11700, 17650, 23490, 35410, 47050, 53120, 59130, 70820, 78730, 11620, 23400, 35270, 47000, 70750, 94450,
      106130, 118140, 141510, 157300,
      12060, 24260, 36590, 48760, 73400, 97970, 110550, 122590, 147250, 163620, 24090, 48550, 73100, 97870, 147110,
      196340, 220880, 245420, 294510, 326910,
      26350, 52960, 79440, 106240, 159720, 212790, 239480, 265910, 319440, 354760, 52590, 105810, 159120, 212590,
      319140, 425180, 478710, 531630, 632530, 698160,
      53500, 105290, 157560, 211200, 317470, 419810, 468920, 517180, 612110, 673370, 100000, 174000, 233000, 281000,
      353000, 406000, 426700, 426700, 476300, 476300,
  };
  const uint32_t legacy[12] = {0x0203, 0x0202, 0x0101, 0x0100, 0x0314, 0x030a, 0x0104, 0x0102, 0x0317, 0x030e, 0x0206,
                               0x0103};
  const uint32_t by_mcs[10] = {2, 4, 6, 10, 14, 20, 23, 25, 25, 25};
  for (uint32_t rix = 0; rix < 124; ++rix) {
    const whal_rate_entry& e = rt->info[rix];
    EXPECT_EQ(user_kbps[rix], e.user_kbps) << rix;
    uint32_t want;
    if (rix < 12) want = legacy[rix];
    else if (rix < 44) want = 0x0300 | by_mcs[(rix - 12) % 8];  // HT: MCS 0-7 per stream group
    else want = 0x0300 | by_mcs[(rix - 44) % 10];               // VHT: MCS 0-9 per stream group
    EXPECT_EQ(want, e.rate_thresholds) << rix;
  }
}

TEST(WhalRate, TellingRowsHoldTheirValues) {
  const whal_rate_entry& cck11 = rt->info[0];
  EXPECT_EQ(0x40, cck11.rate_code);
  EXPECT_EQ(4, cck11.short_preamble_bit);
  EXPECT_EQ(22, cck11.dot11_rate);
  EXPECT_EQ(3, cck11.ctrl_rate_idx);
  EXPECT_EQ(1, cck11.bits_per_symbol);
  const whal_rate_entry& ofdm54 = rt->info[8];
  EXPECT_EQ(0x04, ofdm54.rate_code);
  EXPECT_EQ(108, ofdm54.dot11_rate);
  EXPECT_EQ(8, ofdm54.ctrl_rate_idx);
  EXPECT_EQ(216, ofdm54.bits_per_symbol);
  EXPECT_EQ(4, ofdm54.lower_rix);
  const whal_rate_entry& ht0 = rt->info[12];
  EXPECT_EQ(0x71u, ht0.stream_info);
  EXPECT_EQ(6500u, ht0.kbps);
  EXPECT_EQ(7200u, ht0.kbps_sgi);
  EXPECT_EQ(3216u, ht0.ppdu_bytes);
  EXPECT_EQ(26, ht0.bits_per_symbol);
  EXPECT_EQ(0x0302u, ht0.rate_thresholds);
  EXPECT_EQ(0u, rt->info[53].valid_modes);
  const whal_rate_entry& vht160 = rt->info[114];
  EXPECT_EQ(0x12u, vht160.stream_info);
  EXPECT_EQ(117000u, vht160.kbps);
  EXPECT_EQ(113, vht160.lower_rix);
  EXPECT_EQ(6240, rt->info[123].bits_per_symbol);
  EXPECT_EQ(386100u, rt->info[113].ppdu_bytes);  // 780000 kb/s
}

// Codes from receive status and host fixed rates: the rows they name, and
// no row for a code or bandwidth outside the table.
TEST(WhalRate, RateCodeLookupAndCodesWithoutARow) {
  constexpr uint8_t kNone = WHAL_RATE_RIX_INVALID;
  const struct {
    uint8_t code;
    uint32_t bw;
    uint8_t rix;
  } cases[] = {
      {0x44, 0, 0},    {0x40, 0, 0},    {0x47, 0, 3},     // CCK: the short-preamble bit is ignored
      {0x07, 3, 11},                                       // OFDM ignores the bandwidth
      {0xd9, 2, 103},  {0xd9, 3, 123},  {0xc0, 1, 64},
      {0x97, 2, 43},   {0x80, 3, 28},   {0x85, 7, kNone},  // HT: 80 and 160 MHz count as 40
      {0xc0, 4, kNone}, {0xd9, 0xffffffff, kNone},         // VHT bandwidth outside 0 to 3
      {0xca, 0, kNone}, {0xcf, 3, kNone}, {0xe0, 2, kNone}, {0xf9, 3, kNone},  // MCS 10+, 3 or 4 streams
      {0x88, 0, kNone}, {0xa0, 1, kNone}, {0xb7, 1, kNone},  // HT MCS 8 in one stream, 3 and 4 streams
      {0x08, 0, kNone}, {0x0f, 0, kNone}, {0x13, 0, kNone},  // OFDM past 54 Mb/s, stream bits
      {0x48, 0, kNone}, {0x50, 0, kNone},                    // CCK past 1 Mb/s, stream bits
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.rix, rt_get_rix_from_rate_code(rt, c.code, c.bw)) << std::hex << "code 0x" << (int)c.code << " bw " << c.bw;
  // Every code at every bandwidth up to 7: no row, or the row carrying the
  // code (CCK without its short-preamble bit) in the class of the bandwidth.
  uint32_t rows_found = 0;
  for (uint32_t code = 0; code < 256; ++code) {
    for (uint32_t bw = 0; bw < 8; ++bw) {
      const uint8_t rix = rt_get_rix_from_rate_code(rt, (uint8_t)code, bw);
      if (rix == kNone) continue;
      ++rows_found;
      ASSERT_LT(rix, 124) << code << " " << bw;
      const bool cck = (code >> 6) == 1;
      EXPECT_EQ(cck ? (code & ~4u) : code, rt->info[rix].rate_code) << code << " " << bw;
      EXPECT_EQ(rt_get_rate_class((uint8_t)code, bw), rt->info[rix].phy_class) << code << " " << bw;
    }
  }
  // CCK and OFDM 8 codes each at 8 bandwidths, HT 16 and VHT 20 at 4.
  EXPECT_EQ(8u * 8 + 8 * 8 + 16 * 4 + 20 * 4, rows_found);
  EXPECT_EQ(WHAL_RATE_CLASS_INVALID, rt_get_rate_class(0xc0, 4));
  EXPECT_EQ(3u, rt_get_rate_class(0x80, 9));
  EXPECT_EQ(1u, rt_get_rate_class(0x3f, 0));
}

TEST(WhalRate, MaskLimitsAndModeOffsets) {
  const struct {
    uint32_t idx;
    uint8_t lowest, highest;
  } limits[] = {{0, 0, 11}, {1, 12, 27}, {2, 28, 43}, {3, 44, 63}, {4, 64, 83}, {5, 84, 103}, {6, 104, 113}};
  for (const auto& l : limits) {
    uint8_t hi = 0, lo = 0;
    EXPECT_EQ(l.lowest, rt_get_rix_limits_from_mask_idx(&hi, &lo, l.idx));
    EXPECT_EQ(l.lowest, lo);
    EXPECT_EQ(l.highest, hi);
  }
  const uint32_t offsets[8] = {0, 0, 0, 32, 0, 32, 64, 96};
  for (const ClassRow& c : kClasses) {
    EXPECT_EQ(offsets[c.cls], rt_get_rix_offset_for_mode(rt, c.first)) << c.cls;
    EXPECT_EQ(offsets[c.cls], rt_get_rix_offset_for_mode(rt, c.last)) << c.cls;
  }
  EXPECT_EQ(0u, rt_get_rix_offset_for_mode(rt, WHAL_RATE_RIX_INVALID));
}

TEST(WhalRate, MaskIndexAboveSixAsserts) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  os_test::run_in_thread([] {
    uint8_t hi, lo;
    rt_get_rix_limits_from_mask_idx(&hi, &lo, 7);
  });
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_STREQ("Asserted in whal_rate.c:rt_get_rix_limits_from_mask_idx:48", cmnos_assert_reason());
}

TEST(WhalRate, ChannelIndexByBand) {
  const struct {
    uint16_t freq;
    uint32_t mode;
    uint32_t idx;
  } cases[] = {
      {2484, 1, 13}, {2472, 1, 12}, {2412, 2, 0},  {2483, 3, 14}, {2411, 1, 40}, {5900, 1, 40}, {5180, 5, 40},
      {5320, 0, 21}, {5180, 4, 14}, {5500, 6, 22}, {5700, 8, 32}, {5745, 15, 33}, {5330, 0, 41},
      // The top of the upper band stays inside the PHY's 42-entry tables.
      {5885, 0, 40}, {5905, 0, 41}, {5925, 0, 41},
      {5499, 9, 41}, {2412, 10, 41}, {5180, 14, 14}, {5180, 16, 40}, {5180, 40, 40},  // modes past 15 are not 5 GHz
      // Each band's edges with their neighbours outside.
      {5179, 0, 41}, {5199, 0, 14}, {5200, 0, 15}, {5321, 0, 41}, {5701, 4, 41}, {5519, 4, 22}, {5520, 4, 23},
      {5744, 6, 41}, {5764, 6, 33}, {5765, 6, 34}, {5926, 8, 41},
      {2413, 1, 0}, {2416, 1, 0}, {2417, 1, 1}, {2485, 2, 40}, {2483, 2, 14},
      // Every mode of the 5 GHz set and every other mode up to 15.
      {5180, 6, 14}, {5180, 8, 14}, {5180, 9, 14}, {5180, 10, 14}, {5180, 15, 14},
      {5180, 2, 40}, {5180, 3, 40}, {5180, 7, 40}, {5180, 11, 40}, {5180, 12, 40}, {5180, 13, 40},
      {2437, 0, 41}, {2437, 13, 5},
  };
  for (const auto& c : cases) EXPECT_EQ(c.idx, whal_chan_freq_to_idx(c.freq, c.mode)) << c.freq << " mode " << c.mode;
}

}  // namespace
