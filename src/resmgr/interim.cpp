// Interim definitions of the resource manager, until it lands.
#include "resmgr/resmgr_api.h"

#include <string.h>

#include "os/wlan_data.h"
#include "resmgr/interim.h"
#include "resmgr/resmgr_chmgr.h"
#include "resmgr/resmgr_dbsmgr.h"

struct interim_resmgr_ctxt {
  wlan_dev* dev;
  uint32_t vdevs;
  uint32_t chmgr_requestors;
};
WLAN_BSS interim_resmgr_ctxt interim_resmgr;

// Stands in for the resource manager: a context that holds the device.
void* resmgr_init(wlan_dev* dev, uint32_t vdevs) {
  interim_resmgr = {dev, vdevs, 0};
  return &interim_resmgr;
}
// Stands in for the chainmask manager: the context itself.
void* resmgr_get_chmgr(void* resmgr) { return resmgr; }
// Stands in for the chainmask requestor slots: every type of class 1 or 2 is accepted.
int resmgr_chmgr_register_requestor(void* resmgr, uint32_t type, uint32_t cls, resmgr_chmgr_cb cb, void*) {
  if (!resmgr || !cb || (cls != 1 && cls != 2)) return -1;
  ++static_cast<interim_resmgr_ctxt*>(resmgr)->chmgr_requestors;
  for (uint32_t& t : interim_resmgr_pdev.chmgr_types)
    if (!t) {
      t = type;
      break;
    }
  return 0;
}
// Stands in for the chainmask computation: the masks stay as they are.
void resmgr_chmgr_recompute_chainmask(void*, uint32_t*, uint32_t) {}

// ---- the dual-band manager and the chainmask submissions of the device commands ----
WLAN_BSS interim_resmgr_state interim_resmgr_pdev;

// Stands in for the hardware-mode switch: answers the knob (0 by default).
int resmgr_dbsmgr_set_dbs_enable(uint32_t index) {
  ++interim_resmgr_pdev.dbs_calls;
  interim_resmgr_pdev.dbs_index = index;
  return interim_resmgr_pdev.dbs_result;
}
// Stands in for the dual-MAC configuration: stored.
void resmgr_dbsmgr_set_dual_mac_config(uint32_t a, uint32_t b) {
  interim_resmgr_pdev.mac_config[0] = a;
  interim_resmgr_pdev.mac_config[1] = b;
}
// Stands in for the band-to-MAC decision: 2.4 GHz on MAC 1, the rest on MAC 0.
uint32_t resmgr_dbsmgr_chan_to_mac(uint32_t mhz) { return mhz < 3000 ? 1 : 0; }
// Stands in for dynamic scheduling: the requesters that switched it off, per MAC.
void resmgr_dyn_sch_en_dis(uint32_t mac, uint32_t requester, uint32_t enable) {
  if (mac >= 2 || requester >= 64) return;
  if (enable)
    interim_resmgr_pdev.dyn_sch_bits[mac] &= ~(1ull << requester);
  else
    interim_resmgr_pdev.dyn_sch_bits[mac] |= 1ull << requester;
  interim_resmgr_pdev.dyn_sch_off[mac] = interim_resmgr_pdev.dyn_sch_bits[mac] != 0;
}
// Stands in for the home channels of a MAC: the knob (0 by default).
uint32_t resmgr_get_home_channels(uint32_t mac) { return mac < 2 ? interim_resmgr_pdev.home_channels[mac] : 0; }
// Stands in for the chainmask manager's submission: the block is copied.
void resmgr_chmgr_submit_request(const void* block, uint32_t bytes, uint32_t cls) {
  if (!block) {
    ++interim_resmgr_pdev.chmgr_reevals;
    return;
  }
  (void)cls;
  ++interim_resmgr_pdev.chmgr_submits;
  const uint32_t n = bytes < sizeof interim_resmgr_pdev.chmgr_last ? bytes : (uint32_t)sizeof interim_resmgr_pdev.chmgr_last;
  memcpy(interim_resmgr_pdev.chmgr_last, block, n);
  interim_resmgr_pdev.chmgr_last_bytes = n;
}
