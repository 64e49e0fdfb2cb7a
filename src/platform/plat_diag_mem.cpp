// Host diagnostic memory access.
//
// The host names an address as (memory type, offset): the type is an index
// of the memory-region table, or 10 for an absolute address. Each request is
// checked in this order: present, length at most 6144 (0x13), a read of
// length 0 (0x11), offset a multiple of 4 (0x01), then the permitted ranges
// (0x30). The ranges are built from the memory-region table on the first
// request, all of them read-only, so every diagnostic write is refused.
// While the WLAN threads run, the copy itself is done on "WLAN RT" (thread
// message 45), which owns the hardware; the platform thread waits for it.
#include "platform/plat_diag_mem.h"

#include <string.h>

#include "hwio.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_stats.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "platform/plat_ctxt.h"
#include "platform/plat_log.h"
#include "platform/wlfw/wlfw_svc.h"
#include "tovu_mem.h"

CMNOS_ASSERT_FILE("plat_diag_mem");

// The lines the assert reasons report, named by the check.
enum : uint32_t {
  LINE_RESP_FAILED = 332,        // a diag response the message service refused
};

WLAN_BSS plat_zuldiag_range plat_zuldiag_ranges[PLAT_ZULDIAG_RANGES];
WLAN_BSS uint32_t plat_zuldiag_checks_active;
WLAN_BSS uint32_t plat_zuldiag_built;
WLAN_BSS plat_zuldiag_access plat_zuldiag_acc;
WLAN_PERSIST uint32_t plat_zuldiag_req_stage;
WLAN_PERSIST uint32_t plat_zuldiag_exec_stage;

namespace {

constexpr uint32_t PLAT_DIAG_SIG_DONE = 0x1;
constexpr uint64_t PLAT_ZULDIAG_ADDR_SPACE = 1ull << 32;

void zuldiag_build_ranges(void) {
  plat_zuldiag_checks_active = 1;
  for (uint32_t i = 0; i < PLAT_MEM_REGION_MAX; ++i) {
    const plat_mem_region& r = g_plat_mem_region[i];
    uintptr_t start = r.virt_base, end = r.virt_base + r.size;
    if (start == 0 && end == 0) continue;  // would leave the slot free
    bool stored = false;
    for (plat_zuldiag_range& s : plat_zuldiag_ranges) {
      if (s.start || s.end) continue;
      s = {PLAT_ZULDIAG_PERM_READ, start, end};
      stored = true;
      break;
    }
    if (!stored) PLAT_ERR("zuldiag: no free range for region %u", i);
  }
  plat_zuldiag_built = 1;
}

// Words inside the register window go through the register primitives.
bool zuldiag_in_window(uintptr_t at) {
  return plat_reg_mapped && at >= plat_reg_base && at - plat_reg_base < PLAT_MEM_REGION_WINDOW_SIZE;
}
uint32_t zuldiag_word_read(uintptr_t at) {
  if (zuldiag_in_window(at)) return hwio_read32((uint32_t)(at - plat_reg_base));
  uint32_t w;
  memcpy(&w, reinterpret_cast<const void*>(at), sizeof(w));
  return w;
}
void zuldiag_word_write(uintptr_t at, uint32_t w) {
  if (zuldiag_in_window(at)) {
    hwio_write32((uint32_t)(at - plat_reg_base), w);
    return;
  }
  memcpy(reinterpret_cast<void*>(at), &w, sizeof(w));
}

// The copy itself; on "WLAN RT" or on the platform thread.
void zuldiag_copy(plat_zuldiag_access* a) {
  plat_set_stage(&plat_zuldiag_exec_stage, 1);
  a->transferred = 0;
  if (!a->is_write && a->mem_type == PLAT_ZULDIAG_MEM_TYPE_STATS) {
    uint32_t words = a->length / 4;
    if (words > PLAT_ZULDIAG_STATS_WORDS) words = PLAT_ZULDIAG_STATS_WORDS;
    uint32_t n = 0;
    for (stats_rec* r = stats_list_head(); r && n < words; r = r->next, ++n) {
      uint32_t w;
      memcpy(&w, r, sizeof(w));
      memcpy(a->dst + 4 * n, &w, sizeof(w));
    }
    a->transferred = 4 * n;
    a->status = PLAT_ZULDIAG_DONE;
  } else {
    uintptr_t addr = plat_mem_region_addr(a->mem_type, a->offset);
    if (!addr) {
      a->status = PLAT_ZULDIAG_BAD_ADDR;
    } else {
      uint32_t words = a->length / 4;
      for (uint32_t i = 0; i < words; ++i) {
        uintptr_t at = addr + 4 * i;
        uint32_t w = 0;
        if (a->is_write) {
          memcpy(&w, a->src + 4 * i, sizeof(w));
          zuldiag_word_write(at, w);
        } else {
          w = zuldiag_word_read(at);
          memcpy(a->dst + 4 * i, &w, sizeof(w));
        }
      }
      a->transferred = 4 * words;
      a->status = PLAT_ZULDIAG_DONE;
    }
  }
  plat_set_stage(&plat_zuldiag_exec_stage, 2);
}

// "WLAN RT" takes the access while the WLAN threads run normally; before the
// stack starts, while it is stopped or after a failure parked its threads,
// the platform thread copies itself.
cmnos_thread_ctxt* zuldiag_rt_thread(void) {
  if (plat_state != 1 || cmnos_assert_recovery_flag()) return nullptr;
  return cmnos_thread_find_by_name("WLAN RT");
}

void zuldiag_execute(uint32_t is_write, uint32_t type, uint32_t offset, uint32_t length, uint8_t* dst,
                     const uint8_t* src) {
  plat_zuldiag_access& a = plat_zuldiag_acc;
  a.is_write = is_write;
  a.mem_type = type;
  a.offset = offset;
  a.length = length;
  a.dst = dst;
  a.src = src;
  a.status = PLAT_ZULDIAG_DONE;
  a.transferred = 0;
  cmnos_thread_ctxt* rt = zuldiag_rt_thread();
  if (!rt) {
    zuldiag_copy(&a);
    return;
  }
  cmnos_thread_msg_send_by_any(rt, PLAT_THREAD_MSG_ZULDIAG, 0, 0, &a, nullptr);
  tovu_anysignal_wait(&g_plat_ctxt.diag_signal, PLAT_DIAG_SIG_DONE);
  tovu_anysignal_clear(&g_plat_ctxt.diag_signal, PLAT_DIAG_SIG_DONE);
}

// The checks common to reads and writes; returns the error to answer (0: go on).
uint32_t zuldiag_common_checks(uint32_t offset, uint32_t length) {
  if (length > WLFW_DATA_MAX) return WLFW_ERR_SIZE_LONG;
  if (offset & 3) return WLFW_ERR_CHECKSUM;
  return WLFW_ERR_NONE;
}

}  // namespace

void platform_zuldiag_msg_hdlr(void*, uint32_t, uint64_t, void* ptr1, void*) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_RT);
  zuldiag_copy(static_cast<plat_zuldiag_access*>(ptr1));
  tovu_anysignal_set(&g_plat_ctxt.diag_signal, PLAT_DIAG_SIG_DONE);
}

uint32_t plat_zuldiag_check_security(uint32_t is_read, uint32_t memory_type, uint32_t offset, uint32_t length) {
  if (!plat_zuldiag_built) zuldiag_build_ranges();
  if (!plat_zuldiag_checks_active) return 1;
  uintptr_t addr = plat_mem_region_addr(memory_type, offset);
  // An access whose end wraps is never carried out.
  if (addr > UINTPTR_MAX - length) return 0;
  uintptr_t end = addr + length;
  if (memory_type == PLAT_MEM_REGION_ABSOLUTE && (uint64_t)offset + length > PLAT_ZULDIAG_ADDR_SPACE) return 0;
  uint32_t want = is_read ? PLAT_ZULDIAG_PERM_READ : PLAT_ZULDIAG_PERM_WRITE;
  for (const plat_zuldiag_range& r : plat_zuldiag_ranges)
    if ((r.start || r.end) && r.start <= addr && end <= r.end && (r.perm & want)) return 1;
  return 0;
}

uint32_t platform_proc_zuldiag_read_req(xri_req_handle req_handle, uint32_t msg_id,
                                        const wlfw_athdiag_read_req_msg* req, uint32_t len) {
  wlfw_athdiag_read_resp_msg& resp = g_plat_ctxt.large_resp.athdiag_read;
  plat_set_stage(&plat_zuldiag_req_stage, 1);
  memset(&resp, 0, sizeof(resp));
  uint32_t err = WLFW_ERR_NONE;
  if (!req || !len) {
    err = WLFW_ERR_INVALID_ARG;
  } else if (req->data_len > WLFW_DATA_MAX) {
    err = WLFW_ERR_SIZE_LONG;
  } else if (req->data_len == 0) {
    err = WLFW_ERR_SIZE_SHORT;
  } else {
    err = zuldiag_common_checks(req->offset, req->data_len);
  }
  plat_set_stage(&plat_zuldiag_req_stage, 2);
  if (!err && !plat_zuldiag_check_security(1, req->mem_type, req->offset, req->data_len)) {
    plat_zuldiag_acc.status = PLAT_ZULDIAG_REFUSED;
    PLAT_ERR("zuldiag: read of %u bytes at type %u offset 0x%x refused", req->data_len, req->mem_type, req->offset);
    err = WLFW_ERR_INVALID_ARG;
  }
  if (err) {
    resp.resp.result = WLFW_RESULT_FAILURE;
    resp.resp.error = err;
  } else {
    plat_set_stage(&plat_zuldiag_req_stage, 3);
    PLAT_LOG("zuldiag: read offset 0x%x type %u length %u", req->offset, req->mem_type, req->data_len);
    zuldiag_execute(0, req->mem_type, req->offset, req->data_len, resp.data, nullptr);
    resp.data_valid = 1;
    resp.data_len = plat_zuldiag_acc.transferred;
  }
  plat_set_stage(&plat_zuldiag_req_stage, 4);
  xri_csi_error rc = xri_csi_send_resp(req_handle, msg_id, &resp, sizeof(resp));
  A_ASSERT_LINE(rc == XRI_CSI_NO_ERR, LINE_RESP_FAILED);
  plat_set_stage(&plat_zuldiag_req_stage, 8);
  return err;
}

uint32_t platform_proc_zuldiag_write_req(xri_req_handle req_handle, uint32_t msg_id,
                                         const wlfw_athdiag_write_req_msg* req, uint32_t len) {
  plat_set_stage(&plat_zuldiag_req_stage, 11);
  uint32_t err = WLFW_ERR_NONE;
  if (!req || !len)
    err = WLFW_ERR_INVALID_ARG;
  else
    err = zuldiag_common_checks(req->offset, req->data_len);
  if (!err && !plat_zuldiag_check_security(0, req->mem_type, req->offset, req->data_len)) {
    plat_zuldiag_acc.status = PLAT_ZULDIAG_REFUSED;
    PLAT_ERR("zuldiag: write of %u bytes at type %u offset 0x%x refused", req->data_len, req->mem_type, req->offset);
    err = WLFW_ERR_INVALID_ARG;
  }
  if (!err) {
    PLAT_LOG("zuldiag: write offset 0x%x type %u length %u", req->offset, req->mem_type, req->data_len);
    zuldiag_execute(1, req->mem_type, req->offset, req->data_len, nullptr, req->data);
  }
  xri_csi_error rc = wlfw_send_simple_resp(req_handle, (uint16_t)msg_id, err ? WLFW_RESULT_FAILURE : WLFW_RESULT_SUCCESS,
                                           err);
  A_ASSERT_LINE(rc == XRI_CSI_NO_ERR, LINE_RESP_FAILED);
  plat_set_stage(&plat_zuldiag_req_stage, 18);
  return err;
}

uint32_t wlfw_handle_athdiag_read_req(xri_req_handle req_handle, const wlfw_athdiag_read_req_msg* req, uint32_t len) {
  return platform_proc_zuldiag_read_req(req_handle, WLFW_ATHDIAG_READ_REQ, req, len);
}

uint32_t wlfw_handle_athdiag_write_req(xri_req_handle req_handle, const wlfw_athdiag_write_req_msg* req,
                                       uint32_t len) {
  return platform_proc_zuldiag_write_req(req_handle, WLFW_ATHDIAG_WRITE_REQ, req, len);
}
