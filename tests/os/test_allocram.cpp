// RAM arenas and the lock registry: rounding, exhaustion and fallback, the
// allocation history, the failure exits and their asserts, zeroed blocks,
// concurrent allocation, and the registry's list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/sim_core.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os_test_util.h"

namespace {

using os_test::run_in_thread;

constexpr uint32_t kQuantum4 = 1u << 11, kQuantum8 = 2u << 11, kQuantum64 = 0;

class AllocramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
  }
};

// A private arena over a block of its own: (arena id, quantum code, bytes).
uintptr_t make_arena(uint32_t id, uint32_t quantum_bits, uint32_t bytes) {
  sim::MemBlock b = sim::mem_block(("test.arena" + std::to_string(id)).c_str(), bytes);
  cmnos_allocram_init(b.virt, bytes, quantum_bits | id);
  return b.virt;
}

TEST_F(AllocramTest, RoundingAndExhaustion) {
  os_test::arenas_setup();
  struct Case {
    uint32_t quantum_bits, quantum, request, consumed;
  } cases[] = {
      {kQuantum64, 64, 1, 64}, {kQuantum4, 4, 1, 4}, {kQuantum4, 4, 5, 8}, {kQuantum8, 8, 9, 16}, {kQuantum8, 8, 16, 16},
  };
  uint32_t id = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quantum);
    make_arena(id, c.quantum_bits, 1024);
    const cmnos_allocram_arena* a = cmnos_allocram_get_arena(id);
    EXPECT_EQ(c.quantum, cmnos_allocram_get_align_quantum(id));
    uint32_t before = a->remaining;
    void* p = cmnos_allocram_base(id, c.request);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0u, (uintptr_t)p % c.quantum);
    EXPECT_EQ(c.consumed, before - a->remaining);
    // Exactly the rest succeeds and leaves nothing; one byte more fails.
    uint32_t rest = a->remaining;
    ASSERT_NE(nullptr, cmnos_allocram_base(id, rest));
    EXPECT_EQ(0u, a->remaining);
    EXPECT_EQ(nullptr, cmnos_allocram_base(CMNOS_ALLOCRAM_NO_ASSERT | id, 1));
    EXPECT_EQ(2u, a->count);
    if (++id == 9) break;
  }
  EXPECT_EQ(0, sim::fatal_count());
}

// A reserve is left by the allocations that may fail and taken by those that
// assert; room() is what the former may still take.
TEST_F(AllocramTest, ReserveIsLeftByFailableAllocationsOnly) {
  os_test::arenas_setup();
  const uint32_t id = 5;
  make_arena(id, kQuantum4, 1024);
  const cmnos_allocram_arena* a = cmnos_allocram_get_arena(id);
  const uint32_t total = a->remaining;
  cmnos_allocram_set_reserve(id, 256);
  EXPECT_EQ(total - 256, cmnos_allocram_room(id));
  EXPECT_EQ(nullptr, cmnos_allocram_base(CMNOS_ALLOCRAM_NO_ASSERT | id, total - 252));
  ASSERT_NE(nullptr, cmnos_allocram_base(CMNOS_ALLOCRAM_NO_ASSERT | id, total - 256));
  EXPECT_EQ(0u, cmnos_allocram_room(id));
  EXPECT_EQ(nullptr, cmnos_allocram_base(CMNOS_ALLOCRAM_NO_ASSERT | id, 4));
  // The asserting kind takes the reserve, to the last byte.
  ASSERT_NE(nullptr, cmnos_allocram_base(id, 256));
  EXPECT_EQ(0u, a->remaining);
  cmnos_allocram_set_reserve(id, 0);
  EXPECT_EQ(0u, cmnos_allocram_room(id));
  // Ids beyond the table and arenas never made have no room.
  cmnos_allocram_set_reserve(10, 64);
  EXPECT_EQ(0u, cmnos_allocram_room(10));
  EXPECT_EQ(0u, cmnos_allocram_room(8));
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(AllocramTest, RegionStartIsAlignedTo64) {
  os_test::arenas_setup();
  sim::MemBlock b = sim::mem_block("test.unaligned", 4096);
  cmnos_allocram_init(b.virt + 3, 1000, kQuantum4 | 6);
  const cmnos_allocram_arena* a = cmnos_allocram_get_arena(6);
  EXPECT_EQ(b.virt + 64, a->start);
  EXPECT_EQ(1000u - 61u, a->remaining);
  // A region smaller than its alignment padding gives an empty arena.
  cmnos_allocram_init(b.virt + 2049, 10, kQuantum4 | 7);
  EXPECT_EQ(0u, cmnos_allocram_get_arena(7)->remaining);
  EXPECT_EQ(nullptr, cmnos_allocram_base(CMNOS_ALLOCRAM_NO_ASSERT | 7, 1));
}

TEST_F(AllocramTest, ZeroSizeRequestIsRecordedButTakesNothing) {
  os_test::arenas_setup();
  const cmnos_allocram_arena* a = cmnos_allocram_get_arena(CMNOS_ARENA_GENERAL);
  const cmnos_allocram_history* h = cmnos_allocram_get_history();
  uintptr_t cur = a->current;
  uint32_t idx = h->index;
  EXPECT_EQ((void*)cur, cmnos_allocram_base(CMNOS_ARENA_GENERAL, 0));
  EXPECT_EQ(cur, a->current);
  EXPECT_EQ(idx + 1, h->index);
  EXPECT_EQ((uint32_t)cur, h->entries[idx].block);
  EXPECT_EQ(CMNOS_ARENA_GENERAL << 24, h->entries[idx].packed);
}

TEST_F(AllocramTest, HistoryWrapsAfter1700Entries) {
  os_test::arenas_setup();
  const cmnos_allocram_history* h = cmnos_allocram_get_history();
  const cmnos_allocram_arena* a = cmnos_allocram_get_arena(CMNOS_ARENA_GENERAL);
  // The history occupies the front of arena 3's region.
  EXPECT_EQ((uintptr_t)h->entries + 20400, a->start);
  uint32_t base_count = h->total_count;
  uint32_t base_bytes = h->total_bytes;
  void* last = nullptr;
  for (uint32_t i = h->total_count; i < CMNOS_ALLOCRAM_HISTORY_ENTRIES + 1; ++i) last = A_ALLOCRAM(12);
  EXPECT_EQ(1u, h->index);
  EXPECT_EQ((uint32_t)(uintptr_t)last, h->entries[0].block);
  EXPECT_EQ((CMNOS_ARENA_GENERAL << 24) | 16u, h->entries[0].packed);
  EXPECT_EQ(1701u, h->total_count);
  EXPECT_EQ(base_bytes + (1701u - base_count) * 16u, h->total_bytes);
}

TEST_F(AllocramTest, CreatingAnArenaTwiceKeepsTheFirst) {
  os_test::arenas_setup();
  uintptr_t first = make_arena(5, kQuantum8, 512);
  ASSERT_NE(nullptr, cmnos_allocram_base(5, 8));
  cmnos_allocram_arena before = *cmnos_allocram_get_arena(5);
  sim::MemBlock other = sim::mem_block("test.other", 4096);
  cmnos_allocram_init(other.virt, 4096, kQuantum4 | 5);
  const cmnos_allocram_arena* a = cmnos_allocram_get_arena(5);
  EXPECT_EQ(first, a->start);
  EXPECT_EQ(before.current, a->current);
  EXPECT_EQ(before.remaining, a->remaining);
  EXPECT_EQ(8u, a->quantum);
}

__attribute__((noinline)) void* alloc_from_1(uint32_t flags, uint32_t size, uintptr_t* site) {
  *site = (uintptr_t)__builtin_return_address(0);
  void* p = cmnos_allocram_base(flags, size);
  asm volatile("" ::: "memory");  // keeps the call from becoming a tail call
  return p;
}

TEST_F(AllocramTest, ExhaustedArenaFallsBackToGeneralArena) {
  os_test::arenas_setup(4096);
  const cmnos_allocram_arena* large = cmnos_allocram_get_arena(CMNOS_ARENA_LARGE);
  const cmnos_allocram_arena* general = cmnos_allocram_get_arena(CMNOS_ARENA_GENERAL);
  ASSERT_NE(nullptr, cmnos_allocram_base(CMNOS_ARENA_LARGE, large->remaining));

  // 0x21: from arena 3, with the fallback triple recorded; the history names
  // the same caller one frame further up (depth 1).
  const cmnos_allocram_history* h = cmnos_allocram_get_history();
  uint32_t idx = h->index;
  uintptr_t site = 0;
  uint32_t flags = CMNOS_ALLOCRAM_FALLBACK | CMNOS_ARENA_LARGE | (1u << CMNOS_ALLOCRAM_DEPTH_SHIFT);
  uintptr_t p = (uintptr_t)alloc_from_1(flags, 100, &site);
  ASSERT_NE(0u, p);
  EXPECT_GE(p, general->start);
  EXPECT_LT(p, general->current);
  const cmnos_allocram_failure* f = cmnos_allocram_get_failure();
  EXPECT_EQ(1u, f->fallback_arena);
  EXPECT_EQ(128u, f->fallback_size);
  EXPECT_EQ(site, f->fallback_caller);
  EXPECT_EQ((2u << 28) | (3u << 24) | 104u, h->entries[idx].packed);
  EXPECT_EQ((uint32_t)site, h->entries[idx].caller);

  // 0x11: null, with the failed triple recorded.
  EXPECT_EQ(nullptr, cmnos_allocram_base(CMNOS_ALLOCRAM_NO_ASSERT | CMNOS_ARENA_LARGE, 1));
  EXPECT_EQ(1u, f->failed_arena);
  EXPECT_EQ(64u, f->failed_size);
  EXPECT_EQ(0, sim::fatal_count());

  // 0x01: the allocation assert.
  run_in_thread([] { cmnos_allocram_base(CMNOS_ARENA_LARGE, 1); });
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_STREQ("Asserted in cmnos_allocram:cmnos_allocram_base:319", cmnos_assert_reason());
}

TEST_F(AllocramTest, HistoryRecordsCallerAtRequestedDepth) {
  os_test::arenas_setup();
  const cmnos_allocram_history* h = cmnos_allocram_get_history();
  uint32_t idx = h->index;
  uintptr_t site = 0;
  alloc_from_1(CMNOS_ARENA_GENERAL | (1u << CMNOS_ALLOCRAM_DEPTH_SHIFT), 8, &site);
  EXPECT_EQ((uint32_t)site, h->entries[idx].caller);
  EXPECT_EQ(1u, h->entries[idx].packed >> 28);
  // An invalid depth is logged and the direct caller recorded.
  alloc_from_1(CMNOS_ARENA_GENERAL | (5u << CMNOS_ALLOCRAM_DEPTH_SHIFT), 8, &site);
  EXPECT_NE((uint32_t)site, h->entries[idx + 1].caller);
  EXPECT_NE(0u, h->entries[idx + 1].caller);
  EXPECT_TRUE(sim::diag_contains("bad depth 5"));
}

TEST_F(AllocramTest, FailureExitsWithoutAssertFlag) {
  os_test::arenas_setup();
  struct Case {
    uint32_t flags, size;
  } cases[] = {
      {CMNOS_ALLOCRAM_NO_ASSERT | 10, 8},               // no such arena
      {CMNOS_ALLOCRAM_NO_ASSERT | 15, 8},
      {CMNOS_ALLOCRAM_NO_ASSERT | 7, 8},                // never created
      {CMNOS_ALLOCRAM_NO_ASSERT | 3, 0xffffffffu},      // must not wrap to a small block
      {CMNOS_ALLOCRAM_NO_ASSERT | 3, 0xfffffff9u},
      {CMNOS_ALLOCRAM_NO_ASSERT | CMNOS_ALLOCRAM_FALLBACK | 1, 0xffffffc1u},
  };
  uintptr_t cur = cmnos_allocram_get_arena(3)->current;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(nullptr, cmnos_allocram_base(c.flags, c.size));
  }
  EXPECT_EQ(cur, cmnos_allocram_get_arena(3)->current);
  EXPECT_EQ(3u, cmnos_allocram_get_failure()->failed_arena);
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(AllocramTest, HugeSizeAssertsInsteadOfWrapping) {
  os_test::arenas_setup();
  run_in_thread([] { cmnos_allocram_base(CMNOS_ARENA_GENERAL, 0xfffffffcu); });
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_STREQ("Asserted in cmnos_allocram:cmnos_allocram_base:319", cmnos_assert_reason());
  EXPECT_EQ(0xffffffffu, cmnos_allocram_get_failure()->failed_size);
}

// Before arena 3 exists there is no quantum and no lock: the allocation must
// end in its own assert, even when the caller allows failure.
TEST_F(AllocramTest, GeneralArenaMissingAsserts) {
  for (uint32_t flags : {0x3u, 0x13u}) {
    run_in_thread([flags] { cmnos_allocram_base(flags, 16); });
  }
  EXPECT_EQ(2, sim::fatal_count());
  EXPECT_STREQ("Asserted in cmnos_allocram:cmnos_allocram_base:272", cmnos_assert_reason());
  // Other arenas that were never made fail plainly.
  EXPECT_EQ(nullptr, cmnos_allocram_base(0x11, 16));
}

TEST_F(AllocramTest, GeneralArenaCreationAsserts) {
  sim::MemBlock b = sim::mem_block("test.small", 20400 + 64);
  run_in_thread([] { cmnos_allocram_init(0x10000, 0, CMNOS_ARENA_GENERAL); });
  EXPECT_STREQ("Asserted in cmnos_allocram:cmnos_allocram_init:125", cmnos_assert_reason());
  run_in_thread([b] { cmnos_allocram_init(b.virt, 20400, CMNOS_ARENA_GENERAL); });
  EXPECT_EQ(2, sim::fatal_count());
  // Other arenas without a region are simply not made.
  cmnos_allocram_init(0x10000, 0, 2);
  EXPECT_EQ(0u, cmnos_allocram_get_arena(2)->current);
}

TEST_F(AllocramTest, QuantumOfBadArenaAsserts) {
  os_test::arenas_setup();
  EXPECT_EQ(8u, cmnos_allocram_get_align_quantum(3));
  run_in_thread([] { cmnos_allocram_get_align_quantum(10); });
  EXPECT_STREQ("Asserted in cmnos_allocram:cmnos_allocram_get_align_quantum:340", cmnos_assert_reason());
}

TEST_F(AllocramTest, BlocksAreZeroedAndSharedOnesWrittenBack) {
  os_test::arenas_setup();
  for (uint32_t arena : {0u, 1u, 3u}) {
    const cmnos_allocram_arena* a = cmnos_allocram_get_arena(arena);
    std::memset((void*)a->current, 0xA5, 256);
    uint64_t cleans = sim::cache_clean_count();
    auto* p = (uint8_t*)cmnos_allocram_base(arena, 200);
    ASSERT_NE(nullptr, p);
    EXPECT_TRUE(std::all_of(p, p + 200, [](uint8_t v) { return v == 0; }));
    if (arena == 0)
      EXPECT_GE(sim::cache_clean_count() - cleans, 7u);  // the block's 32-byte lines
    else
      EXPECT_EQ(cleans, sim::cache_clean_count());
  }
}

TEST_F(AllocramTest, ConcurrentAllocationsAreDisjoint) {
  os_test::arenas_setup();
  constexpr int kThreads = 4, kEach = 300;
  std::vector<std::vector<uintptr_t>> got(kThreads);
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) got[t].push_back((uintptr_t)cmnos_allocram_base(3, 24));
    });
  for (auto& t : ts) t.join();
  std::vector<uintptr_t> all;
  for (auto& g : got) all.insert(all.end(), g.begin(), g.end());
  std::sort(all.begin(), all.end());
  for (size_t i = 1; i < all.size(); ++i) ASSERT_GE(all[i] - all[i - 1], 24u);
  EXPECT_EQ((uint32_t)(kThreads * kEach), cmnos_allocram_get_arena(3)->count);
}

TEST_F(AllocramTest, DumpLogsArenasAndHistoryThenTraces) {
  os_test::arenas_setup();
  for (int i = 0; i < 10; ++i) A_ALLOCRAM(8);
  sim::diag_clear();
  cmnos_allocram_dump();
  EXPECT_EQ(1u, cmnos_allocram_trace_on());
  EXPECT_TRUE(sim::diag_contains("arena 3: start"));
  // 10 entries of 12 bytes: one full line of 84 bytes and one of 36.
  std::vector<size_t> hex_lines;
  for (auto& l : sim::diag_lines())
    if (!l.text.empty() && l.text[0] == ' ') hex_lines.push_back(l.text.size());
  EXPECT_EQ((std::vector<size_t>{84 * 3, 36 * 3}), hex_lines);
  sim::diag_clear();
  A_ALLOCRAM(8);
  EXPECT_TRUE(sim::diag_contains("cmnos_allocram_base: flags"));
}

std::vector<cmnos_rmutex_t*> ring_of(cmnos_rmutex_t* head) {
  std::vector<cmnos_rmutex_t*> v;
  if (!head) return v;
  cmnos_rmutex_t* m = head;
  do {
    EXPECT_EQ(m, m->next->prev);
    v.push_back(m);
    m = m->next;
  } while (m != head && v.size() < 100);
  return v;
}

TEST_F(AllocramTest, MutexRegistryLinksAndUnlinks) {
  static cmnos_rmutex_t a, b, c;
  ASSERT_EQ(nullptr, cmnos_rmutex_list_head());
  cmnos_rmutex_init(&a);
  EXPECT_EQ((std::vector<cmnos_rmutex_t*>{&a}), ring_of(cmnos_rmutex_list_head()));
  cmnos_rmutex_init(&b);
  cmnos_rmutex_init(&c);
  // Each new mutex goes in before the old head and becomes the head.
  EXPECT_EQ((std::vector<cmnos_rmutex_t*>{&c, &b, &a}), ring_of(cmnos_rmutex_list_head()));
  cmnos_rmutex_lock(&b);
  cmnos_rmutex_lock(&b);  // recursive
  cmnos_rmutex_unlock(&b);
  cmnos_rmutex_unlock(&b);
  cmnos_rmutex_destroy(&a);
  EXPECT_EQ(nullptr, a.next);
  EXPECT_EQ((std::vector<cmnos_rmutex_t*>{&c, &b}), ring_of(cmnos_rmutex_list_head()));
  cmnos_rmutex_destroy(&c);
  EXPECT_EQ((std::vector<cmnos_rmutex_t*>{&b}), ring_of(cmnos_rmutex_list_head()));
  cmnos_rmutex_destroy(&b);
  EXPECT_EQ(nullptr, cmnos_rmutex_list_head());
}

// The held-by-me query: false while free, true at every depth of the owner,
// false again once fully let go, and false for a thread that does not hold it.
TEST_F(AllocramTest, MutexHeldByMeAnswersForTheCallerOnly) {
  static cmnos_rmutex_t m;
  cmnos_rmutex_init(&m);
  EXPECT_FALSE(cmnos_rmutex_held_by_me(&m));
  cmnos_rmutex_lock(&m);
  EXPECT_TRUE(cmnos_rmutex_held_by_me(&m));
  cmnos_rmutex_lock(&m);
  EXPECT_TRUE(cmnos_rmutex_held_by_me(&m));
  bool other_sees_held = true;
  std::thread([&] { other_sees_held = cmnos_rmutex_held_by_me(&m); }).join();
  EXPECT_FALSE(other_sees_held);
  cmnos_rmutex_unlock(&m);
  EXPECT_TRUE(cmnos_rmutex_held_by_me(&m));
  cmnos_rmutex_unlock(&m);
  EXPECT_FALSE(cmnos_rmutex_held_by_me(&m));
  // Held by another thread: still not the caller's.
  std::thread([&] {
    cmnos_rmutex_lock(&m);
    other_sees_held = cmnos_rmutex_held_by_me(&m);
    cmnos_rmutex_unlock(&m);
  }).join();
  EXPECT_TRUE(other_sees_held);
  cmnos_rmutex_lock(&m);
  std::thread([&] { other_sees_held = cmnos_rmutex_held_by_me(&m); }).join();
  EXPECT_FALSE(other_sees_held);
  cmnos_rmutex_unlock(&m);
  cmnos_rmutex_destroy(&m);
}

// The stop destroys every registered mutex (the arena and history locks among
// them); after the teardown's restore of the zeroed state the arenas are made
// again and work.
TEST_F(AllocramTest, DestroyAllThenRecreate) {
  os_test::arenas_setup();
  static cmnos_rmutex_t extra;
  cmnos_rmutex_init(&extra);
  EXPECT_EQ(5u, ring_of(cmnos_rmutex_list_head()).size());  // arenas 0, 1, 3, history, extra
  void* before = A_ALLOCRAM(32);
  cmnos_rmutex_destroy_all();
  EXPECT_EQ(nullptr, cmnos_rmutex_list_head());
  EXPECT_EQ(nullptr, extra.next);
  // The teardown's reset: the zero-initialised firmware state is cleared; the
  // region table (persistent area) survives, so the arenas can be made again.
  ASSERT_NE(nullptr, __start_wlan_bss);
  std::memset(__start_wlan_bss, 0, (size_t)(__stop_wlan_bss - __start_wlan_bss));
  EXPECT_EQ(0u, cmnos_allocram_get_arena(3)->current);
  cmnos_allocram_regions_init();
  void* after = A_ALLOCRAM(32);
  EXPECT_EQ(before, after);  // the arena starts over at the same place
  EXPECT_EQ(1u, cmnos_allocram_get_history()->total_count);
  EXPECT_EQ(4u, ring_of(cmnos_rmutex_list_head()).size());
}

TEST_F(AllocramTest, BarrierRegistry) {
  static cmnos_barrier_t b1, b2;
  EXPECT_EQ(TOVU_EOK, cmnos_barrier_init(&b1, 1));
  EXPECT_EQ(TOVU_EOK, cmnos_barrier_init(&b2, 1));
  EXPECT_EQ(&b2, cmnos_barrier_list_head());
  EXPECT_EQ(&b1, b2.next);
  EXPECT_EQ(&b2, b1.next);
  cmnos_barrier_wait(&b1);  // one party: passes at once
  cmnos_barrier_destroy_all();
  EXPECT_EQ(nullptr, cmnos_barrier_list_head());
  EXPECT_EQ(nullptr, b1.next);
}

}  // namespace
