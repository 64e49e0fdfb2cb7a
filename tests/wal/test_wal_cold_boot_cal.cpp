// The cold-boot calibration plan on the MAC model (message 43's handler on
// "WLAN RT"): a minimal SoC attach, one MAC reset per channel and the
// calibrations of the channels outside the filled bands; without 5 GHz
// only the 2.4 GHz steps; the board's list choice; the time limits; the
// counter wrap; the database fill and the range calibrations.
#include <string>
#include <vector>

#include "tests/support/board_image.h"
#include "tests/support/plat_ops_double.h"
#include "core/sim_core.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/interim.h"
#include "rfa/interim.h"
#include "halphy/interim.h"
#include "hw/sim_mac_reset.h"
#include "wal/core/wal_cold_boot_cal.h"
#include "wal_test_util.h"

namespace {

class WalColdBootCal : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    // The platform hands the lower MAC's attach the test board.
    test_plat::registered().bdf_addr = [] { return static_cast<void*>(test_board::data()); };
  }
  void Run() {
    host::bdf::refresh_checksum(test_board::image());   // after the test's edits of the board
    halts_ = sim::hw::mac::halt_requests(0);
    ASSERT_TRUE(test_boot::run_on(0, [] { wal_cold_boot_cal_setup(nullptr, 43, 0, nullptr, nullptr); }));
  }
  // Resets of MAC 0 from the message on (each quiesces the MAC once): the
  // attach's own and one per channel.
  uint64_t Resets() const { return sim::hw::mac::halt_requests(0) - halts_; }
  // The "CBC:: pdev" lines' frequencies, in order.
  static std::vector<uint32_t> Channels() {
    std::vector<uint32_t> out;
    for (const sim::DiagLine& d : sim::diag_lines()) {
      const std::string& l = d.text;
      const size_t at = l.find("mhz ");
      if (l.find("CBC:: pdev") != std::string::npos && at != std::string::npos)
        out.push_back((uint32_t)std::stoul(l.substr(at + 4)));
    }
    return out;
  }
  static size_t Count(const std::string& needle) {
    size_t n = 0;
    for (const sim::DiagLine& d : sim::diag_lines()) n += d.text.find(needle) != std::string::npos;
    return n;
  }
  // The limit with the first feature byte `feature0` and calibrations of `cal_us`.
  void RunLimited(uint8_t feature0, uint32_t cal_us, const char* log, size_t channels) {
    test_board::image()[408] = feature0;   // the first feature byte
    // A calibrated channel's DPD and memory DPD take the time; the resets'
    // own passes take none.
    interim_halphy_cal_runs.busy_us = cal_us / 2;
    interim_halphy_cal_runs.busy_mask = 1u << 13 | 1u << 14;
    Run();
    EXPECT_TRUE(sim::diag_contains(log));
    EXPECT_EQ(channels, Channels().size());
    EXPECT_EQ(6u, interim_halphy_cal_pstat.range_calls) << "the database steps still run";
  }
  uint64_t halts_ = 0;
};

TEST_F(WalColdBootCal, FullPlanResetsEveryChannelAndCalibratesOutsideTheFilledBands) {
  interim_halphy_pstat.cal_timing = 1;
  Run();
  ASSERT_NE(nullptr, g_wal_soc);
  ASSERT_NE(nullptr, g_wal_soc->pdev[0]);
  EXPECT_EQ(5180, g_wal_soc->pdev[0]->cur_chan.mhz) << "attached on 5 GHz";
  const std::vector<uint32_t> want = {5210, 5290, 5530, 5610, 5690, 5775,                          // 80 MHz
                                      2412, 2422, 2437, 2452, 2462, 2484,                          // 2.4 GHz 20
                                      2422, 2437, 2452,                                            // 2.4 GHz 40
                                      5180, 5240, 5300, 5520, 5580, 5640, 5700, 5765, 5825, 5890,  // 5 GHz 20
                                      5190, 5230, 5270, 5310, 5510, 5550, 5590, 5630, 5670, 5710, 5755, 5795};
  EXPECT_EQ(want, Channels());
  EXPECT_EQ(1 + want.size(), Resets());
  // Calibrated: 5210 5775 / five of 2.4 GHz 20 (not 2484) / all three of
  // 40 MHz / 5180 5240 5765 5825 / 5190 5230 5755 5795.
  EXPECT_EQ(18u, interim_halphy_cal_ran(13)) << "one DPD-first pass per calibrated channel";
  EXPECT_EQ((uint32_t)HALPHY_CAL_CTX_IDLE, halphy_cal_calling_context);
  // Timing: per channel, per step and the total.
  const uint32_t* tr = halphy_caldb.timing;
  ASSERT_NE(nullptr, tr);
  uint32_t steps = 0;
  for (uint32_t s = 0; s < 5; ++s) steps += tr[37 + s];
  EXPECT_GT(tr[42], 0u);
  EXPECT_LE(steps, tr[42]);
  // Range calibrations in order, then the copy of missing entries.
  const interim_halphy_cal_pstat_state& c = interim_halphy_cal_pstat;
  ASSERT_EQ(6u, c.range_calls);
  const uint32_t ranges[6][3] = {{1, 0, 1}, {0, 0, 1}, {1, 1, 0}, {0, 0, 0}, {0, 1, 0}, {0, 2, 0}};
  for (uint32_t i = 0; i < 6; ++i)
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(ranges[i][k], c.range_args[i][k]) << i;
  // Every channel's calibration pass copies them too; the cold boot's own copy comes last.
  EXPECT_LE(1u + 18u, c.copy_missing_calls);
  EXPECT_TRUE(sim::diag_contains("CalDBToHost structure pointer is not initialized.Null Pointer error "));
}

// Without 5 GHz on PHY 0 only steps 2 and 3 run, and MAC 0 starts on 2412;
// bits 25 and 26 both set choose the list with 2447 MHz.
TEST_F(WalColdBootCal, Without5GhzOnlyThe24GhzSteps) {
  // A board without 5 GHz on phy 0, on the RF chip variant that honours it.
  interim_rfa_chip_id = 0x4007;
  interim_rfa_identity.variant = 6;
  test_board::image()[1040] = 2;
  test_board::image()[88 + 3] = 3u << 1;   // calibration feature flags bits 25 and 26
  Run();
  EXPECT_EQ(2412, g_wal_soc->pdev[0]->cur_chan.mhz);
  EXPECT_EQ((std::vector<uint32_t>{2412, 2422, 2437, 2447, 2462, 2484, 2422, 2437, 2452}), Channels());
  EXPECT_EQ(1u + 9u, Resets());
  EXPECT_EQ(8u, interim_halphy_cal_ran(13));
  EXPECT_EQ(3u, Count("5G is not supported, hence skipping 5G Cold Boot Calibrations"));
  // The marker set at the start is cleared by the resets' chain-mask application.
  EXPECT_EQ(0u, halphy_phy_state[0].chainmask_changed);
}

// The limit is checked before each step: 4 s with bit 1 of the first
// feature byte, else 8 s. Calibrated channels by the end of each step: 2,
// 7, 10, 14, 18. At 0.5 s each the plan has used 3.5 s after step 2 and 5 s
// after step 3; at 0.6 s each 6 s after step 3 and 8.4 s after step 4.
TEST_F(WalColdBootCal, FourSecondLimitWithFeatureBitOne) {
  RunLimited(2, 500000, "Cold Boot Cal, 4 second timeout", 6 + 6 + 3);
}
TEST_F(WalColdBootCal, EightSecondLimitOtherwise) {
  RunLimited(0, 600000, "Cold Boot Cal, 8 second timeout", 6 + 6 + 3 + 10);
}

// A start shortly before the 32-bit microsecond counter wraps measures
// across the wrap: no limit is hit, the total is the few milliseconds the
// resets take.
TEST_F(WalColdBootCal, ElapsedTimeAcrossTheCounterWrap) {
  const uint64_t now = sim::ticks_to_us(sim::clock_ticks());
  const uint64_t wrap = 1ull << 32;
  ASSERT_LT(now, wrap - 20000);
  sim::clock_advance_us(wrap - 20000 - now);
  test_board::image()[408] = 2;   // the 4 s limit
  interim_halphy_pstat.cal_timing = 1;
  Run();
  EXPECT_GT(sim::ticks_to_us(sim::clock_ticks()), wrap) << "the plan ran across the wrap";
  EXPECT_FALSE(sim::diag_contains("second timeout"));
  EXPECT_EQ(37u, Channels().size());
  EXPECT_LT(halphy_caldb.timing[42], 4000000u);
  EXPECT_GT(halphy_caldb.timing[42], 20000u);
}

// Entries 0 to 4 of the first status table that are not valid take entry
// 5's record and the mark 60; a PHY whose entry 5 is not valid keeps them.
TEST_F(WalColdBootCal, DatabaseFillFromEntryFiveAndTheValidMasks) {
  halphy_caldb_t& db = halphy_caldb;
  memset(db.rec[0][5], 0x5a, HALPHY_CALDB_REC_BYTES);
  db.status[0][0][5] = 1;
  db.status[0][0][2] = 7;
  db.status[0][0][20] = 1;
  db.status[1][1][36] = 1;
  db.rec[1][0][0] = 0x11;
  static uint8_t host[HALPHY_CALDB_HOST_BYTES];
  db.host_status = host;
  db.chan_status[1][46][5] = 0xab;
  Run();
  for (uint32_t e : {0u, 1u, 3u, 4u}) {
    EXPECT_EQ(60, db.status[0][0][e]) << e;
    EXPECT_EQ(0x5a, db.rec[0][e][HALPHY_CALDB_REC_BYTES - 1]) << e;
  }
  EXPECT_EQ(7, db.status[0][0][2]) << "a valid entry is left alone";
  EXPECT_EQ(0, db.rec[0][2][0]);
  EXPECT_EQ(0, db.status[0][1][0]) << "PHY 1 has no valid entry 5";
  EXPECT_EQ(0x11, db.rec[1][0][0]);
  // The masks were taken before the fill.
  EXPECT_EQ((1u << 2) | (1u << 5), g_wal_cbc_caldb_mask[0][0][0]);
  EXPECT_EQ(1u << 4, g_wal_cbc_caldb_mask[0][0][1]);
  EXPECT_EQ(1u << 5, g_wal_cbc_caldb_mask[1][1][2]);
  // The host block: PHY 1, type 5, row 46 as a u16.
  EXPECT_EQ(0xab, host[564 + (5 * 47 + 46) * 2]);
  EXPECT_TRUE(sim::diag_contains("Size of CaldB to host structure: 1128  2"));
}

}  // namespace
