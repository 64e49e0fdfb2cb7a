// The progressive roam-scan threshold end to end: a station on AP1
// (5180 MHz) configured by the host model with 0xb002's progressive-scan
// pair (40, 42): the threshold starts at 42 and falls by 2 x 236/1024 after
// 2412 MHz. AP1's RSSI falls below the roam threshold (20) and the roam
// scan of the learned channels (2412, 2437 and 5180 MHz) starts; AP2
// (2412 MHz, same SSID) is heard during it. At 60 (above 42) AP2 ends the
// scan once its first channel is finished and the handoff authenticates
// with it; at 30 (never above the floor 40) the scan visits every channel,
// as it does without the pair.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "e2e_roam_scan_fixture.h"

namespace e2e::roam_scan {
namespace {

struct Case {
  const char* name;
  bool prog;          // the host sends the pair (40, 42)
  uint32_t ap2_rssi;  // AP2 as heard during the scan
  bool ends_early;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RoamProgScan : public RoamScanE2E, public ::testing::WithParamInterface<Case> {
  bool Prog() const override { return GetParam().prog; }
};

TEST_P(RoamProgScan, StrongCandidateEndsTheScanAfterItsFirstChannel) {
  const Case& k = GetParam();
  EXPECT_EQ(k.prog ? 1u : 0u, (uint32_t)r()->prog.configured);
  WatchScanEvents();
  Ap1Rssi(22);  // ACTIVE_SCAN
  Ap1Rssi(15);  // ACTIVE_ROAM: the scan that may roam replaces it
  ASSERT_TRUE(Scanning());
  ASSERT_TRUE(r()->scan_status & WLAN_ROAM_SS_MAY_ROAM) << "ACTIVE_ROAM";
  for (uint32_t ms = 0; ms < 2000 && !(r()->scan_status & WLAN_ROAM_SS_REG6); ++ms) Advance(1);
  ASSERT_TRUE(r()->scan_status & WLAN_ROAM_SS_REG6);
  EXPECT_EQ(1u, HearAp2(k.ap2_rssi));
  ASSERT_TRUE(r()->ctrl & WLAN_ROAM_CTRL_CND_SAVED);
  for (uint32_t ms = 0; ms < 6000 && Scanning(); ++ms) Advance(1);
  ASSERT_FALSE(Scanning());
  const std::vector<uint32_t> done = Finished();
  if (k.ends_early) {
    EXPECT_EQ(std::vector<uint32_t>{kAp2Mhz}, done) << "one channel, then the scan ends";
    EXPECT_EQ(43008u - 472u, r()->prog.cur) << "42 x 1024 less 2 x 236 after 2412 MHz";
  } else {
    EXPECT_EQ(3u, std::set<uint32_t>(done.begin(), done.end()).size()) << "every channel of the list";
    if (k.prog && done.size() == 3) {
      EXPECT_EQ(43008u - 472u - 472u - 22u, r()->prog.cur) << "2412 and 2437 MHz 472/1024 each, 5180 MHz 22/1024";
    }
  }
  // Either way the saved candidate is handed over.
  for (uint32_t ms = 0; ms < 200 && roam_air::FramesTo(kAp2, 0xb).empty(); ++ms) Advance(1);
  EXPECT_EQ(1u, roam_air::FramesTo(kAp2, 0xb).size()) << "the handoff authenticates with AP2";
}

// Host-driven roaming (no handoff offload): the scan AP2 ends early goes
// to the host as roam event reason 1 (better AP) in ACTIVE_ROAM.
class RoamProgHostDriven : public RoamScanE2E {
  bool Prog() const override { return true; }
  bool HandoffOffload() const override { return false; }
};
TEST_F(RoamProgHostDriven, EarlyEndTellsTheHostOfTheBetterAp) {
  WatchScanEvents();
  Ap1Rssi(22);
  Ap1Rssi(15);
  ASSERT_TRUE(Scanning());
  for (uint32_t ms = 0; ms < 2000 && !(r()->scan_status & WLAN_ROAM_SS_REG6); ++ms) Advance(1);
  EXPECT_EQ(1u, HearAp2(60));
  for (uint32_t ms = 0; ms < 6000 && Scanning(); ++ms) Advance(1);
  ASSERT_FALSE(Scanning());
  EXPECT_EQ(std::vector<uint32_t>{kAp2Mhz}, Finished()) << "ended after its first channel";
  const std::vector<uint32_t> reasons = RoamEventReasons();
  EXPECT_EQ(1, std::count(reasons.begin(), reasons.end(), 1u)) << "better AP";
}

INSTANTIATE_TEST_SUITE_P(Cases, RoamProgScan,
                         ::testing::Values(Case{"Strong", true, 60, true}, Case{"BelowFloor", true, 30, false},
                                           Case{"NoPair", false, 60, false}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace e2e::roam_scan
