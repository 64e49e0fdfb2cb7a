// Firmware configuration block: the defaults and the parameter getter.
#include <gtest/gtest.h>

#include "core/sim_core.h"
#include "os/cmnos_assert.h"
#include "os/wlan_fw_config.h"
#include "os_test_util.h"

namespace {

using os_test::run_in_thread;

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
  }
};

TEST_F(ConfigTest, ThreadBlockDefaults) {
  os_test::arenas_setup();
  wlan_fw_config_init();
  const wlan_fw_config* c = g_wlan_fw_config;
  ASSERT_NE(nullptr, c);
  const uint8_t msgs[8] = {150, 150, 150, 150, 15, 155, 15, 3};
  const uint8_t prio[9] = {80, 100, 90, 90, 85, 80, 80, 60, 102};
  const uint16_t stack[9] = {6144, 6144, 6144, 6144, 3072, 3072, 3072, 3072, 6144};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(msgs[i], c->msg_count[i]) << i;
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(prio[i], c->thread_prio[i]) << i;
    EXPECT_EQ(stack[i], c->thread_stack[i]) << i;
  }
  EXPECT_EQ(33, c->preempt_disable_prio);
  EXPECT_EQ(7936, c->own_ring_bytes);
  EXPECT_EQ(7936, c->own_ring_bytes_rt);
  EXPECT_EQ(85, c->thread_prio[WLAN_FW_CFG_THR_CXT]);
  EXPECT_EQ(155, c->msg_count[WLAN_FW_CFG_MSG_POWER]);
}

TEST_F(ConfigTest, BufferBlockDefaults) {
  os_test::arenas_setup();
  wlan_fw_config_init();
  const uint8_t want[72] = {
      2, 0, 2, 0, 2, 0, 2, 0,  13, 0, 12, 0, 13, 0, 12, 0,  26, 0, 0, 0, 0, 0, 0, 0,  25, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  1, 0,  0, 0, 5, 0, 0, 0, 5, 0,  0, 0, 24, 0, 0, 0, 24, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  13, 0, 12, 0, 13, 0, 12, 0};
  const uint8_t* b = (const uint8_t*)wal_get_mac_core_config_param(WAL_MAC_CORE_CFG_BUF_BLOCK, 0);
  ASSERT_EQ((const uint8_t*)g_wlan_fw_buf_config, b);
  for (int i = 0; i < 72; ++i) EXPECT_EQ(want[i], b[i]) << "byte " << i;
}

TEST_F(ConfigTest, ParameterGetter) {
  os_test::arenas_setup();
  wlan_fw_config_init();
  const uintptr_t want[13] = {3600, 51, 24, 32, 32, 128, 8, 64, 1000, 0, 385280, 0, 255};
  for (uint32_t mac = 0; mac < 2; ++mac)
    for (uint32_t id = 0; id <= 12; ++id) {
      if (id == WAL_MAC_CORE_CFG_BUF_BLOCK) continue;
      EXPECT_EQ(want[id], wal_get_mac_core_config_param(id, mac)) << "id " << id << " mac " << mac;
    }
  EXPECT_EQ(0u, wal_get_mac_core_config_param(13, 0));
  EXPECT_EQ(0u, wal_get_mac_core_config_param(0xffffffffu, 1));
  EXPECT_EQ(0, sim::fatal_count());
  run_in_thread([] { wal_get_mac_core_config_param(0, 2); });
  EXPECT_EQ(1, sim::fatal_count());
}

TEST_F(ConfigTest, GetterBeforeInitAsserts) {
  run_in_thread([] { wal_get_mac_core_config_param(0, 0); });
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_NE(nullptr, strstr(cmnos_assert_reason(), "wal_get_mac_core_config_param"));
}

}  // namespace
