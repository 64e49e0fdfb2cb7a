// Station power save: the per-link engine.
//
// The engine is a 13-row machine (rows 2, 7, 9 and 11 empty). States 0, 1
// and 12 keep the radio awake without power save, 3 announces sleep (a null
// frame with the power-management bit), 5 dozes, 6 fetches buffered frames
// by PS-Poll while staying in power save, 8 announces the wake-up (a null
// frame without the bit), 10 announces sleep for a vdev pause and 4 is the
// paused state. Null frames are checked at their completion: a failure is
// sent again up to parameter 0 times with the bit (16 times without it), and
// a null frame that cannot be sent or keeps failing keeps the station awake.
//
// A vdev pause goes to state 4 through state 10 (or at once from the doze)
// and completes with pause report 0 when the pause's sleep timer or its pause
// timer ends; the resume picks the next state by the resume rules.
#include <algorithm>

#include "buf/wlan_buf.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/core/wal_timer.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_phy_dev_stall.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/offload/offload_api.h"
#include "wlan/power/wal/wal_powersave_sta.h"
#include "wlan/power/wlan_powersave.h"
#include "wal/core/wal_timer.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/power/power_api.h"
#include "wlan/power/wlan_kpower.h"
#include "wlan/power/wlan_powersave_sta.h"
#include "wlan/power/wlan_twt.h"

namespace {

constexpr uint32_t kIdleStay = 200000;           // the resume's idle floor and the low-latency gap
constexpr uint32_t kVoiceFloor = 200000;         // with status bit 27
constexpr uint32_t kKpowerVoiceFloor = 25000;    // while kpower is requested
constexpr uint32_t kHostAwake = 0, kHostSuspended = 1;
constexpr uint64_t kLongSuspendUs = 20000000;    // a suspended host's link awake this long: WAL vdev parameter 48
constexpr uint32_t kWalVdevLongWake = 48;
constexpr uint32_t kTidMgmt = 17;
constexpr uint32_t kLlVoice = 0, kLlFrame = 1;
constexpr uint32_t kBusyWait = 5000;             // frames still queued at the evaluation
constexpr uint32_t kNullRetryClassSleep = 3, kNullRetryClassWake = 5;
constexpr uint32_t kPsPollAc = 3;
constexpr uint32_t kWakeReasonTimer = 2, kWakeReasonPauseEnd = 3, kWakeReasonGoAbsent = 5;
constexpr uint32_t kMonitorSleep = 321, kMonitorWake = 320, kMonitorPaused = 16, kMonitorDoze = 181;
constexpr uint32_t kAcVoiceMask = 1u << 3;
constexpr uint32_t kPeerTxRx = 2;                 // activity kind: the later of transmit and receive
constexpr int kPauseLater = 24;
constexpr uint32_t kFcQosNull = 0x00c8;
constexpr uint32_t kUapsdPayloadWords = 5;        // the U-APSD timer's (empty) payload
constexpr uint16_t kEvTwtSpStart = 24, kEvTwtSpEnd = 25;   // from the station TWT code
// Link policy: trigger-enabled (bits 0-7) and delivery-enabled (8-15) user
// priorities, the trigger access category (16-17).
constexpr uint32_t kLpTriggerMask = 0xff, kLpDeliveryShift = 8, kLpTriggerAcShift = 16;

WLAN_BSS const wlan_ps_sta_dev_ops* g_dev_ops;
WLAN_BSS sm_shared* g_sm;

using in_t = wlan_ps_sta_instance;

uint64_t now_us() { return cmnos_get_time_us64(); }
uint8_t cur(const in_t* in) { return sm_inst_current(in->sm); }
uint8_t prev(const in_t* in) { return sm_inst_previous(in->sm); }
bool has(const in_t* in, uint32_t bit) { return (in->status & bit) != 0; }
bool up_keyed(const in_t* in) {
  return (in->status & (WLAN_PS_STA_ST_UP | WLAN_PS_STA_ST_KEYED)) == (WLAN_PS_STA_ST_UP | WLAN_PS_STA_ST_KEYED);
}
bool requested(const in_t* in) {
  return in->status & (WLAN_PS_STA_ST_ENABLED | WLAN_PS_STA_ST_COEX_PS | WLAN_PS_STA_ST_REQ4 | WLAN_PS_STA_ST_REQ21);
}
bool exception(const in_t* in) {
  return in->status & (WLAN_PS_STA_ST_COEX_PS | WLAN_PS_STA_ST_REQ21 | WLAN_PS_STA_ST_KPOWER_STEP);
}
bool tdls(const in_t* in) { return has(in, WLAN_PS_STA_ST_TDLS); }
uint32_t idle_in_force(const in_t* in) {
  return has(in, WLAN_PS_STA_ST_ALLOWED) ? in->params.ps_idle_time : in->params.idle_time;
}
wal_peer* wal_peer_of(const in_t* in) {
  const wlan_peer* p = static_cast<const wlan_peer*>(in->peer);
  return p ? p->wal : nullptr;
}
bool frames_queued(const in_t* in) {
  wal_peer* p = wal_peer_of(in);
  return p && wal_peer_tid_mask_with_pending(p, 0xffffffffu, 0) != 0;
}
// Microseconds since the peer's last transmit or receive activity (the
// longest possible without a peer or activity).
uint64_t since(uint64_t mark) {
  const uint64_t n = now_us();
  return mark && mark <= n ? n - mark : n;
}
uint64_t idle_us(const in_t* in) {
  wal_peer* p = wal_peer_of(in);
  return since(p ? wal_peer_get_activity_timestamp(p, nullptr, kPeerTxRx) : 0);
}
uint64_t voice_gap_us(const in_t* in) {
  wal_peer* p = wal_peer_of(in);
  return since(p ? wal_peer_get_activity_timestamp_per_ac(p, nullptr, kPeerTxRx, kAcVoiceMask) : 0);
}

// The gap since the peer's last low-latency frame or voice activity.
uint64_t ll_gap_us(const in_t* in) {
  wal_peer* p = wal_peer_of(in);
  if (!p) return UINT64_MAX;
  return std::min(wal_peer_get_activity_timestamp_of_ll_frames(in->vdev->mac_id, nullptr, p, kLlVoice),
                  wal_peer_get_activity_timestamp_of_ll_frames(in->vdev->mac_id, nullptr, p, kLlFrame));
}
// The BSS peer's management TID is blocked by the data path (pause state 5).
bool tid17_held(const in_t* in) {
  const wal_peer_tid* t = wal_peer_get_tid_ctxt(wal_peer_of(in), kTidMgmt);
  return t && wal_tid_pause_state(t) == WAL_PAUSE_ST_BLOCKED;
}

uint32_t null_result(const in_t* in) { return (in->link_policy >> WLAN_PS_STA_LP_NULL_SHIFT) & 3u; }
void set_null_result(in_t* in, uint32_t r) {
  in->link_policy = (in->link_policy & ~(3u << WLAN_PS_STA_LP_NULL_SHIFT)) | (r << WLAN_PS_STA_LP_NULL_SHIFT);
}
uint32_t wake_reason(const in_t* in) { return (in->link_policy >> WLAN_PS_STA_LP_WAKE_SHIFT) & 7u; }
void set_wake_reason(in_t* in, uint32_t r) {
  in->link_policy = (in->link_policy & ~(7u << WLAN_PS_STA_LP_WAKE_SHIFT)) | ((r & 7u) << WLAN_PS_STA_LP_WAKE_SHIFT);
}

void send(in_t* in, uint16_t ev, uint32_t w0 = 0, uint32_t w1 = 0) {
  uint32_t words[2] = {w0, w1};
  if (g_sm) sm_dispatch(g_sm, &in->sm, in, ev, sizeof(words), words);
}
void go(in_t* in, uint8_t state) { sm_transition_to(g_sm, &in->sm, in, state); }

void arm(wal_timer* t, uint32_t us) {
  cmnos_timer_disarm(&t->timer);
  wal_timer_start(t, us, 0);
}
void disarm(wal_timer* t) { cmnos_timer_disarm(&t->timer); }

// ---- pause reports, monitor sets, resume ------------------------------------------------

void pause_report(in_t* in, uint32_t code, uint32_t reason) { wlan_ps_sta_pause_report(in, code, reason); }
void pause_report_send(in_t* in, uint32_t code, uint32_t reason) {
  wlan_ps_sta_pause_record r = {code, reason, 0, 0, 0, 0};
  if (code == 0) {
    r.pause_us = in->pause_us;
    r.null_us = in->pause_null_done > in->pause_start ? (uint32_t)(in->pause_null_done - in->pause_start) : 0;
    r.interruptions = in->interruptions;
  }
  in->last_report = (uint8_t)code;
  WLAN_MSG(MSG_LEGACY_HIGH, "sta ps: vdev %u pause report %u (wake reason %u)", in->vdev->id, code, reason);
  if (in->pause_report) in->pause_report(in, in->vdev, &r);
}
bool in_ps_states(uint8_t s) { return s >= WLAN_PS_STA_S_PAUSED && s <= WLAN_PS_STA_S_FETCH; }

void set_monitor(in_t* in, uint32_t set, uint32_t pm) {
  in->monitor_set = set;
  if (pm) in->status |= WLAN_PS_STA_ST_CONN_PAUSED;
  else in->status &= ~WLAN_PS_STA_ST_CONN_PAUSED;
}
void apply_resume(in_t* in) {
  if (!has(in, WLAN_PS_STA_ST_RESUME)) return;
  in->status &= ~WLAN_PS_STA_ST_RESUME;
  pause_report(in, 1, 0);
}

// ---- null frames ----------------------------------------------------------------------------

void null_done(void* arg, uint32_t status) {
  in_t* in = static_cast<in_t*>(arg);
  if (!in || !in->in_use || !in->null_in_flight) return;
  in->null_in_flight = 0;
  send(in, WLAN_PS_STA_EV_TX_DESC, WLAN_PS_STA_FC_NULL | (in->null_pm ? WLAN_PS_STA_FC_PM : 0u), status);
}
void trigger_done(void* arg, uint32_t status) {
  in_t* in = static_cast<in_t*>(arg);
  if (!in || !in->in_use || !in->trigger_in_flight) return;
  in->trigger_in_flight = 0;
  send(in, WLAN_PS_STA_EV_TX_DESC, kFcQosNull | WLAN_PS_STA_FC_PM, status);
}

void send_null(in_t* in, uint32_t retry_class) {
  const uint32_t pm = has(in, WLAN_PS_STA_ST_CONN_PAUSED) ? 1 : 0;
  in->null_done = {null_done, in};
  in->null_pm = (uint8_t)pm;
  in->null_in_flight = 1;
  if (!tid17_held(in) && g_dev_ops && g_dev_ops->send_null &&
      g_dev_ops->send_null(in->vdev, in->peer, pm, 0, retry_class, &in->null_done) == 0) {
    WLAN_MSG(MSG_LEGACY_LOW, "sta ps: vdev %u null pm %u", in->vdev->id, pm);
    return;
  }
  in->null_in_flight = 0;
  WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: vdev %u could not send a null frame (pm %u)", in->vdev->id, pm);
  set_null_result(in, WLAN_PS_STA_NULL_STAY_AWAKE);
  send(in, WLAN_PS_STA_EV_NULL_RESULT);
}
void send_first_null(in_t* in, uint32_t retry_class) {
  in->null_retry_count = 0;
  send_null(in, retry_class);
}

// A PS-Poll may be sent now: no pause, not unreliable, not blocked by coexistence.
bool pspoll_ok(const in_t* in) {
  return !(in->status & ((uint32_t)WLAN_PS_STA_ST_PAUSING | WLAN_PS_STA_ST_PSPOLL_UNRELIABLE | WLAN_PS_STA_ST_PSPOLL_BLOCKED));
}

// The check of a transmitted frame's completion (payload: frame control, status).
uint32_t null_tx_check(in_t* in, const uint32_t* w) {
  const uint32_t fc = w[0], status = w[1];
  const bool is_data = (fc & 0x0c) == 0x08;
  const bool is_null = is_data && (fc & 0xf0) == 0x40;
  uint32_t r;
  if (status == 0) {
    r = is_data ? WLAN_PS_STA_NULL_DONE : WLAN_PS_STA_NULL_NONE;
  } else if (tid17_held(in)) {
    // The data path holds the management TID: no retry can get through.
    r = WLAN_PS_STA_NULL_STAY_AWAKE;
  } else if (!is_null) {
    r = WLAN_PS_STA_NULL_NONE;
  } else if (!(fc & WLAN_PS_STA_FC_PM)) {
    // Without the bit the frame is tried up to 16 times.
    r = in->null_retry_count < (int8_t)WLAN_PS_STA_NULL_FREE_RETRIES ? WLAN_PS_STA_NULL_AGAIN
                                                                      : WLAN_PS_STA_NULL_STAY_AWAKE;
    if (r == WLAN_PS_STA_NULL_AGAIN) ++in->null_retry_count;
  } else if (in->null_retry_count >= (int8_t)in->params.null_retries) {
    r = WLAN_PS_STA_NULL_STAY_AWAKE;
  } else {
    ++in->null_retry_count;
    r = WLAN_PS_STA_NULL_AGAIN;
  }
  set_null_result(in, r);
  return r;
}
// The result of event 6 (checked now) or 15 (already recorded).
uint32_t check(in_t* in, uint16_t ev, const uint32_t* w) {
  return ev == WLAN_PS_STA_EV_TX_DESC ? null_tx_check(in, w) : null_result(in);
}
// Feeds the peer's null-frame statistics (the kickout of a sleeping host's
// link reads them) with the milliseconds since the statistics mark, and with
// the check's outcome when it has one: 0 a success, 1 and 2 failures.
void null_stats_feed(in_t* in, bool counted, bool success) {
  const uint32_t now = cmnos_get_time_ms();
  if (wal_peer* p = wal_peer_of(in)) {
    if (const uint32_t ms = now - in->null_stats_mark_ms) wal_peer_wow_null_per_stats_update(p, 0, ms, 0);
    if (counted) wal_peer_wow_null_per_stats_update(p, 0, 0, success ? 1 : 0);
  }
  in->null_stats_mark_ms = now;
}
// The check of an announcing state of the link (3 and 8), into the statistics.
uint32_t check_counted(in_t* in, uint16_t ev, const uint32_t* w) {
  const uint32_t r = check(in, ev, w);
  null_stats_feed(in, r != WLAN_PS_STA_NULL_NONE, r == WLAN_PS_STA_NULL_DONE);
  return r;
}

// ---- the resume rules ----------------------------------------------------------------------

void stay_in_ps(in_t* in) {
  if (frames_queued(in)) {
    go(in, WLAN_PS_STA_S_ANNOUNCE_WAKE);
  } else if (has(in, WLAN_PS_STA_ST_ACTIVITY)) {
    go(in, WLAN_PS_STA_S_FETCH);
    send(in, WLAN_PS_STA_EV_BUFFERED);
  } else {
    go(in, (in->host_mode & WLAN_PS_STA_HM_TWT_SP) ? WLAN_PS_STA_S_FETCH : WLAN_PS_STA_S_DOZE);
  }
}

void resume(in_t* in) {
  const uint8_t from = prev(in);
  const uint32_t wr = wake_reason(in);
  const bool from_ps = from == WLAN_PS_STA_S_DOZE || from == WLAN_PS_STA_S_FETCH;
  if (has(in, WLAN_PS_STA_ST_GO_ABSENT)) {
    if (from_ps || (from == WLAN_PS_STA_S_ANNOUNCE_PAUSE && null_result(in) == WLAN_PS_STA_NULL_DONE))
      go(in, WLAN_PS_STA_S_DOZE);
    else
      go(in, up_keyed(in) && requested(in) ? WLAN_PS_STA_S_ACTIVE : WLAN_PS_STA_S_AWAKE);
    return;
  }
  if (wr != 0 && wr != kWakeReasonPauseEnd) {
    if (from_ps) return stay_in_ps(in);
    if (has(in, WLAN_PS_STA_ST_KEYED) && requested(in))
      go(in, wr == kWakeReasonGoAbsent ? WLAN_PS_STA_S_ACTIVE : WLAN_PS_STA_S_ANNOUNCE_WAKE);
    else
      go(in, wr == kWakeReasonGoAbsent ? WLAN_PS_STA_S_AWAKE : WLAN_PS_STA_S_LEAVE);
    return;
  }
  if (!has(in, WLAN_PS_STA_ST_KEYED) || !requested(in)) return go(in, WLAN_PS_STA_S_LEAVE);
  if (tdls(in)) return go(in, WLAN_PS_STA_S_ANNOUNCE_WAKE);
  const uint64_t idle = idle_us(in);
  const wlan_vdev* v = in->vdev;
  const bool one_home = !v->dev || v->dev->pdev[v->mac_id] == nullptr || v->dev->pdev[v->mac_id]->up_vdevs <= 1;
  const uint32_t limit = one_home ? in->params.scc_idle_limit : in->params.mcc_idle_limit;
  const bool stay = idle >= kIdleStay &&
                    ((one_home && !(in->link_policy & (1u << 25))) || idle_in_force(in) == 0 ||
                     (limit && idle >= limit && !frames_queued(in)));
  if (stay || (in->status & (WLAN_PS_STA_ST_COEX_PS | WLAN_PS_STA_ST_REQ21))) return stay_in_ps(in);
  go(in, WLAN_PS_STA_S_ANNOUNCE_WAKE);
}

// ---- states ----------------------------------------------------------------------------------

void s0_entry(void* c) {
  in_t* in = static_cast<in_t*>(c);
  if (in->peer) set_monitor(in, 0, 0);
  disarm(&in->pause_timer);
  apply_resume(in);
  in->status &= ~WLAN_PS_STA_ST_ACTIVITY;
  wlan_ps_sta_update_arbiter_vote(in);
}
int s0_event(void* c, uint16_t ev, uint16_t, void*) {
  in_t* in = static_cast<in_t*>(c);
  switch (ev) {
    case WLAN_PS_STA_EV_START:
      go(in, idle_in_force(in) ? WLAN_PS_STA_S_ACTIVE : WLAN_PS_STA_S_ANNOUNCE_SLEEP);
      return 1;
    case WLAN_PS_STA_EV_STOP: return 1;
    case WLAN_PS_STA_EV_PAUSE: go(in, WLAN_PS_STA_S_ANNOUNCE_PAUSE); return 1;
    default: return 0;
  }
}

void s1_entry(void* c) {
  in_t* in = static_cast<in_t*>(c);
  wlan_kpower_history_open(in);
  in->deferral_count = 0;
  set_monitor(in, 0, 0);
  apply_resume(in);
  in->status &= ~WLAN_PS_STA_ST_ACTIVITY;
  if (has(in, WLAN_PS_STA_ST_ALLOWED)) wlan_kpower_chan_load_start(in->vdev);
  in->awake_enter = now_us();
  if (prev(in) == WLAN_PS_STA_S_AWAKE) in->wake_up = in->awake_enter;
  if (!(in->host_mode & WLAN_PS_STA_HM_TWT_SESSION)) wlan_sta_twt_stats_start(in->vdev);
  in->host_mode &= ~WLAN_PS_STA_HM_FETCH_WAIT;
  wlan_ps_sta_evaluate(in);
}
void s1_exit(void* c) {
  in_t* in = static_cast<in_t*>(c);
  disarm(&in->eval_timer);
  in->awake_exit = now_us();
  if (!(in->host_mode & WLAN_PS_STA_HM_TWT_SESSION)) wlan_sta_twt_stats_stop(in->vdev);
  wlan_kpower_history_close(in);
  in->status &= ~WLAN_PS_STA_ST_FETCH_WAKE;
  in->host_mode &= ~WLAN_PS_STA_HM_STAY_AWAKE;
}
// The link woke for the data wait: the first idle timeout is back in force.
void data_wait_over(in_t* in) {
  in->status &= ~WLAN_PS_STA_ST_DATA_WAIT_WOKE;
  wlan_kpower_set_idle_time(in->vdev, 0);
}
int s1_event(void* c, uint16_t ev, uint16_t, void* data) {
  in_t* in = static_cast<in_t*>(c);
  const uint32_t* w = static_cast<const uint32_t*>(data);
  switch (ev) {
    case WLAN_PS_STA_EV_STOP: go(in, WLAN_PS_STA_S_AWAKE); return 1;
    case WLAN_PS_STA_EV_PAUSE:
      if (has(in, WLAN_PS_STA_ST_ALLOWED) && has(in, WLAN_PS_STA_ST_ALLOWED2) && has(in, WLAN_PS_STA_ST_DATA_WAIT_WOKE))
        data_wait_over(in);
      go(in, WLAN_PS_STA_S_ANNOUNCE_PAUSE);
      return 1;
    case WLAN_PS_STA_EV_SLEEP_NOW: go(in, WLAN_PS_STA_S_ANNOUNCE_SLEEP); return 1;
    case 25:
      if (w && w[0] == 0) go(in, WLAN_PS_STA_S_ANNOUNCE_SLEEP);
      return 1;
    default: return 0;
  }
}

// A null frame's result in the announcing states that leave for sleep or wake.
void stay_awake(in_t* in) {
  if (requested(in)) {
    in->host_mode |= WLAN_PS_STA_HM_STAY_AWAKE;
    go(in, WLAN_PS_STA_S_ACTIVE);
  } else {
    go(in, WLAN_PS_STA_S_AWAKE);
  }
}

// The lower MAC's downlink filter of a BSS link (states 3 to 6).
void downlink_filter(in_t* in, uint32_t on) {
  if (!tdls(in) && in->vdev->wal) wal_ps_sta_register_rx_filter(in->vdev->wal, WAL_PS_STA_FILTER_DOWNLINK, on);
}

void s3_entry(void* c) {
  in_t* in = static_cast<in_t*>(c);
  set_monitor(in, kMonitorSleep, 1);
  if (!tdls(in) && in->vdev->wal) wal_ps_sta_set_ps(in->vdev->wal, 1);
  downlink_filter(in, 1);
  if (prev(in) != WLAN_PS_STA_S_ANNOUNCE_PAUSE) send_first_null(in, kNullRetryClassSleep);
}
void s3_exit(void* c) {
  in_t* in = static_cast<in_t*>(c);
  if (!tdls(in) && in->vdev->wal) wal_ps_sta_set_ps(in->vdev->wal, 0);
  downlink_filter(in, 0);
}
int s3_event(void* c, uint16_t ev, uint16_t, void* data) {
  in_t* in = static_cast<in_t*>(c);
  const uint32_t* w = static_cast<const uint32_t*>(data);
  switch (ev) {
    case WLAN_PS_STA_EV_STOP:
      if (!has(in, WLAN_PS_STA_ST_UP)) go(in, WLAN_PS_STA_S_AWAKE);
      else if (!has(in, WLAN_PS_STA_ST_COEX_PS)) go(in, WLAN_PS_STA_S_LEAVE);
      return 1;
    case WLAN_PS_STA_EV_PAUSE: go(in, WLAN_PS_STA_S_ANNOUNCE_PAUSE); return 1;
    case WLAN_PS_STA_EV_TX_DESC:
    case WLAN_PS_STA_EV_NULL_RESULT:
      switch (check_counted(in, ev, w)) {
        case WLAN_PS_STA_NULL_DONE:
          go(in, (in->host_mode & WLAN_PS_STA_HM_TWT_SP) ? WLAN_PS_STA_S_FETCH : WLAN_PS_STA_S_DOZE);
          break;
        case WLAN_PS_STA_NULL_AGAIN: send_null(in, kNullRetryClassSleep); break;
        case WLAN_PS_STA_NULL_STAY_AWAKE: stay_awake(in); break;
        default: break;
      }
      return 1;
    case WLAN_PS_STA_EV_TX_DONE:
      if (in->params.tx_wake && !exception(in)) go(in, WLAN_PS_STA_S_ANNOUNCE_WAKE);
      return 1;
    case WLAN_PS_STA_EV_RX:
      if (!(in->status & (WLAN_PS_STA_ST_COEX_PS | WLAN_PS_STA_ST_REQ21)) && !(in->link_policy & 0xffffu))
        go(in, WLAN_PS_STA_S_ANNOUNCE_WAKE);
      return 1;
    case 25:
      if (w && w[0] == 0) go(in, WLAN_PS_STA_S_DOZE);
      return 1;
    default: return 0;
  }
}

// Pause report 0: the pause took effect.
void paused(in_t* in) {
  disarm(&in->pause_timer);
  in->status &= ~WLAN_PS_STA_ST_SLEEP_TIMER;
  pause_report(in, 0, wake_reason(in));
}

// The lower MAC's record: the link dozes (states 4 and 5).
void wal_doze(in_t* in, uint32_t on) {
  if (!tdls(in) && in->vdev->wal) wal_ps_sta_set_doze(in->vdev->wal, on, now_us() / 1000);
  downlink_filter(in, on);
}

void s4_entry(void* c) {
  in_t* in = static_cast<in_t*>(c);
  const uint8_t from = prev(in);
  set_monitor(in, kMonitorPaused, 1);
  wal_doze(in, 1);
  const bool wr0 = wake_reason(in) == 0;
  if (wr0) in->status |= WLAN_PS_STA_ST_SLEEP_TIMER;
  if (wr0 && in->params.pause_sleep && has(in, WLAN_PS_STA_ST_NO_SLEEP_TIMER))
    in->status &= ~WLAN_PS_STA_ST_SLEEP_TIMER;
  else if (from == WLAN_PS_STA_S_FETCH && wr0)
    arm(&in->sleep_timer, 0);
  else
    arm(&in->sleep_timer, wr0 ? in->params.pause_sleep : 0);
  if (!in_ps_states(from)) pause_report(in, 4, 0);
}
void s4_exit(void* c) {
  in_t* in = static_cast<in_t*>(c);
  wal_doze(in, 0);
  in->status &= ~WLAN_PS_STA_ST_SLEEP_TIMER;
  disarm(&in->pause_timer);
  disarm(&in->sleep_timer);
  if (!in_ps_states(in->sm >> SM_INST_TARGET_SHIFT & 0xff)) pause_report(in, 5, 0);
}
int s4_event(void* c, uint16_t ev, uint16_t, void*) {
  in_t* in = static_cast<in_t*>(c);
  switch (ev) {
    case WLAN_PS_STA_EV_STOP:
      if (!has(in, WLAN_PS_STA_ST_UP)) go(in, WLAN_PS_STA_S_AWAKE);
      return 1;
    case WLAN_PS_STA_EV_RESUME: resume(in); return 1;
    case WLAN_PS_STA_EV_BUFFERED: in->status |= WLAN_PS_STA_ST_ACTIVITY; return 1;
    case WLAN_PS_STA_EV_PAUSE_TIMER:
      set_wake_reason(in, kWakeReasonPauseEnd);
      disarm(&in->sleep_timer);
      paused(in);
      return 1;
    case WLAN_PS_STA_EV_SLEEP_TIMER:
      paused(in);
      return 1;
    default: return 0;
  }
}

void s5_entry(void* c) {
  in_t* in = static_cast<in_t*>(c);
  const uint8_t from = prev(in);
  set_monitor(in, kMonitorDoze, 1);
  wal_doze(in, 1);
  if (from != WLAN_PS_STA_S_PAUSED && from != WLAN_PS_STA_S_FETCH) {
    in->status |= WLAN_PS_STA_ST_SLEEP_TIMER;
    arm(&in->sleep_timer, in->params.sleep_time);
  }
  // kpower: after a data wait the first idle timeout again; else, when the
  // last awake period suggests more traffic, the second one and a short
  // data wait that brings the link back.
  if (has(in, WLAN_PS_STA_ST_ALLOWED2) && !has(in, WLAN_PS_STA_ST_COEX_PS)) {
    if (has(in, WLAN_PS_STA_ST_DATA_WAIT_WOKE)) {
      data_wait_over(in);
    } else if (!(in->host_mode & WLAN_PS_STA_HM_TWT_SESSION) &&
               wlan_kpower_stay_awake(in, in->awake_exit > in->awake_enter ? in->awake_exit - in->awake_enter : 0)) {
      wlan_kpower_set_idle_time(in->vdev, 1);
      wlan_kpower_data_wait_arm(in);
    }
  }
  apply_resume(in);
  in->status &= ~(WLAN_PS_STA_ST_SP_ENDED | WLAN_PS_STA_ST_SP_TRIGGERED | WLAN_PS_STA_ST_SP_OPEN);
  if (from != WLAN_PS_STA_S_FETCH) wlan_ps_sta_uapsd_autotrigger_rearm(in);
  in->status &= ~WLAN_PS_STA_ST_FETCH_WAKE;
  if (!in_ps_states(from)) pause_report(in, 4, 0);
}
void s5_exit(void* c) {
  in_t* in = static_cast<in_t*>(c);
  wal_doze(in, 0);
  in->status &= ~WLAN_PS_STA_ST_SLEEP_TIMER;
  in->host_mode &= ~3u;
  disarm(&in->sleep_timer);
  if ((in->sm >> SM_INST_TARGET_SHIFT & 0xff) != WLAN_PS_STA_S_FETCH) disarm(&in->uapsd_timer);
  if (has(in, WLAN_PS_STA_ST_ALLOWED2)) {
    disarm(&in->pspoll_timer);   // the data wait
    if (!has(in, WLAN_PS_STA_ST_DATA_WAIT_WOKE)) wlan_kpower_set_idle_time(in->vdev, 0);
  }
  in->host_mode &= ~WLAN_PS_STA_HM_FETCH_WAIT;
  pause_report(in, 3, 0);
  if (!in_ps_states(in->sm >> SM_INST_TARGET_SHIFT & 0xff)) pause_report(in, 5, 0);
  in->null_stats_mark_ms = cmnos_get_time_ms();
}
constexpr uint32_t kLongGapsKpower = 5, kLongGapCountMax = (1u << 22) - 1;
// The fetch choice: a PS-Poll while parameter 8 says so, else wake up.
void fetch_choice(in_t* in) {
  constexpr uint32_t kAllUps = 0xff;
  const bool by_polling = (in->status & (WLAN_PS_STA_ST_COEX_PS | WLAN_PS_STA_ST_REQ21)) || in->params.fetch_in_ps == 1;
  if (has(in, WLAN_PS_STA_ST_GO_ABSENT)) {
    // The group owner is away: only noted.
    in->status |= WLAN_PS_STA_ST_ACTIVITY;
  } else if (!has(in, WLAN_PS_STA_ST_PSPOLL_UNRELIABLE) && by_polling) {
    // PS-Polls blocked by coexistence: noted, the fetch waits for the allow.
    if (!has(in, WLAN_PS_STA_ST_PSPOLL_BLOCKED) || (in->link_policy >> kLpDeliveryShift & 0xff) == kAllUps)
      go(in, WLAN_PS_STA_S_FETCH);
    else
      in->status |= WLAN_PS_STA_ST_ACTIVITY;
  } else {
    // A fetch by waking: the awake period that follows is told by it.
    in->status |= WLAN_PS_STA_ST_FETCH_WAKE;
    go(in, WLAN_PS_STA_S_ANNOUNCE_WAKE);
  }
}
int s5_event(void* c, uint16_t ev, uint16_t len, void* data) {
  in_t* in = static_cast<in_t*>(c);
  const uint32_t* w = static_cast<const uint32_t*>(data);
  switch (ev) {
    case WLAN_PS_STA_EV_STOP:
      if (!has(in, WLAN_PS_STA_ST_UP)) go(in, WLAN_PS_STA_S_AWAKE);
      else go(in, requested(in) ? WLAN_PS_STA_S_ANNOUNCE_WAKE : WLAN_PS_STA_S_LEAVE);
      return 1;
    case WLAN_PS_STA_EV_PAUSE:
      set_wake_reason(in, 0);
      go(in, WLAN_PS_STA_S_PAUSED);
      return 1;
    case WLAN_PS_STA_EV_BUFFERED: fetch_choice(in); return 1;
    case WLAN_PS_STA_EV_RX: {
      // The lower MAC copies a frame up while dozing only after a long gap
      // since the doze began: an access point that sends unasked after such
      // gaps five times is taken as kpower capable. Either way the frame
      // says data is buffered.
      const wal_ps_sta_record* r = in->vdev->wal ? in->vdev->wal->ps_sta : nullptr;
      if (!r || !(r->flags & WAL_PS_STA_F_LONG_GAP)) return 1;
      if (in->long_gap_count < kLongGapCountMax) ++in->long_gap_count;
      if (in->long_gap_count >= kLongGapsKpower) wlan_ps_set_ap_kpower_capable(in->vdev, 1);
      send(in, WLAN_PS_STA_EV_BUFFERED);
      return 1;
    }
    case WLAN_PS_STA_EV_TX_DONE:
      if (has(in, WLAN_PS_STA_ST_GO_ABSENT)) in->status |= WLAN_PS_STA_ST_ACTIVITY;
      else go(in, in->params.tx_wake && !exception(in) ? WLAN_PS_STA_S_ANNOUNCE_WAKE : WLAN_PS_STA_S_FETCH);
      return 1;
    case WLAN_PS_STA_EV_SLEEP_TIMER:
      in->status &= ~WLAN_PS_STA_ST_SLEEP_TIMER;
      in->host_mode |= 1u;
      if (in->host_mode & 2u) {
        pause_report(in, 2, 0);
        in->host_mode &= ~3u;
      }
      null_stats_feed(in, false, false);
      return 1;
    case WLAN_PS_STA_EV_COEX_CLEARED:
      go(in, in->params.tx_wake && !exception(in) ? WLAN_PS_STA_S_ANNOUNCE_WAKE : WLAN_PS_STA_S_FETCH);
      return 1;
    case WLAN_PS_STA_EV_PSPOLL_ALLOWED:
    case WLAN_PS_STA_EV_KPOWER_STEP:
      if (pspoll_ok(in)) go(in, WLAN_PS_STA_S_FETCH);
      return 1;
    case WLAN_PS_STA_EV_DATA_WAIT:
      // kpower's data wait ended: awake for the traffic it expects.
      in->status |= WLAN_PS_STA_ST_DATA_WAIT_WOKE;
      go(in, WLAN_PS_STA_S_ANNOUNCE_WAKE);
      return 1;
    case WLAN_PS_STA_EV_UAPSD_TIMER:
      // The auto trigger: fetch by a service period (the event again in 6).
      in->fetch_by_trigger = 1;
      go(in, WLAN_PS_STA_S_FETCH);
      sm_dispatch(g_sm, &in->sm, in, ev, len, data);
      return 1;
    case 24:
      in->host_mode |= WLAN_PS_STA_HM_TWT_SP | (w && (w[0] & 1) ? (uint32_t)WLAN_PS_STA_HM_TWT_POLL : 0u);
      go(in, WLAN_PS_STA_S_FETCH);
      return 1;
    default: return 0;
  }
}

// State 6: one PS-Poll per buffered frame while the budget lasts; a frame
// with more data asks for the next one, the last frame or the response
// time-out ends the fetch.
void pspoll(in_t* in) {
  if (!pspoll_ok(in) || !in->pspoll_budget || !g_dev_ops || !g_dev_ops->send_pspoll || g_dev_ops->send_pspoll(in->vdev, kPsPollAc)) {
    WLAN_MSG(MSG_LEGACY_HIGH, "sta ps: vdev %u no PS-Poll (budget %u): wake up", in->vdev->id, in->pspoll_budget);
    send(in, WLAN_PS_STA_EV_FETCH_DONE, 1);
    return;
  }
  --in->pspoll_budget;
  arm(&in->pspoll_timer, in->params.pspoll_wait);
}
// A TWT service period of the fetch: the lower MAC's record watches for the
// frame that ends it (its end goes to the station TWT code as message 6
// sub-type 14); with host-mode bit 8 the period starts with a PS-Poll.
void twt_pspoll(in_t* in) {
  if (g_dev_ops && g_dev_ops->send_pspoll && g_dev_ops->send_pspoll(in->vdev, kPsPollAc) == 0)
    in->host_mode |= WLAN_PS_STA_HM_TWT_PSPOLL;
  else
    WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: vdev %u no PS-Poll for the TWT service period", in->vdev->id);
}
void twt_sp_begin(in_t* in) {
  if (!tdls(in) && in->vdev->wal) wal_ps_sta_set_twt_sp(in->vdev->wal, 1);
  if (in->host_mode & WLAN_PS_STA_HM_TWT_POLL) twt_pspoll(in);
}
void twt_sp_end(in_t* in) {
  if (!tdls(in) && in->vdev->wal) wal_ps_sta_set_twt_sp(in->vdev->wal, 0);
}
void s6_entry(void* c) {
  in_t* in = static_cast<in_t*>(c);
  set_monitor(in, kMonitorDoze, 1);
  downlink_filter(in, 1);
  if (!(in->host_mode & WLAN_PS_STA_HM_TWT_SP) && !tdls(in) && in->vdev->wal)
    wal_ps_sta_register_rx_filter(in->vdev->wal, WAL_PS_STA_FILTER_DESC, 1);
  in->trigger_attempts = 0;
  in->status &= ~(WLAN_PS_STA_ST_SP_ENDED | WLAN_PS_STA_ST_SP_TRIGGERED | WLAN_PS_STA_ST_SP_OPEN);
  if (!in_ps_states(prev(in))) pause_report(in, 4, 0);
  if (in->host_mode & WLAN_PS_STA_HM_TWT_SP)
    twt_sp_begin(in);
  else if (!in->fetch_by_trigger)
    pspoll(in);
}
void s6_exit(void* c) {
  in_t* in = static_cast<in_t*>(c);
  if (!tdls(in) && in->vdev->wal)
    wal_ps_sta_register_rx_filter(in->vdev->wal, WAL_PS_STA_FILTER_DOWNLINK | WAL_PS_STA_FILTER_DESC, 0);
  disarm(&in->pspoll_timer);
  in->fetch_by_trigger = 0;
  if ((in->sm >> SM_INST_TARGET_SHIFT & 0xff) != WLAN_PS_STA_S_DOZE) disarm(&in->uapsd_timer);
  twt_sp_end(in);
  const uint32_t div = in->params.pspoll_wait ? in->params.pspoll_dividend / in->params.pspoll_wait : 0;
  in->pspoll_budget = (uint8_t)(div > 255 ? 255 : div);
  if (!in_ps_states(in->sm >> SM_INST_TARGET_SHIFT & 0xff)) pause_report(in, 5, 0);
}
void fetch_end(in_t* in, bool woke) {
  in->host_mode |= 2u;
  if (has(in, WLAN_PS_STA_ST_PAUSING)) {
    set_wake_reason(in, 0);
    go(in, WLAN_PS_STA_S_PAUSED);
  } else {
    go(in, woke ? WLAN_PS_STA_S_ANNOUNCE_WAKE : WLAN_PS_STA_S_DOZE);
  }
}
// U-APSD service periods. The trigger opens one; it stays open while the
// access point delivers within parameter 4 of the trigger or of the last
// delivery; a delivery with the end-of-period bit ends it. With more data
// announced the next trigger follows, otherwise the auto trigger is re-armed.
uint32_t delivery_mask(const in_t* in) { return in->link_policy >> kLpDeliveryShift & 0xff; }
bool uapsd_configured(const in_t* in) { return (in->link_policy & kLpTriggerMask) && delivery_mask(in); }
void fetch_next(in_t* in) {
  disarm(&in->uapsd_timer);
  if (has(in, WLAN_PS_STA_ST_PAUSING)) return;
  if (!has(in, WLAN_PS_STA_ST_SP_MORE)) wlan_ps_sta_uapsd_autotrigger_rearm(in);
  else if (!frames_queued(in)) wlan_ps_sta_send_trigger(in);
}
void sp_check(in_t* in) {
  disarm(&in->uapsd_timer);
  const uint64_t n = now_us();
  const uint64_t end = in->trigger_mark + in->params.uapsd_sp_timeout;
  if (uapsd_configured(in) && has(in, WLAN_PS_STA_ST_SP_OPEN) && n < end) {
    arm(&in->uapsd_timer, (uint32_t)(end - n));
    return;
  }
  // Ended without an end-of-period delivery: the end follows the last mark.
  if (!has(in, WLAN_PS_STA_ST_SP_ENDED)) in->sp_end_mark = in->trigger_mark + 1;
  in->status |= WLAN_PS_STA_ST_SP_ENDED;
  in->status &= ~WLAN_PS_STA_ST_SP_OPEN;
  fetch_next(in);
}
// A trigger's completion (payload: frame control, status).
void trigger_completed(in_t* in, uint32_t status) {
  if (status == 0) {
    in->status |= WLAN_PS_STA_ST_SP_TRIGGERED | WLAN_PS_STA_ST_SP_OPEN;
    // A new period: the more data of the last one has been asked for.
    in->status &= ~(WLAN_PS_STA_ST_SP_ENDED | WLAN_PS_STA_ST_SP_MORE);
    in->trigger_attempts = 0;
    in->trigger_mark = now_us();
    arm(&in->uapsd_timer, in->params.uapsd_sp_timeout);
    return;
  }
  if (has(in, WLAN_PS_STA_ST_PAUSING)) return;
  if (in->trigger_attempts < WLAN_PS_STA_TRIGGER_RETRIES) {
    ++in->trigger_attempts;
    WLAN_MSG(MSG_LEGACY_HIGH, "sta ps: vdev %u trigger failed (%u), again", in->vdev->id, status);
    wlan_ps_sta_send_trigger(in);
    return;
  }
  WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: vdev %u trigger failed %u times", in->vdev->id, in->trigger_attempts + 1u);
  in->trigger_attempts = 0;
  wlan_ps_sta_uapsd_autotrigger_rearm(in);
}
// A delivery (payload: frame control, QoS control) during a service period.
void sp_delivery(in_t* in, uint32_t fc, uint32_t qos) {
  const uint32_t up = qos & 7u;
  if (!(delivery_mask(in) >> up & 1u)) return;
  if (qos & WLAN_PS_STA_QOS_EOSP) {
    in->sp_end_mark = now_us();
    in->status |= WLAN_PS_STA_ST_SP_ENDED;
    in->status = fc & WLAN_PS_STA_FC_MORE_DATA ? in->status | WLAN_PS_STA_ST_SP_MORE : in->status & ~WLAN_PS_STA_ST_SP_MORE;
    in->status &= ~WLAN_PS_STA_ST_SP_OPEN;
    sp_check(in);
  } else if (has(in, WLAN_PS_STA_ST_SP_OPEN)) {
    in->trigger_mark = now_us();
    arm(&in->uapsd_timer, in->params.uapsd_sp_timeout);
  }
}
// The fetch by trigger is complete when no trigger is in flight and no
// period is open; then back to the doze (or to the pause).
void trigger_fetch_check(in_t* in) {
  if (!in->fetch_by_trigger || in->trigger_in_flight || has(in, WLAN_PS_STA_ST_SP_OPEN) || frames_queued(in)) return;
  fetch_end(in, false);
}
int s6_trigger_event(in_t* in, uint16_t ev, const uint32_t* w) {
  switch (ev) {
    case WLAN_PS_STA_EV_UAPSD_TIMER: {
      if (has(in, WLAN_PS_STA_ST_PAUSING)) break;
      const bool empty = !w || (w[0] == 0 && w[1] == 0);
      if (!has(in, WLAN_PS_STA_ST_SP_OPEN) && empty && !in->trigger_in_flight) wlan_ps_sta_send_trigger(in);
      else sp_check(in);
      break;
    }
    case WLAN_PS_STA_EV_TX_DESC:
      if (w && (w[0] & 0xff) == kFcQosNull) trigger_completed(in, w[1]);
      break;
    case WLAN_PS_STA_EV_RX:
      if (w) sp_delivery(in, w[0], w[1]);
      break;
    default: return 0;
  }
  trigger_fetch_check(in);
  return 1;
}
int s6_event(void* c, uint16_t ev, uint16_t, void* data) {
  in_t* in = static_cast<in_t*>(c);
  const uint32_t* w = static_cast<const uint32_t*>(data);
  if (in->fetch_by_trigger && s6_trigger_event(in, ev, w)) return 1;
  switch (ev) {
    case WLAN_PS_STA_EV_STOP:
      if (has(in, WLAN_PS_STA_ST_PAUSING)) {
        set_wake_reason(in, 0);
        go(in, WLAN_PS_STA_S_PAUSED);
      } else {
        return s5_event(c, ev, 0, data);
      }
      return 1;
    case WLAN_PS_STA_EV_PAUSE: in->status |= WLAN_PS_STA_ST_PAUSING; return 1;
    case WLAN_PS_STA_EV_RESUME: in->status &= ~WLAN_PS_STA_ST_PAUSING; return 1;
    case WLAN_PS_STA_EV_PAUSE_TIMER:
      if (has(in, WLAN_PS_STA_ST_PAUSING)) {
        set_wake_reason(in, 0);
        go(in, WLAN_PS_STA_S_PAUSED);
      }
      return 1;
    case WLAN_PS_STA_EV_RX:
      // A frame from the access point (payload word 0: frame control).
      if (!w) return 1;
      disarm(&in->pspoll_timer);
      if (w[0] & WLAN_PS_STA_FC_MORE_DATA) {
        in->status |= WLAN_PS_STA_ST_ACTIVITY;
        pspoll(in);
      } else {
        fetch_end(in, false);
      }
      return 1;
    case WLAN_PS_STA_EV_PSPOLL_TIMER: fetch_end(in, false); return 1;
    case WLAN_PS_STA_EV_FETCH_DONE: fetch_end(in, w && w[0]); return 1;
    case WLAN_PS_STA_EV_BUFFERED: return 1;
    case kEvTwtSpStart:
      // A TWT service period within the fetch: its frames come without polls.
      in->status &= ~WLAN_PS_STA_ST_ACTIVITY;
      disarm(&in->pspoll_timer);
      if (!tdls(in) && in->vdev->wal) wal_ps_sta_register_rx_filter(in->vdev->wal, WAL_PS_STA_FILTER_DESC, 0);
      twt_sp_begin(in);
      return 1;
    case kEvTwtSpEnd:
      in->host_mode &= ~WLAN_PS_STA_HM_TWT_PSPOLL;
      twt_sp_end(in);
      if (!tdls(in) && in->vdev->wal) wal_ps_sta_register_rx_filter(in->vdev->wal, WAL_PS_STA_FILTER_DESC, 1);
      if (has(in, WLAN_PS_STA_ST_PAUSING)) return 1;
      // The payload says what follows: 0 the doze, 1 the fetch goes on, else wake up.
      if (!w || w[0] == 0) go(in, WLAN_PS_STA_S_DOZE);
      else if (w[0] != 1) go(in, WLAN_PS_STA_S_ANNOUNCE_WAKE);
      return 1;
    default: return 0;
  }
}

void announce_entry(in_t* in, uint32_t pm) {
  set_monitor(in, tdls(in) ? 68u : kMonitorWake, pm);
}
void s8_entry(void* c) {
  in_t* in = static_cast<in_t*>(c);
  wlan_kpower_history_open(in);
  announce_entry(in, 0);
  if (prev(in) == WLAN_PS_STA_S_DOZE) in->wake_up = now_us();
  if (prev(in) != WLAN_PS_STA_S_LEAVE) send_first_null(in, kNullRetryClassWake);
}
void s8_exit(void* c) {
  in_t* in = static_cast<in_t*>(c);
  if ((in->sm >> SM_INST_TARGET_SHIFT & 0xff) != WLAN_PS_STA_S_ACTIVE) wlan_kpower_history_close(in);
}
int s8_event(void* c, uint16_t ev, uint16_t, void* data) {
  in_t* in = static_cast<in_t*>(c);
  const uint32_t* w = static_cast<const uint32_t*>(data);
  switch (ev) {
    case WLAN_PS_STA_EV_STOP: go(in, has(in, WLAN_PS_STA_ST_UP) ? WLAN_PS_STA_S_LEAVE : WLAN_PS_STA_S_AWAKE); return 1;
    case WLAN_PS_STA_EV_PAUSE: go(in, WLAN_PS_STA_S_ANNOUNCE_PAUSE); return 1;
    case WLAN_PS_STA_EV_TX_DESC:
    case WLAN_PS_STA_EV_NULL_RESULT:
      switch (check_counted(in, ev, w)) {
        case WLAN_PS_STA_NULL_DONE: go(in, WLAN_PS_STA_S_ACTIVE); break;
        case WLAN_PS_STA_NULL_AGAIN: send_null(in, kNullRetryClassWake); break;
        case WLAN_PS_STA_NULL_STAY_AWAKE: stay_awake(in); break;
        default: break;
      }
      return 1;
    case 25:
      if (w && w[0] == 0) go(in, WLAN_PS_STA_S_ANNOUNCE_SLEEP);
      return 1;
    default: return 0;
  }
}

void to_paused(in_t* in, uint32_t reason) {
  set_wake_reason(in, reason);
  go(in, WLAN_PS_STA_S_PAUSED);
}
void s10_entry(void* c) {
  in_t* in = static_cast<in_t*>(c);
  announce_entry(in, 1);
  if (prev(in) != WLAN_PS_STA_S_ANNOUNCE_SLEEP) send_first_null(in, kNullRetryClassWake);
}
int s10_event(void* c, uint16_t ev, uint16_t, void* data) {
  in_t* in = static_cast<in_t*>(c);
  const uint32_t* w = static_cast<const uint32_t*>(data);
  const uint32_t failed = has(in, WLAN_PS_STA_ST_GO_ABSENT) ? kWakeReasonGoAbsent : kWakeReasonTimer;
  switch (ev) {
    case WLAN_PS_STA_EV_STOP:
      if (!has(in, WLAN_PS_STA_ST_UP)) go(in, WLAN_PS_STA_S_AWAKE);
      return 1;
    case WLAN_PS_STA_EV_RESUME:
      if (!(requested(in) && has(in, WLAN_PS_STA_ST_KEYED))) go(in, WLAN_PS_STA_S_LEAVE);
      else go(in, idle_in_force(in) ? WLAN_PS_STA_S_ANNOUNCE_WAKE : WLAN_PS_STA_S_ANNOUNCE_SLEEP);
      return 1;
    case WLAN_PS_STA_EV_TX_DESC:
    case WLAN_PS_STA_EV_NULL_RESULT:
      switch (check(in, ev, w)) {
        case WLAN_PS_STA_NULL_DONE:
          in->pause_null_done = now_us();
          in->interruptions = 0;
          to_paused(in, 0);
          break;
        case WLAN_PS_STA_NULL_STAY_AWAKE: to_paused(in, failed); break;
        case WLAN_PS_STA_NULL_AGAIN: send_null(in, kNullRetryClassWake); break;
        default: break;
      }
      return 1;
    case WLAN_PS_STA_EV_PAUSE_TIMER: to_paused(in, failed); return 1;
    default: return 0;
  }
}

void s12_entry(void* c) {
  in_t* in = static_cast<in_t*>(c);
  announce_entry(in, 0);
  if (prev(in) != WLAN_PS_STA_S_ANNOUNCE_WAKE) send_first_null(in, kNullRetryClassWake);
}
int s12_event(void* c, uint16_t ev, uint16_t, void* data) {
  in_t* in = static_cast<in_t*>(c);
  const uint32_t* w = static_cast<const uint32_t*>(data);
  switch (ev) {
    case WLAN_PS_STA_EV_START: go(in, WLAN_PS_STA_S_ANNOUNCE_WAKE); return 1;
    case WLAN_PS_STA_EV_STOP:
      if (!has(in, WLAN_PS_STA_ST_UP)) go(in, WLAN_PS_STA_S_AWAKE);
      return 1;
    case WLAN_PS_STA_EV_PAUSE: go(in, WLAN_PS_STA_S_ANNOUNCE_PAUSE); return 1;
    case WLAN_PS_STA_EV_TX_DESC:
    case WLAN_PS_STA_EV_NULL_RESULT:
      switch (check(in, ev, w)) {
        case WLAN_PS_STA_NULL_DONE:
        case WLAN_PS_STA_NULL_STAY_AWAKE: go(in, WLAN_PS_STA_S_AWAKE); break;
        case WLAN_PS_STA_NULL_AGAIN: send_null(in, kNullRetryClassWake); break;
        default: break;
      }
      return 1;
    default: return 0;
  }
}

int empty_event(void*, uint16_t, uint16_t, void*) { return 0; }

const sm_state_row kRows[WLAN_PS_STA_S_COUNT] = {
    {0, s0_entry, nullptr, s0_event},      {1, s1_entry, s1_exit, s1_event},
    {2, nullptr, nullptr, empty_event},    {3, s3_entry, s3_exit, s3_event},
    {4, s4_entry, s4_exit, s4_event},      {5, s5_entry, s5_exit, s5_event},
    {6, s6_entry, s6_exit, s6_event},      {7, nullptr, nullptr, empty_event},
    {8, s8_entry, s8_exit, s8_event},      {9, nullptr, nullptr, empty_event},
    {10, s10_entry, nullptr, s10_event},   {11, nullptr, nullptr, empty_event},
    {12, s12_entry, nullptr, s12_event},
};
const sm_desc kDesc = {WLAN_PS_STA_S_AWAKE, WLAN_PS_STA_S_COUNT, kRows};

void trace_ctx(void* ctx, sm_trace_rec* rec) {
  const in_t* in = static_cast<const in_t*>(ctx);
  if (in && in->vdev) rec->vdev_id = in->vdev->id;
}

// ---- timers ------------------------------------------------------------------------------------

in_t* timer_owner(void* arg) {
  in_t* in = static_cast<in_t*>(arg);
  return in && in->in_use ? in : nullptr;
}
void pause_timer_fn(cmnos_timer*, void* arg) {
  if (in_t* in = timer_owner(arg)) send(in, WLAN_PS_STA_EV_PAUSE_TIMER);
}
void sleep_timer_fn(cmnos_timer*, void* arg) {
  if (in_t* in = timer_owner(arg)) send(in, WLAN_PS_STA_EV_SLEEP_TIMER);
}
void uapsd_timer_fn(cmnos_timer*, void* arg) {
  in_t* in = timer_owner(arg);
  if (!in || !g_sm) return;
  uint32_t words[kUapsdPayloadWords] = {};
  sm_dispatch(g_sm, &in->sm, in, WLAN_PS_STA_EV_UAPSD_TIMER, sizeof(words), words);
}
// In a fetch the PS-Poll response time; in the doze kpower's data wait.
void pspoll_timer_fn(cmnos_timer*, void* arg) {
  in_t* in = timer_owner(arg);
  if (!in) return;
  if (cur(in) != WLAN_PS_STA_S_DOZE) send(in, WLAN_PS_STA_EV_PSPOLL_TIMER);
  else send(in, has(in, WLAN_PS_STA_ST_ALLOWED2) ? WLAN_PS_STA_EV_DATA_WAIT : WLAN_PS_STA_EV_KPOWER_STEP);
}
void eval_timer_fn(cmnos_timer*, void* arg) {
  in_t* in = timer_owner(arg);
  if (in && cur(in) == WLAN_PS_STA_S_ACTIVE) wlan_ps_sta_evaluate(in);
}

}  // namespace

// ---- interfaces -----------------------------------------------------------------------------

void wlan_ps_sta_register_dev_ops(const wlan_ps_sta_dev_ops* ops) { g_dev_ops = ops; }

uint32_t wlan_ps_sta_send_null_hook(void*, wal_peer* peer, uint32_t flags, uint32_t ac) {
  const wlan_peer* up = peer ? static_cast<const wlan_peer*>(peer->upper) : nullptr;
  wlan_vdev* v = up ? up->vdev : nullptr;
  void* bss = v ? v->bss_peer : nullptr;
  if (!bss || !g_dev_ops || !g_dev_ops->send_null) {
    WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: null frame for vdev %u: no BSS peer or sender", v ? v->id : 0xffu);
    return WAL_PDEV_SEND_NULL_NONE;
  }
  if (g_dev_ops->send_null(v, bss, 0, flags, ac, nullptr) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: vdev %u null frame (flags 0x%x, ac %u) not sent", v->id, flags, ac);
    return WAL_PDEV_SEND_NULL_NONE;
  }
  return 0;
}

void wlan_ps_sta_uapsd_autotrigger_rearm(wlan_ps_sta_instance* in) {
  if (!in) return;
  // Without a configured interval nothing counts: a timer left from an
  // earlier configuration must not fire.
  if (!has(in, WLAN_PS_STA_ST_AUTOTRIGGER)) {
    disarm(&in->uapsd_timer);
    return;
  }
  wal_peer* p = wal_peer_of(in);
  uint32_t best = 0;
  bool counted = false;
  for (uint32_t ac = 0; ac < WLAN_PS_STA_NUM_AC; ++ac) {
    const wlan_ps_sta_autotrigger& t = in->autotrigger[ac];
    uint32_t ms;
    if (t.suspend_interval && t.delay_interval &&
        since(p ? wal_peer_get_activity_timestamp_per_ac(p, nullptr, kPeerTxRx, 1u << ac) : 0) >
            (uint64_t)t.suspend_interval * 1000u) {
      ms = t.delay_interval;
    } else {
      ms = t.service_interval ? t.service_interval : t.delay_interval;
    }
    if (!ms) continue;
    if (!counted || ms < best) best = ms;
    counted = true;
  }
  if (!counted) {
    disarm(&in->uapsd_timer);
    return;
  }
  uint64_t us = (uint64_t)best * 1000u;
  if (has(in, WLAN_PS_STA_ST_SP_ENDED)) {
    const uint64_t n = now_us();
    const uint64_t gone = n > in->sp_end_mark ? n - in->sp_end_mark : 0;
    us = gone < us ? us - gone : 0;
  }
  arm(&in->uapsd_timer, (uint32_t)us);
}

void wlan_ps_sta_send_trigger(wlan_ps_sta_instance* in) {
  if (!in || in->trigger_in_flight) return;
  const uint32_t ac = in->link_policy >> kLpTriggerAcShift & 3u;
  in->trigger_done = {trigger_done, in};
  in->trigger_in_flight = 1;
  if (g_dev_ops && g_dev_ops->send_null && g_dev_ops->send_null(in->vdev, in->peer, 1, 0, ac, &in->trigger_done) == 0) {
    WLAN_MSG(MSG_LEGACY_LOW, "sta ps: vdev %u trigger on ac %u", in->vdev->id, ac);
    return;
  }
  in->trigger_in_flight = 0;
  WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: vdev %u could not send a trigger", in->vdev->id);
}

sm_shared* wlan_ps_sta_machine_create(void) {
  g_sm = sm_shared_create_by_arena_no_assert(16, 20, WLAN_PS_STA_MACHINE_ID, &kDesc, nullptr, trace_ctx);
  return g_sm;
}

sm_shared* wlan_ps_sta_machine(void) { return g_sm; }

uint8_t wlan_ps_sta_state(const wlan_ps_sta_instance* in) { return in ? sm_inst_current(sm_inst_load(&in->sm)) : 0; }

void wlan_ps_sta_engine_init(wlan_ps_sta_instance* in) {
  if (wlan_ps_sta_machine()) sm_instance_init(g_sm, &in->sm);
  wal_timer_init(&in->pause_timer, pause_timer_fn, in);
  wal_timer_init(&in->eval_timer, eval_timer_fn, in);
  wal_timer_init(&in->sleep_timer, sleep_timer_fn, in);
  wal_timer_init(&in->pspoll_timer, pspoll_timer_fn, in);
  wal_timer_init(&in->uapsd_timer, uapsd_timer_fn, in);
}

void wlan_ps_sta_engine_deinit(wlan_ps_sta_instance* in) {
  disarm(&in->pause_timer);
  disarm(&in->eval_timer);
  disarm(&in->sleep_timer);
  disarm(&in->pspoll_timer);
  disarm(&in->uapsd_timer);
  in->null_in_flight = 0;
  in->trigger_in_flight = 0;
  in->fetch_by_trigger = 0;
}

// ---- what the lower MAC tells the engine --------------------------------------------------

namespace {
constexpr uint32_t kVdevEvBuffered = 0x10;   // the BSS slot's TIM names the station: buffered data
constexpr uint32_t kVdevEvSlot8 = 0x8;
constexpr uint32_t kMonitorBuffered = 1u << 4, kMonitorSlot8 = 1u << 5;

void vdev_event_cb(void*, wal_pdev_event* ev, void* arg) {
  in_t* in = static_cast<in_t*>(arg);
  if (!ev || !in || !in->in_use) return;
  if ((ev->type & kVdevEvBuffered) && (in->monitor_set & kMonitorBuffered)) {
    // With a TWT session the station TWT code says what buffered data means.
    const uint16_t e = (in->host_mode & WLAN_PS_STA_HM_TWT_SESSION) ? (uint16_t)wlan_sta_twt_ps_query(in->vdev)
                                                                    : (uint16_t)WLAN_PS_STA_EV_BUFFERED;
    wlan_ps_sta_data_event(in, e, nullptr, 0);
  }
  if ((ev->type & kVdevEvSlot8) && (in->monitor_set & kMonitorSlot8)) wlan_ps_sta_data_event(in, 5, nullptr, 0);
}

}  // namespace

void wlan_ps_sta_lower_mac_attach(wlan_ps_sta_instance* in) {
  if (!in || in->lower_mac_attached || !in->vdev || !in->vdev->wal) return;
  wal_vdev* wv = in->vdev->wal;
  const uint32_t rc = wal_vdev_register_event_handler(wv, vdev_event_cb, in, kVdevEvBuffered | kVdevEvSlot8);
  if (rc) WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: vdev %u lower-MAC listener refused (%u)", in->vdev->id, rc);
  in->lower_mac_attached = rc ? 0 : 1;
}

void wlan_ps_sta_lower_mac_detach(wlan_ps_sta_instance* in) {
  if (!in || !in->lower_mac_attached || !in->vdev || !in->vdev->wal) return;
  if (in->lower_mac_attached & 1) wal_vdev_unregister_event_handler(in->vdev->wal, vdev_event_cb, in);
  in->lower_mac_attached = 0;
}

// A received frame the lower MAC's filters copied up (message 6): event 8
// with {frame control, QoS control} to the instance of its peer. The peer
// is only compared, never read: it may be gone by now.
void wlan_ps_sta_rx_copy(const void* peer, const uint32_t* record) {
  in_t* in = peer && record ? wlan_ps_sta_find_by_wal_peer(peer) : nullptr;
  if (!in) return;
  uint8_t h[WAL_PS_STA_REC_HDR_BYTES];
  memcpy(h, reinterpret_cast<const uint8_t*>(record) + WAL_PS_STA_REC_HDR, sizeof h);
  const uint32_t fc = (uint32_t)(h[0] | h[1] << 8);
  const bool qos = (fc & 0x8c) == 0x88;
  const uint32_t w[2] = {fc, qos ? (uint32_t)(h[24] | h[25] << 8) : 0u};
  wlan_ps_sta_data_event(in, WLAN_PS_STA_EV_RX, w, 2);
}

void wlan_ps_sta_data_event(wlan_ps_sta_instance* in, uint16_t event, const uint32_t* words, uint32_t count) {
  if (!in || !in->in_use || !g_sm) return;
  uint32_t w[2] = {};
  for (uint32_t i = 0; i < count && i < 2 && words; ++i) w[i] = words[i];
  // The station TWT events: every state applies their host-mode bits.
  switch (event) {
    case 22:
      in->host_mode |= WLAN_PS_STA_HM_TWT_SESSION | ((w[0] & 1) ? (uint32_t)WLAN_PS_STA_HM_TWT_9 : 0u);
      wlan_ps_sta_twt_presend_install(in, true);
      break;
    case 23:
      in->host_mode &= ~(WLAN_PS_STA_HM_TWT_SESSION | WLAN_PS_STA_HM_TWT_SP | WLAN_PS_STA_HM_TWT_9);
      wlan_ps_sta_twt_presend_install(in, false);
      break;
    case 24: in->host_mode |= WLAN_PS_STA_HM_TWT_SP | ((w[0] & 1) ? (uint32_t)WLAN_PS_STA_HM_TWT_POLL : 0u); break;
    case 25: in->host_mode &= ~(WLAN_PS_STA_HM_TWT_SP | WLAN_PS_STA_HM_TWT_POLL); break;
    default: break;
  }
  sm_dispatch(g_sm, &in->sm, in, event, sizeof(w), w);
}

int wlan_ps_sta_vdev_pause(wlan_ps_sta_instance* in, uint32_t duration_us) {
  if (!in || !in->in_use) return -1;
  in->status &= ~WLAN_PS_STA_ST_RESUME;
  if (!has(in, WLAN_PS_STA_ST_UP)) return -1;
  disarm(&in->pause_timer);
  if (duration_us && cur(in) != WLAN_PS_STA_S_PAUSED) arm(&in->pause_timer, duration_us);
  in->pause_us = duration_us;
  in->pause_start = now_us();
  in->pause_null_done = 0;
  in->interruptions = 0;
  send(in, WLAN_PS_STA_EV_PAUSE, duration_us);
  if (wlan_sta_twt_ctx_of(in->vdev)) {
    wlan_sta_twt_stats_stop(in->vdev);
    wlan_sta_twt_suspend_twt(in->vdev, WLAN_TWT_REASON_PAUSE, 0);
  }
  return kPauseLater;
}

int wlan_ps_sta_vdev_unpause(wlan_ps_sta_instance* in) {
  if (!in || !in->in_use) return -1;
  in->status |= WLAN_PS_STA_ST_RESUME;
  if (!has(in, WLAN_PS_STA_ST_UP)) return -1;
  disarm(&in->pause_timer);
  send(in, WLAN_PS_STA_EV_RESUME);
  if (wlan_sta_twt_ctx_of(in->vdev)) wlan_sta_twt_resume_twt(in->vdev, WLAN_TWT_REASON_PAUSE);
  return has(in, WLAN_PS_STA_ST_RESUME) ? kPauseLater : 0;
}

int wlan_ps_sta_set_coex_ps(wlan_ps_sta_instance* in, uint32_t on) {
  if (!in || !in->in_use) return 0;
  const bool was = has(in, WLAN_PS_STA_ST_COEX_PS);
  if (on) in->status |= WLAN_PS_STA_ST_COEX_PS;
  else in->status &= ~WLAN_PS_STA_ST_COEX_PS;
  if (was != (on != 0)) wlan_ps_sta_update_arbiter_vote(in);
  const uint8_t s = cur(in);
  const bool ps = s == WLAN_PS_STA_S_DOZE || s == WLAN_PS_STA_S_FETCH;
  if (on && s == WLAN_PS_STA_S_ACTIVE) send(in, WLAN_PS_STA_EV_SLEEP_NOW);
  else if (!on && ps) send(in, WLAN_PS_STA_EV_COEX_CLEARED);
  return (on && !ps) || (!on && ps) ? kPauseLater : 0;
}

// The evaluation of an awake link (state 1): sleep now, or look again after
// a wait. The idle time in force and the voice floor are set first (kpower's
// busy check may raise the idle time); then, in order: a held TID 17 or no
// free network buffer defer, coexistence power save sleeps at once, a link
// idle long enough in every respect sleeps (unless frames are still queued),
// and otherwise the wait is what is still missing. A sleep right after a
// fetch by waking is revisited: kpower waits a little longer for the frames
// the TIM announced, and a link without power save allowed defers up to
// parameter 27 times before the pdev's power-save report goes to the host.
void wlan_ps_sta_evaluate(wlan_ps_sta_instance* in) {
  if (!in || !in->in_use || !in->vdev) return;
  wlan_vdev* v = in->vdev;
  const bool allowed = has(in, WLAN_PS_STA_ST_ALLOWED);
  const bool allowed2 = allowed && has(in, WLAN_PS_STA_ST_ALLOWED2);
  const uint32_t host = wlan_wow_get_state(v->dev);
  const bool host_awake = host == kHostAwake;
  // 1. The idle time in force and the voice floor.
  uint64_t t = idle_in_force(in), vf = 0;
  if (allowed2) {
    if (has(in, WLAN_PS_STA_ST_KPOWER_REQ)) vf = kKpowerVoiceFloor;
    else if (!has(in, WLAN_PS_STA_ST_DATA_WAIT_WOKE) && host_awake && wlan_kpower_link_busy(in))
      t = std::max<uint64_t>(t, kIdleStay);
  }
  if (has(in, WLAN_PS_STA_ST_HOST_ENABLE2)) vf = kVoiceFloor;
  // 2. The gaps since the last activity, the last voice and low-latency frames.
  uint64_t idle = idle_us(in);
  if ((in->host_mode & WLAN_PS_STA_HM_STAY_AWAKE) && in->awake_enter) idle = std::min(idle, since(in->awake_enter));
  const uint64_t voice = voice_gap_us(in);
  const uint64_t ll = ll_gap_us(in);
  // 3. The first match decides.
  bool sleep = false;
  uint64_t wait = 0;
  if (tid17_held(in)) {
    wait = in->params.tid17_recheck;
  } else if (!wlan_buf_get_available_buf_cnt(v->mac_id < WAL_MAX_MACS ? v->mac_id : 0)) {
    WLAN_MSG(MSG_LEGACY_HIGH, "sta ps: vdev %u no free network buffer, evaluation deferred", v->id);
    wait = kBusyWait;
  } else if (has(in, WLAN_PS_STA_ST_COEX_PS)) {
    sleep = true;
  } else if (ll >= kIdleStay && idle >= t && voice >= vf) {
    if (t && frames_queued(in)) wait = kBusyWait;
    else sleep = true;
  } else {
    wait = idle < t ? t - idle : 0;
    if (voice < vf) wait = std::max<uint64_t>(wait, vf - voice);
    if (ll < kIdleStay) wait = std::max<uint64_t>(wait, kIdleStay - ll);
  }
  // 4. kpower's idle time after a data wait, the load sample, the low RSSI.
  if (allowed) {
    if (has(in, WLAN_PS_STA_ST_DATA_WAIT_WOKE)) {
      if (idle_us(in) < t) {
        wlan_kpower_set_idle_time(v, 0);
        in->status &= ~WLAN_PS_STA_ST_DATA_WAIT_WOKE;
      }
    } else if (!sleep) {
      wlan_kpower_chan_load_close_after(v, kIdleStay - 1);
    }
    if (has(in, WLAN_PS_STA_ST_ALLOWED2) && (in->host_mode & WLAN_PS_STA_HM_AP_KPOWER))
      wlan_ps_sta_check_low_rssi_is_detected(in);
  }
  // 5. A sleep right after a fetch by waking is revisited.
  if (sleep && has(in, WLAN_PS_STA_ST_FETCH_WAKE) && !has(in, WLAN_PS_STA_ST_COEX_PS) &&
      !has(in, WLAN_PS_STA_ST_KPOWER_REQ)) {
    const bool received = wlan_kpower_rx_since_open(in);
    if (allowed2 && host_awake) {
      uint64_t fetch_wait = 0;
      if (!received && idle < kIdleStay &&
          (wlan_kpower_fetch_without_rx(in) > 3 || (in->host_mode & WLAN_PS_STA_HM_AP_KPOWER))) {
        fetch_wait = kIdleStay;
      } else if (!received) {
        const uint32_t ft = wlan_kpower_fetch_timeout(in);
        if (idle < ft) fetch_wait = ft;
      }
      if (fetch_wait) {
        sleep = false;
        wait = fetch_wait - idle;
        in->host_mode |= WLAN_PS_STA_HM_FETCH_WAIT;
        in->fetch_wait = (uint32_t)fetch_wait;
      }
    } else if (!allowed && in->deferral_count < in->params.deferrals && !received &&
               !(in->host_mode & WLAN_PS_STA_HM_PS_REPORTED)) {
      ++in->deferral_count;
      sleep = false;
      wait = t;
    }
  }
  // 6. Deferred as often as allowed: the pdev's power-save report, once.
  if (!allowed && in->deferral_count >= in->params.deferrals && !(in->host_mode & WLAN_PS_STA_HM_PS_REPORTED)) {
    wal_pdev* wp = v->dev && v->mac_id < WAL_MAX_MACS ? v->dev->wal_devs[v->mac_id] : nullptr;
    WLAN_MSG(MSG_LEGACY_HIGH, "sta ps: vdev %u deferred %u times, power-save report", v->id, in->deferral_count);
    if (wp) wal_pdev_ps_block_report(wp);
    in->host_mode |= WLAN_PS_STA_HM_PS_REPORTED;
  }
  // 7. Sleep now, or look again.
  if (sleep) {
    send(in, WLAN_PS_STA_EV_SLEEP_NOW);
    return;
  }
  arm(&in->eval_timer, (uint32_t)std::min<uint64_t>(wait ? wait : 1, UINT32_MAX));
  if (host == kHostSuspended && since(in->wake_up) > kLongSuspendUs && since(in->wow_reset) > kLongSuspendUs &&
      v->wal)
    wal_vdev_set_param(v->wal, kWalVdevLongWake, 1);
}

void wlan_ps_sta_chan_load_notice(wlan_vdev* v, uint32_t) {
  // A sample of the home channel ended: an awake station allowed power save
  // keeps sampling its load (kpower's idle times follow it).
  wlan_ps_sta_instance* in = wlan_ps_sta_get_instance(v);
  if (in && cur(in) == WLAN_PS_STA_S_ACTIVE && has(in, WLAN_PS_STA_ST_ALLOWED)) wlan_kpower_chan_load_start(v);
}

// ---- the pause report, wake-on-WLAN, coexistence and P2P -------------------------------------

void wlan_ps_sta_pause_report(wlan_ps_sta_instance* in, uint32_t code, uint32_t reason) {
  if (!in || !in->vdev) return;
  pause_report_send(in, code, reason);
}

void wlan_ps_sta_wow_reset(void) {
  wlan_ps_sta_instance* in = nullptr;
  while ((in = wlan_ps_sta_next_up(in)) != nullptr) {
    wlan_kpower_reset_accumulators(in);
    in->wow_reset = now_us();
    if (wal_peer* p = wal_peer_of(in)) wal_peer_wow_null_per_stats_update(p, 1, 0, 0);
  }
}

void wlan_ps_sta_pspoll_allow(wlan_ps_sta_instance* in, uint32_t allow) {
  if (!in || !in->in_use) return;
  if (tdls(in)) cmnos_assert("wlan_ps_sta", "wlan_ps_sta_pspoll_allow", __LINE__);
  constexpr uint32_t kWalPeerParamPspollBlock = 48;
  if (wal_peer* p = wal_peer_of(in)) wal_peer_set_param(p, kWalPeerParamPspollBlock, allow ? 0 : 1);
  if (!allow) {
    in->status |= WLAN_PS_STA_ST_PSPOLL_BLOCKED;
    return;
  }
  in->status &= ~WLAN_PS_STA_ST_PSPOLL_BLOCKED;
  const uint8_t s = cur(in);
  if (has(in, WLAN_PS_STA_ST_ACTIVITY) && (s == WLAN_PS_STA_S_DOZE || s == WLAN_PS_STA_S_FETCH))
    send(in, WLAN_PS_STA_EV_PSPOLL_ALLOWED);
}

void wlan_ps_sta_p2p_event(const wlan_ps_sta_p2p_evt* ev, wlan_ps_sta_instance* in) {
  constexpr uint32_t kP2pGoPresent = 1, kP2pGoAbsent = 2, kMonitorP2p = 128;
  constexpr uint16_t kEvGoAbsent = 19, kEvGoPresent = 20;
  if (!ev || !in || !in->in_use) return;
  if (ev->type != kP2pGoAbsent && ev->type != kP2pGoPresent) return;
  const bool absent = ev->type == kP2pGoAbsent;
  in->status = absent ? in->status | WLAN_PS_STA_ST_GO_ABSENT : in->status & ~WLAN_PS_STA_ST_GO_ABSENT;
  if (in->monitor_set >= kMonitorP2p) send(in, absent ? kEvGoAbsent : kEvGoPresent);
}
