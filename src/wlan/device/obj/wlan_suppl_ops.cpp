// The records the modules above the supplicant register (wlan_suppl_ops.h).
#include "wlan/device/obj/wlan_suppl_ops.h"

#include "os/wlan_data.h"

WLAN_BSS const wlan_suppl_dev_ops* g_wlan_suppl_dev_ops;
WLAN_BSS const wlan_suppl_offld_ops* g_wlan_suppl_offld_ops;

void wlan_suppl_dev_register(const wlan_suppl_dev_ops* ops) { g_wlan_suppl_dev_ops = ops; }
void wlan_suppl_offld_register(const wlan_suppl_offld_ops* ops) { g_wlan_suppl_offld_ops = ops; }
