// Reliable multicast on the transmitting side: the leader among a vdev's
// peers - the peer the vdev hears worst - and the barring of a leader that
// failed until it may stand again.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "os/sm_engine.h"

struct wlan_dev;
struct wlan_peer;
struct wlan_vdev;
struct pool_ctxt;

enum : uint32_t {
  WLAN_RMC_PEER_MAX = 31,
  WLAN_RMC_ENTRY_LEADER = 1u << 0,  // this vdev is the peer's leader (address in the MAC filter)
  WLAN_RMC_ENTRY_BARRED = 1u << 1,  // a failed leader, not eligible
  WLAN_RMC_SWITCH_MARGIN = 3,       // a proposed peer must be heard this much worse than the leader
  WLAN_RMC_RISE_THRESHOLD = 10,
  WLAN_RMC_EARLY_RELEASE = 2,       // aging periods
  WLAN_RMC_LATE_RELEASE = 12,       // aging periods
  WLAN_RMC_AGING_PERIOD_MS = 10000,
};

struct wlan_rmc_peer_entry {
  wlan_peer* peer;                  // none: free
  uint8_t flags;
  uint32_t barred_us;               // time the peer was barred
  uint32_t barred_signal;           // its signal value then
  uint32_t barred_smoothed;         // its smoothed signal value then
};

// The barring thresholds of a vdev.
struct wlan_rmc_aging_cfg {
  uint32_t rise_threshold;          // 10
  uint32_t early_release;           // 2
  uint32_t late_release;            // 12
  uint32_t period_ms;               // 10000
};

/// The signal value the leader choice compares: the peer's last received
/// signal value.
uint32_t wlan_rmc_peer_signal(const wlan_peer* peer);
/// The table entry of `peer`, none when it has none.
wlan_rmc_peer_entry* wlan_rmc_find_entry(wlan_rmc_peer_entry* tbl, uint32_t n, const wlan_peer* peer);
/// Puts `peer` into the first free entry; false when none is free.
bool wlan_rmc_add_entry(wlan_rmc_peer_entry* tbl, uint32_t n, wlan_peer* peer);
/// Chooses the leader. Without a leader: the eligible peer (not barred)
/// with the lowest signal value, the first one on equal values; none when
/// no peer is eligible. With a leader: the proposed peer takes over when it
/// differs, is not barred and the leader's signal value exceeds its own by
/// more than 3. Returns true when *leader was set or changed.
bool wlan_rmc_choose_leader(wlan_rmc_peer_entry* tbl, uint32_t n, wlan_peer** leader, wlan_peer* proposed);
/// Bars the leader's entry after a failure report (time now, its two signal
/// values); false when it has no entry or is barred already.
bool wlan_rmc_bar_entry(wlan_rmc_peer_entry* tbl, uint32_t n, const wlan_peer* leader, uint32_t now_us);
/// One aging pass: releases barred entries barred for late_release periods
/// or more, or for early_release periods or more whose signal value rose
/// by the threshold since. Returns the entries still barred.
uint32_t wlan_rmc_age_entries(wlan_rmc_peer_entry* tbl, uint32_t n, uint32_t now_us, const wlan_rmc_aging_cfg* cfg);

// ---- the module ----------------------------------------------------------------------------

enum : uint32_t {
  WLAN_RMC_VDEV_CTX_POOL = 9,
  WLAN_RMC_DEFAULT_PERIOD_MS = 300,
  WLAN_RMC_MGMT_CLIENT = 11,
  WLAN_RMC_FRAME_MASK = 0x4000,     // action frames
  // Context flags.
  WLAN_RMC_F_ENABLED = 1u << 0,
  WLAN_RMC_F_QUIET = 1u << 2,       // a state-1 event stays in state 1 without exit or entry work
  WLAN_RMC_F_AGING = 1u << 8,       // the aging timer runs
  // Machine states and events.
  WLAN_RMC_ST_NO_LEADER = 0,
  WLAN_RMC_ST_LEADER = 1,
  WLAN_RMC_ST_COUNT = 2,
  WLAN_RMC_EV_ENABLE = 0,
  WLAN_RMC_EV_DISABLE = 1,
  WLAN_RMC_EV_PROPOSED = 4,
  WLAN_RMC_EV_RESEND = 5,
  WLAN_RMC_EV_LEADER_GONE = 9,
  // Leader-inform actions.
  WLAN_RMC_ACTION_SELECT = 2,
  WLAN_RMC_ACTION_CANCEL = 3,
};

struct wlan_rmc_module {
  wlan_dev* dev;
  sm_shared* sm;
  pool_ctxt* pool;
};

// A vdev's reliable-multicast context (one per vdev, from the module's pool).
struct wlan_rmc_vdev_ctx {
  sm_instance sm_inst;
  wlan_rmc_module* module;
  wlan_vdev* vdev;
  uint32_t capacity;                            // table entries in use (31)
  uint32_t flags;                               // WLAN_RMC_F_*
  uint16_t settings[4];                         // [0]: the announce period in ms
  wlan_peer* leader;
  uint8_t leader_addr[6];                       // the target of a cancel
  wlan_rmc_peer_entry table[WLAN_RMC_PEER_MAX];
  wlan_peer* proposed;
  cmnos_timer resend_timer;
  uint8_t saved_byte;                           // the lower MAC's setting that enabling overrides
  wlan_rmc_aging_cfg aging;
  cmnos_timer aging_timer;
};

/// The module's start: the context pool, the shared machine and the handler
/// of thread message 58. Returns the module (kept by the device).
void* wlan_rmc_init(wlan_dev* dev);
/// The host's commands 0x24001 to 0x24003 (service 48).
void wlan_rmc_wmi_register(void);
/// A new context for `vdev` with `capacity` table entries (31): none when
/// the module has no pool or the pool is empty (logged). The vdev keeps it.
wlan_rmc_vdev_ctx* wlan_rmc_vdev_attach(wlan_dev* dev, wlan_vdev* vdev, uint32_t capacity);
/// Switches the lower MAC's reliable multicast on for the vdev, hooks its
/// reports, registers management client 11 and enters the vdev's peers.
void wlan_rmc_vdev_activate(wlan_rmc_vdev_ctx* ctx);
/// At vdev deletion: everything the attach and activate did is undone and
/// the context goes back to the pool.
void wlan_rmc_vdev_detach(wlan_rmc_vdev_ctx* ctx);
/// A frame from `peer` was received (its signal values updated): with the
/// feature enabled the peer is proposed to the leader choice.
void wlan_rmc_peer_event(wlan_rmc_vdev_ctx* ctx, wlan_peer* peer);
/// The lower MAC's report (thread message 58): status 1 is a failure of the
/// current leader, every other status is logged.
void wlan_rmc_wal_event(void* ctx, uint32_t status);
/// Leader selection: 1 when a leader was found or changed, else 0.
uint32_t wlan_rmc_select_leader(wlan_rmc_vdev_ctx* ctx);
/// Sends a select (the current leader) or a cancel (the remembered leader).
void wlan_rmc_send_leader_inform(wlan_rmc_vdev_ctx* ctx, uint32_t action);
/// The aging timer's work (barred leaders released).
void wlan_rmc_leader_aging(void* ctx);
