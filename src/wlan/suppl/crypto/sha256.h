// SHA-256 (FIPS 180-4), HMAC-SHA256 and the IEEE 802.11 KDF with
// HMAC-SHA256 (KDF-Hash-Length). Vector form as in sha1.h.
#pragma once
#include <stdint.h>

enum : uint32_t {
  SHA256_MAC_LEN = 32,
  SHA256_BLOCK_LEN = 64,
  HMAC_SHA256_MAX_PARTS = 5,
};

// 0, or -1 when the message is longer than the 64-bit bit counter holds.
int sha256_vector(uint32_t num_elem, const uint8_t* const addr[], const uint32_t* len, uint8_t* mac);
void sha256_transform(uint32_t state[8], const uint8_t block[SHA256_BLOCK_LEN]);
// At most five parts: more is a broken caller contract (fatal).
void hmac_sha256_vector(const uint8_t* key, uint32_t key_len, uint32_t num_elem, const uint8_t* const addr[],
                        const uint32_t* len, uint8_t* mac);
void hmac_sha256(const uint8_t* key, uint32_t key_len, const uint8_t* data, uint32_t data_len, uint8_t* mac);
// The KDF for buf_len bytes (buf_len * 8 bits).
void sha256_prf(const uint8_t* key, uint32_t key_len, const char* label, const uint8_t* data, uint32_t data_len,
                uint8_t* buf, uint32_t buf_len);
// The KDF for buf_len_bits bits: block i (from 1) = HMAC(key, i || label ||
// data || L), i and L 16-bit little-endian; the bits past L in the last
// byte are cleared.
void sha256_prf_bits(const uint8_t* key, uint32_t key_len, const char* label, const uint8_t* data,
                     uint32_t data_len, uint8_t* buf, uint32_t buf_len_bits);
