// Fuzz target of the PMF receive check of a station: group frames with an
// MMIE or none, short frames, protected unicast frames and SA Query action
// frames of any length, under each BIP cipher. No input may end in an
// assert, a hang or a sanitizer finding; the verdict is 0 or 1, the last
// accepted IPN never goes down, and a group frame that passes is long
// enough for its MMIE. SA Query stays disabled (no frames are built here).
//
// Input:
//   byte 0      bits 0-1 the cipher (7, 10, 13, 15), bit 2 a 32-byte IGTK,
//               bit 3 the receive status's decryption failure, bit 4 the
//               IGTK installed, bit 5 address 2 forced to the BSSID,
//               bit 6 key index 255 (none)
//   bytes 1-6   the last accepted IPN
//   then        the frame, 802.11 header first, with its FCS
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/sim_core.h"
#include "fuzz/fuzz_os_boot.h"
#include "tests/support/fw_boot.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/conn/wlan_pmf_offload.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {
wlan_dev g_dev;
wlan_vdev g_vdev;
wlan_vdev_chan g_chan;
wal_vdev g_wal_vdev;
wal_peer g_wal_peer;
wlan_pmf_offload_ctx g_ctx;
uint8_t g_frame[2048];
constexpr uint8_t kBssid[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

[[noreturn]] void fail(const char* what) { fuzz_os::fail("fuzz_pmf_rx", what); }

uint64_t ipn_of(const wlan_pmf_offload_ctx& c) {
  uint64_t n = 0;
  for (int i = 5; i >= 0; --i) n = n << 8 | c.ipn[i];
  return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_os::boot_once("fuzz_pmf_rx");
  if (size < 7 || size - 7 > sizeof g_frame) return 0;
  constexpr uint32_t kCipher[4] = {7, 10, 13, 15};
  const uint8_t ctl = data[0];
  std::memset(&g_dev, 0, sizeof g_dev);
  std::memset(&g_vdev, 0, sizeof g_vdev);
  std::memset(&g_chan, 0, sizeof g_chan);
  std::memset(&g_wal_vdev, 0, sizeof g_wal_vdev);
  std::memset(&g_wal_peer, 0, sizeof g_wal_peer);
  std::memset(&g_ctx, 0, sizeof g_ctx);
  g_dev.vdev_count = 1;
  g_dev.vdevs[0] = &g_vdev;
  g_vdev.type = WLAN_VDEV_TYPE_STA;
  g_vdev.dev = &g_dev;
  g_vdev.chan = &g_chan;
  g_vdev.pmf = &g_ctx;
  std::memcpy(g_chan.bssid, kBssid, 6);
  g_wal_peer.vdev = &g_wal_vdev;
  g_ctx.vdev = &g_vdev;
  g_ctx.igtk_cipher = kCipher[ctl & 3];
  g_ctx.igtk_len = (ctl & 4) ? 32 : 16;
  for (uint32_t i = 0; i < g_ctx.igtk_len; ++i) g_ctx.igtk[i] = (uint8_t)(0x5a + i);
  g_ctx.igtk_installed = (ctl >> 4) & 1;
  g_ctx.igtk_key_idx = (ctl & 0x40) ? 255 : 4;
  g_ctx.saq_next_id = 1;
  std::memcpy(g_ctx.ipn, data + 1, 6);
  const uint64_t ipn_before = ipn_of(g_ctx);
  const uint32_t len = (uint32_t)(size - 7);
  std::memcpy(g_frame, data + 7, len);
  if ((ctl & 0x20) && len >= 16) std::memcpy(g_frame + 10, kBssid, 6);

  wlan_dev* saved = g_wlan_dev;
  g_wlan_dev = &g_dev;
  const uint32_t r = _wlan_pmf_offload_rx_mgmt_handler(&g_wal_peer, g_frame, len, (ctl >> 3) & 1);
  g_wlan_dev = saved;
  if (r > 1) fail("a verdict other than 0 or 1");
  if (ipn_of(g_ctx) < ipn_before) fail("the IPN went down");
  if (r == 0 && g_ctx.igtk_installed && len >= 28 && (g_frame[4] & 1) && std::memcmp(g_frame + 10, kBssid, 6) == 0 &&
      len < 24 + 18 + 4)
    fail("a group frame too short for an MMIE passed");
  return 0;
}
