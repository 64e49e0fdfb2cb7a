// Fixed-size pools and pool lists: allocation order and reuse, counters and
// bitmap, zero-filled nodes, alignment, the refusal of double releases and
// foreign pointers (including pointers into the middle of a node), pool-list
// allocation and the three finders.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "os/cmnos_assert.h"
#include "os/pool_mgr_api.h"
#include "os/pool_mgr_stats.h"
#include "os_test_util.h"

namespace {

class Pool : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    os_test::arenas_setup();
  }
};

bool node_free(const pool_ctxt* p, uint32_t id) { return p->bitmap[id / 32] & (1u << (id % 32)); }

TEST_F(Pool, NodesComeInAddressOrderAndAreReusedFirstReleasedFirst) {
  pool_ctxt* p = pool_init_proxy_base(16, 3, 0);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(3u, p->free_count);
  EXPECT_EQ(3u, p->low_water);
  uint32_t guard;
  memcpy(&guard, p->bitmap + 1, sizeof(guard));  // 3 nodes: one bitmap word
  EXPECT_EQ((uint32_t)POOL_GUARD, guard);

  auto* a = (uint8_t*)_pool_alloc(p);
  auto* b = (uint8_t*)_pool_alloc(p);
  auto* c = (uint8_t*)_pool_alloc(p);
  EXPECT_EQ(p->first_node, a);
  EXPECT_EQ(a + 16, b);
  EXPECT_EQ(b + 16, c);
  EXPECT_EQ(p->last_node, c);
  EXPECT_EQ(nullptr, _pool_alloc(p));  // empty, no assert flag
  EXPECT_EQ(0u, p->free_count);
  EXPECT_EQ(0u, p->low_water);
  EXPECT_EQ(3u, p->alloc_count);
  EXPECT_FALSE(node_free(p, 0) || node_free(p, 1) || node_free(p, 2));
  EXPECT_EQ(2, _pool_node_to_id(p, c));

  _pool_free(p, b);
  _pool_free(p, a);
  EXPECT_TRUE(node_free(p, 0) && node_free(p, 1));
  EXPECT_EQ(2u, p->free_count);
  EXPECT_EQ(0u, p->low_water);  // stays at its lowest
  EXPECT_EQ(b, _pool_alloc(p));
  EXPECT_EQ(a, _pool_alloc(p));
  EXPECT_EQ(5u, p->alloc_count);
}

TEST_F(Pool, ClearFlagHandsOutZeroFilledNodesAfterUse) {
  pool_ctxt* p = pool_init_proxy_base(24, 2, POOL_FLAG_CLEAR | POOL_FLAG_NO_LOCK);
  const std::vector<uint8_t> zero(24, 0);
  for (int round = 0; round < 3; round++) {
    auto* a = (uint8_t*)_pool_alloc(p);
    auto* b = (uint8_t*)_pool_alloc(p);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(0, memcmp(a, zero.data(), 24));
    EXPECT_EQ(0, memcmp(b, zero.data(), 24));
    memset(a, 0x5a, 24);
    memset(b, 0xa5, 24);
    _pool_free(p, a);
    _pool_free(p, b);
  }
}

TEST_F(Pool, AlignmentOptions) {
  struct Case {
    uint32_t size, flags, align;
  } cases[] = {
      {32, POOL_FLAG_ALIGN_SIZE, 32},
      {256, POOL_FLAG_ALIGN_SIZE, 256},
      {32, 4u << POOL_FLAG_ALIGN_EXP_SHIFT, 16},
      {48, 4u << POOL_FLAG_ALIGN_EXP_SHIFT, 16},
      {128, 7u << POOL_FLAG_ALIGN_EXP_SHIFT, 128},
  };
  for (const auto& c : cases) {
    pool_ctxt* p = pool_init_proxy_base(c.size, 4, c.flags | POOL_FLAG_ARENA3_A);  // quantum 8
    EXPECT_EQ(0u, (uintptr_t)p->first_node % c.align) << c.size;
    EXPECT_GE(p->first_node, (uint8_t*)p->memory);
    for (int i = 0; i < 4; i++) EXPECT_EQ(p->first_node + i * c.size, _pool_alloc(p));
  }
}

TEST_F(Pool, PoolsAreListedNewestFirstWithTheirCreator) {
  pool_ctxt* a = pool_init_proxy_base(8, 1, 0);
  pool_ctxt* b = pool_init_proxy_base_by_arena(8, 1, 0, 0, 3, 3);
  EXPECT_EQ(b, pool_list_head());
  EXPECT_EQ(a, b->next);
  EXPECT_NE(0u, a->creator);
  EXPECT_NE(0u, b->creator);
}

// A mid-node pointer is refused and leaves the free list as it was.
TEST_F(Pool, MidNodePointerIsRefusedWithoutTouchingTheFreeList) {
  static pool_ctxt* p;
  p = pool_init_proxy_base(16, 4, 0);
  auto* a = (uint8_t*)_pool_alloc(p);
  os_test::run_in_thread([] { _pool_free(p, p->first_node + 8); });
  EXPECT_STREQ("Asserted in pool_mgr_api:_pool_free:219", cmnos_assert_reason());
  EXPECT_EQ(3u, p->free_count);
  EXPECT_EQ(a + 16, _pool_alloc(p));
}

// ---- fatal cases, one per process ---------------------------------------------

struct FatalCase {
  const char* name;
  std::function<void()> body;
  const char* reason;
};
void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

class PoolFatal : public Pool, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(PoolFatal, Asserts) {
  static std::function<void()> body;
  body = GetParam().body;
  os_test::run_in_thread([] { body(); });
  EXPECT_STREQ(GetParam().reason, cmnos_assert_reason());
  EXPECT_EQ(1, sim::fatal_count());
}

const FatalCase kFatalCases[] = {
    {"DoubleFree",
     [] {
       pool_ctxt* p = pool_init_proxy_base(16, 3, 0);
       void* a = _pool_alloc(p);
       _pool_free(p, a);
       EXPECT_EQ(nullptr, pool_last_double_free());
       _pool_free(p, a);
     },
     "Asserted in pool_mgr_api:_pool_free:225"},
    {"PastLastNode",
     [] {
       pool_ctxt* p = pool_init_proxy_base(16, 3, 0);
       _pool_free(p, p->last_node + 16);
     },
     "Asserted in pool_mgr_api:_pool_free:219"},
    {"BelowFirstNode",
     [] {
       pool_ctxt* p = pool_init_proxy_base(16, 3, 0);
       _pool_alloc(p);
       _pool_free(p, p->first_node - 16);
     },
     "Asserted in pool_mgr_api:_pool_node_to_id:287"},
    {"InsideLastNode",
     [] {
       pool_ctxt* p = pool_init_proxy_base(16, 3, POOL_FLAG_NO_LOCK);
       _pool_alloc(p);
       _pool_alloc(p);
       _pool_alloc(p);
       _pool_free(p, p->last_node + 4);
     },
     "Asserted in pool_mgr_api:_pool_free:219"},
    {"EmptyWithAssertFlag",
     [] {
       pool_ctxt* p = pool_init_proxy_base(16, 1, POOL_FLAG_ASSERT_EMPTY);
       EXPECT_NE(nullptr, _pool_alloc(p));
       _pool_alloc(p);
     },
     "Asserted in pool_mgr_api:_pool_alloc:273"},
    {"SizeNotPowerOfTwo", [] { pool_init_proxy_base(24, 2, POOL_FLAG_ALIGN_SIZE); },
     "Asserted in pool_mgr_api:pool_init_proxy_base_by_arena:149"},
    {"SizeNotMultipleOfAlignment", [] { pool_init_proxy_base(24, 2, 4u << POOL_FLAG_ALIGN_EXP_SHIFT); },
     "Asserted in pool_mgr_api:pool_init_proxy_base_by_arena:155"},
    {"SizeTimesCountOverflows", [] { pool_init_proxy_base(0x10000, 0x10001, 0); },
     "Asserted in pool_mgr_api:pool_init_proxy_base_by_arena:145"},
    {"HeaderFromArena1", [] { pool_init_proxy_base(16, 2, POOL_FLAG_HDR_FROM_NODE_ARENA | POOL_FLAG_ARENA1_B); },
     "Asserted in pool_mgr_api:pool_init_proxy_base_by_arena:186"},
    {"BinaryFinderOnEmptyList",
     [] {
       pool_list list{};
       pool_list_find_pool_index_binary(&list, 8);
     },
     "Asserted in pool_mgr_api:pool_list_find_pool_index_binary:331"},
    {"ListSizesMustIncrease",
     [] {
       const uint32_t sizes[] = {32, 32}, counts[] = {1, 1};
       _pool_list_init(2, 0, sizes, counts, 0);
     },
     "Asserted in pool_mgr_api:_pool_list_init:433"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PoolFatal, ::testing::ValuesIn(kFatalCases),
                         [](const ::testing::TestParamInfo<FatalCase>& i) { return std::string(i.param.name); });

// The double release leaves the node in the dump record.
TEST_F(Pool, DoubleFreeRecordsTheNode) {
  static pool_ctxt* p;
  static void* a;
  p = pool_init_proxy_base(16, 3, 0);
  a = _pool_alloc(p);
  _pool_free(p, a);
  os_test::run_in_thread([] { _pool_free(p, a); });
  EXPECT_EQ(a, pool_last_double_free());
  EXPECT_EQ(3u, p->free_count);
}

// ---- pool lists -------------------------------------------------------------------

TEST_F(Pool, ListTakesTheSmallestFittingPoolAndFallsBackToLarger) {
  const uint32_t sizes[] = {16, 32, 64}, counts[] = {1, 1, 1};
  pool_list* l = _pool_list_init(3, 0, sizes, counts, 0);
  ASSERT_EQ(3u, l->count);
  const uint32_t hdr = POOL_LIST_HDR_BYTES;

  // Only the largest pool fits: the word in front names it.
  auto* big = (uint8_t*)_pool_list_alloc(l, 64 - hdr);
  ASSERT_NE(nullptr, big);
  pool_ctxt* owner;
  memcpy(&owner, big - hdr, sizeof(owner));
  EXPECT_EQ(l->pools[2], owner);
  EXPECT_EQ(nullptr, _pool_list_alloc(l, 64 - hdr + 1));  // larger than every pool

  // The small pool runs dry: the next small block comes from pool 1.
  auto* s1 = (uint8_t*)_pool_list_alloc(l, 1);
  auto* s2 = (uint8_t*)_pool_list_alloc(l, 1);
  memcpy(&owner, s1 - hdr, sizeof(owner));
  EXPECT_EQ(l->pools[0], owner);
  memcpy(&owner, s2 - hdr, sizeof(owner));
  EXPECT_EQ(l->pools[1], owner);
  EXPECT_EQ(nullptr, _pool_list_alloc(l, 1));  // every pool from 0 on is empty

  // Release through the word in front; the block is reusable.
  memcpy(&owner, s1 - hdr, sizeof(owner));
  _pool_free(owner, s1 - hdr);
  EXPECT_EQ(s1, _pool_list_alloc(l, 16 - hdr));
}

TEST_F(Pool, ListInitPicksItsFinder) {
  const uint32_t sizes[] = {8, 16, 24, 32, 40, 48}, counts[] = {1, 1, 1, 1, 1, 1};
  EXPECT_EQ(pool_list_find_pool_index_step, _pool_list_init(6, 8, sizes, counts, 0)->finder);
  EXPECT_EQ(pool_list_find_pool_index_binary, _pool_list_init(5, 0, sizes, counts, 0)->finder);
  EXPECT_EQ(pool_list_find_pool_index_linear, _pool_list_init(4, 0, sizes, counts, 0)->finder);
}

// Every finder agrees with a plain scan over lists of 1 to 7 pools, for every
// size up to past the largest pool.
TEST_F(Pool, FindersAgreeWithAScan) {
  std::vector<pool_ctxt> ctxs(7);
  std::vector<pool_ctxt*> ptrs(7);
  const uint32_t step = 24, first = 20;
  for (uint32_t n = 1; n <= 7; n++) {
    for (uint32_t i = 0; i < n; i++) {
      ctxs[i].node_size = first + i * step;
      ptrs[i] = &ctxs[i];
    }
    pool_list l{n, step, ptrs.data(), nullptr};
    for (uint32_t need = 0; need <= first + n * step + 4; need++) {
      uint32_t want = 0;
      while (want < n && ctxs[want].node_size < need) want++;
      ASSERT_EQ(want, pool_list_find_pool_index_linear(&l, need)) << n << " " << need;
      ASSERT_EQ(want, pool_list_find_pool_index_binary(&l, need)) << n << " " << need;
      ASSERT_EQ(want, pool_list_find_pool_index_step(&l, need)) << n << " " << need;
    }
  }
  pool_list empty{0, 0, nullptr, nullptr};
  EXPECT_EQ(0u, pool_list_find_pool_index_linear(&empty, 8));
}

}  // namespace

namespace {

// The pool statistics: the init clears every record and registers the
// commands through the operation the layer above installed, each init
// again; with nothing installed it only logs.
uint32_t g_stats_cmd_registrations;
TEST(PoolStats, InitClearsTheRecordsAndRegistersThroughTheInstalledOperation) {
  for (auto& r : g_pool_mgr_stats) r = {1, 2, 3, 4, 5};
  pool_mgr_stats_register(nullptr);
  pool_mgr_stats_init();
  for (const auto& r : g_pool_mgr_stats) EXPECT_EQ(0u, r.pool | r.allocs | r.frees | r.failures | r.peak);
  EXPECT_TRUE(sim::diag_contains("pool_mgr_stats_init: no pool-statistics commands registered"));
  static const pool_mgr_stats_ops ops = {[] { ++g_stats_cmd_registrations; }};
  pool_mgr_stats_register(&ops);
  pool_mgr_stats_init();
  pool_mgr_stats_init();
  EXPECT_EQ(2u, g_stats_cmd_registrations);
  pool_mgr_stats_register(nullptr);
}

}  // namespace
