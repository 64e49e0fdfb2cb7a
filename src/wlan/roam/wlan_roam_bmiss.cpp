// The beacon-miss side of roam scanning: the final-beacon-miss timer and
// the receive-ring snapshots taken at the misses.
//
// A final beacon miss starts a roam scan that may roam (control bit 8).
// When that scan ends without handing a candidate on (nothing eligible,
// removed, failed), the station is still without beacons: 20 ms later
// (the final-beacon-miss interval) the timer tells the host with roam event
// reason 2 (beacon miss), so that the host does not wait on a link that
// roaming gave up. Bit 8 is cleared with it, so the next final miss is
// taken again.
//
// Each beacon miss also keeps a snapshot of the MAC's receive rings for
// the diagnosis of the loss: kind 1 at the first miss, kind 2 at the final
// one.
//
// Everything runs on "WLAN RT" (beacon-miss notifications, scan events,
// timers).
#include "wlan/roam/wlan_roam.h"

#include "os/cmnos_timer.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_core_ops.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/roam/roam_api.h"

namespace {
void final_bmiss_timer_fn(cmnos_timer*, void* arg) { wlan_roam_final_bmiss_timer_fn(static_cast<wlan_roam_vdev*>(arg)); }
}  // namespace

void wlan_roam_final_bmiss_timer_fn(wlan_roam_vdev* r) {
  if (!r) return;
  r->timer_armed &= ~(1u << WLAN_ROAM_TMR_FINAL_BMISS);
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_SCAN_TIMER_EXPIRE id = %d final bmiss: vdev %d beacon miss to the host",
           WLAN_ROAM_TMR_FINAL_BMISS, wlan_roam_vdev_id_of(r));
  (void)_wlan_roam_event_to_host_with_notif_params(wlan_roam_vdev_id_of(r), WLAN_ROAM_EV_BMISS, 0, 0);
}

void wlan_roam_final_bmiss_timer_ctrl(wlan_roam_vdev* r, uint32_t start) {
  if (!r) return;
  const uint32_t ms = r->bmiss_final_ms;
  cmnos_timer* t = &r->final_bmiss_timer;
  if (r->timer_armed & (1u << WLAN_ROAM_TMR_FINAL_BMISS)) {
    (void)cmnos_timer_disarm(t);
    r->timer_armed &= ~(1u << WLAN_ROAM_TMR_FINAL_BMISS);
    WLAN_MSG(MSG_LEGACY_LOW, "ROAM_SCAN_TIMER_STOP  id = %d (periodic 1/hirssi 2/first bmiss 3/rssi_config 4/per rest 5/final bmiss 6/bss load 7) interval = %d(msec)", WLAN_ROAM_TMR_FINAL_BMISS, ms);
  }
  if (!start) return;
  if (!(t->flags & CMNOS_TIMER_FLAG_PREPARED)) cmnos_timer_setfn(t, final_bmiss_timer_fn, r);
  cmnos_timer_arm(t, (uint64_t)ms * 1000, 0);
  r->timer_armed |= 1u << WLAN_ROAM_TMR_FINAL_BMISS;
  WLAN_MSG(MSG_LEGACY_LOW, "ROAM_SCAN_TIMER_START  id = %d (periodic 1/hirssi 2/first bmiss 3/rssi_config 4/per rest 5/final bmiss 6/bss load 7) interval = %d(msec)", WLAN_ROAM_TMR_FINAL_BMISS, ms);
}

bool wlan_roam_final_bmiss_scan_failed(wlan_roam_vdev* r) {
  if (!r || !(r->ctrl & WLAN_ROAM_CTRL_FINAL_BMISS)) return false;
  r->ctrl &= ~(WLAN_ROAM_CTRL_FINAL_BMISS | WLAN_ROAM_CTRL_PARTIAL_SCAN);
  WLAN_MSG(MSG_LEGACY_MED, "roam: vdev %u final beacon-miss scan ended without a roam", wlan_roam_vdev_id_of(r));
  wlan_roam_final_bmiss_timer_ctrl(r, 1);
  return true;
}

void wlan_roam_bmiss_snapshot(wlan_roam_vdev* r, uint32_t kind) {
  wal_vdev* wv = r && r->vdev ? r->vdev->wal : nullptr;
  if (wal_pdev* p = wv ? wal_vdev_get_pdev(wv) : nullptr) wal_core_pdev_rx_ring_snapshot(p, kind);
}
