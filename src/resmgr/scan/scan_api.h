// Scan scheduler and the scan offloads: what the device initialisation calls.
#pragma once
#include <stdint.h>

struct wlan_dev;

// Creates the scan scheduler into *out with the scheduler limit and the
// value `n`; 0 on success.
int wlan_scan_sch_init(void** out, wlan_dev* dev, uint32_t limit, uint32_t n, uint32_t flags);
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

// A scan event as the scan scheduler reports it to its event handlers.
enum : uint32_t { WLAN_SCAN_EVENT_STARTED = 8, WLAN_SCAN_EVENT_FOREIGN_CHANNEL = 256 };
enum : uint8_t { WLAN_SCAN_EVENT_FLAGS_OFFCHAN = 0x60 };  // bits 5-6: the scan leaves the vdev's channel
struct wlan_scan_event {
  uint32_t event;
  uint32_t vdev_id;
  uint8_t flags;
};
typedef void (*wlan_scan_evt_handler_fn)(void* ctx, const wlan_scan_event* ev);
// Registers a handler of every scan event; 0, or -1 when no place is left.
int wlan_scan_sch_register_evt_handler(wlan_scan_evt_handler_fn fn, void* ctx);
// The scan scheduler's context of the device, and whether the running scan
// request matches `value` (kind 1 scan id, 2 requester word); 1 or 0.
void* wlan_scan_get_ctx(wlan_dev* dev);
int wlan_scan_sch_cur_req_match(void* ctx, uint32_t kind, uint32_t value);

// ---- what the device commands forward to ----
struct wlan_vdev;
// The number of channels of the supported list; the device time parameter.
uint32_t wlan_scan_supported_channels(void);
void wlan_scan_set_pdev_time_param(uint32_t value);
// Sets or clears a channel filter of a vdev on a MAC.
void wlan_scan_sch_update_chan_filter(wlan_vdev* vdev, uint32_t mac, uint32_t kind, uint32_t set);
