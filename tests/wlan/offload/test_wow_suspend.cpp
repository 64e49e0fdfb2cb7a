// Wake-on-WLAN suspend's own records: the NACK tracker (a gap of 4001 ms
// or more restarts it, NACKs for 1,800,000 ms report) and the notification
// list (20 nodes, a repeat kept once, called in registration order).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/sim_core.h"
#include "wlan/offload/wlan_wow.h"

namespace {

class WowSuspend : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    c = static_cast<wow_pdev_ctx*>(_wow_pdev_init(nullptr));
    ASSERT_NE(nullptr, c);
  }
  wow_pdev_ctx* c = nullptr;
};

TEST_F(WowSuspend, NackTrackerGapAndLimit) {
  struct Step {
    uint64_t now_ms;
    int reported;
    uint32_t active;
  };
  // Each table starts with an idle tracker.
  const std::vector<std::vector<Step>> runs = {
      {{1000, 0, 1}, {5000, 0, 1}, {9001, 0, 0}},                  // 4000 ms keeps it, 4001 ms stops it
      {{1000, 0, 1}, {5001, 0, 0}, {6000, 0, 1}},                  // stopped, the next NACK starts again
      {{0, 0, 1}, {4000, 0, 1}},                                   // elapsed 4000
  };
  for (size_t r = 0; r < runs.size(); ++r) {
    c->nack = {};
    for (size_t i = 0; i < runs[r].size(); ++i) {
      const Step& s = runs[r][i];
      EXPECT_EQ(s.reported, _wow_assert_on_continuous_nack(c, s.now_ms)) << "run " << r << " step " << i;
      EXPECT_EQ(s.active, c->nack.active) << "run " << r << " step " << i;
    }
  }
  // NACKs every 4000 ms: at 1,796,000 ms nothing, at 1,800,000 ms the report.
  c->nack = {};
  uint64_t t = 0;
  for (; t < 1796000; t += 4000) ASSERT_EQ(0, _wow_assert_on_continuous_nack(c, t)) << t;
  EXPECT_EQ(0, _wow_assert_on_continuous_nack(c, 1796000));
  EXPECT_EQ(1796000u, c->nack.elapsed_ms);
  EXPECT_EQ(1, _wow_assert_on_continuous_nack(c, 1800000));
}

std::vector<uint32_t> g_calls;
int first(void* arg, uint32_t event) {
  g_calls.push_back(100 + event + (arg ? 10 : 0));
  return 0;
}
int second(void*, uint32_t event) {
  g_calls.push_back(200 + event);
  return 0;
}

TEST_F(WowSuspend, NotificationListKeepsOrderRepeatsAndItsLimit) {
  g_calls.clear();
  int arg = 0;
  EXPECT_EQ(0, wlan_wow_register_notif_handler(nullptr, first, nullptr));
  EXPECT_EQ(0, wlan_wow_register_notif_handler(nullptr, second, nullptr));
  EXPECT_EQ(0, wlan_wow_register_notif_handler(nullptr, first, nullptr)) << "the same node";
  EXPECT_EQ(0, wlan_wow_register_notif_handler(nullptr, first, &arg)) << "another argument: a node of its own";
  _wow_notify(c, WOW_NOTIF_SUSPENDED);
  _wow_notify(c, WOW_NOTIF_RESUMED);
  EXPECT_EQ((std::vector<uint32_t>{100, 200, 110, 101, 201, 111}), g_calls);
  // 20 nodes: 17 more fit, the 21st is refused.
  static int args[18];
  for (int i = 0; i < 17; ++i) EXPECT_EQ(0, wlan_wow_register_notif_handler(nullptr, second, &args[i])) << i;
  EXPECT_EQ(-1, wlan_wow_register_notif_handler(nullptr, second, &args[17]));
  EXPECT_EQ(-1, wlan_wow_register_notif_handler(nullptr, nullptr, nullptr));
}

}  // namespace
