// The progressive roam-scan threshold: the host's pair (a, b) stores
// b x 1024, b - a and a; each finished channel lowers the threshold by
// step x 236 on 2412, 2437 and 2462 MHz and by step x 11 elsewhere, never
// below a x 1024; at or under the roam threshold x 1024 it switches off; at
// or under the best candidate's RSSI x 1024 it ends the scan. A roam
// context without vdev or module: the end is read from the return value.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "wlan/roam/wlan_roam.h"

namespace {

struct Ctx {
  std::unique_ptr<wlan_roam_vdev> r = std::make_unique<wlan_roam_vdev>();
  Ctx(uint32_t a, uint32_t b, uint32_t roam_thresh) {
    r->rssi_thresh = roam_thresh;
    wlan_roam_prog_config(r.get(), a, b);
    wlan_roam_prog_scan_start(r.get());
  }
  uint32_t Done(uint32_t mhz) { return wlan_roam_prog_chan_done(r.get(), mhz); }
};

TEST(RoamProg, PairIsStoredWhenBAboveA) {
  struct Case {
    uint32_t a, b;
    bool on;
  } const cases[] = {{40, 42, true}, {40, 41, true}, {40, 40, false}, {42, 40, false}, {0, 127, true},
                     {0, 128, false}, {128, 130, false}};
  for (const Case& k : cases) {
    Ctx c(k.a, k.b, 0);
    EXPECT_EQ(k.on, c.r->prog.enabled != 0) << k.a << "," << k.b;
    if (k.on) {
      EXPECT_EQ(k.b * 1024, c.r->prog.cur);
      EXPECT_EQ(k.b - k.a, c.r->prog.step);
      EXPECT_EQ(k.a, c.r->prog.floor);
    }
  }
  // A pair that is refused later leaves the mechanism off for the next scan.
  Ctx c(40, 42, 0);
  wlan_roam_prog_config(c.r.get(), 42, 40);
  wlan_roam_prog_scan_start(c.r.get());
  EXPECT_EQ(0u, c.r->prog.enabled);
  EXPECT_EQ(0u, c.Done(2412));
}

// Step 2 (pair 40, 42): 472/1024 on the three social channels, 22/1024 on
// their neighbours and on 5 GHz.
TEST(RoamProg, FallPerFinishedChannel) {
  struct Case {
    uint32_t mhz, cur;
  } const cases[] = {{2412, 43008 - 472}, {2437, 43008 - 472}, {2462, 43008 - 472}, {2407, 43008 - 22},
                     {2417, 43008 - 22},  {2457, 43008 - 22},  {2467, 43008 - 22},  {5180, 43008 - 22}};
  for (const Case& k : cases) {
    Ctx c(40, 42, 20);
    EXPECT_EQ(0u, c.Done(k.mhz));
    EXPECT_EQ(k.cur, c.r->prog.cur) << k.mhz;
    EXPECT_EQ(1u, c.r->prog.enabled) << k.mhz;
  }
}

// Five social channels would take 42 x 1024 below 40 x 1024: it stops at
// 40960. The next scan starts again from 43008.
TEST(RoamProg, FloorAndRestartPerScan) {
  Ctx c(40, 42, 20);
  std::vector<uint32_t> seen;
  for (int i = 0; i < 6; ++i) {
    (void)c.Done(2412);
    seen.push_back(c.r->prog.cur);
  }
  EXPECT_EQ((std::vector<uint32_t>{42536, 42064, 41592, 41120, 40960, 40960}), seen);
  EXPECT_EQ(1u, c.r->prog.enabled);
  wlan_roam_prog_candidate(c.r.get(), 30);
  wlan_roam_prog_scan_start(c.r.get());
  EXPECT_EQ(43008u, c.r->prog.cur);
  EXPECT_EQ(0u, c.r->prog.best) << "a new scan knows no candidate yet";
}

// Pair (20, 22) on social channels: 22056, 21584, 21112, 20640, then the
// floor 20480. Roam threshold 20 (20480, at the floor) switches it off at
// the fifth, 19 never; 21 (21504) at the third (21584 stays above it).
TEST(RoamProg, RoamThresholdSwitchesItOff) {
  struct Case {
    uint32_t thresh;
    int off_after;  // channels, 0 = never within six
  } const cases[] = {{19, 0}, {20, 5}, {21, 3}};
  for (const Case& k : cases) {
    Ctx c(20, 22, k.thresh);
    int off = 0;
    for (int i = 1; i <= 6 && !off; ++i) {
      EXPECT_EQ(0u, c.Done(2437)) << "no candidate, no early end";
      if (!c.r->prog.enabled) off = i;
    }
    EXPECT_EQ(k.off_after, off) << k.thresh;
  }
  // Once off, a finished channel changes nothing.
  Ctx c(20, 22, 21);
  for (int i = 0; i < 3; ++i) (void)c.Done(2437);
  ASSERT_EQ(0u, c.r->prog.enabled);
  const uint32_t cur = c.r->prog.cur;
  wlan_roam_prog_candidate(c.r.get(), 100);
  EXPECT_EQ(0u, c.Done(2437));
  EXPECT_EQ(cur, c.r->prog.cur);
}

// The best candidate at or above the threshold ends the scan (pair 40, 42,
// roam threshold 20): 42 (43008) at the first channel (42536); 41 (41984)
// at the third (41592), not the second (42064); 40 (40960) once the floor
// is reached (fifth); 39 never. The best only rises.
TEST(RoamProg, BestCandidateEndsTheScan) {
  struct Case {
    std::vector<uint32_t> rssis;
    int end_at;  // channels, 0 = not within six
  } const cases[] = {{{42}, 1}, {{41}, 3}, {{40}, 5}, {{39}, 0}, {{42, 30}, 1}, {{30, 41}, 3}, {{}, 0}};
  for (const Case& k : cases) {
    Ctx c(40, 42, 20);
    for (uint32_t v : k.rssis) wlan_roam_prog_candidate(c.r.get(), v);
    int end = 0;
    for (int i = 1; i <= 6 && !end; ++i)
      if (c.Done(2412)) end = i;
    EXPECT_EQ(k.end_at, end) << (k.rssis.empty() ? 0 : k.rssis[0]);
    if (end) {
      EXPECT_EQ(0u, c.r->prog.enabled) << "one end per scan";
      EXPECT_EQ(0u, c.Done(2412));
    }
  }
}

}  // namespace
