// The off-channel manager's per-MAC dynamic scheduler.
//
// While a MAC serves exactly two home channels, the dynamic scheduler
// measures how busy each one is during the MAC's time on it and, every
// 2048 ms, moves the air-time quota toward the busier one (by 8 points up
// to 70/30, back by 4 when both are busy, 50/50 when neither is). The host
// (WMI 0x21001) and firmware modules (by their pause id) switch it off and
// on; it runs only while nobody has it off.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"

struct wal_pdev;
struct wlan_dev;
struct resmgr_ctxt;
struct resmgr_chan_rec;

enum : uint8_t {
  RESMGR_DYN_SCH_F_ENABLED = 1u << 0,
  RESMGR_DYN_SCH_F_HOST = 1u << 1,
  RESMGR_DYN_SCH_F_RUNNING = 1u << 2,
  RESMGR_DYN_SCH_F_MEASURING = 1u << 3,
};
enum : uint32_t {
  RESMGR_DYN_SCH_PERIOD_MS = 2048,
  RESMGR_DYN_SCH_BY_HOST = 0,
  RESMGR_DYN_SCH_BY_MODULE = 1,
  RESMGR_DYN_SCH_MODULE_MAX = 114,   // highest module pause id
  RESMGR_DYN_SCH_HOST_MODULE = 115,  // what the host's command passes
};
struct resmgr_dyn_sch_chan {
  uint8_t quota;
  uint8_t last_util;
  uint16_t chan;
  uint16_t chan2;
  uint32_t used;
  uint32_t avail;
  uint32_t on_chan;
};
struct resmgr_dyn_sch_ctxt {
  uint8_t flags;            // RESMGR_DYN_SCH_F_*
  uint16_t period;          // ms
  uint32_t snapshot[4];     // counters A, B, C and the time at the start of the channel time
  cmnos_timer timer;
  resmgr_ctxt* resmgr;
  wlan_dev* dev;
  resmgr_dyn_sch_chan chan[2];
  uint32_t module_mask;     // one bit per module (by its pause id) that has it off
  wal_pdev* mac;
};

struct pool_ctxt;
struct channel_mgr_ctxt;
// The pools' records: 112 bytes of 32-bit words, pointers at their own width.
enum : uint32_t {
  RESMGR_OCM_REC_BYTES = 112 / 4 * sizeof(void*),
  RESMGR_OCM_EXTRA_ALLOCS = 6,      // allocators: max_vdevs + 6
  RESMGR_OCM_REQS_PER_VDEV = 3,     // requests: 3 x max_vdevs + 10
  RESMGR_OCM_EXTRA_REQS = 10,
};
// Hardware-mode transition directions.
enum : uint32_t { RESMGR_OCM_TO_TWO_MACS = 0, RESMGR_OCM_TO_ONE_MAC = 1 };
enum : uint32_t {
  RESMGR_TRACE_OCM_PREPARE = 0x83838005,
  RESMGR_TRACE_OCM_TRANSITION = 0x83838006,
  RESMGR_TRACE_OCM_COMPLETE = 0x83838007,
};
struct resmgr_ocm_ctxt {
  uint8_t req_counter;       // its low byte is the id of the request taken last
  uint8_t quiesce_mask;      // bit per MAC id: schedulers still to quiesce for a mode change
  void* ocs[2];              // per MAC index, the off-channel scheduler
  pool_ctxt* alloc_pool;     // channel allocators
  pool_ctxt* req_pool;       // channel requests
  resmgr_dyn_sch_ctxt* dyn_sch[2];
  resmgr_ctxt* resmgr;
  uint32_t active_macs;      // MACs in use in the current hardware mode
  uint32_t hw_mode_change;   // 1 while a hardware-mode change is in progress
  channel_mgr_ctxt* chan_mgr[2];  // per MAC index, the channel-manager block
  void* ocs_pm_requester[2];      // per MAC index, the scheduler's requester (7)
};

// Makes the pools and, per MAC, the scheduler, the channel-manager block,
// the scheduler's power requester and the dynamic scheduler; null without room.
resmgr_ocm_ctxt* resmgr_ocm_init(wlan_dev* dev, uint32_t max_vdevs, resmgr_ctxt* resmgr);
// The scheduler of the MAC that serves `chan` (fatal when none).
void* resmgr_ocm_get_ocs_ctxt(resmgr_ocm_ctxt* ocm, uint32_t chan);
// A request record from the pool (the counter moves; its low byte is the
// caller's id for it), and its return; the same for allocator records.
// Null when the pool is empty (the callers' assert).
void* resmgr_ocm_ch_req_alloc(resmgr_ocm_ctxt* ocm);
void resmgr_ocm_ch_req_free(resmgr_ocm_ctxt* ocm, void* req);
void* resmgr_ocm_chan_allocator_alloc(resmgr_ocm_ctxt* ocm);
void resmgr_ocm_chan_allocator_free(resmgr_ocm_ctxt* ocm, void* alloc);
// A hardware-mode change: the schedulers quiesce (each reports with
// resmgr_ocm_ocs_quiesced; the last report raises DBSMGR_SM's event 2),
// the allocators and virtual channels move, the schedulers resume.
void resmgr_ocm_hw_mode_change_prepare(resmgr_ctxt* resmgr);
void resmgr_ocm_ocs_quiesced(resmgr_ocm_ctxt* ocm, uint32_t mac_id);
void resmgr_ocm_hw_mode_transition(resmgr_ctxt* resmgr, uint32_t direction);
void resmgr_ocm_hw_mode_change_complete(resmgr_ctxt* resmgr);
// Switches the dynamic scheduler of `mac` on or off: by the host
// (by_module 0) or by a module's pause id (by_module 1).
void resmgr_dyn_sch_en_dis(resmgr_ctxt* resmgr, wal_pdev* mac, uint32_t by_module, uint32_t enable, uint32_t module);
// The MAC arrived on / leaves a channel (the channel manager's reports).
void resmgr_dyn_sch_handle_chan_time_start(resmgr_dyn_sch_ctxt* dyn, const resmgr_chan_rec* rec);
void resmgr_dyn_sch_handle_chan_time_compl(resmgr_dyn_sch_ctxt* dyn, const resmgr_chan_rec* rec);
// Restarts the dynamic scheduler (the number of home channels changed).
void start_dyn_sch_if_needed(resmgr_dyn_sch_ctxt* dyn);
// One 2048 ms step: utilisations to new quotas.
void resmgr_dyn_sch_timer_handler(cmnos_timer* timer, void* dyn);
// Marks the scheduler serving `chan` for a quota recomputation.
void resmgr_ocm_mark_quota_changed(resmgr_ocm_ctxt* ocm, uint32_t chan);
