// The WLAN-service server's working buffers: a fixed set of blocks, handed
// out zeroed, refused when too long or when all are out, and reused once
// returned.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/wls/wls_mem.h"

TEST(WlsMem, BlocksAreZeroedBoundedAndReused) {
  const uint32_t free0 = wls_mem_free_count();
  ASSERT_EQ(free0, (uint32_t)WLS_MEM_BLOCKS);
  EXPECT_EQ(wls_mem_alloc(WLS_MEM_BLOCK_BYTES + 1), nullptr);

  std::vector<void*> held;
  for (uint32_t i = 0; i < WLS_MEM_BLOCKS; ++i) {
    auto* p = static_cast<uint8_t*>(wls_mem_alloc(WLS_MEM_BLOCK_BYTES));
    ASSERT_NE(p, nullptr);
    for (uint32_t k = 0; k < WLS_MEM_BLOCK_BYTES; k += 512) ASSERT_EQ(p[k], 0);
    memset(p, 0xa5, WLS_MEM_BLOCK_BYTES);
    held.push_back(p);
  }
  EXPECT_EQ(wls_mem_alloc(16), nullptr) << "every block is out";
  EXPECT_EQ(wls_mem_free_count(), 0u);

  wls_mem_free(held[3]);
  wls_mem_free(nullptr);
  auto* again = static_cast<uint8_t*>(wls_mem_alloc(64));
  EXPECT_EQ(again, held[3]);
  EXPECT_EQ(again[0], 0);
  EXPECT_EQ(again[63], 0);
  held[3] = again;
  for (void* p : held) wls_mem_free(p);
  EXPECT_EQ(wls_mem_free_count(), free0);
}
