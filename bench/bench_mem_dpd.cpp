// Cost of the memory-DPD estimation: the processing of one model capture
// (all 27 kernels, the five RX-IQ terms, no self-equalisation), counted per
// sample of the capture, and one solve of order 26.
#include <string.h>

#include <random>
#include <vector>

#include "bench/bench_common.h"
#include "halphy/cal/halphy_mem_paprd.h"
#include "hw/sim_phy_mdpd.h"

namespace {

namespace md = sim::hw::mdpd;

void MemDpd_Process(benchmark::State& state) {
  std::vector<uint8_t> store(md::kBufferBytes + 256);
  // Rounds the start up to a 128-byte boundary: an address ending in 0x30 is moved on by 80 bytes,
  // an aligned one by 0. At most 127 bytes are skipped, so the 256 spare ones always leave
  // kBufferBytes behind buf.
  uint8_t* buf = store.data() + ((128 - (reinterpret_cast<uintptr_t>(store.data()) & 127)) & 127);
  md::Model m;
  m.coef[0] = 1.0;
  m.coef[2] = {-0.1, 0.03};
  m.coef[5] = {0.05, -0.02};
  m.iq_gain = 1.05;
  m.dc = {6, -4};
  const size_t samples = md::write_capture(buf, md::kBufferBytes, m, 23208);
  // The configuration is global, so it is cleared first and keeps nothing from an earlier run.
  memDpdConfig_ = {};
  memDpdConfig_.mem_tap_spacing = 1;
  // Bits 0 to 26 set, one for each of the 27 kernels.
  memDpdConfig_.memKernelMask = 0x7FFFFFF;
  memDpdConfig_.rxIQMask = 0x1F;
  memDpdConfig_.postDpdScaling = 512;
  dpdmemtrain_[0].memcap = buf;
  for (auto _ : state) {
    processDataMemDpd(0);
    benchmark::DoNotOptimize(dpdmemtrain_[0].nmsex10);
  }
  state.counters["samples"] = (double)samples;
  state.counters["nmsex10"] = dpdmemtrain_[0].nmsex10;
  // Counting samples as items makes the reported rate per sample, whatever length write_capture
  // returned.
  state.SetItemsProcessed(state.iterations() * (int64_t)samples);
}

void MemDpd_Solve26(benchmark::State& state) {
  constexpr int n = 26;
  // The fixed seed gives the same equations on every run, keeping timings comparable.
  std::mt19937 rng(4);
  std::uniform_int_distribution<int32_t> u(-(1 << 24), 1 << 24);
  memDpdMatrix_ = {};
  halphy_mem_paprd_ClearEquations(n);
  halphy_mem_paprd_cplx v[n];
  for (int s = 0; s < 200; ++s) {
    for (auto& x : v) x = {u(rng), u(rng)};
    halphy_mem_paprd_Accumulate(v, n, u(rng), u(rng), 0);
  }
  // Accumulation and this fill stay outside the loop, so only the solve is timed.
  halphy_mem_paprd_FillHermitian(0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(halphy_mem_paprd_Solve(0));
    benchmark::DoNotOptimize(memDpdMatrix_.sol);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

WLAN_BENCHMARK(MemDpd_Process);
WLAN_BENCHMARK(MemDpd_Solve26);
BENCHMARK_MAIN();
