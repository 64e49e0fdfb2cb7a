// Memory regions of the device-access layer: physical memory mapped for the
// caller, with its addresses read back through DALSYS_MemInfo.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  DALSYS_MEM_PROPS_UNCACHED = 0x1,
  DALSYS_MEM_PROPS_CACHED_WB = 0x2,
  DALSYS_MEM_PROPS_PHYS_CONT = 0x10,
  DALSYS_MEM_ADDR_NOT_SPECIFIED = 0,
};

typedef struct DALSYSMemObj* DALSYSMemHandle;

typedef struct {
  uintptr_t VirtualAddr;
  uint64_t PhysicalAddr;
  uint32_t dwLen;
  uint32_t dwMappedLen;
  uint32_t dwProps;
} DALSYSMemInfo;

// Maps `size` bytes of physical memory at `paddr` (the virtual address is
// chosen here when `vaddr` is DALSYS_MEM_ADDR_NOT_SPECIFIED). Returns
// DAL_SUCCESS (0) and the handle, or DAL_ERROR (-1), also for more than
// the platform maps at once (16 MiB in this stand-in).
int DALSYS_MemRegionAlloc(uint32_t props, uintptr_t vaddr, uint64_t paddr, uint32_t size, DALSYSMemHandle* handle,
                          void* obj);
int DALSYS_MemInfo(DALSYSMemHandle handle, DALSYSMemInfo* info);

#ifdef __cplusplus
}
#endif
