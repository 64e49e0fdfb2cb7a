// Interim definitions of roaming, until it lands.
#include "wlan/roam/roam_api.h"

#include "os/wlan_data.h"

struct interim_roam_ctxt {
  uint32_t limits[2];
  void* scan_sch;
};
WLAN_BSS interim_roam_ctxt interim_roam;

// Stands in for the roaming set-up: a context that keeps its arguments.
void* wlan_roam_module_init(uint32_t limit_a, uint32_t limit_b, void* scan_sch) {
  interim_roam = {{limit_a, limit_b}, scan_sch};
  return &interim_roam;
}
