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

// A station vdev's TWT context.
struct wlan_sta_twt_ctx {
  wlan_vdev* vdev;
  uint16_t flags;                   // WLAN_TWT_F_*
  uint8_t last_token;               // initial 64
  wlan_twt_map_pair map[WLAN_TWT_MAP_PAIRS];
  uint8_t session_count;
  uint32_t setup_threshold;         // traffic thresholds (initial 60 and 40)
  uint32_t teardown_threshold;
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
  uint64_t next_twt;
};

struct wlan_twt_module {
  wlan_dev* dev;
  uint8_t flags;                    // WLAN_TWT_MOD_*
  wlan_twt_mac mac[WAL_MAX_MACS];
  uint32_t mac_count;
  struct pool_ctxt* ctx_pool;
  wlan_twt_tx_ctx tx[WLAN_TWT_CTX_NODES * WLAN_TWT_TX_SLOTS];
};

// ---- module and station contexts ----
void* wlan_twt_module_init(wlan_dev* dev);
wlan_twt_module* wlan_twt_get_module();
// From vdev create and delete: a station vdev's context (null for others).
void wlan_sta_twt_vdev_init(wlan_vdev* vdev);
void wlan_sta_twt_vdev_deinit(wlan_vdev* vdev);
// A station's TWT sessions suspended and resumed for `reason` (2: the vdev
// pause), with the TWT statistics window stopped at the suspend.
enum : uint32_t { WLAN_STA_TWT_SUSPEND_VDEV_PAUSE = 2 };
void wlan_sta_twt_suspend_twt(wlan_sta_twt_ctx* ctx, uint32_t reason);
void wlan_sta_twt_resume_twt(wlan_sta_twt_ctx* ctx, uint32_t reason);
// The kpower request of a station vdev, passed on to its TWT sessions.
void wlan_sta_twt_set_latency_mode(wlan_vdev* vdev, uint32_t request, uint32_t arg);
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

extern wmi_dispatch_table wlan_twt_dispatch_table;
