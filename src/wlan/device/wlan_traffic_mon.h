// Traffic monitor: how much data flows, per vdev and across the SoC.
//
// Per vdev, clients (roaming) register receive and transmit thresholds in
// bytes per second; once a second the monitor reads the byte counters of
// the vdev's BSS peer and reports status changes. SoC-wide, one requester
// (the thermal mitigation) watches the sum over every peer of every active
// vdev, in kbit/s, against a fixed transmit threshold. Both pause while
// their MACs are down and stay consistent across vdev state changes, peer
// deletion and MAC migration.
//
// Timers, vdev notifications and pdev events all run on the thread that
// owns the upper MAC; the module keeps no lock.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "os/pool_mgr_api.h"

struct wlan_dev;
struct wlan_vdev;
struct wlan_vdev_event;
struct wal_pdev_event;
struct wlan_traffic_mon_module;

enum : uint32_t {
  WLAN_TRAFFIC_MON_REQ_VDEV = 5,          // requester id of every per-vdev client
  WLAN_TRAFFIC_MON_REQ_SOC = 42,          // the thermal mitigation
  WLAN_TRAFFIC_MON_SOC_CLIENT_ID = 0xffff,
  WLAN_TRAFFIC_MON_SOC_TX_THRESH = 200,   // kbit/s
  WLAN_TRAFFIC_MON_PERIOD_MS = 1000,
  WLAN_TRAFFIC_MON_PDEV_EVT_MASK = 0x600, // MAC power down (0x200) and up (0x400)
  WLAN_TRAFFIC_MON_MACS = 2,
};
// Client status: bits 0-1 receive, bits 2-3 transmit, each of these.
enum : uint8_t {
  WLAN_TRAFFIC_MON_ST_LOW = 0, WLAN_TRAFFIC_MON_ST_HIGH = 1, WLAN_TRAFFIC_MON_ST_IDLE = 2,
  WLAN_TRAFFIC_MON_ST_RESET = 0x0a,       // both idle
};
// Per-vdev context flags.
enum : uint8_t {
  WLAN_TRAFFIC_MON_VF_ENABLED = 0x1, WLAN_TRAFFIC_MON_VF_ELIGIBLE = 0x2, WLAN_TRAFFIC_MON_VF_RUNNING = 0x4,
  WLAN_TRAFFIC_MON_VF_PAUSED = 0x8,
};
// SoC monitor flags: bits 4-5 the trim mode.
enum : uint8_t {
  WLAN_TRAFFIC_MON_SF_ENABLED = 0x1, WLAN_TRAFFIC_MON_SF_RUNNING = 0x2, WLAN_TRAFFIC_MON_SF_BIT2 = 0x4,
  WLAN_TRAFFIC_MON_SF_ALL_DOWN = 0x8, WLAN_TRAFFIC_MON_SF_TRIM_SHIFT = 4, WLAN_TRAFFIC_MON_SF_TRIM_MASK = 0x30,
  WLAN_TRAFFIC_MON_TRIM_NORMAL = 1, WLAN_TRAFFIC_MON_TRIM_SUB_BASE = 2, WLAN_TRAFFIC_MON_TRIM_ADD_SUM = 3,
};

// callback(client id, requester id, rx status, rx value, tx status, tx value, argument)
typedef void (*wlan_traffic_mon_cb)(uint32_t client_id, uint32_t req_id, uint32_t rx_status, uint32_t rx_value,
                                    uint32_t tx_status, uint32_t tx_value, uint32_t arg);

struct wlan_traffic_mon_client {
  uint32_t rx_thresh;                     // 0: the direction is off
  uint32_t tx_thresh;
  uint32_t req_id;
  uint16_t client_id;
  uint8_t status;
  wlan_traffic_mon_client* next;
  wlan_traffic_mon_cb cb;
  uint32_t arg;
};
// Clients in insertion order.
struct wlan_traffic_mon_list {
  wlan_traffic_mon_client* head;
  wlan_traffic_mon_client* tail;
};

struct wlan_traffic_mon_soc {
  wlan_traffic_mon_list reqs;
  wlan_traffic_mon_module* module;
  uint32_t rx_last, rx_delta, rx_kbps;
  uint32_t tx_last, tx_delta, tx_kbps;
  cmnos_timer sample_timer;
  cmnos_timer eval_timer;
  uint8_t req_count;
  uint8_t flags;                          // WLAN_TRAFFIC_MON_SF_*
  uint32_t sample_start;                  // ms
  uint32_t elapsed_before_down;           // part of the sample before all MACs went down
  uint32_t down_time;                     // when they went down
  uint32_t duration_override;             // next calculation's duration (0: 1000 ms)
  uint32_t mac_down_bitmap;
  uint32_t tx_trim;
  uint32_t rx_trim;
};

struct wlan_traffic_mon_vdev_ctx {
  wlan_traffic_mon_list clients;
  wlan_traffic_mon_vdev_ctx* next;
  wlan_traffic_mon_module* module;
  wlan_vdev* vdev;
  uint32_t rx_last, rx_delta, rx_bytes;
  uint32_t tx_last, tx_delta, tx_bytes;
  cmnos_timer sample_timer;
  cmnos_timer eval_timer;
  uint8_t client_count;
  uint8_t flags;                          // WLAN_TRAFFIC_MON_VF_*
  uint32_t sample_start;                  // ms
  uint32_t elapsed;                       // part of the sample before a pause
};

struct wlan_traffic_mon_module {
  wlan_dev* dev;
  pool_ctxt* ctx_pool;                    // one context per configured vdev
  pool_ctxt* client_pool;                 // two clients per configured vdev
  wlan_traffic_mon_vdev_ctx* ctx_head;
  wlan_traffic_mon_vdev_ctx* ctx_tail;
  uint32_t mac_vdevs[WLAN_TRAFFIC_MON_MACS];  // vdevs whose monitor runs on the MAC
  uint32_t unused;
  wlan_traffic_mon_soc soc;
};

// Device initialisation: the module, its pools and the SoC timers; the
// pointer goes into the device context. 0, or -1 when the arena has no room
// (nothing is kept). A zero vdev count in the low 16 bits is fatal.
int wlan_traffic_mon_init(wlan_dev* dev);
// The device's module and SoC monitor (null before initialisation).
wlan_traffic_mon_module* wlan_traffic_mon_module_get(const wlan_dev* dev);
wlan_traffic_mon_soc* wlan_traffic_mon_soc_get(const wlan_dev* dev);

// The first entry of the list matching all three, or null.
wlan_traffic_mon_client* wlan_traffic_mon_find_client(wlan_traffic_mon_list* list, uint32_t client_id,
                                                      wlan_traffic_mon_cb cb, uint32_t req_id);
// Evaluates one client with the sample's values; notifies on a change.
void wlan_traffic_mon_eval_client(wlan_traffic_mon_client* c, uint32_t caller_id, uint32_t rx_value,
                                  uint32_t tx_value);

// ---- per vdev ----
// The vdev's context (at vdev attach), or null: no context left or the
// notification handler could not be registered.
wlan_traffic_mon_vdev_ctx* wlan_traffic_mon_vdev_attach(wlan_traffic_mon_module* m, wlan_vdev* vdev);
void wlan_traffic_mon_vdev_detach(wlan_traffic_mon_vdev_ctx* c);
// 0, or 1 when refused (logged): null callback or context, both thresholds
// 0, a MAC id above 1, a disabled context, a duplicate (client id,
// callback), or no client entry left.
uint32_t wlan_traffic_mon_vdev_register(uint32_t client_id, wlan_traffic_mon_cb cb, uint32_t arg,
                                        uint32_t rx_thresh, uint32_t tx_thresh, wlan_traffic_mon_vdev_ctx* c);
void wlan_traffic_mon_vdev_deregister(uint32_t client_id, wlan_traffic_mon_cb cb, wlan_traffic_mon_vdev_ctx* c);
void wlan_traffic_mon_vdev_set_eligible(uint32_t eligible, wlan_traffic_mon_vdev_ctx* c);
void wlan_traffic_mon_vdev_stop(wlan_traffic_mon_vdev_ctx* c);
void wlan_traffic_vdev_evt_handler(wlan_vdev* vdev, wlan_vdev_event* ev, void* ctx);
void wlan_traffic_mon_hook_pdev(void* pdev, wlan_traffic_mon_module* m);
void wlan_traffic_mon_wal_pdev_evt_handler(void* pdev, wal_pdev_event* ev, void* module);
void wlan_traffic_mon_vdev_sample_timer_fn(cmnos_timer* t, void* ctx);
void wlan_traffic_mon_vdev_eval_timer_fn(cmnos_timer* t, void* ctx);

// ---- SoC-wide ----
// The thermal requester (id 42, client 0xffff, tx threshold 200 kbit/s).
void wlan_traffic_mon_soc_register(wlan_traffic_mon_soc* soc);
void wlan_traffic_mon_soc_deregister(wlan_traffic_mon_soc* soc);
void wlan_traffic_mon_wal_soc_pdev_evt_handler(void* pdev, wal_pdev_event* ev, void* soc);
void wlan_traffic_mon_soc_vdev_evt_handler(wlan_vdev* vdev, wlan_vdev_event* ev, void* soc);
void wlan_traffic_mon_soc_sample_timer_fn(cmnos_timer* t, void* soc);
void wlan_traffic_mon_soc_eval_timer_fn(cmnos_timer* t, void* soc);
void wlan_traffic_mon_soc_restart(wlan_traffic_mon_soc* soc);
// Whether every MAC of the device is down.
bool wlan_traffic_mon_all_mac_down(const wlan_traffic_mon_soc* soc);
