// Vdev MAC migration: on a device with two MACs a vdev runs on one of them;
// when it must start on a channel the other MAC serves, when a vdev on MAC 1
// goes down, or when the hardware mode changes, the vdevs concerned move.
//
//   hold both MACs awake -> pause and flush on the old MAC ->
//   per vdev: history 1, notification 18 (old, new), arbiter requesters
//   move, MAC id -> per lower-MAC vdev: remember beacon timing, stop, detach,
//   attach to the new pdev, start (and up) again with the TSF carried over ->
//   up counts, beacon requesters, station state, WMM queues ->
//   periodic timers -> barrier, migration event, TID queues ->
//   per vdev: notification 19 (old, new), history 2 -> release the MACs
//
// Beacon-miss detection is suspended between notifications 18 and 19 (the
// vdev's migration handler, wlan_bmiss.cpp). Runs on "WLAN RT".
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_vdev_migrate.h"
#include "wal/datapath/tx/tx_send.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/power/power_api.h"
#include "wlan/power/wal/wal_pm_req.h"
#include "wlan/device/wlan_vdev_misc_api.h"
#include "wlan/device/wlan_vdev_keepalive_api.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wal/core/wal_concurrency.h"
#include "wal/core/wal_swba.h"
#include "wal/core/wal_timer.h"
#include "wal/core/zn_wal_phy_dev.h"
#include "wal/core/zn_wal_vdev.h"
#include "whal/whal_beacon.h"

CMNOS_ASSERT_FILE("wlan_vdev_migrate");

namespace {
constexpr uint32_t HIST_MIGRATE_BEGIN = 1, HIST_MIGRATE_END = 2;
constexpr uint32_t ALL_BCN_REQUESTER = 2;
// Steps of the lower-MAC move in the new MAC's history ring.
enum : uint32_t {
  STEP_TIMING_SAVED = 4, STEP_STOPPED = 14, STEP_DETACHED = 15, STEP_STAID_FREED = 16, STEP_ATTACHED = 17,
  STEP_STAID_ALLOC = 18, STEP_NOTIFIED = 19, STEP_STARTED = 20, STEP_UP = 21, STEP_TSF = 22, STEP_LOW_POWER = 23,
};

void fatal(uint32_t line) { cmnos_assert("wlan_vdev_migrate", "wlan_vdevs_migrate", line); }

// Every MAC held awake (hold 1) or released (0) for the move.
void pm_request_all_macs(wlan_dev* d, uint32_t hold) {
  for (uint32_t m = 0; m < d->mac_count && m < WAL_MAX_MACS; ++m)
    if (d->pdev[m] && d->pdev[m]->wal) wal_pm_request(d->pdev[m]->wal, hold ? WAL_PM_REQ_HOLD : WAL_PM_REQ_RELEASE, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "wlan_vdevs_migrate", __LINE__, 1);
}

void notify(wlan_vdev* v, uint32_t code, uint32_t from, uint32_t to) {
  wlan_vdev_event ev = {code, from, to};
  wlan_vdev_deliver_notif(v, &ev);
}

void step(wal_pdev* to, uint32_t code, wal_vdev* wv, wal_pdev* from, const wlan_vdev* v) {
  wal_migrate_step(to, code, wv, from, v->state_flags, v->flags2);
}

// Step 4 for one lower-MAC vdev.
void move_wal_vdev(wlan_vdev* v, wal_pdev* from, wal_pdev* to) {
  wal_vdev* wv = v->wal;
  const bool timing = wal_vdev_keeps_bcn_timing(wv) != 0;
  const bool staid = (v->flags4 & WLAN_VDEV_F4_STAID) != 0;
  const bool up = (v->state_flags & WLAN_VDEV_ST_UP) != 0;
  uint32_t rssi = 0;
  uint64_t tsf = 0, count = 0;
  if (timing) {
    rssi = wal_pdev_get_avg_beacon_rssi(wv);
    tsf = wal_vdev_get_tsf64(wv);
    count = wal_pdev_get_global_count_2(from);
    WLAN_PRINTF(MSG_LEGACY_HIGH, "migrate vdev %u: beacon RSSI %u TSF %llx count %llu", v->id, rssi,
                (unsigned long long)tsf, (unsigned long long)count);
    step(to, STEP_TIMING_SAVED, wv, from, v);
    wal_vdev_stop(wv);
    wal_vdev_down(wv);
    if (v->type == WLAN_VDEV_TYPE_AP || v->type == WLAN_VDEV_TYPE_IBSS) wal_vdev_stop_beacon_hw_if_last(wv);
    step(to, STEP_STOPPED, wv, from, v);
  }
  zn_wal_vdev_to_pdev_detach(wv);
  step(to, STEP_DETACHED, wv, from, v);
  if (staid) {
    wal_vdev_staid_free(from, wv);
    step(to, STEP_STAID_FREED, wv, from, v);
  }
  if (to->vdev_by_id[wv->vdev_id] || zn_wal_vdev_to_pdev_attach(wv, to) != 0) {
    fatal(__LINE__);
    return;
  }
  step(to, STEP_ATTACHED, wv, from, v);
  if (staid) {
    wal_vdev_staid_alloc(to, wv);
    step(to, STEP_STAID_ALLOC, wv, from, v);
  }
  wal_vdev_attach_notify(wv);
  step(to, STEP_NOTIFIED, wv, from, v);
  if (!timing) return;
  const uint8_t* bssid = v->chan ? v->chan->bssid : v->mac_addr;
  wal_vdev_start(wv, bssid, v->chan ? v->chan->aid : 0);
  step(to, STEP_STARTED, wv, from, v);
  if (up) {
    wal_vdev_up(wv);
    step(to, STEP_UP, wv, from, v);
  }
  // The new slot's beacon RSSI threshold from the remembered average (the
  // MAC has beacon RSSI registers for slots 0 and 1 only).
  if (wv->hw_slot <= 1) whalSetBRssi(to->mac_ctx, wv->hw_slot, rssi);
  const uint64_t now = wal_pdev_get_global_count_2(to);
  wal_vdev_set_tsf64(wv, tsf + (now - count));
  WLAN_PRINTF(MSG_LEGACY_HIGH, "migrate vdev %u: TSF %llx -> %llx after %llu us", v->id, (unsigned long long)tsf,
              (unsigned long long)wal_vdev_get_tsf64(wv), (unsigned long long)(now - count));
  step(to, STEP_TSF, wv, from, v);
  wal_pdev_set_low_power_flags(to);
  step(to, STEP_LOW_POWER, wv, from, v);
}

bool mac_keeps_periodic_timer(const wlan_dev* d, uint32_t mac) {
  for (uint32_t i = 0; i < d->vdev_count; ++i) {
    const wlan_vdev* v = d->vdevs[i];
    if (wlan_vdev_is_free(v) || v->mac_id != mac || !(v->state_flags & WLAN_VDEV_ST_UP)) continue;
    if (v->type == WLAN_VDEV_TYPE_IBSS || v->type == WLAN_VDEV_TYPE_AP || v->type == WLAN_VDEV_TYPE_NDI) return true;
  }
  return false;
}
}  // namespace

void wlan_vdevs_migrate(wlan_dev* d, uint32_t mask, uint32_t to) {
  if (!mask || !d) {
    fatal(__LINE__);
    return;
  }
  uint32_t from = 0xff;
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    if (!((mask >> i) & 1)) continue;
    const uint32_t m = d->vdevs[i]->mac_id;
    if (from != 0xff && m != from) {
      fatal(__LINE__);
      return;
    }
    from = m;
  }
  if (from == 0xff || from == to || from > 1 || to > 1 || !d->pdev[from] || !d->pdev[to] || !d->wal_devs[from] ||
      !d->wal_devs[to]) {
    fatal(__LINE__);
    return;
  }
  wlan_pdev* pf = d->pdev[from];
  wlan_pdev* pt = d->pdev[to];
  wal_pdev* wf = d->wal_devs[from];
  wal_pdev* wt = d->wal_devs[to];
  auto each = [&](auto f) {
    for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i)
      if ((mask >> i) & 1) f(d->vdevs[i]);
  };
  // The moved lower-MAC vdevs hold their migration word while the move runs.
  pm_request_all_macs(d, 1);
  each([&](wlan_vdev* v) {
    if (v->wal) v->wal->migration_hold = 1;
  });
  wal_vdev_pre_migrate(mask, wf, wt);
  uint32_t state = 0;
  wal_pdev_get_migration_state(wf, &state);
  WLAN_MSG(MSG_LEGACY_HIGH, "migrate vdevs %x: lower MAC state %u", mask, state);
  // Record and log each vdev.
  each([&](wlan_vdev* v) {
    wlan_vdev_history_record(d, HIST_MIGRATE_BEGIN, v, (uint8_t)from);
    WLAN_MSG(MSG_LEGACY_HIGH, "migrate vdev %u: type %u subtype %u", v->id, v->type, v->subtype);
    WLAN_MSG(MSG_LEGACY_HIGH, "migrate vdev %u: up %u, MAC %u", v->id, (v->state_flags & WLAN_VDEV_ST_UP) ? 1 : 0,
             from);
    notify(v, WLAN_VDEV_EV_MIGRATE_BEGIN, from, to);
    wlan_pm_arbiter_move_instance(pf->pm_arbiter, pt->pm_arbiter, v->pm_req);
    if (v->sta_pm_req) wlan_pm_arbiter_move_instance(pf->pm_arbiter, pt->pm_arbiter, v->sta_pm_req);
    if (wlan_ps_sta_instance* ps = wlan_ps_sta_get_instance(v); ps && ps->pm_req)
      wlan_pm_arbiter_move_instance(pf->pm_arbiter, pt->pm_arbiter, ps->pm_req);
    WLAN_MSG(MSG_LEGACY_HIGH, "migrate vdev %u: arbiter requesters to MAC %u", v->id, to);
    v->mac_id = (uint8_t)to;
  });
  // Move each lower-MAC vdev and the up and started counts to the new MAC.
  each([&](wlan_vdev* v) {
    if (v->wal) move_wal_vdev(v, wf, wt);
    if (v->state_flags & WLAN_VDEV_ST_UP) {
      if (pf->up_vdevs) --pf->up_vdevs;
      ++pt->up_vdevs;
    }
    if (!(v->state_flags & WLAN_VDEV_ST_STARTED)) return;
    if (v->type == WLAN_VDEV_TYPE_AP) {
      wal_set_allbcn_filter(wf, 0, ALL_BCN_REQUESTER);
      wal_set_allbcn_filter(wt, 1, ALL_BCN_REQUESTER);
      wlan_vdev_mac_reevaluate(from);
      wlan_vdev_mac_reevaluate(to);
    } else if (v->type == WLAN_VDEV_TYPE_STA) {
      wal_pdev_sta_migrated(wf);
      wal_pdev_sta_migrated(wt);
      wlan_vdev_mac_reevaluate(from);
      wlan_vdev_mac_reevaluate(to);
      if ((v->flags2 & WLAN_VDEV_F2_HOST_WMM) && v->wal)
        for (uint32_t ac = 0; ac < 4; ++ac) {
          const wal_wmm_ac_params p = {v->wmm_ac[ac][0], v->wmm_ac[ac][1], v->wmm_ac[ac][2], v->wmm_ac[ac][3],
                                       v->wmm_ac[ac][4], v->wmm_ac[ac][5]};
          wal_tx_send_update_wmm_params(v->wal, ac, &p);
        }
    }
  });
  // The MACs' periodic timers and the multichannel vote.
  for (uint32_t m = 0; m < d->mac_count && m < WAL_MAX_MACS; ++m)
    wlan_vdev_mac_periodic_timer(d, m, mac_keeps_periodic_timer(d, m) ? 1 : 0);
  wlan_vdev_update_multichan_vote2(d, from, to);
  // Meet the lower MAC at the barrier and deliver the migrated event.
  wal_vdev_migration_barrier_wait();
  wal_vdev_migration_barrier_wait();
  wal_vdevs_deliver_migration_event(WLAN_THREAD_RT, mask, WAL_VDEV_EV_MIGRATED, wf, wt);
  WLAN_MSG(MSG_LEGACY_HIGH, "migrate vdevs %x: MAC %u -> %u", mask, from, to);
  wal_vdev_migrate_tids(wt, mask, WAL_MIGRATE_TIDS_RESTART);
  WLAN_MSG(MSG_LEGACY_HIGH, "migrate vdevs %x: TID queues moved", mask);
  // Tell each vdev's listeners the migration ended.
  each([&](wlan_vdev* v) {
    notify(v, WLAN_VDEV_EV_MIGRATE_END, from, to);
    wlan_vdev_history_record(d, HIST_MIGRATE_END, v, (uint8_t)to);
  });
  // Release the migration holds.
  each([&](wlan_vdev* v) {
    if (v->wal) v->wal->migration_hold = 0;
  });
  pm_request_all_macs(d, 0);
}
