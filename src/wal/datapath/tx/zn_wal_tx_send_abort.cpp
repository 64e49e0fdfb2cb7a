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
#include "tovu.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "os/cmnos_time.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_seq.h"
#include "whal/whal_hwsch.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_main.h"
#include "os/whal_reg.h"
#include "whal/whal_tracer.h"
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
  CMNOS_ASSERT_THREAD_WHEN_RUN(pdev->pause_thread);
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
  return run(pdev, KIND_ABORT, 0, reason, tx_hist_addr_word(__builtin_return_address(0)), 0);
}

uint32_t tx_send_resume_tx(wal_pdev* pdev, uint32_t flag, uint8_t reason) {
  return run(pdev, KIND_RESUME, flag, reason, tx_hist_addr_word(__builtin_return_address(0)), 0);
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

// ---- the work on the transmit thread -------------------------------------------------------
// The first requester stops the scheduler, marks the sequences on the
// hardware as aborted and has the MAC abort every hardware queue, then waits
// for the transmit side to go idle. Further requesters only add their bit.
// The last resume kicks the MAC, reaps the status the hardware wrote,
// resynchronises the status ring, lets the rings go and restarts the
// scheduler. Every scheduler queue is visited, BK included: a BK sequence on
// the hardware is aborted and released like any other.
namespace {
enum : uint32_t {
  MARK_ABORT_WORK = 0x89898016,
  MARK_RESUME_WORK = 0x89898017,
  LOG_ID_IDLE_TIMEOUT = 9810,
  ALL_SCHED_QUEUES = 0x7ff,
  ABORT_WAIT_US = 3000,
  ABORT_WAIT_LONG_US = 20000,
  IDLE_POLLS = 20,
  IDLE_POLL_US = 100,
  QSTAT_UNREACHABLE = 0xbeef,
  IDLE_UNREACHABLE = 114415,
  IDLE_REG_LOW17 = 0x1ffff,
  TRACER_EV_ABORT_FAILED = 3,
  MAX_REASON = 7,
};

WLAN_BSS uint32_t g_tx_abort_failures;  // first whalAbortTx waits that ran out

void work_log(uint32_t mark, const wal_pdev* pdev, uint8_t reason) {
  const uint32_t word = (pdev->pdev_id & 0xffff) << 16 | g_abort_resume_seq++;
  wlan_log_write(LOG_ID_POST, wlan_log_ctl(LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 3), mark, word, (uint32_t)reason);
  WLAN_MSG(MSG_LEGACY_LOW, "%x %x %x", mark, word, (uint32_t)reason);
}

// The bit of requester `reason`; a reason above 7 has none.
uint8_t reason_bit(uint8_t reason, const char* fn) {
  if (reason > MAX_REASON) cmnos_assert(cmnos_assert_file_, fn, __LINE__);
  return (uint8_t)(1u << reason);
}

// Polls the MAC until the transmit side is idle and every queue reports
// idle: 1, or 0 after the last poll (both register values logged).
uint32_t wait_mac_idle(whal_mac_ctx* mac) {
  for (uint32_t i = 0; i < IDLE_POLLS; ++i) {
    tovu_busywait(IDLE_POLL_US);
    if (!whal_reg_access_allowed()) continue;
    if (!(whal_rd(mac->mac_regs + WHAL_TX_IDLE) & 1)) continue;
    if ((whal_rd(mac->mac_regs + WHAL_TX_QUEUE_STATUS) & 0xffff) == WHAL_TX_QUEUES_IDLE) return 1;
  }
  const bool reach = whal_reg_access_allowed();
  const uint32_t qstat = reach ? whal_rd(mac->mac_regs + WHAL_TX_QUEUE_STATUS) : (uint32_t)QSTAT_UNREACHABLE;
  const uint32_t idle = reach ? whal_rd(mac->mac_regs + WHAL_TX_IDLE) & IDLE_REG_LOW17 : (uint32_t)IDLE_UNREACHABLE;
  wlan_log_write(LOG_ID_IDLE_TIMEOUT, wlan_log_ctl(LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 2), qstat, idle);
  WLAN_MSG(MSG_LEGACY_ERROR, "tx_send_abort_tx_internal: MAC not idle, queue status 0x%x idle 0x%x", qstat, idle);
  return 0;
}
}  // namespace

// Takes back the PPDUs an aborted sequence still has posted and retires
// the sequence: the number of PPDUs taken back.
uint32_t tx_send_abort_requeue_dropped(wal_pdev* pdev, wal_txq* q, tx_send_seq* seq) {
  uint32_t n = 0;
  for (const wal_tx_ppdu* p = seq->posted_head; p; p = p->next) ++n;
  if (n) tx_send_requeue_ppdu(pdev, q, seq);
  tx_send_seq_trig_dsr_done(pdev, q, nullptr);
  return n;
}

uint32_t tx_send_abort_tx_internal(wal_pdev* pdev, uint8_t reason) {
  static const char fn[] = "tx_send_abort_tx_internal";
  if (!pdev) cmnos_assert(cmnos_assert_file_, fn, __LINE__);
  work_log(MARK_ABORT_WORK, pdev, reason);
  auto* ctx = static_cast<wal_tx_pdev*>(pdev->tx_send);
  tx_sched_ctx* sc = tx_sched_ctx_of(pdev);
  if (!ctx || !ctx->mac || !sc) {
    // No transmit path attached: nothing is sent, so nothing to stop.
    WLAN_MSG(MSG_LEGACY_MED, "tx_send_abort_tx_internal: pdev %u has no transmit path", pdev->pdev_id);
    return 1;
  }
  const uint8_t bit = reason_bit(reason, fn);
  if (ctx->abort_mask & bit) cmnos_assert(cmnos_assert_file_, fn, __LINE__);
  if (ctx->abort_mask) {
    // Another requester holds the abort already: the MAC stays stopped.
    if (!ctx->cmpl.aborted) cmnos_assert(cmnos_assert_file_, fn, __LINE__);
    ctx->abort_mask |= bit;
    WLAN_MSG(MSG_LEGACY_LOW, "tx_send_abort_tx_internal: reason %u joins mask 0x%x", (uint32_t)reason,
             (uint32_t)ctx->abort_mask);
    return 1;
  }
  if (ctx->cmpl.aborted) cmnos_assert(cmnos_assert_file_, fn, __LINE__);
  ctx->abort_mask = bit;
  ++ctx->abort_count;
  tx_sched_stop_queues(pdev, ALL_SCHED_QUEUES, TX_SCHED_STOP_ABORT);
  ctx->cmpl.aborted = 1;
  for (int32_t i = TX_SEND_LOGICAL_QUEUES - 1; i >= 0; --i) {
    wal_txq* q = sc->queue[i].txq;
    if (!q) continue;
    for (auto* s = static_cast<tx_send_seq*>(q->seq_head); s; s = static_cast<tx_send_seq*>(s->next))
      if (s->abort_state == TX_SEQ_ABORT_NONE) s->abort_state = TX_SEQ_ABORT_TX;
  }
  if (!whalAbortTx(ctx->mac, ABORT_WAIT_US)) {
    ++g_tx_abort_failures;
    if (!whalAbortTx(ctx->mac, ABORT_WAIT_LONG_US)) {
      if (!ctx->abort_failed) {
        whal_tracer_log_sw_event(ctx->mac, TRACER_EV_ABORT_FAILED, 1, 0);
        ctx->abort_failed = 1;
      }
      WLAN_MSG(MSG_LEGACY_ERROR, "tx_send_abort_tx_internal: pdev %u MAC did not stop", pdev->pdev_id);
      return 0;
    }
  }
  return wait_mac_idle(ctx->mac);
}

uint32_t tx_send_resume_tx_internal(wal_pdev* pdev, uint8_t reason) {
  static const char fn[] = "tx_send_resume_tx_internal";
  if (!pdev) cmnos_assert(cmnos_assert_file_, fn, __LINE__);
  work_log(MARK_RESUME_WORK, pdev, reason);
  auto* ctx = static_cast<wal_tx_pdev*>(pdev->tx_send);
  tx_sched_ctx* sc = tx_sched_ctx_of(pdev);
  if (!ctx || !ctx->mac || !sc) return 1;
  const uint8_t bit = reason_bit(reason, fn);
  if (!(ctx->abort_mask & bit) || !ctx->cmpl.aborted) cmnos_assert(cmnos_assert_file_, fn, __LINE__);
  ctx->abort_mask &= (uint8_t)~bit;
  if (ctx->abort_mask) {
    WLAN_MSG(MSG_LEGACY_LOW, "tx_send_resume_tx_internal: reason %u resumed, mask 0x%x still holds",
             (uint32_t)reason, (uint32_t)ctx->abort_mask);
    return 0;
  }
  whalTxResumeKick(ctx->mac);
  // What the hardware reported whole before it stopped is reaped first: the
  // resynchronisation below drops whatever is left in the status ring, and
  // a dropped PPDU status would leave its MPDUs waiting for good.
  ctx->cmpl.aborted = 0;
  tx_send_completion_dsr_hdlr(pdev);
  ctx->cmpl.aborted = 1;
  tx_send_sync_sw_state(pdev);
  uint32_t rings_done = 0;
  for (int32_t i = TX_SEND_LOGICAL_QUEUES - 1; i >= 0; --i) {
    wal_txq* q = sc->queue[i].txq;
    if (!q) continue;
    for (auto* s = static_cast<tx_send_seq*>(q->seq_head); s; s = static_cast<tx_send_seq*>(s->next)) {
      if (s->abort_state != TX_SEQ_ABORT_TX) continue;
      for (wal_tx_ppdu* p = s->posted_head; p; p = p->next) p->user[0].ctrl |= TX_PPDU_CTRL_ABORTED;
    }
    // Two scheduler queues on one hardware ring let it go once.
    if (rings_done & (1u << q->hw_num)) continue;
    rings_done |= 1u << q->hw_num;
    whal_hwsch_unpause_ring(ctx->mac, q->hw_num, 1);
  }
  // The rings are let go one by one above. No by-mask unpause follows: after
  // the resynchronisation no ring has a command outstanding, and the MAC
  // layer refuses (fatally) to unpause an allocated ring without one.
  // The completion reaps what the abort left now that the rings run again.
  ctx->cmpl.aborted = 0;
  tx_send_completion_dsr_hdlr(pdev);
  tx_send_halphy_abort_dropped(pdev);
  // The aborted queues dropped the commands they had not fetched: those
  // PPDUs never get a status. Their MPDUs go back to the head of their TIDs
  // (to go out again in order) and their sequences retire.
  for (int32_t i = TX_SEND_LOGICAL_QUEUES - 1; i >= 0; --i) {
    wal_txq* q = sc->queue[i].txq;
    if (!q) continue;
    for (auto* s = static_cast<tx_send_seq*>(q->cur_seq); s && s->abort_state == TX_SEQ_ABORT_TX;
         s = static_cast<tx_send_seq*>(q->cur_seq)) {
      const uint32_t left = tx_send_abort_requeue_dropped(pdev, q, s);
      if (q->cur_seq == s) break;  // still waits for something of its own
      if (left) WLAN_MSG(MSG_LEGACY_MED, "tx_send_resume_tx_internal: queue %u %u PPDUs requeued", q->hw_num, left);
    }
  }
  ++ctx->resume_count;
  tx_sched_resume_queues(pdev, ALL_SCHED_QUEUES, TX_SCHED_STOP_ABORT);
  return 1;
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
    tx_send_update_win_completion(t, tx_send_compute_ppdu_bmap(t, n, nullptr, 0), 0);
    // The expired frames that had a PN give their slots back (the lowest
    // held, as they sat at the head), and the PN window moves past them.
    uint32_t k = n < n_pn ? n : n_pn;
    for (uint32_t w = 0; w < TX_SEND_PN_WORDS && k; ++w)
      for (; t->pn_bitmap[w] && k; --k) t->pn_bitmap[w] &= t->pn_bitmap[w] - 1;
    if (n_pn) tx_send_pn_window_realign(t);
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
  kPeerPmBit = WAL_PEER_FLAG_PM,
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

// ---- the power-save state of a peer -------------------------------------------------------
// A power-save state travels with the 16-bit sequence number its request
// was issued with; a state older than the last one applied (or equal to it)
// is stale, by the same wrap-around rule as the PM bit's updates. The PM
// bit itself follows the local frames that announce it (the sequence
// set-up): the power-save requests number their states on a counter of
// their own, which the PM bit's ordering must not mix with.
void wal_peer_set_ps_state(wal_peer* p, uint32_t ps_state, uint16_t seq) {
  if (!p) return;
  if (!pm_seq_newer(p->ps_seq_applied, seq)) {
    WLAN_MSG(MSG_LEGACY_LOW, "wal_peer_set_ps_state: stale sequence %u (last %u)", seq, p->ps_seq_applied);
    return;
  }
  p->ps_seq_applied = seq;
  p->ps_bits = (uint8_t)ps_state;
}
