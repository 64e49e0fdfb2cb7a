// The device-wide command pieces that need no running firmware: which MACs
// a pdev id names, and the layout check of the vendor-OUI records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/wlan_pdev_api.h"

namespace {

// A pdev id that names no MAC (above 2, or 2 on a one-MAC device) is
// refused before anything per MAC is read: the device here has no per-MAC
// contexts at all.
TEST(WlanPdev, PdevIdsNameOnlyTheDevicesMacs) {
  static wlan_dev one{}, two{};
  one.mac_count = 1;
  two.mac_count = 2;
  struct Case {
    const wlan_dev* d;
    uint32_t pdev_id, macs;
  } cases[] = {{&one, 0, 1}, {&one, 1, 1}, {&one, 2, 0}, {&one, 3, 0},        {&two, 0, 3},
               {&two, 1, 1}, {&two, 2, 2}, {&two, 3, 0}, {&two, 0xffffffff, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.macs, wlan_pdev_id_to_macs(c.d, c.pdev_id)) << c.pdev_id;
  EXPECT_EQ(-1, wlan_pdev_set_param(&one, 2, 5, 1));
  EXPECT_EQ(-1, wlan_pdev_set_param(&two, 3, 5, 1));
}

std::vector<uint8_t> recs(const std::vector<std::vector<uint32_t>>& rs) {
  std::vector<uint8_t> b;
  for (const auto& r : rs)
    for (uint32_t w : r)
      for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(w >> (8 * i)));
  return b;
}

// Each record's share: OUI, data and its mask, MAC and its mask,
// capability and its count byte; records follow each other from 0.
TEST(WlanPdev, VendorOuiRecordsMustTileTheirData) {
  // {offset, OUI, data, MAC, capability}: 3 + 3 + 1 + 0 + 0 + 1 + 1 = 9 bytes, then 3 + 6 + 1 + 1 = 11.
  const auto ok = recs({{0, 3, 3, 0, 1}, {9, 3, 0, 6, 0}});
  EXPECT_TRUE(validate_oui_cmd_buff_length(ok.data(), 2, 20));
  EXPECT_TRUE(validate_oui_cmd_buff_length(ok.data(), 2, 64));
  EXPECT_FALSE(validate_oui_cmd_buff_length(ok.data(), 2, 19));  // the second runs past the data
  struct Case {
    const char* what;
    std::vector<uint32_t> rec;
  } bad[] = {{"offset", {1, 3, 3, 0, 1}}, {"OUI", {0, 6, 0, 0, 0}},       {"data", {0, 1, 21, 0, 0}},
             {"MAC", {0, 1, 0, 7, 0}},    {"capability", {0, 1, 0, 0, 5}}, {"huge", {0, 0xffffffff, 0, 0, 0}}};
  for (const Case& c : bad) {
    const auto r = recs({c.rec});
    EXPECT_FALSE(validate_oui_cmd_buff_length(r.data(), 1, 64)) << c.what;
  }
}

}  // namespace
