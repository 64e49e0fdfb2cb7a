// The BSS-load roam trigger: while roam scanning runs, a station vdev whose
// AP's channel is busy (the AP's BSS Load element, smoothed) while its
// signal is only moderate asks for a roam scan with trigger reason 12. The
// host configures it with 0xb013; the trigger is armed when roam scanning
// starts, evaluated when its timer (roam-scan timer 7) expires, and fires at
// most once per arming. Everything runs on "WLAN RT".
#include <string.h>

#include "os/wlan_log.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/roam/wlan_roam.h"

namespace {
enum : uint32_t {
  TIMER_ID_SHIFT = 24, TIMER_PERIOD_MASK = 0xffffff, TIMER_RUNNING = 1u << 28,
  FREQ_2G_MAX = 3000, FREQ_5G_MIN = 4900,
  LOAD_SCALE = 255,
};
uint32_t vdev_id_of(const wlan_roam_vdev* r) { return r->vdev ? r->vdev->id : 0xff; }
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
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_BSS_LOAD_CONFIG vdev %d period %d ms threshold %d%%", vdev_id_of(r), period_ms & TIMER_PERIOD_MASK,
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

void wlan_roam_bss_load_update(wlan_roam_vdev* r, uint32_t cu) {
  if (!r || !(r->bss_load.flags & WLAN_ROAM_BL_CONFIGURED)) return;
  wlan_roam_bss_load_ctx& b = r->bss_load;
  b.avg_cu = smooth(b.avg_cu, cu > LOAD_SCALE ? LOAD_SCALE : cu, b.cu_weight);
  b.last_pcnt = (uint8_t)wlan_roam_bss_load_cu_percent(b.avg_cu, b.avg_own);
}

void wlan_roam_bss_load_timer_expiry(wlan_roam_vdev* r) {
  if (!r) return;
  wlan_roam_bss_load_ctx& b = r->bss_load;
  b.timer_word &= ~TIMER_RUNNING;
  const uint32_t pcnt = wlan_roam_bss_load_cu_percent(b.avg_cu, b.avg_own);
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_BSS_LOAD_TIMER vdev %d flags 0x%x load %d%%", vdev_id_of(r), b.flags, pcnt);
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
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_BSS_LOAD_TRIGGER vdev %d load %d%% rssi = -%d dBm", vdev_id_of(r), pcnt,
           wlan_roam_rssi_dbm_mag(rssi));
  const uint32_t type = r->chan_type == WLAN_ROAM_CHAN_LIST_HOST_ONLY ? WLAN_ROAM_SCAN_HOST_LIST : WLAN_ROAM_SCAN_LEARNED;
  if (wlan_roam_scan_start(r, type, WLAN_ROAM_TRIG_BSS_LOAD) == 0) b.flags |= WLAN_ROAM_BL_SCANNED;
  b.flags |= WLAN_ROAM_BL_FIRED;
  return 1;
}
