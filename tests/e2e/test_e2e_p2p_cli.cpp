// A P2P client tracking its group owner's absences: the GO's beacons carry
// a Notice-of-Absence attribute; the client's traffic is paused in each
// absence and free outside it, aggregates fit the GO's presence windows,
// long one-shot absences switch beacon-miss detection off, and the GO is
// present again once its attribute goes or its descriptors run out.
#include <cstring>
#include <vector>

#include "core/sim_intr.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_reset.h"
#include "ieee80211/air_peer.h"
#include "os/cmnos_time.h"
#include "os/module_id_map.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_vdev.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_bmiss.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/offload/p2p/p2p_main.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using namespace wmi_host;
namespace mac = sim::hw::mac;

constexpr uint32_t kCli = 0, kBiUs = 100 * 1024, kPauseModule = 27;
constexpr uint8_t kSelf[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x51};
constexpr host::air::Addr kGoAddr = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x60};

struct Desc {
  uint8_t count;
  uint32_t duration, interval, start;  // start: GO TSF
};

// The GO's beacon with a P2P element holding a NoA attribute (index, the
// CTWindow/OppPS byte and the descriptors), or none when `noa` is false.
std::vector<uint8_t> GoBeacon(bool noa, uint8_t index = 0, uint8_t ctw = 0, const std::vector<Desc>& d = {}) {
  std::vector<uint8_t> f = host::air::beacon(kGoAddr, 0, 1, false);
  std::vector<uint8_t> attrs = {0x02, 0x02, 0x00, 0x21, 0x00};  // P2P capability
  if (noa) {
    const uint16_t len = (uint16_t)(2 + 13 * d.size());
    attrs.insert(attrs.end(), {12, (uint8_t)len, (uint8_t)(len >> 8), index, ctw});
    for (const Desc& x : d) {
      attrs.push_back(x.count);
      for (uint32_t w : {x.duration, x.interval, x.start})
        for (int i = 0; i < 4; ++i) attrs.push_back((uint8_t)(w >> (8 * i)));
    }
  }
  f.insert(f.end(), {0xdd, (uint8_t)(4 + attrs.size()), 0x50, 0x6f, 0x9a, 0x09});
  f.insert(f.end(), attrs.begin(), attrs.end());
  return f;
}

class P2pCli : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 4);
    opt.init.cfg.set(kCfgBmissVdevs, 2);
    ASSERT_TRUE(StartWmi(opt));
    mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
    Cmd(build_vdev_create(kCli, kVdevSta, WLAN_VDEV_SUBTYPE_P2P_CLI, kSelf));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 2412;
    Cmd(build_vdev_start(kCli, s));
    RunOn(WLAN_THREAD_RT, [] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(kCli), kGoAddr.data(), WLAN_PEER_TYPE_BSS)); });
    Cmd(build_vdev_up(kCli, 1, kGoAddr.data()));
    ASSERT_TRUE(vdev(kCli)->state_flags & WLAN_VDEV_ST_UP);
    ASSERT_NE(nullptr, ctx());
    RunOn(WLAN_THREAD_RT, [this] { p2p_register_event_handler(ctx(), Heard, this); });
  }
  void TearDown() override {
    mac::set_irq_handler(nullptr);
    E2EWmi::TearDown();
  }
  static p2p_vdev_ctx* ctx() { return p2p_get_vdev_ctx(vdev(kCli)); }
  static void Heard(wlan_vdev*, const p2p_event* e, void* arg) { static_cast<P2pCli*>(arg)->events.push_back(*e); }
  // The GO's frame as the offload manager hands it to management client 5.
  static void Rx(std::vector<uint8_t> f) {
    RunOn(WLAN_THREAD_RT, [&] {
      wlan_peer* p = wlan_vdev_find_peer(vdev(kCli), kGoAddr.data());
      ASSERT_NE(nullptr, p);
      offldmgr_mgmt_buf b = {f.data(), (uint32_t)f.size(), 2412, 0, 0, 0};
      EXPECT_EQ(0u, p2p_parse_noa(nullptr, p->wal, &b));
    });
  }
  static void Advance(uint32_t us) {
    sim::clock_advance_us(us);
    mac::time_poll();
    ASSERT_TRUE(sim::wait_idle());
  }
  static bool Paused() { return vdev(kCli)->pause_bitmap & (1u << module_id_to_pause_id(kPauseModule)); }
  static uint32_t Tsf32() { return wal_vdev_get_tsf32(vdev(kCli)->wal); }
  static uint32_t AggrLimit() { return vdev(kCli)->wal->rc.aggr_dur_us; }
  std::vector<uint32_t> Shortest() {
    std::vector<uint32_t> out;
    for (const auto& e : events)
      if (e.type == P2P_EVT_SHORTEST_PRESENCE) out.push_back(e.value);
    return out;
  }
  std::vector<p2p_event> events;
};

// A continuous absence of 30 ms each beacon interval, 20 ms from now in the
// GO's TSF: the client is paused throughout each absence and never outside;
// the same index again changes nothing; a beacon without the attribute
// makes the GO present and frees the traffic.
TEST_F(P2pCli, PausedInEachAbsenceOfTheGo) {
  const uint32_t now = cmnos_get_time_us(), start_tsf = Tsf32() + 20000;
  Rx(GoBeacon(true, 1, 0, {{255, 30000, kBiUs, start_tsf}}));
  const uint32_t start = now + 20000;
  EXPECT_FALSE(Paused());
  uint32_t inside = 0, inside_paused = 0, outside_paused = 0, absent_events = 0;
  for (uint32_t t = now; (int32_t)(t - (start + 3 * kBiUs - 2000)) < 0; t += 1000) {
    Advance(1000);
    const uint32_t at = cmnos_get_time_us();
    if ((int32_t)(at - start) < 0) {
      outside_paused += Paused();
      continue;
    }
    const uint32_t phase = (at - start) % kBiUs;
    if (phase >= 1000 && phase < 29000) {
      ++inside;
      inside_paused += Paused();
    } else if (phase > 31000 && phase < kBiUs - 1000) {
      outside_paused += Paused();
    }
    if (phase == 15000) Rx(GoBeacon(true, 1, 0, {{255, 10000, kBiUs, start_tsf}}));  // same index: ignored
    if (phase == 60000) {
      // Present: the next-wake provider gives the time to the next absence.
      int32_t left = -1;
      RunOn(WLAN_THREAD_RT, [&] { left = tbd_dispatch(wlan_vdev_find_peer(vdev(kCli), kGoAddr.data())->wal, 255); });
      EXPECT_EQ((int32_t)(kBiUs - 60000), left);
    }
  }
  for (const auto& e : events) absent_events += e.type == P2P_EVT_GO_ABSENT;
  EXPECT_GT(inside, 60u);
  EXPECT_EQ(inside, inside_paused);
  EXPECT_EQ(0u, outside_paused);
  EXPECT_EQ(3u, absent_events);
  EXPECT_EQ(30000u, ctx()->noa_attr.desc[0].duration) << "the repeated index was taken";
  // Into the next absence, then the attribute goes: present at once.
  Advance((start + 3 * kBiUs + 5000) - cmnos_get_time_us());
  EXPECT_TRUE(Paused());
  events.clear();
  Rx(GoBeacon(false));
  EXPECT_FALSE(Paused());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(P2P_EVT_GO_PRESENT, events[0].type);
  Advance(kBiUs);
  EXPECT_FALSE(Paused());
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

// What the attribute's descriptors and opportunistic power save become: an
// invalid descriptor (count 2, 60 ms every 50 ms; a span beyond 2^31 us) is
// dropped and the others packed in order; the aggregate limit follows the shortest presence (5000
// gives 2000, 20000 gives 4000); a CTWindow of 10 TU makes a CTWindow entry
// (absent from its end to the next TBTT), 9 does not, nor does 10 beside a
// periodic descriptor.
TEST_F(P2pCli, AttributeBecomesTheSchedule) {
  const uint32_t far = Tsf32() + 50 * kBiUs;
  const struct {
    const char* name;
    uint8_t ctw;
    std::vector<Desc> d;
    std::vector<uint8_t> kinds;  // entries, in order
    std::vector<uint32_t> durations, intervals;
    uint32_t shortest, aggr;
  } rows[] = {
      {"invalid dropped, the rest packed", 0, {{2, 60000, 50000, far}, {255, 5000, 10000, far}, {1, 8000, 0, far}},
       {2, 0}, {5000, 8000}, {10000, 8000}, 5000, 2000},
      {"presence 20000", 0, {{255, 20000, 40000, far}}, {2}, {20000}, {40000}, 20000, 4000},
      {"CTWindow 10", 0x80 | 10, {}, {1}, {kBiUs - 10 * 1024}, {kBiUs}, 10240, 4000},
      {"CTWindow 9", 0x80 | 9, {}, {}, {}, {}, 0, 4000},
      // 255 x 0x80808081 is 0x7f in 32 bits: the span is still far too long.
      {"span beyond 2^31 us", 0, {{255, 1000, 0x80808081u, far}}, {}, {}, {}, 0, 4000},
      {"CTWindow 10 beside a periodic", 0x80 | 10, {{255, 5000, 10000, far}}, {2}, {5000}, {10000}, 5000, 2000},
  };
  uint8_t index = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    events.clear();
    Rx(GoBeacon(true, ++index, r.ctw, r.d));
    const p2p_cli_schedule& s = ctx()->cli_sched;
    ASSERT_EQ(r.kinds.size(), s.count);
    for (size_t i = 0; i < r.kinds.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "entry " << i);
      EXPECT_EQ(r.kinds[i], s.entries[i].kind);
      EXPECT_EQ(r.durations[i], s.entries[i].duration);
      EXPECT_EQ(r.intervals[i], s.entries[i].interval);
    }
    if (r.shortest) {
      const auto sh = Shortest();
      ASSERT_FALSE(sh.empty());
      if (r.kinds[0] != 1) {
        EXPECT_EQ(r.shortest, sh[0]);
      }
    }
    EXPECT_EQ(r.aggr, AggrLimit());
  }
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

// A one-shot absence longer than a beacon interval switches beacon-miss
// detection off (module 4) until the GO is back; a descriptor of two periods
// runs out, after which the schedule is dropped and the GO present.
TEST_F(P2pCli, LongOneShotAndExpiry) {
  const uint32_t bit = 1u << 4;
  ASSERT_NE(nullptr, vdev(kCli)->bmiss);
  Rx(GoBeacon(true, 1, 0, {{1, 150000, 0, Tsf32() + 10000}}));
  Advance(20000);
  EXPECT_TRUE(Paused());
  EXPECT_TRUE(vdev(kCli)->bmiss->disable_bitmap & bit);
  Advance(150000);
  EXPECT_FALSE(Paused());
  EXPECT_FALSE(vdev(kCli)->bmiss->disable_bitmap & bit);

  Rx(GoBeacon(true, 2, 0, {{2, 20000, 50000, Tsf32() + 10000}}));
  uint32_t paused_ms = 0;
  for (int i = 0; i < 200; ++i) {
    Advance(1000);
    paused_ms += Paused();
  }
  EXPECT_NEAR(40, (int)paused_ms, 2) << "two absences of 20 ms";
  EXPECT_EQ(0u, ctx()->cli_sched.count) << "dropped once both periods ran out";
  EXPECT_EQ(1u, ctx()->cli_sched.go_state);
  EXPECT_EQ(4000u, AggrLimit());
  ExpectClean();
}

}  // namespace
}  // namespace e2e
