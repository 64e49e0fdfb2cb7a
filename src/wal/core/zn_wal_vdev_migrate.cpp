// Moving vdevs between the two MACs: the lower MAC's preparation and its
// synchronisation with the receive thread, the management TIDs of the
// moving vdevs, and two pieces of the pdev glue the vdev start and down
// use (the BSS slot's BSSID and association id, the MAC mode).
//
// The upper MAC's move (on "WLAN RT") meets "WLAN BE" at one two-party
// barrier, three times:
//
//   RT: pre-migrate: source marked, management queues flushed, TIDs
//       stopped (phase 1), both MACs' traffic stopped, TIDs checked paused,
//       message 40 to BE ............................ barrier 1
//   BE: receive ring and completions drained, 0x400000 raised .. barrier 1
//   RT: vdevs detached, attached and started on the target . barrier 2
//   BE: ............................................. barrier 2, 0x800000
//   RT: ........................................................ barrier 3
//   BE: ........................................................ barrier 3
//   RT: 0x800000 raised, TIDs restarted (phase 2): the migration ends
//
// A move from "WLAN BE" itself, or before the threads run, has nobody to
// meet: the handler runs at once and nobody waits at the barrier.
//
// Every step is recorded in the SoC's event history.
#include "wal/core/zn_wal_vdev_migrate.h"

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wal/core/zn_wal_soc_dev_mode.h"
#include "wal/datapath/rx/wal_rx_msdu.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "whal/whal_reset.h"
#include "wal/datapath/tx/zn_wal_tx_flush.h"

CMNOS_ASSERT_FILE("zn_wal_vdev_migrate");

namespace {
enum : uint32_t {
  LOG_MODULE = 18,
  LOG_ID_TRACE = 48,
  MASK_VDEVS = 32,
  RX_SUSPENDED = 1,
  RX_ALREADY_IDLE = 2,
  RESET_CAUSE_SOURCE = 24,
  RESET_CAUSE_TARGET = 10,
  TID_MGMT_A = 19,
  BSS_MGMT_TIDS = 1u << 18 | 1u << 19,
  SELF_MGMT_TIDS = 1u << 19 | 1u << 21 | 1u << 22,
  TID_MGMT_B = 18,
  BSS_SLOTS = 4,
  RESET_REASON_AID = 0,
  TID_PHASE1_REASON = 1,
  TID_PHASE2_REASON = 0,
  BARRIER_POINTS_AFTER_SYNC = 2,
};

// The barrier points the migrating thread still owes the receive thread,
// and whether the receive side of the running synchronisation waits.
struct migrate_sync_state {
  uint32_t owed_waits;
  uint32_t rx_waits;
};
WLAN_BSS migrate_sync_state g_sync;
constexpr uint32_t kMgmtTids[2] = {TID_MGMT_A, TID_MGMT_B};  // in this order

wal_pdev* pdev_arg(const wal_pdev* p) {
  return p == reinterpret_cast<const wal_pdev*>(static_cast<uintptr_t>(-1)) ? nullptr : const_cast<wal_pdev*>(p);
}

// The vdev of id `id` in the pdev's table, or null.
wal_vdev* vdev_in(const wal_pdev* p, uint32_t id) {
  return p && p->vdev_by_id && id < p->max_vdevs ? p->vdev_by_id[id] : nullptr;
}

// A step record: 255, 255 (the source's MAC mode when there is a source),
// none, both pdevs, the caller, the mask.
void step(uint32_t code, const wal_pdev* source, const wal_pdev* target, uint32_t caller, uint32_t mask) {
  wal_soc_hist_record(code, WAL_SOC_HIST_BYTE, source ? source->mac_mode : (uint32_t)WAL_SOC_HIST_BYTE, WAL_SOC_HIST_NONE,
                      source, target, caller, mask, WAL_SOC_HIST_NONE);
}

// Stops reception and transmission of a migrating MAC; resets it unless
// both stopped cleanly. Non-zero when it was reset.
uint32_t stop_mac(wal_pdev* p, uint32_t reset_cause) {
  const uint32_t suspended = rx_suspend(p, WAL_VDEV_MIGRATE_DP_REASON, 0);
  const uint32_t aborted = tx_send_abort_tx(p, WAL_VDEV_MIGRATE_DP_REASON);
  uint32_t reset = 0;
  if (!aborted || (suspended != RX_SUSPENDED && suspended != RX_ALREADY_IDLE)) {
    whalReset(p->mac_ctx, &p->cur_chan, 0, 2, reset_cause);
    reset = 1;
  }
  tx_send_resume_tx(p, 1, WAL_VDEV_MIGRATE_DP_REASON);
  WLAN_PRINTF(MSG_LEGACY_HIGH, "wal_vdev_pre_migrate: pdev %u suspend %u abort %u reset %u", p->pdev_id, suspended,
           aborted, reset);
  return reset;
}
}  // namespace

// ---- pre-migration -----------------------------------------------------------------------

void wal_vdev_pre_migrate(uint32_t bitmap, wal_pdev* source, wal_pdev* target) {
  A_ASSERT(source && target);
  const uint32_t caller = wal_soc_hist_caller(__builtin_return_address(0));
  // Start preparing when the source is idle.
  cmnos_rmutex_lock(&source->migration_lock);
  const uint32_t state = source->migration_state;
  if (state == WAL_MIGRATION_IDLE) source->migration_state = WAL_MIGRATION_PREPARING;
  cmnos_rmutex_unlock(&source->migration_lock);
  if (state != WAL_MIGRATION_IDLE) cmnos_assert(cmnos_assert_file_, "wal_vdev_pre_migrate", __LINE__);
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_vdev_pre_migrate: vdevs 0x%x pdev %u -> %u", bitmap, source->pdev_id,
           target->pdev_id);
  // Record each migrating vdev.
  for (uint32_t id = 0; id < MASK_VDEVS; ++id) {
    if (!(bitmap >> id & 1)) continue;
    const wal_vdev* v = vdev_in(source, id);
    wal_soc_hist_record(WAL_MIGRATE_HIST_BEGIN, v ? v->migration_hold : WAL_SOC_HIST_NONE, source->migration_state,
                        id, source, target, caller, bitmap, WAL_SOC_HIST_NONE);
  }
  // Flush management queues and stop the TIDs.
  wal_pdev_flush_vdev_mgmt_queues(source);
  wal_vdev_migrate_tids(source, bitmap, WAL_MIGRATE_TIDS_STOP);
  // Stop both MACs.
  uint32_t reset[2] = {};
  wal_pdev* macs[2] = {source, target};
  for (uint32_t i = 0; i < 2; ++i)
    if (macs[i]->mac_active) reset[i] = stop_mac(macs[i], i == 0 ? RESET_CAUSE_SOURCE : RESET_CAUSE_TARGET);
  // Check that every up vdev's peers are paused.
  for (uint32_t id = 0; id < MASK_VDEVS; ++id) {
    if (!(bitmap >> id & 1)) continue;
    const wal_vdev* v = vdev_in(source, id);
    if (v && (v->flags & WAL_VDEV_F_UP) && !tx_sched_peers_all_paused(v->peer_head))
      cmnos_assert(cmnos_assert_file_, "wal_vdev_is_tid_paused", __LINE__);
  }
  // Hand the vdevs over.
  wal_vdev_migration_sync(bitmap, source, target);
  source->migration_state = WAL_MIGRATION_HANDED_OVER;
  wal_soc_hist_record(WAL_MIGRATE_HIST_HANDED_OVER, reset[0], reset[1], WAL_SOC_HIST_NONE, source, target, caller,
                      bitmap, WAL_SOC_HIST_NONE);
}

uint32_t wal_pdev_get_migration_state(wal_pdev* pdev, uint32_t* state) {
  wal_pdev* p = pdev_arg(pdev);
  if (!p || !state) return WAL_STATUS_BAD_ARG;
  *state = p->migration_state;
  return WAL_STATUS_OK;
}

void wal_pdev_flush_vdev_mgmt_tids(void* arg, wal_vdev* v) {
  wal_pdev* pdev = static_cast<wal_pdev*>(arg);
  if (!pdev || !v) return;
  wal_peer* bss = v->bss_peer;
  if (bss && bss->vdev && bss->vdev->pdev == pdev) wal_peer_flush_tids(bss, BSS_MGMT_TIDS, WAL_VDEV_MIGRATE_DP_REASON);
  if (pdev->pdev_id < 2 && v->self_peer[pdev->pdev_id])
    wal_peer_flush_tids(v->self_peer[pdev->pdev_id], SELF_MGMT_TIDS, WAL_VDEV_MIGRATE_DP_REASON);
}

// ---- synchronisation with the receive thread ----------------------------------------------

void wal_vdev_migration_sync(uint32_t mask, wal_pdev* source, wal_pdev* target) {
  A_ASSERT(source && target);
  const uint32_t caller = wal_soc_hist_caller(__builtin_return_address(0));
  step(WAL_MIGRATE_HIST_SYNC_SENT, source, target, caller, mask);
  const uint32_t word = target->pdev_id << 16 | wal_event_trace_next();
  wlan_log_write(LOG_ID_TRACE, wlan_log_ctl(LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 3), WAL_VDEV_MIGRATE_TRACE, word, mask);
  cmnos_thread_ctxt* be = wlan_thread_get(WLAN_THREAD_BE);
  const bool meet = be && cmnos_thread_self() != be;
  g_sync.rx_waits = meet ? 1 : 0;
  g_sync.owed_waits = 0;
  if (!be) {
    wal_vdev_migration_sync_msg_handler(nullptr, WAL_VDEV_MIGRATION_SYNC_MSG, mask, source, target);
  } else {
    cmnos_thread_msg_send_by_any(be, WAL_VDEV_MIGRATION_SYNC_MSG, (uint32_t)cmnos_thread_self_id(), mask, source,
                                 target);
    if (meet) {
      _wlan_thread_barrier_wait_pair();
      g_sync.owed_waits = BARRIER_POINTS_AFTER_SYNC;
    }
  }
  step(WAL_MIGRATE_HIST_SYNC_DONE, source, target, caller, mask);
}

void wal_vdev_migration_barrier_wait(void) {
  if (!g_sync.owed_waits) {
    WLAN_MSG(MSG_LEGACY_MED, "wal_vdev_migration_barrier_wait: nobody to meet");
    return;
  }
  --g_sync.owed_waits;
  _wlan_thread_barrier_wait_pair();
}

void wal_vdev_migration_sync_msg_handler(void*, uint32_t, uint64_t val, void* src, void* tgt) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_BE);
  auto* source = static_cast<wal_pdev*>(src);
  auto* target = static_cast<wal_pdev*>(tgt);
  A_ASSERT(source && target);
  const uint32_t mask = (uint32_t)val;
  const bool wait = g_sync.rx_waits != 0;
  const uint32_t caller = wal_soc_hist_caller(__builtin_return_address(0));
  step(WAL_MIGRATE_HIST_RX_BEGIN, source, target, caller, mask);
  while (wal_rx_process_ring(source)) {
  }
  tx_send_process_compl_status_hdlr(source);
  wal_vdevs_deliver_migration_event(WLAN_THREAD_BE, mask, WAL_VDEV_EV_PRE_MIGRATE, source, target);
  step(WAL_MIGRATE_HIST_RX_DRAINED, source, target, caller, mask);
  if (wait) {
    _wlan_thread_barrier_wait_pair();
    _wlan_thread_barrier_wait_pair();
  }
  wal_vdevs_deliver_migration_event(WLAN_THREAD_BE, mask, WAL_VDEV_EV_MIGRATED, source, target);
  if (wait) _wlan_thread_barrier_wait_pair();
  step(WAL_MIGRATE_HIST_RX_DONE, source, target, caller, mask);
}

void wal_vdev_migrate_thread_register(void) {
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_VDEV_MIGRATION_SYNC_MSG, wal_vdev_migration_sync_msg_handler);
}

// ---- migration events, TIDs and the step records ---------------------------------------

void wal_vdevs_deliver_migration_event(uint32_t thread, uint32_t mask, uint32_t event, wal_pdev* source,
                                       wal_pdev* target) {
  const bool pre = event == WAL_VDEV_EV_PRE_MIGRATE;
  const wal_pdev* table = pre ? source : target;
  for (uint32_t id = 0; id < MASK_VDEVS; ++id) {
    if (!(mask >> id & 1)) continue;
    wal_vdev* v = vdev_in(table, id);
    if (!v) {
      WLAN_MSG(MSG_LEGACY_MED, "wal_vdevs_deliver_migration_event: event 0x%x vdev %u not on pdev", event, id);
      continue;
    }
    wal_pdev_event ev{};
    if (pre) {
      ev.data[3] = source ? source->pdev_id : WAL_SOC_HIST_NONE;
      ev.data[4] = target ? target->pdev_id : WAL_SOC_HIST_NONE;
    } else {
      ev.data[3] = (uint32_t)v->mcast_hash;
      ev.data[4] = (uint32_t)(v->mcast_hash >> 32);
    }
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_vdevs_deliver_migration_event: thread %u vdev %u event 0x%x", thread, id, event);
    zn_wal_vdev_deliver_event(v, &ev, event);
  }
}

void wal_vdev_migrate_tids(wal_pdev* pdev, uint32_t mask, uint32_t phase) {
  A_ASSERT(pdev);
  const uint32_t caller = wal_soc_hist_caller(__builtin_return_address(0));
  const bool stop = phase == WAL_MIGRATE_TIDS_STOP;
  step(WAL_MIGRATE_HIST_TIDS_BEGIN, stop ? pdev : nullptr, stop ? nullptr : pdev, caller, mask);
  for (uint32_t id = 0; id < MASK_VDEVS; ++id) {
    if (!(mask >> id & 1)) continue;
    wal_vdev* v = vdev_in(pdev, id);
    if (!v) cmnos_assert(cmnos_assert_file_, "wal_vdev_migrate_tids", __LINE__);
    if (!v || !v->bss_peer) continue;
    for (const uint32_t tid : kMgmtTids)
      if (wal_peer_tid* t = wal_peer_get_tid_ctxt(v->bss_peer, tid))
        tx_sched_post_sched_msg(t, stop ? TID_PHASE1_REASON : TID_PHASE2_REASON);
  }
  step(WAL_MIGRATE_HIST_TIDS_END, stop ? pdev : nullptr, stop ? nullptr : pdev, caller, mask);
  if (stop || !g_wal_soc) return;
  // The TIDs run again on the target: the migration is over.
  for (wal_pdev* p : g_wal_soc->pdev) {
    if (!p) continue;
    cmnos_rmutex_lock(&p->migration_lock);
    if (p->migration_state == WAL_MIGRATION_HANDED_OVER) p->migration_state = WAL_MIGRATION_IDLE;
    cmnos_rmutex_unlock(&p->migration_lock);
  }
}

void wal_migrate_step(wal_pdev* to, uint32_t code, wal_vdev* v, wal_pdev* from, uint32_t w0, uint32_t w1) {
  wal_soc_hist_record(code, w0, w1, v ? v->vdev_id : WAL_SOC_HIST_NONE, from, to,
                      wal_soc_hist_caller(__builtin_return_address(0)), WAL_SOC_HIST_NONE, WAL_SOC_HIST_NONE);
}

// ---- BSS slot and MAC mode ----------------------------------------------------------------

void wal_set_bss_associd(wal_pdev* pdev, uint32_t bss_slot, const uint8_t* bssid, uint32_t aid) {
  A_ASSERT(pdev && bssid);
  if (bss_slot >= BSS_SLOTS) {
    WLAN_MSG(MSG_LEGACY_MED, "wal_set_bss_associd: pdev %u: no BSS slot (%u)", pdev->pdev_id, bss_slot);
    return;
  }
  const uint32_t stopped = wal_rx_pcu_enable(pdev, 1);
  whalSetBssidAndAid(pdev->mac_ctx, bss_slot, bssid, aid & WAL_BSS_AID_MASK);
  if (stopped) {
    wal_rx_pcu_enable(pdev, 0);
    return;
  }
  WLAN_MSG(MSG_LEGACY_ERROR, "wal_set_bss_associd: pdev %u: receive PCU did not stop, MAC reset", pdev->pdev_id);
  wal_pdev_reset_request(pdev, RESET_REASON_AID);
}

void wal_pdev_set_mac_mode(wal_pdev* pdev, int32_t type) {
  A_ASSERT(pdev);
  const uint32_t t = (uint32_t)type;
  auto has = [&](uint32_t kind) { return t == kind || pdev->started_by_type[kind] != 0; };
  uint32_t mode = WAL_MAC_MODE_AP;
  if (has(WAL_VDEV_TYPE_IBSS))
    mode = WAL_MAC_MODE_IBSS;
  else if (has(WAL_VDEV_TYPE_STA))
    mode = WAL_MAC_MODE_STA;
  else if (has(WAL_VDEV_TYPE_AP))
    mode = WAL_MAC_MODE_AP;
  else if (has(WAL_VDEV_TYPE_NDI))
    mode = WAL_MAC_MODE_NDI;
  pdev->mac_mode = mode;
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_pdev_set_mac_mode: pdev %u type %d mode %u", pdev->pdev_id, type, mode);
  whalSetMacMode(pdev->mac_ctx, mode);
}
