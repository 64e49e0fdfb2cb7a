// Dynamic clock and voltage votes of the MACs (wal_wdcvs.h).
#include "wlan/power/wal/wal_wdcvs.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wlan/power/wal/wal_css.h"
#include "wlan/power/wal/wal_spm.h"
#include "wlan/power/wal/wal_wmac_pm.h"
#include "wlan/power/wal/whal_css_recipe.h"

WLAN_BSS wal_wdcvs_merged g_wal_wdcvs_merged;

namespace {

WLAN_BSS uint32_t g_mac_ids[2];
WLAN_BSS uint8_t g_mac_used[2];
WLAN_BSS cmnos_rmutex_t g_vote_lock;
WLAN_BSS uint32_t g_vote_lock_ready;

// Levels by row input (0-2) and column input (0-8).
constexpr uint8_t kLevelTable[3][9] = {
    {13, 13, 13, 13, 13, 13, 13, 13, 13},
    {13, 2, 4, 5, 6, 7, 8, 9, 10},
    {13, 2, 4, 5, 6, 7, 8, 9, 10},
};
// The eight-word vote of each level (level 0 is never selected).
constexpr uint32_t kLevelVotes[WAL_WDCVS_LEVELS][WAL_WDCVS_VOTE_WORDS] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {250, 2250, 738, 5160, 50, 200, 800, 2800},
    {45, 2250, 158, 1700, 50, 200, 50, 700},
    {30, 2250, 158, 1700, 50, 200, 100, 700},
    {125, 2250, 158, 1700, 50, 200, 100, 700},
    {125, 2250, 158, 1700, 50, 200, 100, 700},
    {125, 2250, 158, 1700, 50, 200, 100, 700},
    {125, 2250, 158, 1700, 50, 200, 100, 700},
    {150, 2250, 158, 1700, 50, 200, 100, 700},
    {150, 2250, 158, 1700, 50, 200, 100, 700},
    {200, 2250, 158, 1700, 50, 200, 100, 700},
    {75, 2250, 58, 1700, 50, 200, 100, 700},
    {200, 2250, 158, 1700, 50, 200, 100, 700},
};
constexpr uint32_t kPinnedVote[WAL_WDCVS_VOTE_WORDS] = {250, 2250, 738, 5160, 100, 1200, 800, 2800};

wal_wdcvs_ctx* ctx_of(wal_pdev* pdev) { return pdev ? static_cast<wal_wdcvs_ctx*>(pdev->dcvs) : nullptr; }
bool timer_level(uint32_t level) { return level >= 5 && level <= 10; }

// The DCVS timer belongs to the pdev's thread; the attach ("WLAN RT") and the
// parameter paths hand their arms and disarms to it.
void timer_stop(wal_wdcvs_ctx* c) {
  wal_pm_pdev_timer_control(c->pdev, &c->timer, WAL_PM_TIMER_DISARM, 0);
  c->timer_armed = 0;
}
void timer_arm(wal_wdcvs_ctx* c, uint64_t us) {
  wal_pm_pdev_timer_control(c->pdev, &c->timer, WAL_PM_TIMER_ARM, (uint32_t)(us / 1000));
  c->timer_armed = 1;
}
// Timer mode's start: the sampling period, unless the MAC sleeps.
void timer_start(wal_wdcvs_ctx* c) {
  if (c->paused) {
    WLAN_MSG(MSG_LEGACY_MED, "wal_wdcvs: mac %u paused, timer not started", c->mac_id);
    return;
  }
  if (c->flags & WAL_WDCVS_F_PINNED) WLAN_MSG(MSG_LEGACY_MED, "wal_wdcvs: mac %u timer started while pinned", c->mac_id);
  timer_arm(c, (uint64_t)c->period_ms * 1000u);
}

// The merge of both MACs' votes and its hand-over to the power-mode manager.
void apply_vote(wal_wdcvs_ctx* c, const uint32_t vote[WAL_WDCVS_VOTE_WORDS]) {
  const uint32_t slot = wal_wdcvs_mac_slot(c->mac_id);
  if (slot > 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_wdcvs: mac %u has no slot, vote not applied", c->mac_id);
    return;
  }
  memcpy(c->cur_vote, vote, sizeof(c->cur_vote));
  wal_wdcvs_vote_rec& h = c->vote_hist[c->vote_hist_next];
  h.time = 0;
  memcpy(h.vote, vote, sizeof(h.vote));
  c->vote_hist_next = (c->vote_hist_next + 1) % c->history_depth;
  const bool pinned = (c->flags & WAL_WDCVS_F_PINNED) != 0;
  _wal_spm_steady_state_notify(c->mac_id, (c->flags & WAL_WDCVS_F_TDM) ? (uint32_t)WAL_WDCVS_LEVEL_TDM : c->level);

  wal_wdcvs_merged& m = g_wal_wdcvs_merged;
  cmnos_rmutex_lock(&g_vote_lock);
  wal_wdcvs_mac_vote& e = m.mac[slot];
  memcpy(e.words, vote, sizeof(e.words));
  e.w01 = vote[0] * vote[1];
  e.level = pinned ? (uint32_t)WAL_WDCVS_NO_CHANGE : c->level;
  e.valid = 1;
  uint32_t w[WAL_WDCVS_VOTE_WORDS] = {};
  bool uncapped = false;
  for (const wal_wdcvs_mac_vote& v : m.mac) {
    if (!v.valid) continue;
    if (v.level == 1 || v.level == WAL_WDCVS_NO_CHANGE) uncapped = true;
    for (uint32_t i = 0; i < WAL_WDCVS_VOTE_WORDS; ++i) {
      const bool sum = i == 0 || i == 2 || i == 4 || i == 6;
      w[i] = sum ? w[i] + v.words[i] : (v.words[i] > w[i] ? v.words[i] : w[i]);
    }
  }
  if (w[0] < 150) w[0] = 150;
  if (!uncapped && w[0] > 200) w[0] = 200;
  uint32_t changed = 0;
  if (w[0] != m.words[0]) changed |= WAL_WDCVS_CHG_W0;
  if (w[1] != m.words[1]) changed |= WAL_WDCVS_CHG_W1;
  if (w[2] != m.words[2] || w[3] != m.words[3]) changed |= WAL_WDCVS_CHG_W23;
  if (w[4] != m.words[4] || w[5] != m.words[5]) changed |= WAL_WDCVS_CHG_W45;
  if (w[6] != m.words[6] || w[7] != m.words[7]) changed |= WAL_WDCVS_CHG_W67;
  if (changed) {
    memcpy(m.words, w, sizeof(m.words));
    m.w01 = w[0] * w[1];
    m.changed = changed;
    ++m.sends;
  }
  cmnos_rmutex_unlock(&g_vote_lock);
  if (changed) wal_spm_apply_vote(w, w[0] * w[1], changed);
}

// What follows a level change once the level is stored.
void level_follow(wal_wdcvs_ctx* c) {
  if (c->flags & WAL_WDCVS_F_PINNED) return;
  if (c->flags & WAL_WDCVS_F_TIMER) {
    timer_stop(c);
    if (timer_level(c->level)) {
      timer_start(c);
      return;
    }
  }
  if (c->level < WAL_WDCVS_LEVELS) apply_vote(c, kLevelVotes[c->level]);
}

void level_change(wal_wdcvs_ctx* c, bool column) {
  const uint32_t level = kLevelTable[c->row][c->column];
  if (level == WAL_WDCVS_NO_CHANGE || level == c->level) return;
  c->level = level;
  if (column) _wal_spm_steady_state_notify(c->mac_id, level);
  level_follow(c);
}

// Five activity counters sampled into the ring.
void sample(wal_wdcvs_ctx* c) {
  uint32_t now[WAL_WDCVS_ACTIVITY_COUNTERS] = {};
  for (uint32_t i = 0; i < WAL_WDCVS_ACTIVITY_COUNTERS; ++i) now[i] = whal_css_activity_counter_read(c->mac_id, i);
  wal_wdcvs_activity_rec& r = c->activity[c->activity_next];
  bool restart = false;
  for (uint32_t i = 0; i < WAL_WDCVS_ACTIVITY_COUNTERS; ++i) {
    r.delta[i] = now[i] >= c->last_counters[i] ? now[i] - c->last_counters[i] : 0;
    c->last_counters[i] = now[i];
    if (now[i] > WAL_WDCVS_COUNTER_LIMIT) restart = true;
  }
  r.time = cmnos_get_time_ms();
  c->activity_next = (c->activity_next + 1) % WAL_WDCVS_ACTIVITY_HISTORY;
  if (restart) {
    whal_css_activity_monitor_pulse();
    memset(c->last_counters, 0, sizeof(c->last_counters));
  }
}

void timer_fn(cmnos_timer*, void* arg) {
  auto* c = static_cast<wal_wdcvs_ctx*>(arg);
  c->timer_armed = 0;
  sample(c);
  timer_arm(c, WAL_WDCVS_SAMPLE_US);
}

}  // namespace

uint32_t wal_wdcvs_mac_slot(uint32_t mac_id) {
  for (uint32_t i = 0; i < 2; ++i)
    if (g_mac_used[i] && g_mac_ids[i] == mac_id) return i;
  return WAL_WDCVS_NO_SLOT;
}

wal_wdcvs_ctx* wal_wdcvs_pdev_attach(wal_pdev* pdev, uint32_t mac_id) {
  if (!g_vote_lock_ready) {
    cmnos_rmutex_init(&g_vote_lock);
    g_vote_lock_ready = 1;
  }
  if (wal_wdcvs_mac_slot(mac_id) == WAL_WDCVS_NO_SLOT) {
    for (uint32_t i = 0; i < 2; ++i)
      if (!g_mac_used[i]) {
        g_mac_used[i] = 1;
        g_mac_ids[i] = mac_id;
        break;
      }
  }
  const uint32_t slot = wal_wdcvs_mac_slot(mac_id);
  if (slot <= 1) memset(&g_wal_wdcvs_merged.mac[slot], 0, sizeof(g_wal_wdcvs_merged.mac[slot]));
  auto* c = static_cast<wal_wdcvs_ctx*>(A_ALLOCRAM(sizeof(wal_wdcvs_ctx)));
  c->pdev = pdev;
  c->mac_id = mac_id;
  c->period_ms = 50;
  c->history_depth = WAL_WDCVS_VOTE_HISTORY;
  for (wal_wdcvs_client& cl : c->clients) cl.id = WAL_WDCVS_CLIENT_FREE;
  cmnos_timer_setfn(&c->timer, timer_fn, c);
  pdev->dcvs = c;
  // The attach runs before the power management's init; the timer's arm
  // below already goes to the pdev's thread by the power thread message.
  wlan_thread_msg_handler_register_var_len_buf(WAL_PM_MSG_POWER_THREAD, wal_pm_power_thread_msg_handler);
  wal_wdcvs_sampling_restart(pdev, 0);
  return c;
}

void wal_wdcvs_set_column(wal_pdev* pdev, uint32_t column) {
  wal_wdcvs_ctx* c = ctx_of(pdev);
  if (!c || column > 8) return;
  c->column = column;
  level_change(c, true);
}
void wal_wdcvs_set_row(wal_pdev* pdev, uint32_t row) {
  wal_wdcvs_ctx* c = ctx_of(pdev);
  if (!c || row > 2) return;
  c->row = row;
  level_change(c, false);
}

void wal_wdcvs_client_acquire(wal_pdev* pdev, uint32_t client) {
  wal_wdcvs_ctx* c = ctx_of(pdev);
  if (!c) return;
  if (!(c->flags & WAL_WDCVS_F_PINNED)) {
    c->flags |= WAL_WDCVS_F_PINNED;
    timer_stop(c);
    apply_vote(c, kPinnedVote);
  }
  wal_wdcvs_client* slot = nullptr;
  for (wal_wdcvs_client& cl : c->clients)
    if (cl.id == client) slot = &cl;
  if (!slot)
    for (wal_wdcvs_client& cl : c->clients)
      if (cl.id == WAL_WDCVS_CLIENT_FREE) {
        slot = &cl;
        slot->id = client;
        slot->count = 0;
        break;
      }
  if (!slot) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_wdcvs: mac %u client %u: no free slot", c->mac_id, client);
    return;
  }
  ++slot->count;
  ++c->total_clients;
}

void wal_wdcvs_client_release(wal_pdev* pdev, uint32_t client) {
  wal_wdcvs_ctx* c = ctx_of(pdev);
  if (!c) return;
  wal_wdcvs_client* slot = nullptr;
  for (wal_wdcvs_client& cl : c->clients)
    if (cl.id == client && cl.count) slot = &cl;
  if (!slot || !c->total_clients) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_wdcvs: mac %u release of unknown client %u", c->mac_id, client);
    return;
  }
  if (--slot->count == 0) slot->id = WAL_WDCVS_CLIENT_FREE;
  if (--c->total_clients) return;
  c->flags &= (uint8_t)~WAL_WDCVS_F_PINNED;
  if ((c->flags & WAL_WDCVS_F_TIMER) && timer_level(c->level))
    timer_start(c);
  else if (c->flags & WAL_WDCVS_F_TDM)
    apply_vote(c, kLevelVotes[WAL_WDCVS_LEVEL_TDM]);
  else
    apply_vote(c, kLevelVotes[c->level]);
}

void _wal_wdcvs_tdm_notification(wal_pdev* pdev, uint32_t on) {
  wal_wdcvs_ctx* c = ctx_of(pdev);
  if (!c) return;
  WLAN_MSG(MSG_LEGACY_MED, "_wal_wdcvs_tdm_notification mac:%d: state %x", c->mac_id, on);
  if (on)
    c->flags |= WAL_WDCVS_F_TDM;
  else
    c->flags &= (uint8_t)~WAL_WDCVS_F_TDM;
  if (c->flags & WAL_WDCVS_F_PINNED) return;
  if (on)
    apply_vote(c, kLevelVotes[WAL_WDCVS_LEVEL_TDM]);
  else
    level_follow(c);
}

void wal_wdcvs_sw_dtim_notify(wal_pdev* pdev, uint32_t dozing) {
  wal_wdcvs_ctx* c = ctx_of(pdev);
  if (!c || (c->flags & WAL_WDCVS_F_PINNED)) return;
  if (dozing)
    apply_vote(c, kLevelVotes[WAL_WDCVS_LEVEL_SW_DTIM]);
  else
    level_follow(c);
}

void wal_wdcvs_timer_enable(wal_pdev* pdev) {
  wal_wdcvs_ctx* c = ctx_of(pdev);
  if (!c) return;
  c->flags |= WAL_WDCVS_F_TIMER;
  if (timer_level(c->level)) timer_start(c);
}
void wal_wdcvs_timer_disable(wal_pdev* pdev) {
  wal_wdcvs_ctx* c = ctx_of(pdev);
  if (!c) return;
  c->flags &= (uint8_t)~WAL_WDCVS_F_TIMER;
  timer_stop(c);
  if (c->level < WAL_WDCVS_LEVELS) apply_vote(c, kLevelVotes[c->level]);
}

void wal_wdcvs_pause(wal_pdev* pdev, uint32_t awake) {
  wal_wdcvs_ctx* c = ctx_of(pdev);
  if (!c) return;
  if (c->flags & WAL_WDCVS_F_TIMER) {
    if (awake) {
      c->paused = 0;
      if (!(c->flags & WAL_WDCVS_F_PINNED) && timer_level(c->level)) timer_start(c);
    } else {
      c->paused = 1;
      timer_stop(c);
    }
    return;
  }
  if (awake) {
    c->paused = 0;
    wal_wdcvs_sampling_restart(pdev, 1);
  } else {
    c->paused = 1;
    timer_stop(c);
  }
}

void wal_wdcvs_sampling_restart(wal_pdev* pdev, uint32_t keep) {
  wal_wdcvs_ctx* c = ctx_of(pdev);
  if (!c) return;
  if (!keep) {
    memset(c->activity, 0, sizeof(c->activity));
    c->activity_next = 0;
  }
  for (uint32_t i = 0; i < WAL_WDCVS_ACTIVITY_COUNTERS; ++i) c->last_counters[i] = whal_css_activity_counter_read(c->mac_id, i);
  timer_arm(c, WAL_WDCVS_SAMPLE_US);
}

void wal_wdcvs_css_up_reset(void) {
  whal_css_activity_monitor_pulse();
  wal_soc* soc = g_wal_soc;
  if (!soc) return;
  for (wal_pdev* pdev : soc->pdev)
    if (wal_wdcvs_ctx* c = pdev ? ctx_of(pdev) : nullptr) memset(c->last_counters, 0, sizeof(c->last_counters));
}
