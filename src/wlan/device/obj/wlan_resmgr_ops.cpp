// The records the modules above the resource manager register (wlan_resmgr_ops.h).
#include "wlan/device/obj/wlan_resmgr_ops.h"

#include "os/wlan_data.h"

WLAN_BSS const wlan_resmgr_mgmt_ops* g_wlan_resmgr_mgmt_ops;
WLAN_BSS const wlan_resmgr_pm_ops* g_wlan_resmgr_pm_ops;

void wlan_resmgr_mgmt_register(const wlan_resmgr_mgmt_ops* ops) { g_wlan_resmgr_mgmt_ops = ops; }
void wlan_resmgr_pm_register(const wlan_resmgr_pm_ops* ops) { g_wlan_resmgr_pm_ops = ops; }

WLAN_BSS const wlan_resmgr_smps_ops* g_wlan_resmgr_smps_ops;
void wlan_resmgr_smps_register(const wlan_resmgr_smps_ops* ops) { g_wlan_resmgr_smps_ops = ops; }

WLAN_BSS const wlan_resmgr_nan_ops* g_wlan_resmgr_nan_ops;
void wlan_resmgr_nan_register(const wlan_resmgr_nan_ops* ops) { g_wlan_resmgr_nan_ops = ops; }

WLAN_BSS const wlan_resmgr_vdev_ops* g_wlan_resmgr_vdev_ops;
void wlan_resmgr_vdev_register(const wlan_resmgr_vdev_ops* ops) { g_wlan_resmgr_vdev_ops = ops; }
WLAN_BSS const wlan_resmgr_hw_mode_ops* g_wlan_resmgr_hw_mode_ops;
void wlan_resmgr_hw_mode_register(const wlan_resmgr_hw_mode_ops* ops) { g_wlan_resmgr_hw_mode_ops = ops; }

WLAN_BSS const wlan_resmgr_bmiss_ops* g_wlan_resmgr_bmiss_ops;
void wlan_resmgr_bmiss_register(const wlan_resmgr_bmiss_ops* ops) { g_wlan_resmgr_bmiss_ops = ops; }
WLAN_BSS const wlan_resmgr_absence_ops* g_wlan_resmgr_absence_ops;
void wlan_resmgr_absence_register(const wlan_resmgr_absence_ops* ops) { g_wlan_resmgr_absence_ops = ops; }
WLAN_BSS const wlan_resmgr_offld_ops* g_wlan_resmgr_offld_ops;
void wlan_resmgr_offld_register(const wlan_resmgr_offld_ops* ops) { g_wlan_resmgr_offld_ops = ops; }
