// Roaming on the back of the host's own scans: a station on AP1 (5180 MHz,
// heard at 30, -66 dBm), configured by the host model with handoff offload
// and with band-specific thresholds that let roaming use host scans (the
// tenth requester bit, 0x400) while AP1 is at or below 40 (-56 dBm). A host
// scan hears AP2 (2437 MHz, same SSID, 60: -36 dBm); at the scan's end the
// handoff takes the station to AP2 with trigger reason 8, which the host
// reads in the roam statistics; without handoff offload the host hears of
// the better AP (roam event reason 1).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e_roam_air.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/air_peer.h"
#include "ieee80211/ieee80211_frame.h"
#include "core/sim_core.h"
#include "os/cmnos_time.h"
#include "tests/support/offldmgr_rx.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_vdev.h"
#include "whal/whal_beacon.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "wlan/device/wlan_brssi_mon.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/roam/wlan_roam.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_roam.h"
#include "wmi/wmi_host_roam_cfg.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;
namespace sched = sim::hw::mac::sched;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSta = 0;
constexpr uint32_t kCtrlParam = 58;
const uint8_t kStaMac[6] = {0x02, 0x5e, 0x00, 0x00, 0x00, 0x11};
const uint8_t kAp1[6] = {0x02, 0xa1, 0x00, 0x00, 0x00, 0x11};
const uint8_t kAp2[6] = {0x02, 0xa2, 0x00, 0x00, 0x00, 0x12};
constexpr uint16_t kAp1Mhz = 5180, kAp2Mhz = 2437;
constexpr uint32_t kThresh = 20, kHyst = 3;
// Bits 1-10 of the requester bitmap name requesters 29, 50, 5, 27, 49, 46,
// 18, 18, 34 and 16 (the host's scans).
constexpr uint32_t kHostScans = 1u << 10, kNloScans = 1u << 1;
constexpr uint32_t kBand5g = 40;

struct BgSetup {
  uint32_t ctrl_byte = 1;        // roam offload on
  bool ho = true;                // handoff offload
  uint32_t requesters = kHostScans;
  // 0xb002's data-RSSI check {flags, data RSSI threshold, receive-inactivity ms}
  std::optional<std::array<uint32_t, 3>> data_rssi;
};

class RoamBgScan : public roam_air::RoamStation<kSta, kAp2, kAp2Mhz, 6> {
 public:
  void SetUp() override {
    E2E::SetUp();
    ASSERT_NO_FATAL_FAILURE(StationUpOnAp1({{kAp2Mhz}, {kAp1Mhz}}, kStaMac, kAp1, kAp1Mhz));
  }
  void Configure(const BgSetup& c) {
    (void)Cmd(build_vdev_set_param(kSta, kCtrlParam, c.ctrl_byte));
    RoamRssiThresh t;
    t.thresh = kThresh;
    t.hyst = kHyst;
    t.band = std::array<uint32_t, 4>{kBand5g, c.requesters, 0, 0};
    t.data_rssi = c.data_rssi;
    (void)Cmd(build_roam_rssi_thresh(kSta, t));
    (void)Cmd(build_roam_scan_period(kSta, 10000, 3000, 0, 0, 0, 0));
    (void)Cmd(build_roam_rssi_change(kSta, 0, 0));
    (void)Cmd(build_roam_ap_profile(kSta, roam_air::ScoredNetProfile()));
    (void)Cmd(build_roam_chan_list(kSta, 3, 2, {kAp1Mhz, kAp2Mhz}));
    RoamScanMode m;
    m.mode = 2 | (c.ho ? 4 : 0);
    m.scan_words = {0, 0, 0, 0, 0, 20, 50, 50, 50, 0, 0, 0, 5000, 0};
    m.ho = c.ho;
    (void)Cmd(build_roam_scan_mode(kSta, m));
    ASSERT_TRUE(r()->ctrl & WLAN_ROAM_CTRL_STARTED);
    RunOn(WLAN_THREAD_RT, [] { SetMacRssi(30); });
    Advance(1100);
  }
  static wlan_roam_vdev* r() { return vdev(kSta)->roam_ctx; }
  // AP1's data frames: their average RSSI, the last one age_ms ago.
  static void DataFrames(int8_t avg, uint32_t age_ms) {
    RunOn(WLAN_THREAD_RT, [=] {
      vdev(kSta)->wal->avg_filter[1].avg[0] = avg;
      wlan_peer* p = wlan_vdev_find_peer(vdev(kSta), kAp1);
      ASSERT_TRUE(p && p->wal);
      wal_peer_stamp_activity(p->wal, 1, 0, cmnos_get_time_us64() - uint64_t{age_ms} * 1000);
    });
  }
  static bool Used() { return (r()->ctrl & WLAN_ROAM_CTRL_FOREIGN) != 0; }
  static bool Reg22() { return (r()->foreign_scan & 1) != 0; }
  // The host's scan of AP2's and AP1's channels; virtual time until it runs.
  void HostScan(uint32_t scan_id = 0xa021) {
    StartScan s;
    s.scan_id = scan_id;
    s.vdev_id = kSta;
    s.channels = {kAp2Mhz, kAp1Mhz};
    (void)Cmd(build_start_scan(s));
    for (uint32_t ms = 0; ms < 2000 && !Reg22(); ++ms) Advance(1);
  }
  static void WaitScanEnded() {
    for (uint32_t ms = 0; ms < 6000 && Reg22(); ++ms) Advance(1);
  }
  static std::vector<ieee80211::Frame> SentToAp2(uint8_t subtype) { return roam_air::FramesTo(kAp2, subtype); }
  static void Deliver(Bytes f) { roam_air::Deliver(std::move(f), kAp2Mhz); }
  static host::air::Addr A(const uint8_t* a) { return roam_air::Addr(a); }
  std::vector<Event> Cmd(const std::vector<uint8_t>& cmd) {
    std::vector<Event> ev = E2EWmi::Cmd(cmd);
    Keep(ev);
    return ev;
  }
  void Keep(const std::vector<Event>& ev) {
    for (const Event& e : ev) {
      std::string why;
      if (e.id == WMI_ROAM_EVENTID_HOST) {
        auto re = parse_roam_event(e, &why);
        EXPECT_TRUE(re) << why;
        if (re) events_.push_back(*re);
      } else if (e.id == WMI_ROAM_STATS_EVENTID_HOST) {
        auto st = parse_roam_stats(e, &why);
        EXPECT_TRUE(st) << why;
        if (st) stats_.push_back(*st);
      }
    }
  }
  void Pump() {
    wmi->pump();
    Keep(wmi->take_events());
  }
  // The handoff to AP2: authentication, reassociation, the host's update
  // and synchronisation.
  void CompleteHandoffToAp2() {
    ASSERT_NO_FATAL_FAILURE(roam_air::AuthenticateAndReassociate(kStaMac, kAp2, kAp2Mhz, kSta));
    (void)Cmd(build_roam_synch_complete(kSta));
    Advance(10);
  }
  std::vector<RoamEvent> events_;
  std::vector<RoamStats> stats_;
};

}  // namespace

// The host's scan serves as a roam scan of reason 8: AP2 is saved, the
// handoff starts at the scan's end and the statistics record of the roam
// carries trigger reason 8; the host heard "started" and "connected".
TEST_F(RoamBgScan, HostScanFindsABetterApAndTheHandoffStartsWithReason8) {
  Configure({});
  HostScan();
  ASSERT_TRUE(Reg22());
  EXPECT_TRUE(Used()) << "AP1 at 30 is within the 5 GHz band threshold of 40";
  EXPECT_TRUE(r()->scan_status & WLAN_ROAM_SS_REG6);
  EXPECT_FALSE(r()->scan_status & WLAN_ROAM_SS_RUNNING) << "no roam scan of its own";
  EXPECT_EQ(1u, HearAp2(60));
  EXPECT_TRUE(r()->ctrl & WLAN_ROAM_CTRL_CND_SAVED);
  WaitScanEnded();
  EXPECT_FALSE(Used());
  EXPECT_FALSE(r()->scan_status & WLAN_ROAM_SS_REG6);
  ASSERT_NO_FATAL_FAILURE(CompleteHandoffToAp2());
  Pump();
  std::vector<uint32_t> notifs;
  for (const RoamEvent& e : events_)
    if (e.reason == 0) notifs.push_back(e.notif);
  EXPECT_EQ((std::vector<uint32_t>{1, 3}), notifs) << "handoff started, connected";
  ASSERT_EQ(1u, stats_.size());
  ASSERT_EQ(1u, stats_[0].records.size());
  EXPECT_EQ(8u, stats_[0].records[0].trigger_reason);
  ExpectClean();
}

// Host-driven roaming (no handoff offload): the better AP of a host scan is
// reported as roam event reason 1 and no handoff starts.
TEST_F(RoamBgScan, WithoutHandoffOffloadTheHostHearsOfTheBetterAp) {
  BgSetup c;
  c.ho = false;
  Configure(c);
  HostScan();
  ASSERT_TRUE(Used());
  EXPECT_EQ(1u, HearAp2(60));
  WaitScanEnded();
  Pump();
  uint32_t better = 0;
  for (const RoamEvent& e : events_) better += e.reason == 1;
  EXPECT_EQ(1u, better);
  Advance(200);
  EXPECT_TRUE(SentToAp2(0xb).empty());
  ExpectClean();
}

// The scan is not used when the host did not name its requester, or when
// AP1 is stronger than the band threshold: its frames still reach the
// candidate cache (registration 22), but nothing roams.
TEST_F(RoamBgScan, UnlistedRequesterOrStrongCurrentApLeavesTheScanAlone) {
  struct Case {
    const char* name;
    uint32_t requesters, ap1_rssi;
  } const cases[] = {
      {"only network-list scans named", kNloScans, 30},
      {"AP1 one above the threshold", kHostScans, kBand5g + 1},
  };
  uint32_t scan_id = 0xa031;
  for (const Case& k : cases) {
    BgSetup c;
    c.requesters = k.requesters;
    Configure(c);
    RunOn(WLAN_THREAD_RT, [&] { SetMacRssi(k.ap1_rssi); });
    HostScan(scan_id++);
    ASSERT_TRUE(Reg22()) << k.name;
    EXPECT_FALSE(Used()) << k.name;
    EXPECT_FALSE(r()->scan_status & WLAN_ROAM_SS_REG6) << k.name;
    (void)HearAp2(60);
    EXPECT_FALSE(r()->ctrl & WLAN_ROAM_CTRL_CND_SAVED) << k.name;
    RunOn(WLAN_THREAD_RT, [] { EXPECT_NE(nullptr, _wlan_roam_cnd_cache_get_entry_bssid(&r()->cache, kAp2)); });
    WaitScanEnded();
    Advance(200);
    EXPECT_TRUE(SentToAp2(0xb).empty()) << k.name;
  }
  ExpectClean();
}

// At the threshold itself the scan is used.
TEST_F(RoamBgScan, CurrentApAtTheBandThresholdUsesTheScan) {
  Configure({});
  RunOn(WLAN_THREAD_RT, [] { SetMacRssi(kBand5g); });
  HostScan();
  EXPECT_TRUE(Used());
  WaitScanEnded();
  EXPECT_FALSE(Used());
  ExpectClean();
}

// With the data-RSSI check on for background scans (flag bit 1), AP1's
// data frames received well and lately (more than 5 above its beacons,
// above the threshold, within the inactivity time) keep roaming out of the
// host's scan; the low-RSSI trigger's bit alone does not.
TEST_F(RoamBgScan, DataFramesReceivedWellKeepRoamingOutOfTheScan) {
  struct Case {
    const char* name;
    uint32_t flags;
    int8_t data;
    uint32_t age_ms;
    bool used;
  } const cases[] = {
      {"received well", 2, 36, 0, false},
      {"only 5 above the beacons", 2, 35, 0, true},
      {"last frame past the inactivity time", 2, 36, 501, true},
      {"check on for the low-RSSI trigger only", 1, 36, 0, true},
  };
  uint32_t scan_id = 0xa041;
  for (const Case& k : cases) {
    BgSetup c;
    c.data_rssi = std::array<uint32_t, 3>{k.flags, 20, 500};
    Configure(c);
    DataFrames(k.data, k.age_ms);
    HostScan(scan_id++);
    ASSERT_TRUE(Reg22()) << k.name;
    EXPECT_EQ(k.used, Used()) << k.name;
    WaitScanEnded();
    Advance(200);
  }
  ExpectClean();
}

}  // namespace e2e
