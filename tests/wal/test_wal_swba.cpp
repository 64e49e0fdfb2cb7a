// The software beacon alert on the MAC model: staggered and burst alerts of
// access points driven by the model's beacon timers in virtual time, the
// first TBTT's distance rule, beacons counted while one is outstanding,
// the configuration's refusals and the station-side TBTT helper.
#include <mutex>
#include <vector>

#include "core/sim_intr.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_reset.h"
#include "os/plat_mem_region.h"
#include "hw/sim_mac_sched.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/wal_swba.h"
#include "wal_test_util.h"
#include "whal/whal_beacon.h"
#include "whal/whal_interrupt.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"
#include "whal/whal_xmit.h"

namespace {

namespace mac = sim::hw::mac;
constexpr uint32_t kInterval = 102400, kLead = 5120, kApSlot = 1;

struct Seen {
  uint32_t bit;
  uint32_t data[18];
};
std::mutex g_mu;
std::vector<Seen> g_seen;
void on_event(void*, wal_pdev_event* ev, void*) {
  std::lock_guard<std::mutex> g(g_mu);
  Seen s{ev->type, {}};
  memcpy(s.data, ev->data, sizeof s.data);
  g_seen.push_back(s);
}
std::vector<Seen> take(uint32_t bit) {
  std::lock_guard<std::mutex> g(g_mu);
  std::vector<Seen> out;
  for (const Seen& s : g_seen)
    if (s.bit == bit) out.push_back(s);
  g_seen.clear();
  return out;
}

class WalSwba : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
    pdev_ = table_[0];
    mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
    ASSERT_TRUE(test_boot::run_on(0, [&] {
      wal_swba_init(pdev_);
      EXPECT_EQ(0u, wal_pdev_register_event_handler(pdev_, on_event, nullptr, (uint32_t)WAL_PDEV_EVT_SWBA | WAL_PDEV_EVT_SWBA_SET));
    }));
    take(0);
  }
  void TearDown() override { mac::set_irq_handler(nullptr); }
  wal_vdev* Up(uint32_t id, uint32_t type) {
    wal_vdev* v = nullptr;
    uint8_t a[6] = {0x02, 0, 0, 0, 0, (uint8_t)(0x10 + id)};
    EXPECT_TRUE(test_boot::run_on(0, [&] {
      EXPECT_EQ(0, wal_vdev_attach(pdev_, &v, a, type, id, 0, 1));
      wal_vdev_start(v, a, 0);
      wal_vdev_up(v);
    }));
    return v;
  }
  int Config(wal_vdev* v, uint32_t interval, uint32_t dtim = 0) {
    wal_beacon_config c{};
    c.w[WAL_BCN_CFG_INTERVAL] = interval;
    c.w[WAL_BCN_CFG_DTIM] = dtim;
    c.w[WAL_BCN_CFG_TIME_OFFSET] = interval / 2;
    int rc = -2;
    EXPECT_TRUE(test_boot::run_on(0, [&] { rc = wal_beacon_vdev_set_beacon_config(v, &c); }));
    EXPECT_TRUE(sim::wait_idle());
    return rc;
  }
  // Moves the clock to `t` (microseconds) and lets the model raise its alerts.
  // The register writes of the handlers busy-wait whole ticks, so the
  // clock need not sit on a microsecond boundary: the last ticks are added
  // one by one until the microsecond is reached.
  void AdvanceTo(uint64_t t) {
    const uint64_t now = sim::ticks_to_us(sim::clock_ticks());
    if (t > now) sim::clock_advance_us(t - now);
    while (sim::ticks_to_us(sim::clock_ticks()) < t) sim::clock_advance_ticks(1);
    mac::time_poll();
    ASSERT_TRUE(sim::wait_idle());
  }
  wal_pdev* pdev_ = nullptr;
};

// Three staggered access points with a 102400 us interval are 34133 us
// apart, and each alert serves the next of them in turn.
TEST_F(WalSwba, ThreeStaggeredVdevsShareTheInterval) {
  wal_vdev* ap[3] = {Up(0, WAL_VDEV_TYPE_AP), Up(1, WAL_VDEV_TYPE_AP), Up(2, WAL_VDEV_TYPE_AP)};
  for (wal_vdev* v : ap) ASSERT_EQ(kApSlot, v->tsf_id);
  ASSERT_EQ(0, Config(ap[0], kInterval));
  const auto fired = take(WAL_PDEV_EVT_SWBA_SET);
  ASSERT_EQ(1u, fired.size());
  EXPECT_EQ(0x7u, fired[0].data[0]);
  constexpr uint32_t kSpacing = 34133;
  EXPECT_EQ(kSpacing, pdev_->swba->cfg.spacing);
  const uint64_t first = ap[0]->next_tbtt;
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(first + k * kSpacing, ap[k]->next_tbtt);
    EXPECT_EQ(k * kSpacing, fired[0].data[1 + k]) << "the stagger offsets reported with event 0x1000";
  }
  EXPECT_EQ(first, whalGetNextTbtt(pdev_->mac_ctx, kApSlot));
  // Each alert, 5120 us before a TBTT of the 34133 us grid, serves one vdev.
  for (uint32_t n = 0; n < 7; ++n) {
    SCOPED_TRACE(testing::Message() << "alert " << n);
    const uint64_t tbtt = first + (uint64_t)n * kSpacing;
    AdvanceTo(tbtt - kLead - 1);
    EXPECT_TRUE(take(WAL_PDEV_EVT_SWBA).empty());
    AdvanceTo(tbtt - kLead);
    const auto alerts = take(WAL_PDEV_EVT_SWBA);
    ASSERT_EQ(1u, alerts.size());
    EXPECT_EQ(pdev_->pdev_id, alerts[0].data[0]);
    EXPECT_EQ(1u << (n % 3), alerts[0].data[1]);
    EXPECT_NEAR((double)tbtt, (double)ap[n % 3]->last_tbtt, 1.0) << "the grid drifts by 1 us per interval";
  }
}

// The MAC's beacon timers of the access points' slot moved to `tbtt` (as a
// drifted TSF would leave them), period `period`.
void ShiftTimers(wal_pdev* p, uint64_t tbtt, uint32_t period) {
  const whal_bcn_timer_params t = {(uint32_t)tbtt, (uint32_t)(tbtt >> 32), period, 0, kLead, 2};
  ASSERT_TRUE(test_boot::run_on(0, [&] { whalSetBeaconTimers(p->mac_ctx, kApSlot, &t); }));
}

// Staggered: the alert that serves the vdev of stagger offset 0 compares
// the MAC's TBTT with the grid's (the first TBTT less 1 us, three spacings
// of 34133 us after the last boundary); more than 5120 us apart, the
// timers go back to the boundary, one spacing apart, and that alert serves
// nobody. A vdev of another offset is served whatever the distance.
TEST_F(WalSwba, StaggeredAlertReAlignsOnlyPastTheAlertLead) {
  wal_vdev* ap[3] = {Up(0, WAL_VDEV_TYPE_AP), Up(1, WAL_VDEV_TYPE_AP), Up(2, WAL_VDEV_TYPE_AP)};
  constexpr uint32_t kSpacing = 34133;
  const struct {
    int32_t shift;  // of the MAC's TBTT from the first TBTT
    bool realigned;
    uint32_t served;   // the vdev an alert that is not re-aligned serves
    int64_t target;    // the TBTT it records, from the first TBTT
  } kRows[] = {{-5120, false, 0, -1}, {-5121, false, 0, -1}, {-5122, true, 0, -1},
               {-9000, true, 0, -1},  {5200, false, 1, kSpacing}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.shift);
    // Configure 1000 us past a boundary: the first TBTT is the next one.
    const uint64_t tsf = wal_vdev_get_tsf64(ap[0]);
    AdvanceTo(sim::ticks_to_us(sim::clock_ticks()) + (kInterval - tsf % kInterval) + 1000);
    ASSERT_EQ(0, Config(ap[0], kInterval));
    const uint64_t first = ap[0]->next_tbtt;
    ASSERT_EQ(0u, first % kInterval);
    ShiftTimers(pdev_, first + r.shift, kSpacing);
    take(0);
    const uint64_t last_before = ap[0]->last_tbtt;
    const uint64_t alert = first + r.shift - kLead;
    AdvanceTo(sim::ticks_to_us(sim::clock_ticks()) + (alert - wal_vdev_get_tsf64(ap[0])));
    const auto alerts = take(WAL_PDEV_EVT_SWBA);
    if (r.realigned) {
      EXPECT_TRUE(alerts.empty());
      EXPECT_EQ(last_before, ap[0]->last_tbtt) << "nothing recorded";
      EXPECT_EQ(first, whalGetNextTbtt(pdev_->mac_ctx, kApSlot));
      // The re-programmed timers raise the next alerts for the first TBTT
      // and one spacing later.
      for (uint32_t n = 0; n < 2; ++n) {
        AdvanceTo(sim::ticks_to_us(sim::clock_ticks()) + (first + n * kSpacing - kLead - wal_vdev_get_tsf64(ap[0])));
        const auto next = take(WAL_PDEV_EVT_SWBA);
        ASSERT_EQ(1u, next.size()) << "alert " << n;
        EXPECT_EQ(1u << n, next[0].data[1]) << "alert " << n;
      }
      EXPECT_EQ(first - 1, ap[0]->last_tbtt);
      EXPECT_EQ(first - 1 + kInterval, ap[0]->next_tbtt);
    } else {
      ASSERT_EQ(1u, alerts.size());
      EXPECT_EQ(1u << r.served, alerts[0].data[1]);
      EXPECT_EQ(first + r.shift, whalGetNextTbtt(pdev_->mac_ctx, kApSlot)) << "timers left alone";
      EXPECT_EQ(first + r.target, ap[r.served]->last_tbtt);
      EXPECT_EQ(first + r.target + kInterval, ap[r.served]->next_tbtt);
    }
  }
}

// A TBTT offset placed against a station's beacons (20480 us after each
// interval boundary) holds: every alert serves the access point at the
// placed TBTT and records it, the timers are never moved back to the
// boundary.
TEST_F(WalSwba, StaggeredAlertKeepsThePlacedTbttOffset) {
  wal_vdev* ap = Up(0, WAL_VDEV_TYPE_AP);
  constexpr uint32_t kOffset = 20480;
  wal_beacon_config c{};
  c.w[WAL_BCN_CFG_INTERVAL] = kInterval;
  c.w[WAL_BCN_CFG_TIME_OFFSET] = kInterval / 2;
  c.w[WAL_BCN_CFG_TBTT_LO] = kOffset;
  ASSERT_TRUE(test_boot::run_on(0, [&] { EXPECT_EQ(0, wal_beacon_vdev_set_beacon_config(ap, &c)); }));
  ASSERT_TRUE(sim::wait_idle());
  const uint64_t first = ap->next_tbtt;
  ASSERT_EQ(kOffset, first % kInterval);
  for (uint32_t n = 0; n < 4; ++n) {
    SCOPED_TRACE(testing::Message() << "alert " << n);
    const uint64_t tbtt = first + (uint64_t)n * kInterval;
    AdvanceTo(tbtt - kLead);
    const auto alerts = take(WAL_PDEV_EVT_SWBA);
    ASSERT_EQ(1u, alerts.size());
    EXPECT_EQ(1u, alerts[0].data[1]);
    EXPECT_NEAR((double)tbtt, (double)ap->last_tbtt, (double)n + 1) << "the placed TBTT, not the boundary";
    EXPECT_NEAR((double)(tbtt + kInterval), (double)ap->next_tbtt, (double)n + 1);
    EXPECT_EQ(tbtt, whalGetNextTbtt(pdev_->mac_ctx, kApSlot)) << "timers left where they were placed";
  }
}

// Burst: each alert compares the MAC's TBTT with the next interval boundary
// of the first beaconing vdev's TSF; a difference re-programs the timers
// for that boundary, one interval later when it is nearer than 6144 us, and
// the alert goes on to serve every vdev with the TBTT it computed. The
// alert's register writes move the TSF on by a few microseconds: the rows
// nearest 6144 us stand 10 us off it.
TEST_F(WalSwba, BurstAlertReAlignsADriftedTbtt) {
  pdev_->beacon_mode = WAL_PDEV_BEACON_MODE_BURST;
  wal_vdev* ap[2] = {Up(0, WAL_VDEV_TYPE_AP), Up(1, WAL_VDEV_TYPE_AP)};
  const struct {
    int32_t shift;
    uint32_t intervals_on;  // of the TBTT served past the first
  } kRows[] = {{0, 0}, {-3000, 0}, {-1034, 0}, {-1014, 1}, {-500, 1}, {1000, 1}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.shift);
    const uint64_t tsf = wal_vdev_get_tsf64(ap[0]);
    AdvanceTo(sim::ticks_to_us(sim::clock_ticks()) + (kInterval - tsf % kInterval) + 1000);
    ASSERT_EQ(0, Config(ap[0], kInterval));
    const uint64_t first = ap[0]->next_tbtt;
    ShiftTimers(pdev_, first + r.shift, kInterval);
    take(0);
    const uint64_t alert = first + r.shift - kLead;
    AdvanceTo(sim::ticks_to_us(sim::clock_ticks()) + (alert - wal_vdev_get_tsf64(ap[0])));
    const auto alerts = take(WAL_PDEV_EVT_SWBA);
    ASSERT_EQ(1u, alerts.size());
    EXPECT_EQ(0x3u, alerts[0].data[1]);
    const uint64_t want = first + uint64_t{r.intervals_on} * kInterval;
    EXPECT_EQ(r.shift ? want : first, whalGetNextTbtt(pdev_->mac_ctx, kApSlot));
    for (wal_vdev* v : ap) {
      EXPECT_EQ(want, v->last_tbtt);
      EXPECT_EQ(want + kInterval, v->next_tbtt);
    }
  }
}

// The hardware beacon-miss threshold of the vdev's tracking slot; 0 also
// disarms the vdev's beacon-miss timer when it is armed.
TEST_F(WalSwba, BmissThresholdGoesToTheTrackingSlot) {
  wal_vdev* sta = Up(0, WAL_VDEV_TYPE_STA);
  const uint32_t slot = sta->hw_slot;
  ASSERT_LT(slot, (uint32_t)WHAL_BCN_TRACK_SLOTS);
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    cmnos_timer_arm(&sta->bmiss_defer_timer, 500000, 0);
    sta->bmiss_armed = 1;
  }));
  const struct {
    uint32_t count;
    uint32_t armed_after;
  } kRows[] = {{7, 1}, {1, 1}, {0, 0}, {12, 0}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.count);
    g_whal_beacon_state[0].track[slot].bmiss_mode = 9;
    ASSERT_TRUE(test_boot::run_on(0, [&] { wal_beacon_vdev_set_bmiss_threshold(sta, r.count); }));
    EXPECT_EQ(r.count, g_whal_beacon_state[0].track[slot].bmiss_value);
    EXPECT_EQ(0u, g_whal_beacon_state[0].track[slot].bmiss_mode);
    EXPECT_EQ(r.armed_after, sta->bmiss_armed);
    EXPECT_EQ(r.armed_after != 0, sta->bmiss_defer_timer.next != CMNOS_TIMER_NOT_ARMED);
  }
}

// The stop of an access point whose start got no TSF slot (the host's
// start was refused) re-fires the alert for the vdevs still beaconing,
// timed from their TSF: it has none of its own to read.
TEST_F(WalSwba, RefireAfterAStartWithoutATsfSlotTimesFromTheBeaconingVdevs) {
  wal_vdev* ap = Up(0, WAL_VDEV_TYPE_AP);
  ASSERT_EQ(0, Config(ap, kInterval));
  take(0);
  wal_vdev* late = nullptr;
  uint8_t a[6] = {0x02, 0, 0, 0, 0, 0x31};
  ASSERT_TRUE(test_boot::run_on(0, [&] { EXPECT_EQ(0, wal_vdev_attach(pdev_, &late, a, WAL_VDEV_TYPE_AP, 1, 0, 1)); }));
  ASSERT_EQ(uint32_t{WAL_VDEV_NO_HW_TSF}, late->tsf_id);
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_swba_refire(late); }));
  EXPECT_TRUE(sim::wait_idle());
  EXPECT_EQ(0, sim::fatal_count());
  const auto fired = take(WAL_PDEV_EVT_SWBA_SET);
  ASSERT_EQ(1u, fired.size());
  EXPECT_EQ(0x1u, fired[0].data[0]) << "the beaconing access point keeps the alert";
}

// In burst mode every beaconing vdev is in every alert's mask.
TEST_F(WalSwba, BurstAlertsCarryEveryBeaconingVdev) {
  pdev_->beacon_mode = WAL_PDEV_BEACON_MODE_BURST;
  wal_vdev* ap[2] = {Up(0, WAL_VDEV_TYPE_AP), Up(1, WAL_VDEV_TYPE_AP)};
  ASSERT_EQ(0, Config(ap[1], kInterval));
  EXPECT_EQ((uint32_t)WAL_SWBA_MODE_BURST, pdev_->swba->cfg.mode);
  EXPECT_EQ(ap[0]->next_tbtt, ap[1]->next_tbtt);
  const uint64_t first = ap[0]->next_tbtt;
  for (uint32_t n = 0; n < 3; ++n) {
    const uint64_t tbtt = first + (uint64_t)n * kInterval;
    AdvanceTo(tbtt - kLead);
    const auto alerts = take(WAL_PDEV_EVT_SWBA);
    ASSERT_EQ(1u, alerts.size());
    EXPECT_EQ(0x3u, alerts[0].data[1]);
    EXPECT_EQ(tbtt, ap[0]->last_tbtt);
    EXPECT_EQ(tbtt, ap[1]->last_tbtt);
    EXPECT_EQ(tbtt + kInterval, ap[1]->next_tbtt);
  }
}

// The explicit-spacing mode (pdev beacon mode 2) gets no spacing from the
// beacon configuration: the interval is shared evenly among the beaconing
// vdevs; the one alert its timers raise carries the stored mask unchanged.
TEST_F(WalSwba, SpacedModeSharesTheIntervalEvenly) {
  pdev_->beacon_mode = WAL_PDEV_BEACON_MODE_SPACED;
  wal_vdev* ap[2] = {Up(0, WAL_VDEV_TYPE_AP), Up(1, WAL_VDEV_TYPE_AP)};
  ASSERT_EQ(0, Config(ap[0], kInterval));
  EXPECT_EQ((uint32_t)WAL_SWBA_MODE_SPACED, pdev_->swba->cfg.mode);
  EXPECT_EQ(kInterval / 2, pdev_->swba->cfg.spacing);
  EXPECT_EQ(0x2u, pdev_->swba->mask) << "the highest beaconing index";
  const uint64_t tbtt = whalGetNextTbtt(pdev_->mac_ctx, kApSlot);
  AdvanceTo(tbtt - kLead);
  const auto alerts = take(WAL_PDEV_EVT_SWBA);
  ASSERT_EQ(1u, alerts.size());
  EXPECT_EQ(0x2u, alerts[0].data[1]);
  AdvanceTo(tbtt + 3 * kInterval);
  EXPECT_TRUE(take(WAL_PDEV_EVT_SWBA).empty()) << "period 0xffffffff: one alert";
}

// The first TBTT lies on the next interval boundary, one interval later
// when that boundary is nearer than 6144 us. The configuration's register
// writes take the TSF on by a few microseconds before it is read, so the
// rows nearest the limit stand 4 and 6 us off it.
TEST_F(WalSwba, ANearBoundaryMovesTheFirstTbttOneIntervalOn) {
  const struct {
    uint32_t to_boundary;
    bool moved;
  } kCases[] = {{6140, true}, {6150, false}, {6100, true}, {6200, false}, {50000, false}, {10, true}};
  wal_vdev* v = Up(0, WAL_VDEV_TYPE_AP);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.to_boundary);
    const uint64_t boundary = (wal_vdev_get_tsf64(v) / kInterval + 2) * kInterval;
    AdvanceTo(sim::ticks_to_us(sim::clock_ticks()) + (boundary - c.to_boundary - wal_vdev_get_tsf64(v)));
    take(0);
    ASSERT_EQ(0, Config(v, kInterval));
    EXPECT_EQ(boundary + (c.moved ? kInterval : 0), v->next_tbtt);
  }
}

// A beacon by reference while the vdev's previous one is outstanding is
// not sent, only counted; the completion makes the vdev ready again and
// the completion callbacks see 1 for a beacon that went (or failed on the
// air): 3 is kept for a beacon dropped before it went.
TEST_F(WalSwba, ABeaconWhileThePreviousIsOutstandingIsOnlyCounted) {
  constexpr uint32_t kFailedCode = 1;
  static std::vector<uint32_t> statuses;
  wal_vdev* v = Up(0, WAL_VDEV_TYPE_AP);
  // The vdev's own peer carries its beacons; the frame lies in firmware memory.
  wal_peer* own = nullptr;
  auto* frame = static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, 40));
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    EXPECT_EQ(0, wal_peer_alloc(v, &own, v->mac_addr, nullptr, nullptr, WAL_PEER_TYPE_SELF, nullptr));
  }));
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_TRUE(own);
  memset(frame, 0, 40);
  frame[0] = 0x80;
  memset(frame + 4, 0xff, 6);
  const uint64_t pa = convert_virt_to_phys(reinterpret_cast<uintptr_t>(frame));
  ASSERT_EQ(0, Config(v, kInterval));
  namespace sched = sim::hw::mac::sched;
  const uint32_t mac = pdev_->mac_ctx->mac_id;
  sched::withhold(mac, true);
  sched::clear_ppdus(mac);
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    EXPECT_EQ(0, wal_beacon_register_tx_done_cb(pdev_, [](wal_vdev*, uint32_t s, void*) { statuses.push_back(s); },
                                                nullptr));
    EXPECT_EQ(0, wal_beacon_vdev_send_beacon_by_ref(v, pa, 40, 0));
    EXPECT_NE(0, wal_beacon_vdev_send_beacon_by_ref(v, pa, 40, 0));
    EXPECT_NE(0, wal_beacon_vdev_send_beacon_by_ref(v, pa, 40, 0));
  }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(2u, v->bcn_skipped);
  EXPECT_EQ(1u, pdev_->beacon->outstanding);
  EXPECT_TRUE(statuses.empty());
  // The MAC sends the held beacon, which fails (nothing acknowledges a
  // group frame's attempt here: the test injects the failure); the next goes through.
  sched::inject_status(mac, kFailedCode, 0, 0);
  for (int i = 0; i < 16 && sched::release_one(mac); ++i) ASSERT_TRUE(sim::wait_idle());
  sched::clear_status(mac);
  ASSERT_EQ(1u, sched::ppdus(mac).size());
  const sched::Ppdu pp = sched::ppdus(mac)[0];
  EXPECT_EQ((uint32_t)WAL_BEACON_TID, pp.cmd[2] >> 16 & 0x1f) << "on the beacon TID";
  ASSERT_EQ(1u, pp.mpdus.size());
  ASSERT_EQ(40u, pp.mpdus[0].frame.size());
  EXPECT_EQ(0x80, pp.mpdus[0].frame[0]) << "the frame given by reference";
  ASSERT_TRUE(test_boot::run_on(0, [&] { EXPECT_EQ(0, wal_beacon_vdev_send_beacon_by_ref(v, pa, 40, 2)); }));
  ASSERT_TRUE(sim::wait_idle());
  for (int i = 0; i < 16 && sched::release_one(mac); ++i) ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(2u, sched::ppdus(mac).size());
  EXPECT_EQ(2u, v->bcn_skipped);
  EXPECT_EQ(0u, pdev_->beacon->outstanding);
  EXPECT_EQ((std::vector<uint32_t>{1, 1}), statuses) << "a failed beacon is no dropped one (3)";
  EXPECT_TRUE(v->flags & WAL_VDEV_F_BCN_BIT2) << "flag bit 1 of the send sets vdev flag bit 2";
  sched::withhold(mac, false);
}

// A zero (or sub-TU) interval and a DTIM period that is no multiple of the
// interval are refused before anything divides by them or the MAC's
// station timers assert; a station without an interval keeps its recorded TBTT.
TEST_F(WalSwba, TheConfigurationRefusesAZeroIntervalAndAStrayDtim) {
  const struct {
    uint32_t interval, dtim;
    int rc;
  } kCases[] = {{0, 0, -1}, {1000, 0, -1}, {kInterval, 150000, -1}, {kInterval, 51200, -1},
                {kInterval, 3 * kInterval, 0}, {kInterval, 0, 0}};
  wal_vdev* sta = Up(0, WAL_VDEV_TYPE_STA);
  wal_vdev* ap = Up(1, WAL_VDEV_TYPE_AP);
  ASSERT_EQ(0u, sta->tsf_id);
  for (const auto& c : kCases)
    for (wal_vdev* v : {sta, ap}) {
      SCOPED_TRACE(testing::Message() << "type " << v->type << " interval " << c.interval << " dtim " << c.dtim);
      const uint32_t before = v->bcn_intval;
      EXPECT_EQ(c.rc, Config(v, c.interval, c.dtim));
      EXPECT_EQ(c.rc ? before : c.interval, v->bcn_intval);
      EXPECT_EQ(0, sim::fatal_count());
    }
  // The TBTT recorded for the station's slot, behind its TSF.
  AdvanceTo(1000000);
  const uint64_t tsf = wal_vdev_get_tsf64(sta);
  g_whal_beacon_state[0].track[sta->hw_slot].tbtt = tsf - 250000;
  EXPECT_EQ(tsf - 250000 + 3 * kInterval, wal_vdev_calc_next_tbtt(sta));
  sta->bcn_intval = 0;
  EXPECT_EQ(tsf - 250000, wal_vdev_calc_next_tbtt(sta));
  EXPECT_EQ(tsf - 250000 + 7, wal_vdev_get_tsf_plus_offset(sta, 7));
}

// The beacon queue's hold and release: a scheduler message for the
// access point's TID 18 with the flag; nothing for a missing peer or a
// peer without TID 18.
TEST_F(WalSwba, BeaconQueueHoldPostsForTid18Only) {
  wal_vdev* ap = Up(0, WAL_VDEV_TYPE_AP);
  wal_vdev* sta = Up(1, WAL_VDEV_TYPE_STA);
  wal_peer* bss = nullptr;
  wal_peer* ap_peer = nullptr;
  const uint8_t m[6] = {0x02, 0, 0, 0, 3, 1};
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    EXPECT_EQ(0, wal_peer_alloc(ap, &bss, ap->mac_addr, nullptr, nullptr, WAL_PEER_TYPE_BSS, nullptr));
    EXPECT_EQ(0, wal_peer_alloc(sta, &ap_peer, m, nullptr, nullptr, WAL_PEER_TYPE_BSS, nullptr));
  }));
  ASSERT_TRUE(bss && ap_peer);
  ASSERT_NE(nullptr, wal_peer_get_tid_ctxt(bss, WAL_BEACON_TID));
  ASSERT_EQ(nullptr, wal_peer_get_tid_ctxt(ap_peer, WAL_BEACON_TID)) << "a station's peer has no beacon queue";
  // The scheduler pauses the beacon queue (reason 1) and resumes it (0).
  wal_peer_tid* t18 = wal_peer_get_tid_ctxt(bss, WAL_BEACON_TID);
  const uint16_t before = tx_sched_post_count();
  wal_peer_tid18_sched_ctrl(bss, 5);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ((uint16_t)(before + 1), tx_sched_post_count());
  EXPECT_NE(0u, t18->sched_flags & TX_SCHED_TID_PAUSED);
  wal_peer_tid18_sched_ctrl(bss, 0);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0u, t18->sched_flags & TX_SCHED_TID_PAUSED);
  wal_peer_tid18_sched_ctrl(nullptr, 1);
  wal_peer_tid18_sched_ctrl(ap_peer, 1);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ((uint16_t)(before + 2), tx_sched_post_count());
}

}  // namespace

namespace {

// The next beaconing vdev after the current index, wrapping modulo the
// count: a lone beaconing vdev follows itself.
TEST(WalSwbaNext, TheNextBeaconingVdevWrapsModuloTheCount) {
  wal_vdev v[4] = {};
  constexpr uint32_t kBeacons = (1u << 0) | (1u << 21);
  v[0].flags = kBeacons;
  v[1].flags = 1u << 21;  // beaconing but not up
  v[2].flags = kBeacons;
  v[3].flags = 1u << 0;   // up but not beaconing
  wal_vdev* table[4] = {&v[0], &v[1], &v[2], &v[3]};
  const struct {
    uint32_t count, current, next;
  } rows[] = {{4, 0, 2}, {4, 1, 2}, {4, 2, 0}, {4, 3, 0}, {3, 2, 0}, {2, 0, 0}, {2, 1, 0}, {1, 0, 0}};
  for (const auto& r : rows)
    EXPECT_EQ(r.next, wal_swba_get_next_vdev_id(table, r.count, r.current)) << r.count << " " << r.current;
}

}  // namespace

// The beaconing vdevs of a burst: up with bit 21 (access points), in
// their index bits; a station or a stopped access point is left out.
TEST_F(WalSwba, BurstMaskHoldsTheUpBeaconingVdevs) {
  wal_vdev* a0 = Up(0, WAL_VDEV_TYPE_AP);
  Up(1, WAL_VDEV_TYPE_STA);
  wal_vdev* a2 = Up(2, WAL_VDEV_TYPE_AP);
  uint32_t count = 9, mask[4] = {1, 2, 3, 4};
  wal_swba_get_vdevs_for_burst(pdev_, &count, mask);
  EXPECT_EQ(2u, count);
  EXPECT_EQ(0x5u, mask[0]);
  EXPECT_EQ(0u, mask[1] | mask[2] | mask[3]);
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_stop(a0); }));
  wal_swba_get_vdevs_for_burst(pdev_, &count, mask);
  EXPECT_EQ(1u, count);
  EXPECT_EQ(0x4u, mask[0]);
  (void)a2;
}

// The peer that carries a beacon: in burst mode the last one while beacons
// are outstanding, else the given one; a missing peer outside burst mode
// and a peer being deleted give none, with nothing recorded or counted.
TEST_F(WalSwba, TheBeaconPeerFollowsTheModeAndTheOutstandingCount) {
  wal_beacon_record* rec = pdev_->beacon;
  ASSERT_NE(nullptr, rec);
  wal_peer a{}, b{}, gone{};
  gone.delete_pending = 1;
  pdev_->beacon_mode = 0;
  rec->outstanding = 0;
  rec->last_peer = nullptr;
  EXPECT_EQ(nullptr, wal_beacon_pdev_beacon_enque(pdev_, nullptr));
  EXPECT_EQ(nullptr, wal_beacon_pdev_beacon_enque(pdev_, &gone));
  EXPECT_EQ(0, rec->outstanding);
  EXPECT_EQ(nullptr, rec->last_peer);
  EXPECT_EQ(&a, wal_beacon_pdev_beacon_enque(pdev_, &a));
  EXPECT_EQ(1, rec->outstanding);
  EXPECT_EQ(&b, wal_beacon_pdev_beacon_enque(pdev_, &b)) << "outside burst mode the given peer";
  EXPECT_EQ(2, rec->outstanding);
  EXPECT_EQ(&b, rec->last_peer);
  pdev_->beacon_mode = 1;
  EXPECT_EQ(&b, wal_beacon_pdev_beacon_enque(pdev_, &a)) << "burst, outstanding: the last peer again";
  EXPECT_EQ(3, rec->outstanding);
  rec->outstanding = 0;
  EXPECT_EQ(&a, wal_beacon_pdev_beacon_enque(pdev_, &a)) << "burst, none outstanding: the given peer";
  EXPECT_EQ(1, rec->outstanding);
  EXPECT_EQ(&a, rec->last_peer);
  a.delete_pending = 1;
  EXPECT_EQ(nullptr, wal_beacon_pdev_beacon_enque(pdev_, &b)) << "the last peer is being deleted";
  EXPECT_EQ(1, rec->outstanding);
  EXPECT_EQ(&a, rec->last_peer);
  pdev_->beacon_mode = 0;
  rec->outstanding = 0;
  rec->last_peer = nullptr;
}

// The beacon queue's contention parameters: kept in the record and written
// to the MAC's beacon queue, with flag 1 for an IBSS vdev only.
TEST_F(WalSwba, BeaconQueueTakesTheContentionParameters) {
  wal_beacon_record* rec = pdev_->beacon;
  ASSERT_NE(nullptr, rec);
  ASSERT_NE((uint32_t)WAL_BEACON_NO_TXQ, rec->txq);
  const struct {
    uint32_t type, aifsn, cw_min, cw_max, flag;
  } rows[] = {{WAL_VDEV_TYPE_AP, 1, 3, 7, 0}, {WAL_VDEV_TYPE_IBSS, 2, 15, 63, 1}};
  uint32_t id = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.type);
    wal_vdev* v = Up(id++, r.type);
    ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_program_txq_props(v, r.aifsn, r.cw_min, r.cw_max); }));
    EXPECT_EQ(r.aifsn, rec->txq_params[0]);
    EXPECT_EQ(r.cw_min, rec->txq_params[1]);
    EXPECT_EQ(r.cw_max, rec->txq_params[2]);
    whal_txq q{};
    ASSERT_TRUE(test_boot::run_on(0, [&] { whalGetTxQueueProps(pdev_->mac_ctx, rec->txq, &q); }));
    EXPECT_EQ(r.aifsn, q.aifsn);
    EXPECT_EQ(r.cw_min, q.cw_min);
    EXPECT_EQ(r.cw_max, q.cw_max);
    EXPECT_EQ(r.flag, q.flags & 1);
  }
}
