// Failure accounting of PPDU completions: a success clears the peer's and
// the TID's failure state; consecutive failures count towards the peer's
// low-ack event (peer data event 0x800000 each time the vdev's low-ack
// count of failed PPDUs is reached) and its kickout, delivered once the
// vdev's threshold is reached after three seconds of failures.
#include "os/cmnos_assert.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_core_ops.h"
#include "wal/core/obj/wal_pdev_stats.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_timer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "whal/whal_wmac_recipes.h"

CMNOS_ASSERT_FILE("wal_tx_common");

namespace {
constexpr uint64_t kKickoutAfterUs = 2999999;
constexpr uint32_t kRxSnapshotTx = 5;                       // receive-ring snapshot reason: the transmit path
constexpr uint32_t kPktInfoKickout = 1;  // the kickout record's subtype among the diagnostic records
constexpr uint32_t kCurTimeGlobal = 6;
}  // namespace

void wal_tx_send_check_tx_ppdu_fail_threshold(wal_pdev* pdev, wal_peer_tid* t, const tx_send_isr_rec*,
                                              uint32_t success) {
  wal_peer* peer = t->peer;
  if (!peer) return;
  if (success) {
    if (peer->tx_consec_fail)
      WLAN_MSG(MSG_LEGACY_MED, "wal_tx_common: peer %u delivered after %u failed PPDUs", peer->peer_id,
               peer->tx_consec_fail);
    peer->tx_consec_fail = 0;
    peer->tx_first_fail_us = 0;
    peer->tx_low_ack = 0;
    return;
  }
  const uint64_t now = pdev->mac_ctx ? whal_wmac_get_cur_time64(pdev->mac_ctx, kCurTimeGlobal) : 0;
  if (peer->tx_consec_fail++ == 0) peer->tx_first_fail_us = now;
  wal_vdev* vdev = peer->vdev;
  // The host's peer transmit-failure threshold (vdev parameter 63) is the
  // low-ack count; the kickout reads the same threshold.
  const uint32_t thresh = vdev ? wal_vdev_field_get(vdev, WAL_VDEV_FIELD_TXFAIL_THRESH) & 0xffff : 0;
  if (thresh && ++peer->tx_low_ack == thresh) {
    uint32_t record[2] = {WAL_PEER_DATA_EV_LOW_ACK, ++peer->tx_low_ack_events};
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_tx_common: peer %u low ack %u after %u failed PPDUs", peer->peer_id, record[1],
             thresh);
    peer->tx_low_ack = 0;
    zn_wal_peer_deliver_event(peer, record, WAL_PEER_DATA_EV_LOW_ACK);
  }
  if (thresh && peer->tx_consec_fail > thresh / 2)
    WLAN_MSG(MSG_LEGACY_HIGH, "peer=0x%x, consecutive failure=%d, kickout thresh=%d", peer->peer_id,
             peer->tx_consec_fail, thresh);
  if (thresh && peer->tx_consec_fail >= thresh && now - peer->tx_first_fail_us > kKickoutAfterUs) {
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_tx_common: kickout peer %u after %u failed PPDUs, first 0x%x now 0x%x",
             peer->peer_id, peer->tx_consec_fail, (uint32_t)peer->tx_first_fail_us, (uint32_t)now);
    // The receive rings' state and, for the host's packet log, the kickout's
    // counts and times (20 bytes: vdev and peer, TID, failures, first
    // failure and now, low words).
    wal_core_pdev_rx_ring_snapshot(pdev, kRxSnapshotTx);
    const uint32_t kick[5] = {(vdev ? vdev->vdev_id : 0u) << 16 | (peer->peer_id & 0xffff), wal_peer_tid_num(t),
                              peer->tx_consec_fail, (uint32_t)peer->tx_first_fail_us, (uint32_t)now};
    (void)wal_tx_pkt_info_write(WAL_TX_PKT_INFO_REC_DIAG, kick, sizeof kick, kPktInfoKickout, 0, pdev->pdev_id);
    // The kickout event carries two words (the TID, then 0 where the
    // peer-idle kickout names its kind).
    uint32_t record[3] = {WAL_PEER_DATA_EV_KICKOUT, wal_peer_tid_num(t), 0};
    wal_peer_deliver_kickout_event(peer, record);
    peer->tx_consec_fail = 0;
  }
}
