// Service descriptions of the two modem services the platform is a client of.
#include "platform/plat_modem_idl.h"

#include <stddef.h>

namespace {

#define N_(a) (uint32_t)(sizeof(a) / sizeof((a)[0]))
#define FSZ_(T, f) (uint32_t)sizeof(((T*)nullptr)->f)
#define ESZ_(T, f) (uint32_t)sizeof(((T*)nullptr)->f[0])
#define XM(S, f, t) {0, t, XRI_IDL_SCALAR, 0, 0, 0, 0, (uint32_t)offsetof(S, f), FSZ_(S, f), nullptr, 0}
#define XT(tlv, M, f, t) {tlv, t, XRI_IDL_SCALAR, 0, 0, 0, 0, (uint32_t)offsetof(M, f), FSZ_(M, f), nullptr, 0}
#define XTO(tlv, M, f, t) \
  {tlv, t, XRI_IDL_SCALAR, 1, 0, (uint32_t)offsetof(M, f##_valid), 0, (uint32_t)offsetof(M, f), FSZ_(M, f), nullptr, 0}
#define XT_S(tlv, M, f, mem) {tlv, XRI_IDL_STRUCT, XRI_IDL_SCALAR, 0, 0, 0, 0, (uint32_t)offsetof(M, f), FSZ_(M, f), mem, N_(mem)}
#define XT_SVAR(tlv, M, f, max, mem) \
  {tlv, XRI_IDL_STRUCT, XRI_IDL_VAR, 0, max, 0, (uint32_t)offsetof(M, f##_len), (uint32_t)offsetof(M, f), ESZ_(M, f), mem, N_(mem)}

constexpr uint8_t U8 = XRI_IDL_U8, U16 = XRI_IDL_U16, U32 = XRI_IDL_U32, U64 = XRI_IDL_U64;

const xri_idl_elem k_resp_members[] = {
    XM(modem_response_type, result, U16),
    XM(modem_response_type, error, U16),
};
const xri_idl_elem k_call_members[] = {
    XM(wfc_call_info, call_id, U8),   XM(wfc_call_info, call_state, U32), XM(wfc_call_info, direction, U32),
    XM(wfc_call_info, mode, U32),     XM(wfc_call_info, call_type, U32),  XM(wfc_call_info, is_multiparty, U8),
    XM(wfc_call_info, end_reason, U32),
};

const xri_idl_elem k_wfc_reg_req[] = {XTO(0x13, wfc_ind_register_req_msg, call_status, U8)};
const xri_idl_elem k_generic_resp[] = {XT_S(0x02, modem_generic_resp_msg, resp, k_resp_members)};
const xri_idl_elem k_call_status_ind[] = {
    XT_SVAR(0x01, wfc_call_status_ind_msg, call_info, WFC_CALLS_MAX, k_call_members)};
const xri_idl_elem k_mcs_value_req[] = {XT(0x01, mcs_value_req_msg, value, U64)};
const xri_idl_elem k_mcs_reg_resp[] = {
    XT_S(0x02, mcs_register_resp_msg, resp, k_resp_members),
    XTO(0x10, mcs_register_resp_msg, granted, U64),
};

const xri_idl_msg k_wfc_reqs[] = {{WFC_IND_REGISTER_REQ, sizeof(wfc_ind_register_req_msg), k_wfc_reg_req, 1}};
const xri_idl_msg k_wfc_resps[] = {{WFC_IND_REGISTER_REQ, sizeof(modem_generic_resp_msg), k_generic_resp, 1}};
const xri_idl_msg k_wfc_inds[] = {{WFC_CALL_STATUS_IND, sizeof(wfc_call_status_ind_msg), k_call_status_ind, 1}};
const xri_idl_msg k_mcs_reqs[] = {
    {MCS_REGISTER_REQ, sizeof(mcs_value_req_msg), k_mcs_value_req, 1},
    {MCS_DEREGISTER_REQ, sizeof(mcs_value_req_msg), k_mcs_value_req, 1},
};
const xri_idl_msg k_mcs_resps[] = {
    {MCS_REGISTER_REQ, sizeof(mcs_register_resp_msg), k_mcs_reg_resp, 2},
    {MCS_DEREGISTER_REQ, sizeof(modem_generic_resp_msg), k_generic_resp, 1},
};

const xri_idl_service_object k_wfc_obj = {WFC_SERVICE_ID, WFC_IDL_VERSION, 0, WFC_MAX_MSG_LEN, k_wfc_reqs,
                                         N_(k_wfc_reqs), k_wfc_resps, N_(k_wfc_resps), k_wfc_inds, N_(k_wfc_inds)};
const xri_idl_service_object k_mcs_obj = {MCS_SERVICE_ID, MCS_IDL_VERSION, 0, MCS_MAX_MSG_LEN, k_mcs_reqs,
                                         N_(k_mcs_reqs), k_mcs_resps, N_(k_mcs_resps), nullptr, 0};
}  // namespace

xri_idl_service_object_type wfc_get_service_object(void) { return &k_wfc_obj; }
xri_idl_service_object_type mcs_get_service_object(void) { return &k_mcs_obj; }
