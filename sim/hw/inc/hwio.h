// Register access of the WLAN hardware.
//
// Firmware code reaches hardware registers only through these primitives:
// 32-bit reads and writes at an offset into the 8 MiB WLAN register window,
// and 32-bit reads and writes at an absolute platform address (the always-on
// and reset registers of the subsystem, the global clock branches, and the
// platform's fixed mapping of the WLAN register block at HWIO_FIXED_BASE,
// which reaches the same registers as the window).
//
// In this build the window is the register bus of the hardware stand-in. A
// page of it that no device model watches is plain memory, read and written
// here in line, as a mapped register block is on the device; an access to
// any other page (or with the bus's access log on) goes to the bus.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HWIO_WINDOW_SIZE 0x800000u
// The platform's fixed virtual mapping of the WLAN register block.
#define HWIO_FIXED_BASE ((uintptr_t)0xA9900000u)

#define HWIO_PAGE_SHIFT 12
// Per 4 KiB page of the window: bit 0 set while its reads are plain loads,
// bit 1 while its writes are plain stores (kept by the bus).
#define HWIO_PAGE_PLAIN_READ 0x1u
#define HWIO_PAGE_PLAIN_WRITE 0x2u
extern uint8_t hwio_page_plain[HWIO_WINDOW_SIZE >> HWIO_PAGE_SHIFT];
// The window's words.
extern uint32_t hwio_window_words[HWIO_WINDOW_SIZE / 4];

// The bus's side of an access: a watched page, the log, or an offset outside
// the window (refused: reads give 0, writes are dropped).
uint32_t hwio_bus_read32(uint32_t offset);
void hwio_bus_write32(uint32_t offset, uint32_t value);

static inline uint32_t hwio_read32(uint32_t offset) {
  if (__builtin_expect(offset < HWIO_WINDOW_SIZE && (__atomic_load_n(&hwio_page_plain[offset >> HWIO_PAGE_SHIFT],
                                                                     __ATOMIC_RELAXED) & HWIO_PAGE_PLAIN_READ),
                       1))
    // A register read orders the memory reads after it, as a device's read
    // does: the descriptors a model wrote before it moved an index are seen
    // (acquire, a plain load on this machine).
    return __atomic_load_n(&hwio_window_words[offset >> 2], __ATOMIC_ACQUIRE);
  return hwio_bus_read32(offset);
}

static inline void hwio_write32(uint32_t offset, uint32_t value) {
  if (__builtin_expect(offset < HWIO_WINDOW_SIZE && (__atomic_load_n(&hwio_page_plain[offset >> HWIO_PAGE_SHIFT],
                                                                     __ATOMIC_RELAXED) & HWIO_PAGE_PLAIN_WRITE),
                       1)) {
    // A register write publishes the memory written before it (release).
    __atomic_store_n(&hwio_window_words[offset >> 2], value, __ATOMIC_RELEASE);
    return;
  }
  hwio_bus_write32(offset, value);
}
uint32_t hwio_abs_read32(uintptr_t addr);
void hwio_abs_write32(uintptr_t addr, uint32_t value);

#ifdef __cplusplus
}
#endif
