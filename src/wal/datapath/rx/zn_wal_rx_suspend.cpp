// Receive suspend and resume of a pdev.
//
// Suspend stops the receive PCU, waits until the receive engine reports it
// has stopped (forcing it when the caller allows), disables the receive DMA
// rings, reads back where the hardware stopped in each ring and halts
// receive DMA; the receive context is then suspended on behalf of a
// requester. Several modules may hold a suspension at once: the requester
// mask in bits 8-23 of the ready word counts them, and only the last resume
// restarts receive. A suspend that fails half way leaves the context "failed"
// (state bit 1): ring index writes stay blocked until any resume restarts
// receive.
//
// Resume restarts in the reverse order and hands the draining of what
// arrived meanwhile to the receive thread "WLAN BE" (thread message 49 and
// the pdev's two-party barrier). Called on "WLAN BE" itself the message
// would run at once and wait at the barrier for itself: there the rings are
// drained inline instead. The final signal bit makes the receive DSR run.
//
// Both take the receive lock first; it serialises them with the ring
// set-up and every ring index write.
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
#include "wal/datapath/rx/zn_wal_rx.h"
#include "whal/whal_pause.h"
#include "whal/whal_recv.h"
#include "whal/whal_regs.h"
#include "os/whal_reg.h"

CMNOS_ASSERT_FILE("zn_wal_rx");

namespace {
enum : uint32_t {
  // Bits of the stop wait's MAC registers (the MAC map's WHAL_TX_IDLE,
  // MAC_MCMN_PULSE and MAC_RX_STOP_FORCE).
  RX_ENGINE_STOPPED = 1u << 1,
  RX_ENGINE_NO_FORCE = 1u << 13,
  RX_ENGINE_REPORT = 0x1ffff,
  RX_FORCE_A_BIT = 1u << 12,
  RX_FORCE_B_BIT = 1u << 3,
  RX_FORCE_B_KEEP = 0x37,         // bits 0-2, 4 and 5
  RX_STOP_ATTEMPTS = 6,
  RX_STOP_POLLS = 40,
  RX_STOP_POLL_US = 100,
  // suspend flags and the resume flag
  RX_SUSPEND_F_FORCE = 1u << 0,
  RX_SUSPEND_F_GO_ON = 1u << 1,
  RX_RESUME_F_NO_FULL_START = 1u << 0,
  // log marks
  RX_MARK_SUSPEND = 0x89898005,
  RX_MARK_RESUME = 0x89898007,
  RX_MARK_RESTART = 0x899c804c,
  RX_LOG_MODULE = 18,
  RX_LOG_ID_SUSPEND = 9750,
  RX_LOG_ID_MARK = 9751,
  RX_LOG_ID_RING = 9752,
  // ring history events
  RX_HIST_JOINED = 16,
  RX_HIST_RING_STOPPED = 17,
  RX_HIST_NOT_READY = 18,
  RX_HIST_RING_RESTARTED = 19,
  RX_HIST_DELAYED_SETUP = 20,
  RX_HIST_STILL_HELD = 21,
  RX_HIST_NOT_SUSPENDED = 22,
  RX_HIST_PCU_FAILED = 25,
  RX_HIST_ENGINE_FAILED = 26,
  RX_HIST_RINGS_FAILED = 27,
  // coexistence debug history
  RX_COEX_SUSPEND = 12,
  RX_COEX_RESUME = 13,
  RX_COEX_ARG = 6,
  // the receive signal bits of "WLAN BE"
  RX_SIG_BIT_PDEV0 = 4,
  RX_NO_THREAD = 0xffffffffu,
};

WLAN_BSS uint16_t rx_suspend_event_seq;  // numbers the log records of both

uint32_t requester_bit(uint32_t requester) { return 1u << (WAL_RX_REQ_SHIFT + requester); }
uint32_t requester_mask(const wal_rx_ctxt* rx) { return (rx->ready_word & WAL_RX_REQ_MASK) >> WAL_RX_REQ_SHIFT; }

void log_call(wal_rx_ctxt* rx, wal_pdev* pdev, uint32_t mark, uint32_t requester) {
  const uint32_t hw_ready = wal_rx_hw_ready(rx) ? 1 : 0;
  wlan_log_write(RX_LOG_ID_SUSPEND, wlan_log_ctl(RX_LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 5), pdev->pdev_id, hw_ready,
                 rx->state, requester_mask(rx), requester);
  WLAN_PRINTF(MSG_LEGACY_HIGH, "rx suspend/resume: pdev %u hw_ready %u state %x mask %x requester %u", pdev->pdev_id,
           hw_ready, rx->state, requester_mask(rx), requester);
  const uint32_t word = (pdev->pdev_id & 0xffff) << 16 | rx_suspend_event_seq++;
  wlan_log_write(RX_LOG_ID_MARK, wlan_log_ctl(RX_LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 3), mark, word, requester);
  WLAN_MSG(MSG_LEGACY_HIGH, "%x %x %x", mark, word, requester);
}

void set_force_bits(whal_mac_ctx* mac, bool on) {
  const uint32_t a = whal_rd(mac->mac_regs + MAC_MCMN_PULSE);
  whal_wr(mac->mac_regs + MAC_MCMN_PULSE, on ? a | RX_FORCE_A_BIT : a & ~RX_FORCE_A_BIT);
  const uint32_t b = whal_rd(mac->mac_regs + MAC_RX_STOP_FORCE) & RX_FORCE_B_KEEP;
  whal_wr(mac->mac_regs + MAC_RX_STOP_FORCE, on ? b | RX_FORCE_B_BIT : b);
}

// Polls the receive engine's stopped bit: true when seen (at once while
// register access is refused); `last` gets the last value read.
bool engine_poll(whal_mac_ctx* mac, uint32_t* last) {
  *last = 0;
  if (!whal_reg_access_allowed()) return true;
  for (uint32_t i = 0; i < RX_STOP_POLLS; ++i) {
    *last = whal_rd(mac->mac_regs + WHAL_TX_IDLE);
    if (*last & RX_ENGINE_STOPPED) return true;
    tovu_busywait(RX_STOP_POLL_US);
  }
  return false;
}

// Waits for the receive engine to report stopped, forcing it from the
// second attempt on when allowed. True when it stopped.
bool wait_engine_stopped(whal_mac_ctx* mac, uint32_t flags) {
  for (uint32_t attempt = 1; attempt <= RX_STOP_ATTEMPTS; ++attempt) {
    uint32_t v = 0;
    const bool stopped = engine_poll(mac, &v);
    if (attempt > 1) {
      set_force_bits(mac, false);
      tovu_busywait(RX_STOP_POLL_US);
    }
    if (stopped) return true;
    WLAN_MSG(MSG_LEGACY_ERROR, "Stop PCU receive %x %d", v & RX_ENGINE_REPORT, attempt);
    if (!(flags & RX_SUSPEND_F_FORCE) || (v & RX_ENGINE_NO_FORCE)) return false;
    set_force_bits(mac, true);
  }
  set_force_bits(mac, false);
  return false;
}

struct ring_indices {
  uint32_t hw, fw, fetch;
};
ring_indices read_indices(whal_mac_ctx* mac, uint32_t ring) {
  return {whalGetRxRingHwIndx(mac, ring), whalGetRxRingFwIndx(mac, ring), whalGetRxRingFetchIndx(mac, ring)};
}

// Entries the hardware holds free: behind the firmware index one entry
// stays unused on rings 0 and 2; on ring 1 the firmware index is the next
// entry to fill, so equal indices mean every entry posted (`free` 0) or none.
uint32_t hw_free_count(const wal_rx_ring* ring, const ring_indices& ix) {
  const uint32_t size = ring->size;
  if (!size) return 0;
  if (ring->ring_num == WAL_RX_RING_LOCAL) {
    if (ix.hw % size == ix.fw % size) return ring->free > 0 ? size : 0;
    return (ix.hw - ix.fw + size) % size;
  }
  // The hardware right behind the firmware index is a ring either wholly
  // posted or wholly consumed (a remote ring its providers have not refilled
  // yet): the indices alone do not tell, the software count does.
  const uint32_t gap = (ix.hw + 2 * size - ix.fw - 1) % size;
  if (gap == 0) return ring->free > 0 ? size : 0;
  return gap;
}

// The failure path: the indices of each ring logged; a ring the hardware
// stopped with equal indices turns the result into 6.
uint32_t suspend_failed(wal_rx_ctxt* rx, wal_pdev* pdev, uint32_t result, uint32_t hist) {
  rx->state |= WAL_RX_STATE_SUSPEND_FAILED;
  for (uint32_t r = 0; r <= WAL_RX_RING_REMOTE; ++r) {
    const ring_indices ix = read_indices(pdev->mac_ctx, r);
    WLAN_PRINTF(MSG_LEGACY_ERROR, "rx_suspend: pdev %u failed %u ring %u hw %u fw %u fetch %u", pdev->pdev_id, result, r,
             ix.hw, ix.fw, ix.fetch);
    wal_rx_ring_hist_record(rx, r, hist, ix.hw, ix.fw, ix.fetch, result);
    if (ix.hw == ix.fw) {
      result = WAL_RX_SUSPEND_EQUAL_INDEX;
      break;
    }
  }
  return result;
}

// A ring whose set-up was deferred while receive was suspended: programmed
// now (a remote ring still waiting for its first buffers is programmed by
// that refill).
void rx_ring_process_delayed_ring_setup(wal_pdev* pdev, wal_rx_ring* ring) {
  WLAN_MSG(MSG_LEGACY_HIGH, "rx_resume: pdev %u ring %u delayed set-up, flags %x", pdev->pdev_id, ring->ring_num,
           ring->flags);
  if (!(ring->flags & WAL_RX_RING_F_DEFERRED))
    cmnos_assert(cmnos_assert_file_, "rx_ring_process_delayed_ring_setup", __LINE__);
  ring->flags &= (uint8_t)~WAL_RX_RING_F_DEFERRED;
  if (ring->flags & WAL_RX_RING_F_AWAIT_REFILL) return;
  rx_ring_program_ring_components(pdev, ring->ring_num);
}

// Hands the drain to "WLAN BE" and waits until it has met the barrier; on
// "WLAN BE" itself (or before the threads run) the same drain runs here.
void drain_rings(wal_pdev* pdev) {
  cmnos_thread_ctxt* be = cmnos_thread_started_count() ? wlan_thread_get(WLAN_THREAD_BE) : nullptr;
  if (!be || be == cmnos_thread_self()) {
    wal_rx_ring_drain(pdev);
    return;
  }
  const int32_t self = cmnos_thread_self_id();
  cmnos_thread_msg_send_by_any(be, WAL_RX_RING_PROC_MSG, self < 0 ? RX_NO_THREAD : (uint32_t)self, 0, pdev, nullptr);
  _wlan_thread_barrier_pdev_wait_pair(pdev->pdev_id);
}
}  // namespace

uint32_t rx_suspend(wal_pdev* pdev, uint32_t requester, uint32_t flags) {
  wal_rx_ctxt* rx = wal_rx_ctxt_of(pdev);
  A_ASSERT(rx && requester < WAL_RX_REQUESTERS);
  whal_mac_ctx* mac = pdev->mac_ctx;
  cmnos_rmutex_lock(&rx->lock);
  log_call(rx, pdev, RX_MARK_SUSPEND, requester);
  if (!wal_rx_hw_ready(rx)) {
    wal_rx_ring_hist_record(rx, WAL_RX_RING_STATUS, RX_HIST_NOT_READY, rx->state, requester, 0, 0);
    cmnos_rmutex_unlock(&rx->lock);
    return WAL_RX_SUSPEND_NOT_READY;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "rx_suspend: pdev %u receive filter %x", pdev->pdev_id,
           g_whal_rx_cfg_shadow[mac->mac_id < WHAL_MAX_MACS ? mac->mac_id : 0].rx_filter_mask);
  if (rx->state & WAL_RX_STATE_SUSPENDED) {
    // Joining a suspension: the requester is counted, receive stays stopped.
    if (!requester_mask(rx)) cmnos_assert(cmnos_assert_file_, "rx_suspend", __LINE__);
    if (rx->ready_word & requester_bit(requester)) cmnos_assert(cmnos_assert_file_, "rx_suspend", __LINE__);
    rx->ready_word |= requester_bit(requester);
    if ((flags & RX_SUSPEND_F_FORCE) && !whalStopRxPcu(mac, 0))
      WLAN_MSG(MSG_LEGACY_ERROR, "rx_suspend: pdev %u PCU stop failed while joining", pdev->pdev_id);
    wal_rx_ring_hist_record(rx, WAL_RX_RING_STATUS, RX_HIST_JOINED, rx->state, requester, 0, 0);
    cmnos_rmutex_unlock(&rx->lock);
    return WAL_RX_SUSPEND_OK;
  }
  uint32_t result = WAL_RX_SUSPEND_OK;
  uint32_t hist = 0;
  if (!whalStopRxPcu(mac, (flags & RX_SUSPEND_F_FORCE) ? 0 : 1)) {
    result = WAL_RX_SUSPEND_PCU_FAILED;
    hist = RX_HIST_PCU_FAILED;
  } else if (!wait_engine_stopped(mac, flags)) {
    result = WAL_RX_SUSPEND_ENGINE_FAILED;
    hist = RX_HIST_ENGINE_FAILED;
  } else if (!whalSetRxRingsEnable(mac, 0)) {
    result = WAL_RX_SUSPEND_RINGS_BUSY;
    if (flags & RX_SUSPEND_F_GO_ON) {
      WLAN_MSG(MSG_LEGACY_ERROR, "rx_suspend: pdev %u rings not idle, suspended all the same", pdev->pdev_id);
      wal_rx_ring_hist_record(rx, WAL_RX_RING_STATUS, RX_HIST_RINGS_FAILED, rx->state, requester, 0, 0);
    } else {
      hist = RX_HIST_RINGS_FAILED;
    }
  }
  if (hist) {
    result = suspend_failed(rx, pdev, result, hist);
    cmnos_rmutex_unlock(&rx->lock);
    whal_coex_debug_history_add(RX_COEX_SUSPEND, RX_COEX_ARG, pdev->pdev_id, result, requester, 0);
    return result;
  }
  rx->ready_word |= requester_bit(requester);
  for (uint32_t r = 0; r <= WAL_RX_RING_REMOTE; ++r) {
    wal_rx_ring* ring = &rx->rings[r];
    const ring_indices ix = read_indices(mac, r);
    const uint32_t hw_free = hw_free_count(ring, ix);
    ring->hw_index = (uint16_t)ix.hw;
    wlan_log_write(RX_LOG_ID_RING, wlan_log_ctl(RX_LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 7), pdev->pdev_id, r,
                   (uint32_t)(int32_t)ring->free, hw_free, ix.hw, ix.fw, ix.fetch);
    WLAN_PRINTF(MSG_LEGACY_HIGH, "rx_suspend: pdev %u ring %u free %d hw free %u hw %u fw %u fetch %u", pdev->pdev_id, r,
             ring->free, hw_free, ix.hw, ix.fw, ix.fetch);
    wal_rx_ring_hist_record(rx, r, RX_HIST_RING_STOPPED, ix.hw, ix.fw, ix.fetch, hw_free);
    if (!(rx->state & WAL_RX_STATE_SUSPEND_FAILED) && ring->free > 0 && (uint32_t)ring->free > hw_free)
      cmnos_assert(cmnos_assert_file_, "rx_suspend", __LINE__);
  }
  whalRxDmaHalt(mac, 1);
  rx->state = (rx->state & ~(WAL_RX_STATE_SUSPENDED | WAL_RX_STATE_SUSPEND_FAILED)) | WAL_RX_STATE_SUSPENDED;
  cmnos_rmutex_unlock(&rx->lock);
  whal_coex_debug_history_add(RX_COEX_SUSPEND, RX_COEX_ARG, pdev->pdev_id, result, requester, 0);
  return result;
}

void rx_resume(wal_pdev* pdev, uint32_t requester, uint32_t flags) {
  wal_rx_ctxt* rx = wal_rx_ctxt_of(pdev);
  A_ASSERT(rx && requester < WAL_RX_REQUESTERS);
  whal_mac_ctx* mac = pdev->mac_ctx;
  cmnos_rmutex_lock(&rx->lock);
  log_call(rx, pdev, RX_MARK_RESUME, requester);
  if (!wal_rx_hw_ready(rx)) {
    // The rings never started: only the set-ups deferred meanwhile remain.
    wal_rx_ring_hist_record(rx, WAL_RX_RING_STATUS, RX_HIST_DELAYED_SETUP, rx->state, requester, 0, 0);
    cmnos_rmutex_unlock(&rx->lock);
    for (uint32_t r = 0; r <= WAL_RX_RING_REMOTE; ++r)
      if (rx->rings[r].flags & WAL_RX_RING_F_DEFERRED) rx_ring_process_delayed_ring_setup(pdev, &rx->rings[r]);
    return;
  }
  if (!(rx->state & (WAL_RX_STATE_SUSPENDED | WAL_RX_STATE_SUSPEND_FAILED))) {
    WLAN_MSG(MSG_LEGACY_HIGH, "rx_resume: pdev %u not suspended", pdev->pdev_id);
    wal_rx_ring_hist_record(rx, WAL_RX_RING_STATUS, RX_HIST_NOT_SUSPENDED, rx->state, requester, 0, 0);
    cmnos_rmutex_unlock(&rx->lock);
    return;
  }
  if (rx->state & WAL_RX_STATE_SUSPENDED) {
    if (!(rx->ready_word & requester_bit(requester))) cmnos_assert(cmnos_assert_file_, "rx_resume", __LINE__);
    rx->ready_word &= ~requester_bit(requester);
    if (requester_mask(rx)) {
      wal_rx_ring_hist_record(rx, WAL_RX_RING_STATUS, RX_HIST_STILL_HELD, rx->state, requester, 0, 0);
      const uint32_t left = requester_mask(rx);
      cmnos_rmutex_unlock(&rx->lock);
      WLAN_MSG(MSG_LEGACY_HIGH, "rx_resume: pdev %u still held by %x (requester %u)", pdev->pdev_id, left, requester);
      return;
    }
  }
  rx->state &= ~(WAL_RX_STATE_SUSPENDED | WAL_RX_STATE_SUSPEND_FAILED);
  cmnos_rmutex_unlock(&rx->lock);
  const uint32_t word = (pdev->pdev_id & 0xffff) << 16 | rx_suspend_event_seq++;
  wlan_log_write(RX_LOG_ID_MARK, wlan_log_ctl(RX_LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 3), RX_MARK_RESTART, word, 0xff);
  drain_rings(pdev);
  whalRxDmaHalt(mac, 0);
  whalSetRxRingsEnable(mac, 1);
  for (uint32_t r = 0; r <= WAL_RX_RING_REMOTE; ++r) {
    const ring_indices ix = read_indices(mac, r);
    WLAN_PRINTF(MSG_LEGACY_HIGH, "rx_resume: pdev %u ring %u fw %u hw %u fetch %u free %d", pdev->pdev_id, r, ix.fw,
             ix.hw, ix.fetch, rx->rings[r].free);
    wal_rx_ring_hist_record(rx, r, RX_HIST_RING_RESTARTED, ix.hw, ix.fw, ix.fetch, 0);
  }
  whalStartRxPcu(mac, pdev->mac_active && !(flags & RX_RESUME_F_NO_FULL_START) ? 1 : 0);
  if (pdev->pdev_id >= WLAN_THREAD_MACS) cmnos_assert(cmnos_assert_file_, "rx_resume", __LINE__);
  if (cmnos_thread_started_count())
    cmnos_thread_signal(wlan_thread_get(WLAN_THREAD_BE), RX_SIG_BIT_PDEV0 + pdev->pdev_id);
  whal_coex_debug_history_add(RX_COEX_RESUME, RX_COEX_ARG, pdev->pdev_id, 0, requester, 0);
}
