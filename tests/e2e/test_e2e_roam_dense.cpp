// Dense roaming and the data-RSSI check end to end: a station on AP1
// (5180 MHz) configured by the host model for RSSI-change roaming with
// handoff offload, roam threshold 20 and hysteresis 3 (-76 and -73 dBm).
// 0xb002's dense TLV raises the roam threshold by its offset; a low-RSSI
// trigger above the normal threshold waits for the traffic monitor's report
// of traffic above the host's threshold; scans count roamable APs (AP2 on
// 2437 MHz) and switch dense roaming on and off. The data-RSSI TLV lets
// well received data frames hold a low-RSSI scan back. AP1's beacon RSSI
// and the data path's values (the BSS peer's byte counter, receive stamp
// and the vdev's data-RSSI average) are written by the test, as their
// writers are the MAC and the data path.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "e2e_roam_air.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/air_peer.h"
#include "os/cmnos_time.h"
#include "tests/support/offldmgr_rx.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_vdev.h"
#include "whal/whal_beacon.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "wlan/device/wlan_brssi_mon.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/device/wlan_traffic_mon.h"
#include "wlan/roam/wlan_roam.h"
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
const uint8_t kStaMac[6] = {0x02, 0x5e, 0x00, 0x00, 0x00, 0x01};
const uint8_t kAp1[6] = {0x02, 0xa1, 0x00, 0x00, 0x00, 0x01};
const uint8_t kAp2[6] = {0x02, 0xa2, 0x00, 0x00, 0x00, 0x02};
constexpr uint16_t kAp1Mhz = 5180, kAp2Mhz = 2437;
constexpr uint32_t kThresh = 20, kHyst = 3;
constexpr uint32_t kTrigDense = 7;

// 0xb002's dense TLV {RSSI offset, minimum roamable APs, traffic-monitor
// enable, traffic threshold (kilobytes per second)}.
RoamRssiThresh Thresholds(std::optional<std::array<uint32_t, 4>> dense = {},
                          std::optional<std::array<uint32_t, 3>> data_rssi = {}) {
  RoamRssiThresh t;
  t.thresh = kThresh;
  t.hyst = kHyst;
  t.dense = dense;
  t.data_rssi = data_rssi;
  return t;
}

class RoamDense : public roam_air::RoamStation<kSta, kAp2, kAp2Mhz, 6> {
 public:
  void SetUp() override {
    E2E::SetUp();
    ASSERT_NO_FATAL_FAILURE(StationUpOnAp1({{kAp2Mhz}, {kAp1Mhz}}, kStaMac, kAp1, kAp1Mhz));
    (void)Cmd(build_vdev_set_param(kSta, kCtrlParam, 1));
    (void)Cmd(build_roam_rssi_thresh(kSta, kThresh, kHyst));
    (void)Cmd(build_roam_scan_period(kSta, 10000, 3000, 0, 0, 0, 0));
    (void)Cmd(build_roam_rssi_change(kSta, 0, 0));
    RoamApProfile p;
    p.ssid = {'n', 'e', 't'};
    p.rssi_margin = 3;
    (void)Cmd(build_roam_ap_profile(kSta, p));
    (void)Cmd(build_roam_chan_list(kSta, 3, 2, {kAp1Mhz, kAp2Mhz}));
    RoamScanMode m;
    m.mode = 2 | 4;  // RSSI change, handoff offload
    m.scan_words = {0, 0, 0, 0, 0, 20, 50, 50, 50, 0, 0, 0, 5000, 0};
    m.ho = true;
    (void)Cmd(build_roam_scan_mode(kSta, m));
    ASSERT_TRUE(r()->ctrl & WLAN_ROAM_CTRL_STARTED);
    RunOn(WLAN_THREAD_RT, [] { SetMacRssi(50); });
    Advance(1100);
  }
  static wlan_roam_vdev* r() { return vdev(kSta)->roam_ctx; }
  // 0xb002 again (the roam restarts) and the RSSI-configuration timer's arming of the monitor.
  void Configure(const RoamRssiThresh& t) {
    (void)Cmd(build_roam_rssi_thresh(kSta, t));
    ASSERT_TRUE(r()->ctrl & WLAN_ROAM_CTRL_STARTED);
    Advance(1100);
  }
  static bool Scanning() { return (r()->scan_status & WLAN_ROAM_SS_RUNNING) != 0; }
  static uint32_t ScanType() { return (r()->scan_status & WLAN_ROAM_SS_TYPE_MASK) >> WLAN_ROAM_SS_TYPE_SHIFT; }
  static void WaitScanEnded() {
    for (uint32_t ms = 0; ms < 6000 && Scanning(); ++ms) Advance(1);
  }
  static uint32_t Thresh(uint32_t kind) {
    uint32_t t = 0;
    RunOn(WLAN_THREAD_RT, [&] { t = wlan_roam_get_rssi_thresh(vdev(kSta), kind); });
    return t;
  }
  // Roaming's clients of the vdev's traffic monitor (requester 5, client id the vdev id).
  static uint32_t TrafficClients() {
    uint32_t n = 0;
    for (const wlan_traffic_mon_client* c = vdev(kSta)->traffic_mon->clients.head; c; c = c->next)
      n += c->req_id == WLAN_TRAFFIC_MON_REQ_VDEV && c->client_id == kSta;
    return n;
  }
  static const wlan_traffic_mon_client* TrafficClient() {
    const wlan_traffic_mon_client* c = vdev(kSta)->traffic_mon->clients.head;
    return c && c->req_id == WLAN_TRAFFIC_MON_REQ_VDEV ? c : nullptr;
  }
  // Bytes AP1's peer has sent us so far (the counter the traffic monitor samples).
  static void RxBytes(uint32_t total) {
    RunOn(WLAN_THREAD_RT, [=] {
      wlan_peer* p = wlan_vdev_find_peer(vdev(kSta), kAp1);
      ASSERT_TRUE(p && p->wal && p->wal->stats);
      std::memcpy(static_cast<uint8_t*>(p->wal->stats) + 4 * 174, &total, 4);
    });
  }
  // The data path's view of AP1's data frames: their averaged RSSI and the
  // receive stamp `age_ms` ago.
  static void DataFrames(int8_t avg, uint32_t age_ms) {
    RunOn(WLAN_THREAD_RT, [=] {
      vdev(kSta)->wal->avg_filter[1].avg[0] = avg;
      wlan_peer* p = wlan_vdev_find_peer(vdev(kSta), kAp1);
      ASSERT_TRUE(p && p->wal);
      wal_peer_stamp_activity(p->wal, 1, 0, cmnos_get_time_us64() - uint64_t{age_ms} * 1000);
    });
  }
};

// The dense TLV as the host writes it: the dense threshold is the roam
// threshold plus the offset (0 disables), the raised T applies only with
// the traffic monitor enabled and trigger 7 on, and the traffic threshold
// counts kilobytes per second. Kind 2 reads T, kind 1 the configured dense
// threshold, kind 0 the normal one.
TEST_F(RoamDense, HostConfiguration) {
  struct Case {
    const char* name;
    std::array<uint32_t, 4> dense;  // offset, minimum APs, monitor enable, traffic threshold
    bool trigger7_off;
    uint32_t t, t1, kind0, kind1;
    bool enabled;
    uint32_t clients, traffic_bytes;
  } const cases[] = {
      {"offset 10, enabled", {10, 2, 1, 4}, false, 30, 33, 20, 30, true, 1, 4096},
      {"offset 10, monitor off", {10, 2, 0, 4}, false, 20, 23, 20, 30, false, 0, 0},
      {"offset 0", {0, 2, 1, 4}, false, 20, 23, 20, 20, false, 0, 0},
      {"dense threshold 127", {107, 2, 1, 1}, false, 127, 127, 20, 127, true, 1, 1024},
      {"dense threshold 128 refused", {108, 2, 1, 1}, false, 20, 23, 20, 20, false, 0, 0},
      {"trigger 7 disabled", {10, 2, 1, 4}, true, 20, 23, 20, 30, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)Cmd(build_roam_trigger_reason(kSta, c.trigger7_off ? 0xffffu & ~(1u << kTrigDense) : 0xffffu));
    Configure(Thresholds(c.dense));
    EXPECT_EQ(c.t, Thresh(2));
    EXPECT_EQ(c.t, r()->rssi_thresh);
    EXPECT_EQ(c.t1, r()->rssi_thresh1);
    EXPECT_EQ(c.kind0, Thresh(0));
    EXPECT_EQ(c.kind1, Thresh(1));
    EXPECT_EQ(c.enabled, (r()->dense.flags & WLAN_ROAM_DENSE_F_ENABLED) != 0);
    EXPECT_EQ(c.clients, TrafficClients());
    if (const wlan_traffic_mon_client* tc = TrafficClient()) {
      EXPECT_EQ(c.traffic_bytes, tc->rx_thresh);
      EXPECT_EQ(c.traffic_bytes, tc->tx_thresh);
    }
    // The next case starts from dense roaming off.
    Configure(Thresholds(std::array<uint32_t, 4>{0, 0, 0, 0}));
    ASSERT_EQ(0u, TrafficClients());
    ASSERT_EQ(kThresh, r()->rssi_thresh);
  }
  ExpectClean();
}

// Above the normal threshold a low-RSSI scan waits for traffic: the first
// report of receive traffic above the threshold (1 kB/s) starts it, with
// reason 7 on the learned channels.
TEST_F(RoamDense, LowRssiAboveTheNormalThresholdWaitsForTraffic) {
  Configure(Thresholds(std::array<uint32_t, 4>{10, 2, 1, 1}));
  ASSERT_EQ(30u, r()->rssi_thresh);
  ASSERT_EQ(1u, TrafficClients());
  Ap1Rssi(32);  // at or below L = T1 = 33: ACTIVE_SCAN, a scan is due
  EXPECT_FALSE(Scanning());
  EXPECT_TRUE(r()->dense.flags & WLAN_ROAM_DENSE_F_PENDING);
  // `per_s` received bytes a second for up to three seconds, watched each millisecond.
  uint32_t rx = 0;
  auto traffic = [&](uint32_t per_s) {
    for (int ms = 0; ms < 3000 && !Scanning(); ++ms) {
      if (ms % 1000 == 0) RxBytes(rx += per_s);
      Advance(1);
    }
  };
  traffic(500);  // below 1024 bytes per second: no scan
  EXPECT_FALSE(Scanning());
  traffic(2000);
  ASSERT_TRUE(Scanning());
  EXPECT_EQ(WLAN_ROAM_TRIG_DENSE, r()->scan_reason);
  EXPECT_EQ(WLAN_ROAM_SCAN_LEARNED, ScanType());
  EXPECT_FALSE(r()->dense.flags & WLAN_ROAM_DENSE_F_PENDING);
  EXPECT_TRUE(r()->dense.flags & WLAN_ROAM_DENSE_F_TRAFFIC);
  EXPECT_EQ(1u, r()->dense.trigger_dir) << "receive";
  ExpectClean();
}

// A scan held back for traffic is dropped once the RSSI is good again: the
// traffic that follows starts nothing.
TEST_F(RoamDense, RecoveredRssiDropsTheHeldScan) {
  Configure(Thresholds(std::array<uint32_t, 4>{10, 2, 1, 1}));
  Ap1Rssi(32);
  ASSERT_TRUE(r()->dense.flags & WLAN_ROAM_DENSE_F_PENDING);
  Ap1Rssi(50, WAL_VDEV_EVT_BRSSI_HIGH);
  EXPECT_FALSE(r()->dense.flags & WLAN_ROAM_DENSE_F_PENDING);
  uint32_t rx = 0;
  for (int ms = 0; ms < 3000 && !Scanning(); ++ms) {
    if (ms % 1000 == 0) RxBytes(rx += 4000);
    Advance(1);
  }
  EXPECT_FALSE(Scanning());
  EXPECT_TRUE(r()->dense.flags & WLAN_ROAM_DENSE_F_TRAFFIC) << "the traffic itself is seen";
  ExpectClean();
}

// A dense scan (reason 7) in ACTIVE_ROAM that found a roamable AP but no
// candidate is followed by a full scan only while L is below the normal
// roam threshold (20): the RSSI when the traffic comes sets L = RSSI - 5.
TEST_F(RoamDense, DenseScanLeavesOutTheFullScanWhileLIsAtTheNormalThreshold) {
  struct Case {
    uint32_t rssi;
    int32_t low;
    bool full_scan;
  } const cases[] = {{25, 20, false}, {24, 19, true}};
  uint32_t rx = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rssi);
    Configure(Thresholds(std::array<uint32_t, 4>{10, 2, 1, 1}));
    Ap1Rssi(32);
    ASSERT_TRUE(r()->dense.flags & WLAN_ROAM_DENSE_F_PENDING);
    RunOn(WLAN_THREAD_RT, [&] { SetMacRssi(c.rssi); });
    for (int ms = 0; ms < 3000 && !Scanning(); ++ms) {
      if (ms % 1000 == 0) RxBytes(rx += 4000);
      Advance(1);
    }
    ASSERT_TRUE(Scanning());
    ASSERT_EQ(WLAN_ROAM_TRIG_DENSE, r()->scan_reason);
    ASSERT_EQ(WLAN_ROAM_SCAN_LEARNED, ScanType());
    EXPECT_EQ(c.low, r()->cur_low);
    for (int ms = 0; ms < 2000 && !(r()->scan_status & WLAN_ROAM_SS_REG6); ++ms) Advance(1);
    HearAp2(10);  // roamable, too weak to be a candidate
    EXPECT_EQ(1u, r()->dense.roamable_cnt);
    for (int ms = 0; ms < 6000 && Scanning() && ScanType() == WLAN_ROAM_SCAN_LEARNED; ++ms) Advance(1);
    EXPECT_EQ(c.full_scan, Scanning());
    if (c.full_scan) {
      EXPECT_EQ(WLAN_ROAM_SCAN_FULL, ScanType());
      EXPECT_EQ(WLAN_ROAM_TRIG_DENSE, r()->scan_reason);
    }
    EXPECT_FALSE(r()->ctrl & WLAN_ROAM_CTRL_PARTIAL_SCAN);
    WaitScanEnded();
    Ap1Rssi(50, WAL_VDEV_EVT_BRSSI_HIGH);
  }
  ExpectClean();
}

// At or below the normal threshold the low-RSSI scan runs at once (reason
// 3); finding no roamable AP, its end restarts the minimum-interval clock.
TEST_F(RoamDense, LowRssiBelowTheNormalThresholdScansAtOnce) {
  Configure(Thresholds(std::array<uint32_t, 4>{10, 2, 1, 1}));
  Ap1Rssi(32);
  ASSERT_FALSE(Scanning());
  Ap1Rssi(20);  // the normal threshold: ACTIVE_ROAM
  ASSERT_TRUE(Scanning());
  EXPECT_EQ(WLAN_ROAM_TRIG_LOW_RSSI, r()->scan_reason);
  const uint64_t started = r()->last_scan_ms;
  Advance(5);
  WaitScanEnded();
  ASSERT_FALSE(Scanning());
  EXPECT_EQ(0u, r()->dense.roamable_cnt);
  EXPECT_GT(r()->last_scan_ms, started);
  EXPECT_GE(r()->last_scan_ms + 1, cmnos_get_time_us64() / 1000) << "stamped at the scan's end";
  ExpectClean();
}

// Another requester's scan that finds at least the minimum of roamable APs
// (1) enables dense roaming, takes the traffic monitor and raises T; a full
// roam scan that finds fewer than the minimum (2, after the host's change)
// and saves no candidate disables it again and T comes back.
TEST_F(RoamDense, ScansCountRoamableApsAndSwitchDenseRoaming) {
  Configure(Thresholds(std::array<uint32_t, 4>{10, 1, 0, 1}));
  ASSERT_FALSE(r()->dense.flags & WLAN_ROAM_DENSE_F_ENABLED);
  StartScan s;
  s.vdev_id = kSta;
  s.requester_id = 1;
  s.channels = {kAp2Mhz};
  (void)Cmd(build_start_scan(s));
  for (int ms = 0; ms < 500 && !(r()->foreign_scan & 1); ++ms) Advance(1);
  ASSERT_TRUE(r()->foreign_scan & 1);
  HearAp2(40);
  HearAp2(41);  // the same AP counts once
  EXPECT_EQ(1u, r()->dense.roamable_cnt);
  EXPECT_EQ(0, std::memcmp(r()->dense.aps[0], kAp2, 6));
  for (int ms = 0; ms < 3000 && (r()->foreign_scan & 1); ++ms) Advance(1);
  ASSERT_FALSE(r()->foreign_scan & 1);
  EXPECT_TRUE(r()->dense.flags & WLAN_ROAM_DENSE_F_ENABLED);
  EXPECT_EQ(1u, TrafficClients());
  EXPECT_EQ(30u, r()->rssi_thresh);
  EXPECT_EQ(20u, Thresh(0));

  // A full scan of the host's invoke that hears nothing.
  RunOn(WLAN_THREAD_RT, [] { r()->dense.min_roamable = 2; });
  RoamInvoke c;
  c.mode = 2;
  (void)Cmd(build_roam_invoke(kSta, c));
  ASSERT_TRUE(Scanning());
  ASSERT_EQ(WLAN_ROAM_SCAN_FULL, ScanType());
  WaitScanEnded();
  EXPECT_FALSE(r()->dense.flags & WLAN_ROAM_DENSE_F_ENABLED);
  EXPECT_EQ(0u, TrafficClients());
  EXPECT_EQ(20u, r()->rssi_thresh);
  EXPECT_EQ(23u, r()->rssi_thresh1);
  ExpectClean();
}

// The host's trigger mask: disabling trigger 7 ends dense roaming (T back,
// the monitor's client gone); enabling it again brings the host's dense
// roaming back.
TEST_F(RoamDense, Trigger7TurnsDenseRoamingOffAndOn) {
  Configure(Thresholds(std::array<uint32_t, 4>{10, 2, 1, 1}));
  ASSERT_EQ(30u, r()->rssi_thresh);
  (void)Cmd(build_roam_trigger_reason(kSta, 0xffffu & ~(1u << kTrigDense)));
  EXPECT_EQ(20u, r()->rssi_thresh);
  EXPECT_EQ(23u, r()->rssi_thresh1);
  EXPECT_FALSE(r()->dense.flags & WLAN_ROAM_DENSE_F_ENABLED);
  EXPECT_EQ(0u, TrafficClients());
  (void)Cmd(build_roam_trigger_reason(kSta, 0xffffu));
  EXPECT_EQ(30u, r()->rssi_thresh);
  EXPECT_TRUE(r()->dense.flags & WLAN_ROAM_DENSE_F_ENABLED);
  EXPECT_EQ(1u, TrafficClients());
  ExpectClean();
}

// The data-RSSI check of the low-RSSI trigger (flags bit 0, threshold 20,
// receive inactivity 500 ms): with the beacon at 21 the scan is held back
// only while the data RSSI is more than 5 above it, above the threshold,
// and the last data frame at most 500 ms old.
TEST_F(RoamDense, DataRssiHoldsTheLowRssiScan) {
  struct Case {
    const char* name;
    uint32_t flags, thresh;
    int8_t data;
    uint32_t age_ms;
    bool no_data;
    bool scans;
  } const cases[] = {
      {"no data frame yet", 1, 20, 40, 0, true, true},
      {"received well", 1, 20, 27, 0, false, false},
      {"5 above the beacon", 1, 20, 26, 0, false, true},
      {"not above the threshold", 1, 27, 27, 0, false, true},
      {"just above the threshold", 1, 26, 27, 0, false, false},
      {"last frame 500 ms ago", 1, 20, 27, 500, false, false},
      {"last frame 501 ms ago", 1, 20, 27, 501, false, true},
      {"background use only", 2, 20, 27, 0, false, true},
      {"check off", 0, 20, 27, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configure(Thresholds({}, std::array<uint32_t, 3>{c.flags, c.thresh, 500}));
    ASSERT_EQ(c.flags, r()->data_rssi.flags);
    if (!c.no_data) DataFrames(c.data, c.age_ms);
    Ap1Rssi(21);  // between T and T1: ACTIVE_SCAN, a scan is due
    EXPECT_EQ(c.scans, Scanning());
    // Back to IDLE above T1 (a running low-RSSI scan is aborted).
    Ap1Rssi(50, WAL_VDEV_EVT_BRSSI_HIGH);
    ASSERT_FALSE(Scanning());
  }
  ExpectClean();
}

}  // namespace
}  // namespace e2e
