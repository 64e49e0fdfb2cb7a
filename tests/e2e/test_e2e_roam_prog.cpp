// The progressive roam-scan threshold end to end: a station on AP1
// (5180 MHz) configured by the host model with 0xb002's progressive-scan
// pair (40, 42): the threshold starts at 42 and falls by 2 x 236/1024 after
// 2412 MHz. AP1's RSSI falls below the roam threshold (20) and the roam
// scan of the learned channels (2412, 2437 and 5180 MHz) starts; AP2
// (2412 MHz, same SSID) is heard during it. At 60 (above 42) AP2 ends the
// scan once its first channel is finished and the handoff authenticates
// with it; at 30 (never above the floor 40) the scan visits every channel,
// as it does without the pair.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "e2e_roam_air.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/air_peer.h"
#include "ieee80211/ieee80211_frame.h"
#include "core/sim_core.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "tests/support/offldmgr_rx.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_vdev.h"
#include "whal/whal_beacon.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_brssi_mon.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/roam/wlan_roam.h"
#include "wmi/wmi_host_roam_cfg.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;
namespace sched = sim::hw::mac::sched;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSta = 0;
constexpr uint32_t kCtrlParam = 58;
const uint8_t kStaMac[6] = {0x02, 0x5e, 0x00, 0x00, 0x00, 0x07};
const uint8_t kAp1[6] = {0x02, 0xa1, 0x00, 0x00, 0x00, 0x07};
const uint8_t kAp2[6] = {0x02, 0xa2, 0x00, 0x00, 0x00, 0x07};
constexpr uint16_t kAp1Mhz = 5180, kAp2Mhz = 2412, kOtherMhz = 2437;
constexpr uint32_t kThresh = 20, kHyst = 3;

struct Case {
  const char* name;
  bool prog;          // the host sends the pair (40, 42)
  uint32_t ap2_rssi;  // AP2 as heard during the scan
  bool ends_early;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RoamProgScan : public E2EWmi, public ::testing::WithParamInterface<Case> {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(StartWmi(host::wmi::BringupOptions{}));
    (void)Cmd(build_scan_chan_list({{kAp2Mhz}, {kOtherMhz}, {kAp1Mhz}}));
    (void)Cmd(build_vdev_create(kSta, kVdevSta, 0, kStaMac));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = kAp1Mhz;
    (void)Cmd(build_vdev_start(kSta, s));
    RunOn(WLAN_THREAD_RT, [] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(kSta), kAp1, WLAN_PEER_TYPE_BSS)); });
    (void)Cmd(build_vdev_up(kSta, 1, kAp1));
    ASSERT_NE(nullptr, r());
    (void)Cmd(build_vdev_set_param(kSta, kCtrlParam, 1));
    RoamRssiThresh t;
    t.thresh = kThresh;
    t.hyst = kHyst;
    if (GetParam().prog) t.prog_scan = std::array<uint32_t, 2>{40, 42};
    (void)Cmd(build_roam_rssi_thresh(kSta, t));
    (void)Cmd(build_roam_scan_period(kSta, 10000, 3000, 0, 0, 0, 0));
    (void)Cmd(build_roam_rssi_change(kSta, 0, 0));
    RoamApProfile p;
    p.ssid = {'n', 'e', 't'};
    p.rssi_margin = 3;
    // Weighted score: RSSI weight 20; best -55, good -70, bad -80 dBm;
    // percents 80 and 30; buckets 5 and 4 dB.
    p.score = {0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, (uint16_t)-55, (uint16_t)-70, (uint16_t)-80, 80, 30, 5, 4};
    (void)Cmd(build_roam_ap_profile(kSta, p));
    (void)Cmd(build_roam_chan_list(kSta, 3, 3, {kAp2Mhz, kOtherMhz, kAp1Mhz}));
    RoamScanMode m;
    m.mode = 2 | 4;  // RSSI change, handoff offload
    // Template: active dwell 20 ms, passive 50 ms, rest 50/50 ms, maximum
    // scan time 5 s; one probe request per channel (word 21).
    m.scan_words = {0, 0, 0, 0, 0, 20, 50, 50, 50, 0, 0, 0, 5000, 0};
    m.scan_words.resize(21, 0);
    m.scan_words[20] = 1;
    m.ho = true;
    (void)Cmd(build_roam_scan_mode(kSta, m));
    ASSERT_TRUE(r()->ctrl & WLAN_ROAM_CTRL_STARTED);
    RunOn(WLAN_THREAD_RT, [] { SetMacRssi(50); });
    Advance(1100);
  }
  static wlan_roam_vdev* r() { return vdev(kSta)->roam_ctx; }
  static void SetMacRssi(uint32_t rssi) {
    wal_vdev* wv = vdev(kSta)->wal;
    whalSetBRssi(wal_vdev_get_pdev(wv)->mac_ctx, wv->hw_slot, rssi);
    wv->saved_bcn_rssi = rssi;
    vdev(kSta)->misc.brssi->bcn_rssi = rssi;
  }
  static void Advance(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      sim::clock_advance_us(1000);
      ASSERT_TRUE(sim::wait_idle());
    }
  }
  static void Ap1Rssi(uint32_t rssi) {
    RunOn(WLAN_THREAD_RT, [=] {
      SetMacRssi(rssi);
      wal_pdev_event ev = {};
      zn_wal_vdev_deliver_event(vdev(kSta)->wal, &ev, WAL_VDEV_EVT_BRSSI_LOW);
    });
  }
  static uint32_t HearAp2(uint32_t rssi) {
    static Bytes f;
    f.assign(24 + 12, 0);
    f[0] = 0x80;
    std::memset(&f[4], 0xff, 6);
    std::memcpy(&f[10], kAp2, 6);
    std::memcpy(&f[16], kAp2, 6);
    f[24 + 8] = 100;
    f[24 + 10] = 0x01;
    for (uint8_t b : std::initializer_list<uint8_t>{0, 3, 'n', 'e', 't', 1, 4, 0x82, 0x84, 0x8b, 0x96, 3, 1, 1}) f.push_back(b);
    sched::air_send_peer(0, f, host::air::on_air(host::air::describe(f)));
    uint32_t v = 0;
    RunOn(WLAN_THREAD_RT, [&] { v = test_offldmgr_rx_mgmt(f.data(), (uint32_t)f.size(), kAp2Mhz, rssi); });
    return v;
  }
  static bool Scanning() { return (r()->scan_status & WLAN_ROAM_SS_RUNNING) != 0; }
  // The scan scheduler's channel-finished events of the roam scans
  // (requester 5), in order: their frequencies.
  static std::vector<uint32_t>& finished() {
    static std::vector<uint32_t> v;
    return v;
  }
  static std::vector<uint32_t> Finished() {
    std::vector<uint32_t> out;
    RunOn(WLAN_THREAD_RT, [&] { out = finished(); });
    return out;
  }
  static void OnScanEvent(wlan_scan_sch_ctxt*, wlan_scan_event* ev, void*, uint32_t) {
    if (ev->requester == 5 && ev->type == WLAN_SCAN_EVT_FOREIGN_CHANNEL_EXIT) finished().push_back(ev->chan_freq);
  }
  void WatchScanEvents() {
    RunOn(WLAN_THREAD_RT, [] {
      finished().clear();
      ASSERT_EQ(0, _wlan_scan_sch_register_event_handler(g_wlan_dev->scan_sch, OnScanEvent, nullptr));
    });
  }
};

TEST_P(RoamProgScan, StrongCandidateEndsTheScanAfterItsFirstChannel) {
  const Case& k = GetParam();
  EXPECT_EQ(k.prog ? 1u : 0u, (uint32_t)r()->prog.configured);
  WatchScanEvents();
  Ap1Rssi(22);  // ACTIVE_SCAN
  Ap1Rssi(15);  // ACTIVE_ROAM: the scan that may roam replaces it
  ASSERT_TRUE(Scanning());
  ASSERT_TRUE(r()->scan_status & WLAN_ROAM_SS_MAY_ROAM) << "ACTIVE_ROAM";
  for (uint32_t ms = 0; ms < 2000 && !(r()->scan_status & WLAN_ROAM_SS_REG6); ++ms) Advance(1);
  ASSERT_TRUE(r()->scan_status & WLAN_ROAM_SS_REG6);
  EXPECT_EQ(1u, HearAp2(k.ap2_rssi));
  ASSERT_TRUE(r()->ctrl & WLAN_ROAM_CTRL_CND_SAVED);
  for (uint32_t ms = 0; ms < 6000 && Scanning(); ++ms) Advance(1);
  ASSERT_FALSE(Scanning());
  const std::vector<uint32_t> done = Finished();
  if (k.ends_early) {
    EXPECT_EQ(std::vector<uint32_t>{kAp2Mhz}, done) << "one channel, then the scan ends";
    EXPECT_EQ(43008u - 472u, r()->prog.cur) << "42 x 1024 less 2 x 236 after 2412 MHz";
  } else {
    EXPECT_EQ(3u, std::set<uint32_t>(done.begin(), done.end()).size()) << "every channel of the list";
    if (k.prog && done.size() == 3) {
      EXPECT_EQ(43008u - 472u - 472u - 22u, r()->prog.cur) << "2412 and 2437 MHz 472/1024 each, 5180 MHz 22/1024";
    }
  }
  // Either way the saved candidate is handed over.
  for (uint32_t ms = 0; ms < 200 && roam_air::FramesTo(kAp2, 0xb).empty(); ++ms) Advance(1);
  EXPECT_EQ(1u, roam_air::FramesTo(kAp2, 0xb).size()) << "the handoff authenticates with AP2";
}

INSTANTIATE_TEST_SUITE_P(Cases, RoamProgScan,
                         ::testing::Values(Case{"Strong", true, 60, true}, Case{"BelowFloor", true, 30, false},
                                           Case{"NoPair", false, 60, false}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace e2e
