// Ring heap.
//
// Allocation keeps at least one quantum free between the newest block and
// the end of the area or the tail, so head meets tail only when the heap has
// been emptied. Release accepts only the newest block (head moves back) or
// the oldest (tail moves on to the next block, a wrap marker or head).
#include "os/kheap.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"

CMNOS_ASSERT_FILE("kheap");

namespace {
enum : uint32_t {
  KHEAP_LINE_BAD_FLAGS = 108,
  KHEAP_LINE_NO_AREA = 130,
  KHEAP_LINE_BAD_FREE = 438,
  KHEAP_SIZE_WORD = 4,
  KHEAP_DEPTH_CALLER = 1u << CMNOS_ALLOCRAM_DEPTH_SHIFT,
};

inline uint32_t kheap_word(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, sizeof(v));
  return v;
}
inline void kheap_set_word(uint8_t* p, uint32_t v) { memcpy(p, &v, sizeof(v)); }

inline uint8_t* kheap_last_word(const kheap* h) { return h->base + h->size - KHEAP_SIZE_WORD; }

// Block size for a data length; false when it cannot fit any heap of this size.
inline bool kheap_need(const kheap* h, uint32_t length, uint32_t* need) {
  if (length > h->size) return false;
  uint32_t n = length + KHEAP_SIZE_WORD + h->quantum - 1;
  *need = n - n % h->quantum;
  return true;
}

// blk is the oldest live block.
inline bool kheap_is_oldest(const kheap* h, const uint8_t* blk) {
  return blk == h->tail || (blk == h->base && kheap_word(h->tail) == KHEAP_WRAP_MARKER);
}

inline void kheap_make_empty(kheap* h) {
  h->head = h->base;
  h->tail = kheap_last_word(h);
}
}  // namespace

__attribute__((noinline)) kheap* _kheap_init_ex(uint32_t arena, uint32_t size, uint32_t flags) {
  auto* h = (kheap*)cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(kheap));
  if (!h) return nullptr;
  if (flags == 0) flags = KHEAP_FLAG_ARENA_QUANTUM;
  uint32_t quantum = 0;
  switch (flags) {
    case KHEAP_FLAG_ARENA_QUANTUM: quantum = cmnos_allocram_get_align_quantum(arena); break;
    case KHEAP_FLAG_QUANTUM_4: quantum = 4; break;
    case KHEAP_FLAG_QUANTUM_8: quantum = 8; break;
    default: A_ASSERT_LINE(0, KHEAP_LINE_BAD_FLAGS);
  }
  size = (size + quantum - 1) / quantum * quantum;
  h->quantum = quantum;
  h->size = size;
  h->base = (uint8_t*)cmnos_allocram_base(arena | KHEAP_DEPTH_CALLER | CMNOS_ALLOCRAM_NO_ASSERT, size);
  A_ASSERT_LINE(h->base, KHEAP_LINE_NO_AREA);
  h->options = 0;
  kheap_make_empty(h);
  kheap_set_word(h->tail, KHEAP_WRAP_MARKER);
  return h;
}

void* kheap_alloc(kheap* h, uint32_t length) {
  uint32_t need;
  if (!kheap_need(h, length, &need)) return nullptr;
  uint8_t* pos = h->head;
  // Free space runs from head to the end and from base to tail: wrap when the
  // end is too short (strictly more than need must remain).
  if (h->tail <= h->head && (uint32_t)(h->base + h->size - h->head) <= need) {
    kheap_set_word(h->head, KHEAP_WRAP_MARKER);
    pos = h->base;
  }
  intptr_t room = h->tail - pos - 1;
  if (room < 0) room += h->size;
  if ((intptr_t)need > room) return nullptr;
  kheap_set_word(pos, need);
  h->head = pos + need;
  return pos + KHEAP_SIZE_WORD;
}

void kheap_free(kheap* h, void* data) {
  auto* blk = (uint8_t*)data - KHEAP_SIZE_WORD;
  // Refuse an address outside the area before reading its size word.
  if (!data || blk < h->base || blk >= kheap_last_word(h)) A_ASSERT_LINE(0, KHEAP_LINE_BAD_FREE);
  uint8_t* end = blk + kheap_word(blk);
  if (end == h->head) {
    if (kheap_is_oldest(h, blk))
      kheap_make_empty(h);
    else
      h->head = blk;
    return;
  }
  A_ASSERT_LINE(kheap_is_oldest(h, blk), KHEAP_LINE_BAD_FREE);
  h->tail = end;
}

int32_t kheap_resize(kheap* h, void* data, uint32_t length) {
  uint32_t need;
  if (!kheap_need(h, length, &need)) return 0;
  auto* blk = (uint8_t*)data - KHEAP_SIZE_WORD;
  uint8_t* limit = h->tail > blk ? h->tail : h->base + h->size;
  if (blk + need >= limit) return 0;
  int32_t diff = (int32_t)need - (int32_t)kheap_word(blk);
  kheap_set_word(blk, need);
  h->head += diff;
  return diff;
}

int32_t kheap_get_free_space(const kheap* h) {
  int64_t v;
  if (h->tail > h->head) {
    v = (int64_t)(h->tail - h->head) - 8;
  } else {
    int64_t to_end = (int64_t)(h->base + h->size - h->head) - 8;
    int64_t to_tail = (int64_t)(h->tail - h->base) - 8;
    v = to_end > to_tail ? to_end : to_tail;
  }
  // Round down (towards minus infinity) to the quantum, then keep one quantum back.
  int64_t q = h->quantum;
  int64_t r = v % q;
  if (r < 0) r += q;
  return (int32_t)(v - r - q);
}

int kheap_addr_in_heap(const kheap* h, const void* address) {
  auto* a = (const uint8_t*)address;
  return a >= h->base && a < h->base + h->size;
}
