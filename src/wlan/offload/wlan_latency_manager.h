// The WLAN latency manager: per vdev the latency the host asks for (a level
// 0 to 3, two 16-bit values and a flags word), put in force while the vdev
// is active, alone on its MAC and the host is not in WoW sleep, and handed to
// the registered clients whenever the latency in force changes.
#pragma once
#include <stdint.h>

#include "wlan/offload/offload_api.h"

struct wlan_dev;
struct wlan_vdev;
struct wlan_vdev_event;
struct pool_ctxt;
struct wmi_dispatch_table;

enum : uint32_t {
  WLAN_WLM_LEVEL_MAX = 3,
  WLAN_WLM_CLIENTS_PER_VDEV = 6,
  WLAN_WLM_STATUS_OK = 0,
  WLAN_WLM_STATUS_NO_RECORD = 14,
  WLAN_WLM_CLIENT_STA_PS = 2, WLAN_WLM_CLIENT_COEX = 4, WLAN_WLM_CLIENT_ROAM = 5, WLAN_WLM_CLIENT_TWT = 77,
};

struct wlan_wlm_client {
  wlan_wlm_client* next;
  wlan_wlm_client_fn fn;
  wlan_vdev* arg;
  uint32_t id;
};

struct wlan_wlm_module;
struct wlan_wlm_vdev_rec {
  uint32_t vdev_id;
  wlan_wlm_vdev_rec* next;
  wlan_wlm_module* module;
  uint32_t cur_level;
  uint32_t prev_level;
  uint16_t cur_value1, cur_value2;
  uint32_t cur_flags;
  wlan_wlm_client* clients_head;
  wlan_wlm_client* clients_tail;
  uint32_t req_level;
  uint16_t req_value1, req_value2;
  uint32_t req_flags;
};

struct wlan_wlm_module {
  wlan_dev* dev;
  pool_ctxt* rec_pool;
  pool_ctxt* client_pool;
  wlan_wlm_vdev_rec* head;
  wlan_wlm_vdev_rec* tail;
  uint32_t wow;
};

// Makes the module over the two pools (one record per vdev, six clients per
// vdev); null when either is missing.
wlan_wlm_module* _wlan_wlm_pdev_init(wlan_dev* dev, pool_ctxt* records, pool_ctxt* clients);
wlan_wlm_module* wlan_wlm_get_module(void);
// Record of a vdev at vdev create and delete.
wlan_wlm_vdev_rec* wlan_wlm_vdev_create(wlan_wlm_module* m, uint32_t vdev_id);
void wlan_wlm_vdev_delete(wlan_wlm_module* m, uint32_t vdev_id);
// WMI 0x3c001.
void wlan_wlm_wmi_config(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
extern wmi_dispatch_table wlan_wlm_dispatch_table;
// Clients (wlan_wlm_register_client in offload_api.h).
int wlan_wlm_deregister_client(wlan_vdev* vdev, uint32_t client_id);
// The current flags (0), or 14 without a record or out pointer.
uint32_t wlan_wlm_get_vdev_flags(uint32_t vdev_id, wlan_dev* dev, uint32_t* out);
uint32_t wlan_wlm_get_vdev_param(uint32_t vdev_id, wlan_dev* dev, uint32_t* out, uint32_t which);
void wlan_wlm_set_wow_state(wlan_dev* dev, uint32_t state);
uint32_t wlan_wlm_apply(wlan_vdev* vdev, wlan_wlm_level* out);
void wlan_wlm_evaluate(wlan_vdev* vdev);
void wlan_wlm_reset(wlan_vdev* vdev);
void wlan_wlm_notify_clients(wlan_wlm_vdev_rec* rec, wlan_vdev* vdev, const wlan_wlm_level* info);
void wlan_wlm_vdev_notify(wlan_vdev* vdev, wlan_vdev_event* ev, void* ctx);
// The record of a vdev id, or null.
wlan_wlm_vdev_rec* wlan_wlm_find_rec(uint32_t vdev_id);
