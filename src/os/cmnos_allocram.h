// RAM arenas and the lock registry.
//
// Up to ten bump allocators, one per memory-region table entry; blocks are
// zeroed and never returned. Every recursive mutex and barrier made through
// the OS layer is linked into a process-wide list so a dump can find them.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "tovu.h"

#define CMNOS_ALLOCRAM_ARENAS 10
#define CMNOS_ALLOCRAM_HISTORY_ENTRIES 1700

// Allocation flags (first argument of cmnos_allocram_base).
enum : uint32_t {
  CMNOS_ALLOCRAM_ARENA_MASK = 0xf,
  CMNOS_ALLOCRAM_NO_ASSERT = 0x10,   // on failure return 0 instead of asserting
  CMNOS_ALLOCRAM_FALLBACK = 0x20,    // exhausted arena: retry in arena 3
  CMNOS_ALLOCRAM_DEPTH_SHIFT = 8,
  CMNOS_ALLOCRAM_DEPTH_MASK = 0x700,
};

enum : uint32_t { CMNOS_ARENA_SHARED = 0, CMNOS_ARENA_LARGE = 1, CMNOS_ARENA_GENERAL = 3 };

struct cmnos_allocram_arena {
  uintptr_t start;
  uintptr_t current;   // 0: never initialised
  uint32_t remaining;
  uint32_t count;
  uint32_t quantum;
};

struct cmnos_allocram_hist_entry {
  uint32_t block;      // low 32 bits of the block address
  uint32_t packed;     // (depth << 28) | (arena << 24) | (size & 0xffffff)
  uint32_t caller;     // low 32 bits of the caller address
};

// Registered recursive mutex and barrier: the OS object and the list links.
struct cmnos_rmutex_t {
  tovu_rmutex_t os;
  cmnos_rmutex_t* next;
  cmnos_rmutex_t* prev;
};
struct cmnos_barrier_t {
  tovu_barrier_t os;
  cmnos_barrier_t* next;
  cmnos_barrier_t* prev;
};

void cmnos_allocram_init(uintptr_t base, uint32_t size, uint32_t flags);
// Returns a zeroed block, or null where flag 0x10 allows failure.
void* cmnos_allocram_base(uint32_t flags, uint32_t size);
uint32_t cmnos_allocram_get_align_quantum(uint32_t arena);
void cmnos_allocram_dump(void);
const cmnos_allocram_arena* cmnos_allocram_get_arena(uint32_t arena);

void cmnos_rmutex_init(cmnos_rmutex_t* m);
void cmnos_rmutex_destroy(cmnos_rmutex_t* m);
void cmnos_rmutex_lock(cmnos_rmutex_t* m);
void cmnos_rmutex_unlock(cmnos_rmutex_t* m);
int cmnos_barrier_init(cmnos_barrier_t* b, uint32_t count);
void cmnos_barrier_wait(cmnos_barrier_t* b);
// Destroys every registered recursive mutex and the registry's own mutex.
void cmnos_rmutex_destroy_all(void);
// Unlinks and destroys every registered barrier.
void cmnos_barrier_destroy_all(void);
cmnos_rmutex_t* cmnos_rmutex_list_head(void);
cmnos_barrier_t* cmnos_barrier_list_head(void);

// Arena-3 allocation on behalf of the direct caller.
#define A_ALLOCRAM(size) cmnos_allocram_base(CMNOS_ARENA_GENERAL, (size))
