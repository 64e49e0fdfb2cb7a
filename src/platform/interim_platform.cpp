// Interim definitions of the parts of the platform that are not built yet
// (restart and teardown, board data and calibration transfer, diagnostic
// access, the modem clients, the WLAN-service server) and of the power
// management and PHY calibration calls that the platform makes.
#include "platform/interim_platform.h"

#include "os/wlan_data.h"
#include "os/plat_mem_region.h"
#include "platform/interim.h"
#include "platform/plat_ctxt.h"
#include "platform/plat_init.h"
#include "platform/plat_main.h"
#include "platform/plat_soc.h"
#include "tovu_mem.h"

WLAN_BSS interim_platform_counts interim_platform_calls;
// The image's static area of the general arena (memory region 3).
alignas(64) WLAN_BSS uint8_t interim_plat_static_area[PLAT_MEM_REGION_STATIC_SIZE];
WLAN_BSS wlfw_cal_upload_resp_msg interim_cal_upload_resp;
WLAN_BSS wlfw_athdiag_read_resp_msg interim_athdiag_read_resp;

static uint32_t interim_answer_success(xri_req_handle req_handle, uint16_t msg_id) {
  wlfw_generic_resp_msg resp = {};
  xri_csi_send_resp(req_handle, msg_id, &resp, sizeof(resp));
  return 0;
}

// Stands in for the platform crash callback (register dump, copy-engine and coexistence halt).
void wlan_platform_crash_cb(void) {}
// Stands in for the pre-crash callback that runs the OS layer's three pre-crash slots.
void wlan_pre_stm_crash_cb_handler(void) {}
// Stands in for the pre-crash clock check.
void platform_clk_check_prestm_handler(void) {}
// Stands in for the pre-crash SMP2P notification to the application processor.
void platform_prestm_crash_handler(void) {}
// Stands in for the minidump set-up (no minidump driver yet).
void platform_wlan_md_init(void) { ++interim_platform_calls.md_init; }
// Stands in for the minidump enable switch.
void platform_wlan_md_config(uint8_t) {}
// Stands in for the WLAN teardown (restore of the pristine data, power-down).
void wlan_platform_deinit(void) { ++interim_platform_calls.deinit; }
// Stands in for the restart path (halt, restart indication).
void platform_rejuvenate_path(void) {}
// Stands in for the restart acknowledgement: answers success.
void wlfw_handle_rejuvenate_ack_req(void*, xri_req_handle req_handle) {
  ++interim_platform_calls.rejuv_ack;
  (void)interim_answer_success(req_handle, WLFW_REJUVENATE_ACK_REQ);
}

// Stands in for the board-data download: answers success.
uint32_t wlfw_handle_bdf_download_req(xri_req_handle req_handle, const wlfw_bdf_download_req_msg*, uint32_t) {
  wlfw_bdf_download_resp_msg resp = {};
  xri_csi_send_resp(req_handle, WLFW_BDF_DOWNLOAD_REQ, &resp, sizeof(resp));
  return 0;
}
// Stands in for the calibration report: answers success and, in driver mode
// 5, fills the calibration memory regions and starts the stack for the
// cold-boot calibration.
uint32_t wlfw_handle_cal_report_req(xri_req_handle req_handle, const wlfw_cal_report_req_msg*, uint32_t) {
  interim_answer_success(req_handle, WLFW_CAL_REPORT_REQ);
  if (g_plat_ctxt.driver_mode == PLAT_DRIVER_MODE_COLD_BOOT_CAL) {
    uintptr_t area = (uintptr_t)interim_plat_static_area;
    bool window_at_phys = tovu_lookup_physaddr_64(plat_reg_base) == PLAT_MEM_REGION_WINDOW_PHYS;
    plat_mem_region_fill_wlan(area, tovu_lookup_physaddr_64(area), plat_reg_base, window_at_phys,
                              plat_init_num_macs());
    platform_init(1);
  }
  return 0;
}
// Stands in for the calibration download: answers success.
uint32_t wlfw_handle_cal_download_req(xri_req_handle req_handle, const wlfw_cal_download_req_msg*, uint32_t) {
  return interim_answer_success(req_handle, WLFW_CAL_DOWNLOAD_REQ);
}
// Stands in for the calibration upload: answers success without data.
uint32_t wlfw_handle_cal_upload_req(xri_req_handle req_handle, const wlfw_cal_upload_req_msg*, uint32_t) {
  interim_cal_upload_resp = wlfw_cal_upload_resp_msg{};
  xri_csi_send_resp(req_handle, WLFW_CAL_UPLOAD_REQ, &interim_cal_upload_resp, sizeof(interim_cal_upload_resp));
  return 0;
}
// Stands in for the host diagnostic read: answers success without data.
uint32_t wlfw_handle_athdiag_read_req(xri_req_handle req_handle, const wlfw_athdiag_read_req_msg*, uint32_t) {
  interim_athdiag_read_resp = wlfw_athdiag_read_resp_msg{};
  xri_csi_send_resp(req_handle, WLFW_ATHDIAG_READ_REQ, &interim_athdiag_read_resp, sizeof(interim_athdiag_read_resp));
  return 0;
}
// Stands in for the host diagnostic write: answers success.
uint32_t wlfw_handle_athdiag_write_req(xri_req_handle req_handle, const wlfw_athdiag_write_req_msg*, uint32_t) {
  return interim_answer_success(req_handle, WLFW_ATHDIAG_WRITE_REQ);
}

// Stands in for the WFC call-status client start.
void wfc_start_client(void) { ++interim_platform_calls.wfc_start; }
// Stands in for the WFC client release.
void wfc_release_client(void) { ++interim_platform_calls.wfc_release; }
// Stands in for the MCS client start.
void mcs_start_client(void) { ++interim_platform_calls.mcs_start; }
// Stands in for the MCS client release (and deregistration of its value).
void mcs_release_client(void) { ++interim_platform_calls.mcs_release; }
// Stands in for the call-state notification handling (no call-state queue yet).
void platform_call_state_notify_handle(void) {}
// Stands in for clearing the call-state callback table.
void platform_call_state_cb_clear(void) {}

// Stands in for the WLAN-service server stop.
void wls_server_stop(void) { ++interim_platform_calls.wls_stop; }

// Stands in for the power manager's latency request.
void _wal_spm_update_latency(uint32_t) { ++interim_platform_calls.latency; }
// Stands in for the power manager's battery-voltage update.
void wal_spm_vbatt_update(uint32_t level) {
  ++interim_platform_calls.vbatt;
  interim_platform_calls.last_vbatt = level;
}
// Stands in for the PHY calibration context's status word (no calibration context yet).
uint32_t halphy_cal_status_word(void) { return 0; }

// Stands in for opening the DCVS driver.
void platform_dcvs_open(void) {}

// Stands in for the RF chip driver's chip information: the cached chip id, variant and revision 0.
void halphy_rfa_GetChipInfo(uint32_t* variant, uint32_t* chip_id, uint32_t* revision) {
  if (variant) *variant = 0;
  if (chip_id) *chip_id = halphy_rfa_config_device_GetChipId();
  if (revision) *revision = 0;
}
