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

// The off-channel scheduler's shared timing value.
void resmgr_ocs_set_shared_time(uint32_t value);

// A vdev start on `mhz` of MAC `mac`: whether a calibration or hardware-mode
// change of the resource manager must come first. 24 when it must (the
// resource manager resumes the start), else 0.
int resmgr_ocs_vdev_start_req(void* rm, uint32_t vdev_id, uint32_t mac, uint32_t mhz);
// Removes the vdev's entries from the resource manager's pending list.
void resmgr_ocs_vdev_start_cancel(void* rm, uint32_t vdev_id);

// The weight (0 to 10) of the old average in a link's channel-load average.
uint32_t resmgr_link_load_weight(const resmgr_link* link);
