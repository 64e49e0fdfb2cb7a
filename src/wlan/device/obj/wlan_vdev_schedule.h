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
struct ocs_ch_req;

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
  ocs_ch_req* home_ch_req;    // home request, or an access point's beacon/presence request
  ocs_ch_req* second_ch_req;  // background request
  ocs_ch_req* probe_ch_req;   // the probe timer's one-off request
  // Bits 1 and 2 the low-frequency request policy, bit 3 refresh.
  uint32_t chreq_ctrl;
  uint32_t bcn_events;               // beacon events of the recovery client (diag every 20th)
  uint64_t next_dtim_tsf;            // the next DTIM of the BSS (TSF, microseconds)
};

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

// ---- channel requests -----------------------------------------------------------------
// WMI event 0x4005 (tag 0xe6, 20 bytes: type, the two arguments, two zero
// words), not sent for types 1 and 4. 0, or 2 when no event buffer was free.
enum : uint32_t { WMI_FW_NOTIFY_EVENTID = 0x4005, WMITLV_TAG_FW_NOTIFY_EVENT = 0xe6, WMI_FW_NOTIFY_LEN = 24 };

// ---- beacon-miss recovery (wlan_bmiss.cpp) -----------------------------------------------
struct wlan_bmiss_report;
enum : uint32_t {
  WLAN_BMISS_REC_PRIORITY = 6, WLAN_BMISS_REC_BASE_US = 20480, WLAN_BMISS_REC_END_US = 1024000,
  WLAN_BMISS_REC_LEAD_US = 7120, WLAN_BMISS_DIAG_RECORD = 6454, WLAN_BMISS_DIAG_EVERY = 20,
};
