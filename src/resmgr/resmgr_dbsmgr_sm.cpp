// DBSMGR_SM: the hardware-mode switch the DBS manager decided.
//
//   IDLE --request--> [WAIT_FOR_ASM: the shared 5 GHz antenna, dual modes]
//        --> [WAIT_FOR_P2P_GO_NOA_START: queued requests that wait for a NoA]
//        --> OCM_PAUSE: the off-channel schedulers quiesce
//        --> WAIT_FOR_CHMMGR: the chainmask manager prepares the new mode's masks
//        --> CUR_CHAN_PAUSE: every MAC's current channel pauses its users
//        --> the switch (or the channel-only change of queued requests) --> IDLE
// An abort on the way goes through ABORT_WAIT_FOR_CHMMGR or
// ABORT_CUR_CHAN_PAUSE to REVERSE_CHM, which hands the current mode's masks
// back to the chainmask manager before IDLE. IDLE's entry tells the
// resource manager's handlers, calls the waiting requesters and starts the
// next switch when the inputs changed meanwhile.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "resmgr/channel_mgr.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "resmgr/resmgr_ocm.h"
#include "resmgr/resmgr_ocs.h"
#include "resmgr/virtual_channel.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wal/core/zn_wal_soc_dev_mode.h"
#include "wal/datapath/ratectrl/wal_rc.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"

namespace {
constexpr uint16_t DBSMGR_SM_ID = 43;
// One more name than there are events, because kEventNames closes with an end marker.
constexpr uint32_t DBSMGR_SM_NODES = 8;
constexpr uint32_t EVENT_NAMES = DBSMGR_EVENTS + 1;  // ends with "EVENT_MAX"
constexpr uint32_t RC_CHAINMASK_SELECTOR = 3;
constexpr uint32_t RC_CHAINMASK_MAX = 3;
// Frequencies below this count as band 0 and the rest as band 1, so 2437 MHz gives 0 and 5180 MHz
// gives 1.
constexpr uint32_t LOW_BAND_MAX_MHZ = 3000;
// Stands for "no target chosen". It fails the test against the device's MAC count in migrate(), so
// nothing moves when the list call leaves the target alone.
constexpr uint32_t MIGRATE_NO_TARGET = 255;
// Indexed by state number in the trace, so the order must stay that of the rows in kStates.
constexpr const char* kStateNames[DBSMGR_STATES] = {
    "IDLE", "WAIT_FOR_P2P_GO_NOA_START", "OCM_PAUSE", "WAIT_FOR_CHMMGR", "ABORT_WAIT_FOR_CHMMGR",
    "CUR_CHAN_PAUSE", "ABORT_CUR_CHAN_PAUSE", "REVERSE_CHM", "WAIT_FOR_ASM"};
constexpr const char* kEventNames[EVENT_NAMES] = {
    "HW_MODE_CHANGE_REQUEST", "P2P_GO_NOA_START", "OCM_PAUSE_COMPLETE", "CHMMGR_PRE_HW_MODE_NOTIF",
    "CUR_CHAN_PAUSE_COMPLETE", "ABORT_HW_MODE_CHANGE", "ASM_GRANT", "EVENT_MAX"};

resmgr_dbsmgr_ctxt* of(void* ctx) { return static_cast<resmgr_dbsmgr_ctxt*>(ctx); }
// The log line comes before the transition because it reads the old state from the instance.
void next_state(resmgr_dbsmgr_ctxt* mgr, uint8_t st) {
  WLAN_MSG(MSG_LEGACY_MED, "DBSMGR_SM %u: state %u -> %u", sm_inst_number(mgr->sm_inst), sm_inst_current(mgr->sm_inst), st);
  sm_transition_to(mgr->sm, &mgr->sm_inst, mgr, st);
}
// Events raised inside this file take the same public entry as those from outside, so both are
// logged and put in the history.
void raise(resmgr_dbsmgr_ctxt* mgr, uint16_t ev) { resmgr_dbsmgr_sm_event(mgr, ev); }
void put16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
// Low byte first on any host: 0x12345678 is stored as 78 56 34 12. The inner put16 drops the upper
// half of its argument by the casts.
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}
// Null when there is no virtual channel manager or `m` is out of range, so callers test the result
// before they use it.
resmgr_vcm_instance* instance(resmgr_dbsmgr_ctxt* mgr, uint32_t m) {
  resmgr_ctxt* rm = mgr->resmgr;
  return rm->vcm && m < RESMGR_NUM_MACS ? rm->vcm->instance[m] : nullptr;
}
// Any MAC count other than 2 is treated as one MAC, including a count that was never set.
uint32_t macs_in_use(const resmgr_dbsmgr_ctxt* mgr) { return mgr->num_macs == 2 ? 2 : 1; }

// A channel record for the lower MAC from a virtual channel's record
// (`dbsmgr_get_chan_params`): the second centre only for the two-centre modes.
void dbsmgr_get_chan_params(const resmgr_chan_rec& r, wal_channel* c) {
  memset(c, 0, sizeof *c);
  c->mhz = r.chan;
  // A record without a centre frequency uses its primary frequency as the centre.
  c->band_center_freq1 = r.band_center ? r.band_center : r.chan;
  c->phy_mode = r.phy_mode;
  if (r.phy_mode == RESMGR_PHY_MODE_WIDE_A || r.phy_mode == RESMGR_PHY_MODE_WIDE_B) c->band_center_freq2 = r.link_chan_num;
  c->flags = r.chan_flags;
}
// The first home channel's record of MAC `m`, or none.
const wlan_virtual_chan* home_vc(resmgr_dbsmgr_ctxt* mgr, uint32_t m) {
  resmgr_vcm_instance* inst = instance(mgr, m);
  for (const wlan_virtual_chan* vc = inst ? inst->vc_head : nullptr; vc; vc = vc->next)
    if (vc->flags & WLAN_VC_F_HOME) return vc;
  return nullptr;
}
// The chainmask manager's masks of the channel's band.
void chain_masks_for(resmgr_dbsmgr_ctxt* mgr, wal_channel_change_req* req) {
  // The band is taken from the request's channel, so `channel` must be set first. When the
  // chainmask manager has no masks for the band, chain_update keeps the zero of the cleared
  // request.
  uint16_t rx = 0, tx = 0;
  if (resmgr_chmgr_get_chan_params(resmgr_get_chmgr(mgr->resmgr), req->channel->mhz < LOW_BAND_MAX_MHZ ? 0 : 1, &rx,
                                   &tx)) {
    req->chain_update = 1;
    req->rx_chainmask = rx;
    req->tx_chainmask = tx;
  }
}
// Works on every MAC from `first` up that has a pdev, whether or not the current mode uses it.
void flush_macs(resmgr_dbsmgr_ctxt* mgr, uint32_t first) {
  for (uint32_t m = first; m < RESMGR_NUM_MACS; ++m)
    if (wal_pdev* p = resmgr_mac_of(mgr->resmgr, m)) wal_pdev_flush_vdev_mgmt_queues(p);
}
void migrate(resmgr_dbsmgr_ctxt* mgr, uint32_t hw_mode) {
  uint32_t to = MIGRATE_NO_TARGET;
  const uint32_t list = wlan_resmgr_migrate_list(mgr->dev, &to, hw_mode);
  if (list && to < mgr->dev->mac_count) wlan_resmgr_vdevs_migrate(mgr->dev, list, to);
}

// ---- the current channels' pause -----------------------------------------------------------

void dbsmgr_pause_timer_fn(cmnos_timer*, void* arg) {
  resmgr_dbsmgr_ctxt* mgr = of(arg);
  // Cleared before the event goes out. Handling the event can run through IDLE into another
  // change, and its pause callback would return early on a flag that is still set and never arm
  // the timer.
  mgr->flags &= (uint16_t)~DBSMGR_F_PAUSE_TIMER;
  raise(mgr, DBSMGR_EV_CUR_CHAN_PAUSE_COMPLETE);
}
void dbsmgr_noa_timer_fn(cmnos_timer*, void* arg) { raise(of(arg), DBSMGR_EV_P2P_GO_NOA_START); }

// Marks one MAC as paused and, when the last bit falls, reports completion through a zero-delay
// timer instead of raising the event here. This function can be called straight from the state's
// entry, so a direct event would arrive before that entry had finished. The timer flag keeps a
// further callback from arming it twice.
void dbsmgr_cur_chan_pause_cb(void* arg, uint32_t mac_id, int32_t) {
  resmgr_dbsmgr_ctxt* mgr = of(arg);
  if (mac_id < RESMGR_NUM_MACS) mgr->pause_bits &= (uint8_t)~(1u << mac_id);
  if (mgr->pause_bits || (mgr->flags & DBSMGR_F_PAUSE_TIMER)) return;
  mgr->flags |= DBSMGR_F_PAUSE_TIMER;
  cmnos_timer_disarm(&mgr->pause_timer);
  cmnos_timer_arm(&mgr->pause_timer, 0, 0);
}

void dbsmgr_cur_chan_pause(void* ctx) {
  resmgr_dbsmgr_ctxt* mgr = of(ctx);
  const uint32_t n = macs_in_use(mgr);
  for (uint32_t m = 0; m < n; ++m)
    if (!instance(mgr, m)) cmnos_assert("resmgr_dbsmgr_sm", "dbsmgr_cur_chan_pause", __LINE__);
  // A MAC out of use has nothing to pause.
  mgr->pause_bits = n == 2 ? 0x3 : 0x1;
  for (uint32_t m = 0; m < n; ++m) {
    resmgr_vcm_instance* inst = instance(mgr, m);
    channel_mgr_ctxt* blk = mgr->resmgr->ocm ? mgr->resmgr->ocm->chan_mgr[m] : nullptr;
    if (inst->cur_vc && blk) {
      const resmgr_home_chan any = {CHAN_MGR_ANY_CHAN, 0};
      // The request names no particular channel. It asks the channel manager to leave the current
      // one, with the leave time of the virtual channel in use, and the callback reports when that
      // is done.
      channel_mgr_switch_request(blk, dbsmgr_cur_chan_pause_cb, mgr, &any, 0, inst->cur_vc->leave_time);
    } else {
      // A MAC without a current channel or a channel manager has nobody to wait for and counts as
      // paused at once.
      dbsmgr_cur_chan_pause_cb(mgr, m, 0);
    }
  }
}

// Sends each MAC back to the channel its scheduler holds as current, with no callback. A MAC whose
// scheduler has none is left as it is. After a switch num_macs already describes the new mode, so
// the new set of MACs is served; after an abort it is still the old set.
void dbsmgr_cur_chan_unpause(void* ctx) {
  resmgr_dbsmgr_ctxt* mgr = of(ctx);
  resmgr_ocm_ctxt* ocm = mgr->resmgr->ocm;
  for (uint32_t m = 0; ocm && m < macs_in_use(mgr); ++m) {
    resmgr_home_chan hc = {};
    if (ocm->ocs[m] && ocm->chan_mgr[m] &&
        resmgr_ocs_get_cur_chan(static_cast<resmgr_ocs_ctxt*>(ocm->ocs[m]), &hc))
      channel_mgr_switch_request(ocm->chan_mgr[m], nullptr, nullptr, &hc, 0, 0);
  }
}

// ---- the switch ------------------------------------------------------------------------------

void dbsmgr_perform_hw_mode_switch(resmgr_dbsmgr_ctxt* mgr) {
  resmgr_ctxt* rm = mgr->resmgr;
  wlan_dev* d = mgr->dev;
  const uint32_t target = mgr->target_hw_mode, old = mgr->cur_hw_mode;
  if (target != DBSMGR_HW_MODE_SINGLE && target != DBSMGR_HW_MODE_DBS)
    cmnos_assert("resmgr_dbsmgr_sm", "dbsmgr_perform_hw_mode_switch", __LINE__);
  wlan_resmgr_populate_band_to_mac(d, target);
  const uint32_t old_macs = mgr->num_macs;
  // mode_kind keeps the value for the requested mode, while num_macs falls back to 1 on a device
  // with a single MAC. The two can therefore differ, and IDLE compares mode_kind with the
  // arbitrated mode.
  mgr->num_macs = mgr->mode_kind = target == DBSMGR_HW_MODE_DBS ? 2 : 1;
  if (d->mac_count < 2) mgr->num_macs = 1;
  // Toward DBS the second MAC receives its band's channels; from two MACs to one everything
  // returns to MAC 0. Going to single mode from one MAC matches neither case and keeps the 2.
  uint32_t dir = 2;
  if (target == DBSMGR_HW_MODE_DBS)
    dir = RESMGR_OCM_TO_TWO_MACS;
  else if (old_macs == 2 && mgr->num_macs == 1)
    dir = RESMGR_OCM_TO_ONE_MAC;
  // Must come before the home channel lookups below, which read the per-MAC lists that this call
  // rearranges.
  resmgr_ocm_hw_mode_transition(rm, dir);
  // Toward single mode the vdevs move before the hardware switch. Toward DBS they move after it,
  // when both MACs already run the new mode.
  if (target == DBSMGR_HW_MODE_SINGLE) migrate(mgr, target);
  // Only MAC 1 and up are flushed here; MAC 0 keeps its management queues through the switch.
  flush_macs(mgr, 1);
  wal_channel chans[WAL_MAX_MACS] = {};
  wal_channel_change_req reqs[WAL_MAX_MACS] = {};
  uint32_t kind;
  if (target == DBSMGR_HW_MODE_DBS) {
    if (wlan_resmgr_nan_is_enabled()) wlan_resmgr_nan_disable_for_concurrency(DBSMGR_NAN_DISABLE_REASON);
    const uint32_t mac5 = resmgr_dbsmgr_band_to_mac(rm, 1, DBSMGR_HW_MODE_DBS);
    const uint32_t mac2 = resmgr_dbsmgr_band_to_mac(rm, 0, DBSMGR_HW_MODE_DBS);
    // Both values index `chans`, and each MAC must serve one band, so they have to be 0 and 1 in
    // either order.
    if (mac5 > 1 || mac2 > 1 || mac5 == mac2) cmnos_assert("resmgr_dbsmgr_sm", "dbsmgr_perform_hw_mode_switch", __LINE__);
    // The band defaults go in first and a home channel then replaces them, so a MAC without a home
    // channel still gets a valid channel of its own band.
    chans[mac5] = mgr->default_5g;
    chans[mac2] = mgr->default_2g;
    for (uint32_t m = 0; m < 2; ++m)
      if (const wlan_virtual_chan* vc = home_vc(mgr, m)) dbsmgr_get_chan_params(vc->chan, &chans[m]);
    kind = WLAN_WAL_HW_MODE_OF[DBSMGR_HW_MODE_DBS];
  } else {
    // MAC 0 takes its home channel if it has one. Otherwise the default follows the bands the MAC
    // supports, with bit 0 for 2.4 GHz and bit 1 for 5 GHz; 2.4 GHz wins when both bits are set.
    if (const wlan_virtual_chan* vc = home_vc(mgr, 0))
      dbsmgr_get_chan_params(vc->chan, &chans[0]);
    else if (dbsmgr_mac_bands(mgr, DBSMGR_HW_MODE_SINGLE, 0) & 0x1)
      chans[0] = mgr->default_2g;
    else if (dbsmgr_mac_bands(mgr, DBSMGR_HW_MODE_SINGLE, 0) & 0x2)
      chans[0] = mgr->default_5g;
    else
      cmnos_assert("resmgr_dbsmgr_sm", "dbsmgr_perform_hw_mode_switch", __LINE__);
    kind = WLAN_WAL_HW_MODE_OF[DBSMGR_HW_MODE_SINGLE];
  }
  const uint32_t used = target == DBSMGR_HW_MODE_DBS ? 2 : 1;
  for (uint32_t m = 0; m < used; ++m) {
    reqs[m].channel = &chans[m];
    chain_masks_for(mgr, &reqs[m]);
  }
  // The lower MAC reads a channel for every pdev it has.
  for (uint32_t m = used; m < WAL_MAX_MACS; ++m) reqs[m].channel = &chans[0];
  const uint32_t t0 = cmnos_get_time_us();
  wal_soc_switch_mode(kind, reqs);
  // Unsigned subtraction gives the right duration across a wrap of the clock: from 0xFFFFFF00 to
  // 0x00000100 is 512 us.
  const uint32_t took = cmnos_get_time_us() - t0;
  WLAN_MSG(MSG_LEGACY_HIGH, "dbsmgr: hardware mode %u -> %u in %u us", old, target, took);
  // The manager's fields change only after the hardware has switched. The target is cleared here,
  // so the code below uses the local copy.
  mgr->prev_hw_mode = old;
  mgr->cur_hw_mode = target;
  mgr->target_hw_mode = DBSMGR_HW_MODE_NONE;
  d->hw_mode_index = target;
  // The buffer starts at zero and only the fields below are filled in, low byte first: 5180 MHz
  // (0x143C) is stored as 3C 14. In single mode the second frequency stays 0.
  uint8_t pkt[DBSMGR_DIAG_HW_MODE_CHANGE_LEN] = {};
  pkt[12] = 1;
  pkt[13] = (uint8_t)old;
  pkt[14] = (uint8_t)target;
  put16(pkt + 15, chans[0].mhz);
  put16(pkt + 17, used == 2 ? chans[1].mhz : 0);
  put32(pkt + 21, took);
  wdiag_log(DBSMGR_DIAG_HW_MODE_CHANGE, sizeof pkt, pkt);
  if (target != DBSMGR_HW_MODE_SINGLE) migrate(mgr, target);
  // The schedulers are released first, since the unpause asks each of them for its current
  // channel. The chainmask manager hears of the result last, when the new mode is in operation.
  resmgr_ocm_hw_mode_change_complete(rm);
  dbsmgr_cur_chan_unpause(mgr);
  resmgr_chmgr_hw_mode_done(rm, RESMGR_CHMGR_HW_MODE_DONE_OK);
}

// Programs `c` on the current mode's MACs: the request's channel first,
// then the current channel(s) again (`dbsmgr_perform_fake_hw_mode_switch`).
void dbsmgr_perform_fake_hw_mode_switch(resmgr_dbsmgr_ctxt* mgr) {
  resmgr_ctxt* rm = mgr->resmgr;
  const uint32_t mode = mgr->cur_hw_mode;
  for (resmgr_dbsmgr_req_node* n = mgr->req_head; n; n = n->next) {
    if (n->req.value != 0) continue;
    const resmgr_home_chan key = {n->req.mhz, n->req.chan2};
    const wlan_virtual_chan* vc = resmgr_vcm_find_virtual_chan(rm, &key);
    if (!vc) continue;
    WLAN_MSG(MSG_LEGACY_MED, "dbsmgr: channel change to %u MHz in mode %u", n->req.mhz, mode);
    flush_macs(mgr, 0);
    wal_channel chan = {}, cur[WAL_MAX_MACS] = {};
    dbsmgr_get_chan_params(vc->chan, &chan);
    wal_channel_change_req req = {};
    req.channel = &chan;
    chain_masks_for(mgr, &req);
    wal_channel_change_req cur_reqs[WAL_MAX_MACS] = {};
    // Collects what each MAC has to return to. MAC 0 without a current channel stays on the
    // request's channel; a MAC that is out of use or has no current channel copies MAC 0. A record
    // with frequency 0 also falls back to the request's channel, so the lower MAC gets a filled-in
    // channel for every entry.
    for (uint32_t m = 0; m < WAL_MAX_MACS; ++m) {
      resmgr_vcm_instance* inst = instance(mgr, m);
      const bool used = m == 0 || mode != DBSMGR_HW_MODE_SINGLE;
      if (used && inst && inst->cur_vc) dbsmgr_get_chan_params(inst->cur_vc->chan, &cur[m]);
      else cur[m] = m ? cur[0] : chan;
      if (!cur[m].mhz) cur[m] = chan;
      cur_reqs[m].channel = &cur[m];
      chain_masks_for(mgr, &cur_reqs[m]);
    }
    wal_pdev* mac0 = resmgr_mac_of(rm, 0);
    uint32_t t0 = cmnos_get_time_us();
    // In a dual mode the channel is reached by a passage through single mode, with the same
    // request for every pdev. The second switch further down then restores the dual mode. In
    // single mode a plain channel change on MAC 0 is enough.
    if (mode != DBSMGR_HW_MODE_SINGLE) {
      wal_channel_change_req one[WAL_MAX_MACS] = {req, req};
      wal_soc_switch_mode(WLAN_WAL_HW_MODE_OF[DBSMGR_HW_MODE_SINGLE], one);
    } else if (mac0) {
      wal_channel_change(mac0, &req, 0);
    }
    WLAN_MSG(MSG_LEGACY_MED, "dbsmgr: on %u MHz in %u us", chan.mhz, cmnos_get_time_us() - t0);
    t0 = cmnos_get_time_us();
    if (mode == DBSMGR_HW_MODE_DBS) {
      wal_soc_switch_mode(WLAN_WAL_HW_MODE_OF[1], cur_reqs);
    } else if (mode == 2) {
      wal_soc_switch_mode(WLAN_WAL_HW_MODE_OF[2], cur_reqs);
    } else if (mode == DBSMGR_HW_MODE_SINGLE) {
      if (mac0) {
        wal_channel_change(mac0, &cur_reqs[0], 0);
        if (cur_reqs[0].chain_update) {
          // The mask is limited to 3 and packed into both bytes: a tx mask of 2 becomes 0x0202,
          // and 7 becomes 0x0303.
          const uint32_t tx = cur_reqs[0].tx_chainmask <= RC_CHAINMASK_MAX ? cur_reqs[0].tx_chainmask : RC_CHAINMASK_MAX;
          wal_rc_set_pdev_chainmask(mac0, RC_CHAINMASK_SELECTOR, tx | tx << 8);
        }
      }
    } else {
      cmnos_assert("resmgr_dbsmgr_sm", "dbsmgr_perform_fake_hw_mode_switch", __LINE__);
    }
    WLAN_MSG(MSG_LEGACY_MED, "dbsmgr: back on the current channels in %u us", cmnos_get_time_us() - t0);
  }
  // Runs once after all requests, and also when none could be served, because the schedulers were
  // quiesced either way. The chainmask manager is not told anything, since queued requests bypass
  // WAIT_FOR_CHMMGR.
  resmgr_ocm_hw_mode_change_complete(rm);
  dbsmgr_cur_chan_unpause(mgr);
}

// ---- the states --------------------------------------------------------------------------------

void dbmgr_notify_hw_mode_change(void* ctx) {
  resmgr_dbsmgr_ctxt* mgr = of(ctx);
  resmgr_ctxt* rm = mgr->resmgr;
  // Handlers hear only of a completed mode change. A queued channel change leaves the mode as it
  // was, and an abort never reached the new one.
  if (!(mgr->flags & (DBSMGR_F_QUEUED | DBSMGR_F_ABORT))) {
    uint32_t b2m = 0;
    uint8_t macs = 0;
    for (uint32_t b = 0; b < 2; ++b) {
      const uint32_t m = mgr->cur_hw_mode <= 1 ? resmgr_dbsmgr_band_to_mac(rm, b, mgr->cur_hw_mode) : 0;
      if (m <= 1) {
        // Four bits per band, with the bit for its MAC set in each. In DBS with band 0 on MAC 1
        // and band 1 on MAC 0 this gives 0x2 | 0x10 = 0x12 and a MAC mask of 0x3. In modes above 1
        // both bands count as MAC 0, which gives 0x11 and 0x1.
        b2m |= 1u << (4 * b + m);
        macs |= (uint8_t)(1u << m);
      }
    }
    WLAN_MSG(MSG_LEGACY_HIGH, "dbsmgr: hardware mode %u (was %u) band-to-MAC 0x%x", mgr->cur_hw_mode, mgr->prev_hw_mode, b2m);
    resmgr_notif_event ev = {};
    ev.event = RESMGR_NOTIF_HW_MODE_DBS;
    ev.w1 = mgr->cur_hw_mode;
    ev.w2 = mgr->prev_hw_mode;
    ev.w3 = b2m;
    ev.mac_mask = macs;
    resmgr_notify_handlers(rm->notif_head, &ev);
  } else if (mgr->flags & DBSMGR_F_ABORT) {
    mgr->flags &= (uint16_t)~DBSMGR_F_ABORT;
    WLAN_MSG(MSG_LEGACY_HIGH, "dbsmgr: change to mode %u aborted", mgr->target_hw_mode);
  }
  dbsmgr_hist_add(mgr, DBSMGR_HIST_IDLE_ENTERED, 0xff, 0, 0xff);
  const uint16_t q = (uint16_t)(1u << DBSMGR_KIND_QUEUE);
  if (mgr->flags & DBSMGR_F_QUEUED) {
    if (!(mgr->pending_kinds & q)) cmnos_assert("resmgr_dbsmgr_sm", "dbmgr_notify_hw_mode_change", __LINE__);
    while (resmgr_dbsmgr_req_node* n = mgr->req_head) {
      mgr->req_head = n->next;
      // The request is copied and its node released before the callback runs, so the callback may
      // queue a new request that reuses the node.
      const resmgr_dbsmgr_hw_mode_req r = n->req;
      n->used = 0;
      n->next = nullptr;
      dbsmgr_hist_add(mgr, DBSMGR_HIST_COMPLETION, DBSMGR_KIND_QUEUE, (uintptr_t)r.cb, 0xff);
      if (r.cb) r.cb(r.arg, 0);
    }
    mgr->flags &= (uint16_t)~DBSMGR_F_QUEUED;
    mgr->pending_kinds &= (uint16_t)~q;
    // With no other kind pending there is nothing to arbitrate, and the entry ends here.
    if (!mgr->pending_kinds) {
      dbsmgr_hist_add(mgr, DBSMGR_HIST_IDLE_DONE, 0xff, 0, 0xff);
      return;
    }
  }
  const uint32_t d = dbsmgr_arbit_hw_mode(mgr);
  if (dbsmgr_is_hw_mode_compatible(mgr, mgr->mode_kind, d)) {
    // Brings the antenna request in line with the mode: a forced DBS without a request on record
    // makes one now, and single mode gives up a request that is still held.
    if (d == DBSMGR_HW_MODE_DBS && !(mgr->asm_flags & DBSMGR_ASM_REQUESTED) && mgr->forced_dbs == d) {
      dbsmgr_asm_release(mgr);
      dbsmgr_asm_request(mgr, 1);
    } else if (d == DBSMGR_HW_MODE_SINGLE && (mgr->asm_flags & DBSMGR_ASM_REQUESTED)) {
      dbsmgr_asm_release(mgr);
    }
    mgr->target_hw_mode = DBSMGR_HW_MODE_NONE;
    // The slots and the pending mask are saved and cleared before any callback runs. A callback
    // can then register its next request in the same slot without it being wiped or completed in
    // this round.
    memcpy(mgr->slots_copy, mgr->slots, sizeof mgr->slots);
    memset(mgr->slots, 0, sizeof mgr->slots);
    const uint16_t saved = mgr->pending_kinds;
    mgr->pending_kinds = 0;
    for (uint32_t k = 0; k < DBSMGR_KINDS; ++k) {
      if (!(saved & (1u << k)) || !mgr->slots_copy[k].cb) continue;
      // Only two kinds get a value: RTT the arbitrated mode and SCAN the scan state. The record
      // lives on the stack and is valid only during the callback.
      resmgr_dbsmgr_compl_rec rec = {k == DBSMGR_KIND_RTT ? d : k == DBSMGR_KIND_SCAN ? mgr->scan_state : 0u};
      WLAN_MSG(MSG_LEGACY_MED, "dbsmgr: completion of kind %u", k);
      dbsmgr_hist_add(mgr, DBSMGR_HIST_COMPLETION, (uint8_t)k, (uintptr_t)mgr->slots_copy[k].cb, 0xff);
      mgr->slots_copy[k].cb(mgr->slots_copy[k].arg, &rec);
    }
    if (saved & q) {
      // pending_kinds was cleared above, so anything in it now came from the callbacks. It is read
      // before the queue kind goes back in. The queued channel change starts here only when no
      // other kind is pending.
      const bool others = mgr->pending_kinds != 0;
      dbsmgr_add_hw_mode_change_requestor(mgr, DBSMGR_KIND_QUEUE, nullptr, nullptr);
      if (!others && !(mgr->flags & DBSMGR_F_QUEUED)) {
        mgr->flags |= DBSMGR_F_QUEUED;
        raise(mgr, DBSMGR_EV_HW_MODE_CHANGE_REQUEST);
      }
    }
  } else {
    // The slots stay untouched on this path, so their callbacks run only when a later entry finds
    // a suitable mode.
    mgr->target_hw_mode = d;
    raise(mgr, DBSMGR_EV_HW_MODE_CHANGE_REQUEST);
  }
  dbsmgr_hist_add(mgr, DBSMGR_HIST_IDLE_DONE, 0xff, 0, 0xff);
}

int dbsmgr_state_idle_event(void* ctx, uint16_t ev, uint16_t, void*) {
  resmgr_dbsmgr_ctxt* mgr = of(ctx);
  switch (ev) {
    case DBSMGR_EV_HW_MODE_CHANGE_REQUEST: {
      // One line: the pending kinds in bits 0-15, bit 16 while queued requests are served.
      WLAN_MSG(MSG_LEGACY_MED, "dbsmgr: request capable %u mode %u -> %u pending 0x%x (bit 16: queued)",
               mgr->dbs_capable, mgr->cur_hw_mode, mgr->target_hw_mode,
               (uint32_t)mgr->pending_kinds | (mgr->flags & DBSMGR_F_QUEUED ? 1u << 16 : 0u));
      // Queued channel changes take precedence over a mode change and need no antenna grant. A
      // single request that waits for a NoA sends the whole queue through the wait.
      if (mgr->flags & DBSMGR_F_QUEUED) {
        bool noa = false;
        for (const resmgr_dbsmgr_req_node* n = mgr->req_head; n; n = n->next) noa |= n->req.wait_noa != 0;
        next_state(mgr, noa ? DBSMGR_ST_WAIT_FOR_P2P_GO_NOA_START : DBSMGR_ST_OCM_PAUSE);
        return 1;
      }
      if (!mgr->pending_kinds) cmnos_assert("resmgr_dbsmgr_sm", "dbsmgr_state_idle_event", __LINE__);
      const uint32_t t = mgr->target_hw_mode;
      // Modes 1 and 2 need the shared antenna. If it was requested earlier, the wait is skipped.
      if (!(mgr->asm_flags & DBSMGR_ASM_REQUESTED) && (t == 1 || t == 2))
        next_state(mgr, DBSMGR_ST_WAIT_FOR_ASM);
      else
        next_state(mgr, DBSMGR_ST_OCM_PAUSE);
      return 1;
    }
    // A grant can arrive while no change is in progress; it is only recorded.
    case DBSMGR_EV_ASM_GRANT: mgr->asm_flags |= DBSMGR_ASM_GRANTED; return 1;
    case DBSMGR_EV_ABORT_HW_MODE_CHANGE: cmnos_assert("resmgr_dbsmgr_sm", "dbsmgr_state_idle_event", __LINE__);
    default: return 0;
  }
}

void dbsmgr_state_wait_for_noa_start_entry(void* ctx) {
  resmgr_dbsmgr_ctxt* mgr = of(ctx);
  if (!(mgr->flags & DBSMGR_F_QUEUED)) cmnos_assert("resmgr_dbsmgr_sm", "dbsmgr_state_wait_for_noa_start_entry", __LINE__);
  const uint32_t now = cmnos_get_time_us();
  int32_t wait = 0;
  bool any = false;
  for (const resmgr_dbsmgr_req_node* n = mgr->req_head; n; n = n->next) {
    if (!n->req.wait_noa) continue;
    // The signed difference survives a wrap of the clock: a start at 0x10 seen at 0xFFFFFFF0 is 32
    // us ahead. A start that has passed comes out negative. The longest wait is kept, so every
    // awaited NoA has begun when the timer fires.
    const int32_t w = (int32_t)(n->req.noa_start_us - now);
    if (!any || w > wait) wait = w;
    any = true;
  }
  cmnos_timer_disarm(&mgr->noa_timer);
  // A wait that is zero or already over still goes through the timer, so the event is not raised
  // from within the entry.
  cmnos_timer_arm(&mgr->noa_timer, wait > 0 ? (uint32_t)wait : 0, 0);
}
int dbsmgr_state_wait_for_noa_start_event(void* ctx, uint16_t ev, uint16_t, void*) {
  if (ev != DBSMGR_EV_P2P_GO_NOA_START) return 0;
  next_state(of(ctx), DBSMGR_ST_OCM_PAUSE);
  return 1;
}

// Starts the quiescing. The off-channel manager raises OCM_PAUSE_COMPLETE when the last MAC's
// scheduler has reported.
void dbsmgr_state_ocm_pause_entry(void* ctx) { resmgr_ocm_hw_mode_change_prepare(of(ctx)->resmgr); }
int dbsmgr_state_ocm_pause_event(void* ctx, uint16_t ev, uint16_t, void*) {
  resmgr_dbsmgr_ctxt* mgr = of(ctx);
  if (ev == DBSMGR_EV_OCM_PAUSE_COMPLETE) {
    // Queued requests stay in the current mode, so no new masks have to be prepared.
    next_state(mgr, (mgr->flags & DBSMGR_F_QUEUED) ? DBSMGR_ST_CUR_CHAN_PAUSE : DBSMGR_ST_WAIT_FOR_CHMMGR);
    return 1;
  }
  if (ev == DBSMGR_EV_ABORT_HW_MODE_CHANGE) {
    // No masks were requested yet, so restarting the schedulers undoes everything and REVERSE_CHM
    // is not needed.
    resmgr_ocm_hw_mode_change_complete(mgr->resmgr);
    next_state(mgr, DBSMGR_ST_IDLE);
    return 1;
  }
  return 0;
}

void dbsmgr_state_wait_for_chmmgr_entry(void* ctx) {
  resmgr_dbsmgr_ctxt* mgr = of(ctx);
  dbsmgr_build_chm_req(mgr, mgr->target_hw_mode);
  resmgr_chmgr_submit_request(mgr->resmgr, mgr->chm_type, &mgr->chm_req);
}
int dbsmgr_state_wait_for_chmmgr_event(void* ctx, uint16_t ev, uint16_t, void*) {
  resmgr_dbsmgr_ctxt* mgr = of(ctx);
  if (ev == DBSMGR_EV_CHMMGR_PRE_HW_MODE_NOTIF) {
    next_state(mgr, DBSMGR_ST_CUR_CHAN_PAUSE);
    return 1;
  }
  if (ev == DBSMGR_EV_ABORT_HW_MODE_CHANGE) {
    // The submitted request is not withdrawn. The abort state waits for its answer before the
    // masks are reversed.
    next_state(mgr, DBSMGR_ST_ABORT_WAIT_FOR_CHMMGR);
    return 1;
  }
  return 0;
}
int dbsmgr_state_abort_wait_for_chmmgr_event(void* ctx, uint16_t ev, uint16_t, void*) {
  resmgr_dbsmgr_ctxt* mgr = of(ctx);
  if (ev != DBSMGR_EV_CHMMGR_PRE_HW_MODE_NOTIF) return 0;
  // The prepared change is closed as aborted before REVERSE_CHM submits the next request.
  resmgr_chmgr_hw_mode_done(mgr->resmgr, RESMGR_CHMGR_HW_MODE_DONE_ABORT);
  next_state(mgr, DBSMGR_ST_REVERSE_CHM);
  return 1;
}

int dbsmgr_state_cur_chan_pause_event(void* ctx, uint16_t ev, uint16_t, void*) {
  resmgr_dbsmgr_ctxt* mgr = of(ctx);
  if (ev == DBSMGR_EV_CUR_CHAN_PAUSE_COMPLETE) {
    if (mgr->flags & DBSMGR_F_QUEUED)
      dbsmgr_perform_fake_hw_mode_switch(mgr);
    else
      dbsmgr_perform_hw_mode_switch(mgr);
    next_state(mgr, DBSMGR_ST_IDLE);
    return 1;
  }
  if (ev == DBSMGR_EV_ABORT_HW_MODE_CHANGE) {
    // Once every MAC paused, the switch goes through.
    if (mgr->pause_bits) next_state(mgr, DBSMGR_ST_ABORT_CUR_CHAN_PAUSE);
    return 1;
  }
  return 0;
}
int dbsmgr_state_abort_cur_chan_pause_event(void* ctx, uint16_t ev, uint16_t, void*) {
  resmgr_dbsmgr_ctxt* mgr = of(ctx);
  if (ev != DBSMGR_EV_CUR_CHAN_PAUSE_COMPLETE) return 0;
  resmgr_chmgr_hw_mode_done(mgr->resmgr, RESMGR_CHMGR_HW_MODE_DONE_ABORT);
  next_state(mgr, DBSMGR_ST_REVERSE_CHM);
  return 1;
}

void dbsmgr_state_reverse_chm_entry(void* ctx) {
  resmgr_dbsmgr_ctxt* mgr = of(ctx);
  for (uint32_t m = 0; m < macs_in_use(mgr); ++m) {
    resmgr_vcm_instance* inst = instance(mgr, m);
    if (!inst) cmnos_assert("resmgr_dbsmgr_sm", "dbsmgr_state_reverse_chm_entry", __LINE__);
    // Home channels are marked new before the request is built. num_macs changes only in the
    // switch itself, so after an abort it still names the mode to go back to.
    for (wlan_virtual_chan* vc = inst->vc_head; vc; vc = vc->next)
      if (vc->flags & WLAN_VC_F_HOME) vc->flags |= WLAN_VC_F_NEW;
  }
  dbsmgr_build_chm_req(mgr, mgr->num_macs == 2 ? DBSMGR_HW_MODE_DBS : DBSMGR_HW_MODE_SINGLE);
  resmgr_chmgr_submit_request(mgr->resmgr, mgr->chm_type, &mgr->chm_req);
}
int dbsmgr_state_reverse_chm_event(void* ctx, uint16_t ev, uint16_t, void*) {
  resmgr_dbsmgr_ctxt* mgr = of(ctx);
  if (ev != DBSMGR_EV_CHMMGR_PRE_HW_MODE_NOTIF) return 0;
  resmgr_chmgr_hw_mode_done(mgr->resmgr, RESMGR_CHMGR_HW_MODE_DONE_OK);
  // Ends what the entry of OCM_PAUSE began; without it the schedulers would stay in the
  // mode-change state.
  resmgr_ocm_hw_mode_change_complete(mgr->resmgr);
  next_state(mgr, DBSMGR_ST_IDLE);
  return 1;
}

void dbsmgr_state_wait_for_asm_entry(void* ctx) {
  resmgr_dbsmgr_ctxt* mgr = of(ctx);
  // A result above 0 means the antenna is granted at once, and the event is raised here. With 0
  // the state waits for the grant to arrive as the same event.
  const int r = dbsmgr_asm_request(mgr, mgr->target_hw_mode == mgr->forced_dbs ? 1 : 0);
  if (r == -1) cmnos_assert("resmgr_dbsmgr_sm", "dbsmgr_state_wait_for_asm_entry", __LINE__);
  if (r > 0) raise(mgr, DBSMGR_EV_ASM_GRANT);
}
int dbsmgr_state_wait_for_asm_event(void* ctx, uint16_t ev, uint16_t, void*) {
  resmgr_dbsmgr_ctxt* mgr = of(ctx);
  if (ev == DBSMGR_EV_ASM_GRANT) {
    mgr->asm_flags |= DBSMGR_ASM_GRANTED;
    next_state(mgr, DBSMGR_ST_OCM_PAUSE);
    return 1;
  }
  if (ev == DBSMGR_EV_ABORT_HW_MODE_CHANGE) {
    // Nothing has been paused at this point, so IDLE follows directly.
    next_state(mgr, DBSMGR_ST_IDLE);
    return 1;
  }
  return 0;
}

// Columns are state, entry, exit and event handler. The one exit handler unpauses the channels
// when an aborted pause is left, so REVERSE_CHM runs with the channels handed back.
constexpr sm_state_row kStates[DBSMGR_STATES] = {
    {DBSMGR_ST_IDLE, dbmgr_notify_hw_mode_change, nullptr, dbsmgr_state_idle_event},
    {DBSMGR_ST_WAIT_FOR_P2P_GO_NOA_START, dbsmgr_state_wait_for_noa_start_entry, nullptr,
     dbsmgr_state_wait_for_noa_start_event},
    {DBSMGR_ST_OCM_PAUSE, dbsmgr_state_ocm_pause_entry, nullptr, dbsmgr_state_ocm_pause_event},
    {DBSMGR_ST_WAIT_FOR_CHMMGR, dbsmgr_state_wait_for_chmmgr_entry, nullptr, dbsmgr_state_wait_for_chmmgr_event},
    {DBSMGR_ST_ABORT_WAIT_FOR_CHMMGR, nullptr, nullptr, dbsmgr_state_abort_wait_for_chmmgr_event},
    {DBSMGR_ST_CUR_CHAN_PAUSE, dbsmgr_cur_chan_pause, nullptr, dbsmgr_state_cur_chan_pause_event},
    {DBSMGR_ST_ABORT_CUR_CHAN_PAUSE, nullptr, dbsmgr_cur_chan_unpause, dbsmgr_state_abort_cur_chan_pause_event},
    {DBSMGR_ST_REVERSE_CHM, dbsmgr_state_reverse_chm_entry, nullptr, dbsmgr_state_reverse_chm_event},
    {DBSMGR_ST_WAIT_FOR_ASM, dbsmgr_state_wait_for_asm_entry, nullptr, dbsmgr_state_wait_for_asm_event},
};
constexpr sm_desc kDesc = {DBSMGR_ST_IDLE, DBSMGR_STATES, kStates};

void dbsmgr_sm_trace(uint32_t code, sm_trace_rec* rec) {
  sm_str_print("DBSMGR_SM", code, rec, kStateNames, DBSMGR_STATES, kEventNames, EVENT_NAMES);
}
// Adds the current mode, the target mode and the pending kinds to each trace record.
void dbsmgr_sm_ctx(void* ctx, sm_trace_rec* rec) {
  const resmgr_dbsmgr_ctxt* mgr = static_cast<const resmgr_dbsmgr_ctxt*>(ctx);
  if (!mgr || !rec) return;
  rec->extra = mgr->cur_hw_mode;
  rec->extra2 = mgr->target_hw_mode;
  rec->extra3 = mgr->pending_kinds;
}
}  // namespace

sm_shared* dbsmgr_sm_create(void) {
  return sm_shared_create_by_arena(DBSMGR_SM_NODES, 0, DBSMGR_SM_ID, &kDesc, dbsmgr_sm_trace, dbsmgr_sm_ctx);
}

// Must run before the machine first arms either timer. Both handlers receive the manager as their
// argument.
void dbsmgr_sm_init_timers(resmgr_dbsmgr_ctxt* mgr) {
  cmnos_timer_setfn(&mgr->noa_timer, dbsmgr_noa_timer_fn, mgr);
  cmnos_timer_setfn(&mgr->pause_timer, dbsmgr_pause_timer_fn, mgr);
}

void resmgr_dbsmgr_sm_event(void* p, uint32_t event) {
  resmgr_dbsmgr_ctxt* mgr = static_cast<resmgr_dbsmgr_ctxt*>(p);
  // Events are dropped when the manager or its state machine does not exist yet, or when the
  // number is out of range.
  if (!mgr || !mgr->sm || event >= DBSMGR_EVENTS) return;
  WLAN_MSG(MSG_LEGACY_MED, "DBSMGR_SM %u: event %u in state %u", sm_inst_number(mgr->sm_inst), event,
           sm_inst_current(mgr->sm_inst));
  // Recorded before the dispatch, so entries made by the handlers follow the event that caused
  // them.
  dbsmgr_hist_add(mgr, DBSMGR_HIST_SM_EVENT, 0xff, 0, (uint8_t)event);
  sm_dispatch(mgr->sm, &mgr->sm_inst, mgr, (uint16_t)event, 0, nullptr);
}

uint8_t resmgr_dbsmgr_sm_state(const resmgr_dbsmgr_ctxt* mgr) {
  return mgr ? sm_inst_current(mgr->sm_inst) : (uint8_t)DBSMGR_ST_IDLE;
}
