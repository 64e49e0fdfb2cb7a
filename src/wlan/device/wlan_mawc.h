// Sensor-report relay: firmware modules that want the host's motion-sensor
// report register here; the relay asks the host to start reporting when the
// first one registers, hands every new report to all of them, and asks the
// host to stop five seconds after the last one has left. The start and stop
// requests are WMI event 0x34001, the reports arrive as WMI command 0x34001
// (both travel over the message-service client, route 2).
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "os/pool_mgr_api.h"

struct wlan_dev;

// A client's callback: (client id, report value, the client's context).
typedef void (*wlan_mawc_cb)(uint32_t client_id, uint32_t report, void* ctx);

struct wlan_mawc_client {
  wlan_mawc_client* next;
  uint32_t client_id;
  wlan_mawc_cb cb;
  void* ctx;
};

struct wlan_mawc_ctx {
  wlan_mawc_client* head;
  wlan_mawc_client** tail;   // the last entry's link, or &head
  pool_ctxt* pool;           // 3 x vdev count entries
  uint32_t last_report;      // 0: none delivered
  uint32_t started;          // the host was asked to start and has not reported a stop
  cmnos_timer stop_timer;
};
extern wlan_mawc_ctx* g_wlan_mawc_ctx;

enum : uint32_t {
  WLAN_MAWC_CLIENTS_PER_VDEV = 3,
  WLAN_MAWC_STOP_DELAY_US = 5000000,
  WLAN_MAWC_UT_MODULE = 61,
  WLAN_MAWC_KIND_REPORT = 0,
  WLAN_MAWC_KIND_HOST_STOPPED = 1,
  WLAN_MAWC_KIND_RESTART = 2,
};

// Module initialisation (a device with at least one vdev): the context, its
// client pool, the stop timer, the command table and the unit-test entry.
// Returns 0, or -1 when the pool cannot be had (the relay stays off).
int wlan_mawc_init(wlan_dev* dev);
// Returns 0, or -1 without a relay, for an entry with the same three values
// already registered, or with no free entry.
int wlan_mawc_register_client(uint32_t client_id, wlan_mawc_cb cb, void* ctx);
// Returns 0, or -1 when no entry has the three values.
int wlan_mawc_deregister_client(uint32_t client_id, wlan_mawc_cb cb, void* ctx);
// Sends event 0x34001 {enable}; the started state becomes `enable` once the
// event is sent. Returns 0, or -1 when no event buffer was free (logged; the
// started state stays, so the next registration or restart tries again).
int wlan_mawc_send_wmi_sensor_enable_event(uint32_t enable);
// Handler of command 0x34001.
void wlan_mawc_sensor_report_cmd(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
