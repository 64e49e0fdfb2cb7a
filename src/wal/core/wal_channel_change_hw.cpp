// The channel change of one MAC.
//
// wal_channel_change runs synchronously on its caller's thread. It holds the
// MAC awake (transient state 28 and a power request), clears the receive
// filter, stops transmission and reception through the data path and picks
// one of three ways to re-tune:
//   - a full MAC reset (whalReset) when the caller forces it (reason 0x18)
//     or when stopping the traffic failed (reason 0x12);
//   - otherwise a fast channel switch that re-programs the PHY and the MAC
//     timing in place; it still falls back to a reset when the MAC was never
//     reset (reason 1) or the hardware queues do not drain (reason 2);
//   - or, for a chain-mask update on the current channel (flags bit 1), a
//     re-programming of the PHY's chains only.
// Pdev event 0x100 goes out before the hardware is touched and 0x8000 after
// any reset. The change then records the channel, updates board-data values
// and coexistence, restarts reception before transmission (or after the
// calibration pass when a calibration is due) and drops its holds.
//
// The channel must have passed wal_channel_change_check: the host's
// set-channel command is checked before it gets here, so a bad phy mode or
// an unsupported frequency from the host never reaches the asserts below.
#include "wal/core/wal_channel_change.h"

#include <string.h>

#include "coex/wal/wal_coex_api.h"
#include "coex/whal/whal_coex.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_rfa.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_timer.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "rfa/rfa_api.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/wal_soc_dp.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/rx/wal_rx_msdu.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "whal/whal_main.h"
#include "whal/whal_recv.h"
#include "os/whal_reg.h"
#include "whal/whal_reset.h"
#include "whal/whal_xmit.h"
#include "wlan/power/wal/wal_pm_req.h"

CMNOS_ASSERT_FILE("wal_channel_change_hw");

namespace {
enum : uint32_t {
  CHAN_TRANSIENT = 28,              // platform transient state of a channel change
  PM_BEGIN = 2, PM_END = 1, PM_REQUESTER = 4,
  DATAPATH_REASON = 2,              // requester of the abort, suspend and resume
  TRACE_BEGIN = 0x89898001,
  TRACE_CAL = 0x89a18002,
  LOG_MODULE = 18,
  LOG_ID_TRACE = 48,
  LOG_ID_START = 0x3460,
  LOG_ID_DONE = 0x3461,
  RX_SUSPENDED = 1, RX_ALREADY_IDLE = 2,
  CENTRE2_SHIFT_MHZ = 40,
  FAST_SWITCH_PARAMS = 0x10000,     // the fast switch's reset parameters start here
  ABORT_WAIT_US = 1000,
  CHAIN_PROG_PARAMS = 0x80000,
  PHY_TPC_REG = 0x4528,
  PHY_FORCE_CLPC_BIT = 19,
  // Pdev packet-info records: events and lengths.
  PKT_EV_CHANGE = 3, PKT_CHANGE_BYTES = 60,
  PKT_EV_CHAINS = 27, PKT_CHAINS_BYTES = 8,
  // Coexistence frequency-range registers (window offsets) by mode class.
  COEX_RANGE_20 = 0x260158, COEX_RANGE_40 = 0x26015c, COEX_RANGE_80 = 0x260160,
  COEX_EDGE_MASK = 0xfff,
  COEX_BAND_2G_MAX_MHZ = 2999,      // at most: the coexistence side counts it as 2.4 GHz
  COEX_BAND_5G_MIN_MHZ = 4901,      // from: a move to 5 GHz
  COEX_BAND_CODE_2G = 7, COEX_BAND_CODE_5G = 6, COEX_BAND_CODE_5G_DORVANA = 14,
  COEX_MODE_MAX = 1,
};
// The packet-info record of a change (60 bytes).
struct pkt_change_rec {
  wal_channel old_chan;
  uint32_t zero;
  uint8_t new_chan16[16];
  uint16_t flags;
  uint8_t reserved[2];
  uint32_t txq_status[4];
};
static_assert(sizeof(pkt_change_rec) == PKT_CHANGE_BYTES, "the change record is 60 bytes");
struct pkt_chains_rec {
  uint32_t mac_id;
  uint16_t tx_chainmask;
  uint16_t rx_chainmask;
};
static_assert(sizeof(pkt_chains_rec) == PKT_CHAINS_BYTES, "the chain record is 8 bytes");

constexpr bool mode_in(uint32_t mode, uint32_t mask) { return mode < 32 && (mask >> mode & 1); }

void trace_point(uint32_t code, uint32_t mac, uint32_t value) {
  const uint32_t word = mac << 16 | wal_event_trace_next();
  wlan_log_write(LOG_ID_TRACE, wlan_log_ctl(LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 3), code, word, value);
  WLAN_MSG(MSG_LEGACY_LOW, "%x %x %x", code, word, value);
}

const halphy_channel* as_phy_chan(const wal_channel* c) { return reinterpret_cast<const halphy_channel*>(c); }

// The fast channel switch (flags bit 1 clear); true when it fell back to a reset.
bool fast_switch(wal_pdev* pdev, const wal_channel* work) {
  whal_mac_ctx* mac = pdev->mac_ctx;
  halphy_phy_handle* phy = pdev->phy;
  const uint32_t id = mac->mac_id;
  whal_reset_shadow& shadow = g_whal_reset_shadow[id & 1];
  // Only reached with a checked channel: a refusal here is a broken invariant.
  if (!halphy_bdf_IsChannelSupported(work->mhz, phy->phy_id)) {
    WLAN_MSG(MSG_LEGACY_FATAL, "FATAL ERROR. Frequency is not supported");
    // The crash report names the MAC's channel switch, whose first step this is.
    cmnos_assert(cmnos_assert_file_, "whalChannelSwitch", __LINE__);
  }
  // Count the switch; a MAC never reset gets a full reset.
  ++shadow.chan_switch_counts[0];
  if (shadow.reset_count == 0) {
    whalReset(mac, work, pdev->chan_reset_opt, 2, WAL_CHAN_RESET_NEVER_RESET);
    return true;
  }
  // The reset preparation brings the PHY's channel record up to date.
  // The preparation reports whether the channel is a home (link) channel.
  uint32_t params = FAST_SWITCH_PARAMS;
  uint32_t cal_flag = 0;
  halphy_lock_phy(id);
  halphy_reset_UpdateResetParms(phy, as_phy_chan(work), pdev->chan_reset_opt, 0, &params, &cal_flag);
  halphy_unlock_phy(id);
  // Abort transmission; when it does not drain, reset the MAC.
  if (whalAbortTx(mac, ABORT_WAIT_US) == 0) {
    ++shadow.chan_switch_counts[1];
    whalReset(mac, work, pdev->chan_reset_opt, 2, WAL_CHAN_RESET_TX_NOT_DRAINED);
    return true;
  }
  halphy_phy_state_t& ps = halphy_phy_state[id & 1];
  const halphy_channel* ch = &ps.cur_chan;
  // The initial values and the IFS timings of the channel.
  halphy_lock_phy(id);
  halphy_reset_ProgIniTables(phy, ch, params);
  halphy_unlock_phy(id);
  whalSetIfsTimings(mac, ch->phy_mode, ch->flags);
  halphy_lock_phy(id);
  halphy_reset_ProgChannelSettings(phy, ch, 2, params);
  halphy_unlock_phy(id);
  halphy_lock_phy(id);
  halphy_reset_device_SetChannel(phy, ch, params);
  halphy_unlock_phy(id);
  whalApplyChannelTxParams(mac, 2, ch, params);
  halphy_lock_phy(id);
  halphy_ani_device_AniReset(phy, 2, ch, params);
  halphy_unlock_phy(id);
  // Calibrate the channel under the PHY lock.
  halphy_lock_phy(id);
  halphy_reset_CalibrateChannel(phy, params, cal_flag);
  halphy_unlock_phy(id);
  // Slot time, baseband watchdog and transmit-power log.
  whalSetShortSlotTime(mac, 1);
  whalConfigBBWatchdog(mac, mode_in(ch->phy_mode, WAL_PHY_MODES_5G) ? 1 : 0, shadow.bbwd_enable);
  const uint32_t tpc = whal_rd(mac->phy_regs + PHY_TPC_REG);
  WLAN_MSG(MSG_LEGACY_HIGH, "whalChannelSwitch: force_clpc_disable %d TPC_18 0x%x", tpc >> PHY_FORCE_CLPC_BIT & 1,
           tpc);
  halphy_rfa_fem_ctrl_device_LogAntSwitchMode();
  return false;
}

// The chain re-programming on the current channel (flags bit 1), all under the PHY lock.
void chains_reprogram(wal_pdev* pdev, const wal_channel_change_req* req, const wal_channel* work) {
  halphy_phy_handle* phy = pdev->phy;
  const uint32_t id = pdev->mac_ctx->mac_id;
  const bool reset_opt = work->flags & WAL_CHAN_F_RESET_OPT;
  halphy_lock_phy(id);
  WLAN_MSG(MSG_LEGACY_HIGH, "chain reprogram: tx mask 0x%x rx mask 0x%x", req->tx_chainmask, req->rx_chainmask);
  halphy_reset_device_SetPhyActive(phy->phy_regs, 0);
  halphy_phy_state_t& ps = halphy_phy_state[id & 1];
  ps.chainmask_changed = 1;
  // A zero mask would leave the PHY without chains: the PHY keeps its masks.
  if (req->tx_chainmask && req->rx_chainmask) {
    ps.tx_chainmask = req->tx_chainmask;
    ps.rx_chainmask = req->rx_chainmask;
  } else {
    WLAN_MSG(MSG_LEGACY_ERROR, "chain reprogram: zero mask (tx 0x%x rx 0x%x) refused, PHY keeps tx 0x%x", req->tx_chainmask,
             req->rx_chainmask, ps.tx_chainmask);
  }
  halphy_reset_ProgChannelSettings(phy, as_phy_chan(work), 2, CHAIN_PROG_PARAMS);
  WLAN_MSG(MSG_LEGACY_HIGH, "chain reprogram: centre 1 %u MHz", work->band_center_freq1);
  halphy_rfa_SetChannel(as_phy_chan(work), halphy_reset_GetTxChainMaskCap(phy),
                        halphy_reset_GetPrimaryChanIdx(as_phy_chan(work)), reset_opt ? 1 : 0);
  if (!reset_opt) halphy_reset_device_ProgChainRxCfg(phy, req->rx_chainmask, 0);
  halphy_reset_device_ProgramNfCcaThreshold(phy);
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(phy->phy_id, &tx, &rx);
  for (uint32_t chain = 0; chain < 2; ++chain) {
    if ((tx | rx) >> chain & 1) continue;
    halphy_rfa_config_Op10(1u << chain);
    WLAN_MSG(MSG_LEGACY_HIGH, "chain reprogram: chain %u off (tx 0x%x rx 0x%x)", chain, tx, rx);
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "chain reprogram: reset option %u", reset_opt ? 1u : 0u);
  halphy_reset_GetChainMasks(phy->phy_id, &tx, &rx);
  WLAN_MSG(MSG_LEGACY_HIGH, "chain reprogram: effective tx 0x%x rx 0x%x", tx, rx);
  halphy_reset_device_SetPhyActive(phy->phy_regs, 1);
  halphy_bdf_ApplyRegOverrides(phy, 0, as_phy_chan(work));
  halphy_bdf_ApplyRegOverrides(phy, 1, as_phy_chan(work));
  WLAN_MSG(MSG_LEGACY_HIGH, "chain reprogram: done");
  halphy_unlock_phy(id);
}

// Step 10: the request's chain masks and chain settings.
void apply_chains(wal_pdev* pdev, const wal_channel_change_req* req) {
  if (wal_soc_pkt_info_is_enabled(WAL_PKT_INFO_TYPE_CHAN)) {
    const pkt_chains_rec r = {pdev->pdev_id, req->tx_chainmask, req->rx_chainmask};
    wal_soc_pkt_info_record_copy(WAL_PKT_INFO_REC_PDEV, &r, sizeof r, 0, PKT_EV_CHAINS, pdev->pdev_id);
  }
  halphy_phy_state_t& ps = halphy_phy_state[pdev->mac_ctx->mac_id & 1];
  // A zero mask would leave the PHY without chains: the PHY keeps its masks.
  if (req->tx_chainmask && req->rx_chainmask) {
    ps.tx_chainmask = req->tx_chainmask;
    ps.rx_chainmask = req->rx_chainmask;
  } else {
    WLAN_MSG(MSG_LEGACY_ERROR, "chain update: zero mask (tx 0x%x rx 0x%x) refused, PHY keeps tx 0x%x", req->tx_chainmask,
             req->rx_chainmask, ps.tx_chainmask);
  }
  ps.chainmask_changed = 1;
  if (req->tpc_chain_value) {
    const uint16_t v = (uint16_t)req->tpc_chain_value;
    whal_tx_state* ts = whal_tx_state_of(pdev->mac_ctx);
    // Preamble class 0, 1, 2, 3 and the one-or-two-chain choice, kept as it is.
    const uint16_t class0 = req->tpc_chain_override[1] ? req->tpc_chain_override[1] : v;
    const uint16_t class1 = req->tpc_chain_override[0] ? req->tpc_chain_override[0] : v;
    const uint16_t policy[5] = {class0, class1, v, v, ts->tpc_chain_cfg[4]};
    whalSetTxPowerTable(pdev->mac_ctx, policy, 0, 10, 1);
    memcpy(ts->tpc_chain_cfg, policy, sizeof policy);
  }
  pdev->chain_cfg[0] = req->chain_cfg[0];
  pdev->chain_cfg[1] = req->chain_cfg[1];
}

// Writes one half (bits 0-11 or 16-27) of a coexistence range register.
void coex_range_half(uint32_t reg, uint32_t shift, uint32_t mhz) {
  whal_rmw(wlan_hwio_base + reg, COEX_EDGE_MASK << shift, (mhz & COEX_EDGE_MASK) << shift);
}

// Step 17: coexistence.
void coex_update(wal_pdev* pdev, const wal_channel* chan, uint32_t tpc_chain_value) {
  wal_coex_main_ctx* cx = wal_coex_ctxt;
  wal_coex_sched_ctx* sc = wal_coex_sched_ctxt;
  if (!cx || !sc) return;
  const uint32_t mac = pdev->pdev_id & 1;
  sc->mac[mac] = {pdev, WAL_COEX_SCHED_CODE_CHAN};
  const uint32_t f = chan->mhz, mode = chan->phy_mode;
  if (f <= COEX_BAND_2G_MAX_MHZ) {
    uint32_t reg = 0, lo = 0, hi = 0;
    if (mode_in(mode, WAL_PHY_MODES_20)) {
      reg = COEX_RANGE_20, lo = f - 10, hi = f + 10;
    } else if (mode_in(mode, WAL_PHY_MODES_40)) {
      reg = COEX_RANGE_40, lo = f - 30, hi = f + 10;
    } else if (mode_in(mode, WAL_PHY_MODES_80)) {
      reg = COEX_RANGE_80, lo = f - 40, hi = f + 40;
    }
    if (reg) {
      coex_range_half(reg, 0, lo);
      coex_range_half(reg, 16, hi);
    }
  }
  cx->cur_freq[mac] = (uint16_t)f;
  if (mac != 0 || cx->mode > COEX_MODE_MAX) return;
  uint32_t band;
  if (cx->band_state[0] == WAL_COEX_BAND_5G && f <= COEX_BAND_2G_MAX_MHZ) {
    band = WAL_COEX_BAND_2G;
  } else if (cx->band_state[0] == WAL_COEX_BAND_2G && f >= COEX_BAND_5G_MIN_MHZ) {
    band = WAL_COEX_BAND_5G;
  } else {
    return;
  }
  wal_coex_mac_state_notify(WAL_COEX_MAC_STATE_KIND, 1, mac);
  cx->band_state[0] = (uint8_t)band;
  cx->band_state[1] = WAL_COEX_BAND_NONE;
  const uint32_t code = band == WAL_COEX_BAND_2G ? COEX_BAND_CODE_2G
                        : whal_coex_rf_chip_is_dorvana() ? COEX_BAND_CODE_5G_DORVANA
                                                         : COEX_BAND_CODE_5G;
  wal_coex_update_tx_alt_params(pdev, tpc_chain_value & 0xff);
  whal_coex_set_mac_states(band, WAL_COEX_BAND_NONE);
  whal_coex_band_apply(code, 0, 2);
  wal_coex_mac_state_notify(WAL_COEX_MAC_STATE_KIND, 0, mac);
  wal_mwscoex_event_notify(WAL_MWSCOEX_EV_CHAN_CHANGE, 0);
  if (sc->timer) {
    cmnos_timer_disarm(sc->timer);
    wal_coex_timer_arm(sc->timer);
  }
}

void rx_restart(wal_pdev* pdev, uint32_t saved_filter) {
  rx_resume(pdev, DATAPATH_REASON, 0);
  whalSetRxFilter(pdev->mac_ctx, saved_filter);
  wal_pdev_spectral_sync(pdev);
}
}  // namespace

uint32_t wal_channel_change_check(const wal_pdev* pdev, const wal_channel* c) {
  if (!pdev || !c) return WAL_STATUS_BAD_ARG;
  if (c->phy_mode > WAL_PHY_MODE_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "channel change: %u MHz phy mode %u unknown, refused", c->mhz, c->phy_mode);
    return WAL_STATUS_BAD_ARG;
  }
  if (c->phy_mode == WAL_PHY_MODE_DUAL_SEG && (!c->band_center_freq1 || !c->band_center_freq2)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "channel change: %u MHz phy mode 15 without both centres (%u, %u), refused", c->mhz,
             c->band_center_freq1, c->band_center_freq2);
    return WAL_STATUS_BAD_ARG;
  }
  // The two-centre modes tune segment 1 around the primary: a primary that is
  // not one of segment 1's four 20 MHz channels contradicts the segments.
  if ((WAL_PHY_MODES_TWO_CENTRES >> c->phy_mode & 1) && c->band_center_freq1) {
    const int32_t d = (int32_t)c->mhz - (int32_t)c->band_center_freq1;
    if (d != -30 && d != -10 && d != 10 && d != 30) {
      WLAN_MSG(MSG_LEGACY_ERROR, "channel change: primary %u MHz outside segment 1 (%u MHz) in phy mode %u, refused",
               c->mhz, c->band_center_freq1, c->phy_mode);
      return WAL_STATUS_BAD_ARG;
    }
  }
  const uint32_t phy_id = pdev->phy ? pdev->phy->phy_id : pdev->pdev_id;
  if (!halphy_bdf_IsChannelSupported(c->mhz, phy_id)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "channel change: %u MHz not supported by PHY %u, refused", c->mhz, phy_id);
    return WAL_STATUS_BAD_ARG;
  }
  return WAL_STATUS_OK;
}

uint32_t wal_channel_change_get_cal_time(const wal_channel* chan) {
  uint32_t value = 0;
  combCalReqTimeToCal(chan, &value);
  return value;
}

uint32_t wal_channel_change(wal_pdev* pdev, const wal_channel_change_req* req, uint16_t flags) {
  A_ASSERT(pdev && req && req->channel);
  const uint32_t mac = pdev->pdev_id;
  whal_mac_ctx* mc = pdev->mac_ctx;
  const wal_channel* new_chan = req->channel;
  // Keep the pdev awake and trace the start.
  wal_channel work = *new_chan;
  platform_transient_state_req_if(CHAN_TRANSIENT, 1, mac);
  wal_pm_request(pdev, PM_BEGIN, PM_REQUESTER, "wal_channel_change", __LINE__, 1);
  trace_point(TRACE_BEGIN, mac, work.mhz);
  // The second segment's centre moves 40 MHz away from the primary.
  if (work.phy_mode == WAL_PHY_MODE_DUAL_SEG) {
    A_ASSERT(work.band_center_freq1 && work.band_center_freq2);
    work.band_center_freq2 = (uint16_t)(work.mhz > work.band_center_freq2 ? work.band_center_freq2 - CENTRE2_SHIFT_MHZ
                                                                          : work.band_center_freq2 + CENTRE2_SHIFT_MHZ);
  }
  // Record the channel change in the packet info.
  if (wal_soc_pkt_info_is_enabled(WAL_PKT_INFO_TYPE_CHAN)) {
    pkt_change_rec r{};
    r.old_chan = pdev->cur_chan;
    memcpy(r.new_chan16, &work, sizeof r.new_chan16);
    r.flags = flags;
    tx_send_get_queue_status_words(pdev, r.txq_status);
    wal_soc_pkt_info_record_copy(WAL_PKT_INFO_REC_PDEV, &r, sizeof r, 0, PKT_EV_CHANGE, mac);
  }
  // Update the MAC's wide-mode packet-info record under its lock.
  if (pdev->soc) {
    cmnos_rmutex_lock(&pdev->soc->pktinfo_lock);
    wal_pkt_info_wide_mode* w = wal_soc_pkt_info_wide_mode(mac);
    if (mode_in(work.phy_mode, WAL_PHY_MODES_WIDE)) {
      w->flag = 0;
    } else if (mode_in(pdev->cur_chan.phy_mode, WAL_PHY_MODES_WIDE)) {
      w->flag = 1;
      w->saved_mode = pdev->cur_chan.phy_mode;
    }
    cmnos_rmutex_unlock(&pdev->soc->pktinfo_lock);
  }
  // Close the receive filter, abort transmission, suspend reception.
  const uint32_t saved_filter = g_whal_rx_cfg_shadow[mc->mac_id & 1].rx_filter_mask;
  whalSetRxFilter(mc, 0);
  const uint32_t aborted = tx_send_abort_tx(pdev, DATAPATH_REASON);
  const uint32_t suspended = rx_suspend(pdev, DATAPATH_REASON, 0);
  // The reset reason: forced, or abort or receive stop failed.
  uint32_t reason = 0;
  if (flags & WAL_CHAN_CHANGE_F_FULL_RESET)
    reason = WAL_CHAN_RESET_FORCED;
  else if (!aborted || (suspended != RX_SUSPENDED && suspended != RX_ALREADY_IDLE))
    reason = WAL_CHAN_RESET_STOP_FAILED;
  // Apply the new chain masks.
  if (req->chain_update) apply_chains(pdev, req);
  // Reset the MAC onto the new channel.
  if (reason) {
    wlan_log_write(LOG_ID_START, wlan_log_ctl(LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 5), work.mhz, mac, work.phy_mode,
                   flags, suspended << 16 | aborted);
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_channel_change: reset to %u MHz mac %u mode %u", work.mhz, mac, work.phy_mode);
  } else {
    wlan_log_write(LOG_ID_START, wlan_log_ctl(LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 4), work.mhz, mac, work.phy_mode,
                   flags);
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_channel_change: switch to %u MHz mac %u mode %u", work.mhz, mac, work.phy_mode);
  }
  // Tell the pdev's listeners the old and the new channel.
  wal_pdev_event ev{};
  const wal_chan_change_event payload = {wal_chan_change_event_word(pdev->cur_chan),
                                         wal_chan_change_event_word(*new_chan)};
  memcpy(ev.data, &payload, sizeof payload);
  zn_wal_phy_dev_deliver_event(pdev, &ev, WAL_PDEV_EVT_CHAN_CHANGE);
  // The reset option, and the reset when one is needed.
  pdev->chan_reset_opt = (work.flags & WAL_CHAN_F_RESET_OPT) ? 2 : 0;
  bool reset_ran = false;
  if (reason) {
    whalReset(mc, &work, pdev->chan_reset_opt, 2, reason);
    reset_ran = true;
  } else if (flags & WAL_CHAN_CHANGE_F_CHAINS_ONLY) {
    chains_reprogram(pdev, req, &work);
  } else {
    reset_ran = fast_switch(pdev, &work);
  }
  // The pdev's new channel and its board values.
  pdev->cur_chan = *new_chan;
  pdev->band_bdf_flag = (uint8_t)halphyGtxIsEnable(new_chan->mhz <= COEX_BAND_2G_MAX_MHZ ? 1 : 0, 0);
  if (mode_in(new_chan->phy_mode, WAL_PHY_MODES_TWO_CENTRES)) pdev->dual_seg_chan = 1;
  pdev->chain_bdf_value = halphy_bdf_CallOp59(pdev->phy);
  // Coexistence update and the calibration due time.
  coex_update(pdev, new_chan, req->tpc_chain_value);
  // Restart reception unless a calibration is due, and resume transmission.
  uint32_t due = 0;
  combCalReqTimeToCal(new_chan, &due);
  if (!due) rx_restart(pdev, saved_filter);
  const uint32_t resumed = tx_send_resume_tx(pdev, 1, DATAPATH_REASON);
  // A reset ran: deliver the reset-done event.
  if (reset_ran) {
    wal_pdev_event done{};
    zn_wal_phy_dev_deliver_event(pdev, &done, WAL_PDEV_EVT_RESET_DONE);
  }
  // Log the MIB cycle counters at completion.
  uint32_t cyc[WHAL_RX_MIB_WORDS] = {};
  whalGetMibCycleCounts(mc, cyc);
  WLAN_PRINTF(MSG_LEGACY_HIGH,
              "CHANNEL_CHANGE_COMPLETE: mhz:%d mac_id:%d rx_clear_count:0x%x cycle_cnt:0x%xtx_frame_count:0x%x "
              "rx_frame_count:0x%x my_rx_frame_count:0x%x",
              new_chan->mhz, mac, cyc[2], cyc[3], cyc[0], cyc[1], cyc[4]);
  wlan_log_write(LOG_ID_DONE, wlan_log_ctl(LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 6), new_chan->mhz, mac,
                 new_chan->flags, flags, resumed, due != 0);
  // A calibration pass in the cold-boot context.
  if (!(flags & WAL_CHAN_CHANGE_F_CHAINS_ONLY) && resumed && (new_chan->flags & WAL_CHAN_F_CAL_PASS)) {
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_channel_change: calibration pass on %u MHz", new_chan->mhz);
    trace_point(TRACE_CAL, mac, new_chan->mhz);
    halphy_cal_calling_context = HALPHY_CAL_CTX_COLD_BOOT;
    halphy_cal_sm_Run(pdev->phy, HALPHY_CAL_CTX_COLD_BOOT);
    halphy_cal_calling_context = HALPHY_CAL_CTX_IDLE;
  }
  // Restart reception after the calibration, burst TXOP, let the pdev sleep.
  if (due) rx_restart(pdev, saved_filter);
  tx_send_adj_burst_txop(pdev, WAL_TX_BURST_TXOP_DEFAULT);
  wal_pm_request(pdev, PM_END, PM_REQUESTER, "wal_channel_change", __LINE__, 1);
  platform_transient_state_req_if(CHAN_TRANSIENT, 0, mac);
  // Whether a reset ran.
  return reset_ran ? 1 : 0;
}
