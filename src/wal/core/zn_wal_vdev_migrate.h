// The lower-MAC half of moving vdevs from one MAC to the other, the BSS
// slot's BSSID and association id, and the MAC mode chosen from the kinds
// of vdevs on a MAC (zn_wal_vdev_migrate.cpp).
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"

enum : uint32_t {
  WAL_VDEV_MIGRATION_SYNC_MSG = 40,   // three-word thread message, on "WLAN BE"
  WAL_VDEV_MIGRATE_TRACE = 0x89898046,
  WAL_VDEV_MIGRATE_DP_REASON = 4,     // the data path's requester and reason of a migration
  // Migration states of a pdev.
  WAL_MIGRATION_IDLE = 0,
  WAL_MIGRATION_PREPARING = 1,
  WAL_MIGRATION_HANDED_OVER = 2,
  // Phases of wal_vdev_migrate_tids.
  WAL_MIGRATE_TIDS_STOP = 1,
  WAL_MIGRATE_TIDS_RESTART = 2,
  // Records of the migration in the SoC's event history.
  WAL_MIGRATE_HIST_BEGIN = 1,
  WAL_MIGRATE_HIST_HANDED_OVER = 2,
  WAL_MIGRATE_HIST_SYNC_SENT = 5,
  WAL_MIGRATE_HIST_SYNC_DONE = 6,
  WAL_MIGRATE_HIST_TIDS_BEGIN = 7,
  WAL_MIGRATE_HIST_TIDS_END = 8,
  WAL_MIGRATE_HIST_RX_BEGIN = 11,
  WAL_MIGRATE_HIST_RX_DRAINED = 12,
  WAL_MIGRATE_HIST_RX_DONE = 13,
  // MAC modes of wal_pdev_set_mac_mode.
  WAL_MAC_MODE_IBSS = 0,
  WAL_MAC_MODE_STA = 1,
  WAL_MAC_MODE_AP = 2,
  WAL_MAC_MODE_NDI = 6,
  WAL_MAC_MODE_NO_TYPE = 0xffffffff,  // the type argument of a vdev going down
  WAL_BSS_AID_MASK = 0x1fff,
};

// Prepares the move of the vdevs of `vdev_bitmap` from `source` to
// `target`: marks the source as migrating (it must be idle: fatal
// otherwise), flushes the management queues and stops the management TIDs,
// stops both MACs' traffic (resetting a MAC whose stop failed), checks that
// no data TID of an up vdev runs (fatal otherwise) and synchronises with
// the receive thread.
void wal_vdev_pre_migrate(uint32_t vdev_bitmap, wal_pdev* source, wal_pdev* target);
// *state = the pdev's migration state: 0, or 3 for a null or -1 pdev.
uint32_t wal_pdev_get_migration_state(wal_pdev* pdev, uint32_t* state);
// Flushes TIDs 18 and 19 of the vdev's BSS peer on pdev `arg` (a
// wal_pdev) and TIDs 19, 21 and 22 of its self peer of that pdev; a null
// pdev or vdev flushes nothing.
void wal_pdev_flush_vdev_mgmt_tids(void* arg, wal_vdev* vdev);
// The migrating thread's side of the synchronisation: message 40 to
// "WLAN BE" and the first barrier point. The two further barrier points
// are wal_vdev_migration_barrier_wait.
void wal_vdev_migration_sync(uint32_t vdev_mask, wal_pdev* source, wal_pdev* target);
// Message 40 on "WLAN BE" (val: the vdev mask; ptr1, ptr2: source and
// target, both required): drains the source's receive ring and transmit
// completions, raises 0x400000 and 0x800000 on the vdevs around the
// barrier points.
void wal_vdev_migration_sync_msg_handler(void* arg, uint32_t msg_id, uint64_t val, void* source, void* target);
// Registers the handler of message 40 (the lower MAC's thread set-up).
void wal_vdev_migrate_thread_register(void);
// Stops (phase 1, on the source) or restarts (phase 2, on the target) the
// management TIDs 19 and 18 of the BSS peers of the vdevs of the mask; a
// vdev of the mask missing from the pdev's table is fatal. Phase 2 ends the
// migration: every pdev handed over returns to idle.
void wal_vdev_migrate_tids(wal_pdev* pdev, uint32_t vdev_mask, uint32_t phase);
// Raises `event` (0x400000: the vdevs of the source's table, with payload
// {source id, target id}; 0x800000: of the target's table, with the
// vdev's multicast hash) on the vdevs of the mask; `thread` is logged.
void wal_vdevs_deliver_migration_event(uint32_t thread, uint32_t vdev_mask, uint32_t event, wal_pdev* source,
                                       wal_pdev* target);

// One of the two barrier points of a migration after its synchronisation
// (zn_wal_vdev_migrate.cpp): meets the receive thread when the
// synchronisation sent it there, else returns at once.
void wal_vdev_migration_barrier_wait(void);
// One 40-byte record of the SoC's migration history (zn_wal_soc_dev_mode.h).
void wal_migrate_step(wal_pdev* to, uint32_t code, wal_vdev* vdev, wal_pdev* from, uint32_t w0, uint32_t w1);
