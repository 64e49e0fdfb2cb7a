// Cost of the concurrency slots of one MAC.
//
//   WalConcurrency_TsfSlotRoundTrip  an access point's start and down
//                                    allocate and free its TSF and BSS
//                                    slots (with their history records and
//                                    the sanity checks) while a station
//                                    holds the other TSF slot. Items: round
//                                    trips (allocate + free).
//   WalConcurrency_StaIdRoundTrip    a station id allocated and freed again
//                                    (the owner table, the address
//                                    registers, the slot-3 filter and the
//                                    history record). Items: round trips.
// The lower MAC runs on the benchmark's own thread, without the WLAN
// threads, so each call runs in place.
#include <cstdio>

#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "hw/sim_hw.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_intr.h"
#include "os/plat_mem_region.h"
#include "tests/support/fw_boot.h"
#include "wal/core/wal_concurrency.h"
#include "wal/core/wal_phy_dev.h"
#include "wal/core/wal_soc.h"
#include "wal/core/wal_soc_dev.h"
#include "wal/core/wal_vdev.h"
#include "whal/whal_main.h"

namespace {

wal_pdev** g_table;
wal_vdev* g_ap;
wal_vdev* g_sta;

bool boot() {
  static bool booted = false, ok = false;
  if (booted) return ok;
  booted = true;
  sim::clock_set_mode(sim::ClockMode::Virtual);
  if (!test_boot::os_boot({.tag = "bench_conc", .host_mid_bytes = 0x100000})) return false;
  // The MAC's internal memory that holds its command rings and command
  // memory (arena 5), which the transmit attach takes.
  sim::MemBlock mac_mem = sim::mem_block("bench_conc.arena5", 0x1a00);
  plat_mem_region_set(5, mac_mem.virt, mac_mem.phys, mac_mem.size, 1, 0);
  cmnos_allocram_regions_init();
  cmnos_intr_infra_init();
  wal_soc_init();
  sim::hw::set_hw_version(0x40640000);  // one MAC
  uint8_t mac[6];
  if (whalAttach(nullptr, mac) == WHAL_ATTACH_BAD_BOARD) return fprintf(stderr, "no MAC\n"), false;
  static wal_attach_cfg cfg{};
  cfg.max_vdevs = 3;
  cfg.max_peers = cfg.max_peer_keys = 11;
  cfg.max_tids = 20;
  cfg.max_event_handlers = 16;
  cfg.max_vdev_event_handlers = 24;
  cfg.max_data_notifiers = 55;
  cfg.ast_cfg.table_size = 64;
  cfg.ast_cfg.overflow_count = 4;
  cfg.ast_cfg.short_hash = 1;
  cfg.cce_cfg = 15;
  cfg.tx_desc_count = 128;
  static uint8_t addr[6] = {0x00, 0x03, 0x7f, 0x01, 0x02, 0x06};
  static wal_channel chans[WAL_MAX_MACS] = {};
  static wal_pdev_attach_param params[WAL_MAX_MACS] = {};
  chans[0].mhz = 2412;
  params[0].chan = &chans[0];
  params[0].mac_addr = addr;
  if (wal_soc_attach(&g_table, params, &cfg) != 0 || !g_table) return fprintf(stderr, "no table\n"), false;
  const uint8_t sta[6] = {0x02, 0, 0, 0, 0, 0x21}, ap[6] = {0x02, 0, 0, 0, 0, 0x22};
  // The station starts first and keeps its slots; the access point's are
  // the ones measured.
  if (wal_vdev_attach(g_table[0], &g_sta, sta, WAL_VDEV_TYPE_STA, 0, 0, 1) != 0 ||
      wal_vdev_attach(g_table[0], &g_ap, ap, WAL_VDEV_TYPE_AP, 1, 0, 1) != 0)
    return fprintf(stderr, "no vdevs\n"), false;
  if (wal_allocate_tsf(g_sta) != 0) return fprintf(stderr, "no station slot\n"), false;
  ok = true;
  return ok;
}

void WalConcurrency_TsfSlotRoundTrip(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no lower MAC");
  if (wal_allocate_tsf(g_ap) != 0 || g_ap->tsf_id != 1) return state.SkipWithError("no TSF slot 1");
  wal_free_tsf(g_ap);
  for (auto _ : state) {
    if (wal_allocate_tsf(g_ap) != 0) return state.SkipWithError("slot refused");
    wal_free_tsf(g_ap);
  }
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(WalConcurrency_TsfSlotRoundTrip);

void WalConcurrency_StaIdRoundTrip(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no lower MAC");
  wal_pdev* p = g_table[0];
  // The attach gave the access point its station id: free it first.
  wal_concurrency_staid_free(p, g_ap);
  for (auto _ : state) {
    if (wal_concurrency_staid_alloc(p, g_ap) != 0) return state.SkipWithError("station id refused");
    wal_concurrency_staid_free(p, g_ap);
  }
  state.SetItemsProcessed(state.iterations());
  wal_concurrency_staid_alloc(p, g_ap);
}
WLAN_BENCHMARK(WalConcurrency_StaIdRoundTrip);

}  // namespace

BENCHMARK_MAIN();
