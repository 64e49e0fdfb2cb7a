// Buffer pools: the allocation rule and its limits (minimum, share, reserves,
// max bound), dispatcher binding, the rotating dispatch, the consistency
// asserts, re-entry from a dispatcher, and two consumer threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "buf/buf_pool.h"
#include "buf/wlan_buf.h"
#include "core/sim_core.h"
#include "os/cmnos_assert.h"
#include "os/os_test_util.h"

namespace {

constexpr uint8_t kIdleOwner = 3 | BUF_POOL_OWNER_VALID;  // an interface nobody configures

struct Got {
  uint32_t intf;
  uint32_t count;
};
std::mutex g_lock;
std::vector<Got> g_got;
std::vector<buf_pool_chain> g_chains[BUF_POOL_INTF_COUNT];

template <uint32_t I>
void record(buf_pool_chain* c) {
  std::lock_guard<std::mutex> g(g_lock);
  g_got.push_back({I, c->count});
  g_chains[I].push_back(*c);
}

std::mutex stash_lock;
std::vector<wlan_buf_desc*> stash[3];
template <uint32_t I>
void stash_put(buf_pool_chain* c) {
  std::lock_guard<std::mutex> g(stash_lock);
  for (wlan_buf_desc* d = c->head; d; d = d->link) stash[I].push_back(d);
}

class BufPool : public ::testing::Test {
 public:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    os_test::arenas_setup();
    g_got.clear();
    for (auto& c : g_chains) c.clear();
    for (auto& s : stash) s.clear();
    buf_pool_init();
    descs_.resize(64);
  }
  // Frees `n` fresh buffers (as if an idle interface returned them).
  void add_free(uint32_t n, uint8_t owner = kIdleOwner) {
    buf_pool_chain c = chain_of(next_, n, owner);
    next_ += n;
    buf_pool_free(&c);
  }
  buf_pool_chain chain_of(size_t from, uint32_t n, uint8_t owner) {
    buf_pool_chain c{nullptr, nullptr, 0};
    for (uint32_t i = 0; i < n; i++) {
      wlan_buf_desc* d = &descs_[from + i];
      d->owner = owner;
      d->link = nullptr;
      if (c.tail)
        c.tail->link = d;
      else
        c.head = d;
      c.tail = d;
      c.count++;
    }
    return c;
  }
  static void bind(uint32_t i, buf_pool_dispatcher_fn fn, uint32_t reserve, uint32_t min, uint32_t max) {
    buf_pool_config_intf(i, reserve, min, max);
    buf_pool_get_intf(i)->dispatcher = fn;
    buf_pool_activate_intf(i);
  }
  static uint32_t free_list_length() {
    uint32_t n = 0;
    for (wlan_buf_desc* d = g_buf_pool_ctxt->free_head; d; d = d->link) n++;
    return n;
  }
  std::vector<wlan_buf_desc> descs_;
  size_t next_ = 0;
};

TEST_F(BufPool, DispatchWithNoFreeBuffersDoesNothing) {
  bind(1, record<1>, 0, 4, 4);
  buf_pool_dispatch();
  EXPECT_TRUE(g_got.empty());
  EXPECT_EQ(1u, buf_pool_get_intf(1)->needy);
}

// Min 12, max 12, no reserves, 28 free, mins adding up to 27: 12 at once.
TEST_F(BufPool, InterfaceGetsItsMinimumInOneReplenish) {
  buf_pool_config_intf(2, 0, 15, 15);  // configured, not active
  add_free(28);
  bind(1, record<1>, 0, 12, 12);
  ASSERT_EQ(1u, g_got.size());
  EXPECT_EQ(12u, g_got[0].count);
  buf_pool_intf* i1 = buf_pool_get_intf(1);
  EXPECT_EQ(12, i1->posted);
  EXPECT_EQ(0u, i1->needy);
  EXPECT_EQ(16, g_buf_pool_ctxt->free_count);
  EXPECT_EQ(16u, free_list_length());
  for (wlan_buf_desc* d = g_chains[1][0].head; d; d = d->link) {
    EXPECT_EQ(0x81, d->owner);
    EXPECT_EQ(BUF_POOL_FLAG_TAKEN, d->pool_flags);
    EXPECT_EQ(WLAN_BUF_THREAD_BE, d->owner_thread);
  }
}

TEST_F(BufPool, SetDispatcherFillsFirstThenKeepsAMinimumOfOneLess) {
  add_free(10);
  uint16_t entry[4] = {2, 2, 2, 2};
  buf_pool_set_dispatcher(0, record<0>, entry, 1);
  ASSERT_EQ(1u, g_got.size());
  EXPECT_EQ(2u, g_got[0].count);
  EXPECT_EQ(WLAN_BUF_THREAD_RT, g_chains[0][0].head->owner_thread);
  buf_pool_intf* i0 = buf_pool_get_intf(0);
  EXPECT_EQ(1, i0->min);
  EXPECT_EQ(2, i0->max);
  EXPECT_EQ(2u, i0->reserve);
  EXPECT_EQ(1, entry[1]);  // the stored configuration changed
  EXPECT_EQ(2, i0->posted);
}

TEST_F(BufPool, SetDispatcherWithoutActivationFillsToTheMinimum) {
  add_free(10);
  uint16_t entry[4] = {5, 3, 6, 0};
  buf_pool_set_dispatcher(4, record<4>, entry, 0);
  ASSERT_EQ(1u, g_got.size());
  EXPECT_EQ(3u, g_got[0].count);
  EXPECT_EQ(3, entry[1]);
}

// Used buffers are replaced up to the max bound on posted + outstanding; the
// bound opens again when the used buffers come back.
TEST_F(BufPool, ReplacementsStopAtTheMaxBound) {
  add_free(10);
  bind(1, record<1>, 0, 2, 4);
  ASSERT_EQ(2u, g_got.back().count);
  buf_pool_chain out;
  buf_pool_replenish(1, 2, &out);
  EXPECT_EQ(2u, out.count);
  buf_pool_intf* i1 = buf_pool_get_intf(1);
  EXPECT_EQ(2, i1->posted);
  EXPECT_EQ(2, i1->outstanding);
  buf_pool_chain none;
  buf_pool_replenish(1, 2, &none);  // 4 outstanding: at the bound
  EXPECT_EQ(0u, none.count);
  EXPECT_EQ(1u, i1->needy);
  // The first four come back; the dispatch pass refills the interface.
  g_got.clear();
  buf_pool_chain first = g_chains[1][0];
  buf_pool_free(&first);
  buf_pool_free(&out);
  EXPECT_EQ(0, i1->outstanding);
  ASSERT_EQ(1u, g_got.size());
  EXPECT_EQ(2u, g_got[0].count);
  EXPECT_EQ(2, i1->posted);
  EXPECT_EQ(10, g_buf_pool_ctxt->free_count + i1->posted);
}

TEST_F(BufPool, DispatchRotatesOverTheNeedyInterfaces) {
  bind(1, record<1>, 0, 2, 2);
  bind(2, record<2>, 0, 2, 2);
  bind(5, record<5>, 0, 1, 1);
  for (int i = 0; i < 5; i++) add_free(1);
  std::vector<uint32_t> order;
  for (const auto& g : g_got) order.push_back(g.intf);
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 5, 1, 2}), order);
}

TEST_F(BufPool, GrantsThatWouldEatIntoReservesAreCut) {
  struct Case {
    const char* what;
    uint32_t free, reserve1, min1, max1, reserve2, min2;
    uint32_t want;
  } cases[] = {
      // Reserves exceed the free buffers: the unmet reserve only.
      {"unmet reserve", 4, 3, 1, 0, 5, 1, 3},
      {"reserve already met", 4, 1, 3, 0, 5, 1, 0},
      // Reserves fit: what the others' reserves leave, capped by max.
      {"what others leave", 5, 0, 2, 0, 4, 0, 1},
      {"no bound with max 0", 5, 2, 2, 0, 2, 0, 3},
      {"capped by max", 5, 2, 2, 2, 2, 0, 2},
  };
  for (const auto& c : cases) {
    memset(g_buf_pool_ctxt->intf, 0, sizeof(g_buf_pool_ctxt->intf));
    if (c.what == std::string("reserve already met")) buf_pool_get_intf(1)->posted = 1;
    buf_pool_config_intf(2, c.reserve2, c.min2, 0);
    buf_pool_config_intf(1, c.reserve1, c.min1, c.max1);
    g_buf_pool_ctxt->free_count = (int16_t)c.free;
    EXPECT_EQ(c.want, buf_pool_calc_allocation(g_buf_pool_ctxt, 1, 0)) << c.what;
  }
}

// A dispatcher may give buffers back at once on the same thread.
TEST_F(BufPool, DispatcherMayReturnBuffersWhileThePassRuns) {
  static BufPool* self;
  self = this;
  bind(2, record<2>, 0, 1, 1);
  bind(1,
       [](buf_pool_chain* c) {
         record<1>(c);
         self->add_free(1);  // nested free and dispatch pass
       },
       0, 1, 1);
  g_got.clear();
  add_free(1);
  ASSERT_EQ(2u, g_got.size());
  EXPECT_EQ(1u, g_got[0].intf);
  EXPECT_EQ(2u, g_got[1].intf);
  EXPECT_EQ(0, g_buf_pool_ctxt->free_count);
}

TEST_F(BufPool, NotifyIsToldWhatTheInterfaceCouldHave) {
  static std::vector<uint32_t> told;
  add_free(10);
  buf_pool_get_intf(1)->notify = [](uint32_t n, uint32_t) { told.push_back(n); };
  bind(1, record<1>, 0, 3, 6);
  buf_pool_chain out;
  buf_pool_replenish(1, 1, &out);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(6u, told.back());  // min(outstanding + posted + free, max)
}

// Two consumers on two threads draw and return buffers at the same time:
// none is lost or counted twice.
TEST_F(BufPool, TwoConsumerThreadsKeepTheCountsWhole) {
  add_free(40);
  bind(1, stash_put<1>, 2, 4, 8);
  bind(2, stash_put<2>, 2, 4, 8);

  auto consumer = [&](uint32_t i) {
    std::vector<wlan_buf_desc*> held;
    for (int round = 0; round < 3000; round++) {
      {
        std::lock_guard<std::mutex> g(stash_lock);
        held.insert(held.end(), stash[i].begin(), stash[i].end());
        stash[i].clear();
      }
      uint32_t used = (uint32_t)held.size();
      buf_pool_chain out;
      buf_pool_replenish(i, used, &out);
      if (used) {
        buf_pool_chain back{nullptr, nullptr, 0};
        for (wlan_buf_desc* d : held) {
          d->link = nullptr;
          if (back.tail)
            back.tail->link = d;
          else
            back.head = d;
          back.tail = d;
          back.count++;
        }
        buf_pool_free(&back);
      }
      held.clear();
      for (wlan_buf_desc* d = out.head; d; d = d->link) held.push_back(d);
    }
    // Hand the last ones back as used.
    buf_pool_chain out;
    buf_pool_replenish(i, (uint32_t)held.size(), &out);
    held.clear();
  };
  std::thread a(consumer, 1), b(consumer, 2);
  a.join();
  b.join();
  buf_pool_intf* i1 = buf_pool_get_intf(1);
  buf_pool_intf* i2 = buf_pool_get_intf(2);
  int total = g_buf_pool_ctxt->free_count + i1->posted + i1->outstanding + i2->posted + i2->outstanding;
  EXPECT_EQ(40, total);
  EXPECT_EQ((uint32_t)g_buf_pool_ctxt->free_count, free_list_length());
}

// ---- fatal cases, one per process ------------------------------------------------

struct FatalCase {
  const char* name;
  std::function<void(BufPool*)> body;
  const char* reason;
};
void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

class BufPoolFatal : public BufPool, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(BufPoolFatal, Asserts) {
  static BufPoolFatal* self;
  self = this;
  os_test::run_in_thread([] { self->GetParam().body(self); });
  EXPECT_STREQ(GetParam().reason, cmnos_assert_reason());
}

const FatalCase kFatalCases[] = {
    {"InterfaceNine", [](BufPool*) { buf_pool_get_intf(9); }, "Asserted in buf_pool:buf_pool_get_intf:101"},
    {"CountDiffersFromLinkedBuffers",
     [](BufPool* t) {
       buf_pool_chain c = t->chain_of(0, 2, kIdleOwner);
       c.count = 3;
       buf_pool_free(&c);
     },
     "Asserted in buf_pool:buf_pool_free:230"},
    {"MixedOwners",
     [](BufPool* t) {
       buf_pool_chain c = t->chain_of(0, 2, kIdleOwner);
       c.tail->owner = 0x81;
       buf_pool_free(&c);
     },
     "Asserted in buf_pool:buf_pool_free:224"},
    {"SecondReleaseOfAFreeBuffer",
     [](BufPool* t) {
       buf_pool_chain c = t->chain_of(0, 2, kIdleOwner);
       buf_pool_chain again = c;
       buf_pool_free(&c);
       buf_pool_free(&again);
     },
     "Asserted in buf_pool:buf_pool_free:224"},
    {"NullChain", [](BufPool*) { buf_pool_free(nullptr); }, "Asserted in buf_pool:buf_pool_free:211"},
    {"NullDispatcher",
     [](BufPool*) {
       uint16_t e[4] = {1, 1, 1, 0};
       buf_pool_set_dispatcher(1, nullptr, e, 1);
     },
     "Asserted in buf_pool:buf_pool_set_dispatcher:142"},
    {"ActivateWithOutstanding",
     [](BufPool*) {
       buf_pool_chain out;
       buf_pool_replenish(3, 1, &out);  // inactive: counted as used, nothing given
       buf_pool_activate_intf(3);
     },
     "Asserted in buf_pool:buf_pool_activate_intf:160"},
    {"MoreBackThanOutstanding",
     [](BufPool* t) {
       buf_pool_chain out;
       buf_pool_replenish(3, 1, &out);
       buf_pool_chain c = t->chain_of(0, 2, kIdleOwner);
       buf_pool_free(&c);
     },
     "Asserted in buf_pool:buf_pool_free:250"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BufPoolFatal, ::testing::ValuesIn(kFatalCases),
                         [](const ::testing::TestParamInfo<FatalCase>& i) { return std::string(i.param.name); });

}  // namespace
