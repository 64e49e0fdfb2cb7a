// Small helpers of the OS layer (see cmnos_misc.h).
#include "os/cmnos_misc.h"

#include <unwind.h>

#include "os/cmnos_plat_if.h"
#include "tovu.h"

uint32_t bitmap64_lowest_set(uint32_t low, uint32_t high) {
  if (low) return (uint32_t)__builtin_ctz(low);
  if (high) return 32u + (uint32_t)__builtin_ctz(high);
  return 64;
}

// Walks the runs of ones from bit 0 upward; inside the run that holds the
// n-th set bit the answer is the bit just past it.
uint32_t bitmap64_find_nth_set(uint32_t low, uint32_t high, uint32_t n) {
  uint64_t v = ((uint64_t)high << 32) | low;
  uint32_t pos = 0;
  uint32_t seen = 0;
  if (n == 0) return 0;
  while (v != 0) {
    uint32_t zeros = (uint32_t)__builtin_ctzll(v);
    v >>= zeros;
    pos += zeros;
    uint32_t ones = (v == ~0ull) ? 64u : (uint32_t)__builtin_ctzll(~v);
    if (seen + ones >= n) return pos + (n - seen);
    seen += ones;
    pos += ones;
    v = (ones >= 64) ? 0 : (v >> ones);
  }
  return 0;
}

void cmnos_mem_barrier(void) {
  tovu_rmutex_t* m = cmnos_plat_mutex();
  if (m) tovu_rmutex_lock(m);
  tovu_mem_fence();
  if (m) tovu_rmutex_unlock(m);
}

void cmnos_cache_clean(uintptr_t addr, uint32_t len) {
  if (len != 0) {
    uintptr_t first = addr & ~(uintptr_t)(CMNOS_CACHE_LINE_BYTES - 1);
    uintptr_t last = (addr + (len - 1)) & ~(uintptr_t)(CMNOS_CACHE_LINE_BYTES - 1);
    for (uintptr_t line = first;; line += CMNOS_CACHE_LINE_BYTES) {
      tovu_mem_dcache_clean(line, CMNOS_CACHE_LINE_BYTES);
      if (line == last) break;
    }
  }
  cmnos_mem_barrier();
}

namespace {
inline volatile uint32_t* word_of(uintptr_t a) { return (volatile uint32_t*)(a & ~(uintptr_t)3); }
inline uint32_t shift_of(uintptr_t a) { return (uint32_t)(a & 3) * 8u; }
}  // namespace

void* cmnos_copy_bytes_word_access(void* dst, const void* src, uint32_t count) {
  uintptr_t d = (uintptr_t)dst;
  uintptr_t s = (uintptr_t)src;
  for (uint32_t i = 0; i < count; ++i, ++d, ++s) {
    uint32_t byte = (*word_of(s) >> shift_of(s)) & 0xffu;
    volatile uint32_t* w = word_of(d);
    uint32_t v = *w;
    v = (v & ~(0xffu << shift_of(d))) | (byte << shift_of(d));
    *w = v;
  }
  return dst;
}

void* cmnos_zero_bytes_word_access(void* dst, uint32_t count) {
  uintptr_t d = (uintptr_t)dst;
  for (uint32_t i = 0; i < count; ++i, ++d) {
    volatile uint32_t* w = word_of(d);
    *w = *w & ~(0xffu << shift_of(d));
  }
  return dst;
}

// The unwinder reports this function first, then the function that called
// it, then that one's caller: the return address `depth` frames above our
// caller is the instruction pointer of frame depth + 2.
namespace {
struct unwind_walk {
  uint32_t want;
  uint32_t at;
  uintptr_t ip;
};
_Unwind_Reason_Code unwind_step(struct _Unwind_Context* ctx, void* arg) {
  unwind_walk* w = (unwind_walk*)arg;
  if (w->at == w->want) {
    w->ip = (uintptr_t)_Unwind_GetIP(ctx);
    return _URC_END_OF_STACK;
  }
  ++w->at;
  return _URC_NO_REASON;
}
}  // namespace

__attribute__((noinline)) uintptr_t cmnos_return_address(uint32_t depth) {
  unwind_walk w = {depth + 2, 0, 0};
  _Unwind_Backtrace(unwind_step, &w);
  return w.ip;
}
