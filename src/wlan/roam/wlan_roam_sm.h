// The roam handoff: the machine that moves a station vdev from its access
// point to the best working candidate of its candidate list (channel,
// authentication, reassociation, the new session for the host, channel
// given back), with its procedures for the channel, the session and the
// abort. One handoff runs at a time on the device; everything runs on
// "WLAN RT".
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "resmgr/virtual_channel.h"

struct ocs_ch_req;
struct resmgr_link;
struct wlan_peer;
struct wlan_roam_vdev;
struct wlan_vdev;

// States of the handoff machine.
enum : uint8_t {
  ROAM_HO_INIT = 0,
  ROAM_HO_WAITING_CH = 1,
  ROAM_HO_PREAUTHENTICATING = 2,
  ROAM_HO_SAE_PREAUTHENTICATING = 3,
  ROAM_HO_REASSOCIATING = 4,
  ROAM_HO_CONNECTED = 5,
  ROAM_HO_AUTHENTICATED = 6,
  ROAM_HO_SYNC = 7,
  ROAM_HO_POST_SYNC = 8,
  ROAM_HO_STATES = 9,
};
// Events of the handoff machine.
enum : uint32_t {
  ROAM_HO_EV_START_HO = 0,
  ROAM_HO_EV_CH_GRANTED = 1,
  ROAM_HO_EV_VDEV_PAUSED = 2,
  ROAM_HO_EV_MGMT_TX = 3,
  ROAM_HO_EV_MGMT_RX = 4,
  ROAM_HO_EV_SYNC_COMPLETE = 5,
  ROAM_HO_EV_SYNC_FAILURE = 6,
  ROAM_HO_EV_CONNECTED = 7,
  ROAM_HO_EV_AUTHENTICATED = 8,
  ROAM_HO_EV_SYNC_START = 9,
  ROAM_HO_EV_CH_END = 10,
  ROAM_HO_EV_SUBNET_CHANGED = 11,
  ROAM_HO_EV_DELETE_OLD_SESSION = 12,
  ROAM_HO_EV_UPDATE_NEW_SESSION = 13,
  ROAM_HO_EV_HW_MODE_CHANGED = 14,
  ROAM_HO_EV_TRY_NEXT_CANDIDATE = 15,
  ROAM_HO_EV_READY_FOR_PREAUTH = 16,
  ROAM_HO_EV_READY_FOR_REASSOC = 17,
  ROAM_HO_EV_READY_FOR_HANDOFF = 18,
  ROAM_HO_EV_ANT_GRANTED = 19,
  ROAM_HO_EV_IDLE = 20,
  ROAM_HO_EV_ABORT_HO = 21,
  ROAM_HO_EV_ABORT_CURR_CANDIDATE = 22,
  ROAM_HO_EV_SAE_PREAUTH_START = 23,
  ROAM_HO_EV_SAE_PREAUTH_DONE = 24,
  ROAM_HO_EV_PMK_WAIT_DONE = 25,
  ROAM_HO_EV_DEAUTH_WAIT_DONE = 26,
};
// Handoff flags (`wlan_roam_ho_vdev::flags`).
enum : uint32_t {
  ROAM_HO_F_OLD_SESSION_DELETING = 1u << 0,
  ROAM_HO_F_NEW_SESSION_UPDATING = 1u << 1,
  ROAM_HO_F_RESTARTED_FROM_AUTH = 1u << 2,
  ROAM_HO_F_ABORTING = 1u << 3,
  ROAM_HO_F_HOST_DISCONNECT = 1u << 4,
  ROAM_HO_F_SCANS_PAUSED = 1u << 5,
  ROAM_HO_F_MGMT_PENDING = 1u << 6,
  ROAM_HO_F_SUPP_CONNECTED = 1u << 7,
  ROAM_HO_F_SYNC_PAUSED = 1u << 8,
  ROAM_HO_F_START_SENT = 1u << 9,
  ROAM_HO_F_HW_MODE_REQ = 1u << 10,
  ROAM_HO_F_MAC_SPOOFED = 1u << 11,
  ROAM_HO_F_CH_GRANTED = 1u << 12,
  ROAM_HO_F_OLD_SESSION_GONE = 1u << 13,
  ROAM_HO_F_INVOKED = 1u << 14,
  ROAM_HO_F_ANT_REQ = 1u << 15,
  ROAM_HO_F_ANT_GRANTED = 1u << 16,
  ROAM_HO_F_PMK_WAIT = 1u << 17,
};
// Handoff errors (the reason of the last failure).
enum : uint32_t {
  ROAM_HO_ERR_SYNCED = 0,
  ROAM_HO_ERR_SYNC_FAILED = 2,
  ROAM_HO_ERR_AUTH_NOT_STARTED = 3,
  ROAM_HO_ERR_AUTH_REFUSED = 4,
  ROAM_HO_ERR_CH_END_PREAUTH = 5,
  ROAM_HO_ERR_REASSOC_NOT_STARTED = 6,
  ROAM_HO_ERR_REASSOC_REFUSED = 7,
  ROAM_HO_ERR_CH_END_REASSOC = 8,
  ROAM_HO_ERR_HOST_SYNC_STARTED = 9,
  ROAM_HO_ERR_HOST_ABORT = 10,
  ROAM_HO_ERR_SESSION = 12,
  ROAM_HO_ERR_AUTH_FFFD = 13,
  ROAM_HO_ERR_SYNC_DURING_HO = 14,
  ROAM_HO_ERR_TRIGGER_ABORT = 15,
  ROAM_HO_ERR_INVALID_PMKID = 16,
  ROAM_HO_ERR_AUTH_SILENT = 17,
  ROAM_HO_ERR_REASSOC_SILENT = 18,
  ROAM_HO_ERR_REASSOC_FFFD = 19,
  ROAM_HO_ERR_CH_END_CONNECTED = 20,
  ROAM_HO_ERR_CH_END_CONNECTED_SUPP = 24,
  ROAM_HO_ERR_SAE_TIMEOUT = 28,
  ROAM_HO_ERR_SAE_FAILED = 29,
  ROAM_HO_ERR_COMEBACK = 30,
  ROAM_HO_ERR_NONE = 255,
};
// MLME status codes beyond IEEE 802.11's.
enum : uint16_t { ROAM_HO_MLME_NO_RESPONSE = 0xFFFE, ROAM_HO_MLME_FFFD = 0xFFFD };
enum : uint32_t { ROAM_HO_RING = 4 };

// The MLME status block of MGMT_RX.
struct wlan_roam_ho_status_blk {
  uint16_t status;
  uint8_t rssi_drop;
  uint8_t retry_delay_s;
  const uint8_t* ies;  // the response's timeout-interval element, or none
};

// The machine's trace rings: every event and transition (128 entries) and
// every abort (64), each stamped with the tick counter.
enum : uint32_t { ROAM_HO_EV_TRACE = 128, ROAM_HO_ABORT_TRACE = 64 };
enum : uint8_t { ROAM_HO_TRACE_EVENT = 1, ROAM_HO_TRACE_TRANSITION = 2 };
struct wlan_roam_ho_ev_trace {
  uint64_t stamp;
  uint8_t kind;       // ROAM_HO_TRACE_*
  uint8_t vdev_id;
  uint8_t state;      // the state it happened in
  uint8_t arg;        // the event, or the state transitioned to
};
struct wlan_roam_ho_abort_trace {
  uint64_t stamp;
  uint32_t flags;     // the handoff flags at the abort
  uint8_t vdev_id;
  uint8_t state;
  uint8_t ho_error;
  uint8_t trigger_reason;
};

// The device's handoff module (part of `wlan_roam_module`).
struct wlan_roam_ho_module {
  wlan_roam_vdev* roaming;        // the vdev whose handoff holds the module
  ocs_ch_req* ch_req;             // the off-channel request toward the candidate's channel, or none
  resmgr_link* link;              // the resource-manager link of the handoff, or none
  resmgr_chan_rec link_chan;      // the link's channel record
  uint8_t cand_chan[20];          // the candidate's channel bytes
  uint32_t ch_held;               // a channel request is held
  uint16_t drain_step_ms, drain_budget_ms, ch_dur_ms[2], ch_lifetime_ms, preauth_delay_ms, ch_hold_ms,
      restart_delay_ms, sae_timeout_ms, pmk_wait_ms;
  uint32_t ho_error;
  uint32_t deauth_wait_ms;
  void* pm_req[2];                // arbiter requester 5 on each MAC (none without room)
  uint8_t pm_held;                // MACs the handoff holds awake (bit per MAC)
  int32_t ant_client;             // the 5 GHz antenna-share client (type 3)
  wlan_roam_ho_ev_trace ev_trace[ROAM_HO_EV_TRACE];
  uint32_t ev_trace_idx;
  wlan_roam_ho_abort_trace abort_trace[ROAM_HO_ABORT_TRACE];
  uint32_t abort_trace_idx;
};

// The handoff part of a roam vdev.
struct wlan_roam_ho_vdev {
  uint8_t state;
  uint8_t prev_state;
  cmnos_timer t_start_retry, t_deferred, t_ch_hold, t_start_delay, t_sae, t_pmk_wait, t_preauth, t_drain,
      t_deauth_wait;
  // Draining the old AP's queues before the pause: rounds, budget left (ms)
  // and the queued total of the last round.
  uint32_t drain_rounds, drain_left_ms, drain_last_depth;
  uint32_t start_retries;
  uint8_t ring[ROAM_HO_RING];
  uint8_t ring_rd, ring_wr;
  uint32_t flags;
  uint32_t retry_delay_ms;        // the start's saved arguments for the start-retry timer
  uint32_t retry_invoked;
  uint16_t start_delay_ms;
  uint8_t home_bssid[6];
  uint16_t home_freq;
  uint8_t ti_type;                // timeout-interval element of the last response
  uint32_t ti_value_ms;
  uint32_t supp_progress;
  uint32_t supp_fail_mask;        // bit n: the supplicant reported failure status n
  uint32_t subnet_result;         // subnet detection's result, stored in AUTHENTICATED
  uint8_t vdev_paused;            // the handoff holds a module-5 pause of the vdev
  uint8_t pause_waited;           // the pause before the channel change is awaited
  // The handoff record of the diag events: home MAC, home channel number
  // (255 without a session), current RSSI (RSSI units), candidate MAC,
  // channel number and RSSI magnitude.
  uint8_t rec_home_mac, rec_home_chan, rec_cur_rssi, rec_cand_mac, rec_cand_chan, rec_cand_rssi;
  uint8_t rec_cand_bssid[6];
  // The device's hardware mode at the start (6: none to restore) and the
  // mode the candidate asked for.
  uint32_t hw_mode_start, hw_mode_req;
  // Vdev parameter 117 as the handoff found it, while it holds the
  // candidate's value (ROAM_HO_PARAM_NONE: nothing to put back).
  uint32_t saved_param117;
  // The host invoke's completion (2 roamed, 3 ended without a roam), called
  // once and then forgotten; set by whoever starts the handoff for the host.
  void (*invoke_cb)(wlan_roam_vdev* r, uint32_t result);
  // The MAC (upper pdev) the vdev's address is programmed on for the
  // candidate, while flag 11 is set.
  struct wlan_pdev* spoof_pdev;
};
enum : uint32_t { ROAM_HO_PARAM_NONE = 0xffffffffu };

void _wlan_roam_ho_module_init(wlan_roam_ho_module* m);
// Diag event 2761 (synchronised with the host, notification 64) or 2762
// (handoff ended, notification 8) from the handoff record.
void wlan_roam_ho_diag_event(wlan_roam_vdev* r, uint32_t type);
void wlan_roam_ho_vdev_init(wlan_roam_vdev* r);
void wlan_roam_ho_vdev_deinit(wlan_roam_vdev* r);
// 1 started or postponed, 0 refused.
uint32_t wlan_roam_ho_start(wlan_roam_vdev* r, uint32_t delay_ms, uint32_t invoked_by_host, uint32_t trigger_reason);
void wlan_roam_ho_abort_for_reason(wlan_roam_vdev* r, uint32_t trigger_reason);
void wlan_roam_ho_dispatch(wlan_roam_vdev* r, uint32_t event, const void* data);
// The deauthentication to the current AP went out: the deauthentication wait begins.
void wlan_roam_ho_deauth_sent(wlan_roam_vdev* r);
// Host notifications 1 (started), 2 (ended) and 3 (connected) through the roam event.
void wlan_roam_send_notif_to_host(wlan_roam_vdev* r, uint32_t kind);
void wlan_roam_ho_report_end(wlan_roam_vdev* r);
void wlan_roam_ho_suspend_scan(wlan_roam_vdev* r, uint32_t resume);
void _wlan_roam_candidate_switch_channel(wlan_roam_vdev* r);
void wlan_roam_ho_ocs_ch_cb(void* req, uint32_t event, wlan_roam_vdev* r);
// The antenna-share service's answer to a pending 5 GHz antenna request
// (error 0: granted).
void wlan_roam_ho_ant_share_cb(uint32_t error);
void wlan_roam_ho_release_channel(wlan_roam_vdev* r);
int wlan_roam_create_session(wlan_roam_vdev* r);
// The candidate's temporary peer (type 0x80) on MAC `mac_id`, which the new
// session's peer create later takes over as the BSS peer. None when a peer
// of the address exists anywhere on the device, or when the device refuses
// the peer (no row left, the host's peer count reached, the lower MAC).
wlan_peer* wlan_roam_ho_alloc_temp_peer(wlan_vdev* vdev, const uint8_t* mac, uint8_t mac_id);
// Drops the vdev's temporary peer of `mac` when one is live (not yet taken
// over by a session): 1 freed, 0 none.
uint32_t wlan_roam_ho_free_temp_peer(wlan_vdev* vdev, const uint8_t* mac);
void wlan_roam_ho_cleanup_candidate(wlan_roam_vdev* r);
void wlan_roam_ho_abort(wlan_roam_vdev* r);
void wlan_roam_resume_scan_upon_roam_fail(wlan_roam_vdev* r, uint32_t trigger_reason);
// The supplicant's failure status (0-31) during the handoff: its bit in the
// handoff's status mask; statuses 2, 3, 4, 7, 8 and 9 give the current
// candidate its failure reason 21, 22, 23, 25, 26 and 27.
void wlan_roam_set_fail_reason(wlan_roam_vdev* r, uint32_t status);
uint32_t wlan_roam_vdev_is_roam_started(const wlan_roam_vdev* r);
// The host's PMK for the current candidate is in the cache: 1 when a
// handoff waiting in WAITING_CH goes on, else 0.
uint32_t wlan_roam_ho_pmk_ready(wlan_roam_vdev* r);
// Adds an RSSI-rejected AP (the first free entry, else the one with the
// longest remaining delay), stamped now; an entry without delay is not
// added. 1 added.
struct wlan_roam_rejected_ap;
uint32_t wlan_roam_ho_add_rejected_ap(wlan_roam_vdev* r, const wlan_roam_rejected_ap* entry);
// The host added a PMK-cache entry for a BSSID (bytes 0-3, 4-5 as two words).
void wlan_roam_pmk_cache_updated(uint32_t vdev_id, uint32_t bssid_lo, uint32_t bssid_hi);
// The host's SAE pre-authentication result (0xb018) for the candidate `bssid`.
void wlan_roam_ho_sae_preauth_result(uint32_t vdev_id, uint32_t status, const uint8_t* bssid);
// The host's SAE frame for `peer` on a vdev in SAE_PREAUTHENTICATING with
// the SAE profile goes out on the candidate's channel: 1 with *mhz written.
uint32_t wlan_roam_ho_sae_tx_channel(uint32_t vdev_id, const uint8_t* peer, uint32_t* mhz);
// The host stops a station vdev: its trigger masks and scan suspends
// clear, the scan-channel list is reset for the host, and a set-up handoff
// ends as a disconnect ordered by the host.
void wlan_roam_vdev_stop(wlan_vdev* vdev);
// Events to the host about the current candidate: the PMK request (0xb008)
// and the SAE pre-authentication start (0xb007); 0 sent, -1 no event buffer.
int wlan_roam_ho_request_pmk(wlan_roam_vdev* r);
int wlan_roam_sae_preauth_start(wlan_roam_vdev* r);
// The roam statistics event 0xb005 of the vdev's statistics ring, for the
// host's read-out (0xb012); nothing while the module's event buffer is out.
void wlan_roam_send_scan_stats_event(wlan_roam_vdev* r);
// The module's statistics event buffer, shared by 0xb005 and 0xb009: held
// by an event until the WMI service gives it back.
uint32_t wlan_roam_stats_buf_busy(void);
void wlan_roam_stats_buf_set_busy(uint32_t busy);
