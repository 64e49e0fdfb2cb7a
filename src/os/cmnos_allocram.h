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

// Allocation flags (first argument of cmnos_allocram_base). Plain constants,
// so that flags and arena ids combine with | without enum conversions.
constexpr uint32_t CMNOS_ALLOCRAM_ARENA_MASK = 0xf;
constexpr uint32_t CMNOS_ALLOCRAM_NO_ASSERT = 0x10;   // on failure return 0 instead of asserting
constexpr uint32_t CMNOS_ALLOCRAM_FALLBACK = 0x20;    // exhausted arena: retry in arena 3
constexpr uint32_t CMNOS_ALLOCRAM_DEPTH_SHIFT = 8;    // caller depth to record: 0 direct caller .. 3
constexpr uint32_t CMNOS_ALLOCRAM_DEPTH_MASK = 0x700;

// Arena ids: 0 memory shared with hardware, 1 large data areas, 3 general.
constexpr uint32_t CMNOS_ARENA_SHARED = 0;
constexpr uint32_t CMNOS_ARENA_LARGE = 1;
constexpr uint32_t CMNOS_ARENA_GENERAL = 3;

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

// Allocation history: 1700 entries at the front of arena 3's region.
struct cmnos_allocram_history {
  uint32_t index;          // next entry to write
  uint32_t total_count;    // allocations since start-up, all arenas
  uint32_t total_bytes;    // sum of the rounded sizes
  cmnos_allocram_hist_entry* entries;
  cmnos_rmutex_t lock;
};

// The last allocation redirected to arena 3 and the last that failed.
struct cmnos_allocram_failure {
  uint32_t fallback_arena;
  uint32_t fallback_size;
  uintptr_t fallback_caller;
  uint32_t failed_arena;
  uint32_t failed_size;
  uintptr_t failed_caller;
};

// Creates arena (flags & 15) over [base, base + size); quantum from bits
// 11-13 (1: 4 bytes, 2: 8 bytes, else 64). An arena made already, or an id
// above 9, is left alone. Asserts when arena 3 gets no region (line 125) or a
// region not larger than its history area (line 157).
void cmnos_allocram_init(uintptr_t base, uint32_t size, uint32_t flags);
// Returns a zeroed block aligned to the arena's quantum. On failure (bad
// arena id, arena never made, arena exhausted without fallback) returns null
// when flag 0x10 is set, else asserts (line 319); an allocation from arena 3
// before it exists asserts (line 272).
void* cmnos_allocram_base(uint32_t flags, uint32_t size);
uint32_t cmnos_allocram_get_align_quantum(uint32_t arena);
// Bytes of `arena` that allocations with flag 0x10 (which may fail) leave
// to those without it (which assert): a sequence that makes records sized by
// host counts, refused when they do not fit, between records of fixed size
// keeps the fixed ones their room this way. 0, the default, keeps none; an id
// above 9 is ignored.
void cmnos_allocram_set_reserve(uint32_t arena, uint32_t bytes);
// What an allocation with flag 0x10 may take of `arena` now: the remaining
// bytes less the reserve (0 for an arena never made or an id above 9).
uint32_t cmnos_allocram_room(uint32_t arena);
void cmnos_allocram_dump(void);
// Read access for dumps and tests (null for an id above 9).
const cmnos_allocram_arena* cmnos_allocram_get_arena(uint32_t arena);
const cmnos_allocram_history* cmnos_allocram_get_history(void);
const cmnos_allocram_failure* cmnos_allocram_get_failure(void);
uint8_t cmnos_allocram_trace_on(void);

void cmnos_rmutex_init(cmnos_rmutex_t* m);
void cmnos_rmutex_destroy(cmnos_rmutex_t* m);
inline void cmnos_rmutex_lock(cmnos_rmutex_t* m) { tovu_rmutex_lock(&m->os); }
inline void cmnos_rmutex_unlock(cmnos_rmutex_t* m) { tovu_rmutex_unlock(&m->os); }
// The halves of lock and unlock that need no call, for hot paths that finish
// out of line otherwise: the lock returns false when the mutex must be taken
// with cmnos_rmutex_lock (nothing changed); the unlock returns true when the
// mutex was let go with a waiter that cmnos_rmutex_wake must wake (only by
// a caller that holds the mutex).
[[gnu::always_inline]] inline bool cmnos_rmutex_lock_nowait(cmnos_rmutex_t* m) { return tovu_rmutex_lock_nowait(&m->os) != 0; }
[[gnu::always_inline]] inline bool cmnos_rmutex_unlock_held_nowake(cmnos_rmutex_t* m) { return tovu_rmutex_unlock_held_nowake(&m->os) != 0; }
inline void cmnos_rmutex_wake(cmnos_rmutex_t* m) { tovu_rmutex_wake(&m->os); }
// True when the calling thread holds `m` (taken once or more), false when it
// is free or held by another thread: for asserting a lock expectation.
inline bool cmnos_rmutex_held_by_me(const cmnos_rmutex_t* m) { return tovu_rmutex_held_by_me(&m->os) != 0; }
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
