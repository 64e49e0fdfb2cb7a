// The memory stand-in's translations between virtual and synthetic physical
// addresses: across many blocks in any order, from several threads; a block
// placed over an earlier test's block replaces it, and one placed over a
// block in use stops the process.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/sim_mem.h"
#include "tovu_mem.h"

namespace {

TEST(Mem, TranslationsFindEveryBlockInAnyOrder) {
  std::vector<sim::MemBlock> blocks;
  for (int i = 0; i < 12; ++i) blocks.push_back(sim::mem_block(("mem.t" + std::to_string(i)).c_str(), 0x3000));
  // Alternate between blocks, as a copy engine moves between a host block
  // and firmware blocks; ends, middles and one past the end.
  for (int round = 0; round < 3; ++round) {
    for (size_t k = 0; k < blocks.size(); ++k) {
      const sim::MemBlock& b = blocks[(k * 5 + round) % blocks.size()];
      for (uint32_t off : {0u, 0x1234u, 0x2fffu}) {
        EXPECT_EQ(b.phys + off, sim::mem_virt_to_phys(b.virt + off));
        EXPECT_EQ(b.virt + off, sim::mem_phys_to_virt(b.phys + off));
      }
      EXPECT_NE(b.phys + 0x3000, sim::mem_virt_to_phys(b.virt + 0x3000));  // past the end: not this block
      sim::MemBlock got;
      ASSERT_TRUE(sim::mem_block_of_phys(b.phys + 8, &got));
      EXPECT_EQ(b.virt, got.virt);
      EXPECT_EQ(b.size, got.size);
    }
  }
  EXPECT_EQ(0u, sim::mem_phys_to_virt(0x10));
  EXPECT_EQ(0u, sim::mem_virt_to_phys(0x10));
  sim::MemBlock none;
  EXPECT_FALSE(sim::mem_block_of_phys(0x10, &none));

  // Other threads see the same translations (and blocks made meanwhile).
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&blocks, t] {
      const sim::MemBlock mine = sim::mem_block(("mem.thread" + std::to_string(t)).c_str(), 0x1000);
      for (int i = 0; i < 200; ++i) {
        const sim::MemBlock& b = blocks[(i + t) % blocks.size()];
        EXPECT_EQ(b.virt + 16, sim::mem_phys_to_virt(b.phys + 16));
        EXPECT_EQ(mine.phys + 4, sim::mem_virt_to_phys(mine.virt + 4));
      }
    });
  for (auto& t : ts) t.join();
}

TEST(Mem, ABlockOverAnEarlierTestsBlockReplacesIt) {
  const uint64_t phys = 0x7000000000ull;
  const sim::MemBlock old = sim::mem_block("mem.overlap.old", 0x2000, phys);
  const sim::MemBlock grown = sim::mem_block("mem.overlap.grown", 0x1000, phys + 0x4000);
  sim::mem_reset();  // the next test: both blocks belong to the one before
  // A block of another name over the upper half of "old": the new block is
  // what that address means now, and nothing of "old" is left.
  const sim::MemBlock b = sim::mem_block("mem.overlap.new", 0x1000, phys + 0x1000);
  EXPECT_EQ(b.virt + 0x10, sim::mem_phys_to_virt(phys + 0x1010));
  EXPECT_EQ(phys + 0x1010, sim::mem_virt_to_phys(b.virt + 0x10));
  EXPECT_EQ(0u, sim::mem_phys_to_virt(phys + 0x10));
  EXPECT_EQ(0u, sim::mem_virt_to_phys(old.virt + 0x10));
  sim::MemBlock got;
  ASSERT_TRUE(sim::mem_block_of_phys(phys + 0x1008, &got));
  EXPECT_EQ(b.virt, got.virt);
  // The same name asked for at a larger size: a new block in its place.
  const sim::MemBlock g2 = sim::mem_block("mem.overlap.grown", 0x3000, phys + 0x4000);
  EXPECT_EQ(g2.virt + 0x2010, sim::mem_phys_to_virt(phys + 0x6010));
  EXPECT_EQ(g2.virt + 0x10, sim::mem_phys_to_virt(phys + 0x4010));
  EXPECT_EQ(0u, sim::mem_virt_to_phys(grown.virt + 0x10));
  // Asked for again in the same test: the same block.
  EXPECT_EQ(g2.virt, sim::mem_block("mem.overlap.grown", 0x3000, phys + 0x4000).virt);
}

TEST(Mem, ABlockOverABlockInUseStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const uint64_t phys = 0x7100000000ull;
  (void)sim::mem_block("mem.inuse", 0x2000, phys);
  EXPECT_DEATH((void)sim::mem_block("mem.inuse.clash", 0x1000, phys + 0x1fff),
               "block \"mem.inuse.clash\" .* overlaps block \"mem.inuse\"");
  // Next to it, not over it: fine.
  const sim::MemBlock n = sim::mem_block("mem.inuse.next", 0x1000, phys + 0x2000);
  EXPECT_EQ(n.virt, sim::mem_phys_to_virt(phys + 0x2000));
}

// A firmware global: it lies in the image's zero-initialised section.
alignas(64) __attribute__((section("wlan_bss"), used)) uint8_t g_image_global[4096];

// The firmware image's data sections translate like blocks (a device model
// reads firmware globals, such as the static area the keys come from, at
// their physical addresses), and a reset between tests leaves them alone.
TEST(Mem, TheImagesDataSectionsHavePhysicalAddresses) {
  const uintptr_t v = (uintptr_t)g_image_global + 100;
  const uint64_t p = sim::mem_virt_to_phys(v);
  ASSERT_GE(p, sim::kImageBssPhys);
  EXPECT_LT(p, sim::kImageBssPhys + sim::kImageSectionMax);
  EXPECT_EQ(v, sim::mem_phys_to_virt(p));
  sim::MemBlock b;
  ASSERT_TRUE(sim::mem_block_of_phys(p, &b));
  EXPECT_LE(b.virt, (uintptr_t)g_image_global);
  EXPECT_GE(b.virt + b.size, (uintptr_t)g_image_global + sizeof g_image_global);
  EXPECT_EQ(b.phys + (v - b.virt), p);
  EXPECT_EQ(p, tovu_lookup_physaddr_64(v));
  g_image_global[100] = 0x5a;
  sim::mem_reset();
  EXPECT_EQ(0x5a, g_image_global[100]);
  EXPECT_EQ(0u, sim::mem_phys_to_virt(sim::kImageBssPhys + b.size)) << "past the section";
}

}  // namespace
