// The two-MAC device the resource manager's tests start from, brought up
// as module init does before the resource manager: the OS, the device
// records, WMI, the host's configuration (two vdevs), the vdev module and
// the module-id map. Each fixture goes on from there with its own steps.
#pragma once
#include <gtest/gtest.h>

#include "halphy/halphy_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hw/sim_hw.h"
#include "os/cmnos_intr.h"
#include "os/module_id_map.h"
#include "tests/support/fw_boot.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_dev_api.h"
#include "wlan/device/wlan_init_cfg.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_dbsmgr.h"

namespace resmgr_test {

// Call under ASSERT_NO_FATAL_FAILURE: *out is set only when every step held.
inline void BootTwoMacDevice(wlan_dev** out) {
  ASSERT_TRUE(test_boot::os_boot());
  cmnos_intr_infra_init();
  sim::hw::set_hw_version(0x40010000);  // two MACs
  halphy_test_phy_count = 2;
  wlan_dev* d = wlan_dev_init();
  ASSERT_NE(nullptr, d);
  ASSERT_EQ(2u, d->mac_count);
  _WMI_Init(d);
  wlan_init_request r{};
  r.hw_mode = -1;
  r.words[0x04 / 4] = 2;
  ASSERT_EQ(WLAN_INIT_OK, wlan_init_derive(&r, d->mac_count));
  wlan_init_apply(d, &r);
  ASSERT_EQ(0, wlan_vdev_module_init(d, -1, nullptr, 0));
  module_id_map_init();
  *out = d;
}

// The DBS kind the DBS manager would be in after a switch to mode 1, with
// 2.4 GHz on MAC 1 and 5 GHz on MAC 0: channels map to MACs by band.
inline void DbsKindByBand(resmgr_ctxt* rm) {
  static_cast<resmgr_dbsmgr_ctxt*>(rm->dbsmgr)->mode_kind = RESMGR_DBS_KIND_DBS;
  rm->dev->mac_2g = 1;
  rm->dev->mac_5g = 0;
}

}  // namespace resmgr_test
