// The link-speed estimate: what the module initialisation calls.
#pragma once

struct wlan_dev;

// The link-speed estimate's context, timer, handlers and arbiter requesters.
void wlan_est_linkspeed_init(wlan_dev* dev);
