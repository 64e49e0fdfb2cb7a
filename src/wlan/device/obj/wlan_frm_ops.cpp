// The records the modules above the frame builders register (wlan_frm_ops.h).
#include "wlan/device/obj/wlan_frm_ops.h"

#include "os/wlan_data.h"

WLAN_BSS const wlan_frm_scan_ops* g_wlan_frm_scan_ops;
WLAN_BSS const wlan_frm_mlme_ops* g_wlan_frm_mlme_ops;
WLAN_BSS const wlan_frm_suppl_ops* g_wlan_frm_suppl_ops;
WLAN_BSS const wlan_frm_roam_ops* g_wlan_frm_roam_ops;

void wlan_frm_scan_register(const wlan_frm_scan_ops* ops) { g_wlan_frm_scan_ops = ops; }
void wlan_frm_mlme_register(const wlan_frm_mlme_ops* ops) { g_wlan_frm_mlme_ops = ops; }
void wlan_frm_suppl_register(const wlan_frm_suppl_ops* ops) { g_wlan_frm_suppl_ops = ops; }
void wlan_frm_roam_register(const wlan_frm_roam_ops* ops) { g_wlan_frm_roam_ops = ops; }
