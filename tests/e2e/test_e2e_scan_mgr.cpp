// The scan manager between the scan scheduler and each MAC's scan state
// machine: the scan policy chosen with the dual-band manager, the MACs that
// take part and the one STARTED and one COMPLETED the host hears of them,
// policy restarts, a stop while the hardware mode switches, a new channel
// list during a scan, the requester alternation, and the beacons and probe
// responses a scan hears; adaptive dwell's steps. The scan state machine
// is the stand-in of its folder with its auto-run off: a test ends a MAC's
// scan itself (Finish).
#include <cstring>

#include "support/pm_arbiter_probe.h"
#include "tests/support/offldmgr_rx.h"
#include "wlan/offload/offldmgr_api.h"
#include "e2e_wmi_fixture.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_scan_hdl.h"
#include "resmgr/scan/wlan_scan_mgr.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "resmgr/scan/wlan_scan_sm.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/zn_wal_phy_dev_param.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "hw/sim_mac_reset.h"
#include "wlan/offload/interim.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;
constexpr uint32_t kSta = 0;
const uint8_t kStaMac[6] = {0x02, 0x5d, 0, 0, 0, 1};
constexpr uint32_t kPassive = 1u << 7, kDfs = 1u << 10;

class ScanMgr : public E2EWmi {
 public:
  virtual void BeforeBoot() {}
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    BeforeBoot();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    ASSERT_TRUE(StartWmi(opt));
    Cmd(build_vdev_create(kSta, kVdevSta, 0, kStaMac));
    Cmd(build_scan_chan_list({{2412}, {2437}, {5180}, {5260, kPassive | kDfs}}));
    (void)Events();
    ASSERT_TRUE(vdev(kSta));
  }
  static wlan_scan_sch_ctxt* Sch() { return wlan_scan_get_ctx(g_wlan_dev); }
  static wlan_scan_mgr_handle* Mgr() { return static_cast<wlan_scan_mgr_handle*>(Sch()->mgr); }
  static wlan_scan_hdl* Hdl(uint32_t mac) { return wlan_scan_mgr_get_scan_hdl(Mgr(), mac); }
  void Cmd(const std::vector<uint8_t>& cmd) {
    EXPECT_TRUE(wmi->send(cmd));
    Take();
  }
  std::vector<ScanEvent> Events() {
    Take();
    std::vector<ScanEvent> out;
    out.swap(seen);
    return out;
  }
  static StartScan Host(uint32_t scan_id, std::vector<uint32_t> chans) {
    StartScan s;
    s.scan_id = scan_id;
    s.requester_id = scan_id & 0xff;
    s.vdev_id = kSta;
    s.channels = std::move(chans);
    return s;
  }
  // Virtual time in 1 ms steps until the scan state machine of MAC `mac`
  // has walked its channels and ended its part (at most `limit_ms`).
  static void Finish(uint32_t mac, uint32_t limit_ms = 5000) {
    ASSERT_TRUE(Hdl(mac)->state & WLAN_SCAN_HDL_ST_SCANNING);
    for (uint32_t ms = 0; ms < limit_ms && (Hdl(mac)->state & WLAN_SCAN_HDL_ST_SCANNING); ++ms) {
      sim::clock_advance_us(1000);
      ASSERT_TRUE(sim::wait_idle());
    }
    ASSERT_FALSE(Hdl(mac)->state & WLAN_SCAN_HDL_ST_SCANNING) << "MAC " << mac << " still scans";
    ASSERT_TRUE(sim::wait_idle());
  }
  // Virtual time until no scan runs (at most `limit_ms`).
  static void Drain(uint32_t limit_ms = 5000) {
    for (uint32_t ms = 0; ms < limit_ms && Running() != 0xffffu; ++ms) {
      sim::clock_advance_us(1000);
      ASSERT_TRUE(sim::wait_idle());
    }
    ASSERT_EQ(0xffffu, Running());
  }
  static uint8_t SmState(uint32_t mac) { return wlan_scan_sm_state(Hdl(mac)); }
  static uint32_t Running() { return wlan_scan_sch_get_cur_scan_id(Sch()); }
  static uint32_t Count(const std::vector<ScanEvent>& ev, uint32_t type) {
    uint32_t n = 0;
    for (const ScanEvent& e : ev) n += e.type == type;
    return n;
  }
  std::vector<ScanEvent> seen;

 private:
  void Take() {
    wmi->pump();
    for (const Event& e : wmi->take_events())
      if (auto s = parse_scan_event(e)) seen.push_back(*s);
  }
};

class ScanMgrTwoMacs : public ScanMgr {
 public:
  void BeforeBoot() override { sim::hw::set_hw_version(0x40010000); }  // a two-MAC hardware version
  // The host's dual-MAC configuration: DBS capable, every scan policy bit.
  static void DualMacConfig(uint32_t scan_cfg = 0xf8000000u) {
    RunOn(WLAN_THREAD_RT, [=] {
      resmgr_dbsmgr_set_dual_mac_config(resmgr_get_ctxt(), scan_cfg, (1u << 31) | (1u << 29) | (1u << 28) | (1u << 27));
    });
  }
};

constexpr uint32_t kHostRequester = 16;  // the scheduler's requester module of host scans

// ---- policy choice, per-MAC starts, merged events ----

// One MAC: every scan runs `legacy` on MAC 0 alone, started at once (no
// hardware-mode switch to wait for); its completion ends the scan and
// gives the clock/voltage vote back.
TEST_F(ScanMgr, OneMacScansLegacyAtOnce) {
  ASSERT_EQ(1u, g_wlan_dev->mac_count);
  Cmd(build_start_scan(Host(0xa301, {2412, 2437, 5180, 5260})));
  const auto ev = Events();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(1u, ev[0].type);
  EXPECT_EQ(1u, Count(ev, 1));
  EXPECT_EQ(0u, Count(ev, 2));
  EXPECT_EQ(0u, wlan_scan_mgr_get_scan_policy(Mgr()));
  ASSERT_NE(nullptr, Mgr()->cur);
  EXPECT_EQ(1u, Mgr()->cur->scanning);
  EXPECT_FALSE(Mgr()->flags & WLAN_SCAN_MGR_F_START_PENDING);
  EXPECT_TRUE(Mgr()->flags & WLAN_SCAN_MGR_F_DCVS);
  Finish(0);
  const auto end = Events();
  EXPECT_EQ(1u, Count(end, 2));
  EXPECT_EQ(0xffffu, Running());
  EXPECT_FALSE(Mgr()->flags & WLAN_SCAN_MGR_F_DCVS);
  ExpectClean();
}

// Two MACs, DBS allowed and no vdev up: a scan of both bands runs
// `async_dbs` in the DBS hardware mode, MAC 0 and MAC 1 both scanning. The
// host hears one STARTED; the first MAC to finish is swallowed, the second
// one's COMPLETED is passed on, and the hardware leaves DBS again.
TEST_F(ScanMgrTwoMacs, AsyncDbsStartsBothMacsAndMergesTheirEvents) {
  ASSERT_EQ(2u, g_wlan_dev->mac_count);
  EXPECT_EQ(1u, wlan_scan_mgr_setting(Mgr()));  // `legacy` only until the host allows DBS
  DualMacConfig();
  EXPECT_EQ(15u, wlan_scan_mgr_setting(Mgr()));
  Cmd(build_start_scan(Host(0xa311, {2412, 2437, 5180, 5260})));
  ASSERT_TRUE(sim::wait_idle());
  auto ev = Events();
  EXPECT_EQ(1u, Count(ev, 1));
  EXPECT_EQ(3u, wlan_scan_mgr_get_scan_policy(Mgr()));
  EXPECT_EQ(1u, resmgr_dbsmgr_get_cur_hw_mode(resmgr_get_ctxt()->dbsmgr));
  ASSERT_NE(nullptr, Mgr()->cur);
  EXPECT_EQ(3u, Mgr()->cur->scanning);
  EXPECT_TRUE(Hdl(0)->state & WLAN_SCAN_HDL_ST_SCANNING);
  EXPECT_TRUE(Hdl(1)->state & WLAN_SCAN_HDL_ST_SCANNING);
  // Each MAC walks its own band in parallel.
  std::vector<uint32_t> on0, on1;
  auto note = [&] {
    const wlan_scan_hdl* h0 = Hdl(0);
    const wlan_scan_hdl* h1 = Hdl(1);
    if (h0->visit_5g >= 0 && (on0.empty() || on0.back() != h0->chans[h0->visit_5g].mhz)) on0.push_back(h0->chans[h0->visit_5g].mhz);
    if (h0->visit_2g >= 0 && (on0.empty() || on0.back() != h0->chans[h0->visit_2g].mhz)) on0.push_back(h0->chans[h0->visit_2g].mhz);
    if (h1->visit_2g >= 0 && (on1.empty() || on1.back() != h1->chans[h1->visit_2g].mhz)) on1.push_back(h1->chans[h1->visit_2g].mhz);
    if (h1->visit_5g >= 0 && (on1.empty() || on1.back() != h1->chans[h1->visit_5g].mhz)) on1.push_back(h1->chans[h1->visit_5g].mhz);
  };
  auto started = Events();
  for (uint32_t ms = 0; ms < 5000 && (Hdl(1)->state & WLAN_SCAN_HDL_ST_SCANNING); ++ms) {
    note();
    sim::clock_advance_us(1000);
    ASSERT_TRUE(sim::wait_idle());
  }
  ASSERT_FALSE(Hdl(1)->state & WLAN_SCAN_HDL_ST_SCANNING);
  ev = Events();
  if (Hdl(0)->state & WLAN_SCAN_HDL_ST_SCANNING) {
    EXPECT_EQ(0u, Count(ev, 2)) << "MAC 1's completion is not the host's";
    EXPECT_EQ(0xa311u, Running());
    for (uint32_t ms = 0; ms < 5000 && (Hdl(0)->state & WLAN_SCAN_HDL_ST_SCANNING); ++ms) {
      note();
      sim::clock_advance_us(1000);
      ASSERT_TRUE(sim::wait_idle());
    }
    ASSERT_TRUE(sim::wait_idle());
    const auto more = Events();
    ev.insert(ev.end(), more.begin(), more.end());
  }
  ev.insert(ev.begin(), started.begin(), started.end());
  EXPECT_EQ((std::vector<uint32_t>{5180, 5260}), on0);
  EXPECT_EQ((std::vector<uint32_t>{2412, 2437}), on1);
  EXPECT_EQ(0u, Count(ev, 1)) << "no second STARTED";
  EXPECT_EQ(1u, Count(ev, 2));
  EXPECT_EQ(0xffffu, Running());
  EXPECT_EQ(0u, resmgr_dbsmgr_get_cur_hw_mode(resmgr_get_ctxt()->dbsmgr));
  EXPECT_FALSE(Mgr()->flags & WLAN_SCAN_MGR_F_DCVS);
  ExpectClean();
}

// A stop while the hardware switches to DBS for the scan ends the request
// with no machine started: the host hears STARTED and COMPLETED (reason 1,
// cancelled), and the hardware ends in its single-MAC mode.
TEST_F(ScanMgrTwoMacs, StopDuringTheHardwareModeSwitch) {
  DualMacConfig();
  Cmd(build_start_scan(Host(0xa321, {2412, 2437, 5180, 5260})));
  ASSERT_TRUE(sim::wait_idle());
  static wlan_scan_req req;
  RunOn(WLAN_THREAD_RT, [] {
    req = Sch()->running->req;
    req.ie = nullptr;
    req.ie_len = 0;
  });
  Finish(1);
  Finish(0);
  (void)Events();
  ASSERT_EQ(0u, resmgr_dbsmgr_get_cur_hw_mode(resmgr_get_ctxt()->dbsmgr));
  static bool pending;
  RunOn(WLAN_THREAD_RT, [] {
    uint32_t id = 0xa322;
    ASSERT_EQ(0, wlan_scan_sch_add(Sch(), &req, kHostRequester, 0x22, 0, &id));
    pending = (Mgr()->flags & WLAN_SCAN_MGR_F_START_PENDING) != 0;
    (void)wlan_scan_sch_rem(Sch(), kSta, kHostRequester, 0, id);
  });
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(pending);
  const auto ev = Events();
  ASSERT_EQ(2u, ev.size());
  EXPECT_EQ(1u, ev[0].type);
  EXPECT_EQ(0xa322u, ev[0].scan_id);
  EXPECT_EQ(2u, ev[1].type);
  EXPECT_EQ(1u, ev[1].reason);
  EXPECT_EQ(WLAN_SCAN_SM_ST_IDLE, SmState(0));  // no machine started
  EXPECT_EQ(WLAN_SCAN_SM_ST_IDLE, SmState(1));
  EXPECT_EQ(0xffffu, Running());
  EXPECT_EQ(0u, Mgr()->flags & (WLAN_SCAN_MGR_F_START_PENDING | WLAN_SCAN_MGR_F_DCVS));
  EXPECT_EQ(0u, resmgr_dbsmgr_get_cur_hw_mode(resmgr_get_ctxt()->dbsmgr));
  ExpectClean();
}

// The host takes DBS away in the middle of an `async_dbs` scan: the scan is
// stopped and restarted under `legacy` without the host hearing of it, one
// channel before the one each MAC was on (MAC 0 on the second 5 GHz
// channel, MAC 1 on the second 2.4 GHz one).
TEST_F(ScanMgrTwoMacs, APolicyChangeRestartsTheScanOneChannelBack) {
  DualMacConfig();
  Cmd(build_start_scan(Host(0xa331, {2412, 2437, 5180, 5260})));
  ASSERT_TRUE(sim::wait_idle());
  (void)Events();
  ASSERT_EQ(3u, wlan_scan_mgr_get_scan_policy(Mgr()));
  // Both MACs walk their bands until each is on its second channel.
  auto on = [](uint32_t mac, uint32_t mhz) {
    const wlan_scan_hdl* h = Hdl(mac);
    const int32_t i = mhz < 3000 ? h->visit_2g : h->visit_5g;
    return wlan_scan_sm_state(h) == WLAN_SCAN_SM_ST_FOREIGN_CHAN && i >= 0 && h->chans[i].mhz == mhz;
  };
  for (uint32_t ms = 0; ms < 2000 && !(on(0, 5260) && on(1, 2437)); ++ms) {
    sim::clock_advance_us(1000);
    ASSERT_TRUE(sim::wait_idle());
  }
  ASSERT_TRUE(on(0, 5260) && on(1, 2437));
  (void)Events();
  DualMacConfig(0xf8000000u & ~(1u << 31));  // no DBS scan policy
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(3u, wlan_scan_mgr_setting(Mgr()));
  auto quiet = Events();
  EXPECT_EQ(0u, Count(quiet, 1));
  EXPECT_EQ(0u, Count(quiet, 2));
  EXPECT_EQ(0xa331u, Running());
  EXPECT_EQ(0u, wlan_scan_mgr_get_scan_policy(Mgr()));
  EXPECT_TRUE(Hdl(0)->state & WLAN_SCAN_HDL_ST_SCANNING);
  EXPECT_FALSE(Hdl(1)->state & WLAN_SCAN_HDL_ST_SCANNING);
  Finish(0);
  auto ev = Events();
  ev.insert(ev.begin(), quiet.begin(), quiet.end());
  EXPECT_EQ(1u, Count(ev, 2));
  EXPECT_EQ(0u, Count(ev, 1));
  // MAC 0 alone resumes each band one channel back from where the MACs
  // were, so the interrupted channels are scanned again and the ones
  // before them not.
  std::vector<uint32_t> visits;
  for (const ScanEvent& e : ev)
    if (e.type == 8) visits.push_back(e.freq);
  EXPECT_EQ((std::vector<uint32_t>{2437, 5260}), visits);
  EXPECT_EQ(0xffffu, Running());
  ExpectClean();
}

// Under `legacy` on two MACs the stay-awake vote follows the MAC of the
// visited channel: MAC 0's at the start, moved to MAC 1 for a visit there
// and back again; the end of the scan releases both.
TEST_F(ScanMgrTwoMacs, LegacyPowerVoteFollowsTheVisitAndEndsWithTheScan) {
  DualMacConfig(0xf8000000u & ~(1u << 31));  // no DBS scan policy
  Cmd(build_start_scan(Host(0xa333, {2412, 2437})));
  ASSERT_TRUE(sim::wait_idle());
  (void)Events();
  ASSERT_EQ(0u, wlan_scan_mgr_get_scan_policy(Mgr()));
  auto votes = [] {
    return std::vector<bool>{pm_arbiter_holds_awake(Mgr()->pm_req[0]),
                             pm_arbiter_holds_awake(Mgr()->pm_req[1])};
  };
  EXPECT_EQ((std::vector<bool>{true, false}), votes());
  for (uint32_t mac : {1u, 1u, 0u, 1u}) {
    static uint32_t to;
    to = mac;
    RunOn(WLAN_THREAD_RT, [] { wlan_scan_mgr_visit_on_mac(Mgr(), to); });
    EXPECT_EQ((std::vector<bool>{mac == 0, mac == 1}), votes()) << mac;
  }
  Finish(0);
  EXPECT_EQ(1u, Count(Events(), 2));
  EXPECT_EQ((std::vector<bool>{false, false}), votes());
  ExpectClean();
}

// The band-boundary check of the state machine: with only the 5 GHz part
// left (band mark 2) the policy becomes `legacy`; the check reports that it
// stopped the scan (1), which restarts quietly; a second check changes
// nothing (0).
TEST_F(ScanMgrTwoMacs, BandBoundaryCheckRestartsUnderTheNewPolicy) {
  DualMacConfig();
  Cmd(build_start_scan(Host(0xa335, {2412, 2437, 5180, 5260})));
  ASSERT_TRUE(sim::wait_idle());
  (void)Events();
  ASSERT_EQ(3u, wlan_scan_mgr_get_scan_policy(Mgr()));
  static uint32_t first, second, mark;
  RunOn(WLAN_THREAD_RT, [] {
    wlan_scan_mgr_set_band_mark(Mgr(), 2);
    first = wlan_scan_mgr_policy_recompute_check(Mgr());
    mark = wlan_scan_mgr_cur_scan_byte(Mgr(), WLAN_SCAN_MGR_REC_BAND_MARK);
  });
  ASSERT_TRUE(sim::wait_idle());
  RunOn(WLAN_THREAD_RT, [] { second = wlan_scan_mgr_policy_recompute_check(Mgr()); });
  EXPECT_EQ(1u, first);
  EXPECT_EQ(0u, second);
  EXPECT_EQ(2u, mark);
  EXPECT_EQ(0u, wlan_scan_mgr_get_scan_policy(Mgr()));
  EXPECT_EQ(0xa335u, Running());
  const auto quiet = Events();
  EXPECT_EQ(0u, Count(quiet, 1));
  EXPECT_EQ(0u, Count(quiet, 2));
  EXPECT_EQ(0u, wlan_scan_mgr_hidden_bss(Mgr()));
  Finish(0);
  EXPECT_EQ(1u, Count(Events(), 2));
  ExpectClean();
}

// A new channel list cancels the running scan (reason 1); the queued scan
// starts only once the new list is in, so it walks the new table.
TEST_F(ScanMgr, ANewChannelListCancelsTheRunningScan) {
  Cmd(build_start_scan(Host(0xa341, {2412, 2437})));
  Cmd(build_start_scan(Host(0xa342, {2412, 2437})));
  (void)Events();
  ASSERT_EQ(0xa341u, Running());
  ASSERT_EQ(2u, Hdl(0)->cnt_2g);
  Cmd(build_scan_chan_list({{2412}, {5180}}));
  const auto ev = Events();
  bool cancelled = false;
  for (const ScanEvent& e : ev) cancelled |= e.type == 2 && e.reason == 1 && e.scan_id == 0xa341;
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(0xa342u, Running());
  EXPECT_EQ(1u, Hdl(0)->cnt_2g);
  EXPECT_FALSE(Hdl(0)->cancel_flags & WLAN_SCAN_HDL_CHAN_LIST_REPLACE);
  Finish(0);
  ExpectClean();
}

// WMI 0x3008: with counts A = 2 and B = 1 the host's scans alternate 0, 0,
// -2 (`agile` left out), and again; extended flags 1 and 2 decide alone; a
// fixed part naming more entries than the array carries installs the
// carried ones; a command without entries leaves the table.
TEST_F(ScanMgr, RequesterAlternation) {
  Cmd(build_scan_dbs_scan({{kHostRequester, 2, 1}}, 5));
  static std::vector<int32_t> got;
  got.clear();
  RunOn(WLAN_THREAD_RT, [] {
    wlan_scan_sch_entry e{};
    e.requester = kHostRequester;
    for (int i = 0; i < 6; ++i) got.push_back(wlan_scan_mgr_alternation(Mgr(), &e));
    e.req.ext_flags = 1;
    got.push_back(wlan_scan_mgr_alternation(Mgr(), &e));
    e.req.ext_flags = 2;
    got.push_back(wlan_scan_mgr_alternation(Mgr(), &e));
    e.req.ext_flags = 0;
    e.requester = kHostRequester + 1;
    got.push_back(wlan_scan_mgr_alternation(Mgr(), &e));
  });
  EXPECT_EQ((std::vector<int32_t>{0, 0, -2, 0, 0, -2, -2, 0, 0}), got);
  Cmd(build_scan_dbs_scan({}));
  got.clear();
  RunOn(WLAN_THREAD_RT, [] {
    wlan_scan_sch_entry e{};
    e.requester = kHostRequester;
    for (int i = 0; i < 3; ++i) got.push_back(wlan_scan_mgr_alternation(Mgr(), &e));
  });
  EXPECT_EQ((std::vector<int32_t>{0, 0, -2}), got);
  ExpectClean();
}

// The scan unit-test command's pdev suspend (sub-command 5, argument 0)
// reaches the scan through the pdev's suspend event: scanning pauses for
// module 9 and the running scan is suspended (0x200); the resume (argument
// 1) restarts it (0x400). Another argument count only logs.
TEST_F(ScanMgr, PdevSuspendPausesScanning) {
  Cmd(build_start_scan(Host(0xa381, {2412, 2437})));
  (void)Events();
  auto ut = [&](const std::vector<uint32_t>& a) { Cmd(build_unit_test(kSta, 9, 0, a)); };
  ut({5});
  ut({5, 0, 0});
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(0xa381u, Running());
  ut({5, 0});
  ASSERT_TRUE(sim::wait_idle());
  auto ev = Events();
  EXPECT_EQ(1u, Count(ev, 0x200));
  EXPECT_EQ(0xffffu, Running());
  ut({5, 1});
  ASSERT_TRUE(sim::wait_idle());
  ev = Events();
  EXPECT_EQ(1u, Count(ev, 0x400));
  EXPECT_EQ(0xa381u, Running());
  Finish(0);
  ExpectClean();
}

// ---- beacons and probe responses during a scan ----

struct Frame {
  std::vector<uint8_t> b;
  explicit Frame(uint8_t subtype, uint8_t bssid_last = 1) {
    // Header (broadcast, BSSID 02:0c:00:00:00:xx), timestamp, interval, capabilities.
    b = {subtype, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0x0c, 0, 0, 0, bssid_last, 0x02, 0x0c,
         0,       0, 0, bssid_last, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0x01, 0x04};
  }
  Frame& Ie(uint8_t id, std::vector<uint8_t> body) {
    b.push_back(id);
    b.push_back((uint8_t)body.size());
    b.insert(b.end(), body.begin(), body.end());
    return *this;
  }
  Frame& Ssid(const std::string& s) { return Ie(0, std::vector<uint8_t>(s.begin(), s.end())); }
};

// A beacon or probe response handed to the management receive clients
// during a scan marks its passive channel (beacon found) when it is heard
// on the channel the MAC is on and its DS Parameter Set, or
// else its HT Operation, names that channel; a frame naming another
// channel, heard on another channel or heard outside a scan is dropped; an
// element too short to hold a channel is no channel. The scan's end
// clears the marks of the passive channels.
TEST_F(ScanMgr, BeaconsMarkTheChannelTheyAreHeardOn) {
  Cmd(build_scan_chan_list({{2412, kPassive}, {2437, kPassive}, {5180}}));
  auto mark = [](uint32_t mhz) { return (wlan_scan_find_chan(Hdl(0), mhz)->flags & WLAN_SCAN_CHAN_BCN_FOUND) != 0; };
  static std::vector<uint8_t> f;
  auto hear = [&](const Frame& fr, uint32_t mhz) {
    f = fr.b;
    RunOn(WLAN_THREAD_RT, [=] {
      for (uint32_t m : {2412u, 2437u}) wlan_scan_find_chan(Hdl(0), m)->flags &= (uint8_t)~WLAN_SCAN_CHAN_BCN_FOUND;
      (void)test_offldmgr_rx_mgmt(f.data(), (uint32_t)f.size(), mhz, 40);  // to the receive clients
    });
    return mark(mhz);
  };
  EXPECT_FALSE(hear(Frame(0x80).Ssid("net").Ie(3, {1}), 2412)) << "no scan runs";
  Cmd(build_start_scan(Host(0xa351, {2412, 2437})));
  (void)Events();
  ASSERT_EQ(2412u, [] {
    uint32_t w = 0;
    (void)wal_pdev_get_stat(g_wlan_dev->wal_devs[0], WAL_PDEV_STAT_CHAN, &w);
    return w & 0xffff;
  }()) << "the MAC waits on 2412 MHz";
  const struct {
    const char* name;
    Frame frame;
    uint32_t mhz;
    bool marked;
  } cases[] = {
      {"BeaconWithDs", Frame(0x80).Ssid("net").Ie(3, {1}), 2412, true},
      {"ProbeResponseWithDs", Frame(0x50).Ssid("net").Ie(3, {1}), 2412, true},
      {"DsOfAnotherChannel", Frame(0x80).Ssid("net").Ie(3, {6}), 2412, false},
      {"HtOperationOnly", Frame(0x80).Ssid("net").Ie(61, {1, 0, 0, 0, 0, 0}), 2412, true},
      {"HtOperationOfAnotherChannel", Frame(0x80).Ssid("net").Ie(61, {11, 0, 0}), 2412, false},
      {"DsBeforeHtOperation", Frame(0x80).Ssid("net").Ie(3, {1}).Ie(61, {11, 0}), 2412, true},
      {"EmptyDsElement", Frame(0x80).Ssid("net").Ie(3, {}), 2412, true},
      {"NoChannelElement", Frame(0x80).Ssid("net"), 2412, true},
      {"HeardOnAnotherChannel", Frame(0x80).Ssid("net").Ie(3, {6}), 2437, false},
      {"NotABeacon", Frame(0x40).Ssid("net").Ie(3, {1}), 2412, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.marked, hear(c.frame, c.mhz)) << c.name;
  (void)hear(Frame(0x80).Ie(3, {1}), 2412);
  ASSERT_TRUE(mark(2412));
  Finish(0);
  EXPECT_FALSE(mark(2412));
  ExpectClean();
}

// Under `agile`, an answer with a hidden SSID (empty, one space, all zero
// bytes) to a scan for named SSIDs marks the request (so `agile` checks
// its policy at the next channel); a named SSID does not, nor does a
// hidden one when the scan lists no SSID.
TEST_F(ScanMgr, HiddenBssMarksAnAgileScan) {
  Cmd(build_scan_chan_list({{2412}, {2437}, {2462}, {2472}}));
  static std::vector<uint8_t> f;
  auto hidden = [&](const Frame& fr) {
    f = fr.b;
    static uint32_t mark;
    RunOn(WLAN_THREAD_RT, [] {
      ASSERT_NE(nullptr, Sch()->running);
      Sch()->running->hidden_bss = 0;
      const uint32_t p = Mgr()->cur_scan_policy;
      Mgr()->cur_scan_policy = WLAN_SCAN_POLICY_AGILE;
      // Heard on the channel the machine visits (a mark may end a visit).
      const wlan_scan_hdl* h = Hdl(0);
      const uint32_t mhz = h->visit_2g >= 0 ? h->chans[h->visit_2g].mhz
                           : h->visit_5g >= 0 ? h->chans[h->visit_5g].mhz : 2412u;
      (void)wlan_scan_mgr_rx_frame(Mgr(), f.data(), (uint32_t)f.size(), mhz, 40);
      Mgr()->cur_scan_policy = p;
      mark = wlan_scan_mgr_hidden_bss(Mgr());
    });
    return mark != 0;
  };
  // Four channels: each hidden mark may end the visit of one.
  StartScan s = Host(0xa361, {2412, 2437, 2462, 2472});
  s.ssids = {"home-net"};
  Cmd(build_start_scan(s));
  (void)Events();
  EXPECT_TRUE(hidden(Frame(0x50).Ssid("")));
  EXPECT_TRUE(hidden(Frame(0x80).Ssid(" ")));
  EXPECT_TRUE(hidden(Frame(0x80).Ie(0, {0, 0, 0, 0})));
  EXPECT_FALSE(hidden(Frame(0x80).Ssid("home-net")));
  EXPECT_FALSE(hidden(Frame(0x80).Ssid("  ")));
  EXPECT_FALSE(hidden(Frame(0x80).Ie(3, {1}))) << "no SSID element";
  Finish(0);
  Cmd(build_start_scan(Host(0xa362, {2412, 2437})));  // no SSID listed
  EXPECT_FALSE(hidden(Frame(0x50).Ssid("")));
  Finish(0);
  ExpectClean();
}

// ---- adaptive dwell ----

// Adaptive dwell in virtual time on MAC 0's idle handle, its visit hooks
// called as the machine calls them: the MAC model's busy share is set per
// step (busy cycles over all cycles), the dwell timer's expiry is what the
// visit's early end arms.
class ScanAdaptive : public ScanMgr {
 public:
  void SetUp() override {
    ScanMgr::SetUp();
    g_end_us = 0;
    Busy(0);
    RunOn(WLAN_THREAD_RT, [] { cmnos_timer_setfn(&Hdl(0)->dwell_timer, DwellEnd, nullptr); });
  }
  void TearDown() override {
    RunOn(WLAN_THREAD_RT, [] { wlan_scan_adaptive_visit_end(Hdl(0)); });
    ScanMgr::TearDown();
  }
  static void DwellEnd(cmnos_timer*, void*) { g_end_us = cmnos_get_time_us(); }
  // From now on the MAC model counts `per_mille` of the MAC's cycles busy.
  static void Busy(uint32_t per_mille) { sim::hw::mac::set_medium_busy(0, per_mille); }
  // An active visit of `dwell_mode` on the 2.4 GHz channel, its first set
  // of probes sent now; the time it started measuring.
  static uint64_t ActiveVisit(uint32_t dwell_mode) {
    static uint64_t t0;
    RunOn(WLAN_THREAD_RT, [=] {
      wlan_scan_adaptive_active_start(Hdl(0), dwell_mode, 0);
      Hdl(0)->adaptive.start_on_probe = 1;
      wlan_scan_adaptive_probe_tx_done(Hdl(0), 0);
      t0 = cmnos_get_time_us();
    });
    return t0;
  }
  static void Advance(uint32_t ms) {
    sim::clock_advance_us(1000ull * ms);
    ASSERT_TRUE(sim::wait_idle());
  }
  static inline uint64_t g_end_us;
};

// WMI 0x3007 with an entry: mode code 2 is mode 1, the weight, the fourth
// and third values as the array carries them.
TEST_F(ScanAdaptive, HostSettings) {
  Cmd(build_scan_adaptive_dwell(1, std::array<uint32_t, 4>{2, 70, 11, 12}));
  wlan_scan_adaptive_values v{};
  wlan_scan_adaptive_get_values(Hdl(0), &v);
  EXPECT_EQ(1u, v.mode);
  EXPECT_EQ(70u, v.weight);
  EXPECT_EQ(11u, v.fourth);
  EXPECT_EQ(12u, v.third);
  EXPECT_EQ(1u, Hdl(0)->adaptive.enable);
  Cmd(build_scan_adaptive_dwell(0));
  EXPECT_EQ(0u, Hdl(0)->adaptive.enable);
  wlan_scan_adaptive_get_values(Hdl(0), &v);
  EXPECT_EQ(1u, v.mode) << "switching off keeps the settings";
  ExpectClean();
}

// Mode 1 on a silent channel: the visit ends at its first step, 10 ms
// after the probes went out.
TEST_F(ScanAdaptive, SilentIdleChannelEndsAfterTheFirstStep) {
  Cmd(build_scan_adaptive_dwell(1));
  Busy(0);
  const uint64_t t0 = ActiveVisit(1);
  Busy(0);
  Advance(9);
  EXPECT_EQ(0u, g_end_us);
  Advance(1);
  EXPECT_EQ(10000u, g_end_us - t0);
  EXPECT_EQ(0u, Hdl(0)->adaptive.measuring);
  ExpectClean();
}

// Mode 1 with a busy share of 40 % and no frame: the first step (30 %)
// goes on, the second (50 %) ends the visit 15 ms after the start.
TEST_F(ScanAdaptive, BusyShareAgainstEachStepsThreshold) {
  Cmd(build_scan_adaptive_dwell(1));
  Busy(0);
  const uint64_t t0 = ActiveVisit(1);
  Busy(400);
  Advance(10);
  EXPECT_EQ(0u, g_end_us);
  Busy(400);
  Advance(5);
  EXPECT_EQ(15000u, g_end_us - t0);
  ExpectClean();
}

// From the second step on the share is smoothed with the weight (80 %):
// 100 % then 45 % gives 56 % (above the second step's 50 %, where 45 %
// alone would end the visit); 45 % again gives 47 %, below the third
// step's 60 %: the visit ends 20 ms after the start.
TEST_F(ScanAdaptive, SmoothedShareFromTheSecondStep) {
  Cmd(build_scan_adaptive_dwell(1, std::array<uint32_t, 4>{2, 80, 10, 10}));
  Busy(0);
  const uint64_t t0 = ActiveVisit(4);  // dwell mode 4: the host's default, mode 1
  Busy(1000);
  Advance(10);
  Busy(450);
  Advance(5);
  EXPECT_EQ(0u, g_end_us);
  EXPECT_EQ(56u, Hdl(0)->adaptive.busy);
  Busy(450);
  Advance(5);
  EXPECT_EQ(47u, Hdl(0)->adaptive.busy);
  EXPECT_EQ(20000u, g_end_us - t0);
  ExpectClean();
}

// A beacon heard during a step keeps the visit going whatever the share;
// the next step without one ends it.
TEST_F(ScanAdaptive, AFrameKeepsTheVisitGoing) {
  Cmd(build_scan_adaptive_dwell(1));
  Busy(0);
  const uint64_t t0 = ActiveVisit(1);
  static std::vector<uint8_t> f;
  f = Frame(0x80).Ssid("net").Ie(3, {1}).b;
  RunOn(WLAN_THREAD_RT, [] { (void)wlan_scan_adaptive_rx_frame(Mgr(), f.data(), (uint32_t)f.size(), 2412, 40); });
  Busy(0);
  Advance(10);
  EXPECT_EQ(0u, g_end_us);
  Busy(0);
  Advance(5);
  EXPECT_EQ(15000u, g_end_us - t0);
  ExpectClean();
}

// Dwell mode 4 takes the host's default mode, which is off until the host
// sets one: the visit is not armed and nothing is measured.
TEST_F(ScanAdaptive, DefaultModeOffUntilTheHostSetsOne) {
  Cmd(build_scan_adaptive_dwell(1));
  (void)ActiveVisit(4);
  EXPECT_EQ(0u, Hdl(0)->adaptive.armed);
  EXPECT_EQ(0u, Hdl(0)->adaptive.measuring);
  Advance(50);
  EXPECT_EQ(0u, g_end_us);
  ExpectClean();
}

}  // namespace
}  // namespace e2e
