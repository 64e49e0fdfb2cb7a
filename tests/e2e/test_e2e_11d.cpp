// The 11d country scan offload driven by the host's commands 0x3a002 (start)
// and 0x3a003 (stop): its periodic scan, the Country elements of the access
// points heard while it runs (each access point once per scan), the
// decision at the scan's end and the new-country event 0x3a002, with the
// host's wake rule while it sleeps; the refusals of the start and the stops
// by command and by the vdev going down.
#include <cstring>

#include "wlan/offload/offload_api.h"
#include "wmi/wmi_host_wow.h"
#include "tests/support/offldmgr_rx.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_mac_sched.h"
#include "resmgr/scan/wlan_11d_scan.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wlan/offload/interim.h"
#include "wmi/wmi_host_regdb.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;
constexpr uint32_t kSta = 0, kAp = 1;
const uint8_t kStaMac[6] = {0x02, 0x5e, 0, 0, 0, 1};
const uint8_t kApMac[6] = {0x02, 0x5e, 0, 0, 0, 2};
const char kUsNul[3] = {'u', 's', 0};  // "us" with a third byte 0

// A beacon (or probe response) of BSS 02:0d:00:00:<hi>:<lo>, with a Country
// element of the three given bytes and one channel triplet when `country`
// is set, the FCS after it.
std::vector<uint8_t> Beacon(uint16_t bss, const char* country, uint8_t subtype = 0x80, uint8_t len = 6) {
  const uint8_t hi = (uint8_t)(bss >> 8), lo = (uint8_t)bss;
  std::vector<uint8_t> f = {subtype, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0x0d, 0, 0, hi, lo,
                            0x02,    0x0d, 0, 0, hi, lo, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 1, 0,
                            0,       1,    'n'};  // SSID "n"
  f.reserve(f.size() + 12);
  if (country) {
    const uint8_t body[] = {(uint8_t)country[0], (uint8_t)country[1], (uint8_t)country[2], 1, 13, 20};
    f.push_back(7);
    f.push_back(len);
    for (uint8_t i = 0; i < len; ++i) f.push_back(i < sizeof body ? body[i] : 0);
  }
  for (int i = 0; i < 4; ++i) f.push_back(0);  // FCS
  return f;
}

class D11 : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    wmi = std::make_unique<host::wmi::WmiBringup>(Client());
    ASSERT_EQ("", wmi->to_fw_ready(opt));
    ASSERT_EQ("", wmi->start(opt));
    // The initial country: the one of the rules events at start-up.
    for (const Event& e : wmi->take_events())
      if (auto r = parse_reg_rules(e)) initial = r->country;
    ASSERT_EQ(2u, initial.size());
    Cmd(build_vdev_create(kSta, kVdevSta, 0, kStaMac));
    Cmd(build_scan_chan_list({{2412}, {2437}, {2462}}));
    ASSERT_TRUE(vdev(kSta));
  }
  void TearDown() override {
    if (wlan_wow_get_state(g_wlan_dev) != 0) Cmd(build_wow_host_wakeup());
    E2EWmi::TearDown();
  }
  // The host suspends over WMI (woken in band: flags bits 2 and 3) and comes
  // back; what the resume brings joins the countries seen.
  void Suspend() {
    Cmd(build_wow_enable(0, 0x4 | 0x8));
    ASSERT_EQ(1u, wlan_wow_get_state(g_wlan_dev));
  }
  void Resume() {
    for (const Event& e : Cmd(build_wow_host_wakeup()))
      if (e.id == wmi_host::WMI_11D_NEW_COUNTRY_EVENTID) {
        auto c = parse_11d_new_country(e);
        EXPECT_TRUE(c) << "a malformed 0x3a002";
        seen.push_back(c ? *c : "?");
      }
  }
  static uint32_t WakeReason() { return wow_pdev_ctx_get()->wake_reason; }
  static wlan_11d_scan_ctxt* Ctx() { return wlan_11d_scan_get_ctxt(); }
  static wlan_11d_scan_vdev* Inst() { return Ctx()->inst; }
  static wlan_scan_sch_ctxt* Sch() { return wlan_scan_get_ctx(g_wlan_dev); }
  // The host's current country.
  void Country(const char* current) { Cmd(build_set_current_country(0, current)); }
  // New-country events since the last call.
  std::vector<std::string> NewCountries() {
    wmi->pump();
    for (const Event& e : wmi->take_events())
      if (e.id == wmi_host::WMI_11D_NEW_COUNTRY_EVENTID) {
        auto c = parse_11d_new_country(e);
        EXPECT_TRUE(c) << "a malformed 0x3a002";
        seen.push_back(c ? *c : "?");
      }
    std::vector<std::string> out;
    out.swap(seen);
    return out;
  }
  // Runs until `done` holds (at most `ms`), events kept.
  template <class F>
  bool RunUntil(F done, uint64_t ms = 5000) {
    for (uint64_t t = 0; t < ms; t += 10) {
      if (done()) return true;
      sim::clock_advance_us(10000);
      EXPECT_TRUE(sim::wait_idle());
      wmi->pump();
      for (const Event& e : wmi->take_events())
        if (auto c = parse_11d_new_country(e)) seen.push_back(*c);
    }
    return done();
  }
  // A frame of an access point: on the air (the capture records it, without
  // its check sequence) and to the receive clients.
  static void Rx(const std::vector<uint8_t>& f) {
    sim::hw::mac::sched::AirRx air;
    air.rssi = 50;
    sim::hw::mac::sched::air_send_peer(0, std::vector<uint8_t>(f.begin(), f.end() - 4), air);
    static std::vector<uint8_t> held;
    held = f;
    RunOn(WLAN_THREAD_RT, [] { (void)test_offldmgr_rx_mgmt(held.data(), (uint32_t)held.size(), 2437, 50); });
  }
  // One scan of the offload: the frames heard while it runs, then its end.
  void OneScan(const std::vector<std::vector<uint8_t>>& frames) {
    ASSERT_TRUE(RunUntil([] { return Inst() && Inst()->state == WLAN_11D_ST_SCAN; })) << "the scan never started";
    for (const auto& f : frames) Rx(f);
    ASSERT_TRUE(RunUntil([] { return Inst() && Inst()->state == WLAN_11D_ST_WAIT; })) << "the scan never ended";
  }
  std::vector<std::string> seen;
  std::string initial;
};

// The decision at the end of a scan, from the current country and the
// access points heard. With current "US" (or "00") a country needs more
// than two access points, and "US" heard anywhere wins; with another
// current country the most votes win, and nothing heard gives the initial
// country.
TEST_F(D11, DecisionAtTheEndOfAScan) {
  struct Ap {
    uint16_t bss;
    const char* country;
  };
  const struct {
    const char* name;
    const char* current;
    std::vector<Ap> heard;
    std::vector<std::string> want;  // "initial": the start-up country
  } cases[] = {
      {"UsTwoDeIsNotEnough", "US", {{1, "DE "}, {2, "DE "}}, {}},
      {"UsThreeDe", "US", {{1, "DE "}, {2, "DE "}, {3, "DE "}}, {"DE"}},
      {"ZeroZeroThreeDe", "00", {{1, "DE "}, {2, "DE "}, {3, "DE "}}, {"DE"}},
      {"SameApTwiceCountsOnce", "US", {{1, "DE "}, {2, "DE "}, {2, "DE "}}, {}},
      {"UsHeardWins", "00", {{1, "DE "}, {2, "DE "}, {3, "DE "}, {4, kUsNul}}, {"US"}},
      {"UsNothingHeard", "US", {}, {}},
      {"FrNothingHeardGivesInitial", "FR", {}, {"initial"}},
      {"FrOneDe", "FR", {{1, "DE "}}, {"DE"}},
      {"FrTieGoesToTheFirst", "FR", {{1, "IT "}, {2, "DE "}, {3, "DE "}, {4, "IT "}}, {"IT"}},
      {"FrHeardItself", "FR", {{1, "FR "}}, {}},
      {"UnknownCountryNotCounted", "US", {{1, "QQ "}, {2, "QQ "}, {3, "QQ "}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Country(c.current);
    Cmd(build_11d_scan_start(kSta, 60000));
    ASSERT_NE(nullptr, Inst());
    std::vector<std::vector<uint8_t>> frames;
    for (const Ap& a : c.heard) frames.push_back(Beacon(a.bss, a.country));
    OneScan(frames);
    std::vector<std::string> want = c.want;
    for (std::string& w : want)
      if (w == "initial") w = initial;
    EXPECT_EQ(want, NewCountries());
    Cmd(build_11d_scan_stop(kSta));
    EXPECT_EQ(nullptr, Inst());
  }
  ExpectClean();
}

// A Country element "us" with a third byte 0 counts as "US "; probe
// responses count like beacons; elements of 5 bytes or less, other
// subtypes and frames heard outside a scan are not counted. The lists
// hold 50 access points and 25 countries.
TEST_F(D11, WhatCountsAndTheListLimits) {
  Country("FR");
  Cmd(build_11d_scan_start(kSta, 60000));
  ASSERT_TRUE(RunUntil([] { return Inst()->state == WLAN_11D_ST_SCAN; }));
  Rx(Beacon(1, kUsNul));
  Rx(Beacon(2, kUsNul, 0x50));
  Rx(Beacon(3, "US ", 0x80, 5));
  Rx(Beacon(4, "US ", 0x40));  // a probe request
  Rx(Beacon(5, nullptr));
  ASSERT_EQ(1u, Ctx()->flags & 0xff);
  EXPECT_EQ(0, std::memcmp("US ", Ctx()->countries[0].code, 3));
  EXPECT_EQ(2u, Ctx()->countries[0].votes);
  EXPECT_EQ(2u, Ctx()->flags >> 16 & 0xff) << "BSSIDs counted";

  // 24 more countries fill the list; the 26th is refused, though its
  // access point is counted.
  static const char* const more[] = {"DE ", "GB ", "IT ", "ES ", "NL ", "BE ", "AT ", "CH ", "SE ", "NO ", "DK ", "FI ",
                                     "PL ", "CZ ", "PT ", "IE ", "GR ", "HU ", "RO ", "BG ", "SK ", "SI ", "HR ", "LU ",
                                     "EE "};
  uint16_t bss = 10;
  for (const char* m : more) Rx(Beacon(bss++, m));
  EXPECT_EQ(25u, Ctx()->flags & 0xff);
  EXPECT_EQ(27u, Ctx()->flags >> 16 & 0xff);
  // BSSIDs up to 50; the 51st access point is ignored.
  while ((Ctx()->flags >> 16 & 0xff) < 50) Rx(Beacon(bss++, "DE "));
  const uint8_t de_votes = Ctx()->countries[1].votes;
  Rx(Beacon(bss++, "DE "));
  EXPECT_EQ(50u, Ctx()->flags >> 16 & 0xff);
  EXPECT_EQ(de_votes, Ctx()->countries[1].votes);
  ASSERT_TRUE(RunUntil([] { return Inst()->state == WLAN_11D_ST_WAIT; }));
  EXPECT_EQ((std::vector<std::string>{"DE"}), NewCountries());
  // Outside a scan nothing counts; the next period clears the lists.
  Rx(Beacon(200, "IT "));
  EXPECT_EQ(50u, Ctx()->flags >> 16 & 0xff);
  ExpectClean();
}

// Asleep, the host is told of a new country only when it enabled wake
// event 34: it is woken with reason 47 and gets the event; otherwise
// nothing is sent, and a later scan reports it once allowed.
TEST_F(D11, SleepingHostIsWokenOnlyWhenItAllowsIt) {
  Country("US");
  ASSERT_NO_FATAL_FAILURE(Suspend());
  Cmd(build_11d_scan_start(kSta, 60000));
  const std::vector<std::vector<uint8_t>> three = {Beacon(1, "DE "), Beacon(2, "DE "), Beacon(3, "DE ")};
  OneScan(three);
  EXPECT_TRUE(NewCountries().empty());
  EXPECT_EQ(0xffffffffu, WakeReason()) << "not woken";
  Cmd(build_wow_wake_events(kSta, 1, {0, 1u << (34 - 32), 0, 0}));  // wake event 34
  ASSERT_TRUE(RunUntil([] { return Inst()->state == WLAN_11D_ST_SCAN; }, 61000)) << "the next period's scan";
  for (const auto& f : three) Rx(f);
  ASSERT_TRUE(RunUntil([] { return Inst()->state == WLAN_11D_ST_WAIT; }));
  EXPECT_EQ(47u, WakeReason());
  EXPECT_EQ(2u, wlan_wow_get_state(g_wlan_dev)) << "woken";
  Resume();
  EXPECT_EQ((std::vector<std::string>{"DE"}), NewCountries()) << "the event kept for the resume";
  ExpectClean();
}

// The request: requester 30, priority 2, active and passive dwell 40 and
// 110 ms, repeat probes every 20 ms, at most 30 s, flags 0x2e, dwell mode
// 4, every channel. Every period takes the request back and queues a fresh
// one (a new scan id).
TEST_F(D11, EachPeriodQueuesAFreshScan) {
  Cmd(build_11d_scan_start(kSta, 2000));
  ASSERT_NE(nullptr, Inst());
  EXPECT_TRUE(Inst()->flags & WLAN_11D_F_QUEUED);
  const uint32_t first = Inst()->scan_id;
  const wlan_scan_sch_entry* e = Sch()->running;
  for (e = e && e->scan_id == first ? e : Sch()->head; e && e->scan_id != first;) e = e->next;
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(30u, e->requester);
  EXPECT_EQ(2u, e->priority);
  EXPECT_EQ(kSta, e->req.vdev_id);
  EXPECT_EQ(40u, e->req.dwell_active);
  EXPECT_EQ(110u, e->req.dwell_passive);
  EXPECT_EQ(20u, e->req.repeat_probe);
  EXPECT_EQ(30000u, e->req.max_scan_time);
  EXPECT_EQ(0x2eu, e->req.flags & 0xff);
  EXPECT_EQ(4u, e->req.dwell_mode);
  EXPECT_EQ(0u, e->req.num_ssids);
  ASSERT_TRUE(RunUntil([] { return Inst()->state == WLAN_11D_ST_WAIT && !(Inst()->flags & WLAN_11D_F_QUEUED); }));
  ASSERT_TRUE(RunUntil([&] { return Inst()->scan_id != first; }, 2100));
  EXPECT_TRUE(Inst()->flags & WLAN_11D_F_QUEUED);
  ExpectClean();
}

// A start is refused while an access point is up, for a missing vdev and
// for a vdev that refuses scans; a second start (any vdev) keeps the
// running instance; a stop for a vdev without the offload changes
// nothing; the vdev going down or being deleted stops it.
TEST_F(D11, StartRefusalsAndStops) {
  Cmd(build_vdev_create(kAp, kVdevAp, 0, kApMac));
  VdevStart s;
  s.chan.mhz = s.chan.band_center1 = 2412;
  Cmd(build_vdev_start(kAp, s));
  const uint8_t bssid[6] = {0x02, 0x5e, 0, 0, 0, 2};
  Cmd(build_vdev_up(kAp, 0, bssid));
  ASSERT_TRUE(vdev(kAp)->state_flags & WLAN_VDEV_ST_UP);
  Cmd(build_11d_scan_start(kSta, 60000));
  EXPECT_EQ(nullptr, Inst()) << "an access point is up";
  Cmd(build_vdev_down(kAp));
  Cmd(build_11d_scan_start(7, 60000));
  EXPECT_EQ(nullptr, Inst()) << "no vdev 7";
  vdev(kSta)->scan_flags |= WLAN_VDEV_SCAN_REFUSE;
  Cmd(build_11d_scan_start(kSta, 60000));
  EXPECT_EQ(nullptr, Inst()) << "the vdev refuses scans";
  vdev(kSta)->scan_flags &= (uint8_t)~WLAN_VDEV_SCAN_REFUSE;

  Cmd(build_11d_scan_start(kSta, 60000));
  ASSERT_NE(nullptr, Inst());
  wlan_11d_scan_vdev* inst = Inst();
  const uint32_t id = inst->scan_id;
  Cmd(build_11d_scan_start(kSta, 1000));
  Cmd(build_11d_scan_start(kAp, 1000));
  EXPECT_EQ(inst, Inst());
  EXPECT_EQ(kSta, Inst()->vdev_id);
  EXPECT_EQ(60000u, Inst()->period_ms);
  EXPECT_EQ(id, Inst()->scan_id);
  Cmd(build_11d_scan_stop(kAp));
  EXPECT_EQ(inst, Inst()) << "not the offload's vdev";
  Cmd(build_11d_scan_stop(kSta));
  EXPECT_EQ(nullptr, Inst());
  EXPECT_EQ(0u, wlan_scan_sch_get_num_requests(Sch())) << "its request is taken back";

  // Down and delete notifications of the offload's vdev stop it.
  Cmd(build_vdev_start(kSta, s));
  Cmd(build_11d_scan_start(kSta, 60000));
  ASSERT_NE(nullptr, Inst());
  Cmd(build_vdev_stop(kSta));
  EXPECT_EQ(nullptr, Inst()) << "stopped with its vdev";
  Cmd(build_11d_scan_start(kSta, 60000));
  ASSERT_NE(nullptr, Inst());
  Cmd(build_vdev_delete(kSta));
  EXPECT_EQ(nullptr, Inst()) << "deleted with its vdev";
  ExpectClean();
}

}  // namespace
}  // namespace e2e
