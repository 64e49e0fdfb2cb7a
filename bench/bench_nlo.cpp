// Cost of the network-list offload's frame matching:
//
//   Nlo_Match16  one 180-byte beacon (SSID, rates, DS Parameter Set, RSN
//                with CCMP and PSK, HT elements) through
//                wlan_nlo_match_frame against a list of 16 networks, the
//                last of which (WPA2-PSK, CCMP) matches: the frame checks,
//                the element searches, the security summary and sixteen
//                network checks. The match event of this scan went out
//                already, so no event is sent. Items: frames.
//
// The device is taken through WMI init as the WMI command-group fuzz
// targets start it, with a station vdev and a configured list.
#include "bench/bench_common.h"

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_wmi_boot.h"
#include "resmgr/scan/wlan_network_list_offload.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wmi/wmi_host_nlo.h"
#include "wmi/wmi_host_vdev.h"

namespace {

wlan_dev* g_dev;
std::vector<uint8_t> g_beacon;

void send(const std::vector<uint8_t>& cmd) {
  fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4);
}

std::vector<uint8_t> beacon() {
  std::vector<uint8_t> f = {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0x0b, 0, 0, 0, 1,
                            0x02, 0x0b, 0, 0, 0, 1, 0x10, 0};
  f.insert(f.end(), {1, 2, 3, 4, 5, 6, 7, 8, 100, 0, 0x11, 0x04});
  const char ssid[] = "network-15";
  f.push_back(0);
  f.push_back(sizeof ssid - 1);
  f.insert(f.end(), ssid, ssid + sizeof ssid - 1);
  f.insert(f.end(), {1, 8, 0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24});
  f.insert(f.end(), {3, 1, 6});
  f.insert(f.end(), {48, 20, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 2, 0x0c, 0});
  f.push_back(61);
  f.push_back(22);
  f.push_back(6);
  f.insert(f.end(), 21, 0);
  f.push_back(45);
  f.push_back(26);
  f.insert(f.end(), 26, 0);
  while (f.size() < 180) f.push_back(0xdd), f.push_back(4), f.insert(f.end(), {0x02, 0x0b, 0x0b, 1});
  f.insert(f.end(), 4, 0);  // FCS
  return f;
}

bool boot() {
  static bool done, ok;
  if (done) return ok;
  done = true;
  g_dev = fuzz_wmi::start_device();
  _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  _WMI_RegisterDispatchTable(&wlan_nlo_dispatch_table);
  fuzz_wmi::init_device(g_dev, wmi_host::InitCmd::typical());
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0x33, 1};
  send(wmi_host::build_vdev_create(0, wmi_host::kVdevSta, 0, mac));
  wmi_host::NloConfig c;
  c.flags = WLAN_NLO_F_START;
  c.delay_ms = 3600000;  // no scan runs
  for (int i = 0; i < 16; ++i) c.networks.push_back({"network-" + std::to_string(i), true, 4u, 7u});
  c.channels = {2437};
  send(wmi_host::build_nlo_config(c));
  wlan_nlo_ctx* ctx = wlan_nlo_get_ctx();
  ok = ctx && ctx->records[0].net_count == 16;
  if (ok) ctx->records[0].match_sent = 1;
  g_beacon = beacon();
  return ok;
}

void Nlo_Match16(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no network list");
  wlan_nlo_ctx* ctx = wlan_nlo_get_ctx();
  int got = -1;
  for (auto _ : state)
    got = wlan_nlo_match_frame(&ctx->records[0], ctx, g_beacon.data(), (uint32_t)g_beacon.size(), 2437, 60);
  state.counters["matched"] = got == 0 ? 1 : 0;
  state.SetItemsProcessed((int64_t)state.iterations());
}
WLAN_BENCHMARK(Nlo_Match16);

}  // namespace
BENCHMARK_MAIN();
