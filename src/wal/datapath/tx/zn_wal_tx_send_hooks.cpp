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
}  // namespace

void tx_send_adj_burst_txop(wal_pdev* pdev, uint32_t burst) {
  if (!pdev || !pdev->tx_send) return;
  auto* ctx = static_cast<wal_tx_pdev*>(pdev->tx_send);
  const uint32_t b = burst == WAL_TX_BURST_TXOP_DEFAULT ? (uint32_t)kBurstDefaultUs : burst;
  wlan_log_write(kLogBurst, wlan_log_ctl(kLogModule, WLAN_LOG_LEVEL_ALWAYS, 2), pdev->pdev_id, b);
  WLAN_PRINTF(MSG_LEGACY_LOW, "adj_burst_txop (pdev_id=%d):burst=%d,reg=0x%x is_5G:%d", pdev->pdev_id, b, 0, 0);
  for (uint32_t c = 0; c < kClasses; ++c) {
    const uint8_t hw = ctx->logical_to_hw[kClassQueue[c]];
    if (hw >= TX_SEND_HW_QUEUES) continue;
    wal_txq& q = ctx->hwq[hw];
    const bool no_burst = c == kNoBurstClass;
    const uint32_t cb = no_burst ? 0 : b;
    q.burst = b;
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
