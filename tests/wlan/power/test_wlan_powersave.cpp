// The rogue-AP list of the power-save module: the add rule that keeps the
// newest 20 BSSIDs, the host's configuration that replaces the list, and
// the test flags.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/fw_boot.h"
#include "wlan/power/wlan_powersave.h"

namespace {

class RogueApList : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_boot::os_boot());
    m = static_cast<wlan_ps_module*>(wlan_ps_sta_module_init(nullptr, 2));
    ASSERT_NE(nullptr, m);
  }
  // The BSSID 02:00:00:00:00:n as the two words the list takes.
  static uint32_t Lo(uint32_t) { return 0x02; }
  static uint32_t Hi(uint32_t n) { return n << 8; }
  // The n-th entry's last address byte.
  uint32_t LastByte(uint32_t i) const { return m->rap_list[i][5]; }
  // A configuration command's entries: header word, then the two words.
  static std::vector<uint8_t> Wire(uint32_t first, uint32_t count, uint16_t pad = 0) {
    std::vector<uint8_t> b;
    for (uint32_t n = first; n < first + count; ++n) {
      const uint8_t e[12] = {0, 0, 0, 0, 0x02, 0, 0, 0, 0, (uint8_t)n, (uint8_t)pad, (uint8_t)(pad >> 8)};
      b.insert(b.end(), e, e + 12);
    }
    return b;
  }
  wlan_ps_module* m = nullptr;
};

TEST_F(RogueApList, TwentyFirstBssidDropsTheOldest) {
  EXPECT_EQ(1u, m->rap_enabled);
  for (uint32_t n = 1; n <= 20; ++n) wlan_ps_add_rogue_ap_by_bssid(m, Lo(n), Hi(n));
  EXPECT_EQ(20u, m->rap_count);
  EXPECT_EQ(1u, LastByte(0));
  wlan_ps_add_rogue_ap_by_bssid(m, Lo(21), Hi(21));
  EXPECT_EQ(20u, m->rap_count);
  for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(i + 2, LastByte(i)) << "entry " << i;
  const uint8_t* list = nullptr;
  EXPECT_EQ(20u, wlan_ps_get_rogue_ap_list(nullptr, &list));
  const uint8_t first[8] = {0x02, 0, 0, 0, 0, 2, 0, 0};
  EXPECT_EQ(0, std::memcmp(first, list, 8));
}

TEST_F(RogueApList, ConfigurationReplacesTheList) {
  struct row {
    uint32_t given, kept, first;
  };
  // 0 entries empty the list; more than 20 keep the last 20.
  const row rows[] = {{3, 3, 1}, {0, 0, 0}, {19, 19, 1}, {20, 20, 1}, {21, 20, 2}, {25, 20, 6}};
  for (const row& r : rows) {
    wlan_ps_add_rogue_ap_by_bssid(m, Lo(99), Hi(99));
    const std::vector<uint8_t> w = Wire(1, r.given);
    wlan_ps_wmi_pdev_set_rap_config(m, 0, r.given ? w.data() : nullptr, r.given);
    EXPECT_EQ(r.kept, m->rap_count) << r.given << " entries";
    if (r.kept) {
      EXPECT_EQ(r.first, LastByte(0)) << r.given << " entries";
      EXPECT_EQ(r.given, LastByte(r.kept - 1)) << r.given << " entries";
    }
    EXPECT_EQ(0u, m->rap_enabled);
  }
  const std::vector<uint8_t> w = Wire(7, 1, 0x1234);
  wlan_ps_wmi_pdev_set_rap_config(m, 1, w.data(), 1);
  EXPECT_EQ(1u, m->rap_enabled);
  EXPECT_EQ(0x34u, m->rap_list[0][6]) << "padding is kept, so the entry never matches an address";
}

TEST_F(RogueApList, TestFlagsTakeBitZeroOfTheValue) {
  wlan_ps_set_fake_rap_detection(m, 3);
  EXPECT_EQ(1u, m->flags);
  wlan_ps_set_force_rap_info_event(m, 1);
  EXPECT_EQ(3u, m->flags);
  wlan_ps_set_fake_rap_detection(m, 2);
  EXPECT_EQ(2u, m->flags);
  wlan_ps_set_force_rap_info_event(m, 0);
  EXPECT_EQ(0u, m->flags);
}

}  // namespace
