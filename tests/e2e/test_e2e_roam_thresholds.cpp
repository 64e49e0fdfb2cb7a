// The monitor's thresholds and the motion trigger end to end: moving widens
// L and H by the motion steps (unit-test sub-command 10: steps 5 and 5);
// a low event then sets new thresholds, and standing still afterwards
// leaves them as the low event set them (the adjustment was forgotten).
#include <vector>

#include "e2e_roam_scan_fixture.h"

namespace e2e::roam_scan {
namespace {

class RoamThresholds : public RoamScanE2E {};

TEST_F(RoamThresholds, ThresholdChangeForgetsTheMotionAdjustment) {
  (void)Cmd(build_unit_test(kSta, 5, 0, {10}));
  ASSERT_EQ(1u, r()->mawc_registered);
  auto report = [](uint32_t state) { RunOn(WLAN_THREAD_RT, [=] { wlan_roam_mawc_cb(kSta, state, r()); }); };
  ASSERT_EQ((int32_t)(kThresh + kHyst), r()->cur_low);
  report(1);
  EXPECT_EQ((int32_t)(kThresh + kHyst - 5), r()->cur_low) << "moving: L down 5";
  // 17 is at or below L = 18, and L is at or below T = 20: L = 0, H = T + 5.
  Ap1Rssi(kThresh + kHyst - 6);
  EXPECT_EQ(0, r()->cur_low);
  EXPECT_EQ((int32_t)(kThresh + 5), r()->cur_high);
  report(0);
  EXPECT_EQ(0, r()->cur_low) << "still: the new thresholds stand (not raised by the old step)";
  EXPECT_EQ((int32_t)(kThresh + 5), r()->cur_high);
}

}  // namespace
}  // namespace e2e::roam_scan
