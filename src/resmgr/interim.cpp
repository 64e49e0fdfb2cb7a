// Interim definitions of the resource manager, until it lands.
#include "resmgr/resmgr_api.h"

#include "os/wlan_data.h"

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
int resmgr_chmgr_register_requestor(void* resmgr, uint32_t, uint32_t cls, resmgr_chmgr_cb cb, void*) {
  if (!resmgr || !cb || (cls != 1 && cls != 2)) return -1;
  ++static_cast<interim_resmgr_ctxt*>(resmgr)->chmgr_requestors;
  return 0;
}
// Stands in for the chainmask computation: the masks stay as they are.
void resmgr_chmgr_recompute_chainmask(void*, uint32_t*, uint32_t) {}
