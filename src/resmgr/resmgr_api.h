// Channel and resource manager: what the device initialisation calls, and
// what the vdevs reach of it: a vdev's link (its attributes and callbacks)
// and its off-channel-scheduler channel requests, whose callback reports the
// request's events.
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

// A link's attributes as a vdev's start fills them.
struct resmgr_link_attrs {
  uint32_t flags;         // bits 0, 3 and 6, as the vdev start sets them
  uint32_t time_a;        // 4000 for a station
  uint32_t time_b;        // 25600 for an access point of subtype 0
  uint32_t mhz;
  uint32_t active;
};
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

// Creates the vdev's link; null when none can be had.
resmgr_link* resmgr_create_link(void* rm, void* vdev, const void* callbacks, void* ctx, const resmgr_link_attrs* attrs);
void resmgr_delete_link(void* rm, resmgr_link* link);
void resmgr_update_link(void* rm, resmgr_link* link, const resmgr_link_attrs* attrs);
// The vdev's pause operations as its link keeps them (the vdev is the
// link's context): pause (timeout ms, module, callback, argument), whether
// it is paused, unpause (module, callback, argument).
struct resmgr_link_vdev_ops {
  int (*pause)(void* vdev, uint32_t timeout_ms, uint32_t module, void* cb, void* arg);
  uint32_t (*is_paused)(void* vdev);
  int (*unpause)(void* vdev, uint32_t module, void* cb, void* arg);
};
// Copies the operations into the link.
void resmgr_link_set_vdev_ops(void* rm, resmgr_link* link, const resmgr_link_vdev_ops* ops);
// The operations the link holds (all null before they are set).
const resmgr_link_vdev_ops* resmgr_link_get_vdev_ops(const resmgr_link* link);
// Creates a channel request; null when none can be had.
resmgr_ocs_ch_req* resmgr_ocs_ch_req_create(void* sched, const resmgr_ch_req_record* rec, resmgr_ch_req_cb cb,
                                            void* arg);
// Starts it: the callback may report event 0 before this returns (granted
// at once). 0, or non-zero when the request is unknown.
int resmgr_ocs_ch_req_start(resmgr_ocs_ch_req* req);
void resmgr_ocs_ch_req_stop(resmgr_ocs_ch_req* req);
void resmgr_ocs_ch_req_delete(resmgr_ocs_ch_req* req);
// Whether a channel request is active on the frequency.
int resmgr_ocs_has_active_ch_req(void* sched, uint32_t mhz);

// ---- what the vdev pause reaches -------------------------------------------------------
// The channels sharing a MAC: their count (2 when two) and per channel its
// frequency, second field and quota in percent. The quotas set back must
// lie within 20 to 100 and sum to 100.
struct resmgr_ch_param {
  uint32_t mhz;
  uint32_t second;
  uint32_t quota;
};
enum : uint32_t { RESMGR_CH_PARAM_MAX = 2 };
uint32_t resmgr_get_ch_param(void* rm, uint32_t mac, resmgr_ch_param* out, uint32_t flag);
void resmgr_set_ch_param(void* rm, uint32_t mac, const resmgr_ch_param* entries, uint32_t latency, uint32_t count);
// The off-channel scheduler's shared timing value.
void resmgr_ocs_set_shared_time(uint32_t value);
// A link's current attributes (zero for none): an update starts from them.
void resmgr_get_link_attrs(const resmgr_link* link, resmgr_link_attrs* out);
// Link attribute flag 16: the link is busy; 32: the vdev's home-channel
// calibration may run; 64 (park): the link's channel is home but waits for
// its registration with the PHY (the home-channel calibration is blocked).
enum : uint32_t { RESMGR_LINK_F_BUSY = 16, RESMGR_LINK_F_HOME_CHAN_CAL = 32, RESMGR_LINK_F_PARK = 64 };
// Changes a request's timing (channel and callback stay); a started request
// is scheduled again with the new timing.
void resmgr_ocs_ch_req_update(void* sched, resmgr_ocs_ch_req* req, const resmgr_ch_req_record* rec);
// Clears the request's strict-timing flag.
void resmgr_ocs_ch_req_strict_timing_update(resmgr_ocs_ch_req* req);
// The request's state byte (RESMGR_CH_REQ_ST_*); IDLE for a null request.
uint8_t resmgr_ocs_ch_req_state(const resmgr_ocs_ch_req* req);

// Notifications of the resource manager: (context, notice, MAC).
typedef void (*resmgr_notif_handler)(void* ctx, uint32_t notice, uint32_t mac);
// 0, or non-zero when no place is free.
int resmgr_register_notif_handler(void* rm, resmgr_notif_handler h, void* ctx);
// The concurrency manager's low-frequency request policy (0 to 3) for a band.
uint32_t resmgr_concurrency_mgr_is_low_freq_vdev_chreq_apply(void* rm, uint32_t band);
// Sets (1) or clears (0) a requester bit of the hardware-mode requester mask.
void resmgr_dbsmgr_set_hw_mode_requestor(void* dbsmgr, uint32_t set, uint32_t requester);
// A vdev start on `mhz` of MAC `mac`: whether a calibration or hardware-mode
// change of the resource manager must come first. 24 when it must (the
// resource manager resumes the start), else 0.
int resmgr_ocs_vdev_start_req(void* rm, uint32_t vdev_id, uint32_t mac, uint32_t mhz);
// Removes the vdev's entries from the resource manager's pending list.
void resmgr_ocs_vdev_start_cancel(void* rm, uint32_t vdev_id);

// The chain-limit request of the chainmask manager.
void resmgr_chmgr_chain_limit_request(wlan_dev* dev, uint32_t kind, uint32_t lim0, uint32_t lim2);
// The weight (0 to 10) of the old average in a link's channel-load average.
uint32_t resmgr_link_load_weight(const resmgr_link* link);
