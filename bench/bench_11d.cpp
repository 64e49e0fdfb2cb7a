// Cost of the 11d country scan offload's frame intake:
//
//   D11_Frame  one 60-byte beacon with a Country element "DE" through
//              wlan_11d_scan_rx_frame while the offload's scan runs: the
//              frame checks, the element search, the country's row in the
//              regulatory country table, the BSSID list (49 access points
//              held, this one new) and the country's vote in a list of
//              24. Items: frames.
//
// The device is taken through WMI init as the WMI command-group fuzz
// targets start it, with a station vdev and the offload started.
#include "bench/bench_common.h"

#include <cstring>
#include <vector>

#include "fuzz/fuzz_wmi_boot.h"
#include "halphy/halphy_regdb.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_11d_scan.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wmi/wmi_host_regdb.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace {

std::vector<uint8_t> g_beacon;
wlan_11d_scan_ctxt g_full;  // the lists as the frame finds them

void send(const std::vector<uint8_t>& cmd) {
  fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4);
}

std::vector<uint8_t> beacon() {
  std::vector<uint8_t> f = {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0x0b, 0, 0, 0, 0x63,
                            0x02, 0x0b, 0, 0, 0, 0x63, 0x10, 0};
  f.insert(f.end(), {1, 2, 3, 4, 5, 6, 7, 8, 100, 0, 0x11, 0x04});
  f.insert(f.end(), {0, 4, 'h', 'o', 'm', 'e'});
  f.insert(f.end(), {1, 4, 0x82, 0x84, 0x8b, 0x96});
  f.insert(f.end(), {3, 1, 6});
  f.insert(f.end(), {7, 6, 'D', 'E', ' ', 1, 13, 20});
  while (f.size() < 56) f.push_back(0xdd), f.push_back(2), f.push_back(0), f.push_back(0);
  f.insert(f.end(), 4, 0);  // FCS
  return f;
}

bool boot() {
  static bool done, ok;
  if (done) return ok;
  done = true;
  wlan_dev* d = fuzz_wmi::start_device();
  _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  wlan_scan_wmi_register();
  wlan_11d_scan_init(d);
  fuzz_wmi::init_device(d, wmi_host::InitCmd::typical());
  if (!halphy_regdb_tables.table[HALPHY_REGDB_TBL_COUNTRY]) halphy_regdb_GetBuiltinTables(&halphy_regdb_tables);
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0x3b, 1};
  send(wmi_host::build_vdev_create(0, wmi_host::kVdevSta, 0, mac));
  send(wmi_host::build_scan_chan_list({{2412}, {2437}, {2462}}));
  send(wmi_host::build_11d_scan_start(0, 3600000));
  wlan_11d_scan_ctxt* c = wlan_11d_scan_get_ctxt();
  if (!c || !c->inst) return false;
  c->inst->state = WLAN_11D_ST_SCAN;
  // 49 access points of 23 other countries, then "DE": the frame's
  // country is the 24th entry.
  for (uint32_t i = 0; i < 49; ++i) {
    const uint8_t b[6] = {0x02, 0x0c, 0, 0, 0, (uint8_t)i};
    std::memcpy(c->bssids[i], b, 6);
  }
  for (uint32_t i = 0; i < 23; ++i) c->countries[i] = {1, {(uint8_t)('A' + i), 'Z', ' '}};
  c->countries[23] = {1, {'D', 'E', ' '}};
  c->flags = 24 | 49u << WLAN_11D_CF_BSSIDS_SHIFT;
  g_full = *c;
  g_beacon = beacon();
  ok = true;
  return ok;
}

void D11_Frame(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no 11d offload");
  wlan_11d_scan_ctxt* c = wlan_11d_scan_get_ctxt();
  uint32_t counted = 0;
  for (auto _ : state) {
    (void)wlan_11d_scan_rx_frame(c, g_beacon.data(), (uint32_t)g_beacon.size());
    counted += (c->flags >> WLAN_11D_CF_BSSIDS_SHIFT & 0xff) == 50;
    c->flags = g_full.flags;  // the access point is new again
  }
  state.counters["counted"] = counted == state.iterations() ? 1 : 0;
  state.SetItemsProcessed((int64_t)state.iterations());
}
WLAN_BENCHMARK(D11_Frame);

}  // namespace
BENCHMARK_MAIN();
