// Host diagnostic memory access (control-service requests 0x30 read and
// 0x31 write).
#pragma once
#include <stdint.h>

#include "platform/wlfw/wlfw_svc_idl.h"
#include "xri.h"

enum : uint32_t {
  PLAT_ZULDIAG_RANGES = 16,
  PLAT_ZULDIAG_PERM_READ = 1,
  PLAT_ZULDIAG_PERM_WRITE = 2,
  PLAT_ZULDIAG_MEM_TYPE_STATS = 0x41,   // the first word of the first 10 statistics records
  PLAT_ZULDIAG_STATS_WORDS = 10,
  PLAT_THREAD_MSG_ZULDIAG = 45,         // "WLAN RT": carry out one access
};

// Status of the last access.
enum : int32_t {
  PLAT_ZULDIAG_DONE = 0,
  PLAT_ZULDIAG_BAD_ADDR = -1,
  PLAT_ZULDIAG_REFUSED = -2,
};

// One permitted range: [start, end) with its permission bits.
struct plat_zuldiag_range {
  uint32_t perm;
  uintptr_t start;
  uintptr_t end;
};
// The access shared with "WLAN RT".
struct plat_zuldiag_access {
  uint32_t is_write;
  uint32_t mem_type;
  uint32_t offset;
  uint32_t length;
  uint8_t* dst;          // read: where the words go
  const uint8_t* src;    // write: the words to write
  int32_t status;
  uint32_t transferred;
};

extern plat_zuldiag_range plat_zuldiag_ranges[PLAT_ZULDIAG_RANGES];
extern uint32_t plat_zuldiag_checks_active;
extern plat_zuldiag_access plat_zuldiag_acc;
extern uint32_t plat_zuldiag_req_stage;
extern uint32_t plat_zuldiag_exec_stage;

// The handlers of 0x30 and 0x31; each answers and returns the error it answered.
uint32_t platform_proc_zuldiag_read_req(xri_req_handle req_handle, uint32_t msg_id,
                                        const wlfw_athdiag_read_req_msg* req, uint32_t len);
uint32_t platform_proc_zuldiag_write_req(xri_req_handle req_handle, uint32_t msg_id,
                                         const wlfw_athdiag_write_req_msg* req, uint32_t len);
// 1 when the access lies inside one permitted range with the wanted
// permission, 0 when it is refused (also for an access whose end wraps).
uint32_t plat_zuldiag_check_security(uint32_t is_read, uint32_t memory_type, uint32_t offset, uint32_t length);
// "WLAN RT" handler of thread message 45 (argument: the access record).
void platform_zuldiag_msg_hdlr(void* arg, uint32_t msg_id, uint64_t val, void* ptr1, void* ptr2);

// The dispatcher's entries (request handle, decoded request, length).
uint32_t wlfw_handle_athdiag_read_req(xri_req_handle req_handle, const wlfw_athdiag_read_req_msg* req, uint32_t len);
uint32_t wlfw_handle_athdiag_write_req(xri_req_handle req_handle, const wlfw_athdiag_write_req_msg* req, uint32_t len);
