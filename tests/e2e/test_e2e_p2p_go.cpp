// A P2P group owner driven from the host end: the host's notice of absence
// and opportunistic power save as the NoA event (0xd002) reports them, the
// refusals, and the group owner's traffic paused inside each absence.
#include <cstring>
#include <vector>

#include "core/sim_intr.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_mac.h"
#include "ieee80211/ieee80211_frame.h"
#include "hw/sim_mac_reset.h"
#include "os/cmnos_time.h"
#include "os/module_id_map.h"
#include "tests/support/local_air.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_bcn.h"
#include "wmi/wmi_host_p2p.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using namespace wmi_host;
namespace mac = sim::hw::mac;

constexpr uint32_t kGo = 0, kAp = 1, kIntervalUs = 100 * 1024, kPauseModule = 27;

class P2pGo : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 4);
    opt.init.cfg.set(kCfgBeaconOffloadVdevs, 2);
    ASSERT_TRUE(StartWmi(opt));
    mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  }
  void TearDown() override {
    mac::set_irq_handler(nullptr);
    E2EWmi::TearDown();
  }
  static void Mac(uint32_t id, uint8_t out[6]) {
    const uint8_t m[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, (uint8_t)(0x40 + id)};
    std::memcpy(out, m, 6);
  }
  // An access point of `subtype` up on 2412 MHz, its beacons from a template.
  void Up(uint32_t id, uint32_t subtype) {
    uint8_t m[6];
    Mac(id, m);
    Cmd(build_vdev_create(id, kVdevAp, subtype, m));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 2412;
    Cmd(build_vdev_start(id, s));
    Cmd(build_vdev_up(id, 0, m));
    ASSERT_TRUE(vdev(id)->state_flags & WLAN_VDEV_ST_UP);
    TmplSpec spec;
    Mac(id, spec.bssid);
    BcnTmpl t;
    t.vdev = id;
    t.frame = make_tmpl(spec, &t.tim_offset);
    Cmd(build_bcn_tmpl(t));
    Cmd(build_bcn_offload_ctrl(id, 1));
  }
  void Advance(uint32_t us) {
    sim::clock_advance_us(us);
    mac::time_poll();
    ASSERT_TRUE(sim::wait_idle());
  }
  // A P2P command; the events it brought are kept for Noa().
  void P2p(const std::vector<uint8_t>& cmd) {
    for (auto& e : Cmd(cmd)) kept.push_back(e);
  }
  // The NoA events heard since the last call.
  std::vector<NoaEvent> Noa() {
    wmi->pump();
    for (auto& e : wmi->take_events()) kept.push_back(e);
    std::vector<NoaEvent> out;
    for (const auto& e : kept)
      if (auto n = parse_p2p_noa_event(e)) out.push_back(*n);
    kept.clear();
    return out;
  }
  std::vector<Event> kept;
  // The group owner's last beacon on the air after one more beacon interval,
  // decoded (the air log is kept whole for the test's capture).
  ieee80211::Frame NextBeacon(uint32_t id) {
    Advance(kIntervalUs);
    uint8_t m[6];
    Mac(id, m);
    const std::vector<local_air::Sent> all = local_air::on_air();
    for (size_t i = all.size(); i-- > 0;) {
      const auto& b = all[i].bytes;
      if (b.size() < 24 || b[0] != 0x80 || std::memcmp(b.data() + 10, m, 6)) continue;
      std::string err;
      auto f = ieee80211::decode(b, &err);
      if (!f) ADD_FAILURE() << "beacon not decoded: " << err;
      return f ? *f : ieee80211::Frame{};
    }
    ADD_FAILURE() << "no beacon of vdev " << id << " on the air";
    return {};
  }
  static bool Paused(uint32_t id) { return vdev(id)->pause_bitmap & (1u << module_id_to_pause_id(kPauseModule)); }
  static uint32_t Tsf32(uint32_t id) { return wal_vdev_get_tsf32(vdev(id)->wal); }
};

// A continuous absence of 30 ms one beacon interval apart, 10 ms after the
// TBTT: the NoA event reports it once with its start in the group owner's
// TSF, and the group owner's traffic is paused inside each absence only.
// The host's clear is reported too (the beacons' attribute must go).
TEST_F(P2pGo, HostNoaReportedOnceAndPausesInsideAbsences) {
  Up(kGo, WLAN_VDEV_SUBTYPE_P2P_GO);
  Noa();
  const uint64_t tbtt = vdev(kGo)->wal->next_tbtt;
  P2p(build_p2p_set_noa(kGo, 1, {{255, 30000, kIntervalUs, 10000}}));
  const uint32_t now = cmnos_get_time_us(), tsf = Tsf32(kGo);
  auto ev = Noa();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(kGo, ev[0].vdev);
  EXPECT_TRUE(ev[0].noa.new_noa);
  EXPECT_FALSE(ev[0].noa.opp_ps);
  ASSERT_EQ(1u, ev[0].noa.desc.size());
  EXPECT_EQ(255u, ev[0].noa.desc[0].count);
  EXPECT_EQ(30000u, ev[0].noa.desc[0].duration);
  EXPECT_EQ(kIntervalUs, ev[0].noa.desc[0].interval);
  if (tbtt > tsf) {
    EXPECT_EQ((uint32_t)tbtt + 10000u, ev[0].noa.desc[0].start_tsf);
  }
  // The first absence in local time, from the TSF the event gives.
  const uint32_t start = now + (ev[0].noa.desc[0].start_tsf - tsf);
  uint32_t inside = 0, inside_paused = 0, outside_paused = 0;
  for (uint32_t t = now; (int32_t)(t - (start + 3 * kIntervalUs)) < 0; t += 1000) {
    Advance(1000);
    const uint32_t at = cmnos_get_time_us();
    if ((int32_t)(at - start) < 0) continue;
    const uint32_t phase = (at - start) % kIntervalUs;
    if (phase >= 1000 && phase < 29000) {
      ++inside;
      inside_paused += Paused(kGo);
    } else if (phase > 31000) {
      outside_paused += Paused(kGo);
    }
  }
  EXPECT_GT(inside, 50u);
  EXPECT_EQ(inside, inside_paused);
  EXPECT_EQ(0u, outside_paused);
  EXPECT_TRUE(Noa().empty()) << "the change is reported once";
  // Cleared by the host: reported with no descriptor, the traffic free.
  P2p(build_p2p_set_noa(kGo, 0, {}));
  Advance(1000);
  ev = Noa();
  ASSERT_EQ(1u, ev.size());
  EXPECT_TRUE(ev[0].noa.new_noa);
  EXPECT_TRUE(ev[0].noa.desc.empty());
  EXPECT_FALSE(Paused(kGo));
  ExpectClean();
}

// What the host's descriptors become: only the first is stored (one host
// slot); count 1 takes its duration as interval; interval 0 becomes the
// beacon interval; a duration above the interval is cut to it; duration 0
// of a one-shot is refused; the count word is bounded by the array sent.
TEST_F(P2pGo, HostDescriptorsAsStored) {
  Up(kGo, WLAN_VDEV_SUBTYPE_P2P_GO);
  Noa();
  const struct {
    const char* name;
    std::vector<HostNoaDesc> d;
    uint32_t claimed;
    bool reported;
    uint32_t count, duration, interval;
  } rows[] = {
      {"two descriptors", {{255, 20000, 51200, 0}, {1, 5000, 0, 0}}, ~0u, true, 255, 20000, 51200},
      {"one-shot", {{1, 25000, 999, 0}}, ~0u, true, 1, 25000, 25000},
      {"interval 0", {{4, 20000, 0, 0}}, ~0u, true, 4, 20000, kIntervalUs},
      {"duration above the interval", {{255, 60000, 50000, 0}}, ~0u, true, 255, 50000, 50000},
      {"one-shot of duration 0", {{1, 0, 0, 0}}, ~0u, false, 0, 0, 0},
      {"count word beyond the array", {{255, 10000, 51200, 0}}, 5, true, 255, 10000, 51200},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    P2p(build_p2p_set_noa(kGo, 1, r.d, r.claimed));
    const auto ev = Noa();
    ASSERT_EQ(r.reported ? 1u : 0u, ev.size());
    if (r.reported) {
      ASSERT_EQ(1u, ev[0].noa.desc.size());
      EXPECT_EQ(r.count, ev[0].noa.desc[0].count);
      EXPECT_EQ(r.duration, ev[0].noa.desc[0].duration);
      EXPECT_EQ(r.interval, ev[0].noa.desc[0].interval);
    }
    P2p(build_p2p_set_noa(kGo, 0, {}));
    Noa();
  }
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

// Opportunistic power save: accepted for 9 < CTWindow < the beacon interval
// (100 TU), reported with its CTWindow; refused otherwise, and for a vdev
// that is not a group owner.
TEST_F(P2pGo, OppPsCtWindowBounds) {
  Up(kGo, WLAN_VDEV_SUBTYPE_P2P_GO);
  Up(kAp, 0);
  Noa();
  const struct {
    uint32_t vdev, enable, ctwindow;
    bool reported;
    bool opp_ps;
  } rows[] = {
      {kGo, 1, 9, false, false},   {kGo, 1, 10, true, true},   {kGo, 1, 100, false, false},
      {kGo, 1, 99, true, true},    {kGo, 1, 99, false, false},  // no change
      {kGo, 0, 0, true, false},    {kAp, 1, 20, false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "vdev " << r.vdev << " CTWindow " << r.ctwindow << " enable " << r.enable);
    P2p(build_p2p_set_oppps(r.vdev, r.enable, r.ctwindow));
    const auto ev = Noa();
    ASSERT_EQ(r.reported ? 1u : 0u, ev.size());
    if (!r.reported) continue;
    EXPECT_EQ(r.opp_ps, ev[0].noa.opp_ps);
    EXPECT_EQ(r.opp_ps ? r.ctwindow : 0u, ev[0].noa.ctwindow);
    EXPECT_TRUE(ev[0].noa.desc.empty());
  }
  // A host NoA with a periodic descriptor bars opportunistic power save.
  P2p(build_p2p_set_noa(kGo, 1, {{255, 20000, 51200, 0}}));
  Noa();
  P2p(build_p2p_set_oppps(kGo, 1, 20));
  EXPECT_TRUE(Noa().empty());
  ExpectClean();
}

// The group owner's beacons carry the host's P2P element and, while it
// announces absences, a Notice-of-Absence attribute at the element's end:
// the host's continuous absence (count 255, 30 ms every beacon interval)
// with its start in the group owner's TSF as the NoA event gave it, then
// opportunistic power save with its CTWindow and no descriptor, then
// nothing once both are off.
TEST_F(P2pGo, BeaconsCarryTheNoaAttribute) {
  Up(kGo, WLAN_VDEV_SUBTYPE_P2P_GO);
  // A P2P element with a P2P Capability attribute (id 2, 2 bytes).
  const std::vector<uint8_t> capability = {0x02, 0x02, 0x00, 0x21, 0x00};
  std::vector<uint8_t> ie = {0xdd, 9, 0x50, 0x6f, 0x9a, 0x09};
  ie.insert(ie.end(), capability.begin(), capability.end());
  Cmd(build_p2p_go_bcn_ie(kGo, ie));
  Noa();
  auto f = NextBeacon(kGo);
  EXPECT_EQ(capability, ieee80211::p2p_attributes(f));
  EXPECT_FALSE(ieee80211::parse_p2p_noa(f));

  P2p(build_p2p_set_noa(kGo, 1, {{255, 30000, kIntervalUs, 10000}}));
  auto ev = Noa();
  ASSERT_EQ(1u, ev.size());
  ASSERT_EQ(1u, ev[0].noa.desc.size());
  const uint32_t start = ev[0].noa.desc[0].start_tsf;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(testing::Message() << "beacon " << i);
    f = NextBeacon(kGo);
    const std::vector<uint8_t> attrs = ieee80211::p2p_attributes(f);
    ASSERT_EQ(capability.size() + 3 + 2 + 13, attrs.size()) << "the capability, then the NoA attribute";
    EXPECT_TRUE(std::equal(capability.begin(), capability.end(), attrs.begin()));
    const auto noa = ieee80211::parse_p2p_noa(f);
    ASSERT_TRUE(noa);
    EXPECT_EQ(ev[0].noa.index, noa->index);
    EXPECT_FALSE(noa->opp_ps);
    EXPECT_EQ(0u, noa->ctwindow);
    ASSERT_EQ(1u, noa->desc.size());
    EXPECT_EQ(255u, noa->desc[0].count);
    EXPECT_EQ(30000u, noa->desc[0].duration);
    EXPECT_EQ(kIntervalUs, noa->desc[0].interval);
    // The announced start is the first absence or a later one of the series.
    EXPECT_EQ(0u, (noa->desc[0].start - start) % kIntervalUs) << noa->desc[0].start << " vs " << start;
    EXPECT_LT((int32_t)(noa->desc[0].start - Tsf32(kGo)), (int32_t)(2 * kIntervalUs));
  }

  P2p(build_p2p_set_noa(kGo, 0, {}));
  P2p(build_p2p_set_oppps(kGo, 1, 20));
  ev = Noa();
  ASSERT_FALSE(ev.empty());
  f = NextBeacon(kGo);
  auto noa = ieee80211::parse_p2p_noa(f);
  ASSERT_TRUE(noa);
  EXPECT_EQ(ev.back().noa.index, noa->index);
  EXPECT_TRUE(noa->opp_ps);
  EXPECT_EQ(20u, noa->ctwindow);
  EXPECT_TRUE(noa->desc.empty());

  P2p(build_p2p_set_oppps(kGo, 0, 0));
  f = NextBeacon(kGo);
  EXPECT_FALSE(ieee80211::parse_p2p_noa(f));
  EXPECT_EQ(capability, ieee80211::p2p_attributes(f));
  ExpectClean();
}

}  // namespace
}  // namespace e2e
