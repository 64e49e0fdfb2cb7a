// D0 wake-on-WLAN: the host switches the mode with 0x1300a; while it is on
// with at most one active vdev, the offload manager's WMI hook 1 keeps the
// firmware notifications (0x4005) and debug messages (0x1d011) from the
// host, and beacons and probe responses (0x7001) while an access point is
// active. The host stays awake: whatever the filter passes reaches it over
// HTC although the link was suspended. Disable answers with 0x13002.
// Enable while on and disable while off change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_intr.h"
#include "e2e_data_steps.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_mac.h"
#include "ieee80211/air_peer.h"
#include "wlan/offload/wlan_mgmt_rx_host.h"
#include "wmi/wmi_host_mgmt.h"
#include "hostif/wmi/wmi_svc.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/wlan_d0wow.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_vdev.h"
#include "wmi/wmi_host_wow.h"

using namespace e2e;
using namespace wmi_host;

namespace {

constexpr uint8_t kMac0[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x60};
constexpr uint8_t kMac1[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x61};
constexpr uint8_t kBssid[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x62};

class D0WowE2E : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 2);
    opt.services = {{0x300, 4, 0x8}};
    ASSERT_TRUE(StartWmi(opt));
    // The receive rings run once the host gives HTT its ring.
    const uint8_t ep = wmi->endpoint_of(0x300);
    ASSERT_NE(0xff, ep);
    ASSERT_EQ("", steps::host_rx_ring(*wmi, ep, 64, 48, true, 2048));
    sim::hw::mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
    // The host's wish for management frames, as the receive tests set it.
    RunOn(WLAN_THREAD_RT, [] { wlan_mgmt_rx_set_fwd_to_host(WLAN_MGMT_RX_DEVICE, 1); });
  }
  void TearDown() override {
    sim::hw::mac::set_irq_handler(nullptr);
    E2EWmi::TearDown();
  }
  // A beacon of the scripted access point on the air of MAC 0; the frames
  // of 0x7001 the host then got.
  std::vector<std::vector<uint8_t>> BeaconToHost() {
    host::air::Addr bssid;
    std::memcpy(bssid.data(), kBssid, 6);
    const std::vector<uint8_t> b = host::air::beacon(bssid, 0, 1, false);
    host::air::Peer ap;
    EXPECT_TRUE(ap.send(b));
    EXPECT_TRUE(sim::wait_idle());
    wmi->pump();
    std::vector<std::vector<uint8_t>> out;
    for (const Event& e : wmi->take_events()) {
      if (e.id != wmi_host::WMI_MGMT_RX_EVENTID) continue;
      EXPECT_TRUE(e.ok) << e.error;
      if (auto m = parse_mgmt_rx(e)) out.push_back(m->frame);
    }
    for (const auto& f : out) EXPECT_EQ(0, std::memcmp(b.data(), f.data(), std::min(b.size(), f.size())));
    return out;
  }
  // An event sent by the firmware on "WLAN RT" as its modules send theirs
  // (through the offload manager's hooks): `id` with one fixed TLV of
  // `tag` and `len` zero bytes. How many of that id the host then got.
  size_t EventToHost(uint32_t id, uint32_t tag, uint32_t len) {
    RunOn(WLAN_THREAD_RT, [=] {
      wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_SMALL, 4 + len);
      ASSERT_NE(nullptr, ev);
      const uint32_t hdr = tag << 16 | len;
      std::memcpy(wmi_event_payload(ev), &hdr, 4);
      std::memset(wmi_event_payload(ev) + 4, 0, len);
      (void)wmi_event_send_or_free(ev, id, 4 + len);
    });
    wmi->pump();
    size_t n = 0;
    for (const Event& e : wmi->take_events()) n += e.id == id ? 1 : 0;
    return n;
  }
  // The firmware notification (tag 230, 20 bytes), which the filter
  // absorbs, and a vdev-stopped event (tag 41, 4 bytes), which it passes.
  size_t NotifyToHost() { return EventToHost(0x4005, 230, 20); }
  size_t StoppedToHost() { return EventToHost(0x5002, 41, 4); }
  void Up(uint32_t id, uint32_t type, const uint8_t* mac) {
    Cmd(build_vdev_create(id, type, 0, mac));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 2412;
    Cmd(build_vdev_start(id, s));
    if (type == kVdevSta) {
      RunOn(WLAN_THREAD_RT, [id] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(id), kBssid, WLAN_PEER_TYPE_BSS)); });
      Cmd(build_vdev_up(id, 1, kBssid));
    } else {
      Cmd(build_vdev_up(id, 0, mac));
    }
    ASSERT_TRUE(vdev(id)->state_flags & WLAN_VDEV_ST_UP);
  }
  // The offload manager's verdict on an event (1 absorbed, 0 sent); for
  // 0x7001 the payload carries frame-control byte `fc0` at offset 76.
  static int Dispatch(uint32_t id, uint8_t fc0 = 0) {
    int r = -1;
    RunOn(WLAN_THREAD_RT, [&] {
      wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, 80);
      ASSERT_NE(nullptr, ev);
      wmi_event_payload(ev)[76] = fc0;
      r = _offldmgr_wmi_hooks_dispatch(id, ev, 80);
      _WMI_FreeEvent(ev);
    });
    return r;
  }
  size_t DisableAcks(const std::vector<Event>& ev) {
    size_t n = 0;
    for (const Event& e : ev) n += is_d0_wow_disable_ack(e) ? 1 : 0;
    return n;
  }
};

}  // namespace

TEST_F(D0WowE2E, OneStationFiltersNotificationsButNotBeacons) {
  Up(0, kVdevSta, kMac0);
  Cmd(build_d0_wow(1));
  ASSERT_TRUE(wlan_d0wow_is_on());
  ASSERT_TRUE(wlan_d0wow_hook_in());
  EXPECT_EQ(1u, wmi->htc().suspend_completes);
  struct Case {
    uint32_t id;
    uint8_t fc0;
    int verdict;
  } const cases[] = {
      {0x4005, 0, 1}, {0x1d011, 0, 1}, {0x7001, 0x80, 0}, {0x7001, 0x50, 0}, {0x5002, 0, 0}, {0x7001, 0xd0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.verdict, Dispatch(c.id, c.fc0)) << std::hex << c.id << " " << (int)c.fc0;

  // Through HTC to the host, with the link suspended for D0: the access
  // point's beacon arrives, the notification does not; the link is back.
  EXPECT_EQ(1u, BeaconToHost().size()) << "beacon lost while D0-WoW is on";
  EXPECT_EQ(0u, NotifyToHost());
  EXPECT_EQ(1u, StoppedToHost()) << "an event the filter passes";

  // Enable again: nothing changes.
  Cmd(build_d0_wow(1));
  EXPECT_TRUE(wlan_d0wow_is_on());
  EXPECT_EQ(1u, wmi->htc().suspend_completes);

  const std::vector<Event> ev = Cmd(build_d0_wow(0));
  EXPECT_EQ(1u, DisableAcks(ev)) << "disable is answered once the link is back";
  EXPECT_FALSE(wlan_d0wow_is_on());
  EXPECT_FALSE(wlan_d0wow_hook_in());
  EXPECT_EQ(0, Dispatch(0x4005));
  EXPECT_EQ(1u, NotifyToHost());
  // Disable while off: answered, nothing else.
  EXPECT_EQ(1u, DisableAcks(Cmd(build_d0_wow(0))));
  EXPECT_FALSE(wlan_d0wow_is_on());
}

TEST_F(D0WowE2E, AccessPointBeaconsAreFilteredAndTwoVdevsFilterNothing) {
  Up(0, kVdevAp, kMac0);
  Cmd(build_d0_wow(1));
  ASSERT_TRUE(wlan_d0wow_hook_in());
  EXPECT_EQ(1, Dispatch(0x7001, 0x80));
  EXPECT_EQ(1, Dispatch(0x7001, 0x50));
  EXPECT_EQ(0, Dispatch(0x7001, 0x40));
  EXPECT_TRUE(BeaconToHost().empty()) << "an access point is active: beacons are absorbed";
  EXPECT_EQ(1u, StoppedToHost());
  EXPECT_EQ(1u, DisableAcks(Cmd(build_d0_wow(0))));
  EXPECT_EQ(1u, BeaconToHost().size()) << "D0-WoW off: the beacon goes up";

  Up(1, kVdevSta, kMac1);
  Cmd(build_d0_wow(1));
  EXPECT_TRUE(wlan_d0wow_is_on());
  EXPECT_FALSE(wlan_d0wow_hook_in());
  EXPECT_EQ(0, Dispatch(0x4005));
  EXPECT_EQ(1u, NotifyToHost()) << "two active vdevs: nothing is filtered";
  EXPECT_EQ(1u, DisableAcks(Cmd(build_d0_wow(0))));
}
