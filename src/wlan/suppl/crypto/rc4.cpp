// RC4 with a skipped keystream prefix.
#include "wlan/suppl/crypto/rc4.h"

#include "os/cmnos_assert.h"
#include "wlan/suppl/crypto/crypto_util.h"

// The EAPOL-Key frame code owns this check: its crash reports name it.
CMNOS_ASSERT_FILE("m1_m4_frame");

int rc4_skip(const uint8_t* key, uint32_t key_len, uint8_t* data, uint32_t data_len) {
  A_ASSERT(key_len != 0);
  uint8_t s[256];
  for (uint32_t i = 0; i < 256; ++i) s[i] = (uint8_t)i;
  uint32_t j = 0;
  for (uint32_t i = 0, k = 0; i < 256; ++i) {
    j = (j + s[i] + key[k]) & 0xff;
    uint8_t t = s[i];
    s[i] = s[j];
    s[j] = t;
    if (++k >= key_len) k = 0;
  }
  uint32_t i = 0;
  j = 0;
  for (uint32_t n = 0; n < RC4_SKIP_BYTES + data_len; ++n) {
    i = (i + 1) & 0xff;
    j = (j + s[i]) & 0xff;
    uint8_t t = s[i];
    s[i] = s[j];
    s[j] = t;
    if (n >= RC4_SKIP_BYTES) data[n - RC4_SKIP_BYTES] ^= s[(s[i] + s[j]) & 0xff];
  }
  wlan_crypto::wipe(s, sizeof s);
  return 0;
}
