// Beacon-RSSI threshold monitor.
//
// Several modules want to hear when a station's beacon RSSI falls below or
// rises above a level of their own: roaming (requesters 0 and 5), SMPS and
// the recovery test (1), the host (2) and the neighbour-report offload (3).
// The MAC averages the beacon RSSI per vdev and interrupts on one low and one
// high threshold. The monitor keeps each vdev's requesters, programs the MAC
// with the one combination that serves them all (the highest low threshold,
// the lowest high threshold) and, on each threshold event, calls every
// requester whose own threshold is crossed. It also caches the current beacon
// RSSI for its many readers.
//
// Vdev notifications, lower-MAC vdev events and the requesters' calls all run
// on the thread that owns the upper MAC; the monitor keeps no lock.
#pragma once
#include <stdint.h>

#include "os/pool_mgr_api.h"

struct wlan_dev;
struct wlan_vdev;
struct wal_pdev_event;
struct brssi_mon_vdev_ctx;

enum : uint32_t {
  BRSSI_MON_REQ_ROAM = 0, BRSSI_MON_REQ_SMPS = 1, BRSSI_MON_REQ_HOST = 2, BRSSI_MON_REQ_11K = 3,
  BRSSI_MON_REQ_ROAM_5 = 5,
  BRSSI_MON_FLAG_LOW = 1u << 0, BRSSI_MON_FLAG_HIGH = 1u << 1,
  BRSSI_MON_KIND_LOW = 1, BRSSI_MON_KIND_HIGH = 2,
  BRSSI_MON_REQUESTERS_PER_CTX = 6,
  BRSSI_MON_RSSI_ATTACH = 0x127, BRSSI_MON_RSSI_UP = 50, BRSSI_MON_RSSI_NONE = 128,
  BRSSI_MON_AVG_DEFAULT = 12,
  BRSSI_MON_HIGH_NONE = 255,
  WAL_VDEV_EVT_BRSSI_LOW = 0x1000, WAL_VDEV_EVT_BRSSI_HIGH = 0x2000,
};

// What a requester's callback gets.
struct brssi_mon_event {
  uint32_t kind;                     // 1 low crossed, 2 high crossed
  wlan_vdev* vdev;
};
typedef void (*brssi_mon_cb)(void* arg, const brssi_mon_event* ev);

// A request: flags (low byte used; bit 0 low, bit 1 high), the averaging
// value, the low and the high threshold.
struct brssi_mon_request {
  uint32_t flags;
  uint32_t averaging;
  uint32_t low;
  uint32_t high;
};

struct brssi_mon_requester {
  uint32_t id;
  uint32_t flags;
  uint32_t averaging;
  uint32_t low;
  uint32_t high;
  brssi_mon_cb cb;
  void* arg;
  brssi_mon_requester* next;
};

struct brssi_mon_module {
  wlan_dev* dev;
  pool_ctxt* ctx_pool;               // one context per monitored vdev
  pool_ctxt* req_pool;               // six requesters per context
  brssi_mon_vdev_ctx* head;
  brssi_mon_vdev_ctx** tail;
};

struct brssi_mon_vdev_ctx {
  wlan_vdev* vdev;
  brssi_mon_module* module;
  uint32_t bcn_rssi;                 // cached beacon RSSI
  uint32_t last_sample;
  uint32_t low_enabled;
  uint32_t low;
  uint32_t high_enabled;
  uint32_t high;
  uint32_t averaging;
  uint8_t active;                    // the vdev is up
  brssi_mon_vdev_ctx* next;
  brssi_mon_requester* req_head;
  brssi_mon_requester** req_tail;
};

// The module of `count` monitored vdevs (none for 0); null also when its
// pools cannot be had (logged). Kept in the device.
brssi_mon_module* brssi_mon_module_init(wlan_dev* dev, uint32_t count);
// A vdev's monitor, or null when the pool is empty or the notification
// handler cannot be registered.
brssi_mon_vdev_ctx* brssi_mon_vdev_attach(brssi_mon_module* module, wlan_vdev* vdev);
void brssi_mon_vdev_detach(brssi_mon_vdev_ctx* ctx);
// Adds or updates requester `id`: 0, or -1 when the vdev has no monitor or
// the requester pool is empty (logged, nothing changes).
int brssi_mon_add_requester(uint32_t id, wlan_vdev* vdev, const brssi_mon_request* req, brssi_mon_cb cb, void* arg);
// Clears `flags` of requester `id` (the entry stays, switched off).
void brssi_mon_remove_requester(uint32_t id, wlan_vdev* vdev, uint32_t flags);
// The current beacon RSSI: 128 for a vdev without a monitor.
uint32_t brssi_mon_get_bcn_rssi(wlan_vdev* vdev);
// A beacon sample from the software beacon-miss handler.
void brssi_mon_update_from_beacon(wlan_vdev* vdev, uint32_t sample);
// The running average (7 old + new) / 8 rounded half up; `sample` taken as
// signed; samples of -21 and below leave it.
uint32_t brssi_mon_avg(uint32_t old, uint32_t sample);
void brssi_mon_reevaluate(brssi_mon_vdev_ctx* ctx);
void brssi_mon_check_thresholds(brssi_mon_vdev_ctx* ctx);
// The lower-MAC vdev events 0x1000 (low crossed) and 0x2000 (high crossed).
void wlan_rssi_hw_event_handler(void* wal_vdev, wal_pdev_event* ev, void* ctx);
// The one-shot request of the recovery test: requester 1 with flags `type`
// (1 low, 2 high); it removes itself when it reports. 0, or -1 without a monitor.
int brssi_mon_oneshot_request(wlan_vdev* vdev, uint32_t type, uint32_t delay_ms);
