// Stored PMKs are never kept in the clear: each 4-byte word is XORed with a
// fixed word that differs per position, so a memory dump shows no key and
// the same call restores it.
#include "wlan/suppl/crypto/suppl_mask.h"

#include <string.h>

void suppl_mask_words(const uint8_t* in, uint8_t* out, uint32_t words) {
  for (uint32_t i = 0; i < words; ++i) {
    uint32_t w;
    memcpy(&w, in + 4 * i, 4);
    w ^= 0x5a3c96e1u * (i + 1) ^ 0xc3a55a3cu;
    memcpy(out + 4 * i, &w, 4);
  }
}

void suppl_mask32(const uint8_t* in, uint8_t* out) { suppl_mask_words(in, out, 8); }
