// The scan state machine ("SCAN SM") of each MAC's scan handle: home and
// foreign channels, rests, the channel requests of the visits, and the probe
// requests sent during a visit.
#pragma once
#include <stdint.h>

#include "os/sm_engine.h"

struct wlan_scan_hdl;
struct wlan_pdev;
struct wlan_vdev;

// States and events of the machine.
enum : uint8_t {
  WLAN_SCAN_SM_ST_IDLE = 0,
  WLAN_SCAN_SM_ST_BSSCHAN = 1,
  WLAN_SCAN_SM_ST_WAIT_FOREIGN_CHAN = 2,
  WLAN_SCAN_SM_ST_FOREIGN_CHAN = 3,
  WLAN_SCAN_SM_ST_TERMINATING = 4,
  WLAN_SCAN_SM_STATES = 5,
};
enum : uint16_t {
  WLAN_SCAN_SM_EV_REQ = 0,
  WLAN_SCAN_SM_EV_STOP = 1,
  WLAN_SCAN_SM_EV_BSSCHAN = 2,
  WLAN_SCAN_SM_EV_FOREIGN_CHAN = 3,
  WLAN_SCAN_SM_EV_CHECK_ACTIVITY = 4,
  WLAN_SCAN_SM_EV_REST_TIME_EXPIRE = 5,
  WLAN_SCAN_SM_EV_DWELL_TIME_EXPIRE = 6,
  WLAN_SCAN_SM_EV_PROBE_TIME_EXPIRE = 7,
  WLAN_SCAN_SM_EV_LOCAL_PROBE_TIME_EXPIRE = 8,
  WLAN_SCAN_SM_EV_5G_ANT_GRANTED = 9,
  WLAN_SCAN_SM_EVENTS = 10,
};

// The scan policies and band marks are the scan manager's (wlan_scan_mgr.h).

// The machine, made once (from arena 3) and shared by every handle; the
// scan manager may hold the pointer. Later calls return the same machine.
sm_shared* wlan_scan_sm_create(void);
// Sets up the machine instance and the machine's timers of a new handle.
void wlan_scan_sm_hdl_init(wlan_scan_hdl* h);

// Start on a MAC: dispatches REQ to the handle's machine.
void wlan_scan_sm_start_on_mac(wlan_scan_hdl* h);
// Stop on a MAC: releases a held channel request and dispatches STOP.
void wlan_scan_sm_stop_on_mac(wlan_scan_hdl* h);
// Whether the handle's machine is in FOREIGN_CHAN.
bool wlan_scan_sm_in_foreign_chan(const wlan_scan_hdl* h);
// The machine's current state (IDLE without a handle).
uint8_t wlan_scan_sm_state(const wlan_scan_hdl* h);

// Scan priority (0 to 4) to channel-request priority.
uint8_t wlan_scan_prio_to_ocs_prio(uint32_t prio);

// The 5 GHz antenna-sharing notification (notification, two values, the
// scan manager): 3 keeps the antenna state and its duration; 0 grants a
// requested antenna and dispatches 5G_ANT_GRANTED to the handle that asked.
void wlan_scan_sm_ant_share_cb(uint32_t notif, uint32_t v1, uint32_t v2, void* mgr);

// ---- the probe requests of a visit (wlan_scan_probe.cpp) ----
// Sends the probes of the visited channel(s); `periodic` is set on the probe
// timer, clear on the local-probe timer.
void wlan_scan_send_probes(wlan_scan_hdl* h, uint32_t periodic);
// The probe delay to use on the visit of the two pdevs (null: none).
uint32_t wlan_scan_is_oce_probe_deferral_needed(wlan_scan_hdl* h, wlan_vdev* vdev, uint32_t probe_delay,
                                                wlan_pdev* pdev_2g, wlan_pdev* pdev_5g);
// The channel-utilisation check of the OCE deferral (the timer's callback).
void wlan_scan_oce_chan_util_check(wlan_scan_hdl* h);
// The busy-cycle count of the visited MAC(s).
uint64_t wlan_scan_visit_busy_cycles(const wlan_scan_hdl* h);
