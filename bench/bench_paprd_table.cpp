// Cost of the PA predistortion table computation: the bin statistics and
// the fit of one capture (the PHY model's compressing PA at 2 GHz, 52
// bins filled) into the chain's table, per capture. The capture is copied back
// into the buffer before each computation (the computation works in place);
// the instruction count is taken inside halphy_paprd_ComputeTable only.
#include <string.h>

#include "bench/bench_common.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/halphy_api.h"
#include "hw/phy_paprd_model.h"

namespace {

namespace pm = sim::hw::phy::paprd;

halphy_cal_ops g_cal;
halphy_paprd_chip_ops g_chip;
uint32_t g_capture[HALPHY_PAPRD_CAPTURE_ARRAYS][HALPHY_PAPRD_CAPTURE_WORDS];
uint32_t g_buf[HALPHY_PAPRD_CAPTURE_ARRAYS][HALPHY_PAPRD_CAPTURE_WORDS];

void Paprd_ComputeTable(benchmark::State& state) {
  g_cal.rf_chip_id = [] { return 0x4001u; };
  halphy_cal_register_ops(&g_cal);
  g_chip.paprd_board_flag = [] { return 1u; };
  halphy_paprd_register_chip_ops(&g_chip);
  halphy_paprd_Attach();
  halphy_phy_handle phy = {};
  halphy_paprd_state* st = halphy_paprd_GetState(&phy);
  halphy_paprd_params* pp = halphy_paprd_GetParams(&phy);
  st->curSlot = 0;
  st->curFreq = 2437;
  pp->ampCutPct2g = 25, pp->phaseCutPct2g = 15;
  // bin i of the model's capture is word i - 1 of the firmware's arrays
  pm::PaCurve pa;
  pm::TrainSetup ts;
  const pm::Capture c = pm::capture(pa, ts);
  for (uint32_t i = 1; i <= 63; i++) {
    g_capture[0][i - 1] = c.w1[i];
    g_capture[1][i - 1] = c.w2[i];
    g_capture[2][i - 1] = c.w3[i];
  }
  uint32_t gain = 0;
  for (auto _ : state) {
    for (int8_t& g : st->lbRxGain) g = 10;
    memcpy(g_buf, g_capture, sizeof g_buf);
    benchmark::DoNotOptimize(halphy_paprd_ComputeTable(&phy, &g_buf[0][0], &gain));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

WLAN_BENCHMARK(Paprd_ComputeTable);
BENCHMARK_MAIN();
