// Cost of the fixed-size pools and the ring heap, each beside malloc/free of
// the same sizes in the same program, so the firmware allocators show as a
// ratio to the C library's.
//
//   Pool_AllocFree/<size>        one _pool_alloc + _pool_free pair (locked pool)
//   Pool_AllocFree_NoLock/<size> the same on a one-thread pool (flag 0x400)
//   Pool_AllocFree_Clear/<size>  the same with zero-filled nodes (flag 0x1)
//   Pool_Batch64/<size>          64 allocations, then 64 releases
//   PoolList_AllocFree/<size>    _pool_list_alloc from a 4-pool list + release
//   Kheap_AllocFree/<size>       kheap_alloc + kheap_free of the oldest block
//   Malloc_Free/<size>           malloc + free of the same size
//   Malloc_Batch64/<size>        64 mallocs, then 64 frees
// Sizes cover the node sizes of the firmware's pools and the large buffer size.
#include "bench/bench_common.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/sim_mem.h"
#include "os/cmnos_allocram.h"
#include "os/kheap.h"
#include "os/plat_mem_region.h"
#include "os/pool_mgr_api.h"
#include "tests/support/fw_boot.h"

namespace {

void boot() {
  static bool booted = false;
  if (booted) return;
  booted = true;
  test_boot::arenas_setup({.tag = "bench", .host_mid_bytes = 0x800000, .host_top = false});
}

// One pool per (size, flags), made once: arenas never give memory back.
pool_ctxt* pool_for(uint32_t size, uint32_t flags, uint32_t count) {
  struct Made {
    uint32_t size, flags;
    pool_ctxt* pool;
  };
  static std::vector<Made> made;
  for (const auto& m : made)
    if (m.size == size && m.flags == flags) return m.pool;
  boot();
  pool_ctxt* p = pool_init_proxy_base(size, count, flags | POOL_FLAG_ARENA1_A);
  made.push_back({size, flags, p});
  return p;
}

void Pool_AllocFree(benchmark::State& st) {
  pool_ctxt* p = pool_for((uint32_t)st.range(0), 0, 64);
  for (auto _ : st) {
    void* n = _pool_alloc(p);
    benchmark::DoNotOptimize(n);
    _pool_free(p, n);
  }
  st.SetItemsProcessed(st.iterations());
}

void Pool_AllocFree_NoLock(benchmark::State& st) {
  pool_ctxt* p = pool_for((uint32_t)st.range(0), POOL_FLAG_NO_LOCK, 64);
  for (auto _ : st) {
    void* n = _pool_alloc(p);
    benchmark::DoNotOptimize(n);
    _pool_free(p, n);
  }
  st.SetItemsProcessed(st.iterations());
}

void Pool_AllocFree_Clear(benchmark::State& st) {
  pool_ctxt* p = pool_for((uint32_t)st.range(0), POOL_FLAG_CLEAR, 64);
  for (auto _ : st) {
    void* n = _pool_alloc(p);
    benchmark::DoNotOptimize(n);
    _pool_free(p, n);
  }
  st.SetItemsProcessed(st.iterations());
}

void Pool_Batch64(benchmark::State& st) {
  pool_ctxt* p = pool_for((uint32_t)st.range(0), 0, 64);
  void* n[64];
  for (auto _ : st) {
    for (auto& x : n) x = _pool_alloc(p);
    benchmark::DoNotOptimize(n);
    for (auto& x : n) _pool_free(p, x);
  }
  st.SetItemsProcessed(st.iterations() * 64);
}

void PoolList_AllocFree(benchmark::State& st) {
  static pool_list* list;
  if (!list) {
    boot();
    const uint32_t sizes[] = {64, 256, 1024, 2304}, counts[] = {16, 16, 16, 16};
    list = _pool_list_init(4, 0, sizes, counts, POOL_FLAG_ARENA1_A);
  }
  uint32_t size = (uint32_t)st.range(0);
  for (auto _ : st) {
    auto* b = (uint8_t*)_pool_list_alloc(list, size);
    benchmark::DoNotOptimize(b);
    pool_ctxt* owner;
    memcpy(&owner, b - POOL_LIST_HDR_BYTES, sizeof(owner));
    _pool_free(owner, b - POOL_LIST_HDR_BYTES);
  }
  st.SetItemsProcessed(st.iterations());
}

void Kheap_AllocFree(benchmark::State& st) {
  static kheap* h;
  if (!h) {
    boot();
    h = _kheap_init_ex(CMNOS_ARENA_LARGE, 7800, KHEAP_FLAG_QUANTUM_4);
  }
  // Keep one older block live so each release is a first-in-first-out one.
  void* keep = kheap_alloc(h, 16);
  uint32_t size = (uint32_t)st.range(0);
  for (auto _ : st) {
    void* b = kheap_alloc(h, size);
    benchmark::DoNotOptimize(b);
    kheap_free(h, keep);
    keep = b;
  }
  kheap_free(h, keep);
  st.SetItemsProcessed(st.iterations());
}

void Malloc_Free(benchmark::State& st) {
  size_t size = (size_t)st.range(0);
  for (auto _ : st) {
    void* b = malloc(size);
    benchmark::DoNotOptimize(b);
    free(b);
  }
  st.SetItemsProcessed(st.iterations());
}

void Malloc_Batch64(benchmark::State& st) {
  size_t size = (size_t)st.range(0);
  void* n[64];
  for (auto _ : st) {
    for (auto& x : n) x = malloc(size);
    benchmark::DoNotOptimize(n);
    for (auto& x : n) free(x);
  }
  st.SetItemsProcessed(st.iterations() * 64);
}

}  // namespace

WLAN_BENCHMARK(Pool_AllocFree)->Arg(16)->Arg(64)->Arg(256)->Arg(2208);
WLAN_BENCHMARK(Pool_AllocFree_NoLock)->Arg(16)->Arg(64)->Arg(256)->Arg(2208);
WLAN_BENCHMARK(Pool_AllocFree_Clear)->Arg(16)->Arg(64)->Arg(256)->Arg(2208);
WLAN_BENCHMARK(Pool_Batch64)->Arg(16)->Arg(256)->Arg(2208);
WLAN_BENCHMARK(PoolList_AllocFree)->Arg(40)->Arg(900)->Arg(2200);
WLAN_BENCHMARK(Kheap_AllocFree)->Arg(16)->Arg(256)->Arg(1024);
WLAN_BENCHMARK(Malloc_Free)->Arg(16)->Arg(64)->Arg(256)->Arg(2208);
WLAN_BENCHMARK(Malloc_Batch64)->Arg(16)->Arg(256)->Arg(2208);

BENCHMARK_MAIN();
