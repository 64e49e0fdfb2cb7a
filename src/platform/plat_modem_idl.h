// Modem services used as a client: the call-status service (WFC, service
// 0x09, version 2) and the MCS service (0x22, version 1). Only the messages
// the firmware uses are described; their decoded forms follow the message
// service's conventions (xri.h): a `_valid` byte per optional TLV, a `_len`
// count per array.
#pragma once
#include <stdint.h>

#include "xri.h"

enum : uint32_t {
  WFC_SERVICE_ID = 0x09,
  WFC_IDL_VERSION = 2,
  WFC_MAX_MSG_LEN = 21529,
  MCS_SERVICE_ID = 0x22,
  MCS_IDL_VERSION = 1,
  MCS_MAX_MSG_LEN = 8204,
  WFC_CALLS_MAX = 7,
  WFC_CALL_TYPE_WLAN = 7,
  WFC_CALL_STATE_ACTIVE = 3,
  WFC_CALL_STATE_END = 9,
};

enum : uint16_t {
  WFC_IND_REGISTER_REQ = 0x03,
  WFC_CALL_STATUS_IND = 0x2E,
  MCS_REGISTER_REQ = 0x42,
  MCS_DEREGISTER_REQ = 0x43,
};

struct modem_response_type {
  uint32_t result;
  uint32_t error;
};

// WFC request 3: the indication registration (only TLV 0x13 is sent).
struct wfc_ind_register_req_msg {
  uint8_t call_status_valid;
  uint8_t call_status;  // 0x13
};
struct modem_generic_resp_msg {
  modem_response_type resp;
};

// One call of the call-status indication.
struct wfc_call_info {
  uint8_t call_id;
  uint32_t call_state;
  uint32_t direction;
  uint32_t mode;
  uint32_t call_type;
  uint8_t is_multiparty;
  uint32_t end_reason;
};
struct wfc_call_status_ind_msg {
  uint32_t call_info_len;
  wfc_call_info call_info[WFC_CALLS_MAX];  // 0x01
};

// MCS request 0x42 (register a capability value) and 0x43 (deregister).
struct mcs_value_req_msg {
  uint64_t value;  // 0x01
};
struct mcs_register_resp_msg {
  modem_response_type resp;
  uint8_t granted_valid;
  uint64_t granted;  // 0x10
};

xri_idl_service_object_type wfc_get_service_object(void);
xri_idl_service_object_type mcs_get_service_object(void);
