// Per-peer receive state: one data_rx_peer per peer, created and deleted on
// the pdev's peer events (delivered on "WLAN BE"), kept in step with
// address-search changes and key installations; block-ack window set-up and
// teardown; the flush of a peer's held frames; the data-receive trace record.
//
// The peer events name the peer by its id (the peer record may already be
// gone when the deletion reaches this thread), so the receive states are
// also kept by peer id: the deletion finds its state there, never through a
// peer record that may have been freed.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/datapath/datarx/data_rx.h"

CMNOS_ASSERT_FILE("data_rx_peer");

// The lines the assert reasons report, named by the check.
enum : uint32_t {
  LINE_PKTLOG_NO_PEER = 335,    // a packet-log record without the peer
  LINE_PKTLOG_NO_PDEV = 336,    // a packet-log record of a peer without its pdev
  LINE_ELEMS_LEFT = 98,         // a peer flush that left reorder elements
  LINE_FLUSH_NO_PEER = 103,     // a flush of a record without its peer
  LINE_FLUSH_NO_PDEV = 104,     // a flush of a peer without its pdev
  LINE_EVENT_NULL = 272,        // a pdev event without its record
};

namespace {
constexpr uint32_t PEER_IDS = 257;          // host peer ids 1 to 256
constexpr uint32_t TRACE_PEER_FLAGS = 0x200;
constexpr uint32_t TRACE_TID_NONE = 255;
constexpr uint32_t EV_PEER_CREATED = 0x2, EV_PEER_DELETED = 0x4, EV_AST_MAP = 0x8, EV_AST_UNMAP = 0x10;
constexpr uint32_t CIPHER_TKIP_LAST = 3;     // ciphers 1 to 3: 24-bit sequence counters
constexpr uint32_t KEY_TIDS = 16;            // a 128-bit counter fills the QoS TIDs' records
constexpr uint32_t PAIRWISE_TIDS = 18;       // TIDs 0 to 17
}  // namespace

WLAN_BSS static data_rx_peer* data_rx_by_id[PEER_IDS];
// The last trace record written and the records written (the packet-info
// ring of the host side is above data receive; its consumer reads these).
WLAN_BSS uint8_t data_rx_trace_last[32];
WLAN_BSS uint32_t data_rx_trace_count;

data_rx_peer* data_rx_peer_of(const wal_peer* peer) { return peer ? static_cast<data_rx_peer*>(peer->data_rx) : nullptr; }

data_rx_peer* data_rx_peer_alloc(data_rx_block* block) {
  if (!block || !block->peer_pool) return nullptr;
  auto* rp = static_cast<data_rx_peer*>(_pool_alloc(block->peer_pool));
  if (!rp) return nullptr;
  memset(rp, 0, sizeof *rp);
  for (uint32_t t = 0; t < DATA_RX_TIDS; ++t) {
    rp->win_size[t] = 1;
    rp->win_start[t] = DATA_RX_WIN_NONE;
  }
  rp->group_key_cur = rp->group_key_pending = DATA_RX_KEY_NONE;
  return rp;
}

void data_rx_peer_free(data_rx_block* block, data_rx_peer* rp) {
  if (!block || !rp) return;
  const uint32_t id = rp->word0 & DATA_RX_PEER_ID_MASK;
  if (id < PEER_IDS && data_rx_by_id[id] == rp) data_rx_by_id[id] = nullptr;
  _pool_free(block->peer_pool, rp);
}

// ---- trace ------------------------------------------------------------------------------

void data_rx_trace(data_rx_peer* rp, const void* rec, uint32_t tid, uint32_t mode, uint32_t value, uint32_t kind,
                   uint32_t info, uint32_t flags_choice, uint32_t) {
  // The record is written in place, each of its bytes once.
  uint8_t* const r = data_rx_trace_last;
  const bool has_tid = rp && tid < DATA_RX_TIDS;
  uint16_t w0;
  uint8_t b2 = 0, b3 = 0;
  uint32_t w4 = 0, w12 = tid & 0x1f;
  if (rp) {
    const uint32_t vdev_id = rp->vdev ? (rp->vdev->vdev_id & 7) : 7;
    w0 = (uint16_t)((kind & 0x1f) | vdev_id << 5 | (rp->word0 & 0xff) << 8);
    b2 = (uint8_t)((rp->group_key_pending & 3) << 4 | (rp->group_key_cur & 3) << 6);
    b3 = has_tid ? rp->win_size[tid] : 0;
    w4 = (rp->group_cipher & 0xfu) | (rp->unicast_cipher & 0xfu) << 4;
    w12 |= (rp->word0 >> DATA_RX_PN_VALID_SHIFT) << 8;
  } else {
    w0 = (uint16_t)((kind & 0x1f) | 0xffe0);
  }
  memcpy(r, &w0, 2);
  r[2] = b2;
  r[3] = b3;
  if (has_tid) w4 |= (uint32_t)(rp->win_start[tid] & 0xfff) << 8;
  if (kind != 10) w4 |= (value & 0xfff) << 20;
  memcpy(r + 4, &w4, 4);
  memcpy(r + 8, &info, 4);
  if (kind == 10) w12 |= (value & 7) << 5;
  memcpy(r + 12, &w12, 4);
  if (has_tid)
    memcpy(r + 16, &rp->pn[tid], 8);
  else
    memset(r + 16, 0, 8);
  uint32_t tail[2] = {0, 0};
  if (rec && mode == 1) {
    const auto* m = static_cast<const wal_rx_msdu*>(rec);
    if (m->status_buf) {
      tail[0] = wal_rx_status_word(m, 4);
      tail[1] = (wal_rx_status_word(m, 12) & 0xffff0000u) | (wal_rx_status_word(m, 5) & 0xffffu);
    }
  } else if (rec && mode == 0) {
    memcpy(tail, rec, 8);
  }
  memcpy(r + 24, tail, 8);
  (void)flags_choice;
  ++data_rx_trace_count;
}

void data_rx_peer_record_pktlog(data_rx_peer* rp, uint32_t kind) {
  A_ASSERT_LINE(rp && rp->peer, LINE_PKTLOG_NO_PEER);
  A_ASSERT_LINE(rp->peer->pdev, LINE_PKTLOG_NO_PDEV);
  data_rx_trace(rp, nullptr, TRACE_TID_NONE, 2, 0, kind, 0, TRACE_PEER_FLAGS, rp->peer->pdev->pdev_id);
}

// ---- flush -----------------------------------------------------------------------------

namespace {
// Flushes every element of the peer entirely with `reason`.
void flush_elems(data_rx_block* block, data_rx_peer* rp, uint32_t reason) {
  for (data_rx_reorder_elem* e = rp->reorder_elems; e;) {
    data_rx_reorder_elem* next = e->next;
    data_rx_reorder_tid_flush(block, rp, e, e->tid, reason, DATA_RX_WIN_NONE);
    e = next;
  }
  A_ASSERT_LINE(!rp->reorder_elems, LINE_ELEMS_LEFT);
}
}  // namespace

void data_rx_peer_flush(void* b, void* p, uint32_t reason) {
  auto* block = static_cast<data_rx_block*>(b);
  auto* peer = static_cast<wal_peer*>(p);
  data_rx_peer* rp = data_rx_peer_of(peer);
  if (!block || !rp) return;
  flush_elems(block, rp, reason);
  A_ASSERT_LINE(rp->peer, LINE_FLUSH_NO_PEER);
  A_ASSERT_LINE(rp->peer->pdev, LINE_FLUSH_NO_PDEV);
  if (block->ppdu_rcvd_cb) block->ppdu_rcvd_cb(rp->peer->pdev->pdev_id);
}

// ---- pdev events ---------------------------------------------------------------------------

namespace {
// The peer flags change under atomic updates on the upper MAC's thread.
bool special(const wal_peer* p) {
  return (p->rx_flags & WAL_PEER_RX_F_SPECIAL) || (__atomic_load_n(&p->peer_flags, __ATOMIC_RELAXED) & WAL_PEER_F_SELF);
}

// Deletion by id: the peer record may be gone; only the receive state is used.
void peer_gone(data_rx_block* block, uint32_t id) {
  data_rx_peer* rp = id < PEER_IDS ? data_rx_by_id[id] : nullptr;
  if (!rp) return;
  flush_elems(block, rp, DATA_RX_REL_PEER);
  data_rx_reorder_peer_free_all(block, rp);
  wal_peer* peer = wal_peer_get_by_id(id);
  if (peer && peer == rp->peer) peer->data_rx = nullptr;
  data_rx_peer_free(block, rp);
}

void peer_create(data_rx_block* block, uint32_t id) {
  wal_peer* peer = wal_peer_get_by_id(id);
  if (!peer || special(peer) || peer->data_rx) return;
  // An id taken again before the old peer's deletion arrived: the old state goes first.
  if (id < PEER_IDS && data_rx_by_id[id]) peer_gone(block, id);
  if (wal_register_data_event_notif_with_param(peer, nullptr, data_rx_peer_event_sec_ind, DATA_RX_PEER_EVENTS,
                                               WLAN_THREAD_BE) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "data_rx: peer %u without key and window events (no notifier)", id);
  data_rx_peer* rp = data_rx_peer_alloc(block);
  if (!rp) {
    // More peers than receive states: the peer's frames take the unknown-peer path.
    WLAN_MSG(MSG_LEGACY_ERROR, "data_rx: no receive state for peer %u (pool empty)", id);
    return;
  }
  rp->vdev = peer->vdev;
  rp->vdev_type = peer->vdev ? peer->vdev->type : 0;
  rp->peer = peer;
  rp->word0 = id & DATA_RX_PEER_ID_MASK;
  if (id < PEER_IDS) data_rx_by_id[id] = rp;
  peer->data_rx = rp;
}
}  // namespace

void data_rx_pdev_event(void*, wal_pdev_event* ev, void* arg) {
  A_ASSERT_LINE(ev, LINE_EVENT_NULL);
  auto* block = static_cast<data_rx_block*>(arg);
  if (!block) return;
  const wal_pdev_peer_event pe = wal_pdev_event_get_peer(ev);
  switch (ev->type) {
    case EV_PEER_CREATED:
      peer_create(block, pe.peer_id);
      break;
    case EV_PEER_DELETED:
      peer_gone(block, pe.peer_id);
      break;
    case EV_AST_MAP:
    case EV_AST_UNMAP: {
      wal_peer* peer = wal_peer_get_by_id(pe.peer_id);
      if (!peer || special(peer)) return;
      data_rx_peer* rp = data_rx_peer_of(peer);
      if (!rp) return;
      if (ev->type == EV_AST_UNMAP) {
        data_rx_peer_flush(block, peer, DATA_RX_REL_PEER);
      } else {
        rp->word0 = (rp->word0 & ~DATA_RX_PEER_ID_MASK) | (pe.peer_id & DATA_RX_PEER_ID_MASK);
        rp->group_key_cur = rp->group_key_pending = DATA_RX_KEY_NONE;
      }
      break;
    }
    default:
      break;
  }
}

// ---- peer data events: key installed, window set-up and teardown -----------------------------

namespace {
void key_installed(data_rx_block* block, wal_peer* peer, data_rx_peer* rp, const uint8_t* payload) {
  data_rx_key_event k;
  memcpy(&k, payload, sizeof k);
  if (k.cipher >= DATA_RX_CIPHERS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "data_rx: key of cipher %u for peer %u refused", k.cipher, rp->word0 & DATA_RX_PEER_ID_MASK);
    return;
  }
  const bool pairwise = k.group == 0;
  data_rx_trace(rp, nullptr, TRACE_TID_NONE, 2, 0, 16, k.cipher, TRACE_PEER_FLAGS, peer->pdev ? peer->pdev->pdev_id : 0);
  if (pairwise)
    rp->unicast_cipher = (uint8_t)k.cipher;
  else
    rp->group_cipher = (uint8_t)k.cipher;
  data_rx_event ev = {};
  ev.kind = DATA_RX_EV_KEY;
  ev.peer_id = (uint16_t)(rp->word0 & DATA_RX_PEER_ID_MASK);
  ev.vdev_id = rp->vdev ? (uint8_t)rp->vdev->vdev_id : 0;
  ev.unicast = pairwise ? 1 : 0;
  ev.sec_type = (uint8_t)k.cipher;
  ev.value1 = k.word1;
  ev.value2 = k.word2;
  memcpy(ev.key, k.rsc, sizeof ev.key);
  if (k.cipher == DATA_RX_CIPHER_WAPI) {
    for (uint32_t t = 0; t < KEY_TIDS; ++t) memcpy(&rp->pn[t], k.rsc, sizeof rp->pn[t]);
    if (pairwise)
      for (uint32_t t = 0; t < DATA_RX_TIDS; ++t) rp->word0 &= ~data_rx_pn_valid_bit(t);
  } else if (pairwise) {
    // Held frames go out under the old counters before they change.
    for (data_rx_reorder_elem* e = rp->reorder_elems; e;) {
      data_rx_reorder_elem* next = e->next;
      data_rx_reorder_tid_flush(block, rp, e, e->tid, DATA_RX_REL_KEY, DATA_RX_WIN_NONE);
      e = next;
    }
    for (uint32_t t = 0; t < PAIRWISE_TIDS; ++t) {
      memset(&rp->pn[t], 0, sizeof rp->pn[t]);
      memcpy(&rp->pn[t], k.rsc, 8);
      rp->word0 |= data_rx_pn_valid_bit(t);
    }
  } else if (k.cipher > CIPHER_TKIP_LAST || k.cipher == DATA_RX_CIPHER_NONE) {
    rp->group_key_pending = (uint8_t)k.key_index;
    memset(rp->pending_rsc, 0, sizeof rp->pending_rsc);
    memcpy(rp->pending_rsc, k.rsc, 8);
  }
  if (block->event_cb) block->event_cb(block, ev.peer_id, &ev);
  data_rx_trace(rp, nullptr, TRACE_TID_NONE, 2, 0, 17, k.cipher, TRACE_PEER_FLAGS, peer->pdev ? peer->pdev->pdev_id : 0);
}

void window_event(data_rx_block* block, data_rx_peer* rp, const uint8_t* payload) {
  data_rx_window_event w;
  memcpy(&w, payload, sizeof w);
  if (w.tid > DATA_RX_TID_NON_QOS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "data_rx: block-ack window of TID %u refused", w.tid);
    return;
  }
  const uint32_t tid = w.tid;
  if (w.enable) {
    data_rx_trace(rp, nullptr, tid, 2, w.ssn, 12, w.buf_size, TRACE_PEER_FLAGS, 0);
    // The window is at most the vdev's largest receive window, never above 64.
    uint32_t max = rp->vdev && rp->vdev->rx_max_ba_win ? (uint32_t)rp->vdev->rx_max_ba_win : (uint32_t)DATA_RX_WIN_MAX;
    if (max > DATA_RX_WIN_MAX) max = DATA_RX_WIN_MAX;
    uint32_t size = w.buf_size ? w.buf_size : max;
    if (size > max) {
      WLAN_MSG(MSG_LEGACY_ERROR, "data_rx: block-ack window of %u on TID %u capped at %u", size, tid, max);
      size = max;
    }
    // Frames held under the old window are released first.
    if (data_rx_reorder_elem* e = data_rx_reorder_tid_get_elem(rp->reorder_elems, tid))
      data_rx_reorder_tid_flush(block, rp, e, tid, DATA_RX_REL_DELBA, DATA_RX_WIN_NONE);
    rp->win_size[tid] = (uint8_t)size;
    rp->win_start[tid] = (uint16_t)((w.ssn + DATA_RX_SEQ_MOD - 1) & DATA_RX_SEQ_MASK);
    rp->word0 &= ~data_rx_pn_valid_bit(tid);
    data_rx_trace(rp, nullptr, tid, 2, w.ssn, 13, size, TRACE_PEER_FLAGS, 0);
  } else {
    data_rx_trace(rp, nullptr, tid, 2, 0, 14, 0, TRACE_PEER_FLAGS, 0);
    if (data_rx_reorder_elem* e = data_rx_reorder_tid_get_elem(rp->reorder_elems, tid))
      data_rx_reorder_tid_flush(block, rp, e, tid, DATA_RX_REL_DELBA, DATA_RX_WIN_NONE);
    rp->win_size[tid] = 1;
    data_rx_trace(rp, nullptr, tid, 2, 0, 15, 0, TRACE_PEER_FLAGS, 0);
  }
}
}  // namespace

void data_rx_peer_event_sec_ind(wal_peer* peer, const uint32_t* record) {
  data_rx_block* block = data_rx_get_block();
  data_rx_peer* rp = data_rx_peer_of(peer);
  if (!block || !rp || !record) return;
  const auto* payload = reinterpret_cast<const uint8_t*>(record + 1);
  if (record[0] == DATA_RX_PEER_EV_KEY)
    key_installed(block, peer, rp, payload);
  else if (record[0] == DATA_RX_PEER_EV_WINDOW)
    window_event(block, rp, payload);
}
