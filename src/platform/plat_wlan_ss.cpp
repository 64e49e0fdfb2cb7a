// WLAN subsystem bring-up helpers: register polls, the WSI command interface
// to the RF companion chip, power-management and test-bus dumps, the
// hardware's ready signature, the subsystem power sequence, the automatic
// bring-up sequence, the shadow registers and the fast-DCVS trigger.
//
// The power sequence takes the subsystem to sleep and wakes it again:
//   0x1  start (reason 0 holds transient power state 23 until the end)
//   0x2  sleep request; wait for the core to report sleep (0x22068 bit 23)
//   0x4  retention registers: the top ten bits of 0x294068 and 0x294070 are
//        cleared unless the reason has bit 1 or 2 set or a restart is pending
//   0x8  wake-up trigger (PMM status logged)
//   0x10 wait for the core (0x20008 bit 3): reason 4 at most 50000 polls
//        100 us apart, the other reasons without a limit
//   0x20 state-retention wake (PMM status logged)
//   0x40 a reason with bit 0 clear requests 0x80120 (bit 16, wait for bit 26)
//        while the CSS power domain is on (0x1D7098 bit 31)
//   0x80 done
#include <string.h>

#include <initializer_list>

#include "dcvs.h"
#include "hwio.h"
#include "os/cmnos_assert.h"
#include "os/rfa_regs.h"
#include "os/wlan_data.h"
#include "platform/ccpm/ccpm.h"
#include "platform/ccpm/ccpm_i.h"
#include "platform/plat_ctxt.h"
#include "platform/plat_log.h"
#include "platform/plat_regs.h"
#include "platform/plat_soc.h"
#include "platform/plat_wlan_ss.h"
#include "platform/wlfw/wlfw_svc_idl.h"
#include "pm_comm.h"
#include "tovu.h"

CMNOS_ASSERT_FILE("plat_wlan_ss.cpp");

WLAN_BSS uint8_t plat_auto_seq_core_up;
WLAN_BSS uint32_t plat_pwr_seq_stage;

namespace {
constexpr uint32_t kSrSleepReq = 1u << 0, kSrWakeTrigger = 1u << 1;
constexpr uint32_t kCoreUp = 1u << 3, kCoreAsleep = 1u << 23;
constexpr uint32_t kWsiBusy = 1u << 31, kWsiIssue = 1u << 5;
constexpr uint32_t kWsiRfaResetAssert = 0x501, kWsiRfaResetDeassert = 0x500;
constexpr uint32_t kPmicSlave = 1;
constexpr uint16_t kPmicRegs[6] = {0x1408, 0x1508, 0x1608, 0x1708, 0x1808, 0x1908};
constexpr uint32_t kShadowBase = 0x22000, kShadowRegs = 24;
constexpr uint32_t kDcvsBoost0 = 0x1, kDcvsBoost1 = 0x2;
constexpr uint32_t kTransientRetention = 23;
}  // namespace

int plat_reg_poll(uint32_t offset, uint32_t mask, uint32_t value, uint32_t delay_us, uint32_t count) {
  for (uint32_t i = 0; count == 0 || i < count; ++i) {
    if ((hwio_read32(offset) & mask) == value) return 0;
    if (delay_us) tovu_busywait(delay_us);
  }
  return -1;
}

int plat_wsi_cmd_send(uint32_t cmd) {
  hwio_write32(PLAT_WIN_WSI_CMD_WORD, PLAT_WSI_UNLOCK | (cmd & 0xffff));
  hwio_write32(PLAT_WIN_WSI_CMD, hwio_read32(PLAT_WIN_WSI_CMD) & ~kWsiIssue);
  hwio_write32(PLAT_WIN_WSI_CMD, hwio_read32(PLAT_WIN_WSI_CMD) | kWsiIssue);
  int rc = plat_reg_poll(PLAT_WIN_WSI_CMD, kWsiBusy, 0, 10, 10);
  hwio_write32(PLAT_WIN_WSI_CMD, hwio_read32(PLAT_WIN_WSI_CMD) & ~kWsiIssue);
  return rc;
}

void plat_pm_status_dump(void) {
  for (uint16_t reg : kPmicRegs) {
    uint8_t v = 0;
    if (pm_comm_tdi_reg_read(kPmicSlave, reg, &v) == PM_ERR_FLAG_SUCCESS)
      PLAT_LOG("plat_pm_status_dump: pmic 0x%x = 0x%x", reg, v);
    else
      PLAT_ERR("plat_pm_status_dump: pmic 0x%x read failed", reg);
  }
  uint32_t level = 0;
  platform_read_sw_ctrl_gpio(&level);
  PLAT_LOG("plat_pm_status_dump: SW_CTRL GPIO %u", level);
}

void plat_test_bus_dump(void) {
  for (uint32_t sel = 0; sel < 4; ++sel) {
    hwio_write32(PLAT_WIN_TEST_BUS_SEL, sel);
    PLAT_LOG("test_bus_val 0x%x test_bus_output 0x%x", sel, hwio_read32(PLAT_WIN_TEST_BUS_OUT));
  }
}

int plat_hw_ready_sig_wait(void) {
  for (uint32_t i = 0; i < 100; ++i) {
    uint32_t s0 = hwio_read32(PLAT_WIN_READY_SIG0), s1 = hwio_read32(PLAT_WIN_READY_SIG1);
    if (s0 == PLAT_READY_SIG0 && s1 == PLAT_READY_SIG1) return 0;
    PLAT_LOG("plat_hw_ready_sig_wait: signature 0x%x 0x%x, try %u", s0, s1, i + 1);
    tovu_busywait(1000);
  }
  return -1;
}

int plat_check_wsi2_cmd_interface(void) { return plat_hw_ready_sig_wait() == 0 ? 0 : -1; }

void plat_hw_axi_bridge_reset(void) {
  const struct {
    uintptr_t reg;
    const char* name;
  } clks[] = {{PLAT_REG_GCC_AXI_M, "TORQ_AXI_M_CBCR"}, {PLAT_REG_GCC_AHB_S0, "TORQ_AHB_S0_CBCR"}};
  for (const auto& c : clks) {
    hwio_abs_write32(c.reg, hwio_abs_read32(c.reg) | (1u << 2));
    PLAT_LOG("plat_hw_axi_bridge_reset: %s 0x%x", c.name, hwio_abs_read32(c.reg));
  }
  for (const auto& c : clks) {
    hwio_abs_write32(c.reg, hwio_abs_read32(c.reg) | 1u);
    uint32_t i = 0;
    while (i < 10 && (hwio_abs_read32(c.reg) & (1u << 31))) {
      tovu_busywait(10);
      ++i;
    }
    PLAT_LOG("plat_hw_axi_bridge_reset: %s read back 0x%x", c.name, hwio_abs_read32(c.reg));
  }
}

void plat_wsi_config(void) {
  uint32_t old = hwio_read32(PLAT_WIN_WLAN1_WSI_CLK_PAD);
  hwio_write32(PLAT_WIN_WLAN1_WSI_CLK_PAD, (old & 0x83370337) | 7);
  PLAT_LOG("plat_wsi_config: WLAN1_WSI_CLK_PAD_CTL 0x%x --> 0x%x", old, hwio_read32(PLAT_WIN_WLAN1_WSI_CLK_PAD));
}

void plat_hw_reset_rfa_wl_reset(void) {
  PLAT_LOG("plat_hw_reset_rfa_wl_reset: WSI_CMD 0x%x before", hwio_read32(PLAT_WIN_WSI_CMD));
  if (plat_wsi_cmd_send(kWsiRfaResetAssert) != 0) {
    PLAT_ERR("plat_hw_reset_rfa_wl_reset: failed to assert reset");
    return;
  }
  tovu_busywait(100);
  if (plat_wsi_cmd_send(kWsiRfaResetDeassert) != 0) {
    PLAT_ERR("plat_hw_reset_rfa_wl_reset: failed to send reset command");
    return;
  }
  PLAT_LOG("plat_hw_reset_rfa_wl_reset: WSI_CMD 0x%x after", hwio_read32(PLAT_WIN_WSI_CMD));
}

void plat_rfactrl_wsi_test(void) {
  const uint32_t cbcrs[] = {0x1d60e0, 0x1d60cc};
  for (uint32_t reg : cbcrs) {
    hwio_write32(reg, hwio_read32(reg) | 1u);
    int rc = plat_reg_poll(reg, 1u << 31, 0, 1000, 6);
    PLAT_LOG("plat_rfactrl_wsi_test: cbcr 0x%x = 0x%x rc %d", reg, hwio_read32(reg), rc);
  }
  PLAT_LOG("plat_rfactrl_wsi_test: WSI_CMD 0x%x", hwio_read32(PLAT_WIN_WSI_CMD));
}

void plat_hw_wsi_cmd_error_recovery(void) {
  int rc = plat_reg_poll(PLAT_WIN_WSI_CMD, 0x01ff0000, 0x01000000, 1000, 10);
  PLAT_LOG("plat_hw_wsi_cmd_error_recovery: state machine idle rc %d WSI_CMD 0x%x", rc, hwio_read32(PLAT_WIN_WSI_CMD));
  rc = plat_reg_poll(0x800e4, 1u << 25, 1u << 25, 1000, 10);
  PLAT_LOG("plat_hw_wsi_cmd_error_recovery: synch state rc %d WSIM_CTL 0x%x", rc, hwio_read32(0x800e4));
  rc = plat_reg_poll(PLAT_WIN_WSI_CMD, kWsiBusy, 0, 1000, 10);
  PLAT_LOG("plat_hw_wsi_cmd_error_recovery: command in progress rc %d WSI_CMD 0x%x", rc, hwio_read32(PLAT_WIN_WSI_CMD));
}

void platform_check_wlan_rails_status(void) {
  ccpm_client* h = g_plat_ctxt.plat_ccpm_handle;
  if (!h) {
    PLAT_ERR("platform_check_wlan_rails_status: g_plat_ctxt.plat_ccpm_handle is  NULL\n");
    return;
  }
  ccpm_npa_check_ldo_status(h->ctxt);
}

// ---- power sequence ------------------------------------------------------------------------
static void plat_pwr_seq_mark(uint32_t bit) {
  plat_pwr_seq_stage |= bit;
  tovu_mem_dcache_clean((uintptr_t)&plat_pwr_seq_stage, sizeof plat_pwr_seq_stage);
}

uint32_t plat_wlan_ss_power_seq(uint32_t reason) {
  plat_pwr_seq_stage = 0;
  if (reason == 0) platform_transient_state_req(kTransientRetention, 1, 0xFF);
  plat_pwr_seq_mark(0x1);
  PLAT_LOG("plat_wlan_ss_power_seq: reason %u", reason);

  hwio_write32(PLAT_WIN_SR_CTL, kSrSleepReq);
  if (plat_reg_poll(PLAT_WIN_PMM_SR_LSB, kCoreAsleep, kCoreAsleep, 10, 1000) != 0)
    PLAT_ERR("plat_wlan_ss_power_seq: core did not reach sleep, PMM_SR_LSB 0x%x", hwio_read32(PLAT_WIN_PMM_SR_LSB));
  plat_pwr_seq_mark(0x2);

  if (!(reason & 6) && !plat_rejuv_pending) {
    for (uint32_t reg : {RFA_FE_PIN2, RFA_FE_PIN4}) {
      uint32_t old = hwio_read32(reg);
      hwio_write32(reg, old & 0x003fffffu);
      PLAT_LOG("plat_wlan_ss_power_seq: 0x%x 0x%x --> 0x%x", reg, old, hwio_read32(reg));
    }
  }
  plat_pwr_seq_mark(0x4);

  hwio_write32(PLAT_WIN_SR_CTL, kSrWakeTrigger);
  plat_pm_status_dump();
  plat_pwr_seq_mark(0x8);

  int rc = plat_reg_poll(PLAT_WIN_SR_STATE, kCoreUp, kCoreUp, 100, reason == 4 ? 50000 : 0);
  if (rc != 0) PLAT_ERR("plat_wlan_ss_power_seq: WLAN core did not come up, state 0x%x", hwio_read32(PLAT_WIN_SR_STATE));
  plat_pwr_seq_mark(0x10);

  plat_pm_status_dump();
  plat_pwr_seq_mark(0x20);

  if (!(reason & 1) && (hwio_read32(PLAT_WIN_CSS_GDSC) & (1u << 31))) {
    hwio_write32(PLAT_WIN_SR_REQ, hwio_read32(PLAT_WIN_SR_REQ) | (1u << 16));
    if (plat_reg_poll(PLAT_WIN_SR_REQ, 1u << 26, 1u << 26, 100, 10000) != 0)
      PLAT_ERR("plat_wlan_ss_power_seq: 0x80120 request not acknowledged 0x%x", hwio_read32(PLAT_WIN_SR_REQ));
    plat_pwr_seq_mark(0x40);
  }
  if (reason == 0) platform_transient_state_req(kTransientRetention, 0, 0xFF);
  plat_pwr_seq_mark(0x80);
  return plat_pwr_seq_stage;
}

void plat_hw_power_on(uint32_t on) {
  uint32_t v = plat_hw_version;
  if (v != 0x40000000u && v != 0x40010000u && v != 0x40010002u) return;
  uint32_t bits = 0xC0u | (v == 0x40010002u ? 0xF0000u : 0);
  uint32_t old = hwio_abs_read32(PLAT_REG_AON_CFG);
  hwio_abs_write32(PLAT_REG_AON_CFG, on ? old | bits : old & ~bits);
  PLAT_LOG("plat_hw_power_on: %u aon cfg 0x%x --> 0x%x", on, old, hwio_abs_read32(PLAT_REG_AON_CFG));
}

void platform_auto_seq(uint32_t hw_debug) {
  platform_transient_state_req(5, 1, 0xFF);
  plat_auto_seq_core_up = plat_reg_poll(PLAT_WIN_SR_STATE, kCoreUp, kCoreUp, 0, 10000000) == 0;
  PLAT_LOG("platform_auto_seq: WLAN core up %u", plat_auto_seq_core_up);
  ccpm_clk_restore(plat_hwio_base(), 0);
  ccpm_auto_seq_config(plat_hwio_base());
  tovu_busywait(60);
  if (hw_debug == 1) {
    for (uint32_t i = 0; i < 6; ++i) {
      uint32_t reg = PLAT_WIN_DBG_PAD_CTL + 4 * i;
      hwio_write32(reg, hwio_read32(reg) | (1u << 14));
    }
  }
}

// ---- shadow registers ------------------------------------------------------------------------
// Entries come from the host: a length above its array or a register id
// beyond the 24 shadow registers is refused and logged.
void platform_config_shadow_reg(const wlfw_wlan_cfg_req_msg* req) {
  if (!req) return;
  if (req->shadow_reg_valid) {
    if (req->shadow_reg_len > WLFW_SHADOW_MAX) {
      PLAT_ERR("platform_config_shadow_reg: %u shadow entries refused", req->shadow_reg_len);
    } else {
      for (uint32_t i = 0; i < req->shadow_reg_len; ++i) {
        const wlfw_shadow_reg_cfg& e = req->shadow_reg[i];
        if (e.id >= kShadowRegs) {
          PLAT_ERR("platform_config_shadow_reg: shadow id %u out of range", e.id);
          continue;
        }
        hwio_write32(kShadowBase + 4u * e.id, e.offset);
      }
    }
  }
  if (req->shadow_reg_v2_valid) {
    if (req->shadow_reg_v2_len > WLFW_SHADOW_V2_MAX) {
      PLAT_ERR("platform_config_shadow_reg: %u v2 shadow entries refused", req->shadow_reg_v2_len);
      return;
    }
    for (uint32_t i = 0; i < req->shadow_reg_v2_len; ++i) {
      if (i >= kShadowRegs) {
        PLAT_ERR("platform_config_shadow_reg: v2 entry %u beyond the shadow registers", i);
        break;
      }
      hwio_write32(kShadowBase + 4u * i, req->shadow_reg_v2[i].addr);
    }
  }
}

void platform_dcvs_open(void) {
  uint32_t handle = PLAT_DCVS_HANDLE_NONE;
  if (dcvs_client_open(&handle) != 0 || handle == PLAT_DCVS_HANDLE_NONE) {
    // The handle stays all-ones: the fast-DCVS trigger then asks for nothing.
    PLAT_ERR("platform_dcvs_open: DCVS client not opened");
    plat_dcvs_handle = PLAT_DCVS_HANDLE_NONE;
    return;
  }
  plat_dcvs_handle = handle;
  PLAT_LOG("platform_dcvs_open: DCVS client handle %d", plat_dcvs_handle);
}

void platform_drv_wake_request(void) { platform_trigger_cpu_fast_dcvs(); }

WLAN_BSS plat_power_debug_rec plat_power_debug;

void platform_power_debug_dump(void) {
  // The power sequencer's state and request words, the domain's GDSC.
  static constexpr uint32_t kWords[PLAT_PWR_DBG_WORDS] = {PLAT_WIN_SR_STATE, PLAT_WIN_PMM_SR_LSB, PLAT_WIN_SR_REQ,
                                                          PLAT_WIN_CSS_GDSC};
  static constexpr uint32_t kRepeatSel = 2, kRepeatGapUs = 100;
  plat_power_debug_rec& d = plat_power_debug;
  for (uint32_t i = 0; i < PLAT_PWR_DBG_WORDS; ++i) d.words[i] = hwio_read32(kWords[i]);
  PLAT_LOG("platform_power_debug_dump: 0x%x 0x%x 0x%x 0x%x", d.words[0], d.words[1], d.words[2], d.words[3]);
  for (uint32_t sel = 0; sel < PLAT_PWR_DBG_TBUS; ++sel) {
    hwio_write32(PLAT_WIN_TEST_BUS_SEL, sel);
    d.tbus[sel] = hwio_read32(PLAT_WIN_TEST_BUS_OUT);
    PLAT_LOG("platform_power_debug_dump: test bus %u 0x%x", sel, d.tbus[sel]);
  }
  hwio_write32(PLAT_WIN_TEST_BUS_SEL, kRepeatSel);
  for (uint32_t i = 0; i < PLAT_PWR_DBG_TBUS_REPEAT; ++i) {
    tovu_busywait(kRepeatGapUs);
    d.tbus_repeat[i] = hwio_read32(PLAT_WIN_TEST_BUS_OUT);
    PLAT_LOG("platform_power_debug_dump: test bus %u again 0x%x", kRepeatSel, d.tbus_repeat[i]);
  }
  ++d.dumps;
}

void platform_trigger_cpu_fast_dcvs(void) {
  if (plat_dcvs_handle == PLAT_DCVS_HANDLE_NONE) return;
  int rc = dcvs_fast_boost_request(plat_dcvs_handle, 1000, kDcvsBoost0, kDcvsBoost1);
  if (rc != 0) PLAT_ERR("platform_trigger_cpu_fast_dcvs: client handle %d, retcode %d", plat_dcvs_handle, rc);
}
