// Interim definition of the scan scheduler's event-handler registration,
// until the scheduler lands; the handlers are kept for tests to call.
#include "resmgr/scan/interim_mgmt.h"

#include "os/wlan_data.h"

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
