// Chunk buffers.
#include "os/buf_chunk.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"

// Stores byte strings in fixed chunks tracked by one bitmap. Copy-in returns a mask that the
// caller hands to copy-out and finally to free; the exact length is not kept. Free chunks stay
// zeroed between uses.
CMNOS_ASSERT_FILE("buf_chunk");

namespace {
enum : uint32_t {
  BUF_CHUNK_LINE_COPY_OUT = 40,
  BUF_CHUNK_LINE_FREE = 119,
};
inline uint8_t* buf_chunk_at(const buf_chunk* b, uint32_t i) { return b->data + (size_t)i * b->chunk_size; }
}  // namespace

// No null checks: without the no-assert flag a failed allocation asserts. Arena blocks are never
// returned, so neither is a chunk buffer.
buf_chunk* buf_chunk_create(void) {
  auto* b = (buf_chunk*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(buf_chunk));
  b->used = 0;
  b->chunk_count = BUF_CHUNK_COUNT;
  b->chunk_size = BUF_CHUNK_SIZE;
  b->data = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, BUF_CHUNK_DATA_BYTES);
  return b;
}

uint32_t buf_chunk_copy_in_data(buf_chunk* b, const void* src, uint32_t length) {
  if (!b || !src || !length) return 0;
  // Rounds up in 64 bits so a length near 2^32 cannot wrap: 33 bytes give (33 + 31) / 32 = 2
  // pieces.
  uint32_t pieces = (uint32_t)(((uint64_t)length + b->chunk_size - 1) / b->chunk_size);
  auto* s = (const uint8_t*)src;
  uint32_t mask = 0, placed = 0;
  for (uint32_t i = 0; i < b->chunk_count && placed < pieces; i++) {
    if (b->used & (1u << i)) continue;
    uint32_t off = placed * b->chunk_size;
    uint32_t n = length - off < b->chunk_size ? length - off : b->chunk_size;
    memcpy(buf_chunk_at(b, i), s + off, n);
    mask |= 1u << i;
    placed++;
  }
  // `used` is still untouched here, so undoing a partial copy only means zeroing the chunks
  // written.
  if (placed < pieces) {
    for (uint32_t i = 0; i < b->chunk_count; i++)
      if (mask & (1u << i)) memset(buf_chunk_at(b, i), 0, b->chunk_size);
    return 0;
  }
  b->used |= mask;
  return mask;
}

void buf_chunk_copy_out_data(buf_chunk* b, void* dst, uint32_t mask) {
  auto* d = (uint8_t*)dst;
  for (uint32_t i = 0; i < b->chunk_count; i++) {
    if (!(mask & (1u << i))) continue;
    A_ASSERT_LINE(b->used & (1u << i), BUF_CHUNK_LINE_COPY_OUT);
    memcpy(d, buf_chunk_at(b, i), b->chunk_size);
    d += b->chunk_size;
  }
}

void buf_chunk_free(buf_chunk* b, uint32_t mask) {
  for (uint32_t i = 0; i < b->chunk_count; i++) {
    if (!(mask & (1u << i))) continue;
    A_ASSERT_LINE(b->used & (1u << i), BUF_CHUNK_LINE_FREE);
    // Copy-in writes just the bytes it has, so this zeroing gives a short last piece its zero
    // tail.
    memset(buf_chunk_at(b, i), 0, b->chunk_size);
  }
  b->used &= ~mask;
}
