// The off-channel scheduler's channel allocators as the resource manager
// reads them: per MAC and channel, the air time per period and the latency
// that the scheduler derived from the channel's quota and latency.
#pragma once
#include <stdint.h>

struct wlan_virtual_chan;

enum : uint8_t { RESMGR_OCS_ALLOC_F_PROPOSAL = 0x1, RESMGR_OCS_ALLOC_F_ANY_CHAN = 0x2 };
struct resmgr_ocs_chan_allocator {
  uint8_t flags;
  uint8_t cb_reqs;
  uint32_t latency;       // us
  uint32_t quota_time;    // us of air time per period
  wlan_virtual_chan* vc;
  wlan_virtual_chan* sec_vc;
};

// The allocator of `chan` (and second-MAC channel `sec_chan`, 0 none) in
// scheduler `ocs`, or none.
resmgr_ocs_chan_allocator* resmgr_ocs_find_ch_allocator(void* ocs, uint16_t chan, uint16_t sec_chan);
