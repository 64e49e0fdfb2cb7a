// Cost of extended scan's frame intake:
//
//   Extscan_Frame  one 120-byte beacon through extscan_frame_handler while a
//                  bucket scan is on its channel, with full hotlists (128
//                  BSSIDs, 8 SSIDs) and 16 significant-change entries, none
//                  of which it matches: the subtype check, the element
//                  searches, the result table (the BSS already in it), the
//                  change monitor and both hotlists. Items: frames.
//
// The device is taken through WMI init as the WMI command-group fuzz
// targets start it, with a station vdev, the lists and a running plan.
#include "bench/bench_common.h"

#include <string>
#include <vector>

#include "fuzz/fuzz_wmi_boot.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_extscan.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wmi/wmi_host_extscan.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace {

std::vector<uint8_t> g_beacon;

void send(const std::vector<uint8_t>& cmd) {
  fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4);
}

bool boot() {
  static bool done, ok;
  if (done) return ok;
  done = true;
  wlan_dev* d = fuzz_wmi::start_device();
  _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  wlan_scan_wmi_register();
  _WMI_RegisterDispatchTable(&wlan_extscan_dispatch_table);
  fuzz_wmi::init_device(d, wmi_host::InitCmd::typical());
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0x36, 0};
  send(wmi_host::build_vdev_create(0, wmi_host::kVdevSta, 0, mac));
  send(wmi_host::build_scan_chan_list({{2437}}));
  std::vector<wmi_host::XbkHotlistBssid> hb;
  for (uint32_t i = 0; i < 128; ++i) hb.push_back({{0x02, 0x0f, 0, 1, (uint8_t)(i >> 8), (uint8_t)i}, -90});
  send(wmi_host::build_extscan_bssid_hotlist(1, 1, 128, 0, 2, {hb.begin(), hb.begin() + 64}));
  send(wmi_host::build_extscan_bssid_hotlist(1, 1, 128, 64, 2, {hb.begin() + 64, hb.end()}));
  std::vector<wmi_host::XbkHotlistSsid> hs;
  for (uint32_t i = 0; i < 8; ++i) hs.push_back({"hot-" + std::to_string(i), 0, -100, -10});
  send(wmi_host::build_extscan_ssid_hotlist(2, 1, 8, 0, 2, hs));
  std::vector<wmi_host::XbkChangeEntry> ce;
  for (uint32_t i = 0; i < 16; ++i) ce.push_back({{0x02, 0x0f, 0, 2, 0, (uint8_t)i}, 2437, -40, -90});
  send(wmi_host::build_extscan_change(3, 1, 8, 3, 2, 1, 16, 0, ce));
  wmi_host::XbkStart s;
  wmi_host::XbkBucket b;
  b.channels = {2437};
  s.buckets = {b};
  send(wmi_host::build_extscan_start(s));
  extscan_ctx* c = xbk_ctx();
  ok = c->running && xhl_bssids()->h.count == 128 && xhl_ssids()->h.count == 8 && xwc_get()->count == 16;
  g_beacon = {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0x0b, 0, 0, 0, 1, 0x02, 0x0b, 0, 0, 0, 1, 0, 0};
  g_beacon.insert(g_beacon.end(), {1, 2, 3, 4, 5, 6, 7, 8, 100, 0, 0x11, 0x04});
  const std::string ssid = "bench-network";
  g_beacon.push_back(0);
  g_beacon.push_back((uint8_t)ssid.size());
  g_beacon.insert(g_beacon.end(), ssid.begin(), ssid.end());
  g_beacon.insert(g_beacon.end(), {1, 8, 0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24, 3, 1, 6});
  while (g_beacon.size() < 120) g_beacon.push_back(0xdd), g_beacon.push_back(4), g_beacon.insert(g_beacon.end(), {2, 11, 11, 1});
  return ok;
}

void Extscan_Frame(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no running plan with full lists");
  extscan_ctx* c = xbk_ctx();
  c->running_mask = 1;
  c->last_evt = WLAN_SCAN_EVT_FOREIGN_CHANNEL;
  for (auto _ : state) (void)extscan_frame_handler(c, g_beacon.data(), (uint32_t)g_beacon.size(), 2437, 50);
  state.counters["results"] = xbk_results_get()->count;
  state.SetItemsProcessed((int64_t)state.iterations());
}
WLAN_BENCHMARK(Extscan_Frame);

}  // namespace
BENCHMARK_MAIN();
