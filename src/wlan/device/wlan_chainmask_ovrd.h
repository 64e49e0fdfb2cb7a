// Chainmask override: what the module initialisation calls.
#pragma once

struct wlan_dev;

// The override context, registered as chainmask requestors of types 2 and 7 (class 1).
void wlan_chainmask_ovrd_init(wlan_dev* dev, void* resmgr);
