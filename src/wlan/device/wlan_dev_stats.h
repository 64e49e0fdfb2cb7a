// Link statistics and the link-speed estimate: what the module
// initialisation calls.
#pragma once

struct wlan_dev;

// The statistics module's context, its buffers, timer and handlers.
void wlan_link_stats_init(wlan_dev* dev);
// The link-speed estimate's context, timer, handlers and arbiter requesters.
void wlan_est_linkspeed_init(wlan_dev* dev);
