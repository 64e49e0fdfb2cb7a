// Air time of a station and an access point that share one MAC on two
// channels, as the modelled air shows it.
#include <cstring>
#include <utility>
#include <vector>

#include "ieee80211/ieee80211_frame.h"
#include "e2e_wmi_fixture.h"
#include "core/sim_core.h"
#include "core/sim_intr.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_reset.h"
#include "hw/sim_mac_sched.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_vdev_resmgr.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_resmgr.h"
#include "wmi/wmi_host_bcn.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using namespace wmi_host;
namespace sched = sim::hw::mac::sched;

constexpr uint32_t kSta = 0, kAp = 1;
constexpr uint32_t kBiUs = 100 * 1024;
constexpr uint8_t kSubCfEnd = 14;
const ieee80211::Mac kBroadcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
ieee80211::Mac Mac(uint32_t id) { return {0x02, 0x03, 0x7f, 0x00, 0x00, (uint8_t)(0x10 + id)}; }

class OcsAir : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(wmi_host::kCfgVdevs, 3);
    ASSERT_TRUE(StartWmi(opt));
    sim::hw::mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  }
  void TearDown() override {
    sim::hw::mac::set_irq_handler(nullptr);
    E2EWmi::TearDown();
  }
  // Virtual time on in 1 ms steps for `ms` ms, the MAC model looking at
  // each step (the lower MAC's channel changes also let time run).
  static void Run(uint32_t ms) {
    const uint64_t end = Now() + (uint64_t)ms * 1000;
    while (Now() < end) {
      sim::clock_advance_us(1000);
      sim::hw::mac::time_poll();
      ASSERT_TRUE(sim::wait_idle());
    }
  }
  static uint64_t Now() { return sim::clock_ticks() * 5 / 96; }  // 19.2 ticks a microsecond
  static VdevStart StartOn(uint32_t mhz) {
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = mhz;
    return s;
  }
  void UpStation(uint32_t id, uint32_t mhz) {
    const uint8_t m[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, (uint8_t)(0x10 + id)};
    Cmd(build_vdev_create(id, kVdevSta, 0, m));
    Cmd(build_vdev_start(id, StartOn(mhz)));
    const uint8_t bssid[6] = {0x02, 0x09, 0x00, 0x00, 0x00, (uint8_t)(0x20 + id)};
    Cmd(build_peer_create(id, bssid, 0));
    ASSERT_NE(nullptr, vdev(id)->bss_peer);
    Cmd(build_vdev_up(id, 1, bssid));
    ASSERT_TRUE(vdev(id)->state_flags & WLAN_VDEV_ST_UP);
  }
  void UpAp(uint32_t id, uint32_t mhz) {
    const uint8_t m[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, (uint8_t)(0x10 + id)};
    Cmd(build_vdev_create(id, kVdevAp, 0, m));
    for (const auto& c : ap_beacon_offload_cmds(id, m)) Cmd(c);
    Cmd(build_vdev_start(id, StartOn(mhz)));
    Cmd(build_vdev_up(id, 0, m));
    ASSERT_TRUE(vdev(id)->state_flags & WLAN_VDEV_ST_UP);
  }
};

// A PPDU the device sent, decoded: when, on which channel, at which TSF
// of slot 0 (the station's), and the frame.
struct Sent {
  uint64_t at = 0;
  uint32_t mhz = 0;
  uint64_t tsf = 0;
  ieee80211::Frame f;
};
std::vector<Sent> SentOnMac0() {
  std::vector<Sent> out;
  for (const auto& p : sched::ppdus(0)) {
    if (!p.radio.transmitted) continue;
    for (const auto& m : p.mpdus)
      if (auto f = ieee80211::decode(m.frame)) out.push_back({p.radio.start_us, p.radio.freq_mhz, p.radio.tsf, *f});
  }
  return out;
}
bool IsCts(const ieee80211::Frame& f) { return f.is(ieee80211::Type::Ctrl, ieee80211::kSubCts); }
bool IsCfEnd(const ieee80211::Frame& f) { return f.is(ieee80211::Type::Ctrl, kSubCfEnd); }
bool IsBeacon(const ieee80211::Frame& f) { return f.is(ieee80211::Type::Mgmt, ieee80211::kSubBeacon); }

// A station on 5180 MHz and an access point on 2412 MHz on the one MAC:
// the MAC leaves the station's channel for each of the access point's
// beacon windows (23552 us every 51200 us, placed 20480 us after the
// station's TBTT) and comes back for the station's. Each leave is
// announced by the station's CTS-to-self (30000 us, to itself) on 5180,
// each return ends the reservation with a CF-End on 5180; the beacons go
// out on 2412, one per TBTT; no station TBTT falls in a stretch away.
TEST_F(OcsAir, StationAndAccessPointTakeTurnsOnOneMac) {
  UpStation(kSta, 5180);
  UpAp(kAp, 2412);
  Run(1600);  // both starts' critical stretches end
  sched::clear_ppdus(0);
  constexpr uint32_t kBis = 10;
  Run(kBis * kBiUs / 1000);
  const std::vector<Sent> sent = SentOnMac0();
  ASSERT_FALSE(sent.empty());

  uint32_t ctss = 0, cfends = 0, beacons = 0, nulls_pm = 0, nulls_awake = 0;
  bool away = false;           // between a CTS-to-self and the next CF-End
  uint64_t left_at = 0, left_tsf = 0, last_beacon = 0;
  for (const Sent& s : sent) {
    SCOPED_TRACE(testing::Message() << "at " << s.at << ": " << ieee80211::describe(s.f));
    if (IsCts(s.f)) {
      EXPECT_FALSE(away) << "a CTS-to-self while away";
      EXPECT_EQ(5180u, s.mhz);
      EXPECT_EQ(30000u, s.f.duration_id);
      ASSERT_EQ(1u, s.f.addrs.size());
      EXPECT_EQ(Mac(kSta), s.f.addrs[0]) << "to the station itself";
      away = true;
      left_at = s.at;
      left_tsf = s.tsf;
      ++ctss;
    } else if (IsCfEnd(s.f)) {
      if (cfends || ctss) {
        EXPECT_TRUE(away) << "a CF-End without a leave before it";
      }
      EXPECT_EQ(5180u, s.mhz);
      EXPECT_EQ(0u, s.f.duration_id);
      ASSERT_EQ(2u, s.f.addrs.size());
      EXPECT_EQ(kBroadcast, s.f.addrs[0]);
      EXPECT_EQ(Mac(kSta), s.f.addrs[1]) << "the station's BSSID field";
      if (away) {
        EXPECT_GE(s.at - left_at, 23552u) << "away for at least the beacon window";
        // No station TBTT (a multiple of its interval on its TSF) while away.
        EXPECT_EQ(left_tsf / kBiUs, s.tsf / kBiUs) << "away over a station TBTT";
      }
      away = false;
      ++cfends;
    } else if (IsBeacon(s.f)) {
      EXPECT_TRUE(away) << "a beacon while the MAC serves the station";
      EXPECT_EQ(2412u, s.mhz);
      ASSERT_GE(s.f.addrs.size(), 2u);
      EXPECT_EQ(Mac(kAp), s.f.addrs[1]);
      if (beacons) {
        EXPECT_NEAR((double)kBiUs, (double)(s.at - last_beacon), 1000.0) << "one beacon per TBTT";
      }
      last_beacon = s.at;
      ++beacons;
    } else if (s.f.is(ieee80211::Type::Data, ieee80211::kSubNull)) {
      // The station's power save tells its access point around each leave:
      // asleep (PM bit) before, awake after; always on its own channel.
      EXPECT_EQ(5180u, s.mhz);
      EXPECT_TRUE(s.f.to_ds);
      ++(s.f.pwr_mgt ? nulls_pm : nulls_awake);
    } else {
      ADD_FAILURE() << "an unexpected frame";
    }
  }
  EXPECT_NEAR(nulls_pm, nulls_awake, 1.0) << "each sleep announcement has its wake-up";
  // Two leaves per station interval (the beacon windows' period 51200 us).
  EXPECT_NEAR(2.0 * kBis, ctss, 1.0);
  EXPECT_NEAR(ctss, cfends, 1.0);
  EXPECT_NEAR(kBis, beacons, 1.0);
  ExpectClean();
}

// The dynamic scheduler of a MAC that serves two stations, on 5180 and
// 2412 MHz (an access point of subtype 0 asks for a latency of its channel,
// which keeps the dynamic scheduler off), with the medium 90 % busy on
// 5180 and 30 % on 2412, all of it the station's own transmissions: every
// 2048 ms it moves 8 points of quota toward the busier channel, 50/50 ->
// 58/42 -> 66/34 -> 70/30, and stays at 70/30.
TEST_F(OcsAir, DynamicSchedulerMovesTheQuotaTowardTheBusierChannel) {
  sim::hw::mac::set_channel_busy(0, 5180, 900);
  sim::hw::mac::set_channel_busy(0, 2412, 300);
  sim::hw::mac::set_channel_own_traffic(0, 5180, 900, 0);
  sim::hw::mac::set_channel_own_traffic(0, 2412, 300, 0);
  UpStation(0, 5180);
  UpStation(1, 2412);
  auto quotas = [] {
    resmgr_ch_param ch[2] = {};
    uint32_t q5 = 0, q2 = 0;
    const uint32_t n = wlan_dev_get_ch_param(g_wlan_dev, 0, ch, 0);
    for (uint32_t i = 0; i < n; ++i) (ch[i].chan == 5180 ? q5 : q2) = ch[i].value;
    return std::make_pair(q5, q2);
  };
  std::vector<std::pair<uint32_t, uint32_t>> seen = {quotas()};
  const uint64_t end = Now() + 5 * 2048 * 1000ull;
  while (Now() < end) {
    Run(1);
    if (quotas() != seen.back()) seen.push_back(quotas());
  }
  using Q = std::pair<uint32_t, uint32_t>;
  EXPECT_EQ((std::vector<Q>{{50, 50}, {58, 42}, {66, 34}, {70, 30}}), seen);
  ExpectClean();
}

// Time the MAC spent on each of two channels, from the air: a stay on a
// channel runs from its CF-End (the return) to its CTS-to-self (the leave).
std::pair<uint64_t, uint64_t> Stays(const std::vector<Sent>& sent, uint32_t a, uint32_t b) {
  uint64_t on[2] = {0, 0}, since = 0;
  uint32_t where = 0;
  for (const Sent& s : sent) {
    if (IsCfEnd(s.f)) {
      where = s.mhz;
      since = s.at;
    } else if (IsCts(s.f) && where == s.mhz && since) {
      on[s.mhz == a ? 0 : s.mhz == b ? 1 : 0] += s.at - since;
      since = 0;
    }
  }
  return {on[0], on[1]};
}

// Two stations on one MAC, on 5180 and 2412 MHz, with the dynamic
// scheduler off (WMI 0x21001): their background stretches share the MAC by
// the channels' quotas. Over 10 s the air shows the MAC on 5180 for half
// the time it spends on either channel, and for 70 % of it after WMI
// 0x21002 sets 70/30 (within 5 points: the timed home windows and the
// switches are not shared by quota).
TEST_F(OcsAir, SharesFollowTheQuotas) {
  UpStation(0, 5180);
  UpStation(1, 2412);
  Run(1600);
  Cmd(build_resmgr_dyn_sch_enable(0, 0));
  const struct {
    uint32_t q5180;
  } kSteps[] = {{50}, {70}};
  for (const auto& step : kSteps) {
    SCOPED_TRACE(testing::Message() << "quota of 5180: " << step.q5180);
    if (step.q5180 != 50) {
      Cmd(build_resmgr_chan_time_quota({{5180, step.q5180}, {2412, 100 - step.q5180}}));
      Run(200);  // the schedule takes the new quotas
    }
    sched::clear_ppdus(0);
    Run(10000);
    const auto on = Stays(SentOnMac0(), 5180, 2412);
    ASSERT_GT(on.first + on.second, 0u);
    EXPECT_NEAR((double)step.q5180, 100.0 * (double)on.first / (double)(on.first + on.second), 5.0);
  }
  ExpectClean();
}

}  // namespace
}  // namespace e2e
