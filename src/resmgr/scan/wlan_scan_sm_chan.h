// The scan state machine's work off the home channel (wlan_scan_sm_chan.cpp):
// the next channel under the running scan policy and its channel request,
// the start and end of a visit, and the state that follows a visit.
#pragma once
#include <stdint.h>

struct wlan_scan_hdl;
struct ocs_ch_req;

// WAIT_FOREIGN_CHAN entry: requests the next channel(s), or dispatches STOP
// when none is left.
void wlan_scan_sm_request_next_channel(wlan_scan_hdl* h);
// FOREIGN_CHAN entry and exit.
void wlan_scan_sm_visit_start(wlan_scan_hdl* h);
void wlan_scan_sm_visit_end(wlan_scan_hdl* h);
// The state after a visit (BSSCHAN in FOREIGN_CHAN): BSSCHAN or WAIT_FOREIGN_CHAN.
uint8_t wlan_scan_sm_after_visit(wlan_scan_hdl* h);
// The callback of the scan's channel requests (wlan_scan_sm.cpp).
void wlan_scan_sm_ocs_cb(ocs_ch_req* req, uint32_t code, uintptr_t arg);

// Whether a table entry is probed as passive on this scan, and the dwell time
// of a visit to it, under the running policy.
bool wlan_scan_chan_is_2g(const wlan_scan_hdl* h, int32_t idx);
uint32_t wlan_scan_visit_dwell(const wlan_scan_hdl* h, int32_t idx, uint32_t policy);
// The dwell timer's time of a visit to the entry (flag bits 9 and 16 and a
// beacon found play no part).
uint32_t wlan_scan_visit_timer_dwell(const wlan_scan_hdl* h, int32_t idx);
// Whether a visit counts as active (the FOREIGN_CHANNEL event, adaptive dwell).
bool wlan_scan_visit_is_active(const wlan_scan_hdl* h, int32_t idx);
