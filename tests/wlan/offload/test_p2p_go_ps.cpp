// The group owner's absence schedule: which descriptors it stores, where
// their times wrap, which kind of absence is in force at a time, when the
// next change falls and when a descriptor has run out of periods.
#include <gtest/gtest.h>

#include <cstring>

#include "wlan/offload/p2p/p2p_go_ps.h"

namespace {

class GoSchedule : public ::testing::Test {
 protected:
  void SetUp() override { std::memset(&ps, 0, sizeof ps); }
  uint8_t Add(uint8_t count, uint32_t duration, uint32_t interval, uint32_t start, uint8_t kind = 0x80) {
    const p2p_noa_desc d = {count, duration, interval, start};
    return p2p_add_noa_desc(&ps, &d, kind);
  }
  p2p_go_ps_ctx ps;
};

// Refusals give 255; a one-shot takes its duration as its interval and goes
// to list 0, a periodic descriptor to list 2.
TEST_F(GoSchedule, DescriptorsStoredOrRefused) {
  const struct {
    const char* name;
    uint8_t count;
    uint32_t duration, interval;
    bool stored;
  } rows[] = {
      {"count 3, duration above interval", 3, 50000, 40000, false},
      {"count 3, duration equal to interval", 3, 40000, 40000, true},
      {"interval negative as a signed value", 255, 1000, 0x80000000u, false},
      {"interval 0x7fffffff", 255, 1000, 0x7fffffffu, true},
      {"one-shot of duration 0 (interval 0)", 1, 0, 0, false},
      {"continuous of duration 0", 255, 0, 100000, false},
      {"continuous of duration 1", 255, 1, 100000, true},
      {"one-shot, duration above its interval word", 1, 50000, 10, true},
  };
  for (const auto& r : rows) {
    SetUp();
    const uint8_t slot = Add(r.count, r.duration, r.interval, 1000);
    EXPECT_EQ(r.stored ? 1u : 255u, slot) << r.name;
    EXPECT_EQ(r.stored ? 1u : 0u, ps.desc_count) << r.name;
  }
  SetUp();
  ASSERT_EQ(1u, Add(1, 20000, 0, 5000));
  EXPECT_EQ(20000u, ps.slots[1].interval);
  EXPECT_EQ(&ps.slots[1], ps.lists[0]);
  ASSERT_EQ(2u, Add(255, 30000, 100000, 0));
  EXPECT_EQ(&ps.slots[2], ps.lists[2]);
  EXPECT_EQ(nullptr, ps.lists[1]);
}

// One host slot at a time; at most three other absences beside it (kind
// 0x20 is not counted against them); four slots in all.
TEST_F(GoSchedule, SlotLimitsByKind) {
  EXPECT_EQ(1u, Add(255, 10000, 100000, 0, 0x40));
  EXPECT_EQ(255u, Add(255, 10000, 100000, 0, 0x40)) << "a second host descriptor";
  EXPECT_EQ(1u, ps.host_desc_count);
  EXPECT_EQ(2u, Add(1, 5000, 0, 0));
  EXPECT_EQ(3u, Add(1, 5000, 0, 10000));
  EXPECT_EQ(4u, Add(1, 5000, 0, 20000));
  EXPECT_EQ(255u, Add(1, 5000, 0, 30000, 0x20)) << "no free slot";
  // Deleting frees the slot; the fourth non-host absence is refused, kind
  // 0x20 is not.
  EXPECT_EQ(0, p2p_del_noa_desc(&ps, 1, 0));
  EXPECT_EQ(0u, ps.host_desc_count);
  EXPECT_EQ(-1, p2p_del_noa_desc(&ps, 1, 0)) << "no longer listed";
  EXPECT_EQ(255u, Add(1, 5000, 0, 30000));
  EXPECT_EQ(1u, Add(1, 5000, 0, 30000, 0x20));
  EXPECT_EQ(4u, ps.desc_count);
}

// A continuous slot wraps after the last period start below 2^31 us; a
// counted one that ends before then does not.
TEST_F(GoSchedule, WrapTimes) {
  ASSERT_EQ(1u, Add(255, 500, 1000, 0x1000));
  EXPECT_TRUE(ps.slots[1].flags & P2P_NOA_SLOT_WRAP_PENDING);
  EXPECT_EQ(0x1000u + 2147483000u, ps.slots[1].wrap_time);
  ASSERT_EQ(2u, Add(10, 500, 100000, 0));
  EXPECT_FALSE(ps.slots[2].flags & P2P_NOA_SLOT_WRAP_PENDING);
  // Past its wrap time the slot moves its start there and takes the periods
  // already over off its count.
  ASSERT_EQ(3u, Add(200, 500, 20000000, 0));
  EXPECT_TRUE(ps.slots[3].flags & P2P_NOA_SLOT_WRAP_PENDING);
  EXPECT_EQ(2140000000u, ps.slots[3].wrap_time);
  p2p_go_update_noa(&ps.slots[3]);
  EXPECT_EQ(2140000000u, ps.slots[3].start);
  EXPECT_EQ(200u - 107u, ps.slots[3].count);
}

// Slot A absent during the first 30 ms of every 100 ms from 0, slot B a
// one-shot absence from 20 ms to 60 ms. At 10 ms A is in force and its
// absence outlasts B's begin, so the next look is at B's begin (10 ms on);
// at 20 ms B wins, and when it ends at 60 ms A is present: no absence
// until A's next period.
TEST_F(GoSchedule, PriorityAndNextChange) {
  ASSERT_EQ(1u, Add(255, 30000, 100000, 0));
  ASSERT_EQ(2u, Add(1, 40000, 0, 20000));
  const struct {
    uint32_t now;
    uint32_t cur, next, time;
  } rows[] = {
      {10000, 2, 2, 10000},
      {20000, 0, 3, 40000},
      {59999, 0, 3, 1},
      {60000, 3, 2, 40000},   // A's next period at 100 ms
      {130000, 3, 2, 70000},  // ... and the one after
  };
  for (const auto& r : rows) {
    // Each run starts with the housekeeping (B leaves once it is over).
    uint32_t t = p2p_get_max_timeout(&ps, r.now);
    EXPECT_EQ(r.cur, p2p_go_decide_curr_pri(&ps, r.now, 0, 0)) << r.now;
    EXPECT_EQ(r.next, p2p_go_find_next_event(&ps, r.now, r.cur, &t)) << r.now;
    EXPECT_EQ(r.time, t) << r.now;
  }
  // Across the wrap of the 32-bit clock the same schedule holds.
  SetUp();
  const uint32_t base = 0xfffff000u;
  ASSERT_EQ(1u, Add(255, 30000, 100000, base));
  EXPECT_EQ(2u, p2p_go_decide_curr_pri(&ps, base + 29999, 0, 0));
  EXPECT_EQ(3u, p2p_go_decide_curr_pri(&ps, base + 30000, 0, 0));
}

// Overlapping absences of one list chain: the end is that of the last one
// the chain reaches, or the limit when it goes beyond.
TEST_F(GoSchedule, LatestEndChainsOverlaps) {
  ASSERT_EQ(1u, Add(255, 30000, 100000, 0));      // 0-30 ms
  ASSERT_EQ(2u, Add(255, 25000, 100000, 25000));  // 25-50 ms
  uint32_t end = 0x7fffffff;
  EXPECT_EQ(1u, p2p_go_find_latest_end(10000, &ps.lists[2], &end));
  EXPECT_EQ(40000u, end);
  end = 39999;
  EXPECT_EQ(0u, p2p_go_find_latest_end(10000, &ps.lists[2], &end));
  EXPECT_EQ(39999u, end);
  end = 0x7fffffff;
  EXPECT_EQ(1u, p2p_go_find_latest_end(60000, &ps.lists[2], &end));
  EXPECT_EQ(0u, end) << "nobody absent at 60 ms";
}

// A counted descriptor is dropped once all its periods are over (two
// periods of 10 ms, 50 ms apart: over at 60 ms); a host one takes the host
// NoA with it.
TEST_F(GoSchedule, ExpiredDescriptorsLeave) {
  const struct {
    uint32_t now;
    bool kept;
  } rows[] = {{59999, true}, {60000, false}};
  for (const auto& r : rows) {
    SetUp();
    ps.host_noa_on = 1;
    ps.flags = P2P_GO_F_HOST_NOA;
    ASSERT_EQ(1u, Add(2, 10000, 50000, 0, 0x40));
    EXPECT_EQ(0x7fffffffu, p2p_get_max_timeout(&ps, r.now));
    EXPECT_EQ(r.kept ? 1u : 0u, ps.desc_count) << r.now;
    EXPECT_EQ(r.kept, ps.lists[2] != nullptr) << r.now;
    EXPECT_EQ(r.kept ? 1u : 0u, ps.host_noa_on) << r.now;
    EXPECT_EQ(r.kept, (ps.flags & P2P_GO_F_HOST_NOA) != 0) << r.now;
  }
  // A continuous slot reports the time to its wrap, also before it starts
  // (its wrap then lies more than 2^31 us ahead: the longest wait is given).
  SetUp();
  ASSERT_EQ(1u, Add(255, 500, 1000, 0));
  EXPECT_EQ(2147483000u - 1000u, p2p_get_max_timeout(&ps, 1000));
  SetUp();
  ASSERT_EQ(1u, Add(255, 20480, 102400, 100000));
  EXPECT_EQ(0x7fffffffu, p2p_get_max_timeout(&ps, 0));
}

}  // namespace
