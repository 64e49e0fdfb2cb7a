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
#include "halphy/halphy_bdf.h"
#include "hw/sim_mac_reset.h"
#include "wal/core/wal_cold_boot_cal.h"
#include "tovu.h"
#include "wal_test_util.h"
#include "tests/support/rf_chip.h"

namespace {

// The first line of each DPD calibration entry (type 13).
constexpr char kDpdEntry[] = "halphy_cal_sm_dpd_Run: cfg";
// The time each channel's TPC calibration (type 19) takes: the platform's
// transient state it asks first (14) keeps the thread that long.
uint32_t g_tpc_us;
uint32_t slow_tpc_state(uint32_t state, uint32_t start, uint32_t) {
  if (state == 14 && start) tovu_busywait(g_tpc_us);
  return 1;
}

class WalColdBootCal : public wal_test::WalFixture {
 protected:
  // The RF chip the model presents (the firmware reads its identity once).
  virtual void Chip() {}
  void SetUp() override {
    Chip();
    boot(wal_test::kOneMac);
    // The platform hands the lower MAC's attach the test board.
    test_plat::registered().bdf_addr = [] { return static_cast<void*>(test_board::data()); };
  }
  void Run() {
    sim::diag_watch(kDpdEntry);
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
    // Each channel's TPC calibration takes the time.
    g_tpc_us = cal_us;
    test_plat::registered().transient_state_req = slow_tpc_state;
    Run();
    test_plat::registered().transient_state_req = nullptr;
    EXPECT_TRUE(sim::diag_contains(log));
    EXPECT_EQ(channels, Channels().size());
  }
  uint64_t halts_ = 0;
};

TEST_F(WalColdBootCal, FullPlanResetsEveryChannelAndCalibratesOutsideTheFilledBands) {
  halphy_bdf_ctx.cal_timing = 1;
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
  EXPECT_EQ(18u, sim::diag_watch_count()) << "one DPD-first pass per calibrated channel";
  EXPECT_EQ((uint32_t)HALPHY_CAL_CTX_IDLE, halphy_cal_calling_context);
  // Timing: per channel, per step and the total.
  const uint32_t* tr = halphy_cal_timing_record();
  ASSERT_NE(nullptr, tr);
  uint32_t steps = 0;
  for (uint32_t s = 0; s < 5; ++s) steps += tr[37 + s];
  EXPECT_GT(tr[42], 0u);
  EXPECT_LE(steps, tr[42]);
  // No host record to report to.
  EXPECT_TRUE(sim::diag_contains("CalDBToHost structure pointer is not initialized.Null Pointer error "));
}

// Without 5 GHz on PHY 0 only steps 2 and 3 run, and MAC 0 starts on 2412;
// bits 25 and 26 both set choose the list with 2447 MHz.
// RF chip 0x4007 of variant 6: the variant that honours a board without 5 GHz.
class WalColdBootCal2gOnly : public WalColdBootCal {
  void Chip() override { test_rf::set_identity({.chip_id = 0x4007, .variant = 6}); }
};

TEST_F(WalColdBootCal2gOnly, Without5GhzOnlyThe24GhzSteps) {
  // A board without 5 GHz on phy 0, on the RF chip variant that honours it.
  test_board::image()[1040] = 2;
  test_board::image()[88 + 3] = 3u << 1;   // calibration feature flags bits 25 and 26
  Run();
  EXPECT_EQ(2412, g_wal_soc->pdev[0]->cur_chan.mhz);
  EXPECT_EQ((std::vector<uint32_t>{2412, 2422, 2437, 2447, 2462, 2484, 2422, 2437, 2452}), Channels());
  EXPECT_EQ(1u + 9u, Resets());
  EXPECT_EQ(8u, sim::diag_watch_count());
  EXPECT_EQ(3u, Count("5G is not supported, hence skipping 5G Cold Boot Calibrations"));
  // The marker set at the start is cleared by the resets' chain-mask application.
  EXPECT_EQ(0u, halphy_phy_state[0].chainmask_changed);
}

// The limit is checked before each step: 4 s with bit 1 of the first
// feature byte, else 8 s. Channels by the end of each step: 6, 12, 15, 25.
// At 0.3 s a pass the plan has used about 3.6 s after step 2 and 4.5 s
// after step 3; at 0.4 s about 6 s after step 3 and 10 s after step 4.
TEST_F(WalColdBootCal, FourSecondLimitWithFeatureBitOne) {
  RunLimited(2, 300000, "Cold Boot Cal, 4 second timeout", 6 + 6 + 3);
}
TEST_F(WalColdBootCal, EightSecondLimitOtherwise) {
  RunLimited(0, 400000, "Cold Boot Cal, 8 second timeout", 6 + 6 + 3 + 10);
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
  halphy_bdf_ctx.cal_timing = 1;
  Run();
  EXPECT_GT(sim::ticks_to_us(sim::clock_ticks()), wrap) << "the plan ran across the wrap";
  EXPECT_FALSE(sim::diag_contains("second timeout"));
  EXPECT_EQ(37u, Channels().size());
  EXPECT_LT(halphy_cal_timing_record()[42], 4000000u);
  EXPECT_GT(halphy_cal_timing_record()[42], 20000u);
}

// The database in region 7: after the channel list the missing RX
// DC-offset records of each range take their nearest valid neighbour's
// (reuse count 60), chain 1's group-1 entries 0, 1, 2 missing a record take
// those of rfsubs 6, 10, 14 (reuse count 60), and the host's record gets
// each record's status.
TEST_F(WalColdBootCal, DatabaseRangeFillAndStoredStatusForTheHost) {
  static std::vector<uint8_t> db;
  db.assign(639208, 0);
  static uint8_t host[1128];
  memset(host, 0, sizeof host);
  test_plat::registered().host_mem_region = [](uint32_t region, uint32_t* size) -> void* {
    if (region != 7) return nullptr;
    *size = (uint32_t)db.size();
    return db.data();
  };
  halphy_caldb = halphy_caldb_GetMemory();
  ASSERT_EQ(reinterpret_cast<t_caldb_file*>(db.data()), halphy_caldb);
  CalDBToHost = host;
  // RX DC offset normal, chain 0: rfsubs 6 and 10 of the 5 GHz 20 MHz range
  // 6-15 valid (records at 90576, 1040 bytes); 2.4 GHz 20 MHz rfsub 0.
  auto rxdco = [](uint32_t chain, uint32_t rfsub) { return &db[90576 + (chain * 47 + rfsub) * 1040]; };
  const uint32_t one = 1;
  for (uint32_t r : {0u, 6u, 10u}) {
    memcpy(rxdco(0, r), &one, 4);
    rxdco(0, r)[100] = (uint8_t)(0xa0 + r);
  }
  // Chain 1: only rfsub 14 valid; its group-1 entry 1 (records at 579856,
  // 12 per chain) holds data of its own.
  memcpy(rxdco(1, 14), &one, 4);
  rxdco(1, 14)[100] = 0xbe;
  auto sg1 = [](uint32_t chain, uint32_t entry) { return &db[579856 + (chain * 12 + entry) * 1040]; };
  memcpy(sg1(1, 1), &one, 4);
  sg1(1, 1)[100] = 0x51;
  // The board's calibration feature word skips the DC-offset calibrations
  // (bit 14), so that only the fill makes records valid.
  test_board::image()[HALPHY_BDF_CAL_FEATURE_OFFSET + 1] |= 0x40;
  Run();
  CalDBToHost = nullptr;
  auto word = [](const uint8_t* p, uint32_t off) {
    uint32_t v;
    memcpy(&v, p + off, 4);
    return v;
  };
  // 7: the nearer 6; 8: a tie, the one above; 9 and 11 to 15: 10.
  for (uint32_t r = 7; r <= 15; ++r) {
    if (r == 10) continue;
    const uint32_t from = r == 7 ? 6 : 10;
    EXPECT_EQ(0xa0 + from, rxdco(0, r)[100]) << r;
    EXPECT_EQ(1u, word(rxdco(0, r), 0)) << r;
    EXPECT_EQ(60u, word(rxdco(0, r), 8)) << r;
  }
  EXPECT_EQ(0u, word(rxdco(0, 10), 8)) << "a valid record keeps its own";
  EXPECT_EQ(0u, word(rxdco(0, 1), 0)) << "the 2.4 GHz 20 MHz normal records are not filled";
  // Chain 1's range takes rfsub 14 (the only valid one); then group-1
  // entries 0 and 2 take rfsubs 6 and 14, entry 1 keeps its own.
  for (uint32_t r : {6u, 10u}) EXPECT_EQ(0xbe, rxdco(1, r)[100]) << r;
  const struct {
    uint32_t entry;
    uint8_t data;
    uint32_t reuse;
  } g1[] = {{0, 0xbe, 60}, {1, 0x51, 0}, {2, 0xbe, 60}};
  for (const auto& e : g1) {
    EXPECT_EQ(1u, word(sg1(1, e.entry), 0)) << e.entry;
    EXPECT_EQ(e.data, sg1(1, e.entry)[100]) << e.entry;
    EXPECT_EQ(e.reuse, word(sg1(1, e.entry), 8)) << e.entry;
  }
  EXPECT_EQ(0u, word(sg1(0, 0), 0)) << "chain 0's group-1 entries are not filled";
  EXPECT_EQ(0u, word(sg1(1, 3), 0));
  // Section 0 {stored, done} by rfsub: chain 0 at 0, chain 1 at 94.
  EXPECT_EQ(1, host[2 * 0]);
  EXPECT_EQ(0, host[2 * 1]);
  for (uint32_t r = 6; r <= 15; ++r) EXPECT_EQ(1, host[2 * r]) << r;
  EXPECT_EQ(1, host[94 + 2 * 7]) << "chain 1's 7 filled from 14";
  EXPECT_EQ(0, host[94 + 2 * 1]);
  test_plat::registered().host_mem_region = nullptr;
  halphy_caldb = nullptr;
}

}  // namespace
