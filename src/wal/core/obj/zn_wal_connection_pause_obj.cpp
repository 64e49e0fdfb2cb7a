// The queries of the TIDs' pause state: a TID's state in its pdev's pause
// machine, the masks and tests over a peer's TID list, and the peers' pause
// status. They read the records only, so the transmit path and the WAL core
// ask them alike; the machine itself is zn_wal_connection_pause_sm.cpp.
#include <stdint.h>

#include "os/sm_engine.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/zn_wal_connection_pause.h"

namespace {
bool in_state(const wal_peer_tid* t, uint8_t s) {
  return sm_inst_current(t->pause_sm) == s || sm_inst_target(t->pause_sm) == s;
}
// TIDs the list tests skip (special queues).
bool list_skips(uint32_t tid) {
  return tid == WAL_TID_18 || tid == WAL_TID_19 || tid == WAL_TID_21 || tid == WAL_TID_22 || tid == 29;
}
template <typename Pred>
uint32_t list_all(const wal_peer_tid* list, Pred pred) {
  for (const wal_peer_tid* t = list; t; t = t->next)
    if (!list_skips(wal_peer_tid_num(t)) && !pred(t)) return 0;
  return 1;
}
}  // namespace

uint8_t wal_tid_pause_state(const wal_peer_tid* t) {
  return sm_inst_in_transition(t->pause_sm) ? sm_inst_target(t->pause_sm) : sm_inst_current(t->pause_sm);
}
bool wal_tid_is_paused_or_blocked(const wal_peer_tid* t) {
  return in_state(t, WAL_PAUSE_ST_PAUSED) || in_state(t, WAL_PAUSE_ST_BLOCKED);
}

uint32_t wal_tid_list_is_paused(const wal_peer_tid* list) {
  return list_all(list, [](const wal_peer_tid* t) { return wal_tid_is_paused_or_blocked(t); });
}
uint32_t wal_tid_list_is_blocked(const wal_peer_tid* list) {
  return list_all(list, [](const wal_peer_tid* t) { return in_state(t, WAL_PAUSE_ST_BLOCKED); });
}
uint32_t wal_tid_list_state_mask(const wal_peer_tid* list, uint32_t mask, uint32_t mode) {
  const uint8_t want = mode ? WAL_PAUSE_ST_BLOCKED : WAL_PAUSE_ST_PAUSED;
  uint32_t out = 0;
  for (const wal_peer_tid* t = list; t; t = t->next)
    if ((mask & (1u << wal_peer_tid_num(t))) && in_state(t, want)) out |= 1u << wal_peer_tid_num(t);
  return out;
}
uint32_t wal_tid_list_state3_mask(const wal_peer_tid* list, uint32_t mask) { return wal_tid_list_state_mask(list, mask, 0); }
uint32_t wal_tid_list_state5_mask(const wal_peer_tid* list, uint32_t mask) { return wal_tid_list_state_mask(list, mask, 1); }
uint32_t wal_tid_list_mask(const wal_peer_tid* list) {
  uint32_t out = 0;
  for (const wal_peer_tid* t = list; t; t = t->next) out |= 1u << wal_peer_tid_num(t);
  return out;
}
uint32_t wal_peers_all_blocked(const wal_peer* first) {
  for (const wal_peer* p = first; p; p = wal_peer_list_load(&p->next))
    if (!(wal_peer_pause_status(p) & WAL_PEER_PAUSE_ST_BLOCKED)) return 0;
  return 1;
}
uint32_t wal_peers_all_paused(const wal_peer* first) {
  for (const wal_peer* p = first; p; p = wal_peer_list_load(&p->next))
    if (!(wal_peer_pause_status(p) & WAL_PEER_PAUSE_ST_PAUSED)) return 0;
  return 1;
}
