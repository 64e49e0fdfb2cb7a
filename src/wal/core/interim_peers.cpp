// Interim definitions of the lower-MAC peer module (wal_peer.h), written
// against the real pdev and vdev, until the peer module lands. A peer gets
// a record and an id; the id reaches the host data path as a peer map
// (data-receive event kind 3) and leaves it as an unmap (kind 4) when the
// peer is freed, and the free is confirmed with thread message 11 on the
// thread of the peer's pdev, as the lower MAC does. Pdev events 0x2 and 0x4
// announce the peer's creation and deletion. Its key and its main address
// search entry are the real ones (zn_wal_ast.cpp, wal_peer_key.cpp).
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/interim.h"
#include "wal/core/wal_modules.h"
#include "wal/core/wal_peer.h"
#include "wal/core/wal_peer_key.h"
#include "wal/core/wal_phy_dev.h"
#include "wal/core/wal_soc_dev.h"
#include "wal/core/wal_vdev.h"
#include "wal/datapath/rx/interim.h"

CMNOS_ASSERT_FILE("wal_peer");

WLAN_BSS interim_wal_peer_state interim_wal_peer;

namespace {
constexpr uint32_t DATA_RX_EV_PEER_MAP = 3, DATA_RX_EV_PEER_UNMAP = 4;
WLAN_BSS wal_peer interim_peer_recs[INTERIM_WAL_PEERS];
WLAN_BSS uint8_t interim_peer_used[INTERIM_WAL_PEERS];
struct interim_peer_ast_rec {
  wal_sw_peer_key* key;
  uint32_t present;
};
WLAN_BSS interim_peer_ast_rec interim_peer_ast[INTERIM_WAL_PEERS];

void report(uint32_t kind, const wal_peer* p) {
  if (!interim_data_rx.event) return;
  data_rx_event ev = {};
  ev.kind = kind;
  ev.peer_id = p->peer_id;
  ev.vdev_id = p->vdev ? (uint8_t)p->vdev->vdev_id : 0;
  memcpy(ev.mac_addr, p->mac_addr, 6);
  interim_data_rx.event(nullptr, p->peer_id, &ev);
}

// Pdev event 0x2 or 0x4 about the peer, as the lower MAC raises them when a
// peer is created and when it is deleted (before the confirmation).
// Events reach their handlers as thread messages; with no WLAN thread
// running (the command-group fuzz targets drive the peer code on their own
// thread) nothing would ever drain them, so none is raised then, as the
// free's confirmation runs in place then.
void raise_peer_event(wal_peer* p, uint32_t bit) {
  if (!p->pdev || !p->pdev->soc) return;
  if (cmnos_thread_started_count() == 0 || !cmnos_thread_self()) return;
  wal_pdev_event ev{};
  wal_pdev_event_put_peer(&ev, {p->peer_id, (uint8_t)(p->vdev ? p->vdev->vdev_id : 0), p->type});
  zn_wal_phy_dev_deliver_event(p->pdev, &ev, bit);
}

wal_ast_table* ast_of(const wal_peer* p) { return p->pdev ? static_cast<wal_ast_table*>(p->pdev->ast) : nullptr; }

// The peer's key and its main address search entry (type 0, flag 0).
void ast_add_peer(uint32_t i, wal_peer* p) {
  wal_ast_table* t = ast_of(p);
  const auto* pools = p->pdev->soc ? static_cast<const wal_peer_pools*>(p->pdev->soc->peer_pools) : nullptr;
  if (!t || !pools) return;
  wal_sw_peer_key* key = zn_wal_sw_peer_key_alloc_from(pools->peer_keys, 0, p);
  if (!key) return;
  uint16_t idx = WAL_AST_INDEX_NONE;
  if (wal_ast_add_peer_entry(p->pdev, p->mac_addr, key, &idx, 0, 0, 0) == WAL_AST_STATUS_OK) {
    zn_wal_sw_peer_key_set_addr(key, 0, p->mac_addr);
    interim_peer_ast[i] = {key, 1};
  } else {
    _pool_free(pools->peer_keys, key);
  }
}
// The WDS entries behind the peer and its main entry go; the key stays
// until the confirmation returns the record.
void ast_drop_peer(uint32_t i, wal_peer* p) {
  wal_ast_table* t = ast_of(p);
  if (!t || !interim_peer_ast[i].present) return;
  for (uint32_t e = 0; e < (uint32_t)t->table_size + t->overflow_count && t->wds_count; ++e) {
    wal_peer* owner = nullptr;
    uint32_t flags = WAL_AST_FLAG_NO_REFRESH;
    zn_wal_ast_get_by_index(t, e, &owner, &flags);
    if (owner == p && flags == WAL_AST_FLAG_WDS) zn_wal_ast_free_wds_entry(p->pdev, e);
  }
  zn_wal_peer_free_ast_entry(p->pdev, p, p->mac_addr, 0, 0, 1, 0);
  interim_peer_ast[i].present = 0;
}
void ast_release_key(uint32_t i, wal_peer* p) {
  if (interim_peer_ast[i].key && p->pdev && p->pdev->soc)
    _pool_free(static_cast<const wal_peer_pools*>(p->pdev->soc->peer_pools)->peer_keys, interim_peer_ast[i].key);
  interim_peer_ast[i] = {};
}
}  // namespace

// Stands in for the lower MAC's peer allocation: a record, an id, the peer's
// own address search entry and the peer map.
int wal_peer_alloc(wal_vdev* vdev, wal_peer** out, const uint8_t* mac, const uint8_t*, void* upper, uint32_t type,
                   wal_pdev* pdev) {
  if (!out || !mac) return -1;
  if (interim_wal_peer.alloc_fail) {
    --interim_wal_peer.alloc_fail;
    return -1;
  }
  for (uint32_t i = 0; i < INTERIM_WAL_PEERS; ++i) {
    if (interim_peer_used[i]) continue;
    interim_peer_used[i] = 1;
    wal_peer* p = &interim_peer_recs[i];
    memset(p, 0, sizeof *p);
    p->peer_id = (uint16_t)(i + 1);
    memcpy(p->mac_addr, mac, 6);
    p->type = (uint8_t)type;
    p->vdev = vdev;
    p->pdev = pdev ? pdev : (vdev ? vdev->pdev : nullptr);
    p->upper = upper;
    p->non_data_rc = 0xff;
    ast_add_peer(i, p);
    ++interim_wal_peer.allocs;
    ++interim_wal_peer.live;
    *out = p;
    report(DATA_RX_EV_PEER_MAP, p);
    raise_peer_event(p, WAL_PDEV_EVT_PEER_CREATED);
    return 0;
  }
  return -1;
}

uint32_t wal_peer_pdev_thread(const wal_peer* p) {
  return p && p->pdev ? p->pdev->pause_thread : (uint32_t)WLAN_THREAD_TAC0;
}

// Stands in for the lower MAC's free: unmapped at once, confirmed later on
// the pdev's thread (in place when no WLAN thread runs).
void wal_peer_free(wal_peer* p) {
  A_ASSERT(p && !p->delete_pending);
  p->delete_pending = 1;
  ++interim_wal_peer.frees;
  report(DATA_RX_EV_PEER_UNMAP, p);
  ast_drop_peer((uint32_t)(p - interim_peer_recs), p);
  raise_peer_event(p, WAL_PDEV_EVT_PEER_DELETED);
  interim_wal_peer_notifs_drop(p);
  if (cmnos_thread_started_count() == 0 || !cmnos_thread_self()) {
    const cmnos_thread_msg_handler& h = g_cmnos_thread_msg_handlers[WAL_PEER_THREAD_MSG_DELETE_CONF];
    if (h.kind == CMNOS_THREAD_MSG_KIND_DVAL) h.fn.dval(h.arg, WAL_PEER_THREAD_MSG_DELETE_CONF, 0, p, nullptr);
    return;
  }
  cmnos_thread_msg_send_by_any(wlan_thread_get(wal_peer_pdev_thread(p)), WAL_PEER_THREAD_MSG_DELETE_CONF,
                               (uint32_t)cmnos_thread_self_id(), 0, p, nullptr);
}

// Stands in for the lower MAC's side of the confirmation: the record goes back.
void wal_peer_delete_conf_msg_hdlr(wal_peer* p) {
  const uint32_t i = (uint32_t)(p - interim_peer_recs);
  A_ASSERT(i < INTERIM_WAL_PEERS && interim_peer_used[i]);
  interim_peer_used[i] = 0;
  ast_release_key(i, p);
  memset(p, 0, sizeof *p);
  ++interim_wal_peer.confs;
  --interim_wal_peer.live;
}

// Stand in for the peer's parameters and fields: kept in the record.
int wal_peer_set_param(wal_peer* p, uint32_t id, uint32_t value) {
  if (!p || id >= WAL_PEER_PARAMS) return -1;
  p->params[id] = value;
  return 0;
}
uint32_t wal_peer_get_param(const wal_peer* p, uint32_t id) { return p && id < WAL_PEER_PARAMS ? p->params[id] : 0; }
void wal_rc_peer_set_non_data_rc(wal_peer* p, uint8_t rate) {
  if (p) p->non_data_rc = rate;
}
// Stands in for the TID flush: counted.
void wal_peer_flush_tids(wal_peer*, uint32_t mask, uint32_t) {
  ++interim_wal_peer.flushes;
  interim_wal_peer.last_flush_mask = mask;
}
void wal_peer_mark_temp_peer_as_bss_peer(wal_peer* p) {
  p->is_bss_peer = 1;
  ++interim_wal_peer.marked_bss;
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

// Stands in for the multicast group table: joins and leaves counted.
void wal_peer_mcast_group(uint32_t flags, uint32_t, const uint8_t*) {
  if (flags & WAL_MCAST_LEAVE) ++interim_wal_peer.mcast_leaves;
  else ++interim_wal_peer.mcast_joins;
}
