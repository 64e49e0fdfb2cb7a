// Cost of taking and giving back a network buffer, per buffer class, each
// beside malloc/free of the same block size in the same program. Every
// firmware benchmark also times malloc/free of its size right after its own
// loop and reports the ratio as the counter `x_malloc` (firmware time per
// buffer / malloc+free time per block; 1.0 = as fast as the C library).
//
//   Buf_Mgmt_GetRecycle           wlan_buf_get_mgmt_buffer (class 0) + wlan_buf_recycle_buffers, 816-byte blocks
//   Buf_Small_GetRecycle          the same for the small class (class 1), 100-byte blocks
//   Buf_Mgmt_Batch16 / Small_Batch16  16 taken, then recycled as one chain
//   Buf_Pool_ReplenishFree        a pool consumer reports one large buffer used up and gets a
//                                 replacement (buf_pool_replenish), then frees the used one
//                                 (buf_pool_free), 2208-byte blocks
//   Buf_HostMsg_Cycle             the host-message buffers HTC holds are used up, recycled and
//                                 posted to HTC again (the whole receive-buffer cycle), 2208-byte
//                                 blocks; with free MAC buffers in the pool the allocation rule
//                                 keeps one posted, so `bufs_per_cycle` is about 1
//   Malloc_Free/<size>            malloc + free of the same size
//   Malloc_Batch16/<size>         16 mallocs, then 16 frees
#include "bench/bench_common.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "buf/buf_pool.h"
#include "buf/wlan_buf.h"
#include "core/sim_mem.h"
#include "os/cmnos_allocram.h"
#include "os/plat_mem_region.h"
#include "os/wlan_fw_config.h"
#include "tests/support/fw_boot.h"

namespace {

using Clock = std::chrono::steady_clock;

// HTC stand-in: remembers the host-message buffers it was given.
std::vector<wlan_buf_desc*> g_htc_held;
uint32_t g_htc_token;
htc_ctxt* const kHtc = reinterpret_cast<htc_ctxt*>(&g_htc_token);
void htc_return_buffers(htc_ctxt*, uint32_t, wlan_buf_desc* chain) {
  for (wlan_buf_desc* d = chain; d; d = d->next) g_htc_held.push_back(d);
}
void htc_recv_buf_count(htc_ctxt*, uint32_t) {}
const wlan_buf_htc_ops kHtcOps = {htc_return_buffers, htc_recv_buf_count};

// Consumer of the spare pool interface: keeps what it is given.
std::vector<wlan_buf_desc*> g_spare_held;
void spare_take(buf_pool_chain* c) {
  for (wlan_buf_desc* d = c->head; d; d = d->link) g_spare_held.push_back(d);
}

// Arenas as platform start-up makes them, then the buffer layer with one MAC
// type (its 13 large buffers stay in the pool: no MAC ring is bound).
void boot() {
  static bool booted = false;
  if (booted) return;
  booted = true;
  test_boot::arenas_setup({.tag = "bench"});
  wlan_fw_config_init();
  wlan_buf_htc_register(kHtc, &kHtcOps);
  wlan_buf_init(1);
  // The spare interface wants one buffer posted and has no upper bound.
  buf_pool_get_intf(BUF_POOL_INTF_SPARE)->dispatcher = spare_take;
  buf_pool_config_intf(BUF_POOL_INTF_SPARE, 0, 1, 0);
  buf_pool_activate_intf(BUF_POOL_INTF_SPARE);
}

// Nanoseconds per malloc+free pair of `size` bytes, `n` pairs (batch 1) or
// n/batch rounds of `batch` mallocs then `batch` frees. With a fixed
// iteration count (instruction counting) the pairs do not follow the
// iterations, so that they cancel between two runs.
double malloc_ns(size_t size, int64_t n, int batch = 1) {
  if (n < 1000) n = 1000;
  if (std::getenv("WLAN_BENCH_ITERATIONS")) n = 1000;
  void* p[64];
  int64_t rounds = n / batch;
  auto t0 = Clock::now();
  for (int64_t r = 0; r < rounds; r++) {
    for (int i = 0; i < batch; i++) p[i] = malloc(size);
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
    for (int i = 0; i < batch; i++) free(p[i]);
  }
  auto t1 = Clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / (double)(rounds * batch);
}

// Reports items per second and the ratio to malloc/free of `size`-byte blocks.
void report(benchmark::State& st, Clock::time_point t0, Clock::time_point t1, int64_t items, size_t size,
            int batch = 1) {
  st.SetItemsProcessed(items);
  if (items == 0) return;
  double fw = std::chrono::duration<double, std::nano>(t1 - t0).count() / (double)items;
  double m = malloc_ns(size, items, batch);
  st.counters["ns_per_buf"] = fw;
  st.counters["malloc_ns"] = m;
  st.counters["x_malloc"] = m > 0 ? fw / m : 0;
}

void get_recycle(benchmark::State& st, uint32_t flags, uint32_t cls, size_t size) {
  boot();
  int64_t missed = 0;
  auto t0 = Clock::now();
  for (auto _ : st) {
    wlan_buf_desc* d = wlan_buf_get_mgmt_buffer(flags, cls);
    benchmark::DoNotOptimize(d);
    missed += d == nullptr;
    wlan_buf_recycle_buffers(d);
  }
  auto t1 = Clock::now();
  if (missed) st.SkipWithError("the list ran empty");
  report(st, t0, t1, st.iterations(), size);
}

void Buf_Mgmt_GetRecycle(benchmark::State& st) { get_recycle(st, 0x1, 0, WLAN_BUF_MGMT_BLOCK_BYTES); }
void Buf_Small_GetRecycle(benchmark::State& st) { get_recycle(st, 0x1, 1, WLAN_BUF_SMALL_BLOCK_BYTES); }

void batch16(benchmark::State& st, uint32_t flags, uint32_t cls, size_t size) {
  boot();
  wlan_buf_desc* n[16];
  if ((cls ? wlan_buf_get_available_buf_cnt(1) : g_wlan_buf_ctxt->mgmt_free) < 16) {
    st.SkipWithError("fewer than 16 buffers in the list");
    return;
  }
  auto t0 = Clock::now();
  for (auto _ : st) {
    for (auto& x : n) x = wlan_buf_get_mgmt_buffer(flags, cls);
    for (int i = 0; i < 15; i++) n[i]->next = n[i + 1];
    benchmark::DoNotOptimize(n);
    wlan_buf_recycle_buffers(n[0]);
  }
  auto t1 = Clock::now();
  report(st, t0, t1, st.iterations() * 16, size, 16);
}

void Buf_Mgmt_Batch16(benchmark::State& st) { batch16(st, 0x1, 0, WLAN_BUF_MGMT_BLOCK_BYTES); }
void Buf_Small_Batch16(benchmark::State& st) { batch16(st, 0x1, 1, WLAN_BUF_SMALL_BLOCK_BYTES); }

void Buf_Pool_ReplenishFree(benchmark::State& st) {
  boot();
  if (g_spare_held.empty()) {
    st.SkipWithError("spare interface got no buffer");
    return;
  }
  wlan_buf_desc* used = g_spare_held.back();
  g_spare_held.clear();
  auto t0 = Clock::now();
  for (auto _ : st) {
    buf_pool_chain fresh;
    buf_pool_replenish(BUF_POOL_INTF_SPARE, 1, &fresh);
    benchmark::DoNotOptimize(fresh.head);
    if (fresh.count != 1) {
      st.SkipWithError("no replacement buffer");
      break;
    }
    used->link = nullptr;
    buf_pool_chain back = {used, used, 1};
    buf_pool_free(&back);
    used = fresh.head;
  }
  auto t1 = Clock::now();
  g_spare_held.push_back(used);
  report(st, t0, t1, st.iterations(), WLAN_BUF_LARGE_BLOCK_BYTES);
}

void Buf_HostMsg_Cycle(benchmark::State& st) {
  boot();
  int64_t reposted = 0;
  auto t0 = Clock::now();
  std::vector<wlan_buf_desc*> used;
  used.reserve(8);
  for (auto _ : st) {
    // HTC reports the host-message buffers it holds used up (getting any
    // replacements the way the pool's dispatch gives interface 0 its
    // buffers) and hands the used ones back.
    used.swap(g_htc_held);
    g_htc_held.clear();
    reposted += (int64_t)used.size();
    buf_pool_chain fresh;
    buf_pool_replenish(BUF_POOL_INTF_HTC, (uint32_t)used.size(), &fresh);
    if (fresh.count) wlan_buf_htc_rx_replenish(&fresh);
    wlan_buf_desc* head = nullptr;
    wlan_buf_desc* tail = nullptr;
    for (wlan_buf_desc* d : used) {
      d->owner_thread = WLAN_BUF_THREAD_NONE;  // recycled from this (non-firmware) thread
      d->next = nullptr;
      if (tail)
        tail->next = d;
      else
        head = d;
      tail = d;
    }
    used.clear();
    if (head) wlan_buf_recycle_buffers(head);
  }
  auto t1 = Clock::now();
  if (reposted < st.iterations() || g_htc_held.empty()) st.SkipWithError("host-message buffers not posted again");
  st.counters["bufs_per_cycle"] = st.iterations() ? (double)reposted / (double)st.iterations() : 0;
  report(st, t0, t1, reposted, WLAN_BUF_LARGE_BLOCK_BYTES);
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

void Malloc_Batch16(benchmark::State& st) {
  size_t size = (size_t)st.range(0);
  void* n[16];
  for (auto _ : st) {
    for (auto& x : n) x = malloc(size);
    benchmark::DoNotOptimize(n);
    for (auto& x : n) free(x);
  }
  st.SetItemsProcessed(st.iterations() * 16);
}

}  // namespace

WLAN_BENCHMARK(Buf_Mgmt_GetRecycle);
WLAN_BENCHMARK(Buf_Small_GetRecycle);
WLAN_BENCHMARK(Buf_Mgmt_Batch16);
WLAN_BENCHMARK(Buf_Small_Batch16);
WLAN_BENCHMARK(Buf_Pool_ReplenishFree);
WLAN_BENCHMARK(Buf_HostMsg_Cycle);
WLAN_BENCHMARK(Malloc_Free)->Arg(WLAN_BUF_SMALL_BLOCK_BYTES)->Arg(WLAN_BUF_MGMT_BLOCK_BYTES)->Arg(WLAN_BUF_LARGE_BLOCK_BYTES);
WLAN_BENCHMARK(Malloc_Batch16)->Arg(WLAN_BUF_SMALL_BLOCK_BYTES)->Arg(WLAN_BUF_MGMT_BLOCK_BYTES);

BENCHMARK_MAIN();
