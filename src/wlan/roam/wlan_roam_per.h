// The packet-error-rate roam trigger of a station vdev (state kept in its
// roam context). See wlan_roam_per.cpp.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "wal/core/obj/wal_peer_key.h"

struct wlan_roam_vdev;
struct wlan_vdev;
struct wlan_vdev_event;

enum : uint32_t {
  WLAN_ROAM_PER_RING = 50,              // samples of a window at most
  WLAN_ROAM_PER_SAMPLE_MS = 500,
  WLAN_ROAM_PER_REST_MS_DEFAULT = 12000,
  WLAN_ROAM_PER_OPTION_DEFAULT = 83,
  WLAN_ROAM_PER_CONFIG_BYTES = 36,      // the fixed structure of 0xb00f, its header included
  WLAN_ROAM_TMR_PER_REST = 5,
  // Directions of `_wlan_roam_per_mon_update_state`.
  WLAN_ROAM_PER_DIR_RX = 1, WLAN_ROAM_PER_DIR_TX = 2, WLAN_ROAM_PER_DIR_BOTH = 3,
  // Suspend causes.
  WLAN_ROAM_PER_CAUSE_REST = 0, WLAN_ROAM_PER_CAUSE_SCAN = 1, WLAN_ROAM_PER_CAUSE_LEVEL = 4,
  WLAN_ROAM_PER_CAUSE_PDEV = 5, WLAN_ROAM_PER_CAUSE_EXT = 6, WLAN_ROAM_PER_CAUSES = 8,
  // Monitor states of a direction.
  WLAN_ROAM_PER_ST_NONE = 0, WLAN_ROAM_PER_ST_INIT = 1, WLAN_ROAM_PER_ST_RUNNING = 2, WLAN_ROAM_PER_ST_SUSPENDED = 3,
  // Levels.
  WLAN_ROAM_PER_LEVEL_NORMAL = 0, WLAN_ROAM_PER_LEVEL_DEGRADED = 2,
  // Flags.
  WLAN_ROAM_PER_F_RX_CHANGED = 1u << 0, WLAN_ROAM_PER_F_TX_CHANGED = 1u << 1, WLAN_ROAM_PER_F_SAMPLING = 1u << 2,
  WLAN_ROAM_PER_F_PDEV_REG = 1u << 3,
  WLAN_ROAM_PER_MCS_NONE = 10,          // no MCS of a stream index and bandwidth qualifies
  WLAN_ROAM_PER_SLOTS = 16,             // vdev slots that may run the trigger
};

// One direction (transmit or receive) of the trigger.
struct wlan_roam_per_dir {
  uint32_t ring[WLAN_ROAM_PER_RING][2];  // {packets at or below rate 1, at or below rate 2}
  uint32_t rate1_kbps, rate2_kbps;
  uint8_t per_thresh;                    // percent
  uint8_t win_len;                       // samples
  wal_peer_rate_pkts snap;               // the peer's counts at the last sample
  uint8_t mcs1[WAL_PEER_RATE_NSS][WAL_PEER_RATE_BWS];  // highest MCS at or below rate 1 (10: none)
  uint8_t mcs2[WAL_PEER_RATE_NSS][WAL_PEER_RATE_BWS];
  uint32_t ofdm1, ofdm2, cck1, cck2;     // legacy rates at or below rate 1 and rate 2 (bit = rate code)
  uint32_t sum1, sum2, last_pcnt;
  uint8_t widx, unusable;
  uint8_t state, level, causes;
};

// What a vdev slot's trigger needs once it is enabled: the two directions
// and the three timers (sample every 500 ms, the level event, the rest).
struct wlan_roam_per_block {
  wlan_roam_per_dir tx, rx;
  cmnos_timer sample, event, rest;
  uint8_t timers_bound;
};

// A client of the monitor (`wlan_roam_per_client_register`): its
// thresholds, the samples each window must hold (compared with the ring
// index), whether it is armed, its callback and the two words it gets.
enum : uint32_t {
  WLAN_ROAM_PER_CLIENTS = 4,            // nodes per vdev
  WLAN_ROAM_PER_CLIENT_ERR_ARGS = 1, WLAN_ROAM_PER_CLIENT_ERR_DUP = 2, WLAN_ROAM_PER_CLIENT_ERR_TX_SLOTS = 3,
  WLAN_ROAM_PER_CLIENT_ERR_RX_SLOTS = 4, WLAN_ROAM_PER_CLIENT_ERR_NO_NODE = 5,
};
struct wlan_roam_per_client {
  uint8_t rx_pct, tx_pct;
  uint8_t rx_cmp, tx_cmp;
  uint8_t armed;
  uint32_t req_id;
  void (*cb)(wlan_vdev* vdev, uintptr_t word0, uint32_t status, uintptr_t word1);
  uintptr_t word0, word1;
};

struct wlan_roam_per_ctx {
  uint8_t enable;
  uint8_t flags;
  uint32_t rest_word;                    // bits 24-27 timer id 5, low 24 bits rest ms, bit 28 running
  uint32_t elapsed_ms, start_ms;         // of the current sample interval
  uint8_t option;
  // The slot's block, had at its first enabling 0xb00f (none before), and
  // its two directions.
  wlan_roam_per_block* blk;
  wlan_roam_per_dir* tx;
  wlan_roam_per_dir* rx;
  // The clients, in registration order, and what is left of the two slot
  // budgets (a window's samples) that their slots are taken from.
  wlan_roam_per_client clients[WLAN_ROAM_PER_CLIENTS];
  uint8_t client_count;
  uint8_t rx_slots_left, tx_slots_left;
};

// At vdev attach: defaults and the timers.
void wlan_roam_per_init(wlan_roam_vdev* r);
// 0xb00f: the 36 bytes of its fixed structure (header first); a short one is refused.
void wlan_roam_per_config_cmd(wlan_roam_vdev* r, const uint8_t* fixed, uint32_t len);
// Sets (set 1) or clears suspend `cause` (0-7) on `dirs` (1 rx, 2 tx, 3 both);
// other values are refused with a log.
void _wlan_roam_per_mon_update_state(wlan_roam_vdev* r, uint32_t cause, uint32_t dirs, uint32_t set);
void wlan_roam_per_ext_pause(wlan_roam_vdev* r, uint32_t resume);
void wlan_roam_per_stop(wlan_roam_vdev* r);
// Roam scanning set up: the rest period runs first, both directions held by cause 0.
void wlan_roam_per_start(wlan_roam_vdev* r);
// The vdev's notifications (from the roam module's handler).
void _wlan_roam_per_vdev_evt_handler(wlan_roam_vdev* r, const wlan_vdev_event* ev);
// Sampling, level events and the rest timer (the timers' callbacks).
void wlan_roam_per_sample(wlan_roam_vdev* r);
void wlan_roam_per_level_events(wlan_roam_vdev* r);
void wlan_roam_per_rest_expiry(wlan_roam_vdev* r);
// Percentage of a direction's window: sum 2 x 100 / sum 1 (0 for an empty window).
uint32_t wlan_roam_per_window_pcnt(const wlan_roam_per_dir* d);
