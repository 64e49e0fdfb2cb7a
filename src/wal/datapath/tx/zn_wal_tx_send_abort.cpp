// Transmit abort and resume, caller side, and the expiry flush of a TID.
//
// Abort and resume: the request travels as thread
// message 33 to the pdev's transmit thread, which owns the abort state and
// runs the work there, and the caller waits on the pdev's two-party barrier
// until the handler has passed it. Because the transmit thread drains its
// messages in order, everything posted to it before the abort (pause
// requests, flushes) has been handled when the caller goes on: the callers
// (channel change, suspend, migration, reset) rely on that.
#include <stddef.h>
#include <stdint.h>

#include "coex/whal/whal_coex.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "os/cmnos_time.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_seq.h"
#include "whal/whal_hwsch.h"
#include "whal/whal_main.h"
#include "whal/whal_xmit.h"

CMNOS_ASSERT_FILE("zn_wal_tx_send");

namespace {
enum : uint32_t {
  ABORT_RESUME_MSG = 33,
  EMPTY_MSG = 32,
  KIND_ABORT = 0,
  KIND_RESUME = 1,
  MARK_ABORT_CALL = 0x89898049,
  MARK_RESUME_CALL = 0x8989804A,
  LOG_ID_POST = 9731,
  LOG_MODULE = 18,
  COEX_HIST_ABORT = 10,
  COEX_HIST_RESUME = 11,
  COEX_HIST_ARG = 6,
  NO_THREAD = 0xFFFFFFFFu,
  STATUS_POSTED = 1,
};

// The request on the caller's stack, passed by address.
struct abort_resume_msg {
  uint32_t caller;   // return address of the caller of the abort or resume
  uint32_t caller2;  // one level further up
  uint32_t reason;   // bits 0-7
  uint32_t status;   // 1 when posted; the handler writes the result
};
static_assert(sizeof(abort_resume_msg) == 16, "the request is 16 bytes");

WLAN_BSS uint16_t g_abort_resume_seq;  // numbers the debug-log records

uint32_t low_word(const void* p) { return (uint32_t)(uintptr_t)p; }

// The pdev's transmit thread, or null when the work runs in place (no
// thread runs yet, it has none, or the caller is that thread).
cmnos_thread_ctxt* transmit_thread(const wal_pdev* pdev) {
  if (!cmnos_thread_started_count()) return nullptr;
  cmnos_thread_ctxt* th = wlan_thread_get(pdev->pause_thread);
  return th == cmnos_thread_self() ? nullptr : th;
}

// The work of a request on the transmit thread; its result in the request.
void work(wal_pdev* pdev, uint32_t kind, abort_resume_msg* m) {
  if (!pdev || !m || kind > KIND_RESUME)
    cmnos_assert(cmnos_assert_file_, "tx_send_abort_resume_tx_msg_hdlr", __LINE__);
  m->status = kind == KIND_ABORT ? tx_send_abort_tx_internal(pdev, (uint8_t)m->reason)
                                 : tx_send_resume_tx_internal(pdev, (uint8_t)m->reason);
}

uint32_t run(wal_pdev* pdev, uint32_t kind, uint32_t flag, uint8_t reason, uint32_t caller, uint32_t caller2) {
  A_ASSERT(pdev);
  abort_resume_msg m = {caller, caller2, reason, STATUS_POSTED};
  const uint32_t mark = kind == KIND_ABORT ? MARK_ABORT_CALL : MARK_RESUME_CALL;
  const uint32_t word = (pdev->pdev_id & 0xffff) << 16 | g_abort_resume_seq++;
  wlan_log_write(LOG_ID_POST, wlan_log_ctl(LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 3), mark, word, (uint32_t)reason);
  WLAN_MSG(MSG_LEGACY_LOW, "%x %x %x", mark, word, (uint32_t)reason);
  cmnos_thread_ctxt* th = transmit_thread(pdev);
  if (!th) {
    // Asked on the transmit thread itself the barrier would never be met:
    // the work runs in place.
    if (cmnos_thread_started_count())
      WLAN_MSG(MSG_LEGACY_MED, "tx_send_abort_resume: kind %u reason %u asked on the transmit thread, run in place", kind,
               (uint32_t)reason);
    work(pdev, kind, &m);
  } else {
    const int32_t self = cmnos_thread_self_id();
    cmnos_thread_msg_send_by_any(th, ABORT_RESUME_MSG, self < 0 ? NO_THREAD : (uint32_t)self, kind, pdev, &m);
    _wlan_thread_barrier_pdev_wait_pair(pdev->pdev_id);
  }
  if (kind == KIND_ABORT)
    whal_coex_debug_history_add(COEX_HIST_ABORT, COEX_HIST_ARG, pdev->pdev_id, m.status, reason, 0);
  else
    whal_coex_debug_history_add(COEX_HIST_RESUME, COEX_HIST_ARG, pdev->pdev_id, flag, reason, 0);
  return m.status;
}
}  // namespace

uint32_t tx_send_abort_tx(wal_pdev* pdev, uint8_t reason) {
  return run(pdev, KIND_ABORT, 0, reason, low_word(__builtin_return_address(0)), 0);
}

uint32_t tx_send_resume_tx(wal_pdev* pdev, uint32_t flag, uint8_t reason) {
  return run(pdev, KIND_RESUME, flag, reason, low_word(__builtin_return_address(0)), 0);
}

void tx_send_abort_resume_tx_msg_hdlr(void*, uint32_t, uint64_t val, void* pdev_arg, void* msg_arg) {
  auto* pdev = static_cast<wal_pdev*>(pdev_arg);
  work(pdev, (uint32_t)val, static_cast<abort_resume_msg*>(msg_arg));
  _wlan_thread_barrier_pdev_wait_pair(pdev->pdev_id);
}

void tx_send_abort_resume_register(void) {
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(EMPTY_MSG, [](void*, uint32_t, uint64_t, void*, void*) {});
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(ABORT_RESUME_MSG, tx_send_abort_resume_tx_msg_hdlr);
}

// ---- expiry flush -------------------------------------------------------------------------
// The enqueue stamps each MPDU with a 12-bit expiry time in 4-ms units
// (the lifetime plus the time of the enqueue, modulo 4096, bit 0 set as
// the valid mark). The stamp is compared with the clock in the same units
// modulo 4096: an MPDU is expired once its stamp has been reached and at
// most 2500 units have passed since; a stamp further back than that, or
// ahead, is read as not reached. So a wrap of the 12-bit stamp neither
// keeps a frame for ever nor expires it early.
namespace {
enum : uint32_t {
  kExpiryUnitMs = 4,
  kExpiryStampMask = 0xfff,
  kExpiryWindow = 2500,
  kW4PnMarked = 1u << 28,
};
}  // namespace

uint32_t tx_send_expiry_passed(uint32_t stamp, uint32_t now_ms) {
  if (!stamp) return 0;
  const uint32_t now = (now_ms / kExpiryUnitMs) & kExpiryStampMask;
  const uint32_t since = (now - stamp) & kExpiryStampMask;
  return since <= kExpiryWindow ? 1u : 0u;
}

void tx_send_flush_expired(wal_pdev* pdev, wal_peer_tid* t) {
  if (!pdev || !t) cmnos_assert(cmnos_assert_file_, "tx_send_flush_expired", __LINE__);
  if (!pdev->tx_lifetime) return;
  // Frames in flight keep their place: the scheduler flushes after them.
  if (t->ppdus_in_flight || t->cnt8) {
    t->sched_flags |= TX_SCHED_TID_EXPIRED;
    return;
  }
  if (!t->queued) return;
  auto* ctx = static_cast<wal_tx_pdev*>(pdev->tx_send);
  {
    // One status record carries the expired MPDUs to the TID's thread.
    const tx_send_sw_ring& r = ctx->cmpl.sw[wal_tx_tid_thread(t)];
    const uint32_t used = (uint32_t)(r.wr + r.size - __atomic_load_n(&r.rd, __ATOMIC_ACQUIRE)) % r.size;
    if (r.size - 1 - used < 1) {
      t->sched_flags |= TX_SCHED_TID_EXPIRED;
      return;
    }
  }
  wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  const uint32_t now_ms = cmnos_timetick_get_time(0);
  cmnos_rmutex_lock(&t->lock);
  const uint32_t before = t->queued;
  wal_tx_mpdu_list expired = {0, nullptr};
  expired.tail = &expired.head;
  uint32_t n_expired = 0, n_retried = 0, n_pn = 0;
  while (t->q_head) {
    wal_tx_desc* d = wal_tx_desc_at(pool, t->q_head);
    const uint32_t stamp = (d->word[3] & WAL_TX_DESC_W3_EXPIRY_MASK) >> WAL_TX_DESC_W3_EXPIRY_SHIFT;
    if (!tx_send_expiry_passed(stamp, now_ms)) break;
    t->q_head = d->word[12];
    if (!t->q_head) t->q_tail = &t->q_head;
    --t->queued;
    d->word[12] = 0;
    *expired.tail = d->index;
    expired.tail = &d->word[12];
    ++n_expired;
    if (d->word[4] & WAL_TX_DESC_W4_RETRY) ++n_retried;
    if (d->word[4] & kW4PnMarked) ++n_pn;
  }
  // The window moves past the expired frames that had been sent.
  uint32_t n = t->win_size < before ? t->win_size : before;
  if (n > n_retried) n = n_retried;
  if (n > t->free_slots) n = t->free_slots;
  if (n) {
    tx_send_update_win_completion(t, tx_send_compute_ppdu_bmap(t, n, nullptr, 0), 0, 0);
    if (t->sched_flags & TX_SEND_TID_F_BA) t->sched_flags |= TX_SEND_TID_F_BAR_DUE;
  }
  if (n_expired) {
    ctx->expired_mpdus += n_expired;
    uint32_t host_msdus = 0;
    tx_send_count_mpdus_in_list(&expired, &host_msdus, nullptr);
    t->tx_host_frames = (uint16_t)(t->tx_host_frames > host_msdus ? t->tx_host_frames - host_msdus : 0);
    tx_send_generate_tx_status(pdev, t, nullptr, wal_tx_tid_thread(t), &expired, nullptr, TX_SW_F_WINDOW,
                               TX_COMPL_ST_FLUSHED);
  }
  cmnos_rmutex_unlock(&t->lock);
  if (n_expired) {
    WLAN_MSG(MSG_LEGACY_LOW, "tx_send_flush_expired: tid %u %u expired (%u with a PN)", wal_peer_tid_num(t), n_expired,
             n_pn);
    tx_send_sw_status_posted(pdev, wal_tx_tid_thread(t));
  }
}

// ---- the PM bit of a peer ------------------------------------------------------------------
// A PM change travels with a 16-bit sequence number; an update older than
// the last one accepted (or equal to it) is stale. An accepted change is
// written into the peer and patched into every PPDU already handed to the
// hardware in which the peer is a user, with the pdev's rings held so that
// none of them is fetched half-patched. Every scheduler queue is visited,
// BK included: a BK PPDU in flight carries the PM bit like any other.
WLAN_BSS uint8_t g_tx_pm_stale_updates;

namespace {
enum : uint32_t {
  kPmSeqAheadMax = 65279,
  kPmSeqWrapMin = 65280,
  kPmStaleCap = 50,
  kPeerPmBit = 1u << 30,         // wal_peer::flag_word
  kPeerPmSecondMark = 1u << 23,  // wal_peer::peer_flags
  kUserPmFlag = 1u << 12,        // a user's sequence flags
};

bool pm_seq_newer(uint16_t last, uint16_t seq) {
  if (seq > last) return (uint32_t)(seq - last) <= kPmSeqAheadMax;
  if (seq < last) return (uint32_t)(last - seq) > kPmSeqWrapMin;
  return false;
}
}  // namespace

void tx_send_update_peer_pm_state(wal_peer* peer, uint32_t pm, uint16_t seq) {
  if (!peer || !peer->pdev) return;
  if (!pm_seq_newer(peer->tx_pm_seq, seq)) {
    if (g_tx_pm_stale_updates < kPmStaleCap) ++g_tx_pm_stale_updates;
    WLAN_MSG(MSG_LEGACY_LOW, "tx_send_update_peer_pm_state: stale sequence %u (last %u)", seq, peer->tx_pm_seq);
    return;
  }
  peer->tx_pm_seq = seq;
  g_tx_pm_stale_updates = 0;
  const uint32_t bit = pm ? 1u : 0u;
  if (((peer->flag_word & kPeerPmBit) ? 1u : 0u) == bit) return;
  peer->flag_word = bit ? (peer->flag_word | kPeerPmBit) : (peer->flag_word & ~kPeerPmBit);
  wal_pdev* pdev = peer->pdev;
  auto* ctx = static_cast<wal_tx_pdev*>(pdev->tx_send);
  tx_sched_ctx* sc = tx_sched_ctx_of(pdev);
  if (!ctx || !ctx->mac || !sc) return;
  const uint32_t second = (peer->peer_flags & kPeerPmSecondMark) ? bit : 0u;
  const uint32_t rings = ctx->hwq_in_use;
  whal_hwsch_write_pause_mask_inv(ctx->mac->mac_regs, rings);
  for (int32_t i = TX_SEND_LOGICAL_QUEUES - 1; i >= 0; --i) {
    wal_txq* q = sc->queue[i].txq;
    if (!q) continue;
    for (auto* s = static_cast<tx_send_seq*>(q->seq_head); s; s = static_cast<tx_send_seq*>(s->next)) {
      const int32_t user = tx_send_seq_get_peer_userid(s, peer, 0);
      if (user >= 0)
        for (wal_tx_ppdu* p = s->posted_head; p; p = p->next) whalUpdatePMMode(ctx->mac, p->desc, (uint32_t)user, bit, second);
      for (tx_send_seq_user& u : s->user) {
        if (!u.tid || u.tid->peer != peer) continue;
        uint32_t& f = u.params[TX_SEQ_UP_FLAGS];
        f = bit ? (f | kUserPmFlag) : (f & ~kUserPmFlag);
      }
    }
  }
  whal_hwsch_write_pause_mask(ctx->mac->mac_regs, rings);
}
