// Scan scheduler and the scan offloads: what the device initialisation calls.
#pragma once
#include <stdint.h>

#include "resmgr/scan/wlan_scan.h"
#include "resmgr/scan/wlan_scan_sch.h"

struct wlan_dev;

#include "resmgr/scan/wlan_lpi.h"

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
#include "resmgr/scan/wlan_scan_hdl.h"
