// The pdev stall monitor: each reason at its threshold and just below, the
// report's words, the cool-down and its fresh baseline, the power-state
// events, reason 8 on demand, and what happens without a station to name.
#include <functional>
#include <mutex>
#include <vector>

#include "wal/core/zn_wal_phy_dev_stall.h"
#include "wal_test_util.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

struct Report {
  uint32_t status;
  std::vector<uint32_t> words;
};
std::mutex g_mu;
std::vector<Report> g_reports;
int fake_status_event(uint32_t status, const uint32_t* record) {
  std::lock_guard<std::mutex> g(g_mu);
  g_reports.push_back({status, std::vector<uint32_t>(record, record + WAL_STALL_REPORT_WORDS)});
  return 0;
}
constexpr wal_stall_mon_host_ops kOps = {fake_status_event};

class WalStall : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    g_reports.clear();
    boot(wal_test::kTwoMacs);
    ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
    wal_stall_mon_host_register(&kOps);
    const uint8_t mac[6] = {0x02, 0, 0, 0, 1, 1};
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      EXPECT_EQ(0, wal_vdev_attach(pdev(), &sta_, mac, WAL_VDEV_TYPE_STA, 1, 0, 0));
    }));
    ASSERT_TRUE(sim::wait_idle());
    ASSERT_NE(nullptr, sta_);
    sta_->flags |= WAL_VDEV_F_STARTED;
    pdev()->active_vdev_count = 1;
    pdev()->power_state_req = 2;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      mon_ = wal_pdev_stall_mon_create(pdev());
      wal_pdev_stall_mon_enable(pdev());
    }));
    ASSERT_NE(nullptr, mon_);
    EXPECT_EQ(mon_, wal_pdev_stall_mon_create(pdev())) << "made once";
  }
  wal_pdev* pdev() { return table_[0]; }
  // Timer expiries.
  void Tick(uint32_t n = 1) {
    for (uint32_t i = 0; i < n; ++i) {
      sim::clock_advance_us(WAL_STALL_PERIOD_US);
      ASSERT_TRUE(sim::wait_idle());
    }
  }
  std::vector<Report> Take() {
    std::lock_guard<std::mutex> g(g_mu);
    std::vector<Report> r;
    r.swap(g_reports);
    return r;
  }
  wal_vdev* sta_ = nullptr;
  wal_pdev_stall_mon* mon_ = nullptr;
};

// One check per row from a clean baseline (the monitor has seen the active
// vdev before): the reason and values it reports, or none.
TEST_F(WalStall, EachReasonFiresAtItsThreshold) {
  struct Row {
    const char* what;
    std::function<void(wal_pdev_stall_mon*, uint32_t*)> set;
    uint32_t reason, v0, v1;   // reason 0: nothing reported
  };
  const Row rows[] = {
      // The ring dump answers the remote ring's number, 2.
      {"rx events 10", [](auto* m, auto*) { m->rx_ring_events = 10; }, 4, 2, 0x77},
      {"rx events 11", [](auto* m, auto*) { m->rx_ring_events = 11; }, 0, 0, 0},
      {"burst +513", [](auto* m, auto*) { m->burst_count = m->burst_seen + 513; }, 5, 0, 0},
      {"burst +512", [](auto* m, auto*) { m->burst_count = m->burst_seen + 512; }, 0, 0, 0},
      {"long wait", [](auto* m, auto*) { m->txq_hwq[4] = 7, m->txq_d2[4] = 10000000, m->hwq_c2[7] = 256; }, 3, 0, 7},
      {"long wait, 255", [](auto* m, auto*) { m->txq_d2[4] = 10000000, m->hwq_c2[4] = 255; }, 0, 0, 0},
      {"wait", [](auto* m, auto*) { m->txq_d1[2] = 5000000, m->hwq_c1[2] = 50; }, 2, 0, 2},
      {"wait, 4999999", [](auto* m, auto*) { m->txq_d1[2] = 4999999, m->hwq_c1[2] = 50; }, 0, 0, 0},
      {"counter 0 +24, 9 +25", [](auto*, uint32_t* c) { c[0] += 24, c[9] += 25; }, 6, 3, 0},
      {"counter 3 +25", [](auto*, uint32_t* c) { c[3] += 25, c[9] += 25; }, 6, 2, 0},
      {"counter 8 +25", [](auto*, uint32_t* c) { c[8] += 25; }, 6, 1, 0},
      {"counter 11 +100", [](auto*, uint32_t* c) { c[11] += 100; }, 0, 0, 0},
      {"ticks +15", [](auto* m, auto*) { m->tick_count = m->tick_seen + 15; }, 7, 0, 0},
      {"ticks +14", [](auto* m, auto*) { m->tick_count = m->tick_seen + 14; }, 0, 0, 0},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      wal_pdev_stall_mon* m = mon_;
      m->cooldown = 0;
      m->active_seen = 1;
      m->rx_ring_events = 0;
      m->rx_ring_value = 0x77;
      for (uint32_t q = 0; q < WAL_STALL_TX_QUEUES; ++q) m->txq_hwq[q] = (uint8_t)q;
      memset(m->txq_d1, 0, sizeof m->txq_d1);
      memset(m->txq_d2, 0, sizeof m->txq_d2);
      memset(m->hwq_c1, 0, sizeof m->hwq_c1);
      memset(m->hwq_c2, 0, sizeof m->hwq_c2);
      m->burst_seen = m->burst_count = 1000;
      m->tick_seen = m->tick_count = 0xfffffff0;   // the differences wrap
      memcpy(m->snapshot, pdev()->hw_counters, WAL_STALL_HW_COUNTERS * 4);
      r.set(m, pdev()->hw_counters);
      wal_pdev_stall_mon_check(nullptr, pdev());
    }));
    const auto got = Take();
    if (!r.reason) {
      EXPECT_TRUE(got.empty()) << r.what;
      EXPECT_EQ(0u, mon_->cooldown) << r.what;
      continue;
    }
    ASSERT_EQ(1u, got.size()) << r.what;
    EXPECT_EQ(6u, got[0].status);
    EXPECT_EQ((std::vector<uint32_t>{1u << 1, r.reason, r.v0, r.v1, 0}), got[0].words) << r.what;
    EXPECT_EQ(60u, mon_->cooldown);
    EXPECT_EQ(r.reason, mon_->state) << r.what;
  }
  EXPECT_EQ((std::vector<uint32_t>{1, 1, 1, 1, 3, 1}), std::vector<uint32_t>(mon_->fired, mon_->fired + 6));
  EXPECT_EQ(0, sim::fatal_count());
}

// After a report 60 expiries only count down, the 60th taking a fresh
// baseline; a firing with no started station sends nothing and starts no
// cool-down; reason 8 on demand only outside the cool-down.
TEST_F(WalStall, CooldownBaselineAndNoStation) {
  Tick();  // first look at the active vdev: baseline
  mon_->tick_count += 20;
  Tick();
  ASSERT_EQ(1u, Take().size());
  wal_pdev_stall_mon_report_now(pdev());
  EXPECT_TRUE(Take().empty()) << "cooling down";
  mon_->tick_count += 20;
  Tick(59);
  EXPECT_EQ(1u, mon_->cooldown);
  EXPECT_EQ((uint32_t)WAL_STALL_REASON_TICKS, mon_->state);
  Tick();
  EXPECT_EQ(0u, mon_->cooldown);
  EXPECT_EQ(0u, mon_->state) << "the cool-down's end forgets the report";
  EXPECT_EQ(mon_->tick_count, mon_->tick_seen) << "the 60th expiry took a fresh baseline";
  Tick();
  EXPECT_TRUE(Take().empty());

  sta_->flags &= ~WAL_VDEV_F_STARTED;
  mon_->tick_count += 20;
  Tick();
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(0u, mon_->cooldown) << "nothing sent, no cool-down";
  sta_->flags |= WAL_VDEV_F_STARTED;

  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_pdev_stall_mon_report_now(pdev()); }));
  const auto r = Take();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ((std::vector<uint32_t>{2, 8, 0, 0, 0}), r[0].words);
  EXPECT_EQ(60u, mon_->cooldown);
  // Without an active vdev the check forgets what it saw.
  mon_->cooldown = 0;
  pdev()->active_vdev_count = 0;
  mon_->tick_count += 20;
  Tick();
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(0u, mon_->active_seen);
}

// The MAC going to sleep stops the checks; waking re-arms them and takes
// counter 1 into the snapshot.
TEST_F(WalStall, PowerStatesStopAndRestartTheTimer) {
  Tick();
  wal_pdev_event down{WAL_PDEV_EVT_POWER_DOWN, {2, 1}}, up{WAL_PDEV_EVT_POWER_UP, {1, 2}};
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_pdev_stall_mon_power_event(pdev(), &down, nullptr); }));
  mon_->tick_count += 20;
  Tick(3);
  EXPECT_TRUE(Take().empty());
  pdev()->hw_counters[1] = 1234;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_pdev_stall_mon_power_event(pdev(), &up, nullptr); }));
  EXPECT_EQ(1234u, mon_->snapshot[1]);
  Tick();
  const auto r = Take();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(7u, r[0].words[1]);
}

}  // namespace
