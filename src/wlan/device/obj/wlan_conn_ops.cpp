// The records the modules above connection management register (wlan_conn_ops.h).
#include "wlan/device/obj/wlan_conn_ops.h"

#include "os/wlan_data.h"

WLAN_BSS const wlan_conn_offld_ops* g_wlan_conn_offld_ops;
WLAN_BSS const wlan_conn_roam_ops* g_wlan_conn_roam_ops;
WLAN_BSS const wlan_conn_suppl_ops* g_wlan_conn_suppl_ops;
WLAN_BSS const wlan_conn_mgmt_ops* g_wlan_conn_mgmt_ops;

void wlan_conn_offld_register(const wlan_conn_offld_ops* ops) { g_wlan_conn_offld_ops = ops; }
void wlan_conn_roam_register(const wlan_conn_roam_ops* ops) { g_wlan_conn_roam_ops = ops; }
void wlan_conn_suppl_register(const wlan_conn_suppl_ops* ops) { g_wlan_conn_suppl_ops = ops; }
void wlan_conn_mgmt_register(const wlan_conn_mgmt_ops* ops) { g_wlan_conn_mgmt_ops = ops; }
