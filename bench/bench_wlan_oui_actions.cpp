// Cost of the vendor-OUI action rules on one beacon, with a full table of
// 110 rules.
//
//   WlanOuiActions_NoMatch   a beacon with HT and VHT Capabilities and four
//                            vendor elements that no rule's OUI matches:
//                            every rule is compared with every vendor
//                            element. Items: beacons.
//   WlanOuiActions_LastRule  the same beacon where only the last rule
//                            matches the last vendor element.
#include <cstring>
#include <vector>

#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "tests/support/air_beacon.h"
#include "tests/support/fw_boot.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "wlan/device/wlan_vdev_misc_api.h"

namespace {

const uint8_t kBss[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

std::vector<wlan_oui_entry> rules() {
  std::vector<wlan_oui_entry> r(WLAN_OUI_MAX_CAPACITY);
  for (uint32_t i = 0; i < r.size(); ++i) {
    wlan_oui_entry& e = r[i];
    std::memset(&e, 0, sizeof e);
    e.actions = 1u << (i % 11);
    e.oui_len = 3;
    e.oui[0] = 0x00, e.oui[1] = 0xa0, e.oui[2] = (uint8_t)i;
    e.data_len = 2;
    e.data[0] = 0x01, e.data[1] = (uint8_t)i;
    e.data_mask[0] = 0xc0;
    e.cap_len = 1;
    e.cap[0] = 0x13;  // one or two streams, HT
  }
  return r;
}

std::vector<uint8_t> beacon(uint8_t last_oui) {
  return test_air::Beacon(kBss)
      .ds(6)
      .ht(2)
      .vht(2)
      .vendor({0x00, 0x50, 0xf2, 0x02, 0x01, 0x01})
      .vendor({0x00, 0x10, 0x18, 0x02, 0x00})
      .vendor({0x00, 0x03, 0x7f, 0x01, 0x01, 0x00})
      .vendor({0x00, 0xa0, last_oui, 0x01, last_oui})
      .bytes();
}

void run(benchmark::State& state, uint8_t last_oui, uint32_t expected) {
  static bool booted = (sim::clock_set_mode(sim::ClockMode::Virtual), test_boot::os_boot());
  if (!booted) {
    state.SkipWithError("no system timer");
    return;
  }
  const std::vector<wlan_oui_entry> r = rules();
  const std::vector<uint8_t> f = beacon(last_oui);
  for (auto _ : state) {
    const uint32_t bits = wlan_vdev_oui_actions(r.data(), (uint32_t)r.size(), 0, f.data(), (uint32_t)f.size(), 2437);
    benchmark::DoNotOptimize(bits);
    if (bits != expected) {
      state.SkipWithError("unexpected action bits");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void WlanOuiActions_NoMatch(benchmark::State& state) { run(state, 0xee, 0); }
void WlanOuiActions_LastRule(benchmark::State& state) {
  run(state, WLAN_OUI_MAX_CAPACITY - 1, 1u << ((WLAN_OUI_MAX_CAPACITY - 1) % 11));
}

}  // namespace

WLAN_BENCHMARK(WlanOuiActions_NoMatch);
WLAN_BENCHMARK(WlanOuiActions_LastRule);

BENCHMARK_MAIN();
