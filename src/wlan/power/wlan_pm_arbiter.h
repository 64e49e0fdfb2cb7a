// The upper-MAC power-management arbiter: one per MAC. Modules that need the
// MAC's radio awake hold a requester in it; the arbiter resolves the votes to
// one state (1 sleep allowed, 2 held awake), hands it to the lower MAC as
// WAL power requester 3 and picks the MAC's default platform power mode from
// the power classes of the holders.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"

struct wlan_dev;
struct wlan_pdev;
struct wlan_vdev;
struct wlan_vdev_event;
struct wal_pdev_event;

enum : uint32_t {
  WLAN_PM_ARBITER_STATE_SLEEP = 1,
  WLAN_PM_ARBITER_STATE_AWAKE = 2,
  WLAN_PM_ARBITER_IDS = 128,           // holder bitmap bits: ids 0 to 127
  WLAN_PM_ARBITER_OWNER_MAC = 255,     // owner id of a MAC-wide requester
  WLAN_PM_ARBITER_MODE_INIT = 5,       // a mode no evaluation yields
  WLAN_PM_ARBITER_STATS_NONE = 0xdeaddead,
  WLAN_PM_ARBITER_WINDOW_MS = 3600000,
  WLAN_PM_ARBITER_REPORT_MS = 300000,
  WLAN_PM_ARBITER_TRACE_WORD = 0x81010001,
  WLAN_PM_REQ_DEVICE = 4, WLAN_PM_REQ_FLOW_CTRL = 33, WLAN_PM_REQ_DEVICE_69 = 69,
  WLAN_PM_REQ_STA_PS = 2,
  WLAN_PM_REQUESTER_HOLDING = 0x1,     // requester flag: in the holders list
  // WAL power parameter 3: the default platform power mode (mode + 1).
  WLAN_PM_WAL_PARAM_DEFAULT_MODE = 3,
};

struct wlan_pm_arbiter;
struct wlan_pm_requester {
  wlan_pm_requester* next;
  uint8_t id;
  uint8_t owner;
  uint8_t flags;
  uint64_t last_request_ms;
  uint64_t hold_start_ms;
  uint32_t cum_ms;
  uint32_t holds;
  uint32_t longest_ms;
  uint32_t power_class;
  wlan_pm_arbiter* arbiter;
};

struct wlan_pm_arbiter {
  wlan_pm_requester* holders;
  wlan_pm_requester* others;
  wlan_pdev* pdev;
  uint32_t mode;
  uint64_t window_start_ms;
  uint64_t last_update_ms;
  uint32_t window_ms;
  cmnos_timer report_timer;
  uint32_t timer_armed;
  uint32_t report_ms;
  uint32_t stats_suspended;
  uint32_t stats_enabled;
  uint32_t holder_bitmap[4];
  uint32_t state;              // the last resolved state (1 or 2)
  uint32_t handed;             // the resolved state goes to the lower MAC (requester 3)
};

// Makes the requester pool of `requesters` nodes and one arbiter per MAC
// (kept in the wlan_pdev); sets each MAC's power mode up and registers the
// arbiter's WAL pdev events and the MAC-wide requesters. Returns the module
// context, or null when the arena or the pool had no room (logged).
void* wlan_pm_arbiter_module_init(wlan_dev* dev, uint32_t requesters);
wlan_pm_arbiter* wlan_pm_arbiter_create(wlan_pdev* pdev);
// A new requester of `requester_id` (0 to 127) owned by `owner_id` (vdev id,
// 255 MAC-wide), allowing sleep; null when the pool is empty or the id is
// outside the holder bitmap (logged).
void* wlan_pm_arbiter_create_instance(void* arbiter, uint32_t requester_id, uint32_t owner_id);
// Frees a requester (its vote goes with it) and resolves the state again.
void wlan_pm_arbiter_delete_instance(void* arbiter, void* requester);
// `release` 0 holds the MAC awake, anything else allows sleep.
enum : uint32_t { WLAN_PM_HOLD_AWAKE = 0, WLAN_PM_ALLOW_SLEEP = 1 };
void wlan_pm_arbiter_request(void* arbiter, void* requester, uint32_t release);
void wlan_pm_arbiter_update_state(wlan_pm_arbiter* arbiter);
// Hands `state` to the MAC's lower MAC power request (requester 3) while a
// station of the MAC is up with power save enabled; hands it back awake when
// the last one leaves.
void wlan_pm_arbiter_hand_state(wlan_pm_arbiter* arbiter, uint32_t state);
// Moves a requester with its vote from one MAC's arbiter to the other's (the
// vdev migration) and resolves both again.
void wlan_pm_arbiter_move_instance(void* from, void* to, void* requester);
wlan_pm_requester* wlan_pm_arbiter_find_prev(wlan_pm_requester* head, const wlan_pm_requester* r);
// The four holder-bitmap words of MAC `mac`.
void wlan_pm_arbiter_debug(uint32_t mac, uint32_t out[4]);
void wlan_pm_arbiter_dump_holders(void);
void wlan_pm_arbiter_stats_update(wlan_pm_arbiter* arbiter, wlan_pm_requester* moved, uint32_t force);
void wlan_pm_arbiter_stats_timer_cb(cmnos_timer* timer, void* arg);
// WAL pdev event 0x10000000 (the modem's flow-control indication).
void wlan_pm_arbiter_wal_event_handler(void* wal_pdev, wal_pdev_event* ev, void* arg);
// The MAC power mode: re-evaluated with `state` (the arbiter's or the WAL's).
void wlan_pdev_power_mode_evaluate(wlan_pm_arbiter* arbiter, uint32_t state);
void wlan_pdev_power_mode_wal_event(void* wal_pdev, wal_pdev_event* ev, void* arg);
void wlan_pdev_power_mode_vdev_notify(wlan_vdev* vdev, wlan_vdev_event* ev, void* arg);
// Registers the power-mode handler for `vdev`'s notifications (vdev create).
void wlan_pps_vdev_register_notif(wlan_vdev* vdev);
// Key -> value tables: 0 voltage-corner codes, 1 MAC power modes 0-4 to
// 1-5, 2 arbiter requester ids to power classes; a missing key gives 0.
uint32_t wlan_power_table_lookup(uint32_t key, uint32_t table);
// The arbiter of MAC `mac` (null before the module init).
wlan_pm_arbiter* wlan_pm_arbiter_of_mac(uint32_t mac);
