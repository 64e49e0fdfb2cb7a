// Memory-region table: address conversion both ways over memory of the
// stand-in, half-open ranges, which entries get arenas, the region address
// used by the host's diagnostic access, and the WLAN-memory layout per MAC
// count.
#include <gtest/gtest.h>

#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/plat_mem_region.h"
#include "os_test_util.h"
#include "tovu_mem.h"

namespace {

using os_test::run_in_thread;

class RegionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
  }
};

TEST_F(RegionTest, ConversionRoundTripsAndRangesAreHalfOpen) {
  sim::MemBlock host = sim::mem_block("t.host", 0x68000, 0x80000000ull | PLAT_MEM_REGION_HOST_PHYS_BIT);
  sim::MemBlock area = sim::mem_block("t.static", 0x4000);
  plat_mem_region_set(0, host.virt, host.phys, host.size, 3, 0);
  plat_mem_region_set(3, area.virt, area.phys, area.size, 2, 2);
  for (const sim::MemBlock& b : {host, area}) {
    for (uint32_t off : {0u, 1u, b.size / 2, b.size - 1}) {
      SCOPED_TRACE(off);
      EXPECT_EQ(b.phys + off, convert_virt_to_phys(b.virt + off));
      EXPECT_EQ(b.virt + off, convert_phys_to_virt(b.phys + off));
      // The table agrees with the platform's own lookup.
      EXPECT_EQ(tovu_lookup_physaddr_64(b.virt + off), convert_virt_to_phys(b.virt + off));
    }
    EXPECT_EQ(PLAT_MEM_REGION_NO_VIRT, convert_phys_to_virt(b.phys + b.size));
  }
  EXPECT_EQ(PLAT_MEM_REGION_NO_VIRT, convert_phys_to_virt(0x1234));
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(RegionTest, VirtualAddressOutsideEveryEntryAsserts) {
  static sim::MemBlock b = sim::mem_block("t.one", 0x1000);
  plat_mem_region_set(5, b.virt, b.phys, b.size, 1, 0);
  run_in_thread([] { convert_virt_to_phys(b.virt + b.size); });
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_STREQ("Asserted in plat_mem_region:convert_virt_to_phys:56", cmnos_assert_reason());
}

TEST_F(RegionTest, ArenasOnlyForFilledEntriesWithoutNoArenaFlag) {
  sim::MemBlock general = sim::mem_block("t.general", PLAT_MEM_REGION_STATIC_SIZE);
  sim::MemBlock skip = sim::mem_block("t.skip", 0x2000);
  sim::MemBlock four = sim::mem_block("t.four", 0x2000);
  plat_mem_region_set(3, general.virt, general.phys, general.size, 2, 2);
  plat_mem_region_set(2, skip.virt, skip.phys, skip.size, PLAT_MEM_REGION_NO_ARENA | 3, 0);
  plat_mem_region_set(4, four.virt, four.phys, four.size, 1, 1);
  plat_mem_region_set(6, 0x5000, 0x5000, 0, 1, 0);  // size 0
  cmnos_allocram_regions_init();
  EXPECT_NE(0u, cmnos_allocram_get_arena(3)->current);
  EXPECT_EQ(8u, cmnos_allocram_get_align_quantum(3));
  EXPECT_EQ(four.virt, cmnos_allocram_get_arena(4)->start);
  EXPECT_EQ(4u, cmnos_allocram_get_align_quantum(4));
  EXPECT_EQ(0u, cmnos_allocram_get_arena(2)->current);
  EXPECT_EQ(0u, cmnos_allocram_get_arena(6)->current);
  // The no-arena entry still converts.
  EXPECT_EQ(skip.phys + 0x10, convert_virt_to_phys(skip.virt + 0x10));
}

TEST_F(RegionTest, RegionAddress) {
  plat_mem_region_set(1, 0x40000000, 0x1040000000ull, 0x1000, 1, 0);
  struct Case {
    uint32_t index, offset;
    uintptr_t want;
  } cases[] = {
      {10, 0xA0001234, 0xA0001234},  // absolute
      {1, 0, 0x40000000},
      {1, 0xfff, 0x40000fff},
      {1, 0x1000, 0},                 // at the end
      {2, 0, 0},                      // empty entry
      {11, 4, 0},                     // no such index
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(c.want, plat_mem_region_addr(c.index, c.offset));
  }
}

TEST_F(RegionTest, WlanMemoryLayoutByMacCount) {
  const uintptr_t window = 0x30000000;
  plat_mem_region_fill_wlan(0x20000000, 0x2000000000ull, window, true, 2);
  EXPECT_EQ(4u, g_plat_mem_region_wlan_mem_count);
  const uint32_t two[4][2] = {{0x1C0000, 0xE00}, {0x1C0E00, 0x1A00}, {0x1C2800, 0x600}, {0x1C2E00, 0x1A00}};
  for (uint32_t i = 0; i < 4; ++i) {
    const plat_mem_region& r = g_plat_mem_region[4 + i];
    EXPECT_EQ(window + two[i][0], r.virt_base);
    EXPECT_EQ(PLAT_MEM_REGION_WLAN_MEM_PHYS + two[i][0], r.phys_base);
    EXPECT_EQ(two[i][1], r.size);
    EXPECT_EQ(two[i][0], g_plat_mem_region_wlan_mem[i].offset);
  }
  EXPECT_EQ(PLAT_MEM_REGION_WINDOW_PHYS, g_plat_mem_region[8].phys_base);
  EXPECT_EQ(0x800000u, g_plat_mem_region[8].size);
  EXPECT_EQ(0x280000u, g_plat_mem_region[3].size);
  EXPECT_EQ(2u, g_plat_mem_region[3].arena_attr);

  plat_mem_region_fill_wlan(0x20000000, 0x2000000000ull, window, false, 1);
  EXPECT_EQ(3u, g_plat_mem_region_wlan_mem_count);
  EXPECT_EQ(0x1C3A00u, g_plat_mem_region_wlan_mem[2].offset);
  EXPECT_EQ(0u, g_plat_mem_region[7].size);
  EXPECT_EQ(PLAT_MEM_REGION_WINDOW_PHYS_UNMAPPED, g_plat_mem_region[8].phys_base);
  EXPECT_EQ(PLAT_MEM_REGION_WLAN_MEM_PHYS + 0x1C2000, convert_virt_to_phys(window + 0x1C2000));
}

}  // namespace
