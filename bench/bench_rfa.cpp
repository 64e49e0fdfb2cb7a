// Cost of the RF chip drivers' register idiom against the RF chip model
// (settle waits skipped): one guarded read-modify-write (the top control's
// bit 15), the baseline; a temperature reading of one chain whose sensor is
// ready at once; and the channel set-up pair (pre-channel trims, then
// SetChannel) of each of the three variants' tables, one power-detector
// calibration and a full DC-offset table load (one chain, one entry per
// position, with its field codes), whose budgets follow from the register
// accesses they make (counter "accesses").
#include <string.h>

#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "hw/sim_hw.h"
#include "hw/sim_rf.h"
#include "os/whal_reg_write.h"
#include "rfa/rfa_api.h"

struct halphy_channel;

namespace {

// The PHY's channel descriptor of 5180 MHz, 20 MHz (primary, segment 1, mode 0).
constexpr uint8_t kChan5180[16] = {0x3C, 0x14, 0x3C, 0x14};

// One SetChannel pair per variant, on both chains where the variant has them.
__attribute__((noinline)) void rfa_setchan_pairs_once(void) {
  const halphy_channel* ch = reinterpret_cast<const halphy_channel*>(kChan5180);
  for (const rf_chip_config_ops* t : {&rf_chip_config_ops_default, &rf_chip_config_ops_4007, &rf_chip_config_ops_4019}) {
    if (t->pre_channel) t->pre_channel(ch, 3, 0, 0);
    t->set_channel(ch, 3, 0, 0);
  }
}

// A DC-offset table record of chain 0, selector 0, one entry per position.
struct dco_record {
  uint8_t b[RFA_DCO_REC_BYTES] = {};
  dco_record() {
    b[RFA_DCO_REC_CHAIN] = 0;
    b[RFA_DCO_REC_SEL] = 0;
    b[RFA_DCO_REC_CODE_X] = 3;
    b[RFA_DCO_REC_CODE_Y] = 2;
    for (uint32_t k = 0; k < RFA_DCO_T1_ENTRIES; ++k) {
      put(RFA_DCO_REC_T1_FIRST + 4 * k, 256 + k);
      put(RFA_DCO_REC_T1_SECOND + 4 * k, 256 - k);
    }
    for (uint32_t k = 0; k < RFA_DCO_T2_ENTRIES; ++k) {
      put(RFA_DCO_REC_T2_FIRST + 4 * k, 200 + k);
      put(RFA_DCO_REC_T2_SECOND + 4 * k, 300 - k);
    }
  }
  void put(uint32_t off, uint32_t v) { memcpy(b + off, &v, 4); }
};
const dco_record g_dco;

__attribute__((noinline)) void rfa_dco_load_once(void) { (void)rf_chip_rxdco_ops_default.write_dco_table(g_dco.b); }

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

void Rfa_SetChan(benchmark::State& state) {
  if (!rig()) {
    state.SkipWithError("no rig");
    return;
  }
  // The model counts one pair's register accesses.
  sim::hw::set_access_log(true);
  sim::hw::rf::clear_log();
  rfa_setchan_pairs_once();
  const double accesses = (double)sim::hw::rf::accesses();
  sim::hw::set_access_log(false);
  for (auto _ : state) rfa_setchan_pairs_once();
  state.counters["accesses"] = accesses;
  state.SetItemsProcessed(state.iterations());
}

void Rfa_DcoLoad(benchmark::State& state) {
  if (!rig()) {
    state.SkipWithError("no rig");
    return;
  }
  sim::hw::set_access_log(true);
  sim::hw::rf::clear_log();
  rfa_dco_load_once();
  const double accesses = (double)sim::hw::rf::accesses();
  sim::hw::set_access_log(false);
  for (auto _ : state) rfa_dco_load_once();
  state.counters["accesses"] = accesses;
  state.SetItemsProcessed(state.iterations());
}

// One power-detector calibration of the default family (both passes, the
// model answering each request at the first poll) with the efuse offset
// applied.
__attribute__((noinline)) void rfa_pdet_pass_once(void) { rf_chip_tpc_ops_default.enable_hw_pdet_cal(3); }

void Rfa_Pdet(benchmark::State& state) {
  if (!rig()) {
    state.SkipWithError("no rig");
    return;
  }
  sim::hw::rf::set_efuse(264, 0x7E);
  sim::hw::poke(sim::hw::win(0x2A6100), 1u << 27);
  sim::hw::set_access_log(true);
  sim::hw::rf::clear_log();
  rfa_pdet_pass_once();
  const double accesses = (double)sim::hw::rf::accesses();
  sim::hw::set_access_log(false);
  for (auto _ : state) rfa_pdet_pass_once();
  state.counters["accesses"] = accesses;
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(Rfa_DcoLoad)->Apply(wlan_bench::fixed_iterations);
BENCHMARK(Rfa_Pdet)->Apply(wlan_bench::fixed_iterations);
BENCHMARK(Rfa_SetChan)->Apply(wlan_bench::fixed_iterations);
BENCHMARK(Rfa_RegRmw)->Apply(wlan_bench::fixed_iterations);
BENCHMARK(Rfa_Temp)->Apply(wlan_bench::fixed_iterations);
BENCHMARK_MAIN();
