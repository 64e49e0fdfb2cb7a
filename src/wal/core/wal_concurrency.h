// The lower MAC's concurrency sequences (wal_concurrency.cpp): TSF and BSS
// slots, station ids, the vdev's own and spoofed addresses, the random-address
// table and the requester-counted receive filters, over the slot records of
// wal/core/obj/wal_concurrency.h.
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_concurrency.h"
#include "wal/core/obj/wal_vdev.h"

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
// Transmit pause of the vdev for a module, and the reset of every pause:
// zn_wal_connection_pause.h.
// Station-id table entry of the vdev on its pdev; 0 on success.
int wal_vdev_staid_alloc(wal_pdev* pdev, wal_vdev* vdev);
void wal_vdev_staid_free(wal_pdev* pdev, wal_vdev* vdev);
