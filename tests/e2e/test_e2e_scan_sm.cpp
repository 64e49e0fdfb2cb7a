// Host scans walked by the scan state machine in virtual time, seen from the
// host end: the scan events (0x3001) in their order, the foreign channels in
// visit order with their dwell, the returns to the home channel, and the
// probe requests on the air as the host's 802.11 decoder reads them
// (elements, SSIDs, channel, counts); stops, preemption and the machine's
// states.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "host/ieee80211/ieee80211_frame.h"
#include "hw/sim_mac_sched.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_time.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_scan_hdl.h"
#include "resmgr/scan/wlan_scan_mgr.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "resmgr/scan/wlan_scan_sm.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "wlan/offload/interim.h"
#include "resmgr/scan/scan_api.h"
#include "coex/wal/interim.h"
#include "wlan/device/wlan_peer_api.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_p2p.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;
constexpr uint32_t kSta = 0, kSta2 = 1, kGo = 2;
const uint8_t kStaMac[6] = {0x02, 0x5c, 0, 0, 0, 1}, kSta2Mac[6] = {0x02, 0x5c, 0, 0, 0, 2};
const uint8_t kGoMac[6] = {0x02, 0x5c, 0, 0, 0, 3};
const uint8_t kBssid[6] = {0x02, 0x5c, 0, 0, 0, 0x20};
const std::array<uint8_t, 6> kBcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
// Info bits of a 0x3003 record and host scan flags.
constexpr uint32_t kPassive = 1u << 7, kDfs = 1u << 10, kHt = 1u << 11;
constexpr uint32_t kFlagPassive = 1u << 0, kFlagCck = 1u << 2, kFlagOfdm = 1u << 3, kFlagDs = 1u << 11;
// Scan event types as the host reads them.
constexpr uint32_t kStarted = 1, kCompleted = 2, kBssChan = 4, kForeign = 8, kPreempted = 0x20, kExit = 0x100;

struct Seen {
  ScanEvent ev;
  uint64_t at_us;
};
struct Probe {
  uint32_t freq;
  uint64_t at_us;
  ieee80211::Frame frame;
};

class ScanSm : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    ASSERT_TRUE(StartWmi(opt));
    Cmd(build_vdev_create(kSta, kVdevSta, 0, kStaMac));
    Cmd(build_vdev_create(kSta2, kVdevSta, 0, kSta2Mac));
    ASSERT_TRUE(vdev(kSta) && vdev(kSta2));
    t0 = Now();
    for (uint32_t mac = 0; mac < 2; ++mac) sim::hw::mac::sched::clear_ppdus(mac);
  }
  static uint64_t Now() { return sim::ticks_to_us(sim::clock_ticks()); }
  static wlan_scan_sch_ctxt* Sch() { return wlan_scan_get_ctx(g_wlan_dev); }
  static wlan_scan_hdl* Hdl(uint32_t mac = 0) { return wlan_scan_mgr_get_scan_hdl(Sch()->mgr, mac); }
  void Cmd(const std::vector<uint8_t>& cmd) {
    EXPECT_TRUE(wmi->send(cmd));
    Take();
  }
  void Take() {
    wmi->pump();
    for (const Event& e : wmi->take_events()) {
      // Stamped when the host's copy engine received it: the host reaps only
      // while the firmware is idle, which may be well after.
      if (auto s = parse_scan_event(e)) seen.push_back({*s, (e.rx_ticks ? sim::ticks_to_us(e.rx_ticks) : Now()) - t0});
      if (auto c = parse_chan_info(e)) infos.push_back(*c);
      if (auto n = wmi_host::parse_p2p_noa_event(e)) noa.push_back(*n);
    }
  }
  // The one-shot absences the group owner announced, as the host decodes its
  // NoA events: the duration of each one-shot descriptor (by its start),
  // in the order they first appear.
  std::vector<uint32_t> OneShots() const {
    std::vector<uint32_t> out;
    std::vector<uint32_t> starts = noa_forgotten;
    for (const auto& n : noa)
      for (const auto& d : n.noa.desc)
        if (d.count == 1 && std::find(starts.begin(), starts.end(), d.start_tsf) == starts.end()) {
          starts.push_back(d.start_tsf);
          out.push_back(d.duration);
        }
    return out;
  }
  // Virtual time in 1 ms steps until scan `id` completes (at most `limit_ms`).
  bool RunUntilDone(uint32_t id, uint32_t limit_ms = 5000) {
    for (uint32_t ms = 0; ms < limit_ms; ++ms) {
      if (Done(id)) return true;
      sim::clock_advance_us(1000);
      if (!sim::wait_idle()) return false;
      Take();
    }
    return Done(id);
  }
  void RunFor(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      sim::clock_advance_us(1000);
      ASSERT_TRUE(sim::wait_idle());
      Take();
    }
  }
  bool Done(uint32_t id) const {
    for (const Seen& s : seen)
      if (s.ev.scan_id == id && s.ev.type == kCompleted) return true;
    return false;
  }
  std::vector<Seen> Of(uint32_t id) const {
    std::vector<Seen> out;
    for (const Seen& s : seen)
      if (s.ev.scan_id == id) out.push_back(s);
    return out;
  }
  static std::vector<uint32_t> Foreign(const std::vector<Seen>& ev) {
    std::vector<uint32_t> f;
    for (const Seen& s : ev)
      if (s.ev.type == kForeign) f.push_back(s.ev.freq);
    return f;
  }
  static std::vector<uint32_t> Types(const std::vector<Seen>& ev) {
    std::vector<uint32_t> t;
    for (const Seen& s : ev) t.push_back(s.ev.type);
    return t;
  }
  // Every probe request the device put on the air, decoded by the host's model.
  std::vector<Probe> Probes() {
    std::vector<Probe> out;
    for (uint32_t mac = 0; mac < 2; ++mac)
      for (const auto& pp : sim::hw::mac::sched::ppdus(mac)) {
        if (!pp.radio.transmitted) continue;
        for (const auto& m : pp.mpdus) {
          std::string err;
          auto f = ieee80211::decode(m.frame.data(), m.frame.size(), &err);
          EXPECT_TRUE(f) << err;
          if (f && f->is(ieee80211::Type::Mgmt, ieee80211::kSubProbeReq))
            out.push_back({pp.radio.freq_mhz, pp.time_us - t0, *f});
        }
      }
    return out;
  }
  static StartScan Host(uint32_t id, std::vector<uint32_t> chans) {
    StartScan s;
    s.scan_id = id;
    s.requester_id = id & 0xff;
    s.vdev_id = kSta;
    s.channels = std::move(chans);
    s.ssids = {"lab-a", "lab-b"};
    s.bssids = {kBcast};
    s.flags = kFlagCck | kFlagOfdm | kFlagDs;
    return s;
  }
  // A station vdev up on `mhz` with its access point as BSS peer.
  void UpStation(uint32_t id, uint32_t mhz) {
    VdevStart st;
    st.chan.mhz = st.chan.band_center1 = mhz;
    Cmd(build_vdev_start(id, st));
    RunOn(WLAN_THREAD_RT, [id] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(id), kBssid, WLAN_PEER_TYPE_BSS)); });
    Cmd(build_vdev_up(id, 1, kBssid));
    ASSERT_TRUE(vdev(id)->state_flags & WLAN_VDEV_ST_UP);
  }
  // A P2P group owner up on `mhz`.
  void UpGo(uint32_t mhz) {
    Cmd(build_vdev_create(kGo, kVdevAp, WLAN_VDEV_SUBTYPE_P2P_GO, kGoMac));
    ASSERT_TRUE(vdev(kGo));
    ASSERT_EQ(WLAN_VDEV_SUBTYPE_P2P_GO, vdev(kGo)->subtype);
    VdevStart st;
    st.chan.mhz = st.chan.band_center1 = mhz;
    Cmd(build_vdev_start(kGo, st));
    Cmd(build_vdev_up(kGo, 0, kGoMac));
    ASSERT_TRUE(vdev(kGo)->state_flags & WLAN_VDEV_ST_UP);
  }
  const std::vector<ScanChan> kList = {{2412, kHt}, {2437, kHt}, {2462, kHt}, {5180, kHt},
                                       {5200, kHt}, {5220, kHt}, {5240, kHt}, {5260, kPassive | kDfs}};
  std::vector<Seen> seen;
  std::vector<ChanInfo> infos;  // 0x4002, record words 1 to 14
  std::vector<wmi_host::NoaEvent> noa;  // 0xd002
  std::vector<uint32_t> noa_forgotten;  // starts of the one-shots announced before
  void ForgetNoa() {
    for (const auto& n : noa)
      for (const auto& d : n.noa.desc)
        if (d.count == 1) noa_forgotten.push_back(d.start_tsf);
    noa.clear();
  }
  uint64_t t0 = 0;
};

// Each channel's dwell within 2 ms of the one wanted (the host reads the
// events in 1 ms steps).
void ExpectDwell(const std::map<uint32_t, int64_t>& want, const std::map<uint32_t, int64_t>& got) {
  ASSERT_EQ(want.size(), got.size());
  for (const auto& [f, ms] : want) {
    ASSERT_TRUE(got.count(f)) << f;
    EXPECT_NEAR(ms, got.at(f), 2) << f;
  }
}

const ieee80211::Element* Find(const ieee80211::Frame& f, uint8_t id) {
  for (const auto& e : f.elements)
    if (e.id == id) return &e;
  return nullptr;
}

// A scan for two SSIDs over 2412-2462, 5180-5240 and the passive DFS channel
// 5260: the host hears the start, each foreign channel in visit order (2.4
// GHz first, then 5 GHz with the passive channel last) with its exit, the
// home channel between visits and the completion (reason 0); with
// per-channel statistics asked (flag bit 4) a 0x4002 for each channel left,
// in visit order, and a last one (word 3 set) at the end. Each active
// channel gets one probe request per SSID, on that channel: the SSID, the
// CCK and OFDM rates, the broadcast addresses, on 2.4 GHz the DS Parameter
// Set of the channel (never on 5 GHz); the passive channel without a
// beacon none.
TEST_F(ScanSm, HostScanVisitsEachChannelAndProbesOnTheAir) {
  Cmd(build_scan_chan_list(kList));
  StartScan s = Host(0xa201, {});
  s.flags |= 1u << 4;
  Cmd(build_start_scan(s));
  ASSERT_TRUE(RunUntilDone(0xa201));
  const auto ev = Of(0xa201);
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(kStarted, ev.front().ev.type);
  EXPECT_EQ(kCompleted, ev.back().ev.type);
  EXPECT_EQ(0u, ev.back().ev.reason);
  EXPECT_EQ((std::vector<uint32_t>{2412, 2437, 2462, 5180, 5200, 5220, 5240, 5260}), Foreign(ev));
  // Foreign, exit and a home return between channels (none after the last).
  std::vector<uint32_t> want = {kStarted};
  for (int i = 0; i < 8; ++i) {
    want.push_back(kForeign);
    want.push_back(kExit);
    if (i < 7) want.push_back(kBssChan);
  }
  want.push_back(kCompleted);
  EXPECT_EQ(want, Types(ev));
  std::vector<uint32_t> info_freqs;
  for (const ChanInfo& c : infos) {
    EXPECT_EQ(kSta, c.w[14]);
    if (c.w[3] == 0) info_freqs.push_back(c.w[2]);
  }
  EXPECT_EQ(Foreign(ev), info_freqs);
  ASSERT_FALSE(infos.empty());
  EXPECT_EQ(1u, infos.back().w[3]);

  std::map<uint32_t, std::vector<std::string>> ssids;
  for (const Probe& p : Probes()) {
    const ieee80211::Frame& f = p.frame;
    ASSERT_EQ(3u, f.addrs.size());
    EXPECT_EQ(0, std::memcmp(f.addrs[0].data(), kBcast.data(), 6));
    EXPECT_EQ(0, std::memcmp(f.addrs[1].data(), kStaMac, 6));
    const auto* ssid = Find(f, ieee80211::kEidSsid);
    ASSERT_NE(nullptr, ssid);
    ssids[p.freq].emplace_back(ssid->body.begin(), ssid->body.end());
    const auto* rates = Find(f, ieee80211::kEidRates);
    ASSERT_NE(nullptr, rates) << p.freq;
    const auto* ds = Find(f, ieee80211::kEidDsParams);
    if (p.freq <= 2484) {
      ASSERT_NE(nullptr, ds) << p.freq;
      ASSERT_EQ(1u, ds->body.size());
      EXPECT_EQ((p.freq - 2407) / 5, ds->body[0]);
      EXPECT_NE(nullptr, Find(f, ieee80211::kEidExtRates)) << p.freq;
    } else {
      EXPECT_EQ(nullptr, ds) << p.freq;
    }
  }
  const std::vector<std::string> both = {"lab-a", "lab-b"};
  for (uint32_t f : {2412u, 2437u, 2462u, 5180u, 5200u, 5220u, 5240u}) EXPECT_EQ(both, ssids[f]) << f;
  EXPECT_EQ(0u, ssids.count(5260));
  EXPECT_EQ(WLAN_SCAN_SM_ST_IDLE, wlan_scan_sm_state(Hdl()));
  ExpectClean();
}

// Dwell times as the host reads them from the events (in 1 ms steps of
// virtual time, so within 2 ms): an active visit lasts the active dwell time
// (2.4 GHz its own when set), a passive one the passive dwell time; a
// passive scan visits with the passive dwell time and sends no probe
// request at all.
TEST_F(ScanSm, DwellTimesAndThePassiveScan) {
  Cmd(build_scan_chan_list(kList));
  StartScan s = Host(0xa211, {2412, 5180, 5260});
  s.dwell_active = 30;
  s.dwell_2g = 20;
  s.dwell_passive = 70;
  Cmd(build_start_scan(s));
  ASSERT_TRUE(RunUntilDone(0xa211));
  auto dwell = [](const std::vector<Seen>& ev) {
    std::map<uint32_t, int64_t> out, start;
    for (const Seen& e : ev) {
      if (e.ev.type == kForeign) start[e.ev.freq] = (int64_t)e.at_us;
      if (e.ev.type == kExit) out[e.ev.freq] = ((int64_t)e.at_us - start[e.ev.freq]) / 1000;
    }
    return out;
  };
  ExpectDwell({{2412, 20}, {5180, 30}, {5260, 70}}, dwell(Of(0xa211)));

  for (uint32_t mac = 0; mac < 2; ++mac) sim::hw::mac::sched::clear_ppdus(mac);
  StartScan p = Host(0xa212, {2412, 5180});
  p.flags |= kFlagPassive;
  p.dwell_passive = 40;
  Cmd(build_start_scan(p));
  ASSERT_TRUE(RunUntilDone(0xa212));
  ExpectDwell({{2412, 40}, {5180, 40}}, dwell(Of(0xa212)));
  EXPECT_TRUE(Probes().empty());
  ExpectClean();
}

// Probe counts on one active channel (one SSID, one BSSID, 50 ms dwell):
// without a repeat-probe time one probe per visit; a repeat-probe time of
// 20 ms sends one per period (at 0, 20 and 40 ms); a probe count of 2 caps
// that at two; a probe delay of 15 ms moves the first probe; with a probe
// spacing each call sends one SSID. Times are from the visit's start as the
// host reads it (1 ms steps), with the SSID each probe carries.
TEST_F(ScanSm, ProbeCountsRepeatAndDelay) {
  Cmd(build_scan_chan_list(kList));
  struct Case {
    const char* name;
    uint32_t repeat, count, delay, spacing, dwell;
    std::vector<std::string> ssids;
    std::vector<std::pair<int64_t, std::string>> at_ms;  // after the foreign-channel event
  } cases[] = {
      {"one visit, one probe", 0, 0, 0, 0, 50, {"lab-a"}, {{0, "lab-a"}}},
      {"repeat 20 ms", 20, 0, 0, 0, 50, {"lab-a"}, {{0, "lab-a"}, {20, "lab-a"}, {40, "lab-a"}}},
      {"repeat 20 ms, count 2", 20, 2, 0, 0, 50, {"lab-a"}, {{0, "lab-a"}, {20, "lab-a"}}},
      {"delay 15 ms", 0, 0, 15, 0, 50, {"lab-a"}, {{15, "lab-a"}}},
      // One SSID every 10 ms; after the third a call that sends nothing,
      // then the rest of the repeat-probe time (50 - 2 x 10 = 30 ms).
      {"spacing 10 ms, repeat 50 ms, three SSIDs", 50, 0, 0, 10, 100, {"lab-a", "lab-b", "lab-c"},
       {{0, "lab-a"}, {10, "lab-b"}, {20, "lab-c"}, {60, "lab-a"}, {70, "lab-b"}, {80, "lab-c"}}},
  };
  uint32_t id = 0xa221;
  for (const Case& c : cases) {
    for (uint32_t mac = 0; mac < 2; ++mac) sim::hw::mac::sched::clear_ppdus(mac);
    StartScan s = Host(id, {2412});
    s.ssids = c.ssids;
    s.repeat_probe = c.repeat;
    s.probe_count = c.count;
    s.probe_delay = c.delay;
    s.probe_spacing = c.spacing;
    s.dwell_active = c.dwell;
    Cmd(build_start_scan(s));
    ASSERT_TRUE(RunUntilDone(id)) << c.name;
    int64_t start = 0;
    for (const Seen& e : Of(id))
      if (e.ev.type == kForeign) start = (int64_t)e.at_us;
    std::vector<std::pair<int64_t, std::string>> at;
    for (const Probe& p : Probes()) {
      const auto* ssid = Find(p.frame, ieee80211::kEidSsid);
      at.push_back({(int64_t)p.at_us - start, ssid ? std::string(ssid->body.begin(), ssid->body.end()) : ""});
    }
    ASSERT_EQ(c.at_ms.size(), at.size()) << c.name;
    for (size_t i = 0; i < at.size(); ++i) {
      EXPECT_NEAR(1000 * c.at_ms[i].first, at[i].first, 1500) << c.name << " " << i;
      EXPECT_EQ(c.at_ms[i].second, at[i].second) << c.name << " " << i;
    }
    ++id;
  }
  ExpectClean();
}

// With a station up on 5180 the scan rests at home between channels: each
// home return lasts the rest time (and the switch to the next channel)
// before the next channel is visited.
TEST_F(ScanSm, StationAtHomeRestsBetweenChannels) {
  UpStation(kSta2, 5180);
  RunFor(1600);  // the station's start window
  Cmd(build_scan_chan_list(kList));
  StartScan s = Host(0xa231, {2412, 2437, 2462});
  s.vdev_id = kSta2;
  s.dwell_active = 20;
  s.min_rest = 30;
  s.max_rest = 30;
  Cmd(build_start_scan(s));
  ASSERT_TRUE(RunUntilDone(0xa231));
  const auto ev = Of(0xa231);
  EXPECT_EQ((std::vector<uint32_t>{2412, 2437, 2462}), Foreign(ev));
  uint32_t homes = 0;
  for (size_t i = 0; i + 1 < ev.size(); ++i) {
    if (ev[i].ev.type != kBssChan) continue;
    ++homes;
    ASSERT_EQ(kForeign, ev[i + 1].ev.type);
    const uint64_t rest = (ev[i + 1].at_us - ev[i].at_us) / 1000;
    EXPECT_GE(rest, 30u);
    EXPECT_LE(rest, 35u) << "the rest, the switch and the station's null frame announcing its sleep";
  }
  EXPECT_EQ(2u, homes);
  ExpectClean();
}

// A stop ends a scan through TERMINATING, whether the channel request has
// not reached its channel yet (WAIT_FOREIGN_CHAN: a group owner's absence
// granted 10 TU after the next TBTT holds the passive visit to its start) or the scan is
// on it: the host hears the completion with reason 1 (cancelled), after the
// channel's exit when it was reached, and the machine is back in IDLE.
TEST_F(ScanSm, StopBeforeAndOnAForeignChannelCancels) {
  UpGo(2437);
  RunFor(1100);  // the group owner's start window
  Cmd(build_scan_chan_list(kList));
  struct Case {
    const char* name;
    std::vector<uint32_t> chans;
    uint32_t run_ms;
    uint8_t state;
    std::vector<uint32_t> visited;
  } cases[] = {
      {"channel requested", {5260}, 5, WLAN_SCAN_SM_ST_WAIT_FOREIGN_CHAN, {}},
      {"on the channel", {2412, 2437}, 5, WLAN_SCAN_SM_ST_FOREIGN_CHAN, {2412}},
  };
  uint32_t id = 0xa241;
  for (const Case& c : cases) {
    Cmd(build_start_scan(Host(id, c.chans)));
    RunFor(c.run_ms);
    ASSERT_EQ(c.state, wlan_scan_sm_state(Hdl())) << c.name;
    Cmd(build_stop_scan(id, 0, kSta));
    ASSERT_TRUE(RunUntilDone(id, 2000)) << c.name;
    const auto ev = Of(id);
    EXPECT_EQ(c.visited, Foreign(ev)) << c.name;
    EXPECT_EQ(kCompleted, ev.back().ev.type) << c.name;
    EXPECT_EQ(1u, ev.back().ev.reason) << c.name;
    EXPECT_EQ(WLAN_SCAN_SM_ST_IDLE, wlan_scan_sm_state(Hdl())) << c.name;
    ++id;
  }
  ExpectClean();
}

// A higher-priority scan preempts a running one: the first is reported
// preempted, the second runs all its channels and completes, then the first
// runs again and completes.
TEST_F(ScanSm, HigherPriorityScanPreempts) {
  Cmd(build_scan_chan_list(kList));
  StartScan low = Host(0xa251, {2412, 2437, 2462});
  low.priority = 0;
  Cmd(build_start_scan(low));
  RunFor(5);
  StartScan high = Host(0xa252, {5180, 5200});
  high.priority = 4;
  Cmd(build_start_scan(high));
  ASSERT_TRUE(RunUntilDone(0xa252));
  ASSERT_TRUE(RunUntilDone(0xa251));
  const auto lo = Of(0xa251), hi = Of(0xa252);
  bool preempted = false;
  for (const Seen& e : lo) preempted |= e.ev.type == kPreempted;
  EXPECT_TRUE(preempted);
  EXPECT_EQ((std::vector<uint32_t>{5180, 5200}), Foreign(hi));
  EXPECT_EQ(0u, hi.back().ev.reason);
  // The high-priority scan completed before the first one's last report.
  EXPECT_LT(hi.back().at_us, lo.back().at_us);
  EXPECT_EQ(kCompleted, lo.back().ev.type);
  ExpectClean();
}

// Preempted on its second channel (2437), the first scan restarts one
// channel back once the higher-priority scan is done: 2437 is scanned
// again, 2412 not; the host hears preempted, then restarted, and one
// completion of each.
TEST_F(ScanSm, APreemptedScanRestartsOneChannelBack) {
  Cmd(build_scan_chan_list(kList));
  StartScan low = Host(0xa255, {2412, 2437, 2462});
  low.priority = 0;
  Cmd(build_start_scan(low));
  auto on = [](uint32_t mhz) {
    const wlan_scan_hdl* h = Hdl();
    return wlan_scan_sm_state(h) == WLAN_SCAN_SM_ST_FOREIGN_CHAN && h->visit_2g >= 0 && h->chans[h->visit_2g].mhz == mhz;
  };
  for (uint32_t ms = 0; ms < 1000 && !on(2437); ++ms) RunFor(1);
  ASSERT_TRUE(on(2437));
  StartScan high = Host(0xa256, {5180});
  high.priority = 4;
  Cmd(build_start_scan(high));
  ASSERT_TRUE(RunUntilDone(0xa256));
  ASSERT_TRUE(RunUntilDone(0xa255));
  const auto lo = Of(0xa255);
  EXPECT_EQ((std::vector<uint32_t>{2412, 2437, 2437, 2462}), Foreign(lo));
  EXPECT_EQ((std::vector<uint32_t>{5180}), Foreign(Of(0xa256)));
  uint32_t preempted = 0, restarted = 0, completed = 0;
  for (const Seen& e : lo) {
    preempted += e.ev.type == kPreempted;
    restarted += e.ev.type == 0x80;
    completed += e.ev.type == kCompleted;
  }
  EXPECT_EQ(1u, preempted);
  EXPECT_EQ(1u, restarted);
  EXPECT_EQ(1u, completed);
  EXPECT_EQ(0u, lo.back().ev.reason);
  ExpectClean();
}

// A P2P group owner up on 2437 is protected while the scan is away: each
// passive visit without a burst (5260, 60 ms) is preceded by a one-shot
// notice of absence of dwell + twice the MAC's channel-switch time (3072
// us) + the DPD extra time; the active visits ask for none. With a burst of
// 100 ms one absence covers it, announced at its first channel: burst + n
// switches, n = ceiling(burst / d) + 1 with d the shortest dwell (20 ms:
// n = 6). A zero active dwell (the host bounds none) counts d as 1 ms (n =
// 101) instead of dividing by zero; as it spends no budget, every channel
// announces.
TEST_F(ScanSm, GroupOwnerAbsenceForPassiveVisitsAndBursts) {
  UpGo(2437);
  Cmd(build_scan_chan_list(kList));
  const uint32_t dpd = wlan_vdev_get_dpd_cal_extra_time(vdev(kGo));
  struct Case {
    const char* name;
    std::vector<uint32_t> chans;
    uint32_t active, passive, burst;
    uint32_t calls, duration_us;
  } cases[] = {
      {"passive visit", {2412, 5180, 5260}, 30, 60, 0, 1, 60000 + 2 * 3072 + dpd},
      {"burst, shortest dwell 20 ms", {2412, 2462, 5180}, 20, 40, 100, 1, 100000 + 6 * 3072 + dpd},
      // A zero dwell spends no budget: each channel is the burst's first.
      {"burst, zero dwell", {2412, 2462}, 0, 40, 100, 2, 100000 + 101 * 3072 + dpd},
  };
  uint32_t id = 0xa261;
  for (const Case& c : cases) {
    ForgetNoa();
    StartScan s = Host(id, c.chans);
    s.dwell_active = c.active;
    s.dwell_2g = c.active;
    s.dwell_passive = c.passive;
    s.burst = c.burst;
    Cmd(build_start_scan(s));
    ASSERT_TRUE(RunUntilDone(id)) << c.name;
    // A granted absence moves the visit to its start, and the scan may ask
    // again as it re-plans: at least the calls, each of the duration.
    const std::vector<uint32_t> shots = OneShots();
    EXPECT_LE(c.calls, shots.size()) << c.name;
    for (uint32_t d : shots) EXPECT_EQ(c.duration_us, d) << c.name;
    EXPECT_EQ(c.chans, Foreign(Of(id))) << c.name;
    ++id;
  }
  ExpectClean();
}

// A granted absence fixes the channel request's start: the visit of the
// passive channel begins no earlier than the absence's start plus the
// switch time.
TEST_F(ScanSm, GrantedAbsenceHoldsTheVisitToItsStart) {
  UpGo(2437);
  RunFor(1100);  // the group owner's start window
  Cmd(build_scan_chan_list(kList));
  ForgetNoa();
  const uint64_t base = Now();
  StartScan s = Host(0xa271, {5260});
  s.dwell_passive = 30;
  Cmd(build_start_scan(s));
  ASSERT_TRUE(RunUntilDone(0xa271));
  EXPECT_EQ(1u, OneShots().size());
  const auto ev = Of(0xa271);
  bool seen_foreign = false;
  for (const Seen& e : ev)
    if (e.ev.type == kForeign) {
      seen_foreign = true;
      // The absence starts 10 TU after a TBTT still ahead, the visit a
      // channel switch after it.
      EXPECT_GE(e.at_us + t0, base + 10240 + 3072);
    }
  EXPECT_TRUE(seen_foreign);
  ExpectClean();
}

// Crossing a band boundary under `legacy`: the running-scan record's band
// mark goes from both bands (0) to "5 GHz only" (2) at the first 5 GHz
// channel and to "passive 5 GHz only" (3) at the first passive one; on one
// MAC the manager's recompute keeps `legacy` and the scan visits all three.
// (A recompute that stops the scan is ScanMgrTwoMacs.BandBoundaryCheck...)
TEST_F(ScanSm, BandBoundaryMarksUnderLegacy) {
  Cmd(build_scan_chan_list(kList));
  Cmd(build_start_scan(Host(0xa281, {2412, 5180, 5260})));
  std::vector<uint32_t> marks;
  auto* mgr = static_cast<wlan_scan_mgr_handle*>(Sch()->mgr);
  for (uint32_t ms = 0; ms < 5000 && !Done(0xa281); ++ms) {
    if (mgr->cur && (marks.empty() || marks.back() != mgr->cur->band_mark)) marks.push_back(mgr->cur->band_mark);
    sim::clock_advance_us(1000);
    ASSERT_TRUE(sim::wait_idle());
    Take();
  }
  ASSERT_TRUE(Done(0xa281));
  EXPECT_EQ((std::vector<uint32_t>{2412, 5180, 5260}), Foreign(Of(0xa281)));
  EXPECT_EQ((std::vector<uint32_t>{0, 2, 3}), marks);
  EXPECT_EQ(0u, wlan_scan_mgr_get_scan_policy(mgr));
  ExpectClean();
}

// The 5 GHz antenna on MAC 0: a request the antenna-sharing manager leaves
// pending lets `legacy` visit its 2.4 GHz channels, then keeps the scan at
// home until the grant arrives; the 5 GHz channels follow the grant.
TEST_F(ScanSm, LegacyWaitsAtHomeForThe5GhzAntenna) {
  Cmd(build_scan_chan_list(kList));
  interim_wal_ant_share_answer = -2;
  Cmd(build_start_scan(Host(0xa291, {2412, 5180})));
  RunFor(300);
  interim_wal_ant_share_answer = 0;
  EXPECT_EQ((std::vector<uint32_t>{2412}), Foreign(Of(0xa291)));
  EXPECT_EQ(WLAN_SCAN_SM_ST_BSSCHAN, wlan_scan_sm_state(Hdl()));
  EXPECT_FALSE(Done(0xa291));
  RunOn(WLAN_THREAD_RT, [] { wlan_scan_sm_ant_share_cb(0, 7, 0, Sch()->mgr); });
  ASSERT_TRUE(RunUntilDone(0xa291));
  EXPECT_EQ((std::vector<uint32_t>{2412, 5180}), Foreign(Of(0xa291)));
  ExpectClean();
}

// A scan stopped while its antenna request is still pending withdraws the
// request from the antenna-sharing manager (not a release of a grant).
TEST_F(ScanSm, StopWithdrawsAPendingAntennaRequest) {
  Cmd(build_scan_chan_list(kList));
  interim_wal_ant_share_answer = -2;
  const uint32_t before = interim_wal_ant_share_cancels;
  Cmd(build_start_scan(Host(0xa292, {2412, 5180})));
  RunFor(300);
  interim_wal_ant_share_answer = 0;
  Cmd(build_stop_scan(0xa292, 0, 0));
  RunFor(50);
  EXPECT_EQ(before + 1, interim_wal_ant_share_cancels);
  ExpectClean();
}

// An OCE-capable scan vdev checks the map of channels with only OCE access
// points for every probe after the first set of pairs. The host may list
// any frequency: a channel numbered 192 or more (5960 MHz) has no place in
// the map, so the check skips it with a log instead of asserting, and the
// visit still probes (the first probe held back by the OCE deferral).
TEST_F(ScanSm, OceProbeCheckSkipsChannelsFrom192) {
  Cmd(build_scan_chan_list({{5955}, {5960}}));
  RunOn(WLAN_THREAD_RT, [] { vdev(kSta)->oce_byte = 1; });
  StartScan s = Host(0xa2a1, {5955, 5960});
  s.ssids = {"lab-a"};
  s.repeat_probe = 20;
  Cmd(build_start_scan(s));
  ASSERT_TRUE(RunUntilDone(0xa2a1));
  RunOn(WLAN_THREAD_RT, [] { vdev(kSta)->oce_byte = 0; });
  EXPECT_EQ((std::vector<uint32_t>{5955, 5960}), Foreign(Of(0xa2a1)));
  std::map<uint32_t, uint32_t> probes;
  for (const Probe& p : Probes()) ++probes[p.freq];
  EXPECT_GE(probes[5955], 2u);
  EXPECT_GE(probes[5960], 2u);
  EXPECT_TRUE(sim::diag_contains("OCE-only check skips 5960 MHz (channel 192)"));
  EXPECT_FALSE(sim::diag_contains("OCE-only check skips 5955 MHz"));
  ExpectClean();
}

// A vdev with the FILS capability (bit 29 of its scan capability word)
// sends FILS request parameters whose maximum channel time is what remains
// of the channel's dwell less the vdev's margin, or the margin when less
// remains, in units of 1024 us: (r - m or m) x 1000 / 1024. Without the
// capability no FILS element goes out.
TEST_F(ScanSm, FilsRequestParametersCarryTheChannelTimeLeft) {
  Cmd(build_scan_chan_list(kList));
  struct Case {
    const char* name;
    bool cap;
    uint16_t margin;
    uint32_t delay;
    int want;  // -1: no FILS element
  } cases[] = {
      {"no capability", false, 10, 0, -1},
      {"at the visit start, margin 10", true, 10, 0, (50 - 10) * 1000 / 1024},
      {"after a 20 ms probe delay, margin 10", true, 10, 20, (30 - 10) * 1000 / 1024},
      {"margin above the time left", true, 60, 0, 60 * 1000 / 1024},
  };
  uint32_t id = 0xa2b1;
  for (const Case& c : cases) {
    static bool cap;
    static uint16_t margin;
    cap = c.cap;
    margin = c.margin;
    RunOn(WLAN_THREAD_RT, [] {
      vdev(kSta)->scan_caps = cap ? 1u << 29 : 0u;
      vdev(kSta)->fils_ch_time_margin = margin;
    });
    for (uint32_t mac = 0; mac < 2; ++mac) sim::hw::mac::sched::clear_ppdus(mac);
    StartScan s = Host(id, {2412});
    s.ssids = {"lab-a"};
    s.dwell_active = 50;
    s.probe_delay = c.delay;
    Cmd(build_start_scan(s));
    ASSERT_TRUE(RunUntilDone(id)) << c.name;
    const auto probes = Probes();
    ASSERT_EQ(1u, probes.size()) << c.name;
    const ieee80211::Element* fils = probes[0].frame.ext_element(2);
    if (c.want < 0) {
      EXPECT_EQ(nullptr, fils) << c.name;
    } else {
      ASSERT_NE(nullptr, fils) << c.name;
      ASSERT_EQ(2u, fils->body.size()) << c.name;
      EXPECT_EQ(0u, fils->body[0]) << c.name;
      // The probe leaves within a millisecond of its timer.
      EXPECT_NEAR(c.want, fils->body[1], 1) << c.name;
    }
    ++id;
  }
  RunOn(WLAN_THREAD_RT, [] { vdev(kSta)->scan_caps = 0; });
  ExpectClean();
}

// The probe sender's only-OCE map: with the MAC's OCE record showing only
// OCE access points, a channel is marked (and the map stamped) when the map
// has no stamp or one older than 300,000 ms, which first forgets every mark;
// a younger map keeps what it has; a non-OCE access point clears the mark.
// The map is looked at from the second probe of a visit on (repeat 20 ms).
TEST_F(ScanSm, OnlyOceMapIsStampedAndAgesOut) {
  Cmd(build_scan_chan_list(kList));
  RunOn(WLAN_THREAD_RT, [] { vdev(kSta)->oce_byte = 1; });
  constexpr uint32_t kAged = 300001, kYoung = 1000;
  struct Case {
    const char* name;
    uint32_t rec_flags;         // the MAC's OCE record during the visit
    uint32_t stamp_age_ms;      // 0: no stamp
    std::vector<int> marked;    // channels marked before
    std::vector<int> want;      // channels marked after
    bool restamped;
  } cases[] = {
      {"no stamp", 2, 0, {}, {1}, true},
      {"young map", 2, kYoung, {100}, {100}, false},
      {"aged map", 2, kAged, {100, 36}, {1}, true},
      {"non-OCE access point", 3, kYoung, {1, 100}, {100}, false},
  };
  uint32_t id = 0xa2c1;
  for (const Case& c : cases) {
    static const Case* cur;
    static uint32_t stamp, now_ms;
    cur = &c;
    RunOn(WLAN_THREAD_RT, [] {
      wlan_scan_oce_summary& o = g_wlan_dev->scan_oce;
      memset(o.oce_only, 0, sizeof o.oce_only);
      for (int ch : cur->marked) o.oce_only[ch >> 3] |= (uint8_t)(1u << (ch & 7));
      o.oce_only_ms = cur->stamp_age_ms ? cmnos_get_time_ms() - cur->stamp_age_ms : 0;
      stamp = o.oce_only_ms;
    });
    StartScan s = Host(id, {2412});
    s.ssids = {"lab-a"};
    s.dwell_active = 60;
    s.repeat_probe = 20;
    Cmd(build_start_scan(s));
    for (uint32_t ms = 0; ms < 1000 && !wlan_scan_sm_in_foreign_chan(Hdl()); ++ms) RunFor(1);
    ASSERT_TRUE(wlan_scan_sm_in_foreign_chan(Hdl())) << c.name;
    RunOn(WLAN_THREAD_RT, [] { g_wlan_dev->scan_oce.rec[0].flags = cur->rec_flags; });
    RunFor(35);  // the deferred first probe, then the second
    ASSERT_TRUE(wlan_scan_sm_in_foreign_chan(Hdl())) << c.name;
    static std::vector<int> got;
    static uint32_t after;
    RunOn(WLAN_THREAD_RT, [] {
      const wlan_scan_oce_summary& o = g_wlan_dev->scan_oce;
      got.clear();
      for (int ch = 0; ch < 192; ++ch)
        if (o.oce_only[ch >> 3] & (1u << (ch & 7))) got.push_back(ch);
      after = o.oce_only_ms;
      now_ms = cmnos_get_time_ms();
    });
    EXPECT_EQ(c.want, got) << c.name;
    if (c.restamped) {
      EXPECT_NE(stamp, after) << c.name;
      EXPECT_LE(now_ms - after, 40u) << c.name;
    } else {
      EXPECT_EQ(stamp, after) << c.name;
    }
    ASSERT_TRUE(RunUntilDone(id)) << c.name;
    ++id;
  }
  RunOn(WLAN_THREAD_RT, [] { vdev(kSta)->oce_byte = 0; });
  ExpectClean();
}

// An OCE-capable station alone on the device holds its first probes back
// (15 ms, cut short by the idle-channel checks) unless the record of OCE
// channels is valid, younger than 300,000 ms, made for its BSSID and marks
// the visited channel (1 for 2412 MHz).
TEST_F(ScanSm, OceDeferralUnlessTheRecordOfOceChannelsMarksTheChannel) {
  UpStation(kSta2, 5180);
  RunFor(1600);  // the station's start window
  Cmd(build_scan_chan_list(kList));
  RunOn(WLAN_THREAD_RT, [] { vdev(kSta2)->oce_byte = 1; });
  const uint8_t kOther[6] = {0x02, 0x5c, 0, 0, 0, 0x21};
  struct Case {
    const char* name;
    uint32_t valid, age_ms;
    const uint8_t* bssid;
    int mark;  // channel marked (-1 none)
    bool deferred;
  } cases[] = {
      {"marked", 1, 1000, kBssid, 1, false},
      {"not valid", 0, 1000, kBssid, 1, true},
      {"older than 300,000 ms", 1, 300000, kBssid, 1, true},
      {"another BSSID", 1, 1000, kOther, 1, true},
      {"another channel marked", 1, 1000, kBssid, 6, true},
  };
  uint32_t id = 0xa2e1;
  for (const Case& c : cases) {
    static const Case* cur;
    cur = &c;
    RunOn(WLAN_THREAD_RT, [] {
      wlan_scan_oce_chans& r = g_wlan_dev->scan_oce.oce_chans;
      memset(&r, 0, sizeof r);
      r.valid = cur->valid;
      r.ms = cmnos_get_time_ms() - cur->age_ms;
      memcpy(r.bssid, cur->bssid, 6);
      if (cur->mark >= 0) r.marks[cur->mark >> 3] |= (uint8_t)(1u << (cur->mark & 7));
    });
    for (uint32_t mac = 0; mac < 2; ++mac) sim::hw::mac::sched::clear_ppdus(mac);
    StartScan s = Host(id, {2412});
    s.vdev_id = kSta2;
    s.ssids = {"lab-a"};
    s.dwell_active = 30;
    Cmd(build_start_scan(s));
    ASSERT_TRUE(RunUntilDone(id)) << c.name;
    int64_t start = -1;
    for (const Seen& e : Of(id))
      if (e.ev.type == kForeign) start = (int64_t)e.at_us;
    const auto probes = Probes();
    ASSERT_FALSE(probes.empty()) << c.name;
    const int64_t first = (int64_t)probes[0].at_us - start;
    if (c.deferred)
      EXPECT_GE(first, 5000) << c.name;
    else
      EXPECT_LT(first, 1500) << c.name;
    ++id;
  }
  RunOn(WLAN_THREAD_RT, [] {
    vdev(kSta2)->oce_byte = 0;
    memset(&g_wlan_dev->scan_oce.oce_chans, 0, sizeof g_wlan_dev->scan_oce.oce_chans);
  });
  ExpectClean();
}

// Each visit leaves a start and an end record in the scheduler's event
// ring, with the scan id, the visited channel and the MAC.
TEST_F(ScanSm, VisitsAreRecordedInTheEventRing) {
  Cmd(build_scan_chan_list(kList));
  const uint32_t from = Sch()->hist_event->next;
  Cmd(build_start_scan(Host(0xa2d1, {2412, 5180})));
  ASSERT_TRUE(RunUntilDone(0xa2d1));
  std::vector<std::pair<uint32_t, uint32_t>> visits;  // {kind, MHz}
  for (uint32_t i = from; i != Sch()->hist_event->next; i = (i + 1) % 32) {
    const wlan_scan_hist_event_rec& r = Sch()->hist_event->rec[i];
    if (r.a != 0xa2d1) continue;
    EXPECT_EQ(0u, r.mac);
    visits.push_back({r.packed >> 24, r.c ? r.c : r.d});
  }
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{1, 2412}, {2, 2412}, {1, 5180}, {2, 5180}}), visits);
  ExpectClean();
}

}  // namespace
}  // namespace e2e
