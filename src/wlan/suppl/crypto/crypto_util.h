// Byte-order helpers and the wipe of key material shared by the primitives.
#pragma once
#include <stdint.h>
#include <string.h>

namespace wlan_crypto {

inline uint32_t get_be32(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
inline void put_be32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}
inline uint64_t get_be64(const uint8_t* p) { return (uint64_t)get_be32(p) << 32 | get_be32(p + 4); }
inline void put_be64(uint8_t* p, uint64_t v) {
  put_be32(p, (uint32_t)(v >> 32));
  put_be32(p + 4, (uint32_t)v);
}
inline uint32_t get_le32(const uint8_t* p) {
  return (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}
inline void put_le32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}
inline void put_le16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
inline uint32_t rol32(uint32_t v, unsigned n) { return v << n | v >> (32 - n); }
inline uint32_t ror32(uint32_t v, unsigned n) { return v >> n | v << (32 - n); }
inline uint64_t ror64(uint64_t v, unsigned n) { return v >> n | v << (64 - n); }

// Clears key material and work state so that the compiler keeps the stores.
inline void wipe(void* p, uint32_t len) {
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  while (len--) *b++ = 0;
}

}  // namespace wlan_crypto
