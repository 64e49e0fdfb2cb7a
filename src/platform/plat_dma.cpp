// The platform's DMA copy (see plat_dma.h): the WLAN subsystem's DMA engine
// behind the operation record, with its arguments checked first.
#include "platform/plat_dma.h"

#include "hwdma.h"
#include "os/cmnos_plat_if.h"
#include "platform/plat_log.h"

uint32_t plat_dma_copy_engine(uint64_t dst, uint64_t src, uint32_t len, uint32_t mode, void* ctx) {
  uint32_t r = PLAT_DMA_OK;
  if (mode != PLAT_DMA_MODE_WAIT || len == 0 || (len & 3)) {
    PLAT_ERR("plat_dma_copy: mode %u length %u refused", mode, len);
    r = PLAT_DMA_ERR_ARG;
  } else if (hwdma_copy(dst, src, len) != 0) {
    PLAT_ERR("plat_dma_copy: no memory at 0x%llx or 0x%llx (%u bytes)", (unsigned long long)dst,
             (unsigned long long)src, len);
    r = PLAT_DMA_ERR_ADDR;
  }
  if (ctx) {
    auto* done = static_cast<plat_dma_done*>(ctx);
    done->status = r;
    done->done = 1;
  }
  return r;
}
