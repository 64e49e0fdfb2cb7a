// Calls of the platform thread, platform_init and the host control service
// into parts that are not built yet; each is defined in interim_platform.cpp
// until its owner lands (the owner's header then declares it and these
// declarations go).
#pragma once
#include <stdint.h>

#include "platform/wlfw_svc_idl.h"
#include "xri.h"

// ---- restart, crash handling and WLAN teardown ----------------------------------
void wlan_platform_crash_cb(void);
void wlan_pre_stm_crash_cb_handler(void);
void platform_clk_check_prestm_handler(void);
void platform_prestm_crash_handler(void);
// Clears the minidump region table and opens the minidump driver "/dev/wlanmd".
void platform_wlan_md_init(void);
void platform_wlan_md_config(uint8_t enable);
void wlan_platform_deinit(void);
// The restart path of the platform thread (signal bit 3).
void platform_rejuvenate_path(void);
// Restart acknowledgement (request 0x3A): answers and tears the stack down.
void wlfw_handle_rejuvenate_ack_req(void* conn, xri_req_handle req_handle);

// ---- board data and calibration data, diagnostic access --------------------------
// Each answers its request and returns the error code it answered (0: success).
uint32_t wlfw_handle_bdf_download_req(xri_req_handle req_handle, const wlfw_bdf_download_req_msg* req, uint32_t len);
uint32_t wlfw_handle_cal_report_req(xri_req_handle req_handle, const wlfw_cal_report_req_msg* req, uint32_t len);
uint32_t wlfw_handle_cal_download_req(xri_req_handle req_handle, const wlfw_cal_download_req_msg* req, uint32_t len);
uint32_t wlfw_handle_cal_upload_req(xri_req_handle req_handle, const wlfw_cal_upload_req_msg* req, uint32_t len);
uint32_t wlfw_handle_athdiag_read_req(xri_req_handle req_handle, const wlfw_athdiag_read_req_msg* req, uint32_t len);
uint32_t wlfw_handle_athdiag_write_req(xri_req_handle req_handle, const wlfw_athdiag_write_req_msg* req, uint32_t len);

// ---- modem service clients ----------------------------------------------------------
void wfc_start_client(void);
void wfc_release_client(void);
void mcs_start_client(void);
// Releases the MCS client, deregistering its value first when it has one.
void mcs_release_client(void);
// The call-state notification of signal bit 2 (queue, dispatch to "WLAN RT").
void platform_call_state_notify_handle(void);
// Clears the call-state callback table and its count.
void platform_call_state_cb_clear(void);

// ---- WLAN-service server -------------------------------------------------------------
void wls_server_stop(void);

// ---- power management, PHY calibration ---------------------------------------------------
void _wal_spm_update_latency(uint32_t mode);
void wal_spm_vbatt_update(uint32_t level);
// Status word of the PHY calibration context (0 when there is none).
uint32_t halphy_cal_status_word(void);

// ---- RF companion chip -----------------------------------------------------------------
// The RF chip variant, chip id and revision word.
void halphy_rfa_GetChipInfo(uint32_t* variant, uint32_t* chip_id, uint32_t* revision);

// ---- SoC bring-up helpers --------------------------------------------------------------
// Opens the DCVS driver (its handle is used by the fast-DCVS trigger).
void platform_dcvs_open(void);

// Counters of the interim definitions above (tests read them).
struct interim_platform_counts {
  uint32_t wfc_start, wfc_release, mcs_start, mcs_release, wls_stop, deinit, latency, vbatt, md_init, rejuv_ack;
  uint32_t last_vbatt;
};
extern interim_platform_counts interim_platform_calls;
