// Beacon-miss offload: each station vdev (not subtype 4) counts the beacons
// of its access point that do not arrive, in software (a timer that expires
// shortly after each expected beacon and is pushed back by every beacon of
// the BSS) or in the MAC hardware (a miss threshold programmed into the
// lower MAC while the software timer is idle), and reports pre, first and
// final beacon miss, every miss and every recovery to registered clients.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "wal/core/wal_local_frame.h"

struct wlan_dev;
struct wlan_vdev;
struct wal_vdev;
struct pool_ctxt;

// Client event bits.
enum : uint8_t {
  WLAN_BMISS_EV_FIRST = 1, WLAN_BMISS_EV_FINAL = 2, WLAN_BMISS_EV_BEACON = 4, WLAN_BMISS_EV_PRE = 8,
  WLAN_BMISS_EV_MISSED = 16,
};
// Modules that may suspend detection (bit n of the disable bitmap).
enum : uint32_t { WLAN_BMISS_MODULE_CHAN = 2, WLAN_BMISS_MODULE_VDEV = 5, WLAN_BMISS_MODULES = 6 };
// Configuration word.
enum : uint32_t {
  WLAN_BMISS_CFG_FIRST = 0xffu,            // bits 0-7 first count
  WLAN_BMISS_CFG_FINAL = 0xffu << 8,       // bits 8-15 final count
  WLAN_BMISS_CFG_COUNTER = 0x1ffu << 16,   // bits 16-24 missed-beacon counter
  WLAN_BMISS_CFG_FIRST_REACHED = 1u << 25,
  WLAN_BMISS_CFG_SW_RUNNING = 1u << 26,
  WLAN_BMISS_CFG_FINAL_REACHED = 1u << 27,
  WLAN_BMISS_CFG_PRE_REACHED = 1u << 28,
  WLAN_BMISS_CFG_HW = 1u << 29,
  WLAN_BMISS_CFG_MIGRATING = 1u << 30,
  WLAN_BMISS_FIRST_DEFAULT = 15, WLAN_BMISS_FINAL_DEFAULT = 45,
  WLAN_BMISS_FIRST_MIN = 4,   // the pre threshold first - max(first / 4, 4) needs first >= 4
};
enum : uint32_t { WLAN_BMISS_KIND_FIRST = 1, WLAN_BMISS_KIND_FINAL = 2 };

// What a client callback gets.
struct wlan_bmiss_report {
  uint32_t event;
  wlan_vdev* vdev;
  const uint8_t* frame;
  uint32_t bcn_rssi;
  uint32_t mon_avg;     // 128 without monitor
  uint32_t arg;
};
typedef void (*wlan_bmiss_notif_fn)(void* ctx, const wlan_bmiss_report* r);

struct wlan_bmiss_client {
  uint8_t mask;
  wlan_bmiss_client* next;
  wlan_bmiss_notif_fn cb;
  void* ctx;
};

struct wlan_bmiss_module;
struct wlan_bmiss_offload_ctx {
  uint32_t disable_bitmap;
  wlan_vdev* vdev;
  wlan_bmiss_module* module;
  uint32_t cfg;
  cmnos_timer miss_timer;
  wlan_bmiss_offload_ctx* next;
  wlan_bmiss_client* clients;
  wlan_bmiss_client** clients_tail;
  uint8_t saved_first, saved_final;
  uint8_t hw_threshold;
  uint32_t report_arg;
  uint8_t final_reported;
  uint8_t missed_since_bcn;
  uint64_t hw_enable_time;
  cmnos_timer cck_timer;
  uint32_t cck_lifted;
  uint32_t cck_detect_mode;
  uint8_t cck_recoveries;
  uint32_t cck_enable;
  uint8_t cck_threshold;
  uint64_t cck_times[10];
  uint8_t cck_spare, cck_window;
  uint8_t counter_snapshot;
  uint32_t cck_rate_bss;
  uint32_t cck_forced;
  wal_local_txcomp_ctx null_done;  // the probe null frame's completion
};

// The module context (module initialisation step 11): the pools, the list
// of contexts and the history ring of 24-byte records.
struct wlan_bmiss_module {
  wlan_dev* dev;
  pool_ctxt* ctx_pool;
  pool_ctxt* client_pool;
  wlan_bmiss_offload_ctx* head;
  wlan_bmiss_offload_ctx* tail;
  uint8_t* hist;
  uint16_t hist_next, hist_size;
};
extern wlan_bmiss_module* g_wlan_bmiss_module;
enum : uint32_t { WLAN_BMISS_HIST_REC_BYTES = 24, WLAN_BMISS_DIAG_EVENT = 2756 };

// Module init: the module context from the step's pools and history ring;
// null pools leave the module absent.
void wlan_bmiss_offload_module_init(wlan_dev* dev, pool_ctxt* ctxs, pool_ctxt* clients, uint8_t* hist,
                                    uint16_t hist_size);

// The station's context, or null when the pool is empty (or no module).
wlan_bmiss_offload_ctx* wlan_bmiss_offload_vdev_attach(wlan_bmiss_module* module, wlan_vdev* vdev);
void wlan_bmiss_offload_vdev_detach(wlan_bmiss_offload_ctx* ctx);
// 0 (also when the pair is registered), 2 when the entry pool is empty.
int wlan_bmiss_offload_register_notif_handler(wlan_bmiss_offload_ctx* ctx, wlan_bmiss_notif_fn cb, void* cb_ctx,
                                              uint8_t mask);
void wlan_bmiss_offload_unregister_notif_handler(wlan_bmiss_offload_ctx* ctx, wlan_bmiss_notif_fn cb, void* cb_ctx);
// 0, or -1 when the pair is not registered.
int wlan_bmiss_offload_set_notif_mask(wlan_bmiss_offload_ctx* ctx, wlan_bmiss_notif_fn cb, void* cb_ctx,
                                      uint8_t mask);
// A module id above 5 is fatal.
void wlan_swbmiss_enable(wlan_bmiss_offload_ctx* ctx, uint32_t module_id);
void wlan_swbmiss_disable(wlan_bmiss_offload_ctx* ctx, uint32_t module_id);
// 0, or -1 for a first count below 4 (refused; nothing changes).
int wlan_swbmiss_set_bmiss_cnt(wlan_bmiss_offload_ctx* ctx, uint32_t kind, uint32_t count, uint32_t apply);
// Enables (1) or disables (0) detection for `module_id` on every started
// station vdev (not subtype 4) with a channel, skipping those on `chan_mhz`
// (0 none) and, on a device of more than one MAC with `mac` not
// WLAN_BMISS_ANY_MAC, those of other MACs. Returns whether the MAC filter applied.
enum : uint32_t { WLAN_BMISS_ANY_MAC = 255, WLAN_BMISS_ROAM_REASON_LINK_LOST = 2 };
uint32_t wlan_vdev_swbmiss_enable_all_sta(wlan_dev* dev, uint32_t enable, uint32_t chan_mhz, uint32_t module_id,
                                          uint32_t mac);
void wlan_hwbmiss_enable(wlan_bmiss_offload_ctx* ctx);
void wlan_hwbmiss_disable(wlan_bmiss_offload_ctx* ctx);
void wlan_swbmiss_switch_2_hwbmiss(wlan_bmiss_offload_ctx* ctx);
void wlan_hwbmiss_switch_2_swbmiss(wlan_bmiss_offload_ctx* ctx, uint32_t missed_checks);
void wlan_hwbmiss_reenable(wlan_bmiss_offload_ctx* ctx);
void wlan_bmiss_mac_reevaluate(wlan_dev* dev, uint32_t mac);
void wlan_bmiss_force_check(wal_vdev* wal);
void wlan_bmiss_cck_ctrl(wlan_vdev* vdev, uint32_t event, uint32_t arg);
void wlan_bmiss_cck_rate_check(uint32_t rate_kbps, wlan_vdev* vdev);
// Beacons per check and the software timer's delay (microseconds) at TSF
// `tsf_us` for beacon interval `bintval_tu`: one and a half intervals after
// the next expected beacon, plus the further beacons of one check.
uint32_t wlan_swbmiss_bcn_per_check(wlan_bmiss_offload_ctx* ctx);
uint64_t wlan_swbmiss_timer_delay_us(uint64_t tsf_us, uint32_t bintval_tu, uint32_t bcn_per_check);
// The management-frame client 0 (beacons and probe responses): 0 always.
int wlan_swbmiss_offload_handler(void* module, const uint8_t* frame, uint32_t len, uint32_t rx_mhz, uint32_t rssi);
// The completion of the null-data probe (status 0: the access point answered).
void wlan_swbmiss_null_tx_done(wlan_bmiss_offload_ctx* ctx, uint32_t status);
// The device's minimum-threshold flag: 1 keeps the hardware threshold at 5 checks or more.
extern uint8_t g_wlan_bmiss_min_threshold;
// The vdev layer's side: the context with the vdev's two clients (masks 11
// and 20) at attach, its release, the up mask (15) and the migration
// handler registered at create.
void wlan_vdev_bmiss_attach(wlan_vdev* vdev);
void wlan_vdev_bmiss_detach(wlan_vdev* vdev);
void wlan_vdev_bmiss_up(wlan_vdev* vdev);
struct wlan_vdev_event;
void wlan_vdev_migration_bmiss_notif(wlan_vdev* vdev, wlan_vdev_event* ev, void* ctx);
// The pre threshold of a first count (first - max(first / 4, 4), 0 at the least).
uint32_t wlan_bmiss_pre_threshold(uint32_t first);
// Marks the vdev's beacon-miss context as seeing 11b beacons (a receive rate
// of 1000, 2000, 5500 or 11000 kbit/s).
void wlan_bmiss_mark_11b_beacon(uint32_t rate_kbps, wlan_vdev* vdev);
// The beacon-miss module's test entry (the vdev unit test's commands 5 and
// 6 with a value byte): the CCK control with that event and argument.
void wlan_bmiss_test_cmd(wlan_vdev* vdev, uint32_t cmd, uint8_t value);
