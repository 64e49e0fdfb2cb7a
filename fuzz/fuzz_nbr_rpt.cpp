// Fuzz target of the neighbor-report offload's response handling: any
// action frame from the access point (or another sender) with any token and
// element area. No input may end in an assert, a hang or a sanitizer
// finding; the verdict is 0 or 1, at most 8 candidates are cached, a frame
// passed on leaves the cache as it was, and a consumed one moves the token
// on (255 to 1, never 0).
//
// Input:
//   byte 0      the current dialog token
//   byte 1      bit 0 the frame from another sender, bit 1 a cache lifetime
//               of 30 s (else none), bit 2 a cache of one candidate before
//   then        the frame body from the category byte on
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/sim_core.h"
#include "fuzz/fuzz_os_boot.h"
#include "wlan/conn/wlan_11k_offload.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {
wlan_dev g_dev;
wlan_vdev g_vdev;
wlan_vdev_chan g_chan;
wlan_11k_ofld_ctx g_ctx;
uint8_t g_frame[2048];
constexpr uint8_t kBssid[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

[[noreturn]] void fail(const char* what) { fuzz_os::fail("fuzz_nbr_rpt", what); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_os::boot_once("fuzz_nbr_rpt");
  if (size < 2 || size - 2 + 24 > sizeof g_frame) return 0;
  const uint8_t ctl = data[1];
  std::memset(&g_vdev, 0, sizeof g_vdev);
  std::memset(&g_chan, 0, sizeof g_chan);
  std::memset(&g_ctx, 0, sizeof g_ctx);
  g_vdev.type = WLAN_VDEV_TYPE_STA;
  g_vdev.dev = &g_dev;
  g_vdev.chan = &g_chan;
  g_vdev.nbr11k = &g_ctx;
  g_vdev.nbr_ofld_allowed = 1;
  std::memcpy(g_chan.bssid, kBssid, 6);
  g_ctx.vdev = &g_vdev;
  g_ctx.enabled = 1;
  g_ctx.token = data[0];
  std::memset(&g_ctx.p, 0xff, sizeof g_ctx.p);
  g_ctx.p.ssid_len = 0;
  if (ctl & 2) g_ctx.p.cache_lifetime_s = 30;
  if (ctl & 4) {
    g_vdev.btm_req.cand_count = 1;
    g_vdev.btm_req.cand[0].chan = 6;
  }
  const wlan_btm_req_rec before = g_vdev.btm_req;
  const uint32_t len = (uint32_t)(size - 2 + 24);
  std::memset(g_frame, 0, 24);
  g_frame[0] = 0xd0;
  std::memcpy(g_frame + 10, kBssid, 6);
  if (ctl & 1) g_frame[15] ^= 1;
  std::memcpy(g_frame + 24, data + 2, size - 2);
  offldmgr_mgmt_buf b = {};
  b.frame = g_frame;
  b.len = len;
  const uint32_t r = wlan_11k_offload_rx_response(&g_vdev, nullptr, &b);
  if (r > 1) fail("a verdict other than 0 or 1");
  if (g_vdev.btm_req.cand_count > WLAN_BTM_MAX_CANDIDATES) fail("more than 8 candidates cached");
  if (r == 0 && std::memcmp(&before, &g_vdev.btm_req, sizeof before) != 0) fail("a frame passed on changed the cache");
  if (r == 1 && (g_ctx.token == 0 || g_ctx.token != (uint8_t)(data[0] == 255 ? 1 : data[0] + 1)))
    fail("the token did not move on");
  return 0;
}
