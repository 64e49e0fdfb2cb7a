// Pdev statistics collectors and diagnostic records of the lower MAC.
//
// Each collector sums counters of one pdev (or of every pdev) into a
// fixed-size record for the host and has a reset; a copier of the per-MAC
// transmit-power bin counters; a snapshot of the receive rings and their
// registers for diagnostics; diag log packet 6674 of an IP header; and the
// station-id and TSF-slot history rings of the SoC.
//
// The counters are written by the transmit and receive paths; the
// collectors run on the thread of the statistics request without a lock,
// so a record is a snapshot without cross-counter consistency.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct wal_pdev;
struct wal_vdev;
struct wal_soc;

enum : uint32_t {
  WAL_PDEV_STATS_TX_BYTES = 52,
  WAL_PDEV_STATS_AC_BYTES = 212,
  WAL_PDEV_STATS_B_BYTES = 244,
  WAL_PDEV_STATS_C_BYTES = 212,
  WAL_PDEV_STATS_D_BYTES = 172,
  WAL_PDEV_STATS_E_BYTES = 100,
  WAL_PDEV_STATS_F_BYTES = 288,
  WAL_PDEV_STATS_G_BYTES = 20,
  WAL_PDEV_STATS_ZERO_BYTES = 104,
  // Pdev counter blocks (sizes in bytes as the resets clear them).
  WAL_PDEV_STATS_TX_WORDS = 12,      // 48 bytes; the first eight are reported
  WAL_PDEV_STATS_TX_SUMS = 8,
  WAL_PDEV_STATS_AC_WORDS = 1036,    // 4144 bytes; the first 43 are reported
  WAL_PDEV_STATS_B_WORDS = 160,      // 640 bytes; the first 61 are reported
  WAL_PDEV_STATS_C_WORDS = 152,      // 608 bytes; the first 52 are reported
  WAL_PDEV_STATS_E_WORDS = 25,       // 100 bytes
  WAL_PDEV_STATS_F_BLOCK_BYTES = 282,
  WAL_PDEV_STATS_G_WORDS = 5,
  // Per-vdev counter tables.
  WAL_VDEV_STATS_D1_WORDS = 20,      // 80 bytes
  WAL_VDEV_STATS_D2_WORDS = 26,      // 104 bytes; the first 23 are reported
  WAL_VDEV_STATS_E_WORDS = 12,       // 48 bytes
  // SoC receive-reorder and remote-ring counters (wal_soc_rx_reorder_stats).
  WAL_SOC_RX_REORDER_STATS = 11,
  WAL_SOC_RX_REMOTE_RING_STATS = 5,
  WAL_SOC_RX_REORDER_RESET = 5,      // indexes 1 to 5: the 20 bytes the transmit reset clears
  // Bin counters: per MAC two sets of 45.
  WAL_PDEV_BIN_MACS = 2,
  WAL_PDEV_BIN_SETS = 2,
  WAL_PDEV_BINS = 45,
  WAL_PDEV_BIN_SHIFT = 10,
  // History rings.
  WAL_HISTORY_RECORDS = 128,
  // Diag log packet of an IP header.
  WAL_PKT_IP_HDR_DIAG_LOG = 6674,
  WAL_PKT_IP_HDR_DIAG_HDR = 12,
  WAL_PKT_IP_HDR_DIAG_PAYLOAD = 45,
  WAL_PKT_IP_HDR_DIAG_BYTES = WAL_PKT_IP_HDR_DIAG_HDR + WAL_PKT_IP_HDR_DIAG_PAYLOAD,   // 57
  WAL_ETHERTYPE_IPV4 = 0x0800,
  WAL_ETHERTYPE_IPV6 = 0x86dd,
  WAL_IPV4_HDR_BYTES = 20,
  WAL_IPV6_HDR_BYTES = 40,
  // Receive-ring snapshot.
  WAL_RX_SNAPSHOT_REASONS = 6,       // reasons 0 to 5
  WAL_RX_SNAPSHOT_TAG_BASE = 14,     // packet-info event of selector 0; selector n is 14 + n
  WAL_RX_SNAPSHOT_MAX_WORDS = 9 + 21 + 10 + 5 + 8 + 1,
};

// The counters of one pdev the collectors read (in wal_pdev).
struct wal_pdev_stats_counters {
  uint32_t tx[WAL_PDEV_STATS_TX_WORDS];
  uint32_t ac[WAL_PDEV_STATS_AC_WORDS];
  uint32_t b[WAL_PDEV_STATS_B_WORDS];
  uint32_t c[WAL_PDEV_STATS_C_WORDS];
  uint32_t e[WAL_PDEV_STATS_E_WORDS];
  uint8_t f[WAL_PDEV_STATS_F_BLOCK_BYTES];
  uint32_t g[WAL_PDEV_STATS_G_WORDS];
};
// The counters of one vdev the collectors read (in wal_vdev); its
// per-access-category records are wal_vdev::tx_ac_stats and rx_ac_stats.
struct wal_vdev_stats_counters {
  uint32_t c;                        // the vdev's counter of record C
  uint32_t d1[WAL_VDEV_STATS_D1_WORDS];
  uint32_t d2[WAL_VDEV_STATS_D2_WORDS];
  uint32_t e[WAL_VDEV_STATS_E_WORDS];
  uint32_t f;                        // the vdev's value of record F
};
static_assert(sizeof(wal_vdev_stats_counters::d1) == 80 && sizeof(wal_vdev_stats_counters::d2) == 104 &&
                  sizeof(wal_vdev_stats_counters::e) == 48,
              "the per-vdev tables are 80, 104 and 48 bytes");
static_assert(sizeof(wal_pdev_stats_counters::tx) == 48 && sizeof(wal_pdev_stats_counters::ac) == 4144 &&
                  sizeof(wal_pdev_stats_counters::b) == 640 && sizeof(wal_pdev_stats_counters::c) == 608 &&
                  sizeof(wal_pdev_stats_counters::e) == 100 && sizeof(wal_pdev_stats_counters::g) == 20,
              "the pdev blocks have the sizes their resets clear");

// Transmit-power bin counters of both MACs (the data path's writer).
struct wal_pdev_bin_block {
  uint64_t bin[WAL_PDEV_BIN_MACS][WAL_PDEV_BIN_SETS][WAL_PDEV_BINS];
};
extern wal_pdev_bin_block g_wal_pdev_bin_counters;

// ---- history rings of the SoC ----------------------------------------------------------------
// One station-id record.
struct wal_staid_history_rec {
  uint32_t trace_seq;
  uint32_t op;
  uint8_t vdev_type;
  uint8_t vdev_slot;            // the vdev's station-id slot on the pdev (255 none)
  const wal_pdev* pdev;
  const wal_vdev* vdev;
  uint8_t pdev_id;
  uint8_t vdev_id;              // 255 without a vdev
  uintptr_t caller[2];          // return address into the caller; 0 for its caller (not walked)
  uint16_t vdev_val[2];         // the vdev's spoof state and association id
  uint8_t pdev_bytes[4];        // the pdev's station-id slot owners
};
// One TSF-slot record.
struct wal_tsf_history_rec {
  uint32_t trace_seq;
  uint32_t op;                  // low byte of the argument
  uint8_t vdev_type;
  uint16_t pdev_val;            // vdevs active on the pdev
  uint32_t vdev_flags;
  uint32_t arg_hi;              // argument >> 8
  const wal_pdev* pdev;
  const wal_vdev* vdev;
  uint8_t pdev_id;
  uint8_t vdev_id;
  uintptr_t caller[2];
  uint16_t vdev_val[2];         // the vdev's TSF slot and BSS slot
  uint32_t word[2];             // the pdev's TSF and BSS slot owners, a byte each
};
