// Interim definitions of what the upper MAC reaches beside the lower-MAC
// peer (wal_peer.h): the TID flush, beamforming and the pdev's rate and
// chain settings, the address search table and the multicast groups.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/interim.h"
#include "wal/core/wal_peer.h"
#include "wal/core/wal_phy_dev.h"
#include "wal/core/wal_vdev.h"
#include "wal/datapath/rx/interim.h"

CMNOS_ASSERT_FILE("wal_peer");

WLAN_BSS interim_wal_peer_state interim_wal_peer;
WLAN_BSS interim_wal_ast_entry interim_wal_ast[INTERIM_WAL_AST_ENTRIES];

namespace {
interim_wal_ast_entry* ast_find(const uint8_t* mac) {
  for (interim_wal_ast_entry& e : interim_wal_ast)
    if (e.used && memcmp(e.addr, mac, 6) == 0) return &e;
  return nullptr;
}
interim_wal_ast_entry* ast_take() {
  for (interim_wal_ast_entry& e : interim_wal_ast)
    if (!e.used) return &e;
  return nullptr;
}
}  // namespace

void wal_rc_peer_set_non_data_rc(wal_peer* p, uint8_t rate) {
  if (p) p->non_data_rc = rate;
}
// Stands in for the TID flush: counted.
void wal_peer_flush_tids(wal_peer*, uint32_t mask, uint32_t) {
  ++interim_wal_peer.flushes;
  interim_wal_peer.last_flush_mask = mask;
}
// Stand in for beamforming and the pdev's rate and chain settings: counted.
void wal_txbfee_set_gid_userpos(wal_vdev*, uint8_t, uint8_t) { ++interim_wal_peer.gid_calls; }
void wal_pdev_txbf_peer_add(wal_pdev*, wal_peer*) { ++interim_wal_peer.txbf_added; }
void wal_pdev_get_chainmasks(wal_pdev*, uint32_t* tx, uint32_t* rx) {
  ++interim_wal_peer.chainmask_reads;
  if (tx) *tx = 3;
  if (rx) *rx = 3;
}
void wal_rc_pdev_enable_disable_cck_allowed(wal_pdev*, uint32_t enable, uint32_t mask, uint32_t) {
  ++interim_wal_peer.cck_calls;
  interim_wal_peer.cck_enable = enable;
  interim_wal_peer.cck_mask = mask;
}

// Stand in for the address search table: one table of entries.
uint32_t zn_wal_ast_search_index(const uint8_t* mac) {
  const interim_wal_ast_entry* e = mac ? ast_find(mac) : nullptr;
  return e ? (uint32_t)(e - interim_wal_ast) : (uint32_t)WAL_AST_INDEX_NONE;
}
int zn_wal_ast_alloc(const uint8_t* addr, uint32_t peer_index, uint32_t flags) {
  if (peer_index >= INTERIM_WAL_AST_ENTRIES || !interim_wal_ast[peer_index].used) return WAL_AST_STATUS_NOT_FOUND;
  if (ast_find(addr)) return WAL_AST_STATUS_EXISTS;
  interim_wal_ast_entry* e = ast_take();
  if (!e) return WAL_AST_STATUS_FULL;
  e->used = 1;
  e->wds = 1;
  memcpy(e->addr, addr, 6);
  memcpy(e->peer_mac, interim_wal_ast[peer_index].addr, 6);
  e->flags = flags;
  return WAL_AST_STATUS_OK;
}
int wal_ast_update_wds_addr(const uint8_t* addr, const uint8_t* peer_mac, uint32_t flags) {
  interim_wal_ast_entry* e = ast_find(addr);
  if (!e || !e->wds) return WAL_AST_STATUS_NOT_FOUND;
  memcpy(e->peer_mac, peer_mac, 6);
  e->flags = flags;
  return WAL_AST_STATUS_OK;
}
void wal_ast_free_wds_addr(const uint8_t* addr) {
  interim_wal_ast_entry* e = ast_find(addr);
  if (e && e->wds) *e = {};
}
void wal_ast_index_delete(uint32_t index) {
  ++interim_wal_peer.ast_deletes;
  interim_wal_peer.last_ast_delete = index;
  if (index < INTERIM_WAL_AST_ENTRIES) interim_wal_ast[index] = {};
}
// Stands in for the 4-address event to the host: counted.
void wal_ast_wds_send_host_event(uint32_t kind, uint32_t, const uint8_t*, const uint8_t*) {
  ++interim_wal_peer.wds_events;
  interim_wal_peer.wds_last_kind = kind;
}
// Stands in for the multicast group table: joins and leaves counted.
void wal_peer_mcast_group(uint32_t flags, uint32_t, const uint8_t*) {
  if (flags & WAL_MCAST_LEAVE) ++interim_wal_peer.mcast_leaves;
  else ++interim_wal_peer.mcast_joins;
}
