// Service descriptions of the WLAN service (0x39) and the location service
// (0x3a), from which the message service encodes and decodes their messages.
#include "platform/wls/wls_idl.h"

#include <stddef.h>

namespace {

#define N_(a) (uint32_t)(sizeof(a) / sizeof((a)[0]))
#define SZ_(S, f) (uint32_t)sizeof(((S*)nullptr)->f)
#define ESZ_(S, f) (uint32_t)sizeof(((S*)nullptr)->f[0])
#define OFF_(S, f) (uint32_t)offsetof(S, f)
// Members of a structure.
#define M_(S, f, t) {0, t, XRI_IDL_SCALAR, 0, 0, 0, 0, OFF_(S, f), SZ_(S, f), nullptr, 0}
#define MF_(S, f, t, n) {0, t, XRI_IDL_FIXED, 0, n, 0, 0, OFF_(S, f), ESZ_(S, f), nullptr, 0}
#define MV_(S, f, t, n) {0, t, XRI_IDL_VAR, 0, n, 0, OFF_(S, f##_len), OFF_(S, f), ESZ_(S, f), nullptr, 0}
#define MSTR_(S, f, n) {0, XRI_IDL_STRING, XRI_IDL_SCALAR, 0, n, 0, 0, OFF_(S, f), (uint32_t)(n) + 1, nullptr, 0}
#define MS_(S, f, mem) {0, XRI_IDL_STRUCT, XRI_IDL_SCALAR, 0, 0, 0, 0, OFF_(S, f), SZ_(S, f), mem, N_(mem)}
// TLVs of a message: mandatory (T) or optional (O).
#define T_(n, S, f, t) {n, t, XRI_IDL_SCALAR, 0, 0, 0, 0, OFF_(S, f), SZ_(S, f), nullptr, 0}
#define TF_(n, S, f, t, c) {n, t, XRI_IDL_FIXED, 0, c, 0, 0, OFF_(S, f), ESZ_(S, f), nullptr, 0}
#define TS_(n, S, f, mem) {n, XRI_IDL_STRUCT, XRI_IDL_SCALAR, 0, 0, 0, 0, OFF_(S, f), SZ_(S, f), mem, N_(mem)}
#define O_(n, S, f, t) {n, t, XRI_IDL_SCALAR, 1, 0, OFF_(S, f##_valid), 0, OFF_(S, f), SZ_(S, f), nullptr, 0}
#define OSTR_(n, S, f, c) \
  {n, XRI_IDL_STRING, XRI_IDL_SCALAR, 1, c, OFF_(S, f##_valid), 0, OFF_(S, f), (uint32_t)(c) + 1, nullptr, 0}
#define OS_(n, S, f, mem) {n, XRI_IDL_STRUCT, XRI_IDL_SCALAR, 1, 0, OFF_(S, f##_valid), 0, OFF_(S, f), SZ_(S, f), mem, N_(mem)}
#define OV_(n, S, f, t, c) \
  {n, t, XRI_IDL_VAR, 1, c, OFF_(S, f##_valid), OFF_(S, f##_len), OFF_(S, f), ESZ_(S, f), nullptr, 0}
#define OVS_(n, S, f, c, mem) \
  {n, XRI_IDL_STRUCT, XRI_IDL_VAR, 1, c, OFF_(S, f##_valid), OFF_(S, f##_len), OFF_(S, f), ESZ_(S, f), mem, N_(mem)}

constexpr uint8_t U8 = XRI_IDL_U8, U16 = XRI_IDL_U16, U32 = XRI_IDL_U32, U64 = XRI_IDL_U64;

// ---- records ----------------------------------------------------------------------
const xri_idl_elem k_resp_m[] = {M_(wls_resp_type, result, U16), M_(wls_resp_type, error, U16)};
const xri_idl_elem k_conn_state_m[] = {M_(wls_conn_state, key, U8), M_(wls_conn_state, state, U32)};
const xri_idl_elem k_conn_info_m[] = {
    M_(wls_conn_info, value_a, U8),     M_(wls_conn_info, value_b, U8), MF_(wls_conn_info, country, U8, 3),
    M_(wls_conn_info, value_c, U32),    MF_(wls_conn_info, bssid, U8, 6),
    MV_(wls_conn_info, ssid, U8, WLS_SSID_MAX),
};
const xri_idl_elem k_entry_m[] = {MF_(wls_report_entry, w, U32, WLS_REPORT_ENTRY_WORDS)};
const xri_idl_elem k_chan_set_m[] = {MSTR_(wls_chan_set, country, WLS_COUNTRY_MAX),
                                     MV_(wls_chan_set, freq, U16, WLS_CHAN_FREQS_MAX)};
const xri_idl_elem k_ssid_m[] = {MV_(wls_ssid, ssid, U8, WLS_SSID_MAX)};
const xri_idl_elem k_bss_m[] = {MF_(wls_bss_info, bssid, U8, 6), MV_(wls_bss_info, ssid, U8, WLS_SSID_MAX),
                                M_(wls_bss_info, value_c, U32), M_(wls_bss_info, value_d, U32)};
const xri_idl_elem k_meas_m[] = {
    MS_(wls_meas_entry, bss, k_bss_m), M_(wls_meas_entry, u8a, U8),     M_(wls_meas_entry, u64a, U64),
    M_(wls_meas_entry, u32a, U32),     M_(wls_meas_entry, u32b, U32),   M_(wls_meas_entry, u64b, U64),
    M_(wls_meas_entry, u32c, U32),     M_(wls_meas_entry, u8b, U8),     M_(wls_meas_entry, u8c, U8),
    MF_(wls_meas_entry, block, U8, 12), M_(wls_meas_entry, u8d, U8),    MF_(wls_meas_entry, w5, U32, 5),
    MF_(wls_meas_entry, b4, U8, 4),
};
const xri_idl_elem k_aux8_m[] = {M_(wls_meas_aux8, a, U16), MF_(wls_meas_aux8, b, U8, 5)};
const xri_idl_elem k_aux24_m[] = {M_(wls_meas_aux24, a, U32), MF_(wls_meas_aux24, b, U32, 5)};

// ---- WLAN service -----------------------------------------------------------------
const xri_idl_elem k_identity_req[] = {
    T_(0x01, wls_identity_req_msg, id, U32),
    TF_(0x02, wls_identity_req_msg, s2, U8, WLS_IDENT_BYTES),
    TF_(0x03, wls_identity_req_msg, s3, U8, WLS_IDENT_BYTES),
    TF_(0x04, wls_identity_req_msg, s4, U8, WLS_IDENT_BYTES),
    TF_(0x05, wls_identity_req_msg, s5, U8, WLS_IDENT_BYTES),
};
const xri_idl_elem k_resp_only[] = {TS_(0x02, wls_resp_msg, resp, k_resp_m)};
const xri_idl_elem k_report_req[] = {
    T_(0x01, wls_report_req_msg, t1, U8),
    T_(0x02, wls_report_req_msg, t2, U8),
    OS_(0x10, wls_report_req_msg, conn_state, k_conn_state_m),
    OS_(0x11, wls_report_req_msg, conn_info, k_conn_info_m),
    OV_(0x12, wls_report_req_msg, chans, U8, WLS_CHAN_NUMS_MAX),
    OVS_(0x13, wls_report_req_msg, entries, WLS_REPORT_ENTRIES_MAX, k_entry_m),
};
const xri_idl_msg k_wlansvc_reqs[] = {
    {WLS_IDENTITY_REQ, sizeof(wls_identity_req_msg), k_identity_req, N_(k_identity_req)},
    {WLS_REPORT_REQ, sizeof(wls_report_req_msg), k_report_req, N_(k_report_req)},
};
const xri_idl_msg k_wlansvc_resps[] = {
    {WLS_IDENTITY_REQ, sizeof(wls_resp_msg), k_resp_only, N_(k_resp_only)},
    {WLS_REPORT_REQ, sizeof(wls_resp_msg), k_resp_only, N_(k_resp_only)},
};

// ---- location service -------------------------------------------------------------
const xri_idl_elem k_get_info_resp[] = {
    TS_(0x02, wls_get_info_resp_msg, resp, k_resp_m),
    OSTR_(0x10, wls_get_info_resp_msg, version, WLS_STR_MAX),
    OSTR_(0x11, wls_get_info_resp_msg, s11, WLS_STR_MAX),
    OSTR_(0x12, wls_get_info_resp_msg, s12, WLS_STR_MAX),
    O_(0x13, wls_get_info_resp_msg, id, U32),
    OSTR_(0x14, wls_get_info_resp_msg, s14, WLS_STR_MAX),
    OSTR_(0x15, wls_get_info_resp_msg, s15, WLS_STR_MAX),
    O_(0x16, wls_get_info_resp_msg, no_identity, U32),
};
const xri_idl_elem k_get_report_req[] = {T_(0x01, wls_get_report_req_msg, token, U32),
                                         O_(0x10, wls_get_report_req_msg, selector, U32)};
const xri_idl_elem k_token_resp[] = {TS_(0x02, wls_token_resp_msg, resp, k_resp_m),
                                     O_(0x10, wls_token_resp_msg, token, U32)};
const xri_idl_elem k_measure_req[] = {
    T_(0x01, wls_measure_req_msg, job_id, U32),
    T_(0x02, wls_measure_req_msg, selector, U8),
    T_(0x03, wls_measure_req_msg, dwell_ms, U32),
    T_(0x04, wls_measure_req_msg, period_s, U32),
    OS_(0x10, wls_measure_req_msg, chans, k_chan_set_m),
    OVS_(0x11, wls_measure_req_msg, ssids, WLS_MEAS_SSIDS_MAX, k_ssid_m),
    O_(0x12, wls_measure_req_msg, t12, U8),
    O_(0x13, wls_measure_req_msg, mode, U32),
    O_(0x14, wls_measure_req_msg, t14, U32),
    O_(0x15, wls_measure_req_msg, t15, U32),
};
const xri_idl_elem k_subscribe_req[] = {
    T_(0x01, wls_subscribe_req_msg, token, U32),     O_(0x10, wls_subscribe_req_msg, enable, U8),
    O_(0x11, wls_subscribe_req_msg, mask, U64),      O_(0x12, wls_subscribe_req_msg, filter, U32),
    O_(0x13, wls_subscribe_req_msg, scan_value, U32), O_(0x14, wls_subscribe_req_msg, t14, U8),
};
const xri_idl_elem k_subscribe_resp[] = {TS_(0x02, wls_subscribe_resp_msg, resp, k_resp_m),
                                         O_(0x10, wls_subscribe_resp_msg, status, U32),
                                         O_(0x11, wls_subscribe_resp_msg, token, U32)};
const xri_idl_elem k_data_req[] = {OV_(0x10, wls_data_req_msg, data, U8, WLS_DATA_MAX)};
const xri_idl_elem k_status_resp[] = {TS_(0x02, wls_status_resp_msg, resp, k_resp_m),
                                      O_(0x10, wls_status_resp_msg, status, U32)};
const xri_idl_elem k_report_ind[] = {
    O_(0x10, wls_report_ind_msg, source, U64),
    O_(0x11, wls_report_ind_msg, token, U32),
    O_(0x12, wls_report_ind_msg, t12, U8),
    O_(0x13, wls_report_ind_msg, t13, U8),
    O_(0x14, wls_report_ind_msg, value_a, U8),
    O_(0x15, wls_report_ind_msg, kind, U8),
    O_(0x16, wls_report_ind_msg, key, U32),
    O_(0x17, wls_report_ind_msg, slot, U32),
    OS_(0x18, wls_report_ind_msg, wlan_bss, k_bss_m),
    OS_(0x19, wls_report_ind_msg, scan_bss, k_bss_m),
    OS_(0x1a, wls_report_ind_msg, chans, k_chan_set_m),
    OVS_(0x1b, wls_report_ind_msg, entries, WLS_REPORT_ENTRIES_MAX, k_entry_m),
};
const xri_idl_elem k_results_ind[] = {
    O_(0x10, wls_results_ind_msg, job_id, U32),
    OS_(0x11, wls_results_ind_msg, chans, k_chan_set_m),
    OVS_(0x12, wls_results_ind_msg, entries, WLS_MEAS_ENTRIES_MAX, k_meas_m),
    O_(0x13, wls_results_ind_msg, final_flag, U8),
    O_(0x14, wls_results_ind_msg, completion, U8),
    O_(0x15, wls_results_ind_msg, mode, U32),
    OVS_(0x16, wls_results_ind_msg, aux8, WLS_MEAS_ENTRIES_MAX, k_aux8_m),
    OVS_(0x17, wls_results_ind_msg, aux24, WLS_MEAS_ENTRIES_MAX, k_aux24_m),
    O_(0x18, wls_results_ind_msg, value, U32),
};
const xri_idl_elem k_job_status_ind[] = {O_(0x10, wls_job_status_ind_msg, reason, U32),
                                         OSTR_(0x11, wls_job_status_ind_msg, text, WLS_STR_MAX),
                                         O_(0x12, wls_job_status_ind_msg, job_id, U32)};
const xri_idl_elem k_data_ind[] = {OV_(0x10, wls_data_ind_msg, data, U8, WLS_DATA_MAX)};

const xri_idl_msg k_locsvc_reqs[] = {
    {WLS_GET_INFO_REQ, 0, nullptr, 0},
    {WLS_GET_REPORT_REQ, sizeof(wls_get_report_req_msg), k_get_report_req, N_(k_get_report_req)},
    {WLS_MEASURE_REQ, sizeof(wls_measure_req_msg), k_measure_req, N_(k_measure_req)},
    {WLS_SUBSCRIBE_REQ, sizeof(wls_subscribe_req_msg), k_subscribe_req, N_(k_subscribe_req)},
    {WLS_DATA_REQ, sizeof(wls_data_req_msg), k_data_req, N_(k_data_req)},
};
const xri_idl_msg k_locsvc_resps[] = {
    {WLS_GET_INFO_REQ, sizeof(wls_get_info_resp_msg), k_get_info_resp, N_(k_get_info_resp)},
    {WLS_GET_REPORT_REQ, sizeof(wls_token_resp_msg), k_token_resp, N_(k_token_resp)},
    {WLS_MEASURE_REQ, sizeof(wls_token_resp_msg), k_token_resp, N_(k_token_resp)},
    {WLS_SUBSCRIBE_REQ, sizeof(wls_subscribe_resp_msg), k_subscribe_resp, N_(k_subscribe_resp)},
    {WLS_DATA_REQ, sizeof(wls_status_resp_msg), k_status_resp, N_(k_status_resp)},
};
const xri_idl_msg k_locsvc_inds[] = {
    {WLS_REPORT_IND, sizeof(wls_report_ind_msg), k_report_ind, N_(k_report_ind)},
    {WLS_REPORT_PUSH_IND, sizeof(wls_report_ind_msg), k_report_ind, N_(k_report_ind)},
    {WLS_RESULTS_IND, sizeof(wls_results_ind_msg), k_results_ind, N_(k_results_ind)},
    {WLS_JOB_STATUS_IND, sizeof(wls_job_status_ind_msg), k_job_status_ind, N_(k_job_status_ind)},
    {WLS_DATA_IND, sizeof(wls_data_ind_msg), k_data_ind, N_(k_data_ind)},
};

const xri_idl_service_object k_wlansvc_obj = {
    WLS_WLANSVC_ID,       WLS_WLANSVC_IDL_MAJOR, WLS_WLANSVC_IDL_MINOR, WLS_WLANSVC_MAX_MSG_LEN, k_wlansvc_reqs,
    N_(k_wlansvc_reqs), k_wlansvc_resps,       N_(k_wlansvc_resps),   nullptr,                 0};
const xri_idl_service_object k_locsvc_obj = {
    WLS_LOCSVC_ID,       WLS_LOCSVC_IDL_MAJOR, WLS_LOCSVC_IDL_MINOR, WLS_LOCSVC_MAX_MSG_LEN, k_locsvc_reqs,
    N_(k_locsvc_reqs), k_locsvc_resps,       N_(k_locsvc_resps),   k_locsvc_inds,          N_(k_locsvc_inds)};

}  // namespace

xri_idl_service_object_type wls_wlansvc_get_service_object(void) { return &k_wlansvc_obj; }
xri_idl_service_object_type wls_locsvc_get_service_object(void) { return &k_locsvc_obj; }
