// Locally generated frames: frames the firmware builds itself (management
// and control frames, EAPOL and null data, host management frames given by
// reference) sent on a peer's TID queue.
//
// Flow. A send entry checks its TID rule and the frame, takes a sequence
// number when asked, and runs the internal send at once when the caller is
// the thread that owns the transmit path for the frame's kind ("WLAN RT"
// for local and management frames, "WLAN BE" for data frames); any other
// thread posts the request there as thread message 34 and gets 0. The
// internal send takes a descriptor of the pdev's transmit context, fills it
// from the frame, builds the transmit request and enqueues it on the peer's
// TID context. A refusal returns its status at once and completes nothing;
// an accepted frame completes exactly once, on the thread that owns its
// buffer (thread message 35): the sender's callback runs unless the peer is
// being deleted, then the buffer is freed unless its flag word keeps it.
// Every step writes a record into one of the pdev's four trace rings.
//
// Every field read from a frame is covered by the frame length first: 10
// bytes for any frame (frame control, duration, address 1), 16 for a
// PS-Poll, 24 for management and data frames, 26 for action frames (the
// category and action bytes); a shorter frame is refused with status 7.
#include <string.h>

#include "os/cmnos_intr.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "wal/core/wal_local_frame.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/wal_tx_local.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "whal/whal_rate.h"
#include "wal/core/zn_wal_peer.h"

CMNOS_ASSERT_FILE("zn_wal_local_frames_wifi_ip02");

namespace {
constexpr uint32_t THREAD_RT = WLAN_THREAD_RT;
constexpr uint32_t THREAD_BE = WLAN_THREAD_BE;
constexpr uint32_t THREAD_NONE = 0xff;
constexpr uint32_t TID_DATA_MAX = 16;
constexpr uint32_t TID_BEACON = 18;
constexpr uint32_t TID_PROBE = 19;
constexpr uint32_t TID_BSS = 20;
constexpr uint32_t TID_23 = 23;
constexpr uint32_t PDEV_SUSPENDED = 0x1;  // state_bits bit 0
constexpr uint32_t PEER_STATE_BIT6 = 1u << 6;
constexpr uint32_t PEER_PS_INDICATION = 1u << 6;
constexpr uint32_t KEEP_BUFFER = 0x8000000;  // flag word of the buffer: the caller keeps it
constexpr uint32_t FRAME_FLAG_GROUP = 2;
constexpr uint32_t FRAME_FLAG_DESC_BIT6 = 64;
constexpr uint32_t DESC_SEQ_A = 1u << 5;
constexpr uint32_t DESC_SEQ_B = 1u << 6;
constexpr uint32_t HDR_FLAGS_BASE = 32;
constexpr uint32_t HDR_FLAGS_OPT1 = 36;
constexpr uint32_t HDR_FLAG_OPT3 = 16;
constexpr uint32_t HDR_WORD_QOS = 1u << 7;
constexpr uint32_t DATA_HDR_EXT_BYTES = 8;
constexpr uint32_t AC_LOCAL = 4;  // the access category of the statistics for local frames
constexpr uint32_t TRACE_REQ = 0x8989803b;
constexpr uint32_t TRACE_COMPL = 0x8989803c;
constexpr uint32_t TRACE_SENT = 0x89898004;
constexpr uint32_t LOG_MODULE = 18;
constexpr uint32_t LOG_ID_TRACE = 48;
constexpr uint32_t DIAG_MGMT_FAIL = 2749;
constexpr uint32_t MARK_ENQ_REFUSED = 0x0badba11;
constexpr uint32_t MARK_OTHER = 0x0badba12;
// Trace kinds.
constexpr uint32_t TK_LOCAL_QUEUED = 1;
constexpr uint32_t TK_LOCAL_REFUSED = 2;
constexpr uint32_t TK_MGMT_QUEUED = 3;
constexpr uint32_t TK_MGMT_DONE = 4;
constexpr uint32_t TK_DATA_QUEUED = 5;
constexpr uint32_t TK_DATA_REFUSED = 6;
constexpr uint32_t TK_COMPL_DROPPED = 8;
constexpr uint32_t TK_COMPL = 9;
// Frame control, first byte.
constexpr uint32_t FC_TYPE_SHIFT = 2;
constexpr uint32_t FC_TYPE_MASK = 3;
constexpr uint32_t FC_SUBTYPE_SHIFT = 4;
constexpr uint32_t FC_TYPE_MGMT = 0;
constexpr uint32_t FC_TYPE_CTRL = 1;
constexpr uint32_t FC_TYPE_DATA = 2;
constexpr uint32_t ST_PROBE_RESP = 5;
constexpr uint32_t ST_ATIM = 9;
constexpr uint32_t ST_DISASSOC = 10;
constexpr uint32_t ST_DEAUTH = 12;
constexpr uint32_t ST_ACTION = 13;
constexpr uint32_t ST_ACTION_NOACK = 14;
constexpr uint32_t ST_PSPOLL = 10;
constexpr uint32_t FC1_PWR_MGT = 1u << 4;
constexpr uint32_t CAT_PUBLIC = 4;


// The body of thread message 34 (40 bytes on the target).
struct frame_req {
  wal_pdev* pdev;
  wal_peer* peer;
  uint32_t tid;
  wlan_buf_desc* buf;
  uint32_t tx_options;
  uint32_t tx_flags;
  void* completion_arg;
  wal_local_completion_fn completion_fn;
  uint32_t rate;
  uint32_t kind_seq;                  // bit 0 data frame, bits 1-16 the sequence number
};

// The four trace rings of each pdev.
struct trace_rings {
  wal_local_trace_rec rec[4][WAL_LOCAL_TRACE_RING];
  uint8_t next[4];
};
}  // namespace

WLAN_BSS trace_rings g_wal_local_trace[WAL_SOC_MAX_PDEVS];
WLAN_BSS uint32_t g_wal_local_trace_seq;

// The completions the upper MAC installed in each pdev, by pdev id.
namespace {
struct mgmt_txcomp_slots {
  wal_mgmt_txcomp_fn host;
  wal_local_txcomp_evt_fn local;
};
}  // namespace
WLAN_BSS mgmt_txcomp_slots g_wal_mgmt_txcomp[WAL_SOC_MAX_PDEVS];

void wal_pdev_set_mgmt_txcomp_handlers(wal_pdev* pdev, wal_mgmt_txcomp_fn host, wal_local_txcomp_evt_fn local) {
  A_ASSERT(pdev && pdev->pdev_id < WAL_SOC_MAX_PDEVS);
  g_wal_mgmt_txcomp[pdev->pdev_id] = {host, local};
}
wal_mgmt_txcomp_fn wal_pdev_get_mgmt_txcomp_handler(wal_pdev* pdev) {
  return pdev && pdev->pdev_id < WAL_SOC_MAX_PDEVS ? g_wal_mgmt_txcomp[pdev->pdev_id].host : nullptr;
}
wal_local_txcomp_evt_fn wal_pdev_get_local_txcomp_handler(wal_pdev* pdev) {
  return pdev && pdev->pdev_id < WAL_SOC_MAX_PDEVS ? g_wal_mgmt_txcomp[pdev->pdev_id].local : nullptr;
}

namespace {
uint8_t fc_type(const uint8_t* f) { return f[0] >> FC_TYPE_SHIFT & FC_TYPE_MASK; }
uint8_t fc_subtype(const uint8_t* f) { return f[0] >> FC_SUBTYPE_SHIFT; }
uint16_t fc_word(const uint8_t* f) { return (uint16_t)(f[0] | f[1] << 8); }

// The bytes a send reads of a frame whose first byte is `fc0`.
uint32_t frame_len_needed(uint8_t fc0) {
  const uint32_t type = fc0 >> FC_TYPE_SHIFT & FC_TYPE_MASK, sub = fc0 >> FC_SUBTYPE_SHIFT;
  if (type == FC_TYPE_MGMT && (sub == ST_ACTION || sub == ST_ACTION_NOACK)) return WAL_LOCAL_MIN_ACTION;
  if (type == FC_TYPE_MGMT || type == FC_TYPE_DATA) return WAL_LOCAL_MIN_MGMT_DATA;
  if (type == FC_TYPE_CTRL && sub == ST_PSPOLL) return WAL_LOCAL_MIN_PSPOLL;
  return WAL_LOCAL_MIN_FRAME;
}
// True when `len` bytes at `f` cover what the sends read of the frame.
bool frame_covers(const uint8_t* f, uint32_t len) {
  if (!f || len < WAL_LOCAL_MIN_FRAME) return false;
  return len >= frame_len_needed(f[0]);
}
bool buf_frame_ok(const wlan_buf_desc* b) { return b && b->data && frame_covers(b->data, b->length); }
// A data send reads the sequence control (bytes 22-23) of any frame it is given.
bool buf_data_frame_ok(const wlan_buf_desc* b) { return buf_frame_ok(b) && b->length >= WAL_LOCAL_MIN_MGMT_DATA; }

uint32_t enq_options(uint32_t tx_options, uint32_t tx_flags) {
  uint32_t o = 0;
  if (tx_options & 1) o |= WAL_TX_ENQ_OPT_4;
  if (tx_flags & WAL_LOCAL_TXF_ENQ_16) o |= WAL_TX_ENQ_OPT_16;
  return o;
}
bool tid_suspendable(uint32_t tid) { return tid == 18 || tid == 19 || tid == 21 || tid == 22; }
bool pdev_suspended(const wal_pdev* p) { return p->state_bits & PDEV_SUSPENDED; }
uint32_t buf_flags(const wlan_buf_desc* b) { return wal_tx_desc_get(b); }
uint32_t owner_of(const wlan_buf_desc* b, uint32_t fallback) {
  return b && b->owner_thread != THREAD_NONE ? b->owner_thread : fallback;
}
uint32_t self_thread() {
  const int32_t t = cmnos_thread_self_id();
  return t < 0 ? THREAD_NONE : (uint32_t)t;
}
uint32_t vdev_id_of(const wal_peer* p) { return p && p->vdev ? p->vdev->vdev_id : 0; }

void trace_point(uint32_t code, uint32_t id, uint32_t value) {
  const uint32_t word = id << 16 | wal_event_trace_next();
  wlan_log_write(LOG_ID_TRACE, wlan_log_ctl(LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 3), code, word, value);
  WLAN_MSG(MSG_LEGACY_LOW, "%x %x %x", code, word, value);
}

void count_local(wal_peer* p) {
  if (p && p->vdev) ++p->vdev->tx_ac_stats[AC_LOCAL][0];
}

// Fills the descriptor's frame address, length and buffer fields.
void desc_frame(wal_local_frag_desc* d, uint64_t paddr, uint32_t len, wlan_buf_desc* buf, const uint8_t* frame) {
  d->paddr_lo = (uint32_t)paddr;
  d->len_word = (uint32_t)(paddr >> 32 & 0x1f) | (len & 0xffff) << 16;
  d->buf = buf;
  d->frame = frame;
}
uint64_t buf_paddr(const wlan_buf_desc* b) { return (uint64_t)(uintptr_t)b->data; }

// The frame kind flags of a local frame, by its first frame-control byte.
uint32_t local_kind_flags(uint8_t fc0) {
  switch (fc0) {
    case 0x50: return 0x80000000;
    case 0x80: return 0x20000000;
    case 0xa4: return 0x200;
    case 0xc4: return 0x202;
    case 0xe0: case 0xe4: return 2;
    default: return 0;
  }
}

// The peer's context of a firmware TID. Peers are created with the TIDs of
// their kind only (a self peer with TID 19, an access point's peers without
// 18 to 20 unless they stand for the BSS), while the upper MAC sends its
// local frames on the firmware TIDs from any of them: a missing context is
// made here, as the data send makes one, instead of refusing the frame.
wal_peer_tid* firmware_tid_ctxt(wal_peer* peer, uint32_t tid) {
  wal_peer_tid* t = wal_peer_get_tid_ctxt(peer, tid);
  if (!t && zn_wal_peer_alloc_tid(peer, tid, &t, 0) != WAL_PEER_OK) t = nullptr;
  return t;
}

void fill_request(wal_tx_request* r, wal_local_frag_desc* d, const uint8_t* f, uint32_t len, uint32_t tid) {
  *r = {};
  r->desc = d;
  r->frame_control = fc_word(f);
  r->frame_len = (uint16_t)len;
  r->queue_word = (tx_send_desc_index(wal_tx_desc_pool_get(), d) & 0xffff) | (tid & 0xff) << 16;
  if (fc_type(f) == FC_TYPE_MGMT) r->queue_word |= WAL_TX_REQ_MGMT_BIT;
  r->kind = WAL_TX_REQ_KIND_LOCAL;
}

void fill_common(wal_local_frag_desc* d, wal_pdev* pdev, wal_peer* peer, uint32_t tid, wlan_buf_desc* buf,
                 uint32_t tx_options, wal_local_completion c, uint32_t rate, uint32_t seq, uint32_t tx_flags) {
  *d = {};  // a taken descriptor still holds its last frame's fields
  d->flag_word = 1 | seq << 16;
  if (tx_flags & WAL_LOCAL_TXF_SEQ_A)
    d->flag_word |= DESC_SEQ_A;
  else if (tx_flags & WAL_LOCAL_TXF_SEQ_B)
    d->flag_word |= DESC_SEQ_B;
  d->rate = rate;
  d->completion_arg = c.completion_arg;
  d->completion_fn = reinterpret_cast<void*>(c.completion_fn);
  d->tx_options = tx_options;
  d->pdev = pdev;
  d->peer = peer;
  d->tid = (uint8_t)tid;
  d->frame_control = fc_word(buf->data);
  desc_frame(d, buf_paddr(buf), buf->length, buf, buf->data);
}

// The local (non-data) internal send.
uint32_t local_frame_send_with_rate_internal(wal_pdev* pdev, wal_peer* peer, uint32_t tid, wlan_buf_desc* buf,
                                             uint32_t tx_options, wal_local_completion c, uint32_t rate,
                                             uint32_t seq, uint32_t tx_flags) {
  const uint32_t self = self_thread();
  uint32_t status = WAL_LOCAL_OK;
  wal_local_frag_desc* d = nullptr;
  uint16_t fc = 0;
  if (!peer || peer->delete_pending) {
    status = WAL_LOCAL_BAD_ARG;
  } else if (pdev_suspended(pdev) && tid_suspendable(tid)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "local frame: pdev %u suspended, TID %u refused", pdev->pdev_id, tid);
    status = WAL_LOCAL_REFUSED;
  } else if (!(d = tx_send_alloc_local_frag_desc(wal_tx_desc_pool_get()))) {
    status = WAL_LOCAL_NO_RESOURCE;
  } else if (!buf_frame_ok(buf)) {
    tx_send_free_local_frag_desc(wal_tx_desc_pool_get(), d);
    status = WAL_LOCAL_BAD_ARG;
  } else {
    const uint8_t* f = buf->data;
    fc = fc_word(f);
    fill_common(d, pdev, peer, tid, buf, tx_options, c, rate, seq, tx_flags);
    d->kind = WAL_TX_DESC_KIND_LOCAL_FRAG;
    d->frame_flags = local_kind_flags(f[0]) | ((f[4] & 1) ? FRAME_FLAG_GROUP : 0) |
                     ((tx_flags & WAL_LOCAL_TXF_DESC_BIT6) ? FRAME_FLAG_DESC_BIT6 : 0);
    wal_tx_request req;
    fill_request(&req, d, f, buf->length, tid);
    wal_peer_tid* t = firmware_tid_ctxt(peer, tid);
    if (!t) {
      tx_send_free_local_frag_desc(wal_tx_desc_pool_get(), d);
      status = WAL_LOCAL_BAD_ARG;
    } else {
      wal_tx_fill_hdr_info(f, req.frame_len, &req, 0, peer, 0);
      const uint32_t opts = enq_options(tx_options, tx_flags);
      const uint32_t index = tx_send_desc_index(wal_tx_desc_pool_get(), d), flag_word = d->flag_word;
      const uint32_t cat = f[0] == 0xd0 ? (uint32_t)f[24] << 8 | f[25] : 0;
      if (zn_wal_tx_q_enque(peer, t, &req, opts) != 0) {
        tx_send_free_local_frag_desc(wal_tx_desc_pool_get(), d);
        status = WAL_LOCAL_NO_RESOURCE;
      } else {
        wal_local_trace(pdev, TK_LOCAL_QUEUED, self, tid, buf, vdev_id_of(peer), (uint32_t)fc << 16 | seq, index,
                        flag_word);
        count_local(peer);
        WLAN_MSG(MSG_LEGACY_LOW, "local frame: fc 0x%x TID %u queued (action 0x%x)", fc, tid, cat);
        trace_point(TRACE_SENT, pdev->pdev_id, tid);
        return WAL_LOCAL_OK;
      }
    }
  }
  wal_local_trace(pdev, TK_LOCAL_REFUSED, self, tid, buf, vdev_id_of(peer), (uint32_t)fc << 16 | seq, status, 0);
  return status;
}

// The data internal send.
uint32_t local_data_frame_send_with_rate_internal(wal_pdev* pdev, wal_peer* peer, uint32_t tid, wlan_buf_desc* buf,
                                                  uint32_t tx_options, wal_local_completion c, uint32_t rate,
                                                  uint32_t seq, uint32_t tx_flags) {
  A_ASSERT(tid <= TID_DATA_MAX || tid == TID_23);
  const uint32_t self = self_thread();
  uint32_t status = WAL_LOCAL_OK, enq = 0;
  uint16_t fc = 0, seq_ctrl = 0;
  wal_local_frag_desc* d = nullptr;
  if ((tx_flags & WAL_LOCAL_TXF_NEED_PEER_BIT6) && (!peer || !(peer->state & PEER_STATE_BIT6))) {
    status = WAL_LOCAL_REFUSED;
  } else if (!peer || peer->delete_pending) {
    status = WAL_LOCAL_BAD_ARG;
  } else if (!(d = tx_send_alloc_local_frag_desc(wal_tx_desc_pool_get()))) {
    status = WAL_LOCAL_NO_RESOURCE;
  } else if (!buf_data_frame_ok(buf)) {
    tx_send_free_local_frag_desc(wal_tx_desc_pool_get(), d);
    status = WAL_LOCAL_BAD_ARG;
  } else {
    const uint8_t* f = buf->data;
    fc = fc_word(f);
    seq_ctrl = (uint16_t)(f[22] | f[23] << 8);
    fill_common(d, pdev, peer, tid, buf, tx_options, c, rate, seq, tx_flags);
    d->kind = WAL_TX_DESC_KIND_LOCAL_FRAG;
    d->data = 1;
    d->frame_flags = (f[4] & 1) ? FRAME_FLAG_GROUP : 0;
    wal_tx_request req;
    fill_request(&req, d, f, buf->length, tid);
    if (!(tx_flags & (WAL_LOCAL_TXF_FINAL_HDR | WAL_LOCAL_TXF_FINAL_HDR2))) {
      req.frame_len = (uint16_t)(req.frame_len + DATA_HDR_EXT_BYTES);
      req.flags |= WAL_TX_REQ_HDR_EXT;
      req.hdr_word = peer->frame_type | (tid == TID_DATA_MAX || tid == 17 ? 0 : HDR_WORD_QOS);
      req.hdr_flags = ((tx_options & 2) ? HDR_FLAGS_OPT1 : HDR_FLAGS_BASE) | ((tx_options & 8) ? HDR_FLAG_OPT3 : 0);
    }
    wal_peer_tid* t = wal_peer_get_tid_ctxt(peer, tid);
    if (!t) {
      const int r = zn_wal_peer_alloc_tid(peer, tid, &t, 0);
      if (r == WAL_PEER_BUSY) {
        tid = 0;
        t = wal_peer_get_tid_ctxt(peer, 0);
        req.queue_word &= ~(0xffu << 16);
        d->tid = 0;
      } else if (r != WAL_PEER_OK) {
        t = nullptr;
      }
    }
    if (!t) {
      tx_send_free_local_frag_desc(wal_tx_desc_pool_get(), d);
      status = WAL_LOCAL_NO_RESOURCE;
    } else {
      wal_tx_fill_hdr_info(f, req.frame_len, &req, 0, peer, 0);
      const uint32_t opts = enq_options(tx_options, tx_flags);
      const uint32_t index = tx_send_desc_index(wal_tx_desc_pool_get(), d), flag_word = d->flag_word;
      enq = zn_wal_tx_q_enque(peer, t, &req, opts);
      if (enq != 0) {
        tx_send_free_local_frag_desc(wal_tx_desc_pool_get(), d);
        status = WAL_LOCAL_NO_RESOURCE;
        wal_local_trace(pdev, TK_DATA_REFUSED, self, tid, buf, vdev_id_of(peer), (uint32_t)fc << 16 | seq, enq, 0);
      } else {
        wal_local_trace(pdev, TK_DATA_QUEUED, self, tid, buf, vdev_id_of(peer), (uint32_t)fc << 16 | seq, index,
                        flag_word);
      }
    }
  }
  trace_point(TRACE_SENT, pdev->pdev_id, (uint32_t)fc << 16 | (seq_ctrl & 0xfff0) | status);
  return status;
}

// Routes a send to the thread of its kind.
uint32_t send_entry(bool data, wal_pdev* pdev, wal_peer* peer, uint32_t tid, wlan_buf_desc* buf,
                    uint32_t tx_options, wal_local_completion c, uint32_t rate, uint32_t tx_flags) {
  if (data)
    A_ASSERT(tid <= TID_DATA_MAX || tid == TID_23);
  else
    A_ASSERT(tid > TID_DATA_MAX && tid != TID_23);
  A_ASSERT(pdev);
  if (data ? !buf_data_frame_ok(buf) : !buf_frame_ok(buf)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "local frame: TID %u without a frame that covers its header, refused", tid);
    return WAL_LOCAL_BAD_ARG;
  }
  uint32_t seq = 0;
  if ((tx_flags & (WAL_LOCAL_TXF_SEQ_A | WAL_LOCAL_TXF_SEQ_B)) && peer) seq = ++peer->local_seq;
  const uint32_t target = data ? THREAD_BE : THREAD_RT;
  cmnos_thread_ctxt* t = wlan_thread_get(target);
  if (!t || self_thread() == target)
    return data ? local_data_frame_send_with_rate_internal(pdev, peer, tid, buf, tx_options, c, rate, seq, tx_flags)
                : local_frame_send_with_rate_internal(pdev, peer, tid, buf, tx_options, c, rate, seq, tx_flags);
  auto* m = static_cast<frame_req*>(cmnos_thread_msg_buf_try_alloc(t, WAL_LOCAL_FRAME_REQ_MSG, sizeof(frame_req)));
  if (!m) {
    WLAN_MSG(MSG_LEGACY_ERROR, "local frame: no message to thread %u for TID %u", target, tid);
    return WAL_LOCAL_NO_RESOURCE;
  }
  const frame_req r = {pdev, peer, tid, buf, tx_options, tx_flags, c.completion_arg, c.completion_fn, rate,
                       (data ? 1u : 0u) | (seq & 0xffff) << 1};
  memcpy(m, &r, sizeof r);
  trace_point(TRACE_REQ, pdev->pdev_id, tid);
  cmnos_thread_msg_buf_send(t);
  return WAL_LOCAL_OK;
}

void local_buffer_completion_handle_internal(const wal_local_completion_rec& r) {
  const uint32_t self = self_thread();
  wal_local_trace(r.pdev, TK_COMPL, self, r.tid, r.buf, vdev_id_of(r.peer), 0,
                  (uint32_t)(uintptr_t)r.completion_fn, r.tx_options);
  auto fn = reinterpret_cast<wal_local_completion_fn>(r.completion_fn);
  if (r.peer && !r.peer->delete_pending && fn) {
    fn(r.completion_arg, r.peer, r.buf, r.status, r.info);
  } else {
    wal_local_trace(r.pdev, TK_COMPL_DROPPED, self, r.tid, r.buf, vdev_id_of(r.peer), (uint32_t)(uintptr_t)r.peer,
                    r.peer ? r.peer->delete_pending : 0xffff, 0);
  }
  if (r.buf && !(buf_flags(r.buf) & KEEP_BUFFER)) tx_send_buf_free(r.pdev, r.buf);
}

uint32_t mgmt_completion_post(const wal_local_completion_rec* r) { return wal_local_buffer_completion_post(r); }
void mgmt_host_completion(wal_pdev* pdev, uint32_t desc_id, uint32_t status, uint32_t value, uint32_t immediate,
                          uint32_t ppdu) {
  if (wal_mgmt_txcomp_fn fn = wal_pdev_get_mgmt_txcomp_handler(pdev)) fn(desc_id, status, value, immediate, ppdu);
}
void mgmt_completion_handle(const wal_local_completion_rec* r) { local_buffer_completion_handle_internal(*r); }
constexpr wal_tx_local_ops kTxLocalOps = {mgmt_completion_post, mgmt_completion_handle, mgmt_host_completion,
                                          wal_local_trace};
}  // namespace

uint32_t wal_local_trace(wal_pdev* pdev, uint32_t kind, uint32_t thread, uint32_t tid, wlan_buf_desc* buf, uint32_t a,
                         uint32_t b, uint32_t c, uint32_t d) {
  const uint32_t seq = __atomic_fetch_add(&g_wal_local_trace_seq, 1, __ATOMIC_RELAXED);
  if (!pdev) return seq;
  const uint32_t owner = owner_of(buf, thread);
  const uint32_t ring = owner == THREAD_RT ? (tid == TID_BEACON ? 1 : 0) : (tid > TID_DATA_MAX ? 2 : 3);
  trace_rings& tr = g_wal_local_trace[pdev->pdev_id % WAL_SOC_MAX_PDEVS];
  // The ring is chosen by the buffer's owner, not by the recording thread:
  // several threads write it, each record under the interrupt lock.
  cmnos_intr_lock();
  wal_local_trace_rec& e = tr.rec[ring][tr.next[ring] & (WAL_LOCAL_TRACE_RING - 1)];
  e = {};
  e.seq = seq;
  e.kind = kind;
  e.owner_thread = (uint8_t)owner;
  e.thread = (uint8_t)thread;
  e.tid = (uint8_t)tid;
  e.buf = buf;
  if (buf && buf->block) {
    memcpy(e.hdr, buf->block + WAL_TX_DESC_OFFSET, sizeof e.hdr);
    e.frag_byte = buf->data && buf->length ? buf->data[0] : 0xff;
  } else {
    memset(e.hdr, 0xff, sizeof e.hdr);
    e.frag_byte = 0xff;
  }
  e.a = a, e.b = b, e.c = c, e.d = d;
  tr.next[ring] = (uint8_t)((tr.next[ring] + 1) % WAL_LOCAL_TRACE_RING);
  cmnos_intr_restore();
  return seq;
}

const wal_local_trace_rec* wal_local_trace_ring(const wal_pdev* pdev, uint32_t ring, uint32_t* next) {
  const trace_rings& tr = g_wal_local_trace[pdev->pdev_id % WAL_SOC_MAX_PDEVS];
  if (next) *next = tr.next[ring & 3];
  return tr.rec[ring & 3];
}

uint32_t wal_local_frame_send(wal_pdev* pdev, wal_peer* peer, uint32_t tid, wlan_buf_desc* buf, uint32_t tx_options,
                              wal_local_completion completion, uint32_t tx_flags) {
  return wal_local_frame_send_with_rate(pdev, peer, tid, buf, tx_options, completion, WAL_RATE_DEFAULT, tx_flags);
}
uint32_t wal_local_frame_send_with_rate(wal_pdev* pdev, wal_peer* peer, uint32_t tid, wlan_buf_desc* buf,
                                        uint32_t tx_options, wal_local_completion completion, uint32_t rate,
                                        uint32_t tx_flags) {
  return send_entry(false, pdev, peer, tid, buf, tx_options, completion, rate, tx_flags);
}
uint32_t wal_local_data_frame_send_with_rate(wal_pdev* pdev, wal_peer* peer, uint32_t tid, wlan_buf_desc* buf,
                                             uint32_t tx_options, wal_local_completion completion, uint32_t rate,
                                             uint32_t tx_flags) {
  return send_entry(true, pdev, peer, tid, buf, tx_options, completion, rate, tx_flags);
}

uint32_t wal_mgmt_frame_send_with_rate(wal_pdev* pdev, wal_peer* peer, uint32_t tid, uint16_t host_desc_id,
                                       const uint8_t* hdr, uint64_t paddr, uint32_t frame_len,
                                       wal_local_completion completion, uint32_t desc_word, uint32_t desc_kind_word,
                                       wlan_buf_desc* buf, uint32_t local_desc) {
  A_ASSERT(pdev && desc_kind_word != 0);
  const uint32_t self = self_thread();
  uint32_t status = WAL_LOCAL_OK, marker = MARK_OTHER;
  wal_local_frag_desc* d = nullptr;
  const uint8_t* frame = hdr;
  if (!peer || peer->delete_pending) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt frame 0x%x: no peer (0x%x), refused", 0xffffu, 0xffffu);
    status = WAL_LOCAL_BAD_ARG;
  } else if (!(d = local_desc ? tx_send_alloc_local_frag_desc(wal_tx_desc_pool_get()) : tx_send_alloc_mgmt_frag_desc(wal_tx_desc_pool_get()))) {
    status = WAL_LOCAL_NO_RESOURCE;
  } else {
    *d = {};  // a taken descriptor still holds its last frame's fields
    d->kind = local_desc ? WAL_TX_DESC_KIND_LOCAL_FRAG : WAL_TX_DESC_KIND_MGMT;
    d->desc_word = desc_word;
    d->by_ref = 1;
    uint32_t len = frame_len;
    if (paddr == 0) {
      if (buf) {
        frame = buf->data;
        len = buf->length;
        paddr = buf_paddr(buf);
      }
    }
    if (!frame_covers(frame, len)) {
      status = WAL_LOCAL_BAD_ARG;
    } else {
      desc_frame(d, paddr, len, buf, frame);
      d->host_desc_id = host_desc_id;
      d->completion_arg = completion.completion_arg;
      d->completion_fn = reinterpret_cast<void*>(completion.completion_fn);
      d->pdev = pdev;
      d->frame_control = fc_word(frame);
      // Kind by the first frame-control byte.
      switch (frame[0]) {
        case 0x10: case 0x30: case 0xb0:
          if (peer->vdev && peer->vdev->type == WAL_VDEV_TYPE_AP && peer->vdev->bss_peer) {
            peer = peer->vdev->bss_peer;
            tid = TID_BSS;
          }
          break;
        case 0x50: tid = TID_PROBE, d->frame_flags = 0x80000000; break;
        case 0x80: d->frame_flags = 0x20000000; break;
        case 0xa4: d->frame_flags = 0x200; break;
        case 0xc4: d->frame_flags = 0x202; break;
        case 0xd0: d->frame_flags = frame[24] == CAT_PUBLIC && (frame[25] == 0 || frame[25] == 4) ? 0x10000000 : 0; break;
        case 0xe0: case 0xe4: d->frame_flags = 2; break;
        default: break;
      }
      d->peer = peer;
      d->tid = (uint8_t)tid;
      if (tid == TID_BEACON) {
        if (!peer->vdev || wal_vdev_get_beacon_slot(peer->vdev) == 0xff) {
          status = WAL_LOCAL_NO_BEACON_SLOT;
        } else {
          d->host_desc_id = (uint16_t)peer->vdev->vdev_id;
          d->frame_flags = 0x20000002;
        }
      }
    }
    if (status == WAL_LOCAL_OK) {
      if (frame[4] & 1) d->frame_flags |= FRAME_FLAG_GROUP;
      wal_tx_request req;
      fill_request(&req, d, frame, len, tid);
      wal_peer_tid* t = firmware_tid_ctxt(peer, tid);
      if (!t || (pdev_suspended(pdev) && tid_suspendable(tid))) {
        if (t) WLAN_MSG(MSG_LEGACY_ERROR, "mgmt frame: pdev %u suspended, TID %u refused", pdev->pdev_id, tid);
        status = WAL_LOCAL_BAD_ARG;
      } else {
        wal_tx_fill_hdr_info(frame, req.frame_len, &req, 0, peer, 0);
        const uint32_t index = tx_send_desc_index(wal_tx_desc_pool_get(), d), kind = d->kind;
        if (zn_wal_tx_q_enque(peer, t, &req, 0) != 0) {
          status = WAL_LOCAL_NO_RESOURCE;
          marker = MARK_ENQ_REFUSED;
        } else {
          d = nullptr;  // the transmit path's now
          wal_local_trace(pdev, TK_MGMT_QUEUED, self, tid, buf, vdev_id_of(peer), (uint32_t)fc_word(frame) << 16,
                          index, kind);
          count_local(peer);
        }
      }
    }
    if (d) {
      if (d->kind == WAL_TX_DESC_KIND_LOCAL_FRAG)
        tx_send_free_local_frag_desc(wal_tx_desc_pool_get(), d);
      else
        tx_send_free_mgmt_frag_desc(wal_tx_desc_pool_get(), d);
    }
  }
  const uint16_t fc = frame && frame_covers(frame, frame_len ? frame_len : (buf ? buf->length : 0)) ? fc_word(frame) : 0;
  WLAN_PRINTF(MSG_LEGACY_LOW, "mgmt frame %u: fc 0x%x TID %u status %u", host_desc_id, fc, tid, status);
  trace_point(TRACE_SENT, pdev->pdev_id, (uint32_t)fc << 16 | status);
  if (status != WAL_LOCAL_OK) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt frame %u refused: 0x%x status %u", host_desc_id, marker, status);
    const wal_vdev* v = peer ? peer->vdev : nullptr;
    const uint16_t id16 = tid == TID_BEACON && v ? (uint16_t)v->vdev_id : host_desc_id;
    const uint8_t ev[8] = {(uint8_t)(pdev->pdev_id + 1), (uint8_t)(v ? v->vdev_id : 0xff),
                           (uint8_t)pdev->cur_chan.mhz, (uint8_t)(fc ? (fc & 0xff) >> 4 : 0), 1, 0,
                           (uint8_t)id16, (uint8_t)(id16 >> 8)};
    wdiag_event_payload(DIAG_MGMT_FAIL, sizeof ev, ev);
    wal_mgmt_txcomp_fn host = wal_pdev_get_mgmt_txcomp_handler(pdev);
    A_ASSERT(host != nullptr);
    host(host_desc_id, 1, pdev->pdev_id, 0, 0);
    wal_local_trace(pdev, TK_MGMT_DONE, self, tid, buf, vdev_id_of(peer), (uint32_t)fc << 16, status, 0xffff);
  }
  return status;
}

uint32_t wal_local_buffer_completion_post(const wal_local_completion_rec* rec) {
  A_ASSERT(rec);
  WLAN_MSG(MSG_LEGACY_LOW, "local frame completion: TID %u status %u", rec->tid, rec->status);
  trace_point(TRACE_COMPL, rec->pdev ? rec->pdev->pdev_id : 0, rec->tid);
  const uint32_t owner = owner_of(rec->buf, self_thread());
  cmnos_thread_ctxt* t = owner == THREAD_NONE ? nullptr : wlan_thread_get(owner);
  if (!t) {
    // No owner thread to post to (before the threads exist): handled here.
    local_buffer_completion_handle_internal(*rec);
    return WAL_LOCAL_OK;
  }
  void* m = cmnos_thread_msg_buf_try_alloc(t, WAL_LOCAL_FRAME_COMPL_MSG, sizeof *rec);
  if (!m) return WAL_LOCAL_NO_RESOURCE;
  memcpy(m, rec, sizeof *rec);
  cmnos_thread_msg_buf_send(t);
  return WAL_LOCAL_OK;
}

void wal_local_buffer_send_with_rate_msg_handler(void*, void* buf, uint16_t len) {
  A_ASSERT(buf && len >= sizeof(frame_req));
  frame_req r;
  memcpy(&r, buf, sizeof r);
  if (r.peer) A_ASSERT(r.peer->vdev != nullptr);
  const wal_local_completion c = {r.completion_arg, r.completion_fn};
  const uint32_t seq = r.kind_seq >> 1 & 0xffff;
  const uint32_t status =
      (r.kind_seq & 1) ? local_data_frame_send_with_rate_internal(r.pdev, r.peer, r.tid, r.buf, r.tx_options, c,
                                                                  r.rate, seq, r.tx_flags)
                       : local_frame_send_with_rate_internal(r.pdev, r.peer, r.tid, r.buf, r.tx_options, c, r.rate,
                                                             seq, r.tx_flags);
  if (status == WAL_LOCAL_OK) return;
  WLAN_MSG(MSG_LEGACY_ERROR, "local frame: posted TID %u failed (%u)", r.tid, status);
  wal_local_completion_rec rec{};
  rec.pdev = r.pdev;
  rec.peer = r.peer && !r.peer->delete_pending ? r.peer : nullptr;
  rec.buf = r.buf;
  rec.tx_options = r.tx_options;
  rec.completion_arg = r.completion_arg;
  rec.completion_fn = reinterpret_cast<void*>(r.completion_fn);
  rec.status = WAL_LOCAL_NO_RESOURCE;
  rec.tid = r.tid;
  A_ASSERT(wal_local_buffer_completion_post(&rec) == WAL_LOCAL_OK);
}

void wal_local_buffer_completion_msg_handler(void*, void* buf, uint16_t len) {
  A_ASSERT(buf && len >= sizeof(wal_local_completion_rec));
  wal_local_completion_rec r;
  memcpy(&r, buf, sizeof r);
  local_buffer_completion_handle_internal(r);
}

void wal_local_frame_fill_rate_info(uint8_t* info4, uint32_t rate_code, uint32_t sgi) {
  if (rate_code == 0xff) return;
  const uint32_t rix = rt_get_rix_from_rate_code(&whal_rate_table, (uint8_t)rate_code, 0);
  if (rix >= whal_rate_table.rate_count || rix >= WHAL_RATE_COUNT) return;
  const whal_rate_entry& e = whal_rate_table.info[rix];
  const uint32_t kbps = sgi ? e.kbps_sgi : e.kbps;
  memcpy(info4, &kbps, 4);
}

namespace {
// Whether the PM bit of a frame (its first `len` bytes) on `vdev` follows
// the peer: data and control frames, ATIM, disassociation, deauthentication
// and action frames, and an IBSS's unicast probe responses.
bool pm_bit_follows(const wal_vdev* vdev, const uint8_t* frame, uint32_t len) {
  const uint8_t type = fc_type(frame), sub = fc_subtype(frame);
  if (type == FC_TYPE_DATA || type == FC_TYPE_CTRL) return true;
  if (sub == ST_ATIM || sub == ST_DISASSOC || sub == ST_DEAUTH || sub == ST_ACTION) return true;
  if (sub == ST_PROBE_RESP && vdev->type == WAL_VDEV_TYPE_IBSS) return len >= WAL_LOCAL_MIN_FRAME && !(frame[4] & 1);
  return false;
}
bool pm_vdev(const wal_vdev* vdev) { return vdev->type == WAL_VDEV_TYPE_STA || vdev->type == WAL_VDEV_TYPE_IBSS; }
}  // namespace

void wal_local_frame_set_pm_bit(wal_vdev* vdev, wal_peer* peer, uint8_t* frame, uint32_t len) {
  if (!vdev || !frame || len < 2 || !pm_vdev(vdev)) return;
  if (pm_bit_follows(vdev, frame, len) && peer && (peer->ps_bits & PEER_PS_INDICATION))
    frame[1] |= FC1_PWR_MGT;
  else
    frame[1] &= (uint8_t)~FC1_PWR_MGT;
}

void wal_peer_sync_frame_pm_bit(wal_vdev* vdev, wal_peer* peer, wal_local_frag_desc* l) {
  if (!vdev || !peer || !l || !pm_vdev(vdev)) return;
  const bool pm = (peer->flag_word & WAL_PEER_FLAG_PM) != 0;
  uint8_t fc[2];
  uint8_t* hdr = nullptr;
  uint32_t len = 0;
  if ((l->flag_word & WAL_LOCAL_DESC_F_BUF_VALID) && l->frame) {
    // The frame is the sender's own buffer; the MAC reads it once posted.
    hdr = const_cast<uint8_t*>(l->frame);
    len = l->len_word >> 16;
  } else if (l->flag_word & WAL_LOCAL_DESC_F_HDR_STORED) {
    fc[0] = (uint8_t)l->frame_control;
    fc[1] = (uint8_t)(l->frame_control >> 8);
    hdr = fc;
    len = sizeof fc;
  }
  if (!hdr || len < 2 || !pm_bit_follows(vdev, hdr, len)) return;
  hdr[1] = pm ? (uint8_t)(hdr[1] | FC1_PWR_MGT) : (uint8_t)(hdr[1] & ~FC1_PWR_MGT);
  if (hdr == fc) l->frame_control = (uint16_t)(fc[0] | fc[1] << 8);
}

void wal_local_frames_init(void) {
  wlan_thread_msg_handler_register_var_len_buf(WAL_LOCAL_FRAME_REQ_MSG, wal_local_buffer_send_with_rate_msg_handler);
  wlan_thread_msg_handler_register_var_len_buf(WAL_LOCAL_FRAME_COMPL_MSG, wal_local_buffer_completion_msg_handler);
  wal_tx_register_local_ops(&kTxLocalOps);
}
