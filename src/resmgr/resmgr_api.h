// Channel and resource manager: what the device initialisation calls, and
// what the vdevs reach of it: a vdev's link (its attributes and callbacks)
// and its off-channel-scheduler channel requests, whose callback reports the
// request's events.
#pragma once
#include <stdint.h>

#include "resmgr/resmgr.h"
#include "resmgr/resmgr_ocm.h"
#include "resmgr/virtual_channel.h"

struct wlan_dev;

#include "resmgr/resmgr_chmgr.h"
#include "resmgr/resmgr_concurrency_mgr.h"
#include "resmgr/resmgr_dbsmgr.h"

struct resmgr_link;

// The vdevs' channel requests are the off-channel scheduler's
// (resmgr_ocs.h): resmgr_ocs_ch_req_create with the channel and the
// 28-byte parameter block, events OCS_EV_*.
#include "resmgr/resmgr_ocs.h"

// The off-channel scheduler's shared timing value: the CTS-to-self
// protection time of the switch under way (channel_mgr.cpp).
void resmgr_ocs_set_shared_time(uint32_t value);
