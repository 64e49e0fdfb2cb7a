// Ring heap: variable-sized blocks released in about the order they were
// taken.
//
// Blocks lie one after another in a circular byte area taken once from a RAM
// arena. Each block is a 32-bit size word (the whole block, a multiple of the
// quantum) followed by the caller's data. A block is released either as the
// oldest live block (first in, first out) or as the newest one (undoing the
// last allocation); releasing any other block is a fatal error. When the
// space left at the end of the area is too short, a wrap marker is written
// there and the block goes to the start of the area. The last word of the
// area always holds a wrap marker.
//
// head is where the next block goes; tail is the oldest live block or a wrap
// marker (the oldest block, if any, is then at base). Empty: head = base,
// tail = the last word. The heap has no lock: each heap has one user thread.
#pragma once
#include <stdint.h>

enum : uint32_t {
  KHEAP_WRAP_MARKER = 0xaa55f00f,
  KHEAP_FLAG_ARENA_QUANTUM = 1,   // 0 means the same
  KHEAP_FLAG_QUANTUM_4 = 16,
  KHEAP_FLAG_QUANTUM_8 = 256,
};

struct kheap {
  uint32_t quantum;
  uint32_t size;      // bytes of the area, a multiple of the quantum
  uint32_t options;
  uint8_t* base;
  uint8_t* head;      // where the next block will be placed
  uint8_t* tail;      // oldest live block, or a wrap marker
};

// Creates a heap of `size` bytes (rounded up to the quantum) in `arena`.
// Returns null when the header cannot be allocated from arena 3. Asserts for
// flags other than 0, 1, 16 and 256 (line 108) and when the area cannot be
// allocated (130).
kheap* _kheap_init_ex(uint32_t arena, uint32_t size, uint32_t flags);
// Returns the data address of a new block of at least `length` bytes, or null
// when it does not fit.
void* kheap_alloc(kheap* heap, uint32_t length);
// Releases the oldest or the newest block; any other address asserts
// ("kheap_free" line 438).
void kheap_free(kheap* heap, void* data);
// Resizes the newest block; returns the change of its block size in bytes,
// or 0 (nothing changed) when the new size does not fit.
int32_t kheap_resize(kheap* heap, void* data, uint32_t length);
// Free-space estimate: at most, and up to one quantum or more below, the
// largest length kheap_alloc accepts now; negative near a full heap.
int32_t kheap_get_free_space(const kheap* heap);
// 1 when base <= address < base + size, else 0.
int kheap_addr_in_heap(const kheap* heap, const void* address);
