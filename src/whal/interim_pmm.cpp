// Interim definitions of the register-retention lists and tables that the
// power sequences and the WMAC recipes call, until their owner lands.
#include "whal/interim_pmm.h"

#include "os/wlan_data.h"
#include "whal/whal_wmac_lp_ext.h"

WLAN_BSS interim_pmm_calls_t interim_pmm_calls;

// Stand in for the retention lists: nothing is loaded, so both list starts
// are 0 and the engine is never started.
uint32_t whal_mac_rri_get_kind4_start(whal_mac_ctx*) { return 0; }
uint32_t whal_mac_rri_get_restore_start(whal_mac_ctx*) { return 0; }
void whal_mac_rri_update_restore_value(whal_mac_ctx*, uint32_t, uint32_t) { ++interim_pmm_calls.restore_values; }
void whal_mac_rri_refresh_enables(whal_mac_ctx*) {}
void whal_mac_rri_set_select(whal_mac_ctx*, uint8_t) {}
void whal_mac_rri_load_tables(whal_mac_ctx*, uint32_t) {}
void whal_mac_sw_trigger_rri(whal_mac_ctx*, uint32_t kind) { ++interim_pmm_calls.sw_trigger[kind & 3]; }
void whal_mac_rri_disable_save(whal_mac_ctx*) {}
void whal_mac_rri_debug_dump(whal_mac_ctx*) {}
// Stand in for the retention tables: counted, nothing kept.
void _whal_retention_save(whal_mac_ctx*, uint32_t) { ++interim_pmm_calls.retention_saves; }
void _whal_retention_restore(whal_mac_ctx*, uint32_t) { ++interim_pmm_calls.retention_restores; }
void whal_retention_table_save(whal_retention_table_inst*) {}
void _whal_retention_table_restore(whal_retention_table_inst*, whal_mac_ctx*) {}
whal_retention_table_inst* whal_retention_wmac_table(whal_mac_ctx*) { return nullptr; }
