// Scan scheduler and the scan offloads: what the device initialisation calls.
#pragma once
#include <stdint.h>

#include "resmgr/scan/wlan_scan.h"
#include "resmgr/scan/wlan_scan_sch.h"

struct wlan_dev;

// The low-power scan relay's allocation routine; null when it cannot be had.
void* wlan_lpi_alloc(uint32_t size);
// The low-power scan relay's command table (0x2b001 to 0x2b003; the stack
// start registers it).
struct wmi_dispatch_table;
extern wmi_dispatch_table wlan_lpi_dispatch_table;

// The scan module's channel-event dispatcher of one MAC: the lower-MAC
// device calls it (its channel-event hook) and it tells up to six clients.
enum : uint32_t { WLAN_SCAN_CHAN_EVT_CLIENTS = 6 };
typedef void (*wlan_scan_chan_evt_fn)(void* ctx, const void* event);
struct wlan_scan_chan_evt_client {
  wlan_scan_chan_evt_fn fn;
  void* ctx;
};
struct wlan_scan_chan_evt_dispatcher {
  wlan_scan_chan_evt_client clients[WLAN_SCAN_CHAN_EVT_CLIENTS];
};
// The dispatcher of MAC `mac` held by the scan scheduler `scan_sch`; null
// without a scheduler or for a MAC it does not serve.
wlan_scan_chan_evt_dispatcher* wlan_scan_get_chan_evt_dispatcher(void* scan_sch, uint32_t mac);
// The channel-event hook: passes the event to every client of the dispatcher `ctx`.
void wlan_scan_chan_evt_dispatch(void* ctx, const void* event);

// ---- what the device commands forward to ----
struct wlan_vdev;
// The number of channels of the supported list; the device time parameter.
uint32_t wlan_scan_supported_channels(void);
void wlan_scan_set_pdev_time_param(uint32_t value);
