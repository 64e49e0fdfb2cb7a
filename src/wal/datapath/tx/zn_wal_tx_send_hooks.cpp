// Burst TXOP and the coexistence hold of the transmit-send layer.
//
// The burst TXOP of a pdev sets, per access-category class, the burst
// value of its hardware queue and the active PPDU duration that follows
// from it: a long burst (2400 us or more) allows PPDUs of a third of it,
// at most 4000 us; a shorter one keeps the queue's default duration, under
// the pdev's duration cap and the burst when a cap is set. The BK queue
// takes no burst (its second and third burst words are 0) and keeps its
// default duration under the cap: with a cap, the short-burst rule would
// leave it no duration at all.
//
// The coexistence time-out releases the scheduler stop the coexistence
// back-off set (stop requester 3).
#include <stdint.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_timer.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_seq.h"

CMNOS_ASSERT_FILE("zn_wal_tx_send");

namespace {
enum : uint32_t {
  kBurstDefaultUs = 10000,
  kLongBurst = 2400,
  kBurstDivisor = 3,
  kMaxActiveDur = 4000,
  kLogBurst = 9812,
  kLogCoexTimeout = 9808,
  kLogModule = 18,
  kClasses = 4,
  kNoBurstClass = 1,          // the class whose queue takes no burst
  kAllQueues = 0x7ff,
  kModes5g = 0xc751,          // the phy modes of the 5 GHz band
};
// The scheduler queue of each class: BE, BK, VI, VO.
constexpr uint8_t kClassQueue[kClasses] = {1, 0, 2, 3};

uint32_t active_duration(uint32_t def, uint32_t cap, uint32_t burst, bool no_burst) {
  if (burst >= kLongBurst) {
    const uint32_t a = burst / kBurstDivisor;
    return a < kMaxActiveDur ? a : kMaxActiveDur;
  }
  if (!cap) return def;
  const uint32_t a = def < cap ? def : cap;
  if (no_burst) return a;
  return a < burst ? a : burst;
}

const wal_tx_reg_burst_hooks* g_reg_burst_hooks;

bool is_5g(const wal_pdev* pdev) {
  const uint32_t m = pdev->cur_chan.phy_mode;
  return m < 32 && ((kModes5g >> m) & 1);
}
}  // namespace

void wal_tx_register_reg_burst_hooks(const wal_tx_reg_burst_hooks* hooks) {
  __atomic_store_n(&g_reg_burst_hooks, hooks, __ATOMIC_RELEASE);
}

void tx_send_adj_burst_txop(wal_pdev* pdev, uint32_t burst) {
  if (!pdev || !pdev->tx_send) return;
  auto* ctx = static_cast<wal_tx_pdev*>(pdev->tx_send);
  const uint32_t b = burst == WAL_TX_BURST_TXOP_DEFAULT ? (uint32_t)kBurstDefaultUs : burst;
  const uint32_t reg = pdev->tx_reg_byte;
  const bool five = is_5g(pdev);
  wlan_log_write(kLogBurst, wlan_log_ctl(kLogModule, WLAN_LOG_LEVEL_ALWAYS, 2), pdev->pdev_id, b);
  WLAN_PRINTF(MSG_LEGACY_LOW, "adj_burst_txop (pdev_id=%d):burst=%d,reg=0x%x is_5G:%d", pdev->pdev_id, b, reg,
              five ? 1 : 0);
  uint32_t per[kClasses] = {b, b, b, b};
  const wal_tx_reg_burst_hooks* h = __atomic_load_n(&g_reg_burst_hooks, __ATOMIC_ACQUIRE);
  if (reg == WAL_TX_REG_BURST_BYTE && five && h && h->decide && h->class_bursts) {
    // The regulatory domain's own bursts per class, when its hook wants them.
    if (!h->decide(pdev, burst)) return;
    h->class_bursts(pdev, burst, per);
    for (uint32_t& v : per)
      if (v == WAL_TX_BURST_TXOP_DEFAULT) v = kBurstDefaultUs;
  }
  for (uint32_t c = 0; c < kClasses; ++c) {
    const uint8_t hw = ctx->logical_to_hw[kClassQueue[c]];
    if (hw >= TX_SEND_HW_QUEUES) continue;
    wal_txq& q = ctx->hwq[hw];
    const bool no_burst = c == kNoBurstClass;
    const uint32_t cb = no_burst ? 0 : per[c];
    q.burst = per[c];
    q.burst_copy = cb;
    q.txop_budget = cb;
    const uint32_t a = active_duration(q.default_dur, pdev->ppdu_dur_limit, cb, no_burst);
    if (!a) cmnos_assert(cmnos_assert_file_, "tx_send_set_active_ppdu_duration", __LINE__);
    q.active_dur = a;
    WLAN_MSG(MSG_LEGACY_LOW, "adj_burst_txop: pdev %u queue %u class %u", pdev->pdev_id, hw, c);
  }
}

void tx_send_coex_timeout_handler(cmnos_timer*, void* arg) {
  auto* ctx = static_cast<wal_tx_pdev*>(arg);
  if (!ctx || !ctx->pdev) return;
  wlan_log_write(kLogCoexTimeout, wlan_log_ctl(kLogModule, WLAN_LOG_LEVEL_ALWAYS, 1), ctx->pdev->pdev_id);
  WLAN_MSG(MSG_LEGACY_MED, "tx_send_coex_timeout_handler:Scheduler resume");
  ctx->coex_timer_running = 0;
  ++ctx->coex_timeouts;
  tx_sched_resume_queues(ctx->pdev, kAllQueues, TX_SCHED_STOP_COEX);
}

// ---- the requeue of PPDUs the hardware did not send ------------------------------------------
// Every PPDU still on a sequence's posted list leaves the hardware queue's
// count and goes to the completion as a failed attempt without hardware
// status: its MPDUs go back to the head of their TID (the retry flag set,
// their window positions kept, so they go out again in order with their
// sequence numbers), and the record returns to the sequence.
namespace {
// The xmit policies whose PPDUs the hardware builds itself (their MPDUs
// are not the PPDU record's to hand back as a send-N credit).
constexpr uint32_t kAssistedPolicies = (1u << 2) | (1u << 4) | (1u << 6);
constexpr uint32_t kPolicyMax = 6;
bool assisted_policy(uint32_t p) { return p <= kPolicyMax && ((kAssistedPolicies >> p) & 1); }
}  // namespace

void tx_send_requeue_ppdu(wal_pdev* pdev, wal_txq* q, tx_send_seq* seq) {
  static const char fn[] = "tx_send_requeue_ppdu";
  static const char cleanup[] = "tx_send_cleanup_queued_ppdus";
  if (!pdev || !q || !seq) cmnos_assert(cmnos_assert_file_, fn, __LINE__);
  auto* ctx = static_cast<wal_tx_pdev*>(pdev->tx_send);
  while (wal_tx_ppdu* p = seq->posted_head) {
    // Unlink the head PPDU and take it off the queue's outstanding count.
    seq->posted_head = p->next;
    p->next = nullptr;
    if (q->outstanding <= 0 || p->seq != seq) cmnos_assert(cmnos_assert_file_, cleanup, __LINE__);
    --q->outstanding;
    if (q->outstanding == 0 && q->wdog_ms) cmnos_timer_disarm(&q->wdog_timer);
    if (ctx) ++ctx->ppdus_requeued;
    // A failed attempt without hardware status.
    wal_peer_tid* t = seq->user[0].tid;
    const bool selfgen = (p->user[0].ctrl & TX_PPDU_CTRL_SELFGEN) != 0;
    tx_send_isr_rec rec{};
    rec.q = q;
    rec.seq = seq;
    rec.ppdu = p;
    rec.tid = t;
    rec.ts.result = TX_STATUS_KIND_TXOP;
    rec.ts.start_seq = TX_STATUS_NO_SEQ;
    rec.flags = TX_ISR_F_NO_RATE;
    if (t) {
      cmnos_rmutex_lock(&t->lock);
      const bool placed = p->win_start != TX_PPDU_NO_WIN_START;
      rec.win_base = placed ? p->win_start : t->win_start;
      rec.positions = placed ? p->win_bitmap : 0;
      if (!selfgen) {
        if (t->ppdus_in_flight <= 0) cmnos_assert(cmnos_assert_file_, fn, __LINE__);
        --t->ppdus_in_flight;
        if (!assisted_policy(seq->policy)) t->send_n_count = (uint16_t)(t->send_n_count + p->user[0].mpdus);
      }
      cmnos_rmutex_unlock(&t->lock);
    }
    if (p->user[0].mpdu_list.head && wal_tx_pkt_type_armed(WAL_TX_PKT_INFO_REC_STATUS))
      tx_send_proc_pkt_info(pdev, &rec, nullptr);
    tx_send_dsr_proc_ppdu_done(pdev, &rec);
    // Clear the PPDU's users and give it back.
    p->user_mask = 0;
    p->user[0].mpdus = 0;
    tx_send_ppdu_put(seq, p);
  }
}
