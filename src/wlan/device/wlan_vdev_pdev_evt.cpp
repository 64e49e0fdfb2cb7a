// The vdev module's handler of lower-MAC pdev events (mask 0x9006), one
// registration per MAC made by the vdev module initialisation:
//
//   0x2    a peer joined: an access point (not a P2P device) runs its peer
//          hook for a peer without flags 2 and 16; the peer gets its
//          kick-out notifier (peer data event 0x10000 -> WMI 0x6001)
//   0x4    a peer left: the BSS peer takes the channel requests of a
//          station, access point or NDI with it; an access point left
//          without peers runs its idle hook; an access point or NDI holding
//          a channel request, not starting and with every peer keyed stops
//          that request
//   0x1000 the MAC's beaconing vdevs: kept per MAC, the started ones set
//          up their channel requests again
//   0x8000 the MAC was reset: the MAC is re-evaluated
//
// The handler runs on the pdev's control thread ("WLAN RT", the thread of
// the vdev commands). The events name the peer by its lower-MAC id: a
// peer-left event may arrive after the lower MAC's confirmation has returned
// the peer's records, so it uses only what the event carries (the peer's
// vdev and type).
#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/wlan_log.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/device/wlan_vdev_schedule_api.h"

CMNOS_ASSERT_FILE("wlan_vdev_pdev_evt");

namespace {
// Upper-MAC peer flag-word bits that keep an access point's peer hook from running.
constexpr uint32_t PEER_F_NO_JOIN_HOOK = 0x2 | 0x10;
constexpr uint32_t PEER_F_KEYED = 0x1;  // flag bit 0: the peer's pairwise key is installed

int mac_of(const wlan_dev* d, const void* pdev) {
  for (uint32_t m = 0; m < d->mac_count && m < WAL_MAX_MACS; ++m)
    if (d->wal_devs[m] == pdev) return (int)m;
  return -1;
}

// The live row whose lower-MAC peer is `w`, or has id `id` when `w` is
// null. Under the vdev lock: a row's lower-MAC peer is valid while the row
// holds it.
wlan_peer* row_of(wlan_dev* d, const wal_peer* w, uint32_t id) {
  A_ASSERT(!d || cmnos_rmutex_held_by_me(&d->vdev_lock));
  for (uint32_t i = 0; i < wlan_peer_table_rows(d); ++i) {
    wlan_peer* p = wlan_peer_table_row(d, i);
    if (!p || !p->wal || !p->ref_count || (p->delete_flags & WLAN_PEER_DEL_DELETED)) continue;
    if (w ? p->wal == w : p->wal->peer_id == id) return p;
  }
  return nullptr;
}

// The vdev whose lower-MAC vdev has id `id`.
wlan_vdev* vdev_of(wlan_dev* d, uint32_t id) {
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (v && !wlan_vdev_is_free(v) && v->wal && v->wal->vdev_id == id) return v;
  }
  return nullptr;
}

// Peer data event 0x10000 (the lower MAC gave up on the station): the
// host's kick-out event.
void peer_kickout_notif(wal_peer* w, const uint32_t*) {
  wlan_dev* d = g_wlan_dev;
  wlan_vdev_lock();
  wlan_peer* p = d && w ? row_of(d, w, 0) : nullptr;
  wmi_peer_view view = {};
  if (p && p->vdev) {
    view.peer = p;
    memcpy(view.mac, p->mac_addr, 6);
    view.has_vdev = 1;
    view.vdev_id = p->vdev->id;
    view.vdev_type = p->vdev->type;
    view.kind = p->type;
    view.is_bss_peer = p == p->vdev->bss_peer;
  }
  wlan_vdev_unlock();
  if (!view.has_vdev) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u: peer kick-out", view.vdev_id);
  _wmi_peer_sta_kickout_event(&view);
}

void peer_joined(wlan_dev* d, const wal_pdev_peer_event& pe) {
  wlan_vdev* v = vdev_of(d, pe.vdev_id);
  if (!v) return;
  wlan_vdev_lock();
  wlan_peer* p = row_of(d, nullptr, pe.peer_id);
  const uint32_t flags = p ? p->flags : 0;
  wal_peer* w = p ? p->wal : nullptr;
  wlan_vdev_unlock();
  if (!p || p->vdev != v) return;  // gone again before the event ran
  if (v->type == WLAN_VDEV_TYPE_AP && v->subtype != WLAN_VDEV_SUBTYPE_P2P_DEV && !(flags & PEER_F_NO_JOIN_HOOK))
    wlan_vdev_ap_hold_ch_req(v);
  if (wal_register_data_event_notif(w, v->wal, peer_kickout_notif, WAL_PEER_DATA_EV_KICKOUT) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: no kick-out notifier for a new peer", v->id);
}

// The live peers of the vdev other than its BSS and self peers (and the
// hidden ones): how many remain, and how many of them wait for their key.
struct remaining {
  const wlan_vdev* v;
  uint32_t peers, unkeyed;
};
int count_remaining(wlan_peer* p, void* ctx) {
  remaining* r = static_cast<remaining*>(ctx);
  const wlan_vdev* v = r->v;
  if (!p->ref_count || (p->delete_flags & WLAN_PEER_DEL_DELETED) || p->type == WLAN_PEER_TYPE_HIDDEN ||
      p == v->bss_peer || p == v->self_peers[0] || p == v->self_peers[1])
    return 0;
  ++r->peers;
  if (!(p->flags & PEER_F_KEYED)) ++r->unkeyed;
  return 0;
}

void peer_left(wlan_dev* d, const wal_pdev_peer_event& pe) {
  wlan_vdev* v = vdev_of(d, pe.vdev_id);
  if (!v) return;
  const bool ap = v->type == WLAN_VDEV_TYPE_AP, ndi = v->type == WLAN_VDEV_TYPE_NDI;
  if (pe.type == WLAN_PEER_TYPE_BSS && (ap || ndi || v->type == WLAN_VDEV_TYPE_STA)) {
    // A station keeps no station timer here yet: its up does not arm one.
    WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u: BSS peer left, channel requests released", v->id);
    wlan_vdev_release_chan_reqs(v);
  }
  remaining r = {v, 0, 0};
  wlan_vdev_lock();
  wlan_vdev_iterate_peers(d, v, count_remaining, &r);
  wlan_vdev_unlock();
  if (ap && r.peers == 0) wlan_vdev_ap_idle_hook(v);
  if ((ap || ndi) && v->crit_ch_req && !(v->flags2 & WLAN_VDEV_F2_START_IN_PROGRESS) && r.unkeyed == 0)
    wlan_vdev_stop_chan_req(v);
}

void beaconing_vdevs(wlan_dev* d, uint32_t mac, uint32_t bitmap) {
  d->vdev_bitmap[mac] = bitmap;
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (!v || wlan_vdev_is_free(v) || !(v->state_flags & WLAN_VDEV_ST_STARTED)) continue;
    const uint32_t index = v->wal ? v->wal->vdev_id : v->id;
    if (index < 32 && (bitmap >> index & 1)) wlan_vdev_ch_req_setup(v);
  }
}
}  // namespace

void wlan_vdev_pdev_evt_handler(void* pdev, wal_pdev_event* ev, void* ctx) {
  wlan_dev* d = static_cast<wlan_dev*>(ctx);
  if (!d || !ev) return;
  const int mac = mac_of(d, pdev);
  if (mac < 0) return;
  // The vdev slots change under the vdev lock on the MAC's thread too (the
  // vdev delete confirmation): the handlers that look vdevs up hold it from
  // the lookup to the end (a recursive mutex).
  switch (ev->type) {
    case WAL_PDEV_EVT_PEER_CREATED:
      wlan_vdev_lock();
      peer_joined(d, wal_pdev_event_get_peer(ev));
      wlan_vdev_unlock();
      break;
    case WAL_PDEV_EVT_PEER_DELETED:
      wlan_vdev_lock();
      peer_left(d, wal_pdev_event_get_peer(ev));
      wlan_vdev_unlock();
      break;
    case WAL_PDEV_EVT_SWBA_SET:
      wlan_vdev_lock();
      beaconing_vdevs(d, (uint32_t)mac, ev->data[0]);
      wlan_vdev_unlock();
      break;
    case WAL_PDEV_EVT_RESET_DONE: wlan_vdev_mac_reevaluate((uint32_t)mac); break;
    default: break;
  }
}
