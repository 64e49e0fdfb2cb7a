// The scan's visits to foreign channels, for the scan state machine.
//
// Each time the machine enters WAIT_FOREIGN_CHAN, the step of the running
// scan policy picks the next channel (or pair of channels) from the two
// visit orders of the handle, works out its dwell time (passive, 2.4 GHz or
// 5 GHz active, cut by what is left of a burst), opens a link for each
// channel and asks the off-channel scheduler for a one-shot channel request.
// When the MAC is on the channel the visit starts: receive filters on, the
// dwell and probe timers armed, a spoofed source address where the request
// randomises. When the dwell ends the request is stopped; the visit ends
// (everything switched back) and the machine rests at home or goes straight
// on, as the policy and the burst budget say.
//
// A visit keeps its channels in two slots: slot 0 the 2.4 GHz channel (or,
// under `agile`, the second 5 GHz channel), slot 1 the 5 GHz channel.
#include "resmgr/scan/wlan_scan_sm_chan.h"

#include <string.h>

#include "coex/wal/wal_coex_api.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "resmgr/resmgr_ocs.h"
#include "resmgr/scan/wlan_scan_hdl.h"
#include "resmgr/scan/wlan_scan_mgr.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "resmgr/scan/wlan_scan_sm.h"
#include "wal/core/wal_concurrency.h"
#include "wal/core/wal_local_frame.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"

CMNOS_ASSERT_FILE("wlan_scan_sm_chan");

namespace {

// Scan flag bits read here.
enum : uint32_t {
  F_PASSIVE = 1u << 0,
  F_NO_PROBE_REQ_RX = 1u << 5,
  F_RX_FILTER_16 = 1u << 8,
  F_PROBE_PASSIVE = 1u << 9,
  F_RANDOM_MAC = 1u << 12,
  F_KEEP_PASSIVE = 1u << 16,
  F_PUBLIC_ACTION = 1u << 25,
  F_NO_OCE_DEFER = 1u << 26,
};
enum : uint32_t {
  MIN_REQ_US = 10240,              // the shortest channel request
  EXPIRY_US = 1024000,
  OCS_PRIO_PASSIVE = 4,
  PROBE_REQ_FILTER_REQUESTER = 2,
  ALLBCN_REQUESTER = 32,
  RX_FILTER_BIT16 = 1u << 16,
  FW_PROBE_REQ = 1u << 3,          // the visit's filter word: probe-request filter on
  FW_RX_BIT16 = 1u << 4,           // receive-filter bit 16 on
  CHAN_UTIL_US = 1500,
  BMISS_MODULE = 3,
  FOREIGN_REASON = 7,
  DEFAULT_SWITCH_US = 3072,
  QUIET_REQUESTER = 1,
  QUIET_COUNT = 2,
  GO_NO_NOA = 1u << 1,             // the group owner's P2P setting: no absence
  REC_SCANNING = 7,                // running-scan record byte: the MACs still scanning
};

constexpr const char* kStepNames[] = {
    "_wlan_scan_sm_request_next_channel_legacy",       "_wlan_scan_sm_request_next_channel_agile",
    "_wlan_scan_sm_request_next_channel_sync_dbs",     "_wlan_scan_sm_request_next_channel_async_dbs",
    "_wlan_scan_sm_request_next_channel_agile_dfs_2g", "_wlan_scan_sm_request_next_channel_agile_dfs_5g"};

const wlan_scan_chan_entry& entry(const wlan_scan_hdl* h, int32_t idx) { return h->chans[idx]; }

// A visit's record in the scheduler's event ring: the scan id, the dwell
// (start) or the probes sent (end), both channels, the policy, positions and
// kind, the visited pdevs with their MACs, the channel request, the scan vdev.
void hist_visit(const wlan_scan_hdl* h, uint8_t kind, uint32_t value) {
  wlan_scan_hist_event_rec r{};
  r.a = h->scan_id;
  r.b = value;
  r.c = h->visit_2g >= 0 ? entry(h, h->visit_2g).mhz : 0;
  r.d = h->visit_5g >= 0 ? entry(h, h->visit_5g).mhz : 0;
  r.packed = (wlan_scan_mgr_get_scan_policy(h->mgr) & 0xffu) | (uint32_t)(uint8_t)h->pos_2g << 8 |
             (uint32_t)(uint8_t)h->pos_5g << 16 | (uint32_t)kind << 24;
  r.p1 = h->pdev_2g;
  r.id1 = h->pdev_2g ? h->pdev_2g->mac_id : 0xff;
  r.p2 = h->pdev_5g;
  r.id2 = h->pdev_5g ? h->pdev_5g->mac_id : 0xff;
  r.p3 = h->ch_req;
  r.p4 = h->vdev;
  r.mac = h->scanhdl_id;
  wlan_scan_hist_sm_event(h->sch, r);
}
bool passive_ch(const wlan_scan_hdl* h, int32_t idx) { return entry(h, idx).flags & WLAN_SCAN_CHAN_PASSIVE; }
bool scan_passive(const wlan_scan_hdl* h) { return h->req.flags & F_PASSIVE; }
uint32_t band_active(const wlan_scan_hdl* h, int32_t idx) {
  return wlan_scan_chan_is_2g(h, idx) ? h->req.dwell_active_2g : h->req.dwell_active;
}
// The deadline's rule: the passive dwell for a passive scan or a passive
// channel (unless flag bit 9 lets it be scanned actively).
uint32_t deadline_dwell(const wlan_scan_hdl* h, int32_t idx) {
  if (scan_passive(h) || (passive_ch(h, idx) && !(h->req.flags & F_PROBE_PASSIVE))) return h->req.dwell_passive;
  return band_active(h, idx);
}

bool has_next_2g(const wlan_scan_hdl* h) { return h->pos_2g + 1 < h->cnt_2g; }
bool has_next_5g(const wlan_scan_hdl* h) { return h->pos_5g + 1 < h->cnt_5g; }

wlan_pdev* pdev_of(wlan_scan_hdl* h, uint32_t mhz) {
  resmgr_ctxt* rm = resmgr_get_ctxt();
  wlan_pdev* p = rm ? resmgr_dbsmgr_chan_to_mac_by_home_chan(rm, mhz) : nullptr;
  if (!p && h->scanhdl_id < h->dev->mac_count) p = h->dev->pdev[h->scanhdl_id];
  return p;
}

void fill_rec(resmgr_chan_rec* r, const wlan_scan_chan_entry& c) {
  *r = {};
  r->chan = c.mhz;
  r->band_center = c.cf1 ? c.cf1 : c.mhz;
  r->band_center2 = c.cf2;
  r->phy_mode = c.phy_mode;
  r->tx_power = c.max_txpwr;
  r->reg_info[0] = c.reg_power;
  r->reg_info[1] = c.power2;
}

resmgr_link* make_link(wlan_scan_hdl* h, int slot, int32_t idx) {
  resmgr_ctxt* rm = resmgr_get_ctxt();
  if (!rm || !h->vdev) return nullptr;
  fill_rec(&h->link_rec[slot], entry(h, idx));
  resmgr_link_attrs a = {};
  a.attr = RESMGR_LINK_ATTR_NOT_HOME_A;
  a.chan = &h->link_rec[slot];
  return resmgr_create_link(rm, (uintptr_t)h->vdev, nullptr, h->vdev, &a);
}

// Whether an up vdev of the device works on the channel.
bool vdev_up_on(const wlan_scan_hdl* h, uint32_t mhz) {
  const wlan_dev* d = h->dev;
  for (uint32_t i = 0; i < wlan_dev_vdev_slots(d); ++i) {
    const wlan_vdev* v = d->vdevs[i];
    if (wlan_vdev_in_use(v) && (v->state_flags & WLAN_VDEV_ST_UP) && v->chan && v->chan->mhz == mhz) return true;
  }
  return false;
}

// The two slots of a visit and the pdevs that serve them.
int32_t slot_idx(const wlan_scan_hdl* h, int slot) { return slot == 0 ? h->visit_2g : h->visit_5g; }
wlan_pdev*& slot_pdev(wlan_scan_hdl* h, int slot) { return slot == 0 ? h->pdev_2g : h->pdev_5g; }
uint16_t spoof_bit(const wlan_scan_hdl* h, int32_t idx) {
  return wlan_scan_chan_is_2g(h, idx) ? WLAN_SCAN_HDL_ST_SPOOF_2G : WLAN_SCAN_HDL_ST_SPOOF_5G;
}
bool public_action(const wlan_scan_hdl* h) { return (h->req.flags & F_PUBLIC_ACTION) || h->req.oce_attr65; }

// The band mark a chosen channel leaves (what remains of the scan), by policy.
uint8_t next_band_mark(const wlan_scan_hdl* h, uint32_t policy, uint8_t mark, int32_t i2, int32_t i5) {
  const bool pass5 = i5 >= 0 && passive_ch(h, i5);
  const uint8_t into_5g = pass5 ? WLAN_SCAN_BAND_5G_PASSIVE : WLAN_SCAN_BAND_5G_ONLY;
  switch (policy) {
    case WLAN_SCAN_POLICY_LEGACY:
    case WLAN_SCAN_POLICY_AGILE_DFS_2G:
      // A 5 GHz channel is chosen only once the 2.4 GHz order is exhausted.
      if (i5 < 0) return mark;
      if (mark == WLAN_SCAN_BAND_BOTH) return into_5g;
      if (policy == WLAN_SCAN_POLICY_LEGACY && mark == WLAN_SCAN_BAND_5G_ONLY && pass5)
        return WLAN_SCAN_BAND_5G_PASSIVE;
      return mark;
    case WLAN_SCAN_POLICY_SYNC_DBS:
      return mark == WLAN_SCAN_BAND_BOTH && i2 < 0 && i5 >= 0 ? into_5g : mark;
    case WLAN_SCAN_POLICY_ASYNC_DBS: {
      // The other MAC no longer scans once the running-scan record drops
      // its bit (the manager sets both before either machine starts).
      const uint8_t scanning = wlan_scan_mgr_cur_scan_byte(h->mgr, REC_SCANNING);
      const bool other_done = !(scanning & (1u << (h->scanhdl_id ^ 1u)));
      if (h->scanhdl_id == 0) {
        if (mark == WLAN_SCAN_BAND_5G_ONLY && pass5) return WLAN_SCAN_BAND_5G_PASSIVE;
        if (mark == WLAN_SCAN_BAND_BOTH && other_done) return into_5g;
        return mark;
      }
      return mark == WLAN_SCAN_BAND_BOTH && other_done ? (uint8_t)WLAN_SCAN_BAND_2G_ONLY : mark;
    }
    case WLAN_SCAN_POLICY_AGILE_DFS_5G:
      return mark == WLAN_SCAN_BAND_5G_ONLY && pass5 ? (uint8_t)WLAN_SCAN_BAND_5G_PASSIVE : mark;
    default: return mark;
  }
}

// The MAC's channel-switch time (us).
uint32_t switch_us(const wlan_scan_hdl* h) {
  const wlan_dev* d = h->dev;
  const wlan_pdev* p = d && h->scanhdl_id < d->mac_count ? d->pdev[h->scanhdl_id] : nullptr;
  return p && p->value_3072 ? p->value_3072 : (uint32_t)DEFAULT_SWITCH_US;
}

// The channel switches of a burst: ceiling(burst / d) + 1, d the shortest
// dwell the policy can use. The host bounds no dwell, so d is at least 1 ms.
uint32_t burst_switches(const wlan_scan_hdl* h, uint32_t policy) {
  const wlan_scan_req& r = h->req;
  auto lo = [](uint32_t a, uint32_t b) { return a < b ? a : b; };
  uint32_t d;
  switch (policy) {
    case WLAN_SCAN_POLICY_AGILE:
    case WLAN_SCAN_POLICY_AGILE_DFS_5G: d = lo(r.dwell_active, r.dwell_passive); break;
    case WLAN_SCAN_POLICY_AGILE_DFS_2G: d = lo(r.dwell_passive, r.dwell_active_2g); break;
    default: d = lo(lo(r.dwell_active, r.dwell_active_2g), r.dwell_passive); break;
  }
  if (!d) {
    WLAN_MSG(MSG_LEGACY_HIGH, "scan: MAC %u: zero dwell time, burst switches counted for 1 ms", h->scanhdl_id);
    d = 1;
  }
  return (r.burst_duration + d - 1) / d + 1;
}

// Protects the other vdevs of the device for the time away: a one-shot
// notice of absence of each group owner on another channel (passive visits,
// or once for a whole burst), under `agile_dfs_5g` quiet periods of each
// access point instead, whose channel the request then keeps. An absence
// that is scheduled fixes the request's start (strict timing).
void protect_others(wlan_scan_hdl* h, uint32_t policy, uint32_t dwell_ms, bool passive_visit, uint32_t scanned_mhz,
                    resmgr_home_chan* chan, ocs_ch_req_params* p) {
  const wlan_scan_req& r = h->req;
  const uint32_t sw = switch_us(h);
  const bool burst = r.burst_duration != 0;
  // With a burst only its first channel announces (the whole burst).
  const bool burst_first = burst && h->burst_left + dwell_ms == r.burst_duration;
  const uint32_t dwell_us = 1000u * dwell_ms;
  wlan_dev* d = h->dev;
  for (uint32_t i = 0; i < wlan_dev_vdev_slots(d); ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (!wlan_vdev_in_use(v) || !(v->state_flags & WLAN_VDEV_ST_UP) || !v->chan) continue;
    const uint32_t dpd = wlan_vdev_get_dpd_cal_extra_time(v);
    uint32_t start = 0;
    int got = 0;
    if (policy == WLAN_SCAN_POLICY_AGILE_DFS_5G) {
      if (v->type != WLAN_VDEV_TYPE_AP) continue;
      chan->chan = v->chan->mhz;
      if (v->chan->mhz == scanned_mhz || (burst && !burst_first)) continue;
      const uint32_t dur = burst ? 1000u * r.burst_duration + burst_switches(h, policy) * sw : 2 * sw + dwell_us;
      got = wlan_resmgr_ap_schedule_quiet(QUIET_REQUESTER, v, dur, QUIET_COUNT, &start);
    } else {
      // Group owners; one whose absence its P2P setting forbids is left alone.
      if (v->subtype != WLAN_VDEV_SUBTYPE_P2P_GO || (v->p2p_byte & GO_NO_NOA) || v->chan->mhz == scanned_mhz) continue;
      uint32_t dur;
      if (!burst) {
        if (!passive_visit) continue;
        dur = dwell_us + 2 * sw + dpd;
      } else {
        if (!burst_first) continue;
        dur = 1000u * r.burst_duration + burst_switches(h, policy) * sw + dpd;
      }
      got = wlan_resmgr_go_one_shot_noa(v, dur, &start);
    }
    WLAN_MSG(MSG_LEGACY_MED, "scan: MAC %u: absence of vdev %u for %u MHz, scheduled %d", h->scanhdl_id, v->id,
             scanned_mhz, got);
    if (got == 1) {
      p->start = start + sw + dpd;
      p->flags |= OCS_PARAM_F_STRICT;
    }
  }
}

}  // namespace

// ---- the channel's rules ----

bool wlan_scan_chan_is_2g(const wlan_scan_hdl* h, int32_t idx) { return h->chans[idx].mhz <= WLAN_SCAN_FREQ_2G_MAX; }

uint32_t wlan_scan_visit_dwell(const wlan_scan_hdl* h, int32_t idx, uint32_t policy) {
  const wlan_scan_req& r = h->req;
  if (policy == WLAN_SCAN_POLICY_AGILE) return r.dwell_passive;
  if (policy == WLAN_SCAN_POLICY_LEGACY) {
    // A beacon found on a passive channel lets `legacy` ask for the active time.
    const uint8_t f = entry(h, idx).flags;
    if (scan_passive(h) ||
        ((f & WLAN_SCAN_CHAN_PASSIVE) && !(f & WLAN_SCAN_CHAN_BCN_FOUND) && !(r.flags & F_PROBE_PASSIVE)))
      return r.dwell_passive;
    return band_active(h, idx);
  }
  return deadline_dwell(h, idx);
}

uint32_t wlan_scan_visit_timer_dwell(const wlan_scan_hdl* h, int32_t idx) {
  return scan_passive(h) || passive_ch(h, idx) ? h->req.dwell_passive : band_active(h, idx);
}

bool wlan_scan_visit_is_active(const wlan_scan_hdl* h, int32_t idx) {
  if (scan_passive(h)) return false;
  const uint8_t f = entry(h, idx).flags;
  return !((f & WLAN_SCAN_CHAN_PASSIVE) && ((h->req.flags & F_KEEP_PASSIVE) || !(f & WLAN_SCAN_CHAN_BCN_FOUND)));
}

// ---- the next channel ----

void wlan_scan_sm_request_next_channel(wlan_scan_hdl* h) {
  const uint32_t policy = wlan_scan_mgr_get_scan_policy(h->mgr);
  h->visit_2g = h->visit_5g = -1;
  if (policy > WLAN_SCAN_POLICY_AGILE_DFS_5G) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan: MAC %u: scan policy %u has no channel step", h->scanhdl_id, policy);
    sm_dispatch(h->sm, &h->sm_inst, h, WLAN_SCAN_SM_EV_STOP, 0, nullptr);
    return;
  }
  int32_t i2 = -1, i5 = -1;  // slot 0 and slot 1
  uint32_t dwell = 0;
  bool sec_chan = false;
  // An `agile` request a hidden BSS answered looks at the policy first.
  if (policy == WLAN_SCAN_POLICY_AGILE && wlan_scan_mgr_hidden_bss(h->mgr) &&
      wlan_scan_mgr_policy_recompute_check(h->mgr)) {
    WLAN_MSG(MSG_LEGACY_MED, "scan: MAC %u: policy recompute stopped scan 0x%x", h->scanhdl_id, h->scan_id);
    sm_dispatch(h->sm, &h->sm_inst, h, WLAN_SCAN_SM_EV_STOP, 0, nullptr);
    return;
  }
  switch (policy) {
    case WLAN_SCAN_POLICY_LEGACY:
    case WLAN_SCAN_POLICY_AGILE_DFS_2G:
      if (has_next_2g(h)) {
        i2 = h->order_2g[++h->pos_2g];
        dwell = wlan_scan_visit_dwell(h, i2, policy);
      } else if (has_next_5g(h)) {
        i5 = h->order_5g[++h->pos_5g];
        if (h->pos_2g == h->cnt_2g - 1) h->pos_2g = h->cnt_2g;
        dwell = wlan_scan_visit_dwell(h, i5, policy);
      }
      break;
    case WLAN_SCAN_POLICY_AGILE:
      if (has_next_5g(h)) {
        i5 = h->order_5g[++h->pos_5g];
        if (has_next_5g(h)) {
          i2 = h->order_5g[++h->pos_5g];  // the second channel of the pair
          sec_chan = true;
        }
        dwell = h->req.dwell_passive;
      }
      break;
    case WLAN_SCAN_POLICY_SYNC_DBS:
      if (has_next_2g(h)) i2 = h->order_2g[++h->pos_2g];
      if (has_next_5g(h)) i5 = h->order_5g[++h->pos_5g];
      if (i2 >= 0) dwell = wlan_scan_visit_dwell(h, i2, policy);
      if (i5 >= 0) {
        const uint32_t d5 = wlan_scan_visit_dwell(h, i5, policy);
        if (d5 > dwell) dwell = d5;
      }
      sec_chan = i2 >= 0 && i5 >= 0;
      break;
    case WLAN_SCAN_POLICY_ASYNC_DBS:
      if (h->scanhdl_id == 1) {
        if (has_next_2g(h)) i2 = h->order_2g[++h->pos_2g];
      } else if (h->scanhdl_id == 0) {
        if (has_next_5g(h)) i5 = h->order_5g[++h->pos_5g];
      } else {
        WLAN_MSG(MSG_LEGACY_ERROR, "scan: async_dbs on MAC %u: no order", h->scanhdl_id);
      }
      dwell = wlan_scan_visit_dwell(h, i2 >= 0 ? i2 : i5 >= 0 ? i5 : 0, policy);
      break;
    case WLAN_SCAN_POLICY_AGILE_DFS_5G:
      if (has_next_5g(h)) {
        i5 = h->order_5g[++h->pos_5g];
        dwell = wlan_scan_visit_dwell(h, i5, policy);
        sec_chan = true;
      }
      break;
  }
  if (i2 < 0 && i5 < 0) {
    // Nothing left: the orders are done and the scan ends (or the manager restarts it).
    if (h->pos_2g == h->cnt_2g - 1) h->pos_2g = h->cnt_2g;
    if (h->pos_5g == h->cnt_5g - 1) h->pos_5g = h->cnt_5g;
    WLAN_MSG(MSG_LEGACY_MED, "scan: MAC %u: no channel left for scan 0x%x", h->scanhdl_id, h->scan_id);
    sm_dispatch(h->sm, &h->sm_inst, h, WLAN_SCAN_SM_EV_STOP, 0, nullptr);
    return;
  }
  // Crossing a band boundary changes what remains of the scan, and the
  // manager looks at the policy again; a recompute that stopped the scan
  // requests nothing.
  const uint8_t mark = wlan_scan_mgr_cur_scan_byte(h->mgr, WLAN_SCAN_MGR_REC_BAND_MARK);
  const uint8_t new_mark = next_band_mark(h, policy, mark, i2, i5);
  if (new_mark != mark) {
    WLAN_MSG(MSG_LEGACY_MED, "scan: MAC %u: band mark %u -> %u", h->scanhdl_id, mark, new_mark);
    wlan_scan_mgr_set_band_mark(h->mgr, new_mark);
    if (wlan_scan_mgr_policy_recompute_check(h->mgr)) {
      WLAN_MSG(MSG_LEGACY_MED, "scan: MAC %u: policy recompute stopped scan 0x%x", h->scanhdl_id, h->scan_id);
      sm_dispatch(h->sm, &h->sm_inst, h, WLAN_SCAN_SM_EV_STOP, 0, nullptr);
      return;
    }
  }
  // A burst spends its budget visit by visit; the visit that overruns it
  // gets what is left (a DFS channel its passive dwell instead).
  if (h->req.burst_duration) {
    if (dwell > h->burst_left) {
      dwell = (i5 >= 0 && (entry(h, i5).flags & WLAN_SCAN_CHAN_DFS)) ? h->req.dwell_passive : h->burst_left;
      h->burst_left = 0;
    } else {
      h->burst_left -= dwell;
    }
  }
  if (h->ch_req) cmnos_assert(cmnos_assert_file_, kStepNames[policy], __LINE__);
  h->visit_2g = (int16_t)i2;
  h->visit_5g = (int16_t)i5;

  // The request: the main channel is the 5 GHz one of a pair.
  const int32_t main_idx = i5 >= 0 ? i5 : i2;
  const wlan_scan_chan_entry& mc = entry(h, main_idx);
  const bool passive_visit = scan_passive(h) || (passive_ch(h, main_idx) && !(h->req.flags & F_PROBE_PASSIVE));
  ocs_ch_req_params p = {};
  p.priority = wlan_scan_prio_to_ocs_prio(h->priority);
  if (passive_visit || h->req.burst_duration || policy == WLAN_SCAN_POLICY_AGILE) p.priority = OCS_PRIO_PASSIVE;
  p.start = cmnos_get_time_us();
  const uint64_t us = 1000ull * dwell;
  p.duration = us < MIN_REQ_US ? (uint32_t)MIN_REQ_US : (uint32_t)(us > 0xffffffffull ? 0xffffffffull : us);
  // A passive scan's visits, and a passive visit to a 5 GHz channel unless
  // the RF companion chip is the 0x4007 variant, need their full duration;
  // on 2.4 GHz a visit may always be cut.
  if (scan_passive(h) ||
      (passive_visit && !wal_coex_is_rf_chip_kind(wlan_scan_chan_is_2g(h, main_idx) ? WAL_COEX_RF_CHIP_ANY
                                                                                      : WAL_COEX_RF_CHIP_4007)))
    p.flags |= OCS_PARAM_F_FULL_DURATION;
  resmgr_home_chan chan = {mc.mhz, 0};
  if (sec_chan) {
    p.flags |= OCS_PARAM_F_SEC_CHAN;
    p.sec_chan = policy == WLAN_SCAN_POLICY_AGILE_DFS_5G ? mc.mhz : entry(h, i2).mhz;
  }
  // Under `agile_dfs_5g` the access point keeps its channel on the main MAC
  // and the scanned channel is the second-MAC channel.
  protect_others(h, policy, dwell, passive_visit, mc.mhz, &chan, &p);
  if (!(p.flags & OCS_PARAM_F_STRICT)) {
    p.flags |= OCS_PARAM_F_EXPIRY;
    p.expiry = p.start + EXPIRY_US;
  }
  if (i2 >= 0) h->link_2g = make_link(h, 0, i2);
  if (i5 >= 0) h->link_5g = make_link(h, 1, i5);
  resmgr_ctxt* rm = resmgr_get_ctxt();
  WLAN_PRINTF(MSG_LEGACY_MED, "scan: MAC %u requests %u MHz (second %u) for %u us, priority %u", h->scanhdl_id, chan.chan,
           (uint32_t)p.sec_chan, p.duration, p.priority);
  h->ch_req = resmgr_ocs_ch_req_create(rm, &chan, &p, wlan_scan_sm_ocs_cb, reinterpret_cast<uintptr_t>(h));
  resmgr_ocs_ch_req_start(rm, h->ch_req);
}

// ---- the visit ----

void wlan_scan_sm_visit_start(wlan_scan_hdl* h) {
  wlan_dev* d = h->dev;
  wlan_scan_req& r = h->req;
  (void)wlan_resmgr_swbmiss_enable_all_sta(d, 0, 0, BMISS_MODULE, h->scanhdl_id);
  const uint32_t now = cmnos_get_time_us();
  h->state &= (uint16_t)~(WLAN_SCAN_HDL_ST_UP_ON_2G | WLAN_SCAN_HDL_ST_UP_ON_5G);
  uint32_t timer_dwell = 0;
  for (int slot = 0; slot < 2; ++slot) {
    const int32_t idx = slot_idx(h, slot);
    slot_pdev(h, slot) = nullptr;
    if (idx < 0) continue;
    const uint32_t mhz = entry(h, idx).mhz;
    wlan_pdev* p = pdev_of(h, mhz);
    slot_pdev(h, slot) = p;
    h->dwell_deadline[slot] = now + 1000u * deadline_dwell(h, idx);
    if (vdev_up_on(h, mhz))
      h->state |= wlan_scan_chan_is_2g(h, idx) ? WLAN_SCAN_HDL_ST_UP_ON_2G : WLAN_SCAN_HDL_ST_UP_ON_5G;
    if (p && p->wal) {
      wal_set_probe_resp_filter(p->wal, 1);
      if (public_action(h)) wal_set_public_action_frame_filter(p->wal, 1);
    }
    const uint32_t td = wlan_scan_visit_timer_dwell(h, idx);
    if (td > timer_dwell) timer_dwell = td;
  }
  uint32_t probe_delay = r.probe_delay;
  if (!(r.flags & F_NO_OCE_DEFER))
    probe_delay = wlan_scan_is_oce_probe_deferral_needed(h, h->vdev, probe_delay, h->pdev_2g, h->pdev_5g);
  // Under `legacy` the MAC's stay-awake vote follows the visit.
  if (wlan_scan_mgr_get_scan_policy(h->mgr) == WLAN_SCAN_POLICY_LEGACY) {
    const wlan_pdev* p = h->pdev_5g ? h->pdev_5g : h->pdev_2g;
    if (p) wlan_scan_mgr_visit_on_mac(h->mgr, p->mac_id);
  }
  hist_visit(h, WLAN_SCAN_HIST_VISIT_START, timer_dwell);
  (void)cmnos_timer_disarm(&h->dwell_timer);
  cmnos_timer_arm(&h->dwell_timer, 1000ull * timer_dwell, 0);
  h->ssid_pos = h->bssid_pos = 0;
  h->probes_sent = h->passes = 0;
  h->spacing_idx = 0;
  h->first_set_sent = 0;
  h->max_ch_time[0] = h->max_ch_time[1] = 0;
  for (int slot = 0; slot < 2; ++slot) {
    const int32_t idx = slot_idx(h, slot);
    if (idx < 0) continue;
    const bool active = wlan_scan_visit_is_active(h, idx);
    wlan_scan_mgr_preprocess_event(h, WLAN_SCAN_EVT_FOREIGN_CHANNEL, FOREIGN_REASON, entry(h, idx).mhz, active ? 1 : 0,
                                   active ? band_active(h, idx) : r.dwell_passive);
  }
  // Adaptive dwell learns what kind of visit starts (of the 5 GHz channel of a pair).
  const int32_t main_idx = h->visit_5g >= 0 ? h->visit_5g : h->visit_2g;
  if (main_idx >= 0) {
    const uint32_t band = wlan_scan_chan_is_2g(h, main_idx) ? 0u : 1u;
    if (wlan_scan_visit_is_active(h, main_idx))
      wlan_scan_adaptive_active_start(h, r.dwell_mode, band);
    else
      wlan_scan_adaptive_passive_start(h, r.dwell_mode, band);
  }
  // Receive filters of each visited pdev, recorded so that the end of the
  // visit switches off exactly what was switched on.
  for (int slot = 0; slot < 2; ++slot) {
    wlan_pdev* p = slot_pdev(h, slot);
    h->filter_word[slot] = 0;
    if (!p || !p->wal || (slot == 1 && p == h->pdev_2g)) continue;
    if (!(r.flags & F_NO_PROBE_REQ_RX)) {
      wal_set_probe_req_filter(p->wal, PROBE_REQ_FILTER_REQUESTER, 1);
      h->filter_word[slot] |= FW_PROBE_REQ;
    }
    if (r.flags & F_RX_FILTER_16) {
      wal_rx_filter_set_bits(p->wal, RX_FILTER_BIT16);
      h->filter_word[slot] |= FW_RX_BIT16;
    }
    wal_set_allbcn_filter(p->wal, 1, ALLBCN_REQUESTER);
  }
  // The source address of the probes.
  wlan_vdev* v = h->vdev;
  for (int slot = 0; slot < 2 && v && v->wal; ++slot) {
    const int32_t idx = slot_idx(h, slot);
    wlan_pdev* p = slot_pdev(h, slot);
    if (idx < 0 || !p || !p->wal) continue;
    const bool is2g = wlan_scan_chan_is_2g(h, idx);
    if (r.flags & F_RANDOM_MAC) {
      const bool shared = h->state & (is2g ? WLAN_SCAN_HDL_ST_UP_ON_2G : WLAN_SCAN_HDL_ST_UP_ON_5G);
      wal_vdev_set_spoofed_mac_addr(v->wal, p->wal, h->rand_addr[shared ? 1 : 0], 0);
      h->state |= spoof_bit(h, idx);
    } else if (p->mac_id != v->mac_id) {
      wal_vdev_set_spoofed_mac_addr(v->wal, p->wal, v->mac_addr, 0);
      h->state |= spoof_bit(h, idx);
    }
  }
  (void)cmnos_timer_disarm(&h->probe_timer);
  cmnos_timer_arm(&h->probe_timer, 1000ull * probe_delay, 0);
  if (probe_delay != r.probe_delay && !(r.flags & F_NO_OCE_DEFER)) {
    h->oce_busy_base = wlan_scan_visit_busy_cycles(h);
    h->oce_checks = 0;
    h->oce_flags |= 4u;
    (void)cmnos_timer_disarm(&h->chan_util_timer);
    cmnos_timer_arm(&h->chan_util_timer, CHAN_UTIL_US, 0);
  }
}

void wlan_scan_sm_visit_end(wlan_scan_hdl* h) {
  hist_visit(h, WLAN_SCAN_HIST_VISIT_END, h->probes_sent);
  (void)cmnos_timer_disarm(&h->dwell_timer);
  (void)cmnos_timer_disarm(&h->dwell2_timer);
  (void)cmnos_timer_disarm(&h->probe_timer);
  (void)cmnos_timer_disarm(&h->local_probe_timer);
  (void)cmnos_timer_disarm(&h->chan_util_timer);
  h->oce_flags &= ~4u;
  wlan_scan_adaptive_visit_end(h);
  wlan_vdev* v = h->vdev;
  for (int slot = 0; slot < 2; ++slot) {
    const int32_t idx = slot_idx(h, slot);
    wlan_pdev* p = slot_pdev(h, slot);
    if (idx < 0 || !p || !p->wal) continue;
    const uint16_t bit = spoof_bit(h, idx);
    if ((h->state & bit) && v && v->wal) wal_vdev_restore_mac(v->wal, p->wal);
    h->state &= (uint16_t)~bit;
    if (!(slot == 1 && p == h->pdev_2g)) {
      wal_set_allbcn_filter(p->wal, 0, ALLBCN_REQUESTER);
      if (h->filter_word[slot] & FW_PROBE_REQ) wal_set_probe_req_filter(p->wal, PROBE_REQ_FILTER_REQUESTER, 0);
      if (h->filter_word[slot] & FW_RX_BIT16) wal_rx_filter_clear_bits(p->wal, RX_FILTER_BIT16);
      h->filter_word[slot] = 0;
    }
    wal_set_probe_resp_filter(p->wal, 0);
    if (public_action(h)) wal_set_public_action_frame_filter(p->wal, 0);
  }
  for (int slot = 0; slot < 2; ++slot) {
    const int32_t idx = slot_idx(h, slot);
    if (idx >= 0)
      wlan_scan_mgr_preprocess_event(h, WLAN_SCAN_EVT_FOREIGN_CHANNEL_EXIT, FOREIGN_REASON, entry(h, idx).mhz, 0, 0);
  }
  h->pdev_2g = h->pdev_5g = nullptr;
  h->last_return_us = cmnos_get_time_us();
}

// ---- after a visit ----

uint8_t wlan_scan_sm_after_visit(wlan_scan_hdl* h) {
  const uint32_t policy = wlan_scan_mgr_get_scan_policy(h->mgr);
  const wlan_scan_req& r = h->req;
  const bool n2 = has_next_2g(h), n5 = has_next_5g(h);
  const int32_t i2 = n2 ? h->order_2g[h->pos_2g + 1] : -1;
  const int32_t i5 = n5 ? h->order_5g[h->pos_5g + 1] : -1;
  bool next = false;     // a next channel in the order the burst looks at
  uint32_t next_dwell = 0;
  bool remains = false;  // a channel left in the orders the policy looks at
  auto passive_or = [&](int32_t idx) {
    return scan_passive(h) || passive_ch(h, idx) ? r.dwell_passive : band_active(h, idx);
  };
  switch (policy) {
    case WLAN_SCAN_POLICY_LEGACY:
      if (n2) {
        next = true;
        next_dwell = scan_passive(h) ? r.dwell_passive : r.dwell_active_2g;
      } else if (n5) {
        next = true;
        next_dwell = passive_or(i5);
      }
      remains = n2 || n5;
      break;
    case WLAN_SCAN_POLICY_AGILE:
      next = n5;
      next_dwell = r.dwell_passive;
      remains = n2 || n5;
      break;
    case WLAN_SCAN_POLICY_SYNC_DBS:
      next = n2 || n5;
      if (scan_passive(h) || (n5 && passive_ch(h, i5)))
        next_dwell = r.dwell_passive;
      else
        next_dwell = r.dwell_active > r.dwell_active_2g ? r.dwell_active : r.dwell_active_2g;
      remains = n2 || n5;
      break;
    case WLAN_SCAN_POLICY_ASYNC_DBS:
      if (h->scanhdl_id == 1) {
        next = n2;
        if (n2) next_dwell = passive_or(i2);
      } else {
        next = n5;
        if (n5) next_dwell = passive_or(i5);
      }
      remains = next;
      break;
    case WLAN_SCAN_POLICY_AGILE_DFS_2G:
      next = n2;
      next_dwell = scan_passive(h) ? r.dwell_passive : r.dwell_active_2g;
      remains = n2;
      break;
    default:
      next = n5;
      if (n5) next_dwell = passive_or(i5);
      remains = n5;
      break;
  }
  if (h->burst_left && next && h->burst_left >= next_dwell) return WLAN_SCAN_SM_ST_WAIT_FOREIGN_CHAN;
  (void)wlan_resmgr_swbmiss_enable_all_sta(h->dev, 1, 0, BMISS_MODULE, h->scanhdl_id);
  return remains ? WLAN_SCAN_SM_ST_BSSCHAN : WLAN_SCAN_SM_ST_WAIT_FOREIGN_CHAN;
}
