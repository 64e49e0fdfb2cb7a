// The chainmask manager.
//
// A change runs in timer-driven steps on the resource manager's thread:
//  recompute  latch every pending request, merge type 1 (masks, streams,
//             flag bytes), work out every virtual channel's new values;
//             unchanged masks commit at once (after the type-2 merge);
//  SMPS       "before": the peers of channels that shrink are told first
//             (and may answer pending: 300 ms at most), then a 15 ms settle;
//  program    the lower MAC of every home channel that changed (skipped on a
//             hardware-mode mismatch), then SMPS "after" for those that grow;
//  commit     the new values become current and the requesters are told.
// A change of the DBS manager (slot 0) stops half-way: the manager is told
// (record kind 2) and goes on with resmgr_chmgr_hw_mode_done once the
// hardware mode switched (or was aborted).
#include "resmgr/resmgr_chmgr.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr.h"
#include "resmgr/virtual_channel.h"
#include "wal/core/zn_wal_phy_dev_chainmask.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"

CMNOS_ASSERT_FILE("resmgr_chmgr");

namespace {

constexpr uint8_t ALL_CHAINS = 0xff;
constexpr uint32_t BAND_5G_MIN_MHZ = 3000;

// Chains in a mask, by nibble: the recompute counts masks many times per
// change, and a table costs two loads where a generic bit count is a call.
constexpr uint8_t kNibbleBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
uint32_t popcount8(uint8_t m) { return (uint32_t)kNibbleBits[m & 0xf] + kNibbleBits[m >> 4]; }
uint8_t min8(uint32_t a, uint32_t b) { return (uint8_t)(a < b ? a : b); }
uint8_t dir_of(uint32_t from, uint32_t to) {
  return to < from ? WLAN_VC_CHM_DEC : to > from ? WLAN_VC_CHM_INC : WLAN_VC_CHM_SAME;
}
uint32_t band_of(const wlan_virtual_chan* vc) { return vc->chan.chan >= BAND_5G_MIN_MHZ ? 1u : 0u; }

bool timer_armed(const cmnos_timer& t) {
  return (t.flags & CMNOS_TIMER_FLAG_PREPARED) && t.next != CMNOS_TIMER_NOT_ARMED;
}
void arm_recompute(resmgr_chmgr_ctxt* c) {
  if (c->flags & RESMGR_CHMGR_F_RECOMPUTE_ARMED) return;
  c->flags |= RESMGR_CHMGR_F_RECOMPUTE_ARMED;
  cmnos_timer_arm(&c->recompute_timer, 0, 0);
}
void disarm(cmnos_timer* t) {
  if (timer_armed(*t)) cmnos_timer_disarm(t);
}

resmgr_vcm_instance* instance_of(resmgr_chmgr_ctxt* c, uint32_t m) {
  resmgr_ctxt* rm = c->resmgr;
  return rm && rm->vcm && m < RESMGR_NUM_MACS ? rm->vcm->instance[m] : nullptr;
}
uint32_t mac_of_band(const resmgr_chmgr_ctxt* c, uint32_t band) { return band ? c->mac_5g : c->mac_2g; }

void recompute(resmgr_chmgr_ctxt* c);
void smps_step(resmgr_chmgr_ctxt* c);
void commit(resmgr_chmgr_ctxt* c, bool aborted);

// Tells the DBS manager (slot 0) that the switch may go on.
// (DBSMGR_SM logs the event it raises; no line of its own here.)
void tell_dbsmgr(resmgr_chmgr_ctxt* c) {
  const resmgr_chmgr_slot1& s = c->slot1[RESMGR_CHMGR_DBS_SLOT];
  const resmgr_chmgr_notif rec = {RESMGR_CHMGR_NOTIF_HW_MODE, c->latched1[RESMGR_CHMGR_DBS_SLOT].seq, 0, 0, nullptr};
  if (s.cb) s.cb(&rec, s.arg);
}

// ---- the virtual channels ---------------------------------------------------------------
// Writes the new values of every virtual channel: the masks (with_masks) or
// the per-chain bytes.
// A virtual channel's six chain bytes for `mac` and `band` of `v`: the
// three per-chain bytes, the mask, and the chain-limited pair.
void vc_chain_bytes(const resmgr_chmgr_ctxt* c, const resmgr_chmgr_vals& v, uint32_t m, uint32_t b,
                    uint8_t out[WLAN_VC_CHAIN_BYTES]) {
  memcpy(out, v.chain_bytes[m][b], 3);
  out[3] = v.mask[m][b];
  resmgr_chmgr_chain_limited_pair(c, v, m, b, &out[4], &out[5]);
}

void calc_pervc_chm(resmgr_chmgr_ctxt* c, bool with_masks) {
  for (uint32_t i = 0; i < RESMGR_NUM_MACS; ++i) {
    resmgr_vcm_instance* inst = instance_of(c, i);
    if (!inst) continue;
    for (wlan_virtual_chan* vc = inst->vc_head; vc; vc = vc->next) {
      const uint32_t b = band_of(vc), m = mac_of_band(c, b);
      if (m >= RESMGR_CHMGR_MACS) cmnos_assert("resmgr_chmgr", "resmgr_chmgr_calc_pervc_chm", __LINE__);
      const resmgr_chmgr_vals& n = c->nw;
      wlan_vc_chm& v = vc->chm;
      if (with_masks) {
        v.dir_ss = dir_of(v.ss, n.ss[m][b]);
        v.dir_bw = dir_of(v.bw, n.max_bw[m][b]);
        v.dir_flag = dir_of(v.flag, n.flag[m][b]);
        if (v.rx != n.rx[m][b] || v.tx != n.tx[m][b])
          vc->flags |= WLAN_VC_F_CHM_CHANGED;
        else
          vc->flags &= (uint16_t)~WLAN_VC_F_CHM_CHANGED;
        v.prev_rx = v.rx, v.prev_tx = v.tx, v.prev_ss = v.ss, v.prev_bw = v.bw, v.prev_flag = v.flag;
        v.rx = n.rx[m][b], v.tx = n.tx[m][b], v.ss = n.ss[m][b], v.bw = n.max_bw[m][b], v.flag = n.flag[m][b];
        if ((vc->flags & WLAN_VC_F_HOME) && (!v.rx || !v.tx))
          cmnos_assert("resmgr_chmgr", "resmgr_chmgr_calc_pervc_chm", __LINE__);
      } else {
        uint8_t bytes[WLAN_VC_CHAIN_BYTES];
        vc_chain_bytes(c, n, m, b, bytes);
        if (memcmp(vc->chain_bytes, bytes, sizeof bytes) != 0)
          vc->flags |= WLAN_VC_F_CHAIN_BYTES_CHANGED;
        else
          vc->flags &= (uint16_t)~WLAN_VC_F_CHAIN_BYTES_CHANGED;
        memcpy(vc->chain_bytes, bytes, sizeof bytes);
      }
    }
  }
}

// Programs the lower MAC of every home virtual channel whose flags say so.
void program(resmgr_chmgr_ctxt* c, uint16_t which) {
  for (uint32_t i = 0; i < RESMGR_NUM_MACS; ++i) {
    resmgr_vcm_instance* inst = instance_of(c, i);
    if (!inst) continue;
    for (wlan_virtual_chan* vc = inst->vc_head; vc; vc = vc->next) {
      if (!(vc->flags & WLAN_VC_F_HOME) || !(vc->flags & which)) continue;
      wal_pdev* pdev = resmgr_mac_of(c->resmgr, i);
      if (!pdev) continue;
      wal_chainmask_req r = {};
      r.rx_chainmask = vc->chm.rx;
      r.tx_chainmask = vc->chm.tx;
      // Rate control's band word: the MAC's transmit masks of both bands.
      const uint32_t m = mac_of_band(c, band_of(vc)) < RESMGR_CHMGR_MACS ? mac_of_band(c, band_of(vc)) : 0;
      r.band_word[0] = c->nw.tx[m][0];
      r.band_word[1] = c->nw.tx[m][1];
      r.chain_cfg[0] = vc->chain_bytes[0];
      r.chain_cfg[1] = vc->chain_bytes[1];
      r.tpc_chain_value = vc->chain_bytes[2];
      resmgr_trace(RESMGR_TRACE_CHM_PROGRAM, i, (uint32_t)vc->chm.rx << 8 | vc->chm.tx);
      wal_pdev_apply_chmmgr_chainmasks(pdev, &r);
      vc->flags &= (uint16_t)~(WLAN_VC_F_CHM_CHANGED | WLAN_VC_F_CHAIN_BYTES_CHANGED);
    }
  }
}

// ---- merges -----------------------------------------------------------------------------
void merge_type1(resmgr_chmgr_ctxt* c) {
  c->state = (c->state & ~RESMGR_CHMGR_ST_PEND1) | RESMGR_CHMGR_ST_MERGE1;
  resmgr_chmgr_vals& n = c->nw;
  for (uint32_t m = 0; m < RESMGR_CHMGR_MACS; ++m) {
    // All chains: the MAC's masks in the hardware mode (every chain without a record).
    uint8_t rx[2], tx[2];
    resmgr_chmgr_get_hw_mode_masks(c->resmgr, c->hw_mode, m, rx, tx);
    for (uint32_t b = 0; b < RESMGR_CHMGR_BANDS; ++b) {
      n.rx[m][b] = rx[b] ? rx[b] : ALL_CHAINS;
      n.tx[m][b] = tx[b] ? tx[b] : ALL_CHAINS;
      n.ss[m][b] = RESMGR_CHMGR_EMPTY;
      n.flag[m][b] = 0;
    }
  }
  for (uint32_t i = 0; i < RESMGR_CHMGR_TYPE1_SLOTS; ++i) {
    const resmgr_chmgr_req& r = c->latched1[i];
    if (r.slot_id == RESMGR_CHMGR_EMPTY) continue;
    for (uint32_t m = 0; m < RESMGR_CHMGR_MACS; ++m)
      for (uint32_t b = 0; b < RESMGR_CHMGR_BANDS; ++b) {
        const uint32_t side = c->removal_side[m][b];
        n.rx[m][b] = resmgr_chmgr_limit_chains((uint8_t)(n.rx[m][b] & r.masks[m][b][0]), r.chain_limit[m][1], side);
        n.tx[m][b] = resmgr_chmgr_limit_chains((uint8_t)(n.tx[m][b] & r.masks[m][b][1]), r.chain_limit[m][0], side);
        n.ss[m][b] = min8(min8(n.ss[m][b], popcount8(n.rx[m][b])), r.ss_limit[m][b]);
        n.flag[m][b] |= r.flags[m][b];
      }
  }
  for (uint32_t m = 0; m < RESMGR_CHMGR_MACS; ++m)
    for (uint32_t b = 0; b < RESMGR_CHMGR_BANDS; ++b) {
      n.ss[m][b] = min8(n.ss[m][b], popcount8(n.rx[m][b]));
      n.max_bw[m][b] = (uint8_t)resmgr_chmmgr_get_max_bandwidth(c->resmgr, c->hw_mode, m, b, n.rx[m][b]);
    }
}

void merge_type2(resmgr_chmgr_ctxt* c, bool program_now) {
  if (c->state & RESMGR_CHMGR_ST_PEND2) c->state = (c->state & ~RESMGR_CHMGR_ST_PEND2) | RESMGR_CHMGR_ST_MERGE2;
  resmgr_chmgr_vals& n = c->nw;
  for (uint32_t m = 0; m < RESMGR_CHMGR_MACS; ++m)
    for (uint32_t b = 0; b < RESMGR_CHMGR_BANDS; ++b) {
      n.max_bw[m][b] = (uint8_t)resmgr_chmmgr_get_max_bandwidth(c->resmgr, c->hw_mode, m, b, n.rx[m][b]);
      const uint32_t side = c->removal_side[m][b];
      uint8_t bytes[3] = {n.tx[m][b], n.tx[m][b], n.tx[m][b]};
      uint8_t mask = n.tx[m][b];
      for (uint32_t i = 0; i < RESMGR_CHMGR_TYPE2_SLOTS; ++i) {
        const resmgr_chmgr_req2& r = c->latched2[i];
        if (r.empty == RESMGR_CHMGR_EMPTY) continue;
        for (uint32_t k = 0; k < 3; ++k)
          bytes[k] = resmgr_chmgr_limit_chains((uint8_t)(bytes[k] & r.chain_bytes[m][b][k]), r.chain_limit, side);
        mask = resmgr_chmgr_limit_chains((uint8_t)(mask & r.mask[m][b]), r.chain_limit, side);
      }
      memcpy(n.chain_bytes[m][b], bytes, 3);
      n.mask[m][b] = mask;
    }
  calc_pervc_chm(c, false);
  if (program_now) program(c, WLAN_VC_F_CHAIN_BYTES_CHANGED);
}

bool masks_equal(const resmgr_chmgr_vals& a, const resmgr_chmgr_vals& b) {
  return memcmp(a.rx, b.rx, sizeof a.rx) == 0 && memcmp(a.tx, b.tx, sizeof a.tx) == 0;
}
bool chain_bytes_equal(const resmgr_chmgr_vals& a, const resmgr_chmgr_vals& b) {
  return memcmp(a.chain_bytes, b.chain_bytes, sizeof a.chain_bytes) == 0 && memcmp(a.mask, b.mask, sizeof a.mask) == 0;
}

// ---- the steps --------------------------------------------------------------------------
void programming_step(resmgr_chmgr_ctxt* c) {
  if (c->state & RESMGR_CHMGR_ST_BEFORE) {
    if (c->flags & RESMGR_CHMGR_F_HW_CHANGE) {
      tell_dbsmgr(c);
      return;
    }
    c->state = (c->state & ~RESMGR_CHMGR_ST_BEFORE) | RESMGR_CHMGR_ST_AFTER;
    const uint32_t soc_mode = c->dev ? c->dev->hw_mode_index : c->hw_mode;
    if (soc_mode != c->hw_mode) {
      WLAN_MSG(MSG_LEGACY_ERROR, "RESMGR_CHMMGR_WAL_OPS: HW mode mismatch between DBS_req_hw_mode and soc_hw_mode");
    } else {
      program(c, WLAN_VC_F_CHM_CHANGED | WLAN_VC_F_CHAIN_BYTES_CHANGED);
    }
    smps_step(c);
    return;
  }
  commit(c, false);
}

// SMPS has finished (or timed out): go on now (recompute) or after the settle time.
void smps_finished(resmgr_chmgr_ctxt* c) {
  c->smps_wait = 0;
  disarm(&c->smps_wait_timer);
  c->flags &= (uint8_t)~RESMGR_CHMGR_F_SMPS_WAIT_ARMED;
  if ((c->flags & RESMGR_CHMGR_F_HW_CHANGE) || (c->state & RESMGR_CHMGR_ST_AFTER)) {
    c->state |= RESMGR_CHMGR_ST_SMPS_DONE;
    arm_recompute(c);
    return;
  }
  if (!(c->flags & RESMGR_CHMGR_F_SETTLE_ARMED)) {
    c->flags |= RESMGR_CHMGR_F_SETTLE_ARMED;
    cmnos_timer_arm(&c->settle_timer, RESMGR_CHMGR_SETTLE_US, 0);
  }
}

void smps_step(resmgr_chmgr_ctxt* c) {
  const bool before = c->state & RESMGR_CHMGR_ST_BEFORE;
  const bool smps_after = c->flags & RESMGR_CHMGR_F_SMPS_AFTER;
  resmgr_trace(RESMGR_TRACE_CHM_SMPS, RESMGR_TRACE_OWNER_NONE, before ? 1 : 2);
  for (uint32_t i = 0; i < RESMGR_NUM_MACS; ++i) {
    resmgr_vcm_instance* inst = instance_of(c, i);
    if (!inst) continue;
    for (wlan_virtual_chan* vc = inst->vc_head; vc; vc = vc->next) {
      const wlan_vc_chm& v = vc->chm;
      const bool dec = v.dir_ss == WLAN_VC_CHM_DEC || v.dir_bw == WLAN_VC_CHM_DEC;
      const bool inc = v.dir_ss == WLAN_VC_CHM_INC || v.dir_bw == WLAN_VC_CHM_INC;
      uint8_t rx = v.rx, ss = v.ss, bw = v.bw;
      if (before) {
        if (!dec || smps_after) continue;
        if (v.dir_ss != WLAN_VC_CHM_DEC) rx = v.prev_rx, ss = v.prev_ss;
        if (v.dir_bw != WLAN_VC_CHM_DEC) bw = v.prev_bw;
      } else if (!inc && !(smps_after && dec)) {
        continue;
      }
      if (!vc->smps) continue;
      // The receive mask told is reduced to the stream count (highest chains go).
      const uint32_t extra = popcount8(rx) > ss ? popcount8(rx) - ss : 0;
      const uint8_t told = resmgr_chmgr_remove_lsb_chains(rx, extra);
      const bool shrink = before && (vc->flags & WLAN_VC_F_HOME) && !smps_after;
      uint8_t out[16] = {};
      const uint32_t st = wlan_resmgr_smps_vdev_update(vc->smps, out, (uint32_t)told | (uint32_t)ss << 8,
                                                       (uint32_t)ss | (uint32_t)bw << 8,
                                                       shrink ? resmgr_chmgr_smps_compl_cb : nullptr, vc);
      if (st == RESMGR_CHMGR_SMPS_PENDING && shrink)
        c->smps_wait |= (uint8_t)(1u << i);
      else if (st && st != RESMGR_CHMGR_SMPS_PENDING)
        WLAN_MSG(MSG_LEGACY_ERROR, "chmgr: SMPS update on %u answered %u", vc->chan.chan, st);
    }
  }
  if (!c->smps_wait) {
    programming_step(c);
    return;
  }
  if (!(c->flags & RESMGR_CHMGR_F_SMPS_WAIT_ARMED)) {
    c->flags |= RESMGR_CHMGR_F_SMPS_WAIT_ARMED;
    cmnos_timer_arm(&c->smps_wait_timer, RESMGR_CHMGR_SMPS_WAIT_US, 0);
  }
}

void notify_all(resmgr_chmgr_ctxt* c, bool masks_changed, bool bytes_changed) {
  for (uint32_t i = 0; i < RESMGR_CHMGR_TYPE1_SLOTS; ++i) {
    const resmgr_chmgr_slot1& s = c->slot1[i];
    if (!s.cb || (!masks_changed && !c->latched_pending1[i])) continue;
    const resmgr_chmgr_notif rec = {RESMGR_CHMGR_NOTIF_MASKS, c->latched1[i].seq, c->mac_2g, c->mac_5g, &c->cur};
    s.cb(&rec, s.arg);
  }
  for (uint32_t i = 0; i < RESMGR_CHMGR_TYPE2_SLOTS; ++i) {
    const resmgr_chmgr_slot2& s = c->slot2[i];
    if (!s.cb || (!bytes_changed && !c->latched_pending2[i])) continue;
    const resmgr_chmgr_notif rec = {RESMGR_CHMGR_NOTIF_CHAIN_BYTES, 0, c->mac_2g, c->mac_5g, &c->cur};
    s.cb(&rec, s.arg);
  }
}

void commit(resmgr_chmgr_ctxt* c, bool aborted) {
  const bool masks_changed = !masks_equal(c->cur, c->nw);
  const bool bytes_changed = !chain_bytes_equal(c->cur, c->nw);
  for (uint32_t m = 0; m < RESMGR_CHMGR_MACS; ++m)
    for (uint32_t b = 0; b < RESMGR_CHMGR_BANDS; ++b)
      if (c->cur.rx[m][b] != c->nw.rx[m][b] || c->cur.tx[m][b] != c->nw.tx[m][b]) {
        WLAN_MSG(MSG_LEGACY_HIGH, "chmgr: MAC %u band %u rx %#x tx %#x", m, b, c->nw.rx[m][b], c->nw.tx[m][b]);
        resmgr_trace(RESMGR_TRACE_CHM_COMMIT, m, b << 16 | (uint32_t)c->nw.rx[m][b] << 8 | c->nw.tx[m][b]);
      }
  c->cur = c->nw;
  if (!aborted) notify_all(c, masks_changed, bytes_changed);
  c->flags &= (uint8_t)~RESMGR_CHMGR_F_SMPS_AFTER;
  c->state &= ~(RESMGR_CHMGR_ST_MERGE1 | RESMGR_CHMGR_ST_MERGE2 | RESMGR_CHMGR_ST_BEFORE | RESMGR_CHMGR_ST_AFTER);
  if (c->state & (RESMGR_CHMGR_ST_PEND1 | RESMGR_CHMGR_ST_PEND2)) arm_recompute(c);
}

void latch(resmgr_chmgr_ctxt* c) {
  for (uint32_t i = 0; i < RESMGR_CHMGR_TYPE1_SLOTS; ++i) {
    resmgr_chmgr_slot1& s = c->slot1[i];
    c->latched1[i] = s.req;
    c->latched_pending1[i] = s.pending;
    if (!s.pending) continue;
    s.pending = 0;
    if (s.req.opts & RESMGR_CHMGR_REQ_OPT_SMPS_AFTER) c->flags |= RESMGR_CHMGR_F_SMPS_AFTER;
    if (i == RESMGR_CHMGR_DBS_SLOT) {
      c->mac_2g = s.req.band_mac[0];
      c->mac_5g = s.req.band_mac[1];
      c->hw_mode = s.req.hw_mode;
      c->flags |= RESMGR_CHMGR_F_HW_CHANGE;
    }
  }
  for (uint32_t i = 0; i < RESMGR_CHMGR_TYPE2_SLOTS; ++i) {
    resmgr_chmgr_slot2& s = c->slot2[i];
    c->latched2[i] = s.req;
    c->latched_pending2[i] = s.pending;
    s.pending = 0;
  }
  c->nw = c->cur;
}

void recompute(resmgr_chmgr_ctxt* c) {
  resmgr_trace(RESMGR_TRACE_CHM_RECOMPUTE, RESMGR_TRACE_OWNER_NONE, c->state);
  if (c->state & RESMGR_CHMGR_ST_SMPS_DONE) {
    c->state &= ~RESMGR_CHMGR_ST_SMPS_DONE;
    programming_step(c);
    return;
  }
  // A change in progress takes what arrived meanwhile after its commit.
  if (c->state & (RESMGR_CHMGR_ST_MERGE1 | RESMGR_CHMGR_ST_MERGE2 | RESMGR_CHMGR_ST_BEFORE | RESMGR_CHMGR_ST_AFTER))
    return;
  if (!(c->state & (RESMGR_CHMGR_ST_PEND1 | RESMGR_CHMGR_ST_PEND2))) return;
  latch(c);
  if (!(c->state & RESMGR_CHMGR_ST_PEND1)) {
    merge_type2(c, true);
    commit(c, false);
    return;
  }
  merge_type1(c);
  calc_pervc_chm(c, true);
  if (masks_equal(c->nw, c->cur)) {
    if (c->state & RESMGR_CHMGR_ST_PEND2) merge_type2(c, true);
    if (c->flags & RESMGR_CHMGR_F_HW_CHANGE)
      tell_dbsmgr(c);
    else
      commit(c, false);
    return;
  }
  for (uint32_t i = 0; i < RESMGR_CHMGR_TYPE2_SLOTS; ++i) {
    const resmgr_chmgr_slot2& s = c->slot2[i];
    const resmgr_chmgr_notif rec = {RESMGR_CHMGR_NOTIF_MASKS, 0, c->mac_2g, c->mac_5g, &c->nw};
    if (s.cb) s.cb(&rec, s.arg);
  }
  merge_type2(c, false);
  c->state |= RESMGR_CHMGR_ST_BEFORE;
  smps_step(c);
}

void recompute_timer_hdlr(cmnos_timer*, void* arg) {
  resmgr_chmgr_ctxt* c = static_cast<resmgr_chmgr_ctxt*>(arg);
  c->flags &= (uint8_t)~RESMGR_CHMGR_F_RECOMPUTE_ARMED;
  recompute(c);
}
void settle_timer_hdlr(cmnos_timer*, void* arg) {
  resmgr_chmgr_ctxt* c = static_cast<resmgr_chmgr_ctxt*>(arg);
  c->flags &= (uint8_t)~RESMGR_CHMGR_F_SETTLE_ARMED;
  c->state |= RESMGR_CHMGR_ST_SMPS_DONE;
  arm_recompute(c);
}
void smps_wait_timer_hdlr(cmnos_timer*, void* arg) {
  resmgr_chmgr_ctxt* c = static_cast<resmgr_chmgr_ctxt*>(arg);
  c->flags &= (uint8_t)~RESMGR_CHMGR_F_SMPS_WAIT_ARMED;
  WLAN_MSG(MSG_LEGACY_ERROR, "chmgr: SMPS did not answer (waiting %#x), going on", c->smps_wait);
  smps_finished(c);
}

}  // namespace

// ---- helpers ------------------------------------------------------------------------------
uint32_t resmgr_chmmgr_get_msb(uint8_t mask) {
  if (!mask) cmnos_assert("resmgr_chmgr", "resmgr_chmmgr_get_msb", __LINE__);
  return 31u - (uint32_t)__builtin_clz(mask);
}
uint32_t resmgr_chmmgr_get_lsb(uint8_t mask) {
  if (!mask) cmnos_assert("resmgr_chmgr", "resmgr_chmmgr_get_lsb", __LINE__);
  return (uint32_t)__builtin_ctz(mask);
}
uint8_t resmgr_chmgr_remove_lsb_chains(uint8_t mask, uint32_t n) {
  for (uint32_t i = 0; i < n && mask; ++i) mask = (uint8_t)(mask & ~(1u << resmgr_chmmgr_get_msb(mask)));
  return mask;
}
uint8_t resmgr_chmgr_limit_chains(uint8_t mask, uint32_t n, uint32_t side) {
  while (popcount8(mask) > n)
    mask = (uint8_t)(mask & ~(1u << (side == 0 ? resmgr_chmmgr_get_msb(mask) : resmgr_chmmgr_get_lsb(mask))));
  return mask;
}
void resmgr_chmgr_chain_limited_pair(const resmgr_chmgr_ctxt* c, const resmgr_chmgr_vals& v, uint32_t mac,
                                    uint32_t band, uint8_t* rx, uint8_t* tx) {
  const uint32_t m = mac < RESMGR_CHMGR_MACS ? mac : 0, b = band < RESMGR_CHMGR_BANDS ? band : 0;
  const uint8_t lim = c && c->dev ? c->dev->chain_limit[b] : 0;
  const uint32_t n = lim ? (uint32_t)lim : (uint32_t)RESMGR_CHMGR_EMPTY;
  *rx = resmgr_chmgr_limit_chains(v.rx[m][b], n, c ? c->removal_side[m][b] : 0);
  *tx = resmgr_chmgr_limit_chains(v.tx[m][b], n, c ? c->removal_side[m][b] : 0);
}
void resmgr_chmgr_get_hw_mode_masks(resmgr_ctxt* rm, uint32_t hw_mode, uint32_t mac, uint8_t rx[2], uint8_t tx[2]) {
  rx[0] = rx[1] = tx[0] = tx[1] = 0;
  const wlan_dev* d = rm ? rm->dev : nullptr;
  const uint8_t* rec = d ? wlan_dev_pdev_phy_record(d, hw_mode, mac + 1) : nullptr;
  if (!rec) return;
  uint32_t w;
  memcpy(&w, rec + WLAN_PHY_REC_CM_2G_A, 4), tx[0] = (uint8_t)w;
  memcpy(&w, rec + WLAN_PHY_REC_CM_2G_B, 4), rx[0] = (uint8_t)w;
  memcpy(&w, rec + WLAN_PHY_REC_CM_5G_A, 4), tx[1] = (uint8_t)w;
  memcpy(&w, rec + WLAN_PHY_REC_CM_5G_B, 4), rx[1] = (uint8_t)w;
}
uint32_t resmgr_chmmgr_get_max_bandwidth(resmgr_ctxt* rm, uint32_t hw_mode, uint32_t mac, uint32_t band, uint8_t mask) {
  if (band > 1) cmnos_assert("resmgr_chmgr", "resmgr_chmmgr_get_max_bandwidth", __LINE__);
  const wlan_dev* d = rm ? rm->dev : nullptr;
  const uint8_t* rec = d ? wlan_dev_pdev_phy_record(d, hw_mode, mac + 1) : nullptr;
  uint32_t bw = 0;
  if (rec) memcpy(&bw, rec + (band ? WLAN_PHY_REC_BW_5G : WLAN_PHY_REC_BW_2G), 4);
  if (popcount8(mask) < 2 && bw > RESMGR_CHMGR_BW_SINGLE_CHAIN_MAX) bw = RESMGR_CHMGR_BW_SINGLE_CHAIN_MAX;
  return bw;
}

// ---- interfaces ---------------------------------------------------------------------------
resmgr_chmgr_ctxt* resmgr_chmgr_init(resmgr_ctxt* rm, wlan_dev* dev) {
  resmgr_chmgr_ctxt* c = static_cast<resmgr_chmgr_ctxt*>(
      cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(resmgr_chmgr_ctxt)));
  if (!c) return nullptr;
  memset(c, 0, sizeof *c);
  c->dev = dev;
  c->resmgr = rm;
  if (dev) {
    c->mac_2g = dev->mac_2g;
    c->mac_5g = dev->mac_5g;
    c->hw_mode = dev->hw_mode_index;
  }
  for (resmgr_chmgr_slot1& s : c->slot1) s.req.slot_id = RESMGR_CHMGR_EMPTY;
  for (resmgr_chmgr_slot2& s : c->slot2) s.req.empty = RESMGR_CHMGR_EMPTY;
  for (resmgr_chmgr_req& r : c->latched1) r.slot_id = RESMGR_CHMGR_EMPTY;
  for (resmgr_chmgr_req2& r : c->latched2) r.empty = RESMGR_CHMGR_EMPTY;
  cmnos_timer_setfn(&c->recompute_timer, recompute_timer_hdlr, c);
  cmnos_timer_setfn(&c->settle_timer, settle_timer_hdlr, c);
  cmnos_timer_setfn(&c->smps_wait_timer, smps_wait_timer_hdlr, c);
  return c;
}

resmgr_chmgr_ctxt* resmgr_get_chmgr(resmgr_ctxt* rm) {
  return rm ? static_cast<resmgr_chmgr_ctxt*>(rm->chainmask_mgr) : nullptr;
}

int resmgr_chmgr_register_requestor(resmgr_ctxt* rm, uint32_t id, uint32_t type, resmgr_chmgr_cb cb, void* arg) {
  resmgr_chmgr_ctxt* c = resmgr_get_chmgr(rm);
  if (!c) return -1;
  if (type == RESMGR_CHMGR_TYPE_1) {
    if (id >= RESMGR_CHMGR_TYPE1_SLOTS) return -1;
    c->slot1[id].cb = cb;
    c->slot1[id].arg = arg;
    return 0;
  }
  if (type == RESMGR_CHMGR_TYPE_2) {
    if (id < RESMGR_CHMGR_TYPE2_FIRST_ID || id - RESMGR_CHMGR_TYPE2_FIRST_ID >= RESMGR_CHMGR_TYPE2_SLOTS) return -1;
    c->slot2[id - RESMGR_CHMGR_TYPE2_FIRST_ID].cb = cb;
    c->slot2[id - RESMGR_CHMGR_TYPE2_FIRST_ID].arg = arg;
    return 0;
  }
  WLAN_MSG(MSG_LEGACY_ERROR, "chmgr: requestor %u of unknown type %u refused", id, type);
  return RESMGR_CHMGR_E_TYPE;
}

int resmgr_chmgr_submit_request(resmgr_ctxt* rm, uint32_t type, const void* req) {
  resmgr_chmgr_ctxt* c = resmgr_get_chmgr(rm);
  if (!c || (type != RESMGR_CHMGR_TYPE_1 && type != RESMGR_CHMGR_TYPE_2)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "chmgr: request of type %u refused", type);
    return -1;
  }
  uint32_t slot = RESMGR_CHMGR_EMPTY;
  if (!req) {
    WLAN_MSG(MSG_LEGACY_MED, "chmgr: recompute of type %u asked", type);
  } else if (type == RESMGR_CHMGR_TYPE_1) {
    resmgr_chmgr_req r;
    memcpy(&r, req, sizeof r);
    slot = r.slot_id;
    if (slot < RESMGR_CHMGR_TYPE1_SLOTS) {
      c->slot1[slot].req = r;
      c->slot1[slot].pending = 1;
    } else {
      WLAN_MSG(MSG_LEGACY_ERROR, "chmgr: type-1 request of slot %u dropped", slot);
    }
  } else {
    resmgr_chmgr_req2 r;
    memcpy(&r, req, sizeof r);
    slot = r.slot_id;
    const uint32_t i = slot - RESMGR_CHMGR_TYPE2_FIRST_ID;
    if (slot >= RESMGR_CHMGR_TYPE2_FIRST_ID && i < RESMGR_CHMGR_TYPE2_SLOTS) {
      c->slot2[i].req = r;
      c->slot2[i].pending = 1;
    } else {
      WLAN_MSG(MSG_LEGACY_ERROR, "chmgr: type-2 request of slot %u dropped", slot);
    }
  }
  WLAN_MSG(MSG_LEGACY_MED, "chmgr: request slot %u type %u", slot, type);
  resmgr_trace(RESMGR_TRACE_CHM_SUBMIT, RESMGR_TRACE_OWNER_NONE, slot << 8 | type);
  c->state |= type == RESMGR_CHMGR_TYPE_1 ? RESMGR_CHMGR_ST_PEND1 : RESMGR_CHMGR_ST_PEND2;
  arm_recompute(c);
  return 0;
}

void resmgr_chmgr_set_initial_req(resmgr_ctxt* rm, uint32_t type, const resmgr_chmgr_req* req) {
  resmgr_chmgr_ctxt* c = resmgr_get_chmgr(rm);
  if (!c || !req || type != RESMGR_CHMGR_TYPE_1) return;
  resmgr_chmgr_slot1& s = c->slot1[RESMGR_CHMGR_DBS_SLOT];
  s.req = *req;
  s.req.slot_id = RESMGR_CHMGR_DBS_SLOT;
  s.pending = 0;
  c->hw_mode = req->hw_mode;
  c->mac_2g = req->band_mac[0];
  c->mac_5g = req->band_mac[1];
  resmgr_chmgr_vals& v = c->cur;
  for (uint32_t m = 0; m < RESMGR_CHMGR_MACS; ++m)
    for (uint32_t b = 0; b < RESMGR_CHMGR_BANDS; ++b) {
      v.rx[m][b] = req->masks[m][b][0];
      v.tx[m][b] = req->masks[m][b][1];
      v.max_bw[m][b] = (uint8_t)resmgr_chmmgr_get_max_bandwidth(rm, c->hw_mode, m, b, v.rx[m][b]);
      v.ss[m][b] = min8(popcount8(v.rx[m][b]), req->ss_limit[m][b]);
      memset(v.chain_bytes[m][b], v.tx[m][b], 3);
      v.mask[m][b] = v.tx[m][b];
      v.flag[m][b] = req->flags[m][b];
    }
  c->nw = c->cur;
}

void resmgr_chmgr_hw_mode_done(resmgr_ctxt* rm, uint32_t code) {
  resmgr_chmgr_ctxt* c = resmgr_get_chmgr(rm);
  if (!c) return;
  c->flags &= (uint8_t)~RESMGR_CHMGR_F_HW_CHANGE;
  c->state = (c->state & ~RESMGR_CHMGR_ST_BEFORE) | RESMGR_CHMGR_ST_AFTER;
  if (code == RESMGR_CHMGR_HW_MODE_DONE_OK)
    smps_step(c);
  else
    commit(c, true);
}

void resmgr_chmgr_smps_compl_cb(void* arg, uint32_t) {
  wlan_virtual_chan* vc = static_cast<wlan_virtual_chan*>(arg);
  resmgr_chmgr_ctxt* c = resmgr_get_chmgr(resmgr_get_ctxt());
  if (!vc || !vc->instance || !c) cmnos_assert("resmgr_chmgr", "resmgr_chmgr_smps_compl_cb", __LINE__);
  const uint8_t bit = (uint8_t)(1u << vc->instance->mac_id);
  if (!(c->smps_wait & bit)) {
    WLAN_MSG(MSG_LEGACY_MED, "chmgr: SMPS completion on %u not awaited", vc->chan.chan);
    return;
  }
  c->smps_wait &= (uint8_t)~bit;
  if (!c->smps_wait) smps_finished(c);
}

int resmgr_chmgr_get_chan_params(resmgr_chmgr_ctxt* c, uint32_t band, uint16_t* rx, uint16_t* tx) {
  if (!c) return 0;
  const uint32_t b = band ? 1 : 0, m = mac_of_band(c, b);
  if (m >= RESMGR_CHMGR_MACS || (!c->cur.rx[m][b] && !c->cur.tx[m][b])) return 0;
  if (rx) *rx = c->cur.rx[m][b];
  if (tx) *tx = c->cur.tx[m][b];
  return 1;
}

void resmgr_chmgr_fill_vc(resmgr_chmgr_ctxt* c, wlan_virtual_chan* vc) {
  if (!c || !vc) return;
  const uint32_t b = band_of(vc), m = mac_of_band(c, b);
  if (m >= RESMGR_CHMGR_MACS) return;
  const resmgr_chmgr_vals& v = c->cur;
  vc->chm = {};
  vc->chm.rx = vc->chm.prev_rx = v.rx[m][b];
  vc->chm.tx = vc->chm.prev_tx = v.tx[m][b];
  vc->chm.ss = vc->chm.prev_ss = v.ss[m][b];
  vc->chm.bw = vc->chm.prev_bw = v.max_bw[m][b];
  vc->chm.flag = vc->chm.prev_flag = v.flag[m][b];
  vc_chain_bytes(c, v, m, b, vc->chain_bytes);
}

void resmgr_chmgr_chain_limit_request(wlan_dev*, uint32_t kind, uint32_t lim_2g, uint32_t lim_5g) {
  resmgr_chmgr_req2 r;
  memset(&r, 0xff, sizeof r);
  r.b0 = (uint8_t)kind;
  r.empty = 0;
  r.slot_id = RESMGR_CHMGR_VDEV_LIMIT_SLOT;
  const uint32_t lim[2] = {lim_2g, lim_5g};
  for (uint32_t m = 0; m < RESMGR_CHMGR_MACS; ++m)
    for (uint32_t b = 0; b < RESMGR_CHMGR_BANDS; ++b)
      r.mask[m][b] = lim[b] && lim[b] < 8 ? (uint8_t)((1u << lim[b]) - 1) : ALL_CHAINS;
  resmgr_chmgr_submit_request(resmgr_get_ctxt(), RESMGR_CHMGR_TYPE_2, &r);
}
