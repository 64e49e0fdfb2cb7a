// Host scans through the scan commands and the scan scheduler: the request
// descriptor the start-scan command builds, queue order and preemption,
// module pauses, blocks, age-out, refusals and the events the host hears
// (0x3001 and 0x4002), decoded by the host's model. The scan state machine
// is the stand-in of its folder: it reports a start at once; with its
// auto-run off a scan runs until the test finishes it (Finish) or stops it.
#include <cstring>

#include "e2e_wmi_fixture.h"
#include "os/cmnos_thread.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_scan_hdl.h"
#include "resmgr/scan/wlan_scan_mgr.h"
#include "resmgr/scan/wlan_scan_sm.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;
constexpr uint32_t kSta = 0, kSta2 = 1;
const uint8_t kStaMac[6] = {0x02, 0x5c, 0, 0, 0, 1}, kSta2Mac[6] = {0x02, 0x5c, 0, 0, 0, 2};

class Scan : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    ASSERT_TRUE(StartWmi(opt));
    Cmd(build_vdev_create(kSta, kVdevSta, 0, kStaMac));
    Cmd(build_vdev_create(kSta2, kVdevSta, 0, kSta2Mac));
    // The channels the scans walk.
    Cmd(build_scan_chan_list({{2412}, {2437}}));
    (void)Events();
    ASSERT_TRUE(vdev(kSta) && vdev(kSta2));
  }
  static wlan_scan_sch_ctxt* Sch() { return wlan_scan_get_ctx(g_wlan_dev); }
  // One command sent and pumped; its scan events are kept for Events().
  void Cmd(const std::vector<uint8_t>& cmd) {
    EXPECT_TRUE(wmi->send(cmd));
    Take();
  }
  // The scan events the host received since the last look.
  std::vector<ScanEvent> Events() {
    Take();
    std::vector<ScanEvent> out;
    out.swap(seen);
    return out;
  }
  std::vector<ChanInfo> infos;
  std::vector<ScanEvent> seen;

 private:
  void Take() {
    wmi->pump();
    for (const Event& e : wmi->take_events()) {
      if (auto s = parse_scan_event(e)) seen.push_back(*s);
      if (auto c = parse_chan_info(e)) infos.push_back(*c);
    }
  }

 public:
  // A start-scan command on 2.4 GHz channels.
  static StartScan Host(uint32_t scan_id, uint32_t priority = 0, uint32_t vdev_id = kSta) {
    StartScan s;
    s.scan_id = scan_id;
    s.requester_id = scan_id & 0xff;
    s.vdev_id = vdev_id;
    s.priority = priority;
    s.channels = {2412, 2437};
    return s;
  }
  // Virtual time in 1 ms steps until the running scan `id` has walked its
  // channels and completed (at most `limit_ms`).
  static void Finish(uint32_t id, uint32_t limit_ms = 5000) {
    ASSERT_EQ(id, Running());
    for (uint32_t ms = 0; ms < limit_ms && Running() == id; ++ms) {
      sim::clock_advance_us(1000);
      ASSERT_TRUE(sim::wait_idle());
    }
    ASSERT_NE(id, Running()) << "scan 0x" << std::hex << id << " still runs";
  }
  // Virtual time until no request is running or queued.
  static void Drain(uint32_t limit_ms = 10000) {
    for (uint32_t ms = 0; ms < limit_ms && (Running() != 0xffffu || wlan_scan_sch_get_num_requests(Sch())); ++ms) {
      sim::clock_advance_us(1000);
      ASSERT_TRUE(sim::wait_idle());
    }
    ASSERT_EQ(0xffffu, Running());
  }
  static uint8_t SmState() { return wlan_scan_sm_state(wlan_scan_mgr_get_scan_hdl(Sch()->mgr, 0)); }
  static uint32_t Running() { return wlan_scan_sch_get_cur_scan_id(Sch()); }
};

bool Has(const std::vector<ScanEvent>& ev, uint32_t type, uint32_t reason, uint32_t scan_id) {
  for (const ScanEvent& e : ev)
    if (e.type == type && e.reason == reason && e.scan_id == scan_id) return true;
  return false;
}

// A host scan runs through the scan manager and the host hears its start
// (reason 7, the first start) and its completion with the command's
// requester id, scan id and vdev; nothing stays queued.
TEST_F(Scan, HostScanReportsStartAndCompletion) {
  Cmd(build_start_scan(Host(0xa011)));
  Finish(0xa011);
  std::vector<ScanEvent> ev;
  for (const ScanEvent& e : Events())
    if (e.type == 1 || e.type == 2) ev.push_back(e);
  ASSERT_EQ(2u, ev.size());
  EXPECT_EQ(1u, ev[0].type);
  EXPECT_EQ(7u, ev[0].reason);
  EXPECT_EQ(2412u, ev[0].freq);
  EXPECT_EQ(0x11u, ev[0].requester);
  EXPECT_EQ(0xa011u, ev[0].scan_id);
  EXPECT_EQ(kSta, ev[0].vdev_id);
  EXPECT_EQ(2u, ev[1].type);
  EXPECT_EQ(0u, wlan_scan_sch_get_num_requests(Sch()));
  EXPECT_EQ(0xffffu, Running());
  ExpectClean();
}

// The host hears only host scans (both bits 0xa000 in the id) and only the
// types of its notification mask; a start failure whatever the mask.
TEST_F(Scan, HostEventsFollowTheScanIdAndTheNotificationMask) {
  Cmd(build_start_scan(Host(0x8012)));
  Drain();
  EXPECT_TRUE(Events().empty());
  StartScan quiet = Host(0xa013);
  quiet.notify = 0;
  Cmd(build_start_scan(quiet));
  Drain();  // the mask is the last command's: both walk under mask 0
  EXPECT_TRUE(Events().empty());
  StartScan only_done = Host(0xa014);
  only_done.notify = 2;
  Cmd(build_start_scan(only_done));
  Drain();
  auto ev = Events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(2u, ev[0].type);
  StartScan bad = Host(0xa015, 0, 9);  // no vdev 9
  bad.notify = 0;
  ev = (Cmd(build_start_scan(bad)), Events());
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(64u, ev[0].type);
  EXPECT_EQ(4u, ev[0].reason);
  EXPECT_EQ(0u, ev[0].freq);
  EXPECT_EQ(16u, ev[0].requester);
  EXPECT_EQ(9u, ev[0].vdev_id);
  ExpectClean();
}

// The descriptor the command builds: SSIDs and BSSIDs clamped to 16 and 4,
// an SSID cut to 32 bytes, the flag word's moved and dropped bits, the dwell
// mode code and the 2.4 GHz dwell defaulting to the active one. Refused
// whole (start failed, nothing queued): 68 channels, 33 vendor OUIs, a
// priority of 5, more IE bytes than 512.
TEST_F(Scan, StartScanBuildsTheDescriptorAndRefusesBeyondItsLimits) {
  StartScan s = Host(0xa021);
  for (int i = 0; i < 17; ++i) s.ssids.push_back("net" + std::to_string(i));
  s.ssids[0] = std::string(40, 'x');
  for (uint8_t i = 0; i < 5; ++i) s.bssids.push_back({0x02, 0, 0, 0, 0, i});
  s.flags = 1u << 7 | 1u << 9 | 1u << 15 | 1u << 19 | 1u << 4 | 3u << 21;
  s.ext_flags = 1u << 2 | 1;
  Cmd(build_start_scan(s));
  ASSERT_EQ(0xa021u, Running());
  Events();  // its start
  const wlan_scan_req& r = Sch()->running->req;
  EXPECT_EQ(16u, r.num_ssids);
  EXPECT_EQ(32u, r.ssids[0].len);
  EXPECT_EQ(4u, r.num_bssids);
  EXPECT_EQ(1u << 4 | 1u << 24 | 1u << 25, r.flags);
  EXPECT_EQ(2u, r.dwell_mode);
  EXPECT_EQ(1u, r.ext_flags);
  EXPECT_EQ(50u, r.dwell_active_2g);
  EXPECT_EQ(2u, r.num_chan);

  struct Case {
    const char* what;
    void (*edit)(StartScan&);
  };
  const Case cases[] = {
      {"68 channels", [](StartScan& c) { c.channels.assign(68, 2412); }},
      {"33 vendor OUIs", [](StartScan& c) { c.vendor_ouis.assign(33, {0x00, 0x50, 0xf2, 0x04}); }},
      {"priority 5", [](StartScan& c) { c.priority = 5; }},
      {"513 IE bytes", [](StartScan& c) { c.ies.assign(513, 0); }},
  };
  for (const Case& c : cases) {
    StartScan b = Host(0xa022);
    c.edit(b);
    const auto ev = (Cmd(build_start_scan(b)), Events());
    ASSERT_EQ(1u, ev.size()) << c.what;
    EXPECT_EQ(64u, ev[0].type) << c.what;
    EXPECT_EQ(1u, wlan_scan_sch_get_num_requests(Sch())) << c.what;
  }
  ExpectClean();
}

// Requests run by falling scheduling value (a station's row: 30, 70, 100
// for priorities 0, 1, 2), equals in arrival order; a higher one preempts
// the running request, which reports preempted (32, reason 2), goes back in
// front of its equals and, started again, reports restarted (128).
TEST_F(Scan, QueueOrderAndPreemption) {
  Cmd(build_start_scan(Host(0xa031, 0)));
  ASSERT_EQ(0xa031u, Running());
  Cmd(build_start_scan(Host(0xa032, 0)));
  Cmd(build_start_scan(Host(0xa033, 1)));
  auto ev = Events();  // the value-70 request preempts
  EXPECT_TRUE(Has(ev, 32, 2, 0xa031));
  EXPECT_EQ(0xa033u, Running());
  Finish(0xa033);
  EXPECT_EQ(0xa031u, Running());  // back in front of its equal 0xa032
  ev = Events();
  EXPECT_TRUE(Has(ev, 128, 7, 0xa031));
  Finish(0xa031);
  EXPECT_EQ(0xa032u, Running());
  Finish(0xa032);
  EXPECT_EQ(0u, wlan_scan_sch_get_num_requests(Sch()));
  ExpectClean();
}

// A blocked requester module's request is not run: the scheduler reports
// a start (reason 7) and a completion (reason 4) itself and starts the next.
TEST_F(Scan, BlockedRequesterEndsAtOnceAndTheNextStarts) {
  RunOn(WLAN_THREAD_RT, [] { wlan_scan_sch_update_chan_filter(Sch(), 1, WLAN_SCAN_FILTER_REQUESTER, 16, 1); });
  Cmd(build_start_scan(Host(0xa041)));
  auto ev = Events();
  EXPECT_TRUE(Has(ev, 1, 7, 0xa041));
  EXPECT_TRUE(Has(ev, 2, 4, 0xa041));
  EXPECT_EQ(WLAN_SCAN_SM_ST_IDLE, SmState());  // no machine started
  RunOn(WLAN_THREAD_RT, [] { wlan_scan_sch_update_chan_filter(Sch(), 1, WLAN_SCAN_FILTER_REQUESTER, 16, 0); });
  // A blocked vdev (slot 0, the vdev layer's) likewise; another vdev runs.
  RunOn(WLAN_THREAD_RT, [] { wlan_scan_sch_update_chan_filter(Sch(), 0, WLAN_SCAN_FILTER_VDEV, kSta, 1); });
  Cmd(build_start_scan(Host(0xa042)));
  Cmd(build_start_scan(Host(0xa043, 0, kSta2)));
  ev = Events();
  EXPECT_TRUE(Has(ev, 2, 4, 0xa042));
  EXPECT_EQ(0xa043u, Running());
  EXPECT_NE(WLAN_SCAN_SM_ST_IDLE, SmState());
  ExpectClean();
}

// Two modules pause scanning: the running request is stopped and reports
// suspended (0x200, reason 5); resuming one module leaves scanning
// suspended; resuming the second restarts it, and it reports resumed.
TEST_F(Scan, ModulePausesSuspendAndResume) {
  Cmd(build_start_scan(Host(0xa051)));
  Events();
  RunOn(WLAN_THREAD_RT, [] {
    wlan_scan_sch_pause_by_module(Sch(), 9);
    wlan_scan_sch_pause_by_module(Sch(), 3);
  });
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(WLAN_SCAN_SM_ST_IDLE, SmState());
  EXPECT_TRUE(Has(Events(), 0x200, 5, 0xa051));
  EXPECT_EQ(0xffffu, Running());
  RunOn(WLAN_THREAD_RT, [] { wlan_scan_sch_resume_by_module(Sch(), 9); });
  EXPECT_EQ(0xffffu, Running());
  RunOn(WLAN_THREAD_RT, [] { wlan_scan_sch_resume_by_module(Sch(), 3); });
  EXPECT_EQ(0xa051u, Running());
  EXPECT_TRUE(Has(Events(), 0x400, 7, 0xa051));
  // Module ids 64 to 114 have no pause bit: refused; above 114 ignored.
  RunOn(WLAN_THREAD_RT, [] {
    wlan_scan_sch_pause_by_module(Sch(), 64);
    wlan_scan_sch_pause_by_module(Sch(), 115);
  });
  EXPECT_EQ(0u, Sch()->pause_mask);
  ExpectClean();
}

// A queued request whose maximum scan time is 0 is dropped at the next
// age-out tick (removed, reason 3); a stop command removes a queued request
// (reason 1) and stops the running one.
TEST_F(Scan, AgeOutAndStop) {
  StartScan longer = Host(0xa061);
  longer.dwell_active = 3000;  // still on its first channel at the tick
  Cmd(build_start_scan(longer));
  StartScan old = Host(0xa062);
  old.max_scan_time = 0;
  Cmd(build_start_scan(old));
  Cmd(build_start_scan(Host(0xa063)));
  Events();
  sim::clock_advance_us(1000000);
  ASSERT_TRUE(sim::wait_idle());
  auto ev = Events();
  EXPECT_TRUE(Has(ev, 0x10, 3, 0xa062));
  EXPECT_EQ(2u, wlan_scan_sch_get_num_requests(Sch()));
  ev = (Cmd(build_stop_scan(0xa063, 0, kSta)), Events());
  EXPECT_TRUE(Has(ev, 0x10, 1, 0xa063));
  ev = (Cmd(build_stop_scan(0xa061, 0, kSta)), Events());
  EXPECT_TRUE(Has(ev, 2, 1, 0xa061));  // the running one, cancelled
  EXPECT_EQ(0u, wlan_scan_sch_get_num_requests(Sch()));
  ExpectClean();
}

// A 5 GHz channel stays only when it is in the first MAC's scan channel
// list: a request of only unlisted 5 GHz channels is refused; once 0x3003
// lists 5180 the same request queues with 5180 alone.
TEST_F(Scan, FiveGigahertzChannelsComeFromTheChannelList) {
  StartScan s = Host(0xa071);
  s.channels = {5180, 5200};
  auto ev = (Cmd(build_start_scan(s)), Events());
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(64u, ev[0].type);
  Cmd(build_scan_chan_list({{2412}, {5180}}));
  Cmd(build_start_scan(s));
  ASSERT_EQ(0xa071u, Running());
  EXPECT_EQ(1u, Sch()->running->req.num_chan);
  EXPECT_EQ(5180u, Sch()->running->req.chan_list[0]);
  ExpectClean();
}

// The IE store holds 1024 bytes in 32-byte chunks: two requests of 512
// bytes queue, the third is refused with no resource (start failed).
TEST_F(Scan, IeStoreHoldsTwoFullRequests) {
  for (uint32_t i = 0; i < 3; ++i) {
    StartScan s = Host(0xa081 + i);
    s.ies.assign(512, 0);
    for (size_t k = 0; k + 2 <= s.ies.size(); k += 128) {
      s.ies[k] = 0xdd;
      s.ies[k + 1] = 126;
    }
    Cmd(build_start_scan(s));
  }
  const auto ev = Events();
  EXPECT_TRUE(Has(ev, 64, 4, 0xa083));
  EXPECT_EQ(2u, wlan_scan_sch_get_num_requests(Sch()));
  ExpectClean();
}

// 0x3004 over the station slot (WMI type 2): more rows than the slot has
// change only the existing ones; fewer reduce its row count for good; a
// command naming more rows than it carries, or another vdev type, changes
// nothing.
TEST_F(Scan, PriorityTableCommand) {
  const wlan_scan_prio_slot* slot = wlan_scan_sch_prio_slot(Sch(), 1);
  ASSERT_EQ(3u, slot->rows);
  std::vector<std::array<uint32_t, 5>> rows(4, {1, 2, 3, 4, 5});
  Cmd(build_scan_prio_table(2, rows));
  EXPECT_EQ(3u, slot->rows);
  EXPECT_EQ(5u, slot->row[2][4]);
  Cmd(build_scan_prio_table(2, {{9, 9, 9, 9, 9}}));
  EXPECT_EQ(1u, slot->rows);
  EXPECT_EQ(9u, slot->row[0][0]);
  Cmd(build_scan_prio_table(2, {{7, 7, 7, 7, 7}}, 200));
  Cmd(build_scan_prio_table(5, {{7, 7, 7, 7, 7}}));
  EXPECT_EQ(1u, slot->rows);
  EXPECT_EQ(9u, slot->row[0][0]);
  ExpectClean();
}

// A scan with per-channel statistics (flag bit 4) that never leaves the
// home channel sends exactly one 0x4002: the last one, word 3 set.
TEST_F(Scan, HomeOnlyScanSendsOneFinalChannelReport) {
  StartScan s = Host(0xa091);
  s.channels = {2462};  // not in the channel list: nothing to visit
  s.flags = 1u << 4;
  Cmd(build_start_scan(s));
  Events();
  ASSERT_EQ(1u, infos.size());
  EXPECT_EQ(1u, infos[0].w[3]);
  EXPECT_EQ(0u, infos[0].w[2]);
  EXPECT_EQ(kSta, infos[0].w[14]);
  ExpectClean();
}

}  // namespace
}  // namespace e2e
