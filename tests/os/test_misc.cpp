// OS utility helpers: 64-bit bit searches, cache clean line counts, word-access
// byte copies, and the return-address lookup behind asserts and the
// allocation history.
#include <gtest/gtest.h>

#include <cstring>

#include "core/sim_core.h"
#include "os/cmnos_misc.h"

namespace {

TEST(MiscTest, LowestSet) {
  struct Case {
    uint32_t lo, hi, want;
  } cases[] = {{0, 0, 64}, {0, 1, 32}, {1, 0, 0}, {0x80000000u, 0, 31}, {0, 0x80000000u, 63}, {0x10, 0x1, 4}};
  for (const Case& c : cases) EXPECT_EQ(c.want, bitmap64_lowest_set(c.lo, c.hi)) << c.lo << "/" << c.hi;
}

TEST(MiscTest, FindNthSet) {
  struct Case {
    uint32_t lo, hi, n, want;
  } cases[] = {
      {0b1011, 0, 3, 4},       {0b1011, 0, 1, 1},     {0b1011, 0, 2, 2}, {0b1011, 0, 4, 0},
      {0, 0, 1, 0},            {0, 0b101, 1, 33},     {0, 0b101, 2, 35}, {0, 0b101, 3, 0},
      {0xffffffffu, 0xffffffffu, 64, 64},              {0xffffffffu, 0xffffffffu, 33, 33},
      {0x80000000u, 1, 2, 33}, {0xf0, 0, 2, 6},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, bitmap64_find_nth_set(c.lo, c.hi, c.n)) << c.lo << "/" << c.hi << " n=" << c.n;
}

TEST(MiscTest, CacheCleanCoversEveryTouchedLine) {
  alignas(64) static uint8_t buf[256];
  uintptr_t base = (uintptr_t)buf;
  struct Case {
    uintptr_t addr;
    uint32_t len, lines;
  } cases[] = {{base + 31, 1, 1}, {base + 31, 2, 2}, {base, 32, 1}, {base, 33, 2}, {base + 1, 64, 3}, {base, 0, 0}};
  for (const Case& c : cases) {
    uint64_t before = sim::cache_clean_count();
    cmnos_cache_clean(c.addr, c.len);
    EXPECT_EQ(c.lines, sim::cache_clean_count() - before) << (c.addr - base) << "+" << c.len;
  }
}

TEST(MiscTest, WordAccessCopyKeepsRelativePositions) {
  alignas(4) uint8_t src[40], dst[40];
  for (int i = 0; i < 40; ++i) src[i] = (uint8_t)(i + 1);
  for (uint32_t so = 0; so < 4; ++so)
    for (uint32_t d_off = 0; d_off < 4; ++d_off) {
      std::memset(dst, 0xEE, sizeof dst);
      EXPECT_EQ(dst + d_off, cmnos_copy_bytes_word_access(dst + d_off, src + so, 29));
      for (uint32_t i = 0; i < 40; ++i) {
        uint8_t want = (i >= d_off && i < d_off + 29) ? src[so + i - d_off] : 0xEE;
        ASSERT_EQ(want, dst[i]) << "src+" << so << " dst+" << d_off << " byte " << i;
      }
    }
  std::memset(dst, 0xEE, sizeof dst);
  cmnos_copy_bytes_word_access(dst + 1, src, 0);
  cmnos_zero_bytes_word_access(dst + 3, 6);
  for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ((i >= 3 && i < 9) ? 0 : 0xEE, dst[i]) << i;
}

__attribute__((noinline)) uintptr_t inner(uintptr_t* own_ret) {
  *own_ret = (uintptr_t)__builtin_return_address(0);
  uintptr_t r = cmnos_return_address(1);
  asm volatile("" ::: "memory");
  return r;
}
__attribute__((noinline)) uintptr_t outer(uintptr_t* inner_ret, uintptr_t* outer_ret) {
  *outer_ret = (uintptr_t)__builtin_return_address(0);
  uintptr_t r = inner(inner_ret);
  asm volatile("" ::: "memory");
  return r;
}
__attribute__((noinline)) uintptr_t direct(uintptr_t* own_ret) {
  *own_ret = (uintptr_t)__builtin_return_address(0);
  uintptr_t r = cmnos_return_address(0);
  asm volatile("" ::: "memory");
  return r;
}

TEST(MiscTest, ReturnAddressByDepth) {
  uintptr_t own = 0, inner_ret = 0, outer_ret = 0;
  EXPECT_EQ(direct(&own), own);
  EXPECT_EQ(outer(&inner_ret, &outer_ret), outer_ret);
  EXPECT_EQ(0u, cmnos_return_address(100000));
}

}  // namespace
