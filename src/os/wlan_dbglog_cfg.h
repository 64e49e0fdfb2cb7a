// Configuration of the firmware's diagnostic outputs.
//
// The host sets the debug-log thresholds with WMI command 0x1d003
// (dbglog_dispatch_WMI_cmd). The diag service (subsystem 41, commands 0 to 6)
// sets four category masks, enables or clears diag events 2700 to 3339 and
// log packets 6400 to 6719, sets the module mask and switches the debug log's
// automatic sending. Modules send diag events and log packets through the
// wdiag_* filters, which honour those masks. Two holders (0 and 1) hold the
// output while the host sleeps; holder 0 also puts the diag service into
// buffering mode, and while any hold is active the debug log sends no backlog.
#pragma once
#include <stdint.h>

#include "diagpkt.h"

enum : uint32_t {
  WDIAG_SUBSYS_WLAN = 41,
  WDIAG_CATEGORY_MASKS = 4,
  WDIAG_EVENT_FIRST = 2700,
  WDIAG_EVENT_LAST = 3339,
  WDIAG_EVENT_MASK_WORDS = 10,   // 640 bits
  WDIAG_LOG_FIRST = 6400,
  WDIAG_LOG_LAST = 6719,
  WDIAG_LOG_MASK_WORDS = 5,      // 320 bits
  WDIAG_MODULE_MASK_WORDS = 2,   // 128 bits
  WDIAG_MODULE_MAX = 114,
  WDIAG_MAX_ENTRIES = 10,        // ids per request of commands 1, 2 and 4
  WDIAG_HOLDERS = 2,
  WDIAG_CATEGORY_NEVER = 32,     // category 32 is never enabled
};

// Diag subsystem 41 command codes.
enum : uint16_t {
  WDIAG_CMD_SET_CATEGORY_MASK = 0,
  WDIAG_CMD_SET_MODULES = 1,
  WDIAG_CMD_ENABLE_LOGS = 2,
  WDIAG_CMD_CLEAR_LOGS = 3,
  WDIAG_CMD_ENABLE_EVENTS = 4,
  WDIAG_CMD_CLEAR_EVENTS = 5,
  WDIAG_CMD_DBGLOG_AUTO_SEND = 6,
  WDIAG_CMD_COUNT = 7,
};

// WMI command 0x1d003 and its config types.
enum : uint32_t {
  WMI_DBGLOG_CFG_CMDID = 0x1d003,
  DBGLOG_CFG_MODULE_LEVEL = 1,     // value: module << 16 | level
  DBGLOG_CFG_MODULE_BITMAP = 5,    // value: level for the modules of the bitmap, 6 for the others
  DBGLOG_CFG_BITMAP_LEVEL_OTHERS = 6,
  DBGLOG_CFG_BITMAP_WORDS = 16,
};

struct wdiag_state {
  uint32_t category_mask[WDIAG_CATEGORY_MASKS];
  uint64_t event_mask[WDIAG_EVENT_MASK_WORDS];
  uint64_t log_mask[WDIAG_LOG_MASK_WORDS];
  uint64_t module_mask[WDIAG_MODULE_MASK_WORDS];
  uint32_t hold[WDIAG_HOLDERS];
  uint32_t dbglog_auto_send;
};
extern wdiag_state g_wdiag;

// The firmware's diag command table (subsystem 41, commands 0 to 6), which
// the platform thread registers with diagpkt_tbl_reg.
extern const diagpkt_user_table_type wlan_diag_subsys_tbl;

// Diag glue start-up of the WMI service: category masks to all ones.
void wdiag_init(void);

// WMI handler of 0x1d003: `tlvs` is the WMI service's TLV array, entry 0 the
// fixed parameters {type, value}, entry 1 the module bitmap.
void dbglog_dispatch_WMI_cmd(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);

// Diag command handlers (the entries of wlan_diag_subsys_tbl).
void* wdiag_cmd_set_category_mask(void* req, uint16_t len);
void* wdiag_cmd_set_modules(void* req, uint16_t len);
void* wdiag_cmd_enable_logs(void* req, uint16_t len);
void* wdiag_cmd_clear_logs(void* req, uint16_t len);
void* wdiag_cmd_enable_events(void* req, uint16_t len);
void* wdiag_cmd_clear_events(void* req, uint16_t len);
void* wdiag_cmd_dbglog_auto_send(void* req, uint16_t len);

// Sends diag event `id` (2700-3339) when its mask bit is set.
void wdiag_event_payload(uint32_t id, uint32_t len, const void* payload);
// As wdiag_event_payload, and only while bit `category` of mask 0 is set.
void wdiag_event_payload_if_enabled(uint32_t id, uint32_t len, const void* payload, uint32_t category);
// Sends log packet `code` (6400-6719) when its mask bit is set and the diag
// service has it on: the bytes after the caller's 12-byte log header.
void wdiag_log(uint32_t code, uint32_t len, const void* packet);
void wdiag_buf_mode_hold(uint32_t holder);
void wdiag_buf_mode_release(uint32_t holder);
// Platform shutdown: both holds cleared.
void wdiag_holds_clear(void);

// For the debug log's backlog check.
int wdiag_buf_mode_hold_active(void);
uint32_t wlan_dbglog_auto_send(void);
