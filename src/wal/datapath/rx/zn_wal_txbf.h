// The beamforming CV pool, the sounding and the beamforming statistics
// (zn_wal_txbf.cpp), over the records of wal/core/obj/wal_txbf.h.
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_txbf.h"

void wal_txbf_cv_pool_init(wal_soc* soc, uint32_t count);
uint32_t wal_get_cv(wal_pdev* pdev, uint32_t length);
void wal_free_cv(wal_pdev* pdev, uint32_t id);
uint32_t wal_push_cv(wal_peer* peer, uint32_t id);
void wal_pop_cv(wal_txbf_cv_desc* desc);
wal_txbf_cv_desc* wal_txbf_cv_desc_of(uint32_t id);
// A CV for a transmission to `peer` with query flags `flags` (bit c the
// bandwidth class, bits 8-10 the streams, bit 4 multi-user): 1 with its id
// in *cv (busy count raised), or 0 (a sounding may have been requested).
uint32_t zn_wal_txbf_query_cv(wal_pdev* pdev, wal_peer* peer, uint32_t flags, uint32_t* cv);
// End of a sub-sequence user: its 16-bit completion status, the CV buffer
// it used (0: none), the end code.
void zn_wal_txbf_sub_seq_completion_hdlr(wal_peer* peer, uint16_t status, const uint8_t* cv_buf, uint32_t code);
// Sounding outcome of a completed PPDU user (kind 0, 1 or 2).
void zn_wal_txbf_ppdu_completion_hdlr(wal_peer* peer, uint32_t kind, uint32_t status);
void zn_wal_txbf_cv_expiry_timeout_handler(cmnos_timer* timer, void* vdev);
void wal_txbf_vdev_init(wal_vdev* vdev);
void wal_txbf_peer_init(wal_peer* peer);
void wal_txbf_peer_deinit(wal_peer* peer);
void wal_txbf_peer_cbf_done(wal_peer* peer, uint32_t flag);
void wal_txbf_peer_set_nc(wal_peer* peer, uint32_t value);
void wal_txbf_sounding_timer_hdlr(cmnos_timer* timer, void* vdev);
void wal_txbf_set_sounding(wal_vdev* vdev, uint32_t value);
void wal_txbf_update_txbfee_filter(wal_vdev* vdev, uint32_t blocker, uint32_t unblock);
void wal_txbf_pdev_power_evt_hdlr(void* pdev, wal_pdev_event* ev, void* arg);
void wal_txbf_stats_register_ops(const wal_txbf_stats_ops* ops);
// The pdev's context (timer stopped, window over `ast_entries` indices),
// from the general arena; kept in wal_pdev::stats_collector.
wal_txbf_stats_ctx* wal_txbf_stats_attach(wal_pdev* pdev, uint32_t ast_entries);
// Pdev events 0x200 (sleep: throttle run, timer stopped) and 0x400 (awake:
// a sample, timer started), both with {old, new power state}.
void wal_txbf_stats_power_evt_hdlr(void* pdev, wal_pdev_event* ev, void* arg);
void wal_txbf_stats_timer_hdlr(cmnos_timer* timer, void* pdev);
void wal_txbf_stats_update(wal_pdev* pdev);
void wal_txbf_stats_sample(wal_pdev* pdev, wal_txbf_stats_ctx* rec, uint32_t reason);
// Listeners of the samples: 0, or WAL_TXBF_STATS_FULL when every slot is
// taken (a second registration of the same pair is accepted once).
uint32_t wal_txbf_stats_listener_add(wal_pdev* pdev, wal_txbf_stats_listener_fn fn, void* arg);
void wal_txbf_stats_listener_remove(wal_pdev* pdev, wal_txbf_stats_listener_fn fn, void* arg);
