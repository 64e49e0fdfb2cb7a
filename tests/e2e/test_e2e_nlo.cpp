// The network-list offload driven by the host's commands 0x18001 and
// 0x18004: the fast-then-slow schedule of its scans with the multiplier,
// rescans of a period that ended while the previous scan was still queued,
// the checks of the host's counts, ePNO lists, frame matching against the
// security summary and the connected-mode RSSI rules, the host's match and
// scan-complete events and its wake-up while suspended; channel prediction
// standing in for the offload's scan-event handler.
#include <cstring>

#include "wlan/offload/offload_api.h"
#include "wmi/wmi_host_wow.h"
#include "tests/support/offldmgr_rx.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_mac_sched.h"
#include "os/cmnos_time.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_ch_prediction.h"
#include "resmgr/scan/wlan_extscan.h"
#include "resmgr/scan/wlan_network_list_offload.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wal/core/obj/zn_wal_phy_dev_param.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/offload/interim.h"
#include "wmi/wmi_host_nlo.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;
constexpr uint32_t kSta = 0;
const uint8_t kStaMac[6] = {0x02, 0x5e, 0, 0, 0, 1};

// A beacon or probe response of BSS 02:0d:00:00:00:<last> with elements,
// the FCS after them.
struct Bss {
  std::vector<uint8_t> b;
  explicit Bss(uint8_t last = 1, uint8_t subtype = 0x80, uint16_t caps = 0x0001) {
    b = {subtype, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0x0d, 0, 0, 0, last, 0x02, 0x0d, 0, 0, 0, last,
         0,       0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, (uint8_t)caps, (uint8_t)(caps >> 8)};
  }
  Bss& Ie(uint8_t id, std::vector<uint8_t> body) {
    b.push_back(id);
    b.push_back((uint8_t)body.size());
    b.insert(b.end(), body.begin(), body.end());
    return *this;
  }
  Bss& Ssid(const std::string& s) { return Ie(0, std::vector<uint8_t>(s.begin(), s.end())); }
  Bss& Ds(uint8_t chan) { return Ie(3, {chan}); }
  // RSN with the pairwise and AKM suite types of 00-0F-AC, no capabilities set.
  Bss& Rsn(std::vector<uint8_t> pairwise, std::vector<uint8_t> akm) {
    std::vector<uint8_t> e = {1, 0, 0x00, 0x0f, 0xac, 4, (uint8_t)pairwise.size(), 0};
    for (uint8_t t : pairwise) e.insert(e.end(), {0x00, 0x0f, 0xac, t});
    e.insert(e.end(), {(uint8_t)akm.size(), 0});
    for (uint8_t t : akm) e.insert(e.end(), {0x00, 0x0f, 0xac, t});
    e.insert(e.end(), {0, 0});  // RSN capabilities
    return Ie(48, e);
  }
  // WPA vendor element with pairwise suites of 00-50-F2 and AKM suites given whole.
  Bss& Wpa(std::vector<uint8_t> pairwise, std::vector<std::array<uint8_t, 4>> akm) {
    std::vector<uint8_t> e = {0x00, 0x50, 0xf2, 1, 1, 0, 0x00, 0x50, 0xf2, 2, (uint8_t)pairwise.size(), 0};
    for (uint8_t t : pairwise) e.insert(e.end(), {0x00, 0x50, 0xf2, t});
    e.insert(e.end(), {(uint8_t)akm.size(), 0});
    for (const auto& a : akm) e.insert(e.end(), a.begin(), a.end());
    return Ie(221, e);
  }
  std::vector<uint8_t> Frame() const {
    std::vector<uint8_t> f = b;
    f.insert(f.end(), 4, 0);  // FCS
    return f;
  }
};

class Nlo : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    ASSERT_TRUE(StartWmi(opt));
    Cmd(build_vdev_create(kSta, kVdevSta, 0, kStaMac));
    Cmd(build_scan_chan_list({{2412}, {2437}, {2462}, {5180}}));
    ASSERT_TRUE(vdev(kSta));
    (void)NloEvents();
  }
  void TearDown() override {
    if (wlan_wow_get_state(g_wlan_dev) != 0) Cmd(build_wow_host_wakeup());
    E2EWmi::TearDown();
  }
  // The host's wake events of the station (events 0 to 31), its suspend over
  // WMI (woken in band: flags bits 2 and 3) and its resume.
  void SetEvents(uint32_t events) {
    Cmd(build_wow_wake_events(kSta, 0, {~0u, ~0u, ~0u, ~0u}));
    Cmd(build_wow_wake_events(kSta, 1, {events, 0, 0, 0}));
  }
  void Suspend() {
    Cmd(build_wow_enable(0, 0x4 | 0x8));
    ASSERT_EQ(1u, wlan_wow_get_state(g_wlan_dev));
  }
  void Resume() { Cmd(build_wow_host_wakeup()); }
  static uint32_t WakeReason() { return wow_pdev_ctx_get()->wake_reason; }
  static bool Woken() { return WakeReason() != 0xffffffffu; }
  static wlan_nlo_ctx* Ctx() { return wlan_nlo_get_ctx(); }
  static wlan_nlo_record* Rec() { return &Ctx()->records[0]; }
  static wlan_scan_sch_ctxt* Sch() { return wlan_scan_get_ctx(g_wlan_dev); }
  struct Ev {
    uint32_t id, vdev;
    uint64_t at_ms;
  };
  // The offload's events since the last call, with the virtual time they were taken at.
  std::vector<Ev> NloEvents() {
    wmi->pump();
    for (const Event& e : wmi->take_events())
      if (auto v = parse_nlo_event(e)) seen.push_back({e.id, *v, cmnos_get_time_us64() / 1000});
    std::vector<Ev> out;
    out.swap(seen);
    return out;
  }
  // Virtual time in steps of `step_ms`, the events collected on the way.
  std::vector<Ev> Run(uint64_t ms, uint64_t step_ms = 10) {
    for (uint64_t t = 0; t < ms; t += step_ms) {
      sim::clock_advance_us(step_ms * 1000);
      EXPECT_TRUE(sim::wait_idle());
      wmi->pump();
      for (const Event& e : wmi->take_events())
        if (auto v = parse_nlo_event(e)) seen.push_back({e.id, *v, cmnos_get_time_us64() / 1000});
    }
    return NloEvents();
  }
  static NloConfig Start(std::vector<NloNetwork> nets, std::vector<uint32_t> chans = {2412}) {
    NloConfig c;
    c.flags = WLAN_NLO_F_START;
    c.vdev_id = kSta;
    c.networks = std::move(nets);
    c.channels = std::move(chans);
    return c;
  }
  // The frame through the record's matcher on "WLAN RT" (RSSI byte 60: -36 dBm).
  int Match(const Bss& bss, uint32_t mhz = 2412, uint32_t rssi = 60) {
    static std::vector<uint8_t> f;
    f = bss.Frame();
    int got = -1;
    RunOn(WLAN_THREAD_RT, [&] { got = wlan_nlo_match_frame(Rec(), Ctx(), f.data(), (uint32_t)f.size(), mhz, rssi); });
    return got;
  }
  void Stop() {
    NloConfig stop;
    stop.flags = WLAN_NLO_F_STOP;
    stop.vdev_id = kSta;
    Cmd(build_nlo_config(stop));
  }
  std::vector<Ev> seen;
};

// Command 0x18001 with maximum cycles 3, multiplier 2, fast 10 s and slow
// 60 s: the fast period becomes 20 s after the third scan start and 40 s
// after the sixth; after the ninth, 80 s would not be below 60 s, so the
// phase turns slow. A scan's end sends 0x18002 with the vdev id, so the
// ends are as far apart as the starts.
TEST_F(Nlo, FastPeriodGrowsByTheMultiplierThenTurnsSlow) {
  NloConfig c = Start({{"home"}});
  c.max_cycles = 3;
  c.multiplier = 2;
  c.fast_ms = 10000;
  c.slow_ms = 60000;
  Cmd(build_nlo_config(c));
  const std::vector<Ev> ev = Run(265000, 100);
  std::vector<uint64_t> ends;
  for (const Ev& e : ev) {
    EXPECT_EQ(wmi_host::WMI_NLO_SCAN_COMPLETE_EVENTID, e.id);
    EXPECT_EQ(kSta, e.vdev);
    ends.push_back(e.at_ms);
  }
  ASSERT_EQ(10u, ends.size());
  const uint64_t want[] = {10, 10, 20, 20, 20, 40, 40, 40, 60};
  for (size_t i = 0; i + 1 < ends.size(); ++i)
    EXPECT_NEAR((double)want[i] * 1000, (double)(ends[i + 1] - ends[i]), 200) << "period " << i;
  EXPECT_TRUE(Rec()->flags & WLAN_NLO_F_SLOW);
  EXPECT_FALSE(Rec()->flags & WLAN_NLO_F_FAST);
  ExpectClean();
}

// A period that ends while the previous scan is still at the scheduler
// (its timer fired during a long scan) submits nothing and marks a rescan;
// the end of that scan submits the next one at once. A stop takes the
// queued request back and frees the record.
TEST_F(Nlo, PeriodEndingWhileQueuedRescansAtCompletion) {
  NloConfig c = Start({{"home"}}, {2412, 2437, 2462});
  c.fast_ms = 1000;
  c.slow_ms = 10000;
  c.dwell_active = 200;
  Cmd(build_nlo_config(c));
  EXPECT_EQ(1u, Rec()->queued);
  const uint32_t first = Rec()->scan_id;
  ASSERT_EQ(first, wlan_scan_sch_get_cur_scan_id(Sch())) << "the scan runs";
  RunOn(WLAN_THREAD_RT, [] { wlan_nlo_timer_handler(&Rec()->timer, Rec()); });
  EXPECT_EQ(1u, Rec()->rescan_pending);
  EXPECT_EQ(1u, wlan_scan_sch_get_num_requests(Sch())) << "nothing submitted";
  std::vector<Ev> ev;
  for (int i = 0; i < 100 && ev.empty(); ++i) ev = Run(10);
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(wmi_host::WMI_NLO_SCAN_COMPLETE_EVENTID, ev[0].id);
  EXPECT_EQ(0u, Rec()->rescan_pending);
  EXPECT_EQ(1u, Rec()->queued) << "resubmitted at the completion";
  EXPECT_NE(first, wlan_scan_sch_get_cur_scan_id(Sch()));
  NloConfig stop;
  stop.flags = WLAN_NLO_F_STOP;
  stop.vdev_id = kSta;
  Cmd(build_nlo_config(stop));
  EXPECT_EQ(0u, Rec()->in_use);
  EXPECT_EQ(0u, wlan_scan_sch_get_num_requests(Sch()));
  (void)Run(3000, 100);
  EXPECT_EQ(0u, wlan_scan_sch_get_num_requests(Sch())) << "no scan after the stop";
  ExpectClean();
}

// The host's counts: 17 networks are taken as 16; an SSID longer than 32
// bytes drops the command; a channel count above 68 or above the array
// sent, more than 32 vendor OUIs, a start for a second vdev while the
// record is in use, and a stop without a record are refused (each
// logged). An ePNO list schedules no scan and registers the hidden-network
// provider of extended scan.
TEST_F(Nlo, HostCountsAreBoundedAndEpnoSchedulesNothing) {
  {
    std::vector<NloNetwork> nets;
    for (int i = 0; i < 17; ++i) nets.push_back({"net" + std::to_string(i)});
    NloConfig c = Start(nets);
    c.delay_ms = 100000;  // nothing scans during this test
    Cmd(build_nlo_config(c));
    EXPECT_EQ(16u, Rec()->net_count);
    EXPECT_EQ(1u, Rec()->in_use);
    NloConfig other = Start({{"x"}});
    other.vdev_id = 1;
    Cmd(build_nlo_config(other));
    EXPECT_EQ(kSta, Rec()->vdev_id) << "the record stays with vdev 0";
    NloConfig stop;
    stop.flags = WLAN_NLO_F_STOP;
    Cmd(build_nlo_config(stop));
    EXPECT_EQ(0u, Rec()->in_use);
  }
  Stop();  // without a record: logged, nothing else
  // A delayed start of a list without a valid SSID (the record never
  // becomes active), then a new start: its timer is armed once.
  {
    NloConfig c = Start({{"", false, {}, {}, {}, {}}});
    c.delay_ms = 5000;
    Cmd(build_nlo_config(c));
    EXPECT_EQ(0u, Rec()->active);
    c.delay_ms = 100000;
    Cmd(build_nlo_config(c));
    Stop();
  }
  const struct {
    const char* name;
    NloConfig cfg;
  } refused[] = {
      {"SsidOf33Bytes", [] { NloConfig c = Start({{std::string(33, 'a')}}); return c; }()},
      {"SixtyNineChannels", [] { NloConfig c = Start({{"a"}}, std::vector<uint32_t>(69, 2412)); return c; }()},
      {"MoreChannelsAnnouncedThanSent", [] { NloConfig c = Start({{"a"}}, {2412}); c.announced_channels = 2; return c; }()},
      {"MoreNetworksAnnouncedThanSent", [] { NloConfig c = Start({{"a"}}); c.announced_networks = 3; return c; }()},
      {"ThirtyThreeOuis", [] { NloConfig c = Start({{"a"}}); c.vendor_ouis.assign(33, 0x112233); return c; }()},
  };
  for (const auto& r : refused) {
    Cmd(build_nlo_config(r.cfg));
    EXPECT_EQ(0u, Rec()->in_use) << r.name;
    EXPECT_EQ(0u, wlan_scan_sch_get_num_requests(Sch())) << r.name;
  }
  NloConfig e = Start({{"hidden", true, {}, {}, 1u}, {"open"}});
  e.flags = WLAN_NLO_F_EPNO;
  Cmd(build_nlo_config(e));
  EXPECT_EQ(1u, Rec()->active);
  EXPECT_EQ(0u, Rec()->in_use);
  EXPECT_EQ(0u, wlan_scan_sch_get_num_requests(Sch()));
  EXPECT_EQ((void*)wlan_nlo_get_hidden_ssids, (void*)xbk_ctx()->providers[0].fn);
  wlan_scan_ssid got[4] = {};
  EXPECT_EQ(1u, wlan_nlo_get_hidden_ssids(Ctx(), got, 4));
  EXPECT_EQ(std::string("hidden"), std::string((const char*)got[0].ssid, got[0].len));
  EXPECT_TRUE(Run(2000, 100).empty());
  ExpectClean();
}

// The security summary against the networks' authentication and cipher.
TEST_F(Nlo, FramesMatchByTheirSecuritySummary) {
  const std::array<uint8_t, 4> kWpaPsk = {0x00, 0x50, 0xf2, 2}, kCckm = {0x00, 0x40, 0x96, 0};
  const struct {
    const char* name;
    NloNetwork net;
    Bss bss;
    int want;  // 0 matched (the host is told), 1 not
  } cases[] = {
      {"Wpa2PskWithCcmp", {"home", true, 4u, 7u}, Bss().Ssid("home").Rsn({4}, {2}), 0},
      {"Wpa2PskWithoutTkip", {"home", true, 2u, 7u}, Bss().Ssid("home").Rsn({4}, {2}), 1},
      {"NoValidSsidMatchesAny", {"", false, {}, {}, {}, {}}, Bss().Ssid("whatever"), 0},
      {"HiddenBssNeverMatchesAnSsid", {"home"}, Bss().Ssid(""), 1},
      {"OtherSsid", {"home"}, Bss().Ssid("homes"), 1},
      {"NoSsidElement", {"", false, {}, {}, {}, {}}, Bss(), 1},
      {"RsnFivePairwiseStillReadsAkm", {"home", true, 4u, 6u}, Bss().Ssid("home").Rsn({2, 2, 2, 4, 2}, {1}), 0},
      {"RsnFivePairwiseKeepsFour", {"home", true, 2u, 6u}, Bss().Ssid("home").Rsn({4, 4, 4, 4, 2}, {1}), 1},
      {"OpenNetworkOnOpenBss", {"home", true, {}, 1u}, Bss().Ssid("home"), 0},
      {"OpenNetworkOnRsnBss", {"home", true, {}, 1u}, Bss().Ssid("home").Rsn({4}, {2}), 1},
      {"PrivacyBitIsTheOpenCipher", {"home", true, 1u, 1u}, Bss(1, 0x80, 0x0011).Ssid("home"), 0},
      {"WpaPskOnWpaBss", {"home", true, 2u, 4u}, Bss().Ssid("home").Wpa({2}, {kWpaPsk}), 0},
      {"CckmOnWpaBss", {"home", true, {}, 5u}, Bss().Ssid("home").Wpa({2}, {kCckm}), 0},
      {"RsnPskNetworkOnWpaOnlyBss", {"home", true, {}, 7u}, Bss().Ssid("home").Wpa({2}, {kWpaPsk}), 1},
      {"RssiBelowThreshold", {"home", true, {}, {}, {}, -30}, Bss().Ssid("home"), 1},
      {"RssiAtThreshold", {"home", true, {}, {}, {}, -36}, Bss().Ssid("home"), 0},
      {"ProbeResponse", {"home"}, Bss(1, 0x50).Ssid("home"), 0},
      {"NotABeacon", {"home"}, Bss(1, 0x40).Ssid("home"), 1},
  };
  for (const auto& k : cases) {
    NloConfig c = Start({k.net});
    c.delay_ms = 100000;
    Cmd(build_nlo_config(c));
    (void)NloEvents();
    EXPECT_EQ(k.want, Match(k.bss)) << k.name;
    const std::vector<Ev> ev = NloEvents();
    EXPECT_EQ(k.want == 0 ? 1u : 0u, ev.size()) << k.name;
    Stop();
  }
  ExpectClean();
}

// While the host is awake one match event goes out per scan; while it is
// suspended a match wakes it with reason 0 when wake event 7 is enabled,
// or (ePNO lists only) with reason 29 when event 25 is, else the frame
// stays in the firmware.
TEST_F(Nlo, MatchTellsTheHostOncePerScanOrWakesIt) {
  NloConfig c = Start({{"home"}});
  c.delay_ms = 100000;
  Cmd(build_nlo_config(c));
  EXPECT_EQ(0, Match(Bss().Ssid("home")));
  EXPECT_EQ(0, Match(Bss(2).Ssid("home")));
  std::vector<Ev> ev = NloEvents();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(wmi_host::WMI_NLO_MATCH_EVENTID, ev[0].id);
  EXPECT_EQ(kSta, ev[0].vdev);
  ASSERT_NO_FATAL_FAILURE(Suspend());
  EXPECT_EQ(1, Match(Bss().Ssid("home"))) << "no wake event enabled";
  SetEvents(1u << 25);
  EXPECT_EQ(1, Match(Bss().Ssid("home"))) << "event 25 wakes for ePNO lists only";
  SetEvents(1u << 7);
  EXPECT_EQ(2, Match(Bss().Ssid("home")));
  EXPECT_TRUE(Woken());
  EXPECT_EQ(0u, WakeReason());
  Resume();
  NloConfig e = Start({{"home"}});
  e.flags = WLAN_NLO_F_EPNO;
  Cmd(build_nlo_config(e));
  SetEvents(1u << 25);
  ASSERT_NO_FATAL_FAILURE(Suspend());  // suspended again
  EXPECT_EQ(2, Match(Bss().Ssid("home")));
  EXPECT_EQ(29u, WakeReason());
  EXPECT_TRUE(NloEvents().empty());
  ExpectClean();
}

// ePNO networks with valid flags match by band: 2.4 GHz with bit 2, above
// 4900 MHz with bit 1; 3000 to 4900 MHz never. The authentication mask
// must share a class with the BSS.
TEST_F(Nlo, EpnoMatchesByBandAndClass) {
  const struct {
    const char* name;
    uint32_t flags, mhz;
    std::optional<uint32_t> auth;
    int want;
  } cases[] = {
      {"TwoGhzAllowed", 4, 2412, {}, 0},      {"TwoGhzNotAllowed", 2, 2412, {}, 1},
      {"FiveGhzAllowed", 2, 4920, {}, 0},     {"At4900Never", 2 | 4, 4900, {}, 1},
      {"At3000Never", 2 | 4, 3000, {}, 1},    {"OpenClass", 4, 2412, 1u, 0},
      {"PskClassOnOpenBss", 4, 2412, 2u, 1},
  };
  for (const auto& k : cases) {
    NloConfig c = Start({{"home", true, {}, k.auth, k.flags}});
    c.flags = WLAN_NLO_F_EPNO;
    Cmd(build_nlo_config(c));
    EXPECT_EQ(k.want, Match(Bss().Ssid("home"), k.mhz)) << k.name;
  }
  EXPECT_TRUE(NloEvents().empty()) << "ePNO matches send no event";
  ExpectClean();
}

// Connected mode (flag bit 13) with R = 5, B1 = 10, B2 = 0: a 5 GHz
// candidate seen from a 2.4 GHz association needs an RSSI at least 15 dB
// above the current beacon RSSI; a same-band one 5 dB; the current BSS
// itself goes to the host.
TEST_F(Nlo, ConnectedModeNeedsTheBandAdjustedMargin) {
  static uint32_t bcn_rssi = 40;  // -56 dBm
  static const wlan_scan_dev_ops kOps = {nullptr, nullptr, [](wlan_vdev*) { return bcn_rssi; }};
  NloConfig c = Start({{"home"}});
  c.flags |= WLAN_NLO_F_CONNECTED;
  c.delay_ms = 100000;
  c.rel_rssi = 5;
  c.band_rssi = {{1, 10}, {2, 0}, {3, 99}};
  Cmd(build_nlo_config(c));
  wlan_vdev_chan chan = {};
  chan.mhz = 2412;
  memcpy(chan.bssid, "\x02\x0d\x00\x00\x00\x09", 6);
  int dummy_peer = 0;
  wlan_vdev* v = vdev(kSta);
  const wlan_scan_dev_ops* saved = g_wlan_scan_dev_ops;
  void* saved_peer = v->bss_peer;
  wlan_vdev_chan* saved_chan = v->chan;
  RunOn(WLAN_THREAD_RT, [&] {
    wlan_scan_dev_register(&kOps);
    v->bss_peer = &dummy_peer;
    v->chan = &chan;
  });
  const struct {
    const char* name;
    Bss bss;
    uint32_t mhz, rssi;
    int want;
  } cases[] = {
      {"FiveGhzAt14dBAbove", Bss().Ssid("home"), 5180, 40 + 14, 1},
      {"FiveGhzAt15dBAbove", Bss().Ssid("home"), 5180, 40 + 15, 0},
      {"SameBandAt4dBAbove", Bss().Ssid("home"), 2437, 40 + 4, 1},
      {"SameBandAt5dBAbove", Bss().Ssid("home"), 2437, 40 + 5, 0},
      {"CurrentBss", Bss(9).Ssid("other"), 2412, 10, 0},
  };
  for (const auto& k : cases) {
    (void)NloEvents();
    Rec()->match_sent = 0;
    EXPECT_EQ(k.want, Match(k.bss, k.mhz, k.rssi)) << k.name;
  }
  RunOn(WLAN_THREAD_RT, [&] {
    v->bss_peer = saved_peer;
    v->chan = saved_chan;
    wlan_scan_dev_register(saved);
  });
  ExpectClean();
}

// The scenario of a host that sleeps: two networks, fast 1 s three times
// then slow 10 s, wake event 7 enabled. An access point of the second
// network appears after 20 s; the host wakes with reason 0 within one slow
// period. Awake, each scan that hears it sends one 0x18001 and a 0x18002.
TEST_F(Nlo, SleepingHostWakesWhenASecondNetworkAppears) {
  NloConfig c = Start({{"first"}, {"second", true, 4u, 7u}}, {2412, 2437});
  c.max_cycles = 3;
  c.fast_ms = 1000;
  c.slow_ms = 10000;
  SetEvents(1u << 7);
  ASSERT_NO_FATAL_FAILURE(Suspend());
  Cmd(build_nlo_config(c));
  static std::vector<uint8_t> f;
  f = Bss(7).Ssid("second").Ds(6).Rsn({4}, {2}).Frame();
  auto on_2437 = [] {
    uint32_t w = 0;
    (void)wal_pdev_get_stat(g_wlan_dev->wal_devs[0], WAL_PDEV_STAT_CHAN, &w);
    return (w & 0xffff) == 2437;
  };
  uint64_t woke_at = 0;
  const uint64_t start = cmnos_get_time_us64() / 1000;
  // The access point's beacon on the air (the capture) and to the receive clients.
  auto beacon = [] {
    sim::hw::mac::sched::AirRx rx;
    rx.rssi = 50;
    sim::hw::mac::sched::air_send_peer(0, std::vector<uint8_t>(f.begin(), f.end() - 4), rx);
    RunOn(WLAN_THREAD_RT, [] { (void)test_offldmgr_rx_mgmt(f.data(), (uint32_t)f.size(), 2437, 50); });
  };
  for (uint64_t t = 0; t < 40000 && !woke_at; t += 10) {
    sim::clock_advance_us(10000);
    ASSERT_TRUE(sim::wait_idle());
    if (t >= 20000 && on_2437()) beacon();
    if (Woken()) woke_at = cmnos_get_time_us64() / 1000 - start;
  }
  ASSERT_NE(0u, woke_at) << "the host was never woken";
  EXPECT_EQ(0u, WakeReason());
  EXPECT_GE(woke_at, 20000u);
  EXPECT_LE(woke_at, 20000u + 10000u + 500u);
  // Awake: one match event per scan that hears the network, then its end.
  Resume();
  (void)NloEvents();
  uint32_t matches = 0, ends = 0;
  for (uint64_t t = 0; t < 21000; t += 10) {
    sim::clock_advance_us(10000);
    ASSERT_TRUE(sim::wait_idle());
    if (on_2437()) {
      beacon();
      beacon();
    }
    for (const Ev& e : NloEvents()) {
      if (e.id == wmi_host::WMI_NLO_MATCH_EVENTID) {
        ++matches;
        EXPECT_EQ(ends, matches - 1) << "one match event per scan";
      } else {
        ++ends;
      }
    }
  }
  EXPECT_GE(ends, 2u) << "two or three slow periods in 21 s";
  EXPECT_LE(ends, 3u);
  EXPECT_EQ(ends, matches);
  ExpectClean();
}

// Unit-test module 29: sub-command 1 starts a list of one 11-byte test
// SSID on one channel with the given maximum cycles, fast and slow periods;
// 2 stops it; 3 sends 0x18004 with its defaults (enable 1, growth 2,
// initial 10000 ms, maximum 60000 ms).
TEST_F(Nlo, UnitTestModuleBuildsTheCommands) {
  Cmd(build_unit_test(kSta, 29, 0, {1, 4, 2000, 20000, 0, 50000, 2437}));
  EXPECT_EQ(1u, Rec()->in_use);
  EXPECT_EQ(1u, Rec()->active);
  EXPECT_EQ(4u, Rec()->max_cycles);
  EXPECT_EQ(2000u, Rec()->fast_ms);
  EXPECT_EQ(20000u, Rec()->slow_ms);
  EXPECT_EQ(50000u, Rec()->delay_ms);
  EXPECT_EQ(11u, Rec()->nets[0].ssid_len);
  EXPECT_EQ(1u, Rec()->req.num_chan);
  EXPECT_EQ(2437u, Rec()->req.chan_list[0]);
  Cmd(build_unit_test(kSta, 29, 0, {3}));
  EXPECT_EQ(1u, Rec()->mawc_on);
  EXPECT_EQ(2u, Rec()->mawc_growth);
  EXPECT_EQ(10000u, Rec()->mawc_init_ms);
  EXPECT_EQ(60000u, Rec()->mawc_max_ms);
  Cmd(build_unit_test(kSta, 29, 0, {2}));
  EXPECT_EQ(0u, Rec()->in_use);
  Cmd(build_unit_test(kSta, 29, 0, {9}));
  ExpectClean();
}

// Motion-aided intervals: while the sensor reports motion, each scan start
// grows the interval from the initial value by the growth percent up to
// the maximum, and the interval replaces the fast and slow periods; a
// stationary report clears it and re-arms the phase's period; motion after
// it scans at once.
TEST_F(Nlo, MotionAidedIntervalGrowsWhileMoving) {
  NloConfig c = Start({{"home"}});
  c.fast_ms = 1000;
  c.slow_ms = 30000;
  Cmd(build_nlo_config(c));
  Cmd(build_nlo_mawc(kSta, 1, 50, 2000, 5000));
  ASSERT_EQ(1u, Rec()->mawc_on);
  RunOn(WLAN_THREAD_RT, [] { wlan_nlo_mawc_sensor_cb(kSta, 1, Rec()); });
  std::vector<uint32_t> intervals;
  std::vector<uint64_t> ends;
  for (int i = 0; i < 400 && ends.size() < 5; ++i)
    for (const Ev& e : Run(100, 50)) {
      ends.push_back(e.at_ms);
      intervals.push_back(Rec()->mawc_interval_ms);
    }
  // The first scan started before the report.
  EXPECT_EQ((std::vector<uint32_t>{0, 2000, 3000, 4500, 5000}), intervals);
  ASSERT_EQ(5u, ends.size());
  EXPECT_NEAR(1000, (double)(ends[1] - ends[0]), 200);
  EXPECT_NEAR(2000, (double)(ends[2] - ends[1]), 200);
  EXPECT_NEAR(3000, (double)(ends[3] - ends[2]), 200);
  EXPECT_NEAR(4500, (double)(ends[4] - ends[3]), 200);
  RunOn(WLAN_THREAD_RT, [] { wlan_nlo_mawc_sensor_cb(kSta, 2, Rec()); });
  EXPECT_EQ(0u, Rec()->mawc_interval_ms);
  EXPECT_TRUE(Run(900).empty()) << "the fast period (1 s) from the report";
  EXPECT_EQ(1u, Run(300).size());
  RunOn(WLAN_THREAD_RT, [] { wlan_nlo_mawc_sensor_cb(kSta, 1, Rec()); });
  EXPECT_EQ(1u, Run(300).size()) << "motion after rest scans at once";
  Cmd(build_nlo_mawc(kSta, 0, 0, 0, 0));
  EXPECT_EQ(0u, Rec()->mawc_on);
  EXPECT_EQ(0u, Rec()->mawc_interval_ms);
  ExpectClean();
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Channel prediction with the scheduler paused, so that the test plays the
// scan events of each queued request itself: the owner's handler records
// what reaches it.
class ChPred : public Nlo {
 public:
  void SetUp() override {
    Nlo::SetUp();
    owner.clear();
    RunOn(WLAN_THREAD_RT, [] {
      (void)_wlan_scan_sch_register_event_handler(Sch(), OwnerFn, &owner);
      wlan_scan_sch_pause_by_module(Sch(), 21);
    });
  }
  static void OwnerFn(wlan_scan_sch_ctxt*, wlan_scan_event* ev, void* arg, uint32_t) {
    if (ev->requester == 29 && (ev->type == WLAN_SCAN_EVT_STARTED || ev->type == WLAN_SCAN_EVT_COMPLETED))
      static_cast<std::vector<uint32_t>*>(arg)->push_back(ev->type);
  }
  static wlan_ch_pred_ctx* P() { return wlan_ch_prediction_ctx(); }
  static uint32_t Start(uint32_t owner_id, uint32_t n, uint32_t threshold = 20) {
    uint32_t got = 9;
    RunOn(WLAN_THREAD_RT, [&] { got = wlan_ch_prediction_start(owner_id, n, threshold, 600000, Sch(), OwnerFn, &owner); });
    return got;
  }
  // The owner's scan of every channel: its scan id (0 when refused).
  static uint32_t Scan() {
    static wlan_scan_req req;
    memset(&req, 0, sizeof req);
    req.vdev_id = 0;
    req.dwell_active = 40;
    req.dwell_passive = 110;
    req.max_scan_time = 60000;
    uint32_t id = 0;
    int st = -2;
    RunOn(WLAN_THREAD_RT, [&] { st = wlan_ch_prediction_scan(Sch(), &req, 29, 0, 1, &id); });
    return st == 0 ? id : 0;
  }
  static void Event(uint32_t type, uint32_t scan_id, uint32_t mhz = 0) {
    RunOn(WLAN_THREAD_RT, [=] {
      wlan_scan_event ev = {};
      ev.type = type;
      ev.chan_freq = mhz;
      ev.requester = 29;
      ev.scan_id = scan_id;
      wlan_ch_prediction_handle_scan_event(Sch(), &ev, P(), 0);
    });
  }
  // A visit of `mhz` hearing beacons of the BSSs {last address byte, RSSI}.
  static void Visit(uint32_t scan_id, uint32_t mhz, std::vector<std::pair<uint8_t, uint8_t>> bss) {
    Event(WLAN_SCAN_EVT_FOREIGN_CHANNEL, scan_id, mhz);
    for (const auto& [last, rssi] : bss) {
      static std::vector<uint8_t> f;
      f = Bss(last).Ssid("n").Ds((uint8_t)(mhz < 3000 ? (mhz - 2407) / 5 : (mhz - 5000) / 5)).b;
      const uint32_t r = rssi;
      RunOn(WLAN_THREAD_RT, [=] { (void)test_offldmgr_rx_mgmt(f.data(), (uint32_t)f.size(), mhz, r); });
    }
    Event(WLAN_SCAN_EVT_FOREIGN_CHANNEL_EXIT, scan_id, mhz);
  }
  static std::vector<uint32_t> List() {
    std::vector<uint32_t> l;
    for (uint8_t n = P()->list.head; n != WLAN_CH_PRED_END; n = P()->nodes[n].next) l.push_back(P()->nodes[n].mhz);
    return l;
  }
  // The channels of the last queued request `scan_id`.
  static std::vector<uint32_t> Queued(uint32_t scan_id) {
    std::vector<uint32_t> l;
    for (wlan_scan_sch_entry* e = Sch()->head; e; e = e->next)
      if (e->scan_id == scan_id) l.assign(e->req.chan_list, e->req.chan_list + e->req.num_chan);
    return l;
  }
  static inline std::vector<uint32_t> owner;
};

// The first scan after start scans every channel and builds a list of at
// most N channels ordered by the access points heard, padded with 2412,
// 2437 and 2462 MHz; the next scan visits only the list. With threshold
// 20, the same RSSIs (30, 40) before and after are change 0: the predicted
// scan is accepted. A scan in which no access point is heard in both scans
// is a change: the remaining channels are scanned too, and the owner still
// sees one STARTED and one COMPLETED per scan.
TEST_F(ChPred, LearnsTheListAndScansTheRestOnAChange) {
  ASSERT_EQ(1u, Start(29, 3));
  EXPECT_EQ(0u, Start(29, 3)) << "one owner at a time";
  const uint32_t s1 = Scan();
  ASSERT_EQ(0xccdd0001u, s1);
  EXPECT_EQ(0u, Scan()) << "one owner scan at a time";
  EXPECT_EQ(4u, Queued(s1).size()) << "a full scan of the descriptor's (every) channel";
  Event(WLAN_SCAN_EVT_STARTED, s1);
  Visit(s1, 2412, {});
  Visit(s1, 5180, {{1, 30}});
  Visit(s1, 2437, {{2, 30}, {3, 40}});
  Event(WLAN_SCAN_EVT_COMPLETED, s1);
  EXPECT_EQ((std::vector<uint32_t>{2437, 5180, 2412}), List());
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), owner);

  const uint32_t s2 = Scan();
  ASSERT_NE(0u, s2);
  EXPECT_EQ((std::vector<uint32_t>{2437, 5180, 2412}), Queued(s2));
  Event(WLAN_SCAN_EVT_STARTED, s2);
  Visit(s2, 2437, {{2, 30}, {3, 40}});
  Visit(s2, 5180, {{1, 30}});
  Visit(s2, 2412, {});
  const uint32_t before = wlan_scan_sch_get_num_requests(Sch());
  Event(WLAN_SCAN_EVT_COMPLETED, s2);
  (void)Run(20);
  EXPECT_EQ(before, wlan_scan_sch_get_num_requests(Sch())) << "accepted: no remaining-channel scan";
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 1, 2}), owner);

  const uint32_t s3 = Scan();
  Event(WLAN_SCAN_EVT_STARTED, s3);
  Visit(s3, 2437, {{7, 30}});
  Visit(s3, 5180, {});
  Visit(s3, 2412, {});
  Event(WLAN_SCAN_EVT_COMPLETED, s3);
  (void)Run(20);
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 1, 2, 1}), owner) << "the completion waits for the remaining channels";
  EXPECT_EQ((std::vector<uint32_t>{2462}), Queued(s3)) << "the supported channels less the list";
  Event(WLAN_SCAN_EVT_STARTED, s3);
  Visit(s3, 2462, {{8, 20}});
  Event(WLAN_SCAN_EVT_COMPLETED, s3);
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 1, 2, 1, 2}), owner);
  EXPECT_FALSE(P()->flags & WLAN_CH_PRED_F_BUSY);
  ExpectClean();
}

// An abnormal end makes the next scan a full one; start refuses N outside
// 3 to 7; a stop while another requester than 29 owns prediction does nothing.
TEST_F(ChPred, AbnormalEndsAndOwners) {
  EXPECT_EQ(0u, Start(29, 2));
  EXPECT_EQ(0u, Start(29, 8));
  ASSERT_EQ(1u, Start(29, 7));
  const uint32_t s1 = Scan();
  Event(WLAN_SCAN_EVT_STARTED, s1);
  Visit(s1, 2437, {{2, 30}});
  Event(WLAN_SCAN_EVT_COMPLETED, s1);
  const uint32_t s2 = Scan();
  EXPECT_TRUE(P()->flags & WLAN_CH_PRED_F_PREDICTED);
  Event(WLAN_SCAN_EVT_DEQUEUED, s2);
  EXPECT_EQ(1u, P()->full_needed);
  (void)Scan();
  EXPECT_TRUE(P()->flags & WLAN_CH_PRED_F_FULL);
  RunOn(WLAN_THREAD_RT, [] { wlan_ch_prediction_stop(); });
  EXPECT_EQ((uint32_t)WLAN_CH_PRED_NO_OWNER, P()->owner);
  RunOn(WLAN_THREAD_RT, [] { (void)_wlan_scan_sch_register_event_handler(Sch(), OwnerFn, &owner); });
  ASSERT_EQ(1u, Start(50, 3));
  RunOn(WLAN_THREAD_RT, [] { wlan_ch_prediction_stop(); });
  EXPECT_EQ(50u, P()->owner);
  ExpectClean();
}

}  // namespace
}  // namespace e2e
