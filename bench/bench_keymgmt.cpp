// Cost of one key installation by key management: an access point started
// on 5180 MHz over WMI in place with one associated station; each iteration
// installs the station's first pairwise CCMP key (index 0: the peer's own
// key object, no new entry) with `_keymgmt_add_peer_entry`, through the
// cipher mapping, the key write, the PN start, the default key, the key
// event to the receive path and the cache clean.
//
//   Keymgmt_PairwiseInstall   one pairwise key installed
#include "bench/bench_common.h"

#include <cstring>
#include <vector>

#include "fuzz/fuzz_wmi_boot.h"
#include "wal/core/obj/wal_peer.h"
#include "wlan/conn/wlan_key_mgmt.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

namespace {

constexpr uint8_t kAp[6] = {0x02, 0, 0, 0, 0, 0x21};
constexpr uint8_t kSta[6] = {0x02, 0x05, 0, 0, 0, 0x01};

wlan_dev* g_dev;

void send(const std::vector<uint8_t>& cmd) {
  fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4);
}

void boot() {
  static bool done;
  if (done) return;
  done = true;
  g_dev = fuzz_wmi::start_device();
  _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  _WMI_RegisterDispatchTable(&wlan_peer_dispatch_table);
  fuzz_wmi::init_device(g_dev, wmi_host::InitCmd::typical());
  send(wmi_host::build_vdev_create(0, wmi_host::kVdevAp, 0, kAp));
  wmi_host::VdevStart s;
  s.chan.mhz = s.chan.band_center1 = 5180;
  send(wmi_host::build_vdev_start(0, s));
  send(wmi_host::build_peer_create(0, kSta, wmi_host::kPeerSta));
}

void Keymgmt_PairwiseInstall(benchmark::State& state) {
  boot();
  wlan_vdev* v = g_dev ? g_dev->vdevs[0] : nullptr;
  wlan_peer* p = v ? wlan_vdev_find_peer(v, kSta) : nullptr;
  if (!p || !p->wal) {
    state.SkipWithError("no station peer");
    return;
  }
  wlan_keymgmt_key k = {};
  k.key_index = 0;
  k.cipher = 4;   // CCMP-128
  k.key_len = 16;
  for (uint32_t i = 0; i < 16; ++i) k.key[i] = (uint8_t)(0x50 + i);
  int r = 0;
  for (auto _ : state) {
    p->wal->has_ptk = 0;   // each time the peer's first pairwise key
    r |= _keymgmt_add_peer_entry(v, p, &k);
  }
  if (r) state.SkipWithError("the key was refused");
}
WLAN_BENCHMARK(Keymgmt_PairwiseInstall);

}  // namespace

BENCHMARK_MAIN();
