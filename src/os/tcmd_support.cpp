// Factory-test utilities: emulated ring, bit helpers, PN sequences.
//
// Window addresses come from the test host: every copy checks its first and
// last byte against the window with overflow-safe arithmetic before it
// touches the window memory.
#include "os/tcmd_support.h"

#include <string.h>

#include "os/wlan_data.h"

namespace {

WLAN_BSS tcmd_ring tcmd_rings[TCMD_RING_INSTANCES];
WLAN_BSS uint8_t tcmd_ring_window_mem[TCMD_RING_WINDOW_SIZE];

// Order-7 taps: bit i-7 xor bit i-6 (x^7 + x^6 + 1, period 127).
constexpr uint32_t PN7_TAP = 6;
constexpr uint32_t PN9_TAP = 5;
constexpr uint32_t PN15_TAP = 1;
constexpr uint32_t PN_SEED_MAX_BYTES = 4;
constexpr uint32_t PN_MAX_ORDER_LEN = 31;  // 2^order beyond this exceeds any bit count

tcmd_ring* ring_of(uint32_t instance) {
  if (instance >= TCMD_RING_INSTANCES) return nullptr;
  return &tcmd_rings[instance];
}

tcmd_ring* prepared_ring(uint32_t instance) {
  tcmd_ring* r = ring_of(instance);
  return r && r->active && r->state == TCMD_RING_PREPARED ? r : nullptr;
}

// The window offset of [addr, addr + len), or -1 when a byte lies outside.
int64_t window_offset(const tcmd_ring* r, uint32_t addr, uint32_t len) {
  if (len == 0 || addr < r->window_base) return -1;
  const uint32_t off = addr - r->window_base;
  if (off >= r->window_size || len > r->window_size - off) return -1;
  return off;
}

}  // namespace

int32_t tcmd_ring_prepare(uint32_t instance) {
  tcmd_ring* r = ring_of(instance);
  if (!r || r->active) return -1;
  memset(r, 0, sizeof *r);
  r->state = TCMD_RING_PREPARED;
  r->active = 1;
  r->window_base = TCMD_RING_WINDOW_BASE;
  r->window_size = TCMD_RING_WINDOW_SIZE;
  r->window = tcmd_ring_window_mem;
  memset(r->window, 0, TCMD_RING_WINDOW_SIZE);
  r->queue_head = nullptr;
  r->queue_tail = &r->queue_head;
  return 0;
}

void tcmd_ring_release(uint32_t instance) {
  tcmd_ring* r = ring_of(instance);
  if (!r || !r->active) return;
  for (tcmd_ring_slot* s = r->queue_head; s;) {
    tcmd_ring_slot* next = s->next;
    s->in_use = 0;  // done
    s->next = nullptr;
    s = next;
  }
  r->queue_head = nullptr;
  r->queue_tail = &r->queue_head;
  r->queued = 0;
  for (auto& b : r->bufs) b = nullptr;
  r->active = 0;
  r->state = TCMD_RING_FREE;
}

int32_t tcmd_ring_slot_take(uint32_t instance) {
  tcmd_ring* r = prepared_ring(instance);
  if (!r) return -1;
  for (uint32_t i = 0; i < TCMD_RING_SLOTS; ++i) {
    tcmd_ring_slot* s = &r->slots[i];
    if (s->in_use) continue;
    s->in_use = 1;
    s->next = nullptr;
    *r->queue_tail = s;
    r->queue_tail = &s->next;
    r->queued += 1;
    return (int32_t)i;
  }
  return -1;
}

int32_t tcmd_ring_window_write(uint32_t instance, uint32_t addr, const void* src, uint32_t len) {
  tcmd_ring* r = prepared_ring(instance);
  if (!r || !src) return -1;
  const int64_t off = window_offset(r, addr, len);
  if (off < 0) return -1;
  memcpy(r->window + off, src, len);
  return 0;
}

int32_t tcmd_ring_window_read(uint32_t instance, uint32_t addr, void* dst, uint32_t len) {
  tcmd_ring* r = prepared_ring(instance);
  if (!r || !dst) return -1;
  const int64_t off = window_offset(r, addr, len);
  if (off < 0) return -1;
  memcpy(dst, r->window + off, len);
  return 0;
}

uint32_t tcmd_ring_reg_read(uint32_t instance, uint32_t offset) {
  const tcmd_ring* r = prepared_ring(instance);
  if (!r) return 0;
  if (offset > TCMD_RING_REG_MAX) return TCMD_RING_REG_BLOCKED;
  if (offset < 4) return TCMD_RING_REG_ID_VALUE >> (offset & 3);
  switch (offset) {
    case TCMD_RING_REG_WINDOW:
      return r->window_base;
    case TCMD_RING_REG_VERSION:
      return TCMD_RING_REG_VERSION_VALUE;
    case TCMD_RING_REG_SLOTS:
      return r->queued;
    default:
      return 0;
  }
}

const tcmd_ring* tcmd_ring_get(uint32_t instance) { return ring_of(instance); }

uint32_t tcmd_bit_get(const uint8_t* bytes, uint32_t n) { return (bytes[n / 8] >> (n % 8)) & 1u; }

void tcmd_bit_set(uint8_t* bytes, uint32_t n, uint32_t value) {
  const uint8_t m = (uint8_t)(1u << (n % 8));
  if (value)
    bytes[n / 8] |= m;
  else
    bytes[n / 8] &= (uint8_t)~m;
}

void tcmd_pn_fill(uint32_t seed, uint32_t order, uint8_t* buffer, uint32_t bits) {
  if (!buffer || bits == 0) return;
  uint32_t seed_bytes = (order + 7) / 8;
  if (seed_bytes > PN_SEED_MAX_BYTES) seed_bytes = PN_SEED_MAX_BYTES;
  if (seed_bytes > (bits + 7) / 8) seed_bytes = (bits + 7) / 8;
  for (uint32_t i = 0; i < seed_bytes; ++i) buffer[i] = (uint8_t)(seed >> (8 * i));
  const uint64_t period_end = order > PN_MAX_ORDER_LEN ? bits : (uint64_t)1 << order;
  const uint32_t end = period_end < bits ? (uint32_t)period_end : bits;
  for (uint32_t i = order; i < end; ++i) {
    uint32_t b;
    switch (order) {
      case 7:
        b = tcmd_bit_get(buffer, i - 7) ^ tcmd_bit_get(buffer, i - PN7_TAP);
        break;
      case 9:
        b = tcmd_bit_get(buffer, i - PN9_TAP) ^ tcmd_bit_get(buffer, i - 9);
        break;
      case 15:
        b = tcmd_bit_get(buffer, i - 15) ^ tcmd_bit_get(buffer, i - PN15_TAP);
        break;
      default:
        b = 1;
        break;
    }
    tcmd_bit_set(buffer, i, b);
  }
}
