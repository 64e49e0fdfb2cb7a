// Cost of the crypto primitives per block:
//
//   Crypto_AesBlock     one AES-128 block with a ready schedule
//   Crypto_Cmac16       AES-128-CMAC of 256 bytes (per 16 bytes: key set-up
//                       and subkeys spread over the message)
//   Crypto_Sha256Block  the SHA-256 compression of one 64-byte block
//   Crypto_Sha1Block    the SHA-1 compression of one 64-byte block
#include <cstdint>
#include <cstring>

#include "bench/bench_common.h"
#include "wlan/suppl/crypto/aes.h"
#include "wlan/suppl/crypto/sha1.h"
#include "wlan/suppl/crypto/sha256.h"

namespace {

void Crypto_AesBlock(benchmark::State& state) {
  uint8_t key[16], block[16];
  for (int i = 0; i < 16; ++i) key[i] = block[i] = (uint8_t)(i * 7 + 1);
  aes_key_ctx* ctx = aes_encrypt_init(key, 16);
  for (auto _ : state) {
    aes_encrypt(ctx, block, block);
    benchmark::DoNotOptimize(block);
  }
  aes_encrypt_deinit(ctx);
}
WLAN_BENCHMARK(Crypto_AesBlock);

void Crypto_Cmac16(benchmark::State& state) {
  uint8_t key[16], msg[256], mac[16];
  for (int i = 0; i < 16; ++i) key[i] = (uint8_t)(i + 3);
  for (int i = 0; i < 256; ++i) msg[i] = (uint8_t)i;
  for (auto _ : state) {
    omac1_aes_128(key, msg, sizeof msg, mac);
    benchmark::DoNotOptimize(mac);
  }
}
WLAN_BENCHMARK(Crypto_Cmac16);

void Crypto_Sha256Block(benchmark::State& state) {
  uint32_t st[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t block[64];
  for (int i = 0; i < 64; ++i) block[i] = (uint8_t)i;
  for (auto _ : state) {
    sha256_transform(st, block);
    benchmark::DoNotOptimize(st);
  }
}
WLAN_BENCHMARK(Crypto_Sha256Block);

void Crypto_Sha1Block(benchmark::State& state) {
  uint32_t st[5] = {1, 2, 3, 4, 5};
  uint8_t block[64];
  for (int i = 0; i < 64; ++i) block[i] = (uint8_t)i;
  for (auto _ : state) {
    sha1_transform(st, block);
    benchmark::DoNotOptimize(st);
  }
}
WLAN_BENCHMARK(Crypto_Sha1Block);

}  // namespace

BENCHMARK_MAIN();
