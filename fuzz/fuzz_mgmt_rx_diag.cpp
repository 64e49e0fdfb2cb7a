// Fuzz target of management-frame client 24 (a joining station's beacon
// log) and of the channel number it takes from a received frame: the input
// is a received frame, offered to the hook of a started station that is
// not up. No input may end in an assert, a hang or a sanitizer finding; the
// hook consumes only non-protected beacons and probe responses with a full
// header, and nothing while the frame-diag switch is on.
//
// Input:
//   byte 0      bits 0-1 the receive frequency (2412, 2484, 5180 or 0 MHz),
//               bit 2 the frame-diag switch
//   then        the frame, 802.11 header first
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/sim_core.h"
#include "fuzz/fuzz_os_boot.h"
#include "tests/support/fw_boot.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"

namespace {
wlan_dev g_dev;
wlan_vdev g_vdev;

[[noreturn]] void fail(const char* what) { fuzz_os::fail("fuzz_mgmt_rx_diag", what); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_os::boot_once("fuzz_mgmt_rx_diag");
  if (size < 1) return 0;
  constexpr uint32_t kMhz[4] = {2412, 2484, 5180, 0};
  const uint32_t mhz = kMhz[data[0] & 3];
  std::memset(&g_dev, 0, sizeof g_dev);
  std::memset(&g_vdev, 0, sizeof g_vdev);
  g_dev.frame_diag = (data[0] >> 2) & 1;
  g_vdev.type = WLAN_VDEV_TYPE_STA;
  g_vdev.state_flags = WLAN_VDEV_ST_STARTED;
  g_vdev.dev = &g_dev;
  const uint8_t* f = data + 1;
  const uint32_t len = (uint32_t)(size - 1);

  const int r = wlan_vdev_mgmt_rx_diag_hook(&g_vdev, len ? f : nullptr, len, mhz, 50);
  if (r != 0 && r != 2) fail("a result other than 0 or 2");
  if (r == 2) {
    const uint8_t st = f[0] & 0xf0;
    if (g_dev.frame_diag || len < 24 || (f[0] & 0x0c) || (f[1] & 0x40) || (st != 0x80 && st != 0x50))
      fail("consumed a frame the hook must pass");
  }
  const uint32_t ch = wlan_frame_chan_num(len ? f : nullptr, len, mhz);
  if (ch > 255) fail("a channel number beyond a byte");
  return 0;
}
