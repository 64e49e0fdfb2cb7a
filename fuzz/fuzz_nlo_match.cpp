// Fuzz target of the network-list offload's frame matching: beacons and
// probe responses with arbitrary SSID, DS Parameter Set, RSN and WPA
// elements and RSSI against a list of networks of every kind (open, WPA
// and RSN pre-shared key and 802.1X, CCKM, cipher and RSSI limits, no
// SSID), in ordinary, ePNO and connected mode, with the host awake or
// suspended. Byte 0 picks the mode and host state, byte 1 the RSSI byte,
// byte 2 the receive channel; the rest is the frame from its 802.11 header
// with the FCS. No input may end in an assert or a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "resmgr/scan/wlan_network_list_offload.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/offload/interim.h"
#include "tests/support/wow_cmds.h"
#include "wmi/wmi_host_vdev.h"

namespace {

wlan_dev* g_dev;
wlan_nlo_ctx* g_ctx;
wlan_vdev_chan g_chan;
const uint8_t kAp[6] = {0x02, 0xaa, 0, 0, 0, 1};
int g_peer;
constexpr uint32_t kChans[] = {2412, 2437, 2484, 3000, 4900, 4920, 5180, 5745};

wlan_nlo_record& rec() { return g_ctx->records[0]; }

void add(uint32_t i, const char* ssid, bool ssid_valid, int auth, int cipher, int rssi, int flags) {
  wlan_nlo_network& n = rec().nets[i];
  n.ssid_valid = ssid_valid;
  n.ssid_len = (uint32_t)strlen(ssid);
  memcpy(n.ssid, ssid, n.ssid_len);
  n.auth_valid = auth >= 0, n.auth = auth >= 0 ? (uint32_t)auth : 0;
  n.cipher_valid = cipher >= 0, n.cipher = cipher >= 0 ? (uint32_t)cipher : 0;
  n.rssi_valid = rssi != 0, n.rssi_thresh = rssi;
  n.flags_valid = flags >= 0, n.flags = flags >= 0 ? (uint32_t)flags : 0;
}

void fill(uint32_t mode) {
  wlan_nlo_record& g_rec = rec();
  const cmnos_timer keep = g_rec.timer;
  memset(&g_rec, 0, sizeof g_rec);
  g_rec.timer = keep;
  g_rec.in_use = g_rec.active = 1;
  g_rec.flags = WLAN_NLO_F_START | (mode & 1 ? WLAN_NLO_F_EPNO : 0) | (mode & 2 ? WLAN_NLO_F_CONNECTED : 0);
  g_rec.rel_rssi = 5, g_rec.band1 = 10, g_rec.band2 = -3;
  const bool epno = mode & 1;
  add(0, "open", true, epno ? 1 : 1, -1, 0, epno ? 4 : -1);
  add(1, "psk", true, epno ? 2 : 7, 4, -70, epno ? 2 : -1);
  add(2, "wpa", true, epno ? 2 : 4, 2, 0, epno ? 6 : -1);
  add(3, "eap", true, epno ? 4 : 6, -1, -50, -1);
  add(4, "cckm", true, 5, 2, 0, -1);
  add(5, "", false, epno ? 7 : 3, 0, 0, -1);
  add(6, "wep", true, 99, 1, 0, -1);
  g_rec.net_count = (mode & 4) ? 0 : 7;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dev = fuzz_wmi::start_device();
  _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  fuzz_wmi::init_device(g_dev, wmi_host::InitCmd::typical());
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0x32, 0};
  const std::vector<uint8_t> cmd = wmi_host::build_vdev_create(0, wmi_host::kVdevSta, 0, mac);
  fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4);
  g_ctx = wlan_nlo_get_ctx();
  if (!g_ctx || !g_dev->vdevs[0]) __builtin_trap();
  g_chan.mhz = 2412;
  memcpy(g_chan.bssid, kAp, 6);
  fuzz_fatal_check("boot");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint32_t mode = data[0];
  fill(mode);
  if (!wow_pdev_ctx_get()) (void)_wow_pdev_init(g_dev);
  // The host's wake events (0x13003) and its sleep: a fresh suspend
  // (0x13004) or awake (0x13005), as the mode says.
  wow_cmds::Events((mode & 16 ? 1u << 7 : 0) | (mode & 32 ? 1u << 25 : 0));
  wow_cmds::HostTo((mode & 8) ? 1 : 0);
  if (wow_cmds::HostState() != ((mode & 8) ? 1u : 0u)) __builtin_trap();
  wlan_vdev* v = g_dev->vdevs[0];
  void* peer = v->bss_peer;
  wlan_vdev_chan* chan = v->chan;
  if (mode & 2) v->bss_peer = &g_peer, v->chan = &g_chan;
  const uint32_t mhz = kChans[data[2] % (sizeof kChans / sizeof kChans[0])];
  // The frame in a buffer of its own size, so that a read past it is seen.
  uint8_t* f = new uint8_t[size - 3 ? size - 3 : 1];
  memcpy(f, data + 3, size - 3);
  (void)wlan_nlo_match_frame(&rec(), g_ctx, f, (uint32_t)(size - 3), mhz, data[1]);
  delete[] f;
  v->bss_peer = peer, v->chan = chan;
  fuzz_fatal_check("network-list frame match");
  return 0;
}
