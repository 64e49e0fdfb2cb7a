// Shared by the benchmark programs: registration with a fixed iteration
// count for instruction counting.
//
// scripts/bench-icount runs one benchmark under callgrind twice, with two
// fixed iteration counts, and takes the difference. Google Benchmark from 1.8
// on fixes the count with --benchmark_min_time=<N>x; older libraries (1.7 is
// what Debian 12 ships) do not know that form, so every benchmark here is
// registered through WLAN_BENCHMARK, which applies WLAN_BENCH_ITERATIONS=<N>
// from the environment as the benchmark's iteration count. Without the
// variable nothing changes: the library picks the count as usual.
#pragma once
#include <benchmark/benchmark.h>

#include <sched.h>

#include <cstdlib>

namespace wlan_bench {

inline void fixed_iterations(benchmark::internal::Benchmark* b) {
  const char* v = std::getenv("WLAN_BENCH_ITERATIONS");
  if (!v || !*v) return;
  char* end = nullptr;
  const long long n = std::strtoll(v, &end, 10);
  if (end && *end == '\0' && n > 0) b->Iterations((benchmark::IterationCount)n);
}

// Pins the calling thread to the first processor it may run on; threads it
// starts afterwards (the firmware's) inherit it, so a measurement does not
// depend on how the host's scheduler spreads them.
inline void pin_to_one_cpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return;
  int first = -1;
  for (int c = 0; c < CPU_SETSIZE && first < 0; ++c)
    if (CPU_ISSET(c, &set)) first = c;
  if (first < 0) return;
  CPU_ZERO(&set);
  CPU_SET(first, &set);
  sched_setaffinity(0, sizeof set, &set);
}

}  // namespace wlan_bench

#define WLAN_BENCHMARK(fn) BENCHMARK(fn)->Apply(wlan_bench::fixed_iterations)
