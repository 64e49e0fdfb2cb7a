// The TID pause state machine: one instance per TID context, one machine per
// pdev, always driven on the pdev's pause thread.
//
//   unpaused --PAUSE/BLOCK(_FLUSH), frames in hardware--> pause_drain / pause_flush (filter on)
//   unpaused --PAUSE/BLOCK, hardware queue empty-------> paused / blocked
//   pause_drain, pause_flush --HWQ_EMPTY--> blocked (block word set) or paused
//   paused --SEND_N--> pause_send_n --budget spent, HWQ_EMPTY--> paused / blocked / unpaused
//   paused --BLOCK--> blocked --UNBLOCK, block word 0--> paused or unpaused
//   any held state --UNPAUSE/UNBLOCK, both words 0--> unpaused
//
// The words are the per-module holds of zn_wal_connection_pause.cpp, which
// raises PAUSE/BLOCK when a word turns nonzero and UNPAUSE/UNBLOCK when it
// turns zero. The entry actions of unpaused, paused and blocked keep the
// peer's pause status and run the completion checks of the pending requests.
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_log.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wal/core/zn_wal_connection_pause.h"

CMNOS_ASSERT_FILE("zn_wal_connection_pause");

namespace {
constexpr uint32_t kQueueSendN = 7, kQueueMgmt = 4, kQueueData = 1;

sm_shared* sm_of(const wal_peer_tid* t) { return static_cast<sm_shared*>(t->peer->pdev->pause_sm); }
void go(wal_peer_tid* t, uint8_t state) { sm_transition_to(sm_of(t), &t->pause_sm, t, state); }
bool pending(const wal_peer_tid* t) { return t->hwq_pending != 0; }
void set_queue(wal_peer_tid* t, uint32_t q) {
  wal_peer_tid_word_update(t, WAL_TID_WORD_QUEUE_MASK, (uint16_t)(q << WAL_TID_WORD_QUEUE_SHIFT & WAL_TID_WORD_QUEUE_MASK));
}

void run_checks(wal_peer_tid* t) {
  wal_peer* p = t->peer;
  wal_tx_pause_check_pending_peer_cmd_completions(p);
  if (p->vdev) wal_tx_pause_check_pending_vdev_cmd_completions(p->vdev);
  wal_tx_pause_check_pending_pdev_cmd_completions(p->pdev);
}

// ---- entry and exit actions -------------------------------------------------------
void unpaused_entry(void* ctx) {
  auto* t = static_cast<wal_peer_tid*>(ctx);
  tx_sch_evt_proc_register(t);
  wal_peer_tid_word_update(t, WAL_TID_WORD_NOT_UNPAUSED, 0);
  wal_peer_pause_status_set(t->peer, (uint8_t)(wal_peer_pause_status(t->peer) & (uint8_t)~(WAL_PEER_PAUSE_ST_PAUSED | WAL_PEER_PAUSE_ST_BLOCKED)));
  run_checks(t);
}
void unpaused_exit(void* ctx) {
  auto* t = static_cast<wal_peer_tid*>(ctx);
  tx_sched_hold_tid(t);
  wal_peer_tid_word_update(t, 0, WAL_TID_WORD_NOT_UNPAUSED);
}
void flush_entry(void* ctx) { zn_wal_peer_set_hw_filter(static_cast<wal_peer_tid*>(ctx), 1); }
void flush_exit(void* ctx) { zn_wal_peer_set_hw_filter(static_cast<wal_peer_tid*>(ctx), 0); }
void paused_entry(void* ctx) {
  auto* t = static_cast<wal_peer_tid*>(ctx);
  wal_peer* p = t->peer;
  wal_peer_pause_status_set(p, (uint8_t)(wal_peer_pause_status(p) & (uint8_t)~WAL_PEER_PAUSE_ST_BLOCKED));
  if (wal_tid_list_is_paused(p->active_head)) wal_peer_pause_status_set(p, (uint8_t)(wal_peer_pause_status(p) | (WAL_PEER_PAUSE_ST_PAUSED)));
  run_checks(t);
}
void send_n_entry(void* ctx) {
  auto* t = static_cast<wal_peer_tid*>(ctx);
  if (t->sched_flags & WAL_TID_SCHED_SEND_N_Q7) {
    if (t->sched_flags & WAL_TID_SCHED_ON_LIST) tx_sched_pause_tid(t);
    A_ASSERT(t->hwq_pending == 0);
    set_queue(t, kQueueSendN);
  }
  t->peer->pause_flags |= WAL_PEER_PAUSE_F_SEND_N;
}
void send_n_exit(void* ctx) {
  auto* t = static_cast<wal_peer_tid*>(ctx);
  wal_peer* p = t->peer;
  zn_wal_peer_set_hw_filter(t, 0);
  if (t->sched_flags & WAL_TID_SCHED_SEND_N_Q7) {
    if (t->sched_flags & WAL_TID_SCHED_ON_LIST) tx_sched_pause_tid(t);
    if (t->hwq_pending == 0) set_queue(t, wal_peer_tid_num(t) == WAL_TID_MGMT ? kQueueMgmt : kQueueData);
  }
  if (wal_tid_list_is_paused(p->active_head)) p->pause_flags &= (uint8_t)~WAL_PEER_PAUSE_F_SEND_N;
  WLAN_MSG(MSG_LEGACY_MED, "pause: TID %u leaves send-N (budget %u flags %#x)", wal_peer_tid_num(t), t->send_n_count,
           (uint16_t)t->send_n_reason);
  uint32_t record[2] = {0, wal_peer_tid_num(t)};
  zn_wal_peer_deliver_event(p, record, WAL_PEER_DATA_EV_SEND_N_DONE);
}
void blocked_entry(void* ctx) {
  auto* t = static_cast<wal_peer_tid*>(ctx);
  wal_peer* p = t->peer;
  if (!(wal_peer_pause_status(p) & WAL_PEER_PAUSE_ST_PAUSED) && wal_tid_list_is_paused(p->active_head))
    wal_peer_pause_status_set(p, (uint8_t)(wal_peer_pause_status(p) | (WAL_PEER_PAUSE_ST_PAUSED)));
  if (wal_tid_list_is_blocked(p->active_head))
    wal_peer_pause_status_set(p, (uint8_t)(wal_peer_pause_status(p) | (WAL_PEER_PAUSE_ST_PAUSED | WAL_PEER_PAUSE_ST_BLOCKED)));
  run_checks(t);
}

// ---- event handlers (1: handled, 0: the engine logs the event) ------------------------
// The end of a drain: blocked when a block is held, else paused.
void drained(wal_peer_tid* t) { go(t, t->tx_block_bitmap ? WAL_PAUSE_ST_BLOCKED : WAL_PAUSE_ST_PAUSED); }

int unpaused_event(void* ctx, uint16_t ev, uint16_t, void*) {
  auto* t = static_cast<wal_peer_tid*>(ctx);
  switch (ev) {
    case WAL_PAUSE_EV_PAUSE: go(t, pending(t) ? WAL_PAUSE_ST_PAUSE_DRAIN : WAL_PAUSE_ST_PAUSED); return 1;
    case WAL_PAUSE_EV_PAUSE_FLUSH: go(t, pending(t) ? WAL_PAUSE_ST_PAUSE_FLUSH : WAL_PAUSE_ST_PAUSED); return 1;
    case WAL_PAUSE_EV_BLOCK: go(t, pending(t) ? WAL_PAUSE_ST_PAUSE_DRAIN : WAL_PAUSE_ST_BLOCKED); return 1;
    case WAL_PAUSE_EV_BLOCK_FLUSH: go(t, pending(t) ? WAL_PAUSE_ST_PAUSE_FLUSH : WAL_PAUSE_ST_BLOCKED); return 1;
    case WAL_PAUSE_EV_UNPAUSE: case WAL_PAUSE_EV_UNBLOCK: case WAL_PAUSE_EV_SEND_N: return 1;
    default: return 0;
  }
}
// pause_drain and pause_flush differ only in what a flush request does.
int draining_event(wal_peer_tid* t, uint16_t ev, bool flushing) {
  switch (ev) {
    case WAL_PAUSE_EV_PAUSE: case WAL_PAUSE_EV_BLOCK: case WAL_PAUSE_EV_SEND_N: return 1;
    case WAL_PAUSE_EV_PAUSE_FLUSH: case WAL_PAUSE_EV_BLOCK_FLUSH:
      if (!flushing) go(t, WAL_PAUSE_ST_PAUSE_FLUSH);
      return 1;
    case WAL_PAUSE_EV_UNPAUSE: case WAL_PAUSE_EV_UNBLOCK:
      if (!t->tx_block_bitmap && !t->tx_pause_bitmap) go(t, WAL_PAUSE_ST_UNPAUSED);
      return 1;
    case WAL_PAUSE_EV_HWQ_EMPTY: drained(t); return 1;
    default: return 0;
  }
}
int drain_event(void* ctx, uint16_t ev, uint16_t, void*) {
  return draining_event(static_cast<wal_peer_tid*>(ctx), ev, false);
}
int flush_event(void* ctx, uint16_t ev, uint16_t, void*) {
  return draining_event(static_cast<wal_peer_tid*>(ctx), ev, true);
}
int paused_event(void* ctx, uint16_t ev, uint16_t len, void* data) {
  auto* t = static_cast<wal_peer_tid*>(ctx);
  switch (ev) {
    case WAL_PAUSE_EV_PAUSE: case WAL_PAUSE_EV_PAUSE_FLUSH: case WAL_PAUSE_EV_UNBLOCK: return 1;
    case WAL_PAUSE_EV_UNPAUSE:
      if (!t->tx_pause_bitmap) go(t, WAL_PAUSE_ST_UNPAUSED);
      return 1;
    case WAL_PAUSE_EV_BLOCK: case WAL_PAUSE_EV_BLOCK_FLUSH: go(t, WAL_PAUSE_ST_BLOCKED); return 1;
    case WAL_PAUSE_EV_SEND_N: {
      // Payload {u16 count, u16 0, u32 send argument}.
      uint16_t count = 0;
      uint32_t send_arg = 0;
      if (data && len >= 8) {
        const auto* b = static_cast<const uint8_t*>(data);
        count = (uint16_t)(b[0] | b[1] << 8);
        send_arg = (uint32_t)b[4] | (uint32_t)b[5] << 8 | (uint32_t)b[6] << 16 | (uint32_t)b[7] << 24;
      }
      go(t, WAL_PAUSE_ST_PAUSE_SEND_N);
      zn_wal_tx_sched_dispatch_conn_immed(t, count, send_arg & 0xffff);
      return 1;
    }
    default: return 0;
  }
}
int send_n_event(void* ctx, uint16_t ev, uint16_t, void*) {
  auto* t = static_cast<wal_peer_tid*>(ctx);
  switch (ev) {
    case WAL_PAUSE_EV_PAUSE: case WAL_PAUSE_EV_UNBLOCK: return 1;
    case WAL_PAUSE_EV_PAUSE_FLUSH: zn_wal_peer_set_hw_filter(t, 1); return 1;
    case WAL_PAUSE_EV_UNPAUSE:
      if (pending(t) || t->tx_block_bitmap) {
        t->send_n_reason = 0;
      } else if (!t->tx_pause_bitmap) {
        t->send_n_reason = 0;
        go(t, WAL_PAUSE_ST_UNPAUSED);
      }
      return 1;
    case WAL_PAUSE_EV_BLOCK_FLUSH:
      zn_wal_peer_set_hw_filter(t, 1);
      [[fallthrough]];
    case WAL_PAUSE_EV_BLOCK:
      t->send_n_reason = 0;
      if (!pending(t)) {
        t->send_n_count = 0;
        go(t, WAL_PAUSE_ST_BLOCKED);
      }
      return 1;
    case WAL_PAUSE_EV_HWQ_EMPTY:
      if (t->send_n_count) return 1;
      go(t, t->tx_block_bitmap   ? WAL_PAUSE_ST_BLOCKED
            : t->tx_pause_bitmap ? WAL_PAUSE_ST_PAUSED
                                 : WAL_PAUSE_ST_UNPAUSED);
      return 1;
    default: return 0;
  }
}
int blocked_event(void* ctx, uint16_t ev, uint16_t, void*) {
  auto* t = static_cast<wal_peer_tid*>(ctx);
  if (ev <= WAL_PAUSE_EV_BLOCK_FLUSH) return 1;
  if (ev != WAL_PAUSE_EV_UNBLOCK) return 0;
  if (!t->tx_block_bitmap) go(t, t->tx_pause_bitmap ? WAL_PAUSE_ST_PAUSED : WAL_PAUSE_ST_UNPAUSED);
  return 1;
}

constexpr sm_state_row kStates[WAL_PAUSE_STATES] = {
    {WAL_PAUSE_ST_UNPAUSED, unpaused_entry, unpaused_exit, unpaused_event},
    {WAL_PAUSE_ST_PAUSE_DRAIN, nullptr, nullptr, drain_event},
    {WAL_PAUSE_ST_PAUSE_FLUSH, flush_entry, flush_exit, flush_event},
    {WAL_PAUSE_ST_PAUSED, paused_entry, nullptr, paused_event},
    {WAL_PAUSE_ST_PAUSE_SEND_N, send_n_entry, send_n_exit, send_n_event},
    {WAL_PAUSE_ST_BLOCKED, blocked_entry, nullptr, blocked_event},
};
}  // namespace

const sm_desc wal_tx_pause_sm_desc = {WAL_PAUSE_ST_UNPAUSED, WAL_PAUSE_STATES, kStates};

sm_shared* wal_tx_pause_sm_create(wal_pdev* pdev, uint32_t attach_seq) {
  const uint16_t id = (uint16_t)(WAL_PAUSE_SM_ID | (attach_seq & 0xff) << 8);
  (void)pdev;
  return sm_shared_create_by_arena(WAL_PAUSE_SM_NODES, WAL_PAUSE_SM_MAX_DATA, id, &wal_tx_pause_sm_desc, nullptr,
                                   wal_tx_pause_sm_trace_info);
}

void wal_tx_pause_sm_trace_info(void* ctx, sm_trace_rec* rec) {
  const auto* t = static_cast<const wal_peer_tid*>(ctx);
  if (!t || !rec) return;
  if (t->peer && t->peer->vdev) rec->vdev_id = t->peer->vdev->vdev_id;
  rec->extra = wal_peer_tid_num(t) | (uint32_t)t->data_queue << 8 | (uint32_t)t->init_255 << 24;
  rec->extra2 = t->tx_pause_bitmap;
  rec->extra3 = t->tx_block_bitmap | (uint32_t)(uint16_t)t->send_n_reason << 16;
}

void wal_tx_pause_tid_dispatch(wal_peer_tid* t, uint16_t event, uint16_t len, void* data) {
  A_ASSERT(t && t->peer && t->peer->pdev && t->peer->pdev->pause_sm);
  sm_dispatch(sm_of(t), &t->pause_sm, t, event, len, data);
}

