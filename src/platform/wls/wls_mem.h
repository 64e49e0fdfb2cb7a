// The server's working buffers: indication messages and the measurement
// command, and the result record each open job keeps. They come from a fixed
// set of blocks of the largest size (the firmware has no general heap); a
// request that finds none free gets null, which each caller logs and answers
// as an allocation failure.
#pragma once
#include <stdint.h>

enum : uint32_t {
  WLS_MEM_BLOCK_BYTES = 12288,  // the largest: a job's results indication
  WLS_MEM_BLOCKS = 8,
};

// A zeroed block of at least `len` bytes, or null (too long, or none free).
void* wls_mem_alloc(uint32_t len);
// Returns a block; null is ignored.
void wls_mem_free(void* p);
// Free blocks now (tests).
uint32_t wls_mem_free_count(void);
