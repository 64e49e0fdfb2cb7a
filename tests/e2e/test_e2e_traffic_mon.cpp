// The traffic monitor on a booted firmware: an access point brought up by
// the host over WMI, its lower-MAC peers' byte counters written by the test
// (their writer is the data path), time virtual. Per vdev: the baseline
// sample, status changes and their callbacks, a MAC power pause and the
// migration of the vdev's bit. SoC-wide: the thermal requester's kbit/s, a
// peer freed in mid-second, and the MACs asleep for less and more than a
// second.
#include <cstring>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "hw/sim_hw.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_timer.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/wlan_traffic_mon.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;

constexpr uint8_t kApMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x10};
constexpr uint8_t kStaMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x20};
constexpr uint8_t kSta1[6] = {0x02, 0x55, 0x00, 0x00, 0x00, 0x01};
constexpr uint8_t kSta2[6] = {0x02, 0x55, 0x00, 0x00, 0x00, 0x02};
constexpr uint32_t kWordTx = 0, kWordRx = 174;

struct Report {
  uint32_t client, req, rx_status, rx, tx_status, tx, arg;
};
std::vector<Report> g_reports;
void on_report(uint32_t client, uint32_t req, uint32_t rs, uint32_t rx, uint32_t ts, uint32_t tx, uint32_t arg) {
  g_reports.push_back({client, req, rs, rx, ts, tx, arg});
}

class TrafficMon : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    g_reports.clear();
    BootTwoMacsWithWmi();
    m = wlan_traffic_mon_module_get(g_wlan_dev);
    ASSERT_NE(nullptr, m);
  }
  void Advance(uint32_t ms) {
    sim::clock_advance_us(uint64_t{ms} * 1000);
    wmi->pump();
  }
  // A station up on 2412 MHz in slot 0 with its BSS peer (the access
  // point kApMac), or an access point up in slot 0.
  void StaUp() {
    (void)Cmd(build_vdev_create(0, kVdevSta, 0, kStaMac));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 2412;
    (void)Cmd(build_vdev_start(0, s));
    (void)Cmd(build_peer_create(0, kApMac, 0));
    (void)Cmd(build_vdev_up(0, 1, kApMac));
    ASSERT_NE(nullptr, vdev(0)->bss_peer);
    ASSERT_TRUE(vdev(0)->state_flags & WLAN_VDEV_ST_UP);
    ASSERT_NE(nullptr, vdev(0)->traffic_mon);
  }
  void ApUp() {
    (void)Cmd(build_vdev_create(0, kVdevAp, 0, kApMac));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 2412;
    (void)Cmd(build_vdev_start(0, s));
    (void)Cmd(build_vdev_up(0, 0, kApMac));
    ASSERT_TRUE(vdev(0)->state_flags & WLAN_VDEV_ST_UP);
  }
  // The lower-MAC statistics words of the row with address `mac`.
  static void Counters(const uint8_t* mac, uint32_t tx, uint32_t rx, uint32_t vdev_id = 0) {
    wlan_peer* p = wlan_vdev_find_peer(vdev(vdev_id), mac);
    ASSERT_NE(nullptr, p);
    ASSERT_NE(nullptr, p->wal);
    ASSERT_NE(nullptr, p->wal->stats);
    auto* b = static_cast<uint8_t*>(p->wal->stats);
    std::memcpy(b + 4 * kWordTx, &tx, 4);
    std::memcpy(b + 4 * kWordRx, &rx, 4);
  }
  static void Power(uint32_t mac, uint32_t state) {
    RunOn(WLAN_THREAD_RT, [=] { wal_phy_dev_set_power_state(g_wlan_dev->wal_devs[mac], state); });
  }
  wlan_traffic_mon_module* m = nullptr;
};

TEST_F(TrafficMon, VdevClientBaselineThenBelowThenIdle) {
  StaUp();
  wlan_traffic_mon_vdev_ctx* c = vdev(0)->traffic_mon;
  EXPECT_TRUE(c->flags & WLAN_TRAFFIC_MON_VF_ELIGIBLE);
  uint32_t rc = 9, dup = 9;
  RunOn(WLAN_THREAD_RT, [&] {
    rc = wlan_traffic_mon_vdev_register(7, on_report, 33, 0, 1000, c);
    dup = wlan_traffic_mon_vdev_register(7, on_report, 33, 0, 500, c);
  });
  EXPECT_EQ(0u, rc);
  EXPECT_EQ(1u, dup);  // the same (client id, callback)
  EXPECT_EQ(1u, c->client_count);
  EXPECT_TRUE(c->flags & WLAN_TRAFFIC_MON_VF_RUNNING);
  EXPECT_EQ(1u << 0, m->mac_vdevs[0]);

  Counters(kApMac, 1000, 70);
  Advance(1000);  // baseline only
  EXPECT_TRUE(g_reports.empty());
  Counters(kApMac, 1500, 5000);
  Advance(1000);  // 500 bytes: idle -> below; receive is off and stays idle
  ASSERT_EQ(1u, g_reports.size());
  EXPECT_EQ(7u, g_reports[0].client);
  EXPECT_EQ(WLAN_TRAFFIC_MON_REQ_VDEV, g_reports[0].req);
  EXPECT_EQ(WLAN_TRAFFIC_MON_ST_IDLE, g_reports[0].rx_status);
  EXPECT_EQ(WLAN_TRAFFIC_MON_ST_LOW, g_reports[0].tx_status);
  EXPECT_EQ(500u, g_reports[0].tx);
  EXPECT_EQ(33u, g_reports[0].arg);
  Counters(kApMac, 1900, 9000);
  Advance(1000);  // still below: no change, no call
  EXPECT_EQ(1u, g_reports.size());
  Advance(1000);  // nothing sent: back to idle
  ASSERT_EQ(2u, g_reports.size());
  EXPECT_EQ(WLAN_TRAFFIC_MON_ST_IDLE, g_reports[1].tx_status);
  EXPECT_EQ(0u, g_reports[1].tx);

  // The last client gone: sampling stops, the MAC's hook with it.
  RunOn(WLAN_THREAD_RT, [&] { wlan_traffic_mon_vdev_deregister(7, on_report, c); });
  EXPECT_FALSE(c->flags & WLAN_TRAFFIC_MON_VF_RUNNING);
  EXPECT_EQ(0u, m->mac_vdevs[0]);
  Counters(kApMac, 90000, 0);
  Advance(3000);
  EXPECT_EQ(2u, g_reports.size());
  // The host's down makes the vdev not eligible.
  (void)Cmd(build_vdev_down(0));
  EXPECT_FALSE(c->flags & WLAN_TRAFFIC_MON_VF_ELIGIBLE);
  ExpectClean();
}

// One client's evaluation, each direction alone (the other's threshold 0
// keeps its status): 0 is idle (2), below the threshold is below (0), at or
// above is at-or-above (1); the callback runs only on a change. Bits 4 to 7
// of the status stay.
TEST_F(TrafficMon, EvaluationMovesEachStatusAtItsThreshold) {
  constexpr uint8_t kLow = 0, kHigh = 1, kIdle = 2, kUpper = 0x50;
  const struct {
    uint8_t start;
    uint32_t value;
    uint8_t want;
    bool called;
  } kRows[] = {
      {kIdle, 0, kIdle, false}, {kLow, 0, kIdle, true},      {kHigh, 0, kIdle, true},
      {kIdle, 1, kLow, true},   {kIdle, 999, kLow, true},    {kIdle, 1000, kHigh, true},
      {kIdle, 1001, kHigh, true}, {kLow, 999, kLow, false},  {kLow, 1000, kHigh, true},
      {kHigh, 1000, kHigh, false}, {kHigh, 1001, kHigh, false}, {kHigh, 999, kLow, true},
  };
  for (const bool tx : {false, true})
    for (const auto& r : kRows) {
      SCOPED_TRACE(testing::Message() << (tx ? "tx" : "rx") << " start " << +r.start << " value " << r.value);
      // The direction under test starts at r.start, the other at below (0),
      // which an unchanged status keeps.
      wlan_traffic_mon_client c{};
      c.rx_thresh = tx ? 0 : 1000;
      c.tx_thresh = tx ? 1000 : 0;
      c.req_id = 5;
      c.client_id = 61;
      c.arg = 77;
      c.cb = on_report;
      c.status = (uint8_t)(kUpper | (tx ? r.start << 2 | kLow : kLow << 2 | r.start));
      g_reports.clear();
      RunOn(WLAN_THREAD_RT, [&] { wlan_traffic_mon_eval_client(&c, 9, tx ? 444 : r.value, tx ? r.value : 444); });
      EXPECT_EQ((uint8_t)(kUpper | (tx ? r.want << 2 | kLow : kLow << 2 | r.want)), c.status);
      ASSERT_EQ(r.called ? 1u : 0u, g_reports.size());
      if (!r.called) continue;
      const Report& got = g_reports[0];
      EXPECT_EQ(61u, got.client);
      EXPECT_EQ(5u, got.req);
      EXPECT_EQ(77u, got.arg);
      EXPECT_EQ(tx ? kLow : r.want, got.rx_status);
      EXPECT_EQ(tx ? r.want : kLow, got.tx_status);
      EXPECT_EQ(tx ? 444u : r.value, got.rx);
      EXPECT_EQ(tx ? r.value : 444u, got.tx);
    }
  // Both directions on, with their own thresholds and values: each is
  // judged by its own.
  wlan_traffic_mon_client c{};
  c.rx_thresh = 300;
  c.tx_thresh = 5000;
  c.cb = on_report;
  c.status = WLAN_TRAFFIC_MON_ST_RESET;
  g_reports.clear();
  RunOn(WLAN_THREAD_RT, [&] { wlan_traffic_mon_eval_client(&c, 9, 4000, 200); });
  ASSERT_EQ(1u, g_reports.size());
  EXPECT_EQ(kHigh, g_reports[0].rx_status);
  EXPECT_EQ(kLow, g_reports[0].tx_status);
  EXPECT_EQ(4000u, g_reports[0].rx);
  EXPECT_EQ(200u, g_reports[0].tx);
  EXPECT_EQ(kLow << 2 | kHigh, c.status);
  ExpectClean();
}

TEST_F(TrafficMon, MacPowerDownPausesTheVdevAndUpResumesTheSecond) {
  StaUp();
  // The sample second starts on a whole millisecond, so that the pauses
  // below measure whole milliseconds however long the boot took.
  sim::clock_advance_us(1000 - sim::ticks_to_us(sim::clock_ticks()) % 1000);
  Power(0, WAL_POWER_STATE_AWAKE);
  wlan_traffic_mon_vdev_ctx* c = vdev(0)->traffic_mon;
  RunOn(WLAN_THREAD_RT, [&] { EXPECT_EQ(0u, wlan_traffic_mon_vdev_register(3, on_report, 0, 0, 100, c)); });
  Counters(kApMac, 1000, 0);
  Advance(1000);
  Counters(kApMac, 3000, 0);
  Advance(1000);  // 2000 bytes: above
  ASSERT_EQ(1u, g_reports.size());
  EXPECT_EQ(WLAN_TRAFFIC_MON_ST_HIGH, g_reports[0].tx_status);

  Advance(400);
  Power(0, WAL_POWER_STATE_SLEEP);  // paused: the client sees idle at once
  EXPECT_TRUE(c->flags & WLAN_TRAFFIC_MON_VF_PAUSED);
  ASSERT_EQ(2u, g_reports.size());
  EXPECT_EQ(WLAN_TRAFFIC_MON_ST_IDLE, g_reports[1].tx_status);
  EXPECT_EQ(400u, c->elapsed);
  Counters(kApMac, 9000, 0);
  Advance(5000);  // no sampling while paused
  EXPECT_EQ(2u, g_reports.size());
  Power(0, WAL_POWER_STATE_AWAKE);
  EXPECT_FALSE(c->flags & WLAN_TRAFFIC_MON_VF_PAUSED);
  Advance(599);
  EXPECT_EQ(2u, g_reports.size());
  Advance(1);  // the 600 ms left of the second
  ASSERT_EQ(3u, g_reports.size());
  EXPECT_EQ(6000u, g_reports[2].tx);
  EXPECT_EQ(WLAN_TRAFFIC_MON_ST_HIGH, g_reports[2].tx_status);

  // Two pauses in one second add up: 400 ms and 300 ms leave 300 ms.
  Advance(400);
  Power(0, WAL_POWER_STATE_SLEEP);
  ASSERT_EQ(4u, g_reports.size());
  EXPECT_EQ(WLAN_TRAFFIC_MON_ST_IDLE, g_reports[3].tx_status);
  Power(0, WAL_POWER_STATE_AWAKE);
  Advance(300);
  Power(0, WAL_POWER_STATE_SLEEP);
  EXPECT_EQ(700u, c->elapsed);
  EXPECT_EQ(4u, g_reports.size()) << "still idle: no change";
  Power(0, WAL_POWER_STATE_AWAKE);
  Counters(kApMac, 15000, 0);
  Advance(299);
  EXPECT_EQ(4u, g_reports.size());
  Advance(1);
  ASSERT_EQ(5u, g_reports.size());
  EXPECT_EQ(6000u, g_reports[4].tx);
  EXPECT_EQ(WLAN_TRAFFIC_MON_ST_HIGH, g_reports[4].tx_status);
  ExpectClean();
}

TEST_F(TrafficMon, MigrationMovesTheVdevBitAndThePdevHook) {
  StaUp();
  wlan_traffic_mon_vdev_ctx* c = vdev(0)->traffic_mon;
  RunOn(WLAN_THREAD_RT, [&] { EXPECT_EQ(0u, wlan_traffic_mon_vdev_register(3, on_report, 0, 100, 0, c)); });
  ASSERT_EQ(1u, m->mac_vdevs[0]);
  wal_pdev* p0 = g_wlan_dev->wal_devs[0];
  wal_pdev* p1 = g_wlan_dev->wal_devs[1];
  ASSERT_NE(nullptr, p1);
  EXPECT_NE(nullptr, wal_event_handler_find(p0, wlan_traffic_mon_wal_pdev_evt_handler, m, 0));
  RunOn(WLAN_THREAD_RT, [&] {
    wlan_vdev* v = vdev(0);
    wlan_vdev_event begin{WLAN_VDEV_EV_MIGRATE_BEGIN, 0, 1};
    wlan_traffic_vdev_evt_handler(v, &begin, c);
    v->mac_id = 1;
    wlan_vdev_event end{WLAN_VDEV_EV_MIGRATE_END, 0, 1};
    wlan_traffic_vdev_evt_handler(v, &end, c);
  });
  EXPECT_EQ(0u, m->mac_vdevs[0]);
  EXPECT_EQ(1u, m->mac_vdevs[1]);
  EXPECT_EQ(nullptr, wal_event_handler_find(p0, wlan_traffic_mon_wal_pdev_evt_handler, m, 0));
  EXPECT_NE(nullptr, wal_event_handler_find(p1, wlan_traffic_mon_wal_pdev_evt_handler, m, 0));
  RunOn(WLAN_THREAD_RT, [&] {
    wlan_vdev* v = vdev(0);
    wlan_vdev_event begin{WLAN_VDEV_EV_MIGRATE_BEGIN, 1, 0};
    wlan_traffic_vdev_evt_handler(v, &begin, c);
    v->mac_id = 0;
    wlan_vdev_event end{WLAN_VDEV_EV_MIGRATE_END, 1, 0};
    wlan_traffic_vdev_evt_handler(v, &end, c);
  });
  EXPECT_EQ(1u, m->mac_vdevs[0]);
  EXPECT_EQ(0u, m->mac_vdevs[1]);
  ExpectClean();
}

class SocTrafficMon : public TrafficMon {
 public:
  void SetUp() override {
    TrafficMon::SetUp();
    ApUp();
    (void)Cmd(build_peer_create(0, kSta1, 0));
    (void)Cmd(build_peer_create(0, kSta2, 0));
    Counters(kSta1, 100000, 40000);
    Counters(kSta2, 200000, 70000);
    Power(0, WAL_POWER_STATE_AWAKE);
    Power(1, WAL_POWER_STATE_AWAKE);
    s = wlan_traffic_mon_soc_get(g_wlan_dev);
    RunOn(WLAN_THREAD_RT, [this] { wlan_traffic_mon_soc_register(s); });
    ASSERT_EQ(1u, s->req_count);
    ASSERT_TRUE(s->flags & WLAN_TRAFFIC_MON_SF_RUNNING);
    ASSERT_EQ(300000u, s->tx_last);
    ASSERT_EQ(110000u, s->rx_last);
  }
  uint8_t TxStatus() const { return (s->reqs.head->status >> 2) & 3; }
  wlan_traffic_mon_soc* s = nullptr;
};

// The requester's transmit threshold is 200 kbit/s; each second's bytes of
// both peers count, received bytes apart from sent ones.
TEST_F(SocTrafficMon, ThroughputInKbpsAgainstTheThermalThreshold) {
  const struct {
    uint32_t tx1, tx2, rx1;  // bytes of the second: peer 1 sent, peer 2 sent, peer 1 received
    uint32_t tx_kbps, rx_kbps;
    uint8_t status;
  } kSeconds[] = {
      {20000, 0, 5000, 160, 40, WLAN_TRAFFIC_MON_ST_LOW},
      {20000, 10000, 125, 240, 1, WLAN_TRAFFIC_MON_ST_HIGH},
      {24000, 992, 0, 199, 0, WLAN_TRAFFIC_MON_ST_LOW},
      {25000, 0, 250, 200, 2, WLAN_TRAFFIC_MON_ST_HIGH},
      {12000, 12875, 0, 199, 0, WLAN_TRAFFIC_MON_ST_LOW},
      {0, 25125, 0, 201, 0, WLAN_TRAFFIC_MON_ST_HIGH},
  };
  uint32_t tx1 = 100000, tx2 = 200000, rx1 = 40000;
  for (const auto& c : kSeconds) {
    SCOPED_TRACE(c.tx_kbps);
    tx1 += c.tx1;
    tx2 += c.tx2;
    rx1 += c.rx1;
    Counters(kSta1, tx1, rx1);
    Counters(kSta2, tx2, 70000);
    Advance(1000);
    EXPECT_EQ(c.tx_kbps, s->tx_kbps);
    EXPECT_EQ(c.rx_kbps, s->rx_kbps);
    EXPECT_EQ(c.tx1 + c.tx2, s->tx_delta);
    EXPECT_EQ(c.rx1, s->rx_delta);
    EXPECT_EQ(c.status, TxStatus());
  }
  EXPECT_TRUE(sim::diag_contains("wlan_thermal_adapt_to_soc_xput in last 1 sec red_id = 42"));
  // A second register is refused; the deregister stops sampling.
  RunOn(WLAN_THREAD_RT, [this] { wlan_traffic_mon_soc_register(s); });
  EXPECT_EQ(1u, s->req_count);
  RunOn(WLAN_THREAD_RT, [this] { wlan_traffic_mon_soc_deregister(s); });
  EXPECT_EQ(0u, s->req_count);
  EXPECT_FALSE(s->flags & WLAN_TRAFFIC_MON_SF_RUNNING);
  EXPECT_TRUE(sim::diag_contains("TRAFFIC_UNREG_SUCCESS req_id = 42 num_req = 0 is_running = 0"));
  RunOn(WLAN_THREAD_RT, [this] { wlan_traffic_mon_soc_deregister(s); });
  ExpectClean();
}

TEST_F(SocTrafficMon, APeerFreedInMidSecondIsTrimmed) {
  Advance(500);
  Counters(kSta1, 110000, 43000);  // 10000 bytes sent, 3000 received by the peer that goes
  Counters(kSta2, 205000, 71000);  // 5000 and 1000 by the one that stays
  (void)Cmd(build_peer_delete(0, kSta1));
  // The sample at the free counts both over the 500 ms so far.
  EXPECT_EQ(15000u, s->tx_delta);
  EXPECT_EQ(240u, s->tx_kbps);
  EXPECT_EQ(4000u, s->rx_delta);
  EXPECT_EQ(64u, s->rx_kbps);
  EXPECT_EQ(205000u, s->tx_last);  // the freed peer left the baseline
  EXPECT_EQ(71000u, s->rx_last);
  EXPECT_EQ(WLAN_TRAFFIC_MON_TRIM_NORMAL << WLAN_TRAFFIC_MON_SF_TRIM_SHIFT, s->flags & WLAN_TRAFFIC_MON_SF_TRIM_MASK);
  Counters(kSta2, 206000, 71500);
  Advance(1000);
  EXPECT_EQ(1000u, s->tx_delta);  // no negative (wrapped) delta
  EXPECT_EQ(8u, s->tx_kbps);
  EXPECT_EQ(500u, s->rx_delta);
  EXPECT_EQ(4u, s->rx_kbps);
  ExpectClean();
}

// A peer freed from a vdev that is not active: its counters, absent from
// the sums, are added to the sample taken at the free.
TEST_F(SocTrafficMon, APeerOfAnInactiveVdevFreedAddsItsBytes) {
  constexpr uint8_t kSta3[6] = {0x02, 0x55, 0x00, 0x00, 0x00, 0x03};
  (void)Cmd(build_vdev_create(1, kVdevSta, 0, kStaMac));
  (void)Cmd(build_peer_create(1, kSta3, 0));
  Counters(kSta3, 3000, 1100, 1);
  Advance(500);
  Counters(kSta1, 101000, 40200);  // 1000 and 200 bytes of the active vdev
  (void)Cmd(build_peer_delete(1, kSta3));
  EXPECT_EQ(1000u + 3000u, s->tx_delta);
  EXPECT_EQ(200u + 1100u, s->rx_delta);
  EXPECT_EQ(4000u * 8 / 500, s->tx_kbps);
  EXPECT_EQ(1300u * 8 / 500, s->rx_kbps);
  EXPECT_EQ(301000u, s->tx_last);
  EXPECT_EQ(110200u, s->rx_last);
  ExpectClean();
}

TEST_F(SocTrafficMon, MacsAsleepForLessThanASecondResumeTheSample) {
  Advance(300);
  Counters(kSta1, 110000, 42200);
  Power(0, WAL_POWER_STATE_SLEEP);
  EXPECT_TRUE(s->flags & WLAN_TRAFFIC_MON_SF_RUNNING);  // one MAC is still up
  Power(1, WAL_POWER_STATE_SLEEP);
  EXPECT_FALSE(s->flags & WLAN_TRAFFIC_MON_SF_RUNNING);
  EXPECT_TRUE(s->flags & WLAN_TRAFFIC_MON_SF_ALL_DOWN);
  EXPECT_EQ(WLAN_TRAFFIC_MON_ST_IDLE, TxStatus());
  Advance(800);
  Power(1, WAL_POWER_STATE_AWAKE);
  // 10000 bytes over 300 + 800 ms.
  EXPECT_EQ(10000u, s->tx_delta);
  EXPECT_EQ(10000u * 8 / 1100, s->tx_kbps);
  EXPECT_EQ(2200u, s->rx_delta);
  EXPECT_EQ(16u, s->rx_kbps);
  EXPECT_TRUE(sim::diag_contains("duration = 1100"));
  EXPECT_TRUE(s->flags & WLAN_TRAFFIC_MON_SF_RUNNING);
  ExpectClean();
}

// Down for at most 1000 ms resumes the sample over the part before and the
// time down; a millisecond more restarts the counters.
TEST_F(SocTrafficMon, MacsDownAtMostASecondResumeTheSample) {
  const struct {
    uint32_t down_ms;
    bool resumed;
  } kRows[] = {{999, true}, {1000, true}, {1001, false}, {800, true}};
  uint32_t tx1 = 100000;
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.down_ms);
    Advance(300);
    tx1 += 8000;
    Counters(kSta1, tx1, 40000);
    Power(0, WAL_POWER_STATE_SLEEP);
    Power(1, WAL_POWER_STATE_SLEEP);
    ASSERT_FALSE(s->flags & WLAN_TRAFFIC_MON_SF_RUNNING);
    Advance(r.down_ms);
    Power(1, WAL_POWER_STATE_AWAKE);
    EXPECT_TRUE(s->flags & WLAN_TRAFFIC_MON_SF_RUNNING);
    if (r.resumed) {
      EXPECT_EQ(8000u, s->tx_delta);
      EXPECT_EQ(8000u * 8 / (300 + r.down_ms), s->tx_kbps);
    } else {
      EXPECT_EQ(0u, s->tx_delta);
    }
    EXPECT_EQ(tx1 + 200000, s->tx_last);
    Power(0, WAL_POWER_STATE_AWAKE);
  }
  ExpectClean();
}

TEST_F(SocTrafficMon, MacsAsleepForLongerRestartTheCounters) {
  Advance(300);
  Power(0, WAL_POWER_STATE_SLEEP);
  Power(1, WAL_POWER_STATE_SLEEP);
  Counters(kSta1, 150000, 45000);
  Advance(1500);
  Power(0, WAL_POWER_STATE_AWAKE);
  EXPECT_EQ(0u, s->tx_delta);
  EXPECT_EQ(350000u, s->tx_last);  // the new baseline
  EXPECT_EQ(115000u, s->rx_last);
  EXPECT_TRUE(s->flags & WLAN_TRAFFIC_MON_SF_RUNNING);
  Counters(kSta1, 151000, 0);
  Advance(1000);
  EXPECT_EQ(1000u, s->tx_delta);
  ExpectClean();
}

}  // namespace
}  // namespace e2e
