// Roam triggers end to end: a station on AP1 (5180 MHz), configured for
// roaming by the host model with RSSI-change scanning and handoff offload,
// hears AP1's beacon RSSI fall through threshold 1 and the roam threshold.
// The roam scan it starts hears AP2 (2437 MHz, same SSID, stronger), saves
// it and hands the station over to it. The thresholds are the host's values
// (roam threshold 20, hysteresis 3: -76 and -73 dBm).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "e2e_roam_air.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_mac_reset.h"
#include "hwio.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/air_peer.h"
#include "ieee80211/ieee80211_frame.h"
#include "core/sim_core.h"
#include "core/sim_diagpkt.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "tests/support/local_air.h"
#include "tests/support/offldmgr_rx.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_vdev.h"
#include "whal/whal_beacon.h"
#include "whal/whal_main.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "wlan/device/wlan_bmiss.h"
#include "wlan/device/wlan_vdev_schedule_api.h"
#include "wlan/device/wlan_brssi_mon.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/device/wlan_vdev_pause_api.h"
#include "wlan/roam/wlan_roam.h"
#include "wlan/roam/wlan_roam_prof.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_roam.h"
#include "wmi/wmi_host_roam_cfg.h"
#include "wmi/wmi_host_conn_cfg.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"
#include "wmi/wmi_host_power.h"
#include "wmi/wmi_host_wow.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/wlan_wow_enhance.h"
#include "wlan/offload/interim.h"

namespace e2e {
namespace {

using namespace wmi_host;
namespace sched = sim::hw::mac::sched;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSta = 0;
constexpr uint32_t kCtrlParam = 58;
const uint8_t kStaMac[6] = {0x02, 0x5e, 0x00, 0x00, 0x00, 0x01};
const uint8_t kAp1[6] = {0x02, 0xa1, 0x00, 0x00, 0x00, 0x01};
const uint8_t kAp2[6] = {0x02, 0xa2, 0x00, 0x00, 0x00, 0x02};
constexpr uint16_t kAp1Mhz = 5180, kAp2Mhz = 2437;
constexpr uint32_t kThresh = 20, kHyst = 3;

// Hi-RSSI scanning: maximum count, delta, upper bound, timer interval.
struct HiRssi {
  uint32_t max = 0, delta = 0, ub = 0, interval_ms = 0;
};

class RoamTrigger : public roam_air::RoamStation<kSta, kAp2, kAp2Mhz, 6> {
 public:
  void SetUp() override {
    E2E::SetUp();
    ASSERT_NO_FATAL_FAILURE(StationUpOnAp1({{kAp2Mhz}, {kAp1Mhz}}, kStaMac, kAp1, kAp1Mhz));
    Configure();
    ASSERT_TRUE(r()->ctrl & WLAN_ROAM_CTRL_STARTED);
    // AP1 heard at 50 (-46 dBm); the RSSI-configuration timer arms the
    // monitor one second after the scan mode.
    RunOn(WLAN_THREAD_RT, [] { SetMacRssi(50); });
    Advance(1100);
  }
  static wlan_roam_vdev* r() { return vdev(kSta)->roam_ctx; }
  // The roam control byte: offload on (bit 0), offload mode (bits 1, 3).
  virtual uint32_t CtrlByte() const { return 1; }
  void Configure(uint32_t min_delay_ms = 0, uint32_t min_delay_reasons = 0, HiRssi hi = {}) {
    (void)Cmd(build_vdev_set_param(kSta, kCtrlParam, CtrlByte()));
    (void)Cmd(build_roam_rssi_thresh(kSta, kThresh, kHyst, hi.max, hi.delta, hi.ub));
    (void)Cmd(build_roam_scan_period(kSta, 10000, 3000, 0, 0, 0, 0));
    (void)Cmd(build_roam_rssi_change(kSta, 0, hi.interval_ms));
    (void)Cmd(build_roam_ap_profile(kSta, roam_air::ScoredNetProfile()));
    (void)Cmd(build_roam_chan_list(kSta, 3, 2, {kAp1Mhz, kAp2Mhz}));
    RoamScanMode m;
    m.mode = 2 | 4;  // RSSI change, handoff offload
    m.min_delay_ms = min_delay_ms;
    m.min_delay_reasons = min_delay_reasons;
    // Template: active dwell 20 ms, passive 50 ms, rest 50/50 ms, maximum scan time 5 s.
    m.scan_words = {0, 0, 0, 0, 0, 20, 50, 50, 50, 0, 0, 0, 5000, 0};
    m.ho = true;
    (void)Cmd(build_roam_scan_mode(kSta, m));
  }
  // A host invoke naming AP2 on its channel (`flags` its report bits): the
  // roam scan hears AP2 and the handoff authenticates with it.
  void InvokeAp2UntilAuthentication(uint32_t flags = 0) {
    RoamInvoke c;
    c.flags = flags;
    c.chans = {kAp2Mhz};
    c.bssids = {{0x02, 0xa2, 0x00, 0x00, 0x00, 0x02}};
    (void)Cmd(build_roam_invoke(kSta, c));
    ASSERT_TRUE(Scanning());
    WaitScanStarted();
    ASSERT_EQ(1u, HearAp2(60));
    WaitScanEnded();
    for (uint32_t ms = 0; ms < 200 && Sent(0xb).empty(); ++ms) Advance(1);
    ASSERT_EQ(1u, Sent(0xb).size()) << "the handoff authenticates with AP2";
  }
  static uint32_t State() { return (r()->ctrl & WLAN_ROAM_CTRL_SCAN_STATE_MASK) >> WLAN_ROAM_CTRL_SCAN_STATE_SHIFT; }
  static bool Scanning() { return (r()->scan_status & WLAN_ROAM_SS_RUNNING) != 0; }
  // Virtual time until the roam scan takes frames (at most 2 s).
  static void WaitScanStarted() {
    for (uint32_t ms = 0; ms < 2000 && !(r()->scan_status & WLAN_ROAM_SS_REG6); ++ms) Advance(1);
  }
  static void WaitScanEnded() {
    for (uint32_t ms = 0; ms < 6000 && Scanning(); ++ms) Advance(1);
  }
  static std::vector<ieee80211::Frame> Sent(uint8_t subtype) { return roam_air::FramesTo(kAp2, subtype); }
  // AP2's answers: on the modelled air and to the connection engine on AP2's channel.
  static void Deliver(Bytes f) { roam_air::Deliver(std::move(f), kAp2Mhz); }
  static host::air::Addr A(const uint8_t* a) { return roam_air::Addr(a); }
  std::vector<Event> Cmd(const std::vector<uint8_t>& cmd) {
    std::vector<Event> ev = E2EWmi::Cmd(cmd);
    Keep(ev);
    return ev;
  }
  std::vector<RoamEvent> RoamEvents() {
    wmi->pump();
    Keep(wmi->take_events());
    return events_;
  }
  void Keep(const std::vector<Event>& ev) {
    for (const Event& e : ev)
      if (e.id == WMI_ROAM_EVENTID_HOST) {
        std::string why;
        auto re = parse_roam_event(e, &why);
        EXPECT_TRUE(re) << why;
        if (re) events_.push_back(*re);
      } else if (e.id == WMI_ROAM_STATS_EVENTID_HOST) {
        std::string why;
        auto st = parse_roam_stats(e, &why);
        EXPECT_TRUE(st) << why;
        if (st) stats_.push_back(*st);
      } else if (e.id == WMI_ROAM_BLACKLIST_EVENTID_HOST) {
        std::string why;
        auto rl = parse_roam_reject_list(e, &why);
        EXPECT_TRUE(rl) << why;
        if (rl) rejects_.push_back(*rl);
      }
  }
  std::vector<RoamStats> Stats() {
    (void)RoamEvents();
    return stats_;
  }
  // The handoff to AP2 after a roam scan that saved it: authentication,
  // reassociation, the host's update and synchronisation.
  void CompleteHandoffToAp2() {
    ASSERT_NO_FATAL_FAILURE(roam_air::AuthenticateAndReassociate(kStaMac, kAp2, kAp2Mhz, kSta));
    (void)Cmd(build_roam_synch_complete(kSta));
    Advance(10);
  }
  // A scan of the host's invoke (full scan, nothing heard) that ends without a handoff.
  void EmptyInvokeScan() {
    RoamInvoke c;
    c.mode = 2;
    (void)Cmd(build_roam_invoke(kSta, c));
    ASSERT_TRUE(Scanning());
    WaitScanEnded();
    ASSERT_FALSE(Scanning());
  }
  std::vector<RoamStats> stats_;
  std::vector<RoamRejectList> rejects_;
  uint32_t BmissEvents() {
    uint32_t n = 0;
    for (const RoamEvent& e : RoamEvents()) n += e.reason == 2;
    return n;
  }
  std::vector<RoamEvent> events_;
};
// Offload mode 2 (control byte 3).
class RoamTriggerMode2 : public RoamTrigger {
  uint32_t CtrlByte() const override { return 3; }
};

// The thresholds the monitor is armed with: L = threshold 1 above it.
TEST_F(RoamTrigger, MonitorArmedAtThreshold1) {
  EXPECT_EQ(0u, wlan_roam_any_vdev_roaming(nullptr));
  EXPECT_EQ(kThresh, r()->rssi_thresh);
  EXPECT_EQ(kThresh + kHyst, r()->rssi_thresh1);
  EXPECT_EQ((int32_t)(kThresh + kHyst), r()->cur_low);
  EXPECT_EQ(0u, State());
  EXPECT_EQ(0u, r()->scan_count);
  ExpectClean();
}

// Scan set-up on AP1 (5 GHz) takes the 5 GHz threshold; its threshold 1
// stays on the RSSI scale: when threshold + hysteresis passes 127 the
// hysteresis becomes 0, as 0xb002 has it.
TEST_F(RoamTrigger, ScanSetupDropsAHysteresisPast127) {
  struct Case {
    uint32_t thresh, hyst, ofs_5g;
    uint32_t want_t, want_hyst, want_t1;
  } const cases[] = {
      {100, 20, 7, 107, 20, 127},
      {100, 20, 8, 108, 0, 108},
      {100, 27, 27, 127, 0, 127},
  };
  for (const Case& c : cases) {
    (void)Cmd(build_roam_rssi_thresh(kSta, c.thresh, c.hyst, 0, 0, 0, c.ofs_5g));
    RunOn(WLAN_THREAD_RT, [] { wlan_roam_scan_setup(r()); });
    EXPECT_EQ(c.want_t, r()->rssi_thresh) << c.hyst << "/" << c.ofs_5g;
    EXPECT_EQ(c.want_hyst, r()->hysteresis) << c.hyst << "/" << c.ofs_5g;
    EXPECT_EQ(c.want_t1, r()->rssi_thresh1) << c.hyst << "/" << c.ofs_5g;
  }
  ExpectClean();
}

// 30 (above L) changes nothing; 22 (between T and T1) starts a scan of the
// host's list that may not roam (ACTIVE_SCAN); 15 (below T) replaces it
// with one that may (ACTIVE_ROAM). AP2 at 60 is saved and the handoff
// authenticates and reassociates with it.
TEST_F(RoamTrigger, RssiDropLeadsToRoamScanAndHandoff) {
  Ap1Rssi(30);
  EXPECT_EQ(0u, State());
  EXPECT_FALSE(Scanning());
  Ap1Rssi(22);
  EXPECT_EQ(1u, State());
  ASSERT_TRUE(Scanning());
  EXPECT_FALSE(r()->scan_status & WLAN_ROAM_SS_MAY_ROAM);
  EXPECT_EQ(3u, r()->scan_reason);
  const uint32_t first = r()->scan_id;
  Ap1Rssi(15);
  EXPECT_EQ(2u, State());
  ASSERT_TRUE(Scanning());
  EXPECT_NE(first, r()->scan_id) << "the ACTIVE_SCAN scan is replaced";
  EXPECT_TRUE(r()->scan_status & WLAN_ROAM_SS_MAY_ROAM);
  WaitScanStarted();
  ASSERT_TRUE(r()->scan_status & WLAN_ROAM_SS_REG6);
  EXPECT_EQ(1u, HearAp2(60));
  EXPECT_TRUE(r()->ctrl & WLAN_ROAM_CTRL_CND_SAVED);
  ASSERT_EQ(1u, r()->cnd_list.count);
  EXPECT_EQ(0, std::memcmp(r()->cnd_list.c[0].bssid, kAp2, 6));
  WaitScanEnded();
  EXPECT_FALSE(Scanning());
  for (uint32_t ms = 0; ms < 200 && Sent(0xb).empty(); ++ms) Advance(1);
  const auto auth = Sent(0xb);
  ASSERT_EQ(1u, auth.size()) << "the handoff authenticates with AP2";
  EXPECT_EQ(1u, wlan_roam_any_vdev_roaming(nullptr)) << "the handoff holds the module";
  EXPECT_EQ(0, std::memcmp(auth[0].addrs[1].data(), kStaMac, 6));
  Deliver(host::air::auth_response(A(kStaMac), A(kAp2), 0));
  for (uint32_t ms = 0; ms < 200 && Sent(0x2).empty(); ++ms) Advance(1);
  ASSERT_EQ(1u, Sent(0x2).size()) << "then reassociates";
  Deliver(host::air::assoc_response(A(kStaMac), A(kAp2), true, 0, 5, {1, 2, 0x82, 0x84}));
  EXPECT_GE(r()->ho.state, ROAM_HO_CONNECTED);
  std::vector<uint32_t> notifs;
  for (const RoamEvent& e : RoamEvents())
    if (e.reason == 0) notifs.push_back(e.notif);
  EXPECT_EQ((std::vector<uint32_t>{1, 3}), notifs) << "handoff started, connected";
  ExpectClean();
}

// What the roam scan heard goes to the host's tools as diag logs: the
// better-AP list (6455: 143 bytes; after the 12-byte log header 1, the MAC
// id and the count, then {channel, RSSI magnitude, BSSID}) once the scan
// completes, and the learned channel map (6453: 47 bytes; 1, MAC id + 1, the
// count, then {channel, current RSSI magnitude, 3, 0} for the lowest
// channels) when roaming starts again with the profile it had. A new
// profile forgets the cached candidates and sends no map.
TEST_F(RoamTrigger, RoamScanLogsItsBetterApsAndTheLearnedChannels) {
  auto logs = [](uint16_t code) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& l : sim::diag_log_packets())
      if (l.code == code) out.push_back(l.bytes);
    return out;
  };
  Ap1Rssi(15);
  ASSERT_TRUE(Scanning());
  WaitScanStarted();
  EXPECT_EQ(1u, HearAp2(60));
  (void)HearAp2(60);  // heard twice, listed once
  EXPECT_TRUE(logs(6455).empty()) << "sent at the scan's end";
  WaitScanEnded();
  const auto better = logs(6455);
  ASSERT_EQ(1u, better.size());
  ASSERT_EQ(143u, better[0].size());
  const std::vector<uint8_t> head = {1, 0, 1, 6, 36, kAp2[0], kAp2[1], kAp2[2], kAp2[3], kAp2[4], kAp2[5]};
  EXPECT_EQ(head, std::vector<uint8_t>(better[0].begin() + 12, better[0].begin() + 23))
      << "MAC 0, one AP: channel 6 at -36 dBm";
  EXPECT_TRUE(std::all_of(better[0].begin() + 23, better[0].end(), [](uint8_t b) { return b == 0; }));
  // Let the handoff give AP2 up, then start roaming again (new thresholds)
  // with the same profile: the channel map of the host's channels 6 and 36
  // with AP1's RSSI (30: -66 dBm).
  for (uint32_t ms = 0; ms < 3000 && r()->ho.state != 0; ++ms) Advance(1);
  RunOn(WLAN_THREAD_RT, [] { SetMacRssi(30); });
  ASSERT_TRUE(logs(6453).empty());
  (void)Cmd(build_roam_rssi_thresh(kSta, kThresh, kHyst));
  ASSERT_TRUE(r()->ctrl & WLAN_ROAM_CTRL_STARTED);
  auto map = logs(6453);
  ASSERT_EQ(1u, map.size());
  ASSERT_EQ(47u, map[0].size());
  const std::vector<uint8_t> want = {1, 1, 2, 6, 66, 3, 0, 36, 66, 3, 0};
  EXPECT_EQ(want, std::vector<uint8_t>(map[0].begin() + 12, map[0].begin() + 23));
  RunOn(WLAN_THREAD_RT, [] { EXPECT_NE(nullptr, _wlan_roam_cnd_cache_get_entry_bssid(&r()->cache, kAp2)); });
  // Another SSID: AP2 of the old network leaves the cache, no map is sent.
  RoamApProfile p;
  p.ssid = {'o', 't', 'h', 'e', 'r'};
  p.rssi_margin = 3;
  (void)Cmd(build_roam_ap_profile(kSta, p));
  (void)Cmd(build_roam_rssi_thresh(kSta, kThresh, kHyst));
  ASSERT_TRUE(r()->ctrl & WLAN_ROAM_CTRL_STARTED);
  EXPECT_EQ(1u, logs(6453).size());
  RunOn(WLAN_THREAD_RT, [] { EXPECT_EQ(nullptr, _wlan_roam_cnd_cache_get_entry_bssid(&r()->cache, kAp2)); });
  ExpectClean();
}

// RSSI exactly at L is a low event (ACTIVE_SCAN, scan of the host's list);
// the RSSI back at H = T1 + 5 is a high event at or above T1: IDLE, and the
// low-RSSI scan is aborted. A hi-RSSI delta of 0 leaves the hi-RSSI
// threshold at 127.
TEST_F(RoamTrigger, ExactThresholdsAndRecovery) {
  EXPECT_EQ(127u, r()->hirssi_thresh);
  Ap1Rssi(kThresh + kHyst);
  EXPECT_EQ(1u, State());
  EXPECT_TRUE(Scanning());
  EXPECT_EQ((int32_t)kThresh, r()->cur_low);
  EXPECT_EQ((int32_t)(kThresh + kHyst + 5), r()->cur_high);
  Ap1Rssi(kThresh + kHyst + 4, WAL_VDEV_EVT_BRSSI_HIGH);
  EXPECT_EQ(1u, State()) << "below H: no high event";
  Ap1Rssi(kThresh + kHyst + 5, WAL_VDEV_EVT_BRSSI_HIGH);
  EXPECT_EQ(0u, State());
  EXPECT_FALSE(Scanning()) << "the low-RSSI scan ends with the good RSSI";
  EXPECT_EQ((int32_t)(kThresh + kHyst), r()->cur_low);
  ExpectClean();
}

// The minimum interval between scans of a listed reason: a second request
// within it is refused, unless control bit 18 (set after a roam or for a
// full scan after a roam failure) skips it once. A running scan that may
// roam (reason 5 here) refuses every other trigger.
TEST_F(RoamTrigger, MinimumIntervalAndRunningScans) {
  Configure(10000, 1u << 3);
  Advance(1100);
  uint32_t rc[4] = {};
  RunOn(WLAN_THREAD_RT, [&] {
    rc[0] = wlan_roam_scan_start(r(), WLAN_ROAM_SCAN_HOST_LIST, 3);
    (void)wlan_roam_scan_abort(r());
    rc[1] = wlan_roam_scan_start(r(), WLAN_ROAM_SCAN_HOST_LIST, 3);
    r()->ctrl |= WLAN_ROAM_CTRL_SKIP_MIN_INTERVAL;
    rc[2] = wlan_roam_scan_start(r(), WLAN_ROAM_SCAN_HOST_LIST, 3);
  });
  EXPECT_EQ(0u, rc[0]);
  EXPECT_NE(0u, rc[1]) << "within 10 s of the last scan";
  EXPECT_EQ(0u, rc[2]) << "bit 18 skips the interval once";
  EXPECT_FALSE(r()->ctrl & WLAN_ROAM_CTRL_SKIP_MIN_INTERVAL);
  RunOn(WLAN_THREAD_RT, [&] {
    (void)wlan_roam_scan_abort(r());
    rc[0] = wlan_roam_scan_start(r(), WLAN_ROAM_SCAN_HOST_LIST, 5);
  });
  ASSERT_EQ(0u, rc[0]) << "reason 5 is not in the interval's bitmap";
  EXPECT_TRUE(r()->scan_status & WLAN_ROAM_SS_MAY_ROAM);
  const uint32_t id = r()->scan_id;
  Ap1Rssi(22);
  EXPECT_EQ(1u, State());
  Ap1Rssi(15);
  EXPECT_EQ(2u, State());
  EXPECT_EQ(id, r()->scan_id) << "the periodic scan is not replaced, even in ACTIVE_ROAM";
  EXPECT_EQ(5u, r()->scan_reason);
  ExpectClean();
}

// The periodic timer: a low-RSSI scan that found nothing re-arms it with
// the host's period (10 s, mode 1); at expiry it scans the learned channels
// with reason 5, marked partial, and the full scan that follows re-arms it
// again. With trigger 5 disabled by the host an expiry scans nothing and
// leaves the timer down.
TEST_F(RoamTrigger, PeriodicTimerScansAndRestarts) {
  auto periodic_armed = [] { return (r()->timer_armed & (1u << 1)) != 0; };
  auto scan_type = [] { return (r()->scan_status >> 2) & 7; };
  EXPECT_FALSE(periodic_armed()) << "IDLE at -46 dBm: no periodic scanning";
  Ap1Rssi(22);
  ASSERT_TRUE(Scanning());
  EXPECT_FALSE(periodic_armed()) << "stopped while the low-RSSI scan runs";
  WaitScanEnded();
  ASSERT_FALSE(Scanning());
  EXPECT_TRUE(periodic_armed());
  EXPECT_EQ(1u, r()->periodic_mode);
  uint32_t waited = 0;
  for (; waited < 11000 && !Scanning(); ++waited) Advance(1);
  ASSERT_TRUE(Scanning());
  EXPECT_GE(waited, 9900u);
  EXPECT_EQ(5u, r()->scan_reason);
  EXPECT_EQ(2u, scan_type()) << "the learned channels (channel-list type 3)";
  EXPECT_TRUE(r()->ctrl & WLAN_ROAM_CTRL_PARTIAL_SCAN);
  EXPECT_EQ(22u, r()->periodic_rssi);
  for (uint32_t ms = 0; ms < 6000 && scan_type() == 2 && Scanning(); ++ms) Advance(1);
  ASSERT_TRUE(Scanning()) << "the partial scan is followed by a full one";
  EXPECT_EQ(0u, scan_type());
  EXPECT_EQ(5u, r()->scan_reason);
  WaitScanEnded();
  EXPECT_TRUE(periodic_armed());
  EXPECT_NE(0u, r()->last_full_scan_ms);

  (void)Cmd(build_roam_trigger_reason(kSta, 0xffff & ~(1u << 5)));
  const uint32_t scans = r()->scan_count;
  Advance(10100);
  EXPECT_FALSE(Scanning());
  EXPECT_EQ(scans, r()->scan_count);
  EXPECT_FALSE(periodic_armed());
  ExpectClean();
}

// A periodic scan refused by the minimum interval re-arms the timer; the
// RSSI back above threshold 1 stops it.
TEST_F(RoamTrigger, RefusedPeriodicScanReArmsAndGoodRssiStops) {
  Configure(15000, 1u << 5);
  Advance(1100);
  Ap1Rssi(22);
  WaitScanEnded();
  ASSERT_TRUE(r()->timer_armed & (1u << 1));
  const uint32_t scans = r()->scan_count;
  Advance(10100);
  EXPECT_EQ(scans, r()->scan_count) << "within 15 s of the last scan";
  EXPECT_TRUE(r()->timer_armed & (1u << 1)) << "re-armed after the refusal";
  Ap1Rssi(kThresh + kHyst + 5, WAL_VDEV_EVT_BRSSI_HIGH);
  EXPECT_EQ(0u, State());
  EXPECT_FALSE(r()->timer_armed & (1u << 1));
  Advance(10100);
  EXPECT_EQ(scans, r()->scan_count);
  ExpectClean();
}

// Hi-RSSI scanning (maximum 2, delta 10, upper bound 60, 500 ms): the
// hi-RSSI threshold is 10 + T1 = 33; H sits at RSSI + 5 = 55 after the
// set-up. The first high event only starts the timer (H and the threshold
// 127); each expiry brings H back to 33 and the next high event scans the
// 5 GHz channels with reason 4 in ACTIVE_ROAM, twice; the last scan's end
// returns to IDLE.
TEST_F(RoamTrigger, HiRssiScansUpToTheMaximumCount) {
  Configure(0, 0, {2, 10, 60, 500});
  Advance(1100);
  ASSERT_EQ(33u, r()->hirssi_thresh);
  ASSERT_EQ(55, r()->cur_high);
  Ap1Rssi(56, WAL_VDEV_EVT_BRSSI_HIGH);
  EXPECT_FALSE(Scanning()) << "the first event scans nothing";
  EXPECT_EQ(127, r()->cur_high);
  EXPECT_EQ(127u, r()->hirssi_thresh);
  EXPECT_EQ(0u, State());
  for (uint32_t n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    Advance(510);
    EXPECT_EQ(33, r()->cur_high) << "the timer brings H back";
    Ap1Rssi(56, WAL_VDEV_EVT_BRSSI_HIGH);
    ASSERT_TRUE(Scanning());
    EXPECT_EQ(4u, r()->scan_reason);
    EXPECT_EQ(4u, (r()->scan_status >> 2) & 7) << "the 5 GHz channels";
    EXPECT_EQ(2u, State());
    EXPECT_EQ(127, r()->cur_high);
    WaitScanEnded();
  }
  EXPECT_EQ(0u, State()) << "past the maximum count";
  EXPECT_FALSE(r()->timer_armed & (1u << 2));
  ExpectClean();
}

// The final beacon miss in offload mode 2 (control byte 3): roaming takes
// it over with a partial scan of the learned channels (reason 2); a second
// final miss changes nothing; AP2 heard is taken whatever its score and the
// handoff authenticates with it. The host hears no beacon miss.
TEST_F(RoamTriggerMode2, FinalBeaconMissIsRoamedOver) {
  Bmiss(1);
  EXPECT_FALSE(Scanning()) << "the first miss is not roaming's yet";
  Bmiss(2);
  ASSERT_TRUE(Scanning());
  EXPECT_EQ(2u, r()->scan_reason);
  EXPECT_EQ(2u, (r()->scan_status >> 2) & 7);
  EXPECT_TRUE(r()->ctrl & WLAN_ROAM_CTRL_PARTIAL_SCAN);
  EXPECT_TRUE(r()->scan_status & WLAN_ROAM_SS_MAY_ROAM);
  const uint32_t id = r()->scan_id, scans = r()->scan_count;
  Bmiss(2);
  EXPECT_EQ(id, r()->scan_id);
  EXPECT_EQ(scans, r()->scan_count);
  WaitScanStarted();
  EXPECT_EQ(1u, HearAp2(45));
  WaitScanEnded();
  for (uint32_t ms = 0; ms < 200 && Sent(0xb).empty(); ++ms) Advance(1);
  EXPECT_EQ(1u, Sent(0xb).size()) << "the handoff authenticates with AP2";
  EXPECT_EQ(0u, BmissEvents());
  ExpectClean();
}

// The beacon-miss events roaming listens to (bit = event): 2 at the start;
// 5 after a final miss it took; a beacon seen again gives 3; a first miss
// then 6 until the first-beacon-miss timer (2 beacon intervals) gives 3.
TEST_F(RoamTriggerMode2, BeaconMissNotificationMasks) {
  EXPECT_EQ(2u, r()->bmiss_mask);
  Bmiss(2);
  ASSERT_TRUE(Scanning());
  EXPECT_EQ(5u, r()->bmiss_mask);
  Bmiss(4);
  EXPECT_EQ(3u, r()->bmiss_mask);
  Bmiss(1);
  EXPECT_EQ(6u, r()->bmiss_mask);
  const uint32_t two_beacons_ms = 2 * vdev(kSta)->bintval * 1024 / 1000;
  Advance(two_beacons_ms > 5 ? two_beacons_ms - 5 : 0);
  EXPECT_EQ(6u, r()->bmiss_mask);
  Advance(10);
  EXPECT_EQ(3u, r()->bmiss_mask);
  ExpectClean();
}

// A final beacon miss roaming does not take goes to the host as roam event
// reason 2: without an offload mode (control byte 1), and in offload mode 2
// with trigger 2 disabled by the host.
TEST_F(RoamTrigger, FinalBeaconMissWithoutOffloadModeTellsTheHost) {
  Bmiss(2);
  EXPECT_FALSE(Scanning());
  EXPECT_EQ(1u, BmissEvents());
  ExpectClean();
}
TEST_F(RoamTriggerMode2, FinalBeaconMissWithTriggerDisabledTellsTheHost) {
  (void)Cmd(build_roam_trigger_reason(kSta, 0xffff & ~(1u << 2)));
  Bmiss(2);
  EXPECT_FALSE(Scanning());
  EXPECT_EQ(1u, BmissEvents());
  ExpectClean();
}

// The latency manager's classes (its client 5): 1 stops roaming, keeps a
// new scan mode from starting it and lets a final beacon miss go to the
// host; 2 starts it again with only trigger 2 (beacon miss) of requester 0,
// so the miss is roamed over; 0 lets every trigger run.
TEST_F(RoamTriggerMode2, LatencyClassesSuspendAndNarrowRoaming) {
  auto started = [] { return (r()->ctrl & WLAN_ROAM_CTRL_STARTED) != 0; };
  auto level = [&](uint32_t l) {
    (void)Cmd(build_wlm_config(kSta, l, 0, 0, 0));
    Advance(2);
  };
  level(1);
  EXPECT_FALSE(started());
  Configure();
  EXPECT_FALSE(started()) << "suspended";
  Bmiss(2);
  EXPECT_FALSE(Scanning());
  EXPECT_EQ(1u, BmissEvents());
  level(2);
  EXPECT_TRUE(started());
  for (uint32_t t : {1u, 3u, 4u, 5u}) EXPECT_NE(0u, r()->disabled_trigger_mask & (1u << t)) << t;
  EXPECT_EQ(0u, r()->disabled_trigger_mask & (1u << 2));
  Bmiss(2);
  EXPECT_TRUE(Scanning()) << "the beacon-miss trigger runs";
  level(0);
  EXPECT_EQ(0u, r()->disabled_trigger_mask);
}

// The host's channel-utilisation query (0x27005, sub-type 13) is answered by
// event 0x27007: the request echoed, "available", and AP1's channel load
// from its BSS Load element (utilisation 200 of 255: 78 %); a vdev without
// roaming, or one that is down, is "not available" with no load. Items that
// do not lie inside the host's data length, or a data length beyond the
// bytes sent, or a type or length the query does not have, get no answer;
// sub-type 5 sends the register dump instead.
TEST_F(RoamTrigger, ChannelUtilisationQuery) {
  Bytes bcn(36, 0);
  bcn[0] = 0x80;
  std::memcpy(&bcn[10], kAp1, 6);
  std::memcpy(&bcn[16], kAp1, 6);
  bcn.insert(bcn.end(), {11, 5, 3, 0, 200, 0, 0});  // BSS Load: 3 stations, utilisation 200
  RunOn(WLAN_THREAD_RT, [&] { wlan_roam_vdev_beacon_ie_handler(vdev(kSta), bcn.data(), (uint32_t)bcn.size()); });
  auto answers = [&](uint32_t v, uint32_t data_len, const Bytes& item) {
    std::vector<std::vector<CuItem>> out;
    for (const Event& e : Cmd(build_roam_cu_query(v, data_len, item)))
      if (e.id == WMI_ROAM_CU_EVENTID_HOST) {
        std::string why;
        auto p = parse_roam_cu_event(e, &why);
        EXPECT_TRUE(p) << why;
        if (p) out.push_back(*p);
      }
    return out;
  };
  auto a = answers(kSta, 8, roam_cu_item(13, 0x1234));
  ASSERT_EQ(1u, a.size());
  ASSERT_EQ(3u, a[0].size());
  EXPECT_EQ(1, a[0][0].type);
  EXPECT_EQ((Bytes{13, 0, 0x34, 0x12}), a[0][0].value);
  EXPECT_EQ(26, a[0][1].type);
  EXPECT_EQ((Bytes{0, 0, 0, 0}), a[0][1].value);
  EXPECT_EQ(27, a[0][2].type);
  EXPECT_EQ((Bytes{78}), a[0][2].value);

  (void)Cmd(build_vdev_create(1, kVdevSta, 0, kAp2));  // not up
  a = answers(1, 8, roam_cu_item(13, 7));
  ASSERT_EQ(1u, a.size());
  ASSERT_EQ(2u, a[0].size());
  EXPECT_EQ((Bytes{1, 0, 0, 0}), a[0][1].value) << "not available";

  const struct {
    const char* what;
    uint32_t data_len;
    Bytes item;
  } refused[] = {
      {"value beyond the data length (type + length fits)", 6, roam_cu_item(13, 0)},
      {"length beyond the data length", 8, roam_cu_item(13, 0, 1, 6)},
      {"data length beyond the bytes sent", 12, roam_cu_item(13, 0)},
      {"data length below an item header", 3, roam_cu_item(13, 0)},
      {"length not 4", 8, roam_cu_item(13, 0, 1, 2)},
      {"type not 1", 8, roam_cu_item(13, 0, 2, 4)},
      {"another sub-type", 8, roam_cu_item(9, 0)},
  };
  for (const auto& c : refused) EXPECT_TRUE(answers(kSta, c.data_len, c.item).empty()) << c.what;

  // Sub-type 5: the pdev register dump, in 0x27007 segments (byte 8 of the
  // byte array "more"), the last one without "more".
  uint32_t segments = 0, more = 1;
  for (const Event& e : Cmd(build_roam_cu_query(kSta, 8, roam_cu_item(5, 0))))
    if (e.id == WMI_ROAM_CU_EVENTID_HOST && e.tlvs.size() == 2 && e.tlvs[1].value.size() >= 9) {
      ++segments;
      more = e.tlvs[1].value[8];
    }
  EXPECT_LE(1u, segments) << "the dump is sent";
  EXPECT_EQ(0u, more);

  (void)Cmd(build_vdev_down(kSta));  // still with its AP's peer, but no longer up
  a = answers(kSta, 8, roam_cu_item(13, 7));
  ASSERT_EQ(1u, a.size());
  ASSERT_EQ(2u, a[0].size());
  EXPECT_EQ((Bytes{1, 0, 0, 0}), a[0][1].value) << "a vdev that is down is not available";
  ExpectClean();
}

// The offload manager's modules reach roaming by vdev id: suspend index 1
// (the channel-switch offload's) stops roaming until it is released; no
// handoff runs, so the vdev is neither the active roaming vdev nor roam-started.
TEST_F(RoamTrigger, OffloadModulesSuspendRoamingByVdevId) {
  auto started = [] { return (r()->ctrl & WLAN_ROAM_CTRL_STARTED) != 0; };
  RunOn(WLAN_THREAD_RT, [] { offldmgr_roam_set_scan_suspend(kSta, 1, 1); });
  EXPECT_FALSE(started());
  RunOn(WLAN_THREAD_RT, [] { offldmgr_roam_set_scan_suspend(kSta, 1, 0); });
  EXPECT_TRUE(started());
  RunOn(WLAN_THREAD_RT, [] {
    EXPECT_EQ(0, offldmgr_roam_is_active_vdev(kSta));
    EXPECT_EQ(0u, offldmgr_roam_vdev_is_roam_started(kSta));
    offldmgr_roam_set_scan_suspend(40, 1, 1);  // no such vdev
  });
  EXPECT_TRUE(started());
}

// A host invoke (mode 0, one channel, one BSSID) scans that channel at once
// and hands the station to the named AP even while AP1 is strong; other
// BSSIDs heard on the channel are not taken.
TEST_F(RoamTrigger, HostInvokeRoamsAtOnce) {
  RoamInvoke c;
  c.chans = {kAp2Mhz};
  c.bssids = {{0x02, 0xa2, 0x00, 0x00, 0x00, 0x02}};
  (void)Cmd(build_roam_invoke(kSta, c));
  ASSERT_TRUE(Scanning());
  EXPECT_EQ(9u, r()->scan_reason);
  EXPECT_EQ(0u, State()) << "AP1 is still good";
  WaitScanStarted();
  static Bytes other;
  other = Ap2Beacon();
  other[15] = other[21] = 0x09;  // another BSSID, same SSID
  uint32_t v = 9;
  RunOn(WLAN_THREAD_RT, [&] { v = test_offldmgr_rx_mgmt(other.data(), (uint32_t)other.size(), kAp2Mhz, 70); });
  EXPECT_EQ(0u, v) << "not in the invoke's list";
  EXPECT_EQ(1u, HearAp2(40));
  WaitScanEnded();
  for (uint32_t ms = 0; ms < 200 && Sent(0xb).empty(); ++ms) Advance(1);
  EXPECT_EQ(1u, Sent(0xb).size()) << "authentication to AP2";
  ExpectClean();
}

// Invoke refusals with the failure report asked for (flags bit 1): mode 0
// with a channel but no BSSID is status 49, mode 5 status 50; each sends
// roam event reason 6 and starts no scan. Counts the host claims beyond
// what it carries are bounded by the arrays: 200 channels claimed with one
// carried scan that one channel.
TEST_F(RoamTrigger, InvokeRefusalsAndBoundedCounts) {
  struct Case {
    const char* name;
    RoamInvoke c;
  };
  RoamInvoke no_bssid;
  no_bssid.flags = 2;
  no_bssid.chans = {kAp2Mhz};
  RoamInvoke bad_mode;
  bad_mode.flags = 2;
  bad_mode.mode = 5;
  // Mode 3 wants one channel and one BSSID for each of its frames.
  RoamInvoke frames_short;
  frames_short.flags = 2;
  frames_short.mode = 3;
  frames_short.chans = {kAp2Mhz, kAp1Mhz};
  frames_short.bssids = {{0x02, 0xa2, 0x00, 0x00, 0x00, 0x02}, {0x02, 0xa1, 0x00, 0x00, 0x00, 0x01}};
  frames_short.frames = {Ap2Beacon()};
  RoamInvoke no_frames = frames_short;
  no_frames.chans = {kAp2Mhz};
  no_frames.bssids = {{0x02, 0xa2, 0x00, 0x00, 0x00, 0x02}};
  no_frames.frames.clear();
  for (const Case& k : {Case{"mode 0 without BSSID", no_bssid}, Case{"mode 5", bad_mode},
                        Case{"mode 3 with fewer frames than BSSIDs", frames_short}, Case{"mode 3 without frames", no_frames}}) {
    (void)Cmd(build_roam_invoke(kSta, k.c));
    EXPECT_FALSE(Scanning()) << k.name;
    const auto ev = RoamEvents();
    ASSERT_FALSE(ev.empty()) << k.name;
    EXPECT_EQ(6u, ev.back().reason) << k.name;
    events_.clear();
  }
  RoamInvoke claimed;
  claimed.chans = {kAp2Mhz};
  claimed.bssids = {{0x02, 0xa2, 0x00, 0x00, 0x00, 0x02}};
  claimed.num_chan = 200;
  claimed.num_bssid = 200;
  (void)Cmd(build_roam_invoke(kSta, claimed));
  ASSERT_TRUE(Scanning());
  EXPECT_EQ(1u, r()->inv.chan_count);
  EXPECT_EQ(1u, r()->inv.bssid_count);
  ExpectClean();
}

// AP1's deauthentication (0xc0) or disassociation (0xa0) with its reason
// code: on the modelled air, then through the offload manager's client walk
// (frame check sequence included, as the receive path hands it over). The
// verdict is 1 when the device kept the frame, 0 when it goes on to the host.
class RoamDeauth : public RoamTrigger {
 public:
  void SetUp() override {
    RoamTrigger::SetUp();
    if (HasFatalFailure()) return;
    BeforeAssoc();
    if (HasFatalFailure()) return;
    // The host's association of AP1 gives MLME its session for the link.
    PeerAssoc a;
    a.vdev = kSta;
    std::memcpy(a.mac, kAp1, 6);
    (void)Cmd(build_peer_assoc(a));
    wlan_mlme_ctx* ctx = g_wlan_dev->mlme;
    ASSERT_NE(nullptr, wlan_mlme_session_find(vdev(kSta), kAp1, ctx, ctx->session_count));
  }
  static uint32_t FromAp1(uint8_t subtype, uint16_t reason) {
    static Bytes f;
    f = host::air::mgmt_header(subtype, A(kStaMac), A(kAp1));
    f.push_back((uint8_t)reason);
    f.push_back((uint8_t)(reason >> 8));
    sched::air_send_peer(0, f, host::air::on_air(host::air::describe(f)));
    Bytes rx = f;
    rx.insert(rx.end(), 4, 0);
    uint32_t kept = 0;
    RunOn(WLAN_THREAD_RT, [&] { kept = test_offldmgr_rx_mgmt(rx.data(), (uint32_t)rx.size(), kAp1Mhz, 50); });
    return kept;
  }
  // The host's roam events of reason 9 as {notification, reason code}.
  std::vector<std::pair<uint32_t, uint32_t>> Losses() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const RoamEvent& e : RoamEvents())
      if (e.reason == 9) out.emplace_back(e.notif, e.param);
    return out;
  }
  uint32_t Starts() {
    uint32_t n = 0;
    for (const RoamEvent& e : RoamEvents()) n += e.reason == 0 && e.notif == 1;
    return n;
  }
  using Losses_t = std::vector<std::pair<uint32_t, uint32_t>>;
  virtual void BeforeAssoc() {}
};
// The link to AP1 is an FT (FT-PSK) connection: the host's profile and the
// FT key material of the connection configuration, before AP1's association.
class RoamDeauthFt : public RoamDeauth {
  void BeforeAssoc() override {
    RoamApProfile p;
    p.ssid = {'n', 'e', 't'};
    p.auth = 14;
    p.ucast = p.mcast = 4;
    (void)Cmd(build_roam_ap_profile(kSta, p));
    ConnCfgBlocks b;
    b.ft = build_conn_ft_block(0xb2a1, {'r', '0', 'k', 'h'}, Bytes(32, 0x21));
    const wlan_mlme_cfg_rec rec = {b.conn.data(), nullptr, b.ft.data(), nullptr, nullptr};
    int rc = -1;
    RunOn(WLAN_THREAD_RT, [&] { rc = _wlan_mlme_init_cfg(vdev(kSta), &rec); });
    ASSERT_EQ(0, rc);
  }
};

// On an FT connection, reason code 2 (previous authentication no longer
// valid) is left to the caller even with the trigger armed, for either
// frame; another reason code is taken over.
TEST_F(RoamDeauthFt, ReasonTwoIsHandedBack) {
  ASSERT_TRUE(wlan_mlme_session_cap_bit4(vdev(kSta), kAp1)) << "AP1's session is an FT one";
  (void)Cmd(build_roam_deauth_config(kSta, 1));
  EXPECT_EQ(0u, FromAp1(0xc0, 2));
  EXPECT_EQ(0u, FromAp1(0xa0, 2));
  EXPECT_FALSE(Scanning());
  EXPECT_EQ(0u, r()->deauth_notif);
  EXPECT_EQ(1u, FromAp1(0xc0, 3)) << "the trigger is still armed";
  EXPECT_TRUE(Scanning());
  ExpectClean();
}

// With the deauthentication trigger armed (0xb014), AP1's deauthentication
// is taken over: MLME keeps the frame from the host, a roam scan of reason
// 13 runs, AP2 heard in it gets the handoff, and the host hears only the
// handoff's start until the handoff ends; then roam event reason 9 reports
// the frame (notification 9, reason code 7). A disassociation that follows
// changes nothing. Without the trigger the frame goes on to the host.
TEST_F(RoamDeauth, DeauthenticationIsRoamedOverToAp2) {
  EXPECT_EQ(0u, FromAp1(0xc0, 7)) << "trigger not armed";
  EXPECT_FALSE(Scanning());

  (void)Cmd(build_roam_deauth_config(kSta, 1));
  EXPECT_EQ(1u, FromAp1(0xc0, 7));
  ASSERT_TRUE(Scanning());
  EXPECT_EQ(13u, r()->scan_reason);
  EXPECT_EQ(1u, Starts()) << "the host hears that roaming started";
  EXPECT_EQ(1u, FromAp1(0xa0, 8));
  WaitScanStarted();
  {
    // The connection is going: 55 ms active dwell, 3 probes, the 900 ms burst.
    const auto* sch = static_cast<const wlan_scan_sch_ctxt*>(r()->module->scan_sch);
    ASSERT_NE(nullptr, sch->running);
    EXPECT_EQ(55u, sch->running->req.dwell_active);
    EXPECT_EQ(3u, sch->running->req.probe_count);
    EXPECT_EQ(900u, sch->running->req.burst_duration);
  }
  EXPECT_EQ(1u, HearAp2(30)) << "weaker than AP1's last RSSI, taken without the score test";
  WaitScanEnded();
  for (uint32_t ms = 0; ms < 200 && Sent(0xb).empty(); ++ms) Advance(1);
  ASSERT_EQ(1u, Sent(0xb).size()) << "authentication to AP2";
  EXPECT_TRUE(Losses().empty()) << "the host has not heard of the loss";
  EXPECT_TRUE(vdev(kSta)->pz.flag_word & WLAN_VDEV_PZ_ROAM) << "roaming while the handoff runs";
  Deliver(host::air::auth_response(A(kStaMac), A(kAp2), 0));
  for (uint32_t ms = 0; ms < 200 && Sent(0x2).empty(); ++ms) Advance(1);
  ASSERT_EQ(1u, Sent(0x2).size()) << "reassociation to AP2";
  Deliver(host::air::assoc_response(A(kStaMac), A(kAp2), true, 0, 5, {1, 2, 0x82, 0x84}));
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_ho_update_status(r(), 0); });
  Advance(100);
  EXPECT_TRUE(Losses().empty());
  // The handoff's end report (a successful handoff does not run it by itself yet).
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_ho_report_end(r()); });
  EXPECT_EQ((Losses_t{{9, 7}}), Losses()) << "reported once, with the deauthentication's reason";
  EXPECT_FALSE(vdev(kSta)->pz.flag_word & WLAN_VDEV_PZ_ROAM);
  ExpectClean();
}

// A taken-over deauthentication marks the vdev as roaming while its roam
// scan runs: a pause of the station then takes the lower MAC's pause (done
// at once, the lower-MAC pause pending) instead of station power save's.
// The scan ends with nothing found and the mark goes with it: the next
// pause is power save's again (its completion comes later).
TEST_F(RoamDeauth, TakeoverMarksTheVdevRoamingUntilItsScanEnds) {
  auto roaming = [] { return (vdev(kSta)->pz.flag_word & WLAN_VDEV_PZ_ROAM) != 0; };
  auto pause = [] {
    uint32_t rc = 0;
    RunOn(WLAN_THREAD_RT, [&] { rc = wlan_vdev_pause(vdev(kSta), 100, 3, nullptr, nullptr); });
    return rc;
  };
  auto unpause = [] { RunOn(WLAN_THREAD_RT, [] { (void)wlan_vdev_unpause(vdev(kSta), 3, nullptr, nullptr); }); };
  (void)Cmd(build_roam_deauth_config(kSta, 1));
  EXPECT_FALSE(roaming());
  ASSERT_EQ(1u, FromAp1(0xc0, 7));
  ASSERT_TRUE(Scanning());
  EXPECT_TRUE(roaming());
  EXPECT_EQ(0u, pause()) << "the lower MAC's pause";
  EXPECT_TRUE(vdev(kSta)->pz.flag_word & WLAN_VDEV_PZ_PENDING);
  unpause();
  Advance(10);
  WaitScanEnded();
  Advance(10);
  EXPECT_EQ((Losses_t{{9, 7}}), Losses());
  EXPECT_FALSE(roaming()) << "the attempt is over";
  EXPECT_EQ(24u, pause()) << "station power save's pause";
  EXPECT_FALSE(vdev(kSta)->pz.flag_word & WLAN_VDEV_PZ_PENDING);
  unpause();
  ExpectClean();
}

// What is recorded and reported when the roam scan of reason 13 ends with
// nothing found: a disassociation is replaced by a deauthentication that
// follows (notification 9, the second reason code) while a deauthentication
// is kept over a later disassociation. Reason 2 from an AP of an FT
// connection, and a frame with no roam channels known, are handed back;
// the latter also forgets the record (the trigger is disarmed).
TEST_F(RoamDeauth, RecordsAndRefusals) {
  (void)Cmd(build_roam_deauth_config(kSta, 1));
  struct Step {
    uint8_t subtype;
    uint16_t reason;
  };
  const struct {
    const char* what;
    std::vector<Step> frames;
    std::pair<uint32_t, uint32_t> reported;
  } cases[] = {
      {"disassociation, then deauthentication", {{0xa0, 8}, {0xc0, 4}}, {9, 4}},
      {"deauthentication, then disassociation", {{0xc0, 4}, {0xa0, 8}}, {9, 4}},
      {"two disassociations", {{0xa0, 8}, {0xa0, 5}}, {10, 8}},
      {"two deauthentications", {{0xc0, 6}, {0xc0, 7}}, {9, 6}},
  };
  for (const auto& c : cases) {
    (void)Losses();
    events_.clear();
    ASSERT_EQ(1u, r()->deauth_armed) << c.what;
    for (const Step& s : c.frames) EXPECT_EQ(1u, FromAp1(s.subtype, s.reason)) << c.what;
    ASSERT_TRUE(Scanning()) << c.what;
    EXPECT_EQ(13u, r()->scan_reason) << c.what;
    EXPECT_TRUE(Losses().empty()) << c.what;
    WaitScanEnded();
    Advance(10);
    EXPECT_EQ((Losses_t{c.reported}), Losses()) << c.what << ": the scan ended without a handoff";
    // Re-armed as the host's enable command does it.
    (void)Cmd(build_roam_deauth_config(kSta, 1));
  }

  // No roam channels: handed back, the record forgotten.
  (void)Cmd(build_roam_chan_list(kSta, 2, 0, {}, 2));
  EXPECT_EQ(0u, FromAp1(0xc0, 7));
  EXPECT_FALSE(Scanning());
  EXPECT_EQ(0u, r()->deauth_armed);
  EXPECT_EQ(0u, r()->deauth_notif);
  EXPECT_FALSE(vdev(kSta)->pz.flag_word & WLAN_VDEV_PZ_ROAM) << "a frame handed back does not mark the vdev";
  ExpectClean();
}

// A frame that arrives while the vdev's own handoff runs is recorded and
// kept (no second roam scan), and the host gets roam event reason 9 at the
// end of that handoff.
TEST_F(RoamDeauth, FrameDuringTheHandoffIsReportedAtItsEnd) {
  (void)Cmd(build_roam_deauth_config(kSta, 1));
  Ap1Rssi(22);
  Ap1Rssi(15);
  WaitScanStarted();
  ASSERT_EQ(1u, HearAp2(60));
  WaitScanEnded();
  for (uint32_t ms = 0; ms < 200 && Sent(0xb).empty(); ++ms) Advance(1);
  ASSERT_EQ(r(), r()->module->ho.roaming) << "the handoff runs on this vdev";
  EXPECT_EQ(1u, FromAp1(0xc0, 3));
  EXPECT_FALSE(Scanning());
  EXPECT_TRUE(Losses().empty());
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_ho_report_end(r()); });
  EXPECT_EQ((Losses_t{{9, 3}}), Losses());
  ExpectClean();
}

// The link going down stops roaming and its scan; a vdev created in the
// slot of the deleted one starts with roaming stopped and no trigger armed.
TEST_F(RoamTrigger, LinkDownStopsRoamingAndANewVdevStartsClean) {
  (void)Cmd(build_roam_deauth_config(kSta, 1));
  Ap1Rssi(22);
  ASSERT_TRUE(Scanning());
  (void)Cmd(build_vdev_down(kSta));
  EXPECT_FALSE(r()->ctrl & WLAN_ROAM_CTRL_STARTED) << "the link down stops roaming";
  EXPECT_FALSE(Scanning());
  (void)Cmd(build_peer_delete(kSta, kAp1));
  Advance(10);
  (void)Cmd(build_vdev_stop(kSta));
  (void)Cmd(build_vdev_delete(kSta));
  Advance(10);
  ASSERT_TRUE(wlan_vdev_is_free(vdev(kSta))) << "the vdev is deleted";
  (void)Cmd(build_vdev_create(kSta, kVdevSta, 0, kStaMac));
  ASSERT_NE(nullptr, r());
  EXPECT_EQ(0u, r()->deauth_enabled);
  EXPECT_EQ(0u, r()->deauth_armed);
  EXPECT_EQ(0u, r()->scan_status);
  EXPECT_EQ(0, r()->cur_low);
  ExpectClean();
}


namespace e2e {
namespace {

// A roam of reason 3 reports itself to the host in one statistics event
// once the handoff is synchronised: the trigger (reason 3, AP1's RSSI -81
// dBm, roam threshold -76 dBm), the scan, the connected AP1 and the scanned
// AP2 with its score (RSSI weight 20 x 100 %: AP2 at -36 dBm is above the
// best threshold of -55 dBm), and a result without failure.
TEST_F(RoamTrigger, RoamReportsItsStatistics) {
  Ap1Rssi(22);  // ACTIVE_SCAN first, then ACTIVE_ROAM replaces its scan
  Ap1Rssi(15);
  ASSERT_TRUE(Scanning());
  ASSERT_TRUE(r()->scan_status & WLAN_ROAM_SS_MAY_ROAM);
  WaitScanStarted();
  EXPECT_EQ(1u, HearAp2(60));
  WaitScanEnded();
  EXPECT_TRUE(Stats().empty()) << "nothing before the roam has a result";
  ASSERT_NO_FATAL_FAILURE(CompleteHandoffToAp2());
  const auto st = Stats();
  ASSERT_EQ(1u, st.size());
  EXPECT_EQ(kSta, st[0].vdev);
  ASSERT_EQ(1u, st[0].records.size());
  const RoamStatsRecord& rec = st[0].records[0];
  EXPECT_EQ(3u, rec.trigger_reason);
  EXPECT_EQ(81u, rec.rssi_mag);
  EXPECT_EQ(76u, rec.rssi_thresh);
  ASSERT_EQ(2u, rec.num_ap) << "the connected AP and AP2 (scanned, then roamed to)";
  EXPECT_EQ(1u, rec.aps[0].type);
  EXPECT_EQ(0, std::memcmp(rec.aps[0].bssid.data(), kAp1, 6));
  EXPECT_EQ(kAp1Mhz, rec.aps[0].mhz);
  EXPECT_EQ(0u, rec.aps[1].type);
  EXPECT_EQ(0, std::memcmp(rec.aps[1].bssid.data(), kAp2, 6));
  EXPECT_EQ(kAp2Mhz, rec.aps[1].mhz);
  EXPECT_EQ(36u, rec.aps[1].rssi_mag);
  EXPECT_EQ(2000u, rec.aps[1].score);
  EXPECT_EQ(2000u, rec.aps[1].rssi_score);
  EXPECT_EQ(0u, rec.result_status) << "status 0: the roam has a result";
  EXPECT_EQ((std::vector<uint32_t>{kAp2Mhz, kAp1Mhz}), st[0].chan_mhz) << "the scanned channels, lowest first";
  // The handoff's frames: authentication sent and received (0x2c, 0x6c),
  // reassociation sent and received (0x08, 0x0c), each with its sequence number above.
  ASSERT_EQ(4u, st[0].frames.size());
  const uint32_t kinds[4] = {0x2c, 0x6c, 0x08, 0x0c};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(kinds[i], st[0].frames[i].kind & 0xffff) << i;
  EXPECT_EQ(0u, st[0].frames[1].status) << "authentication status 0";
  ExpectClean();
}

// A failed roam of the initial connection under the second RSSI handler
// (a full-scan period given): AP2 refuses the authentication, and the
// full-scan-upon-failure slot (id 9) starts a full scan with the failed
// roam's reason 3 at once, past the 60 s minimum interval of reason 3; its
// statistics record carries sub-reason 4. With the host's list the only
// channels (type 2) the slot scans nothing. During the handoff the
// supplicant's failure status 3 marks the status mask and gives AP2 failure
// reason 22; a status beyond 31 is refused.
TEST_F(RoamTrigger, FailedRoamOfTheInitialConnectionScansInFull) {
  Configure(60000, 1u << 3);
  (void)Cmd(build_roam_scan_period(kSta, 10000, 3000, 0, 0, 0, 120000));
  ASSERT_TRUE(r()->ctrl & WLAN_ROAM_CTRL_RSSI_HDLR_V2);
  RunOn(WLAN_THREAD_RT, [] { SetMacRssi(50); });
  Advance(1100);
  // The host's list as the only channels: the slot's expiry scans nothing.
  (void)Cmd(build_roam_chan_list(kSta, 2, 2, {kAp1Mhz, kAp2Mhz}));
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_full_scan_upon_roam_fail_arm(r(), WLAN_ROAM_TRIG_LOW_RSSI); });
  Advance(2);
  EXPECT_FALSE(Scanning());
  EXPECT_FALSE(r()->timer_armed & (1u << WLAN_ROAM_TMR_FULL_SCAN_FAIL));
  (void)Cmd(build_roam_chan_list(kSta, 3, 2, {kAp1Mhz, kAp2Mhz}));
  ASSERT_TRUE(r()->ctrl & WLAN_ROAM_CTRL_INIT_CONN);
  ASSERT_FALSE(r()->ctrl & WLAN_ROAM_CTRL_INACTIVITY);
  Ap1Rssi(15);
  ASSERT_TRUE(Scanning());
  EXPECT_EQ(WLAN_ROAM_TRIG_LOW_RSSI, r()->scan_reason);
  EXPECT_NE(WLAN_ROAM_SCAN_FULL, (r()->scan_status & WLAN_ROAM_SS_TYPE_MASK) >> WLAN_ROAM_SS_TYPE_SHIFT);
  WaitScanStarted();
  EXPECT_EQ(1u, HearAp2(60));
  WaitScanEnded();
  for (uint32_t ms = 0; ms < 200 && Sent(0xb).empty(); ++ms) Advance(1);
  ASSERT_EQ(1u, Sent(0xb).size()) << "the handoff authenticates with AP2";
  const uint32_t scans = r()->scan_count;
  RunOn(WLAN_THREAD_RT, [] {
    ASSERT_NE(nullptr, r()->cur_cnd);
    wlan_roam_set_fail_reason(r(), 3);
    wlan_roam_set_fail_reason(r(), 40);
    EXPECT_EQ(1u << 3, r()->ho.supp_fail_mask);
    EXPECT_EQ(22u, r()->cur_cnd->fail_reason);
  });
  Deliver(host::air::auth_response(A(kStaMac), A(kAp2), 1));
  for (uint32_t ms = 0; ms < 100 && r()->ho.state != ROAM_HO_INIT; ++ms) Advance(1);
  ASSERT_EQ(ROAM_HO_INIT, r()->ho.state) << "the roam failed";
  Advance(2);
  ASSERT_TRUE(Scanning()) << "the full scan upon roam failure";
  EXPECT_EQ(scans + 1, r()->scan_count);
  EXPECT_EQ(WLAN_ROAM_TRIG_LOW_RSSI, r()->scan_reason);
  EXPECT_EQ(WLAN_ROAM_SCAN_FULL, (r()->scan_status & WLAN_ROAM_SS_TYPE_MASK) >> WLAN_ROAM_SS_TYPE_SHIFT);
  EXPECT_FALSE(r()->ctrl & WLAN_ROAM_CTRL_SKIP_MIN_INTERVAL);
  WaitScanEnded();
  bool found = false;
  for (const RoamStats& st : Stats())
    for (const RoamStatsRecord& rec : st.records)
      if (rec.trigger_reason == 3 && rec.sub_reason == 4 && rec.scan_type == 0) found = true;
  EXPECT_TRUE(found) << "the full scan's record: reason 3, sub-reason 4";
  ExpectClean();
}

// With the host asleep the records wait: three scans that found nothing
// (fail reason 2) go out only on the host's wake, two in the first event
// and the third in the next.
TEST_F(RoamTrigger, StatisticsWaitForTheHostsWake) {
  (void)Cmd(build_wow_enable());
  ASSERT_EQ(1u, wlan_wow_get_state(g_wlan_dev)) << "the host suspended";
  for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EmptyInvokeScan());
  EXPECT_TRUE(Stats().empty()) << "the host sleeps";
  (void)Cmd(build_wow_host_wakeup());
  const auto st = Stats();
  ASSERT_EQ(2u, st.size());
  ASSERT_EQ(2u, st[0].records.size());
  ASSERT_EQ(1u, st[1].records.size());
  for (const auto& e : st)
    for (const RoamStatsRecord& rec : e.records) {
      EXPECT_EQ(9u, rec.trigger_reason);
      EXPECT_EQ(0u, rec.scan_type);
      EXPECT_EQ(1u, rec.result_status);
      EXPECT_EQ(2u, rec.fail_reason) << "no eligible AP seen";
      ASSERT_EQ(1u, rec.num_ap);
      EXPECT_EQ(1u, rec.aps[0].type);
    }
  ExpectClean();
}

// A forced invoke (flags bit 2) that names the current AP among its BSSIDs
// marks the vdev as roaming (its pauses take the lower MAC's path) until
// the invoke ends: here its scan hears nobody.
TEST_F(RoamTrigger, ForcedInvokeNamingTheCurrentApMarksTheVdevRoamingUntilItEnds) {
  auto roaming = [] { return (vdev(kSta)->pz.flag_word & WLAN_VDEV_PZ_ROAM) != 0; };
  RoamInvoke c;
  c.flags = 1u << 2;
  c.chans = {kAp1Mhz, kAp2Mhz};
  c.bssids = {{kAp1[0], kAp1[1], kAp1[2], kAp1[3], kAp1[4], kAp1[5]}, {0x02, 0xa2, 0x00, 0x00, 0x00, 0x02}};
  EXPECT_FALSE(roaming());
  (void)Cmd(build_roam_invoke(kSta, c));
  ASSERT_TRUE(Scanning());
  EXPECT_TRUE(roaming()) << "the forced invoke may go back to the current AP";
  WaitScanStarted();
  WaitScanEnded();
  EXPECT_FALSE(roaming()) << "the invoke is over";
  // Without the current AP among the BSSIDs the vdev is not marked.
  c.chans = {kAp2Mhz};
  c.bssids = {{0x02, 0xa2, 0x00, 0x00, 0x00, 0x02}};
  (void)Cmd(build_roam_invoke(kSta, c));
  ASSERT_TRUE(Scanning());
  EXPECT_FALSE(roaming());
  WaitScanStarted();
  WaitScanEnded();
  EXPECT_EQ(0, sim::fatal_count());
}

// A host invoke (mode 0, AP2's channel and BSSID) roams at once: the scan
// starts with the command, AP2 heard in it gets the handoff and the host
// hears the handoff's start (0xb001 reason 0, notification 1). The host
// then suspends: the roam's record waits for its wake-up and goes out in
// one 0xb009 with the invoke's trigger (reason 9, scan type 3), the
// connected AP1 and the scanned AP2 with its scores (RSSI weight 20 x
// 100 %: 2000).
TEST_F(RoamTrigger, HostInvokeRoamsAndItsStatisticsWaitForTheHostsWake) {
  RoamInvoke c;
  c.chans = {kAp2Mhz};
  c.bssids = {{0x02, 0xa2, 0x00, 0x00, 0x00, 0x02}};
  (void)Cmd(build_roam_invoke(kSta, c));
  ASSERT_TRUE(Scanning()) << "the invoke scans at once";
  EXPECT_EQ(9u, r()->scan_reason);
  WaitScanStarted();
  EXPECT_EQ(1u, HearAp2(60));
  WaitScanEnded();
  std::vector<uint32_t> progress;
  for (const RoamEvent& e : RoamEvents())
    if (e.reason == 0) progress.push_back(e.notif);
  EXPECT_EQ(std::vector<uint32_t>{1}, progress) << "the handoff started";
  (void)Cmd(build_wow_enable());
  ASSERT_EQ(1u, wlan_wow_get_state(g_wlan_dev)) << "the host suspended";
  ASSERT_NO_FATAL_FAILURE(CompleteHandoffToAp2());
  EXPECT_EQ(ROAM_HO_INIT, r()->ho.state) << "the handoff is over";
  EXPECT_TRUE(Stats().empty()) << "no statistics while the host sleeps";
  (void)Cmd(build_wow_host_wakeup());
  const auto st = Stats();
  ASSERT_EQ(1u, st.size());
  ASSERT_EQ(1u, st[0].records.size());
  const RoamStatsRecord& rec = st[0].records[0];
  EXPECT_EQ(9u, rec.trigger_reason);
  EXPECT_EQ(3u, rec.scan_type);
  EXPECT_EQ(0u, rec.scan_chans) << "a channel count only for scan type 0";
  ASSERT_EQ(2u, rec.num_ap);
  EXPECT_EQ(1u, rec.aps[0].type);
  EXPECT_EQ(0, std::memcmp(rec.aps[0].bssid.data(), kAp1, 6));
  EXPECT_EQ(0u, rec.aps[1].type);
  EXPECT_EQ(0, std::memcmp(rec.aps[1].bssid.data(), kAp2, 6));
  EXPECT_EQ(kAp2Mhz, rec.aps[1].mhz);
  EXPECT_EQ(36u, rec.aps[1].rssi_mag);
  EXPECT_EQ(2000u, rec.aps[1].rssi_score);
  EXPECT_EQ(2000u, rec.aps[1].score);
  EXPECT_EQ(0u, rec.result_status) << "the roam has a result";
  for (const RoamEvent& e : RoamEvents()) EXPECT_NE(6u, e.reason) << "the invoke did not fail";
  ExpectClean();
}

// Statistics diagnostics (unit-test sub-command 30) dump each statistics
// event after it is sent: "ROAM BUFFER START:", eight words a line (the
// first: the fixed TLV 0x351 of 8 bytes, vdev 0, one trigger, the trigger
// array of 4 + 120 bytes, the trigger element 0x352 of 120 bytes), the
// words left one a line, "ROAM BUFFER END". Switched off, nothing is dumped.
TEST_F(RoamTrigger, StatisticsDiagnosticsDumpTheSentEvent) {
  auto ut = [&](const std::vector<uint32_t>& w) { (void)Cmd(build_unit_test(kSta, 5, 0, w)); };
  auto dump = [] {
    std::vector<std::string> out;
    bool in = false;
    for (const sim::DiagLine& l : sim::diag_lines()) {
      if (l.text.find("ROAM BUFFER START:") != std::string::npos) in = true;
      if (in) out.push_back(l.text);
      if (l.text.find("ROAM BUFFER END") != std::string::npos) in = false;
    }
    return out;
  };
  ut({30, 1});
  sim::diag_clear();
  ASSERT_NO_FATAL_FAILURE(EmptyInvokeScan());
  const auto st = Stats();
  ASSERT_EQ(1u, st.size());
  const auto lines = dump();
  ASSERT_LE(3u, lines.size());
  EXPECT_NE(std::string::npos, lines[1].find("3510008 0 1 12007c 3520078 ")) << lines[1];
  EXPECT_NE(std::string::npos, lines.back().find("ROAM BUFFER END"));
  ut({30, 0});
  sim::diag_clear();
  ASSERT_NO_FATAL_FAILURE(EmptyInvokeScan());
  EXPECT_EQ(2u, Stats().size());
  EXPECT_TRUE(dump().empty());
  ExpectClean();
}

// Scan mode 3: the host names its candidate by AP2's beacon on 2437 MHz;
// no scan runs and the handoff authenticates with AP2 at once.
TEST_F(RoamTrigger, InvokeWithACandidateFrameHandsOverWithoutAScan) {
  RoamInvoke c;
  c.flags = 2;
  c.mode = 3;
  c.chans = {kAp2Mhz};
  c.bssids = {{0x02, 0xa2, 0x00, 0x00, 0x00, 0x02}};
  c.frames = {Ap2Beacon()};
  static Bytes on_air;
  on_air = Ap2Beacon();  // AP2 is on the modelled air
  sched::air_send_peer(0, on_air, host::air::on_air(host::air::describe(on_air)));
  (void)Cmd(build_roam_invoke(kSta, c));
  EXPECT_FALSE(Scanning());
  for (uint32_t ms = 0; ms < 1000 && Sent(0xb).empty(); ++ms) Advance(1);
  ASSERT_EQ(1u, Sent(0xb).size()) << "authentication to AP2";
  EXPECT_FALSE(Scanning());
  for (const RoamEvent& e : RoamEvents()) EXPECT_NE(6u, e.reason);
  ExpectClean();
}

// An invoke that asked for failure reports (flags bit 1) and whose handoff
// fails (AP2 refuses the authentication) hears of it once: roam event
// reason 6, and the invoke's list bits are down.
TEST_F(RoamTrigger, InvokeWhoseHandoffFailsIsReportedOnce) {
  ASSERT_NO_FATAL_FAILURE(InvokeAp2UntilAuthentication(2));
  for (const RoamEvent& e : RoamEvents()) EXPECT_NE(6u, e.reason) << "not before the handoff ends";
  Deliver(host::air::auth_response(A(kStaMac), A(kAp2), 1));
  for (uint32_t ms = 0; ms < 200 && r()->ho.state != ROAM_HO_INIT; ++ms) Advance(1);
  ASSERT_EQ(ROAM_HO_INIT, r()->ho.state) << "the roam failed";
  Advance(10);
  uint32_t failed = 0;
  for (const RoamEvent& e : RoamEvents()) failed += e.reason == 6;
  EXPECT_EQ(1u, failed);
  EXPECT_FALSE(r()->ctrl & (WLAN_ROAM_CTRL_FORCED_LIST | WLAN_ROAM_CTRL_HOME_ALLOWED));
  ExpectClean();
}

// An invoke that comes while a handoff runs waits for the handoff's end
// (here AP2 refusing the authentication: the station stays on AP1). One
// naming the current AP on its channel (AP1, 5180 MHz) is then dropped
// without a scan; one naming AP2 on 2437 MHz scans at once with reason 9.
class RoamDeferredInvoke : public RoamTrigger {
 public:
  void InvokeDuringAHandoff(uint32_t mhz, const std::array<uint8_t, 6>& bssid, bool scans) {
    ASSERT_NO_FATAL_FAILURE(InvokeAp2UntilAuthentication());
    RoamInvoke later;
    later.chans = {mhz};
    later.bssids = {bssid};
    (void)Cmd(build_roam_invoke(kSta, later));
    EXPECT_FALSE(Scanning()) << "deferred";
    EXPECT_EQ(1u, r()->inv.pending);
    sim::diag_clear();
    Deliver(host::air::auth_response(A(kStaMac), A(kAp2), 1));
    for (uint32_t ms = 0; ms < 200 && r()->ho.state != ROAM_HO_INIT; ++ms) Advance(1);
    ASSERT_EQ(ROAM_HO_INIT, r()->ho.state) << "the roam failed";
    Advance(2);
    EXPECT_EQ(0u, r()->inv.pending);
    EXPECT_EQ(scans, Scanning());
    EXPECT_EQ(!scans, sim::diag_contains("ROAM_INVOKE_BUFFER_SEND skip same bss"));
    if (scans) {
      EXPECT_EQ(9u, r()->scan_reason);
    }
    ExpectClean();
  }
};
TEST_F(RoamDeferredInvoke, ForTheCurrentApIsDropped) {
  InvokeDuringAHandoff(kAp1Mhz, {0x02, 0xa1, 0x00, 0x00, 0x00, 0x01}, false);
}
TEST_F(RoamDeferredInvoke, ForAnotherApScans) {
  InvokeDuringAHandoff(kAp2Mhz, {0x02, 0xa2, 0x00, 0x00, 0x00, 0x02}, true);
}
// A mode-3 invoke during the handoff: its frame is cached when it comes,
// and after the handoff's end the handoff starts again from the cache,
// without a scan (a second authentication with AP2).
TEST_F(RoamDeferredInvoke, WithACandidateFrameHandsOverFromTheCache) {
  RoamInvoke first;
  first.chans = {kAp2Mhz};
  first.bssids = {{0x02, 0xa2, 0x00, 0x00, 0x00, 0x02}};
  (void)Cmd(build_roam_invoke(kSta, first));
  WaitScanStarted();
  ASSERT_EQ(1u, HearAp2(60));
  WaitScanEnded();
  for (uint32_t ms = 0; ms < 200 && Sent(0xb).empty(); ++ms) Advance(1);
  ASSERT_EQ(1u, Sent(0xb).size());
  RoamInvoke later = first;
  later.mode = 3;
  later.frames = {Ap2Beacon()};
  (void)Cmd(build_roam_invoke(kSta, later));
  EXPECT_EQ(1u, r()->inv.pending);
  Deliver(host::air::auth_response(A(kStaMac), A(kAp2), 1));
  for (uint32_t ms = 0; ms < 1000 && Sent(0xb).size() < 2; ++ms) Advance(1);
  EXPECT_EQ(0u, r()->inv.pending);
  EXPECT_FALSE(Scanning());
  EXPECT_EQ(2u, Sent(0xb).size()) << "the deferred invoke authenticates with AP2 again";
  ExpectClean();
}

// A deauthentication roaming leaves to the host (no trigger armed) while
// the host is suspended: with the roaming wake event (2) enabled the host
// is woken with reason 3 before roam event reason 9 (notification 9,
// reason code 7), which the host gets once awake; without it the host
// sleeps on and the event stays with the wake-on-WLAN history.
TEST_F(RoamTrigger, DeauthenticationWakesASuspendedHostForRoaming) {
  struct Case {
    uint32_t events;  // wake events 0-31 enabled
    uint32_t wake_reason;
    size_t heard;     // roam events reason 9 the host gets
  };
  for (const Case& k : {Case{1u << 2, 3, 1}, Case{1u << 3, WOW_WAKE_REASON_NONE, 0}}) {
    (void)Cmd(build_wow_wake_events(kSta, 0, {~0u, ~0u, ~0u, ~0u}));
    (void)Cmd(build_wow_wake_events(kSta, 1, {k.events, 0, 0, 0}));
    (void)Cmd(build_wow_enable());
    ASSERT_EQ(1u, wlan_wow_get_state(g_wlan_dev)) << k.events;
    events_.clear();
    RunOn(WLAN_THREAD_RT, [] {
      EXPECT_EQ(0, wlan_roam_handle_deauth_disassoc(vdev(kSta), 1, 0xc0, 7, nullptr, 0));
    });
    EXPECT_EQ(k.wake_reason, wow_pdev_ctx_get()->wake_reason) << k.events;
    (void)Cmd(build_wow_host_wakeup());
    std::vector<std::pair<uint32_t, uint32_t>> loss;
    for (const RoamEvent& e : RoamEvents())
      if (e.reason == 9) loss.emplace_back(e.notif, e.param);
    ASSERT_EQ(k.heard, loss.size()) << k.events;
    if (k.heard) {
      EXPECT_EQ((std::pair<uint32_t, uint32_t>{9, 7}), loss[0]);
    }
  }
  ExpectClean();
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

uint32_t CountEvents(const std::vector<Event>& ev, uint32_t id) {
  uint32_t n = 0;
  for (const Event& e : ev) n += e.id == id;
  return n;
}

// The BSS-load trigger (0xb013: period 1 s, threshold 70 %): AP1's BSS Load
// element (utilisation 200 of 255) smoothed with weight 70 % reaches 71 %
// after two beacons (140, then 182 of 255); the next expiry asks for a roam
// scan of reason 12 while AP1 (-46 dBm) is above the roam threshold and
// below the 5 GHz limit. With a threshold of 80 % nothing starts.
TEST_F(RoamTrigger, BssLoadTriggerScansABusyChannel) {
  EXPECT_EQ(78u, wlan_roam_bss_load_cu_percent(200, 0));
  EXPECT_EQ(0u, wlan_roam_bss_load_cu_percent(100, 100));
  EXPECT_EQ(0u, wlan_roam_bss_load_cu_percent(100, 150));
  Bytes bcn(36, 0);
  bcn[0] = 0x80;
  std::memcpy(&bcn[10], kAp1, 6);
  std::memcpy(&bcn[16], kAp1, 6);
  bcn.insert(bcn.end(), {11, 5, 3, 0, 200, 0, 0});
  auto beacon = [&] {
    RunOn(WLAN_THREAD_RT, [&] { wlan_roam_vdev_beacon_ie_handler(vdev(kSta), bcn.data(), (uint32_t)bcn.size()); });
  };
  (void)Cmd(build_roam_bss_load_config(kSta, 1000, 80, 127, 127));
  beacon();
  beacon();
  beacon();
  Advance(1100);
  EXPECT_FALSE(Scanning()) << "76 % is below 80 %";
  (void)Cmd(build_roam_bss_load_config(kSta, 1000, 70, 127, 127));
  Advance(1100);
  ASSERT_TRUE(Scanning());
  EXPECT_EQ(12u, r()->scan_reason);
  EXPECT_TRUE(r()->scan_status & WLAN_ROAM_SS_MAY_ROAM) << "reason 12 may roam";
  ExpectClean();
}

// After the BSS-load trigger's scan (reason 12) found nothing the periodic
// timer runs in mode 2 on the trigger's behalf: its scans (reason 5) judge
// candidates as reason 12 does, so an AP on the current AP's channel is
// refused (the default path would take it: it beats AP1's score and RSSI
// margin); once AP1's load has eased below the threshold the next expiry
// stops the timer without scanning.
TEST_F(RoamTrigger, BssLoadTriggerHoldsThePeriodicTimer) {
  const uint8_t kAp3[6] = {0x02, 0xa3, 0x00, 0x00, 0x00, 0x03};
  auto periodic_armed = [] { return (r()->timer_armed & (1u << 1)) != 0; };
  auto beacons = [&](uint8_t cu, int n) {
    Bytes bcn(36, 0);
    bcn[0] = 0x80;
    std::memcpy(&bcn[10], kAp1, 6);
    std::memcpy(&bcn[16], kAp1, 6);
    bcn.insert(bcn.end(), {11, 5, 3, 0, cu, 0, 0});
    for (int i = 0; i < n; ++i)
      RunOn(WLAN_THREAD_RT, [&] { wlan_roam_vdev_beacon_ie_handler(vdev(kSta), bcn.data(), (uint32_t)bcn.size()); });
  };
  // AP1 at -66 dBm: above threshold 1, and scored below a strong candidate.
  RunOn(WLAN_THREAD_RT, [] { SetMacRssi(30); });
  (void)Cmd(build_roam_bss_load_config(kSta, 1000, 70, 127, 127));
  beacons(200, 3);  // the busy channel's beacons ask for the roam scan
  ASSERT_TRUE(Scanning());
  ASSERT_EQ(12u, r()->scan_reason);
  WaitScanEnded();
  ASSERT_TRUE(periodic_armed());
  EXPECT_EQ(2u, r()->periodic_mode);
  uint32_t waited = 0;
  for (; waited < 11000 && !Scanning(); ++waited) Advance(1);
  ASSERT_TRUE(Scanning()) << "the load still calls for scanning";
  EXPECT_EQ(5u, r()->scan_reason);
  WaitScanStarted();
  Bytes f = Ap2Beacon();
  std::memcpy(&f[10], kAp3, 6);
  std::memcpy(&f[16], kAp3, 6);
  f.back() = 36;  // DS parameter set: AP1's channel
  uint32_t v = 1;
  RunOn(WLAN_THREAD_RT, [&] { v = test_offldmgr_rx_mgmt(f.data(), (uint32_t)f.size(), kAp1Mhz, 80); });
  EXPECT_EQ(0u, v) << "the current AP's channel is refused as for reason 12";
  WaitScanEnded();
  ASSERT_TRUE(periodic_armed());
  beacons(0, 6);
  const uint32_t scans = r()->scan_count;
  Advance(10100);
  EXPECT_FALSE(Scanning());
  EXPECT_EQ(scans, r()->scan_count) << "the eased load stops the periodic scans";
  EXPECT_FALSE(periodic_armed());
  ExpectClean();
}

// The own AP's beacons evaluate the trigger too (its 60 s timer never
// expires here), on the AP's load less the vdev's own share of the air.
// AP1's utilisation 200 of 255 and the station's own air time on 5180 MHz,
// 40 % transmitting and 10 % receiving (127 of 255), are both smoothed
// with weight 70 %; each beacon leaves the percentage (utilisation - own
// load) x 100 / 255 as the trigger's last one: 140 (the first beacon only
// takes the counters) 54 %; 182 - 88: 36 %; 194 - 115: 30 %. With the own
// traffic stopped: 198 - 34: 64 %, then 199 - 10: 74 %, which reaches the
// threshold of 70 % and asks for a roam scan of reason 12 at that beacon.
// It fires once per arming: a further beacon starts nothing more. The
// cycle and transmit counters start just short of their wrap, which they
// pass between the first beacons.
TEST_F(RoamTrigger, BeaconsEvaluateTheLoadLessTheOwnAirTime) {
  Bytes bcn(36, 0);
  bcn[0] = 0x80;
  std::memcpy(&bcn[10], kAp1, 6);
  std::memcpy(&bcn[16], kAp1, 6);
  bcn.insert(bcn.end(), {11, 5, 3, 0, 200, 0, 0});
  const uint32_t mac = vdev(kSta)->mac_id;
  sim::hw::mac::set_channel_own_traffic(mac, kAp1Mhz, 400, 100);
  RunOn(WLAN_THREAD_RT, [] {
    const uint32_t regs = wal_vdev_get_pdev(vdev(kSta)->wal)->mac_ctx->mac_regs;
    hwio_write32(regs + 0x11230, 0xffffffffu - 17000000);  // cycles: 12000000 a beacon interval
    hwio_write32(regs + 0x1123c, 0xffffffffu - 6000000);   // own transmit time: 4800000
  });
  (void)Cmd(build_roam_bss_load_config(kSta, 60000, 70, 127, 127));
  // One beacon 100 ms after the last; the query's last percentage after it.
  auto beacon = [&]() -> int {
    Advance(100);
    RunOn(WLAN_THREAD_RT, [&] { wlan_roam_vdev_beacon_ie_handler(vdev(kSta), bcn.data(), (uint32_t)bcn.size()); });
    return r()->bss_load.last_pcnt;
  };
  EXPECT_EQ(54, beacon());
  EXPECT_EQ(36, beacon());
  EXPECT_EQ(30, beacon());
  EXPECT_FALSE(Scanning());
  sim::hw::mac::set_channel_own_traffic(mac, kAp1Mhz, 0, 0);
  EXPECT_EQ(64, beacon());
  EXPECT_FALSE(Scanning()) << "64 % is below 70 %";
  EXPECT_EQ(74, beacon());
  ASSERT_TRUE(Scanning()) << "the beacon itself asks for the roam scan";
  EXPECT_EQ(12u, r()->scan_reason);
  EXPECT_TRUE(r()->bss_load.flags & WLAN_ROAM_BL_FIRED);
  WaitScanEnded();
  Advance(10);
  EXPECT_LE(0, beacon());
  EXPECT_FALSE(Scanning()) << "once per arming";
  ExpectClean();
}

// Unit-test module 5: tunables with their defaults (all ones or a missing
// value; index 16 defaults to 40 ms), sub-command 8 with an unknown kind,
// the test invoke holding at most two entries, the forced scan.
TEST_F(RoamTrigger, UnitTestCommands) {
  auto ut = [&](const std::vector<uint32_t>& w) { (void)Cmd(build_unit_test(kSta, 5, 0, w)); };
  ut({13, 16, 100});
  EXPECT_EQ(100u, r()->module->ho.deauth_wait_ms);
  ut({13, 16, 0xffffffff});
  EXPECT_EQ(40u, r()->module->ho.deauth_wait_ms);
  ut({13, 15, 5000});
  EXPECT_EQ(5000u, r()->min_scan_interval_ms);
  ut({13, 15});
  EXPECT_EQ(10000u, r()->min_scan_interval_ms);
  ut({13, 17, 1});
  ut({13, 0, 1});
  EXPECT_EQ(40u, r()->module->ho.deauth_wait_ms) << "indexes outside 1-16 change nothing";

  ut({8, 3, 99});
  EXPECT_EQ(0u, g_wlan_roam_ut.auth_status);
  EXPECT_EQ(0u, g_wlan_roam_ut.reassoc_status);
  ut({8, 1, 17});
  EXPECT_EQ(17u, g_wlan_roam_ut.auth_status);
  EXPECT_EQ(1u, g_wlan_roam_ut.force_auth) << "on at start";

  ut({5, kSta, 0});
  for (int i = 0; i < 3; ++i) ut({5, 0, kAp2Mhz, 0x0000a202u, 0x0200u});
  ut({5, 0});
  ASSERT_TRUE(Scanning());
  EXPECT_EQ(9u, r()->scan_reason);
  EXPECT_EQ(2u, r()->inv.chan_count) << "at most two entries";
  EXPECT_EQ(0, std::memcmp(r()->inv.bssids[0], kAp2, 6));
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_scan_abort_done(r(), wlan_roam_scan_abort(r())); });

  ut({2, 2});
  ASSERT_TRUE(Scanning());
  EXPECT_EQ(11u, r()->scan_reason);
  EXPECT_EQ(2u, State());
  ExpectClean();
}

// Unit-test settings the handoff reads, each set by its sub-command before
// a host invoke's handoff to AP2 that AP2 accepts at every step: the
// reassociation failure keeps the reassociation back; a replaced
// authentication or reassociation status (17) fails the step AP2 passed;
// hold sync leaves the handoff in SYNC after the host's synchronisation.
struct UtCase {
  const char* name;
  std::vector<uint32_t> words;
  bool reassoc_sent, connected, authenticated;
  uint8_t final_state;
};
class RoamUnitTestSettings : public RoamTrigger, public ::testing::WithParamInterface<UtCase> {};
TEST_P(RoamUnitTestSettings, ReachTheHandoff) {
  const UtCase& k = GetParam();
  if (!k.words.empty()) (void)Cmd(build_unit_test(kSta, 5, 0, k.words));
  ASSERT_NO_FATAL_FAILURE(InvokeAp2UntilAuthentication());
  sim::diag_clear();
  Deliver(host::air::auth_response(A(kStaMac), A(kAp2), 0));
  for (uint32_t ms = 0; ms < 200 && Sent(0x2).empty() && r()->ho.state != ROAM_HO_INIT; ++ms) Advance(1);
  EXPECT_EQ(k.reassoc_sent, !Sent(0x2).empty());
  if (!Sent(0x2).empty()) {
    ASSERT_NO_FATAL_FAILURE(roam_air::AcceptReassociation(kStaMac, kAp2, kAp2Mhz, kSta));
    (void)Cmd(build_roam_synch_complete(kSta));
  }
  Advance(10);
  EXPECT_EQ(k.connected, sim::diag_contains("ROAM_HO vdev 0 state 4 -> 5")) << "REASSOCIATING to CONNECTED";
  EXPECT_EQ(k.authenticated, sim::diag_contains("ROAM_HO vdev 0 state 5 -> 6")) << "CONNECTED to AUTHENTICATED";
  EXPECT_EQ(k.final_state, r()->ho.state);
  (void)Cmd(build_unit_test(kSta, 5, 0, {3, 0}));
}
INSTANTIATE_TEST_SUITE_P(
    Settings, RoamUnitTestSettings,
    ::testing::Values(UtCase{"None", {}, true, true, true, ROAM_HO_INIT},
                      UtCase{"ReassociationFailure", {7, 1}, false, false, false, ROAM_HO_INIT},
                      UtCase{"AuthenticationStatus", {8, 1, 17}, false, false, false, ROAM_HO_INIT},
                      UtCase{"ReassociationStatus", {8, 2, 17}, true, false, false, ROAM_HO_INIT},
                      UtCase{"HoldSync", {3, 1}, true, true, true, ROAM_HO_SYNC}),
    [](const ::testing::TestParamInfo<UtCase>& i) { return std::string(i.param.name); });

// The peer STA kickout: while a roam scan runs the event is held (the
// vdev's kickout-pending bit) and goes to the host when that scan ends; the
// first kickout of a connection with no scan running starts a roam scan of
// reason 15 instead, and a second one goes to the host at once.
TEST_F(RoamTrigger, KickoutIsHeldDuringARoamScan) {
  auto kickouts = [&](const std::vector<uint32_t>& w) {
    return CountEvents(Cmd(build_unit_test(kSta, 5, 0, w)), wmi_host::WMI_PEER_STA_KICKOUT_EVENTID);
  };
  Ap1Rssi(22);
  ASSERT_TRUE(Scanning());
  EXPECT_EQ(0u, kickouts({33}));
  EXPECT_TRUE(r()->ctrl & WLAN_ROAM_CTRL_KICKOUT);
  uint32_t sent = 0;
  for (uint32_t ms = 0; ms < 6000 && Scanning(); ++ms) {
    sim::clock_advance_us(1000);
    ASSERT_TRUE(sim::wait_idle());
    wmi->pump();
    sent += CountEvents(wmi->take_events(), wmi_host::WMI_PEER_STA_KICKOUT_EVENTID);
  }
  ASSERT_FALSE(Scanning());
  EXPECT_EQ(1u, sent) << "sent at the scan's end";
  EXPECT_FALSE(r()->ctrl & WLAN_ROAM_CTRL_KICKOUT);

  EXPECT_EQ(0u, kickouts({33}));
  ASSERT_TRUE(Scanning());
  EXPECT_EQ(15u, r()->scan_reason);
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_scan_abort_done(r(), wlan_roam_scan_abort(r())); });
  wmi->pump();
  EXPECT_EQ(1u, CountEvents(wmi->take_events(), wmi_host::WMI_PEER_STA_KICKOUT_EVENTID)) << "the aborted reason-15 scan reports it";
  EXPECT_EQ(1u, kickouts({33})) << "one kickout scan per connection";
  ExpectClean();
}

// With no roam channels known the kickout starts no roam scan and goes to
// the host at once; the kickout trigger is still available afterwards.
TEST_F(RoamTrigger, KickoutWithoutRoamChannelsGoesToTheHost) {
  (void)Cmd(build_roam_chan_list(kSta, 2, 0, {}, 2));
  EXPECT_EQ(1u, CountEvents(Cmd(build_unit_test(kSta, 5, 0, {33})), wmi_host::WMI_PEER_STA_KICKOUT_EVENTID));
  EXPECT_FALSE(Scanning());
  EXPECT_TRUE(r()->ctrl & WLAN_ROAM_CTRL_LINK_UP) << "no kickout scan was used up";
  EXPECT_FALSE(r()->ctrl & WLAN_ROAM_CTRL_KICKOUT);
  ExpectClean();
}

// Roaming stops (the link goes down): the host's list of RSSI-rejected APs
// (0xb00b) goes back in 0xb006, aged: AP2 with 4 s of its 5 s left after
// one second, -70 dBm, reason 0; an entry whose delay is
// used up is gone, and an empty list sends nothing.
TEST_F(RoamTrigger, RejectionListGoesBackWhenRoamingStops) {
  RoamFilter f;
  f.flags = 0x10;
  f.reject = {{0x02, 0xa2, 0x00, 0x00, 0x00, 0x02}, {0x02, 0xa3, 0x00, 0x00, 0x00, 0x03}};
  f.reject_delay_ms = {5000, 500};
  f.reject_rssi_dbm = {-70, -60};
  f.reject_word = 2;
  (void)Cmd(build_roam_filter(kSta, f));
  ASSERT_EQ(3u, r()->rejected_valid);
  Advance(1000);
  (void)Cmd(build_vdev_down(kSta));
  (void)RoamEvents();
  ASSERT_FALSE(rejects_.empty()) << "each stop of roaming sends the list";
  EXPECT_EQ(kSta, rejects_[0].vdev);
  ASSERT_EQ(1u, rejects_[0].entries.size());
  const RoamRejected& e = rejects_[0].entries[0];
  EXPECT_EQ(0, std::memcmp(e.bssid.data(), kAp2, 6));
  EXPECT_EQ(4000u, e.remaining_ms);
  EXPECT_EQ(70u, e.expected_rssi);
  EXPECT_EQ(0u, e.reason);
  EXPECT_EQ(5000u, e.delay_ms);
  rejects_.clear();
  (void)Cmd(build_vdev_up(kSta, 1, kAp1));
  Advance(6000);
  (void)Cmd(build_vdev_down(kSta));
  (void)RoamEvents();
  EXPECT_TRUE(rejects_.empty()) << "nothing left to send";
  ExpectClean();
}

// An AP on the RSSI-rejected list (0xb00b: AP2 for 60 s, expected -30 dBm)
// is refused by a roam scan while it is heard weaker than expected (-36
// dBm); heard at -26 dBm by the next (periodic) scan it is better than
// expected: it leaves the list and is saved as a candidate.
TEST_F(RoamTrigger, RejectedApWaitsForItsExpectedRssi) {
  RoamFilter f;
  f.flags = 0x10;
  f.reject = {{0x02, 0xa2, 0x00, 0x00, 0x00, 0x02}};
  f.reject_delay_ms = {60000};
  f.reject_rssi_dbm = {-30};
  f.reject_word = 1;
  (void)Cmd(build_roam_filter(kSta, f));
  ASSERT_EQ(1u, r()->rejected_valid);
  Ap1Rssi(22);
  Ap1Rssi(15);
  WaitScanStarted();
  ASSERT_TRUE(r()->scan_status & WLAN_ROAM_SS_MAY_ROAM);
  EXPECT_EQ(0u, HearAp2(60)) << "-36 dBm: still rejected";
  EXPECT_EQ(0u, r()->cnd_list.count);
  EXPECT_EQ(1u, r()->rejected_valid);
  WaitScanEnded();
  for (uint32_t ms = 0; ms < 12000 && !Scanning(); ++ms) Advance(1);
  ASSERT_TRUE(Scanning()) << "the periodic timer scans again";
  WaitScanStarted();
  EXPECT_EQ(1u, HearAp2(70)) << "-26 dBm: better than expected";
  EXPECT_EQ(0u, r()->rejected_valid);
  EXPECT_EQ(1u, r()->cnd_list.count);
  ExpectClean();
}

// A kickout while a handoff runs is held and reported by the handoff's end report.
TEST_F(RoamTrigger, KickoutDuringAHandoffWaitsForItsEndReport) {
  Ap1Rssi(22);
  Ap1Rssi(15);
  WaitScanStarted();
  ASSERT_EQ(1u, HearAp2(60));
  WaitScanEnded();
  for (uint32_t ms = 0; ms < 200 && Sent(0xb).empty(); ++ms) Advance(1);
  ASSERT_NE(nullptr, r()->module->ho.roaming) << "the handoff runs";
  EXPECT_EQ(0u, CountEvents(Cmd(build_unit_test(kSta, 5, 0, {33})), wmi_host::WMI_PEER_STA_KICKOUT_EVENTID));
  EXPECT_TRUE(r()->ctrl & WLAN_ROAM_CTRL_KICKOUT);
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_ho_report_end(r()); });
  wmi->pump();
  EXPECT_EQ(1u, CountEvents(wmi->take_events(), wmi_host::WMI_PEER_STA_KICKOUT_EVENTID));
  EXPECT_FALSE(r()->ctrl & WLAN_ROAM_CTRL_KICKOUT);
  ExpectClean();
}

}  // namespace
}  // namespace e2e

// ---- the packet-error-rate trigger ----


class RoamPer : public RoamTrigger {
 public:
  // Packets the lower MAC counted for AP1 (the BSS peer): legacy OFDM rate
  // code 5 is 36 Mbps (at or below both host rates of 54 and 36 Mbps),
  // VHT MCS 9 of one stream at 20 MHz lies above both.
  static constexpr uint32_t kOfdm36 = 5, kVhtMcs9 = 9;
  static void Count(uint32_t dir, uint32_t kind, uint32_t idx, uint32_t n) {
    RunOn(WLAN_THREAD_RT, [=] {
      auto* bss = static_cast<wlan_peer*>(vdev(kSta)->bss_peer);
      wal_peer_count_rate_pkts(bss->wal, dir, kind, 0, 0, idx, n);
    });
  }
  // The trigger with a 1 s rest, so the directions run from 1 s on.
  void EnablePer(RoamPerConfig c = {}) {
    c.rest_s = 1;
    (void)Cmd(build_roam_per_config(kSta, c));
    Advance(1001);
    ASSERT_EQ(WLAN_ROAM_PER_ST_RUNNING, r()->per.rx->state);
    ASSERT_EQ(WLAN_ROAM_PER_ST_RUNNING, r()->per.tx->state);
  }
  // One 500 ms sample with `n` receive packets at 36 Mbps.
  void RxSample(uint32_t n, uint32_t idx = kOfdm36, uint32_t kind = WAL_PEER_RATE_KIND_OFDM) {
    Count(WAL_PEER_RATE_RX, kind, idx, n);
    Advance(500);
  }
};

// The host's window: 1 to 25 samples are doubled, anything else is 50.
TEST_F(RoamPer, WindowLengthsFromTheHost) {
  const struct {
    uint16_t win;
    uint32_t len;
  } kCases[] = {{0, 50}, {1, 2}, {24, 48}, {25, 50}, {26, 50}, {30, 50}};
  for (const auto& c : kCases) {
    RoamPerConfig cfg;
    cfg.rx_win = (uint8_t)c.win;
    cfg.tx_win = c.win;
    (void)Cmd(build_roam_per_config(kSta, cfg));
    EXPECT_EQ(c.len, r()->per.rx->win_len) << c.win;
    EXPECT_EQ(c.len, r()->per.tx->win_len) << c.win;
  }
  EXPECT_EQ(54000u, r()->per.rx->rate1_kbps);
  EXPECT_EQ(36000u, r()->per.tx->rate2_kbps);
  EXPECT_EQ(83u, r()->per.option) << "option 0 is 83";
  EXPECT_EQ(WLAN_ROAM_TMR_PER_REST << 24 | 12000u, r()->per.rest_word & 0x0fffffffu);
  ExpectClean();
}

// 30 packets at 36 Mbps (100 % at or below rate 2) are not yet more than
// 50; the second sample makes 60 and the receive direction degrades: a
// roam scan of reason 1 starts and the trigger rests, both directions held.
TEST_F(RoamPer, DegradedReceiveAsksForARoamScan) {
  EnablePer();
  RxSample(30);
  EXPECT_EQ(30u, r()->per.rx->sum1);
  EXPECT_EQ(WLAN_ROAM_PER_LEVEL_NORMAL, r()->per.rx->level);
  EXPECT_FALSE(Scanning());
  RxSample(30);
  Advance(1);
  EXPECT_EQ(WLAN_ROAM_PER_LEVEL_DEGRADED, r()->per.rx->level);
  ASSERT_TRUE(Scanning());
  EXPECT_EQ(WLAN_ROAM_TRIG_PER, r()->scan_reason);
  EXPECT_TRUE(r()->scan_status & WLAN_ROAM_SS_MAY_ROAM) << "a PER scan may roam";
  EXPECT_TRUE(r()->per.rest_word & (1u << 28)) << "the rest timer runs";
  EXPECT_EQ(WLAN_ROAM_PER_ST_SUSPENDED, r()->per.rx->state);
  EXPECT_EQ(WLAN_ROAM_PER_ST_SUSPENDED, r()->per.tx->state);
  ExpectClean();
}

// Half of the packets at 36 Mbps and half at 48 Mbps: 50 % at or below
// rate 2, under the host's 60 %: however many packets, never degraded.
TEST_F(RoamPer, ShareBelowThresholdNeverTriggers) {
  EnablePer();
  for (int i = 0; i < 4; ++i) {
    Count(WAL_PEER_RATE_RX, WAL_PEER_RATE_KIND_OFDM, 0, 40);  // code 0: 48 Mbps
    RxSample(40);
  }
  EXPECT_EQ(50u, r()->per.rx->last_pcnt);
  EXPECT_EQ(WLAN_ROAM_PER_LEVEL_NORMAL, r()->per.rx->level);
  EXPECT_FALSE(Scanning());
  ExpectClean();
}

// Samples whose packets went mostly above rate 1 are not usable; more than
// three in a row empty the window.
TEST_F(RoamPer, UnusableSamplesClearTheWindow) {
  EnablePer();
  RxSample(20);
  ASSERT_EQ(20u, r()->per.rx->sum1);
  for (int i = 0; i < 3; ++i) RxSample(40, kVhtMcs9, WAL_PEER_RATE_KIND_HT);
  EXPECT_EQ(20u, r()->per.rx->sum1) << "three unusable samples keep the window";
  RxSample(40, kVhtMcs9, WAL_PEER_RATE_KIND_HT);
  EXPECT_EQ(0u, r()->per.rx->sum1) << "the fourth clears it";
  ExpectClean();
}

// A suspension keeps the part of the sample interval that ran: suspended
// 300 ms into it, the resumed timer fires 200 ms after the resume.
TEST_F(RoamPer, SuspendKeepsTheElapsedPartOfTheInterval) {
  EnablePer();  // the sample interval began 1 ms ago
  Advance(299);
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_per_ext_pause(r(), 0); });
  EXPECT_FALSE(r()->per.flags & WLAN_ROAM_PER_F_SAMPLING);
  EXPECT_EQ(300u, r()->per.elapsed_ms);
  Advance(1000);
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_per_ext_pause(r(), 1); });
  const uint32_t resumed = r()->per.start_ms;
  Advance(199);
  EXPECT_EQ(resumed, r()->per.start_ms) << "no sample yet";
  Advance(1);
  EXPECT_EQ(resumed + 200, r()->per.start_ms) << "the sample ran 200 ms after the resume";
  EXPECT_EQ(0u, r()->per.elapsed_ms);
  ExpectClean();
}

// Suspend causes hold both directions until the last one is cleared: the
// lower MAC's pdev event bit 9 with a value other than 2 sets cause 5 and
// bit 10 with value 2 clears it (the other pairings change nothing); an
// external pause (cause 6) taken meanwhile keeps the trigger suspended
// until it is released too. A vdev going down stops sampling for good.
TEST_F(RoamPer, SuspendCausesHoldUntilTheLastIsCleared) {
  EnablePer();
  auto pdev_event = [](uint32_t bit, uint32_t value) {
    RunOn(WLAN_THREAD_RT, [=] {
      wal_pdev_event ev = {};
      ev.data[0] = value;
      zn_wal_phy_dev_deliver_event(wal_vdev_get_pdev(vdev(kSta)->wal), &ev, bit);
    });
  };
  auto states = [] { return std::make_pair((uint32_t)r()->per.rx->state, (uint32_t)r()->per.tx->state); };
  const auto running = std::make_pair((uint32_t)WLAN_ROAM_PER_ST_RUNNING, (uint32_t)WLAN_ROAM_PER_ST_RUNNING);
  const auto suspended = std::make_pair((uint32_t)WLAN_ROAM_PER_ST_SUSPENDED, (uint32_t)WLAN_ROAM_PER_ST_SUSPENDED);
  pdev_event(1u << 9, 2);
  EXPECT_EQ(running, states()) << "bit 9 with value 2";
  pdev_event(1u << 9, 1);
  EXPECT_EQ(suspended, states()) << "bit 9 with value 1";
  EXPECT_FALSE(r()->per.flags & WLAN_ROAM_PER_F_SAMPLING);
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_per_ext_pause(r(), 0); });
  pdev_event(1u << 10, 1);
  EXPECT_EQ(suspended, states()) << "bit 10 with value 1";
  pdev_event(1u << 10, 2);
  EXPECT_EQ(suspended, states()) << "the external pause still holds it";
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_per_ext_pause(r(), 1); });
  EXPECT_EQ(running, states());
  EXPECT_TRUE(r()->per.flags & WLAN_ROAM_PER_F_SAMPLING);

  (void)Cmd(build_vdev_down(kSta));
  EXPECT_FALSE(r()->per.flags & WLAN_ROAM_PER_F_SAMPLING);
  EXPECT_FALSE(r()->per.flags & WLAN_ROAM_PER_F_PDEV_REG) << "the pdev's events are let go";
  ExpectClean();
}

// Unit-test sub-command 14 builds 0xb00f of words: enable 1, rest 12 s,
// word 5 = 60 (receive PER 60 %, transmit 0 %), word 3 = 72000 (receive
// rate 1 0x1940 = 6464 x 100 kbps, transmit rate 1 1 x 100 kbps).
TEST_F(RoamPer, UnitTest14BuildsTheConfiguration) {
  (void)Cmd(build_unit_test(kSta, 5, 0, {14}));
  EXPECT_EQ(1u, r()->per.enable);
  EXPECT_EQ(12000u, r()->per.rest_word & 0xffffffu);
  EXPECT_EQ(60u, r()->per.rx->per_thresh);
  EXPECT_EQ(0u, r()->per.tx->per_thresh);
  EXPECT_EQ(646400u, r()->per.rx->rate1_kbps);
  EXPECT_EQ(100u, r()->per.tx->rate1_kbps);
  EXPECT_EQ(6000000u, r()->per.rx->rate2_kbps);
  EXPECT_TRUE(r()->per.rest_word & (1u << 28)) << "the rest timer runs";
  ExpectClean();
}

// ---- the idle trigger ----

class RoamIdle : public RoamPer {
 public:
  // Idle trigger: spread 5 dB, minimum 40 (-56 dBm), 3 periods, 10 packets.
  void EnableIdle(uint32_t band = 0) {
    (void)Cmd(build_roam_idle_config(kSta, 1, band, 5, 40, 3, 10));
    ASSERT_EQ(1u, r()->idle.enabled);
  }
  // The device goes idle (sub-command 21) and AP1 is heard above the minimum.
  void GoIdle() {
    (void)Cmd(build_unit_test(kSta, 5, 0, {21, 1}));
    Ap1Rssi(50, WAL_VDEV_EVT_BRSSI_HIGH);
  }
};

// Idle with a steady signal and no traffic: the third idle second asks for
// a full roam scan of reason 14; the device busy again ends it.
TEST_F(RoamIdle, ThreeQuietSecondsStartAnIdleScan) {
  EnableIdle();
  GoIdle();
  ASSERT_EQ(1u, r()->idle.monitoring);
  Advance(2001);
  EXPECT_EQ(2u, r()->idle.count);
  EXPECT_FALSE(Scanning());
  Advance(1000);
  ASSERT_TRUE(Scanning());
  EXPECT_EQ(WLAN_ROAM_TRIG_IDLE, r()->scan_reason);
  EXPECT_EQ(0u, r()->idle.monitoring);
  (void)Cmd(build_unit_test(kSta, 5, 0, {21, 2}));
  EXPECT_FALSE(Scanning()) << "busy again: the idle scan is removed";
  ExpectClean();
}

// A second with more than the traffic limit restarts the count from zero,
// also across a counter that wraps.
TEST_F(RoamIdle, TrafficRestartsTheCount) {
  EnableIdle();
  Count(WAL_PEER_RATE_TX, WAL_PEER_RATE_KIND_OFDM, 0, 0xfffffff0u);
  GoIdle();
  Advance(1001);
  ASSERT_EQ(1u, r()->idle.count);
  Count(WAL_PEER_RATE_TX, WAL_PEER_RATE_KIND_OFDM, 0, 0x20);  // wraps: 32 packets
  Advance(1000);
  EXPECT_EQ(0u, r()->idle.count) << "restarted";
  EXPECT_EQ(1u, r()->idle.monitoring);
  Count(WAL_PEER_RATE_RX, WAL_PEER_RATE_KIND_OFDM, 0, 10);     // at the limit
  Advance(1000);
  EXPECT_EQ(1u, r()->idle.count);
  ExpectClean();
}

// The signal is steady while its lowest reading plus the spread (5 dB)
// reaches its highest: 50 then 56 is not (the count restarts), 56 then 51
// is, at the edge. AP1 falling below the minimum (40) stops monitoring.
TEST_F(RoamIdle, UnsteadyOrLowSignalRestartsTheCount) {
  EnableIdle();
  GoIdle();
  Advance(1001);
  ASSERT_EQ(1u, r()->idle.count);
  RunOn(WLAN_THREAD_RT, [] { SetMacRssi(56); });
  Advance(1000);
  EXPECT_EQ(0u, r()->idle.count) << "50 + 5 < 56";
  EXPECT_EQ(1u, r()->idle.monitoring);
  Advance(1000);
  EXPECT_EQ(1u, r()->idle.count);
  RunOn(WLAN_THREAD_RT, [] { SetMacRssi(51); });
  Advance(1000);
  EXPECT_EQ(2u, r()->idle.count) << "51 + 5 reaches 56";
  Ap1Rssi(35, WAL_VDEV_EVT_BRSSI_LOW);
  EXPECT_EQ(0u, r()->idle.monitoring) << "below the minimum";
  Advance(3000);
  EXPECT_FALSE(Scanning());
  ExpectClean();
}

// The band: a 2.4 GHz-only trigger ignores a station on 5180 MHz; the
// device not idle (state 0) never counts; trigger 14 disabled adds no request.
TEST_F(RoamIdle, BandStateAndTriggerMask) {
  EnableIdle(1);
  GoIdle();
  EXPECT_EQ(0u, r()->idle.monitoring) << "2.4 GHz only";
  EnableIdle(2);
  (void)Cmd(build_roam_trigger_reason(kSta, 0xffff & ~(1u << 14)));
  GoIdle();
  EXPECT_EQ(0u, r()->idle.monitoring) << "trigger 14 disabled";
  (void)Cmd(build_roam_trigger_reason(kSta, 0xffff));
  GoIdle();
  ASSERT_EQ(1u, r()->idle.monitoring);
  (void)Cmd(build_unit_test(kSta, 5, 0, {21, 0}));
  Advance(3001);
  EXPECT_EQ(0u, r()->idle.count) << "no idle second while the device is not idle";
  ExpectClean();
}

// ---- inactivity in the periodic slot ----

// An inactivity period of 3 s with at most 5 packets a second: the slot
// ticks every second; a second with 6 packets starts the count again, three
// quiet ones start a full roam scan of reason 5. Its end (nothing heard)
// moves the slot to the 4 s period after inactivity.
TEST_F(RoamPer, InactivityStartsAFullScan) {
  (void)Cmd(build_roam_scan_period(kSta, 10000, 3000, 3000, 5, 4000, 0));
  ASSERT_TRUE(r()->ctrl & WLAN_ROAM_CTRL_RSSI_HDLR_V2);
  EXPECT_EQ(WLAN_ROAM_TMR_INACTIVITY, r()->periodic_timer_ctrl >> 24 & 0xf);
  Advance(1001);
  EXPECT_EQ(1u, r()->inactive_secs);
  Count(WAL_PEER_RATE_TX, WAL_PEER_RATE_KIND_OFDM, 0, 3);
  Count(WAL_PEER_RATE_RX, WAL_PEER_RATE_KIND_CCK, 0, 3);
  Advance(1000);
  EXPECT_EQ(0u, r()->inactive_secs) << "6 packets are above 5";
  Count(WAL_PEER_RATE_RX, WAL_PEER_RATE_KIND_CCK, 0, 5);
  Advance(2000);
  EXPECT_EQ(2u, r()->inactive_secs) << "5 packets are not";
  EXPECT_FALSE(Scanning());
  Advance(1000);
  ASSERT_TRUE(Scanning());
  EXPECT_EQ(WLAN_ROAM_TRIG_PERIODIC, r()->scan_reason);
  EXPECT_EQ(WLAN_ROAM_SCAN_FULL, (r()->scan_status & WLAN_ROAM_SS_TYPE_MASK) >> WLAN_ROAM_SS_TYPE_SHIFT);
  WaitScanEnded();
  EXPECT_TRUE(r()->ctrl & WLAN_ROAM_CTRL_INACTIVITY);
  EXPECT_EQ(WLAN_ROAM_TMR_INACTIVITY, r()->periodic_timer_ctrl >> 24 & 0xf);
  EXPECT_EQ(4000u, r()->periodic_timer_ctrl & 0xffffff);
  ExpectClean();
}

// A PER roam scan from AP1 on 5 GHz: AP2 on 2.4 GHz is taken, unless the
// band flag (0xb002's band-specific TLV, word 4 bit 0) keeps the station
// off 2.4 GHz candidates.
TEST_F(RoamPer, PerScanAndTheBandFlag) {
  for (uint32_t flag : {0u, 1u}) {
    RunOn(WLAN_THREAD_RT, [=] { r()->band_flags = flag; });
    EnablePer();
    RxSample(30);
    RxSample(30);
    Advance(1);
    ASSERT_EQ(WLAN_ROAM_TRIG_PER, r()->scan_reason);
    WaitScanStarted();
    EXPECT_EQ(flag ? 0u : 1u, HearAp2(60)) << "band flag " << flag;
    RunOn(WLAN_THREAD_RT, [] { wlan_roam_scan_abort_done(r(), wlan_roam_scan_abort(r())); });
    RunOn(WLAN_THREAD_RT, [] { wlan_roam_ho_clear_candidates(&r()->cnd_list); });
  }
  ExpectClean();
}

// ---- the motion trigger ----

// Unit-test sub-command 10 enables the motion trigger with its defaults
// (RSSI threshold 30, steps 5 and 5): the started roam registers its motion
// client. Moving widens the monitor's thresholds (H up 5, L down 5) once;
// still again undoes it. Moving in ACTIVE_ROAM below 30 starts a low-RSSI
// scan that may roam.
TEST_F(RoamTrigger, MotionWidensThresholdsAndScans) {
  (void)Cmd(build_unit_test(kSta, 5, 0, {10}));
  ASSERT_EQ(1u, r()->mawc_enable);
  EXPECT_EQ(30u, r()->mawc_param[1]);
  ASSERT_EQ(1u, r()->mawc_registered);
  const int32_t low = r()->cur_low, high = r()->cur_high;
  auto report = [](uint32_t state) { RunOn(WLAN_THREAD_RT, [=] { wlan_roam_mawc_cb(kSta, state, r()); }); };
  report(1);
  EXPECT_EQ(low - 5, r()->cur_low);
  EXPECT_EQ(high + 5 > 127 ? 127 : high + 5, r()->cur_high);
  report(1);
  EXPECT_EQ(low - 5, r()->cur_low) << "one adjustment at a time";
  EXPECT_FALSE(Scanning()) << "IDLE: no motion scan";
  report(0);
  EXPECT_EQ(low, r()->cur_low);
  EXPECT_EQ(high, r()->cur_high);
  Ap1Rssi(15);  // below L = T1: ACTIVE_SCAN
  Ap1Rssi(15);  // below L = T: ACTIVE_ROAM
  ASSERT_EQ(2u, State());
  RunOn(WLAN_THREAD_RT, [] { (void)wlan_roam_scan_abort(r()); });
  report(1);
  ASSERT_TRUE(Scanning());
  EXPECT_EQ(WLAN_ROAM_TRIG_LOW_RSSI, r()->scan_reason);
  EXPECT_EQ(1u, r()->motion_scan);
  (void)Cmd(build_unit_test(kSta, 5, 0, {10, 0}));
  EXPECT_EQ(0u, r()->mawc_registered) << "disabled: the client leaves";
  ExpectClean();
}

// A BSS-transition scan (reason 10): AP2, named by the AP's request with
// preference 0 (do not use), is refused; named with preference 1 it is taken.
TEST_F(RoamTrigger, BtmRequestPreferenceZeroIsRefused) {
  for (uint8_t pref : {0, 1}) {
    RunOn(WLAN_THREAD_RT, [=] {
      wlan_btm_req_rec& q = vdev(kSta)->btm_req;
      q = {};
      q.cand_count = 1;
      std::memcpy(q.cand[0].bssid, kAp2, 6);
      q.cand[0].chan = 6;
      q.cand[0].pref = pref;
    });
    Ap1Rssi(15);
    Ap1Rssi(15);
    ASSERT_TRUE(Scanning());
    WaitScanStarted();
    RunOn(WLAN_THREAD_RT, [] { r()->scan_reason = WLAN_ROAM_TRIG_BTM; });
    EXPECT_EQ(pref ? 1u : 0u, HearAp2(60)) << "preference " << (int)pref;
    RunOn(WLAN_THREAD_RT, [] {
      (void)wlan_roam_scan_abort(r());
      wlan_roam_ho_clear_candidates(&r()->cnd_list);
    });
    Ap1Rssi(50, WAL_VDEV_EVT_BRSSI_HIGH);
    Advance(1100);
  }
  ExpectClean();
}

// The BSS-transition query before a roam scan. AP1 supports BSS transition
// and the BTM offload sends queries (0xb010 flags 0x41, 100 ms time-out).
// The first low event starts the ACTIVE_SCAN scan; the second one, in
// ACTIVE_ROAM, sends AP1 a query with reason 16 instead of the scan that
// may roam. Another try while it is pending answers 1 and sends nothing;
// the query's time-out starts the scan it stood for (learned channels,
// reason 3), which replaces the ACTIVE_SCAN one.
TEST_F(RoamTrigger, BtmQueryComesBeforeTheRoamScan) {
  (void)Cmd(build_roam_btm_config(kSta, {1 | 1u << 6, 100, 1000, 300, 0, 0, 0}));
  ASSERT_TRUE(sim::wait_idle());
  RunOn(WLAN_THREAD_RT, [] { r()->ap_caps |= WLAN_ROAM_AP_CAP_BTM; });
  auto queries = [] {
    std::vector<ieee80211::BtmQuery> out;
    for (const auto& sent : local_air::on_air()) {
      const auto f = ieee80211::decode(sent.bytes);
      if (!f || !f->is(ieee80211::Type::Mgmt, ieee80211::kSubAction) || f->addrs.empty() ||
          std::memcmp(f->addrs[0].data(), kAp1, 6) != 0)
        continue;
      if (auto q = ieee80211::parse_btm_query(f->body)) out.push_back(*q);
    }
    return out;
  };
  Ap1Rssi(22);
  ASSERT_EQ(1u, State());
  ASSERT_TRUE(Scanning());
  const uint32_t first = r()->scan_id;
  EXPECT_TRUE(queries().empty()) << "no query outside ACTIVE_ROAM";
  Ap1Rssi(15);
  EXPECT_EQ(2u, State());
  ASSERT_TRUE(sim::wait_idle());
  auto q = queries();
  ASSERT_EQ(1u, q.size());
  EXPECT_EQ(16u, q[0].reason);
  EXPECT_EQ(first, r()->scan_id) << "the query stands in for the scan";
  EXPECT_FALSE(r()->scan_status & WLAN_ROAM_SS_MAY_ROAM);
  uint32_t again = 0;
  RunOn(WLAN_THREAD_RT, [&] { again = wlan_roam_try_btm_query(vdev(kSta), WLAN_ROAM_SCAN_LEARNED, 3); });
  EXPECT_EQ(1u, again) << "a query is pending";
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, queries().size()) << "and no second one goes out";
  Advance(110);
  ASSERT_TRUE(Scanning()) << "the time-out starts the scan";
  EXPECT_NE(first, r()->scan_id);
  EXPECT_TRUE(r()->scan_status & WLAN_ROAM_SS_MAY_ROAM);
  EXPECT_EQ(WLAN_ROAM_TRIG_LOW_RSSI, r()->scan_reason);
  EXPECT_EQ(WLAN_ROAM_SCAN_LEARNED, (r()->scan_status & WLAN_ROAM_SS_TYPE_MASK) >> WLAN_ROAM_SS_TYPE_SHIFT);
  // Without BSS transition at the AP nothing is sent.
  RunOn(WLAN_THREAD_RT, [&] {
    r()->ap_caps &= ~WLAN_ROAM_AP_CAP_BTM;
    again = wlan_roam_try_btm_query(vdev(kSta), WLAN_ROAM_SCAN_LEARNED, 3);
  });
  EXPECT_EQ(0u, again);
  ExpectClean();
}

// A roam scan's events stamp the profiling ring of scan events with their
// types: the start and the completion, never the channel changes (4, 8, 256).
TEST_F(RoamTrigger, RoamScanEventsStampTheScanRing) {
  uint32_t start = 0;
  RunOn(WLAN_THREAD_RT, [&] {
    wlan_roam_prof_enable(1);
    start = g_wlan_roam_prof.scan.idx;
  });
  Ap1Rssi(30);
  Ap1Rssi(22);
  ASSERT_TRUE(Scanning());
  WaitScanStarted();
  WaitScanEnded();
  ASSERT_FALSE(Scanning());
  std::vector<uint32_t> types;
  bool stamped = true;
  RunOn(WLAN_THREAD_RT, [&] {
    for (uint32_t i = start; i != g_wlan_roam_prof.scan.idx; i = (i + 1) % WLAN_ROAM_PROF_RING) {
      types.push_back(g_wlan_roam_prof.scan.rec[i].arg);
      stamped = stamped && g_wlan_roam_prof.scan.rec[i].cycles != 0;
    }
  });
  EXPECT_TRUE(stamped);
  EXPECT_NE(types.end(), std::find(types.begin(), types.end(), 1u)) << "started";
  EXPECT_NE(types.end(), std::find(types.begin(), types.end(), 2u)) << "completed";
  for (uint32_t t : {4u, 8u, 256u}) EXPECT_EQ(types.end(), std::find(types.begin(), types.end(), t)) << t;
  ExpectClean();
}

// ---- clients of the PER monitor ----

struct PerCall {
  uint32_t id, status;
  uintptr_t w0, w1;
};
std::vector<PerCall>& PerCalls() {
  static std::vector<PerCall> calls;
  return calls;
}
// The client's two words are its id and 0x100 + its id.
void PerClientCb(wlan_vdev*, uintptr_t w0, uint32_t status, uintptr_t w1) {
  PerCalls().push_back({(uint32_t)w0, status, w0, w1});
}
wlan_conn_roam_per_client PerReq(uint32_t id, uint8_t rx_slots, uint8_t tx_slots, uint8_t rx_pct = 50,
                                 uint8_t tx_pct = 100) {
  return {PerClientCb, id, 0x100 + id, id, rx_slots, tx_slots, rx_pct, tx_pct};
}

// Registration: arguments, the request id, the two slot budgets (a window
// of 50 samples each, shared by the clients) and the four nodes, each
// refusal logged with its error; a removal gives the slots back.
TEST_F(RoamPer, ClientRegistrationErrors) {
  wlan_conn_roam_per_client no_cb = PerReq(1, 10, 10);
  no_cb.cb = nullptr;
  const struct {
    const char* name;
    wlan_conn_roam_per_client req;
    int unregister;  // >= 0: remove this request id instead
    int rc;
    uint32_t error;  // logged error, 0 none
  } rows[] = {
      {"no callback", no_cb, -1, 1, 1},
      {"no receive slots", PerReq(1, 0, 10), -1, 1, 1},
      {"percentage 101", PerReq(1, 10, 10, 101), -1, 1, 1},
      {"first client", PerReq(1, 10, 10), -1, 0, 0},
      {"its id again", PerReq(1, 1, 1), -1, 1, 2},
      {"41 transmit slots of 40", PerReq(2, 1, 41), -1, 1, 3},
      {"41 receive slots of 40", PerReq(2, 41, 1), -1, 1, 4},
      {"the last 40 of each", PerReq(2, 40, 40), -1, 0, 0},
      {"none left", PerReq(3, 1, 1), -1, 1, 3},
      {"remove the second", {}, 2, 0, 0},
      {"remove it again", {}, 2, -1, 0},
      {"third", PerReq(3, 1, 1), -1, 0, 0},
      {"fourth", PerReq(4, 1, 1), -1, 0, 0},
      {"fifth", PerReq(5, 1, 1), -1, 0, 0},
      {"a fifth node", PerReq(6, 1, 1), -1, 1, 5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    sim::diag_clear();
    int rc = -9;
    RunOn(WLAN_THREAD_RT, [&] {
      rc = row.unregister >= 0 ? wlan_roam_per_client_unregister(vdev(kSta), (uint32_t)row.unregister)
                               : wlan_roam_per_client_register(vdev(kSta), &row.req);
    });
    EXPECT_EQ(row.rc, rc);
    if (row.error)
      EXPECT_TRUE(sim::diag_contains("ROAM_PER_CLIENT REG_ERROR = " + std::to_string(row.error) + " "));
    else
      EXPECT_FALSE(sim::diag_contains("ROAM_PER_CLIENT REG_ERROR"));
  }
  EXPECT_EQ(4u, r()->per.client_count);
  EXPECT_EQ(50u - 10 - 3, r()->per.rx_slots_left);
  int rc = 0;
  RunOn(WLAN_THREAD_RT, [&] {
    const wlan_conn_roam_per_client q = PerReq(9, 1, 1);
    rc = wlan_roam_per_client_register(nullptr, &q);
  });
  EXPECT_EQ(1, rc) << "no vdev";
  ExpectClean();
}

// After each sample: a client whose window holds its slots and whose
// receive share (at or below rate 2) reaches its percentage is called with
// status 4, once, until a sample below its percentages (6) arms it again;
// the transmit share calls it with 5. Client 1: 50 % after 2 samples;
// client 2: 51 % after 2; client 3: 50 % after 3; client 4: transmit 50 %.
TEST_F(RoamPer, ClientsAreCalledOncePerArming) {
  PerCalls().clear();
  constexpr uint32_t kOfdm48 = 0;  // above rate 2 (36 Mbps), at or below rate 1 (54 Mbps)
  RoamPerConfig cfg;
  cfg.rx_per = 100;  // the trigger itself stays normal
  cfg.tx_per = 100;
  EnablePer(cfg);
  RunOn(WLAN_THREAD_RT, [&] {
    const wlan_conn_roam_per_client q[] = {PerReq(1, 2, 1), PerReq(2, 2, 1, 51), PerReq(3, 3, 1),
                                           PerReq(4, 1, 1, 100, 50)};
    for (const auto& c : q) ASSERT_EQ(0, wlan_roam_per_client_register(vdev(kSta), &c));
  });
  auto ids = [] {
    std::vector<uint32_t> out;
    for (const PerCall& c : PerCalls()) out.push_back(c.id * 10 + c.status);
    PerCalls().clear();
    return out;
  };
  // 1: 0 % receive, nothing transmitted: every client below, all armed.
  RxSample(20, kOfdm48);
  EXPECT_EQ(std::vector<uint32_t>{}, ids());
  // 2: receive 20 of 40 at or below rate 2 (50 %), transmit 20 of 40 (50 %).
  Count(WAL_PEER_RATE_TX, WAL_PEER_RATE_KIND_OFDM, kOfdm36, 20);
  Count(WAL_PEER_RATE_TX, WAL_PEER_RATE_KIND_OFDM, kOfdm48, 20);
  RxSample(20);
  EXPECT_EQ((std::vector<uint32_t>{14, 45}), ids()) << "client 2 wants 51 %, client 3 a third sample";
  // 3: 40 of 60 (66 %): clients 2 and 3; client 1 is not armed.
  RxSample(20);
  EXPECT_EQ((std::vector<uint32_t>{24, 34}), ids());
  // 4: 40 of 100 (40 %), transmit still 50 %: the receive clients arm again.
  RxSample(40, kOfdm48);
  EXPECT_EQ(std::vector<uint32_t>{}, ids());
  // 5: 80 of 140 (57 %): clients 1, 2 and 3 again.
  RxSample(40);
  const auto again = PerCalls();
  EXPECT_EQ((std::vector<uint32_t>{14, 24, 34}), ids());
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(1u, again[0].w0);
  EXPECT_EQ(0x101u, again[0].w1) << "the client's two words";
  EXPECT_EQ(WLAN_ROAM_PER_LEVEL_NORMAL, r()->per.rx->level);
  ExpectClean();
}

// Under the second RSSI handler a low-RSSI scan that found nothing re-arms
// the timers with reason 3: the handler's low event runs again with the
// trigger RSSI, and the statistics ring keeps that RSSI and the new low
// threshold (kind 1). RSSI 15 is -81 dBm; L falls to 0, -96 dBm.
TEST_F(RoamTrigger, TimerRestartUnderTheSecondHandlerRecordsTheThresholds) {
  Configure();
  (void)Cmd(build_roam_scan_period(kSta, 10000, 3000, 0, 0, 0, 120000));
  ASSERT_TRUE(r()->ctrl & WLAN_ROAM_CTRL_RSSI_HDLR_V2);
  RunOn(WLAN_THREAD_RT, [] { SetMacRssi(50); });
  Advance(1100);
  Ap1Rssi(15);
  ASSERT_TRUE(Scanning());
  EXPECT_EQ(WLAN_ROAM_TRIG_LOW_RSSI, r()->scan_reason);
  WaitScanStarted();
  WaitScanEnded();
  Advance(2);
  std::vector<RoamStatsRssi> ring;
  for (const RoamStats& st : Stats()) ring.insert(ring.end(), st.rssi.begin(), st.rssi.end());
  ASSERT_EQ(1u, ring.size()) << "one threshold change: the restart's";
  EXPECT_EQ(1u, ring[0].kind);
  EXPECT_EQ(81u, ring[0].rssi_mag);
  EXPECT_EQ(96u, ring[0].thresh_mag);
  ExpectClean();
}

}  // namespace
}  // namespace e2e
