// What the records and the data path below the WAL core reach of the core's
// sequences: the peer's TID contexts and parameters, the connection pause
// and block holds, the receive-ring snapshot, the PM bit of a local frame,
// a reset run in place, the transmit classification's TDLS notice and
// recent-address table, and the vdev's signal history data receive feeds.
// The core sits above them all, so it registers these once from
// wal_soc_init (wal_soc_dev_hw.cpp); the lower libraries
// call each through its wrapper here, which says what happens while nothing
// is registered (a data path driven without the WAL core's init).
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/zn_wal_connection_pause.h"

struct wal_pdev;
struct wal_vdev;
struct wal_local_frag_desc;

struct wal_core_ops {
  // zn_wal_peer_alloc_tid, wal_peer_tid_delete, wal_peer_tid_sched_cmd_done (zn_wal_peer.cpp).
  int (*peer_alloc_tid)(wal_peer* peer, uint32_t tid, wal_peer_tid** out, uint32_t budget_flag);
  int (*peer_tid_delete)(wal_peer* peer, uint32_t tid);
  void (*peer_tid_sched_cmd_done)(wal_peer_tid* tid);
  // wal_peer_set_param (zn_wal_peer_param.cpp).
  int (*peer_set_param)(wal_peer* peer, uint32_t id, uintptr_t value);
  // The per-module holds (zn_wal_connection_pause.cpp).
  int (*connection_pause_enable)(wal_peer* peer, uint32_t module, uint32_t tid_mask, uint32_t flush);
  int (*connection_pause_disable)(wal_peer* peer, uint32_t module, uint32_t tid_mask);
  int (*connection_block_enable)(wal_peer* peer, uint32_t module, uint32_t tid_mask, uint32_t flush,
                                 wal_pause_cb_fn cb, void* arg);
  int (*connection_block_disable)(wal_peer* peer, uint32_t module, uint32_t tid_mask, wal_pause_cb_fn cb, void* arg);
  // The counted release of a held TID (zn_wal_connection_pause.cpp).
  int (*connection_pause_send_frames)(wal_peer* peer, uint32_t tid, uint16_t count, uint32_t send_arg);
  // wal_pdev_rx_ring_snapshot (wal_pdev_stats.cpp).
  void (*pdev_rx_ring_snapshot)(wal_pdev* pdev, uint32_t reason);
  // wal_peer_sync_frame_pm_bit (zn_wal_local_frames_wifi_ip02.cpp).
  void (*peer_sync_frame_pm_bit)(wal_vdev* vdev, wal_peer* peer, wal_local_frag_desc* l);
  // The handler of the reset message (zn_wal_phy_dev_param.cpp), run in
  // place by a reset request made while no WLAN thread runs.
  void (*pdev_reset_msg_hdlr)(void* arg, uint32_t sender, uint64_t reason, void* p1, void* pdev);
  // The transmit classification: a TDLS discovery request went out on the
  // station vdev (wal_tdls_post_peer_traffic_msg, wal_tdls.cpp); a group
  // frame's source into the pdev's recent-address table of the receive
  // offload, 1 when the table is full (rx_offload_addr_add).
  void (*vdev_tdls_traffic)(wal_vdev* vdev);
  uint32_t (*pdev_recent_addr_add)(wal_pdev* pdev, const uint8_t* mac);
  // Data receive: the vdev's signal history (wal_vdev_update_snr,
  // wal_vdev_update_snr_per_chain, zn_wal_vdev.cpp).
  void (*vdev_update_snr)(wal_vdev* vdev, uint32_t kind, uint8_t snr);
  void (*vdev_update_snr_per_chain)(wal_vdev* vdev, uint32_t kind, const int8_t snr[2]);
  // A buffer station's received-data event of its TDLS peer to the PTI
  // answer check (wal_ps_tdls_rx_notify, wal_tdls.cpp).
  void (*ps_tdls_rx_notify)(wal_peer* peer, const uint32_t* record);
};
void wal_core_register_ops(const wal_core_ops* ops);
extern const wal_core_ops* g_wal_core_ops;

// Nothing registered: no context (2, *out null).
inline int wal_core_peer_alloc_tid(wal_peer* peer, uint32_t tid, wal_peer_tid** out, uint32_t budget_flag) {
  const wal_core_ops* o = g_wal_core_ops;
  if (o && o->peer_alloc_tid) return o->peer_alloc_tid(peer, tid, out, budget_flag);
  if (out) *out = nullptr;
  return WAL_PEER_NO_MEMORY;
}
// Nothing registered: nothing is deleted (0).
inline int wal_core_peer_tid_delete(wal_peer* peer, uint32_t tid) {
  const wal_core_ops* o = g_wal_core_ops;
  return o && o->peer_tid_delete ? o->peer_tid_delete(peer, tid) : (int)WAL_PEER_OK;
}
// Nothing registered: nothing happens.
inline void wal_core_peer_tid_sched_cmd_done(wal_peer_tid* tid) {
  const wal_core_ops* o = g_wal_core_ops;
  if (o && o->peer_tid_sched_cmd_done) o->peer_tid_sched_cmd_done(tid);
}
// Nothing registered: the parameter is not applied (3).
inline int wal_core_peer_set_param(wal_peer* peer, uint32_t id, uintptr_t value) {
  const wal_core_ops* o = g_wal_core_ops;
  return o && o->peer_set_param ? o->peer_set_param(peer, id, value) : (int)WAL_PEER_BAD_ARG;
}
// Nothing registered: no hold is posted (0).
inline int wal_core_connection_pause_enable(wal_peer* peer, uint32_t module, uint32_t tid_mask, uint32_t flush) {
  const wal_core_ops* o = g_wal_core_ops;
  return o && o->connection_pause_enable ? o->connection_pause_enable(peer, module, tid_mask, flush) : 0;
}
inline int wal_core_connection_pause_disable(wal_peer* peer, uint32_t module, uint32_t tid_mask) {
  const wal_core_ops* o = g_wal_core_ops;
  return o && o->connection_pause_disable ? o->connection_pause_disable(peer, module, tid_mask) : 0;
}
inline int wal_core_connection_block_enable(wal_peer* peer, uint32_t module, uint32_t tid_mask, uint32_t flush,
                                            wal_pause_cb_fn cb, void* arg) {
  const wal_core_ops* o = g_wal_core_ops;
  return o && o->connection_block_enable ? o->connection_block_enable(peer, module, tid_mask, flush, cb, arg) : 0;
}
inline int wal_core_connection_block_disable(wal_peer* peer, uint32_t module, uint32_t tid_mask, wal_pause_cb_fn cb,
                                             void* arg) {
  const wal_core_ops* o = g_wal_core_ops;
  return o && o->connection_block_disable ? o->connection_block_disable(peer, module, tid_mask, cb, arg) : 0;
}
// Nothing registered: nothing is released (0).
inline int wal_core_connection_pause_send_frames(wal_peer* peer, uint32_t tid, uint16_t count, uint32_t send_arg) {
  const wal_core_ops* o = g_wal_core_ops;
  return o && o->connection_pause_send_frames ? o->connection_pause_send_frames(peer, tid, count, send_arg) : 0;
}
// Nothing registered: no snapshot is taken.
inline void wal_core_pdev_rx_ring_snapshot(wal_pdev* pdev, uint32_t reason) {
  const wal_core_ops* o = g_wal_core_ops;
  if (o && o->pdev_rx_ring_snapshot) o->pdev_rx_ring_snapshot(pdev, reason);
}
// Nothing registered: the frame's PM bit stays as it is.
inline void wal_core_peer_sync_frame_pm_bit(wal_vdev* vdev, wal_peer* peer, wal_local_frag_desc* l) {
  const wal_core_ops* o = g_wal_core_ops;
  if (o && o->peer_sync_frame_pm_bit) o->peer_sync_frame_pm_bit(vdev, peer, l);
}
// Nothing registered: the reset does not run (the claim stays).
inline void wal_core_pdev_reset_in_place(wal_pdev* pdev, uint32_t sender, uint32_t reason) {
  const wal_core_ops* o = g_wal_core_ops;
  if (o && o->pdev_reset_msg_hdlr) o->pdev_reset_msg_hdlr(nullptr, sender, reason, nullptr, pdev);
}
// Nothing registered: nothing happens.
inline void wal_core_vdev_tdls_traffic(wal_vdev* vdev) {
  const wal_core_ops* o = g_wal_core_ops;
  if (o && o->vdev_tdls_traffic) o->vdev_tdls_traffic(vdev);
}
// Nothing registered: the table is never full (0).
inline uint32_t wal_core_pdev_recent_addr_add(wal_pdev* pdev, const uint8_t* mac) {
  const wal_core_ops* o = g_wal_core_ops;
  return o && o->pdev_recent_addr_add ? o->pdev_recent_addr_add(pdev, mac) : 0;
}
// Nothing registered: the sample is not kept.
inline void wal_core_vdev_update_snr(wal_vdev* vdev, uint32_t kind, uint8_t snr) {
  const wal_core_ops* o = g_wal_core_ops;
  if (o && o->vdev_update_snr) o->vdev_update_snr(vdev, kind, snr);
}
inline void wal_core_vdev_update_snr_per_chain(wal_vdev* vdev, uint32_t kind, const int8_t snr[2]) {
  const wal_core_ops* o = g_wal_core_ops;
  if (o && o->vdev_update_snr_per_chain) o->vdev_update_snr_per_chain(vdev, kind, snr);
}
// Nothing registered: the frame answers no PTI.
inline void wal_core_ps_tdls_rx_notify(wal_peer* peer, const uint32_t* record) {
  const wal_core_ops* o = g_wal_core_ops;
  if (o && o->ps_tdls_rx_notify) o->ps_tdls_rx_notify(peer, record);
}
