// The set-up the supplicant's fuzz targets share: virtual time, fatal
// errors recorded instead of ending the process, the OS layer and the
// supplicant module, and one station vdev with its access point's peer.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/sim_core.h"
#include "tests/support/fw_boot.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/suppl/suppl_auth.h"

namespace fuzz_suppl {

inline constexpr uint8_t kOwn[6] = {0x02, 0, 0, 0, 0, 1};
inline suppl_ctx* g_ctx;
inline wlan_vdev g_vdev;
inline wlan_peer g_peer;

// False when the OS layer or the module could not start.
inline bool setup() {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  if (!test_boot::os_boot()) return false;
  g_ctx = static_cast<suppl_ctx*>(wlan_suppl_module_init(nullptr));
  std::memset(&g_vdev, 0, sizeof g_vdev);
  std::memcpy(g_vdev.mac_addr, kOwn, 6);
  std::memset(&g_peer, 0, sizeof g_peer);
  g_peer.vdev = &g_vdev;
  return g_ctx != nullptr;
}

}  // namespace fuzz_suppl
