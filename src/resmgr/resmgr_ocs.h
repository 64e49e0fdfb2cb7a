// The off-channel scheduler: one per MAC. Users ask for air time with a
// channel request (a channel, a start, a duration, an optional interval and
// a priority); the scheduler groups the requests by channel into channel
// allocators, decides at every run which channel the MAC serves next and
// for how long (the CAT window), hands the requests their timeslots in it,
// books the channel switches and tells each owner through its callback when
// its slot begins and ends.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "resmgr/virtual_channel.h"

struct wal_pdev;
struct resmgr_ctxt;
struct resmgr_ocm_ctxt;
struct channel_mgr_ctxt;
struct ocs_ch_req;
struct resmgr_ocs_ctxt;
struct resmgr_ocs_chan_allocator;

// ---- channel requests ------------------------------------------------------------------

// Parameter flags.
enum : uint8_t {
  OCS_PARAM_F_FULL_DURATION = 1u << 0,
  OCS_PARAM_F_STRICT = 1u << 1,
  OCS_PARAM_F_KEEP_START = 1u << 2,
  OCS_PARAM_F_EXPIRY = 1u << 3,
  OCS_PARAM_F_SEC_CHAN = 1u << 4,
};
// The parameter block given to create and update (28 bytes, little-endian).
struct ocs_ch_req_params {
  uint8_t flags;           // OCS_PARAM_F_*
  uint8_t miss_tolerance;
  uint8_t priority;        // 0..6, 6 highest
  uint8_t burst_count;     // with an interval: periods per burst (0 none)
  uint16_t tag;            // any-channel tag: non-zero exactly for channel 0xffff
  uint16_t sec_chan;       // second-MAC channel (with OCS_PARAM_F_SEC_CHAN)
  uint32_t start;          // us of cmnos_get_time_us
  uint32_t duration;       // us
  uint32_t interval;       // us, 0 one-shot
  uint32_t expiry;         // us (with OCS_PARAM_F_EXPIRY)
  uint32_t burst_anchor;   // us: start of a burst's first period
};
static_assert(sizeof(ocs_ch_req_params) == 28, "parameter block is 28 bytes");

enum : uint16_t { OCS_ANY_CHAN = 0xffff };
enum : uint8_t { OCS_MAX_PRIORITY = 6, OCS_PRIORITIES = 7 };

// Callback events.
enum : uint32_t {
  OCS_EV_ON_CHAN = 0,     // the slot has begun
  OCS_EV_SLOT_END = 1,    // the slot has ended (or a strict start passed unserved)
  OCS_EV_STOPPED = 2,     // the slot ended for a stopped request
  OCS_EV_FINISHED = 4,    // the expiry passed: no further period
};
typedef void (*ocs_ch_req_cb)(ocs_ch_req* req, uint32_t event, uintptr_t cb_arg);

// Request states.
enum : uint8_t {
  OCS_REQ_FREE = 0,
  OCS_REQ_CREATED = 1,
  OCS_REQ_QUEUED = 2,
  OCS_REQ_SCHEDULED = 3,
  OCS_REQ_ON_CHAN = 4,
  OCS_REQ_STOPPED = 5,
  OCS_REQ_DONE = 6,
};
// Request flags.
enum : uint16_t {
  OCS_REQ_F_STRICT = 1u << 0,
  OCS_REQ_F_END_REPORTED = 1u << 1,
  OCS_REQ_F_FULL_DURATION = 1u << 2,
  OCS_REQ_F_UPDATE_PENDING = 1u << 3,
  OCS_REQ_F_KEEP_START = 1u << 4,
  OCS_REQ_F_BURST_FIRST = 1u << 5,
  OCS_REQ_F_BURST_PREV_DONE = 1u << 6,
  OCS_REQ_F_EXPIRY = 1u << 7,
};
enum : uint8_t { OCS_REQ_SF_DELETE_PENDING = 1u << 0 };
enum : uint32_t { OCS_BURST_EXTRA_US = 5000 };

// A request's timeslot in a CAT window.
struct ocs_cat_node {
  uint32_t start;
  uint32_t end;
  ocs_ch_req* req;
  ocs_cat_node* next;
  ocs_cat_node** pprev;    // null: in no window
};

struct ocs_ch_req {
  uint8_t state_flags;     // OCS_REQ_SF_*
  uint8_t miss_tolerance;
  uint8_t missed;
  uint8_t id;
  uint8_t priority;
  uint8_t state;           // OCS_REQ_*
  uint8_t burst_count;
  uint16_t chan;           // MHz, 0xffff any channel
  uint16_t chan2;
  uint16_t flags;          // OCS_REQ_F_*
  uint16_t tag;
  uint16_t sec_chan;
  uint32_t start;
  uint32_t end;
  uint32_t duration;
  uint32_t interval;
  uint32_t expiry;
  uint32_t burst_anchor;
  resmgr_ocs_chan_allocator* allocator;
  uintptr_t cb_arg;
  ocs_ch_req_cb cb;
  ocs_cat_node node;
  ocs_ch_req* prio_next;
  ocs_ch_req** prio_prev;  // null: in no priority list
  ocs_ch_req_params params;
  resmgr_ocs_ctxt* ocs;    // the scheduler that holds it
};

// ---- channel allocators and CAT windows ------------------------------------------------

struct ocs_cat_window {
  ocs_cat_node* head;
  uint8_t valid;
  uint8_t priority;
  uint8_t strict;
  uint32_t start;
  uint32_t end;
  uint32_t created;        // when the allocator was made
  resmgr_ocs_chan_allocator* alloc;
};

enum : uint8_t { RESMGR_OCS_ALLOC_F_PROPOSAL = 0x1, RESMGR_OCS_ALLOC_F_ANY_CHAN = 0x2 };
struct resmgr_ocs_prio_list {
  ocs_ch_req* head;
  ocs_ch_req** tail;
};
struct resmgr_ocs_chan_allocator {
  uint8_t flags;           // RESMGR_OCS_ALLOC_F_*
  uint8_t cb_reqs;
  uint8_t in_use;          // taken from the pool
  uint32_t latency;        // us
  uint32_t quota_time;     // us of air time per period
  wlan_virtual_chan* vc;
  wlan_virtual_chan* sec_vc;
  resmgr_ocs_prio_list prio_list[OCS_PRIORITIES];
  resmgr_ocs_chan_allocator* next;
  resmgr_ocs_chan_allocator** prev;
  ocs_cat_window window;
  uint32_t prop_start, prop_end;  // the window proposal of the last run
  uint8_t prop_priority, prop_strict;
};

// ---- the scheduler ---------------------------------------------------------------------

enum : uint16_t {
  RESMGR_OCS_F_RESCHED = 1u << 0,
  RESMGR_OCS_F_PURGE = 1u << 1,
  RESMGR_OCS_F_RUN_QUEUED = 1u << 2,
  RESMGR_OCS_F_QUOTA_CHANGED = 1u << 3,
  RESMGR_OCS_F_SWITCH_PENDING = 1u << 6,
  RESMGR_OCS_F_REFRESH_CUR = 1u << 7,
  RESMGR_OCS_F_IDLE = 1u << 8,
  RESMGR_OCS_F_QUIESCED = 1u << 9,
  RESMGR_OCS_F_SWITCHING = 1u << 10,
};
enum : uint32_t {
  RESMGR_OCS_PERIOD_US = 102400,
  RESMGR_OCS_IDLE_TIMER_US = 0x7ffc0000,
  RESMGR_OCS_MIN_SLOT_US = 10240,
  RESMGR_OCS_JOIN_GAP_US = 4096,
  RESMGR_OCS_PRIO2_GAP_US = 14336,
  RESMGR_OCS_LONG_PROT_US = 4000,
  RESMGR_OCS_SWITCH_TIME_US = 2000,   // a MAC's channel-switch time
  RESMGR_OCS_WAKE_LATENCY_US = 1000,  // a MAC's wake-up latency
  RESMGR_OCS_PM_REQUESTER = 7,       // the scheduler's id in the power-management arbiter
  RESMGR_OCS_REQS = 48,               // requests in the pool (the switch requests included)
  RESMGR_OCS_ALLOCS = 12,             // channel allocators in the pool
};
// The scheduler's power vote.
enum : uint8_t { RESMGR_OCS_VOTE_NONE = 0, RESMGR_OCS_VOTE_AWAKE = 1, RESMGR_OCS_VOTE_SLEEP = 2 };

struct resmgr_ocs_ctxt {
  uint16_t target[3];      // channel, second value, second-MAC channel being switched to
  uint16_t current[3];
  uint16_t previous[3];
  uint16_t flags;          // RESMGR_OCS_F_*
  uint8_t cb_reqs;
  uint8_t allocs;
  uint8_t mac_id;
  uint8_t pm_vote;         // RESMGR_OCS_VOTE_*
  resmgr_ctxt* resmgr;
  resmgr_ocm_ctxt* ocm;
  resmgr_ocs_chan_allocator* alloc_head;
  resmgr_ocs_chan_allocator** alloc_tail;
  resmgr_ocs_chan_allocator* cur_alloc;
  resmgr_ocs_chan_allocator* next_alloc;
  cmnos_timer tsf_timer;
  cmnos_timer run_timer;
  uint32_t now;
  uint32_t next_event;
  uint32_t tsf_armed_us;   // how far ahead the TSF timer was last armed
  uint32_t wake_target;    // software wake-up target (0 none)
  uint32_t period;
  ocs_ch_req* switch_req;
  channel_mgr_ctxt* chan_mgr;
  void* pm_requester;
  wal_pdev* mac;
  uint32_t switch_time;    // us
  uint32_t wake_latency;   // us
  uint8_t in_run;
  uint8_t switch_done;     // a completion that came while the run was under way
  uint8_t owner_arrived;   // a request with a callback was started since the last run
  int32_t switch_status;
  uint32_t runs;
};

// Makes the scheduler of MAC `mac_id` (`mac`): its switch request, its
// timers, the channel-manager block it books switches with and its
// power-management requester (id 7).
void* resmgr_ocs_init(resmgr_ocm_ctxt* ocm, uint32_t mac_id, wal_pdev* mac, channel_mgr_ctxt* chan_mgr,
                      void* pm_requester);
// Queues a run of the scheduler.
void resmgr_ocs_reschedule(void* ocs);
// The schedule run itself (what the run timer and the TSF timer call).
void resmgr_ocs_schedule(resmgr_ocs_ctxt* ocs);
// Moves every allocator, or only the any-channel ones and those below
// 3000 MHz, from one MAC's scheduler to the other's.
void resmgr_ocs_transition_all_chan_allocs(void* from, void* to);
void resmgr_ocs_transition_band_specific_chan_allocs(void* from, void* to);
// Recomputes the scheduler's power vote.
void resmgr_ocs_update_power_vote(void* ocs);

// The allocator of `chan` (and second-MAC channel `sec_chan`, 0 none) in
// scheduler `ocs`, or none.
resmgr_ocs_chan_allocator* resmgr_ocs_find_ch_allocator(void* ocs, uint16_t chan, uint16_t sec_chan);
// Recomputes the home channels' quota times and latencies.
void resmgr_ocs_recal_quota_and_latency(resmgr_ocs_ctxt* ocs);
// 1 and the current channel and second value when the MAC serves a real
// channel's allocator; 0 otherwise.
uint32_t resmgr_ocs_get_cur_chan(resmgr_ocs_ctxt* ocs, resmgr_home_chan* out);

// The channel-request operations; each picks the scheduler of the MAC that
// serves the request's channel. Misuse is fatal.
ocs_ch_req* resmgr_ocs_ch_req_create(resmgr_ctxt* resmgr, const resmgr_home_chan* chan,
                                     const ocs_ch_req_params* params, ocs_ch_req_cb cb, uintptr_t cb_arg);
void resmgr_ocs_ch_req_start(resmgr_ctxt* resmgr, ocs_ch_req* req);
void resmgr_ocs_ch_req_stop(resmgr_ctxt* resmgr, ocs_ch_req* req);
void resmgr_ocs_ch_req_update(resmgr_ctxt* resmgr, ocs_ch_req* req, const ocs_ch_req_params* params);
void resmgr_ocs_ch_req_delete(resmgr_ctxt* resmgr, ocs_ch_req* req);
void resmgr_ocs_ch_req_strict_timing_update(ocs_ch_req* req);
void resmgr_ocs_ch_req_get_info(const ocs_ch_req* req, ocs_ch_req_params* out, resmgr_home_chan* chan);
// 1 when the scheduler of `chan`'s MAC holds an any-channel allocator.
uint32_t resmgr_ocs_has_active_ch_req(resmgr_ctxt* resmgr, const resmgr_home_chan* chan);

// The channel manager's completion of a booked switch (0 success).
void resmgr_ocs_switch_complete(void* ocs, uint32_t mac_id, int32_t status);

// Trace codes.
enum : uint32_t {
  RESMGR_TRACE_OCS_RESTART = 0x8383800a,
  RESMGR_TRACE_OCS_ON_CHAN = 0x83838008,
  RESMGR_TRACE_OCS_WAKE = 0x83838009,
  RESMGR_TRACE_OCS_SLOT_END = 0x8383800b,
  RESMGR_TRACE_OCS_WINNER = 0x8383800c,
  RESMGR_TRACE_OCS_PURGE = 0x8383800d,
  RESMGR_TRACE_OCS_RUN = 0x8383800e,
  RESMGR_TRACE_OCS_CREATE = 0x8383800f,
  RESMGR_TRACE_OCS_DELETE = 0x83838010,
  RESMGR_TRACE_OCS_QUOTA = 0x83838011,
  RESMGR_TRACE_OCS_START = 0x83838012,
  RESMGR_TRACE_OCS_STOP = 0x83838013,
  RESMGR_TRACE_OCS_UPDATE = 0x83838014,
};
