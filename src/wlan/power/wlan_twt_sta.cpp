// TWT station sessions and their service periods.
//
// Every agreement the access point accepted is a session: an instance of
// machine 77 that keeps the agreement's schedule and carries it through
// renegotiation, suspension, resumption and teardown:
//
//   idle --accept--> active --renegotiate--> renegotiating --> active
//   active --suspend--> suspending --ack--> suspended --resume--> resuming --> active
//   any of active..resuming --teardown--> tearing down --ack--> deleted
//
// The service-period timer fires the MAC's wake-up latency before each
// period and holds the radio awake through requester 77 of the arbiter, fires
// again at the period's start (the period begins) and at its end (the vote is
// released and the next period is scheduled). A suspend or teardown that the
// access point acknowledges inside a period takes effect when it ends.
//
// Scans, vdev pauses and the traffic adaptation suspend and resume every
// session of a vdev by reason (0 scan, 1 traffic, 2 vdev pause): the
// sessions resume only once no reason is left.
//
// Everything here runs on "WLAN RT" (the timers are armed on it). A session
// that reaches the deleted state is unlinked at once and its node returned
// once the machine has finished delivering to it.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_scan.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/power/wal/wal_wmac_pm.h"
#include "wlan/power/wlan_pm_arbiter.h"
#include "wlan/power/wlan_twt.h"

namespace {

constexpr uint32_t EV_DEL = 0x3e004, EV_PAUSE = 0x3e005, EV_RESUME = 0x3e006;
constexpr uint64_t SP_NEAR_US = 19;             // a start this near begins the period
constexpr uint32_t LATENCY_LEAD_CUT_US = 2000;  // latency mode wakes this much later
constexpr uint32_t RENEGO_OFFSET_US = 20480;
constexpr uint32_t RESUME_OFFSET_US = 20480;
constexpr uint32_t TU_US = 1024;
constexpr uint64_t FAR_FUTURE_US = 1ull << 32;  // an access point's start beyond this is not waited for
constexpr uint32_t SCAN_SUSPEND_EVENTS[] = {0x1, 0x80, 0x400};
constexpr uint32_t SCAN_RESUME_EVENTS[] = {0x2, 0x40, 0x200};

using sess = wlan_sta_twt_session;

wlan_twt_module* mod() { return wlan_twt_get_module(); }
sm_shared* machine() {
  wlan_twt_module* m = mod();
  return m ? m->sm : nullptr;
}
wlan_sta_twt_ctx* ctx_of(sess* s) { return s->ctx; }
bool host(const sess* s) { return (s->ctx->flags & WLAN_TWT_F_HOST) != 0; }
uint8_t cur(const sess* s) { return sm_inst_current(s->sm); }

void* arbiter_of(const wlan_vdev* v) {
  wlan_twt_module* m = mod();
  wlan_dev* d = m ? m->dev : nullptr;
  return d && v && v->mac_id < WAL_MAX_MACS && d->pdev[v->mac_id] ? d->pdev[v->mac_id]->pm_arbiter : nullptr;
}
void vote(sess* s, uint32_t release) {
  wlan_sta_twt_ctx* c = ctx_of(s);
  void* a = arbiter_of(c->vdev);
  if (a && c->pm_req) wlan_pm_arbiter_request(a, c->pm_req, release);
}

void complete(sess* s, uint32_t event_id, uint32_t status) {
  if (!host(s)) return;
  wlan_twt_dialog_complete(event_id, s->vdev->id, wlan_twt_dialog_of_flow(s->ctx, s->flow_id), status);
}

void go(sess* s, uint8_t state) { sm_transition_to(machine(), &s->sm, s, state); }
// Moves to `state` and delivers `ev` there (the engine queues it until the
// running handler returns).
void go_with(sess* s, uint8_t state, uint16_t ev, uint16_t len, void* data) {
  go(s, state);
  sm_dispatch(machine(), &s->sm, s, ev, len, data);
}

// The coupling with station power save after a change of the sessions.
void coupling(wlan_vdev* v) {
  wlan_sta_twt_update_ps_state(v);
  wlan_sta_twt_update_sp_state(v);
}

// The accepted parameters (`sp` as the setup frame carried them).
void take_params(sess* s, const twt_setup_params* sp) {
  const twt_params& p = sp->params;
  s->flow_id = (uint8_t)(p.flow_id & 7);
  s->wake_dur_us = (uint16_t)(p.wake_dur_us > 0xffff ? 0xffff : p.wake_dur_us);
  s->wake_intvl_us = p.wake_intvl_us;
  s->next_start = (uint64_t)p.wake_time_hi << 32 | p.wake_time_lo;
  const uint64_t now = wlan_twt_tsf(s->vdev);
  if (s->next_start > now + FAR_FUTURE_US) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: vdev %u flow %u target wake time far ahead of the TSF: periods start now",
             s->vdev->id, s->flow_id);
    s->next_start = now;
  }
  s->param_flags = (uint8_t)((s->param_flags & WLAN_TWT_PF_AP_INITIATED) |
                             ((p.flags & TWT_F_CTRL_BIT2) ? WLAN_TWT_PF_BROADCAST : 0) |
                             ((p.flags & TWT_F_TRIGGER) ? WLAN_TWT_PF_TRIGGER : 0) |
                             ((p.flags & TWT_F_FLOW_TYPE) ? WLAN_TWT_PF_UNANNOUNCED : 0) |
                             ((p.flags & TWT_F_RESP_PM_MODE) ? WLAN_TWT_PF_RESP_PM : 0));
}

void arm_sp(sess* s, uint64_t us) {
  cmnos_timer_disarm(&s->sp_timer);
  cmnos_timer_arm(&s->sp_timer, us, 0);
}

void sp_timer_cb(cmnos_timer*, void* arg);

// The node goes back to the pool once nothing delivers to it any more.
void reap(sess* s) {
  if (cur(s) != WLAN_TWT_S_DELETED || sm_inst_dispatching(sm_inst_load(&s->sm)) || sm_inst_in_transition(s->sm))
    return;
  cmnos_timer_disarm(&s->sp_timer);
  cmnos_timer_done(&s->sp_timer);
  if (wlan_twt_module* m = mod()) _pool_free(m->session_pool, s);
}

// The sessions of a context, copied: a delivery may unlink any of them.
uint32_t snapshot(wlan_sta_twt_ctx* c, sess** out) {
  uint32_t n = 0;
  for (sess* s = c->sessions; s && n < WLAN_TWT_SESSION_NODES; s = s->next) out[n++] = s;
  return n;
}

// ---- the states ----

int ev_1_to_5(sess* s, uint16_t ev) {
  if (ev == WLAN_TWT_EV_TEARDOWN) {
    go_with(s, WLAN_TWT_S_TEARDOWN, WLAN_TWT_EV_SEND_TEARDOWN, 0, nullptr);
    return 1;
  }
  if (ev == WLAN_TWT_EV_AP_TEARDOWN) {
    go_with(s, WLAN_TWT_S_TEARDOWN, WLAN_TWT_EV_AP_TEARDOWN, 0, nullptr);
    return 1;
  }
  return 0;
}

int st_idle(void* ctx, uint16_t ev, uint16_t len, void* data) {
  auto* s = static_cast<sess*>(ctx);
  if (ev != WLAN_TWT_EV_SETUP || len < sizeof(twt_setup_params) || !data) return 0;
  twt_setup_params sp;
  memcpy(&sp, data, sizeof sp);
  take_params(s, &sp);
  wlan_sta_twt_schedule_next_sp(s, wlan_twt_tsf(s->vdev), 0);
  go(s, WLAN_TWT_S_ACTIVE);
  coupling(s->vdev);
  return 1;
}

int st_active(void* ctx, uint16_t ev, uint16_t len, void* data) {
  auto* s = static_cast<sess*>(ctx);
  switch (ev) {
    case WLAN_TWT_EV_RENEGO_TRAFFIC: go_with(s, WLAN_TWT_S_RENEGO, WLAN_TWT_EV_RENEGO_TRAFFIC, len, data); return 1;
    case WLAN_TWT_EV_RENEGO_HOST: go_with(s, WLAN_TWT_S_RENEGO, WLAN_TWT_EV_SEND_RENEGO, len, data); return 1;
    case WLAN_TWT_EV_NEW_PARAMS:
      if (len >= sizeof(twt_setup_params) && data) {
        twt_setup_params sp;
        memcpy(&sp, data, sizeof sp);
        take_params(s, &sp);
      }
      return 1;
    case WLAN_TWT_EV_SUSPEND: go_with(s, WLAN_TWT_S_SUSPENDING, WLAN_TWT_EV_SEND_SUSPEND, len, data); return 1;
    case WLAN_TWT_EV_AP_SUSPEND: go_with(s, WLAN_TWT_S_SUSPENDING, WLAN_TWT_EV_AP_SUSPEND, 0, nullptr); return 1;
    default: return ev_1_to_5(s, ev);
  }
}

void renego_exit(void* ctx) { static_cast<sess*>(ctx)->state_flags &= (uint16_t)~WLAN_TWT_SS_SETUP_OUT; }

int st_renego(void* ctx, uint16_t ev, uint16_t len, void* data) {
  auto* s = static_cast<sess*>(ctx);
  switch (ev) {
    case WLAN_TWT_EV_RENEGO_TRAFFIC:
    case WLAN_TWT_EV_SEND_RENEGO: {
      wlan_twt_setup_params p{};
      if (ev == WLAN_TWT_EV_RENEGO_TRAFFIC) {
        wlan_twt_param_block b{};
        if (data && len >= sizeof b) memcpy(&b, data, sizeof b);
        p.flow_id = s->flow_id;
        p.setup_cmd = 1;
        p.wake_dur_us = (uint16_t)(b.wake_dur_tu * TU_US > 0xffff ? 0xffff : b.wake_dur_tu * TU_US);
        p.wake_intvl_us = b.wake_intvl_tu * TU_US;
        p.wake_intvl_mantis = b.mantissa;
        p.wake_offset_us = RENEGO_OFFSET_US;
        p.target_wake_time = ~0ull;
        p.flags = (uint8_t)(((s->param_flags & WLAN_TWT_PF_BROADCAST) ? WLAN_TWT_SP_BROADCAST : 0) |
                            ((s->param_flags & WLAN_TWT_PF_TRIGGER) ? WLAN_TWT_SP_TRIGGER : 0) |
                            ((s->param_flags & WLAN_TWT_PF_UNANNOUNCED) ? WLAN_TWT_SP_FLOW_TYPE : 0));
      } else if (data && len >= sizeof p) {
        memcpy(&p, data, sizeof p);
      }
      p.flow_id = s->flow_id;
      if (wlan_sta_twt_send_setup(s->ctx, &p, WLAN_TWT_TX_RENEGO) == 0)
        s->state_flags |= WLAN_TWT_SS_SETUP_OUT;
      else
        go(s, WLAN_TWT_S_ACTIVE);
      return 1;
    }
    case WLAN_TWT_EV_RENEGO_TX_OK: s->state_flags &= (uint16_t)~WLAN_TWT_SS_SETUP_OUT; return 1;
    case WLAN_TWT_EV_RENEGO_TX_FAIL: go(s, WLAN_TWT_S_ACTIVE); return 1;
    case WLAN_TWT_EV_NEW_PARAMS:
      if (len >= sizeof(twt_setup_params) && data) {
        twt_setup_params sp;
        memcpy(&sp, data, sizeof sp);
        take_params(s, &sp);
      }
      go(s, WLAN_TWT_S_ACTIVE);
      return 1;
    case WLAN_TWT_EV_SUSPEND: go_with(s, WLAN_TWT_S_SUSPENDING, WLAN_TWT_EV_SEND_SUSPEND, len, data); return 1;
    case WLAN_TWT_EV_AP_SUSPEND: go_with(s, WLAN_TWT_S_SUSPENDING, WLAN_TWT_EV_AP_SUSPEND, 0, nullptr); return 1;
    default: return ev_1_to_5(s, ev);
  }
}

void suspending_exit(void* ctx) { static_cast<sess*>(ctx)->state_flags &= (uint16_t)~WLAN_TWT_SS_SUSPEND_OUT; }

// The suspend took effect: now, or when the running period ends.
void suspend_acked(sess* s) {
  if (s->state_flags & WLAN_TWT_SS_INSIDE)
    s->state_flags |= WLAN_TWT_SS_SUSPEND_AT_END;
  else
    go(s, WLAN_TWT_S_SUSPENDED);
}

int st_suspending(void* ctx, uint16_t ev, uint16_t len, void* data) {
  auto* s = static_cast<sess*>(ctx);
  switch (ev) {
    case WLAN_TWT_EV_SEND_SUSPEND: {
      uint32_t silent = 0;
      if (data && len >= sizeof silent) memcpy(&silent, data, sizeof silent);
      if (silent) {
        go(s, WLAN_TWT_S_SUSPENDED);
        return 1;
      }
      if (wlan_sta_twt_send_info(s->ctx, s->flow_id, 0, 0) == 0) {
        s->state_flags = (uint16_t)((s->state_flags | WLAN_TWT_SS_SUSPEND_OUT) &
                                    ~(WLAN_TWT_SS_SUSPEND_FAILED | WLAN_TWT_SS_SUSPEND_NOACK));
      } else {
        s->state_flags |= WLAN_TWT_SS_SUSPEND_FAILED;
        complete(s, EV_PAUSE, WLAN_TWT_ST_NO_CTX);
        go(s, WLAN_TWT_S_ACTIVE);
      }
      return 1;
    }
    case WLAN_TWT_EV_SUSPEND_TX_OK:
      s->state_flags &= (uint16_t)~WLAN_TWT_SS_SUSPEND_NOACK;
      suspend_acked(s);
      return 1;
    case WLAN_TWT_EV_AP_SUSPEND: suspend_acked(s); return 1;
    case WLAN_TWT_EV_SUSPEND_TX_FAIL:
      s->state_flags |= WLAN_TWT_SS_SUSPEND_NOACK;
      complete(s, EV_PAUSE, WLAN_TWT_ST_NO_RESOURCE);
      go(s, WLAN_TWT_S_ACTIVE);
      return 1;
    default: return ev_1_to_5(s, ev);
  }
}

void suspended_entry(void* ctx) {
  auto* s = static_cast<sess*>(ctx);
  s->state_flags = (uint16_t)((s->state_flags & ~WLAN_TWT_SS_INSIDE) | WLAN_TWT_SS_SUSPENDED);
  cmnos_timer_disarm(&s->sp_timer);
  complete(s, EV_PAUSE, WLAN_TWT_ST_OK);
  coupling(s->vdev);
}

int st_suspended(void* ctx, uint16_t ev, uint16_t len, void* data) {
  auto* s = static_cast<sess*>(ctx);
  switch (ev) {
    case WLAN_TWT_EV_SUSPEND_TX_OK:
    case WLAN_TWT_EV_SUSPEND_TX_FAIL: return 1;
    case WLAN_TWT_EV_RESUME: go_with(s, WLAN_TWT_S_RESUMING, WLAN_TWT_EV_SEND_RESUME, len, data); return 1;
    case WLAN_TWT_EV_AP_NEXT_TWT: go_with(s, WLAN_TWT_S_RESUMING, WLAN_TWT_EV_AP_NEXT_TWT, len, data); return 1;
    default: return ev_1_to_5(s, ev);
  }
}

void retries_clear(void* ctx) { static_cast<sess*>(ctx)->retries = 0; }

int st_resuming(void* ctx, uint16_t ev, uint16_t len, void* data) {
  auto* s = static_cast<sess*>(ctx);
  wlan_twt_next_twt nt{};
  if (data && len >= sizeof nt) memcpy(&nt, data, sizeof nt);
  switch (ev) {
    case WLAN_TWT_EV_RESUME:
      WLAN_MSG(MSG_LEGACY_MED, "twt: vdev %u flow %u resume while resuming", s->vdev->id, s->flow_id);
      return 1;
    case WLAN_TWT_EV_SEND_RESUME:
      if (wlan_sta_twt_send_info(s->ctx, s->flow_id, nt.size, nt.next_twt) == 0) {
        s->state_flags |= WLAN_TWT_SS_RESUME_OUT;
      } else {
        complete(s, EV_RESUME, WLAN_TWT_ST_NO_RESOURCE);
        go(s, WLAN_TWT_S_SUSPENDED);
      }
      return 1;
    case WLAN_TWT_EV_RESUME_TX_OK:
    case WLAN_TWT_EV_AP_NEXT_TWT:
      s->state_flags &= (uint16_t)~WLAN_TWT_SS_RESUME_OUT;
      s->next_start = nt.next_twt;
      s->rebase = -1;
      wlan_sta_twt_schedule_next_sp(s, wlan_twt_tsf(s->vdev), 0);
      s->state_flags &= (uint16_t)~WLAN_TWT_SS_SUSPENDED;
      complete(s, EV_RESUME, WLAN_TWT_ST_OK);
      go(s, WLAN_TWT_S_ACTIVE);
      coupling(s->vdev);
      return 1;
    case WLAN_TWT_EV_RESUME_TX_FAIL:
      s->state_flags &= (uint16_t)~WLAN_TWT_SS_RESUME_OUT;
      if (host(s)) {
        complete(s, EV_RESUME, WLAN_TWT_ST_NO_ACK);
        go(s, WLAN_TWT_S_SUSPENDED);
      } else if (s->retries < WLAN_TWT_RETRIES) {
        ++s->retries;
        sm_dispatch(machine(), &s->sm, s, WLAN_TWT_EV_SEND_RESUME, sizeof nt, &nt);
      } else {
        go(s, WLAN_TWT_S_SUSPENDED);
      }
      return 1;
    default: return ev_1_to_5(s, ev);
  }
}

void teardown_exit(void* ctx) { static_cast<sess*>(ctx)->state_flags &= (uint16_t)~WLAN_TWT_SS_TEARDOWN_OUT; }

int st_teardown(void* ctx, uint16_t ev, uint16_t, void*) {
  auto* s = static_cast<sess*>(ctx);
  switch (ev) {
    case WLAN_TWT_EV_SEND_TEARDOWN:
      if (wlan_sta_twt_send_teardown(s->ctx, s->flow_id) == 0) {
        s->state_flags |= WLAN_TWT_SS_TEARDOWN_OUT;
      } else {
        complete(s, EV_DEL, WLAN_TWT_ST_NO_CTX);
        go(s, WLAN_TWT_S_ACTIVE);
      }
      return 1;
    case WLAN_TWT_EV_TEARDOWN_TX_OK:
    case WLAN_TWT_EV_AP_TEARDOWN:
      s->state_flags &= (uint16_t)~WLAN_TWT_SS_TEARDOWN_OUT;
      if (s->state_flags & WLAN_TWT_SS_INSIDE)
        s->state_flags |= WLAN_TWT_SS_TEARDOWN_AT_END;
      else
        go(s, WLAN_TWT_S_DELETED);
      return 1;
    case WLAN_TWT_EV_TEARDOWN_TX_FAIL:
      s->state_flags &= (uint16_t)~WLAN_TWT_SS_TEARDOWN_OUT;
      if (host(s)) {
        complete(s, EV_DEL, WLAN_TWT_ST_NO_RESOURCE);
      } else if (s->retries < WLAN_TWT_RETRIES) {
        ++s->retries;
        sm_dispatch(machine(), &s->sm, s, WLAN_TWT_EV_SEND_TEARDOWN, 0, nullptr);
      } else {
        go(s, WLAN_TWT_S_ACTIVE);
      }
      return 1;
    default: return 0;
  }
}

// Unlinks the session and lowers the counts; its node is reaped later.
void unlink(sess* s) {
  wlan_sta_twt_ctx* c = ctx_of(s);
  for (sess** pp = &c->sessions; *pp; pp = &(*pp)->next)
    if (*pp == s) {
      *pp = s->next;
      break;
    }
  s->next = nullptr;
  wlan_twt_mac* m = wlan_twt_mac_of(s->vdev);
  if (!c->session_count || !m || !m->agreements) {
    WLAN_MSG(MSG_LEGACY_ERROR, "Error in twt session free vdev session num = %d mac session num = %d ",
             c->session_count, m ? m->agreements : 0u);
    return;
  }
  --c->session_count;
  --m->agreements;
}

void deleted_entry(void* ctx) {
  auto* s = static_cast<sess*>(ctx);
  cmnos_timer_disarm(&s->sp_timer);
  if (s->state_flags & WLAN_TWT_SS_INSIDE) vote(s, WLAN_PM_ALLOW_SLEEP);
  s->state_flags &= (uint16_t)~WLAN_TWT_SS_INSIDE;
  if (host(s) && !(s->param_flags & WLAN_TWT_PF_AP_INITIATED)) {
    const uint32_t dialog = wlan_twt_dialog_of_flow(s->ctx, s->flow_id);
    wlan_twt_dialog_complete(EV_DEL, s->vdev->id, dialog, WLAN_TWT_ST_OK);
    if (wlan_twt_map_pair* p = wlan_twt_dialog_find(s->ctx, dialog)) *p = {WLAN_TWT_DIALOG_FREE, WLAN_TWT_DIALOG_FREE};
  }
  unlink(s);
  coupling(s->vdev);
}

int st_deleted(void*, uint16_t, uint16_t, void*) { return 0; }

constexpr sm_state_row kRows[WLAN_TWT_S_COUNT] = {
    {WLAN_TWT_S_IDLE, nullptr, nullptr, st_idle},
    {WLAN_TWT_S_ACTIVE, nullptr, nullptr, st_active},
    {WLAN_TWT_S_RENEGO, nullptr, renego_exit, st_renego},
    {WLAN_TWT_S_SUSPENDING, nullptr, suspending_exit, st_suspending},
    {WLAN_TWT_S_SUSPENDED, suspended_entry, nullptr, st_suspended},
    {WLAN_TWT_S_RESUMING, retries_clear, retries_clear, st_resuming},
    {WLAN_TWT_S_TEARDOWN, retries_clear, teardown_exit, st_teardown},
    {WLAN_TWT_S_DELETED, deleted_entry, nullptr, st_deleted},
};
constexpr sm_desc kDesc = {WLAN_TWT_S_IDLE, WLAN_TWT_S_COUNT, kRows};

// ---- service periods ----

void sp_timer_cb(cmnos_timer*, void* arg) {
  auto* s = static_cast<sess*>(arg);
  const uint64_t now = wlan_twt_tsf(s->vdev);
  if (s->state_flags & WLAN_TWT_SS_INSIDE) {
    // The period ends.
    vote(s, WLAN_PM_ALLOW_SLEEP);
    wlan_sta_twt_schedule_next_sp(s, now, 0);
    reap(s);
    return;
  }
  if (s->next_start > now + SP_NEAR_US) {
    // The wake-up lead: the radio stays awake until the period begins.
    vote(s, WLAN_PM_HOLD_AWAKE);
    arm_sp(s, s->next_start - now);
    return;
  }
  s->state_flags |= WLAN_TWT_SS_INSIDE;
  vote(s, WLAN_PM_HOLD_AWAKE);
  const uint64_t end = s->next_start + s->wake_dur_us;
  arm_sp(s, end > now ? end - now : 0);
  coupling(s->vdev);
}

}  // namespace

// ---- machine and sessions ----

bool wlan_sta_twt_sessions_init(wlan_twt_module* m) {
  if (!m) return false;
  m->session_pool = pool_init_proxy_base_no_assert(sizeof(sess), WLAN_TWT_SESSION_NODES, 0);
  if (!m->session_pool) return false;
  m->sm = sm_shared_create_by_arena_no_assert(WLAN_TWT_SM_DEFERRED, WLAN_TWT_EV_PAYLOAD, WLAN_TWT_SM_ID, &kDesc,
                                              nullptr, nullptr);
  return m->sm != nullptr;
}

wlan_sta_twt_session* wlan_sta_twt_session_find(wlan_sta_twt_ctx* c, uint32_t flow) {
  if (!c) return nullptr;
  for (sess* s = c->sessions; s; s = s->next)
    if (s->flow_id == flow) return s;
  return nullptr;
}

wlan_sta_twt_session* wlan_sta_twt_session_create(wlan_sta_twt_ctx* c, uint32_t flow) {
  wlan_twt_module* m = mod();
  if (!c || !m || !m->sm) return nullptr;
  auto* s = static_cast<sess*>(_pool_alloc(m->session_pool));
  if (!s) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: vdev %u no session left for flow %u", c->vdev->id, flow);
    return nullptr;
  }
  memset(s, 0, sizeof *s);
  s->vdev = c->vdev;
  s->ctx = c;
  s->flow_id = (uint8_t)(flow & 7);
  s->next = c->sessions;
  c->sessions = s;
  ++c->session_count;
  if (wlan_twt_mac* mr = wlan_twt_mac_of(c->vdev)) ++mr->agreements;
  sm_instance_init(m->sm, &s->sm);
  cmnos_timer_setfn(&s->sp_timer, sp_timer_cb, s);
  return s;
}

void wlan_sta_twt_session_dispatch(wlan_sta_twt_session* s, uint16_t ev, uint16_t len, void* data) {
  sm_shared* sm = machine();
  if (!s || !sm) return;
  if (len > WLAN_TWT_EV_PAYLOAD) len = WLAN_TWT_EV_PAYLOAD;
  sm_dispatch(sm, &s->sm, s, ev, len, data);
  reap(s);
}

uint8_t wlan_sta_twt_session_state(const wlan_sta_twt_session* s) { return s ? cur(s) : (uint8_t)WLAN_TWT_S_DELETED; }

void wlan_sta_twt_delete_all_sessions(wlan_sta_twt_ctx* c) {
  if (!c) return;
  wlan_twt_module* m = mod();
  while (sess* s = c->sessions) {
    c->sessions = s->next;
    if (s->state_flags & WLAN_TWT_SS_INSIDE) vote(s, WLAN_PM_ALLOW_SLEEP);
    cmnos_timer_disarm(&s->sp_timer);
    cmnos_timer_done(&s->sp_timer);
    if (wlan_twt_mac* mr = wlan_twt_mac_of(c->vdev))
      if (mr->agreements) --mr->agreements;
    if (m) _pool_free(m->session_pool, s);
  }
  c->session_count = 0;
}

void wlan_sta_twt_schedule_next_sp(wlan_sta_twt_session* s, uint64_t now, uint32_t ended_early) {
  if (!s) return;
  // The first start not before now.
  if (s->wake_intvl_us && s->next_start < now) {
    const uint64_t n = (now - s->next_start + s->wake_intvl_us - 1) / s->wake_intvl_us;
    s->next_start += n * s->wake_intvl_us;
  }
  uint32_t lead = wal_pm_get_mac_wakeup_latency(0);
  if (s->ctx->flags & WLAN_TWT_F_LATENCY) lead = lead > LATENCY_LEAD_CUT_US ? lead - LATENCY_LEAD_CUT_US : 0;
  const uint64_t ahead = s->next_start > now ? s->next_start - now : 0;
  const uint64_t delay = ahead > lead ? ahead - lead : 0;
  s->state_flags = (uint16_t)((s->state_flags & ~(WLAN_TWT_SS_INSIDE | WLAN_TWT_SS_ENDED_EARLY)) |
                              (ended_early ? WLAN_TWT_SS_ENDED_EARLY : 0));
  arm_sp(s, delay);
  coupling(s->vdev);
  if (s->state_flags & WLAN_TWT_SS_TEARDOWN_AT_END) {
    go(s, WLAN_TWT_S_DELETED);
  } else if (s->state_flags & WLAN_TWT_SS_SUSPEND_AT_END) {
    s->state_flags &= (uint16_t)~WLAN_TWT_SS_SUSPEND_AT_END;
    go(s, WLAN_TWT_S_SUSPENDED);
  }
}

// ---- suspend and resume of every session of a vdev ----

void wlan_sta_twt_suspend_twt(wlan_vdev* v, uint32_t reason, uint32_t forced) {
  wlan_sta_twt_ctx* c = wlan_sta_twt_ctx_of(v);
  if (!c || reason > WLAN_TWT_REASON_PAUSE) return;
  if ((c->flags & WLAN_TWT_F_USABLE) != WLAN_TWT_F_USABLE) return;
  if (!forced && (c->flags & WLAN_TWT_F_LATENCY)) return;
  if (!c->sessions) return;
  const uint32_t bit = 1u << reason;
  if (c->suspend_reasons & bit) return;
  c->suspend_reasons |= bit;
  WLAN_MSG(MSG_LEGACY_MED, "twt: vdev %u suspend for reason %u (reasons 0x%x)", v->id, reason, c->suspend_reasons);
  sess* list[WLAN_TWT_SESSION_NODES];
  const uint32_t n = snapshot(c, list);
  bool all = true;
  for (uint32_t i = 0; i < n; ++i) all = all && (list[i]->state_flags & WLAN_TWT_SS_SUSPENDED);
  if (all) return;
  uint32_t silent = reason == WLAN_TWT_REASON_PAUSE ? 1u : 0u;
  for (uint32_t i = 0; i < n; ++i) wlan_sta_twt_session_dispatch(list[i], WLAN_TWT_EV_SUSPEND, sizeof silent, &silent);
}

void wlan_sta_twt_resume_twt(wlan_vdev* v, uint32_t reason) {
  if (reason > WLAN_TWT_REASON_ALL) cmnos_assert("wlan_twt_sta", "wlan_sta_twt_resume_twt", __LINE__);
  wlan_sta_twt_ctx* c = wlan_sta_twt_ctx_of(v);
  if (!c || (c->flags & WLAN_TWT_F_USABLE) != WLAN_TWT_F_USABLE) return;
  const uint32_t bits = reason == WLAN_TWT_REASON_ALL ? 0x7u : 1u << reason;
  const uint32_t had = c->suspend_reasons;
  // A reason that was not set suspended nothing: nothing to resume (a
  // session the host paused stays paused).
  if (!(had & bits)) return;
  c->suspend_reasons &= ~bits;
  if (c->suspend_reasons) return;
  WLAN_MSG(MSG_LEGACY_MED, "twt: vdev %u resume for reason %u", v->id, reason);
  const uint64_t now = wlan_twt_tsf(v);
  sess* list[WLAN_TWT_SESSION_NODES];
  const uint32_t n = snapshot(c, list);
  for (uint32_t i = 0; i < n; ++i) {
    sess* s = list[i];
    wlan_twt_next_twt nt = {0, 3};
    if ((had & (1u << WLAN_TWT_REASON_TRAFFIC)) && s->wake_intvl_us) {
      nt.next_twt = s->next_start;
      if (nt.next_twt <= now) nt.next_twt += ((now - nt.next_twt) / s->wake_intvl_us + 1) * s->wake_intvl_us;
    } else if (c->flags & WLAN_TWT_F_LATENCY) {
      nt.next_twt = now + (uint64_t)wlan_sta_twt_latency_offset_tu(c->latency_index) * TU_US;
    } else {
      nt.next_twt = now + RESUME_OFFSET_US;
    }
    wlan_sta_twt_session_dispatch(s, WLAN_TWT_EV_RESUME, sizeof nt, &nt);
  }
}

void wlan_sta_twt_early_termination(wlan_vdev* v) {
  wlan_sta_twt_ctx* c = wlan_sta_twt_ctx_of(v);
  if (!c) return;
  const uint64_t now = wlan_twt_tsf(v);
  sess* list[WLAN_TWT_SESSION_NODES];
  const uint32_t n = snapshot(c, list);
  for (uint32_t i = 0; i < n; ++i)
    if (list[i]->state_flags & WLAN_TWT_SS_INSIDE) {
      vote(list[i], WLAN_PM_ALLOW_SLEEP);
      wlan_sta_twt_schedule_next_sp(list[i], now, 1);
      reap(list[i]);
    }
}

void wlan_sta_twt_teardown_all(wlan_vdev* v) {
  wlan_sta_twt_ctx* c = wlan_sta_twt_ctx_of(v);
  if (!c) return;
  sess* list[WLAN_TWT_SESSION_NODES];
  const uint32_t n = snapshot(c, list);
  for (uint32_t i = 0; i < n; ++i) wlan_sta_twt_session_dispatch(list[i], WLAN_TWT_EV_TEARDOWN, 0, nullptr);
}

// ---- scans ----

namespace {
bool in(const uint32_t* set, uint32_t n, uint32_t v) {
  for (uint32_t i = 0; i < n; ++i)
    if (set[i] == v) return true;
  return false;
}
}  // namespace

void wlan_sta_twt_scan_evt_handler(wlan_scan_sch_ctxt*, wlan_scan_event* ev, void*, uint32_t) {
  wlan_twt_module* m = mod();
  if (!ev || !m || !m->dev || ev->vdev_id >= m->dev->vdev_count || ev->vdev_id >= WLAN_MAX_VDEVS) return;
  wlan_vdev* v = m->dev->vdevs[ev->vdev_id];
  wlan_sta_twt_ctx* c = v && !wlan_vdev_is_free(v) ? wlan_sta_twt_ctx_of(v) : nullptr;
  if (!c) return;
  if (in(SCAN_SUSPEND_EVENTS, 3, ev->type))
    c->scan_action = WLAN_TWT_SCAN_SUSPEND;
  else if (in(SCAN_RESUME_EVENTS, 3, ev->type))
    c->scan_action = WLAN_TWT_SCAN_RESUME;
  else
    return;
  cmnos_timer_disarm(&c->scan_timer);
  cmnos_timer_arm(&c->scan_timer, 0, 0);
}

void wlan_sta_twt_scan_register(bool on) {
  wlan_twt_module* m = mod();
  if (!m || !m->dev || !m->dev->scan_sch || (m->scan_registered != 0) == on) return;
  const int rc = on ? _wlan_scan_sch_register_event_handler(m->dev->scan_sch, wlan_sta_twt_scan_evt_handler, m)
                    : _wlan_scan_sch_unregister_event_handler(m->dev->scan_sch, wlan_sta_twt_scan_evt_handler, m);
  if (rc != 0) WLAN_MSG(MSG_LEGACY_ERROR, "twt: scan handler (on %u) refused (%d)", on ? 1u : 0u, rc);
  else m->scan_registered = on ? 1 : 0;
}
