// Operations of the neighbouring low-power units that the power sequences
// and the WMAC recipes call: the register-retention engine and its lists,
// the retention tables (their own headers declare them as well; the
// declarations here are kept identical), and the power-debug dumps.
#pragma once
#include <stdint.h>

#include "whal/whal_power_dbg.h"

struct whal_mac_ctx;
struct whal_retention_table_inst;

// ---- register-retention lists (RRI) ----------------------------------------------
// Offset in RRI memory of the kind-4 list, or of the restore list, when it is
// loaded; else 0.
uint32_t whal_mac_rri_get_kind4_start(whal_mac_ctx* mac);
uint32_t whal_mac_rri_get_restore_start(whal_mac_ctx* mac);
// Replaces the value after every word of the restore sub-table whose low
// 24 bits equal `reg_offset`.
void whal_mac_rri_update_restore_value(whal_mac_ctx* mac, uint32_t reg_offset, uint32_t value);
void whal_mac_rri_refresh_enables(whal_mac_ctx* mac);
void whal_mac_rri_set_select(whal_mac_ctx* mac, uint8_t value);
// `kinds`: bit mask, 1 save list, 2 restore list, 4 kind-4 list.
void whal_mac_rri_load_tables(whal_mac_ctx* mac, uint32_t kinds);
// Runs the kind-1 (save) or kind-2 (restore) list by software.
void whal_mac_sw_trigger_rri(whal_mac_ctx* mac, uint32_t kind);
void whal_mac_rri_disable_save(whal_mac_ctx* mac);
void whal_mac_rri_debug_dump(whal_mac_ctx* mac);

// ---- retention tables ---------------------------------------------------------------
void _whal_retention_save(whal_mac_ctx* mac, uint32_t rf_select);
void _whal_retention_restore(whal_mac_ctx* mac, uint32_t rf_select);
void whal_retention_table_save(whal_retention_table_inst* inst);
void _whal_retention_table_restore(whal_retention_table_inst* inst, whal_mac_ctx* mac);

// The table instance the WMAC recipes save and restore themselves around a
// DTIM type 2 sleep (table 7 for MAC 0, 8 for MAC 1); null before the
// retention module is initialised.
whal_retention_table_inst* whal_retention_wmac_table(whal_mac_ctx* mac);
