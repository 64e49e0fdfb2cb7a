// The lower MAC's statistics collectors and resets, the receive-ring
// snapshot and the SoC's history rings (wal_pdev_stats.cpp), over the
// counter records of wal/core/obj/wal_pdev_stats.h.
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_pdev_stats.h"

// ---- collectors (pdev or null for all, buffer, size, out flag) ------------------------------
// Each sets *out_flag to 0 and returns the record size; a size below the
// record size returns 0 and writes nothing. The record is zero-filled first;
// with a pdev only its counters are summed, with null every pdev's.
uint32_t wal_pdev_stats_collect_tx(wal_pdev* pdev, void* buf, uint32_t size, uint32_t* out_flag);
uint32_t wal_pdev_stats_collect_ac(wal_pdev* pdev, void* buf, uint32_t size, uint32_t* out_flag);
uint32_t wal_pdev_stats_collect_b(wal_pdev* pdev, void* buf, uint32_t size, uint32_t* out_flag);
uint32_t wal_pdev_stats_collect_c(wal_pdev* pdev, void* buf, uint32_t size, uint32_t* out_flag);
uint32_t wal_pdev_stats_collect_d(wal_pdev* pdev, void* buf, uint32_t size, uint32_t* out_flag);
uint32_t wal_pdev_stats_collect_e(wal_pdev* pdev, void* buf, uint32_t size, uint32_t* out_flag);
uint32_t wal_pdev_stats_collect_f(wal_pdev* pdev, void* buf, uint32_t size, uint32_t* out_flag);
uint32_t wal_pdev_stats_collect_g(wal_pdev* pdev, void* buf, uint32_t size, uint32_t* out_flag);
// 104 zero bytes; a buffer too small gets 1 in its first word (when it has
// one) and the call returns 0.
uint32_t wal_pdev_stats_zero_buffer(wal_pdev* pdev, void* buf, uint32_t size, uint32_t* out_flag);
// The statistics service's empty entries: 0.
uint32_t wal_pdev_stats_collect_none(wal_pdev* pdev, void* buf, uint32_t size, uint32_t* out_flag);
// ---- resets (pdev or null for all): 0 ------------------------------------------------------
uint32_t wal_pdev_stats_reset_tx(wal_pdev* pdev);
uint32_t wal_pdev_stats_reset_ac(wal_pdev* pdev);
uint32_t wal_pdev_stats_reset_b(wal_pdev* pdev);
uint32_t wal_pdev_stats_reset_c(wal_pdev* pdev);
uint32_t wal_pdev_stats_reset_d(wal_pdev* pdev);
uint32_t wal_pdev_stats_reset_e(wal_pdev* pdev);
uint32_t wal_pdev_stats_reset_f(wal_pdev* pdev);
uint32_t wal_pdev_stats_reset_g(wal_pdev* pdev);
// Receive-reorder counter `index` (1 to 11) of the SoC for kind 1, any
// other kind the remote-ring buffer counter `index` (1 to 5); an index out
// of range asserts; a null SoC reads 0.
uint32_t wal_soc_rx_reorder_stats(const wal_soc* soc, uint32_t index, uint32_t kind);
// Bytes written: for every bin from `first_bin` on (bin number = MAC x 90 +
// set x 45 + bin) while more than 3 bytes of room remain, the low 32 bits
// of the counter shifted right by 10.
uint32_t wal_pdev_stats_copy_bin_counters(const wal_pdev_bin_block* bins, uint32_t* out, uint32_t size,
                                          uint32_t first_bin);
// Receive-path diagnostics (reasons: 0 vdev up, 1 and 2 roaming, 3 receive
// resume, 4 receive suspend, 5 transmit path): logs and, with packet-info
// type 0x400 on, records the ring indexes and registers of the reason's
// selector as a type-10 record. A null pdev is only logged, a reason above
// 5 is refused (logged).
void wal_pdev_rx_ring_snapshot(wal_pdev* pdev, uint32_t reason);
// Diag log packet 6674 (57 bytes) of the IPv4 (ethertype 0x0800) or IPv6
// (0x86dd) header at `hdr`, of which `len` bytes may be read. Returns 0
// when sent; 3 (nothing sent, logged) when an IPv4 header has fewer than
// 20 bytes or an IPv6 header fewer than 40. Any other ethertype sends the
// packet with payload byte 0 = 1 and nothing read.
uint32_t wal_pkt_ip_hdr_diag_log(const uint8_t* hdr, uint32_t len, uint16_t ethertype, uint32_t mac_id,
                                 uint32_t freq_mhz);
// Make the rings (SoC attach).
void wal_staid_history_init(wal_soc* soc);
void wal_tsf_history_init(wal_soc* soc);
// Append one record at the next index (wrapping at 128); nothing without a
// ring. The vdev may be null.
void wal_staid_history_record(wal_soc* soc, const wal_pdev* pdev, const wal_vdev* vdev, uint32_t op);
void wal_tsf_history_record(wal_soc* soc, const wal_pdev* pdev, const wal_vdev* vdev, uint32_t arg);
