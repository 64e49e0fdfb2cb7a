// SoC and hardware identity tests, SMP2P state bits to the application
// processor, and small platform flags and hooks.
#include "platform/plat_soc.h"

#include "dal.h"
#include "hwio.h"
#include "os/cmnos_assert.h"
#include "platform/plat_ctxt.h"
#include "platform/plat_log.h"
#include "platform/plat_regs.h"

CMNOS_ASSERT_FILE("plat_soc.cpp");

// ---- SoC families -----------------------------------------------------------------------
namespace {
struct plat_soc_family {
  uint16_t hw_upper;     // upper half of the hardware version word
  uint8_t count;
  uint16_t soc_ids[6];
};
constexpr plat_soc_family kFamilies[] = {
    {0x4067, 3, {467, 468, 394}},
    {0x400D, 2, {454, 472}},
    {0x4067, 6, {417, 420, 444, 445, 469, 470}},
    {0x4069, 1, {518}},
    {0x4067, 4, {441, 471, 473, 474}},
    {0x4067, 1, {494}},
    {0x4068, 2, {486, 517}},
    {0x400E, 3, {507, 565, 578}},
};

uint32_t plat_soc_family_test(uint32_t n) {
  const plat_soc_family& f = kFamilies[n - 1];
  if ((plat_hw_version >> 16) != f.hw_upper) return 0;
  for (uint32_t i = 0; i < f.count; ++i)
    if (g_plat_ctxt.soc_id == f.soc_ids[i]) return 1;
  return 0;
}
}  // namespace

uint32_t platform_soc_is_family1(void) { return plat_soc_family_test(1); }
uint32_t platform_soc_is_family2(void) { return plat_soc_family_test(2); }
uint32_t platform_soc_is_variant_a(void) { return plat_soc_family_test(3); }
uint32_t platform_soc_is_family4(void) { return plat_soc_family_test(4); }
uint32_t platform_soc_is_variant_b(void) { return plat_soc_family_test(5); }
uint32_t platform_soc_is_family6(void) { return plat_soc_family_test(6); }
uint32_t platform_soc_is_variant_c(void) { return plat_soc_family_test(7); }
uint32_t platform_soc_is_variant_d(void) { return plat_soc_family_test(4); }
uint32_t platform_soc_is_family8(void) { return plat_soc_family_test(8); }
uint32_t platform_soc_is_family9(void) {
  return (plat_hw_version >> 16) == 0x4005 && (hwio_abs_read32(PLAT_REG_SOC_CFG) >> 29) == 0x4;
}

// ---- hardware variants -----------------------------------------------------------------
namespace {
struct plat_hw_variant_row {
  uint16_t major;   // bits 16-27 of the version word
  uint8_t num_macs;
};
// Searched in this order.
constexpr plat_hw_variant_row kHwVariants[] = {
    {0x000, 2}, {0x001, 2}, {0x003, 2}, {0x005, 2}, {0x064, 1}, {0x006, 2}, {0x007, 1}, {0x067, 1},
    {0x009, 2}, {0x00B, 2}, {0x00C, 1}, {0x00D, 1}, {0x068, 1}, {0x00E, 1}, {0x069, 1},
};
constexpr uint32_t LINE_BAD_HW_VARIANT = 358;   // the version register names no known hardware variant
constexpr uint32_t LINE_SMP2P_WRITE = 41;   // a state write to the application processor failed
}  // namespace

uint32_t plat_hw_variant_num_macs(uint32_t hw_version) {
  if ((hw_version >> 28) != 4) return 0;
  uint32_t major = hw_version >> 16 & 0xfff;
  for (const auto& row : kHwVariants)
    if (row.major == major) return row.num_macs;
  return 0;
}

uint32_t plat_init_num_macs(void) {
  plat_hw_version = hwio_read32(PLAT_WIN_HW_VERSION);
  uint32_t macs = plat_hw_variant_num_macs(plat_hw_version);
  if (!macs) {
    PLAT_ERR("Invalid HW variant 0x%x", plat_hw_version);
    A_ASSERT_LINE(0, LINE_BAD_HW_VARIANT);
  }
  plat_hw_variant = (uint8_t)macs;
  return macs;
}

// ---- flags and hooks ---------------------------------------------------------------------
uint8_t platform_kvns_core_disabled(void) {
  uint8_t v = g_plat_ctxt.host_cap.kvns_core_disabled;
  if (v) PLAT_LOG("platform_kvns_core_disabled: connectivity core services are off (%d)", v);
  return v;
}

void plat_send_smp2p_to_apps(uint32_t value) {
  int rc = smp2p_write(plat_smp2p_handle, value);
  if (rc != SMP2P_STATUS_SUCCESS) {
    PLAT_ERR("plat_send_smp2p_to_apps: write of %d failed: %d", value, rc);
    A_ASSERT_LINE(0, LINE_SMP2P_WRITE);
  }
}

uint32_t platform_read_sw_ctrl_gpio(uint32_t* level) {
  DALGpioSignalType cfg = 0;
  if (!g_plat_ctxt.gpio_handle || DalTlmm_GetPinConfig(g_plat_ctxt.gpio_handle, PLAT_SW_CTRL_GPIO, &cfg) != DAL_SUCCESS) {
    PLAT_ERR("WLAN_SW_CTRL_GPIO get config failure\n");
    return 0;
  }
  DALGpioValueType v = 0;
  if (DalTlmm_GpioIn(g_plat_ctxt.gpio_handle, cfg, &v) != DAL_SUCCESS) {
    PLAT_ERR("WLAN_SW_CTRL_GPIO read failure\n");
    return 0;
  }
  if (level) *level = v;
  return 1;
}

void platform_mpm_aon_config_set(uint32_t kind, uint32_t set) {
  static const uint32_t bits[] = {0, 0x4000, 0x80000, 0x100000};
  if (kind < 1 || kind > 3) {
    PLAT_ERR("platform_mpm_aon_config_set: invalid kind %d", kind);
    return;
  }
  uint32_t v = hwio_abs_read32(PLAT_REG_AON_CFG);
  PLAT_LOG("platform_mpm_aon_config_set: kind %d set %d before 0x%x", kind, set, v);
  v = set ? v | bits[kind] : v & ~bits[kind];
  hwio_abs_write32(PLAT_REG_AON_CFG, v);
  PLAT_LOG("platform_mpm_aon_config_set: after 0x%x", hwio_abs_read32(PLAT_REG_AON_CFG));
}

uint32_t platform_noop_hook(void) { return 0; }
