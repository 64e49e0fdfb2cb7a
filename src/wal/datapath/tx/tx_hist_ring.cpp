// Debug history rings of the transmit path (tx_hist_ring.h): set-up and the
// shared event counter.
#include "wal/datapath/tx/tx_hist_ring.h"

#include "os/wlan_data.h"

namespace {
WLAN_BSS uint32_t g_tx_hist_seq;
}  // namespace

uint32_t tx_hist_ring_init(tx_hist_ring* ring, void* mem, uint32_t size, uint32_t rec_bytes) {
  if (!ring) return 1;
  *ring = {};
  const bool pow2 = size != 0 && (size & (size - 1)) == 0;
  if (!mem || !pow2 || size > 0xffff || rec_bytes == 0 || rec_bytes > 0xffff) return 1;
  memset(mem, 0, (size_t)size * rec_bytes);
  ring->recs = static_cast<uint8_t*>(mem);
  ring->size = (uint16_t)size;
  ring->rec_bytes = (uint16_t)rec_bytes;
  return 0;
}

uint32_t tx_hist_next_seq(void) { return __atomic_add_fetch(&g_tx_hist_seq, 1u, __ATOMIC_RELAXED); }
