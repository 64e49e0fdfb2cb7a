// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

struct resmgr_ocm_ctxt;
struct channel_mgr_ctxt;
struct wal_pdev;

#include "resmgr/resmgr_api.h"

// How the interim scheduler answers a started request: event 0 at once
// (INTERIM_RESMGR_GRANT), event 4 at once (INTERIM_RESMGR_REJECT), or not
// yet (INTERIM_RESMGR_HOLD; interim_resmgr_end ends it later).
enum : uint32_t { INTERIM_RESMGR_GRANT = 0, INTERIM_RESMGR_REJECT = 4, INTERIM_RESMGR_HOLD = 0xff };
extern uint32_t interim_resmgr_answer;
// Requests that exist now.
extern uint32_t interim_resmgr_live_reqs;
// The last request started, and its record.
extern resmgr_ocs_ch_req* interim_resmgr_last_req;
extern resmgr_ch_req_record interim_resmgr_last_rec;
// Reports `event` of a live request to its callback (the scheduler ended or
// rejected it).
void interim_resmgr_end(resmgr_ocs_ch_req* req, uint32_t event);

// What the vdev pause reaches (interim.cpp): the shared timing value.
struct interim_resmgr_ch_state {
  uint32_t shared_time;
};
extern interim_resmgr_ch_state interim_resmgr_ch;
// The event a granted request ends with after its stretch (its duration,
// or its end time when sooner), in virtual time; 0 (default): it does not end.
extern uint32_t interim_resmgr_end_event;
// Whether the request still has its strict-timing flag.
int interim_resmgr_strict(const resmgr_ocs_ch_req* req);
// Every create, start and update, with the record and the local time.
enum : uint32_t {
  INTERIM_RESMGR_OP_CREATE = 1, INTERIM_RESMGR_OP_START = 2, INTERIM_RESMGR_OP_UPDATE = 3,
  INTERIM_RESMGR_LOG_ENTRIES = 64,
};
struct interim_resmgr_log_entry {
  resmgr_ocs_ch_req* req;
  uint32_t op;
  uint32_t time_us;
  resmgr_ch_req_record rec;
};
struct interim_resmgr_req_log {
  uint32_t count;   // entries written; the ring holds the last 64
  interim_resmgr_log_entry entries[INTERIM_RESMGR_LOG_ENTRIES];
};
extern interim_resmgr_req_log interim_resmgr_log;
// The channel-load weight of a link (resmgr_link_load_weight).
// What the interim answers for every link (0: the last sample is the average).
extern uint32_t interim_resmgr_load_weight;
