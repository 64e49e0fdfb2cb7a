// Cost of the address search on the per-frame paths.
//
//   WalAst_SearchIndex/F  zn_wal_ast_search_index for addresses that are in
//                         a 1024-entry table (16 overflow entries, the
//                         device's short hash) filled to F % of its size,
//                         taken in turn. Items: lookups.
//   WalAst_LinearScan/F   the same lookups by a scan of every entry, the
//                         cost the hash and bounded probe avoid.
#include <array>
#include <cstring>
#include <vector>

#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "os/cmnos_allocram.h"
#include "tests/support/fw_boot.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/zn_wal_ast.h"

namespace {

constexpr uint16_t kSize = 1024;
constexpr uint8_t kOverflow = 16;

struct Filled {
  wal_ast_table* table = nullptr;
  std::vector<std::array<uint8_t, 6>> macs;
};
wal_pdev* g_pdev;
wal_peer g_peer;

// A table of its own per fill level, its addresses the ones that found room.
Filled& filled(uint32_t percent) {
  static Filled f[101];
  static bool booted = false;
  if (!booted) {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    test_boot::os_boot({.tag = "bench"});
    g_pdev = static_cast<wal_pdev*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wal_pdev)));
    std::memset(g_pdev, 0, sizeof *g_pdev);
    booted = true;
  }
  Filled& r = f[percent];
  if (r.table) return r;
  wal_ast_cfg cfg{};
  cfg.table_size = kSize;
  cfg.overflow_count = kOverflow;
  cfg.short_hash = 1;
  void* slot = nullptr;
  wal_ast_init(&slot, &cfg);
  r.table = static_cast<wal_ast_table*>(slot);
  g_pdev->ast = r.table;
  auto* key = static_cast<wal_sw_peer_key*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wal_sw_peer_key)));
  std::memset(key, 0, sizeof *key);
  key->owner = &g_peer;
  uint32_t seed = 12345 + percent;
  for (uint32_t tries = 0; r.macs.size() < kSize * percent / 100 && tries < 100000; ++tries) {
    seed = seed * 1103515245 + 12345;
    std::array<uint8_t, 6> m = {0x02, (uint8_t)(seed >> 24), (uint8_t)(seed >> 16), (uint8_t)(seed >> 8),
                                (uint8_t)seed, (uint8_t)(seed >> 13)};
    uint16_t idx = 0;
    if (zn_wal_ast_search_index(r.table, nullptr, m.data()) != 0xffff) continue;
    if (zn_wal_ast_alloc(g_pdev, m.data(), key, &idx, 0, 0, 0, 0, 0) == 0) r.macs.push_back(m);
  }
  return r;
}

void WalAst_SearchIndex(benchmark::State& state) {
  Filled& f = filled((uint32_t)state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zn_wal_ast_search_index(f.table, nullptr, f.macs[i].data()));
    if (++i == f.macs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["entries"] = (double)f.macs.size();
  state.counters["max_probe"] = f.table->max_probe;
}

void WalAst_LinearScan(benchmark::State& state) {
  Filled& f = filled((uint32_t)state.range(0));
  const uint32_t n = (uint32_t)f.table->table_size + f.table->overflow_count;
  size_t i = 0;
  for (auto _ : state) {
    const uint8_t* m = f.macs[i].data();
    const uint32_t w0 = m[0] | m[1] << 8 | m[2] << 16 | (uint32_t)m[3] << 24, w1 = m[4] | m[5] << 8;
    uint32_t hit = 0xffff;
    for (uint32_t e = 0; e < n; ++e) {
      const wal_ast_entry& x = f.table->entries[e];
      if (x.w[0] == w0 && (x.w[1] & 0xffff) == w1 && (x.w[1] & WAL_AST_W1_VALID)) {
        hit = e;
        break;
      }
    }
    benchmark::DoNotOptimize(hit);
    if (++i == f.macs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

WLAN_BENCHMARK(WalAst_SearchIndex)->Arg(25)->Arg(50)->Arg(90);
WLAN_BENCHMARK(WalAst_LinearScan)->Arg(25)->Arg(50)->Arg(90);
BENCHMARK_MAIN();
