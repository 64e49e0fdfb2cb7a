// WMAC sleep entry recipes (whal_wmac_recipes.h).
//
// The WAL power management first asks whether a sleep is safe now (enough
// time before the next TBTT, the WLAN subsystem stops), which notifies
// PRE_SLEEP; then the firmware-assisted sleep runs under the WMAC lock and
// the platform's transient state 3: timer snapshot, the low-power chains and
// the retention save, the low-power mode for the DTIM type (receive filter,
// interrupts, TBTT lead, transmit pause), the sleep register preparation,
// the RRI save and list loads, and finally the PMM sleep sequence, polled
// until the PMM reports the MAC off (state 32). DTIM types: 2 and 3 retain
// registers (3 is the timed sleep the PMM ends by itself), 4 is IMPS.
#include <string.h>

#include "halphy/halphy_api.h"
#include "halphy/halphy_rfa.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "rfa/rfa_api.h"
#include "whal/whal_beacon.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_main.h"
#include "whal/whal_pause.h"
#include "whal/whal_power_config_seq.h"
#include "whal/whal_recv.h"
#include "os/whal_reg.h"
#include "whal/whal_regs.h"
#include "whal/whal_reset.h"
#include "whal/whal_wmac_lp_ext.h"
#include "whal/whal_xmit.h"
#include "whal/whal_wmac_recipes.h"

CMNOS_ASSERT_FILE("whal_wmac_recipes");

namespace {
enum : uint32_t {
  LINE_INT_CONFIG_IDLE = 454,
  TRANSIENT_SLEEP = 3,
  TRANSIENT_PHY_RESET = 26,
  DIAG_EVENT_WMAC_POWER = 2806,
  DIAG_SLEPT = 2,
};
// Time needed before the usable wake time (microseconds).
constexpr uint32_t NEED_MARGIN_US = 15000, NEED_DTIM3_US = 25000, NEED_OTHER_US = 15000;
constexpr uint32_t NEED_PARTIAL_US = 8000;
// The PMM's sleep report: 6666 polls, 30 microseconds apart (about 200 ms).
constexpr uint32_t SLEEP_POLLS = 6666, SLEEP_POLL_US = 30;
constexpr uint32_t RF_CHIP_4002 = 0x4002, RF_CHIP_4007 = 0x4007;
constexpr uint32_t FREQ_2G_MAX = 2999, FREQ_5G_MIN = 4900;
constexpr uint32_t BAND_CODE_2G = 5, BAND_CODE_5G = 4;
constexpr uint16_t LP_RADIO_REDUCED = 0x200;
constexpr uint32_t CHAINS_BOTH = 3;
constexpr uint32_t TX_PAUSE_REGS = 9;
constexpr uint32_t LOGGED_INTR_REGS[8] = {WHAL_INTR_S4_STATUS, WHAL_INTR_S4_ENABLE, WHAL_INTR_S4B_STATUS, WHAL_INTR_S4B_ENABLE,
                                          MAC_ISR_S2,          WHAL_INTR_S2_ENABLE, WHAL_INTR_RX_STATUS,  WHAL_INTR_RX_MODE};
// Receive filters of the sleep modes.
constexpr uint32_t FILTER_DTIM2 = 0x846, FILTER_TIMED_KEEP = 0x46, FILTER_TIMED_ADD = 0x40000;
// Interrupts disabled when leaving the awake mode, by mode.
constexpr uint32_t INT_OFF_TIMED = 0xdffdda3b, INT_OFF_DTIM2 = 0xdc2ddb3b;

uint32_t id_of(const whal_mac_ctx* mac) { return mac->mac_id & 1; }
uint32_t phy_id_of(const whal_mac_ctx* mac) { return mac->phy ? mac->phy->phy_id : id_of(mac); }

bool rf_has_second_chain() {
  const uint32_t chip = halphy_rfa_config_device_GetChipId();
  return chip != RF_CHIP_4002 && chip != RF_CHIP_4007;
}

// Refuses the sleep as too close to the next TBTT.
bool refuse_near_tbtt(whal_mac_ctx* mac, whal_wmac_mac_ctxt* c) {
  c->flags |= WHAL_WMAC_FLAG_NEAR_TBTT;
  whal_wmac_smrecorder_log(mac, WHAL_WMAC_EVT_NEAR_TBTT);
  return false;
}

// Stops the WLAN subsystem; false (flag 0x10000) when the MAC stays busy.
bool stop_subsystem(whal_mac_ctx* mac, whal_wmac_mac_ctxt* c) {
  if (whal_pmm_stop_wlan_ss(mac) != WHAL_PMM_STOP_BUSY) return true;
  c->flags |= WHAL_WMAC_FLAG_NOT_STOPPED;
  WLAN_MSG(MSG_LEGACY_HIGH, "wmac: mac %u sleep vetoed, the WLAN subsystem did not stop", c->mac_id);
  return false;
}

void lp_chain_setup(whal_mac_ctx* mac, whal_wmac_mac_ctxt* c) {
  const uint32_t phy = phy_id_of(mac);
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(phy, &tx, &rx);
  if (c->dtim_type == WHAL_WMAC_DTIM_IMPS && c->mac_id == 1 && (tx | rx) == CHAINS_BOTH) tx = rx = 0;
  c->sleep_tx_chainmask = (uint8_t)tx;
  c->sleep_rx_chainmask = (uint8_t)rx;
  c->full_chan = halphy_phy_state[phy].cur_chan;
  c->lp_chan = halphy_phy_state[phy].cur_chan;
  c->chn_mask = (uint8_t)whal_wmac_get_chain_mode(mac);
  const uint32_t mhz = c->lp_chan.mhz;
  if (c->chn_mask != CHAINS_BOTH && c->reduced_chain_allowed &&
      halphy_rfa_config_device_GetChipId() != RF_CHIP_4007) {
    if (c->full_chain_forced) {
      c->flags &= ~WHAL_WMAC_FLAG_REDUCED_CHAIN;
    } else {
      if (mhz <= FREQ_2G_MAX)
        c->flags = (c->flags & ~WHAL_WMAC_FLAG_REDUCED_CHAIN) | (c->chn_mask & 1u);
      else if (mhz > FREQ_5G_MIN)
        c->flags = (c->flags & ~WHAL_WMAC_FLAG_REDUCED_CHAIN) | ((c->chn_mask >> 1) & 1u);
      if (c->flags & WHAL_WMAC_FLAG_REDUCED_CHAIN) c->lp_chan.flags |= LP_RADIO_REDUCED;
    }
  } else {
    c->flags &= ~WHAL_WMAC_FLAG_REDUCED_CHAIN;
  }
  c->lp_chan.band_center_freq1 = c->lp_chan.mhz;
  if (mhz <= FREQ_2G_MAX) c->lp_chan.phy_mode = BAND_CODE_2G;
  else if (mhz > FREQ_5G_MIN) c->lp_chan.phy_mode = BAND_CODE_5G;
  WLAN_MSG(MSG_LEGACY_HIGH, "wmac: mac %u chn_mask %u reduced %u", c->mac_id, c->chn_mask,
           c->flags & WHAL_WMAC_FLAG_REDUCED_CHAIN);
}

void phy_sleep_setup(whal_mac_ctx* mac, whal_wmac_mac_ctxt* c) {
  const uint32_t phy = phy_id_of(mac);
  if (c->dtim_type == WHAL_WMAC_DTIM_IMPS) halphy_phy_state[phy].imps = 1;
  if ((c->sleep_tx_chainmask | c->sleep_rx_chainmask) == 0) return;
  platform_transient_state_req_if(TRANSIENT_PHY_RESET, 1, c->mac_id);
  halphy_lock_phy(phy);
  halphy_reset_DoReset(mac->phy, &c->lp_chan, c->chn_mask, c->chn_mask, 0);
  halphy_unlock_phy(phy);
  platform_transient_state_req_if(TRANSIENT_PHY_RESET, 0, c->mac_id);
  // The RF chip switches the sleeping chains off (config slot 10).
  (void)halphy_rfa_config_Op10(c->sleep_tx_chainmask | c->sleep_rx_chainmask);
}

void prepare_sleep_regs(whal_mac_ctx* mac) {
  WLAN_MSG(MSG_LEGACY_HIGH, "wmac: 0x800dc 0x%x", whal_rd(WHAL_PMM_SLEEP_PREP_DONE) & 0xff);
  whal_rmw(PMM_WSIM_CTL, PMM_WSIM_CTL_BIT7.mask() | PMM_WSIM_CTL_BIT31.mask(), PMM_WSIM_CTL_BIT3.mask());
  whal_wr_keep(PMM_XO_SETTLE_TIMER_CTRL, 0xf, PMM_XO_SETTLE_TIMER_CTRL_BIT4.mask());
  whal_wr(RF_BUS_CH0 + RF_BUS_SLEEP_CFG, 0x8000);
  if (rf_has_second_chain()) whal_wr(RF_BUS_CH1 + RF_BUS_SLEEP_CFG, 0xa000);
  whal_wr(PMM_SLEEP_WORD_FC, 0x5082);
  whal_wr(PMM_SLEEP_WORD_100, 0x12ab8fad);
  whal_wr(PMM_SLEEP_WORD_E8, 0x5081);
  whal_wr(PMM_SLEEP_WORD_EC, 1);
  whal_wr_keep(PMM_CLKGATE_DISABLE, 0x4d090, PMM_CLKGATE_DISABLE_BIT13.mask());
  const uint32_t phy_block = id_of(mac) ? WIN_PHY1_BLOCK : WIN_PHY0_BLOCK;
  whal_wr_keep(phy_block + PHY_SLEEP_RX_CHAIN, 0x37, PHY_SLEEP_RX_CHAIN_BIT3.mask());
  whal_rmw(phy_block + PHY_SLEEP_CTRL, 0xfe0040, PHY_SLEEP_CTRL_SLEEP.mask());
  WLAN_MSG(MSG_LEGACY_HIGH, "wmac: mac %u sleep registers prepared", id_of(mac));
}

void rssi_comp_compute(whal_mac_ctx* mac, whal_wmac_mac_ctxt* c) {
  const int8_t lp = (int8_t)halphy_bdf_CallOp60(mac->phy, c->chn_mask, &c->lp_chan);
  const int8_t full = (int8_t)halphy_bdf_CallOp60(mac->phy, c->sleep_rx_chainmask, &c->full_chan);
  c->rssi_comp = (c->rssi_comp & ~0xffu) | (uint8_t)(lp - full);
}
}  // namespace

void whal_wmac_set_power_ctrl(whal_mac_ctx* mac, uint32_t op) {
  const uint32_t reg = mac->mac_regs + WHAL_TXPCU_BUF_CTRL;
  if (op == 0) whal_wr(reg, 1);
  else if (op == 1) whal_wr_keep(reg, 3, 2);
  else if (op == 2) whal_wr_keep(reg, 1, 0);
}

void whal_wmac_save_pm_regs(whal_mac_ctx* mac, uint32_t out[WHAL_WMAC_PM_REGS]) {
  whal_wmac_set_power_ctrl(mac, 2);
  for (uint32_t i = 0; i < WHAL_WMAC_PM_REGS; ++i) out[i] = whal_rd(mac->mac_regs + MAC_PM_REGS + 4 * i);
  whal_wmac_set_power_ctrl(mac, 1);
}

bool whal_wmac_validate_sleep(whal_mac_ctx* mac, uint32_t from_dtim) {
  whal_wmac_mac_ctxt* c = whal_wmac_get_mac_ctxt(mac);
  const uint64_t w = whal_wmac_log_timers(mac, 2);
  const uint64_t tsf = whalGetTsf(mac, 0);
  if (from_dtim) {
    uint32_t need = NEED_OTHER_US;
    if (c->dtim_type == WHAL_WMAC_DTIM_TYPE_2)
      need = whal_wmac_get_wakeup_latency(WHAL_WMAC_TRANSITION_126) +
             whal_wmac_get_wakeup_latency(WHAL_WMAC_TRANSITION_8064) + NEED_MARGIN_US;
    else if (c->dtim_type == WHAL_WMAC_DTIM_TYPE_3)
      need = NEED_DTIM3_US;
    const uint64_t g = whalGetGlobalCount(mac);
    WLAN_MSG(MSG_LEGACY_HIGH, "wmac: validate tsf 0x%x global 0x%x need %u", (uint32_t)tsf, (uint32_t)g, need);
    if (w < tsf + need) {
      WLAN_MSG(MSG_LEGACY_HIGH, "wmac: mac %u sleep refused, wake time 0x%x too close", c->mac_id, (uint32_t)w);
      return refuse_near_tbtt(mac, c);
    }
    const uint64_t prev = whalGetNextTbtt(mac, 0) - whalGetBeaconInterval(mac, 0);
    const uint64_t recorded = g_whal_beacon_state[c->mac_id].track[0].tbtt;
    const uint32_t sleep_timer = whalGetSleepTimerValue(mac);
    if (recorded < prev && tsf - prev < sleep_timer) {
      WLAN_MSG(MSG_LEGACY_HIGH, "wmac: sleep refused, beacon at 0x%x missed, %u since the last TBTT",
               (uint32_t)recorded, (uint32_t)(tsf - prev));
      return refuse_near_tbtt(mac, c);
    }
    WLAN_MSG(MSG_LEGACY_HIGH, "wmac: mac %u time left %u", c->mac_id, (uint32_t)(w - tsf));
  } else if (w < tsf + NEED_PARTIAL_US) {
    WLAN_MSG(MSG_LEGACY_HIGH, "Sleep from partial awake aborted due to close to next TBTT");
    return refuse_near_tbtt(mac, c);
  }
  if (!stop_subsystem(mac, c)) return false;
  whal_wmac_lp_notify(c->mac_id, WHAL_PMAC_PRE_SLEEP_EVENT);
  c->flags |= WHAL_WMAC_FLAG_VALIDATED;
  whal_wmac_smrecorder_log(mac, WHAL_WMAC_EVT_VALIDATED);
  return true;
}

uint32_t whal_wmac_validate_imps(whal_mac_ctx* mac) {
  whal_wmac_mac_ctxt* c = whal_wmac_get_mac_ctxt(mac);
  if (!stop_subsystem(mac, c)) return 0;
  if (c->dtim_type != WHAL_WMAC_DTIM_TYPE_2) whal_wmac_lp_notify(c->mac_id, WHAL_PMAC_PRE_SLEEP_EVENT);
  c->flags |= WHAL_WMAC_FLAG_VALIDATED;
  whal_wmac_smrecorder_log(mac, WHAL_WMAC_EVT_VALIDATED);
  return 1;
}

void whal_wmac_apply_rssi_comp(whal_mac_ctx* mac) {
  whal_wmac_mac_ctxt* c = whal_wmac_get_mac_ctxt(mac);
  const int32_t d = (int8_t)(c->rssi_comp & 0xff);
  if (d == 0) return;
  uint32_t comp = c->rssi_comp & 0xff;
  int32_t r = (int32_t)whalGetAvgBeaconRssi(mac, 0);
  const uint32_t reg = whal_rd(mac->mac_regs + MAC_RSSI_THRESH) & 0x3fffffff;
  int32_t th[2] = {(int32_t)MAC_RSSI_THRESH_A.get(reg), (int32_t)MAC_RSSI_THRESH_B.get(reg)};
  WLAN_MSG(MSG_LEGACY_HIGH, "rssi comp: d %d thresholds %u %u", (uint32_t)d, (uint32_t)th[0], (uint32_t)th[1]);
  for (uint32_t i = 0; i < 2; ++i) {
    // A threshold at 126 or above is left: one below it would not fit the
    // 125 the comparison allows.
    if (d < th[i] && th[i] - 1 < 125) {
      th[i] -= d;
      comp |= (uint32_t)(uint8_t)d << (8 * (i + 1));
    }
  }
  if (r != 255 && d < r) {
    r -= d;
    comp |= (uint32_t)(uint8_t)d << 24;
  }
  whal_wr(mac->mac_regs + MAC_RSSI_THRESH,
          (reg & 0x3f00ff00) | MAC_RSSI_THRESH_A.make((uint32_t)th[0]) | MAC_RSSI_THRESH_B.make((uint32_t)th[1]));
  whalSetBRssi(mac, 0, (uint32_t)r);
  c->rssi_comp = comp;
  WLAN_MSG(MSG_LEGACY_HIGH, "rssi comp: thresholds %u %u beacon %u", (uint32_t)th[0], (uint32_t)th[1], (uint32_t)r);
  WLAN_MSG(MSG_LEGACY_HIGH, "rssi comp: word 0x%x", comp);
}

void _whal_wmac_int_config(whal_mac_ctx* mac, uint32_t mode) {
  const uint32_t id = id_of(mac);
  whal_wmac_lp_cfg& rec = g_whal_wmac_lp_cfg[id];
  const uint32_t enabled = g_whal_intr_state[id].enabled;
  const bool leaving_awake = rec.lp_mode == WHAL_WMAC_LP_MODE_AWAKE;
  if (mode == WHAL_WMAC_LP_MODE_AWAKE) {
    whalEnableInterrupts(mac, rec.saved_intr_mask ^ enabled);
  } else if (leaving_awake) {
    rec.saved_intr_mask = enabled;
    const uint32_t off = mode == WHAL_WMAC_LP_MODE_TIMED   ? (enabled & INT_OFF_TIMED)
                         : mode == WHAL_WMAC_LP_MODE_DTIM2 ? (enabled & INT_OFF_DTIM2)
                                                           : enabled;
    whalDisableInterrupts(mac, off);
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "wmac int config: mac %u mode %u enabled 0x%x", id, mode, g_whal_intr_state[id].enabled);
  for (uint32_t i = 0; i < 8; i += 2)
    WLAN_MSG(MSG_LEGACY_MED, "wmac int config: 0x%x=0x%x 0x%x", LOGGED_INTR_REGS[i], whal_rd(mac->mac_regs + LOGGED_INTR_REGS[i]),
             whal_rd(mac->mac_regs + LOGGED_INTR_REGS[i + 1]));
  if (mode == WHAL_WMAC_LP_MODE_TIMED && !WHAL_INTR_RX_MODE_BIT2.get(whal_rd(mac->mac_regs + WHAL_INTR_RX_MODE)))
    cmnos_assert(cmnos_assert_file_, __func__, LINE_INT_CONFIG_IDLE);
}

void whal_wmac_lp_mode_config(whal_mac_ctx* mac, uint32_t m) {
  const uint32_t id = id_of(mac);
  whal_wmac_lp_cfg& rec = g_whal_wmac_lp_cfg[id];
  const bool leaving_awake = rec.lp_mode == WHAL_WMAC_LP_MODE_AWAKE;
  WLAN_MSG(MSG_LEGACY_HIGH, "wmac lp mode: mac %u mode %u (was %u)", id, m, rec.lp_mode);
  // Timed-sleep register.
  if (m != WHAL_WMAC_LP_MODE_TIMED) {
    whal_wr(mac->mac_regs + MAC_TIMED_SLEEP, 0);
  } else {
    if (whal_hw_version == 0x40000000) rec.timed_sleep_opt = 0;
    WLAN_MSG(MSG_LEGACY_HIGH, "wmac lp mode: timed sleep option %u value %u", rec.timed_sleep_opt,
             rec.timed_sleep_val);
    whal_wr(mac->mac_regs + MAC_TIMED_SLEEP_C, 11);
    whal_rmw(mac->mac_regs + MAC_TIMED_SLEEP_B, 0xef, MAC_TIMED_SLEEP_B_BIT2.mask());
    const uint32_t keep = whal_rd(mac->mac_regs + MAC_TIMED_SLEEP) & 0x3ff800;
    const uint32_t opt = (rec.timed_sleep_opt && whalGetAvgBeaconRssi(mac, 0) > 10) ? 0xc00000u : 0u;
    whal_wr(mac->mac_regs + MAC_TIMED_SLEEP, 0xc0000000u | keep | (rec.timed_sleep_val & 0x7ffu) | opt);
  }
  // Receive filter.
  const uint32_t current = g_whal_rx_cfg_shadow[id].rx_filter_mask;
  if (leaving_awake && m != WHAL_WMAC_LP_MODE_AWAKE) rec.saved_rx_filter = current;
  switch (m) {
    case WHAL_WMAC_LP_MODE_DTIM2:
      whalSetRxFilter(mac, FILTER_DTIM2);
      break;
    case WHAL_WMAC_LP_MODE_IMPS:
      whalSetRxFilter(mac, 0);
      break;
    case WHAL_WMAC_LP_MODE_TIMED:
      if (leaving_awake) whal_wr(mac->mac_regs + MAC_FILTER_CTRL, (whal_rd(mac->mac_regs + MAC_FILTER_CTRL) & 0xf) | 0xb20);
      if (rec.saved_rx_filter & (1u << 6))
        whalSetRxFilter(mac, (rec.saved_rx_filter & FILTER_TIMED_KEEP) | FILTER_TIMED_ADD);
      break;
    default:
      if (rec.saved_rx_filter) whalSetRxFilter(mac, rec.saved_rx_filter);
      break;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "wmac lp mode: filter 0x%x", g_whal_rx_cfg_shadow[id].rx_filter_mask);
  whal_rmw(mac->mac_regs + MAC_RX_CTRL_A, 0xe081ff, 0x8030);
  whal_rmw(mac->mac_regs + MAC_FILTER_CTRL, MAC_FILTER_CTRL_BIT0.mask() | MAC_FILTER_CTRL_BIT4.mask(), MAC_FILTER_CTRL_BIT0.mask());
  whal_wr_keep(mac->mac_regs + MAC_RX_CTRL_B, 0x2ff04, MAC_RX_CTRL_B_BIT16.mask());
  // Interrupts.
  _whal_wmac_int_config(mac, m);
  // TBTT lead adjust.
  const uint32_t a = rec.tbtt_lead_adjust;
  if (a) {
    uint64_t timer = (uint64_t)whal_rd(mac->mac_regs + MAC_TBTT0_LO + 4) << 32 | whal_rd(mac->mac_regs + MAC_TBTT0_LO);
    whal_rmw(mac->mac_regs + MAC_TIMER_CTRL, MAC_TIMER_CTRL_SLOT0_EN.mask() | MAC_TIMER_CTRL_SELF_CLEAR.mask(), 0);
    const uint32_t rounded = (a + 127) / 128 * 128;
    const uint32_t f = whal_rd(mac->mac_regs + MAC_SLEEP_TIMER);
    const uint32_t field = f & 0xfff;
    bool changed = false;
    uint32_t next_field = field;
    if (m == WHAL_WMAC_LP_MODE_AWAKE && rec.lp_mode == WHAL_WMAC_LP_MODE_TIMED) {
      timer += a;
      next_field = (field * 128 - rounded) / 128;
      changed = true;
    } else if (m == WHAL_WMAC_LP_MODE_TIMED && leaving_awake) {
      timer -= a;
      next_field = (field * 128 + rounded) / 128;
      changed = true;
    }
    if (changed) {
      whal_wr(mac->mac_regs + MAC_TBTT0_LO + 4, (uint32_t)(timer >> 32));
      whal_wr(mac->mac_regs + MAC_TBTT0_LO, (uint32_t)timer);
      whal_wr(mac->mac_regs + MAC_SLEEP_TIMER, (f & ~0xfffu) | (next_field & 0xfff));
    }
    whal_rmw(mac->mac_regs + MAC_TIMER_CTRL, 0, MAC_TIMER_CTRL_SLOT0_EN.mask());
  }
  // Transmit pause.
  if (m == WHAL_WMAC_LP_MODE_AWAKE) {
    for (uint32_t i = 0; i < TX_PAUSE_REGS; ++i) whal_wr(mac->mac_regs + WHAL_TX_PAUSE_CTRL + 4 * i, rec.saved_tx_pause[i]);
  } else if (leaving_awake) {
    for (uint32_t i = 0; i < TX_PAUSE_REGS; ++i) rec.saved_tx_pause[i] = whal_rd(mac->mac_regs + WHAL_TX_PAUSE_CTRL + 4 * i);
    whalClearTxPauseBits(mac, 0xffff);
  }
  rec.lp_mode = m;
}

uint32_t whal_wmac_fw_assisted_sleep(whal_mac_ctx* mac, uint32_t save) {
  whal_wmac_mac_ctxt* c = whal_wmac_get_mac_ctxt(mac);
  const uint32_t id = c->mac_id;
  // Lock, transient state and snapshot.
  cmnos_rmutex_lock(&c->lock);
  platform_transient_state_req_if(TRANSIENT_SLEEP, 1, id);
  whal_wmac_snapshot(mac, c->sleep_snap);
  if (c->dtim_type == WHAL_WMAC_DTIM_TYPE_3) {
    whal_bcn_stats st;
    if (whal_wmac_get_bcn_stats(mac, &st) == 0) {
      static_assert(sizeof(st) <= sizeof(c->bcn_stats_sleep), "the beacon statistics fit their record");
      memcpy(c->bcn_stats_sleep, &st, sizeof(st));
      WLAN_MSG(MSG_LEGACY_HIGH, "wmac: sleep beacon count %u counters %u %u", st.count, st.counters[0],
               st.counters[1]);
    }
  }
  // Saving: low-power chains, debug dump, retention save.
  if (save) {
    lp_chain_setup(mac, c);
    whal_wmac_debug_dump_rxpcu_reg(mac, 1);
    _whal_retention_save(mac, (uint32_t)(c->sleep_tx_chainmask | c->sleep_rx_chainmask));
    c->bb_wdog_was_on = g_whal_reset_shadow[id].bbwd_enable != 0;
    if (c->bb_wdog_was_on) whalEnableBBWatchdog(mac, 0);
    whal_wmac_smrecorder_log(mac, WHAL_WMAC_EVT_RET_SAVED);
  }
  // Log the busy bits and note the DTIM type.
  WLAN_MSG(MSG_LEGACY_HIGH, "wmac: mac %u busy 0x%x", id, whal_rd(mac->mac_regs + WHAL_TX_IDLE) & 0x1ffff);
  c->dtim_type_at_sleep = c->dtim_type;
  // The low-power mode by DTIM type.
  switch (c->dtim_type) {
    case WHAL_WMAC_DTIM_TYPE_2:
      if (whal_retention_table_inst* t = whal_retention_wmac_table(mac)) whal_retention_table_save(t);
      whal_wmac_lp_mode_config(mac, WHAL_WMAC_LP_MODE_DTIM2);
      prepare_sleep_regs(mac);
      break;
    case WHAL_WMAC_DTIM_IMPS:
      whal_wmac_lp_mode_config(mac, WHAL_WMAC_LP_MODE_IMPS);
      if (save) {
        whal_wmac_smrecorder_log(mac, WHAL_WMAC_EVT_LP_MODE_SET);
        phy_sleep_setup(mac, c);
      }
      prepare_sleep_regs(mac);
      break;
    case WHAL_WMAC_DTIM_TYPE_3:
      whal_wmac_lp_mode_config(mac, WHAL_WMAC_LP_MODE_TIMED);
      if (save) {
        whal_wmac_smrecorder_log(mac, WHAL_WMAC_EVT_LP_MODE_SET);
        phy_sleep_setup(mac, c);
        if (c->rssi_comp_enabled) {
          rssi_comp_compute(mac, c);
          whal_wmac_apply_rssi_comp(mac);
        }
      }
      prepare_sleep_regs(mac);
      whal_pmm_wake_timer(mac, 1);
      break;
    default:
      WLAN_MSG(MSG_LEGACY_ERROR, "wmac: mac %u unsupported DTIM type %u", id, c->dtim_type);
      platform_transient_state_req_if(TRANSIENT_SLEEP, 0, id);
      cmnos_rmutex_unlock(&c->lock);
      return WHAL_WMAC_SLEEP_BAD_TYPE;
  }
  // Refresh the RRI and select its chains.
  whal_mac_rri_refresh_enables(mac);
  whal_wmac_smrecorder_log(mac, WHAL_WMAC_EVT_RRI_PREPARED);
  if (save) {
    whal_mac_rri_set_select(mac, c->chn_mask);
    whal_mac_rri_load_tables(mac, 1);
    whal_wmac_set_power_ctrl(mac, 1);
    whal_mac_sw_trigger_rri(mac, 1);
    whal_mac_rri_disable_save(mac);
    whal_wmac_set_power_ctrl(mac, 2);
    whal_mac_rri_load_tables(mac, 6);
    c->flags |= WHAL_WMAC_FLAG_RRI_SAVED;
    whal_wmac_smrecorder_log(mac, WHAL_WMAC_EVT_RET_SAVE_DONE);
  }
  whal_wmac_set_power_ctrl(mac, 1);
  // Entering sleep: the power sequence by DTIM type.
  c->state = WHAL_WMAC_STATE_ENTERING_SLEEP;
  uint32_t seq = WHAL_PMM_SEQ_TIMED_SLEEP;
  if (c->dtim_type == WHAL_WMAC_DTIM_TYPE_2) seq = WHAL_PMM_SEQ_SLEEP_DTIM2;
  else if (c->dtim_type == WHAL_WMAC_DTIM_IMPS) seq = WHAL_PMM_SEQ_SLEEP_IMPS;
  else whal_wmac_debug_log_status_bit(mac);
  whal_pmm_wlan_pwr_seq(mac, seq);
  // Poll until the MAC is off.
  uint32_t polls = 0;
  uint32_t st = whal_pmm_get_mac_state(mac);
  while (st != WHAL_PMM_STATE_OFF && polls < SLEEP_POLLS) {
    tovu_busywait(SLEEP_POLL_US);
    ++polls;
    st = whal_pmm_get_mac_state(mac);
  }
  if (st != WHAL_PMM_STATE_OFF) {
    // A timed sleep that a wake source ended early reads 2048 with one of
    // the MAC's PMM interrupts raised: it completes as a sleep.
    const bool preempted = c->dtim_type == WHAL_WMAC_DTIM_TYPE_3 && st == WHAL_PMM_STATE_WAIT_GRANT &&
                           (whal_rd(WHAL_PMM_INT_STATUS) & whal_rd(WHAL_PMM_INT_ENABLE) & WHAL_PMM_INT_BITS[id]) != 0;
    if (preempted) {
      WLAN_MSG(MSG_LEGACY_HIGH, "wmac: mac %u sleep pre-empted by a wake source", id);
    } else {
      if (c->dtim_type != WHAL_WMAC_DTIM_TYPE_2) whal_pmm_failure_dump(mac, st);
      whal_wmac_lp_err_handler(mac);
    }
  }
  // Tell the listeners and diag the MAC slept.
  whal_wmac_lp_notify(id, WHAL_PMAC_POST_SLEEP_EVENT);
  c->flags &= ~WHAL_WMAC_FLAGS_SLEEP_CLEARS;
  const uint8_t ev[2] = {(uint8_t)id, DIAG_SLEPT};
  wdiag_event_payload(DIAG_EVENT_WMAC_POWER, sizeof ev, ev);
  if (c->dtim_type == WHAL_WMAC_DTIM_TYPE_3 && c->dbg_timer_enable)
    cmnos_timer_arm(&c->dbg_timer, (uint64_t)c->dbg_timer_period_ms * 1000u, 0);
  c->state = WHAL_WMAC_STATE_ASLEEP;
  whal_wmac_smrecorder_log(mac, WHAL_WMAC_EVT_SLEEP);
  WLAN_MSG(MSG_LEGACY_HIGH, "wmac: mac %u asleep (DTIM type %u)", id, c->dtim_type);
  // Leave the transient state and unlock.
  platform_transient_state_req_if(TRANSIENT_SLEEP, 0, id);
  cmnos_rmutex_unlock(&c->lock);
  return WHAL_WMAC_SLEEP_OK;
}
