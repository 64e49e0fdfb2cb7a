// The firmware's globals live in its own sections: initialised state in
// wlan_data, zero-initialised state in wlan_bss (both restored by the WLAN
// teardown), the platform's persistent area in wlan_persist (kept).
#include <gtest/gtest.h>

#include "os/cmnos_plat_if.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "os/wlan_fw_config.h"

// An initialised global placed the way firmware code places one.
WLAN_DATA uint32_t test_sections_marker = 0x5EC7u;

namespace {

bool within(const void* p, size_t n, const char* start, const char* stop) {
  auto a = (const char*)p;
  return start && stop && a >= start && a + n <= stop;
}

TEST(SectionsTest, SectionsExist) {
  ASSERT_NE(nullptr, __start_wlan_bss);
  ASSERT_NE(nullptr, __start_wlan_persist);
  EXPECT_LT(__start_wlan_bss, __stop_wlan_bss);
  EXPECT_LT(__start_wlan_persist, __stop_wlan_persist);
  ASSERT_NE(nullptr, __start_wlan_data);
  EXPECT_LT(__start_wlan_data, __stop_wlan_data);
}

TEST(SectionsTest, GlobalsLieInTheirSections) {
  EXPECT_TRUE(within(&test_sections_marker, sizeof test_sections_marker, __start_wlan_data, __stop_wlan_data));
  EXPECT_EQ(0x5EC7u, test_sections_marker);
  EXPECT_TRUE(within(&g_wlan_fw_config, sizeof g_wlan_fw_config, __start_wlan_bss, __stop_wlan_bss));
  EXPECT_TRUE(within(&g_cmnos_plat_ops, sizeof g_cmnos_plat_ops, __start_wlan_persist, __stop_wlan_persist));
  EXPECT_TRUE(within(g_plat_mem_region, sizeof g_plat_mem_region, __start_wlan_persist, __stop_wlan_persist));
  EXPECT_FALSE(within(g_plat_mem_region, sizeof g_plat_mem_region, __start_wlan_bss, __stop_wlan_bss));
}

// Zero-initialised firmware state reads as zero at process start.
TEST(SectionsTest, BssStartsZero) {
  for (const char* p = __start_wlan_bss; p < __stop_wlan_bss; ++p) ASSERT_EQ(0, *p) << (p - __start_wlan_bss);
}

}  // namespace
