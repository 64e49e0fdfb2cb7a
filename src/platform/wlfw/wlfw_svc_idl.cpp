// Service description of the host control service: for every message, its
// TLVs in order with their element kinds, limits and the places of their
// fields in the decoded structures of wlfw_svc_idl.h.
#include "platform/wlfw/wlfw_svc_idl.h"

#include <stddef.h>

namespace {

#define N_(a) (uint32_t)(sizeof(a) / sizeof((a)[0]))
#define FSZ_(T, f) (uint32_t)sizeof(((T*)nullptr)->f)
#define ESZ_(T, f) (uint32_t)sizeof(((T*)nullptr)->f[0])

// Structure members (offsets within the structure S).
#define XM(S, f, t) {0, t, XRI_IDL_SCALAR, 0, 0, 0, 0, (uint32_t)offsetof(S, f), FSZ_(S, f), nullptr, 0}
#define XM_STR(S, f, max) {0, XRI_IDL_STRING, XRI_IDL_SCALAR, 0, max, 0, 0, (uint32_t)offsetof(S, f), (max) + 1, nullptr, 0}
#define XM_SVAR(S, f, max, mem) \
  {0, XRI_IDL_STRUCT, XRI_IDL_VAR, 0, max, 0, (uint32_t)offsetof(S, f##_len), (uint32_t)offsetof(S, f), ESZ_(S, f), mem, N_(mem)}

// Message TLVs (offsets within the message structure M); O = optional.
#define XT(tlv, M, f, t) {tlv, t, XRI_IDL_SCALAR, 0, 0, 0, 0, (uint32_t)offsetof(M, f), FSZ_(M, f), nullptr, 0}
#define XTO(tlv, M, f, t) \
  {tlv, t, XRI_IDL_SCALAR, 1, 0, (uint32_t)offsetof(M, f##_valid), 0, (uint32_t)offsetof(M, f), FSZ_(M, f), nullptr, 0}
#define XTO_STR(tlv, M, f, max) \
  {tlv, XRI_IDL_STRING, XRI_IDL_SCALAR, 1, max, (uint32_t)offsetof(M, f##_valid), 0, (uint32_t)offsetof(M, f), (max) + 1, nullptr, 0}
#define XT_VAR(tlv, M, f, t, max) \
  {tlv, t, XRI_IDL_VAR, 0, max, 0, (uint32_t)offsetof(M, f##_len), (uint32_t)offsetof(M, f), ESZ_(M, f), nullptr, 0}
#define XTO_VAR(tlv, M, f, t, max) \
  {tlv, t, XRI_IDL_VAR, 1, max, (uint32_t)offsetof(M, f##_valid), (uint32_t)offsetof(M, f##_len), (uint32_t)offsetof(M, f), ESZ_(M, f), nullptr, 0}
#define XTO_FIX(tlv, M, f, t, n) \
  {tlv, t, XRI_IDL_FIXED, 1, n, (uint32_t)offsetof(M, f##_valid), 0, (uint32_t)offsetof(M, f), ESZ_(M, f), nullptr, 0}
#define XT_S(tlv, M, f, mem) {tlv, XRI_IDL_STRUCT, XRI_IDL_SCALAR, 0, 0, 0, 0, (uint32_t)offsetof(M, f), FSZ_(M, f), mem, N_(mem)}
#define XTO_S(tlv, M, f, mem) \
  {tlv, XRI_IDL_STRUCT, XRI_IDL_SCALAR, 1, 0, (uint32_t)offsetof(M, f##_valid), 0, (uint32_t)offsetof(M, f), FSZ_(M, f), mem, N_(mem)}
#define XT_SVAR(tlv, M, f, max, mem) \
  {tlv, XRI_IDL_STRUCT, XRI_IDL_VAR, 0, max, 0, (uint32_t)offsetof(M, f##_len), (uint32_t)offsetof(M, f), ESZ_(M, f), mem, N_(mem)}
#define XTO_SVAR(tlv, M, f, max, mem) \
  {tlv, XRI_IDL_STRUCT, XRI_IDL_VAR, 1, max, (uint32_t)offsetof(M, f##_valid), (uint32_t)offsetof(M, f##_len), (uint32_t)offsetof(M, f), ESZ_(M, f), mem, N_(mem)}
#define XTO_SFIX(tlv, M, f, n, mem) \
  {tlv, XRI_IDL_STRUCT, XRI_IDL_FIXED, 1, n, (uint32_t)offsetof(M, f##_valid), 0, (uint32_t)offsetof(M, f), ESZ_(M, f), mem, N_(mem)}
// The response header, TLV 0x02, first in every response.
#define XRESP(M) XT_S(0x02, M, resp, k_resp_members)

constexpr uint8_t U8 = XRI_IDL_U8, U16 = XRI_IDL_U16, U32 = XRI_IDL_U32, U64 = XRI_IDL_U64;

// ---- structures ---------------------------------------------------------------------
const xri_idl_elem k_resp_members[] = {
    XM(wlfw_response_type, result, U16),
    XM(wlfw_response_type, error, U16),
};
const xri_idl_elem k_pipe_cfg_members[] = {
    XM(wlfw_ce_tgt_pipe_cfg, pipe_num, U32), XM(wlfw_ce_tgt_pipe_cfg, pipe_dir, U32),
    XM(wlfw_ce_tgt_pipe_cfg, nentries, U32), XM(wlfw_ce_tgt_pipe_cfg, nbytes_max, U32),
    XM(wlfw_ce_tgt_pipe_cfg, flags, U32),
};
const xri_idl_elem k_svc_cfg_members[] = {
    XM(wlfw_ce_svc_pipe_cfg, service_id, U32),
    XM(wlfw_ce_svc_pipe_cfg, pipe_dir, U32),
    XM(wlfw_ce_svc_pipe_cfg, pipe_num, U32),
};
const xri_idl_elem k_shadow_members[] = {
    XM(wlfw_shadow_reg_cfg, id, U16),
    XM(wlfw_shadow_reg_cfg, offset, U16),
};
const xri_idl_elem k_shadow_v2_members[] = {XM(wlfw_shadow_reg_v2_cfg, addr, U32)};
const xri_idl_elem k_pair_members[] = {XM(wlfw_wlan_cfg_pair, a, U32), XM(wlfw_wlan_cfg_pair, b, U32)};
const xri_idl_elem k_chip_members[] = {XM(wlfw_rf_chip_info, chip_id, U32), XM(wlfw_rf_chip_info, chip_family, U32)};
const xri_idl_elem k_fw_version_members[] = {
    XM(wlfw_fw_version_info, fw_version, U32),
    XM_STR(wlfw_fw_version_info, fw_build_timestamp, WLFW_BUILD_TIME_MAX),
};
const xri_idl_elem k_region_members[] = {
    XM(wlfw_memory_region_info, region_addr, U64),
    XM(wlfw_memory_region_info, size, U32),
    XM(wlfw_memory_region_info, secure_flag, U8),
};
const xri_idl_elem k_ddr_range_members[] = {XM(wlfw_host_ddr_range, start, U64), XM(wlfw_host_ddr_range, size, U64)};
const xri_idl_elem k_mem_cfg_members[] = {
    XM(wlfw_mem_cfg_s, offset, U64),
    XM(wlfw_mem_cfg_s, size, U32),
    XM(wlfw_mem_cfg_s, secure_flag, U8),
};
const xri_idl_elem k_mem_seg_members[] = {
    XM(wlfw_mem_seg_s, size, U32),
    XM(wlfw_mem_seg_s, type, U32),
    XM_SVAR(wlfw_mem_seg_s, mem_cfg, WLFW_MSA_PARTS_MAX, k_mem_cfg_members),
};
const xri_idl_elem k_mem_seg_resp_members[] = {
    XM(wlfw_mem_seg_resp_s, addr, U64),
    XM(wlfw_mem_seg_resp_s, size, U32),
    XM(wlfw_mem_seg_resp_s, type, U32),
    XM(wlfw_mem_seg_resp_s, restore, U8),
};

// ---- requests -------------------------------------------------------------------------
using IR = wlfw_ind_register_req_msg;
const xri_idl_elem k_ind_register_req[] = {
    XTO(0x10, IR, fw_ready_enable, U8),        XTO(0x11, IR, cal_download_enable, U8),
    XTO(0x12, IR, cal_upload_enable, U8),      XTO(0x13, IR, msa_ready_enable, U8),
    XTO(0x14, IR, pin_connect_result_enable, U8), XTO(0x15, IR, client_id, U32),
    XTO(0x16, IR, request_mem_enable, U8),     XTO(0x17, IR, fw_mem_ready_enable, U8),
    XTO(0x18, IR, cold_boot_cal_done_enable, U8), XTO(0x19, IR, rejuvenate_enable, U32),
    XTO(0x1A, IR, xo_cal_enable, U8),          XTO(0x1B, IR, cal_done_enable, U8),
    XTO(0x1C, IR, tlv_1c, U8),                 XTO(0x1D, IR, qdss_trace_save_enable, U8),
    XTO(0x1E, IR, tlv_1e, U8),                 XTO(0x1F, IR, tlv_1f, U8),
    XTO(0x20, IR, tlv_20, U8),                 XTO(0x21, IR, tlv_21, U8),
    XTO(0x22, IR, tlv_22, U8),
};
const xri_idl_elem k_wlan_mode_req[] = {
    XT(0x01, wlfw_wlan_mode_req_msg, mode, U32),
    XTO(0x10, wlfw_wlan_mode_req_msg, hw_debug, U8),
};
using WC = wlfw_wlan_cfg_req_msg;
const xri_idl_elem k_wlan_cfg_req[] = {
    XTO_STR(0x10, WC, host_version, WLFW_HOST_VERSION_MAX),
    XTO_SVAR(0x11, WC, tgt_cfg, WLFW_PIPE_CFG_MAX, k_pipe_cfg_members),
    XTO_SVAR(0x12, WC, svc_cfg, WLFW_SVC_MAP_MAX, k_svc_cfg_members),
    XTO_SVAR(0x13, WC, shadow_reg, WLFW_SHADOW_MAX, k_shadow_members),
    XTO_SVAR(0x14, WC, shadow_reg_v2, WLFW_SHADOW_V2_MAX, k_shadow_v2_members),
    XTO_S(0x15, WC, tlv_15, k_pair_members),
    XTO_SVAR(0x16, WC, tlv_16, WLFW_SHADOW_V3_MAX, k_shadow_members),
};
using BD = wlfw_bdf_download_req_msg;
const xri_idl_elem k_bdf_download_req[] = {
    XT(0x01, BD, valid, U8),         XTO(0x10, BD, file_id, U32), XTO(0x11, BD, total_size, U32),
    XTO(0x12, BD, seg_id, U32),      XTO_VAR(0x13, BD, data, U8, WLFW_DATA_MAX),
    XTO(0x14, BD, end, U8),          XTO(0x15, BD, bdf_type, U8),
};
const xri_idl_elem k_cal_report_req[] = {
    XT_VAR(0x01, wlfw_cal_report_req_msg, meta_data, U32, WLFW_CAL_FILES_MAX),
    XTO(0x10, wlfw_cal_report_req_msg, xo_cal_data, U8),
    XTO(0x11, wlfw_cal_report_req_msg, tlv_11, U8),
};
using CD = wlfw_cal_download_req_msg;
const xri_idl_elem k_cal_download_req[] = {
    XT(0x01, CD, valid, U8),         XTO(0x10, CD, file_id, U32), XTO(0x11, CD, total_size, U32),
    XTO(0x12, CD, seg_id, U32),      XTO_VAR(0x13, CD, data, U8, WLFW_DATA_MAX),
    XTO(0x14, CD, end, U8),          XTO(0x15, CD, tlv_15, U32),
};
const xri_idl_elem k_cal_upload_req[] = {
    XT(0x01, wlfw_cal_upload_req_msg, file_id, U32),
    XT(0x02, wlfw_cal_upload_req_msg, seg_id, U32),
};
const xri_idl_elem k_msa_info_req[] = {
    XT(0x01, wlfw_msa_info_req_msg, msa_addr, U64),
    XT(0x02, wlfw_msa_info_req_msg, size, U32),
};
const xri_idl_elem k_ini_req[] = {XTO(0x10, wlfw_ini_req_msg, enablefwlog, U8)};
const xri_idl_elem k_athdiag_read_req[] = {
    XT(0x01, wlfw_athdiag_read_req_msg, offset, U32),
    XT(0x02, wlfw_athdiag_read_req_msg, mem_type, U32),
    XT(0x03, wlfw_athdiag_read_req_msg, data_len, U32),
};
const xri_idl_elem k_athdiag_write_req[] = {
    XT(0x01, wlfw_athdiag_write_req_msg, offset, U32),
    XT(0x02, wlfw_athdiag_write_req_msg, mem_type, U32),
    XT_VAR(0x03, wlfw_athdiag_write_req_msg, data, U8, WLFW_DATA_MAX),
};
const xri_idl_elem k_vbatt_req[] = {XT(0x01, wlfw_vbatt_req_msg, voltage_uv, U64)};
const xri_idl_elem k_mac_addr_req[] = {XTO_FIX(0x10, wlfw_mac_addr_req_msg, mac_addr, U8, 6)};
using HC = wlfw_host_cap_req_msg;
const xri_idl_elem k_host_cap_req[] = {
    XTO(0x10, HC, num_clients, U32), XTO(0x11, HC, tlv_11, U32),
    XTO_VAR(0x12, HC, tlv_12, U32, WLFW_HOST_CAP_WORDS_MAX),
    XTO(0x13, HC, kvns_core_disabled, U8), XTO(0x14, HC, tlv_14, U8), XTO(0x15, HC, tlv_15, U8),
    XTO(0x16, HC, tlv_16, U8), XTO(0x17, HC, tlv_17, U8), XTO(0x18, HC, tlv_18, U8),
    XTO(0x19, HC, tlv_19, U8), XTO(0x1A, HC, tlv_1a, U8), XTO(0x1B, HC, tlv_1b, U32),
    XTO(0x1C, HC, tlv_1c, U8), XTO(0x1D, HC, tlv_1d, U16),
    XTO_STR(0x1E, HC, tlv_1e, WLFW_HOST_CAP_NAME_MAX),
    XTO_SFIX(0x1F, HC, ddr_range, 3, k_ddr_range_members),
    XTO(0x20, HC, tlv_20, U32),
};
const xri_idl_elem k_respond_mem_req[] = {
    XT_SVAR(0x01, wlfw_respond_mem_req_msg, mem_seg, WLFW_MEM_SEG_MAX, k_mem_seg_resp_members),
};
const xri_idl_elem k_feature_mask_req[] = {XTO(0x10, wlfw_dynamic_feature_mask_req_msg, mask, U64)};
const xri_idl_elem k_m3_info_req[] = {
    XT(0x01, wlfw_m3_info_req_msg, addr, U64),
    XT(0x02, wlfw_m3_info_req_msg, size, U32),
};
const xri_idl_elem k_qdss_mem_info_req[] = {
    XT_SVAR(0x01, wlfw_qdss_trace_mem_info_req_msg, mem_seg, WLFW_MEM_SEG_MAX, k_mem_seg_resp_members),
};
const xri_idl_elem k_data_upload_req[] = {XT(0x01, wlfw_data_upload_req_msg, seg_id, U32)};
const xri_idl_elem k_shutdown_req[] = {XTO(0x10, wlfw_shutdown_req_msg, shutdown, U8)};
using AS = wlfw_antenna_switch_req_msg;
const xri_idl_elem k_antenna_switch_req[] = {
    XTO(0x10, AS, tlv_10, U32), XTO(0x11, AS, tlv_11, U32),
    XTO_VAR(0x12, AS, tlv_12, U8, WLFW_DATA_MAX), XTO(0x13, AS, tlv_13, U8),
};
using AG = wlfw_antenna_grant_req_msg;
const xri_idl_elem k_antenna_grant_req[] = {
    XTO(0x10, AG, tlv_10, U32), XTO(0x11, AG, tlv_11, U64), XTO(0x12, AG, tlv_12, U32),
};
const xri_idl_elem k_u64_opt[] = {XTO(0x10, wlfw_u64_opt_msg, tlv_10, U64)};
using TW = wlfw_wfc_call_twt_config_req_msg;
const xri_idl_elem k_twt_config_req[] = {
    XT_VAR(0x01, TW, tlv_01, U8, WLFW_TWT_CFG_MAX), XTO(0x10, TW, tlv_10, U8), XTO(0x11, TW, tlv_11, U8),
    XTO(0x12, TW, tlv_12, U8), XTO(0x13, TW, tlv_13, U64), XTO(0x14, TW, tlv_14, U16), XTO(0x15, TW, tlv_15, U32),
};
const xri_idl_elem k_qdss_config_req[] = {
    XT(0x01, wlfw_qdss_trace_config_req_msg, tlv_01, U8),
    XT_VAR(0x02, wlfw_qdss_trace_config_req_msg, tlv_02, U8, WLFW_DATA_MAX),
};
const xri_idl_elem k_u32_pair_req[] = {
    XT(0x01, wlfw_u32_pair_req_msg, tlv_01, U32),
    XT(0x02, wlfw_u32_pair_req_msg, tlv_02, U32),
};
const xri_idl_elem k_u32_opt_req[] = {XTO(0x10, wlfw_u32_opt_req_msg, tlv_10, U32)};
const xri_idl_elem k_u32_req[] = {XT(0x01, wlfw_u32_req_msg, tlv_01, U32)};

// ---- responses ---------------------------------------------------------------------------
const xri_idl_elem k_generic_resp[] = {XRESP(wlfw_generic_resp_msg)};
const xri_idl_elem k_ind_register_resp[] = {
    XRESP(wlfw_ind_register_resp_msg),
    XTO(0x10, wlfw_ind_register_resp_msg, fw_status, U64),
};
using CR = wlfw_cap_resp_msg;
const xri_idl_elem k_cap_resp[] = {
    XRESP(CR),
    XTO_S(0x10, CR, chip_info, k_chip_members),
    XTO(0x11, CR, board_id, U32),
    XTO(0x12, CR, soc_id, U32),
    XTO_S(0x13, CR, fw_version_info, k_fw_version_members),
    XTO_STR(0x14, CR, fw_build_id, WLFW_BUILD_ID_MAX),
    XTO(0x15, CR, tlv_15, U8), XTO(0x16, CR, tlv_16, U32), XTO(0x17, CR, tlv_17, U32),
    XTO(0x18, CR, tlv_18, U32), XTO(0x19, CR, tlv_19, U32), XTO(0x1A, CR, tlv_1a, U64),
    XTO(0x1B, CR, rf_chip_value, U32),
};
const xri_idl_elem k_bdf_download_resp[] = {
    XRESP(wlfw_bdf_download_resp_msg),
    XTO(0x10, wlfw_bdf_download_resp_msg, tlv_10, U64),
};
using CU = wlfw_cal_upload_resp_msg;
const xri_idl_elem k_cal_upload_resp[] = {
    XRESP(CU), XTO(0x10, CU, file_id, U32), XTO(0x11, CU, total_size, U32), XTO(0x12, CU, seg_id, U32),
    XTO_VAR(0x13, CU, data, U8, WLFW_DATA_MAX), XTO(0x14, CU, end, U8), XTO(0x15, CU, tlv_15, U32),
};
const xri_idl_elem k_msa_info_resp[] = {
    XRESP(wlfw_msa_info_resp_msg),
    XT_SVAR(0x03, wlfw_msa_info_resp_msg, mem_region_info, WLFW_MSA_PARTS_MAX, k_region_members),
};
const xri_idl_elem k_athdiag_read_resp[] = {
    XRESP(wlfw_athdiag_read_resp_msg),
    XTO_VAR(0x10, wlfw_athdiag_read_resp_msg, data, U8, WLFW_DATA_MAX),
};
using FM = wlfw_dynamic_feature_mask_resp_msg;
const xri_idl_elem k_feature_mask_resp[] = {XRESP(FM), XTO(0x10, FM, prev_mask, U64), XTO(0x11, FM, curr_mask, U64)};
using DU = wlfw_data_upload_resp_msg;
const xri_idl_elem k_data_upload_resp[] = {
    XRESP(DU), XTO(0x10, DU, upload_id, U32), XTO(0x11, DU, seg_id, U32),
    XTO_VAR(0x12, DU, data, U8, WLFW_DATA_MAX), XTO(0x13, DU, end, U8),
};
const xri_idl_elem k_exit_power_save_resp[] = {
    XRESP(wlfw_exit_power_save_resp_msg),
    XTO(0x10, wlfw_exit_power_save_resp_msg, tlv_10, U64),
};
const xri_idl_elem k_get_info_resp[] = {
    XRESP(wlfw_get_info_resp_msg),
    XTO(0x10, wlfw_get_info_resp_msg, tlv_10, U64),
    XTO(0x11, wlfw_get_info_resp_msg, tlv_11, U32),
};

// ---- indications ----------------------------------------------------------------------------
const xri_idl_elem k_cal_download_ind[] = {
    XT(0x01, wlfw_cal_download_ind_msg, cal_id, U32),
    XTO(0x10, wlfw_cal_download_ind_msg, total_size, U32),
    XTO(0x11, wlfw_cal_download_ind_msg, tlv_11, U32),
};
const xri_idl_elem k_cal_upload_ind[] = {
    XT(0x01, wlfw_cal_upload_ind_msg, tlv_01, U32),
    XT(0x02, wlfw_cal_upload_ind_msg, tlv_02, U32),
    XTO(0x10, wlfw_cal_upload_ind_msg, tlv_10, U32),
};
const xri_idl_elem k_msa_ready_ind[] = {
    XTO(0x10, wlfw_msa_ready_ind_msg, tlv_10, U32),
    XTO(0x11, wlfw_msa_ready_ind_msg, tlv_11, U16),
};
using PC = wlfw_pin_connect_result_ind_msg;
const xri_idl_elem k_pin_connect_ind[] = {
    XTO(0x10, PC, pwr_pin_result, U32), XTO(0x11, PC, phy_io_pin_result, U32), XTO(0x12, PC, rf_pin_result, U32),
};
const xri_idl_elem k_request_mem_ind[] = {
    XT_SVAR(0x01, wlfw_request_mem_ind_msg, mem_seg, WLFW_MEM_SEG_MAX, k_mem_seg_members),
};
using RJ = wlfw_rejuvenate_ind_msg;
const xri_idl_elem k_rejuvenate_ind[] = {
    XTO(0x10, RJ, cause_for_rejuvenation, U8), XTO(0x11, RJ, requesting_sub_system, U8),
    XTO(0x12, RJ, line_number, U16), XTO_STR(0x13, RJ, function_name, WLFW_FUNC_NAME_MAX),
};
const xri_idl_elem k_xo_cal_ind[] = {XT(0x01, wlfw_xo_cal_ind_msg, xo_cal_data, U8)};
using QS = wlfw_qdss_trace_save_ind_msg;
const xri_idl_elem k_qdss_save_ind[] = {
    XT(0x01, QS, tlv_01, U32), XT(0x02, QS, tlv_02, U32),
    XTO_SVAR(0x10, QS, tlv_10, WLFW_MEM_SEG_MAX, k_mem_seg_resp_members), XTO_STR(0x11, QS, tlv_11, 16),
};
const xri_idl_elem k_qdss_free_ind[] = {
    XTO_SVAR(0x10, wlfw_qdss_trace_free_ind_msg, tlv_10, WLFW_MEM_SEG_MAX, k_mem_seg_resp_members),
};
using GI = wlfw_respond_get_info_ind_msg;
const xri_idl_elem k_get_info_ind[] = {
    XT_VAR(0x01, GI, tlv_01, U8, WLFW_DATA_MAX), XTO(0x10, GI, tlv_10, U8), XTO(0x11, GI, tlv_11, U8),
    XTO(0x12, GI, tlv_12, U32),
};
const xri_idl_elem k_m3_dump_ind[] = {
    XT(0x01, wlfw_m3_dump_upload_ind_msg, tlv_01, U32),
    XT(0x02, wlfw_m3_dump_upload_ind_msg, tlv_02, U64),
    XT(0x03, wlfw_m3_dump_upload_ind_msg, tlv_03, U64),
};
using TI = wlfw_wfc_call_twt_config_ind_msg;
const xri_idl_elem k_twt_config_ind[] = {
    XTO(0x10, TI, tlv_10, U64), XTO(0x11, TI, tlv_11, U16), XTO(0x12, TI, tlv_12, U16),
    XTO(0x13, TI, tlv_13, U16), XTO(0x14, TI, tlv_14, U16), XTO(0x15, TI, tlv_15, U8),
};

#define MSG_(id, T, elems) {id, (uint32_t)sizeof(T), elems, N_(elems)}
#define MSG_EMPTY_(id) {id, (uint32_t)sizeof(wlfw_empty_msg), nullptr, 0}

const xri_idl_msg k_reqs[] = {
    MSG_(0x20, wlfw_ind_register_req_msg, k_ind_register_req),
    MSG_(0x22, wlfw_wlan_mode_req_msg, k_wlan_mode_req),
    MSG_(0x23, wlfw_wlan_cfg_req_msg, k_wlan_cfg_req),
    MSG_EMPTY_(0x24),
    MSG_(0x25, wlfw_bdf_download_req_msg, k_bdf_download_req),
    MSG_(0x26, wlfw_cal_report_req_msg, k_cal_report_req),
    MSG_(0x27, wlfw_cal_download_req_msg, k_cal_download_req),
    MSG_(0x29, wlfw_cal_upload_req_msg, k_cal_upload_req),
    MSG_(0x2D, wlfw_msa_info_req_msg, k_msa_info_req),
    MSG_EMPTY_(0x2E),
    MSG_(0x2F, wlfw_ini_req_msg, k_ini_req),
    MSG_(0x30, wlfw_athdiag_read_req_msg, k_athdiag_read_req),
    MSG_(0x31, wlfw_athdiag_write_req_msg, k_athdiag_write_req),
    MSG_(0x32, wlfw_vbatt_req_msg, k_vbatt_req),
    MSG_(0x33, wlfw_mac_addr_req_msg, k_mac_addr_req),
    MSG_(0x34, wlfw_host_cap_req_msg, k_host_cap_req),
    MSG_(0x36, wlfw_respond_mem_req_msg, k_respond_mem_req),
    MSG_EMPTY_(0x3A),
    MSG_(0x3B, wlfw_dynamic_feature_mask_req_msg, k_feature_mask_req),
    MSG_(0x3C, wlfw_m3_info_req_msg, k_m3_info_req),
    MSG_(0x40, wlfw_qdss_trace_mem_info_req_msg, k_qdss_mem_info_req),
    MSG_(0x42, wlfw_data_upload_req_msg, k_data_upload_req),
    MSG_(0x43, wlfw_shutdown_req_msg, k_shutdown_req),
    MSG_(0x44, wlfw_antenna_switch_req_msg, k_antenna_switch_req),
    MSG_(0x45, wlfw_antenna_grant_req_msg, k_antenna_grant_req),
    MSG_EMPTY_(0x47),
    MSG_(0x48, wlfw_u64_opt_msg, k_u64_opt),
    MSG_(0x49, wlfw_wfc_call_twt_config_req_msg, k_twt_config_req),
    MSG_(0x4A, wlfw_qdss_trace_config_req_msg, k_qdss_config_req),
    MSG_EMPTY_(0x4C),
    MSG_(0x4E, wlfw_u32_pair_req_msg, k_u32_pair_req),
    MSG_(0x4F, wlfw_u32_opt_req_msg, k_u32_opt_req),
    MSG_EMPTY_(0x50),
    MSG_(0x53, wlfw_u32_req_msg, k_u32_req),
};

#define GEN_RESP_(id) MSG_(id, wlfw_generic_resp_msg, k_generic_resp)
const xri_idl_msg k_resps[] = {
    MSG_(0x20, wlfw_ind_register_resp_msg, k_ind_register_resp),
    GEN_RESP_(0x22), GEN_RESP_(0x23),
    MSG_(0x24, wlfw_cap_resp_msg, k_cap_resp),
    MSG_(0x25, wlfw_bdf_download_resp_msg, k_bdf_download_resp),
    GEN_RESP_(0x26), GEN_RESP_(0x27),
    MSG_(0x29, wlfw_cal_upload_resp_msg, k_cal_upload_resp),
    MSG_(0x2D, wlfw_msa_info_resp_msg, k_msa_info_resp),
    GEN_RESP_(0x2E), GEN_RESP_(0x2F),
    MSG_(0x30, wlfw_athdiag_read_resp_msg, k_athdiag_read_resp),
    GEN_RESP_(0x31), GEN_RESP_(0x32), GEN_RESP_(0x33), GEN_RESP_(0x34), GEN_RESP_(0x36), GEN_RESP_(0x3A),
    MSG_(0x3B, wlfw_dynamic_feature_mask_resp_msg, k_feature_mask_resp),
    GEN_RESP_(0x3C), GEN_RESP_(0x40),
    MSG_(0x42, wlfw_data_upload_resp_msg, k_data_upload_resp),
    GEN_RESP_(0x43), GEN_RESP_(0x44), GEN_RESP_(0x45),
    MSG_(0x47, wlfw_exit_power_save_resp_msg, k_exit_power_save_resp),
    GEN_RESP_(0x48), GEN_RESP_(0x49), GEN_RESP_(0x4A),
    MSG_(0x4C, wlfw_get_info_resp_msg, k_get_info_resp),
    GEN_RESP_(0x4E), GEN_RESP_(0x4F), GEN_RESP_(0x50), GEN_RESP_(0x53),
};

const xri_idl_msg k_inds[] = {
    MSG_EMPTY_(0x21),
    MSG_(0x28, wlfw_cal_download_ind_msg, k_cal_download_ind),
    MSG_(0x2A, wlfw_cal_upload_ind_msg, k_cal_upload_ind),
    MSG_(0x2B, wlfw_msa_ready_ind_msg, k_msa_ready_ind),
    MSG_(0x2C, wlfw_pin_connect_result_ind_msg, k_pin_connect_ind),
    MSG_(0x35, wlfw_request_mem_ind_msg, k_request_mem_ind),
    MSG_EMPTY_(0x37),
    MSG_EMPTY_(0x38),
    MSG_(0x39, wlfw_rejuvenate_ind_msg, k_rejuvenate_ind),
    MSG_(0x3D, wlfw_xo_cal_ind_msg, k_xo_cal_ind),
    MSG_EMPTY_(0x3E),
    MSG_(0x3F, wlfw_request_mem_ind_msg, k_request_mem_ind),
    MSG_(0x41, wlfw_qdss_trace_save_ind_msg, k_qdss_save_ind),
    MSG_(0x46, wlfw_qdss_trace_free_ind_msg, k_qdss_free_ind),
    MSG_(0x4B, wlfw_respond_get_info_ind_msg, k_get_info_ind),
    MSG_(0x4D, wlfw_m3_dump_upload_ind_msg, k_m3_dump_ind),
    MSG_(0x51, wlfw_wfc_call_twt_config_ind_msg, k_twt_config_ind),
    MSG_EMPTY_(0x52),
};

static_assert(N_(k_reqs) == 34, "34 requests");
static_assert(N_(k_resps) == 34, "34 responses");
static_assert(N_(k_inds) == 18, "18 indications");

const xri_idl_service_object k_wlfw_service = {
    WLFW_SERVICE_ID, WLFW_IDL_VERSION, WLFW_IDL_MINOR_VERSION, WLFW_MAX_MSG_LEN,
    k_reqs, N_(k_reqs), k_resps, N_(k_resps), k_inds, N_(k_inds),
};

}  // namespace

xri_idl_service_object_type wlfw_svc_get_service_object(void) { return &k_wlfw_service; }
