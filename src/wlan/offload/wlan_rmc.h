// Reliable multicast on the transmitting side: the leader among a vdev's
// peers - the peer the vdev hears worst - and the barring of a leader that
// failed until it may stand again.
#pragma once
#include <stdint.h>

struct wlan_peer;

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
