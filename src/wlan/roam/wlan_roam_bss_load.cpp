// The BSS-load and idle roam triggers.
//
// The BSS-load roam trigger: while roam scanning runs, a station vdev whose
// AP's channel is busy (the AP's BSS Load element, smoothed) while its
// signal is only moderate asks for a roam scan with trigger reason 12. The
// host configures it with 0xb013; the trigger is armed when roam scanning
// starts, evaluated when its timer (roam-scan timer 7) expires and at each
// beacon of the own AP, and fires at most once per arming. The load that
// counts is the AP's less the vdev's own share of the air: the MAC's own
// transmit and own receive cycles over all its cycles, sampled at each
// beacon while the lower MAC holds the MAC awake, smoothed like the AP's.
//
// The idle trigger (0xb015): while the device is idle (its idle state 1),
// a station whose beacon RSSI rises above the host's minimum starts
// watching; every second with the RSSI within the host's spread and no
// more packets with the AP than the host's limit counts one idle period,
// and the host's number of them asks for a roam scan with trigger reason
// 14. A fall below the minimum, an unsteady RSSI or traffic restarts the
// count. Everything runs on "WLAN RT".
#include <string.h>

#include "os/wlan_data.h"
#include "os/whal_reg_write.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wlan/power/wal/wal_pm_arbiter.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/roam/wlan_roam.h"

namespace {
enum : uint32_t {
  TIMER_ID_SHIFT = 24, TIMER_PERIOD_MASK = 0xffffff, TIMER_RUNNING = 1u << 28,
  FREQ_2G_MAX = 3000, FREQ_5G_MIN = 4900,
  LOAD_SCALE = 255,
};
uint32_t bss_freq(const wlan_roam_vdev* r) { return r->vdev && r->vdev->chan ? r->vdev->chan->mhz : 0; }

void timer_fn(cmnos_timer*, void* arg) { wlan_roam_bss_load_timer_expiry(static_cast<wlan_roam_vdev*>(arg)); }

// Disarms (start 0) or (re)arms the trigger's timer for its period.
void timer_ctrl(wlan_roam_vdev* r, uint32_t start) {
  wlan_roam_bss_load_ctx& b = r->bss_load;
  const uint32_t ms = b.timer_word & TIMER_PERIOD_MASK;
  if (b.timer_word & TIMER_RUNNING) {
    (void)cmnos_timer_disarm(&b.timer);
    b.timer_word &= ~TIMER_RUNNING;
    WLAN_MSG(MSG_LEGACY_LOW, "ROAM_SCAN_TIMER_STOP  id = %d (periodic 1/hirssi 2/first bmiss 3/rssi_config 4/per rest 5/final bmiss 6/bss load 7) interval = %d(msec)",
             WLAN_ROAM_TMR_BSS_LOAD, ms);
  }
  if (!start || ms == 0) return;
  if (!(b.timer.flags & CMNOS_TIMER_FLAG_PREPARED)) cmnos_timer_setfn(&b.timer, timer_fn, r);
  cmnos_timer_arm(&b.timer, (uint64_t)ms * 1000, 0);
  b.timer_word |= TIMER_RUNNING;
  WLAN_MSG(MSG_LEGACY_LOW, "ROAM_SCAN_TIMER_START  id = %d (periodic 1/hirssi 2/first bmiss 3/rssi_config 4/per rest 5/final bmiss 6/bss load 7) interval = %d(msec)",
           WLAN_ROAM_TMR_BSS_LOAD, ms);
}
// A weighted moving average: `weight` percent of the newest value.
uint8_t smooth(uint8_t avg, uint32_t v, uint32_t weight) {
  if (weight > 100) weight = 100;
  return (uint8_t)((v * weight + (uint32_t)avg * (100 - weight)) / 100);
}
}  // namespace

void wlan_roam_bss_load_config(wlan_roam_vdev* r, uint32_t period_ms, uint32_t cu_thresh, uint32_t rssi_2g,
                               uint32_t rssi_5g, uint32_t cu_weight, uint32_t own_weight) {
  if (!r) return;
  wlan_roam_bss_load_ctx& b = r->bss_load;
  b.flags &= WLAN_ROAM_BL_CONFIGURED;
  timer_ctrl(r, 0);
  b.flags |= WLAN_ROAM_BL_CONFIGURED | WLAN_ROAM_BL_ALLOWED;
  b.cu_thresh = (uint8_t)(cu_thresh > 100 ? 100 : cu_thresh);
  b.rssi_2g = (uint8_t)rssi_2g;
  b.rssi_5g = (uint8_t)rssi_5g;
  b.cu_weight = (uint8_t)(cu_weight > 100 ? 100 : cu_weight);
  b.own_weight = (uint8_t)(own_weight > 100 ? 100 : own_weight);
  b.timer_word = WLAN_ROAM_TMR_BSS_LOAD << TIMER_ID_SHIFT | (period_ms & TIMER_PERIOD_MASK);
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_BSS_LOAD_CONFIG vdev %d period %d ms threshold %d%%", wlan_roam_vdev_id_of(r), period_ms & TIMER_PERIOD_MASK,
           b.cu_thresh);
  // Already roam scanning: evaluated from the next period on.
  if (r->ctrl & WLAN_ROAM_CTRL_STARTED) timer_ctrl(r, 1);
}

void wlan_roam_bss_load_stop(wlan_roam_vdev* r, uint32_t disable) {
  if (!r || !(r->bss_load.flags & WLAN_ROAM_BL_CONFIGURED)) return;
  wlan_roam_bss_load_ctx& b = r->bss_load;
  if (disable) b.flags &= ~WLAN_ROAM_BL_CONFIGURED;
  b.flags &= WLAN_ROAM_BL_CONFIGURED;
  timer_ctrl(r, 0);
}

void wlan_roam_bss_load_arm(wlan_roam_vdev* r) {
  if (!r || !(r->bss_load.flags & WLAN_ROAM_BL_CONFIGURED)) return;
  r->bss_load.flags |= WLAN_ROAM_BL_ALLOWED;
  timer_ctrl(r, 1);
}

uint32_t wlan_roam_bss_load_cu_percent(uint32_t cu, uint32_t own) {
  return own >= cu ? 0 : (cu - own) * 100 / LOAD_SCALE;
}

uint32_t wlan_roam_bss_load_own_sample(wlan_roam_vdev* r, uint32_t* load) {
  wlan_vdev* v = r ? r->vdev : nullptr;
  wal_pdev* p = v && v->dev && v->mac_id < WAL_MAX_MACS ? v->dev->wal_devs[v->mac_id] : nullptr;
  if (!p || !load) return 0;
  uint32_t busy = 0, cycles = 0, tx = 0, rx = 0, my_rx = 0;
  wal_pm_request(p, WAL_PM_REQ_HOLD, WAL_PM_ARB_REQ_ID_WAL_CLIENT, __func__, __LINE__, 1);
  (void)wal_pdev_get_mib_cycle_counts(p, &busy, &cycles, &tx, &rx, &my_rx);
  wal_pm_request(p, WAL_PM_REQ_RELEASE, WAL_PM_ARB_REQ_ID_WAL_CLIENT, __func__, __LINE__, 1);
  // Every counter reads the refused-read filler while the MAC refuses access.
  if (busy == WHAL_REG_BLOCKED_READ && cycles == WHAL_REG_BLOCKED_READ && tx == WHAL_REG_BLOCKED_READ) return 0;
  wlan_roam_bss_load_ctx& b = r->bss_load;
  const uint32_t air = tx + my_rx;
  // Differences modulo 2^32: a counter that wrapped still counts right.
  const uint32_t d_cycles = cycles - b.own_cycles, d_air = air - b.own_air;
  const bool had = b.own_valid != 0;
  b.own_valid = 1;
  b.own_cycles = cycles;
  b.own_air = air;
  if (!had || d_cycles == 0) return 0;
  const uint64_t share = (uint64_t)d_air * LOAD_SCALE / d_cycles;
  *load = share > LOAD_SCALE ? LOAD_SCALE : (uint32_t)share;
  return 1;
}

void wlan_roam_bss_load_update(wlan_roam_vdev* r, uint32_t cu) {
  if (!r || !(r->bss_load.flags & WLAN_ROAM_BL_CONFIGURED)) return;
  wlan_roam_bss_load_ctx& b = r->bss_load;
  b.avg_cu = smooth(b.avg_cu, cu > LOAD_SCALE ? LOAD_SCALE : cu, b.cu_weight);
  uint32_t own = 0;
  if (wlan_roam_bss_load_own_sample(r, &own)) b.avg_own = smooth(b.avg_own, own, b.own_weight);
  const uint32_t pcnt = wlan_roam_bss_load_cu_percent(b.avg_cu, b.avg_own);
  b.last_pcnt = (uint8_t)pcnt;
  // Evaluated while roam scanning runs, once per arming, and not while a
  // roam scan is already under way (it could only be refused).
  if (!(b.flags & WLAN_ROAM_BL_ALLOWED) || (b.flags & WLAN_ROAM_BL_FIRED) || !(r->ctrl & WLAN_ROAM_CTRL_STARTED) ||
      (r->scan_status & WLAN_ROAM_SS_RUNNING) || !r->vdev)
    return;
  const uint32_t rssi = wlan_scan_bcn_rssi(r->vdev) & 0xff;
  // Fired: the timer has nothing more to do until the next arming.
  if (wlan_roam_bss_load_check(r, pcnt, rssi, 0)) timer_ctrl(r, 0);
}

void wlan_roam_bss_load_timer_expiry(wlan_roam_vdev* r) {
  if (!r) return;
  wlan_roam_bss_load_ctx& b = r->bss_load;
  b.timer_word &= ~TIMER_RUNNING;
  const uint32_t pcnt = wlan_roam_bss_load_cu_percent(b.avg_cu, b.avg_own);
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_BSS_LOAD_TIMER vdev %d flags 0x%x load %d%%", wlan_roam_vdev_id_of(r), b.flags, pcnt);
  if (!(b.flags & WLAN_ROAM_BL_ALLOWED)) return;
  b.flags |= WLAN_ROAM_BL_EXPIRED;
  b.last_pcnt = (uint8_t)pcnt;
  const uint32_t rssi = r->vdev ? wlan_scan_bcn_rssi(r->vdev) & 0xff : 0;
  if (!wlan_roam_bss_load_check(r, pcnt, rssi, 0) && (r->ctrl & WLAN_ROAM_CTRL_STARTED)) timer_ctrl(r, 1);
}

uint32_t wlan_roam_bss_load_check(wlan_roam_vdev* r, uint32_t pcnt, uint32_t rssi, uint32_t extra) {
  if (!r || !r->vdev) return 0;
  wlan_roam_bss_load_ctx& b = r->bss_load;
  // A signal below the roam threshold is the low-RSSI trigger's.
  if (wlan_roam_get_rssi_thresh(r->vdev, 0) >= rssi) return 0;
  const uint32_t freq = bss_freq(r);
  const bool mid_band = freq >= FREQ_2G_MAX && freq <= FREQ_5G_MIN;
  if (!mid_band) {
    const uint8_t limit = freq < FREQ_2G_MAX ? b.rssi_2g : b.rssi_5g;
    if ((int8_t)rssi >= (int8_t)limit) return 0;
  }
  if (pcnt + extra < b.cu_thresh) return 0;
  const uint32_t c = r->ctrl;
  if (((c & WLAN_ROAM_CTRL_INIT_CONN) && !(c & WLAN_ROAM_CTRL_INACTIVITY)) || !(c & WLAN_ROAM_CTRL_RSSI_HDLR_V2))
    r->ctrl |= WLAN_ROAM_CTRL_PARTIAL_SCAN;
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_BSS_LOAD_TRIGGER vdev %d load %d%% rssi = -%d dBm", wlan_roam_vdev_id_of(r), pcnt,
           wlan_roam_rssi_dbm_mag(rssi));
  const uint32_t type = r->chan_type == WLAN_ROAM_CHAN_LIST_HOST_ONLY ? WLAN_ROAM_SCAN_HOST_LIST : WLAN_ROAM_SCAN_LEARNED;
  if (wlan_roam_scan_start(r, type, WLAN_ROAM_TRIG_BSS_LOAD) == 0) b.flags |= WLAN_ROAM_BL_SCANNED;
  b.flags |= WLAN_ROAM_BL_FIRED;
  return 1;
}

namespace {
// Steps 1-3 of the decision of `wlan_roam_bss_load_check`, without asking
// for a scan.
bool load_calls_for_scan(wlan_roam_vdev* r, uint32_t pcnt, uint32_t rssi) {
  const wlan_roam_bss_load_ctx& b = r->bss_load;
  if (wlan_roam_get_rssi_thresh(r->vdev, 0) >= rssi) return false;
  const uint32_t freq = bss_freq(r);
  if (!(freq >= FREQ_2G_MAX && freq <= FREQ_5G_MIN)) {
    const uint8_t limit = freq < FREQ_2G_MAX ? b.rssi_2g : b.rssi_5g;
    if ((int8_t)rssi >= (int8_t)limit) return false;
  }
  return pcnt >= b.cu_thresh;
}
}  // namespace

bool wlan_roam_bss_load_holds_periodic(const wlan_roam_vdev* r) {
  return r && (r->bss_load.flags & (WLAN_ROAM_BL_CONFIGURED | WLAN_ROAM_BL_SCANNED)) ==
                  (WLAN_ROAM_BL_CONFIGURED | WLAN_ROAM_BL_SCANNED) &&
         r->periodic_mode == WLAN_ROAM_PERIODIC_AFTER_OTHER &&
         (r->periodic_timer_ctrl >> TIMER_ID_SHIFT & 0xf) == WLAN_ROAM_TMR_PERIODIC;
}

uint32_t wlan_roam_bss_load_periodic_due(wlan_roam_vdev* r, uint32_t* pcnt) {
  if (pcnt) *pcnt = 0;
  if (!wlan_roam_bss_load_holds_periodic(r) || !r->vdev) return 1;
  wlan_roam_bss_load_ctx& b = r->bss_load;
  const uint32_t p = wlan_roam_bss_load_cu_percent(b.avg_cu, b.avg_own);
  if (pcnt) *pcnt = p;
  if (load_calls_for_scan(r, p, wlan_scan_bcn_rssi(r->vdev) & 0xff)) return 1;
  // The load has eased: the trigger lets go of the periodic timer.
  b.flags &= (uint8_t)~WLAN_ROAM_BL_SCANNED;
  return 0;
}

// ---- the idle roam trigger ----

namespace {
enum : uint32_t {
  IDLE_MODE_LOW = 1, IDLE_MODE_HIGH = 2,  // the monitor's flags and its crossings alike
};
// The device's idle state (0x401a's word).
WLAN_BSS uint32_t g_wlan_roam_idle_state;

// Packets exchanged with the AP so far, each direction.
void idle_traffic(const wlan_roam_vdev* r, uint32_t* tx, uint32_t* rx) { wlan_roam_peer_pkts(r, tx, rx); }

void idle_timer_fn(cmnos_timer*, void* arg) { wlan_roam_idle_tick(static_cast<wlan_roam_vdev*>(arg)); }

void idle_mon_stop(wlan_roam_vdev* r) {
  wlan_roam_idle_ctx& d = r->idle;
  d.monitoring = 0;
  d.count = 0;
  d.hi = d.lo = 0;
  d.tx_start = d.rx_start = 0;
  if (d.timer_bound) (void)cmnos_timer_disarm(&d.timer);
}
void idle_mon_start(wlan_roam_vdev* r) {
  wlan_roam_idle_ctx& d = r->idle;
  if (!(d.enabled & 1u)) return;
  idle_mon_stop(r);
  d.monitoring = 1;
  idle_traffic(r, &d.tx_start, &d.rx_start);
  if (!d.timer_bound) {
    cmnos_timer_setfn(&d.timer, idle_timer_fn, r);
    d.timer_bound = 1;
  }
  cmnos_timer_arm(&d.timer, (uint64_t)WLAN_ROAM_IDLE_TICK_MS * 1000, 1);
}

void idle_rssi_cb(wlan_vdev* v, uint32_t kind);
// Roaming's idle request of the beacon RSSI monitor: removed, then added for
// `mode` (1 the RSSI falls to the minimum, 2 it rises to it).
void idle_rssi_request(wlan_roam_vdev* r, uint32_t mode) {
  if (!r->vdev) return;
  wlan_scan_brssi_idle_remove(r->vdev);
  if (mode != IDLE_MODE_LOW && mode != IDLE_MODE_HIGH) return;
  if (wlan_scan_brssi_idle_add(r->vdev, mode, r->idle.min_rssi, idle_rssi_cb) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_IDLE vdev %d: no beacon RSSI request", wlan_roam_vdev_id_of(r));
}
void idle_rssi_cb(wlan_vdev* v, uint32_t kind) {
  wlan_roam_vdev* r = v ? v->roam_ctx : nullptr;
  if (!r || !(r->idle.enabled & 1u)) return;
  if (kind == IDLE_MODE_LOW) {
    idle_mon_stop(r);
    idle_rssi_request(r, IDLE_MODE_HIGH);
  } else if (kind == IDLE_MODE_HIGH) {
    idle_mon_start(r);
    idle_rssi_request(r, IDLE_MODE_LOW);
  }
}
bool band_matches(const wlan_roam_vdev* r) {
  const uint32_t f = bss_freq(r);
  switch (r->idle.band) {
    case WLAN_ROAM_IDLE_BAND_2G: return f != 0 && f < FREQ_2G_MAX;
    case WLAN_ROAM_IDLE_BAND_5G: return f > FREQ_5G_MIN;
    default: return true;
  }
}
}  // namespace

void wlan_roam_idle_config(wlan_roam_vdev* r, uint32_t enable, uint32_t band, uint32_t spread, uint32_t min_rssi,
                           uint32_t periods, uint32_t traffic) {
  if (!r) return;
  wlan_roam_idle_ctx& d = r->idle;
  idle_mon_stop(r);
  if (r->vdev) wlan_scan_brssi_idle_remove(r->vdev);
  if (!(enable & 1u)) {
    d.enabled = 0;
    if (d.timer_bound) cmnos_timer_done(&d.timer);
    d.timer_bound = 0;
    return;
  }
  // A negative minimum is the host's dBm value.
  const int32_t m = (int32_t)min_rssi;
  d.min_rssi = m < 0 ? (m + (int32_t)WLAN_ROAM_RSSI_FLOOR_DBM > 0 ? (uint32_t)(m + (int32_t)WLAN_ROAM_RSSI_FLOOR_DBM) : 0)
                     : (min_rssi > WLAN_ROAM_RSSI_NEVER ? WLAN_ROAM_RSSI_NEVER : min_rssi);
  d.enabled = 1;
  d.band = (uint8_t)(band <= WLAN_ROAM_IDLE_BAND_5G ? band : WLAN_ROAM_IDLE_BAND_ANY);
  d.rssi_spread = spread;
  d.periods = periods;
  d.traffic_limit = traffic;
  if (!d.timer_bound) {
    cmnos_timer_setfn(&d.timer, idle_timer_fn, r);
    d.timer_bound = 1;
  }
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_IDLE_CONFIG vdev %d band %d spread %d min_rssi = -%d dBm", wlan_roam_vdev_id_of(r), d.band,
           spread, wlan_roam_rssi_dbm_mag(d.min_rssi));
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_IDLE_CONFIG vdev %d periods %d traffic %d", wlan_roam_vdev_id_of(r), periods, traffic);
}

uint32_t wlan_roam_idle_dev_state(void) { return __atomic_load_n(&g_wlan_roam_idle_state, __ATOMIC_RELAXED); }

void wlan_roam_idle_state_cmd(uint32_t state) {
  __atomic_store_n(&g_wlan_roam_idle_state, state, __ATOMIC_RELAXED);
  if (!g_wlan_dev) return;
  for (uint32_t i = 0; i < wlan_dev_vdev_slots(g_wlan_dev); ++i) {
    wlan_vdev* v = g_wlan_dev->vdevs[i];
    if (!v || !v->roam_ctx || v->type != WLAN_VDEV_TYPE_STA || !v->bss_peer || !(v->state_flags & WLAN_VDEV_ST_UP))
      continue;
    wlan_roam_idle_update(v->roam_ctx, state);
  }
}

void wlan_roam_idle_update(wlan_roam_vdev* r, uint32_t state) {
  if (!r || !(r->idle.enabled & 1u) || !r->vdev || !r->vdev->bss_peer || !band_matches(r)) return;
  if (state == WLAN_ROAM_IDLE_STATE_BUSY) {
    idle_mon_stop(r);
    wlan_scan_brssi_idle_remove(r->vdev);
    if ((r->scan_status & WLAN_ROAM_SS_RUNNING) && r->scan_reason == WLAN_ROAM_TRIG_IDLE) {
      WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_IDLE vdev %d busy again: the idle roam scan ends", wlan_roam_vdev_id_of(r));
      (void)wlan_roam_scan_abort(r);
    }
    // A handoff that the idle scan started ends too.
    if (r->ho.state != ROAM_HO_INIT) wlan_roam_ho_abort_for_reason(r, WLAN_ROAM_TRIG_IDLE);
  } else if (state == WLAN_ROAM_IDLE_STATE_IDLE && !(r->disabled_trigger_mask & (1u << WLAN_ROAM_TRIG_IDLE))) {
    idle_rssi_request(r, IDLE_MODE_HIGH);
  }
}

void wlan_roam_idle_tick(wlan_roam_vdev* r) {
  if (!r || !r->vdev || wlan_roam_idle_dev_state() != WLAN_ROAM_IDLE_STATE_IDLE) return;
  wlan_roam_idle_ctx& d = r->idle;
  const uint32_t rssi = wlan_scan_bcn_rssi(r->vdev) & 0xff;
  if (d.monitoring) {
    if (rssi > d.hi) d.hi = (uint8_t)rssi;
    if (d.lo == 0 || rssi < d.lo) d.lo = (uint8_t)rssi;
  }
  if (d.lo < d.min_rssi || d.lo + d.rssi_spread < d.hi) {
    WLAN_MSG(MSG_LEGACY_LOW, "ROAM_IDLE vdev %d RSSI not steady: lowest = -%d dBm highest = -%d dBm", wlan_roam_vdev_id_of(r),
             wlan_roam_rssi_dbm_mag(d.lo), wlan_roam_rssi_dbm_mag(d.hi));
    idle_mon_start(r);
    return;
  }
  uint32_t tx = 0, rx = 0;
  idle_traffic(r, &tx, &rx);
  // Differences modulo 2^32: a counter that wrapped is counted right.
  const uint32_t traffic = (tx - d.tx_start) + (rx - d.rx_start);
  if (traffic > d.traffic_limit) {
    WLAN_MSG(MSG_LEGACY_LOW, "ROAM_IDLE vdev %d traffic %d above %d", wlan_roam_vdev_id_of(r), traffic, d.traffic_limit);
    idle_mon_start(r);
    return;
  }
  ++d.count;
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_IDLE vdev %d idle period %d of %d", wlan_roam_vdev_id_of(r), d.count, d.periods);
  if (d.count < d.periods) return;
  if (wlan_roam_scan_start(r, WLAN_ROAM_SCAN_FULL, WLAN_ROAM_TRIG_IDLE) == 0) {
    wlan_scan_brssi_idle_remove(r->vdev);
    idle_mon_stop(r);
  }
}
