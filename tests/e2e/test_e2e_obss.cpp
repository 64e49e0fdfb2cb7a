// The OBSS scan offload driven by the host's commands 0x2a001 (enable) and
// 0x2a002 (disable): the scans of the 2.4 GHz channels at the smallest
// interval, what the beacons and probe responses heard during a scan
// report (non-HT BSSs by channel and class, 40 MHz intolerant HT BSSs), the
// 20/40 BSS coexistence frame the station sends its access point on the
// air, and the refusals of the enable.
#include <cstring>

#include "tests/support/offldmgr_rx.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_mac_sched.h"
#include "resmgr/scan/wlan_obss_scan_offload.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/wlan_peer_api.h"
#include "wmi/wmi_host_obss.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;
namespace sched = sim::hw::mac::sched;
const uint8_t kStaMac[6] = {0x02, 0x5e, 0, 0, 0, 1};
const uint8_t kBssid[6] = {0x02, 0x0a, 0, 0, 0, 1};

// A beacon of BSS 02:0d:00:00:00:<last>: with HT capabilities (`ht_info`
// its information field) or without, a DS Parameter Set of `chan` and, when
// `op_class` is set, a Supported Operating Classes element; the FCS after it.
std::vector<uint8_t> Beacon(uint8_t last, bool ht, uint16_t ht_info, uint8_t chan, uint8_t op_class) {
  std::vector<uint8_t> f = {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0x0d, 0, 0, 0, last,
                            0x02, 0x0d, 0, 0, 0, last, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 1, 0,
                            0,    1,    'n', 3, 1, chan};
  f.reserve(f.size() + 40);
  if (op_class) {
    f.push_back(59);
    f.push_back(2);
    f.push_back(op_class);
    f.push_back(op_class);
  }
  if (ht) {
    f.push_back(45);
    f.push_back(26);
    f.push_back((uint8_t)ht_info);
    f.push_back((uint8_t)(ht_info >> 8));
    for (int i = 0; i < 24; ++i) f.push_back(0);
  }
  for (int i = 0; i < 4; ++i) f.push_back(0);
  return f;
}

class Obss : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    ASSERT_TRUE(StartWmi(opt));
    Cmd(build_scan_chan_list({{2412}, {2437}, {2462}, {5180}}));
  }
  static obss_scan_ctx* Ctx() { return wlan_obss_scan_offload_get_ctx(); }
  static wlan_scan_sch_ctxt* Sch() { return wlan_scan_get_ctx(g_wlan_dev); }
  static obss_vdev_cfg* Cfg(uint32_t id) { return static_cast<obss_vdev_cfg*>(vdev(id)->obss_cfg); }
  // A station up on 2437 MHz with its access point's BSS peer.
  void UpStation(uint32_t id) {
    uint8_t mac[6];
    std::memcpy(mac, kStaMac, 6);
    mac[5] = (uint8_t)(id + 1);
    Cmd(build_vdev_create(id, kVdevSta, 0, mac));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 2437;
    Cmd(build_vdev_start(id, s));
    RunOn(WLAN_THREAD_RT, [id] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(id), kBssid, WLAN_PEER_TYPE_BSS)); });
    Cmd(build_vdev_up(id, 1, kBssid));
    ASSERT_TRUE(vdev(id)->state_flags & WLAN_VDEV_ST_UP);
  }
  template <class F>
  bool RunUntil(F done, uint64_t ms = 5000) {
    for (uint64_t t = 0; t < ms; t += 10) {
      if (done()) return true;
      sim::clock_advance_us(10000);
      EXPECT_TRUE(sim::wait_idle());
      wmi->pump();
      (void)wmi->take_events();
    }
    return done();
  }
  static bool Scanning() {
    const wlan_scan_sch_entry* r = Sch()->running;
    return r && r->requester == WLAN_OBSS_REQUESTER && r->scan_id == Ctx()->scan_id;
  }
  static bool Queued() {
    if (Scanning()) return true;
    for (const wlan_scan_sch_entry* e = Sch()->head; e; e = e->next)
      if (e->requester == WLAN_OBSS_REQUESTER) return true;
    return false;
  }
  // One scan: the frames heard on 2437 MHz while it runs, then its end.
  void OneScan(const std::vector<std::vector<uint8_t>>& frames) {
    ASSERT_TRUE(RunUntil(Scanning)) << "the scan never started";
    for (const auto& f : frames) {
      static std::vector<uint8_t> held;
      held = f;
      RunOn(WLAN_THREAD_RT, [] { (void)test_offldmgr_rx_mgmt(held.data(), (uint32_t)held.size(), 2437, 50); });
    }
    ASSERT_TRUE(RunUntil([] { return !Queued(); })) << "the scan never ended";
  }
  // The 20/40 coexistence frames the device sent, from their 802.11 header
  // (a retransmission, the same sequence number, counts once).
  static std::vector<std::vector<uint8_t>> CoexFrames() {
    std::vector<std::vector<uint8_t>> out;
    for (const sched::Ppdu& pp : sched::ppdus(0))
      for (const sched::Mpdu& m : pp.mpdus) {
        if (m.frame.size() < 26 || m.frame[0] != 0xd0 || m.frame[24] != 4 || m.frame[25] != 0) continue;
        if (!out.empty() && std::equal(m.frame.begin() + 22, m.frame.begin() + 24, out.back().begin() + 22))
          continue;
        out.push_back(m.frame);
      }
    return out;
  }
};

// After each scan the station reports to its access point when a non-HT
// BSS of its class (or of no class) was heard, a 40 MHz intolerant HT BSS
// was heard, or the station itself is 40 MHz intolerant: the frame is an
// action frame to the BSS, public category 4, action 0, the 20/40
// coexistence element (72) with bit 1 the station's intolerance and bit 2
// (20 MHz width request) for an intolerant BSS heard, then the intolerant
// channel report (73) of its class and the channels of that class or none.
TEST_F(Obss, CoexistenceReportAfterEachScan) {
  UpStation(0);
  const struct {
    const char* name;
    uint32_t intolerant;
    std::vector<std::vector<uint8_t>> heard;
    std::vector<uint8_t> body;  // from the category; empty: no frame
  } cases[] = {
      {"NonHtChannel6OfItsClass", 0, {Beacon(1, false, 0, 6, 81)}, {4, 0, 72, 1, 0, 73, 2, 81, 6}},
      {"NonHtWithoutClass", 0, {Beacon(1, false, 0, 6, 0), Beacon(2, false, 0, 6, 0)}, {4, 0, 72, 1, 0, 73, 2, 81, 6}},
      {"NonHtOfAnotherClass", 0, {Beacon(1, false, 0, 6, 115)}, {}},
      {"IntolerantHtOnly", 0, {Beacon(1, true, 1u << 14, 6, 81)}, {4, 0, 72, 1, 4, 73, 1, 81}},
      {"TolerantHtOnly", 0, {Beacon(1, true, 0x000c, 6, 81)}, {}},
      {"StationIntolerant", 1, {}, {4, 0, 72, 1, 2, 73, 1, 81}},
      {"BothChannels", 0, {Beacon(1, false, 0, 1, 81), Beacon(2, false, 0, 11, 0), Beacon(3, true, 1u << 14, 6, 0)},
       {4, 0, 72, 1, 4, 73, 3, 81, 1, 11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sched::clear_ppdus(0);
    ObssEnable e;
    e.intolerant = c.intolerant;
    Cmd(build_obss_enable(e));
    ASSERT_NE(nullptr, Cfg(0));
    OneScan(c.heard);
    const auto frames = CoexFrames();
    if (c.body.empty()) {
      EXPECT_TRUE(frames.empty());
    } else {
      ASSERT_EQ(1u, frames.size());
      const std::vector<uint8_t>& f = frames[0];
      EXPECT_EQ(0, std::memcmp(f.data() + 4, kBssid, 6));
      EXPECT_EQ(0, std::memcmp(f.data() + 10, vdev(0)->mac_addr, 6));
      EXPECT_EQ(0, std::memcmp(f.data() + 16, kBssid, 6));
      EXPECT_EQ(c.body, std::vector<uint8_t>(f.begin() + 24, f.end()));
    }
    EXPECT_EQ(0u, Ctx()->pair_count) << "cleared after the scan";
    EXPECT_EQ(0u, Ctx()->intolerant_count);
    Cmd(build_obss_disable(0));
    EXPECT_EQ(nullptr, Cfg(0));
  }
  ExpectClean();
}

// The enable's refusals: a channel count above 14, or above the channel
// numbers sent, changes nothing; numbers outside 1-14 are dropped; at
// most two vdevs; the smallest interval wins and stays when its vdev is
// disabled; the last disable takes the request back.
TEST_F(Obss, EnableChecksAndIntervals) {
  for (uint32_t id : {0u, 1u, 2u}) {
    uint8_t mac[6] = {0x02, 0x5e, 0, 0, 1, (uint8_t)id};
    Cmd(build_vdev_create(id, kVdevSta, 0, mac));
  }
  ObssEnable e;
  e.channels.assign(15, 6);
  Cmd(build_obss_enable(e));
  EXPECT_EQ(nullptr, Cfg(0)) << "15 channels";
  e.channels = {1, 6};  // a 4-byte array on the wire
  e.channel_count = 5;
  Cmd(build_obss_enable(e));
  EXPECT_EQ(nullptr, Cfg(0)) << "5 channels counted, 4 bytes sent";
  e.channels = {0, 1, 14, 15};
  e.channel_count = ~0u;
  e.vdev_id = 9;
  Cmd(build_obss_enable(e));
  EXPECT_EQ(0u, Ctx()->enabled_count) << "no vdev 9";

  e.vdev_id = 0;
  e.interval_s = 30;
  Cmd(build_obss_enable(e));
  ASSERT_NE(nullptr, Cfg(0));
  EXPECT_EQ(2u, Cfg(0)->chan_count);
  EXPECT_EQ(2412u, Cfg(0)->chan_freq[0]);
  EXPECT_EQ(2484u, Cfg(0)->chan_freq[1]);
  EXPECT_TRUE(Queued()) << "the first enable scans at once";
  e.vdev_id = 1;
  e.interval_s = 10;
  Cmd(build_obss_enable(e));
  EXPECT_EQ(10u, Ctx()->interval_s);
  e.vdev_id = 2;
  Cmd(build_obss_enable(e));
  EXPECT_EQ(nullptr, Cfg(2)) << "a third vdev";
  EXPECT_EQ(2u, Ctx()->enabled_count);
  Cmd(build_obss_disable(1));
  EXPECT_EQ(10u, Ctx()->interval_s) << "not recomputed";
  Cmd(build_obss_disable(2));
  EXPECT_EQ(1u, Ctx()->enabled_count);
  Cmd(build_obss_disable(0));
  EXPECT_EQ(0u, Ctx()->enabled_count);
  EXPECT_FALSE(Queued());
  ExpectClean();
}

// With interval 10 s the next scan follows 10 s after the previous one ended.
TEST_F(Obss, NextScanOneIntervalAfterTheEnd) {
  Cmd(build_vdev_create(0, kVdevSta, 0, kStaMac));
  ObssEnable e;
  e.interval_s = 10;
  Cmd(build_obss_enable(e));
  OneScan({});
  ASSERT_FALSE(RunUntil(Queued, 9900)) << "not before the interval";
  EXPECT_TRUE(RunUntil(Queued, 300));
  ExpectClean();
}

}  // namespace
}  // namespace e2e
