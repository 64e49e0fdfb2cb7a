// A final beacon miss roamed over without success end to end: the station
// on AP1 in offload mode 1 (control byte 0x0b) loses AP1's beacons; the
// final miss starts a roam scan (reason 2) that hears no AP. The host then
// hears roam event reason 2 (beacon miss) once the final-beacon-miss
// interval (20 ms) has passed after the scan's end; once a beacon is seen
// again, the next final miss is roamed over again. The misses roaming
// listens to keep a snapshot of the receive rings (kind 1 at a first miss,
// 2 at a final one).
#include <algorithm>
#include <string>
#include <vector>

#include "e2e_roam_scan_fixture.h"

namespace e2e::roam_scan {
namespace {

class RoamBmissScan : public RoamScanE2E {
  uint32_t CtrlByte() const override { return 0x0b; }
};

uint32_t Count(const std::vector<uint32_t>& v, uint32_t x) { return (uint32_t)std::count(v.begin(), v.end(), x); }
uint32_t Snapshots(uint32_t kind) {
  const std::string key = "rx_ring_snapshot: mac 0 selector", tail = " reason " + std::to_string(kind);
  uint32_t n = 0;
  for (const sim::DiagLine& l : sim::diag_lines())
    if (l.text.find(key) != std::string::npos && l.text.size() >= tail.size() &&
        l.text.compare(l.text.size() - tail.size(), tail.size(), tail) == 0)
      ++n;
  return n;
}

TEST_F(RoamBmissScan, FailedScanTellsTheHostAfterTheFinalMissInterval) {
  constexpr uint32_t kBeaconMiss = 2;
  Bmiss(2);
  EXPECT_EQ(1u, Snapshots(2));
  ASSERT_TRUE(Scanning());
  EXPECT_EQ(2u, r()->scan_reason);
  for (uint32_t ms = 0; ms < 6000 && Scanning(); ++ms) Advance(1);
  ASSERT_FALSE(Scanning());
  EXPECT_EQ(0u, Count(RoamEventReasons(), kBeaconMiss)) << "not before the interval";
  Advance(18);
  EXPECT_EQ(0u, Count(RoamEventReasons(), kBeaconMiss));
  Advance(3);
  EXPECT_EQ(1u, Count(RoamEventReasons(), kBeaconMiss)) << "20 ms after the scan's end";
  Advance(100);
  EXPECT_EQ(1u, Count(RoamEventReasons(), kBeaconMiss)) << "once";
  // A beacon seen again, a first miss (mask 3: taken, with its snapshot),
  // and the next final miss is roaming's again.
  Bmiss(4);
  Bmiss(1);
  EXPECT_EQ(1u, Snapshots(1));
  Bmiss(2);
  EXPECT_EQ(2u, Snapshots(2));
  EXPECT_TRUE(Scanning());
  EXPECT_EQ(2u, r()->scan_reason);
  ExpectClean();
}

// A beacon seen again before the scan ends does not stop the scan; a scan
// that roams (AP2 heard) leaves the host without a beacon-miss event.
TEST_F(RoamBmissScan, ScanThatRoamsSendsNoBeaconMiss) {
  Bmiss(2);
  ASSERT_TRUE(Scanning());
  for (uint32_t ms = 0; ms < 2000 && !(r()->scan_status & WLAN_ROAM_SS_REG6); ++ms) Advance(1);
  EXPECT_EQ(1u, HearAp2(45));
  for (uint32_t ms = 0; ms < 6000 && Scanning(); ++ms) Advance(1);
  Advance(50);
  EXPECT_EQ(0u, Count(RoamEventReasons(), 2));
  EXPECT_EQ(1u, roam_air::FramesTo(kAp2, 0xb).size()) << "the handoff authenticates with AP2";
}

}  // namespace
}  // namespace e2e::roam_scan
