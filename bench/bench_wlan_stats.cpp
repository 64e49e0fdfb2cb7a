// One full firmware statistics pass over a large peer table: an access
// point whose peers fill every row the device sets up (232 with its own
// peers), pdev, vdev and peer records with the extended peer records,
// answered as 0x1d004 events that a stand-in HTC completes at once.
//
// WMI init accepts up to 255 peer rows, but the rate-control peer states
// of that many (984 bytes each) do not fit in the general arena beside the
// rest of the device: the firmware refuses such an init (device set-up
// failed, no vdevs kept). The bench asks for 224 host peers, which fit
// with room to spare (237 rows is the most the arena holds today).
//
//   WlanStats_FullPass   wlan_stats_wmi_request with pdev, vdev, peer and
//                        extended peer records for all MACs, to its last event;
//                        reports `events` per pass and `peers` reported
#include "bench/bench_common.h"

#include <cstring>
#include <vector>

#include "fuzz/fuzz_wmi_boot.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/wlan_stats.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"
#include "wlan/device/wlan_peer_api.h"

namespace {

constexpr uint32_t kHostPeers = 224;  // 232 rows with the self peers of four vdevs on two MACs

wlan_dev* g_dev;
uint32_t g_events;

void send(const std::vector<uint8_t>& cmd) {
  fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4);
}

void boot() {
  static bool done;
  if (done) return;
  done = true;
  g_dev = fuzz_wmi::start_device();
  g_htc_ops.send_msg = [](htc_handle_t, uint32_t ep, wlan_buf_desc* b) {
    ++g_events;
    _WMI_SendCompleteHandler(ep, b);
    return 0;
  };
  _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  _WMI_RegisterDispatchTable(&wlan_peer_dispatch_table);
  wmi_host::InitCmd init = wmi_host::InitCmd::typical();
  init.cfg.set(wmi_host::kCfgVdevs, 3);
  init.cfg.set(wmi_host::kCfgPeers, kHostPeers);
  fuzz_wmi::init_device(g_dev, init);
  const uint8_t ap[6] = {0x02, 0, 0, 0, 0, 0x11};
  send(wmi_host::build_vdev_create(0, wmi_host::kVdevAp, 0, ap));
  wmi_host::VdevStart s;
  s.chan.mhz = s.chan.band_center1 = 5180;
  send(wmi_host::build_vdev_start(0, s));
  for (uint32_t i = 0; i < kHostPeers; ++i) {
    const uint8_t peer[6] = {0x02, 0x05, 0, 0, (uint8_t)(i >> 8), (uint8_t)i};
    send(wmi_host::build_peer_create(0, peer, wmi_host::kPeerSelf));
  }
}

void WlanStats_FullPass(benchmark::State& state) {
  boot();
  uint32_t peers = 0;
  for (uint32_t i = 0; i < wlan_peer_table_rows(g_dev); ++i) {
    const wlan_peer* p = wlan_peer_table_row(g_dev, i);
    static const uint8_t zero[6] = {};
    peers += p && memcmp(p->mac_addr, zero, 6) != 0;
  }
  const wlan_stats_req r = {0, WLAN_STATS_PDEV | WLAN_STATS_VDEV | WLAN_STATS_PEER | WLAN_STATS_PEER_EXT, 0, 0, 0, 0};
  uint32_t events = 0;
  for (auto _ : state) {
    g_events = 0;
    wlan_stats_wmi_request(g_dev, &r, nullptr);
    events = g_events;
  }
  state.counters["events"] = events;
  state.counters["peers"] = peers;
}
WLAN_BENCHMARK(WlanStats_FullPass);

}  // namespace

BENCHMARK_MAIN();
