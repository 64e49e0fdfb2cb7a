// Interim definitions of the scan scheduler, until it lands.
#include "resmgr/scan/scan_api.h"

#include "os/cmnos_allocram.h"
#include "os/wlan_data.h"

struct interim_scan_sch {
  wlan_dev* dev;
  uint32_t limit;
  uint32_t n;
};
WLAN_BSS interim_scan_sch interim_scan;

// Stands in for the scan scheduler: a context that keeps its arguments.
int wlan_scan_sch_init(void** out, wlan_dev* dev, uint32_t limit, uint32_t n, uint32_t) {
  if (!out) return -1;
  interim_scan = {dev, limit, n};
  *out = &interim_scan;
  return 0;
}
// Stands in for the relay's allocator: plain arena-3 blocks.
void* wlan_lpi_alloc(uint32_t size) {
  return cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, size);
}
