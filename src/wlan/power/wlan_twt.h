// Target wake time (individual TWT) of station vdevs: the host's commands
// (enable and disable per MAC, add, delete, pause and resume a dialog) with
// their completion events, TWT on the station vdevs of a MAC, the dialog-id
// mapping, the three TWT action frames the station builds (setup,
// information, teardown), their transmit completions and the reception of
// those frames from the access point.
//
// A MAC runs TWT host-driven (statistics period 0: every agreement comes from
// a host dialog and is answered by a completion event) or autonomous (dialog
// commands are refused). All of it runs on "WLAN RT"; nothing takes a lock.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "os/sm_engine.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/wal_local_frame.h"
#include "wlan/power/wal/twt_protocol.h"

struct wlan_dev;
struct wlan_vdev;
struct wlan_pdev;
struct wal_peer;
struct offldmgr_mgmt_buf;
struct wmi_dispatch_table;

enum : uint32_t {
  WLAN_TWT_OFFLD_CLIENT = 28,       // management-frame client of the offload manager
  WLAN_TWT_OFFLD_MASK = 0x4000,     // action frames
  WLAN_TWT_MAP_PAIRS = 32,
  WLAN_TWT_TOKEN_FIRST = 64,
  WLAN_TWT_TOKEN_LAST = 254,
  WLAN_TWT_DIALOG_FREE = 0xff,      // a free pair; also the internal dialog's id
  WLAN_TWT_CTX_NODES = 5,
  WLAN_TWT_TX_SLOTS = 8,            // frames in flight per station context
  WLAN_TWT_TID_MGMT = 17,
};

// Module flags.
enum : uint8_t { WLAN_TWT_MOD_REGISTERED = 1u << 0, WLAN_TWT_MOD_SUPPRESS = 1u << 1, WLAN_TWT_MOD_DISABLE_WAIT = 1u << 2 };
// Per-MAC flags.
enum : uint8_t { WLAN_TWT_MAC_ENABLED = 1u << 0, WLAN_TWT_MAC_HOST = 1u << 1, WLAN_TWT_MAC_DISABLE_PENDING = 1u << 2 };
// Station context flags.
enum : uint16_t {
  WLAN_TWT_F_ENABLED = 1u << 0,
  WLAN_TWT_F_HOST = 1u << 1,
  WLAN_TWT_F_ALLOWED = 1u << 2,
  WLAN_TWT_F_USABLE = 0x5,          // enabled and allowed (bits 0 and 2), either mode
  WLAN_TWT_F_AGREEMENT = 1u << 3,
  WLAN_TWT_F_ALL_SUSPENDED = 1u << 4,
  WLAN_TWT_F_COUNT = 1u << 5,
  WLAN_TWT_F_SP = 1u << 6,
  WLAN_TWT_F_LATENCY = 1u << 8,
  WLAN_TWT_F_LATENCY_WAIT = 1u << 9,
  WLAN_TWT_F_TRAFFIC_SUSPENDED = 1u << 10,
  WLAN_TWT_F_AUTO_SETUP = 1u << 11,
  WLAN_TWT_F_AP_REQUESTER = 1u << 12,
  WLAN_TWT_F_AP_RESPONDER = 1u << 13,
};
// The access point's TWT capabilities in its peer's capability flags.
enum : uint32_t { WLAN_TWT_PEER_REQUESTER = 1u << 22, WLAN_TWT_PEER_RESPONDER = 1u << 23 };

// Completion kinds of the frames.
enum : uint8_t {
  WLAN_TWT_TX_HOST_SETUP = 1,
  WLAN_TWT_TX_INTERNAL_SETUP = 2,
  WLAN_TWT_TX_RENEGO = 3,
  WLAN_TWT_TX_TEARDOWN = 5,
  WLAN_TWT_TX_SUSPEND = 6,
  WLAN_TWT_TX_RESUME = 7,
};

// Dialog statuses of the completion events.
enum : uint32_t {
  WLAN_TWT_ST_OK = 0,
  WLAN_TWT_ST_NOT_ENABLED = 1,      // also: dialog id unknown
  WLAN_TWT_ST_IN_USE = 2,
  WLAN_TWT_ST_INVALID = 3,
  WLAN_TWT_ST_NO_CTX = 4,
  WLAN_TWT_ST_NO_RESOURCE = 5,
  WLAN_TWT_ST_NO_ACK = 6,
  WLAN_TWT_ST_REJECTED = 8,
};
// Enable-complete statuses.
enum : uint32_t { WLAN_TWT_EN_DONE = 0, WLAN_TWT_EN_ALREADY = 1, WLAN_TWT_EN_DISABLING = 2 };

// Setup parameters (flags: WLAN_TWT_SP_*).
enum : uint8_t {
  WLAN_TWT_SP_REQUEST = 1u << 0,
  WLAN_TWT_SP_TRIGGER = 1u << 1,
  WLAN_TWT_SP_IMPLICIT = 1u << 2,
  WLAN_TWT_SP_FLOW_TYPE = 1u << 3,
  WLAN_TWT_SP_PROTECTION = 1u << 4,
  WLAN_TWT_SP_BROADCAST = 1u << 5,
};
struct wlan_twt_setup_params {
  uint8_t dialog_token;
  uint8_t flow_id;                  // 0-7
  uint8_t setup_cmd;                // 0-7
  uint8_t flags;                    // WLAN_TWT_SP_*
  uint64_t target_wake_time;        // all ones: now plus the offset
  uint32_t wake_offset_us;
  uint32_t wake_intvl_us;
  uint16_t wake_intvl_mantis;
  uint16_t wake_dur_us;
};

struct wlan_twt_mac {
  wlan_pdev* pdev;
  uint8_t flags;                    // WLAN_TWT_MAC_*
  uint32_t agreements;
  uint32_t stats_period_ms;         // 0: the default 100 ms
};


struct wlan_twt_map_pair {
  uint8_t dialog_id;                // WLAN_TWT_DIALOG_FREE: free
  uint8_t value;                    // flow id 0-7, or the outstanding setup's token 64-254
};

// Session machine (machine 77): states and events.
enum : uint8_t {
  WLAN_TWT_S_IDLE = 0, WLAN_TWT_S_ACTIVE = 1, WLAN_TWT_S_RENEGO = 2, WLAN_TWT_S_SUSPENDING = 3,
  WLAN_TWT_S_SUSPENDED = 4, WLAN_TWT_S_RESUMING = 5, WLAN_TWT_S_TEARDOWN = 6, WLAN_TWT_S_DELETED = 7,
  WLAN_TWT_S_COUNT = 8,
};
enum : uint16_t {
  WLAN_TWT_EV_SETUP = 0,            // the access point accepted: the parameters
  WLAN_TWT_EV_RENEGO_TRAFFIC = 1,   // renegotiate with a traffic parameter block
  WLAN_TWT_EV_RENEGO_HOST = 2,      // renegotiate with a built request
  WLAN_TWT_EV_SEND_RENEGO = 3,
  WLAN_TWT_EV_RENEGO_TX_OK = 4,
  WLAN_TWT_EV_RENEGO_TX_FAIL = 5,
  WLAN_TWT_EV_NEW_PARAMS = 6,       // an accept for an existing session
  WLAN_TWT_EV_SUSPEND = 11,         // payload {silent}
  WLAN_TWT_EV_SEND_SUSPEND = 12,
  WLAN_TWT_EV_SUSPEND_TX_OK = 13,
  WLAN_TWT_EV_SUSPEND_TX_FAIL = 14,
  WLAN_TWT_EV_AP_SUSPEND = 15,      // the access point's information without next TWT
  WLAN_TWT_EV_RESUME = 16,          // payload {next TWT, size}
  WLAN_TWT_EV_SEND_RESUME = 17,
  WLAN_TWT_EV_RESUME_TX_OK = 18,
  WLAN_TWT_EV_RESUME_TX_FAIL = 19,
  WLAN_TWT_EV_AP_NEXT_TWT = 20,     // the access point's information with next TWT
  WLAN_TWT_EV_TEARDOWN = 21,
  WLAN_TWT_EV_SEND_TEARDOWN = 22,
  WLAN_TWT_EV_TEARDOWN_TX_OK = 23,
  WLAN_TWT_EV_TEARDOWN_TX_FAIL = 24,
  WLAN_TWT_EV_AP_TEARDOWN = 25,
};
enum : uint32_t {
  WLAN_TWT_SM_ID = 77,
  WLAN_TWT_EV_PAYLOAD = 40,
  WLAN_TWT_SM_DEFERRED = 16,
  WLAN_TWT_SESSION_NODES = 40,
  WLAN_TWT_PM_REQUESTER = 77,       // arbiter requester of the station's service periods
  WLAN_TWT_LATENCY_CLIENT = 77,
  WLAN_TWT_RETRIES = 3,
  WLAN_TWT_LATENCY_INDEX_DEFAULT = 30,
};
// Session parameter flags.
enum : uint8_t {
  WLAN_TWT_PF_BROADCAST = 1u << 0,
  WLAN_TWT_PF_TRIGGER = 1u << 1,
  WLAN_TWT_PF_UNANNOUNCED = 1u << 2,
  WLAN_TWT_PF_RESP_PM = 1u << 3,
  WLAN_TWT_PF_AP_INITIATED = 1u << 4,
};
// Session state flags.
enum : uint16_t {
  WLAN_TWT_SS_INSIDE = 1u << 0,
  WLAN_TWT_SS_ENDED_EARLY = 1u << 1,
  WLAN_TWT_SS_SUSPENDED = 1u << 2,
  WLAN_TWT_SS_SUSPEND_AT_END = 1u << 3,
  WLAN_TWT_SS_TEARDOWN_AT_END = 1u << 4,
  WLAN_TWT_SS_SETUP_OUT = 1u << 5,
  WLAN_TWT_SS_SUSPEND_OUT = 1u << 6,
  WLAN_TWT_SS_RESUME_OUT = 1u << 7,
  WLAN_TWT_SS_TEARDOWN_OUT = 1u << 8,
  WLAN_TWT_SS_FRAMES_OUT = 0x1e0,   // bits 5-8
  WLAN_TWT_SS_SUSPEND_FAILED = 1u << 9,
  WLAN_TWT_SS_SUSPEND_NOACK = 1u << 10,
};
// Suspend reasons (bits of the context's bitmap; 3 resumes all).
enum : uint32_t { WLAN_TWT_REASON_SCAN = 0, WLAN_TWT_REASON_TRAFFIC = 1, WLAN_TWT_REASON_PAUSE = 2, WLAN_TWT_REASON_ALL = 3 };
// Scan actions.
enum : uint32_t { WLAN_TWT_SCAN_SUSPEND = 1, WLAN_TWT_SCAN_RESUME = 2 };

// A parameter block of the traffic adaptation: times in TU (1024 us).
struct wlan_twt_param_block {
  uint32_t wake_dur_tu;
  uint32_t wake_intvl_tu;
  uint16_t spare;
  uint16_t mantissa;
};

// The payload of a resume or of the access point's next TWT.
struct wlan_twt_next_twt {
  uint64_t next_twt;
  uint32_t size;
};

struct wlan_sta_twt_ctx;

// One agreement of a station vdev.
struct wlan_sta_twt_session {
  wlan_vdev* vdev;
  uint8_t flow_id;
  uint16_t wake_dur_us;
  uint32_t wake_intvl_us;
  uint64_t next_start;              // TSF us
  int32_t rebase;                   // -1 once the schedule was re-based
  uint16_t state_flags;             // WLAN_TWT_SS_*
  uint8_t param_flags;              // WLAN_TWT_PF_*
  uint8_t retries;
  sm_instance sm;
  cmnos_timer sp_timer;
  wlan_sta_twt_session* next;
  wlan_sta_twt_ctx* ctx;
};

// A station vdev's TWT context.
struct wlan_sta_twt_ctx {
  wlan_vdev* vdev;
  uint16_t flags;                   // WLAN_TWT_F_*
  uint32_t latency_level;           // from the latency manager
  uint8_t latency_index;            // latency-mode interval index (default 30)
  uint8_t session_count;
  wlan_sta_twt_session* sessions;   // newest first
  uint32_t suspend_reasons;         // bit per WLAN_TWT_REASON_*
  void* pm_req;                     // arbiter requester 77
  uint8_t last_token;               // initial 64
  wlan_twt_map_pair map[WLAN_TWT_MAP_PAIRS];
  // traffic statistics
  uint8_t stats_running;
  uint64_t stats_start_us;
  uint64_t stats_remaining_us;
  uint64_t busy_sum, transfer_sum, remainder_sum;
  uint32_t transfer_avg, remainder_avg;
  uint32_t cnt_cycle, cnt_busy, cnt_rx, cnt_tx;
  cmnos_timer stats_timer;
  uint32_t setup_threshold;         // traffic thresholds (initial 60 and 40)
  uint32_t teardown_threshold;
  uint32_t scan_action;             // WLAN_TWT_SCAN_*, 0 none
  cmnos_timer scan_timer;
};

// The completion context of one frame in flight. Kept by the module, so
// that a completion after its vdev's context was freed finds none.
struct wlan_twt_tx_ctx {
  wal_local_txcomp_ctx done;
  wlan_sta_twt_ctx* ctx;            // null: the context went away
  uint8_t kind;                     // WLAN_TWT_TX_*, 0: free
  uint8_t category;
  uint8_t token;                    // a setup's dialog token
  uint8_t flow_id;
  uint8_t held;                     // the frame holds the radio awake until it completes
  uint64_t next_twt;
};

struct wlan_twt_module {
  wlan_dev* dev;
  uint8_t flags;                    // WLAN_TWT_MOD_*
  wlan_twt_mac mac[WAL_MAX_MACS];
  uint32_t mac_count;
  struct pool_ctxt* ctx_pool;
  struct pool_ctxt* session_pool;
  sm_shared* sm;                    // the session machine (77)
  uint8_t scan_registered;
  wlan_twt_tx_ctx tx[WLAN_TWT_CTX_NODES * WLAN_TWT_TX_SLOTS];
};

// ---- module and station contexts ----
void* wlan_twt_module_init(wlan_dev* dev);
wlan_twt_module* wlan_twt_get_module();
// From vdev create and delete: a station vdev's context (null for others).
void wlan_sta_twt_vdev_init(wlan_vdev* vdev);
void wlan_sta_twt_vdev_deinit(wlan_vdev* vdev);
wlan_sta_twt_ctx* wlan_sta_twt_ctx_of(wlan_vdev* vdev);
// On MAC changes of a vdev: TWT allowed or not on each station vdev of the MAC.
void wlan_twt_mac_update(wlan_pdev* pdev);

// ---- host commands (the handlers of the dispatch table) ----
void wlan_twt_wmi_enable(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
void wlan_twt_wmi_disable(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
void wlan_twt_wmi_add_dialog(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
void wlan_twt_wmi_del_dialog(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
void wlan_twt_wmi_pause_dialog(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
void wlan_twt_wmi_resume_dialog(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);

// A setup request for `dialog_id` (WLAN_TWT_DIALOG_FREE: the internal
// dialog); 0 when it went out, -1 otherwise.
int wlan_sta_twt_add_dialog(wlan_sta_twt_ctx* ctx, uint32_t dialog_id, wlan_twt_setup_params* params);

// ---- dialog mapping ----
// The pair of `dialog_id`, null when not mapped.
wlan_twt_map_pair* wlan_twt_dialog_find(wlan_sta_twt_ctx* ctx, uint32_t dialog_id);
void wlan_twt_dialog_reset(wlan_sta_twt_ctx* ctx);

// ---- frames ----
// The action frames into `body` (room for `cap` bytes after the 24-byte
// header); the body length, 0 when it does not fit.
uint32_t wlan_frmgen_get_twt_setup(uint8_t* body, uint32_t cap, const wlan_twt_setup_params* p, uint64_t tsf);
uint32_t wlan_frmgen_get_twt_info(uint8_t* body, uint32_t cap, uint32_t flow_id, uint32_t next_twt_size,
                                  uint64_t next_twt);
uint32_t wlan_frmgen_get_twt_teardown(uint8_t* body, uint32_t cap, uint32_t flow_id);
// Sends an information frame (next-TWT size 0: suspend) or a teardown of
// `flow_id`; 0 when it went out.
int wlan_sta_twt_send_info(wlan_sta_twt_ctx* ctx, uint32_t flow_id, uint32_t next_twt_size, uint64_t next_twt);
int wlan_sta_twt_send_teardown(wlan_sta_twt_ctx* ctx, uint32_t flow_id);
void wlan_sta_twt_action_frame_tx_completion(void* tx_ctx, uint32_t status);

// Management-frame client 28.
uint32_t wlan_twt_offld_handler(void* ctx, wal_peer* peer, offldmgr_mgmt_buf* buf);

// ---- unit-test commands ----
enum : uint32_t { WLAN_TWT_UT_MODULE = 77, WLAN_TWT_UT_MODULE_NONE = 11 };
// Module 77 (the TWT unit test) and module 11 (a handler that does nothing).
void wlan_twt_unit_test(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t token);
void wlan_twt_unit_test_register();
// Renegotiation of a host dialog's agreement (unit-test sub-command 8).
void wlan_sta_twt_initiate_renego(uint32_t vdev_id, uint32_t dialog_id, uint32_t duration, uint32_t mantissa,
                                  uint32_t interval, uint32_t offset, uint32_t setup_cmd, uint32_t trigger,
                                  uint32_t unannounced, uint32_t broadcast, uint32_t protection);

// ---- shared by the module's files ----
// A dialog completion event (0x3E003-0x3E006) of `event_id`.
void wlan_twt_dialog_complete(uint32_t event_id, uint32_t vdev_id, uint32_t dialog_id, uint32_t status);
// The disable-complete event of pdev id 0 once the last pending MAC lost its agreements.
void wlan_twt_disable_complete_all();
wlan_twt_mac* wlan_twt_mac_of(const wlan_vdev* vdev);
uint64_t wlan_twt_tsf(wlan_vdev* vdev);
// The host dialog id mapped to `flow_id`, WLAN_TWT_DIALOG_FREE when none.
uint32_t wlan_twt_dialog_of_flow(wlan_sta_twt_ctx* ctx, uint32_t flow_id);
// A setup frame with completion kind `kind` (a renegotiation: kind 3); 0 when it went out.
int wlan_sta_twt_send_setup(wlan_sta_twt_ctx* ctx, wlan_twt_setup_params* params, uint8_t kind);

// ---- sessions and service periods ----
// The session machine and the session pool (from the module init); false without room.
bool wlan_sta_twt_sessions_init(wlan_twt_module* module);
void wlan_sta_twt_vdev_notif_handler(wlan_vdev* vdev, struct wlan_vdev_event* ev, void* arg);
wlan_sta_twt_session* wlan_sta_twt_session_find(wlan_sta_twt_ctx* ctx, uint32_t flow_id);
// A session for an accepted flow (null: no node left, logged).
wlan_sta_twt_session* wlan_sta_twt_session_create(wlan_sta_twt_ctx* ctx, uint32_t flow_id);
void wlan_sta_twt_session_dispatch(wlan_sta_twt_session* s, uint16_t event, uint16_t len, void* payload);
uint8_t wlan_sta_twt_session_state(const wlan_sta_twt_session* s);
// Every session removed at once: timers stopped, nodes freed, no frame.
void wlan_sta_twt_delete_all_sessions(wlan_sta_twt_ctx* ctx);
void wlan_sta_twt_suspend_twt(wlan_vdev* vdev, uint32_t reason, uint32_t forced);
void wlan_sta_twt_resume_twt(wlan_vdev* vdev, uint32_t reason);
void wlan_sta_twt_early_termination(wlan_vdev* vdev);
void wlan_sta_twt_teardown_all(wlan_vdev* vdev);
struct wlan_scan_sch_ctxt;
struct wlan_scan_event;
void wlan_sta_twt_scan_evt_handler(wlan_scan_sch_ctxt* sch, wlan_scan_event* ev, void* arg, uint32_t slot);
// Registers or unregisters the scan handler with the device's scan scheduler.
void wlan_sta_twt_scan_register(bool on);
void wlan_sta_twt_schedule_next_sp(wlan_sta_twt_session* s, uint64_t now, uint32_t ended_early);

// ---- traffic adaptation and the power-save coupling ----
void wlan_sta_twt_stats_start(wlan_vdev* vdev);
void wlan_sta_twt_stats_stop(wlan_vdev* vdev);
void wlan_sta_twt_stats_reset(wlan_vdev* vdev);
void wlan_sta_twt_stats_timer_cb(cmnos_timer* timer, void* arg);
void wlan_sta_twt_set_latency_mode(wlan_vdev* vdev, uint32_t on, uint32_t index);
// The wake offset (TU) of the latency-table row for `index`.
uint32_t wlan_sta_twt_latency_offset_tu(uint32_t index);
// With latency mode on, TWT usable and no agreement: the latency setup goes out.
void wlan_sta_twt_latency_check(wlan_sta_twt_ctx* ctx);
void wlan_sta_twt_update_ps_state(wlan_vdev* vdev);
void wlan_sta_twt_update_sp_state(wlan_vdev* vdev);
// The WAL peer data-event hook (event 0x20000000) and the WAL vdev query of
// station power save; the power-management bit (plus 2: handled by TWT) or
// the power-save event to send.
uint32_t wlan_sta_twt_pre_send_evt_handler(void* peer_ctx, uint32_t pm_bit);
uint32_t wlan_sta_twt_ps_query(wlan_vdev* vdev);

extern wmi_dispatch_table wlan_twt_dispatch_table;
