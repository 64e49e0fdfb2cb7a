// Interim definitions of what the upper MAC reaches beside the lower-MAC
// peer (wal_peer.h): the TID flush, beamforming and the pdev's rate and
// chain settings and the multicast groups.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/interim.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/rx/interim.h"

CMNOS_ASSERT_FILE("wal_peer");

WLAN_BSS interim_wal_peer_state interim_wal_peer;

void wal_rc_peer_set_non_data_rc(wal_peer* p, uint8_t rate) {
  if (p) p->non_data_rc = rate;
}
// Stands in for the TID flush: counted.
void wal_peer_flush_tids(wal_peer*, uint32_t mask, uint32_t) {
  ++interim_wal_peer.flushes;
  interim_wal_peer.last_flush_mask = mask;
}
// Stand in for beamforming and the pdev's rate settings: counted.
void wal_txbfee_set_gid_userpos(wal_vdev*, uint8_t, uint8_t) { ++interim_wal_peer.gid_calls; }
void wal_pdev_txbf_peer_add(wal_pdev*, wal_peer*) { ++interim_wal_peer.txbf_added; }
void wal_rc_pdev_enable_disable_cck_allowed(wal_pdev*, uint32_t enable, uint32_t mask, uint32_t) {
  ++interim_wal_peer.cck_calls;
  interim_wal_peer.cck_enable = enable;
  interim_wal_peer.cck_mask = mask;
}

// Stands in for the multicast group table: joins and leaves counted.
void wal_peer_mcast_group(uint32_t flags, uint32_t, const uint8_t*) {
  if (flags & WAL_MCAST_LEAVE) ++interim_wal_peer.mcast_leaves;
  else ++interim_wal_peer.mcast_joins;
}
