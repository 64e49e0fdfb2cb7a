// The BSS-load roam trigger of a station vdev (state kept in its roam
// context).
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"

struct wlan_roam_vdev;

// BSS-load trigger flags.
enum : uint8_t {
  WLAN_ROAM_BL_CONFIGURED = 1u << 0,
  WLAN_ROAM_BL_ALLOWED = 1u << 1,     // evaluation allowed
  WLAN_ROAM_BL_SCANNED = 1u << 2,     // a roam scan was started by the trigger
  WLAN_ROAM_BL_FIRED = 1u << 3,
  WLAN_ROAM_BL_EXPIRED = 1u << 4,     // the timer expired
};
enum : uint32_t {
  WLAN_ROAM_TMR_BSS_LOAD = 7,
  WLAN_ROAM_BL_WEIGHT_DEFAULT = 70,
};
struct wlan_roam_bss_load_ctx {
  uint8_t flags;
  uint8_t cu_thresh;            // percent
  uint8_t avg_cu;               // smoothed channel utilisation of the AP (0-255)
  uint8_t cu_weight;            // percent of the newest value
  uint8_t own_weight;
  uint8_t avg_own;              // smoothed own load (0-255)
  uint32_t timer_word;          // bits 24-27 timer id 7, low 24 bits the period (ms), bit 28 running
  uint8_t rssi_2g, rssi_5g;     // RSSI limits (dB above -96 dBm)
  uint8_t last_pcnt;            // last utilisation percentage without the own load
  cmnos_timer timer;
  // The MAC's counters at the last own-load sample (own_valid 0: none yet).
  uint8_t own_valid;
  uint32_t own_cycles;          // all cycles
  uint32_t own_air;             // own transmit + own receive cycles
};

// 0xb013: period (ms), utilisation threshold, 2.4 and 5 GHz RSSI limits, weights.
void wlan_roam_bss_load_config(wlan_roam_vdev* r, uint32_t period_ms, uint32_t cu_thresh, uint32_t rssi_2g,
                               uint32_t rssi_5g, uint32_t cu_weight, uint32_t own_weight);
void wlan_roam_bss_load_stop(wlan_roam_vdev* r, uint32_t disable);
void wlan_roam_bss_load_arm(wlan_roam_vdev* r);
void wlan_roam_bss_load_timer_expiry(wlan_roam_vdev* r);
// (utilisation - own load) x 100 / 255, 0 when the own load is not below it.
uint32_t wlan_roam_bss_load_cu_percent(uint32_t cu, uint32_t own);
// 1 when the load calls for a roam scan (and one was asked for), else 0.
uint32_t wlan_roam_bss_load_check(wlan_roam_vdev* r, uint32_t pcnt, uint32_t rssi, uint32_t extra);
// The own AP's beacon: its BSS Load element's utilisation (0-255) and the
// vdev's own share of the air since the last beacon into the smoothed
// values, then, while roam scanning runs with evaluation allowed and the
// trigger has not fired since it was armed, the evaluation.
void wlan_roam_bss_load_update(wlan_roam_vdev* r, uint32_t cu);
// The vdev's own air time from the MAC's cycle counters since the last
// sample, 0 to 255 of all cycles, into *load: 1, or 0 when there is no
// sample (the first reading, no cycles counted, a MAC that refused access).
uint32_t wlan_roam_bss_load_own_sample(wlan_roam_vdev* r, uint32_t* load);
// True while the periodic timer runs in mode 2 after a roam scan this
// trigger started: its scans (reason 5) are judged as the trigger's own.
bool wlan_roam_bss_load_holds_periodic(const wlan_roam_vdev* r);
// At a periodic expiry: 0 when the trigger holds the timer and the load no
// longer calls for scanning (the hold ends), else 1; `pcnt` gets the load.
uint32_t wlan_roam_bss_load_periodic_due(wlan_roam_vdev* r, uint32_t* pcnt);


// ---- the idle roam trigger ----
// Device idle states (0x401a's word, the unit tests' sub-command 21).
enum : uint32_t {
  WLAN_ROAM_IDLE_STATE_IDLE = 1, WLAN_ROAM_IDLE_STATE_BUSY = 2,
  WLAN_ROAM_IDLE_BAND_ANY = 0, WLAN_ROAM_IDLE_BAND_2G = 1, WLAN_ROAM_IDLE_BAND_5G = 2,
  WLAN_ROAM_IDLE_TICK_MS = 1000,
  WLAN_ROAM_IDLE_CONFIG_BYTES = 32,
};
struct wlan_roam_idle_ctx {
  uint8_t enabled;              // bit 0
  uint8_t band;                 // WLAN_ROAM_IDLE_BAND_...
  uint32_t rssi_spread;         // dB
  uint32_t min_rssi;            // dB above -96 dBm
  uint32_t periods;             // idle seconds needed
  uint32_t traffic_limit;       // packets per period
  cmnos_timer timer;
  uint8_t timer_bound;
  uint32_t monitoring;          // bit 0
  uint32_t count;               // idle seconds counted
  uint8_t hi, lo;               // beacon RSSI seen while monitoring (lo 0: unset)
  uint32_t tx_start, rx_start;  // the BSS peer's packet counts at the start
};
// 0xb015's values: enable, band, RSSI spread, minimum RSSI (RSSI units, or a
// negative dBm value), idle periods, traffic limit.
void wlan_roam_idle_config(wlan_roam_vdev* r, uint32_t enable, uint32_t band, uint32_t spread, uint32_t min_rssi,
                           uint32_t periods, uint32_t traffic);
// The device's idle state for every connected station vdev with roaming.
void wlan_roam_idle_state_cmd(uint32_t state);
uint32_t wlan_roam_idle_dev_state(void);
void wlan_roam_idle_update(wlan_roam_vdev* r, uint32_t state);
// One idle second (the trigger's timer).
void wlan_roam_idle_tick(wlan_roam_vdev* r);
