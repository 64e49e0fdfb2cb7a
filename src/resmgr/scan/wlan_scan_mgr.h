// The scan manager: chooses the scan policy of a request, starts the scan
// state machine of each MAC and reports every scan event to the scheduler.
#pragma once
#include <stdint.h>

struct wlan_dev;
struct wlan_scan_sch_ctxt;
struct wlan_scan_sch_entry;

// Builds the manager into *out for the scheduler `sch`; 0 or a status.
int wlan_scan_mgr_init(void** out, wlan_scan_sch_ctxt* sch, wlan_dev* dev, uint32_t setting);
// Starts the scheduler's request entry: 0, 10 (no policy possible) or 25.
int wlan_scan_mgr_scan_start(void* mgr, wlan_scan_sch_entry* entry);
// Stops the running scan of `requester` and `scan_id` on every MAC that
// scans it (kind 0 cancel, 1 time-out); its completion follows as an event. 0 or 14.
int wlan_scan_mgr_scan_stop(void* mgr, uint32_t requester, uint32_t scan_id, uint32_t kind);
// The manager's 16-bit setting (the allowed-policy mask).
uint32_t wlan_scan_mgr_setting(const void* mgr);
// The manager's quiet-restart flag (bit 0): a preempted request's restart
// and completion are not reported; the restart clears it.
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
struct wlan_scan_hdl;
wlan_scan_hdl* wlan_scan_mgr_get_scan_hdl(void* mgr, uint32_t mac);
// The scan policy of the running request (0 `legacy`).
uint32_t wlan_scan_mgr_get_scan_policy(const void* mgr);
// A scan event of one MAC, from its scan state machine: type, reason,
// channel (MHz), the fourth value (word 9) and the extra value (word 16).
void wlan_scan_mgr_preprocess_event(wlan_scan_hdl* h, uint32_t type, uint32_t reason, uint32_t chan,
                                    uint32_t fourth, uint32_t extra);
// Byte `i` of the current scan record of the running request (0 without one).
uint8_t wlan_scan_mgr_cur_scan_byte(const void* mgr, uint32_t i);
// The state machine's band-boundary check: the running-scan record's band
// mark set to `mark`, then the policy recomputed (initial flag clear): 1
// when that stopped the scan, else 0.
void wlan_scan_mgr_set_band_mark(void* mgr, uint8_t mark);
uint32_t wlan_scan_mgr_policy_recompute_check(void* mgr);
// Whether the running request carries the hidden-BSS mark.
uint32_t wlan_scan_mgr_hidden_bss(const void* mgr);

// ---- adaptive dwell ----
// The per-visit hooks of the foreign-channel start and end: a visit with
// probes, a visit without, the probe transmission that completes the first
// set of SSID-BSSID pairs (status 0 sent), the visit's end.
void wlan_scan_adaptive_active_start(wlan_scan_hdl* h, uint32_t dwell_mode, uint32_t band);
void wlan_scan_adaptive_passive_start(wlan_scan_hdl* h, uint32_t dwell_mode, uint32_t band);
void wlan_scan_adaptive_probe_tx_done(wlan_scan_hdl* h, uint32_t status);
void wlan_scan_adaptive_visit_end(wlan_scan_hdl* h);
// The device-wide step table: for each mode 0 to 2 and band 0 and 1, a
// step count and up to 7 steps {period ms, busy-share threshold %}.
enum : uint32_t { WLAN_SCAN_ADAPTIVE_MODES = 3, WLAN_SCAN_ADAPTIVE_BANDS = 2, WLAN_SCAN_ADAPTIVE_STEPS = 7 };
struct wlan_scan_adaptive_row {
  uint8_t count;
  uint8_t step[WLAN_SCAN_ADAPTIVE_STEPS][2];
};
// The row of (mode, band); null beyond the table.
wlan_scan_adaptive_row* wlan_scan_adaptive_step_row(uint32_t mode, uint32_t band);
// A handle's adaptive-dwell settings as WMI 0x3007 sets them: the default
// mode value, the smoothing weight and the third and fourth values.
struct wlan_scan_adaptive_values {
  uint32_t mode, weight, third, fourth;
};
void wlan_scan_adaptive_get_values(const wlan_scan_hdl* h, wlan_scan_adaptive_values* out);
