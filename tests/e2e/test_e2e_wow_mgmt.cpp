// Management frames while the host is suspended: once the host's suspend
// (0x13004) has installed the fallback client, a frame that no other client takes
// wakes the host with its reason (deauthentication, disassociation,
// authentication, action frames through the vdev's action wake filter)
// when the host allowed that wake, and is dropped otherwise. The host sets
// the action wake filter with 0x13011.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "wal/core/obj/wal_peer.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"
#include "wlan/offload/wlan_wow_mgmt.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"
#include "wmi/wmi_host_wow.h"

using namespace e2e;
using namespace wmi_host;

namespace {

constexpr uint32_t kSta = 0;
constexpr uint8_t kMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x50};
constexpr uint8_t kBssid[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x51};
constexpr uint8_t kStranger[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x52};
constexpr std::array<uint32_t, 8> kNoCategories = {};

class WowMgmtE2E : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 2);
    ASSERT_TRUE(StartWmi(opt));
    Cmd(build_vdev_create(kSta, kVdevSta, 0, kMac));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 2412;
    Cmd(build_vdev_start(kSta, s));
    RunOn(WLAN_THREAD_RT, [] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(kSta), kBssid, WLAN_PEER_TYPE_BSS)); });
    Cmd(build_vdev_up(kSta, 1, kBssid));
    ASSERT_TRUE(vdev(kSta)->state_flags & WLAN_VDEV_ST_UP);
    ap = static_cast<wlan_peer*>(vdev(kSta)->bss_peer)->wal;
  }
  void TearDown() override {
    if (wlan_wow_get_state(g_wlan_dev) != 0) Cmd(build_wow_host_wakeup());
    E2EWmi::TearDown();
  }
  // The host's wake events of the station vdev: exactly `events` (0 to 63).
  void SetEvents(uint64_t events) {
    Cmd(build_wow_wake_events(kSta, 0, {~0u, ~0u, ~0u, ~0u}));
    Cmd(build_wow_wake_events(kSta, 1, {(uint32_t)events, (uint32_t)(events >> 32), 0, 0}));
  }
  // The host suspends over WMI (woken in band: flags bits 2 and 3); the
  // suspend's notification installs client 33.
  void Suspend(uint64_t events) {
    SetEvents(events);
    Cmd(build_wow_enable(0, 0x4 | 0x8));
    ASSERT_EQ(1u, wlan_wow_get_state(g_wlan_dev));
  }
  // A host that a frame woke resumes and suspends again.
  void Resuspend() {
    if (wlan_wow_get_state(g_wlan_dev) == 1) return;
    Cmd(build_wow_host_wakeup());
    Cmd(build_wow_enable(0, 0x4 | 0x8));
    ASSERT_EQ(1u, wlan_wow_get_state(g_wlan_dev));
  }
  static uint32_t WakeReason() { return wow_pdev_ctx_get()->wake_reason; }
  // A management frame of `subtype` from `ta` to `ra` in BSS `bssid`, its
  // body, and the 4 FCS bytes the receive buffer holds.
  static std::vector<uint8_t> Mgmt(uint8_t subtype, const uint8_t* ra, const uint8_t* ta, const uint8_t* bssid,
                                   std::vector<uint8_t> body) {
    std::vector<uint8_t> f = {(uint8_t)(subtype << 4), 0, 0, 0};
    f.insert(f.end(), ra, ra + 6);
    f.insert(f.end(), ta, ta + 6);
    f.insert(f.end(), bssid, bssid + 6);
    f.insert(f.end(), {0x10, 0x00});
    f.insert(f.end(), body.begin(), body.end());
    f.insert(f.end(), 4, 0);
    return f;
  }
  static std::vector<uint8_t> Action(uint8_t category, uint8_t action, size_t body = 8) {
    std::vector<uint8_t> b(body, 0);
    b[0] = category, b[1] = action;
    return Mgmt(13, kMac, kBssid, kBssid, b);
  }
  // Client 33 on "WLAN RT" for a frame from the access point (or a stranger).
  uint32_t Deliver(std::vector<uint8_t> f, bool from_ap = true) {
    uint32_t r = 99;
    wal_peer* p = from_ap ? ap : nullptr;
    RunOn(WLAN_THREAD_RT, [&] {
      offldmgr_mgmt_buf b = {f.data(), (uint32_t)f.size(), 2412, 50, 0, 0};
      r = wow_can_deliver_mgmt_tohost(g_wlan_dev, p, &b);
    });
    return r;
  }
  // The verdict, and the reason of the wake it caused (0 when none).
  std::pair<uint32_t, uint32_t> Judge(std::vector<uint8_t> f, bool from_ap = true) {
    Resuspend();  // each frame meets a host that has not woken yet
    const uint32_t v = Deliver(std::move(f), from_ap);
    return {v, WakeReason() != 0xffffffffu ? WakeReason() : 0};
  }
  wal_peer* ap = nullptr;
};

}  // namespace

// Frames and the wake events the host allowed: the reason when the event is
// on, a drop when it is off; probe requests, beacons and short action frames
// are dropped; the default action filter never wakes on block ack (3) and an
// action code above 31 never wakes.
TEST_F(WowMgmtE2E, FramesWakeTheHostOnlyWithTheirWakeEvent) {
  Suspend(0);
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    bool from_ap;
    uint64_t events;
    uint32_t verdict, reason;
  };
  const uint64_t all = ~0ull;
  const std::vector<Case> cases = {
      {"deauth, event 2", Mgmt(12, kMac, kBssid, kBssid, {7, 0}), true, 1ull << 2, 2, 3},
      {"deauth, event 2 off", Mgmt(12, kMac, kBssid, kBssid, {7, 0}), true, all & ~(1ull << 2), 1, 0},
      {"disassoc, event 8", Mgmt(10, kMac, kBssid, kBssid, {8, 0}), true, 1ull << 8, 2, 4},
      {"assoc response, event 2", Mgmt(1, kMac, kBssid, kBssid, std::vector<uint8_t>(6, 0)), true, 1ull << 2, 2, 35},
      {"reassoc response, event 2", Mgmt(3, kMac, kBssid, kBssid, std::vector<uint8_t>(6, 0)), true, 1ull << 2, 2,
       37},
      {"beacon", Mgmt(8, kMac, kBssid, kBssid, std::vector<uint8_t>(12, 0)), true, all, 1, 0},
      {"stranger's auth to the station, event 12", Mgmt(11, kMac, kStranger, kStranger, {0, 0, 1, 0, 0, 0}), false,
       1ull << 12, 2, 15},
      {"stranger's auth, event 12 off", Mgmt(11, kMac, kStranger, kStranger, {0, 0, 1, 0, 0, 0}), false,
       all & ~(1ull << 12), 1, 0},
      {"stranger's auth to another address", Mgmt(11, kStranger, kStranger, kStranger, {0, 0, 1, 0, 0, 0}), false,
       all, 1, 0},
      {"stranger's probe request", Mgmt(4, kMac, kStranger, kStranger, {0, 0}), false, all, 1, 0},
      {"vendor action", Action(127, 1), true, 0, 2, 38},
      {"block-ack action", Action(3, 0), true, all, 1, 0},
      {"public action 40", Action(4, 40), true, all, 1, 0},
      {"public action 31", Action(4, 31), true, all, 2, 38},
      {"29-byte action", Action(127, 1, 5), true, all, 1, 0},
      {"30-byte action", Action(127, 1, 6), true, all, 2, 38},
  };
  for (const Case& c : cases) {
    SetEvents(c.events);
    const auto [verdict, reason] = Judge(c.frame, c.from_ap);
    EXPECT_EQ(c.verdict, verdict) << c.name;
    EXPECT_EQ(c.reason, reason) << c.name;
  }
  ExpectClean();
}

// Client 33 is the manager's fallback only between suspend and resume: a
// vendor action frame that no other client takes wakes the suspended host
// through the management walk; after the resume notice nothing is
// installed any more.
TEST_F(WowMgmtE2E, FallbackClientLivesFromSuspendToResume) {
  auto walk = [&](std::vector<uint8_t> f) {
    uint32_t r = 99;
    RunOn(WLAN_THREAD_RT, [&] {
      offldmgr_mgmt_buf b = {f.data(), (uint32_t)f.size(), 2412, 50, 0, 0};
      r = _offldmgr_non_data_handler(ap, g_wlan_dev->wal_devs[0], &b, 0, 0);
    });
    return r;
  };
  EXPECT_EQ(nullptr, offldmgr_get_ctx()->nondata[WOW_MGMT_CLIENT].handler);
  Suspend(0);
  ASSERT_NE(nullptr, offldmgr_get_ctx()->nondata[WOW_MGMT_CLIENT].handler);
  EXPECT_EQ(0xFFFFFFu, offldmgr_get_ctx()->nondata[WOW_MGMT_CLIENT].frame_mask);
  EXPECT_EQ(2u, walk(Action(127, 1)));
  EXPECT_EQ(38u, WakeReason());
  EXPECT_EQ(2u, wlan_wow_get_state(g_wlan_dev));
  Cmd(build_wow_host_wakeup());
  EXPECT_EQ(nullptr, offldmgr_get_ctx()->nondata[WOW_MGMT_CLIENT].handler);
  ExpectClean();
}

// 0x13011: replace, allow, bar and the defaults; an operation given without
// its action table changes the bitmap only; an unknown operation and a vdev
// id that names no vdev change nothing.
TEST_F(WowMgmtE2E, ActionWakeFilterCommand) {
  Suspend(0);
  auto wakes = [&](uint8_t cat, uint8_t act) { return Judge(Action(cat, act)).second == 38; };
  std::array<uint32_t, 8> vendor_only = {};
  vendor_only[127 / 32] = 1u << (127 % 32);
  std::vector<uint32_t> actions(256, 0);
  actions[127] = 1u << 1;  // vendor action 1 may not wake
  Cmd(build_wow_action_wake_filter(kSta, 1, vendor_only, actions));
  EXPECT_FALSE(wakes(127, 1));
  EXPECT_TRUE(wakes(127, 2));
  EXPECT_FALSE(wakes(4, 1)) << "public is no longer in the bitmap";

  std::array<uint32_t, 8> ba = {};
  ba[0] = 1u << 3;
  std::vector<uint32_t> ba_actions(256, 0);
  ba_actions[3] = 1u << 0;
  Cmd(build_wow_action_wake_filter(kSta, 2, ba, ba_actions));  // allow block-ack action 0
  EXPECT_TRUE(wakes(3, 0));
  EXPECT_TRUE(wakes(127, 2)) << "allow keeps what was there";

  Cmd(build_wow_action_wake_filter(kSta, 3, vendor_only, std::vector<uint32_t>(256, 0)));  // bar vendor
  EXPECT_FALSE(wakes(127, 2));
  EXPECT_TRUE(wakes(3, 0));

  Cmd(build_wow_action_wake_filter(kSta, 9, vendor_only, actions));  // unknown operation
  EXPECT_FALSE(wakes(127, 2));
  Cmd(build_wow_action_wake_filter(7, 0, kNoCategories));  // no such vdev
  EXPECT_TRUE(wakes(3, 0));

  Cmd(build_wow_action_wake_filter(kSta, 0, kNoCategories));  // the defaults
  EXPECT_TRUE(wakes(127, 1));
  EXPECT_FALSE(wakes(3, 0));
  EXPECT_FALSE(wakes(2, 0));
  EXPECT_TRUE(wakes(4, 1));

  Cmd(build_wow_action_wake_filter(kSta, 1, vendor_only));  // no table: the bitmap only
  EXPECT_TRUE(wakes(127, 1));
  EXPECT_FALSE(wakes(4, 1));
  ExpectClean();
}
