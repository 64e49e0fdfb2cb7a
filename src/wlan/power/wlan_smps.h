// Spatial-multiplexing power save (SMPS) of the virtual channels.
//
// Every virtual channel has one SMPS record (`wlan_smps_vc_ctx`); the vdevs
// on the channel are its clients. The record's state machine (machine 35)
// decides which mode the channel advertises: SMPS disabled, static or
// dynamic. The decision comes from, in falling precedence, a chain-mask
// request (chain-request mode), a mode forced by coexistence, a mode forced
// by the host (0x22001) and, when nothing is forced, the station clients'
// smoothed beacon RSSI against the active thresholds.
//
// Two numberings of a mode are used and never mixed:
//  - advertised (the SM power-save action's control byte): 0 disabled,
//    1 static, 3 dynamic;
//  - requested (host and coexistence): 0 automatic, 1 disabled, 2 static,
//    3 dynamic.
// All of it runs on "WLAN RT"; nothing takes a lock.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "os/sm_engine.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/wal_local_frame.h"

struct wlan_dev;
struct wlan_vdev;
struct wal_pdev;
struct wlan_virtual_chan;
struct resmgr_link;
struct resmgr_link_cbs;
struct pool_ctxt;
struct wmi_dispatch_table;

enum : uint32_t { WLAN_SMPS_SM_ID = 35 };

// Machine states.
enum : uint8_t {
  SMPS_STATE_DISABLED = 0,
  SMPS_STATE_STATIC = 1,
  SMPS_STATE_DYNAMIC = 2,
  SMPS_STATE_DYNAMIC_LOW_RSSI = 3,
  SMPS_STATE_DISABLE_PENDING = 4,
  SMPS_STATE_STATIC_PENDING = 5,
  SMPS_STATE_DYNAMIC_PENDING = 6,
  SMPS_STATE_COUNT = 7,
};
// Machine events; 13 marks "no deferred event".
enum : uint32_t {
  SMPS_EV_FORCE_DISABLE = 0,
  SMPS_EV_DISABLE_DONE = 1,
  SMPS_EV_START_EVAL = 2,
  SMPS_EV_FORCE_STATIC = 3,
  SMPS_EV_STATIC_DONE = 4,
  SMPS_EV_FORCE_DYNAMIC = 5,
  SMPS_EV_DYNAMIC_DONE = 6,
  SMPS_EV_RSSI_HIGH = 8,
  SMPS_EV_RSSI_LOW = 9,
  SMPS_EV_AUTO = 10,
  SMPS_EV_RENOTIFY = 11,
  SMPS_EV_NONE = 13,
};
// Advertised modes.
enum : uint8_t { SMPS_ADV_DISABLED = 0, SMPS_ADV_STATIC = 1, SMPS_ADV_DYNAMIC = 3 };
// Requested modes (host, coexistence, chain request).
enum : uint32_t { SMPS_REQ_AUTO = 0, SMPS_REQ_DISABLE = 1, SMPS_REQ_STATIC = 2, SMPS_REQ_DYNAMIC = 3 };
// Hardware modes of a MAC.
enum : uint32_t { SMPS_HW_NONE = 0, SMPS_HW_STATIC = 1, SMPS_HW_DYNAMIC = 2 };
// Chain classes.
enum : uint32_t { SMPS_CLASS_ONE_CHAIN = 1, SMPS_CLASS_MULTI_CHAIN = 3 };

// Flags byte of the module.
enum : uint8_t { SMPS_MOD_F_CHAIN_MASK = 0x0f, SMPS_MOD_F_DTIM_SINGLE_CHAIN = 0x10 };
// Flags word of a channel record.
enum : uint32_t {
  SMPS_VC_F_PAUSED = 1u << 0,
  SMPS_VC_GRANTED_SHIFT = 3,   // bits 3-6: granted chain class
  SMPS_VC_WANTED_SHIFT = 7,    // bits 7-10: wanted chain class
  SMPS_VC_CLASS_MASK = 0xf,
};

// The applied hardware SMPS mode of one MAC and the chain masks saved when
// the hardware left mode none.
struct wlan_smps_hw {
  wal_pdev* pdev;
  uint32_t mode;
  uint16_t mask[2];   // transmit, receive (initial 3)
};

struct wlan_smps_module {
  wlan_dev* dev;
  sm_shared* sm;
  pool_ctxt* vc_pool;
  pool_ctxt* inst_pool;
  uint8_t flags;                     // SMPS_MOD_F_*
  uint32_t inst_count;               // instances handed out
  wlan_smps_hw hw[WAL_MAX_MACS];
};

// A chain-mask request of the resource manager (passed by value).
enum : uint16_t { SMPS_REQ_MASK_NONE = 0xff };
enum : uint8_t { SMPS_REQ_VALUE_NONE = 15 };
enum : uint8_t {
  SMPS_REQ_F_CLASS = 1u << 0, SMPS_REQ_F_MASK_B = 1u << 1, SMPS_REQ_F_C = 1u << 2, SMPS_REQ_F_D = 1u << 3,
  SMPS_REQ_F_ALWAYS = 1u << 4,
};
struct wlan_smps_chain_req {
  uint32_t requester;                // bitmap of the vdev ids concerned, 0 none
  uint16_t mask_a;                   // decides the chain class and NSS
  uint16_t mask_b;
  uint8_t c;                         // channel-width cap 0-3
  uint8_t d;
  uint8_t flags;                     // SMPS_REQ_F_*
  uint8_t extra;
};
// The requester's callback: called with (arg, status) once the request ends.
typedef void (*wlan_smps_chain_req_fn)(void* arg, int32_t status);
struct wlan_smps_chain_req_cb {
  wlan_smps_chain_req_fn fn;
  void* arg;
  uint32_t timeout_ms;               // 20 to 1000; anything else becomes 20
};
// Results of wlan_smps_vdev_update and statuses of the callbacks.
enum : int32_t {
  SMPS_REQ_DONE = 0, SMPS_REQ_PENDING = 24, SMPS_REQ_BUSY = 13, SMPS_REQ_NO_RECORD = 10, SMPS_REQ_REJECTED = -1,
  SMPS_REQ_ST_TIMEOUT = -1, SMPS_REQ_ST_GONE = 17,
};
enum : uint32_t {
  SMPS_REQ_TIMEOUT_DEFAULT_MS = 20, SMPS_REQ_TIMEOUT_MIN_MS = 20, SMPS_REQ_TIMEOUT_MAX_MS = 1000,
  SMPS_REQ_HISTORY = 20,
};
// Reason codes of the request history.
enum : uint32_t {
  SMPS_HIST_STARTED = 1, SMPS_HIST_QUEUED = 2, SMPS_HIST_DEFERRED = 3, SMPS_HIST_TIMEOUT = 4,
  SMPS_HIST_QUEUED_ON_RESUME = 5, SMPS_HIST_QUEUED_AFTER_DONE = 6, SMPS_HIST_QUEUED_AFTER_TIMEOUT = 7,
  SMPS_HIST_DEFERRED_STARTED = 9, SMPS_HIST_REJECTED = 12, SMPS_HIST_DELETED = 13,
};
struct wlan_smps_req_hist {
  uint64_t stamp;
  wlan_smps_chain_req running, deferred, current, queued;
  wlan_smps_chain_req_cb running_cb, queued_cb;
  uint32_t timeout_ms;
  uint32_t chan_id;
  uint32_t reason;
};

struct wlan_smps_vc_ctx {
  wlan_smps_module* module;
  wlan_virtual_chan* vc;
  sm_instance sm;
  uint32_t state;
  uint32_t notify_bitmap;            // client vdev ids whose announcement is in flight
  uint32_t host_mode;                // requested numbering, initial 1
  uint32_t coex_mode;                // requested numbering, initial 0
  uint32_t chain_req_mode;           // 0 none, 2 static
  uint32_t eval_period_ms;           // initial 100
  cmnos_timer eval_timer;
  cmnos_timer static_delay_timer;
  int8_t upper, lower;               // active thresholds
  int8_t dtim_high, dtim_low;
  int8_t t_high, t_mid, t_low;
  uint8_t enabled;
  uint8_t adv_mode;
  uint32_t deferred_event;           // SMPS_EV_NONE: none
  uint32_t flags;                    // SMPS_VC_F_*, chain classes
  uint32_t dynamic_allowed;
  uint32_t renotify_period_ms;       // 0: off
  cmnos_timer renotify_timer;
  uint8_t deleted;
  // chain-mask requests
  uint32_t req_running;
  wlan_smps_chain_req_cb req_cb;     // of the running request
  wlan_smps_chain_req req_cur;       // as last applied
  wlan_smps_chain_req req_run;
  wlan_smps_chain_req req_deferred;
  wlan_smps_chain_req_cb req_deferred_cb;
  uint8_t req_has_deferred;
  wlan_smps_chain_req req_queued;
  wlan_smps_chain_req_cb req_queued_cb;
  uint8_t req_has_queued;
  cmnos_timer req_timer;
  uint8_t req_timer_armed;
  uint32_t req_timeout_ms;
};

enum : uint32_t { WLAN_SMPS_STATIC_DELAY_MS = 10, WLAN_SMPS_TID_MGMT = 17, WLAN_SMPS_RATE_DEFAULT = 0xffffffffu };

struct wlan_smps_instance;
// The completion context of one announced mode's frame.
struct wlan_smps_tx_ctx {
  wal_local_txcomp_ctx done;
  wlan_smps_instance* in;
  uint8_t mode;
};

// An access point's or IBSS's notification to one peer (by peer id, the
// row index of the peer table): its completion, retries and the
// operating-mode byte it carried.
enum : uint32_t { WLAN_SMPS_AP_PEERS = 64 };
struct wlan_smps_peer_tx {
  wal_local_txcomp_ctx done;
  wlan_smps_instance* in;
  uint8_t peer_id;
  uint8_t retry;
  uint8_t opmode;
  uint8_t mode;                      // the advertised mode the round announces
};
// The Operating Mode Notification element an access point or IBSS keeps
// for its beacon: total length 3 when present (id 199, length 1, the
// operating-mode byte), 0 when absent.
enum : uint8_t { WLAN_SMPS_OPMODE_IE_ID = 199, WLAN_SMPS_OPMODE_IE_LEN = 3 };
struct wlan_smps_bcn_opmode {
  uint8_t total_len;
  uint8_t ie[WLAN_SMPS_OPMODE_IE_LEN];
};

// The SMPS slot of a vdev (station, access point or IBSS).
struct wlan_smps_instance {
  wlan_smps_module* module;
  wlan_smps_vc_ctx* record;          // the vdev's channel record, null off channel
  wlan_vdev* vdev;
  uint8_t rssi;                      // smoothed beacon RSSI
  uint8_t band;                      // 1 above the DTIM high, 3 below the DTIM low threshold
  uint8_t is_sta;
  uint32_t dtim_ind;                 // station: 1 all chains needed for DTIM
  uint8_t retry;                     // station: retries of the frame in flight, in steps of 0x10
  uint8_t confirmed;                 // the mode last confirmed
  wlan_smps_tx_ctx tx[4];            // by announced mode (0, 1, 3)
  // access point and IBSS
  uint64_t pending_peers;            // peers (by id) whose notification is in flight
  wlan_smps_bcn_opmode bcn_opmode;
  wlan_smps_peer_tx peer_tx[WLAN_SMPS_AP_PEERS];
};

// ---- module and instances ----
void* wlan_smps_module_init(wlan_dev* dev, uint32_t vdev_limit);
wlan_smps_module* wlan_smps_get_module();
void* wlan_smps_sta_create_instance(void* module, wlan_vdev* vdev);
void* wlan_smps_ap_ibss_create_instance(void* module, wlan_vdev* vdev);
void wlan_smps_sta_delete_instance(void* module, void* instance);
void wlan_smps_vdev_detach(void* module, void* instance);
// The vdev joins the channel whose record is given (null: it left).
void wlan_smps_vdev_set_channel(wlan_vdev* vdev, wlan_smps_vc_ctx* record);

// ---- channel records ----
// The pool a vdev's link names for its home channel's record (null before
// the module exists); the resource manager makes and frees the records in
// it with the channel and hands them to the registered hooks, which set the
// defaults and enable the record.
void* wlan_smps_record_pool(void* module);
// The SMPS callbacks of the vdev's link (a station's: announce, beacon RSSI
// update and threshold answer); null for a vdev without them.
const resmgr_link_cbs* wlan_smps_link_cbs(wlan_vdev* vdev);
// The vdev's link was made, moved or deleted: the vdev follows its link's
// channel record.
void wlan_smps_vdev_link_changed(wlan_vdev* vdev);
// A channel record of `vc` from the module's pool (null when none is left).
wlan_smps_vc_ctx* wlan_smps_vc_create(wlan_smps_module* module, wlan_virtual_chan* vc);
void wlan_smps_vc_delete(wlan_smps_vc_ctx* record);
void wlan_smps_vc_switch(wlan_smps_vc_ctx* new_record, wlan_smps_vc_ctx* old_record);
void wlan_smps_eval_restart(wlan_smps_vc_ctx* record, uint32_t restart);
void wlan_smps_enable(wlan_smps_vc_ctx* record, uint32_t dynamic_allowed);
void wlan_smps_disable(wlan_smps_vc_ctx* record);
// The host's forced mode (0x22001), requested numbering.
void wlan_smps_set_host_mode(wlan_smps_vc_ctx* record, uint32_t mode);
// The coexistence layer's forced mode, requested numbering.
void wlan_smps_set_forced_mode(wlan_vdev* vdev, uint32_t mode);
// Parameters 0-5 of 0x22002; false for an id above 5.
bool wlan_smps_set_param(wlan_smps_vc_ctx* record, uint32_t id, uint32_t value);
void wlan_smps_resume_hw(wlan_smps_vc_ctx* record, uint32_t resume);
uint32_t wlan_smps_granted_class(const wlan_smps_vc_ctx* record);

// Timer expiries (the records' timers call them).
void wlan_smps_eval_timer_hdlr(cmnos_timer* timer, void* record);
void wlan_smps_renotify_timer_hdlr(cmnos_timer* timer, void* record);

// ---- machine (wlan_smps_sm.cpp) ----
const sm_desc* wlan_smps_sm_desc();
void wlan_smps_dispatch(wlan_smps_vc_ctx* record, uint32_t event);
// Announces `mode` (advertised numbering) to every client of the channel.
void wlan_smps_announce(wlan_smps_vc_ctx* record, uint8_t mode);
void wlan_smps_eval_timer_stop(wlan_smps_vc_ctx* record);
void wlan_smps_eval_timer_start(wlan_smps_vc_ctx* record);

// ---- client operations of a station vdev (link callback argument: the vdev) ----
// Refreshes the smoothed beacon RSSI; answers it.
uint32_t wlan_smps_sta_rssi_update(void* vdev, uint32_t value, resmgr_link* link);
// 1 when the smoothed RSSI is above `threshold` (a signed value).
uint32_t wlan_smps_sta_rssi_above(void* vdev, uint32_t threshold, resmgr_link* link);

// ---- announcements ----
// A station client's announcement (link notify callback; the argument is
// the vdev): the SM power-save action of `mode` (0, 1 or 3) to the AP. 1
// when the frame went out (the vdev's bit is then set in the channel's
// notification bitmap).
uint32_t wlan_smps_sta_announce(void* vdev, uint32_t mode, resmgr_link* link);
// An access point's or IBSS's announcement (link notify callback; the
// argument is the vdev): an operating-mode notification of the running
// request's width and NSS to each associated VHT/HE peer. 1 when some peer
// is pending (the vdev's bit is then set in the notification bitmap).
uint32_t wlan_smps_ap_ibss_send_action_frame(void* vdev, uint32_t mode, resmgr_link* link);
// The beacon's operating-mode element of an access point or IBSS (link
// request callback; the argument is the vdev): present with the NSS of
// `mask` when `single_chain`, else absent.
void wlan_smps_ap_beacon_opmode_update(void* vdev, uint32_t single_chain, void* completion, uint32_t mask);
// Completion of an announcement of `mode`; status 0 when the peers heard it.
void wlan_smps_transition_done(wlan_smps_vc_ctx* record, uint32_t mode, uint32_t status);
void wlan_smps_static_delay_timer_hdlr(cmnos_timer* timer, void* record);

// ---- chain-mask requests ----
// A request of the resource manager (or a unit test) on `record`, with its
// callback (null: none; an out-of-range timeout is set to 20 ms in the
// caller's record). Returns SMPS_REQ_*.
int32_t wlan_smps_vdev_update(wlan_smps_vc_ctx* record, wlan_smps_chain_req_cb* cb, wlan_smps_chain_req request);
// Class 1 -> static (2); class 3 -> the coexistence mode, else the host's,
// else disabled (1).
uint32_t wlan_smps_arbiter_expected_smps_mode(const wlan_smps_vc_ctx* record, uint32_t wanted_class);
void wlan_smps_req_finish(wlan_smps_vc_ctx* record, int32_t status);
void wlan_smps_req_grant(wlan_smps_vc_ctx* record, int32_t status);
void wlan_smps_req_timer_hdlr(cmnos_timer* timer, void* record);
// The history ring and the index of its next entry.
const wlan_smps_req_hist* wlan_smps_req_history(uint32_t* next);

// ---- hardware ----
void wal_smps_set_hw_mode(wal_pdev* pdev, uint32_t mode);
// The hardware record of a MAC, null for a pdev the module does not know.
wlan_smps_hw* wlan_smps_hw_of(wal_pdev* pdev);

// Unit-test module 35: 0 dump, 6 coexistence-forced mode, 7 DTIM thresholds.
enum : uint32_t { WLAN_SMPS_UT_MODULE = 35 };
void wlan_smps_unit_test(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t token);
void wlan_smps_unit_test_register();

extern wmi_dispatch_table wlan_smps_dispatch_table;
