// Transmit queues of a pdev: the eleven queue classes on the MAC's
// hardware queues, the per-queue record and its PPDU watchdog, the active
// PPDU duration of the data queues, and the host's WMM parameter update.
//
// Classes 0-3 carry the data access categories BK, BE, VI and VO; the
// attach sets the classes up in its own order, so the hardware queue
// numbers come out of the MAC layer's allocation by queue type. The host's
// values (burst duration, WMM words) are checked before they reach the
// queue: a duration that would leave the queue without an active PPDU
// duration and contention values wider than the queue registers are
// refused and logged, the queue keeping its values.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_phy_dev_param.h"
#include "wal/datapath/tx/tx_send.h"
#include "whal/whal_hwsch.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_main.h"
#include "whal/whal_xmit.h"
#include "wlan/power/wal/wal_pm_req.h"

CMNOS_ASSERT_FILE("zn_wal_tx_send");

namespace {
constexpr uint32_t kClassBk = 0, kClassBe = 1, kClassVi = 2, kClassVo = 3, kClassVo2 = 4;
constexpr uint32_t kClassQ0 = 6, kClassQ1 = 7, kClassPhy = TX_TXQ_CLASS_PHY;
constexpr uint32_t kTypeQueue0 = 2;            // the type whose queue gets no properties here
constexpr uint32_t kWdogMs = 50, kWdogMsVo2 = 500;
constexpr uint32_t kStallLimitUs = 300000;
constexpr uint32_t kBurstQ01 = 40000;          // burst and TXOP budget of classes 6 and 7
constexpr uint32_t kLongBurst = 2400;          // from here the duration is a third of the burst
constexpr uint32_t kBurstDivisor = 3;
constexpr uint32_t kMaxActiveDur = 4000;
constexpr uint32_t kTxopUnitUs = 32;
constexpr uint32_t kTxopUnitsMax = 0xffff;     // the WMM TXOP limit is a 16-bit count of units
constexpr uint32_t kAifsnMax = 255, kCwMax = 1023;
constexpr uint32_t kBeTxopBudget = 2500;
constexpr uint32_t kBurstModeBit = 1u << 30;
constexpr uint32_t kInitialWord = 65535;
constexpr uint16_t kU16None = 0xffff;
constexpr uint8_t kQueueState = 4, kQueueFixed = 2;
constexpr uint32_t kPauseSamples = 16, kPauseSampleUs = 100;
constexpr uint32_t kHangModeRing = 2, kHangStuck = 2;
constexpr uint32_t kResetReasonWdog = 0;
constexpr uint32_t kAcCount = 4;
constexpr uint32_t kAcBe = 0, kAcVi = 2, kAcVo = 3;

// The TXOP limits (µs) and contention values of the classes (index: class).
struct class_params {
  uint32_t aifsn, cw_min, cw_max, txop;
};
constexpr class_params kClassParams[TX_SEND_LOGICAL_QUEUES] = {
    {7, 15, 1023, 0}, {3, 15, 1023, 0},   {2, 7, 15, 3008}, {2, 3, 7, 1504}, {2, 3, 7, 1504}, {3, 15, 1023, 0},
    {0, 0, 0, 0},     {3, 15, 1023, 0},   {1, 2, 2, 0},     {1, 15, 15, 0},  {2, 511, 511, 0},
};
// The two values the selector picks (selectors above 4 take the first).
constexpr uint32_t kSelA[5] = {0, 1, 5, 6, 6};
constexpr uint32_t kSelB[5] = {3, 2, 4, 7, 7};
constexpr uint32_t kSelLast = 4;
// The global contention setting of the PHY-generated queue and its AIFSN.
constexpr uint32_t kPhyCw[2] = {2, 2};
constexpr uint32_t kPhyAifsn = 1;
// Access category (host numbering) to class.
constexpr uint8_t kAcClass[kAcCount] = {kClassBe, kClassBk, kClassVi, kClassVo};

uint32_t default_duration(uint32_t cls) {
  return (cls == kClassVi || cls == kClassVo || cls == kClassVo2) ? kClassParams[cls].txop : TX_TXQ_UNLIMITED;
}

uint32_t pdev_limit(const wal_tx_pdev* ctx) { return ctx && ctx->pdev ? ctx->pdev->ppdu_dur_limit : 0; }

// The active duration for a burst d under the pdev limit (0: none).
uint32_t active_duration(uint32_t def, uint32_t limit, uint32_t d) {
  if (d >= kLongBurst) {
    const uint32_t a = d / kBurstDivisor;
    return a < kMaxActiveDur ? a : kMaxActiveDur;
  }
  if (!limit) return def;
  uint32_t a = def < limit ? def : limit;
  return a < d ? a : d;
}

wal_txq* class_queue(wal_tx_pdev* ctx, uint32_t cls) {
  if (!ctx || cls >= TX_SEND_LOGICAL_QUEUES) return nullptr;
  const uint8_t q = ctx->logical_to_hw[cls];
  return q < TX_SEND_HW_QUEUES ? &ctx->hwq[q] : nullptr;
}
}  // namespace

int tx_send_txq_set_duration(wal_tx_pdev* ctx, wal_txq* q, uint32_t d) {
  A_ASSERT(q);
  if (!d) d = q->burst;
  const uint32_t a = active_duration(q->default_dur, pdev_limit(ctx), d);
  if (!a) return -1;
  q->burst_copy = d;
  q->txop_budget = d;
  q->active_dur = a;
  return 0;
}

// The four queue records of the data classes (BK, BE, VI, VO), in class
// order, through the class-to-queue map; a class without a queue reads 0.
void tx_send_get_queue_status_words(const wal_pdev* pdev, uint32_t out[4]) {
  const wal_tx_pdev* ctx = pdev ? static_cast<const wal_tx_pdev*>(pdev->tx_send) : nullptr;
  for (uint32_t cls = 0; cls < 4; ++cls) {
    const uint8_t q = ctx ? ctx->logical_to_hw[cls] : (uint8_t)TX_SEND_NO_QUEUE;
    out[cls] = q < TX_SEND_HW_QUEUES ? ctx->hwq[q].status_word : 0;
  }
}

void tx_send_txq_setup(wal_tx_pdev* ctx, uint32_t lq, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  A_ASSERT(ctx && ctx->mac && lq < TX_SEND_LOGICAL_QUEUES);
  const uint32_t q = whalAllocateTxQueue(ctx->mac, a);
  if (q >= TX_SEND_HW_QUEUES) cmnos_assert(cmnos_assert_file_, "tx_send_txq_setup", __LINE__);
  ctx->logical_to_hw[lq] = (uint8_t)q;
  ctx->hw_to_logical[q] = (uint8_t)lq;
  ctx->hwq_in_use |= 1u << q;
  wal_txq& r = ctx->hwq[q];
  r.hwq = (uint8_t)q;
  r.logical = (uint8_t)lq;
  r.selector = (uint8_t)a;
  r.slots = TX_SEND_QUEUE_SLOTS;
  r.sched_slots = TX_SEND_QUEUE_SLOTS;
  r.limit_b = (uint8_t)b;
  r.limit_c = (uint8_t)c;
  r.timed = d != 0;
  r.d = (uint16_t)d;
  r.ctx = ctx;
  cmnos_timer_setfn(&r.wdog_timer, tx_send_txq_watchdog_hdlr, &r);
  r.state = kQueueState;
  r.state2 = 0;
  r.wdog_ms = r.timed ? (lq == kClassVo2 ? kWdogMsVo2 : kWdogMs) : 0;
  r.stall_limit_us = r.timed ? kStallLimitUs : TX_TXQ_UNLIMITED;
  r.default_dur = default_duration(lq);
  r.cls = (uint8_t)lq;
  r.hw_num = (uint8_t)q;
  r.fixed_a = kQueueFixed;
  r.outstanding = 0;
  r.burst = 0;
  r.fixed_b = kQueueFixed;
  r.seq_head = nullptr;
  r.seq_tail = lq == kClassPhy ? nullptr : &r.seq_head;
  r.last_post_time = 0;
  r.last_post_cycles = 0;
  r.last_post_word = kInitialWord;
  r.u16_ffff = kU16None;
  r.stall_flag = 0;
  r.stall_post_us = 0;
  // The set-up's burst: the burst value (0 until the burst adjustment runs)
  // for the data classes, 40000 for classes 6 and 7.
  const uint32_t burst = (lq == kClassQ0 || lq == kClassQ1) ? kBurstQ01 : 0u;
  if (tx_send_txq_set_duration(ctx, &r, burst) != 0)
    cmnos_assert(cmnos_assert_file_, "tx_send_txq_setup", __LINE__);
  if (a != kTypeQueue0) {
    whal_txq props;
    whalGetTxQueueProps(ctx->mac, q, &props);
    const class_params& cp = kClassParams[lq];
    props.param_a = b;
    props.caller_word[0] = c > kSelLast ? kSelA[0] : kSelA[c];
    props.caller_word[1] = c > kSelLast ? kSelB[0] : kSelB[c];
    props.aifsn = cp.aifsn;
    props.cw_min = cp.cw_min;
    props.cw_max = cp.cw_max;
    if (lq == kClassPhy) {
      props.cw_min = kPhyCw[0];
      props.cw_max = kPhyCw[1];
      props.aifsn = kPhyAifsn;
    }
    props.caller_word2 = cp.txop;
    whalSetTxQueueProps(ctx->mac, q, &props);
  }
  whal_hwsch_setup_cmd_ring(ctx->mac, q);
}

uint32_t tx_send_get_hw_queue_num(const wal_pdev* pdev, uint32_t cls) {
  if (cls >= TX_SEND_LOGICAL_QUEUES) cmnos_assert(cmnos_assert_file_, "tx_send_get_hw_queue_num", __LINE__);
  A_ASSERT(pdev && pdev->tx_send);
  return static_cast<const wal_tx_pdev*>(pdev->tx_send)->logical_to_hw[cls];
}

void tx_send_set_active_ppdu_duration(wal_pdev* pdev, uint32_t ac, uint32_t duration) {
  uint32_t cls;
  switch (ac) {
    case kAcBe: cls = kClassBe; break;
    case kAcVi: cls = kClassVi; break;
    case kAcVo: cls = kClassVo; break;
    default: return;
  }
  if (!pdev) return;
  auto* ctx = static_cast<wal_tx_pdev*>(pdev->tx_send);
  wal_txq* q = class_queue(ctx, cls);
  if (!q) return;
  if (tx_send_txq_set_duration(ctx, q, duration) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "tx_send_set_active_ppdu_duration: ac %u duration %u leaves no active duration, kept %u",
             ac, duration, q->active_dur);
}

void wal_tx_send_update_wmm_params(wal_vdev* vdev, uint32_t ac, const wal_wmm_ac_params* p) {
  if (!vdev || !vdev->pdev || !p) return;
  wal_pdev* pdev = vdev->pdev;
  auto* ctx = static_cast<wal_tx_pdev*>(pdev->tx_send);
  const uint32_t cls = ac < kAcCount ? kAcClass[ac] : kClassBe;
  wal_txq* q = class_queue(ctx, cls);
  if (!q) return;
  // The register widths: AIFSN 8 bits, the contention windows 10 bits, the
  // TXOP limit a 16-bit count of 32-µs units.
  if (p->aifs > kAifsnMax || p->cwmin > kCwMax || p->cwmax > kCwMax || p->txop > kTxopUnitsMax) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "wal_tx_send_update_wmm_params: ac %u cwmin %u cwmax %u aifs %u txop %u refused", ac,
                p->cwmin, p->cwmax, p->aifs, p->txop);
    return;
  }
  wal_pm_request(pdev, WAL_PM_REQ_HOLD, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "wal_tx_send_update_wmm_params", __LINE__, 1);
  whal_txq props;
  whalGetTxQueueProps(ctx->mac, q->hwq, &props);
  props.cw_min = p->cwmin;
  props.cw_max = p->cwmax;
  props.aifsn = p->aifs;
  const uint32_t txop_us = p->txop * kTxopUnitUs;
  props.caller_word2 = txop_us;
  q->default_dur = txop_us ? txop_us : TX_TXQ_UNLIMITED;
  whalSetTxQueueProps(ctx->mac, q->hwq, &props);
  if (ac < kAcCount) {
    ctx->ac_byte_a[ac] = (uint8_t)p->acm;
    ctx->ac_byte_b[ac] = (uint8_t)p->noack;
  }
  if (!(__atomic_load_n(&ctx->burst_txop_word, __ATOMIC_ACQUIRE) & kBurstModeBit)) q->txop_budget = ac == kAcBe ? kBeTxopBudget : txop_us;
  wal_pm_request(pdev, WAL_PM_REQ_RELEASE, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "wal_tx_send_update_wmm_params", __LINE__,
                 1);
}

void tx_send_txq_watchdog_hdlr(cmnos_timer*, void* arg) {
  auto* q = static_cast<wal_txq*>(arg);
  A_ASSERT(q && q->ctx && q->ctx->mac);
  wal_tx_pdev* ctx = q->ctx;
  whal_mac_ctx* mac = ctx->mac;
  for (uint32_t i = 0; i < kPauseSamples; ++i) {
    whal_tx_pause_history_record(mac, ctx->pdev ? ctx->pdev->pdev_id : 0);
    cmnos_delay_us(kPauseSampleUs);
  }
  // The MAC model raises no AXI write-response error: only the hang check
  // decides whether the hardware runs again.
  const uint32_t hang = whal_hwsch_check_and_recover_hang(mac, kHangModeRing, q->hwq);
  WLAN_PRINTF(MSG_LEGACY_ERROR, "tx_send_txq_watchdog_hdlr: queue %u class %u outstanding %d hang check %u", q->hwq,
              q->cls, q->outstanding, hang);
  if (hang != kHangStuck) return;
  if (q->cls == kClassPhy && q->outstanding > 0) {
    // The released PPDU is given back, so the queue takes the next request;
    // should the ring still deliver it, its late completion finds nothing to
    // count down and only clears the mark.
    --q->outstanding;
    ctx->phy_wait_released = 1;
    _wlan_thread_barrier_wait_pair();
    return;
  }
  wal_pdev_reset_request(ctx->pdev, kResetReasonWdog);
}
