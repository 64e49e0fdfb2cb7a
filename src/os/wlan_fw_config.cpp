// The firmware configuration block (see wlan_fw_config.h).
#include "os/wlan_fw_config.h"

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"

CMNOS_ASSERT_FILE("wlan_fw_config");

namespace {
constexpr wlan_fw_config thread_defaults = {
    {150, 150, 150, 150, 15, 155, 15, 3},
    33,
    {80, 100, 90, 90, 85, 80, 80, 60, 102},
    {6144, 6144, 6144, 6144, 3072, 3072, 3072, 3072, 6144},
    7936,
    7936,
};
constexpr wlan_fw_mac_core_config mac_core_defaults = {{3600, 51, 24, 32, 2, 0, 255}};
constexpr wlan_fw_mac_config mac_defaults = {32, {128, 8, 64, 1000}};
}  // namespace

WLAN_BSS wlan_fw_config* g_wlan_fw_config;
WLAN_BSS wlan_fw_mac_core_config* g_wlan_fw_mac_core_config;
WLAN_BSS wlan_fw_mac_config* g_wlan_fw_mac_config;
WLAN_BSS wlan_fw_buf_config* g_wlan_fw_buf_config;

void wlan_fw_config_init(void) {
  wlan_fw_config* t = (wlan_fw_config*)A_ALLOCRAM(sizeof(wlan_fw_config));
  *t = thread_defaults;

  wlan_fw_mac_core_config* core = (wlan_fw_mac_core_config*)A_ALLOCRAM(sizeof(wlan_fw_mac_core_config));
  *core = mac_core_defaults;

  wlan_fw_mac_config* mac = (wlan_fw_mac_config*)A_ALLOCRAM(sizeof(wlan_fw_mac_config) * WLAN_FW_CFG_MACS);
  for (uint32_t i = 0; i < WLAN_FW_CFG_MACS; ++i) mac[i] = mac_defaults;

  // Field by field: the 16 spare bytes at the end keep what the arena gave.
  wlan_fw_buf_config* b = (wlan_fw_buf_config*)A_ALLOCRAM(sizeof(wlan_fw_buf_config));
  const uint8_t b0[8] = {2, 0, 2, 0, 2, 0, 2, 0};
  const uint16_t h8[4] = {13, 12, 13, 12};
  for (uint32_t i = 0; i < 8; ++i) b->b0[i] = b0[i];
  for (uint32_t i = 0; i < 4; ++i) {
    b->h8[i] = h8[i];
    b->h38[i] = (i & 1) ? 5 : 0;
    b->h46[i] = (i & 1) ? 24 : 0;
    b->h64[i] = h8[i];
  }
  b->b16 = 26;
  for (uint32_t i = 0; i < 7; ++i) b->b17[i] = 0;
  b->b24 = 25;
  b->b25 = 0;
  for (uint32_t i = 0; i < 5; ++i) {
    b->h26[i] = 0;
    b->h54[i] = 0;
  }
  b->b36 = 1;
  b->b37 = 0;

  g_wlan_fw_mac_core_config = core;
  g_wlan_fw_mac_config = mac;
  g_wlan_fw_buf_config = b;
  g_wlan_fw_config = t;
}

uintptr_t wal_get_mac_core_config_param(uint32_t id, uint32_t mac) {
  A_ASSERT(g_wlan_fw_mac_core_config != nullptr && g_wlan_fw_mac_config != nullptr);
  A_ASSERT(mac < WLAN_FW_CFG_MACS);
  const wlan_fw_mac_core_config* core = g_wlan_fw_mac_core_config;
  const wlan_fw_mac_config* m = &g_wlan_fw_mac_config[mac];
  switch (id) {
    case WAL_MAC_CORE_CFG_0: return core->value[0];
    case WAL_MAC_CORE_CFG_1: return core->value[1];
    case WAL_MAC_CORE_CFG_2: return core->value[2];
    case WAL_MAC_CORE_CFG_3: return core->value[3];
    case WAL_MAC_CFG_WORD: return m->word;
    case WAL_MAC_CFG_HALF0: return m->half[0];
    case WAL_MAC_CFG_HALF1: return m->half[1];
    case WAL_MAC_CFG_HALF2: return m->half[2];
    case WAL_MAC_CFG_HALF3: return m->half[3];
    case WAL_MAC_CORE_CFG_BUF_BLOCK: return (uintptr_t)g_wlan_fw_buf_config;
    case WAL_MAC_CORE_CFG_CONST: return WAL_MAC_CORE_CFG_CONST_VALUE;
    case WAL_MAC_CORE_CFG_5: return core->value[5];
    case WAL_MAC_CORE_CFG_6: return core->value[6];
    default: return 0;
  }
}
