// RAM arenas and the lock registry.
//
// Each arena is a bump allocator over one memory-region entry: blocks are
// carved from the front, zeroed and never returned. Every allocation, from
// any arena, is entered in a 1700-entry history at the front of arena 3 (the
// general arena) so that a dump shows who took which memory. Allocations
// that find their arena exhausted may fall back to arena 3; the last such
// redirection and the last plain failure are kept in a failure record for
// the crash dump.
//
// Locking: each arena has its own recursive mutex and the history another;
// the history lock is taken only after the arena lock has been released.
//
// The lock registry links every recursive mutex and barrier made through the
// OS layer into a circular list, so a dump (or the WLAN teardown) finds them.
#include "os/cmnos_allocram.h"

#include <stdio.h>
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_misc.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("cmnos_allocram");

namespace {
enum : uint32_t {
  ALLOCRAM_REGION_ALIGN = 64,
  ALLOCRAM_HISTORY_BYTES = CMNOS_ALLOCRAM_HISTORY_ENTRIES * sizeof(cmnos_allocram_hist_entry),
  ALLOCRAM_QUANTUM_SHIFT = 11,
  ALLOCRAM_QUANTUM_MASK = 0x7,
  ALLOCRAM_DEPTH_VALID_MAX = 3,
  ALLOCRAM_DEPTH_FIELD_MAX = 7,
  ALLOCRAM_HIST_SIZE_MASK = 0xffffff,
  ALLOCRAM_HIST_ARENA_SHIFT = 24,
  ALLOCRAM_HIST_DEPTH_SHIFT = 28,
  // Source lines reported by the arena asserts.
  ALLOCRAM_LINE_NO_GENERAL = 125,
  ALLOCRAM_LINE_HISTORY_TOO_SMALL = 157,
  ALLOCRAM_LINE_GENERAL_MISSING = 272,
  ALLOCRAM_LINE_ALLOC_FAILED = 319,
  ALLOCRAM_LINE_BAD_ARENA = 340,
  // Hex dump of the history: " %02X" per byte, one line per 84 bytes.
  ALLOCRAM_DUMP_LINE_BYTES = 84,
  ALLOCRAM_DUMP_LINE_BUF = 288,
};
static_assert(sizeof(cmnos_allocram_hist_entry) == 12, "history entries are three words");
static_assert(ALLOCRAM_HISTORY_BYTES == 20400, "history area size");
static_assert(ALLOCRAM_DUMP_LINE_BYTES * 3 < ALLOCRAM_DUMP_LINE_BUF, "dump line fits its buffer");
}  // namespace

WLAN_BSS static cmnos_allocram_arena cmnos_allocram_arenas[CMNOS_ALLOCRAM_ARENAS];
WLAN_BSS static cmnos_rmutex_t cmnos_allocram_locks[CMNOS_ALLOCRAM_ARENAS];
WLAN_BSS static cmnos_allocram_history cmnos_allocram_hist;
WLAN_BSS static cmnos_allocram_failure cmnos_allocram_fail;
WLAN_BSS static volatile uint8_t cmnos_allocram_trace;
// Per arena, the bytes that allocations allowed to fail leave (set_reserve).
WLAN_BSS static uint32_t cmnos_allocram_reserve[CMNOS_ALLOCRAM_ARENAS];

WLAN_BSS static cmnos_rmutex_t* cmnos_rmutex_head;
WLAN_BSS static tovu_mutex_t cmnos_rmutex_registry_lock;
WLAN_BSS static uint8_t cmnos_rmutex_registry_made;
WLAN_BSS static cmnos_barrier_t* cmnos_barrier_head;

void cmnos_allocram_init(uintptr_t base, uint32_t size, uint32_t flags) {
  uint32_t id = flags & CMNOS_ALLOCRAM_ARENA_MASK;
  if (id >= CMNOS_ALLOCRAM_ARENAS || cmnos_allocram_arenas[id].current != 0) return;
  if (size == 0) {
    // The general arena must exist; other arenas are optional.
    A_ASSERT_LINE(id != CMNOS_ARENA_GENERAL, ALLOCRAM_LINE_NO_GENERAL);
    return;
  }
  uintptr_t aligned = (base + (ALLOCRAM_REGION_ALIGN - 1)) & ~(uintptr_t)(ALLOCRAM_REGION_ALIGN - 1);
  uintptr_t pad = aligned - base;
  // A region smaller than its alignment padding leaves nothing usable.
  uint32_t usable = size > pad ? (uint32_t)(size - pad) : 0;
  if (id == CMNOS_ARENA_GENERAL) {
    memset(&cmnos_allocram_hist, 0, sizeof cmnos_allocram_hist);
    cmnos_allocram_hist.entries = (cmnos_allocram_hist_entry*)aligned;
    A_ASSERT_LINE(usable > ALLOCRAM_HISTORY_BYTES, ALLOCRAM_LINE_HISTORY_TOO_SMALL);
    usable -= ALLOCRAM_HISTORY_BYTES;
    aligned += ALLOCRAM_HISTORY_BYTES;
    cmnos_rmutex_init(&cmnos_allocram_hist.lock);
  }
  cmnos_allocram_arena* a = &cmnos_allocram_arenas[id];
  a->start = aligned;
  a->remaining = usable;
  a->count = 0;
  switch ((flags >> ALLOCRAM_QUANTUM_SHIFT) & ALLOCRAM_QUANTUM_MASK) {
    case 1: a->quantum = 4; break;
    case 2: a->quantum = 8; break;
    default: a->quantum = 64; break;
  }
  cmnos_rmutex_init(&cmnos_allocram_locks[id]);
  // Last: a non-zero current marks the arena usable and publishes the rest.
  __atomic_store_n(&a->current, aligned, __ATOMIC_RELEASE);
}

namespace {
// The end of every failed allocation: 0 when the caller allows failure,
// otherwise the allocation assert.
void* allocram_fail(uint32_t flags) {
  if (flags & CMNOS_ALLOCRAM_NO_ASSERT) return nullptr;
  cmnos_assert(cmnos_assert_file_, "cmnos_allocram_base", ALLOCRAM_LINE_ALLOC_FAILED);
}

uint32_t clamp32(uint64_t v) { return v > 0xffffffffull ? 0xffffffffu : (uint32_t)v; }

void* allocram_take(uint32_t flags, uint32_t size, uintptr_t caller, uint32_t depth) {
  uint32_t id = flags & CMNOS_ALLOCRAM_ARENA_MASK;
  if (id >= CMNOS_ALLOCRAM_ARENAS) return allocram_fail(flags);
  cmnos_allocram_arena* a = &cmnos_allocram_arenas[id];
  // Checked before the quantum is used or the lock taken: an arena that was
  // never created has neither.
  if (__atomic_load_n(&a->current, __ATOMIC_ACQUIRE) == 0) {
    if (id == CMNOS_ARENA_GENERAL)
      cmnos_assert(cmnos_assert_file_, "cmnos_allocram_base", ALLOCRAM_LINE_GENERAL_MISSING);
    return allocram_fail(flags);
  }
  // Rounded in 64 bits: a size near 2^32 must fail, not wrap to a small block.
  uint64_t s = ((uint64_t)size + a->quantum - 1) / a->quantum * a->quantum;

  cmnos_rmutex_lock(&cmnos_allocram_locks[id]);
  const uint64_t keep = (flags & CMNOS_ALLOCRAM_NO_ASSERT) ? cmnos_allocram_reserve[id] : 0;
  if (s + keep > a->remaining) {
    cmnos_rmutex_unlock(&cmnos_allocram_locks[id]);
    if (id != CMNOS_ARENA_GENERAL && (flags & CMNOS_ALLOCRAM_FALLBACK)) {
      cmnos_allocram_fail.fallback_arena = id;
      cmnos_allocram_fail.fallback_size = clamp32(s);
      cmnos_allocram_fail.fallback_caller = caller;
      uint32_t retry = (flags & ~(CMNOS_ALLOCRAM_ARENA_MASK | CMNOS_ALLOCRAM_FALLBACK)) | CMNOS_ARENA_GENERAL;
      return allocram_take(retry, size, caller, depth < ALLOCRAM_DEPTH_FIELD_MAX ? depth + 1 : depth);
    }
    cmnos_allocram_fail.failed_arena = id;
    cmnos_allocram_fail.failed_size = clamp32(s);
    cmnos_allocram_fail.failed_caller = caller;
    return allocram_fail(flags);
  }
  uint32_t s32 = (uint32_t)s;
  uintptr_t block = a->current;
  a->remaining -= s32;
  // Stored atomically: the never-created check above reads it unlocked.
  __atomic_store_n(&a->current, block + s32, __ATOMIC_RELAXED);
  memset((void*)block, 0, s32);
  // Memory shared with hardware: the zeroes must reach memory.
  if (id == CMNOS_ARENA_SHARED) cmnos_cache_clean(block, s32);
  a->count += 1;
  cmnos_rmutex_unlock(&cmnos_allocram_locks[id]);

  cmnos_allocram_history* h = &cmnos_allocram_hist;
  cmnos_rmutex_lock(&h->lock);
  h->total_count += 1;
  h->total_bytes += s32;
  cmnos_allocram_hist_entry* e = &h->entries[h->index];
  e->block = (uint32_t)block;
  e->packed = (depth << ALLOCRAM_HIST_DEPTH_SHIFT) | (id << ALLOCRAM_HIST_ARENA_SHIFT) | (s32 & ALLOCRAM_HIST_SIZE_MASK);
  e->caller = (uint32_t)caller;
  h->index += 1;
  if (h->index == CMNOS_ALLOCRAM_HISTORY_ENTRIES) h->index = 0;
  cmnos_rmutex_unlock(&h->lock);
  return (void*)block;
}
}  // namespace

__attribute__((noinline)) void* cmnos_allocram_base(uint32_t flags, uint32_t size) {
  uint32_t depth = (flags & CMNOS_ALLOCRAM_DEPTH_MASK) >> CMNOS_ALLOCRAM_DEPTH_SHIFT;
  uintptr_t direct = (uintptr_t)__builtin_extract_return_addr(__builtin_return_address(0));
  if (cmnos_allocram_trace) {
    WLAN_LOG("cmnos_allocram_base: flags 0x%x size %u caller 0x%lx/0x%lx",
             (unsigned)(flags & ~CMNOS_ALLOCRAM_ARENA_MASK), (unsigned)size, (unsigned long)direct,
             (unsigned long)cmnos_return_address(1));
  }
  uintptr_t caller = direct;
  if (depth > ALLOCRAM_DEPTH_VALID_MAX) {
    // Invalid depth: log the innermost callers and record the direct one.
    WLAN_ERR("cmnos_allocram_base: bad depth %u callers 0x%lx 0x%lx 0x%lx",
             (unsigned)depth, (unsigned long)direct, (unsigned long)cmnos_return_address(1),
             (unsigned long)cmnos_return_address(2));
  } else if (depth > 0) {
    caller = cmnos_return_address(depth);
  }
  return allocram_take(flags, size, caller, depth);
}

void cmnos_allocram_set_reserve(uint32_t arena, uint32_t bytes) {
  if (arena >= CMNOS_ALLOCRAM_ARENAS) return;
  cmnos_rmutex_lock(&cmnos_allocram_locks[arena]);
  cmnos_allocram_reserve[arena] = bytes;
  cmnos_rmutex_unlock(&cmnos_allocram_locks[arena]);
}

uint32_t cmnos_allocram_room(uint32_t arena) {
  if (arena >= CMNOS_ALLOCRAM_ARENAS) return 0;
  const cmnos_allocram_arena* a = &cmnos_allocram_arenas[arena];
  if (__atomic_load_n(&a->current, __ATOMIC_ACQUIRE) == 0) return 0;
  cmnos_rmutex_lock(&cmnos_allocram_locks[arena]);
  const uint32_t keep = cmnos_allocram_reserve[arena];
  const uint32_t room = a->remaining > keep ? a->remaining - keep : 0;
  cmnos_rmutex_unlock(&cmnos_allocram_locks[arena]);
  return room;
}

uint32_t cmnos_allocram_get_align_quantum(uint32_t arena) {
  A_ASSERT_LINE(arena < CMNOS_ALLOCRAM_ARENAS, ALLOCRAM_LINE_BAD_ARENA);
  return cmnos_allocram_arenas[arena].quantum;
}

void cmnos_allocram_dump(void) {
  WLAN_MSG(MSG_LEGACY_HIGH, "cmnos_allocram_dump: id start current used remaining count");
  for (uint32_t i = 0; i < CMNOS_ALLOCRAM_ARENAS; ++i) {
    const cmnos_allocram_arena* a = &cmnos_allocram_arenas[i];
    WLAN_LOG("arena %u: start 0x%lx current 0x%lx used %lu remaining %u count %u",
             (unsigned)i, (unsigned long)a->start, (unsigned long)a->current,
             (unsigned long)(a->current - a->start), (unsigned)a->remaining, (unsigned)a->count);
  }
  const cmnos_allocram_history* h = &cmnos_allocram_hist;
  uint32_t bytes = h->index * (uint32_t)sizeof(cmnos_allocram_hist_entry);
  WLAN_LOG("history: entries %u index %u total count %u total bytes %u dump %u",
           (unsigned)CMNOS_ALLOCRAM_HISTORY_ENTRIES, (unsigned)h->index, (unsigned)h->total_count,
           (unsigned)h->total_bytes, (unsigned)bytes);
  const uint8_t* p = (const uint8_t*)h->entries;
  char line[ALLOCRAM_DUMP_LINE_BUF];
  uint32_t used = 0;
  for (uint32_t i = 0; p && i < bytes; ++i) {
    used += (uint32_t)snprintf(line + used, sizeof line - used, " %02X", p[i]);
    if ((i + 1) % ALLOCRAM_DUMP_LINE_BYTES == 0) {
      WLAN_LOG("%s", line);
      used = 0;
    }
  }
  if (used) WLAN_LOG("%s", line);
  WLAN_MSG(MSG_LEGACY_HIGH, "cmnos_allocram_dump: end, allocation trace on");
  cmnos_allocram_trace = 1;
}

const cmnos_allocram_arena* cmnos_allocram_get_arena(uint32_t arena) {
  return arena < CMNOS_ALLOCRAM_ARENAS ? &cmnos_allocram_arenas[arena] : nullptr;
}
const cmnos_allocram_history* cmnos_allocram_get_history(void) { return &cmnos_allocram_hist; }
const cmnos_allocram_failure* cmnos_allocram_get_failure(void) { return &cmnos_allocram_fail; }
uint8_t cmnos_allocram_trace_on(void) { return cmnos_allocram_trace; }

// ---- lock registry ----------------------------------------------------------

void cmnos_rmutex_init(cmnos_rmutex_t* m) {
  // First registration happens during single-threaded start-up.
  if (!cmnos_rmutex_registry_made) {
    cmnos_rmutex_registry_made = 1;
    tovu_mutex_init(&cmnos_rmutex_registry_lock);
  }
  tovu_rmutex_init(&m->os);
  tovu_mutex_lock(&cmnos_rmutex_registry_lock);
  cmnos_rmutex_t* head = cmnos_rmutex_head;
  if (!head) {
    m->next = m;
    m->prev = m;
  } else {
    m->next = head;
    m->prev = head->prev;
    head->prev->next = m;
    head->prev = m;
  }
  cmnos_rmutex_head = m;
  tovu_mutex_unlock(&cmnos_rmutex_registry_lock);
}

void cmnos_rmutex_destroy(cmnos_rmutex_t* m) {
  if (cmnos_rmutex_registry_made) tovu_mutex_lock(&cmnos_rmutex_registry_lock);
  if (m->next) {
    if (m->next == m) {
      if (cmnos_rmutex_head == m) cmnos_rmutex_head = nullptr;
    } else {
      m->prev->next = m->next;
      m->next->prev = m->prev;
      if (cmnos_rmutex_head == m) cmnos_rmutex_head = m->next;
    }
  }
  m->next = nullptr;
  m->prev = nullptr;
  if (cmnos_rmutex_registry_made) tovu_mutex_unlock(&cmnos_rmutex_registry_lock);
  tovu_rmutex_destroy(&m->os);
}


int cmnos_barrier_init(cmnos_barrier_t* b, uint32_t count) {
  int rc = tovu_barrier_init(&b->os, count);
  cmnos_barrier_t* head = cmnos_barrier_head;
  if (!head) {
    b->next = b;
    b->prev = b;
  } else {
    b->next = head;
    b->prev = head->prev;
    head->prev->next = b;
    head->prev = b;
  }
  cmnos_barrier_head = b;
  return rc;
}

void cmnos_barrier_wait(cmnos_barrier_t* b) { tovu_barrier_wait(&b->os); }

void cmnos_rmutex_destroy_all(void) {
  if (!cmnos_rmutex_registry_made) return;
  tovu_mutex_lock(&cmnos_rmutex_registry_lock);
  cmnos_rmutex_t* first = cmnos_rmutex_head;
  cmnos_rmutex_head = nullptr;
  for (cmnos_rmutex_t* m = first; m;) {
    cmnos_rmutex_t* next = m->next;
    m->next = nullptr;
    m->prev = nullptr;
    tovu_rmutex_destroy(&m->os);
    m = next == first ? nullptr : next;
  }
  tovu_mutex_unlock(&cmnos_rmutex_registry_lock);
  tovu_mutex_destroy(&cmnos_rmutex_registry_lock);
  cmnos_rmutex_registry_made = 0;
}

void cmnos_barrier_destroy_all(void) {
  cmnos_barrier_t* first = cmnos_barrier_head;
  cmnos_barrier_head = nullptr;
  for (cmnos_barrier_t* b = first; b;) {
    cmnos_barrier_t* next = b->next;
    b->next = nullptr;
    b->prev = nullptr;
    tovu_barrier_destroy(&b->os);
    b = next == first ? nullptr : next;
  }
}

cmnos_rmutex_t* cmnos_rmutex_list_head(void) { return cmnos_rmutex_head; }
cmnos_barrier_t* cmnos_barrier_list_head(void) { return cmnos_barrier_head; }
