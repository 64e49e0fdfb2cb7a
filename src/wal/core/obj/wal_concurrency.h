// Concurrency of the vdevs that share one MAC: its two hardware TSF slots,
// four beacon-tracking (BSS) slots, four station-id address slots (slot 3
// shared by every overflow address under a computed mask), temporary
// spoofed and random addresses, and the requesters of the shared
// receive-filter bits (wal_concurrency.cpp).
#pragma once
#include <stdint.h>

struct wal_pdev;
struct wal_vdev;
struct wal_soc;

enum : uint32_t {
  // Receive-filter bits of the MAC filter word these calls set and clear.
  WAL_RXF_ALL_BEACONS = 0x10,
  WAL_RXF_PROBE_REQ = 0x20,
  WAL_RXF_BEACON_SLOT0 = 0x40,
  WAL_RXF_BEACON_SLOT1 = 0x800,
  WAL_RXF_PUBLIC_ACTION = 0x4000,
  WAL_FILTER_REQ_OWN = 2,          // the requester bit of the public-action and probe-response filters
  WAL_FILTER_REQ_BSS_SLOT = 128,   // the all-beacon requester of BSS slots 2 and 3
  // wal_reallocate_tsf code bits.
  WAL_REALLOC_TSF_TAKE1 = 0x8,
  WAL_REALLOC_TSF_TO0 = 0x4,
  WAL_REALLOC_TSF_GIVE1 = 0x2,
  WAL_REALLOC_BSS_GIVE1 = 0x10,
  WAL_REALLOC_BSS_TO1 = 0x20,
  WAL_REALLOC_BSS_TO0 = 0x80,
  WAL_REALLOC_VARIANT_SHIFT = 8,
  // Results of the random-address table.
  WAL_RANDOM_MAC_FULL = 8,
  WAL_RANDOM_MAC_NOT_FOUND = 7,
};

// The SoC's history rings of slot and station-id changes: wal_pdev_stats.h.
