// Interim definitions of the scan scheduler's request queries, until it lands.
#include "os/wlan_data.h"
#include "resmgr/scan/scan_api.h"

WLAN_BSS uint32_t interim_scan_cur_requester;
WLAN_BSS uint8_t interim_scan_ctx_marker;
// Stands in for the scheduler's context: one per firmware.
void* wlan_scan_get_ctx(wlan_dev*) { return &interim_scan_ctx_marker; }
// Stands in for the running request: the requester word the test set.
int wlan_scan_sch_cur_req_match(void* ctx, uint32_t kind, uint32_t value) {
  return ctx && kind == 2 && interim_scan_cur_requester && interim_scan_cur_requester == value ? 1 : 0;
}
