// Debug history rings of the transmit path (tx_hist_ring.h): set-up and the
// shared event counter.
#include "wal/datapath/tx/tx_hist_ring.h"

#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_soc_dev.h"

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

// The value after the step: 0 only once the counter wraps (the records'
// readers take 0 as "before any record").
uint32_t tx_hist_next_seq(void) {
  return g_wal_soc ? __atomic_add_fetch(&g_wal_soc->hist_seq, 1u, __ATOMIC_RELAXED) : 0;
}
