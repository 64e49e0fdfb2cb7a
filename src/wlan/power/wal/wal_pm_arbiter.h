// WAL power requests and the requester arbiter of each MAC.
//
// Every module that needs a MAC awake votes with wal_pm_request, naming one
// of six fixed requesters of that MAC. The vote is recorded in the MAC's
// arbiter (holders and others lists, holder bitmask), the arbiter is
// resolved (some requester holds the MAC awake, or none), the DTIM type and
// the sleep kind are chosen from the vdevs on the MAC, and the outcome
// becomes an event of the WMAC power state machine (wal_wmac_pm.h) or a
// re-evaluation timer. Requester 4 counts its holds; the others are simple.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"

struct wal_pdev;
struct wal_pm_mac_ctxt;

enum : uint32_t {
  WAL_PM_REQ_RELEASE = 1,
  WAL_PM_REQ_HOLD = 2,
  WAL_PM_ARB_REQ_ID_HW_DTIM_CLIENT = 0,
  WAL_PM_ARB_REQ_ID_SW_DTIM_CLIENT = 1,
  WAL_PM_ARB_REQ_ID_PARTIAL_AWAKE_CLIENT = 2,
  WAL_PM_ARB_REQ_ID_WLAN_PM_ARB = 3,
  WAL_PM_ARB_REQ_ID_WAL_CLIENT = 4,
  WAL_PM_ARB_REQ_ID_WOW_CLIENT = 5,
  WAL_PM_ARB_REQUESTERS = 6,
  WAL_PM_ARB_MACS = 3,
  WAL_PM_ARB_POOL_NODES = 10,
  WAL_PM_ARB_HISTORY = 450,
  WAL_PM_ARB_HISTORY_MS = 200,
  // Requester flags.
  WAL_PM_REQ_FLAG_COUNTING = 1u << 0,
  WAL_PM_REQ_FLAG_HOLDING = 1u << 1,
  // MAC record flags.
  WAL_PM_ARB_FLAG_ATTACHED = 1u << 0,
  WAL_PM_ARB_FLAG_HIST_ARMED = 1u << 2,
  // Resolved states.
  WAL_PM_ARB_STATE_SLEEP = 1,
  WAL_PM_ARB_STATE_AWAKE = 2,
  // The request's diag event {MAC slot, requester, op}.
  WAL_PM_DIAG_EVENT_REQUEST = 2805,
  // Vote registry.
  WAL_PM_VOTE_NODES = 80,
  // The largest beacon interval (µs) of TSF 0 with which hardware DTIM is tried.
  WAL_PM_HW_DTIM_MAX_BI_US = 0x1FE000,
};

struct wal_pm_requester {
  wal_pm_requester* next;
  wal_pdev* pdev;
  uint32_t acquire_cnt;
  uint32_t release_cnt;
  uint32_t flags;  // WAL_PM_REQ_FLAG_*
  uint32_t id;
  uint8_t deferred_cnt;
  const char* name;
};

struct wal_pm_arb_hist_entry {
  uint32_t holders;
  uint32_t zero[4];
  uint32_t time_ms;
};

struct wal_pm_arb_mac {
  wal_pdev* pdev;
  wal_pm_requester* holders;  // newest first
  wal_pm_requester* others;
  wal_pm_requester pool[WAL_PM_ARB_POOL_NODES];
  uint32_t pool_used;
  uint32_t flags;        // WAL_PM_ARB_FLAG_*
  uint32_t holder_mask;  // bit n: requester n holds
  cmnos_timer hist_timer;
  uint32_t hist_idx;
  wal_pm_arb_hist_entry hist[WAL_PM_ARB_HISTORY];
};

struct wal_pm_arbiter_ctxt {
  wal_pm_arb_mac mac[WAL_PM_ARB_MACS];
};
extern wal_pm_arbiter_ctxt* g_wal_pm_arbiter_ctxt;

// The debug vote registry: one list per MAC of (requester, caller) holds.
struct wal_pm_vote_node {
  wal_pm_vote_node* next;
  uint32_t state;  // 1 holding
  uint32_t requester;
  uint8_t hold_cnt;
  const char* caller;
};

// Creates the one arbiter context (arena 3); a second creation asserts.
void wal_pm_arbiter_create_ctxt(void);
// Fills the MAC record of `mac_id` at the MAC attach: owning pdev, empty
// lists, the history timer, then six requesters in the others list
// (requester 4 counting), stored by id in `pm`.
void wal_pm_arbiter_mac_attach(wal_pdev* pdev, uint32_t mac_id, wal_pm_mac_ctxt* pm);

// The power vote of requester `id` (0 to 5) on the MAC of `pdev`: `op` 2
// holds the MAC awake, 1 releases; `caller` and `line` name who asks;
// `apply` 0 marks a vote that may be deferred while the MAC is in
// HW_DTIM_AWAKE. A bad op or id asserts; a pdev whose MAC has no power
// context yet (before the MAC attach) is logged and ignored.
void wal_pm_request(wal_pdev* pdev, uint32_t op, uint32_t id, const char* caller, uint32_t line, uint32_t apply);
// The requester record of `id` of a MAC's power context; an id above 5 asserts.
wal_pm_requester* wal_pm_get_requester_from_id(wal_pm_mac_ctxt* pm, uint32_t id);
// True when `r` does not hold the MAC awake; a requester of another pdev asserts.
bool wal_pm_arbiter_is_requester_sleep(wal_pdev* pdev, const wal_pm_requester* r);
// Requester 4 of every pdev of the SoC: `op` 2 holds, 1 releases.
void wal_soc_fast_wake_request(uint32_t op);
// The history sampling of a MAC record (every 200 ms while armed).
void wal_pm_arbiter_debug_timeout(cmnos_timer* timer, void* arg);
// Arms (op 1, while the record's flag says so) or disarms (0) the history
// timer of MAC record `mac_id`; on the pdev's thread.
void wal_pm_arbiter_history_timer(uint32_t mac_id, uint32_t op);
// Logs every registry node still holding.
void wal_pm_vote_registry_dump(void);
// The upper-MAC arbiter's debug hooks: per MAC the four words of its holder
// bitmap, and the dump of its holders. Null: not registered.
typedef void (*wal_pm_upper_debug_fn)(uint32_t mac_id, uint32_t out[4]);
typedef void (*wal_pm_upper_dump_fn)(void);
void wal_pm_arbiter_register_debug_hooks(wal_pm_upper_debug_fn debug, wal_pm_upper_dump_fn dump_holders);
wal_pm_upper_debug_fn wal_pm_arbiter_upper_debug_hook(void);
wal_pm_upper_dump_fn wal_pm_arbiter_upper_dump_hook(void);
// The registry's list head of a MAC (0 or 1), for the dump and the tests.
wal_pm_vote_node* wal_pm_vote_registry_head(uint32_t mac_id);
