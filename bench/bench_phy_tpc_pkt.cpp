// Cost of the per-packet CLPC decision (halphy_tpc_device_GetPktClpcCfg)
// per rate series, on the builder's default board: CLPC settled on a home
// channel, both transmit chains, CLPC mode 1.
#include <vector>

#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "halphy/halphy_bdf.h"
#include "halphy/halphy_tpc.h"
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
    if (halphy_bdf_BringUp(g_img.data(), mac, &flag, &t) != 1) return false;
    halphy_channel& c = halphy_phy_state[0].cur_chan;
    c.mhz = c.band_center_freq1 = 5180;
    c.phy_mode = 0;
    c.flags = 1u << 3;
    halphy_tpc_clpc[0].state = 2;
    return true;
  }();
  return ok;
}

void Tpc_PktClpcCfg(benchmark::State& state) {
  if (!rig()) {
    state.SkipWithError("no rig");
    return;
  }
  halphy_phy_handle* h = &halphy_phy_list.phys[0];
  uint32_t i = 0;
  for (auto _ : state) {
    uint32_t mask = 3, en = 0;
    halphy_tpc_device_GetPktClpcCfg(h, &mask, &en, (int32_t)(i & 63), i & 7);
    benchmark::DoNotOptimize(en);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(Tpc_PktClpcCfg)->Apply(wlan_bench::fixed_iterations);
BENCHMARK_MAIN();
