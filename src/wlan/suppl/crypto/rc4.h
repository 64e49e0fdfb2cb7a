// RC4 with the first 256 keystream bytes discarded: the EAPOL-Key data
// encryption of key descriptor version 1.
#pragma once
#include <stdint.h>

enum : uint32_t { RC4_SKIP_BYTES = 256 };

// Encrypts (or decrypts) data in place; returns 0. A key length of 0 is a
// broken caller contract (fatal).
int rc4_skip(const uint8_t* key, uint32_t key_len, uint8_t* data, uint32_t data_len);
