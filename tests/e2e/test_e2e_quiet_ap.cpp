// Quiet periods of an access point driven from the host end: the offload
// unit-test command schedules one, the beacons announce it with a Quiet
// element counting down, then the MAC goes quiet and the vdev is held for
// the period's duration; the start time against the next TBTT, the limits,
// a second request cancelling the first and a vdev that goes down while
// quiet. The station's unit-test schedule is checked beside them.
#include <cstring>
#include <vector>

#include "core/sim_intr.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_reset.h"
#include "os/cmnos_time.h"
#include "os/module_id_map.h"
#include "tests/support/local_air.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_vdev.h"
#include "whal/whal_main.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/wlan_quiet_ie_ap.h"
#include "wlan/offload/wlan_quiet_ie_sta.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_bcn.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using namespace wmi_host;
namespace mac = sim::hw::mac;

constexpr uint32_t kBiUs = 100 * 1024;
constexpr uint32_t kMacQuietReg = 0x16048, kMacQuietBit = 0x20;
constexpr uint32_t kUtModule = 18;

std::vector<uint32_t> g_codes;
void Notify(wlan_vdev*, uint32_t code) { g_codes.push_back(code); }

class QuietAp : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 4);
    opt.init.cfg.set(kCfgBeaconOffloadVdevs, 1);
    ASSERT_TRUE(StartWmi(opt));
    mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
    g_codes.clear();
  }
  void TearDown() override {
    mac::set_irq_handler(nullptr);
    E2EWmi::TearDown();
  }
  static void Mac(uint32_t id, uint8_t out[6]) {
    const uint8_t m[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, (uint8_t)(0x40 + id)};
    std::memcpy(out, m, 6);
  }
  // An access point up on 2412 MHz, beaconing from the host's template.
  void Ap(uint32_t id) {
    uint8_t m[6];
    Mac(id, m);
    Cmd(build_vdev_create(id, kVdevAp, 0, m));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 2412;
    Cmd(build_vdev_start(id, s));
    Cmd(build_vdev_up(id, 0, m));
    ASSERT_TRUE(vdev(id)->state_flags & WLAN_VDEV_ST_UP);
    TmplSpec spec;
    std::memcpy(spec.bssid, m, 6);
    BcnTmpl t;
    t.vdev = id;
    t.frame = make_tmpl(spec, &t.tim_offset);
    Cmd(build_bcn_tmpl(t));
  }
  void Step(uint32_t us) {
    sim::clock_advance_us(us);
    mac::time_poll();
    ASSERT_TRUE(sim::wait_idle());
  }
  static std::vector<local_air::Sent> Beacons(uint32_t id) {
    uint8_t m[6];
    Mac(id, m);
    std::vector<local_air::Sent> out;
    for (auto& f : local_air::on_air())
      if (f.bytes.size() >= 24 && f.bytes[0] == 0x80 && !std::memcmp(f.bytes.data() + 10, m, 6)) out.push_back(f);
    return out;
  }
  static bool MacQuiet(uint32_t id) {
    const wal_pdev* p = vdev(id)->wal->pdev;
    return sim::hw::peek(sim::hw::win(p->mac_ctx->mac_regs + kMacQuietReg)) & kMacQuietBit;
  }
  static bool Held(uint32_t id) { return vdev(id)->pause_bitmap & (1u << module_id_to_pause_id(17)); }
  static bool QuietFlag(uint32_t id) { return vdev(id)->flags2 & (1u << 20); }
  // The unit-test command of the offload module: sub-command in the top half
  // of the first word.
  void Ut(uint32_t vdev_id, uint32_t sub, std::vector<uint32_t> args) {
    args[0] |= sub << 16;
    Cmd(build_unit_test(vdev_id, kUtModule, 0, args));
  }
};

// Count 2 of 20 ms: the beacons announce it counting 2, 1, 0 with period 0
// and duration 19 TU; the MAC's quiet mode and the vdev's hold (module 17)
// then last the 20 ms, no beacon goes out meanwhile, and afterwards the
// beacons carry no Quiet element. The requester hears "started" and "ended".
TEST_F(QuietAp, BeaconsAnnounceThePeriodThenTheBssIsQuiet) {
  Ap(0);
  Step(kBiUs);
  const size_t first = Beacons(0).size();
  ASSERT_GE(first, 1u);
  Ut(0, 3, {4, 0, 20000, 2});
  const uint32_t ut_started = g_wlan_quiet_ap_ut_codes[2], ut_ended = g_wlan_quiet_ap_ut_codes[3];

  std::vector<uint8_t> counts;
  std::vector<uint16_t> offsets;
  uint64_t quiet_from = 0, quiet_to = 0, t_count0 = 0;
  size_t seen = first, beacons_while_quiet = 0;
  for (uint32_t ms = 0; ms < 5 * 100 && !quiet_to; ++ms) {
    Step(1000);
    const uint64_t now = cmnos_get_time_us64();
    const auto b = Beacons(0);
    for (; seen < b.size(); ++seen) {
      if (quiet_from) ++beacons_while_quiet;
      auto q = beacon_quiet(b[seen].bytes);
      if (!q) continue;
      counts.push_back(q->count);
      offsets.push_back(q->offset);
      EXPECT_EQ(0u, q->period);
      EXPECT_EQ(20000u >> 10, q->duration);
      if (q->count == 0) t_count0 = now;
    }
    const bool quiet = MacQuiet(0);
    if (quiet && !quiet_from) {
      quiet_from = now;
      EXPECT_TRUE(Held(0));
      EXPECT_TRUE(QuietFlag(0));
    }
    if (!quiet && quiet_from) quiet_to = now;
  }
  EXPECT_EQ((std::vector<uint8_t>{2, 1, 0}), counts);
  ASSERT_EQ(3u, offsets.size());
  EXPECT_EQ(offsets[0], offsets[1]);
  EXPECT_EQ(offsets[0], offsets[2]);
  ASSERT_NE(0u, quiet_from);
  ASSERT_NE(0u, quiet_to);
  // The counts run to the lower MAC's next TBTT at the alert, the one after
  // the beacon's own: the period begins `offset` TU after the TBTT that
  // follows the beacon that counted 0 (the beacon leaves a few ms early).
  const uint64_t want = t_count0 + kBiUs + offsets[2] * 1024u;
  EXPECT_NEAR((double)want, (double)quiet_from, 12000.0);
  EXPECT_NEAR(20000.0, (double)(quiet_to - quiet_from), 1000.0);
  EXPECT_EQ(0u, beacons_while_quiet);
  EXPECT_FALSE(Held(0));
  EXPECT_FALSE(QuietFlag(0));
  EXPECT_EQ(ut_started + 1, g_wlan_quiet_ap_ut_codes[2]);
  EXPECT_EQ(ut_ended + 1, g_wlan_quiet_ap_ut_codes[3]);

  const size_t before = Beacons(0).size();
  Step(kBiUs);
  Step(kBiUs);
  const auto b = Beacons(0);
  ASSERT_GT(b.size(), before);
  for (size_t i = before; i < b.size(); ++i) EXPECT_FALSE(beacon_quiet(b[i].bytes)) << i;
  ExpectClean();
}

// The start: now + count beacon intervals + the lead to the next TBTT +
// 10 ms, one interval more when the TBTT is closer than 10 ms. Durations
// above 30 s, counts above 100 and a station are refused; a second request
// cancels the first (code 1).
TEST_F(QuietAp, StartFollowsTheNextTbttAndTheLimitsHold) {
  Ap(0);
  uint8_t sm[6];
  Mac(1, sm);
  Cmd(build_vdev_create(1, kVdevSta, 0, sm));
  struct Case {
    const char* what;
    uint32_t vdev, lead, duration, count;
    int ok;
    uint32_t after;  // start - now, us
  };
  const Case cases[] = {
      {"count 0, TBTT 5 ms away", 0, 5000, 20000, 0, 1, kBiUs + 5000 + 10000},
      {"count 2, TBTT 50 ms away", 0, 50000, 20000, 2, 1, 2 * kBiUs + 50000 + 10000},
      {"count 1, TBTT just under 10 ms", 0, 9999, 20000, 1, 1, 2 * kBiUs + 9999 + 10000},
      {"count 1, TBTT 10 ms away", 0, 10000, 20000, 1, 1, kBiUs + 10000 + 10000},
      {"the longest and the most", 0, 50000, 30000000, 100, 1, 100 * kBiUs + 50000 + 10000},
      {"duration above 30 s", 0, 50000, 30000001, 1, 0, 0},
      {"count above 100", 0, 50000, 20000, 101, 0, 0},
      {"a station", 1, 50000, 20000, 1, 0, 0},
  };
  uint32_t scheduled = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int ok = -1;
    uint32_t start = 0, now = 0;
    g_codes.clear();
    RunOn(WLAN_THREAD_RT, [&] {
      wlan_vdev* v = vdev(c.vdev);
      if (v->wal) v->wal->next_tbtt = (uint64_t)wal_vdev_get_tsf32(v->wal) + c.lead;
      now = cmnos_get_time_us();
      ok = wlan_quiet_ie_schedule_quiet(7, v, c.duration, c.count, &start, Notify);
    });
    EXPECT_EQ(c.ok, ok);
    if (!c.ok) {
      EXPECT_TRUE(g_codes.empty());
      continue;
    }
    EXPECT_NEAR((double)c.after, (double)(start - now), 2.0);
    // Every request after the first cancels the one before it.
    EXPECT_EQ(scheduled ? std::vector<uint32_t>{1} : std::vector<uint32_t>{}, g_codes);
    ++scheduled;
  }
  ExpectClean();
}

// Down while quiet: the MAC leaves quiet mode, the hold goes and the
// requester is told the period was cancelled.
TEST_F(QuietAp, VdevDownEndsTheQuietPeriod) {
  Ap(0);
  Step(kBiUs);
  RunOn(WLAN_THREAD_RT, [&] {
    uint32_t start = 0;
    EXPECT_EQ(1, wlan_quiet_ie_schedule_quiet(7, vdev(0), 50000, 0, &start, Notify));
  });
  for (uint32_t ms = 0; ms < 300 && !MacQuiet(0); ++ms) Step(1000);
  ASSERT_TRUE(MacQuiet(0));
  ASSERT_TRUE(Held(0));
  EXPECT_EQ(std::vector<uint32_t>{2}, g_codes);
  Cmd(build_vdev_down(0));
  EXPECT_FALSE(MacQuiet(0));
  EXPECT_FALSE(Held(0));
  EXPECT_FALSE(QuietFlag(0));
  EXPECT_EQ((std::vector<uint32_t>{2, 1}), g_codes);
  Step(100000);
  EXPECT_EQ((std::vector<uint32_t>{2, 1}), g_codes);
  ExpectClean();
}

// The unit-test forms: sub-command 3 needs 4 in its first word and a vdev
// that exists; sub-command 4 (3 in its first word) sets the command's station
// to start 3 beacon intervals and 9216 us past its TSF.
TEST_F(QuietAp, UnitTestCommandsScheduleBothSides) {
  Ap(0);
  const uint32_t started = g_wlan_quiet_ap_ut_codes[2];
  Ut(0, 3, {3, 0, 20000, 0});   // wrong first word
  Ut(0, 3, {4, 9, 20000, 0});   // no vdev 9
  Ut(0, 3, {4, 40, 20000, 0});  // beyond every vdev id
  Step(2 * kBiUs);
  EXPECT_EQ(started, g_wlan_quiet_ap_ut_codes[2]);
  EXPECT_FALSE(MacQuiet(0));

  uint8_t sm[6];
  Mac(1, sm);
  Cmd(build_vdev_create(1, kVdevSta, 0, sm));
  VdevStart s;
  s.chan.mhz = s.chan.band_center1 = 2412;
  Cmd(build_vdev_start(1, s));
  uint32_t tsf = 0;
  RunOn(WLAN_THREAD_RT, [&] { tsf = wal_vdev_get_tsf32(vdev(1)->wal); });
  Ut(1, 4, {3, 3000, 50000});
  const wlan_quiet_ie_sta_ctx* c = wlan_quiet_ie_sta_ctx_of(vdev(1));
  ASSERT_NE(nullptr, c);
  EXPECT_TRUE(c->flags & 1);
  EXPECT_EQ(3000u, c->duration);
  EXPECT_EQ(50000u, c->period);
  EXPECT_NEAR((double)(tsf + 3 * kBiUs + 9216), (double)c->next_start, 2000.0);
  Ut(1, 4, {2, 3000, 50000});  // wrong first word: the schedule stays
  EXPECT_EQ(50000u, c->period);
  ExpectClean();
}

}  // namespace
}  // namespace e2e
