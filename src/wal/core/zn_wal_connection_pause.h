// The transmit pause sequences (zn_wal_connection_pause.cpp and the TID
// pause machine of zn_wal_connection_pause_sm.cpp): set-up, requests,
// message handlers and the hardware pause helpers, over the pause records
// of wal/core/obj/zn_wal_connection_pause.h.
#pragma once
#include <stdint.h>

#include "wal/core/obj/zn_wal_connection_pause.h"

// ---- set-up ---------------------------------------------------------------------------
// The pools (SoC attach) and the handlers of messages 18 and 19. Nodes:
// 50 plus two per peer, vdev and pdev the configuration allows; queue
// heads: one per peer, vdev and pdev.
wal_pause_pools* wal_tx_pause_init(const wal_attach_cfg* cfg, uint32_t num_macs);
// Bytes of arena memory wal_tx_pause_init takes for `cfg`.
uint64_t wal_tx_pause_init_bytes(const wal_attach_cfg* cfg, uint32_t num_macs);
// The pdev's records, pause machine and pending queue (pdev attach).
void wal_tx_pause_pdev_attach(wal_pdev* pdev);
// Pdev events 0x2 (peer created) and 0x4 (peer deleted), on the pause thread.
void wal_tx_pause_pdev_event_handler(void* pdev, wal_pdev_event* ev, void* arg);
// The steps of those events (also for the factory-test set-up).
void wal_tx_pause_peer_created(wal_peer* peer);
void wal_tx_pause_peer_deleted(wal_peer* peer);
// Vdev attach (create 1: queue head and kind 10) or reset (create 0: kind 8).
void wal_vdev_pause_reset_common(wal_vdev* vdev, uint32_t create);
// Vdev detach: the vdev's state reset as for kind 8, its queue head returned.
void wal_tx_pause_vdev_detach(wal_vdev* vdev);
// ---- requests (any thread; the result is 1 when posted) -------------------------------
int wal_connection_pause_enable_base(wal_peer* peer, uint32_t requester, uint32_t module, uint32_t tid_mask,
                                     uint32_t flush, wal_pause_cb_fn cb, void* arg);
int wal_connection_pause_enable(wal_peer* peer, uint32_t module, uint32_t tid_mask, uint32_t flush);
int wal_connection_pause_disable(wal_peer* peer, uint32_t module, uint32_t tid_mask);
// Both return 9.
int wal_connection_block_enable(wal_peer* peer, uint32_t module, uint32_t tid_mask, uint32_t flush,
                                wal_pause_cb_fn cb, void* arg);
int wal_connection_block_disable(wal_peer* peer, uint32_t module, uint32_t tid_mask, wal_pause_cb_fn cb, void* arg);
int wal_vdev_pause_enable(wal_vdev* vdev, uint32_t module, uint32_t block, wal_pause_cb_fn cb);
int wal_vdev_pause_disable(wal_vdev* vdev, uint32_t module, uint32_t block, wal_pause_cb_fn cb);
void wal_pdev_pause_enable(wal_pdev* pdev);
int wal_pdev_pause_disable(wal_pdev* pdev);
// 0 when the peer has no such TID context; a zero count asserts.
int wal_connection_pause_send_frames(wal_peer* peer, uint32_t tid, uint16_t count, uint32_t send_arg);
int wal_connection_pause_ps_prereqs(wal_peer* peer, uint32_t ps_state, uint32_t tid_mask, void* arg);
int wal_vdev_pause_reset(wal_vdev* vdev);
int wal_pdev_pause_notify_vdev_create(wal_vdev* vdev);
int wal_connection_pause_attach_tid(wal_peer_tid* tid);
int wal_connection_pause_tidq_hwq_empty(wal_peer_tid* tid);
void wal_peer_pause_reset(wal_peer* peer);
void wal_tx_pause_check_pending_vdev_cmd_completions(wal_vdev* vdev);
void wal_tx_pause_check_pending_pdev_cmd_completions(wal_pdev* pdev);
// The peer's own completion check (pause thread).
void wal_tx_pause_check_pending_peer_cmd_completions(wal_peer* peer);
// Message handlers (18 on the pause thread, 19 on the requester's).
void wal_tx_pause_req_handler(void* arg, void* buf, uint16_t len);
void wal_tx_pause_rsp_handler(void* arg, void* buf, uint16_t len);
// Applies or releases a hold on the TIDs of `mask` (pause thread).
void wal_peer_tids_pause(wal_peer* peer, uint32_t module, uint32_t mask, uint32_t block, uint32_t flush);
void wal_peer_tids_unpause(wal_peer* peer, uint32_t module, uint32_t mask, uint32_t block);
// Stall monitor: stamps paused TIDs of up stations and reports the first
// one still holding frames 10000 ms after its stamp.
void wal_tx_pause_stuck_check(wal_pdev* pdev);
sm_shared* wal_tx_pause_sm_create(wal_pdev* pdev, uint32_t attach_seq);
void wal_tx_pause_sm_trace_info(void* tid, sm_trace_rec* rec);
// Delivers `event` to the TID's instance of its pdev's machine.
void wal_tx_pause_tid_dispatch(wal_peer_tid* tid, uint16_t event, uint16_t len, void* data);
// ---- hardware pause helpers (thin wrappers over the MAC registers) --------------------
void wal_pdev_hw_tx_pause_bits(wal_pdev* pdev, uint32_t req, uint32_t set);
void wal_pdev_hw_tx_pause_set(wal_pdev* pdev, uint32_t set);
void wal_pdev_hw_tx_pause_bits16(wal_pdev* pdev, uint32_t set);
void wal_pdev_hw_tx_pause_bits32(wal_pdev* pdev, uint32_t set);
void wal_pdev_hw_tx_pause_bits64(wal_pdev* pdev, uint32_t set);
void wal_pdev_hw_tx_pause_bits256(wal_pdev* pdev, uint32_t set);
void wal_pdev_set_paid_match(wal_pdev* pdev, uint32_t enable, uint32_t paid, uint32_t slot);
void wal_pdev_hw_txq_pause_ctrl(wal_pdev* pdev, uint32_t enable, uint32_t queue, uint32_t duration);
// A non-zero value, while the wake flags are clear, becomes word 0 of the
// MAC's low-power record and sets them; zero, while any is set, clears both.
void wal_pdev_set_wmac_wake_value(wal_pdev* pdev, uint32_t value);
// A changed interval is kept; interval / 102400, when non-zero, becomes the
// 16-bit field after word 0 of the MAC's low-power record.
void wal_pdev_set_wmac_interval(wal_pdev* pdev, uint32_t value);
// Partial power save's switches of the MAC: features 16, 32, 64 and 256
// (their transmit-control bits), the early TIM/DTIM clear (a non-zero value
// is the wake value) and the MAC's minimum interval (us).
void wal_pps_set_feature16(wal_pdev* pdev, uint32_t value);
void wal_pps_set_feature32(wal_pdev* pdev, uint32_t value);
void wal_pps_set_feature64(wal_pdev* pdev, uint32_t value);
void wal_pps_set_feature256(wal_pdev* pdev, uint32_t value);
void wal_pps_set_early_clear(wal_pdev* pdev, uint32_t value);
void wal_pps_set_min_interval(wal_pdev* pdev, uint32_t value);
