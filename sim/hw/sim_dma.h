// Control side of the DMA engine model (hwdma.h): used by tests, never by
// firmware code.
//
// A copy resolves each physical range either to a block of the memory
// stand-in (DMA memory) or, from 0x10_0000_0000 up, to the register
// window's words at that offset (the WLAN internal memories); it is one
// memmove under the bus lock, seen by no register hook.
#pragma once
#include <cstdint>

namespace sim::hw::dma {

constexpr uint64_t kWlanMemPhys = 0x1000000000ull;

// Copies made and bytes moved since the last reset().
uint64_t copies();
uint64_t bytes();
// The next copy fails with `status` (non-zero) without copying.
void fail_next(uint32_t status);
void reset();

}  // namespace sim::hw::dma
