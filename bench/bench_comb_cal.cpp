// Cost of the combined calibration's arithmetic: the IQ and TX-LO estimates
// of one hardware measurement (two gain indexes, the DC flag on), and both
// seven-tap fits of one chain (16 TX and 25 RX slots).
#include <string.h>

#include "bench/bench_common.h"
#include "halphy/cal/cal_utility_comb_device.h"

namespace {

combCal_gain_result g_res[COMBCAL_MAX_GAINS];
combCal_estimate g_out[COMBCAL_MAX_GAINS];
combCal_fit_chain g_chain;

// Fills only the first two gain records, matching the count of 2 passed to the solver. Each record
// gets four triplets; for k = 1, j = 2 the words 6 to 8 become 387, 3022 and -70.
void fill_meas() {
  for (uint32_t k = 0; k < 2; ++k) {
    combCal_gain_result& g = g_res[k];
    for (uint32_t j = 0; j < 4; ++j) {
      g.meas_params[3 * j] = 300 + 40 * static_cast<int32_t>(j) + 7 * static_cast<int32_t>(k);
      g.meas_params[3 * j + 1] = 3000 + 11 * static_cast<int32_t>(j);
      g.meas_params[3 * j + 2] = -120 + 25 * static_cast<int32_t>(j);
    }
    for (uint32_t i = 0; i < COMBCAL_MEAS_WORDS; ++i) g.meas_params_exp[i] = 14;
    g.dc[0] = 40, g.dc[1] = -25, g.dc[2] = -18, g.dc[3] = 30;
    g.cl_dac_tx_val = 813;
    g.valid = 1;
  }
}

void Comb_SolveIqLo(benchmark::State& state) {
  fill_meas();
  for (auto _ : state) {
    combCal_solve_iq_lo(g_res, 2, 1, 420, g_out);
    benchmark::DoNotOptimize(g_out);
  }
  // One item is a solve over both gain records, not one gain.
  state.SetItemsProcessed(state.iterations());
}

void Comb_FitChain(benchmark::State& state) {
  const int16_t tones[4] = {24, 48, -48, -24};
  memcpy(g_chain.tones, tones, sizeof tones);
  g_chain.bw_class = 1;
  for (uint32_t t = 0; t < 4; ++t)
    for (uint32_t s = 0; s < COMBCAL_RX_SLOTS; ++s) {
      const int32_t v = static_cast<int32_t>(t * 37 + s * 11);
      // TX has fewer slots than RX, so this guard keeps the shared loop inside the TX arrays. At t
      // = 3, s = 15, v is 276, giving TX magnitude 2276 and phase 528.
      if (s < COMBCAL_TX_SLOTS) g_chain.tx.mag[t][s] = 2000 + v, g_chain.tx.phs[t][s] = -300 + 3 * v;
      g_chain.rx.mag[t][s] = -1500 + v, g_chain.rx.phs[t][s] = 200 - 2 * v;
    }
  for (auto _ : state) {
    combCal_fit_tx_taps(&g_chain);
    combCal_fit_rx_taps(&g_chain);
    benchmark::DoNotOptimize(g_chain);
  }
  // One item is the TX fit plus the RX fit of the chain.
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Same registration as WLAN_BENCHMARK expands to, so WLAN_BENCH_ITERATIONS applies here too.
BENCHMARK(Comb_SolveIqLo)->Apply(wlan_bench::fixed_iterations);
BENCHMARK(Comb_FitChain)->Apply(wlan_bench::fixed_iterations);
BENCHMARK_MAIN();
