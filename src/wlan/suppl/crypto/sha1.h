// SHA-1 (FIPS 180-4), HMAC-SHA1 (RFC 2104) and the IEEE 802.11 PRF over
// HMAC-SHA1. Messages are given as vectors: n parts, their pointers and
// lengths, hashed as their concatenation. Contexts live on the caller's
// stack; nothing is kept between calls.
#pragma once
#include <stdint.h>

#include "wlan/suppl/crypto/md_common.h"

enum : uint32_t {
  SHA1_MAC_LEN = 20,
  SHA1_BLOCK_LEN = 64,
  HMAC_SHA1_MAX_PARTS = 5,
};

struct sha1_ctx {
  uint32_t state[5];
  wlan_crypto::md_stream<SHA1_BLOCK_LEN> in;
};

void sha1_init(sha1_ctx* ctx);
void sha1_update(sha1_ctx* ctx, const uint8_t* data, uint32_t len);
// Pads, writes the 20-byte digest and clears the context.
void sha1_final(uint8_t digest[SHA1_MAC_LEN], sha1_ctx* ctx);
// One compression of a 64-byte block into the five chaining words.
void sha1_transform(uint32_t state[5], const uint8_t block[SHA1_BLOCK_LEN]);

void sha1_vector(uint32_t num_elem, const uint8_t* const addr[], const uint32_t* len, uint8_t* mac);
// At most five parts: more is a broken caller contract (fatal).
void hmac_sha1_vector(const uint8_t* key, uint32_t key_len, uint32_t num_elem, const uint8_t* const addr[],
                      const uint32_t* len, uint8_t* mac);
// HMAC-SHA1 with a 16-byte key over one buffer.
void hmac_sha1(const uint8_t* key, const uint8_t* data, uint32_t data_len, uint8_t* mac);
// PRF-X of IEEE 802.11: block i = HMAC-SHA1(key, label || 0 || data || i),
// or HMAC-SHA1(key, data || i) without a label; cut to buf_len bytes.
void sha1_prf(const uint8_t* key, uint32_t key_len, const char* label, const uint8_t* data, uint32_t data_len,
              uint8_t* buf, uint32_t buf_len);
