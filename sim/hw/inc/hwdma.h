// The WLAN subsystem's DMA engine.
//
// Firmware code (the platform's DMA copy) moves memory between physical
// addresses with this primitive: DMA memory handed out by the platform and
// the WLAN internal memories inside the register window (physical
// 0x10_0000_0000 plus the window offset).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Copies `len` bytes from physical address `src` to `dst` and returns 0
// once the copy is done; returns non-zero, copying nothing, when no memory
// answers at either range.
uint32_t hwdma_copy(uint64_t dst, uint64_t src, uint32_t len);

#ifdef __cplusplus
}
#endif
