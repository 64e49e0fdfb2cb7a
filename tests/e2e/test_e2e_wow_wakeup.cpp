// Host wake-up: the host picks per vdev the wake events it allows (0x13003,
// the device's set is the OR of its vdevs'); while it is suspended the first
// wake of the suspend is recorded and raises the host wake signal, and the
// host's wake-up indication brings the record back as event 0x13001.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "htc/htc_host.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/offload/offload_api.h"
#include "wlan/offload/wlan_wow_enhance.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_vdev.h"
#include "wmi/wmi_host_wow.h"

using namespace e2e;
using namespace wmi_host;

namespace {

constexpr uint8_t kMac0[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x60};
constexpr uint8_t kMac1[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x61};

class WowWakeupE2E : public E2EWmi {
 protected:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 3);
    ASSERT_TRUE(StartWmi(opt));
    Cmd(build_vdev_create(0, kVdevSta, 0, kMac0));
    Cmd(build_vdev_create(1, kVdevSta, 0, kMac1));
  }
  void TearDown() override {
    if (HostState() != 0) Cmd(build_wow_host_wakeup());
    E2EWmi::TearDown();
  }
  static uint32_t HostState() { return wlan_wow_get_state(g_wlan_dev); }
  // The host suspends over WMI, woken in band (flags bits 2 and 3).
  void Suspend() {
    Cmd(build_wow_enable(0, 0x4 | 0x8));
    ASSERT_EQ(1u, HostState());
  }
  static bool Enabled(uint32_t event) {
    bool on = false;
    RunOn(WLAN_THREAD_RT, [&] { on = _wow_is_evt_enabled(event) != 0; });
    return on;
  }
  // The host's wake-up indication (0x13005) brings the recorded wake.
  std::vector<WowWakeup> WakeupEvents() {
    std::vector<WowWakeup> out;
    wmi->pump();
    (void)wmi->take_events();
    std::vector<Event> ev = Cmd(build_wow_host_wakeup());
    wmi->pump();
    for (Event& e : wmi->take_events()) ev.push_back(std::move(e));
    EXPECT_EQ(0u, HostState());
    for (const Event& e : ev) {
      if (e.id != WMI_WOW_WAKEUP_HOST_EVENTID) continue;
      EXPECT_TRUE(e.ok) << e.error;
      auto w = parse_wow_wakeup(e);
      EXPECT_TRUE(w.has_value());
      if (w) out.push_back(*w);
    }
    return out;
  }
};

}  // namespace

// Enable ORs the words into the vdev's set, disable clears them; the
// device's set is the OR of the vdevs'. Event 127 is bit 31 of word 3, and
// no event above 127 exists. A vdev id that names no vdev changes nothing.
TEST_F(WowWakeupE2E, WakeEventsAreTheOrOfTheVdevs) {
  Cmd(build_wow_wake_events(0, 1, {1u << 5, 0, 0, 0}));
  Cmd(build_wow_wake_events(1, 1, {1u << 5 | 1u << 7, 0, 0, 1u << 31}));
  EXPECT_TRUE(Enabled(5));
  EXPECT_TRUE(Enabled(7));
  EXPECT_TRUE(Enabled(127));
  EXPECT_FALSE(Enabled(126));
  EXPECT_FALSE(Enabled(128));
  EXPECT_FALSE(Enabled(0xffffffffu));
  RunOn(WLAN_THREAD_RT, [] {
    EXPECT_TRUE(_wow_is_vdev_evt_enabled(1, 127));
    EXPECT_FALSE(_wow_is_vdev_evt_enabled(0, 127));
  });
  Cmd(build_wow_wake_events(1, 0, {1u << 5, 0, 0, 1u << 31}));
  EXPECT_TRUE(Enabled(5)) << "vdev 0 still has it";
  EXPECT_TRUE(Enabled(7));
  EXPECT_FALSE(Enabled(127));
  for (uint32_t bad : {2u, 3u, 200u, 0xffffffffu}) {
    Cmd(build_wow_wake_events(bad, 1, {~0u, ~0u, ~0u, ~0u}));
    EXPECT_FALSE(Enabled(100)) << bad;
  }
}

// A data thread's 200-byte wake (pattern match, reason 9) is recorded as 148
// bytes with its full length and raises the host wake once; a second wake of
// the same suspend changes nothing. The wake-up event then carries reason 9,
// the packet-info record and the packet: 208 bytes without GTK records.
TEST_F(WowWakeupE2E, FirstWakeOfASuspendReachesTheHost) {
  ASSERT_NO_FATAL_FAILURE(Suspend());
  const uint32_t wakes_before = wmi->htc().wakeups;
  std::vector<uint8_t> pkt(200);
  for (size_t i = 0; i < pkt.size(); ++i) pkt[i] = static_cast<uint8_t>(i);
  RunOn(WLAN_THREAD_BE, [&] { _wow_wakeup_host_rx_frame(9, pkt.data(), (uint32_t)pkt.size()); });
  ASSERT_TRUE(sim::wait_idle());
  RunOn(WLAN_THREAD_BE, [&] { _wow_wakeup_host_rx_frame(10, pkt.data(), 20); });
  RunOn(WLAN_THREAD_RT, [] { _wow_wakeup_host(0, 3, 1); });
  ASSERT_TRUE(sim::wait_idle());
  wmi->pump();
  EXPECT_EQ(wakes_before + 1, wmi->htc().wakeups) << "one host wake signal";
  EXPECT_EQ(2u, HostState()) << "wake in progress";

  const std::vector<WowWakeup> ev = WakeupEvents();
  ASSERT_EQ(1u, ev.size());
  const WowWakeup& w = ev[0];
  EXPECT_EQ(9u, w.reason);
  EXPECT_EQ(0u, w.vdev);
  EXPECT_EQ(208u, w.wire_len);
  EXPECT_EQ(208u - 24u, w.len_field);
  ASSERT_TRUE(w.has_pkt_info);
  EXPECT_EQ(200u, w.pkt_info_len);
  EXPECT_EQ(152u, w.pkt_array_len);
  EXPECT_EQ(std::vector<uint8_t>(pkt.begin(), pkt.begin() + 148), w.packet);
  EXPECT_EQ(0u, w.gtk_records);
}

// Reasons with and without the packet-info record, and a wake-up indication
// without a firmware wake (reason 0xFFFFFFFF, vdev 0, nothing recorded).
TEST_F(WowWakeupE2E, WakeupEventRecordsTheReasonItsVdevAndWhetherAPacketCame) {
  struct Case {
    uint32_t reason, vdev, pkt_len;
    bool info;
    uint32_t wire_len;
  };
  const Case cases[] = {
      {6, 0, 10, true, 40 + 16 + 16},  // EAP identity request: packet info, 10 bytes padded to 12
      {7, 0, 10, false, 40 + 16},      // 4-way message 1: no packet info
      {8, 1, 0, false, 40},            // wake timer: no packet
      {10, 0, 1, true, 40 + 16 + 8},   // magic packet
      {11, 0, 4, false, 40 + 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    ASSERT_NO_FATAL_FAILURE(Suspend());
    std::vector<uint8_t> pkt(c.pkt_len, 0xab);
    if (c.pkt_len)
      RunOn(WLAN_THREAD_BE, [&] { _wow_wakeup_host_rx_frame(c.reason, pkt.data(), c.pkt_len); });
    else
      RunOn(WLAN_THREAD_RT, [&] { _wow_wakeup_host(0, c.reason, c.vdev); });
    ASSERT_TRUE(sim::wait_idle());
    const std::vector<WowWakeup> ev = WakeupEvents();
    ASSERT_EQ(1u, ev.size());
    EXPECT_EQ(c.reason, ev[0].reason);
    EXPECT_EQ(c.vdev, ev[0].vdev);
    EXPECT_EQ(c.info, ev[0].has_pkt_info);
    EXPECT_EQ(c.wire_len, ev[0].wire_len);
    EXPECT_EQ(c.wire_len - 24, ev[0].len_field);
    EXPECT_EQ(pkt, ev[0].packet);
  }
  ASSERT_NO_FATAL_FAILURE(Suspend());
  const std::vector<WowWakeup> ev = WakeupEvents();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(0xFFFFFFFFu, ev[0].reason);
  EXPECT_EQ(0u, ev[0].vdev);
  EXPECT_FALSE(ev[0].has_pkt_info);
  EXPECT_EQ(0u, ev[0].pkt_array_len);
  EXPECT_EQ(40u, ev[0].wire_len);
}

// Awake, a wake request does nothing: no record, no wake signal.
TEST_F(WowWakeupE2E, AwakeHostIsNotWoken) {
  const uint32_t wakes_before = wmi->htc().wakeups;
  RunOn(WLAN_THREAD_RT, [] { _wow_wakeup_host(0, 3, 0); });
  std::vector<uint8_t> pkt(20, 1);
  RunOn(WLAN_THREAD_BE, [&] { _wow_wakeup_host_rx_frame(9, pkt.data(), 20); });
  ASSERT_TRUE(sim::wait_idle());
  wmi->pump();
  EXPECT_EQ(wakes_before, wmi->htc().wakeups);
  EXPECT_EQ(0xffffffffu, wow_pdev_ctx_get()->wake_reason) << "nothing recorded";
  EXPECT_EQ(0u, HostState());
}
