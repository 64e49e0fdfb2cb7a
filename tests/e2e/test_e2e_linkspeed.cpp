// The link-speed estimate on a booted firmware: P2P clients brought up by
// the host over WMI take part; their BSS peers' lower-MAC counters are
// written by the test (their writer is the data path), the MAC cycle
// counter through the register window, time virtual.
#include <cstring>

#include "e2e_wmi_fixture.h"
#include "hw/sim_hw.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "whal/whal_reset.h"
#include "wlan/device/wlan_estimate_linkspeed.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;

constexpr uint8_t kGo[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x10};
constexpr uint8_t kGo2[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x11};
constexpr uint32_t kP2pClient = 2;

class LinkSpeed : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    wmi = std::make_unique<host::wmi::WmiBringup>(Client());
    ASSERT_EQ("", wmi->boot());
    (void)wmi->take_events();
    m = wlan_est_linkspeed_module_get();
    ASSERT_NE(nullptr, m);
  }
  // A P2P client in slot `id` up on `mhz` with group owner `go`.
  void ClientUp(uint32_t id, uint32_t mhz, const uint8_t* go) {
    const uint8_t mac[6] = {0x02, 0x0a, 0, 0, 0x10, (uint8_t)id};
    (void)Cmd(build_vdev_create(id, kVdevSta, kP2pClient, mac));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = mhz;
    (void)Cmd(build_vdev_start(id, s));
    (void)Cmd(build_peer_create(id, go, 0));
    (void)Cmd(build_vdev_up(id, 1, go));
    ASSERT_TRUE(vdev(id)->state_flags & WLAN_VDEV_ST_UP);
  }
  static wlan_peer* Peer(uint32_t id, const uint8_t* mac) { return wlan_vdev_find_peer(vdev(id), mac); }
  // The BSS peer's transmitted bytes (word 0) and time counter (word 1).
  static void Counters(wlan_peer* p, uint32_t bytes, uint32_t time) {
    ASSERT_TRUE(p && p->wal && p->wal->stats);
    auto* b = static_cast<uint8_t*>(p->wal->stats);
    std::memcpy(b, &bytes, 4);
    std::memcpy(b + 4, &time, 4);
  }
  // The home-channel entry of `mhz` (a new channel takes the last free entry).
  static wlan_est_linkspeed_home_chan* Entry(wlan_est_linkspeed_mac_rec& r, uint16_t mhz) {
    for (auto& e : r.chan)
      if (e.mhz == mhz) return &e;
    return nullptr;
  }
  static bool Armed(const wlan_est_linkspeed_module* m) { return m->timer.timer.next != CMNOS_TIMER_NOT_ARMED; }
  wlan_est_linkspeed_module* m = nullptr;
};

TEST_F(LinkSpeed, OneMbitThenDecaysToEightSeventyFive) {
  ClientUp(0, 2412, kGo);
  wlan_peer* p = Peer(0, kGo);
  Counters(p, 12500, 1000);
  RunOn(WLAN_THREAD_RT, [p] { wlan_est_linkspeed_update_peer(p, 1000, 102400); });
  // 12500 x 8 x 2000 / (1000 x 102400) = 1 Mbit/s (truncated), stored whole.
  EXPECT_EQ(1000u, p->ls_estimate_kbps);
  RunOn(WLAN_THREAD_RT, [p] { wlan_est_linkspeed_update_peer(p, 1000, 102400); });  // nothing sent
  EXPECT_EQ(875u, p->ls_estimate_kbps);
  ExpectClean();
}

TEST_F(LinkSpeed, FreeTimeNeverGoesNegative) {
  ClientUp(0, 2412, kGo);
  wlan_est_linkspeed_mac_rec& r = m->mac[0];
  wlan_est_linkspeed_home_chan* e = Entry(r, 2412);
  ASSERT_NE(nullptr, e);
  r.cur_mhz = 2412;
  // The MAC clock the reset programs (120 MHz), in the configuration shadow.
  if (!g_whal_reset_shadow[0].clock_mhz) g_whal_reset_shadow[0].clock_mhz = 120;
  const uint32_t rate = g_whal_reset_shadow[0].clock_mhz;
  struct Case {
    uint32_t elapsed, counted_us, free_added;
  } cases[] = {{1000, 400, 600}, {1000, 1000, 0}, {1000, 5000, 0}};
  for (const Case& c : cases) {
    e->free_us = 0;
    r.base_time = 1000000;
    uint32_t count = 0;
    wal_pdev_get_mib_cycle_counts(g_wlan_dev->wal_devs[0], &count, nullptr, nullptr, nullptr, nullptr);
    r.base_count = count - c.counted_us * rate;  // the counter ran `counted_us` since the baseline
    wlan_est_linkspeed_account_chan(&r, g_wlan_dev->wal_devs[0], 0, 1000000 + c.elapsed);
    EXPECT_EQ(c.free_added, e->free_us) << c.elapsed << " " << c.counted_us;
  }
  ExpectClean();
}

TEST_F(LinkSpeed, HomeChannelsAreSharedAndAThirdIsNotTracked) {
  ClientUp(0, 2412, kGo);
  EXPECT_EQ(1u, m->macs & 1u);
  EXPECT_TRUE(Armed(m));
  ClientUp(1, 2412, kGo2);
  wlan_est_linkspeed_mac_rec& r = m->mac[0];
  EXPECT_EQ(0x3u, r.vdevs);
  wlan_est_linkspeed_home_chan* shared = Entry(r, 2412);
  ASSERT_NE(nullptr, shared);
  EXPECT_EQ(2, shared->ref_count);
  wlan_est_linkspeed_home_chan e[2] = {{1, 0, 5180, 0}, {1, 0, 2437, 0}};
  RunOn(WLAN_THREAD_RT, [&] { wlan_est_linkspeed_indicate_home_chan_update(e, 5745, 1); });
  EXPECT_TRUE(sim::diag_contains("no home-channel entry for 5745 MHz"));
  EXPECT_EQ(5180, e[0].mhz);
  EXPECT_EQ(2437, e[1].mhz);

  (void)Cmd(build_vdev_stop(0));
  EXPECT_EQ(0x2u, r.vdevs);
  EXPECT_EQ(1, shared->ref_count);
  (void)Cmd(build_vdev_stop(1));
  EXPECT_EQ(0u, r.vdevs);
  EXPECT_EQ(0, shared->mhz);
  EXPECT_EQ(0u, m->macs);
  EXPECT_FALSE(Armed(m));
  ExpectClean();
}

TEST_F(LinkSpeed, RunsEveryPeriodAndAMacDownStopsItsAccounting) {
  ClientUp(0, 2412, kGo);
  wlan_peer* p = Peer(0, kGo);
  wal_pdev* pdev = g_wlan_dev->wal_devs[0];
  // The MAC's channel as the lower MAC's change reports it.
  RunOn(WLAN_THREAD_RT, [pdev] {
    wal_pdev_event ev{};
    ev.type = WAL_PDEV_EVT_CHAN_CHANGE;
    wal_chan_change_event ce{0, 2412};
    std::memcpy(ev.data, &ce, sizeof ce);
    wlan_est_linkspeed_wal_pdev_evt_handler(pdev, &ev, (void*)0);
  });
  EXPECT_EQ(2412, m->mac[0].cur_mhz);
  Counters(p, 50000, 20000);
  sim::clock_advance_us(WLAN_EST_LINKSPEED_PERIOD_US);
  wmi->pump();
  EXPECT_NE(0u, p->ls_estimate_kbps);
  EXPECT_EQ(50000u, p->ls_last_bytes);
  EXPECT_EQ(20000u, p->ls_last_time);

  RunOn(WLAN_THREAD_RT, [pdev] { wal_phy_dev_set_power_state(pdev, WAL_POWER_STATE_AWAKE); });
  RunOn(WLAN_THREAD_RT, [pdev] { wal_phy_dev_set_power_state(pdev, WAL_POWER_STATE_SLEEP); });
  EXPECT_EQ(0u, m->macs);
  EXPECT_FALSE(Armed(m));
  Counters(p, 90000, 30000);
  sim::clock_advance_us(3 * WLAN_EST_LINKSPEED_PERIOD_US);
  wmi->pump();
  EXPECT_EQ(50000u, p->ls_last_bytes);  // no run while down
  RunOn(WLAN_THREAD_RT, [pdev] { wal_phy_dev_set_power_state(pdev, WAL_POWER_STATE_AWAKE); });
  EXPECT_EQ(1u, m->macs);
  EXPECT_EQ(cmnos_get_time_us(), m->mac[0].base_time);  // a fresh baseline
  sim::clock_advance_us(WLAN_EST_LINKSPEED_PERIOD_US);
  wmi->pump();
  EXPECT_EQ(90000u, p->ls_last_bytes);
  ExpectClean();
}

}  // namespace
}  // namespace e2e
