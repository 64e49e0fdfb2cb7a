// Host control service (service 0x45): registration, the client table, the
// request dispatcher, the bring-up state machine, the indication fan-out and
// the handlers of the simpler requests.
#pragma once
#include <stdint.h>

#include "err_version.h"
#include "platform/plat_ctxt.h"
#include "platform/wlfw/wlfw_svc_idl.h"
#include "xri.h"

// Return values of the callbacks to the message service.
enum : int {
  WLFW_CB_OK = 0,
  WLFW_CB_CONN_REFUSED = 2,
  WLFW_CB_UNKNOWN_CONN = 3,
  WLFW_CB_NOT_HANDLED = 4,
};

// History record kinds.
enum : uint32_t { WLFW_HIST_REQ_RECEIVED = 0, WLFW_HIST_REQ_HANDLED = 1, WLFW_HIST_IND_SENT = 2 };

// Registers the service with the platform thread's signal (mask bit 0) and
// instance min(restart indicator, 3). Returns 0, or the message service's error.
int wlfw_svc_register(void);
void wlfw_svc_unregister(void);

int wlfw_connect_cb(xri_client_handle client_handle, void* service_cookie, void** connection);
void wlfw_disconnect_cb(void* connection, void* service_cookie);
int wlfw_process_req_cb(void* connection, xri_req_handle req_handle, unsigned int msg_id, void* req,
                        unsigned int req_len, void* service_cookie);

// ---- state machine ---------------------------------------------------------------
// Whether message `msg_id` (with its argument: the mode of 0x22) is allowed in
// the current state; stores the state it leads to. No side effects.
bool wlfw_state_allows(uint32_t msg_id, uint32_t arg, uint8_t* next);
// Moves to the state that wlfw_state_allows gave and applies the message's flag.
void wlfw_state_commit(uint32_t msg_id, uint8_t next);
// Check and move at once (sent indications and requests that cannot be
// refused after the check). Returns 0, or -1 (state unchanged, logged).
int wlfw_state_check(uint32_t msg_id, uint32_t arg);
void wlfw_state_set(uint8_t state);

// ---- sending ---------------------------------------------------------------------------
// Sends an indication to every connected client that enabled it; returns the
// last send's status (an xri_csi_error), or WLFW_IND_NO_CLIENT when no
// connected client enabled it and nothing was sent.
enum : int { WLFW_IND_NO_CLIENT = -1 };
int wlfw_send_ind(uint16_t ind_id, void* body, uint32_t len);
// The firmware-ready indication (one zero byte) with the state moved to 10.
void wlfw_send_fw_ready(void);
// A response carrying the header alone.
xri_csi_error wlfw_send_simple_resp(xri_req_handle req_handle, uint16_t msg_id, uint32_t result, uint32_t error);
static inline xri_csi_error wlfw_send_error(xri_req_handle req_handle, uint16_t msg_id, uint32_t error) {
  return wlfw_send_simple_resp(req_handle, msg_id, WLFW_RESULT_FAILURE, error);
}
void wlfw_hist_record(uint32_t msg_id, uint32_t kind);

// The client record of a connection (null when not in the table).
wlfw_client_rec* wlfw_find_client(void* connection);

// ---- the pending segmented upload (request 0x42) ------------------------------------------
void wlfw_data_upload_set(uint32_t upload_id, uintptr_t addr0, uint32_t len0, uintptr_t addr1, uint32_t len1,
                          void (*done_cb)(void));

// ---- image version -------------------------------------------------------------------------
const err_image_version_type* wlfw_image_version_records(void);
uint32_t wlfw_image_version_record_count(void);

// Firmware version and build time of the capability response.
enum : uint32_t { WLFW_FW_VERSION = 0x331E06A8u };
#define WLFW_FW_BUILD_TIME "2023-02-28 21:43"
