// The device the station-offload fuzz targets share: two vdev slots, vdev 0
// an up station of 02:aa:bb:cc:dd:01, vdev 1 an up access point; frames the
// offloads send are returned at once.
#pragma once
#include <cstdint>
#include <cstring>

#include "buf/wlan_buf.h"
#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "os/cmnos_timer.h"
#include "os/wlan_fw_config.h"
#include "sim/core/sim_core.h"
#include "tests/support/fw_boot.h"
#include "tests/support/wmi_at_once.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_suppl_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/beacon_filter.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/wlan_wow_data.h"
#include "wlan/offload/offload_api.h"

namespace fuzz_station {

inline const uint8_t kAp[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0x01};
inline const uint8_t kOwn[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// WMI up to a connected host whose events complete at once; false when the
// service did not register. Once per process.
inline bool wmi_up() {
  static bool up = false;
  if (!up) up = wmi_at_once::Up();
  return up;
}

inline wlan_dev* boot() {
  static wlan_dev* dev = nullptr;
  static wlan_peer bss;
  static const wlan_suppl_dev_ops send = {
      [](wlan_vdev*, wlan_peer*, uint32_t, wlan_buf_desc* b, uint32_t, uint32_t, void*) -> int {
        wlan_buf_recycle_buffers(b);
        return 0;
      },
      nullptr};
  if (dev) return dev;
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  if (!test_boot::os_boot()) return nullptr;
  wlan_buf_init(0);
  dev = new wlan_dev();
  std::memset(dev, 0, sizeof *dev);
  dev->vdev_count = 2;
  if (wlan_vdev_slots_init(dev) != 0) return nullptr;
  g_wlan_dev = dev;
  for (uint32_t i = 0; i < 2; ++i) {
    wlan_vdev* v = dev->vdevs[i];
    v->type = i == 0 ? WLAN_VDEV_TYPE_STA : WLAN_VDEV_TYPE_AP;
    v->state_flags = WLAN_VDEV_ST_UP;
    v->bintval = 100;
    std::memcpy(v->mac_addr, kOwn, 6);
    v->mac_addr[5] = (uint8_t)(0x55 + i);
  }
  std::memcpy(bss.mac_addr, kAp, 6);
  dev->vdevs[0]->bss_peer = &bss;
  _offldmgr_init(nullptr);
  beacon_filter_init(dev);
  wow_data_pdev_init(dev);
  wlan_suppl_dev_register(&send);
  return dev;
}

}  // namespace fuzz_station
