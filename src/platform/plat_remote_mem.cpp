// Remote host memory.
//
// The firmware works partly in host memory handed over during bring-up, in
// one of two ways. In the remote-region exchange the host names one region
// (0x2D), the firmware answers how it splits it (a secure 64 KiB part and a
// general part), maps it when the host says it is ready (0x2E), records its
// three areas (secure, general, the top 0x68000 bytes) in the memory-region
// table and announces it (0x2B). In the memory-request exchange the firmware
// asks for one 1 MiB segment (0x35), the host answers with its address
// (0x36) and the firmware announces that its memory is ready (0x37).
#include "platform/plat_remote_mem.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "platform/plat_ctxt.h"
#include "platform/plat_log.h"
#include "platform/plat_minidump.h"
#include "platform/wlfw/wlfw_svc.h"
#include "tovu_mem.h"

CMNOS_ASSERT_FILE("plat_remote_mem");

// The lines the assert reasons report, named by the check.
enum : uint32_t {
  LINE_PRAM_PROTECT = 178,   // the PRAM segment could not be made read-write
  LINE_HCRAM_PROTECT = 197,  // the HCRAM segment could not be made read-write
  LINE_MEM_RESP_SEND = 987,  // the memory response did not reach the host
};

WLAN_PERSIST plat_remote_mem g_plat_remote_mem;
WLAN_BSS wlfw_request_mem_ind_msg plat_request_mem_ind;

namespace {
constexpr uint32_t PLAT_MSA_ATTR_SECURE = DALSYS_MEM_PROPS_UNCACHED | DALSYS_MEM_PROPS_PHYS_CONT;
constexpr uint32_t PLAT_MSA_ATTR_GENERAL = DALSYS_MEM_PROPS_CACHED_WB | DALSYS_MEM_PROPS_PHYS_CONT;
constexpr uint8_t PLAT_MSA_REGION_FLAGS_RW = 3;
constexpr uint8_t PLAT_MSA_REGION_FLAGS_GENERAL = 1;

bool wraps(uint64_t addr, uint64_t size) { return addr + size < addr; }

// Maps one area through the memory-region service; false when the platform refuses.
bool map_area_dalsys(uint32_t i, uint32_t attr) {
  plat_msa_area& a = g_plat_remote_mem.area[i];
  DALSYSMemInfo info = {};
  if (DALSYS_MemRegionAlloc(attr, DALSYS_MEM_ADDR_NOT_SPECIFIED, a.phys, a.size, &g_plat_remote_mem.handle[i],
                            nullptr) != 0 ||
      DALSYS_MemInfo(g_plat_remote_mem.handle[i], &info) != 0)
    return false;
  a.virt = info.VirtualAddr;
  return true;
}
}  // namespace

void platform_proc_msa_info_req(xri_req_handle req_handle, const wlfw_msa_info_req_msg* req, uint32_t len) {
  uint8_t next;
  if (!wlfw_state_allows(WLFW_MSA_INFO_REQ, 0, &next)) {
    PLAT_ERR("msa info: not allowed in state %u", g_plat_ctxt.svc_state);
    wlfw_send_error(req_handle, WLFW_MSA_INFO_REQ, WLFW_ERR_INVALID_STATE);
    return;
  }
  if (!req || !len) {
    wlfw_send_error(req_handle, WLFW_MSA_INFO_REQ, WLFW_ERR_INVALID_ARG);
    return;
  }
  uint64_t addr = req->msa_addr;
  uint32_t size = req->size;
  // The layout needs the secure part and the top part at least; a region
  // whose end wraps cannot be mapped.
  if (addr == 0 || size < PLAT_MSA_MIN_REGION || wraps(addr, size)) {
    PLAT_ERR("msa info: region 0x%x%08x size 0x%x refused", (uint32_t)(addr >> 32), (uint32_t)addr, size);
    wlfw_send_error(req_handle, WLFW_MSA_INFO_REQ, WLFW_ERR_REGION_TOO_SMALL);
    return;
  }
  wlfw_msa_info_resp_msg resp = {};
  resp.mem_region_info_len = 2;
  resp.mem_region_info[0] = {addr, PLAT_MSA_SECURE_SIZE, 1};
  resp.mem_region_info[1] = {addr + PLAT_MSA_SECURE_SIZE, size - PLAT_MSA_SECURE_SIZE, 0};
  PLAT_LOG("msa info: part 0 addr 0x%x%08x size 0x%x secure", (uint32_t)(addr >> 32), (uint32_t)addr,
           PLAT_MSA_SECURE_SIZE);
  PLAT_LOG("msa info: part 1 addr 0x%x%08x size 0x%x", (uint32_t)((addr + PLAT_MSA_SECURE_SIZE) >> 32),
           (uint32_t)(addr + PLAT_MSA_SECURE_SIZE), size - PLAT_MSA_SECURE_SIZE);
  plat_msa_area* a = g_plat_remote_mem.area;
  a[PLAT_MSA_AREA_SECURE] = {addr, 0, PLAT_MSA_SECURE_SIZE};
  a[PLAT_MSA_AREA_GENERAL] = {addr + PLAT_MSA_SECURE_SIZE, 0, size - PLAT_MSA_SECURE_SIZE - PLAT_MSA_TOP_SIZE};
  a[PLAT_MSA_AREA_TOP] = {addr + size - PLAT_MSA_TOP_SIZE, 0, PLAT_MSA_TOP_SIZE};
  wlfw_state_commit(WLFW_MSA_INFO_REQ, next);
  xri_csi_send_resp(req_handle, WLFW_MSA_INFO_REQ, &resp, sizeof(resp));
}

void platform_proc_msa_ready_req(xri_req_handle req_handle) {
  uint8_t next;
  if (!wlfw_state_allows(WLFW_MSA_READY_REQ, 0, &next)) {
    PLAT_ERR("msa ready: not allowed in state %u", g_plat_ctxt.svc_state);
    wlfw_send_error(req_handle, WLFW_MSA_READY_REQ, WLFW_ERR_INVALID_STATE);
    return;
  }
  // The region's size is the host's: a region the platform cannot map is
  // refused (the state stays 1, so the host may name another region).
  plat_msa_area* a = g_plat_remote_mem.area;
  if (plat_mem_mmap_by_name && plat_mem_mprotect) {
    size_t total = (size_t)a[0].size + a[1].size + a[2].size;
    void* v = plat_mem_mmap_by_name("WLAN_MSA_REGION", nullptr, total, TOVU_PROT_RW, TOVU_MEM_CACHE_WB);
    if (v == TOVU_MEM_MAP_FAILED) {
      PLAT_ERR("msa ready: region of 0x%x bytes not mapped", (uint32_t)total);
      wlfw_send_error(req_handle, WLFW_MSA_READY_REQ, WLFW_ERR_INVALID_ARG);
      return;
    }
    PLAT_LOG("MSA region : vaddr = 0x%x ", (uint32_t)(uintptr_t)v);
    a[0].virt = (uintptr_t)v;
    a[1].virt = a[0].virt + a[0].size;
    a[2].virt = a[1].virt + a[1].size;
    int st = plat_mem_mprotect(reinterpret_cast<void*>(a[0].virt), a[0].size, TOVU_PROT_RW);
    PLAT_LOG("PRAM mem protect status = 0x%x ", st);
    if (st != 0) cmnos_assert(cmnos_assert_file_, "platform_proc_msa_ready_req", LINE_PRAM_PROTECT);
    st = plat_mem_mprotect(reinterpret_cast<void*>(a[2].virt), a[2].size, TOVU_PROT_RW);
    PLAT_LOG("HCRAM mem protect status = 0x%x ", st);
    if (st != 0) cmnos_assert(cmnos_assert_file_, "platform_proc_msa_ready_req", LINE_HCRAM_PROTECT);
  } else if (!map_area_dalsys(PLAT_MSA_AREA_SECURE, PLAT_MSA_ATTR_SECURE) ||
             !map_area_dalsys(PLAT_MSA_AREA_GENERAL, PLAT_MSA_ATTR_GENERAL) ||
             !map_area_dalsys(PLAT_MSA_AREA_TOP, PLAT_MSA_ATTR_SECURE)) {
    PLAT_ERR("msa ready: areas not mapped");
    wlfw_send_error(req_handle, WLFW_MSA_READY_REQ, WLFW_ERR_INVALID_ARG);
    return;
  }
  wlfw_state_commit(WLFW_MSA_READY_REQ, next);
  // Crash data goes into the top 512 KiB of the general part; a general part
  // smaller than that has no room for it.
  if (a[1].size >= PLAT_MSA_CRASH_DATA_BELOW_END) {
    g_plat_remote_mem.crash_data = a[1].virt + a[1].size - PLAT_MSA_CRASH_DATA_BELOW_END;
  } else {
    g_plat_remote_mem.crash_data = 0;
    PLAT_ERR("msa ready: general part 0x%x too small for crash data", a[1].size);
  }
  plat_mem_region_set(PLAT_MEM_REGION_HOST_TOP, a[2].virt, a[2].phys | PLAT_MEM_REGION_HOST_PHYS_BIT, a[2].size,
                      PLAT_MSA_REGION_FLAGS_RW, 0);
  plat_mem_region_set(PLAT_MEM_REGION_HOST_MID, a[1].virt, a[1].phys | PLAT_MEM_REGION_HOST_PHYS_BIT, a[1].size,
                      PLAT_MSA_REGION_FLAGS_GENERAL, 0);
  plat_mem_region_set(PLAT_MEM_REGION_HOST_SECURE, a[0].virt, a[0].phys | PLAT_MEM_REGION_HOST_PHYS_BIT, a[0].size,
                      PLAT_MSA_REGION_FLAGS_RW, 0);
  plat_msa_mapped = 1;
  PLATFORM_WLAN_MD_add_regions();
  if (wlfw_state_check(WLFW_MSA_READY_IND, 0) == 0) {
    wlfw_msa_ready_ind_msg ind = {};
    wlfw_send_ind(WLFW_MSA_READY_IND, &ind, sizeof(ind));
  }
  wlfw_send_simple_resp(req_handle, WLFW_MSA_READY_REQ, WLFW_RESULT_SUCCESS, WLFW_ERR_NONE);
}

void platform_send_request_mem_ind(void) {
  if (wlfw_state_check(WLFW_REQUEST_MEM_IND, 0) != 0) return;
  g_plat_remote_mem.area[PLAT_MSA_AREA_SECURE].size = PLAT_MEM_REQ_SEG_SIZE;
  g_plat_remote_mem.area[PLAT_MSA_AREA_TOP].size = PLAT_MSA_TOP_SIZE;
  // The indication structure is large for the platform thread's stack.
  wlfw_request_mem_ind_msg& ind = plat_request_mem_ind;
  memset(&ind, 0, sizeof(ind));
  ind.mem_seg_len = 1;
  wlfw_mem_seg_s& seg = ind.mem_seg[0];
  seg.size = PLAT_MEM_REQ_SEG_SIZE;
  seg.type = 0;
  seg.mem_cfg_len = 2;
  seg.mem_cfg[0] = {0, PLAT_MSA_SECURE_SIZE, 1};
  seg.mem_cfg[1] = {PLAT_MSA_SECURE_SIZE, PLAT_MEM_REQ_SEG_SIZE - PLAT_MSA_SECURE_SIZE, 0};
  wlfw_send_ind(WLFW_REQUEST_MEM_IND, &ind, sizeof(ind));
}

void platform_proc_remote_ddr_mem_req(xri_req_handle req_handle, const wlfw_respond_mem_req_msg* req, uint32_t len) {
  uint8_t next;
  if (!wlfw_state_allows(WLFW_RESPOND_MEM_REQ, 0, &next)) {
    PLAT_ERR("memory response: not allowed in state %u", g_plat_ctxt.svc_state);
    wlfw_send_error(req_handle, WLFW_RESPOND_MEM_REQ, WLFW_ERR_INVALID_STATE);
    return;
  }
  // The first segment must be the one asked for: a real address, 1 MiB,
  // not wrapping.
  if (!req || !len || req->mem_seg_len == 0 || req->mem_seg[0].addr == 0 ||
      req->mem_seg[0].size != PLAT_MEM_REQ_SEG_SIZE || wraps(req->mem_seg[0].addr, PLAT_MEM_REQ_SEG_SIZE)) {
    PLAT_ERR("memory response: unusable segment");
    wlfw_send_error(req_handle, WLFW_RESPOND_MEM_REQ, WLFW_ERR_INVALID_ARG);
    return;
  }
  uint64_t addr = req->mem_seg[0].addr;
  plat_msa_area* a = g_plat_remote_mem.area;
  a[PLAT_MSA_AREA_SECURE].phys = addr;
  a[PLAT_MSA_AREA_SECURE].size = PLAT_MEM_REQ_SEG_SIZE;
  a[PLAT_MSA_AREA_TOP].phys = addr + PLAT_MEM_REQ_SEG_SIZE - PLAT_MSA_TOP_SIZE;
  a[PLAT_MSA_AREA_TOP].size = PLAT_MSA_TOP_SIZE;
  PLAT_LOG("memory response: segment 0x%x%08x", (uint32_t)(addr >> 32), (uint32_t)addr);
  wlfw_state_commit(WLFW_RESPOND_MEM_REQ, next);
  if (wlfw_send_simple_resp(req_handle, WLFW_RESPOND_MEM_REQ, WLFW_RESULT_SUCCESS, WLFW_ERR_NONE) != XRI_CSI_NO_ERR)
    cmnos_assert(cmnos_assert_file_, "wlfw_handle_remote_ddr_mem_req", LINE_MEM_RESP_SEND);
  if (wlfw_state_check(WLFW_FW_MEM_READY_IND, 0) == 0) {
    wlfw_empty_msg ind = {};
    wlfw_send_ind(WLFW_FW_MEM_READY_IND, &ind, sizeof(ind));
  }
}

void* platform_get_host_mem_region_impl(uint32_t region, uint32_t* size) {
  *size = 0;
  // Region 7 (the calibration database) is the 1 MiB segment the host gave
  // in the memory-request exchange, once it is mapped.
  const plat_msa_area& a = g_plat_remote_mem.area[PLAT_MSA_AREA_SECURE];
  if (region != PLAT_HOST_MEM_REGION_CALDB || a.phys == 0 || a.size != PLAT_MEM_REQ_SEG_SIZE) return nullptr;
  const uintptr_t v = convert_phys_to_virt(a.phys);
  if (v == 0 || v == PLAT_MEM_REGION_NO_VIRT) return nullptr;
  *size = a.size;
  return reinterpret_cast<void*>(v);
}
