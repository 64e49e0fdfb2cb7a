// The small device the connection engine's fuzz targets run on: the
// arenas, a device of two vdev slots with its MLME context, vdev 0 an up
// station with its own address.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/sim_core.h"
#include "tests/support/fw_boot.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace fuzz_mlme {

inline const uint8_t kOwn[6] = {0x02, 0, 0, 0, 0, 1};
inline const uint8_t kAp[6] = {0x02, 0xaa, 0, 0, 0, 1};

// Null when the device could not be made.
inline wlan_dev* make_device() {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  test_boot::arenas_setup();
  auto* d = new wlan_dev();
  std::memset(d, 0, sizeof *d);
  d->vdev_count = 2;
  if (wlan_vdev_slots_init(d) != 0 || wlan_mlme_init(d) != 0) return nullptr;
  wlan_vdev* v = d->vdevs[0];
  v->dev = d;
  v->mlme = d->mlme;
  v->state_flags = WLAN_VDEV_ST_UP | WLAN_VDEV_ST_STARTED;
  std::memcpy(v->mac_addr, kOwn, 6);
  return d;
}

}  // namespace fuzz_mlme
