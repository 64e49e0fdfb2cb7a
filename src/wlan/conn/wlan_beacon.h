// Beacon tracking of a vdev: the beacon timers of the lower MAC kept in
// step with the BSS (next TBTT to wake at, listen period), the listen
// interval from the host's DTIM policy, the requesters that hold the radio
// awake for beacons, the drift check of the hardware TBTT, and for IBSS and
// access-point vdevs the contention parameters of the beacon queue. The
// same module processes each received beacon of a station's BSS (signal,
// offset filter, timestamp, Quiet element, the per-second diagnostic
// record) and handles the MAC's TBTT-offset and beacon-alert events.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"

struct wlan_dev;
struct wlan_vdev;
struct wlan_vdev_chan;
struct wlan_rx_beacon;
struct wal_pdev;
struct wal_pdev_event;

enum : uint32_t {
  WLAN_BEACON_REQUESTERS = 3,
  // Context flags.
  WLAN_BEACON_F_RX_STARTED = 1u << 0,     // check timer running, power vote held
  WLAN_BEACON_F_DTIM_SKIP_ARMED = 1u << 1,
  WLAN_BEACON_F_DTIM_SKIP_ALLOWED = 1u << 2,
  // DTIM policy control word.
  WLAN_BEACON_DTIM_CTRL_CONFIGURED = 1u << 0,
  WLAN_BEACON_DTIM_CTRL_AWAKE_TOO = 1u << 1,
  WLAN_BEACON_CHECK_MS = 5000,
  WLAN_BEACON_PM_REQ_ID = 17,
  // Lower-MAC vdev events the module takes.
  WLAN_BEACON_WAL_EV_BEACON_RX = 1024, WLAN_BEACON_WAL_EV_DTIM_SYNC = 16384,
  WLAN_BEACON_WAL_EV_FIRST_BEACON = 0x80000,
  // Lower-MAC pdev events.
  WLAN_BEACON_PDEV_EV_TBTT_OFFSETS = 4096, WLAN_BEACON_PDEV_EV_SWBA = 2048,
  WLAN_BEACON_TBTT_WORDS_MAX = 2,
  WLAN_BEACON_DIAG_LOG = 6451, WLAN_BEACON_DIAG_BYTES = 34, WLAN_BEACON_DIAG_VDEVS = 4,
  WLAN_BEACON_TBD_CLIENT = 4, WLAN_BEACON_TBD_ANSWER_US = 25600,
  WLAN_BEACON_AGGR_CW_BEACONS = 12,
};

// Contention settings of a MAC.
struct wlan_beacon_mac_rec {
  uint16_t aggr_cw;
  uint16_t alt;                      // the alternate pair is used
  uint32_t queue;
  uint32_t def[2];
  uint32_t alt_pair[2];
  uint32_t aggr[2];
  uint32_t ap[3];
  uint32_t tol_mod;                  // TU
};

// The beacon context of a vdev (fields in the order of the record).
struct wlan_beacon_ctx {
  uint64_t last_bcn_tsf;
  uint8_t flags;
  uint16_t listen_interval;
  uint16_t bintval;
  uint16_t value;
  uint16_t sync_mode;
  uint16_t timing[3];
  cmnos_timer dtim_skip_timer;
  cmnos_timer check_timer;
  uint16_t half4;
  wlan_beacon_mac_rec* mac;
  void* pm_req;
  uint32_t dtim_ctrl;
  uint16_t moddtim_cnt;
  uint16_t max_li_of_moddtim;
  uint16_t dyndtim_cnt;
  // Requesters: the active ids (bit per id) and whether reception is on.
  uint32_t req_active;
  uint32_t rx_active;
  // The listen period last programmed (microseconds).
  uint32_t listen_period_us;
  uint8_t wal_events;                // lower-MAC vdev events registered (bits 0 beacon, 1 DTIM sync)
  wlan_vdev* vdev;                   // the owner
};

// 0, or -1 when its records do not fit.
int wlan_beacon_module_init(wlan_dev* dev);
void wlan_beacon_vdev_init(wlan_vdev* vdev);
void wlan_beacon_vdev_deinit(wlan_vdev* vdev);
// Makes requester `id` (0-2) active (add != 0) or inactive.
void wlan_beacon_requester_update(wlan_vdev* vdev, uint32_t id, uint32_t add);
void wlan_beacon_requesters_clear(wlan_vdev* vdev);
void wlan_beacon_set_sync_mode(wlan_vdev* vdev, uint16_t mode);
void wlan_beacon_set_listen_interval(wlan_vdev* vdev, uint32_t beacons);
void wlan_beacon_update_listen_interval(wlan_vdev* vdev);
void wlan_beacon_set_ctrl_bit1(wlan_vdev* vdev, uint32_t value);
void wlan_beacon_set_max_dtim_multiple(wlan_vdev* vdev, uint32_t value);
void wlan_beacon_set_max_sleep(wlan_vdev* vdev, uint32_t value);
void wlan_beacon_set_fixed_li(wlan_vdev* vdev, uint32_t value);
// Vdev parameters 122-124: the DTIM policy's maximum multiple, maximum sleep and fixed listen interval.
void wlan_beacon_set_rx_ctrl(wlan_vdev* vdev, uint32_t which, uint32_t value);
void wlan_beacon_set_value(wlan_vdev* vdev, uint32_t value);
uint64_t wlan_beacon_get_next_tbtt(wlan_vdev* vdev);
uint32_t wlan_beacon_get_beacon_interval(wlan_vdev* vdev);
uint32_t wlan_beacon_get_sync_mode(wlan_vdev* vdev);
uint32_t wlan_beacon_get_listen_interval(wlan_vdev* vdev);
uint32_t wlan_beacon_get_listen_time(wlan_vdev* vdev);
void wlan_beacon_get_dtim_values(const wlan_vdev* vdev, uint16_t out[3]);
void wlan_beacon_pm_arbiter_request(wlan_vdev* vdev, uint32_t state);
void wlan_beacon_tbtt_cb_register(wlan_vdev* vdev);
// The aggressive contention window of an IBSS vdev's beacons (on for the
// next 12 beacons sent, or off).
void _wlan_beacon_update_aggr_cw(wlan_vdev* vdev, uint32_t on);
uint32_t wlan_beacon_aggr_cw_countdown(void);
// The host's WoW transition (1 wakes, 0 goes to sleep) for one vdev.
void wlan_beacon_wow_notify(wlan_vdev* vdev, uint32_t event);
// The device's wake-on-WLAN notification handler (context: the device),
// registered once by the module initialisation: each station of the device
// gets the transition.
int wlan_beacon_wow_notif_handler(void* dev, uint32_t event);
// The beacon timers of a station from the channel record (tim: the TIM
// element of the beacon just received, or null for the current TSF).
void wlan_beacon_program_timers(wlan_vdev* vdev, wlan_vdev_chan* chan, const uint8_t* tim);
// The check timer's drift check and the DTIM-skip handling of a received
// beacon (lower-MAC event 1024).
void wlan_beacon_drift_check(wlan_vdev* vdev);
void wlan_beacon_rx_event(wlan_vdev* vdev);

// Received beacons of the vdev's BSS.
void wlan_beacon_process_ies(wlan_vdev* vdev, const wlan_rx_beacon* rx, uint32_t rssi);
void wlan_beacon_wal_tbttoffset_update_handler(void* pdev, wal_pdev_event* ev, void* arg);
void _wlan_beacon_tbttoffset_update_handler(wal_pdev* pdev, const uint32_t* bitmaps, const uint32_t* offsets);
void wlan_beacon_swba_handler(void* pdev, wal_pdev_event* ev, void* arg);
