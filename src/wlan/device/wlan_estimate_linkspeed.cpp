// Link-speed estimate.
//
// Each MAC with taking-part vdevs is measured: a baseline (time and cycle
// counter) is taken at start, at every channel change and at every run.
// A run (every 102.4 ms) adds to the home-channel entry of the MAC's
// current channel the time its counter did not count since the baseline,
// then gives every taking-part peer on a home channel that free time (the
// first peer of a channel takes it all) with the run's elapsed time:
//
//   rate = bytes x 8 x (time delta + free) / (time delta x elapsed)  Mbit/s
//
// smoothed by one eighth per run into the peer's row. A MAC going down
// stops its accounting; coming up with vdevs restarts it on a fresh
// baseline, so no counter delta spans a down period.
#include "wlan/device/wlan_estimate_linkspeed.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "whal/whal_reset.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_dev_modules.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wal/core/wal_timer.h"

CMNOS_ASSERT_FILE("wlan_estimate_linkspeed");

namespace {
WLAN_BSS wlan_est_linkspeed_module* g_est_linkspeed;

wal_pdev* mac_pdev(const wlan_dev* d, uint32_t mac) {
  return d && mac < WAL_MAX_MACS && mac < WLAN_EST_LINKSPEED_MACS ? d->wal_devs[mac] : nullptr;
}
uint16_t vdev_mhz(const wlan_vdev* v) { return v && v->chan ? v->chan->mhz : 0; }

void stop_timer_if_idle(wlan_est_linkspeed_module* m) {
  if (!m->macs) cmnos_timer_disarm(&m->timer.timer);
}
// Starts measuring MAC `mac` (the timer with the first MAC) on a new baseline.
void start_mac(wlan_est_linkspeed_module* m, uint32_t mac) {
  const uint32_t now = cmnos_get_time_us();
  if (!m->macs) {
    m->last_run = now;
    wal_timer_start(&m->timer, m->period_us, 1);
  }
  m->macs |= (uint16_t)(1u << mac);
  wlan_est_linkspeed_baseline(&m->mac[mac], mac_pdev(m->dev, mac), now);
}
void stop_mac(wlan_est_linkspeed_module* m, uint32_t mac) {
  m->macs &= (uint16_t)~(1u << mac);
  stop_timer_if_idle(m);
}
// The first home-channel entry of `mhz`, or null.
wlan_est_linkspeed_home_chan* home_chan(wlan_est_linkspeed_mac_rec* r, uint32_t mhz) {
  for (auto& e : r->chan)
    if (mhz && e.mhz == mhz) return &e;
  return nullptr;
}
}  // namespace

void wlan_est_linkspeed_init(wlan_dev* d) {
  bool fail = false;
  auto* m = static_cast<wlan_est_linkspeed_module*>(
      wlan_dev_block(sizeof(wlan_est_linkspeed_module), CMNOS_ARENA_GENERAL, &fail));
  if (fail || !m) {
    WLAN_MSG(MSG_LEGACY_ERROR, "link speed: no room for the module, the estimate stays off");
    return;
  }
  memset(m, 0, sizeof *m);
  m->dev = d;
  wal_timer_init(&m->timer, wlan_est_linkspeed_timer_fn, d);
  m->period_us = WLAN_EST_LINKSPEED_PERIOD_US;
  for (uint32_t mac = 0; mac < d->mac_count && mac < WLAN_EST_LINKSPEED_MACS; ++mac)
    if (wal_pdev* p = mac_pdev(d, mac))
      wal_pdev_register_event_handler(p, wlan_est_linkspeed_wal_pdev_evt_handler, (void*)(uintptr_t)mac,
                                      WLAN_EST_LINKSPEED_PDEV_EVT_MASK);
  g_est_linkspeed = m;
}

wlan_est_linkspeed_module* wlan_est_linkspeed_module_get(void) { return g_est_linkspeed; }

void wlan_est_linkspeed_vdev_update(wlan_vdev* v, uint32_t mac, uint32_t join) {
  wlan_est_linkspeed_module* m = g_est_linkspeed;
  if (!m || !v || mac >= WLAN_EST_LINKSPEED_MACS || v->id >= 16) return;
  WLAN_MSG(MSG_LEGACY_MED, "link speed: vdev %u join %u", v->id, join);
  wlan_est_linkspeed_mac_rec* r = &m->mac[mac];
  const uint16_t bit = (uint16_t)(1u << v->id);
  if ((join != 0) == ((r->vdevs & bit) != 0)) {
    WLAN_MSG(MSG_LEGACY_LOW, "link speed: vdev %u join %u ignored: no change", v->id, join);
    return;
  }
  if (!join) {
    wlan_vdev_unregister_notif_handler(v, wlan_est_linkspeed_vdev_notif_handler, m);
    wlan_est_linkspeed_indicate_home_chan_update(r->chan, vdev_mhz(v), 0);
    r->vdevs &= (uint16_t)~bit;
  } else {
    r->vdevs |= bit;
    wlan_est_linkspeed_indicate_home_chan_update(r->chan, vdev_mhz(v), 1);
    wlan_vdev_register_notif_handler(v, wlan_est_linkspeed_vdev_notif_handler, m);
  }
  if (!r->vdevs) {
    stop_mac(m, mac);
    return;
  }
  start_mac(m, mac);
}

void wlan_est_linkspeed_indicate_home_chan_update(wlan_est_linkspeed_home_chan* e, uint32_t mhz, uint32_t add) {
  WLAN_MSG(MSG_LEGACY_LOW, "link speed: home channel %u add %u", mhz, add);
  if (!mhz) return;
  if (add) {
    wlan_est_linkspeed_home_chan* free_entry = nullptr;
    for (uint32_t i = 0; i < WLAN_EST_LINKSPEED_HOME_CHANS; ++i) {
      if (e[i].mhz == mhz) {
        ++e[i].ref_count;
        return;
      }
      if (!e[i].mhz) free_entry = &e[i];
    }
    if (!free_entry) {
      // A third channel on one MAC: its vdevs are left out of the estimate.
      WLAN_MSG(MSG_LEGACY_ERROR, "link speed: no home-channel entry for %u MHz, not tracked", mhz);
      return;
    }
    *free_entry = {1, 0, (uint16_t)mhz, 0};
    return;
  }
  for (uint32_t i = 0; i < WLAN_EST_LINKSPEED_HOME_CHANS; ++i) {
    if (e[i].mhz != mhz) continue;
    if (e[i].ref_count && --e[i].ref_count == 0) e[i] = {};
    return;
  }
}

void wlan_est_linkspeed_vdev_notif_handler(wlan_vdev* v, wlan_vdev_event* ev, void* ctx) {
  auto* m = static_cast<wlan_est_linkspeed_module*>(ctx);
  if (!m || !ev || ev->code != WLAN_VDEV_EV_MIGRATE_BEGIN) return;
  // The migration's record: the MAC the vdev leaves, then the one it joins.
  const uint32_t from = ev->arg, to = ev->arg2;
  WLAN_MSG(MSG_LEGACY_MED, "link speed: vdev %u moves from MAC %u to %u", v->id, from, to);
  if (from >= WLAN_EST_LINKSPEED_MACS || to >= WLAN_EST_LINKSPEED_MACS) return;
  if (!(m->mac[from].vdevs & (1u << v->id))) return;
  wlan_est_linkspeed_vdev_update(v, from, 0);
  wlan_est_linkspeed_vdev_update(v, to, 1);
}

void wlan_est_linkspeed_wal_pdev_evt_handler(void* pdev, wal_pdev_event* ev, void* arg) {
  if (!ev) cmnos_assert("wlan_estimate_linkspeed", "wlan_est_linkspeed_wal_pdev_evt_handler", __LINE__);
  wlan_est_linkspeed_module* m = g_est_linkspeed;
  const uint32_t mac = (uint32_t)(uintptr_t)arg;
  if (!m || mac >= WLAN_EST_LINKSPEED_MACS) return;
  wlan_est_linkspeed_mac_rec* r = &m->mac[mac];
  const bool measured = (m->macs & (1u << mac)) != 0;
  const uint32_t state = ev->data[1];
  switch (ev->type) {
    case WAL_PDEV_EVT_CHAN_CHANGE: {
      wal_chan_change_event ce;
      memcpy(&ce, ev->data, sizeof ce);
      r->cur_mhz = wal_chan_change_event_mhz(ce.new_chan);
      if (measured) {
        const uint32_t now = cmnos_get_time_us();
        wlan_est_linkspeed_account_chan(r, static_cast<wal_pdev*>(pdev), mac, now);
        wlan_est_linkspeed_baseline(r, static_cast<wal_pdev*>(pdev), now);
      }
      break;
    }
    case WAL_PDEV_EVT_POWER_UP:
      if (state != WAL_POWER_STATE_AWAKE) break;
      WLAN_MSG(MSG_LEGACY_MED, "link speed: MAC %u up", mac);
      if (!measured && r->vdevs) start_mac(m, mac);
      break;
    case WAL_PDEV_EVT_POWER_DOWN:
      WLAN_MSG(MSG_LEGACY_MED, "link speed: MAC %u power state %u", mac, state);
      if ((state == WAL_POWER_STATE_SLEEP || state == WAL_POWER_STATE_NONE) && measured) stop_mac(m, mac);
      break;
    default:
      break;
  }
}

void wlan_est_linkspeed_baseline(wlan_est_linkspeed_mac_rec* r, wal_pdev* pdev, uint32_t now) {
  r->base_time = now;
  uint32_t count = 0;
  wal_pdev_get_mib_cycle_counts(pdev, &count, nullptr, nullptr, nullptr, nullptr);
  r->base_count = count;
}

void wlan_est_linkspeed_account_chan(wlan_est_linkspeed_mac_rec* r, wal_pdev* pdev, uint32_t mac, uint32_t now) {
  wlan_est_linkspeed_home_chan* e = home_chan(r, r->cur_mhz);
  if (!e) return;
  uint32_t count = 0;
  wal_pdev_get_mib_cycle_counts(pdev, &count, nullptr, nullptr, nullptr, nullptr);
  const uint32_t rate = g_whal_reset_shadow[mac & 1].clock_mhz;
  if (!rate) return;
  const uint32_t elapsed = now - r->base_time;
  const uint32_t counted = (count - r->base_count) / rate;
  // The counter can run ahead of the clock over a short run: no negative
  // free time (which would wrap).
  const uint32_t add = counted < elapsed ? elapsed - counted : 0;
  e->free_us += add;
  WLAN_MSG(MSG_LEGACY_LOW, "link speed: channel %u elapsed %u counted %u", r->cur_mhz, elapsed, counted);
  WLAN_MSG(MSG_LEGACY_LOW, "link speed: channel %u free %u", r->cur_mhz, e->free_us);
}

void wlan_est_linkspeed_update_peer(wlan_peer* p, uint32_t free_us, uint32_t elapsed) {
  if (!p || !p->wal) return;
  const uint32_t bytes = wal_peer_get_stats_word0(p->wal), time = wal_peer_get_stats_word1(p->wal);
  const uint32_t bd = bytes - p->ls_last_bytes, td = time - p->ls_last_time;
  p->ls_last_bytes = bytes;
  p->ls_last_time = time;
  uint32_t estimate = 0;
  uint64_t rate = 0;
  if (elapsed && td && bd) {
    const uint64_t bits = uint64_t{bd} * 8, share = uint64_t{td} + free_us, per = uint64_t{td} * elapsed;
    // bits x share can pass 64 bits only for shares far beyond a run: divide first then.
    rate = bits <= UINT64_MAX / share ? bits * share / per : bits / per * share;
    estimate = rate >= UINT32_MAX / 1000 ? UINT32_MAX : (uint32_t)rate * 1000;
  }
  const uint32_t stored = p->ls_estimate_kbps;
  p->ls_estimate_kbps =
      stored ? (uint32_t)((int64_t)stored + (((int64_t)estimate - (int64_t)stored) >> 3)) : estimate;
  WLAN_MSG(MSG_LEGACY_LOW, "link speed: vdev %u smoothed %u estimate %u", p->vdev ? p->vdev->id : 0xffu,
           p->ls_estimate_kbps, estimate);
  WLAN_MSG(MSG_LEGACY_LOW, "link speed: free %u elapsed %u bytes %u", free_us, elapsed, bd);
  WLAN_MSG(MSG_LEGACY_LOW, "link speed: time %u plain %u kbit/s rate %u", td,
           elapsed ? (uint32_t)(uint64_t{bd} * 8 * 1000 / elapsed) : 0u, (uint32_t)rate);
}

void wlan_est_linkspeed_timer_fn(cmnos_timer*, void* arg) {
  wlan_est_linkspeed_module* m = g_est_linkspeed;
  auto* d = static_cast<wlan_dev*>(arg);
  if (!m || !m->macs || !d) return;
  const uint32_t now = cmnos_get_time_us();
  if (!d->mac_count) {
    m->last_run = now;
    return;
  }
  const uint32_t elapsed = now - m->last_run;
  static constexpr uint8_t zero[6] = {};
  for (uint32_t mac = 0; mac < WLAN_EST_LINKSPEED_MACS; ++mac) {
    if (!(m->macs & (1u << mac))) continue;
    wlan_est_linkspeed_mac_rec* r = &m->mac[mac];
    wal_pdev* pdev = mac_pdev(d, mac);
    wlan_est_linkspeed_account_chan(r, pdev, mac, now);
    const uint32_t rows = wlan_peer_table_rows(d);
    for (uint32_t i = 0; i < rows; ++i) {
      wlan_peer* p = wlan_peer_table_row(d, i);
      if (!p || !memcmp(p->mac_addr, zero, 6) || !p->vdev) continue;
      const wlan_vdev* v = p->vdev;
      if (v->mac_id != mac || v->id >= 16 || !(r->vdevs & (1u << v->id))) continue;
      if (p->type == WLAN_PEER_TYPE_HIDDEN || (p->type == WLAN_PEER_TYPE_BSS && v->type == WLAN_VDEV_TYPE_AP))
        continue;
      wlan_est_linkspeed_home_chan* e = home_chan(r, vdev_mhz(v));
      if (!e) continue;
      wlan_est_linkspeed_update_peer(p, e->free_us, elapsed);
      e->free_us = 0;
    }
    wlan_est_linkspeed_baseline(r, pdev, now);
  }
  m->last_run = now;
}
