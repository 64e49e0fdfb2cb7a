// Station power save: the per-link instance of every station vdev, its
// parameters and the host's three commands, and the per-MAC allowance of
// power save.
//
// Each station vdev gets one `wlan_ps_sta_instance` at create. The instance
// keeps the link's status word (up, keyed, enabled, allowed, ...), the
// host-mode word (what disabled it), the U-APSD link policy, the parameters
// and its vote in the MAC's power-management arbiter (requester 2): an up,
// keyed link whose power save the host has not enabled holds the radio
// awake.
//
// The pdev re-evaluation decides, per MAC, whether power save is allowed on
// its connected station (parameter 17): only a single up station vdev of the
// MAC, not a P2P client, without disable reasons, with the host's enable and,
// below 3000 MHz, only while the device's low-band flag is clear.
#pragma once
#include <stdint.h>

#include "hostif/wmi/wmi_svc.h"
#include "os/sm_engine.h"
#include "wal/core/obj/wal_timer.h"
#include "wal/core/wal_local_frame.h"
#include "wlan/power/wlan_kpower.h"

struct wlan_dev;
struct wlan_pdev;
struct wlan_vdev;
struct wlan_ps_module;

enum : uint32_t {
  // Internal parameter ids.
  WLAN_PS_STA_PARAM_NULL_RETRIES = 0, WLAN_PS_STA_PARAM_SLEEP_TIME = 1, WLAN_PS_STA_PARAM_IDLE_TIME = 2,
  WLAN_PS_STA_PARAM_TX_WAKE = 3, WLAN_PS_STA_PARAM_UAPSD_SP_TIMEOUT = 4, WLAN_PS_STA_PARAM_UAPSD = 5,
  WLAN_PS_STA_PARAM_PSPOLL_WAIT = 6, WLAN_PS_STA_PARAM_PSPOLL_COUNT = 7, WLAN_PS_STA_PARAM_FETCH_IN_PS = 8,
  WLAN_PS_STA_PARAM_PAUSE_SLEEP = 9, WLAN_PS_STA_PARAM_TID17_RECHECK = 10, WLAN_PS_STA_PARAM_DATA_WAIT = 11,
  WLAN_PS_STA_PARAM_NULL_LIMIT = 12, WLAN_PS_STA_PARAM_13 = 13, WLAN_PS_STA_PARAM_PS_FETCH_COUNT = 14,
  WLAN_PS_STA_PARAM_15 = 15, WLAN_PS_STA_PARAM_HOST_ENABLE = 16, WLAN_PS_STA_PARAM_ALLOW = 17,
  WLAN_PS_STA_PARAM_PSPOLL_DIVIDEND = 18, WLAN_PS_STA_PARAM_MCC_IDLE_LIMIT = 19, WLAN_PS_STA_PARAM_NO_SLEEP_TIMER = 20,
  WLAN_PS_STA_PARAM_PS_IDLE_TIME = 21, WLAN_PS_STA_PARAM_KPOWER_STEP1 = 22, WLAN_PS_STA_PARAM_KPOWER_STEP2 = 23,
  WLAN_PS_STA_PARAM_KPOWER_STEPS1 = 24, WLAN_PS_STA_PARAM_KPOWER_STEPS2 = 25, WLAN_PS_STA_PARAM_SCC_IDLE_LIMIT = 26,
  WLAN_PS_STA_PARAM_DEFERRALS = 27, WLAN_PS_STA_PARAM_LATENCY = 28, WLAN_PS_STA_PARAM_WOW_ACTIVITY = 29,
  WLAN_PS_STA_PARAM_MAX = 29,
  WLAN_PS_STA_HOST_PARAM_MAX = 11,

  // Status word.
  WLAN_PS_STA_ST_UP = 1u << 0, WLAN_PS_STA_ST_KEYED = 1u << 1, WLAN_PS_STA_ST_ENABLED = 1u << 2,
  WLAN_PS_STA_ST_COEX_PS = 1u << 3, WLAN_PS_STA_ST_REQ4 = 1u << 4, WLAN_PS_STA_ST_ALLOWED = 1u << 5,
  WLAN_PS_STA_ST_PSPOLL_UNRELIABLE = 1u << 17, WLAN_PS_STA_ST_AUTOTRIGGER = 1u << 20,
  WLAN_PS_STA_ST_FETCH_WAKE = 1u << 22, WLAN_PS_STA_ST_PSPOLL_BLOCKED = 1u << 13,
  WLAN_PS_STA_ST_REQ21 = 1u << 21, WLAN_PS_STA_ST_ALLOWED2 = 1u << 23, WLAN_PS_STA_ST_NO_SLEEP_TIMER = 1u << 25,
  WLAN_PS_STA_ST_TDLS = 1u << 26, WLAN_PS_STA_ST_HOST_ENABLE2 = 1u << 27, WLAN_PS_STA_ST_CONN_PAUSED = 1u << 28,
  WLAN_PS_STA_ST_KPOWER_REQ = 1u << 29, WLAN_PS_STA_ST_KPOWER_STEP = 1u << 30, WLAN_PS_STA_ST_DATA_WAIT_WOKE = 1u << 31,

  // Host-mode word.
  WLAN_PS_STA_HM_KPOWER_REC = 1u << 2, WLAN_PS_STA_HM_AP_KPOWER = 1u << 3, WLAN_PS_STA_HM_FETCH_WAIT = 1u << 5, WLAN_PS_STA_HM_TWT_SESSION = 1u << 6, WLAN_PS_STA_HM_TWT_SP = 1u << 7,
  WLAN_PS_STA_HM_TWT_POLL = 1u << 8, WLAN_PS_STA_HM_TWT_9 = 1u << 9, WLAN_PS_STA_HM_TWT_PSPOLL = 1u << 10,
  WLAN_PS_STA_HM_AP_CAP2 = 1u << 11, WLAN_PS_STA_HM_HOST_OFF = 1u << 12, WLAN_PS_STA_HM_LATENCY_OFF = 1u << 13,
  WLAN_PS_STA_HM_LOW_RSSI = 1u << 14, WLAN_PS_STA_HM_ROGUE_AP = 1u << 15, WLAN_PS_STA_HM_PS_REPORTED = 1u << 20,

  // Disable reasons.
  WLAN_PS_STA_DISABLE_RANGING = 1u << 0, WLAN_PS_STA_DISABLE_BEACON = 1u << 1, WLAN_PS_STA_DISABLE_TWT = 1u << 2,

  // U-APSD auto trigger.
  WLAN_PS_STA_NUM_AC = 4,
  WLAN_PS_STA_AUTOTRIGGER_CAP = 65535,
};

// One access category's auto-trigger intervals (ms).
struct wlan_ps_sta_autotrigger {
  uint16_t service_interval;
  uint16_t suspend_interval;
  uint16_t delay_interval;
};

// The stored parameters (widths as they are kept).
struct wlan_ps_sta_params {
  uint8_t null_retries;        // 0
  uint16_t sleep_time;         // 1
  uint32_t idle_time;          // 2
  uint16_t tx_wake;            // 3
  uint16_t uapsd_sp_timeout;   // 4
  uint16_t pspoll_wait;        // 6
  uint16_t pspoll_count;       // 7
  uint8_t fetch_in_ps;         // 8
  uint16_t pause_sleep;        // 9
  uint16_t tid17_recheck;      // 10
  uint32_t data_wait;          // 11
  uint32_t null_limit;         // 12
  uint32_t p13;                // 13
  uint32_t ps_fetch_count;     // 14
  uint32_t p15;                // 15
  uint32_t pspoll_dividend;    // 18
  uint32_t mcc_idle_limit;     // 19
  uint32_t scc_idle_limit;     // 26
  uint32_t ps_idle_time;       // 21
  uint16_t kpower_step1;       // 22
  uint16_t kpower_step2;       // 23
  uint8_t kpower_steps1;       // 24
  uint8_t kpower_steps2;       // 25
  uint8_t deferrals;           // 27
  uint32_t latency;            // 28
  uint32_t wow_activity;       // 29
};

typedef void (*wlan_ps_sta_pause_report_cb)(void* instance, wlan_vdev* vdev, const void* record);

struct wlan_ps_sta_instance {
  wlan_ps_module* module;
  wlan_vdev* vdev;
  void* peer;                        // the BSS peer (a TDLS peer for a buffer-station instance)
  uint8_t state, next_state, prev_state;
  uint8_t in_use;
  uint8_t lower_mac_attached;        // bit 0 the vdev event handler
  wlan_ps_sta_pause_report_cb pause_report;
  uint32_t status;
  uint32_t host_mode;
  wlan_ps_sta_autotrigger autotrigger[WLAN_PS_STA_NUM_AC];
  uint32_t link_policy;              // parameter 5
  int8_t null_retry_count;
  uint8_t deferral_count;
  uint32_t long_gap_count;           // frames of state 5 after a long gap (22 bits)
  uint8_t pspoll_budget;             // min(255, parameter 18 / parameter 6)
  uint8_t host_enable;               // parameter 16 (the host's enable: 0 never, 2 marks status bit 27)
  wlan_ps_sta_params params;
  void* pm_req;                      // arbiter requester 2
  uint32_t disable_reason;
  // The engine: its machine instance, timers and time marks (microseconds).
  sm_instance sm;
  uint32_t monitor_set;              // what the current state listens to
  uint8_t last_report;               // the last pause-report code
  uint8_t interruptions;             // sleep interruptions of the pause (at most 255)
  uint8_t null_pm;                   // the power-management bit of the null frame in flight
  uint8_t null_in_flight;
  uint32_t pause_us;                 // the pause record: duration, start, null completion
  uint64_t pause_start, pause_null_done;
  uint64_t awake_enter, awake_exit, wake_up;
  wal_timer pause_timer, eval_timer, sleep_timer;
  // The PS-Poll response timer of the fetch (state 6), which is also kpower's
  // data-wait timer of the doze (state 5): the two never run together (each
  // state's exit disarms its own).
  wal_timer pspoll_timer;
  wal_local_txcomp_ctx null_done;
  // U-APSD: the service-period timer, the trigger in flight and its attempts,
  // the fetch by trigger (state 6 without PS-Polls), the period's time marks.
  wal_timer uapsd_timer;
  wal_local_txcomp_ctx trigger_done;
  uint8_t trigger_in_flight, trigger_attempts, fetch_by_trigger;
  uint64_t trigger_mark, sp_end_mark;
  // kpower: the awake history (while the link is up and one is free), the
  // wait the evaluation recorded for a fetch (host-mode bit 5); the last
  // wake-on-WLAN reset.
  wlan_kpower_history* kpower;
  uint32_t fetch_wait;
  uint64_t wow_reset;
  // The null-frame statistics mark (ms) and the key-wait timer of an up
  // link whose pairwise key has not been seen yet.
  uint32_t null_stats_mark_ms;
  wal_timer key_wait_timer;
  // The station TWT pre-send hook: the BSS peer it is registered on while a
  // TWT session exists (null: not installed), the answer of its last run and
  // how often it ran.
  void* presend_peer;
  uint32_t presend_result;
  uint32_t presend_runs;
};

// Engine states and events.
enum : uint16_t {
  WLAN_PS_STA_S_AWAKE = 0, WLAN_PS_STA_S_ACTIVE = 1, WLAN_PS_STA_S_ANNOUNCE_SLEEP = 3, WLAN_PS_STA_S_PAUSED = 4,
  WLAN_PS_STA_S_DOZE = 5, WLAN_PS_STA_S_FETCH = 6, WLAN_PS_STA_S_ANNOUNCE_WAKE = 8,
  WLAN_PS_STA_S_ANNOUNCE_PAUSE = 10, WLAN_PS_STA_S_LEAVE = 12, WLAN_PS_STA_S_COUNT = 13,

  WLAN_PS_STA_EV_START = 0, WLAN_PS_STA_EV_STOP = 1, WLAN_PS_STA_EV_PAUSE = 2, WLAN_PS_STA_EV_RESUME = 3,
  WLAN_PS_STA_EV_BUFFERED = 4, WLAN_PS_STA_EV_TX_DESC = 6, WLAN_PS_STA_EV_TX_DONE = 7, WLAN_PS_STA_EV_RX = 8,
  WLAN_PS_STA_EV_PAUSE_TIMER = 10, WLAN_PS_STA_EV_SLEEP_NOW = 11, WLAN_PS_STA_EV_PSPOLL_TIMER = 12,
  WLAN_PS_STA_EV_UAPSD_TIMER = 13, WLAN_PS_STA_EV_SLEEP_TIMER = 14, WLAN_PS_STA_EV_NULL_RESULT = 15, WLAN_PS_STA_EV_FETCH_DONE = 16,
  WLAN_PS_STA_EV_PSPOLL_ALLOWED = 17, WLAN_PS_STA_EV_KPOWER_STEP = 18, WLAN_PS_STA_EV_DATA_WAIT = 21,
  WLAN_PS_STA_EV_COEX_CLEARED = 27,

  // Status bits of the engine.
  WLAN_PS_STA_MACHINE_ID = 2,
};
enum : uint32_t {
  WLAN_PS_STA_ST_SP_ENDED = 1u << 6, WLAN_PS_STA_ST_SP_TRIGGERED = 1u << 7, WLAN_PS_STA_ST_SP_OPEN = 1u << 18,
  WLAN_PS_STA_ST_SP_MORE = 1u << 19,
  WLAN_PS_STA_ST_PAUSING = 1u << 8, WLAN_PS_STA_ST_RESUME = 1u << 9, WLAN_PS_STA_ST_ACTIVITY = 1u << 10,
  WLAN_PS_STA_ST_SLEEP_TIMER = 1u << 16, WLAN_PS_STA_ST_GO_ABSENT = 1u << 24,
  WLAN_PS_STA_HM_STAY_AWAKE = 1u << 4,
  // Link policy: the last null-frame check (bits 20-21) and the wake reason (22-24).
  WLAN_PS_STA_LP_NULL_SHIFT = 20, WLAN_PS_STA_LP_WAKE_SHIFT = 22,
  WLAN_PS_STA_NULL_DONE = 0, WLAN_PS_STA_NULL_AGAIN = 1, WLAN_PS_STA_NULL_STAY_AWAKE = 2, WLAN_PS_STA_NULL_NONE = 3,
  WLAN_PS_STA_NULL_FREE_RETRIES = 16,
  WLAN_PS_STA_QOS_EOSP = 0x10, WLAN_PS_STA_TRIGGER_RETRIES = 3,
  WLAN_PS_STA_FC_PM = 0x1000, WLAN_PS_STA_FC_MORE_DATA = 0x2000, WLAN_PS_STA_FC_NULL = 0x0048,
};

// The pause report the vdev code hears (code 0 paused, 1 resume applied,
// 2 woke after a sleep and a fetch, 3 left the doze, 4 entered the paused or
// power-save states, 5 left them).
struct wlan_ps_sta_pause_record {
  uint32_t code, wake_reason, pause_us;
  uint32_t null_us;    // from the pause request to the completion of its null frame
  uint32_t doze_us;    // from that completion to the doze start (0: not known)
  uint32_t interruptions;
};

// What the engine asks of the device layer (registered by the device's
// module initialisation; nothing registered: nothing can be sent).
struct wlan_ps_sta_dev_ops {
  // A null data frame to `peer` of the vdev with the power-management bit
  // `pm` and the transmit flags `flags` on access category `ac`; its
  // completion goes to `done` (null: none). 0 queued.
  int (*send_null)(wlan_vdev* vdev, void* peer, uint32_t pm, uint32_t flags, uint32_t ac,
                   wal_local_txcomp_ctx* done);
  // A PS-Poll to the BSS peer; 0 queued.
  int (*send_pspoll)(wlan_vdev* vdev, uint32_t ac);
};
void wlan_ps_sta_register_dev_ops(const wlan_ps_sta_dev_ops* ops);
// Slot 6 of the lower-MAC devices' hook table: a null data frame to the BSS
// of lower-MAC peer `peer` (its vdev's BSS peer) with the caller's transmit
// flags and access category, without the power-management bit. 0 queued;
// WAL_PDEV_SEND_NULL_NONE without a peer, its vdev, a BSS peer or a sender.
struct wal_peer;
uint32_t wlan_ps_sta_send_null_hook(void* ctx, wal_peer* peer, uint32_t flags, uint32_t ac);

// The engine's machine: made by the pool initialisation (null before).
sm_shared* wlan_ps_sta_machine_create(void);
sm_shared* wlan_ps_sta_machine(void);
// The current state of an instance.
uint8_t wlan_ps_sta_state(const wlan_ps_sta_instance* instance);
// Delivers engine event `event` with its payload words to the instance
// ("WLAN RT"; data-path events from other threads come as message 6).
void wlan_ps_sta_data_event(wlan_ps_sta_instance* instance, uint16_t event, const uint32_t* words, uint32_t count);
// The vdev pause (duration in microseconds; 0 arms no pause timer) and its
// resume: -1 when the link is not up; 24 while the engine works on it (the
// pause completes with pause report 0), the resume 0 once applied.
int wlan_ps_sta_vdev_pause(wlan_ps_sta_instance* instance, uint32_t duration_us);
int wlan_ps_sta_vdev_unpause(wlan_ps_sta_instance* instance);
// The evaluation of an awake link: sleep now (event 11) or look again later.
void wlan_ps_sta_evaluate(wlan_ps_sta_instance* instance);
// U-APSD: re-arms the auto-trigger timer from the per-category intervals
// (disarmed when none counts); the trigger is a QoS null frame on the link
// policy's trigger access category.
void wlan_ps_sta_uapsd_autotrigger_rearm(wlan_ps_sta_instance* instance);
void wlan_ps_sta_send_trigger(wlan_ps_sta_instance* instance);
// The coexistence layer's power save: 24 while the engine works on it, else 0.
int wlan_ps_sta_set_coex_ps(wlan_ps_sta_instance* instance, uint32_t on);
// Engine set-up and tear-down of an instance (create and delete call them).
void wlan_ps_sta_engine_init(wlan_ps_sta_instance* instance);
void wlan_ps_sta_engine_deinit(wlan_ps_sta_instance* instance);
// The lower MAC's listeners of an up link: the BSS slot's buffered-data and
// slot events, and the access point's received frames during a fetch.
void wlan_ps_sta_lower_mac_attach(wlan_ps_sta_instance* instance);
void wlan_ps_sta_lower_mac_detach(wlan_ps_sta_instance* instance);
// The station TWT code's pre-send hook. While a TWT session exists (events
// 22 to 23) the instance listens to the BSS peer's data event 0x20000000 (a
// frame queued for it), heard on "WLAN BE"; the listener only hands the
// frame's power-management bit on to the MAC's upper thread ("WLAN RT") as
// message 6 sub-type 15, one at a time per vdev, because the hook may resume
// TWT sessions whose timers belong to that thread. Install is idempotent;
// the removal also runs at the link's end.
void wlan_ps_sta_twt_presend_install(wlan_ps_sta_instance* instance, bool on);
// Message 6 sub-type 15 on "WLAN RT": runs the hook for the vdev whose BSS
// peer has address `mac` (a vdev or peer gone meanwhile finds nothing).
void wlan_ps_sta_twt_presend(uint32_t vdev_id, const uint8_t* mac, uint32_t pm_bit);
// A received frame of lower-MAC peer `peer` that the lower MAC's filters
// copied up (message 6 sub-types 9 and 10; the event record, its 802.11
// header at byte 20): event 8 to the peer's instance, if any.
void wlan_ps_sta_rx_copy(const void* peer, const uint32_t* record);
// The next instance after `prev` (null: the first) of an up station link;
// null after the last.
wlan_ps_sta_instance* wlan_ps_sta_next_up(wlan_ps_sta_instance* prev);
// The instance whose BSS peer is lower-MAC peer `peer` (null: none).
wlan_ps_sta_instance* wlan_ps_sta_find_by_wal_peer(const void* peer);

// One record of the device-wide history of the vdev notifications the
// instances saw (the last 20, oldest overwritten).
enum : uint32_t { WLAN_PS_STA_NOTIF_HISTORY = 20 };
struct wlan_ps_sta_notif_rec {
  uint32_t vdev_id;
  uint32_t code;
  uint32_t status;    // the instance's status word after the notification
  uint32_t time_ms;
};
// The history and the index of the next record to write (null before the init).
const wlan_ps_sta_notif_rec* wlan_ps_sta_notif_history(uint32_t* next);

// The station part of the power-save module: the instance pool and the
// device-wide low-band flag. Made by the module init.
int wlan_ps_sta_pool_init(wlan_ps_module* module, uint32_t count);

// The instance of a station vdev (null for other vdevs, or none made).
wlan_ps_sta_instance* wlan_ps_sta_get_instance(const wlan_vdev* vdev);
// A station vdev's instance from the pool, with the default parameters, its
// arbiter requester and its vdev notification handler; null for other vdev
// types and when the pool is empty (logged).
wlan_ps_sta_instance* wlan_ps_sta_create_instance(wlan_ps_module* module, wlan_vdev* vdev, void* peer,
                                                  wlan_ps_sta_pause_report_cb cb);
void wlan_ps_sta_delete_instance(wlan_ps_sta_instance* instance);

// Sets internal parameter `id` (0 to 29; larger ids are ignored). Values are
// kept within the parameter's width (a larger value is stored as its maximum).
void wlan_ps_sta_set_param(wlan_ps_sta_instance* instance, uint32_t id, uint32_t value);
// The stored value of parameter `id` (0 for ids that are not stored).
uint32_t wlan_ps_sta_get_param(const wlan_ps_sta_instance* instance, uint32_t id);

// Holds the radio awake while the link is up and keyed without power save
// enabled; releases it otherwise.
void wlan_ps_sta_update_arbiter_vote(wlan_ps_sta_instance* instance);
// Status bit 28 of the vdev's instance (0 without one).
uint32_t wlan_ps_sta_is_connection_paused(wlan_vdev* vdev);
// Whether a station vdev of MAC `mac` is up with power save enabled by the host.
bool wlan_ps_sta_mac_in_power_save(uint32_t mac);
// Sets (clear 0) or clears the disable-reason bits of a station vdev; a
// change between no reason and some re-evaluates the vdev's MAC.
void wlan_ps_sta_set_disable_reason(wlan_vdev* vdev, uint32_t reasons, uint32_t clear);
// The pdev re-evaluation (see the file comment).
void wlan_ps_sta_pdev_reevaluate(wlan_pdev* pdev);
// The device-wide low-band flag; re-evaluates every MAC.
void wlan_ps_sta_set_low_band_flag(wlan_dev* dev, uint32_t value);
// Sets or clears link-policy bit 25.
void wlan_ps_sta_set_link_flag(wlan_ps_sta_instance* instance, uint32_t on);
// The kpower step mode is not provided: this only leaves it, should it be set.
void wlan_ps_sta_kpower_update(wlan_ps_sta_instance* instance);
// The device-wide kpower request (on "WLAN RT"): `request` with argument 0
// to every up station vdev of the device.
void wlan_ps_sta_kpower_dev_request(wlan_dev* dev, uint32_t request);
// The key-wait timer's period (microseconds).
enum : uint32_t { WLAN_PS_STA_KEY_WAIT_US = 10000000 };
// Unit-test module 2: kpower requests, parameters 22, 14 and 16, the
// rogue-AP switches.
enum : uint32_t { WLAN_PS_STA_UT_MODULE = 2 };
void wlan_ps_sta_unit_test(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t token);
void wlan_ps_sta_unit_test_register();

// At wake-on-WLAN enable, for every up station: the kpower accumulators
// cleared, the reset time stamped, the peer's null-frame statistics window
// restarted.
void wlan_ps_sta_wow_reset(void);
// The coexistence layer's PS-Poll control: 1 allows PS-Polls, 0 blocks them
// (WAL peer parameter 48 and status bit 13). Not for a TDLS peer's instance.
void wlan_ps_sta_pspoll_allow(wlan_ps_sta_instance* instance, uint32_t allow);
// A P2P client's group owner: event type 2 absent (status bit 24), type 1
// present again; others ignored.
struct wlan_ps_sta_p2p_evt {
  uint32_t type;
};
void wlan_ps_sta_p2p_event(const wlan_ps_sta_p2p_evt* event, wlan_ps_sta_instance* instance);
// Logs and calls the instance's pause-report callback (codes as in
// wlan_ps_sta_pause_record); the pause fields are filled for code 0 only.
void wlan_ps_sta_pause_report(wlan_ps_sta_instance* instance, uint32_t code, uint32_t wake_reason);

// The vdev notifications the instance follows (up, down, peer keyed, freed).
struct wlan_vdev_event;
void wlan_ps_sta_vdev_notif_handler(wlan_vdev* vdev, wlan_vdev_event* ev, void* ctx);

// WMI commands (the station power-save table, "WLAN RT").
void wlan_ps_wmi_sta_set_mode(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
void wlan_ps_wmi_sta_set_param(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
void wlan_ps_wmi_sta_set_uapsd_autotrigger(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
extern wmi_dispatch_table wlan_ps_sta_dispatch_table;
