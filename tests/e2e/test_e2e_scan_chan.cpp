// The scan channel table the host sets (0x3003) and the queries made of it,
// a host scan's start on MAC 0's scan handle (visit orders, maximum scan
// time, stop), the beacon-found and radar marks, the OCE records, the
// spoofing settings, the latency limits and the scan unit-test command
// (module 9). The scan manager and state machine are the stand-ins of
// their folder: a started scan stays on its handle until the test ends it.
#include <cstring>

#include "e2e_wmi_fixture.h"
#include "os/cmnos_thread.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_scan_mgr.h"
#include "resmgr/scan/wlan_scan_sm.h"
#include "support/air_beacon.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "wlan/device/wlan_pdev_api.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_pdev.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;
constexpr uint32_t kSta = 0, kSta2 = 1;
const uint8_t kStaMac[6] = {0x02, 0x5c, 0, 0, 0, 1}, kSta2Mac[6] = {0x02, 0x5c, 0, 0, 0, 2};
// Info bits of a 0x3003 record.
constexpr uint32_t kPassive = 1u << 7, kDfs = 1u << 10, kHt = 1u << 11, kVht = 1u << 12, kBit14 = 1u << 14,
                   kBit15 = 1u << 15, kNanOff = 1u << 19;

class ScanChan : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    ASSERT_TRUE(StartWmi(opt));
    (void)Cmd(build_vdev_create(kSta, kVdevSta, 0, kStaMac));
    (void)Cmd(build_vdev_create(kSta2, kVdevSta, 0, kSta2Mac));
    ASSERT_TRUE(vdev(kSta) && vdev(kSta2));
  }
  static wlan_scan_sch_ctxt* Sch() { return wlan_scan_get_ctx(g_wlan_dev); }
  static wlan_scan_hdl* Hdl(uint32_t mac = 0) { return wlan_scan_mgr_get_scan_hdl(Sch()->mgr, mac); }
  static wlan_scan_chan_entry* Entry(uint32_t mhz, uint32_t mac = 0) { return wlan_scan_find_chan(Hdl(mac), mhz); }
  void Send(const std::vector<uint8_t>& cmd) { (void)Cmd(cmd); }
  static std::vector<uint32_t> Order5g() {
    std::vector<uint32_t> o;
    for (uint32_t i = 0; i < Hdl()->cnt_5g; ++i) o.push_back(Hdl()->chans[Hdl()->order_5g[i]].mhz);
    return o;
  }
  static std::vector<uint32_t> Order2g() {
    std::vector<uint32_t> o;
    for (uint32_t i = 0; i < Hdl()->cnt_2g; ++i) o.push_back(Hdl()->chans[Hdl()->order_2g[i]].mhz);
    return o;
  }
  static StartScan Host(uint32_t scan_id, std::vector<uint32_t> chans) {
    StartScan s;
    s.scan_id = scan_id;
    s.vdev_id = kSta;
    s.channels = std::move(chans);
    return s;
  }
  // The scan manager's completion of scan `id` (reason 0).
  static void Feed(uint32_t id) {
    // The scan state machine's completion (reason 0) on MAC 0.
    RunOn(WLAN_THREAD_RT, [=] {
      ASSERT_EQ(id, Hdl()->scan_id);
      wlan_scan_mgr_preprocess_event(Hdl(), WLAN_SCAN_EVT_COMPLETED, 0, 0, 2, 0);
    });
  }
};

// ---- the channel table ----

// Each field of an entry from the host's record, as the record gives it:
// the PHY mode is the info word's low 6 bits, the power byte is byte 2 of
// the first regulatory word, the maximum power bits 8-14 of the second
// times two, the maximum bandwidth 3 unless flag bit 1 takes byte 2 of the
// second regulatory word. Every MAC gets the same table.
TEST_F(ScanChan, EntriesCarryTheHostRecordsFields) {
  const uint32_t reg1 = 0x00170000, reg2 = 0x00051e00;  // power byte 0x17; max 0x1e; bandwidth code 5
  Send(build_scan_chan_list({{2412, 3 | kHt | kBit14, 2412, 0, reg1, reg2},
                             {5260, 10 | kPassive | kDfs | kVht | kBit15 | kNanOff, 5270, 5290, reg1, reg2}}));
  ASSERT_EQ(2u, Hdl()->num_chans);
  const wlan_scan_chan_entry* a = Entry(2412);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(3u, a->phy_mode);
  EXPECT_EQ(0x17u, a->reg_power);
  EXPECT_EQ(0u, a->power2);
  EXPECT_EQ(0x3cu, a->max_txpwr);
  EXPECT_EQ(1u, a->flags2);
  EXPECT_EQ(0x02u, a->flags);  // HT only
  EXPECT_EQ(3u, a->max_bw);
  const wlan_scan_chan_entry* b = Entry(5260);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(5270u, b->cf1);
  EXPECT_EQ(5290u, b->cf2);
  EXPECT_EQ(2u, b->flags2);
  EXPECT_EQ(0x01u | 0x04u | 0x10u | 0x40u, b->flags);  // passive, VHT, DFS, NAN off
  if (g_wlan_dev->mac_count > 1) {
    EXPECT_EQ(0, memcmp(Hdl(0)->chans, Hdl(1)->chans, sizeof Hdl(0)->chans));
  }

  // Flag bit 1: the bandwidth code from the record; bit 0 appends.
  Send(build_scan_chan_list({{5180, 0, 0, 0, 0, reg2}}, 3));
  ASSERT_EQ(3u, Hdl()->num_chans);
  EXPECT_EQ(5u, Entry(5180)->max_bw);

  // Queries: listed, scan type and NAN flag, bandwidth code, power bytes.
  EXPECT_EQ(1u, wlan_scan_is_chan_supported(5180));
  EXPECT_EQ(0u, wlan_scan_is_chan_supported(5200));
  uint8_t nan = 9;
  EXPECT_EQ(2u, wlan_scan_get_chan_scan_type(Sch(), 2412, 0, &nan));
  EXPECT_EQ(0u, nan);
  EXPECT_EQ(1u, wlan_scan_get_chan_scan_type(Sch(), 5260, 0, &nan));
  EXPECT_EQ(1u, nan);
  EXPECT_EQ(0u, wlan_scan_get_chan_scan_type(Sch(), 5200, 0, &nan));
  uint32_t bw = 0;
  EXPECT_EQ(1u, wlan_scan_get_chan_flags(Sch(), 5180, &bw));
  EXPECT_EQ(5u, bw);
  EXPECT_EQ(0u, wlan_scan_get_chan_flags(Sch(), 5200, &bw));
  uint8_t maxp = 0, regp = 0, p2 = 9;
  EXPECT_EQ(0, wlan_scan_get_chan_power_info(Sch(), 2412, &maxp, &regp, &p2));
  EXPECT_EQ(0x3cu, maxp);
  EXPECT_EQ(0x17u, regp);
  EXPECT_EQ(0u, p2);
  EXPECT_EQ(-1, wlan_scan_get_chan_power_info(Sch(), 5200, &maxp, &regp, &p2));
  EXPECT_TRUE(sim::diag_contains("SCAN_SET_CHAN_LIST idx = 2, mhz = 5180, is_passive = 0"));
  ExpectClean();
}

// A list beyond the table (69 records, an append past 68, a count above
// the records carried) or with a PHY mode above 15 leaves the table as it
// was; 68 records fill it.
TEST_F(ScanChan, RefusedListsLeaveTheTable) {
  auto list = [](uint32_t n, uint32_t base) {
    std::vector<wmi_host::ScanChan> c;
    for (uint32_t i = 0; i < n; ++i) c.push_back({base + 5 * i});
    return c;
  };
  Send(build_scan_chan_list(list(68, 4915)));
  ASSERT_EQ(68u, Hdl()->num_chans);
  EXPECT_EQ(4915u + 5 * 67, Hdl()->chans[67].mhz);
  Send(build_scan_chan_list(list(3, 2412)));
  ASSERT_EQ(3u, Hdl()->num_chans);
  struct Case {
    const char* name;
    std::vector<uint8_t> cmd;
  };
  std::vector<wmi_host::ScanChan> mode15 = list(2, 5180), mode16 = list(2, 5180);
  mode15[1].info = 15;
  mode16[1].info = 16;
  const Case refused[] = {
      {"69 records", build_scan_chan_list(list(69, 4915))},
      {"append past 68", build_scan_chan_list(list(66, 4915), 1)},
      {"count above the records", build_scan_chan_list(list(2, 5180), 0, 3)},
      {"PHY mode 16", build_scan_chan_list(mode16)},
  };
  for (const Case& c : refused) {
    Send(c.cmd);
    EXPECT_EQ(3u, Hdl()->num_chans) << c.name;
    EXPECT_EQ(2412u, Hdl()->chans[0].mhz) << c.name;
  }
  Send(build_scan_chan_list(list(65, 4915), 1));  // 3 + 65 = 68: taken
  EXPECT_EQ(68u, Hdl()->num_chans);
  Send(build_scan_chan_list(mode15));
  EXPECT_EQ(2u, Hdl()->num_chans);
  EXPECT_EQ(15u, Entry(5185)->phy_mode);
  ExpectClean();
}

// The supported list by kind, each cut at the size; kind 3 with size 5 and
// six 2.4 GHz channels gives five 2.4 GHz frequencies.
TEST_F(ScanChan, SupportedChannelsByKind) {
  Send(build_scan_chan_list({{5180}, {2412}, {2417}, {5200}, {2422}, {2427}, {2432}, {2437}}));
  struct Case {
    uint32_t kind, size;
    std::vector<uint32_t> want;
  };
  const Case cases[] = {
      {0, 68, {5180, 2412, 2417, 5200, 2422, 2427, 2432, 2437}},
      {1, 68, {2412, 2417, 2422, 2427, 2432, 2437}},
      {2, 68, {5180, 5200}},
      {3, 5, {2412, 2417, 2422, 2427, 2432}},
      {3, 7, {2412, 2417, 2422, 2427, 2432, 2437, 5180}},
      {4, 3, {5180, 5200, 2412}},
      {0, 1, {5180}},
  };
  for (const Case& c : cases) {
    uint32_t out[68] = {};
    const uint32_t n = _wlan_scan_get_support_ch(Sch(), c.kind, out, c.size);
    EXPECT_EQ(c.want, std::vector<uint32_t>(out, out + n)) << "kind " << c.kind << " size " << c.size;
  }
  ExpectClean();
}

// The device's preferred channel list must match the table's size.
TEST_F(ScanChan, PreferredChannelListCountsTheTable) {
  std::vector<wmi_host::ScanChan> table;
  for (uint32_t i = 0; i < 4; ++i) table.push_back({5180 + 20 * i});
  Send(build_scan_chan_list(table));
  EXPECT_TRUE(Cmd(build_pdev_set_pcl(0, {{5180, 0}, {5200, 1}, {5220, 0}})).empty());
  EXPECT_TRUE(sim::diag_contains("pdev channel list: 3 channels (3 sent), 4 supported: refused"));
  EXPECT_TRUE(Cmd(build_pdev_set_pcl(0, {{5180, 0}, {5200, 1}, {5220, 0}, {5240, 0}})).empty());
  EXPECT_EQ(4u, g_wlan_pdev_state.pcl_total);
  ExpectClean();
}

// ---- the start on a MAC ----

// The 5 GHz order puts channels that are neither passive nor DFS first and
// the others after, each in the order met; scan flag bit 6 leaves DFS
// channels out even when requested; 4000 MHz is in no order.
TEST_F(ScanChan, VisitOrders) {
  Send(build_scan_chan_list({{5180}, {5260, kPassive | kDfs}, {5200}, {2412}, {4000}, {5500, kDfs}, {5745, kPassive}}));
  Send(build_start_scan(Host(0xa101, {})));
  ASSERT_EQ(0xa101u, Hdl()->scan_id);
  EXPECT_EQ((std::vector<uint32_t>{5180, 5200, 5260, 5500, 5745}), Order5g());
  EXPECT_EQ((std::vector<uint32_t>{2412}), Order2g());
  EXPECT_EQ(-1, Hdl()->pos_5g);
  EXPECT_NE(WLAN_SCAN_SM_ST_IDLE, wlan_scan_sm_state(Hdl()));
  EXPECT_TRUE(Hdl()->state & WLAN_SCAN_HDL_ST_SCANNING);
  // A second start on the busy handle is refused.
  uint32_t id = 0xa1ff;
  int st = -1;
  RunOn(WLAN_THREAD_RT, [&] { st = wlan_scan_start(Hdl(), &Hdl()->req, 16, 1, 0, &id, 0); });
  EXPECT_EQ(13, st);
  Feed(0xa101);

  StartScan s = Host(0xa102, {5500, 5260, 4000, 5200, 2412});
  s.flags = 1u << 6;
  Send(build_start_scan(s));
  ASSERT_EQ(0xa102u, Hdl()->scan_id);
  EXPECT_EQ((std::vector<uint32_t>{5200}), Order5g());
  EXPECT_EQ((std::vector<uint32_t>{2412}), Order2g());
  Feed(0xa102);

  Send(build_start_scan(Host(0xa103, {4000, 5745, 5180})));
  EXPECT_EQ((std::vector<uint32_t>{5180, 5745}), Order5g());
  EXPECT_TRUE(Order2g().empty());
  ExpectClean();
}

// A scan the handle starts carries the wildcard SSID and the broadcast
// BSSID with flag bit 1 (none when a listed BSSID starts with 0xff), and
// copies the IE bytes into the handle.
TEST_F(ScanChan, StartAddsBroadcastAndCopiesIes) {
  Send(build_scan_chan_list({{2412}}));
  StartScan s = Host(0xa111, {2412});
  s.flags = 1u << 1;
  s.ssids = {"lab"};
  s.bssids = {{0x02, 1, 2, 3, 4, 5}};
  s.ies = {0xdd, 0x03, 0x00, 0x50, 0xf2};
  Send(build_start_scan(s));
  const wlan_scan_req& r = Hdl()->req;
  ASSERT_EQ(2u, r.num_ssids);
  EXPECT_EQ(0u, r.ssids[1].len);
  ASSERT_EQ(2u, r.num_bssids);
  const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(0, memcmp(bcast, r.bssids[1], 6));
  ASSERT_EQ(5u, r.ie_len);
  EXPECT_EQ(Hdl()->ie, r.ie);
  EXPECT_EQ(0xdd, Hdl()->ie[0]);
  Feed(0xa111);

  s.scan_id = 0xa112;
  s.bssids = {{0xff, 1, 2, 3, 4, 5}};
  Send(build_start_scan(s));
  EXPECT_EQ(1u, Hdl()->req.num_bssids);
  ExpectClean();
}

// A request that waited 900 ms of its 1000 ms maximum scan time gets a
// 100 ms timer when it starts; its expiry stops the scan with the time-out
// mark.
TEST_F(ScanChan, MaximumScanTimeCountsTheQueueWait) {
  // The first scan dwells 900 ms on its channel; the late one would dwell
  // 3 s on its own.
  Send(build_scan_chan_list({{2412}, {2437}}));
  StartScan first = Host(0xa121, {2437});
  first.dwell_active = 900;
  Send(build_start_scan(first));
  StartScan late = Host(0xa122, {2412});
  late.dwell_active = 3000;
  late.max_scan_time = 1000;
  const uint64_t t0 = sim::ticks_to_us(sim::clock_ticks());
  Send(build_start_scan(late));
  uint64_t started = 0, ended = 0;
  for (uint32_t ms = 0; ms < 3000 && !ended; ++ms) {
    sim::clock_advance_us(1000);
    ASSERT_TRUE(sim::wait_idle());
    const uint32_t cur = wlan_scan_sch_get_cur_scan_id(Sch());
    const uint64_t now = sim::ticks_to_us(sim::clock_ticks());
    if (!started && cur == 0xa122u) started = now;
    if (started && cur != 0xa122u) ended = now;
  }
  ASSERT_NE(0u, started);
  ASSERT_NE(0u, ended);
  EXPECT_GE(started - t0, 900000u);
  // Ended by its maximum scan time counted from the queueing, not 1000 ms
  // after its start.
  EXPECT_GE(ended - t0, 1000000u);
  EXPECT_LE(ended - t0, 1002000u);
  EXPECT_EQ(WLAN_SCAN_SM_ST_IDLE, wlan_scan_sm_state(Hdl()));
  // The machine ended the scan as timed out (reason 3).
  EXPECT_EQ(0xffffu, wlan_scan_sch_get_cur_scan_id(Sch()));
  EXPECT_TRUE(sim::diag_contains("scan: scan 0xa122 on MAC 0 reached its maximum scan time 1000 ms"));
  ExpectClean();
}

// Stop: 14 when nothing runs; the first stop marks the cancellation and
// stops the machine; once the machine has ended the scan a second stop
// finds none (14).
TEST_F(ScanChan, StopOnAMac) {
  int st = -1;
  RunOn(WLAN_THREAD_RT, [&] { st = wlan_scan_stop(Hdl(), 16, 0xa131, 0); });
  EXPECT_EQ(14, st);
  Send(build_scan_chan_list({{2412}}));
  Send(build_start_scan(Host(0xa131, {2412})));
  RunOn(WLAN_THREAD_RT, [&] { st = wlan_scan_stop(Hdl(), 16, 0xa131, 0); });
  EXPECT_EQ(0, st);
  // The machine ends the scan once its channel request has ended; the
  // cancellation was its completion's reason.
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(WLAN_SCAN_SM_ST_IDLE, wlan_scan_sm_state(Hdl()));
  EXPECT_FALSE(Hdl()->cancel_flags & WLAN_SCAN_HDL_CANCELLED);
  RunOn(WLAN_THREAD_RT, [&] { st = wlan_scan_stop(Hdl(), 16, 0xa131, 0); });
  EXPECT_EQ(14, st);
  EXPECT_EQ(WLAN_SCAN_SM_ST_IDLE, wlan_scan_sm_state(Hdl()));
  ExpectClean();
}

// ---- marks ----

// A beacon on a passive channel marks it on every MAC; with a hold time
// (pdev parameter 195, seconds) the mark ages out after it. An active
// channel is not marked.
TEST_F(ScanChan, BeaconFoundMarkAgesOutAfterTheHoldTime) {
  Send(build_scan_chan_list({{5180}, {5260, kPassive | kDfs}}));
  EXPECT_TRUE(Cmd(build_pdev_set_param(0, 195, 2)).empty());
  EXPECT_EQ(2000u, Hdl()->bcn_hold_ms);
  RunOn(WLAN_THREAD_RT, [] {
    wlan_scan_bcn_rx_on_chan(Hdl(), 5260);
    wlan_scan_bcn_rx_on_chan(Hdl(), 5180);
  });
  for (uint32_t m = 0; m < g_wlan_dev->mac_count && m < 2; ++m)
    EXPECT_TRUE(Entry(5260, m)->flags & WLAN_SCAN_CHAN_BCN_FOUND) << m;
  EXPECT_FALSE(Entry(5180)->flags & WLAN_SCAN_CHAN_BCN_FOUND);
  sim::clock_advance_us(1999000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(Entry(5260)->flags & WLAN_SCAN_CHAN_BCN_FOUND);
  sim::clock_advance_us(1000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_FALSE(Entry(5260)->flags & WLAN_SCAN_CHAN_BCN_FOUND);
  EXPECT_TRUE(sim::diag_contains("clear is bcn found flag"));
  ExpectClean();
}

// A channel switch announcement sets the radar mark of a passive channel
// for 30 minutes; an active channel gets none.
TEST_F(ScanChan, RadarMarkLastsThirtyMinutes) {
  Send(build_scan_chan_list({{5180}, {5260, kPassive | kDfs}}));
  RunOn(WLAN_THREAD_RT, [] {
    wlan_scan_mark_passive_chan_active(5260, kSta);
    wlan_scan_mark_passive_chan_active(5180, kSta);
  });
  const uint32_t mac = wlan_vdev_chan_to_mac(vdev(kSta), 5260);
  EXPECT_TRUE(Entry(5260, mac)->flags & WLAN_SCAN_CHAN_RADAR);
  EXPECT_FALSE(Entry(5180, mac)->flags & WLAN_SCAN_CHAN_RADAR);
  sim::clock_advance_us(1799000000ull);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(Entry(5260, mac)->flags & WLAN_SCAN_CHAN_RADAR);
  sim::clock_advance_us(1000000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_FALSE(Entry(5260, mac)->flags & WLAN_SCAN_CHAN_RADAR);
  ExpectClean();
}

// ---- OCE records ----

// An OCE element with attribute 0x65 {indication}, and a BSS Load element
// with a channel utilisation.
std::vector<uint8_t> OceBeacon(const uint8_t* bssid, bool oce, uint8_t indication = 0, int util = -1) {
  test_air::Beacon b(bssid);
  b.ie(0, {'x'});
  if (oce) b.vendor({0x50, 0x6f, 0x9a, 0x16, 0x65, 0x01, indication});
  if (util >= 0) b.ie(11, {1, 0, (uint8_t)util, 0, 0});
  return b.bytes();
}

wlan_scan_event Ev(uint32_t type, uint32_t mhz) {
  wlan_scan_event ev = {};
  ev.type = type;
  ev.chan_freq = mhz;
  ev.vdev_id = kSta;
  return ev;
}

bool OceOnly(uint32_t chan) { return (g_wlan_dev->scan_oce.oce_only[chan >> 3] >> (chan & 7)) & 1; }

// A foreign channel where only an OCE access point answered gets its bit
// in the OCE-only map; a later visit where a non-OCE one answers clears it.
// Each kind of frame sets its flag, and each sender is listed once.
TEST_F(ScanChan, OceOnlyChannelMap) {
  const uint8_t ap1[6] = {0x02, 0xa0, 0, 0, 0, 1}, ap2[6] = {0x02, 0xa0, 0, 0, 0, 2};
  const uint32_t mac = wlan_vdev_chan_to_mac(vdev(kSta), 2437);
  const wlan_scan_oce_rec& r = g_wlan_dev->scan_oce.rec[mac];
  auto visit = [&](const std::vector<std::vector<uint8_t>>& frames) {
    RunOn(WLAN_THREAD_RT, [&] {
      wlan_scan_event ev = Ev(WLAN_SCAN_EVT_FOREIGN_CHANNEL, 2437);
      wlan_scan_process_scan_results(&ev);
      for (const auto& f : frames) wlan_scan_oce_rx_frame(Sch(), f.data(), (uint32_t)f.size(), f[0], mac);
    });
  };
  auto leave = [&] {
    RunOn(WLAN_THREAD_RT, [&] {
      wlan_scan_event ev = Ev(WLAN_SCAN_EVT_FOREIGN_CHANNEL_EXIT, 2437);
      wlan_scan_process_scan_results(&ev);
    });
  };
  visit({OceBeacon(ap1, true, 0, 100), OceBeacon(ap1, true, 0, 100)});
  EXPECT_EQ(2u | 4u, r.flags);
  EXPECT_EQ(1u, r.n_oce);
  leave();
  EXPECT_TRUE(OceOnly(6));
  visit({OceBeacon(ap1, true, 0, 200), OceBeacon(ap2, false)});
  EXPECT_EQ(1u | 2u, r.flags);
  leave();
  EXPECT_FALSE(OceOnly(6));
  // An OCE element whose indication is non-zero counts as non-OCE.
  visit({OceBeacon(ap1, true, 1)});
  EXPECT_EQ(1u, r.flags);
  leave();
  EXPECT_FALSE(OceOnly(6));
  ExpectClean();
}

// The eleventh FILS discovery sender on one channel is not recorded.
TEST_F(ScanChan, EleventhFilsSenderIsDiscarded) {
  const uint32_t mac = wlan_vdev_chan_to_mac(vdev(kSta), 5180);
  RunOn(WLAN_THREAD_RT, [&] {
    wlan_scan_event ev = Ev(WLAN_SCAN_EVT_FOREIGN_CHANNEL, 5180);
    wlan_scan_process_scan_results(&ev);
    for (uint8_t i = 0; i < 11; ++i) {
      std::vector<uint8_t> fd(40, 0);
      fd[0] = 0xd0;
      const uint8_t sender[6] = {0x02, 0xfd, 0, 0, 0, i};
      memcpy(&fd[10], sender, 6);
      wlan_scan_oce_rx_frame(Sch(), fd.data(), (uint32_t)fd.size(), 0xd0, mac);
    }
  });
  const wlan_scan_oce_rec& r = g_wlan_dev->scan_oce.rec[mac];
  EXPECT_EQ(10u, r.n_fd);
  EXPECT_EQ(2u, r.flags);
  EXPECT_EQ(9u, r.fd_bssids[9][5]);
  EXPECT_TRUE(sim::diag_contains("Current scan OCE FD bssids are > 10 hence discarding"));
  ExpectClean();
}

// The host may list any frequency: leaving a channel whose number is 192 or
// more (5960 MHz) skips the OCE-only map with a log; 5955 MHz (191) is the
// map's last bit.
TEST_F(ScanChan, OceMapSkipsChannelsFrom192) {
  Send(build_scan_chan_list({{5955}, {5960}, {7115}}));
  RunOn(WLAN_THREAD_RT, [&] {
    for (uint32_t mhz : {5955u, 5960u, 7115u}) {
      wlan_scan_event ev = Ev(WLAN_SCAN_EVT_FOREIGN_CHANNEL, mhz);
      wlan_scan_process_scan_results(&ev);
      const uint32_t mac = wlan_vdev_chan_to_mac(vdev(kSta), mhz);
      const uint8_t ap[6] = {0x02, 0xa0, 0, 0, 0, 9};
      const std::vector<uint8_t> f = OceBeacon(ap, true);
      wlan_scan_oce_rx_frame(Sch(), f.data(), (uint32_t)f.size(), f[0], mac);
      ev.type = WLAN_SCAN_EVT_FOREIGN_CHANNEL_EXIT;
      wlan_scan_process_scan_results(&ev);
    }
  });
  EXPECT_TRUE(OceOnly(191));
  EXPECT_TRUE(sim::diag_contains("OCE-only map skips 5960 MHz (channel 192)"));
  EXPECT_TRUE(sim::diag_contains("OCE-only map skips 7115 MHz"));
  ExpectClean();
}

// Completion stores its time and the vdev's channel (none here).
TEST_F(ScanChan, CompletionRecordsTheHomeChannel) {
  sim::clock_advance_us(5000000);
  ASSERT_TRUE(sim::wait_idle());
  RunOn(WLAN_THREAD_RT, [&] {
    wlan_scan_event ev = Ev(WLAN_SCAN_EVT_COMPLETED, 2412);
    wlan_scan_process_scan_results(&ev);
  });
  EXPECT_GE(g_wlan_dev->scan_oce.last_complete_ms, 5000u);
  EXPECT_EQ(0u, g_wlan_dev->scan_oce.home_valid);
  ExpectClean();
}

// ---- spoofing ----

// A vdev that is not connected takes its 0x3006 settings: bits 0, 1 and 2
// give scan flag bits 12, 24 and 20; the address is the OUI then zeros
// under mask ff:ff:ff:00:00:00. A connected vdev has bits 12, 20 and 24
// cleared.
TEST_F(ScanChan, SpoofSettingsApplyToVdevsThatAreNotConnected) {
  std::array<uint8_t, 32> allowed{};
  allowed[0] = 0x5a;
  Send(build_scan_prob_req_oui(0x0a0b0c, kSta, 0x7, allowed, {{0x00, 0x50, 0xf2, 0x04}}));
  wlan_scan_req req = {};
  wlan_scan_apply_vdev_spoof_cfg(&req, kSta);
  EXPECT_EQ((1u << 12) | (1u << 20) | (1u << 24), req.flags);
  const uint8_t addr[6] = {0x0a, 0x0b, 0x0c, 0, 0, 0}, mask[6] = {0xff, 0xff, 0xff, 0, 0, 0};
  EXPECT_EQ(0, memcmp(addr, req.rand_addr, 6));
  EXPECT_EQ(0, memcmp(mask, req.rand_mask, 6));
  EXPECT_EQ(0x5a, req.allowed_ie[0]);
  EXPECT_EQ(1u, req.num_vendor_ouis);
  const uint8_t oui_type[4] = {0x00, 0x50, 0xf2, 0x04};
  EXPECT_EQ(0, memcmp(oui_type, req.vendor_ouis[0] + 4, 4));

  Send(build_scan_prob_req_oui(0x0a0b0c, kSta, 0x2, allowed, {}));
  req.flags = 0xffffffffu;
  wlan_scan_apply_vdev_spoof_cfg(&req, kSta);
  EXPECT_EQ(0xffffffffu & ~((1u << 12) | (1u << 20)), req.flags);

  // Connected: a BSS peer (the fixture stands in for the association).
  Send(build_scan_prob_req_oui(0x0a0b0c, kSta, 0x7, allowed, {}));
  int peer = 0;
  vdev(kSta)->bss_peer = &peer;
  req.flags = 0xffffffffu;
  wlan_scan_apply_vdev_spoof_cfg(&req, kSta);
  vdev(kSta)->bss_peer = nullptr;
  EXPECT_EQ(0xffffffffu & ~((1u << 12) | (1u << 20) | (1u << 24)), req.flags);
  req.flags = 0xffffffffu;
  wlan_scan_apply_vdev_spoof_cfg(&req, 7);  // no such vdev
  EXPECT_EQ(0xffffffffu & ~((1u << 12) | (1u << 20) | (1u << 24)), req.flags);
  ExpectClean();
}

// ---- latency ----

// Level 3 with flags 1 blocks every scan but roaming's and the vdev's own
// and limits the vdev's time away to 20 ms; flags 0 lifts both. Flags
// bits 6-7 = 01 keep roaming and the vdev blocked too.
TEST_F(ScanChan, LatencyLevelBlocksScansAndLimitsOffChannelTime) {
  struct Case {
    uint32_t level, flags;
    uint32_t max_time;           // the vdev's limit (0: off)
    bool roam_blocked, vdev_blocked, host_blocked;
  };
  const Case cases[] = {
      {3, 0x01, 20, false, false, true},
      {2, 0x03, 20, false, false, true},
      {1, 0x02, 40, false, false, false},
      {0, 0x01, 0xffffffffu, false, false, true},
      {3, 0x41, 20, true, true, true},
      {3, 0x00, 0, false, false, false},
  };
  for (const Case& c : cases) {
    wlan_wlm_level l = {c.level, 0, 0, c.flags};
    RunOn(WLAN_THREAD_RT, [&] { _wlan_scan_wlm_notif_handler(vdev(kSta), &l); });
    const wlan_scan_sch_ctxt* s = Sch();
    EXPECT_EQ(c.roam_blocked, ((s->client_requesters[1][0] >> 5) & 1) != 0) << c.level << " " << c.flags;
    EXPECT_EQ(c.host_blocked, ((s->client_requesters[1][0] >> 16) & 1) != 0) << c.level << " " << c.flags;
    EXPECT_EQ(c.vdev_blocked, ((s->client_vdevs[1] >> kSta) & 1) != 0) << c.level << " " << c.flags;
    EXPECT_EQ(c.host_blocked, ((s->client_vdevs[1] >> kSta2) & 1) != 0) << c.level << " " << c.flags;
    const wlan_vdev_offchan_limit& lim = vdev(kSta)->offchan[0];
    EXPECT_EQ(c.max_time != 0, (g_wlan_dev->limit_offchan_bitmap >> kSta) & 1) << c.level << " " << c.flags;
    EXPECT_EQ(c.max_time, lim.max_time) << c.level << " " << c.flags;
    if (c.max_time) {
      EXPECT_EQ(1u | (c.flags & 2u), lim.flags) << c.level << " " << c.flags;
    }
    EXPECT_EQ(0u, lim.rest_time);
  }
  ExpectClean();
}

// ---- the unit-test command ----

// Sub-commands 6 and 7 set the dwell overrides and the band switches
// (7 with argument 1 = 2 and argument 2 = 0 switches off all 5 GHz
// scanning); 1 sets the channel filter of slot 0 within its ranges; counts
// of 0 and other sub-commands do nothing.
TEST_F(ScanChan, UnitTestSettings) {
  auto ut = [&](const std::vector<uint32_t>& a) { Send(build_unit_test(kSta, 9, 0, a)); };
  ut({6, 30, 20});
  EXPECT_EQ(30, g_wlan_scan_dwell_override);
  EXPECT_EQ(20, g_wlan_scan_dwell_override_2g);
  ut({6, 40});
  EXPECT_EQ(30, g_wlan_scan_dwell_override);
  ut({7, 2, 0});
  EXPECT_EQ(0, g_scan_5g);
  EXPECT_EQ(0, g_scan_5g_active);
  EXPECT_EQ(0, g_scan_5g_passive);
  ut({7, 2, 1});
  EXPECT_EQ(1, g_scan_5g_active);
  ut({7, 3, 2, 0});
  EXPECT_EQ(0, g_scan_5g_passive);
  EXPECT_EQ(1, g_scan_5g_active);
  ut({7, 3, 1, 0});
  EXPECT_EQ(0, g_scan_5g_active);
  ut({7, 1, 0});
  EXPECT_EQ(0, g_scan_2g);
  ut({7, 1, 1});
  EXPECT_EQ(1, g_scan_2g);

  const wlan_scan_sch_ctxt* s = Sch();
  ut({1, 0, 114});                   // kind 2 (argument 2 given), set
  EXPECT_TRUE((s->client_requesters[0][3] >> (114 - 96)) & 1);
  ut({1, 0, 115});                   // above 114: ignored
  EXPECT_FALSE((s->client_requesters[0][3] >> (115 - 96)) & 1);
  ut({1, 0, 15, 4});
  EXPECT_TRUE((s->client_vdevs[0] >> 15) & 1);
  ut({1, 0, 16, 4});
  EXPECT_EQ(0u, s->client_vdevs[0] >> 16);
  ut({1, 1, 15, 4});                 // argument 1 non-zero: clear
  EXPECT_FALSE((s->client_vdevs[0] >> 15) & 1);
  ut({1, 0, 3, 3});                  // kind 3: not accepted
  EXPECT_FALSE((s->client_requesters[0][0] >> 3) & 1);
  ut({1});                           // kind 8, set 0: everything cleared
  EXPECT_EQ(0u, s->client_requesters[0][3]);
  ut({0});
  ut({8, 1, 2});
  ut({});
  ExpectClean();
}

// Sub-command 4 edits adaptive dwell's step table: op 1 the count (index
// at most 6), op 2 a step below the count, op 3 deletes a step when a later
// one exists (so not the last).
TEST_F(ScanChan, UnitTestAdaptiveSteps) {
  auto ut = [&](const std::vector<uint32_t>& a) { Send(build_unit_test(kSta, 9, 0, a)); };
  const wlan_scan_adaptive_row* row = wlan_scan_adaptive_step_row(1, 0);
  ASSERT_NE(nullptr, row);
  ut({4, 1, 1, 0, 3});
  EXPECT_EQ(3u, row->count);
  ut({4, 1, 1, 0, 7});               // index 7: refused
  EXPECT_EQ(3u, row->count);
  for (uint32_t i = 0; i < 3; ++i) ut({4, 2, 1, 0, i, 0x100 + 10 * (i + 1), 30 + i});
  ut({4, 2, 1, 0, 3, 50, 50});       // at the count: refused
  EXPECT_EQ(10, row->step[0][0]);
  EXPECT_EQ(32, row->step[2][1]);
  EXPECT_EQ(5, row->step[3][0]);    // beyond the count the table's own step stays
  ut({4, 3, 1, 0, 2});               // the last step: nothing
  EXPECT_EQ(3u, row->count);
  ut({4, 3, 1, 0, 0});
  EXPECT_EQ(2u, row->count);
  EXPECT_EQ(20, row->step[0][0]);
  EXPECT_EQ(30, row->step[1][0]);
  EXPECT_EQ(0, row->step[2][0]);
  ut({4, 1, 1, 2, 3});               // band 2: refused
  ut({4, 1, 3, 0, 3});               // mode 3: refused
  ut({4, 1, 1, 0});                  // four arguments: refused
  EXPECT_EQ(2u, row->count);
  ut({4, 0, 1, 0});
  EXPECT_TRUE(sim::diag_contains("scan ut: adaptive mode 1 band 0 step 1: 30 ms, 32 %"));
  ExpectClean();
}

// Sub-command 3 hands WMI 0x3007 its enable value and, with argument 2, an
// entry of the values in range (the current ones otherwise); 2 dumps the table.
TEST_F(ScanChan, UnitTestAdaptiveDwellAndDump) {
  auto ut = [&](const std::vector<uint32_t>& a) { Send(build_unit_test(kSta, 9, 0, a)); };
  auto values = [] {
    wlan_scan_adaptive_values v = {};
    wlan_scan_adaptive_get_values(Hdl(), &v);
    return std::array<uint32_t, 5>{Hdl()->adaptive.enable, v.mode, v.weight, v.third, v.fourth};
  };
  // At start: off, default mode 3, weight 80, third and fourth values 10.
  EXPECT_EQ((std::array<uint32_t, 5>{0, 3, 80, 10, 10}), values());
  ut({3});
  EXPECT_EQ((std::array<uint32_t, 5>{1, 3, 80, 10, 10}), values());
  ut({3, 0, 2});
  EXPECT_EQ((std::array<uint32_t, 5>{0, 3, 80, 10, 10}), values());
  // Mode code 2 gives mode 1; weight 100, third 100, fourth 110.
  ut({3, 1, 2, 100, 100, 110});
  EXPECT_EQ((std::array<uint32_t, 5>{1, 1, 100, 100, 110}), values());
  // All beyond range: the current values, the mode value 1 taken as a code (mode 0).
  ut({3, 1, 5, 101, 101, 111});
  EXPECT_EQ((std::array<uint32_t, 5>{1, 0, 100, 100, 110}), values());
  Send(build_scan_chan_list({{5260, kPassive | kDfs}}));
  ut({2});
  EXPECT_TRUE(sim::diag_contains("SCAN_SUPP_CHAN_INFO_2 is_passive (1), is_ht_allowed (0), is_vht_allowed (0), "
                                 "is_dfs_ch (1), is_bcn_found (0), is_radar_detected (0)"));
  ExpectClean();
}

}  // namespace
}  // namespace e2e
