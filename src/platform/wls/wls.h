// WLAN-service and location-service server: the WLAN service (0x39), through
// which a WLAN client on the device reports its identity and connection
// state, and the location service (0x3a), through which location clients
// read the stored reports, subscribe to indications, run measurement jobs and
// exchange data blocks. Three threads of their own serve it: "wls_fw_WLAN"
// (the bridge's events, the job timer), "wls_wlansvc_WLAN" and
// "wls_locsvc_WLAN" (the two services). The bridge carries the server's WMI
// commands to "WLAN RT" (queue 1, drained by thread message 22) and the WMI
// events of route 01 to "wls_fw_WLAN" (queue 0).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "hostif/wmi/wmi_svc.h"
#include "platform/wls/wls_idl.h"
#include "plat_timer.h"
#include "tovu.h"
#include "xri.h"

enum : uint32_t {
  WLS_CLIENTS = 4,
  WLS_FILTER_BOTH = 2,
  WLS_FILTER_NONE = 3,
  WLS_MASK_REPORTS = 0x1,     // indications 0x24
  WLS_MASK_RESULTS = 0x2,     // results of the spare job
  WLS_SOURCE_WLAN = 23,
  WLS_SOURCE_SCAN = 8,
  WLS_SLOTS = 2,
  WLS_JOBS = 31,
  WLS_JOB_SPARE = 0xffffffff, // job id -1
  WLS_NO_JOB = 0xffffffff,
  WLS_QUEUES = 2,
  WLS_QUEUE_EVENTS = 0,       // firmware -> "wls_fw_WLAN"
  WLS_QUEUE_CMDS = 1,         // service threads -> "WLAN RT"
  WLS_QUEUE_SLOTS = 4,
  WLS_SLOT_BYTES = 2400,
  WLS_FW_RING = 32,
  WLS_EVT_HANDLERS = 256,
  WLS_EVT_ID_FLOOR = 0x3000,  // ids up to this are not the server's
  WLS_ROUTE_BITS = 0x01000000,
  // Signals (masks).
  WLS_FW_START = 0x2,
  WLS_FW_STOP = 0x4,
  WLS_FW_EVENTS = 0x10,
  WLS_FW_JOB_TIMER = 0x20,
  WLS_FW_READY = 0x1,
  WLS_FW_DONE = 0x100,
  WLS_LOC_START = 0x1,
  WLS_LOC_STOP = 0x2,
  WLS_LOC_EVENT = 0x10000,
  WLS_WLAN_EVENT = 0x1000,
  WLS_WLAN_STOP = 0x2000,
  WLS_JOB_TIMER_US = 10000000,
  // Result-buffer capacity in entries.
  WLS_JOB_ENTRY_BYTES = 128,
  WLS_JOB_ENTRIES_CAP = 9600 / WLS_JOB_ENTRY_BYTES,
  WLS_JOB_REPORT_AFTER = 59,  // BSS records collected after which a partial report goes out
};

// WMI commands and events of the server (events carry route bits 01).
enum : uint32_t {
  WLS_CMD_SCAN_REPORT_CTRL = 0x2b001,
  WLS_CMD_MEASURE = 0x2b002,
  WLS_CMD_DATA = 0x27003,
  WLS_EVT_RESULTS = 0x2b001,
  WLS_EVT_JOB_STATUS = 0x2b002,
  WLS_EVT_SCAN_REPORT = 0x2b003,
  WLS_EVT_DATA = 0x27004,
  WLS_TAG_SCAN_REPORT_CTRL = 0x128,
  WLS_TAG_MEASURE = 0x129,
  WLS_TAG_CHANNELS = 0x10,
  WLS_TAG_DATA = 0x11,
  WLS_TAG_SSIDS = 0x13,
  WLS_TAG_EMPTY_11 = 0x11,
};

// Job status reasons (indication 0x26).
enum : uint32_t {
  WLS_REASON_INVALID = 2,
  WLS_REASON_BUSY = 5,
  WLS_REASON_FW_FAIL = 6,
  WLS_REASON_TIMEOUT = 7,
  WLS_REASON_FW_5 = 8,
};

struct wls_client_entry {
  xri_client_handle handle;
  uint8_t connected;
  uint64_t mask;
  uint32_t filter;
  uint32_t scan_value;
  uint32_t results_token;
  uint32_t report_token;
  tovu_mutex_t send_lock;
};

// A stored report indication without its entry list (TLV 0x1b).
constexpr size_t WLS_REPORT_HDR_BYTES = offsetof(wls_report_ind_msg, entries_valid);
struct wls_report_slot {
  alignas(8) uint8_t hdr[WLS_REPORT_HDR_BYTES];
  tovu_mutex_t lock;
  uint8_t present;
};

struct wls_job {
  uint32_t id;
  uint8_t in_use;
  wls_results_ind_msg* results;  // allocated on first use
  uint8_t mode;
  uint8_t value;                 // the request's TLV 0x15
  uint32_t bss_count;
  wls_client_entry* client;      // the requesting client (null for the spare job)
};

struct wls_queue_slot {
  uint32_t len;
  uint32_t flags;
  alignas(4) uint8_t data[WLS_SLOT_BYTES];
};
struct wls_queue {
  uint32_t wr, rd, count;
  wls_queue_slot slot[WLS_QUEUE_SLOTS];
  tovu_mutex_t lock;
};
typedef void (*wls_evt_handler)(void* ctx, const uint8_t* payload, uint32_t len);
struct wls_evt_handler_entry {
  uint32_t id;
  wls_evt_handler fn;
};
struct wls_bridge {
  wls_queue q[WLS_QUEUES];
  uint8_t active;
  uint8_t pending;
  struct {
    uint32_t slot, len;
  } ring[WLS_FW_RING];
  uint32_t ring_rd, ring_count;
  tovu_mutex_t ring_lock;
  wls_evt_handler_entry handlers[WLS_EVT_HANDLERS];
  uint32_t handler_count;
  // "WLAN RT" is told when a queue-0 slot is free again (thread message 22,
  // which also drains queue 1). One notice outstanding at a time: set when
  // posted, cleared by the drain, so that a burst of events cannot fill the
  // thread's message ring.
  uint8_t rt_notice;
  uint32_t rt_notices;            // notices posted
};

// The WLAN service's client (the last one connected) and the requests it
// has made on this connection.
struct wls_wlan_client {
  xri_client_handle handle;
  uint32_t requests;
};

struct wls_ctx {
  int (*cmd_input)(uint8_t* data, uint32_t len);
  void (*send_complete)(wmi_event_buf* ev);
  tovu_mutex_t module_lock;
  tovu_mutex_t job_lock;          // the current job id
  uint8_t locks_ready;
  uint8_t threads_started;
  uint8_t shutdown;
  uint8_t started[3];             // fw, wlansvc, locsvc
  uint8_t loc_registered;
  uint8_t timer_defined;
  uint32_t state;
  // Info record.
  uint8_t has_identity;
  wls_get_info_resp_msg info;
  // Reports.
  wls_report_slot slots[WLS_SLOTS];
  wls_report_slot scan;
  int32_t last_slot;              // -1: none written
  uint32_t seq;
  uint32_t kept_len;
  wls_report_entry kept[WLS_REPORT_ENTRIES_MAX];
  int32_t key;                    // key of the last state-0 report, -1 unset
  // Clients.
  wls_client_entry clients[WLS_CLIENTS];
  uint32_t client_count;
  wls_wlan_client wlan_client;
  // Jobs.
  wls_job jobs[WLS_JOBS];
  wls_job spare;
  uint32_t current_job;
  timer_type job_timer;
  // Services.
  tovu_anysignal_t fw_start, fw_work, fw_ready, loc_ctl, wlan_sig;
  xri_csi_service_handle wlan_svc, loc_svc;
  xri_csi_os_params wlan_os, loc_os;
  wls_bridge bridge;
};
extern wls_ctx* g_wls;

// ---- server (wls_server.cpp) ---------------------------------------------------------
int wls_wlansvc_connect(xri_client_handle h, void* cookie, void** conn);
void wls_wlansvc_disconnect(void* conn, void* cookie);
int wls_wlansvc_req_cb(void* conn, xri_req_handle req, unsigned int msg_id, void* c, unsigned int len, void* cookie);
int wls_client_connect(xri_client_handle h, void* cookie, void** conn);
void wls_client_disconnect(void* conn, void* cookie);
int wls_locsvc_req_cb(void* conn, xri_req_handle req, unsigned int msg_id, void* c, unsigned int len, void* cookie);
void wls_clients_reset(wls_ctx* c);
void wls_server_init(wls_ctx* c);
// Sends under the entry's send lock; 0, or the message service's error.
int wls_send_ind(wls_client_entry* e, uint32_t ind_id, void* msg, uint32_t len);
// To the matching connected clients (report indications by slot, results,
// data blocks always).
void wls_send_ind_all(uint32_t ind_id, void* msg, uint32_t len, uint32_t slot);
void wls_evt_2b003(void* ctx, const uint8_t* payload, uint32_t len);
void wls_evt_27004(void* ctx, const uint8_t* payload, uint32_t len);

// ---- jobs (wls_jobs.cpp) -------------------------------------------------------------
int wls_locsvc_measure(wls_client_entry* client, xri_req_handle req, const wls_measure_req_msg* m);
wls_job* wls_job_get(uint32_t id);
int wls_job_open(uint32_t id, uint8_t mode, uint8_t value);
int wls_job_alloc_results(uint32_t id);
void wls_job_release(uint32_t id);
int wls_job_report(uint32_t id, uint8_t final_flag, uint8_t completion);
void wls_job_abort(uint32_t id, uint32_t reason);
int wls_job_parse_results(const uint8_t* payload, uint32_t len);
void wls_evt_2b001(void* ctx, const uint8_t* payload, uint32_t len);
void wls_evt_2b002(void* ctx, const uint8_t* payload, uint32_t len);
// Clears the job table, the spare record and the current job; opens the spare job.
void wls_jobs_reset(wls_ctx* c);
void wls_jobs_release_all(wls_ctx* c);

// ---- threads and bridge (wls_thread.cpp) -------------------------------------------
void wls_fw_thread(void* arg);
void wls_wlansvc_thread(void* arg);
void wls_locsvc_thread(void* arg);
// Stops the three threads (platform shutdown and WLAN teardown), joins those
// WMI init made and destroys the module's two mutexes.
void wls_stop(void);
// WMI init (through the device layer's wlan_wls_ops): the context, made once
// and readied for a start; the threads then made (wlan_wls_threads_start).
void* wls_service_ctx_setup(void);
void wls_service_threads_started(void* ctx);
// The record the platform registers with the device layer (wlan/device/wlan_wls.h).
extern const struct wlan_wls_ops plat_wls_ops;
// Registers the server's WMI operations (route-01 events, the drain).
void wls_register(void);
// Queues a command for "WLAN RT" (queue 1): returns 0, or -1 when it does not
// fit a slot or the queue is full (nothing queued). `msg` is the caller's,
// header word included.
int wls_bridge_send_cmd(const uint8_t* msg, uint32_t len);
// Queues a routed event for "wls_fw_WLAN" (queue 0) and completes it: 0
// queued, -1 dropped (too long or full; logged).
int wls_bridge_send_event(uint8_t* data, uint32_t len, wmi_event_buf* ev);
// Thread message 22 on "WLAN RT": every queued command to WMI.
void wls_bridge_drain(void);
// Writes the command header (id, route value 1) into `msg` and queues it.
int wls_send_cmd(uint8_t* msg, uint32_t len, uint32_t cmd_id);
int wls_register_event_handler(uint32_t id, wls_evt_handler fn);
wls_evt_handler wls_find_event_handler(uint32_t id);
