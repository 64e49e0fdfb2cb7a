// Fuzz target of a station's processing of its access point's beacons: any
// element area (TIM, Quiet, lengths that run past the end), any interval and
// timestamp. No input may end in an assert, a hang or a sanitizer finding;
// a beacon of the BSS is counted once, another one not at all, and the DTIM
// period read is the TIM's own fourth byte. The timers are not programmed
// (the context's reception is not started).
//
// Input:
//   byte 0      bit 0 address 3 other than the BSSID, bit 1 the vdev down,
//               bit 2 a beacon context, bit 3 the channel's interval 0
//   then        the beacon from its frame control on, with its FCS
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/sim_core.h"
#include "fuzz/fuzz_os_boot.h"
#include "wlan/conn/wlan_beacon.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"

namespace {
wlan_vdev g_vdev;
wlan_vdev_chan g_chan;
wlan_beacon_ctx g_ctx;
uint8_t g_frame[2048];
constexpr uint8_t kBssid[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

[[noreturn]] void fail(const char* what) { fuzz_os::fail("fuzz_beacon_rx", what); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_os::boot_once("fuzz_beacon_rx");
  if (size < 1 || size - 1 > sizeof g_frame) return 0;
  const uint8_t ctl = data[0];
  std::memset(&g_vdev, 0, sizeof g_vdev);
  std::memset(&g_chan, 0, sizeof g_chan);
  std::memset(&g_ctx, 0, sizeof g_ctx);
  g_vdev.type = WLAN_VDEV_TYPE_STA;
  g_vdev.state_flags = (ctl & 2) ? 0 : WLAN_VDEV_ST_UP;
  g_vdev.chan = &g_chan;
  g_vdev.bcn = (ctl & 4) ? &g_ctx : nullptr;
  g_vdev.bcn_filt_weight = 4096;
  g_chan.bintval = (ctl & 8) ? 0 : 100;
  g_chan.dtim_period = 0xee;
  std::memcpy(g_chan.bssid, kBssid, 6);
  const uint32_t len = (uint32_t)(size - 1);
  std::memcpy(g_frame, data + 1, len);
  const bool ours = len >= 22 && !(ctl & 1) && !(ctl & 2);
  if (len >= 22) {
    std::memcpy(g_frame + 16, kBssid, 6);
    if (ctl & 1) g_frame[21] ^= 1;
  }
  wlan_rx_beacon rx = {};
  rx.frame = g_frame;
  rx.len = len;
  wlan_beacon_process_ies(&g_vdev, &rx, 40);
  if (g_vdev.bcn_rx_count > 1) fail("a beacon counted twice");
  if (!ours && g_vdev.bcn_rx_count) fail("a beacon of another BSS or of a vdev that is down was taken");
  if (g_chan.dtim_period != 0xee) fail("the DTIM period changed without started reception");
  return 0;
}
