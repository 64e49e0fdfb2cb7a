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
#include "tests/support/wal_boot.h"
#include "wal/core/obj/wal_concurrency.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/wal_concurrency.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

wal_pdev** g_table;
wal_vdev* g_ap;
wal_vdev* g_sta;

bool boot() {
  static bool booted = false, ok = false;
  if (booted) return ok;
  booted = true;
  // One MAC, with its internal memory for the transmit attach's command rings.
  if (!wal_boot::os({.tag = "bench_conc", .hw_version = wal_boot::kOneMac, .mac_memory = true, .threads = false}))
    return fprintf(stderr, "no MAC\n"), false;
  static const uint8_t addr[6] = {0x02, 0x03, 0x7f, 0x01, 0x02, 0x06};
  g_table = wal_boot::attach(wal_boot::typical_cfg(), addr, false, 1);
  if (!g_table) return fprintf(stderr, "no table\n"), false;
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
