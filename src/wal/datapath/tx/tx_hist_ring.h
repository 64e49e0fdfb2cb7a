// Debug history rings of the transmit path: fixed-size records in a
// power-of-two ring that the owner provides, written without a lock and
// never read back at run time (a crash dump or a debugger reads them).
// Each writer takes its slot with one atomic step of the ring's counter, so
// writers on different threads never share a slot until the ring has
// wrapped under them. Records start with the SoC's history event counter
// (tx_hist_next_seq), which the receive history counts too, so records of
// all the rings are ordered.
#pragma once
#include <stdint.h>
#include <string.h>

struct tx_hist_ring {
  uint8_t* recs;       // size × rec_bytes; null: the ring records nothing
  uint32_t next;       // records written; the slot is next & (size - 1)
  uint16_t size;       // a power of two
  uint16_t rec_bytes;
};

// Sets `ring` up over `mem` (`size` records of `rec_bytes`, zeroed). A size
// that is not a power of two, a zero record size or a null buffer leaves
// the ring without records: 1; else 0.
uint32_t tx_hist_ring_init(tx_hist_ring* ring, void* mem, uint32_t size, uint32_t rec_bytes);

// The next value of the SoC's history event counter (0 without a SoC).
uint32_t tx_hist_next_seq(void);

// An address as the history records and the debug log keep it: its low 32
// bits.
inline uint32_t tx_hist_addr_word(const void* p) { return (uint32_t)(uintptr_t)p; }

// Copies `bytes` of `rec` (at most the record size; the rest of the slot is
// zeroed) into the ring's next slot. Nothing without a ring or its buffer.
inline void tx_hist_ring_put(tx_hist_ring* ring, const void* rec, uint32_t bytes) {
  if (!ring || !ring->recs) return;
  const uint32_t n = __atomic_fetch_add(&ring->next, 1u, __ATOMIC_RELAXED);
  uint8_t* slot = ring->recs + (size_t)(n & (ring->size - 1u)) * ring->rec_bytes;
  const uint32_t len = bytes < ring->rec_bytes ? bytes : ring->rec_bytes;
  memcpy(slot, rec, len);
  if (len < ring->rec_bytes) memset(slot + len, 0, ring->rec_bytes - len);
}

// The record written `back` records ago (0: the last); null when the ring
// has none that old.
inline const uint8_t* tx_hist_ring_recent(const tx_hist_ring* ring, uint32_t back) {
  if (!ring || !ring->recs) return nullptr;
  const uint32_t n = __atomic_load_n(&ring->next, __ATOMIC_RELAXED);
  if (back >= n || back >= ring->size) return nullptr;
  return ring->recs + (size_t)((n - 1u - back) & (ring->size - 1u)) * ring->rec_bytes;
}
