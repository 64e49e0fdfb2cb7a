// MD5 and HMAC-MD5.
#include "wlan/suppl/crypto/md5.h"

#include <string.h>

#include "wlan/suppl/crypto/crypto_util.h"

using namespace wlan_crypto;

namespace {
// Per-round shift amounts and the sine-derived constants of RFC 1321.
constexpr uint8_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
// Entry i belongs to round i together with kShift[i], so both tables have to stay in the same
// order.
constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
}  // namespace

// Runs 64 rounds on working copies of the chaining words, then adds the results to the old state.
// Input words are read little-endian, whatever the CPU's byte order.
void md5_transform(uint32_t state[4], const uint8_t block[MD5_BLOCK_LEN]) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = get_le32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // The mask keeps the word index within the block while each group of 16 rounds visits every
      // word once. Round 16 reads word 1, round 17 word 6, round 18 word 11.
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    // The old d becomes the next a, so it is saved before the shift overwrites it. Likewise c
    // takes b before b changes.
    uint32_t t = d;
    d = c;
    c = b;
    b = b + rol32(a + f + kT[i] + m[g], kShift[i]);
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  wipe(m, sizeof m);
}

// The block buffer needs no clearing: used = 0 marks it empty, and md_final zero-fills what the
// message leaves free.
void md5_init(md5_ctx* ctx) {
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  ctx->in.length = 0;
  ctx->in.used = 0;
}

void md5_update(md5_ctx* ctx, const uint8_t* data, uint32_t len) {
  md_update(&ctx->in, data, len, [ctx](const uint8_t* b) { md5_transform(ctx->state, b); });
}

void md5_final(uint8_t digest[MD5_MAC_LEN], md5_ctx* ctx) {
  // The 8-byte bit count is little-endian here. A 55-byte message still pads within one block; 56
  // bytes need a second.
  md_final<MD5_BLOCK_LEN, 8, false>(&ctx->in, [ctx](const uint8_t* b) { md5_transform(ctx->state, b); });
  for (int i = 0; i < 4; ++i) put_le32(digest + 4 * i, ctx->state[i]);
  // This also clears the chaining words, so the context needs md5_init before another message.
  wipe(ctx, sizeof *ctx);
}

// A 16-byte key is shorter than the block, so it is padded and never hashed first. The lambda runs
// twice, over the padded key and the data, then over the second pad and the inner digest.
void hmac_md5_vector(const uint8_t* data, uint32_t data_len, const uint8_t* key, uint8_t* mac) {
  hmac_vector<MD5_BLOCK_LEN, MD5_MAC_LEN, 1>(
      key, 16, 1, &data, &data_len, mac, [](uint32_t n, const uint8_t* const* a, const uint32_t* l, uint8_t* m) {
        md5_ctx c;
        md5_init(&c);
        for (uint32_t i = 0; i < n; ++i) md5_update(&c, a[i], l[i]);
        md5_final(m, &c);
        return 0;
      });
}
