// Reliable multicast: the leader choice and the barring of failed leaders.
//
// The transmitter keeps a table of the vdev's peers and makes the one it
// hears worst the leader, since what that peer receives the others are
// likely to receive too. A later peer takes over only when it is heard more
// than 3 worse than the leader, so two close peers do not swap at every
// frame. A leader that the lower MAC reports as failed is barred; each aging
// period releases it after 12 periods, or after 2 when its signal value
// rose by the threshold since it was barred (it is heard better now).
#include "wlan/offload/wlan_rmc.h"

#include "os/wlan_log.h"
#include "wlan/device/obj/wlan_peer.h"

namespace {

constexpr uint64_t RMC_US_PER_MS = 1000;

inline bool rmc_eligible(const wlan_rmc_peer_entry& e) { return e.peer && !(e.flags & WLAN_RMC_ENTRY_BARRED); }

}  // namespace

uint32_t wlan_rmc_peer_signal(const wlan_peer* peer) { return peer->last_rssi; }

wlan_rmc_peer_entry* wlan_rmc_find_entry(wlan_rmc_peer_entry* tbl, uint32_t n, const wlan_peer* peer) {
  if (!peer) return nullptr;
  for (uint32_t i = 0; i < n; ++i)
    if (tbl[i].peer == peer) return &tbl[i];
  return nullptr;
}

bool wlan_rmc_add_entry(wlan_rmc_peer_entry* tbl, uint32_t n, wlan_peer* peer) {
  for (uint32_t i = 0; i < n; ++i) {
    if (!tbl[i].peer) {
      tbl[i] = {peer, 0, 0, 0, 0};
      return true;
    }
  }
  WLAN_LOG("wlan_rmc: no free peer entry");
  return false;
}

bool wlan_rmc_choose_leader(wlan_rmc_peer_entry* tbl, uint32_t n, wlan_peer** leader, wlan_peer* proposed) {
  if (!*leader) {
    wlan_peer* best = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
      if (!rmc_eligible(tbl[i])) continue;
      if (!best || wlan_rmc_peer_signal(tbl[i].peer) < wlan_rmc_peer_signal(best)) best = tbl[i].peer;
    }
    if (!best) {
      WLAN_LOG("wlan_rmc_select_leader: no eligible peer");
      return false;
    }
    *leader = best;
    return true;
  }
  if (!proposed || proposed == *leader) return false;
  const wlan_rmc_peer_entry* e = wlan_rmc_find_entry(tbl, n, proposed);
  if (e && (e->flags & WLAN_RMC_ENTRY_BARRED)) return false;
  // Compared in 64 bits so that the margin cannot wrap.
  if ((uint64_t)wlan_rmc_peer_signal(*leader) <= (uint64_t)wlan_rmc_peer_signal(proposed) + WLAN_RMC_SWITCH_MARGIN)
    return false;
  *leader = proposed;
  return true;
}

bool wlan_rmc_bar_entry(wlan_rmc_peer_entry* tbl, uint32_t n, const wlan_peer* leader, uint32_t now_us) {
  wlan_rmc_peer_entry* e = wlan_rmc_find_entry(tbl, n, leader);
  if (!e || (e->flags & WLAN_RMC_ENTRY_BARRED)) return false;
  e->flags |= WLAN_RMC_ENTRY_BARRED;
  e->barred_us = now_us;
  e->barred_signal = wlan_rmc_peer_signal(leader);
  e->barred_smoothed = leader->avg_rssi;
  return true;
}

uint32_t wlan_rmc_age_entries(wlan_rmc_peer_entry* tbl, uint32_t n, uint32_t now_us, const wlan_rmc_aging_cfg* cfg) {
  const uint64_t period_us = (uint64_t)cfg->period_ms * RMC_US_PER_MS;
  uint32_t still = 0;
  for (uint32_t i = 0; i < n; ++i) {
    wlan_rmc_peer_entry& e = tbl[i];
    if (!e.peer || !(e.flags & WLAN_RMC_ENTRY_BARRED)) continue;
    const uint64_t elapsed = (uint32_t)(now_us - e.barred_us);  // unsigned: a clock wrap still counts forward
    bool release;
    if (elapsed >= cfg->late_release * period_us) release = true;
    else if (elapsed < cfg->early_release * period_us) release = false;
    else release = (uint64_t)wlan_rmc_peer_signal(e.peer) >= (uint64_t)e.barred_signal + cfg->rise_threshold;
    if (release) {
      e.flags &= (uint8_t)~WLAN_RMC_ENTRY_BARRED;
      WLAN_LOG("wlan_rmc_leader_aging: entry %u released", i);
    } else {
      ++still;
    }
  }
  return still;
}
