// Ring heap: block sizes per quantum, the capacity limits of a small heap,
// release of the oldest and the newest block in every order, the wrap marker
// and the release sequence across it, resize of the newest block, the free
// space formula (signed, never above what an allocation accepts) and the
// refusal of any other release.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/kheap.h"
#include "os_test_util.h"

namespace {

class Kheap : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    os_test::arenas_setup();
  }
  static kheap* heap64() { return _kheap_init_ex(CMNOS_ARENA_GENERAL, 64, KHEAP_FLAG_QUANTUM_4); }
  static void expect_empty(const kheap* h) {
    EXPECT_EQ(h->base, h->head);
    EXPECT_EQ(h->base + h->size - 4, h->tail);
  }
  static uint32_t word(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
  }
};

TEST_F(Kheap, CreationFlagsChooseTheQuantum) {
  struct Case {
    uint32_t arena, flags, quantum;
  } cases[] = {{3, 0, 8}, {3, 1, 8}, {1, 1, 64}, {3, 16, 4}, {1, 256, 8}};
  for (const auto& c : cases) {
    kheap* h = _kheap_init_ex(c.arena, 100, c.flags);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(c.quantum, h->quantum);
    EXPECT_EQ((100 + c.quantum - 1) / c.quantum * c.quantum, h->size);
    EXPECT_EQ(0u, h->options);
    expect_empty(h);
    EXPECT_EQ((uint32_t)KHEAP_WRAP_MARKER, word(h->tail));
  }
}

TEST_F(Kheap, BlockSizeIsLengthPlusSizeWordRoundedToTheQuantum) {
  struct Case {
    uint32_t flags, length, block;
  } cases[] = {{16, 1, 8}, {16, 4, 8}, {16, 5, 12}, {16, 0, 4}, {256, 1, 8}, {256, 5, 16}};
  for (const auto& c : cases) {
    kheap* h = _kheap_init_ex(3, 64, c.flags);
    auto* p = (uint8_t*)kheap_alloc(h, c.length);
    ASSERT_EQ(h->base + 4, p);
    EXPECT_EQ(c.block, word(h->base)) << c.length;
    EXPECT_EQ(h->base + c.block, h->head);
  }
}

TEST_F(Kheap, SmallHeapLimits) {
  kheap* h = heap64();
  EXPECT_EQ(48, kheap_get_free_space(h));  // the formula: one quantum below what fits
  EXPECT_EQ(nullptr, kheap_alloc(h, 53));
  ASSERT_NE(nullptr, kheap_alloc(h, 52));  // a 56-byte block
  EXPECT_EQ(nullptr, kheap_alloc(h, 1));
  EXPECT_EQ(nullptr, kheap_alloc(h, 0xffffffffu));
  EXPECT_EQ(-8, kheap_get_free_space(h));  // negative, not a huge length
}

// Every release order of live blocks that takes the oldest or the newest
// each time ends in an empty heap.
TEST_F(Kheap, OldestOrNewestReleaseOrdersEmptyTheHeap) {
  const std::vector<std::vector<int>> orders = {{0, 1, 2}, {2, 1, 0}, {0, 2, 1}, {2, 0, 1}, {1, 0}, {0, 1}};
  for (const auto& order : orders) {
    kheap* h = heap64();
    size_t n = order.size() == 2 ? 2 : 3;
    std::vector<void*> blk;
    for (size_t i = 0; i < n; i++) blk.push_back(kheap_alloc(h, 8));
    for (int i : order) kheap_free(h, blk[i]);
    expect_empty(h);
  }
}

TEST_F(Kheap, WrapMarkerAndTheReleasesAcrossIt) {
  kheap* h = heap64();
  auto* a = (uint8_t*)kheap_alloc(h, 20);  // [0, 24)
  auto* b = (uint8_t*)kheap_alloc(h, 20);  // [24, 48)
  kheap_free(h, a);
  EXPECT_EQ(b - 4, h->tail);
  // 16 bytes are left at the end: not more than the 16 needed, so C wraps.
  auto* c = (uint8_t*)kheap_alloc(h, 12);
  ASSERT_EQ(h->base + 4, c);
  EXPECT_EQ((uint32_t)KHEAP_WRAP_MARKER, word(h->base + 48));
  EXPECT_EQ(h->base + 16, h->head);
  kheap_free(h, b);  // the tail moves onto the marker
  EXPECT_EQ(h->base + 48, h->tail);
  kheap_free(h, c);  // the block at base is now the oldest
  expect_empty(h);
}

// Of three live blocks only the oldest and the newest may go.
TEST_F(Kheap, ReleaseOfAMiddleBlockAsserts) {
  static kheap* h;
  static void* b;
  h = heap64();
  kheap_alloc(h, 4);
  b = kheap_alloc(h, 4);
  kheap_alloc(h, 4);
  os_test::run_in_thread([] { kheap_free(h, b); });
  EXPECT_STREQ("Asserted in kheap:kheap_free:438", cmnos_assert_reason());
}

TEST_F(Kheap, ReleaseOfAnAddressOutsideTheHeapAsserts) {
  static kheap* h;
  h = heap64();
  kheap_alloc(h, 4);
  os_test::run_in_thread([] { kheap_free(h, h->base + h->size + 64); });
  EXPECT_STREQ("Asserted in kheap:kheap_free:438", cmnos_assert_reason());
}

TEST_F(Kheap, BadCreationFlagsAssert) {
  os_test::run_in_thread([] { _kheap_init_ex(3, 64, 2); });
  EXPECT_STREQ("Asserted in kheap:_kheap_init_ex:108", cmnos_assert_reason());
}

TEST_F(Kheap, ResizeOfTheNewestBlock) {
  kheap* h = heap64();
  kheap_alloc(h, 4);                       // [0, 8)
  auto* b = (uint8_t*)kheap_alloc(h, 4);   // [8, 16)
  EXPECT_EQ(16, kheap_resize(h, b, 20));   // 8 -> 24
  EXPECT_EQ(h->base + 32, h->head);
  EXPECT_EQ(-12, kheap_resize(h, b, 5));   // 24 -> 12
  EXPECT_EQ(h->base + 20, h->head);
  // Reaching the last word (the tail marker) does not fit; nothing changes.
  EXPECT_EQ(0, kheap_resize(h, b, 48));
  EXPECT_EQ(h->base + 20, h->head);
  EXPECT_EQ(12u, word(b - 4));
  EXPECT_EQ(36, kheap_resize(h, b, 44));   // block [8, 56): one quantum stays before the last word
  EXPECT_EQ(0, kheap_resize(h, b, 45));
  kheap_free(h, b);
  EXPECT_EQ(h->base + 8, h->head);
}

TEST_F(Kheap, ResizeThatWouldReachTheTailFails) {
  kheap* h = heap64();
  auto* a = (uint8_t*)kheap_alloc(h, 20);  // [0, 24)
  auto* b = (uint8_t*)kheap_alloc(h, 20);  // [24, 48)
  kheap_free(h, a);
  auto* c = (uint8_t*)kheap_alloc(h, 12);  // wraps to [0, 16); tail at 24
  ASSERT_EQ(h->base + 4, c);
  EXPECT_EQ(0, kheap_resize(h, c, 20));    // 24 bytes would reach the tail
  EXPECT_EQ(h->base + 16, h->head);
  EXPECT_EQ(4, kheap_resize(h, c, 16));
  EXPECT_EQ(h->base + 20, h->head);
  kheap_free(h, b);
  kheap_free(h, c);
  expect_empty(h);
}

TEST_F(Kheap, AddressInHeap) {
  kheap* h = heap64();
  EXPECT_EQ(1, kheap_addr_in_heap(h, h->base));
  EXPECT_EQ(1, kheap_addr_in_heap(h, h->base + 63));
  EXPECT_EQ(0, kheap_addr_in_heap(h, h->base + 64));
  EXPECT_EQ(0, kheap_addr_in_heap(h, h->base - 1));
}

// Random first-in-first-out traffic with undos of the last allocation (the
// newest block is released right after it was taken): at every
// step the free-space figure stays below the largest length kheap_alloc
// accepts (probed on a copy of the heap; with quantum 8 the gap can be 4
// bytes), and every block keeps its contents.
TEST_F(Kheap, FreeSpaceNeverExceedsWhatAllocationAccepts) {
  for (uint32_t flags : {16u, 256u}) {
    kheap* h = _kheap_init_ex(3, 200, flags);
    std::mt19937 rng(7 + flags);
    std::deque<std::pair<uint8_t*, uint32_t>> live;
    bool just_allocated = false;
    auto largest = [&]() -> int64_t {
      kheap saved = *h;
      std::vector<uint8_t> area(h->base, h->base + h->size);
      int64_t best = -1;
      for (uint32_t len = 0; len <= h->size; len++) {
        void* p = kheap_alloc(h, len);
        *h = saved;
        memcpy(h->base, area.data(), area.size());
        if (p) best = len;
      }
      return best;
    };
    for (int step = 0; step < 400; step++) {
      int64_t fit = largest();
      int32_t fs = kheap_get_free_space(h);
      if (fit < 0)
        ASSERT_LT(fs, 0) << step;
      else
        ASSERT_LT((int64_t)fs, fit) << step;
      uint32_t op = rng() % 4;
      if (op == 3 && !just_allocated) op = 2;
      just_allocated = false;
      if (op < 2 || live.empty()) {
        uint32_t len = rng() % 60;
        auto* p = (uint8_t*)kheap_alloc(h, len);
        if (p) {
          memset(p, (int)(step & 0xff), len);
          live.push_back({p, len | (uint32_t)(step & 0xff) << 16});
          just_allocated = true;
        }
      } else {
        auto check = [](const std::pair<uint8_t*, uint32_t>& e) {
          uint32_t len = e.second & 0xffff, fill = e.second >> 16;
          for (uint32_t i = 0; i < len; i++) ASSERT_EQ(fill, e.first[i]);
        };
        if (op == 2) {
          check(live.front());
          kheap_free(h, live.front().first);
          live.pop_front();
        } else {
          check(live.back());
          kheap_free(h, live.back().first);
          live.pop_back();
        }
      }
      if (live.empty()) expect_empty(h);
    }
  }
}

}  // namespace
