// Small utilities of the factory-test code: an emulated message ring with a
// 16 KB memory window for the legacy test host interface, bit access helpers
// and a pseudo-random bit-sequence generator.
#pragma once
#include <stdint.h>

enum : uint32_t {
  TCMD_RING_INSTANCES = 1,
  TCMD_RING_SLOTS = 100,
  TCMD_RING_SLOT_BYTES = 64,
  TCMD_RING_WINDOW_BASE = 0x10000,
  TCMD_RING_WINDOW_SIZE = 16384,
  TCMD_RING_EXTRA_BUFS = 3,
  TCMD_RING_REG_MAX = 256,
  TCMD_RING_REG_ID_VALUE = 3869939,   // offsets 0-3 read this shifted right by (offset & 3)
  TCMD_RING_REG_WINDOW = 16,
  TCMD_RING_REG_VERSION = 44,
  TCMD_RING_REG_VERSION_VALUE = 0x6003,
  TCMD_RING_REG_SLOTS = 60,
  TCMD_RING_REG_BLOCKED = 0xdeadbeef,
};

enum : int32_t { TCMD_RING_FREE = -1, TCMD_RING_PREPARED = 0 };

struct tcmd_ring_slot {
  uint8_t msg[TCMD_RING_SLOT_BYTES];
  uint32_t in_use;
  tcmd_ring_slot* next;
};

struct tcmd_ring {
  int32_t state;            // TCMD_RING_FREE or TCMD_RING_PREPARED
  uint32_t active;
  uint32_t window_base;
  uint32_t window_size;
  uint8_t* window;          // the 16 KB memory window
  void* bufs[TCMD_RING_EXTRA_BUFS];
  tcmd_ring_slot slots[TCMD_RING_SLOTS];
  // Queue of taken slots, oldest first.
  tcmd_ring_slot* queue_head;
  tcmd_ring_slot** queue_tail;
  uint32_t queued;
};

// Prepares instance 0; -1 for another instance or when it is active already.
int32_t tcmd_ring_prepare(uint32_t instance);
// Empties the queue (queued slots are marked done) and frees the ring.
void tcmd_ring_release(uint32_t instance);
// Takes the first free slot and appends it to the queue; its index, or -1
// when none is free or the ring is not prepared.
int32_t tcmd_ring_slot_take(uint32_t instance);
// Copies into / out of the memory window at window address `addr`: the first
// and the last byte must lie inside [window base, window base + size),
// otherwise -1 and nothing is copied. Returns 0.
int32_t tcmd_ring_window_write(uint32_t instance, uint32_t addr, const void* src, uint32_t len);
int32_t tcmd_ring_window_read(uint32_t instance, uint32_t addr, void* dst, uint32_t len);
// Emulated register read of the ring's host interface.
uint32_t tcmd_ring_reg_read(uint32_t instance, uint32_t offset);
const tcmd_ring* tcmd_ring_get(uint32_t instance);

// Bit n % 8 of byte n / 8.
uint32_t tcmd_bit_get(const uint8_t* bytes, uint32_t n);
void tcmd_bit_set(uint8_t* bytes, uint32_t n, uint32_t value);

// Writes the seed's bytes (order bits, at most 4 bytes, never past `bits`),
// then bits order .. min(2^order, bits) - 1 of a maximal-length sequence:
// order 7: b[i] = b[i-7] ^ b[i-6]; order 9: b[i-5] ^ b[i-9]; order 15:
// b[i-15] ^ b[i-1]; any other order sets those bits to 1.
void tcmd_pn_fill(uint32_t seed, uint32_t order, uint8_t* buffer, uint32_t bits);
