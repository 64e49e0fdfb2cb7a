// The chip's guards around the PHY hardware.
//
// Baseband watchdog: the MAC hardware abstraction arms it at every reset
// (the 16-bit count of the second kind, then the 14-bit count of the first
// kind) and disarms it (first kind, then second); after every change the
// interrupt enable of CTRL_2 follows whether either kind is enabled, and a
// register that does not take it is fatal. Its four status words are read
// and cleared on the MAC's error path.
//
// RF-control bus errors: the WAL's RF-control interrupt calls the handler per
// bus channel; it snapshots the channel's counters and status, clears the
// error status, counts NAK and BP-timeout errors and ends the firmware when
// ten of them come within half a second (9 600 000 hardware-timer ticks).
//
// Accessibility: whether a phy's registers can be read at all (the core out
// of reset and awake, its MAC's power manager awake, the PHY clock on), for
// the register dumps and the MAC hardware abstraction.
//
// Every register access asks the access guard first: a refused write is
// skipped, a refused read gives 0xdeadbeef (through the field's mask).
#include "halphy/cal/halphy_cal_regs.h"
#include "halphy/chip/kelvra_rfactrl.h"
#include "halphy/halphy_regs.h"

#include "halphy/halphy_whal.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"

CMNOS_ASSERT_FILE("kelvra_rfactrl");

WLAN_BSS halphy_rfa_ctrl_err_rec halphy_rfa_ctrl_err[HALPHY_RFA_CTRL_CHANNELS];
WLAN_BSS halphy_rfa_ctrl_burst halphy_rfa_ctrl_bursts[HALPHY_RFA_CTRL_CHANNELS];
WLAN_BSS uint32_t halphy_bbwdog_unused_phy_reads;

namespace {

constexpr char kResetFile[] = "kelvra_rfactrl";


// ---- baseband watchdog fields
enum : uint32_t {
  // CTRL_1
  BB_WDOG_EN_1 = 1u << 0,           // the first kind (14-bit count)
  BB_WDOG_EN_2 = 1u << 1,           // the second kind (16-bit count)
  BB_WDOG_COUNT_1_SHIFT = 2,
  BB_WDOG_COUNT_1_MASK = 0x3fffu << BB_WDOG_COUNT_1_SHIFT,
  BB_WDOG_COUNT_2_SHIFT = 16,
  BB_WDOG_COUNT_2_MASK = 0xffffu << BB_WDOG_COUNT_2_SHIFT,
  // CTRL_2
  BB_WDOG_MODE = 1u << 1,
  BB_WDOG_IRQ_EN_SHIFT = 2,
  BB_WDOG_IRQ_EN = 1u << BB_WDOG_IRQ_EN_SHIFT,
  BB_WDOG_CTRL_BIT = 1u << 3,
  BB_WDOG_CTRL_2_KEEP = 0xf07u,     // bits 0-2 and 8-11
  BB_WDOG_CTRL_2_LOG = 0xf0fu,
};
// Watchdog parameters of halphy_reset_device_BBConfigWDog.
enum : uint32_t {
  BB_WDOG_PARAM_COUNT_2 = 0,
  BB_WDOG_PARAM_COUNT_1 = 1,
  BB_WDOG_PARAM_DISABLE_2 = 2,
  BB_WDOG_PARAM_DISABLE_1 = 3,
  BB_WDOG_PARAM_CTRL_BIT = 4,
  BB_WDOG_PARAM_MODE = 5,
};
constexpr uint32_t kWdogStatus[4] = {BB_WDOG_STATUS_0, BB_WDOG_STATUS_1, BB_WDOG_STATUS_2, BB_WDOG_STATUS_3};
constexpr uint32_t kUnusedPhy = 1;  // phy 1 has no registers in hardware mode 0

// ---- RF-bus error fields
enum : uint32_t {
  RF_BUS_CONFIG_MASK = 0x3ffffffu,
  RF_BUS_ERROR_STATUS_MASK = 0x7fffffffu,
  RF_BUS_ARB_STATUS_MASK = 0xffffu,
  RF_BUS_STATUS_MASK = 0x3ffu,
  RF_BUS_PHY_HW_SM_STATUS_MASK = 0x3fffffffu,
  RF_BUS_PHY_HW_SM_MORE_STATUS_MASK = 0x3fu,
  RF_BUS_RFAPB_STATUS_MASK = 0x7u,
  RF_BUS_ERR_NAK = 1u << 1,
  RF_BUS_ERR_BP_TIMEOUT = 1u << 2,
};
constexpr uint32_t kRfBus[HALPHY_RFA_CTRL_CHANNELS] = {RF_BUS_CH0, RF_BUS_CH1};

// ---- accessibility
enum : uint32_t {
  PMM_WAKEUP_ENABLE = 1u << 0,
  PMM_STATE_AWAKE = 0x1,
  PMM_STATE_RESTORING = 0x400,
  PMM_STATE_TIMED_WAKE = 0x800,
  WMAC_STATE_OFF = 2,
  WMAC_STATE_RESET = 4,
  PMM_CLK_PHY0_ENABLED = 1u << 3,
  PMM_CLK_PHY0_HELD = 1u << 2,
  PMM_CLK_PHY1_ENABLED = 1u << 11,
  PMM_CLK_PHY1_HELD = 1u << 10,
};

}  // namespace

// ---- baseband watchdog

void halphy_reset_device_BBConfigWDog(halphy_phy_handle* phy, uint32_t param, uint32_t value) {
  const uint32_t ctrl1 = phy->phy_regs + HALPHY_BB_WATCHDOG_CTRL_1, ctrl2 = phy->phy_regs + HALPHY_BB_WATCHDOG_CTRL_2;
  WLAN_MSG(MSG_LEGACY_HIGH, "Config BB WDog: phyId %d, Param %d, Value: 0x%X", phy->phy_id, param, value);
  switch (param) {
    case BB_WDOG_PARAM_COUNT_2:
      whal_wr(ctrl1, (whal_rd(ctrl1) & ~BB_WDOG_COUNT_2_MASK) | ((value << BB_WDOG_COUNT_2_SHIFT) & BB_WDOG_COUNT_2_MASK) | BB_WDOG_EN_2);
      break;
    case BB_WDOG_PARAM_COUNT_1:
      whal_wr(ctrl1, (whal_rd(ctrl1) & ~BB_WDOG_COUNT_1_MASK) | ((value << BB_WDOG_COUNT_1_SHIFT) & BB_WDOG_COUNT_1_MASK) | BB_WDOG_EN_1);
      break;
    case BB_WDOG_PARAM_DISABLE_2:
      whal_wr(ctrl1, whal_rd(ctrl1) & ~BB_WDOG_EN_2);
      break;
    case BB_WDOG_PARAM_DISABLE_1:
      whal_wr(ctrl1, whal_rd(ctrl1) & ~BB_WDOG_EN_1);
      break;
    case BB_WDOG_PARAM_CTRL_BIT: {
      whal_wr(ctrl2, (whal_rd(ctrl2) & BB_WDOG_CTRL_2_KEEP) | BB_WDOG_CTRL_BIT);
      WLAN_MSG(MSG_LEGACY_HIGH, "Config BB WDog: BB_WATCHDOG_CTRL_2 0x%x", whal_rd(ctrl2) & BB_WDOG_CTRL_2_LOG);
      break;
    }
    case BB_WDOG_PARAM_MODE:
      whal_wr(ctrl2, (whal_rd(ctrl2) & ~BB_WDOG_MODE) | ((value & 1u) ? (uint32_t)BB_WDOG_MODE : 0u));
      break;
    default:
      WLAN_MSG(MSG_LEGACY_ERROR, "Config BB WDog: unknown Param %d", param);
      break;
  }
  // The interrupt follows whether either kind is enabled.
  const uint32_t irq = (whal_rd(ctrl1) & (BB_WDOG_EN_1 | BB_WDOG_EN_2)) ? 1u : 0u;
  whal_wr(ctrl2, (whal_rd(ctrl2) & ~BB_WDOG_IRQ_EN) | irq << BB_WDOG_IRQ_EN_SHIFT);
  const uint32_t back1 = whal_rd(ctrl1), back2 = whal_rd(ctrl2);
  WLAN_MSG(MSG_LEGACY_HIGH, "Config BB WDog Reg Read back: BB_WATCHDOG_CTRL_1: 0x%08X  BB_WATCHDOG_CTRL_2: 0x%08X", back1,
           back2);
  const uint32_t read_irq = (back2 & BB_WDOG_IRQ_EN) >> BB_WDOG_IRQ_EN_SHIFT;
  if (read_irq != irq) {
    WLAN_MSG(MSG_LEGACY_FATAL, "Config BB WDog: Expected to read %d for wdog IRQ status, but read %d", irq, read_irq);
    cmnos_assert(kResetFile, "halphy_reset_device_BBConfigWDog", __LINE__);
  }
}

void halphy_reset_device_GetBBWDogStatus(halphy_phy_handle* phy, uint32_t out[4]) {
  // A MAC without a PHY handle (its PHY never attached) has no status to read.
  if (!phy) {
    for (uint32_t i = 0; i < 4; ++i) out[i] = 0;
    return;
  }
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  if (halphy_phy_list.hw_mode == 0 && phy->phy_id == kUnusedPhy) {
    WLAN_MSG(MSG_LEGACY_HIGH, "GetBBWDogStatus: phy %d not in use in hardware mode 0", phy->phy_id);
    for (uint32_t i = 0; i < 4; ++i) out[i] = 0;
    ++halphy_bbwdog_unused_phy_reads;
  } else {
    for (uint32_t i = 0; i < 4; ++i) out[i] = whal_rd(phy->phy_regs + kWdogStatus[i]);
  }
  for (uint32_t reg : kWdogStatus) whal_wr(phy->phy_regs + reg, 0);
}

// ---- RF-control bus errors

void halphy_rfa_ctrl_device_ErrorHandler(uint32_t channel) {
  if (channel >= HALPHY_RFA_CTRL_CHANNELS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphyRfaCtrlErrorHandler: Invalid chain %d", channel);
    return;
  }
  const uint32_t b = kRfBus[channel];
  halphy_rfa_ctrl_err_rec& e = halphy_rfa_ctrl_err[channel];
  e.rf_bus_config = whal_rd(b + RF_BUS_CONFIG) & RF_BUS_CONFIG_MASK;
  e.rf_bus_error_status = whal_rd(b + RF_BUS_ERROR_STATUS) & RF_BUS_ERROR_STATUS_MASK;
  e.arb_status = whal_rd(b + RF_BUS_ARB_STATUS) & RF_BUS_ARB_STATUS_MASK;
  e.perror_count = whal_rd(b + RF_BUS_PERROR_COUNT);
  e.nak_count = whal_rd(b + RF_BUS_NAK_COUNT);
  e.bp_timeout_count = whal_rd(b + RF_BUS_BP_TIMEOUT_COUNT);
  e.rfapb_timeout_count = whal_rd(b + RF_BUS_RFAPB_TIMEOUT_COUNT);
  e.resynch_req_count = whal_rd(b + RF_BUS_RESYNCH_REQ_COUNT);
  e.rf_bus_mode_timeout_count = whal_rd(b + RF_BUS_MODE_TIMEOUT_COUNT);
  e.dropped_phycmds_count = whal_rd(b + RF_BUS_DROPPED_PHYCMDS_COUNT);
  e.rf_bus_status = whal_rd(b + RF_BUS_STATUS) & RF_BUS_STATUS_MASK;
  e.phy_hw_sm_status = whal_rd(b + RF_BUS_PHY_HW_SM_STATUS) & RF_BUS_PHY_HW_SM_STATUS_MASK;
  e.phy_hw_sm_more_status = whal_rd(b + RF_BUS_PHY_HW_SM_MORE_STATUS) & RF_BUS_PHY_HW_SM_MORE_STATUS_MASK;
  e.rfapb_status = whal_rd(b + RF_BUS_RFAPB_STATUS) & RF_BUS_RFAPB_STATUS_MASK;
  // The status clears on a write of its set bits.
  whal_wr(b + RF_BUS_ERROR_STATUS, e.rf_bus_error_status);

  const bool bp_timeout = (e.rf_bus_error_status & RF_BUS_ERR_BP_TIMEOUT) != 0;
  const bool nak = (e.rf_bus_error_status & RF_BUS_ERR_NAK) != 0;
  if (bp_timeout) ++e.bp_timeout_error_count;
  if (nak) ++e.nak_error_count;
  uint32_t level = 0;
  if (cmnos_plat_read_sw_ctrl_gpio(&level))
    WLAN_MSG(MSG_LEGACY_HIGH, "RFACTRL:: WLAN_SW_CTRL_GPIO status during NAK/BP timeout: %d", level);

  if (nak || bp_timeout) {
    cmnos_plat_log_pmic_status();
    halphy_rfa_ctrl_burst& burst = halphy_rfa_ctrl_bursts[channel];
    // The burst's times are compared only while the hardware timer may be read.
    const bool timer = cmnos_timetick_handle != nullptr;
    if (burst.count++ == 0 && timer) burst.first_ticks = cmnos_timetick_raw();
    if (burst.count == HALPHY_RFA_CTRL_BURST_ERRORS && timer) {
      const uint64_t now = cmnos_timetick_raw();
      if (now - burst.first_ticks <= HALPHY_RFA_CTRL_BURST_TICKS) {
        WLAN_MSG(MSG_LEGACY_FATAL, "RFACTRL:: CH%d %d errors within %u ticks", channel, burst.count,
                 (uint32_t)(now - burst.first_ticks));
        cmnos_assert(kResetFile, "halphy_rfa_ctrl_device_ErrorHandler", __LINE__);
      }
      // Spread out: this error starts a new burst.
      burst.count = 1;
      burst.first_ticks = now;
    }
  }

  WLAN_PRINTF(MSG_LEGACY_HIGH, "RFACTRL:: CH%d RF_BUS_ERROR_STATUS 0x%08x BP_TIMEOUT_ERROR_COUNT %d NAK_ERROR_COUNT %d",
              channel, e.rf_bus_error_status, e.bp_timeout_error_count, e.nak_error_count);
  WLAN_PRINTF(MSG_LEGACY_HIGH,
              "RFACTRL:: CH%d RF_BUS_CONFIG 0x%08x ARB_STATUS 0x%x PERROR_COUNT 0x%x NAK_COUNT 0x%x BP_TIMEOUT_COUNT 0x%x",
              channel, e.rf_bus_config, e.arb_status, e.perror_count, e.nak_count, e.bp_timeout_count);
  WLAN_PRINTF(MSG_LEGACY_HIGH,
              "RFACTRL:: CH%d RFAPB_TIMEOUT_COUNT 0x%x RESYNCH_REQ_COUNT 0x%x RF_BUS_MODE_TIMEOUT_COUNT 0x%x "
              "DROPPED_PHYCMDS_COUNT 0x%x",
              channel, e.rfapb_timeout_count, e.resynch_req_count, e.rf_bus_mode_timeout_count, e.dropped_phycmds_count);
  WLAN_PRINTF(MSG_LEGACY_HIGH,
              "RFACTRL:: CH%d RF_BUS_STATUS 0x%08x PHY_HW_SM_STATUS 0x%08x PHY_HW_SM_MORE_STATUS 0x%08x RFAPB_STATUS "
              "0x%08x",
              channel, e.rf_bus_status, e.phy_hw_sm_status, e.phy_hw_sm_more_status, e.rfapb_status);
}

// ---- accessibility

uint32_t halphy_is_Pmm_Clk_Enabled(uint32_t phy_id) {
  WLAN_MSG(MSG_LEGACY_LOW, "halphy_is_Pmm_Clk_Enabled: phy %d", phy_id);
  if (phy_id > 1 || !whal_reg_access_allowed()) return 0;
  const uint32_t v = whal_reg_read(PMM_CLK_STATUS);
  const uint32_t enabled = phy_id ? PMM_CLK_PHY1_ENABLED : PMM_CLK_PHY0_ENABLED;
  const uint32_t held = phy_id ? PMM_CLK_PHY1_HELD : PMM_CLK_PHY0_HELD;
  return (v & enabled) && !(v & held) ? 1u : 0u;
}

uint32_t halphy_device_IsPhyAccessible(uint32_t phy_id) {
  if (phy_id > 1 || !whal_reg_access_allowed()) return 0;
  // The core is out of reset and neither it nor this phy is asleep.
  if (!(whal_reg_read(WLAN_CORE_STATE) & WLAN_CORE_OUT_OF_RESET)) return 0;
  const uint32_t sleep = whal_reg_read(WLAN_CORE_SLEEP_STATUS);
  if (sleep & (WLAN_CORE_ASLEEP | (phy_id ? WLAN_CORE_MAC1_ASLEEP : WLAN_CORE_MAC0_ASLEEP))) return 0;
  // The MAC of the same index is awake, or waking with its wake-up enabled
  // and not switched off.
  const uint32_t mac = phy_id;
  const uint32_t wake_enabled = whal_reg_read(mac ? PMM_MAC1_WAKE : PMM_MAC0_WAKE) & PMM_WAKEUP_ENABLE;
  whal_mac_ctx* mac_ctx = halphy_whal_mac_ctx(mac);
  const uint32_t pmm = halphy_whal_pmm_get_mac_state(mac_ctx);
  const uint32_t wmac = halphy_whal_wmac_get_state(mac_ctx);
  const bool waking = (pmm == PMM_STATE_TIMED_WAKE || pmm == PMM_STATE_RESTORING) && wake_enabled && wmac != WMAC_STATE_OFF;
  if (!waking && pmm != PMM_STATE_AWAKE) return 0;
  return halphy_is_Pmm_Clk_Enabled(phy_id) && wmac != WMAC_STATE_RESET ? 1u : 0u;
}
