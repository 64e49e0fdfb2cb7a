// Cost of the frame parser's element search:
//
//   Frm_FindIe   the last element of a 300-byte beacon (header, fixed
//                fields and 14 elements searched past)
#include <cstdint>
#include <vector>

#include "bench/bench_common.h"
#include "wlan/conn/frm/wlan_frameparse.h"

namespace {

void Frm_FindIe(benchmark::State& state) {
  std::vector<uint8_t> f(36, 0);
  f[0] = 0x80;
  // 13 elements of 18 body bytes, then the one searched for: 300 bytes.
  for (uint8_t id = 1; id <= 13; ++id) {
    f.push_back(id);
    f.push_back(18);
    f.insert(f.end(), 18, id);
  }
  f.push_back(200);
  f.push_back((uint8_t)(300 - f.size() - 1));
  f.resize(300, 0xaa);
  for (auto _ : state) {
    const uint8_t* e = wlan_frmparse_find_ie(f.data(), 0x80, (uint32_t)f.size(), 200);
    benchmark::DoNotOptimize(e);
  }
}
WLAN_BENCHMARK(Frm_FindIe);

}  // namespace

BENCHMARK_MAIN();
