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
struct resmgr_ocs_ch_req;

// Events of a channel request.
enum : uint32_t {
  RESMGR_CH_REQ_EV_ON_CHAN = 0,   // the vdev is on its channel
  RESMGR_CH_REQ_EV_STARTED = 1,
  RESMGR_CH_REQ_EV_ENDED = 2,
  RESMGR_CH_REQ_EV_REJECTED = 4,
};
typedef void (*resmgr_ch_req_cb)(resmgr_ocs_ch_req* req, uint32_t event, void* arg);

// A channel request's record: the channel, how long and how urgent, and
// its timing (all zero for a one-off request that starts now). Times are
// microseconds of local time.
enum : uint8_t {
  RESMGR_CH_REQ_F_TIMED_START = 0x2,   // start at start_us, not at once
  RESMGR_CH_REQ_F_END_TIME = 0x8,      // ends at end_us at the latest
};
struct resmgr_ch_req_record {
  uint32_t mhz;
  uint32_t duration_us;
  uint32_t priority;
  uint8_t flags;
  uint8_t kind;
  uint16_t chan_b;            // the channel record's second 16-bit field
  uint32_t dtim_period;
  uint32_t start_us;
  uint32_t period_us;
  uint32_t end_us;
  uint32_t dtim_start_us;
};
// A request's state byte: 3 and 4 are requests that ended or were refused
// and will not be scheduled again.
enum : uint8_t {
  RESMGR_CH_REQ_ST_IDLE = 0, RESMGR_CH_REQ_ST_PENDING = 1, RESMGR_CH_REQ_ST_ON_CHAN = 2,
  RESMGR_CH_REQ_ST_ENDED = 3, RESMGR_CH_REQ_ST_REJECTED = 4,
};

// The vdevs' channel requests as their code makes them today: a stand-in
// serves them (interim.cpp) until they move onto the off-channel
// scheduler's requests (resmgr_ocs.h).
// Creates a channel request; null when none can be had.
resmgr_ocs_ch_req* resmgr_vdev_ch_req_create(void* sched, const resmgr_ch_req_record* rec, resmgr_ch_req_cb cb,
                                            void* arg);
// Starts it: the callback may report event 0 before this returns (granted
// at once). 0, or non-zero when the request is unknown.
int resmgr_vdev_ch_req_start(resmgr_ocs_ch_req* req);
void resmgr_vdev_ch_req_stop(resmgr_ocs_ch_req* req);
void resmgr_vdev_ch_req_delete(resmgr_ocs_ch_req* req);
// Whether a channel request is active on the frequency.
int resmgr_vdev_has_active_ch_req(void* sched, uint32_t mhz);

// The off-channel scheduler's shared timing value.
void resmgr_ocs_set_shared_time(uint32_t value);
// Changes a request's timing (channel and callback stay); a started request
// is scheduled again with the new timing.
void resmgr_vdev_ch_req_update(void* sched, resmgr_ocs_ch_req* req, const resmgr_ch_req_record* rec);
// Clears the request's strict-timing flag.
void resmgr_vdev_ch_req_strict_timing_update(resmgr_ocs_ch_req* req);
// The request's state byte (RESMGR_CH_REQ_ST_*); IDLE for a null request.
uint8_t resmgr_vdev_ch_req_state(const resmgr_ocs_ch_req* req);

// A vdev start on `mhz` of MAC `mac`: whether a calibration or hardware-mode
// change of the resource manager must come first. 24 when it must (the
// resource manager resumes the start), else 0.
int resmgr_ocs_vdev_start_req(void* rm, uint32_t vdev_id, uint32_t mac, uint32_t mhz);
// Removes the vdev's entries from the resource manager's pending list.
void resmgr_ocs_vdev_start_cancel(void* rm, uint32_t vdev_id);

// The weight (0 to 10) of the old average in a link's channel-load average.
uint32_t resmgr_link_load_weight(const resmgr_link* link);
