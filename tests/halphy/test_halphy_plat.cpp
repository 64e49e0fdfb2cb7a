// What the PHY layer reads of the platform through its operation record:
// the host's MAC address, the host download records, the SW_CTRL GPIO and
// the PMIC status log, with and without the platform's operations.
#include <gtest/gtest.h>

#include <cstring>

#include "os/cmnos_plat_if.h"
#include "tests/support/plat_ops_double.h"

namespace {

TEST(HalphyPlat, NothingRegisteredGivesTheNeutralAnswers) {
  cmnos_plat_register(nullptr);
  uint8_t mac[6];
  memset(mac, 0xee, sizeof mac);
  cmnos_plat_mac_addr(mac);
  for (uint8_t b : mac) EXPECT_EQ(0, b);
  EXPECT_EQ(nullptr, cmnos_plat_download_record(4));
  uint32_t level = 9;
  EXPECT_EQ(0u, cmnos_plat_read_sw_ctrl_gpio(&level));
  EXPECT_EQ(9u, level);
  cmnos_plat_log_pmic_status();  // nothing to call
}

TEST(HalphyPlat, TheRegisteredOperationsAnswer) {
  static const uint8_t kMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  static cmnos_plat_download_rec rec{0x1000, 4, 20480, 1200, 0, 0};
  static int pmic_logs;
  pmic_logs = 0;
  cmnos_plat_ops& o = test_plat::registered();
  o.mac_addr = [] { return kMac; };
  o.download_record = [](uint32_t type) -> const cmnos_plat_download_rec* { return type == 4 ? &rec : nullptr; };
  o.read_sw_ctrl_gpio = [](uint32_t* level) -> uint32_t {
    *level = 1;
    return 1;
  };
  o.log_pmic_status = [] { ++pmic_logs; };
  uint8_t mac[6] = {};
  cmnos_plat_mac_addr(mac);
  EXPECT_EQ(0, memcmp(kMac, mac, 6));
  ASSERT_EQ(&rec, cmnos_plat_download_record(4));
  EXPECT_EQ(1200u, cmnos_plat_download_record(4)->received);
  EXPECT_EQ(nullptr, cmnos_plat_download_record(5));
  uint32_t level = 0;
  EXPECT_EQ(1u, cmnos_plat_read_sw_ctrl_gpio(&level));
  EXPECT_EQ(1u, level);
  cmnos_plat_log_pmic_status();
  EXPECT_EQ(1, pmic_logs);
  o = cmnos_plat_ops{};
}

}  // namespace
