// Restart ("rejuvenate") of the WLAN stack without restarting the process,
// the WLAN teardown that restores the pristine data, and the crash and
// pre-crash callbacks registered with the platform.
#pragma once
#include <stdint.h>

#include "platform/wlfw/wlfw_svc_idl.h"
#include "xri.h"

enum : uint32_t {
  PLAT_REJUV_HISTORY_MAX = 10,
  PLAT_REJUV_NAME_MAX = 128,
  PLAT_FEATURE_RESTART_ALLOWED = 0x1,
};

// One restart request.
struct plat_rejuv_hist_rec {
  uint8_t subsystem;
  uint8_t cause;
  uint16_t line;
  char function_name[PLAT_REJUV_NAME_MAX];
  uint64_t timestamp_us;
};
struct plat_rejuv_history {
  plat_rejuv_hist_rec rec[PLAT_REJUV_HISTORY_MAX];
  uint32_t count;
};

extern plat_rejuv_history plat_rejuv_hist;
extern uint32_t plat_rejuv_req_count;
extern wlfw_rejuvenate_ind_msg plat_rejuv_ind;
// Restart requests allowed by the platform (CMNOS_PLAT_RECOVERY_* bits handed
// to the OS layer's asserts); 0 at process start: every failure is fatal.
extern uint32_t plat_recovery_flags_word;
extern uint32_t plat_crash_cb_calls;

// What the crash callback leaves for the crash dump.
// Step 7: reads of each coexistence unit's state, the last state read, and
// the low 10 bits of the link status.
struct plat_crash_coex_rec {
  uint32_t reads[2];
  uint32_t state[2];
  uint32_t link;
};
// Step 8: the wait for the save request's completion (bit 27).
struct plat_crash_sr_rec {
  uint64_t start_us;
  uint64_t end_us;
  uint32_t reads;
};
// The pre-crash clock check: the reads made and the last pair read.
struct plat_clk_check_rec {
  uint32_t reads;
  uint32_t lsb;
  uint32_t msb;
};
extern plat_crash_coex_rec plat_crash_coex;
extern plat_crash_sr_rec plat_crash_sr;
// Save requests that never completed, 0 to 31 (31 wraps to 0).
extern uint32_t plat_crash_sr_fail_count;
extern plat_clk_check_rec plat_clk_check;
// Debug-log module and record ids of the crash callback.
enum : uint32_t {
  PLAT_DBGLOG_MODULE = 19,
  PLAT_DBGLOG_ID_CRASH_COEX = 0x1800,
  PLAT_DBGLOG_ID_CRASH_SR = 0x1808,
};

// Registers the platform's thread-message handlers (diagnostic access 45,
// call state 46, copy-engine halt 82); platform_init, before the WLAN threads start.
void plat_thread_msg_handlers_register(void);
// Unit-test module 45 of the WMI unit-test command: the restart history to diag.
enum : uint32_t { PLAT_UT_MODULE_REJUV_HISTORY = 45 };
void plat_rejuv_hist_dump(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t token);
// Registers the platform's unit-test modules with WMI; platform_init, before
// the stack starts (the table lies in the restored data).
void plat_unit_tests_register(void);
// Installs the restart signal and the recovery flags with the OS layer (start-up).
void plat_restart_init(void);
void platform_set_recovery_flags(uint32_t flags);

// Called from the assert path when restarts are allowed: fills the restart
// indication and the history and raises bit 3 of the platform thread.
// The recovery flags word (CMNOS_PLAT_RECOVERY_*).
uint32_t plat_recovery_flags_read(void);
void plat_set_rejuvenate_signal(uint8_t subsystem, uint8_t cause, uint16_t line, const char* function_name);
// The platform's shutdown of the debug log: writing and host reporting off,
// before the WLAN threads are destroyed (restart path and WLAN stop).
void plat_dbglog_shutdown(void);
// The restart path of the platform thread (signal bit 3).
void platform_rejuvenate_path(void);
// Restart acknowledgement (request 0x3A): answers and tears the stack down.
void wlfw_handle_rejuvenate_ack_req(void* conn, xri_req_handle req_handle);
// WLAN teardown: power-down, restore of the pristine data.
void wlan_platform_deinit(void);
// Copies the pristine initialised data back and clears the uninitialised data.
void plat_data_restore(void);

void wlan_platform_crash_cb(void);
void wlan_pre_stm_crash_cb_handler(void);
void platform_clk_check_prestm_handler(void);
void platform_prestm_crash_handler(void);
// "WLAN RT" handler of thread message 82 (the host's shutdown request).
void platform_ipa_ce_halt_msg_hdlr(void* arg, uint32_t msg_id, uint64_t val, void* ptr1, void* ptr2);
