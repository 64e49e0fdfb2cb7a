// Cost of a beacon heard during a scan:
//
//   Scan_BeaconIntake  one beacon (SSID, rates, DS Parameter Set, HT
//                      Operation, RSN, 180 bytes) handed to the scan's
//                      receive client on the channel its MAC is on while a
//                      host scan of that channel runs: the subtype check,
//                      the channel's MAC, the DS check against the
//                      reception channel, the channel's beacon-found mark
//                      and the OCE records. Items: beacons.
//
// The device is taken through WMI init on the two-MAC hardware version, as
// the WMI command-group fuzz targets start it, with a station vdev, a scan
// channel table and a running host scan (the scan state machine's stand-in
// keeps it running).
#include "bench/bench_common.h"

#include <cstring>
#include <vector>

#include "fuzz/fuzz_wmi_boot.h"
#include "os/wlan_chan_freq.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_scan_hdl.h"
#include "resmgr/scan/wlan_scan_mgr.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wal/core/obj/zn_wal_phy_dev_param.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace {

wlan_dev* g_dev;
uint32_t g_mhz;
std::vector<uint8_t> g_beacon;

void send(const std::vector<uint8_t>& cmd) {
  fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4);
}

uint32_t on_chan(uint32_t mac) {
  uint32_t w = 0;
  if (mac < g_dev->mac_count && g_dev->wal_devs[mac]) (void)wal_pdev_get_stat(g_dev->wal_devs[mac], WAL_PDEV_STAT_CHAN, &w);
  return w & 0xffffu;
}

std::vector<uint8_t> beacon(uint32_t chan) {
  std::vector<uint8_t> f = {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0x0b, 0, 0, 0, 1,
                            0x02, 0x0b, 0, 0, 0, 1, 0x10, 0};
  f.insert(f.end(), {1, 2, 3, 4, 5, 6, 7, 8, 100, 0, 0x11, 0x04});
  const char ssid[] = "bench-network";
  f.push_back(0);
  f.push_back(sizeof ssid - 1);
  f.insert(f.end(), ssid, ssid + sizeof ssid - 1);
  f.insert(f.end(), {1, 8, 0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24});
  f.insert(f.end(), {3, 1, (uint8_t)chan});
  f.insert(f.end(), {5, 4, 0, 1, 0, 0});
  // RSN: CCMP, PSK.
  f.insert(f.end(), {48, 20, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 2, 0x0c, 0});
  f.push_back(61);
  f.push_back(22);
  f.push_back((uint8_t)chan);
  f.insert(f.end(), 21, 0);
  f.push_back(45);
  f.push_back(26);
  f.insert(f.end(), 26, 0);
  while (f.size() < 180) f.push_back(0xdd), f.push_back(4), f.insert(f.end(), {0x02, 0x0b, 0x0b, 1});
  return f;
}

bool boot() {
  static bool done, ok;
  if (done) return ok;
  done = true;
  g_dev = fuzz_wmi::start_device();
  _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  wlan_scan_wmi_register();
  fuzz_wmi::init_device(g_dev, wmi_host::InitCmd::typical());
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0x32, 1};
  send(wmi_host::build_vdev_create(0, wmi_host::kVdevSta, 0, mac));
  g_mhz = on_chan(0);
  if (!g_mhz) return false;
  send(wmi_host::build_scan_chan_list({{g_mhz, 1u << 7}}));
  wmi_host::StartScan s;
  s.scan_id = 0xa201;
  s.channels = {g_mhz};
  s.ssids = {"bench-network"};
  send(wmi_host::build_start_scan(s));
  wlan_scan_sch_ctxt* sch = wlan_scan_get_ctx(g_dev);
  ok = sch && sch->running && sch->mgr;
  g_beacon = beacon((uint32_t)wlan_freq_to_chan(g_mhz));
  return ok;
}

void Scan_BeaconIntake(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no running scan on the MAC's channel");
  void* mgr = wlan_scan_get_ctx(g_dev)->mgr;
  wlan_scan_chan_entry* c = wlan_scan_find_chan(wlan_scan_mgr_get_scan_hdl(mgr, 0), g_mhz);
  if (!c) return state.SkipWithError("channel not listed");
  for (auto _ : state) {
    (void)wlan_scan_mgr_rx_frame(mgr, g_beacon.data(), (uint32_t)g_beacon.size(), g_mhz, 40);
  }
  state.counters["bcn_found"] = (c->flags & WLAN_SCAN_CHAN_BCN_FOUND) ? 1 : 0;
  state.SetItemsProcessed((int64_t)state.iterations());
}
WLAN_BENCHMARK(Scan_BeaconIntake);

}  // namespace
BENCHMARK_MAIN();
