// Cost of the packet-filter byte-code interpreter.
//
//   Bpf_Run64   a 1,500-byte IPv4/UDP frame through a 64-instruction
//               program that tests the frame type and the IP protocol
//               sixteen times over and lets the frame pass at its end (no
//               jump taken). Items: frames.
#include <cstring>
#include <vector>

#include "bench/bench_common.h"
#include "offload/bpf_asm.h"
#include "wlan/offload/bpf_offload_int.h"

namespace {

void Bpf_Run64(benchmark::State& state) {
  using namespace host_bpf;
  Asm a;
  for (int i = 0; i < 16; ++i) {
    a.op(LDH, 0, 12).jcmp(JEQ, 0x86DD, "drop");  // IPv6: drop
    a.op(LDB, 0, 23).jcmp(JSET, 0x80, "drop");   // protocols 128 and up: drop
  }
  const std::vector<uint8_t> prog = a.finish();
  std::vector<uint8_t> mem(1024, 0);
  std::memcpy(mem.data(), prog.data(), prog.size());
  std::vector<uint8_t> frame(1500, 0);
  frame[12] = 0x08, frame[14] = 0x45, frame[23] = 17;
  uint64_t passed = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame.data());
    passed += wlan_bpf_run_filter(mem.data(), (uint32_t)prog.size(), (uint32_t)mem.size(), frame.data(),
                                  (uint32_t)frame.size(), 1);
  }
  if (passed != (uint64_t)state.iterations()) state.SkipWithError("the program did not pass the frame");
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(Bpf_Run64);

}  // namespace

BENCHMARK_MAIN();
