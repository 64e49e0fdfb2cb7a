// Cost of the low-power scan-result relay's record:
//
//   Lpi_Append  one 96-byte beacon (SSID, rates, DS parameter set, TPC
//               report, RSN, HT capabilities and operation, extended
//               capabilities) appended through wlan_lpi_append with every
//               field of the mask: the element searches of each field, the
//               RSN parse, the channel information and the record's
//               bytes. Items: records.
//
// The device is taken through WMI init as the WMI command-group fuzz
// targets start it, with a station vdev.
#include "bench/bench_common.h"

#include <vector>

#include "fuzz/fuzz_wmi_boot.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_lpi.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace {

std::vector<uint8_t> g_beacon;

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
  f.insert(f.end(), {35, 2, 17, 0});
  f.insert(f.end(), {48, 20, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 2, 0, 0});
  std::vector<uint8_t> ht(28, 0);
  ht[0] = 45, ht[1] = 26, ht[5] = 0xff;
  f.insert(f.end(), ht.begin(), ht.end());
  std::vector<uint8_t> op(24, 0);
  op[0] = 61, op[1] = 22, op[2] = 6, op[3] = 1;
  f.insert(f.end(), op.begin(), op.end());
  f.insert(f.end(), {127, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0x40});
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
  fuzz_wmi::init_device(d, wmi_host::InitCmd::typical());
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0x3c, 1};
  send(wmi_host::build_vdev_create(0, wmi_host::kVdevSta, 0, mac));
  send(wmi_host::build_scan_chan_list({{2412}, {2437}, {2462}}));
  lpi_ctx* c = wlan_lpi_get_ctx();
  if (!c) return false;
  c->lpi_field_mask = 0xffffffffu;
  g_beacon = beacon();
  ok = true;
  return ok;
}

void Lpi_Append(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no relay context");
  lpi_ctx* c = wlan_lpi_get_ctx();
  uint32_t whole = 0;
  for (auto _ : state) {
    whole += wlan_lpi_append(c, g_beacon.data(), (uint32_t)g_beacon.size(), 2437, 50) && c->nrec == 1;
    c->used = 0;
    c->nrec = 0;
  }
  state.counters["recorded"] = whole == state.iterations() ? 1 : 0;
  state.SetItemsProcessed((int64_t)state.iterations());
}
WLAN_BENCHMARK(Lpi_Append);

}  // namespace
BENCHMARK_MAIN();
