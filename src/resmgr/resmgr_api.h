// Channel and resource manager: what the device initialisation calls.
#pragma once
#include <stdint.h>

struct wlan_dev;

// Creates the resource-manager context for `vdevs` vdevs; the device keeps it.
void* resmgr_init(wlan_dev* dev, uint32_t vdevs);
// The chainmask manager of a resource-manager context.
void* resmgr_get_chmgr(void* resmgr);
// Chainmask requestors: class 1 has 8 slots, class 2 has 3. 0, or -1 when the type has no slot.
typedef void (*resmgr_chmgr_cb)(void* ctx, void* request);
int resmgr_chmgr_register_requestor(void* resmgr, uint32_t type, uint32_t cls, resmgr_chmgr_cb cb, void* ctx);
// Recomputes the chain masks from all requestors.
void resmgr_chmgr_recompute_chainmask(void* chmgr, uint32_t* masks, uint32_t flags);
