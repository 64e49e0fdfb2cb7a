// P2P group-owner power save and notice of absence.
//
// A group owner keeps, per vdev, an absence schedule built from NoA
// descriptors of several origins (the host, one-shot absences other
// subsystems ask for, the channel time-sharing of the vdev layer,
// coexistence) plus the CTWindow of opportunistic power save. Each schedule
// run finds the kind of period in force and the time of the next change and
// drives P2P_GO_PS_SM, which pauses the vdev's traffic, lets the radio sleep
// and wakes it for each beacon. The schedule reaches the host in the NoA
// event (0xd002) and in the NoA block of each beacon alert.
//
// Times are local microseconds (cmnos_get_time_us) unless called TSF, and are
// compared by their signed 32-bit difference, so a schedule works across the
// wrap of the 32-bit clock.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "os/sm_engine.h"

struct wlan_vdev;
struct p2p_vdev_ctx;
struct ocs_ch_req;

enum : uint32_t {
  P2P_NOA_COUNT_CONTINUOUS = 255,
  P2P_NOA_SLOT_NONE = 255,          // p2p_add_noa_desc: refused
  P2P_NOA_SLOTS = 5,                // slot 0 the CTWindow, 1 to 4 descriptors
  P2P_NOA_LISTS = 3,                // 0 one-shot, 1 CTWindow, 2 periodic
  P2P_NOA_PRI_NONE = 3,             // no absence
  P2P_NOA_KIND_FREE = 0x20,         // accepted without count limits
  P2P_NOA_KIND_HOST = 0x40,         // the host's NoA, and the CTWindow slot
  P2P_NOA_KIND_OTHER = 0x80,        // one-shot, channel time-sharing, coexistence
  P2P_NOA_SLOT_LIST_MASK = 0x03,
  P2P_NOA_SLOT_WRAP_PENDING = 0x04,
  P2P_NOA_SLOT_STARTED = 0x08,
  P2P_NOA_SLOT_KIND_MASK = 0xe0,
  P2P_NOA_SLOT_IN_USE_ABOVE = 31,
  P2P_GO_WAKE_MARGIN_US = 16000,    // the radio wakes this long before an absence ends
  P2P_GO_WAKE_BEFORE_TBTT_US = 23144,
  P2P_GO_SLEEP_MIN_US = 13000,      // the pause completion votes sleep only beyond this
  P2P_GO_PAUSE_TIMEOUT = 5000,
  P2P_GO_PAUSE_MODULE = 27,
  P2P_ONE_SHOT_LEAD_US = 10240,     // a one-shot absence starts 10 TU after a TBTT
  P2P_ONE_SHOT_GRID_US = 102400,
  P2P_TU_US = 1024,
  P2P_GO_CTWINDOW_MIN = 10,         // opportunistic power save: CTWindow 10 TU or more
  P2P_GO_CTWINDOW_MAX = 127,
  P2P_GO_DIAG_LOG_CODE = 0x1a0f,
  P2P_GO_DIAG_LOG_BYTES = 25,
  P2P_GO_DBGLOG_MODULE = 27,
};

// go ps flags
enum : uint8_t { P2P_GO_F_HOST_NOA = 0x01, P2P_GO_F_OPPPS = 0x02 };
// power state
enum : uint8_t { P2P_GO_PS_AWAKE = 1, P2P_GO_PS_ASLEEP = 2, P2P_GO_PS_PAUSE_PENDING = 4 };

// P2P_GO_PS_SM states and events.
enum : uint8_t {
  P2P_GO_PS_ST_ACTIVE = 0, P2P_GO_PS_ST_DOZE = 1, P2P_GO_PS_ST_TX_BCN = 2, P2P_GO_PS_ST_CTWIN = 3,
  P2P_GO_PS_ST_OPPPS = 4, P2P_GO_PS_ST_COUNT = 5,
};
enum : uint16_t {
  P2P_GO_PS_EV_ONESHOT_NOA = 0, P2P_GO_PS_EV_CTWINDOW = 1, P2P_GO_PS_EV_PERIODIC_NOA = 2, P2P_GO_PS_EV_IDLE = 3,
  P2P_GO_PS_EV_NOA_CHANGED = 4, P2P_GO_PS_EV_TBTT = 5, P2P_GO_PS_EV_TX_BCN_COMPLETION = 6, P2P_GO_PS_EV_OPPS_OK = 7,
  P2P_GO_PS_EV_OPPS_CHANGED = 8, P2P_GO_PS_EV_COUNT = 9,
};

// An absence request.
struct p2p_noa_desc {
  uint8_t count;        // 1 one-shot, 255 continuous
  uint32_t duration;    // us
  uint32_t interval;    // us; ignored for count 1
  uint32_t start;       // local us
};

// One stored descriptor.
struct p2p_noa_slot {
  p2p_noa_slot* next;
  uint32_t start;
  uint32_t duration;
  uint32_t interval;    // a one-shot's equals its duration; never 0 while in use
  uint32_t wrap_time;   // valid while wrap pending
  uint8_t count;        // remaining periods, 255 continuous
  uint8_t flags;        // list index, wrap pending, started, kind
};

// The GO schedule of one P2P context.
struct p2p_go_ps_ctx {
  p2p_vdev_ctx* owner;
  sm_shared* sm;
  sm_instance sm_inst;
  cmnos_timer sched_timer;
  uint32_t event_time;
  uint8_t flags;
  uint8_t noa_index;
  uint8_t ctwindow;
  uint32_t one_shot_on, ctwindow_on, periodic_on;
  uint32_t all_clients_asleep;
  uint8_t power_state;
  uint8_t desc_count;
  uint8_t host_desc_count;
  uint8_t reentry;
  p2p_noa_slot slots[P2P_NOA_SLOTS];
  p2p_noa_slot* lists[P2P_NOA_LISTS];
  cmnos_timer kick_timer;
  uint32_t absence_end;
  uint32_t wake_before_bcn;
  cmnos_timer bcn_timer;
  uint32_t sleep_allowed;
  uint32_t host_noa_on;
};

// ---- schedule maintenance -------------------------------------------------------------
// The slot index 1 to 4, or 255 when refused.
uint8_t p2p_add_noa_desc(p2p_go_ps_ctx* ps, const p2p_noa_desc* desc, uint8_t kind);
// 0, or -1 when the slot is not in its list.
int p2p_del_noa_desc(p2p_go_ps_ctx* ps, uint32_t slot, uint32_t notify);
void p2p_wrap_over_start(p2p_noa_slot* slot);
void p2p_go_update_noa(p2p_noa_slot* slot);
void p2p_go_reschedule(p2p_go_ps_ctx* ps, uint32_t enable, uint8_t ctwindow);
// Schedule arithmetic (lists 0 to 2; 3 = none).
uint32_t p2p_go_decide_curr_pri(p2p_go_ps_ctx* ps, uint32_t now, uint32_t offset, uint32_t first_list);
// `list` points at a list head.
uint32_t p2p_go_find_earliest_begin(uint32_t t, p2p_noa_slot* const* list, uint32_t* minimum);
uint32_t p2p_go_find_latest_end(uint32_t t, p2p_noa_slot* const* list, uint32_t* limit);
uint32_t p2p_go_find_next_event(p2p_go_ps_ctx* ps, uint32_t now, uint32_t cur, uint32_t* time);
uint32_t p2p_get_max_timeout(p2p_go_ps_ctx* ps, uint32_t now);
uint32_t p2p_find_cur_one_shot_noa_end_time(wlan_vdev* vdev);

// ---- the schedule run and the machine ------------------------------------------------
void p2p_go_schedule(p2p_go_ps_ctx* ps);
void p2p_go_timeout(cmnos_timer* timer, void* arg);
void p2p_go_ps_beacon_timer(cmnos_timer* timer, void* arg);
// Disarms and re-arms the kick timer with 0 (the schedule runs from the timer).
void p2p_go_kick(p2p_go_ps_ctx* ps);
void p2p_go_pm_release(p2p_go_ps_ctx* ps);
sm_shared* p2p_go_ps_sm_create(void);
void p2p_go_ps_init(p2p_go_ps_ctx* ps, p2p_vdev_ctx* owner, sm_shared* sm);
void p2p_go_ps_deinit(p2p_go_ps_ctx* ps);
void p2p_go_ps_dispatch(p2p_go_ps_ctx* ps, uint16_t event);
uint8_t p2p_go_ps_state(const p2p_go_ps_ctx* ps);

// ---- what other subsystems call ------------------------------------------------------
int p2p_go_schedule_one_shot_noa(wlan_vdev* vdev, uint32_t duration, uint32_t* start, uint32_t align, uint32_t phase);
// Replaces the channel-time-sharing absences of a GO (none: clears them).
void p2p_cli_process_noa(wlan_vdev* vdev, const p2p_noa_desc* desc, uint32_t count);
void p2p_go_vdev_notify(wlan_vdev* vdev, uint32_t ps_clients);
uint32_t p2p_vdev_absence_state(wlan_vdev* vdev);
// The schedule's flags byte (bit 0 host NoA on, bit 1 opportunistic power
// save); 0 without a GO context.
uint32_t p2p_vdev_go_flags(wlan_vdev* vdev);
enum : uint32_t { P2P_GO_FLAG_FIRST = 0x1, P2P_GO_FLAG_SECOND = 0x2 };
void wlan_p2p_del_noa(wlan_vdev* vdev, uint32_t slot);
// The coexistence wrapper: the channel-time-sharing, host slots, CTWindow
// and sleep flag are cleared, then one continuous kind-0x80 descriptor added.
uint8_t wlan_p2p_add_noa(wlan_vdev* vdev, const p2p_noa_desc* desc);

// ---- host interface ------------------------------------------------------------------
// 0xd009 and 0x1f002 for an active GO (the dispatcher checked the vdev).
void p2p_wmi_set_oppps(wlan_vdev* vdev, const void* tlvs);
void p2p_wmi_set_noa(wlan_vdev* vdev, const void* tlvs);
// The 96-byte NoA block (its TLV header left to the caller); all zero when
// nothing changed since the last report.
void p2p_fill_swba_noa(wlan_vdev* vdev, uint8_t* block96);
enum : uint32_t {
  WMI_P2P_NOA_EVENTID = 0xd002,
  WMI_P2P_NOA_EVENT_BYTES = 104,
  WMI_P2P_NOA_BLOCK_BYTES = 96,
  WMITLV_TAG_P2P_NOA_EVENT = 0xdf,
};
// The Notice-of-Absence attribute of the group owner's beacons (id, u16
// length, index, CTWindow | 0x80 with opportunistic power save, then 13
// bytes per descriptor: count, duration, interval, start in the vdev's TSF)
// at `out`; its length, or 0 with neither a descriptor nor opportunistic
// power save (or when `cap` cannot hold it).
uint32_t p2p_go_noa_attr(wlan_vdev* vdev, uint8_t* out, uint32_t cap);
enum : uint32_t { P2P_NOA_ATTR_HDR_BYTES = 3, P2P_NOA_ATTR_DESC_BYTES = 13 };
// The beacon completion callback and the beacon alert and TSF-offset events.
void p2p_go_bcn_tx_complete_cb(void* wal_vdev, uint32_t code, void* ctx);
void p2p_go_tbtt(p2p_go_ps_ctx* ps);
void p2p_go_tsf_offset(p2p_go_ps_ctx* ps, uint32_t offset);
