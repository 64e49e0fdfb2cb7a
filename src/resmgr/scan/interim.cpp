// Interim definitions of the scan scheduler, until it lands.
#include "resmgr/scan/scan_api.h"

#include "os/cmnos_allocram.h"
#include "os/wlan_data.h"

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
