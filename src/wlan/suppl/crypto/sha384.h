// SHA-384 (the SHA-512 compression with the SHA-384 initial values),
// HMAC-SHA384 and the IEEE 802.11 KDF with HMAC-SHA384. Vector form as in
// sha1.h.
#pragma once
#include <stdint.h>

enum : uint32_t {
  SHA384_MAC_LEN = 48,
  SHA384_BLOCK_LEN = 128,
  HMAC_SHA384_MAX_PARTS = 8,
};

// 0, or -1 when the message is longer than the bit counter holds.
int sha384_vector(uint32_t num_elem, const uint8_t* const addr[], const uint32_t* len, uint8_t* mac);
// One compression of a 128-byte block into the eight 64-bit chaining words.
void sha512_transform(uint64_t state[8], const uint8_t block[SHA384_BLOCK_LEN]);
// 0; -1 for more than eight parts or a digest failure.
int hmac_sha384_vector(const uint8_t* key, uint32_t key_len, uint32_t num_elem, const uint8_t* const addr[],
                       const uint32_t* len, uint8_t* mac);
int sha384_prf(const uint8_t* key, uint32_t key_len, const char* label, const uint8_t* data, uint32_t data_len,
               uint8_t* buf, uint32_t buf_len);
// As sha256_prf_bits with HMAC-SHA384; -1 when an HMAC fails.
int sha384_prf_bits(const uint8_t* key, uint32_t key_len, const char* label, const uint8_t* data,
                    uint32_t data_len, uint8_t* buf, uint32_t buf_len_bits);
