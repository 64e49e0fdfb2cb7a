// Restart of the WLAN stack, the WLAN teardown and the crash callbacks.
//
// Restart flow:
//   a WLAN thread asserts with recovery allowed
//     -> plat_set_rejuvenate_signal (asserting thread): indication body,
//        history record, bit 3 of the platform thread
//     -> restart path (platform thread): halt the copy engines, detach the
//        interrupt lines, stop the MAC receive rings and wait for the MAC
//        traces, release the clock manager's resources, destroy the WLAN
//        threads, send the restart indication 0x39
//     -> the host's acknowledgement 0x3A: answer, release the WFC client,
//        tear the stack down (wlan_platform_deinit restores the pristine
//        initialised data and clears the uninitialised data), driver mode 4,
//        firmware ready (service state 10)
//     -> the host's WLAN configuration and driver-mode requests start the
//        stack again in the same process.
// The platform's persistent area (platform context, region tables, progress
// words, the pristine copy, board and calibration data, the restart history)
// is not part of the restored data and keeps its values.

#include <string.h>

#include "coex/whal/whal_coex.h"
#include "err.h"
#include "hostif/ce/copy_engine.h"
#include "hostif/wmi/wmi_ops.h"
#include "hostif/wmi/wmi_svc.h"
#include "hwio.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_thread.h"
#include "platform/ccpm/ccpm.h"
#include "platform/wls/wls.h"
#include "platform/plat_restart.h"
#include "platform/plat_ctxt.h"
#include "platform/plat_diag_mem.h"
#include "platform/plat_modem.h"
#include "platform/plat_log.h"
#include "platform/plat_main.h"
#include "platform/plat_regs.h"
#include "platform/plat_soc.h"
#include "platform/plat_wlan_ss.h"
#include "platform/wlfw/wlfw_svc.h"
#include "smp2p.h"
#include "whal/whal_api.h"
#include "whal/whal_main.h"

CMNOS_ASSERT_FILE("plat_restart");

// The lines the assert reasons report, named by the check.
enum : uint32_t {
  LINE_STOP_FULL_VOLTAGE = 35,     // the stop's full-voltage request failed
  LINE_STOP_POWER_OFF = 39,        // the WLAN power-off request failed
  LINE_STOP_VOLTAGE_RELEASE = 43,  // the stop's voltage request was not let go
};

WLAN_PERSIST plat_rejuv_history plat_rejuv_hist;
WLAN_PERSIST uint32_t plat_rejuv_req_count;
WLAN_PERSIST wlfw_rejuvenate_ind_msg plat_rejuv_ind;
WLAN_PERSIST uint32_t plat_recovery_flags_word;
WLAN_BSS uint32_t plat_crash_cb_calls;
WLAN_BSS uint32_t plat_crash_sr_fail_count;
WLAN_BSS plat_crash_coex_rec plat_crash_coex;
WLAN_BSS plat_crash_sr_rec plat_crash_sr;
WLAN_BSS plat_clk_check_rec plat_clk_check;

namespace {

constexpr uint32_t PLAT_THREAD_MSG_IPA_CE_HALT = 82;
constexpr uint32_t PLAT_IPA_MEMCPY_CE = 8;
constexpr uint32_t PLAT_SR_STATE_CORE_UP = 1u << 3;
constexpr uint32_t PLAT_PMM_CORE_ASLEEP = 1u << 23;
constexpr uint32_t PLAT_CE_HALT = 1;
constexpr uint32_t PLAT_WLAN_PWR_OFF = 7;
constexpr uint32_t PLAT_WLAN_PWR_OFF_REQ = 2;
constexpr uint32_t PLAT_PWR_SEQ_TEARDOWN = 0;
constexpr uint32_t PLAT_PWR_SEQ_CRASH = 3;
constexpr uint32_t PLAT_SMP2P_CRASH = 2;
constexpr uint32_t PLAT_SVC_STATE_DOWNLOAD = 8;
constexpr uint32_t PLAT_CLK_CHECK_READS = 10;
constexpr uint32_t PLAT_CLK_COUNTER_MASK = 0x07C00000u;
constexpr uint32_t PLAT_SR_REQ_KEEP = 0x0E020002u;
constexpr uint32_t PLAT_SR_REQ_BIT = 1u << 16;
constexpr uint32_t PLAT_SR_ACK_BIT = 1u << 26;
constexpr uint32_t PLAT_SR_DONE_BIT = 1u << 27;
constexpr uint32_t PLAT_SR_POLLS = 10000;
constexpr uint32_t PLAT_SR_DONE_STEP_US = 10;
constexpr uint32_t PLAT_SR_FAIL_WRAP = 31;       // the failure counter goes 31 -> 0
constexpr uint32_t PLAT_COEX_CTRL_KEEP = 0x07FFFFFFu;
constexpr uint32_t PLAT_COEX_HALT_READS = 3000;
constexpr uint32_t PLAT_CLK_STEP_LONG_US = 40;
constexpr uint32_t PLAT_CLK_STEP_SHORT_US = 10;

// SoCs whose teardown de-initialises the connectivity core services.
constexpr uint16_t k_kvns_deinit_socs[] = {336, 352, 355, 373, 400, 401, 406, 417, 420, 434, 435, 444,
                                          445, 454, 459, 469, 470, 472, 476, 494, 507, 518, 565, 578};

const err_const_type k_rejuv_not_allowed = {425, "plat_restart", "plat_set_rejuvenate_signal: restart not allowed"};

bool plat_wlan_core_up(void) {
  return (hwio_read32(PLAT_WIN_SR_STATE) & PLAT_SR_STATE_CORE_UP) &&
         !(hwio_read32(PLAT_WIN_PMM_SR_LSB) & PLAT_PMM_CORE_ASLEEP);
}

uint32_t plat_num_macs(void) { return plat_hw_variant ? plat_hw_variant : 1; }

void plat_ce_halt_all(void) {
  if (g_ce_ops.halt_resume_all && g_ce_ops.halt_resume_all(PLAT_CE_HALT) != 0)
    PLAT_ERR("copy-engine halt timed out");
}


void crash_stage_add(uint32_t bits) { plat_set_stage(&plat_crash_stage, plat_crash_stage | bits); }

// One write of the coexistence interface's control register: bits 0 to 26 of
// the value read are kept (27 to 31 go out as 0), then the settle wait.
void plat_coex_ctrl_update(uint32_t set, uint32_t clear) {
  uint32_t v = hwio_read32(WHAL_COEX_INTF_CTRL);
  v = ((v & ~clear) | set) & PLAT_COEX_CTRL_KEEP;
  hwio_write32(WHAL_COEX_INTF_CTRL, v);
  if (!plat_arch_above_v61) tovu_busywait(1);
}

// Reads the unit's state until it is 8, at most 3000 times with the
// coexistence configuration's wait between two reads; returns the reads.
uint32_t plat_coex_wait_halted(uint32_t unit, uint32_t* last_state) {
  uint32_t reads = 0, state = 0;
  for (;;) {
    state = whal_coex_get_intf_state(unit);
    ++reads;
    if (state == WHAL_COEX_STATE_HALTED || reads >= PLAT_COEX_HALT_READS) break;
    tovu_busywait(g_wal_coex_config.intf_state_wait_us);
  }
  *last_state = state;
  return reads;
}

// Crash step 7: both units of the coexistence interface halt, unit 0 first.
void plat_crash_coex_halt(void) {
  plat_crash_coex_rec& r = plat_crash_coex;
  plat_coex_ctrl_update(WHAL_COEX_HALT_ENABLE, 0);
  plat_coex_ctrl_update(0, WHAL_COEX_UNIT0_HALT_REQ);
  plat_coex_ctrl_update(WHAL_COEX_UNIT0_HALT_REQ, 0);
  r.reads[0] = plat_coex_wait_halted(0, &r.state[0]);
  plat_coex_ctrl_update(0, WHAL_COEX_UNIT1_HALT_REQ);
  plat_coex_ctrl_update(WHAL_COEX_UNIT1_HALT_REQ, 0);
  r.reads[1] = plat_coex_wait_halted(1, &r.state[1]);
  r.link = hwio_read32(WHAL_COEX_INTF_LINK) & WHAL_COEX_LINK_MASK;
  const uint32_t cfg = g_wal_coex_config.cfg_byte[whal_coex_rf_chip_is_dorvana() ? 1 : 0];
  wlan_log_write(PLAT_DBGLOG_ID_CRASH_COEX, wlan_log_ctl(PLAT_DBGLOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 6), r.reads[0],
                 r.state[0], r.reads[1], r.state[1], r.link, cfg);
  PLAT_ERR("wlan_platform_crash_cb: coex halt reads %u/%u states %u/%u link 0x%x cfg 0x%x", r.reads[0], r.reads[1],
           r.state[0], r.state[1], r.link, cfg);
}

// Crash step 8: the save request; its acknowledgement (bit 26) must come,
// its completion (bit 27) is waited for and a miss is counted.
void plat_crash_save_request(void) {
  plat_crash_sr_rec& r = plat_crash_sr;
  uint32_t v = (hwio_read32(PLAT_WIN_SR_REQ) & PLAT_SR_REQ_KEEP) | PLAT_SR_REQ_BIT;
  hwio_write32(PLAT_WIN_SR_REQ, v);
  if (!plat_arch_above_v61) tovu_busywait(1);
  if (lputils_hwio_poll_reg(PLAT_WIN_SR_REQ, PLAT_SR_ACK_BIT, PLAT_SR_ACK_BIT, PLAT_SR_POLLS, __LINE__, 1) != 0)
    return;
  r.start_us = cmnos_get_time_us64();
  bool done = false;
  for (r.reads = 0; r.reads < PLAT_SR_POLLS && !done;) {
    done = (hwio_read32(PLAT_WIN_SR_REQ) & PLAT_SR_DONE_BIT) != 0;
    ++r.reads;
    if (!done && r.reads < PLAT_SR_POLLS) tovu_busywait(PLAT_SR_DONE_STEP_US);
  }
  r.end_us = cmnos_get_time_us64();
  if (done) return;
  plat_crash_sr_fail_count = plat_crash_sr_fail_count >= PLAT_SR_FAIL_WRAP ? 0 : plat_crash_sr_fail_count + 1;
  const uint32_t waited = (uint32_t)(r.end_us - r.start_us);
  wlan_log_write(PLAT_DBGLOG_ID_CRASH_SR, wlan_log_ctl(PLAT_DBGLOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 3),
                 plat_crash_sr_fail_count, r.reads, waited);
  PLAT_ERR("wlan_platform_crash_cb: save request not completed (failure %u, %u reads in %u us)",
           plat_crash_sr_fail_count, r.reads, waited);
}

}  // namespace

uint32_t plat_recovery_flags_read(void) { return plat_recovery_flags_word; }

void platform_set_recovery_flags(uint32_t flags) { plat_recovery_flags_word = flags; }

void plat_thread_msg_handlers_register(void) {
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(PLAT_THREAD_MSG_ZULDIAG, platform_zuldiag_msg_hdlr);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(PLAT_THREAD_MSG_IPA_CE_HALT, platform_ipa_ce_halt_msg_hdlr);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(PLAT_THREAD_MSG_CALL_STATE, platform_call_state_dispatch_hdlr);
}

void plat_restart_init(void) {
}

void plat_rejuv_hist_dump(uint32_t, const uint32_t*, uint8_t, uint32_t) {
  const uint32_t count = plat_rejuv_hist.count;
  const uint32_t n = count < PLAT_REJUV_HISTORY_MAX ? count : PLAT_REJUV_HISTORY_MAX;
  PLAT_LOG("restart history: %u requests, the last %u follow", count, n);
  for (uint32_t i = count - n; i < count; ++i) {
    const plat_rejuv_hist_rec& h = plat_rejuv_hist.rec[i % PLAT_REJUV_HISTORY_MAX];
    PLAT_LOG("restart history %u: subsystem %u cause %u line %u at %llu us in %.128s", i, h.subsystem, h.cause,
             h.line, (unsigned long long)h.timestamp_us, h.function_name);
  }
}

void plat_unit_tests_register(void) {
  if (wlan_unit_test_register(PLAT_UT_MODULE_REJUV_HISTORY, plat_rejuv_hist_dump) != 0)
    PLAT_ERR("unit-test module %u not registered", PLAT_UT_MODULE_REJUV_HISTORY);
}

// ---- restart request --------------------------------------------------------------------

void plat_set_rejuvenate_signal(uint8_t subsystem, uint8_t cause, uint16_t line, const char* function_name) {
  plat_rejuv_pending = 1;
  ++plat_rejuv_req_count;
  wlfw_rejuvenate_ind_msg& ind = plat_rejuv_ind;
  ind.cause_for_rejuvenation_valid = 1;
  ind.cause_for_rejuvenation = cause;
  ind.requesting_sub_system_valid = 1;
  ind.requesting_sub_system = subsystem;
  ind.line_number_valid = 1;
  ind.line_number = line;
  if (!(g_plat_ctxt.feature_mask & PLAT_FEATURE_RESTART_ALLOWED)) {
    // Called from inside an assert: end in the fatal-error call directly.
    PLAT_ERR("plat_set_rejuvenate_signal: restart requests are not allowed");
    err_Fatal_internal3(&k_rejuv_not_allowed, subsystem, cause, line);
  }
  memset(ind.function_name, 0, sizeof(ind.function_name));
  ind.function_name_valid = 0;
  size_t n = function_name ? strnlen(function_name, PLAT_REJUV_NAME_MAX) : 0;
  if (function_name && n < PLAT_REJUV_NAME_MAX) {
    memcpy(ind.function_name, function_name, n);
    ind.function_name_valid = 1;
  }
  tovu_anysignal_set(&g_plat_ctxt.svc_signal, PLAT_SIG_REJUVENATE);
  plat_rejuv_hist_rec& h = plat_rejuv_hist.rec[plat_rejuv_hist.count % PLAT_REJUV_HISTORY_MAX];
  h.subsystem = subsystem;
  h.cause = cause;
  h.line = line;
  memset(h.function_name, 0, sizeof(h.function_name));
  if (function_name) memcpy(h.function_name, function_name, n < PLAT_REJUV_NAME_MAX ? n : (size_t)PLAT_REJUV_NAME_MAX);
  h.timestamp_us = cmnos_get_time_us64();
  ++plat_rejuv_hist.count;
}

// ---- restart path (platform thread, bit 3) ----------------------------------------------

void plat_dbglog_shutdown(void) {
  // A full buffer would otherwise be handed to "WLAN RT" (thread message 38)
  // after the thread is gone; the host has no reader for it until the stack
  // starts again and its ready event turns reporting back on.
  wlan_log_set_enabled(0);
  wlan_log_set_host_reporting(0);
}

void platform_rejuvenate_path(void) {
  bool core_up = plat_wlan_core_up();
  if (core_up) plat_ce_halt_all();
  PLAT_LOG("platform_rejuvenate_path: halting the WLAN stack");
  plat_state = 2;
  plat_set_stage(&plat_rejuv_stage, 3);
  for (uint32_t line = 0; line < CMNOS_INTR_LINES; ++line) cmnos_isr_attach(line, 1, nullptr);
  plat_set_stage(&plat_rejuv_stage, 4);
  // The MAC contexts end at WHAL_MAX_MACS whatever count the platform keeps.
  uint32_t macs = plat_num_macs();
  if (macs > WHAL_MAX_MACS) {
    PLAT_ERR("platform_rejuvenate_path: %u MACs kept, the MAC layer has %u", macs, (uint32_t)WHAL_MAX_MACS);
    macs = WHAL_MAX_MACS;
  }
  if (core_up) {
    for (uint32_t mac = 0; mac < macs; ++mac)
      if (whal_mac_reg_access_allowed(mac) && whalSetRxRingsEnable(&g_whal_mac_ctx[mac], 0) == 0)
        PLAT_ERR("rejuvenate: rx rings of MAC %u not disabled", mac);
  }
  PLAT_LOG("MXI halt ");
  if (core_up) {
    for (uint32_t mac = 0; mac < macs; ++mac)
      if (whal_mac_reg_access_allowed(mac)) whal_debug_wait_trace_idle(mac);
  }
  ccpm_release_resource_events();
  plat_dbglog_shutdown();
  if (cmnos_thread_count()) cmnos_threads_destroy();
  plat_set_stage(&plat_rejuv_stage, 5);
  // Only an indication that reached a client opens the acknowledgement 0x3A.
  if (wlfw_send_ind(WLFW_REJUVENATE_IND, &plat_rejuv_ind, sizeof(plat_rejuv_ind)) == XRI_CSI_NO_ERR)
    g_plat_ctxt.rejuv_ind_sent = 1;
  else
    PLAT_ERR("platform_rejuvenate_path: restart indication reached no client");
  plat_set_stage(&plat_rejuv_stage, 6);
}

// ---- restart acknowledgement (0x3A) -----------------------------------------------------

void wlfw_handle_rejuvenate_ack_req(void*, xri_req_handle req_handle) {
  PLAT_LOG("restart acknowledged by the host");
  wlfw_send_simple_resp(req_handle, WLFW_REJUVENATE_ACK_REQ, WLFW_RESULT_SUCCESS, WLFW_ERR_NONE);
  plat_set_stage(&plat_rejuv_stage, 7);
  plat_set_stage(&plat_rejuv_stage, 8);
  plat_set_stage(&plat_rejuv_stage, 10);
  wfc_release_client();
  wlan_platform_deinit();
  plat_set_stage(&plat_rejuv_stage, 11);
  platform_call_state_cb_clear();
  plat_set_stage(&plat_rejuv_stage, 12);
  plat_rejuv_pending = 2;
  wlfw_state_set(PLAT_SVC_STATE_DOWNLOAD);
  g_plat_ctxt.driver_mode = PLAT_DRIVER_MODE_OFF;
  wlfw_send_fw_ready();
  plat_set_stage(&plat_rejuv_stage, 9);
}

// ---- WLAN teardown -----------------------------------------------------------------------

void plat_data_restore(void) {
  uintptr_t bss = (uintptr_t)__start_wlan_bss, bss_end = (uintptr_t)__stop_wlan_bss;
  if (bss && bss_end > bss) memset(__start_wlan_bss, 0, bss_end - bss);
  uint32_t len = 0;
  const uint8_t* copy = plat_data_copy(&len);
  if (len) memcpy(__start_wlan_data, copy, len);
}

static bool plat_soc_deinits_kvns(void) {
  for (uint16_t soc : k_kvns_deinit_socs)
    if (g_plat_ctxt.soc_id == soc) return true;
  return false;
}

void wlan_platform_deinit(void) {
  ccpm_client* h = g_plat_ctxt.plat_ccpm_handle;
  uint8_t mode = plat_get_driver_mode();
  plat_set_stage(&plat_stop_stage, 101);
  if (mode != PLAT_DRIVER_MODE_COLD_BOOT_CAL && h) {
    plat_set_stage(&plat_stop_stage, 102);
    if (ccpm_ccvs_plat_req(h, CCVS_FULL_REQ, 0) != 0)
      cmnos_assert(cmnos_assert_file_, "wlan_platform_deinit", LINE_STOP_FULL_VOLTAGE);
  }
  plat_set_stage(&plat_stop_stage, 103);
  if (mode != PLAT_DRIVER_MODE_COLD_BOOT_CAL && !platform_kvns_core_disabled()) wls_stop();
  if (plat_soc_deinits_kvns() && plat_kvns_core_deinit) plat_kvns_core_deinit();
  if (mode != PLAT_DRIVER_MODE_FTM) wmi_cmc_release();

  bool core_up = plat_wlan_core_up();
  if (core_up) {
    for (uint32_t i = PLAT_MEM_REGION_WLAN_MEM0; i < PLAT_MEM_REGION_WINDOW; ++i)
      if (g_plat_mem_region[i].size) tovu_mem_dcache_inv(g_plat_mem_region[i].virt_base, g_plat_mem_region[i].size);
    plat_wlan_ss_power_seq(PLAT_PWR_SEQ_TEARDOWN);
  }
  plat_set_stage(&plat_stop_stage, 104);
  if (g_plat_mem_region[PLAT_MEM_REGION_HOST_TOP].size)
    tovu_mem_dcache_inv(g_plat_mem_region[PLAT_MEM_REGION_HOST_TOP].virt_base,
                        g_plat_mem_region[PLAT_MEM_REGION_HOST_TOP].size);

  // The clock and power manager's context lies in the restored data: its
  // last requests and its removal come before the restore.
  if (h) {
    if (ccpm_request_wlan_pwr(h, PLAT_WLAN_PWR_OFF, PLAT_WLAN_PWR_OFF_REQ, nullptr) != 0)
      cmnos_assert(cmnos_assert_file_, "wlan_platform_deinit", LINE_STOP_POWER_OFF);
    if (ccpm_ccvs_plat_req(h, CCVS_RELEASE_REQ, 0) != 0)
      cmnos_assert(cmnos_assert_file_, "wlan_platform_deinit", LINE_STOP_VOLTAGE_RELEASE);
  }
  ccpm_mgr_deinit();
  g_plat_ctxt.plat_ccpm_handle = nullptr;
  g_plat_ctxt.wlan_powered = 0;

  plat_set_stage(&plat_stop_stage, 105);
  tovu_rmutex_destroy(&g_plat_ctxt.plat_rmutex);
  plat_data_restore();
  // The OS layer's pre-crash slots lie in the restored data: the platform's
  // two handlers of start-up go back in.
  cmnos_misc_register_prestm_cb(platform_clk_check_prestm_handler, 0);
  cmnos_misc_register_prestm_cb(platform_prestm_crash_handler, 2);
  plat_set_stage(&plat_stop_stage, 106);
  plat_state = 3;
  plat_set_stage(&plat_stop_stage, 107);
}

// ---- crash callbacks ------------------------------------------------------------------------

void wlan_platform_crash_cb(void) {
  plat_set_stage(&plat_crash_stage, 0);
  crash_stage_add(0x1);
  PLAT_ERR("wlan_platform_crash_cb: TORQ_AXI_M_CBCR 0x%x TORQ_AHB_S0_CBCR 0x%x TORQ_ECAHB_CBCR 0x%x",
           hwio_abs_read32(PLAT_REG_GCC_AXI_M), hwio_abs_read32(PLAT_REG_GCC_AHB_S0),
           hwio_abs_read32(PLAT_REG_GCC_ECAHB));
  PLAT_ERR("wlan_platform_crash_cb: TORQ_SHDREG_AHB_CBCR 0x%x TORQ_AT_CBCR 0x%x TORQ_APB_CBCR 0x%x",
           hwio_abs_read32(PLAT_REG_GCC_SHDREG), hwio_abs_read32(PLAT_REG_GCC_AT), hwio_abs_read32(PLAT_REG_GCC_APB));
  PLAT_ERR("wlan_platform_crash_cb: TCSR_TORQ_HALTREQ 0x%x TCSR_TORQ_HALTACK 0x%x TCSR_TORQ_MASTER_IDLE 0x%x ",
           hwio_abs_read32(PLAT_REG_TCSR_HALTREQ), hwio_abs_read32(PLAT_REG_TCSR_HALTACK),
           hwio_abs_read32(PLAT_REG_TCSR_IDLE));
  smp2p_user_close();
  if (!g_plat_ctxt.wlan_powered) {
    crash_stage_add(0x1000 | 0x2000);
    return;
  }
  crash_stage_add(0x2 | 0x4);
  plat_crash_cb_calls = cmnos_misc_run_crash_cbs();
  crash_stage_add(0x8 | 0x10);
  if (hwio_abs_read32(PLAT_REG_AON_CFG) & 1) {
    crash_stage_add(0x20);
    plat_wlan_ss_power_seq(PLAT_PWR_SEQ_CRASH);
  }
  crash_stage_add(0x40 | 0x80);
  if (!plat_wlan_core_up() || plat_state != 1) {
    crash_stage_add(0x800 | 0x1000 | 0x2000);
    return;
  }
  crash_stage_add(0x100);
  plat_ce_halt_all();
  crash_stage_add(0x200);
  plat_crash_coex_halt();
  crash_stage_add(0x400);
  plat_crash_save_request();
  crash_stage_add(0x800 | 0x1000 | 0x2000);
}

void wlan_pre_stm_crash_cb_handler(void) {
  for (uint32_t i = 0; i < CMNOS_PRESTM_CB_MAX; ++i) cmnos_misc_call_prestm_cb(i);
}

void platform_clk_check_prestm_handler(void) {
  // The power-management status pair, up to 10 reads 40 us and 10 us apart
  // in turn, until the clock counter of the first register moves.
  plat_clk_check_rec& r = plat_clk_check;
  uint32_t first = 0;
  bool changed = false;
  for (r.reads = 0; r.reads < PLAT_CLK_CHECK_READS && !changed;) {
    if (r.reads) tovu_busywait(r.reads & 1 ? PLAT_CLK_STEP_LONG_US : PLAT_CLK_STEP_SHORT_US);
    r.lsb = hwio_read32(PLAT_WIN_PMM_SR_LSB);
    r.msb = hwio_read32(PLAT_WIN_PMM_SR_MSB);
    PLAT_LOG("pre-crash clock check: power status 0x%x 0x%x", r.lsb, r.msb);
    if (r.reads == 0) first = r.lsb;
    changed = ((r.lsb ^ first) & PLAT_CLK_COUNTER_MASK) != 0;
    ++r.reads;
  }
  if (!changed) PLAT_ERR("Orisca Clock is gone");
}

void platform_prestm_crash_handler(void) {
  if (plat_smp2p_handle) plat_send_smp2p_to_apps(PLAT_SMP2P_CRASH);
}

void platform_ipa_ce_halt_msg_hdlr(void*, uint32_t, uint64_t, void*, void*) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_RT);
  // The IP-accelerator offload installs the hook when it sets up.
  PLAT_LOG("platform_ipa_ce_halt_msg_hdlr(): halt IPA rx CE8");
  if (plat_ipa_ce_halt_hook) plat_ipa_ce_halt_hook(PLAT_IPA_MEMCPY_CE);
  cmnos_barrier_wait(&g_wlan_thread_barrier_platform);
}
