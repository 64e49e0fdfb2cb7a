// Chunk buffers (store, whole-chunk copy-out, release, all-or-nothing stores)
// and the module-id to pause-id map.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "os/buf_chunk.h"
#include "os/cmnos_assert.h"
#include "os/module_id_map.h"
#include "os_test_util.h"

namespace {

// Exercises a buffer of 32 chunks through the bit mask that ties its calls together: a store
// returns one bit per chunk it took, and that mask is what copy-out and free are later given. The
// remaining tests check the map that hands out pause ids on first request. Calls expected to
// assert run through run_in_thread, because an assert in test mode parks its thread and would
// otherwise stop the test itself.
class Chunk : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    os_test::arenas_setup();
  }
  static std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    // The step of 7 is odd, so byte values repeat only after 256 bytes and neighbouring chunks
    // differ; swapped chunks would show up in a compare.
    for (size_t i = 0; i < n; i++) v[i] = (uint8_t)(seed + i * 7 + 1);
    return v;
  }
};

TEST_F(Chunk, CreateGivesAnEmptyBufferOf32ChunksOf32Bytes) {
  buf_chunk* b = buf_chunk_create();
  EXPECT_EQ(0u, b->used);
  EXPECT_EQ(32u, b->chunk_count);
  EXPECT_EQ(32u, b->chunk_size);
  EXPECT_NE(nullptr, b->data);
}

TEST_F(Chunk, ThirtyThreeBytesTakeTwoChunksAndCopyOutAsSixtyFour) {
  buf_chunk* b = buf_chunk_create();
  auto src = pattern(33, 3);
  // 33 bytes fill chunk 0 and put one byte in chunk 1, hence bits 0 and 1.
  EXPECT_EQ(0x3u, buf_chunk_copy_in_data(b, src.data(), 33));
  std::vector<uint8_t> out(64, 0xee);
  buf_chunk_copy_out_data(b, out.data(), 0x3);
  EXPECT_EQ(0, memcmp(out.data(), src.data(), 33));
  // Copy-out moves whole chunks, so the 31 bytes after the data are overwritten too; the 0xee fill
  // proves these zeros came from the chunk.
  for (size_t i = 33; i < 64; i++) EXPECT_EQ(0, out[i]) << i;
}

TEST_F(Chunk, FullBufferRefusesFurtherStores) {
  buf_chunk* b = buf_chunk_create();
  auto src = pattern(1024, 9);
  EXPECT_EQ(0xffffffffu, buf_chunk_copy_in_data(b, src.data(), 1024));
  uint8_t one = 1;
  // Zero means nothing was stored, since a successful store sets at least one bit.
  EXPECT_EQ(0u, buf_chunk_copy_in_data(b, &one, 1));
  std::vector<uint8_t> out(1024);
  buf_chunk_copy_out_data(b, out.data(), 0xffffffffu);
  EXPECT_EQ(src, out);
}

TEST_F(Chunk, StoresTakeTheLowestFreeChunksAndFreeZeroesThem) {
  buf_chunk* b = buf_chunk_create();
  auto a = pattern(64, 1), c = pattern(32, 2), d = pattern(70, 3);
  uint32_t ma = buf_chunk_copy_in_data(b, a.data(), 64);
  uint32_t mc = buf_chunk_copy_in_data(b, c.data(), 32);
  EXPECT_EQ(0x3u, ma);
  EXPECT_EQ(0x4u, mc);
  buf_chunk_free(b, ma);
  EXPECT_EQ(0x4u, b->used);
  for (uint32_t i = 0; i < 64; i++) EXPECT_EQ(0, b->data[i]);
  // The string spreads over chunks 0, 1 and 3 and copies out in that order.
  uint32_t md = buf_chunk_copy_in_data(b, d.data(), 70);
  // 70 bytes need three chunks (32 + 32 + 6); with chunk 2 still in use the mask is 1 + 2 + 8 =
  // 0xb.
  EXPECT_EQ(0xbu, md);
  std::vector<uint8_t> out(96);
  buf_chunk_copy_out_data(b, out.data(), md);
  EXPECT_EQ(0, memcmp(out.data(), d.data(), 70));
  std::vector<uint8_t> oc(32);
  buf_chunk_copy_out_data(b, oc.data(), mc);
  EXPECT_EQ(c, oc);
}

TEST_F(Chunk, StoreThatDoesNotFitLeavesTheBufferUnchanged) {
  buf_chunk* b = buf_chunk_create();
  auto big = pattern(20 * 32, 4);
  // 20 chunks set the low 20 bits and leave 12 free, one fewer than the next store needs.
  ASSERT_EQ(0xfffffu, buf_chunk_copy_in_data(b, big.data(), (uint32_t)big.size()));
  auto more = pattern(13 * 32, 5);
  EXPECT_EQ(0u, buf_chunk_copy_in_data(b, more.data(), (uint32_t)more.size()));
  EXPECT_EQ(0xfffffu, b->used);
  for (uint32_t i = 20 * 32; i < 1024; i++) ASSERT_EQ(0, b->data[i]) << i;  // written chunks were zeroed
}

TEST_F(Chunk, MissingArgumentsStoreNothing) {
  buf_chunk* b = buf_chunk_create();
  uint8_t x = 1;
  EXPECT_EQ(0u, buf_chunk_copy_in_data(nullptr, &x, 1));
  EXPECT_EQ(0u, buf_chunk_copy_in_data(b, nullptr, 1));
  EXPECT_EQ(0u, buf_chunk_copy_in_data(b, &x, 0));
  EXPECT_EQ(0u, b->used);
}

TEST_F(Chunk, FreeOfAChunkNotInUseAsserts) {
  static buf_chunk* b;
  b = buf_chunk_create();
  uint8_t x = 1;
  buf_chunk_copy_in_data(b, &x, 1);
  // The single byte took chunk 0 only, so mask 0x3 mixes a used chunk with a free one; one free
  // chunk is enough to assert.
  os_test::run_in_thread([] { buf_chunk_free(b, 0x3); });
  EXPECT_STREQ("Asserted in buf_chunk:buf_chunk_free:119", cmnos_assert_reason());
}

TEST_F(Chunk, CopyOutOfAChunkNotInUseAsserts) {
  static buf_chunk* b;
  b = buf_chunk_create();
  os_test::run_in_thread([] {
    uint8_t out[32];
    buf_chunk_copy_out_data(b, out, 0x1);
  });
  EXPECT_STREQ("Asserted in buf_chunk:buf_chunk_copy_out_data:40", cmnos_assert_reason());
}

// ---- module-id map ------------------------------------------------------------------

TEST_F(Chunk, PauseIdsAreGivenInTheOrderModulesAsk) {
  module_id_map_init();
  const uint8_t* m = module_id_map_get();
  ASSERT_NE(nullptr, m);
  // Byte 0 counts the ids given, byte 1 holds the 's' mark, and module entries start at byte 2,
  // with 0xff for no id yet.
  EXPECT_EQ('s', m[1]);
  EXPECT_EQ(0xff, m[2 + 50]);
  EXPECT_EQ(0u, module_id_to_pause_id(50));
  EXPECT_EQ(1u, module_id_to_pause_id(7));
  EXPECT_EQ(0u, module_id_to_pause_id(50));  // kept
  EXPECT_EQ(2u, module_id_to_pause_id(114));
  // Four lookups named three different modules, so the repeat of 50 did not raise the count.
  EXPECT_EQ(3, m[0]);
  EXPECT_EQ(1, m[2 + 7]);
  module_id_map_init();  // exists: unchanged
  EXPECT_EQ(m, module_id_map_get());
  EXPECT_EQ(1u, module_id_to_pause_id(7));
}

TEST_F(Chunk, TheThirtyThirdModuleAsserts) {
  module_id_map_init();
  for (uint32_t i = 0; i < 32; i++) ASSERT_EQ(i, module_id_to_pause_id(i));
  os_test::run_in_thread([] { module_id_to_pause_id(32); });
  EXPECT_STREQ("Asserted in module_id_map:module_id_to_pause_id:42", cmnos_assert_reason());
  // The refused module's entry stays unassigned.
  EXPECT_EQ(0xff, module_id_map_get()[2 + 32]);
}

TEST_F(Chunk, AModuleIdOutsideTheMapAsserts) {
  module_id_map_init();
  // 115 is the first id out of range; 114 was accepted above.
  os_test::run_in_thread([] { module_id_to_pause_id(115); });
  EXPECT_STREQ("Asserted in module_id_map:module_id_to_pause_id:38", cmnos_assert_reason());
}

}  // namespace
