// Cost of the calibrations that leave the measurement out: a calibration
// pass of phy 0 in which every calibration restores what the shared
// database holds (the DC-offset tables, the ADC weights and the RF-detector
// offsets), per pass, with the register writes one pass makes (counter
// "writes") and its accesses of the RF chip's registers (counter
// "rf_accesses"); and the DC-offset fit of one chain (the I and Q tables of
// the 20-gain 5 GHz case).
#include <string.h>

#include <vector>

#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "halphy/cal/cal_utility_rxdco_device.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "hw/sim_rf.h"
#include "os/whal_reg_write.h"
#include "tests/support/fw_boot.h"
#include "tests/support/plat_ops_double.h"
#include "tests/support/rf_chip.h"

namespace {

std::vector<uint8_t> g_board, g_db;

bool rig() {
  static const bool ok = [] {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    if (!test_boot::os_boot()) return false;
    sim::hw::set_hw_version(0x40010000);
    test_rf::set_chip(0x4001, 0x200);
    halphy_attach();
    g_board.assign(HALPHY_BOARD_DATA_BYTES, 0);
    // The calibration feature word skips the combined calibration and its
    // loopback DC offset (bits 15 and 16) and the loopback RX-IQ calibration
    // of the predistortion path (bit 12): they measure on every pass.
    g_board[HALPHY_BDF_CAL_FEATURE_OFFSET + 1] = 0x90;
    g_board[HALPHY_BDF_CAL_FEATURE_OFFSET + 2] = 0x01;
    halphy_bdf_ctx.board_data = g_board.data();
    g_db.assign(HALPHY_CALDB_SIZE, 0);
    test_plat::registered().host_mem_region = [](uint32_t r, uint32_t* size) -> void* {
      if (r != 7) return nullptr;
      *size = HALPHY_CALDB_SIZE;
      return g_db.data();
    };
    halphy_caldb = halphy_caldb_GetMemory();
    if (!halphy_caldb) return false;
    whal_reg_nowait = 1;
    halphy_phy_state_t& s = halphy_phy_state[0];
    s.tx_chainmask = s.rx_chainmask = 3;
    s.dev_caps.tx_chainmask_5g = s.dev_caps.rx_chainmask_5g = 3;
    s.cur_chan = {};
    s.cur_chan.mhz = s.cur_chan.band_center_freq1 = 5180;
    // Stored ADC weights of both selects, so that the ADC restores.
    halphy_caldb->adcStatus0 = halphy_caldb->adcStatus1 = 1;
    // Stored RF-detector offsets of both chains on 5 GHz (valid words at 0
    // and 32, offsets at 64 and 68), so that the RF detector restores.
    const uint32_t one = 1, offsets[2] = {40, 41};
    memcpy(halphy_caldb->rfdet[0], &one, 4);
    memcpy(halphy_caldb->rfdet[0] + 32, &one, 4);
    memcpy(halphy_caldb->rfdet[0] + 64, offsets, sizeof offsets);
    // The first pass calibrates the DC offset; the later ones restore.
    halphy_cal_sm_Run(&halphy_phy_list.phys[0], HALPHY_CAL_CTX_HOME);
    return true;
  }();
  return ok;
}

__attribute__((noinline)) void cal_restore_pass_once(halphy_phy_handle* p) {
  halphy_adc_restore_count = 0;   // every pass writes the weights back
  halphy_cal_sm_Run(p, HALPHY_CAL_CTX_HOME);
}

void Cal_RestorePass(benchmark::State& state) {
  if (!rig()) {
    state.SkipWithError("no rig");
    return;
  }
  halphy_phy_handle* p = &halphy_phy_list.phys[0];
  const uint32_t starts = sim::hw::phy::rxdco_starts();
  cal_restore_pass_once(p);
  sim::hw::set_access_log(true);
  sim::hw::clear_log();
  cal_restore_pass_once(p);
  state.counters["writes"] = (double)sim::hw::writes().size();
  state.counters["rf_accesses"] = (double)sim::hw::rf::accesses();
  sim::hw::set_access_log(false);
  for (auto _ : state) cal_restore_pass_once(p);
  if (sim::hw::phy::rxdco_starts() != starts) state.SkipWithError("a pass measured");
  state.SetItemsProcessed(state.iterations());
}

int32_t g_meas[20];
uint32_t g_bb[2][64], g_rf[2][60];

__attribute__((noinline)) void rxdco_fit_chain_once() {
  rxdco_fit_record f{g_meas, 262, 40, g_bb[0], g_rf[0], 20, 0, 0, 0};
  rxdco_fit_lut(&f);
  f.offset = 250;
  f.bb_out = g_bb[1];
  f.rf_out = g_rf[1];
  rxdco_fit_lut(&f);
}

void Cal_RxdcoFit(benchmark::State& state) {
  if (!rig()) {
    state.SkipWithError("no rig");
    return;
  }
  for (uint32_t i = 0; i < 20; ++i) g_meas[i] = 256 + (int32_t)(i * 37 % 61) - 30;
  for (auto _ : state) {
    rxdco_fit_chain_once();
    benchmark::DoNotOptimize(g_bb);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

WLAN_BENCHMARK(Cal_RestorePass);
WLAN_BENCHMARK(Cal_RxdcoFit);
BENCHMARK_MAIN();
