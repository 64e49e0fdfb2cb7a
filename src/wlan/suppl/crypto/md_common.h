// What the Merkle-Damgard digests share: the block buffer that gathers
// input into whole blocks for the compression, the final padding (0x80,
// zeros, the message length in bits), and the HMAC and IEEE 802.11 KDF
// built over a digest's vector form.
#pragma once
#include <stdint.h>
#include <string.h>

#include "wlan/suppl/crypto/crypto_util.h"

namespace wlan_crypto {

// A digest's running input: bytes hashed so far and the partial block.
template <uint32_t Block>
struct md_stream {
  uint64_t length;
  uint32_t used;
  uint8_t buffer[Block];
};

// Feeds `len` bytes, compressing every whole block; -1 when the message
// outgrows what the bit count holds (2^61 bytes).
template <uint32_t Block, typename Compress>
int md_update(md_stream<Block>* s, const uint8_t* data, uint32_t len, Compress&& compress) {
  if (len == 0) return 0;  // an empty part may have no pointer
  if (s->length + len < s->length || ((s->length + len) >> 61) != 0) return -1;
  s->length += len;
  if (s->used) {
    const uint32_t take = Block - s->used;
    if (len < take) {
      memcpy(s->buffer + s->used, data, len);
      s->used += len;
      return 0;
    }
    memcpy(s->buffer + s->used, data, take);
    compress(s->buffer);
    data += take;
    len -= take;
    s->used = 0;
  }
  for (; len >= Block; data += Block, len -= Block) compress(data);
  if (len) memcpy(s->buffer, data, len);
  s->used = len;
  return 0;
}

// Pads the last block: 0x80, zeros, then the bit count in the last
// `LenBytes` bytes (big-endian, or little-endian for MD5).
template <uint32_t Block, uint32_t LenBytes, bool BigEndian, typename Compress>
void md_final(md_stream<Block>* s, Compress&& compress) {
  const uint64_t bits = s->length << 3;
  s->buffer[s->used++] = 0x80;
  if (s->used > Block - LenBytes) {
    memset(s->buffer + s->used, 0, Block - s->used);
    compress(s->buffer);
    s->used = 0;
  }
  memset(s->buffer + s->used, 0, Block - s->used);
  uint8_t* at = s->buffer + Block - 8;  // a 128-bit count's high half stays zero
  for (uint32_t i = 0; i < 8; ++i) at[i] = (uint8_t)(bits >> (BigEndian ? 8 * (7 - i) : 8 * i));
  compress(s->buffer);
}

// HMAC (RFC 2104) over a digest's vector form `hash(n, addr, len, mac)`
// returning 0 or -1: a key longer than the block is its digest first; the
// inner hash runs over the padded key and the parts, the outer one over the
// padded key and the inner digest.
template <uint32_t Block, uint32_t Mac, uint32_t MaxParts, typename Hash>
int hmac_vector(const uint8_t* key, uint32_t key_len, uint32_t num_elem, const uint8_t* const addr[],
                const uint32_t* len, uint8_t* mac, Hash&& hash) {
  uint8_t tk[Mac];
  if (key_len > Block) {
    if (hash(1, &key, &key_len, tk) != 0) return -1;
    key = tk;
    key_len = Mac;
  }
  uint8_t k_pad[Block];
  const uint8_t* a[MaxParts + 1];
  uint32_t l[MaxParts + 1];
  memset(k_pad, 0x36, sizeof k_pad);
  for (uint32_t i = 0; i < key_len; ++i) k_pad[i] ^= key[i];
  a[0] = k_pad;
  l[0] = Block;
  for (uint32_t i = 0; i < num_elem; ++i) {
    a[i + 1] = addr[i];
    l[i + 1] = len[i];
  }
  int ret = hash(num_elem + 1, a, l, mac);
  if (ret == 0) {
    memset(k_pad, 0x5c, sizeof k_pad);
    for (uint32_t i = 0; i < key_len; ++i) k_pad[i] ^= key[i];
    a[0] = k_pad;
    a[1] = mac;
    l[1] = Mac;
    ret = hash(2, a, l, mac);
  }
  wipe(k_pad, sizeof k_pad);
  wipe(tk, sizeof tk);
  return ret;
}

// The IEEE 802.11 KDF over `hmac(key, key_len, 4, addr, len, mac)`
// returning 0 or -1: block i (from 1) = HMAC(key, i || label || data || L),
// i and L 16-bit little-endian; ceil(L/8) bytes, the bits past L in the last
// byte cleared. -1 when an HMAC fails.
template <uint32_t Mac, typename Hmac>
int kdf_bits(const uint8_t* key, uint32_t key_len, const char* label, const uint8_t* data, uint32_t data_len,
             uint8_t* buf, uint32_t buf_len_bits, Hmac&& hmac) {
  uint8_t counter_le[2], length_le[2];
  uint8_t hash[Mac];
  const uint8_t* a[4] = {counter_le, reinterpret_cast<const uint8_t*>(label), data, length_le};
  uint32_t l[4] = {2, (uint32_t)strlen(label), data_len, 2};
  const uint32_t buf_len = (buf_len_bits + 7) / 8;
  put_le16(length_le, (uint16_t)buf_len_bits);
  int ret = 0;
  uint16_t counter = 1;
  for (uint32_t pos = 0; pos < buf_len; ++counter) {
    put_le16(counter_le, counter);
    if (hmac(key, key_len, 4, a, l, hash) != 0) {
      ret = -1;
      break;
    }
    const uint32_t take = buf_len - pos < Mac ? buf_len - pos : Mac;
    memcpy(buf + pos, hash, take);
    pos += take;
  }
  if (ret == 0 && buf_len_bits % 8) buf[buf_len - 1] &= (uint8_t)(0xff << (8 - buf_len_bits % 8));
  wipe(hash, sizeof hash);
  return ret;
}

}  // namespace wlan_crypto
