// AES (FIPS-197) with 128-, 192- and 256-bit keys, AES key unwrap
// (RFC 3394), AES-CMAC (RFC 4493), AES-CTR and GHASH (NIST SP 800-38D).
//
// A key context (244 bytes: 60 round-key words and the round count) is
// taken by aes_encrypt_init and by the operations that need a schedule and
// freed by them at once. The contexts come from a small fixed set of the
// module's own (the firmware has no general heap); none free is reported
// as an allocation failure (none, or -1).
#pragma once
#include <stdint.h>

enum : uint32_t {
  AES_BLOCK_SIZE = 16,
  AES_MAX_ROUND_KEY_WORDS = 60,
  AES_KEY_CTX_BLOCKS = 4,  // key contexts that may be in use at once
};

struct aes_key_ctx {
  uint32_t rk[AES_MAX_ROUND_KEY_WORDS];  // big-endian words of the expanded key
  uint32_t rounds;                       // 10, 12 or 14
};
static_assert(sizeof(aes_key_ctx) == 244, "the key context's layout");

// The encryption schedule of a key of key_bits (128, 192, 256) bits;
// returns the round count, or -1 for another length.
int aes_key_setup_enc(uint32_t rk[AES_MAX_ROUND_KEY_WORDS], const uint8_t* key, uint32_t key_bits);
// The decryption schedule, derived from the encryption schedule.
int aes_key_setup_dec(uint32_t rk[AES_MAX_ROUND_KEY_WORDS], const uint8_t* key, uint32_t key_bits);
void aes_encrypt_block(const uint32_t* rk, uint32_t rounds, const uint8_t in[AES_BLOCK_SIZE],
                       uint8_t out[AES_BLOCK_SIZE]);
// With a decryption schedule.
void aes_decrypt_block(const uint32_t* rk, uint32_t rounds, const uint8_t in[AES_BLOCK_SIZE],
                       uint8_t out[AES_BLOCK_SIZE]);

// A context with the encryption schedule of a key of key_len bytes (16,
// 24, 32), or null (no context free, or another length).
aes_key_ctx* aes_encrypt_init(const uint8_t* key, uint32_t key_len);
void aes_encrypt(aes_key_ctx* ctx, const uint8_t in[AES_BLOCK_SIZE], uint8_t out[AES_BLOCK_SIZE]);
// Wipes the context and gives it back; null is ignored.
void aes_encrypt_deinit(aes_key_ctx* ctx);
aes_key_ctx* aes_decrypt_init(const uint8_t* key, uint32_t key_len);
void aes_decrypt(aes_key_ctx* ctx, const uint8_t in[AES_BLOCK_SIZE], uint8_t out[AES_BLOCK_SIZE]);
void aes_decrypt_deinit(aes_key_ctx* ctx);
// Key contexts free now (tests).
uint32_t aes_key_ctx_free_count(void);

// Unwraps n 64-bit blocks: `cipher` holds 8(n+1) bytes, `plain` receives
// 8n. 0; -1 when the integrity value is not A6A6A6A6A6A6A6A6 or no context
// could be made.
int aes_unwrap(const uint8_t* kek, uint32_t kek_len, uint32_t n, const uint8_t* cipher, uint8_t* plain);

// AES-CMAC of the concatenation of the parts; -1 without a context.
int omac1_aes_vector(const uint8_t* key, uint32_t key_len, uint32_t num_elem, const uint8_t* const addr[],
                     const uint32_t* len, uint8_t* mac);
// AES-128-CMAC over one buffer.
int omac1_aes_128(const uint8_t* key, const uint8_t* data, uint32_t data_len, uint8_t* mac);

// AES-CTR in place from the 16-byte initial counter block, which counts
// as one 128-bit big-endian number. 0; -1 without a context.
int aes_ctr_encrypt(const uint8_t* key, uint32_t key_len, const uint8_t* nonce, uint8_t* data, uint32_t data_len);

// Y = (Y ^ block) * H for each 16-byte block of x (the last zero-padded).
void ghash(const uint8_t* h, const uint8_t* x, uint32_t xlen, uint8_t* y);
// z = x * y in GF(2^128) with the GCM polynomial.
void gf_mult(const uint8_t* x, const uint8_t* y, uint8_t* z);
