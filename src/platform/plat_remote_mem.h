// Remote host memory: the remote-region exchange (requests 0x2D and 0x2E,
// indication 0x2B) and the memory-request exchange (indication 0x35, request
// 0x36, indication 0x37).
#pragma once
#include <stdint.h>

#include "dalsys_mem.h"
#include "platform/wlfw/wlfw_svc_idl.h"
#include "xri.h"

enum : uint32_t {
  PLAT_MSA_AREA_SECURE = 0,   // the secure part (64 KiB at the start)
  PLAT_MSA_AREA_GENERAL = 1,  // the general part
  PLAT_MSA_AREA_TOP = 2,      // the top part (0x68000 bytes)
  PLAT_MSA_AREAS = 3,
  PLAT_MSA_SECURE_SIZE = 0x10000,
  PLAT_MSA_TOP_SIZE = 0x68000,
  // The smallest usable region: the secure part and the top part.
  PLAT_MSA_MIN_REGION = PLAT_MSA_SECURE_SIZE + PLAT_MSA_TOP_SIZE,
  PLAT_MSA_CRASH_DATA_BELOW_END = 0x80000,
  PLAT_MEM_REQ_SEG_SIZE = 0x100000,
  PLAT_HOST_MEM_REGION_CALDB = 7,
};

struct plat_msa_area {
  uint64_t phys;
  uintptr_t virt;
  uint32_t size;
};

struct plat_remote_mem {
  plat_msa_area area[PLAT_MSA_AREAS];
  uintptr_t crash_data;                  // 512 KiB below the end of the general part (0: none)
  DALSYSMemHandle handle[PLAT_MSA_AREAS];
};
extern plat_remote_mem g_plat_remote_mem;

// Request handlers (each sends its response).
void platform_proc_msa_info_req(xri_req_handle req_handle, const wlfw_msa_info_req_msg* req, uint32_t len);
void platform_proc_msa_ready_req(xri_req_handle req_handle);
void platform_proc_remote_ddr_mem_req(xri_req_handle req_handle, const wlfw_respond_mem_req_msg* req, uint32_t len);
// Sends the memory-request indication (one 1 MiB segment) when its state check passes.
void platform_send_request_mem_ind(void);
// A memory region shared with the host (the platform operation
// host_mem_region): region 7 is the memory-request segment once it is
// mapped; null (size 0) for any other region or before.
void* platform_get_host_mem_region_impl(uint32_t region, uint32_t* size);
