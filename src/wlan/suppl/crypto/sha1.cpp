// SHA-1, HMAC-SHA1 and the IEEE 802.11 PRF.
#include "wlan/suppl/crypto/sha1.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "wlan/suppl/crypto/crypto_util.h"

// Hashes messages block by block and builds a keyed MAC and a key-expansion function on top. Input
// passes through md_update, which hands whole blocks to sha1_transform, and md_final pads the
// rest. sha1_vector runs init, update and final over a list of parts; HMAC calls it for each of
// its hashes, and sha1_prf calls HMAC once per output block. The running state sits in a context
// that sha1_final wipes, so each message has to start with sha1_init.
CMNOS_ASSERT_FILE("sha1");

using namespace wlan_crypto;

void sha1_transform(uint32_t state[5], const uint8_t block[SHA1_BLOCK_LEN]) {
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = get_be32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t wi;
    if (i < 16) {
      wi = w[i];
    } else {
      // The 80-word schedule lives in a 16-word ring: modulo 16, offsets 13, 8, 2 and 0 are the
      // words 3, 8, 14 and 16 rounds back. Round 16 reads words 13, 8, 2 and 0, then overwrites
      // word 0, which no later round needs in its old form.
      wi = rol32(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
      w[i & 15] = wi;
    }
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5a827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ed9eba1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8f1bbcdc;
    } else {
      f = b ^ c ^ d;
      k = 0xca62c1d6;
    }
    uint32_t t = rol32(a, 5) + f + e + k + wi;
    e = d;
    d = c;
    c = rol32(b, 30);
    b = a;
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  wipe(w, sizeof w);
}

void sha1_init(sha1_ctx* ctx) {
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  ctx->state[4] = 0xc3d2e1f0;
  ctx->in.length = 0;
  ctx->in.used = 0;
}

void sha1_update(sha1_ctx* ctx, const uint8_t* data, uint32_t len) {
  md_update(&ctx->in, data, len, [ctx](const uint8_t* b) { sha1_transform(ctx->state, b); });
}

void sha1_final(uint8_t digest[SHA1_MAC_LEN], sha1_ctx* ctx) {
  md_final<SHA1_BLOCK_LEN, 8, true>(&ctx->in, [ctx](const uint8_t* b) { sha1_transform(ctx->state, b); });
  // The digest is written only after all input is absorbed. HMAC relies on this, as its outer hash
  // reads the inner digest from the same buffer it writes to.
  for (int i = 0; i < 5; ++i) put_be32(digest + 4 * i, ctx->state[i]);
  wipe(ctx, sizeof *ctx);
}

void sha1_vector(uint32_t num_elem, const uint8_t* const addr[], const uint32_t* len, uint8_t* mac) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  for (uint32_t i = 0; i < num_elem; ++i) sha1_update(&ctx, addr[i], len[i]);
  sha1_final(mac, &ctx);
}

void hmac_sha1_vector(const uint8_t* key, uint32_t key_len, uint32_t num_elem, const uint8_t* const addr[],
                      const uint32_t* len, uint8_t* mac) {
  // hmac_vector has room for this many parts plus the padded key, so the count is checked before
  // its arrays are filled.
  A_ASSERT(num_elem <= HMAC_SHA1_MAX_PARTS);
  hmac_vector<SHA1_BLOCK_LEN, SHA1_MAC_LEN, HMAC_SHA1_MAX_PARTS>(
      key, key_len, num_elem, addr, len, mac, [](uint32_t n, const uint8_t* const* a, const uint32_t* l, uint8_t* m) {
        sha1_vector(n, a, l, m);
        return 0;
      });
}

void hmac_sha1(const uint8_t* key, const uint8_t* data, uint32_t data_len, uint8_t* mac) {
  hmac_sha1_vector(key, 16, 1, &data, &data_len, mac);
}

void sha1_prf(const uint8_t* key, uint32_t key_len, const char* label, const uint8_t* data, uint32_t data_len,
              uint8_t* buf, uint32_t buf_len) {
  static const uint8_t zero = 0;
  uint8_t counter = 0;
  uint8_t hash[SHA1_MAC_LEN];
  const uint8_t* a[4];
  uint32_t l[4];
  uint32_t n = 0;
  // strlen leaves out the terminator, so the zero byte goes in as a part of its own. With a label
  // there are four parts, without one two.
  if (label) {
    a[n] = reinterpret_cast<const uint8_t*>(label);
    l[n++] = (uint32_t)strlen(label);
    a[n] = &zero;
    l[n++] = 1;
  }
  a[n] = data;
  l[n++] = data_len;
  // The list holds the counter's address, so each HMAC call sees the value the loop has just
  // advanced. The first block uses 0.
  a[n] = &counter;
  l[n++] = 1;
  for (uint32_t pos = 0; pos < buf_len; ++counter) {
    uint32_t left = buf_len - pos;
    // Full blocks go straight into buf; a shorter tail goes through hash so that nothing is
    // written past the end. For 48 bytes that is 20, 20 and then 8 copied.
    if (left >= SHA1_MAC_LEN) {
      hmac_sha1_vector(key, key_len, n, a, l, buf + pos);
      pos += SHA1_MAC_LEN;
    } else {
      hmac_sha1_vector(key, key_len, n, a, l, hash);
      memcpy(buf + pos, hash, left);
      pos += left;
    }
  }
  wipe(hash, sizeof hash);
}
