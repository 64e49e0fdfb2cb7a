// The fixed, reversible masking of stored PMK words.
#pragma once
#include <stdint.h>

// Masks (or unmasks: the transform is its own inverse) `words` 32-bit words
// from `in` to `out`; in and out may be the same buffer.
void suppl_mask_words(const uint8_t* in, uint8_t* out, uint32_t words);
// The transform on 32 bytes.
void suppl_mask32(const uint8_t* in, uint8_t* out);
