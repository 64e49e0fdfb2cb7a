// Retention tables: save and restore of MAC, PHY and RF registers around a
// power collapse of a MAC.
//
// Eleven tables list register addresses (window offsets) with a slot for
// each value. Before the MAC's power domain collapses the sleep recipe saves
// the registers into the tables; after power returns the wake recipe writes
// them back, directly, or for the large tables by staging them as write
// instructions in WLAN internal memory and letting the MAC's RRI engine run
// them, one chunk of the staging memory at a time. The descriptors are
// written at run time (the aligned copies made at initialisation, the lists
// of RF chip 0x4007), so they live in the initialised data.
#pragma once
#include <stdint.h>

#include "os/cmnos_plat_if.h"

struct whal_mac_ctx;

enum : uint32_t {
  WHAL_RETENTION_TABLES = 11,
  WHAL_RETENTION_RING = 10,
  // Descriptor flags.
  WHAL_RETENTION_F_TIMED = 0x01,
  WHAL_RETENTION_F_ENGINE = 0x02,      // restore through the RRI engine (2-word entries)
  WHAL_RETENTION_F_COPY = 0x04,        // a 64-byte-aligned copy is the DMA source
  WHAL_RETENTION_F_MASKED = 0x08,      // 3-word entries: register, value, mask kept on restore
  WHAL_RETENTION_F_CONTIGUOUS = 0x10,  // offsets from the base; values in a separate array
  // Table ids.
  WHAL_RETENTION_MAC0 = 0,
  WHAL_RETENTION_MAC1 = 1,
  WHAL_RETENTION_PHY0 = 2,
  WHAL_RETENTION_PHY1 = 3,
  WHAL_RETENTION_RF_A = 4,
  WHAL_RETENTION_RF_B = 5,
  WHAL_RETENTION_RF_C = 6,
  WHAL_RETENTION_WMAC0 = 7,
  WHAL_RETENTION_WMAC1 = 8,
  WHAL_RETENTION_MASKED0 = 9,
  WHAL_RETENTION_MASKED1 = 10,
  // Per-MAC states.
  WHAL_RETENTION_STATE_SAVE = 1,       // awake: a save is allowed
  WHAL_RETENTION_STATE_RESTORE = 2,    // slept: a restore is pending
  // Staging memories (memory-region entries) and their sizes as asked for.
  WHAL_RETENTION_STAGING_REGION = 5,
  WHAL_RETENTION_STAGING_REGION_MAC1 = 6,
  WHAL_RETENTION_STAGING_LARGE = 14848,
  WHAL_RETENTION_STAGING_SHARED = 8192,
  WHAL_RETENTION_ENGINE_ADDR_MASK = 0x1fffff,
  WHAL_RETENTION_CHUNK_TAIL = 8,       // the end word (and its pad) after each chunk
  WHAL_RETENTION_BUDGET_MS = 5,
  WHAL_RETENTION_RF_MS_PER_ENTRY = 2,
  WHAL_RETENTION_DMA_MODE = 2,
};

struct whal_retention_table_desc {
  uint32_t* entries;
  uint32_t entry_count;
  uint8_t flags;
  uint32_t base_offset;
  uint32_t id;
};

struct whal_retention_timing {
  uint32_t start_us;
  uint32_t end_us;
};

struct whal_retention_table_inst {
  whal_retention_table_desc* desc;
  uint32_t* values;  // contiguous tables only
  whal_retention_timing save_ring[WHAL_RETENTION_RING];
  uint8_t save_idx;
  whal_retention_timing restore_ring[WHAL_RETENTION_RING];
  uint8_t restore_idx;
};

struct whal_retention_mac_rec {
  uint32_t state;                         // WHAL_RETENTION_STATE_*
  whal_retention_table_inst* mac_table;
  whal_retention_table_inst* phy_pre;     // before the PHY clocks are prepared (none)
  whal_retention_table_inst* phy_table;
  whal_retention_table_inst* wmac_table;  // saved and restored by the WMAC recipes
  uint32_t phy_clk_prepared;
};

struct whal_retention_module {
  whal_retention_table_inst* insts;
  uint32_t count;
  whal_retention_mac_rec mac[2];
  plat_dma_done dma_ctx;  // the DMA copy's completion record
  uint32_t initialised;
};

extern whal_retention_table_desc whal_retention_desc[WHAL_RETENTION_TABLES];
extern whal_retention_module g_whal_retention;

// What the engine run needs of the pdev that owns the MAC: collecting the
// MAC's pending interrupts into the pdev's pending word
// (wal_pdev_collect_pending_intr), and adding bits to that word. The lower
// MAC core registers it (kept, not copied; null clears it); while nobody
// did, both are skipped.
struct whal_retention_hooks {
  void (*collect_pending_intr)(uint32_t mac_id);
  void (*add_pending_intr)(uint32_t mac_id, uint32_t bits);
};
void whal_retention_hooks_register(const whal_retention_hooks* hooks);

// Clears the module (whalAttach, before the initialisation).
void whal_retention_state_clear(void);
// Makes the eleven instances, switches the RF tables for RF chip 0x4007,
// gives contiguous tables their value arrays and, unless the platform keeps
// the lists in place, gives each table of flag 0x04 its aligned copy.
void whal_retention_module_init(void);
// Fills the MAC's record at the pdev attach and registers it with the MAC's
// power domain for the end of a sleep and of a wake-up.
void _whal_retention_mac_attach(whal_mac_ctx* mac);
// The power-domain client: event 1 (after sleep) sets state 2, event 3
// (after wake) state 1; other events return -1. `mac_id` names the record.
uint32_t whal_retention_state_event(uint32_t domain, uint32_t event, uint32_t mac_id);

// The table instance the WMAC recipes save and restore themselves around a
// DTIM type 2 sleep (table 7 for MAC 0, 8 for MAC 1, as the MAC's attach
// recorded it); null before the module is initialised or the MAC attached.
whal_retention_table_inst* whal_retention_wmac_table(whal_mac_ctx* mac);

void whal_retention_table_save(whal_retention_table_inst* inst);
void _whal_retention_table_restore(whal_retention_table_inst* inst, whal_mac_ctx* mac);
// One run of the RRI engine on the list at `start` (engine address), waiting
// for its interrupt within `budget_ms`: 0 on success, 1 on failure.
uint32_t _whal_retention_table_restore_rri(uint32_t start, whal_mac_ctx* mac, uint32_t budget_ms);
// Per-MAC save (state 1 required) and restore (state 2 required); bit 0
// and bit 1 of rf_select pick RF tables 4 and 5 in hardware modes 1 and 2.
void _whal_retention_save(whal_mac_ctx* mac, uint32_t rf_select);
void _whal_retention_restore(whal_mac_ctx* mac, uint32_t rf_select);
