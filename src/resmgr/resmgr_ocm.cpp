// The off-channel manager's per-MAC objects and the dynamic scheduler.
//
// The dynamic scheduler of a MAC runs while the MAC has exactly two home
// channels and neither the host nor a module has switched it off. The
// channel manager reports each arrival on and departure from a channel;
// between the two the scheduler samples the MAC's cycle counters, so that
// every 2048 ms it knows how much of the time each channel was in use, and
// moves the quota toward the busier one.
#include "resmgr/resmgr_ocm.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/module_id_map.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/pool_mgr_api.h"
#include "resmgr/channel_mgr.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "resmgr/resmgr_ocs.h"
#include "resmgr/virtual_channel.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"

CMNOS_ASSERT_FILE("resmgr_ocm");

namespace {
// MAC cycle counts per microsecond (the MAC clock).
constexpr uint32_t MAC_CLOCK_PER_US = 120;
constexpr uint32_t DYN_QUOTA_EVEN = 50;
// The busier channel gets at most 70, so the other one always keeps at least 30.
constexpr uint32_t DYN_QUOTA_HI_MAX = 70;
constexpr uint32_t DYN_STEP_UP = 8;
constexpr uint32_t DYN_STEP_BACK = 4;
constexpr uint32_t DYN_UTIL_IDLE = 20;     // at or below: the channel is idle
constexpr uint32_t DYN_UTIL_BUSY = 75;     // lo at or above: both are busy
constexpr uint32_t DYN_UTIL_LO_FREE = 65;  // lo below: room to move toward hi
constexpr uint32_t DYN_UTIL_GAP = 16;      // the gap that moves the quota
// Equal to DYN_QUOTA_EVEN minus DYN_STEP_BACK: from here on one step back would reach or pass 50.
constexpr uint32_t DYN_HI_STEP_LIMIT = 46;

// Both channel numbers must match. A record with channel 0 is empty and is never returned.
resmgr_dyn_sch_chan* dyn_record(resmgr_dyn_sch_ctxt* dyn, const resmgr_chan_rec* rec) {
  for (resmgr_dyn_sch_chan& c : dyn->chan)
    if (c.chan && c.chan == rec->chan && c.chan2 == rec->link_chan_num) return &c;
  return nullptr;
}
resmgr_vcm_instance* vcm_of(resmgr_dyn_sch_ctxt* dyn) {
  return static_cast<resmgr_vcm_instance*>(resmgr_get_mac_instance(dyn->resmgr, dyn->mac, RESMGR_INST_VCM));
}
// Counters A, B and C (the first, third and fifth of the MAC's cycle counters).
void read_counters(wal_pdev* mac, uint32_t* a, uint32_t* b, uint32_t* c) {
  wal_pdev_get_mib_cycle_counts(mac, a, nullptr, b, nullptr, c);
}
}  // namespace

// Builds the per-MAC objects in the order of their dependencies: the channel manager first, then
// the scheduler that uses it, then the dynamic scheduler. Returns null when memory runs out; a
// missing MAC or power requester asserts.
resmgr_ocm_ctxt* resmgr_ocm_init(wlan_dev* dev, uint32_t max_vdevs, resmgr_ctxt* resmgr) {
  resmgr_ocm_ctxt* ocm =
      static_cast<resmgr_ocm_ctxt*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(resmgr_ocm_ctxt)));
  if (!ocm) return nullptr;
  memset(ocm, 0, sizeof *ocm);
  ocm->resmgr = resmgr;
  ocm->alloc_pool = pool_init_proxy_base_no_assert(RESMGR_OCM_REC_BYTES, max_vdevs + RESMGR_OCM_EXTRA_ALLOCS, 0);
  ocm->req_pool = pool_init_proxy_base_no_assert(
      RESMGR_OCM_REC_BYTES, RESMGR_OCM_REQS_PER_VDEV * max_vdevs + RESMGR_OCM_EXTRA_REQS, 0);
  if (!ocm->alloc_pool || !ocm->req_pool) return nullptr;
  ocm->active_macs = dev->mac_count > 1 ? 2 : 1;
  ocm->hw_mode_change = 0;
  for (uint32_t m = 0; m < dev->mac_count && m < RESMGR_NUM_MACS; ++m) {
    wal_pdev* mac = resmgr_mac_of(resmgr, m);
    if (!mac) cmnos_assert("resmgr_ocm", "channel_mgr_init", __LINE__);
    // The channel-manager block and the scheduler's power requester (7).
    channel_mgr_ctxt* blk = channel_mgr_init(dev, resmgr, m);
    if (!blk) return nullptr;
    void* arbiter = dev->pdev[m] ? dev->pdev[m]->pm_arbiter : nullptr;
    void* pm_req = wlan_resmgr_pm_create_instance(arbiter, RESMGR_OCS_PM_REQUESTER, RESMGR_PM_OWNER);
    if (!pm_req) cmnos_assert("resmgr_ocm", "ocs_internal_init", __LINE__);
    ocm->chan_mgr[m] = blk;
    ocm->ocs_pm_requester[m] = pm_req;
    ocm->ocs[m] = resmgr_ocs_init(ocm, m, mac, blk, pm_req);
    if (!ocm->ocs[m]) return nullptr;
    // The link back can only be set now, since the scheduler's own setup already needed the
    // channel manager block.
    blk->ocs = ocm->ocs[m];
    resmgr_dyn_sch_ctxt* dyn =
        static_cast<resmgr_dyn_sch_ctxt*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(resmgr_dyn_sch_ctxt)));
    if (!dyn) return nullptr;
    memset(dyn, 0, sizeof *dyn);
    dyn->resmgr = resmgr;
    dyn->dev = dev;
    dyn->mac = mac;
    // Permitted from the start but not yet running. start_dyn_sch_if_needed sets the running flag
    // once the MAC has two home channels.
    dyn->flags = RESMGR_DYN_SCH_F_ENABLED | RESMGR_DYN_SCH_F_HOST;
    dyn->period = RESMGR_DYN_SCH_PERIOD_MS;
    cmnos_timer_setfn(&dyn->timer, resmgr_dyn_sch_timer_handler, dyn);
    ocm->dyn_sch[m] = dyn;
  }
  return ocm;
}

// Picks the scheduler by the MAC that currently serves the channel, so the result can change with
// the hardware mode and should not be kept across a switch. It asserts instead of returning null.
void* resmgr_ocm_get_ocs_ctxt(resmgr_ocm_ctxt* ocm, uint32_t chan) {
  const uint32_t m = resmgr_dbsmgr_chan_to_mac_id(ocm ? ocm->resmgr : nullptr, chan);
  void* ocs = ocm && m < RESMGR_NUM_MACS ? ocm->ocs[m] : nullptr;
  if (!ocs) cmnos_assert("resmgr_ocm", "resmgr_ocm_get_ocs_ctxt", __LINE__);
  return ocs;
}

void* resmgr_ocm_ch_req_alloc(resmgr_ocm_ctxt* ocm) {
  void* r = ocm ? _pool_alloc(ocm->req_pool) : nullptr;
  // Counts successful allocations in total. Freeing does not lower it, so it is not the number of
  // requests in use.
  if (r) ++ocm->req_counter;
  return r;
}
void resmgr_ocm_ch_req_free(resmgr_ocm_ctxt* ocm, void* req) {
  if (ocm && req) _pool_free(ocm->req_pool, req);
}
void* resmgr_ocm_chan_allocator_alloc(resmgr_ocm_ctxt* ocm) { return ocm ? _pool_alloc(ocm->alloc_pool) : nullptr; }
void resmgr_ocm_chan_allocator_free(resmgr_ocm_ctxt* ocm, void* alloc) {
  if (ocm && alloc) _pool_free(ocm->alloc_pool, alloc);
}

// ---- hardware-mode changes -------------------------------------------------------------------

void resmgr_ocm_hw_mode_change_prepare(resmgr_ctxt* resmgr) {
  resmgr_ocm_ctxt* ocm = resmgr ? resmgr->ocm : nullptr;
  if (!ocm) cmnos_assert("resmgr_ocm", "resmgr_ocm_hw_mode_change_prepare", __LINE__);
  ocm->hw_mode_change = 1;
  const uint32_t macs = ocm->active_macs == 2 ? 2 : 1;
  for (uint32_t m = 0; m < macs; ++m) {
    // The bit is set before the MAC's scheduler is asked, because resmgr_ocm_ocs_quiesced ignores
    // a report from a MAC whose bit is clear.
    ocm->quiesce_mask |= (uint8_t)(1u << m);
    resmgr_ocs_reschedule(ocm->ocs[m]);
  }
  resmgr_trace(RESMGR_TRACE_OCM_PREPARE, RESMGR_TRACE_OWNER_NONE, ocm->quiesce_mask);
}

// Collects the schedulers' reports. With both MACs active the mask goes from 0x3 to 0x1 when MAC 1
// reports and to 0 when MAC 0 does, and that last report moves the DBS manager on. Repeated
// reports and those outside a mode change find their bit clear and have no effect.
void resmgr_ocm_ocs_quiesced(resmgr_ocm_ctxt* ocm, uint32_t mac_id) {
  if (!ocm || mac_id >= RESMGR_NUM_MACS) return;
  const uint8_t bit = (uint8_t)(1u << mac_id);
  if (!(ocm->quiesce_mask & bit)) return;
  ocm->quiesce_mask &= (uint8_t)~bit;
  if (!ocm->quiesce_mask) resmgr_dbsmgr_sm_event(ocm->resmgr->dbsmgr, RESMGR_DBSMGR_EV_OCM_PAUSE_COMPLETE);
}

// Moves channel allocations and virtual channels together, so that both stay on the same MAC.
// Toward one MAC everything goes from MAC 1 to MAC 0; toward two only the channels of the other
// band leave MAC 0. Any other direction is just traced.
void resmgr_ocm_hw_mode_transition(resmgr_ctxt* resmgr, uint32_t direction) {
  resmgr_ocm_ctxt* ocm = resmgr ? resmgr->ocm : nullptr;
  if (!ocm) cmnos_assert("resmgr_ocm", "resmgr_ocm_hw_mode_transition", __LINE__);
  resmgr_vcm_instance* v0 = resmgr->vcm ? resmgr->vcm->instance[0] : nullptr;
  resmgr_vcm_instance* v1 = resmgr->vcm ? resmgr->vcm->instance[1] : nullptr;
  if (direction == RESMGR_OCM_TO_ONE_MAC) {
    resmgr_ocs_transition_all_chan_allocs(ocm->ocs[1], ocm->ocs[0]);
    if (v1 && v0) wlan_virtual_chan_transition_all(v1, v0);
  } else if (direction == RESMGR_OCM_TO_TWO_MACS) {
    resmgr_ocs_transition_band_specific_chan_allocs(ocm->ocs[0], ocm->ocs[1]);
    if (v0 && v1) wlan_virtual_chan_transition_band_specific(v0, v1);
  }
  resmgr_trace(RESMGR_TRACE_OCM_TRANSITION, RESMGR_TRACE_OWNER_NONE, direction);
}

void resmgr_ocm_hw_mode_change_complete(resmgr_ctxt* resmgr) {
  resmgr_ocm_ctxt* ocm = resmgr ? resmgr->ocm : nullptr;
  if (!ocm) cmnos_assert("resmgr_ocm", "resmgr_ocm_hw_mode_change_complete", __LINE__);
  // Taken from the DBS manager, which must have updated its count before this call. After an abort
  // the count is unchanged.
  ocm->active_macs = resmgr_dbsmgr_get_num_macs(resmgr->dbsmgr);
  // Cleared before the reschedules, so that the schedulers no longer see a mode change in
  // progress.
  ocm->hw_mode_change = 0;
  if (ocm->active_macs == 2) {
    resmgr_ocs_reschedule(ocm->ocs[0]);
    resmgr_ocs_reschedule(ocm->ocs[1]);
  } else {
    resmgr_ocs_reschedule(ocm->ocs[0]);
    // In a one-MAC mode the second scheduler has nothing to schedule and only updates its power
    // vote.
    if (ocm->ocs[1]) resmgr_ocs_update_power_vote(ocm->ocs[1]);
  }
  resmgr_trace(RESMGR_TRACE_OCM_COMPLETE, RESMGR_TRACE_OWNER_NONE, ocm->active_macs);
}

// The host has one flag and each module one bit in a mask of objections. The scheduler is enabled
// only with the host flag set and the mask at 0: if two modules switched it off, one switching it
// on again is not enough.
void resmgr_dyn_sch_en_dis(resmgr_ctxt* resmgr, wal_pdev* mac, uint32_t by_module, uint32_t enable, uint32_t module) {
  resmgr_dyn_sch_ctxt* dyn =
      static_cast<resmgr_dyn_sch_ctxt*>(resmgr_get_mac_instance(resmgr, mac, RESMGR_INST_DYN_SCH));
  if (!dyn) cmnos_assert("resmgr_ocm", "resmgr_dyn_sch_internal_en_dis", __LINE__);
  if (by_module == RESMGR_DYN_SCH_BY_HOST) {
    dyn->flags = enable ? (dyn->flags | RESMGR_DYN_SCH_F_HOST) : (dyn->flags & ~RESMGR_DYN_SCH_F_HOST);
  } else {
    if (module > RESMGR_DYN_SCH_MODULE_MAX) cmnos_assert("resmgr_ocm", "resmgr_dyn_sch_internal_en_dis", __LINE__);
    const uint32_t bit = 1u << module_id_to_pause_id(module);
    dyn->module_mask = enable ? (dyn->module_mask & ~bit) : (dyn->module_mask | bit);
  }
  const bool on = (dyn->flags & RESMGR_DYN_SCH_F_HOST) && dyn->module_mask == 0;
  // Restarts only when the combined state changes, because a restart puts the quotas back to even
  // and discards the measurements.
  if (on != ((dyn->flags & RESMGR_DYN_SCH_F_ENABLED) != 0)) {
    dyn->flags = on ? (dyn->flags | RESMGR_DYN_SCH_F_ENABLED) : (dyn->flags & ~RESMGR_DYN_SCH_F_ENABLED);
    start_dyn_sch_if_needed(dyn);
  }
  WLAN_MSG(MSG_LEGACY_MED, "dyn sch en/dis: flags 0x%x module mask 0x%x",
           (dyn->flags & RESMGR_DYN_SCH_F_ENABLED) | ((dyn->flags & RESMGR_DYN_SCH_F_HOST) ? 0x100u : 0u),
           dyn->module_mask);
}

// Stops a running scheduler first and then starts it afresh if it is enabled and the MAC has
// exactly two home channels. Calling it again is therefore also the way to take up a changed set
// of channels.
void start_dyn_sch_if_needed(resmgr_dyn_sch_ctxt* dyn) {
  resmgr_vcm_instance* inst = vcm_of(dyn);
  if (!inst) cmnos_assert("resmgr_ocm", "start_dyn_sch_if_needed", __LINE__);
  dyn->flags &= ~(RESMGR_DYN_SCH_F_RUNNING | RESMGR_DYN_SCH_F_MEASURING);
  if ((dyn->timer.flags & CMNOS_TIMER_FLAG_PREPARED) && dyn->timer.next != CMNOS_TIMER_NOT_ARMED)
    cmnos_timer_disarm(&dyn->timer);
  if (dyn->flags & RESMGR_DYN_SCH_F_ENABLED) {
    memset(dyn->chan, 0, sizeof dyn->chan);
    resmgr_home_chan home[RESMGR_MAX_HOME_CHANS] = {};
    if (wlan_virtual_chan_get_home_chans(inst, home) == 2) {
      dyn->flags |= RESMGR_DYN_SCH_F_RUNNING;
      resmgr_ch_param q[2];
      for (uint32_t i = 0; i < 2; ++i) {
        dyn->chan[i].chan = home[i].chan;
        dyn->chan[i].chan2 = home[i].link_chan_num;
        dyn->chan[i].quota = DYN_QUOTA_EVEN;
        q[i] = {home[i].chan, DYN_QUOTA_EVEN};
      }
      resmgr_set_ch_param(dyn->resmgr, dyn->mac, q, RESMGR_CH_PARAM_QUOTA, 2);
      // The period is in milliseconds and the timer takes microseconds: 2048 becomes 2,048,000.
      // The timer repeats, so the handler does not arm it again.
      cmnos_timer_arm(&dyn->timer, (uint64_t)dyn->period * 1000, 1);
    }
  }
  WLAN_MSG(MSG_LEGACY_MED, "dyn sch: running %u", (dyn->flags & RESMGR_DYN_SCH_F_RUNNING) ? 1u : 0u);
}

void resmgr_dyn_sch_handle_chan_time_start(resmgr_dyn_sch_ctxt* dyn, const resmgr_chan_rec* rec) {
  if (!dyn || !vcm_of(dyn)) cmnos_assert("resmgr_ocm", "resmgr_dyn_sch_handle_chan_time_start", __LINE__);
  const uint8_t need = RESMGR_DYN_SCH_F_ENABLED | RESMGR_DYN_SCH_F_RUNNING;
  if ((dyn->flags & need) != need || !rec) return;
  if (!dyn_record(dyn, rec)) return;
  const resmgr_home_chan key = {rec->chan, rec->link_chan_num};
  // The channel must also still be a virtual channel of this MAC; otherwise its time is not
  // measured.
  if (!wlan_virtual_chan_is_chan_matched(vcm_of(dyn), &key)) return;
  dyn->flags |= RESMGR_DYN_SCH_F_MEASURING;
  // Baseline for resmgr_dyn_sch_handle_chan_time_compl, which subtracts these values on departure.
  read_counters(dyn->mac, &dyn->snapshot[0], &dyn->snapshot[1], &dyn->snapshot[2]);
  dyn->snapshot[3] = cmnos_get_time_us();
}

void resmgr_dyn_sch_handle_chan_time_compl(resmgr_dyn_sch_ctxt* dyn, const resmgr_chan_rec* rec) {
  if (!dyn || !vcm_of(dyn)) cmnos_assert("resmgr_ocm", "resmgr_dyn_sch_handle_chan_time_compl", __LINE__);
  const uint8_t need = RESMGR_DYN_SCH_F_ENABLED | RESMGR_DYN_SCH_F_RUNNING | RESMGR_DYN_SCH_F_MEASURING;
  if ((dyn->flags & need) != need || !rec) return;
  // Cleared before the channel lookup, so a departure from an unknown channel also ends the
  // measurement and a second departure is not counted.
  dyn->flags &= ~RESMGR_DYN_SCH_F_MEASURING;
  resmgr_dyn_sch_chan* c = dyn_record(dyn, rec);
  if (!c) return;
  uint32_t a = 0, b = 0, cc = 0;
  read_counters(dyn->mac, &a, &b, &cc);
  // Unsigned differences stay correct over one wrap of a counter; the division turns cycles into
  // microseconds.
  const uint32_t da = (a - dyn->snapshot[0]) / MAC_CLOCK_PER_US;
  const uint32_t db = (b - dyn->snapshot[1]) / MAC_CLOCK_PER_US;
  const uint32_t dc = (cc - dyn->snapshot[2]) / MAC_CLOCK_PER_US;
  const uint32_t on = cmnos_get_time_us() - dyn->snapshot[3];
  c->on_chan += on;
  c->used += db + dc;
  // Available time is the channel's own use plus the stay not covered by counter A. In a stay of
  // 50,000 us with A up by 4,800,000 cycles (40,000 us), B by 10,000 us and C by 5,000 us, used
  // grows by 15,000 and avail by 25,000, which is a utilisation of 60 percent.
  c->avail += db + dc + on - da;
  WLAN_MSG(MSG_LEGACY_LOW, "dyn sch: chan %u used %u avail %u", c->chan, c->used, c->avail);
}

void resmgr_dyn_sch_timer_handler(cmnos_timer*, void* arg) {
  resmgr_dyn_sch_ctxt* dyn = static_cast<resmgr_dyn_sch_ctxt*>(arg);
  const uint8_t need = RESMGR_DYN_SCH_F_ENABLED | RESMGR_DYN_SCH_F_RUNNING;
  if (!dyn || (dyn->flags & need) != need) return;
  uint32_t util[2];
  for (uint32_t i = 0; i < 2; ++i) {
    resmgr_dyn_sch_chan& c = dyn->chan[i];
    // A channel with no available time counts as fully used. The product is taken in 64 bits
    // because it could exceed 32 bits, and results above 100 are cut to 100.
    const uint64_t u = c.avail ? (uint64_t)c.used * 100 / c.avail : 100;
    util[i] = u > 100 ? 100 : (uint32_t)u;
    // Each period is judged on its own, so the sums start again from zero.
    c.used = c.avail = c.on_chan = 0;
  }
  WLAN_MSG(MSG_LEGACY_MED, "dyn sch: utilisation %u %u", util[0], util[1]);
  // On a tie the first channel is taken as the busier one.
  const uint32_t h = util[1] > util[0] ? 1 : 0, l = h ^ 1;
  resmgr_dyn_sch_chan& hi = dyn->chan[h];
  resmgr_dyn_sch_chan& lo = dyn->chan[l];
  const uint32_t uhi = util[h], ulo = util[l], qhi = hi.quota, qlo = lo.quota;
  uint32_t nhi = qhi, nlo = qlo;
  // If even the busier channel is idle, both are, and the split returns to even.
  if (uhi <= DYN_UTIL_IDLE) {
    nhi = nlo = DYN_QUOTA_EVEN;
  } else if (ulo < DYN_UTIL_BUSY) {
    // Moves 8 toward the busier channel when the gap is large enough and the other has room, or
    // when the busier one holds the smaller share. At 80 against 40 percent the quotas go from
    // 50/50 to 58/42, 66/34 and then 70/30, where the cap holds. A smaller gap leaves them alone.
    if (uhi - ulo >= DYN_UTIL_GAP && (ulo < DYN_UTIL_LO_FREE || qhi < qlo)) {
      nhi = qhi + DYN_STEP_UP < DYN_QUOTA_HI_MAX ? qhi + DYN_STEP_UP : DYN_QUOTA_HI_MAX;
      nlo = 100 - nhi;
    }
  } else if (hi.last_util > DYN_UTIL_IDLE) {
    // Both are busy now and were in use in the last period too, so the split goes back to even in
    // steps of 4: 70/30 becomes 66/34. If either was idle before, it returns to even at once.
    if (lo.last_util > DYN_UTIL_IDLE) {
      if (qlo < qhi) {
        nlo = qlo + DYN_STEP_BACK < DYN_QUOTA_EVEN ? qlo + DYN_STEP_BACK : DYN_QUOTA_EVEN;
        nhi = 100 - nlo;
      } else {
        // Here the busier channel has the smaller or an equal share. 42 becomes 46, and from 46 on
        // the result is 50.
        nhi = qhi < DYN_HI_STEP_LIMIT ? qhi + DYN_STEP_BACK : DYN_QUOTA_EVEN;
        nlo = 100 - nhi;
      }
    } else {
      nhi = nlo = DYN_QUOTA_EVEN;
    }
  } else {
    nhi = nlo = DYN_QUOTA_EVEN;
  }
  // Stored before the early return below, since the next period needs these values even when the
  // quotas stay the same.
  hi.last_util = (uint8_t)uhi;
  lo.last_util = (uint8_t)ulo;
  WLAN_MSG(MSG_LEGACY_MED, "dyn sch: quotas %u/%u -> %u/%u", qhi, qlo, nhi, nlo);
  // The two quotas always add up to 100, so an unchanged first one means an unchanged second one.
  if (nhi == qhi) return;
  hi.quota = (uint8_t)nhi;
  lo.quota = (uint8_t)nlo;
  const resmgr_ch_param q[2] = {{hi.chan, nhi}, {lo.chan, nlo}};
  resmgr_set_ch_param(dyn->resmgr, dyn->mac, q, RESMGR_CH_PARAM_QUOTA, 2);
}
