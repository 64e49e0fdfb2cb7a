// The scan scheduler: the single entry of every scan of the device. It
// queues requests by scheduling value, runs one at a time through the scan
// manager, preempts, suspends scanning while a module holds a pause bit,
// refuses blocked requesters and vdevs, ages out requests that waited too
// long, rewrites the scan manager's events and hands them to its handlers
// and the host. Everything runs on "WLAN RT"; the scheduler has no lock.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "resmgr/scan/wlan_scan.h"

struct pool_ctxt;
struct buf_chunk;
struct wlan_vdev;

enum : uint32_t {
  WLAN_SCAN_SCH_POOL = 8,
  WLAN_SCAN_SCH_POOL_OPTIONS = 9,
  WLAN_SCAN_SCH_AGE_MS = 1000,
  WLAN_SCAN_SCH_PRIORITIES = 5,
  WLAN_SCAN_SCH_PRIO_SLOTS = 8,       // one per internal vdev type
  WLAN_SCAN_SCH_CLIENT_SLOTS = 2,
  WLAN_SCAN_SCH_VISIT_BYTES = 147,
  WLAN_SCAN_SCH_VISIT_ENTRIES = 11,
  WLAN_SCAN_SCH_MAX_MODULE = 114,     // pause entry points admit up to this id
  WLAN_SCAN_SCH_CTX_BYTES = 256,
};

// Status codes.
enum : int32_t {
  WLAN_SCAN_OK = 0,
  WLAN_SCAN_E_NO_RESOURCE = 2,
  WLAN_SCAN_E_NOT_FOUND = 10,
  WLAN_SCAN_E_BUSY = 13,
  WLAN_SCAN_E_BAD_REQUEST = 14,
};

// Entry states.
enum : uint32_t {
  WLAN_SCAN_ENTRY_QUEUED = 0,
  WLAN_SCAN_ENTRY_STARTED = 1,
  WLAN_SCAN_ENTRY_PREEMPTED = 2,
  WLAN_SCAN_ENTRY_COMPLETED = 3,
  WLAN_SCAN_ENTRY_SUSPENDED = 4,
};

// What wlan_scan_sch_rem removes (bits 31-24 of the match word).
enum : uint32_t {
  WLAN_SCAN_REM_SCAN_ID = 0,
  WLAN_SCAN_REM_VDEV = 1,
  WLAN_SCAN_REM_VDEV_HOST = 2,
  WLAN_SCAN_REM_ALL = 4,
};
// What wlan_scan_sch_cur_req_match compares.
enum : uint32_t { WLAN_SCAN_MATCH_SCAN_ID = 1, WLAN_SCAN_MATCH_REQUESTER = 2, WLAN_SCAN_MATCH_VDEV = 4,
                  WLAN_SCAN_MATCH_ANY = 8 };
// wlan_scan_sch_update_chan_filter kinds.
enum : uint32_t { WLAN_SCAN_FILTER_REQUESTER = 2, WLAN_SCAN_FILTER_VDEV = 4, WLAN_SCAN_FILTER_ALL = 8 };
// The configuration word: bit 8 exempts OCE vdevs from the forced repeat-probe time.
enum : uint32_t { WLAN_SCAN_SCH_CFG_OCE_NO_REPEAT = 1u << 8 };
// Repeat-probe time forced on OCE vdevs (ms).
enum : uint32_t { WLAN_SCAN_OCE_REPEAT_PROBE_MS = 20 };

// Request-ring kinds.
enum : uint8_t {
  WLAN_SCAN_HIST_COMPLETED = 1,
  WLAN_SCAN_HIST_REMOVED = 2,
  WLAN_SCAN_HIST_TIMEDOUT = 3,
  WLAN_SCAN_HIST_NO_CHANNEL = 4,
  WLAN_SCAN_HIST_NO_IE_ROOM = 5,
};

struct wlan_scan_sch_entry {
  wlan_scan_sch_entry* next;
  wlan_scan_sch_entry** prev;      // the previous entry's next field
  wlan_vdev* vdev;
  uint32_t requester;
  uint32_t requester_id;
  uint32_t priority;               // 0 to 4
  uint32_t sched_value;
  uint32_t scan_id;
  uint32_t state;
  wlan_scan_req req;
  void* mgr_block;                 // attached by the scan manager, freed with the entry
  uint32_t queue_time;             // ms
  uint32_t max_queue_time;         // ms
  uint32_t ie_len;
  uint32_t ie_chunks;              // chunk bitmap in the IE store
  uint8_t preempt_requested;
  uint8_t module_paused;
  uint8_t removing;
  uint8_t started_once;
  uint8_t visit[2][WLAN_SCAN_SCH_VISIT_BYTES];  // one channel-visit record per MAC
  uint32_t hidden_bss;             // a hidden BSS was heard (the scan manager's mark)
};

typedef void (*wlan_scan_event_handler)(wlan_scan_sch_ctxt* sch, wlan_scan_event* ev, void* arg, uint32_t slot);
struct wlan_scan_handler_slot {
  wlan_scan_event_handler fn;
  void* arg;
};

struct wlan_scan_prio_slot {
  uint8_t rows;
  uint32_t (*row)[WLAN_SCAN_SCH_PRIORITIES];
};

// Debug rings.
struct wlan_scan_hist_req {
  uint64_t stamp;
  uint32_t scan_id;
  uint8_t kind;
};
struct wlan_scan_hist_pause {
  uint64_t stamp;
  uint64_t old_mask, new_mask;
  uint8_t kind;                    // 1 pause, 2 resume
};
struct wlan_scan_hist_mgr_rec {
  uint64_t stamp;
  uint64_t time_ms;
  uint32_t value;
  uint8_t ab;                      // (b & 15) | a << 4
  uint8_t v[3];
};
struct wlan_scan_hist_state_rec {
  uint64_t stamp;
  uint32_t scan_id;
  uint8_t bits;
  uint8_t v[2];
  uint8_t nibbles;
  uint8_t scan_state[8];
  uint8_t mac_obj[2][4];
};
// Kinds of the state machine's visit records (byte 3 of `packed`).
enum : uint8_t { WLAN_SCAN_HIST_VISIT_START = 1, WLAN_SCAN_HIST_VISIT_END = 2 };
struct wlan_scan_hist_event_rec {
  uint64_t stamp;
  uint32_t a, b;
  uint16_t c, d;
  uint32_t packed;
  const void* p1;
  const void* p2;
  uint8_t id1, id2;
  const void* p3;
  const void* p4;
  uint16_t mac;
};
template <typename R, uint32_t N>
struct wlan_scan_ring {
  R rec[N];
  uint32_t next;
  R& take() {
    R& r = rec[next];
    next = (next + 1) % N;
    r = R{};
    return r;
  }
};

struct wlan_scan_sch_ctxt {
  void* mgr;                       // the scan manager's context
  wlan_dev* dev;
  wlan_scan_sch_entry* head;
  wlan_scan_sch_entry** tail;      // the last entry's next field, &head when empty
  pool_ctxt* pool;
  wlan_scan_sch_entry* running;
  cmnos_timer age_timer;
  uint32_t age_armed;
  uint32_t age_ms;
  uint32_t host_notify_mask;
  uint16_t handler_slots;
  uint16_t handlers_used;
  wlan_scan_handler_slot* handlers;
  wlan_scan_prio_slot prio[WLAN_SCAN_SCH_PRIO_SLOTS];
  buf_chunk* ie_store;
  uint32_t in_use;
  uint16_t scan_id_counter;
  uint64_t pause_mask;
  uint32_t block_requesters[4];    // combined (OR of both client slots)
  uint32_t block_vdevs;
  uint32_t client_requesters[WLAN_SCAN_SCH_CLIENT_SLOTS][4];
  uint32_t client_vdevs[WLAN_SCAN_SCH_CLIENT_SLOTS];
  uint32_t cfg;
  wlan_scan_ring<wlan_scan_hist_req, 16>* hist_req;
  wlan_scan_ring<wlan_scan_hist_pause, 16>* hist_pause;
  wlan_scan_ring<wlan_scan_hist_mgr_rec, 32>* hist_mgr;
  wlan_scan_ring<wlan_scan_hist_state_rec, 32>* hist_state;
  wlan_scan_ring<wlan_scan_hist_event_rec, 32>* hist_event;
  // The per-channel statistics snapshot of each MAC (13 words), kept for
  // the leave's differences.
  uint32_t chan_stats[2][WLAN_SCAN_CHAN_STATS_WORDS];
  uint32_t chan_stats_valid[2];
};

// Module initialisation: the scheduler, its scan manager, rings, priority
// table, pool, age-out timer and IE store; registers the channel statistics
// handler first. 0, 2 when the context cannot be had, or the scan manager's status.
int wlan_scan_sch_init(void** out, wlan_dev* dev, uint32_t mgr_setting, uint32_t handler_slots, uint32_t cfg);
// The device's scheduler (null before module init).
wlan_scan_sch_ctxt* wlan_scan_get_ctx(wlan_dev* dev);

int wlan_scan_sch_add(wlan_scan_sch_ctxt* sch, wlan_scan_req* req, uint32_t requester, uint32_t requester_id,
                      uint32_t priority, uint32_t* scan_id);
int wlan_scan_sch_rem(wlan_scan_sch_ctxt* sch, uint32_t vdev_id, uint32_t requester, uint32_t match, uint32_t scan_id);
void wlan_scan_sch_process_event(wlan_scan_sch_ctxt* sch, wlan_scan_event* ev);
// Starts the queue's head: 0 or the scan manager's status, 13 a request
// runs, -1 paused, 10 nothing queued.
int wlan_scan_sch_start_next(wlan_scan_sch_ctxt* sch);
int _wlan_scan_sch_register_event_handler(wlan_scan_sch_ctxt* sch, wlan_scan_event_handler fn, void* arg);
int _wlan_scan_sch_unregister_event_handler(wlan_scan_sch_ctxt* sch, wlan_scan_event_handler fn, void* arg);
void wlan_scan_sch_pause_by_module(wlan_scan_sch_ctxt* sch, uint32_t module);
void wlan_scan_sch_resume_by_module(wlan_scan_sch_ctxt* sch, uint32_t module);
void wlan_scan_sch_update_chan_filter(wlan_scan_sch_ctxt* sch, uint32_t slot, uint32_t kind, uint32_t index,
                                      uint32_t set);
uint32_t wlan_scan_sch_get_num_requests(const wlan_scan_sch_ctxt* sch);
uint32_t wlan_scan_sch_get_cur_scan_id(const wlan_scan_sch_ctxt* sch);
int wlan_scan_sch_cur_req_match(const wlan_scan_sch_ctxt* sch, uint32_t kind, uint32_t value);
uint32_t wlan_scan_mgr_get_cfg_word(const wlan_scan_sch_ctxt* sch);
int wlan_scan_mac_addr_cmp(const uint8_t* a, const uint8_t* b);
// The priority table slot of an internal vdev type (tests and the unit-test command).
const wlan_scan_prio_slot* wlan_scan_sch_prio_slot(const wlan_scan_sch_ctxt* sch, uint32_t slot);
// WMI 0x3004: copies `rows` rows (at most the slot's count) over a slot's rows.
void wlan_scan_sch_set_prio_rows(wlan_scan_sch_ctxt* sch, uint32_t slot, const uint32_t* rows, uint32_t count);

// Copies the entry's IE bytes out of the IE store into `dst` (room `cap`):
// their length, or 0 without bytes or room.
uint32_t wlan_scan_sch_copy_ies(wlan_scan_sch_ctxt* sch, const wlan_scan_sch_entry* e, uint8_t* dst, uint32_t cap);

// The debug recorders of the scan state machine and manager.
void wlan_scan_hist_mgr(wlan_scan_sch_ctxt* sch, uint32_t a, uint32_t b, uint32_t value, uint8_t v0, uint8_t v1,
                        uint8_t v2);
void wlan_scan_hist_sm_state(wlan_scan_sch_ctxt* sch, uint32_t conds, uint8_t v0, uint8_t v1, uint32_t lo,
                             uint32_t hi, const uint8_t state[8]);
void wlan_scan_hist_sm_event(wlan_scan_sch_ctxt* sch, const wlan_scan_hist_event_rec& rec);

// ---- the scan unit-test command (module 9) ----
enum : uint32_t { WLAN_SCAN_UT_MODULE = 9 };
// Sub-commands 1 to 7 (argument 0); a count of 0 or another sub-command does nothing.
void wlan_scan_unit_test(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t token);
// The band switches the channel filter reads (all 1 at start).
extern uint8_t g_scan_2g, g_scan_5g, g_scan_5g_active, g_scan_5g_passive;

// ---- the tbd callback table ----
// Six slots through which modules answer the lower MAC's per-frame
// question with a time in microseconds; the smallest answer wins.
enum : uint32_t {
  TBD_SLOTS = 6,
  TBD_MODE_ALL = 1,        // called for every context
  TBD_MODE_KEY = 2,        // called when the context's key matches
};
enum : int8_t { TBD_FILTER_ANY = -1 };
typedef int32_t (*tbd_callback_fn)(void* key, void* ctx);
struct tbd_slot {
  uint8_t in_use;
  uint8_t pad[3];
  uint32_t mode;
  uint32_t client_id;
  tbd_callback_fn cb;
  void* key;
  int8_t filter;
};
// Fills the first free slot and returns 1; a seventh is a fatal assert.
int _tbd_register_tbd_callback(tbd_callback_fn cb, void* key, uint32_t client_id, uint32_t mode, int8_t filter);
// Frees the first in-use slot of (key, client id); none: nothing.
void _tbd_unregister_tbd_callback(void* key, uint32_t client_id);
// Slots still free.
uint32_t tbd_free_slots(void);
// The smallest answer of the matching callbacks for a frame of `peer`
// (the context; its key is the peer's lower-MAC vdev) and a type value
// (255: no particular type); 0 when none was called or the peer has no vdev.
struct wal_peer;
int32_t tbd_dispatch(wal_peer* peer, uint8_t type);
// The module initialisation: clears the table and installs the dispatch as
// the transmit lifetime of each MAC's lower-MAC pdev.
void tbd_init(wlan_dev* dev);
