// Fuzz target of a station's own-beacon handling and of the vendor-OUI action
// rules: arbitrary beacons offered to wlan_vdev_handle_own_beacon (which also
// walks the vendor elements for the rogue-AP patterns and, on a full parse,
// evaluates the rules) and to wlan_get_action_for_beacon, with up to 110
// arbitrary rules in the device's table. The rule bytes are taken as they
// come, lengths included, as a table the firmware's own command did not
// check would be. No input may end in an assert or a sanitizer finding.
//
// Input:
//   byte 0      number of rules (0 to 110, taken modulo 111)
//   byte 1      bit 0 full parse pending, bit 1 the board-data feature flag,
//               bit 2 the frame's address 2 is the BSS peer's, bit 3 the
//               peer's own-beacon bit, bit 4 an 11b receive rate, bits 5-6
//               the receive frequency (2412, 2484, 5180 or 0 MHz)
//   then        the rules, sizeof(wlan_oui_entry) bytes each (fewer when the
//               input ends first), then the frame (check sequence included)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "fuzz/fuzz_os_boot.h"
#include "tests/support/fw_boot.h"
#include "wal/core/obj/wal_peer.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "wlan/device/wlan_vdev_misc_api.h"
#include "wlan/device/wlan_pdev_api.h"

namespace {
constexpr uint8_t kBss[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
wlan_dev g_dev;
wlan_vdev g_vdev;
wlan_peer g_peer;
wal_peer g_wal_peer;
wlan_vdev_chan g_chan;
wlan_oui_entry g_rules[WLAN_OUI_MAX_CAPACITY];

[[noreturn]] void fail(const char* what) { fuzz_os::fail("fuzz_wlan_own_beacon", what); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_os::boot_once("fuzz_wlan_own_beacon");
  if (size < 2) return 0;
  const uint32_t nrules = data[0] % (WLAN_OUI_MAX_CAPACITY + 1);
  const uint8_t ctl = data[1];
  size_t at = 2;
  std::memset(g_rules, 0, sizeof g_rules);
  uint32_t have = 0;
  for (; have < nrules && at < size; ++have) {
    const size_t n = size - at < sizeof(wlan_oui_entry) ? size - at : sizeof(wlan_oui_entry);
    std::memcpy(&g_rules[have], data + at, n);
    at += n;
  }
  std::vector<uint8_t> frame(data + at, data + size);  // exactly sized: any overread is a finding
  if ((ctl & 4) && frame.size() >= 16) std::memcpy(frame.data() + 10, kBss, 6);

  std::memset(&g_dev, 0, sizeof g_dev);
  std::memset(&g_vdev, 0, sizeof g_vdev);
  std::memset(&g_peer, 0, sizeof g_peer);
  std::memset(&g_wal_peer, 0, sizeof g_wal_peer);
  g_chan = {};
  g_chan.mhz = 2437;
  g_vdev.type = WLAN_VDEV_TYPE_STA;
  g_vdev.state_flags = WLAN_VDEV_ST_UP | WLAN_VDEV_ST_STARTED;
  g_vdev.dev = &g_dev;
  g_vdev.chan = &g_chan;
  g_vdev.bss_peer = &g_peer;
  g_vdev.misc.beacon_parse_pending = ctl & 1;
  std::memcpy(g_peer.mac_addr, kBss, 6);
  g_peer.vdev = &g_vdev;
  g_peer.wal = &g_wal_peer;
  std::memcpy(g_wal_peer.mac_addr, kBss, 6);
  g_wal_peer.upper = &g_peer;
  if (ctl & 8) g_wal_peer.peer_flags = 1u << 2;
  g_wlan_vdev_misc_dev.bdf_feature_flag = (ctl >> 1) & 1;
  wlan_pdev_state& s = g_wlan_pdev_state;
  s.oui = have ? g_rules : nullptr;
  s.oui_used = s.oui_capacity = have;

  constexpr uint32_t kMhz[4] = {2412, 2484, 5180, 0};
  const wlan_rx_beacon rx = {frame.empty() ? nullptr : frame.data(), (uint32_t)frame.size(), 1, kMhz[(ctl >> 5) & 3],
                             (ctl & 16) ? 1000u : 6000u, 40};
  const int r = wlan_vdev_handle_own_beacon(&g_wal_peer, &rx);
  if (r < 0 || r > 2) fail("own-beacon result out of range");
  const uint32_t bits = wlan_get_action_for_beacon(&g_vdev, rx.frame, rx.len, rx.rx_mhz);
  if (bits & ~(uint32_t)WLAN_OUI_ACTIONS_ALL) fail("action bits beyond the eleven actions");
  if (g_vdev.misc.beacon_action_set & ~(uint32_t)WLAN_OUI_ACTIONS_ALL) fail("stored action bits beyond the eleven");
  s.oui = nullptr;
  s.oui_used = s.oui_capacity = 0;
  return 0;
}
