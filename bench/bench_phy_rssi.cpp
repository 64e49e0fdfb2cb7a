// Cost of the board's RSSI conversion (halphy_bdf_RssiToDbm) per call, on
// the builder's default board brought up for real: the board offset slot,
// the bandwidth correction by phy mode and the channel's rate flags.
#include <vector>

#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "halphy/halphy_bdf.h"
#include "host/bdf/bdf_image.h"
#include "tests/support/fw_boot.h"

namespace {

std::vector<uint8_t> g_img;

bool rig() {
  static const bool ok = [] {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    if (!test_boot::os_boot()) return false;
    halphy_attach();
    g_img = host::bdf::default_image();
    uint8_t mac[6], flag;
    halphy_bdf_reg_tables t;
    return halphy_bdf_BringUp(g_img.data(), mac, &flag, &t) == 1;
  }();
  return ok;
}

void Phy_RssiToDbm(benchmark::State& state) {
  if (!rig()) {
    state.SkipWithError("no rig");
    return;
  }
  halphy_phy_handle* h = &halphy_phy_list.phys[0];
  uint32_t i = 0;
  for (auto _ : state) {
    // Modes 0 to 15 in turn: the wide modes' table and the channel's flags.
    const int16_t dbm = halphy_bdf_RssiToDbm(h, -60, i & 15, 5180, 3);
    benchmark::DoNotOptimize(dbm);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(Phy_RssiToDbm)->Apply(wlan_bench::fixed_iterations);
BENCHMARK_MAIN();
