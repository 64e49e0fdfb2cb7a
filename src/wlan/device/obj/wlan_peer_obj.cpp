// The peer table: the lookups of a peer by address and by vdev, the walk
// over a vdev's peers, their counts and the peer history. Allocation and
// free are wlan_peer.cpp.
#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wal/core/zn_wal_peer.h"

CMNOS_ASSERT_FILE("wlan_peer_obj");

namespace {
constexpr uint32_t HIST_REC_BYTES = 32, HIST_CONST = 8;
bool is_zero(const uint8_t* m) {
  static constexpr uint8_t z[6] = {};
  return memcmp(m, z, 6) == 0;
}
wlan_peer* table(wlan_dev* d) { return d ? static_cast<wlan_peer*>(d->peer_table) : nullptr; }
uint32_t rows(const wlan_dev* d) {
  if (!d || !d->peer_table) return 0;
  return d->peer_rows < WLAN_MAX_PEER_ROWS ? d->peer_rows : (uint32_t)WLAN_MAX_PEER_ROWS;
}
bool used(const wlan_peer* p) { return !is_zero(p->mac_addr); }
}  // namespace

void wlan_peer_history_record(wlan_dev* d, uint32_t kind, const uint8_t* mac, uint32_t type, wlan_vdev* v, uint8_t a, uint8_t b) {
  if (!d->peer_hist || !d->peer_hist_size) return;
  uint8_t* r = d->peer_hist + HIST_REC_BYTES * d->peer_hist_next;
  memset(r, 0, HIST_REC_BYTES);
  // The time stays 0: the global time-stamp switch is off.
  wlan_put_le32(r + 8, kind);
  wlan_put_le32(r + 12, HIST_CONST);
  wlan_put_be32(r + 16, wlan_get_be32(mac + 2));
  wlan_put_le32(r + 20, type);
  wlan_put_le32(r + 24, (uint32_t)(uintptr_t)v);
  r[28] = v ? v->id : 0xff;
  r[29] = v ? v->type : 0xff;
  r[30] = a;
  r[31] = b;
  d->peer_hist_next = (uint16_t)((d->peer_hist_next + 1) % d->peer_hist_size);
}

// ---- lookups ----------------------------------------------------------------------------

uint32_t wlan_peer_table_rows(const wlan_dev* d) { return rows(d); }

wlan_peer* wlan_peer_table_row(wlan_dev* d, uint32_t i) { return i < rows(d) ? &table(d)[i] : nullptr; }

wlan_peer* wlan_vdev_find_peer(wlan_vdev* v, const uint8_t* mac) {
  if (!v || !mac || is_zero(mac)) return nullptr;
  wlan_dev* d = v->dev;
  const bool skip_hidden = v->type == WLAN_VDEV_TYPE_AP || v->type == WLAN_VDEV_TYPE_NDI;
  for (uint32_t i = 0; i < rows(d); ++i) {
    wlan_peer* p = &table(d)[i];
    if (p->vdev != v || p->mac_id != v->mac_id || memcmp(p->mac_addr, mac, 6) != 0) continue;
    if (skip_hidden && p->type == WLAN_PEER_TYPE_HIDDEN) continue;
    return p;
  }
  return nullptr;
}

wlan_peer* wlan_find_peer_by_mac(wlan_dev* d, const uint8_t* mac) {
  if (!mac || is_zero(mac)) return nullptr;
  for (uint32_t i = 0; i < rows(d); ++i)
    if (memcmp(table(d)[i].mac_addr, mac, 6) == 0) return &table(d)[i];
  return nullptr;
}

void wlan_vdev_iterate_peers(wlan_dev* d, wlan_vdev* v, wlan_peer_iter_fn fn, void* ctx) {
  for (uint32_t i = 0; i < rows(d); ++i) {
    wlan_peer* p = &table(d)[i];
    if (!used(p) || (v && p->vdev != v)) continue;
    if (fn(p, ctx)) return;
  }
}

int wlan_peer_find_row_of_vdev(wlan_dev* d, wlan_vdev* v) {
  for (uint32_t i = 0; i < rows(d); ++i)
    if (used(&table(d)[i]) && table(d)[i].vdev == v) return (int)i;
  return -1;
}

void wlan_vdev_pause_peers(wlan_vdev* v, uint32_t module, uint32_t tid_mask, uint32_t pause) {
  if (!v || !v->dev) return;
  // Under the table lock: the delete confirmation frees rows on the pdev's thread.
  wlan_vdev_lock();
  for (uint32_t i = 0; i < rows(v->dev); ++i) {
    wlan_peer* p = &table(v->dev)[i];
    if (!used(p) || p->vdev != v || !p->wal || p->wal->delete_pending || (p->delete_flags & WLAN_PEER_DEL_DELETED))
      continue;
    if (pause) wal_connection_pause_enable(p->wal, module, tid_mask, 1);
    else wal_connection_pause_disable(p->wal, module, tid_mask);
  }
  wlan_vdev_unlock();
}

bool wlan_vdev_has_live_peers(wlan_vdev* v) {
  // The vdev's own references (its self peers, and the BSS peer that an
  // access point or NDI frees with itself) go with the vdev; any other
  // reference, the host's on one of those rows included, keeps it.
  const bool own_bss = v->type == WLAN_VDEV_TYPE_AP || v->type == WLAN_VDEV_TYPE_NDI;
  for (uint32_t i = 0; i < rows(v->dev); ++i) {
    const wlan_peer* p = &table(v->dev)[i];
    if (!used(p) || p->vdev != v || (p->delete_flags & WLAN_PEER_DEL_DELETED)) continue;
    const uint32_t own = (p == v->self_peers[0]) + (p == v->self_peers[1]) + (own_bss && p == v->bss_peer);
    if (p->ref_count > own) return true;
  }
  return false;
}

uint8_t wlan_vdev_get_peer_count(wlan_vdev* v) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < rows(v->dev); ++i) {
    const wlan_peer* p = &table(v->dev)[i];
    if (used(p) && p->vdev == v && p != v->bss_peer && p->type != WLAN_PEER_TYPE_HIDDEN &&
        !(p->delete_flags & WLAN_PEER_DEL_DELETED))
      ++n;
  }
  return (uint8_t)n;
}

bool wlan_vdev_any_assoc_peer_without_flag(wlan_vdev* v) {
  for (uint32_t i = 0; i < rows(v->dev); ++i) {
    const wlan_peer* p = &table(v->dev)[i];
    if (used(p) && p->vdev == v && (p->state & WLAN_PEER_STATE_ASSOC_MASK) == WLAN_PEER_STATE_ASSOCIATED &&
        !(p->flags & WLAN_PEER_F_NO_BSS_PARAM0))
      return true;
  }
  return false;
}

void wlan_vdev_update_bss_peer_param0(wlan_vdev* v, wlan_peer* bss) {
  if (!bss) return;
  if (wlan_vdev_any_assoc_peer_without_flag(v)) {
    bss->flags &= ~WLAN_PEER_F_NO_BSS_PARAM0;
    if (bss->wal) wal_peer_set_param(bss->wal, WAL_PEER_PARAM_BSS_PARAM0, 0);
  } else {
    bss->flags |= WLAN_PEER_F_NO_BSS_PARAM0;
    if (bss->wal) wal_peer_set_param(bss->wal, WAL_PEER_PARAM_BSS_PARAM0, 1);
  }
}
