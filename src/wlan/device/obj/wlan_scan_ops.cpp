// The records the modules above the scan offloads register (wlan_scan_ops.h).
#include "wlan/device/obj/wlan_scan_ops.h"

#include "os/wlan_data.h"

WLAN_BSS const wlan_scan_wow_ops* g_wlan_scan_wow_ops;
WLAN_BSS const wlan_scan_roam_ops* g_wlan_scan_roam_ops;
WLAN_BSS const wlan_scan_dev_ops* g_wlan_scan_dev_ops;
WLAN_BSS const wlan_scan_p2p_ops* g_wlan_scan_p2p_ops;

void wlan_scan_wow_register(const wlan_scan_wow_ops* ops) { g_wlan_scan_wow_ops = ops; }
void wlan_scan_roam_register(const wlan_scan_roam_ops* ops) { g_wlan_scan_roam_ops = ops; }
void wlan_scan_dev_register(const wlan_scan_dev_ops* ops) { g_wlan_scan_dev_ops = ops; }
void wlan_scan_p2p_register(const wlan_scan_p2p_ops* ops) { g_wlan_scan_p2p_ops = ops; }
