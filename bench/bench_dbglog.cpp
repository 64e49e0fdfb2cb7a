// Cost of one debug-log record (0, 4 and 9 arguments) from one thread and
// from nine threads at once, beside a plain 12-word copy into a ring.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>

#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "os/cmnos_allocram.h"
#include "os/plat_mem_region.h"
#include "os/wlan_dbglog.h"
#include "tests/support/fw_boot.h"

namespace {

// Completes every hand-off at once so the ring never fills.
void bench_send(wlan_log_release_cb release, wlan_log_buf* buf, uint32_t, uint32_t) { release(buf); }

void log_setup() {
  static bool done = false;
  if (done) return;
  done = true;
  test_boot::arenas_setup({.tag = "bench", .host_top = false});
  static const wlan_log_wmi_ops ops = {bench_send, nullptr};
  wlan_log_wmi_register(&ops);
  wlan_log_init();
  wlan_log_set_host_enable(1);
  // Host reporting stays off: buffers wrap in place, which is the writer's
  // steady state without a host draining them.
}

void BM_DbglogRecord(benchmark::State& state) {
  log_setup();
  const uint32_t n = (uint32_t)state.range(0);
  const uint32_t ctl = wlan_log_ctl(3, 1, n);
  for (auto _ : state) wlan_log_write(8, ctl, 1, 2, 3, 4, 5, 6, 7, 8, 9);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DbglogRecord)->Arg(0)->Arg(4)->Arg(9);
BENCHMARK(BM_DbglogRecord)->Arg(0)->Arg(4)->Arg(9)->Threads(9)->UseRealTime();

// Reference: a plain 12-word copy into a ring reserved with one atomic add.
uint32_t g_ring[4096];
std::atomic<uint32_t> g_ring_pos{0};
void BM_PlainRingCopy12(benchmark::State& state) {
  uint32_t words[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  for (auto _ : state) {
    const uint32_t p = g_ring_pos.fetch_add(12, std::memory_order_relaxed) % (4096 - 12);
    std::memcpy(&g_ring[p], words, sizeof words);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainRingCopy12);
BENCHMARK(BM_PlainRingCopy12)->Threads(9)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
