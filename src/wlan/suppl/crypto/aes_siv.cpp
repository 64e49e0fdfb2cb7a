// S2V and AES-SIV.
#include "wlan/suppl/crypto/aes_siv.h"

#include <string.h>

#include "os/wlan_log.h"
#include "wlan/suppl/crypto/aes.h"
#include "wlan/suppl/crypto/crypto_util.h"

using namespace wlan_crypto;

namespace {
// The key is two AES keys of equal size, so these lengths mean halves of 16, 24 or 32 bytes.
bool siv_key_len_ok(uint32_t key_len) { return key_len == 32 || key_len == 48 || key_len == 64; }
}  // namespace

// Doubling in GF(2^128), in place, with the first byte most significant. The top bit is saved
// before the shift and, if set, folds back as 0x87: 0x80 followed by zeros becomes zeros ending in
// 0x87. Also makes the CMAC subkeys in omac1_aes_vector.
void aes_siv_dbl(uint8_t* pad) {
  uint8_t carry = pad[0] & 0x80;
  for (uint32_t i = 0; i < AES_BLOCK_SIZE - 1; ++i) pad[i] = (uint8_t)(pad[i] << 1 | pad[i + 1] >> 7);
  pad[AES_BLOCK_SIZE - 1] = (uint8_t)(pad[AES_BLOCK_SIZE - 1] << 1);
  if (carry) pad[AES_BLOCK_SIZE - 1] ^= 0x87;
}

void aes_siv_xor16(uint8_t* a, const uint8_t* b) {
  for (uint32_t i = 0; i < AES_BLOCK_SIZE; ++i) a[i] ^= b[i];
}

int aes_s2v(const uint8_t* key, uint32_t key_len, uint32_t num_elem, const uint8_t* const addr[],
            const uint32_t* len, uint8_t* mac) {
  static const uint8_t zero[AES_BLOCK_SIZE] = {};
  uint8_t d[AES_BLOCK_SIZE], t[AES_BLOCK_SIZE];
  const uint8_t* p;
  uint32_t l = AES_BLOCK_SIZE;
  if (num_elem == 0) {
    // No parts: the CMAC of the block 0...01.
    memset(t, 0, sizeof t);
    t[AES_BLOCK_SIZE - 1] = 1;
    p = t;
    return omac1_aes_vector(key, key_len, 1, &p, &l, mac);
  }
  p = zero;
  // D starts as the CMAC of the zero block. Each part but the last then doubles D and XORs in its
  // own CMAC, so the order of the parts affects the result.
  if (omac1_aes_vector(key, key_len, 1, &p, &l, d) != 0) return -1;
  // Written as i + 1 < num_elem so that the last part is left for the separate step below.
  for (uint32_t i = 0; i + 1 < num_elem; ++i) {
    aes_siv_dbl(d);
    if (omac1_aes_vector(key, key_len, 1, &addr[i], &len[i], t) != 0) return -1;
    aes_siv_xor16(d, t);
  }
  const uint8_t* last = addr[num_elem - 1];
  const uint32_t last_len = len[num_elem - 1];
  int ret;
  if (last_len >= AES_BLOCK_SIZE) {
    // The part comes from the peer's frame on a decryption: a longer one is
    // refused, not fatal.
    if (last_len > AES_SIV_WORK_BYTES) {
      WLAN_MSG(MSG_LEGACY_ERROR, "aes_s2v: last part of %u bytes exceeds the %u-byte work buffer", last_len,
               AES_SIV_WORK_BYTES);
      wipe(d, sizeof d);
      return -1;
    }
    // The CMAC of the part with D XORed into its last block: the part's
    // head as it is, then its last block XORed on the stack, so that calls
    // from several threads share nothing.
    memcpy(t, last + last_len - AES_BLOCK_SIZE, AES_BLOCK_SIZE);
    // For a 20-byte part the head is bytes 0 to 3 and t holds bytes 4 to 19 XORed with D. At
    // exactly 16 bytes the head is empty, which omac1_aes_vector skips.
    aes_siv_xor16(t, d);
    const uint8_t* parts[2] = {last, t};
    const uint32_t part_len[2] = {last_len - AES_BLOCK_SIZE, AES_BLOCK_SIZE};
    ret = omac1_aes_vector(key, key_len, 2, parts, part_len, mac);
  } else {
    // Shorter: D = dbl(D) ^ (part || 0x80 || zeros).
    aes_siv_dbl(d);
    memset(t, 0, sizeof t);
    if (last_len) memcpy(t, last, last_len);
    // last_len is at most 15 here, so the marker fits in t. An empty part gives 0x80 followed by
    // zeros.
    t[last_len] = 0x80;
    aes_siv_xor16(d, t);
    p = d;
    ret = omac1_aes_vector(key, key_len, 1, &p, &l, mac);
  }
  wipe(d, sizeof d);
  wipe(t, sizeof t);
  return ret;
}

int aes_siv_encrypt(const uint8_t* key, uint32_t key_len, const uint8_t* pw, uint32_t pwlen, uint32_t num_elem,
                    const uint8_t* const addr[], const uint32_t* len, uint8_t* out) {
  // One slot of the arrays is kept for the plaintext, which S2V takes as its last part.
  if (!siv_key_len_ok(key_len) || num_elem > AES_SIV_MAX_PARTS - 1) return -1;
  const uint32_t half = key_len / 2;
  const uint8_t* a[AES_SIV_MAX_PARTS];
  uint32_t l[AES_SIV_MAX_PARTS];
  for (uint32_t i = 0; i < num_elem; ++i) {
    a[i] = addr[i];
    l[i] = len[i];
  }
  a[num_elem] = pw;
  l[num_elem] = pwlen;
  uint8_t v[AES_BLOCK_SIZE];
  // The first half of the key authenticates, the second half encrypts. S2V must run before out is
  // written, since it reads the plaintext.
  if (aes_s2v(key, half, num_elem + 1, a, l, v) != 0) return -1;
  memcpy(out, v, AES_BLOCK_SIZE);
  // out needs pwlen + 16 bytes. pw may already lie at out + 16, but must not overlap the first 16
  // bytes of out, which V has just filled.
  if (pwlen) memmove(out + AES_BLOCK_SIZE, pw, pwlen);
  // The counter starts at V with the top bits of bytes 8 and 12 cleared.
  v[8] &= 0x7f;
  v[12] &= 0x7f;
  int ret = aes_ctr_encrypt(key + half, half, v, out + AES_BLOCK_SIZE, pwlen);
  wipe(v, sizeof v);
  return ret;
}

int aes_siv_decrypt(const uint8_t* key, uint32_t key_len, const uint8_t* iv_crypt, uint32_t iv_c_len,
                    uint32_t num_elem, const uint8_t* const addr[], const uint32_t* len, uint8_t* out) {
  if (iv_c_len < AES_BLOCK_SIZE) {
    WLAN_MSG(MSG_LEGACY_ERROR, "aes_siv_decrypt: input of %u bytes is shorter than the synthetic IV", iv_c_len);
    return -1;
  }
  if (!siv_key_len_ok(key_len) || num_elem > AES_SIV_MAX_PARTS - 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "aes_siv_decrypt: key length %u or %u parts refused", key_len, num_elem);
    return -1;
  }
  const uint32_t half = key_len / 2;
  const uint32_t crypt_len = iv_c_len - AES_BLOCK_SIZE;
  uint8_t iv[AES_BLOCK_SIZE], check[AES_BLOCK_SIZE];
  memcpy(iv, iv_crypt, AES_BLOCK_SIZE);
  if (crypt_len) memmove(out, iv_crypt + AES_BLOCK_SIZE, crypt_len);
  // Only the local copy is masked for the counter; the comparison at the end needs the IV as
  // received.
  iv[8] &= 0x7f;
  iv[12] &= 0x7f;
  // Decryption has to come before the check because S2V is computed over the plaintext.
  if (aes_ctr_encrypt(key + half, half, iv, out, crypt_len) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "aes_siv_decrypt: CTR failed");
    wipe(out, crypt_len);
    return -1;
  }
  const uint8_t* a[AES_SIV_MAX_PARTS];
  uint32_t l[AES_SIV_MAX_PARTS];
  for (uint32_t i = 0; i < num_elem; ++i) {
    a[i] = addr[i];
    l[i] = len[i];
  }
  a[num_elem] = out;
  l[num_elem] = crypt_len;
  if (aes_s2v(key, half, num_elem + 1, a, l, check) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "aes_siv_decrypt: S2V failed");
    wipe(out, crypt_len);
    return -1;
  }
  uint8_t diff = 0;
  // Compares with iv_crypt itself, so out must not cover its first 16 bytes. Differences are ORed
  // over the whole block, so the loop does not stop at the first mismatch.
  for (uint32_t i = 0; i < AES_BLOCK_SIZE; ++i) diff |= (uint8_t)(check[i] ^ iv_crypt[i]);
  wipe(check, sizeof check);
  wipe(iv, sizeof iv);
  if (diff) {
    // Plaintext that fails its check is not released.
    WLAN_MSG(MSG_LEGACY_ERROR, "aes_siv_decrypt: synthetic IV mismatch");
    wipe(out, crypt_len);
    return -1;
  }
  return 0;
}
