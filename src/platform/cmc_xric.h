// Message-service client of service 0x129 (IDL 2.2), the firmware's end of
// the WMI exchange 0x34001: WMI event 0x34001 becomes the service's enable
// (0x2, then 0x20) or disable (0x3) request; the service's indication 5
// becomes WMI command 0x34001, fed into the WMI dispatcher as if the host
// had sent it. The message service's callbacks only queue records and post
// thread message 60; all state changes run on the WLAN thread that message
// goes to.
#pragma once
#include <stdint.h>

#include "buf/wlan_buf.h"
#include "hostif/wmi/wmi_ops.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_timer.h"
#include "xri.h"

enum : uint32_t {
  CMC_SERVICE_ID = 0x129,
  CMC_IDL_VERSION = 2,
  CMC_IDL_MINOR_VERSION = 2,
  CMC_MAX_MSG_LEN = 1980,
  CMC_RECORDS = 5,
  CMC_CMD_BYTES = 16,
  CMC_NOTIFY_STAMPS = 128,
  CMC_THREAD_MSG = 60,
  CMC_UT_MODULE = 62,
  CMC_CMD_TLV_TAG = 0x1ad,
  CMC_ERR_SERVICE_GONE = (uint32_t)-2,
  WLAN_CMC_FLAG_HOST_STOPPED = 1,  // injected after a refused enable
  WLAN_CMC_FLAG_RESTART = 2,       // injected after a reset
};

enum : uint16_t {
  CMC_ENABLE_REQ = 0x2,
  CMC_DISABLE_REQ = 0x3,
  CMC_CONFIRM_REQ = 0x20,
  CMC_REPORT_IND = 0x5,
  CMC_STATUS_IND = 0x6,
  CMC_KIND_CONFIRM_RESP = 32,  // record kind of the response to 0x20
};

// Client states.
enum : uint8_t {
  CMC_STATE_NONE = 0,
  CMC_STATE_REGISTERING = 1,
  CMC_STATE_CONNECTED = 2,
  CMC_STATE_ENABLING = 3,
  CMC_STATE_ENABLED = 4,
  CMC_STATE_DISABLING = 5,
};

// ---- messages (decoded forms, xri.h conventions) ------------------------------------
struct cmc_resp_type {
  uint8_t result;
  uint8_t error;
};
struct cmc_enable_param {
  uint32_t a;
  uint8_t b;
};
struct cmc_enable_req_msg {
  uint8_t param_valid;
  cmc_enable_param param;  // 0x10, never sent by this client
};
struct cmc_value_resp_msg {     // responses 0x2, 0x3 and 0x20
  cmc_resp_type resp;           // 0x02
  uint8_t value_valid;
  uint8_t value;                // 0x10
};
struct cmc_disable_req_msg {
  uint8_t value;                // 0x01
};
struct cmc_confirm_req_msg {
  uint8_t value;                // 0x01: the kept value
  uint8_t b;                    // 0x02
  uint32_t c;                   // 0x03
  uint32_t d;                   // 0x04: 1
  uint32_t e;                   // 0x05
};
struct cmc_report_code {
  uint32_t code;
  uint32_t extra;
};
struct cmc_report_ind_msg {
  uint8_t a;                    // 0x01
  uint32_t b;                   // 0x02
  cmc_report_code report;       // 0x03
  uint8_t flag_valid;
  uint32_t flag;                // 0x10: must be 1
};
struct cmc_status_ind_msg {
  uint8_t a;                    // 0x01
  uint32_t b;                   // 0x02
  uint8_t c;                    // 0x03
};

xri_idl_service_object_type cmc_get_service_object(void);

// ---- the client ---------------------------------------------------------------------
struct cmc_xric_rec {
  cmc_xric_rec* next;
  uint32_t kind;                // 2, 3, 5, 6, or 32
  uint32_t err;                 // transport error of a response
  union {
    cmc_value_resp_msg resp;
    cmc_report_ind_msg report;
    cmc_status_ind_msg status;
  } u;
};

struct cmc_xric_list {
  cmc_xric_rec* head;
  cmc_xric_rec* tail;
};

struct cmc_xric_cmd {
  wlan_buf_desc buf;
  uint8_t in_use;
  alignas(4) uint8_t data[CMC_CMD_BYTES];
};

struct cmc_xric_ctx {
  uint8_t state;                // CMC_STATE_*
  uint8_t reset_requested;      // kept apart from the state (see cmc_xric.cpp)
  xri_client_type notifier;
  xri_client_type client;
  uint8_t kept_value;
  cmc_xric_list free_list;
  cmc_xric_list pending;
  cmc_xric_list events;
  cmc_xric_rec* recs;
  cmc_xric_cmd* cmd;
  wmi_cmc_send_complete_fn send_complete;
  wmi_cmc_cmd_input_fn cmd_input;
  void* cb_ctx;
  cmnos_thread_ctxt* thread;    // recorded by the first send
  uint32_t stamps[CMC_NOTIFY_STAMPS];
  uint32_t stamp_idx;
  cmnos_timer test_timer;
  uint32_t test_args[4];
};
extern cmc_xric_ctx* g_cmc_xric;

// The seven operations, in slot order (the WMI service reaches them through
// its registration, cmc_xric_register).
void cmc_xric_init(void);
void cmc_xric_set_callbacks(wmi_cmc_send_complete_fn send_complete, wmi_cmc_cmd_input_fn cmd_input, void* ctx);
int cmc_xric_send_event(wmi_event_buf* ev);
void cmc_xric_free_cmd(wlan_buf_desc* buf);
void cmc_xric_start(void);
void cmc_xric_stop(void);
void cmc_xric_release(void);
// Registers the seven operations with the WMI service.
void cmc_xric_register(void);

// Thread message 60.
void cmc_xric_msg_hdlr(void* arg, uint32_t msg_id, uint64_t val, void* p1, void* p2);
// The message service's callbacks (they run outside the WLAN threads).
void cmc_xric_notify_cb(xri_client_type h, xri_idl_service_object_type obj, int event, void* data);
void cmc_xric_ind_cb(xri_client_type h, unsigned int msg_id, void* buf, unsigned int len, void* data);
void cmc_xric_resp_cb(xri_client_type h, unsigned int msg_id, void* resp, unsigned int resp_len, void* data,
                      xri_client_error_type err);
void cmc_xric_err_cb(xri_client_type h, xri_client_error_type err, void* data);
// Builds and feeds WMI command 0x34001: flag 0 maps `value` as an indication
// code (ignored codes send nothing), other flags send it unchanged.
void cmc_xric_inject_cmd(uint32_t flag, uint32_t value);
// The code-to-value map of indication 5; -1 for a code that sends nothing.
int32_t cmc_xric_map_code(uint32_t code);
