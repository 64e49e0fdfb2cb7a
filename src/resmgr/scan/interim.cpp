// Interim definitions of the scan scheduler, until it lands.
#include "resmgr/scan/interim.h"

#include "os/cmnos_allocram.h"
#include "os/wlan_data.h"
#include "resmgr/scan/scan_api.h"

struct interim_scan_sch {
  wlan_dev* dev;
  uint32_t limit;
  uint32_t n;
  wlan_scan_chan_evt_dispatcher chan_evt[2];   // one per MAC
};
WLAN_BSS interim_scan_sch interim_scan;

// Stands in for the scan scheduler: a context that keeps its arguments.
int wlan_scan_sch_init(void** out, wlan_dev* dev, uint32_t limit, uint32_t n, uint32_t) {
  if (!out) return -1;
  interim_scan = {dev, limit, n, {}};
  *out = &interim_scan;
  return 0;
}
// Stands in for the relay's allocator: plain arena-3 blocks.
void* wlan_lpi_alloc(uint32_t size) {
  return cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, size);
}
// Stands in for the scheduler's per-MAC channel-event dispatchers.
wlan_scan_chan_evt_dispatcher* wlan_scan_get_chan_evt_dispatcher(void* scan_sch, uint32_t mac) {
  auto* s = static_cast<interim_scan_sch*>(scan_sch);
  return s && mac < 2 ? &s->chan_evt[mac] : nullptr;
}
// Stands in for the channel-event dispatch: every registered client is told.
void wlan_scan_chan_evt_dispatch(void* ctx, const void* event) {
  auto* d = static_cast<wlan_scan_chan_evt_dispatcher*>(ctx);
  if (!d) return;
  for (const wlan_scan_chan_evt_client& c : d->clients)
    if (c.fn) c.fn(c.ctx, event);
}

// ---- the scheduler's event-handler registration (the handlers are kept for tests to call) ----

WLAN_BSS interim_scan_evt_handlers interim_scan_evt;

// Stands in for the scheduler's handler list.
int wlan_scan_sch_register_evt_handler(wlan_scan_evt_handler_fn fn, void* ctx) {
  interim_scan_evt_handlers& h = interim_scan_evt;
  for (uint32_t i = 0; i < h.count; ++i)
    if (h.fn[i] == fn && h.ctx[i] == ctx) return 0;
  if (h.count >= INTERIM_SCAN_EVT_HANDLERS) return -1;
  h.fn[h.count] = fn;
  h.ctx[h.count] = ctx;
  ++h.count;
  return 0;
}
void interim_scan_evt_raise(const wlan_scan_event* ev) {
  for (uint32_t i = 0; i < interim_scan_evt.count; ++i) interim_scan_evt.fn[i](interim_scan_evt.ctx[i], ev);
}

// ---- the scheduler's request queries ----

WLAN_BSS uint32_t interim_scan_cur_requester;
WLAN_BSS uint8_t interim_scan_ctx_marker;
// Stands in for the scheduler's context: one per firmware.
void* wlan_scan_get_ctx(wlan_dev*) { return &interim_scan_ctx_marker; }
// Stands in for the running request: the requester word the test set.
int wlan_scan_sch_cur_req_match(void* ctx, uint32_t kind, uint32_t value) {
  return ctx && kind == 2 && interim_scan_cur_requester && interim_scan_cur_requester == value ? 1 : 0;
}
// Stands in for the scheduler's channel filter: no scan runs for it to block.
void wlan_scan_sch_update_chan_filter(wlan_vdev*, uint32_t, uint32_t, uint32_t) {}

// ---- the scan module's device settings ----

WLAN_DATA uint32_t interim_wlan_scan_channels = 16;
WLAN_BSS uint32_t interim_scan_pdev_time;
// Stands in for the scan module's supported list: the knob's count of channels.
uint32_t wlan_scan_supported_channels(void) { return interim_wlan_scan_channels; }
// Stands in for the scan module's time parameter: stored.
void wlan_scan_set_pdev_time_param(uint32_t value) { interim_scan_pdev_time = value; }
