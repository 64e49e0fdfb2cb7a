// Register access of the WLAN hardware.
//
// Firmware code reaches hardware registers only through these primitives:
// 32-bit reads and writes at an offset into the 8 MiB WLAN register window,
// and 32-bit reads and writes at an absolute platform address (the always-on
// and reset registers of the subsystem, the global clock branches, and the
// platform's fixed mapping of the WLAN register block at HWIO_FIXED_BASE,
// which reaches the same registers as the window).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HWIO_WINDOW_SIZE 0x800000u
// The platform's fixed virtual mapping of the WLAN register block.
#define HWIO_FIXED_BASE ((uintptr_t)0xA9900000u)

uint32_t hwio_read32(uint32_t offset);
void hwio_write32(uint32_t offset, uint32_t value);
uint32_t hwio_abs_read32(uintptr_t addr);
void hwio_abs_write32(uintptr_t addr, uint32_t value);

#ifdef __cplusplus
}
#endif
