// kpower idle times, the low-RSSI mark and the awake history of a station
// link.
//
// The idle time before a link where power save is allowed announces sleep
// follows the load of its home channel: a busier channel keeps the link
// awake longer. While the host sleeps one short table is used; while it is
// awake the table is chosen by the latency the host asked for (the latency
// client's value, parameter 28), and a weak beacon on an access point with
// the second capability takes the row's weak-signal value.
//
// The awake history keeps the link's last awake periods (at most 10, none
// older than 2 s): the peer's byte counters and activity times at the start
// and end of each. From it kpower decides whether the link is busy (the
// evaluation then waits longer), whether kpower suits the link, whether a
// link going to doze should come back after a short data wait, and whether
// its access point is a rogue one: more than one period that woke for a
// fetch and received nothing marks the connection rogue, puts the BSSID on
// the rogue-AP list and tells the host.
#include "wlan/power/wlan_kpower.h"

#include <string.h>

#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/wal_timer.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offload_api.h"
#include "wlan/power/wlan_powersave.h"
#include "wlan/power/wlan_powersave_sta.h"
#include "wlan/power/wlan_twt.h"

namespace {

WLAN_BSS const wlan_kpower_dev_ops* g_kpower_ops;
constexpr uint32_t kHistories = 2;   // one per MAC
WLAN_BSS wlan_kpower_history g_kpower_hist[kHistories];
WLAN_BSS wlan_ps_sta_instance* g_kpower_hist_owner[kHistories];
constexpr wlan_kpower_history kNoHistory = {};
// The instance's history for reading (an empty one when it has none).
const wlan_kpower_history& hist_of(const wlan_ps_sta_instance* in) { return in->kpower ? *in->kpower : kNoHistory; }

constexpr uint32_t WOW_HOST_AWAKE = 0;
constexpr uint32_t HM_LOW_RSSI = 1u << 14;
// The history's configuration.
constexpr uint64_t kRecAgeMs = 2000;           // records older than this are dropped
constexpr uint64_t kLongWakeMs = 20001;        // accumulated long wake that sets WAL vdev parameter 48
constexpr uint32_t kWalVdevLongWake = 48;
constexpr uint64_t kBusyRxFloor = 200000;      // bits per second
constexpr uint64_t kRateBound = 499999;
constexpr uint64_t kBusyAvgAwakeMs = 200;
constexpr uint64_t kSuitTxBound = 199999;
constexpr uint64_t kRecentMs = 500;
constexpr uint64_t kRecentAwakeMs = 1200;
constexpr uint32_t kDataWaitUs = 40000;
constexpr uint32_t kManyRecords = 5, kManyChanges = 3;
constexpr uint32_t kHighLoad5 = 30, kHighLoad24 = 50;  // stay-awake load bounds (percent)
constexpr uint32_t BCN_RSSI_NONE = 128;

// One row: load threshold; 2.4 GHz first and second, 5 GHz first and
// second timeout; the weak-signal value (ms).
struct idle_row {
  uint8_t load;
  uint16_t t24[2], t5[2], weak;
};
struct idle_table {
  const idle_row* rows;
  uint32_t count;
};
constexpr idle_row kAsleep[] = {{15, {15, 0}, {15, 0}, 15}, {30, {15, 0}, {15, 0}, 15}, {45, {20, 0}, {20, 0}, 20},
                                {60, {25, 0}, {25, 0}, 25}, {70, {25, 0}, {25, 0}, 25}, {80, {30, 0}, {30, 0}, 30},
                                {90, {30, 0}, {30, 0}, 30}};
constexpr idle_row kAwake0[] = {{15, {50, 25}, {50, 25}, 150},  {30, {50, 25}, {50, 25}, 150},
                                {45, {50, 25}, {50, 25}, 150},  {60, {50, 25}, {50, 25}, 150},
                                {70, {50, 35}, {50, 35}, 200},  {80, {100, 45}, {100, 45}, 200},
                                {90, {200, 0}, {200, 0}, 200}};
constexpr idle_row kAwake1[] = {{45, {50, 25}, {50, 25}, 150}, {70, {100, 35}, {100, 35}, 200},
                                {100, {200, 0}, {200, 0}, 200}};
constexpr idle_row kAwake2[] = {{70, {100, 35}, {100, 35}, 200}, {100, {200, 0}, {200, 0}, 200}};
constexpr idle_table kAwake[] = {{kAwake0, 7}, {kAwake1, 3}, {kAwake2, 2}};
constexpr uint32_t kAwakeTables = sizeof(kAwake) / sizeof(kAwake[0]);

// The fetch waits: thresholds 40 and 70; (normal, weak signal) per row.
constexpr uint8_t kFetchLoad[] = {40, 70};
constexpr uint16_t kFetchMs[3][2] = {{50, 150}, {100, 200}, {200, 200}};

uint32_t load_of(wlan_vdev* v) {
  const int32_t l = g_kpower_ops && g_kpower_ops->chan_load_avg ? g_kpower_ops->chan_load_avg(v) : -1;
  return l < 0 ? 0 : l > 100 ? 100 : (uint32_t)l;
}
uint32_t rssi_of(wlan_vdev* v) {
  return g_kpower_ops && g_kpower_ops->bcn_rssi ? g_kpower_ops->bcn_rssi(v) : BCN_RSSI_NONE;
}
bool host_awake(const wlan_vdev* v) { return wlan_wow_get_state(v->dev) == WOW_HOST_AWAKE; }
bool weak_signal(const wlan_ps_sta_instance* in) {
  return (in->host_mode & WLAN_PS_STA_HM_AP_CAP2) && (rssi_of(in->vdev) & ~1u) <= WLAN_KPOWER_WEAK_RSSI;
}
// The row: how many of the table's rows but its last have their threshold at or below the load.
uint32_t row_of(const idle_table& t, uint32_t load) {
  uint32_t r = 0;
  for (uint32_t i = 0; i + 1 < t.count; ++i) r += t.rows[i].load <= load;
  return r;
}

uint32_t now_ms() { return (uint32_t)(cmnos_get_time_us64() / 1000); }
uint32_t act(uint64_t t) { return (uint32_t)t; }
uint32_t age(uint32_t now, uint32_t then) { return now - then; }
wal_peer* wal_peer_of(const wlan_ps_sta_instance* in) {
  const wlan_peer* p = static_cast<const wlan_peer*>(in->peer);
  return p ? p->wal : nullptr;
}
bool has(const wlan_ps_sta_instance* in, uint32_t bit) { return (in->status & bit) != 0; }

// What the history says, over its closed records.
struct hist_stats {
  uint32_t n;
  uint64_t tx_rate, rx_rate;   // bits per second over the records' span
  uint64_t span_ms, avg_awake_ms;
  uint32_t tx_changes, rx_changes;
};
hist_stats stats_of(const wlan_kpower_history& h) {
  hist_stats s = {};
  s.n = h.count;
  if (!s.n) return s;
  uint64_t tx = 0, rx = 0, awake = 0;
  for (uint32_t i = 0; i < s.n; ++i) {
    const wlan_kpower_rec& r = h.rec[i];
    tx += r.tx_bytes;
    rx += r.rx_bytes;
    awake += age(r.end_ms, r.start_ms);
    s.tx_changes += r.tx_changed;
    s.rx_changes += r.rx_changed;
  }
  s.span_ms = age(h.rec[s.n - 1].end_ms, h.rec[0].start_ms);
  const uint64_t span = s.span_ms ? s.span_ms : 1;
  s.tx_rate = tx * 8000 / span;
  s.rx_rate = rx * 8000 / span;
  s.avg_awake_ms = awake / s.n;
  return s;
}
bool many_changes(const hist_stats& s) {
  return s.n > kManyRecords && s.tx_changes > kManyChanges && s.rx_changes > kManyChanges;
}

// Long-wake accounting at the close of a record, while the host sleeps.
void long_wake(wlan_ps_sta_instance* in, const wlan_kpower_rec& r) {
  wlan_kpower_history& h = *in->kpower;
  const bool host_asleep = !host_awake(in->vdev);
  if (host_asleep && r.fetched) {
    if (!r.rx_changed) {
      h.wake_acc_ms += age(r.end_ms, r.start_ms);
      if (h.wake_acc_ms >= kLongWakeMs && in->vdev->wal) {
        WLAN_MSG(MSG_LEGACY_HIGH, "kpower: vdev %u awake %u ms for nothing", in->vdev->id, (uint32_t)h.wake_acc_ms);
        wal_vdev_set_param(in->vdev->wal, kWalVdevLongWake, 1);
      }
    }
  } else {
    h.wake_acc_ms = 0;
  }
  h.wake_start_ms = 0;
}

}  // namespace

void wlan_kpower_register_dev_ops(const wlan_kpower_dev_ops* ops) { g_kpower_ops = ops; }

uint32_t wlan_kpower_idle_timeout(wlan_ps_sta_instance* in, uint32_t second) {
  if (!in || !in->vdev || !in->vdev->dev) return 0;
  wlan_vdev* v = in->vdev;
  const uint32_t load = load_of(v), sel = second ? 1 : 0;
  const bool low_band = !v->chan || v->chan->mhz < WLAN_KPOWER_LOW_BAND_MHZ;
  const bool awake = host_awake(v);
  idle_table t = {kAsleep, 7};
  if (awake) {
    uint32_t index = in->params.latency;
    if (index >= kAwakeTables) {
      // The latency manager's levels go to 3; the tables stop at 2.
      WLAN_MSG(MSG_LEGACY_MED, "kpower: vdev %u latency value %u, table %u used", v->id, index, kAwakeTables - 1);
      index = kAwakeTables - 1;
    }
    t = kAwake[index];
  }
  const idle_row& r = t.rows[row_of(t, load)];
  uint32_t ms = low_band ? r.t24[sel] : r.t5[sel];
  if (awake && !sel && weak_signal(in)) ms = r.weak;
  return ms * 1000;
}

uint32_t wlan_kpower_fetch_timeout(wlan_ps_sta_instance* in) {
  if (!in || !in->vdev) return 0;
  const uint32_t load = load_of(in->vdev);
  uint32_t row = 0;
  for (uint8_t th : kFetchLoad) row += th <= load;
  return (uint32_t)kFetchMs[row][weak_signal(in) ? 1 : 0] * 1000;
}

void wlan_kpower_chan_load_start(wlan_vdev* v) {
  if (g_kpower_ops && g_kpower_ops->chan_load_start) g_kpower_ops->chan_load_start(v);
}

void wlan_kpower_chan_load_close_after(wlan_vdev* v, uint32_t us) {
  if (!g_kpower_ops || !g_kpower_ops->chan_load_elapsed || !g_kpower_ops->chan_load_update) return;
  if (g_kpower_ops->chan_load_elapsed(v) > us) g_kpower_ops->chan_load_update(v);
}

void wlan_kpower_set_idle_time(wlan_vdev* v, uint32_t second) {
  wlan_ps_sta_instance* in = wlan_ps_sta_get_instance(v);
  if (!in) return;
  uint32_t t = wlan_kpower_idle_timeout(in, second);
  if (t < WLAN_KPOWER_MIN_IDLE_US && (in->status & WLAN_PS_STA_ST_ALLOWED2)) t = WLAN_KPOWER_MIN_IDLE_US;
  wlan_ps_sta_set_param(in, WLAN_PS_STA_PARAM_PS_IDLE_TIME, t);
}

uint32_t wlan_ps_sta_check_low_rssi_is_detected(wlan_ps_sta_instance* in) {
  if (!in || !in->vdev) return 0;
  if (!g_kpower_ops || !g_kpower_ops->bcn_rssi_dbm) return (in->host_mode & HM_LOW_RSSI) ? 1 : 0;
  // No beacon measured (the MAC's average invalid, or none yet): the mark stays.
  const uint32_t raw = rssi_of(in->vdev);
  if (raw == 0 || raw == BCN_RSSI_NONE) return (in->host_mode & HM_LOW_RSSI) ? 1 : 0;
  const int32_t rssi = g_kpower_ops->bcn_rssi_dbm(in->vdev);
  if (rssi <= WLAN_KPOWER_LOW_RSSI_SET_DBM) in->host_mode |= HM_LOW_RSSI;
  else if (rssi > WLAN_KPOWER_LOW_RSSI_CLEAR_DBM) in->host_mode &= ~HM_LOW_RSSI;
  const uint32_t low = (in->host_mode & HM_LOW_RSSI) ? 1 : 0;
  WLAN_MSG(MSG_LEGACY_MED, "rssi_avg=%0d, low_rssi_is_detected=%d", rssi, low);
  return low;
}

// ---- the awake history ----------------------------------------------------------------

void wlan_kpower_history_attach(wlan_ps_sta_instance* in) {
  if (!in || in->kpower) return;
  for (uint32_t i = 0; i < kHistories; ++i) {
    if (g_kpower_hist_owner[i]) continue;
    g_kpower_hist_owner[i] = in;
    g_kpower_hist[i] = {};
    in->kpower = &g_kpower_hist[i];
    in->host_mode &= ~WLAN_PS_STA_HM_KPOWER_REC;
    return;
  }
  WLAN_MSG(MSG_LEGACY_MED, "kpower: vdev %u keeps no awake history (all %u taken)", in->vdev ? in->vdev->id : 0xff,
           kHistories);
}

void wlan_kpower_history_reset_all(void) {
  memset(g_kpower_hist, 0, sizeof g_kpower_hist);
  memset(g_kpower_hist_owner, 0, sizeof g_kpower_hist_owner);
}

void wlan_kpower_history_detach(wlan_ps_sta_instance* in) {
  if (!in || !in->kpower) return;
  for (uint32_t i = 0; i < kHistories; ++i)
    if (g_kpower_hist_owner[i] == in) g_kpower_hist_owner[i] = nullptr;
  in->kpower = nullptr;
  in->host_mode &= ~WLAN_PS_STA_HM_KPOWER_REC;
}

void wlan_kpower_history_open(wlan_ps_sta_instance* in) {
  if (!in || !in->vdev || !in->kpower || (in->host_mode & WLAN_PS_STA_HM_KPOWER_REC)) return;
  wlan_kpower_history& h = *in->kpower;
  const uint32_t now = now_ms();
  // Drop the records that ended too long ago, then keep the 9 newest.
  uint32_t first = 0;
  while (first < h.count && age(now, h.rec[first].end_ms) > kRecAgeMs) ++first;
  if (h.count - first > WLAN_KPOWER_HISTORY - 1) first = h.count - (WLAN_KPOWER_HISTORY - 1);
  if (first) {
    memmove(&h.rec[0], &h.rec[first], sizeof(wlan_kpower_rec) * (h.count - first));
    h.count -= first;
  }
  wlan_kpower_open_rec& r = h.open;
  r = {};
  wal_peer* p = wal_peer_of(in);
  r.tx0 = wal_peer_get_stats_word0(p);
  r.rx0 = wal_peer_get_stats_word174(p);
  r.start_ms = now;
  if (p) {
    r.tx_act = act(wal_peer_get_activity_timestamp(p, nullptr, 0));
    r.rx_act = act(wal_peer_get_activity_timestamp(p, nullptr, 1));
    r.mgmt_act = act(wal_peer_get_mgmt_ctrl_activity_timestamp(p));
  }
  if (!h.wake_start_ms) h.wake_start_ms = now;
  in->host_mode |= WLAN_PS_STA_HM_KPOWER_REC;
}

void wlan_kpower_history_close(wlan_ps_sta_instance* in) {
  if (!in || !in->vdev || !in->kpower || !(in->host_mode & WLAN_PS_STA_HM_KPOWER_REC)) return;
  wlan_kpower_history& h = *in->kpower;
  const wlan_kpower_open_rec& o = h.open;
  if (h.count >= WLAN_KPOWER_HISTORY) {
    // (The open drops to 9 first; a close without its open keeps the newest.)
    memmove(&h.rec[0], &h.rec[1], sizeof(wlan_kpower_rec) * (WLAN_KPOWER_HISTORY - 1));
    h.count = WLAN_KPOWER_HISTORY - 1;
  }
  wlan_kpower_rec& r = h.rec[h.count];
  r = {};
  wal_peer* p = wal_peer_of(in);
  r.tx_bytes = wal_peer_get_stats_word0(p) - o.tx0;
  r.rx_bytes = wal_peer_get_stats_word174(p) - o.rx0;
  r.start_ms = o.start_ms;
  r.end_ms = now_ms();
  if (p) {
    r.tx_changed = act(wal_peer_get_activity_timestamp(p, nullptr, 0)) != o.tx_act;
    r.rx_changed = act(wal_peer_get_activity_timestamp(p, nullptr, 1)) != o.rx_act;
  }
  r.fetched = has(in, WLAN_PS_STA_ST_FETCH_WAKE) ? 1 : 0;
  ++h.count;
  long_wake(in, r);
  in->host_mode &= ~WLAN_PS_STA_HM_KPOWER_REC;
  wlan_kpower_check_if_rogue_ap_is_detected(in);
}

void wlan_kpower_reset_counters(wlan_ps_sta_instance* in) {
  if (!in) return;
  if (in->kpower) in->kpower->count = 0;
  in->host_mode &= ~WLAN_PS_STA_HM_KPOWER_REC;
}

void wlan_kpower_reset_accumulators(wlan_ps_sta_instance* in) {
  if (!in || !in->kpower) return;
  in->kpower->wake_start_ms = 0;
  in->kpower->wake_acc_ms = 0;
}

bool wlan_kpower_rx_since_open(wlan_ps_sta_instance* in) {
  if (!in || !in->kpower || !(in->host_mode & WLAN_PS_STA_HM_KPOWER_REC)) return false;
  wal_peer* p = wal_peer_of(in);
  if (!p) return false;
  const wlan_kpower_open_rec& r = in->kpower->open;
  return act(wal_peer_get_activity_timestamp(p, nullptr, 1)) != r.rx_act ||
         act(wal_peer_get_mgmt_ctrl_activity_timestamp(p)) != r.mgmt_act;
}

uint32_t wlan_kpower_fetch_without_rx(const wlan_ps_sta_instance* in) {
  if (!in) return 0;
  uint32_t n = 0;
  const wlan_kpower_history& h = hist_of(in);
  for (uint32_t i = 0; i < h.count; ++i) n += h.rec[i].fetched && !h.rec[i].rx_changed;
  return n;
}

// ---- decisions over the history ---------------------------------------------------------

bool wlan_kpower_link_busy(wlan_ps_sta_instance* in) {
  if (!in) return false;
  const hist_stats s = stats_of(hist_of(in));
  if (s.tx_rate <= kRateBound && s.rx_rate < kBusyRxFloor) return false;
  return many_changes(s) || s.avg_awake_ms > kBusyAvgAwakeMs;
}

bool wlan_kpower_unsuitable(wlan_ps_sta_instance* in) {
  if (!in) return false;
  const wlan_kpower_history& h = hist_of(in);
  const hist_stats s = stats_of(h);
  if (has(in, WLAN_PS_STA_ST_KPOWER_REQ)) {
    const uint32_t now = now_ms();
    uint64_t recent = 0;
    for (uint32_t i = 0; i < h.count; ++i) {
      const wlan_kpower_rec& r = h.rec[i];
      if (age(now, r.end_ms) <= kRecentMs) recent += age(r.end_ms, r.start_ms);
    }
    return recent > kRecentAwakeMs ||
           (h.count && h.count < WLAN_KPOWER_HISTORY && age(now, h.rec[0].start_ms) <= kRecentMs);
  }
  return many_changes(s) || (s.tx_rate > kRateBound && s.rx_rate > kSuitTxBound);
}

bool wlan_kpower_stay_awake(wlan_ps_sta_instance* in, uint64_t awake_us) {
  if (!in || !in->vdev || !wlan_kpower_idle_timeout(in, 1)) return false;
  if (has(in, WLAN_PS_STA_ST_KPOWER_REQ)) return wlan_kpower_unsuitable(in);
  const wlan_vdev* v = in->vdev;
  const bool low_band = !v->chan || v->chan->mhz < WLAN_KPOWER_LOW_BAND_MHZ;
  if (load_of(in->vdev) > (low_band ? kHighLoad24 : kHighLoad5)) return true;
  const uint64_t in_force = (in->host_mode & WLAN_PS_STA_HM_FETCH_WAIT) ? in->fetch_wait : in->params.ps_idle_time;
  if (awake_us * 100 > in_force * 130) return true;
  return wlan_kpower_unsuitable(in);
}

void wlan_kpower_check_if_rogue_ap_is_detected(wlan_ps_sta_instance* in) {
  if (!in || !in->vdev) return;
  wlan_ps_module* m = wlan_ps_get_module();
  constexpr uint32_t allowed = WLAN_PS_STA_ST_ALLOWED | WLAN_PS_STA_ST_ALLOWED2;
  if (!m || !(in->host_mode & WLAN_PS_STA_HM_AP_KPOWER) || (in->status & allowed) != allowed ||
      !host_awake(in->vdev) || !m->rap_enabled || (in->host_mode & HM_LOW_RSSI))
    return;
  const bool fake = (m->flags & WLAN_PS_FLAG_FAKE_RAP_DETECTION) != 0;
  uint32_t no_rx = 0;
  const wlan_kpower_history& h = hist_of(in);
  for (uint32_t i = 0; i < h.count; ++i) {
    const wlan_kpower_rec& r = h.rec[i];
    no_rx += r.fetched && (fake || !r.rx_changed);
  }
  do {
    MSG_DESC_(MSG_SSID_WLAN, MSG_LEGACY_MED, "vdev_id=%d flags=0x%x flags2=0x%x num_entries=%0d num_no_rx_with_tim=%0d");
    if (msg_wanted(&msg_const_))
      msg_v2_send_var(&msg_const_, 5, (uint32_t)in->vdev->id, in->status, in->host_mode, h.count, no_rx);
  } while (0);
  if (no_rx <= 1 && !(m->flags & WLAN_PS_FLAG_FORCE_RAP_INFO_EVENT)) return;
  const wlan_peer* bp = static_cast<const wlan_peer*>(in->vdev->bss_peer);
  if (!bp) return;
  uint8_t key[WLAN_PS_ROGUE_AP_ENTRY_BYTES] = {};
  memcpy(key, bp->mac_addr, 6);
  uint32_t lo, hi;
  memcpy(&lo, key, 4);
  memcpy(&hi, key + 4, 4);
  wlan_ps_set_rogue_ap_connected(in->vdev);
  wlan_ps_add_rogue_ap_by_bssid(m, lo, hi);
  if (in->host_mode & WLAN_PS_STA_HM_AP_KPOWER) wlan_ps_send_rap_info_event(bp->mac_addr);
}

void wlan_kpower_data_wait_arm(wlan_ps_sta_instance* in) {
  if (!in || !has(in, WLAN_PS_STA_ST_ALLOWED2)) return;
  cmnos_timer_disarm(&in->pspoll_timer.timer);
  wal_timer_start(&in->pspoll_timer, kDataWaitUs, 0);
}

void wlan_ps_sta_kpower_request(wlan_vdev* v, uint32_t request, uint32_t arg) {
  wlan_ps_sta_instance* in = wlan_ps_sta_get_instance(v);
  if (!in) return;
  in->status = request ? in->status | WLAN_PS_STA_ST_KPOWER_REQ : in->status & ~WLAN_PS_STA_ST_KPOWER_REQ;
  WLAN_MSG(MSG_LEGACY_HIGH, "kpower: vdev %u request %u", v->id, request ? 1 : 0);
  wlan_ps_sta_kpower_update(in);
  wlan_sta_twt_set_latency_mode(v, request, arg);
}
