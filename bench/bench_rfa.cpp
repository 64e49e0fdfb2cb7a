// Cost of the RF chip drivers' register idiom against the RF chip model
// (settle waits skipped): one guarded read-modify-write (the top control's
// bit 15), the baseline; and a temperature reading of one chain whose sensor
// is ready at once.
#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "hw/sim_rf.h"
#include "os/whal_reg_write.h"
#include "rfa/rfa_api.h"

namespace {

bool rig() {
  static const bool ok = [] {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    whal_reg_nowait = 1;
    sim::hw::rf::set_identity(0x4001, 0x300);
    sim::hw::rf::set_temp_sensor(0, 0x40, 0);
    return true;
  }();
  return ok;
}

void Rfa_RegRmw(benchmark::State& state) {
  if (!rig()) {
    state.SkipWithError("no rig");
    return;
  }
  uint32_t i = 0;
  for (auto _ : state) rf_chip_config_ops_default.op5(i++ & 1);
  state.SetItemsProcessed(state.iterations());
}

void Rfa_Temp(benchmark::State& state) {
  if (!rig()) {
    state.SkipWithError("no rig");
    return;
  }
  for (auto _ : state) {
    const uint32_t code = rf_chip_config_ops_default.temp_sensor_code(1, 0);
    benchmark::DoNotOptimize(code);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(Rfa_RegRmw)->Apply(wlan_bench::fixed_iterations);
BENCHMARK(Rfa_Temp)->Apply(wlan_bench::fixed_iterations);
BENCHMARK_MAIN();
