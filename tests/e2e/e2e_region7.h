// Region 7 (the calibration database) shared with the host: a copy of the
// platform's operations whose host memory region 7 is a host buffer of the
// database's size (the stand-in platform maps none in the remote-region
// flow), so that the records the firmware stores outlive the stack and the
// host reads them through its own layout. Register it after the boot and
// before the bring-up that maps the regions; unregister at tear-down.
// `Region7Wmi` below does both around a WMI bring-up.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include "caldb/caldb_region.h"
#include "e2e_wmi_fixture.h"
#include "os/cmnos_plat_if.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/wal_channel_change.h"

namespace e2e {

inline std::vector<uint8_t> g_region7;
inline cmnos_plat_ops g_ops_with_region7;

inline void ShareRegion7() {
  g_region7.assign(host::caldb::kFileBytes, 0);
  g_ops_with_region7 = *g_cmnos_plat_ops;
  g_ops_with_region7.host_mem_region = [](uint32_t r, uint32_t* size) -> void* {
    *size = 0;
    if (r != 7) return nullptr;
    *size = (uint32_t)g_region7.size();
    return g_region7.data();
  };
  cmnos_plat_register(&g_ops_with_region7);
}

inline void UnshareRegion7() { cmnos_plat_register(nullptr); }

// The calibration tests' bring-up: the firmware booted, region 7 shared
// before WMI maps the regions, WMI brought up with the host model's
// defaults and the events of the bring-up taken. A calibration runs in the
// pass of a channel change of MAC 0 on "WLAN RT".
class Region7Wmi : public E2EWmi {
 protected:
  void BootSharingRegion7(const host::wmi::BringupOptions& opt = {}) {
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    ShareRegion7();
    wmi = std::make_unique<host::wmi::WmiBringup>(Client());
    ASSERT_EQ("", wmi->boot(opt));
    (void)wmi->take_events();
  }
  void TearDown() override {
    E2EWmi::TearDown();
    UnshareRegion7();
  }
  // MAC 0 changed to a 20 MHz channel at `mhz` of phy mode `phy_mode` with
  // the channel flags `flags`.
  static void ChangeChannel(uint16_t mhz, uint16_t phy_mode, uint16_t flags) {
    RunOn(0, [=] {
      wal_channel c{};
      c.mhz = c.band_center_freq1 = mhz;
      c.phy_mode = phy_mode;
      c.flags = flags;
      wal_channel_change_req req{};
      req.channel = &c;
      (void)wal_channel_change(wal_soc_get_pdev_handle(0), &req, 0);
    });
  }
};

}  // namespace e2e
