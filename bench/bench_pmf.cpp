// Cost of the PMF offload's check of a group-addressed robust frame:
//
//   Pmf_Mmie   the MMIE of a 100-byte group frame (BIP with AES-128-CMAC)
//              validated: key id, IPN, the MIC over the masked header and
//              the body, and the IPN moved on
#include <cstdint>
#include <cstring>
#include <memory>

#include "bench/bench_common.h"
#include "wlan/conn/wlan_pmf_offload.h"
#include "wlan/suppl/crypto/aes.h"

namespace {

void Pmf_Mmie(benchmark::State& state) {
  auto c = std::make_unique<wlan_pmf_offload_ctx>();
  std::memset(c.get(), 0, sizeof *c);
  c->igtk_cipher = WLAN_PMF_CIPHER_CMAC_128;
  c->igtk_len = 16;
  c->igtk_key_idx = 4;
  c->igtk_installed = 1;
  for (uint32_t i = 0; i < 16; ++i) c->igtk[i] = (uint8_t)(0x30 + i);
  // 100 bytes without the FCS: header, a 58-byte body, the 18-byte MMIE.
  uint8_t f[104] = {0xc0, 0x00};
  std::memset(f + 4, 0xff, 6);
  const uint8_t ap[6] = {0x02, 0xaa, 0, 0, 0, 1};
  std::memcpy(f + 10, ap, 6);
  std::memcpy(f + 16, ap, 6);
  for (uint32_t i = 24; i < 82; ++i) f[i] = (uint8_t)i;
  uint8_t* m = f + 82;
  m[0] = 76, m[1] = 16, m[2] = 4, m[4] = 1;
  uint8_t msg[96] = {f[0], (uint8_t)(f[1] & 0xc7)};
  std::memcpy(msg + 2, f + 4, 18);
  std::memcpy(msg + 20, f + 24, 76);
  uint8_t mic[16];
  omac1_aes_128(c->igtk, msg, 96, mic);
  std::memcpy(m + 10, mic, 8);
  uint32_t st0 = 0;
  if (!_wlan_pmf_offload_rx_bcast_mgmt(c.get(), f, 100, &st0)) state.SkipWithError("the frame's MMIE is not valid");
  for (auto _ : state) {
    std::memset(c->ipn, 0, sizeof c->ipn);
    uint32_t st = 0;
    const uint32_t ok = _wlan_pmf_offload_rx_bcast_mgmt(c.get(), f, 100, &st);
    benchmark::DoNotOptimize(ok);
  }
}
WLAN_BENCHMARK(Pmf_Mmie);

}  // namespace

BENCHMARK_MAIN();
