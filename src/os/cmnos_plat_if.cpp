// The platform hooks of the OS layer. They belong to the platform's persistent
// area: the platform installs them once at process start and a restart of the
// WLAN stack keeps them.
#include "os/cmnos_plat_if.h"

#include "os/wlan_data.h"

WLAN_PERSIST cmnos_plat_hooks g_cmnos_plat_hooks;
