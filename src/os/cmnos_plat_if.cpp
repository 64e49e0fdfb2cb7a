// The platform's operation record. The pointer belongs to the platform's
// persistent area: the platform registers it once at process start and a
// restart of the WLAN stack keeps it.
#include "os/cmnos_plat_if.h"

#include "os/wlan_data.h"

WLAN_PERSIST const cmnos_plat_ops* g_cmnos_plat_ops;

void cmnos_plat_register(const cmnos_plat_ops* ops) { g_cmnos_plat_ops = ops; }

// Firmware state: a restart of the stack clears it until the offload sets up again.
WLAN_BSS void (*plat_ipa_ce_halt_hook)(uint32_t ce_id);
