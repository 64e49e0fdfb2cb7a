// The scan manager: chooses the scan policy of a request, starts the scan
// state machine of each MAC and reports every scan event to the scheduler.
// Adaptive dwell (wlan_scan_adaptive.cpp) lives beside it: it ends a
// foreign-channel visit early when the channel looks empty.
#pragma once
#include <stdint.h>

#include "resmgr/scan/wlan_scan.h"

struct pool_ctxt;
struct wlan_dev;
struct wlan_scan_sch_ctxt;
struct wlan_scan_sch_entry;
struct wlan_scan_hdl;

// Scan policies (bit n of the allowed mask) and the dual-band scan states.
enum : uint32_t {
  WLAN_SCAN_POLICY_LEGACY = 0,
  WLAN_SCAN_POLICY_AGILE = 1,
  WLAN_SCAN_POLICY_SYNC_DBS = 2,
  WLAN_SCAN_POLICY_ASYNC_DBS = 3,
  WLAN_SCAN_POLICY_AGILE_DFS_2G = 4,
  WLAN_SCAN_POLICY_AGILE_DFS_5G = 5,
  WLAN_SCAN_POLICY_NONE = 7,          // the dual-band manager can grant none
  WLAN_SCAN_POLICY_NOTHING = 8,       // nothing to scan
};
// Band marks of the running-scan record (what remains of the scan).
enum : uint8_t {
  WLAN_SCAN_BAND_BOTH = 0,
  WLAN_SCAN_BAND_2G_ONLY = 1,
  WLAN_SCAN_BAND_5G_ONLY = 2,
  WLAN_SCAN_BAND_5G_PASSIVE = 3,
  WLAN_SCAN_BAND_NOTHING = 4,
};
// Manager flags.
enum : uint16_t {
  WLAN_SCAN_MGR_F_CFG_MASK = 0x7,     // device configuration bits 31, 30, 29
  WLAN_SCAN_MGR_F_DCVS = 1u << 3,     // clock/voltage vote held
  WLAN_SCAN_MGR_F_START_PENDING = 1u << 4,
};
enum : uint32_t {
  WLAN_SCAN_MGR_RECS = 8,
  WLAN_SCAN_MGR_DCVS_CLIENT = 9,
  WLAN_SCAN_MGR_MODULE = 9,           // firmware module id of the scan
  WLAN_SCAN_MGR_ALT_ENTRY_BYTES = 16, // WMI 0x3008 array entries
  WLAN_SCAN_ALT_AGILE_OFF = (uint32_t)-2,
  // Offload client of the beacons and probe responses during a scan: the
  // intake has no id of its own in the offload manager's table; 20 is
  // channel prediction's, 12 is free.
  WLAN_SCAN_MGR_RX_CLIENT = 12,
  WLAN_SCAN_ADAPTIVE_RX_CLIENT = 23,  // offload client: adaptive dwell's frame count
  WLAN_SCAN_RX_FRAME_MASK = 0x300,    // probe responses and beacons
};

// The running-scan record of a request (one per started request, from the
// manager's pool, attached to the scheduler's entry).
struct wlan_scan_mgr_rec {
  uint8_t pad0[2];
  int8_t resume_2g;           // resume position in the 2.4 GHz order
  int8_t resume_5g;           // resume position in the 5 GHz order
  uint8_t cnt_2g, cnt_5g;     // channel counts at a restart
  uint8_t start_wait;         // MACs whose STARTED is awaited
  uint8_t scanning;           // MACs still scanning
  uint8_t stopping;           // MACs being stopped
  uint8_t band_mark;          // WLAN_SCAN_BAND_*
  uint8_t policy_pending;     // bit 0: a policy change restarts the scan (quietly)
  uint8_t pad1;
  wlan_scan_sch_entry* entry;
  wlan_scan_event saved;      // an event held while the hardware mode changes
  uint32_t saved_valid;
  int32_t alt_result;         // requester alternation: 0 or -2
};

// The antenna-sharing client of the scan.
struct wlan_scan_mgr_ant {
  int32_t client;
  wlan_scan_hdl* owner;
  int32_t grant;
  uint32_t state_bits;        // bit 0 waiting for grant, 1 requested, 2 granted
  uint32_t ant_state;
  uint32_t ant_duration;
};

struct wlan_scan_mgr_handle {
  wlan_scan_sch_ctxt* sch;
  wlan_scan_hdl* hdl[2];
  void* scan_sm;              // the SCAN SM shared object
  wlan_dev* dev;
  pool_ctxt* rec_pool;
  wlan_scan_mgr_rec* cur;
  void* pm_req[2];
  uint16_t allowed_mask;      // bit n: scan policy n allowed
  uint32_t cur_scan_policy;
  uint16_t flags;             // WLAN_SCAN_MGR_F_*
  wlan_scan_mgr_ant ant;
  uint8_t prev_visit_mac;
  uint8_t rx_registered;      // the scan's receive client is registered
  uint8_t recompute_stopped;  // the last policy recompute stopped the running scan
};

// Builds the manager into *out for the scheduler `sch`: 0, the handle
// constructor's status, or 2 when a power requester cannot be made.
int wlan_scan_mgr_init(void** out, wlan_scan_sch_ctxt* sch, wlan_dev* dev, uint32_t setting);
// Starts the scheduler's request entry: 0, 10 (no policy possible) or 25 (nothing to scan).
int wlan_scan_mgr_scan_start(void* mgr, wlan_scan_sch_entry* entry);
// Stops the running scan of `requester` and `scan_id` on every MAC that
// scans it (kind 0 cancel, 1 time-out); its completion follows as an event. 0 or 14.
int wlan_scan_mgr_scan_stop(void* mgr, uint32_t requester, uint32_t scan_id, uint32_t kind);
// The manager's 16-bit setting (the allowed-policy mask).
uint32_t wlan_scan_mgr_setting(const void* mgr);
// The quiet-restart flag (bit 0): the running request is restarted for a
// new policy, so its preemption and restart are not reported; the restart clears it.
uint32_t wlan_scan_mgr_quiet_flag(const void* mgr);
void wlan_scan_mgr_clear_quiet_flag(void* mgr);
// WMI 0x3003: a new scan channel list on every MAC (the parsed command).
void wlan_scan_mgr_set_chan_list(void* mgr, const void* tlvs);
// WMI 0x3006: the probe-request OUI of every scan handle.
void wlan_scan_mgr_set_probe_req_oui(void* mgr, uint32_t oui);
// WMI 0x3007 (adaptive dwell) and 0x3008 (requester alternation): the
// fixed part and the array as the command carried them.
void wlan_scan_adaptive_dwell_cmd(void* mgr, const void* fixed, const void* array);
void wlan_scan_mgr_requester_alt_cmd(void* mgr, const void* fixed, const void* array);
// The scan handle of MAC `mac` (null for a MAC the device does not have).
wlan_scan_hdl* wlan_scan_mgr_get_scan_hdl(void* mgr, uint32_t mac);
// The scan policy of the running request (0 `legacy`).
uint32_t wlan_scan_mgr_get_scan_policy(const void* mgr);
// Byte `i` of the current running-scan record (0 without one).
uint8_t wlan_scan_mgr_cur_scan_byte(const void* mgr, uint32_t i);
// Returns the entry's running-scan record to the pool (the scheduler frees the entry).
void wlan_scan_mgr_release_rec(void* mgr, wlan_scan_sch_entry* e);
// The current running-scan record (null without one).
wlan_scan_mgr_rec* wlan_scan_mgr_cur_rec(void* mgr);

// A scan event of one MAC from its state machine: merged and passed to the
// scheduler. `fourth` is word 9 (0 for a passive scan), `extra` word 16.
void wlan_scan_mgr_preprocess_event(wlan_scan_hdl* h, uint32_t type, uint32_t reason, uint32_t chan, uint32_t fourth,
                                    uint32_t extra);
// Recomputes the scan policy (initial flag `initial`); the policy, 7 none or 8 nothing to scan.
uint32_t wlan_scan_mgr_policy_recompute(wlan_scan_mgr_handle* m, uint32_t initial);
// The state machine's band-boundary check: recomputes with the initial flag
// clear; 1 when that stopped the scan (whether or not its completion has
// come back already), else 0.
uint32_t wlan_scan_mgr_policy_recompute_check(void* mgr);
// Byte 9 of the running-scan record: what remains of the scan (WLAN_SCAN_BAND_*).
enum : uint32_t { WLAN_SCAN_MGR_REC_BAND_MARK = 9 };
// The band-boundary check's new band mark of the running request.
void wlan_scan_mgr_set_band_mark(void* mgr, uint8_t mark);
// A `legacy` visit lies on `mac`: when that is another MAC than the previous
// visit's, the stay-awake vote moves to it from the previous one (the end
// of the scan releases every MAC's vote).
void wlan_scan_mgr_visit_on_mac(void* mgr, uint32_t mac);
// Whether the running request carries the hidden-BSS mark.
uint32_t wlan_scan_mgr_hidden_bss(const void* mgr);
// The requester alternation's result for the running request (0 or -2).
int32_t wlan_scan_mgr_alternation(wlan_scan_mgr_handle* m, const wlan_scan_sch_entry* e);
// The dual-band manager's allowed-policy notification.
struct resmgr_dbsmgr_policy_node;
void wlan_scan_mgr_policy_notify(void* arg, const uint16_t* rec, resmgr_dbsmgr_policy_node* node);
// A beacon or probe response of `len` bytes (from its 802.11 header) heard
// on `mhz` during a scan.
void wlan_scan_mgr_rx_beacon_probe_rsp(void* mgr, uint32_t mhz, const uint8_t* frame, uint32_t len);
// The receive client of the scan (offload client 12): a beacon or probe
// response of `len` bytes; always lets the frame go on (0).
int wlan_scan_mgr_rx_frame(void* mgr, const uint8_t* frame, uint32_t len, uint32_t rx_mhz, uint32_t rssi);
// The probe-request element blocks of the MAC serving `mac`: block 1 (the
// DS Parameter Set element) or block 2 (transmit power, 0) into `dst`; the length.
uint32_t wlan_scan_mgr_get_probe_req_ies(void* mgr, uint8_t* dst, uint32_t* out_len, uint32_t mac);
uint32_t wlan_scan_mgr_get_probe_req_ext_ies(void* mgr, uint8_t* dst, uint32_t* out_len, uint32_t mac);
// The lower-MAC pdev event 0x4000000 (suspend, resume) of every MAC.
struct wal_pdev_event;
void _wlan_scan_mgr_wal_pdev_evt_handler(void* obj, wal_pdev_event* ev, void* arg);

// ---- adaptive dwell ----
// The device-wide step table: for each mode 0 to 2 and band 0 and 1, a
// step count and up to 7 steps {period ms, busy-share threshold %}.
enum : uint32_t { WLAN_SCAN_ADAPTIVE_MODES = 3, WLAN_SCAN_ADAPTIVE_BANDS = 2, WLAN_SCAN_ADAPTIVE_STEPS = 7 };
struct wlan_scan_adaptive_row {
  uint8_t count;
  uint8_t step[WLAN_SCAN_ADAPTIVE_STEPS][2];
};
// The row of (mode, band); null beyond the table.
wlan_scan_adaptive_row* wlan_scan_adaptive_step_row(uint32_t mode, uint32_t band);
// The step's period (ms) or threshold (%) of (mode, band, index); 0 beyond the table.
uint32_t wlan_scan_adaptive_step_period(uint32_t mode, uint32_t band, uint32_t index);
uint32_t wlan_scan_adaptive_step_threshold(uint32_t mode, uint32_t band, uint32_t index);
// A handle's adaptive-dwell settings as WMI 0x3007 sets them: the default
// mode value, the smoothing weight and the third and fourth values.
struct wlan_scan_adaptive_values {
  uint32_t mode, weight, third, fourth;
};
void wlan_scan_adaptive_get_values(const wlan_scan_hdl* h, wlan_scan_adaptive_values* out);
// Sets up a handle's adaptive-dwell block (the handle's creation).
void wlan_scan_adaptive_init(wlan_scan_hdl* h);
// The per-visit hooks of the foreign-channel start and end: a visit with
// probes, a visit without, the probe transmission that completes the first
// set of SSID-BSSID pairs (status 0 sent), the visit's end.
void wlan_scan_adaptive_active_start(wlan_scan_hdl* h, uint32_t dwell_mode, uint32_t band);
void wlan_scan_adaptive_passive_start(wlan_scan_hdl* h, uint32_t dwell_mode, uint32_t band);
void wlan_scan_adaptive_probe_tx_done(wlan_scan_hdl* h, uint32_t status);
void wlan_scan_adaptive_visit_end(wlan_scan_hdl* h);
// The frame count client (offload client 23): one more beacon or probe
// response on the MAC of `rx_mhz`; the frame goes on (0).
int wlan_scan_adaptive_rx_frame(void* mgr, const uint8_t* frame, uint32_t len, uint32_t rx_mhz, uint32_t rssi);
