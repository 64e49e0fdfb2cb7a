// Roaming in the background of other requesters' scans, and the check
// against APs the handoff roamed to recently.
//
// Flow: when a scan of another requester (the host, the network-list
// offload, ...) starts, the scan-event handler asks
// `wlan_roam_bg_scan_usable` whether roaming may take its beacons and probe
// responses as a roam scan of reason 8 (better AP): the requester must be
// one the host named in the band-specific thresholds (0xb002), trigger 8
// enabled, the BSS peer present and unmarked, the current AP's beacon RSSI
// nonzero and at most the threshold of its band, and the handoff not holding
// scans. The handler then sets control bit 17 and takes the frames; the
// candidate checks run with reason 8, and at the scan's end
// `wlan_roam_bg_scan_better_ap` gives a saved candidate to the handoff (or
// tells the host when roaming is host-driven).
// The scans of requester 50 follow their own rule (control bit 11): the
// ninth word of the 5 GHz preference against the beacon RSSI.
//
// The recently-tried check (`wlan_roam_tried_ap_check`) reads the roam
// history the handoff keeps of the APs it roamed to: within the host's time
// window an AP of the history is not taken again on its channel, and
// another AP on the channel of an entry that carries the mark counts the
// host's RSSI penalty weaker. Everything here runs on "WLAN RT".
#include <string.h>

#include "os/cmnos_time.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_scan.h"
#include "wlan/conn/wlan_btm_offload.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/roam/wlan_roam.h"
#include "wlan/roam/wlan_roam_dense.h"

namespace {
enum : uint32_t {
  // The requesters whose scans bits 1-10 of the host's requester bitmap name.
  BG_REQUESTER_BITS = 10,
  // Peer flag bit 1: the BSS peer is marked, its scans are not roamed on.
  BSS_PEER_MARKED = 1u << 1,
  FREQ_5G_SPLIT = 4900,
  // The history entry's mark: its trigger-reason field holds 1.
  TRIED_MARK = 1,
  MS_PER_S = 1000,
  // The ninth word of the 5 GHz preference: as a signed byte, 96 (its
  // value at attach) and above keep roaming off the scans of requester 50.
  XBK_PREF_WORD = 8,
};
constexpr int32_t XBK_PREF_OFF = 96;
constexpr uint32_t kBgRequesters[BG_REQUESTER_BITS] = {29, 50, 5, 27, 49, 46, 18, 18, 34, 16};

uint32_t bssid_hi(const uint8_t* b) { return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3]; }
uint32_t bssid_lo(const uint8_t* b) { return (uint32_t)b[4] << 8 | b[5]; }

bool requester_listed(const wlan_roam_vdev* r, uint32_t requester) {
  for (uint32_t i = 0; i < BG_REQUESTER_BITS; ++i)
    if ((r->foreign_req_bitmap & (1u << (i + 1))) && kBgRequesters[i] == requester) return true;
  return false;
}
}  // namespace

uint32_t wlan_roam_bg_scan_usable(wlan_roam_vdev* r, uint32_t requester) {
  if (!r || requester == WLAN_SCAN_REQUESTER_ROAM || requester == WLAN_ROAM_BG_REQUESTER_XBK) return 0;
  if ((r->disabled_trigger_mask & (1u << WLAN_ROAM_TRIG_BETTER_AP)) || !(r->scan_mode & 3u)) return 0;
  if (!requester_listed(r, requester)) return 0;
  wlan_vdev* v = r->vdev;
  const wlan_peer* bss = v ? static_cast<const wlan_peer*>(v->bss_peer) : nullptr;
  if (!bss || (bss->flags & BSS_PEER_MARKED)) return 0;
  const uint32_t rssi = wlan_scan_bcn_rssi(v) & 0xff;
  const uint32_t band = v->chan && v->chan->mhz > FREQ_5G_SPLIT ? r->band_thresh_5g : r->band_thresh_2g;
  if (rssi == 0 || rssi > band) {
    WLAN_MSG(MSG_LEGACY_LOW, "roam: vdev %u scan of requester %u not used, beacon rssi %d band threshold %d", v->id, requester,
             rssi, band);
    return 0;
  }
  if ((r->ho_cfg.flags & WLAN_ROAM_HO_F_ENABLED) && (r->ho.flags & ROAM_HO_F_SCANS_PAUSED)) return 0;
  // The data frames say the link is better than its beacons do: no roaming.
  if (wlan_roam_data_rssi_good(r, WLAN_ROAM_DATA_RSSI_F_BG_SCAN, rssi)) return 0;
  WLAN_MSG(MSG_LEGACY_MED, "roam: vdev %u uses the scan of requester %u (beacon rssi -%d dBm)", v->id, requester,
           wlan_roam_rssi_dbm_mag(rssi));
  return 1;
}

uint32_t wlan_roam_bg_scan_xbk_roams(const wlan_roam_vdev* r) {
  return r && (int8_t)(uint8_t)r->pref_5g[XBK_PREF_WORD] < XBK_PREF_OFF ? 1 : 0;
}

uint32_t wlan_roam_bg_scan_xbk_usable(wlan_roam_vdev* r) {
  if (!wlan_roam_bg_scan_xbk_roams(r)) return 0;
  wlan_vdev* v = r->vdev;
  const int32_t rssi = v && v->bss_peer ? (int32_t)(wlan_scan_bcn_rssi(v) & 0xff) : 0;
  return (int8_t)(uint8_t)r->pref_5g[XBK_PREF_WORD] <= rssi ? 1 : 0;
}

void wlan_roam_bg_scan_better_ap(wlan_roam_vdev* r) {
  if (!r || !(r->ctrl & WLAN_ROAM_CTRL_CND_SAVED) || !r->vdev) return;
  if (!(r->ho_cfg.flags & WLAN_ROAM_HO_F_ENABLED)) {
    // Host-driven roaming: the host hears of the better AP and decides.
    (void)_wlan_roam_event_to_host_with_notif_params(r->vdev->id, WLAN_ROAM_EV_BETTER_AP, 0, 0);
    return;
  }
  // The AP's own transition advice comes first when the BTM offload asks for it.
  if (wlan_btm_ofld_flag9_is_set(r->vdev) &&
      wlan_roam_try_btm_query(r->vdev, WLAN_ROAM_SCAN_CANDIDATES, WLAN_ROAM_TRIG_BETTER_AP))
    return;
  if (wlan_roam_ho_start(r, 0, 0, WLAN_ROAM_TRIG_BETTER_AP) != 1)
    WLAN_MSG(MSG_LEGACY_MED, "roam: vdev %u better AP of a background scan, handoff not started", r->vdev->id);
}

uint32_t wlan_roam_tried_ap_check(wlan_roam_vdev* r, wlan_roam_cnd_rec* rec, uint32_t reason) {
  if (!r || !rec || !r->tried_enable || reason >= 32 || !(r->tried_reasons & (1u << reason))) return 0;
  // An invoke names its own APs.
  if (r->ctrl & WLAN_ROAM_CTRL_FORCED_LIST) return 0;
  const wlan_roam_history& h = r->history;
  const uint32_t n = h.count < WLAN_ROAM_HISTORY_MAX ? h.count : (uint32_t)WLAN_ROAM_HISTORY_MAX;
  const uint32_t now = cmnos_get_time_ms();
  const uint64_t window_ms = (uint64_t)r->tried_window_s * MS_PER_S;
  for (uint32_t i = 0; i < n; ++i) {
    const wlan_roam_history_entry& e = h.e[i];
    if (wlan_roam_freq_to_chan(e.freq) != rec->chan) continue;
    // The stamps are the millisecond clock's; the difference survives its wrap.
    const uint32_t age_ms = now - (uint32_t)(e.time_us / 1000);
    if (age_ms > window_ms) continue;
    if (memcmp(e.bssid, rec->bssid, 6) == 0) {
      WLAN_MSG(MSG_LEGACY_LOW, "roam: candidate %08x%04x roamed to %u ms ago", bssid_hi(rec->bssid), bssid_lo(rec->bssid),
               age_ms);
      return WLAN_ROAM_EC_RECENTLY_TRIED;
    }
    if (e.reason == TRIED_MARK) rec->rssi = (uint16_t)(rec->rssi > r->tried_penalty ? rec->rssi - r->tried_penalty : 0);
  }
  return 0;
}
