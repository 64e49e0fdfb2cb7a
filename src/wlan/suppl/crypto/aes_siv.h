// S2V and AES-SIV (RFC 5297), as FILS and the GTK offload use them. The
// functions keep no state of their own, so the MLME's, the supplicant's and
// the offloads' threads may call them at once.
#pragma once
#include <stdint.h>

enum : uint32_t {
  AES_SIV_WORK_BYTES = 512,  // the longest last S2V part taken
  AES_SIV_MAX_PARTS = 6,     // associated-data parts and the plaintext
};

// 0; the CMAC's failure (-1); -1 for a last part of 16 bytes or more that
// is longer than the work buffer.
int aes_s2v(const uint8_t* key, uint32_t key_len, uint32_t num_elem, const uint8_t* const addr[],
            const uint32_t* len, uint8_t* mac);
// Key of 32, 48 or 64 bytes: its first half is the S2V key, its second the
// CTR key. `out` receives the synthetic IV (16) and the ciphertext (pwlen).
// 0; -1 for another key length, more than five associated-data parts or a
// failure.
int aes_siv_encrypt(const uint8_t* key, uint32_t key_len, const uint8_t* pw, uint32_t pwlen, uint32_t num_elem,
                    const uint8_t* const addr[], const uint32_t* len, uint8_t* out);
// `iv_crypt` holds the synthetic IV and the ciphertext (iv_c_len >= 16);
// `out` receives iv_c_len - 16 bytes of plaintext. 0; -1 on failure (logged).
int aes_siv_decrypt(const uint8_t* key, uint32_t key_len, const uint8_t* iv_crypt, uint32_t iv_c_len,
                    uint32_t num_elem, const uint8_t* const addr[], const uint32_t* len, uint8_t* out);

// The S2V helpers: doubling in GF(2^128) and a 16-byte XOR (a ^= b).
void aes_siv_dbl(uint8_t* pad);
void aes_siv_xor16(uint8_t* a, const uint8_t* b);
