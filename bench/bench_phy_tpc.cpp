// Cost of the board-data transmit power on the builder's default board
// brought up for real: one rate's power (halphy_bdf_GetRateTPC, every rate
// index and chain mask in turn) and one limit evaluation of a 5 GHz
// channel (range limits, targets, CTL edges of every class, SAR rows).
#include <vector>

#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "halphy/device/comDev_bdf.h"
#include "halphy/halphy_bdf_tpc.h"
#include "halphy/halphy_whal.h"
#include "host/bdf/bdf_image.h"
#include "tests/support/fw_boot.h"
#include "whal/whal_main.h"

namespace {

std::vector<uint8_t> g_img;
halphy_channel g_chan{};

bool rig() {
  static const bool ok = [] {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    if (!test_boot::os_boot()) return false;
    halphy_attach();
    whal_halphy_ops_register();  // the MAC's records the PHY reads, its hardware version word among them
    g_img = host::bdf::default_image();
    uint8_t mac[6], flag;
    halphy_bdf_reg_tables t;
    if (halphy_bdf_BringUp(g_img.data(), mac, &flag, &t) != 1) return false;
    halphy_bdf_ctx.ctl_group_5g = 0x10;
    g_chan.mhz = g_chan.band_center_freq1 = 5180;
    g_chan.max_power = 30;
    halphy_bdf_device_SetPerChainSarLimit(&halphy_phy_list.phys[0], &g_chan, halphy_bdf_ctx.tx_power_rec[0], 60);
    return true;
  }();
  return ok;
}

void Tpc_RatePower(benchmark::State& state) {
  if (!rig()) {
    state.SkipWithError("no rig");
    return;
  }
  halphy_phy_handle* h = &halphy_phy_list.phys[0];
  uint32_t i = 0;
  for (auto _ : state) {
    const int32_t p = halphy_bdf_GetRateTPC(h, nullptr, i % 129, 1 + (i & 1) * 2, 0);
    benchmark::DoNotOptimize(p);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

void Tpc_Limits(benchmark::State& state) {
  if (!rig()) {
    state.SkipWithError("no rig");
    return;
  }
  halphy_phy_handle* h = &halphy_phy_list.phys[0];
  for (auto _ : state) {
    halphy_bdf_device_SetPerChainSarLimit(h, &g_chan, halphy_bdf_ctx.tx_power_rec[0], 60);
    benchmark::DoNotOptimize(halphy_bdf_ctl_table[0][0]);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(Tpc_RatePower)->Apply(wlan_bench::fixed_iterations);
BENCHMARK(Tpc_Limits)->Apply(wlan_bench::fixed_iterations);
BENCHMARK_MAIN();
