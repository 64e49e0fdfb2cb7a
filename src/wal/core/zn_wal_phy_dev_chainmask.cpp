// Pdev chain masks, spectral scan and modem indications.
//
// Chain masks: a request carries both masks, the rate-control band word and
// the five PHY bytes of the channel change. With both masks set the PHY's
// chains are re-programmed on the current channel (a chains-only channel
// change); a request with exactly one mask zero is incomplete and changes
// nothing. Otherwise rate control takes the band word and the pdev's event
// handlers hear of the new masks (event 0x2000).
//
// Spectral scan: bit 15 of the MAC receive filter passes spectral reports,
// bit 16 belongs to a configured scan; each switch writes the filter.
//
// Modem indications arrive from the modem coexistence socket: monitor 1 is
// a flow-control level with hysteresis (on above 89, off at 80 or below),
// monitors 23 and 25 are on for any nonzero level. A changed state goes to
// every pdev as event 0x10000000 {monitor, state}.
#include "wal/core/zn_wal_phy_dev_chainmask.h"

#include <string.h>

#include "halphy/halphy_api.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "whal/whal_main.h"
#include "whal/whal_recv.h"
#include "whal/whal_reset.h"
#include "whal/whal_xmit.h"
#include "wlan/power/wal/wal_pm_req.h"

CMNOS_ASSERT_FILE("zn_wal_phy_dev_chainmask");

WLAN_BSS wal_modem_ind_state g_wal_modem_ind;

namespace {
enum : uint32_t {
  PM_WAKE = 2, PM_RELEASE = 1,
  SUSPENDED_BIT = 0x1,
  CHAN_F_SPECTRAL = 0x4 | 0x100,   // channel flag bits 2 and 8 keep spectral reception on
  MODEM_CMD_MAX = 7,
  MODEM_CMDS = 1u << 0 | 1u << 1 | 1u << 3 | 1u << 7,
};

struct wake_hold {
  wal_pdev* pdev;
  const char* who;
  wake_hold(wal_pdev* p, const char* w) : pdev(p), who(w) { wal_pm_request(pdev, PM_WAKE, 0, who, __LINE__, 1); }
  ~wake_hold() { wal_pm_request(pdev, PM_RELEASE, 0, who, __LINE__, 1); }
  wake_hold(const wake_hold&) = delete;
  wake_hold& operator=(const wake_hold&) = delete;
};

uint32_t phy_id_of(const wal_pdev* pdev) { return pdev->phy ? pdev->phy->phy_id : pdev->pdev_id; }
uint32_t& rx_filter_shadow(wal_pdev* pdev) { return g_whal_rx_cfg_shadow[pdev->mac_ctx->mac_id & 1].rx_filter_mask; }
void rx_filter_bit(wal_pdev* pdev, uint32_t bit, bool on) {
  uint32_t& f = rx_filter_shadow(pdev);
  f = on ? f | bit : f & ~bit;
}

void deliver_modem_event(uint32_t monitor, uint32_t state) {
  if (!g_wal_soc) return;
  for (uint32_t m = 0; m < g_wal_soc->num_macs && m < WAL_SOC_MAX_PDEVS; ++m) {
    wal_pdev* pdev = wal_soc_get_pdev_handle(m);
    if (!pdev) continue;
    wal_pdev_event ev{};
    ev.data[0] = monitor;
    ev.data[1] = state;
    zn_wal_phy_dev_deliver_event(pdev, &ev, WAL_PDEV_EVT_MODEM_IND);
  }
}
}  // namespace

// ---- chain masks ---------------------------------------------------------------------------

void wal_pdev_get_chainmasks(wal_pdev* pdev, uint32_t* tx, uint32_t* rx) {
  uint32_t t = 0, r = 0;
  if (pdev && pdev->mac_ctx) whalGetChainMasks(pdev->mac_ctx, &t, &r);
  WLAN_MSG(MSG_LEGACY_MED, "wal_pdev_get_chainmasks: tx 0x%x rx 0x%x", t, r);
  if (tx) *tx = t;
  if (rx) *rx = r;
}

void wal_pdev_apply_chainmasks_internal(wal_pdev* pdev, const wal_chainmask_req* req) {
  if (!pdev || !req) return;
  wake_hold hold(pdev, "wal_pdev_apply_chainmasks_internal");
  const uint32_t tx = req->tx_chainmask, rx = req->rx_chainmask;
  if (tx && rx) {
    const wal_channel chan = pdev->cur_chan;
    wal_channel_change_req c{};
    c.channel = &chan;
    c.chain_update = 1;
    c.rx_chainmask = (uint16_t)rx;
    c.tx_chainmask = (uint16_t)tx;
    c.chain_cfg[0] = req->chain_cfg[0];
    c.chain_cfg[1] = req->chain_cfg[1];
    c.tpc_chain_value = req->tpc_chain_value;
    c.tpc_chain_override[0] = req->tpc_chain_override[0];
    c.tpc_chain_override[1] = req->tpc_chain_override[1];
    wal_channel_change(pdev, &c, WAL_CHAN_CHANGE_F_CHAINS_ONLY);
  } else if (tx || rx) {
    WLAN_MSG(MSG_LEGACY_ERROR, "chain masks: tx 0x%x rx 0x%x, one of them zero: nothing applied", tx, rx);
    return;
  }
  const uint32_t band_word = (uint32_t)req->band_word[0] | (uint32_t)req->band_word[1] << 8;
  wal_rc_set_pdev_chainmask(pdev, WAL_RC_CHAINMASK_BANDS, band_word);
  wal_pdev_event ev{};
  const uint8_t masks[2] = {(uint8_t)tx, (uint8_t)rx};
  memcpy(ev.data, masks, sizeof masks);
  zn_wal_phy_dev_deliver_event(pdev, &ev, WAL_PDEV_EVT_CHAINMASK);
}

void wal_pdev_apply_uniform_chainmask(wal_pdev* pdev, uint32_t tx_mask, uint32_t rx_mask) {
  if (!pdev) return;
  wal_chainmask_req r{};
  r.rx_chainmask = (uint8_t)rx_mask;
  r.tx_chainmask = r.band_word[0] = r.band_word[1] = r.tpc_chain_value = (uint8_t)tx_mask;
  WLAN_MSG(MSG_LEGACY_HIGH, "uniform chain mask: tx 0x%x rx 0x%x suspended %u", tx_mask, rx_mask,
           pdev->state_bits & SUSPENDED_BIT);
  wal_pdev_apply_chainmasks_internal(pdev, &r);
}

void wal_pdev_apply_chmmgr_chainmasks(wal_pdev* pdev, const wal_chainmask_req* req) {
  A_ASSERT(pdev);
  wal_pdev_apply_chainmasks_internal(pdev, req);
}

// ---- spectral scan -------------------------------------------------------------------------

void wal_pdev_spectral_set_enable(wal_pdev* pdev, uint32_t mode) {
  if (!pdev || !pdev->mac_ctx) return;
  const bool on = mode != WAL_SPECTRAL_MODE_OFF;
  const uint32_t id = phy_id_of(pdev);
  halphy_lock_phy(id);
  if (pdev->phy) halphy_spectral_device_SetEnable(pdev->phy->phy_regs, on ? 1 : 0);
  rx_filter_bit(pdev, WAL_RX_FILTER_SPECTRAL, on);
  halphy_unlock_phy(id);
  whalSetRxFilter(pdev->mac_ctx, rx_filter_shadow(pdev));
}

void wal_pdev_spectral_sync(wal_pdev* pdev) {
  if (!pdev) return;
  wal_pdev_spectral_set_enable(pdev, pdev->cur_chan.flags & CHAN_F_SPECTRAL ? 0u : (uint32_t)WAL_SPECTRAL_MODE_OFF);
}

void wal_spectral_scan_enable(wal_pdev* pdev, uint32_t scan_action, uint32_t spectral_action) {
  if (!pdev || !pdev->mac_ctx) return;
  wake_hold hold(pdev, "wal_spectral_scan_enable");
  const uint32_t id = phy_id_of(pdev);
  uint32_t started = 0;
  if (spectral_action == WAL_SPECTRAL_ACTION_STOP || spectral_action == WAL_SPECTRAL_ACTION_START) {
    const bool configure = spectral_action == WAL_SPECTRAL_ACTION_START;
    halphy_lock_phy(id);
    if (configure)
      halphy_spectral_Configure(pdev->phy);
    else
      halphy_spectral_Disable(pdev->phy);
    rx_filter_bit(pdev, WAL_RX_FILTER_SPECTRAL_SCAN, configure);
    halphy_unlock_phy(id);
    whalSetRxFilter(pdev->mac_ctx, rx_filter_shadow(pdev));
  }
  halphy_lock_phy(id);
  if (scan_action == WAL_SPECTRAL_ACTION_STOP) {
    halphy_spectral_Reset(pdev->phy);
  } else if (scan_action == WAL_SPECTRAL_ACTION_START && halphy_spectral_ReadCtrl(pdev->phy)) {
    halphy_spectral_Start(pdev->phy);
    started = 1;
  }
  halphy_unlock_phy(id);
  WLAN_MSG(MSG_LEGACY_HIGH, "spectral scan: scan action %u spectral action %u started %u", scan_action,
           spectral_action, started);
}

// ---- PHY settings and configuration words --------------------------------------------------

void wal_pdev_set_chan_tx_power_limit(wal_pdev* pdev, uint32_t limit) {
  if (!pdev) return;
  wake_hold hold(pdev, "wal_pdev_set_chan_tx_power_limit");
  pdev->chan_tx_power_limit = limit;
  const uint32_t id = phy_id_of(pdev);
  halphy_lock_phy(id);
  if (pdev->phy) {
    halphy_SetTxPowerLimit(pdev->phy, limit < WAL_CHAN_TX_POWER_MAX ? limit : WAL_CHAN_TX_POWER_MAX);
    const halphy_phy_state_t& s = halphy_phy_state[id & 1];
    WLAN_PRINTF(MSG_LEGACY_HIGH,
                "halphySetTxChannelPowerLimit phyId %d limit %d maxTxPower %d curChan->mhz %d, band center freq %d, "
                "pResetStruct->homeChan %d",
                (int)id, (int)s.tx_power_limit, (int)s.tx_power, (int)s.cur_chan.mhz, (int)s.cur_chan.band_center_freq1,
                (int)s.home_chan_mhz);
  }
  halphy_unlock_phy(id);
  if (pdev->mac_ctx) whalRefreshTxPowerTable(pdev->mac_ctx);
}

void wal_pdev_phy_update_link_chan(wal_pdev* pdev, uint32_t channel, uint32_t add) {
  if (!pdev) return;
  if (add == 1)
    ++pdev->link_chan_count;
  else if (pdev->link_chan_count)
    --pdev->link_chan_count;
  WLAN_MSG(MSG_LEGACY_MED, "link channel %u add %u: count %u", channel, add, pdev->link_chan_count);
  const uint32_t id = phy_id_of(pdev);
  // The PHY looks the pair's second word up: the channel's centre in MHz.
  const uint16_t pair[2] = {(uint16_t)channel, (uint16_t)channel};
  halphy_lock_phy(id);
  halphy_UpdateLinkChannel(pdev->phy, pair, add);
  halphy_unlock_phy(id);
}

void wal_pdev_set_phy_tcmd_word(wal_pdev* pdev, uint32_t value) {
  if (!pdev) return;
  const uint32_t id = phy_id_of(pdev);
  if (id >= HALPHY_MAX_PHYS) return;
  halphy_lock_phy(id);
  halphy_phy_state[id].tcmd_word = value;
  halphy_unlock_phy(id);
}

void wal_pdev_set_cfg_word_a(wal_pdev* pdev, uint32_t value) {
  if (pdev) pdev->cfg_word_a = value;
}
void wal_pdev_set_cfg_word_b(wal_pdev* pdev, uint32_t value) {
  if (pdev) pdev->cfg_word_b = value;
}

// ---- modem indications ---------------------------------------------------------------------

void wal_cfcm_ksock_msg_ind(uint32_t monitor, uint32_t level, uint32_t command) {
  wal_modem_ind_state& s = g_wal_modem_ind;
  // Record the indication in the history and log it.
  s.history[s.next] = {(uint8_t)monitor, level, (uint8_t)command};
  s.next = (s.next + 1) % WAL_MODEM_HISTORY;
  WLAN_MSG(MSG_LEGACY_MED, "modem indication: monitor %u level %u command %u", monitor, level, command);
  // Ignore an unknown command.
  if (command > MODEM_CMD_MAX || !(MODEM_CMDS >> command & 1)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "modem indication: command %u ignored", command);
    return;
  }
  uint32_t* stored;
  uint32_t state;
  if (monitor == WAL_MODEM_MONITOR_25 || monitor == WAL_MODEM_MONITOR_23) {
    // Monitors 23 and 25: on or off by the level.
    stored = monitor == WAL_MODEM_MONITOR_25 ? &s.state_25 : &s.state_23;
    state = level ? 1 : 0;
    if (state == *stored) return;
    if (monitor == WAL_MODEM_MONITOR_25) WLAN_MSG(MSG_LEGACY_HIGH, "modem indication: monitor 25 state %u", state);
  } else if (monitor == WAL_MODEM_MONITOR_FLOW) {
    // Monitor 1: flow on above, off at or below the thresholds.
    stored = &s.state_1;
    if (level > WAL_MODEM_FLOW_ON_ABOVE)
      state = 1;
    else if (level <= WAL_MODEM_FLOW_OFF_AT_MOST)
      state = 0;
    else
      return;
    if (state == *stored) return;
  } else {
    // Keep the new state.
    return;
  }
  *stored = state;
  // Deliver the modem event.
  deliver_modem_event(monitor, state);
}
