// Diag packet service of the platform: command tables of diag subsystems,
// response packets, error responses; diag events, log packets and the
// process-domain buffering mode.
//
// A subsystem command request starts with the 4-byte subsystem header
// {command code 75, subsystem id, 16-bit subsystem command code, little-
// endian}. The handler registered for the command code answers with a packet
// from diagpkt_subsys_alloc (or diagpkt_err_rsp), which the service sends and
// frees when the handler returns it; a handler that returns null sends nothing.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  DIAG_SUBSYS_CMD_F = 75,  // command code of every subsystem request
  DIAG_BAD_PARM_F = 20,    // error response: bad parameter
  DIAG_BAD_LEN_F = 21,     // error response: bad length
  DIAGPKT_SUBSYS_HDR_LEN = 4,
  DIAG_LOG_HDR_LEN = 12,   // log packet header filled by the service
};

typedef struct {
  uint8_t command_code;
  uint8_t subsys_id;
  uint16_t subsys_cmd_code;
} diagpkt_subsys_header_type;

// Handler: given the request and its length, returns the response packet or null.
typedef void* (*diagpkt_cmd_fp)(void* req_pkt, uint16_t pkt_len);

typedef struct {
  uint16_t cmd_code_lo;
  uint16_t cmd_code_hi;
  diagpkt_cmd_fp func_ptr;
} diagpkt_user_table_entry_type;

typedef struct {
  uint16_t delay_flag;
  uint16_t cmd_code;   // DIAG_SUBSYS_CMD_F
  uint16_t subsysid;
  uint16_t count;
  const diagpkt_user_table_entry_type* user_table;
} diagpkt_user_table_type;

// Registers a command table (kept by reference; tables are constant data).
void diagpkt_tbl_reg(const diagpkt_user_table_type* tbl);
// The subsystem command code of a request (0xffff for a null or short request).
uint16_t diagpkt_subsys_get_cmd_code(const void* req_pkt);
// A response packet of `length` bytes (header included) with its subsystem
// header filled; null when `length` is below the header or too large.
void* diagpkt_subsys_alloc(uint8_t subsys_id, uint16_t subsys_cmd_code, uint32_t length);
// An error response: the error code byte followed by the request.
void* diagpkt_err_rsp(uint8_t code, const void* req_pkt, uint16_t req_len);
// Sends a response packet at once (the service does it for returned packets).
void diagpkt_commit(void* pkt);

// Events and log packets.
void event_report_payload(uint32_t event_id, uint8_t length, const void* payload);
// 1 when the log code is enabled at the diag service.
int log_status(uint16_t code);
// A log packet of `length` bytes including its 12-byte header (filled here),
// or null when the code is off or the length is below the header.
void* log_alloc(uint16_t code, uint32_t length);
void log_commit(void* ptr);

// Buffering mode of the process domain (0 streaming, 1 buffering).
uint8_t diag_get_pd_buf_mode(void);
// Sets the mode; returns the mode in force afterwards.
uint8_t diag_set_pd_buf_mode(uint8_t mode);

// Hands the process domain's trace buffer (`size` bytes) to the diag trace
// facility, which keeps it. Returns 1 when it is taken.
int diag_lsm_f3_trace_init(uint8_t* buf, uint32_t size);

#ifdef __cplusplus
}
#endif
