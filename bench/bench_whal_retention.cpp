// Cost of bringing back retention table 0 (1028 MAC registers) after a
// power collapse, on "WLAN RT", over the retention engine and DMA models.
//
//   Whal_RetentionRestoreDirect  the processor writes the 1028 registers.
//   Whal_RetentionRestoreEngine  the entries go by DMA into the staging
//                                memory as one chunk, the engine runs them
//                                and its interrupt ends the wait.
// Items: registers restored. Both loops run inside the WLAN thread, so the
// times are real time.
#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hwdma.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_thread.h"
#include "os/plat_mem_region.h"
#include "os/whal_reg_write.h"
#include "tests/support/fw_boot.h"
#include "tests/support/plat_ops_double.h"
#include "whal/whal_main.h"
#include "whal/whal_retention.h"
#include "whal/whal_wmac_recipes.h"

namespace {

constexpr uint32_t kStaging = 0x1C0E00;

bool rig() {
  static const bool ok = [] {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    if (!test_boot::os_boot()) return false;
    cmnos_intr_infra_init();
    cmnos_threads_create();
    if (!sim::wait_idle()) return false;
    test_plat::registered().dma_copy = [](uint64_t d, uint64_t s, uint32_t n, uint32_t, void*) {
      return hwdma_copy(d, s, n);
    };
    plat_mem_region_set(5, HWIO_FIXED_BASE + kStaging, PLAT_MEM_REGION_WLAN_MEM_PHYS + kStaging,
                        WHAL_RETENTION_STAGING_LARGE, PLAT_MEM_REGION_NO_ARENA, 0);
    sim::hw::poke(sim::hw::win(sim::hw::mac::kBlock[0] + 0x11030), 0xffffffff);
    sim::hw::mac::set_irq_handler([](uint32_t) { cmnos_thread_signal(wlan_thread_get(0), 6); });
    whal_reg_nowait = 1;
    whal_num_macs = 1;
    whal_wmac_pdev_attach(&g_whal_mac_ctx[0]);
    whal_retention_state_clear();
    whal_retention_module_init();
    whal_retention_table_save(&g_whal_retention.insts[WHAL_RETENTION_MAC0]);
    return true;
  }();
  return ok;
}

void restore_table0(benchmark::State& state, bool engine) {
  if (!rig()) {
    state.SkipWithError("no rig");
    return;
  }
  whal_retention_table_desc* d = &whal_retention_desc[WHAL_RETENTION_MAC0];
  const uint8_t flags = d->flags;
  if (!engine) d->flags = WHAL_RETENTION_F_TIMED;
  test_boot::run_on(0, [&] {
    for (auto _ : state) _whal_retention_table_restore(&g_whal_retention.insts[WHAL_RETENTION_MAC0], &g_whal_mac_ctx[0]);
  });
  d->flags = flags;
  state.SetItemsProcessed(state.iterations() * d->entry_count);
}

void Whal_RetentionRestoreDirect(benchmark::State& state) { restore_table0(state, false); }
void Whal_RetentionRestoreEngine(benchmark::State& state) { restore_table0(state, true); }

}  // namespace

BENCHMARK(Whal_RetentionRestoreDirect)->UseRealTime()->Apply(wlan_bench::fixed_iterations);
BENCHMARK(Whal_RetentionRestoreEngine)->UseRealTime()->Apply(wlan_bench::fixed_iterations);
BENCHMARK_MAIN();
