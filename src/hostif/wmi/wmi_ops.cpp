// The records the layers above the WMI service register (wmi_ops.h). Each
// owner registers from its own start, so the pointers belong to the WLAN
// stack's data: a restart clears them and the next start registers again.
#include "hostif/wmi/wmi_ops.h"

#include "os/wlan_data.h"

WLAN_BSS const wmi_dev_ops* g_wmi_dev_ops;
WLAN_BSS const wmi_wal_ops* g_wmi_wal_ops;
WLAN_BSS const wmi_roam_ops* g_wmi_roam_ops;
WLAN_BSS const wmi_offldmgr_ops* g_wmi_offldmgr_ops;
WLAN_BSS const wmi_ps_ops* g_wmi_ps_ops;
WLAN_BSS const wmi_p2p_ops* g_wmi_p2p_ops;
WLAN_BSS const wmi_wls_ops* g_wmi_wls_ops;
WLAN_BSS const wmi_cmc_ops* g_wmi_cmc_ops;
WLAN_BSS const wmi_plat_ops* g_wmi_plat_ops;

void wmi_dev_register(const wmi_dev_ops* ops) { g_wmi_dev_ops = ops; }
void wmi_wal_register(const wmi_wal_ops* ops) { g_wmi_wal_ops = ops; }
void wmi_roam_register(const wmi_roam_ops* ops) { g_wmi_roam_ops = ops; }
void wmi_offldmgr_register(const wmi_offldmgr_ops* ops) { g_wmi_offldmgr_ops = ops; }
void wmi_ps_register(const wmi_ps_ops* ops) { g_wmi_ps_ops = ops; }
void wmi_p2p_register(const wmi_p2p_ops* ops) { g_wmi_p2p_ops = ops; }
void wmi_wls_register(const wmi_wls_ops* ops) { g_wmi_wls_ops = ops; }
void wmi_cmc_register(const wmi_cmc_ops* ops) { g_wmi_cmc_ops = ops; }
void wmi_plat_register(const wmi_plat_ops* ops) { g_wmi_plat_ops = ops; }
