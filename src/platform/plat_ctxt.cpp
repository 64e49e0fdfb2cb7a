// The platform context and the platform-wide words, in the platform's
// persistent area.
#include "platform/plat_ctxt.h"

#include "os/wlan_data.h"

WLAN_PERSIST plat_ctxt g_plat_ctxt;
WLAN_PERSIST uint8_t plat_state;
WLAN_PERSIST uintptr_t plat_reg_base;
WLAN_PERSIST uint8_t plat_reg_mapped;
WLAN_PERSIST uint32_t plat_hw_version;
WLAN_PERSIST uint8_t plat_hw_variant;
WLAN_PERSIST smp2p_context_type* plat_smp2p_handle;
WLAN_PERSIST uint8_t plat_rejuv_pending;
WLAN_PERSIST int (*plat_kvns_core_init)(void);
WLAN_PERSIST uint32_t plat_stack_guard = 0xDEADDEADu;
WLAN_PERSIST uint8_t plat_arch_above_v61;
WLAN_PERSIST void* plat_core_user_handle;
WLAN_PERSIST int (*plat_kvns_core_deinit)(void);
WLAN_PERSIST void (*plat_err_cb_enable)(void);
WLAN_PERSIST void (*plat_err_cb_disable)(void);
WLAN_PERSIST void* (*plat_mem_mmap_by_name)(const char*, void*, size_t, uint32_t, uint32_t);
WLAN_PERSIST int (*plat_mem_mprotect)(void*, size_t, uint32_t);
WLAN_PERSIST uint32_t plat_dcvs_handle;
WLAN_PERSIST uint32_t plat_hif_bus_type;
WLAN_PERSIST uint32_t plat_msa_mapped;
WLAN_PERSIST uint32_t plat_start_stage;
WLAN_PERSIST uint32_t plat_init_stage;
WLAN_PERSIST uint32_t plat_mode_stage;
WLAN_PERSIST uint32_t plat_bdf_stage;
WLAN_PERSIST uint32_t plat_rejuv_stage;
WLAN_PERSIST uint32_t plat_stop_stage;
WLAN_PERSIST uint32_t plat_crash_stage;

void plat_set_stage(volatile uint32_t* word, uint32_t value) {
  *word = value;
  tovu_mem_dcache_clean((uintptr_t)word, sizeof(*word));
}
