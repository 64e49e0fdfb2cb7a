// Small helpers of the OS layer: bit searches over 64-bit masks, the memory
// barrier, data-cache clean, byte copies and clears for memory that accepts
// only aligned 32-bit accesses, and the return-address lookup that asserts and
// the allocation history use to name their callers.
#pragma once
#include <stddef.h>
#include <stdint.h>

#define CMNOS_CACHE_LINE_BYTES 32u

// Index (0..63) of the lowest set bit of (high << 32 | low); 64 when both are 0.
uint32_t bitmap64_lowest_set(uint32_t low, uint32_t high);
// Position just past the n-th set bit of (high << 32 | low), counting from
// bit 0 upward (0b1011, n = 3 gives 4); 0 when fewer than n bits are set
// (and for n = 0).
uint32_t bitmap64_find_nth_set(uint32_t low, uint32_t high, uint32_t n);

// Takes and releases the platform's recursive mutex around a full fence
// (a fence alone when the platform gives no mutex).
void cmnos_mem_barrier(void);
// Cleans the 32-byte data-cache lines covering [addr, addr + len), then
// runs cmnos_mem_barrier. A length of 0 cleans nothing but still fences.
void cmnos_cache_clean(uintptr_t addr, uint32_t len);

// Byte copy / clear through aligned 32-bit read-modify-write accesses only.
// Returns dst; a count of 0 touches nothing.
void* cmnos_copy_bytes_word_access(void* dst, const void* src, uint32_t count);
void* cmnos_zero_bytes_word_access(void* dst, uint32_t count);

// Return address `depth` frames above the function that calls this one:
// depth 0 is that function's own return address (its caller's code), 1 the
// return address of its caller, and so on. 0 when the stack is not that deep.
uintptr_t cmnos_return_address(uint32_t depth);

