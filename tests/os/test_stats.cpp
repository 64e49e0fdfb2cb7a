// Statistics records: ring capacity and overwrite, which events enter the
// summaries, the moving average, timestamps, publish pacing, the record list
// and the caller-owned time pair.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/fw_boot.h"
#include "core/sim_core.h"
#include "dal.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_stats.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "os_test_util.h"

namespace {

using os_test::run_in_thread;

class StatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_EQ(DAL_SUCCESS, test_boot::system_timer_attach());
    cmnos_timer_init();
    os_test::arenas_setup();
  }
  // Keys in the ring, oldest first.
  static std::vector<uint32_t> ring_keys(const stats_rec* r) {
    std::vector<uint32_t> v;
    for (uint32_t i = r->read_idx; i != r->write_idx; i = (i + 1) % r->ring_size) v.push_back(r->keys[i]);
    return v;
  }
};

TEST_F(StatsTest, RingOfSizeOneKeepsOnlySummaries) {
  stats_rec* r = stats_create(1, 16, 2, "tiny");
  ASSERT_NE(nullptr, r);
  EXPECT_TRUE(r->ring_flags & STATS_RING_NONE);
  for (uint64_t v : {5u, 3u, 9u}) stats_record(r, 1, 1, v);
  const stats_summary& s = r->summaries[1];
  EXPECT_EQ(3u, s.count);
  EXPECT_EQ(3u, s.min);
  EXPECT_EQ(9u, s.max);
  EXPECT_EQ(17u, s.sum);
  EXPECT_EQ(25u + 9u + 81u, s.sum_sq);
  EXPECT_EQ(0u, r->summaries[0].count);
}

TEST_F(StatsTest, OverwriteModePushesOutTheOldest) {
  stats_rec* r = stats_create(512, 1024, 32, "DSR durations");
  ASSERT_NE(nullptr, r);
  stats_config(r);
  for (uint32_t k = 1; k <= 511; ++k) stats_record_mutex(r, k, k % 32, k);
  std::vector<uint32_t> keys = ring_keys(r);
  ASSERT_EQ(511u, keys.size());
  EXPECT_EQ(1u, keys.front());
  stats_record_mutex(r, 512, 0, 512);
  keys = ring_keys(r);
  ASSERT_EQ(511u, keys.size());
  EXPECT_EQ(2u, keys.front());
  EXPECT_EQ(512u, keys.back());
  uint32_t total = 0;
  for (uint32_t i = 0; i < 32; ++i) total += r->summaries[i].count;
  EXPECT_EQ(512u, total);
}

TEST_F(StatsTest, WithoutConfigAFullRingDropsEvents) {
  stats_rec* r = stats_create(8, 16, 1, "small");
  ASSERT_NE(nullptr, r);
  for (uint32_t k = 1; k <= 9; ++k) stats_record(r, k, 0, 10);
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}), ring_keys(r));
  // Dropped events do not count while summaries follow the ring ...
  EXPECT_EQ(7u, r->summaries[0].count);
  // ... and do once that flag is clear.
  r->summary_flags &= ~STATS_SUMMARY_RING_ONLY;
  stats_record(r, 10, 0, 10);
  EXPECT_EQ(8u, r->summaries[0].count);
  EXPECT_EQ(7u, ring_keys(r).size());
}

// A record without summaries is written without its lock: writers on several
// threads at once each get an entry of their own, whole, and none is lost
// (the ring is large enough for all of them); a full overwrite ring keeps its
// size minus one entries.
TEST_F(StatsTest, ConcurrentWritersOfARingOnlyRecordKeepEveryEntryWhole) {
  constexpr uint32_t kThreads = 6, kEach = 500;
  stats_rec* r = stats_create(kThreads * kEach + 1, 0x80000, 0, "concurrent");
  ASSERT_NE(nullptr, r);
  stats_config(r);
  std::vector<std::thread> ts;
  for (uint32_t t = 0; t < kThreads; ++t)
    ts.emplace_back([r, t] {
      for (uint32_t i = 0; i < kEach; ++i) stats_record_mutex(r, t << 16 | i, 0, 3ull * (t << 16 | i));
    });
  for (auto& th : ts) th.join();
  std::vector<uint32_t> keys = ring_keys(r);
  ASSERT_EQ(kThreads * kEach, keys.size());
  std::vector<uint32_t> next(kThreads, 0);
  for (uint32_t i = r->read_idx, n = 0; n < keys.size(); ++n, i = (i + 1) % r->ring_size) {
    const uint32_t k = r->keys[i], t = k >> 16;
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(3ull * k, r->values[i]) << "torn entry " << i;
    EXPECT_EQ(next[t], k & 0xffff) << "entries of one writer out of order";  // each writer's own order holds
    next[t] = (k & 0xffff) + 1;
  }
  // Round the ring once more from one thread: the oldest are pushed out.
  for (uint32_t i = 0; i < r->ring_size; ++i) stats_record_mutex(r, 0xffff0000u | i, 0, 0);
  EXPECT_EQ(r->ring_size - 1, ring_keys(r).size());
  EXPECT_EQ(0xffff0001u, ring_keys(r).front());
}

TEST_F(StatsTest, MovingAverage) {
  stats_rec* r = stats_create(4, 4, 2, "avg");
  ASSERT_NE(nullptr, r);
  stats_config(r);
  for (int i = 0; i < 100; ++i) stats_record(r, 0, 0, 777);
  EXPECT_EQ(777u, r->summaries[0].avg);
  stats_record(r, 0, 1, 1000);
  stats_record(r, 0, 1, 2000);
  EXPECT_EQ((51u * 2000 + 973u * 1000) / 1024, r->summaries[1].avg);
  EXPECT_EQ(1000u, r->summaries[1].min);
  EXPECT_EQ(2000u, r->summaries[1].max);
  // 64-bit values are kept whole.
  stats_record(r, 0, 1, 1ull << 40);
  EXPECT_EQ(1ull << 40, r->summaries[1].max);
}

TEST_F(StatsTest, EventsCarryTheTickCount) {
  stats_rec* r = stats_create(4, 4, 0, "ticks");
  ASSERT_NE(nullptr, r);
  sim::clock_advance_us(1000);
  uint64_t t0 = cmnos_timetick_raw();
  stats_record(r, 7, 0, 1);
  sim::clock_advance_us(50);
  stats_record(r, 8, 0, 2);
  EXPECT_EQ(t0, r->timestamps[0]);
  EXPECT_EQ(t0 + sim::us_to_ticks(50), r->timestamps[1]);
  EXPECT_EQ(2u, r->values[1]);
  EXPECT_EQ(0u, (uintptr_t)r->timestamps % 8);
  EXPECT_EQ(0u, (uintptr_t)r->values % 8);
}

TEST_F(StatsTest, SummaryIndexOutOfRangeAsserts) {
  static stats_rec* r = stats_create(4, 4, 3, "idx");
  ASSERT_NE(nullptr, r);
  stats_record(r, 0, 2, 1);
  EXPECT_EQ(0, sim::fatal_count());
  run_in_thread([] { stats_record(r, 0, 3, 1); });
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_NE(nullptr, strstr(cmnos_assert_reason(), "cmnos_stats:stats_record:"));
}

TEST_F(StatsTest, NullRecordAsserts) {
  run_in_thread([] { stats_record_mutex(nullptr, 0, 0, 0); });
  run_in_thread([] { stats_config(nullptr); });
  run_in_thread([] { stats_publish(nullptr); });
  EXPECT_EQ(3, sim::fatal_count());
}

TEST_F(StatsTest, CreationFailsCleanlyAndRecordsAreListed) {
  EXPECT_EQ(nullptr, stats_create(0x10000000, 4, 4, "too big"));
  EXPECT_EQ(nullptr, stats_create(0xffffffff, 4, 0xffffffff, "way too big"));
  EXPECT_EQ(0, sim::fatal_count());
  stats_rec* a = stats_create(64, 256, 8, "timers");
  stats_rec* b = stats_create(256, 0x80000, 0, "thread messages");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b, stats_list_head());
  EXPECT_EQ(a, b->next);
  EXPECT_STREQ("thread messages", b->name);
  EXPECT_EQ(nullptr, b->summaries);
  EXPECT_EQ(5u, a->publish_flags);
  EXPECT_EQ(6u, a->publish_remaining);
  EXPECT_EQ(10000u, a->publish_period_ms);
  EXPECT_EQ(51u, a->avg_weight);
  // The record's lock is registered.
  bool found = false;
  cmnos_rmutex_t* h = cmnos_rmutex_list_head();
  cmnos_rmutex_t* m = h;
  do {
    found |= (m == &a->lock);
    m = m->next;
  } while (m != h);
  EXPECT_TRUE(found);
}

TEST_F(StatsTest, PublishPacing) {
  stats_rec* r = stats_create(4, 4, 0, "paced");
  ASSERT_NE(nullptr, r);
  sim::clock_advance_us(5000);
  stats_record(r, 0, 0, 0);
  EXPECT_EQ(5u, r->publish_last_ms);
  sim::clock_advance_us(10000 * 1000);  // exactly the period: not yet
  stats_record(r, 0, 0, 0);
  EXPECT_EQ(6u, r->publish_remaining);
  for (uint32_t left = 5; left < 6; --left) {
    sim::clock_advance_us(10001 * 1000);
    stats_record(r, 0, 0, 0);
    EXPECT_EQ(left, r->publish_remaining);
  }
  EXPECT_EQ(0u, r->publish_flags & 1u);
  uint64_t last = r->publish_last_ms;
  sim::clock_advance_us(20000 * 1000);
  stats_record(r, 0, 0, 0);
  EXPECT_EQ(last, r->publish_last_ms);
}

// The inline writer of a record without summaries (the thread-message trace)
// skips the pacing arithmetic until the next publish can be due: it must
// still store the first time, publish one millisecond past the period and
// not at it, follow each publish, and stop after the sixth.
TEST_F(StatsTest, InlineWriterPacesAtTheSameTicks) {
  stats_rec* r = stats_create(4, 4, 0, "paced inline");
  ASSERT_NE(nullptr, r);
  sim::clock_advance_us(500);  // still millisecond 0: nothing to store
  stats_record_mutex(r, 0, 0, 0);
  EXPECT_EQ(0u, r->publish_last_ms);
  sim::clock_advance_us(500);
  stats_record_mutex(r, 0, 0, 0);
  EXPECT_EQ(1u, r->publish_last_ms);
  uint64_t last = 1;
  for (uint32_t left = 5; left < 6; --left) {
    sim::clock_advance_us(10000 * 1000);  // exactly the period: not yet
    stats_record_mutex(r, 0, 0, 0);
    EXPECT_EQ(left + 1, r->publish_remaining);
    EXPECT_EQ(last, r->publish_last_ms);
    sim::clock_advance_us(1000);
    stats_record_mutex(r, 0, 0, 0);
    last += 10001;
    EXPECT_EQ(left, r->publish_remaining);
    EXPECT_EQ(last, r->publish_last_ms);
  }
  EXPECT_EQ(0u, r->publish_flags & 1u);
  sim::clock_advance_us(20000 * 1000);
  stats_record_mutex(r, 0, 0, 0);
  EXPECT_EQ(last, r->publish_last_ms);
}

TEST_F(StatsTest, TimeSwitch) {
  sim::clock_advance_us(1000);
  stats_time_pair p = {};
  stats_time_switch(&p, 0);  // state 0 was not running: nothing happens
  EXPECT_EQ(0u, p.start_us[1]);
  p.start_us[0] = cmnos_get_time_us64();
  sim::clock_advance_us(2500 * 1000 + 999);
  stats_time_switch(&p, 0);
  EXPECT_EQ(2500u, p.total_ms[0]);
  EXPECT_EQ(0u, p.start_us[0]);
  EXPECT_EQ(cmnos_get_time_us64(), p.start_us[1]);
  sim::clock_advance_us(700 * 1000);
  stats_time_switch(&p, 1);
  EXPECT_EQ(700u, p.total_ms[1]);
  EXPECT_EQ(cmnos_get_time_us64(), p.start_us[0]);
}

}  // namespace
