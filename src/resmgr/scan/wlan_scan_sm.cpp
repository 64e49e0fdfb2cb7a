// SCAN SM: one instance per MAC's scan handle walks a scan's channels.
//
//   IDLE --REQ--> WAIT_FOREIGN_CHAN (or BSSCHAN while the 5 GHz antenna is
//   awaited) --channel request on channel--> FOREIGN_CHAN --dwell over,
//   request ended--> BSSCHAN (rest at home) or WAIT_FOREIGN_CHAN (next
//   channel straight away) ... WAIT_FOREIGN_CHAN with no channel left --STOP-->
//   IDLE, which reports the completion.
//
// The home channel is where the MAC's vdevs keep their traffic: the machine
// rests there for the minimum rest time, longer (up to the maximum) while
// traffic keeps coming within the idle time. Each foreign channel is a
// one-shot channel request of the off-channel scheduler, which switches the
// MAC there and back; the request's callback drives the machine. A stop
// while a request is held goes through TERMINATING, which stops the request
// under a watchdog and ends the scan once the request has ended.
//
// Everything here runs in the scan module's thread: the WMI scan commands,
// the handle's timers and the channel-request callbacks are all delivered
// there, and events raised inside a handler are queued by the engine.
#include "resmgr/scan/wlan_scan_sm.h"

#include <string.h>

#include "coex/wal/wal_coex_api.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_concurrency_mgr.h"
#include "resmgr/resmgr_ocs.h"
#include "resmgr/scan/wlan_scan_hdl.h"
#include "resmgr/scan/wlan_scan_mgr.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "resmgr/scan/wlan_scan_sm_chan.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/wal_timer.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wal/datapath/tx/zn_wal_tx_flush.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_frm_ops.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"

CMNOS_ASSERT_FILE("wlan_scan_sm");

namespace {

constexpr uint16_t SCAN_SM_ID = 45;
constexpr uint32_t SCAN_SM_NODES = 16;

// Scan event values the machine reports.
enum : uint32_t {
  EV_FOURTH_STD = 2,          // the fourth value of started, BSS channel and completed
  CONC_EV_SCAN = 9,           // the concurrency manager's scan event
  OCS_WD_US = 1000000,        // TERMINATING's wait for the request to end
  STAT_CUR_CHAN = 3,          // wal_pdev_get_stat: the current channel
  ACTIVITY_KIND = 2,
  FLUSH_TID_MASK = 0x80000,
  FLUSH_REASON = 2,
  BMISS_MODULE = 3,
  ANT_KIND = 3,               // the antenna request's kind
  ANT_PENDING = (uint32_t)-2,
  ANT_NOTIF_GRANT = 0,
  ANT_NOTIF_STATE = 3,
};
// Completion reasons.
enum : uint32_t { DONE_COMPLETED = 0, DONE_CANCELLED = 1, DONE_TIMED_OUT = 3 };

// The state bits of the scan manager's 5 GHz antenna-sharing client.
enum : uint32_t { ANT_WAITING = 1u << 0, ANT_REQUESTED = 1u << 1, ANT_GRANTED = 1u << 2 };

WLAN_BSS sm_shared* g_scan_sm;
// A handle made without a manager has no antenna client: it never waits.
WLAN_BSS wlan_scan_mgr_ant g_no_ant;

constexpr const char* kStateNames[WLAN_SCAN_SM_STATES] = {"IDLE", "BSSCHAN", "WAIT_FOREIGN_CHAN", "FOREIGN_CHAN",
                                                          "TERMINATING"};
constexpr const char* kEventNames[WLAN_SCAN_SM_EVENTS] = {
    "REQ", "STOP", "BSSCHAN", "FOREIGN_CHAN", "CHECK_ACTIVITY", "REST_TIME_EXPIRE", "DWELL_TIME_EXPIRE",
    "PROBE_TIME_EXPIRE", "LOCAL_PROBE_TIME_EXPIRE", "5G_ANT_GRANTED"};

wlan_scan_hdl* of(void* ctx) { return static_cast<wlan_scan_hdl*>(ctx); }

void to(wlan_scan_hdl* h, uint8_t st) { sm_transition_to(h->sm, &h->sm_inst, h, st); }
void raise(wlan_scan_hdl* h, uint16_t ev) { sm_dispatch(h->sm, &h->sm_inst, h, ev, 0, nullptr); }

// The scan manager's antenna-sharing client.
wlan_scan_mgr_ant& ant_of(void* mgr) { return mgr ? static_cast<wlan_scan_mgr_handle*>(mgr)->ant : g_no_ant; }

wal_pdev* mac_wal(const wlan_scan_hdl* h) {
  const wlan_dev* d = h->dev;
  return d && h->scanhdl_id < d->mac_count && d->pdev[h->scanhdl_id] ? d->pdev[h->scanhdl_id]->wal : nullptr;
}

uint32_t cur_chan(const wlan_scan_hdl* h) {
  uint32_t ch = 0;
  if (wal_pdev* p = mac_wal(h)) (void)wal_pdev_get_stat(p, STAT_CUR_CHAN, &ch);
  return ch & 0xffff;
}

void report(wlan_scan_hdl* h, uint32_t type, uint32_t reason, uint32_t chan, uint32_t fourth, uint32_t extra) {
  wlan_scan_mgr_preprocess_event(h, type, reason, chan, fourth, extra);
}

void conc_notify(bool start) {
  resmgr_ctxt* rm = resmgr_get_ctxt();
  if (!rm) return;
  resmgr_concurrency_event ev = {};
  ev.code = CONC_EV_SCAN;
  ev.bytes[0] = start ? 1 : 0;
  resmgr_concurrency_mgr_notify_event(rm, &ev);
}

// The vdevs of this MAC that are up.
template <typename F>
void each_up_vdev_on_mac(wlan_scan_hdl* h, F f) {
  wlan_dev* d = h->dev;
  for (uint32_t i = 0; i < wlan_dev_vdev_slots(d); ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (wlan_vdev_in_use(v) && (v->state_flags & WLAN_VDEV_ST_UP) && v->mac_id == h->scanhdl_id) f(v);
  }
}

bool has_traffic_vdev(wlan_scan_hdl* h) {
  bool any = false;
  each_up_vdev_on_mac(h, [&](wlan_vdev* v) { any |= v->type != WLAN_VDEV_TYPE_NDI; });
  return any;
}

// ---- the 5 GHz antenna ----

uint32_t ant_value(uint32_t prio) {
  switch (prio) {
    case 0:
    case 1: return 50;
    case 2: return 25;
    case 3:
    case 4: return 0;
    default: cmnos_assert(cmnos_assert_file_, "wlan_scan_sm_state_idle_event", __LINE__);
  }
  return 0;
}

// May the handle go foreign: not while the antenna is requested and not yet
// granted, except as each policy allows.
bool may_go_foreign(const wlan_scan_hdl* h) {
  wlan_scan_mgr_ant& ant = ant_of(h->mgr);
  if (ant.owner != h || !(ant.state_bits & ANT_REQUESTED) || (ant.state_bits & ANT_GRANTED)) return true;
  switch (wlan_scan_mgr_get_scan_policy(h->mgr)) {
    case WLAN_SCAN_POLICY_LEGACY: return h->pos_2g + 1 < h->cnt_2g || h->cnt_5g == 0;
    case WLAN_SCAN_POLICY_ASYNC_DBS: return h->scanhdl_id == 1;
    case WLAN_SCAN_POLICY_AGILE_DFS_2G:
    case WLAN_SCAN_POLICY_AGILE_DFS_5G: return true;
    default: return false;
  }
}

void ant_release(wlan_scan_hdl* h) {
  wlan_scan_mgr_ant& ant = ant_of(h->mgr);
  if (ant.owner != h) return;
  if (ant.state_bits & ANT_GRANTED) wlan_ant_share_5g_release(ant.client, (uint32_t)ant.grant);
  else if (ant.state_bits & ANT_REQUESTED) wal_ant_share_5g_cancel(ant.client);
  ant.grant = 0;
  ant.owner = nullptr;
  ant.state_bits &= ~(ANT_WAITING | ANT_REQUESTED | ANT_GRANTED);
}

// ---- software beacon-miss detection of the MAC's vdevs ----

void wake_bmiss(wlan_scan_hdl* h) {
  wlan_dev* d = h->dev;
  for (uint32_t i = 0; i < wlan_dev_vdev_slots(d); ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (wlan_vdev_in_use(v) && v->mac_id == h->scanhdl_id && v->bmiss) wlan_resmgr_swbmiss_enable(v, BMISS_MODULE);
  }
}

// ---- states ----

int idle_event(void* ctx, uint16_t ev, uint16_t, void*) {
  wlan_scan_hdl* h = of(ctx);
  wlan_scan_mgr_ant& ant = ant_of(h->mgr);
  if (ev != WLAN_SCAN_SM_EV_REQ) return 0;
  conc_notify(true);
  report(h, WLAN_SCAN_EVT_STARTED, WLAN_SCAN_REASON_FIRST_START, cur_chan(h), EV_FOURTH_STD, 0);
  if (h->cnt_5g && h->scanhdl_id == 0) {
    const uint32_t value = ant_value(h->priority);
    const int r = wlan_ant_share_5g_request(ant.client, ANT_KIND, value, 0, 0, 0);
    if (r == -1) cmnos_assert(cmnos_assert_file_, "wlan_scan_sm_state_idle_event", __LINE__);
    ant.owner = h;
    ant.state_bits |= ANT_REQUESTED;
    if ((uint32_t)r != ANT_PENDING) {
      ant.state_bits |= ANT_GRANTED;
      ant.grant = r;
    }
  }
  if (may_go_foreign(h)) {
    to(h, WLAN_SCAN_SM_ST_WAIT_FOREIGN_CHAN);
    return 1;
  }
  to(h, WLAN_SCAN_SM_ST_BSSCHAN);
  h->cancel_flags |= WLAN_SCAN_HDL_REST_EXT;
  (void)cmnos_timer_disarm(&h->rest_timer);
  cmnos_timer_arm(&h->rest_timer, 0, 0);
  return 1;
}

void idle_entry(void* ctx) {
  wlan_scan_hdl* h = of(ctx);
  uint32_t reason = DONE_COMPLETED;
  if (h->cancel_flags & WLAN_SCAN_HDL_CANCELLED) {
    reason = DONE_CANCELLED;
    h->cancel_flags &= ~WLAN_SCAN_HDL_CANCELLED;
  } else if (h->cancel_flags & WLAN_SCAN_HDL_TIMED_OUT) {
    reason = DONE_TIMED_OUT;
    h->cancel_flags &= ~WLAN_SCAN_HDL_TIMED_OUT;
  }
  wake_bmiss(h);
  ant_release(h);
  WLAN_MSG(MSG_LEGACY_MED, "SCAN SM %u: scan 0x%x ends, reason %u", h->scanhdl_id, h->scan_id, reason);
  report(h, WLAN_SCAN_EVT_COMPLETED, reason, cur_chan(h), EV_FOURTH_STD, 0);
  conc_notify(false);
}

// Leaving home: wait for the antenna when the rule says so, else go for the
// next channel.
void leave_home(wlan_scan_hdl* h) {
  wlan_scan_mgr_ant& ant = ant_of(h->mgr);
  if (!may_go_foreign(h)) {
    ant.state_bits |= ANT_WAITING;
    WLAN_MSG(MSG_LEGACY_MED, "SCAN SM %u: waiting for the 5 GHz antenna", h->scanhdl_id);
    return;
  }
  to(h, WLAN_SCAN_SM_ST_WAIT_FOREIGN_CHAN);
}

void bsschan_entry(void* ctx) {
  wlan_scan_hdl* h = of(ctx);
  h->burst_left = h->req.burst_duration;
  if (has_traffic_vdev(h)) {
    h->cancel_flags &= ~WLAN_SCAN_HDL_REST_EXT;
    report(h, WLAN_SCAN_EVT_BSS_CHANNEL, WLAN_SCAN_REASON_FIRST_START, cur_chan(h), EV_FOURTH_STD, h->req.max_rest);
    (void)cmnos_timer_disarm(&h->rest_timer);
    cmnos_timer_arm(&h->rest_timer, 1000ull * h->req.min_rest, 0);
    return;
  }
  // No traffic to serve at home: no rest.
  h->cancel_flags |= WLAN_SCAN_HDL_REST_EXT;
  report(h, WLAN_SCAN_EVT_BSS_CHANNEL, WLAN_SCAN_REASON_FIRST_START, cur_chan(h), EV_FOURTH_STD, 0);
  raise(h, WLAN_SCAN_SM_EV_REST_TIME_EXPIRE);
}

void bsschan_exit(void* ctx) {
  wlan_scan_hdl* h = of(ctx);
  (void)cmnos_timer_disarm(&h->check_activity_timer);
  (void)cmnos_timer_disarm(&h->rest_timer);
}

// Traffic of this MAC's up vdevs within the idle time keeps the scan home.
bool recent_traffic(wlan_scan_hdl* h) {
  wal_pdev* p = mac_wal(h);
  if (!p || !wlan_dev_vdev_slots(h->dev)) return false;
  uint64_t latest = 0;
  bool any = false;
  each_up_vdev_on_mac(h, [&](wlan_vdev* v) {
    if (!v->wal) return;
    const uint64_t t = wal_peer_get_activity_timestamp(nullptr, v->wal, ACTIVITY_KIND);
    if (!any || t > latest) latest = t;
    any = true;
  });
  if (!any) return false;
  const uint64_t now = wal_pdev_get_global_count(p);
  const uint64_t idle_ms = now > latest ? (now - latest) / 1000 : 0;
  return idle_ms <= h->req.idle_time;
}

int bsschan_event(void* ctx, uint16_t ev, uint16_t, void*) {
  wlan_scan_hdl* h = of(ctx);
  switch (ev) {
    case WLAN_SCAN_SM_EV_STOP:
      to(h, WLAN_SCAN_SM_ST_IDLE);
      return 1;
    case WLAN_SCAN_SM_EV_REST_TIME_EXPIRE:
      if (!(h->cancel_flags & WLAN_SCAN_HDL_REST_EXT) && h->req.max_rest > h->req.min_rest) {
        h->cancel_flags |= WLAN_SCAN_HDL_REST_EXT;
        (void)cmnos_timer_disarm(&h->rest_timer);
        cmnos_timer_arm(&h->rest_timer, 1000ull * (h->req.max_rest - h->req.min_rest), 0);
        raise(h, WLAN_SCAN_SM_EV_CHECK_ACTIVITY);
        return 1;
      }
      leave_home(h);
      return 1;
    case WLAN_SCAN_SM_EV_CHECK_ACTIVITY:
      if (recent_traffic(h)) {
        (void)cmnos_timer_disarm(&h->check_activity_timer);
        cmnos_timer_arm(&h->check_activity_timer, 1000ull * h->req.idle_time, 0);
        return 1;
      }
      leave_home(h);
      return 1;
    case WLAN_SCAN_SM_EV_5G_ANT_GRANTED:
      if (!(ant_of(h->mgr).state_bits & ANT_WAITING)) return 1;
      ant_of(h->mgr).state_bits &= ~ANT_WAITING;
      to(h, WLAN_SCAN_SM_ST_WAIT_FOREIGN_CHAN);
      return 1;
    default: return 0;
  }
}

void wait_foreign_entry(void* ctx) { wlan_scan_sm_request_next_channel(of(ctx)); }

int wait_foreign_event(void* ctx, uint16_t ev, uint16_t, void*) {
  wlan_scan_hdl* h = of(ctx);
  switch (ev) {
    case WLAN_SCAN_SM_EV_STOP:
      to(h, (h->cancel_flags & (WLAN_SCAN_HDL_CANCELLED | WLAN_SCAN_HDL_TIMED_OUT)) ? WLAN_SCAN_SM_ST_TERMINATING
                                                                                  : WLAN_SCAN_SM_ST_IDLE);
      return 1;
    case WLAN_SCAN_SM_EV_BSSCHAN:
      // The request ended before its channel was reached: `agile` asks for
      // the same channels again after the rest, the others go on.
      if (wlan_scan_mgr_get_scan_policy(h->mgr) == WLAN_SCAN_POLICY_AGILE)
        h->pos_5g = h->pos_5g >= 2 ? (int16_t)(h->pos_5g - 2) : (int16_t)-1;
      to(h, WLAN_SCAN_SM_ST_BSSCHAN);
      return 1;
    case WLAN_SCAN_SM_EV_FOREIGN_CHAN:
      to(h, WLAN_SCAN_SM_ST_FOREIGN_CHAN);
      return 1;
    default: return 0;
  }
}

void foreign_entry(void* ctx) { wlan_scan_sm_visit_start(of(ctx)); }
void foreign_exit(void* ctx) { wlan_scan_sm_visit_end(of(ctx)); }

int foreign_event(void* ctx, uint16_t ev, uint16_t, void*) {
  wlan_scan_hdl* h = of(ctx);
  switch (ev) {
    case WLAN_SCAN_SM_EV_STOP:
      if (wlan_resmgr_swbmiss_registered())
        (void)wlan_resmgr_swbmiss_enable_all_sta(h->dev, 1, 0, BMISS_MODULE, h->scanhdl_id);
      to(h, WLAN_SCAN_SM_ST_TERMINATING);
      return 1;
    case WLAN_SCAN_SM_EV_DWELL_TIME_EXPIRE:
      // The callback of the stopped request brings BSSCHAN.
      if (h->ch_req) resmgr_ocs_ch_req_stop(resmgr_get_ctxt(), h->ch_req);
      return 1;
    case WLAN_SCAN_SM_EV_PROBE_TIME_EXPIRE:
      wlan_scan_send_probes(h, 1);
      return 1;
    case WLAN_SCAN_SM_EV_LOCAL_PROBE_TIME_EXPIRE:
      wlan_scan_send_probes(h, 0);
      return 1;
    case WLAN_SCAN_SM_EV_BSSCHAN:
      to(h, wlan_scan_sm_after_visit(h));
      return 1;
    default: return 0;
  }
}

void terminating_entry(void* ctx) {
  wlan_scan_hdl* h = of(ctx);
  if (!h->ch_req) {
    // Nothing left to wait for: end the scan rather than stay here for good.
    WLAN_MSG(MSG_LEGACY_MED, "SCAN SM %u: terminating without a channel request", h->scanhdl_id);
    raise(h, WLAN_SCAN_SM_EV_STOP);
    return;
  }
  (void)cmnos_timer_disarm(&h->ocs_wd_timer);
  cmnos_timer_arm(&h->ocs_wd_timer, OCS_WD_US, 0);
  resmgr_ocs_ch_req_stop(resmgr_get_ctxt(), h->ch_req);
}

int terminating_event(void* ctx, uint16_t ev, uint16_t, void*) {
  wlan_scan_hdl* h = of(ctx);
  if (ev != WLAN_SCAN_SM_EV_STOP && ev != WLAN_SCAN_SM_EV_BSSCHAN) return 0;
  to(h, WLAN_SCAN_SM_ST_IDLE);
  return 1;
}

constexpr sm_state_row kStates[WLAN_SCAN_SM_STATES] = {
    {WLAN_SCAN_SM_ST_IDLE, idle_entry, nullptr, idle_event},
    {WLAN_SCAN_SM_ST_BSSCHAN, bsschan_entry, bsschan_exit, bsschan_event},
    {WLAN_SCAN_SM_ST_WAIT_FOREIGN_CHAN, wait_foreign_entry, nullptr, wait_foreign_event},
    {WLAN_SCAN_SM_ST_FOREIGN_CHAN, foreign_entry, foreign_exit, foreign_event},
    {WLAN_SCAN_SM_ST_TERMINATING, terminating_entry, nullptr, terminating_event},
};
constexpr sm_desc kDesc = {WLAN_SCAN_SM_ST_IDLE, WLAN_SCAN_SM_STATES, kStates};

void scan_sm_trace(uint32_t code, sm_trace_rec* rec) {
  sm_str_print("SCAN SM", code, rec, kStateNames, WLAN_SCAN_SM_STATES, kEventNames, WLAN_SCAN_SM_EVENTS);
}
// The trace record: the MAC index, and requester | priority << 8 | scan id << 16.
void scan_sm_ctx(void* ctx, sm_trace_rec* rec) {
  const wlan_scan_hdl* h = static_cast<const wlan_scan_hdl*>(ctx);
  if (!h || !rec) return;
  rec->extra = h->scanhdl_id;
  rec->extra2 = (h->requester & 0xff) | (h->priority & 0xff) << 8 | h->scan_id << 16;
}

// ---- timers ----

void probe_timer_cb(cmnos_timer*, void* arg) {
  wlan_scan_hdl* h = of(arg);
  (void)cmnos_timer_disarm(&h->chan_util_timer);
  raise(h, WLAN_SCAN_SM_EV_PROBE_TIME_EXPIRE);
}
void check_activity_timer_cb(cmnos_timer*, void* arg) { raise(of(arg), WLAN_SCAN_SM_EV_CHECK_ACTIVITY); }
void dwell_timer_cb(cmnos_timer*, void* arg) { raise(of(arg), WLAN_SCAN_SM_EV_DWELL_TIME_EXPIRE); }
void rest_timer_cb(cmnos_timer*, void* arg) { raise(of(arg), WLAN_SCAN_SM_EV_REST_TIME_EXPIRE); }
void local_probe_timer_cb(cmnos_timer*, void* arg) { raise(of(arg), WLAN_SCAN_SM_EV_LOCAL_PROBE_TIME_EXPIRE); }
void chan_util_timer_cb(cmnos_timer*, void* arg) { wlan_scan_oce_chan_util_check(of(arg)); }
// A channel request that does not end after TERMINATING stopped it.
void ocs_wd_timer_cb(cmnos_timer*, void* arg) {
  wlan_scan_hdl* h = of(arg);
  WLAN_PRINTF(MSG_LEGACY_FATAL, "scan: channel request of scan 0x%x (requester %u) did not end, 2.4 GHz %d 5 GHz %d policy %u",
           h->scan_id, h->requester, h->pos_2g, h->pos_5g, wlan_scan_mgr_get_scan_policy(h->mgr));
  cmnos_assert(cmnos_assert_file_, "wlan_scan_ocs_req_timeout", __LINE__);
}


}  // namespace

// ---- the machine ----

sm_shared* wlan_scan_sm_create(void) {
  if (g_scan_sm) return g_scan_sm;
  g_scan_sm = sm_shared_create_by_arena(SCAN_SM_NODES, 0, SCAN_SM_ID, &kDesc, scan_sm_trace, scan_sm_ctx);
  return g_scan_sm;
}

void wlan_scan_sm_hdl_init(wlan_scan_hdl* h) {
  if (!h) return;
  h->sm = wlan_scan_sm_create();
  sm_instance_init(h->sm, &h->sm_inst);
  h->visit_2g = h->visit_5g = -1;
  cmnos_timer_setfn(&h->probe_timer, probe_timer_cb, h);
  cmnos_timer_setfn(&h->check_activity_timer, check_activity_timer_cb, h);
  cmnos_timer_setfn(&h->dwell_timer, dwell_timer_cb, h);
  // The second dwell timer ends a passive DFS visit that a beacon turned active.
  cmnos_timer_setfn(&h->dwell2_timer, dwell_timer_cb, h);
  cmnos_timer_setfn(&h->rest_timer, rest_timer_cb, h);
  cmnos_timer_setfn(&h->local_probe_timer, local_probe_timer_cb, h);
  cmnos_timer_setfn(&h->ocs_wd_timer, ocs_wd_timer_cb, h);
  cmnos_timer_setfn(&h->chan_util_timer, chan_util_timer_cb, h);
}

void wlan_scan_sm_start_on_mac(wlan_scan_hdl* h) {
  if (!h || !h->sm) return;
  raise(h, WLAN_SCAN_SM_EV_REQ);
}

void wlan_scan_sm_stop_on_mac(wlan_scan_hdl* h) {
  if (!h || !h->sm) return;
  WLAN_MSG(MSG_LEGACY_MED, "SCAN SM %u: stop, cancelled %u timed out %u", h->scanhdl_id,
           (h->cancel_flags & WLAN_SCAN_HDL_CANCELLED) ? 1u : 0u, (h->cancel_flags & WLAN_SCAN_HDL_TIMED_OUT) ? 1u : 0u);
  if (h->ch_req) resmgr_ocs_ch_req_stop(resmgr_get_ctxt(), h->ch_req);
  raise(h, WLAN_SCAN_SM_EV_STOP);
}

bool wlan_scan_sm_in_foreign_chan(const wlan_scan_hdl* h) {
  return h && h->sm && sm_inst_current(sm_inst_load(&h->sm_inst)) == WLAN_SCAN_SM_ST_FOREIGN_CHAN;
}

uint8_t wlan_scan_sm_state(const wlan_scan_hdl* h) {
  return h && h->sm ? sm_inst_current(sm_inst_load(&h->sm_inst)) : (uint8_t)WLAN_SCAN_SM_ST_IDLE;
}

uint8_t wlan_scan_prio_to_ocs_prio(uint32_t prio) {
  static constexpr uint8_t kMap[] = {0, 1, 1, 3, 6};
  if (prio >= sizeof kMap) cmnos_assert(cmnos_assert_file_, "wlan_scan_prio_to_ocs_prio", __LINE__);
  return kMap[prio];
}

void wlan_scan_sm_ant_share_cb(uint32_t notif, uint32_t v1, uint32_t v2, void* mgr) {
  wlan_scan_mgr_ant& ant = ant_of(mgr);
  if (notif == ANT_NOTIF_STATE) {
    ant.ant_state = v1;
    ant.ant_duration = v2;
    return;
  }
  if (notif != ANT_NOTIF_GRANT || !(ant.state_bits & ANT_REQUESTED) || (ant.state_bits & ANT_GRANTED)) return;
  ant.state_bits |= ANT_GRANTED;
  ant.grant = (int)v1;
  if (wlan_scan_hdl* h = ant.owner) raise(h, WLAN_SCAN_SM_EV_5G_ANT_GRANTED);
}

// ---- the channel request's callback ----

namespace {
// The scan vdev's peer of the MAC that served a visited pdev.
void flush_visit_peer(wlan_vdev* v, const wlan_pdev* p) {
  if (!p) return;
  void* peer = nullptr;
  if (v->type == WLAN_VDEV_TYPE_STA || v->type == WLAN_VDEV_TYPE_AP)
    peer = p->mac_id < 2 ? v->self_peers[p->mac_id] : nullptr;
  else if (v->type == WLAN_VDEV_TYPE_NDI)
    peer = p->mac_id == v->mac_id ? v->bss_peer : (p->mac_id < 2 ? v->self_peers[p->mac_id] : nullptr);
  const wlan_peer* wp = static_cast<const wlan_peer*>(peer);
  if (wp && wp->wal) wal_peer_flush_tids(static_cast<wal_peer*>(wp->wal), FLUSH_TID_MASK, FLUSH_REASON);
}
}  // namespace

void wlan_scan_sm_ocs_cb(ocs_ch_req* req, uint32_t code, uintptr_t arg) {
  wlan_scan_hdl* h = reinterpret_cast<wlan_scan_hdl*>(arg);
  if (!h || req != h->ch_req) return;
  if (code == OCS_EV_ON_CHAN) {
    raise(h, WLAN_SCAN_SM_EV_FOREIGN_CHAN);
    return;
  }
  if (code < OCS_EV_SLOT_END || code > OCS_EV_FINISHED) return;
  resmgr_ctxt* rm = resmgr_get_ctxt();
  wlan_vdev* v = h->vdev;
  if (v) {
    flush_visit_peer(v, h->pdev_2g);
    if (h->pdev_5g != h->pdev_2g) flush_visit_peer(v, h->pdev_5g);
  }
  resmgr_ocs_ch_req_delete(rm, req);
  h->ch_req = nullptr;
  if (h->link_2g) resmgr_delete_link(rm, h->link_2g);
  if (h->link_5g) resmgr_delete_link(rm, h->link_5g);
  h->link_2g = h->link_5g = nullptr;
  if (code == OCS_EV_STOPPED) (void)cmnos_timer_disarm(&h->ocs_wd_timer);
  raise(h, WLAN_SCAN_SM_EV_BSSCHAN);
}
