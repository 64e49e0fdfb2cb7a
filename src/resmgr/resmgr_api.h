// Channel and resource manager: what the device initialisation calls, and
// what the vdevs reach of it: a vdev's link (its attributes and callbacks)
// and its off-channel-scheduler channel requests, whose callback reports the
// request's events.
#pragma once
#include <stdint.h>

#include "resmgr/resmgr.h"
#include "resmgr/resmgr_ocm.h"
#include "resmgr/resmgr_ocs.h"
#include "resmgr/virtual_channel.h"

struct wlan_dev;

// The chainmask manager of a resource-manager context.
void* resmgr_get_chmgr(void* resmgr);
// Chainmask requestors: class 1 has 8 slots, class 2 has 3. 0, or -1 when the type has no slot.
typedef void (*resmgr_chmgr_cb)(void* ctx, void* request);
int resmgr_chmgr_register_requestor(void* resmgr, uint32_t type, uint32_t cls, resmgr_chmgr_cb cb, void* ctx);
// Recomputes the chain masks from all requestors.
void resmgr_chmgr_recompute_chainmask(void* chmgr, uint32_t* masks, uint32_t flags);

struct resmgr_link;

// What a vdev asks of the off-channel scheduler, as its code fills it in:
// the channel, how long and how urgent, and its timing. Times are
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
// The scheduler's parameter block of a record: a timed start is kept, an
// end time is the request's expiry; an untimed request starts now.
inline ocs_ch_req_params resmgr_ch_req_params_of(const resmgr_ch_req_record& rec, uint32_t now_us) {
  ocs_ch_req_params p{};
  p.priority = (uint8_t)(rec.priority > OCS_MAX_PRIORITY ? (uint32_t)OCS_MAX_PRIORITY : rec.priority);
  p.duration = rec.duration_us;
  p.interval = rec.period_us;
  p.start = (rec.flags & RESMGR_CH_REQ_F_TIMED_START) ? rec.start_us : now_us;
  if (rec.flags & RESMGR_CH_REQ_F_TIMED_START) p.flags |= OCS_PARAM_F_KEEP_START;
  if (rec.flags & RESMGR_CH_REQ_F_END_TIME) {
    p.flags |= OCS_PARAM_F_EXPIRY;
    p.expiry = rec.end_us;
  }
  return p;
}
// Creates a request of the record on its channel (a vdev's own, second
// value 0); null without a resource manager.
inline ocs_ch_req* resmgr_ch_req_create_of(const resmgr_ch_req_record& rec, uint32_t now_us, ocs_ch_req_cb cb,
                                           void* arg) {
  resmgr_ctxt* rm = resmgr_get_ctxt();
  if (!rm || !rm->ocm || !rec.mhz) return nullptr;
  const resmgr_home_chan chan = {(uint16_t)rec.mhz, 0};
  const ocs_ch_req_params p = resmgr_ch_req_params_of(rec, now_us);
  return resmgr_ocs_ch_req_create(rm, &chan, &p, cb, reinterpret_cast<uintptr_t>(arg));
}

// The off-channel scheduler's shared timing value.
void resmgr_ocs_set_shared_time(uint32_t value);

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
