// The ISR stage of the transmit completion: each complete group of status
// entries becomes an ISR record with its PPDU, parsed status summary and
// the acknowledged and tried window positions; and the resynchronisation
// that discards unprocessed status after an abort. A group that does not
// match what the firmware posted (queue, ring id, command tag, no posted
// PPDU) is refused: logged, counted, and its entries released unread.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_misc.h"
#include "os/cmnos_timer.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_seq.h"
#include "whal/whal_hwsch.h"
#include "whal/whal_main.h"
#include "whal/whal_xmit.h"

CMNOS_ASSERT_FILE("zn_wal_tx_send");

namespace {
constexpr uint32_t kSeqMod = 4096, kBits = 64, kRingShift = 12, kTagCmdMask = 0xffff;

inline uint64_t rel(uint64_t bm, uint32_t delta) { return delta >= kBits ? 0 : bm >> delta; }

// Aligns the record's status bitmaps with the TID's window. A status
// without a start sequence or one that was reset is taken at the window
// start; a start further than the window from it places nothing (no
// position is taken as acknowledged). Acknowledged positions outside the
// tried ones, or outside the PPDU's own, are ignored.
void align(tx_send_compl& c, tx_send_isr_rec* rec, const wal_peer_tid* t, const wal_tx_ppdu* p) {
  rec->win_base = t->win_start;
  const uint32_t own = (uint32_t)(t->win_start - p->win_start) % kSeqMod;
  rec->positions = p->win_start == TX_PPDU_NO_WIN_START ? 0 : rel(p->win_bitmap, own);
  const whal_tx_status& ts = rec->ts;
  uint32_t delta = 0;
  if (ts.start_seq == TX_STATUS_NO_SEQ || ts.result == TX_STATUS_KIND_MISMATCH) {
    ++c.ssn_realigned;
    delta = own;
  } else {
    delta = (uint32_t)(t->win_start - ts.start_seq) % kSeqMod;
  }
  if (delta >= kBits) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tx_send_isr: status start %u, window start %u: nothing placed", ts.start_seq,
             t->win_start);
    ++c.ssn_realigned;
    rec->tried = rec->positions;
    rec->acked = 0;
    return;
  }
  rec->tried = rel(ts.sent_bitmap, delta) & rec->positions;
  rec->acked = ts.result == TX_STATUS_KIND_OK ? rel(ts.sent_bitmap & ~ts.fail_bitmap, delta) & rec->tried : 0;
}

// Whether the MAC layer's decoder can take a status entry: one of the two
// tags, and of a PPDU status its MPDU
// count (word 3 bits 9-15) within the tried bitmap (words 5-6) and its rate
// entry (word 22) one of the four. The decoder stops the firmware on
// either, and the values come from what the peer answered.
bool status_entry_sane(const uint8_t* e) {
  uint32_t w[23];
  memcpy(w, e, sizeof w);
  const uint32_t tag = w[0] >> 16 & 0x3ff;
  if (tag == TX_COMPL_TLV_CMD_END) return true;
  if (tag != TX_COMPL_TLV_PPDU) return false;  // not a status the MAC writes
  const uint32_t mpdus = w[3] >> 9 & 0x7f;
  const uint64_t tried = w[5] | (uint64_t)w[6] << 32;
  const uint32_t code = w[1] >> 28;
  const uint32_t entry = code == 1 ? (w[22] & 7) : (w[22] >> 21 & 7);
  return mpdus <= (uint32_t)__builtin_popcountll(tried) && entry <= 3;
}

}  // namespace

// The end-of-command entry of every command carries result 7 and sub-kind
// 14 in the fields a flush reports: only a command the MAC flushed before
// it sent anything (a status kind 2, no PPDU status) counts by them.
uint32_t tx_send_is_coex_flush(const whal_tx_status* ts) {
  return ((ts->result == TX_STATUS_KIND_TXOP && ts->end_code == TX_SCH_RESULT_FLUSHED &&
           (ts->end_reason == TX_FLUSH_REASON_COEX_A || ts->end_reason == TX_FLUSH_REASON_COEX_B)) ||
          (ts->extra_flags & TX_TS_EXT_COEX_FLUSH))
             ? 1u
             : 0u;
}

namespace {
void refuse(tx_send_compl& c, const char* why, uint32_t q, uint32_t tag) {
  (void)why;
  WLAN_MSG(MSG_LEGACY_ERROR, "tx_send_completion_isr_hdlr: group of queue %u tag 0x%x refused", q, tag);
  ++c.groups_dropped;
}
}  // namespace

uint32_t tx_send_check_non_aggr_retry(wal_pdev* pdev) {
  auto* ctx = static_cast<wal_tx_pdev*>(pdev->tx_send);
  tx_send_compl& c = ctx->cmpl;
  if (!c.isr.size || !ctx->status.entries) return TX_COMPL_NONE;
  for (;;) {
    // Room for a record first: a grouped entry is never left without one.
    if ((uint32_t)(c.isr.wr + 1) % c.isr.size == c.isr.rd) return TX_COMPL_NONE;
    tx_send_hw_group g;
    if (tx_send_proc_hw_status_ring(ctx, &g) != 0) return TX_COMPL_NONE;
    tx_send_isr_rec* rec = tx_send_get_isr_status_head(pdev, &c.isr);
    rec->first_idx = g.first;
    rec->n_entries = (uint8_t)g.count;
    rec->queue = g.queue;
    rec->cmd_tag = g.tag;
    c.entries_seen += g.count;
    if (g.queue >= TX_SEND_HW_QUEUES || (uint32_t)(g.tag >> kRingShift) != g.queue) {
      refuse(c, "queue", g.queue, g.tag);
      continue;
    }
    wal_txq* q = &ctx->hwq[g.queue];
    const uint8_t* first = ctx->status.mem + (size_t)g.first * TX_COMPL_ENTRY_BYTES;
    if (q->cls == TX_COMPL_Q_PHY) {
      // A PHY-generated PPDU: the summary, the outstanding count and the watchdog.
      // Status for the PHY queue with nothing posted on it has no request
      // behind it: completing one would leave the DSR at the requester's
      // barrier with nobody to meet it. The late status of a PPDU whose
      // requester the watchdog released (its count already given back) goes
      // on: its completion only clears the watchdog's mark.
      const bool late = __atomic_load_n(&ctx->phy_wait_released, __ATOMIC_ACQUIRE) != 0;
      if (q->outstanding <= 0 && !late) {
        refuse(c, "no PHY-generated PPDU", g.queue, g.tag);
        continue;
      }
      whal_ppdu_desc scratch{};
      if (!status_entry_sane(first))
        ++c.groups_dropped;
      else if (whalProcTxDesc(ctx->mac, &scratch, first, &rec->ts, 0) == WHAL_TX_STATUS_DECODED &&
               rec->ts.result == TX_STATUS_KIND_OK)
        rec->flags |= TX_ISR_F_PHY_SENT;
      if (q->outstanding > 0) --q->outstanding;
      if (q->wdog_ms && q->outstanding == 0) cmnos_timer_disarm(&q->wdog_timer);
      rec->q = q;  // no PPDU record: the DSR completes the PHY-frame request
      continue;
    }
    auto* seq = static_cast<tx_send_seq*>(q->cur_seq);
    wal_tx_ppdu* p = seq ? seq->posted_head : nullptr;
    if (!p || !p->desc || (p->desc->cmd[0] & kTagCmdMask) != g.tag) {
      refuse(c, p ? "command tag" : "no posted PPDU", g.queue, g.tag);
      continue;
    }
    wal_peer_tid* t = seq->user[0].tid;
    rec->q = q;
    rec->seq = seq;
    rec->ppdu = p;
    rec->tid = t;
    if (seq->abort_state == TX_SEQ_ABORT_ASSIST) rec->flags |= TX_ISR_F_RESET;
    // The group's entries in order into the summary.
    bool sane = true;
    for (uint32_t k = 0; k < g.count && sane; ++k)
      sane = status_entry_sane(ctx->status.mem + (size_t)((g.first + k) % ctx->status.entries) * TX_COMPL_ENTRY_BYTES);
    if (!sane) {
      // Nothing of it is taken as known: the PPDU failed, nothing was tried.
      WLAN_MSG(MSG_LEGACY_ERROR, "tx_send_isr_status_hdlr: queue %u tag 0x%x: status out of range", g.queue, g.tag);
      ++c.groups_dropped;
      rec->ts.result = TX_STATUS_KIND_FAILED;
      rec->ts.start_seq = TX_STATUS_NO_SEQ;
    }
    for (uint32_t k = 0; k < g.count && sane; ++k) {
      const uint8_t* e = ctx->status.mem + (size_t)((g.first + k) % ctx->status.entries) * TX_COMPL_ENTRY_BYTES;
      whalProcTxDesc(ctx->mac, p->desc, e, &rec->ts, 0);
    }
    // Consecutive coexistence flushes (the misc DSR acts below five, the
    // sequence code backs off above four); the sequence stops on one.
    if (tx_send_is_coex_flush(&rec->ts)) {
      ++c.coex_flushes;
      p->seq_flags |= TX_PPDU_SF_COEX_FLUSH;
    } else {
      c.coex_flushes = 0;
    }
    // The PPDU's air time, when the status timed it.
    const uint64_t air = rec->ts.end_time > rec->ts.tx_time ? rec->ts.end_time - rec->ts.tx_time : 0;
    p->duration = air > 0xffff ? 0xffffu : (uint32_t)air;
    // The PPDU leaves the sequence's posted list and the hardware queue.
    seq->posted_head = p->next;
    p->next = nullptr;
    if (q->outstanding > 0) --q->outstanding;
    if (q->wdog_ms && q->outstanding == 0) cmnos_timer_disarm(&q->wdog_timer);
    if (p->user[0].ctrl & TX_PPDU_CTRL_SELFGEN) {
      rec->flags |= TX_ISR_F_NO_RATE;
      if (p->user[0].ctrl & TX_PPDU_CTRL_BAR) rec->flags |= TX_ISR_F_BAR;
      continue;
    }
    if (t) {
      cmnos_rmutex_lock(&t->lock);
      if (t->ppdus_in_flight) --t->ppdus_in_flight;
      align(c, rec, t, p);
      cmnos_rmutex_unlock(&t->lock);
      // Frames sent without aggregation: the firmware retries them itself
      // or what the hardware could not deliver completes as failed.
      if (seq->sub[p->sub_idx & 1].flags & TX_SUBSEQ_F_NOT_AGGR)
        rec->flags |= tx_send_non_aggr_retry_decide(pdev, rec, t) ? TX_ISR_F_SW_RETRY : TX_ISR_F_GIVE_UP;
    }
  }
}

// ---- the non-aggregate retry ---------------------------------------------------------------
namespace {
constexpr uint8_t kRetriesMask = 0x7f, kNonAggFailed = 0x80;
constexpr uint32_t kSchResultRetry = 1;
// The management TIDs whose frames the firmware retries by the check alone.
bool mgmt_retry_tid(uint32_t n) { return n == 17 || n == 19 || n == 20 || n == 22 || n == 23; }
constexpr uint32_t kTidNoFailCount = 22;
}  // namespace

uint32_t tx_send_hwsim_retry_check(wal_pdev*, wal_peer_tid* t, const tx_send_isr_rec* rec, uint32_t forced,
                                   uint32_t mode) {
  const whal_tx_status& ts = rec->ts;
  const uint32_t tidnum = wal_peer_tid_num(t);
  const uint32_t coex = tx_send_is_coex_flush(&ts);
  // Log the retry decision's inputs.
  WLAN_PRINTF(MSG_LEGACY_MED,
           "hwsim-retry:tid=%d,festry:%d,sched_status:%x,flushst:%x tsStatus:%x war_for_first_tx:%d "
           "is_consective_coex_flush:%d",
           tidnum, ts.status_count, ts.end_code, ts.end_reason, ts.result, forced, coex);
  // A sent frame needs no retry.
  if (ts.result == TX_STATUS_KIND_OK) return 0;
  // Only a scheduler retry result, a coexistence flush or a forced retry is retried.
  if (!coex && !forced && ts.end_code != kSchResultRetry) return 0;
  // Within the frame's lifetime from its first attempt.
  const uint64_t now = ts.tx_time;
  if (!t->first_attempt_us) {
    t->first_attempt_us = now ? now : 1;
  } else {
    const uint64_t elapsed = now > t->first_attempt_us ? now - t->first_attempt_us : 0;
    const bool mgmt = tidnum > WAL_TID_NON_QOS;
    if (mgmt ? elapsed >= TX_HWSIM_LIFETIME_MGMT_US : elapsed > TX_HWSIM_LIFETIME_DATA_US) {
      WLAN_PRINTF(MSG_LEGACY_HIGH, "hwsim-retry: lifetime expired end time 0x%x  0x%x  start time 0x%x  0x%x",
               (uint32_t)(now >> 32), (uint32_t)now, (uint32_t)(t->first_attempt_us >> 32),
               (uint32_t)t->first_attempt_us);
      return 0;
    }
  }
  // The retries left; none left completes the frame.
  uint32_t left = t->nonagg_retry_byte & kRetriesMask;
  if (left == 0) {
    const tx_send_seq* seq = rec->seq;
    const uint32_t sub = rec->ppdu ? rec->ppdu->sub_idx & 1u : 0u;
    left = seq ? seq->sub[sub].rate[0].retry_count & kRetriesMask : 0;
    t->nonagg_retry_byte = (uint8_t)((t->nonagg_retry_byte & kNonAggFailed) | left);
    WLAN_PRINTF(MSG_LEGACY_MED, "hwsim-retry: ptid->remaining_mgmt_hw_retries %d first attempt ts 0x%x  0x%x sw_retry %d",
             left, (uint32_t)(t->first_attempt_us >> 32), (uint32_t)t->first_attempt_us, t->hwsim_retries);
  }
  // Take this attempt's tries off the retries left.
  const uint32_t tried = ts.status_count;
  if (left > tried) {
    left -= tried;
    t->nonagg_retry_byte = (uint8_t)((t->nonagg_retry_byte & kNonAggFailed) | left);
    ++t->hwsim_retries;
    WLAN_MSG(MSG_LEGACY_MED, "hwsim-retry: remaining mgmt hw retry :%d tried %d sw_retry %d", left, tried,
             t->hwsim_retries);
    return mode ? 1u : 2u;
  }
  WLAN_MSG(MSG_LEGACY_MED, "hwsim-retry: remaining mgmt hw retry :%d tried %d: completed", left, tried);
  return 0;
}

uint32_t tx_send_non_aggr_retry_decide(wal_pdev* pdev, tx_send_isr_rec* rec, wal_peer_tid* t) {
  const uint32_t tidnum = wal_peer_tid_num(t);
  wal_vdev* vdev = t->peer ? t->peer->vdev : nullptr;
  if (!vdev) return 0;  // a TID without a vdev has nothing to retry by
  const whal_tx_status& ts = rec->ts;
  auto complete = [&] {
    // The TID's failure state starts afresh for its next frame.
    t->first_attempt_us = 0;
    t->nonagg_retry_byte = 0;
    t->sw_retry_fail = 0;
    return 0u;
  };
  // A PPDU without MPDUs decides nothing.
  if (!rec->positions) return complete();
  // No retry threshold for the access category: complete.
  const uint32_t limit = vdev->ac_retry_thres[wal_tid_to_ac(tidnum)];
  if (limit == 0) return complete();
  // A filtered frame is kept for the retry.
  if (ts.result == TX_STATUS_KIND_FILTERED) {
    WLAN_MSG(MSG_LEGACY_MED, "nonagg-retry: Frame filtered due to WIFI_QCU_FILTERED ");
    return 1;
  }
  // Retry the management frame or the data frame.
  bool retry;
  if (mgmt_retry_tid(tidnum))
    retry = tx_send_hwsim_retry_check(pdev, t, rec, 0, 0) != 0;
  else
    retry = tx_send_hwsim_retry_check(pdev, t, rec, 0, 1) == 1;
  if (retry) return 1;
  // Count the failed tries against the TID.
  if (tidnum != kTidNoFailCount) {
    const uint32_t fails = t->sw_retry_fail + ts.status_count;
    t->sw_retry_fail = (uint8_t)(fails > 0xff ? 0xff : fails);
    t->nonagg_retry_byte |= kNonAggFailed;
    t->first_attempt_us = 0;
  }
  // At the threshold the frame completes.
  if (t->sw_retry_fail >= limit)
    WLAN_MSG(MSG_LEGACY_HIGH, "nonagg-retry: tid %d failures %d reached %d", tidnum, t->sw_retry_fail, limit);
  return complete();
}

void tx_send_sync_sw_state(wal_pdev* pdev) {
  auto* ctx = static_cast<wal_tx_pdev*>(pdev->tx_send);
  if (!ctx || !ctx->mac) return;
  whal_hwsch_sync_hw_tails(ctx->mac);
  const uint32_t n = ctx->status.entries;
  const uint32_t hw = whal_hwsch_get_status_hw_idx(ctx->mac);
  if (hw >= n) return;
  for (uint32_t i = ctx->status.read_idx; i != hw; i = (i + 1) % n) {
    uint8_t* e = ctx->status.mem + (size_t)i * TX_COMPL_ENTRY_BYTES;
    __atomic_thread_fence(__ATOMIC_ACQUIRE);  // the MAC wrote the entry
    uint32_t w0;
    memcpy(&w0, e, sizeof w0);
    const uint32_t tag = w0 >> 16 & 0x3ff;
    if (tag != TX_COMPL_TLV_CMD_END && tag != TX_COMPL_TLV_PPDU)
      WLAN_MSG(MSG_LEGACY_ERROR, "tx_send_sync_sw_state: entry %u tag %u discarded", i, tag);
  }
  ctx->cmpl.hw_idx = (uint16_t)hw;
  ctx->status.read_idx = (uint16_t)hw;
  const uint32_t tail = g_whal_hwsch_ring[ctx->mac->mac_id & 1][WHAL_HWSCH_STATUS_RING].cons_idx;
  const uint32_t behind = (hw + n - tail % n) % n;
  if (behind) whal_hwsch_status_fwd_tail_idx(ctx->mac, behind);
  cmnos_rmutex_lock(&ctx->cmpl.lock);
  ctx->cmpl.hole_map = 0;
  cmnos_rmutex_unlock(&ctx->cmpl.lock);
}
