// The virtual-channel arbiter: merges the links of one virtual channel
// (their channel records, leave times, latencies, chain limits and
// CTS-to-self wishes) into the virtual channel's parameters and applies
// what changed: the PHY's link-channel table, the transmit power limit,
// the latency with the two-home-channel quota split it asks for, and the
// per-link chain masks. Stateless: every run recomputes from the links.
// The DBS manager's list of hardware-mode change handlers (the scan
// manager's scan-policy handler) is kept here too.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_chmgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "resmgr/resmgr_ocm.h"
#include "resmgr/virtual_channel.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wal/core/zn_wal_phy_dev_chainmask.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"

CMNOS_ASSERT_FILE("virtual_channel_arbiter");

namespace {

constexpr uint32_t PHY_MODES = 16;
constexpr uint8_t NO_MERGED_MODE = 16;
constexpr uint32_t NOT_HOME_WIDE_MODE = 10;
constexpr uint32_t DEFAULT_LATENCY_US = 102400;
constexpr uint32_t MIN_SPLIT_LATENCY_US = 25600;
constexpr uint32_t TU_US = 1024;
constexpr uint32_t LATENCY_MODULE = 7;
constexpr uint32_t EVEN_QUOTA = 50;
constexpr uint8_t NO_CHAIN_LIMIT = 0xff;
constexpr uint16_t CHAN_F_POWER_MERGE = 1u << 3;
constexpr uint8_t VDEV_SUBTYPE_GO = 3;
constexpr uint32_t SMPS_NOTIFY_RECORDED = 1;

// Verdicts: -1 the links cannot share the channel, 0 the merged record
// stays, 1 the next link's record replaces it. Row: the merged record's
// mode; column: the next link's.
constexpr int8_t kVerdict[PHY_MODES][PHY_MODES] = {
    {0, -1, -1, -1, 1, -1, 1, -1, 1, 1, 1, -1, -1, -1, 1, 1},
    {-1, 0, 0, 0, -1, 1, -1, 1, -1, -1, -1, 1, 1, 1, -1, -1},
    {-1, 1, 0, 1, -1, 1, -1, 1, -1, -1, -1, 1, 1, 1, -1, -1},
    {-1, 1, 0, 0, -1, 1, -1, 1, -1, -1, -1, 1, 1, 1, -1, -1},
    {0, -1, -1, -1, 0, -1, 1, -1, 1, 1, 1, -1, -1, -1, 1, 1},
    {-1, 0, 0, 0, -1, 0, -1, 1, -1, -1, -1, 1, 1, 1, -1, -1},
    {0, -1, -1, -1, 0, -1, 0, -1, 0, 1, 1, -1, -1, -1, 1, 1},
    {-1, 0, 0, 0, -1, 0, -1, 0, -1, -1, -1, 0, 1, 1, -1, -1},
    {0, -1, -1, -1, 0, -1, 1, -1, 0, 1, 1, -1, -1, -1, 1, 1},
    {0, -1, -1, -1, 0, -1, 0, -1, 0, 0, 1, -1, -1, -1, 1, 1},
    {0, -1, -1, -1, 0, -1, 0, -1, 0, 0, 0, -1, -1, -1, 1, 1},
    {-1, 0, 0, 0, -1, 0, -1, 1, -1, -1, -1, 0, 1, 1, -1, -1},
    {-1, 0, 0, 0, -1, 0, -1, 0, -1, -1, -1, 0, 0, 1, -1, -1},
    {-1, 0, 0, 0, -1, 0, -1, 0, -1, -1, -1, 0, 0, 0, -1, -1},
    {0, -1, -1, -1, 0, -1, 0, -1, 0, 0, 0, -1, -1, -1, 0, 0},
    {0, -1, -1, -1, 0, -1, 0, -1, 0, 0, 0, -1, -1, -1, 0, 0},
};
// The merged mode of a pair (16: none).
uint8_t merged_mode(uint32_t row, uint32_t col) {
  if ((row == 6 && col == 8) || (row == 8 && col == 6)) return 9;
  if ((row == 7 && col == 11) || (row == 11 && col == 7)) return 12;
  return NO_MERGED_MODE;
}

[[noreturn]] void arbiter_fatal(uint32_t line) {
  cmnos_assert("virtual_channel_arbiter", "wlan_virtual_chan_arbitrate_chan_params", line);
}

uint32_t phy_chan_of(const resmgr_chan_rec& r) { return r.band_center ? r.band_center : r.chan; }

// The per-link masks for a chain limit: none (0xff) for limit 0, else the
// committed masks of the channel's band kept to that many chains.
void chain_limit_masks(resmgr_ctxt* rm, const wlan_virtual_chan* vc, uint8_t limit, uint8_t* rx, uint8_t* tx) {
  *rx = *tx = NO_CHAIN_LIMIT;
  if (!limit || limit == NO_CHAIN_LIMIT) return;
  uint16_t r = 0, t = 0;
  if (!resmgr_chmgr_get_chan_params(resmgr_get_chmgr(rm), vc->chan.chan >= RESMGR_LOW_BAND_MAX_MHZ ? 1 : 0, &r, &t))
    return;
  *rx = resmgr_chmgr_limit_chains((uint8_t)r, limit, 0);
  *tx = resmgr_chmgr_limit_chains((uint8_t)t, limit, 0);
}

// The beacon interval (us) of an active group owner (vdev subtype 3) on the MAC; 0 none.
uint32_t go_beacon_interval_us(const resmgr_ctxt* rm, uint32_t mac_id) {
  const wlan_dev* d = rm ? rm->dev : nullptr;
  for (uint32_t i = 0; d && i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    const wlan_vdev* v = d->vdevs[i];
    if (!v || !wlan_vdev_in_use(v) || v->mac_id != mac_id || v->subtype != VDEV_SUBTYPE_GO || !v->chan ||
        !(v->state_flags & WLAN_VDEV_ST_STARTED))
      continue;
    return (uint32_t)v->chan->bintval * TU_US;
  }
  return 0;
}

// A MAC with two home channels splits its air time by the smaller latency:
// the other channel gets that latency's share of the group owner's beacon
// interval (at least 25.6 ms of it), and the dynamic scheduler runs only
// while neither channel asks for a latency.
void handle_latency_requirements(resmgr_vcm_instance* inst) {
  resmgr_ctxt* rm = inst->resmgr;
  if (!resmgr_get_mac_instance(rm, inst->mac, RESMGR_INST_DYN_SCH) ||
      !resmgr_get_mac_instance(rm, inst->mac, RESMGR_INST_VCM))
    cmnos_assert("virtual_channel_arbiter", "resmgr_dyn_sch_handle_latency_requirements", __LINE__);
  const wlan_virtual_chan* homes[RESMGR_MAX_HOME_CHANS] = {};
  uint32_t n = 0;
  for (const wlan_virtual_chan* v = inst->vc_head; v; v = v->next) {
    if (!(v->flags & WLAN_VC_F_HOME)) continue;
    if (n == RESMGR_MAX_HOME_CHANS)
      cmnos_assert("virtual_channel_arbiter", "wlan_virtual_chan_get_vc_latency_on_home_chans", __LINE__);
    homes[n++] = v;
  }
  if (n != RESMGR_MAX_HOME_CHANS) return;
  const uint32_t lo = homes[1]->latency < homes[0]->latency ? 1 : 0;
  const uint32_t lat = homes[lo]->latency < DEFAULT_LATENCY_US ? homes[lo]->latency : DEFAULT_LATENCY_US;
  const uint32_t bi = go_beacon_interval_us(rm, inst->mac_id);
  uint32_t q_lo = EVEN_QUOTA, q_other = EVEN_QUOTA;
  if (bi && bi / 2 > lat) {
    const uint32_t l2 = lat > MIN_SPLIT_LATENCY_US ? lat : MIN_SPLIT_LATENCY_US;
    q_other = l2 * 100 / bi;
    q_lo = 100 - q_other;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "vc arbiter: latency %u on %u, beacon interval %u", lat, homes[lo]->chan.chan, bi);
  WLAN_MSG(MSG_LEGACY_HIGH, "vc arbiter: quotas %u/%u", q_lo, q_other);
  resmgr_dyn_sch_en_dis(rm, inst->mac, RESMGR_DYN_SCH_BY_MODULE, lat == DEFAULT_LATENCY_US, LATENCY_MODULE);
  const resmgr_ch_param p[RESMGR_MAX_HOME_CHANS] = {{homes[lo]->chan.chan, q_lo}, {homes[1 - lo]->chan.chan, q_other}};
  resmgr_set_ch_param(rm, inst->mac, p, RESMGR_CH_PARAM_QUOTA, RESMGR_MAX_HOME_CHANS);
}

}  // namespace

bool wlan_virtual_chan_phy_modes_merge(uint32_t a, uint32_t b) {
  return a < PHY_MODES && b < PHY_MODES && kVerdict[a][b] >= 0 && kVerdict[b][a] >= 0;
}

void wlan_virtual_chan_arbitrate_chan_params(resmgr_vcm_instance* inst, wlan_virtual_chan* vc, uint32_t reason) {
  if (!inst || !vc) return;
  // 1. Reset.
  vc->flags &= (uint16_t)~WLAN_VC_F_LONG_PROT;
  vc->leave_time = 0;
  vc->latency_req = 0;
  uint8_t limit = NO_CHAIN_LIMIT;
  bool merged = false;
  resmgr_chan_rec m = {};
  uint8_t power = 0;
  const bool home = vc->flags & WLAN_VC_F_HOME;
  // 2. Merge every link.
  for (resmgr_link* l = vc->link_head; l; l = l->next) {
    if (l->chan && l->chan->chan != RESMGR_CHAN_NONE) {
      resmgr_chan_rec r = *l->chan;
      if (home && (r.phy_mode == RESMGR_PHY_MODE_WIDE_A || r.phy_mode == RESMGR_PHY_MODE_WIDE_B)) {
        vc->id_link = l;
        if (l->flags & RESMGR_LINK_F_NOT_HOME) {
          r.phy_mode = NOT_HOME_WIDE_MODE;
          r.link_chan_num = 0;
        }
      }
      if (!merged) {
        m = r;
        power = r.tx_power;
        merged = true;
      } else {
        if (r.chan != m.chan) arbiter_fatal(__LINE__);
        if (m.phy_mode >= PHY_MODES || r.phy_mode >= PHY_MODES) arbiter_fatal(__LINE__);
        const int8_t verdict = kVerdict[m.phy_mode][r.phy_mode];
        const uint8_t mode = merged_mode(m.phy_mode, r.phy_mode);
        if (verdict < 0) {
          // Modes of two bands on one channel: the host's channel list can
          // give a channel a mode of the other band. The link's mode is not
          // merged (the channel keeps the modes merged so far) instead of
          // stopping the firmware.
          WLAN_MSG(MSG_LEGACY_ERROR, "vc arbiter: PHY mode %u of a link on %u MHz does not go with mode %u, not merged",
                   r.phy_mode, r.chan, m.phy_mode);
        } else {
          if (verdict == 1) {
            m = r;
            power = r.tx_power;
          }
          if (mode != NO_MERGED_MODE) m.phy_mode = mode;
          if (r.tx_power < power) power = r.tx_power;
          if (r.chan_flags & CHAN_F_POWER_MERGE) {
            m.tx_power = power;
            m.chan_flags |= CHAN_F_POWER_MERGE;
          }
        }
      }
    }
    if (l->flags & RESMGR_LINK_F_CTS2S) vc->flags |= WLAN_VC_F_LONG_PROT;
    if (l->leave_time > vc->leave_time) vc->leave_time = l->leave_time;
    if (l->latency && (!vc->latency_req || l->latency < vc->latency_req)) vc->latency_req = l->latency;
    if (l->chain_limit && l->chain_limit < limit) limit = l->chain_limit;
    WLAN_MSG(MSG_LEGACY_LOW, "vc arbiter: link on %u mode %u latency %u leave %u", l->chan ? l->chan->chan : 0,
             l->chan ? l->chan->phy_mode : 0, l->latency, l->leave_time);
  }
  // 3. Chain limit and the per-link masks.
  vc->chain_limit = limit == NO_CHAIN_LIMIT ? 0 : limit;
  uint8_t link_rx, link_tx;
  chain_limit_masks(inst->resmgr, vc, vc->chain_limit, &link_rx, &link_tx);
  WLAN_MSG(MSG_LEGACY_MED, "vc arbiter: %u chain limit %u masks %#x/%#x", vc->chan.chan, vc->chain_limit, link_rx,
           link_tx);
  if (merged) {
    // 4. Channel parameters.
    if (m.phy_mode != vc->chan.phy_mode || m.band_center != vc->chan.band_center) {
      if ((vc->flags & WLAN_VC_F_HOME) && !(vc->flags & WLAN_VC_F_HOME_DEFERRED) &&
          m.band_center != vc->chan.band_center && inst->mac) {
        wal_pdev_phy_update_link_chan(inst->mac, phy_chan_of(vc->chan), 0);
        wal_pdev_phy_update_link_chan(inst->mac, phy_chan_of(m), 1);
      }
      vc->flags |= WLAN_VC_F_NEW;
    }
    // 5. Transmit power: the MAC's limit follows on its current channel
    // (another channel's limit is applied when the MAC switches to it).
    if (m.tx_power != vc->chan.tx_power && !(vc->flags & WLAN_VC_F_NEW) && inst->cur_vc == vc && inst->mac) {
      WLAN_MSG(MSG_LEGACY_HIGH, "vc arbiter: %u transmit power limit %u", m.chan, m.tx_power);
      wal_pdev_set_chan_tx_power_limit(inst->mac, m.tx_power);
    }
    // 6. The merged record.
    vc->chan = m;
  }
  WLAN_MSG(MSG_LEGACY_MED, "vc arbiter: %u arbitrated (reason %u)", vc->chan.chan, reason);
  resmgr_trace(RESMGR_TRACE_VC_ARBITRATED_PARAMS, inst->mac_id, vc->chan.chan);
  // 7. Latency.
  uint32_t lat = vc->latency_req;
  if (vc->latency_cfg && (!lat || vc->latency_cfg < lat)) lat = vc->latency_cfg;
  if (!lat) lat = DEFAULT_LATENCY_US;
  if (home && lat != vc->latency) {
    vc->latency = lat;
    WLAN_MSG(MSG_LEGACY_HIGH, "vc arbiter: %u latency %u", vc->chan.chan, lat);
    handle_latency_requirements(inst);
  } else if (!home) {
    vc->latency = lat;
  }
  // 8. Per-link chain masks.
  if (link_rx != vc->link_rx_mask || link_tx != vc->link_tx_mask) {
    vc->link_rx_mask = link_rx;
    vc->link_tx_mask = link_tx;
    const resmgr_chmgr_ctxt* chm = resmgr_get_chmgr(inst->resmgr);
    if (inst->cur_vc == vc && chm && !chm->state && inst->mac && vc->chm.rx && vc->chm.tx) {
      wal_chainmask_req r = {};
      r.rx_chainmask = (uint8_t)(vc->chm.rx & link_rx);
      r.tx_chainmask = (uint8_t)(vc->chm.tx & link_tx);
      r.band_word[0] = r.band_word[1] = r.tx_chainmask;
      r.chain_cfg[0] = (uint8_t)(vc->chain_bytes[0] & link_rx);
      r.chain_cfg[1] = (uint8_t)(vc->chain_bytes[1] & link_rx);
      r.tpc_chain_value = (uint8_t)(vc->chain_bytes[2] & link_tx);
      WLAN_MSG(MSG_LEGACY_HIGH, "vc arbiter: %u per-link masks %#x/%#x applied", vc->chan.chan, r.rx_chainmask,
               r.tx_chainmask);
      if (r.rx_chainmask && r.tx_chainmask) wal_pdev_apply_chmmgr_chainmasks(inst->mac, &r);
    } else {
      WLAN_MSG(MSG_LEGACY_MED, "vc arbiter: %u per-link masks %#x/%#x kept", vc->chan.chan, link_rx, link_tx);
    }
  }
  // 9. SMPS: the first link with attribute status decides the DTIM policy;
  // the handle records it (and every link hears of it) or re-evaluates.
  if (reason && vc->smps) {
    const resmgr_link* first = nullptr;
    for (const resmgr_link* l = vc->link_head; l && !first; l = l->next)
      if (l->flags2 & 1) first = l;
    if (first) {
      const uint32_t dtim = (first->flags & RESMGR_LINK_F_SMPS_DTIM) ? 1u : 0u;
      WLAN_MSG(MSG_LEGACY_MED, "vc arbiter: %u SMPS DTIM %u", vc->chan.chan, dtim);
      if (wlan_resmgr_smps_vc_dtim_policy(vc->smps, dtim)) wlan_virtual_chan_smps_notify_all(vc, SMPS_NOTIFY_RECORDED);
    } else {
      wlan_resmgr_smps_vc_reevaluate(vc->smps);
    }
  }
}

// ---- the DBS manager's hardware-mode change handlers -------------------------------------------

int resmgr_dbsmgr_register_hw_mode_change_notify_handler(resmgr_ctxt* rm, resmgr_dbsmgr_policy_fn handler, void* arg) {
  resmgr_dbsmgr_ctxt* mgr = rm ? static_cast<resmgr_dbsmgr_ctxt*>(rm->dbsmgr) : nullptr;
  if (!mgr || !handler) return RESMGR_DBS_E_BAD_ARG;
  if (resmgr_dbsmgr_find_hw_mode_change_notify_handler(mgr->policy_head, handler, arg)) return RESMGR_DBS_E_ALREADY;
  resmgr_dbsmgr_policy_node* n = mgr->policy_free;
  if (!n) {
    WLAN_MSG(MSG_LEGACY_ERROR, "dbsmgr: no node for a hardware-mode change handler");
    return RESMGR_DBS_E_NO_NODE;
  }
  mgr->policy_free = n->next;
  *n = {nullptr, handler, arg};
  resmgr_dbsmgr_policy_node** tail = &mgr->policy_head;
  while (*tail) tail = &(*tail)->next;
  *tail = n;
  // Every handler hears the allowed scan policies at once.
  const uint16_t rec[3] = {mgr->allowed_policies, 0, 0};
  mgr->last_notified = mgr->allowed_policies;
  for (resmgr_dbsmgr_policy_node* h = mgr->policy_head; h;) {
    resmgr_dbsmgr_policy_node* next = h->next;
    h->handler(h->arg, rec, h);
    h = next;
  }
  return RESMGR_DBS_OK;
}

resmgr_dbsmgr_policy_node* resmgr_dbsmgr_find_hw_mode_change_notify_handler(resmgr_dbsmgr_policy_node* head,
                                                                            resmgr_dbsmgr_policy_fn handler,
                                                                            void* arg) {
  for (resmgr_dbsmgr_policy_node* n = head; n; n = n->next)
    if (n->handler == handler && n->arg == arg) return n;
  return nullptr;
}
