// TWT traffic adaptation and its coupling with station power save.
//
// In autonomous mode the station samples the MAC's medium counters over a
// window (the MAC record's statistics period): from the share of busy time
// spent on its own transfers and the share left over it asks the access
// point for an agreement, renegotiates the wake duration by busy level,
// suspends an agreement that carries no traffic and tears agreements down
// when the medium is no longer worth it. Latency mode (switched by station
// power save's kpower request) asks for one short fixed agreement instead.
//
// Whatever the mode, station power save learns whether agreements exist
// (events 22 and 23) and whether a service period runs (24 and 25), and its
// TWT disable reason and the arbiter vote follow the sessions.
//
// All on "WLAN RT"; no locks.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/power/wal/wal_css_sm.h"
#include "wlan/power/wal/wal_powersave_sta.h"
#include "wlan/power/wlan_pm_arbiter.h"
#include "wlan/power/wlan_powersave_sta.h"
#include "wlan/power/wlan_twt.h"

namespace {

constexpr uint32_t TU_US = 1024;
constexpr uint64_t DEFAULT_WINDOW_US = 100000;
constexpr uint32_t AUTO_INTVL_US = 102400, AUTO_MANTISSA = 100, AUTO_OFFSET_US = 20480;
constexpr uint32_t AUTO_DUR_MIN_TU = 10, AUTO_DUR_MAX_TU = 63;
constexpr uint64_t PRESEND_NEAR_US = 30720;
constexpr uint32_t MORE_DATA_ALL = 7;
constexpr uint16_t PS_EV_SESSION = 22, PS_EV_SESSION_END = 23, PS_EV_SP = 24, PS_EV_SP_END = 25;
constexpr uint32_t PS_EV_BUFFERED = 4, PS_EV_QUERY = 26;
constexpr uint32_t PS_DISABLE_TWT = 4;

// Busy levels: threshold (transfer average, %), duty (%), the parameter block.
struct busy_row {
  uint32_t threshold, duty;
  wlan_twt_param_block block;
};
constexpr busy_row kBusy[4] = {
    {0, 0, {0, 0, 0, 0}},
    {20, 20, {20, 100, 0, 100}},
    {40, 40, {40, 100, 0, 100}},
    {60, 60, {30, 50, 0, 50}},
};
// Latency mode: limit, wake duration, interval (also the mantissa), offset (TU).
struct latency_row {
  uint32_t limit, dur_tu, intvl_tu, offset_tu;
};
constexpr latency_row kLatency[5] = {
    {50, 5, 50, 20}, {100, 5, 75, 20}, {140, 5, 100, 30}, {200, 5, 150, 30}, {0xffffffffu, 5, 200, 30},
};

const latency_row* latency_row_of(uint32_t index) {
  for (const latency_row& r : kLatency)
    if (r.limit > index) return &r;
  return nullptr;
}

bool usable(const wlan_sta_twt_ctx* c) { return (c->flags & WLAN_TWT_F_USABLE) == WLAN_TWT_F_USABLE; }
bool host(const wlan_sta_twt_ctx* c) { return (c->flags & WLAN_TWT_F_HOST) != 0; }
void set_flag(wlan_sta_twt_ctx* c, uint16_t bit, bool on) {
  c->flags = (uint16_t)(on ? c->flags | bit : c->flags & ~bit);
}

wal_pdev* wal_pdev_of(const wlan_vdev* v) {
  wlan_twt_module* m = wlan_twt_get_module();
  wlan_dev* d = m ? m->dev : nullptr;
  wlan_pdev* p = d && v->mac_id < WAL_MAX_MACS ? d->pdev[v->mac_id] : nullptr;
  return p ? p->wal : nullptr;
}
void* arbiter_of(const wlan_vdev* v) {
  wlan_twt_module* m = wlan_twt_get_module();
  wlan_dev* d = m ? m->dev : nullptr;
  return d && v->mac_id < WAL_MAX_MACS && d->pdev[v->mac_id] ? d->pdev[v->mac_id]->pm_arbiter : nullptr;
}

void ps_event(wlan_vdev* v, uint16_t ev, uint32_t w0, uint32_t w1 = 0) {
  const uint32_t w[2] = {w0, w1};
  if (wlan_ps_sta_instance* in = wlan_ps_sta_get_instance(v)) wlan_ps_sta_data_event(in, ev, w, 2);
}

void read_counters(wlan_vdev* v, uint32_t* cycle, uint32_t* busy, uint32_t* rx, uint32_t* tx) {
  *cycle = *busy = *rx = *tx = 0;
  if (wal_pdev* p = wal_pdev_of(v)) wal_pdev_get_mib_cycle_counts(p, cycle, busy, rx, tx, nullptr);
}

// Adds the counters since the snapshot to the sums; false for a void sample
// (a counter went backwards).
bool accumulate(wlan_sta_twt_ctx* c) {
  uint32_t cy, bu, rx, tx;
  read_counters(c->vdev, &cy, &bu, &rx, &tx);
  const uint64_t now = cmnos_get_time_us64();
  if (bu < c->cnt_busy || rx < c->cnt_rx || tx < c->cnt_tx) return false;
  const uint64_t transfer = (uint64_t)(rx - c->cnt_rx) + (tx - c->cnt_tx);
  c->busy_sum += bu - c->cnt_busy;
  c->transfer_sum += transfer;
  if (cy >= c->cnt_cycle) {
    const uint64_t dc = cy - c->cnt_cycle;
    c->remainder_sum += (dc > transfer ? dc : transfer) - transfer;
  }
  const uint64_t elapsed = now > c->stats_start_us ? now - c->stats_start_us : 0;
  c->stats_remaining_us = c->stats_remaining_us > elapsed ? c->stats_remaining_us - elapsed : 0;
  c->stats_start_us = now;
  c->cnt_cycle = cy;
  c->cnt_busy = bu;
  c->cnt_rx = rx;
  c->cnt_tx = tx;
  return true;
}

uint32_t share(uint64_t part, uint64_t busy) {
  if (!busy) return 0;
  const uint64_t s = part * 100 / busy;
  return s > 100 ? 100u : (uint32_t)s;
}

void send_latency_setup(wlan_sta_twt_ctx* c) {
  const latency_row* r = latency_row_of(c->latency_index);
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "Error adding VOIP seesion twt voip pram is NULL");
    return;
  }
  wlan_twt_setup_params p{};
  p.setup_cmd = 1;
  p.flags = WLAN_TWT_SP_FLOW_TYPE;
  p.wake_dur_us = (uint16_t)(r->dur_tu * TU_US);
  p.wake_intvl_us = r->intvl_tu * TU_US;
  p.wake_intvl_mantis = (uint16_t)r->intvl_tu;
  p.wake_offset_us = r->offset_tu * TU_US;
  p.target_wake_time = ~0ull;
  (void)wlan_sta_twt_add_dialog(c, WLAN_TWT_DIALOG_FREE, &p);
}

}  // namespace

uint32_t wlan_sta_twt_latency_offset_tu(uint32_t index) {
  const latency_row* r = latency_row_of(index);
  return r ? r->offset_tu : 0;
}

// ---- the statistics window ----

void wlan_sta_twt_stats_start(wlan_vdev* v) {
  wlan_sta_twt_ctx* c = wlan_sta_twt_ctx_of(v);
  if (!c || !usable(c) || c->stats_running) return;
  if (wlan_ps_sta_instance* in = wlan_ps_sta_get_instance(v)) {
    const uint8_t st = wlan_ps_sta_state(in);
    if (st == WLAN_PS_STA_S_PAUSED || st == WLAN_PS_STA_S_DOZE) return;
  }
  c->stats_running = 1;
  c->stats_start_us = cmnos_get_time_us64();
  read_counters(v, &c->cnt_cycle, &c->cnt_busy, &c->cnt_rx, &c->cnt_tx);
  cmnos_timer_disarm(&c->stats_timer);
  cmnos_timer_arm(&c->stats_timer, c->stats_remaining_us, 0);
}

void wlan_sta_twt_stats_stop(wlan_vdev* v) {
  wlan_sta_twt_ctx* c = wlan_sta_twt_ctx_of(v);
  if (!c || !c->stats_running) return;
  (void)accumulate(c);
  c->stats_running = 0;
  cmnos_timer_disarm(&c->stats_timer);
}

void wlan_sta_twt_stats_reset(wlan_vdev* v) {
  wlan_sta_twt_ctx* c = wlan_sta_twt_ctx_of(v);
  if (!c) return;
  c->stats_running = 0;
  cmnos_timer_disarm(&c->stats_timer);
  c->busy_sum = c->transfer_sum = c->remainder_sum = 0;
  wlan_twt_mac* m = wlan_twt_mac_of(v);
  c->stats_remaining_us = m && m->stats_period_ms ? (uint64_t)m->stats_period_ms * 1000 : DEFAULT_WINDOW_US;
}

void wlan_sta_twt_stats_timer_cb(cmnos_timer*, void* arg) {
  auto* c = static_cast<wlan_sta_twt_ctx*>(arg);
  if (!c || !usable(c)) return;
  wlan_vdev* v = c->vdev;
  if (!accumulate(c)) {
    wlan_sta_twt_stats_reset(v);
    wlan_sta_twt_stats_start(v);
    return;
  }
  const uint32_t ts = share(c->transfer_sum, c->busy_sum), rs = share(c->remainder_sum, c->busy_sum);
  c->transfer_avg = (ts + 9 * c->transfer_avg) / 10;
  c->remainder_avg = (rs + 9 * c->remainder_avg) / 10;
  const bool latency = (c->flags & WLAN_TWT_F_LATENCY) != 0;
  if (!(c->flags & WLAN_TWT_F_TRAFFIC_SUSPENDED)) {
    if (c->flags & WLAN_TWT_F_AGREEMENT) {
      if (!latency && c->remainder_avg < c->teardown_threshold) wlan_sta_twt_teardown_all(v);
    } else if (!c->sessions && c->remainder_avg >= c->setup_threshold && usable(c)) {
      wlan_twt_setup_params p{};
      p.setup_cmd = 1;
      p.flags = WLAN_TWT_SP_FLOW_TYPE;
      uint32_t dur = c->transfer_avg < AUTO_DUR_MIN_TU ? AUTO_DUR_MIN_TU : c->transfer_avg;
      if (dur > AUTO_DUR_MAX_TU) dur = AUTO_DUR_MAX_TU;
      p.wake_dur_us = (uint16_t)(dur * TU_US);
      p.wake_intvl_us = AUTO_INTVL_US;
      p.wake_intvl_mantis = AUTO_MANTISSA;
      p.wake_offset_us = AUTO_OFFSET_US;
      p.target_wake_time = ~0ull;
      (void)wlan_sta_twt_add_dialog(c, WLAN_TWT_DIALOG_FREE, &p);
    }
  }
  // The duty of the agreements against the busy level.
  uint32_t duty = 0;
  for (wlan_sta_twt_session* s = c->sessions; s; s = s->next)
    if (!(s->state_flags & WLAN_TWT_SS_SUSPENDED) && s->wake_intvl_us)
      duty += (uint32_t)((uint64_t)s->wake_dur_us * 100 / s->wake_intvl_us);
  if (c->session_count == 1 && !latency) {
    uint32_t row = 0;
    for (uint32_t i = 0; i < 4; ++i)
      if (kBusy[i].threshold <= c->transfer_avg) row = i;
    if (duty && row == 0) {
      wlan_sta_twt_suspend_twt(v, WLAN_TWT_REASON_TRAFFIC, 0);
    } else if (!duty && row) {
      wlan_sta_twt_resume_twt(v, WLAN_TWT_REASON_TRAFFIC);
    } else if (kBusy[row].duty != duty && (c->flags & WLAN_TWT_F_AGREEMENT) &&
               !(c->flags & (WLAN_TWT_F_ALL_SUSPENDED | WLAN_TWT_F_TRAFFIC_SUSPENDED))) {
      wlan_twt_param_block b = kBusy[row].block;
      for (wlan_sta_twt_session* s = c->sessions; s;) {
        wlan_sta_twt_session* next = s->next;
        wlan_sta_twt_session_dispatch(s, WLAN_TWT_EV_RENEGO_TRAFFIC, sizeof b, &b);
        s = next;
      }
    }
  }
  wlan_sta_twt_stats_reset(v);
  wlan_sta_twt_stats_start(v);
}

// ---- latency mode ----

void wlan_sta_twt_set_latency_mode(wlan_vdev* v, uint32_t on, uint32_t index) {
  wlan_sta_twt_ctx* c = wlan_sta_twt_ctx_of(v);
  if (!c) return;
  if (((c->flags & WLAN_TWT_F_LATENCY) != 0) == (on != 0)) return;
  c->latency_index = (uint8_t)(index == 0 ? WLAN_TWT_LATENCY_INDEX_DEFAULT : (index > 0xff ? 0xff : index));
  set_flag(c, WLAN_TWT_F_LATENCY, on != 0);
  WLAN_MSG(MSG_LEGACY_MED, "twt: vdev %u latency mode %u, index %u", v->id, on ? 1u : 0u, c->latency_index);
  if (host(c)) return;
  if (on) {
    if (!usable(c)) return;
    if (!c->sessions) {
      send_latency_setup(c);
    } else {
      c->flags |= WLAN_TWT_F_LATENCY_WAIT;
      wlan_sta_twt_teardown_all(v);
    }
  } else {
    c->flags &= (uint16_t)~WLAN_TWT_F_LATENCY_WAIT;
    wlan_sta_twt_teardown_all(v);
  }
}

void wlan_sta_twt_latency_check(wlan_sta_twt_ctx* c) {
  if (!c || host(c) || !usable(c) || !(c->flags & WLAN_TWT_F_LATENCY) || c->sessions) return;
  c->flags &= (uint16_t)~WLAN_TWT_F_LATENCY_WAIT;
  if (c->flags & WLAN_TWT_F_AUTO_SETUP) return;  // the latency setup is out already
  send_latency_setup(c);
}

// ---- the coupling with station power save ----

void wlan_sta_twt_update_ps_state(wlan_vdev* v) {
  wlan_sta_twt_ctx* c = wlan_sta_twt_ctx_of(v);
  if (!c) return;
  bool all_suspended = true, ap_initiated = false;
  for (wlan_sta_twt_session* s = c->sessions; s; s = s->next) {
    all_suspended = all_suspended && (s->state_flags & WLAN_TWT_SS_SUSPENDED);
    ap_initiated = ap_initiated || (s->param_flags & WLAN_TWT_PF_AP_INITIATED);
  }
  if (!host(c)) {
    set_flag(c, WLAN_TWT_F_AGREEMENT, c->sessions && !ap_initiated);
    set_flag(c, WLAN_TWT_F_TRAFFIC_SUSPENDED, ap_initiated);
  }
  set_flag(c, WLAN_TWT_F_ALL_SUSPENDED, all_suspended);
  // A MAC whose disable waited for its agreements is done with them.
  if (wlan_twt_module* m = wlan_twt_get_module()) {
    bool pending = false;
    for (uint32_t i = 0; i < m->mac_count; ++i) {
      if ((m->mac[i].flags & WLAN_TWT_MAC_DISABLE_PENDING) && !m->mac[i].agreements)
        m->mac[i].flags &= (uint8_t)~WLAN_TWT_MAC_DISABLE_PENDING;
      pending = pending || (m->mac[i].flags & WLAN_TWT_MAC_DISABLE_PENDING);
    }
    if ((m->flags & WLAN_TWT_MOD_DISABLE_WAIT) && !pending) {
      wlan_twt_disable_complete_all();
    }
  }
  const bool latency = (c->flags & WLAN_TWT_F_LATENCY) != 0;
  const bool had = (c->flags & WLAN_TWT_F_COUNT) != 0;
  set_flag(c, WLAN_TWT_F_COUNT, c->sessions != nullptr);
  if (had) {
    ps_event(v, PS_EV_SESSION_END, 0);
    wlan_ps_sta_set_disable_reason(v, PS_DISABLE_TWT, 1);
    if (latency && g_wal_css_ctxt) g_wal_css_ctxt->short_timeout = 0;
  }
  if (c->sessions) {
    const uint32_t byte =
        !(c->flags & WLAN_TWT_F_ALL_SUSPENDED) && (c->flags & (WLAN_TWT_F_HOST | WLAN_TWT_F_TRAFFIC_SUSPENDED)) ? 1u : 0u;
    ps_event(v, PS_EV_SESSION, byte);
    if (byte) wlan_ps_sta_set_disable_reason(v, PS_DISABLE_TWT, 0);
    if (latency && g_wal_css_ctxt) g_wal_css_ctxt->short_timeout = 1;
    if (!all_suspended) {
      wlan_sta_twt_latency_check(c);
      return;
    }
  } else {
    c->suspend_reasons = 0;
  }
  if (void* a = arbiter_of(v))
    if (c->pm_req) wlan_pm_arbiter_request(a, c->pm_req, WLAN_PM_ALLOW_SLEEP);
  wlan_sta_twt_latency_check(c);
}

void wlan_sta_twt_update_sp_state(wlan_vdev* v) {
  wlan_sta_twt_ctx* c = wlan_sta_twt_ctx_of(v);
  if (!c) return;
  wlan_sta_twt_session* inside = nullptr;
  bool ended_early = false, resp_pm = false, frames_out = false;
  for (wlan_sta_twt_session* s = c->sessions; s; s = s->next) {
    resp_pm = resp_pm || (s->param_flags & WLAN_TWT_PF_RESP_PM);
    frames_out = frames_out || (s->state_flags & WLAN_TWT_SS_FRAMES_OUT);
    if (inside) continue;
    if (s->state_flags & WLAN_TWT_SS_ENDED_EARLY) {
      s->state_flags &= (uint16_t)~WLAN_TWT_SS_ENDED_EARLY;
      ended_early = true;
    }
    if (s->state_flags & WLAN_TWT_SS_INSIDE) inside = s;
  }
  const bool was = (c->flags & WLAN_TWT_F_SP) != 0;
  set_flag(c, WLAN_TWT_F_SP, inside != nullptr);
  if (!was && inside) {
    const uint32_t poll = !(inside->param_flags & (WLAN_TWT_PF_UNANNOUNCED | WLAN_TWT_PF_TRIGGER)) ? 1u : 0u;
    ps_event(v, PS_EV_SP, poll);
    wlan_sta_twt_stats_start(v);
  } else if (was && !inside) {
    wlan_sta_twt_stats_stop(v);
    uint32_t reason = 0, detail = 0;
    auto* ap = static_cast<wlan_peer*>(v->bss_peer);
    const wal_ps_sta_record* rec = v->wal ? v->wal->ps_sta : nullptr;
    if (resp_pm || ended_early || (c->flags & (WLAN_TWT_F_HOST | WLAN_TWT_F_TRAFFIC_SUSPENDED))) {
      reason = 0;
    } else if (rec && (rec->reserved[0] & 7u) == MORE_DATA_ALL) {
      reason = 3;
    } else if (ap && ap->wal && wal_peer_tid_sum_queued(ap->wal) != 0 && wal_peer_tid_sum_queued(ap->wal) != ~0u) {
      detail = 2;
      reason = c->latency_level > 1 ? 2 : 1;
    } else if (frames_out) {
      detail = 4;
      reason = 1;
    }
    ps_event(v, PS_EV_SP_END, reason, detail);
  }
}

uint32_t wlan_sta_twt_pre_send_evt_handler(void* peer_ctx, uint32_t pm_bit) {
  if (!peer_ctx) cmnos_assert("wlan_twt_sta_adaptor", "wlan_sta_twt_pre_send_evt_handler", __LINE__);
  wlan_vdev* v = static_cast<wlan_peer*>(peer_ctx)->vdev;
  wlan_sta_twt_ctx* c = wlan_sta_twt_ctx_of(v);
  if (!c) return pm_bit;
  if (c->flags & WLAN_TWT_F_ALL_SUSPENDED) return (c->flags & WLAN_TWT_F_TRAFFIC_SUSPENDED) ? pm_bit + 2 : pm_bit;
  bool resp_pm = false, near = false;
  const uint64_t now = wlan_twt_tsf(v);
  for (wlan_sta_twt_session* s = c->sessions; s; s = s->next) {
    resp_pm = resp_pm || (s->param_flags & WLAN_TWT_PF_RESP_PM);
    near = near || (s->next_start >= now && s->next_start - now < PRESEND_NEAR_US);
  }
  if ((c->flags & (WLAN_TWT_F_SP | WLAN_TWT_F_HOST | WLAN_TWT_F_LATENCY | WLAN_TWT_F_TRAFFIC_SUSPENDED)) || resp_pm ||
      near)
    return pm_bit;
  if (c->latency_level < 2) wlan_sta_twt_resume_twt(v, WLAN_TWT_REASON_TRAFFIC);
  return c->latency_level < 2 ? pm_bit + 2 : pm_bit;
}

uint32_t wlan_sta_twt_ps_query(wlan_vdev* v) {
  wlan_sta_twt_ctx* c = wlan_sta_twt_ctx_of(v);
  if (!c) return PS_EV_BUFFERED;
  if (!(c->flags & WLAN_TWT_F_ALL_SUSPENDED)) return c->latency_level > 1 ? PS_EV_BUFFERED : PS_EV_QUERY;
  return (c->flags & WLAN_TWT_F_TRAFFIC_SUSPENDED) ? PS_EV_QUERY : PS_EV_BUFFERED;
}
