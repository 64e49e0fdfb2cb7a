/*
 * Hands out fixed-size blocks from one static array, with a used flag per block as the only
 * bookkeeping. Allocation claims the lowest-numbered free block, and freeing works the index back
 * out of the pointer and clears its flag. The flags are read and written only while a spin object
 * is alive, since its constructor takes the pool's lock and its destructor releases it.
 */
#include "platform/wls/wls_mem.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "platform/wls/wls_idl.h"
#include "tovu.h"

CMNOS_ASSERT_FILE("wls_mem");

static_assert(sizeof(wls_results_ind_msg) <= WLS_MEM_BLOCK_BYTES, "results indication fits a block");
static_assert(sizeof(wls_report_ind_msg) <= WLS_MEM_BLOCK_BYTES, "report indication fits a block");
static_assert(sizeof(wls_data_ind_msg) <= WLS_MEM_BLOCK_BYTES, "data indication fits a block");

namespace {
struct wls_mem_pool {
  alignas(8) uint8_t block[WLS_MEM_BLOCKS][WLS_MEM_BLOCK_BYTES];
  uint8_t used[WLS_MEM_BLOCKS];
  // The service threads, the job timer and the message service's callbacks
  // all allocate; all zero is a free lock, so the pool needs no set-up.
  tovu_rmutex_t lock;
};
WLAN_BSS wls_mem_pool g_wls_mem;

struct spin {
  spin() { tovu_rmutex_lock(&g_wls_mem.lock); }
  ~spin() { tovu_rmutex_unlock(&g_wls_mem.lock); }
};
}  // namespace

void* wls_mem_alloc(uint32_t len) {
  if (len > WLS_MEM_BLOCK_BYTES) return nullptr;
  uint8_t* p = nullptr;
  {
    spin g;
    for (uint32_t i = 0; i < WLS_MEM_BLOCKS && !p; ++i)
      if (!g_wls_mem.used[i]) {
        g_wls_mem.used[i] = 1;
        p = g_wls_mem.block[i];
      }
  }
  // Clearing can run after the lock is dropped because the block is already marked used. It covers
  // the first len bytes only.
  if (p) memset(p, 0, len);
  return p;
}

void wls_mem_free(void* p) {
  if (!p) return;
  const uintptr_t off = (uintptr_t)p - (uintptr_t)g_wls_mem.block[0];
  // With 12288-byte blocks, offset 24576 gives index 2. A pointer into the middle of a block
  // leaves a remainder and asserts, as does one outside the array.
  const uint32_t i = (uint32_t)(off / WLS_MEM_BLOCK_BYTES);
  if ((uintptr_t)p < (uintptr_t)g_wls_mem.block[0] || i >= WLS_MEM_BLOCKS || off % WLS_MEM_BLOCK_BYTES)
    cmnos_assert("wls_mem", "wls_mem_free", __LINE__);
  spin g;
  g_wls_mem.used[i] = 0;
}

uint32_t wls_mem_free_count(void) {
  spin g;
  uint32_t n = 0;
  for (uint8_t u : g_wls_mem.used) n += !u;
  return n;
}
