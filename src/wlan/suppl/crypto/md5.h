// MD5 (RFC 1321) and HMAC-MD5 with a 16-byte key (the EAPOL-Key MIC of
// key descriptor version 1).
#pragma once
#include <stdint.h>

#include "wlan/suppl/crypto/md_common.h"

enum : uint32_t {
  MD5_MAC_LEN = 16,
  MD5_BLOCK_LEN = 64,
};

struct md5_ctx {
  uint32_t state[4];
  wlan_crypto::md_stream<MD5_BLOCK_LEN> in;
};

void md5_init(md5_ctx* ctx);
void md5_update(md5_ctx* ctx, const uint8_t* data, uint32_t len);
// Pads, writes the 16-byte digest and clears the context.
void md5_final(uint8_t digest[MD5_MAC_LEN], md5_ctx* ctx);
void md5_transform(uint32_t state[4], const uint8_t block[MD5_BLOCK_LEN]);

// HMAC-MD5 with a 16-byte key over one buffer.
void hmac_md5_vector(const uint8_t* data, uint32_t data_len, const uint8_t* key, uint8_t* mac);
