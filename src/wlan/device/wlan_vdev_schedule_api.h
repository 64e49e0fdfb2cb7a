// The vdevs' radio time over their scheduling records
// (obj/wlan_vdev_schedule.h; wlan_vdev_schedule.cpp, wlan_vdev_start.cpp,
// wlan_bmiss.cpp): beacon offsets, channel requests, the critical request
// and the beacon-miss recovery request.
#pragma once
#include <stdint.h>

#include "wlan/device/obj/wlan_vdev_schedule.h"

struct resmgr_notif_event;

// The scheduling state of the vdev.
wlan_vdev_sched& wlan_vdev_sched_of(const wlan_vdev* vdev);
// The vdev's critical-wait and probe timers: kept by vdev id beside the
// slots (static memory, not the arena the vdev slots come from).
cmnos_timer* wlan_vdev_crit_wait_timer(wlan_vdev* vdev);
cmnos_timer* wlan_vdev_probe_timer(wlan_vdev* vdev);
// Disarms the timer when it is armed.
void wlan_vdev_sched_timer_stop(cmnos_timer* timer);
// Recomputes the modes and offsets of the MAC's vdevs and programs the
// access point's beacon offset (vdev up, down, parameter changes).
void wlan_vdev_ap_bcn_offset_compute(uint32_t mac_id);
// A station received a beacon: re-aligns its access point after drift.
void wlan_vdev_ap_bcn_offset_resync(wlan_vdev* sta);
// Refreshes the station's bcn_offset and its home channel request.
void wlan_vdev_sta_home_ch_req_update(wlan_vdev* sta);
// Programs the access point's beacon timing: word 0 the offset, word 4 the
// interval (us), word 13 half of it.
void wlan_vdev_ap_bcn_offset_set(wlan_vdev* ap, uint32_t offset);
// (time to the station's TBTT + gap - time to the access point's TBTT),
// brought into [0, AP BI); 0 when either interval is 0.
uint32_t wlan_vdev_tbtt_gap(wlan_vdev* ap, wlan_vdev* sta, uint32_t gap);
// The time to the next DTIM rounded down to whole beacon intervals (us),
// keeping the next DTIM TSF; 0 when the interval or the DTIM period is 0.
uint32_t wlan_vdev_time_to_next_dtim(wlan_vdev* vdev, uint32_t bi_tu, uint32_t dtim_period);
// The home request's repeat in beacon intervals: 1 above 50 TU, else 100 /
// BI rounded up; 0 for an interval of 0 (no request can be timed on it).
uint32_t wlan_vdev_home_bi_multiple(uint32_t bi_tu);
// v brought into [0, bi) by whole intervals; 0 when bi is 0.
int32_t wlan_vdev_bi_normalise(int64_t v, uint32_t bi_us);
void wlan_vdev_ch_req_setup(wlan_vdev* vdev);
void wlan_vdev_refresh_ch_reqs(wlan_vdev* vdev);
void wlan_vdev_go_resmgr_notif(void* vdev, const resmgr_notif_event* ev);
void wlan_vdev_lowfreq_policy_cb(wlan_vdev* vdev, uint32_t band_policy);
void wlan_vdev_chreq_event_cb(wlan_vdev* vdev, uint32_t event);
// Clears the vdev's scheduling state and prepares its timers (at create).
void wlan_vdev_sched_create(wlan_vdev* vdev);
// Marks the vdev's resource-manager link active (1) or inactive (0).
void wlan_vdev_link_set_active(wlan_vdev* vdev, uint32_t active);
// Stops and deletes the vdev's home, background and probe requests (stop, down).
void wlan_vdev_sched_release(wlan_vdev* vdev);
int wlan_send_fw_notify_event(uint32_t type, uint32_t arg1, uint32_t arg2);
void wlan_vdev_crit_ch_req_release(wlan_vdev* vdev, uint32_t reason);
// Stops the vdev's periodic NAN unaligned wake windows (flags3 bits 5 to 12
// their id, 0xff none) and clears the id.
void wlan_vdev_stop_nan_ulw(wlan_vdev* vdev);
void wlan_vdev_ap_hold_ch_req(wlan_vdev* vdev);
void wlan_vdev_ap_hold_ch_req_cb(ocs_ch_req* req, uint32_t event, uintptr_t vdev);
// The 5 GHz antenna grant of a device whose starts wait for it (event 0):
// the waiting starts go on.
void wlan_vdev_start_deferred_cb(uint32_t event, wlan_dev* dev);
// The critical-wait and probe timers (prepared at create).
void wlan_vdev_sched_timers_setup(wlan_vdev* vdev);
void wlan_vdev_crit_wait_timer_fn(cmnos_timer* t, void* vdev);
void wlan_vdev_probe_timer_fn(cmnos_timer* t, void* vdev);
// The station's beacon-miss client: events 1 first miss (the recovery
// request starts), 2 final (it ends; the link is lost), 4 beacon (a held
// request ends; the critical request's release and the beacon-offset
// resync), 8 pre (the next beacon ends the request).
void wlan_vdev_bmiss_event(wlan_vdev* vdev, const wlan_bmiss_report* r);
// The recovery request, only without a critical request and for a started
// vdev with a beacon interval: `delay_us` from now (0: at once, ending
// within 1024000 us).
void wlan_vdev_bmiss_ch_req_start(wlan_vdev* vdev, uint32_t delay_us);
void wlan_vdev_bmiss_ch_req_cb(ocs_ch_req* req, uint32_t event, uintptr_t vdev);
