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

// The pdev's owner tables, all free (the pdev attach).
void wal_concurrency_pdev_init(wal_pdev* pdev);

// Vdev attach: no slots, no station id on any pdev; one is allocated unless
// flag bit 14 or 26 is set. Detach frees what is still held (logged).
void wal_concurrency_vdev_attach(wal_vdev* vdev, wal_pdev* pdev);
void wal_concurrency_vdev_detach(wal_vdev* vdev);

// TSF and BSS slots at vdev start and down. The allocation returns 0, or -1
// when it refuses the start (a secondary station without a primary one),
// which it logs; a vdev that already holds its slots keeps them.
int wal_allocate_tsf(wal_vdev* vdev);
void wal_free_tsf(wal_vdev* vdev);
// Moves a station's slots by code (WAL_REALLOC_*); other types assert.
void wal_reallocate_tsf(wal_vdev* vdev, uint32_t code);
// The owner tables name a vdev exactly for the slot it holds; asserts otherwise.
void wal_tsf_sanity_check(wal_pdev* pdev, wal_vdev* vdev);
void wal_bss_sanity_check(wal_pdev* pdev, wal_vdev* vdev);

// Station ids: 0, or -1 (logged) when the vdev already holds one on the pdev.
int wal_concurrency_staid_alloc(wal_pdev* pdev, wal_vdev* vdev);
void wal_concurrency_staid_free(wal_pdev* pdev, wal_vdev* vdev);
// The vdev's own address, spoofed addresses and their restore.
void wal_vdev_set_mac_addr(wal_vdev* vdev, wal_pdev* pdev, const uint8_t addr[6]);
void wal_vdev_set_spoofed_mac_addr(wal_vdev* vdev, wal_pdev* pdev, const uint8_t addr[6], uint32_t keep);
void wal_vdev_restore_mac(wal_vdev* vdev, wal_pdev* pdev);
// The two-entry random-address table: 0, or WAL_RANDOM_MAC_FULL /
// WAL_RANDOM_MAC_NOT_FOUND.
int wal_pdev_add_random_mac_addr(wal_pdev* pdev, const uint8_t addr[6], wal_vdev* vdev);
int wal_pdev_del_random_mac_addr(wal_pdev* pdev, const uint8_t addr[6], wal_vdev* vdev);
// Recomputes the base address and mask of station-id slot 3.
void wal_pdev_update_shared_addr_filter(wal_pdev* pdev);

// Requester-counted receive filters: a bit stays set while any requester
// needs it.
void wal_set_allbcn_filter(wal_pdev* pdev, uint32_t enable, uint32_t requesters);
void wal_set_public_action_frame_filter(wal_pdev* pdev, uint32_t enable);
void wal_set_probe_resp_filter(wal_pdev* pdev, uint32_t enable);
void wal_pdev_set_allbcn_filter_mode(wal_pdev* pdev, uint32_t bss_slot, uint32_t enable);
