// The MPDU handler of data receive: for each MPDU of a pass it decides
// whether it is a fragment for the host's defragmentation, a frame to drop
// (not data, unencrypted where encryption is required, a duplicate, a
// replay, too old, from a peer without receive state), a frame to deliver
// at once, or one to hold in the reorder buffer; accepted MSDUs go to the
// host side in one batch per call, and what the host side leaves goes back
// to the remote ring.
//
// Window decision of a unicast MPDU with sequence number s, window size W
// and last delivered sequence number L (e = L + 1, d = s - e mod 4096):
// d < W is inside the window (s = e expected, else stored), d > 2046 behind
// it (a duplicate or an old frame), otherwise ahead of it (the window moves).
#include <string.h>

#include "buf/wlan_buf.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "wal/core/obj/wal_core_ops.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/datapath/datarx/blockack.h"
#include "wal/datapath/datarx/data_rx.h"
#include "wal/datapath/datarx/data_rx_hold.h"
#include "wal/datapath/datarx/data_rx_module.h"

CMNOS_ASSERT_FILE("data_rx");

// The lines the assert reasons report, named by the check.
enum : uint32_t {
  LINE_COUNT_NO_CHAIN = 666,    // an MSDU count asked of a chain that ends at its first
  LINE_BYTES_NO_CHAIN = 684,    // an MSDU byte count asked of a chain that ends at its first
  LINE_DELIVER_NO_PDEV = 643,   // a delivered list without its pdev
  LINE_EMPTY_LIST = 759,        // an empty list, or one without a pdev
  LINE_NOTHING_DONE = 1370,     // a list nothing was done with
};

namespace {
constexpr uint32_t SW3_SEQ_SHIFT = 16;
constexpr uint32_t HDR_COPY = 292;             // status byte of the 802.11 header copy
constexpr uint32_t HDR_ADDR2 = 302, HDR_ADDR3 = 308, HDR_QOS = 316;
constexpr uint32_t ATTN_FRAG = 1u << 13;
constexpr uint32_t ATTN_FRAG_EXCLUDE = WAL_RX_ATTN_PEER_INVALID | WAL_RX_ATTN_PEER_TIMEOUT | WAL_RX_ATTN_NULL_DATA |
                                       WAL_RX_ATTN_MGMT | WAL_RX_ATTN_CTRL;
constexpr uint32_t ATTN_UNENC_FLAG = 1u << 24;
constexpr uint32_t ATTN_NOTICE_ERRORS = WAL_RX_ATTN_MPDU_LEN_ERR | WAL_RX_ATTN_DECRYPT_ERR | WAL_RX_ATTN_FCS_ERR;
constexpr uint32_t MSDU_F_DELIVER_DUP = 1u << 23;
constexpr uint32_t VDEV_F_ENC_CHECK = 1u << 7;
constexpr uint8_t FC0_QOS = 1u << 7, FC1_PROTECTED = 1u << 6;
constexpr uint8_t QOS_ACK_MASK = 0x60, QOS_NO_ACK = 0x20;
constexpr uint32_t VDEV_RX_GEN_DROPPED = 4, VDEV_RX_GEN_DATA = 5, VDEV_RX_GEN_PPDU = 7;
constexpr uint32_t SNR_KIND_DATA = 1, SW_CHAIN_RSSI = 26, SW_RSSI_COMB = 30;
constexpr uint32_t TRACE_MPDU = 0x100;

constexpr uint32_t MGMT_MIN_BYTES = 24;   // a management header
constexpr uint32_t PHYERR_MIN_BYTES = 4;  // a phy-error report's first word
constexpr uint32_t SB_CAPTURE = 67;       // status byte of the beamforming-capture mark
constexpr uint32_t SW_MGMT_RATE = 37, SW_MGMT_PHY_MODE = 38, PHY_MODE_MASK = 0xffff;
constexpr uint32_t SB_ERR_STATUS = 92, SB_RX_FLAGS = 94;
constexpr uint32_t NULL_DATA_MIN_BYTES = 24;  // a data header

WLAN_BSS data_rx_mgmt_fn data_rx_mgmt_cb;

// A management MPDU or phy-error report of the local ring that arrived whole
// goes to the registered handler before its buffers are returned (its first
// buffer holds the ring's `header` bytes of components, then the frame or
// report), with the status words the management path reads; frames with
// receive errors, discarded ones and ones spread over several buffers are not
// offered. A null data frame is offered only when its sender has no receive
// state (`known` false): the management path deauthenticates such a sender.
void offer_mgmt(wal_pdev* pdev, const wal_rx_msdu* first, uint32_t attn, uint32_t header, bool known) {
  const data_rx_mgmt_fn fn = data_rx_mgmt_cb;
  const uint32_t kinds = WAL_RX_ATTN_MGMT | WAL_RX_ATTN_PHY_ERR | (known ? 0u : (uint32_t)WAL_RX_ATTN_NULL_DATA);
  if (!fn || !pdev || !(attn & kinds) || (attn & ATTN_NOTICE_ERRORS) ||
      (first->flags & WAL_RX_MSDU_F2_DISCARDED) || (first->status & WAL_RX_MSDU_F_ERROR))
    return;
  const bool phy_err = (attn & WAL_RX_ATTN_PHY_ERR) != 0;
  const uint32_t min_bytes = phy_err ? PHYERR_MIN_BYTES : (attn & WAL_RX_ATTN_MGMT) ? MGMT_MIN_BYTES : NULL_DATA_MIN_BYTES;
  const wlan_buf_desc* b = first->buf_head;
  if (!b || !b->data || b->length < header + min_bytes || b->next ||
      (first->next && first->next != first->chain_end)) {
    WLAN_MSG(MSG_LEGACY_LOW, "data_rx: management MPDU not whole in one buffer, dropped");
    return;
  }
  data_rx_mgmt_status st;
  st.flags = phy_err ? (uint32_t)DATA_RX_MGMT_F_PHY_ERR : 0u;
  st.rssi_comb = wal_rx_status_word(first, SW_RSSI_COMB) & 0xff;
  for (uint32_t i = 0; i < DATA_RX_MGMT_CHAINS; ++i) st.chain_rssi[i] = wal_rx_status_word(first, SW_CHAIN_RSSI + i);
  st.phyerr_code = wal_rx_status_word(first, WAL_RX_SW_PPDU_ERR0);
  st.phyerr_status = wal_rx_status_word(first, WAL_RX_SW_PPDU_ERR1);
  st.tsf[0] = wal_rx_status_word(first, WAL_RX_SW_TSF0);
  st.tsf[1] = wal_rx_status_word(first, WAL_RX_SW_TSF1);
  st.capture = first->status_buf[SB_CAPTURE];
  st.err_status = first->status_buf[SB_ERR_STATUS];
  st.rx_flags = first->status_buf[SB_RX_FLAGS];
  st.rate_kbps = wal_rx_status_word(first, SW_MGMT_RATE);
  st.phy_mode = wal_rx_status_word(first, SW_MGMT_PHY_MODE) & PHY_MODE_MASK;
  fn(pdev, b->data + header, b->length - header, st.rssi_comb, &st);
}

struct call_state {
  data_rx_block* block;
  wal_peer* peer;
  data_rx_peer* rp;
  wal_vdev* vdev;
  wal_pdev* pdev;
  uint32_t tid, ac, vdev_id;
  uint16_t peer_id;
  wal_rx_msdu* end;
  wal_rx_msdu* direct_first;
  wal_rx_msdu* direct_end;
  uint32_t direct_msdus;
  uint32_t delivered, stored, dropped, frags, stored_msdus;
  data_rx_reorder_elem* release_pending;
  bool stale;
};

WLAN_BSS uint8_t data_rx_notice_addr[6];
WLAN_BSS uint32_t data_rx_notice_ms;
WLAN_BSS uint16_t data_rx_notice_count;
WLAN_BSS uint8_t data_rx_notice_valid;

uint32_t attention(const wal_rx_msdu* m) { return wal_rx_status_word(m, WAL_RX_SW_ATTN); }
uint32_t seq_of(const wal_rx_msdu* m) {
  return (wal_rx_status_word(m, WAL_RX_SW_MPDU_START) >> SW3_SEQ_SHIFT) & DATA_RX_SEQ_MASK;
}
uint8_t status_byte(const wal_rx_msdu* m, uint32_t at) { return m->status_buf ? m->status_buf[at] : 0; }

// Returns the MPDU's records to the remote ring and counts it as dropped.
void drop(call_state& c, wal_rx_msdu* first, uint32_t kind) {
  first->flags |= WAL_RX_MSDU_F2_HANDED;
  data_rx_trace(c.rp, first, c.tid, 1, seq_of(first), kind, attention(first), TRACE_MPDU, c.pdev->pdev_id);
  wal_rx_msdu_free_to_ring(first, 0);
  ++c.dropped;
}

void append(call_state& c, wal_rx_msdu* first) {
  if (!c.direct_first) c.direct_first = first;
  c.direct_end = first->chain_end;
  c.direct_msdus += data_rx_get_msdu_count(first);
}

void deliver_direct(call_state& c) {
  if (!c.direct_first) return;
  uint32_t n = 0;
  for (wal_rx_msdu* m = c.direct_first; m && m != c.direct_end; m = m->next) ++n;
  wal_rx_msdu* kept = nullptr;
  if (c.block->deliver_cb) {
    const wal_pdev* const p = wal_rx_msdu_pdev(c.direct_first);
    c.block->deliver_cb(p ? p->pdev_id : c.pdev->pdev_id, c.peer_id, (uint8_t)c.vdev_id, (uint8_t)c.tid, c.direct_first,
                        n, &kept, DATA_RX_ORIGIN_DIRECT);
  }
  data_rx_msdu_process_delivered_list(c.pdev, c.direct_first, n, kept, 1);
  c.delivered += c.direct_msdus;
  c.direct_first = c.direct_end = nullptr;
  c.direct_msdus = 0;
}

void run_pending_release(call_state& c) {
  if (!c.release_pending) return;
  data_rx_reorder_elem* e = data_rx_reorder_tid_find_elem(c.rp->reorder_elems, c.tid);
  c.release_pending = nullptr;
  if (e && (e->bitmap & 1)) data_rx_reorder_tid_release(c.block, c.rp, e, c.tid);
}

// Stores the MPDU: true when stored (else it was dropped and counted).
inline __attribute__((always_inline)) bool store(call_state& c, wal_rx_msdu* first, data_rx_reorder_elem* e) {
  const uint32_t r = data_rx_reorder_tid_store_held(c.rp, e, c.tid, first, &c.stored_msdus);
  if (r == DATA_RX_STORE_OK) {
    ++c.stored;
    return true;
  }
  if (r == DATA_RX_STORE_NO_RECORD)
    WLAN_MSG(MSG_LEGACY_ERROR, "data_rx: no hold record for SN %u of TID %u, MPDU dropped", seq_of(first), c.tid);
  data_rx_ac_count(c.vdev, c.ac, DRX_AC_DUP_DROPPED);
  drop(c, first, 1);
  return false;
}

// An MPDU that may go out at once: through the PN check, or behind the
// frames the TID holds.
void expected(call_state& c, wal_rx_msdu* first) {
  data_rx_reorder_elem* e = data_rx_reorder_tid_find_elem(c.rp->reorder_elems, c.tid);
  if (!e) {
    if (data_rx_check_and_update_pn(c.rp, c.tid, first)) {
      append(c, first);
    } else {
      data_rx_ac_count(c.vdev, c.ac, DRX_AC_REPLAY);
      drop(c, first, 0);
    }
    return;
  }
  if (!store(c, first, e)) return;
  e = data_rx_reorder_tid_find_elem(c.rp->reorder_elems, c.tid);
  if (!e) return;
  if (!c.direct_first)
    data_rx_reorder_tid_release(c.block, c.rp, e, c.tid);
  else
    c.release_pending = e;
}

// A No-Ack frame exempt from the encryption check goes out as the expected
// one; while the TID holds frames it can only join them inside the window,
// anything else takes the window decision.
bool no_ack_in_order(call_state& c, wal_rx_msdu* first) {
  if (!data_rx_reorder_tid_find_elem(c.rp->reorder_elems, c.tid)) return true;
  const uint32_t d = (seq_of(first) - c.rp->win_start[c.tid] - 1) & DATA_RX_SEQ_MASK;
  return d < c.rp->win_size[c.tid];
}

void dup_drop(call_state& c, wal_rx_msdu* first) {
  if (first->status & MSDU_F_DELIVER_DUP)
    append(c, first);
  else
    drop(c, first, 2);
}

// A frame ahead of the window: what came before goes out, the window moves
// so that the frame takes its last slot.
void ahead(call_state& c, wal_rx_msdu* first, uint32_t s) {
  if (c.direct_first) WLAN_MSG(MSG_LEGACY_MED, "data_rx: OOW: release wal rx list", 0);
  deliver_direct(c);
  run_pending_release(c);
  const uint32_t w = c.rp->win_size[c.tid];
  if (data_rx_reorder_elem* e = data_rx_reorder_tid_find_elem(c.rp->reorder_elems, c.tid))
    data_rx_reorder_tid_flush(c.block, c.rp, e, c.tid, DATA_RX_REL_BAR, s);
  const uint32_t l = c.rp->win_start[c.tid];
  if (((s - l) & DATA_RX_SEQ_MASK) > w) c.rp->win_start[c.tid] = (uint16_t)((s - w) & DATA_RX_SEQ_MASK);
  if (!store(c, first, data_rx_reorder_tid_find_elem(c.rp->reorder_elems, c.tid))) return;
  data_rx_reorder_elem* e = data_rx_reorder_tid_find_elem(c.rp->reorder_elems, c.tid);
  if (e && (e->bitmap & 1)) data_rx_reorder_tid_release(c.block, c.rp, e, c.tid);
}

void window(call_state& c, wal_rx_msdu* first) {
  const uint32_t s = seq_of(first);
  data_rx_peer* rp = c.rp;
  const uint32_t w = rp->win_size[c.tid];
  if (rp->win_start[c.tid] == DATA_RX_WIN_NONE) rp->win_start[c.tid] = (uint16_t)((s - 1) & DATA_RX_SEQ_MASK);
  const uint32_t l = rp->win_start[c.tid];
  const uint32_t e = (l + 1) & DATA_RX_SEQ_MASK;
  const uint32_t d = (s - e) & DATA_RX_SEQ_MASK;
  if (d < w) {
    if (s == e) {
      expected(c, first);
    } else {
      store(c, first, data_rx_reorder_tid_find_elem(rp->reorder_elems, c.tid));
    }
    return;
  }
  if (w == 1) {
    if (s != l) {
      expected(c, first);
      return;
    }
    data_rx_ac_count(c.vdev, c.ac, DRX_AC_DUP_NO_BA);
    dup_drop(c, first);
    return;
  }
  if (d > DATA_RX_SEQ_AHEAD_MAX) {
    data_rx_ac_count(c.vdev, c.ac, DRX_AC_BEHIND);
    wal_peer_rx_stats* ps = wal_rx_peer_stats(c.peer);
    const bool tid_counted = ps && c.tid < WAL_PEER_RX_STAT_TIDS;
    if (d > DATA_RX_SEQ_MASK - w) {
      if (tid_counted) ++ps->tid_dups[c.tid];
      data_rx_ac_count(c.vdev, c.ac, DRX_AC_RECENT_DUP);
    } else {
      if (tid_counted) ++ps->tid_old[c.tid];
      data_rx_ac_count(c.vdev, c.ac, DRX_AC_OLD);
      WLAN_MSG(MSG_LEGACY_MED, "data_rx: SN %u older than the window start %u of TID %u", s, l, c.tid);
      c.stale = true;
    }
    dup_drop(c, first);
    return;
  }
  ahead(c, first, s);
}

bool encryption_refused(call_state& c, wal_rx_msdu* first, uint32_t attn) {
  const uint32_t cipher = c.tid == DATA_RX_TID_GROUP ? c.rp->group_cipher : c.rp->unicast_cipher;
  const bool exempt = first->status & WAL_RX_MSDU_F_EXEMPT;
  const uint32_t pflags = c.peer ? c.peer->addr_flags : 0;
  bool refuse = false;
  if (c.vdev && (c.vdev->flags & VDEV_F_ENC_CHECK)) {
    if ((attn & ATTN_UNENC_FLAG) && cipher != DATA_RX_CIPHER_WAPI && !exempt) refuse = true;
    if ((pflags & WAL_PEER_ADDR_PROTECT) && !(status_byte(first, HDR_COPY + 1) & FC1_PROTECTED) &&
        cipher != DATA_RX_CIPHER_WAPI && c.vdev->type != DATA_RX_VDEV_TYPE_MONITOR)
      refuse = true;
  }
  if (!(pflags & WAL_PEER_ADDR_AUTHORIZED) && !exempt) refuse = true;
  if (refuse)
    WLAN_PRINTF(MSG_LEGACY_MED,
             "DATA_TXRX_DBGID_DROP_UNENC vdev_id = %d SN=%08x att=%08x peer_flags:0x%x bypass_en_check:%d", (int)c.vdev_id,
             wal_rx_status_word(first, WAL_RX_SW_MPDU_START), attn, pflags, exempt ? 1 : 0);
  return refuse;
}

// A frame from a peer without receive state: a deauthentication notice to
// "WLAN RT" (at most one per transmitter per second), counters, and its
// buffers back to the ring.
void unknown_peer(call_state& c, wal_rx_msdu* list) {
  bool first_seen = false;
  for (wal_rx_msdu* first = list; first && first != c.end;) {
    wal_rx_msdu* next = first->chain_end;
    const uint32_t attn = attention(first);
    if (!first_seen) {
      first_seen = true;
      const uint8_t* ta = first->status_buf ? first->status_buf + HDR_ADDR2 : nullptr;
      const uint32_t now = cmnos_timetick_get_time(0);
      if (ta && !(first->flags & WAL_RX_MSDU_F2_DISCARDED) && !(attn & WAL_RX_ATTN_MCAST) &&
          (!data_rx_notice_valid || memcmp(ta, data_rx_notice_addr, 6) != 0 ||
           now - data_rx_notice_ms >= DATA_RX_UNKNOWN_STA_MS)) {
        cmnos_thread_ctxt* rt = cmnos_thread_started_count() ? wlan_thread_get(WLAN_THREAD_RT) : nullptr;
        void* buf = rt ? cmnos_thread_msg_buf_try_alloc(rt, DATA_RX_UNKNOWN_STA_MSG, sizeof(data_rx_unknown_sta_msg))
                       : nullptr;
        if (buf) {
          memcpy(buf, first->status_buf + HDR_COPY, DATA_RX_UNKNOWN_STA_HDR);
          cmnos_thread_msg_buf_send(rt);
          ++data_rx_notice_count;
          memcpy(data_rx_notice_addr, ta, 6);
          data_rx_notice_ms = now;
          data_rx_notice_valid = 1;
        }
      }
    }
    WLAN_MSG(MSG_LEGACY_LOW, "data_rx: frame of a peer without receive state att %08x SN %u", attn, seq_of(first));
    if (!(attn & ATTN_NOTICE_ERRORS) && first->status_buf) {
      wal_peer* p = nullptr;
      uint32_t f = 0;
      wal_ast_find_peer_by_mac(c.pdev, first->status_buf + HDR_ADDR2, &p, &f);
      if (p) ++c.pdev->data_rx_counters[DRX_PDEV_TA_KNOWN];
      p = nullptr;
      wal_ast_find_peer_by_mac(c.pdev, first->status_buf + HDR_ADDR3, &p, &f);
      if (p) ++c.pdev->data_rx_counters[DRX_PDEV_A3_KNOWN];
    }
    data_rx_trace(nullptr, first, c.tid, 1, seq_of(first), 5, attn, TRACE_MPDU, c.pdev->pdev_id);
    if (!c.vdev || (attn & WAL_RX_ATTN_MCAST))
      ++c.pdev->data_rx_counters[DRX_PDEV_GROUP_OR_NO_VDEV];
    else
      data_rx_ac_count(c.vdev, c.ac, DRX_AC_UNKNOWN_PEER);
    first->flags |= WAL_RX_MSDU_F2_HANDED;
    wal_rx_msdu_free_to_ring(first, 0);
    first = next;
  }
}
// A pass of local-ring (ring 1) MPDUs: their buffers are the firmware's own,
// which the host cannot be told of, and the reorder buffer holds only
// remote-ring frames. While ring 1 does not accept local-ring frames for
// delivery, every MPDU goes straight back to ring 1 (freeing them to ring 2
// would skip them, as they hold no host buffer, and lose ring 1's buffers).
void local_ring_return(call_state& c, wal_rx_msdu* list) {
  wal_rx_ctxt* rx = wal_rx_ctxt_of(c.pdev);
  A_ASSERT(rx);
  if (rx->rings[WAL_RX_RING_LOCAL].flags & WAL_RX_RING_F_LOCAL_OK)
    WLAN_MSG(MSG_LEGACY_MED, "data_rx: local-ring delivery is not provided, MPDUs returned to ring 1", 0);
  uint32_t bufs = 0, mpdus = 0;
  for (wal_rx_msdu* first = list; first && first != c.end;) {
    wal_rx_msdu* const next = first->chain_end;
    for (wal_rx_msdu* m = first; m && m != next; m = m->next) bufs += m->bufs_held;
    // Management frames come to the firmware on this ring (the attention
    // word is read only when a handler takes them).
    if (data_rx_mgmt_cb)
      offer_mgmt(c.pdev, first, attention(first), rx->rings[WAL_RX_RING_LOCAL].header_size, c.rp != nullptr);
    first->flags |= WAL_RX_MSDU_F2_HANDED;
    wal_rx_msdu_free_to_ring(first, 1);
    ++mpdus;
    first = next;
  }
  c.pdev->data_rx_counters[DRX_PDEV_LOCAL_RETURNED] += bufs;
  WLAN_MSG(MSG_LEGACY_LOW, "data_rx: %u local-ring MPDUs of category %u back to ring 1 (%u buffers)", mpdus, c.tid, bufs);
}
}  // namespace

uint16_t data_rx_unknown_sta_notices(void) { return data_rx_notice_count; }

uint32_t data_rx_get_msdu_count(const wal_rx_msdu* first) {
  A_ASSERT_LINE(first->chain_end != first, LINE_COUNT_NO_CHAIN);
  uint32_t n = 0;
  for (const wal_rx_msdu* m = first; m && m != first->chain_end; m = m->next) ++n;
  return n;
}

uint32_t data_rx_get_msdu_bytes(const wal_rx_msdu* first) {
  A_ASSERT_LINE(first->chain_end != first, LINE_BYTES_NO_CHAIN);
  uint32_t n = 0;
  for (const wal_rx_msdu* m = first; m && m != first->chain_end; m = m->next)
    n += (m->status & WAL_RX_MSDU_LEN_MASK) >> WAL_RX_MSDU_LEN_SHIFT;
  return n;
}

void data_rx_msdu_process_delivered_list(wal_pdev* pdev, wal_rx_msdu* list, uint32_t count, wal_rx_msdu*, uint32_t) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_BE);
  A_ASSERT_LINE(pdev, LINE_DELIVER_NO_PDEV);
  uint32_t left = count;
  for (wal_rx_msdu* m = list; m && left; m = m->next, --left)
    if (!(m->flags & (WAL_RX_MSDU_F2_DISCARDED | WAL_RX_MSDU_F2_HANDED))) wal_rx_msdu_free(m);
}

void data_rx(data_rx_block* block, wal_peer* peer, wal_vdev* vdev, uint32_t tid, uint32_t, uint32_t, uint32_t,
             wal_rx_msdu* list, uint32_t ring_mode, wal_rx_msdu* end, wal_rx_msdu* ppdu_end) {
  A_ASSERT(block);
  call_state c;
  // Every field is set here (no zero fill of the whole record first).
  c.direct_first = c.direct_end = nullptr;
  c.direct_msdus = c.delivered = c.stored = c.dropped = c.frags = c.stored_msdus = 0;
  c.release_pending = nullptr;
  c.stale = false;
  c.block = block;
  c.peer = peer;
  c.rp = data_rx_peer_of(peer);
  c.vdev = vdev;
  c.tid = tid;
  c.ac = data_rx_tid_to_ac(tid);
  c.vdev_id = vdev ? vdev->vdev_id : DATA_RX_VDEV_NONE;
  c.peer_id = c.rp ? (uint16_t)(c.rp->word0 & DATA_RX_PEER_ID_MASK) : (uint16_t)DATA_RX_PEER_NONE;
  c.end = end;
  c.pdev = list && list != end ? wal_rx_msdu_pdev(list) : (peer ? peer->pdev : nullptr);
  A_ASSERT_LINE(c.pdev && list && list != end, LINE_EMPTY_LIST);
  if (ring_mode != 0) {
    local_ring_return(c, list);
    return;
  }
  if (!c.rp) {
    unknown_peer(c, list);
    return;
  }
  // The peer's statistics block (set with the peer).
  void* const stats_block = peer ? peer->stats : nullptr;
  for (wal_rx_msdu* first = list; first && first != end;) {
    wal_rx_msdu* const next = first->chain_end;
    const uint32_t attn = attention(first);
    const uint32_t before_dropped = c.dropped, before_stored = c.stored;
    bool done = false;
    if (!(first->flags & WAL_RX_MSDU_F2_DISCARDED) && (attn & ATTN_FRAG) && !(attn & ATTN_FRAG_EXCLUDE)) {
      data_rx_ac_count(vdev, c.ac, DRX_AC_FRAGS);
      const bool alone = !first->next || first->next == first->chain_end;
      first->flags |= WAL_RX_MSDU_F2_HANDED;
      if (alone && block->frag_ind_cb) {
        block->frag_ind_cb((uint8_t)c.vdev_id, c.peer_id, (uint8_t)tid, first, 1);
      } else {
        data_rx_ac_count(vdev, c.ac, DRX_AC_FRAGS_DROPPED);
        WLAN_MSG(MSG_LEGACY_MED, "data_rx: chained fragment SN %u dropped", seq_of(first));
        wal_rx_msdu_free_to_ring(first, 0);
      }
      ++c.frags;
      first = next;
      continue;
    }
    if ((first->flags & WAL_RX_MSDU_F2_DISCARDED) ||
        (attn & (WAL_RX_ATTN_MGMT | WAL_RX_ATTN_CTRL | WAL_RX_ATTN_NULL_DATA)) || (first->status & WAL_RX_MSDU_F_ERROR)) {
      if ((first->status & WAL_RX_MSDU_F_ERROR) && !(first->flags & WAL_RX_MSDU_F2_DISCARDED)) {
        append(c, first);
      } else {
        first->flags |= WAL_RX_MSDU_F2_DISCARDED;
        wal_rx_msdu_free_to_ring(first, 0);
        ++c.dropped;
      }
      if (vdev && !(attn & WAL_RX_ATTN_FCS_ERR)) ++vdev->rx_ac_stats[c.ac][VDEV_RX_GEN_DROPPED];
      first = next;
      continue;
    }
    if (vdev && (attn & WAL_RX_ATTN_FIRST_MPDU)) {
      // The PPDU's signal into the vdev's history: combined, chains 0 and 1.
      wal_core_vdev_update_snr(vdev, SNR_KIND_DATA, (uint8_t)wal_rx_status_word(first, SW_RSSI_COMB));
      const int8_t chains[2] = {(int8_t)wal_rx_status_word(first, SW_CHAIN_RSSI),
                                (int8_t)wal_rx_status_word(first, SW_CHAIN_RSSI + 1)};
      wal_core_vdev_update_snr_per_chain(vdev, SNR_KIND_DATA, chains);
      ++vdev->rx_ac_stats[c.ac][VDEV_RX_GEN_PPDU];
    }
    if (encryption_refused(c, first, attn)) {
      drop(c, first, 18);
      done = true;
    } else if (attn & WAL_RX_ATTN_MCAST) {
      // Group-addressed frames are checked against the group counter, never held.
      const uint32_t saved = c.tid;
      c.tid = DATA_RX_TID_GROUP;
      if (data_rx_check_and_update_pn(c.rp, DATA_RX_TID_GROUP, first)) {
        data_rx_ac_count(vdev, c.ac, DRX_AC_GROUP_OK);
        c.tid = saved;
        append(c, first);
      } else {
        data_rx_ac_count(vdev, c.ac, DRX_AC_REPLAY);
        drop(c, first, 0);
        c.tid = saved;
      }
      done = true;
    }
    if (!done) {
      // A unicast data MPDU: the peer's block-ack-request tracking starts over.
      if (peer) {
        peer->rx_bar_count = 0;
        peer->rx_bar_first_time = 0;
        peer->rx_bar_last_ssn = 0;
      }
      const bool no_ack = (first->status & WAL_RX_MSDU_F_EXEMPT) && (status_byte(first, HDR_COPY) & FC0_QOS) &&
                          (status_byte(first, HDR_QOS) & QOS_ACK_MASK) == QOS_NO_ACK;
      if (tid > DATA_RX_TID_NON_QOS)
        drop(c, first, 4);
      else if (no_ack && no_ack_in_order(c, first))
        expected(c, first);
      else
        window(c, first);
    }
    // Received bytes and data counters of what was neither dropped nor held.
    const uint32_t bytes = data_rx_get_msdu_bytes(first);
    wal_rx_stats_block_count_bytes(stats_block, bytes);
    if (peer && c.dropped == before_dropped && c.stored == before_stored && tid <= DATA_RX_TID_NON_QOS && vdev) {
      ++vdev->rx_data_mpdus;
      ++vdev->rx_ac_stats[c.ac][VDEV_RX_GEN_DATA];
      peer->rx_bytes += bytes;
    }
    first = next;
  }
  c.pdev->rx_reorder_msdus_stored += c.stored_msdus;
  if (c.direct_first) {
    deliver_direct(c);
    run_pending_release(c);
  } else {
    run_pending_release(c);
    A_ASSERT_LINE(c.delivered || c.stored || c.dropped || c.frags, LINE_NOTHING_DONE);
  }
  if (c.stale && peer) wal_ba_rx_teardown(peer, tid);
  if (ppdu_end && block->ppdu_rcvd_cb) {
    wal_pdev* p = wal_rx_msdu_pdev(ppdu_end);
    block->ppdu_rcvd_cb(p ? p->pdev_id : c.pdev->pdev_id);
  }
}

void data_rx_mpdu_handler(void* arg, wal_pdev* pdev, wal_rx_msdu* first, wal_rx_msdu* end, uint32_t category) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_BE);
  auto* block = static_cast<data_rx_block*>(arg);
  if (!block || !first || first == end) return;
  wal_rx_ctxt* rx = wal_rx_ctxt_of(pdev);
  wal_peer* peer = rx ? rx->peer : nullptr;
  uint32_t mpdus = 0, records = 0;
  wal_rx_msdu* ppdu_end = nullptr;
  for (wal_rx_msdu* m = first; m && m != end; m = m->chain_end) {
    ++mpdus;
    records += data_rx_get_msdu_count(m);
    if (attention(m) & WAL_RX_ATTN_LAST_MPDU) ppdu_end = m;
  }
  // A pass of ring 1 (ring selection bit 1) takes the local-ring path.
  const uint32_t ring_mode = rx && (rx->pass_select & WAL_RX_SEL_LOCAL) ? 1 : 0;
  // The transmitter was heard: its receive activity, once per pass (the
  // power-save and keepalive decisions read it).
  if (peer) wal_peer_stamp_activity(peer, 1, data_rx_tid_to_ac(category), cmnos_get_time_us64());
  data_rx(block, peer, peer ? peer->vdev : nullptr, category, mpdus, records, 0, first, ring_mode, end, ppdu_end);
}

void data_rx_register_mgmt_cb(data_rx_mgmt_fn fn) { data_rx_mgmt_cb = fn; }
