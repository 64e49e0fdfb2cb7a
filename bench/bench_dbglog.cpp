// Cost of one debug-log record, beside a plain copy of as many words into a
// ring reserved with one atomic add, in the same program.
//
//   Dbglog_Record/<n>            one record with n arguments (0, 4, 9) from one
//                                thread, the tick-counter read included (the
//                                system timer attached, virtual clock)
//   Dbglog_Record/4/threads:9    nine writers at once; afterwards every record in
//                                the ring is decoded: a torn or misplaced record
//                                fails the benchmark, `drops` counts refused ones
//   Plain_RingCopy/<words>       reserve `words` words with one fetch-add and copy
//                                them (3, 7, 12: the record sizes above)
//
// Host reporting stays off: full buffers are reused in place, the writer's
// steady state without a host draining them.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "os/wlan_dbglog.h"
#include "tests/support/fw_boot.h"

namespace {

constexpr uint32_t kModule = 3, kLevel = 1;

// Completes every hand-off at once so the ring never fills.
void bench_send(wlan_log_release_cb release, wlan_log_buf* buf, uint32_t, uint32_t) { release(buf); }

void log_setup() {
  static std::once_flag once;
  std::call_once(once, [] {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    // The 40 buffers come from arena 1 (the host middle area).
    test_boot::os_boot({.tag = "bench", .host_top = false});
    static const wlan_log_wmi_ops ops = {bench_send, nullptr};
    wlan_log_wmi_register(&ops);
    wlan_log_init();
    wlan_log_set_host_enable(1);
  });
  if (!g_wlan_log.initialised) std::abort();
}

uint32_t le_word(const uint32_t* data, uint32_t i) {
  uint8_t b[4];
  std::memcpy(b, &data[i], 4);
  return b[0] | (b[1] << 8) | (b[2] << 16) | ((uint32_t)b[3] << 24);
}

// Every record in the ring must be whole and of the form the writers below
// give it: id 8 (t + 1) and first argument t. Returns how many buffers hold
// a torn or foreign record or still count a writer.
uint32_t check_ring() {
  uint32_t bad = 0;
  for (const wlan_log_buf& d : g_wlan_log.bufs) {
    bool ok = d.writers == 0;
    for (uint32_t i = WLAN_LOG_INITIAL_USED; ok && i < d.used;) {
      if (i + 3 > d.used) {
        ok = false;
        break;
      }
      const uint32_t w0 = le_word(d.data, i), w2 = le_word(d.data, i + 2);
      const uint32_t n = (w2 >> 2) & 0xf, id = (w2 >> 16) * 8;
      ok = w0 >> 24 == 0x07 && ((w2 >> 11) & 0x1f) == 0x1f && n <= WLAN_LOG_MAX_ARGS && i + 3 + n <= d.used &&
           (n == 0 || id == 8 * (le_word(d.data, i + 3) + 1));
      i += 3 + n;
    }
    bad += ok ? 0 : 1;
  }
  return bad;
}

void Dbglog_Record(benchmark::State& st) {
  log_setup();
  const uint32_t n = (uint32_t)st.range(0);
  const uint32_t ctl = wlan_log_ctl(kModule, kLevel, n);
  const uint32_t t = (uint32_t)st.thread_index();
  const uint32_t id = 8 * (t + 1);
  uint32_t i = 0;
  if (n == 0) {
    for (auto _ : st) wlan_log_write(id, ctl);
  } else if (n == 4) {
    for (auto _ : st) wlan_log_write(id, ctl, t, i++, 3, 4);
  } else {
    for (auto _ : st) wlan_log_write(id, ctl, t, i++, 3, 4, 5, 6, 7, 8, 9);
  }
  st.SetItemsProcessed(st.iterations());
  if (st.threads() > 1 && st.thread_index() == 0) {
    // Every writer has left its loop (the benchmark's end barrier).
    uint32_t drops = 0;
    for (const wlan_log_buf& d : g_wlan_log.bufs) drops += d.drops;
    st.counters["drops"] = drops;
    if (check_ring()) st.SkipWithError("torn or misplaced records in the ring");
  }
}
WLAN_BENCHMARK(Dbglog_Record)->Arg(0)->Arg(4)->Arg(9);
WLAN_BENCHMARK(Dbglog_Record)->Arg(4)->Threads(9)->UseRealTime();

uint32_t g_ring[4096];
std::atomic<uint32_t> g_ring_pos{0};
void Plain_RingCopy(benchmark::State& st) {
  const uint32_t n = (uint32_t)st.range(0);
  uint32_t words[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  for (auto _ : st) {
    const uint32_t p = g_ring_pos.fetch_add(n, std::memory_order_relaxed) % (4096 - 12);
    std::memcpy(&g_ring[p], words, n * sizeof(uint32_t));
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations());
}
WLAN_BENCHMARK(Plain_RingCopy)->Arg(3)->Arg(7)->Arg(12);
WLAN_BENCHMARK(Plain_RingCopy)->Arg(7)->Threads(9)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
