// Dense roaming and the data-RSSI check.
//
// Where many APs of the ESS are in reach, roaming may start earlier: the
// host gives an RSSI offset, and while dense roaming is enabled the roam
// threshold T is raised by it (the normal threshold is kept and comes back
// when dense roaming ends). A low-RSSI trigger between the normal and the
// raised threshold scans only when the link carries traffic: the vdev's
// traffic monitor (client of requester 5) reports receive and transmit
// levels against the host's thresholds; without traffic the scan waits,
// and the first report of traffic above a threshold starts it (reason 7).
//
// Every scan of any requester counts the distinct roamable APs it finds
// (at most 8): a completed scan that found at least the host's minimum
// enables dense roaming; a full (or final-beacon-miss) roam scan of this
// vdev that found fewer and saved no candidate disables it. The host's own
// enable ("armed") survives a roam restart; an enabling by a scan does not.
//
// The data-RSSI check keeps the beacon RSSI from calling for a roam scan
// while the AP's data frames still arrive well: their averaged RSSI more
// than 5 dB above the beacon RSSI and above the host's threshold, the last
// one no longer ago than the host's receive-inactivity time. The receive
// path already keeps both (the vdev's data-RSSI average and the BSS peer's
// receive stamp); nothing is added to it.
//
// Everything runs on "WLAN RT" (WMI commands, scan events, RSSI-monitor and
// traffic-monitor callbacks); the data path's values are read atomically.
#include "wlan/roam/wlan_roam_dense.h"

#include <string.h>

#include "os/cmnos_time.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_scan.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/conn/wlan_11k_offload.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/roam/wlan_roam.h"

namespace {
enum : uint32_t {
  TM_ST_HIGH = 1,          // a traffic-monitor direction at or above its threshold
  DIR_RX = 1, DIR_TX = 2,
  AC_ALL = 0xf,
  RX_STAMP_KIND = 1,
};

bool started(const wlan_roam_vdev* r) {
  return (r->ctrl & (WLAN_ROAM_CTRL_IN_USE | WLAN_ROAM_CTRL_STARTED)) == (WLAN_ROAM_CTRL_IN_USE | WLAN_ROAM_CTRL_STARTED);
}
bool trigger_off(const wlan_roam_vdev* r) { return (r->disabled_trigger_mask & (1u << WLAN_ROAM_TRIG_DENSE)) != 0; }
uint32_t clamp_rssi(uint32_t v) { return v > WLAN_ROAM_RSSI_NEVER ? (uint32_t)WLAN_ROAM_RSSI_NEVER : v; }

void clear_aps(wlan_roam_dense_ctx& d) {
  d.roamable_cnt = 0;
  memset(d.aps, 0, sizeof d.aps);
}

void tm_register(wlan_roam_vdev* r) {
  wlan_roam_dense_ctx& d = r->dense;
  if (d.tm_registered || !r->vdev) return;
  const uint32_t id = wlan_roam_vdev_id_of(r);
  if (wlan_scan_traffic_register(r->vdev, id, wlan_roam_dense_traffic_cb, id, d.rx_thresh, d.tx_thresh) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_DENSE vdev %d: traffic monitor refused rx %d tx %d", id, d.rx_thresh, d.tx_thresh);
    return;
  }
  d.tm_registered = 1;
}
void tm_deregister(wlan_roam_vdev* r) {
  wlan_roam_dense_ctx& d = r->dense;
  if (!d.tm_registered) return;
  d.tm_registered = 0;
  if (r->vdev) wlan_scan_traffic_deregister(r->vdev, wlan_roam_vdev_id_of(r), wlan_roam_dense_traffic_cb);
}
// The monitor's thresholds are armed again after a switch (not while the
// handoff holds the scans).
void rearm_monitor(wlan_roam_vdev* r) {
  if (started(r) && !(r->ho.flags & ROAM_HO_F_SCANS_PAUSED)) wlan_roam_set_rssi_monitor(r, 3);
}
void disable(wlan_roam_vdev* r) {
  r->dense.flags &= (uint8_t)~(WLAN_ROAM_DENSE_F_ENABLED | WLAN_ROAM_DENSE_F_TRAFFIC | WLAN_ROAM_DENSE_F_PENDING);
  tm_deregister(r);
  // The raised threshold never outlives dense roaming.
  if (r->dense.switched) {
    wlan_roam_dense_switch(r, 0);
    rearm_monitor(r);
  }
}
wlan_roam_vdev* roam_of_vdev_id(uint32_t id) {
  if (!g_wlan_dev || id >= WLAN_MAX_VDEVS) return nullptr;
  wlan_vdev* v = wlan_vdev_find_vdev(g_wlan_dev, id);
  return v ? v->roam_ctx : nullptr;
}
}  // namespace

void wlan_roam_dense_config(wlan_roam_vdev* r, uint32_t offset, uint32_t min_aps, uint32_t tm_enable,
                            uint32_t traffic_thresh) {
  if (!r) return;
  wlan_roam_dense_ctx& d = r->dense;
  WLAN_PRINTF(MSG_LEGACY_HIGH, "ROAM_DENSE_CONFIG vdev %d rssi_offset = %d min_roamable_ap = %d traffic_mon = %d traffic_thresh = %d",
              wlan_roam_vdev_id_of(r), offset, min_aps, tm_enable, traffic_thresh);
  // The new values start from the normal threshold.
  wlan_roam_dense_switch(r, 0);
  if (offset && r->rssi_thresh + (uint64_t)offset > WLAN_ROAM_RSSI_NEVER) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_DENSE vdev %d: RSSI offset %u above the RSSI scale, dense roaming off", wlan_roam_vdev_id_of(r),
             offset);
    offset = 0;
  }
  if (!offset) {
    disable(r);
    d.flags &= (uint8_t)~WLAN_ROAM_DENSE_F_ARMED;
    d.rssi_offset = 0;
    d.thresh = d.cfg_thresh = r->rssi_thresh;
    return;
  }
  d.rssi_offset = offset;
  d.cfg_thresh = d.thresh = r->rssi_thresh + offset;
  d.min_roamable = min_aps;
  // Kilobytes per second into the monitor's bytes per second.
  const uint64_t bytes = (uint64_t)traffic_thresh * WLAN_ROAM_DENSE_TRAFFIC_UNIT;
  d.rx_thresh = d.tx_thresh = bytes > UINT32_MAX ? UINT32_MAX : (uint32_t)bytes;
  clear_aps(d);
  if (!tm_enable || trigger_off(r)) {
    if (tm_enable) WLAN_MSG(MSG_LEGACY_MED, "ROAM_DENSE vdev %d: trigger 7 disabled, not enabled", wlan_roam_vdev_id_of(r));
    disable(r);
    d.flags &= (uint8_t)~WLAN_ROAM_DENSE_F_ARMED;
    return;
  }
  d.flags |= WLAN_ROAM_DENSE_F_ENABLED | WLAN_ROAM_DENSE_F_ARMED;
  wlan_roam_dense_switch(r, 1);
}

void wlan_roam_config_data_rssi(wlan_roam_vdev* r, uint32_t flags, uint32_t thresh, uint32_t rx_inactivity_ms) {
  if (!r) return;
  r->data_rssi.flags = (uint16_t)flags;
  r->data_rssi.thresh = thresh;
  r->data_rssi.rx_inactivity_ms = rx_inactivity_ms;
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_CONFIG_DATA_RSSI flags=0x%x thres=%d rx_inactivity_ms=%d", r->data_rssi.flags, thresh,
           rx_inactivity_ms);
}

void wlan_roam_dense_switch(wlan_roam_vdev* r, uint32_t enable) {
  if (!r) return;
  wlan_roam_dense_ctx& d = r->dense;
  if (!d.rssi_offset) return;
  if (enable) {
    if (d.switched || trigger_off(r)) return;
    const uint32_t normal = r->rssi_thresh;
    r->rssi_thresh = d.thresh;
    d.thresh = normal;
    d.switched = 1;
  } else {
    if (!d.switched) return;
    r->rssi_thresh = d.thresh;
    d.thresh = d.cfg_thresh;
    d.switched = 0;
  }
  // Threshold 1 stays on the RSSI scale; the host's hysteresis is kept for the way back.
  r->rssi_thresh1 = clamp_rssi(r->rssi_thresh + r->hysteresis);
  r->cur_low = (int32_t)r->rssi_thresh1;
  r->cur_high = (int32_t)r->hirssi_thresh;
  // The 11k offload's RSSI events follow the roam threshold.
  if (r->vdev && r->vdev->nbr11k && r->vdev->nbr11k->rssi_state)
    wlan_11k_offload_setup_rssi_events(r->vdev, r->vdev->nbr11k->rssi_state);
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_DENSE_SWITCH vdev %d enable %d roam_thresh = -%d dBm rssi_thresh1 = -%d dBm", wlan_roam_vdev_id_of(r),
           enable, wlan_roam_rssi_dbm_mag(r->rssi_thresh), wlan_roam_rssi_dbm_mag(r->rssi_thresh1));
}

void wlan_roam_dense_refresh(wlan_roam_vdev* r) {
  if (!r) return;
  wlan_roam_dense_ctx& d = r->dense;
  // T was just set to the normal value.
  d.switched = 0;
  if (!d.rssi_offset) {
    d.thresh = d.cfg_thresh = r->rssi_thresh;
    return;
  }
  d.cfg_thresh = d.thresh = clamp_rssi(r->rssi_thresh + d.rssi_offset);
  if (d.flags & WLAN_ROAM_DENSE_F_ENABLED) wlan_roam_dense_switch(r, 1);
}

void wlan_roam_dense_start(wlan_roam_vdev* r) {
  if (!r) return;
  wlan_roam_dense_ctx& d = r->dense;
  if ((d.flags & WLAN_ROAM_DENSE_F_ENABLED) && !(d.flags & WLAN_ROAM_DENSE_F_ARMED)) {
    d.flags &= (uint8_t)~WLAN_ROAM_DENSE_F_ENABLED;
    wlan_roam_dense_switch(r, 0);
  }
  if ((d.flags & WLAN_ROAM_DENSE_F_ENABLED) && !trigger_off(r)) tm_register(r);
}

void wlan_roam_dense_stop(wlan_roam_vdev* r) {
  if (!r) return;
  wlan_roam_dense_ctx& d = r->dense;
  tm_deregister(r);
  d.rx_traffic = d.tx_traffic = 0;
  d.flags &= (uint8_t)~(WLAN_ROAM_DENSE_F_TRAFFIC | WLAN_ROAM_DENSE_F_PENDING);
}

void wlan_roam_dense_trigger_update(wlan_roam_vdev* r, uint32_t enabled) {
  if (!r || !r->dense.rssi_offset) return;
  wlan_roam_dense_ctx& d = r->dense;
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_DENSE vdev %d trigger 7 %d flags 0x%x", wlan_roam_vdev_id_of(r), enabled, d.flags);
  if (!enabled) {
    disable(r);
    return;
  }
  // The host's enable comes back with the trigger.
  if (!(d.flags & WLAN_ROAM_DENSE_F_ARMED) || (d.flags & WLAN_ROAM_DENSE_F_ENABLED)) return;
  d.flags |= WLAN_ROAM_DENSE_F_ENABLED;
  if (started(r)) tm_register(r);
  wlan_roam_dense_switch(r, 1);
  rearm_monitor(r);
}

void wlan_roam_dense_traffic_cb(uint32_t, uint32_t, uint32_t rx_status, uint32_t rx_value, uint32_t tx_status,
                                uint32_t tx_value, uint32_t arg) {
  wlan_roam_vdev* r = roam_of_vdev_id(arg);
  if (!r || !(r->ctrl & WLAN_ROAM_CTRL_IN_USE)) return;
  wlan_roam_dense_ctx& d = r->dense;
  d.rx_traffic = rx_value;
  d.tx_traffic = tx_value;
  d.flags &= (uint8_t)~WLAN_ROAM_DENSE_F_TRAFFIC;
  const uint32_t dir = (rx_status == TM_ST_HIGH ? (uint32_t)DIR_RX : 0u) | (tx_status == TM_ST_HIGH ? (uint32_t)DIR_TX : 0u);
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_DENSE_TRAFFIC vdev %d rx = %d tx = %d dir = %d", wlan_roam_vdev_id_of(r), rx_value, tx_value, dir);
  if (!dir) return;
  d.flags |= WLAN_ROAM_DENSE_F_TRAFFIC;
  if (!(d.flags & WLAN_ROAM_DENSE_F_PENDING) || (r->scan_status & WLAN_ROAM_SS_RUNNING) || !started(r)) return;
  // The scan the low-RSSI trigger held back for traffic runs now.
  d.trigger_dir = (uint8_t)dir;
  wlan_roam_update_rssi_thresh(r);
  if (wlan_roam_scan_start(r, WLAN_ROAM_SCAN_LEARNED, WLAN_ROAM_TRIG_DENSE))
    WLAN_MSG(MSG_LEGACY_MED, "roam: vdev %u dense-traffic scan refused", wlan_roam_vdev_id_of(r));
}

void wlan_roam_dense_add_ap(wlan_roam_vdev* r, const uint8_t* bssid) {
  if (!r || !bssid || !r->dense.rssi_offset) return;
  wlan_roam_dense_ctx& d = r->dense;
  const uint32_t n = d.roamable_cnt < WLAN_ROAM_DENSE_APS ? d.roamable_cnt : (uint32_t)WLAN_ROAM_DENSE_APS;
  for (uint32_t i = 0; i < n; ++i)
    if (memcmp(d.aps[i], bssid, 6) == 0) return;
  if (n >= WLAN_ROAM_DENSE_APS) return;
  memcpy(d.aps[n], bssid, 6);
  d.roamable_cnt = n + 1;
}

void wlan_roam_dense_scan_event(wlan_roam_vdev* r, uint32_t requester, uint32_t type, bool own) {
  if (!r || !r->dense.rssi_offset) return;
  wlan_roam_dense_ctx& d = r->dense;
  if (type == WLAN_SCAN_EVT_STARTED || type == WLAN_SCAN_EVT_RESTARTED) {
    if (type == WLAN_SCAN_EVT_STARTED) clear_aps(d);
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_DENSE_CLIENT_SCAN_START roamable_ap_cnt = %d requestor = %d is_ol_reg = %d", d.roamable_cnt,
             requester, r->foreign_scan & 1);
    return;
  }
  if (type != WLAN_SCAN_EVT_COMPLETED || trigger_off(r)) return;
  const bool roam = requester == WLAN_SCAN_REQUESTER_ROAM;
  if (d.flags & WLAN_ROAM_DENSE_F_ENABLED) {
    const uint32_t scan_type = (r->scan_status & WLAN_ROAM_SS_TYPE_MASK) >> WLAN_ROAM_SS_TYPE_SHIFT;
    if (own && roam && !(r->ctrl & WLAN_ROAM_CTRL_CND_SAVED) && d.roamable_cnt < d.min_roamable &&
        (scan_type == WLAN_ROAM_SCAN_FULL || (r->ctrl & WLAN_ROAM_CTRL_FINAL_BMISS))) {
      WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_DENSE_DISABLE vdev %d roamable_ap_cnt = %d min = %d", wlan_roam_vdev_id_of(r), d.roamable_cnt,
               d.min_roamable);
      disable(r);
    }
    return;
  }
  if (d.roamable_cnt < d.min_roamable) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_DENSE_ENABLE vdev %d roamable_ap_cnt = %d min = %d requestor = %d", wlan_roam_vdev_id_of(r),
           d.roamable_cnt, d.min_roamable, requester);
  d.flags |= WLAN_ROAM_DENSE_F_ENABLED;
  tm_register(r);
  // A roam scan's own count waits for the next set-up, unless the link is
  // being lost (final beacon miss).
  if (roam && !(r->ctrl & WLAN_ROAM_CTRL_FINAL_BMISS)) return;
  wlan_roam_dense_switch(r, 1);
  rearm_monitor(r);
}

bool wlan_roam_dense_low_rssi(wlan_roam_vdev* r, uint32_t rssi, uint32_t* reason) {
  if (!r || !reason) return true;
  wlan_roam_dense_ctx& d = r->dense;
  if (!d.rssi_offset || !(d.flags & WLAN_ROAM_DENSE_F_ENABLED) || rssi <= d.thresh) return true;
  if (d.flags & WLAN_ROAM_DENSE_F_TRAFFIC) {
    *reason = WLAN_ROAM_TRIG_DENSE;
    return true;
  }
  d.flags |= WLAN_ROAM_DENSE_F_PENDING;
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_DENSE vdev %d rssi = -%d dBm: the scan waits for traffic", wlan_roam_vdev_id_of(r),
           wlan_roam_rssi_dbm_mag(rssi));
  return false;
}

void wlan_roam_dense_no_candidate(wlan_roam_vdev* r) {
  if (!r || !r->dense.rssi_offset || r->dense.roamable_cnt) return;
  r->last_scan_ms = cmnos_get_time_us64() / 1000;
}

bool wlan_roam_dense_suppress_final_scan(wlan_roam_vdev* r, uint32_t reason) {
  if (!r || !r->vdev || reason != WLAN_ROAM_TRIG_DENSE || !r->dense.roamable_cnt) return false;
  if (r->cur_low < (int32_t)wlan_roam_get_rssi_thresh(r->vdev, 0)) return false;
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_SUPRESS_FINAL_SCAN roamable_ap_cnt=%d curr_low=%d dBm", r->dense.roamable_cnt,
           wlan_roam_rssi_dbm_mag(r->cur_low < 0 ? 0u : (uint32_t)r->cur_low));
  return true;
}

bool wlan_roam_data_rssi_good(wlan_roam_vdev* r, uint32_t use, uint32_t bcn) {
  if (!r || !(r->data_rssi.flags & use) || !r->vdev) return false;
  const wlan_peer* p = static_cast<const wlan_peer*>(r->vdev->bss_peer);
  if (!p || !p->wal || !r->vdev->wal) return false;
  const uint64_t last = wal_peer_get_activity_timestamp_per_ac(p->wal, nullptr, RX_STAMP_KIND, AC_ALL);
  if (!last) return false;  // no data frame yet
  const uint64_t now = cmnos_get_time_us64();
  const uint64_t idle_ms = now > last ? (now - last) / 1000 : 0;
  const int32_t data = wal_vdev_get_avg_rssi(r->vdev->wal, RX_STAMP_KIND);
  const bool good = data > (int32_t)bcn + (int32_t)WLAN_ROAM_DATA_RSSI_MARGIN && data > (int32_t)r->data_rssi.thresh &&
                    idle_ms <= r->data_rssi.rx_inactivity_ms;
  if (!good) return false;
  const uint32_t mag = wlan_roam_rssi_dbm_mag((uint32_t)data);
  if (use == WLAN_ROAM_DATA_RSSI_F_LOW_RSSI)
    WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_LOW_RSSI_INTERRUPT data_rssi = -%d dBm inactivity_ts = %d", mag, (uint32_t)idle_ms);
  else
    WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_BG_RSSI data_rssi =  -%d dBm inactivity_ts = %d", mag, (uint32_t)idle_ms);
  return true;
}
