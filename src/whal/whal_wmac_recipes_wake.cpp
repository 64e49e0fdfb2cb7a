// WMAC wake recipes (whal_wmac_recipes.h).
//
// A sleeping MAC comes back in four steps that the WAL power management
// runs in order: the wake notification (PMM wake-up control, once per wake),
// the H2S grant check (wait until the hardware hands the MAC back to
// software, 250 microseconds per pass), the PMM wake (partial wake, and when
// the MAC had been off the retention restore and the full wake; the wake
// snapshot) and the exit-sleep recipe (the awake configuration, PRE_AWAKE,
// the PHY back on its full chains, POST_AWAKE). Power state: 2 -> 3 (grant
// check or PMM wake) -> 0 (PMM wake done) -> 1 (exit sleep done).
#include <string.h>

#include "halphy/halphy_api.h"
#include "halphy/halphy_regs.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "whal/whal_beacon.h"
#include "whal/whal_main.h"
#include "whal/whal_power_config_seq.h"
#include "os/whal_reg.h"
#include "whal/whal_regs.h"
#include "whal/whal_reset.h"
#include "whal/whal_wmac_lp_ext.h"
#include "whal/whal_wmac_recipes.h"
#include "whal/whal_xmit.h"

CMNOS_ASSERT_FILE("whal_wmac_recipes");

WLAN_BSS uint8_t g_whal_wmac_grant_far_tbtt[WHAL_WMAC_MAX_MACS];

namespace {
enum : uint32_t {
  LINE_GRANT_LISTED_VERSION = 562,
  LINE_GRANT_NO_SCHED = 565,
  LINE_GRANT_OTHER = 567,
  LINE_GRANT_OFF_MAC1 = 571,
  LINE_GRANT_AWAKE = 590,
  LINE_GRANT_RESTORE_STUCK = 600,
  LINE_GRANT_STATE = 604,
  LINE_LP_ERR = 1576,
  TRANSIENT_WAKE = 25,
  TRANSIENT_PHY_RESET = 26,
  TRANSIENT_EXIT = 27,
  DIAG_EVENT_WMAC_POWER = 2806,
  DIAG_WOKEN = 0,
  DIAG_AWAKE = 1,
};
constexpr uint32_t GRANT_PASS_US = 250, GRANT_MARGIN_US = 50000;
constexpr uint32_t GRANT_OFF_PASSES = 200, GRANT_OTHER_PASSES = 60, GRANT_LOG_EVERY = 16, GRANT_LOG_EDGE = 256;
constexpr uint32_t kGrantListedVersions[] = {0x40000000, 0x40010000, 0x40010002, 0x40030000, 0x40030001, 0x40050000,
                                             0x40060000, 0x40090000, 0x400b0000, 0x400c0000, 0x400d0000, 0x400e0000,
                                             0x40640000, 0x40670000, 0x40680000, 0x40690000};

uint32_t id_of(const whal_mac_ctx* mac) { return mac->mac_id & 1; }
uint32_t phy_id_of(const whal_mac_ctx* mac) { return mac->phy ? mac->phy->phy_id : id_of(mac); }

void diag_power(uint32_t mac_id, uint8_t what) {
  const uint8_t ev[2] = {(uint8_t)mac_id, what};
  wdiag_event_payload(DIAG_EVENT_WMAC_POWER, sizeof ev, ev);
}

bool grant_listed_version() {
  for (uint32_t v : kGrantListedVersions)
    if (v == whal_hw_version) return true;
  return false;
}

struct grant_counts {
  uint32_t waiting, off, other, no_sched, no_handshake;
};

// The grant never came while the PMM waited for it: dump and assert.
[[noreturn]] void grant_timeout(whal_mac_ctx* mac, const grant_counts& n) {
  static const char kFunc[] = "whal_wmac_h2s_grant_check";
  const uint32_t id = id_of(mac);
  whal_pm_smrecorder_dump_if(id);
  WLAN_MSG(MSG_LEGACY_ERROR, "MAC:%d H2S grant timeout, passes %u", id, n.waiting);
  WLAN_MSG(MSG_LEGACY_ERROR, "H2S grant: no schedule %u no handshake %u", n.no_sched, n.no_handshake);
  whal_wmac_debug_dump_mac_state(mac);
  whal_wmac_debug_dump_phy_state(id);
  const uint64_t tsf = whalGetTsf(mac, 0), next = whalGetNextTbtt(mac, 0);
  if (next > tsf + 2ull * whalGetBeaconInterval(mac, 0)) {
    ++g_whal_wmac_grant_far_tbtt[id];
    if (id == 0 && g_whal_wmac_grant_far_tbtt[id] == 1) whal_wmac_set_flags(mac, 1);
  }
  if (grant_listed_version()) cmnos_assert(cmnos_assert_file_, kFunc, LINE_GRANT_LISTED_VERSION);
  const uint32_t ctrl = whal_rd(WHAL_PMM_CTRL[id]);
  const bool handshake = (ctrl & (WHAL_PMM_CTRL_IDLE | WHAL_PMM_CTRL_STOPPED)) != 0;
  if (!(whal_rd(mac->mac_regs + MAC_EBT_DEBUG) & 2) && (whal_rd(mac->mac_regs + MAC_SCHED) || handshake))
    cmnos_assert(cmnos_assert_file_, kFunc, LINE_GRANT_NO_SCHED);
  cmnos_assert(cmnos_assert_file_, kFunc, LINE_GRANT_OTHER);
}
}  // namespace

void whal_wmac_wake_notify(whal_mac_ctx* mac) {
  whal_wmac_mac_ctxt* c = whal_wmac_get_mac_ctxt(mac);
  if (c->flags & WHAL_WMAC_FLAG_WAKE_NOTIFIED) return;
  const uint32_t reg = WHAL_PMM_WAKEUP_CTRL[c->mac_id];
  (void)whal_rd(reg);
  whal_wr(reg, ((g_whal_wmac_lp_cfg[c->mac_id].wake_timer * 2u) & 0x7feu) + 1u);
  WLAN_MSG(MSG_LEGACY_HIGH, "wmac wake notify: mac %u %u", c->mac_id, 0);
  c->flags |= WHAL_WMAC_FLAG_WAKE_NOTIFIED;
  whal_wmac_smrecorder_log(mac, WHAL_WMAC_EVT_WAKE_NOTIFIED);
}

void whal_wmac_h2s_grant_check(whal_mac_ctx* mac) {
  whal_wmac_mac_ctxt* c = whal_wmac_get_mac_ctxt(mac);
  const uint32_t id = c->mac_id;
  const uint32_t limit = (whalGetBeaconInterval(mac, 0) + GRANT_MARGIN_US) / GRANT_PASS_US;
  grant_counts n = {};
  while (whal_reg_access_allowed()) {
    if (whal_rd(WHAL_PMM_H2S_GRANT) & WHAL_PMM_H2S_BIT[id]) {
      whal_wr(WHAL_PMM_H2S_ACK, WHAL_PMM_H2S_BIT[id]);
      break;
    }
    const uint32_t st = whal_pmm_get_mac_state(mac);
    if (st == WHAL_PMM_STATE_WAIT_GRANT) {
      c->state = WHAL_WMAC_STATE_WAKING;
      ++n.waiting;
      if (!(whal_rd(mac->mac_regs + MAC_EBT_DEBUG) & 2)) ++n.no_sched;
      if (!(whal_rd(WHAL_PMM_CTRL[id]) & (WHAL_PMM_CTRL_IDLE | WHAL_PMM_CTRL_STOPPED))) ++n.no_handshake;
      if (n.waiting % GRANT_LOG_EVERY == 0 && (n.waiting < GRANT_LOG_EDGE || limit - n.waiting < GRANT_LOG_EDGE)) {
        whal_wmac_log_timers(mac, 1);
        WLAN_MSG(MSG_LEGACY_HIGH, "H2S grant: global 0x%x tsf 0x%x", (uint32_t)whalGetGlobalCount(mac),
                 (uint32_t)whalGetTsf(mac, 0));
        WLAN_MSG(MSG_LEGACY_HIGH, "ebt_debug:0x%x fcs_fail_cnt:0x%x beacon_cnt:0x%0x", whal_rd(mac->mac_regs + MAC_EBT_DEBUG) & 0x33,
                 whal_rd(mac->mac_regs + MAC_FCS_FAIL) & 0xffff, whal_rd(mac->mac_regs + MAC_BCN_CNT) & 0xffff);
      }
      if (n.waiting >= limit) grant_timeout(mac, n);
    } else if (st == WHAL_PMM_STATE_OFF) {
      if (++n.off >= GRANT_OFF_PASSES) {
        if (id != 0) cmnos_assert(cmnos_assert_file_, __func__, LINE_GRANT_OFF_MAC1);
        WLAN_MSG(MSG_LEGACY_ERROR, "MAC:%d H2S grant timeout in PMM_WLAN_STATE_WLAN_OFF", id);
        break;
      }
    } else if (++n.other >= GRANT_OTHER_PASSES) {
      WLAN_MSG(MSG_LEGACY_ERROR, "H2S grant: mac %u stuck in state 0x%x", id, st);
      c->state = WHAL_WMAC_STATE_WAKING;
      if (st == WHAL_PMM_STATE_AWAKE) {
        WLAN_MSG(MSG_LEGACY_ERROR, "H2S grant: pmm wake bit %u", (whal_rd(WHAL_PMM_CTRL[id]) >> 3) & 1);
        cmnos_assert(cmnos_assert_file_, __func__, LINE_GRANT_AWAKE);
      }
      if (st == WHAL_PMM_STATE_PARTIAL) {
        WLAN_PRINTF(MSG_LEGACY_ERROR,
                    "RRI Restore stuck, current_add:0x%x active:0x%x state:0x%x err_int_status:0x%x "
                    "txpcu_buf_ctrl:0x%x",
                    whal_rd(mac->mac_regs + WHAL_RRI_ERR0), whal_rd(mac->mac_regs + MAC_RRI_ACTIVE) & 1, whal_rd(mac->mac_regs + MAC_RRI_STATE),
                    whal_rd(mac->mac_regs + WHAL_RRI_STATUS) & 0xff, whal_rd(mac->mac_regs + WHAL_TXPCU_BUF_CTRL) & 3);
        whal_mac_rri_debug_dump(mac);
        cmnos_assert(cmnos_assert_file_, __func__, LINE_GRANT_RESTORE_STUCK);
      }
      cmnos_assert(cmnos_assert_file_, __func__, LINE_GRANT_STATE);
    }
    cmnos_delay_us(GRANT_PASS_US);
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "H2S grant: mac %u off passes %u waiting passes %u", id, n.off, n.waiting);
  WLAN_MSG(MSG_LEGACY_HIGH, "H2S grant: other %u no schedule %u no handshake %u", n.other, n.no_sched,
           n.no_handshake);
  c->flags |= WHAL_WMAC_FLAG_GRANT;
  whal_wmac_smrecorder_log(mac, WHAL_WMAC_EVT_GRANT);
}

bool whal_wmac_pmm_wake(whal_mac_ctx* mac) {
  whal_wmac_mac_ctxt* c = whal_wmac_get_mac_ctxt(mac);
  const uint32_t id = c->mac_id;
  cmnos_rmutex_lock(&c->lock);
  platform_transient_state_req_if(TRANSIENT_WAKE, 1, id);
  // Waking: wake timer and the MAC's state.
  if (c->dbg_timer_enable) cmnos_timer_disarm(&c->dbg_timer);
  c->state = WHAL_WMAC_STATE_WAKING;
  whal_pmm_wake_timer(mac, 0);
  if (whal_pmm_get_mac_state(mac) == WHAL_PMM_STATE_OFF) {
    c->flags |= WHAL_WMAC_FLAG_WAS_OFF;
    whal_wmac_smrecorder_log(mac, WHAL_WMAC_EVT_GRANT);
  }
  // Partial wake; restore the registers of a MAC that was off.
  __whal_pmm_wlan_pwr_seq_partial_wake(mac);
  if (c->flags & WHAL_WMAC_FLAG_WAS_OFF) {
    if (c->dtim_type == WHAL_WMAC_DTIM_TYPE_3) {
      whal_wmac_save_pm_regs(mac, c->pm_regs);
      const uint32_t* w = c->pm_regs;
      WLAN_PRINTF(MSG_LEGACY_HIGH,
                  "HW-DTIM restore phase next_tbtt 0x%x 0x%x tsf_offset 0x%x 0x%x global_count 0x%x 0x%x", w[0], w[1],
                  w[2], w[3], w[4], w[5]);
      WLAN_PRINTF(MSG_LEGACY_HIGH,
                  "HW-DTIM save phase next_tbtt 0x%x 0x%x tsf_offset 0x%x 0x%x global_count 0x%x 0x%x", w[6], w[7],
                  w[8], w[9], w[10], w[11]);
    }
    c->flags |= WHAL_WMAC_FLAG_RESTORE_TRIGGERED;
    whal_mac_sw_trigger_rri(mac, 2);
    c->flags |= WHAL_WMAC_FLAG_RESTORE_DONE;
    WLAN_MSG(MSG_LEGACY_HIGH, "wmac: mac %u retention restore triggered", id);
    whal_wmac_smrecorder_log(mac, WHAL_WMAC_EVT_RESTORE_TRIGGERED);
    whal_pmm_config_wake_bits(id, 0);
    __whal_pmm_wlan_pwr_seq_full_wake(mac);
  }
  // After a DTIM-2 sleep restore the retention table and scheduler.
  if (c->dtim_type_at_sleep == WHAL_WMAC_DTIM_TYPE_2) {
    if (whal_retention_table_inst* t = whal_retention_wmac_table(mac)) _whal_retention_table_restore(t, mac);
    whal_wr_keep(mac->mac_regs + MAC_SCHED, 0xf4000201, MAC_SCHED_BIT1.mask());
    whal_rmw(mac->mac_regs + MAC_RX_FILTER_A, MAC_RX_FILTER_A_UNMAPPED, MAC_RX_FILTER_A_MASK11.mask());
    whal_rmw(mac->mac_regs + MAC_RX_CTRL_A, MAC_RX_CTRL_A_LOW.mask() | MAC_RX_CTRL_A_MID.mask() | MAC_RX_CTRL_A_HIGH.mask(),
             MAC_RX_CTRL_A_BIT5.mask());
  }
  // RF wake delay, and the wake marked done.
  whal_wmac_update_rf_wake_delay(mac);
  whal_wmac_smrecorder_log(mac, WHAL_WMAC_EVT_WAKE_DONE);
  c->flags |= WHAL_WMAC_FLAG_WAKE_DONE;
  diag_power(id, DIAG_WOKEN);
  c->state = WHAL_WMAC_STATE_WOKEN;
  // Snapshot and log the woken MAC.
  whal_wmac_snapshot(mac, c->wake_snap);
  whal_wmac_smrecorder_log(mac, WHAL_WMAC_EVT_WAKE_SNAPSHOT);
  WLAN_MSG(MSG_LEGACY_HIGH, "wmac: mac %u woken, status bit %u", id, whal_rd(mac->mac_regs + MAC_STATUS) & 1);
  // Leave the transient state and unlock.
  const bool was_off = (c->flags & WHAL_WMAC_FLAG_WAS_OFF) != 0;
  platform_transient_state_req_if(TRANSIENT_WAKE, 0, id);
  cmnos_rmutex_unlock(&c->lock);
  return was_off;
}

void whal_wmac_exit_sleep(whal_mac_ctx* mac, uint32_t after_doze) {
  whal_wmac_mac_ctxt* c = whal_wmac_get_mac_ctxt(mac);
  const uint32_t id = c->mac_id, phy = phy_id_of(mac);
  cmnos_rmutex_lock(&c->lock);
  platform_transient_state_req_if(TRANSIENT_EXIT, 1, id);
  // Awake mode and retention restore.
  whal_wmac_lp_mode_config(mac, WHAL_WMAC_LP_MODE_AWAKE);
  whal_wmac_smrecorder_log(mac, WHAL_WMAC_EVT_EXIT_BEGIN);
  c->flags |= WHAL_WMAC_FLAG_EXIT_STARTED;
  _whal_retention_restore(mac, (uint32_t)(c->sleep_tx_chainmask | c->sleep_rx_chainmask));
  whal_wmac_debug_dump_rxpcu_reg(mac, 1);
  whal_wmac_lp_notify(id, WHAL_PMAC_PRE_AWAKE_EVENT);
  c->flags |= WHAL_WMAC_FLAG_PRE_AWAKE;
  whal_wmac_smrecorder_log(mac, WHAL_WMAC_EVT_PRE_AWAKE);
  // The beacon RSSI thresholds get back what the sleep took from them.
  if (c->dtim_type == WHAL_WMAC_DTIM_TYPE_3 && c->rssi_comp_enabled) {
    const uint32_t comp = c->rssi_comp;
    const uint32_t reg = whal_rd(mac->mac_regs + MAC_RSSI_THRESH) & 0x3fffffff;
    const uint32_t lo = MAC_RSSI_THRESH_A.get(reg) + ((comp >> 8) & 0xff);
    const uint32_t hi = MAC_RSSI_THRESH_B.get(reg) + ((comp >> 16) & 0xff);
    whal_wr(mac->mac_regs + MAC_RSSI_THRESH,
            (reg & 0x3f00ff00) | MAC_RSSI_THRESH_A.make(lo) | MAC_RSSI_THRESH_B.make(hi));
    whalSetBRssi(mac, 0, whalGetAvgBeaconRssi(mac, 0) + ((comp >> 24) & 0xff));
    c->rssi_comp &= ~0xffu;
  }
  // Power control and receive PCU.
  whal_wmac_set_power_ctrl(mac, 2);
  whal_wmac_smrecorder_log(mac, WHAL_WMAC_EVT_RRI_PREPARED);
  whal_rmw(mac->mac_regs + MAC_RX_PCU_CTRL, 0, MAC_RX_PCU_CTRL_DISABLE.mask());
  if (c->dtim_type == WHAL_WMAC_DTIM_IMPS) halphy_phy_state[phy].imps = 0;
  if (c->sleep_tx_chainmask | c->sleep_rx_chainmask) {
    platform_transient_state_req_if(TRANSIENT_PHY_RESET, 1, id);
    halphy_lock_phy(phy);
    halphy_reset_DoReset(mac->phy, &c->full_chan, c->sleep_tx_chainmask, c->sleep_rx_chainmask, 1);
    halphy_unlock_phy(phy);
    platform_transient_state_req_if(TRANSIENT_PHY_RESET, 0, id);
  }
  whal_rmw(mac->mac_regs + MAC_RX_PCU_CTRL, MAC_RX_PCU_CTRL_DISABLE.mask(), 0);
  // Watchdog and retention table after a doze.
  if (c->bb_wdog_was_on) whalEnableBBWatchdog(mac, 1);
  if (c->dtim_type_at_sleep == WHAL_WMAC_DTIM_TYPE_2)
    if (whal_retention_table_inst* t = whal_retention_wmac_table(mac)) _whal_retention_table_restore(t, mac);
  if (after_doze == 1) {
    whal_pmm_config_wake_bits(id, 1);
    WLAN_MSG(MSG_LEGACY_HIGH, "wmac: mac %u doze wake 0x%x", id, whal_rd(mac->mac_regs + WHAL_HWSCH_PAUSED_RINGS) & 0xffff);
    c->flags |= WHAL_WMAC_FLAG_DOZE_WAKE_BITS;
    whal_wmac_smrecorder_log(mac, WHAL_WMAC_EVT_DOZE_WAKE_BITS);
  }
  // Exit done: tell the listeners, awake.
  c->flags |= WHAL_WMAC_FLAG_EXIT_DONE;
  whal_wmac_lp_notify(id, WHAL_PMAC_POST_AWAKE_EVENT);
  diag_power(id, DIAG_AWAKE);
  c->state = WHAL_WMAC_STATE_AWAKE;
  whal_wmac_smrecorder_log(mac, WHAL_WMAC_EVT_EXIT_DONE);
  c->chain_mode_override = 0;
  WLAN_MSG(MSG_LEGACY_HIGH, "wmac: mac %u awake", id);
  if (c->dtim_type == WHAL_WMAC_DTIM_TYPE_3) {
    whal_bcn_stats st;
    if (whal_wmac_get_bcn_stats(mac, &st) == 0) {
      memcpy(c->bcn_stats_wake, &st, sizeof(st));
      WLAN_MSG(MSG_LEGACY_HIGH, "wmac: wake beacon count %u counters %u %u", st.count, st.counters[0],
               st.counters[1]);
    }
  }
  // Leave the transient state and unlock.
  platform_transient_state_req_if(TRANSIENT_EXIT, 0, id);
  cmnos_rmutex_unlock(&c->lock);
}

void whal_wmac_lp_err_handler(whal_mac_ctx* mac) {
  whal_wmac_mac_ctxt* c = whal_wmac_get_mac_ctxt(mac);
  cmnos_rmutex_lock(&c->lock);
  WLAN_MSG(MSG_LEGACY_ERROR, "wmac: low-power error on mac %u", c->mac_id);
  whal_wmac_smrecorder_log(mac, WHAL_WMAC_EVT_SLEEP);
  cmnos_assert(cmnos_assert_file_, __func__, LINE_LP_ERR);
}
