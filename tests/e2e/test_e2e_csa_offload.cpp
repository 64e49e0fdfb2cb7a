// The channel-switch offload of a station as the host drives it over WMI:
// the access point's announcements in beacons and action frames (through
// the offload manager's management path), the countdown to the switch
// event that the host decodes, the refusals, the silence the AP may ask for,
// a roam delaying the report, and the pause after the host's restart on the
// new channel until the AP is heard again.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "wal/core/obj/wal_peer.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/wlan_csa_offload.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_csa.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

using namespace e2e;
using namespace wmi_host;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kSta = 0;
constexpr uint8_t kMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x40};
constexpr uint8_t kBssid[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x41};
constexpr uint8_t kOther[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x42};
constexpr uint64_t kTuUs = 1024;

// What the roaming module is asked through the offload manager's record.
struct RoamFake {
  uint32_t started = 0;
  std::vector<std::array<uint32_t, 3>> suspends;  // {vdev, index, set}
};
RoamFake g_roam;
const offldmgr_roam_ops kRoamOps = {
    nullptr, nullptr,
    [](uint32_t vdev, uint32_t index, uint32_t set) { g_roam.suspends.push_back({vdev, index, set}); },
    [](uint32_t) { return g_roam.started; }};

struct Elem {
  uint8_t id;
  Bytes data;
};

// A beacon from `from` (capability 0x0101: ESS and spectrum management)
// with the elements and a 4-byte FCS.
Bytes Beacon(const uint8_t* from, const std::vector<Elem>& elems) {
  Bytes f(36, 0);
  f[0] = 0x80;
  std::memset(&f[4], 0xff, 6);
  std::memcpy(&f[10], from, 6);
  std::memcpy(&f[16], from, 6);
  f[32] = 100;
  f[34] = 0x01;
  f[35] = 0x01;
  for (const Elem& e : elems) {
    f.push_back(e.id);
    f.push_back((uint8_t)e.data.size());
    f.insert(f.end(), e.data.begin(), e.data.end());
  }
  f.insert(f.end(), 4, 0x5a);
  return f;
}
// An unprotected action frame from the AP to the station with `body`.
Bytes Action(const Bytes& body) {
  Bytes f(24, 0);
  f[0] = 0xd0;
  std::memcpy(&f[4], kMac, 6);
  std::memcpy(&f[10], kBssid, 6);
  std::memcpy(&f[16], kBssid, 6);
  f.insert(f.end(), body.begin(), body.end());
  f.insert(f.end(), 4, 0x5a);
  return f;
}
Elem Csa(uint8_t mode, uint8_t chan, uint8_t count) { return {37, {mode, chan, count}}; }

class CsaOffloadE2E : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 2);
    ASSERT_TRUE(StartWmi(opt));
    g_roam = {};
    offldmgr_roam_register(&kRoamOps);
    Cmd(build_scan_chan_list({{2412}, {2437}, {2462}, {5180}}));
    Cmd(build_vdev_create(kSta, kVdevSta, 0, kMac));
    ASSERT_NE(nullptr, Ctx()) << "a station gets its context at create";
    Cmd(build_csa_offload_enable(1));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 2412;
    Cmd(build_vdev_start(kSta, s));
    RunOn(WLAN_THREAD_RT, [] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(kSta), kBssid, WLAN_PEER_TYPE_BSS)); });
    Cmd(build_vdev_up(kSta, 1, kBssid));
    ASSERT_TRUE(vdev(kSta)->state_flags & WLAN_VDEV_ST_UP);
    ASSERT_EQ(1u, Ctx()->client_registered) << "up registers the client";
    ASSERT_EQ(0u, vdev(kSta)->pause_bitmap);
  }
  void TearDown() override {
    offldmgr_roam_register(nullptr);
    E2EWmi::TearDown();
  }
  static wlan_csa_offload_ctx* Ctx() { return wlan_csa_offload_ctx_of(vdev(kSta)); }

  // The frame through the offload manager's management path.
  void Rx(Bytes f) {
    RunOn(WLAN_THREAD_RT, [&] {
      auto* bss = static_cast<wlan_peer*>(vdev(kSta)->bss_peer);
      offldmgr_mgmt_buf b = {f.data(), (uint32_t)f.size(), 2412, 40, 0, 0};
      (void)_offldmgr_non_data_handler(bss ? bss->wal : nullptr, g_wlan_dev->wal_devs[0], &b, 0, 0);
    });
  }
  // Moves the clock by `us` in 10 ms steps and returns the switch events.
  std::vector<CsaEvent> Run(uint64_t us) {
    std::vector<CsaEvent> out;
    for (uint64_t t = 0; t < us; t += 10000) {
      sim::clock_advance_us(us - t < 10000 ? us - t : 10000);
      EXPECT_TRUE(sim::wait_idle());
      wmi->pump();
      for (const Event& e : wmi->take_events())
        if (auto c = parse_csa_event(e)) out.push_back(*c);
    }
    return out;
  }
};

// A beacon counting down 5 intervals with the wide bandwidth and wrapper
// elements: nothing before 5 x 100 TU, then one event with the frame's
// header and the elements as received; a second announcement while
// counting changes nothing. Mode 1 silences the station at once.
TEST_F(CsaOffloadE2E, CountdownReportsTheAnnouncementOnce) {
  const Elem wbcs{194, {1, 42, 0}}, wrapper{196, {194, 3, 1, 42, 0}};
  Rx(Beacon(kBssid, {{0, {'a', 'p'}}, Csa(1, 6, 5), wbcs, wrapper}));
  EXPECT_EQ(WLAN_CSA_ST_COUNTING, Ctx()->state);
  EXPECT_EQ(1u, Ctx()->paused) << "mode 1 stops transmission";
  EXPECT_NE(0u, vdev(kSta)->pause_bitmap) << "the vdev is paused";
  Rx(Beacon(kBssid, {Csa(0, 11, 3)}));  // ignored while counting
  Rx(Beacon(kOther, {Csa(0, 11, 1)}));  // another AP

  EXPECT_TRUE(Run(5 * 100 * kTuUs - 20000).empty()) << "not before the count has run";
  auto ev = Run(40000);
  ASSERT_EQ(1u, ev.size());
  const CsaEvent& e = ev[0];
  EXPECT_EQ(0x80u, e.fc_dur);
  EXPECT_EQ((std::array<uint8_t, 6>{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}), e.addr1);
  EXPECT_EQ(0, std::memcmp(e.addr2.data(), kBssid, 6));
  EXPECT_EQ((std::array<uint8_t, 5>{37, 3, 1, 6, 5}), e.csa);
  EXPECT_EQ((std::array<uint8_t, 6>{}), e.ecsa);
  EXPECT_EQ((std::array<uint8_t, 5>{194, 3, 1, 42, 0}), e.wbcs);
  EXPECT_EQ((std::array<uint8_t, 4>{196, 5, 194, 3}), e.wrapper_head);
  EXPECT_EQ(0x1u | 0x4u | 0x8u | 0x20u, e.present);
  EXPECT_EQ((Bytes{196, 5, 194, 3, 1, 42, 0}), e.wrapper);
  EXPECT_EQ(WLAN_CSA_ST_REPORTED, Ctx()->state);
  EXPECT_EQ(6u, Ctx()->reported_chan);
  ASSERT_EQ(1u, g_roam.suspends.size());
  EXPECT_EQ((std::array<uint32_t, 3>{kSta, 1, 1}), g_roam.suspends[0]) << "the roam scan is held";
  EXPECT_TRUE(Run(2'000'000).empty()) << "reported once";
}

// Count 51, a channel outside the scan list and the current channel are
// not tracked; a frame without an announcement leaves the state idle.
TEST_F(CsaOffloadE2E, RefusedAnnouncementsAreNotTracked) {
  const struct {
    const char* what;
    Elem csa;
  } cases[] = {
      {"count 51", Csa(0, 6, 51)},
      {"channel 13 is not in the scan list", Csa(0, 13, 5)},
      {"the current channel", Csa(0, 1, 5)},
      {"a CSA element of the wrong length", {37, {0, 6, 5, 0}}},
  };
  for (const auto& k : cases) {
    Rx(Beacon(kBssid, {k.csa}));
    EXPECT_EQ(WLAN_CSA_ST_IDLE, Ctx()->state) << k.what;
    EXPECT_EQ(0u, Ctx()->paused) << k.what;
  }
  Rx(Beacon(kBssid, {{0, {'a'}}}));
  EXPECT_TRUE(Run(6'000'000).empty());
  // Count 50 is still accepted.
  Rx(Beacon(kBssid, {Csa(0, 6, 50)}));
  EXPECT_EQ(WLAN_CSA_ST_COUNTING, Ctx()->state);
}

// Count 0 reports after one second, but only once the AP has been silent
// for 900 ms: its beacons on the old channel hold the report back.
TEST_F(CsaOffloadE2E, CountZeroWaitsUntilTheApFallsSilent) {
  Rx(Beacon(kBssid, {Csa(0, 11, 0)}));
  EXPECT_EQ(WLAN_CSA_ST_COUNT_ZERO, Ctx()->state);
  EXPECT_EQ(0u, Ctx()->paused) << "mode 0 keeps transmitting";
  // Beacons every 500 ms for 2.5 s (a beacon of 36 bytes, no element, is not counted).
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(Run(500'000).empty()) << i;
    Rx(Beacon(kBssid, {{0, {'a', 'p'}}}));
  }
  // The last beacon was heard; the next check after that 900 ms reports.
  auto ev = Run(2'100'000);
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ((std::array<uint8_t, 5>{37, 3, 0, 11, 0}), ev[0].csa);
  EXPECT_EQ(0x1u, ev[0].present);
}

// An extended announcement in a public action frame is reported with its
// body (category 4, action 4) in the extended slot; an announcement in a
// spectrum-management action frame goes to the CSA slot.
TEST_F(CsaOffloadE2E, ActionFramesCarryTheAnnouncement) {
  Rx(Action({4, 4, 0, 81, 6, 2}));
  EXPECT_EQ(WLAN_CSA_ST_COUNTING, Ctx()->state);
  auto ev = Run(2 * 100 * kTuUs + 20000);
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ((std::array<uint8_t, 6>{4, 4, 0, 81, 6, 2}), ev[0].ecsa);
  EXPECT_EQ(0x2u, ev[0].present);
  EXPECT_EQ(0xd0u, ev[0].fc_dur);
  EXPECT_EQ(0, std::memcmp(ev[0].addr1.data(), kMac, 6));

  // The host restarts the vdev: the record starts afresh.
  VdevStart s;
  s.chan.mhz = s.chan.band_center1 = 2437;
  Cmd(build_vdev_start(kSta, s, true));
  EXPECT_EQ(WLAN_CSA_ST_IDLE, Ctx()->state);
  Cmd(build_vdev_up(kSta, 1, kBssid));
  // A spectrum-management action: the CSA element after the two action bytes.
  Rx(Action({0, 4, 37, 3, 0, 11, 1}));
  ev = Run(100 * kTuUs + 20000);
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ((std::array<uint8_t, 5>{37, 3, 0, 11, 1}), ev[0].csa);
  EXPECT_EQ(0x1u, ev[0].present);
  // A truncated element and a protected frame from an unprotected peer are dropped.
  Cmd(build_vdev_start(kSta, s, true));
  Cmd(build_vdev_up(kSta, 1, kBssid));
  Rx(Action({0, 4, 37, 3, 0, 6}));
  Bytes prot = Action({4, 4, 0, 81, 6, 2});
  prot[1] |= 0x40;
  Rx(prot);
  EXPECT_EQ(WLAN_CSA_ST_IDLE, Ctx()->state);
}

// A roam handoff running on the vdev delays the report in 100 ms steps.
TEST_F(CsaOffloadE2E, RoamInProgressDelaysTheReport) {
  g_roam.started = 1;
  Rx(Beacon(kBssid, {Csa(0, 6, 1)}));
  EXPECT_TRUE(Run(100 * kTuUs + 350'000).empty());
  g_roam.started = 0;
  auto ev = Run(110'000);
  EXPECT_EQ(1u, ev.size()) << "reported at the next 100 ms step";
}

// After the report the host restarts the vdev on the new channel: the vdev
// is paused (module 28) and the roam scan released, until the first frame
// of the AP there, which releases the pause.
TEST_F(CsaOffloadE2E, RestartHoldsTrafficUntilTheApIsHeard) {
  Rx(Beacon(kBssid, {Csa(0, 6, 1)}));
  ASSERT_EQ(1u, Run(100 * kTuUs + 20000).size());
  VdevStart s;
  s.chan.mhz = s.chan.band_center1 = 2437;
  Cmd(build_vdev_start(kSta, s, true));
  EXPECT_EQ(WLAN_CSA_ST_IDLE, Ctx()->state);
  EXPECT_EQ(1u, Ctx()->paused);
  EXPECT_NE(0u, vdev(kSta)->pause_bitmap);
  ASSERT_EQ(2u, g_roam.suspends.size());
  EXPECT_EQ((std::array<uint32_t, 3>{kSta, 1, 0}), g_roam.suspends[1]) << "the roam scan is released";
  Cmd(build_vdev_up(kSta, 1, kBssid));
  Rx(Beacon(kOther, {}));
  EXPECT_EQ(1u, Ctx()->paused) << "another AP's beacon";
  Rx(Beacon(kBssid, {}));
  EXPECT_EQ(0u, Ctx()->paused);
  EXPECT_EQ(0u, vdev(kSta)->pause_bitmap);

  // Down deregisters the client; disabling the offload keeps it quiet.
  Cmd(build_vdev_down(kSta));
  EXPECT_EQ(0u, Ctx()->client_registered);
  Cmd(build_csa_offload_enable(0));
  EXPECT_EQ(0u, wlan_csa_offload_enabled());
  // Delete frees the context.
  Cmd(build_vdev_stop(kSta));
  Cmd(build_peer_delete(kSta, kBssid));
  Cmd(build_vdev_delete(kSta));
  ASSERT_TRUE(wlan_vdev_is_free(vdev(kSta)));
  EXPECT_EQ(nullptr, wlan_csa_offload_ctx_of(vdev(kSta)));
  ExpectClean();
}

}  // namespace
