// Roaming's diagnostic log records and the roam start's profile check.
//
// A roam scan keeps the eligible candidates it heard in the better-AP list
// (at most 16, each BSSID once), emptied when the scan starts and sent as
// diag log 6455 when it completes with entries. The learned channel bitmap
// goes out as diag log 6453 (its lowest eight channels, with the current
// RSSI) when an eligible candidate adds a channel to it and when roaming
// starts again with the host profile of its previous start; a start with
// another profile forgets what the old one learned (candidate cache and
// list, learned channels).
#include "wlan/roam/wlan_roam_diag.h"

#include <string.h>

#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/roam/wlan_roam.h"
#include "wlan/roam/wlan_roam_internal.h"

namespace {
uint8_t mac_id_of(const wlan_roam_vdev* r) { return r->vdev ? (uint8_t)r->vdev->mac_id : 0; }
uint8_t rssi_mag(uint32_t rssi) { return (uint8_t)wlan_roam_rssi_dbm_mag((wlan_roam_rssi)rssi); }
}  // namespace

void wlan_roam_better_ap_clear(wlan_roam_vdev* r) {
  if (!r) return;
  memset(&r->better_ap, 0, sizeof r->better_ap);
}

void wlan_roam_better_ap_add(wlan_roam_vdev* r, uint32_t chan, uint32_t rssi, const uint8_t* bssid) {
  if (!r || !bssid) return;
  wlan_roam_better_ap_log& l = r->better_ap;
  if (l.count >= WLAN_ROAM_BETTER_AP_MAX) return;
  for (uint32_t i = 0; i < l.count; ++i)
    if (memcmp(l.e[i].bssid, bssid, 6) == 0) return;
  wlan_roam_better_ap_entry& e = l.e[l.count++];
  e.chan = (uint8_t)chan;
  e.rssi_mag = rssi_mag(rssi);
  memcpy(e.bssid, bssid, 6);
}

void wlan_roam_better_ap_send(wlan_roam_vdev* r) {
  if (!r || r->better_ap.count == 0) return;
  wlan_roam_better_ap_log& l = r->better_ap;
  memset(l.zero, 0, sizeof l.zero);
  l.one = 1;
  l.mac_id = mac_id_of(r);
  wdiag_log(WLAN_ROAM_DIAG_LOG_BETTER_AP, sizeof l, &l);
}

void wlan_roam_chan_map_log_send(wlan_roam_vdev* r) {
  if (!r) return;
  wlan_roam_chan_map_log l;
  memset(&l, 0, sizeof l);
  l.one = 1;
  l.mac_id_plus1 = (uint8_t)(mac_id_of(r) + 1);
  const uint8_t cur = r->vdev ? rssi_mag(wlan_scan_bcn_rssi(r->vdev) & 0xff) : 0;
  for (uint32_t c = 1; c <= WLAN_ROAM_CHAN_NUM_MAX && l.count < WLAN_ROAM_CHAN_MAP_LOG_MAX; ++c) {
    if (!(r->chan_bitmap[c / 32] & (1u << (c % 32)))) continue;
    l.e[l.count++] = {(uint8_t)c, cur, 3, 0};
  }
  wdiag_log(WLAN_ROAM_DIAG_LOG_CHAN_MAP, sizeof l, &l);
}

void wlan_roam_profile_check(wlan_roam_vdev* r) {
  if (!r) return;
  const wlan_roam_ap_profile& p = r->profile;
  wlan_roam_profile_copy now;
  memset(&now, 0, sizeof now);
  now.valid = 1;
  now.ssid_len = (uint8_t)(p.ssid_len < sizeof now.ssid ? p.ssid_len : sizeof now.ssid);
  memcpy(now.ssid, p.ssid, now.ssid_len);
  now.mfp = (p.flags & WLAN_ROAM_PROFILE_F_PMF) ? 1 : 0;
  now.authmode = p.authmode;
  now.ucast_cipher = p.ucast_cipher;
  now.mcast_cipher = p.mcast_cipher;
  now.mgmt_cipher = p.mgmt_cipher;
  if (memcmp(&now, &r->saved_profile, sizeof now) == 0) {
    wlan_roam_chan_map_log_send(r);
    return;
  }
  // Another network: what the old one's scans learned does not apply.
  WLAN_MSG(MSG_LEGACY_MED, "roam: vdev %u new host profile, candidate cache and learned channels cleared",
           r->vdev ? r->vdev->id : 0xff, 0, 0);
  wlan_roam_ho_cache_clear(r);
  wlan_roam_ho_clear_candidates(&r->cnd_list);
  memset(r->chan_bitmap, 0, sizeof r->chan_bitmap);
  r->saved_profile = now;
}
