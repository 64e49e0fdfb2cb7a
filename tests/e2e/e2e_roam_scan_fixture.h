// The fixture of the roam-scan tests end to end: a station on AP1
// (5180 MHz), configured by the host model for RSSI-change scanning with
// handoff offload (roam threshold 20, hysteresis 3), the learned channels
// 2412, 2437 and 5180 MHz; AP2 (2412 MHz, same SSID) as a scripted beacon;
// the scan scheduler's channel-finished events of the roam scans.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "e2e_roam_air.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/air_peer.h"
#include "core/sim_core.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "tests/support/offldmgr_rx.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_vdev.h"
#include "whal/whal_beacon.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_bmiss.h"
#include "wlan/device/wlan_brssi_mon.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/device/wlan_vdev_schedule_api.h"
#include "wlan/roam/wlan_roam.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_roam.h"
#include "wmi/wmi_host_roam_cfg.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e::roam_scan {

using namespace wmi_host;
namespace sched = sim::hw::mac::sched;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSta = 0;
constexpr uint32_t kCtrlParam = 58;
inline const uint8_t kStaMac[6] = {0x02, 0x5e, 0x00, 0x00, 0x00, 0x07};
inline const uint8_t kAp1[6] = {0x02, 0xa1, 0x00, 0x00, 0x00, 0x07};
inline const uint8_t kAp2[6] = {0x02, 0xa2, 0x00, 0x00, 0x00, 0x07};
constexpr uint16_t kAp1Mhz = 5180, kAp2Mhz = 2412, kOtherMhz = 2437;
constexpr uint32_t kThresh = 20, kHyst = 3;

class RoamScanE2E : public roam_air::RoamStation<kSta, kAp2, kAp2Mhz, 1> {
 public:
  void SetUp() override {
    E2E::SetUp();
    ASSERT_NO_FATAL_FAILURE(StationUpOnAp1({{kAp2Mhz}, {kOtherMhz}, {kAp1Mhz}}, kStaMac, kAp1, kAp1Mhz));
    (void)Cmd(build_vdev_set_param(kSta, kCtrlParam, CtrlByte()));
    RoamRssiThresh t;
    t.thresh = kThresh;
    t.hyst = kHyst;
    if (Prog()) t.prog_scan = std::array<uint32_t, 2>{40, 42};
    (void)Cmd(build_roam_rssi_thresh(kSta, t));
    (void)Cmd(build_roam_scan_period(kSta, 10000, 3000, 0, 0, 0, 0));
    (void)Cmd(build_roam_rssi_change(kSta, 0, 0));
    (void)Cmd(build_roam_ap_profile(kSta, roam_air::ScoredNetProfile()));
    (void)Cmd(build_roam_chan_list(kSta, 3, 3, {kAp2Mhz, kOtherMhz, kAp1Mhz}));
    RoamScanMode m;
    m.mode = HandoffOffload() ? 2 | 4 : 2;  // RSSI change, handoff offload
    // Template: active dwell 20 ms, passive 50 ms, rest 50/50 ms, maximum
    // scan time 5 s; one probe request per channel (word 21).
    m.scan_words = {0, 0, 0, 0, 0, 20, 50, 50, 50, 0, 0, 0, 5000, 0};
    m.scan_words.resize(21, 0);
    m.scan_words[20] = 1;
    m.ho = HandoffOffload();
    (void)Cmd(build_roam_scan_mode(kSta, m));
    ASSERT_TRUE(r()->ctrl & WLAN_ROAM_CTRL_STARTED);
    RunOn(WLAN_THREAD_RT, [] { SetMacRssi(50); });
    Advance(1100);
  }
  // The roam control byte (offload on, bits 1 and 3 the offload mode) and
  // whether the host sends the progressive-scan pair (40, 42).
  virtual uint32_t CtrlByte() const { return 1; }
  virtual bool Prog() const { return false; }
  // Handoff offload (scan-mode bit 2); without it the host roams.
  virtual bool HandoffOffload() const { return true; }
  static wlan_roam_vdev* r() { return vdev(kSta)->roam_ctx; }
  // The roam events (0xb001) the host has received so far, by reason.
  std::vector<uint32_t> RoamEventReasons() {
    wmi->pump();
    for (const Event& e : wmi->take_events()) {
      if (e.id != WMI_ROAM_EVENTID_HOST) continue;
      std::string why;
      auto re = parse_roam_event(e, &why);
      EXPECT_TRUE(re) << why;
      if (re) reasons_.push_back(re->reason);
    }
    return reasons_;
  }
  std::vector<uint32_t> reasons_;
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
  // The channel list of each roam scan the scheduler started.
  static std::vector<std::vector<uint32_t>>& started_lists() {
    static std::vector<std::vector<uint32_t>> v;
    return v;
  }
  static std::vector<std::vector<uint32_t>> StartedLists() {
    std::vector<std::vector<uint32_t>> out;
    RunOn(WLAN_THREAD_RT, [&] { out = started_lists(); });
    return out;
  }
  static void OnScanEvent(wlan_scan_sch_ctxt*, wlan_scan_event* ev, void*, uint32_t) {
    if (ev->requester != 5) return;
    if (ev->type == WLAN_SCAN_EVT_FOREIGN_CHANNEL_EXIT) finished().push_back(ev->chan_freq);
    if (ev->type == WLAN_SCAN_EVT_STARTED && ev->chan_list)
      started_lists().emplace_back(ev->chan_list, ev->chan_list + ev->num_chan);
  }
  void WatchScanEvents() {
    RunOn(WLAN_THREAD_RT, [] {
      finished().clear();
      started_lists().clear();
      ASSERT_EQ(0, _wlan_scan_sch_register_event_handler(g_wlan_dev->scan_sch, OnScanEvent, nullptr));
    });
  }
};


}  // namespace e2e::roam_scan
