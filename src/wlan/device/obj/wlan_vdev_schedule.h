// Radio time of the vdevs: the beacon offset of an access point among the
// station vdevs of its MAC, the standing channel requests of each vdev in
// the off-channel scheduler (home, background, group-owner presence,
// access-point beacon window), the critical request of a starting vdev
// (its release, the access point's hold request, the probe request) and
// the beacon-miss recovery request. All of it runs in "WLAN RT".
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"

struct wlan_vdev;
struct wlan_dev;
struct resmgr_ocs_ch_req;

// The start completion's flags under their own names: in the flag word
// (flags2) and in its 16-bit flags (crit_flags).
struct wlan_vdev_crit_flag_word {
  static constexpr uint32_t crit_state = 0xcu;          // bits 2-3: 0 idle, 4 may end, 8 ended
  static constexpr uint32_t deferral_count = 0xc0u;     // bits 6-7
  static constexpr uint32_t start_deferred = 1u << 25;  // the start waits (the 5 GHz antenna grant)
  static constexpr uint32_t crit_ch_wait = 1u << 27;    // the start waits for the resource manager
  static constexpr uint32_t hw_mode_req = 1u << 31;     // a hardware-mode request is held
};
struct wlan_vdev_crit_flags {
  static constexpr uint16_t release_a = 0x80, release_b = 0x100;  // the two release conditions
  static constexpr uint16_t restart = 0x200;
  static constexpr uint16_t post_up_pending = 0x400;
  static constexpr uint16_t start_responded = 0x1000;
};

// Per-vdev scheduling state, kept by vdev id in static memory beside the
// slots (the slots come from the general arena, whose room the largest
// host configuration uses up). The beacon-offset partners (access point:
// its station or stations; station: its access point) are the vdev's
// misc.bcn_partner_a and misc.bcn_partner_b.
struct wlan_vdev_sched {
  // Station: local time minus its 32-bit TSF at the last update. Access
  // point: the gap (modes 1 and 5: the small shift) its beacons are placed at.
  int32_t bcn_offset;
  uint8_t bcn_offset_mode;           // 0 none, 1 to 5
  uint16_t flags;                    // WLAN_VDEV_SCHED_F_*
  resmgr_ocs_ch_req* home_ch_req;    // home request, or an access point's beacon/presence request
  resmgr_ocs_ch_req* second_ch_req;  // background request
  resmgr_ocs_ch_req* probe_ch_req;   // the probe timer's one-off request
  // Bits 1 and 2 the low-frequency request policy, bit 3 refresh.
  uint32_t chreq_ctrl;
  uint32_t bcn_events;               // beacon events of the recovery client (diag every 20th)
  uint64_t next_dtim_tsf;            // the next DTIM of the BSS (TSF, microseconds)
};
// The scheduling state of the vdev.
wlan_vdev_sched& wlan_vdev_sched_of(const wlan_vdev* vdev);
// The vdev's critical-wait and probe timers: kept by vdev id beside the
// slots (static memory, not the arena the vdev slots come from).
cmnos_timer* wlan_vdev_crit_wait_timer(wlan_vdev* vdev);
cmnos_timer* wlan_vdev_probe_timer(wlan_vdev* vdev);
// Disarms the timer when it is armed.
void wlan_vdev_sched_timer_stop(cmnos_timer* timer);

enum : uint16_t {
  WLAN_VDEV_SCHED_F_BMISS_REQ_HOLD = 0x8,
  WLAN_VDEV_SCHED_F_BMISS_REQ_ACTIVE = 0x2000,
  WLAN_VDEV_SCHED_F_RESMGR_NOTIF_REG = 0x4000,
};
enum : uint32_t {
  WLAN_VDEV_CHREQ_POLICY = 0x6,      // bits 1 and 2
  WLAN_VDEV_CHREQ_POLICY_B1 = 0x2,
  WLAN_VDEV_CHREQ_POLICY_B2 = 0x4,
  WLAN_VDEV_CHREQ_REFRESH = 0x8,
  // Bits of the vdev's flag word (flags2) the scheduler owns.
  WLAN_VDEV_F2_GO_NOA_OFF = 1u << 5,
  WLAN_VDEV_F2_DEFER_COUNT = wlan_vdev_crit_flag_word::deferral_count,
  WLAN_VDEV_F2_BCN_OFFSET_BITS = 0x1800u,
  WLAN_VDEV_F2_HW_MODE_REQ = wlan_vdev_crit_flag_word::hw_mode_req,
};
// Beacon offset modes of an access point.
enum : uint8_t {
  WLAN_BCN_OFFSET_NONE = 0, WLAN_BCN_OFFSET_SAME_CHAN = 1, WLAN_BCN_OFFSET_OTHER_CHAN = 2,
  WLAN_BCN_OFFSET_TWO_ONE_CHAN = 3, WLAN_BCN_OFFSET_TWO_CLOSE = 4, WLAN_BCN_OFFSET_TWO_APART = 5,
};
// Reasons of wlan_vdev_crit_ch_req_release.
enum : uint32_t {
  WLAN_CRIT_REL_CONNECTED = 0, WLAN_CRIT_REL_KEYS = 1, WLAN_CRIT_REL_BCN_OFFSET = 2, WLAN_CRIT_REL_BEACON = 3,
};
// crit_state of flags2 (bits 2 and 3).
enum : uint32_t { WLAN_CRIT_STATE_IDLE = 0, WLAN_CRIT_STATE_MAY_END = 4, WLAN_CRIT_STATE_ENDED = 8 };

// ---- beacon offset --------------------------------------------------------------------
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

// ---- channel requests -----------------------------------------------------------------
void wlan_vdev_ch_req_setup(wlan_vdev* vdev);
void wlan_vdev_refresh_ch_reqs(wlan_vdev* vdev);
void wlan_vdev_go_resmgr_notif(void* vdev, uint32_t notice, uint32_t mac);
void wlan_vdev_lowfreq_policy_cb(wlan_vdev* vdev, uint32_t band_policy);
void wlan_vdev_chreq_event_cb(wlan_vdev* vdev, uint32_t event);
// Clears the vdev's scheduling state and prepares its timers (at create).
void wlan_vdev_sched_create(wlan_vdev* vdev);
// Marks the vdev's resource-manager link active (1) or inactive (0).
void wlan_vdev_link_set_active(wlan_vdev* vdev, uint32_t active);
// Stops and deletes the vdev's home, background and probe requests (stop, down).
void wlan_vdev_sched_release(wlan_vdev* vdev);
// WMI event 0x4005 (tag 0xe6, 20 bytes: type, the two arguments, two zero
// words), not sent for types 1 and 4. 0, or 2 when no event buffer was free.
enum : uint32_t { WMI_FW_NOTIFY_EVENTID = 0x4005, WMITLV_TAG_FW_NOTIFY_EVENT = 0xe6, WMI_FW_NOTIFY_LEN = 24 };
int wlan_send_fw_notify_event(uint32_t type, uint32_t arg1, uint32_t arg2);

// ---- critical request -----------------------------------------------------------------
void wlan_vdev_crit_ch_req_release(wlan_vdev* vdev, uint32_t reason);
// Stops the vdev's periodic NAN unaligned wake windows (flags3 bits 5 to 12
// their id, 0xff none) and clears the id.
void wlan_vdev_stop_nan_ulw(wlan_vdev* vdev);
void wlan_vdev_ap_hold_ch_req(wlan_vdev* vdev);
void wlan_vdev_ap_hold_ch_req_cb(resmgr_ocs_ch_req* req, uint32_t event, void* vdev);
// The 5 GHz antenna grant of a device whose starts wait for it (event 0):
// the waiting starts go on.
void wlan_vdev_start_deferred_cb(uint32_t event, wlan_dev* dev);
// The critical-wait and probe timers (prepared at create).
void wlan_vdev_sched_timers_setup(wlan_vdev* vdev);
void wlan_vdev_crit_wait_timer_fn(cmnos_timer* t, void* vdev);
void wlan_vdev_probe_timer_fn(cmnos_timer* t, void* vdev);

// ---- beacon-miss recovery (wlan_bmiss.cpp) -----------------------------------------------
struct wlan_bmiss_report;
// The station's beacon-miss client: events 1 first miss (the recovery
// request starts), 2 final (it ends; the link is lost), 4 beacon (a held
// request ends; the critical request's release and the beacon-offset
// resync), 8 pre (the next beacon ends the request).
void wlan_vdev_bmiss_event(wlan_vdev* vdev, const wlan_bmiss_report* r);
// The recovery request, only without a critical request and for a started
// vdev with a beacon interval: `delay_us` from now (0: at once, ending
// within 1024000 us).
void wlan_vdev_bmiss_ch_req_start(wlan_vdev* vdev, uint32_t delay_us);
void wlan_vdev_bmiss_ch_req_cb(resmgr_ocs_ch_req* req, uint32_t event, void* vdev);
enum : uint32_t {
  WLAN_BMISS_REC_PRIORITY = 6, WLAN_BMISS_REC_BASE_US = 20480, WLAN_BMISS_REC_END_US = 1024000,
  WLAN_BMISS_REC_LEAD_US = 7120, WLAN_BMISS_DIAG_RECORD = 6454, WLAN_BMISS_DIAG_EVERY = 20,
};
