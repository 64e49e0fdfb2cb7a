// The device as the device-wide command targets drive it: the WMI service
// over a test double of HTC's operations (service 0x100 on endpoint 1, every
// event completed at once), the device context with one lower-MAC device per
// MAC from the real lower-MAC attach on two MACs, the unit-test and device
// tables registered, the chainmask override and the thermal manager
// initialised as the start sequences do.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_wmi_boot.h"
#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "resmgr/resmgr_api.h"
#include "tests/support/wal_boot.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wlan/device/wlan_chainmask_ovrd.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/wlan_thermal.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_pdev_api.h"
#include "wlan/device/wlan_dev_api.h"
#include "wlan/power/power_api.h"

namespace fuzz_wmi {

inline void boot_pdev_device() {
  // This boot runs the handlers in place only (it makes no firmware threads).
  if (threaded()) {
    std::fprintf(stderr, "the pdev command targets run in place only (unset FUZZ_WMI_THREADED)\n");
    std::abort();
  }
  // The lower MAC's attach reads the MAC configuration and binds its MAC
  // lines (two MACs); the device's start attaches the MAC hardware abstraction.
  wal_boot::os({.tag = "fuzz", .hw_version = wal_boot::kTwoMacs, .threads = false, .whal_attach = false});
  g_htc_ops.return_buffers = [](htc_handle_t, uint32_t, wlan_buf_desc*) {};
  g_htc_ops.send_msg = [](htc_handle_t, uint32_t ep, wlan_buf_desc* b) {
    _WMI_SendCompleteHandler(ep, b);
    return 0;
  };
  wlan_dev* d = wlan_dev_init();
  _WMI_Init(d);
  _WMI_htc_connect_cb(&g_wmi_svc_ctxt->htc_svc, 1, nullptr, 0, nullptr, nullptr);
  // The real lower-MAC attach, one device per MAC, with a small configuration.
  wal_attach_cfg cfg = wal_boot::typical_cfg();
  cfg.max_vdevs = 2;
  wal_pdev** table = wal_boot::attach(cfg, d->mac_addr, false, d->mac_count);
  if (!table) std::abort();
  for (uint32_t m = 0; m < d->mac_count; ++m) d->wal_devs[m] = table[m];
  for (uint32_t m = 0; m < d->mac_count; ++m) d->pdev[m]->wal = d->wal_devs[m];
  d->vdev_count = 2;
  wlan_vdev_slots_init(d);
  _WMI_RegisterDispatchTable(&wmi_unit_test_dispatch_table);
  _WMI_RegisterDispatchTable(&wlan_pdev_dispatch_table);
  wlan_pdev_cmd_init(d);
  wlan_thermal_init(d);
  // The resource manager takes its requesters in the power-management
  // arbiter, which module init makes before it.
  wlan_pm_arbiter_module_init(d, 64);
  wlan_chainmask_ovrd_init(d, resmgr_init(d, d->vdev_count));
  for (uint32_t m = 0; m < d->mac_count; ++m) wlan_thermal_pdev_init(d->pdev[m]);
  block = new uint8_t[WLAN_BUF_LARGE_BLOCK_BYTES + 8];
}

}  // namespace fuzz_wmi
