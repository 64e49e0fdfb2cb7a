// Extended scan driven by the host's commands 0x2c001 to 0x2c00a: the start
// checks and normalisations, bucket due times with exponential periods and
// motion thinning, the result table, BSS cache and sighting thresholds,
// cached results, the BSSID and SSID hotlists and the significant-change
// monitor, each decoded by the host's end of the events.
#include <algorithm>
#include <cstring>

#include "tests/support/offldmgr_rx.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_mac_sched.h"
#include "os/cmnos_time.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_extscan.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wal/core/obj/zn_wal_phy_dev_param.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wlan/offload/interim.h"
#include "wmi/wmi_host_extscan.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;
constexpr uint32_t kSta = 0;
const uint8_t kStaMac[6] = {0x02, 0x5f, 0, 0, 0, 1};

// A beacon of BSS 02:0e:00:00:00:<last> with its SSID and DS channel.
std::vector<uint8_t> Beacon(uint8_t last, const std::string& ssid, uint8_t ds) {
  std::vector<uint8_t> f = {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0x0e, 0, 0, 0, last,
                            0x02, 0x0e, 0, 0, 0, last, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0x01, 0x00};
  f.push_back(0);
  f.push_back((uint8_t)ssid.size());
  f.insert(f.end(), ssid.begin(), ssid.end());
  f.insert(f.end(), {3, 1, ds});
  return f;
}
Mac BssMac(uint8_t last) { return {0x02, 0x0e, 0, 0, 0, last}; }

class ExtScan : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    ASSERT_TRUE(StartWmi(opt));
    Cmd(build_vdev_create(kSta, kVdevSta, 0, kStaMac));
    Cmd(build_scan_chan_list({{2412}, {2437}, {2462}, {5180}, {5200}}));
    ASSERT_TRUE(vdev(kSta));
    (void)Take();
  }
  static extscan_ctx* C() { return xbk_ctx(); }
  struct Ev {
    Event e;
    uint64_t at_ms;
  };
  std::vector<Ev> Take() {
    wmi->pump();
    for (Event& e : wmi->take_events()) seen.push_back({std::move(e), cmnos_get_time_us64() / 1000});
    std::vector<Ev> out;
    out.swap(seen);
    return out;
  }
  std::vector<Ev> Run(uint64_t ms, uint64_t step_ms = 100) {
    for (uint64_t t = 0; t < ms; t += step_ms) {
      sim::clock_advance_us(step_ms * 1000);
      EXPECT_TRUE(sim::wait_idle());
      wmi->pump();
      for (Event& e : wmi->take_events()) seen.push_back({std::move(e), cmnos_get_time_us64() / 1000});
    }
    return Take();
  }
  static std::vector<XbkStatus> Statuses(const std::vector<Ev>& ev) {
    std::vector<XbkStatus> out;
    for (const Ev& e : ev)
      if (auto s = parse_extscan_status(e.e)) out.push_back(*s);
    return out;
  }
  static std::vector<std::pair<uint64_t, XbkOperation>> Ops(const std::vector<Ev>& ev, uint32_t type) {
    std::vector<std::pair<uint64_t, XbkOperation>> out;
    for (const Ev& e : ev)
      if (auto o = parse_extscan_operation(e.e); o && o->type == type) out.push_back({e.at_ms, *o});
    return out;
  }
  static XbkStart Plan(std::vector<XbkBucket> b) {
    XbkStart s;
    s.buckets = std::move(b);
    return s;
  }
  // A frame through the extended scan's receive client, as if a bucket
  // scan were on its foreign channel.
  void Hear(const std::vector<uint8_t>& f, uint32_t mhz, uint32_t rssi_byte) {
    static std::vector<uint8_t> buf;
    buf = f;
    RunOn(WLAN_THREAD_RT, [=] {
      const uint32_t keep = C()->last_evt;
      C()->last_evt = WLAN_SCAN_EVT_FOREIGN_CHANNEL;
      (void)extscan_frame_handler(C(), buf.data(), (uint32_t)buf.size(), mhz, rssi_byte);
      C()->last_evt = keep;
    });
  }
  // A command; its events are kept for the next Take.
  void Send(const std::vector<uint8_t>& cmd) {
    for (Event& e : Cmd(cmd)) seen.push_back({std::move(e), cmnos_get_time_us64() / 1000});
  }
  std::vector<Ev> seen;
};

// The start's checks, in their order, each answered with status 3 and its
// flags; the normalisations of a start that passes; a second start while
// running is refused with code 12 and the first goes on.
TEST_F(ExtScan, StartChecksAndNormalisations) {
  auto chans = [](uint32_t n, uint32_t mhz = 2412) { return std::vector<uint32_t>(n, mhz); };
  const struct {
    const char* name;
    XbkStart s;
  } refused[] = {
      {"EighteenSsids", [&] { XbkStart s = Plan({{}}); s.buckets[0].channels = {2412}; s.ssids.assign(18, "a"); return s; }()},
      {"SsidOf33", [&] { XbkStart s = Plan({{}}); s.buckets[0].channels = {2412}; s.ssids = {std::string(33, 'a')}; return s; }()},
      {"SixBssids", [&] { XbkStart s = Plan({{}}); s.buckets[0].channels = {2412}; s.bssids.assign(6, BssMac(1)); return s; }()},
      {"SevenBuckets", [&] { XbkStart s = Plan(std::vector<XbkBucket>(7)); for (auto& b : s.buckets) b.channels = {2412}; return s; }()},
      {"NoBucket", Plan({})},
      {"FortyOneChannels", [&] { XbkStart s = Plan({{}, {}}); s.buckets[0].channels = chans(30); s.buckets[1].channels = chans(11); return s; }()},
      {"ChannelOutsideTheBands", [&] { XbkStart s = Plan({{}}); s.buckets[0].channels = {2412, 6100}; return s; }()},
      {"CountsBeyondTheChannels", [&] { XbkStart s = Plan({{}}); s.buckets[0].channels = {2412}; s.buckets[0].announced_chans = 3; return s; }()},
  };
  for (const auto& r : refused) {
    Send(build_extscan_start(r.s));
    const std::vector<XbkStatus> st = Statuses(Take());
    ASSERT_EQ(1u, st.size()) << r.name;
    EXPECT_EQ(3u, st[0].status) << r.name;
    EXPECT_EQ(0x80000001u, st[0].flags) << r.name;
    EXPECT_EQ(0u, C()->running) << r.name;
  }
  XbkStart s = Plan({{}});
  s.buckets[0].channels = {2412, 2437};
  s.base_ms = 3000;
  s.max_scan_ms = 4900;
  s.dwell_active = 0;
  s.dwell_passive = 1001;
  Send(build_extscan_start(s));
  std::vector<XbkStatus> st = Statuses(Take());
  ASSERT_EQ(1u, st.size());
  EXPECT_EQ(1u, st[0].status);
  EXPECT_EQ(0x2c001u, st[0].cmd_id);
  EXPECT_EQ(s.table_id, st[0].last);
  EXPECT_EQ(5000u, C()->base_ms);
  EXPECT_EQ(4800u, C()->req.max_scan_time);
  EXPECT_EQ(30u, C()->req.dwell_active);
  EXPECT_EQ(110u, C()->req.dwell_passive);
  Send(build_extscan_start(s));
  st = Statuses(Take());
  ASSERT_EQ(1u, st.size());
  EXPECT_EQ(3u, st[0].status) << "already running";
  EXPECT_EQ(1u, C()->running);
  Send(build_extscan_stop(s.request_id, s.requester_id, kSta, s.table_id));
  st = Statuses(Take());
  ASSERT_EQ(1u, st.size());
  EXPECT_EQ(2u, st[0].status);
  EXPECT_EQ(0u, C()->running);
  ExpectClean();
}

// Bucket due times: base 10 s, period 10 s, maximum 80 s, exponent 2, one
// step: scans at 0, 10, 30, 70, 150, 230 s; a period of 15 s with no steps:
// at 0, 20, 40, 60 s (the tick whose window holds the next due time).
TEST_F(ExtScan, BucketPeriodsGrowAndFallOnTheTickWindow) {
  XbkBucket a;
  a.channels = {2412};
  a.report_flags = 1u << 2;  // scan-start events
  a.max_period_ms = 80000, a.exponent = 2, a.steps = 1;
  XbkBucket b = a;
  b.id = 1;
  b.channels = {5180};
  b.period_ms = 15000, b.max_period_ms = 0, b.exponent = 0, b.steps = 0;
  XbkStart s = Plan({a, b});
  Send(build_extscan_start(s));
  const uint64_t t0 = cmnos_get_time_us64() / 1000;
  const std::vector<Ev> ev = Run(235000, 1000);
  std::vector<uint64_t> ticks;
  for (const auto& [at, op] : Ops(ev, 4)) ticks.push_back((at - t0) / 10000 * 10);
  // Bucket a at 0, 10, 30, 70, 150, 230 s; bucket b every 20 s from 0.
  std::vector<uint64_t> want = {0, 10, 30, 70, 150, 230};
  for (uint64_t t = 0; t <= 230; t += 20) want.push_back(t);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(want, ticks);
  ExpectClean();
}

// Motion state 1 with divisor 3: of each three due times of a bucket the
// first is scanned and the next two skipped.
TEST_F(ExtScan, MotionThinsTheBucketScans) {
  XbkBucket a;
  a.channels = {2412};
  a.report_flags = 1u << 2;
  XbkStart s = Plan({a});
  Send(build_extscan_motion(kSta, 1, 3));  // stored before the start
  Send(build_extscan_start(s));
  RunOn(WLAN_THREAD_RT, [] { xbk_mawc_cb(kSta, 1, C()); });
  (void)Take();
  const std::vector<Ev> ev = Run(90500, 500);
  EXPECT_EQ(3u, Ops(ev, 4).size()) << "of the nine due times after the report, the 1st, 4th and 7th";
  ExpectClean();
}

// The result table keeps the strongest sighting of each BSS (the first
// frame's time) and, full, replaces its weakest only by a stronger one;
// the flush merges it into the cache; cached results go out two sightings
// per event; with threshold 50 % a cycle of 10 results when 250 sightings
// are used sets the sighting flag and merges nothing.
TEST_F(ExtScan, ResultsCacheAndCachedReports) {
  XbkBucket a;
  a.channels = {2412};
  XbkStart s = Plan({a});
  s.max_results = 32;
  Send(build_extscan_start(s));
  (void)Run(1000);
  xbk_results* r = xbk_results_get();
  EXPECT_EQ(128u, r->cache_threshold);
  EXPECT_EQ(256u, r->sight_threshold);
  RunOn(WLAN_THREAD_RT, [] { xbk_results_new_cycle(C()); C()->running_mask = 1; });
  Hear(Beacon(1, "one", 1), 2412, 40);
  Hear(Beacon(1, "one", 1), 2412, 50);
  Hear(Beacon(1, "one", 1), 2412, 45);
  Hear(Beacon(2, "two", 1), 2412, 30);
  Hear(Beacon(3, "three", 6), 2412, 60);  // DS of another channel: off channel, not kept
  EXPECT_EQ(2u, r->count);
  EXPECT_EQ(50 - 96, r->table_sight[0].rssi);
  for (uint8_t i = 10; i < 40; ++i) Hear(Beacon(i, "x", 1), 2412, 35);
  EXPECT_EQ(32u, r->count);
  Hear(Beacon(99, "weak", 1), 2412, 20);
  bool has99 = false;
  for (uint32_t i = 0; i < 32; ++i) has99 |= r->table[i].bssid[5] == 99;
  EXPECT_FALSE(has99) << "weaker than the weakest";
  Hear(Beacon(98, "strong", 1), 2412, 70);
  bool has98 = false, has2 = false;
  for (uint32_t i = 0; i < 32; ++i) has98 |= r->table[i].bssid[5] == 98, has2 |= r->table[i].bssid[5] == 2;
  EXPECT_TRUE(has98);
  EXPECT_FALSE(has2) << "the weakest (RSSI 30) replaced";
  RunOn(WLAN_THREAD_RT, [] { C()->running_mask = 0; xbk_flush_scan_results(C()); });
  EXPECT_EQ(32u, r->sight_used);
  EXPECT_EQ(32u, r->cache_used);
  (void)Take();
  // Cached results: 32 sightings, two per event, five events per call then 2 ms later the rest.
  Send(build_extscan_get_cached(7, 8, 9, 10, 0));
  std::vector<Ev> ev = Run(100, 1);
  std::vector<XbkCached> got;
  for (const Ev& e : ev)
    if (auto c = parse_extscan_cached(e.e)) got.push_back(*c);
  ASSERT_EQ(16u, got.size());
  EXPECT_EQ(0u, got[0].first);
  EXPECT_EQ(32u, got[0].total);
  EXPECT_EQ(2u, got[0].bss.size());
  EXPECT_EQ(BssMac(1), got[0].bss[0].bssid);
  EXPECT_EQ("one", got[0].bss[0].ssid);
  EXPECT_EQ(2412u, got[0].bss[0].mhz);
  EXPECT_EQ(50 - 96, got[0].bss[0].rssi);
  // Thresholds: 250 sightings used, 10 new results.
  RunOn(WLAN_THREAD_RT, [=] {
    r->sight_used = 250;
    r->count = 10;
    xbk_flush_scan_results(C());
  });
  EXPECT_TRUE(r->sight_flags & 2u);
  EXPECT_EQ(250u, r->sight_used) << "nothing merged";
  const std::vector<Ev> rep = Take();
  EXPECT_EQ(1u, Ops(rep, 64).size() + Ops(rep, 128).size()) << "one report to an awake host";
  ExpectClean();
}

// The BSSID hotlist: built in two commands (first index 0, then 64 with the
// same request id) to 128 entries; another request id clears it with code
// 2. A found BSSID is reported once, then lost after three scans of its
// channel that missed it; a frame below its RSSI threshold is a miss.
TEST_F(ExtScan, BssidHotlistFoundThenLost) {
  std::vector<XbkHotlistBssid> half;
  for (uint8_t i = 0; i < 64; ++i) half.push_back({BssMac(i), -80});
  Send(build_extscan_bssid_hotlist(5, 1, 128, 0, 3, half));
  Send(build_extscan_bssid_hotlist(5, 1, 128, 64, 3, half));
  EXPECT_EQ(128u, xhl_bssids()->h.count);
  Send(build_extscan_bssid_hotlist(6, 1, 128, 64, 3, half));
  std::vector<XbkStatus> st = Statuses(Take());
  ASSERT_EQ(3u, st.size());
  EXPECT_EQ(3u, st[2].status);
  EXPECT_EQ(0u, xhl_bssids()->h.count);
  Send(build_extscan_bssid_hotlist(7, 1, 1, 0, 3, {{BssMac(5), -60}}));
  XbkBucket a;
  a.channels = {2437};
  Send(build_extscan_start(Plan({a})));
  (void)Take();
  Hear(Beacon(5, "hot", 6), 2437, 30);  // -66 dBm: below the threshold
  EXPECT_EQ(0u, xhl_bssids()->e[0].flags & 1u);
  Hear(Beacon(5, "hot", 6), 2437, 40);  // -56 dBm
  std::vector<XbkBss> hot;
  for (const Ev& e : Take())
    if (auto b = parse_extscan_hotlist(e.e)) hot.push_back(*b);
  ASSERT_EQ(1u, hot.size());
  EXPECT_EQ(BssMac(5), hot[0].bssid);
  EXPECT_EQ(2437u, hot[0].mhz);
  EXPECT_EQ(1u, hot[0].flags);
  // Three bucket scans that miss it.
  const uint16_t ch[] = {2437};
  for (int i = 0; i < 3; ++i) {
    (void)Run(100);
    RunOn(WLAN_THREAD_RT, [&] { xhl_check_bssid_lost(ch, 1, xbk_time_ms()); });
    hot.clear();
    for (const Ev& e : Take())
      if (auto b = parse_extscan_hotlist(e.e)) hot.push_back(*b);
    EXPECT_EQ(i == 2 ? 1u : 0u, hot.size()) << "scan " << i;
  }
  ASSERT_FALSE(hot.empty());
  EXPECT_EQ(0u, hot[0].flags) << "lost";
  ExpectClean();
}

// An SSID entry of length 2 matches every SSID that begins with its bytes.
TEST_F(ExtScan, SsidHotlistMatchesByPrefix) {
  Send(build_extscan_ssid_hotlist(9, 1, 1, 0, 3, {{"ho", 0, -100, -10}}));
  XbkBucket a;
  a.channels = {2412};
  Send(build_extscan_start(Plan({a})));
  (void)Take();
  Hear(Beacon(1, "house", 1), 2412, 50);
  std::vector<XbkBss> hot;
  for (const Ev& e : Take())
    if (auto b = parse_extscan_hotlist(e.e)) hot.push_back(*b);
  ASSERT_EQ(1u, hot.size());
  EXPECT_EQ("ho", hot[0].ssid);
  EXPECT_EQ(2412u, hot[0].mhz);
  ExpectClean();
}

// The significant-change monitor: N = 3, range -80 to -60 dBm: samples
// -70, -70, -90 average -77 (in range); a fourth -90 drops the first -70,
// gives -84 and the entry is changed; with a minimum of 1 the list goes to
// the host after the bucket scan. Seventeen entries in two commands of 9
// and 8: the second fails with code 16.
TEST_F(ExtScan, SignificantChangeByTheSlidingAverage) {
  Send(build_extscan_change(11, 1, 8, 3, 5, 1, 1, 0, {{BssMac(4), 2462, -60, -80}}));
  XbkBucket a;
  a.channels = {2462};
  Send(build_extscan_start(Plan({a})));
  (void)Take();
  for (int32_t dbm : {-70, -70, -90}) Hear(Beacon(4, "c", 11), 2462, (uint32_t)(dbm + 96));
  EXPECT_EQ(0u, xwc_get()->e[0].flags & 1u);
  EXPECT_EQ(256u - 77, xwc_get()->e[0].sum / 3u);
  Hear(Beacon(4, "c", 11), 2462, (uint32_t)(-90 + 96));
  EXPECT_EQ(1u, xwc_get()->e[0].flags & 1u);
  const uint16_t ch[] = {2462};
  RunOn(WLAN_THREAD_RT, [&] { xwc_after_scan(ch, 1, 0); });
  std::vector<XbkChange> chg;
  for (const Ev& e : Take())
    if (auto c = parse_extscan_change(e.e)) chg.push_back(*c);
  ASSERT_EQ(1u, chg.size());
  ASSERT_EQ(1u, chg[0].entries.size());
  EXPECT_EQ(256u - 84, chg[0].entries[0].avg);
  EXPECT_EQ((std::vector<uint8_t>{166, 166, 186, 186}), chg[0].entries[0].samples) << "newest first";
  std::vector<XbkChangeEntry> nine, eight;
  for (uint8_t i = 0; i < 9; ++i) nine.push_back({BssMac(i), 2412, -50, -90});
  for (uint8_t i = 0; i < 8; ++i) eight.push_back({BssMac(20 + i), 2412, -50, -90});
  Send(build_extscan_change(12, 1, 8, 3, 5, 1, 16, 0, nine));
  Send(build_extscan_change(12, 1, 8, 3, 5, 1, 16, 9, eight));
  const std::vector<XbkStatus> st = Statuses(Take());
  ASSERT_EQ(2u, st.size());
  EXPECT_EQ(1u, st[0].status);
  EXPECT_EQ(3u, st[1].status);
  ExpectClean();
}


// Unit-test module 50: sub-command 1 starts the test plan (request id
// 4097 by default, requester 51, table 4098, base 10 s, two buckets over
// 2437, 2462, 2417 and 2457 MHz), 2 stops it, 3 sets the motion-aided
// mode (enable 1, divisor 5). Command 0x2c007 is accepted and ignored.
TEST_F(ExtScan, UnitTestModuleAndTheIgnoredCommand) {
  Send(build_unit_test(kSta, 50, 0, {1}));
  std::vector<XbkStatus> st = Statuses(Take());
  ASSERT_EQ(1u, st.size());
  EXPECT_EQ(1u, st[0].status);
  EXPECT_EQ(4097u, st[0].request_id);
  EXPECT_EQ(51u, st[0].requester_id);
  EXPECT_EQ(4098u, st[0].last);
  EXPECT_EQ(10000u, C()->base_ms);
  ASSERT_EQ(2u, C()->nbuckets);
  EXPECT_EQ((std::vector<uint16_t>{2437, 2462, 2417, 2457}), std::vector<uint16_t>(C()->chans, C()->chans + 4));
  Send(build_unit_test(kSta, 50, 0, {3}));
  EXPECT_EQ(1u, C()->motion_on);
  EXPECT_EQ(5u, C()->divisor);
  Send(build_extscan_ignored(4097));
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(1u, C()->running);
  Send(build_unit_test(kSta, 50, 0, {2}));
  st = Statuses(Take());
  ASSERT_EQ(1u, st.size());
  EXPECT_EQ(2u, st[0].status);
  EXPECT_EQ(0u, C()->running);
  ExpectClean();
}

// The capabilities event's fixed values; a threshold above 100 % is taken
// as 100 % (the sighting table's 512 records), a report period of 0 as
// every cycle; the SSID providers fill at most 16 SSIDs of a bucket scan.
TEST_F(ExtScan, CapabilitiesAndBoundedSettings) {
  Send(build_extscan_get_caps(0x55, 0x66));
  std::vector<Ev> ev = Take();
  ASSERT_EQ(1u, ev.size());
  const Event& e = ev[0].e;
  ASSERT_TRUE(e.ok) << e.error;
  ASSERT_EQ(0x2c007u, e.id);
  ASSERT_EQ(4u, e.tlvs.size());
  EXPECT_EQ(0x55u, e.tlvs[0].word(0));
  EXPECT_EQ(0x66u, e.tlvs[0].word(1));
  const uint32_t want[] = {1, 1, 1, 0, 0, 0, 1, 1, 1, 4, 16, 32, 8, 16};
  for (uint32_t i = 0; i < 14; ++i) EXPECT_EQ(want[i], e.tlvs[0].word(3 + i)) << "value " << i;
  const auto cache = parse_struc_array(e.tlvs[1]);
  const auto chg = parse_struc_array(e.tlvs[2]);
  const auto hot = parse_struc_array(e.tlvs[3]);
  ASSERT_EQ(1u, cache.size());
  EXPECT_EQ(18432u, cache[0].word(1));
  EXPECT_EQ(256u, cache[0].word(2));
  ASSERT_EQ(1u, chg.size());
  EXPECT_EQ(28u, chg[0].word(1));
  ASSERT_EQ(1u, hot.size());
  EXPECT_EQ(128u, hot[0].word(2));

  XbkBucket a;
  a.channels = {2412};
  XbkStart s = Plan({a});
  s.threshold_pct = 200;
  s.report_n = 0;
  Send(build_extscan_start(s));
  EXPECT_EQ(256u, xbk_results_get()->cache_threshold);
  EXPECT_EQ(512u, xbk_results_get()->sight_threshold);
  EXPECT_EQ(1u, C()->report_n);
  static uint32_t asked;
  auto many = [](void*, wlan_scan_ssid* out, uint32_t max) -> uint32_t {
    asked = max;
    for (uint32_t i = 0; i < max; ++i) out[i] = {1, {(uint8_t)('a' + i)}};
    return max;
  };
  RunOn(WLAN_THREAD_RT, [&] {
    (void)xbk_nlo_ssid_provider_add(many, nullptr);
    (void)xbk_nlo_ssid_provider_add(many, &asked);
  });
  (void)Run(10500, 500);
  EXPECT_EQ(16u, C()->req.num_ssids) << "the first provider fills all 16";
  EXPECT_EQ(16u, asked) << "the second is never asked";
  ExpectClean();
}

// On the air: two buckets (three 2.4 GHz channels every 10 s, two 5 GHz
// channels every 20 s, exponent 2) and threshold 50 %, two access points
// beaconing while the scans visit their channels. The cached results give
// the air's BSSIDs, channels and RSSIs; a hotlisted BSSID is found, and
// lost after three scans of its channel once it has vanished; a 20 dB drop
// of the other's RSSI is a significant change.
TEST_F(ExtScan, AirScenarioCachesFindsAndLoses) {
  Send(build_extscan_bssid_hotlist(21, 1, 1, 0, 3, {{BssMac(0x21), -90}}));
  // Bravo watched for a significant change: range -70 to -40 dBm, N = 2.
  Send(build_extscan_change(22, 1, 8, 2, 5, 1, 1, 0, {{BssMac(0x22), 5180, -40, -70}}));
  XbkBucket a, b;
  a.channels = {2412, 2437, 2462};
  a.exponent = 2;
  b.id = 1;
  b.channels = {5180, 5200};
  b.period_ms = 20000;
  b.exponent = 2;
  XbkStart s = Plan({a, b});
  s.threshold_pct = 50;
  s.report_n = 100;
  Send(build_extscan_start(s));
  static std::vector<uint8_t> fa, fb;
  fa = Beacon(0x21, "alpha", 6);
  fb = Beacon(0x22, "bravo", 36);
  auto on = [] {
    uint32_t w = 0;
    (void)wal_pdev_get_stat(g_wlan_dev->wal_devs[0], WAL_PDEV_STAT_CHAN, &w);
    return w & 0xffff;
  };
  std::vector<XbkBss> hot;
  uint64_t changed_at = 0;
  for (uint64_t t = 0; t < 65000; t += 10) {
    sim::clock_advance_us(10000);
    ASSERT_TRUE(sim::wait_idle());
    const uint32_t mhz = on();
    // Each access point's beacon on the air (the capture) and to the receive clients.
    auto beacon = [](const std::vector<uint8_t>& f, uint32_t on_mhz, uint8_t rssi) {
      sim::hw::mac::sched::AirRx rx;
      rx.rssi = rssi;
      sim::hw::mac::sched::air_send_peer(0, f, rx);
      RunOn(WLAN_THREAD_RT, [&] { (void)test_offldmgr_rx_mgmt(f.data(), (uint32_t)f.size(), on_mhz, rssi); });
    };
    if (mhz == 2437 && t < 25000) beacon(fa, 2437, 50);
    // Bravo at -56 dBm, 20 dB weaker from 40 s on.
    if (mhz == 5180) beacon(fb, 5180, t < 40000 ? 40 : 20);
    for (const Ev& e : Take()) {
      if (auto h = parse_extscan_hotlist(e.e)) hot.push_back(*h);
      if (auto c = parse_extscan_change(e.e); c && !c->entries.empty() && (c->entries[0].flags & 1) && !changed_at)
        changed_at = t;
    }
    if (t == 24000) {
      Send(build_extscan_get_cached(1, 2, 3, 4, 0));
      std::vector<XbkBss> bss;
      for (const Ev& e : Run(20, 1))
        if (auto c = parse_extscan_cached(e.e)) bss.insert(bss.end(), c->bss.begin(), c->bss.end());
      bool saw_a = false, saw_b = false;
      for (const XbkBss& x : bss) {
        if (x.bssid == BssMac(0x21)) saw_a = x.mhz == 2437 && x.rssi == 50 - 96 && x.ssid == "alpha";
        if (x.bssid == BssMac(0x22)) saw_b = x.mhz == 5180 && x.rssi == 40 - 96 && x.ssid == "bravo";
      }
      EXPECT_TRUE(saw_a) << "alpha on 2437 at -46 dBm in the cache";
      EXPECT_TRUE(saw_b) << "bravo on 5180 at -56 dBm in the cache";
    }
  }
  ASSERT_EQ(2u, hot.size());
  EXPECT_EQ(1u, hot[0].flags);
  EXPECT_EQ(2437u, hot[0].mhz);
  EXPECT_EQ(0u, hot[1].flags) << "lost";
  EXPECT_GE(changed_at, 40000u) << "bravo's 20 dB drop is a significant change, not before it";
  EXPECT_LE(changed_at, 60500u) << "within its bucket's next scans (every 20 s)";
  ExpectClean();
}

}  // namespace
}  // namespace e2e
