// The platform's DMA copy, registered in the platform's operation record
// (os/cmnos_plat_if.h: plat_dma_copy).
#pragma once
#include <stdint.h>

// Copies `len` bytes (a non-zero multiple of 4) from physical address `src`
// to `dst` in mode 2 (done when the call returns) and records the result
// in the plat_dma_done at `ctx` when given. Returns PLAT_DMA_OK, or
// PLAT_DMA_ERR_ARG for another mode or length, PLAT_DMA_ERR_ADDR when the
// engine finds no memory at a range.
uint32_t plat_dma_copy_engine(uint64_t dst, uint64_t src, uint32_t len, uint32_t mode, void* ctx);
