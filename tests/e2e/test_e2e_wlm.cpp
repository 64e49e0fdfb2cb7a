// The latency manager driven by the host: a request is put in force only for
// an active vdev alone on its MAC with the host awake, reaches every client
// once per change, drops to level 0 while the vdev is down or the host
// sleeps, and comes back.
#include <gtest/gtest.h>

#include <vector>

#include "e2e_wmi_fixture.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "wlan/offload/wlan_latency_manager.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/wlan_peer_api.h"
#include "wmi/wmi_host_power.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using namespace wmi_host;

constexpr uint32_t kVdevs = 4;
constexpr uint8_t kMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x10};
constexpr uint8_t kMac2[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x11};
constexpr uint8_t kBssid[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x20};
constexpr uint32_t kTestClient = 30;

struct Seen {
  uint32_t level, value1, value2, flags;
  bool operator==(const Seen&) const = default;
};
std::vector<Seen> g_seen;
void WlmClient(wlan_vdev*, const wlan_wlm_level* l) { g_seen.push_back({l->level, l->value1, l->value2, l->flags}); }

class WlmE2E : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(wmi_host::kCfgVdevs, kVdevs - 1);
    ASSERT_TRUE(StartWmi(opt));
    g_seen.clear();
  }
  void Station(uint32_t id, const uint8_t* mac = kMac) {
    Cmd(build_vdev_create(id, kVdevSta, 0, mac));
    ASSERT_FALSE(wlan_vdev_is_free(vdev(id)));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 5180;
    Cmd(build_vdev_start(id, s));
    RunOn(WLAN_THREAD_RT, [id] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(id), kBssid, WLAN_PEER_TYPE_BSS)); });
  }
  void Up(uint32_t id) {
    if (!(vdev(id)->state_flags & WLAN_VDEV_ST_STARTED)) {
      VdevStart s;
      s.chan.mhz = s.chan.band_center1 = 5180;
      Cmd(build_vdev_start(id, s));
    }
    Cmd(build_vdev_up(id, 1, kBssid));
    ASSERT_TRUE(vdev(id)->state_flags & WLAN_VDEV_ST_UP);
  }
  void Register(uint32_t id) {
    RunOn(WLAN_THREAD_RT, [id] { ASSERT_EQ(0, wlan_wlm_register_client(vdev(id), WlmClient, vdev(id), kTestClient)); });
  }
  static const wlan_wlm_vdev_rec* Rec(uint32_t id) { return wlan_wlm_find_rec(id); }
};

TEST_F(WlmE2E, RequestIsNotifiedOnceAndFollowsTheVdev) {
  Station(0);
  Up(0);
  Register(0);
  EXPECT_TRUE(g_seen.empty()) << "nothing requested yet";
  Cmd(build_wlm_config(0, 2, 0x11111, 7, 0x40));
  Cmd(build_wlm_config(0, 2, 0x11111, 7, 0x40));
  ASSERT_EQ(1u, g_seen.size()) << "the same request twice is told once";
  EXPECT_EQ((Seen{2, 0x1111, 7, 0x40}), g_seen[0]) << "values are the low 16 bits";
  Cmd(build_vdev_down(0));
  ASSERT_EQ(2u, g_seen.size());
  EXPECT_EQ((Seen{0, 0, 0, 0}), g_seen[1]);
  EXPECT_EQ(2u, Rec(0)->prev_level);
  Up(0);
  ASSERT_EQ(3u, g_seen.size());
  EXPECT_EQ((Seen{2, 0x1111, 7, 0x40}), g_seen[2]);
}

TEST_F(WlmE2E, SecondActiveVdevHoldsTheRequestBack) {
  Station(0);
  Up(0);
  Station(1, kMac2);
  Up(1);
  Register(0);
  Cmd(build_wlm_config(0, 1, 5, 6, 0));
  EXPECT_TRUE(g_seen.empty());
  EXPECT_EQ(1u, Rec(0)->req_level);
  EXPECT_EQ(0u, Rec(0)->cur_level);
  Cmd(build_vdev_down(1));
  Cmd(build_vdev_down(0));
  Up(0);
  ASSERT_EQ(1u, g_seen.size()) << "the next evaluation puts it in force";
  EXPECT_EQ(1u, g_seen[0].level);
}

TEST_F(WlmE2E, HostSleepDropsToLevelZeroAndWakeRestores) {
  Station(0);
  Up(0);
  Register(0);
  Cmd(build_wlm_config(0, 3, 1, 2, 8));
  RunOn(WLAN_THREAD_RT, [] { wlan_wlm_set_wow_state(g_wlan_dev, 1); });
  RunOn(WLAN_THREAD_RT, [] { wlan_wlm_set_wow_state(g_wlan_dev, 0); });
  const std::vector<Seen> want = {{3, 1, 2, 8}, {0, 0, 0, 0}, {3, 1, 2, 8}};
  EXPECT_EQ(want, g_seen);
}

TEST_F(WlmE2E, LevelZeroWithFlagsIsToldButNeverReset) {
  Station(0);
  Up(0);
  Register(0);
  Cmd(build_wlm_config(0, 0, 0, 0, 0x200));
  ASSERT_EQ(1u, g_seen.size());
  EXPECT_EQ((Seen{0, 0, 0, 0x200}), g_seen[0]);
  Cmd(build_vdev_down(0));
  RunOn(WLAN_THREAD_RT, [] { wlan_wlm_set_wow_state(g_wlan_dev, 1); });
  EXPECT_EQ(1u, g_seen.size());
}

TEST_F(WlmE2E, LateClientSeesTheRequestAndHighLevelsAreRefused) {
  Station(0);
  Up(0);
  Cmd(build_wlm_config(0, 2, 0, 0, 0));
  Register(0);
  ASSERT_EQ(1u, g_seen.size());
  EXPECT_EQ(2u, g_seen[0].level);
  Cmd(build_wlm_config(0, 4, 0, 0, 0));
  EXPECT_EQ(1u, g_seen.size());
  EXPECT_EQ(2u, Rec(0)->req_level) << "level 4 is refused";
  EXPECT_TRUE(sim::diag_contains("above 3 refused"));
  // A vdev without a record (never created) is ignored.
  Cmd(build_wlm_config(3, 1, 0, 0, 0));
  uint32_t flags = 1;
  EXPECT_EQ(14u, wlan_wlm_get_vdev_flags(3, g_wlan_dev, &flags));
  EXPECT_EQ(0u, wlan_wlm_get_vdev_flags(0, g_wlan_dev, &flags));
}

}  // namespace
}  // namespace e2e
