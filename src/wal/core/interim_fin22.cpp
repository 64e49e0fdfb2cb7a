// Interim definitions of the lower MAC's per-peer data-event notifiers
// (wal_modules.h), until the notifier module lands: a small table of
// registrations, delivered in place, and dropped with their peer when the
// peer is freed.
#include "os/wlan_data.h"
#include "wal/core/interim.h"
#include "wal/core/wal_modules.h"
#include "wal/core/wal_peer.h"

WLAN_BSS interim_wal_peer_notif interim_wal_peer_notifs[INTERIM_WAL_PEER_NOTIFS];

namespace {
interim_wal_peer_notif* find(wal_peer* peer, wal_vdev* vdev, wal_peer_data_event_fn cb) {
  for (interim_wal_peer_notif& n : interim_wal_peer_notifs)
    if (n.cb == cb && n.peer == peer && n.vdev == vdev) return &n;
  return nullptr;
}
wal_vdev* vdev_of(wal_peer* peer, wal_vdev* vdev) { return vdev ? vdev : peer ? peer->vdev : nullptr; }
}  // namespace

// Stands in for the peer notifier registration: kept in the table.
uint32_t wal_register_data_event_notif(wal_peer* peer, wal_vdev* vdev, wal_peer_data_event_fn cb, uint32_t mask) {
  if (!peer && !vdev) return 3;
  vdev = vdev_of(peer, vdev);
  if (interim_wal_peer_notif* n = find(peer, vdev, cb)) {
    n->mask = mask;
    return 0;
  }
  interim_wal_peer_notif* n = find(nullptr, nullptr, nullptr);
  if (!n) return 2;
  *n = {peer, vdev, cb, mask};
  return 0;
}
uint32_t wal_unregister_data_event_notif(wal_peer* peer, wal_vdev* vdev, wal_peer_data_event_fn cb) {
  if (!peer && !vdev) return 3;
  interim_wal_peer_notif* n = cb ? find(peer, vdev_of(peer, vdev), cb) : nullptr;
  if (!n) return 3;
  *n = {};
  return 0;
}
// Stands in for the fan-out: the peer's notifiers and those of all peers
// of its vdev, called in place.
void zn_wal_peer_deliver_event(wal_peer* peer, uint32_t* record, uint32_t bit) {
  if (!peer) return;
  record[0] = bit;
  for (interim_wal_peer_notif& n : interim_wal_peer_notifs)
    if (n.cb && (n.mask & bit) && (n.peer == peer || (!n.peer && n.vdev == peer->vdev))) n.cb(peer, record);
}
void interim_wal_peer_notifs_drop(wal_peer* peer) {
  for (interim_wal_peer_notif& n : interim_wal_peer_notifs)
    if (n.peer == peer) n = {};
}
