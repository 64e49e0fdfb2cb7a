// Table-driven reflected CRC-32, one byte per step.
#include "os/wlan_crc32.h"

namespace {
constexpr uint32_t CRC32_POLY_REFLECTED = 0xedb88320u;

struct crc32_table_t {
  uint32_t v[256];
};

// Entry i is byte i after eight shift steps; 128 reaches bit 0 after seven, so entry 128 is the
// polynomial itself.
constexpr crc32_table_t crc32_make_table() {
  crc32_table_t t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ CRC32_POLY_REFLECTED : c >> 1;
    t.v[i] = c;
  }
  return t;
}

constexpr crc32_table_t crc32_table = crc32_make_table();
}  // namespace

// To continue over a further block, pass the complement of the previous result as start, which
// undoes the final inversion.
uint32_t wlan_crc32(uint32_t start, const uint8_t* bytes, uint32_t len) {
  uint32_t c = start;
  for (uint32_t i = 0; i < len; ++i) c = crc32_table.v[(c ^ bytes[i]) & 0xffu] ^ (c >> 8);
  return ~c;
}
