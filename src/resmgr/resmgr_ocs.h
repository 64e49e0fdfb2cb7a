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

// What the off-channel manager does with a MAC's scheduler.
enum : uint32_t { RESMGR_OCS_PM_REQUESTER = 7 };  // the scheduler's id in the power-management arbiter
struct wal_pdev;
struct resmgr_ocm_ctxt;
struct channel_mgr_ctxt;
// Makes the scheduler of MAC `mac_id` (`mac`): its switch request, its
// timers, the channel-manager block it books switches with and its
// power-management requester (id 7).
void* resmgr_ocs_init(resmgr_ocm_ctxt* ocm, uint32_t mac_id, wal_pdev* mac, channel_mgr_ctxt* chan_mgr,
                      void* pm_requester);
// Queues a run of the scheduler.
void resmgr_ocs_reschedule(void* ocs);
// Moves every allocator, or only the any-channel ones and those below
// 3000 MHz, from one MAC's scheduler to the other's.
void resmgr_ocs_transition_all_chan_allocs(void* from, void* to);
void resmgr_ocs_transition_band_specific_chan_allocs(void* from, void* to);
// Recomputes the scheduler's power vote.
void resmgr_ocs_update_power_vote(void* ocs);
