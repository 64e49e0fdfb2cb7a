// Interim definitions of the transmit scheduler and the peer power-save
// state of the data path, as the pause machine calls them, until their
// owners land. They act on the TID
// context and the peer, which only this folder can see, so they live here
// rather than in the data path's folder. Nothing sits in the hardware
// queues here: a test sets hwq_pending and runs the command-done hook.
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/zn_wal_connection_pause.h"

namespace {
constexpr uint32_t kSendMax = 255;
}

// Stands in for the scheduler's hold: off the list, held off, stamped.
void tx_sched_hold_tid(wal_peer_tid* t) {
  t->sched_flags = (t->sched_flags & ~WAL_TID_SCHED_ON_LIST) | WAL_TID_SCHED_HELD;
  t->pause_ts_ms = cmnos_get_time_ms();
}
// Stands in for the scheduler's release: not held off, on the list when frames wait.
void tx_sch_evt_proc_register(wal_peer_tid* t) {
  t->sched_flags &= ~WAL_TID_SCHED_HELD;
  if (t->queued) t->sched_flags |= WAL_TID_SCHED_ON_LIST;
}
// Stands in for the scheduler's pause of a TID before a queue change.
void tx_sched_pause_tid(wal_peer_tid* t) { tx_sched_hold_tid(t); }
// Stands in for the immediate dispatch of a held-off TID: the send budget
// and flags as the scheduler keeps them (the frames leave when a test says so).
void zn_wal_tx_sched_dispatch_conn_immed(wal_peer_tid* t, uint32_t count, uint32_t flags) {
  t->send_budget = (uint16_t)(count < kSendMax ? count : kSendMax);
  t->send_flags = (uint16_t)(flags | WAL_TID_SEND_FLAGS_ACTIVE);
}
// Stands in for the data path's power-save state: stale numbers ignored.
void wal_peer_set_ps_state(wal_peer* p, uint32_t ps_state, uint16_t seq) {
  const uint16_t d = (uint16_t)(seq - p->ps_seq_applied);
  if (d == 0 || d > 65279) return;
  p->ps_seq_applied = seq;
  p->ps_bits = (uint8_t)ps_state;
}
