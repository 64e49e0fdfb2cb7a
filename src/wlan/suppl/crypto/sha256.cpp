// SHA-256, HMAC-SHA256 and the IEEE 802.11 KDF with HMAC-SHA256.
#include "wlan/suppl/crypto/sha256.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "wlan/suppl/crypto/crypto_util.h"
#include "wlan/suppl/crypto/md_common.h"

// Computes SHA-256 digests in one call and derives MACs and key material from them. sha256_vector
// feeds its parts through md_update into sha256_transform, pads with md_final and writes the
// result. HMAC runs that function over the padded key and the message, then over the second pad
// and the inner digest. The key derivation calls HMAC once for each 32-byte block of output. No
// state outlives a call, since the context is a local that is wiped before return.
CMNOS_ASSERT_FILE("sha256");

using namespace wlan_crypto;

namespace {
constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Private to this file: the digest has no init, update or final calls for outside use, only the
// vector form.
struct sha256_ctx {
  uint32_t state[8];
  md_stream<SHA256_BLOCK_LEN> in;
};

void ctx_init(sha256_ctx* c) {
  static const uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // Copies all eight words, as kInit and state have the same size. The block buffer stays unset
  // because used = 0 keeps it from being read.
  memcpy(c->state, kInit, sizeof kInit);
  c->in.length = 0;
  c->in.used = 0;
}
}  // namespace

void sha256_transform(uint32_t state[8], const uint8_t block[SHA256_BLOCK_LEN]) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) w[i] = get_be32(block + 4 * i);
  // The schedule is expanded in full before the rounds, which takes 256 bytes of stack. Each new
  // word depends on those 2, 7, 15 and 16 places back, so the order must be ascending.
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = ror32(w[i - 15], 7) ^ ror32(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = ror32(w[i - 2], 17) ^ ror32(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    // t1 and t2 are both taken from the old working words before the shift below. In that shift e
    // needs the old d, so it is set before d takes c.
    uint32_t t1 = h + (ror32(e, 6) ^ ror32(e, 11) ^ ror32(e, 25)) + ((e & f) ^ (~e & g)) + kK[i] + w[i];
    uint32_t t2 = (ror32(a, 2) ^ ror32(a, 13) ^ ror32(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
  wipe(w, sizeof w);
}

int sha256_vector(uint32_t num_elem, const uint8_t* const addr[], const uint32_t* len, uint8_t* mac) {
  sha256_ctx c;
  ctx_init(&c);
  // One closure serves both the updates and the final padding, so every block lands in the same
  // chaining state.
  auto compress = [&c](const uint8_t* b) { sha256_transform(c.state, b); };
  for (uint32_t i = 0; i < num_elem; ++i) {
    if (md_update(&c.in, addr[i], len[i], compress) != 0) {
      // On failure mac is left untouched, and the partial state is cleared before leaving. A part
      // of length 0 never fails and its pointer is not read.
      wipe(&c, sizeof c);
      return -1;
    }
  }
  md_final<SHA256_BLOCK_LEN, 8, true>(&c.in, compress);
  for (int i = 0; i < 8; ++i) put_be32(mac + 4 * i, c.state[i]);
  wipe(&c, sizeof c);
  return 0;
}

void hmac_sha256_vector(const uint8_t* key, uint32_t key_len, uint32_t num_elem, const uint8_t* const addr[],
                        const uint32_t* len, uint8_t* mac) {
  // The arrays in hmac_vector hold five parts and the padded key; a sixth part would not fit.
  A_ASSERT(num_elem <= HMAC_SHA256_MAX_PARTS);
  hmac_vector<SHA256_BLOCK_LEN, SHA256_MAC_LEN, HMAC_SHA256_MAX_PARTS>(key, key_len, num_elem, addr, len, mac,
                                                                       sha256_vector);
}

void hmac_sha256(const uint8_t* key, uint32_t key_len, const uint8_t* data, uint32_t data_len, uint8_t* mac) {
  hmac_sha256_vector(key, key_len, 1, &data, &data_len, mac);
}

void sha256_prf(const uint8_t* key, uint32_t key_len, const char* label, const uint8_t* data, uint32_t data_len,
                uint8_t* buf, uint32_t buf_len) {
  // A whole number of bytes leaves no spare bits to clear. 48 bytes become 384 bits: one full
  // block and 16 bytes of the second.
  sha256_prf_bits(key, key_len, label, data, data_len, buf, buf_len * 8);
}

void sha256_prf_bits(const uint8_t* key, uint32_t key_len, const char* label, const uint8_t* data,
                     uint32_t data_len, uint8_t* buf, uint32_t buf_len_bits) {
  // The KDF passes four parts, within the HMAC limit. For 521 bits it fills 66 bytes as 32, 32 and
  // 2, and masks the last byte with 0x80 to keep one bit.
  kdf_bits<SHA256_MAC_LEN>(key, key_len, label, data, data_len, buf, buf_len_bits,
                           [](const uint8_t* k, uint32_t kl, uint32_t n, const uint8_t* const* a, const uint32_t* l,
                              uint8_t* m) {
                             // Adapts the void HMAC to the status that kdf_bits tests after each
                             // block.
                             hmac_sha256_vector(k, kl, n, a, l, m);
                             return 0;
                           });
}
