// SHA-256, HMAC-SHA256 and the IEEE 802.11 KDF with HMAC-SHA256.
#include "wlan/suppl/crypto/sha256.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "wlan/suppl/crypto/crypto_util.h"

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

struct sha256_ctx {
  uint32_t state[8];
  uint64_t length;  // bytes hashed so far
  uint32_t used;    // bytes in the block buffer
  uint8_t buffer[SHA256_BLOCK_LEN];
};

void ctx_init(sha256_ctx* c) {
  static const uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  memcpy(c->state, kInit, sizeof kInit);
  c->length = 0;
  c->used = 0;
}

// -1 when the message outgrows the 64-bit bit counter.
int ctx_update(sha256_ctx* c, const uint8_t* data, uint32_t len) {
  if (len == 0) return 0;  // an empty part may have no pointer
  if (c->length + len < c->length || ((c->length + len) >> 61) != 0) return -1;
  c->length += len;
  if (c->used) {
    uint32_t take = SHA256_BLOCK_LEN - c->used;
    if (len < take) {
      memcpy(c->buffer + c->used, data, len);
      c->used += len;
      return 0;
    }
    memcpy(c->buffer + c->used, data, take);
    sha256_transform(c->state, c->buffer);
    data += take;
    len -= take;
    c->used = 0;
  }
  for (; len >= SHA256_BLOCK_LEN; data += SHA256_BLOCK_LEN, len -= SHA256_BLOCK_LEN) sha256_transform(c->state, data);
  if (len) memcpy(c->buffer, data, len);
  c->used = len;
  return 0;
}

void ctx_final(sha256_ctx* c, uint8_t* out) {
  uint64_t bits = c->length << 3;
  c->buffer[c->used++] = 0x80;
  if (c->used > 56) {
    memset(c->buffer + c->used, 0, SHA256_BLOCK_LEN - c->used);
    sha256_transform(c->state, c->buffer);
    c->used = 0;
  }
  memset(c->buffer + c->used, 0, 56 - c->used);
  put_be64(c->buffer + 56, bits);
  sha256_transform(c->state, c->buffer);
  for (int i = 0; i < 8; ++i) put_be32(out + 4 * i, c->state[i]);
  wipe(c, sizeof *c);
}
}  // namespace

void sha256_transform(uint32_t state[8], const uint8_t block[SHA256_BLOCK_LEN]) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) w[i] = get_be32(block + 4 * i);
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = ror32(w[i - 15], 7) ^ ror32(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = ror32(w[i - 2], 17) ^ ror32(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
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
  for (uint32_t i = 0; i < num_elem; ++i) {
    if (ctx_update(&c, addr[i], len[i]) != 0) {
      wipe(&c, sizeof c);
      return -1;
    }
  }
  ctx_final(&c, mac);
  return 0;
}

void hmac_sha256_vector(const uint8_t* key, uint32_t key_len, uint32_t num_elem, const uint8_t* const addr[],
                        const uint32_t* len, uint8_t* mac) {
  A_ASSERT(num_elem <= HMAC_SHA256_MAX_PARTS);
  uint8_t tk[SHA256_MAC_LEN];
  if (key_len > SHA256_BLOCK_LEN) {
    sha256_vector(1, &key, &key_len, tk);
    key = tk;
    key_len = SHA256_MAC_LEN;
  }
  uint8_t k_pad[SHA256_BLOCK_LEN];
  const uint8_t* a[HMAC_SHA256_MAX_PARTS + 1];
  uint32_t l[HMAC_SHA256_MAX_PARTS + 1];
  memset(k_pad, 0x36, sizeof k_pad);
  for (uint32_t i = 0; i < key_len; ++i) k_pad[i] ^= key[i];
  a[0] = k_pad;
  l[0] = SHA256_BLOCK_LEN;
  for (uint32_t i = 0; i < num_elem; ++i) {
    a[i + 1] = addr[i];
    l[i + 1] = len[i];
  }
  sha256_vector(num_elem + 1, a, l, mac);
  memset(k_pad, 0x5c, sizeof k_pad);
  for (uint32_t i = 0; i < key_len; ++i) k_pad[i] ^= key[i];
  a[0] = k_pad;
  a[1] = mac;
  l[1] = SHA256_MAC_LEN;
  sha256_vector(2, a, l, mac);
  wipe(k_pad, sizeof k_pad);
  wipe(tk, sizeof tk);
}

void hmac_sha256(const uint8_t* key, uint32_t key_len, const uint8_t* data, uint32_t data_len, uint8_t* mac) {
  hmac_sha256_vector(key, key_len, 1, &data, &data_len, mac);
}

void sha256_prf(const uint8_t* key, uint32_t key_len, const char* label, const uint8_t* data, uint32_t data_len,
                uint8_t* buf, uint32_t buf_len) {
  sha256_prf_bits(key, key_len, label, data, data_len, buf, buf_len * 8);
}

void sha256_prf_bits(const uint8_t* key, uint32_t key_len, const char* label, const uint8_t* data,
                     uint32_t data_len, uint8_t* buf, uint32_t buf_len_bits) {
  uint8_t counter_le[2], length_le[2];
  uint8_t hash[SHA256_MAC_LEN];
  const uint8_t* a[4] = {counter_le, reinterpret_cast<const uint8_t*>(label), data, length_le};
  uint32_t l[4] = {2, (uint32_t)strlen(label), data_len, 2};
  const uint32_t buf_len = (buf_len_bits + 7) / 8;
  put_le16(length_le, (uint16_t)buf_len_bits);
  uint16_t counter = 1;
  for (uint32_t pos = 0; pos < buf_len; ++counter) {
    put_le16(counter_le, counter);
    uint32_t left = buf_len - pos;
    if (left >= SHA256_MAC_LEN) {
      hmac_sha256_vector(key, key_len, 4, a, l, buf + pos);
      pos += SHA256_MAC_LEN;
    } else {
      hmac_sha256_vector(key, key_len, 4, a, l, hash);
      memcpy(buf + pos, hash, left);
      pos += left;
    }
  }
  // The bits past L in the last byte.
  if (buf_len_bits % 8) buf[buf_len - 1] &= (uint8_t)(0xff << (8 - buf_len_bits % 8));
  wipe(hash, sizeof hash);
}
