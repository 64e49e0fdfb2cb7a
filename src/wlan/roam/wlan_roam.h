// Roaming: the module context, the per-vdev roam context and the host's
// roam configuration.
//
// One module context (`wlan_roam_module`) is made at device initialisation;
// every station vdev the host creates takes one roam context
// (`wlan_roam_vdev`) from the module's fixed array. The host configures the
// context with the roam WMI commands (group 0xb000, wlan_roam_wmi.cpp); the
// settings persist until the vdev is deleted. Everything here runs on
// "WLAN RT".
//
// RSSI convention: an RSSI or RSSI threshold is an unsigned value in dB above
// -96 dBm (20 means -76 dBm); log lines print the magnitude of (value - 96)
// in dBm. 127 is a threshold that is never reached.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "wlan/roam/roam_api.h"
#include "wlan/roam/wlan_roam_bss_load.h"
#include "wlan/roam/wlan_roam_dense.h"
#include "wlan/roam/wlan_roam_diag.h"
#include "wlan/roam/wlan_roam_internal.h"
#include "wlan/roam/wlan_roam_per.h"
#include "wlan/roam/wlan_roam_prog.h"
#include "wlan/roam/wlan_roam_sm.h"
#include "wlan/roam/wlan_roam_thread.h"

struct wlan_vdev;

// dB above -96 dBm, the one RSSI unit of roaming.
typedef uint32_t wlan_roam_rssi;
enum : uint32_t {
  WLAN_ROAM_RSSI_FLOOR_DBM = 96,
  WLAN_ROAM_RSSI_NEVER = 127,
};
// |value - 96|: the dBm magnitude the log lines print.
inline uint32_t wlan_roam_rssi_dbm_mag(wlan_roam_rssi v) {
  return v >= WLAN_ROAM_RSSI_FLOOR_DBM ? v - WLAN_ROAM_RSSI_FLOOR_DBM : WLAN_ROAM_RSSI_FLOOR_DBM - v;
}

enum : uint32_t {
  WLAN_ROAM_CHAN_LIST_MAX = 48,
  WLAN_ROAM_SSID_LIST_MAX = 4,
  WLAN_ROAM_BLOCK_LIST_MAX = 16,
  WLAN_ROAM_PREF_LIST_MAX = 32,
  WLAN_ROAM_REJECT_LIST_MAX = 10,
  WLAN_ROAM_BSSID_HISTORY = 10,     // BSSIDs of the neighbor-report history ring
  WLAN_ROAM_SSID_MAX = 32,
  WLAN_ROAM_TRIGGERS = 16,          // trigger reasons 0-15; 16 names all of them
  WLAN_ROAM_TRIGGER_ALL = 16,
  WLAN_ROAM_REQUESTERS = 3,
  WLAN_ROAM_SCAN_WORDS = 11,        // scan TLV words 6-16
  WLAN_ROAM_5G_PREF_WORDS = 9,
  WLAN_ROAM_SCORE_WORDS = 37,
  WLAN_ROAM_CHAN_BITMAP_WORDS = 6,  // channel numbers up to 169
  WLAN_ROAM_CHAN_NUM_MAX = 169,
  WLAN_ROAM_FULL_SCAN_PERIOD_MAX = 600000,
  WLAN_ROAM_SCRATCH_BYTES = 2048,
  WLAN_ROAM_SCRATCH_USABLE = 2036,
  WLAN_ROAM_CHAN_LIST_DEFAULT_TYPE = 3,
  WLAN_ROAM_CHAN_LIST_HOST_ONLY = 2,
};

// Bits of the control word of `wlan_roam_vdev`.
enum : uint32_t {
  WLAN_ROAM_CTRL_IN_USE = 1u << 0,
  WLAN_ROAM_CTRL_STARTED = 1u << 1,
  WLAN_ROAM_CTRL_BMISS_NOTIF = 1u << 2,
  WLAN_ROAM_CTRL_SCAN_STATE_SHIFT = 4,
  WLAN_ROAM_CTRL_SCAN_STATE_MASK = 3u << 4,
  WLAN_ROAM_CTRL_CND_SAVED = 1u << 6,
  WLAN_ROAM_CTRL_PARTIAL_SCAN = 1u << 7,
  WLAN_ROAM_CTRL_FINAL_BMISS = 1u << 8,
  WLAN_ROAM_CTRL_RSSI_LOW_REQ = 1u << 9,
  WLAN_ROAM_CTRL_RSSI_HIGH_REQ = 1u << 10,
  WLAN_ROAM_CTRL_KICKOUT = 1u << 12,
  WLAN_ROAM_CTRL_FOREIGN_50 = 1u << 11,
  WLAN_ROAM_CTRL_FORCED_LIST = 1u << 13,   // an invoke runs: only its BSSIDs
  WLAN_ROAM_CTRL_INVOKE_REPORT = 1u << 14, // report an invoke failure to the host
  WLAN_ROAM_CTRL_HOME_ALLOWED = 1u << 15,  // the invoke allows the current AP
  WLAN_ROAM_CTRL_FOREIGN = 1u << 17,
  WLAN_ROAM_CTRL_SKIP_MIN_INTERVAL = 1u << 18,
  WLAN_ROAM_CTRL_EXT_ALLOW = 1u << 19,     // an external invoke's roam is driven by an announced disassociation
  WLAN_ROAM_CTRL_EXT_INVOKE = 1u << 21,
  WLAN_ROAM_CTRL_RSSI_HDLR_V2 = 1u << 22,
  WLAN_ROAM_CTRL_INIT_CONN = 1u << 23,
  WLAN_ROAM_CTRL_INACTIVITY = 1u << 24,
  WLAN_ROAM_CTRL_LINK_UP = 1u << 25,
  WLAN_ROAM_CTRL_INACT_SCANNED = 1u << 26,  // an inactivity scan ran: the slot returns to inactivity monitoring
  WLAN_ROAM_CTRL_FULL_SCAN_ONLY = 1u << 27,
};

// Status codes of the accessors and checks.
enum : uint32_t {
  WLAN_ROAM_OK = 0,
  WLAN_ROAM_NO_VDEV = 17,
  WLAN_ROAM_NO_BSS_PEER = 18,
  WLAN_ROAM_NOT_CONNECTED = 19,
  WLAN_ROAM_NO_CTX = 20,
  WLAN_ROAM_OFFLOAD_DISABLED = 21,
  WLAN_ROAM_CTX_NOT_IN_USE = 22,
  WLAN_ROAM_NO_SSID = 23,
  WLAN_ROAM_HO_RUNNING = 24,
  WLAN_ROAM_INVOKE_RUNNING = 25,
};

// Parameter ids of `_wlan_vdev_roam_get_param`.
enum : uint32_t {
  WLAN_ROAM_PARAM_SCAN_RUNNING = 0,
  WLAN_ROAM_PARAM_AUTHMODE = 12,
  WLAN_ROAM_PARAM_UCAST_CIPHER = 13,
  WLAN_ROAM_PARAM_MCAST_CIPHER = 14,
  WLAN_ROAM_PARAM_PMF = 15,
  WLAN_ROAM_PARAM_CTRL_BIT2 = 28,
  WLAN_ROAM_PARAM_RSSI_PREF = 29,
  WLAN_ROAM_PARAM_MGMT_CIPHER = 30,
};

// The host's AP profile (0xb005) and the control byte's values.
enum : uint32_t { WLAN_ROAM_PROFILE_F_PMF = 1u << 2 };
struct wlan_roam_ap_profile {
  uint32_t flags;               // WLAN_ROAM_PROFILE_F_PMF: management-frame protection
  wlan_roam_rssi rssi_margin;
  uint32_t ssid_len;
  uint8_t ssid[WLAN_ROAM_SSID_MAX];
  uint32_t authmode;            // internal authentication bits
  uint32_t ucast_cipher;        // internal cipher bits
  uint32_t mcast_cipher;
  uint32_t mgmt_cipher;
  wlan_roam_rssi abs_thresh;
  uint32_t bg_rssi_margin;
  uint32_t offload_enabled;     // control byte bit 0
  uint32_t offload_mode;        // 0-2
  uint32_t ctrl_bit2;           // 4 or 0
};

struct wlan_roam_ssid {
  uint8_t len;
  uint8_t ssid[WLAN_ROAM_SSID_MAX];
};

// One channel-list node of the module's pool.
struct wlan_roam_chan_node {
  uint32_t used;
  uint16_t freq[WLAN_ROAM_CHAN_LIST_MAX];
};

// One RSSI-rejected access point.
struct wlan_roam_rejected_ap {
  uint32_t stamp_ms;
  uint32_t remaining_ms;
  uint8_t bssid[6];
  int16_t rssi;                 // magnitude of the dBm value
  uint32_t added_ms;
  uint32_t delay_ms;
  uint8_t flags;                // bits 0-4 reason, 5-7 source
};

struct wlan_roam_module;
struct wlan_roam_htt_module;

// The host's roam invoke (0xb00a) as the command handler read it, every
// list bounded by WLAN_ROAM_INVOKE_MAX and by the arrays carried.
enum : uint32_t { WLAN_ROAM_INVOKE_MAX = 8 };
struct wlan_roam_invoke_cmd {
  uint32_t flags;               // bit 1 report failure, bit 2 forced BSSID required
  uint32_t scan_mode;           // 0-4
  uint32_t ap_sel_mode;
  uint32_t roam_delay;
  uint32_t num_chan;            // as the host wrote them (before the bound)
  uint32_t num_bssid;
  uint32_t num_buf;
  uint32_t chan_count;          // what was taken
  uint32_t bssid_count;
  uint32_t chans[WLAN_ROAM_INVOKE_MAX];
  uint8_t bssids[WLAN_ROAM_INVOKE_MAX][6];
  // Scan mode 3: the candidates' beacons or probe responses, in the host's
  // command (read while the command is handled, never kept).
  uint32_t buf_count;
  const uint8_t* frames[WLAN_ROAM_INVOKE_MAX];
  uint32_t frame_len[WLAN_ROAM_INVOKE_MAX];
};
// Invoke state of a roam context: the forced channel and BSSID lists and
// the deferred command.
struct wlan_roam_invoke_state {
  uint32_t chan_count;
  uint32_t chans[WLAN_ROAM_INVOKE_MAX];
  uint32_t bssid_count;
  uint8_t bssids[WLAN_ROAM_INVOKE_MAX][6];
  uint32_t kind;                // 1 host invoke, 2 external
  uint32_t pending;             // a deferred command waits for the handoff's end
  uint32_t pending_scan_type;
  wlan_roam_invoke_cmd deferred;
  // The external invoke's completion and its argument (the handoff's
  // invoke completion calls it through `ho.invoke_cb`).
  void (*done)(void* arg, uint32_t result);
  void* done_arg;
};

enum : uint32_t { WLAN_ROAM_CHAN_LOAD_ENTRIES = 3, WLAN_ROAM_WAN_METRICS_SEEN = 1u << 8 };
struct wlan_roam_vdev {
  wlan_roam_module* module;
  uint32_t periodic_timer_ctrl;  // bits 0-23 interval ms, 24-27 timer id, 28 armed
  // Thresholds (RSSI units).
  wlan_roam_rssi rssi_thresh1;   // roam threshold plus hysteresis
  wlan_roam_rssi rssi_thresh;    // roam threshold of the current band
  wlan_roam_rssi rssi_thresh_2g;
  wlan_roam_rssi rssi_thresh_5g;
  uint32_t hysteresis;
  uint32_t scan_age;
  uint32_t rssi_change_step;
  uint32_t rssi_change_companion;
  uint32_t scan_mode;            // bit 0 periodic, 1 RSSI change, 2 handoff offload
  // Roam-scan request template.
  uint32_t scan_words[WLAN_ROAM_SCAN_WORDS];
  uint32_t n_probes;
  uint32_t scan_ctrl_flags_ext;
  uint16_t* chan_list;
  uint16_t chan_count;
  uint8_t chan_type;
  uint8_t ssid_count;
  wlan_roam_ssid ssid_list[WLAN_ROAM_SSID_LIST_MAX];
  uint8_t block_count;
  uint8_t block_list[WLAN_ROAM_BLOCK_LIST_MAX][6];
  uint8_t pref_count;
  uint8_t pref_bssid[WLAN_ROAM_PREF_LIST_MAX][6];
  uint8_t pref_value[WLAN_ROAM_PREF_LIST_MAX];
  // Hi-RSSI scanning.
  wlan_roam_rssi hirssi_thresh;
  uint32_t hirssi_max_count;
  wlan_roam_rssi hirssi_upper_bound;
  uint32_t hirssi_delta;
  uint32_t hirssi_interval_ms;
  // Trigger parameters.
  uint16_t bmiss_first_mult;     // beacon intervals
  uint16_t bmiss_final_ms;
  uint16_t rssi_cfg_ms;
  uint32_t pref_5g[WLAN_ROAM_5G_PREF_WORDS];
  // The progressive roam-scan threshold (0xb002's progressive-scan TLV).
  wlan_roam_prog_ctx prog;
  // The band-specific thresholds (0xb002 TLV 5): the 5 and 2.4 GHz values,
  // the foreign requesters whose scans roaming may use, the flag word (bit 0:
  // keep a 5 GHz connection off 2.4 GHz candidates of the PER trigger).
  uint32_t band_thresh_5g, band_thresh_2g, foreign_req_bitmap, band_flags;
  // The motion (MAWC) trigger (0xb00d): enable and its four parameters (the
  // second an RSSI threshold, the third and fourth the raise and lower
  // steps of the RSSI thresholds while the station moves).
  uint32_t mawc_enable;
  uint32_t mawc_param[4];
  // Dense roaming (0xb002's dense TLV) with its roamable-AP list, and the
  // data-RSSI check (0xb002's data-RSSI TLV).
  wlan_roam_dense_ctx dense;
  // The better APs of the running roam scan (diag log 6455) and the host
  // profile of the last roam start.
  wlan_roam_better_ap_log better_ap;
  wlan_roam_profile_copy saved_profile;
  wlan_roam_data_rssi_cfg data_rssi;
  // RSSI-rejected access points.
  wlan_roam_rejected_ap rejected[WLAN_ROAM_REJECT_LIST_MAX];
  uint32_t rejected_valid;       // validity bitmap
  uint8_t rejected_count;
  uint8_t rejected_changed;
  // Scoring and the recently-tried check.
  uint32_t score_params[WLAN_ROAM_SCORE_WORDS];
  int32_t score_delta[WLAN_ROAM_TRIGGERS];
  wlan_roam_rssi min_rssi[WLAN_ROAM_TRIGGERS];
  uint16_t score_delta_map;
  uint16_t min_rssi_map;
  uint32_t filter_op;
  uint32_t tried_window_s, tried_penalty, tried_enable, tried_reasons;
  // Scan periods.
  uint32_t scan_period_ms;
  uint32_t inactivity_period_ms;
  uint32_t inactive_count;
  uint32_t period_after_inactivity_ms;
  uint32_t full_scan_period_ms;
  // The full scan after a failed roam of the initial connection: its slot
  // (bits 0-23 interval ms, 24-27 timer id 9) and the failed roam's trigger.
  uint32_t full_scan_fail_ctrl;
  uint32_t full_scan_fail_reason;
  uint32_t chan_bitmap[WLAN_ROAM_CHAN_BITMAP_WORDS];
  uint32_t scan_status;          // bit 0 a roam scan is running
  uint32_t ctrl;                 // control word (WLAN_ROAM_CTRL_...)
  uint32_t disabled_mask[WLAN_ROAM_REQUESTERS];
  uint32_t scan_suspend;         // bits 0 (latency) and 1: roaming held off
  uint32_t disabled_trigger_mask;  // the OR of the three
  wlan_roam_ap_profile profile;
  wlan_vdev* vdev;
  uint32_t ho_offload_flags;     // bits 0-1 from 0xb006's flags word
  uint32_t ho_rssi_pref;         // the handoff's RSSI preference word (parameter 29)
  uint8_t fils_realm_hash[2];    // the FILS realm's hash for candidate matching
  uint8_t fils_hlp_result;       // 0 none, 1 the same address, 2 another
  // The handoff's configuration, its candidate list and the candidate cache.
  wlan_roam_ho_cfg ho_cfg;
  wlan_roam_cnd_list cnd_list;
  wlan_roam_cnd_cache cache;
  wlan_roam_candidate* cur_cnd;   // the handoff's current candidate, or none
  uint32_t ho_initialised;        // the handoff part is set up
  uint32_t ho_trigger_reason;
  wlan_roam_history history;
  wlan_roam_ho_vdev ho;           // the handoff part
  // What the own AP's beacons tell (WLAN_ROAM_AP_CAP_...), its ESP air time
  // and its channel utilisation (percent).
  uint32_t ap_caps;
  uint32_t cur_esp_air;
  uint32_t cur_cu_pcnt;
  // Roam-scan triggers: the RSSI monitor's current low and high thresholds,
  // the RSSI at the last trigger, the running scan's reason and id, the
  // minimum interval between scans and the reasons it applies to.
  int32_t cur_low;
  int32_t cur_high;
  wlan_roam_rssi trigger_rssi;
  uint32_t scan_reason;
  uint32_t scan_id;
  uint64_t last_scan_ms;
  uint32_t min_scan_interval_ms;
  uint32_t min_interval_reasons;
  uint32_t scan_count;
  uint32_t cur_score;            // the current AP's score at the scan's start
  uint32_t cur_rssi_frame;       // the current AP's RSSI from its own beacon in the scan (0: none heard)
  wlan_roam_invoke_state inv;
  // The deauthentication trigger: the host's switch, armed, and the frame
  // taken over (notification 9 deauthentication, 10 disassociation; its
  // reason code).
  uint32_t deauth_enabled;
  uint32_t deauth_armed;
  uint8_t deauth_notif;
  uint8_t deauth_reason;
  cmnos_timer rssi_cfg_timer;
  uint32_t timer_armed;          // bit n: timer slot n armed
  // The periodic slot: its timer, its mode (1 after a low-RSSI trigger,
  // 2 after others), the RSSI at its last expiry and the last full scan.
  cmnos_timer periodic_timer;
  uint32_t periodic_mode;
  wlan_roam_rssi periodic_rssi;
  uint64_t last_full_scan_ms;
  cmnos_timer full_scan_fail_timer;
  // The final-beacon-miss timer (id 6): a beacon-miss roam scan that did
  // not roam tells the host at its expiry.
  cmnos_timer final_bmiss_timer;
  // The BTM query tried before a roam scan: the scan type and trigger
  // reason it stands for (5 and 16: none pending), and whether its answer
  // is awaited for a handoff to the saved candidate.
  uint8_t btm_pending_type;
  uint8_t btm_pending_reason;
  uint8_t btm_awaiting;
  // The BSS-transition offload's mark (0 none, 3 a request's roam is due).
  uint8_t btm_mark;
  // The BSSIDs the 11k offload has asked about (a ring written at its
  // index, `bssid_hist_count` entries valid); cleared at vdev stop.
  uint8_t bssid_hist[WLAN_ROAM_BSSID_HISTORY][6];
  uint8_t bssid_hist_idx;
  uint8_t bssid_hist_count;
  // The statistics sub-reason of the trigger's next record (4: the full
  // scan that follows a partial one or a failed roam).
  uint8_t stats_sub_reason;
  // Inactivity monitoring in the periodic slot (id 8): the seconds without
  // more packets than the host's count, and the BSS peer's packet counts
  // at the last tick.
  uint32_t inactive_secs;
  uint32_t inact_tx_last, inact_rx_last;
  // Hi-RSSI scanning: its timer and the scans counted since the first event.
  cmnos_timer hirssi_timer;
  uint32_t hirssi_count;
  // The beacon-miss events roaming takes now (bit = event: 1 first miss,
  // 2 final miss, 4 beacon seen again).
  uint32_t bmiss_mask;
  cmnos_timer first_bmiss_timer;
  // The BSS-load, idle and packet-error-rate triggers.
  wlan_roam_bss_load_ctx bss_load;
  wlan_roam_idle_ctx idle;
  wlan_roam_per_ctx per;
  // Bit 0: frames of another requester's scan are taken (registration 22).
  uint8_t foreign_scan;
  // The scan id of the other requester's scan used for roaming (control bit 17).
  uint32_t bg_scan_id;
  uint8_t wlm_registered;        // the latency manager has roaming as the vdev's client 5
  // The motion client: registered, an adjustment of H and L in force (its
  // two steps), and a scan the motion started (it may roam).
  uint8_t mawc_registered;
  uint8_t mawc_adjusted;
  uint8_t motion_scan;
  int32_t mawc_raise, mawc_lower;
  // The measured channel load: per channel the loads (percent) the current
  // AP's channel reported in its frames and how many there were.
  struct {
    uint16_t mhz;
    uint32_t busy, total;
  } chan_load[WLAN_ROAM_CHAN_LOAD_ENTRIES];
  // The current AP's Reduced WAN Metrics byte from its beacon (bit 8 set when given).
  uint16_t cur_wan_metrics;
};
// AP capability bits from the own AP's beacons.
enum : uint32_t {
  WLAN_ROAM_AP_CAP_BTM = 1u << 0,
  WLAN_ROAM_AP_CAP_QBSS = 1u << 1,
  WLAN_ROAM_AP_CAP_ESP = 1u << 2,
  WLAN_ROAM_AP_CAP_NBR_RPT = 1u << 3,
};
// Roam event (0xb001) reasons.
enum : uint32_t {
  WLAN_ROAM_EV_HO = 0, WLAN_ROAM_EV_BETTER_AP = 1, WLAN_ROAM_EV_BMISS = 2, WLAN_ROAM_EV_LOW_RSSI = 3,
  WLAN_ROAM_EV_BMISS_BETTER_AP = 4, WLAN_ROAM_EV_HO_FAIL = 5, WLAN_ROAM_EV_INVOKE_FAIL = 6, WLAN_ROAM_EV_OFFLOAD = 7,
  WLAN_ROAM_EV_DEAUTH = 9,
};

struct wlan_roam_module {
  uint32_t slot_count;
  void* dev;
  void* scan_sch;
  wlan_roam_vdev* vdevs;
  wlan_roam_chan_node* chan_nodes;  // one per slot
  uint8_t* scratch;
  uint32_t scratch_len;
  // The candidate caches' element buffers: 8 of 1024 bytes for the device.
  uint8_t* ie_bufs;
  uint8_t ie_buf_used[WLAN_ROAM_CACHE_ENTRIES];
  // Notification clients: the list, its node pool and the OR of their masks.
  wlan_roam_notify_client* clients;
  wlan_roam_notify_client client_pool[WLAN_ROAM_NOTIFY_CLIENTS];
  uint32_t client_mask;
  uint32_t notify_trace[WLAN_ROAM_NOTIFY_TRACE];
  uint32_t notify_trace_idx;
  wlan_roam_ho_module ho;           // the handoff module
  wlan_roam_htt_module* htt;        // the HTT hold of a handoff (none without memory)
  // Each slot's packet-error-rate directions, taken at its first enabling
  // 0xb00f and kept for the slot's later vdevs.
  wlan_roam_per_block* per_dirs[WLAN_ROAM_PER_SLOTS];
};
// An element buffer of the module's pool (none when all 8 are taken), and its return.
uint8_t* wlan_roam_ie_buf_alloc(wlan_roam_module* m);
void wlan_roam_ie_buf_free(wlan_roam_module* m, uint8_t* buf);

// 1 while a handoff holds the device's roam module (the device-level
// record names a roaming vdev), else 0.
uint32_t wlan_roam_any_vdev_roaming(const void* dev);
// The module made by the device initialisation (none before it).
wlan_roam_module* wlan_roam_module_get(void);
void wlan_roam_register_wmi_service(uint32_t* service_bitmap);

// 17 no vdev, 18 no BSS peer, 19 not connected, else 0 with *out set.
uint32_t wlan_roam_get_vdev_ctx(wlan_vdev* vdev, wlan_roam_vdev** out);
// 20 no context, 21 offload not enabled, 22 not in use, 23 no SSID, else 0.
uint32_t wlan_roam_check_offload_ready(const wlan_roam_vdev* r);
// The connection's group-management cipher (its AKM flag 0x20, 0x2000,
// 0x800 or 0x1000) as the management cipher word (16, 1024, 512, 2048) with
// management-frame protection (profile flag bit 2); any other: 1 without it.
void wlan_roam_set_akm_type(wlan_roam_vdev* r, uint32_t akm);
// Trigger 0-15 or 16 for all; requester 0-2; enable clears the disabled bit.
void wlan_roam_set_trigger_mask(wlan_roam_vdev* r, uint32_t trigger, uint32_t requester, uint32_t enable);
void wlan_roam_apply_trigger_masks(wlan_roam_vdev* r);
// Kind 2 current threshold, 1 dense threshold as configured, 0 the normal threshold.
wlan_roam_rssi wlan_roam_get_rssi_thresh(wlan_vdev* vdev, uint32_t kind);

// ---- host configuration (the roam WMI commands' effects) ----
enum : uint32_t {
  WLAN_ROAM_FIXED_RSSI_W_THRESH = 2, WLAN_ROAM_FIXED_RSSI_W_HYST = 3, WLAN_ROAM_FIXED_RSSI_W_HI_MAX = 4,
  WLAN_ROAM_FIXED_RSSI_W_HI_DELTA = 5, WLAN_ROAM_FIXED_RSSI_W_HI_UB = 6, WLAN_ROAM_FIXED_RSSI_W_5G_OFS = 7,
};
// The fixed 0xb002 values: threshold, hysteresis, hi-RSSI maximum count,
// delta and upper bound, 5 GHz offset.
void wlan_roam_config_rssi_thresh(wlan_roam_vdev* r, uint32_t thresh, uint32_t hyst, uint32_t hi_max,
                                  uint32_t hi_delta, uint32_t hi_ub, uint32_t ofs_5g);
// 0xb003: period, age, inactivity period, inactive count, period after inactivity, full-scan period.
void wlan_roam_set_scan_period(wlan_roam_vdev* r, uint32_t period, uint32_t age, uint32_t inact_ms,
                               uint32_t inact_count, uint32_t after_inact_ms, uint32_t full_ms);
// 0xb004: the RSSI-change step and the hi-RSSI timer interval.
void wlan_roam_set_rssi_change(wlan_roam_vdev* r, uint32_t step, uint32_t hi_interval_ms);
// Host authentication code 0-28 and cipher code 0-15 to internal bits (0 beyond).
uint32_t wlan_roam_map_authmode(uint32_t host_code);
uint32_t wlan_roam_map_cipher(uint32_t host_code);
// 0xb006's list: type, the frequencies (count capped at 48), whether to clear the bitmap.
void wlan_roam_set_chan_list(wlan_roam_vdev* r, uint32_t type, const uint32_t* freqs, uint32_t count);
void wlan_roam_clear_chan_list(wlan_roam_vdev* r);
// Channel number of a centre frequency (0 when it is none).
uint32_t wlan_roam_freq_to_chan(uint32_t mhz);

// The roam command entry (group 0xb000, "WLAN RT").
void wlan_roam_wmi_cmd_handler(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
// The scan-channel-list event 0xb00a of a vdev whose list type is 2 (the
// host's list) or 3 (the learned channels), with its reason.
enum : uint32_t { WLAN_ROAM_CHAN_LIST_EV_RESET = 0, WLAN_ROAM_CHAN_LIST_EV_HOST = 1 };
void wlan_roam_get_scan_channel_list_event(wlan_roam_vdev* r, uint32_t reason);

// ---- what the BSS-transition and neighbor-report offloads of connection
// management ask (their record, wlan_conn_ops.h) ----
struct wlan_conn_roam_invoke;
uint32_t wlan_roam_get_scan_candidates(wlan_vdev* vdev, uint8_t (*bssids)[6], uint8_t* chans, uint32_t max);
uint32_t wlan_roam_get_candidate_bssids(wlan_vdev* vdev, uint8_t (*bssids)[6], uint8_t* chans, uint32_t max);
uint32_t wlan_roam_get_better_aps(wlan_vdev* vdev, uint8_t (*bssids)[6], uint32_t max, uint32_t reason);
uint32_t wlan_roam_get_best_candidate_bssid(wlan_vdev* vdev, uint8_t* bssid);
void _wlan_roam_update_channel_map(wlan_vdev* vdev, const uint8_t* chans, uint32_t count);
void wlan_roam_update_rejected_ap_list(wlan_vdev* vdev, const uint8_t* bssid, uint32_t expiry_ms, uint32_t reason);
// A roam an offload asks for with the candidates and channels it names
// (at most 8 of each are taken; channel numbers up to 168 go to the learned
// channel map): kind 5 hands the named candidates the cache holds straight
// to the handoff (reason 10), kinds 2 (the learned channels) and 3 (the
// named channels and candidates only) scan first. Returns 0 when the roam
// started, else the refusal: 17-23 the vdev or roaming not ready, 24 a
// handoff runs, 25 an invoke runs, 50 an unknown kind, 29 the scan refused,
// 30 no named candidate cached or the handoff refused. Once started the
// request's completion gets the invoke results (WLAN_ROAM_INVOKE_...);
// after a refusal it is not called.
// The vdev id of a roam context, 0xff without a vdev (for log lines).
uint32_t wlan_roam_vdev_id_of(const wlan_roam_vdev* r);
uint32_t wlan_roam_invoke_with_candidates(wlan_vdev* vdev, const wlan_conn_roam_invoke* req);
uint32_t wlan_roam_btm_query_pending(wlan_vdev* vdev, uint32_t clear);
void wlan_roam_set_btm_mark(wlan_vdev* vdev, uint32_t mark);
// Tries a solicited BSS-transition query to the AP instead of a roam scan
// of `scan_type` for trigger `reason`: 1 when one was sent or is pending
// (the scan, or the handoff for type 5, waits for its outcome), 0 when the
// scan should run.
uint32_t wlan_roam_try_btm_query(wlan_vdev* vdev, uint32_t scan_type, uint32_t reason);
enum : uint8_t { WLAN_ROAM_BTM_NONE_TYPE = 5, WLAN_ROAM_BTM_NONE_REASON = 16 };
// The BSSID history: `bssid`, or the current AP with `use_cur` (none
// without a channel). The add writes an absent BSSID at the ring's index
// and advances it.
uint32_t wlan_roam_bssid_in_history(wlan_roam_vdev* r, const uint8_t* bssid, uint32_t use_cur);
void wlan_roam_add_bssid_to_history(wlan_roam_vdev* r, const uint8_t* bssid, uint32_t use_cur);
void wlan_roam_bssid_history_clear(wlan_roam_vdev* r);
uint32_t wlan_roam_cur_ap_in_history(wlan_vdev* vdev);
void wlan_roam_add_cur_ap_to_history(wlan_vdev* vdev);
uint32_t wlan_roam_ap_supports_nbr_rpt(wlan_vdev* vdev);
struct wlan_conn_roam_per_client;
// A client of the vdev's PER monitor (wlan_roam_per.cpp): 0 registered, 1
// refused (logged with its error: 1 bad arguments, 2 the request id is
// taken, 3 not enough transmit slots, 4 not enough receive slots, 5 no free
// node).
int wlan_roam_per_client_register(wlan_vdev* vdev, const wlan_conn_roam_per_client* req);
// 0 when the client of `req_id` was removed, -1 when there is none.
int wlan_roam_per_client_unregister(wlan_vdev* vdev, uint32_t req_id);
void wlan_roam_stats_report(wlan_vdev* vdev);

// ---- roam-scan triggers and roam scans ----

// Roam-scan states (control bits 4-5).
enum : uint32_t { WLAN_ROAM_ST_IDLE = 0, WLAN_ROAM_ST_ACTIVE_SCAN = 1, WLAN_ROAM_ST_ACTIVE_ROAM = 2 };
// Trigger reasons.
enum : uint32_t {
  WLAN_ROAM_TRIG_PER = 1, WLAN_ROAM_TRIG_BMISS = 2, WLAN_ROAM_TRIG_LOW_RSSI = 3, WLAN_ROAM_TRIG_HIGH_RSSI = 4,
  WLAN_ROAM_TRIG_PERIODIC = 5, WLAN_ROAM_TRIG_DENSE = 7, WLAN_ROAM_TRIG_BETTER_AP = 8, WLAN_ROAM_TRIG_INVOKE = 9,
  WLAN_ROAM_TRIG_BTM = 10, WLAN_ROAM_TRIG_UNIT_TEST = 11, WLAN_ROAM_TRIG_BSS_LOAD = 12, WLAN_ROAM_TRIG_DEAUTH = 13,
  WLAN_ROAM_TRIG_IDLE = 14, WLAN_ROAM_TRIG_KICKOUT = 15,
};
// Scan types.
enum : uint32_t {
  WLAN_ROAM_SCAN_FULL = 0, WLAN_ROAM_SCAN_HOST_LIST = 1, WLAN_ROAM_SCAN_LEARNED = 2, WLAN_ROAM_SCAN_INVOKE = 3,
  WLAN_ROAM_SCAN_HIRSSI = 4, WLAN_ROAM_SCAN_CANDIDATES = 5,
};
// Scan status word bits.
enum : uint32_t {
  WLAN_ROAM_SS_RUNNING = 1u << 0, WLAN_ROAM_SS_MAY_ROAM = 1u << 1, WLAN_ROAM_SS_TYPE_SHIFT = 2,
  WLAN_ROAM_SS_TYPE_MASK = 7u << 2, WLAN_ROAM_SS_REG6 = 1u << 5,
};
// Timer slots.
enum : uint32_t {
  WLAN_ROAM_TMR_PERIODIC = 1, WLAN_ROAM_TMR_HIRSSI = 2, WLAN_ROAM_TMR_FIRST_BMISS = 3, WLAN_ROAM_TMR_RSSI_CFG = 4,
  WLAN_ROAM_TMR_FINAL_BMISS = 6, WLAN_ROAM_TMR_INACTIVITY = 8, WLAN_ROAM_TMR_FULL_SCAN_FAIL = 9, WLAN_ROAM_INACTIVITY_TICK_MS = 1000,
  WLAN_ROAM_STATS_SUB_FULL_SCAN = 4,
};
// Periodic-timer modes.
enum : uint32_t { WLAN_ROAM_PERIODIC_AFTER_LOW_RSSI = 1, WLAN_ROAM_PERIODIC_AFTER_OTHER = 2 };
// Beacon-miss events.
enum : uint32_t { WLAN_ROAM_BMISS_EV_FIRST = 1, WLAN_ROAM_BMISS_EV_FINAL = 2, WLAN_ROAM_BMISS_EV_BEACON = 4 };
// The RSSI monitor's event kinds (1 low crossed, 2 high crossed).
enum : uint32_t { WLAN_ROAM_RSSI_EV_LOW = 1, WLAN_ROAM_RSSI_EV_HIGH = 2 };

uint32_t wlan_roam_get_state(const wlan_roam_vdev* r);
void wlan_roam_start(wlan_roam_vdev* r);
void wlan_roam_stop(wlan_roam_vdev* r);
// Suspends (resume 0) or resumes roam scanning for suspend bit `index` (0
// or 1); a suspend is refused while a handoff is past its authentication.
void wlan_roam_set_scan_suspend(wlan_roam_vdev* r, uint32_t index, uint32_t resume);
// The host's channel-utilisation query (0x27005), answered by event 0x27007.
void wlan_oem_send_event_for_cu_data(void* ctx, uint32_t id, void* tlvs, uint32_t len);
void wlan_roam_scan_setup(wlan_roam_vdev* r);
void wlan_roam_scan_stop_all(wlan_roam_vdev* r);
// The final-beacon-miss timer (id 6, the final-beacon-miss interval): stops
// it when armed, then arms it again with start 1. At expiry the host gets
// roam event reason 2 (beacon miss).
void wlan_roam_final_bmiss_timer_ctrl(wlan_roam_vdev* r, uint32_t start);
void wlan_roam_final_bmiss_timer_fn(wlan_roam_vdev* r);
// A roam scan ended without a roam: for a final-beacon-miss scan (control
// bit 8) bits 7 and 8 are cleared and the final-beacon-miss timer restarts;
// true then, else false.
bool wlan_roam_final_bmiss_scan_failed(wlan_roam_vdev* r);
// A snapshot of the receive rings of the vdev's MAC (kind 1 first beacon
// miss, 2 final beacon miss).
void wlan_roam_bmiss_snapshot(wlan_roam_vdev* r, uint32_t kind);
// kinds 0 removes roaming's requester; bit 0 low threshold, bit 1 high.
void wlan_roam_set_rssi_monitor(wlan_roam_vdev* r, uint32_t kinds);
void wlan_roam_rssi_event_handler(wlan_roam_vdev* r, uint32_t kind);
void wlan_roam_update_rssi_thresh(wlan_roam_vdev* r);
// Arms the periodic slot with the host's period in `mode` (0 stops it).
void wlan_roam_periodic_ctrl(wlan_roam_vdev* r, uint32_t mode);
// After a refused scan or a scan that did not roam: re-arms the periodic
// slot by the trigger reason.
void wlan_roam_restart_timers(wlan_roam_vdev* r, uint32_t reason);
// After a failed roam of the initial connection: the full-scan-upon-failure
// slot (id 9) is armed at once with the failed roam's trigger reason; at
// expiry a full scan with that reason runs.
void wlan_roam_full_scan_upon_roam_fail_arm(wlan_roam_vdev* r, uint32_t reason);
// Inactivity monitoring in the periodic slot (id 8) when the host gave an
// inactivity period: 1 s ticks, or the period after inactivity once a full
// scan of the second RSSI handler ran (control bit 24).
void wlan_roam_inactivity_start(wlan_roam_vdev* r);
// 0xb00d (and unit-test sub-command 10): the motion trigger's enable and
// four parameters; a started roam registers or removes its motion client.
void wlan_roam_set_mawc(wlan_roam_vdev* r, uint32_t enable, const uint32_t params[4]);
// The motion client's report (1 moving, 0 still).
void wlan_roam_mawc_cb(uint32_t client_id, uint32_t state, void* ctx);
// The BSS peer's packets so far, each direction (0 without a peer).
void wlan_roam_peer_pkts(const wlan_roam_vdev* r, uint32_t* tx, uint32_t* rx);
// 0 queued, else refused or failed.
uint32_t wlan_roam_scan_start(wlan_roam_vdev* r, uint32_t scan_type, uint32_t reason);
uint32_t wlan_roam_scan_abort(wlan_roam_vdev* r);
void wlan_roam_scan_abort_done(wlan_roam_vdev* r, uint32_t reason);
// A beacon or probe response of another requester's scan: checked and put in
// the candidate cache; always 0 (the frame goes on to the other clients).
uint32_t wlan_roam_foreign_scan_rx(wlan_roam_vdev* r, uint32_t subtype, const uint8_t* frame, uint32_t len, uint32_t freq,
                                   uint32_t rssi);
// A beacon or probe response during a roam scan: 0 not eligible, 1 eligible, 2 wake the host.
uint32_t wlan_roam_bcn_prb_rx(wlan_roam_vdev* r, uint32_t subtype, const uint8_t* frame, uint32_t len, uint32_t freq,
                              uint32_t rssi);

// ---- other requesters' scans used for roaming (reason 8) ----
enum : uint32_t {
  WLAN_ROAM_BG_REQUESTER_XBK = 50,  // its scans follow their own rule
  // Per-reason codes of the recently-tried check and of a background scan.
  WLAN_ROAM_EC_RECENTLY_TRIED = 17,
  WLAN_ROAM_EC_BG_RSSI_DROP = 27,   // no scoring: weaker than the current AP by more than 10 dB
  WLAN_ROAM_EC_BG_THRESH = 28,      // no scoring: not above the roam threshold
  WLAN_ROAM_EC_BG_SCORE = 29,       // scoring: not above the current or the minimum score
  WLAN_ROAM_EC_BG_MARGIN = 30,      // scoring: not the background RSSI margin above a weak current AP
  WLAN_ROAM_EC_BG_2G = 31,          // 2.4 GHz to 2.4 GHz while the current AP is above its band's threshold
};
// 1 when the scan of `requester` that starts now may be used as a roam scan
// of reason 8 (control bit 17); 0 when the requester is not one the host
// allowed, trigger 8 is off, or the link or the handoff says no.
uint32_t wlan_roam_bg_scan_usable(wlan_roam_vdev* r, uint32_t requester);
// The scans of requester 50 are used (control bit 11) when the ninth word
// of the 5 GHz preference, as a signed byte, is below 96 and not above the
// current AP's beacon RSSI (0 without a BSS); `_roams` says whether the
// scan's end may act on its better AP (that word still below 96).
uint32_t wlan_roam_bg_scan_xbk_usable(wlan_roam_vdev* r);
uint32_t wlan_roam_bg_scan_xbk_roams(const wlan_roam_vdev* r);
// The end of a used scan: a saved candidate starts the handoff with reason
// 8 (after a BTM query when the BTM offload asks for one), or, without
// handoff offload, roam event reason 1 tells the host.
void wlan_roam_bg_scan_better_ap(wlan_roam_vdev* r);
// The recently-tried check for trigger `reason`: 17 when the candidate is in
// the roam history on its channel within the host's window; 0 otherwise,
// with the candidate's RSSI lowered by the host's penalty for every marked
// entry of another AP on that channel within the window.
uint32_t wlan_roam_tried_ap_check(wlan_roam_vdev* r, wlan_roam_cnd_rec* rec, uint32_t reason);
// Invoke statuses.
enum : uint32_t {
  WLAN_ROAM_INV_OK = 0, WLAN_ROAM_INV_TRIGGER_OFF = 28, WLAN_ROAM_INV_SCAN_REFUSED = 29, WLAN_ROAM_INV_NOT_STARTED = 30,
  WLAN_ROAM_INV_NOT_ELIGIBLE = 26, WLAN_ROAM_INV_LIST_REFUSED = 27, WLAN_ROAM_INV_BAD_MODE0 = 49, WLAN_ROAM_INV_BAD_MODE = 50, WLAN_ROAM_INV_NO_FORCED = 51, WLAN_ROAM_INV_BAD_FRAMES = 52,
};
// The host's roam invoke: 0 started or deferred, else the status (logged;
// roam event reason 6 when the command asked for failure reports).
uint32_t wlan_roam_invoke(wlan_roam_vdev* r, const wlan_roam_invoke_cmd* cmd);
// Starts an accepted invoke of scan type `type`: the forced channel and
// BSSID lists, the completion, the invoke scan; 0, or the status of
// `wlan_roam_invoke_param_error` (51 flags bit 2 without both lists, 29
// the scan refused).
uint32_t wlan_roam_invoke_start(wlan_roam_vdev* r, const wlan_roam_invoke_cmd* cmd, uint32_t type, uint32_t from_cache);
// A candidate of an invoke given as a frame heard on `freq`: parsed,
// checked (cached when `add`), recorded among the scanned APs and saved as
// a handoff candidate: 0, 26 not eligible, 27 the candidate list refused
// it (the list is then cleared).
uint32_t wlan_vdev_roam_external_handoff_save_cnd_list(wlan_roam_vdev* r, const uint8_t* frame, uint32_t len, uint32_t freq,
                                                       uint32_t add);
// A refused invoke, by the state checks or the command's fields: logged,
// roam event reason 6 when the command asked for failure reports, control
// bits 13 and 15 cleared; `status` returned.
uint32_t wlan_roam_invoke_state_error(wlan_roam_vdev* r, uint32_t status);
uint32_t wlan_roam_invoke_param_error(wlan_roam_vdev* r, uint32_t status, const wlan_roam_invoke_cmd* cmd);
// A deferred invoke after the handoff returned to idle.
void wlan_roam_invoke_send_pending(wlan_roam_vdev* r);
// The host invoke's completion (`ho.invoke_cb`): results 1 (a candidate)
// and 2 (roamed) change nothing; any other ends the invoke (control bits
// 13 and 15 cleared) and, when the command asked for it, sends roam event
// reason 6 once.
void wlan_roam_invoke_done(wlan_roam_vdev* r, uint32_t result);
// Results of the invoke completion: 0 no candidate, 1 a candidate was
// found (the handoff starts), 2 roamed, 3 the handoff ended without a roam.
enum : uint32_t {
  WLAN_ROAM_INVOKE_NO_CANDIDATE = 0, WLAN_ROAM_INVOKE_CANDIDATE = 1, WLAN_ROAM_INVOKE_ROAMED = 2,
  WLAN_ROAM_INVOKE_ENDED = 3,
};
// Calls the invoke completion, when one is set, with `result`; `forget`
// clears it afterwards (it is then called no more).
void wlan_roam_invoke_complete(wlan_roam_vdev* r, uint32_t result, uint32_t forget);
// The deauthentication trigger (0xb014's switch), its arming and its report
// (roam event reason 9 with the recorded frame).
void wlan_roam_deauth_trigger_cmd(wlan_roam_vdev* r, uint32_t enable);
uint32_t wlan_roam_deauth_trigger_arm(wlan_roam_vdev* r);
void wlan_roam_deauth_trigger_disarm(wlan_roam_vdev* r);
void wlan_roam_deauth_trigger_report(wlan_roam_vdev* r);
// The peer STA kickout offered to roaming (`peer` the device's peer): 1 the
// caller reports it now, 0 roaming keeps it (a roam scan or a handoff runs,
// or a kickout roam scan started).
int wlan_roam_sta_kickout_recv(void* peer);
// A kickout roaming kept: cleared and reported for the vdev's BSS peer.
void wlan_roam_kickout_send_pending(wlan_roam_vdev* r);
// The current AP's score (kept in the context).
uint32_t wlan_roam_score_current_ap(wlan_roam_vdev* r);
// Registers the scan-event handler with the device's scan scheduler.
void wlan_roam_scan_events_init(wlan_roam_module* m);

// ---- roam statistics for the host (event 0xb009) ----
//
// Each roam context keeps a ring of five statistics records, one per roam
// trigger: the scan, the APs it saw with their scores, the connected AP,
// the result, neighbour-report and frame information. Records are sent to
// the host (0xb009) when complete, at most two per event, and wait while
// the host sleeps. The rings live in one block the module takes at start;
// without it roaming runs without statistics.
enum : uint32_t {
  WLAN_ROAM_STATS_RECS = 5,
  WLAN_ROAM_STATS_APS = 8,
  WLAN_ROAM_STATS_FRAMES = 4,
  WLAN_ROAM_STATS_RSSI_RING = 5,
  WLAN_ROAM_STATS_LINK_BYTES = 40,
  WLAN_ROAM_STATS_PER_EVENT = 2,
  // Fail reasons of a record.
  WLAN_ROAM_FAIL_TRIGGER_REFUSED = 1, WLAN_ROAM_FAIL_NO_CAND = 2, WLAN_ROAM_FAIL_NO_ROAM = 3,
  WLAN_ROAM_FAIL_SCAN_REQ = 14,
  // Scanned-AP types.
  WLAN_ROAM_STATS_AP_CAND = 0, WLAN_ROAM_STATS_AP_CONNECTED = 1, WLAN_ROAM_STATS_AP_CURRENT = 2,
};
struct wlan_roam_stats_ap {
  uint8_t bssid[6];
  uint8_t type;                 // WLAN_ROAM_STATS_AP_...
  uint8_t rej_flags;            // the rejected list's flags: bits 0-4 reason, 5-7 source
  uint16_t freq;
  uint8_t rssi_mag;             // -dBm
  uint8_t cong_pcnt;
  uint32_t time;
  uint32_t score, rssi_score, cong_score, etp;
  uint32_t rej_remaining, rej_time;
};
struct wlan_roam_stats_frame {
  uint32_t time;
  uint32_t kind;                // kind code | sequence << 16
  uint16_t status;
};
// The link information of a record: the vdev's link (its channel record)
// as it stood at the end of the roam, and when it was saved.
struct wlan_roam_link_info {
  uint64_t bcn_tstamp;          // the AP's last beacon timestamp
  uint16_t mhz, band_center1, band_center2, chan_flags;
  uint32_t phy_mode;
  uint8_t bssid[6];
  uint16_t bintval;
  uint32_t aid;
  uint8_t dtim_period, power, reg_a, reg_b;
  uint32_t saved_ms;            // when it was saved
};
static_assert(sizeof(wlan_roam_link_info) == WLAN_ROAM_STATS_LINK_BYTES, "40 bytes of link information");
struct wlan_roam_stats_rec {
  uint32_t ts, word1;
  uint64_t cycles;
  uint32_t num_chan;
  uint32_t chan_bitmap[WLAN_ROAM_CHAN_BITMAP_WORDS];
  uint32_t result;              // 0 while the roam has no result
  uint32_t trigger_reason, trigger_value;
  uint32_t num_ap;
  wlan_roam_stats_ap ap[WLAN_ROAM_STATS_APS];
  uint32_t in_use, result_ts;
  uint8_t fail_reason;
  uint32_t trigger_ts;
  uint8_t sub_reason;
  uint8_t scan_type;
  uint16_t next_rssi_or_code;   // next RSSI threshold, or the deauthentication reason code
  uint32_t trig_rssi;           // RSSI magnitude, BTM mode or deauthentication type
  uint32_t thresh_or_cu;        // roam RSSI threshold or channel utilisation
  uint32_t btm_cands, btm_disassoc, btm_validity;
  uint32_t conn_valid;
  wlan_roam_stats_ap conn;      // the connected AP
  uint8_t nr_type;
  uint32_t nr_req_ts, nr_resp_ts, nr_chan_count;
  uint32_t nr_chan_bitmap[WLAN_ROAM_CHAN_BITMAP_WORDS];
  wlan_roam_stats_frame frames[WLAN_ROAM_STATS_FRAMES];
  wlan_roam_link_info link_info;
};
struct wlan_roam_stats_rssi {
  uint32_t time, kind, rssi, thresh;  // kind 1: the RSSI crossed a threshold
};
struct wlan_roam_stats {
  wlan_roam_stats_rec rec[WLAN_ROAM_STATS_RECS];
  uint8_t idx;                  // the current record
  uint8_t unsent;               // records waiting for the host (at most 5)
  uint8_t start;                // the first record of the next event
  uint8_t open;                 // the current record is begun and not yet closed
  wlan_roam_stats_rssi rssi[WLAN_ROAM_STATS_RSSI_RING];
  uint8_t rssi_idx;
};
// Takes the rings of the module's slots (none without memory: no statistics).
void wlan_roam_stats_init(wlan_roam_module* m);
// The ring of a roam context, or none.
wlan_roam_stats* wlan_roam_stats_of(const wlan_roam_vdev* r);
void wlan_roam_stats_start_record(wlan_roam_vdev* r, uint32_t reason, uint32_t scan_type, uint32_t status);
void wlan_roam_stats_complete_record(wlan_roam_vdev* r, uint32_t not_initiated);
// The current record is done: it waits for the host, the next slot is current.
void wlan_roam_stats_advance(wlan_roam_vdev* r);
// Closes the current record of a handoff that ended (success 1 for a
// synchronised handoff), advances the ring and sends.
void wlan_roam_stats_close_record(wlan_roam_vdev* r, uint32_t success);
void wlan_roam_stats_record_event(wlan_roam_vdev* r, uint32_t kind, uint32_t seq, uint32_t status);
// The vdev's link into the current record (a vdev without a channel leaves
// it empty but for the time); nothing without a current record.
void wlan_roam_stats_save_link_info(wlan_roam_vdev* r);
void wlan_roam_stats_rssi_ring_add(wlan_roam_vdev* r, uint32_t rssi, uint32_t thresh);
// A scanned AP (candidate record) into the current record, sorted by score.
void wlan_roam_stats_save_ap(wlan_roam_vdev* r, const wlan_roam_cnd_rec* rec, uint32_t type);
// The AP the handoff connected to, into the current record.
void wlan_roam_stats_save_new_ap(wlan_roam_vdev* r, const wlan_roam_candidate* c);
// Frames that passed the eligibility checks since the roam scan's start.
uint32_t wlan_roam_eligible_frames(void);
void wlan_roam_eligible_frames_reset(void);
void wlan_roam_eligible_frame_seen(void);
// The statistics event 0xb009 of the next pending records (not while the host sleeps).
void wlan_roam_send_stats(wlan_roam_vdev* r);
void wlan_roam_send_stats_event(wlan_roam_vdev* r);
// On the host's wake: both senders for the vdev's roam context.
void wlan_roam_send_pending_stats(uint32_t vdev_id);
// Ages the RSSI-rejected list and sends it (0xb006) when it holds an entry.
void wlan_roam_send_rejection_list_update_to_host(wlan_roam_vdev* r);

// ---- the roam unit-test commands (unit-test module 5) ----
// Device-wide test settings; the handoff and the roam scan consult them.
struct wlan_roam_ut_settings {
  uint32_t hold_sync;
  uint32_t no_sync_pause;
  uint32_t reassoc_fail;
  uint32_t session_update_fail;
  uint32_t force_auth;          // 1 at start
  uint16_t auth_status;
  uint16_t reassoc_status;
  uint8_t retry_delay, rssi_drop;
  uint8_t subnet_result;        // value - 1 is reported
  uint16_t burst_ms;            // 0: the default of 900 ms
  uint32_t stats_diag;
  uint32_t score_algo;          // 255 at start: the host's word holds
};
extern wlan_roam_ut_settings g_wlan_roam_ut;
// Word 0 the sub-command (1-33), word k its argument k.
void wlan_roam_unit_test(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t token);
// The peer STA kickout of the vdev's BSS peer, offered to the kickout trigger first.
void wlan_roam_sta_kickout_event(wlan_roam_vdev* r);
