// Interim definitions of the resource manager, until it lands.
#include "resmgr/interim.h"

#include <string.h>

#include "os/cmnos_thread.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "os/wlan_data.h"
#include "resmgr/resmgr_api.h"
#include "resmgr/resmgr_chmgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "resmgr/resmgr_ocs.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/zn_wal_phy_dev_chainmask.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"

// Stands in for the chainmask manager: the context itself.
void* resmgr_get_chmgr(void* resmgr) { return resmgr; }
// Stands in for the chainmask requestor slots: every type of class 1 or 2 is accepted.
int resmgr_chmgr_register_requestor(void* resmgr, uint32_t type, uint32_t cls, resmgr_chmgr_cb cb, void*) {
  if (!resmgr || !cb || (cls != 1 && cls != 2)) return -1;
  for (uint32_t& t : interim_resmgr_pdev.chmgr_types)
    if (!t) {
      t = type;
      break;
    }
  return 0;
}
// Stands in for the chainmask computation: the masks stay as they are.
void resmgr_chmgr_recompute_chainmask(void*, uint32_t*, uint32_t) {}

// ---- the dual-band manager and the chainmask submissions of the device commands ----
WLAN_BSS interim_resmgr_state interim_resmgr_pdev;

// Stands in for the hardware-mode switch: answers the knob (0 by default).
int resmgr_dbsmgr_set_dbs_enable(uint32_t index) {
  ++interim_resmgr_pdev.dbs_calls;
  interim_resmgr_pdev.dbs_index = index;
  return interim_resmgr_pdev.dbs_result;
}
// Stands in for the dual-MAC configuration: stored.
void resmgr_dbsmgr_set_dual_mac_config(uint32_t a, uint32_t b) {
  interim_resmgr_pdev.mac_config[0] = a;
  interim_resmgr_pdev.mac_config[1] = b;
}
// Stands in for the band-to-MAC decision: 2.4 GHz on MAC 1 of a device with
// two MACs, everything else (and everything on one MAC) on MAC 0.
uint32_t resmgr_dbsmgr_chan_to_mac(uint32_t mhz) {
  const resmgr_ctxt* rm = resmgr_get_ctxt();
  const bool two = rm && rm->dev && rm->dev->mac_count > 1;
  return two && mhz < 3000 ? 1 : 0;
}
// Stands in for the chainmask manager's submission: the block is copied.
void resmgr_chmgr_submit_request(const void* block, uint32_t bytes, uint32_t cls) {
  if (!block) {
    ++interim_resmgr_pdev.chmgr_reevals;
    return;
  }
  (void)cls;
  ++interim_resmgr_pdev.chmgr_submits;
  const uint32_t n = bytes < sizeof interim_resmgr_pdev.chmgr_last ? bytes : (uint32_t)sizeof interim_resmgr_pdev.chmgr_last;
  memcpy(interim_resmgr_pdev.chmgr_last, block, n);
  interim_resmgr_pdev.chmgr_last_bytes = n;
}

namespace {
// Stands in for the channel manager's move of a MAC onto a channel: the
// first vdev link of the target's virtual channel gives the channel record
// (frequencies, phy mode, the host's power bytes, the radar flag); a MAC on
// another channel, in another mode or under other power limits is changed
// onto it.
void move_mac_onto(const resmgr_home_chan* target) {
  const wlan_virtual_chan* vc = resmgr_vcm_find_virtual_chan(resmgr_get_ctxt(), target);
  for (const resmgr_link* l = vc ? vc->link_head : nullptr; l; l = l->next) {
    const wlan_vdev* v = static_cast<const wlan_vdev*>(l->cb_arg);
    if (!v || l->owner != (uintptr_t)v || !v->chan || !v->dev) continue;
    if (v->mac_id >= WAL_MAX_MACS || !v->dev->pdev[v->mac_id] || !v->dev->pdev[v->mac_id]->wal) return;
    wal_pdev* pdev = v->dev->pdev[v->mac_id]->wal;
    wal_channel c = {};
    c.mhz = v->chan->mhz;
    c.band_center_freq1 = v->chan->band_center1;
    c.band_center_freq2 = v->chan->band_center2;
    c.phy_mode = v->chan->phy_mode;
    c.reg_info[0] = v->chan->reg_a;
    c.reg_info[1] = v->chan->reg_b;
    c.flags = (v->chan->flags & WLAN_CHAN_F_RADAR) ? (uint16_t)WAL_CHAN_F_DFS : (uint16_t)0;
    const wal_channel& cur = pdev->cur_chan;
    if (cur.mhz == c.mhz && cur.band_center_freq1 == c.band_center_freq1 &&
        cur.band_center_freq2 == c.band_center_freq2 && cur.phy_mode == c.phy_mode &&
        memcmp(cur.reg_info, c.reg_info, sizeof c.reg_info) == 0 && cur.flags == c.flags)
      return;
    if (wal_channel_change_check(pdev, &c) != WAL_STATUS_OK) return;
    wal_channel_change_req req = {};
    req.channel = &c;
    wal_channel_change(pdev, &req, 0);
    return;
  }
}
}  // namespace

WLAN_BSS interim_resmgr_chan_mgr_state interim_resmgr_chan_mgr;
WLAN_BSS interim_resmgr_sched_knobs interim_resmgr_sched;

// Stands in for the channel manager's switch: a real target moves the MAC
// (on the WLAN threads only: a harness running a command in place, whose
// completions nothing drains, gets the switch without it); the switch
// completes at once unless the knob holds it.
void channel_mgr_switch_request(channel_mgr_ctxt*, void (*done_fn)(void*, uint32_t, int32_t), void* done_arg,
                                const resmgr_home_chan* target, uint32_t sec_chan, uint32_t budget) {
  interim_resmgr_chan_mgr_state& s = interim_resmgr_chan_mgr;
  ++s.switches;
  s.last_target = target ? target->chan : 0;
  s.last_sec_chan = sec_chan;
  s.last_budget = budget;
  if (target && target->chan != 0xffff && cmnos_thread_self_id() >= 0) move_mac_onto(target);
  if (s.hold) {
    s.held_fn = done_fn;
    s.held_arg = done_arg;
    return;
  }
  if (done_fn) done_fn(done_arg, 0, s.fail ? -1 : 0);
}
// Stands in for the channel manager's abort: a held switch ends failed.
void channel_mgr_abort(channel_mgr_ctxt*) {
  interim_resmgr_chan_mgr_state& s = interim_resmgr_chan_mgr;
  ++s.aborts;
  if (s.held_fn) {
    void (*fn)(void*, uint32_t, int32_t) = s.held_fn;
    s.held_fn = nullptr;
    fn(s.held_arg, 0, -1);
  }
}

// Stands in for the concurrency manager: the knob's policy per band.
uint32_t resmgr_concurrency_mgr_is_low_freq_vdev_chreq_apply(void*, uint32_t band) {
  return band < 2 ? interim_resmgr_sched.lowfreq_policy[band] & 3 : 0;
}
// Stands in for the hardware-mode requester mask: kept.
void resmgr_dbsmgr_set_hw_mode_requestor(void*, uint32_t set, uint32_t requester) {
  if (requester >= 32) return;
  if (set)
    interim_resmgr_sched.hw_mode_requestors |= 1u << requester;
  else
    interim_resmgr_sched.hw_mode_requestors &= ~(1u << requester);
}
// Stands in for the resource manager's pending channel users: none, the start goes on.
int resmgr_ocs_vdev_start_req(void*, uint32_t, uint32_t, uint32_t) { return 0; }
// Stands in for the removal from the resource manager's pending list: nothing is pending.
void resmgr_ocs_vdev_start_cancel(void*, uint32_t) {}

// ---- the channel-load weight of a link ----

WLAN_BSS uint32_t interim_resmgr_load_weight;

uint32_t resmgr_link_load_weight(const resmgr_link*) {
  return interim_resmgr_load_weight > 10 ? 10 : interim_resmgr_load_weight;
}

// ---- the DBS manager's band-to-MAC query ----

WLAN_BSS uint32_t interim_resmgr_band_to_mac[2];
// Stands in for the band-to-MAC map of a hardware mode: the knob of the band.
uint32_t resmgr_dbsmgr_band_to_mac(uint32_t band, uint32_t) { return interim_resmgr_band_to_mac[band ? 1 : 0]; }

// ---- the shared timing value and what the scheduler keeps per channel ----

WLAN_BSS interim_resmgr_ch_state interim_resmgr_ch;

// Stands in for the scheduler's shared timing value: kept.
void resmgr_ocs_set_shared_time(uint32_t value) { interim_resmgr_ch.shared_time = value; }
// Stands in for the scheduler's quota-changed flag: no scheduler run reads it yet.
void resmgr_ocm_mark_quota_changed(resmgr_ocm_ctxt*, uint32_t) {}
// Stands in for the virtual-channel arbiter: the links' leave time, latency
// and CTS-to-self wish merged into the virtual channel.
void wlan_virtual_chan_arbitrate_chan_params(resmgr_vcm_instance*, wlan_virtual_chan* vc, uint32_t) {
  if (!vc) return;
  vc->flags &= (uint16_t)~WLAN_VC_F_LONG_PROT;
  vc->leave_time = 0;
  vc->latency_req = 0;
  for (const resmgr_link* l = vc->link_head; l; l = l->next) {
    if (l->flags & RESMGR_LINK_F_CTS2S) vc->flags |= WLAN_VC_F_LONG_PROT;
    if (l->leave_time > vc->leave_time) vc->leave_time = l->leave_time;
    if (l->latency && (!vc->latency_req || l->latency < vc->latency_req)) vc->latency_req = l->latency;
  }
  uint32_t lat = vc->latency_req;
  if (vc->latency_cfg && (!lat || vc->latency_cfg < lat)) lat = vc->latency_cfg;
  vc->latency = lat ? lat : 102400;
}
