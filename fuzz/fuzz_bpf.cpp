// Differential fuzz target of the packet-filter byte-code interpreter: any
// program, data area and frame, run by the firmware's interpreter and by
// the reference interpreter. The two results and the two memories after the
// run must agree, and neither may read or write outside its buffers.
//
// Input:
//   bytes 0-1   program length P (big-endian, modulo the memory size + 1)
//   bytes 2-3   memory size M (big-endian, modulo 4097; at least P)
//   byte 4      frame length L
//   then        the memory's first M bytes (zero when short), then the frame
//               (zero when short)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/support/bpf_ref.h"
#include "wlan/offload/bpf_offload_int.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  uint32_t M = ((uint32_t)data[2] << 8 | data[3]) % 4097;
  uint32_t P = ((uint32_t)data[0] << 8 | data[1]) % (M + 1);
  const uint32_t L = data[4];
  data += 5, size -= 5;
  std::vector<uint8_t> mem(M, 0);
  const size_t take = size < M ? size : M;
  if (take) std::memcpy(mem.data(), data, take);
  data += take, size -= take;
  std::vector<uint8_t> pkt(L, 0);
  if (size && L) std::memcpy(pkt.data(), data, size < L ? size : L);

  // Exact-size heap copies, so the sanitizer sees any overrun.
  uint8_t* fw_mem = (uint8_t*)std::malloc(M ? M : 1);
  uint8_t* fw_pkt = (uint8_t*)std::malloc(L ? L : 1);
  if (M) std::memcpy(fw_mem, mem.data(), M);
  if (L) std::memcpy(fw_pkt, pkt.data(), L);
  const uint32_t fw = wlan_bpf_run_filter(fw_mem, P, M, fw_pkt, L, 7);
  const uint32_t ref = bpf_ref::run(mem, P, pkt, 7);
  if (fw != ref || (M && std::memcmp(fw_mem, mem.data(), M) != 0)) {
    std::fprintf(stderr, "interpreters differ: firmware %u reference %u (P %u M %u L %u)\n", fw, ref, P, M, L);
    std::abort();
  }
  std::free(fw_mem);
  std::free(fw_pkt);
  return 0;
}
