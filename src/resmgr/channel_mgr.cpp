// The channel manager and its state machine CHAN_MGR_SM (see channel_mgr.h).
//
// Users of a channel are the links attached to its virtual channel. The
// machine pauses them in PAUSE, sends the CTS-to-self in CTS2S_SENT, and
// moves the MAC when it finishes; the CF-End on the new channel resumes
// that channel's users (they were paused when the MAC last left it). The
// timers, the users' pause-done callbacks and the frame completions only
// dispatch events; events raised inside a handler are delivered by the
// engine after it, in order.
#include "resmgr/channel_mgr.h"

#include <string.h>

#include "buf/wlan_buf.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_chmgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "resmgr/resmgr_ocm.h"
#include "resmgr/virtual_channel.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wal/core/zn_wal_soc_dev_mode.h"
#include "wal/datapath/ratectrl/wal_rc.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"

CMNOS_ASSERT_FILE("channel_mgr");

namespace {
constexpr uint16_t CHAN_MGR_SM_ID = 42;
constexpr uint32_t CHAN_MGR_SM_NODES = 8;
constexpr uint32_t CHAN_MGR_SM_NAME_COUNT = 5;  // the event names end with "EVENT_MAX"
constexpr uint32_t WIDE_BAND_MHZ = 3000;        // below: 2.4 GHz
constexpr uint32_t HIGH_BAND_MHZ = 4900;        // above: 5 GHz
constexpr uint8_t SOC_MODE_OF_HW_MODE[] = {0, 2, 3};
constexpr uint32_t RC_CHAINMASK_SELECTOR = 3;   // one- and two-stream rates
constexpr uint32_t RC_CHAINMASK_MAX = 3;
constexpr uint8_t CFEND_FC0 = 0xE4;
constexpr uint32_t CFEND_LEN = 16;
constexpr uint32_t FRAME_HEADROOM = 32;
constexpr uint8_t BROADCAST[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

constexpr const char* kStateNames[CHAN_MGR_STATES] = {"IDLE", "PAUSE", "CTS2S_SENT", "PAUSE_ABORT_CHAN_SWITCH",
                                                      "CTS2S_SENT_ABORT_CHAN_SWITCH"};
constexpr const char* kEventNames[CHAN_MGR_SM_NAME_COUNT] = {"CHAN_SWITCH_REQUEST", "PAUSE_COMPLETE",
                                                             "CTS2S_TX_COMPLETE", "ABORT_CHAN_SWITCH", "EVENT_MAX"};

// The protection time of the switch under way: one value for the firmware.
WLAN_BSS uint32_t g_chan_mgr_prot_time;

sm_shared* machine(const channel_mgr_ctxt* blk) {
  sm_shared* sm = blk && blk->resmgr ? blk->resmgr->chan_mgr_sm : nullptr;
  return sm;
}
void chan_mgr_send_event(channel_mgr_ctxt* blk, uint16_t ev, uint16_t len, void* data) {
  sm_shared* sm = machine(blk);
  if (!sm) cmnos_assert("channel_mgr", "chan_mgr_send_event", __LINE__);
  sm_dispatch(sm, &blk->sm, blk, ev, len, data);
}
void chan_mgr_next_state(channel_mgr_ctxt* blk, uint8_t state) {
  sm_shared* sm = machine(blk);
  if (!sm) cmnos_assert("channel_mgr", "chan_mgr_next_state", __LINE__);
  sm_transition_to(sm, &blk->sm, blk, state);
}
void timer_stop(cmnos_timer* t) {
  if ((t->flags & CMNOS_TIMER_FLAG_PREPARED) && t->next != CMNOS_TIMER_NOT_ARMED) cmnos_timer_disarm(t);
}

wal_pdev* mac_of(const channel_mgr_ctxt* blk, uint32_t m) { return resmgr_mac_of(blk->resmgr, m); }
resmgr_vcm_instance* vcm_of(const channel_mgr_ctxt* blk) {
  return static_cast<resmgr_vcm_instance*>(
      resmgr_get_mac_instance(blk->resmgr, mac_of(blk, blk->mac_id), RESMGR_INST_VCM));
}
resmgr_dyn_sch_ctxt* dyn_of(const channel_mgr_ctxt* blk) {
  return static_cast<resmgr_dyn_sch_ctxt*>(
      resmgr_get_mac_instance(blk->resmgr, mac_of(blk, blk->mac_id), RESMGR_INST_DYN_SCH));
}
// The virtual channel of the block's current channel on its MAC.
wlan_virtual_chan* cur_vc(const channel_mgr_ctxt* blk) {
  resmgr_vcm_instance* inst = vcm_of(blk);
  if (!inst || !blk->cur[0]) return nullptr;
  const resmgr_home_chan k = {blk->cur[0], blk->cur[1]};
  return wlan_virtual_chan_is_chan_matched(inst, &k);
}
wlan_virtual_chan* find_vc(const channel_mgr_ctxt* blk, uint16_t chan, uint16_t num) {
  if (!chan || chan == CHAN_MGR_ANY_CHAN) return nullptr;
  const resmgr_home_chan k = {chan, num};
  return resmgr_vcm_find_virtual_chan(blk->resmgr, &k);
}
resmgr_chan_rec rec_of(uint16_t chan, uint16_t num) {
  resmgr_chan_rec r = {};
  r.chan = chan;
  r.link_chan_num = num;
  return r;
}
void dyn_time_start(const channel_mgr_ctxt* blk, uint16_t chan, uint16_t num) {
  const resmgr_chan_rec r = rec_of(chan, num);
  resmgr_dyn_sch_handle_chan_time_start(dyn_of(blk), &r);
}
void dyn_time_compl(const channel_mgr_ctxt* blk) {
  const resmgr_chan_rec r = rec_of(blk->cur[0], blk->cur[1]);
  resmgr_dyn_sch_handle_chan_time_compl(dyn_of(blk), &r);
}
bool wants_cts2s(const resmgr_link* l) { return (l->flags & (RESMGR_LINK_F_CTS2S | RESMGR_LINK_F_CTS2S_B)) != 0; }

// The stay-awake votes of the resource manager's requester (id 6).
void awake_vote(channel_mgr_ctxt* blk, uint32_t mask, uint32_t value) {
  wlan_dev* d = blk->dev;
  for (uint32_t m = 0; m < RESMGR_NUM_MACS; ++m) {
    if (!(mask & (1u << m)) || !d || m >= d->mac_count || !d->pdev[m]) continue;
    wlan_resmgr_pm_request(d->pdev[m]->pm_arbiter, blk->resmgr->pm_requester[m], value);
  }
}

// ---- the users' pause ------------------------------------------------------------------------

void chan_mgr_pause_done_cb(wlan_vdev* user, void* arg, uint32_t status);

// Asks every user of `vc` that is not yet paused; how many were asked.
uint32_t pause_users(channel_mgr_ctxt* blk, wlan_virtual_chan* vc) {
  uint32_t asked = 0;
  for (resmgr_link* l = vc ? vc->link_head : nullptr; l;) {
    resmgr_link* next = l->next;
    if (!(l->flags & RESMGR_LINK_F_PAUSED) && l->cbs.pause) {
      l->flags |= RESMGR_LINK_F_PAUSED;
      ++asked;
      l->cbs.pause(l->cb_arg, blk->budget, CHAN_MGR_REQUESTER, reinterpret_cast<void*>(&chan_mgr_pause_done_cb),
                   blk);
    }
    l = next;
  }
  return asked;
}

void chan_mgr_pause_done_cb(wlan_vdev*, void* arg, uint32_t status) {
  channel_mgr_ctxt* blk = static_cast<channel_mgr_ctxt*>(arg);
  if (!blk) return;
  if ((int32_t)status == -1) chan_mgr_send_event(blk, CHAN_MGR_EV_ABORT_CHAN_SWITCH, 0, nullptr);
  if (!(blk->flags & CHAN_MGR_F_POLL_ARMED)) {
    blk->flags |= CHAN_MGR_F_POLL_ARMED;
    cmnos_timer_arm(&blk->poll_timer, 0, 0);
  }
}

void chan_mgr_poll_timer_hdlr(cmnos_timer*, void* arg) {
  channel_mgr_ctxt* blk = static_cast<channel_mgr_ctxt*>(arg);
  blk->flags &= (uint8_t)~CHAN_MGR_F_POLL_ARMED;
  wlan_virtual_chan* vc = cur_vc(blk);
  for (resmgr_link* l = vc ? vc->link_head : nullptr; l; l = l->next)
    if (l->cbs.pause_done && l->cbs.pause_done(l->cb_arg) == 0) return;
  chan_mgr_send_event(blk, CHAN_MGR_EV_PAUSE_COMPLETE, 0, nullptr);
}

void chan_mgr_pause_comp_timeout_hdlr(cmnos_timer*, void*) {
  cmnos_assert("channel_mgr", "chan_mgr_pause_comp_timeout_hdlr", __LINE__);
}

// ---- finishing a switch ----------------------------------------------------------------------

void finish(channel_mgr_ctxt* blk) {
  if (blk->target[0] < CHAN_MGR_ANY_CHAN) {
    channel_mgr_transition_to_new_chan(blk);
  } else {
    blk->status = 0;
  }
  chan_mgr_next_state(blk, CHAN_MGR_ST_IDLE);
}

void channel_mgr_unpause_on_chan_change_abort(channel_mgr_ctxt* blk) {
  resmgr_vcm_instance* inst = vcm_of(blk);
  if (!inst) cmnos_assert("channel_mgr", "channel_mgr_unpause_on_chan_change_abort", __LINE__);
  wlan_virtual_chan* vc = cur_vc(blk);
  // Still on the block's current channel: its users resume there.
  if (vc && inst->cur_vc == vc && !blk->cur[2]) {
    wlan_virtual_chan_send_cfend(vc);
    dyn_time_start(blk, blk->cur[0], blk->cur[1]);
  }
  memset(blk->target, 0, sizeof blk->target);
  blk->status = -1;
}

// ---- the states ------------------------------------------------------------------------------

void idle_entry(void* ctx) {
  channel_mgr_ctxt* blk = static_cast<channel_mgr_ctxt*>(ctx);
  const channel_mgr_done_fn done = blk->done_fn;
  void* const arg = blk->done_arg;
  const int32_t status = blk->status;
  const uint8_t awake = blk->awake_mask;
  blk->done_fn = nullptr;
  blk->done_arg = nullptr;
  blk->status = 0;
  blk->awake_mask = 0;
  memset(blk->target, 0, sizeof blk->target);
  if (done) done(arg, blk->mac_id, status);
  awake_vote(blk, awake, WLAN_RESMGR_PM_ALLOW_SLEEP);
}

int idle_event(void* ctx, uint16_t ev, uint16_t len, void* data) {
  channel_mgr_ctxt* blk = static_cast<channel_mgr_ctxt*>(ctx);
  if (ev != CHAN_MGR_EV_CHAN_SWITCH_REQUEST) return 1;
  if (!data || len < sizeof(channel_mgr_switch_req)) cmnos_assert("channel_mgr", "channel_mgr_state_idle_event", __LINE__);
  channel_mgr_switch_req req;
  memcpy(&req, data, sizeof req);
  blk->target[0] = req.chan;
  blk->target[1] = req.chan2;
  blk->target[2] = (uint16_t)req.sec_chan;
  blk->budget = req.budget;
  blk->done_fn = req.done_fn;
  blk->done_arg = req.done_arg;
  blk->reserved = 0;
  blk->status = 0;
  blk->awake_mask = (uint8_t)(req.sec_chan ? (1u << RESMGR_NUM_MACS) - 1 : 1u << blk->mac_id);
  awake_vote(blk, blk->awake_mask, WLAN_RESMGR_PM_HOLD_AWAKE);
  chan_mgr_next_state(blk, CHAN_MGR_ST_PAUSE);
  return 1;
}

void pause_entry(void* ctx) {
  channel_mgr_ctxt* blk = static_cast<channel_mgr_ctxt*>(ctx);
  dyn_time_compl(blk);
  wlan_virtual_chan* vc = cur_vc(blk);
  g_chan_mgr_prot_time = vc && (vc->flags & WLAN_VC_F_LONG_PROT) ? CHAN_MGR_LONG_PROT_US : CHAN_MGR_PROT_US;
  // The time-out: 300 ms, or twice the budget in whole milliseconds when longer.
  const uint64_t twice = 2ull * blk->budget;
  const uint64_t timeout = twice > CHAN_MGR_PAUSE_TIMEOUT_US + 999 ? twice / 1000 * 1000 : (uint64_t)CHAN_MGR_PAUSE_TIMEOUT_US;
  if (!blk->cur[2] && pause_users(blk, vc)) {
    cmnos_timer_arm(&blk->timeout_timer, timeout, 0);
    return;
  }
  chan_mgr_send_event(blk, CHAN_MGR_EV_PAUSE_COMPLETE, 0, nullptr);
}

int pause_event(void* ctx, uint16_t ev, uint16_t, void*) {
  channel_mgr_ctxt* blk = static_cast<channel_mgr_ctxt*>(ctx);
  switch (ev) {
    case CHAN_MGR_EV_PAUSE_COMPLETE: {
      timer_stop(&blk->timeout_timer);
      const bool same = !memcmp(blk->target, blk->cur, sizeof blk->cur);
      if (!blk->cur[2] && !same) {
        wlan_virtual_chan* vc = cur_vc(blk);
        for (resmgr_link* l = vc ? vc->link_head : nullptr; l; l = l->next)
          if (wants_cts2s(l)) {
            chan_mgr_next_state(blk, CHAN_MGR_ST_CTS2S_SENT);
            return 1;
          }
      }
      finish(blk);
      return 1;
    }
    case CHAN_MGR_EV_ABORT_CHAN_SWITCH:
      chan_mgr_next_state(blk, CHAN_MGR_ST_PAUSE_ABORT_CHAN_SWITCH);
      return 1;
    case CHAN_MGR_EV_CHAN_SWITCH_REQUEST:
      cmnos_assert("channel_mgr", "channel_mgr_state_pause_event", __LINE__);
    default:
      return 1;
  }
}

void cts2s_entry(void* ctx) {
  channel_mgr_ctxt* blk = static_cast<channel_mgr_ctxt*>(ctx);
  wlan_virtual_chan* vc = cur_vc(blk);
  if (!vc) {
    chan_mgr_send_event(blk, CHAN_MGR_EV_CTS2S_TX_COMPLETE, 0, nullptr);
    return;
  }
  wlan_virtual_chan_send_cts2s(vc, blk);
}

int cts2s_event(void* ctx, uint16_t ev, uint16_t, void*) {
  channel_mgr_ctxt* blk = static_cast<channel_mgr_ctxt*>(ctx);
  switch (ev) {
    case CHAN_MGR_EV_CTS2S_TX_COMPLETE:
      finish(blk);
      return 1;
    case CHAN_MGR_EV_ABORT_CHAN_SWITCH:
      chan_mgr_next_state(blk, CHAN_MGR_ST_CTS2S_SENT_ABORT_CHAN_SWITCH);
      return 1;
    case CHAN_MGR_EV_CHAN_SWITCH_REQUEST:
      cmnos_assert("channel_mgr", "channel_mgr_state_cts2s_sent_event", __LINE__);
    default:
      return 1;
  }
}

int pause_abort_event(void* ctx, uint16_t ev, uint16_t, void*) {
  channel_mgr_ctxt* blk = static_cast<channel_mgr_ctxt*>(ctx);
  if (ev == CHAN_MGR_EV_CHAN_SWITCH_REQUEST)
    cmnos_assert("channel_mgr", "channel_mgr_state_pause_abort_event", __LINE__);
  if (ev != CHAN_MGR_EV_PAUSE_COMPLETE) return 1;
  timer_stop(&blk->timeout_timer);
  channel_mgr_unpause_on_chan_change_abort(blk);
  chan_mgr_next_state(blk, CHAN_MGR_ST_IDLE);
  return 1;
}

int cts2s_abort_event(void* ctx, uint16_t ev, uint16_t, void*) {
  channel_mgr_ctxt* blk = static_cast<channel_mgr_ctxt*>(ctx);
  if (ev == CHAN_MGR_EV_CHAN_SWITCH_REQUEST)
    cmnos_assert("channel_mgr", "channel_mgr_state_cts2s_abort_event", __LINE__);
  if (ev != CHAN_MGR_EV_CTS2S_TX_COMPLETE) return 1;
  channel_mgr_unpause_on_chan_change_abort(blk);
  chan_mgr_next_state(blk, CHAN_MGR_ST_IDLE);
  return 1;
}

constexpr sm_state_row kStates[CHAN_MGR_STATES] = {
    {CHAN_MGR_ST_IDLE, idle_entry, nullptr, idle_event},
    {CHAN_MGR_ST_PAUSE, pause_entry, nullptr, pause_event},
    {CHAN_MGR_ST_CTS2S_SENT, cts2s_entry, nullptr, cts2s_event},
    {CHAN_MGR_ST_PAUSE_ABORT_CHAN_SWITCH, nullptr, nullptr, pause_abort_event},
    {CHAN_MGR_ST_CTS2S_SENT_ABORT_CHAN_SWITCH, nullptr, nullptr, cts2s_abort_event},
};
constexpr sm_desc kDesc = {CHAN_MGR_ST_IDLE, CHAN_MGR_STATES, kStates};

void chan_mgr_sm_trace(uint32_t code, sm_trace_rec* rec) {
  sm_str_print("CHAN_MGR_SM", code, rec, kStateNames, CHAN_MGR_STATES, kEventNames, CHAN_MGR_SM_NAME_COUNT);
}
void chan_mgr_sm_ctx(void* ctx, sm_trace_rec* rec) {
  const channel_mgr_ctxt* blk = static_cast<const channel_mgr_ctxt*>(ctx);
  if (!blk || !rec) return;
  rec->extra = blk->mac_id;
  rec->extra2 = (uint32_t)blk->cur[0] << 16 | blk->target[0];
  rec->extra3 = blk->target[2];
}

// ---- CTS-to-self and CF-End ------------------------------------------------------------------

uint32_t vc_key(const wlan_virtual_chan* vc) { return vc->chan.chan | (uint32_t)vc->chan.link_chan_num << 16; }

void chan_mgr_cts2s_txcomp(void* arg, uint32_t status) {
  wlan_virtual_chan_cts2s_tx_complete(resmgr_get_ctxt(), (uint32_t)(uintptr_t)arg, (int32_t)status);
}

void chan_mgr_cts2s_done(wlan_virtual_chan* vc, void* arg, int32_t status) {
  channel_mgr_ctxt* blk = static_cast<channel_mgr_ctxt*>(arg);
  if (!blk) return;
  // An any-channel window keeps the medium counted as reserved even when the frame failed.
  if (status != 0 && blk->target[0] == CHAN_MGR_ANY_CHAN && vc) vc->flags |= WLAN_VC_F_MEDIUM_RESERVED;
  chan_mgr_send_event(blk, CHAN_MGR_EV_CTS2S_TX_COMPLETE, 0, nullptr);
}

// The vdev of a link (the vdevs' links carry the vdev as owner).
wlan_vdev* vdev_of(const resmgr_link* l) { return l ? reinterpret_cast<wlan_vdev*>(l->owner) : nullptr; }

// Builds the CF-End (frame control 0xE4 0x00, duration 0, broadcast
// receiver, the vdev's address as BSSID); null without a buffer.
wlan_buf_desc* build_cfend(const wlan_vdev* v) {
  wlan_buf_desc* b = wlan_buf_get_mgmt_buffer(1, 0);
  if (!b) return nullptr;
  if (!b->data || b->data < b->block || (uint32_t)(b->data - b->block) < FRAME_HEADROOM + CFEND_LEN) {
    wlan_buf_recycle_buffers(b);
    return nullptr;
  }
  b->length = 0;
  wal_tx_desc_set(b, WAL_TX_DESC_LOCAL);
  b->data -= CFEND_LEN;
  b->length = CFEND_LEN;
  uint8_t* f = b->data;
  f[0] = CFEND_FC0;
  f[1] = 0;
  f[2] = f[3] = 0;
  memcpy(f + 4, BROADCAST, 6);
  memcpy(f + 10, v->mac_addr, 6);
  return b;
}

// The diag log packet of a switch: 12 header bytes the service fills, then the record.
void put16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

// ---- the switch ------------------------------------------------------------------------------

struct chan_params {
  wal_channel chan;
  wal_channel_change_req req;
};
void params_of(channel_mgr_ctxt* blk, const wlan_virtual_chan* vc, chan_params* p) {
  memset(p, 0, sizeof *p);
  const resmgr_chan_rec& r = vc->chan;
  p->chan.mhz = r.chan;
  p->chan.band_center_freq1 = r.band_center ? r.band_center : r.chan;
  p->chan.band_center_freq2 = r.band_center2;
  p->chan.phy_mode = r.phy_mode;
  // Of the owner's channel flags only DFS reaches the PHY; the power bytes go as they stand.
  p->chan.flags = r.chan_flags & RESMGR_CHAN_F_DFS;
  p->chan.reg_info[0] = r.reg_info[0];
  p->chan.reg_info[1] = r.reg_info[1];
  p->req.channel = &p->chan;
  uint16_t rx = 0, tx = 0;
  if (resmgr_chmgr_get_chan_params(resmgr_get_chmgr(blk->resmgr), r.chan < WIDE_BAND_MHZ ? 0 : 1, &rx, &tx)) {
    p->req.chain_update = 1;
    p->req.rx_chainmask = rx;
    p->req.tx_chainmask = tx;
  }
  wlan_virtual_chan_apply_per_link_chan_num_to_channel_param(vc, &p->req);
}
void flush_all_macs(channel_mgr_ctxt* blk) {
  for (uint32_t m = 0; m < RESMGR_NUM_MACS; ++m)
    if (wal_pdev* mac = mac_of(blk, m)) wal_pdev_flush_vdev_mgmt_queues(mac);
}
void make_current(wlan_virtual_chan* vc) {
  const resmgr_home_chan k = {vc->chan.chan, vc->chan.link_chan_num};
  wlan_virtual_chan_update_cur_vc(vc->instance, &k);
}

// The hardware-mode index a target needs (`dbsmgr_determine_next_hw_mode_idx`).
uint32_t dbsmgr_determine_next_hw_mode_idx(channel_mgr_ctxt* blk) {
  void* dbs = blk->resmgr->dbsmgr;
  const uint32_t a = blk->target[0], b = blk->target[2];
  if (resmgr_dbsmgr_get_mode_kind(dbs) == RESMGR_DBS_KIND_DBS) {
    if (b) cmnos_assert("channel_mgr", "dbsmgr_determine_next_hw_mode_idx", __LINE__);
    return 1;
  }
  if (b) {
    if ((a > HIGH_BAND_MHZ && b < WIDE_BAND_MHZ) || (b > HIGH_BAND_MHZ && a < WIDE_BAND_MHZ)) return 1;
    if (a > HIGH_BAND_MHZ && b > HIGH_BAND_MHZ) return 2;
    return 0;
  }
  if (a < WIDE_BAND_MHZ && !resmgr_dbsmgr_is_chan_allowed(dbs, 0, a))
    cmnos_assert("channel_mgr", "dbsmgr_determine_next_hw_mode_idx", __LINE__);
  return 0;
}

void channel_mgr_trigger_hw_mode_change(channel_mgr_ctxt* blk, wlan_virtual_chan* vc_t, wlan_virtual_chan* vc_s,
                                        uint32_t next) {
  void* dbs = blk->resmgr->dbsmgr;
  const uint32_t old = resmgr_dbsmgr_get_cur_hw_mode(dbs);
  if (next >= sizeof SOC_MODE_OF_HW_MODE) cmnos_assert("channel_mgr", "channel_mgr_trigger_hw_mode_change", __LINE__);
  chan_params p[RESMGR_NUM_MACS];
  wal_channel_change_req reqs[RESMGR_NUM_MACS] = {};
  if (next) {
    if (!blk->target[2] || !vc_s) cmnos_assert("channel_mgr", "channel_mgr_trigger_hw_mode_change", __LINE__);
    params_of(blk, vc_t, &p[0]);
    params_of(blk, vc_s, &p[1]);
    reqs[0] = p[0].req;
    reqs[1] = p[1].req;
  } else {
    if (blk->target[2]) cmnos_assert("channel_mgr", "channel_mgr_trigger_hw_mode_change", __LINE__);
    params_of(blk, vc_t, &p[0]);
    reqs[0] = p[0].req;
  }
  flush_all_macs(blk);
  const uint32_t t0 = cmnos_get_time_us();
  wal_soc_switch_mode(SOC_MODE_OF_HW_MODE[next], reqs);
  const uint32_t took = cmnos_get_time_us() - t0;
  resmgr_dbsmgr_set_cur_hw_mode(dbs, next);
  memcpy(blk->cur, blk->target, sizeof blk->cur);
  WLAN_MSG(MSG_LEGACY_HIGH, "chan mgr: hw mode %u -> %u on %u MHz in %u us", old, next, blk->cur[0], took);
  uint8_t pkt[CHAN_MGR_DIAG_HW_MODE_CHANGE_LEN] = {};
  pkt[12] = 1;
  pkt[13] = (uint8_t)old;
  pkt[14] = (uint8_t)next;
  put16(pkt + 15, blk->cur[0]);
  put16(pkt + 17, blk->cur[2]);
  put32(pkt + 21, took);
  wdiag_log(CHAN_MGR_DIAG_HW_MODE_CHANGE, sizeof pkt, pkt);
  make_current(vc_t);
  resmgr_notif_event ev = {};
  ev.event = RESMGR_NOTIF_HW_MODE_CHMGR;
  ev.w1 = next;
  ev.w2 = old;
  ev.mac_mask = (uint8_t)(next ? (1u << RESMGR_NUM_MACS) - 1 : 1u);
  resmgr_notify_handlers(blk->resmgr->notif_head, &ev);
}

// Moves MAC `m` onto `vc`'s channel; false when the lower MAC cannot take it.
bool change_channel(channel_mgr_ctxt* blk, uint32_t m, wlan_virtual_chan* vc, uint16_t prev) {
  wal_pdev* mac = mac_of(blk, m);
  if (!mac) return false;
  chan_params p;
  params_of(blk, vc, &p);
  if (wal_channel_change_check(mac, &p.chan) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "chan mgr: MAC %u cannot take %u MHz (phy mode %u)", m, p.chan.mhz, p.chan.phy_mode);
    return false;
  }
  wal_pdev_flush_vdev_mgmt_queues(mac);
  const uint32_t t0 = cmnos_get_time_us();
  wal_channel_change(mac, &p.req, 0);
  const uint32_t took = cmnos_get_time_us() - t0;
  WLAN_MSG(MSG_LEGACY_HIGH, "chan mgr: MAC %u %u -> %u MHz in %u us", m, prev, p.chan.mhz, took);
  uint8_t pkt[CHAN_MGR_DIAG_CHAN_CHANGE_LEN] = {};
  pkt[12] = 1;
  pkt[13] = (uint8_t)m;
  put16(pkt + 14, prev);
  put16(pkt + 16, p.chan.mhz);
  put16(pkt + 18, p.chan.band_center_freq1);
  put16(pkt + 20, vc->chan.link_chan_num);
  put16(pkt + 22, p.chan.phy_mode);
  pkt[24] = (uint8_t)p.req.rx_chainmask;
  pkt[25] = (uint8_t)p.req.tx_chainmask;
  put32(pkt + 28, took);
  wdiag_log(CHAN_MGR_DIAG_CHAN_CHANGE, sizeof pkt, pkt);
  if (p.req.chain_update) {
    const uint32_t tx = p.req.tx_chainmask <= RC_CHAINMASK_MAX ? p.req.tx_chainmask : RC_CHAINMASK_MAX;
    wal_rc_set_pdev_chainmask(mac, RC_CHAINMASK_SELECTOR, tx | tx << 8);
  }
  make_current(vc);
  return true;
}

// No switch: the users of the channel still served resume, and the result is -1.
void refuse_switch(channel_mgr_ctxt* blk, resmgr_vcm_instance* inst, wlan_virtual_chan* vc_cur) {
  if (vc_cur && inst->cur_vc == vc_cur && !blk->cur[2]) {
    wlan_virtual_chan_send_cfend(vc_cur);
    dyn_time_start(blk, blk->cur[0], blk->cur[1]);
  }
  blk->status = -1;
}
}  // namespace

// ---- the interfaces --------------------------------------------------------------------------

void wlan_virtual_chan_apply_per_link_chan_num_to_channel_param(const wlan_virtual_chan* vc,
                                                                wal_channel_change_req* req) {
  if (!vc || !vc->link_rx_mask)
    cmnos_assert("virtual_channel", "wlan_virtual_chan_apply_per_link_chan_num_to_channel_param", __LINE__);
  if (!vc || !req->chain_update) return;  // no chain masks to limit
  if (vc->link_tx_mask != 0xff) req->tx_chainmask &= vc->link_tx_mask;
  if (vc->link_rx_mask != 0xff) req->rx_chainmask &= (uint16_t)(vc->link_rx_mask | vc->link_rx_mask << 8);
}

sm_shared* channel_mgr_sm_create(void) {
  g_chan_mgr_prot_time = CHAN_MGR_PROT_US;
  return sm_shared_create_by_arena(CHAN_MGR_SM_NODES, (uint16_t)sizeof(channel_mgr_switch_req), CHAN_MGR_SM_ID,
                                   &kDesc, chan_mgr_sm_trace, chan_mgr_sm_ctx);
}

channel_mgr_ctxt* channel_mgr_init(wlan_dev* dev, resmgr_ctxt* resmgr, uint32_t mac_id) {
  channel_mgr_ctxt* blk = static_cast<channel_mgr_ctxt*>(
      cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(channel_mgr_ctxt)));
  if (!blk) return nullptr;
  memset(blk, 0, sizeof *blk);
  blk->dev = dev;
  blk->resmgr = resmgr;
  blk->mac_id = (uint8_t)mac_id;
  if (!resmgr || !resmgr->chan_mgr_sm) cmnos_assert("channel_mgr", "channel_mgr_sm_init", __LINE__);
  sm_instance_init(resmgr->chan_mgr_sm, &blk->sm);
  cmnos_timer_setfn(&blk->poll_timer, chan_mgr_poll_timer_hdlr, blk);
  cmnos_timer_setfn(&blk->timeout_timer, chan_mgr_pause_comp_timeout_hdlr, blk);
  return blk;
}

void channel_mgr_switch_request(channel_mgr_ctxt* blk, channel_mgr_done_fn done_fn, void* done_arg,
                                const resmgr_home_chan* target, uint32_t sec_chan, uint32_t budget) {
  if (!blk || !target) cmnos_assert("channel_mgr", "channel_mgr_switch_request", __LINE__);
  channel_mgr_switch_req req = {done_fn, done_arg, budget, target->chan, target->link_chan_num, sec_chan};
  WLAN_MSG(MSG_LEGACY_MED, "chan mgr: MAC %u switch to %u MHz (second MAC %u) budget %u", blk->mac_id, target->chan,
           sec_chan, budget);
  chan_mgr_send_event(blk, CHAN_MGR_EV_CHAN_SWITCH_REQUEST, (uint16_t)sizeof req, &req);
}

void channel_mgr_abort(channel_mgr_ctxt* blk) {
  if (!blk) cmnos_assert("channel_mgr", "channel_mgr_abort", __LINE__);
  chan_mgr_send_event(blk, CHAN_MGR_EV_ABORT_CHAN_SWITCH, 0, nullptr);
}

uint8_t channel_mgr_state(const channel_mgr_ctxt* blk) { return blk ? sm_inst_current(blk->sm) : (uint8_t)CHAN_MGR_ST_IDLE; }
uint32_t channel_mgr_prot_time(void) { return g_chan_mgr_prot_time; }

// A user paused by the switch may ask for a longer protection (a station
// that adapts its traffic: 8000 us); the next switch sets it again.
void resmgr_ocs_set_shared_time(uint32_t value) { g_chan_mgr_prot_time = value; }

void channel_mgr_transition_to_new_chan(channel_mgr_ctxt* blk) {
  resmgr_vcm_instance* inst = vcm_of(blk);
  if (!inst) cmnos_assert("channel_mgr", "channel_mgr_transition_to_new_chan", __LINE__);
  wlan_virtual_chan* vc_t = find_vc(blk, blk->target[0], blk->target[1]);
  wlan_virtual_chan* vc_s = blk->target[2] ? find_vc(blk, blk->target[2], 0) : nullptr;
  wlan_virtual_chan* vc_cur = cur_vc(blk);
  if (!vc_t || (blk->target[2] && !vc_s)) {
    refuse_switch(blk, inst, vc_cur);
    return;
  }
  void* dbs = blk->resmgr->dbsmgr;
  const uint32_t next = dbsmgr_determine_next_hw_mode_idx(blk);
  if (next != resmgr_dbsmgr_get_cur_hw_mode(dbs)) {
    channel_mgr_trigger_hw_mode_change(blk, vc_t, vc_s, next);
  } else if (memcmp(blk->target, blk->cur, sizeof blk->cur) || (vc_t->flags & WLAN_VC_F_NEW)) {
    const uint16_t prev = blk->cur[0], prev2 = blk->cur[2];
    if (!change_channel(blk, blk->mac_id, vc_t, prev)) {
      refuse_switch(blk, inst, vc_cur);
      return;
    }
    blk->cur[0] = blk->target[0];
    blk->cur[1] = blk->target[1];
    if (blk->target[2] && vc_s) change_channel(blk, blk->mac_id ^ 1u, vc_s, prev2);
    blk->cur[2] = blk->target[2];
  }
  // Same channel and mode: nothing moves, but the users paused for the
  // switch resume below all the same.
  if (blk->target[2]) {
    blk->status = 0;
    return;
  }
  wlan_virtual_chan_send_cfend(vc_t);
  dyn_time_start(blk, blk->cur[0], blk->cur[1]);
  blk->status = 0;
}

void wlan_virtual_chan_send_cts2s(wlan_virtual_chan* vc, channel_mgr_ctxt* blk) {
  resmgr_link* sender = nullptr;
  for (resmgr_link* l = vc->link_head; l; l = l->next)
    if (wants_cts2s(l)) sender = l;
  if (!sender) {
    chan_mgr_send_event(blk, CHAN_MGR_EV_CTS2S_TX_COMPLETE, 0, nullptr);
    return;
  }
  if (vc->flags & WLAN_VC_F_MEDIUM_RESERVED) {
    WLAN_MSG(MSG_LEGACY_MED, "chan mgr: medium of %u MHz already reserved", vc->chan.chan);
    chan_mgr_send_event(blk, CHAN_MGR_EV_CTS2S_TX_COMPLETE, 0, nullptr);
    return;
  }
  wlan_vdev* v = vdev_of(sender);
  if (!v || !v->wal) cmnos_assert("channel_mgr", "wlan_virtual_chan_send_cts2s", __LINE__);
  if (vc->cts2s_done) cmnos_assert("channel_mgr", "wlan_virtual_chan_send_cts2s", __LINE__);
  vc->cts2s_duration = CHAN_MGR_CTS2S_DURATION_US;
  vc->cts2s_time = cmnos_get_time_us();
  vc->cts2s_link = sender;
  vc->cts2s_done = chan_mgr_cts2s_done;
  vc->cts2s_block = blk;
  vc->cts2s_status = -1;
  wal_local_txcomp_ctx* c = &blk->txcomp[blk->txcomp_next];
  blk->txcomp_next = (uint8_t)((blk->txcomp_next + 1) % CHAN_MGR_TXCOMP_CTXS);
  *c = {chan_mgr_cts2s_txcomp, reinterpret_cast<void*>((uintptr_t)vc_key(vc))};
  if (wlan_resmgr_send_cts2self(v, nullptr, CHAN_MGR_CTS2S_DURATION_US, CHAN_MGR_CTS2S_BUF_FLAG, CHAN_MGR_TX_QUEUE,
                                c) == 0) {
    vc->flags |= WLAN_VC_F_MEDIUM_RESERVED;
    if (g_chan_mgr_prot_time) cmnos_timer_arm(&vc->cts2s_timer, g_chan_mgr_prot_time, 0);
    return;
  }
  WLAN_MSG(MSG_LEGACY_ERROR, "chan mgr: CTS-to-self on %u MHz not sent", vc->chan.chan);
  cts2s_timer_hdlr(&vc->cts2s_timer, vc);
}

void wlan_virtual_chan_send_cfend(wlan_virtual_chan* vc) {
  if (!vc) return;
  for (resmgr_link* l = vc->link_head; l;) {
    resmgr_link* next = l->next;
    if ((l->flags & RESMGR_LINK_F_PAUSED) && l->cbs.resume) {
      l->flags &= ~RESMGR_LINK_F_PAUSED;
      l->cbs.resume(l->cb_arg, CHAN_MGR_REQUESTER, nullptr, nullptr);
    }
    l = next;
  }
  if (!(vc->flags & WLAN_VC_F_MEDIUM_RESERVED)) return;
  vc->flags &= (uint16_t)~WLAN_VC_F_MEDIUM_RESERVED;
  vc->cts2s_duration = 0;
  vc->cts2s_time = cmnos_get_time_us();
  if (vc->cfend_done) cmnos_assert("channel_mgr", "wlan_virtual_chan_send_cfend", __LINE__);
  wlan_vdev* v = vdev_of(vc->cts2s_link);
  if (!v || !v->wal) return;
  wlan_buf_desc* b = wlan_resmgr_local_send_registered() ? build_cfend(v) : nullptr;
  if (!b || wlan_resmgr_local_send(v, nullptr, CHAN_MGR_TX_QUEUE, b, WAL_RATE_DEFAULT, nullptr) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "chan mgr: CF-End on %u MHz not sent", vc->chan.chan);
    cfend_timer_hdlr(&vc->cfend_timer, vc);
  }
}
